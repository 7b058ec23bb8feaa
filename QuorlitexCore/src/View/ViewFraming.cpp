/*
 * Measures what is shown or selected as a bounding box and derives a viewing camera from such a
 * box. Both box functions start empty and grow by merging stored boxes; the entity variant also
 * adds face corners point by point. The camera function needs a box with real limits, so a caller
 * must handle the empty result that the entity variant can return. Only the cutting-plane setter
 * writes to the session.
 */
#include "QuorlitexCore/src/View/ViewFraming.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Entities/ElectricEntityAccess.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"

namespace QuorlitexCore {

using Vec = KestMath::Vec3Prototype<double>;

void set_cutting_plane_state(Session& session, const CuttingPlaneSnapshot& snapshot) {
  VisibilityState state = session.m_session_view.get_visibility_state();
  state.cutting_planes = snapshot;
  session.m_session_view.set_visibility_state(std::move(state));
}

KestMath::BoundingBox compute_entities_bounding_box(const KestGeometry::KestMesh& mesh,
                                                    const std::vector<KestElectrics::ElectricNet>& nets,
                                                    const VisibilityState& state) {
  KestMath::BoundingBox box;
  for (const Visibility& entry : state.components) {
    if (entry.visible && entry.index >= 0 && std::size_t(entry.index) < mesh.m_components.size())
      box.merge(mesh.m_components[std::size_t(entry.index)].bounding_box);
  }
  for (const Visibility& entry : state.virtual_nets) {
    if (entry.visible && entry.index >= 0 && std::size_t(entry.index) < nets.size())
      box.merge(nets[std::size_t(entry.index)].bounding_box());
  }
  // An xmin still equal to that of a fresh box means that no merge moved it.
  if (box.xmin == KestMath::BoundingBox().xmin) {
    box.extend(KestMath::Vec3d(1.0, 1.0, 1.0));
    box.extend(KestMath::Vec3d(-1.0, -1.0, -1.0));
  }
  return box;
}

KestMath::BoundingBox compute_entity_geometry_bounding_box(const KestGeometry::KestMesh& mesh,
                                                           const KestElectrics::ElectricEntityAccess& nets,
                                                           const std::set<int>& ids) {
  KestMath::BoundingBox box;
  for (const int id : ids) {
    const KestElectrics::ElectricEntity* entity = nullptr;
    try {
      entity = &nets.entity(id);
    } catch (const std::out_of_range&) {
      continue;
    }
    for (const unsigned c : nets.Components(*entity))
      if (c < mesh.m_components.size()) box.merge(mesh.m_components[c].bounding_box);
    // The set drops duplicates, and one call then covers all B-reps of the entity.
    std::set<int> breps;
    for (const int b : nets.GlobalBreps(*entity)) breps.insert(b);
    if (!breps.empty()) box.merge(mesh.global_surfaces_bounding_box(breps));
    for (const int f : nets.KestFaces(*entity)) {
      if (!KestUtil::is_index_of(f, mesh.m_faces)) continue;
      KestGeometry::walk_loop(mesh.m_faces[static_cast<std::size_t>(f)].halfedge, mesh.m_halfedges.size(),
                              [&](const KestGeometry::kest_Halfedge& h) {
                                if (h.origin == nullptr) return false;
                                // Origins suffice: around a closed loop each corner is the origin
                                // of a halfedge.
                                box.extend(h.origin->position);
                                return true;
                              });
    }
    // Virtual nets: a net's own, a group's through its members.
    for (const int n : nets.NetIndices(*entity)) {
      try {
        box.merge(nets.entity(n).bounding_box());
      } catch (const std::out_of_range&) {
      }
    }
  }
  return box;
}

CameraState camera_state_for_bounding_box(const KestMath::BoundingBox& box, double field_of_view) {
  const Vec centre((box.xmin + box.xmax) * 0.5, (box.ymin + box.ymax) * 0.5, (box.zmin + box.zmax) * 0.5);
  // The floor keeps flat boxes usable: with two zero half sizes all face areas would be 0 and
  // could not be normalized.
  const double hx = std::max(box.xmax - centre.x, 1e-8);
  const double hy = std::max(box.ymax - centre.y, 1e-8);
  const double hz = std::max(box.zmax - centre.z, 1e-8);

  // Each component is the area of the faces across that axis. Half sizes 10, 10, 1 give (10, 10,
  // 100), about (0.10, 0.10, 0.99) normalized, so the camera looks mainly along z. Adding 0.4
  // keeps every component of d negative, hence d is never parallel to an axis and the cross
  // product below never vanishes.
  const Vec faces = Vec(hy * hz, hx * hz, hx * hy).normalized();
  const Vec d = (-(faces + Vec(0.4, 0.4, 0.4))).normalized();
  const Vec candidate = hy > hx && hy > hz ? Vec(0.0, 0.0, 1.0) : Vec(0.0, 1.0, 0.0);
  const Vec right = Vec::cross(d, candidate).normalized();
  const Vec up = Vec::cross(right, d).normalized();
  const double half_angle = field_of_view * 0.5 * std::numbers::pi / 180.0;
  // The half diagonal is the radius of a sphere around the box, which touches the view cone at
  // radius / sin(half angle). The cube from -1 to 1 at 60 degrees gives 1.732 / 0.5 = 3.464. The
  // angle must lie above 0 and below 180.
  const double distance = Vec(hx, hy, hz).length() / std::sin(half_angle);
  return {centre - d * distance, d, up, right};
}

}  // namespace QuorlitexCore
