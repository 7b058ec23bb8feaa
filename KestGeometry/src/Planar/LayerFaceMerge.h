#pragma once
// Merging one layer polygon into the planar faces of a board side, after its loops were
// snapped: the faces that hold it, the relinking of the edge fans at the snap vertices, the
// tracing and filing of the new loops, and the decision which faces survive.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "KestGeometry/src/Planar/EdgeSnapping.h"
#include "KestGeometry/src/Planar/PlanarFaceBuilder.h"
#include "KestGeometry/src/Planar/SnapVertexMap.h"

namespace KestGeometry {

class DequeMesh;
struct DequeFace;
struct DequeHalfedge;
struct DequeVertex;

// --- containing faces ---

struct ContainerSlot {
  PlanarFace* face = nullptr;
  std::uint8_t shares_loop = 0;  // the loop runs exactly along the face's outer loop
};

struct ContainerResult {
  PlanarFace* face = nullptr;
  std::uint8_t shares_loop = 0;
  bool found = false;
};

struct FaceContainment {
  std::vector<PlanarFace*> covered_faces;  // in face index order
  std::optional<ContainerSlot> container;
  std::map<int, ContainerSlot> inner_containers;  // by hole loop start id
};

FaceContainment find_containment(PlanarFace& polygon, PlanarFaceBuilder& builder,
                                 const SnapVertexMap& stars, const PlanarFaceOptions& options);
ContainerResult find_container(DequeHalfedge* start, const KestMath::BoundingBox2D& box,
                               PlanarFaceBuilder& builder, const SnapVertexMap& stars, int side);
// No vertex of the loop has a star.
bool loop_untouched(const DequeHalfedge& start, const SnapVertexMap& stars);

// --- fan relinking ---

struct LoopStart {
  DequeHalfedge* halfedge = nullptr;
  int face_index = -1;
  int surface_index = -1;
};

struct FanLoopStarts {
  std::vector<LoopStart> other_starts;
  std::vector<LoopStart> layer_starts;
  std::vector<DequeHalfedge*> dangling;
  PlanarFaceSet touched_layer_faces;

  void push_start(DequeHalfedge* h, const PlanarFaceOptions& options, int face_index);
  void push_start_as(DequeHalfedge* h, DequeHalfedge* face_halfedge,
                     const PlanarFaceOptions& options, int face_index);
};

class FanRelinker {
 public:
  FanRelinker(const VertexEdgeEndMap& star, PlanarFaceBuilder& builder,
              const PlanarFaceOptions& options);
  void relink(FanLoopStarts& starts);
  bool ok() const { return m_ok != 0; }
  const std::vector<VertexEdgeEnds>& sectors() const { return m_sectors; }
  const std::vector<std::pair<int, int>>& pairs() const { return m_pairs; }
  DequeVertex* centre() const { return m_centre; }

 private:
  void relink_sector(int i, FanLoopStarts& starts);
  void relink_coincident(const VertexEdgeEnds& sector, FanLoopStarts& starts);
  void join(DequeHalfedge* p, DequeHalfedge* q, bool arriving_case, FanLoopStarts& starts);
  void link_across(const VertexEdgeEnd& x, const VertexEdgeEnd& y, bool f, FanLoopStarts& starts);
  int face_index_of(const DequeHalfedge* h) const;
  bool is_pair(int a, int b) const;

  PlanarFaceBuilder* m_builder;
  const PlanarFaceOptions* m_options;
  std::vector<VertexEdgeEnds> m_sectors;
  std::vector<std::pair<int, int>> m_pairs;
  DequeVertex* m_centre = nullptr;
  std::uint8_t m_ok = 0;
};

// The layer edge's relations pass to the coinciding edge `b` and its twin.
void merge_coincident_edges(DequeHalfedge* a, DequeHalfedge* b, DequeMesh& mesh);
void take_over_related(DequeHalfedge* from, DequeHalfedge* to, DequeMesh& mesh);

// --- loop classification ---

std::optional<LoopClassification> classify_loops(const FanLoopStarts& starts,
                                                 PlanarFaceBuilder& builder,
                                                 const PlanarFaceOptions& options);
LoopRecord trace_loop_record(const LoopStart& start, PlanarFaceBuilder& builder,
                             LoopClassification& classification, int side);
// Removes the out-and-back chain that `p` leaves a dead end by; false when p does not start
// a spike or the walk runs away.
bool zip_dangling_edge(DequeMesh& mesh, DequeHalfedge* p);

// --- layer face merge ---

class LayerFaceMerge {
 public:
  LayerFaceMerge(PlanarFaceBuilder& builder, const PlanarFaceOptions& options)
      : m_builder(&builder), m_options(&options) {}
  std::optional<LoopClassification> run(PlanarFace& polygon, const FanLoopStarts& starts,
                                        const FaceContainment& containment);

 private:
  void file_inner_loop_owners(LoopClassification& c);
  void note_replaced_faces(LoopClassification& c, PlanarFace& polygon);
  void merge_into_container(LoopClassification& c, PlanarFace& polygon,
                            const FaceContainment& containment);
  void drop_classified_holes_of_outline_loops(LoopClassification& c);
  void place_polygon_holes(LoopClassification& c, PlanarFace& polygon,
                           const FaceContainment& containment);
  void handle_covered_faces(LoopClassification& c, PlanarFace& polygon,
                            const FaceContainment& containment);
  void retire_covered_face(LoopClassification& c, PlanarFace& face, PlanarFace& polygon);
  void dissolve_internal_edges(LoopClassification& c);
  bool is_free_id(const LoopClassification& c, const DequeHalfedge* h) const;

  PlanarFaceBuilder* m_builder;
  const PlanarFaceOptions* m_options;
};

std::optional<LoopClassification> merge_layer_polygon(PlanarFaceBuilder& builder,
                                                      const FanLoopStarts& starts,
                                                      PlanarFace& polygon,
                                                      const FaceContainment& containment,
                                                      const PlanarFaceOptions& options);

// The whole merge of one layer polygon into the faces of the builder's side. The polygon is
// the mesh face whose loops run like the side's faces (area on the left on side 1); the twins
// of its loops are snapped. Snap, containers, relinking, merge,
// faces made or reused, holes placed, swallowed faces deleted, layer boundaries registered
// and the stale outer twin dropped. False when the polygon had to be given up.
bool merge_polygon_into_side(PlanarFaceBuilder& builder, DequeFace& polygon_face);

}  // namespace KestGeometry
