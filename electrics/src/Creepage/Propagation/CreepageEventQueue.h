#pragma once
// Priority structure of the distance-ordered creepage search. Three queues ordered by distance
// (events, edge-sample events, launches; equal distances in insertion order) and one payload
// table per event kind, so that a better offer for a key replaces the stored payload and moves
// its pending event to the smaller distance instead of queueing a second one.
//
// Event kinds: 0 entity seed (no payload), 1 vertex reached, 3 to 6 kernel events with
// payloads, 7 an edge-sample event turned into an event when popped.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"

namespace KestElectrics {

class CreepageTerminal;
class CreepageVertex;
struct CreepageParameters;

struct EventKey {
  std::int32_t primary = -1;
  std::int32_t secondary = -1;
  std::uint32_t tertiary = 0xFFFFFFFFu;
  std::uint8_t flag = 1;

  friend auto operator<=>(const EventKey&, const EventKey&) = default;
};

inline EventKey entity_key(std::int32_t a) { return {a, -1, 0xFFFFFFFFu, 1}; }
inline EventKey pair_key(std::int32_t a, std::int32_t b) { return {a, b, 0xFFFFFFFFu, 1}; }
inline EventKey element_key(std::int32_t a, std::uint32_t c, std::uint8_t f) { return {a, -1, c, f}; }
inline EventKey full_key(std::int32_t a, std::int32_t b, std::uint32_t c, std::uint8_t f) {
  return {a, b, c, f};
}

namespace EventKind {
inline constexpr std::int32_t kEntitySeed = 0;
inline constexpr std::int32_t kVertex = 1;
inline constexpr std::int32_t kKind3 = 3;
inline constexpr std::int32_t kKind4 = 4;
inline constexpr std::int32_t kKind5 = 5;
inline constexpr std::int32_t kKind6 = 6;
inline constexpr std::int32_t kEdgeSample = 7;
}  // namespace EventKind

struct CreepageEvent {
  double distance = 0.0;
  std::int32_t kind = 0;
  EventKey key;

  std::int32_t primary() const { return key.primary; }
};

using QueueVec3 = KestMath::Vec3Prototype<double>;

struct VertexPayload {
  std::int32_t vertex = -1;
  double distance = 0.0;
  double window_start = 0.0;
  double window_end = 0.0;
  const PathPoint* path = nullptr;
};

struct Kind3Payload {
  QueueVec3 direction{};
  double edge_parameter = 0.0;
  double distance = 0.0;
  QueueVec3 point{};
  double secondary = 0.0;
  const PathPoint* path = nullptr;
  std::uint8_t flag = 0;
};

struct Kind4Payload {
  QueueVec3 point{};
  QueueVec3 direction{};
  double edge_parameter = 0.0;
  double first_extra = 0.0;
  const KestGeometry::kest_Face* face = nullptr;
  double distance = 0.0;
  double second_extra = 0.0;
  const PathPoint* path = nullptr;
};

struct Kind5Payload {
  CreepageFront front;
  double value = 0.0;
  double distance = 0.0;
  QueueVec3 point{};
  double secondary = 0.0;
  const PathPoint* path = nullptr;
};

struct Kind6Payload {
  double distance = 0.0;
  QueueVec3 point{};
  double secondary = 0.0;
  std::int32_t flag = 0;
  QueueVec3 direction{};
  double value = 0.0;
  const PathPoint* path = nullptr;
};

struct SampleEvent {
  double distance = 0.0;
  std::int32_t sample = -1;
  std::int32_t edge = -1;  // mesh half-edge id of the edge record
};

struct LaunchEvent {
  CreepageFront front;
  double distance = 0.0;
  const PathPoint* path = nullptr;
};

// Ascending distance; a distance that is not a number sorts after every number, so such an
// entry cannot break the ordering of the queues.
struct DistanceOrder {
  static bool less(double a, double b) { return a < b || (b != b && a == a); }
  template <class T>
  bool operator()(const T& a, const T& b) const { return less(a.distance, b.distance); }
};

class CreepageEventQueue {
 public:
  using Events = std::multiset<CreepageEvent, DistanceOrder>;
  using SampleEvents = std::multiset<SampleEvent, DistanceOrder>;
  using Launches = std::multiset<LaunchEvent, DistanceOrder>;
  using LaunchPosition = Launches::const_iterator;

  // Empties all eight containers.
  void clear();
  // Empties the events and sample events (payloads and launches stay), then queues a seed
  // event at 0 for each entity in ascending order.
  void start(const std::set<int>& seeds);
  bool has_work() const { return !m_events.empty() || !m_samples.empty() || !m_launches.empty(); }

  // True when the smallest launch distance is strictly below the smallest event and sample
  // event distances; ties go to the events.
  bool launch_first() const;
  // The earliest-inserted launch of smallest distance; the queue must have a launch.
  LaunchPosition first_launch() const { return m_launches.begin(); }
  void pop_launch(LaunchPosition launch) { m_launches.erase(launch); }
  // The next event; on equal distance a sample event (kind 7, pair_key(edge, sample)) before
  // an event. Only when launch_first() is false; throws std::out_of_range when neither an
  // event nor a sample event is queued.
  CreepageEvent pop_event();

  LaunchPosition push_launch(const CreepageFront& front, double distance, const PathPoint* path);
  void push_sample_event(double distance, std::int32_t sample, std::int32_t edge);
  // Moves the seed event of the entity from `old_distance` to `new_distance`; queues it at
  // the new distance also when none was pending.
  void reschedule_entity(std::int32_t entity, double old_distance, double new_distance);
  // Moves a pending event {old, kind, key} to `new_distance`; false (and nothing changes)
  // when no such event is pending.
  bool reschedule(const EventKey& key, std::int32_t kind, double old_distance, double new_distance);

  // Stores the offer for the vertex (replacing a stored one without comparison) and queues or
  // moves its event to `distance`.
  void push_vertex(std::int32_t vertex, double distance, double window_start, double window_end,
                   const PathPoint* path);
  // A front reaches a saddle vertex from `point` in `direction` at distance d with extra e:
  // unless e + d exceeds the vertex's recorded arrival or the vertex is no saddle (total
  // angle below 2 pi + 0.01), the arrival is recorded and, when the passage is valid, the
  // vertex event is queued at d with the passage's exit angle and excess. True when queued.
  bool offer_vertex_arrival(const QueueVec3& point, CreepageVertex& vertex, const QueueVec3& direction,
                            double extra, double distance, const PathPoint* path);
  // The pushes below store a first offer and queue its event; a later offer for the same key
  // replaces the payload and moves the pending event only when the kind's rule accepts it.
  // `factor` is the distance factor of the half-edge the offer lies on. True when stored.
  // An edge parameter outside [0.001, 0.999] is ignored.
  bool push_kind3(const EventKey& key, double distance, double secondary, const QueueVec3& direction,
                  double edge_parameter, const QueueVec3& point, const PathPoint* path, double factor,
                  std::uint8_t flag);
  // The same with the factor of mesh half-edge `halfedge` taken from the parameter block.
  bool push_kind3(const EventKey& key, double distance, double secondary, const QueueVec3& direction,
                  double edge_parameter, const QueueVec3& point, const PathPoint* path, int halfedge,
                  const CreepageParameters& parameters, std::uint8_t flag);
  bool push_kind4(const EventKey& key, const KestGeometry::kest_Face* face, double distance,
                  double second_extra, double first_extra, const QueueVec3& point,
                  const QueueVec3& direction, double edge_parameter, const PathPoint* path);
  bool push_kind5(const EventKey& key, double distance, double secondary, const CreepageFront& front,
                  double value, const QueueVec3& point, const PathPoint* path);
  bool push_kind6(const EventKey& key, double distance, double secondary, double value,
                  const QueueVec3& point, std::int32_t flag, const QueueVec3& direction,
                  const PathPoint* path, double factor);
  bool push_kind6(const EventKey& key, double distance, double secondary, double value,
                  const QueueVec3& point, std::int32_t flag, const QueueVec3& direction,
                  const PathPoint* path, int halfedge, const CreepageParameters& parameters);

  const VertexPayload* find_vertex(std::int32_t vertex) const;
  const Kind3Payload* find_kind3(const EventKey& key) const;
  const Kind4Payload* find_kind4(const EventKey& key) const;
  const Kind5Payload* find_kind5(const EventKey& key) const;
  const Kind6Payload* find_kind6(const EventKey& key) const;
  void erase_vertex(std::int32_t vertex) { m_vertices.erase(vertex); }
  void erase_kind4(const EventKey& key) { m_kind4.erase(key); }
  void erase_kind5(const EventKey& key) { m_kind5.erase(key); }
  void erase_kind6(const EventKey& key) { m_kind6.erase(key); }

  // Every path point pending work refers to: the edge-sample arrivals (`edge_arrivals`), the
  // launches, the payloads of kinds 3, 4, 5, 6 and 1 (each table in key order), then the
  // reached paths of every terminal. An empty visitor throws std::bad_function_call at the
  // first point.
  void for_each_path_point(const PathPointWalk& edge_arrivals,
                           const std::vector<CreepageTerminal>& terminals,
                           const PathPointVisitor& visitor) const;

  const Events& events() const { return m_events; }
  const SampleEvents& sample_events() const { return m_samples; }
  const Launches& launches() const { return m_launches; }

 private:
  template <class Payload, class Accept>
  bool offer(std::map<EventKey, Payload>& table, const EventKey& key, const Payload& payload,
             std::int32_t kind, Accept&& accept);
  Events::iterator find_pending(const EventKey& key, std::int32_t kind, double distance);
  void queue(double distance, std::int32_t kind, const EventKey& key) {
    m_events.insert(CreepageEvent{distance, kind, key});
  }

  std::map<EventKey, Kind3Payload> m_kind3;
  std::map<EventKey, Kind5Payload> m_kind5;
  std::map<EventKey, Kind4Payload> m_kind4;
  std::map<EventKey, Kind6Payload> m_kind6;
  std::map<std::int32_t, VertexPayload> m_vertices;  // one payload per vertex
  Events m_events;
  SampleEvents m_samples;
  Launches m_launches;
};

}  // namespace KestElectrics
