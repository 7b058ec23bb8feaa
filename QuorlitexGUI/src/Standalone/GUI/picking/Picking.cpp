/*
 * Maintains the set of selected objects as picks come in and records changes for undo. A pick
 * arrives as a face id and a virtual net id, Resolve turns it into part, component, surface,
 * assembly and net, and Select or AddToSelection puts the index that fits the current mode into
 * items or, for assemblies, goes through SelectAssembly. Questions about pages, tools and workflow
 * go to the environment, while mesh and nets are read from the active session. An undo step is
 * opened with CreateUndoSelection before a change and closed with FinishUndoSelection after it.
 */
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"

#include <functional>
#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {

namespace {

// One recorded selection change; undo and redo put a recorded selection back.
class UndoSelection : public UndoOperation {
 public:
  using Apply = std::function<void(SelectionMode, const std::set<int>&)>;

  UndoSelection(SelectionMode mode, std::set<int> ids, Apply apply)
      : modeBefore(mode), idsBefore(std::move(ids)), apply(std::move(apply)) {}
  // Called once the change is done; until then a redo would lead to mode None with no ids.
  void SetAfter(SelectionMode mode, std::set<int> ids) {
    modeAfter = mode;
    idsAfter = std::move(ids);
  }
  void undo() override { apply(modeBefore, idsBefore); }
  void redo() override { apply(modeAfter, idsAfter); }

  SelectionMode modeBefore;
  std::set<int> idsBefore;
  SelectionMode modeAfter = SelectionMode::None;
  std::set<int> idsAfter;
  Apply apply;
};

const KestElectrics::DomainElectricNets& current_nets(const QuorlitexCore::ActiveSession& s) {
  return s.read().current_domain().electric_nets_const();
}

}  // namespace

Picking::Picking(PickingEnvironment* environment_, std::shared_ptr<UndoManager> undo,
                 const QuorlitexCore::ActiveSession* session)
    : environment(environment_), undoManager(std::move(undo)), activeSession(session) {
  // Without an environment from outside, a default one is owned here, so later code can use the
  // pointer unchecked.
  if (!environment) {
    ownEnvironment = std::make_unique<PickingEnvironment>();
    environment = ownEnvironment.get();
  }
}

Picking::~Picking() {
  solidSphere.release();
  wireSphere.release();
  cylinder.release();
}

int Picking::NetCount() const {
  return activeSession ? static_cast<int>(current_nets(*activeSession).nets().size()) : 0;
}

// Leaves valid false for an id out of range or a missing session, so that callers can drop the
// whole pick. An id of -1 means no hit and is not an error.
Picking::Resolved Picking::Resolve(int face_id, int virtual_net_id) const {
  Resolved r;
  if (!activeSession) return r;
  const auto& mesh = activeSession->read().m_model;
  const auto& nets = current_nets(*activeSession).nets();
  if (virtual_net_id != -1 && !KestUtil::is_index_of(virtual_net_id, nets)) return r;
  if (face_id == -1) {
    r.valid = true;
    r.net = virtual_net_id;
    return r;
  }
  // The meaning of face_id depends on the environment: an index into m_faces here, into
  // m_global_surfaces further down.
  if (environment->UsesFaceIds()) {
    if (!KestUtil::is_index_of(face_id, mesh.m_faces)) return r;
    const auto& face = mesh.m_faces[static_cast<std::size_t>(face_id)];
    if (!KestUtil::is_index_of(face.part, mesh.m_parts)) return r;
    r.part = face.part;
    r.component = face.component;
    r.surface = face.surface;
    r.assembly = mesh.m_parts[static_cast<std::size_t>(face.part)].import_root;
    // A virtual net hit goes before the net of the face. A face without a usable net is still a
    // valid pick, with net -1.
    r.net = virtual_net_id != -1 ? virtual_net_id : face.net_index();
    if (!KestUtil::is_index_of(r.net, nets)) r.net = -1;
    r.valid = true;
    return r;
  }
  if (!KestUtil::is_index_of(face_id, mesh.m_global_surfaces)) return r;
  // A global surface is stored as its component and the index within that component's surface_ids.
  const auto [c, l] = mesh.m_global_surfaces[static_cast<std::size_t>(face_id)];
  if (!KestUtil::is_index_of(c, mesh.m_components)) return r;
  const auto& component = mesh.m_components[static_cast<std::size_t>(c)];
  if (!KestUtil::is_index_of(component.part_index, mesh.m_parts)) return r;
  r.part = component.part_index;
  r.assembly = component.parent_assembly;
  r.component = c;
  r.surface = face_id;
  // Finds the same surface on the other components of the part. If components 2 and 5 share a part
  // and index 3 of component 2 was hit, surface_ids[3] of component 5 becomes a sibling.
  if (mode == SelectionMode::Surface) {
    for (int other : mesh.m_parts[static_cast<std::size_t>(r.part)].component_indices) {
      if (other == c || !KestUtil::is_index_of(other, mesh.m_components)) continue;
      const auto& ids = mesh.m_components[static_cast<std::size_t>(other)].surface_ids;
      if (KestUtil::is_index_of(l, ids)) r.siblings.insert(ids[static_cast<std::size_t>(l)]);
    }
  } else if (mode == SelectionMode::ElectricNet) {
    // No net is stored with the surface, so the nets are searched in order and the first one
    // containing it wins.
    for (std::size_t n = 0; n < nets.size(); ++n) {
      if (nets[n].global_breps().count(face_id)) {
        r.net = static_cast<int>(n);
        break;
      }
    }
  }
  r.valid = true;
  return r;
}

void Picking::Refresh() {
  UpdateView();
  environment->UpdateWorkflowUi();
}

bool Picking::NetGroupExpansionApplies() const {
  switch (environment->CurrentPage()) {
    case ElectricNetsPage:
      return activeSession && !current_nets(*activeSession).net_groups().empty() &&
             environment->NetGroupsSwitchedOn();
    case AnalysisPage:
      return true;
    case ResultsPage:
      return environment->WorkflowNetGroupMode() == 0;
    default:
      return false;
  }
}

// Expects a net index already checked, as Resolve does for Select. A net whose group index is out
// of range adds nothing.
void Picking::AddNetGroupOf(int net) {
  const auto& domain_nets = current_nets(*activeSession);
  const int g = domain_nets.nets()[static_cast<std::size_t>(net)].group_index();
  if (!KestUtil::is_index_of(g, domain_nets.net_groups())) return;
  const int count = static_cast<int>(domain_nets.nets().size());
  for (int member : domain_nets.net_groups()[static_cast<std::size_t>(g)].member_nets()) {
    if (member >= 0 && member < count) items.insert(member);
  }
}

// The stroke keeps a run of additive picks in one direction, and the return value is the state for
// the next pick. If the first pick adds item 4, StrokeAdd comes back, and a later pick on the
// already selected item 7 leaves it selected instead of toggling it.
int Picking::Select(int face_id, int virtual_net_id, bool additive, int stroke) {
  const Resolved r = Resolve(face_id, virtual_net_id);
  // An id that names nothing drawn (a stale or damaged pick) changes nothing.
  if (!r.valid) return stroke;

  // Background was hit. A virtual net without a face is let through in net mode, where it is a
  // real target.
  if (face_id == -1 && !(r.net != -1 && mode == SelectionMode::ElectricNet)) {
    if (mode == SelectionMode::None) {
      Refresh();
      return StrokeNone;
    }
    // A miss during additive picking keeps both the selection and the stroke.
    if (additive) {
      environment->UpdateWorkflowUi();
      return stroke;
    }
    ClearSets();
    UpdateSelectionButton();
    environment->UpdatePositioningButtons();
    Refresh();
    return StrokeNone;
  }

  if (mode == SelectionMode::None) {
    Refresh();
    return StrokeNone;
  }

  if (mode == SelectionMode::ElectricNet) {
    // A plain click replaces the selection, so a face without a net empties it. Group expansion
    // happens only here; additive picks take single nets.
    if (!additive) {
      items.clear();
      if (r.net != -1) {
        items.insert(r.net);
        if (NetGroupExpansionApplies()) AddNetGroupOf(r.net);
      }
      Refresh();
      return StrokeNone;
    }
    if (r.net == -1) return stroke;
  }

  // A valid result with a face or net implies a session, so the pointer needs no test here.
  const auto& mesh = activeSession->read().m_model;
  int key = -1;
  switch (mode) {
    case SelectionMode::Assembly: key = r.assembly; break;
    case SelectionMode::Part: key = r.part; break;
    case SelectionMode::Component: key = r.component; break;
    case SelectionMode::Surface: key = r.surface; break;
    case SelectionMode::ElectricNet: key = r.net; break;
    case SelectionMode::None: break;
  }
  // A face whose records name no part, component, surface or assembly.
  if (key < 0) return stroke;
  // Assembly mode keeps its picked keys in assemblies, so looking in items would give the wrong
  // answer.
  const bool selected =
      mode == SelectionMode::Assembly ? assemblies.count(key) != 0 : items.count(key) != 0;
  auto insert = [&] {
    if (mode == SelectionMode::Assembly) {
      SelectAssembly(key, mesh);
      return;
    }
    items.insert(key);
    if (mode == SelectionMode::Surface) items.insert(r.siblings.begin(), r.siblings.end());
  };
  auto erase = [&] {
    if (mode == SelectionMode::Assembly) {
      DeselectAssembly(key, mesh);
      return;
    }
    items.erase(key);
    if (mode == SelectionMode::Surface)
      for (int s : r.siblings) items.erase(s);
  };

  int result = StrokeNone;
  if (!additive) {
    ClearSets();
    insert();
  } else if (stroke == StrokeNone) {
    if (selected) {
      erase();
      result = StrokeRemove;
    } else {
      insert();
      result = StrokeAdd;
    }
  } else if (stroke == StrokeAdd) {
    // Skips items already selected, so dragging over one twice has no further effect.
    if (!selected) insert();
    result = StrokeAdd;
  } else if (stroke == StrokeRemove) {
    // Surfaces: only siblings may be left when the picked one is not selected.
    if (selected || mode == SelectionMode::Surface) erase();
    result = StrokeRemove;
  }
  Refresh();
  return result;
}

// Only ever adds and does not refresh, so many ids can be gathered before the view is updated
// once.
void Picking::AddToSelection(int face_id, int virtual_net_id) {
  if (mode == SelectionMode::None) return;
  if (mode == SelectionMode::ElectricNet && virtual_net_id != -1) {
    if (KestUtil::is_index_of(virtual_net_id, current_nets(*activeSession).nets()))
      items.insert(virtual_net_id);
    return;
  }
  if (face_id == -1) return;
  // The face's own net, not the virtual net's, when a rectangle pixel holds both.
  const Resolved r = Resolve(face_id, -1);
  if (!r.valid) return;
  switch (mode) {
    case SelectionMode::Assembly:
      if (r.assembly >= 0) SelectAssembly(r.assembly, activeSession->read().m_model);
      break;
    case SelectionMode::Part: items.insert(r.part); break;
    case SelectionMode::Component:
      if (r.component >= 0) items.insert(r.component);
      break;
    case SelectionMode::Surface:
      if (r.surface < 0) break;
      items.insert(r.surface);
      items.insert(r.siblings.begin(), r.siblings.end());
      break;
    case SelectionMode::ElectricNet:
      if (r.net != -1) items.insert(r.net);
      break;
    case SelectionMode::None: break;
  }
}

// Tools that use the mouse themselves block the rectangle.
bool Picking::CanSelectRectangle() const {
  const ToolStates t = environment->Tools();
  if (t.cutting_plane_surface_pick) return false;
  return !t.cutting_plane_active_shown && !t.distance_active && !t.positioning_active &&
         !t.domain_active && !t.pcb_selecting_ground && !t.merge_dialog_open;
}

bool Picking::CanSelectAlongRay() const {
  return CanSelectRectangle() && !environment->Tools().virtual_net_active;
}

bool Picking::HasSelection() const {
  if (IsItemMode()) return !items.empty();
  return mode == SelectionMode::Assembly && !assemblies.empty();
}

// --- undo ---

const std::set<int>& Picking::RecordedSet() const {
  return mode == SelectionMode::Assembly ? assemblies : items;
}

// Copies the selection as it is now, so it must be called before the change. The history owns the
// step; the returned pointer only serves to finish it. The callback holds this object, so the step
// may be applied only while the object lives.
UndoOperation* Picking::CreateUndoSelection() {
  if (mode == SelectionMode::None || !undoManager || undoManager->IsBlocked()) return nullptr;
  auto step = std::make_unique<UndoSelection>(
      mode, RecordedSet(),
      [this](SelectionMode m, const std::set<int>& ids) { SetSelection(m, ids, 2); });
  UndoSelection* made = step.get();
  undoManager->GetHistory().Push(std::move(step));
  undoManager->Notify();
  return made;
}

// Takes only a pointer from CreateUndoSelection, because the cast is unchecked; null is ignored.
void Picking::FinishUndoSelection(UndoOperation* operation) {
  if (!operation) return;
  auto* step = static_cast<UndoSelection*>(operation);
  // In mode None the defaults stay, which record an empty selection.
  if (mode != SelectionMode::None) step->SetAfter(mode, RecordedSet());
  // std::set compares in ascending order, pair by pair.
  if (step->modeAfter != step->modeBefore || step->idsAfter != step->idsBefore) {
    undoManager->Commit();
    return;
  }
  // Nothing changed, for example after a click on the item already selected, so the step is taken
  // out again and undo has no empty entry.
  undoManager->Remove(operation);
}

// --- highlighting ---

std::set<int> Picking::GetSourceNets() const {
  // The results page has its own path filter, which replaces the workflow's nets there.
  if (environment->CurrentPage() == ResultsPage) return environment->PathFilterSourceNets();
  return environment->WorkflowSourceNets();
}

std::set<int> Picking::GetTargetNets() const {
  if (environment->CurrentPage() == ResultsPage) return environment->PathFilterTargetNets();
  // Outside the results page there are no target nets, so IsTargetHighlighted is false for every
  // net.
  return {};
}

bool Picking::IsHighlighted(int net) const { return GetSourceNets().count(net) != 0; }

bool Picking::IsTargetHighlighted(int net) const { return GetTargetNets().count(net) != 0; }

}  // namespace quorlitex
