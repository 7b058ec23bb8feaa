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

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Cylinders/SurfaceFrame.h"
#include "KestGeometry/src/DequeMesh/Elements/DeletedIdSet.h"
#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"
#include "KestGeometry/src/DequeMesh/Elements/PointerlessRecords.h"
#include "KestGeometry/src/DequeMesh/Elements/SpecialElectricEdge.h"
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/containers/SmallIdSet.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/IndexRange.h"
#include "foundation/memory/RecyclingAllocator.h"

namespace KestGeometry {

class MeshDoctor;
struct PartSourceMesh;
class ContactSurfaceContext;
struct SideEdgeList;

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
  KestUtil::BlockDeque<DequeVertex> m_vertices;
  KestUtil::BlockDeque<DequeFace> m_faces;
  KestUtil::BlockDeque<DequeHalfedge> m_halfedges;
  std::deque<BrepSurfaceData> m_surfaces;
  DeletedIdSet m_deleted_halfedges;
  DeletedIdSet m_deleted_faces;
  DeletedIdSet m_deleted_vertices;
  SurfaceFrameMap m_surface_frames;                      // cylinder frames by surface index
  std::set<std::pair<int, int>> m_snapped_vertex_pairs;  // both orders; first = snapped
  // Vertices joined by the cylinder end alignment, both orders; kept across rebuilds.
  std::set<std::pair<int, int>> m_aligned_vertex_pairs;
  std::set<int> m_demoted_cylinders;  // cylinder surfaces to be treated as free-form
  std::map<int, std::set<int>> m_excluded_surface_pairs;
  std::map<int, std::set<int>> m_excluded_face_pairs;
  std::set<int> m_pinned_vertices;  // left in place by projections onto surfaces
  // Outgoing half-edge ids per vertex id; kept up to date only while m_state <= 0.
  KestUtil::RecycledVector<KestUtil::SmallIdSet> m_vertex_outgoing;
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
  // Position, u and v of `source`; no partners, no outgoing half-edge, no outgoing list entry.
  DequeVertex* add_vertex_copy(const DequeVertex& source);
  // Copies generator, origin, twin, next, prev and face (not `related`); null for an id
  // outside the mesh.
  DequeHalfedge* copy_halfedge(int id);
  // Copies every field and registers the copy with its surface; null for an id outside the
  // mesh.
  DequeFace* copy_face(int face_index);
  // Bookkeeping, type and origin of `source` with the orientation reversed: planes negate
  // the normal, cylinders the axis and `reversed`; other kinds become free-form.
  int add_reversed_surface(const BrepSurfaceData& source);
  // Stores a frame of the surface (status 0, or 2 for the marked form) unless one exists;
  // false when the index is outside the surfaces or a frame exists.
  bool add_surface_frame(int surface_index);
  bool add_surface_frame_marked(int surface_index);
  // True for a cylinder surface with a stored frame whose status is set (1 or 2).
  bool find_surface_frame(int surface_index) const;
  // --- end of element creation ---

  // ---------------------------------------------------------------------------------------
  // --- element lookup ---
  // The element with the id; null when the id names no element. Deleted elements are
  // answered too.
  const DequeHalfedge* halfedge_at(int id) const { return KestUtil::element_at(m_halfedges, id); }
  DequeHalfedge* halfedge_at(int id) { return KestUtil::element_at(m_halfedges, id); }
  const DequeFace* face_at(int id) const { return KestUtil::element_at(m_faces, id); }
  DequeFace* face_at(int id) { return KestUtil::element_at(m_faces, id); }
  // The surface at `index`; null when the index names no surface.
  const BrepSurfaceData* surface_at(int index) const {
    return KestUtil::element_at(m_surfaces, index);
  }
  BrepSurfaceData* surface_at(int index) { return KestUtil::element_at(m_surfaces, index); }
  // The surface of `face`; null for a null face and for a face whose index names no surface.
  const BrepSurfaceData* surface_of(const DequeFace* face) const {
    return face != nullptr ? surface_at(face->surface) : nullptr;
  }
  // --- end of element lookup ---

  // ---------------------------------------------------------------------------------------
  // --- deleted-element tests ---
  bool is_vertex_id_deleted(int id) const { return m_deleted_vertices.contains(id); }
  bool is_face_deleted(const DequeFace* face) const { return is_face_id_deleted(face->id); }
  bool is_face_id_deleted(int id) const { return m_deleted_faces.contains(id); }
  bool is_halfedge_deleted(const DequeHalfedge* h) const { return is_halfedge_id_deleted(h->id); }
  bool is_halfedge_id_deleted(int id) const { return m_deleted_halfedges.contains(id); }
  // h is set and not deleted.
  bool is_live(const DequeHalfedge* h) const { return h != nullptr && !is_halfedge_deleted(h); }
  bool is_demoted_cylinder(int surface_index) const {
    return m_demoted_cylinders.count(surface_index) != 0;
  }
  // True when exactly one side of h has a partner face, or the two partner faces lie on
  // different surfaces.
  bool is_partner_boundary(const DequeHalfedge& h) const;
  // --- end of deleted-element tests ---

  // ---------------------------------------------------------------------------------------
  // --- element queries ---
  // None of h.next, h.prev and h.twin is deleted; false when one of them is missing.
  bool links_are_live(const DequeHalfedge& h) const;
  // h is met by a twin-next walk around its origin from the origin's outgoing half-edge;
  // false after 100000 steps or at a missing link.
  bool is_in_origin_ring(const DequeHalfedge& h) const;
  // No live face is listed by two surfaces.
  bool surface_face_sets_disjoint() const;
  // --- end of element queries ---

  // ---------------------------------------------------------------------------------------
  // --- collapse ---
  // After h was split into h and h.next: every half-edge related to h is unlinked from it,
  // and h is related to its next and h.next to it (they run the other way). Pairs of ids
  // (smaller first) already in `done` are skipped; the handled pairs are added.
  void repair_related_after_split(DequeHalfedge* h, std::set<std::pair<int, int>>& done);
  // Collapses the edge of h onto `kept`, one of its ends; the other end R goes (unless it
  // has outgoing half-edges in another fan while m_state <= 0) and its ring joins kept's.
  // The copies of R on touching bodies are first moved onto kept. A zero-length edge is
  // removed, a spike cut off. False when check_kept is set and kept is deleted, when h has
  // no twin, or when R's ring cannot be moved (the mesh is then broken); true without a
  // change of the edge when kept is neither end.
  bool collapse_edge(DequeHalfedge* h, DequeVertex* kept, bool check_kept);
  // collapse_edge with check_kept set, leaving the copies of R where they are.
  bool collapse_edge_fixed_partners(DequeHalfedge* h, DequeVertex* kept);
  // Collapses the edge of h onto its origin without any test; the target is neither deleted
  // nor unlinked from its partners.
  void collapse_edge_onto_origin(DequeHalfedge* h);
  // Collapses h together with a second edge between the same two vertices found next to q
  // (q, its twin, prev, prev's twin, next, next's twin); collapse_edge when there is none.
  // False when a ring does not close within 100000 steps.
  bool collapse_double_edge(DequeHalfedge* h, DequeVertex* kept, DequeHalfedge* q);
  // Removes h and its twin when h starts and ends at the same vertex; always true.
  bool remove_zero_length_edge(DequeHalfedge* h);
  // Collapses, one after the other, the edges across the strip of cylinder faces (with a set
  // frame) beyond h, starting with h's own edge, each onto the end on kept's side; stops at
  // a generator or where the strip leaves the cylinder. False when a collapse fails.
  bool collapse_cylinder_strip(DequeHalfedge* h, DequeVertex* kept);
  // When the face across h is a triangle, first the strip beyond its other edge on the
  // removed side; then collapse_edge (h, kept, true).
  bool collapse_edge_with_strip(DequeHalfedge* h, DequeVertex* kept);
  // Cuts off every half-edge that is followed by its own twin, with the tip vertex; loops
  // left with two half-edges go. Always true.
  bool remove_dangling_edges();
  // A loop of h and one more half-edge goes with its face; the outer twins are joined.
  void collapse_two_edge_loop(DequeHalfedge* h);
  // Removes every half-edge that starts and ends at the same vertex, with the degenerate
  // faces on both sides.
  void remove_zero_length_edges();
  // Removes every half-edge of h's loop, its twin and its origin.
  void remove_edge_chain(DequeHalfedge* h);
  // Marks every half-edge of h's loop and its twin deleted and unlinks their relations.
  void delete_loop_halfedges(DequeHalfedge* h);
  // Every half-edge whose origin's outgoing half-edge starts at another vertex takes that
  // vertex as its origin.
  void redirect_merged_origins();
  // --- end of collapse ---

  // ---------------------------------------------------------------------------------------
  // --- face splitting ---
  // In all three, a is the end vertex of q, b the origin of r, and q and r lie in loops of
  // one face. While m_state <= 0 the new half-edges are listed at their origins.
  //
  // Splits the face of q along a new edge a -> b. The old face keeps q, the new a -> b
  // half-edge and the loop from r back to q (and its holes); a new face (a copy on the same
  // surface) takes the loop from q's old next to r's old prev and the b -> a half-edge, which
  // is returned. Null when the new loop does not close within 100000 steps; the mesh is then
  // invalid.
  DequeHalfedge* split_face_with_edge(DequeVertex* a, DequeHalfedge* q, DequeVertex* b,
                                      DequeHalfedge* r);
  DequeHalfedge* add_diagonal(DequeVertex* a, DequeHalfedge* q, DequeVertex* b, DequeHalfedge* r);
  // Joins the loops of q and r (typically the outer loop and a hole) by an edge a -> b and
  // its twin without making a face; returns the a -> b half-edge. The joined hole stays in
  // the face's inner-loop list for the caller to drop.
  DequeHalfedge* add_bridge_edge(DequeVertex* a, DequeHalfedge* q, DequeVertex* b,
                                 DequeHalfedge* r);
  // --- end of face splitting ---

  // ---------------------------------------------------------------------------------------
  // --- triangulation ---
  // Triangles of vertex ids in the order of the face loop (oriented like the face) for face
  // `face_id`. A deleted face returns 0 and leaves the list untouched; otherwise the list is
  // emptied first. Triangles and hole-free quads are split directly (a quad along the
  // diagonal from the origin of first.next.next back to first's origin); other faces go
  // through DequeFace::triangulate with m_state as its warning level.
  //   0      done; also a failed non-cylinder face while m_state <= 1 (list empty)
  //   -1     the outer loop does not close within 1000000 steps, a triangle or quad corner
  //          has no origin, or the id names no face
  //   1, 2   cylinder face (surface index above 0): the triangulation gave up / could not
  //          start; every cylinder face that gets this far is logged on
  //          "TriangulationWarnings", whatever the outcome
  //   20052  other face with m_state >= 2 whose triangulation failed
  // The list is empty after every result other than 0.
  int triangulate_cylinder_face(int face_id, std::vector<std::array<int, 3>>& triangles) const;
  // triangulate_cylinder_face in two halves. The first reads the mesh only and may run for
  // several faces at once (one triangulator per thread); the second writes the log lines and
  // gives the result and the triangles, face by face in the order wanted.
  struct FaceTriangles {
    std::vector<std::array<int, 3>> triangles;
    int result = 0;
    int failed_attempts = 0;
    bool deleted = false;
    bool swept = false;  // went through DequeFace::triangulate
  };
  void measure_face_triangles(int face_id, MonotoneTriangulator& triangulator,
                              FaceTriangles& out) const;
  int finish_face_triangles(int face_id, FaceTriangles& measured,
                            std::vector<std::array<int, 3>>& triangles) const;
  // --- end of triangulation ---

  // ---------------------------------------------------------------------------------------
  // --- build and consolidation ---
  // Builds the mesh (state 0) from the triangles and surfaces of `source`: one face and three
  // half-edges per triangle, twins paired by sorting the edge keys (ties by half-edge id, so
  // a build is reproducible). Edges not shared by exactly two triangles, and pairs that run
  // the same way, are handed to `doctor` (its engines are cleared first). Faces whose tag is
  // negative take `default_attribute`. An inside-out result is turned outward. 0 on success;
  // -1 when a triangle names a vertex outside the points (the mesh is then partly built,
  // m_initialized false, the doctor untouched).
  int initialize_from_body(const PartSourceMesh& source, MeshDoctor& doctor, int default_attribute);
  // Drops deleted elements and renumbers the survivors densely in their old order, surfaces
  // without live faces included unless `keep_faceless_surfaces`; cylinder frames follow their
  // surfaces when `keep_frames`, else stay under their old indices. Then validates.
  //   0     done (also without faces; a mesh whose faces are all deleted is cleared)
  //   -1    unreferenced-element removal or singularity fix failed, a live half-edge with a
  //         missing or deleted neighbour, origin or loop start, or a broken origin ring
  //   2351  a live half-edge on a deleted face
  //   4     a live vertex whose outgoing half-edge is deleted
  //   2     a live vertex whose outgoing half-edge is missing or was not numbered
  //   3     a numbered outgoing half-edge outside the new half-edges
  //   4123  the compacted mesh failed validate()
  int internal_consolidation(int keep_frames, int keep_faceless_surfaces);
  // --- end of build and consolidation ---

  // ---------------------------------------------------------------------------------------
  // --- partner topology ---
  // The partner face indices of h's face and of its twin's face that name faces.
  std::set<int> partner_face_indices(const DequeHalfedge& h) const;
  // Per partner face, the half-edge of that face lying on h's edge and running against h.
  std::set<int> opposite_partner_halfedges(const DequeHalfedge& h) const;
  // The half-edges related to h and, across partner faces, to those: the copies of h's edge
  // on touching bodies, h excluded. Ordered by id.
  std::set<int> partner_halfedge_ids(const DequeHalfedge& h) const;
  // The vertex and, transitively, the coincident vertices on partner faces, deleted ones
  // included, in ascending id.
  std::vector<DequeVertex*> partner_group_all_vertices(DequeVertex& vertex);
  // The same without the deleted members.
  std::vector<DequeVertex*> partner_group_vertices(DequeVertex& vertex);
  // Ids of the group of vertex `id` (the start included).
  std::set<int> partner_group_ids(int id);
  // A face met by partner_vertices' ring walk of v has a partner: without one, v's partner
  // group is v alone.
  bool has_partnered_face_around(const DequeVertex& v) const;
  // Copies of `v` on touching bodies found across the partner faces of the faces around it
  // (prev-twin ring, at most 10001 half-edges).
  std::set<int> partner_vertices(const DequeVertex& v) const;
  // Outgoing half-edges that the twin-next ring of their origin (from its outgoing half-edge,
  // at most 1001 half-edges) does not reach, by origin id.
  std::map<int, std::set<int>> outgoing_outside_ring() const;
  // Splits every vertex whose outgoing half-edges form several rings into one vertex per
  // ring. False at an open ring or a ring longer than the half-edge count; the vertices split
  // before stay split.
  bool fix_vertex_singularities();
  // While m_state <= 0: v has live outgoing half-edges that the fan of q does not reach.
  bool fan_misses_outgoing(const DequeVertex& v, const DequeHalfedge& q) const;
  // The members of the group of h's end that is not `kept`, that end excepted, take the
  // position of `kept`.
  void sync_partner_group_position(const DequeHalfedge& h, const DequeVertex& kept);
  // The half-edge of the partner face of h's face lying on h's edge; null when there is no
  // partner face or the one found borders h's own faces.
  DequeHalfedge* partner_halfedge(const DequeHalfedge& h) const;
  // The copies of edge p to be collapsed together with p onto `kept` (an end of p): p with
  // `kept`, and for every other member of the group of p's other end its outgoing half-edges
  // ending within 1e-5 of `kept`, each with its end vertex.
  std::vector<std::pair<DequeHalfedge*, DequeVertex*>> partner_edge_copies(DequeHalfedge& p,
                                                                           DequeVertex& kept);
  // Copies of `v` reached through the related half-edges of its ring and of their twins.
  std::set<int> related_partner_vertex_ids(const DequeVertex& v) const;
  // Removes the end vertex of p, which lies between p and p.next and on no other edge: p
  // takes over p.next and the twin side joins likewise. A face left with two half-edges goes
  // and its outer twins are joined. 1 when a face went, else 0 (also when the links needed are
  // missing or the vertex has other edges; nothing changes then).
  int dissolve_vertex(DequeHalfedge* p);
  // dissolve_vertex, and the same on the copies of the edge on touching bodies, with the
  // related links moved onto the surviving half-edges.
  void dissolve_vertex_with_partners(DequeHalfedge* p);
  // Takes h.prev and its twin out of their loops and puts both ids into `deleted`.
  void remove_previous_edge(DequeHalfedge* h, DeletedIdSet& deleted);
  // Turns every live face of the surface round: normals negated, outer loops reversed.
  void reverse_surface_faces(int surface_index);
  // --- end of partner topology ---

  // ---------------------------------------------------------------------------------------
  // --- move and collapse tests ---
  // Read-only admission tests asked before a vertex moves or an edge collapses. Ring walks
  // stop at the half-edge count; at an open or broken ring the admission tests refuse.
  //
  // Every member of v's partner group may move to P: no neighbourhood crossed, no fold, no
  // opposite generator line reached, and with check_generators every generator edge at the
  // member keeps its far end on the generator line through P (arc length at most 1e-5).
  bool is_group_move_valid(DequeVertex& v, const Vec3& P, bool check_generators, double x);
  // Every member of v's partner group may slide to P: no neighbourhood crossed, P short of
  // every edge end, and no surface of the member left by more than x.
  bool is_group_slide_valid(DequeVertex& v, const Vec3& P, double x);
  // Every member of v's partner group, deleted ones included, may move to P without leaving
  // a surface of its faces by more than `tolerance`, shrinking an edge to nothing (squared
  // length below 1e-10) or turning one round. Moves nothing.
  bool can_move_partner_vertex(DequeVertex& v, const Vec3& P, double tolerance);
  // can_move_partner_vertex; with check_edges also every generator at a member must keep its
  // far end on the generator line through P (arc length at most 1e-5).
  bool can_move_vertex_group(DequeVertex& v, const Vec3& P, bool check_edges, double tolerance);
  // Moving v's partner group to P would degenerate an edge: for some member, P lies within
  // `tolerance` of an edge of the faces around it that does not start or end there, or P
  // reaches the far end of one of its generators within 0.00099999999. Never for P within
  // 1e-10 of v.
  bool is_move_blocked(DequeVertex& v, const Vec3& P, double tolerance);
  // Moving V to P would turn an edge at a crease by more than 60 degrees, flatten a triangle
  // or fold a planar corner between two other surfaces; true also at an open ring.
  bool move_would_fold(const DequeVertex& V, const Vec3& P) const;
  // The edge of p may collapse onto k (an end of p): no second edge between the ends, no
  // generator at the removed end turned off its cylinder's axis, and k within 0.00099999999
  // of every surface around the removed end.
  bool is_collapse_allowed(const DequeHalfedge& p, const DequeVertex& k) const;
  // At each end of p, next to a plane face, at least two crease edges at right angles to p,
  // the same number at both ends and each parallel to one at the other end.
  bool spans_parallel_creases(const DequeHalfedge& p) const;
  // Next to a plane face, e joins two rows of parallel edges: at each end at least two edges
  // at right angles to e (|dot| below 0.1) on faces not degenerate at 0.005, as many at both
  // ends, each parallel (|dot| above 0.99) to one at the other end.
  bool is_thin_feature_edge(const DequeHalfedge& e) const;
  // A cylinder face around v (at most 1001 half-edges) is at right angles to both A and N
  // and its axis to A; m becomes the smallest n . N of the cylinder faces (2 without any).
  bool touches_crossing_cylinder(const DequeVertex& v, const Vec3& A, const Vec3& N,
                                 double& m) const;
  // Alternating projection of P onto A and B until a round moves it at most 1e-5; P itself
  // when 51 rounds do not settle or the point settled on B lies more than 0.00099999999
  // off A (surfaces that do not meet).
  static Vec3 project_onto_surface_pair(const Vec3& P, const AnalyticalSurfaceData& A,
                                        const AnalyticalSurfaceData& B);
  // Sum of the distances of v's position (or of P) from the surfaces of the faces around v;
  // -1 at an open ring or one longer than 10001 half-edges.
  double vertex_surface_distance_sum(const DequeVertex& v) const;
  double point_surface_distance_sum(const DequeVertex& v, const Vec3& P) const;
  // Sum of the face normals of the live half-edges listed as leaving the vertex (while
  // m_state <= 0); zero without any.
  Vec3 vertex_normal_sum(int vertex_id) const;
  // Moving v's live partner group to p turns no edge back: every outgoing edge of a member
  // that does not end within `tolerance` of p keeps its end ahead of p along its direction.
  // False at an open or broken ring. Moves nothing.
  bool can_move_vertex_to(DequeVertex& v, const Vec3& p, double tolerance);
  // --- end of move and collapse tests ---

  // ---------------------------------------------------------------------------------------
  // --- removal ---
  // Marks the face and every half-edge of its outer loop deleted; unlinks nothing.
  void mark_face_and_loop_deleted(DequeFace& face);

  // Removal marks elements deleted and re-links the survivors. A vertex keeps a live
  // outgoing half-edge through m_vertex_outgoing while m_state <= 0 and through ring walks
  // from state 1 on. Null arguments are ignored.
  //
  // Marks h deleted; state >= 1: unlinks its relations and re-seats its origin by a ring
  // walk; state <= 0: drops it from its origin's outgoing list and re-seats the origin from
  // that list (the first live half-edge that still leaves it). An origin left without a live
  // outgoing half-edge is deleted.
  void remove_halfedge(DequeHalfedge* h);
  // After h was removed: gives h's origin the next live half-edge of its twin-next ring, or
  // deletes it (and unlinks its partners) when the ring holds none. Gives up without change
  // at a half-edge of another origin, a missing link or after 201 deleted candidates.
  void reseat_outgoing_halfedge(DequeHalfedge* h);
  // Unlinks h's relations and marks it deleted; origins are not touched.
  void drop_halfedge(DequeHalfedge* h);
  // Marks the face deleted, takes it off its surface and clears its partner's partner link.
  void remove_face(DequeFace* face);
  // As remove_face, without touching partner links.
  void remove_face_only(DequeFace* face);
  void remove_vertex(DequeVertex* vertex);
  // Makes w the origin of every half-edge leaving v (prev-twin ring from v's outgoing
  // half-edge); false at a half-edge of another origin, a missing link or after 100000
  // steps, with the half-edges visited so far moved. v.halfedge is not changed.
  bool move_outgoing_halfedges(DequeVertex* v, DequeVertex* w);
  // Makes w the origin of every half-edge of the prev-twin ring from h; false at a missing
  // link or after 100001 steps.
  bool set_ring_origin(DequeVertex* w, DequeHalfedge* h);
  // Deletes v and hands its partners and outgoing half-edges to w.
  bool merge_vertex_into(DequeVertex* v, DequeVertex* w);
  // Moves every relation of `from` to `to`; `from` keeps its own set. Always true.
  bool transfer_related(DequeHalfedge* from, DequeHalfedge* to);
  // Sets the face on every half-edge of h's loop and revives the loop's vertices; false when
  // the loop does not close within half-edge count + 1 steps.
  bool assign_loop_to_face(DequeHalfedge* h, DequeFace* face);
  // As assign_loop_to_face, also recording a special electric edge where a half-edge leaves
  // a face with attribute 0 for `face` while the face across and `face` have attributes > 0.
  bool reassign_loop_to_face(DequeHalfedge* h, DequeFace* face);
  // After an edge collapse: gives h's origin a live outgoing half-edge or deletes it.
  void repair_outgoing_halfedge(DequeHalfedge* h);
  // Removes from `ids` every id of a deleted half-edge.
  void erase_deleted_halfedge_ids(std::set<int>& ids) const;
  // Marks deleted every live face that no live half-edge refers to.
  void delete_orphan_faces();
  // Erases v's id from the `partners` set of every vertex that v lists; v keeps its own set.
  void unlink_partners_of(const DequeVertex& v);
  // Removes p's triangle with its half-edges and joins the twins of p.prev and p.next.
  void dissolve_triangle(DequeHalfedge* p);
  // Takes h out of its loop while an edge is collapsed; a triangle loop goes with its face
  // (unless it is a hole) and its other two edges are joined.
  void unlink_collapsed_halfedge(DequeHalfedge* h);
  // Removes the face of obj whose corners collapsed onto one edge and joins the outer twins
  // pair by pair.
  void zip_collapsed_face(DequeHalfedge* obj);
  // Gives v, whose outgoing half-edge is gone, a live half-edge that starts at it:
  // `preferred` when it qualifies, else the first in id order; none when v has no live edge.
  void reseat_on_live_outgoing(DequeVertex* v, DequeHalfedge* preferred);
  // --- end of removal ---

  // ---------------------------------------------------------------------------------------
  // --- edge removal and face merging ---
  // Removes h and its twin and joins their two loops into h's face; the twin's face goes
  // when it is another face. True also for a deleted h; false when relabelling the merged
  // loop takes more steps than there are half-edges.
  bool remove_edge_and_merge_faces(DequeHalfedge* h);
  // Splits the four-edge face of p (no partner face) into two triangles along the diagonal
  // from p's end to p.prev's origin, unless a corner would lie on the diagonal. When p's end
  // touches one of the two far sides, that side goes first and the face is cut twice from
  // it. 0 (also when nothing changed), -1 when the touched side has no twin.
  int split_quad(DequeHalfedge* p);
  // Removes a live face without holes whose outer loop is two half-edges; their outer twins
  // become twins. Any other face is left alone.
  void remove_two_edge_face(DequeFace& face);
  // Joins the faces of surface `surface_index` across every edge whose two faces' normals
  // have a dot product above `threshold` (normals recomputed first); edges left inside a
  // merged face are peeled from their free ends. Always 0.
  int merge_coplanar_faces(int surface_index, double threshold);
  // While v is the free end of a dangling edge (its outgoing half-edge follows its own twin),
  // removes that edge with v and goes on from the edge's other end. Stops after as many
  // steps as there are half-edges. Always true.
  bool peel_dangling_edges(DequeVertex& v);
  // Removes the spike p, p.next (p.next runs back to p's origin) and joins their twins; the
  // loop links are left to the caller.
  void remove_spike(DequeHalfedge* p);
  // Cuts the spike p, p.next out of its loop: p.prev is joined to p.next.next, and the face's
  // loop starts are moved off the two half-edges.
  void remove_spike_from_loop(DequeHalfedge* p);
  // Collapses every live edge shorter than 0.00099999999 onto its origin, else its end, as
  // far as allowed; false at the first collapse that fails.
  bool collapse_short_edges();
  // Collapses p onto `keep` after first collapsing, apex first, the short edges of the thin
  // triangles across it; the result of the final collapse (true for a deleted p).
  bool collapse_short_edge_chain(DequeHalfedge* p, DequeVertex* keep);
  // --- end of edge removal and face merging ---

  // ---------------------------------------------------------------------------------------
  // --- validation ---
  // Consistency of the half-edge structure; 0, or the code of the first failed check:
  //   1      a live face without `first`
  //   -1     a face loop that does not close on its face or reuses a half-edge, a hole
  //          reaching beyond its outer loop by more than 0.1, a broken or overlong ring, a
  //          two-edge loop, a NaN position, or a face listed by two surfaces
  //   55     a live half-edge whose next, prev or twin is missing or deleted
  //   56     a live half-edge missing from the ring of its origin
  //   10/11  a live half-edge without face or origin / with a deleted origin or next == itself
  //   15532  a live half-edge on a deleted face
  //   7/71, 8/81, 9/91  next, prev, twin null / deleted
  //   12/13  a half-edge that is its own twin / prev
  //   144    a live half-edge on no face loop, or whose twin's next starts elsewhere
  //   14/15  a vertex with live outgoing half-edges but no `halfedge` / whose `halfedge`
  //          does not start at it
  //   234    a vertex ring through a deleted half-edge
  // Changes nothing.
  int validate() const;
  // --- end of validation ---

  // ---------------------------------------------------------------------------------------
  // --- vertex insertion, edge splitting and vertex moves ---
  // Splits h and its twin at the new vertex v: h then ends at v and a copy of h runs on from
  // v; the twin side likewise (an open edge splits on h's side only). A vertex off the edge
  // that falls onto the opposite corner of a quadrilateral zips that face away.
  void split_edge_at_vertex(DequeHalfedge* h, DequeVertex* v);
  // split_edge_at_vertex, and the same on every copy of the edge on touching bodies (each
  // with a new vertex of its own), with the related links re-paired between the halves.
  void insert_vertex_on_edge(DequeHalfedge* h, DequeVertex* v);
  // insert_vertex_on_edge; returns the ids of the half-edges that end at the new vertices.
  std::set<int> insert_vertex_on_edge_listing(DequeHalfedge* h, DequeVertex* v);
  // insert_vertex_on_edge; adds to `surfaces` the surface of every new half-edge's face that
  // is a cylinder face on another surface than h's face.
  void insert_vertex_on_edge_collecting_cylinders(DequeHalfedge* h, DequeVertex* v,
                                                  std::set<int>& surfaces);
  // split_face_with_edge (a, q, b, r), and the same cut in the partner face of q's face, with
  // the vertices inserted there that the partner lacks. The two new edges become related and
  // their faces partners; `partner_halfedge` receives the id of the partner face's new
  // half-edge, or -1. When the partner's edges matching q and r cannot be found, both faces
  // lose their partner link and only this face is cut. Null when this face was not cut.
  DequeHalfedge* split_face_with_partner(DequeVertex* a, DequeHalfedge* q, DequeVertex* b,
                                         DequeHalfedge* r, int& partner_halfedge);
  // Splits the half-edges with the ids in `copies` at new vertices at `p`; returns h, the
  // twin now ending at h's new vertex, and the same two for every split copy.
  std::vector<DequeHalfedge*> split_related_edges(DequeHalfedge* h, const Vec3& p,
                                                  const std::set<int>& copies);
  // Moves `v`'s partner group to `p` unless a vertex would leave one of its surfaces or the
  // move would damage the mesh; true when moved or nothing had to move.
  bool move_partner_group(DequeVertex& v, const Vec3& p, double tolerance);
  // Some member of v's partner group, deleted ones included, would reach over its
  // neighbourhood when moved to `p`.
  bool group_move_damages(DequeVertex& v, const Vec3& p, double tolerance);
  // --- end of vertex insertion, edge splitting and vertex moves ---

  // ---------------------------------------------------------------------------------------
  // --- snapshots ---
  // Element deques, deleted sets, cylinder demotions, contact exclusions, pins, special
  // electric edges and the snapshot emptied (memory freed); frames, snapped pairs, outgoing
  // lists, default attribute, state and repair records kept. Kept frames lose their surface
  // pointer.
  void clear();
  // Elements, deleted sets, frames, pins, outgoing lists and special electric edges emptied
  // (memory freed) before the mesh is filled again; everything else kept.
  void release_editing_data();
  // Pointer-free copy of every element (deleted ones included) and surface.
  void store_snapshot();
  void clear_snapshot();
  // Back to the snapshot's elements and surfaces with their ids: no deleted ids, no
  // partners or relations, frames rebuilt for the cylinders. Ids in the snapshot that name no
  // element give null links. m_state is kept.
  void restore_snapshot();
  // close_related_halfedge_groups, then close_partner_vertex_groups.
  void close_relation_groups();
  // Every live half-edge becomes related to every antiparallel half-edge its group of
  // coincident edges reaches (never to its own twin).
  void close_related_halfedge_groups();
  // The partners of every vertex become partners of each other.
  void close_partner_vertex_groups();
  // Strips of four or more small planar rectangles bent slightly against each other become
  // one free-form surface, each rectangle cut into two triangles.
  void convert_faceted_strips();
  // Cylinders listed in m_demoted_cylinders become free-form, with their faces.
  void demote_marked_cylinders();
  // A frame (status 2) for every cylinder surface that has none.
  void build_missing_surface_frames();
  // Ids handed over by the contact code: cylinder surfaces to cut at their side vertices'
  // levels, then faces to regularise.
  struct FaceRegionSets {
    std::set<int> level_cut_surfaces;
    std::set<int> regularise_faces;
  };
  // opposite_edge_region_pass for every id of the first set (ascending), then
  // process_connected_faces (id, true) for every id of the second; false at the first
  // failure.
  bool run_face_region_passes(const FaceRegionSets& sets);
  // --- end of snapshots ---

  // ---------------------------------------------------------------------------------------
  // --- copy and vertex moves ---
  // Copies the elements of `source` into `destination` by id (deleted ones as live ones) and
  // appends its surfaces (local index = index); partners, relations, face partners, planar
  // coordinates, marks and frames are not copied. Links that name no element stay null.
  static void assign_copy(const DequeMesh& source, DequeMesh& destination);
  // Below state 2 only v moves; from state 2 on its live partner group moves, and the
  // non-planar faces around every moved vertex get new normals.
  void move_vertex(DequeVertex& v, const Vec3& position);
  // move_vertex onto the projection on `surface`, unless v is pinned.
  void project_vertex_to_surface(DequeVertex& v, const AnalyticalSurfaceData& surface);
  // Collapses h and its copies on touching bodies onto `kept` when every collapse is
  // allowed; false (nothing changed) when one is refused, and false when a collapse fails
  // (the mesh is then broken).
  bool collapse_edge_keeping(DequeHalfedge* h, DequeVertex* kept);
  // Collapses h onto the end that deviates less from its surfaces (the origin on a tie),
  // else onto the other end: 0 origin kept, 1 target kept, 2 no collapse allowed.
  int collapse_edge_preferred(DequeHalfedge* h);
  // --- end of copy and vertex moves ---

  // ---------------------------------------------------------------------------------------
  // --- clean-up ---
  // Faces whose `first` is missing, deleted or on another face are removed; half-edges on no
  // live face loop are deleted (and unrelated), vertices that start no surviving half-edge
  // are deleted; twins pointing at deleted half-edges are turned back. False at a face loop
  // that revisits a half-edge or misses a link, and at a live half-edge without origin.
  bool delete_unreferenced_stuff();
  void simplify_face_loops();
  // Dissolves the collinear vertices of the face's outer loop and starts the loop at its
  // longest half-edge.
  void simplify_face_loop(DequeFace& face);
  // Collapses the short edge of every sliver face of the surface (longest / shortest edge
  // above 20, shortest below 0.0099999999, not folded onto its neighbour). 0 done, -1 when a
  // walk exceeds 10000 steps or a collapse fails.
  int collapse_freeform_slivers(int surface_index);
  // Keeps the relations and partners that still coincide, drops the others, then runs
  // check_partner_faces.
  bool refresh_related_links();
  // Re-links every face with its partner face loop by loop; partners with different hole
  // counts (or naming no face) are unlinked. False when some loop could not be matched.
  bool check_partner_faces();
  // Turns the mesh inside out when the extreme vertices vote for inward normals (four or
  // more of six). Reads and rewrites m_vertex_outgoing.
  void orient_outward();
  // --- end of clean-up ---

  // ---------------------------------------------------------------------------------------
  // --- conversions ---
  // What triangulate_into_mesh could not carry over.
  struct CompactConversionReport {
    // Live faces left without triangles (their triangulation failed), in ascending id.
    std::vector<int> untriangulated_faces;
    // Links that name no element of this mesh (a pointer outside its deques or an id outside
    // its counts) and mandatory links that are missing on live elements (half-edge origin,
    // face first). They are left null in the target.
    int broken_links = 0;
  };
  // Results of triangulate_into_mesh.
  static constexpr int kConversionDone = 0;
  static constexpr int kConversionBrokenLinks = -1;         // the target is not a valid mesh
  static constexpr int kConversionFacesUntriangulated = 1;  // every link sound, faces missing

  // Converts the whole mesh one to one into the compact arrays of `target`: every element
  // keeps its position as its id, deleted elements included (then the target is a valid
  // compact mesh only when there are none), every face is triangulated with
  // triangulate_cylinder_face. The target's compact arrays, related maps and edge fans are
  // replaced; its components are kept (one is added when it has none) with their related
  // ids emptied, and its state becomes 3. This mesh is only read, except that its special
  // electric edges are moved into the target.
  //
  // Failures never stop the conversion: a face whose triangulation fails keeps an empty
  // triangle list, is logged (" COULD NOT TRIANGULATE FACE " on "TriangulationWarnings")
  // and is listed in the report; a broken link is left null, counted and logged on
  // "KestGeometry". Returns kConversionBrokenLinks when a link was broken, else
  // kConversionFacesUntriangulated when a live face has no triangles, else kConversionDone.
  int triangulate_into_mesh(class KestMesh& target, CompactConversionReport* report = nullptr);

  // Results of convert_into_compact_mesh beside 0 (done) and -1 (failed): a live vertex whose
  // outgoing half-edge received no new number while live / while deleted, or one outside the
  // half-edges.
  static constexpr int kOutgoingUnnumbered = 1;
  static constexpr int kOutgoingDeleted = 2;
  static constexpr int kOutgoingOutOfRange = 3;
  // Fills the compact mesh of `target` (emptied first) with the live elements of this mesh,
  // renumbered densely in face and loop order (half-edges), id order (vertices used by a face
  // loop, faces) and index order (all surfaces); every face triangulated with
  // triangulate_cylinder_face, relations that are not mutual dropped, face starts moved
  // after the last corner met first. The target's components get their compact face ids;
  // its state is left to the caller. This mesh is edited on the way (face pointers of loop
  // half-edges, relation sets, face starts, free-form normals) and its deleted-id sets and
  // frames are emptied at the end.
  //
  // -1 when the singularity fix fails, a face loop is broken, a face's outer loop is a single
  // half-edge, a link (next, prev, twin, origin, related half-edge, triangle corner, special
  // electric edge) names an element without a new number, a face's surface or component is
  // not one of the target's, or a compact half-edge is left without origin. Partner vertices
  // without a new number are left out. On any failure the target's compact mesh is emptied.
  int convert_into_compact_mesh(class KestMesh& target);
  // Appends every live element to the part mesh of `target` named by its face's `part` (a
  // vertex by the face of its outgoing half-edge, a surface by its own `part`), renumbered
  // per part mesh, with the links re-pointed inside that part mesh; each source surface's
  // local index becomes its position in its part mesh. Related half-edges and partner
  // vertices are not carried over; a partner face in another part is dropped. False at the
  // first element whose part is not a part of `target`, and at the first link that names a
  // deleted element or one in another part; the parts keep what they received before.
  bool split_into_parts(class KestMesh& target);
  // Writes every element (deleted ones included) by id, the surfaces and the special electric
  // edges into `target`, which is emptied first. Missing links are stored as -1.
  void to_pointerless(PointerlessState3Mesh& target) const;
  // --- end of conversions ---

  // ---------------------------------------------------------------------------------------
  // --- surface tests and projection ---
  KestMath::BoundingBox surface_bounding_box(const BrepSurfaceData& surface) const;
  // Ids of the half-edges related to `h`, closed over their related sets; `h` itself is left
  // out. Ids that name no half-edge are skipped.
  std::set<int> related_halfedge_ids(const DequeHalfedge& h) const;
  // Largest distance of `p` from the surfaces of the faces on both sides of `h` and of every
  // half-edge related to it; 0 when all are 0.
  double max_edge_surface_distance(const DequeHalfedge& h, const Vec3& p) const;
  // Moves `v` (with its partner group) onto `surface` when it lies more than 1e-5 off it and
  // the move is allowed. 0 when moved, otherwise the distance of `v` from the surface.
  double snap_vertex_to_surface(DequeVertex& v, const AnalyticalSurfaceData& surface);
  // Where the line (P, D) meets the plane through V with normal N; next to a cylinder across
  // `h` (null: none), the nearest point of the line on that cylinder instead. None when the
  // line is parallel to the plane.
  std::optional<Vec3> line_hit_near_edge(const DequeHalfedge* h, const Vec3& P, const Vec3& D,
                                         const Vec3& N, const DequeVertex& V) const;
  // --- end of surface tests and projection ---

  // ---------------------------------------------------------------------------------------
  // --- spike removal ---
  void remove_simple_spike(DequeHalfedge* h);
  // --- end of spike removal ---

  // ---------------------------------------------------------------------------------------
  // --- cylinder surface regions and bands ---
  // A cylinder face is a live face whose surface_type is Cylinder. `context` (may be null) is
  // told of every region split off a surface; `mode` is handed unchanged to the contact
  // services' edge resolution.
  //
  // Not a cylinder face, or a generator of arc length <= 1e-5, or no generator and an arc
  // length >= 1e-10.
  bool is_consistent_cylinder_edge(const DequeHalfedge& h) const;
  // Nothing for a surface without faces or not a cylinder; otherwise prunes its face set,
  // reconciles the generator flags with the arc lengths, moves faces that cannot be regular
  // patches to free-form surfaces and snaps the vertices of the rest onto the cylinder.
  // Always true.
  bool check_cylinder_surface(int surface_index, ContactSurfaceContext* context,
                              std::uint8_t mode = 0);
  // Drops deleted faces and faces that are no longer cylinder faces from the face set;
  // recomputes the normals of the others.
  void prune_cylinder_face_set(int surface_index);
  void reconcile_generator_flags(int surface_index, ContactSurfaceContext* context);
  // Faces of the surface (ascending id) that cannot be regular patches: more than ten loop
  // half-edges, a half-edge shorter than 1e-10, no generator, two generator sides running the
  // same way, or a normal against the surface.
  std::vector<DequeFace*> collect_bad_cylinder_faces(int surface_index);
  // Each face in turn goes to a free-form surface; when it had two generator sides whose
  // faces across stay on its surface, the region beyond the second side is split off.
  void detach_cylinder_faces(const std::vector<DequeFace*>& faces, ContactSurfaceContext* context);
  // Snaps every outer-loop vertex of the surface's faces onto it; faces with a vertex left
  // farther than 1e-5 are detached as above.
  void snap_cylinder_vertices(int surface_index, ContactSurfaceContext* context);
  // Every flagged generator of a cylinder face that contradicts its arc length is resolved
  // by the contact services (mode 0); those still inconsistent are given up. False when a
  // resolution fails.
  bool resolve_inconsistent_generators(ContactSurfaceContext* context = nullptr);
  // Faces connected to h's face through generator edges whose faces lie on surface `a` move
  // to a new copy of surface `a` (index = the surface count before); nothing when none does.
  void split_cylinder_region(DequeHalfedge* h, int a, ContactSurfaceContext* context);
  // Cleans the faces of every cylinder surface of `surfaces` (ascending), moves faces that do
  // not fit a band of faces joined across generator edges to free-form surfaces of their own
  // and gives every band after the first a copy of the surface. 0 done; a face without
  // generators that is not a triangle stops the pass: its surface is recorded in
  // m_demoted_cylinders and the part id of the surface's first face plus one is returned
  // (-1 where that would be 0).
  int regroup_cylinder_faces(const std::set<int>& surfaces, ContactSurfaceContext* context);
  // --- end of cylinder surface regions and bands ---

  // ---------------------------------------------------------------------------------------
  // --- coplanar plane unification ---
  // Plane surfaces that are coplanar and meet at a vertex, directly or through a chain of
  // such planes, take one normal (up to sign) and one origin from the plane with the most
  // coplanar neighbours; the faces of the adjusted planes take the new normal.
  void unify_coplanar_planes();
  // --- end of coplanar plane unification ---

  // ---------------------------------------------------------------------------------------
  // --- vertex placement on plane and cylinder intersections ---
  // Moves every vertex onto the point its planes and cylinders define; faces around a vertex
  // that cannot be placed go to free-form surfaces, smallest surface first. Then slides the
  // far ends of tilted generator edges along the cylinder axis onto their plane. Always true.
  bool place_vertices_on_intersections();
  // The surfaces of the faces around V's partner group by the faces' SurfaceType copy, each
  // surface once (AnalyticalSurfaceData::is_listed).
  std::map<int, std::vector<const BrepSurfaceData*>> surfaces_by_kind_around(DequeVertex& V);
  // Its plane and its cylinder list alone, filled into buffers that the caller keeps.
  // `partnered`, when given, is set to has_partnered_face_around of the vertex at V's id
  // (false when the id names none).
  void plane_and_cylinder_surfaces_around(DequeVertex& V,
                                          std::vector<const BrepSurfaceData*>& planes,
                                          std::vector<const BrepSurfaceData*>& cylinders,
                                          bool* partnered = nullptr);
  // The faces around V of the plane or cylinder surface without holed faces whose faces
  // there have the smallest total loop length; empty when there is none.
  std::vector<DequeFace*> faces_to_release(const DequeVertex& V) const;
  // V put on the nearest of `cylinders` and, where a transverse one crosses its generator
  // line, on that crossing; none when V cannot be placed.
  std::optional<Vec3> cylinder_meeting_point(DequeVertex& V,
                                             const std::vector<const BrepSurfaceData*>& cylinders);
  // --- end of vertex placement on plane and cylinder intersections ---

  // ---------------------------------------------------------------------------------------
  // --- part pre-processing steps ---
  // Run on a part's working copy before the combined mesh is built, in this order; the
  // last one runs while the combined mesh is built.
  //
  // Removes every face whose loop is a dangling edge out and back plus a zero-length edge.
  void remove_dangling_spikes();
  // Copies every surface's kind into its faces; the lone face of a plane that turns away from
  // it (or a degenerate lone face between faces that all face the other way) goes free-form.
  void classify_face_surfaces();
  // Bad triangles on cones, spheres, tori and free-form surfaces between several planar
  // faces join the face across their longest edge; triangle holes in one planar face close.
  // Deleted faces are skipped.
  void remove_sliver_faces();
  // unify_coplanar_planes, then faces that do not fit their plane or cylinder go free-form,
  // then place_vertices_on_intersections. Always true.
  bool validate_faces_against_surfaces();
  // Faces that leave their cylinder (DequeFace::deviates_from_cylinder) move to planes.
  void demote_deviating_cylinder_faces();
  // --- end of part pre-processing steps ---

  // ---------------------------------------------------------------------------------------
  // --- cylinder passes ---
  // Prepares and optimises every cylinder with a frame of status other than 1, queueing the
  // surfaces each optimisation touches: 0 done; -1 a queued surface without a frame; the
  // optimiser's failure code (the surface joins m_demoted_cylinders); -1234 once one surface
  // has been queued more often than the mesh has surfaces. Frames of finished surfaces go.
  int preprocess_cylinders();
  // One queued surface: 0 or the failure code.
  int preprocess_cylinder_step(std::deque<int>& queue, std::set<int>& finished);
  // Detaches the misfit faces of surface a and splits the rest into edge-connected groups
  // (later groups are queued); true when the optimisation should run on a.
  bool prepare_cylinder_surface(int a, std::deque<int>& queue);
  // Faces (ascending ids) whose loop normal turns away from the cylinder at some vertex.
  std::set<int> misfit_cylinder_faces(const AnalyticalSurfaceData& surface) const;
  // The first group of `remaining` stays on a, every further group gets a copy of a with a
  // frame and is queued. False when `remaining` is empty.
  bool split_cylinder_surface(std::set<int> remaining, std::deque<int>& queue, int a);
  // Every cylinder surface with faces (in index order) takes in the connected region of
  // faces on it or on an equal surface (same component and attribute, no partner face), and
  // the edges inside the region that are not generators are removed (edges shorter than
  // 1e-10 collapsed), so that the region's faces merge into strips between generators.
  // Faces of the surface that its region does not reach stay on it, unmerged. A
  // surface that grew more than a hundredfold without a generator bordering another surface
  // gets its frame status 0. False when a collapse, an edge removal or a region walk fails
  // (the surfaces handled before keep their changes).
  bool merge_cylinder_regions();
  // Gathers the region of `face_id` into the face set of surface `surface_index` (emptied
  // first); faces taken from other surfaces move onto the start face's surface. The ids of
  // the non-generator half-edges crossed inside the region; none when a loop walk fails.
  std::optional<std::set<int>> gather_cylinder_region(int face_id, int surface_index);
  // Pushes the faces across the outer loop of `c` that belong to the region of surface
  // `surface_index` (faces on surface `key` or on one equal to it) onto `stack`, taking them
  // off their surfaces, and adds the crossed non-generator half-edges to `crossed`. False
  // when the loop does not close within the half-edge count.
  bool spread_cylinder_region_from_face(DequeFace& c, int surface_index, int key,
                                        std::set<int>& crossed, std::vector<DequeFace*>& stack);
  bool check_cylinder_surfaces();
  bool process_cylinder_regions();
  bool cut_all_cylinder_levels();
  bool detach_tiny_cylinder_triangles();
  void update_cylinder_face_normals();
  bool process_connected_faces(int face_id, bool collect_neighbours);
  // Whether process_connected_faces(face_id, ...) would succeed without changing anything:
  // a deleted face, or a face in range that is no pinched quadrilateral and is off a cylinder
  // or has at most two curved edges. Reads only.
  bool connected_faces_settled(int face_id) const;
  // --- end of cylinder passes ---

  // ---------------------------------------------------------------------------------------
  // --- cylinder face regularisation ---
  // A generator edge no longer than 0.001 left by a cut, to be collapsed onto `keep`.
  struct ShortEdge {
    DequeHalfedge* halfedge = nullptr;
    DequeVertex* keep = nullptr;
    double length = 0.0;
  };
  // process_connected_faces (id, true) for every id in ascending order; false at the first
  // failure.
  bool process_connected_face_sets(const std::set<int>& face_ids);
  // Cuts the cylinder face into a strip of quadrilaterals and triangles by new generator
  // edges so that every rim vertex has a partner at the same angle on the other rim; a face
  // that does not fit two rims goes onto a free-form surface. Adds to `touched` the ids of
  // neighbouring cylinder faces that the cuts changed. False when a cut could not be made.
  bool regularize_cylinder_face(DequeFace& face, std::set<int>& touched, bool collect_neighbours);
  // Where the axis-parallel line through v meets the plane through e spanned by e's direction
  // and `binormal`, refined onto the surfaces around e unless v is pinned; none when the line
  // runs parallel to that plane.
  std::optional<Vec3> generatrix_point_on_edge(const DequeVertex& v, const DequeHalfedge& e,
                                               const AnalyticalSurfaceData& cylinder,
                                               const Vec3& binormal) const;
  // Moves e's origin onto the cylinder and the surface across e, then along the axis onto
  // the rim surface most transverse to the cylinder.
  void snap_rim_vertex(DequeHalfedge& e, const AnalyticalSurfaceData& cylinder);
  // Plane and cylinder surfaces bordering the rim at e's origin: across e and e.prev, and
  // likewise on the partner face.
  std::set<int> rim_surfaces(const DequeHalfedge& e) const;
  // Removes a four-edge face whose opposite corners coincide (within 1e-5), merging them;
  // true when removed.
  bool collapse_pinched_quad(int face_id);
  // Adds the cylinder face (with a surface frame) across the half-edge of face `face_id`
  // nearest to e's segment.
  void add_partner_neighbour_face(int face_id, const DequeHalfedge& e,
                                  std::set<int>& touched) const;
  // --- end of cylinder face regularisation ---

  // ---------------------------------------------------------------------------------------
  // --- cylinder level cuts ---
  // Result codes of the level cuts (0 success or nothing to do, -1 general failure).
  static constexpr int kLevelCutNoTarget = 844651;         // no opposite edge, no fallback
  static constexpr int kLevelCutRingTooLong = 90001;       // > 101 half-edges around a vertex
  static constexpr int kLevelCutRegulariseFailed = 200041; // process_connected_faces failed
  static constexpr int kLevelCutRegroupFailed = 232344;    // band regrouping failed
  // Cuts every side vertex of cylinder surface `surface_index` across its face at its axial
  // level, then processes every surface the cuts reached, pass after pass, and finally
  // regroups the finished surfaces into bands (with `context`, may be null).
  int cut_cylinder_levels(int surface_index, ContactSurfaceContext* context = nullptr);
  // One surface: the cuts of every pending side vertex. Surfaces reached by the cuts go
  // into `follow_up`; the surface goes into `done` when all its side vertices were handled.
  int cut_surface_levels(int surface_index, std::set<int>& follow_up, std::set<int>& done,
                         ContactSurfaceContext* context);
  // The level cuts of a touched surface as the region passes of the contact code run them
  // (cut_cylinder_levels).
  int opposite_edge_region_pass(int surface_index, ContactSurfaceContext* context = nullptr);
  // Side half-edges of every face of the cylinder with more than three edges; none when a
  // face has no two axial edges running opposite ways or a side walk fails.
  std::optional<std::set<int>> collect_side_edges(const AnalyticalSurfaceData& cylinder);
  // Walks one side from `start` while the loop runs along `direction`, collecting the side
  // half-edges into `side_ids` (short generators may be collapsed on the way); the half-edge
  // where the side ends, or null.
  DequeHalfedge* walk_side(DequeHalfedge* start, const Vec3& direction,
                           const AnalyticalSurfaceData& cylinder, std::set<int>& side_ids);
  // A pending side half-edge on the generator run through the hit edge `hit` (forward and
  // backward) that may end the cut from `side` instead of the hit point; null when none.
  DequeHalfedge* find_side_target(DequeHalfedge* hit, const std::set<int>& pending,
                                  const SideEdgeList& sides, const Vec3& hit_point,
                                  const DequeHalfedge& side, const KestMath::Matrix3x3& rotation);
  // --- end of cylinder level cuts ---

  // ---------------------------------------------------------------------------------------
  // --- face surface reassignment ---
  // The faces (all on the surface of the first) go to one new free-form surface built from
  // theirs, or their surface becomes free-form when they are all of its faces. The list is
  // emptied.
  void move_faces_to_free_form_surface(std::vector<DequeFace*>& faces);
  // --- end of face surface reassignment ---

  // ---------------------------------------------------------------------------------------
  // --- cylinder neighbourhood queries ---
  // The pair collectors sort a half-edge x whose face is a cylinder face: its surface index
  // into `first` when x is a generator, its face id into `second` otherwise.
  //
  // Arc length of the edge on the cylinder of its face, else of its twin's face; 0 when
  // neither face is a cylinder face or the surface index names no cylinder.
  double edge_arc_length_on_cylinder(const DequeHalfedge& h) const;
  // True only when edge_arc_length_on_cylinder (h) is certainly above `limit`: both ends lie
  // well off the axis and turn round it by a clear angle. False says nothing; the callers
  // then measure the arc.
  bool edge_arc_surely_above(const DequeHalfedge& h, double limit) const;
  // Ids of the cylinder faces across h and on both sides of its related half-edges, reached
  // over half-edges that are not generators; h's own face is not added.
  void collect_cylinder_neighbours(const DequeHalfedge& h, std::set<int>& faces) const;
  // The twin's side when it lies on another cylinder surface, then the related sides and
  // related neighbours of h.
  void collect_cylinder_surroundings(const DequeHalfedge& h,
                                     std::pair<std::set<int>, std::set<int>>& marks) const;
  // Sorts every half-edge related to h and its twin.
  void collect_related_cylinder_sides(const DequeHalfedge& h,
                                      std::pair<std::set<int>, std::set<int>>& marks) const;
  // --- end of cylinder neighbourhood queries ---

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
  // --- face and loop geometry queries ---
  // The half-edge of the partner face of h's face nearest to h's segment; null when the
  // face has no partner face within the faces.
  DequeHalfedge* nearest_partner_halfedge(const DequeHalfedge& h) const;
  // --- end of face and loop geometry queries ---

  // ---------------------------------------------------------------------------------------
  // --- vertex placement on neighbouring cylinders ---
  // How well V, moved along the line (P, d) while it stays on surface `key`, can land on one
  // neighbouring cylinder and near all the others: 0 with fewer than two candidate cylinders,
  // the largest double when none works, else the smallest error. d is negated when it points
  // away from V.
  double vertex_placement_error(const DequeVertex& V, int key, const Vec3& P, Vec3& d) const;
  // Walks the ring from `start` (h -> h.prev.twin, capped, stops at a missing link):
  // candidates are the cylinder surfaces off `key` with |axis . d| < 0.75; border maps each
  // surface that meets `key` at the vertex to one half-edge between them.
  void cylinders_around_vertex(const DequeHalfedge& start, int key, const Vec3& d,
                               std::set<int>& candidates,
                               std::map<int, const DequeHalfedge*>& border) const;
  double best_intersection_error(const std::set<int>& candidates,
                                 const std::map<int, const DequeHalfedge*>& border,
                                 const Vec3& position, const Vec3& P, const Vec3& d) const;
  // --- end of vertex placement on neighbouring cylinders ---

  // ---------------------------------------------------------------------------------------
  // --- contact imprint services ---
  // The axial edge h opposite the only generator of a four-edge cylinder face gets the
  // generator flag when it spans at most 1e-5 of arc on its cylinder, or once one of its ends
  // could slide onto the generator line through the other; its twin gets the flag too when it
  // spans at most 1e-5 on the cylinder of its own face. 1 when h was flagged, 0 when nothing
  // changed (also for an edge flagged already), -1 when h has no cylinder face.
  int process_axial_edge(DequeHalfedge* h);
  // --- end of contact imprint services ---

  // ---------------------------------------------------------------------------------------
  // --- spike removal and face fragmentation ---
  // A slot of assign_split_loop: the face whose loops are handed out, and whether its own
  // record already took one.
  struct FaceSlot {
    DequeFace* face = nullptr;
    bool used = false;
  };
  // The corner at h's origin of a planar face is a slit that fragment_face may zip: a fold
  // between two copies of one cylinder, or arms nearly opposite whose far end lies within
  // 0.00499999995 of the longer arm's line and crosses the loop near the corner. May move
  // the corner's neighbours onto the cylinders across and recomputes the planar coordinates.
  bool is_fragmentable_corner(DequeHalfedge* h);
  // Zips the spike of h.prev and h at h's origin: the longer arm is split at the shorter
  // arm's far end, or, with arms equal within 0.00099999999, the far ends merge. A loop left
  // with two edges or one goes with its face. With `follow_up` the cylinder faces beyond the
  // split arm are processed again. The vertex where the spike ended; null on failure (the
  // zipping done stays; a failed follow-up demotes its surface).
  DequeVertex* fragment_face(DequeHalfedge* h, bool follow_up);
  // Removes the face of a four-edge loop folded onto itself at h (h.prev starts where h.next
  // starts) and zips the twins pairwise; false (nothing changed) otherwise.
  bool remove_folded_quad(DequeHalfedge* h);
  struct ReversalResult {
    DequeHalfedge* next = nullptr;  // where the walk goes on; null for "h.next"
    bool ok = true;
  };
  // h.next turns back on h: the shorter one is collapsed, or the longer split and the spike
  // cut, when the far end lies within 0.00099999999 of the longer one's line.
  ReversalResult resolve_reversal(DequeHalfedge* h);
  // Removes every reversal of the loop of h0; false when a collapse or merge is refused
  // (earlier removals stay).
  bool remove_loop_reversals(DequeHalfedge* h0);
  // Hands the loop of half-edge `a` to the slot whose face it lies on (a two-edge loop is
  // zipped away instead); loops met before (`visited`) and deleted ones are skipped. False
  // when a loop cannot be claimed.
  bool assign_split_loop(int a, std::set<int>& visited, std::set<int>& result, FaceSlot& first,
                         FaceSlot& second);
  // The first loop takes the slot's face itself (new normal), later loops new copies of it.
  bool assign_loop_to_slot(DequeHalfedge* h, FaceSlot& slot, std::set<int>& visited,
                           std::set<int>& result);
  // Deleted-marks h, unlinks its relations and drops it from its origin's outgoing list.
  void cleanup_removed_halfedge(DequeHalfedge* h);
  // --- end of spike removal and face fragmentation ---

  // ---------------------------------------------------------------------------------------
  // --- planar surface preprocessing ---
  // Turns every edge-connected region of the faces of plane surface `surface_index` into one
  // face (the region's smallest face id) whose loops are the region's boundary, boundary
  // vertices moved onto the plane; regions after the first go to new plane surfaces. A lone
  // face more than 60 degrees off the plane makes face and surface free-form. 0 done; -1 when
  // a region has no usable boundary, a loop revisits or loses its way, or a walk runs past
  // the half-edge count (the changes made so far stay).
  int preprocess_planar_surface(int surface_index);
  // --- end of planar surface preprocessing ---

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

// --- move and collapse tests: free functions ---
// Plane: distance from the plane; cylinder: distance from the mantle; other kinds: 0.
double point_surface_distance(const Vec3& X, const AnalyticalSurfaceData& S);
// --- end of move and collapse tests: free functions ---

// --- surface tests and projection: free functions ---
// Plane: distance from the plane; cylinder: distance from the mantle; other kinds: 0.
double distance_to_surface(const Vec3& p, const AnalyticalSurfaceData& surface);
// (index, distance) of the surface of `surfaces` farthest from `p`; ties go to the larger index;
// (-1, 0) when the set names no surface of `mesh`.
std::pair<int, double> farthest_surface(const Vec3& p, const std::set<int>& surfaces,
                                        const DequeMesh& mesh);
// Projects `p` onto its farthest surface of the set until it lies within 1e-5 of all of them,
// makes no more progress (1e-10) or 101 projections were made; the remaining largest distance.
double project_onto_surfaces(Vec3& p, const std::set<int>& surfaces, const DequeMesh& mesh);
// Intersection of the line (P, unit D) with the cylinder (axis point C, unit axis A, radius r)
// nearest to R; R receives it. False, R unchanged, when the line runs along the axis
// (|D.A| > 0.9999) or misses the cylinder.
bool nearest_line_cylinder_intersection(const Vec3& P, const Vec3& D, const Vec3& C, const Vec3& A,
                                        double r, Vec3& R);
// --- end of surface tests and projection: free functions ---

// --- vertex placement on neighbouring cylinders: free functions ---
// Crossing of the line (P, d) with `cylinder` whose surface normal agrees with the edge kind
// (convex: n . d > 0, concave: n . d < 0), the crossing lower along d first; a tangent line's
// single touching point needs no normal test. Accepted, and written to R, only when closer
// than `max_distance` to R.
bool intersect_line_with_cylinder(const Vec3& P, const Vec3& d, bool convex,
                                  const AnalyticalSurfaceData& cylinder, Vec3& R,
                                  double max_distance);
// --- end of vertex placement on neighbouring cylinders: free functions ---

// --- point-in-profile and polygon tests ---
// Ray classification on the x, y of the vertex positions. 1 inside, -1 outside (also for no
// loops), 0 within 1e-5 of a loop vertex, -2 ambiguous (the ray grazes a vertex or a nearly
// vertical edge), -666 a loop did not close. The ray is rotated by `alpha` when positive.
int classify_point_in_loops(const std::vector<DequeHalfedge*>& loops,
                            const KestMath::Vec2d& p, double alpha);
// The same for loops of the opposite orientation.
int classify_point_in_reversed_loops(const std::vector<DequeHalfedge*>& loops,
                                     const KestMath::Vec2d& p, double alpha);
// As above, retrying ambiguous answers with rays rotated by 0.157 up to pi; -666 when none
// is robust.
int point_in_loops_robust(const std::vector<DequeHalfedge*>& loops,
                          const KestMath::Vec2d& p, bool reversed);
int point_in_profile_robust(const DequeHalfedge& loop, const KestMath::Vec2d& p, bool reversed);
// Non-zero winding count; points level with p count half; false for no points.
bool point_in_polygon_2d(const KestMath::Vec2d& p, const std::vector<KestMath::Vec2d>& polygon);
bool point_on_segment_2d(const KestMath::Vec2d& p, const KestMath::Vec2d& A,
                         const KestMath::Vec2d& B, double x);
// 0 inside, 1 outside, 2 on the boundary (within 0.00099999999); planar coordinates.
int classify_point_in_loop_2d(const KestMath::Vec2d& p, const DequeHalfedge& loop);
// The same on the x, y of the vertex positions.
int classify_point_in_chain_2d(const KestMath::Vec2d& p, const DequeHalfedge& loop);
// 2 on any hole boundary, 1 inside a hole, else the outer loop's code.
int classify_point_in_region_2d(const KestMath::Vec2d& p, const DequeHalfedge& outer,
                                const std::vector<DequeHalfedge*>& holes);
// Winding test on the planar coordinates of the loop's edges longer than 1e-10.
bool point_in_loop_2d(const KestMath::Vec2d& p, const DequeHalfedge& loop);
// --- end of point-in-profile and polygon tests ---

// --- cylinder surface regions: free functions ---
// Splits a region off surface `a` from the first half-edge of `ring` whose face lies on `a`;
// nothing when none does.
void split_cylinder_region_from_ring(const std::vector<DequeHalfedge*>& ring, int a,
                                     DequeMesh& mesh, ContactSurfaceContext* context,
                                     std::uint8_t mode = 0);
// --- end of cylinder surface regions: free functions ---

}  // namespace KestGeometry
