// Whole-mesh resets, the mesh's own pointer-free snapshot, and the passes run between the
// editing steps of the part pipeline: closing relation groups, turning faceted strips and
// marked cylinders into free-form surfaces, and filling in missing cylinder frames.

#include <cmath>
#include <cstddef>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::element_at;
using KestUtil::in_range;

namespace {

// Empties a container and gives its memory back.
template <class Container>
void release(Container& c) {
  // The temporary takes over the old contents and frees them at the end of the statement; clear()
  // on a vector would keep the capacity.
  Container().swap(c);
}

// The four element deques and the three deleted-id sets, memory given back.
void release_elements(DequeMesh& mesh) {
  release(mesh.m_vertices);
  release(mesh.m_faces);
  release(mesh.m_halfedges);
  release(mesh.m_surfaces);
  release(mesh.m_deleted_halfedges);
  release(mesh.m_deleted_faces);
  release(mesh.m_deleted_vertices);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Reset

void DequeMesh::clear() {
  // The elements point at each other, so they are released together rather than one deque at a
  // time between other work.
  release_elements(*this);
  release(m_demoted_cylinders);
  release(m_excluded_surface_pairs);
  release(m_excluded_face_pairs);
  release(m_pinned_vertices);
  release(m_special_electric_edges);
  release(m_snapshot_vertices);
  release(m_snapshot_faces);
  release(m_snapshot_halfedges);
  release(m_snapshot_surfaces);
  // The kept frames must not point at the surfaces just freed.
  rebind_surface_frames();
}

// Unlike clear(), this also drops the surface frames and outgoing lists but keeps the snapshot, so
// restore_snapshot can still rebuild the elements afterwards.
void DequeMesh::release_editing_data() {
  release_elements(*this);
  release(m_surface_frames);
  release(m_pinned_vertices);
  release(m_vertex_outgoing);
  release(m_special_electric_edges);
}

// ---------------------------------------------------------------------------------------
// Snapshot

void DequeMesh::store_snapshot() {
  // There is one snapshot at a time: storing replaces the previous one.
  clear_snapshot();
  m_snapshot_vertices.reserve(m_vertices.size());
  m_snapshot_halfedges.reserve(m_halfedges.size());
  m_snapshot_faces.reserve(m_faces.size());
  // Records go in by position and deleted elements are not skipped, so a link stored as a number
  // names the same position in the snapshot as in the mesh.
  for (const DequeVertex& v : m_vertices) m_snapshot_vertices.emplace_back(v);
  for (const DequeHalfedge& h : m_halfedges) m_snapshot_halfedges.emplace_back(h);
  for (const DequeFace& f : m_faces) {
    PointerlessFaceWithNeighbor& record = m_snapshot_faces.emplace_back(f);
    record.partner = -1;  // not part of the snapshot
  }
  for (const BrepSurfaceData& s : m_surfaces) m_snapshot_surfaces.push_back(s);
}

// Empties the records for reuse; clear() is the one that gives their memory back.
void DequeMesh::clear_snapshot() {
  m_snapshot_vertices.clear();
  m_snapshot_faces.clear();
  m_snapshot_halfedges.clear();
  m_snapshot_surfaces.clear();
}

// Rebuilds the mesh by turning the stored numbers back into pointers: a next of 5 becomes the
// address of m_halfedges[5]. Members not assigned below, such as relations and vertex partners,
// are left at their defaults.
void DequeMesh::restore_snapshot() {
  release(m_vertices);
  release(m_faces);
  release(m_halfedges);
  release(m_surfaces);
  // All three deques get their full size before any link is set, since vertices, half-edges and
  // faces refer to each other in both directions.
  m_vertices.resize(m_snapshot_vertices.size());
  m_halfedges.resize(m_snapshot_halfedges.size());
  m_faces.resize(m_snapshot_faces.size());

  for (std::size_t i = 0; i < m_snapshot_vertices.size(); ++i) {
    const PointerlessVertex& record = m_snapshot_vertices[i];
    DequeVertex& v = m_vertices[i];
    // The id is derived from the position, which is what the stored numbers refer to.
    v.id = static_cast<int>(i);
    v.position = record.position;
    v.halfedge = element_at(m_halfedges, record.halfedge);
  }
  for (std::size_t i = 0; i < m_snapshot_halfedges.size(); ++i) {
    const PointerlessHalfedge& record = m_snapshot_halfedges[i];
    DequeHalfedge& h = m_halfedges[i];
    h.id = static_cast<int>(i);
    h.origin = element_at(m_vertices, record.origin);
    h.twin = element_at(m_halfedges, record.twin);
    h.next = element_at(m_halfedges, record.next);
    h.prev = element_at(m_halfedges, record.prev);
    h.face = element_at(m_faces, record.face);
    h.generator = record.generator;
  }
  for (std::size_t j = 0; j < m_snapshot_faces.size(); ++j) {
    const PointerlessFaceWithNeighbor& record = m_snapshot_faces[j];
    DequeFace& f = m_faces[j];
    f.id = static_cast<int>(j);
    f.first = element_at(m_halfedges, record.first);
    f.normal = record.normal;
    f.surface = record.surface;
    f.attribute = record.attribute;
    f.component = record.component;
    f.part = record.part;
    f.surface_type = record.surface_type;
    for (int start : record.inner_loops) f.inner_loops.push_back(element_at(m_halfedges, start));
  }
  m_surfaces.resize(m_snapshot_surfaces.size());
  for (std::size_t k = 0; k < m_snapshot_surfaces.size(); ++k) {
    m_surfaces[k] = m_snapshot_surfaces[k];
  }

  m_deleted_halfedges.clear();
  m_deleted_faces.clear();
  m_deleted_vertices.clear();
  // Old frames have to go first, because add_surface_frame refuses an index that already has one.
  // The new ones are added in ascending order, each at the end of the map.
  m_surface_frames.clear();
  for (std::size_t k = 0; k < m_surfaces.size(); ++k) {
    if (m_surfaces[k].type == Cylinder) add_surface_frame(static_cast<int>(k));
  }
}

void PointerlessState3Mesh::clear() {
  vertices.clear();
  faces.clear();
  halfedges.clear();
  surfaces.clear();
  special_electric_edges.clear();
}

// ---------------------------------------------------------------------------------------
// Relation groups

void DequeMesh::close_related_halfedge_groups() {
  // For each half-edge b, follows relations from half-edge to half-edge and relates b directly to
  // what it reaches. If b is related to p, and p's twin to q, b ends up related to q or to q's
  // twin, whichever runs against it.
  for (DequeHalfedge& b : m_halfedges) {
    if (is_halfedge_id_deleted(b.id)) continue;
    // Without relations on either side there is nothing to close (most half-edges).
    if (b.related.empty() && (b.twin == nullptr || b.twin->related.empty())) continue;
    std::vector<DequeHalfedge*> stack{&b};
    // Relations may be recorded on either side of an edge, so the search starts from both.
    if (b.twin != nullptr) stack.push_back(b.twin);
    std::set<int> visited;
    const Vec3 d = b.direction();
    while (!stack.empty()) {
      DequeHalfedge* x = stack.back();
      stack.pop_back();
      if (!visited.insert(x->id).second) continue;  // already expanded
      const std::set<int> related = x->related;     // b's set may grow on the way
      for (int r : related) {
        DequeHalfedge* y = element_at(m_halfedges, r);
        if (y == nullptr) continue;
        // A related half-edge should run against b. With b along (1,0,0) and y along (2,0,0) the
        // product is 2, so y's twin is used; a product of exactly 0 also switches to the twin.
        if (Vec3::dot(d, y->direction()) >= 0.0) y = y->twin;
        if (y == nullptr) continue;
        // Neither b itself nor its own twin may become a relation of b; other pairs are entered on
        // both sides to keep the relation mutual.
        if (y != b.twin && y != &b) {
          b.related.insert(y->id);
          y->related.insert(b.id);
        }
        // The search goes on from the other side of y's edge, where relations leading further may
        // be listed. The visited ids end it when relations form a ring.
        if (y->twin != nullptr && visited.count(y->twin->id) == 0) stack.push_back(y->twin);
      }
    }
  }
}

// Makes the partners of each vertex partners of one another: for partners 3, 8 and 9 the pairs
// 3-8, 3-9 and 8-9 are entered. With fewer than two there is no pair.
void DequeMesh::close_partner_vertex_groups() {
  for (DequeVertex& v : m_vertices) {
    if (v.partners.size() < 2) continue;
    // A copy, because the insertions below change partner sets, possibly that of v itself.
    const std::vector<int> partners(v.partners.begin(), v.partners.end());
    for (std::size_t i = 0; i < partners.size(); ++i) {
      DequeVertex* p = element_at(m_vertices, partners[i]);
      if (p == nullptr) continue;
      for (std::size_t j = i + 1; j < partners.size(); ++j) {
        DequeVertex* q = element_at(m_vertices, partners[j]);
        if (q == nullptr) continue;
        p->partners.insert(q->id);
        q->partners.insert(p->id);
      }
    }
  }
}

void DequeMesh::close_relation_groups() {
  close_related_halfedge_groups();
  close_partner_vertex_groups();
}

// ---------------------------------------------------------------------------------------
// Surface re-classification

namespace {

// Largest difference between two side lengths that still counts as the same strip width.
constexpr double kStripTolerance = 0.05;
// Exclusive upper limit of bend(). The lower limit is 0, also exclusive, so coplanar neighbours do
// not form a strip.
constexpr double kStripBend = 0.45;

// Gives 0 for a half-edge without both ends, so callers can compare lengths without checking
// first.
double length_of(const DequeHalfedge* h) {
  if (!has_ends(h)) {
    return 0.0;
  }
  return h->length();
}

// How far G is bent against F along F's half-edge e: 0 for coplanar faces.
double bend(const DequeFace& f, const DequeFace& g, const DequeHalfedge& e) {
  return std::fabs(Vec3::dot(Vec3::cross(f.normal, e.direction()), g.normal));
}

}  // namespace

// Finds chains of small plane rectangles of equal width, each bent slightly against the next, puts
// chains of more than three onto one free-form surface and cuts their faces into triangles.
void DequeMesh::convert_faceted_strips() {
  auto is_strip_face = [&](const DequeFace* f) {
    return f != nullptr && !is_face_id_deleted(f->id) && f->surface_type == Plane &&
           f->is_small_rectangle(1.0);
  };
  auto bent_slightly = [](double b) { return b > 0.0 && b < kStripBend; };

  // Marks faces reached from an earlier seed. The mark only keeps them from being seeds
  // themselves; growing a chain checks the group instead.
  std::vector<bool> taken(m_faces.size(), false);
  // The cuts wait until the loop over the faces is done: they append faces, which would disturb
  // the iteration and have no entry in taken.
  std::set<int> converted;
  for (DequeFace& s : m_faces) {
    if (taken[static_cast<std::size_t>(s.id)] || !is_strip_face(&s)) continue;

    std::set<int> group{s.id};
    double width = -1.0;
    std::vector<DequeHalfedge*> stack;
    // The first slightly bent neighbour fixes the width as the side next to the shared edge. For a
    // 1 by 5 rectangle joined along a side of 5 the width is 1; the sides of length 1 then measure
    // 5 and are passed over, so the chain grows in one direction.
    walk_loop(s.first, kLoneLoopStepCap, [&](DequeHalfedge& p) {
      DequeFace* g = p.face_across();
      if (!is_strip_face(g) || !bent_slightly(bend(s, *g, p))) return;
      double across = length_of(p.next);
      double offset = 0.0;
      if (width < 0.0) {
        offset = length_of(p.twin->next) - across;
      } else if (std::fabs(width - across) < kStripTolerance) {
        // Later neighbours are compared with the width already fixed, which stays as it is so that
        // small differences do not add up.
        offset = length_of(p.twin->next) - width;
        across = width;
      } else {
        return;
      }
      if (std::fabs(offset) < kStripTolerance) stack.push_back(&p);
      width = across;
    });

    while (!stack.empty()) {
      DequeHalfedge* f = stack.back();
      stack.pop_back();
      DequeFace* g = f->face_across();
      if (g == nullptr) continue;
      group.insert(g->id);
      taken[static_cast<std::size_t>(g->id)] = true;
      // The edge of G opposite f.
      DequeHalfedge* o = f->twin->next != nullptr ? f->twin->next->next : nullptr;
      DequeFace* t = o != nullptr ? o->face_across() : nullptr;
      if (!is_strip_face(t)) continue;
      // The next face joins when its side beside the shared edge has the strip's width and it is
      // bent slightly. The group check ends the growth when a chain closes into a ring.
      if (std::fabs(length_of(o->twin->next) - width) < kStripTolerance &&
          bent_slightly(bend(*g, *t, *o)) && group.count(t->id) == 0) {
        stack.push_back(o);
      }
    }

    if (group.size() <= 3) continue;
    // The set is ordered, so the surface of the lowest face id receives the whole chain.
    const int d = m_faces[static_cast<std::size_t>(*group.begin())].surface;
    if (!in_range(d, m_surfaces.size())) continue;
    m_surfaces[static_cast<std::size_t>(d)].type = Freeform;
    for (int id : group) {
      DequeFace& face = m_faces[static_cast<std::size_t>(id)];
      if (in_range(face.surface, m_surfaces.size())) {
        // Erasing comes before inserting: for a face already on surface d the other order would
        // remove it from the set again.
        m_surfaces[static_cast<std::size_t>(face.surface)].faces.erase(id);
      }
      m_surfaces[static_cast<std::size_t>(d)].faces.insert(id);
      face.surface = d;
      face.surface_type = Freeform;
      converted.insert(id);
    }
  }

  // Each rectangle is cut along its diagonal into two triangles.
  for (int id : converted) {
    DequeHalfedge* e = m_faces[static_cast<std::size_t>(id)].first;
    if (e == nullptr || e->prev == nullptr || e->next == nullptr || e->next->next == nullptr) {
      continue;
    }
    DequeHalfedge* third = e->next->next;
    // The cut runs from the start of e to the start of the half-edge two further on; e->prev ends
    // at the first point and third starts at the second, as the split requires.
    split_face_with_edge(e->origin, e->prev, third->origin, third);
  }
}

// Type is stored both in the surface and in its faces, so both are changed. Afterwards
// find_surface_frame gives false for the surface even if a frame is still in the map.
void DequeMesh::demote_marked_cylinders() {
  for (BrepSurfaceData& surface : m_surfaces) {
    if (surface.type != Cylinder || m_demoted_cylinders.count(surface.index) == 0) continue;
    surface.type = Freeform;
    for (int id : surface.faces) {
      if (in_range(id, m_faces.size())) {
        m_faces[static_cast<std::size_t>(id)].surface_type = Freeform;
      }
    }
  }
}

// Cylinders that have a frame keep it with its status, since adding refuses duplicates; the new
// frames get status 2.
void DequeMesh::build_missing_surface_frames() {
  for (std::size_t k = 0; k < m_surfaces.size(); ++k) {
    if (m_surfaces[k].type == Cylinder) add_surface_frame_marked(static_cast<int>(k));
  }
}

// Runs the level cuts before the regularising and stops at the first pass that fails. The first
// kind reports success with 0, the second with true.
bool DequeMesh::run_face_region_passes(const FaceRegionSets& sets) {
  for (const int id : sets.level_cut_surfaces) {
    if (opposite_edge_region_pass(id) != 0) return false;
  }
  for (const int id : sets.regularise_faces) {
    if (!process_connected_faces(id, true)) return false;
  }
  return true;
}

}  // namespace KestGeometry
