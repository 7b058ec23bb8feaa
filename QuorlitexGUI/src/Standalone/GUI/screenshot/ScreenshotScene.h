#pragma once
// What the ray-traced pictures need from the session: the materials of the hits, triangle
// meshes of the virtual nets, and the box of the geometry a picture shows.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "KestRendering/src/raytracing/Raytracer.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {
class KestMesh;
struct KestComponent;
}
namespace KestElectrics {
class DomainElectricNets;
class ElectricNetVirtualNet;
}  // namespace KestElectrics

namespace quorlitex {

class Options;

// The payload of every user id the pictures hand to the ray tracer.
struct GeometryId {
  int id = 0;                       // global surface id, or net index for a virtual net
  bool is_electric_entity = false;  // true: a virtual net of the net `id`

  friend bool operator==(const GeometryId&, const GeometryId&) = default;
};

// True leaves the geometry of the id out.
using ScreenshotFilter = std::function<bool(const KestRaytracing::UserId&)>;

// Materials 0-9: unassigned, conductor, insulator, highlight, special part, each opaque
// (even) and transparent (odd); custom colours from 10 on, made once per colour.
class ScreenshotMaterialSelector {
 public:
  // Colour option lookup: RGB in [0, 1].
  using ColorOption = std::function<KestRaytracing::Color(const char* key)>;

  ScreenshotMaterialSelector(const KestGeometry::KestMesh& mesh, const Options& options, bool use_custom_colours);
  ScreenshotMaterialSelector(const KestGeometry::KestMesh& mesh, const ColorOption& options, bool use_custom_colours);

  // Safe to call from several threads at once.
  unsigned SelectMaterial(const KestRaytracing::UserId& id, bool highlighted, bool transparent);
  const KestRaytracing::MaterialTable& GetMaterialTable() const { return m_material_table; }

 private:
  struct CachedColour {
    int transparency_key;
    KestRaytracing::Color colour;
    unsigned index;
  };

  const KestGeometry::KestMesh& m_mesh;
  KestRaytracing::MaterialTable m_material_table;
  std::uint32_t m_next_material_index = 10;
  std::vector<CachedColour> m_colour_cache;
  bool m_use_custom_colours;
  std::mutex m_cache_mutex;
};

class VirtualNetSceneObjectCreator {
 public:
  virtual ~VirtualNetSceneObjectCreator() = default;
  // Triangles with the user id GeometryId{net_index, true}.
  virtual KestRaytracing::Scene create(int net_index, const KestElectrics::ElectricNetVirtualNet& net) const = 0;
};

// A sphere of radius 0.4 around the point.
class PointVirtualNetSceneObjectCreator final : public VirtualNetSceneObjectCreator {
 public:
  KestRaytracing::Scene create(int net_index, const KestElectrics::ElectricNetVirtualNet& net) const override;
};

// A slab 0.1 thick over the polygon (fans from the first corner: convex polygons).
class PlaneVirtualNetSceneObjectCreator final : public VirtualNetSceneObjectCreator {
 public:
  KestRaytracing::Scene create(int net_index, const KestElectrics::ElectricNetVirtualNet& net) const override;
};

// The virtual net's own triangles, flat shaded.
class SurfaceVirtualNetSceneObjectCreator final : public VirtualNetSceneObjectCreator {
 public:
  KestRaytracing::Scene create(int net_index, const KestElectrics::ElectricNetVirtualNet& net) const override;
};

// 1 point, 2 plane, 3 and 4 surface; std::invalid_argument "Unknown virtual net type" else.
std::unique_ptr<VirtualNetSceneObjectCreator> CreateVirtualNetSceneObjectCreator(int type);

// Unit sphere: 1986 vertices (poles and 31 rings of 64) and 3968 triangles.
struct UnitSphere {
  std::vector<KestMath::Vec3d> vertices;
  std::vector<std::array<int, 3>> triangles;
};
const UnitSphere& BuildUnitSphere();

// Assembly transformation times the component's own (translation in the fourth column).
KestMath::Matrix4x4 ComponentWorldMatrix(const KestGeometry::KestMesh& mesh, const KestGeometry::KestComponent& component);
KestMath::Vec3d TransformPoint(const KestMath::Matrix4x4& m, const KestMath::Vec3d& p);

KestMath::BoundingBox ComponentBoundingBox(const KestGeometry::KestMesh& mesh, const ScreenshotFilter& filter,
                                           int component);
KestMath::BoundingBox SceneBoundingBox(const KestGeometry::KestMesh& mesh,
                                       const KestElectrics::DomainElectricNets& nets, const ScreenshotFilter& filter);

}  // namespace quorlitex
