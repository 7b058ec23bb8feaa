// The 3D view's mouse and wheel input, its picking pass and the click, hover and rectangle
// picks that reach the tools in their fixed order or the selection.

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <limits>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/PathRenderTarget.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/PickingBuffer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/ScenePass.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VirtualNetManager.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"

namespace quorlitex {

namespace {

void check_gl() {
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger()))
    log->check_gl_error("QuorlitexGUI/src/Standalone/GUI/widget/input", __LINE__);
}

PickingEnvironment& no_tools() {
  static PickingEnvironment environment;
  return environment;
}

}  // namespace

void Widget::SetPicking(quorlitex::Picking* value) {
  picking = value;
  if (picking) picking->SetCamera(&camera);
}

bool Widget::ModelReady() const {
  SceneObjectRenderer* renderer = Base::exists() ? Base::instance()->scene_renderer() : nullptr;
  return renderer && renderer->IsReady();
}

bool Widget::InsideView(int x, int y) const {
  return x >= 0 && y >= 0 && x < deviceWidth && y < deviceHeight;
}

void Widget::RenderPickingPass() {
  EnsureBufferSizes();
  makeCurrent();
  FrameBufferObject* target = frameBuffers[Picking].get();
  SceneObjectRenderer* renderer = Base::exists() ? Base::instance()->scene_renderer() : nullptr;
  if (!target) return;
  target->Bind();
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, deviceWidth, deviceHeight);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  QOpenGLShaderProgram& program = programs[PickingProgram];
  if (renderer && program.bind()) {
    camera.SetShaderMatrices(program);
    program.setUniformValue("model", QMatrix4x4());
    program.setUniformValue("stencilUse", 0);
    program.setUniformValue("globalBrepOffset", 0);
    program.setUniformValue("virtual_net_index", -1);
    program.setUniformValue("picking_index", 0);
    SetCuttingPlaneUniforms(program);
    renderer->Draw(program, 3);
    const QuorlitexCore::CuttingPlaneControllerAccess* planes = Base::exists() ? Base::instance()->cutting_planes() : nullptr;
    VirtualNetManager* nets = Base::exists() ? Base::instance()->virtual_net_manager() : nullptr;
    if (nets && !(planes && planes->is_active_plane_shown())) nets->DrawScene(program, 3);
    program.release();
  }
  if (DomainManager* domains = Base::exists() ? Base::instance()->domain_manager() : nullptr)
    domains->Draw(true);
  if (Positioning* positioning = Base::exists() ? Base::instance()->positioning() : nullptr)
    positioning->DrawManipulators(true);
  target->Release();
  check_gl();
  glFinish();
}

std::vector<float> Widget::ReadPicking(int attachment, int x, int row, int w, int h) {
  EnsureBufferSizes();
  FrameBufferObject* target = frameBuffers[Picking].get();
  if (!target) return std::vector<float>(static_cast<std::size_t>(w * h * 4), 1.0f);
  makeCurrent();
  target->Bind();
  std::vector<float> pixels = ReadPickingPixels(*this, attachment, x, row, w, h);
  target->Release();
  return pixels;
}

void Widget::PickWorldPosition(int x, int y, Vec3& position, bool& found) {
  found = false;
  if (!ModelReady() || !InsideView(x, y)) return;
  RenderPickingPass();
  const int row = deviceHeight - 1 - y;
  const std::vector<float> ids = ReadPicking(1, x, row, 1, 1);
  const std::vector<float> world = ReadPicking(0, x, row, 1, 1);
  found = ids[0] != 1.0f;
  position = {world[0], world[1], world[2]};
}

int Widget::PickCenterPoint(Vec3& position) {
  bool found = false;
  PickWorldPosition(deviceWidth / 2, deviceHeight / 2, position, found);
  return found ? 1 : 0;
}

bool Widget::ScenePick(const std::array<double, 4>& r, int kind, bool additive) {
  KestRendering::SceneGraph* graph = Base::exists() ? Base::instance()->scene_graph() : nullptr;
  if (!graph || !pathTarget->IsInitialized() || !pathRenderingEnabled) return false;
  EnsureBufferSizes();
  InteractionState state;
  Base::instance()->fill_interaction_state(state);
  return graphPass->HandleClick(AllowedInteractionGroups(state), {r[0], r[1], r[2], r[3]}, kind,
                                additive, pathTarget->GetTargetInfo(), *graph);
}

int Widget::Pick(int x, int y, bool additive, int drag_state) {
  if (!ModelReady() || !InsideView(x, y) || !picking) return 0;
  PickingEnvironment& env = picking->GetEnvironment();
  const ToolStates tools = env.Tools();
  if (tools.merge_dialog_open) return 0;
  if (tools.distance_active || tools.positioning_snapping ||
      tools.cutting_plane_waits_for_surface) {
    HoverPick(x, y, true);
    return 0;
  }
  RenderPickingPass();
  const bool scene_took =
      ScenePick(PickWindow({x, y}, devicePixelRatioF(), deviceWidth, deviceHeight), 0, additive);
  if (picking->IsMode(SelectionMode::ElectricNet) && scene_took) {
    picking->ClearSelection();
    return 0;
  }
  const int row = deviceHeight - 1 - y;
  const PickedIds ids = DecodePickedTexel(ReadPicking(1, x, row, 1, 1).data());
  const std::vector<float> world = ReadPicking(0, x, row, 1, 1);
  const Vec3 position{world[0], world[1], world[2]};
  check_gl();
  if (tools.cutting_plane_locked) return 0;
  if (tools.pcb_selecting_ground) {
    env.PcbGroundPick(ids.face, position);
    return 0;
  }
  if (tools.domain_active) return env.DomainPick(ids.picking_index, position, x, y, drag_state);
  if (tools.positioning_active) {
    const int rc = env.PositioningPick(ids.picking_index, x, y);
    if (rc != -1) return rc;
  }
  if (tools.virtual_net_active) return env.VirtualNetPick(ids.face, position, drag_state);
  UndoOperation* step = picking->CreateUndoSelection();
  const int result = picking->Select(ids.face, ids.virtual_net, additive, drag_state);
  picking->FinishUndoSelection(step);
  env.UpdatePositioningButtons();
  return result;
}

void Widget::HoverPick(int x, int y, bool click) {
  if (!ModelReady() || !InsideView(x, y) || !picking) return;
  PickingEnvironment& env = picking->GetEnvironment();
  const ToolStates tools = env.Tools();
  if (!tools.distance_surface_or_edge && !tools.positioning_snapping &&
      !tools.cutting_plane_waits_for_surface)
    return;
  const int row = deviceHeight - 1 - y;
  RenderPickingPass();
  constexpr double kNone = std::numeric_limits<double>::max();
  std::set<int> faces;
  int face = -1;
  Vec3 position{kNone, kNone, kNone};
  int hit_x = -1, hit_row = -1;
  if (QGuiApplication::keyboardModifiers() & Qt::AltModifier) {
    const std::vector<float> ids = ReadPicking(1, x, row, 1, 1);
    if (ids[0] != 1.0f) {
      face = DecodePickedId(ids[0]);
      faces.insert(face);
      hit_x = x;
      hit_row = row;
    }
  } else {
    const auto w = ClampedWindow(x, row, 10, deviceWidth, deviceHeight);
    const HoverHit hit = NearestHit(ReadPicking(1, w[0], w[1], w[2], w[3]), w[0], w[1], w[2],
                                    w[3], x, row);
    faces = hit.faces;
    face = hit.face;
    hit_x = hit.x;
    hit_row = hit.row;
  }
  if (hit_x >= 0) {
    const std::vector<float> world = ReadPicking(0, hit_x, hit_row, 1, 1);
    position = {world[0], world[1], world[2]};
  }
  check_gl();
  env.DeliverHover(faces, face, position, click);
}

void Widget::PickRectangle(bool replace) {
  if (!ModelReady() || !picking) return;
  if (picking->IsMode(SelectionMode::ElectricNet) && ScenePick(GetSelectionRegion(0), 1, !replace)) {
    picking->ClearSelection();
    return;
  }
  RenderPickingPass();
  auto clamp_x = [&](int v) { return std::clamp(v, 0, std::max(deviceWidth - 1, 0)); };
  auto clamp_y = [&](int v) { return std::clamp(v, 0, std::max(deviceHeight - 1, 0)); };
  const int x0 = clamp_x(std::min(rectangleStart.x(), rectangleEnd.x()));
  const int x1 = clamp_x(std::max(rectangleStart.x(), rectangleEnd.x()));
  const int y0 = clamp_y(std::min(rectangleStart.y(), rectangleEnd.y()));
  const int y1 = clamp_y(std::max(rectangleStart.y(), rectangleEnd.y()));
  const std::vector<float> ids =
      ReadPicking(1, x0, deviceHeight - 1 - y1, x1 - x0 + 1, y1 - y0 + 1);
  check_gl();
  UndoOperation* step = picking->CreateUndoSelection();
  if (replace) picking->ClearSelection();
  for (const auto& [face, net] : DistinctRectanglePicks(ids)) picking->AddToSelection(face, net);
  picking->FinishUndoSelection(step);
  picking->UpdateView();
  picking->GetEnvironment().UpdateWorkflowUi();
}

void Widget::ResetHoverState() {
  middleDrag = false;
  leftDown = false;
  dragPickState = 0;
  ClearSelectionRectangle();
}

// --- Qt events ---

void Widget::mousePressEvent(QMouseEvent* event) {
  mousePosition = event->position().toPoint();
  if (PassToScene(event, 1)) return;
  setFocus(Qt::OtherFocusReason);
  const QPoint at = DevicePosition(event);
  const Qt::KeyboardModifiers mods = event->modifiers();
  PickingEnvironment& env = picking ? picking->GetEnvironment() : no_tools();
  switch (event->button()) {
    case Qt::MiddleButton: {
      Vec3 pivot{0, 0, 0};
      bool found = false;
      if (camera.GetCameraMode() == Camera::CAD && !(mods & Qt::ShiftModifier))
        PickWorldPosition(at.x(), at.y(), pivot, found);
      camera.BeginDrag(at.x(), at.y(), pivot, found);
      middleDrag = true;
      break;
    }
    case Qt::BackButton:
    case Qt::ForwardButton:
      env.ShowSpeedLevel(camera.ChangeSpeed(event->button() == Qt::ForwardButton));
      break;
    case Qt::RightButton: {
      const ToolStates tools = env.Tools();
      if (tools.cutting_plane_locked || tools.merge_dialog_open) break;
      const QPoint global = event->globalPosition().toPoint();
      if (tools.positioning_active && ModelReady() && InsideView(at.x(), at.y())) {
        RenderPickingPass();
        const PickedIds ids = DecodePickedTexel(
            ReadPicking(1, at.x(), deviceHeight - 1 - at.y(), 1, 1).data());
        if (ids.picking_index >= 4 && ids.picking_index <= 6) {
          env.ShowRotationMenu(ids.picking_index, global);
          break;
        }
      }
      env.ShowContextMenu(global);
      break;
    }
    case Qt::LeftButton: {
      if ((mods & Qt::ShiftModifier) && (!picking || picking->CanSelectRectangle())) {
        SetSelectionRectangle(at, at);
        break;
      }
      if ((mods & Qt::AltModifier) && picking && picking->CanSelectAlongRay()) {
        Vec3 point;
        bool found = false;
        PickWorldPosition(at.x(), at.y(), point, found);
        if (found && !std::isnan(point.x)) {
          const Vec3 origin = camera.GetRayOrigin(at.x(), at.y(), deviceWidth, deviceHeight);
          const std::vector<int> faces = env.FacesAlongRay(origin, point);
          if (!faces.empty()) env.ShowPartsAlongRay(faces, mods & Qt::ControlModifier);
        }
        break;
      }
      leftDown = true;
      dragPickState = Pick(at.x(), at.y(), mods == Qt::ControlModifier, 0);
      break;
    }
    default:
      QOpenGLWidget::mousePressEvent(event);
      return;
  }
  event->accept();
}

void Widget::mouseMoveEvent(QMouseEvent* event) {
  mousePosition = event->position().toPoint();
  if (PassToScene(event, 0)) return;
  const QPoint at = DevicePosition(event);
  const ToolStates tools = picking ? picking->GetEnvironment().Tools() : ToolStates{};
  if (event->buttons() == Qt::NoButton && !leftDown &&
      (tools.distance_surface_or_edge || tools.positioning_snapping ||
       tools.cutting_plane_waits_for_surface))
    HoverPick(at.x(), at.y(), false);
  if (camera.GetCameraMode() == Camera::Touchpad) {
    if (camera.MouseDrag(at.x(), at.y())) {
      event->accept();
      return;
    }
  } else if (middleDrag) {
    camera.MouseDrag(at.x(), at.y());
    event->accept();
    return;
  }
  if (leftDown) {
    dragPickState = Pick(at.x(), at.y(), event->modifiers() == Qt::ControlModifier, dragPickState);
  } else if (rectangleActive) {
    rectangleEnd = at;
  } else {
    QOpenGLWidget::mouseMoveEvent(event);
    return;
  }
  event->accept();
}

void Widget::mouseReleaseEvent(QMouseEvent* event) {
  mousePosition = event->position().toPoint();
  if (PassToScene(event, 2)) return;
  (picking ? picking->GetEnvironment() : no_tools()).MouseReleased();
  if (event->button() == Qt::MiddleButton) {
    middleDrag = false;
  } else if (event->button() == Qt::LeftButton) {
    leftDown = false;
    if (rectangleActive) {
      rectangleEnd = DevicePosition(event);
      PickRectangle(!(event->modifiers() & Qt::ControlModifier));
      ClearSelectionRectangle();
    }
  } else {
    QOpenGLWidget::mouseReleaseEvent(event);
    return;
  }
  event->accept();
}

void Widget::wheelEvent(QWheelEvent* event) {
  const bool alt = event->modifiers() & Qt::AltModifier;
  const int delta = alt ? event->angleDelta().x() : event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  const int steps = delta / 30;
  PickingEnvironment& env = picking ? picking->GetEnvironment() : no_tools();
  if (!env.DomainWheel(steps) && steps != 0) {
    const qreal ratio = devicePixelRatioF();
    camera.Zoom(steps, static_cast<int>(event->position().x() * ratio),
                static_cast<int>(event->position().y() * ratio), deviceWidth, deviceHeight);
  }
  event->accept();
}

void Widget::focusOutEvent(QFocusEvent* event) {
  camera.StopMotion();
  QOpenGLWidget::focusOutEvent(event);
}

void Widget::leaveEvent(QEvent* event) {
  if (camera.GetCameraMode() == Camera::Touchpad) camera.StopMotion();
  QOpenGLWidget::leaveEvent(event);
}

}  // namespace quorlitex
