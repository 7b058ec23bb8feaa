// Cemented component pairs and plane faces under rivet heads.

#include <cfloat>
#include <cmath>
#include <optional>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

struct CommonAxis {
  const BrepSurfaceData* surface = nullptr;
  Vec3 reference_point;
};

// The axis shared by every cylindrical surface of the component; none when its cylinders
// are not parallel (|cos| < 0.99) or it has none. Faces are taken in ascending id.
std::optional<CommonAxis> rivet_axis(const DequeMesh& mesh, const std::vector<int>& face_ids) {
  std::set<int> seen;
  const BrepSurfaceData* reference = nullptr;
  for (int id : face_ids) {
    const DequeFace* face = mesh.face_at(id);
    if (face == nullptr || face->surface_type != Cylinder) continue;
    if (!seen.insert(face->surface).second) continue;
    const BrepSurfaceData* surface = mesh.surface_at(face->surface);
    if (surface == nullptr) continue;
    if (reference == nullptr) {
      reference = surface;
    } else if (std::fabs(Vec3::dot(surface->axis, reference->axis)) < 0.99) {
      return std::nullopt;
    }
  }
  if (reference == nullptr || reference->faces.empty()) return std::nullopt;
  const DequeFace* first = mesh.face_at(*reference->faces.begin());
  if (first == nullptr || first->first == nullptr || first->first->origin == nullptr) {
    return std::nullopt;
  }
  return CommonAxis{reference, first->first->origin->position};
}

struct RivetRecord {
  double radius = 0.0;
  Vec3 axis;
  Vec3 origin;
  double axial_min = DBL_MAX;
  double axial_max = -DBL_MAX;

  // Radial distance from the axis and axial coordinate from the cylinder's origin.
  std::pair<double, double> measure(const Vec3& p) const {
    const Vec3 d = p - origin;
    const double z = Vec3::dot(d, axis);
    return {(d - axis * z).length(), z};
  }
};

template <class F>
void for_each_outer_vertex(const DequeFace& face, F&& f) {
  const DequeHalfedge* h = face.first;
  if (h == nullptr) return;
  std::size_t steps = 0;
  do {
    if (h->origin != nullptr) f(*h->origin);
    h = h->next;
  } while (h != nullptr && h != face.first && ++steps < DequeFace::kLoopWalkCap);
}

}  // namespace

ContactPairTable::ContactPairTable(const DequeMesh& combined, const KestMesh& mesh) {
  for (const auto& [a, b] : mesh.m_cemented_components) {
    cemented[a].insert(b);
    cemented[b].insert(a);
  }

  // Faces of each component of the combined mesh, ascending.
  std::map<int, std::vector<int>> component_faces;
  for (const DequeFace& face : combined.m_faces) component_faces[face.component].push_back(face.id);

  std::vector<RivetRecord> rivets;
  for (std::size_t c = 0; c < mesh.m_components.size(); ++c) {
    const int part = mesh.m_components[c].part_index;
    if (part < 0 || static_cast<std::size_t>(part) >= mesh.m_parts.size()) continue;
    if (mesh.m_parts[static_cast<std::size_t>(part)].type != KestPartType::Rivet) continue;
    RivetRecord rivet;
    const std::vector<int>& faces = component_faces[static_cast<int>(c)];
    if (std::optional<CommonAxis> axis = rivet_axis(combined, faces)) {
      rivet.axis = axis->surface->axis;
      rivet.origin = axis->surface->origin;
      for (int id : faces) {
        for_each_outer_vertex(*combined.face_at(id), [&](const DequeVertex& v) {
          const auto [r, z] = rivet.measure(v.position);
          if (r > rivet.radius) rivet.radius = r;
          if (z < rivet.axial_min) rivet.axial_min = z;
          if (z > rivet.axial_max) rivet.axial_max = z;
        });
      }
    }
    if (rivet.radius > 0.0) rivets.push_back(rivet);
  }
  if (rivets.empty()) return;

  for (const DequeFace& face : combined.m_faces) {
    if (face.surface_type != Plane) continue;
    for (const RivetRecord& rivet : rivets) {
      if (std::fabs(Vec3::dot(rivet.axis, face.normal)) < 0.99) continue;
      bool covered = true;
      for_each_outer_vertex(face, [&](const DequeVertex& v) {
        const auto [r, z] = rivet.measure(v.position);
        if (!(r <= rivet.radius && z >= rivet.axial_min && z <= rivet.axial_max)) covered = false;
      });
      if (covered) rivet_head_surfaces.insert(face.surface);
    }
  }
}

bool ContactPairTable::is_exempt(const DequeFace& a, const DequeFace& b) const {
  auto it = cemented.find(a.component);
  if (it != cemented.end() && it->second.count(b.component) != 0) return true;
  return rivet_head_surfaces.count(a.surface) != 0 || rivet_head_surfaces.count(b.surface) != 0;
}

}  // namespace KestGeometry
