#pragma once
// The View3D scene (paths, cutting-plane gizmos, measurements) as the 3D view drives it.

namespace quorlitex {

class Camera;

class ScenePass {
 public:
  virtual ~ScenePass() = default;
  // With the view's context current, at the render size; may throw when the path renderer
  // cannot be set up.
  virtual void Initialize(int width, int height) = 0;
  virtual void Draw(const Camera& camera, int width, int height) = 0;
};

}  // namespace quorlitex
