#pragma once
// Splice records of the partner imprint: a boundary half-edge e of one surface's face whose
// two ends carry region records is copied into the loop of the other surface's face G, between
// G's corners at e's origin and at e's target. Loose ends wait in a link map for a final pass.

#include <map>
#include <set>
#include <utility>

namespace KestGeometry {

struct DequeFace;
struct DequeHalfedge;
struct RegionRecord;

struct SpliceLink {
  DequeHalfedge* incoming = nullptr;  // a copy ending at the vertex that still needs a successor
  DequeHalfedge* outgoing = nullptr;  // a copy starting there that still needs a predecessor
  DequeHalfedge* fallback_predecessor = nullptr;
  DequeHalfedge* fallback_successor = nullptr;
};

// By vertex id; operator[] creates an empty entry.
using SpliceLinkMap = std::map<int, SpliceLink>;

class SpliceRecord {
 public:
  // How the copy of e's twin is linked.
  static constexpr int kBothEnds = 0;
  static constexpr int kOriginDeferred = 1;  // its end at e's origin waits in the link map
  static constexpr int kTargetDeferred = 2;  // its start at e's target waits in the link map

  SpliceRecord(DequeHalfedge* e, DequeFace* other_face) : m_edge(e), m_face(other_face) {}

  // Picks G's corner in each record (index 0 when its first incoming half-edge lies on G,
  // else 1). False, the target corner left unset, when e's target does not lie strictly
  // inside the corner at e's origin or a record lacks the corner; the origin corner then
  // offers the alternative half-edge.
  bool choose_corners(const RegionRecord& at_origin, const RegionRecord& at_target);
  // From the sides of e.prev's origin at the origin corner and of e.next's target at the
  // target corner.
  void classify();
  bool is_degenerate() const;
  // Links the copies s (of e) and t (of e's twin) into G's loops; t's deferred end goes into
  // `links`; (e, t) goes into `pairs`.
  void splice(DequeHalfedge* s, DequeHalfedge* t, std::set<std::pair<int, int>>& pairs,
              SpliceLinkMap& links);

  DequeHalfedge* edge() const { return m_edge; }
  DequeFace* other_face() const { return m_face; }
  int kind() const { return m_kind; }
  DequeHalfedge* origin_incoming() const { return m_origin_in; }
  DequeHalfedge* origin_outgoing() const { return m_origin_out; }
  DequeHalfedge* target_incoming() const { return m_target_in; }
  DequeHalfedge* target_outgoing() const { return m_target_out; }

 private:
  DequeHalfedge* m_edge;
  DequeFace* m_face;
  int m_kind = kBothEnds;
  DequeHalfedge* m_origin_in = nullptr;
  DequeHalfedge* m_origin_out = nullptr;
  DequeHalfedge* m_target_in = nullptr;
  DequeHalfedge* m_target_out = nullptr;
};

}  // namespace KestGeometry
