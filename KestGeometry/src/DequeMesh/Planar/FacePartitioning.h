#pragma once
// Cutting a planar face with many holes into faces with few holes, along straight lines
// through the middle of its extent. partition_face (DequeMesh.h) is the entry point; one
// FacePartitioner makes one cut of one face.

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/Elements/FaceLoopQueries.h"
#include "KestGeometry/src/DequeMesh/Planar/CutCrossings.h"
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/math/BoundingBox.h"

namespace KestGeometry {

class DequeMesh;
class Profile2D;
struct DequeFace;
struct DequeHalfedge;
struct DequeVertex;

// Longest loop that loop tracing walks.
constexpr std::size_t kLoopRecordStepCap = 1000001;

// A loop traced after a cut: its first half-edge, the face it was given and the box of its
// vertices' planar coordinates.
struct LoopRecord {
  DequeHalfedge* first = nullptr;
  DequeFace* face = nullptr;
  KestMath::BoundingBox2D box;

  // Stores the face and sets it on every half-edge of the loop; false when the loop does
  // not close within kLoopRecordStepCap half-edges.
  bool assign_to_face(DequeFace* face_);
  // Sets the face on every half-edge of the loop; the record is not changed.
  bool set_loop_face(DequeFace* face_) const;
};

// Walks the loop from `start` along next: every id goes into `visited` and out of `cut_ids`,
// every origin's planar coordinates grow the box. False when a half-edge was visited before
// or the loop does not close within kLoopRecordStepCap half-edges.
bool trace_loop_record(LoopRecord& record, DequeHalfedge* start, std::set<int>& visited,
                       std::set<int>& cut_ids);
// The record of an untouched loop: its first half-edge and box; false when the loop does not
// close within kLoopRecordStepCap half-edges.
bool inner_loop_record(LoopRecord& record, DequeHalfedge* first);

// Planar frame of a face: planar coordinates are (p . x_axis, p . y_axis).
struct PartitionFrame {
  Vec3 x_axis;
  Vec3 y_axis;
  Vec3 normal;
};

class FacePartitioner {
 public:
  // Field order is the model's order.
  DequeMesh* mesh;
  DequeFace* face;
  PartitionFrame frame;
  int loop_threshold;                 // the face is cut only when it has more inner loops than this
  KestMath::BoundingBox2D box;        // planar box of the outer loop's vertices
  Profile2D* profile;                 // shared by all pieces of one face, not owned
  bool orientation_flag;              // passed on to the crossing computation
  std::vector<DequeFace*> new_faces;  // the faces one cut produced, the cut face first

  // Lays the outer loop out in the frame (planar coordinates, box, loop tag -1) and tags the
  // vertices of inner loop i with i.
  FacePartitioner(DequeFace& face_, DequeMesh& mesh_, Profile2D& profile_,
                  const PartitionFrame& frame_, int loop_threshold_, bool orientation_flag_);

  // One cut along the mid-line of the box. 0 when cut or when the cut was given up without
  // change; -1 when nothing could be cut or the cut ran into an inconsistency, -8 when a loop
  // could not be traced, -10 when no loop was traced. Fills new_faces.
  int partition();

  // Crossings of the cut p0 -> p1 with the face's loops in cut order, each marked entering
  // or leaving the material. False (and `out` empty) when a touch at the cut's start leaves
  // too few crossings.
  bool find_cut_crossings(const KestMath::Vec2d& p0, const KestMath::Vec2d& p1,
                          std::vector<CutCrossing>& out) const;

  // Inserts the cut edge from crossing i to crossing i + 1 (splitting the crossed edges
  // where needed, and in the partner face too); returns the half-edge from crossing i, null
  // when both crossings come to the same half-edge or the edge cannot be linked in.
  DequeHalfedge* insert_cut_edge(const std::vector<CutCrossing>& crossings, std::size_t i);
  // Splits e at the new vertex v and keeps the profile up to date.
  void split_edge(DequeHalfedge* e, DequeVertex* v);

 private:
  // Writes the vertex's planar coordinates from the frame.
  void lay_out(DequeVertex& v) const;

  // Crossings of the cut with the edges of this face near it, before the crossings at and
  // near vertices are resolved; in cut order.
  std::vector<CutCrossing> raw_cut_crossings(const KestMath::Vec2d& p0,
                                             const KestMath::Vec2d& p1) const;

  // The steps of partition().
  void mid_line(KestMath::Vec2d& p0, KestMath::Vec2d& p1) const;
  // Cut edges over every stretch of the crossings that lies in the material, their ids and
  // their twins' into `cut_ids`; -1 when the cut's way out of an inner loop is not found.
  int insert_cut_edges(const std::vector<CutCrossing>& crossings, std::set<int>& cut_ids);
  // One record per loop through the cut edges; false when a loop cannot be traced.
  bool trace_cut_loops(std::set<int>& cut_ids, std::set<int>& visited,
                       std::vector<LoopRecord>& records) const;
  bool record_untouched_inner_loops(const std::set<int>& visited,
                                    std::vector<LoopRecord>& untouched) const;
  // The face keeps the first traced loop, every further one gets a copy of the face, and the
  // partner face follows; the partner face or null.
  DequeFace* assign_traced_loops(std::vector<LoopRecord>& records);
  // An untouched inner loop goes to the traced loop with the smallest box around it, or
  // becomes a face of its own; -1 on an undecided point test or a missing surface.
  // `locators` holds one point locator per traced loop, made when first asked.
  int place_untouched_loop(LoopRecord& inner, const std::vector<LoopRecord>& records,
                           std::vector<std::optional<LoopPointLocator>>& locators);
  bool give_loop_own_face(LoopRecord& inner);
  // The partner's inner loops follow the inner loops of the face and its copies.
  void follow_inner_loops_on_partner(const DequeFace& partner);
};

}  // namespace KestGeometry
