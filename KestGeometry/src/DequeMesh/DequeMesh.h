#pragma once
// Editable half-edge boundary representation of one part.
//
// Elements live in deques (stable addresses); an element's id is its position at the time it
// was appended, and ids are never reused. Deleting an element only records its id in one of
// the deleted-id sets: deleted elements stay in the deques, keep their links and can still be
// reached through stale pointers, so walks check the sets where it matters. Deleted elements
// disappear only when the mesh is consolidated, converted or cleared.
//
// The kernel, the repair and the session files work on the members directly.
//
// Declarations are grouped by topic; each topic keeps to its own section so that the
// sections can grow independently. Definitions live in one source file per topic.

#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/AnalyticalSurfaceData.h"
#include "KestGeometry/src/DequeMesh/DequeElements.h"
#include "KestGeometry/src/DequeMesh/PointerlessRecords.h"
#include "KestGeometry/src/DequeMesh/SpecialElectricEdge.h"
#include "KestGeometry/src/DequeMesh/SurfaceFrame.h"
#include "foundation/math/BoundingBox.h"

namespace KestGeometry {

// Records left by the newer repair when open boundary loops remain. Kept and copied with the
// mesh; their contents belong to the repair.
struct RepairTriple {
  int a = -1;
  int b = -1;
  int c = -1;
};

struct RepairBoundary {
  std::vector<int> halfedges;
  std::vector<int> vertices;
};

class DequeMesh {
 public:
  // ---------------------------------------------------------------------------------------
  // Data. Field order is the declared order of the model.
  std::deque<DequeVertex> m_vertices;
  std::deque<DequeFace> m_faces;
  std::deque<DequeHalfedge> m_halfedges;
  std::deque<BrepSurfaceData> m_surfaces;
  std::set<int> m_deleted_halfedges;
  std::set<int> m_deleted_faces;
  std::set<int> m_deleted_vertices;
  std::map<int, SurfaceFrame> m_surface_frames;          // cylinder frames by surface index
  std::set<std::pair<int, int>> m_snapped_vertex_pairs;  // both orders; first = snapped
  std::set<int> m_demoted_cylinders;  // cylinder surfaces to be treated as free-form
  std::map<int, std::set<int>> m_excluded_surface_pairs;
  std::map<int, std::set<int>> m_excluded_face_pairs;
  std::set<int> m_pinned_vertices;  // left in place by projections onto surfaces
  // Outgoing half-edge ids per vertex id; kept up to date only while m_state <= 0.
  std::vector<std::set<int>> m_vertex_outgoing;
  int m_default_attribute = -1;  // the owning part's attribute; set by the first build
  std::set<SpecialElectricEdge> m_special_electric_edges;
  bool m_initialized = false;
  // -1 constructed, 0 built from source, 1 repaired, 2 final, 3 taken over finished.
  int m_state = -1;
  std::vector<RepairTriple> m_repair_triples;
  std::vector<RepairBoundary> m_repair_boundaries;
  std::vector<PointerlessVertex> m_snapshot_vertices;
  std::vector<PointerlessFaceWithNeighbor> m_snapshot_faces;
  std::vector<PointerlessHalfedge> m_snapshot_halfedges;
  std::deque<BrepSurfaceData> m_snapshot_surfaces;

  // ---------------------------------------------------------------------------------------
  // --- construction, copy and move ---
  DequeMesh() = default;
  // Every member copied; element links and surface frames re-pointed by id into the copy.
  // Null links stay null.
  DequeMesh(const DequeMesh& other);
  DequeMesh& operator=(const DequeMesh& other);
  // Element addresses are kept; surface frames are re-pointed at this mesh.
  DequeMesh(DequeMesh&& other) noexcept;
  DequeMesh& operator=(DequeMesh&& other) noexcept;
  ~DequeMesh() = default;
  // --- end of construction, copy and move ---

  // ---------------------------------------------------------------------------------------
  // --- element creation ---
  // New elements go to the back of their deque with id = the deque's size before.
  DequeVertex* add_vertex(double x, double y, double z);
  DequeHalfedge* add_halfedge();
  DequeFace* add_face(int surface, int component, int part, int surface_type, int attribute);
  DequeFace* add_face_on_surface(int surface_index);
  int add_surface(double ox, double oy, double oz, double nx, double ny, double nz, double rx,
                  double ry, double rz, int attribute, int part, int component);
  int add_surface_copy(const BrepSurfaceData& source);
  // --- end of element creation ---

  // ---------------------------------------------------------------------------------------
  // --- deleted-element tests ---
  bool is_vertex_id_deleted(int id) const { return m_deleted_vertices.count(id) != 0; }
  bool is_face_deleted(const DequeFace* face) const { return is_face_id_deleted(face->id); }
  bool is_face_id_deleted(int id) const { return m_deleted_faces.count(id) != 0; }
  bool is_halfedge_deleted(const DequeHalfedge* h) const { return is_halfedge_id_deleted(h->id); }
  bool is_halfedge_id_deleted(int id) const { return m_deleted_halfedges.count(id) != 0; }
  bool is_demoted_cylinder(int surface_index) const {
    return m_demoted_cylinders.count(surface_index) != 0;
  }
  // --- end of deleted-element tests ---

  // ---------------------------------------------------------------------------------------
  // --- element queries ---
  // --- end of element queries ---

  // ---------------------------------------------------------------------------------------
  // --- collapse ---
  // --- end of collapse ---

  // ---------------------------------------------------------------------------------------
  // --- face splitting ---
  // --- end of face splitting ---

  // ---------------------------------------------------------------------------------------
  // --- triangulation ---
  // --- end of triangulation ---

  // ---------------------------------------------------------------------------------------
  // --- build and consolidation ---
  // --- end of build and consolidation ---

  // ---------------------------------------------------------------------------------------
  // --- partner topology ---
  // The vertex and, transitively, the coincident vertices on partner faces, deleted ones
  // included, in ascending id.
  std::vector<DequeVertex*> partner_group_all_vertices(DequeVertex& vertex);
  // --- end of partner topology ---

  // ---------------------------------------------------------------------------------------
  // --- move and collapse tests ---
  // --- end of move and collapse tests ---

  // ---------------------------------------------------------------------------------------
  // --- removal ---
  // Marks the face and every half-edge of its outer loop deleted; unlinks nothing.
  void mark_face_and_loop_deleted(DequeFace& face);
  // --- end of removal ---

  // ---------------------------------------------------------------------------------------
  // --- edge removal and face merging ---
  // --- end of edge removal and face merging ---

  // ---------------------------------------------------------------------------------------
  // --- validation ---
  // --- end of validation ---

  // ---------------------------------------------------------------------------------------
  // --- vertex insertion, edge splitting and vertex moves ---
  // --- end of vertex insertion, edge splitting and vertex moves ---

  // ---------------------------------------------------------------------------------------
  // --- snapshots ---
  // --- end of snapshots ---

  // ---------------------------------------------------------------------------------------
  // --- planar surface preprocessing ---
  // --- end of planar surface preprocessing ---

  // ---------------------------------------------------------------------------------------
  // --- copy and vertex moves ---
  // --- end of copy and vertex moves ---

  // ---------------------------------------------------------------------------------------
  // --- preparation for combination ---
  // --- end of preparation for combination ---

  // ---------------------------------------------------------------------------------------
  // --- clean-up ---
  // --- end of clean-up ---

  // ---------------------------------------------------------------------------------------
  // --- conversions ---
  // --- end of conversions ---

  // ---------------------------------------------------------------------------------------
  // --- surface tests and projection ---
  KestMath::BoundingBox surface_bounding_box(const BrepSurfaceData& surface) const;
  // --- end of surface tests and projection ---

  // ---------------------------------------------------------------------------------------
  // --- spike removal ---
  void remove_simple_spike(DequeHalfedge* h);
  // --- end of spike removal ---

  // ---------------------------------------------------------------------------------------
  // --- part pre-processing steps ---
  void remove_dangling_spikes();
  void classify_face_surfaces();
  void remove_sliver_faces();
  bool validate_faces_against_surfaces();
  void demote_deviating_cylinder_faces();
  // --- end of part pre-processing steps ---

  // ---------------------------------------------------------------------------------------
  // --- cylinder passes ---
  int preprocess_cylinders();
  bool merge_cylinder_regions();
  bool check_cylinder_surfaces();
  bool process_cylinder_regions();
  bool cut_all_cylinder_levels();
  bool detach_tiny_cylinder_triangles();
  void update_cylinder_face_normals();
  bool process_connected_faces(int face_id, bool collect_neighbours);
  // --- end of cylinder passes ---

  // ---------------------------------------------------------------------------------------
  // --- face surface reassignment ---
  void move_faces_to_free_form_surface(const std::vector<DequeFace*>& faces);
  // --- end of face surface reassignment ---

  // ---------------------------------------------------------------------------------------
  // --- repair services ---
  void recognize_analytic_surfaces();
  // --- end of repair services ---

  // ---------------------------------------------------------------------------------------
  // --- links, rings and corner tests ---
  // Box of every vertex record, deleted ones included; empty for a mesh without vertices.
  KestMath::BoundingBox bounding_box() const;
  // A half-edge of the ring of a vertex of `vertex`'s partner group belongs to face `face_id`.
  bool vertex_group_touches_face(DequeVertex& vertex, int face_id);
  // The partner groups of `a` and `b` share a vertex.
  bool partner_groups_intersect(DequeVertex& a, DequeVertex& b);
  // Half-edges leaving a vertex of `from`'s partner group and ending at a vertex of `to`'s,
  // in group order and, per vertex, in ring order (rings that do not close give none).
  std::vector<DequeHalfedge*> halfedges_between_groups(DequeVertex& from, DequeVertex& to);
  // --- end of links, rings and corner tests ---

  // ---------------------------------------------------------------------------------------
  // --- repair display colours ---
  // Written by the module repair: one RGB colour per face id and a colour pair (start, end)
  // per half-edge id.
  struct ColorPair {
    KestMath::Vec3f start;
    KestMath::Vec3f end;
    bool operator==(const ColorPair&) const = default;
  };
  std::vector<KestMath::Vec3f> face_colors;
  std::vector<ColorPair> halfedge_colors;
  // --- end of repair display colours ---

 private:
  void rebind_surface_frames();
};

// --- face partitioning ---
// 0 partitioned or nothing to do, 1 face id outside the mesh, -1 failure.
int partition_face(int face_id, DequeMesh& mesh, int loop_threshold, int orientation_flag);
// --- end of face partitioning ---

}  // namespace KestGeometry
