// Editing a path filter state and its acceptance test.

#include <gtest/gtest.h>

#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"

using namespace QuorlitexCore;
using QuorlitexCoreTest::stored_path;

namespace {

PathResult three_conductor_path() {
  // The rows of the acceptance table are built around these values: ends 1 and 5, length 2.0,
  // creepage, context 7. Changing one of them changes the meaning of several rows.
  PathResult p = stored_path(1, 5, 2.0, kPathCreepage, 7, 1.0);
  // The first and last conductors repeat the ends 1 and 5. Only 3 lies between them and only it
  // has a layer, so both the intermediate rows and the layer rows depend on this entry.
  p.details.conductors = {{1, std::nullopt}, {3, L"Top"}, {5, std::nullopt}};
  p.comment_ids = {11};
  p.path_id = 42;
  return p;
}

}  // namespace

TEST(PathFilterAccepts, TableOfFilterColumns) {
  const PathResult p = three_conductor_path();
  PathResult tagged_ok = p;
  tagged_ok.user_tag = kTagOk;
  PathResult tagged_violation = p;
  tagged_violation.user_tag = kTagViolation;
  PathResult similar = p;
  similar.similar = true;
  // With the middle conductor gone there is nothing between the ends, so an intermediate filter
  // has nothing to match.
  PathResult two_conductors = p;
  two_conductors.details.conductors = {{1, std::nullopt}, {5, std::nullopt}};

  using Edit = void (*)(PathFilterSpecificationCollection&);
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the rows cannot capture anything; their auto&
    // parameter becomes the collection type on conversion.
    Edit edit;
    const PathResult* path;
    // Passed in by hand rather than computed. It combines a class bit with the tag bits, and the
    // rows keep it in step with the path: tagged_ok goes with 256, tagged_violation with 128.
    ViolationIndicator evaluation;
    bool accepted;
  };
  // Sources and targets are matched against both ends of the path, whichever is stored first. For
  // the violation filter a tag overrides the class: 256 | 1 counts as 16 and 128 | 2 counts as 1,
  // but 256 | 8 stays 8. An evaluation of 0 has no class and fails even when all four are
  // selected. The length limits are inclusive, so 2.0 to 2.0 keeps a path of length 2.0. A default
  // filter is not neutral: it drops Ok paths and similar ones.
  const Case cases[] = {
      {"default accepts", [](auto&) {}, &p, kViolationMajor, true},
      {"default rejects Ok", [](auto&) {}, &p, kViolationOk, false},
      {"default rejects similar", [](auto&) {}, &similar, kViolationMajor, false},
      {"source matches either end", [](auto& s) { s.sources = {5}; }, &p, 1, true},
      {"source misses", [](auto& s) { s.sources = {3}; }, &p, 1, false},
      {"target matches either end", [](auto& s) { s.targets = {1}; }, &p, 1, true},
      {"intermediate inside", [](auto& s) { s.intermediates = {3}; }, &p, 1, true},
      {"intermediate is an end", [](auto& s) { s.intermediates = {1}; }, &p, 1, false},
      {"intermediate with two conductors", [](auto& s) { s.intermediates = {1}; }, &two_conductors, 1, false},
      {"context", [](auto& s) { s.contexts = {7}; }, &p, 1, true},
      {"other context", [](auto& s) { s.contexts = {8}; }, &p, 1, false},
      {"Ok Tag on Major passes {16}", [](auto& s) { s.violations = {16}; }, &tagged_ok, 256 | 1, true},
      {"Ok Tag on Major fails {1}", [](auto& s) { s.violations = {1}; }, &tagged_ok, 256 | 1, false},
      {"Violation Tag on Minor passes {1}", [](auto& s) { s.violations = {1}; }, &tagged_violation, 128 | 2, true},
      {"Ok Tag on Galop is Galop", [](auto& s) { s.violations = {8}; }, &tagged_ok, 256 | 8, true},
      {"Minor", [](auto& s) { s.violations = {2}; }, &p, 2, true},
      {"no class", [](auto& s) { s.violations = {1, 2, 8, 16}; }, &p, 0, false},
      {"untagged only: untagged", [](auto& s) { s.user_tags = {0}; }, &p, 1, true},
      {"untagged only: tagged", [](auto& s) { s.user_tags = {0}; }, &tagged_violation, 129, false},
      {"tag 128", [](auto& s) { s.user_tags = {128}; }, &tagged_violation, 129, true},
      {"path type", [](auto& s) { s.path_types = {4}; }, &p, 1, true},
      {"other path type", [](auto& s) { s.path_types = {8, 1}; }, &p, 1, false},
      {"min 2 max 2 keeps length 2", [](auto& s) { s.distances = {2.0, 2.0}; }, &p, 1, true},
      {"minimum above", [](auto& s) { s.distances.minimum = 2.001; }, &p, 1, false},
      {"maximum below", [](auto& s) { s.distances.maximum = 1.999; }, &p, 1, false},
      {"layer", [](auto& s) { s.pcb_layers = {L"Top"}; }, &p, 1, true},
      {"other layer", [](auto& s) { s.pcb_layers = {L"Bottom"}; }, &p, 1, false},
      {"path id", [](auto& s) { s.path_ids = {42}; }, &p, 1, true},
      {"other path id", [](auto& s) { s.path_ids = {41}; }, &p, 1, false},
      {"comment", [](auto& s) { s.comments.ids = {11}; }, &p, 1, true},
      {"other comment", [](auto& s) { s.comments.ids = {12}; }, &p, 1, false},
      {"comment author none selected", [](auto& s) { s.comment_authors.select_none(); }, &p, 1, false},
      {"components without function", [](auto& s) { s.components.components = {9}; }, &p, 1, true},
      {"components touched",
       [](auto& s) {
         s.components.components = {9};
         // One shared component is enough: {2, 9} meets {9}. Without this function the component
         // filter lets the path through, as the row before shows.
         s.components.components_of_path = [](const auto&) { return PathFilterSpecificationComponents::ComponentSet{2, 9}; };
       },
       &p, 1, true},
      {"components not touched",
       [](auto& s) {
         s.components.components = {9};
         s.components.components_of_path = [](const auto&) { return PathFilterSpecificationComponents::ComponentSet{2}; };
       },
       &p, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new state for each row, so that one edit cannot affect the next row.
    PathFilterState state;
    c.edit(state.specifications);
    EXPECT_EQ(state.accepts({c.path, c.evaluation}), c.accepted);
  }
}

TEST(PathFilterEditing, CommentsSelectNoneAndToggles) {
  PathFilterSpecificationComments filter;
  filter.select_none();
  EXPECT_TRUE(filter.none_selected);
  // Toggling an id ends the "none" selection as well as adding the id; otherwise the flag would
  // contradict a filled set.
  toggle_comment(filter, 3);
  EXPECT_FALSE(filter.none_selected);
  EXPECT_EQ(filter.ids, (std::unordered_set<std::uint32_t>{3}));
  filter.select_none();
  toggle_each(filter, std::vector<std::uint32_t>{4, 5});
  EXPECT_FALSE(filter.none_selected);
  // Only 4 and 5 are left: the 3 selected before select_none has not come back.
  EXPECT_EQ(filter.ids.size(), 2u);
  filter.clear();
  EXPECT_FALSE(filter.none_selected);
  EXPECT_TRUE(filter.ids.empty());

  filter.ids = {1};
  // A partly selected list is completed, not flipped item by item, which would have left {2}. Only
  // when the whole list is selected does the same call remove it.
  toggle_all(filter, {1, 2});
  EXPECT_EQ(filter.ids, (std::unordered_set<std::uint32_t>{1, 2}));
  toggle_all(filter, {1, 2});
  EXPECT_TRUE(filter.ids.empty());
  filter.select_none();
  toggle_all(filter, {});
  EXPECT_TRUE(filter.none_selected);  // an empty list changes nothing
}

TEST(PathFilterEditing, InvertPresetsAndSelectOnly) {
  PathFilterSpecificationCollection s;
  s.violations = {1};
  invert_violations(s.violations);
  // The inverse is taken within the four classes 1, 2, 8 and 16.
  EXPECT_EQ(s.violations, (PathFilterSpecificationViolations{2, 8, 16}));
  s.user_tags = {0, 64};
  invert_user_tags(s.user_tags);
  // Inversion swaps the tags 64, 128 and 256 but leaves the 0 for untagged paths as it was.
  EXPECT_EQ(s.user_tags, (PathFilterSpecificationUserTags{0, 128, 256}));
  invert_path_types(s.path_types);
  // An empty set inverts to all four types, although an empty filter already lets every type
  // through.
  EXPECT_EQ(s.path_types, (PathFilterSpecificationPathContextTypes{1, 2, 4, 8}));
  s.components.components = {1};
  // 3 is the number of components, so the inverse is taken over the indices 0 to 2.
  invert_components(s.components, 3);
  EXPECT_EQ(s.components.components, (PathFilterSpecificationComponents::ComponentSet{0, 2}));
  s.sources = {1, 2, 3};
  select_only(s.sources, -2);
  EXPECT_EQ(s.sources, (PathFilterSpecificationNets{-2}));
}

TEST(PathFilterEditing, ClearKeepsLevelFunctionNameAndType) {
  PathFilterState state;
  state.name = L"Mine";
  state.type = 2;
  // A reference into the state, so the checks after clear() see the cleared collection and not a
  // copy.
  auto& s = state.specifications;
  s.sources = {1};
  s.violations = {1};
  s.distances = {1.0, 2.0};
  s.comments.select_none();
  s.comment_authors.select_none();
  s.components.components = {3};
  set_component_function(s.components, [](const auto&) { return PathFilterSpecificationComponents::ComponentSet{}; });
  set_similarity(s, 1);
  state.clear();
  EXPECT_EQ(state.name, L"Mine");
  EXPECT_EQ(state.type, 2);
  EXPECT_EQ(s.similarity, 1u);
  EXPECT_TRUE(s.components.components_of_path);
  EXPECT_TRUE(s.components.components.empty());
  EXPECT_FALSE(s.comments.none_selected || s.comment_authors.none_selected);
  PathFilterSpecificationCollection fresh;
  // clear() leaves the level at 1, so the fresh collection needs the same level before the two can
  // be equal.
  fresh.similarity = 1;
  EXPECT_TRUE(s == fresh);  // the function does not take part
}

TEST(PathFilterEditing, EqualityOfCollections) {
  using Edit = void (*)(PathFilterSpecificationCollection&);
  // A minimum of 0 and a component set {0} must each differ from the default, so a zero must not
  // be treated as "not set".
  const Edit edits[] = {
      [](auto& s) { s.targets = {1}; },         [](auto& s) { s.similarity = 0; },
      [](auto& s) { s.distances.minimum = 0; }, [](auto& s) { s.comments.none_selected = true; },
      [](auto& s) { s.pcb_layers = {L"L"}; },   [](auto& s) { s.components.components = {0}; },
  };
  for (const Edit edit : edits) {
    PathFilterSpecificationCollection a, b;
    edit(b);
    EXPECT_FALSE(a == b);
    // Making the same edit on the other side must restore equality, which shows that the edited
    // field was the only difference.
    edit(a);
    EXPECT_TRUE(a == b);
  }
}

TEST(PathFilterEditing, CurrentStateThroughTheActiveSession) {
  ActiveSession active(create_session(), std::make_unique<OptionsAccess>());
  int notified = 0;
  KestEventSystem::Slot<void()> listener([&] { ++notified; });
  active.changed.connect(listener);
  {
    // The block ends the write access before the count is checked. By then the listener has run
    // exactly once for the whole edit.
    WritableSession writable = active.write();
    get_path_filter_state(writable).specifications.sources = {4};
  }
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(read_path_filter_state(active).specifications.sources, (PathFilterSpecificationNets{4}));
}
