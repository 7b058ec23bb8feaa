// Standard symbol names: an ordered grammar of whole-name patterns over the lower-cased name,
// the first matching row deciding; names of no row are user symbols or invalid.

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/FeatureOutlines.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ThermalSymbols.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

using KestECAD::ElementList;
using KestECAD::Outline;
using KestECAD::OutlineList;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// No pad is larger than 10 m (254 m in mils): larger sizes would ask for unbounded point
// counts and are refused as invalid symbols, as are more than this many pieces.
constexpr double kLargestSize = 1e7;
constexpr long long kMostPieces = 10000;
// User symbols nested in each other may multiply their content; one pad gets no more.
constexpr std::size_t kMostExpandedOutlines = 100000;
// User symbols inside user symbols: deeper chains are refused (each level takes stack).
constexpr std::size_t kMostNestedSymbols = 64;

enum class Row {
  Round = 1,
  Square,
  Rect,
  RectRounded,
  RectChamfered,
  Oval,
  Diamond,
  Octagon,
  DonutRound,
  DonutSquare,
  DonutSquareRound,
  DonutSquareRounded,
  DonutRect,
  DonutRectRounded,
  DonutOval,
  HexL,
  HexS,
  ButterflyRound,
  ButterflySquare,
  Triangle,
  HalfOval,
  Thr,
  Ths,
  SThs,
  STho,
  SThr,
  SrThs,
  Recorded,  // recognised, not drawn
  DPack,
  Ellipse,
};

struct GrammarRow {
  Row row;
  QRegularExpression pattern;
  QString record;  // the unimplemented entry of recorded rows
};

// Builds the pattern table on the first call and hands the same table to later callers. Only
// sizes, counts, corner digits and a few letters are capturing groups; prefixes and separators are
// not. Captures therefore number the values from left to right, and adding or removing a group
// shifts the indexes that parse_standard_symbol and the builders read.
const std::vector<GrammarRow>& grammar() {
  static const std::vector<GrammarRow> rows = [] {
    // Digits before the point may be left out but not those after it: .5 and 12.25 fit, 12. does
    // not. Signs do not fit either, so no size is negative.
    const QString N = QStringLiteral("(\\d*\\.?\\d+)");
    // The first digit must be 1 to 9, so a count of 0 or one with a leading zero matches no row
    // and the name is then looked up among the user symbols.
    const QString K = QStringLiteral("([1-9]\\d*)");
    const QString I = QStringLiteral("(\\d+)");
    const QString x = QStringLiteral("(?:x)");
    const QString xr = QStringLiteral("(?:xr)");
    const QString xc = QStringLiteral("(?:xc)");
    const QString xra = QStringLiteral("(?:xra)");
    const QString xro = QStringLiteral("(?:xro)");
    // Corner digits come once each and in rising order: x13 picks corners 1 and 3, while x31 does
    // not match. The whole group may be missing, which corner_flags treats as all four corners.
    const QString corners = QStringLiteral("(?:(?:x)(1?2?3?4?))?");
    const QString end = QStringLiteral("$");
    // An optional tail that is absent leaves its group unset, so the list from number_captures
    // ends before it; build_pad_grid tells a missing radius by that length.
    const QString opt_xra = "(?:" + xra + N + ")?";
    const QString opt_xro = "(?:" + xro + N + ")?";
    const QString nxn = N + x + N;
    const QString nxnxn = nxn + x + N;
    const QString thermal = nxnxn + x + K + x + N;
    auto prefix = [](const char* name) { return QStringLiteral("^(?:") + QLatin1String(name) + ")"; };
    struct Text {
      Row row;
      QString pattern;
      const char* record;
    };
    const Text texts[] = {
        {Row::Round, prefix("r") + N + end, nullptr},
        {Row::Square, prefix("s") + N + end, nullptr},
        {Row::Rect, prefix("rect") + nxn + end, nullptr},
        {Row::RectRounded, prefix("rect") + nxn + xr + N + corners + end, nullptr},
        {Row::RectChamfered, prefix("rect") + nxn + xc + N + corners + end, nullptr},
        {Row::Oval, prefix("oval") + nxn + end, nullptr},
        {Row::Diamond, prefix("di") + nxn + end, nullptr},
        {Row::Octagon, prefix("oct") + nxnxn + end, nullptr},
        {Row::DonutRound, prefix("donut_r") + nxn + end, nullptr},
        {Row::DonutSquare, prefix("donut_s") + nxn + end, nullptr},
        {Row::DonutSquareRound, prefix("donut_sr") + nxn + end, nullptr},
        {Row::DonutSquareRounded, prefix("donut_s") + nxn + xr + N + corners + end, nullptr},
        {Row::DonutRect, prefix("donut_rc") + nxnxn + end, nullptr},
        {Row::DonutRectRounded, prefix("donut_rc") + nxnxn + xr + N + corners + end, nullptr},
        {Row::DonutOval, prefix("donut_o") + nxnxn + end, nullptr},
        {Row::HexL, prefix("hex_l") + nxnxn + end, nullptr},
        {Row::HexS, prefix("hex_s") + nxnxn + end, nullptr},
        {Row::ButterflyRound, prefix("bfr") + N + end, nullptr},
        {Row::ButterflySquare, prefix("bfs") + N + end, nullptr},
        {Row::Triangle, prefix("tri") + nxn + end, nullptr},
        {Row::HalfOval, prefix("oval_h") + nxn + end, nullptr},
        {Row::Thr, prefix("thr") + thermal + end, nullptr},
        {Row::Ths, prefix("ths") + thermal + end, nullptr},
        {Row::SThs, prefix("s_ths") + thermal + end, nullptr},
        {Row::STho, prefix("s_tho") + nxn + x + I + x + K + x + N + end, nullptr},
        {Row::SThr, prefix("s_thr") + thermal + end, nullptr},
        {Row::SrThs, prefix("sr_ths") + thermal + end, nullptr},
        {Row::Recorded, prefix("rc_ths") + nxn + x + K + x + K + x + N + x + N + end, "rectangular thermal: rc_ths"},
        {Row::Recorded, prefix("rc_tho") + thermal + x + N + end, "rectangular thermal (open corners): rc_tho"},
        {Row::Recorded, prefix("s_ths") + thermal + xr + N + corners + end, "rounded square thermal: s_ths"},
        {Row::Recorded, prefix("rc_ths") + thermal + x + N + xr + N + corners + end,
         "rounded rectangle thermal: rc_ths"},
        {Row::Recorded, prefix("o_ths") + thermal + x + N + end, "oval thermal: o_ths"},
        {Row::Recorded, prefix("oblong_ths") + thermal + x + N + "(?:x)(r|s)" + end, "oblong thermal: oblong_ths"},
        {Row::Recorded, prefix("hplate") + nxnxn + opt_xra + opt_xro + end, "home plate (hplate)"},
        {Row::Recorded, prefix("rhplate") + nxnxn + opt_xra + opt_xro + end, "inverted home plate (rhplate)"},
        {Row::Recorded, prefix("fhplate") + nxnxn + x + N + opt_xra + opt_xro + end, "flat home plate (fhplate)"},
        {Row::Recorded, prefix("radhplate") + nxnxn + opt_xra + end, "radiused inverted home plate (radhplate)"},
        {Row::Recorded, prefix("dshape") + nxnxn + opt_xra + end, "radiused home plate (dshape)"},
        {Row::Recorded, prefix("cross") + nxnxn + x + nxnxn + x + "(r|s)" + opt_xra + end, "cross"},
        {Row::Recorded, prefix("dogbone") + nxnxn + x + nxn + x + "(r|s)" + opt_xra + end, "dogbone"},
        {Row::DPack, prefix("dpack") + nxnxn + x + N + x + K + x + K + opt_xra + end, nullptr},
        {Row::Ellipse, prefix("el") + nxn + end, nullptr},
        {Row::Recorded, prefix("moire") + nxnxn + x + nxnxn + end, "moire"},
        {Row::Recorded, prefix("hole") + N + x + "(p|n|v)" + x + nxn + end, "hole"},
        {Row::Recorded, QStringLiteral("^(?:ext)$"), "ext"},
    };
    std::vector<GrammarRow> built;
    for (const Text& t : texts) {
      // Whole-name matching: "$" alone would also accept a trailing line break.
      QRegularExpression re(QRegularExpression::anchoredPattern(t.pattern));
      re.optimize();
      built.push_back({t.row, std::move(re), t.record ? QString::fromLatin1(t.record) : QString()});
    }
    return built;
  }();
  return rows;
}

// The number captures of a match in order (an empty capture is 0); false when one is not
// finite or too large for a pad.
bool number_captures(const QRegularExpressionMatch& match, std::vector<double>& out) {
  out.clear();
  // Corner digits and counts pass through here as numbers too: rect10x20xr3x13 gives 10, 20, 3 and
  // 13, of which the caller uses the first three and reads the corners from the match itself.
  for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
    const QString text = match.captured(i);
    const double v = text.isEmpty() ? 0.0 : text.toDouble();
    if (!std::isfinite(v) || v > kLargestSize) return false;
    out.push_back(v);
  }
  return true;
}

// The capture as a count or integer (0 when it does not fit an int).
int int_capture(const QRegularExpressionMatch& match, int index) { return match.captured(index).toInt(nullptr, 10); }

// Flag i stands for corner i + 1, so 13 sets flags 0 and 2. The numbering, as build_chamfered_rect
// places it, runs counter-clockwise: 1 top right, 2 top left, 3 bottom left, 4 bottom right.
void corner_flags(const QString& digits, bool (&flags)[4]) {
  const QString text = digits.isEmpty() ? QStringLiteral("1234") : digits;
  for (int i = 0; i < 4; ++i) flags[i] = text.contains(QChar(u'1' + i));
}

// points and element_indices must stay the same length: entry i names the element that leads to
// point i. The start point has no element before it and gets -1, and the points along one arc
// share the arc's index.
void push_point(Outline& outline, const Point2& p, std::int64_t element) {
  outline.points.push_back(p);
  outline.element_indices.push_back(element);
}

void push_straight(Outline& outline, const Point2& p, ElementList& elements) {
  push_point(outline, p, static_cast<std::int64_t>(elements.size()));
  elements.emplace_back(1, 0);
}

// A closed polygon of straight elements, points in drawing order, the first repeated last.
void append_polygon(std::initializer_list<Point2> points, OutlineList& outlines, ElementList& elements) {
  Outline& outline = outlines.emplace_back();
  bool first = true;
  for (const Point2& p : points) {
    if (first) {
      push_point(outline, p, -1);
      first = false;
    } else {
      push_straight(outline, p, elements);
    }
  }
}

// The outline just appended becomes a hole of the one before it.
void mark_last_as_hole(OutlineList& outlines, ElementList& elements) {
  Outline& hole = outlines.back();
  // With two outlines in the list the parent is 1, the place of the outer shape counted from one,
  // not its index 0. The outer shape and its hole have to be the last two entries for this to
  // hold.
  hole.parent = outlines.size() - 1;
  hole.role = 5;
  reverse_outline(hole, elements, false);
}

// Shifts only what was appended since the two remembered sizes, so earlier shapes keep their
// place. Element origins have to follow the points, or an arc would keep its old centre.
void move_new(OutlineList& outlines, ElementList& elements, std::size_t first_outline, std::size_t first_element,
              const Point2& offset) {
  for (std::size_t i = first_outline; i < outlines.size(); ++i)
    for (Point2& p : outlines[i].points) p += offset;
  for (std::size_t i = first_element; i < elements.size(); ++i) {
    elements[i].origin.x += offset.x;
    elements[i].origin.y += offset.y;
  }
}

// Carries the arguments the builders share for one symbol. The lists are references, so shapes go
// straight into the caller's lists and the object must not outlive them.
struct SymbolBuild {
  double curve_error;
  bool inch;
  OutlineList& outlines;
  ElementList& elements;

  void circle(double radius) { add_circle(curve_error, radius, inch, true, outlines, elements); }
  void rounded(double a, double b, double radius, const bool (&flags)[4]) {
    add_rounded_rectangle(curve_error, a, b, radius, inch, flags, outlines, elements);
  }
  void hole() { mark_last_as_hole(outlines, elements); }
};

void build_rounded_rect(SymbolBuild& s, double w, double h, double radius, const QString& corners) {
  const double a = w / 2.0;
  const double b = h / 2.0;
  if (a == 0.0 || b == 0.0) return;
  radius = std::min(b, std::min(a, radius));
  bool flags[4];
  corner_flags(corners, flags);
  if (radius != 0.0) {
    s.rounded(a, b, radius, flags);
  } else {
    add_rectangle(a, b, s.outlines, s.elements);
  }
}

// Collects the corner points clockwise from the bottom right and then writes them as one closed
// outline. For rect10x6xc2 the half sizes are 5 and 3, and the walk is (3,-3), (-3,-3), (-5,-1),
// (-5,1), (-3,3), (3,3), (5,1), (5,-1), (3,-3): nine points and eight straight elements.
void build_chamfered_rect(SymbolBuild& s, double w, double h, double c, const QString& corners) {
  const double a = w / 2.0;
  const double b = h / 2.0;
  if (a == 0.0 || b == 0.0) return;
  c = std::min(b, std::min(a, c));
  if (c == 0.0) {
    add_rectangle(a, b, s.outlines, s.elements);
    return;
  }
  bool f[4];
  corner_flags(corners, f);
  std::vector<Point2> p;
  auto take = [&](bool chamfered, std::initializer_list<Point2> cut, const Point2& sharp) {
    if (chamfered) {
      p.insert(p.end(), cut);
    } else {
      p.push_back(sharp);
    }
  };
  // Corner 4 is visited twice. This first visit gives only the end of its cut on the bottom edge,
  // as the start; the last visit gives both ends and so returns to that point. Left sharp, both
  // visits give (a, -b).
  take(f[3], {{a - c, -b}}, {a, -b});
  take(f[2], {{c - a, -b}, {-a, c - b}}, {-a, -b});
  take(f[1], {{-a, b - c}, {c - a, b}}, {-a, b});
  take(f[0], {{a - c, b}, {a, b - c}}, {a, b});
  take(f[3], {{a, c - b}, {a - c, -b}}, {a, -b});
  Outline& outline = s.outlines.emplace_back();
  push_point(outline, p.front(), -1);
  for (std::size_t i = 1; i < p.size(); ++i) push_straight(outline, p[i], s.elements);
}

// Octagon and hexagons. A corner larger than the shape allows is clamped to it, so that the
// polygon never folds over itself.
void build_cornered(SymbolBuild& s, Row row, double w, double h, double c) {
  const double a = w / 2.0;
  const double b = h / 2.0;
  if (a == 0.0 || b == 0.0) return;
  if (c == 0.0) {
    add_rectangle(a, b, s.outlines, s.elements);
    return;
  }
  if (row == Row::Octagon) {
    // At c equal to the smaller half size two neighbouring cuts meet in the middle of a side;
    // beyond that their end points would change places. oct10x6x4 has half sizes 5 and 3, so c
    // becomes 3.
    c = std::min(c, std::min(a, b));
    append_polygon({{-a, c - b}, {-a, b - c}, {c - a, b}, {a - c, b}, {a, b - c}, {a, c - b}, {a - c, -b},
                    {c - a, -b}, {-a, c - b}},
                   s.outlines, s.elements);
  } else if (row == Row::HexL) {
    c = std::min(c, a);
    append_polygon({{-a, 0.0}, {c - a, b}, {a - c, b}, {a, 0.0}, {a - c, -b}, {c - a, -b}, {-a, 0.0}}, s.outlines,
                   s.elements);
  } else {
    c = std::min(c, b);
    append_polygon({{0.0, -b}, {-a, c - b}, {-a, b - c}, {0.0, b}, {a, b - c}, {a, c - b}, {0.0, -b}}, s.outlines,
                   s.elements);
  }
}

// The rectangle and oval rows give outer width, outer height and ring width; the others give outer
// and inner size. In both cases the inner shape goes in directly after the outer one, because
// hole() works on the last outline and ties it to the one before.
void build_donut(SymbolBuild& s, Row row, const std::vector<double>& v, const QString& corners) {
  bool flags[4];
  corner_flags(corners, flags);
  if (row == Row::DonutRect || row == Row::DonutRectRounded || row == Row::DonutOval) {
    const double a = v[0] / 2.0;
    const double b = v[1] / 2.0;
    const double lw = v[2];
    if (a == 0.0 || b == 0.0 || lw == 0.0) return;
    // A ring width that reaches the middle leaves a solid shape. donut_rc20x10x2 has half sizes 10
    // and 5, so its hole has half sizes 8 and 3; with a ring width of 5 there is no hole.
    const bool inner = a > lw && b > lw;
    if (row == Row::DonutRect) {
      add_rectangle(a, b, s.outlines, s.elements);
      if (inner) add_rectangle(a - lw, b - lw, s.outlines, s.elements);
    } else if (row == Row::DonutRectRounded) {
      s.rounded(a, b, v[3], flags);
      if (inner) s.rounded(a - lw, b - lw, v[3], flags);
    } else {
      add_oval(s.curve_error, a, b, s.inch, true, s.outlines, s.elements);
      if (inner) add_oval(s.curve_error, a - lw, b - lw, s.inch, true, s.outlines, s.elements);
    }
    if (inner) s.hole();
    return;
  }
  const double ro = v[0] / 2.0;
  const double ri = v[1] / 2.0;
  // An inner size as large as the outer one draws nothing and is not reported as an error: the
  // status stays handled. An inner size of 0 gives the full outer shape.
  if (ro == 0.0 || !(ro > ri)) return;
  const bool inner = ri > 0.0;
  switch (row) {
    case Row::DonutRound:
      s.circle(ro);
      if (inner) s.circle(ri);
      break;
    case Row::DonutSquare:
      add_rectangle(ro, ro, s.outlines, s.elements);
      if (inner) add_rectangle(ri, ri, s.outlines, s.elements);
      break;
    case Row::DonutSquareRound:
      add_rectangle(ro, ro, s.outlines, s.elements);
      if (inner) s.circle(ri);
      break;
    default:  // rounded square donut
      s.rounded(ro, ro, v[2], flags);
      if (inner) s.rounded(ri, ri, v[2], flags);
      break;
  }
  if (inner) s.hole();
}

// Draws two opposite quarter discs, lower right for sign 1 and upper left for sign -1. Each goes
// from the centre along the x axis to the rim, clockwise to the y axis and back to the centre.
void build_butterfly_round(SymbolBuild& s, double d) {
  const double r = d / 2.0;
  if (r == 0.0) return;
  // The factor 0.001 turns a radius in microns into millimetres, or one in mils into inches. The
  // sweep is passed as positive; the minus sign in the y formula below makes the arc run
  // clockwise.
  const auto [m, step] = arc_segments(s.curve_error, r * 0.001, s.inch, kPi / 2.0);
  for (const double sign : {1.0, -1.0}) {
    Outline& outline = s.outlines.emplace_back();
    push_point(outline, {0.0, 0.0}, -1);
    push_straight(outline, {sign * r, 0.0}, s.elements);
    // The arc's index is taken before its points are written and its element is appended after
    // them, so no other element may be added in between.
    const auto arc = static_cast<std::int64_t>(s.elements.size());
    for (int i = 1; i < m; ++i) push_point(outline, {sign * r * std::cos(i * step), -sign * r * std::sin(i * step)}, arc);
    push_point(outline, {0.0, -sign * r}, arc);
    s.elements.emplace_back(2, KestMath::Vec3d(0.0, 0.0, 0.0), r, 1, 0);
    push_straight(outline, {0.0, 0.0}, s.elements);
  }
}

// Each small square has half size side / 4 and is moved by the same amount: bfs8 gives squares of
// side 4 centred at (2,-2) and (-2,2), touching at the origin.
void build_butterfly_square(SymbolBuild& s, double side) {
  const double q = side / 4.0;
  if (q == 0.0) return;
  for (const double sign : {1.0, -1.0}) {
    const std::size_t first = s.outlines.size();
    add_rectangle(q, q, s.outlines, s.elements);
    move_new(s.outlines, s.elements, first, s.elements.size(), {sign * q, -sign * q});
  }
}

// Divides the total size into equal pads with fixed gaps between them. dpack110x50x10x10x3x2
// leaves 110 - 20 = 90 for three columns, a half width of 15, and 50 - 10 = 40 for two rows, a
// half height of 10; the pad centres lie at x = -40, 0, 40 and y = -15, 15.
void build_pad_grid(SymbolBuild& s, const std::vector<double>& v, int columns, int rows) {
  const double w = v[0], h = v[1], gx = v[2], gy = v[3];
  double radius = v.size() > 6 ? v[6] : 0.0;
  if (!(w > gx) || !(h > gy) || columns == 0 || rows == 0) return;
  const double pa = (w - (columns - 1) * gx) / 2.0 / columns;
  const double pb = (h - (rows - 1) * gy) / 2.0 / rows;
  // The gaps alone can use up the whole size: with a width of 100 and a gap of 10, eleven columns
  // leave nothing, and no pad is drawn.
  if (!(pa > 0.0) || !(pb > 0.0)) return;
  radius = std::min(pb, std::min(pa, radius));
  const bool all[4] = {true, true, true, true};
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows; ++j) {
      const std::size_t first_outline = s.outlines.size();
      const std::size_t first_element = s.elements.size();
      if (radius != 0.0) {
        s.rounded(pa, pb, radius, all);
      } else {
        add_rectangle(pa, pb, s.outlines, s.elements);
      }
      move_new(s.outlines, s.elements, first_outline, first_element,
               {pa - w / 2.0 + (2.0 * pa + gx) * i, pb - h / 2.0 + (2.0 * pb + gy) * j});
    }
  }
}

// Equal half axes go to circle() instead. Otherwise the points, counter-clockwise from (a, 0),
// belong to one element whose radius is 0: the axes are present only in the points.
void build_ellipse(SymbolBuild& s, double w, double h) {
  const double a = w / 2.0;
  const double b = h / 2.0;
  if (a == 0.0 || b == 0.0) return;
  if (a == b) {
    s.circle(a);
    return;
  }
  const auto [m, step] = arc_segments(s.curve_error, std::max(a, b) * 0.001, s.inch, kTwoPi);
  Outline& outline = s.outlines.emplace_back();
  const auto element = static_cast<std::int64_t>(s.elements.size());
  push_point(outline, {a, 0.0}, -1);
  for (int i = 1; i < m; ++i) push_point(outline, {a * std::cos(i * step), b * std::sin(i * step)}, element);
  push_point(outline, {a, 0.0}, element);
  s.elements.emplace_back(6, KestMath::Vec3d(0.0, 0.0, 0.0), 0.0, 1, 0);
}

}  // namespace

// Tries the grammar first and the user symbols only when no row fits, so a user symbol whose name
// reads as a standard one, such as r10, is not looked up. Shapes are appended to the lists; status
// ends as handled, as the symbol's line, or as the failed status of a user symbol's file;
// symbol_units is cleared for user symbols. Their files go to add_features, which can lead back
// here for a nested symbol.
FeatureStatus& ODBInternal::parse_standard_symbol(FeatureStatus& status, const SymbolReference& symbol,
                                                  bool& symbol_units, OutlineList& outlines, ElementList& elements) {
  symbol_units = true;
  status = FeatureStatus::handled;
  const QString name = symbol.name.toLower();
  const GrammarRow* row = nullptr;
  QRegularExpressionMatch match;
  for (const GrammarRow& candidate : grammar()) {
    match = candidate.pattern.match(name);
    if (match.hasMatch()) {
      row = &candidate;
      break;
    }
  }

  auto invalid = [&]() -> FeatureStatus& {
    KestUtil::get_logger()->log_info(L"Quorlitex", L"Invalid Symbol: " + KestUtil::from_qstring(name));
    status = symbol.line;
    return status;
  };

  if (!row) {
    // A user symbol of that name, letter case ignored, in the map's order.
    for (const auto& [symbol_name, file] : symbols) {
      if (!names_equal_ignoring_case(symbol_name, name)) continue;
      symbol_units = false;
      // An empty set marks the outermost symbol: only there is the outline count remembered and
      // the last failure forgotten. Nested calls measure against that same start, so the limit
      // covers the whole expansion and not each level by itself.
      if (expanding_symbols.empty()) {
        expansion_start = outlines.size();
        failed_symbol_file.clear();
      } else if (outlines.size() - expansion_start > kMostExpandedOutlines ||
                 expanding_symbols.size() >= kMostNestedSymbols) {
        status = symbol.line;
        return status;
      }
      // A symbol that reaches itself again would expand without end.
      if (!expanding_symbols.insert(symbol_name).second) {
        status = symbol.line;
        return status;
      }
      FeatureStatus inner;
      add_features(inner, file, outlines, elements);
      // Taken out again once the file is done, so the same symbol can be used several times side
      // by side; only a symbol inside itself is refused.
      expanding_symbols.erase(symbol_name);
      // The innermost symbol file whose line failed.
      if (inner.failed(false) && failed_symbol_file.isEmpty()) failed_symbol_file = file.file;
      status = inner.failed(false) ? inner : FeatureStatus(FeatureStatus::handled);
      return status;
    }
    return invalid();
  }

  // Leaves before the numbers are read: these patterns may capture letters, such as the p, n or v
  // of hole, and their sizes are not held to the size limit. The symbol counts as handled although
  // it draws nothing.
  if (row->row == Row::Recorded) {
    unimplemented_features.insert(row->record);
    return status;
  }

  std::vector<double> v;
  // Counts fall under the same limit as sizes, so every count read below fits an int.
  if (!number_captures(match, v)) return invalid();
  SymbolBuild s{curve_error, symbol.inch, outlines, elements};
  const auto count_at = [&](int capture) { return int_capture(match, capture); };

  switch (row->row) {
    case Row::Round:
      // A size of 0 appends no outline and still counts as handled.
      if (v[0] / 2.0 != 0.0) s.circle(v[0] / 2.0);
      break;
    case Row::Square:
      if (v[0] / 2.0 != 0.0) add_rectangle(v[0] / 2.0, v[0] / 2.0, outlines, elements);
      break;
    case Row::Rect:
    case Row::Oval:
    case Row::Diamond:
    case Row::HalfOval: {
      const double a = v[0] / 2.0;
      const double b = v[1] / 2.0;
      if (a == 0.0 || b == 0.0) break;
      if (row->row == Row::Rect) {
        add_rectangle(a, b, outlines, elements);
      } else if (row->row == Row::Diamond) {
        add_diamond(a, b, outlines, elements);
      } else {
        add_oval(curve_error, a, b, symbol.inch, row->row == Row::Oval, outlines, elements);
      }
      break;
    }
    case Row::RectRounded:
      build_rounded_rect(s, v[0], v[1], v[2], match.captured(4));
      break;
    case Row::RectChamfered:
      build_chamfered_rect(s, v[0], v[1], v[2], match.captured(4));
      break;
    case Row::Octagon:
    case Row::HexL:
    case Row::HexS:
      build_cornered(s, row->row, v[0], v[1], v[2]);
      break;
    case Row::DonutRound:
    case Row::DonutSquare:
    case Row::DonutSquareRound:
    case Row::DonutRect:
    case Row::DonutOval:
      build_donut(s, row->row, v, QString());
      break;
    case Row::DonutSquareRounded:
      build_donut(s, row->row, v, match.captured(4));
      break;
    case Row::DonutRectRounded:
      build_donut(s, row->row, v, match.captured(5));
      break;
    case Row::ButterflyRound:
      build_butterfly_round(s, v[0]);
      break;
    case Row::ButterflySquare:
      build_butterfly_square(s, v[0]);
      break;
    case Row::Triangle: {
      const double a = v[0] / 2.0;
      const double b = v[1] / 2.0;
      if (a != 0.0 && b != 0.0) append_polygon({{0.0, b}, {a, -b}, {-a, -b}, {0.0, b}}, outlines, elements);
      break;
    }
    case Row::Thr:
    case Row::Ths:
    case Row::SThs:
    case Row::STho:
    case Row::SThr:
    case Row::SrThs: {
      // Captures in order are outer size, inner size, angle, count and gap. The s_tho row keeps
      // that order, so one line serves all six thermal rows.
      ThermalParameters p{v[0], v[1], v[2], count_at(4), v[4]};
      if (p.count > kMostPieces) return invalid();
      // The ring lies between the inner and the outer size: an inner size as large as the
      // outer one leaves no ring (an outer size of 0 draws nothing, as before).
      if (p.outer != 0.0 && !(p.inner >= 0.0 && p.inner < p.outer)) {
        status = symbol.line;
        break;
      }
      // The s_tho angle is an integer capture.
      if (row->row == Row::STho) p.angle = int_capture(match, 3);
      bool built = false;
      switch (row->row) {
        case Row::Thr: built = add_round_thermal_rounded(curve_error, p, symbol.inch, outlines, elements); break;
        case Row::Ths: built = add_round_thermal_square(curve_error, p, symbol.inch, outlines, elements); break;
        case Row::SThs: built = add_square_thermal(p, outlines, elements); break;
        case Row::STho: built = add_square_thermal_open(p, outlines, elements); break;
        case Row::SThr: built = add_square_thermal_rounded(curve_error, p, outlines, elements); break;
        default: built = add_square_round_thermal(curve_error, p, symbol.inch, outlines, elements); break;
      }
      if (!built) status = symbol.line;
      break;
    }
    case Row::DPack: {
      const int columns = count_at(5);
      const int rows = count_at(6);
      // The product is formed as long long: each factor can be as large as 1e7, and their product
      // would overflow an int.
      if (static_cast<long long>(columns) * rows > kMostPieces) return invalid();
      build_pad_grid(s, v, columns, rows);
      break;
    }
    case Row::Ellipse:
      build_ellipse(s, v[0], v[1]);
      break;
    case Row::Recorded:
      break;
  }
  return status;
}

}  // namespace quorlitex
