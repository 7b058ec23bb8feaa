/*
 * Splits a clearance run by ECAD part tags. The constructor looks once for an ECAD part that still
 * has a component taking part; without one, groups() stays empty. The exclusion queries compare a
 * face's part tag with the id last given to select() and let everything through while that id is
 * negative. The group lookups bring an edge, face or vertex down to a face and read its part's
 * tag, and isWithinGroup() compares two such tags.
 */
#include "electrics/src/Clearance/EcadContextSelector.h"

#include "KestGeometry/src/Core/KestMesh.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::KestPart;
using KestGeometry::KestPartType;

namespace {

// The part a face belongs to; null for a face without a valid part index.
const KestPart* face_part(const KestGeometry::KestMesh& mesh, const kest_Face& face) {
  if (face.part < 0 || std::size_t(face.part) >= mesh.m_parts.size()) return nullptr;
  return &mesh.m_parts[std::size_t(face.part)];
}

}  // namespace

EcadContextSelector::EcadContextSelector(const KestGeometry::KestMesh& mesh,
                                         const VirtualNetRanges& virtual_net_ranges, bool enabled)
    : m_mesh(mesh), m_ranges(virtual_net_ranges) {
  if (!enabled) return;
  for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
    // One such part settles the flag, so the scan stops. When the ECAD parts are all wholly
    // excluded, the flag stays false and baseContext() gives -2.
    if (mesh.m_parts[p].is_ecad() && !mesh.are_all_part_components_excluded(int(p))) {
      m_has_ecad_groups = true;
      break;
    }
  }
}

std::set<int> EcadContextSelector::groups() const {
  std::set<int> result;
  if (!m_has_ecad_groups) return result;
  for (std::size_t p = 0; p < m_mesh.m_parts.size(); ++p) {
    const KestPart& part = m_mesh.m_parts[p];
    if (part.type == KestPartType::EcadComponent && !m_mesh.are_all_part_components_excluded(int(p))) {
      result.insert(part.tag);
    }
  }
  return result;
}


bool EcadContextSelector::is_group_component(const kest_Face& face) const {
  const KestPart* part = face_part(m_mesh, face);
  return part && part->type == KestPartType::EcadComponent && part->tag == m_current;
}

bool EcadContextSelector::isFaceExcluded(const kest_Face& face) const {
  if (m_current < 0) return false;
  return !is_group_component(face);
}

bool EcadContextSelector::isEdgeExcluded(const kest_Halfedge& h) const {
  if (m_current < 0) return false;
  // One side outside the group is enough, so an edge between a component and its surroundings
  // drops out too. Face and twin must both be set.
  return !(is_group_component(*h.face) && is_group_component(*h.twin->face));
}

std::optional<EcadGroup> EcadContextSelector::groupOfFace(const kest_Face& face) const {
  const KestPart* part = face_part(m_mesh, face);
  if (!part || !part->is_ecad_or_ecad_component()) return std::nullopt;
  return EcadGroup{part->tag, part->is_ecad()};
}

std::optional<EcadGroup> EcadContextSelector::groupOfEdge(const kest_Halfedge& h) const {
  const KestPart* part = face_part(m_mesh, *h.face);
  // When both sides are ECAD parts, the half-edge's own face decides.
  if (part && part->is_ecad_or_ecad_component()) return groupOfFace(*h.face);
  return groupOfFace(*h.twin->face);
}

std::optional<EcadGroup> EcadContextSelector::groupOfPrimitive(EncodedPrimitive id) const {
  const DecodedPrimitive p = primitive_kind(id, m_mesh, m_ranges);
  switch (p.kind) {
    case PrimitiveKind::Edge:
      return groupOfEdge(m_mesh.m_halfedges[p.index]);
    case PrimitiveKind::Face:
      return groupOfFace(m_mesh.m_faces[p.index]);
    case PrimitiveKind::Vertex: {
      const kest_Halfedge* start = m_mesh.m_vertices[p.index].halfedge;
      const kest_Halfedge* h = start;
      // Turns around the vertex through twin and next. A border without a twin ends the turn, and
      // the step limit ends a ring that does not return to its start.
      for (int step = 0; h && step < KestGeometry::kCompactLoopStepLimit; ++step) {
        if (auto g = groupOfFace(*h->face)) return g;
        if (h->twin) {
          if (auto g = groupOfFace(*h->twin->face)) return g;
        }
        h = h->twin ? h->twin->next : nullptr;
        if (h == start) break;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

bool EcadContextSelector::isWithinGroup(EncodedPrimitive a, EncodedPrimitive b) const {
  if (!m_base_pass) return false;
  const std::optional<EcadGroup> ga = groupOfPrimitive(a);
  const std::optional<EcadGroup> gb = groupOfPrimitive(b);
  // Two components with tag 3, neither board-derived, give false; if one of them is board-derived,
  // true.
  return ga && gb && ga->group == gb->group && (ga->board_derived || gb->board_derived);
}

}  // namespace KestElectrics
