#pragma once
// Virtual nets for the tests: plane polygons and solid nets built from the geometry test
// solids, with mesh and ray tracer ready.

#include <vector>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

namespace ElectricsTest {

using KestGeometry::Vec3;

inline KestElectrics::ElectricNetVirtualNet plane_net(std::vector<Vec3> corners, const Vec3& normal) {
  KestElectrics::ElectricNetVirtualNet net;
  net.type = KestElectrics::VirtualNetType::Plane;
  net.direction = normal;
  net.polygon = std::move(corners);
  if (!net.polygon.empty()) net.origin = net.polygon.front();
  return net;
}

// The square [x0, x1] x [y0, y1] at height z, counter-clockwise about +z.
inline KestElectrics::ElectricNetVirtualNet square_net(double x0, double y0, double x1, double y1,
                                                       double z = 0.0) {
  return plane_net({Vec3(x0, y0, z), Vec3(x1, y0, z), Vec3(x1, y1, z), Vec3(x0, y1, z)},
                   Vec3(0, 0, 1));
}

inline KestElectrics::ElectricNetVirtualNet point_net(const Vec3& origin, const Vec3& direction,
                                                      double offset) {
  KestElectrics::ElectricNetVirtualNet net;
  net.type = KestElectrics::VirtualNetType::Point;
  net.origin = origin;
  net.direction = direction;
  net.offset = offset;
  return net;
}

// A solid net over the solid's faces (fan-triangulated), with mesh and tracer built.
inline KestElectrics::ElectricNetVirtualNet solid_net(
    const KestGeometryTest::TestSolid& solid,
    KestElectrics::VirtualNetType type = KestElectrics::VirtualNetType::SurfaceCover) {
  KestElectrics::ElectricNetVirtualNet net;
  net.type = type;
  net.face = 0;
  net.points = solid.points;
  for (const auto& s : solid.surfaces) net.surfaces.emplace_back(s);
  for (const auto& f : solid.faces) {
    for (std::size_t i = 2; i < f.loop.size(); ++i) {
      net.triangles.push_back({f.loop[0], f.loop[i - 1], f.loop[i]});
      net.triangle_surfaces.push_back(f.surface);
    }
  }
  net.rebuild_mesh();
  net.rebuild_ray_tracer();
  return net;
}

}  // namespace ElectricsTest
