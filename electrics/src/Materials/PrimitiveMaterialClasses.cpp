/*
 * Fills the class lists for faces, half-edges and vertices in one constructor, each list built
 * from the one before. Faces are classed by part type and attribute and then evened out with their
 * partners; half-edges take the larger class of their two sides and are levelled across edge fans;
 * vertices take the largest class found on a walk around them. Since kNone is below all real
 * classes, std::max ignores elements without material.
 */
#include "electrics/src/Materials/PrimitiveMaterialClasses.h"

#include <algorithm>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Materials/MaterialGroups.h"

namespace KestElectrics {

namespace {

using KestGeometry::KestMesh;
using KestGeometry::KestPartType;
using KestGeometry::kest_Face;

// The part type of a face; Default for a face without a valid part.
KestPartType part_type_of(const KestMesh& mesh, const kest_Face& face) {
  if (face.part < 0 || static_cast<std::size_t>(face.part) >= mesh.m_parts.size()) {
    return KestPartType::Default;
  }
  return mesh.m_parts[static_cast<std::size_t>(face.part)].type;
}

bool valid_face_index(const KestMesh& mesh, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < mesh.m_faces.size();
}

int face_class(const KestMesh& mesh, const kest_Face& face) {
  // This test comes before the part type, so a conductive face on a board or component has no
  // class either.
  if (face.attribute <= 0) return PrimitiveMaterialClasses::kNone;
  switch (part_type_of(mesh, face)) {
    case KestPartType::Ecad: {
      // The partner index is checked before it is used to reach the face; without a valid board
      // partner the face counts as outer.
      const bool on_board = face.has_partner() && valid_face_index(mesh, face.partner) &&
                            part_type_of(mesh, mesh.m_faces[std::size_t(face.partner)]) ==
                                KestPartType::Ecad;
      return on_board ? PrimitiveMaterialClasses::kBoardInner : PrimitiveMaterialClasses::kBoardOuter;
    }
    case KestPartType::EcadComponent:
      return PrimitiveMaterialClasses::kBoardOuter;
    default:
      // An attribute of 200 falls in group IIIa, which is 2, and gives class 4.
      return PrimitiveMaterialClasses::kFirstCtiClass + cti_class_of_optional_value(face.attribute);
  }
}

int face_value(const std::vector<int>& faces, const kest_Face* face) {
  // Missing faces and ids outside the list read as kNone, so an open border adds nothing to a
  // half-edge.
  if (face == nullptr || face->id < 0 || std::size_t(face->id) >= faces.size()) {
    return PrimitiveMaterialClasses::kNone;
  }
  return faces[std::size_t(face->id)];
}

}  // namespace

PrimitiveMaterialClasses::PrimitiveMaterialClasses(const KestMesh& mesh) {
  faces.resize(mesh.m_faces.size(), kNone);
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    const kest_Face& face = mesh.m_faces[i];
    faces[i] = face_class(mesh, face);
    const int partner = face.partner;
    // A pair is merged when its higher index is reached, because the lower face's own class is
    // known by then. For partners 3 and 7 nothing happens at 3; at 7 the larger class is written
    // to both. Merging at 3 would read the kNone that 7 was filled with.
    if (face.has_partner() && valid_face_index(mesh, partner) && std::size_t(partner) < i) {
      const int shared = std::max(faces[i], faces[std::size_t(partner)]);
      faces[i] = shared;
      faces[std::size_t(partner)] = shared;
    }
  }

  halfedges.resize(mesh.m_halfedges.size(), kNone);
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const KestGeometry::kest_Halfedge& h = mesh.m_halfedges[i];
    const int own = face_value(faces, h.face);
    const int across = h.twin != nullptr ? face_value(faces, h.twin->face) : kNone;
    halfedges[i] = std::max(own, across);
  }

  // Fans are levelled before the vertex pass, so a vertex also sees classes that reach its
  // half-edges only through a fan.
  for (const KestGeometry::EdgeFan& fan : mesh.m_edge_fans) {
    int largest = kNone;
    for (const KestGeometry::kest_Halfedge* h : fan) {
      if (h != nullptr && h->id >= 0 && std::size_t(h->id) < halfedges.size()) {
        largest = std::max(largest, halfedges[std::size_t(h->id)]);
      }
    }
    for (const KestGeometry::kest_Halfedge* h : fan) {
      if (h != nullptr && h->id >= 0 && std::size_t(h->id) < halfedges.size()) {
        halfedges[std::size_t(h->id)] = largest;
      }
    }
  }

  vertices.resize(mesh.m_vertices.size(), kNone);
  const std::size_t step_limit = mesh.m_halfedges.size();
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
    const KestGeometry::kest_Halfedge* start = mesh.m_vertices[i].halfedge;
    int largest = kNone;
    const KestGeometry::kest_Halfedge* h = start;
    // Turns around the vertex by going to the twin of the previous half-edge. It ends at a missing
    // link or back at the start, and the step limit stops it if broken links form a loop that
    // misses the start. Each value read already includes the face across the edge.
    for (std::size_t step = 0; h != nullptr && step < step_limit; ++step) {
      if (h->id >= 0 && std::size_t(h->id) < halfedges.size()) {
        largest = std::max(largest, halfedges[std::size_t(h->id)]);
      }
      if (h->prev == nullptr) break;
      h = h->prev->twin;
      if (h == start) break;
    }
    // A vertex without a half-edge never enters the loop and keeps kNone.
    vertices[i] = largest;
  }
}

}  // namespace KestElectrics
