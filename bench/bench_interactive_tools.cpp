// The interactive tools against one 60 Hz frame (16.7 ms): the render geometry of 1,000 plane
// and surface-cover virtual nets (what a rebuild uploads), and one snapping search over every
// surface of a 10^5-face assembly (what a hover does while an element is picked). Each prints
// its ratio to the frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <set>
#include <memory>
#include <vector>

#include "KestGeometry/tests/support/GridCube.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VirtualNetManager.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"

namespace {

using V = KestGeometry::Vec3;
// In seconds, the same unit as the clock sums below, so a ratio counter of 1.0 means one pass used
// up the whole frame.
constexpr double kFrame = 1.0 / 60.0;

// Alternates the two kinds, 500 of each, so that one pass over the result exercises both geometry
// paths.
std::vector<KestElectrics::ElectricNetVirtualNet> thousand_nets() {
  std::vector<KestElectrics::ElectricNetVirtualNet> nets;
  const KestGeometryTest::TestSolid box =
      KestGeometryTest::make_box(V(0, 0, 0), V(1, 1, 1), KestGeometryTest::FaceStyle::Polygons);
  for (int i = 0; i < 1000; ++i) {
    KestElectrics::ElectricNetVirtualNet net;
    if (i % 2 == 0) {
      net.type = KestElectrics::VirtualNetType::Plane;
      net.direction = V(0, 0, 1);
      for (int k = 0; k < 8; ++k) {
        // Steps of 45 degrees around a circle of radius 1 centred at (i, 0): k = 2 gives (i, 1,
        // 0). The corners run counter-clockwise seen from +z, which agrees with the direction (0,
        // 0, 1).
        const double a = k * 3.14159265358979 / 4;
        net.polygon.push_back(V(i + std::cos(a), std::sin(a), 0));
      }
    } else {
      net.type = KestElectrics::VirtualNetType::SurfaceCover;
      net.points = box.points;
      for (const auto& s : box.surfaces) net.surfaces.emplace_back(s);
      for (const auto& f : box.faces)
        for (std::size_t j = 2; j < f.loop.size(); ++j) {
          // Fan from the loop's first corner: a four-corner loop gives (0, 1, 2) and (0, 2, 3),
          // and a loop with fewer than three corners gives nothing. The fan relies on convex
          // faces, which a box has.
          net.triangles.push_back({f.loop[0], f.loop[j - 1], f.loop[j]});
          // Runs parallel to the triangle list, so exactly one surface entry must follow each
          // triangle.
          net.triangle_surfaces.push_back(f.surface);
        }
      // Comes last because points, surfaces and triangles must all be in place first.
      net.rebuild_mesh();
    }
    nets.push_back(std::move(net));
  }
  return nets;
}

// The nets are built once outside the timing; an iteration regenerates the geometry of all of them
// and times only that.
void BM_VirtualNetRenderGeometry(benchmark::State& state) {
  const auto nets = thousand_nets();
  std::size_t vertices = 0;
  // This untimed pass also supplies the vertex counter, so the timed loop needs no bookkeeping
  // beyond its own count.
  for (const auto& n : nets) vertices += quorlitex::build_virtual_net_geometry(n, false).positions.size();  // warm
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t count = 0;
    for (const auto& n : nets) count += quorlitex::build_virtual_net_geometry(n, false).positions.size();
    // Without a use of the count the compiler could drop the work being measured.
    benchmark::DoNotOptimize(count);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  // Mean seconds per iteration over the frame: 20 iterations totalling 0.1 s give 0.005 s each, a
  // ratio of 0.3.
  state.counters["ratio_to_60Hz_frame"] = total / static_cast<double>(state.iterations()) / kFrame;
}

void BM_SnappingPass(benchmark::State& state) {
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  const int part = KestGeometryTest::add_test_part(session->m_model, KestGeometryTest::make_grid_cube(92), "grid", {});
  // Takes the last component, so this must stay directly after the part is added.
  const int component = static_cast<int>(session->m_model.m_components.size()) - 1;
  const std::size_t surfaces = session->m_model.m_parts[static_cast<std::size_t>(part)].mesh.m_surfaces.size();
  std::set<int> ids;
  for (std::size_t s = 0; s < surfaces; ++s) {
    // The size before the append is the index the new entry will get, so both id uses must precede
    // the emplace_back below.
    ids.insert(static_cast<int>(session->m_model.m_global_surfaces.size()));
    session->m_model.m_components[static_cast<std::size_t>(component)].surface_ids.push_back(
        static_cast<int>(session->m_model.m_global_surfaces.size()));
    session->m_model.m_global_surfaces.emplace_back(component, static_cast<int>(s));
  }
  // Read now because the session is moved away on the next statement and the local pointer is null
  // afterwards.
  const double faces = static_cast<double>(session->m_model.m_parts[static_cast<std::size_t>(part)].mesh.m_faces.size());
  QuorlitexCore::ActiveSession active(std::move(session), std::make_unique<QuorlitexCore::OptionsAccess>());
  auto undo = std::make_shared<quorlitex::UndoManager>([](bool, bool) {});
  quorlitex::Positioning tool(nullptr, undo, nullptr);
  quorlitex::Positioning::Hooks hooks;
  // The hook keeps a plain address, so the active session is declared before the tool and outlives
  // it.
  hooks.session = &active;
  hooks.uses_face_ids = [] { return false; };
  tool.SetHooks(hooks);
  quorlitex::SnapElement e;
  e.kind = quorlitex::SnapElement::Vertex;
  // Needs at least one surface, since the first id is dereferenced.
  tool.FindSnapElement(e, ids, *ids.begin(), V(5, 5, 10));  // warm
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The same element object carries the request in and the found point out, so the kind is set
    // again before each search; the warm-up used another kind.
    e.kind = quorlitex::SnapElement::VertexOrEdge;
    tool.FindSnapElement(e, ids, *ids.begin(), V(3.3, 4.4, 10));
    benchmark::DoNotOptimize(e.point);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["faces"] = faces;
  state.counters["ratio_to_60Hz_frame"] = total / static_cast<double>(state.iterations()) / kFrame;
}

// Manual time makes the library report the values given to SetIterationTime instead of its own
// clock.
BENCHMARK(BM_VirtualNetRenderGeometry)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnappingPass)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
