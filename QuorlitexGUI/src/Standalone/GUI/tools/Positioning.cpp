/*
 * Edits the position of a target as a translation plus Euler angles in degrees, from which the
 * matrix is derived. LoadTarget fetches the target through on_load, StartEditing opens a local
 * undo history, and Finish hands the result to on_finish and either loads the next target or
 * deactivates the tool. A drag runs from picking through drag to Translate or RotateAbout, with
 * NotifyChanged telling the owner. begin_step stores the state at the start of a gesture, and
 * OnMouseRelease turns it into a single undo step. While a snapping pick is in progress, handles
 * are neither shown nor draggable.
 */
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"

#include <QCursor>
#include <QOpenGLContext>
#include <QGroupBox>
#include <QMatrix4x4>
#include <QMenu>
#include <QToolButton>
#include <QVector4D>

#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/Geometry.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

constexpr double kPi = 3.14159265358979323846;

KestMath::Matrix3x3 axis_rotation(const PVec3& axis, double degrees) {
  KestMath::Matrix3x3 r;
  KestMath::rotation_matrix(r, axis, degrees * kPi / 180.0);
  return r;
}

QVector3D to_q(const PVec3& v) {
  return QVector3D(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

}  // namespace

// ---- transform model ----

KestMath::Matrix3x3 euler_rotation(const PVec3& d) {
  // The product is Rx * Ry * Rz applied to column vectors, so the z rotation acts first.
  // matrix_to_euler_xyz relies on exactly this order.
  return KestMath::multiply3x3(KestMath::multiply3x3(axis_rotation({1, 0, 0}, d.x), axis_rotation({0, 1, 0}, d.y)),
                               axis_rotation({0, 0, 1}, d.z));
}

KestMath::Matrix4x4 euler_transform(const PVec3& translation, const PVec3& degrees) {
  return KestMath::Matrix4x4::from_rotation_translation(euler_rotation(degrees), translation);
}

std::pair<PVec3, PVec3> matrix_to_euler_xyz(const KestMath::Matrix4x4& m) {
  KestMath::Matrix3x3 r(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2));
  // The translation is the fourth column; the angles come from the 3x3 overload, whose own first
  // value carries no translation.
  return {PVec3(m(0, 3), m(1, 3), m(2, 3)), matrix_to_euler_xyz(r).second};
}

std::pair<PVec3, PVec3> matrix_to_euler_xyz(const KestMath::Matrix3x3& m) {
  double x = 0, y = 0, z = 0;
  // In Rx * Ry * Rz the element (0,2) is sin(y). At y = 90 degrees the x and z rotations share one
  // axis and only their sum is defined, so z stays 0: angles of 30, 90 and 20 come back as 50, 90
  // and 0.
  if (m(0, 2) == 1.0) {
    x = std::atan2(m(1, 0), m(1, 1));
    y = kPi / 2;
  } else if (m(0, 2) == -1.0) {
    x = std::atan2(m(2, 1), m(2, 0));
    y = -kPi / 2;
  } else {
    // asin gives one of two valid solutions; 180 degrees minus y is the other. Both describe the
    // same rotation, and the one with the smaller sum of absolute angles is taken. A pure 120
    // degree turn about y first yields y = 60 with x and z at 180 in magnitude, a sum of 420, so
    // the second solution 0, 120, 0 wins.
    const double y1 = std::asin(m(0, 2));
    const double y2 = kPi - y1;
    auto solve = [&](double yy, double& xx, double& zz) {
      const double c = std::cos(yy);
      // The divisor cancels cos(y), whose sign matters to atan2: without it, solutions with a
      // negative cosine would end up in the wrong quadrant.
      xx = std::atan2(-m(1, 2) / c, m(2, 2) / c);
      zz = std::atan2(-m(0, 1) / c, m(0, 0) / c);
    };
    double x1, z1, x2, z2;
    solve(y1, x1, z1);
    solve(y2, x2, z2);
    if (std::fabs(x2) + std::fabs(y2) + std::fabs(z2) <= std::fabs(x1) + std::fabs(y1) + std::fabs(z1)) {
      x = x2, y = y2, z = z2;
    } else {
      x = x1, y = y1, z = z1;
    }
  }
  const double k = 180.0 / kPi;
  return {PVec3(), PVec3(x * k, y * k, z * k)};
}

bool positioning_state_changed(const PositioningState& before, const PositioningState& after) {
  // The limit applies to squared lengths, so it equals a distance of 0.001 in model units or
  // degrees. Angles are compared as numbers, hence 0 and 360 count as different.
  return (after.first - before.first).squared_length() > 1e-6 ||
         (after.second - before.second).squared_length() > 1e-6;
}

// ---- the tool ----

Positioning::Positioning(Ui::Window* form_, std::shared_ptr<UndoManager> undo_, FileDialog* dialog)
    : form(form_), undo(std::move(undo_)), file_dialog(dialog) {
  clear_snapping();
}

Positioning::~Positioning() = default;

void Positioning::reset_target() { target = PositioningTarget(); }

void Positioning::clear_drag() {
  // The remainder is the part of a drag that has not yet filled a whole step; it must not leak
  // into the next gesture.
  selected_handle = 0;
  last_x = last_y = std::numeric_limits<int>::max();
  remainder = 0.0;
}

void Positioning::clear_snapping() {
  // The saved copies are cleared together with the live elements, so that nothing can restore an
  // abandoned pick.
  for (SnapElement* e : {&item, &anchor, &saved_item, &saved_anchor}) {
    e->kind = SnapElement::None;
    e->clear();
  }
  snapping_mode = 0;
  pick_state = 0;
  saved_selection_mode = 0;
  item_placement.reset();
}

void Positioning::initialize() {
  InitializeShader();
  build_menus();
}

void Positioning::deactivate() {
  // Mode 0 makes the event and drawing methods return early. Dropping the callbacks also releases
  // whatever the owner captured in them, so each activation has to set them again.
  mode = 0;
  on_load = nullptr;
  can_edit = nullptr;
  on_edit = nullptr;
  on_remove = nullptr;
  is_on_target = nullptr;
  validate_snapping = nullptr;
  on_changed = nullptr;
  on_finish = nullptr;
  clear_drag();
  // The edit's local history ends with the mode, and a reset in the middle of snapping lifts
  // the snapping's block of the undo manager.
  if (undo) {
    undo->EndLocalHistory();
    if (snapping_mode != 0) undo->SetBlocked(false);
  }
  // Has to follow the unblocking above, because it sets snapping_mode to 0 and the information
  // that a block was active would be lost.
  clear_snapping();
  pending.reset();
  open_editor = -1;
  if (form) form->widgetPositioning->hide();
}

bool Positioning::IsSnapping() const {
  // States 2 and 3 wait for the item and the anchor; orientation 2 waits for a surface and centre
  // kind 3 for a point.
  return pick_state == 2 || pick_state == 3 || target.orientation == 2 || target.center_kind == 3;
}

void Positioning::UpdateButtons() {
  // These buttons apply before an edit starts. Without a can_edit callback both are disabled, and
  // removing also needs on_remove.
  if (mode == 0 || target.editing || !form) return;
  const bool editable = can_edit && can_edit();
  form->positioningEdit->setEnabled(editable);
  form->positioningRemove->setEnabled(editable && static_cast<bool>(on_remove));
}

void Positioning::GetModeTitle(QStringList& titles) const {
  if (mode != 1 || !target.editing) return;
  QString t = QStringLiteral("Assembly Position Mode");
  if (target.orientation == 2) t += QStringLiteral(": Select Surface");
  if (target.center_kind == 3) t += QStringLiteral(": Select Individual Point");
  if (pick_state != 0) t += QStringLiteral(": Snapping");
  if (pick_state == 2 || pick_state == 3) {
    const SnapElement& e = pick_state == 2 ? item : anchor;
    static const char* const kinds[] = {" (Select Vertex)", " (Select Edge)", " (Select Plane)", " (Select Cylinder)"};
    // The index into the texts is the element kind itself, so their order must follow the enum:
    // kind 2 shows "Select Plane". Kinds outside 0 to 3 add nothing.
    if (e.kind >= 0 && e.kind <= 3) t += QString::fromLatin1(kinds[e.kind]);
  }
  titles << t;
}

int Positioning::OnEscape() {
  if (mode == 0) return 0;
  return CancelSnappingStep();
}

void Positioning::load_initial_state() {
  // Expects the initial values to be set in the target already, and discards any edits made since.
  target.translation = target.initial_translation;
  target.rotation = target.initial_rotation;
  SetOrientation(true, 1);
  SetRotationCenter(true, 1);
  UpdatePanel();
}

void Positioning::LoadTarget() {
  // Starts from an empty target so that nothing of the previous one survives in fields that
  // on_load does not set. If on_load marks the target as editing, the edit begins at once, without
  // StartEditing.
  reset_target();
  on_load(target);  // an empty callback throws std::bad_function_call
  if (target.editing) {
    if (on_edit) on_edit(target);
    load_initial_state();
    if (hooks.halt_camera) hooks.halt_camera();
    if (hooks.update_workflow_ui) hooks.update_workflow_ui();
    // Opened after the initial state is in place, so undoing leads back to that state and not
    // beyond it.
    undo->BeginLocalHistory();
  } else {
    load_initial_state();
    if (mode != 0) UpdateButtons();
  }
  // The mode is tested again because the callbacks above may have deactivated the tool.
  if (mode != 0 && form) form->widgetPositioning->show();
}

void Positioning::StartEditing() {
  // The same sequence as the editing branch of LoadTarget, for a target that was loaded for
  // viewing first.
  target.editing = true;
  if (on_edit) on_edit(target);
  load_initial_state();
  if (hooks.halt_camera) hooks.halt_camera();
  if (hooks.update_workflow_ui) hooks.update_workflow_ui();
  undo->BeginLocalHistory();
}

void Positioning::Finish(int apply) {
  undo->EndLocalHistory();
  // on_finish is always called when set, and selection_mode is asked only after it returned true,
  // so it sees the selection that on_finish left behind. Both must agree before the tool stays
  // open for another target.
  const bool next = on_finish && on_finish(apply, target) && hooks.selection_mode && hooks.selection_mode() == 1;
  if (next) {
    LoadTarget();
    if (hooks.synchronize_cutting_planes) hooks.synchronize_cutting_planes();
    return;
  }
  deactivate();
  if (form) form->widgetPositioning->hide();
  if (hooks.halt_camera) hooks.halt_camera();
  if (hooks.synchronize_cutting_planes) hooks.synchronize_cutting_planes();
}

void Positioning::UpdateMatrix() {
  // A target without a matrix is described by translation and rotation alone.
  if (target.has_matrix) target.matrix = euler_transform(target.translation, target.rotation);
}

void Positioning::NotifyChanged(bool notify, bool final_change) {
  // The matrix is refreshed before the callback so that the owner never sees it lag behind the
  // angles. final_change tells finished changes from the intermediate ones of a drag.
  if (notify) {
    UpdateMatrix();
    if (on_changed) on_changed(target, final_change);
  }
  if (form) {
    // OK needs a real difference from the initial state and no pending surface or point selection.
    // This is evaluated even without notification.
    const bool changed = positioning_state_changed({target.initial_translation, target.initial_rotation},
                                                   CurrentState());
    form->positioningOk->setEnabled(target.center_kind != 3 && target.orientation != 2 && changed);
  }
}

void Positioning::SetState(const PVec3& translation, const PVec3& rotation) {
  // Undo and redo come through here, since begin_step stores this call as the step's apply
  // function. The target is updated before SetValue runs for the translation (0) and the rotation
  // (1).
  target.translation = translation;
  target.rotation = rotation;
  SetValue(0, -3, 0);
  SetValue(1, -3, 0);
  NotifyChanged(true, true);
}

void Positioning::begin_step() {
  pending = std::make_unique<UndoPositioning>();
  pending->before = CurrentState();
  // The captured pointer makes the step depend on this object, which must outlive any undo entry
  // that can still be applied.
  pending->apply = [this](const PositioningState& s) { SetState(s.first, s.second); };
}

void Positioning::record(std::unique_ptr<UndoPositioning> step) {
  // While the manager is blocked, as during snapping, the step is dropped but the change to the
  // target remains.
  if (undo->IsBlocked()) return;
  UndoPositioning* made = undo->Add<UndoPositioning>();
  if (!made) return;
  made->before = step->before;
  made->after = step->after;
  made->apply = std::move(step->apply);
}

void Positioning::add_step_if_changed(bool notify) {
  if (!pending) return;
  // The step is moved out of pending before anything is called, so pending is empty even if a
  // callback throws. A click that moved nothing leaves no undo entry.
  pending->after = CurrentState();
  std::unique_ptr<UndoPositioning> step = std::move(pending);
  if (step->IsChange()) {
    record(std::move(step));
    if (notify) NotifyChanged(true, true);
  }
}

// ---- handles and dragging ----

void Positioning::InitializeShader() {
  if (!QOpenGLContext::currentContext()) return;  // no view yet (tests build the panel alone)
  initializeOpenGLFunctions();
  gl_ready = link_domain_program(program);
}

void Positioning::ReleaseShader() {
  program.removeAllShaders();
  gl_ready = false;
}

double Positioning::handle_scale(const PVec3& c) const {
  // Gives the screen length of one unit along the camera's right vector at the point c. Handles
  // are scaled by its inverse: at 0.5 DrawManipulators uses 0.25 / 0.5 = 0.5. The fallback of 1
  // covers zero and non-finite results, for example from a point in the camera plane.
  if (!hooks.camera) return 1.0;
  const QMatrix4x4 vp = hooks.camera->GetViewProjection();
  auto ndc = [&](const PVec3& p) {
    const QVector4D h = vp * QVector4D(to_q(p), 1.0f);
    return QVector2D(h.x() / h.w(), h.y() / h.w());
  };
  const double s = static_cast<double>((ndc(c + hooks.camera->GetRight()) - ndc(c)).length());
  return s > 0.0 && std::isfinite(s) ? s : 1.0;
}

const KestMath::Matrix3x3 Positioning::view_rotation() const {
  if (!hooks.camera) return KestMath::Matrix3x3();
  const std::array<double, 9> v = ToMatrix3x3(hooks.camera->GetView());
  return KestMath::Matrix3x3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

int Positioning::VisibleHandles() const {
  if (mode == 0 || target.orientation == 2 || pick_state != 0 || target.center_kind == 3) return 0;
  // Bit n stands for picking number n + 1: bits 0 to 2 are the arrows, 3 to 5 the rings and 7 the
  // centre marker. Moving and rotating together give 7 + 56 + 128 = 191.
  int bits = 0;
  if (open_editor == 0) {
    if (target.can_translate) bits |= 7;
  } else if (open_editor == 1) {
    if (target.can_rotate) bits |= 7 << 3;
  } else {
    if (target.can_translate) bits |= 7;
    // Orientation 3 leaves only the ring of the second axis, which makes the result 7 + 16 + 128 =
    // 151.
    if (target.can_rotate) bits |= target.orientation == 3 ? (1 << 4) : (7 << 3);
  }
  if (bits) bits |= 1 << 7;
  return bits;
}

void Positioning::DrawManipulators(bool picking_pass) {
  const int bits = VisibleHandles();
  if (bits == 0 || !gl_ready || !hooks.camera || !hooks.meshes) return;
  // An open editor shows the axes its numbers refer to: the fixed coordinate axes for the
  // translation, the columns of the target's matrix for the rotation. Otherwise the axes of the
  // chosen orientation are used.
  std::array<PVec3, 3> axes = target.axes;
  if (open_editor == 0) {
    axes = {PVec3(1, 0, 0), PVec3(0, 1, 0), PVec3(0, 0, 1)};
  } else if (open_editor == 1) {
    const KestMath::Matrix4x4& m = target.matrix;
    axes = {PVec3(m(0, 0), m(1, 0), m(2, 0)), PVec3(m(0, 1), m(1, 1), m(2, 1)), PVec3(m(0, 2), m(1, 2), m(2, 2))};
  }
  const PVec3 c = target.translation + target.center_offset;
  const double k = 0.25 / handle_scale(c);
  if (!program.bind()) return;
  hooks.camera->SetShaderMatrices(program);
  program.setUniformValue("pickingType", picking_pass ? 2 : 1);
  program.setUniformValue("selectedIndex", selected_handle);
  // Handles must stay reachable when geometry covers them: picking ignores depth, while the
  // visible pass clears it and draws on top.
  if (picking_pass)
    glDisable(GL_DEPTH_TEST);
  else
    glClear(GL_DEPTH_BUFFER_BIT);
  for (int i = 0; i < 3; ++i) {
    if (!(bits & (1 << i))) continue;
    const PVec3 a = axes[static_cast<std::size_t>(i)];
    QMatrix4x4 model;
    model.translate(to_q(c));
    // The arrow mesh points along +y. For an axis already there the turn is skipped, because two
    // parallel vectors define no rotation axis. The clamp keeps rounding errors from pushing acos
    // outside its range.
    if (a.y < 0.9999999) {
      const PVec3 r = KestMath::rotation_axis({0, 1, 0}, a);
      model.rotate(static_cast<float>(std::acos(std::clamp(a.y, -1.0, 1.0)) * 180.0 / kPi), to_q(r));
    }
    model.scale(static_cast<float>(k));
    program.setUniformValue("model", model);
    program.setUniformValue("pickingIndex", i + 1);
    hooks.meshes->DrawPosition();
  }
  for (int i = 0; i < 3; ++i) {
    if (!(bits & (1 << (3 + i)))) continue;
    const PVec3 a = axes[static_cast<std::size_t>(i)];
    QMatrix4x4 model;
    model.translate(to_q(c));
    // The ring mesh is centred on the x axis, so here the turn starts from +x.
    if (a.x < 0.9999999) {
      const PVec3 r = KestMath::rotation_axis({1, 0, 0}, a);
      model.rotate(static_cast<float>(std::acos(std::clamp(a.x, -1.0, 1.0)) * 180.0 / kPi), to_q(r));
    }
    model.scale(static_cast<float>(1.05 * k));
    program.setUniformValue("model", model);
    program.setUniformValue("pickingIndex", 4 + i);
    hooks.meshes->DrawRotation();
  }
  // Drawn last, so in the picking pass the marker wins over arrows and rings at the centre.
  QMatrix4x4 model;
  model.translate(to_q(c));
  model.scale(static_cast<float>(0.025 * k));
  program.setUniformValue("model", model);
  program.setUniformValue("pickingIndex", 8);
  hooks.meshes->DrawSphere();
  if (picking_pass) glEnable(GL_DEPTH_TEST);
  program.release();
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->check_gl_error(__FILE__, __LINE__);
}

int Positioning::picking(int id, int x, int y) {
  try {
    // With pending dropped, the following mouse release finds nothing to record, and the exception
    // still reaches the caller.
    return drag(id, x, y);
  } catch (...) {
    // A failing owner callback ends the gesture: nothing half-done is recorded.
    pending.reset();
    clear_drag();
    throw;
  }
}

int Positioning::drag(int id, int x, int y) {
  // A result of -1 means the gesture is not handled here. Once a handle is held, id no longer
  // matters, so the pointer may leave the handle during the drag.
  if (mode == 0 || (selected_handle == 0 && id == 0)) return -1;
  if (pick_state != 0 || target.orientation == 2 || target.center_kind == 3) return -1;
  // The first call only grabs the handle and saves the state for undo; motion is measured from the
  // next call on.
  if (selected_handle == 0) {
    selected_handle = id;
    last_x = x;
    last_y = y;
    remainder = 0.0;
    begin_step();
    return id;
  }
  const bool shift = hooks.shift_held && hooks.shift_held();
  const bool ctrl = hooks.ctrl_held && hooks.ctrl_held();
  if (selected_handle >= 1 && selected_handle <= 3) {
    const PVec3 a = target.axes[static_cast<std::size_t>(selected_handle - 1)];
    // The view rotation shows where the axis points on screen. Only x and y are used below, so an
    // axis facing the viewer barely responds.
    const PVec3 a_view = (view_rotation() * a).normalized_or_zero();
    const double f = ctrl ? 0.25 : 1.0;
    const double s = handle_scale(target.translation + target.center_offset);
    // At a handle scale of 0.5, 500 pixels along an axis in the screen plane give 500 * 0.001 /
    // 0.5 = 1 unit. The remainder of earlier calls is added, so slow movements are not lost.
    const double amount =
        ((x - last_x) * a_view.x + (last_y - y) * a_view.y) * (0.001 / s * f) + remainder;
    // Shift moves smoothly; otherwise the target advances in whole units. An amount of -2.3 moves
    // by -2 and carries -0.3 over to the next call.
    if (shift) {
      remainder = 0.0;
      Translate(a * amount);
    } else if (std::fabs(amount) < 1.0) {
      remainder = amount;
    } else {
      const double whole = std::floor(std::fabs(amount));
      const double sign = amount < 0 ? -1.0 : 1.0;
      Translate(a * (sign * whole));
      remainder = sign * (std::fabs(amount) - whole);
    }
  } else if (selected_handle >= 4 && selected_handle <= 6) {
    const PVec3 a = target.axes[static_cast<std::size_t>(selected_handle - 4)];
    // Only horizontal movement turns a ring, with leftward as positive. 22 pixels to the left give
    // 5.5 degrees: 5 are applied and 0.5 is carried over. Shift applies the angle directly at a
    // finer rate.
    double step = shift ? 0.1 : 0.25;
    if (ctrl) step *= 0.25;
    const double amount = (last_x - x) * step + remainder;
    double angle = 0.0;
    if (shift) {
      remainder = 0.0;
      angle = amount;
    } else if (std::fabs(amount) < 5.0) {
      remainder = amount;
    } else {
      const double sign = amount < 0 ? -1.0 : 1.0;
      angle = sign * 5.0 * std::floor(std::fabs(amount) / 5.0);
      remainder = amount - angle;
    }
    // RotateAbout does not notify anyone, unlike Translate, so it is done here, and only when a
    // full step was reached.
    if (angle != 0.0) {
      RotateAbout(a, angle);
      SetValue(1, -3, 0);
      NotifyChanged(true, false);
    }
  } else if (selected_handle == 8) {
    return 8;
  } else {
    return -1;
  }
  // The position advances even if nothing moved, because the distance is already held in the
  // remainder.
  last_x = x;
  last_y = y;
  return selected_handle;
}

void Positioning::Translate(const PVec3& d) {
  target.translation += d;
  // A fixed centre must stay put while the target moves: going from 10 to 12 with an offset of 3
  // changes the offset to 1, and the centre remains at 13.
  if (target.center_kind == 4 && !target.center_moves) target.center_offset -= d;
  SetValue(0, -3, 0);
  NotifyChanged(true, false);
}

void Positioning::RotateAbout(const PVec3& axis, double degrees) {
  // Multiplying from the left turns about the given axis in the outer coordinates, not about the
  // target's own rotated axis. The result is stored as Euler angles again.
  const KestMath::Matrix3x3 q = KestMath::rotation_matrix_degrees(axis, degrees);
  target.rotation = matrix_to_euler_xyz(KestMath::multiply3x3(q, euler_rotation(target.rotation))).second;
  // Keeps the rotation centre in place by moving the target around it. With the target at 0 and an
  // offset of (1,0,0), 180 degrees about z turn the offset to (-1,0,0), the target goes to
  // (2,0,0), and the centre stays at (1,0,0).
  if (target.center_offset.length() > 0.0) {
    const PVec3 c = target.translation + target.center_offset;
    const PVec3 turned = q * target.center_offset;
    target.translation = c - turned;
    target.center_offset = turned;
  }
}

void Positioning::OnMouseRelease() {
  // Released before any callback runs, so the next call to picking starts a new gesture even after
  // an exception.
  selected_handle = 0;
  try {
    if (pending) add_step_if_changed(true);
  } catch (...) {
    pending.reset();
    throw;
  }
  pending.reset();
}

void Positioning::action_rotate(int ring, double degrees) {
  if (ring < 4 || ring > 6) return;
  // A menu rotation is a complete step by itself: it is recorded at once, without the test for a
  // change, and reported as final. Rings 4 to 6 map to axes 0 to 2.
  begin_step();
  RotateAbout(target.axes[static_cast<std::size_t>(ring - 4)], degrees);
  pending->after = CurrentState();
  record(std::move(pending));
  pending.reset();
  SetValue(1, -3, 0);
  NotifyChanged(true, true);
}

void Positioning::BuildRotateMenu(int ring, int global_x, int global_y) {
  // Held as a member because popup() returns immediately and the menu has to live until the user
  // chooses. Building a new one destroys the previous one.
  rotate_menu = std::make_unique<QMenu>(hooks.main_window);
  for (int a : {90, 180, 270})
    QObject::connect(rotate_menu->addAction(QStringLiteral("Rotate %1 degrees").arg(a)), &QAction::triggered,
                     [this, ring, a](bool) { run_tool_handler([&] { action_rotate(ring, a); }); });
  QObject::connect(rotate_menu->addAction(QStringLiteral("Rotate Individual")), &QAction::triggered,
                   [this, ring](bool) {
                     run_tool_handler([&] {
                       if (!hooks.prompt_number) return;
                       // An empty result means no number was entered, and nothing is rotated.
                       if (std::optional<double> v = hooks.prompt_number(QStringLiteral("Enter Degree:"), -360, 360, 3, 0))
                         action_rotate(ring, *v);
                     });
                   });
  if (hooks.halt_camera) hooks.halt_camera();
  // With this variable set the menu is built but not opened, so its actions can be triggered
  // without user input.
  if (!qEnvironmentVariableIsSet("QUORLITEX_TESTING")) rotate_menu->popup(QPoint(global_x, global_y));
}

void Positioning::DrawMarkers(QOpenGLShaderProgram& shader) {
  if (mode == 0 || !hooks.picking) return;
  if (target.center_kind == 3) {
    // The point has no marker until one is picked; the x value kPositioningUnset says that none
    // is. In this mode the snapping markers below are not drawn.
    if (target.center_offset.x != kPositioningUnset)
      hooks.picking->DrawPointMarker(shader, 0, target.translation + target.center_offset);
    return;
  }
  if (pick_state == 0) return;
  for (const SnapElement* e : {&item, &anchor}) {
    // A primitive of -1 means that nothing has been picked for this element yet.
    if (e->primitive == -1) continue;
    // VertexOrEdge is decided by the data: without a first end point it is a vertex, otherwise an
    // edge from first to second. Other kinds, such as planes and cylinders, get no marker here.
    if (e->kind == SnapElement::Vertex || (e->kind == SnapElement::VertexOrEdge && e->first.x == kPositioningUnset))
      hooks.picking->DrawPointMarker(shader, 0, e->point);
    else if (e->kind == SnapElement::Edge || e->kind == SnapElement::VertexOrEdge)
      hooks.picking->DrawMarker(shader, 0, e->first, e->second, false);
  }
}

}  // namespace quorlitex
