// Face triangulation: one planar compact face, a square plate with 1,000 small holes in a
// slightly uneven grid, turned out of the coordinate planes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/math/Matrix.h"

namespace {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Triangle;
using KestGeometry::kest_Vertex;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

// Outer square counter-clockwise about +z, holes clockwise; everything turned by `rotation`.
KestMesh make_plate_with_holes(int holes, const KestMath::Matrix3x3& rotation) {
  std::vector<std::vector<Vec3>> loops;
  const int per_row = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
  const double size = 10.0 * per_row + 10.0;
  loops.push_back({{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}});
  for (int k = 0; k < holes; ++k) {
    const double x = 6.0 + 10.0 * (k % per_row) + 0.7 * std::sin(1.3 * k);
    const double y = 6.0 + 10.0 * (k / per_row) + 0.7 * std::cos(2.1 * k);
    const double s = 3.0 + 0.5 * std::sin(0.7 * k);
    loops.push_back({{x, y, 0}, {x, y + s, 0}, {x + s, y + s, 0}, {x + s, y, 0}});
  }

  KestMesh mesh(80);
  std::size_t corners = 0;
  for (const auto& loop : loops) corners += loop.size();
  mesh.m_vertices.resize(corners);
  mesh.m_halfedges.resize(corners);
  mesh.m_faces.resize(1);
  kest_Face& face = mesh.m_faces[0];
  face.id = 0;
  face.normal = rotation * Vec3(0, 0, 1);
  face.flag = 1;
  std::size_t next = 0;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    const std::size_t first = next;
    const std::size_t n = loops[l].size();
    for (std::size_t i = 0; i < n; ++i) {
      kest_Vertex& v = mesh.m_vertices[first + i];
      v.id = static_cast<int>(first + i);
      v.position = rotation * loops[l][i];
      kest_Halfedge& h = mesh.m_halfedges[first + i];
      h.id = static_cast<int>(first + i);
      h.origin = &v;
      h.next = &mesh.m_halfedges[first + (i + 1) % n];
      h.prev = &mesh.m_halfedges[first + (i + n - 1) % n];
      h.face = &face;
      v.halfedge = &h;
    }
    if (l == 0) {
      face.halfedge = &mesh.m_halfedges[first];
    } else {
      mesh.m_related_halfedges_2[0].push_back(&mesh.m_halfedges[first]);
    }
    next += n;
  }
  mesh.m_current_state = 3;
  return mesh;
}

void BM_TriangulateFaceWithHoles(benchmark::State& state) {
  const int holes = static_cast<int>(state.range(0));
  const KestMesh mesh = make_plate_with_holes(
      holes, KestMath::rotation_matrix_degrees(Vec3(1, 2, 3).normalized(), 37.0));
  std::vector<kest_Triangle> triangles;
  int result = 0;
  for (auto _ : state) {
    result = mesh.triangulate_compact_face(0, triangles);
    benchmark::DoNotOptimize(triangles.data());
  }
  state.counters["result"] = result;
  state.counters["triangles"] = static_cast<double>(triangles.size());
}
BENCHMARK(BM_TriangulateFaceWithHoles)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
