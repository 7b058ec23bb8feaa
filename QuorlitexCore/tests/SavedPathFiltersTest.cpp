/*
 * Exercises saving, deleting, overwriting and loading saved path filter states through an
 * ActiveSession. The tests put a known current state in place, call an operation, then compare the
 * saved list, the current state and the recorded events. Both callbacks and the change signal
 * write into one event list, so an expectation on it pins the order of calls as well as their
 * count. The number in the current state ties it to a saved entry by list position, and with
 * number 0 deleting and overwriting do nothing.
 */
#include "QuorlitexCore/src/Results/SavedPathFilters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"

namespace {

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;

// Four saved states "S0".."S3" with similarity 10 + n for the selected key, which has results
// with one Major clearance path (1.0 long, 2.0 required).
struct SavedFilters : ::testing::Test {
  ResultsFixture f;
  // Declared after f because members are initialized in declaration order and key() reads the
  // fixture's domain and configuration.
  DomainConfigKey key = f.key();
  ActiveSession* active = nullptr;
  std::unique_ptr<ActiveSession> owner;
  std::vector<std::string> events;

  SavedFilters() {
    f.context().set_value(1, 0, 1, 2.0);
    f.results().paths.push_back(stored_path(0, 1, 1.0, kPathClearance, f.context_uid));
    auto& list = f.session->m_path_filter_states[key];
    for (int n = 0; n < 4; ++n) {
      PathFilterState s;
      s.name = L"S" + std::to_wstring(n);
      // The number equals the list position, which lets the tests see renumbering: once S2 is
      // gone, S3 must carry 2.
      s.type = n;
      s.specifications.similarity = 10 + n;
      list.push_back(s);
    }
    // The session moves into the ActiveSession here, so whatever goes through f.session has to be
    // set up before this line.
    owner = std::make_unique<ActiveSession>(std::move(f.session), std::make_unique<OptionsAccess>());
    active = owner.get();
    active->changed.connect([this] { events.push_back("notified"); });
  }
  const Session& session() const { return active->read(); }
  const std::vector<PathFilterState>& list() const { return session().m_path_filter_states.at(key); }
  std::vector<std::wstring> names() const {
    std::vector<std::wstring> out;
    for (const auto& s : list()) out.push_back(s.name + L"#" + std::to_wstring(s.type));
    return out;
  }
  AfterFilterChange after() {
    return [this] { events.push_back("after"); };
  }
  FilterSimilarityCallback similarity() {
    return [this](std::uint64_t v) { events.push_back("similarity " + std::to_string(v)); };
  }
  // The inner scope ends write access first, because that is what sends the change notification;
  // clearing afterwards leaves the test with an empty event list.
  void set_current(PathFilterState::Type type, std::uint64_t similarity) {
    {
      WritableSession w = active->write();
      w->m_path_filter_state.type = type;
      w->m_path_filter_state.name = L"Current";
      w->m_path_filter_state.specifications.similarity = similarity;
    }
    events.clear();
  }
};

// The name comes from the argument and the filters from the current state. Saving the same name
// twice adds two entries, numbered 4 and 5, while the current state keeps its own number 2.
TEST_F(SavedFilters, SavingAppendsNumberedCopies) {
  set_current(2, 42);
  save_path_filter_state_as(*active, L"Mine");
  save_path_filter_state_as(*active, L"Mine");
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"S0#0", L"S1#1", L"S2#2", L"S3#3", L"Mine#4", L"Mine#5"}));
  EXPECT_EQ(list()[4].specifications.similarity, 42u);
  EXPECT_EQ(session().m_path_filter_state.type, 2);
  EXPECT_EQ(session().m_path_filter_state.name, L"Current");
  EXPECT_EQ(events, (std::vector<std::string>{"notified", "notified"}));
}

// Number 2 removes S2 and S3 moves from 3 to 2. The similarity callback gets 42 from the current
// state, not the 12 stored in the deleted entry, and both callbacks run before the notification.
TEST_F(SavedFilters, DeletingRenumbersAndResetsTheCurrentNumber) {
  set_current(2, 42);
  delete_path_filter_state(*active, after(), similarity());
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"S0#0", L"S1#1", L"S3#2"}));
  EXPECT_EQ(session().m_path_filter_state.type, 0);
  EXPECT_EQ(session().m_path_filter_state.name, L"Current");
  EXPECT_EQ(events, (std::vector<std::string>{"after", "similarity 42", "notified"}));

  events.clear();
  delete_path_filter_state(*active, after(), similarity());  // number 0: nothing
  overwrite_path_filter_state(*active);
  EXPECT_EQ(names().size(), 3u);
  EXPECT_TRUE(events.empty());
  delete_path_filter_state(*active, nullptr, nullptr);
}

TEST_F(SavedFilters, OverwritingReplacesFiltersAndName) {
  set_current(1, 7);
  overwrite_path_filter_state(*active);
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"S0#0", L"Current#1", L"S2#2", L"S3#3"}));
  EXPECT_EQ(list()[1].specifications.similarity, 7u);
  EXPECT_EQ(events, std::vector<std::string>{"notified"});
}

// Entry 3 was stored with similarity 10 + 3, so the callback reports 13 in place of the current 3.
TEST_F(SavedFilters, LoadingMakesTheEntryCurrentAndRecomputesThePaths) {
  set_current(0, 3);
  load_path_filter_state(*active, 3, after(), similarity());
  EXPECT_EQ(session().m_path_filter_state.name, L"S3");
  EXPECT_EQ(session().m_path_filter_state.type, 3);
  EXPECT_EQ(session().m_session_view.get_paths().size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"after", "similarity 13", "notified"}));

  events.clear();
  // The list holds numbers 0 to 3, so 4 is the first one out of range. The throw must leave the
  // previously loaded S3 current.
  EXPECT_THROW(load_path_filter_state(*active, 4, after(), similarity()), std::out_of_range);
  EXPECT_EQ(session().m_path_filter_state.name, L"S3");
  EXPECT_EQ(events, std::vector<std::string>{"notified"});  // write access was taken
}

TEST_F(SavedFilters, NothingWithoutResultsOrSelection) {
  {
    WritableSession w = active->write();
    w->m_computation_results.clear();
  }
  events.clear();
  load_path_filter_state(*active, 1, after(), similarity());
  EXPECT_EQ(session().m_path_filter_state.type, 0);
  EXPECT_TRUE(events.empty());

  {
    WritableSession w = active->write();
    w->m_path_filter_states.clear();
  }
  // The number must not be 0 here, or overwriting would return before it looks up the missing
  // list.
  set_current(1, 1);
  EXPECT_THROW(save_path_filter_state_as(*active, L"x"), std::out_of_range);
  EXPECT_TRUE(events.empty());  // the list is looked up before write access
  EXPECT_THROW(overwrite_path_filter_state(*active), std::out_of_range);
  EXPECT_EQ(events, std::vector<std::string>{"notified"});
}

}  // namespace
