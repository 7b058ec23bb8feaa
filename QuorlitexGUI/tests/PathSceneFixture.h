/*
 * Sets up a session with stored paths, a path scene and a scene graph, and feeds synthetic picking
 * images through the same picking call for clicks and rectangles. The constructor fills the
 * results first, then moves the session into the active session, and builds the scene last on top
 * of both. A test then writes a selection, updates the scene with settings from shown(), and reads
 * the entities or calls pick(). Changes signalled by the active session are counted in
 * notifications, so a test can tell a committed pick from one that wrote nothing.
 */
#pragma once
// An active session with three stored creepage/clearance paths listed in the view, a scene
// graph with the path scene, a current GL context and a picking image to click into.

#include <gtest/gtest.h>

#include "KestRendering/src/picking/Picking.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "QuorlitexGUI/src/Standalone/GUI/View3D/PathScene.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/GlewSupport.h"
#include "QuorlitexGUI/tests/GlContext.h"

namespace quorlitex::testing {

// Clearance, creepage and inner each fill a single different channel and outer fills all, so a
// texel read back shows which colour it came from.
class PathColours final : public QuorlitexCore::OptionsAccess {
 public:
  KestUtil::Color get_clearance_color() const override { return {1.0f, 0.0f, 0.0f, 1.0f}; }
  KestUtil::Color get_creepage_color() const override { return {0.0f, 1.0f, 0.0f, 1.0f}; }
  KestUtil::Color get_inner_color() const override { return {0.0f, 0.0f, 1.0f, 1.0f}; }
  KestUtil::Color get_outer_color() const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
};

struct PathSceneFixture {
  // Declared first and so destroyed last: the scene and the graph go while the context object
  // still exists.
  GlContext gl;
  QuorlitexCoreTest::ResultsFixture data;
  // Taken before the constructor moves data.session away. Moving the owner leaves the session
  // object in place, so this stays valid as long as active lives.
  QuorlitexCore::Session* session = data.session.get();
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  KestRendering::SceneGraph graph{"View3DScene"};
  std::unique_ptr<QuorlitexCore::View3D::PathScene> scene;
  int notifications = 0;
  // The slot captures this, so the fixture must stay where it was constructed.
  KestEventSystem::Slot<void()> counter{[this] { ++notifications; }};

  // Paths of 1, 2 and 3 mm along x at y = 0, 10, 20; the first and last creepage, the middle
  // one clearance.
  PathSceneFixture() {
    EXPECT_TRUE(gl.ok);
    EXPECT_TRUE(InitializeGlew());
    auto& results = data.results();
    for (int i = 0; i < 3; ++i) {
      auto p = QuorlitexCoreTest::stored_path(0, 1, 1.0 + i, i == 1 ? QuorlitexCore::kPathClearance
                                                                    : QuorlitexCore::kPathCreepage,
                                              data.context_uid);
      p.path.segments = QuorlitexCoreTest::straight(1.0 + i, 10.0 * i);
      results.paths.push_back(std::move(p));
    }
    // Listed only after the loop, because the list holds addresses of the stored paths and a
    // further push_back could move them.
    list_all();
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(data.session), std::make_unique<PathColours>());
    active->changed.connect(counter);
    scene = std::make_unique<QuorlitexCore::View3D::PathScene>(*active, graph);
  }

  const QuorlitexCore::PathResult* path(int i) { return &data_results().paths[static_cast<std::size_t>(i)]; }
  QuorlitexCore::ComputationResults& data_results() { return session->m_computation_results[data.key()]; }
  void list_all() {
    std::vector<QuorlitexCore::EvaluatedPathResult> list;
    for (const auto& p : data_results().paths) list.push_back({&p, QuorlitexCore::kViolationMajor});
    session->m_session_view.set_paths(std::move(list));
  }
  // Replaces the whole selection directly in the session view, bypassing the commit of a pick, so
  // notifications stays unchanged. An empty list clears it.
  void select(std::initializer_list<int> which) {
    QuorlitexCore::SessionView::SelectedPaths s;
    for (int i : which) s.insert(path(i));
    session->m_session_view.set_selected_paths(std::move(s));
  }
  std::set<const QuorlitexCore::PathResult*> selected() { return session->m_session_view.get_selected_paths(); }
  static QuorlitexCore::View3D::PathSceneSettings shown(bool unselected = true, bool highlight = false) {
    QuorlitexCore::View3D::PathSceneSettings s;
    s.show_paths = true;
    s.show_unselected_paths = unselected;
    s.highlight_selected_path = highlight;
    return s;
  }

  // A click (or rectangle) whose picking image holds the given (entity, primitive) texels.
  bool pick(const std::vector<std::pair<KestRendering::EntityHandle, std::uint32_t>>& texels, bool take_all,
            bool keep_selection) {
    KestRendering::UIntImage image;
    image.width = 5;
    image.height = 5;
    // Texels not overwritten below keep all-ones ids and count as no hit, so an empty list is a
    // click on nothing.
    image.texels.assign(25, KestRendering::UIntTexel{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    // Index 12 is row 2, column 2 of the 5 by 5 image. Further hits go to 13, 14 and so on, and
    // after 24 wrap to 0.
    std::uint32_t pixel = 12;  // the centre first
    for (const auto& [entity, primitive] : texels) {
      image.texels[pixel] = {entity.id, primitive, 0, 0};
      pixel = (pixel + 1) % 25;
    }
    const KestRendering::PickingImage picking{{0, 0, 1, 1}, 5, 5, &image};
    return KestRendering::pick_entities({1, 2, 4}, {0, 0, 1, 1}, take_all, keep_selection, picking, graph);
  }
};

}  // namespace quorlitex::testing
