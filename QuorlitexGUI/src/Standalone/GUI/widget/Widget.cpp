/*
 * Draws the 3D view: the model goes into off-screen buffers, gets outlines, scene entities and
 * tool graphics on top, and is then copied to the widget. A timer shared by the views ticks every
 * 16 ms and normally asks for a frame just when events, held keys or the shown state call for one.
 * Resizes, sleep and wake-up set flags that later work with a current context acts on. Setting up
 * GL has a fixed order: version, programs, frame buffers, then path rendering, which borrows the
 * Main buffer's textures. Pointer events become fractions of the view for picking scene entities.
 */
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VirtualNetManager.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <cstring>

#include "QuorlitexGUI/src/Standalone/Deprecated/PathStencil.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "KestRendering/src/gl/RenderState.h"
#include "KestRendering/src/shaders/ShaderManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/DebugRayTracing.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/GlewSupport.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/PathRenderTarget.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/ScenePass.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"

#include <optional>
#include <stdexcept>
#include "QuorlitexGUI/src/Standalone/GUI/widget/ShaderSource.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SleepWatcher.h"

namespace quorlitex {

namespace {

// Null when the installed logger is of another type, so callers test the result before use.
StandaloneLog* gui_log() { return dynamic_cast<StandaloneLog*>(KestUtil::get_logger()); }

// With a Base the error goes to it and this call may return, which is why callers return right
// after it. Without one the process ends here.
void fatal(const QString& message) {
  if (Base::exists()) {
    Base::instance()->fatal_error(message);
  } else {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    std::exit(1);
  }
}

// The one timer that schedules the views' frames.
QTimer*& redraw_timer() {
  static QTimer* timer = nullptr;
  return timer;
}

// The steady clock does not jump when the system time is set, so differences between two calls are
// real durations.
long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Counts frames until a full second has passed, then returns their number; 0 means the second is
// not over. Counting from zero with ticks 16 ms apart, the 63rd reaches 1008 ms: the result is 63
// and 8 ms carry over into the next second. After a long pause, say one frame at 2500 ms, it
// returns 1 and carries 500.
int FrameRateCounter::Tick(long long now_ms) {
  // A time earlier than the last tick counts as 0 instead of wrapping round in the unsigned sum.
  elapsed += static_cast<unsigned long long>(std::max(0LL, now_ms - lastTick));
  lastTick = now_ms;
  ++frames;
  if (elapsed < 1000) return 0;
  const int rate = std::max(1, static_cast<int>(frames));
  frames = 0;
  elapsed %= 1000;
  return rate;
}

template <class F>
void Widget::RunScenePass(F&& step) {
  // No Base or no scene pass is a normal state: the step is skipped without a message.
  ScenePass* pass = Base::exists() ? Base::instance()->scene_pass() : nullptr;
  if (!pass || !scenePassEnabled) return;
  try {
    step(*pass);
  } catch (const std::exception& e) {
    // Drawing goes on without the scene; the error is reported once.
    scenePassEnabled = false;
    const std::wstring what = QString::fromUtf8(e.what()).toStdWString();
    KestUtil::get_logger()->log_error(L"Quorlitex", L"The scene view was switched off: " + what);
  }
}

// Reading the error also clears it, so a second call does not report the same one again. An
// incomplete framebuffer counts as an error too, and the test applies to whichever framebuffer is
// bound at the time.
bool HasGLError(QOpenGLFunctions& f) {
  const bool error = f.glGetError() != GL_NO_ERROR;
  return error || f.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE;
}

QSurfaceFormat Widget::DefaultFormat() {
  QSurfaceFormat format;
  format.setVersion(4, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setOption(QSurfaceFormat::DeprecatedFunctions);
  format.setDepthBufferSize(24);
  return format;
}

// Size of the off-screen image for a device size. For 801 x 600, quality 0 gives 400 x 300 (halves
// round down), quality 2 gives 1602 x 1200, and other values keep the size. A screenshot ignores
// the quality.
std::pair<int, int> Widget::RenderSize(int quality, bool screenshot, int w, int h) {
  if (screenshot || quality == 1) return {w, h};
  if (quality == 2) return {2 * w, 2 * h};
  if (quality == 0) return {w / 2, h / 2};
  return {w, h};
}

float Widget::LineWidthFactor(int quality) {
  if (quality == 0) return 0.5f;
  if (quality == 2) return 2.0f;
  return 1.0f;
}

Widget::Widget(QWidget* parent)
    : QOpenGLWidget(parent),
      screenshotSlot([this](const QString& path, bool crop, std::pair<int, int> size, double scale) {
        return GrabFramebufferImage(path, crop, size, scale);
      }),
      optionsSlot([this](const QuorlitexCore::Option::OptionValues&) {
        if (!Base::exists()) return;
        const QVector3D c = Base::instance()->options().getColorVector("ColorHovered");
        hoverColor = {c.x(), c.y(), c.z(), 2.0f};
      }) {
  setObjectName("openGLWidget");
  setMinimumSize(0, 400);
  setAttribute(Qt::WA_MouseTracking);
  // The format has to be set before the widget is first shown, since the context is created from
  // it then.
  setFormat(DefaultFormat());
  frameRateCounter = std::make_unique<FrameRateCounter>(steady_ms());
  pathTarget = std::make_unique<PathRenderTarget>();
  graphPass = std::make_unique<SceneGraphPass>();
  // The release and the rebuild need a current context, so they are left to paintGL; the handler
  // requests the state and schedules the frame that will act on it.
  sleepWatcher = std::make_unique<SleepWatcher>([this](bool sleeping) {
    SetGLState(sleeping ? GLState::ReleaseRequested : GLState::RestoreRequested);
    update();
  });
  CameraInputs inputs;
  // The camera asks for the rate and the window's state through these callbacks at the time it
  // needs them, so it sees the current values and not those of construction.
  inputs.frames_per_second = [this] { return static_cast<double>(framesPerSecond); };
  inputs.window_active = [this] { return window() && window()->isActiveWindow(); };
  camera.SetInputs(std::move(inputs));
  // Installed on the application, the filter sees events of other widgets as well; eventFilter
  // counts them to learn when the view may have to be drawn again.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

Widget::~Widget() {
  // The GL objects belong to this widget's context.
  if (context()) {
    // A view that was never shown has no context and no GL objects. Otherwise the context must be
    // current here, or the deletions would go to another context or to none.
    makeCurrent();
    // The path target was set up on the Main buffer's textures, so it goes before the frame
    // buffers do.
    ReleasePathRendering();
    screenQuad.release();
    coordinateAxes.release();
    for (auto& fbo : frameBuffers) fbo.reset();
    doneCurrent();
  }
}

int Widget::renderQuality() const {
  return Base::exists() ? Base::instance()->options().getRenderQuality() : 1;
}

void Widget::initializeGL() {
  if (!InitializeGlew()) {
    fatal("OpenGL could not be initialized correctly. Please try updating your video card "
          "drivers.");
    return;
  }
  // The gl calls inherited from QOpenGLFunctions work after this call and not before, so it
  // precedes the first query.
  initializeOpenGLFunctions();
  if (auto* log = gui_log()) log->initialize_gl();
  GLint attachments = 0;
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
  // Two is the most that CreateFrameBuffers attaches to one buffer: Picking and Accumulation each
  // have two colour textures.
  if (attachments < 2) {
    fatal("A technical problem occurred. OpenGL is not available.<br />Check with your system "
          "administrator.<br />Note that Quorlitex is not recommended to be used in a remote "
          "desktop environment.");
    return;
  }
  // The strict check stores glVersion, which CreateShaderPrograms and CreateFrameBuffers read to
  // decide whether to build the GL 4 set. It therefore comes before both.
  CheckOpenGLVersion(true);
  CreateVertexArrays();
  CreateShaderPrograms();
  // The buffers start at the size the view has now (it is being shown).
  SetViewSize(width(), height());
  CreateFrameBuffers();
  // Needs the Main buffer from the line above, because the path target draws into that buffer's
  // textures.
  InitializePathRendering();
  // A starting value for the camera, which reads this rate before a first second has been counted.
  framesPerSecond = 60;
  camera.SetAspectRatio(static_cast<double>(renderWidth) / renderHeight);
  glClearColor(1, 1, 1, 1);
  glEnable(GL_DEPTH_TEST);
  if (auto* log = gui_log()) log->check_gl_error(__FILE__, __LINE__);
  RunScenePass([&](ScenePass& pass) { pass.Initialize(renderWidth, renderHeight); });
  if (Base::exists()) Base::instance()->late_initialize();
  QTimer*& redraw = redraw_timer();
  // The first view creates the timer and later ones connect to the same one, so all views tick
  // together. 16 ms gives about 62 ticks a second.
  if (!redraw) redraw = new QTimer();
  QObject::connect(redraw, &QTimer::timeout, this, [this] { RedrawTick(); });
  redraw->start(16);
}

// A tick decides whether a frame is worth drawing. When an operation starts, busyFrameShown is
// still false and the changed busy flag in the snapshot makes FrameMayDiffer true, so the clear
// frame is drawn once; after that the busy test stops further ones. When the operation ends the
// snapshot differs again and normal drawing resumes.
void Widget::RedrawTick() {
  if (screenshotMode) {
    update();
    return;
  }
  // During a long operation every frame is the same plain clear; drawing it again on every
  // tick only costs the window's composition.
  if (busyFrameShown && Base::exists() && Base::instance()->is_busy()) return;
  // A still scene is not drawn again: under software OpenGL that is most of a processor.
  if (!FrameMayDiffer()) return;
  update();
}

bool Widget::TimerMayChangeTheView(const QObject* watched) const {
  // The redraw timer must not count: each tick would raise eventsSeen, FrameMayDiffer would then
  // say yes every time and a still scene would be drawn without end.
  if (watched == redraw_timer()) return false;
  // The program's timers run its own code, which may change what is shown. Qt's own timers on
  // other objects (the pixmap cache's clean-up, a caret blinking, the animation driver) change only
  // their own widgets, or move widgets through events of their own.
  if (watched == this || qobject_cast<const QTimer*>(watched)) return true;
  // This timer class is private to Qt and cannot be cast to, so it is recognised by its class
  // name. It stands behind QTimer::singleShot, which runs the program's own code.
  return std::strcmp(watched->metaObject()->className(), "QSingleShotTimer") == 0;
}

// Counts events that may change the view and holds none of them back. FrameMayDiffer compares the
// count with the one paintGL noted at the last frame.
bool Widget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
      // Painting the view causes these events itself; counting them would make each frame the
      // reason for the next.
      break;
    case QEvent::Timer:
      if (TimerMayChangeTheView(watched)) ++eventsSeen;
      break;
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
      // Children coming and going under a plain object (a single-shot timer under the event
      // dispatcher) change nothing on screen; under a widget they may.
      if (watched->isWidgetType()) ++eventsSeen;
      break;
    default:
      ++eventsSeen;
  }
  return QOpenGLWidget::eventFilter(watched, event);
}

// Gathers what a frame depends on into one value that can be compared. Anything new that alters
// the picture without an event has to be added here, or the view keeps showing the old frame until
// something else changes.
Widget::ShownState Widget::CurrentShownState() const {
  ShownState s;
  const Vec3 vectors[] = {camera.GetPosition(), camera.GetDirection(), camera.GetUp(), camera.GetRight()};
  for (int i = 0; i < 4; ++i) {
    // The four vectors fill entries 0 to 11, three numbers each; the scalar camera values follow
    // in 12 to 15.
    s.camera[3 * i] = vectors[i].x;
    s.camera[3 * i + 1] = vectors[i].y;
    s.camera[3 * i + 2] = vectors[i].z;
  }
  s.camera[12] = camera.GetAspectRatio();
  s.camera[13] = camera.GetNearDistance();
  s.camera[14] = camera.GetFarDistance();
  s.camera[15] = camera.GetSceneRadius();
  int held = 0;
  // Packs the eight key states into one number with key 0 as the highest bit: keys 0 and 7 held
  // give 128 + 1 = 129.
  for (int i = 0; i < 8; ++i) held = held * 2 + (camera.IsKeyHeld(i) ? 1 : 0);
  Base* base = Base::exists() ? Base::instance() : nullptr;
  s.camera_modes = {camera.GetProjection(), camera.GetCameraMode(), camera.GetSpeedLevel(), camera.IsMacroMode(),
                    held, base && base->is_busy(), 0, 0};
  s.sizes = {logicalWidth, logicalHeight, deviceWidth, deviceHeight, renderWidth, renderHeight, glVersion,
             static_cast<int>(glState), buffersResized, isVisible()};
  s.looks = {transparency, hoverColor[0], hoverColor[1], hoverColor[2], hoverColor[3], 0.0f};
  const SceneObjectRenderer* renderer = base ? base->scene_renderer() : nullptr;
  s.flags = {colorMode, wireframeMode, showCoordinateAxes, highlightEnabled, scenePassEnabled, pathRenderingEnabled,
             renderer != nullptr, renderer && renderer->IsReady(), renderer && renderer->HasTransparentObjects(),
             dragPickState, middleDrag, leftDown};
  s.rectangle = {rectangleActive ? rectangleStart.x() : -1, rectangleStart.y(), rectangleEnd.x(), rectangleEnd.y()};
  // Shifted by one so that a session at revision 0 is not stored as zero.
  if (const QuorlitexCore::ActiveSession* session = base ? base->active_session() : nullptr)
    s.session_revision = session->revision() + 1;
  s.titles = ModeTitles();
  return s;
}

// Runs the cheap tests first and builds a full snapshot when they find nothing. The snapshot
// catches changes that come without a counted event, such as a camera still in motion. Before the
// first frame there is nothing to compare with, so the answer is yes.
bool Widget::FrameMayDiffer() const {
  if (!lastShown || eventsSeen != eventsAtFrame) return true;
  // A held key flies the camera on every frame.
  for (int i = 0; i < 8; ++i)
    if (camera.IsKeyHeld(i)) return true;
  return !(CurrentShownState() == *lastShown);
}

void Widget::CheckOpenGLVersion(bool strict) { CheckOpenGLVersion(strict, SupportedGlVersion()); }

// The code is ten times the major version plus the minor one, so 43 reads as 4.3. The strict call
// refuses anything below 30 and stores the code; the other one stores nothing and warns below 40.
// A 3.3 context thus passes the first and is warned about by the second.
void Widget::CheckOpenGLVersion(bool strict, int code) {
  const QString version = QString::number(code / 10) + "." + QString::number(code % 10);
  if (strict) {
    if (code < 30) {
      fatal("At least OpenGL 3.0 required, but only OpenGL " + version +
            " supported. Please try updating your video card drivers.");
      return;
    }
    glVersion = code;
  } else if (code < 40) {
    KestUtil::get_logger()->log_warning(
        L"Quorlitex",
        L"For some features, at least OpenGL 4.0 is required, but only OpenGL " +
            version.toStdWString() +
            L" supported.<br />This may cause errors. Please try updating your video card "
            L"drivers.");
  }
}

void Widget::CreateVertexArrays() {
  using F3 = VertexArrayObject::Float3;
  screenQuad.Initialize(this);
  // The corners are in triangle strip order and already in clip coordinates, so the four vertices
  // cover the whole viewport without a matrix.
  screenQuad.AddVec3Attribute(0, {F3{-1, -1, 0}, F3{1, -1, 0}, F3{-1, 1, 0}, F3{1, 1, 0}},
                              GL_STATIC_DRAW);
  coordinateAxes.Initialize(this);
  // Three lines from the origin, two vertices each. The colours go to location 3, which the
  // wireframe program binds to in_Color: x red, y green, z blue.
  coordinateAxes.AddVec3Attribute(0,
                                  {F3{0, 0, 0}, F3{10000, 0, 0}, F3{0, 0, 0}, F3{0, 10000, 0},
                                   F3{0, 0, 0}, F3{0, 0, 10000}},
                                  GL_STATIC_DRAW);
  coordinateAxes.AddVec3Attribute(
      3, {F3{1, 0, 0}, F3{1, 0, 0}, F3{0, 1, 0}, F3{0, 1, 0}, F3{0, 0, 1}, F3{0, 0, 1}},
      GL_STATIC_DRAW);
}

// Builds every program the context can run; RestoreGL calls it again after a sleep. A program that
// fails is logged and left unlinked, and the passes test bind() and skip their drawing, so one bad
// shader does not stop the view.
void Widget::CreateShaderPrograms() {
  using Locations = std::vector<std::pair<const char*, int>>;
  const Locations position_face = {{"in_Position", 0}, {"in_Face", 4}};
  const Locations model = {{"in_Position", 0}, {"in_Normal", 1},   {"in_Color", 3},
                           {"in_Face", 4},     {"in_Material", 5}, {"in_Picking", 6}};
  const Locations position = {{"in_Position", 0}};
  struct Entry {
    ProgramKind kind;
    const char* files;  // ":/Shader/<files>Vertex.glsl" and "...Fragment.glsl"
    // The wireframe entry binds a temporary list to this reference; initializing the array with
    // braces keeps that list alive as long as the array.
    const Locations& locations;
    const wchar_t* warning;
    bool gl4;
  } entries[] = {
      {PickingProgram, "picking", position_face, L"Picking shader could not be compiled!", false},
      {WireframeProgram, "wireframe", {{"in_Position", 0}, {"in_Color", 3}},
       L"Wireframe shader could not be compiled!", false},
      {PathPickingProgram, "allPaths", position, L"Path shader could not be compiled!", false},
      {GBufferProgram, "gl4/gbuffer", position_face, L"GBuffer shader could not be compiled!", true},
      {OpaqueProgram, "gl4/opaque", model, L"Opaque shader could not be compiled!", true},
      {WboitProgram, "gl4/wboit", model, L"WBOIT shader could not be compiled!", true},
      {BlendProgram, "gl4/blend", position, L"Blend shader could not be compiled!", true},
      {Gl4DisplayProgram, "gl4/display", position, L"GL4 display shader could not be compiled.",
       true},
      {Gl3DisplayProgram, "gl3/display", model, L"GL3 display shader could not be compiled!",
       false},
      {AntialiasingProgram, "antialiasing", position,
       L"Antialiasing shader could not be compiled.", false},
      {HighlightStencilProgram, "highlightStencil", position_face,
       L"HighlightStencil shader could not be compiled!", false},
      {HighlightProgram, "highlight", position_face, L"Highlight shader could not be compiled!",
       false},
  };
  for (const Entry& s : entries) {
    QOpenGLShaderProgram& program = programs[s.kind];
    // Drops the shaders of an earlier call, which would otherwise be linked together with the new
    // ones.
    program.removeAllShaders();
    if (s.gl4 && glVersion < 40) continue;
    const QString base = QString(":/Shader/") + s.files;
    bool ok = add_shader_resource(program, QOpenGLShader::Vertex, base + "Vertex.glsl");
    // The call stands before "&& ok", so the fragment shader is compiled even when the vertex
    // shader has failed and the log can hold the errors of both.
    ok = add_shader_resource(program, QOpenGLShader::Fragment, base + "Fragment.glsl") && ok;
    // Locations take effect at the next link, so they are bound before it. They must equal the
    // attribute numbers the vertex arrays use.
    for (const auto& [name, location] : s.locations) program.bindAttributeLocation(name, location);
    ok = ok && program.link();
    if (!ok) {
      KestUtil::get_logger()->log_warning(
          L"Quorlitex", std::wstring(s.warning) + L" " + program.log().toStdWString());
    }
  }
}

// Creates the off-screen buffers, replacing those of an earlier call. Picking has the device size,
// since pointer positions are in device pixels; the others have the render size, which depends on
// the quality.
void Widget::CreateFrameBuffers() {
  struct Entry {
    FrameBufferKind kind;
    bool device_size;
    int colours;
    bool gl4;
  } entries[] = {{Picking, true, 2, false}, {HighlightDepth, false, 0, false},
               {Main, false, 1, false},   {GBuffer, false, 1, true},
               {Opaque, false, 1, true},  {Accumulation, false, 2, true}};
  for (const Entry& s : entries) {
    frameBuffers[s.kind].reset();
    // After the reset the entry stays null on an older context, which is why EnsureBufferSizes and
    // paintGL test for it.
    if (s.gl4 && glVersion < 40) continue;
    const int w = s.device_size ? deviceWidth : renderWidth;
    const int h = s.device_size ? deviceHeight : renderHeight;
    auto fbo = std::make_unique<FrameBufferObject>(w, h);
    for (int i = 0; i < s.colours; ++i) fbo->AddColorTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    if (s.kind == Accumulation) {
      // Accumulation uses the depth of the opaque image, so transparent fragments behind opaque
      // objects are rejected. Opaque therefore has to stand before Accumulation in the table.
      fbo->ShareDepthTexture(frameBuffers[Opaque]->GetSharedDepthTexture());
    } else {
      fbo->SetDepthTexture(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    }
    fbo->Create();
    frameBuffers[s.kind] = std::move(fbo);
  }
}

// Derives the three sizes from the widget's logical one. For 800 x 600 at a pixel ratio of 1.5 the
// device size is 1200 x 900, and quality 2 makes the render size 2400 x 1800.
void Widget::SetViewSize(int w, int h) {
  logicalWidth = w;
  logicalHeight = h;
  const qreal ratio = devicePixelRatioF();
  deviceWidth = static_cast<int>(w * ratio);
  deviceHeight = static_cast<int>(h * ratio);
  std::tie(renderWidth, renderHeight) =
      RenderSize(renderQuality(), screenshotMode, deviceWidth, deviceHeight);
}

// Updates the sizes and the camera at once but only marks the buffers, because a row of resizes
// would otherwise allocate them each time. EnsureBufferSizes does that work when they are next
// needed.
void Widget::resizeGL(int w, int h) {
  SetViewSize(w, h);
  if (DebugRayTracing* debug = Base::exists() ? Base::instance()->debug_ray_tracing() : nullptr)
    debug->Resize(w, h);
  glViewport(0, 0, renderWidth, renderHeight);
  // A view folded to zero height, or to one pixel at half quality, has a render height of 0; the
  // lower bound avoids the division by it.
  camera.SetAspectRatio(static_cast<double>(renderWidth) / std::max(renderHeight, 1));
  buffersResized = true;
}

// Brings the buffers to the sizes SetViewSize stored and does nothing when no resize came since
// the last call. Buffers that already fit are left alone.
void Widget::EnsureBufferSizes() {
  if (!buffersResized) return;
  buffersResized = false;
  if (!context()) return;
  // PassToScene calls this from a mouse event, outside painting, where the context need not be
  // current.
  makeCurrent();
  for (int kind = 0; kind < 6; ++kind) {
    FrameBufferObject* buffer = frameBuffers[kind].get();
    if (!buffer) continue;
    const int w = kind == Picking ? deviceWidth : renderWidth;
    const int h = kind == Picking ? deviceHeight : renderHeight;
    if (buffer->GetWidth() != w || buffer->GetHeight() != h) buffer->Resize(w, h);
  }
  const KestRendering::PickingImage target = pathTarget->GetTargetInfo();
  if (pathTarget->IsInitialized() &&
      (target.width != static_cast<std::uint32_t>(renderWidth) ||
       target.height != static_cast<std::uint32_t>(renderHeight)))
    pathTarget->Resize(renderWidth, renderHeight);
  // Resizing may leave another framebuffer bound; whatever draws next expects the widget's own.
  glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
}

// Run after a change of quality. Listeners get widths for the new factor (10 and 4 at quality 2,
// 2.5 and 1 at quality 0), and resizeGL is called with the unchanged logical size because the
// render size follows the quality.
void Widget::UpdateLineWidths() {
  const float f = LineWidthFactor(renderQuality());
  lineWidthChanged.emit(5 * f, 2 * f);
  makeCurrent();
  resizeGL(logicalWidth, logicalHeight);
  doneCurrent();
}

void Widget::SetColorMode(const QString& text) {
  colorMode = ColorModeFromText(text);
  if (Base::exists()) Base::instance()->assign_scene_colors();
}

// DrawSceneObjects tests for these numbers: 2 draws polygon outlines, 3 draws every triangle as
// lines and 0 draws no lines. An unknown text is logged and treated as 0.
void Widget::SetWireframeMode(const QString& text) {
  if (text == "None") {
    wireframeMode = 0;
  } else if (text == "Polygons") {
    wireframeMode = 2;
  } else if (text == "Triangles") {
    wireframeMode = 3;
  } else {
    KestUtil::get_logger()->log_info(L"Quorlitex", L"Undefined " + text.toStdWString());
    wireframeMode = 0;
  }
}

// Widths are in pixels of the off-screen image, so they grow and shrink with it to look the same
// on screen: width 2 becomes 1 at quality 0 and 4 at quality 2. In a screenshot the scale alone
// counts, so 2 at scale 3 becomes 6.
double Widget::ScaledLineWidth(double width, bool screenshot, double scale, int quality) {
  if (screenshot) return width * scale;
  if (quality == 1) return width;
  if (quality == 0) return width / 2;
  return 2 * width;
}

void Widget::SetLineWidth(double width) {
  glLineWidth(static_cast<GLfloat>(
      ScaledLineWidth(width, screenshotMode, screenshotScale, renderQuality())));
  // A driver may refuse widths above 1 in a core context. The test takes the error away, so the
  // check at the end of the frame does not report it, and the line is drawn at width 1.
  if (HasGLError(*this)) glLineWidth(1);
}

// Frees the GL objects of the view and of the tools that draw into it, and needs a current
// context. It ends in Released, in which paintGL draws nothing until a restore is requested.
void Widget::ReleaseGL() {
  if (SceneObjectRenderer* r = Base::exists() ? Base::instance()->scene_renderer() : nullptr)
    r->ReleaseGL();
  if (DomainManager* domains = Base::exists() ? Base::instance()->domain_manager() : nullptr)
    domains->ReleaseGL();
  if (Positioning* positioning = Base::exists() ? Base::instance()->positioning() : nullptr)
    positioning->ReleaseShader();
  if (VirtualNetManager* nets = Base::exists() ? Base::instance()->virtual_net_manager() : nullptr)
    nets->ReleaseGL();
  if (PcbComponentManager* components = Base::exists() ? Base::instance()->pcb_components() : nullptr)
    components->ReleaseGL();
  if (DebugRayTracing* debug = Base::exists() ? Base::instance()->debug_ray_tracing() : nullptr)
    debug->ReleaseGL();
  // Before the frame buffers below, whose Main textures the path target draws into.
  ReleasePathRendering();
  for (auto& program : programs) program.removeAllShaders();
  for (auto& fbo : frameBuffers) fbo.reset();
  screenQuad.release();
  coordinateAxes.release();
  glState = GLState::Released;
}

// Rebuilds everything in the order initializeGL uses, then lets the tools build theirs again.
void Widget::RestoreGL() {
  glState = GLState::ReleaseRequested;
  // A wake-up can replace the sleep request before any frame has acted on it. Nothing has been
  // released then, so the old objects are dropped here before new ones are made.
  ReleaseGL();
  initializeOpenGLFunctions();
  if (auto* log = gui_log()) log->initialize_gl();
  CreateVertexArrays();
  CreateShaderPrograms();
  CreateFrameBuffers();
  InitializePathRendering();
  if (SceneObjectRenderer* r = Base::exists() ? Base::instance()->scene_renderer() : nullptr)
    r->InitializeGL();
  if (DomainManager* domains = Base::exists() ? Base::instance()->domain_manager() : nullptr)
    domains->InitializeGL();
  if (Positioning* positioning = Base::exists() ? Base::instance()->positioning() : nullptr)
    positioning->InitializeShader();
  if (VirtualNetManager* nets = Base::exists() ? Base::instance()->virtual_net_manager() : nullptr)
    nets->InitializeGL();
  if (PcbComponentManager* components = Base::exists() ? Base::instance()->pcb_components() : nullptr)
    components->build_shaders();
  if (DebugRayTracing* debug = Base::exists() ? Base::instance()->debug_ray_tracing() : nullptr)
    debug->ReinitializeGL();
  // Set last, so drawing starts when the view's objects and those of the tools are there again.
  glState = GLState::Ready;
  KestUtil::get_logger()->log_info(L"Quorlitex", L"Resumed from sleep.");
}

void Widget::paintGL() {
  // The context is current here, which the release and the rebuild rely on.
  if (glState == GLState::ReleaseRequested) ReleaseGL();
  if (glState == GLState::RestoreRequested) RestoreGL();
  if (glState != GLState::Ready) return;
  // Shared by all views of the program, so the warning about an older OpenGL appears once and not
  // for each view.
  static bool first_frame = true;
  if (first_frame) {
    first_frame = false;
    CheckOpenGLVersion(false);
  }
  Base* base = Base::exists() ? Base::instance() : nullptr;
  ++framesDrawn;
  // What this frame shows; events from here on may change it.
  eventsAtFrame = eventsSeen;
  // Taken before anything is drawn. DrawSinglePass sets the transparency back to 0.5, so a frame
  // drawn with 1.0 differs from its own snapshot afterwards and the next tick draws another with
  // 0.5.
  lastShown = CurrentShownState();
  busyFrameShown = !screenshotMode && base && base->is_busy();
  SceneObjectRenderer* const shown_renderer = base ? base->scene_renderer() : nullptr;
  const bool scene_shown = shown_renderer && shown_renderer->IsReady();
  // The busy frame and a frame without a scene only clear: the buffers follow the size at the
  // next frame that draws, once for all the resizes its relayout made (a load takes the panels
  // down and rebuilds them).
  if (buffersResized && !busyFrameShown && (scene_shown || screenshotMode)) {
    EnsureBufferSizes();
    glViewport(0, 0, renderWidth, renderHeight);
  }
  if (busyFrameShown) {
    glClearColor(0.9999f, 0.9999f, 0.9999f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return;
  }
  // Comes after EnsureBufferSizes, whose allocations at the screenshot's size are the likely cause
  // of an error. The frame is given up instead of being drawn into buffers that may be incomplete.
  if (screenshotMode && HasGLError(*this)) {
    KestUtil::get_logger()->log_warning(
        L"Quorlitex",
        L"An OpenGL Error occured during a screenshot (most likely due to insufficient graphics "
        L"memory). Try to reduce the screenshot resolution.");
    return;
  }
  // Tick returns 0 until a second is full; the last rate stays valid meanwhile.
  if (const int rate = frameRateCounter->Tick(steady_ms())) framesPerSecond = rate;
  SceneObjectRenderer* const renderer = shown_renderer;
  if (!scene_shown) {
    glClearColor(0.9999f, 0.9999f, 0.9999f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Frames that only clear say nothing about the speed of drawing, so the camera starts from 60
    // again when a scene appears.
    framesPerSecond = 60;
    return;
  }
  // Set for the length of this frame. DrawOutline and DrawSceneObjects read it and draw nothing
  // while it is null, and it is cleared at the end so no pointer to the renderer is kept between
  // frames.
  frameRenderer = renderer;
  // Runs after the snapshot was taken. As long as it moves the camera, the next tick finds a
  // difference and asks for another frame, so a motion goes on without any event.
  camera.Update();
  // Rendered before the passes because SetCuttingPlaneUniforms hands the stencil to each program
  // they use.
  if (PathStencil* stencil = base->path_stencil()) {
    stencil->EnsureSize(renderWidth, renderHeight);
    stencil->Render(camera);
  }

  // Choice of path; the transparency lives for one frame.
  const bool improved = base->options().getUsabilityImprovedTransparency();
  if (transparency == 1.0f) {
    DrawSinglePass(false);
  } else if (renderer->HasTransparentObjects()) {
    // Blending without sorting needs the GL 4 buffers and the user's option. Otherwise the
    // transparent objects are blended in the order they are drawn, so the result can depend on
    // that order.
    if (glVersion >= 40 && improved && frameBuffers[Accumulation]) {
      transparency = 0.2f;
      DrawOrderIndependent();
    } else {
      DrawSinglePass(true);
    }
  } else {
    DrawSinglePass(false);
  }
  DrawOutline();
  DrawSceneGraph();
  FrameBufferObject& main = *frameBuffers[Main];
  // The tools below may bind targets or change the viewport, so both are set again around each of
  // them; what they draw has to land in Main to be seen after Resolve.
  main.Bind();
  if (DomainManager* domains = base->domain_manager()) {
    glViewport(0, 0, renderWidth, renderHeight);
    domains->Draw(false);
    main.Bind();
  }
  if (Positioning* positioning = base->positioning()) {
    glViewport(0, 0, renderWidth, renderHeight);
    positioning->DrawManipulators(false);
    main.Bind();
  }
  if (PcbComponentManager* components = base->pcb_components()) {
    glViewport(0, 0, renderWidth, renderHeight);
    components->render_picking();
    main.Bind();
  }
  RunScenePass([&](ScenePass& pass) { pass.Draw(camera, renderWidth, renderHeight); });
  main.Bind();  // the scene may have bound its own target
  Resolve();
  // These go straight onto the widget's framebuffer after the image was copied there, so they keep
  // full sharpness at any quality and stay out of screenshots.
  if (!screenshotMode) {
    DrawSelectionRectangle();
    DrawModeTitles();
  }
  frameRenderer = nullptr;
  if (auto* log = gui_log()) log->check_gl_error(__FILE__, __LINE__);
}

// Lets the scene graph draw into the Main buffer's own colour and depth textures, so its entities
// and the model hide each other by depth without a separate merge. It may be called again, since
// it starts by releasing the earlier set.
void Widget::InitializePathRendering() {
  ReleasePathRendering();
  FrameBufferObject* main = frameBuffers[Main].get();
  if (!main || !pathRenderingEnabled) return;
  try {
    shaderManager = KestRendering::make_gl_shader_manager();
    pathTarget->Initialize(renderWidth, renderHeight, main->GetColorTexture(0),
                           *main->GetDepthTexture());
    graphPass->SetShaderManager(shaderManager.get());
    pathTarget->ClearEntityIds();
  } catch (const std::exception& e) {
    // The model is still drawn; the scene's entities are not.
    ReleasePathRendering();
    pathRenderingEnabled = false;
    KestUtil::get_logger()->log_error(
        L"Quorlitex", L"The scene view was switched off: " + QString::fromUtf8(e.what()).toStdWString());
  }
  // Reached after success and failure alike, since setting up the target may have left another
  // framebuffer bound.
  glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
}

void Widget::ReleasePathRendering() {
  // The graph pass holds a plain pointer to the shader manager, so it has to let go before the
  // manager is destroyed.
  graphPass->ClearShaderManager();
  pathTarget->Destroy();
  shaderManager.reset();
}

std::array<double, 4> Widget::PointerReadRectangle(QPoint mouse, double ratio, int dw, int dh) {
  const int e = static_cast<int>(250 * ratio);
  const int mx = static_cast<int>(mouse.x() * ratio);
  const int my = static_cast<int>(mouse.y() * ratio);
  return {static_cast<double>(mx - e) / std::max(dw - 1, 1),
          static_cast<double>(my - e) / std::max(dh - 1, 1),
          (2.0 * e + 1) / std::max(dw, 1), (2.0 * e + 1) / std::max(dh, 1)};
}

// Outlines highlighted objects and nets in two steps: their depth goes into a buffer of its own,
// then their edges are drawn over Main with that depth as a texture.
void Widget::DrawOutline() {
  VirtualNetManager* nets = Base::exists() ? Base::instance()->virtual_net_manager() : nullptr;
  const bool net_highlight = nets && nets->NeedsHighlight();
  if (!highlightEnabled || !frameRenderer || !(frameRenderer->HasHighlightedObjects() || net_highlight)) return;
  FrameBufferObject* depth = frameBuffers[HighlightDepth].get();
  FrameBufferObject& main = *frameBuffers[Main];
  if (!depth) return;
  // Depth of the highlighted objects alone.
  depth->Bind();
  glViewport(0, 0, renderWidth, renderHeight);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Only depth is wanted here. The mask applies to every framebuffer, so it has to be opened again
  // below, or the later passes would write no colour.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  QOpenGLShaderProgram& stencil = programs[HighlightStencilProgram];
  if (stencil.bind()) {
    camera.SetShaderMatrices(stencil);
    stencil.setUniformValue("model", QMatrix4x4());
    SetCuttingPlaneUniforms(stencil);
    frameRenderer->DrawHighlighted(stencil, 0);
    if (net_highlight) nets->DrawHighlight(stencil, false);
    stencil.release();
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Their edges over the image where nothing of them lies nearer.
  main.Bind();
  glViewport(0, 0, renderWidth, renderHeight);
  // Main's depth is not tested, so an outline also shows through objects that stand in front of
  // the highlighted one.
  glDisable(GL_DEPTH_TEST);
  QOpenGLShaderProgram& outline = programs[HighlightProgram];
  if (outline.bind()) {
    depth->GetDepthTexture()->BindToUnit(0);
    camera.SetShaderMatrices(outline);
    outline.setUniformValue("model", QMatrix4x4());
    outline.setUniformValue("texDepth", 0);
    outline.setUniformValue("texWidth", static_cast<float>(renderWidth));
    outline.setUniformValue("texHeight", static_cast<float>(renderHeight));
    outline.setUniformValue("gammaCorrection",
                            Base::exists() ? static_cast<float>(
                                                 Base::instance()->options().getGammaCorrection())
                                           : 2.2f);
    SetCuttingPlaneUniforms(outline);
    SetLineWidth(2);
    // Triangles are drawn as their edges until the mode is set back. Left on, it would turn the
    // full-screen quad in Resolve into a few lines.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    frameRenderer->DrawHighlighted(outline, 1);
    if (net_highlight) nets->DrawHighlight(outline, true);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1);
    depth->GetDepthTexture()->Unbind();
    outline.release();
  }
  glEnable(GL_DEPTH_TEST);
}

// Draws the scene's entities over the model and reads back their ids around the pointer, or around
// the selection rectangle while there is one. PassToScene can then pick without drawing.
void Widget::DrawSceneGraph() {
  KestRendering::SceneGraph* graph = Base::exists() ? Base::instance()->scene_graph() : nullptr;
  if (!graph || !pathTarget->IsInitialized() || !pathRenderingEnabled) return;
  try {
    pathTarget->ClearEntityIds();
    pathTarget->Bind();
    KestRendering::RenderState state;
    state.set_viewport({0, 0, renderWidth, renderHeight});
    graphPass->Draw(camera, *graph, state);
    // The part read is far larger than the 10 pixels PickWindow needs, so the pointer can move
    // about 240 logical pixels before the next frame and still be inside it.
    const auto r = rectangleActive ? GetSelectionRegion(250)
                                   : PointerReadRectangle(mousePosition, devicePixelRatioF(),
                                                          deviceWidth, deviceHeight);
    pathTarget->ReadEntityIds(r[0], r[1], r[2], r[3]);
  } catch (const std::exception& e) {
    // Stops further tries, so a lasting failure is logged once and not on every frame.
    pathRenderingEnabled = false;
    KestUtil::get_logger()->log_error(
        L"Quorlitex", L"The scene view was switched off: " + QString::fromUtf8(e.what()).toStdWString());
  }
  // The scene passes leave their own state behind.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
}

void Widget::SetSelectionRectangle(QPoint start, QPoint end) {
  rectangleActive = true;
  rectangleStart = start;
  rectangleEnd = end;
}

void Widget::ClearSelectionRectangle() {
  rectangleActive = false;
  rectangleStart = rectangleEnd = QPoint(-1, -1);
}

// Rectangle between two device positions as left, top, width and height in fractions, widened by m
// beyond the moving end e only. With w 1001 and m 250, a drag from x 300 to x 100 gives left (100
// - 250) / 1000 = -0.15 and width 451 / 1001; dragged the other way, left is 0.1 and the same
// width reaches past x 300.
std::array<double, 4> Widget::SelectionRegion(QPoint s, QPoint e, int m, int w, int h) {
  const double x = (std::min(s.x(), e.x()) - (e.x() < s.x() ? m : 0)) / double(std::max(w - 1, 1));
  const double y = (std::min(s.y(), e.y()) - (e.y() < s.y() ? m : 0)) / double(std::max(h - 1, 1));
  return {x, y, (std::abs(s.x() - e.x()) + m + 1) / double(std::max(w, 1)),
          (std::abs(s.y() - e.y()) + m + 1) / double(std::max(h, 1))};
}

std::array<double, 4> Widget::GetSelectionRegion(int margin) const {
  return SelectionRegion(rectangleStart, rectangleEnd, margin, deviceWidth, deviceHeight);
}

// More than 10 device pixels along either axis make a rectangle, so 10 is still a click with an
// unsteady hand and 11 is a drag.
bool Widget::IsRectangleDrawn(QPoint start, QPoint end) {
  return std::abs(start.x() - end.x()) > 10 || std::abs(start.y() - end.y()) > 10;
}

void Widget::DrawSelectionRectangle() {
  if (!rectangleActive || !IsRectangleDrawn(rectangleStart, rectangleEnd)) return;
  QOpenGLShaderProgram& wire = programs[WireframeProgram];
  if (!wire.bind()) return;
  using F3 = VertexArrayObject::Float3;
  // Maps device pixels to clip coordinates: column 0 becomes -1 and the last column 1. The y value
  // changes its sign because widget rows count downwards and clip coordinates upwards.
  auto ndc = [&](int px, int py) {
    return F3{2.0f * px / std::max(deviceWidth - 1, 1) - 1.0f,
              -(2.0f * py / std::max(deviceHeight - 1, 1) - 1.0f), 0.0f};
  };
  const F3 a = ndc(rectangleStart.x(), rectangleStart.y());
  const F3 b = ndc(rectangleEnd.x(), rectangleStart.y());
  const F3 c = ndc(rectangleEnd.x(), rectangleEnd.y());
  const F3 d = ndc(rectangleStart.x(), rectangleEnd.y());
  VertexArrayObject edges;
  edges.Initialize(this);
  // Each edge has its own two vertices, eight in all, which is the count drawn below. The array
  // lives for this one draw.
  edges.AddVec3Attribute(0, {a, b, b, c, c, d, d, a}, GL_STREAM_DRAW);
  glViewport(0, 0, deviceWidth, deviceHeight);
  glDisable(GL_DEPTH_TEST);
  // The vertices are in clip coordinates already, so the camera matrices left in this shared
  // program by DrawWireframeOverlay are replaced by identities.
  wire.setUniformValue("model", QMatrix4x4());
  wire.setUniformValue("view", QMatrix4x4());
  wire.setUniformValue("projWireframe", QMatrix4x4());
  wire.setUniformValue("useColors", 2);
  wire.setUniformValue("alpha", 1.0f);
  wire.setUniformValue("uniformColor", QVector3D(0.3f, 0.3f, 0.3f));
  wire.setUniformValue("gammaCorrection",
                       Base::exists()
                           ? static_cast<float>(Base::instance()->options().getGammaCorrection())
                           : 2.2f);
  SetCuttingPlaneUniforms(wire);
  glBindVertexArray(edges.GetName());
  glDrawArrays(GL_LINES, 0, 8);
  glBindVertexArray(0);
  glEnable(GL_DEPTH_TEST);
  wire.release();
  edges.release();
}

KestRendering::MouseEventData Widget::SceneMouseEvent(QPointF position, double ratio, int dw,
                                                     int dh, int kind,
                                                     Qt::KeyboardModifiers modifiers,
                                                     Qt::MouseButton button,
                                                     Qt::MouseButtons buttons) {
  KestRendering::MouseEventData e;
  // Positions come in logical pixels and are turned into device pixels first; dividing by the size
  // minus one makes the last pixel exactly 1.
  e.x = position.x() * ratio / std::max(dw - 1, 1);
  e.y = position.y() * ratio / std::max(dh - 1, 1);
  e.kind = static_cast<std::uint8_t>(kind);
  // The comparisons are for equality, so a modifier counts when it is held alone; Ctrl together
  // with Shift matches none of them.
  if (modifiers == Qt::ShiftModifier) e.modifiers = 1;
  if (modifiers == Qt::ControlModifier) e.modifiers = 2;
  if (modifiers == Qt::AltModifier) e.modifiers = 4;
  e.button = static_cast<std::uint8_t>(button);
  e.buttons = static_cast<std::uint8_t>(buttons.toInt() & 0xFF);
  return e;
}

// A window of 10 logical pixels on each side of a device position: 21 device pixels wide at ratio
// 1 and 41 at ratio 2. It has the same layout of fractions as PointerReadRectangle.
std::array<double, 4> Widget::PickWindow(QPoint device, double ratio, int dw, int dh) {
  const int o = static_cast<int>(10 * ratio);
  return {static_cast<double>(device.x() - o) / std::max(dw - 1, 1),
          static_cast<double>(device.y() - o) / std::max(dh - 1, 1),
          (2.0 * o + 1) / std::max(dw, 1), (2.0 * o + 1) / std::max(dh, 1)};
}

QPoint Widget::DevicePosition(QMouseEvent* event) const {
  const qreal ratio = devicePixelRatioF();
  return {static_cast<int>(event->position().x() * ratio),
          static_cast<int>(event->position().y() * ratio)};
}

// Offers a mouse event to the scene's entities and returns what the hover handling answers.
// Without a graph or a working path target it returns false.
bool Widget::PassToScene(QMouseEvent* event, int kind) {
  KestRendering::SceneGraph* graph = Base::exists() ? Base::instance()->scene_graph() : nullptr;
  if (!graph || !pathTarget->IsInitialized() || !pathRenderingEnabled) return false;
  // A resize may have come after the last frame. The fractions below use the new device size, so
  // the target has to match it before it is searched.
  EnsureBufferSizes();
  InteractionState state;
  Base::instance()->fill_interaction_state(state);
  const qreal ratio = devicePixelRatioF();
  const auto w = PickWindow(DevicePosition(event), ratio, deviceWidth, deviceHeight);
  return graphPass->HandleHover(
      SceneMouseEvent(event->position(), ratio, deviceWidth, deviceHeight, kind,
                      event->modifiers(), event->button(), event->buttons()),
      AllowedInteractionGroups(state), {w[0], w[1], w[2], w[3]}, pathTarget->GetTargetInfo(),
      *graph);
}

// Draws opaque objects, then lines, then on request the transparent objects with plain blending,
// all straight into Main.
void Widget::DrawSinglePass(bool transparent_pass) {
  lastFramePath = transparent_pass ? 2 : 1;
  transparency = 0.5f;
  FrameBufferObject& main = *frameBuffers[Main];
  main.Bind();
  glViewport(0, 0, renderWidth, renderHeight);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  QOpenGLShaderProgram& display = programs[Gl3DisplayProgram];
  if (display.bind()) {
    camera.SetShaderMatrices(display);
    display.setUniformValue("model", QMatrix4x4());
    display.setUniformValue("alpha", 1.0f);
    SetSurfaceUniforms(display);
    SetCuttingPlaneUniforms(display);
    DrawSceneObjects(display, 0, false);
    if (DistanceManager* distance = Base::exists() ? Base::instance()->distance_manager() : nullptr)
      distance->DrawMarkers(display);
    if (Positioning* positioning = Base::exists() ? Base::instance()->positioning() : nullptr)
      positioning->DrawMarkers(display);
    display.setUniformValue("virtual_net_state", 0);  // later draws show their own colour
    display.release();
  }
  // Drawn before the transparent pass, so see-through surfaces are blended over the lines behind
  // them.
  DrawWireframeOverlay();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (transparent_pass && display.bind()) {
    camera.SetShaderMatrices(display);
    display.setUniformValue("model", QMatrix4x4());
    display.setUniformValue("alpha", transparency);
    SetSurfaceUniforms(display);
    SetCuttingPlaneUniforms(display);
    DrawSceneObjects(display, 2, false);
    display.release();
  }
  glDisable(GL_BLEND);
}

// Weighted blending in five steps: nearest depth, opaque image, accumulation of the transparent
// objects, merge over the opaque image, and the copy into Main. The layers are summed, so their
// drawing order does not matter.
void Widget::DrawOrderIndependent() {
  lastFramePath = 3;
  // On success the program stays bound, so the caller can set more uniforms or draw markers with
  // it and must release it. When binding fails, nothing is drawn.
  auto model_pass = [&](QOpenGLShaderProgram& program, int filter, bool surface) {
    if (!program.bind()) return false;
    camera.SetShaderMatrices(program);
    program.setUniformValue("model", QMatrix4x4());
    if (surface) SetSurfaceUniforms(program);
    SetCuttingPlaneUniforms(program);
    DrawSceneObjects(program, filter, false);
    return true;
  };
  // Nearest depth of everything visible.
  FrameBufferObject& gbuffer = *frameBuffers[GBuffer];
  gbuffer.Bind();
  glViewport(0, 0, renderWidth, renderHeight);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (model_pass(programs[GBufferProgram], 3, false)) programs[GBufferProgram].release();
  // The lines belong to the depth image as well as to the opaque one, so both passes draw them.
  DrawWireframeOverlay();
  // Opaque objects.
  FrameBufferObject& opaque = *frameBuffers[Opaque];
  opaque.Bind();
  glViewport(0, 0, renderWidth, renderHeight);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (model_pass(programs[OpaqueProgram], 0, true)) {
    if (DistanceManager* distance = Base::exists() ? Base::instance()->distance_manager() : nullptr)
      distance->DrawMarkers(programs[OpaqueProgram]);
    if (Positioning* positioning = Base::exists() ? Base::instance()->positioning() : nullptr)
      positioning->DrawMarkers(programs[OpaqueProgram]);
    programs[OpaqueProgram].setUniformValue("virtual_net_state", 0);
    programs[OpaqueProgram].release();
  }
  DrawWireframeOverlay();
  // Weighted accumulation of the transparent objects.
  FrameBufferObject& accumulation = *frameBuffers[Accumulation];
  accumulation.Bind();
  glViewport(0, 0, renderWidth, renderHeight);
  // Transparent fragments are tested against the opaque depth but must not write it. A near layer
  // would otherwise remove those behind it from the sum, and the shared depth of the opaque image
  // would change.
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunci(0, GL_ONE, GL_ONE);
  // Texture 0 adds up the layers. Texture 1 is multiplied by one minus the alpha written to it, so
  // from 1 two layers with alpha 0.2 leave 0.8 * 0.8 = 0.64, the share of the background still
  // visible.
  glBlendFunci(1, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
  const GLfloat zero[4] = {0, 0, 0, 0};
  const GLfloat one[4] = {1, 1, 1, 1};
  // The two textures need different start values, which glClear with its single colour cannot
  // give. The depth is not cleared, since it is the opaque image's.
  glClearBufferfv(GL_COLOR, 0, zero);
  glClearBufferfv(GL_COLOR, 1, one);
  QOpenGLShaderProgram& wboit = programs[WboitProgram];
  if (wboit.bind()) {
    gbuffer.GetDepthTexture()->BindToUnit(0);
    wboit.setUniformValue("alpha", transparency);
    wboit.setUniformValue("texDepth", 0);
    // Binds the same program a second time; the uniforms set above belong to the program and stay.
    model_pass(wboit, 2, true);
    gbuffer.GetDepthTexture()->Unbind();
    wboit.release();
  }
  glDepthMask(GL_TRUE);
  // Composite over the opaque image.
  opaque.Bind();
  glViewport(0, 0, renderWidth, renderHeight);
  // The roles of the alpha are swapped here: it is the share of the opaque image that remains. An
  // alpha of 0.64 keeps 64 % of that image and adds 36 % of the merged transparent colour.
  glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  QOpenGLShaderProgram& blend = programs[BlendProgram];
  if (blend.bind()) {
    accumulation.GetColorTexture(0).BindToUnit(0);
    accumulation.GetColorTexture(1).BindToUnit(1);
    blend.setUniformValue("texAccumulation", 0);
    blend.setUniformValue("texRevealage", 1);
    glBindVertexArray(screenQuad.GetName());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    accumulation.GetColorTexture(1).Unbind();
    accumulation.GetColorTexture(0).Unbind();
    blend.release();
  }
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  // Into the main buffer with the nearest depth.
  FrameBufferObject& main = *frameBuffers[Main];
  main.Bind();
  glViewport(0, 0, renderWidth, renderHeight);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  QOpenGLShaderProgram& display = programs[Gl4DisplayProgram];
  if (display.bind()) {
    opaque.GetColorTexture(0).BindToUnit(0);
    // Main needs this depth as well as the colour, because the scene's entities are drawn later
    // against Main's depth texture.
    gbuffer.GetDepthTexture()->BindToUnit(1);
    display.setUniformValue("texWBOIT", 0);
    display.setUniformValue("texDepth", 1);
    glBindVertexArray(screenQuad.GetName());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    gbuffer.GetDepthTexture()->Unbind();
    opaque.GetColorTexture(0).Unbind();
    display.release();
  }
}

// CurrentShownState stores these lines too, so entering or leaving a mode leads to a new frame.
QStringList Widget::ModeTitles() const {
  QStringList titles;
  if (camera.IsMacroMode()) titles << "Macro Mode";
  if (Base::exists()) titles << Base::instance()->mode_titles();
  return titles;
}

void Widget::DrawModeTitles() {
  const QStringList titles = ModeTitles();
  if (titles.isEmpty()) return;
  {
    // The painter has to end before GL is used again, hence the block. Painting changes GL state,
    // so the clear colour and the depth test are set anew after it.
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setFont(QFont("Verdana", 18));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Baselines are 36 pixels apart: 40, 76, 112 and so on.
    for (int i = 0; i < titles.size(); ++i) painter.drawText(18, 40 + 36 * i, titles[i]);
  }
  glClearColor(1, 1, 1, 1);
  glEnable(GL_DEPTH_TEST);
}

// The program must be bound, as with the other uniform setters. The options are read at every
// call, so a changed colour shows in the next frame drawn.
void Widget::SetSurfaceUniforms(QOpenGLShaderProgram& program) {
  if (!Base::exists()) return;
  Options& o = Base::instance()->options();
  static const char* const colors[][2] = {
      {"frontfaceColor", "ColorInsulatorFrontface"}, {"backfaceColor", "ColorInsulatorBackface"},
      {"conductorColor", "ColorConductor"},          {"sourceColor", "ColorSource"},
      {"targetColor", "ColorTarget"},                {"pickedColor", "ColorPicked"},
      {"unassignedColor", "ColorUnassigned"},        {"helperColor", "ColorHelper"},
      {"virtual_net_color", "ColorSample"},          {"distanceColor", "ColorDistance"},
      {"ambientColor", "ColorAmbient"},              {"specularColor", "ColorSpecular"}};
  for (const auto& c : colors) program.setUniformValue(c[0], o.getColorVector(c[1]));
  program.setUniformValue("shininess", static_cast<float>(o.getShininess()));
  program.setUniformValue("lightPosition", static_cast<float>(camera.GetSceneRadius()));
  program.setUniformValue("shading", o.getShading());
  program.setUniformValue("gammaCorrection", static_cast<float>(o.getGammaCorrection()));
}

// Every program that draws the model gets its cuts, path stencil and domain here. The branches
// without a stencil or domain write 0, since a program keeps the values of an earlier frame.
void Widget::SetCuttingPlaneUniforms(QOpenGLShaderProgram& program) {
  // Without cutting planes every entry is (0, 0, 0, 1), which keeps every fragment.
  const QuorlitexCore::CuttingPlaneControllerAccess* cuts = Base::exists() ? Base::instance()->cutting_planes() : nullptr;
  QVector4D planes[3] = {QVector4D(0, 0, 0, 1), QVector4D(0, 0, 0, 1), QVector4D(0, 0, 0, 1)};
  int active = -1;
  if (cuts) {
    const auto uniforms = QuorlitexCore::cutting_plane_uniforms(*cuts);
    for (int i = 0; i < 3; ++i) planes[i] = QVector4D(uniforms[i].x, uniforms[i].y, uniforms[i].z, uniforms[i].w);
    // Active planes are numbered from 1 and the shader's index from 0, so plane 2 becomes 1; -1
    // means that none is active.
    if (const auto a = cuts->get_active_plane()) active = *a - 1;
  }
  program.setUniformValue("active_plane_index", active);
  program.setUniformValueArray("cutting_plane_normals_and_slice_positions", planes, 3);
  PathStencil* stencil = Base::exists() ? Base::instance()->path_stencil() : nullptr;
  if (stencil) stencil->SetUniforms(program);
  else program.setUniformValue("stencilUse", 0);
  DomainManager* domains = Base::exists() ? Base::instance()->domain_manager() : nullptr;
  if (domains) domains->SetDomainUniforms(program);
  else program.setUniformValue("domainType", 0);
}

// Draws the model and the virtual nets with the bound program, as lines or as surfaces. Line
// drawing follows wireframeMode and ignores colorMode; surfaces are left out when colorMode is 0,
// which leaves a pure wireframe.
void Widget::DrawSceneObjects(QOpenGLShaderProgram& program, int filter, bool wireframe) {
  if (!frameRenderer) return;
  if (wireframe) {
    if (wireframeMode == 2) {
      SetLineWidth(1.25);
      frameRenderer->DrawPolygonOutlines(program);
      if (VirtualNetManager* nets = Base::exists() ? Base::instance()->virtual_net_manager() : nullptr)
        nets->DrawLines(program);
      glLineWidth(1);
    } else if (wireframeMode == 3) {
      SetLineWidth(1.25);
      // Filling is turned on again right after the draw, since later passes draw surfaces and
      // full-screen quads.
      glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      frameRenderer->Draw(program, filter);
      if (VirtualNetManager* nets = Base::exists() ? Base::instance()->virtual_net_manager() : nullptr)
        nets->DrawScene(program, 3);
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      glLineWidth(1);
    }
    return;
  }
  if (colorMode != 0) {
    frameRenderer->Draw(program, filter);
    if (VirtualNetManager* nets = Base::exists() ? Base::instance()->virtual_net_manager() : nullptr)
      nets->DrawScene(program, filter);
  }
}

// Draws into whichever buffer the caller has bound, which lets DrawOrderIndependent use it for
// both the depth image and the opaque one.
void Widget::DrawWireframeOverlay() {
  QOpenGLShaderProgram& wire = programs[WireframeProgram];
  if (!wire.bind()) return;
  camera.SetShaderMatrices(wire);
  wire.setUniformValue("model", QMatrix4x4());
  wire.setUniformValue("useColors", 0);
  wire.setUniformValue("gammaCorrection",
                       Base::exists()
                           ? static_cast<float>(Base::instance()->options().getGammaCorrection())
                           : 2.2f);
  SetCuttingPlaneUniforms(wire);
  DrawSceneObjects(wire, 3, true);
  if (showCoordinateAxes) {
    wire.setUniformValue("useColors", 3);
    SetLineWidth(3);
    glBindVertexArray(coordinateAxes.GetName());
    glDrawArrays(GL_LINES, 0, 6);
    glBindVertexArray(0);
    glLineWidth(1);
    // Puts the colour mode back, because the program is shared and keeps its uniforms.
    wire.setUniformValue("useColors", 0);
  }
  wire.release();
}

// Copies Main's colour through the antialiasing program onto the widget. The viewport has the
// device size, so an image rendered at half or double size is scaled to fit here.
void Widget::Resolve() {
  frameBuffers[Main]->Release();
  // A QOpenGLWidget draws into a framebuffer of its own, so binding 0 would miss it.
  glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, deviceWidth, deviceHeight);
  QOpenGLShaderProgram& aa = programs[AntialiasingProgram];
  if (!aa.bind()) return;
  frameBuffers[Main]->GetColorTexture(0).BindToUnit(0);
  aa.setUniformValue("tex", 0);
  // The quad has to cover every pixel whatever the depth, and it leaves the cleared depth
  // untouched. Both settings are restored below for the next frame.
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glBindVertexArray(screenQuad.GetName());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  frameBuffers[Main]->GetColorTexture(0).Unbind();
  aa.release();
}

}  // namespace quorlitex
