// The features of one features list as outlines: pads through their symbols, lines and arcs
// through their apertures, texts through the stroke fonts, surfaces through their contours.

#include <QRegularExpression>

#include <cfloat>
#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/FeatureOutlines.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {

namespace {

using KestECAD::ElementList;
using KestECAD::Outline;
using KestECAD::OutlineList;

constexpr double kInch = 25.4;
// Built on the first call and kept, so repeated reports insert the same text.
const QString& unprintable_text_entry() {
  static const QString entry = QStringLiteral("text characters outside printable ASCII");
  return entry;
}

// The aperture of a line or arc symbol: round ("r<number>") or square ("s<number>"), the
// name as written. False for any other name or a size that is no finite number.
bool aperture(const QString& name, bool allow_square, bool& round, double& size) {
  // The whole name has to match: "r10" and "r.5" pass, while "r10x5" and "r5." do not, because the
  // number must end in a digit.
  static const QRegularExpression round_pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("^(?:r)([+-]?\\d*\\.?\\d+)$")));
  static const QRegularExpression square_pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("^(?:s)([+-]?\\d*\\.?\\d+)$")));
  QRegularExpressionMatch match = round_pattern.match(name);
  round = match.hasMatch();
  if (!round) {
    if (!allow_square) return false;
    match = square_pattern.match(name);
    if (!match.hasMatch()) return false;
  }
  size = match.captured(1).toDouble();
  // A number too large for a double converts to infinity and is refused here.
  return std::isfinite(size);
}

// Turns a symbol's full size into half its width in millimetres. Inch symbols count in thousandths
// of an inch, others in thousandths of a millimetre: size 10 gives 10 * 0.5 * 0.0254 = 0.127 for
// an inch symbol and 0.005 otherwise.
double half_width(double size, bool symbol_inch) { return size * 0.5 * (symbol_inch ? 0.0254 : 0.001); }

Point2 scaled(const RecordPoint& p, bool inch) { return inch ? p * kInch : p; }

// The result points into the map of the file, so it is valid only as long as that entry. Null
// means the number has no symbol, which add_features turns into a failure at the feature's line.
const SymbolReference* find_symbol(const FeaturesFile& file, std::int32_t number) {
  const auto it = file.symbols.find(number);
  return it == file.symbols.end() ? nullptr : &it->second;
}

}  // namespace

// Appends the outlines of the features in list order, in millimetres, and then gives the new ones
// their net, role, drill and trace data. A failure is reported by assigning the line of the
// feature to status; it ends the loop at once and leaves the outlines appended so far in the
// lists, so a caller must not take them as complete. The reference returned is the status passed
// in.
FeatureStatus& ODBInternal::add_features(FeatureStatus& status, const FeaturesFile& file, OutlineList& outlines,
                                         ElementList& elements, std::optional<int> drill_kind) {
  for (const FeaturePointer& pointer : file.features) {
    if (!pointer) continue;
    const FeaturesElement& feature = *pointer;
    // N and M mark where this feature's outlines and elements begin. The later steps work from
    // these marks to the end, so earlier features are not placed or converted twice.
    const std::size_t N = outlines.size();
    const std::size_t M = elements.size();
    FeatureStatus step = FeatureStatus::handled;
    switch (feature.type) {
      case FeatureKind::Line: {
        const auto& line = static_cast<const FeaturesLine&>(feature);
        const SymbolReference* symbol = find_symbol(file, line.symbol);
        if (!symbol) return status = feature.line;
        add_line_feature(step, line, *symbol, file.inch, outlines, elements);
        break;
      }
      case FeatureKind::Pad: {
        const auto& pad = static_cast<const FeaturesPad&>(feature);
        const SymbolReference* symbol = find_symbol(file, pad.symbol);
        if (!symbol) return status = feature.line;
        bool symbol_units = true;
        // The symbol is built around the origin, in its own units unless the call clears
        // symbol_units.
        parse_standard_symbol(step, *symbol, symbol_units, outlines, elements);
        if (step.failed(false)) return status = step;
        const Point2 L = scaled(pad.center, file.inch);
        double s = pad.resize_factor;
        // Brings symbol units to millimetres: an inch symbol of radius 5 with a resize factor of 1
        // gets s = 25.4 * 0.001 = 0.0254 and so a radius of 0.127. Outlines not in symbol units
        // are scaled by the resize factor alone.
        if (symbol_units) s *= (symbol->inch ? kInch : 1.0) * 0.001;
        // A round pad looks the same mirrored and turned.
        const bool round_pad = elements.size() == M + 1 && elements[M].kind == 2;
        // Skipping mirror and turn for a single circle also leaves its points in their original
        // order and at their original angles.
        const bool mirror = !round_pad && pad.mirror;
        const double rho = round_pad ? 0.0 : pad.rotation;
        // The turn is by the negative angle, so a positive rotation runs clockwise: a quarter turn
        // takes (1, 0) to (0, -1).
        const double c = std::cos(-rho);
        const double sn = std::sin(-rho);
        // The order is fixed: scale and turn about the symbol's origin, then mirror in x, then
        // move to the pad centre. Mirroring after the move would throw the pad to the other side
        // of the board's y axis.
        const auto place = [&](double x, double y) {
          Point2 q(s * (c * x - sn * y), s * (sn * x + c * y));
          if (mirror) q.x = -q.x;
          return q + L;
        };
        for (std::size_t i = N; i < outlines.size(); ++i) {
          for (Point2& p : outlines[i].points) p = place(p.x, p.y);
          // Mirroring turns a clockwise outline into a counter-clockwise one, and reversing the
          // points restores the direction. The arc flags are kept, because mirroring and walking
          // backwards each flip an arc's direction and so cancel out.
          if (mirror) reverse_outline(outlines[i], elements, true);
        }
        for (std::size_t i = M; i < elements.size(); ++i) {
          KestECAD::ContourElement& e = elements[i];
          // The kinds treated here carry a centre and radius that have to follow the points; a
          // straight element has neither.
          if (e.kind != 2 && e.kind != 6) continue;
          const Point2 centre = place(e.origin.x, e.origin.y);
          e.origin = KestMath::Vec3d(centre.x, centre.y, 0.0);
          e.radius *= s;
        }
        break;
      }
      case FeatureKind::Arc: {
        const auto& arc = static_cast<const FeaturesArc&>(feature);
        const SymbolReference* symbol = find_symbol(file, arc.symbol);
        if (!symbol) return status = feature.line;
        add_arc_feature(step, arc, *symbol, file.inch, outlines, elements);
        break;
      }
      case FeatureKind::Text:
        add_text_feature(step, static_cast<const FeaturesText&>(feature), file.inch, outlines, elements);
        break;
      case FeatureKind::Barcode:
        unimplemented_features.insert(QStringLiteral("Barcode Feature"));
        break;
      case FeatureKind::Surface: {
        const auto& surface = static_cast<const FeaturesSurface&>(feature);
        // Nothing was appended, so the steps below the switch can be skipped.
        if (surface.contours.empty()) continue;
        add_surface_outlines(step, surface, file.inch, outlines, elements);
        if (step.failed(false)) return status = step;
        // Surface outlines are built in file units, unlike those of the other features, and are
        // converted once here, from this feature's marks on.
        convert_outlines_to_mm(outlines, elements, N, M, file.inch);
        break;
      }
      default:
        return status = feature.line;
    }
    if (step.failed(false)) return status = step;
    // Tested after a feature is complete, so the list can pass the limit by the outlines of one
    // feature before the load stops.
    if (outlines.size() > most_list_outlines) return status = feature.line;

    const std::int32_t net = feature.net == no_feature_net ? -1 : feature.net;
    for (std::size_t i = N; i < outlines.size(); ++i) {
      outlines[i].net = net;
      // A negative feature changes role 1 to 2. Surface holes carry role 5 and keep it.
      if (!feature.positive && outlines[i].role == 1) outlines[i].role = 2;
    }
    // Keeps one entry per outline: the new entries get this feature's line, so a position in
    // traced_lines leads from an outline back to its source. The address comparison restricts this
    // to the one traced file.
    if (traced_lines != nullptr && &file == traced_file) traced_lines->resize(outlines.size(), feature.line);
    if (drill_kind && outlines.size() > N) {
      // Holes run counter-clockwise; their CTI follows the plating.
      for (std::size_t i = N; i < outlines.size(); ++i) {
        Outline& outline = outlines[i];
        // The outlines are walked backwards without mirroring, so here the arc flags have to be
        // flipped along with the point order.
        reverse_outline(outline, elements, false);
        outline.parent = 0;
        // The drill kind is added to a base of 3, so kind 0 gives role 3 and kind 1 gives role 4.
        outline.role = 3 + static_cast<std::uint32_t>(*drill_kind);
        outline.cti = -1;
      }
      // Without the attribute the CTI stays at -1. A value other than 0, 1 or 2 fails the list.
      const std::optional<int> plating = attribute_int(QStringLiteral(".drill"), file.attribute_names,
                                                       feature.attributes);
      if (plating) {
        std::int32_t cti = -1;
        if (*plating == 0 || *plating == 2) {
          cti = 0;  // plated or via
        } else if (*plating == 1) {
          cti = import_options.default_cti;
        } else {
          return status = feature.line;
        }
        for (std::size_t i = N; i < outlines.size(); ++i) outlines[i].cti = cti;
      }
    }
  }
  return status = FeatureStatus::handled;
}

FeatureStatus& ODBInternal::add_line_feature(FeatureStatus& status, const FeaturesLine& line,
                                             const SymbolReference& symbol, bool inch, OutlineList& outlines,
                                             ElementList& elements) {
  bool round = true;
  double size = 0.0;
  if (!aperture(symbol.name, true, round, size)) return status = line.line;
  // Coordinates follow the unit of the file and the width that of the symbol, as the two can
  // differ. Both are in millimetres from here on.
  add_thick_line(curve_error, scaled(line.start, inch), scaled(line.end, inch), round,
                 half_width(size, symbol.inch), outlines, elements);
  return status = FeatureStatus::handled;
}

FeatureStatus& ODBInternal::add_arc_feature(FeatureStatus& status, const FeaturesArc& arc,
                                            const SymbolReference& symbol, bool inch, OutlineList& outlines,
                                            ElementList& elements) {
  bool round = true;
  double size = 0.0;
  // A square aperture is refused for arcs, so such a feature fails at its line.
  if (!aperture(symbol.name, false, round, size)) return status = arc.line;
  const OutlineTolerances tolerances{curve_error, detail_threshold};
  // Fails when start and end do not lie at the same distance from the centre, within the tolerance
  // of add_thick_arc.
  if (!add_thick_arc(tolerances, scaled(arc.start, inch), scaled(arc.end, inch), scaled(arc.center, inch),
                     half_width(size, symbol.inch), arc.clockwise, outlines, elements))
    return status = arc.line;
  return status = FeatureStatus::handled;
}

FeatureStatus& ODBInternal::add_text_feature(FeatureStatus& status, const FeaturesText& text, bool inch,
                                             OutlineList& outlines, ElementList& elements) {
  if (text.text.isEmpty()) return status = FeatureStatus::handled;
  const OdbFont* font = KestUtil::element_at(fonts, text.font);
  // Without its font, or with a font of no width, the text cannot be scaled.
  if (!font || !(font->x_size != 0.0) || !std::isfinite(font->x_size)) return status = text.line;
  const double u = inch ? kInch : 1.0;
  // E and D are the width and height of one character cell in millimetres. Stroke coordinates are
  // fractions or multiples of that cell.
  const double E = u * text.x_size;
  const double D = u * text.y_size;
  // Multiplied by a stroke's width, k gives the half width handed to add_thick_line.
  const double k = u * text.width_factor * 12.0 * 0.001 * E / font->x_size;

  // Only characters 32 ... 126 have strokes.
  const auto strokes_of = [&](QChar ch) -> const std::vector<FontStroke>* {
    const char16_t code = ch.unicode();
    if (code < 32 || code > 126) return nullptr;
    return &font->characters[code - 32];
  };

  // h and g become the left and lower edge of the strokes, pen width included. DBL_MAX stands for
  // "no stroke seen" and is tested below before h is used.
  double h = DBL_MAX;
  double g = 0.0;
  if (text.version == 0) {
    // Version 0 measures the first character of the text alone. As g starts at 0, it can only move
    // below the baseline.
    if (const auto* first = strokes_of(text.text.front())) {
      for (const FontStroke& stroke : *first) {
        for (const RecordPoint& p : {stroke.start, stroke.end}) {
          h = std::min(h, E * p.x - k * stroke.width);
          g = std::min(g, D * p.y - k * stroke.width);
        }
      }
    }
  } else {
    // Other versions take the leftmost edge over the whole font, so the shift does not depend on
    // the text; g stays 0.
    for (const auto& character : font->characters)
      for (const FontStroke& stroke : character)
        for (const RecordPoint& p : {stroke.start, stroke.end}) h = std::min(h, E * p.x - k * stroke.width);
  }
  const double theta = -text.rotation;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  double l = 0.0;
  if (h != DBL_MAX) {
    // The measured corner is turned and mirrored like the text and then subtracted from the
    // position, so that this corner, not the cell origin, lands on the position. Both results need
    // the old g, which is why it is overwritten last.
    l = c * h - s * g;
    const double turned_g = s * h + c * g;
    if (text.mirror) l = -l;
    g = turned_g;
  }
  const Point2 O(u * text.position.x - l, u * text.position.y - g);
  const auto place = [&](double X, double Y) {
    Point2 q(E * (X * c - Y * s), D * (X * s + Y * c));
    if (text.mirror) q.x = -q.x;
    return q + O;
  };
  for (qsizetype i = 0; i < text.text.size(); ++i) {
    const auto* strokes = strokes_of(text.text.at(i));
    if (!strokes) {
      // No glyph: the character is left out and reported once.
      unimplemented_features.insert(unprintable_text_entry());
      continue;
    }
    // The position comes from the index, so a character left out still leaves a gap one cell wide:
    // in a text of three whose second has no strokes, the third starts at offset 2, or 2 * E to
    // the right when not turned.
    const double offset = static_cast<double>(i);
    for (const FontStroke& stroke : *strokes) {
      add_thick_line(curve_error, place(offset + stroke.start.x, stroke.start.y),
                     place(offset + stroke.end.x, stroke.end.y), stroke.round, k * stroke.width, outlines,
                     elements);
    }
  }
  return status = FeatureStatus::handled;
}

// Makes one outline per contour and ties holes to islands. A hole belongs to the island most
// recently read, so the contour order matters. Points stay in file units, and the caller converts
// them.
FeatureStatus& ODBInternal::add_surface_outlines(FeatureStatus& status, const FeaturesSurface& surface, bool inch,
                                                 OutlineList& outlines, ElementList& elements) {
  std::uint64_t latest_island = 0;  // 1-based; 0 none yet
  for (const auto& contour : surface.contours) {
    outlines.emplace_back();
    // Counts in the whole list, not within the surface. With 4 outlines present, an island becomes
    // number 5 and the holes after it get parent 5.
    const std::uint64_t number = outlines.size();
    bool island = false;
    FeatureStatus filled;
    fill_outline_from_contour(filled, contour, inch, outlines.back(), island, elements);
    if (filled.failed(false)) return status = filled;
    Outline& outline = outlines.back();
    if (island) {
      // All bits set marks an island, which cannot be mistaken for an outline number.
      outline.parent = ~std::uint64_t{0};
      latest_island = number;
    } else if (latest_island == 0) {
      // A hole before any island has nothing to cut: the clean-up drops the empty outline.
      outline.points.clear();
      outline.element_indices.clear();
    } else {
      outline.parent = latest_island;
      outline.role = 5;
    }
  }
  return status = FeatureStatus::handled;
}

// Walks the records of one contour: kind 0 starts it, kind 1 draws a straight line to its point,
// and two records of kind 2 form an arc, first its centre and then its end. Points and
// element_indices grow in step, with -1 at the first point, as no segment leads to it.
FeatureStatus& ODBInternal::fill_outline_from_contour(FeatureStatus& status,
                                                      const std::vector<SurfaceContourPoint>& contour, bool inch,
                                                      Outline& outline, bool& island, ElementList& elements) {
  island = false;
  bool second_part = false;
  bool circle_taken = false;
  std::size_t circle_end = 0;  // point count right after the circle
  const auto differs = [](const Point2& a, const Point2& b) { return a.x != b.x || a.y != b.y; };
  for (std::size_t j = 0; j < contour.size(); ++j) {
    const SurfaceContourPoint& element = contour[j];
    if (element.kind == 0) {
      island = element.flag;
      outline.points.push_back(element.point);
      outline.element_indices.push_back(-1);
    } else if (element.kind == 1) {
      if (circle_taken) continue;
      if (outline.points.empty()) {
        outline.points.push_back(element.point);
        outline.element_indices.push_back(-1);
      } else if (differs(element.point, outline.points.back())) {
        outline.points.push_back(element.point);
        outline.element_indices.push_back(static_cast<std::int64_t>(elements.size()));
        elements.emplace_back(1, 0);
      }
    } else if (element.kind == 2) {
      // True after the first record of a pair, which is left for its partner to read; the work is
      // done at the second.
      second_part = !second_part;
      if (second_part) continue;
      // An arc needs a start and a centre record before its end, so an earlier one fails.
      if (j < 2) return status = element.line;
      // The start comes from the record before the centre, which may itself be the end of the
      // previous arc.
      const Point2& S = contour[j - 2].point;
      const Point2& C = contour[j - 1].point;
      const Point2& P = element.point;
      // An end exactly equal to the start means a full turn, which append_arc cannot tell from an
      // arc of no length.
      if (differs(P, S)) {
        if (outline.points.empty()) {
          outline.points.push_back(S);
          outline.element_indices.push_back(-1);
        }
        if (!append_arc(curve_error, S, P, C, inch, element.flag, outline, elements)) return status = element.line;
      } else if (outline.points.size() == 1 && !circle_taken) {
        // A whole circle: it replaces the start point.
        outline.points.clear();
        outline.element_indices.clear();
        append_circle(curve_error, C, (C - S).length(), inch, element.flag, outline, elements);
        circle_taken = true;
        circle_end = outline.points.size();
      }
    }
  }
  // Points after the circle mean it was not the whole contour. Its points except the first are
  // dropped, and the first keeps its index of -1.
  if (circle_taken && outline.points.size() > circle_end) {
    // The contour goes on from the circle's start point.
    outline.points.erase(outline.points.begin() + 1, outline.points.begin() + static_cast<std::ptrdiff_t>(circle_end));
    outline.element_indices.erase(outline.element_indices.begin() + 1,
                                  outline.element_indices.begin() + static_cast<std::ptrdiff_t>(circle_end));
  }
  return status = FeatureStatus::handled;
}

}  // namespace quorlitex
