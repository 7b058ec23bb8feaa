/*
 * Appends vertices, half-edges, faces and surfaces to a mesh, and cuts a face or joins loops with
 * a new pair of half-edges. An element's id is its position in its deque; appending moves nothing,
 * so raw pointers between elements stay valid while the mesh grows. The add and copy methods
 * number an element, and the split methods then overwrite the links of such copies and hook them
 * into the loops. A face is also entered in the face set of its surface, and outgoing lists are
 * kept per vertex while m_state is at most 0.
 */
#include <cstddef>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// The size equals the id of the next element only before the append; code that calls this after
// emplace_back has to subtract 1.
template <class Container>
int next_id(const Container& elements) {
  return static_cast<int>(elements.size());
}

}  // namespace

// The surface coordinates u and v start out as x and y.
DequeVertex* DequeMesh::add_vertex(double x, double y, double z) {
  DequeVertex& v = m_vertices.emplace_back(Vec3(x, y, z), next_id(m_vertices));
  v.u = x;
  v.v = y;
  if (m_state <= 0) {
    // Vertices copied without an outgoing list entry leave a gap: pad it so that the lists
    // stay indexed by vertex id.
    const std::size_t size = static_cast<std::size_t>(v.id) + 1;
    // With 5 lists and a new vertex of id 7 the table grows to 8, so entries 5 and 6 are empty
    // lists.
    if (m_vertex_outgoing.size() < size) m_vertex_outgoing.resize(size);
  }
  return &v;
}

// Takes over position, u and v alone: the copy has its own id, no half-edge and no partners from
// the source, and no outgoing list is made for it here.
DequeVertex* DequeMesh::add_vertex_copy(const DequeVertex& source) {
  DequeVertex& v = m_vertices.emplace_back(source.position, next_id(m_vertices));
  v.u = source.u;
  v.v = source.v;
  return &v;
}

DequeHalfedge* DequeMesh::add_halfedge() { return &m_halfedges.emplace_back(next_id(m_halfedges)); }

// The copy points at the neighbours of the source, but they do not point back, so it is in no loop
// until the caller relinks it. Relations are not copied.
DequeHalfedge* DequeMesh::copy_halfedge(int id) {
  if (!in_range(id, m_halfedges.size())) return nullptr;
  // Appending to a deque keeps references to its elements valid.
  const DequeHalfedge& source = m_halfedges[static_cast<std::size_t>(id)];
  DequeHalfedge& h = m_halfedges.emplace_back(next_id(m_halfedges));
  h.generator = source.generator;
  h.origin = source.origin;
  h.twin = source.twin;
  h.next = source.next;
  h.prev = source.prev;
  h.face = source.face;
  return &h;
}

// The arguments are stored as given even when the surface does not exist; the face is then in no
// surface's face set and gets no normal here.
DequeFace* DequeMesh::add_face(int surface, int component, int part, int surface_type,
                               int attribute) {
  DequeFace& f = m_faces.emplace_back();
  // The face is already in the deque: the third one sees size 3 and gets id 2.
  f.id = next_id(m_faces) - 1;
  f.surface = surface;
  f.component = component;
  f.part = part;
  f.surface_type = surface_type;
  f.attribute = attribute;
  if (in_range(surface, m_surfaces.size())) {
    BrepSurfaceData& s = m_surfaces[static_cast<std::size_t>(surface)];
    s.faces.insert(f.id);
    // The type stored in the surface decides here, not the surface_type argument.
    if (s.type == Plane) f.normal = s.axis;
  }
  return &f;
}

DequeFace* DequeMesh::add_face_on_surface(int surface_index) {
  if (!in_range(surface_index, m_surfaces.size())) {
    // No such surface: the face names it but takes nothing from it.
    return add_face(surface_index, 0, 0, -1, -1);
  }
  const BrepSurfaceData& s = m_surfaces[static_cast<std::size_t>(surface_index)];
  return add_face(surface_index, s.component, s.part, s.type, s.attribute);
}

// Copies everything, including the first half-edge and the inner loops, so two faces name the same
// loops until the caller separates them.
DequeFace* DequeMesh::copy_face(int face_index) {
  if (!in_range(face_index, m_faces.size())) return nullptr;
  const DequeFace& source = m_faces[static_cast<std::size_t>(face_index)];
  DequeFace& f = m_faces.emplace_back(source);
  f.id = next_id(m_faces) - 1;
  // Keeps the face set of the surface in step with the surface number the copy inherited.
  if (in_range(f.surface, m_surfaces.size())) {
    m_surfaces[static_cast<std::size_t>(f.surface)].faces.insert(f.id);
  }
  return &f;
}

// Makes a plane with an empty face set and returns its index, which add_face accepts as the
// surface number.
int DequeMesh::add_surface(double ox, double oy, double oz, double nx, double ny, double nz,
                           double rx, double ry, double rz, int attribute, int part,
                           int component) {
  BrepSurfaceData& s = m_surfaces.emplace_back();
  s.type = Plane;
  s.origin = Vec3(ox, oy, oz);
  s.axis = Vec3(nx, ny, nz);
  s.reference = Vec3(rx, ry, rz);
  s.attribute = attribute;
  s.part = part;
  s.component = component;
  s.index = next_id(m_surfaces) - 1;
  return s.index;
}

int DequeMesh::add_surface_copy(const BrepSurfaceData& source) {
  // Made in its place without the face and source sets, which are not copied. Appending to
  // the deque keeps `source` where it is, should it be one of its elements.
  const int index = next_id(m_surfaces);
  BrepSurfaceData& copy = m_surfaces.emplace_back();
  copy.assign_shape(source);
  copy.index = index;
  return index;
}

// Makes the same surface seen from its other side. It has no faces yet, and its index and local
// index both name its own position.
int DequeMesh::add_reversed_surface(const BrepSurfaceData& source) {
  BrepSurfaceData& s = m_surfaces.emplace_back();
  s.index = next_id(m_surfaces) - 1;
  s.local_index = s.index;
  s.attribute = source.attribute;
  s.component = source.component;
  s.part = source.part;
  s.reference = source.reference;
  s.type = source.type;
  s.origin = source.origin;
  if (source.type == Plane) {
    s.axis = -source.axis;
  } else if (source.type == Cylinder) {
    s.axis = -source.axis;
    // A cylinder turns its flag along with the axis: false becomes true, and reversing it a second
    // time restores both.
    s.reversed = !source.reversed;
  } else {
    // For other types no axis is taken over, and the type becomes Freeform whatever it was.
    s.type = Freeform;
  }
  return s.index;
}

namespace {

// False for a surface that does not exist and for one that already has a frame; the existing frame
// and its status stay untouched.
bool store_surface_frame(DequeMesh& mesh, int surface_index, int status) {
  if (!in_range(surface_index, mesh.m_surfaces.size())) return false;
  SurfaceFrameMap& frames = mesh.m_surface_frames;
  // Frames mostly come in ascending surface order: then their place is the end.
  const auto at = frames.empty() || std::prev(frames.end())->first < surface_index
                      ? frames.end()
                      : frames.lower_bound(surface_index);
  // With keys 2 and 5, index 7 goes to the end, index 4 finds 5 and is placed before it, and index
  // 5 finds itself and is refused.
  if (at != frames.end() && at->first == surface_index) return false;
  // The frame is constructed inside the map node, so no temporary frame is copied or moved.
  frames.emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(surface_index),
                      std::forward_as_tuple(mesh, surface_index, status));
  return true;
}

}  // namespace

bool DequeMesh::add_surface_frame(int surface_index) {
  return store_surface_frame(*this, surface_index, 0);
}

bool DequeMesh::add_surface_frame_marked(int surface_index) {
  return store_surface_frame(*this, surface_index, 2);
}

// Only looks up, never creates: a cylinder whose frame is absent or whose status is not set gives
// false.
bool DequeMesh::find_surface_frame(int surface_index) const {
  if (!in_range(surface_index, m_surfaces.size())) return false;
  if (m_surfaces[static_cast<std::size_t>(surface_index)].type != Cylinder) return false;
  const auto frame = m_surface_frames.find(surface_index);
  return frame != m_surface_frames.end() && frame->second.status_is_set();
}

// Tells whether the partner faces on the two sides of h lie on different surfaces. A partner on
// one side alone counts as a boundary, none on either side does not.
bool DequeMesh::is_partner_boundary(const DequeHalfedge& h) const {
  const int own = h.face != nullptr ? h.face->partner : -1;
  const int across = h.twin != nullptr && h.twin->face != nullptr ? h.twin->face->partner : -1;
  if (own < 0 && across < 0) return false;
  if (own < 0 || across < 0) return true;
  // Partner ids outside the mesh cannot be shown to lie on one surface.
  if (!in_range(own, m_faces.size()) || !in_range(across, m_faces.size())) return true;
  // Partners 4 and 9 that both lie on surface 2 give false, although they are different faces.
  return m_faces[static_cast<std::size_t>(own)].surface !=
         m_faces[static_cast<std::size_t>(across)].surface;
}

// ---------------------------------------------------------------------------------------
// Face splitting

namespace {

// Does nothing while m_state is above 0, matching add_vertex, which does not grow the lists then.
void list_outgoing(DequeMesh& mesh, const DequeVertex* v, const DequeHalfedge* h) {
  if (mesh.m_state > 0 || v == nullptr || !in_range(v->id, mesh.m_vertex_outgoing.size())) return;
  mesh.m_vertex_outgoing[static_cast<std::size_t>(v->id)].insert(h->id);
}

}  // namespace

// Cuts the face of q by an edge from a to b, where q ends at a and r starts at b. In a square h0
// to h3 starting at v0 to v3, a = v0, q = h3, b = v2, r = h2 leaves h3, e1, h2 in the old face and
// gives h0, h1, e2 to the new one.
DequeHalfedge* DequeMesh::split_face_with_edge(DequeVertex* a, DequeHalfedge* q, DequeVertex* b,
                                               DequeHalfedge* r) {
  if (a == nullptr || b == nullptr || q == nullptr || r == nullptr || q->face == nullptr ||
      q->next == nullptr || r->prev == nullptr) {
    return nullptr;
  }
  DequeFace* f = q->face;
  // s and t have to be read before relinking, which overwrites q->next and r->prev.
  DequeHalfedge* s = q->next;
  DequeHalfedge* t = r->prev;

  DequeFace* f2 = copy_face(f->id);
  if (f2 == nullptr) return nullptr;  // q belongs to another mesh
  // The holes stay with the old face: the copy must not list loops it does not own.
  f2->inner_loops.clear();
  f2->first = s;
  // The old start may lie on the part that goes to the new face; q surely stays with the old one.
  f->first = q;

  DequeHalfedge* e1 = copy_halfedge(q->id);
  DequeHalfedge* e2 = copy_halfedge(s->id);
  if (e1 == nullptr || e2 == nullptr) return nullptr;
  // The flags were copied from q and s and do not hold for the new edge.
  e1->generator = false;
  e2->generator = false;
  e1->face = f;
  e1->origin = a;
  e1->prev = q;
  e1->next = r;
  e2->face = f2;
  e2->origin = b;
  e2->prev = t;
  e2->next = s;
  e1->twin = e2;
  e2->twin = e1;
  q->next = e1;
  r->prev = e1;
  t->next = e2;
  s->prev = e2;

  DequeHalfedge* h = s;
  // Hands the half-edges from s up to e2 to the new face. A missing link or more than 100000 steps
  // gives null instead of an endless walk.
  for (int steps = 0; h->id != e2->id; ++steps) {
    if (steps > 100000 || h->next == nullptr) return nullptr;
    h->face = f2;
    h = h->next;
  }

  list_outgoing(*this, b, e2);
  list_outgoing(*this, a, e1);
  // For surface type 1 both halves keep the normal of the undivided face, which copy_face carried
  // over.
  if (f->surface_type != 1) {
    f->update_normal();
    f2->update_normal();
  }
  // The half-edge returned lies in the new face and starts at b; its twin lies in the old face.
  return e2;
}

DequeHalfedge* DequeMesh::add_diagonal(DequeVertex* a, DequeHalfedge* q, DequeVertex* b,
                                       DequeHalfedge* r) {
  return split_face_with_edge(a, q, b, r);
}

// Links a pair of half-edges between a and b without making a face. When q and r are in separate
// loops, such as an outline and a hole, they become one loop: q, e1, r and on to r_prev, e2,
// q_next.
DequeHalfedge* DequeMesh::add_bridge_edge(DequeVertex* a, DequeHalfedge* q, DequeVertex* b,
                                          DequeHalfedge* r) {
  if (a == nullptr || b == nullptr || q == nullptr || r == nullptr || q->next == nullptr ||
      r->prev == nullptr) {
    return nullptr;
  }
  DequeHalfedge* q_next = q->next;
  DequeHalfedge* r_prev = r->prev;
  // Face and generator flag stay as copied from q, and for e2 from q_next; only origin, links and
  // twin are replaced.
  DequeHalfedge* e1 = copy_halfedge(q->id);
  DequeHalfedge* e2 = copy_halfedge(q_next->id);
  if (e1 == nullptr || e2 == nullptr) return nullptr;
  e1->origin = a;
  e1->prev = q;
  e1->next = r;
  e2->origin = b;
  e2->prev = r_prev;
  e2->next = q_next;
  e1->twin = e2;
  e2->twin = e1;
  q->next = e1;
  q_next->prev = e2;
  r_prev->next = e2;
  r->prev = e1;
  list_outgoing(*this, b, e2);
  list_outgoing(*this, a, e1);
  // Returns the side starting at a, whereas split_face_with_edge returns the side starting at b.
  return e1;
}

}  // namespace KestGeometry
