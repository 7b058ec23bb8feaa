// A computed session writes the same results every time: the same session saved twice, and the
// same computation run again with one thread and with several, give equal uncompressed bytes of
// the results block.

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/IO/DomainBlock.h"
#include "QuorlitexCore/src/IO/GeometryBlock.h"
#include "QuorlitexCore/src/IO/MetaRecords.h"
#include "QuorlitexCore/src/IO/ResultsBlock.h"
#include "QuorlitexCore/src/IO/SessionArchive.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "QuorlitexCore/tests/SessionBoardFixture.h"
#include "QuorlitexCore/tests/TwoBoxesPlateSession.h"
#include "electrics/src/Requirements/Uids.h"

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

// The analysis session with both engines over all sources, computed on one thread.
std::unique_ptr<Session> computed_plate_session() {
  std::unique_ptr<Session> session = QuorlitexCoreTest::make_two_boxes_plate_session(false);
  using KestElectrics::ComputationOptions;
  session->current_domain().configs().front().set_computation_options(ComputationOptions{
      ComputationOptions::AllSources, std::nullopt,
      ComputationOptions::Base | ComputationOptions::Clearance | ComputationOptions::Creepage});
  compute(*session, 1);
  return session;
}

// The analysis session, computed and saved as a whole file: twice the same bytes, and the same
// bytes after computing again with another thread count.
TEST(ComputedSessionBytes, ComputedSessionFileIsTheSameEveryTime) {
  const std::unique_ptr<Session> session = computed_plate_session();
  ASSERT_FALSE(session->m_computation_results.empty());
  const std::string first = file_bytes(*session);
  const std::string second = file_bytes(*session);
  EXPECT_TRUE(first == second) << first_difference(first, second);
  compute(*session, 4);
  const std::string again = file_bytes(*session);
  EXPECT_TRUE(first == again) << first_difference(first, again);
}

}  // namespace

namespace {

// The analysis session computed once, as a whole file.
const std::string& computed_file() {
  static const std::string bytes = [] {
    const std::unique_ptr<Session> session = computed_plate_session();
    return file_bytes(*session);
  }();
  return bytes;
}

// The program's readers with those of the meta data, domains and results blocks wrapped, so
// that every block is parsed in turn.
SessionBlockReaders readers_in_turn() {
  SessionBlockReaders readers = session_block_readers();
  readers[1] = [](Session& s, BlockInputArchive& a) { read_meta_data_block(s, a); };
  readers[2] = [](Session& s, BlockInputArchive& a) { read_domains_block(s, a); };
  readers[3] = [](Session& s, BlockInputArchive& a) { read_results_block(s, a); };
  return readers;
}

// The program's readers with the one of `block` wrapped.
SessionBlockReaders readers_wrapping(int block) {
  SessionBlockReaders readers = session_block_readers();
  readers[block] = [own = readers[block]](Session& s, BlockInputArchive& a) { own(s, a); };
  return readers;
}

// The domains block's content, uncompressed; empty for a session without domains.
std::string domains_block(const Session& session) {
  if (session.get_domains().empty()) return "";
  VectorOutputStream out;
  BlockOutputArchive archive(out, KestUtil::never_cancel, kSessionFormatVersion);
  write_domains_block(session, archive);
  return std::string(out.bytes.begin(), out.bytes.end());
}

// What a read leaves: the failure's text ("" none), the results and domains blocks of the
// session, how often the poll was asked and how far the read moved the identity counters.
struct ReadOutcome {
  std::string failure;
  std::string results;
  std::string domains;
  std::size_t polls = 0;
  std::size_t result_sets = 0;
  std::array<int, 3> uids_taken{};
  std::size_t domain_count = 0;
};

std::array<int, 3> next_uids() {
  return {KestElectrics::next_domain_uid(), KestElectrics::next_config_uid(),
          KestElectrics::next_context_uid()};
}

ReadOutcome read_file(const std::string& bytes, const SessionBlockReaders& readers,
                      const std::function<bool(std::size_t)>& answer) {
  ReadOutcome outcome;
  auto session = create_session();
  std::istringstream in(bytes);
  const std::array<int, 3> before = next_uids();
  try {
    deserialize(in, *session, [&] { return answer(++outcome.polls); }, readers);
  } catch (const SessionReadFailure& e) {
    outcome.failure = e.reason() + ": " + e.what();
  } catch (const std::exception& e) {
    outcome.failure = e.what();
  }
  const std::array<int, 3> after = next_uids();
  for (std::size_t k = 0; k < after.size(); ++k) outcome.uids_taken[k] = after[k] - before[k];
  outcome.results = results_block(*session);
  outcome.result_sets = session->m_computation_results.size();
  // What this read made and did not read a uid into has a uid of this read's own: left out.
  for (KestElectrics::Domain& d : session->domains()) {
    if (d.uid() >= before[0]) d.set_uid(-1);
    for (KestElectrics::Config& config : d.configs()) {
      if (config.uid() >= before[1]) config.set_uid(-1);
      for (KestElectrics::Context& c : config.contexts())
        if (c.uid() >= before[2]) c.set_uid(-1);
    }
  }
  outcome.domains = domains_block(*session);
  outcome.domain_count = session->get_domains().size();
  return outcome;
}

void expect_same(const ReadOutcome& beside, const ReadOutcome& in_turn) {
  EXPECT_EQ(beside.failure, in_turn.failure);
  EXPECT_EQ(beside.polls, in_turn.polls);
  EXPECT_EQ(beside.result_sets, in_turn.result_sets);
  EXPECT_TRUE(beside.results == in_turn.results) << first_difference(beside.results, in_turn.results);
  EXPECT_EQ(beside.domain_count, in_turn.domain_count);
  EXPECT_TRUE(beside.domains == in_turn.domains) << first_difference(beside.domains, in_turn.domains);
  EXPECT_EQ(beside.uids_taken, in_turn.uids_taken);
}

const auto never = [](std::size_t) { return false; };

// While one lives, the threads that parse the meta data and results blocks apart are kept
// busy, so that a load reads those blocks in turn on its own thread.
class BlockThreadsHeld {
 public:
  BlockThreadsHeld() {
    for (const int block : {1, 3})
      m_held.push_back(run_on_block_thread(block, [gate = m_gate] { gate.wait(); }));
  }
  ~BlockThreadsHeld() {
    m_release.set_value();
    for (auto& held : m_held) held.wait();
  }
  BlockThreadsHeld(const BlockThreadsHeld&) = delete;
  BlockThreadsHeld& operator=(const BlockThreadsHeld&) = delete;

 private:
  std::promise<void> m_release;
  std::shared_future<void> m_gate = m_release.get_future().share();
  std::vector<std::future<void>> m_held;
};

// The meta data block is parsed beside the geometry block, the results block beside the
// domains block: the loaded session is the one a read in turn gives, load after load, and it
// saves to the same file.
TEST(ComputedSessionBytes, BlocksParsedBesideTheOnesBeforeReadAsInTurn) {
  const struct {
    int block;
    std::int32_t version;
    bool program_readers;
    bool beside;
  } rows[] = {
      {1, kSessionFormatVersion, true, true},
      {1, kLastDeletedPartsFormat + 1, true, true},
      {1, kLastDeletedPartsFormat, true, false},
      {1, kSessionFormatVersion, false, false},
      {3, kSessionFormatVersion, true, true},
      {3, kSavedFilterListsFormat, true, true},
      {3, kSavedFilterListsFormat - 1, true, false},
      {3, kSessionFormatVersion, false, false},
      {0, kSessionFormatVersion, true, false},
      {2, kSessionFormatVersion, true, true},
      {2, kLastDeletedPartsFormat + 1, true, true},
      {2, kLastDeletedPartsFormat, true, false},
      {2, kSessionFormatVersion, false, false},
      {4, kSessionFormatVersion, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("block " + std::to_string(row.block) + ", format " + std::to_string(row.version));
    EXPECT_EQ(block_parsed_beside(row.program_readers ? session_block_readers() : readers_in_turn(),
                                  row.block, row.version),
              row.beside);
  }

  // The domains only after the meta data parsed apart and the program's own geometry reader.
  const struct {
    int wrapped;
    bool beside;
  } domain_rows[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true}};
  for (const auto& row : domain_rows) {
    SCOPED_TRACE("reader " + std::to_string(row.wrapped) + " wrapped");
    EXPECT_EQ(block_parsed_beside(readers_wrapping(row.wrapped), 2, kSessionFormatVersion), row.beside);
  }

  const std::string& bytes = computed_file();
  const ReadOutcome in_turn = read_file(bytes, readers_in_turn(), never);
  ASSERT_EQ(in_turn.failure, "");
  ASSERT_GT(in_turn.result_sets, 0u);
  ASSERT_GT(in_turn.uids_taken[1], 0);
  ASSERT_GT(in_turn.uids_taken[2], 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    expect_same(read_file(bytes, session_block_readers(), never), in_turn);
    {
      // Their threads busy: read in turn on the reading thread, with the same outcome.
      BlockThreadsHeld held;
      expect_same(read_file(bytes, session_block_readers(), never), in_turn);
    }
    auto session = create_session();
    std::istringstream in(bytes);
    deserialize(in, *session, [] { return false; });
    const std::string again = file_bytes(*session);
    EXPECT_TRUE(again == bytes) << first_difference(again, bytes);
  }
}

// A follower hears of the mesh's elements once, while the geometry block is parsed (its rest
// not read yet), then of every block; the loaded session saves to the same file.
TEST(ComputedSessionBytes, FollowerHearsOfTheMeshElementsBeforeTheGeometryBlockEnds) {
  struct Recorder final : SessionReadFollower {
    std::vector<std::string> heard;
    std::size_t faces = 0, components = 99;
    void mesh_elements_read(Session& s) override {
      heard.push_back("elements");
      faces = s.m_model.m_faces.size();
      components = s.m_model.m_components.size();
    }
    void block_parsed(Session&, int block) override { heard.push_back(std::to_string(block)); }
    void settle() noexcept override { heard.push_back("settled"); }
  };
  const std::string& bytes = computed_file();
  for (const bool program_readers : {true, false}) {
    SCOPED_TRACE(program_readers);
    auto session = create_session();
    std::istringstream in(bytes);
    Recorder follower;
    deserialize(in, *session, [] { return false; },
                program_readers ? session_block_readers() : readers_in_turn(), &follower);
    EXPECT_EQ(follower.heard, (std::vector<std::string>{"elements", "0", "1", "2", "3", "4"}));
    ASSERT_GT(session->m_model.m_faces.size(), 0u);
    EXPECT_EQ(follower.faces, session->m_model.m_faces.size());
    EXPECT_EQ(follower.components, 0u);
    EXPECT_GT(session->m_model.m_components.size(), 0u);
    const std::string again = file_bytes(*session);
    EXPECT_TRUE(again == bytes) << first_difference(again, bytes);
  }
}

// A cancel at any poll of the read, one that stays and one answered once only, stops where the
// read in turn stops, with the same polls asked and the same results kept.
TEST(ComputedSessionBytes, CancelAtAnyPollStopsAsInTurn) {
  const std::string& bytes = computed_file();
  const std::size_t polls = read_file(bytes, readers_in_turn(), never).polls;
  ASSERT_GT(polls, 5u);
  for (const bool stays : {true, false}) {
    for (std::size_t n = 1; n <= polls + 1; ++n) {
      SCOPED_TRACE(std::string(stays ? "staying" : "once") + " cancel at poll " + std::to_string(n));
      const auto answer = [n, stays](std::size_t call) { return stays ? call >= n : call == n; };
      const ReadOutcome in_turn = read_file(bytes, readers_in_turn(), answer);
      expect_same(read_file(bytes, session_block_readers(), answer), in_turn);
      if (n % 4 == 1 || n + 2 >= polls) {
        BlockThreadsHeld held;
        expect_same(read_file(bytes, session_block_readers(), answer), in_turn);
      }
    }
  }
}

// A meta data or results block that ends early fails as when read in turn, and a block that
// fails before it still comes first.
TEST(ComputedSessionBytes, DamagedBlocksReadApartFailAsInTurn) {
  const std::unique_ptr<Session> session = QuorlitexCoreTest::make_two_boxes_plate_session(false);
  const auto cut = [](const Session&, BlockOutputArchive& a) {
    KestUtil::serialize(std::uint32_t{3}, a);  // three entries, none stored
  };
  struct Case {
    const char* what;
    bool meta_cut;
    bool domains_cut;
    bool results_cut;
    const char* block;  // the block the failure names
  };
  const Case cases[] = {
      {"results cut", false, false, true, "the block 4 of 5"},
      {"domains and results cut", false, true, true, "the block 3 of 5"},
      {"domains cut", false, true, false, "the block 3 of 5"},
      {"meta data cut", true, false, false, "the block 2 of 5"},
      {"meta data and results cut", true, false, true, "the block 2 of 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionBlockWriters writers = session_block_writers();
    if (c.meta_cut) writers[1] = cut;
    if (c.domains_cut) writers[2] = cut;
    if (c.results_cut) writers[3] = cut;
    std::ostringstream out;
    serialize(out, *session, [] { return false; }, writers);
    const ReadOutcome beside = read_file(out.str(), session_block_readers(), never);
    EXPECT_NE(beside.failure.find(c.block), std::string::npos) << beside.failure;
    const ReadOutcome in_turn = read_file(out.str(), readers_in_turn(), never);
    expect_same(beside, in_turn);
    BlockThreadsHeld held;
    expect_same(read_file(out.str(), session_block_readers(), never), in_turn);
  }
}

// A domains block read apart that fails, and one of several domains (left to the read in
// turn, since added domains take their nets onto the mesh), end as when read in turn: the
// same failure, the same domains and counters, the same polls at any cancel.
TEST(ComputedSessionBytes, DomainsReadApartEndAsInTurn) {
  const std::unique_ptr<Session> session = QuorlitexCoreTest::make_two_boxes_plate_session(false);
  const auto count_only = [](std::int32_t count) {
    return [count](const Session&, BlockOutputArchive& a) { KestUtil::serialize(count, a); };
  };
  const auto count_and_next = [](const Session&, BlockOutputArchive& a) {
    KestUtil::serialize(std::int32_t{1}, a);
    KestUtil::serialize(std::int32_t{7}, a);  // next uid, then no domain
  };
  const struct {
    const char* what;
    BlockWriter writer;
    bool fails;
  } cases[] = {
      {"count above its bytes", count_only(1000), true},
      {"negative count", count_only(-5), true},
      {"count and next uid only", count_and_next, true},
      {"two domains", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SessionBlockWriters writers = session_block_writers();
    if (c.writer) writers[2] = c.writer;
    std::unique_ptr<Session> written = QuorlitexCoreTest::make_two_boxes_plate_session(false);
    if (!c.writer) written->add_domain();
    std::ostringstream out;
    serialize(out, *written, [] { return false; }, writers);
    const std::string bytes = out.str();
    const ReadOutcome in_turn = read_file(bytes, readers_in_turn(), never);
    if (c.fails) {
      EXPECT_NE(in_turn.failure.find("the block 3 of 5"), std::string::npos) << in_turn.failure;
    } else {
      ASSERT_EQ(in_turn.failure, "");
      EXPECT_EQ(in_turn.domain_count, 2u);
    }
    expect_same(read_file(bytes, session_block_readers(), never), in_turn);
    for (std::size_t n = 1; n <= in_turn.polls + 1; ++n) {
      SCOPED_TRACE("cancel at poll " + std::to_string(n));
      const auto answer = [n](std::size_t call) { return call == n; };
      expect_same(read_file(bytes, session_block_readers(), answer),
                  read_file(bytes, readers_in_turn(), answer));
    }
  }
}

}  // namespace
