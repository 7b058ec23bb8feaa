#pragma once
// The core's views of the user's options and of the 3D view's camera.

#include <functional>

#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/View/LegacyCameraAccess.h"

namespace quorlitex {

class Options;
class Camera;

// A path length violates a requirement at most 0.0001 above it when "ViolationEqual" is set,
// else at most 0.0001 below it; the option is read at every comparison.
class ViolationCompareImpl final : public QuorlitexCore::ViolationCompare {
 public:
  explicit ViolationCompareImpl(const Options& options) : options(options) {}
  bool compare(double length, double required) const override;

 private:
  const Options& options;
};

// Answers from the applied option values.
class OptionsAccessImpl final : public QuorlitexCore::OptionsAccess {
 public:
  explicit OptionsAccessImpl(Options* options) : options(options) {}

  std::unique_ptr<QuorlitexCore::ViolationCompare> create_violation_compare() const override;
  bool prefer_body_names() const override;
  bool step_import_variant() const override;
  std::wstring get_user_name() const override;
  KestUtil::Color get_clearance_color() const override;
  KestUtil::Color get_creepage_color() const override;
  KestUtil::Color get_inner_color() const override;
  KestUtil::Color get_outer_color() const override;
  KestUtil::Color get_source_color() const override;
  KestUtil::Color get_color(const std::wstring& key) const override;
  void set_violation_equal(bool value) override;
  double get_violation_tolerance() const override;
  std::string get_temporary_directory() const override;
  std::optional<std::wstring> find_temporary_directory() const override;
  void set_import_prefer_body_names(bool value) override;
  std::wstring get_asset_components_directory() const override;

 private:
  Options* options;
};

// Answers from the camera of the program's 3D view, found anew at every call. `camera`
// replaces that lookup and `look_at_move` the animated move (tests).
class CameraAccessImpl final : public QuorlitexCore::LegacyCameraAccess {
 public:
  CameraAccessImpl() = default;
  explicit CameraAccessImpl(std::function<Camera&()> camera, std::function<void(const Vec3&, const Vec3&)> look_at_move = {})
      : find_camera(std::move(camera)), move(std::move(look_at_move)) {}

  double get_field_of_view() const override;
  double get_aspect_ratio() const override;
  double get_view_size() const override;
  double get_scene_extent() const override;
  Vec3 get_pivot() const override;
  // Eye at the larger of 3 x the view size and the option "UsabilityGoto" before the point,
  // along the current direction.
  void look_at(const Vec3& point) override;
  void set_camera_state(const Vec3& position, const Vec3& direction, const Vec3& up, const Vec3& right) override;
  QuorlitexCore::CameraState get_camera_state() const override;
  KestMath::Matrix4x4 get_view_projection() const override;
  void convert_position_for_projection(Vec3& position, const Vec3& direction, const Vec3& centre, double extent,
                                       int from, int to) const override;

 private:
  Camera& camera() const;

  std::function<Camera&()> find_camera;
  std::function<void(const Vec3&, const Vec3&)> move;
};

}  // namespace quorlitex
