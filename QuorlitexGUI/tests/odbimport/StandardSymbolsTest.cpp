// Standard symbol names into outlines: the grammar's rows and their order, each shape's
// figures, the thermal rings and their failures, recorded names, user symbols (also ones that
// use themselves) and invalid names.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OutlineCleanup.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/tests/LimitedChild.h"

namespace quorlitex {
namespace {

using KestECAD::ElementList;
using KestECAD::Outline;
using KestECAD::OutlineList;

// Runs symbol names through parse_standard_symbol and checks which of four ways each one takes:
// outlines, a recorded but undrawn kind, a refused name, or the content of a user symbol. The
// parse helper wraps one call and gathers its status, lists and log, while what the state itself
// remembers is read from the ODBInternal afterwards. Tables cover the bulk of the names, and
// separate tests work out points, arcs and grid positions for single shapes. The value below is
// the line number given to each parsed name, so a failure that belongs to the name itself returns
// it as status.
constexpr int kLine = 77;

// Holds what one call produced. The unit flag starts as false, so a true value must have been set
// by the parser.
struct Parsed {
  FeatureStatus status;
  bool symbol_units = false;
  OutlineList outlines;
  ElementList elements;
  std::vector<std::wstring> log;
};

// The state comes from the caller, so a test can fill in user symbols before the call, look at its
// records after it, or run several names through one state.
Parsed parse(ODBInternal& state, const QString& name, bool inch = false) {
  testing::ScopedRecordingLogger logger({L"Quorlitex"});
  Parsed out;
  const SymbolReference ref{kLine, 3, name, inch};
  state.parse_standard_symbol(out.status, ref, out.symbol_units, out.outlines, out.elements);
  // The texts are copied out while the scoped logger is still alive; it ends with this function.
  out.log = logger->texts();
  return out;
}

// Points and indices agree, every index names an element, the outline closes, coordinates
// are finite.
void expect_well_formed(const Parsed& p, const std::string& what) {
  for (std::size_t k = 0; k < p.outlines.size(); ++k) {
    const Outline& o = p.outlines[k];
    SCOPED_TRACE(what + " outline " + std::to_string(k));
    // A failed ASSERT in a helper leaves this helper only, and the calling test goes on. Here it
    // keeps the index loops below from running on lists of different length.
    ASSERT_EQ(o.points.size(), o.element_indices.size());
    // A triangle is the smallest shape, and its repeated first point makes four.
    ASSERT_GE(o.points.size(), 4u);
    // No element leads to the first point, which is marked by -1; each later index names the
    // element that ends at its point.
    EXPECT_EQ(o.element_indices.front(), -1);
    for (std::size_t i = 1; i < o.element_indices.size(); ++i) {
      EXPECT_GE(o.element_indices[i], 0);
      EXPECT_LT(o.element_indices[i], static_cast<std::int64_t>(p.elements.size()));
    }
    for (const auto& pt : o.points) EXPECT_TRUE(std::isfinite(pt.x) && std::isfinite(pt.y));
    EXPECT_NEAR(o.points.front().x, o.points.back().x, 1e-9);
    EXPECT_NEAR(o.points.front().y, o.points.back().y, 1e-9);
  }
}

struct Box {
  double x0, y0, x1, y1;
};

// An empty list leaves the box inside out, with its minimum at 1e300, so table rows that expect no
// outlines must not ask for an extent.
Box box_of(const OutlineList& outlines) {
  Box b{1e300, 1e300, -1e300, -1e300};
  for (const Outline& o : outlines) {
    for (const auto& p : o.points) {
      b.x0 = std::min(b.x0, p.x);
      b.y0 = std::min(b.y0, p.y);
      b.x1 = std::max(b.x1, p.x);
      b.y1 = std::max(b.y1, p.y);
    }
  }
  return b;
}

// AnyTurn leaves the direction unchecked, for rows without outlines and for shapes whose direction
// the table does not fix.
enum Turn { Cw, Ccw, AnyTurn };

struct SymbolCase {
  const char* name;
  int status;     // 0 or kLine
  int outlines;   // -1: not checked
  double half_x;  // extent of all outlines (-1: not checked), symmetric round the origin
  double half_y;
  Turn turn;  // of the outlines that are no holes; holes always run counter-clockwise
  bool crossing = false;  // the row's geometry folds over itself (the clean-up drops it)
};

TEST(StandardSymbols, GrammarRowsStatusCountsAndExtents) {
  // The leading numbers are full sizes, so rect60x30 reaches 30 and 15 from the origin. A shape
  // that shrinks to nothing succeeds without outlines: in dpack10x50x10x10x3x2 two gaps of 10
  // already exceed the width of 10. A ring without an opening is one outline, as in
  // donut_rc100x60x40, where a ring width of 40 exceeds the half height of 30. Thermals that
  // cannot be built mostly fail with the line instead, so the status and the outline count must be
  // read together.
  const SymbolCase cases[] = {
      {"R40", 0, 1, 20, 20, Cw},
      {"r0", 0, 0, -1, -1, AnyTurn},
      {"r.5", 0, 1, 0.25, 0.25, Cw},
      {"r10.25", 0, 1, 5.125, 5.125, Cw},
      {"s20", 0, 1, 10, 10, Cw},
      {"s0", 0, 0, -1, -1, AnyTurn},
      {"rect60x30", 0, 1, 30, 15, Cw},
      {"rect60x0", 0, 0, -1, -1, AnyTurn},
      {"rect60x30xr50", 0, 1, 30, 15, Cw},
      {"rect60x30xr5x13", 0, 1, 30, 15, Cw},
      {"rect60x30xr0", 0, 1, 30, 15, Cw},
      {"rect60x30xc5", 0, 1, 30, 15, Cw},
      {"rect60x30xc5x4", 0, 1, 30, 15, Cw},
      {"oval60x30", 0, 1, 30, 15, Cw},
      {"oval30x60", 0, 1, 15, 30, Cw},
      {"oval30x30", 0, 1, 15, 15, Cw},
      {"di60x30", 0, 1, 30, 15, Cw},
      {"oct100x60x0", 0, 1, 50, 30, Cw},
      {"oct100x60x10", 0, 1, 50, 30, Cw},
      {"oct100x60x45", 0, 1, 50, 30, Cw},  // corner clamped to the half height
      {"donut_r80x40", 0, 2, 40, 40, Cw},
      {"donut_r80x80", 0, 0, -1, -1, AnyTurn},
      {"donut_r80x0", 0, 1, 40, 40, Cw},
      {"donut_s80x40", 0, 2, 40, 40, Cw},
      {"donut_sr80x40", 0, 2, 40, 40, Cw},
      {"donut_s80x40xr5", 0, 2, 40, 40, Cw},
      {"donut_s80x40xr5x24", 0, 2, 40, 40, Cw},
      {"donut_rc100x60x10", 0, 2, 50, 30, Cw},
      {"donut_rc100x60x40", 0, 1, 50, 30, Cw},
      {"donut_rc100x60x10xr5", 0, 2, 50, 30, Cw},
      {"donut_o100x60x10", 0, 2, 50, 30, Cw},
      {"hex_l100x60x20", 0, 1, 50, 30, Cw},
      {"hex_s100x60x20", 0, 1, 50, 30, Cw},
      {"hex_l100x60x0", 0, 1, 50, 30, Cw},
      {"bfr40", 0, 2, 20, 20, Cw},
      {"bfs40", 0, 2, 20, 20, Cw},
      {"tri40x30", 0, 1, 20, 15, Cw},
      {"oval_h60x30", 0, 1, 30, 15, Cw},
      {"thr100x60x0x4x10", 0, 4, -1, -1, Cw},
      // Fits by the room check at the mid radius, but the gap edges cross at the inner one.
      {"thr100x60x0x4x40", 0, 4, -1, -1, AnyTurn, true},
      {"thr100x60x0x4x42", kLine, 0, -1, -1, AnyTurn},
      {"thr100x60x0x4x0", kLine, 0, -1, -1, AnyTurn},
      {"ths100x60x0x4x10", 0, 4, -1, -1, Cw},
      {"ths100x60x0x4x0", kLine, 0, -1, -1, AnyTurn},
      {"ths100x60x0x4x71", kLine, 0, -1, -1, AnyTurn},
      {"ths0x60x0x4x10", 0, 0, -1, -1, AnyTurn},
      // An inner size beyond the outer one leaves no ring: refused at once for every kind.
      {"thr100x4000x0x4x10", kLine, 0, -1, -1, AnyTurn},
      {"ths100x4000x0x4x10", kLine, 0, -1, -1, AnyTurn},
      {"s_ths100x4000x0x4x10", kLine, 0, -1, -1, AnyTurn},
      {"s_tho100x4000x45x4x10", kLine, 0, -1, -1, AnyTurn},
      {"s_thr100x4000x45x4x10", kLine, 0, -1, -1, AnyTurn},
      {"sr_ths100x4000x0x4x10", kLine, 0, -1, -1, AnyTurn},
      {"s_ths100x60x0x4x10", 0, 4, 50, 50, Cw},
      {"s_ths100x60x45x4x10", 0, 4, -1, -1, Cw},
      {"s_ths100x60x0x1x10", 0, 1, 50, 50, Cw},
      {"s_tho100x60x0x4x10", 0, 4, 50, 50, Ccw},
      {"s_tho100x60x45x4x10", 0, 4, -1, -1, Ccw},
      {"s_tho100x60x90x2x10", 0, 2, 50, 50, Ccw},
      {"s_tho100x60x0x1x10", 0, 1, 50, 50, Ccw},
      {"s_tho100x60x30x4x10", 0, 0, -1, -1, AnyTurn},
      {"s_tho100x60x0x3x10", 0, 0, -1, -1, AnyTurn},
      {"s_tho100x60x0x4x60", kLine, 0, -1, -1, AnyTurn},
      {"s_thr100x60x45x4x10", 0, 4, -1, -1, AnyTurn},
      {"s_thr100x60x45.0x4x10", 0, 4, -1, -1, AnyTurn},  // an angle with a decimal point
      {"s_thr100x60x0x4x10", kLine, 0, -1, -1, AnyTurn},
      {"s_thr100x60x44x4x10", kLine, 0, -1, -1, AnyTurn},
      {"s_thr100x60x45x3x10", kLine, 0, -1, -1, AnyTurn},
      {"sr_ths100x60x0x4x10", 0, 4, 50, 50, Cw},
      {"sr_ths100x60x0x4x45", 0, 4, 50, 50, Cw},
      {"sr_ths100x100x0x4x10", kLine, 0, -1, -1, AnyTurn},
      {"dpack100x50x10x10x3x2", 0, 6, 50, 25, Cw},
      {"dpack100x50x10x10x3x2xra5", 0, 6, 50, 25, Cw},
      {"dpack10x50x10x10x3x2", 0, 0, -1, -1, AnyTurn},
      {"el40x40", 0, 1, 20, 20, Cw},
      {"el60x40", 0, 1, 30, 20, AnyTurn},
  };
  for (const SymbolCase& c : cases) {
    SCOPED_TRACE(c.name);
    ODBInternal state(nullptr, nullptr);
    const Parsed p = parse(state, c.name);
    EXPECT_EQ(p.status.value(), c.status);
    // The flag must be set for each row, also for those that fail or draw nothing.
    EXPECT_TRUE(p.symbol_units);
    // The failing rows have well-formed names and fail on their figures, which leaves no log line;
    // the "Invalid Symbol" text belongs to the names refused in the next test.
    EXPECT_TRUE(p.log.empty());
    EXPECT_TRUE(state.unimplemented_features.empty());
    if (c.outlines >= 0) {
      EXPECT_EQ(static_cast<int>(p.outlines.size()), c.outlines);
    }
    expect_well_formed(p, c.name);
    if (c.half_x >= 0) {
      const Box b = box_of(p.outlines);
      EXPECT_NEAR(b.x0, -c.half_x, 1e-9);
      EXPECT_NEAR(b.x1, c.half_x, 1e-9);
      EXPECT_NEAR(b.y0, -c.half_y, 1e-9);
      EXPECT_NEAR(b.y1, c.half_y, 1e-9);
    }
    for (std::size_t k = 0; k < p.outlines.size(); ++k) {
      const Outline& o = p.outlines[k];
      if (o.role == 5) {
        EXPECT_FALSE(is_clockwise(o)) << "hole " << k;
        // A donut's hole is at index 1 and must have parent 1, meaning the outline at index 0.
        EXPECT_EQ(o.parent, k) << "hole " << k;  // the outline before it, 1-based
      } else if (c.turn != AnyTurn) {
        EXPECT_EQ(is_clockwise(o), c.turn == Cw) << "outline " << k;
      }
      // Runs for holes as well, so a row marked as crossing must have each of its outlines fold
      // over itself.
      EXPECT_EQ(is_simple_outline(o), !c.crossing) << "outline " << k;
    }
  }
}

TEST(StandardSymbols, RecordedInvalidAndUserNames) {
  struct Case {
    const char* name;
    int status;
    const char* record;  // unimplemented entry, or null
    const char* logged;  // "Invalid Symbol: ..." line, or null
  };
  // A row either records a kind and succeeds, or logs the name and fails with the line. The record
  // names the kind without its figures, and names are lowered before they are recorded or logged:
  // EXT gives "ext", Foo gives "foo". Near misses sit beside valid names, such as hole40xp4x1x1
  // beside hole40xpx1x1, or corners written 31 where the table above accepts 13.
  const Case cases[] = {
      {"moire10x1x2x3x4x5", 0, "moire", nullptr},
      {"hole40xpx1x1", 0, "hole", nullptr},
      {"hole40xp4x1x1", kLine, nullptr, "Invalid Symbol: hole40xp4x1x1"},
      {"ext", 0, "ext", nullptr},
      {"EXT", 0, "ext", nullptr},
      {"ext1", kLine, nullptr, "Invalid Symbol: ext1"},
      {"rc_ths100x60x4x4x10x5", 0, "rectangular thermal: rc_ths", nullptr},
      {"rc_tho100x60x0x4x10x5", 0, "rectangular thermal (open corners): rc_tho", nullptr},
      {"s_ths100x60x0x4x10xr5x13", 0, "rounded square thermal: s_ths", nullptr},
      {"rc_ths100x60x0x4x10x5xr5", 0, "rounded rectangle thermal: rc_ths", nullptr},
      {"o_ths100x60x0x4x10x5", 0, "oval thermal: o_ths", nullptr},
      {"oblong_ths100x60x0x4x10x5xr", 0, "oblong thermal: oblong_ths", nullptr},
      {"hplate100x60x10xra5xro6", 0, "home plate (hplate)", nullptr},
      {"rhplate100x60x10", 0, "inverted home plate (rhplate)", nullptr},
      {"fhplate100x60x10x20xra5", 0, "flat home plate (fhplate)", nullptr},
      {"radhplate100x60x10xra5", 0, "radiused inverted home plate (radhplate)", nullptr},
      {"dshape100x60x10", 0, "radiused home plate (dshape)", nullptr},
      {"cross100x60x10x10x5x5xs", 0, "cross", nullptr},
      {"dogbone100x60x10x10x5xrxra2", 0, "dogbone", nullptr},
      {"rect60x30xr5x31", kLine, nullptr, "Invalid Symbol: rect60x30xr5x31"},
      {"r10.", kLine, nullptr, "Invalid Symbol: r10."},
      {"r-5", kLine, nullptr, "Invalid Symbol: r-5"},
      {"r10\n", kLine, nullptr, "Invalid Symbol: r10\n"},  // whole-name matching
      {"Foo", kLine, nullptr, "Invalid Symbol: foo"},
      {"thr10x8x45x0x1", kLine, nullptr, "Invalid Symbol: thr10x8x45x0x1"},
      // Sizes no pad has, and counts that would ask for unbounded geometry.
      {"r99999999", kLine, nullptr, "Invalid Symbol: r99999999"},
      {"thr100x60x0x20000x1", kLine, nullptr, "Invalid Symbol: thr100x60x0x20000x1"},
      {"dpack100x50x0x0x200x200", kLine, nullptr, "Invalid Symbol: dpack100x50x0x0x200x200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ODBInternal state(nullptr, nullptr);
    const Parsed p = parse(state, c.name);
    EXPECT_EQ(p.status.value(), c.status);
    // Nothing may be drawn even where the status is 0: a recorded kind leaves both lists empty,
    // and the record is the one sign that something was left out.
    EXPECT_TRUE(p.outlines.empty());
    EXPECT_TRUE(p.elements.empty());
    if (c.record) {
      EXPECT_EQ(state.unimplemented_features, std::set<QString>{QString::fromLatin1(c.record)});
    } else {
      EXPECT_TRUE(state.unimplemented_features.empty());
    }
    if (c.logged) {
      // Has to be an ASSERT, because front() on an empty log would be undefined.
      ASSERT_EQ(p.log.size(), 1u);
      EXPECT_EQ(p.log.front(), QString::fromLatin1(c.logged).toStdWString());
    } else {
      EXPECT_TRUE(p.log.empty());
    }
  }
}

TEST(StandardSymbols, OneEntryForManyPadsOfOneRecordedName) {
  ODBInternal state(nullptr, nullptr);
  parse(state, "moire10x1x2x3x4x5");
  parse(state, "moire10x1x2x3x4x6");
  parse(state, "ext");
  // The two moire names differ in their last figure but share one entry, as the state collects
  // kinds in a set and not one line per pad.
  EXPECT_EQ(state.unimplemented_features, (std::set<QString>{"moire", "ext"}));
}

// Compares index by index, so the starting corner, the direction and the repeated closing point
// are fixed along with the shape.
void expect_points(const Outline& o, const std::vector<Point2>& expected) {
  ASSERT_EQ(o.points.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(o.points[i].x, expected[i].x, 1e-9) << "point " << i;
    EXPECT_NEAR(o.points[i].y, expected[i].y, 1e-9) << "point " << i;
  }
}

TEST(StandardSymbols, ExactPolygons) {
  struct Case {
    const char* name;
    std::vector<std::vector<Point2>> outlines;
  };
  // The coordinates follow from the name. In rect60x30xc5x4 just corner 4 (+x, -y) is cut, by 5
  // along each side, from (30, -10) to (25, -15). In s_ths100x60x0x4x10 the outer half size is 50,
  // the inner one 30, and half the gap of 10 puts the gap edges at 5. The s_tho row covers the
  // same four corner pieces, but starts elsewhere and runs counter-clockwise.
  const Case cases[] = {
      {"rect60x30xc5x4", {{{25, -15}, {-30, -15}, {-30, 15}, {30, 15}, {30, -10}, {25, -15}}}},
      {"rect60x30xc5",
       {{{25, -15}, {-25, -15}, {-30, -10}, {-30, 10}, {-25, 15}, {25, 15}, {30, 10}, {30, -10}, {25, -15}}}},
      {"s_ths100x60x0x4x10",
       {{{5, 50}, {50, 50}, {50, 5}, {30, 5}, {30, 30}, {5, 30}, {5, 50}},
        {{-50, 5}, {-50, 50}, {-5, 50}, {-5, 30}, {-30, 30}, {-30, 5}, {-50, 5}},
        {{-5, -50}, {-50, -50}, {-50, -5}, {-30, -5}, {-30, -30}, {-5, -30}, {-5, -50}},
        {{50, -5}, {50, -50}, {5, -50}, {5, -30}, {30, -30}, {30, -5}, {50, -5}}}},
      {"bfs40",
       {{{0, -20}, {0, 0}, {20, 0}, {20, -20}, {0, -20}}, {{-20, 0}, {-20, 20}, {0, 20}, {0, 0}, {-20, 0}}}},
      {"oct100x60x10",
       {{{-50, -20}, {-50, 20}, {-40, 30}, {40, 30}, {50, 20}, {50, -20}, {40, -30}, {-40, -30}, {-50, -20}}}},
      {"hex_l100x60x20", {{{-50, 0}, {-30, 30}, {30, 30}, {50, 0}, {30, -30}, {-30, -30}, {-50, 0}}}},
      {"hex_s100x60x20", {{{0, -30}, {-50, -10}, {-50, 10}, {0, 30}, {50, 10}, {50, -10}, {0, -30}}}},
      {"tri40x30", {{{0, 15}, {20, -15}, {-20, -15}, {0, 15}}}},
      {"s_tho100x60x0x4x10", {{{50, 5}, {50, 50}, {5, 50}, {5, 30}, {30, 30}, {30, 5}, {50, 5}},
                              {{-5, 50}, {-50, 50}, {-50, 5}, {-30, 5}, {-30, 30}, {-5, 30}, {-5, 50}},
                              {{-50, -5}, {-50, -50}, {-5, -50}, {-5, -30}, {-30, -30}, {-30, -5}, {-50, -5}},
                              {{5, -50}, {50, -50}, {50, -5}, {30, -5}, {30, -30}, {5, -30}, {5, -50}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ODBInternal state(nullptr, nullptr);
    const Parsed p = parse(state, c.name);
    EXPECT_EQ(p.status.value(), 0);
    ASSERT_EQ(p.outlines.size(), c.outlines.size());
    for (std::size_t k = 0; k < c.outlines.size(); ++k) {
      SCOPED_TRACE(k);
      expect_points(p.outlines[k], c.outlines[k]);
      // Kind 1 is a straight piece; an arc between the right end points would pass the point check
      // and be caught here.
      for (std::size_t i = 1; i < p.outlines[k].points.size(); ++i)
        EXPECT_EQ(p.elements[static_cast<std::size_t>(p.outlines[k].element_indices[i])].kind, 1);
    }
  }
}

TEST(StandardSymbols, ArcsOfRoundedShapes) {
  // (name, arc elements, their radius)
  struct Case {
    const char* name;
    int arcs;
    double radius;
  };
  // The counts are of elements, not points: a full circle is a single arc element, whatever number
  // of points it has. An ellipse with equal axes counts as a circle, so el40x40 must give the same
  // element as R40.
  const Case cases[] = {
      {"rect60x30xr50", 4, 15.0},  // clamped to the half height
      {"rect60x30xr5x13", 2, 5.0},
      {"rect60x30xr5", 4, 5.0},
      {"R40", 1, 20.0},
      {"el40x40", 1, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ODBInternal state(nullptr, nullptr);
    const Parsed p = parse(state, c.name);
    int arcs = 0;
    for (const auto& e : p.elements) {
      if (e.kind != 2) continue;
      ++arcs;
      EXPECT_DOUBLE_EQ(e.radius, c.radius);
    }
    EXPECT_EQ(arcs, c.arcs);
  }
  // rect60x30xr5x13 rounds corners 1 (+x, +y) and 3 (-x, -y): the arc centres.
  ODBInternal state(nullptr, nullptr);
  // With half sizes 30 and 15 and a radius of 5, the centre of corner 1 lies at (30 - 5, 15 - 5) =
  // (25, 10), and that of corner 3 opposite at (-25, -10).
  const Parsed p = parse(state, "rect60x30xr5x13");
  std::vector<Point2> centres;
  for (const auto& e : p.elements)
    if (e.kind == 2) centres.emplace_back(e.origin.x, e.origin.y);
  ASSERT_EQ(centres.size(), 2u);
  EXPECT_NEAR(centres[0].x, 25, 1e-9);
  EXPECT_NEAR(centres[0].y, 10, 1e-9);
  EXPECT_NEAR(centres[1].x, -25, 1e-9);
  EXPECT_NEAR(centres[1].y, -10, 1e-9);
}

TEST(StandardSymbols, PadGridCentres) {
  ODBInternal state(nullptr, nullptr);
  const Parsed p = parse(state, "dpack100x50x10x10x3x2");
  ASSERT_EQ(p.outlines.size(), 6u);
  // Three columns share 100 less two gaps of 10, so a pad is 80/3 wide and the next centre is 80/3
  // + 10 = 110/3 away. Two rows share 50 less one gap: 20 high and 30 apart, hence -15 and 15.
  const double cx[3] = {-110.0 / 3.0, 0.0, 110.0 / 3.0};
  const double cy[2] = {-15.0, 15.0};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      SCOPED_TRACE(i * 2 + j);
      // The pads come column by column from the lowest x, each column from the bottom up, which
      // gives the index i * 2 + j.
      const Box b = box_of({p.outlines[static_cast<std::size_t>(i * 2 + j)]});
      EXPECT_NEAR(b.x1 - b.x0, 80.0 / 3.0, 1e-9);
      EXPECT_NEAR(b.y1 - b.y0, 20.0, 1e-9);
      EXPECT_NEAR((b.x0 + b.x1) / 2, cx[i], 1e-9);
      EXPECT_NEAR((b.y0 + b.y1) / 2, cy[j], 1e-9);
    }
  }
}

TEST(StandardSymbols, EllipseIsOneOutlineOnOneKindSixElement) {
  ODBInternal state(nullptr, nullptr);
  const Parsed p = parse(state, "el60x40");
  ASSERT_EQ(p.outlines.size(), 1u);
  ASSERT_EQ(p.elements.size(), 1u);
  EXPECT_EQ(p.elements[0].kind, 6);
  const Outline& o = p.outlines[0];
  // All points share element 0; the curve is not split into one element per segment.
  for (std::size_t i = 1; i < o.points.size(); ++i) EXPECT_EQ(o.element_indices[i], 0);
  // Half of 60 and half of 40 are 30 and 20, whose squares 900 and 400 are the divisors of the
  // ellipse equation.
  for (const auto& pt : o.points)
    EXPECT_NEAR(pt.x * pt.x / 900.0 + pt.y * pt.y / 400.0, 1.0, 1e-9);
  // This direction differs from the clockwise one of most shapes, so the el60x40 row of the
  // grammar table leaves it open.
  EXPECT_FALSE(is_clockwise(o));  // counter-clockwise as built
}

TEST(StandardSymbols, RoundThermalPiecesLieOnTheRing) {
  ODBInternal state(nullptr, nullptr);
  const Parsed p = parse(state, "thr100x60x0x4x10");
  ASSERT_EQ(p.outlines.size(), 4u);
  // Each of the four pieces owns four elements in a fixed order: outer arc, inner arc and two end
  // arcs. Piece k therefore starts at element 4 * k.
  ASSERT_EQ(p.elements.size(), 16u);
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const Outline& o = p.outlines[k];
    const auto base = static_cast<std::int64_t>(4 * k);
    EXPECT_EQ(p.elements[4 * k].radius, 50.0);
    EXPECT_EQ(p.elements[4 * k + 1].radius, 30.0);
    for (int e = 2; e < 4; ++e) {
      const auto& end = p.elements[4 * k + e];
      // Half the ring's width: (50 - 30) / 2 = 10.
      EXPECT_DOUBLE_EQ(end.radius, 10.0);
      // Midway between the ring's circles on a gap edge (a chord, not a radius).
      EXPECT_NEAR(std::hypot(end.origin.x, end.origin.y), 40.0, 0.05);
    }
    for (std::size_t i = 1; i < o.points.size(); ++i) {
      const std::int64_t e = o.element_indices[i];
      const double r = std::hypot(o.points[i].x, o.points[i].y);
      if (e == base) {
        EXPECT_NEAR(r, 50.0, 1e-9);
      }
      if (e == base + 1) {
        EXPECT_NEAR(r, 30.0, 1e-9);
      }
      if (e >= base + 2) {
        const auto& end = p.elements[static_cast<std::size_t>(e)];
        // The tolerance is wide because a gap edge is a little longer than the ring is wide. At 5
        // from the axis it runs from 29.580 to 49.749, so its ends lie 10.085 from the middle
        // while the arc's radius stays 10.
        EXPECT_NEAR(std::hypot(o.points[i].x - end.origin.x, o.points[i].y - end.origin.y), 10.0, 0.1);
      }
    }
  }
  // The first piece spans the first quadrant between the gaps at 0 and 90 degrees.
  const Box b = box_of({p.outlines[0]});
  EXPECT_GT(b.x0, 0.0);
  EXPECT_GT(b.y0, 0.0);
}

TEST(StandardSymbols, SquareRoundThermalEndsInArcsOrCrossings) {
  for (const char* name : {"sr_ths100x60x0x4x10", "sr_ths100x60x0x4x45"}) {
    SCOPED_TRACE(name);
    ODBInternal state(nullptr, nullptr);
    const Parsed p = parse(state, name);
    ASSERT_EQ(p.outlines.size(), 4u);
    int arcs = 0;
    for (const auto& e : p.elements) arcs += e.kind == 2 ? 1 : 0;
    // One inner arc per piece is left with the gap of 10. With 45 the gap edges at 22.5 meet 31.8
    // from the origin, outside the inner radius of 30, so nothing of the inner circle remains.
    EXPECT_EQ(arcs, std::string(name).ends_with("x10") ? 4 : 0);
  }
  // Without inner arcs the first piece ends where its two gap edges cross: (22.5, 22.5).
  ODBInternal state(nullptr, nullptr);
  const Parsed p = parse(state, "sr_ths100x60x0x4x45");
  bool crossing = false;
  for (const auto& pt : p.outlines[0].points) crossing |= std::hypot(pt.x - 22.5, pt.y - 22.5) < 1e-9;
  EXPECT_TRUE(crossing);
}

// Both names give a radius of 500 in symbol units, so the inch flag alone must make the circle
// that is 25.4 times larger get more points.
TEST(StandardSymbols, InchSymbolsSegmentByTheirPhysicalSize) {
  ODBInternal metric(nullptr, nullptr);
  ODBInternal imperial(nullptr, nullptr);
  const Parsed m = parse(metric, "r1000", false);  // 1 mm
  const Parsed i = parse(imperial, "r1000", true);  // 1 inch
  ASSERT_EQ(m.outlines.size(), 1u);
  ASSERT_EQ(i.outlines.size(), 1u);
  EXPECT_GT(i.outlines[0].points.size(), m.outlines[0].points.size());
  EXPECT_DOUBLE_EQ(i.elements[0].radius, 500.0);  // still symbol units
}

// --- user symbols ---

FeaturesFile pad_file(const std::vector<std::pair<int, QString>>& pads, bool inch = false) {
  FeaturesFile file;
  file.inch = inch;
  int number = 0;
  for (const auto& [line, name] : pads) {
    file.symbols[number] = SymbolReference{line, number, name, inch};
    auto pad = std::make_shared<FeaturesPad>();
    // The pad's line is kept 100 above that of its symbol record, so a status of 5 cannot be
    // mistaken for the pad at 105.
    pad->line = line + 100;
    pad->symbol = number;
    pad->positive = true;
    file.features.push_back(pad);
    ++number;
  }
  return file;
}

TEST(StandardSymbols, UserSymbols) {
  struct Case {
    const char* what;
    std::vector<std::pair<QString, FeaturesFile>> symbols;
    const char* name;
    int status;
    int outlines;
  };
  const Case cases[] = {
      {"found ignoring case", {{"MyPad", pad_file({{5, "r1000"}})}}, "MYPAD", 0, 1},
      {"standard name wins", {{"r10", pad_file({{5, "r1000"}, {6, "s10"}})}}, "r10", 0, 1},
      {"nested user symbols", {{"outer", pad_file({{5, "inner"}, {6, "inner"}})}, {"inner", pad_file({{9, "s10"}})}},
       "outer", 0, 2},
      // A symbol that uses itself fails with the line of the "$" record that names it again.
      {"uses itself", {{"loop", pad_file({{5, "r10"}, {6, "LOOP"}})}}, "loop", 6, 1},
      {"uses itself through another",
       {{"a", pad_file({{5, "b"}})}, {"b", pad_file({{8, "s10"}, {9, "a"}})}}, "a", 9, 1},
      {"failing content returns its own status", {{"bad", pad_file({{5, "nothing_known"}})}}, "bad", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ODBInternal state(nullptr, nullptr);
    for (const auto& [name, file] : c.symbols) state.symbols[name] = file;
    const Parsed p = parse(state, c.name);
    EXPECT_EQ(p.status.value(), c.status);
    EXPECT_EQ(static_cast<int>(p.outlines.size()), c.outlines);
    // The marks must be taken back on failure too, and the rows that use themselves are the ones
    // that test this.
    EXPECT_TRUE(state.expanding_symbols.empty());
    if (std::string(c.what) != "standard name wins") {
      // A user symbol's content arrives in millimetres already, so the caller must not scale it as
      // symbol units. The row left out ends as a standard symbol.
      EXPECT_FALSE(p.symbol_units);
    }
  }
  // Symbols that multiply each other's content stop at a bound instead of growing without one:
  // seven levels of ten pads each would be ten million squares.
  {
    ODBInternal state(nullptr, nullptr);
    for (int level = 0; level < 7; ++level) {
      // The last level holds plain squares, so the chain of names ends and it is the number of
      // outlines, not the depth, that has to stop it.
      const QString inner = level == 6 ? QString("s10") : QString("level%1").arg(level + 1);
      std::vector<std::pair<int, QString>> pads;
      for (int i = 0; i < 10; ++i) pads.push_back({10 * level + i + 1, inner});
      state.symbols[QString("level%1").arg(level)] = pad_file(pads);
    }
    const Parsed p = parse(state, "level0");
    EXPECT_TRUE(p.status.failed(false));
    // Allows up to 100 outlines beyond 100000, so the test does not depend on the exact point at
    // which the expansion stops.
    EXPECT_LE(p.outlines.size(), 100000u + 100u);
    EXPECT_TRUE(state.expanding_symbols.empty());
  }
  // A chain of user symbols far deeper than any board uses ends in a failure at the limit,
  // not in a stack overflow; the failure names the symbol file that holds the refused line.
  // Each chain is expanded in a child under 1 GiB, so that an overflow shows as its signal.
  // chain0 ... chain63 are being expanded when chain63 names chain64 on its line 64.
  for (const auto& [depth, expected] : {std::pair<int, const char*>{20000, "status 64 in /symbols/chain63/features, 0 outlines"},
                                        {64, "status 0 in , 1 outlines"},
                                        {63, "status 0 in , 1 outlines"}}) {
    SCOPED_TRACE(depth);
    // The child hands back one string, so status, file and count are compared together, and a
    // child that dies cannot yield the expected text.
    EXPECT_EQ(limited_child::result_within_one_gib([depth = depth] {
                ODBInternal state(nullptr, nullptr);
                for (int level = 0; level < depth; ++level) {
                  // chainN names the next symbol on line N + 1, which is why the refusal inside
                  // chain63 carries status 64. A depth of 64 ends with s10 in chain63 and just
                  // fits; 63 lies one below the limit.
                  const QString inner = level + 1 == depth ? QString("s10") : QString("chain%1").arg(level + 1);
                  FeaturesFile file = pad_file({{level + 1, inner}});
                  file.file = QString("/symbols/chain%1/features").arg(level);
                  state.symbols[QString("chain%1").arg(level)] = file;
                }
                const Parsed p = parse(state, "chain0");
                // This text equals none of the expected strings, so marks left behind fail the
                // comparison.
                if (!state.expanding_symbols.empty()) return std::string("symbols left marked as expanding");
                // The failed file's name stays empty on success, which explains the gap in "status
                // 0 in , 1 outlines".
                return "status " + std::to_string(p.status.value()) + " in " + state.failed_symbol_file.toStdString() +
                       ", " + std::to_string(p.outlines.size()) + " outlines";
              }),
              expected);
  }
  // A user symbol's content is placed in millimetres: r1000 in microns is a 1 mm disc.
  ODBInternal state(nullptr, nullptr);
  state.symbols["MyPad"] = pad_file({{5, "r1000"}});
  const Parsed p = parse(state, "mypad");
  ASSERT_EQ(p.outlines.size(), 1u);
  const Box b = box_of(p.outlines);
  EXPECT_NEAR(b.x1, 0.5, 1e-9);
  // The elements have to be scaled along with the points: a radius still at 500 would no longer
  // fit the outline, which reaches 0.5.
  EXPECT_NEAR(p.elements[0].radius, 0.5, 1e-12);
}

}  // namespace
}  // namespace quorlitex
