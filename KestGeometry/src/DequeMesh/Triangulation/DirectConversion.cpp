// Face triangulation of the part mesh and its one-to-one conversion into the compact arrays.

#include <array>
#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Triangulation/MonotoneTriangulator.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Both values are negative, so the link helpers turn either into a null pointer with one `i < 0`
// test, and compare with kForeignElement only to count the link as broken.
constexpr int kNoElement = -1;       // a null link
constexpr int kForeignElement = -2;  // a link to something that is not an element of the mesh

// Position of `element` in `elements`: kNoElement for null, kForeignElement when it is not
// the element stored at the position its id names.
template <class T>
int position_of(const T* element, const KestUtil::BlockDeque<T>& elements) {
  if (element == nullptr) return kNoElement;
  const int id = element->id;
  // The address check matters as much as the range check: an element of another mesh can carry an
  // id that is in range here. With 10 elements, id 12 fails the range test, while a foreign
  // element with id 3 fails because its address is not that of elements[3]. The id is read through
  // the pointer first, so `element` must still point at a live object.
  if (!in_range(id, elements.size()) || &elements[static_cast<std::size_t>(id)] != element) {
    return kForeignElement;
  }
  return id;
}

void log_untriangulated(int face_id) {
  KestUtil::get_logger()->log_debug(
      L"TriangulationWarnings", L" COULD NOT TRIANGULATE FACE " + std::to_wstring(face_id), true);
}

}  // namespace

// Measures and finishes one face in a single call, with a triangulator of its own. Measuring
// writes only to its two arguments and keeps the failure details in them; logging and the choice
// of the final return code are left to finish_face_triangles.
int DequeMesh::triangulate_cylinder_face(int face_id,
                                         std::vector<std::array<int, 3>>& triangles) const {
  MonotoneTriangulator triangulator;
  FaceTriangles measured;
  measure_face_triangles(face_id, triangulator, measured);
  return finish_face_triangles(face_id, measured, triangles);
}

void DequeMesh::measure_face_triangles(int face_id, MonotoneTriangulator& triangulator,
                                       FaceTriangles& out) const {
  // Every field is reset before the first return, so one FaceTriangles can be reused from face to
  // face without carrying over an earlier result.
  out.triangles.clear();
  out.result = 0;
  out.failed_attempts = 0;
  out.swept = false;
  // Deletion is tested before the range, so a deleted id counts as deleted with result 0 even when
  // it lies outside m_faces.
  out.deleted = m_deleted_faces.count(face_id) != 0;
  if (out.deleted) return;
  if (!in_range(face_id, m_faces.size())) {
    out.result = -1;
    return;
  }
  const DequeFace& face = m_faces[static_cast<std::size_t>(face_id)];

  // A triangle needs no sweep: its three origins, taken in loop order, are the answer. `swept`
  // stays false, and finish_face_triangles then returns the result as it is.
  if (face.is_triangle()) {
    const DequeHalfedge* a = face.first;
    const DequeHalfedge* b = a->next;
    const DequeHalfedge* c = b->next;
    if (a->origin == nullptr || b->origin == nullptr || c->origin == nullptr) {
      out.result = -1;
      return;
    }
    out.triangles.push_back({a->origin->id, b->origin->id, c->origin->id});
    return;
  }
  const int n = face.loop_length();
  if (n < 0) {
    out.result = -1;
    return;
  }
  // A four-sided loop without holes is cut along the diagonal from its first to its third corner.
  // Corners 10, 11, 12, 13 give {10, 11, 12} and {12, 13, 10}, both in the direction of the loop.
  // With inner loops the holes have to be respected, so such a face goes to the sweep.
  if (n == 4 && face.inner_loops.empty()) {
    const DequeHalfedge* a = face.first;
    const DequeHalfedge* b = a->next;
    const DequeHalfedge* c = b->next;
    const DequeHalfedge* d = c->next;
    if (a->origin == nullptr || b->origin == nullptr || c->origin == nullptr ||
        d->origin == nullptr) {
      out.result = -1;
      return;
    }
    out.triangles.push_back({a->origin->id, b->origin->id, c->origin->id});
    out.triangles.push_back({c->origin->id, d->origin->id, a->origin->id});
    return;
  }
  // Set only after the range check above has passed, which is why finish_face_triangles may index
  // m_faces with the same id unchecked.
  out.swept = true;
  out.result = face.triangulate_quietly(triangulator, out.triangles, out.failed_attempts);
}

int DequeMesh::finish_face_triangles(int face_id, FaceTriangles& measured,
                                     std::vector<std::array<int, 3>>& triangles) const {
  // For a deleted face the caller's `triangles` is left as it was, not emptied.
  if (measured.deleted) return 0;
  // The storage is handed over rather than copied, replacing whatever the caller had. The clear
  // that follows brings the moved-from vector back to a known empty state.
  triangles = std::move(measured.triangles);
  measured.triangles.clear();
  if (!measured.swept) return measured.result;
  const DequeFace& face = m_faces[static_cast<std::size_t>(face_id)];
  face.log_triangulation(measured.result, measured.failed_attempts, m_state);
  const bool on_cylinder = face.surface > 0 &&
                           static_cast<std::size_t>(face.surface) < m_surfaces.size() &&
                           m_surfaces[static_cast<std::size_t>(face.surface)].type == Cylinder;
  if (on_cylinder) {
    KestUtil::get_logger()->log_debug(
        L"TriangulationWarnings",
        L" Could not triangulate cylinder face " + std::to_wstring(face.id), true);
    return measured.result;
  }
  if (m_state <= 1) return 0;
  // Reached only for swept faces off a cylinder when m_state is above 1. Any nonzero sweep result
  // becomes the one code 20052, and partial triangles are discarded so that the caller gets a
  // complete set or none.
  if (measured.result != 0) {
    triangles.clear();
    return 20052;
  }
  return 0;
}

namespace {

// One conversion of a part mesh into the compact arrays of `target`, element by element at
// the same positions. Broken links are counted into the report and left null.
class CompactConversion {
 public:
  CompactConversion(const DequeMesh& mesh, KestMesh& target,
                    DequeMesh::CompactConversionReport& out)
      : m_mesh(mesh),
        m_target(target),
        m_out(out),
        m_vertex_count(mesh.m_vertices.size()),
        m_halfedge_count(mesh.m_halfedges.size()),
        m_face_count(mesh.m_faces.size()),
        m_surface_count(mesh.m_surfaces.size()) {}

  void size_target();
  void copy_surfaces();
  void copy_vertices();
  void copy_halfedges();
  void reset_components();
  void copy_faces();

 private:
  // Optional links: null stays null, a link that names no element of this mesh is dropped.
  kest_Vertex* vertex_link(const DequeVertex* v) {
    // A null link is not counted here. Where null is itself an error, as for the origin of a live
    // half-edge, the caller counts it.
    const int i = position_of(v, m_mesh.m_vertices);
    if (i == kForeignElement) ++m_out.broken_links;
    return i < 0 ? nullptr : &m_target.m_vertices[static_cast<std::size_t>(i)];
  }
  kest_Halfedge* halfedge_link(const DequeHalfedge* h) {
    const int i = position_of(h, m_mesh.m_halfedges);
    if (i == kForeignElement) ++m_out.broken_links;
    return i < 0 ? nullptr : &m_target.m_halfedges[static_cast<std::size_t>(i)];
  }
  kest_Face* face_link(const DequeFace* f) {
    const int i = position_of(f, m_mesh.m_faces);
    if (i == kForeignElement) ++m_out.broken_links;
    return i < 0 ? nullptr : &m_target.m_faces[static_cast<std::size_t>(i)];
  }
  void copy_related(const DequeHalfedge& s, kest_Halfedge& t, std::size_t j);
  void copy_face(std::size_t k, bool deleted);
  void copy_inner_loops(const DequeFace& f, kest_Face& t, std::size_t k);
  void triangulate_face(std::size_t k, bool deleted);

  const DequeMesh& m_mesh;
  KestMesh& m_target;
  DequeMesh::CompactConversionReport& m_out;
  // The sizes are taken once, at construction, and both size the target and bound the loops, so
  // the source mesh must not grow or shrink during a conversion.
  const std::size_t m_vertex_count;
  const std::size_t m_halfedge_count;
  const std::size_t m_face_count;
  const std::size_t m_surface_count;
  // A face whose loops hold a broken `next` or `origin` is not triangulated: the loop walk
  // would leave the mesh or name vertices that are not the target's.
  std::vector<char> m_tainted;
};

void CompactConversion::size_target() {
  // Everything that points into the compact vectors goes with them: entries left over from
  // an earlier compact mesh would point into freed storage.
  m_target.m_vertices.clear();
  m_target.m_faces.clear();
  m_target.m_halfedges.clear();
  m_target.m_surfaces.clear();
  m_target.m_related_halfedges.clear();
  m_target.m_related_vertices.clear();
  m_target.m_related_halfedges_2.clear();
  m_target.m_edge_fans.clear();

  // All four vectors get their final size before any link is set. Links are addresses into these
  // vectors, so a later resize could move the storage and leave them dangling.
  m_target.m_vertices.resize(m_vertex_count);
  m_target.m_halfedges.resize(m_halfedge_count);
  m_target.m_faces.resize(m_face_count);
  m_target.m_surfaces.resize(m_surface_count);
}

void CompactConversion::copy_surfaces() {
  for (std::size_t i = 0; i < m_surface_count; ++i) {
    const BrepSurfaceData& s = m_mesh.m_surfaces[i];
    BrepSurfaceData& t = m_target.m_surfaces[i];
    t.type = s.type;
    t.origin = s.origin;
    t.axis = s.axis;
    t.radius = s.radius;
    t.second_radius = s.second_radius;
    t.reversed = s.reversed;
    // The index is the position in the array, not a value copied from the source, and `faces` is
    // left empty for copy_face to fill.
    t.index = static_cast<int>(i);
    t.attribute = s.attribute;
    t.component = s.component;
    t.part = s.part;
    t.reference = s.reference;
  }
}

void CompactConversion::copy_vertices() {
  for (std::size_t i = 0; i < m_vertex_count; ++i) {
    kest_Vertex& t = m_target.m_vertices[i];
    t.id = static_cast<int>(i);
    t.position = m_mesh.m_vertices[i].position;
    t.halfedge = halfedge_link(m_mesh.m_vertices[i].halfedge);
  }
}

void CompactConversion::copy_halfedges() {
  // copy_faces reads and extends these marks, so the half-edges must be copied before the faces.
  m_tainted.assign(m_face_count, 0);
  for (std::size_t j = 0; j < m_halfedge_count; ++j) {
    const DequeHalfedge& s = m_mesh.m_halfedges[j];
    kest_Halfedge& t = m_target.m_halfedges[j];
    t.id = static_cast<int>(j);
    t.face = face_link(s.face);
    t.prev = halfedge_link(s.prev);
    t.twin = halfedge_link(s.twin);
    // The count is taken after `face`, `prev` and `twin`, so a broken link among those is reported
    // but does not taint the face. Only `next` and `origin` decide whether its loop can be walked.
    const int broken_before = m_out.broken_links;
    t.next = halfedge_link(s.next);
    t.origin = vertex_link(s.origin);
    if (s.origin == nullptr && !m_mesh.is_halfedge_id_deleted(static_cast<int>(j))) {
      ++m_out.broken_links;
    }
    if (m_out.broken_links != broken_before && t.face != nullptr) {
      // The difference from the start of the array is the face's position. A half-edge whose own
      // face link was dropped has no face to mark.
      m_tainted[static_cast<std::size_t>(t.face - m_target.m_faces.data())] = 1;
    }
    copy_related(s, t, j);
  }
}

void CompactConversion::copy_related(const DequeHalfedge& s, kest_Halfedge& t, std::size_t j) {
  if (s.related.empty()) return;
  std::vector<kest_Halfedge*> related;
  related.reserve(s.related.size());
  for (const int r : s.related) {
    // Related half-edges are stored as ids, so a range check is enough. With 100 half-edges, the
    // list {5, 120} keeps 5 and counts one broken link. When nothing is left, neither the flag nor
    // a map entry is set.
    if (!in_range(r, m_halfedge_count)) {
      ++m_out.broken_links;
      continue;
    }
    related.push_back(&m_target.m_halfedges[static_cast<std::size_t>(r)]);
  }
  if (!related.empty()) {
    t.flag = 1;
    m_target.m_related_halfedges[static_cast<int>(j)] = std::move(related);
  }
}

void CompactConversion::reset_components() {
  // Unlike the element arrays, components already in the target are kept; only their related_ids
  // are emptied. A target without components gets one, so there is at least one afterwards.
  if (m_target.m_components.empty()) {
    KestComponent& component = m_target.m_components.emplace_back();
    component.part_index = 0;
    component.parent_assembly = 0;
  }
  for (KestComponent& component : m_target.m_components) component.related_ids.clear();
}

void CompactConversion::copy_faces() {
  for (std::size_t k = 0; k < m_face_count; ++k) {
    const bool deleted = m_mesh.is_face_id_deleted(static_cast<int>(k));
    copy_face(k, deleted);
    triangulate_face(k, deleted);
  }
}

void CompactConversion::copy_face(std::size_t k, bool deleted) {
  const DequeFace& f = m_mesh.m_faces[k];
  kest_Face& t = m_target.m_faces[k];
  const int broken_before = m_out.broken_links;
  t.id = static_cast<int>(k);
  t.surface = f.surface;
  if (in_range(f.surface, m_surface_count) && !deleted) {
    std::set<int>& faces = m_target.m_surfaces[static_cast<std::size_t>(f.surface)].faces;
    // Faces arrive in ascending order, so the end of the set is the right hint and each insertion
    // avoids a search.
    faces.insert(faces.end(), static_cast<int>(k));
  }
  t.attribute = f.attribute;
  t.normal = f.normal;
  t.component = f.component;
  t.part = f.part;
  t.type = static_cast<SurfaceType>(f.surface_type);
  t.halfedge = halfedge_link(f.first);
  if (f.first == nullptr && !deleted) ++m_out.broken_links;
  t.partner = f.partner;
  copy_inner_loops(f, t, k);
  // Covers the first half-edge and the inner loops alike, since copy_inner_loops counts into the
  // same total. This has to happen before triangulate_face reads the mark.
  if (m_out.broken_links != broken_before) m_tainted[k] = 1;
}

void CompactConversion::copy_inner_loops(const DequeFace& f, kest_Face& t, std::size_t k) {
  if (f.inner_loops.empty()) return;
  std::vector<kest_Halfedge*> starts;
  starts.reserve(f.inner_loops.size());
  for (const DequeHalfedge* start : f.inner_loops) {
    kest_Halfedge* h = halfedge_link(start);
    if (h == nullptr) {
      // halfedge_link has already counted a foreign start; a null one is counted here, because a
      // listed inner loop must have a start.
      if (start == nullptr) ++m_out.broken_links;
      continue;
    }
    starts.push_back(h);
  }
  if (!starts.empty()) {
    t.flag = 1;
    m_target.m_related_halfedges_2[static_cast<int>(k)] = std::move(starts);
  }
}

void CompactConversion::triangulate_face(std::size_t k, bool deleted) {
  kest_Face& t = m_target.m_faces[k];
  std::vector<std::array<int, 3>> triangles;
  const int result =
      m_tainted[k] ? -1 : m_mesh.triangulate_cylinder_face(static_cast<int>(k), triangles);
  if (result == 0) t.triangles = std::move(triangles);
  // An empty result with code 0 is normal for a deleted face but a failure for a live one. A
  // tainted deleted face is logged, yet not listed in the report.
  if (result != 0 || (t.triangles.empty() && !deleted)) {
    log_untriangulated(m_mesh.m_faces[k].id);
    if (!deleted) m_out.untriangulated_faces.push_back(static_cast<int>(k));
  }
}

}  // namespace

int DequeMesh::triangulate_into_mesh(KestMesh& target, CompactConversionReport* report) {
  CompactConversionReport local_report;
  CompactConversionReport& out = report != nullptr ? *report : local_report;
  out = CompactConversionReport();

  CompactConversion conversion(*this, target, out);
  // The order matters: sizing comes first because links point into the sized arrays, surfaces are
  // ready before faces register with them, and half-edges set the taint marks that the faces use.
  conversion.size_target();
  conversion.copy_surfaces();
  conversion.copy_vertices();
  conversion.copy_halfedges();
  conversion.reset_components();
  conversion.copy_faces();

  // The list is moved out of this mesh, so a second conversion of the same mesh passes on an empty
  // one.
  target.m_special_electric_edges = std::move(m_special_electric_edges);
  m_special_electric_edges.clear();
  target.set_current_state(3);

  // Broken links take precedence in the return code; faces left untriangulated are then found only
  // in the report. The target is filled and its state set in either case.
  if (out.broken_links > 0) {
    KestUtil::get_logger()->log_warning(L"KestGeometry",
                                        L" Conversion into the compact mesh dropped " +
                                            std::to_wstring(out.broken_links) +
                                            L" links that name no element of the part mesh!");
    return kConversionBrokenLinks;
  }
  return out.untriangulated_faces.empty() ? kConversionDone : kConversionFacesUntriangulated;
}

}  // namespace KestGeometry
