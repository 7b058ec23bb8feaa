/*
 * Turns panel input and 3D mouse gestures into changes of the session's current domain and passes
 * the effects on through optional hooks. Panel handlers change the session under a write handle
 * and then call UpdatePanel, which refills the widgets from the session. addDomain starts an edit
 * by setting active; applyChanges keeps the new domain, cancelChanges removes it, and both clear
 * the flag. During an edit Draw renders handles under the same numbers that HandleMouse
 * interprets, and mouse and wheel input write straight to the domain. Drawing also needs the
 * camera and mesh hooks and a BuildShader call that succeeded with a current OpenGL context.
 */
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMatrix4x4>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVector4D>

#include <algorithm>
#include <cmath>

#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/SavedPathFilters.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Nets/DomainUpkeep.h"
#include "foundation/logging/Logger.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

using Vec3 = KestMath::Vec3Prototype<double>;

QVector3D to_q(const Vec3& v) { return QVector3D(float(v[0]), float(v[1]), float(v[2])); }

// Rotations that turn the +y of the plane and arrow meshes to the box faces +x, +y, +z,
// -x, -y, -z.
QMatrix4x4 face_rotation(int face) {
  QMatrix4x4 r;
  // The mesh already faces +y, so face 2 keeps the identity. Face 1 turns by -90 degrees about z,
  // which takes (0,1,0) to (1,0,0); face 4 turns the other way to reach -x.
  switch (face) {
    case 1: r.rotate(-90.0f, 0, 0, 1); break;
    case 2: break;
    case 3: r.rotate(90.0f, 1, 0, 0); break;
    case 4: r.rotate(90.0f, 0, 0, 1); break;
    case 5: r.rotate(180.0f, 1, 0, 0); break;
    case 6: r.rotate(-90.0f, 1, 0, 0); break;
    default: break;
  }
  return r;
}

Vec3 domain_centre(const KestElectrics::Domain& d) {
  // A domain without a shape yields the origin, so HandleLength still has a point to project.
  switch (d.type()) {
    case KestElectrics::DomainType::Sphere: return d.sphere_center();
    case KestElectrics::DomainType::Box: return d.box_center();
    default: return Vec3{0.0, 0.0, 0.0};
  }
}

Vec3 half_extents(const KestElectrics::Domain& d) { return (d.box_max() - d.box_min()) * 0.5; }

// Centre of box face 1..6.
Vec3 face_centre(const KestElectrics::Domain& d, int face) {
  Vec3 c = d.box_center();
  const Vec3 h = half_extents(d);
  // Faces 1 to 3 are the positive sides and 4 to 6 the negative sides of the same axes. Face 5
  // gives (5 - 1) % 3 = 1, the y axis, and being above 3 it subtracts the half extent, which lands
  // on -y.
  const int axis = (face - 1) % 3;
  c[axis] += face <= 3 ? h[axis] : -h[axis];
  return c;
}

// The current domain's nets are named after the board nets, as the session names them.
KestElectrics::DomainElectricNets::NamingCallback naming_for(QuorlitexCore::Session& session,
                                                             KestElectrics::Domain& domain) {
  // The callback holds references to both arguments, so it may run only while the session and this
  // domain are alive and the domain has not moved in its container.
  return [&session, &domain] {
    QuorlitexCore::Meta::name_nets_after_ecad_nets(session.m_model, session.m_eda_mesh_data,
                                                   domain.electric_nets().nets());
  };
}

void call(const std::function<void()>& f) {
  // An unset hook is skipped, so the manager also works with only some of the hooks filled in.
  if (f) f();
}

}  // namespace

DomainManager::DomainManager(QuorlitexCore::ActiveSession& session) : session(session) {}

DomainManager::~DomainManager() = default;

Qt::KeyboardModifiers DomainManager::modifiers() const {
  // The hook takes precedence over the real keyboard, which lets a caller supply the keys itself.
  return hooks.modifiers ? hooks.modifiers() : QApplication::keyboardModifiers();
}

void DomainManager::in_write(const std::function<void()>& change) {
  auto handle = session.write();
  change();
}

// Stores the widget pointers first, because the handlers and UpdatePanel work through them. Each
// connection uses its widget as context and so ends with the widget, not with this object: the
// manager must stay alive as long as those widgets can emit. The handlers run inside
// run_tool_handler because an exception must not travel through Qt's event loop.
void DomainManager::BuildPanel(Ui::Window& form) {
  selection_box = form.domainSelection;
  add_button = form.domainAdd;
  edit_button = form.domainEdit;
  remove_button = form.domainRemove;
  frame = form.frameDomain;
  name_edit = form.domainName;
  type_box = form.domainType;
  global_nets_box = form.domainGlobalNets;
  exclude_box = form.domainExclude;
  tabs = form.tabWidget;
  {
    // Filling the box moves its current index; the blocker keeps that from reaching a connected
    // handler as if the user had chosen a type.
    const QSignalBlocker blocker(type_box);
    type_box->clear();
    type_box->addItems({QStringLiteral("None"), QStringLiteral("Sphere"), QStringLiteral("Box")});
  }
  QObject::connect(selection_box, qOverload<int>(&QComboBox::currentIndexChanged), selection_box, [this](int i) {
    run_tool_handler([&] {
      // An empty combo box reports index -1, for which there is no domain to select.
      if (i < 0) return;
      setCurrent(selection_box->itemData(i).toInt());
    });
  });
  QObject::connect(add_button, &QToolButton::clicked, add_button, [this] { run_tool_handler([&] { addDomain(); }); });
  QObject::connect(remove_button, &QToolButton::clicked, remove_button,
                   [this] { run_tool_handler([&] { removeDomain(); }); });
  // textEdited fires for typing but not for setText, so UpdatePanel can write the name back
  // without calling this handler again.
  QObject::connect(name_edit, &QLineEdit::textEdited, name_edit, [this](const QString& text) {
    run_tool_handler([&] {
      auto handle = session.write();
      handle->rename_current_domain(text.toStdString());
      UpdatePanel();
    });
  });
  QObject::connect(type_box, qOverload<int>(&QComboBox::currentIndexChanged), type_box, [this](int i) {
    run_tool_handler([&] {
      const QString text = type_box->itemText(i);
      // The type follows from the item's text, not its position, so these strings must match the
      // items added above and the ones UpdatePanel selects. Any other text, including the empty
      // text of index -1, means None.
      const auto type = text == QLatin1String("Sphere") ? KestElectrics::DomainType::Sphere
                        : text == QLatin1String("Box")  ? KestElectrics::DomainType::Box
                                                        : KestElectrics::DomainType::None;
      auto handle = session.write();
      handle->change_current_domain_type(type);
      UpdatePanel();
    });
  });
  // clicked is not emitted by setChecked, which is why UpdatePanel can set this box and the
  // exclude box without a signal blocker.
  QObject::connect(global_nets_box, &QCheckBox::clicked, global_nets_box, [this](bool checked) {
    run_tool_handler([&] {
      auto handle = session.write();
      handle->set_global_nets_for_current_domain(checked);
      UpdatePanel();
      // Listeners run after the session and the panel show the new setting, while the write handle
      // is still held.
      global_nets_changed.emit();
    });
  });
  QObject::connect(exclude_box, &QCheckBox::clicked, exclude_box, [this](bool checked) {
    run_tool_handler([&] {
      auto handle = session.write();
      handle->set_exclude_for_current_domain(checked);
      UpdatePanel();
    });
  });
  QObject::connect(form.domainApply, &QPushButton::clicked, form.domainApply,
                   [this] { run_tool_handler([&] { applyChanges(); }); });
  QObject::connect(form.domainCancel, &QPushButton::clicked, form.domainCancel,
                   [this] { run_tool_handler([&] { cancelChanges(); }); });
  edit_button->hide();
  UpdatePanel();
  // Does nothing when no OpenGL context is current yet; InitializeGL repeats the attempt later.
  BuildShader();
}

void DomainManager::UpdatePanel() {
  // Before BuildPanel there are no widgets, so callers may use this at any time.
  if (!selection_box) return;
  const QuorlitexCore::Session& s = session.read();
  // An index of -1 stands for no current domain: adding and removing are then disabled and the
  // list stays empty.
  const int n = s.get_current_domain_index();
  add_button->setEnabled(n != -1 && !active);
  // Index 0 is excluded because the first domain is the source from which the others take their
  // nets.
  remove_button->setEnabled(n > 0);
  frame->setVisible(active);
  {
    // clear, addItem and setCurrentIndex all change the current index. Unblocked, they would call
    // setCurrent, which ends in UpdatePanel again.
    const QSignalBlocker blocker(selection_box);
    selection_box->clear();
    if (n != -1) {
      const auto& domains = s.get_domains();
      for (std::size_t i = 0; i < domains.size(); ++i)
        selection_box->addItem(QString::fromStdString(domains[i].name()), int(i));
      // An index outside the list falls back to the first entry.
      selection_box->setCurrentIndex(n >= 0 && std::size_t(n) < domains.size() ? n : 0);
    }
  }
  // The remaining widgets belong to the edit, so they are refilled only while one is running.
  if (n == -1 || !active) return;
  const KestElectrics::Domain& d = s.current_domain();
  name_edit->setText(QString::fromStdString(d.name()));
  {
    // Without the blocker, showing the stored type would run the handler that writes a type to the
    // session.
    const QSignalBlocker blocker(type_box);
    type_box->setCurrentText(d.type() == KestElectrics::DomainType::Sphere ? QStringLiteral("Sphere")
                             : d.type() == KestElectrics::DomainType::Box  ? QStringLiteral("Box")
                                                                           : QStringLiteral("None"));
  }
  global_nets_box->setChecked(d.uses_global_nets());
  exclude_box->setChecked(d.is_exclude());
}

void DomainManager::Reset() {
  // Touches neither the session nor the widgets: an unfinished domain stays where it is, and the
  // panel shows the change only after the next UpdatePanel.
  active = false;
  selected_handle = 0;
  last_x = INT_MAX;
  last_y = INT_MAX;
}

void DomainManager::addDomain() {
  // Creates the domain and makes it current before the hooks run, so they already see it. active
  // is set late: the first update_workflow_ui call still finds IsActive() false, the last one
  // finds it true.
  call(hooks.halt_camera);
  if (tabs) tabs->setCurrentIndex(1);
  auto handle = session.write();
  handle->add_domain();
  // Selection goes by uid, taken from the last list entry, which is where the new domain is
  // expected.
  handle->m_session_view.select_domain(handle->get_domains().back().uid());
  call(hooks.destroy_config_ui);
  call(hooks.update_results_ui);
  call(hooks.refresh_visibility_and_parts);
  call(hooks.update_workflow_ui);
  call(hooks.halt_camera);
  if (hooks.picking) hooks.picking->SetSelection(SelectionMode::None, {}, 0);
  call(hooks.destroy_config_ui);
  call(hooks.update_results_ui);
  active = true;
  call(hooks.update_workflow_ui);
  UpdatePanel();
}

void DomainManager::applyChanges() {
  // Finishes the edit in dependency order: the nets are derived from the first domain, then their
  // entities are rebuilt, and only then do the configuration, the session's listeners and the
  // result panels look at the domain.
  auto handle = session.write();
  QuorlitexCore::Session& s = *handle;
  KestElectrics::Domain& d = s.current_domain();
  KestElectrics::take_nets_from(d, s.domains().front(), s.m_conductive_element_data.elements, naming_for(s, d));
  // A region may end up without valid nets; there is then nothing to rebuild, yet the domain is
  // still kept.
  if (d.has_valid_nets()) d.electric_nets().rebuild_entities();
  if (hooks.config) hooks.config->on_current_domain_changed(s);
  session.notify();
  call(hooks.update_results_ui);
  call(hooks.create_config_ui);
  if (hooks.picking) hooks.picking->ClearSelection();
  call(hooks.assign_scene_colors);
  // Cleared before the last two hooks, so visibility and workflow are refreshed for a finished
  // edit, and UpdatePanel then hides the frame.
  active = false;
  call(hooks.refresh_visibility_and_parts);
  call(hooks.update_workflow_ui);
  UpdatePanel();
}

void DomainManager::cancelChanges() {
  // Removes the current domain instead of restoring an earlier shape, since an edit begins only
  // with a domain that addDomain has just created.
  auto handle = session.write();
  QuorlitexCore::Session& s = *handle;
  s.remove_current_domain();
  // The removed domain was the current one, so another has to be selected before the path and
  // configuration calls below use the session.
  if (!s.get_domains().empty()) s.m_session_view.select_domain(s.get_domains().front().uid());
  // The filter and paths of the removed domain are reset before the configuration is restored; the
  // path list is refreshed last, from the restored state.
  QuorlitexCore::reset_path_filter_and_paths(s, session.get_options());
  if (hooks.config) hooks.config->on_current_domain_restored(s);
  QuorlitexCore::refresh_path_list(s, session.get_options());
  session.notify();
  call(hooks.update_results_ui);
  call(hooks.create_config_ui);
  if (hooks.picking) hooks.picking->SetSelection(SelectionMode::None, {}, 0);
  active = false;
  call(hooks.update_workflow_ui);
  UpdatePanel();
}

void DomainManager::removeDomain() {
  call(hooks.halt_camera);
  if (active) cancelChanges();
  auto handle = session.write();
  QuorlitexCore::Session& s = *handle;
  s.remove_current_domain();
  if (!s.get_domains().empty()) s.m_session_view.select_domain(s.get_domains().front().uid());
  QuorlitexCore::reset_path_filter_and_paths(s, session.get_options());
  if (hooks.config) hooks.config->on_current_domain_selected(s);
  QuorlitexCore::refresh_path_list(s, session.get_options());
  // Only a domain with valid nets gets a configuration panel and a notification; otherwise the old
  // panel is destroyed so that it does not keep showing the removed domain.
  if (s.current_domain().has_valid_nets()) {
    session.notify();
    call(hooks.create_config_ui);
  } else {
    call(hooks.destroy_config_ui);
  }
  call(hooks.update_results_ui);
  if (hooks.picking) hooks.picking->SetSelection(SelectionMode::None, {}, 0);
  call(hooks.update_workflow_ui);
  UpdatePanel();
}

void DomainManager::setCurrent(int index) {
  // Path filters are per selection: the configuration switches to the new domain first, then the
  // old filter and paths are reset and the filter state is loaded for it.
  auto handle = session.write();
  QuorlitexCore::Session& s = *handle;
  s.set_current_domain(index);
  if (hooks.config) hooks.config->on_current_domain_selected(s);
  QuorlitexCore::reset_path_filter_and_paths(s, session.get_options());
  QuorlitexCore::load_path_filter_state(session, 0, {}, {});
  // The configuration panel exists only for domains with valid nets, so switching to one without
  // them takes the panel away.
  if (s.current_domain().has_valid_nets()) call(hooks.create_config_ui);
  else call(hooks.destroy_config_ui);
  call(hooks.update_results_ui);
  if (hooks.picking) hooks.picking->SetSelection(SelectionMode::None, {}, 0);
  call(hooks.refresh_visibility_and_parts);
  call(hooks.update_workflow_ui);
  UpdatePanel();
}

void DomainManager::modifyGlobalNets(bool reset) {
  // Changes count as global only when the first domain is the current one; in any other domain
  // they stay local and this returns without opening a write handle.
  if (session.read().get_current_domain_index() != 0) return;
  auto handle = session.write();
  QuorlitexCore::Session& s = *handle;
  auto& domains = s.domains();
  // Starts at 1 because domain 0 is the source, and skips domains that keep nets of their own.
  for (std::size_t i = 1; i < domains.size(); ++i) {
    KestElectrics::Domain& d = domains[i];
    if (!d.uses_global_nets()) continue;
    // A reset derives the nets anew from the first domain, including their names; otherwise the
    // existing nets are only updated from the global ones.
    if (reset) KestElectrics::take_nets_from(d, domains.front(), s.m_conductive_element_data.elements, naming_for(s, d));
    else KestElectrics::update_from_global_nets(d, domains.front().electric_nets_const().nets());
  }
}

// --- the 3D view ---

double DomainManager::HandleLength() const {
  // Measures how far one step along the camera's right vector moves on screen at the domain's
  // centre. If that is 0.1, Draw scales its handles by 0.4 / 0.1 = 4, and 4 model units again span
  // 0.4, so handles keep their screen size at any zoom.
  if (!hooks.camera) return 1.0;
  const Vec3 c = domain_centre(session.read().current_domain());
  const QMatrix4x4 m = hooks.camera->GetViewProjection();
  const QVector4D a = m * QVector4D(to_q(c), 1.0f);
  const QVector4D b = m * QVector4D(to_q(c + hooks.camera->GetRight()), 1.0f);
  const QVector2D pa(a.x() / a.w(), a.y() / a.w());
  const QVector2D pb(b.x() / b.w(), b.y() / b.w());
  const double length = (pa - pb).length();
  // A zero or NaN length becomes 1, because callers divide by the result.
  return length > 0.0 ? length : 1.0;
}

int DomainManager::HandleMouse(int handle, const Vec3& position, int x, int y, int dragged) {
  // The return value is the drag state to pass in next time: 0 for no drag, a positive number for
  // the handle being dragged. Outside an edit the caller's value comes back untouched.
  if (!active) return dragged;
  const Qt::KeyboardModifiers keys = modifiers();
  if (keys.testFlag(Qt::ShiftModifier)) {
    // Shift places the whole shape at the picked position, but only with no drag running and no
    // handle under the pointer. Shift during a drag ends it, as 0 is returned.
    if (dragged == 0 && handle == 0) {
      auto write = session.write();
      KestElectrics::Domain& d = write->current_domain();
      if (d.type() == KestElectrics::DomainType::Sphere) d.set_sphere_center(position);
      else if (d.type() == KestElectrics::DomainType::Box) d.move_box_to(position);
    }
    return 0;
  }
  if (dragged == 0) {
    // Number 8 is the centre marker, which is drawn as a reference and cannot be dragged.
    if (handle <= 0 || handle == 8) return 0;
    // The first call only stores the start position; movement begins with the next call, when
    // there is a difference to measure.
    last_x = x;
    last_y = y;
    selected_handle = handle;
    return handle;
  }
  if (dragged < 0) return 0;
  Vec3 axis{0.0, 0.0, 0.0};
  // Opposite faces share one positive axis. The sign comes from the mouse movement, so dragging
  // face 4 towards -x gives a negative delta.
  if (dragged == 1 || dragged == 4) axis = Vec3{1.0, 0.0, 0.0};
  else if (dragged == 2 || dragged == 5) axis = Vec3{0.0, 1.0, 0.0};
  else if (dragged == 3 || dragged == 6) axis = Vec3{0.0, 0.0, 1.0};
  QVector3D d(0, 0, 0);
  if (hooks.camera) {
    const QMatrix4x4& view = hooks.camera->GetView();
    // Rotates the axis into view space with the upper 3x3 part of the view matrix; translation
    // must not affect a direction. An axis pointing at the viewer has almost no x and y left and
    // so hardly reacts to the mouse.
    d = QVector3D(view(0, 0) * float(axis[0]) + view(0, 1) * float(axis[1]) + view(0, 2) * float(axis[2]),
                  view(1, 0) * float(axis[0]) + view(1, 1) * float(axis[1]) + view(1, 2) * float(axis[2]),
                  view(2, 0) * float(axis[0]) + view(2, 1) * float(axis[1]) + view(2, 2) * float(axis[2]))
            .normalized();
  }
  // Projects the mouse movement onto the axis as seen on screen. The y difference is reversed
  // because window coordinates grow downwards while view space grows upwards.
  const double p = double(x - last_x) * d.x() + double(last_y - y) * d.y();
  // Dividing by the handle length ties the speed to the zoom: at a length of 0.1, 100 pixels along
  // an axis lying in the screen plane give 100 * 0.001 / 0.1 = 1 model unit, or 0.25 with Ctrl.
  double k = 0.001 / HandleLength();
  if (keys.testFlag(Qt::ControlModifier)) k *= 0.25;
  const Vec3 delta = axis * (k * p);
  {
    auto write = session.write();
    KestElectrics::Domain& domain = write->current_domain();
    // A sphere moves as a whole, whereas a box changes only at the dragged face, so the face
    // number is passed along.
    if (domain.type() == KestElectrics::DomainType::Sphere) domain.move_sphere(delta);
    else if (domain.type() == KestElectrics::DomainType::Box) domain.set_box_face(dragged, delta);
  }
  last_x = x;
  last_y = y;
  return dragged;
}

bool DomainManager::HandleWheel(int steps) {
  // Returning false tells the caller that the wheel was not used here.
  if (!active || !modifiers().testFlag(Qt::ControlModifier)) return false;
  if (session.read().current_domain().type() == KestElectrics::DomainType::None) return false;
  // Each step changes the size by 0.25 * 0.1 * 0.25 = 0.00625, so 4 steps in one call scale by
  // 1.025.
  const double factor = 1.0 + steps * 0.25 * 0.1 * 0.25;
  auto write = session.write();
  KestElectrics::Domain& d = write->current_domain();
  if (d.type() == KestElectrics::DomainType::Sphere) d.scale_sphere(factor);
  else d.scale_box(factor);
  return true;
}

void DomainManager::SetDomainUniforms(QOpenGLShaderProgram& p) {
  // The program must be bound by the caller. The two parameters change meaning with the type:
  // centre and radius (in x) for a sphere, lower and upper corner for a box. Type 0 leaves them at
  // their previous values.
  const KestElectrics::Domain& d = session.read().current_domain();
  switch (d.type()) {
    case KestElectrics::DomainType::Sphere:
      p.setUniformValue("domainType", 1);
      p.setUniformValue("domainExclude", d.is_exclude() ? 1 : 0);
      p.setUniformValue("domainParameter1", to_q(d.sphere_center()));
      p.setUniformValue("domainParameter2", QVector3D(float(d.sphere_radius()), 0.0f, 0.0f));
      break;
    case KestElectrics::DomainType::Box:
      p.setUniformValue("domainType", 2);
      p.setUniformValue("domainExclude", d.is_exclude() ? 1 : 0);
      p.setUniformValue("domainParameter1", to_q(d.box_min()));
      p.setUniformValue("domainParameter2", to_q(d.box_max()));
      break;
    default: p.setUniformValue("domainType", 0); break;
  }
}

bool link_domain_program(QOpenGLShaderProgram& program) {
  // Removing the old shaders first allows the same program object to be linked again. The
  // attribute locations have to be bound before link(), as they take effect only there.
  program.removeAllShaders();
  program.addShaderFromSourceFile(QOpenGLShader::Vertex, QStringLiteral(":/Shader/domainVertex.glsl"));
  program.addShaderFromSourceFile(QOpenGLShader::Fragment, QStringLiteral(":/Shader/domainFragment.glsl"));
  program.bindAttributeLocation("in_Position", 0);
  program.bindAttributeLocation("in_Normal", 1);
  return program.link();
}

void DomainManager::BuildShader() {
  // initializeOpenGLFunctions needs a current context and must come before any gl call in Draw,
  // which gl_ready guards.
  if (!QOpenGLContext::currentContext()) return;
  initializeOpenGLFunctions();
  gl_ready = link_domain_program(program);
}

void DomainManager::ReleaseGL() {
  program.removeAllShaders();
  gl_ready = false;
}

void DomainManager::Draw(bool picking) {
  if (!active || !gl_ready || !hooks.camera || !hooks.meshes) return;
  if (!program.bind()) return;
  const Camera& camera = *hooks.camera;
  camera.SetShaderMatrices(program);
  const KestElectrics::Domain& d = session.read().current_domain();
  const bool sphere = d.type() == KestElectrics::DomainType::Sphere;
  const bool box = d.type() == KestElectrics::DomainType::Box;
  const double s = 0.4 / HandleLength();
  const Vec3 eye = camera.GetPosition();
  // The translucent body belongs to the visible pass alone. Leaving it out of the picking pass
  // means that a hit on numbers 1 to 6 is an arrow, never a box face.
  if (!picking && (sphere || box)) {
    program.setUniformValue("pickingType", 0);
    program.setUniformValue("selectedIndex", selected_handle);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (sphere) {
      const Vec3 c = d.sphere_center();
      // Back faces are culled only when the eye is clearly outside; from inside, they are the only
      // part of the surface to be seen.
      if ((eye - c).length() > d.sphere_radius() + camera.GetViewSize()) glEnable(GL_CULL_FACE);
      QMatrix4x4 model;
      model.translate(to_q(c));
      model.scale(float(d.sphere_radius()));
      program.setUniformValue("model", model);
      program.setUniformValue("pickingIndex", 7);
      hooks.meshes->DrawSphere();
    } else {
      const Vec3 low = d.box_min(), high = d.box_max();
      const bool outside = eye[0] < low[0] || eye[1] < low[1] || eye[2] < low[2] || eye[0] > high[0] ||
                           eye[1] > high[1] || eye[2] > high[2];
      if (outside) glEnable(GL_CULL_FACE);
      const Vec3 h = half_extents(d);
      for (int face = 1; face <= 6; ++face) {
        QMatrix4x4 model;
        model.translate(to_q(face_centre(d, face)));
        // The rotation is multiplied in last and so acts on the vertices first. The plane is
        // turned to its face and then stretched along the box axes, which keeps each half extent
        // on its own axis.
        model.scale(float(h[0]), float(h[1]), float(h[2]));
        model *= face_rotation(face);
        program.setUniformValue("model", model);
        program.setUniformValue("pickingIndex", face);
        hooks.meshes->DrawPlane();
      }
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
  }
  if (sphere || box) {
    // Both modes put the handles on top of the scene. Picking switches the depth test off, so the
    // handle drawn last wins an overlap; the visible pass clears the depth buffer, so handles
    // still hide each other correctly.
    if (picking) {
      program.setUniformValue("pickingType", 2);
      glDisable(GL_DEPTH_TEST);
    } else {
      program.setUniformValue("pickingType", 1);
      program.setUniformValue("selectedIndex", selected_handle);
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    auto draw_marker = [&](const Vec3& c) {
      QMatrix4x4 model;
      model.translate(to_q(c));
      model.scale(float(0.025 * s));
      program.setUniformValue("model", model);
      program.setUniformValue("pickingIndex", 8);
      hooks.meshes->DrawSphere();
    };
    auto draw_arrow = [&](const Vec3& at, int face, int index) {
      QMatrix4x4 model;
      model.translate(to_q(at));
      model.scale(float(s));
      model *= face_rotation(face);
      program.setUniformValue("model", model);
      program.setUniformValue("pickingIndex", index);
      hooks.meshes->DrawPosition();
    };
    if (sphere) {
      for (int axis = 1; axis <= 3; ++axis) draw_arrow(d.sphere_center(), axis, axis);
      draw_marker(d.sphere_center());
    } else {
      // Drawn before the arrows, so in the picking pass an arrow overlapping the marker stays
      // selectable. For the sphere the order is reversed and the marker wins.
      draw_marker(d.box_center());
      for (int face = 1; face <= 6; ++face) draw_arrow(face_centre(d, face), face, face);
    }
    if (picking) glEnable(GL_DEPTH_TEST);
  }
  program.release();
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->check_gl_error(__FILE__, __LINE__);
}

}  // namespace quorlitex
