/*
 * Creates and deletes the results tab's hub as results for the selected domain and configuration
 * come and go, and wires the hub's signals to the 3D view and the session. The slots live in this
 * object, not in the hub, so they are reused for each hub that create makes. Slots that do work of
 * their own catch standard exceptions and log them, so a failure does not travel back into the
 * code that emitted the signal.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTab.h"

#include <exception>
#include <utility>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/ViolationCompare.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUIFactory.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

void log_failure(const wchar_t* where, const std::exception& error) {
  KestUtil::get_logger()->log_warning(L"Quorlitex",
                                      std::wstring(where) + L": " + QString::fromUtf8(error.what()).toStdWString());
}

}  // namespace

// The session pointer is used without a check and must be set. The view, the computation
// controller and the selection callback may be missing; their steps are then skipped.
ResultsTab::ResultsTab(std::unique_ptr<ComputationUIFactory> factory, Services services)
    : m_factory(std::move(factory)),
      m_services(std::move(services)),
      m_show_selected_only([this](bool only) {
        // The signal says "selected only" while the view is told whether to show the unselected,
        // hence the negation here and in m_selected_only_query.
        try {
          if (m_services.view) m_services.view->ShowUnselectedPaths(!only);
        } catch (const std::exception& error) {
          log_failure(L"Show selected paths only", error);
        }
      }),
      m_mark_similar([this](std::size_t level) { mark_similar_paths(level); }),
      m_entity_activated([this](const int& id) {
        // An id of -1 refreshes neither the selection highlight nor the path scene.
        if (id == -1) return;
        try {
          if (m_services.update_selection_view) m_services.update_selection_view();
          if (m_services.view) m_services.view->UpdatePathScene();
        } catch (const std::exception& error) {
          log_failure(L"Entity activation", error);
        }
      }),
      m_selected_only_query([this] { return m_services.view && !m_services.view->AreUnselectedPathsShown(); }) {}

// Deletes the hub while the slots still exist. Left to member order, the slots, declared after
// m_hub, would be destroyed first.
ResultsTab::~ResultsTab() { std::unique_ptr<ComputationUI> gone = std::move(m_hub); }

bool ResultsTab::has_results() const {
  const QuorlitexCore::Session& session = m_services.session->read();
  const QuorlitexCore::WorkflowSelection s = session.m_session_view.get_config_selection();
  // The two tests guard the dereferences: without a domain or a configuration there is nothing to
  // look up.
  return s.domain && s.config && session.find_computation_results({*s.domain, *s.config}) != nullptr;
}

// Acts on a change only; a hub that exists and is still wanted is kept, not rebuilt.
void ResultsTab::update(bool fill_now) {
  const bool wanted = has_results();
  if (wanted && !m_hub) {
    create(fill_now);
  } else if (!wanted && m_hub) {
    // Empty the member first: whatever runs while the tab goes finds no tab.
    std::unique_ptr<ComputationUI> gone = std::move(m_hub);
    gone.reset();
  }
}

void ResultsTab::create(bool fill_now) {
  std::unique_ptr<ComputationUI> hub = m_factory->create();
  ComputationUI& h = *hub;
  h.show_selected_paths_only_changed.connect(m_show_selected_only);
  h.similarity_level_changed.connect(m_mark_similar);
  h.entity_activated.connect(m_entity_activated);
  // Without a view the signals in this block stay unconnected; the three connections above do not
  // depend on it.
  if (QuorlitexCore::View3D::View3DController* view = m_services.view) {
    h.path_scene_changed.connect(view->UpdatePathScene_slot);
    h.go_to_path_start.connect(view->AnimateCameraToSelectedPathStart_slot);
    h.go_to_path_end.connect(view->AnimateCameraToSelectedPathEnd_slot);
    h.highlight_path_changed.connect(view->HighlightSelectedPath_slot);
    h.show_involved_only_changed.connect(view->ShowInvolvedComponents_slot);
    h.path_window_changed.connect(view->ActivatePathWindow_slot);
    h.zoom_changed.connect(view->SetWindowZoom_slot);
    h.path_view_selected.connect(view->SetPathView_slot);
    h.path_view_added.connect(view->AddPathView_slot);
    h.path_view_overwritten.connect(view->OverwritePathView_slot);
    h.is_show_selected_paths_only.connect(m_selected_only_query);
    h.is_show_involved_only.connect(view->AreInvolvedComponentsShown_slot);
    h.is_path_window.connect(view->IsPathWindowActive_slot);
    h.current_zoom.connect(view->GetWindowZoom_slot);
    h.is_path_highlighted.connect(view->IsSelectedPathHighlighted_slot);
  }
  // Stored before refresh is emitted, so code reached by that signal finds the tab through hub()
  // and exists().
  m_hub = std::move(hub);
  m_hub->refresh.emit();
  // The frames fill themselves on the next notification.
  if (fill_now) m_services.session->notify();
}

void ResultsTab::mark_similar_paths(std::uint64_t level) {
  try {
    QuorlitexCore::WritableSession session = m_services.session->write();
    // Marking comes before the list is computed, because the list is built from the session as the
    // marking left it. Without a computation controller the paths are just listed again.
    if (m_services.computation) m_services.computation->mark_similar_paths(*session, level);
    const auto compare = m_services.session->get_options().create_violation_compare();
    session->m_session_view.set_paths(QuorlitexCore::compute_path_list(*session, *compare));
  } catch (const std::exception& error) {
    log_failure(L"Similar paths", error);
  }
}

}  // namespace quorlitex
