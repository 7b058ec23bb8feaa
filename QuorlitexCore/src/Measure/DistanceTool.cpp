/*
 * Turns mouse events over the 3D view into measurements. A hover event fills hover_, a click fills
 * first_ and then second_, and update_distance() measures first_ against second_ or, until that
 * exists, against hover_. In polyline mode select() hands the events to select_polyline(), which
 * keeps a list of points whose summed length becomes the result. result_ is the shared outcome
 * that get_texts() formats; step_back() and a mode change clear or recompute it along with the
 * matching scene objects. step_back() undoes one pick at a time, while set_active() and reset()
 * start again from an empty state.
 */
#include "QuorlitexCore/src/Measure/DistanceTool.h"

#include <charconv>
#include <cmath>

#include "KestRendering/src/scene/RenderComponents.h"
#include "QuorlitexCore/src/Measure/DistancePicking.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/View/LegacyCameraAccess.h"

namespace QuorlitexCore {

namespace {

// Largest difference per axis at which two coordinates still count as equal.
constexpr double kSameSelectionTolerance = 1e-5;

bool dt_close(const KestMath::Vec3Prototype<double>& a, const KestMath::Vec3Prototype<double>& b) {
  // The test is a box, not a sphere: a difference of 9e-6 on all three axes passes, although its
  // length is about 1.56e-5.
  return std::abs(a.x - b.x) <= kSameSelectionTolerance && std::abs(a.y - b.y) <= kSameSelectionTolerance &&
         std::abs(a.z - b.z) <= kSameSelectionTolerance;
}

// The selection mesh of a surface, component or net selection.
SelectionMesh dt_mesh_of(const ActiveSession& session, const DistanceSelection& s) {
  if (const auto* surface = std::get_if<SelectedSurface>(&s)) return surface_mesh(session, surface->global_brep);
  if (const auto* component = std::get_if<SelectedComponent>(&s)) return component_mesh(session, component->component);
  if (const auto* net = std::get_if<SelectedElectricNet>(&s)) return electric_net_mesh(session, net->net);
  // The remaining kinds are measured from their own coordinates and have no mesh, so they yield an
  // empty one.
  return {};
}

// Fixed notation with three decimals and a point, whatever the process locale.
std::string dt_three_decimals(double value) {
  // The longest fixed output of a finite double has a sign, 309 integer digits, the point and
  // three decimals, 314 characters in all, so the conversion cannot run out of room.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  return std::string(buffer, r.ptr);
}

// These must match the alternative order of DistanceSelection, because they are compared with
// selection_kind(). Each is also one more than the mode of the same name, which swap_selections()
// relies on.
constexpr int kKindPoint = 1, kKindEdge = 2, kKindLine = 3, kKindPlane = 4, kKindSurface = 5;

}  // namespace

std::string distance_mode_prompt(int mode) {
  static const char* const prompts[] = {"Select Point",   "Select Edge",      "Select Line",
                                        "Select Plane",   "Select Surface",   "Select Component",
                                        "Select Electric Net", "Select Points"};
  // The table is indexed by the enum value, so its order and its eight entries must follow
  // DistanceSelectionMode.
  return mode >= 0 && mode < 8 ? prompts[mode] : std::string();
}

bool same_selection(const DistanceSelection& a, const DistanceSelection& b) {
  // Equal indices are what make the std::get on b below valid; with different kinds it would
  // throw.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, distance_selection::None>) return true;
        else if constexpr (std::is_same_v<T, SelectedPoint>) return dt_close(x.position, y.position);
        else if constexpr (std::is_same_v<T, SelectedEdge>) return dt_close(x.start, y.start) && dt_close(x.end, y.end);
        else if constexpr (std::is_same_v<T, SelectedLine>)
          return dt_close(x.point_a, y.point_a) && dt_close(x.point_b, y.point_b);
        else if constexpr (std::is_same_v<T, SelectedPlane>)
          return dt_close(x.origin, y.origin) && dt_close(x.normal, y.normal);
        else if constexpr (std::is_same_v<T, SelectedSurface>) return x.global_brep == y.global_brep;
        else if constexpr (std::is_same_v<T, SelectedComponent>) return x.component == y.component;
        else return x.net == y.net;
      },
      a);
}

std::optional<DistanceResult> compute_distance(const ActiveSession& session, const DistanceSelection& a,
                                               const DistanceSelection& b, MeasureSearchControl* control) {
  const int ka = selection_kind(a);
  const int kb = selection_kind(b);
  // The dispatch below covers only pairs in ascending kind. A plane and a point, kinds 4 and 1,
  // give no result in that order, so callers put the point first.
  if (ka == 0 || kb == 0 || ka > kb) return std::nullopt;
  MeasureSearchControl own_control;
  // A caller that passes no control gets a local one, so the mesh routines can take a reference in
  // both cases.
  MeasureSearchControl& ctl = control != nullptr ? *control : own_control;
  // With the kinds ascending, a second kind below surface means that neither side needs a mesh and
  // a closed form is enough.
  if (kb < kKindSurface) {
    if (ka == kKindPoint) {
      const auto& p = std::get<SelectedPoint>(a).position;
      switch (kb) {
        case kKindPoint: return distance_point_point(p, std::get<SelectedPoint>(b).position);
        case kKindEdge: return distance_point_edge(p, std::get<SelectedEdge>(b).start, std::get<SelectedEdge>(b).end);
        case kKindLine:
          return distance_point_line(p, std::get<SelectedLine>(b).point_a, std::get<SelectedLine>(b).point_b);
        // The point branch has handled point, edge and line by now, so the default can only be a
        // plane; the std::get calls depend on that.
        default: return distance_point_plane(p, std::get<SelectedPlane>(b).origin, std::get<SelectedPlane>(b).normal);
      }
    }
    if (ka == kKindEdge) {
      const auto& e = std::get<SelectedEdge>(a);
      switch (kb) {
        case kKindEdge: return distance_edge_edge(e.start, e.end, std::get<SelectedEdge>(b).start, std::get<SelectedEdge>(b).end);
        case kKindLine:
          return distance_edge_line(e.start, e.end, std::get<SelectedLine>(b).point_a, std::get<SelectedLine>(b).point_b);
        default: return distance_edge_plane(e.start, e.end, std::get<SelectedPlane>(b).origin, std::get<SelectedPlane>(b).normal);
      }
    }
    if (ka == kKindLine) {
      const auto& l = std::get<SelectedLine>(a);
      if (kb == kKindLine)
        return distance_line_line(l.point_a, l.point_b, std::get<SelectedLine>(b).point_a, std::get<SelectedLine>(b).point_b);
      return distance_line_plane(l.point_a, l.point_b, std::get<SelectedPlane>(b).origin, std::get<SelectedPlane>(b).normal);
    }
    const auto& pa = std::get<SelectedPlane>(a);
    const auto& pb = std::get<SelectedPlane>(b);
    return distance_plane_plane(pa.origin, pa.normal, pb.origin, pb.normal);
  }
  // From here on b is a surface, component or net. Its mesh is needed for every first kind, while
  // the mesh of a is built only in the default case, where a is one of these as well.
  const SelectionMesh mb = dt_mesh_of(session, b);
  switch (ka) {
    case kKindPoint: return distance_point_mesh(std::get<SelectedPoint>(a).position, mb, ctl);
    case kKindEdge: return distance_segment_mesh(std::get<SelectedEdge>(a).start, std::get<SelectedEdge>(a).end, mb, false, ctl);
    case kKindLine:
      return distance_segment_mesh(std::get<SelectedLine>(a).point_a, std::get<SelectedLine>(a).point_b, mb, true, ctl);
    case kKindPlane: return distance_plane_mesh(std::get<SelectedPlane>(a).origin, std::get<SelectedPlane>(a).normal, mb, ctl);
    default: {
      const SelectionMesh ma = dt_mesh_of(session, a);
      return distance_mesh_mesh(ma, mb, ctl);
    }
  }
}

// scene_ is the last member declared, so the factory receives a tool whose other members are
// already constructed. For the same reason the scene is destroyed before the state it may call
// back into.
DistanceTool::DistanceTool(ActiveSession& session, LegacyCameraAccess& camera, const SceneFactory& make_scene)
    : session_(session), camera_(camera), scene_(make_scene(*this)) {}

DistanceSelection DistanceTool::pick(const Vec3& point, int global_brep, bool raw) const {
  // The context is built anew for each pick, from the session and camera as they are at that
  // moment.
  return selection_from_pick(distance_pick_context(session_, camera_), point, global_brep, static_cast<int>(mode_), raw);
}

DistanceTool::Vec3 DistanceTool::snap(const Vec3& point, int global_brep) const {
  return snap_point(distance_pick_context(session_, camera_), point, global_brep);
}

void DistanceTool::update_distance() {
  if (!is_selected(first_)) return;
  // A committed second selection takes precedence, so hovering no longer changes the distance once
  // both are set.
  const DistanceSelection& partner = is_selected(second_) ? second_ : hover_;
  // Puts the pair into the ascending order compute_distance() needs. With a plane (4) picked first
  // and a point (1) hovered, the point is passed first. An empty partner has kind 0, also goes
  // first and gives no result, which hides the line.
  const bool partner_first = selection_kind(partner) < selection_kind(first_);
  result_ = partner_first ? compute_distance(session_, partner, first_) : compute_distance(session_, first_, partner);
  if (result_)
    scene_->show_distance_line(result_->first_point, result_->second_point);
  else
    scene_->hide_distance_line();
}

void DistanceTool::select(const Vec3& point, int global_brep, const KestRendering::MouseEventData& event) {
  // With both selections made, further events are ignored until one of them is cleared.
  if (!active_ || has_both_selections()) return;
  if (mode_ == DistanceSelectionMode::Polyline) {
    select_polyline(point, global_brep, event);
    return;
  }
  // An index of -1 counts as no hit: the hover and its preview distance go, while a first
  // selection already made stays.
  if (global_brep == -1) {
    if (is_selected(hover_)) {
      hover_ = distance_selection::None{};
      result_.reset();
      scene_->hide_tracking();
      scene_->hide_distance_line();
    }
    return;
  }
  const bool raw = event.modifiers == 4;
  // A pending refresh makes the next event count as a hover even if it is a click, so that event
  // updates hover_ and commits nothing.
  if (event.kind == 0 || refresh_on_next_pick_) {
    refresh_on_next_pick_ = false;
    DistanceSelection next = pick(point, global_brep, raw);
    const bool same = same_selection(next, hover_);
    hover_ = std::move(next);
    // An unchanged hover ends here, which spares the scene update and, for meshes, a whole
    // distance search on each mouse move.
    if (same) return;
    if (is_selected(hover_))
      scene_->show_selection(hover_, true);
    else
      scene_->hide_tracking();
    update_distance();
    return;
  }
  if (event.kind != 1) return;
  DistanceSelection picked = pick(point, global_brep, raw);
  // The first click fills first_ and the next one second_. A pick that yields nothing leaves its
  // slot empty, so the following click tries the same slot again.
  if (is_selected(first_)) {
    second_ = std::move(picked);
    if (is_selected(second_)) scene_->set_selections_pickable(true);
  } else {
    first_ = std::move(picked);
  }
  scene_->show_selection(is_selected(second_) ? second_ : first_, false);
  update_distance();
}

void DistanceTool::select_polyline(const Vec3& point, int global_brep, const KestRendering::MouseEventData& event) {
  // While the mouse is over an existing polyline point, events neither move the hover nor add
  // points.
  if (over_polyline_point_) return;
  if (global_brep == -1) {
    if (is_selected(hover_)) {
      hover_ = distance_selection::None{};
      scene_->hide_tracking();
    }
    return;
  }
  const Vec3 q = event.modifiers == 4 ? point : snap(point, global_brep);
  // The edited point follows the mouse in points_ itself, so the length is up to date during the
  // drag; step_back() restores the saved position.
  if (editing_point_) points_.at(edited_point_index_) = q;
  if (event.kind == 0 || refresh_on_next_pick_) {
    refresh_on_next_pick_ = false;
    const DistanceSelection next = SelectedPoint{q};
    const bool same = same_selection(next, hover_);
    hover_ = next;
    if (same) return;
    if (editing_point_)
      scene_->move_polyline_point(q, edited_point_index_, true);
    else
      scene_->show_selection(hover_, true);
  } else if (event.kind == 1) {
    // A click either drops the edited point where it is or appends a new one. points_ and the
    // scene change together, because the scene addresses points by their index.
    if (editing_point_) {
      scene_->move_polyline_point(q, edited_point_index_, false);
      editing_point_ = false;
    } else {
      points_.push_back(q);
      scene_->add_polyline_point(q);
    }
    scene_->set_polyline_pickable(true);
  } else {
    return;
  }
  update_polyline_result();
}

void DistanceTool::update_polyline_result() {
  // One point spans no length, so the result stays empty until there are two.
  if (points_.size() < 2) {
    result_.reset();
    return;
  }
  double length = 0.0;
  for (std::size_t i = 1; i < points_.size(); ++i) length += (points_[i] - points_[i - 1]).length();
  // Points (0,0,0), (3,4,0) and (3,4,2) give 5 + 2 = 7. A total belongs to no single pair of
  // points, so both end points are marked as absent.
  result_ = DistanceResult{measure_no_point(), measure_no_point(), length};
}

void DistanceTool::step_back() {
  if (mode_ == DistanceSelectionMode::Polyline) {
    // Cancelling an edit counts as a step of its own: the point returns to its saved position and
    // none is removed.
    if (editing_point_) {
      points_.at(edited_point_index_) = edited_point_saved_;
      scene_->move_polyline_point(edited_point_saved_, edited_point_index_, false);
      scene_->set_polyline_pickable(true);
      editing_point_ = false;
      update_polyline_result();
      return;
    }
    if (points_.empty()) {
      set_active(false);
      return;
    }
    points_.pop_back();
    scene_->remove_last_polyline_point();
    update_polyline_result();
    if (points_.empty()) scene_->set_polyline_pickable(false);
    return;
  }
  if (!is_selected(first_)) {
    set_active(false);
    return;
  }
  // Undo runs in reverse order of picking, second before first; with nothing left to undo, the
  // branch above switches the tool off.
  if (is_selected(second_)) {
    second_ = distance_selection::None{};
    scene_->hide_second();
    scene_->set_selections_pickable(false);
  } else {
    first_ = distance_selection::None{};
    scene_->hide_first();
  }
  hover_ = distance_selection::None{};
  result_.reset();
  scene_->hide_tracking();
  scene_->hide_distance_line();
}

void DistanceTool::reset() {
  // active_ and refresh_on_next_pick_ keep their values here, so a reset alone does not switch the
  // tool off.
  first_ = second_ = hover_ = distance_selection::None{};
  result_.reset();
  points_.clear();
  editing_point_ = false;
  over_polyline_point_ = false;
  edited_point_index_ = 0;
  mode_ = DistanceSelectionMode::Point;
  scene_->reset();
}

void DistanceTool::set_active(bool active) {
  reset();
  // Stored before notify(), so anything the notification runs that asks is_active() gets the new
  // state.
  active_ = active;
  session_.notify();
  bounding_box_ = bounding_box_request.emit(std::optional<VisibilityState>());
  scene_->create_colour_textures();
}

void DistanceTool::set_selection_mode(int mode) {
  // Polyline points and paired selections are separate state, so entering or leaving polyline mode
  // clears everything. Between the other modes first_ and second_ survive, which allows mixed
  // pairs such as a point and a plane.
  if (mode_ == DistanceSelectionMode::Polyline || mode == static_cast<int>(DistanceSelectionMode::Polyline)) {
    reset();
  } else {
    hover_ = distance_selection::None{};
    result_.reset();
    scene_->hide_tracking();
    scene_->hide_distance_line();
  }
  // Has to follow reset(), which sets the mode back to Point.
  mode_ = static_cast<DistanceSelectionMode>(mode);
}

DistanceToolTexts DistanceTool::get_texts() const {
  DistanceToolTexts texts;
  // Hover results are shown as well, since they land in result_ too; 12.5 reads "Distance: 12.500
  // mm".
  texts.distance_text = result_ ? "Distance: " + dt_three_decimals(result_->distance) + " mm" : "Distance: -";
  if (!has_both_selections()) texts.prompt_text = distance_mode_prompt(static_cast<int>(mode_));
  return texts;
}

void DistanceTool::swap_selections() {
  const int kind = selection_kind(first_);
  // The mode follows the selection that moves into the second slot: a plane has kind 4 and gives
  // mode 3, Plane. An empty first selection leaves the mode alone.
  if (kind > 0) mode_ = static_cast<DistanceSelectionMode>(kind - 1);
  std::swap(first_, second_);
}

void DistanceTool::begin_point_edit(std::uint32_t index) {
  edited_point_index_ = index;
  editing_point_ = true;
  // Kept so that step_back() can undo the edit; at() throws for an index outside the list.
  edited_point_saved_ = points_.at(index);
}

}  // namespace QuorlitexCore
