// Comments of the selected paths and the stored views of the first selected path.

#include <gtest/gtest.h>

#include <optional>

#include "QuorlitexCore/src/Results/PathComments.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;

namespace {

// Supplies the user name that is recorded as author or editor. The name is a public field, so a
// test can change the user between adding and editing.
class Author final : public OptionsAccess {
 public:
  std::wstring get_user_name() const override { return name; }
  std::wstring name = L"alice";
};

// Three stored paths A, B, C.
struct CommentFixture : ResultsFixture {
  Author options;
  CommentFixture() {
    for (int i = 0; i < 3; ++i) results().paths.push_back(stored_path(0, 1, 1.0 + i, kPathCreepage, context_uid));
  }
  // The selection holds these pointers into the results, so the list of paths must not grow once a
  // test has selected some.
  const PathResult* path(int i) { return &results().paths[static_cast<std::size_t>(i)]; }
  void select(std::initializer_list<int> which) {
    SessionView::SelectedPaths s;
    for (int i : which) s.insert(path(i));
    session->m_session_view.set_selected_paths(std::move(s));
  }
  // Searches by id, as positions shift when a comment is removed. Gives null for an id that is
  // gone; look a comment up again after an operation that changes the list.
  const PathComment* comment(std::int32_t id) {
    for (const auto& c : results().comments)
      if (c.id == id) return &c;
    return nullptr;
  }
  View3D::PathView view(const wchar_t* name, bool report = true) {
    View3D::PathView v;
    v.name = name;
    v.include_in_report = report;
    return v;
  }
  std::vector<std::wstring> view_names() {
    std::vector<std::wstring> out;
    for (const auto& v : path(0)->views.views) out.push_back(v.name);
    return out;
  }
};

TEST(PathComments, AddingPutsTheNewIdInFrontForEverySelectedPath) {
  CommentFixture f;
  // Starting at 7, with an older id 3 on path A, tells the new id apart from a list position and
  // shows that it goes in front: A gets {7, 3}.
  f.results().next_comment_id = 7;
  f.results().paths[0].comment_ids = {3};
  f.select({0, 1, 2});
  add_comment_to_selected_paths(*f.session, f.options, L"check");
  ASSERT_EQ(f.results().comments.size(), 1u);
  const PathComment& c = f.results().comments[0];
  EXPECT_EQ(c.id, 7);
  // One comment is stored for the whole selection, and its use count is the number of paths that
  // refer to it.
  EXPECT_EQ(c.use_count, 3u);
  EXPECT_EQ(c.author, L"alice");
  EXPECT_EQ(c.text, L"check");
  EXPECT_FALSE(c.editor.has_value());
  EXPECT_EQ(f.results().next_comment_id, 8);
  EXPECT_EQ(f.path(0)->comment_ids, (std::vector<std::uint32_t>{7, 3}));
  EXPECT_EQ(f.path(2)->comment_ids, (std::vector<std::uint32_t>{7}));
}

TEST(PathComments, EditingForTheSelectionSplitsASharedComment) {
  CommentFixture f;
  f.select({0, 1, 2});
  add_comment_to_selected_paths(*f.session, f.options, L"old");
  f.options.name = L"bob";

  // Used by one path only: changed in place.
  f.select({0});
  // This second comment gets id 1 and goes in front, so A now holds {1, 0} while B and C hold {0}.
  add_comment_to_selected_paths(*f.session, f.options, L"single");
  edit_shared_path_comment(*f.session, f.options, 1, L"single, edited");
  EXPECT_EQ(f.comment(1)->text, L"single, edited");
  EXPECT_EQ(f.comment(1)->editor, std::optional<std::wstring>(L"bob"));
  // No id was taken by the edit, so the comment was changed in place.
  EXPECT_EQ(f.results().next_comment_id, 2);

  // Shared by A, B and C while only A is selected: A gets a new comment.
  edit_shared_path_comment(*f.session, f.options, 0, L"new");
  const PathComment* split = f.comment(2);
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->text, L"new");
  EXPECT_EQ(split->use_count, 1u);
  EXPECT_EQ(split->author, L"alice");
  EXPECT_EQ(split->editor, std::optional<std::wstring>(L"bob"));
  EXPECT_EQ(f.comment(0)->use_count, 2u);
  EXPECT_EQ(f.comment(0)->text, L"old");
  EXPECT_EQ(f.path(0)->comment_ids, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(f.path(1)->comment_ids, (std::vector<std::uint32_t>{0}));

  // Editing everywhere keeps the id; an unknown id changes nothing.
  edit_path_comment(*f.session, f.options, 0, L"all");
  EXPECT_EQ(f.comment(0)->text, L"all");
  const auto before = f.results().comments;
  edit_path_comment(*f.session, f.options, 99, L"x");
  edit_shared_path_comment(*f.session, f.options, 99, L"x");
  EXPECT_EQ(f.results().comments, before);
}

TEST(PathComments, DeletingTakesTheCommentAwayWithItsLastUser) {
  CommentFixture f;
  f.select({0, 1});
  // The two comments get ids 0 and 1, so both paths hold {1, 0}.
  add_comment_to_selected_paths(*f.session, f.options, L"a");
  add_comment_to_selected_paths(*f.session, f.options, L"b");
  f.select({0});
  // Takes the comment off the selected path only. The count falls from 2 to 1 and the comment
  // stays for B; the second call below brings it to 0 and removes the comment itself.
  delete_path_comment(*f.session, 0);
  EXPECT_EQ(f.comment(0)->use_count, 1u);
  EXPECT_EQ(f.path(0)->comment_ids, (std::vector<std::uint32_t>{1}));
  f.select({1});
  delete_path_comment(*f.session, 0);
  EXPECT_EQ(f.comment(0), nullptr);
  ASSERT_EQ(f.results().comments.size(), 1u);
  EXPECT_EQ(f.results().comments[0].id, 1);
  EXPECT_EQ(get_path_comments(*f.session, f.key()).size(), 1u);
}

TEST(PathComments, WithoutDomainOrConfigurationTheOperationsRaise) {
  CommentFixture f;
  f.session->m_session_view.clear_selection();
  // Leaves a domain without a configuration selected, so reading the configuration's missing
  // optional raises.
  f.session->m_session_view.select_domain(f.domain->uid());
  EXPECT_THROW(add_comment_to_selected_paths(*f.session, f.options, L"x"), std::bad_optional_access);
  EXPECT_THROW(add_path_view(*f.session, f.view(L"v")), std::bad_optional_access);
}

TEST(PathViews, MovingRotatesTheViewsBetween) {
  struct Case {
    int from, to;
    std::vector<std::wstring> expected;
  };
  // Moving 0 to 2 takes "a" out and lets "b" and "c" move up one place; moving 3 to 1 shifts "b"
  // and "c" back instead. With four views, 4 and -1 are outside the range and the order stays.
  const std::vector<Case> cases = {
      {0, 2, {L"b", L"c", L"a", L"d"}}, {3, 1, {L"a", L"d", L"b", L"c"}}, {1, 1, {L"a", L"b", L"c", L"d"}},
      {0, 4, {L"a", L"b", L"c", L"d"}}, {-1, 2, {L"a", L"b", L"c", L"d"}},
  };
  for (const auto& c : cases) {
    // Each case needs a new fixture, because a move changes the stored order.
    CommentFixture f;
    f.select({0, 1});
    for (const wchar_t* n : {L"a", L"b", L"c", L"d"}) add_path_view(*f.session, f.view(n));
    move_path_view(*f.session, c.from, c.to);
    EXPECT_EQ(f.view_names(), c.expected) << c.from << " -> " << c.to;
    // Two paths are selected, but the views go to the first one only.
    EXPECT_TRUE(f.path(1)->views.views.empty());
  }
}

TEST(PathViews, OverwriteRenameRemoveAndFlags) {
  CommentFixture f;
  f.select({0});
  add_path_view(*f.session, f.view(L"Front"));
  add_path_view(*f.session, f.view(L"Top", true));
  add_path_view(*f.session, f.view(L"Side"));

  View3D::PathView replacement = f.view(L"Other", false);
  replacement.camera.position = {1, 2, 3};
  // Overwriting takes the camera and the report flag from the replacement but keeps the stored
  // name, so the view is still "Top" and not "Other".
  overwrite_path_view(*f.session, 1, std::move(replacement));
  const View3D::PathView* top = get_selected_path_view(*f.session, 1);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->name, L"Top");
  EXPECT_FALSE(top->include_in_report);
  EXPECT_EQ(top->camera.position, (KestMath::Vec3Prototype<double>{1, 2, 3}));

  rename_path_view(*f.session, 0, L"Renamed");
  // Removing "Top" moves "Side" from index 2 to 1, which the flag calls below rely on.
  remove_path_view(*f.session, 1);
  EXPECT_EQ(f.view_names(), (std::vector<std::wstring>{L"Renamed", L"Side"}));

  // The first number picks the flag and the second the view. Flag 2 belongs to a single view:
  // clearing it at index 1 leaves index 0 set. Number 5 is no known flag, so setting it does
  // nothing and reading it gives false.
  set_path_view_flag(*f.session, 0, 0, false);
  set_path_view_flag(*f.session, 1, 0, false);
  set_path_view_flag(*f.session, 2, 1, false);
  set_path_view_flag(*f.session, 5, 0, true);
  EXPECT_FALSE(get_path_view_flag(*f.session, 0, 0));
  EXPECT_FALSE(get_path_view_flag(*f.session, 1, 0));
  EXPECT_TRUE(get_path_view_flag(*f.session, 2, 0));
  EXPECT_FALSE(get_path_view_flag(*f.session, 2, 1));
  EXPECT_FALSE(get_path_view_flag(*f.session, 5, 0));
  ASSERT_NE(get_selected_path_views(*f.session), nullptr);
  EXPECT_EQ(get_selected_path_views(*f.session)->views.size(), 2u);
}

// Without a selected path, or with an index outside the views, nothing changes.
TEST(PathViews, NoSelectionOrIndexOutsideTheViewsChangesNothing) {
  CommentFixture f;
  f.select({});
  add_path_view(*f.session, f.view(L"lost"));
  EXPECT_TRUE(f.path(0)->views.views.empty());
  EXPECT_EQ(get_selected_path_views(*f.session), nullptr);
  EXPECT_EQ(get_selected_path_view(*f.session, 0), nullptr);
  EXPECT_FALSE(get_path_view_flag(*f.session, 0, 0));
  set_path_view_flag(*f.session, 0, 0, false);
  // Flag 0 is the path's report_global_view, which keeps its value of true as no path was
  // selected.
  EXPECT_TRUE(f.path(0)->views.report_global_view);

  f.select({0});
  add_path_view(*f.session, f.view(L"only"));
  // With one view, only index 0 is valid; 1 is the first index past the end.
  for (int bad : {-1, 1, 5}) {
    remove_path_view(*f.session, bad);
    rename_path_view(*f.session, bad, L"x");
    overwrite_path_view(*f.session, bad, f.view(L"y"));
    set_path_view_flag(*f.session, 2, bad, false);
    EXPECT_EQ(get_selected_path_view(*f.session, bad), nullptr);
    EXPECT_FALSE(get_path_view_flag(*f.session, 2, bad));
  }
  EXPECT_EQ(f.view_names(), (std::vector<std::wstring>{L"only"}));
  // Flag 2 is the view's include_in_report, untouched by the calls with a bad index.
  EXPECT_TRUE(f.path(0)->views.views[0].include_in_report);
}

}  // namespace
