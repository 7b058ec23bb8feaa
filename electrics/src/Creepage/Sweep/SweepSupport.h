#pragma once
// Small helpers shared by the face sweep's steps and the edge-point expansion: factor
// classes of elements, scaled lengths, domain and inside-body tests, first hits.

#include <cstdint>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"

namespace KestGeometry {
class KestMesh;
class BrepSurfaceData;
struct kest_Face;
}  // namespace KestGeometry

namespace KestElectrics {

class CreepageEdge;
class MeshRayScene;
struct SweepContext;

namespace sweep_support {

using KestGeometry::Vec3;

constexpr double kHalfSqrt2 = 0.7071067811865476;

// Factor classes of faces, half-edges and vertices; none for an index out of the tables.
struct Classes {
  const FactorClasses* tables = nullptr;
  std::uint32_t face(int id) const;
  std::uint32_t halfedge(int id) const;
  std::uint32_t vertex(int id) const;

 private:
  static std::uint32_t at(const std::vector<std::uint32_t>& table, int index);
};

// Length scaled by the factor of the larger of two classes (none counts as lowest).
double scaled(const CreepageParameters& p, double length, std::uint32_t a,
              std::uint32_t b = FactorClasses::kNone);
// Every point counts as inside without a domain.
bool inside_domain(const SweepContext& context, const Vec3& p);
bool inside_body(const SweepContext& context, const Vec3& a, const Vec3& b);
// The first face hit by a ray from o along unit v up to `length` + 0.1; -1 when none.
int first_hit(const MeshRayScene& scene, const Vec3& o, const Vec3& v, double length);
const KestGeometry::BrepSurfaceData* surface_of(const KestGeometry::KestMesh& mesh,
                                                const KestGeometry::kest_Face& face);

}  // namespace sweep_support

}  // namespace KestElectrics
