// Features lists into outlines: pads placed from their symbols, line and arc apertures, texts
// through the stroke font, surfaces and contours, polarity, nets and drill roles.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/FeatureOutlines.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

using KestECAD::ElementList;
using KestECAD::Outline;
using KestECAD::OutlineList;

constexpr double kPi = 3.141592653589793;

// Corners of an axis-aligned box, in the millimetres of the finished outlines.
struct Box {
  double x0, y0, x1, y1;
};

// The box starts inside out at plus and minus 1e300, so a list without points returns x0 greater
// than x1 instead of a box at the origin. `first` skips outlines that stand before the ones of
// interest.
Box box_of(const OutlineList& outlines, std::size_t first = 0) {
  Box b{1e300, 1e300, -1e300, -1e300};
  for (std::size_t k = first; k < outlines.size(); ++k) {
    for (const auto& p : outlines[k].points) {
      b.x0 = std::min(b.x0, p.x);
      b.y0 = std::min(b.y0, p.y);
      b.x1 = std::max(b.x1, p.x);
      b.y1 = std::max(b.y1, p.y);
    }
  }
  return b;
}

// A features list of one file's symbols (number = position in `names`).
struct ListBuilder {
  FeaturesFile file;

  // `inch` is the unit of the feature coordinates and `symbol_inch` that of the sizes in the
  // symbol names; the two are independent, so a metric list can hold imperial symbols. The
  // reference's first value is 10 + n, kept apart from the number n so that a status taken from it
  // can be recognised: the third name gives 12.
  explicit ListBuilder(bool inch = false, std::vector<QString> names = {}, bool symbol_inch = false) {
    file.inch = inch;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const int n = static_cast<int>(i);
      file.symbols[n] = SymbolReference{10 + n, n, names[i], symbol_inch};
    }
  }
  // The feature lives on the heap and is owned by the shared pointer in the list, so the returned
  // reference stays valid when later calls make the vector grow. Features keep the order of the
  // calls.
  template <class T>
  T& add(int line, bool positive = true) {
    auto f = std::make_shared<T>();
    f->line = line;
    f->positive = positive;
    file.features.push_back(f);
    return *f;
  }
  // Mirror, rotation, net and attributes keep the type's defaults; a case that needs others sets
  // them through the returned reference.
  FeaturesPad& pad(int line, int symbol, double x, double y) {
    FeaturesPad& p = add<FeaturesPad>(line);
    p.symbol = symbol;
    p.center = {x, y};
    return p;
  }
  FeaturesSurface& surface(int line, std::vector<std::vector<SurfaceContourPoint>> contours, bool positive = true) {
    FeaturesSurface& s = add<FeaturesSurface>(line, positive);
    s.contours = std::move(contours);
    return s;
  }
};

// The second value is the kind of point: 0 begins a contour, 1 is a straight step, 2 is part of an
// arc. The last flag changes its meaning with the kind: island for a begin point, clockwise for an
// arc point.
SurfaceContourPoint begin(double x, double y, bool island, int line = 1) { return {line, 0, {x, y}, island}; }
SurfaceContourPoint to(double x, double y, int line = 2) { return {line, 1, {x, y}, false}; }
// An arc takes two of these in a row, first the centre and then the end. begin(1, 0), arc_point(0,
// 0), arc_point(1, 0) is thus a whole turn round the origin.
SurfaceContourPoint arc_point(double x, double y, bool clockwise, int line = 3) { return {line, 2, {x, y}, clockwise}; }

// The walk goes up the left side first, so the five points run clockwise for islands and holes
// alike; only the flag of the begin point tells them apart.
std::vector<SurfaceContourPoint> square(double x0, double y0, double x1, double y1, bool island) {
  return {begin(x0, y0, island), to(x0, y1), to(x1, y1), to(x1, y0), to(x0, y0)};
}

// Outlines and elements belong together: the element indices in the outlines are positions in this
// very element list.
struct Result {
  FeatureStatus status;
  OutlineList outlines;
  ElementList elements;
};

// Each call fills fresh lists, while fonts, symbols and recorded gaps stay in `state` for the
// caller to inspect. No drill kind means an ordinary layer; 0 and 1 give the drill and rout roles.
Result run(ODBInternal& state, const FeaturesFile& file, std::optional<int> drill_kind = std::nullopt) {
  Result r;
  state.add_features(r.status, file, r.outlines, r.elements, drill_kind);
  return r;
}

// Every point after the first names an element of the list; for straight segments that is
// a straight element, for arc points one whose centre lies at the point's distance.
void expect_consistent(const Result& r) {
  for (const Outline& o : r.outlines) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(o.points.size(), o.element_indices.size());
    // An outline without points is a valid result: a hole that comes before any island keeps its
    // place in the list but loses its points.
    if (o.points.empty()) continue;
    EXPECT_EQ(o.element_indices.front(), -1);
    for (std::size_t i = 1; i < o.points.size(); ++i) {
      // The range is asserted before the index is used, because the next step reads the element at
      // that position.
      ASSERT_GE(o.element_indices[i], 0);
      ASSERT_LT(o.element_indices[i], static_cast<std::int64_t>(r.elements.size()));
      const auto& e = r.elements[static_cast<std::size_t>(o.element_indices[i])];
      // Kind 2 marks an arc element. The inner points of an arc name it as well as its last one,
      // so the whole curve is checked against the circle.
      if (e.kind == 2) {
        EXPECT_NEAR(std::hypot(o.points[i].x - e.origin.x, o.points[i].y - e.origin.y), e.radius, 1e-6);
      }
    }
  }
}

TEST(FeatureHandling, LineAndArcApertures) {
  struct Case {
    const char* what;
    const char* symbol;
    bool symbol_inch;
    bool list_inch;
    bool arc;
    // Zero for success, otherwise the line given to the refused feature, here 5.
    int status;
    double half_width;  // of the result across the line
  };
  // The number in a symbol name is a full width in microns or mils. r10 is 10 microns, half of
  // which is 0.005 mm; as mils it is 0.254 mm wide, half of which is 0.127; and .5 mil is 0.0127
  // mm, half of which is 0.00635.
  const Case cases[] = {
      {"round 10 metric", "r10", false, false, false, 0, 0.005},
      {"round 10 imperial", "r10", true, false, false, 0, 0.127},
      {"square 10 metric", "s10", false, false, false, 0, 0.005},
      {"round .5 imperial", "r.5", true, false, false, 0, 0.00635},
      {"upper-case R is unknown", "R10", false, false, false, 5, -1},
      {"upper-case S is unknown", "S10", false, false, false, 5, -1},
      {"rect is no aperture", "rect10x10", false, false, false, 5, -1},
      {"round arc", "r10", false, false, true, 0, 0.005},
      {"square arc is refused", "s10", false, false, true, 5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ODBInternal state(nullptr, nullptr);
    ListBuilder list(c.list_inch, {c.symbol}, c.symbol_inch);
    if (c.arc) {
      auto& a = list.add<FeaturesArc>(5);
      a.symbol = 0;
      // The upper half circle from (1, 0) to (-1, 0). Both ends lie on the x axis, so the box
      // reaches one half width beyond each of them.
      a.start = {1, 0};
      a.end = {-1, 0};
      a.center = {0, 0};
      a.clockwise = false;
    } else {
      auto& l = list.add<FeaturesLine>(5);
      l.symbol = 0;
      l.start = {0, 0};
      l.end = {1, 0};
    }
    const Result r = run(state, list.file);
    EXPECT_EQ(r.status.value(), c.status);
    // A refused aperture has no shape to measure, and its half width of -1 is never read.
    if (c.status != 0) continue;
    expect_consistent(r);
    const Box b = box_of(r.outlines);
    if (c.arc) {
      EXPECT_NEAR(b.x1, 1.0 + c.half_width, 1e-9);  // the round end at the start
      EXPECT_NEAR(b.x0, -1.0 - c.half_width, 1e-9);
    } else {
      EXPECT_NEAR(b.y1, c.half_width, 1e-12);
      EXPECT_NEAR(b.y0, -c.half_width, 1e-12);
    }
  }
}

TEST(FeatureHandling, InchListsScaleCoordinates) {
  ODBInternal state(nullptr, nullptr);
  ListBuilder list(true, {"r10"}, true);
  auto& l = list.add<FeaturesLine>(5);
  l.symbol = 0;
  l.start = {0, 0};
  l.end = {1, 0};
  const Result r = run(state, list.file);
  ASSERT_EQ(r.status.value(), 0);
  // One inch is 25.4 mm and the round end adds half of 10 mils, 0.127 mm. Each part must be
  // converted exactly once: scaling the width again with the coordinates would add 3.2258 instead.
  EXPECT_NEAR(box_of(r.outlines).x1, 25.4 + 0.127, 1e-9);
}

TEST(FeatureHandling, PadPlacement) {
  struct Case {
    const char* what;
    const char* symbol;
    bool mirror;
    double rotation;
    Box box;  // of the pad placed at (2, 3), millimetres
  };
  // rect2000x1000 is 2 mm by 1 mm, so about (2, 3) it spans 1 to 3 and 2.5 to 3.5. A quarter turn
  // swaps the sides, giving 1.5 to 2.5 and 2 to 4. Mirroring leaves the box of a symmetric shape
  // alone; what it does to the order of the points is checked below.
  const Case cases[] = {
      {"rectangle", "rect2000x1000", false, 0.0, {1.0, 2.5, 3.0, 3.5}},
      {"rectangle turned a quarter", "rect2000x1000", false, kPi / 2, {1.5, 2.0, 2.5, 4.0}},
      {"rectangle mirrored", "rect2000x1000", true, 0.0, {1.0, 2.5, 3.0, 3.5}},
      {"rectangle mirrored and turned", "rect2000x1000", true, kPi / 2, {1.5, 2.0, 2.5, 4.0}},
      {"square in an inch symbol", "s10", false, 0.0, {2.0 - 0.127, 3.0 - 0.127, 2.0 + 0.127, 3.0 + 0.127}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ODBInternal state(nullptr, nullptr);
    // The symbol name is wrapped in a string so that its text is compared and not its address.
    ListBuilder list(false, {c.symbol}, std::string(c.symbol) == "s10");
    FeaturesPad& pad = list.pad(7, 0, 2.0, 3.0);
    pad.mirror = c.mirror;
    pad.rotation = c.rotation;
    const Result r = run(state, list.file);
    ASSERT_EQ(r.status.value(), 0);
    ASSERT_EQ(r.outlines.size(), 1u);
    expect_consistent(r);
    // Mirrored pads stay clockwise; each point still names the segment that ends there.
    EXPECT_TRUE(is_clockwise(r.outlines[0]));
    const auto& indices = r.outlines[0].element_indices;
    // Mirroring turns a clockwise walk round, so the points have to be reversed and the indices
    // moved along with them. The helper cannot tell one straight element from another; distinct
    // indices show that no segment is named twice.
    EXPECT_EQ(std::set<std::int64_t>(indices.begin() + 1, indices.end()).size(), indices.size() - 1);
    const Box b = box_of(r.outlines);
    EXPECT_NEAR(b.x0, c.box.x0, 1e-9);
    EXPECT_NEAR(b.y0, c.box.y0, 1e-9);
    EXPECT_NEAR(b.x1, c.box.x1, 1e-9);
    EXPECT_NEAR(b.y1, c.box.y1, 1e-9);
  }
  // A round pad ignores mirror and rotation: the same circle, point for point.
  const auto round_pad = [](bool mirror, double rotation) {
    ODBInternal state(nullptr, nullptr);
    ListBuilder list(false, {"r1000"});
    FeaturesPad& pad = list.pad(7, 0, 2.0, 3.0);
    pad.mirror = mirror;
    pad.rotation = rotation;
    return run(state, list.file);
  };
  const Result plain = round_pad(false, 0.0);
  // A mirror and 0.7 rad would visibly shift the corners of a turned polygon. Equal points show
  // that a round pad is only moved to its centre.
  const Result turned = round_pad(true, 0.7);
  ASSERT_EQ(plain.outlines.size(), 1u);
  ASSERT_EQ(turned.outlines.size(), 1u);
  EXPECT_EQ(plain.outlines[0].points.size(), turned.outlines[0].points.size());
  for (std::size_t i = 0; i < plain.outlines[0].points.size(); ++i) {
    EXPECT_DOUBLE_EQ(plain.outlines[0].points[i].x, turned.outlines[0].points[i].x);
    EXPECT_DOUBLE_EQ(plain.outlines[0].points[i].y, turned.outlines[0].points[i].y);
  }
  EXPECT_NEAR(plain.elements[0].radius, 0.5, 1e-12);
  EXPECT_NEAR(plain.elements[0].origin.x, 2.0, 1e-12);
  EXPECT_TRUE(is_clockwise(plain.outlines[0]));

  // The mirrored half oval: its arc centre moved to the left of the pad centre.
  ODBInternal state(nullptr, nullptr);
  // The half oval is 2 mm long with an end radius of 0.5 mm, so its arc centre lies 0.5 mm right
  // of the pad centre. Mirrored about x = 2 it comes to 1.5, and the arc still runs clockwise.
  ListBuilder list(false, {"oval_h2000x1000"});
  list.pad(7, 0, 2.0, 3.0).mirror = true;
  const Result r = run(state, list.file);
  int arcs = 0;
  for (const auto& e : r.elements) {
    if (e.kind != 2) continue;
    ++arcs;
    EXPECT_NEAR(e.origin.x, 1.5, 1e-9);
    EXPECT_NEAR(e.origin.y, 3.0, 1e-9);
    EXPECT_NEAR(e.radius, 0.5, 1e-12);
    EXPECT_TRUE(e.clockwise());
  }
  // Without this count the checks in the loop would pass on a list that holds no arc at all.
  EXPECT_EQ(arcs, 1);
}

TEST(FeatureHandling, RolesNetsAndFailures) {
  struct Case {
    const char* what;
    std::function<void(ListBuilder&)> fill;
    std::optional<int> drill_kind;
    int status;
    // One entry per expected outline, so the length also fixes how many outlines remain after a
    // failure.
    std::vector<std::uint32_t> roles;
    // Compared only for drill lists that succeed.
    std::vector<std::int32_t> ctis;
    std::int32_t net;
  };
  const std::vector<Case> cases = {
      {"positive pad", [](ListBuilder& l) { l.pad(7, 1, 0, 0); }, std::nullopt, 0, {1}, {0}, -1},
      {"negative pad", [](ListBuilder& l) { l.pad(7, 1, 0, 0).positive = false; }, std::nullopt, 0, {2}, {0}, -1},
      {"pad net", [](ListBuilder& l) { l.pad(7, 1, 0, 0).net = 3; }, std::nullopt, 0, {1}, {0}, 3},
      {"negative surface: island 2, hole keeps 5",
       [](ListBuilder& l) { l.surface(8, {square(0, 0, 4, 4, true), square(1, 1, 2, 2, false)}, false); },
       std::nullopt, 0, {2, 5}, {0, 0}, -1},
      {"drill without .drill", [](ListBuilder& l) { l.pad(7, 1, 0, 0); }, 0, 0, {3}, {-1}, -1},
      {"rout without .drill", [](ListBuilder& l) { l.pad(7, 1, 0, 0); }, 1, 0, {4}, {-1}, -1},
      {"plated drill", [](ListBuilder& l) { l.pad(7, 1, 0, 0).attributes = {"0=0"}; }, 0, 0, {3}, {0}, -1},
      {"non-plated drill", [](ListBuilder& l) { l.pad(7, 1, 0, 0).attributes = {"0=1"}; }, 0, 0, {3}, {123}, -1},
      {"via", [](ListBuilder& l) { l.pad(7, 1, 0, 0).attributes = {"0=2"}; }, 0, 0, {3}, {0}, -1},
      {"unknown .drill value", [](ListBuilder& l) { l.pad(7, 1, 0, 0).attributes = {"0=7"}; }, 0, 7, {3}, {-1}, -1},
      {"missing pad symbol", [](ListBuilder& l) { l.pad(7, 9, 0, 0); }, std::nullopt, 7, {}, {}, -1},
      {"invalid pad symbol", [](ListBuilder& l) { l.pad(7, 2, 0, 0); }, std::nullopt, 12, {}, {}, -1},
      {"stops at the first failure",
       [](ListBuilder& l) {
         l.pad(7, 1, 0, 0);
         l.pad(8, 9, 0, 0);
         l.pad(9, 1, 0, 0);
       },
       std::nullopt, 8, {1}, {0}, -1},
      {"barcode draws nothing", [](ListBuilder& l) { l.add<FeaturesBarcode>(6); }, std::nullopt, 0, {}, {}, -1},
      {"surface without contours is skipped", [](ListBuilder& l) { l.surface(8, {}); }, std::nullopt, 0, {}, {}, -1},
      {"arc off its radius",
       [](ListBuilder& l) {
         auto& a = l.add<FeaturesArc>(6);
         // Symbol 0 is round and so allowed for arcs; the refusal comes from the end radius, 1.011
         // against 1 at the start.
         a.symbol = 0;
         a.start = {1, 0};
         a.end = {0, 1.011};
       },
       std::nullopt, 6, {}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedRecordingLogger logger({L"Quorlitex"});
    ODBInternal state(nullptr, nullptr);
    // A value found nowhere else in the table, so the 123 expected for the non-plated drill can
    // only come from this option.
    state.import_options.default_cti = 123;
    ListBuilder list(false, {"r10", "s1000", "unknown_symbol"});
    // Attributes are written as name number, equals sign, value: "0=1" sets .drill to 1.
    list.file.attribute_names = {{0, ".drill"}};
    c.fill(list);
    const Result r = run(state, list.file, c.drill_kind);
    EXPECT_EQ(r.status.value(), c.status);
    // Asserted, since the loop below uses the same position in the expected lists.
    ASSERT_EQ(r.outlines.size(), c.roles.size());
    expect_consistent(r);
    for (std::size_t k = 0; k < r.outlines.size(); ++k) {
      SCOPED_TRACE(k);
      const Outline& o = r.outlines[k];
      EXPECT_EQ(o.role, c.roles[k]);
      // Drill outlines are counter-clockwise with parent 0, whereas placed pads are clockwise.
      if (c.drill_kind && c.status == 0) {
        EXPECT_EQ(o.cti, c.ctis[k]);
        EXPECT_EQ(o.parent, 0u);
        EXPECT_FALSE(is_clockwise(o));
      }
      EXPECT_EQ(o.net, c.net);
    }
    // A barcode is no failure; the status stays 0 and the gap is noted in the state.
    if (std::string(c.what) == "barcode draws nothing") {
      EXPECT_EQ(state.unimplemented_features, std::set<QString>{"Barcode Feature"});
    }
  }
}

// Pads of a user symbol that holds thousands of pads multiply without bound in a small file:
// the list stops at its outline cap with the line of the pad that passed it.
TEST(FeatureHandling, ExpansionStopsAtTheListCap) {
  ODBInternal state(nullptr, nullptr);
  ListBuilder grid(false, {"s10"});
  for (int i = 0; i < 30000; ++i) grid.pad(1000 + i, 0, i, 0);
  // The reported line belongs to the symbol's own file, so the path has to be known for the
  // failure to be traced.
  grid.file.file = "/symbols/grid/features";
  state.symbols["grid"] = grid.file;
  ListBuilder layer(false, {"grid"});
  // Layer lines run from 100 to 149 and symbol lines start at 1000, so the status shows which file
  // it points into.
  for (int k = 0; k < 50; ++k) layer.pad(100 + k, 0, 0, k);
  const Result r = run(state, layer.file);
  // 33 pads bring 990,000 outlines; the 34th passes the cap at the symbol's 10,001st pad.
  EXPECT_EQ(r.status.value(), 11000);
  EXPECT_EQ(r.outlines.size(), 1000001u);
  EXPECT_EQ(state.failed_symbol_file, QString("/symbols/grid/features"));
}

TEST(FeatureHandling, SurfacesAndContours) {
  struct Case {
    const char* what;
    std::vector<std::vector<SurfaceContourPoint>> contours;
    int status;
    // May be shorter than the list of outlines; counts left out are not compared, as for the
    // circle, whose number of points depends on the curve error.
    std::vector<std::size_t> points;  // per outline
    std::vector<std::uint64_t> parents;
    std::vector<std::uint32_t> roles;
  };
  // All bits set means no parent. Parents are positions counted from 1, so 1 names the first
  // outline.
  const std::uint64_t none = ~std::uint64_t{0};
  const Case cases[] = {
      {"island and hole", {square(0, 0, 4, 4, true), square(1, 1, 2, 2, false)}, 0, {5, 5}, {none, 1}, {1, 5}},
      {"hole before any island is emptied",
       {square(1, 1, 2, 2, false), square(0, 0, 4, 4, true), square(1, 1, 2, 2, false)},
       0,
       {0, 5, 5},
       {none, none, 2},
       {1, 1, 5}},
      {"repeated points are dropped", {{begin(0, 0, true), to(0, 4), to(0, 4), to(4, 4), to(4, 0), to(0, 0)}}, 0,
       {5}, {none}, {1}},
      {"full circle, straight steps after it ignored",
       {{begin(1, 0, true), arc_point(0, 0, true), arc_point(1, 0, true), to(5, 5), to(1, 0)}},
       0,
       {},
       {none},
       {1}},
      {"arc part at the start", {{arc_point(0, 0, true, 41), arc_point(1, 0, true, 42)}}, 42, {}, {}, {}},
      {"arc end off the radius",
       {{begin(1, 0, true), arc_point(0, 0, true), arc_point(0, 1.02, true, 43), to(1, 0)}},
       43,
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ODBInternal state(nullptr, nullptr);
    ListBuilder list;
    list.surface(8, c.contours);
    const Result r = run(state, list.file);
    EXPECT_EQ(r.status.value(), c.status);
    if (c.status != 0) continue;
    ASSERT_EQ(r.outlines.size(), c.parents.size());
    expect_consistent(r);
    for (std::size_t k = 0; k < r.outlines.size(); ++k) {
      SCOPED_TRACE(k);
      if (k < c.points.size()) {
        EXPECT_EQ(r.outlines[k].points.size(), c.points[k]);
      }
      EXPECT_EQ(r.outlines[k].parent, c.parents[k]);
      EXPECT_EQ(r.outlines[k].role, c.roles[k]);
    }
  }
  // The circle: one arc element, every point on radius 1 round the origin, closed.
  ODBInternal state(nullptr, nullptr);
  ListBuilder list;
  // End and start coincide, which makes the arc a whole turn, and the contour is finished there.
  // The step to (5, 5) would show up as a second element and as a point at distance 7.07.
  list.surface(8, {{begin(1, 0, true), arc_point(0, 0, true), arc_point(1, 0, true), to(5, 5), to(1, 0)}});
  const Result r = run(state, list.file);
  ASSERT_EQ(r.outlines.size(), 1u);
  ASSERT_EQ(r.elements.size(), 1u);
  EXPECT_EQ(r.elements[0].kind, 2);
  for (const auto& p : r.outlines[0].points) EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12);
  EXPECT_TRUE(is_clockwise(r.outlines[0]));
}

// A font whose characters 'A' and 'B' are one stroke each, from (0, 0) to (0, 1).
OdbFont test_font() {
  OdbFont font;
  font.x_size = 1.0;
  font.y_size = 1.0;
  // Characters are stored from the space on, so 'A', code 65, sits at 33. The others stay without
  // strokes. The last number is the stroke width value that the size factor multiplies.
  for (char ch : {'A', 'B'}) font.characters[static_cast<std::size_t>(ch - 32)] = {{{0, 0}, {0, 1}, true, true, 10.0}};
  return font;
}

TEST(FeatureHandling, Texts) {
  struct Case {
    const char* what;
    QString text;
    int font;
    int status;
    std::size_t outlines;
    bool unprintable_entry;
  };
  const Case cases[] = {
      {"two characters", "AB", 0, 0, 2, false},
      {"empty text", "", 0, 0, 0, false},
      {"space has no strokes", "A B", 0, 0, 2, false},
      {"a character beyond ASCII is skipped", QString::fromUtf8("A\xC2\xB5" "B"), 0, 0, 2, true},
      {"a control character is skipped", QString("A\tB"), 0, 0, 2, true},
      {"a character beyond Latin-1 is skipped", QString::fromUtf8("\xE2\x82\xAC"), 0, 0, 0, true},
      {"missing font", "AB", 4, 9, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ODBInternal state(nullptr, nullptr);
    state.fonts.push_back(test_font());
    ListBuilder list;
    auto& t = list.add<FeaturesText>(9);
    t.text = c.text;
    t.font = c.font;
    t.x_size = 2.0;
    t.y_size = 3.0;
    t.width_factor = 1.0;
    t.version = 1;
    t.position = {10, 20};
    const Result r = run(state, list.file);
    EXPECT_EQ(r.status.value(), c.status);
    // One stroke becomes one outline, so two drawn characters give two.
    EXPECT_EQ(r.outlines.size(), c.outlines);
    EXPECT_EQ(state.unimplemented_features.count("text characters outside printable ASCII"),
              c.unprintable_entry ? 1u : 0u);
    expect_consistent(r);
  }
  // Placement: k = 12e-3 * E / F = 0.024, the stroke half width 0.24; characters one font
  // unit (E = 2 mm) apart; the alignment moves the left edge of the strokes to the position.
  ODBInternal state(nullptr, nullptr);
  state.fonts.push_back(test_font());
  ListBuilder list;
  auto& t = list.add<FeaturesText>(9);
  t.text = "AB";
  t.font = 0;
  t.x_size = 2.0;
  t.y_size = 3.0;
  t.width_factor = 1.0;
  t.version = 1;
  t.position = {10, 20};
  const Result r = run(state, list.file);
  ASSERT_EQ(r.outlines.size(), 2u);
  // Taken over both outlines, so x0 is the left edge of the whole text.
  const Box a = box_of(r.outlines, 0);
  const Box b = box_of({r.outlines[1]});
  EXPECT_NEAR(a.x0, 10.0, 1e-9);
  // The strokes are vertical, so the middle of each box is the stroke's own x: 10.24 for A and
  // 12.24 for B, 2 mm apart.
  EXPECT_NEAR((b.x0 + b.x1) / 2 - (a.x0 + box_of({r.outlines[0]}).x1) / 2, 2.0, 1e-9);
  // The stroke is one font unit high, 3 mm at this y size, and its ends add 0.24 mm above and
  // below.
  EXPECT_NEAR(box_of({r.outlines[0]}).y1 - box_of({r.outlines[0]}).y0, 3.0 + 0.48, 1e-9);
}

}  // namespace
}  // namespace quorlitex
