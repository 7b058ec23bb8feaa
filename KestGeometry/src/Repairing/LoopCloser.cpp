/*
 * Takes open loops one at a time and picks the cheapest closure that fits: join two edges, delete
 * a lone face, cap a flat loop, double a thin patch, and only then build a curved cap. The order
 * of these tests matters, since each later case assumes the earlier ones did not apply. Both kinds
 * of cap start from a ring of reversed twins, then take a copied neighbour face and move it to its
 * new surface. The mesh and the open-edge set are the zipper's own, so changes show there at once.
 */
#include "KestGeometry/src/Repairing/LoopCloser.h"

#include <cmath>
#include <cstddef>
#include <map>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/CapSubdivision.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/src/Repairing/OpenLoop.h"

namespace KestGeometry {

namespace {

constexpr int kSurfaceCodeBase = 100000000;
constexpr int kCapWalkLimit = 100000;

void twin_pair(DequeHalfedge* a, DequeHalfedge* b) {
  a->twin = b;
  b->twin = a;
}

void register_outgoing(DequeMesh& mesh, DequeHalfedge* h) {
  DequeVertex* v = h->origin;
  if (v == nullptr || v->id < 0) return;
  if (static_cast<std::size_t>(v->id) < mesh.m_vertex_outgoing.size()) {
    mesh.m_vertex_outgoing[static_cast<std::size_t>(v->id)].insert(h->id);
  }
}

// Moves a face that copy_face listed on its source's surface over to `surface`.
void move_to_surface(DequeMesh& mesh, DequeFace& face, int surface) {
  // The face must leave its old surface's list before its index is overwritten, or the old list
  // could no longer be found from the face.
  if (BrepSurfaceData* old = mesh.surface_at(face.surface)) old->faces.erase(face.id);
  face.surface = surface;
  if (BrepSurfaceData* s = mesh.surface_at(surface)) s->faces.insert(face.id);
}

}  // namespace

// Binds the mesh through the zipper's pointer, which must not be null; close_loops checks that
// before it constructs a closer.
LoopCloser::LoopCloser(std::vector<OpenLoop>& loops, std::set<int>& handled, EdgeZipper& zipper)
    : m_loops(loops), m_handled(handled), m_zipper(zipper), m_mesh(*zipper.m_mesh) {}

int LoopCloser::close_loops(std::vector<OpenLoop>& loops, std::set<int>& handled,
                            EdgeZipper& zipper) {
  if (zipper.m_mesh == nullptr || zipper.m_doctor == nullptr) return -1;
  zipper.m_doctor->open_loop_count = static_cast<int>(loops.size());
  LoopCloser closer(loops, handled, zipper);
  for (std::size_t i = 0; i < loops.size(); ++i) {
    const int index = static_cast<int>(i);
    if (handled.count(index) != 0) continue;
    const int code = closer.close_loop(loops[i]);
    if (code != 0) return code;
    // Recorded only after success, so a loop that failed is tried again when the same set is
    // passed in a later call.
    handled.insert(index);
  }
  return 0;
}

int LoopCloser::close_loop(OpenLoop& loop) {
  std::vector<DequeHalfedge*> live;
  for (DequeHalfedge* h : loop.halfedges) {
    if (m_mesh.is_live(h)) live.push_back(h);
  }
  if (live.empty()) return 0;
  if (live.size() == 2) {
    // Only live half-edges are twinned: a deleted one may still head the loop.
    twin_pair(live[0], live[1]);
    m_zipper.m_open_edges.erase(live[0]->id);
    m_zipper.m_open_edges.erase(live[1]->id);
    return 0;
  }

  bool planar = true;
  bool one_face = true;
  const DequeFace* first_face = loop.halfedges.front()->face;
  for (const DequeHalfedge* h : loop.halfedges) {
    // Flat means that every vertex lies within 0.001 of the plane through the centroid. One vertex
    // 0.004 off sends the loop on to the patch test and the curved cap.
    if (std::fabs(Vec3::dot(h->origin->position - loop.centroid, loop.normal)) > 0.00099999999) {
      planar = false;
    }
    if (h->face != first_face) one_face = false;
  }

  if (one_face && first_face != nullptr) {
    DequeFace* face = m_mesh.face_at(first_face->id);
    std::vector<DequeHalfedge*> outer;
    bool twinned = false;
    DequeHalfedge* h = face->first;
    const std::size_t limit = m_mesh.m_halfedges.size();
    do {
      // A ring cannot hold more half-edges than the mesh has, so exceeding that count means the
      // links do not return to the start.
      if (h == nullptr || outer.size() > limit) return kSurfaceCodeBase + face->surface;
      outer.push_back(h);
      twinned = twinned || h->twin != nullptr;
      h = h->next;
    } while (h != face->first);
    // The face may go only if the loop is its whole outline and nothing is attached. A triangle
    // with three open edges passes; one with a twinned edge gives a surface code instead.
    if (twinned || outer.size() != loop.halfedges.size()) return kSurfaceCodeBase + face->surface;
    m_mesh.remove_face(face);
    for (DequeHalfedge* e : outer) m_zipper.m_doctor->remove_halfedge(e);
    return 0;
  }

  // Any failure code of the planar cap is reported as -1 here.
  if (planar) return close_planar_loop(loop) == 0 ? 0 : -1;

  std::set<int> edges;
  for (const DequeHalfedge* h : loop.halfedges) edges.insert(h->id);
  std::set<int> patch;
  if (collect_loop_patch(edges, patch)) return double_patch(patch);
  return close_curved_loop(loop);
}

int LoopCloser::close_curved_loop(OpenLoop& loop) {
  DequeHalfedge* r = build_closing_loop(loop, nullptr);
  if (r == nullptr) return -1;
  const DequeFace* across = loop.halfedges.front()->face;
  // A cylinder that the loop runs along in both directions.
  int cylinder = -1;
  std::map<int, Vec3> first_direction;
  DequeHalfedge* h = r;
  for (int steps = 0; cylinder < 0; ++steps) {
    if (steps > kCapWalkLimit) return -1;
    const DequeFace* face = h->twin != nullptr ? h->twin->face : nullptr;
    const BrepSurfaceData* s = face != nullptr ? m_mesh.surface_at(face->surface) : nullptr;
    if (face != nullptr && face->surface_type == Cylinder && s != nullptr) {
      const Vec3 d = h->direction();
      // 0.999 allows about 2.6 degrees between edge and axis. The first such direction is kept per
      // surface, and a later one against it, say (0,0,-1) after (0,0,1), selects that cylinder.
      if (std::fabs(Vec3::dot(d, s->axis)) > 0.999) {
        auto known = first_direction.find(face->surface);
        if (known == first_direction.end()) {
          first_direction.emplace(face->surface, d);
        } else if (Vec3::dot(d, known->second) < 0.0) {
          cylinder = face->surface;
        }
      }
    }
    h = h->next;
    if (h == r) break;
  }
  DequeFace* cap = m_mesh.copy_face(across->id);
  cap->normal = loop.normal;
  cap->inner_loops.clear();
  cap->partner = -1;
  if (cylinder < 0) {
    BrepSurfaceData surface;
    surface.type = Freeform;
    surface.axis = cap->normal;
    // Taken before the push, so the index equals the position the surface is about to get.
    surface.index = static_cast<int>(m_mesh.m_surfaces.size());
    surface.local_index = surface.index;
    surface.attribute = -1;
    m_mesh.m_surfaces.push_back(surface);
    cap->surface_type = Freeform;
    move_to_surface(m_mesh, *cap, surface.index);
  } else {
    cap->surface_type = Cylinder;
    move_to_surface(m_mesh, *cap, cylinder);
  }
  cap->first = r;
  m_mesh.assign_loop_to_face(r, cap);
  // The list starts with the single ring. Reflex cuts come first, then strip cuts, and
  // triangulation runs last on the resulting list.
  std::vector<DequeHalfedge*> list{r};
  const int code = cut_reflex_corners(m_mesh, list, m_zipper.m_doctor->loop_closing_failures);
  if (code != 0) return code;
  cut_narrow_strips(m_mesh, list);
  return triangulate_cap_faces(m_mesh, list, cap);
}

bool LoopCloser::collect_loop_patch(const std::set<int>& edges, std::set<int>& faces) const {
  if (edges.empty()) return false;
  faces.clear();
  const DequeHalfedge* start = m_mesh.halfedge_at(*edges.begin());
  if (start == nullptr || start->face == nullptr) return false;
  std::vector<const DequeFace*> stack{start->face};
  const std::size_t limit = m_mesh.m_halfedges.size();
  while (!stack.empty()) {
    const DequeFace* f = stack.back();
    stack.pop_back();
    faces.insert(f->id);
    bool touches = false;
    const DequeHalfedge* h = f->first;
    std::size_t steps = 0;
    do {
      if (h == nullptr || ++steps > limit) return false;
      if (edges.count(h->id) != 0) {
        touches = true;
      } else if (h->twin == nullptr || h->twin->face == nullptr) {
        return false;
      } else if (faces.count(h->twin->face->id) == 0) {
        // A face can be stacked twice before it is visited; the set keeps it single, and the
        // second visit only repeats the checks.
        stack.push_back(h->twin->face);
      }
      h = h->next;
    } while (h != f->first);
    // A face without a loop edge lies inside the patch, so this is more than a thin strip and
    // doubling is refused.
    if (!touches) return false;
  }
  return true;
}

int LoopCloser::double_patch(const std::set<int>& faces) {
  std::map<int, DequeHalfedge*> reversed_edges;  // source half-edge id -> its copy
  std::map<int, int> reversed_surfaces;          // source surface index -> its copy
  for (int id : faces) {
    DequeFace* copy = m_mesh.copy_face(id);
    const DequeFace& source = *m_mesh.face_at(id);
    copy->normal = -source.normal;
    copy->inner_loops.clear();
    DequeHalfedge* h[3] = {m_mesh.add_halfedge(), m_mesh.add_halfedge(), m_mesh.add_halfedge()};
    copy->first = h[0];
    DequeHalfedge* e = source.first;
    for (int k = 0; k == 0 || e != source.first; ++k, e = e->next) {
      if (k == 3 || e == nullptr || e->next == nullptr) return -1;
      DequeHalfedge* c = h[k];
      c->origin = e->next->origin;
      // Reversal swaps the neighbours. For a triangle A, B, C the copy of A-B runs B to A, and its
      // next is h[2], the copy of C-A, which runs A to C.
      c->next = h[(k + 2) % 3];
      c->prev = h[(k + 1) % 3];
      c->face = copy;
      register_outgoing(m_mesh, c);
      if (e->twin != nullptr) {
        // An inner edge is met twice, once from each face. The first visit stores its copy under
        // its own id; the second finds that copy through the twin and joins the two. An open edge
        // is twinned directly with its copy, which closes the rim.
        auto found = reversed_edges.find(e->twin->id);
        if (found != reversed_edges.end()) {
          twin_pair(c, found->second);
        } else {
          reversed_edges.emplace(e->id, c);
        }
      } else {
        twin_pair(e, c);
      }
    }
    // Faces sharing a source surface also share one reversed surface, so the copy keeps the
    // grouping of the original.
    auto known = reversed_surfaces.find(source.surface);
    int surface = known != reversed_surfaces.end() ? known->second : -1;
    if (surface < 0) {
      surface =
          m_mesh.add_reversed_surface(m_mesh.m_surfaces[static_cast<std::size_t>(source.surface)]);
      reversed_surfaces.emplace(source.surface, surface);
    }
    move_to_surface(m_mesh, *copy, surface);
    const BrepSurfaceData& s = m_mesh.m_surfaces[static_cast<std::size_t>(surface)];
    copy->partner = -1;
    copy->attribute = s.attribute;
    copy->surface_type = s.type;
  }
  return 0;
}

DequeHalfedge* LoopCloser::build_closing_loop(OpenLoop& loop, DequeFace* face) {
  const std::size_t n = loop.halfedges.size();
  if (n == 0) return nullptr;
  for (DequeHalfedge* e : loop.halfedges) {
    DequeHalfedge* c = m_mesh.copy_halfedge(e->id);
    c->face = face;
    c->origin = e->next->origin;
    register_outgoing(m_mesh, c);
    c->origin->halfedge = c;
    twin_pair(c, e);
  }
  // Linking needs a second pass because each twin refers to another that must already exist. With
  // four edges, the twin of edge 0 is followed by the twin of edge 3, since the ring runs
  // backwards.
  for (std::size_t j = 0; j < n; ++j) {
    DequeHalfedge* here = loop.halfedges[j]->twin;
    DequeHalfedge* before = loop.halfedges[(j + n - 1) % n]->twin;
    here->next = before;
    before->prev = here;
  }
  return loop.halfedges.front()->twin;
}

int LoopCloser::close_planar_loop(OpenLoop& loop) {
  DequeHalfedge* r = build_closing_loop(loop, nullptr);
  if (r == nullptr) return -1;
  const DequeFace* across = loop.halfedges.front()->face;
  DequeFace* cap = m_mesh.copy_face(across->id);
  cap->normal = loop.normal;
  cap->surface_type = Plane;
  cap->inner_loops.clear();
  cap->partner = -1;
  BrepSurfaceData plane;
  plane.index = static_cast<int>(m_mesh.m_surfaces.size());
  plane.local_index = plane.index;
  plane.attribute = across->attribute;
  plane.component = -1;
  plane.set_plane(loop.centroid, loop.normal);
  m_mesh.m_surfaces.push_back(plane);
  move_to_surface(m_mesh, *cap, plane.index);
  cap->first = r;
  DequeHalfedge* h = r;
  for (int steps = 0;; ++steps) {
    if (steps > kCapWalkLimit) return 12324;
    h->face = cap;
    Vec3& p = h->origin->position;
    // Removes the offset along the normal: a vertex 0.0005 above the plane moves down by 0.0005.
    // The vertices are shared, so the neighbouring faces move with them.
    p = p - loop.normal * Vec3::dot(p - loop.centroid, loop.normal);
    h = h->next;
    if (h == cap->first) return 0;
  }
}

}  // namespace KestGeometry
