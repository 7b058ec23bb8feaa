/*
 * Drives the distance tool with simulated mouse moves and presses on a small model and checks what
 * it hovers, fixes, measures, displays and asks of its scene. A press first sets the hover and
 * then fixes it as the first or second selection, while the recording scene logs calls as strings
 * that the tests compare. Selections are variants, so index() tells the kind, 0 being none. A last
 * table-driven test checks the comparison of two selections without a tool.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlitexCore/tests/MeasureToolFixture.h"

namespace {

using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using KestGeometryTest::make_box;
using QuorlitexCoreTest::MeasureModel;
using QuorlitexCoreTest::MeasureToolFixture;

// Box [0,10]^3 (component 0, top face brep 1), a box 4 apart along x (component 1) and a
// cylinder (component 2).
struct ToolModel : MeasureToolFixture {
  // The brep ids are looked up in the model before install. Activation comes last, so a test
  // begins with an active tool that has seen no mouse event.
  ToolModel() {
    MeasureModel model;
    a = model.add(make_box(Vec3(0, 0, 0), Vec3(10, 10, 10), FaceStyle::Polygons));
    b = model.add(make_box(Vec3(14, 0, 0), Vec3(24, 10, 10), FaceStyle::Polygons));
    cyl = model.add(KestGeometryTest::make_cylinder(2, 5, 12, FaceStyle::Polygons), QuorlitexCoreTest::measure_translation(0, 30, 0));
    top_a = model.brep(a, 1);
    side_a = model.brep(a, 5);  // x = 10
    side_b = model.brep(b, 4);  // x = 14
    mantle = model.brep(cyl, 2);
    install(model);
    tool->set_active(true);
  }
  // The value -1 is also what the tests pass as the brep when nothing lies under the mouse.
  int a = -1, b = -1, cyl = -1, top_a = -1, side_a = -1, side_b = -1, mantle = -1;
};

// With no hover yet, a press only does what a move would: the point becomes the hover (index 1)
// and first() stays empty. The same press repeated then fixes it.
TEST(DistanceTool, FirstPressAfterActivationIsAMove) {
  ToolModel f;
  f.press(Vec3(5, 5, 10), f.top_a);
  EXPECT_EQ(f.tool->hover().index(), 1u);
  EXPECT_EQ(f.tool->first().index(), 0u);
  EXPECT_TRUE(f.scene->called("hover 1"));
  f.press(Vec3(5, 5, 10), f.top_a);
  EXPECT_EQ(f.tool->first().index(), 1u);
}

// The first point is fixed at x = 5 and the hover ends at x = 7 on the same face, so the distance
// is 2 before the mouse leaves the model.
TEST(DistanceTool, NothingUnderTheMouseClearsTheHoverButKeepsTheFirst) {
  ToolModel f;
  f.move(Vec3(5, 5, 10), f.top_a);
  f.press(Vec3(5, 5, 10), f.top_a);
  f.move(Vec3(5, 5, 0), f.top_a + 0);
  f.move(Vec3(7, 5, 10), f.top_a);
  ASSERT_TRUE(f.tool->result().has_value());
  EXPECT_NEAR(f.tool->result()->distance, 2, 1e-12);
  // The log is emptied so that the comparison below sees exactly the calls caused by leaving the
  // model, in their order.
  f.scene->calls.clear();
  f.move(Vec3(), -1);
  EXPECT_EQ(f.tool->hover().index(), 0u);
  EXPECT_FALSE(f.tool->result().has_value());
  EXPECT_EQ(f.tool->first().index(), 1u);
  EXPECT_EQ(f.scene->calls, (std::vector<std::string>{"hide tracking", "hide line"}));
  // Nothing hovered: nothing happens.
  f.scene->calls.clear();
  f.move(Vec3(), -1);
  EXPECT_TRUE(f.scene->calls.empty());
}

// Modifier value 4 keeps the picked coordinate, but 5 and 6, which hold the same bit plus another,
// snap like 0 and 1. So the value is compared as a whole and not tested for one bit.
TEST(DistanceTool, AltAloneTakesTheRawPoint) {
  struct Case {
    int modifiers;
    bool raw;
  };
  for (const Case c : std::vector<Case>{{0, false}, {4, true}, {5, false}, {6, false}, {1, false}}) {
    ToolModel f;
    // The point is close enough to the corner at x = 0, y = 0 to be snapped to it, so a snapped x
    // is exactly 0 and a raw one exactly 0.01.
    const Vec3 near_corner(0.01, 0.005, 10);
    f.move(near_corner, f.top_a, c.modifiers);
    const auto& p = std::get<QuorlitexCore::SelectedPoint>(f.tool->hover()).position;
    EXPECT_EQ(p.x == near_corner.x, c.raw) << "modifiers " << c.modifiers;
    if (!c.raw) {
      EXPECT_EQ(p.x, 0.0);
    }
  }
}

// In mode 3 a curved face gives no selection. Even a move followed by a press leaves first()
// empty, and the prompt still asks for the first plane.
TEST(DistanceTool, PlanePressOnACylinderFixesNothing) {
  ToolModel f;
  f.tool->set_selection_mode(3);
  f.move(Vec3(2, 30, 2), f.mantle);
  f.press(Vec3(2, 30, 2), f.mantle);
  EXPECT_EQ(f.tool->first().index(), 0u);
  EXPECT_EQ(f.tool->get_texts().prompt_text, "Select Plane");
}

// Takes two components in mode 5, switches the mode with both in place, then steps back until the
// tool turns itself off.
TEST(DistanceTool, ComponentPairAndModeSwitchKeepTheSelections) {
  ToolModel f;
  f.tool->set_selection_mode(5);
  f.move(Vec3(5, 5, 10), f.top_a);
  f.press(Vec3(5, 5, 10), f.top_a);
  f.press(Vec3(14, 5, 5), f.side_b);
  ASSERT_TRUE(f.tool->has_both_selections());
  ASSERT_TRUE(f.tool->result().has_value());
  // The presses were at x = 5 and x = 14, yet the result runs from x = 10 to x = 14. The distance
  // is the gap between the two boxes, 14 - 10 = 4, and not that between the clicked points.
  EXPECT_NEAR(f.tool->result()->distance, 4, 1e-9);
  EXPECT_NEAR(f.tool->result()->first_point.x, 10, 1e-9);
  EXPECT_NEAR(f.tool->result()->second_point.x, 14, 1e-9);
  EXPECT_EQ(f.tool->get_texts().distance_text, "Distance: 4.000 mm");
  EXPECT_EQ(f.tool->get_texts().prompt_text, "");
  EXPECT_TRUE(f.scene->called("selections pickable"));

  // The mode switch drops neither selection, but two components give no distance in mode 3, so the
  // text falls back to a dash.
  f.tool->set_selection_mode(3);
  EXPECT_TRUE(f.tool->has_both_selections());
  EXPECT_EQ(f.tool->get_texts().distance_text, "Distance: -");
  EXPECT_EQ(f.tool->get_texts().prompt_text, "");
  // With both selections set, another press changes nothing: the second is still component b
  // although a was clicked.
  f.press(Vec3(5, 5, 10), f.top_a);
  EXPECT_EQ(std::get<QuorlitexCore::SelectedComponent>(f.tool->second()).component, f.b);

  // Each step back undoes one thing: the second selection, then the first, and with nothing left
  // to undo the tool itself is deactivated.
  f.tool->step_back();
  EXPECT_FALSE(f.tool->has_both_selections());
  EXPECT_EQ(f.tool->first().index(), 6u);
  f.tool->step_back();
  EXPECT_EQ(f.tool->first().index(), 0u);
  EXPECT_TRUE(f.tool->is_active());
  f.tool->step_back();
  EXPECT_FALSE(f.tool->is_active());
}

// The first selection is made in mode 4 and the second in mode 5. After the swap the component
// (index 6) is first, the mode 4 pick (index 5) is second, and the mode has gone from 5 back to 4
// to match it.
TEST(DistanceTool, SwapMakesTheClickedKindTheModeAndDropsIt) {
  ToolModel f;
  f.tool->set_selection_mode(4);
  f.move(Vec3(10, 5, 5), f.side_a);
  f.press(Vec3(10, 5, 5), f.side_a);
  f.tool->set_selection_mode(5);
  f.press(Vec3(14, 5, 5), f.side_b);
  ASSERT_TRUE(f.tool->has_both_selections());
  f.tool->swap_selections();
  EXPECT_EQ(f.tool->mode(), 4);
  EXPECT_EQ(f.tool->first().index(), 6u);
  EXPECT_EQ(f.tool->second().index(), 5u);
}

// Mode 7 collects any number of points and adds up the segments: (0,0,0) to (3,4,0) is 5 and on to
// (3,4,12) is 12, together 17. Modifier 4 keeps the points unsnapped so that these sums are exact.
TEST(DistanceTool, Polyline) {
  ToolModel f;
  f.tool->set_selection_mode(7);
  EXPECT_EQ(f.tool->get_texts().prompt_text, "Select Points");
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(3, 4, 0), Vec3(3, 4, 12)};
  f.move(points[0], f.top_a, 4);
  f.press(points[0], f.top_a, 4);
  // One point makes no segment, so there is no distance yet.
  EXPECT_EQ(f.tool->get_texts().distance_text, "Distance: -");
  for (std::size_t i = 1; i < points.size(); ++i) {
    f.move(points[i], f.top_a, 4);
    f.press(points[i], f.top_a, 4);
  }
  EXPECT_EQ(f.tool->points().size(), 3u);
  EXPECT_EQ(f.tool->get_texts().distance_text, "Distance: 17.000 mm");
  // Three points still do not count as a pair, and the prompt keeps asking because the polyline
  // has no fixed end.
  EXPECT_FALSE(f.tool->has_both_selections());
  EXPECT_EQ(f.tool->get_texts().prompt_text, "Select Points");

  // Pick up the middle point, move it, then cancel the move.
  f.tool->begin_point_edit(1);
  f.tool->set_refresh_on_next_pick();
  f.press(Vec3(3, 4, 5), f.top_a, 4);
  EXPECT_TRUE(f.scene->called("move point 1 kept"));
  EXPECT_EQ(f.tool->points()[1].z, 5);
  // During a point edit a step back cancels only the edit: z returns from 5 to 0 and the total to
  // 17, with all three points kept.
  f.tool->step_back();
  EXPECT_FALSE(f.tool->editing_point());
  EXPECT_EQ(f.tool->points()[1].z, 0);
  EXPECT_EQ(f.tool->get_texts().distance_text, "Distance: 17.000 mm");

  // Outside an edit a step back removes the last point, which leaves the first segment of length
  // 5.
  f.tool->step_back();
  EXPECT_EQ(f.tool->get_texts().distance_text, "Distance: 5.000 mm");
  // Choosing mode 7 again while in it starts a new polyline without leaving the tool. With no
  // points left, the next step back deactivates it.
  f.tool->set_selection_mode(7);
  EXPECT_TRUE(f.tool->points().empty());
  EXPECT_TRUE(f.tool->is_active());
  f.tool->step_back();
  EXPECT_FALSE(f.tool->is_active());
}

TEST(DistanceTool, ActivationAsksForTheBoxAndNeedsItsSlot) {
  ToolModel f;
  EXPECT_EQ(f.tool->bounding_box().xmax, 10);
  EXPECT_TRUE(f.scene->called("textures"));
  int notified = 0;
  KestEventSystem::Slot<void()> listener([&] { ++notified; });
  f.active.changed.connect(listener);
  // Plain pointer to the scene, taken before ownership passes to the tool. It stays usable only
  // while the tool keeps that scene.
  QuorlitexCoreTest::RecordingDistanceScene* scene = nullptr;
  QuorlitexCore::DistanceTool lone(f.active, f.camera, [&](QuorlitexCore::DistanceTool&) {
    auto s = std::make_unique<QuorlitexCoreTest::RecordingDistanceScene>();
    scene = s.get();
    return s;
  });
  // This second tool has no slot connected to answer its request, so the activation ends in an
  // exception.
  EXPECT_THROW(lone.set_active(true), KestEventSystem::NoSlotConnected);
  // Reset, the new state and the notification happened before the request failed.
  EXPECT_TRUE(lone.is_active());
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(scene->calls, std::vector<std::string>{"reset"});
}

// Positions may differ slightly (0.9e-5 passes, 3e-5 does not), but the kind must match and an
// edge has a direction. The brep of a plane is ignored: breps 1 and 2 with equal point and normal
// compare as the same.
TEST(DistanceTool, SameSelectionTolerance) {
  using QuorlitexCore::same_selection;
  struct Case {
    std::string name;
    QuorlitexCore::DistanceSelection a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"none", QuorlitexCore::DistanceSelection{}, QuorlitexCore::DistanceSelection{}, true},
      {"points within 1e-5", QuorlitexCore::SelectedPoint{Vec3(1, 1, 1)}, QuorlitexCore::SelectedPoint{Vec3(1 + 0.9e-5, 1, 1)}, true},
      {"points apart", QuorlitexCore::SelectedPoint{Vec3(1, 1, 1)}, QuorlitexCore::SelectedPoint{Vec3(1 + 3e-5, 1, 1)}, false},
      {"reversed edge", QuorlitexCore::SelectedEdge{Vec3(0, 0, 0), Vec3(1, 0, 0)}, QuorlitexCore::SelectedEdge{Vec3(1, 0, 0), Vec3(0, 0, 0)}, false},
      {"edge and line", QuorlitexCore::SelectedEdge{Vec3(0, 0, 0), Vec3(1, 0, 0)}, QuorlitexCore::SelectedLine{Vec3(0, 0, 0), Vec3(1, 0, 0)}, false},
      {"planes of other breps", QuorlitexCore::SelectedPlane{1, Vec3(), Vec3(0, 0, 1)}, QuorlitexCore::SelectedPlane{2, Vec3(), Vec3(0, 0, 1)}, true},
      {"components", QuorlitexCore::SelectedComponent{1}, QuorlitexCore::SelectedComponent{2}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_selection(c.a, c.b), c.same) << c.name;
}

}  // namespace
