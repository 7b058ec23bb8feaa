#pragma once
// The 3D view's camera: eye and orientation, projections, clipping distances and the scene
// sphere that every move stays in.

#include <QMatrix4x4>
#include <QPointer>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexGUI/src/Standalone/GUI/mouse3d/Mouse3DInput.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix.h"

class QOpenGLShaderProgram;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {


using Vec3 = KestMath::Vec3Prototype<double>;

// (tNear, tFar) of origin + t * direction against the sphere of diameter far_distance.
std::pair<double, double> IntersectSceneSphere(const Vec3& direction, const Vec3& origin,
                                               const Vec3& centre, double far_distance);
// The upper-left 3 x 3 block, row-major.
std::array<double, 9> ToMatrix3x3(const QMatrix4x4& m);
// Moves a position for a projection switch (kinds: 0 perspective, 1 orthographic).
void ConvertPositionForProjection(Vec3& position, const Vec3& direction, const Vec3& centre,
                                  double far_distance, int from_kind, int to_kind);

// What navigation reads besides the camera: a millisecond clock, the keyboard modifiers held
// now, whether the scene buffers exist, whether the main window is active and the view's frame
// rate. Every member left empty falls back to the program's own source.
struct CameraInputs {
  std::function<long long()> now;
  std::function<Qt::KeyboardModifiers()> modifiers;
  std::function<bool()> scene_ready;
  std::function<bool()> window_active;
  std::function<double()> frames_per_second;
};

class Camera {
 public:
  enum CameraMode { CAD = 0, Free = 1, Touchpad = 2 };
  // Motion kinds of ScaleMotion: 2 is a rotation that macro mode does not slow down.
  enum MotionKind { Translation = 0, Rotation = 1, UnscaledRotation = 2 };
  // Held-key table order: W, S, A, D, Q, E, R, F.
  static constexpr std::array<int, 8> kMotionKeys = {87, 83, 65, 68, 81, 69, 82, 70};

  struct Frustum {
    double left, right, bottom, top, near_distance, far_distance;
    Vec3 eye;
  };

  Camera() = default;
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  const Vec3& GetPosition() const { return position; }
  const Vec3& GetDirection() const { return direction; }
  const Vec3& GetUp() const { return up; }
  const Vec3& GetRight() const { return right; }
  const Vec3& GetPivot() const { return sceneCentre; }
  double GetAspectRatio() const { return aspectRatio; }
  static double GetFieldOfView() { return 45.0; }
  double GetSceneExtent() const { return macroMode ? farDistance * 0.1 : farDistance; }
  double GetViewSize() const { return macroMode ? nearDistance * 0.1 : nearDistance; }
  double GetSceneRadius() const { return sceneRadius; }
  double GetNearDistance() const { return nearDistance; }
  double GetFarDistance() const { return farDistance; }
  int GetCameraMode() const { return cameraMode; }
  int GetProjection() const { return projection; }
  bool IsMacroMode() const { return macroMode; }
  int GetSpeedLevel() const { return speedLevel; }
  QMatrix4x4 GetViewProjection() const { return proj * view; }
  const QMatrix4x4& GetView() const { return view; }
  const QMatrix4x4& GetProj() const { return proj; }
  const QMatrix4x4& GetProjWireframe() const { return projWireframe; }
  KestMath::Matrix4x4 GetProjectionMatrix() const;
  KestMath::Matrix4x4 GetViewMatrix() const;
  Frustum GetOrthographicFrustum() const;
  Vec3 GetRayOrigin(double x, double y, double width, double height) const;
  Vec3 GetEyePointFor(const Vec3& point) const;
  QuorlitexCore::CameraState GetState() const { return {position, direction, up, right}; }

  void SetAspectRatio(double value) { aspectRatio = value; }
  void SetMacroMode(bool value) { macroMode = value; }
  void SetSpeedLevel(int value) { speedLevel = value; }
  void SetCameraMode(int mode) { cameraMode = mode; }
  void SetState(const QuorlitexCore::CameraState& state);
  void SetProjectionMode(int kind);
  void SetShaderMatrices(QOpenGLShaderProgram& program) const;

  // Scene sphere and stored view of the active session's model.
  void RestoreFromSession(const QuorlitexCore::ActiveSession& session);
  // The same from a model box and stored view (position, direction, right, up). A view that
  // was never set, or holds a non-finite or degenerate vector, and an empty box give a view
  // of the box from a fixed direction.
  void RestoreFromModel(const KestMath::BoundingBox& box,
                        const KestGeometry::KestMesh::Frame& stored_view);
  // Per-frame step: keeps the eye in the scene sphere, then rebuilds the matrices.
  void Update();
  // Moves an eye outside the scene sphere onto it.
  void KeepInsideScene();
  void StopMotion();

  // --- navigation ---
  void SetInputs(CameraInputs value) { inputs = std::move(value); }
  // One level up (below 5) or down (above 1); returns the level after the change.
  int ChangeSpeed(bool faster);
  void OnKeyPress(int key);
  void OnKeyRelease(int key);
  bool IsKeyHeld(int index) const { return heldKeys[static_cast<std::size_t>(index)]; }
  // Stores the position and the pivot (the point, or the scene centre without one).
  void BeginDrag(double x, double y, const Vec3& point, bool has_point);
  // One drag step in device pixels; true when the move was used.
  bool MouseDrag(double x, double y);
  // Wheel zoom towards the cursor: steps = angle delta / 30, device pixels.
  void Zoom(int steps, double x, double y, double width, double height);
  void ClearLookAtTarget() { useLookAtTarget = false; }
  void SetLookAtTarget(const Vec3& target) {
    lookAtTarget = target;
    useLookAtTarget = true;
  }
  const Vec3& GetDragPivot() const { return dragPivot; }
  void SetAnimation(bool running, long long time_ms) {
    animating = running;
    animationTime = time_ms;
  }
  // The 3D mouse input, a child of `parent`, its motion driving this camera; a second call
  // replaces the first. `source` defaults to the platform's live source.
  Mouse3DInput* CreateMouse3DInput(QObject* parent, std::unique_ptr<Mouse3DReportSource> source = nullptr);
  Mouse3DInput* GetMouse3DInput() const;
  // Translation x, y, z and rotation x, y, z as the 3D mouse delivers them.
  void Handle3dMouseMove(const std::array<double, 6>& motion);
  double ScaleMotion(double amount, int kind) const;
  double ScaleMotionWithModifiers(double amount, int kind) const;
  double GetKeyFadeFactor(long long press_time) const;
  // The Free-mode key flight of one frame.
  void KeyMotion();

  // Sets the position if the scene sphere rule admits it; returns whether it did.
  bool MoveTo(const Vec3& candidate);

 private:
  void UpdateMatrices();
  long long Now() const;
  Qt::KeyboardModifiers Modifiers() const;
  bool SceneReady() const;
  // Orbit by a pivot rotation built from QMatrix4x4 steps; the orthographic depth correction
  // keeps the scene centre's depth. False when the scene sphere refused the move.
  bool Orbit(const QMatrix4x4& rotation, bool depth_correction);
  // Turns the orientation about the eye; keeps the orthographic zoom.
  void TurnAboutEye(const std::array<std::pair<Vec3, double>, 3>& turns, int count);
  void Pan(double dx, double dy, double f);

  CameraInputs inputs;

  QMatrix4x4 view, proj, projWireframe;
  int cameraMode = CAD;
  int projection = 0;
  bool macroMode = false;
  int speedLevel = 5;
  Vec3 position{0, 0, 0};
  Vec3 direction{0, 0, -1};
  Vec3 up{0, 1, 0};
  Vec3 right{1, 0, 0};
  Vec3 dragPivot{0, 0, 0};
  Vec3 lookAtTarget{0, 0, 0};
  bool useLookAtTarget = false;
  bool animating = false;
  long long animationTime = 0;
  Vec3 sceneCentre{0, 0, 0};
  double sceneRadius = 1.0;
  double aspectRatio = 1.0;
  double nearDistance = 1.0;
  double farDistance = 1000.0;
  std::array<bool, 8> heldKeys{};
  std::array<long long, 8> keyPressTimes{};
  std::array<double, 2> lastMousePosition{std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::max()};
  long long last3dMouseTime = std::numeric_limits<long long>::min() / 2;
  QPointer<QObject> mouse3d;  // the Mouse3DInput
};

}  // namespace quorlitex
