/*
 * Sorts a conductive element into one of four kinds and derives its label from that kind. Both
 * start by finding the component and part the element lies on, judged by its first B-rep or,
 * without B-reps, its first face. Board elements are then matched against the ECAD nets, and
 * others are judged by their B-rep count. Indices that lead outside the mesh lists leave the place
 * partly or wholly empty.
 */
#include "QuorlitexCore/src/Meta/ConductiveElementKind.h"

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Entities/ConductiveElement.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {

// Points into the mesh's own lists, so it must not outlive a change to them. The part can be null
// while the component is set.
struct ElementPlace {
  const KestGeometry::KestComponent* component = nullptr;
  const KestGeometry::KestPart* part = nullptr;
};

ElementPlace element_place(const KestElectrics::ConductiveElement& element, const KestGeometry::KestMesh& mesh) {
  ElementPlace place;
  int c = -1;
  if (!element.global_breps().empty()) {
    const int brep = *element.global_breps().begin();
    // If this B-rep is out of range, c stays -1 and the place comes back empty; the faces are not
    // tried instead.
    if (KestUtil::in_range(brep, mesh.m_global_surfaces.size())) c = mesh.m_global_surfaces[std::size_t(brep)].first;
  } else if (!element.faces().empty()) {
    // Faces only (no surfaces recorded): the component of the first face.
    const int face = *element.faces().begin();
    if (KestUtil::in_range(face, mesh.m_faces.size())) c = mesh.m_faces[std::size_t(face)].component;
  }
  if (!KestUtil::in_range(c, mesh.m_components.size())) return place;
  place.component = &mesh.m_components[std::size_t(c)];
  const int p = place.component->part_index;
  if (KestUtil::in_range(p, mesh.m_parts.size())) place.part = &mesh.m_parts[std::size_t(p)];
  return place;
}

// The first ECAD net whose copper holds one of the element's surfaces; -1 none.
int covering_signal(const KestElectrics::ConductiveElement& element, const KestGeometry::KestMesh& mesh,
                    const KestECAD::EdaMeshData& signals) {
  // B-reps are the outer loop, so their order counts before that of the nets: if net 5 covers the
  // first B-rep and net 1 only the second, the result is 5.
  for (int brep : element.global_breps()) {
    if (!KestUtil::in_range(brep, mesh.m_global_surfaces.size())) continue;
    const auto& pair = mesh.m_global_surfaces[std::size_t(brep)];
    for (std::size_t n = 0; n < signals.nets.size(); ++n) {
      if (signals.nets[n].pairs.count(pair)) return int(n);
    }
  }
  return -1;
}

}  // namespace

int conductive_element_kind(const KestElectrics::ConductiveElement& element, const Session& session,
                            const KestECAD::EdaMeshData& signals) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  const ElementPlace place = element_place(element, mesh);
  if (place.part && place.part->is_ecad()) return covering_signal(element, mesh, signals) >= 0 ? 0 : 1;
  // Only the counts are compared: with six surfaces on the component, an element of six B-reps is
  // kind 2 and one of four is kind 3.
  if (place.component && element.global_breps().size() == place.component->surface_ids.size()) return 2;
  return 3;
}

std::wstring conductive_element_label(const KestElectrics::ConductiveElement& element, const Session& session,
                                      const KestECAD::EdaMeshData& signals) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  const ElementPlace place = element_place(element, mesh);
  if (!place.component) return {};
  switch (conductive_element_kind(element, session, signals)) {
    case 0:
      // Kind 0 is returned only when covering_signal() found a net, so the same search here cannot
      // give -1 as an index.
      return signals.nets[std::size_t(covering_signal(element, mesh, signals))].name;
    case 1: {
      const int a = place.component->parent_assembly;
      if (KestUtil::in_range(a, mesh.m_assemblies.size())) {
        return KestUtil::utf8_to_wide(mesh.m_assemblies[std::size_t(a)].name());
      }
      return KestUtil::utf8_to_wide(place.component->effective_name(mesh.m_parts));
    }
    default:
      return KestUtil::utf8_to_wide(place.component->effective_name(mesh.m_parts));
  }
}

}  // namespace QuorlitexCore
