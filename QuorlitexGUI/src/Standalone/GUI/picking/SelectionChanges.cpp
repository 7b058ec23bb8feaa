// Selection changes that callers bracket themselves: clearing, the view update with its
// signal, the mode switch, the selection button and the replacement of a whole selection.

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"

namespace quorlitex {

void Picking::ClearSelection() {
  ClearSets();
  UpdateView();
}

void Picking::UpdateView() {
  // Without the renderer's buffers the signal is withheld as well as the colours, so listeners
  // don't hear of changes made before then.
  if (!environment->RendererReady()) return;
  environment->ApplySelectionHighlight(mode, items, GetSourceNets(), GetTargetNets());
  EmitSelectionChanged();
}

void Picking::UpdateSelectionButton() {
  environment->ShowSelectionMode(mode == SelectionMode::None ? SelectionMode::Part : mode);
}

void Picking::SetSelectionMode(SelectionMode m, bool refresh) {
  // The sets are emptied even when m is None or equals the current mode; None then leaves the mode
  // and the button alone.
  ClearSets();
  if (m != SelectionMode::None) {
    SetMode(m);
    UpdateSelectionButton();
  }
  environment->UpdatePositioningButtons();
  if (refresh) Refresh();
}

void Picking::SetSelection(SelectionMode m, const std::set<int>& ids, int policy) {
  // The step must be opened before the sets change, to hold the old selection, and closed before
  // UpdateView, so that listeners run outside it.
  UndoOperation* step = policy < 2 ? CreateUndoSelection() : nullptr;
  const bool mode_changed = m != SelectionMode::None && m != mode;
  if (mode_changed) {
    ClearSets();
    SetMode(m);
    UpdateSelectionButton();
    environment->UpdatePositioningButtons();
  }
  if (mode == SelectionMode::Assembly) {
    // Assembly ids can't be assigned to items directly: SelectAssembly derives the parts from
    // them, starting from empty sets.
    ClearSets();
    if (activeSession)
      for (int a : ids) SelectAssembly(a, activeSession->read().m_model);
  } else if (IsItemMode()) {
    items = ids;
  }
  environment->UpdatePositioningButtons();
  if (policy < 2) FinishUndoSelection(step);
  UpdateView();
  if (policy == 2 || policy == -1 || (policy == 0 && mode_changed))
    environment->UpdateWorkflowUi();
}

}  // namespace quorlitex
