// A computation with the real engines on the two-boxes plate, its parts initialised as after
// an import: the session's ray scene then works over the part meshes (face ids are global
// B-rep ids), and the engines must still see the combined mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "QuorlitexCore/tests/TwoBoxesPlateSession.h"
#include "QuorlitexCore/tests/WarningRecorder.h"
#include "electrics/src/Configurations/Config.h"

using namespace QuorlitexCore;

namespace {

using QuorlitexCoreTest::kTwoBoxesGap;

bool is_clearance(const PathResult& p) {
  return p.path.groove_width == std::numeric_limits<double>::infinity();
}

// All sources, clearance and creepage, on the real engines.
const ComputationResults* compute_all(Session& session, std::optional<KestUtil::FinishState>& state) {
  using KestElectrics::ComputationOptions;
  session.current_domain().configs().front().set_computation_options(ComputationOptions{
      ComputationOptions::AllSources, std::nullopt,
      ComputationOptions::Base | ComputationOptions::Clearance | ComputationOptions::Creepage});
  const ComputationRequest request = build_computation_request(session);
  ComputationControllerImpl controller;
  controller.apply_options(ComputationSettings{2, 0.4, 0.4, false});
  controller.auto_save_signal.connect(
      [](IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  QuorlitexCoreTest::QuietObserver observer;
  controller.compute(session, observer, nullptr, request);
  state = observer.finish_state();
  return session.find_computation_results(request.key);
}

}  // namespace

// The scene as each controller leaves it: over the part meshes (parts initialised), over the
// combined mesh (parts not initialised, or built with force), or not built at all. Every
// computation finds the 4.0 mm gap, and the scene is as before afterwards.
TEST(ComputationSceneMode, EnginesSeeTheCombinedMeshWhateverTheSessionScene) {
  struct Case {
    const char* what;
    bool parts_initialised;
    bool build;
    bool force;
    bool compact;  // the scene's mode before and after
  };
  const Case cases[] = {
      {"part meshes, as after an import", true, true, false, false},
      {"combined mesh, forced", true, true, true, true},
      {"combined mesh, no part initialised", false, true, false, true},
      {"no scene", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Session> session = QuorlitexCoreTest::make_two_boxes_plate_session(c.parts_initialised);
    if (c.build) session->m_ray_scene.build(session->m_model, c.force);
    ASSERT_EQ(session->m_ray_scene.uses_compact_mesh(), c.compact);
    const std::vector<int> map_before = session->m_ray_scene.triangle_map();
    const auto boxes_before = session->m_ray_scene.face_boxes();
    const auto* native_before = session->m_ray_scene.native_scene();

    std::optional<KestUtil::FinishState> state;
    const ComputationResults* results = compute_all(*session, state);
    ASSERT_EQ(state, KestUtil::FinishState::Ok);
    ASSERT_NE(results, nullptr);
    int clearance = 0, creepage = 0;
    for (const PathResult& p : results->paths) {
      SCOPED_TRACE(testing::Message() << (is_clearance(p) ? "clearance " : "creepage ")
                                      << p.first_entity << " -> " << p.second_entity);
      EXPECT_NEAR(p.path.length, kTwoBoxesGap, 0.05);
      ++(is_clearance(p) ? clearance : creepage);
    }
    EXPECT_GE(clearance, 1);
    EXPECT_GE(creepage, 1);

    EXPECT_EQ(session->m_ray_scene.is_built(), c.build);
    EXPECT_EQ(session->m_ray_scene.uses_compact_mesh(), c.compact);
    // The same scene as before the run: its face ids and boxes, and, over the part meshes or
    // over the combined mesh alike, the very Embree scene (the part-mesh one is set aside
    // during the run and put back, the combined-mesh one serves the run itself).
    EXPECT_EQ(session->m_ray_scene.triangle_map(), map_before);
    EXPECT_EQ(session->m_ray_scene.face_boxes(), boxes_before);
    EXPECT_EQ(session->m_ray_scene.native_scene(), native_before);
  }
}

// Without a combined mesh ready (state below 3) the scene cannot be rebuilt over it: the run
// fails with an error instead of measuring over part-mesh ids, and stores nothing.
TEST(ComputationSceneMode, NoCombinedMeshFailsTheRunWithAnError) {
  std::unique_ptr<Session> session = QuorlitexCoreTest::make_two_boxes_plate_session(true);
  session->m_ray_scene.build(session->m_model, false);
  const std::vector<int> map_before = session->m_ray_scene.triangle_map();
  const auto* native_before = session->m_ray_scene.native_scene();
  session->m_model.set_current_state(2);
  QuorlitexCoreTest::WarningRecorder log(L"KestElectrics", KestUtil::Logger::Error);
  std::optional<KestUtil::FinishState> state;
  const ComputationResults* results = compute_all(*session, state);
  EXPECT_EQ(state, KestUtil::FinishState::Failed);
  EXPECT_TRUE(results == nullptr || results->paths.empty());
  EXPECT_FALSE(log.warnings.empty());
  EXPECT_TRUE(session->m_ray_scene.is_built());
  EXPECT_FALSE(session->m_ray_scene.uses_compact_mesh());
  EXPECT_EQ(session->m_ray_scene.triangle_map(), map_before);
  EXPECT_EQ(session->m_ray_scene.native_scene(), native_before);
}

namespace {

// The paths of one computation, whose results are then removed again.
std::vector<PathResult> computed_paths(Session& session) {
  std::optional<KestUtil::FinishState> state;
  const ComputationResults* results = compute_all(session, state);
  EXPECT_EQ(state, KestUtil::FinishState::Ok);
  std::vector<PathResult> paths;
  if (results != nullptr) paths = results->paths;
  remove_all_results(session);
  return paths;
}

void expect_same_paths(const std::vector<PathResult>& a, const std::vector<PathResult>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE("path " + std::to_string(k));
    EXPECT_EQ(a[k].first_entity, b[k].first_entity);
    EXPECT_EQ(a[k].second_entity, b[k].second_entity);
    EXPECT_TRUE(a[k].path == b[k].path);
  }
}

// The second cube (x 22..27) and its footprint on the plate 1 mm nearer the first.
void move_second_cube(Session& session) {
  for (auto& v : session.m_model.m_vertices) {
    if (v.position.x > 21.5 && v.position.x < 27.5) v.position.x -= 1.0;
  }
}

}  // namespace

// A stored computation leaves its combined-mesh scene with the session; the next one keeps it
// while the mesh gives the same triangles and builds anew once it does not: the scene left
// is then a fresh build's over the changed mesh. The paths are those of a session that never
// computed, and the session's own scene over the part meshes is as before.
TEST(ComputationSceneMode, TheNextComputationKeepsTheRunSceneOnlyForTheSameTriangles) {
  std::unique_ptr<Session> session = QuorlitexCoreTest::make_two_boxes_plate_session(true);
  session->m_ray_scene.build(session->m_model, false);
  const auto* own_scene = session->m_ray_scene.native_scene();
  const std::vector<PathResult> first = computed_paths(*session);
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(session->m_computation_scene.is_valid());
  const auto* run_scene = session->m_computation_scene.native_scene();

  SCOPED_TRACE("unchanged");
  expect_same_paths(computed_paths(*session), first);
  EXPECT_EQ(session->m_computation_scene.native_scene(), run_scene);
  EXPECT_EQ(session->m_ray_scene.native_scene(), own_scene);

  SCOPED_TRACE("the second cube moved");
  move_second_cube(*session);
  const std::vector<PathResult> moved = computed_paths(*session);
  std::unique_ptr<Session> fresh = QuorlitexCoreTest::make_two_boxes_plate_session(true);
  fresh->m_ray_scene.build(fresh->m_model, false);
  move_second_cube(*fresh);
  expect_same_paths(moved, computed_paths(*fresh));
  for (const PathResult& p : moved) EXPECT_NEAR(p.path.length, kTwoBoxesGap - 1.0, 0.05);
  KestElectrics::MeshRayScene rebuilt;
  rebuilt.build(session->m_model, true);
  ASSERT_TRUE(session->m_computation_scene.is_valid());
  EXPECT_EQ(session->m_computation_scene.triangle_map(), rebuilt.triangle_map());
  EXPECT_EQ(session->m_computation_scene.face_boxes(), rebuilt.face_boxes());
  EXPECT_EQ(session->m_computation_scene.bounds(), rebuilt.bounds());
  EXPECT_EQ(session->m_ray_scene.native_scene(), own_scene);

  SCOPED_TRACE("a failed computation releases it");
  session->m_model.set_current_state(2);
  QuorlitexCoreTest::WarningRecorder log(L"KestElectrics", KestUtil::Logger::Error);
  std::optional<KestUtil::FinishState> state;
  compute_all(*session, state);
  EXPECT_EQ(state, KestUtil::FinishState::Failed);
  EXPECT_FALSE(session->m_computation_scene.is_built());
  EXPECT_EQ(session->m_ray_scene.native_scene(), own_scene);
}
