/*
 * Runs the mode in which one virtual net is placed or changed, from picking a face to storing the
 * result in the current domain. A single working record carries the edit: picks write to it,
 * UpdatePreview derives highlight and geometry from it, and UpdatePanel mirrors it in the widgets.
 * The steps hang on sub_mode: 0 is off, 1 waits for the base face, 2 toggles boundary surfaces of
 * a plane, 3 shows the record without taking picks. Entering the mode blocks the undo manager, so
 * a way out has to lift that block again, which leave_mode and Reset do.
 */
#include "QuorlitexGUI/src/Standalone/GUI/tools/VirtualNetManager.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Domains/VirtualNetShapes.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

const wchar_t* const kChannel = L"Quorlitex";
const std::wstring kNoun = L"virtual net";

void warn(const std::wstring& text) { KestUtil::get_logger()->log_warning(kChannel, text); }

}  // namespace

VirtualNetManager::VirtualNetManager(Ui::Window* form_, std::shared_ptr<UndoManager> undo_)
    : form(form_), undo(std::move(undo_)) {
  reset_record();
}

VirtualNetManager::~VirtualNetManager() = default;

void VirtualNetManager::reset_record() { record.make_point(); }

// The number is the enum's own value, not the menu position: UpdatePanel checks entry kind - 1, so
// 2 marks the second action. A new pick is asked for because the face tests in pick depend on the
// kind.
void VirtualNetManager::SetKind(int kind) {
  record.type = static_cast<KestElectrics::VirtualNetType>(kind);
  sub_mode = 1;
  UpdatePreview();
  UpdatePanel();
}

// ---- the mode ----

void VirtualNetManager::StartAdd() {
  // With -1 here, store_record appends a new net; another value makes it overwrite the net at that
  // index.
  edited_net = -1;
  reset_record();
  EnterEditMode();
}

// Expects record and edited_net to be set already, as StartAdd and ModifySelected do.
void VirtualNetManager::EnterEditMode() {
  undo->SetBlocked(true);
  if (hooks.halt_camera) hooks.halt_camera();
  sub_mode = 3;
  // Stays -1 without a form, a menu or a checked entry, and leave_mode then restores nothing.
  saved_display_mode = -1;
  if (QMenu* menu = form ? form->toolDisplayMode->menu() : nullptr) {
    const QList<QAction*> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i)
      if (actions[i]->isChecked()) {
        saved_display_mode = i;
        break;
      }
    // Emitting the button's signal switches the display as if the fourth entry had been chosen,
    // hence the need for more than three actions.
    if (actions.size() > 3) Q_EMIT form->toolDisplayMode->triggered(actions[3]);
  }
  UpdatePanel();
  UpdatePreview();
  if (hooks.update_workflow_ui) hooks.update_workflow_ui();
}

// Shared exit of Apply, Cancel and a failed pick or store.
void VirtualNetManager::leave_mode() {
  edited_net = -1;
  reset_record();
  if (saved_display_mode >= 0 && saved_display_mode <= 3) {
    if (QMenu* menu = form ? form->toolDisplayMode->menu() : nullptr) {
      const QList<QAction*> actions = menu->actions();
      if (saved_display_mode < actions.size()) Q_EMIT form->toolDisplayMode->triggered(actions[saved_display_mode]);
    }
  }
  saved_display_mode = -1;
  // Has to run before sub_mode becomes 0: UpdatePreview returns at once in that state, and the
  // surface highlight would stay behind.
  UpdatePreview();
  sub_mode = 0;
  if (hooks.update_workflow_ui) hooks.update_workflow_ui();
  // Lifted last, so the display switch and the hooks above still run with the undo manager
  // blocked.
  undo->SetBlocked(false);
}

void VirtualNetManager::Cancel() { leave_mode(); }

void VirtualNetManager::Reset() {
  // The mode's block of the undo manager goes with it.
  if (sub_mode != 0) undo->SetBlocked(false);
  sub_mode = 0;
  edited_net = -1;
  reset_record();
  saved_display_mode = -1;
}

// Works on exactly one selected net that holds exactly one virtual net; other selections return
// without a message.
void VirtualNetManager::ModifySelected() {
  if (!hooks.picking || !hooks.session) return;
  if (!hooks.picking->IsMode(SelectionMode::ElectricNet)) return;
  const std::set<int>& selected = hooks.picking->GetSelected();
  if (selected.size() != 1) return;
  const int net = *selected.begin();
  const auto& nets = hooks.session->read().current_domain().electric_nets_const().nets();
  if (!KestUtil::in_range(net, nets.size())) return;
  const auto& list = nets[static_cast<std::size_t>(net)].virtual_net_list();
  if (list.size() != 1) return;
  edited_net = net;
  if (list.front().imported) {
    warn(L"Imported " + kNoun + L" planes cannot be modified!");
    return;
  }
  // A copy with a mesh and tracer of its own: nothing done to the preview reaches the stored net.
  record = list.front();
  record.rebuild_mesh();
  record.release_ray_tracer();
  EnterEditMode();
}

void VirtualNetManager::RemoveSelected() {
  if (!hooks.picking || !hooks.session) return;
  // Removal can change the positions of the remaining nets, and recorded visibility steps store
  // their bits by position, so old steps would no longer fit.
  undo->Clear();
  // A copy, because the set is needed for the nets and again for their visibility entries,
  // independent of the selection that is cleared further down.
  const std::set<int> removed = hooks.picking->GetSelected();
  {
    auto session = hooks.session->write();
    session->current_domain().electric_nets().remove_nets(removed);
    // The contexts referred into the net list: bound again before the listeners read them.
    session->current_domain().rebind_contexts();
    QuorlitexCore::remove_virtual_net_visibility(*session, removed);
    if (hooks.apply_visibility) hooks.apply_visibility();
  }
  if (hooks.modify_global_nets) hooks.modify_global_nets(true);
  hooks.picking->ClearSelection();
  if (hooks.synchronize_cutting_planes) hooks.synchronize_cutting_planes();
  dirty = true;
}

void VirtualNetManager::Apply() {
  // Without a picked face there is nothing to store; the mode stays on.
  if (record.face == -1) return;
  try {
    store_record();
  } catch (...) {
    // A failing session call ends the mode: the undo manager is not left blocked.
    leave_mode();
    throw;
  }
  dirty = true;
  if (hooks.synchronize_cutting_planes) hooks.synchronize_cutting_planes();
  leave_mode();
}

// SetKind changes just the type, so the record may still carry data of kinds tried before. Those
// leftovers are cleared first: a plane with boundary surfaces that was switched to a point loses
// both its polygon and its surface set.
void VirtualNetManager::store_record() {
  using T = KestElectrics::VirtualNetType;
  const T kind = record.type;
  if (kind == T::Point) record.polygon.clear();
  if (kind != T::Plane) record.boundary_surfaces.clear();
  if (kind == T::Point || kind == T::Plane) {
    record.points.clear();
    record.triangles.clear();
    record.triangle_surfaces.clear();
    record.surfaces.clear();
  }
  // pick wrote the face normal into the direction for this kind too; a cover is stored without
  // direction and offset.
  if (kind == T::SurfaceCover) {
    record.direction = Vec3(0, 0, 0);
    record.offset = 0.0;
  }
  // The preview rebuilds the mesh but not the ray tracer, which ModifySelected released, so both
  // are made here before the record goes to the domain.
  if (kind == T::SurfaceCover || kind == T::Object) {
    record.rebuild_mesh();
    record.rebuild_ray_tracer();
  }
  {
    auto session = hooks.session->write();
    KestElectrics::DomainElectricNets& nets = session->current_domain().electric_nets();
    if (edited_net != -1) {
      nets.set_virtual_nets(edited_net, record);
    } else {
      nets.add_virtual_net(record);
      // The net just added is the last one: with five nets in the list, its index is 4.
      QuorlitexCore::add_virtual_net_visibility(*session, static_cast<int>(nets.nets().size()) - 1);
      if (hooks.apply_visibility) hooks.apply_visibility();
    }
    // A new net may have moved the list the contexts refer into.
    session->current_domain().rebind_contexts();
    if (hooks.modify_global_nets) hooks.modify_global_nets(true);
    if (hooks.picking) hooks.picking->ClearSelection();
  }
}

int VirtualNetManager::Pick(int face, const Vec3& point, int drag) {
  try {
    return pick(face, point, drag);
  } catch (...) {
    leave_mode();
    throw;
  }
}

// Returns -1 while the mode is off and 0 when no surface is toggled. For boundary surfaces 1 means
// added, 2 removed and 3 refused, and the result serves as `drag` of the next pick: 1 then only
// adds, 2 only removes, and 3 leaves the direction open until a usable surface is met.
int VirtualNetManager::pick(int face, const Vec3& point, int drag) {
  if (sub_mode == 0) return -1;
  if (sub_mode == 3 || !hooks.session) return 0;
  using T = KestElectrics::VirtualNetType;
  const KestGeometry::KestMesh& mesh = hooks.session->read().m_model;
  const KestGeometry::kest_Face* f =
      KestUtil::in_range(face, mesh.m_faces.size()) ? &mesh.m_faces[static_cast<std::size_t>(face)] : nullptr;
  // A refused face leaves sub_mode at 1, so the next pick tries again. Points and covers need an
  // attribute above 0, planes need a planar face, and objects take any existing face.
  if (sub_mode == 1) {
    if (!f) {
      warn(L"A " + kNoun + L" cannot be placed here!");
    } else if ((record.type == T::Point || record.type == T::SurfaceCover) && f->attribute <= 0) {
      warn(L"A " + kNoun + L" cannot be placed on conductive surfaces!");
    } else if (record.type == T::Plane && f->type != KestGeometry::Plane) {
      warn(L"A " + kNoun + L" can only be placed on planar surfaces!");
    } else {
      record.face = face;
      record.origin = point;
      record.direction = f->normal;
      record.offset = 0.0;
      // The new base surface may have been chosen as a boundary earlier; a plane is not bounded by
      // its own base.
      if (record.type == T::Plane) record.boundary_surfaces.erase(f->surface);
      sub_mode = 3;
      UpdatePreview();
      UpdatePanel();
    }
    return 0;
  }
  // Boundary surfaces of a plane.
  auto refuse = [&](const std::wstring& text) {
    // Warns on the first pick of a drag only; sweeping over many unsuitable faces would otherwise
    // repeat the message.
    if (drag == 0) warn(text);
    return drag == 0 ? 3 : drag;
  };
  if (!f) return refuse(L"A " + kNoun + L" cannot be placed here!");
  if (record.type == T::Plane && f->type != KestGeometry::Plane) return refuse(L"Only planar surfaces can be selected!");
  if (face == record.face) return refuse(L"This surface is used as basis surface!");
  const int s = f->surface;
  int result;
  if (record.boundary_surfaces.count(s)) {
    if (drag != 1) record.boundary_surfaces.erase(s);
    result = 2;
  } else {
    if (drag != 2) record.boundary_surfaces.insert(s);
    result = 1;
  }
  UpdatePreview();
  UpdatePanel();
  // Example: a first pick with drag 0 on a new surface inserts it and returns 1. The next pick,
  // with drag 1, on a surface already in the set leaves it there and returns 1 again.
  return drag == 0 || drag == 3 ? result : drag;
}

void VirtualNetManager::UpdatePreview() {
  if (sub_mode == 0 || !hooks.session) return;
  using T = KestElectrics::VirtualNetType;
  const auto& session = hooks.session->read();
  const KestGeometry::KestMesh& mesh = session.m_model;
  std::set<int> ids;
  // In other states the set stays empty, and passing it on clears the previous highlight.
  if (sub_mode == 1 && (record.type == T::Plane || record.type == T::SurfaceCover) &&
      KestUtil::in_range(record.face, mesh.m_faces.size()))
    ids.insert(mesh.m_faces[static_cast<std::size_t>(record.face)].surface);
  else if (sub_mode == 2 && record.type == T::Plane)
    ids = record.boundary_surfaces;
  if (hooks.picking) hooks.picking->SetSelection(SelectionMode::Surface, ids, 2);
  if (record.type == T::Plane) {
    KestElectrics::restrict_to_domain(record, session.current_domain(), mesh);
  } else if (record.type == T::SurfaceCover) {
    KestElectrics::create_surface_mesh(record, mesh);
  } else if (record.type == T::Object && record.face != -1) {
    // The built-in mesh is copied in again for each preview, so place_object starts from the same
    // points and not from what its last call left.
    if (hooks.meshes) {
      std::vector<std::array<int, 3>> triangles;
      std::vector<KestGeometry::AnalyticalSurfaceData> surfaces;
      hooks.meshes->CopyBuiltinMesh(record.points, triangles, record.triangle_surfaces, surfaces);
      record.triangles.assign(triangles.begin(), triangles.end());
      record.surfaces.assign(surfaces.begin(), surfaces.end());
    }
    record.place_object();
    // The drawing follows the half-edge mesh: a modified finger is shown where it now stands.
    record.rebuild_mesh();
  } else {
    return;
  }
  // The first entry serves the preview; index -1 marks it as belonging to no stored net.
  if ((sub_mode == 2 || sub_mode == 3) && !entries.empty() && gl_ready) BuildRenderEntry(entries.front(), record, -1);
}

void VirtualNetManager::UpdatePanel() {
  using T = KestElectrics::VirtualNetType;
  // Boundary picking needs a plane with a base face. This correction comes before the form test,
  // so the state is put right without a panel too.
  if (sub_mode == 2 && (record.type != T::Plane || record.face == -1)) {
    sub_mode = 3;
    UpdatePreview();
  }
  if (!form) return;
  const int kind = static_cast<int>(record.type);
  if (type_menu) {
    const QList<QAction*> actions = type_menu->actions();
    // The enum values start at 1 and the menu positions at 0.
    for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == kind - 1);
    if (kind >= 1 && kind <= actions.size()) form->virtual_net_type->setIcon(actions[kind - 1]->icon());
  }
  form->virtual_net_face->setCheckable(true);
  form->virtual_net_face->setChecked(sub_mode == 1);
  form->virtual_net_offset->setEnabled(record.face != -1 && record.type != T::SurfaceCover);
  if (offset_box) {
    // Signals are held back so that writing the value does not return as a user's edit; the
    // earlier blocking state is put back afterwards.
    const bool blocked = offset_box->blockSignals(true);
    offset_box->setValue(record.offset);
    offset_box->blockSignals(blocked);
  }
  const bool boundary = record.type == T::Plane && record.face != -1;
  form->virtual_net_boundary->setEnabled(boundary);
  form->virtual_net_boundary_list->setEnabled(boundary);
  form->virtual_net_boundary->setCheckable(true);
  form->virtual_net_boundary_list->setCheckable(true);
  form->virtual_net_boundary->setChecked(sub_mode == 2);
  form->virtual_net_boundary_list->setChecked(sub_mode == 2);
  if (boundary) RebuildSurfaceList();
  // Same condition as the guard at the top of Apply.
  form->virtual_net_apply->setEnabled(record.face != -1);
}

// Appends nothing while the mode is off; objects share the "Select Point" title with points.
void VirtualNetManager::GetModeTitle(QStringList& titles) const {
  using T = KestElectrics::VirtualNetType;
  const QString base = QStringLiteral("Virtual Net Edit Mode");
  if (sub_mode == 1) {
    const T k = record.type;
    titles << base + (k == T::Plane          ? QStringLiteral(": Select Base Surface")
                      : k == T::SurfaceCover ? QStringLiteral(": Select Surface")
                                             : QStringLiteral(": Select Point"));
  } else if (sub_mode == 2) {
    titles << base + QStringLiteral(": Select Boundary Surfaces");
  } else if (sub_mode == 3) {
    titles << base;
  }
}

}  // namespace quorlitex
