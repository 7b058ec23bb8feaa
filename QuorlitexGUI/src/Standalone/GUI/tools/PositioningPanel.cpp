// The positioning panel: frames, rotation centres, the value editors and their connections.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

// Builds the controls that edit a target's placement and keeps them in step with that state.
// build_menus wires buttons and menus; their handlers go through SetValue, SetOrientation,
// SetRotationCenter or PickSurface, which change target. UpdatePanel then derives visibility,
// enabled state, width and box contents from target, so it can run after a change of state. Group
// 0 means position and group 1 rotation, in the box array, the popup menus and SetValue alike. The
// hooks have to be filled in before build_menus, because icons, the factory and the main window
// are read while the widgets are built.
QIcon icon_of(const Positioning::Hooks& hooks, const char* name) {
  return hooks.icon ? hooks.icon(QString::fromLatin1(name)) : QIcon();
}

// The menus have no action group, so exclusivity is made here: the entry at index is checked and
// the others are cleared. Clicking an entry that is already checked would toggle it off, and this
// call puts the mark back. An index outside the menu clears the marks and leaves the button icon
// as it was.
void check_only(QMenu* menu, int index, QToolButton* button) {
  if (!menu) return;
  const QList<QAction*> actions = menu->actions();
  for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == index);
  if (button && index >= 0 && index < actions.size()) button->setIcon(actions[index]->icon());
}

// Writes a box without its valueChanged reaching SetValue. Absolute and relative boxes update each
// other, so an unblocked write would call back into the code that is doing the writing. The
// earlier blocking state is restored instead of plain false, which keeps an outer block in force.
void set_silently(QDoubleSpinBox* box, double value) {
  if (!box) return;
  const bool blocked = box->blockSignals(true);
  box->setValue(value);
  box->blockSignals(blocked);
}

}  // namespace

QDoubleSpinBox* Positioning::ValueBox(int group, int index) const {
  // Position has six boxes and rotation nine, so index 7 is accepted for group 1 and gives null
  // for group 0.
  if (group < 0 || group > 1 || index < 0 || index >= (group == 0 ? 6 : 9)) return nullptr;
  return boxes[group][index];
}

// Builds the popup of one value editor. Boxes 0 to 2 hold absolute values and 3 to 5 values
// relative to the initial state; rotation adds 6 to 8, the angles for a freely chosen axis order.
void Positioning::build_value_editor(int group) {
  QToolButton* button = group == 0 ? form->positioningPosition : form->positioningRotation;
  auto* menu = new QMenu(button);
  auto* box = new QGroupBox(group == 0 ? QStringLiteral("Position") : QStringLiteral("Rotation in Euler Angles (XYZ)"));
  box->setProperty("hasTitle", true);
  QVBoxLayout* layout = hooks.factory ? hooks.factory->CreateVBoxLayout(LayoutMargins::Normal, LayoutSpacing::Small)
                                      : new QVBoxLayout;
  box->setLayout(layout);
  const int count = group == 0 ? 6 : 9;
  for (int i = 0; i < count; ++i) {
    auto* spin = new QDoubleSpinBox;
    spin->setFixedWidth(85);
    spin->setRange(-9999.99, 9999.99);
    spin->setDecimals(4);
    boxes[group][i] = spin;
    // Only the first six boxes act while being edited. The three extra angles mean something only
    // together with the chosen order, so they are read when SetEulerAngles runs.
    if (i < 6)
      QObject::connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), [this, group, i](double v) {
        run_tool_handler([&] {
          SetValue(group, i, v);
          NotifyChanged(true, true);
        });
      });
  }
  const QString what = group == 0 ? QStringLiteral("Position") : QStringLiteral("Rotation");
  for (int row = 0; row < 2; ++row) {
    auto* h = new QHBoxLayout;
    auto* label = new QLabel(row == 0 ? QStringLiteral("absolute:") : QStringLiteral("relative:"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    h->addWidget(label);
    h->addWidget(new QLabel(QStringLiteral("(")));
    // Row 0 takes boxes 0 to 2 and row 1 takes 3 to 5, for example row 1 with k 2 is box 5.
    for (int k = 0; k < 3; ++k) h->addWidget(boxes[group][3 * row + k]);
    h->addWidget(new QLabel(QStringLiteral(")")));
    auto* reset = new QToolButton;
    reset->setIcon(icon_of(hooks, "button_reload"));
    reset->setFixedSize(25, 25);
    reset->setIconSize(QSize(20, 20));
    reset->setPopupMode(QToolButton::InstantPopup);
    reset->setAutoRaise(true);
    reset->setToolTip(QStringLiteral("Reset") + (row == 0 ? QStringLiteral(" Absolute ") : QStringLiteral(" Relative ")) + what);
    reset->setObjectName(QStringLiteral("positioningReset%1%2").arg(group).arg(row));
    QObject::connect(reset, &QToolButton::clicked, [this, group, row](bool) {
      run_tool_handler([&] {
        // Code -2 sets the current value to zero and -1 returns it to the initial one. With an
        // initial 5 and a current 8, the absolute reset shows 0 and -5, while the relative reset
        // shows 5 and 0.
        SetValue(group, row == 0 ? -2 : -1, 0);
        NotifyChanged(true, true);
      });
    });
    h->addWidget(reset);
    layout->addLayout(h);
  }
  if (group == 1) {
    if (hooks.factory) layout->addWidget(hooks.factory->CreateLine(false));
    auto* v = new QVBoxLayout;
    auto* first = new QHBoxLayout;
    first->addWidget(hooks.factory ? static_cast<QWidget*>(hooks.factory->CreateLabelWithInfo(
                                         QStringLiteral("Set Euler Angle"), QStringLiteral("Define the order of rotations")))
                                   : new QLabel(QStringLiteral("Set Euler Angle")));
    order_box = new QComboBox;
    order_box->addItems({"ZXZ", "ZYZ", "YZY", "YXY", "XYX", "ZYX", "ZXY", "YZX", "YXZ", "XYZ", "XZY"});
    // Selected before the signal is connected, so the default order does not trigger the handler
    // during construction.
    order_box->setCurrentText(QStringLiteral("XYZ"));
    // Choosing another order only rewrites the boxes from the current rotation (code -3). The
    // target turns when the Set button is pressed.
    QObject::connect(order_box, qOverload<int>(&QComboBox::currentIndexChanged),
                     [this](int) { run_tool_handler([&] { SetValue(1, -3, 0); }); });
    first->addWidget(order_box);
    set_euler_button = new QPushButton(QStringLiteral("Set"));
    QObject::connect(set_euler_button, &QPushButton::clicked, [this](bool) { run_tool_handler([&] { SetEulerAngles(); }); });
    first->addWidget(set_euler_button);
    v->addLayout(first);
    auto* second = new QHBoxLayout;
    second->addWidget(new QLabel(QStringLiteral("Values:")));
    second->addWidget(new QLabel(QStringLiteral("(")));
    for (int k = 6; k < 9; ++k) second->addWidget(boxes[1][k]);
    second->addWidget(new QLabel(QStringLiteral(")")));
    v->addLayout(second);
    layout->addLayout(v);
  }
  auto* holder = new QWidget;
  auto* outer = new QHBoxLayout(holder);
  outer->addWidget(box);
  // The action is a child of the main window, so it is not deleted together with the menu. It
  // takes ownership of holder through setDefaultWidget, and with it the box and its spin boxes.
  auto* action = new QWidgetAction(hooks.main_window);
  action->setDefaultWidget(holder);
  menu->addAction(action);
  button->setMenu(menu);
  editor_menus[group] = menu;
  QObject::connect(menu, &QMenu::aboutToShow, [this, group] { run_tool_handler([&] { OnEditorMenuShown(group); }); });
  QObject::connect(menu, &QMenu::aboutToHide, [this, group] { run_tool_handler([&] { OnEditorMenuHidden(group); }); });
}

// Opens the pending step that OnEditorMenuHidden closes, so the edits made while the popup is open
// are compared as a whole and not box by box.
void Positioning::OnEditorMenuShown(int group) {
  begin_step();
  open_editor = group;
}

void Positioning::OnEditorMenuHidden(int group) {
  // The change has to be examined before pending is dropped, since the step begun on opening lives
  // there.
  add_step_if_changed(true);
  pending.reset();
  // Only its own mark is cleared; if the other editor has already registered itself, its index
  // stays.
  if (open_editor == group) open_editor = -1;
}

// Does nothing without a form. Otherwise it creates both value editors, the axis, centre and
// snapping menus, and the connections of the edit, remove, OK and cancel buttons.
void Positioning::build_menus() {
  if (!form) return;
  for (QToolButton* b : {form->positioningAxis, form->positioningCenter, form->positioningRotation,
                         form->positioningPosition, form->positioningSnapping, form->positioningEdit,
                         form->positioningRemove, form->positioningOk, form->positioningCancel}) {
    b->setFixedSize(34, 34);
    b->setIconSize(QSize(25, 25));
    b->setPopupMode(QToolButton::InstantPopup);
    b->setAutoRaise(true);
  }
  build_value_editor(0);
  build_value_editor(1);
  auto make_menu = [this](QToolButton* button, std::initializer_list<std::pair<const char*, const char*>> entries) {
    auto* menu = new QMenu(button);
    int data = 0;
    for (const auto& [text, icon] : entries) {
      QAction* a = menu->addAction(icon_of(hooks, icon), QString::fromLatin1(text));
      a->setCheckable(true);
      // The position in the list is stored as the entry's data. The axis handler uses it directly
      // as an orientation number, so reordering those entries would change what they select.
      a->setData(data++);
    }
    button->setMenu(menu);
    return menu;
  };
  axis_menu = make_menu(form->positioningAxis,
                        {{"Global", "coordinate_axis"}, {"Local", "selection_part"}, {"Surface", "surface_plane"}});
  center_menu = make_menu(form->positioningCenter, {{"Object Origin", "selection_assembly"},
                                                    {"Bounding Box Center", "display_wireframe"},
                                                    {"Origin", "virtual_net_set"},
                                                    {"Individual Point", "virtual_net_point"}});
  QObject::connect(axis_menu, &QMenu::triggered, [this](QAction* a) {
    run_tool_handler([&] {
      check_only(axis_menu, axis_menu->actions().indexOf(a), form->positioningAxis);
      const int d = a->data().toInt();
      // Global and Local take effect at once. Surface only starts a pick: code -2 puts the
      // orientation into the waiting state 2 until a surface is clicked.
      if (d == 0 || d == 1)
        SetOrientation(true, d);
      else if (d == 2)
        PickSurface(-2, false);
    });
  });
  QObject::connect(center_menu, &QMenu::triggered, [this](QAction* a) {
    run_tool_handler([&] {
      check_only(center_menu, center_menu->actions().indexOf(a), form->positioningCenter);
      // Translates menu order to center_kind: Object Origin is 1, Bounding Box Center 0, Origin 2
      // and Individual Point 3, which waits for a pick. UpdatePanel holds the inverse mapping, so
      // both must change together.
      static const int kinds[] = {1, 0, 2, 3};
      const int d = a->data().toInt();
      if (d < 0 || d > 3) return;
      SetRotationCenter(true, kinds[d]);
    });
  });
  QObject::connect(form->positioningEdit, &QToolButton::clicked, [this](bool) { run_tool_handler([&] { StartEditing(); }); });
  QObject::connect(form->positioningRemove, &QToolButton::clicked, [this](bool) {
    run_tool_handler([&] {
      if (on_remove) on_remove(target);
    });
  });
  QObject::connect(form->positioningOk, &QToolButton::clicked, [this](bool) {
    run_tool_handler([&] {
      // The OK button is shared: during snapping it applies the snap and returns to normal
      // editing, otherwise it finishes the whole edit.
      if (snapping_mode != 0)
        snappingApply(true);
      else
        Finish(1);
    });
  });
  QObject::connect(form->positioningCancel, &QToolButton::clicked, [this](bool) {
    run_tool_handler([&] {
      // Cancel leaves the innermost state first: snapping, then a surface pick, then a centre
      // pick, and only with none of these active the edit itself. An abandoned surface pick falls
      // back to global axes and an abandoned centre pick to the object origin.
      if (snapping_mode != 0) {
        EndSnapping();
      } else if (target.orientation == 2) {
        PickSurface(-3, false);
      } else if (target.center_kind != 3) {
        Finish(0);
      } else {
        SetRotationCenter(true, 1);
        UpdatePanel();
      }
    });
  });
  // Snapping: the functions, the element kinds and the element buttons.
  snapping_menu = new QMenu(form->positioningSnapping);
  // The loop number becomes snapping_mode: 1 parallel, 2 coincident, 3 distance. It is captured by
  // value because the handler runs long after the loop has ended.
  for (int m = 1; m <= 3; ++m) {
    static const char* const texts[] = {"Set Parallel", "Set Coincident", "Set Distance"};
    QObject::connect(snapping_menu->addAction(QString::fromLatin1(texts[m - 1])), &QAction::triggered,
                     [this, m](bool) { run_tool_handler([&] { StartSnapping(m); }); });
  }
  snapping_menu->addSeparator();
  QObject::connect(snapping_menu->addAction(QStringLiteral("Set From Matrix")), &QAction::triggered,
                   [this](bool) { run_tool_handler([&] { snappingMatrixDialog(); }); });
  form->positioningSnapping->setMenu(snapping_menu);
  QToolButton* narrow[2] = {form->positioningSnappingMenu1, form->positioningSnappingMenu2};
  QToolButton* element[2] = {form->positioningSnappingElement1, form->positioningSnappingElement2};
  for (int e = 0; e < 2; ++e) {
    auto* menu = new QMenu(narrow[e]);
    int data = 0;
    // The entry data becomes SnapElement::kind in OnSnappingElementChosen, and UpdateSnappingPanel
    // uses the kind as a menu index, so this order has to match the numbering of the kinds.
    for (const auto& [text, icon] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Vertex", "surface_sphere"}, {"Edge", "distance_edge"}, {"Plane", "surface_plane"}, {"Cylinder", "surface_cylinder"}}) {
      QAction* a = menu->addAction(icon_of(hooks, icon), QString::fromLatin1(text));
      a->setCheckable(true);
      a->setData(data++);
    }
    check_only(menu, 0, element[e]);
    narrow[e]->setMenu(menu);
    narrow[e]->setPopupMode(QToolButton::InstantPopup);
    element_menus[e] = menu;
    element[e]->setCheckable(true);
    // The elements are passed on as 2 for the item and 3 for the anchor, the same numbers
    // pick_state uses while one of them is being picked.
    QObject::connect(menu, &QMenu::triggered,
                     [this, e](QAction* a) { run_tool_handler([&] { OnSnappingElementChosen(e + 2, a); }); });
    QObject::connect(element[e], &QToolButton::clicked,
                     [this, e](bool) { run_tool_handler([&] { OnSnappingElementClicked(e + 2); }); });
  }
  // The distance cannot be negative; ComputeSnapping works out from the geometry on which side of
  // the anchor the item ends up.
  form->positioningSnappingValue->setRange(0, 9999.9999);
  form->positioningSnappingValue->setDecimals(4);
}

// Shifts the translation after a rotation so that the box centre stays where it was. It needs
// center_offset to still hold the centre turned by the previous rotation. With box centre (1,0,0),
// no translation and a turn that takes x to y, the offset goes from (1,0,0) to (0,1,0), the
// translation becomes (1,-1,0), and their sum is (1,0,0) again.
void Positioning::keep_box_center() {
  const KestMath::Matrix3x3 r = euler_rotation(target.rotation);
  const PVec3 turned = r * target.box_center;
  target.translation += target.center_offset - turned;
  target.center_offset = turned;
}

// Sets one component or runs a code, and keeps both rows of boxes matching: 0 to 2 absolute, 3 to
// 5 relative, -1 back to the initial value, -2 to zero, -3 only rewrite the boxes. With an initial
// 10, entering 2.5 in a relative box makes the value and its absolute box 12.5.
void Positioning::SetValue(int group, int i, double x) {
  if (group < 0 || group > 1) return;
  PVec3& cur = group == 0 ? target.translation : target.rotation;
  const PVec3& init = group == 0 ? target.initial_translation : target.initial_rotation;
  QDoubleSpinBox* const* b = boxes[group];
  if (i == -2) cur = PVec3();
  if (i == -1) cur = init;
  if (i >= 0 && i <= 2) {
    cur[static_cast<std::size_t>(i)] = x;
    // Just the partner box is written; the one being edited already shows the value, and rewriting
    // it would disturb the typing.
    set_silently(b[3 + i], x - init[static_cast<std::size_t>(i)]);
  } else if (i >= 3 && i <= 5) {
    const std::size_t k = static_cast<std::size_t>(i - 3);
    cur[k] = init[k] + x;
    set_silently(b[k], cur[k]);
  }
  if (i == -3 || i == -2) {
    for (std::size_t k = 0; k < 3; ++k) {
      set_silently(b[k], cur[k]);
      set_silently(b[3 + k], cur[k] - init[k]);
    }
  } else if (i == -1) {
    for (std::size_t k = 0; k < 3; ++k) {
      set_silently(b[k], cur[k]);
      set_silently(b[3 + k], 0.0);
    }
  }
  // Turning about the box centre also moves the target, so the position boxes are rewritten too.
  // The nested calls use -3, which this condition excludes, and so the recursion ends after one
  // level.
  if (group == 1 && i != -3 && target.center_kind == 0) {
    keep_box_center();
    SetValue(0, -3, 0);
    SetValue(1, -3, 0);
    NotifyChanged(true, true);
  }
  // Local axes turn with the target, hence they are read again from the fresh matrix. Its columns
  // are the images of the x, y and z unit vectors.
  if (target.orientation == 1) {
    UpdateMatrix();
    const KestMath::Matrix4x4& m = target.matrix;
    target.axes = {PVec3(m(0, 0), m(1, 0), m(2, 0)), PVec3(m(0, 1), m(1, 1), m(2, 1)), PVec3(m(0, 2), m(1, 2), m(2, 2))};
  }
  // Recomputes the offset for the unchanged kind. Passing true here would loop without end,
  // because UpdatePanel itself calls SetValue.
  SetRotationCenter(false, target.center_kind);
}

// Orientation 0 uses the world axes, 1 the target's own, 2 waits for a surface and 3 is built on a
// picked surface axis. Without set, only the local axes are recomputed and the panel is left
// alone.
void Positioning::SetOrientation(bool set, int kind) {
  if (set) target.orientation = kind;
  switch (target.orientation) {
    case 0:
      if (set) target.axes = {PVec3(1, 0, 0), PVec3(0, 1, 0), PVec3(0, 0, 1)};
      break;
    case 1: {
      UpdateMatrix();
      const KestMath::Matrix4x4& m = target.matrix;
      target.axes = {PVec3(m(0, 0), m(1, 0), m(2, 0)), PVec3(m(0, 1), m(1, 1), m(2, 1)), PVec3(m(0, 2), m(1, 2), m(2, 2))};
      break;
    }
    case 2:
      // Until a surface is clicked there is no valid frame, so the axes carry the unset marker.
      if (set) target.axes.fill(PVec3(kPositioningUnset, kPositioningUnset, kPositioningUnset));
      break;
    case 3:
      if (set) {
        // Relies on PickSurface having stored the surface axis in axes[1]; the other two are
        // derived from it. As axes[1] stays untouched, repeating the call is harmless.
        const auto [u, v] = KestMath::perpendicular_pair(target.axes[1]);
        target.axes[0] = u;
        target.axes[2] = v;
      }
      break;
    default: break;
  }
  if (set) UpdatePanel();
}

// Maintains center_offset, the vector from the target's translation to the rotation centre. Kind 2
// puts the centre at the world origin, so a translation of (3,4,0) gives (-3,-4,0). Kind 4, a
// picked point, has no case here and keeps the offset stored by OnHover.
void Positioning::SetRotationCenter(bool set, int kind) {
  if (set) target.center_kind = kind;
  switch (target.center_kind) {
    case 0: {
      UpdateMatrix();
      const KestMath::Matrix4x4& m = target.matrix;
      const PVec3& b = target.box_center;
      // Only the rotation part of the matrix is applied; the offset is measured from the
      // translation, so adding that column would count it twice.
      target.center_offset = PVec3(m(0, 0) * b.x + m(0, 1) * b.y + m(0, 2) * b.z, m(1, 0) * b.x + m(1, 1) * b.y + m(1, 2) * b.z,
                                   m(2, 0) * b.x + m(2, 1) * b.y + m(2, 2) * b.z);
      break;
    }
    case 1: target.center_offset = PVec3(); break;
    case 2: target.center_offset = -target.translation; break;
    case 3:
      target.center_offset = PVec3(kPositioningUnset, kPositioningUnset, kPositioningUnset);
      target.center_moves = true;
      break;
    default: break;
  }
  HighlightSurfaces();
  if (set) UpdatePanel();
}

// Drives the choice of an axis from a surface: -2 starts it, -3 drops it, -1 means the pointer is
// over nothing, and an index from 0 is what lies under the pointer. A click accepts the axis,
// while hovering only updates the highlight.
void Positioning::PickSurface(int index, bool clicked) {
  if (index == -2) target.orientation = 2;
  if (index == -3) target.orientation = 0;
  if (index == -1) target.hovered_surface = -1;
  if (index >= 0 && hooks.session) {
    const KestGeometry::KestMesh& mesh = hooks.session->read().m_model;
    if (face_ids()) {
      if (!KestUtil::in_range(index, mesh.m_faces.size())) return;
      const KestGeometry::kest_Face& f = mesh.m_faces[static_cast<std::size_t>(index)];
      if (!KestUtil::in_range(f.surface, mesh.m_surfaces.size())) return;
      const auto& s = mesh.m_surfaces[static_cast<std::size_t>(f.surface)];
      // Other surface types are ignored by returning early, which leaves the previous hover and
      // the panel as they were.
      if (s.type < 1 || s.type > 3) return;
      target.hovered_surface = f.surface;
      if (clicked) {
        target.axes[1] = s.axis;
        target.orientation = 3;
        target.hovered_surface = -1;
      }
    } else {
      if (!KestUtil::in_range(index, mesh.m_global_surfaces.size())) return;
      const auto [component, local] = mesh.m_global_surfaces[static_cast<std::size_t>(index)];
      int type = 0;
      PVec3 origin, axis;
      if (!surface_of(component, local, type, origin, axis) || type < 1 || type > 3) return;
      // Here hovered_surface holds the global surface index, while the face branch stores the
      // face's surface number. HighlightSurfaces makes the same distinction, so the two have to
      // agree.
      target.hovered_surface = index;
      if (clicked) {
        target.axes[1] = axis;
        target.orientation = 3;
        target.hovered_surface = -1;
      }
    }
  }
  if (target.orientation == 2) HighlightSurfaces();
  // In state 2 this sets the axes to unset again, and after a click, in state 3, it completes the
  // frame around the axis just stored.
  SetOrientation(true, target.orientation);
  UpdatePanel();
}

// Multiplies three single-axis turns in the selected order and stores the result as XYZ angles.
// The order ZXZ with 90, 0, 0 is simply a quarter turn about Z.
void Positioning::SetEulerAngles() {
  if (!order_box) return;
  const QString order = order_box->currentText();
  KestMath::Matrix3x3 r;
  for (int k = 0; k < 3 && k < order.size(); ++k) {
    const QChar c = order[k];
    const PVec3 axis = c == QLatin1Char('X') ? PVec3(1, 0, 0)
                       : c == QLatin1Char('Y') ? PVec3(0, 1, 0)
                       : c == QLatin1Char('Z') ? PVec3(0, 0, 1)
                                               : PVec3();
    KestMath::Matrix3x3 rk;
    KestMath::rotation_matrix(rk, axis, boxes[1][6 + k]->value() * 3.14159265358979323846 / 180.0);
    // Each new turn is multiplied on the right, so with column vectors the last letter acts first
    // on a point.
    r = KestMath::multiply3x3(r, rk);
  }
  target.rotation = matrix_to_euler_xyz(r).second;
  // SetValue skips this correction for code -3, so it is made here, while center_offset still
  // belongs to the old rotation.
  if (target.center_kind == 0) keep_box_center();
  SetValue(0, -3, 0);
  SetValue(1, -3, 0);
  NotifyChanged(true, true);
}

// Works in a fixed sequence: visibility first, then enabled states and width, which read the
// hidden flags just set, then the boxes and the OK button.
void Positioning::UpdatePanel() {
  if (!form) return;
  Ui::Window& f = *form;
  f.widgetPositioning->setTitle(QString::fromStdString(target.editing ? target.edit_title : target.title));
  const bool line = target.editing && (target.can_translate || target.can_rotate || target.can_snap);
  const int gap = line ? 5 : 0;
  f.spacer17->changeSize(gap, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
  f.spacer18->changeSize(gap, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
  f.positioningLine->setVisible(line);
  f.positioningEdit->setVisible(!target.editing);
  f.positioningRemove->setVisible(!target.editing);
  f.positioningOk->setVisible(target.editing);
  f.positioningCancel->setVisible(target.editing);
  const bool plain = snapping_mode == 0 && target.editing;
  const bool moves = target.can_translate || target.can_rotate;
  f.positioningAxis->setVisible(plain && moves);
  f.positioningCenter->setVisible(plain && moves);
  f.positioningPosition->setVisible(plain && target.can_translate);
  f.positioningRotation->setVisible(plain && target.can_rotate);
  f.positioningSnapping->setVisible(plain && target.can_snap);
  f.positioningSnappingFrame->setVisible(snapping_mode != 0);
  f.positioningSnappingValue->setVisible(snapping_mode == 3);
  // While a point or surface is awaited, the other tools are disabled, leaving the click or Cancel
  // as ways out of the pick.
  const bool pending_pick = target.center_kind == 3 || target.orientation == 2;
  // Typed values are offered only for global or local axes with the box centre or object origin as
  // centre; a picked axis, a picked point or the world origin disables both editors.
  const bool simple = (target.orientation == 0 || target.orientation == 1) && (target.center_kind == 0 || target.center_kind == 1);
  // isVisibleTo: the panel itself may be hidden while the owner edits.
  auto shown = [&](QWidget* w) { return !w->isHidden(); };
  if (shown(f.positioningAxis)) {
    f.positioningAxis->setEnabled(!pending_pick);
    const int index = target.orientation == 0 ? 0 : target.orientation == 1 ? 1 : (target.orientation == 2 || target.orientation == 3) ? 2 : 0;
    check_only(axis_menu, index, f.positioningAxis);
  }
  if (shown(f.positioningCenter)) {
    f.positioningCenter->setEnabled(!pending_pick);
    const int k = target.center_kind;
    // Inverse of the table in build_menus. Kind 4, a point already picked, shows the same entry as
    // kind 3, where the pick is still pending.
    const int index = k == 1 ? 0 : k == 0 ? 1 : k == 2 ? 2 : (k == 3 || k == 4) ? 3 : 0;
    check_only(center_menu, index, f.positioningCenter);
  }
  if (shown(f.positioningPosition)) f.positioningPosition->setEnabled(!pending_pick && simple);
  if (shown(f.positioningRotation)) f.positioningRotation->setEnabled(!pending_pick && simple);
  if (shown(f.positioningSnapping)) f.positioningSnapping->setEnabled(!pending_pick);
  // The base of 102 includes 36 for each of the axis and centre buttons. Outside editing both are
  // hidden, leaving 30, and Edit and Remove bring it back to 102. With all move tools shown it is
  // 102 + 108 + 18 + 72 = 300.
  int w = 102;
  if (!shown(f.positioningAxis)) w -= 36;
  if (!shown(f.positioningCenter)) w -= 36;
  for (QWidget* b : {static_cast<QWidget*>(f.positioningPosition), static_cast<QWidget*>(f.positioningRotation),
                     static_cast<QWidget*>(f.positioningSnapping)})
    if (shown(b)) w += 36;
  if (shown(f.positioningSnappingFrame)) {
    if (shown(f.positioningSnappingValue)) {
      f.spacer16->changeSize(5, 20, QSizePolicy::Fixed, QSizePolicy::Fixed);
      w += 194;
    } else {
      f.spacer16->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
      w += 107;
    }
  }
  if (shown(f.positioningLine)) w += 18;
  for (QWidget* b : {static_cast<QWidget*>(f.positioningEdit), static_cast<QWidget*>(f.positioningRemove),
                     static_cast<QWidget*>(f.positioningOk), static_cast<QWidget*>(f.positioningCancel)})
    if (shown(b)) w += 36;
  // A narrow panel is widened by the spacer: content of 102 with a minimum of 300 gets a spacer of
  // 198. panel_width below keeps the unpadded width.
  if (w < target.min_panel_width) {
    f.widgetPositioning->setFixedWidth(target.min_panel_width);
    f.positioningSpacer3->setFixedWidth(target.min_panel_width - w);
  } else {
    f.widgetPositioning->setFixedWidth(w);
    f.positioningSpacer3->setFixedWidth(0);
  }
  panel_width = w;
  // Changing the size of a spacer item does not make its layout recalculate, so the layout is
  // invalidated explicitly.
  if (f.widgetPositioning->layout()) f.widgetPositioning->layout()->invalidate();
  for (std::size_t k = 0; k < 3; ++k) {
    if (QDoubleSpinBox* b = boxes[0][3 + k]) b->setRange(-9999.99 - target.translation[k], 9999.99 - target.translation[k]);
    if (QDoubleSpinBox* b = boxes[1][3 + k]) b->setRange(-9999.99 - target.rotation[k], 9999.99 - target.rotation[k]);
  }
  SetValue(0, -3, 0);
  SetValue(1, -3, 0);
  const bool changed = positioning_state_changed({target.initial_translation, target.initial_rotation}, CurrentState());
  // OK needs a real difference from the initial state and no pending pick. During snapping
  // UpdateSnappingPanel has to run after this method, because it replaces this result with its own
  // test.
  f.positioningOk->setEnabled(target.center_kind != 3 && target.orientation != 2 && changed);
}

}  // namespace quorlitex
