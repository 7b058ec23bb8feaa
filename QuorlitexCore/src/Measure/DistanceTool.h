#pragma once
// The measuring tool of the 3D view: keeps the two picked selections (or a polyline), the
// selection under the mouse and the distance, chooses the distance routine for the pair and
// drives its display through a scene. It writes nothing into the session.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuorlitexCore/src/Measure/DistanceSelection.h"
#include "QuorlitexCore/src/Measure/MeasureKernels.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "foundation/events/Signal.h"
#include "foundation/math/BoundingBox.h"

namespace KestRendering {
struct MouseEventData;
}

namespace QuorlitexCore {

class ActiveSession;
class LegacyCameraAccess;
class DistanceTool;

// The distance for an ordered pair (kind(a) <= kind(b)); none for a pair with nothing
// selected or a cancelled search. Meshes are built from the session for each call.
std::optional<DistanceResult> compute_distance(const ActiveSession& session, const DistanceSelection& a,
                                               const DistanceSelection& b,
                                               MeasureSearchControl* control = nullptr);

// The scene operations the tool calls; implemented where the scene graph lives.
class DistanceToolSceneAccess {
 public:
  using Vec3 = KestMath::Vec3Prototype<double>;
  virtual ~DistanceToolSceneAccess() = default;
  virtual void create_colour_textures() = 0;
  virtual void reset() = 0;
  virtual void show_selection(const DistanceSelection& selection, bool as_hover) = 0;
  virtual void hide_tracking() = 0;
  virtual void hide_first() = 0;
  virtual void hide_second() = 0;
  virtual void show_distance_line(const Vec3& a, const Vec3& b) = 0;
  virtual void hide_distance_line() = 0;
  virtual void set_selections_pickable(bool value) = 0;
  virtual void set_polyline_pickable(bool value) = 0;
  virtual void add_polyline_point(const Vec3& p) = 0;
  virtual void remove_last_polyline_point() = 0;
  virtual void move_polyline_point(const Vec3& p, std::uint32_t index, bool keep_highlight) = 0;
};

class DistanceToolAccess {
 public:
  using Vec3 = KestMath::Vec3Prototype<double>;
  virtual ~DistanceToolAccess() = default;
  virtual void set_active(bool active) = 0;
  virtual void reset() = 0;
  virtual void select(const Vec3& point, int global_brep, const KestRendering::MouseEventData& event) = 0;
  virtual void step_back() = 0;
  virtual void set_selection_mode(int mode) = 0;
  virtual bool is_active() const = 0;
  virtual bool has_both_selections() const = 0;
  virtual DistanceToolTexts get_texts() const = 0;
};

class DistanceTool final : public DistanceToolAccess {
 public:
  // Makes the tool's scene once the tool exists (the scene calls back into it).
  using SceneFactory = std::function<std::unique_ptr<DistanceToolSceneAccess>(DistanceTool&)>;

  DistanceTool(ActiveSession& session, LegacyCameraAccess& camera, const SceneFactory& make_scene);
  DistanceTool(const DistanceTool&) = delete;
  DistanceTool& operator=(const DistanceTool&) = delete;

  void set_active(bool active) override;
  void reset() override;
  void select(const Vec3& point, int global_brep, const KestRendering::MouseEventData& event) override;
  void step_back() override;
  void set_selection_mode(int mode) override;
  bool is_active() const override { return active_; }
  bool has_both_selections() const override { return is_selected(first_) && is_selected(second_); }
  DistanceToolTexts get_texts() const override;

  // --- handlers for the scene ---
  void swap_selections();
  void clear_second_selection() { second_ = distance_selection::None{}; }
  void clear_hover_selection() { hover_ = distance_selection::None{}; }
  void clear_result() { result_.reset(); }
  void set_refresh_on_next_pick() { refresh_on_next_pick_ = true; }
  void set_over_polyline_point(bool value) { over_polyline_point_ = value; }
  void begin_point_edit(std::uint32_t index);

  // --- read access ---
  const DistanceSelection& first() const { return first_; }
  const DistanceSelection& second() const { return second_; }
  const DistanceSelection& hover() const { return hover_; }
  const std::vector<Vec3>& points() const { return points_; }
  const std::optional<DistanceResult>& result() const { return result_; }
  int mode() const { return static_cast<int>(mode_); }
  bool editing_point() const { return editing_point_; }
  const KestMath::BoundingBox& bounding_box() const { return bounding_box_; }
  DistanceToolSceneAccess& scene() { return *scene_; }

  KestEventSystem::Signal<KestMath::BoundingBox(const std::optional<VisibilityState>&)> bounding_box_request;

 private:
  void update_distance();
  void select_polyline(const Vec3& point, int global_brep, const KestRendering::MouseEventData& event);
  void update_polyline_result();
  DistanceSelection pick(const Vec3& point, int global_brep, bool raw) const;
  Vec3 snap(const Vec3& point, int global_brep) const;

  bool active_ = false;
  bool refresh_on_next_pick_ = true;
  bool editing_point_ = false;
  bool over_polyline_point_ = false;
  std::uint32_t edited_point_index_ = 0;
  Vec3 edited_point_saved_;
  DistanceSelectionMode mode_ = DistanceSelectionMode::Point;
  DistanceSelection first_;
  DistanceSelection second_;
  DistanceSelection hover_;
  std::vector<Vec3> points_;
  std::optional<DistanceResult> result_;
  ActiveSession& session_;
  LegacyCameraAccess& camera_;
  KestMath::BoundingBox bounding_box_;
  std::unique_ptr<DistanceToolSceneAccess> scene_;
};

}  // namespace QuorlitexCore
