// Face triangulation: one planar compact face, a square plate with 1,000 small holes in a
// slightly uneven grid, turned out of the coordinate planes.
// Conversion of a part mesh into the compact mesh: a closed torus of about a million triangles.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Matrix.h"

namespace {

using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::DequeMesh;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Triangle;
using KestGeometry::kest_Vertex;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

// Outer square counter-clockwise about +z, holes clockwise; everything turned by `rotation`.
KestMesh make_plate_with_holes(int holes, const KestMath::Matrix3x3& rotation) {
  std::vector<std::vector<Vec3>> loops;
  // The smallest square grid that holds the holes: 10 holes give 4 per row and a plate 50 wide,
  // 1000 give 32 per row and 330 wide.
  const int per_row = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
  const double size = 10.0 * per_row + 10.0;
  loops.push_back({{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}});
  for (int k = 0; k < holes; ++k) {
    // The sine and cosine shift a hole by at most 0.7 and its side stays between 2.5 and 3.5.
    // Within its 10-wide cell it therefore spans at most 5.3 to 10.2, so neighbours never touch
    // and the last column or row stays inside the plate.
    const double x = 6.0 + 10.0 * (k % per_row) + 0.7 * std::sin(1.3 * k);
    const double y = 6.0 + 10.0 * (k / per_row) + 0.7 * std::cos(2.1 * k);
    const double s = 3.0 + 0.5 * std::sin(0.7 * k);
    loops.push_back({{x, y, 0}, {x, y + s, 0}, {x + s, y + s, 0}, {x + s, y, 0}});
  }

  KestMesh mesh(80);
  std::size_t corners = 0;
  for (const auto& loop : loops) corners += loop.size();
  // Sized in full before the loop below, which stores addresses of elements; growing the arrays
  // afterwards could leave those pointers dangling. 1000 holes need 4 + 4000 = 4004 corners.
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
      // Each loop closes on itself: with n = 4, corner 3 is followed by corner 0, and adding n
      // before the modulo makes corner 3 the predecessor of corner 0.
      h.next = &mesh.m_halfedges[first + (i + 1) % n];
      h.prev = &mesh.m_halfedges[first + (i + n - 1) % n];
      h.face = &face;
      v.halfedge = &h;
    }
    // The face points to the outer loop only. Each hole is reached through its first half-edge,
    // listed under face index 0.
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
  // Kept outside the timed loop, like the mesh, so that building the plate is not measured.
  std::vector<kest_Triangle> triangles;
  int result = 0;
  for (auto _ : state) {
    result = mesh.triangulate_compact_face(0, triangles);
    benchmark::DoNotOptimize(triangles.data());
  }
  state.counters["result"] = result;
  // For comparison, splitting a face with n corners and h holes without extra points gives n + 2h
  // - 2 triangles: 62 for 10 holes, 6002 for 1000.
  state.counters["triangles"] = static_cast<double>(triangles.size());
}
BENCHMARK(BM_TriangulateFaceWithHoles)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Torus (radii 100 and 30) of rings x segments grid cells, two triangles each, on one free-form
// surface, final state. Cell (i, j) has corners a = (i, j), b = (i + 1, j), c = (i + 1, j + 1),
// d = (i, j + 1) and the faces (a, b, c) and (a, c, d), half-edges 6 (i * segments + j) + 0..5.
void make_torus(int rings, int segments, DequeMesh& mesh) {
  const double kTwoPi = 6.283185307179586;
  mesh.m_state = 2;
  mesh.m_initialized = true;
  KestGeometry::BrepSurfaceData surface;
  surface.type = KestGeometry::Freeform;
  surface.part = 0;
  surface.component = 0;
  const int s = mesh.add_surface_copy(surface);
  // Vertices are added ring by ring, so (i, j) gets index i * segments + j. The lookup below
  // relies on this order and on a mesh that starts empty.
  for (int i = 0; i < rings; ++i) {
    const double u = kTwoPi * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double v = kTwoPi * j / segments;
      const double w = 100.0 + 30.0 * std::cos(v);
      mesh.add_vertex(w * std::cos(u), w * std::sin(u), 30.0 * std::sin(v));
    }
  }
  // Wraps both indices, so ring `rings` is ring 0 again and the surface closes without duplicate
  // vertices.
  auto vertex = [&](int i, int j) {
    return &mesh.m_vertices[static_cast<std::size_t>(((i + rings) % rings) * segments +
                                                     (j + segments) % segments)];
  };
  // Index of the first of a cell's six half-edges. With 500 segments, cell(0, -1) wraps to segment
  // 499 and gives 2994.
  auto cell = [&](int i, int j) {
    return static_cast<std::size_t>(6 *
                                    (((i + rings) % rings) * segments + (j + segments) % segments));
  };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const std::array<KestGeometry::DequeVertex*, 4> q = {vertex(i, j), vertex(i + 1, j),
                                                           vertex(i + 1, j + 1), vertex(i, j + 1)};
      for (const std::array<int, 3>& corners : {std::array<int, 3>{0, 1, 2}, {0, 2, 3}}) {
        DequeFace* f = mesh.add_face_on_surface(s);
        std::array<DequeHalfedge*, 3> h{};
        for (int k = 0; k < 3; ++k) {
          // The pointers in h are used after further half-edges are added, so add_halfedge must
          // not move existing elements.
          h[k] = mesh.add_halfedge();
          h[k]->origin = q[static_cast<std::size_t>(corners[k])];
          h[k]->face = f;
          // The first half-edge created at a vertex stays its representative.
          if (h[k]->origin->halfedge == nullptr) h[k]->origin->halfedge = h[k];
        }
        for (int k = 0; k < 3; ++k) {
          h[k]->next = h[(k + 1) % 3];
          h[k]->prev = h[(k + 2) % 3];
        }
        f->first = h[0];
        // Both triangles can share the normal of (a, b, c): edges ab and dc are parallel, so the
        // four corners lie in one plane. The corner order makes it point out of the tube.
        f->normal = Vec3::cross(q[1]->position - q[0]->position, q[2]->position - q[0]->position)
                        .normalized();
      }
    }
  }
  // Twins need a second pass because a cell's neighbours, including those across the wrap, must
  // already have their half-edges. Each cell links its own 0 to 3 and offsets 4 and 5 of two
  // neighbours, so every half-edge is paired once.
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const std::size_t e = cell(i, j);
      // The diagonal: c to a in the first triangle, a to c in the second.
      DequeHalfedge::link_twin(mesh.m_halfedges[e + 2], mesh.m_halfedges[e + 3]);
      // Edge a to b runs against c to d of the cell one segment back.
      DequeHalfedge::link_twin(mesh.m_halfedges[e + 0], mesh.m_halfedges[cell(i, j - 1) + 4]);
      // Edge b to c runs against d to a of the cell one ring ahead.
      DequeHalfedge::link_twin(mesh.m_halfedges[e + 1], mesh.m_halfedges[cell(i + 1, j) + 5]);
    }
  }
}

void BM_ConvertPartMeshIntoCompactMesh(benchmark::State& state) {
  DequeMesh source;
  // 1000 x 500 cells give 500,000 vertices, 1,000,000 triangles and 3,000,000 half-edges.
  make_torus(1000, 500, source);
  // One target serves all iterations, so from the second on the conversion writes into a mesh that
  // has been used before.
  KestMesh target(80);
  int result = 0;
  for (auto _ : state) {
    result = source.triangulate_into_mesh(target);
    benchmark::DoNotOptimize(target.m_faces.data());
  }
  std::size_t triangles = 0;
  for (const kest_Face& f : target.m_faces) triangles += f.triangles.size();
  state.counters["result"] = result;
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ConvertPartMeshIntoCompactMesh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
