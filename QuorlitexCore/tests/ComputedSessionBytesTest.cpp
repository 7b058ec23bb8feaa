// A computed session writes the same results every time: the same session saved twice, and the
// same computation run again with one thread and with several, give equal uncompressed bytes of
// the results block.

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/IO/ResultsBlock.h"
#include "QuorlitexCore/src/IO/SessionArchive.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "QuorlitexCore/tests/SessionBoardFixture.h"
#include "QuorlitexCore/tests/TwoBoxesPlateSession.h"

namespace {

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;

// The results block's content, uncompressed: every key's paths, computed pairs and comments,
// the report layout and the filters.
std::string results_block(const Session& session) {
  VectorOutputStream out;
  BlockOutputArchive archive(out, KestUtil::never_cancel, kSessionFormatVersion);
  write_results_block(session, archive);
  return std::string(out.bytes.begin(), out.bytes.end());
}

// The whole session file: header, directory and the LZ4-compressed blocks.
std::string file_bytes(const Session& session) {
  std::ostringstream out;
  serialize(out, session, [] { return false; });
  return out.str();
}

// Where two byte strings first differ, for the failure message.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return "equal";
  char text[96];
  std::snprintf(text, sizeof text, "sizes %zu and %zu, first difference at byte %zu", a.size(), b.size(), at);
  return text;
}

// Clearance and creepage of every pair with `threads` threads, from no results.
void compute(Session& session, int threads) {
  remove_all_results(session);
  const ComputationRequest request = build_computation_request(session);
  ASSERT_FALSE(request.clearance_requests.empty());
  ASSERT_FALSE(request.creepage_requests.empty());
  ComputationControllerImpl controller;
  controller.apply_options(ComputationSettings{std::uint32_t(threads), 0.4, 0.4, false});
  controller.auto_save_signal.connect([](AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  QuorlitexCoreTest::QuietObserver observer;
  controller.compute(session, observer, nullptr, request);
  omp_set_num_threads(before);
  ASSERT_EQ(observer.finish_state(), KestUtil::FinishState::Ok);
}

// Fifteen patches in a grid, every one a source, across two slots and a step: many pairs,
// clearance and creepage paths around and through the slots, from several sources at once.
KestElectricsTest::BoardSpec many_patches() {
  KestElectricsTest::BoardSpec spec;
  spec.width = 44.0;
  spec.depth = 20.0;
  spec.slots = {{13.0, 14.0, 0.8, false}, {27.0, 28.5, 0.8, true}};
  spec.steps = {{36.5, 0.4}};
  const double columns[5] = {1.0, 8.0, 16.0, 30.0, 38.0};
  for (const double x : columns)
    for (int j = 0; j < 3; ++j) spec.patches.push_back({x, x + 4.0, 1.0 + 6.5 * j, 4.5 + 6.5 * j});
  return spec;
}

TEST(ComputedSessionBytes, SameSessionSavedTwiceGivesSameBytes) {
  QuorlitexCoreTest::SessionBoard board(many_patches(), 30.0, true);
  compute(*board.session, 4);
  ASSERT_NE(board.session->find_computation_results({board.domain->uid(), board.config->uid()}), nullptr);
  const std::string first = results_block(*board.session);
  const std::string second = results_block(*board.session);
  EXPECT_TRUE(first == second) << first_difference(first, second);
}

TEST(ComputedSessionBytes, SameComputationGivesSameBytesWithAnyThreadCount) {
  QuorlitexCoreTest::SessionBoard board(many_patches(), 30.0, true);
  compute(*board.session, 1);
  const ComputationResults* results =
      board.session->find_computation_results({board.domain->uid(), board.config->uid()});
  ASSERT_NE(results, nullptr);
  ASSERT_GT(results->paths.size(), 20u);
  const std::string single = results_block(*board.session);
  for (const int threads : {1, 4, 8}) {
    SCOPED_TRACE(threads);
    compute(*board.session, threads);
    const std::string again = results_block(*board.session);
    EXPECT_TRUE(single == again) << first_difference(single, again);
  }
}

// The analysis session, computed and saved as a whole file: twice the same bytes, and the same
// bytes after computing again with another thread count.
TEST(ComputedSessionBytes, ComputedSessionFileIsTheSameEveryTime) {
  const std::unique_ptr<Session> session = QuorlitexCoreTest::make_two_boxes_plate_session(false);
  using KestElectrics::ComputationOptions;
  session->current_domain().configs().front().set_computation_options(ComputationOptions{
      ComputationOptions::AllSources, std::nullopt,
      ComputationOptions::Base | ComputationOptions::Clearance | ComputationOptions::Creepage});
  compute(*session, 1);
  ASSERT_FALSE(session->m_computation_results.empty());
  const std::string first = file_bytes(*session);
  const std::string second = file_bytes(*session);
  EXPECT_TRUE(first == second) << first_difference(first, second);
  compute(*session, 4);
  const std::string again = file_bytes(*session);
  EXPECT_TRUE(first == again) << first_difference(first, again);
}

}  // namespace
