// Layer features at every placement of their step, drill and rout holes, layer profiles,
// package bodies and pins with their numbers, pin boxes.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/FeatureOutlines.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"

namespace quorlitex {
namespace {

using KestECAD::ElementList;
using KestECAD::Outline;
using KestECAD::OutlineList;

// Feeds small hand-built step, layer and package data to an ODBInternal and compares the outlines
// and elements it appends with figures worked out by hand. The helpers build closed square
// contours, wrap them in surfaces and assemble step data or a footprint; the tests pass these to
// the state's methods and read back status, count, order, position and direction. Outlines refer
// to elements by index, so both lists travel together through a call. PackagesAndPins depends on
// the order of its calls, because pin numbers run on in the state's pin_counter.
constexpr double kPi = 3.141592653589793;
// All bits set stands for an outline without a parent; 0 cannot serve, since the tests expect it
// as a real parent value.
constexpr std::uint64_t kNone = ~std::uint64_t{0};

SurfaceContourPoint begin(double x, double y, bool island) { return {1, 0, {x, y}, island}; }
// The island flag is false here whatever the contour is, so island or cut-out is told by the begin
// point alone.
SurfaceContourPoint to(double x, double y) { return {2, 1, {x, y}, false}; }

// The corners run clockwise with y pointing up, and the first is repeated to close the contour:
// square(0, 0, 4, 4, true) gives (0,0), (0,4), (4,4), (4,0), (0,0). Cut-outs keep the same order
// and differ by the flag alone.
std::vector<SurfaceContourPoint> square(double x0, double y0, double x1, double y1, bool island) {
  return {begin(x0, y0, island), to(x0, y1), to(x1, y1), to(x1, y0), to(x0, y0)};
}

FeaturesSurface surface(std::vector<std::vector<SurfaceContourPoint>> contours) {
  FeaturesSurface s;
  s.positive = true;
  s.contours = std::move(contours);
  return s;
}

void add_surface(FeaturesFile& file, std::vector<std::vector<SurfaceContourPoint>> contours) {
  file.features.push_back(std::make_shared<FeaturesSurface>(surface(std::move(contours))));
}

// Step data with one 1 mm square pad "s1000" at (1, 0) and one oval pad at (0, 2).
LayerStepData pad_data(std::vector<LayerStepEntry> placements) {
  LayerStepData data;
  data.step = 0;
  data.placements = std::move(placements);
  data.features.inch = false;
  data.features.symbols[0] = SymbolReference{10, 0, "s1000", false};
  data.features.symbols[1] = SymbolReference{11, 1, "oval2000x1000", false};
  for (int i = 0; i < 2; ++i) {
    auto pad = std::make_shared<FeaturesPad>();
    pad->line = 20 + i;
    pad->positive = true;
    pad->symbol = i;
    pad->center = i == 0 ? RecordPoint(1, 0) : RecordPoint(0, 2);
    data.features.features.push_back(pad);
  }
  return data;
}

// Takes the middle of the bounding box, not the mean of the points, because the closing point
// occurs twice and arcs add many points on one side. An outline without points gives (0, 0), as
// the two limits cancel.
Point2 centre_of(const Outline& o) {
  double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
  for (const auto& p : o.points) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {(x0 + x1) / 2, (y0 + y1) / 2};
}

// Each arc's points turn round its centre in the direction of its flag.
void expect_arc_flags_match(const OutlineList& outlines, const ElementList& elements) {
  for (const Outline& o : outlines) {
    // The element at index i describes the way from point i - 1 to point i. The first point has no
    // such way, so the loop starts at 1.
    for (std::size_t i = 1; i < o.points.size(); ++i) {
      const auto& e = elements[static_cast<std::size_t>(o.element_indices[i])];
      if (e.kind != 2) continue;
      const Point2 c(e.origin.x, e.origin.y);
      const double turn = Point2::cross(o.points[i - 1] - c, o.points[i] - c);
      // Two points in line with the centre, or nearly so, have no usable sign of turn; rounding
      // alone would decide it.
      if (std::fabs(turn) < 1e-12) continue;
      EXPECT_EQ(turn < 0, e.clockwise()) << "point " << i;
    }
  }
}

TEST(PlacedFeatures, PlacementsGiveTransformedCopies) {
  struct Case {
    const char* what;
    LayerStepEntry placement;
    Point2 square_centre;  // the pad at (1, 0)
  };
  // The pad at (1, 0) is turned or mirrored first and moved after. A clockwise quarter turn takes
  // it to (0, -1) and the offset to (10, 19); mirroring negates x, giving (-1, 0) and then (9,
  // 20).
  const Case cases[] = {
      {"offset", {{10, 20}, 0.0, false, false}, {11, 20}},
      {"turned a quarter clockwise", {{10, 20}, kPi / 2, false, false}, {10, 19}},
      {"mirrored", {{10, 20}, 0.0, false, true}, {9, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ODBInternal state(nullptr, nullptr);
    const LayerStepData data = pad_data({{{0, 0}, 0.0, false, false}, c.placement});
    MatrixLayer layer;
    layer.type = 0;
    FeatureStatus status;
    OutlineList outlines;
    ElementList elements;
    state.add_placed_features(status, layer, data, 0, outlines, elements);
    ASSERT_EQ(status.value(), 0);
    // Two pads at two placements, placement by placement: index 0 is the square of the untouched
    // placement, index 2 the same square at the placement under test.
    ASSERT_EQ(outlines.size(), 4u);
    const Point2 first = centre_of(outlines[0]);
    EXPECT_NEAR(first.x, 1, 1e-9);
    EXPECT_NEAR(first.y, 0, 1e-9);
    const Point2 copy = centre_of(outlines[2]);
    EXPECT_NEAR(copy.x, c.square_centre.x, 1e-9);
    EXPECT_NEAR(copy.y, c.square_centre.y, 1e-9);
    // Mirroring reverses the way an outline runs, so the mirrored copy passes only if its points
    // are turned back and the flags of the oval's arcs are kept in step with them.
    for (const Outline& o : outlines) EXPECT_TRUE(is_clockwise(o));
    expect_arc_flags_match(outlines, elements);
  }
}

TEST(PlacedFeatures, LayerTypesRolesAndCtis) {
  struct Case {
    const char* what;
    bool drill;
    int drill_kind;
    std::uint8_t layer_type;
    std::int32_t cti;
    std::uint32_t role;
    std::uint64_t island_parent;
  };
  // Drill kind 0 must give role 3 and kind 1 role 4, while pads on the other layers have role 1.
  // The CTI is handed through unchanged, -1 included.
  const Case cases[] = {
      {"drill layer", true, 0, 6, -1, 3, 0},
      {"rout layer", true, 1, 7, -1, 4, 0},
      {"drill layer with a CTI default", true, 0, 6, 175, 3, 0},
      {"signal layer", false, 0, 0, 0, 1, 0},
      {"solder mask layer", false, 0, 5, 0, 1, 0},
      {"silk screen keeps no parent", false, 0, 3, 100, 1, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ODBInternal state(nullptr, nullptr);
    LayerStepData data = pad_data({{{0, 0}, 0.0, false, false}});
    add_surface(data.features, {square(0, 0, 4, 4, true)});
    MatrixLayer layer;
    layer.type = c.layer_type;
    FeatureStatus status;
    OutlineList outlines;
    ElementList elements;
    // Holes go through add_repeated_features, which takes the drill kind instead of the layer; the
    // layer type in the drill rows therefore has no effect on the call.
    if (c.drill) {
      state.add_repeated_features(status, data, c.cti, c.drill_kind, outlines, elements);
    } else {
      state.add_placed_features(status, layer, data, c.cti, outlines, elements);
    }
    ASSERT_EQ(status.value(), 0);
    ASSERT_EQ(outlines.size(), 3u);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(outlines[k].role, c.role);
      EXPECT_EQ(outlines[k].cti, c.cti);
      // Holes run counter-clockwise and pads clockwise, although both start from the same pad
      // data.
      EXPECT_EQ(is_clockwise(outlines[k]), !c.drill);
    }
    // The island added after the two pads is the third outline. Its parent is 0 in each row but
    // the one with layer type 3, where it stays without one.
    EXPECT_EQ(outlines[2].parent, c.island_parent);
    expect_arc_flags_match(outlines, elements);
  }
}

TEST(PlacedFeatures, FailedFeaturesStopThePlacements) {
  ODBInternal state(nullptr, nullptr);
  LayerStepData data = pad_data({{{0, 0}, 0.0, false, false}, {{5, 5}, 0.0, false, false}});
  data.features.symbols[1].name = "no_such_symbol";
  MatrixLayer layer;
  FeatureStatus status;
  OutlineList outlines;
  ElementList elements;
  state.add_placed_features(status, layer, data, 0, outlines, elements);
  EXPECT_EQ(status.value(), 11);
  EXPECT_EQ(outlines.size(), 1u);  // the first pad of the first placement stays
}

TEST(PlacedFeatures, LayerProfiles) {
  struct Case {
    const char* what;
    int placements;
    int step_features;           // surfaces in the step profile
    int step_contours;           // of the step profile's surface
    int own_contours;            // of the layer profile's surface; -1 none
    bool own_is_surface;
    int status;
    std::vector<std::uint32_t> roles;
  };
  // A profile qualifies with one placement, one step feature and, if the layer has its own, a
  // surface. The layer's contours come first and replace the step's outline, while the step's
  // cut-outs still follow: 1 own contour and 3 of the step give 1 + 2 outlines, 2 and 2 give 2 +
  // 1.
  const Case cases[] = {
      {"step profile alone", 1, 1, 3, -1, true, 0, {0, 3, 3}},
      {"own outline replaces the first", 1, 1, 3, 1, true, 0, {0, 3, 3}},
      {"own outline and cut-out", 1, 1, 2, 2, true, 0, {0, 3, 3}},
      {"two placements", 2, 1, 3, -1, true, 1, {}},
      {"two step profile features", 1, 2, 3, -1, true, 1, {}},
      {"own profile no surface", 1, 1, 3, 1, false, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ODBInternal state(nullptr, nullptr);
    OdbStep step;
    step.profile.inch = true;  // the step profile in inches, the layer's in millimetres
    for (int f = 0; f < c.step_features; ++f) {
      std::vector<std::vector<SurfaceContourPoint>> contours{square(0, 0, 4, 4, true)};
      // Each cut-out is half a unit wide and starts at x = i, so the second contour has its centre
      // at x = 1.25, the figure used further down.
      for (int i = 1; i < c.step_contours; ++i) contours.push_back(square(i, 1, i + 0.5, 2, false));
      add_surface(step.profile, contours);
    }
    state.steps.push_back(step);
    LayerStepData data;
    data.step = 0;
    data.profile.inch = false;
    for (int p = 0; p < c.placements; ++p) data.placements.push_back({{100, 0}, 0.0, false, false});
    if (c.own_contours >= 0) {
      if (c.own_is_surface) {
        std::vector<std::vector<SurfaceContourPoint>> contours{square(0, 0, 50, 50, true)};
        for (int i = 1; i < c.own_contours; ++i) contours.push_back(square(10, 10, 20, 20, false));
        add_surface(data.profile, contours);
      } else {
        auto pad = std::make_shared<FeaturesPad>();
        data.profile.features.push_back(pad);
      }
    }
    FeatureStatus status;
    OutlineList outlines;
    ElementList elements;
    state.add_layer_profile(status, data, 42, outlines, elements);
    EXPECT_EQ(status.value(), c.status);
    ASSERT_EQ(outlines.size(), c.roles.size());
    for (std::size_t k = 0; k < outlines.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(outlines[k].role, c.roles[k]);
      // The board outline comes first and has no parent; the cut-outs all name it by its index 0.
      EXPECT_EQ(outlines[k].parent, k == 0 ? kNone : 0u);
      EXPECT_EQ(outlines[k].cti, 42);
    }
    if (c.status != 0) continue;
    // The board outline: the layer's own (millimetres) or the step's (inches), moved by 100.
    const Point2 centre = centre_of(outlines[0]);
    // The own square of 50 mm has its centre at 25, hence 125. The step's square of 4 inches has
    // it at 2 inches, hence 100 + 50.8 = 150.8.
    EXPECT_NEAR(centre.x, c.own_contours > 0 ? 125.0 : 100.0 + 2 * 25.4, 1e-9);
    if (c.own_contours == 2) {
      EXPECT_NEAR(centre_of(outlines[1]).x, 115.0, 1e-9);  // its own cut-out
      EXPECT_NEAR(centre_of(outlines[2]).x, 100.0 + 1.25 * 25.4, 1e-9);  // the step's second contour
    }
  }
  // Something already in the lists: no qualifying profile.
  ODBInternal state(nullptr, nullptr);
  state.steps.emplace_back();
  add_surface(state.steps[0].profile, {square(0, 0, 4, 4, true)});
  LayerStepData data;
  data.step = 0;
  data.placements.push_back({});
  FeatureStatus status;
  // One empty outline is there before the call. The profile itself would qualify, so status 1 and
  // the unchanged size come from that entry alone.
  OutlineList outlines(1);
  ElementList elements;
  state.add_layer_profile(status, data, 0, outlines, elements);
  EXPECT_EQ(status.value(), 1);
  EXPECT_EQ(outlines.size(), 1u);
}

EdaFootprint package() {
  EdaFootprint footprint;
  footprint.outlines.push_back(surface({square(-2, -1, 2, 1, true)}));
  for (int i = 0; i < 3; ++i) {
    EdaPin pin;
    // The third pin gets no outline on purpose: it still has to take a number and a box, but adds
    // nothing to the outline list.
    if (i < 2) pin.outlines.push_back(surface({square(i, 0, i + 0.5, 0.5, true)}));
    footprint.pins.push_back(pin);
  }
  return footprint;
}

TEST(PlacedFeatures, PackagesAndPins) {
  ODBInternal state(nullptr, nullptr);
  EdaData eda;
  eda.inch = false;
  EdaFootprint footprint = package();
  FeatureStatus status;
  OutlineList outlines;
  ElementList elements;
  state.add_package_outlines(status, eda, footprint, 100, false, false, outlines, elements);
  ASSERT_EQ(status.value(), 0);
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_EQ(outlines[0].cti, 100);
  EXPECT_EQ(outlines[0].net, -1);

  // This call appends to the lists of the first one: the body stays at index 0, and the two pins
  // with outlines follow it as 1 and 2.
  state.add_package_outlines(status, eda, footprint, 100, true, true, outlines, elements);
  ASSERT_EQ(status.value(), 0);
  ASSERT_EQ(outlines.size(), 3u);
  EXPECT_EQ(footprint.pins[0].trailing, -2);
  EXPECT_EQ(footprint.pins[1].trailing, -3);
  EXPECT_EQ(footprint.pins[2].trailing, -4);
  EXPECT_EQ(state.pin_counter, 3);
  for (std::size_t k = 1; k < 3; ++k) {
    SCOPED_TRACE(k);
    // The 100 passed in reaches the body outline but not the pins, whose CTI is 0.
    EXPECT_EQ(outlines[k].cti, 0);
    // The net of a pin outline repeats the pin's trailing number: outline 1 has -2 and outline 2
    // has -3. The value -1 is left to the body.
    EXPECT_EQ(outlines[k].net, -1 - static_cast<int>(k));
    EXPECT_TRUE(is_clockwise(outlines[k]));  // mirrored and reversed
  }
  // Mirrored: the first pin [0, 0.5] lies at [-0.5, 0].
  EXPECT_NEAR(centre_of(outlines[1]).x, -0.25, 1e-12);

  // A second package continues the numbering.
  EdaFootprint second = package();
  // Three pins are counted by now, so the next number is -2 - 3 = -5. A fresh state would start at
  // -2 again.
  state.add_package_outlines(status, eda, second, 100, true, false, outlines, elements);
  EXPECT_EQ(second.pins[0].trailing, -5);
}

TEST(PlacedFeatures, PinBoxes) {
  struct Case {
    const char* what;
    bool inch;
    bool mirror;
    std::array<double, 4> first;
  };
  // Boxes are in millimetres: half an inch becomes 12.7. Mirroring turns the x range [0, 0.5] into
  // [-0.5, 0], so its ends must also change places to keep the minimum first.
  const Case cases[] = {
      {"millimetres", false, false, {0, 0, 0.5, 0.5}},
      {"inches", true, false, {0, 0, 12.7, 12.7}},
      {"mirrored", false, true, {-0.5, 0, 0, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ODBInternal state(nullptr, nullptr);
    EdaData eda;
    eda.inch = c.inch;
    const EdaFootprint footprint = package();
    std::vector<std::array<double, 4>> boxes;
    FeatureStatus status;
    state.collect_pin_boxes(status, boxes, eda, footprint, c.mirror);
    ASSERT_EQ(status.value(), 0);
    ASSERT_EQ(boxes.size(), 3u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(boxes[0][i], c.first[i], 1e-12);
    // The pin without outlines has the empty box.
    EXPECT_EQ(boxes[2], (std::array<double, 4>{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX}));
    EXPECT_EQ(state.pin_counter, 0);  // boxes number no pins
  }
}

}  // namespace
}  // namespace quorlitex
