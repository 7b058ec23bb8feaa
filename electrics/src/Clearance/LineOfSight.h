#pragma once
// Whether the straight connection between two points on conductor elements runs through
// air: for every pair of element kinds (vertex, point on an edge, point on a face, point of
// a virtual net). Every test answers true when the connection is blocked. Cheap tests come
// first (zero length, common faces, directions), ray casts last. All tests are const and
// safe to call from many threads at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Kernels/FacePolygon.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "electrics/src/Primitives/MeshElementQueries.h"

namespace KestElectrics {

class MeshRayScene;
class ElectricNetVirtualNet;
struct PathSegment;

class LineOfSight {
 public:
  using Vertex = KestGeometry::kest_Vertex;
  using Halfedge = KestGeometry::kest_Halfedge;
  using Face = KestGeometry::kest_Face;
  using Point = KestGeometry::Vec3;
  using Net = ElectricNetVirtualNet;

  // How the tests read the faces around each vertex and the vertex check: compact (face ids
  // with the partner rule, and the check, made once per vertex) or plain (the faces through
  // their pointers, the check walked at each test). Both give the same answers.
  enum class VertexLists { Compact, Plain };
  // One face polygon per mesh vertex, in vertex order. While `alone` answers true the tables
  // are built on the calling thread only.
  LineOfSight(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene,
              VertexLists lists = VertexLists::Compact, std::function<bool()> alone = {});
  LineOfSight(const LineOfSight&) = delete;
  LineOfSight& operator=(const LineOfSight&) = delete;
  // The face polygons, for freeing elsewhere when the tests are done: no test may follow.
  std::vector<FacePolygon> take_polygons() { return std::exchange(m_polygons, {}); }

  bool blocked_edge_edge(const Halfedge& a, const Point& pa, const Halfedge& b, const Point& pb) const;
  bool blocked_edge_face(const Halfedge& a, const Point& pa, const Face& f, const Point& pf) const;
  bool blocked_edge_vertex(const Halfedge& a, const Point& pa, const Vertex& v) const;
  bool blocked_face_face(const Face& f, const Point& pf, const Face& g, const Point& pg) const;
  bool blocked_vertex_edge(const Vertex& v, const Halfedge& a, const Point& pa) const;
  bool blocked_vertex_face(const Vertex& v, const Face& f, const Point& pf) const;
  bool blocked_vertex_vertex(const Vertex& v, const Vertex& w) const;
  // The same for two vertices without a face in common (w lies outside the box of every face
  // around v and its copies, as ring_face_boxes gives them).
  bool blocked_vertex_vertex_apart(const Vertex& v, const Vertex& w) const;
  bool blocked_edge_virtual_net(const Halfedge& a, const Point& pa, const Net& n, const Point& pn) const;
  bool blocked_face_virtual_net(const Face& f, const Point& pf, const Net& n, const Point& pn) const;
  bool blocked_vertex_virtual_net(const Vertex& v, const Net& n, const Point& pn) const;
  bool blocked_virtual_net_edge(const Net& n, const Point& pn, const Halfedge& a, const Point& pa) const;
  bool blocked_virtual_net_face(const Net& n, const Point& pn, const Face& f, const Point& pf) const;
  bool blocked_virtual_net_vertex(const Net& n, const Point& pn, const Vertex& v) const;
  bool blocked_virtual_net_virtual_net(const Net& n, const Point& pn, const Net& m,
                                       const Point& pm) const;

  // --- parts of the tests ---
  // Common faces in face index order; a partnered face only from its lower-id side.
  void common_faces_of_edges(std::set<int>& out, const Halfedge& a, const Halfedge& b) const;
  void common_faces_of_vertices(std::set<int>& out, const Vertex& v, const Vertex& w) const;
  void common_faces_of_vertex_and_edge(std::set<int>& out, const Vertex& v, const Halfedge& a) const;
  // The direction leaving a point of the edge (the vertex) runs into a body.
  bool enters_body_at_edge(const Halfedge& a, const Point& d) const;
  bool enters_body_at_vertex(const Vertex& v, const Point& d) const;
  // The direction leaves face f across the edge (at the corner v) rather than into f.
  bool leaves_face_across_edge(const Halfedge& a, const Point& d, const Face& f) const;
  bool leaves_face_at_corner(const Vertex& v, const Point& d, const Face& f) const;
  // Every direction from a point of the box [from_low, from_high] to a point of the box
  // [to_low, to_high] runs into a body at the edge, as enters_body_at_edge answers, and the
  // boxes lie apart by more than the zero length. False when that is not sure.
  bool enters_body_at_edge_toward(const Halfedge& a, const Point& from_low, const Point& from_high,
                                  const Point& to_low, const Point& to_high) const;
  // No face of a's edge (its fan's included) is a face of b's edge or lies around one of b's
  // two vertices (their copies' faces included): no test between a point of a and a point of
  // b or one of b's vertices slides over a common face. False when that is not sure.
  bool edge_apart_from(const Halfedge& a, const Halfedge& b) const;
  // Every direction from a point of the box [from_low, from_high] to a point of the box
  // [to_low, to_high] runs into a body at v, as enters_body_at_vertex answers, and the boxes
  // lie apart by more than the zero length. False when that is not sure.
  bool enters_body_at_vertex_toward(const Vertex& v, const Point& from_low, const Point& from_high,
                                    const Point& to_low, const Point& to_high) const;
  // No face around v (its copies' included) is a face of b's edge or lies around one of b's
  // two vertices: no test between v and a point of b or one of b's vertices slides over a
  // common face. False when that is not sure.
  bool vertex_apart_from(const Vertex& v, const Halfedge& b) const;
  // Every test between v and a point inside [to_low, to_high] on b's edge or at one of b's two
  // vertices answers blocked: every connection runs into the body at v and none can slide
  // over a common face. False when that is not sure.
  bool vertex_blind_toward(const Vertex& v, const Halfedge& b, const Point& to_low, const Point& to_high) const;
  // Boxes holding the corners (of every loop) of the faces around v and its copies, the faces
  // vertex_apart_from looks at, widened far beyond the rounding and the distance between
  // copies; false when a face's corners are not all known. An edge whose box meets none of
  // them is apart from v.
  bool ring_face_boxes(const Vertex& v, std::vector<std::pair<Point, Point>>& out) const;
  // Every test between v and a point of any edge with its box inside [to_low, to_high] (or at
  // one of its ends) answers blocked, given v's ring face boxes from ring_face_boxes: every
  // connection runs into the body at v and the box meets none of the ring's. False when that
  // is not sure.
  bool vertex_blind_toward_box(const Vertex& v, const std::vector<std::pair<Point, Point>>& ring,
                               const Point& to_low, const Point& to_high) const;
  // The same for a point p of edge a: the boxes of a's faces (its fan's included), and whether
  // every test between p on a and a point of any edge with its box inside [to_low, to_high]
  // (or at one of its ends) answers blocked.
  bool edge_face_boxes(const Halfedge& a, std::vector<std::pair<Point, Point>>& out) const;
  bool edge_blind_toward_box(const Halfedge& a, const Point& p, const std::vector<std::pair<Point, Point>>& faces,
                             const Point& to_low, const Point& to_high) const;
  // The same for every point of edge a inside the box [from_low, from_high].
  bool edge_blind_toward_box(const Halfedge& a, const Point& from_low, const Point& from_high,
                             const std::vector<std::pair<Point, Point>>& faces, const Point& to_low,
                             const Point& to_high) const;
  // --- end of parts of the tests ---

 private:
  bool occluded(const Point& origin, const Point& d, double length) const;
  // blocked_vertex_vertex past the common faces, with the unit direction d from v to w.
  bool blocked_vertex_vertex_across(const Vertex& v, const Vertex& w, const Point& d, double length) const;
  bool inside(const Point& a, const Point& b) const;
  bool sliding(const Face& f, const Point& p, const Point& d, double length) const;
  // The vertex has copies and every face of its own ring is partnered.
  bool vertex_check(const Vertex& v) const;
  // Appends face f's box, widened, to out; false when its corners are not all known.
  bool take_face_box(const Face& f, std::vector<std::pair<Point, Point>>& out) const;
  // Whether [to_low, to_high] meets one of the boxes.
  static bool meets_any(const std::vector<std::pair<Point, Point>>& boxes, const Point& to_low, const Point& to_high);
  // The mesh face a point virtual net lies on (offset below 0.01); none otherwise.
  const Face* face_of_point_net(const Net& n) const;

  // f(face) for the faces around v and then around each of its copies, as the ring walks
  // list them (repeats kept), from the lists made with the polygons.
  template <class F>
  void vertex_faces(const Vertex& v, F&& f) const;
  // f(face id, whether the partner rule keeps the face) for the same faces in the same order.
  template <class F>
  void vertex_face_ids(const Vertex& v, F&& f) const;
  // No face in `own` lies at edge b or at either of its ends.
  template <typename Ids>
  bool none_at_edge(const Ids& own, const Halfedge& b) const;
  // The index of v in the mesh's vertices; -1 for a vertex outside them.
  std::ptrdiff_t vertex_index(const Vertex& v) const;
  // Whether h's edge is convex or flat, as edge_is_convex_or_flat answers, made once per
  // half-edge of the mesh.
  bool convex_or_flat(const Halfedge& h) const;

  const KestGeometry::KestMesh& m_mesh;
  const MeshRayScene& m_scene;
  std::vector<FacePolygon> m_polygons;
  // By vertex index, the faces of vertex_faces at [m_faceStart[i], m_faceStart[i + 1]) of
  // m_ringFaces, and the polygon indices of the vertex and its copies at [m_copyStart[i],
  // m_copyStart[i + 1]) of m_copies.
  std::vector<std::uint32_t> m_faceStart;
  // Compact: the faces as ids where every one is the mesh's face of its id (m_ringFaces then
  // left empty), the id where the partner rule keeps the face and ~id where it does not.
  std::vector<std::int32_t> m_ringIds;
  std::vector<const Face*> m_ringFaces;
  // By vertex index, what vertex_check answers (empty when plain).
  std::vector<std::uint8_t> m_vertexCheck;
  std::vector<std::uint32_t> m_copyStart;
  std::vector<std::int32_t> m_copies;
  std::vector<std::uint8_t> m_convexOrFlat;  // by half-edge index
  // By face index: the box of the corners of all its loops; m_faceBoxKnown 0 where a loop
  // did not close or lacks a corner.
  std::vector<std::pair<Point, Point>> m_faceBoxes;
  std::vector<std::uint8_t> m_faceBoxKnown;
};

// The two ends of a segment lie on elements that share a face (same-or-partner for two
// faces). Equal ids, invalid ids and virtual nets answer false.
bool primitives_touch(const KestGeometry::KestMesh& mesh, const VirtualNetRanges& nets,
                      const PathSegment& segment);

}  // namespace KestElectrics
