/*
 * Keeps the pending work of a propagation ordered by distance, in separate sets for events, edge
 * samples and launches. An event carries only distance, kind and key; the details sit in a payload
 * table per kind, looked up by that key. The push methods keep table and event in step: a first
 * offer stores a payload and queues its event, and an accepted later one overwrites the payload
 * and moves the event if it is still pending. Popping removes the event but leaves its payload in
 * the table.
 */
#include "electrics/src/Creepage/Propagation/CreepageEventQueue.h"

#include <stdexcept>

#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Terminals/CreepageTerminal.h"

namespace KestElectrics {

void CreepageEventQueue::clear() {
  m_kind3.clear();
  m_kind5.clear();
  m_kind4.clear();
  m_kind6.clear();
  m_vertices.clear();
  m_events.clear();
  m_samples.clear();
  m_launches.clear();
}

// Each seed starts at distance 0. Only events and samples are emptied here; payload tables and
// launches keep their content, which `clear` drops.
void CreepageEventQueue::start(const std::set<int>& seeds) {
  m_events.clear();
  m_samples.clear();
  for (const int seed : seeds) queue(0.0, EventKind::kEntitySeed, entity_key(seed));
}

// A launch goes first only when it is strictly nearer than both the first event and the first
// sample, so a tie leaves the launch waiting. With no events or samples pending, a launch always
// goes first.
bool CreepageEventQueue::launch_first() const {
  if (m_launches.empty()) return false;
  const double l = m_launches.begin()->distance;
  if (!m_events.empty() && !DistanceOrder::less(l, m_events.begin()->distance)) return false;
  if (!m_samples.empty() && !DistanceOrder::less(l, m_samples.begin()->distance)) return false;
  return true;
}

CreepageEvent CreepageEventQueue::pop_event() {
  if (m_events.empty() && m_samples.empty()) throw std::out_of_range("creepage event queue: no event");
  // On equal distances the sample wins: an event and a sample both at 2.0 yield the sample, and
  // the event comes with a later call.
  const bool take_sample =
      m_events.empty() ||
      (!m_samples.empty() &&
       !DistanceOrder::less(m_events.begin()->distance, m_samples.begin()->distance));
  if (take_sample) {
    const SampleEvent s = *m_samples.begin();
    m_samples.erase(m_samples.begin());
    return {s.distance, EventKind::kEdgeSample, pair_key(s.edge, s.sample)};
  }
  const CreepageEvent e = *m_events.begin();
  m_events.erase(m_events.begin());
  return e;
}

CreepageEventQueue::LaunchPosition CreepageEventQueue::push_launch(const CreepageFront& front,
                                                                   double distance,
                                                                   const PathPoint* path) {
  return m_launches.insert(LaunchEvent{front, distance, path});
}

void CreepageEventQueue::push_sample_event(double distance, std::int32_t sample, std::int32_t edge) {
  m_samples.insert(SampleEvent{distance, sample, edge});
}

CreepageEventQueue::Events::iterator CreepageEventQueue::find_pending(const EventKey& key,
                                                                      std::int32_t kind,
                                                                      double distance) {
  CreepageEvent probe;
  // The probe sets only the distance, so the range can hold events of several kinds and keys; the
  // loop picks the one that matches both. The caller must therefore pass the distance the event
  // was queued with, not its new one.
  probe.distance = distance;
  auto [it, end] = m_events.equal_range(probe);
  for (; it != end; ++it) {
    if (it->kind == kind && it->key == key) return it;
  }
  return m_events.end();
}

// Moves a pending event by erasing and queuing it again, since its place in the set depends on its
// distance. When no such event is pending, for instance because it was popped, nothing is queued
// and the result is false.
bool CreepageEventQueue::reschedule(const EventKey& key, std::int32_t kind, double old_distance,
                                    double new_distance) {
  const auto it = find_pending(key, kind, old_distance);
  if (it == m_events.end()) return false;
  m_events.erase(it);
  queue(new_distance, kind, key);
  return true;
}

// Unlike `reschedule`, this queues the seed event even when no old one is found, so an entity that
// was already popped is processed again.
void CreepageEventQueue::reschedule_entity(std::int32_t entity, double old_distance,
                                           double new_distance) {
  const EventKey key = entity_key(entity);
  const auto it = find_pending(key, EventKind::kEntitySeed, old_distance);
  if (it != m_events.end()) m_events.erase(it);
  queue(new_distance, EventKind::kEntitySeed, key);
}

void CreepageEventQueue::push_vertex(std::int32_t vertex, double distance, double window_start,
                                     double window_end, const PathPoint* path) {
  const VertexPayload payload{vertex, distance, window_start, window_end, path};
  const auto it = m_vertices.find(vertex);
  if (it == m_vertices.end()) {
    m_vertices.emplace(vertex, payload);
    queue(distance, EventKind::kVertex, entity_key(vertex));
    return;
  }
  // The stored payload still holds the old distance needed to find the pending event, so it is
  // overwritten only afterwards. The new values replace the old ones without a comparison, even
  // for a larger distance.
  reschedule(entity_key(vertex), EventKind::kVertex, it->second.distance, distance);
  it->second = payload;
}

// Takes an arrival only if distance plus extra does not exceed the vertex's recorded sum; a tie
// passes. The angle limit is a full turn plus 0.01 radians, so a total angle of 6.29 is refused
// and 6.30 goes on. The arrival is recorded before the passage is checked and stays recorded when
// that check fails. The event is queued at the distance alone, without the extra.
bool CreepageEventQueue::offer_vertex_arrival(const QueueVec3& point, CreepageVertex& vertex,
                                              const QueueVec3& direction, double extra,
                                              double distance, const PathPoint* path) {
  if (extra + distance > vertex.arrival_distance() + vertex.arrival_offset()) return false;
  if (vertex.total_angle() < 6.293185307179586) return false;
  vertex.record_arrival(distance, extra);
  const SaddlePassage passage = vertex.saddle_passage(point, direction);
  if (!passage.valid) return false;
  push_vertex(vertex.vertex()->id, distance, passage.exit_angle, passage.excess, path);
  return true;
}

// Stores a first offer and queues its event; replaces a stored payload and moves its pending
// event when `accept(stored)` holds.
template <class Payload, class Accept>
bool CreepageEventQueue::offer(std::map<EventKey, Payload>& table, const EventKey& key,
                               const Payload& payload, std::int32_t kind, Accept&& accept) {
  const auto it = table.find(key);
  if (it == table.end()) {
    table.emplace(key, payload);
    queue(payload.distance, kind, key);
    return true;
  }
  if (!accept(it->second)) return false;
  // Read before the payload is overwritten, because the pending event can only be found under the
  // old distance.
  const double old_distance = it->second.distance;
  it->second = payload;
  reschedule(key, kind, old_distance, payload.distance);
  return true;
}

// A stored payload gives way only to a strictly smaller secondary value, and the distance may grow
// by at most the factor times the gap between the two points. With factor 1, a stored distance of
// 5 and points 2 apart, an offer at 6.5 with a smaller secondary is accepted and its event moves
// back from 5 to 6.5; one at 7.5 is refused.
bool CreepageEventQueue::push_kind3(const EventKey& key, double distance, double secondary,
                                    const QueueVec3& direction, double edge_parameter,
                                    const QueueVec3& point, const PathPoint* path, double factor,
                                    std::uint8_t flag) {
  // Also drops a parameter that is not a number.
  if (!(edge_parameter >= 0.001 && edge_parameter <= 0.999)) return false;
  const Kind3Payload payload{direction, edge_parameter, distance, point, secondary, path, flag};
  return offer(
      m_kind3, key, payload, EventKind::kKind3,
      [&](const Kind3Payload& s) {
        return distance <= factor * (point - s.point).length() + s.distance && secondary < s.secondary;
      });
}

bool CreepageEventQueue::push_kind3(const EventKey& key, double distance, double secondary,
                                    const QueueVec3& direction, double edge_parameter,
                                    const QueueVec3& point, const PathPoint* path, int halfedge,
                                    const CreepageParameters& parameters, std::uint8_t flag) {
  return push_kind3(key, distance, secondary, direction, edge_parameter, point, path,
                    parameters.halfedge_factor(halfedge), flag);
}

bool CreepageEventQueue::push_kind6(const EventKey& key, double distance, double secondary,
                                    double value, const QueueVec3& point, std::int32_t flag,
                                    const QueueVec3& direction, const PathPoint* path, int halfedge,
                                    const CreepageParameters& parameters) {
  return push_kind6(key, distance, secondary, value, point, flag, direction, path,
                    parameters.halfedge_factor(halfedge));
}

// Offers are ranked by the sum of distance and both extras, while the event is queued at the
// distance alone. A stored 1 + 4 + 1 = 6 loses to 0.5 + 5 + 0 = 5.5, and the event then moves from
// 4 to 5.
bool CreepageEventQueue::push_kind4(const EventKey& key, const KestGeometry::kest_Face* face,
                                    double distance, double second_extra, double first_extra,
                                    const QueueVec3& point, const QueueVec3& direction,
                                    double edge_parameter, const PathPoint* path) {
  // The payload is filled by position, and neighbouring fields share a type, so swapping two of
  // them still compiles.
  const Kind4Payload payload{point, direction, edge_parameter, first_extra, face, distance, second_extra, path};
  return offer(
      m_kind4, key, payload, EventKind::kKind4,
      [&](const Kind4Payload& s) {
        return first_extra + distance + second_extra < s.first_extra + s.distance + s.second_extra;
      });
}

// The smaller sum of distance and secondary wins; an equal sum keeps the stored payload.
bool CreepageEventQueue::push_kind5(const EventKey& key, double distance, double secondary,
                                    const CreepageFront& front, double value, const QueueVec3& point,
                                    const PathPoint* path) {
  const Kind5Payload payload{front, value, distance, point, secondary, path};
  return offer(
      m_kind5, key, payload, EventKind::kKind5,
      [&](const Kind5Payload& s) { return secondary + distance < s.secondary + s.distance; });
}

// Applies the same replacement rule as `push_kind3`, but has no edge parameter to check.
bool CreepageEventQueue::push_kind6(const EventKey& key, double distance, double secondary,
                                    double value, const QueueVec3& point, std::int32_t flag,
                                    const QueueVec3& direction, const PathPoint* path, double factor) {
  const Kind6Payload payload{distance, point, secondary, flag, direction, value, path};
  return offer(
      m_kind6, key, payload, EventKind::kKind6,
      [&](const Kind6Payload& s) {
        return distance <= factor * (point - s.point).length() + s.distance && secondary < s.secondary;
      });
}

namespace {
// Returns a pointer to the stored payload itself, or null for an unknown key. A later accepted
// push overwrites that payload in place, so copy whatever must outlast it.
template <class Map>
const typename Map::mapped_type* find_in(const Map& m, const typename Map::key_type& k) {
  const auto it = m.find(k);
  return it == m.end() ? nullptr : &it->second;
}
}  // namespace

const VertexPayload* CreepageEventQueue::find_vertex(std::int32_t vertex) const {
  return find_in(m_vertices, vertex);
}
const Kind3Payload* CreepageEventQueue::find_kind3(const EventKey& key) const { return find_in(m_kind3, key); }
const Kind4Payload* CreepageEventQueue::find_kind4(const EventKey& key) const { return find_in(m_kind4, key); }
const Kind5Payload* CreepageEventQueue::find_kind5(const EventKey& key) const { return find_in(m_kind5, key); }
const Kind6Payload* CreepageEventQueue::find_kind6(const EventKey& key) const { return find_in(m_kind6, key); }

// Names the path references the collector must treat as live. Events and samples are skipped
// because they carry keys, not paths. A new container of path pointers has to be visited here too,
// or its points could be released and their slots reused while still referenced. An empty
// `edge_arrivals` is allowed.
void CreepageEventQueue::for_each_path_point(const PathPointWalk& edge_arrivals,
                                             const std::vector<CreepageTerminal>& terminals,
                                             const PathPointVisitor& visitor) const {
  if (edge_arrivals) edge_arrivals(visitor);
  for (const LaunchEvent& l : m_launches) visitor(l.path);
  for (const auto& [key, p] : m_kind3) visitor(p.path);
  for (const auto& [key, p] : m_kind4) visitor(p.path);
  for (const auto& [key, p] : m_kind5) visitor(p.path);
  for (const auto& [key, p] : m_kind6) visitor(p.path);
  for (const auto& [id, p] : m_vertices) visitor(p.path);
  for (const CreepageTerminal& t : terminals) {
    // Terminals provide path points rather than pointers, so the visitor gets the address of each
    // and reaches the rest through its link.
    for (const PathPoint& reached : t.reached_paths()) visitor(&reached);
  }
}

}  // namespace KestElectrics
