#pragma once
// Where two stacked layers of a board touch: the coplanar boundary edges of the lower layer's
// top face and the upper layer's bottom face are split to common points and paired, the loops
// of the contact plane in which the two faces differ are traced, and those regions become
// two-sided faces with their holes.

#include <list>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Planar/PolygonOperator.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {

class DequeMesh;
class AnalyticalSurfaceData;
struct DequeFace;
struct DequeHalfedge;

// first: unpaired half-edges of the second span set (lower layer's top face);
// second: unpaired half-edges of the first span set (upper layer's bottom face).
using UnpairedIds = std::pair<std::set<int>, std::set<int>>;

// Working state of the merge of one line's two span sets.
struct SegmentSpanMerge {
  using SpanList = std::list<KestECAD::SegmentSpan>;
  SpanList first;
  SpanList second;
  UnpairedIds* unpaired = nullptr;
  bool last_step_unpaired = false;

  SegmentSpanMerge(const std::set<KestECAD::SegmentSpan>& first_set,
                   const std::set<KestECAD::SegmentSpan>& second_set, UnpairedIds& ids);
  // One step for current spans that are not equal.
  void advance(SpanList::iterator& a, SpanList::iterator& b, DequeMesh& mesh);
  void record_unpaired(SpanList::iterator from, SpanList::iterator end, std::set<int>& target);
};

void match_coplanar_edges(DequeMesh& mesh, const std::set<KestECAD::SegmentSpan>& first,
                          const std::set<KestECAD::SegmentSpan>& second, UnpairedIds& unpaired);

struct TraceEntry {
  DequeHalfedge* halfedge = nullptr;
  DequeHalfedge* copy = nullptr;
  bool on_other_side = false;
};

struct InterfaceLoopTrace {
  bool crossed = false;
  std::vector<TraceEntry> entries;
  bool valid = false;
};

struct LoopArea {
  DequeHalfedge* halfedge = nullptr;
  double box_area = 0.0;
};

// twin(prev(twin(h))), or the twin of that one's predecessor when it runs steeply out of the
// plane (|z| of its direction above 0.3); null at a missing link.
DequeHalfedge* turn_at_end(DequeHalfedge* h);
bool step_across_interface(DequeHalfedge*& current, DequeMesh& mesh, DequeHalfedge* start,
                           bool& on_other_side);
// Ends, invalid, after more steps than the mesh has half-edges.
InterfaceLoopTrace trace_interface_loop(DequeMesh& mesh, DequeHalfedge* start,
                                        std::set<int>& visited);
void link_copied_loop(const std::vector<TraceEntry>& entries, bool key);

// The tracing of one side (0: from the lower layer's top face, 1: from the upper layer's
// bottom face) into the two region-loop lists shared by both sides.
class InterfaceLoopCollector {
 public:
  InterfaceLoopCollector(std::pair<std::vector<LoopArea>, std::vector<LoopArea>>& regions,
                         DequeMesh& mesh, const std::set<int>& unpaired, std::set<int>& visited,
                         int side);
  void add_traced_loop(std::vector<TraceEntry>& entries, bool crossed);
  const std::vector<DequeHalfedge*>& candidate_holes() const { return m_candidate_holes; }

 private:
  std::pair<std::vector<LoopArea>, std::vector<LoopArea>>* m_regions;
  std::vector<DequeHalfedge*> m_candidate_holes;
  DequeMesh* m_mesh;
  int m_side;
};

// A face with the box of its outer loop (whose vertices get planar coordinates x, y and
// marker 0).
struct FaceBoxRecord {
  DequeFace* face = nullptr;
  double box_area = 0.0;
  KestMath::BoundingBox2D box;
  explicit FaceBoxRecord(DequeFace* face_);
};

// Front face on h's loop and back face (tag 666) on its twin's, each on a new plane surface
// copied from `surface`; the front face.
DequeFace* add_two_sided_faces(DequeMesh& mesh, DequeHalfedge* h,
                               const AnalyticalSurfaceData& surface);
// The clockwise loop (seen from +z) V0 (lo.x, lo.y) -> V1 (lo.x, hi.y) -> V2 (hi) -> V3
// (hi.x, lo.y), twins reversed; its half-edge from V0.
DequeHalfedge* add_rectangle_loop(DequeMesh& mesh, const KestMath::Vec3d& lo,
                                  const KestMath::Vec3d& hi);
void add_inner_loop_both_sides(DequeMesh& mesh, DequeFace* face, DequeHalfedge* h);
// Snaps the candidate's loop against the region loop of r and joins them where they touch at
// one vertex; false when nothing was joined.
bool splice_touching_loop(DequeHalfedge* r, DequeHalfedge* candidate, DequeMesh& mesh);

std::vector<FaceBoxRecord> faces_for_loops(const std::vector<LoopArea>& loops,
                                           const AnalyticalSurfaceData& surface, DequeMesh& mesh);
void place_candidate_holes(const std::vector<KestMath::Vec2d>& outline_points,
                           const std::vector<DequeHalfedge*>& candidates,
                           const std::vector<LoopArea>& regions,
                           const AnalyticalSurfaceData& surface, DequeMesh& mesh,
                           std::vector<FaceBoxRecord>& records, int side);
// The faces of one layer interface: first the records of side 0, then of side 1.
std::pair<std::vector<FaceBoxRecord>, std::vector<FaceBoxRecord>> build_interface_faces(
    DequeMesh& mesh, const AnalyticalSurfaceData& surface1, const AnalyticalSurfaceData& surface0,
    const UnpairedIds& unpaired, const std::vector<KestMath::Vec2d>& outline1,
    const std::vector<KestMath::Vec2d>& outline0);

}  // namespace KestGeometry
