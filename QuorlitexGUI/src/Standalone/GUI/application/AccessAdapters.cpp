/*
 * Lets the core read the user's options and steer the 3D view's camera without knowing the
 * window's classes. Option calls go straight to the Options object, converting string types where
 * the core uses others. Camera calls first resolve the camera through camera(), so no pointer to
 * it is kept between calls. Both adapters borrow what they refer to, which must outlive them.
 */
#include "QuorlitexGUI/src/Standalone/GUI/application/AccessAdapters.h"

#include <stdexcept>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/CameraMoves.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

bool ViolationCompareImpl::compare(double length, double required) const {
  return options.getViolationEqual() ? length <= required + 1e-4 : length <= required - 1e-4;
}

std::unique_ptr<QuorlitexCore::ViolationCompare> OptionsAccessImpl::create_violation_compare() const {
  // The comparison keeps a reference to the options and must not outlive them.
  return std::make_unique<ViolationCompareImpl>(*options);
}
bool OptionsAccessImpl::prefer_body_names() const { return options->getImportPreferBodyNames(); }
bool OptionsAccessImpl::step_import_variant() const { return options->getStepImportVariant(); }
std::wstring OptionsAccessImpl::get_user_name() const { return options->getUsername().toStdWString(); }
KestUtil::Color OptionsAccessImpl::get_clearance_color() const { return options->getColor("ColorClearance"); }
KestUtil::Color OptionsAccessImpl::get_creepage_color() const { return options->getColor("ColorCreepage"); }
KestUtil::Color OptionsAccessImpl::get_inner_color() const { return options->getColor("ColorInner"); }
KestUtil::Color OptionsAccessImpl::get_outer_color() const { return options->getColor("ColorOuter"); }
KestUtil::Color OptionsAccessImpl::get_source_color() const { return options->getColor("ColorSource"); }
KestUtil::Color OptionsAccessImpl::get_color(const std::wstring& key) const {
  return options->getColor(QString::fromStdWString(key));
}
void OptionsAccessImpl::set_violation_equal(bool value) { options->setViolationEqual(value); }
void OptionsAccessImpl::set_import_prefer_body_names(bool value) { options->setImportPreferBodyNames(value); }
std::wstring OptionsAccessImpl::get_asset_components_directory() const {
  return KestUtil::from_qstring(options->getAssetComponentsDirectory());
}
// The signed form of the margin in ViolationCompareImpl::compare: a length violates when it is at
// most the required length plus this value. Both places must change together.
double OptionsAccessImpl::get_violation_tolerance() const { return options->getViolationEqual() ? 0.0001 : -0.0001; }
std::string OptionsAccessImpl::get_temporary_directory() const {
  return options->getTemporaryDirectory().toUtf8().toStdString();
}
std::optional<std::wstring> OptionsAccessImpl::find_temporary_directory() const {
  return options->findTemporaryDirectory();
}

// An injected lookup wins over the program's view. With neither available the call throws
// std::logic_error, so callers need a view before they ask for anything but the field of view,
// which is static.
Camera& CameraAccessImpl::camera() const {
  if (find_camera) return find_camera();
  Widget* widget = Base::exists() ? Base::instance()->gl_widget() : nullptr;
  if (!widget) throw std::logic_error("The 3D view does not exist yet.");
  return widget->GetCamera();
}

double CameraAccessImpl::get_field_of_view() const { return Camera::GetFieldOfView(); }
double CameraAccessImpl::get_aspect_ratio() const { return camera().GetAspectRatio(); }
double CameraAccessImpl::get_view_size() const { return camera().GetViewSize(); }
double CameraAccessImpl::get_scene_extent() const { return camera().GetSceneExtent(); }
CameraAccessImpl::Vec3 CameraAccessImpl::get_pivot() const { return camera().GetPivot(); }

void CameraAccessImpl::look_at(const Vec3& point) {
  Camera& cam = camera();
  double goto_distance = 0.0;
  if (Base::exists()) goto_distance = Base::instance()->options().getUsabilityGoto();
  // With a view size of 10 and a goto option of 50 the larger value 50 is used; a view size of 20
  // gives 60. Without a Base instance the option counts as 0.
  const double d = std::max(3.0 * cam.GetViewSize(), goto_distance);
  const Vec3 dir = cam.GetDirection();
  // Stepping back along the current direction keeps the viewing angle, and the point ends up
  // straight ahead of the eye.
  const Vec3 eye(point.x - d * dir.x, point.y - d * dir.y, point.z - d * dir.z);
  // An injected move replaces the animation and needs no widget, so this test comes before the
  // widget lookup.
  if (move) {
    move(eye, point);
    return;
  }
  Widget* widget = Base::exists() ? Base::instance()->gl_widget() : nullptr;
  if (!widget) throw std::logic_error("The 3D view does not exist yet.");
  AnimateLookAt(cam, MakeCameraMoveHost(*widget), eye, point);
}

void CameraAccessImpl::set_camera_state(const Vec3& position, const Vec3& direction, const Vec3& up,
                                        const Vec3& right) {
  camera().SetState({position, direction, up, right});
}

QuorlitexCore::CameraState CameraAccessImpl::get_camera_state() const { return camera().GetState(); }

KestMath::Matrix4x4 CameraAccessImpl::get_view_projection() const {
  // Copied element by element by row and column, so the result does not depend on how either
  // matrix type stores its values.
  const QMatrix4x4 m = camera().GetViewProjection();
  KestMath::Matrix4x4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out(static_cast<std::size_t>(r), static_cast<std::size_t>(c)) = m(r, c);
  return out;
}

void CameraAccessImpl::convert_position_for_projection(Vec3& position, const Vec3& direction, const Vec3& centre,
                                                       double extent, int from, int to) const {
  ConvertPositionForProjection(position, direction, centre, extent, from, to);
}

}  // namespace quorlitex
