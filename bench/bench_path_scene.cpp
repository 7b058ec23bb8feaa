// The path scene and the path stencil: rebuilding "Paths" and "SelectedPaths" for 10^4 path
// segments under a changing selection, the frame work that follows (the vertex arrays made from
// the rebuilt geometry, finished on the GPU), and the stencil's per-frame ray casting for a
// 500 mm path behind a 10^6-triangle sphere.
//
// Ceilings: the update against memcpy of the geometry bytes it builds (two vertices of 16 + 16
// + 8 bytes and two 4-byte indices per segment, copied in the same run); the frame against
// one frame at 60 Hz; the ray casting against Embree's own single-ray loop (rtcIntersect1, one
// ray per sample point, on the same scene). Needs OpenGL: run through cmake/run-headless.sh.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <QGuiApplication>
#include <QOpenGLContext>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/MemcpyCeiling.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Configurations/Config.h"
#include "KestRendering/src/gl/GLResources.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/Deprecated/PathStencil.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/View3D/PathScene.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/GlewSupport.h"
#include "QuorlitexGUI/tests/GlContext.h"

using namespace QuorlitexCore;
using Vec3 = KestMath::Vec3Prototype<double>;

namespace {

// Together these two sizes give 10,000 segments. The update benchmark also derives its memcpy byte
// count from them, so its ceiling follows when either is changed.
constexpr int kPaths = 1000;
constexpr int kSegmentsPerPath = 10;  // 10^4 segments
constexpr double kFrameCeilingSeconds = 1.0 / 60.0;

// The counter holds iterations times ceiling. kIsRate divides that by the measured time and
// kInvert turns the quotient over, which leaves time per iteration over ceiling. With 100
// iterations in 0.5 s against 1/60 s, 1.667 / 0.5 = 3.33 is reported as 0.3, so values below 1 are
// within the ceiling.
void ratio_to(benchmark::State& state, double ceiling_seconds_per_iteration) {
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * ceiling_seconds_per_iteration, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
}

// A session with kPaths stored creepage paths of kSegmentsPerPath segments, all listed.
struct PathsSession {
  std::unique_ptr<ActiveSession> active;
  // Does not own the session. The pointer is taken before `active` receives the unique_ptr and
  // stays usable because moving that pointer does not move the session itself.
  Session* session = nullptr;
  std::vector<const PathResult*> paths;

  PathsSession() {
    auto s = create_session();
    session = s.get();
    session->reset_domains();
    auto& domain = session->current_domain();
    auto& config = domain.configs().emplace_back(L"Configuration");
    session->m_session_view.select_domain(domain.uid());
    session->m_session_view.select_config(config.uid());
    // The results are stored under the same domain and configuration uids that were just selected
    // in the view.
    auto& results = session->m_computation_results[{domain.uid(), config.uid()}];
    // Sized once, before any address is taken: `list` and `paths` both point into this vector, and
    // growing it later would leave those pointers dangling.
    results.paths.resize(kPaths);
    for (int p = 0; p < kPaths; ++p) {
      auto& r = results.paths[static_cast<std::size_t>(p)];
      // Odd paths are creepage and even ones clearance, so both kinds are present in equal number.
      r.details.context = p % 2 ? kPathCreepage : kPathClearance;
      // Path p is a straight chain along x at y = p. Path 3 runs from (0, 3, 0) to (10, 3, 0) in
      // ten unit steps, which is why the length below equals the segment count.
      for (int k = 0; k < kSegmentsPerPath; ++k)
        r.path.segments.emplace_back(Vec3(k, p, 0), Vec3(k + 1, p, 0));
      r.path.length = kSegmentsPerPath;
    }
    std::vector<EvaluatedPathResult> list;
    for (const auto& r : results.paths) {
      list.push_back({&r, kViolationMajor});
      paths.push_back(&r);
    }
    session->m_session_view.set_paths(std::move(list));
    active = std::make_unique<ActiveSession>(std::move(s), std::make_unique<OptionsAccess>());
  }
};

// Times PathScene::update alone, without binding or waiting for the GPU. One update before the
// loop keeps first-time setup out of the figures.
void BM_PathSceneUpdate(benchmark::State& state) {
  PathsSession data;
  KestRendering::SceneGraph graph("View3DScene");
  View3D::PathScene scene(*data.active, graph);
  View3D::PathSceneSettings settings;
  settings.show_paths = true;
  settings.show_unselected_paths = true;
  settings.highlight_selected_path = true;
  scene.update(settings);  // warm
  std::size_t step = 0;
  for (auto _ : state) {
    // Selects the next path in each iteration, wrapping after 1000, so that no update sees the
    // selection of the one before it.
    data.session->m_session_view.set_selected_paths({data.paths[step++ % data.paths.size()]});
    scene.update(settings);
    benchmark::DoNotOptimize(scene.paths_entity().render_geometry());
  }
  state.counters["segments"] = kPaths * kSegmentsPerPath;
  // 10,000 segments at 2 * 40 + 8 = 88 bytes give 880,000 bytes to copy. A change to the vertex or
  // index layout has to be carried into this expression.
  ratio_to(state, memcpy_seconds(std::size_t(kPaths) * kSegmentsPerPath * (2 * 40 + 8), 5));
}
BENCHMARK(BM_PathSceneUpdate)->Unit(benchmark::kMillisecond);

void BM_PathSceneFrame(benchmark::State& state) {
  PathsSession data;
  KestRendering::SceneGraph graph("View3DScene");
  View3D::PathScene scene(*data.active, graph);
  View3D::PathSceneSettings settings;
  settings.show_paths = true;
  settings.show_unselected_paths = true;
  std::size_t step = 0;
  // One frame is a new selection, the rebuild, and the binding of both entities. The same lambda
  // serves for the warm-up and the timed loop, so the two do identical work. It needs a current
  // OpenGL context.
  const auto frame = [&] {
    data.session->m_session_view.set_selected_paths({data.paths[step++ % data.paths.size()]});
    scene.update(settings);
    for (auto entity : {scene.paths_entity(), scene.selected_paths_entity()})
      if (auto* g = entity.render_geometry()) g->bind();
    // OpenGL may queue commands and return early. Waiting here charges the work that bind()
    // started to this frame and not to a later one.
    QOpenGLContext::currentContext()->functions()->glFinish();
  };
  frame();  // warm
  for (auto _ : state) frame();
  ratio_to(state, kFrameCeilingSeconds);
}
BENCHMARK(BM_PathSceneFrame)->Unit(benchmark::kMillisecond);

// A sphere of radius 200 about the origin with about `triangles` triangles as a compact mesh.
std::unique_ptr<Session> sphere_session(long triangles) {
  // Each of the rings * segments cells gives two triangles, so the total is 4 * rings^2. For
  // 1,000,000 triangles this means 500 rings and 1000 segments, which is exact; other counts are
  // rounded down.
  const int rings = static_cast<int>(std::sqrt(static_cast<double>(triangles) / 4.0));
  const int segments = 2 * rings;
  auto session = create_session();
  session->reset_domains();
  auto& mesh = session->m_model;
  const double pi = 3.14159265358979323846;
  // Runs to i == rings inclusive, since 500 bands need 501 rows of vertices. The first and last
  // rows collapse onto the poles, so one of the two triangles in each cell there has practically
  // no area.
  for (int i = 0; i <= rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const double t = pi * i / rings, f = 2.0 * pi * j / segments;
      KestGeometry::kest_Vertex v;
      // Taken before the push, so a vertex's id equals its index; the triangles below refer to
      // vertices by that index.
      v.id = static_cast<int>(mesh.m_vertices.size());
      v.position = {200 * std::sin(t) * std::cos(f), 200 * std::sin(t) * std::sin(f), 200 * std::cos(t)};
      mesh.m_vertices.push_back(v);
    }
  // Wraps the column, so column 1000 becomes column 0 and the last cell of a band closes onto the
  // first without a second set of seam vertices.
  const auto at = [&](int i, int j) { return i * segments + (j % segments); };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j)
      for (const KestGeometry::kest_Triangle& t : {KestGeometry::kest_Triangle{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                                   KestGeometry::kest_Triangle{at(i, j), at(i + 1, j + 1), at(i, j + 1)}}) {
        KestGeometry::kest_Face f;
        f.id = static_cast<int>(mesh.m_faces.size());
        f.component = 0;
        f.triangles.push_back(t);
        mesh.m_faces.push_back(std::move(f));
      }
  mesh.set_current_state(3);
  // Built last, because the ray scene is made from the finished vertices and faces.
  session->m_ray_scene.build(mesh, true);
  return session;
}

void BM_StencilRayCasting(benchmark::State& state) {
  auto s = sphere_session(1000000);
  // Kept for reaching the ray scene later, since ownership passes to `active` on the next line.
  const Session* raw = s.get();
  ActiveSession active(std::move(s), std::make_unique<OptionsAccess>());
  quorlitex::ManipulatorMeshes meshes;
  quorlitex::PathStencil stencil(active, meshes, [] { return true; });
  quorlitex::Camera camera;
  // The eye is at z = 1000. The sight line to the path's end at x = 250, z = -250 passes the
  // origin at 1000 * 250 / 1274.8 = 196 mm, inside the radius of 200, so the sphere hides even the
  // ends of the path.
  camera.SetState({{0, 0, 1000}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
  // 500 mm behind the sphere as seen from the eye.
  const std::vector<KestElectrics::PathSegment> path{KestElectrics::PathSegment(Vec3(-250, 0, -250), Vec3(250, 0, -250))};
  stencil.SetPaths(path);
  // Taken from the stencil's own sampling function, so that the Embree loop casts its rays at
  // points sampled the same way.
  const auto points = quorlitex::PathStencil::SamplePoints(path);
  stencil.UpdateOccluders(camera);  // warm
  for (auto _ : state) {
    stencil.UpdateOccluders(camera);
    benchmark::DoNotOptimize(stencil.GetStencilComponents().size());
  }
  // Embree's own loop: the first hit along each sight ray.
  RTCScene native = raw->m_ray_scene.native_scene();
  const auto embree_pass = [&] {
    int hits = 0;
    for (const Vec3& p : points) {
      const Vec3 eye(0, 0, 1000);
      // Left unnormalised on purpose of the range below: ray parameter 0 is the eye and 1 is the
      // sample point, so tfar = 1 admits only hits between the two.
      const Vec3 d = p - eye;
      RTCRayHit h{};
      h.ray.org_x = 0, h.ray.org_y = 0, h.ray.org_z = 1000;
      h.ray.dir_x = float(d.x), h.ray.dir_y = float(d.y), h.ray.dir_z = float(d.z);
      h.ray.tnear = 0.0f;
      h.ray.tfar = 1.0f;
      h.ray.mask = 0xFFFFFFFFu;
      // Embree writes the hit only when it finds one, so this preset value is what marks a miss in
      // the test below.
      h.hit.geomID = RTC_INVALID_GEOMETRY_ID;
      RTCIntersectContext context;
      rtcInitIntersectContext(&context);
      rtcIntersect1(native, &context, &h);
      hits += h.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
    return hits;
  };
  // An untimed pass first, then the mean of 20 passes, so the ceiling is the cost of one pass just
  // as an iteration is one UpdateOccluders call.
  embree_pass();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(embree_pass());
  const double embree = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 20;
  state.counters["samples"] = static_cast<double>(points.size());
  state.counters["occluders"] = static_cast<double>(stencil.GetStencilComponents().size());
  ratio_to(state, embree);
}
BENCHMARK(BM_StencilRayCasting)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  quorlitex::testing::GlContext gl;
  // GLEW is initialised only if the context came up, as it needs a current one. Exit code 2 means
  // no usable OpenGL; 1 means a bad command line.
  if (!gl.ok || !quorlitex::InitializeGlew()) {
    std::fprintf(stderr, "No OpenGL 4.3 context.\n");
    return 2;
  }
  // Removes the flags the library knows from argv, so whatever is left afterwards can be reported
  // as unrecognised.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
