#pragma once
// The 3D view: an OpenGL widget owning the camera, the off-screen frame buffers, the screen
// quad and coordinate axes, the render size by render quality, the redraw timer and the
// release and rebuild of its OpenGL resources across a system suspend.

#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QuorlitexCore/src/Session/OptionValues.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/FrameBufferObject.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"
#include "foundation/events/Signal.h"

namespace KestRendering {
class ShaderManager;
struct MouseEventData;
}

namespace quorlitex {

class PathRenderTarget;
class Picking;
class SceneGraphPass;
class SleepWatcher;
class SceneObjectRenderer;

// Frames per second over windows of at least 1000 ms of a steady millisecond clock.
class FrameRateCounter {
 public:
  explicit FrameRateCounter(long long now_ms) : lastTick(now_ms) {}
  // Counts a frame at now_ms; returns the new rate when a window completed, else 0.
  int Tick(long long now_ms);

 private:
  long long lastTick;
  unsigned long long elapsed = 0;
  unsigned frames = 0;
};

// True when the current context has an error flag (which this clears) or the bound frame
// buffer is incomplete.
bool HasGLError(QOpenGLFunctions& f);

class Widget : public QOpenGLWidget, protected QOpenGLExtraFunctions {
 public:
  enum class GLState { Ready = 0, ReleaseRequested = 1, Released = 2, RestoreRequested = 3 };

  // 4.3 core; deprecated functions stay so that lines wider than 1 pixel can be drawn.
  static QSurfaceFormat DefaultFormat();
  // Scene buffer size: half (0), equal (1 or screenshots) or twice (2) the device size.
  static std::pair<int, int> RenderSize(int quality, bool screenshot, int device_width,
                                        int device_height);
  // 0.5, 1 or 2 by render quality.
  static float LineWidthFactor(int quality);

  explicit Widget(QWidget* parent = nullptr);
  ~Widget() override;

  // What a screenshot bracket restores: logical size and minimum height.
  struct ScreenshotView {
    int width = 0;
    int height = 0;
    int minimum_height = 0;
  };
  // Switches to screenshot mode at `scale`; the view may then take any size.
  ScreenshotView PrepareScreenshot(double scale);
  // Renders at size x scale device pixels, optionally crops to the content, scales to exactly
  // `size` and saves to `path` (format from the suffix); true when the file was written.
  bool GrabFramebufferImage(const QString& path, bool crop, std::pair<int, int> size, double scale);
  // Back to normal drawing at the saved size; a pending OpenGL error is reported.
  void FinishScreenshot(const ScreenshotView& saved);
  // The whole bracket once: prepare, grab, finish.
  bool GrabScreenshot(const QString& path, bool crop, std::pair<int, int> size, double scale);
  bool IsScreenshotMode() const { return screenshotMode; }

  KestEventSystem::Signal<void(float, float)> lineWidthChanged;
  // The grab for the documentation's signal.
  KestEventSystem::Slot<bool(const QString&, bool, std::pair<int, int>, double)> screenshotSlot;
  KestEventSystem::Slot<void(const QuorlitexCore::Option::OptionValues&)> optionsSlot;

  Camera& GetCamera() { return camera; }
  int GetWidth() const { return deviceWidth; }
  int GetHeight() const { return deviceHeight; }
  int GetRenderWidth() const { return renderWidth; }
  int GetRenderHeight() const { return renderHeight; }
  int GetGlVersion() const { return glVersion; }
  double GetFramesPerSecond() const { return framesPerSecond; }
  int GetColorMode() const { return colorMode; }
  bool IsDefaultColorMode() const { return colorMode == 1 || colorMode == 2; }
  bool IsHighlightEnabled() const { return highlightEnabled; }
  const std::array<float, 4>& GetHoverColor() const { return hoverColor; }
  GLState GetGLState() const { return glState; }
  // 1 single pass, 2 single pass with a transparent pass, 3 order-independent (last frame).
  int GetLastFramePath() const { return lastFramePath; }
  // Frames drawn since construction (every paintGL with the resources ready).
  long long GetFramesDrawn() const { return framesDrawn; }
  // False when nothing the view shows can differ from its last frame: no event reached the
  // program since (besides the redraw timer's own and painting), and the camera, the view's
  // settings and sizes, the session's revision, the busy state, the renderer's state and the
  // mode titles are those of that frame. A moving camera (held keys, an animation) always may.
  bool FrameMayDiffer() const;
  bool IsScenePassEnabled() const { return scenePassEnabled; }
  PathRenderTarget& GetPathRenderTarget() {
    EnsureBufferSizes();
    return *pathTarget;
  }
  SceneGraphPass& GetSceneGraphPass() { return *graphPass; }
  // Last pointer position in logical pixels.
  QPoint GetMousePosition() const { return mousePosition; }
  // The id read-back rectangle around the pointer (fractions of the view, y from the top).
  // Selection rectangle corners in device pixels; -1 when none exists.
  void SetSelectionRectangle(QPoint start, QPoint end);
  void ClearSelectionRectangle();
  bool IsSelectionRectangleActive() const { return rectangleActive; }
  // {x, y, width, height} as fractions of the view; the margin extends it on the end side.
  std::array<double, 4> GetSelectionRegion(int margin) const;
  static std::array<double, 4> SelectionRegion(QPoint start, QPoint end, int margin,
                                               int device_width, int device_height);
  // Rectangles up to 10 device pixels in both directions are not drawn.
  static bool IsRectangleDrawn(QPoint start, QPoint end);
  // The pointer event as the scene graph gets it: position as fractions of the view.
  static KestRendering::MouseEventData SceneMouseEvent(QPointF position, double ratio,
                                                       int device_width, int device_height,
                                                       int kind, Qt::KeyboardModifiers modifiers,
                                                       Qt::MouseButton button,
                                                       Qt::MouseButtons buttons);
  // 21 device pixels around the pointer at ratio 1: {x, y, width, height}.
  static std::array<double, 4> PickWindow(QPoint device, double ratio, int device_width,
                                          int device_height);
  static std::array<double, 4> PointerReadRectangle(QPoint mouse, double ratio, int device_width,
                                                   int device_height);
  QStringList ModeTitles() const;

  // --- input and picking ---
  // The selection that clicks, drags and rectangles change; null: the view only navigates.
  void SetPicking(quorlitex::Picking* value);
  // Fills the picking frame buffer (world positions, ids) for the current camera.
  void RenderPickingPass();
  // The world position under a device pixel; found is false off the model or the view.
  void PickWorldPosition(int x, int y, Vec3& position, bool& found);
  int PickCenterPoint(Vec3& position);
  // The click pick; returns the new drag pick state.
  int Pick(int x, int y, bool additive, int drag_state);
  void HoverPick(int x, int y, bool click);
  void PickRectangle(bool replace);
  void ResetHoverState();
  bool IsMiddleDrag() const { return middleDrag; }
  bool IsLeftDown() const { return leftDown; }
  int GetDragPickState() const { return dragPickState; }
  SleepWatcher& GetSleepWatcher() { return *sleepWatcher; }
  void SetGLState(GLState state) { glState = state; }

  void SetTransparency(double value) { transparency = static_cast<float>(value); }
  float GetTransparency() const { return transparency; }
  void SetDisplayFlag(bool value) { showCoordinateAxes = value; }
  void SetHighlightEnabled(bool value) { highlightEnabled = value; }
  // Texts of the display selectors.
  void SetColorMode(const QString& text);
  void SetWireframeMode(const QString& text);
  int GetWireframeMode() const { return wireframeMode; }
  // Scaled by screenshot scale or render quality; back to 1 when the driver refuses it.
  void SetLineWidth(double width);
  static double ScaledLineWidth(double width, bool screenshot, double scale, int quality);

  // Stores the version (strict: below 3.0 is fatal) or warns below 4.0 (lenient).
  void CheckOpenGLVersion(bool strict);
  void CheckOpenGLVersion(bool strict, int code);
  void UpdateLineWidths();
  void ReleaseGL();
  void RestoreGL();

  enum ProgramKind {
    PickingProgram, WireframeProgram, PathPickingProgram, GBufferProgram, OpaqueProgram,
    WboitProgram, BlendProgram, Gl4DisplayProgram, Gl3DisplayProgram, AntialiasingProgram,
    HighlightStencilProgram, HighlightProgram, ProgramCount
  };
  QOpenGLShaderProgram& GetProgram(ProgramKind kind) { return programs[kind]; }

  enum FrameBufferKind { Picking, HighlightDepth, Main, GBuffer, Opaque, Accumulation };
  FrameBufferObject* GetFrameBuffer(FrameBufferKind kind) {
    EnsureBufferSizes();
    return frameBuffers[kind].get();
  }
  const VertexArrayObject& GetScreenQuad() const { return screenQuad; }
  const VertexArrayObject& GetCoordinateAxes() const { return coordinateAxes; }

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;
  // The redraw timer's tick: schedules a frame unless the busy frame is already shown or
  // nothing shown can differ from the last frame; in screenshot mode always.
  void RedrawTick();
  // Counts the events that may change what is shown (see FrameMayDiffer); passes all on.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Whether a timer event delivered to `watched` may change what the view shows.
  bool TimerMayChangeTheView(const QObject* watched) const;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // What a frame shows that may change without an event reaching the program.
  struct ShownState {
    std::array<double, 16> camera{};  // position, direction, up, right, aspect, near, far, macro
    std::array<int, 8> camera_modes{};  // projection, mode, speed, animating, held keys, busy
    std::array<int, 10> sizes{};
    std::array<float, 6> looks{};  // transparency, hover colour
    std::array<int, 12> flags{};
    std::array<int, 4> rectangle{};
    std::uint64_t session_revision = 0;
    QStringList titles;
    friend bool operator==(const ShownState&, const ShownState&) = default;
  };
  ShownState CurrentShownState() const;

  void CreateVertexArrays();
  void CreateFrameBuffers();
  // The logical, device and render sizes of a view of w x h logical pixels.
  void SetViewSize(int w, int h);
  // Gives the frame buffers and the scene's target the size of the last resize. Resizes only
  // mark them (a window being laid out or animated resizes many times between frames); the
  // storage is made again once, before the buffers are next drawn, picked or read.
  void EnsureBufferSizes();
  void CreateShaderPrograms();
  void SetSurfaceUniforms(QOpenGLShaderProgram& program);
  void SetCuttingPlaneUniforms(QOpenGLShaderProgram& program);
  void DrawSceneObjects(QOpenGLShaderProgram& program, int filter, bool wireframe);
  void DrawWireframeOverlay();
  void Resolve();
  void DrawSinglePass(bool transparent_pass);
  void DrawModeTitles();
  // (Re)creates the scene graph's target over the main frame buffer and its shaders.
  void InitializePathRendering();
  void ReleasePathRendering();
  void DrawSceneGraph();
  void DrawOutline();
  // Offers a pointer event to the scene graph's entities; true when one took it.
  bool PassToScene(QMouseEvent* event, int kind);
  QPoint DevicePosition(QMouseEvent* event) const;
  bool ModelReady() const;
  bool InsideView(int x, int y) const;
  // Reads the picking frame buffer's attachment over a rectangle of rows from the bottom.
  std::vector<float> ReadPicking(int attachment, int x, int row, int w, int h);
  bool ScenePick(const std::array<double, 4>& region, int kind, bool additive);
  void DrawSelectionRectangle();
  void DrawOrderIndependent();
  // Runs a step of the View3D scene; a failure is logged once and switches the scene off.
  template <class F>
  void RunScenePass(F&& step);
  int renderQuality() const;

  int logicalWidth = 768, logicalHeight = 768;
  int deviceWidth = 768, deviceHeight = 768;
  int renderWidth = 768, renderHeight = 768;
  int glVersion = 0;
  bool screenshotMode = false;
  double screenshotScale = 1.0;
  GLState glState = GLState::Ready;
  int framesPerSecond = 0;
  std::unique_ptr<FrameRateCounter> frameRateCounter;
  Camera camera;
  int wireframeMode = 0;
  int colorMode = 1;
  bool showCoordinateAxes = false;
  float transparency = 0.2f;
  std::array<QOpenGLShaderProgram, ProgramCount> programs;
  std::array<std::unique_ptr<FrameBufferObject>, 6> frameBuffers;
  bool buffersResized = false;  // sizes changed since the buffers were last sized
  bool highlightEnabled = true;
  VertexArrayObject screenQuad;
  VertexArrayObject coordinateAxes;
  std::array<float, 4> hoverColor{0.0f, 1.0f, 0.0f, 1.0f};
  std::unique_ptr<SleepWatcher> sleepWatcher;
  SceneObjectRenderer* frameRenderer = nullptr;  // during paintGL only
  bool scenePassEnabled = true;
  int lastFramePath = 0;
  long long framesDrawn = 0;
  // The plain frame of a long operation is on screen; the timer skips frames until it ends.
  bool busyFrameShown = false;
  // Events counted by eventFilter, and their count and the shown state at the last frame.
  std::uint64_t eventsSeen = 0;
  std::uint64_t eventsAtFrame = 0;
  std::optional<ShownState> lastShown;
  std::unique_ptr<KestRendering::ShaderManager> shaderManager;
  std::unique_ptr<PathRenderTarget> pathTarget;
  std::unique_ptr<SceneGraphPass> graphPass;
  bool pathRenderingEnabled = true;
  QPoint mousePosition;
  bool rectangleActive = false;
  QPoint rectangleStart{-1, -1};
  QPoint rectangleEnd{-1, -1};
  quorlitex::Picking* picking = nullptr;
  bool middleDrag = false;
  bool leftDown = false;
  int dragPickState = 0;
};

}  // namespace quorlitex
