// Larger units of the board as outlines: a layer's features at every placement of its step,
// drill and rout holes, the layer profile, package bodies and pins, pin boxes.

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

constexpr std::uint64_t kNoParent = ~std::uint64_t{0};
// Layer type codes as MatrixLayer holds them; add_placed_features treats these two differently
// from the rest.
constexpr std::uint8_t kSignalLayer = 0;
constexpr std::uint8_t kSolderMaskLayer = 5;

// Package geometry on the bottom side: x negated, outlines reversed keeping their arc flags.
void mirror_x(OutlineList& outlines, ElementList& elements, std::size_t first_outline, std::size_t first_element) {
  // Negating x flips the direction in which an outline runs, and the reversal restores it. Both
  // start positions limit the work to what the caller has just added.
  for (std::size_t i = first_outline; i < outlines.size(); ++i) {
    for (Point2& p : outlines[i].points) p.x = -p.x;
    reverse_outline(outlines[i], elements, true);
  }
  for (std::size_t i = first_element; i < elements.size(); ++i) elements[i].origin.x = -elements[i].origin.x;
}

// The profile's single surface, or null.
const FeaturesSurface* single_surface(const FeaturesFile& profile) {
  // The size is tested first because front() on an empty vector is undefined, and the type last
  // because it is what permits the cast below.
  if (profile.features.size() != 1 || !profile.features.front() ||
      profile.features.front()->type != FeatureKind::Surface)
    return nullptr;
  return static_cast<const FeaturesSurface*>(profile.features.front().get());
}

}  // namespace

// Turns by the negative angle in radians, then mirrors x, then adds the offset; the order matters.
// With angle pi/2 and offset (10,5), the point (0,1) turns to (1,0) and lands on (11,5), or on
// (9,5) when mirrored. Only entries from the two start positions on are changed, so earlier
// placements are not moved again.
void ODBInternal::apply_placement(OutlineList& outlines, ElementList& elements, std::size_t first_outline,
                                  std::size_t first_element, const LayerStepEntry& placement) {
  const double c = std::cos(-placement.angle);
  const double s = std::sin(-placement.angle);
  const auto place = [&](double x, double y) {
    Point2 q(c * x - s * y, s * x + c * y);
    if (placement.mirror) q.x = -q.x;
    return q + placement.offset;
  };
  for (std::size_t i = first_outline; i < outlines.size(); ++i)
    for (Point2& p : outlines[i].points) p = place(p.x, p.y);
  for (std::size_t i = first_element; i < elements.size(); ++i) {
    KestECAD::ContourElement& e = elements[i];
    // Only for these two kinds is origin moved as a position; the other elements keep theirs.
    if (e.kind != 2 && e.kind != 6) continue;
    const Point2 centre = place(e.origin.x, e.origin.y);
    e.origin.x = centre.x;
    e.origin.y = centre.y;
  }
  // Without a mirror the outlines keep their direction, and the reversal would turn them the wrong
  // way round.
  if (!placement.mirror) return;
  for (std::size_t i = first_outline; i < outlines.size(); ++i) reverse_outline(outlines[i], elements, true);
}

// Builds the features anew for every placement and moves just that copy. The first failure ends
// the work and is handed on in status, with the outlines added so far still in the list. No
// placements at all count as handled.
FeatureStatus& ODBInternal::add_repeated_features(FeatureStatus& status, const LayerStepData& data,
                                                  std::int32_t cti_default, int drill_kind, OutlineList& outlines,
                                                  ElementList& elements) {
  for (const LayerStepEntry& placement : data.placements) {
    const std::size_t N = outlines.size();
    const std::size_t M = elements.size();
    FeatureStatus step;
    add_features(step, data.features, outlines, elements, drill_kind);
    if (step.failed(false)) return status = step;
    // Only undecided outlines take the default; a CTI that add_features has set stays.
    for (std::size_t i = N; i < outlines.size(); ++i)
      if (outlines[i].cti == -1) outlines[i].cti = cti_default;
    apply_placement(outlines, elements, N, M, placement);
  }
  return status = FeatureStatus::handled;
}

// Works like add_repeated_features, except that the given CTI overrides the one of every new
// outline.
FeatureStatus& ODBInternal::add_placed_features(FeatureStatus& status, const MatrixLayer& layer,
                                                const LayerStepData& data, std::int32_t cti, OutlineList& outlines,
                                                ElementList& elements) {
  const bool base_parents = layer.type == kSignalLayer || layer.type == kSolderMaskLayer;
  for (const LayerStepEntry& placement : data.placements) {
    const std::size_t N = outlines.size();
    const std::size_t M = elements.size();
    FeatureStatus step;
    add_features(step, data.features, outlines, elements);
    if (step.failed(false)) return status = step;
    for (std::size_t i = N; i < outlines.size(); ++i) {
      outlines[i].cti = cti;
      // Top-level outlines of signal and solder mask layers get parent 0 in place of kNoParent.
      // The outline clean-up looks up neither as a parent and keeps the two values apart.
      if (base_parents && outlines[i].parent == kNoParent) outlines[i].parent = 0;
    }
    apply_placement(outlines, elements, N, M, placement);
  }
  return status = FeatureStatus::handled;
}

FeatureStatus& ODBInternal::add_layer_profile(FeatureStatus& status, const LayerStepData& data, std::int32_t cti,
                                              OutlineList& outlines, ElementList& elements) {
  const OdbStep* step = KestUtil::element_at(steps, data.step);
  const FeaturesSurface* step_surface = step ? single_surface(step->profile) : nullptr;
  const bool own_ok = data.profile.features.empty() || single_surface(data.profile) != nullptr;
  // Everything is checked before the first outline is added, so this exit leaves both lists as
  // they were. An empty layer profile is accepted; one with anything but a single surface is not.
  if (!outlines.empty() || data.placements.size() != 1 || !step_surface || !own_ok) return status = 1;
  const FeaturesSurface* own_surface = single_surface(data.profile);

  struct Source {
    const std::vector<SurfaceContourPoint>* contour;
    bool inch;
  };
  std::vector<Source> contours;
  const std::size_t a = own_surface ? own_surface->contours.size() : 0;
  // The layer's own contours come first and take the place of the step's first contour, whose
  // remaining contours follow. One own contour and three of the step make 1 + 2 = 3. Each carries
  // the unit flag of its file, since the two may differ.
  if (a > 0) {
    for (const auto& contour : own_surface->contours) contours.push_back({&contour, data.profile.inch});
    for (std::size_t i = 1; i < step_surface->contours.size(); ++i)
      contours.push_back({&step_surface->contours[i], step->profile.inch});
  } else {
    for (const auto& contour : step_surface->contours) contours.push_back({&contour, step->profile.inch});
  }
  for (std::size_t i = 0; i < contours.size(); ++i) {
    // The reference holds for this round only, as the next emplace_back may move the outlines.
    Outline& outline = outlines.emplace_back();
    outline.parent = i == 0 ? kNoParent : 0;
    outline.role = i == 0 ? 0 : 3;
    outline.cti = cti;
    const std::size_t first_element = elements.size();
    bool island = false;
    FeatureStatus filled;
    fill_outline_from_contour(filled, *contours[i].contour, contours[i].inch, outline, island, elements);
    if (filled.failed(false)) return status = filled;
    // Limited to the new outline and its elements: the earlier contours are converted already and
    // may have had another unit.
    convert_outlines_to_mm(outlines, elements, outlines.size() - 1, first_element, contours[i].inch);
  }
  // Starting at 0 covers the whole of both lists. The outlines were empty on entry, and the
  // elements should be too, or older ones would move along.
  apply_placement(outlines, elements, 0, 0, data.placements.front());
  return status = FeatureStatus::handled;
}

// Adds either the package body or its pins; cti applies to the body alone. The footprint is not
// const because pins are numbered here.
FeatureStatus& ODBInternal::add_package_outlines(FeatureStatus& status, const EdaData& eda_data,
                                                 EdaFootprint& footprint, std::int32_t cti, bool pins, bool mirror,
                                                 OutlineList& outlines, ElementList& elements) {
  const std::size_t N = outlines.size();
  const std::size_t M = elements.size();
  if (!pins) {
    for (const FeaturesSurface& surface : footprint.outlines) {
      const std::size_t first = outlines.size();
      FeatureStatus step;
      add_surface_outlines(step, surface, eda_data.inch, outlines, elements);
      if (step.failed(false)) return status = step;
      for (std::size_t i = first; i < outlines.size(); ++i) outlines[i].cti = cti;
    }
  } else {
    for (EdaPin& pin : footprint.pins) {
      // Numbers run downwards from the state's counter: 0 gives -2, 1 gives -3. The counter goes
      // on across footprints and calls, so no two pins share a number, and a repeated call gives
      // the same pin a new one. Its outlines carry the number as their net.
      pin.trailing = -2 - pin_counter;
      ++pin_counter;
      for (const FeaturesSurface& surface : pin.outlines) {
        const std::size_t first = outlines.size();
        FeatureStatus step;
        add_surface_outlines(step, surface, eda_data.inch, outlines, elements);
        if (step.failed(false)) return status = step;
        for (std::size_t i = first; i < outlines.size(); ++i) {
          outlines[i].cti = 0;
          outlines[i].net = pin.trailing;
        }
      }
    }
  }
  // Runs once over all that this call has added, from N and M on, so nothing is converted twice.
  convert_outlines_to_mm(outlines, elements, N, M, eda_data.inch);
  if (mirror) mirror_x(outlines, elements, N, M);
  return status = FeatureStatus::handled;
}

// Appends one box per pin, in pin order, without clearing boxes first. Pin numbers and the state's
// outlines are not touched, as the outlines live in local lists.
FeatureStatus& ODBInternal::collect_pin_boxes(FeatureStatus& status, std::vector<std::array<double, 4>>& boxes,
                                              const EdaData& eda_data, const EdaFootprint& footprint, bool mirror) {
  for (const EdaPin& pin : footprint.pins) {
    OutlineList pin_outlines;
    ElementList pin_elements;
    for (const FeaturesSurface& surface : pin.outlines) {
      const std::size_t first = pin_outlines.size();
      FeatureStatus step;
      add_surface_outlines(step, surface, eda_data.inch, pin_outlines, pin_elements);
      if (step.failed(false)) return status = step;
      for (std::size_t i = first; i < pin_outlines.size(); ++i) pin_outlines[i].cti = 0;
    }
    convert_outlines_to_mm(pin_outlines, pin_elements, 0, 0, eda_data.inch);
    // Mirrored before the box is taken, so that minimum and maximum stay in order: x from 1 to 3
    // becomes -3 to -1.
    if (mirror) mirror_x(pin_outlines, pin_elements, 0, 0);
    // Minimum x and y, then maximum x and y. The inverted start lets the first point set all four
    // values.
    std::array<double, 4> box{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Outline& outline : pin_outlines) {
      for (const Point2& p : outline.points) {
        box[0] = std::min(box[0], p.x);
        box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x);
        box[3] = std::max(box[3], p.y);
      }
    }
    // A pin without points still adds its inverted box, so that box positions keep matching pin
    // positions.
    boxes.push_back(box);
  }
  return status = FeatureStatus::handled;
}

}  // namespace quorlitex
