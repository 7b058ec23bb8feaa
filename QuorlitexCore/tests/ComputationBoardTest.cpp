// A whole computation with the real engines: two conductive patches 4.0 apart on an
// insulating board, requirements 5.0.

#include <gtest/gtest.h>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Results/PathClassification.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/ViolationCompare.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "QuorlitexCore/tests/SessionBoardFixture.h"

using namespace QuorlitexCore;

namespace {

using Observer = QuorlitexCoreTest::QuietObserver;

}  // namespace

// Follows the whole chain: requests are built from the session, both engines run, and the stored
// paths are judged and then classified once more for comparison.
TEST(ComputationBoard, PatchesFourApartGiveOneMajorPathOfEachKind) {
  KestElectricsTest::BoardSpec spec;
  // The patches span 2 to 6 and 10 to 14 in one direction and share the range 3 to 7 in the other,
  // so the gap is 10 - 6 = 4.0, below the required 5.0.
  spec.patches = {{2.0, 6.0, 3.0, 7.0}, {10.0, 14.0, 3.0, 7.0}};
  QuorlitexCoreTest::SessionBoard board(spec, 5.0);
  Session* session = board.session.get();
  const KestElectrics::Domain& domain = *board.domain;
  const KestElectrics::Config& config = *board.config;

  const ComputationRequest request = build_computation_request(*session);
  ASSERT_FALSE(request.clearance_requests.empty());
  ASSERT_FALSE(request.creepage_requests.empty());

  const auto controller = std::make_unique<ComputationControllerImpl>();
  // Two threads, a sampling distance of 0.4 and a creepage error of 0.4.
  controller->apply_options(ComputationSettings{2, 0.4, 0.4, false});
  controller->auto_save_signal.connect(
      [](IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  Observer observer;
  controller->compute(*session, observer, nullptr, request);
  ASSERT_EQ(observer.finish_state(), KestUtil::FinishState::Ok);
  // The ray scene was built only for the run and is released after it.
  EXPECT_FALSE(session->m_ray_scene.is_built());

  const ComputationResults* results =
      session->find_computation_results({domain.uid(), config.uid()});
  ASSERT_NE(results, nullptr);
  int clearance = 0, creepage = 0;
  for (const PathResult& p : results->paths) {
    SCOPED_TRACE(p.details.context);
    EXPECT_NEAR(p.path.length, 4.0, 0.05);
    // An infinite groove width marks a clearance path; a creepage path has a finite one.
    const bool is_clearance = p.path.groove_width == std::numeric_limits<double>::infinity();
    (is_clearance ? clearance : creepage) += 1;
    const ViolationIndicator verdict =
        evaluate_path(*session, domain.electric_nets_const(), p, config, std::nullopt,
                      ThresholdViolationCompare(true));
    // Masked, so other bits in the verdict don't matter.
    EXPECT_EQ(verdict & kViolationMajor, kViolationMajor);
  }
  EXPECT_EQ(clearance, 1);
  EXPECT_EQ(creepage, 1);
  // The classifier made while the clearance ran gave what a classification made now gives.
  std::vector<PathResult> again = results->paths;
  // Cleared first, so that equal details can only come from the new classification.
  for (PathResult& p : again) p.details = {};
  classify_paths(again, *session, session->m_session_view.get_config_selection());
  ASSERT_EQ(again.size(), results->paths.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    const PathDetails& stored = results->paths[i].details;
    EXPECT_EQ(again[i].details.context, stored.context) << i;
    EXPECT_EQ(again[i].details.value, stored.value) << i;
    EXPECT_EQ(again[i].details.optional_value, stored.optional_value) << i;
    EXPECT_EQ(again[i].details.conductors.size(), stored.conductors.size()) << i;
  }
}
