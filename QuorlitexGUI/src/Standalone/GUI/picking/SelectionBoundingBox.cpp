/*
 * Computes the box that encloses the current selection by merging boxes or vertices according to
 * the selection mode. Assemblies and parts are reduced to their components, surfaces are looked up
 * in one of two tables, and nets prefer the box of the displayed paths. The result is then checked
 * for emptiness and its thin axes are widened.
 */
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {

namespace {

// Looks at the x axis alone. The negated comparison also counts a NaN bound as empty, which xmin >
// xmax would not.
bool is_empty(const KestMath::BoundingBox& box) { return !(box.xmin <= box.xmax); }

void merge_components(KestMath::BoundingBox& box, const KestGeometry::KestMesh& mesh,
                      const auto& components) {
  for (int c : components)
    if (KestUtil::is_index_of(c, mesh.m_components))
      box.merge(mesh.m_components[static_cast<std::size_t>(c)].bounding_box);
}

// The vertices of the compact faces of a surface, walking each face's outer loop.
void extend_by_compact_surface(KestMath::BoundingBox& box, const KestGeometry::KestMesh& mesh,
                               int surface) {
  if (!KestUtil::is_index_of(surface, mesh.m_surfaces)) return;
  for (int f : mesh.m_surfaces[static_cast<std::size_t>(surface)].faces) {
    if (!KestUtil::is_index_of(f, mesh.m_faces)) continue;
    KestGeometry::walk_loop(mesh.m_faces[static_cast<std::size_t>(f)].halfedge,
                            mesh.m_halfedges.size(), [&](const KestGeometry::kest_Halfedge& h) {
                              if (!h.origin) return false;
                              box.extend(h.origin->position);
                              return true;
                            });
  }
}

}  // namespace

bool Picking::GetSelectionBoundingBox(KestMath::BoundingBox& box) {
  // Both early exits come before the reset of box, so the caller's value survives them; a false
  // returned further down leaves the reset box.
  const int step = environment->WorkflowStep();
  if (step <= 1 || !activeSession) return false;
  // Decides which table the surface ids index: m_surfaces when true, the global surfaces
  // otherwise. At step 2 the check box has no effect yet.
  const bool computational = step > 2 && environment->ComputationalGeometryChecked();
  const auto& session = activeSession->read();
  const auto& mesh = session.m_model;
  box = KestMath::BoundingBox{};
  switch (mode) {
    case SelectionMode::None: break;
    case SelectionMode::Assembly:
      for (int a : assemblies)
        if (KestUtil::is_index_of(a, mesh.m_assemblies))
          merge_components(box, mesh,
                           mesh.m_assemblies[static_cast<std::size_t>(a)].component_indices());
      break;
    case SelectionMode::Part:
      for (int p : items)
        if (KestUtil::is_index_of(p, mesh.m_parts))
          merge_components(box, mesh, mesh.m_parts[static_cast<std::size_t>(p)].component_indices);
      break;
    case SelectionMode::Component: merge_components(box, mesh, items); break;
    case SelectionMode::Surface:
      if (computational) {
        for (int s : items) extend_by_compact_surface(box, mesh, s);
      } else {
        box.merge(mesh.global_surfaces_bounding_box(items));
      }
      break;
    case SelectionMode::ElectricNet: {
      // A non-empty path box is used alone; the surfaces and boxes of the selected nets count only
      // when no path is displayed.
      KestMath::BoundingBox paths = RequestPathBounds.emit();
      if (!is_empty(paths)) {
        paths.scale(0.1, 0.0);
        box = paths;
        break;
      }
      const auto& nets = session.current_domain().electric_nets_const().nets();
      for (int n : items) {
        if (!KestUtil::is_index_of(n, nets)) continue;
        const auto& net = nets[static_cast<std::size_t>(n)];
        box.merge(mesh.global_surfaces_bounding_box(net.global_breps()));
        box.merge(net.bounding_box());
      }
      break;
    }
  }
  // This test has to precede the widening, which would otherwise work on the bounds of a box that
  // encloses nothing.
  if (is_empty(box)) return false;
  auto widen = [](double& lo, double& hi) {
    // An extent below 1 grows by 2 on both sides: 3 to 3 becomes 1 to 5, while an extent of
    // exactly 1 stays as it is.
    if (hi - lo < 1.0) {
      lo -= 2.0;
      hi += 2.0;
    }
  };
  widen(box.xmin, box.xmax);
  widen(box.ymin, box.ymax);
  widen(box.zmin, box.zmax);
  return true;
}

}  // namespace quorlitex
