/*
 * Appends vertices, half-edges, faces and surfaces to the mesh's deques, giving each an id equal
 * to its position. Growth at the end of a deque leaves existing elements in place, so the returned
 * pointers stay valid across later additions. Surfaces must exist before the faces that name them,
 * because a face is registered with its surface only while being added.
 */
#include <cstddef>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

template <class T>
int next_id(const std::deque<T>& elements) {
  return static_cast<int>(elements.size());
}

}  // namespace

DequeVertex* DequeMesh::add_vertex(double x, double y, double z) {
  // The id argument is evaluated before the element exists, so the first vertex gets 0.
  DequeVertex& v = m_vertices.emplace_back(Vec3(x, y, z), next_id(m_vertices));
  v.u = x;
  v.v = y;
  if (m_state <= 0) m_vertex_outgoing.emplace_back();
  return &v;
}

DequeHalfedge* DequeMesh::add_halfedge() { return &m_halfedges.emplace_back(next_id(m_halfedges)); }

DequeFace* DequeMesh::add_face(int surface, int component, int part, int surface_type,
                               int attribute) {
  DequeFace& f = m_faces.emplace_back();
  // The face is already in the deque here, hence the minus one: with three faces stored, the new
  // id is 2.
  f.id = next_id(m_faces) - 1;
  f.surface = surface;
  f.component = component;
  f.part = part;
  f.surface_type = surface_type;
  f.attribute = attribute;
  // An out-of-range index stays on the face but registers it nowhere.
  if (surface >= 0 && static_cast<std::size_t>(surface) < m_surfaces.size()) {
    BrepSurfaceData& s = m_surfaces[static_cast<std::size_t>(surface)];
    s.faces.insert(f.id);
    if (s.type == Plane) f.normal = s.axis;
  }
  return &f;
}

DequeFace* DequeMesh::add_face_on_surface(int surface_index) {
  if (surface_index < 0 || static_cast<std::size_t>(surface_index) >= m_surfaces.size()) {
    // No such surface: the face names it but takes nothing from it.
    return add_face(surface_index, 0, 0, -1, -1);
  }
  const BrepSurfaceData& s = m_surfaces[static_cast<std::size_t>(surface_index)];
  return add_face(surface_index, s.component, s.part, s.type, s.attribute);
}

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
  BrepSurfaceData copy(source);
  // Face ids stay with the source, since validate() rejects a face held by two surfaces.
  copy.faces.clear();
  copy.source_ids.clear();
  copy.index = next_id(m_surfaces);
  m_surfaces.push_back(std::move(copy));
  return m_surfaces.back().index;
}

}  // namespace KestGeometry
