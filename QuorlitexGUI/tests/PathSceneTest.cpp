// The path scene: entities built from the path list and the selection, colours, highlight
// circles, and picks committed to the session's selected paths.

#include "QuorlitexGUI/tests/PathSceneFixture.h"

namespace quorlitex {
namespace {

using QuorlitexCore::View3D::PathSceneSettings;
using testing::PathSceneFixture;

TEST(PathScene, UpdateSplitsTheListIntoPathsAndSelectedPaths) {
  PathSceneFixture f;
  f.select({1});
  f.scene->update(PathSceneFixture::shown());
  const auto* paths = f.scene->paths_entity().render_geometry();
  const auto* selected = f.scene->selected_paths_entity().render_geometry();
  ASSERT_NE(paths, nullptr);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(f.scene->paths_entity().name(), "Paths");
  EXPECT_EQ(f.scene->selected_paths_entity().name(), "SelectedPaths");
  EXPECT_EQ(paths->part_ends, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(paths->indices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(selected->part_ends, (std::vector<std::uint64_t>{1}));
  // Path 2 (3 mm at y = 20) is the second part of "Paths".
  EXPECT_EQ(paths->positions[3].x, 3.0f);
  EXPECT_EQ(paths->positions[3].y, 20.0f);
  EXPECT_EQ(paths->normals[0].y, 1.0f);
  // Creepage in the darkened row, the selected clearance path in the full row.
  EXPECT_EQ(paths->texture_coordinates[0].x, 0.375f);
  EXPECT_EQ(paths->texture_coordinates[0].y, 0.25f);
  EXPECT_EQ(selected->texture_coordinates[1].x, 0.125f);
  EXPECT_EQ(selected->texture_coordinates[1].y, 0.75f);
  EXPECT_EQ(f.scene->paths_entity().line_render_component()->line_width_pixels, 5.0f);
  EXPECT_EQ(f.scene->selected_paths_entity().line_render_component()->line_width_pixels, 10.0f);
  ASSERT_NE(f.scene->paths_entity().interactable(), nullptr);
  EXPECT_EQ(f.scene->paths_entity().interactable()->layer, 4);
  EXPECT_EQ(f.scene->paths_entity().interactable()->priority, 1000u);

  // Row 0 darkened by 0.7, row 1 as chosen; the highlight texel.
  const auto texels = f.scene->path_color_texture()->read_float_rgba();
  ASSERT_EQ(texels.size(), 8u);
  EXPECT_FLOAT_EQ(texels[0].x, 0.7f);
  EXPECT_FLOAT_EQ(texels[5].y, 1.0f);
  EXPECT_FLOAT_EQ(texels[7].z, 1.0f);
  EXPECT_FLOAT_EQ(f.scene->highlight_texture()->read_float_rgba()[0].y, 0.2f);
  EXPECT_EQ(f.notifications, 0);
}

TEST(PathScene, HiddenPathsAndEdgeCasesOfTheGeometry) {
  PathSceneFixture f;
  f.select({0});
  f.scene->update(PathSceneFixture::shown());
  PathSceneSettings hidden = PathSceneFixture::shown();
  hidden.show_paths = false;
  f.scene->update(hidden);
  EXPECT_EQ(f.scene->paths_entity().render_geometry(), nullptr);
  EXPECT_EQ(f.scene->selected_paths_entity().line_render_component(), nullptr);
  EXPECT_EQ(f.scene->selected_paths_bounding_box(), KestMath::BoundingBox());

  // A path without segments adds a part end equal to the previous one; an undefined path type
  // lies in both lists and is drawn twice with texel (0, 0).
  auto& results = f.data_results();
  results.paths[1].path.segments.clear();
  results.paths[2].details.context = QuorlitexCore::kPathUndefined;
  f.list_all();
  f.select({0});
  f.scene->update(PathSceneFixture::shown());
  const auto* paths = f.scene->paths_entity().render_geometry();
  ASSERT_NE(paths, nullptr);
  EXPECT_EQ(paths->part_ends, (std::vector<std::uint64_t>{0, 1, 2}));
  std::size_t undefined_uv = 0;
  for (const auto& uv : paths->texture_coordinates) undefined_uv += (uv.x == 0.0f && uv.y == 0.0f);
  EXPECT_EQ(undefined_uv, 4u);
  const auto box = f.scene->selected_paths_bounding_box();
  EXPECT_EQ(box.xmin, 0.0);
  EXPECT_EQ(box.xmax, 1.0);

  // Without a domain or configuration "Paths" stays empty, "SelectedPaths" is still built.
  f.session->m_session_view.clear_selection();
  f.session->m_session_view.set_selected_paths({f.path(0)});
  f.scene->update(PathSceneFixture::shown());
  EXPECT_EQ(f.scene->paths_entity().render_geometry(), nullptr);
  EXPECT_NE(f.scene->selected_paths_entity().render_geometry(), nullptr);
}

TEST(PathScene, PicksChangeTheSelectionOnlyWhenItDiffers) {
  PathSceneFixture f;
  f.select({1});
  f.scene->update(PathSceneFixture::shown());
  const auto paths = f.scene->paths_entity();
  const auto selected = f.scene->selected_paths_entity();

  // A plain click on the second "Paths" primitive (path 2) selects only it, once notified.
  EXPECT_TRUE(f.pick({{paths, 1}}, false, false));
  EXPECT_EQ(f.selected(), (std::set<const QuorlitexCore::PathResult*>{f.path(2)}));
  EXPECT_EQ(f.notifications, 1);
  EXPECT_TRUE(f.scene->picked_paths().empty());

  // A pick equal to the selection writes nothing.
  f.scene->update(PathSceneFixture::shown());
  f.pick({{f.scene->selected_paths_entity(), 0}}, false, false);
  f.pick({{f.scene->selected_paths_entity(), 0}}, false, true);
  EXPECT_EQ(f.notifications, 1);

  // A rectangle with Control adds every hit; a click on nothing clears, with Control keeps.
  f.scene->update(PathSceneFixture::shown());
  f.pick({{f.scene->paths_entity(), 0}, {f.scene->paths_entity(), 1}}, true, true);
  EXPECT_EQ(f.selected().size(), 3u);
  EXPECT_EQ(f.notifications, 2);
  f.select({0, 1});
  f.scene->update(PathSceneFixture::shown());
  f.pick({}, false, true);
  EXPECT_EQ(f.notifications, 2);
  f.pick({}, false, false);
  EXPECT_TRUE(f.selected().empty());
  EXPECT_EQ(f.notifications, 3);
  (void)selected;
}

// Hits on "SelectedPaths" while "Paths" takes no part are dropped at the end of their pick,
// so they never select a path in a later pick.
TEST(PathScene, HitsWithoutACommitDoNotLingerIntoTheNextPick) {
  PathSceneFixture f;
  f.select({0, 1});
  f.scene->update(PathSceneFixture::shown(false));
  EXPECT_EQ(f.scene->paths_entity().interactable(), nullptr);
  EXPECT_FALSE(f.pick({{f.scene->selected_paths_entity(), 1}}, false, false));
  EXPECT_TRUE(f.scene->picked_paths().empty());
  EXPECT_EQ(f.notifications, 0);

  // With "Paths" built, a click on one of several selected paths selects it alone: the commit
  // sees the hit of the other entity of the same pick.
  f.scene->update(PathSceneFixture::shown());
  f.pick({{f.scene->selected_paths_entity(), 1}}, false, false);
  EXPECT_EQ(f.selected(), (std::set<const QuorlitexCore::PathResult*>{f.path(1)}));
  EXPECT_EQ(f.notifications, 1);
}

TEST(PathScene, HighlightCirclesPerConnectedRun) {
  PathSceneFixture f;
  // Path 2: two connected segments, then a gap, then one more.
  auto& p = f.data_results().paths[2];
  p.path.segments = {QuorlitexCoreTest::segment(0, 0, 0, 4, 0, 0), QuorlitexCoreTest::segment(4, 0, 0, 4, 3, 0),
                     QuorlitexCoreTest::segment(10, 0, 0, 10.2, 0, 0)};
  f.select({2});
  f.scene->update(PathSceneFixture::shown(true, true));
  const auto* h = f.scene->selected_paths_entity().circular_highlight();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->circles.size(), 2u);
  EXPECT_EQ(h->circles[0], (std::array<float, 4>{2.0f, 1.5f, 0.0f, 2.5f}));
  EXPECT_EQ(h->circles[1][0], 10.1f);
  EXPECT_EQ(h->circles[1][3], 0.5f);  // only the last circle is at least 0.5
  EXPECT_EQ(h->line_width_pixels, 15.0f);
  EXPECT_EQ(h->alpha, 0.55f);
  EXPECT_FALSE(h->depth_test);

  // Two selected paths: update draws no circle, the explicit switch circles every run.
  f.select({0, 2});
  f.scene->update(PathSceneFixture::shown(true, true));
  EXPECT_EQ(f.scene->selected_paths_entity().circular_highlight(), nullptr);
  f.scene->set_highlight_selected_path(true);
  ASSERT_NE(f.scene->selected_paths_entity().circular_highlight(), nullptr);
  EXPECT_EQ(f.scene->selected_paths_entity().circular_highlight()->circles.size(), 3u);
  f.scene->set_highlight_selected_path(false);
  EXPECT_EQ(f.scene->selected_paths_entity().circular_highlight(), nullptr);
  f.select({});
  f.scene->update(PathSceneFixture::shown());
  f.scene->set_highlight_selected_path(true);
  EXPECT_EQ(f.scene->selected_paths_entity().circular_highlight(), nullptr);
}

}  // namespace
}  // namespace quorlitex
