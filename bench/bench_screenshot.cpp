// Ray-traced report pictures of a session: the screenshot scene built over a gridded cube of
// about 10^5 and 10^6 triangles, and one 1280 x 720 picture at render scale 1 and 2 on one
// thread and on all. The ceilings are Embree's own: a scene of the same triangles committed
// directly, and one rtcIntersect1 per primary ray of the picture with the same thread count;
// each benchmark prints its ratio to its ceiling.

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/GridCube.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/ViewFraming.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/Screenshot.h"

namespace {

using quorlitex::Screenshot;
using quorlitex::ScreenshotParameter;

// Times the building of a screenshot scene and the rendering of one picture, each against plain
// Embree doing the matching work on the same triangles. A cached model supplies both sides: the
// session goes to Screenshot, and a flat copy of its triangles goes to Embree. The ceiling is
// measured before the timed loop, and the counters give mean time divided by ceiling, so 2 means
// twice Embree's time. For the render the thread count has to be set before the ceiling is taken,
// so that both sides run with the same number.
KestRaytracing::Color grey(const char*) { return KestRaytracing::Color(0.5f, 0.5f, 0.5f); }

// k x k grids on the six sides: 12 k^2 triangles.
int grid_for(int triangles) { return static_cast<int>(std::lround(std::sqrt(triangles / 12.0))); }

// Holds one test mesh in both forms, the session and the flat triangle list, with the camera that
// frames it. The benchmarks share it through model(), so they must leave it unchanged.
struct Model {
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  QuorlitexCore::VisibilityState state;
  std::vector<float> positions;  // world triangles, 9 floats each
  ScreenshotParameter parameter;

  explicit Model(int triangles) {
    // The grid is rounded to a whole number, so the count is only near the request: 100000 gives k
    // = 91 and 99372 triangles, 1000000 gives k = 289 and 1002252.
    session->m_model = KestGeometryTest::make_compact_mesh({KestGeometryTest::make_grid_cube(grid_for(triangles))});
    session->m_model.recompute_bounding_box();
    state.components = {{0, true, false}};
    const KestGeometry::KestMesh& mesh = session->m_model;
    const KestGeometry::DequeMesh& part = mesh.m_parts[0].mesh;
    for (const KestGeometry::DequeFace& face : part.m_faces) {
      // Deleted faces stay in the container and have to be passed over, or Embree would get
      // triangles that are no longer part of the mesh.
      if (part.is_face_deleted(&face) || !face.is_triangle()) continue;
      // Follows the ring of halfedges; the origins of three in a row are the corners of the
      // triangle.
      const KestGeometry::DequeHalfedge* h = face.first;
      for (int k = 0; k < 3; ++k, h = h->next)
        for (int a = 0; a < 3; ++a) positions.push_back(static_cast<float>(h->origin->position[a]));
    }
    parameter = quorlitex::entity_image_parameter(
        QuorlitexCore::compute_entities_bounding_box(mesh, session->current_domain().electric_nets_const().nets(), state),
        QString(), quorlitex::CurrentVisibility, {}, 1.0);
    // The Embree loop traces the full width by height, so the picture has to keep that size for
    // the ratio to compare like with like.
    parameter.crop_to_content = false;
  }
  std::size_t triangle_count() const { return positions.size() / 9; }
};

Model& model(int triangles) {
  // Lives as long as the program, so the costly mesh is built only on the first request for a
  // triangle count. The returned reference stays valid when further models are added, because the
  // map holds pointers.
  static std::map<int, std::unique_ptr<Model>> models;
  auto& m = models[triangles];
  if (!m) m = std::make_unique<Model>(triangles);
  return *m;
}

// The caller owns the returned scene and must release it before the device.
RTCScene embree_scene(RTCDevice device, const Model& m) {
  RTCScene scene = rtcNewScene(device);
  RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  const std::size_t n = m.triangle_count();
  // The stride is 16 bytes, four floats per vertex, so vertex i begins at v[4 * i] and its fourth
  // float is padding.
  auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, 3 * n));
  for (std::size_t i = 0; i < 3 * n; ++i) {
    v[4 * i] = m.positions[3 * i];
    v[4 * i + 1] = m.positions[3 * i + 1];
    v[4 * i + 2] = m.positions[3 * i + 2];
    v[4 * i + 3] = 0;
  }
  auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, n));
  // Vertices are not shared, so triangle t simply uses 3t, 3t + 1 and 3t + 2.
  for (unsigned k = 0; k < static_cast<unsigned>(3 * n); ++k) idx[k] = k;
  rtcCommitGeometry(g);
  rtcAttachGeometry(scene, g);
  // Drops only the local reference; the scene keeps its own since the attach.
  rtcReleaseGeometry(g);
  rtcCommitScene(scene);
  return scene;
}

// Seconds of Embree's scene build over the same triangles, the best of three.
double embree_build_seconds(const Model& m) {
  RTCDevice device = rtcNewDevice(nullptr);
  double best = std::numeric_limits<double>::max();
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    // The timed span covers filling the buffers as well as both commits, while creating the device
    // and releasing the scene fall outside it.
    RTCScene scene = embree_scene(device, m);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    rtcReleaseScene(scene);
  }
  rtcReleaseDevice(device);
  return best;
}

// Seconds of Embree's loop over the primary rays of the picture at `scale`, the best of three.
double embree_loop_seconds(RTCScene scene, const ScreenshotParameter& p, double scale) {
  // The parameter holds the unscaled size, so scale 2 turns 1280 x 720 into 2560 x 1440 and four
  // times the rays.
  const int width = static_cast<int>(p.width * scale), height = static_cast<int>(p.height * scale);
  const KestMath::Vec3d origin(p.camera_position[0], p.camera_position[1], p.camera_position[2]);
  const KestMath::Vec3d right(p.camera_right[0], p.camera_right[1], p.camera_right[2]);
  const KestMath::Vec3d up(p.camera_up[0], p.camera_up[1], p.camera_up[2]);
  const KestMath::Vec3d forward(p.camera_direction[0], p.camera_direction[1], p.camera_direction[2]);
  // Half the height of the image plane at distance 1, from the vertical field of view in degrees;
  // a field of 60 gives about 0.577.
  const double h = std::tan(p.field_of_view * 0.5 * 3.14159265358979 / 180.0);
  double best = std::numeric_limits<double>::max();
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(dynamic, 10)
    // Rows are handed out ten at a time, as rows that hit the cube can cost more than empty ones.
    // The context is created inside the loop, so threads do not share it.
    for (int i = 0; i < height; ++i) {
      RTCIntersectContext context;
      rtcInitIntersectContext(&context);
      for (int k = 0; k < width; ++k) {
        // Aims at pixel centres: for width 1280 the last factor runs from -1279 to 1279 in steps
        // of 2, symmetric about the view axis.
        const double x = h * p.aspect_ratio / width * (2.0 * k + 1 - width);
        const double y = h / height * (2.0 * i + 1 - height);
        const KestMath::Vec3d d = (right * x + forward + up * y).normalized();
        RTCRayHit r{};
        r.ray.org_x = float(origin.x);
        r.ray.org_y = float(origin.y);
        r.ray.org_z = float(origin.z);
        r.ray.dir_x = float(d.x);
        r.ray.dir_y = float(d.y);
        r.ray.dir_z = float(d.z);
        r.ray.tnear = 0.001f;
        r.ray.tfar = std::numeric_limits<float>::max();
        r.ray.mask = 0xFFFFFFFFu;
        // Embree expects this before each query and leaves it alone on a miss. The zero from r{}
        // would read as a hit on geometry 0.
        r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &r);
        benchmark::DoNotOptimize(r.hit.geomID);
      }
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_ScreenshotSceneBuild(benchmark::State& state) {
  Model& m = model(static_cast<int>(state.range(0)));
  const double ceiling = embree_build_seconds(m);
  benchmark::DoNotOptimize(Screenshot(*m.session, grey, false));  // warm
  // Each iteration builds a new Screenshot and destroys it again, so both are part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(Screenshot(*m.session, grey, false));
  state.counters["triangles_built"] = static_cast<double>(m.triangle_count());
  state.counters["ceiling_ms"] = ceiling * 1e3;
  state.counters["ratio_to_embree_build"] =
      benchmark::Counter(double(state.iterations()) * ceiling, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ScreenshotRender(benchmark::State& state) {
  Model& m = model(static_cast<int>(state.range(0)));
  const double scale = static_cast<double>(state.range(1));
  // Argument 0 stands for all processors, any other value is the thread count itself.
  const int threads = state.range(2) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(2));
  // Restored at the end; otherwise a run with one thread would also slow the benchmarks after it.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  RTCDevice device = rtcNewDevice(nullptr);
  RTCScene scene = embree_scene(device, m);
  // A copy, because the model is cached and its parameter must keep its own scale for later runs.
  ScreenshotParameter p = m.parameter;
  p.scale = scale;
  const double ceiling = embree_loop_seconds(scene, p, scale);
  // Built outside the loop, so only the making of the picture is timed.
  Screenshot shots(*m.session, grey, false);
  benchmark::DoNotOptimize(shots.picture(p, m.state));  // warm
  for (auto _ : state) benchmark::DoNotOptimize(shots.picture(p, m.state));
  rtcReleaseScene(scene);
  rtcReleaseDevice(device);
  omp_set_num_threads(saved);
  state.counters["threads"] = threads;
  state.counters["ceiling_ms"] = ceiling * 1e3;
  state.counters["ratio_to_embree_loop"] =
      benchmark::Counter(double(state.iterations()) * ceiling, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ScreenshotSceneBuild)
    ->ArgNames({"triangles"})
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The product gives eight runs: two meshes, two scales, and one thread or all.
BENCHMARK(BM_ScreenshotRender)
    ->ArgNames({"triangles", "scale", "threads"})
    ->ArgsProduct({{100000, 1000000}, {1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
