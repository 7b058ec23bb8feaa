/*
 * Computes a distance-factor class for each face, half-edge and vertex by passing the largest
 * class outwards from faces to half-edges to vertices. The passes must run in this order, since
 * each reads the finished result of the one before; the edge fans are levelled between the
 * half-edge and vertex passes. Codes stay signed until the end, with -1 for no class, so that
 * std::max lets any real class win over it, and to_class converts them last.
 */
#include "electrics/src/Materials/MaterialCodes.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Materials/MaterialGroups.h"

namespace KestElectrics {

namespace {

KestGeometry::KestPartType part_type(const KestGeometry::KestMesh& mesh, int part) {
  // A face without a valid part gets the Default type and is therefore classed by its CTI value in
  // own_face_code.
  if (part < 0 || static_cast<std::size_t>(part) >= mesh.m_parts.size())
    return KestGeometry::KestPartType::Default;
  return mesh.m_parts[static_cast<std::size_t>(part)].type;
}

bool valid_face(const KestGeometry::KestMesh& mesh, int face) {
  return face >= 0 && static_cast<std::size_t>(face) < mesh.m_faces.size();
}

int own_face_code(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Face& f) {
  using KestGeometry::KestPartType;
  if (f.attribute <= 0) return -1;
  const KestPartType type = part_type(mesh, f.part);
  if (type == KestPartType::Ecad) {
    if (f.has_partner() && valid_face(mesh, f.partner)) {
      const KestGeometry::kest_Face& p = mesh.m_faces[static_cast<std::size_t>(f.partner)];
      // The partner must belong to a different board part; a partner within the same part leaves
      // the face an outer one.
      if (p.part != f.part && part_type(mesh, p.part) == KestPartType::Ecad) return 0;
    }
    return 1;
  }
  if (type == KestPartType::EcadComponent) return 1;
  // The attribute serves as the CTI value here: 450 falls in group II, which is 1, and gives code
  // 3.
  return static_cast<int>(cti_class_of_value(f.attribute)) + 2;
}

std::uint32_t to_class(int code) {
  return code < 0 ? FactorClasses::kNone : static_cast<std::uint32_t>(code);
}

}  // namespace

FactorClasses compute_material_codes(const KestGeometry::KestMesh& mesh) {
  const std::size_t face_count = mesh.m_faces.size();
  std::vector<int> own(face_count);
  for (std::size_t i = 0; i < face_count; ++i) own[i] = own_face_code(mesh, mesh.m_faces[i]);
  // The partner step reads from own and writes to faces, so a raised class is not passed on along
  // a chain of partners and the result does not depend on face order. A board face of code 1 whose
  // partner has code 4 becomes 4.
  std::vector<int> faces(own);
  for (std::size_t i = 0; i < face_count; ++i) {
    const KestGeometry::kest_Face& f = mesh.m_faces[i];
    if (f.has_partner() && valid_face(mesh, f.partner))
      faces[i] = std::max(own[i], own[static_cast<std::size_t>(f.partner)]);
  }

  const auto face_code = [&](const KestGeometry::kest_Face* f) {
    // Faces are looked up by their stored id, which has to equal their position in m_faces for the
    // class to be the right one.
    return f != nullptr && valid_face(mesh, f->id) ? faces[static_cast<std::size_t>(f->id)] : -1;
  };
  std::vector<int> halfedges(mesh.m_halfedges.size(), -1);
  for (std::size_t i = 0; i < halfedges.size(); ++i) {
    const KestGeometry::kest_Halfedge& h = mesh.m_halfedges[i];
    halfedges[i] = face_code(h.face);
    if (h.twin != nullptr) halfedges[i] = std::max(halfedges[i], face_code(h.twin->face));
  }
  const auto valid_halfedge = [&](const KestGeometry::kest_Halfedge* h) {
    return h != nullptr && h->id >= 0 && static_cast<std::size_t>(h->id) < halfedges.size();
  };
  // Two rounds per fan: the first finds the largest class, the second gives it to all valid
  // members. Null entries and ids out of range are skipped in both.
  for (const KestGeometry::EdgeFan& fan : mesh.m_edge_fans) {
    int largest = -1;
    for (const KestGeometry::kest_Halfedge* h : fan)
      if (valid_halfedge(h))
        largest = std::max(largest, halfedges[static_cast<std::size_t>(h->id)]);
    for (const KestGeometry::kest_Halfedge* h : fan)
      if (valid_halfedge(h)) halfedges[static_cast<std::size_t>(h->id)] = largest;
  }

  std::vector<int> vertices(mesh.m_vertices.size(), -1);
  for (std::size_t i = 0; i < halfedges.size(); ++i) {
    const KestGeometry::kest_Halfedge& h = mesh.m_halfedges[i];
    // Both ends are updated, the half-edge's origin and the origin of its next one, so a vertex
    // also gets the classes of half-edges that arrive at it. A vertex that no half-edge reaches
    // keeps -1.
    for (const KestGeometry::kest_Halfedge* end :
         {static_cast<const KestGeometry::kest_Halfedge*>(&h),
          static_cast<const KestGeometry::kest_Halfedge*>(h.next)}) {
      if (end == nullptr || end->origin == nullptr) continue;
      const int v = end->origin->id;
      if (v >= 0 && static_cast<std::size_t>(v) < vertices.size())
        vertices[static_cast<std::size_t>(v)] =
            std::max(vertices[static_cast<std::size_t>(v)], halfedges[i]);
    }
  }

  FactorClasses classes;
  classes.faces.reserve(face_count);
  for (const int c : faces) classes.faces.push_back(to_class(c));
  classes.halfedges.reserve(halfedges.size());
  for (const int c : halfedges) classes.halfedges.push_back(to_class(c));
  classes.vertices.reserve(vertices.size());
  for (const int c : vertices) classes.vertices.push_back(to_class(c));
  return classes;
}

}  // namespace KestElectrics
