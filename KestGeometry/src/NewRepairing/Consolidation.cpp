// Compacting the part mesh after repair edits: all or nothing.

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"

namespace KestGeometry {

namespace {

// Negative, so that a plain test for less than zero tells dropped elements from new ids, which
// start at 0.
constexpr std::int32_t kDropped = -2;

// Old id -> new id (kDropped for deleted elements), new ids dense in old order.
template <typename Element>
std::vector<std::int32_t> number_elements(const KestUtil::BlockDeque<Element>& elements,
                                          const std::set<int>& deleted,
                                          KestUtil::BlockDeque<Element>& copies) {
  // Five elements with 1 and 3 deleted give the map 0, -2, 1, -2, 2 and three copies.
  std::vector<std::int32_t> map(elements.size(), kDropped);
  std::int32_t next = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (deleted.count(static_cast<int>(i)) != 0) continue;
    map[i] = next;
    // The copy still carries links into the old lists. They can be redirected only once all the
    // maps and copies exist, which is why remap runs as a separate step.
    copies.push_back(elements[i]);
    copies.back().id = next;
    ++next;
  }
  return map;
}

// The copy of the element that `old` points at; false when it was dropped or lies outside.
template <typename Element>
bool remap(Element*& link, const std::vector<std::int32_t>& map,
           KestUtil::BlockDeque<Element>& copies) {
  // A null link is accepted and stays null, so callers that need a link must test for it
  // themselves.
  if (link == nullptr) return true;
  // Reads the id from the old element, so the old lists must stay in place and unchanged until
  // every link is redirected.
  const int old = link->id;
  if (old < 0 || static_cast<std::size_t>(old) >= map.size() ||
      map[static_cast<std::size_t>(old)] < 0) {
    return false;
  }
  link = &copies[static_cast<std::size_t>(map[static_cast<std::size_t>(old)])];
  return true;
}

// Holds when three steps along next and three along prev both lead back to h, a twin, if present,
// points back, and the face's first half-edge lies on the same loop. A missing twin is allowed, a
// missing face is not.
bool in_consistent_triangle(const DequeHalfedge& h) {
  const DequeHalfedge* n1 = h.next;
  const DequeHalfedge* n2 = n1 != nullptr ? n1->next : nullptr;
  const DequeHalfedge* n3 = n2 != nullptr ? n2->next : nullptr;
  if (n3 != &h) return false;
  const DequeHalfedge* p1 = h.prev;
  const DequeHalfedge* p2 = p1 != nullptr ? p1->prev : nullptr;
  const DequeHalfedge* p3 = p2 != nullptr ? p2->prev : nullptr;
  if (p3 != &h) return false;
  if (h.twin != nullptr && h.twin->twin != &h) return false;
  if (h.face == nullptr || h.face->first == nullptr) return false;
  const DequeHalfedge* f = h.face->first;
  return f == &h || f->next == &h || (f->next != nullptr && f->next->next == &h);
}

}  // namespace

// Works in two phases. Everything up to the triangle check builds copies, maps and colours in
// local variables and may return false; the steps after it change the context and the mesh and
// have no failure exit. A new check belongs in the first phase, or a failure would leave the mesh
// half changed.
bool MeshRepairContext::Consolidate() {
  KestUtil::BlockDeque<DequeVertex> vertices;
  KestUtil::BlockDeque<DequeHalfedge> halfedges;
  KestUtil::BlockDeque<DequeFace> faces;
  const std::vector<std::int32_t> vertex_map =
      number_elements(mesh.m_vertices, mesh.m_deleted_vertices, vertices);
  const std::vector<std::int32_t> halfedge_map =
      number_elements(mesh.m_halfedges, mesh.m_deleted_halfedges, halfedges);
  const std::vector<std::int32_t> face_map =
      number_elements(mesh.m_faces, mesh.m_deleted_faces, faces);

  // Colours of the kept elements; grey for elements appended after the lists were sized.
  // The context's lists are only read here: a failed consolidation leaves them as they were.
  std::vector<ColorPair> new_halfedge_colors;
  new_halfedge_colors.reserve(halfedges.size());
  for (std::size_t i = 0; i < halfedge_map.size(); ++i) {
    // Skipping dropped elements keeps each colour at the position of its element's new id.
    if (halfedge_map[i] < 0) continue;
    new_halfedge_colors.push_back(i < halfedge_colors.size() ? halfedge_colors[i]
                                                             : ColorPair{kGrey, kGrey});
  }
  std::vector<Color> new_face_colors;
  new_face_colors.reserve(faces.size());
  for (std::size_t i = 0; i < face_map.size(); ++i) {
    if (face_map[i] < 0) continue;
    new_face_colors.push_back(i < face_colors.size() ? face_colors[i] : kGrey);
  }

  for (DequeVertex& v : vertices) {
    if (!remap(v.halfedge, halfedge_map, halfedges)) return false;
  }
  for (DequeHalfedge& h : halfedges) {
    // remap would let a null origin pass, but the rebuild of the outgoing sets at the end
    // dereferences it.
    if (h.origin == nullptr) return false;
    if (!remap(h.next, halfedge_map, halfedges) || !remap(h.prev, halfedge_map, halfedges) ||
        !remap(h.twin, halfedge_map, halfedges) || !remap(h.origin, vertex_map, vertices) ||
        !remap(h.face, face_map, faces)) {
      return false;
    }
  }
  for (DequeFace& f : faces) {
    if (!remap(f.first, halfedge_map, halfedges)) return false;
    for (DequeHalfedge*& inner : f.inner_loops) {
      if (!remap(inner, halfedge_map, halfedges)) return false;
    }
  }
  // The new face sets wait in a separate list because a later surface or the triangle check can
  // still fail. A surface that lists a deleted or unknown face makes the whole call fail.
  std::vector<std::set<int>> surface_faces(mesh.m_surfaces.size());
  for (std::size_t s = 0; s < mesh.m_surfaces.size(); ++s) {
    for (int old : mesh.m_surfaces[s].faces) {
      if (old < 0 || static_cast<std::size_t>(old) >= face_map.size() ||
          face_map[static_cast<std::size_t>(old)] < 0) {
        return false;
      }
      surface_faces[s].insert(face_map[static_cast<std::size_t>(old)]);
    }
  }
  // Has to follow the remapping, since it compares addresses and the copies must already link to
  // each other.
  for (const DequeHalfedge& h : halfedges) {
    if (!in_consistent_triangle(h)) return false;
  }

  replacement_map.clear();
  face_colors = std::move(new_face_colors);
  halfedge_colors = std::move(new_halfedge_colors);
  // The links in the copies point at elements of the local lists, so this relies on swap leaving
  // element addresses unchanged. Ids and element pointers that callers took before this point no
  // longer fit the mesh.
  mesh.m_vertices.swap(vertices);
  mesh.m_halfedges.swap(halfedges);
  mesh.m_faces.swap(faces);
  for (std::size_t s = 0; s < mesh.m_surfaces.size(); ++s) {
    mesh.m_surfaces[s].faces = std::move(surface_faces[s]);
  }
  mesh.m_deleted_vertices.clear();
  mesh.m_deleted_halfedges.clear();
  mesh.m_deleted_faces.clear();
  // Built anew from the origins, because the old sets are indexed by old vertex ids and hold old
  // half-edge ids.
  mesh.m_vertex_outgoing.assign(mesh.m_vertices.size(), KestUtil::SmallIdSet());
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    mesh.m_vertex_outgoing[static_cast<std::size_t>(h.origin->id)].insert(h.id);
  }
  mesh.face_colors = face_colors;
  mesh.halfedge_colors = halfedge_colors;
  return true;
}

}  // namespace KestGeometry
