#pragma once
// The 3D view's camera as the core reaches it; implemented by the user interface.

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/math/Matrix.h"

namespace QuorlitexCore {

class LegacyCameraAccess {
 public:
  using Vec3 = KestMath::Vec3Prototype<double>;

  virtual ~LegacyCameraAccess() = default;
  // Vertical field of view in degrees.
  virtual double get_field_of_view() const = 0;
  virtual double get_aspect_ratio() const = 0;
  // The near clipping distance.
  virtual double get_view_size() const = 0;
  // Diameter of the scene sphere (the far clipping distance).
  virtual double get_scene_extent() const = 0;
  // Centre of the scene sphere and of rotation.
  virtual Vec3 get_pivot() const = 0;
  // Animated move looking at the point along the current direction.
  virtual void look_at(const Vec3& point) = 0;
  virtual void set_camera_state(const Vec3& position, const Vec3& direction, const Vec3& up,
                                const Vec3& right) = 0;
  virtual CameraState get_camera_state() const = 0;
  // Projection times view, row-major.
  virtual KestMath::Matrix4x4 get_view_projection() const = 0;
  // Moves the eye along the direction so that the view suits the other projection kind (0
  // perspective, 1 orthographic); equal kinds leave it unchanged.
  virtual void convert_position_for_projection(Vec3& position, const Vec3& direction, const Vec3& centre,
                                               double extent, int from, int to) const = 0;
};

}  // namespace QuorlitexCore
