#pragma once
// Builds the results tab's content on the results page: the configuration row, the paths list
// with its statistics, comments, visualization and path views, all wired to one hub.

#include <functional>
#include <memory>

#include "foundation/events/Signal.h"

class QDockWidget;
class QGroupBox;
class QLayout;
class QTabWidget;
class QWidget;

namespace KestUtil {
class ProgressObserverFactory;
}
namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class ComputationUI;
class FileDialog;
class PathFilterDistanceFrame;
class PathFilterFrame;
class PathFilterStateFrame;
class PathsListFrame;
class QtFactory;
class QtResources;
class ResultsTabConfigSelector;

// The main window's results page, its tab widget and the dock that holds it.
struct ResultsTabWidgets {
  QWidget* page = nullptr;
  QTabWidget* tabs = nullptr;
  QDockWidget* dock = nullptr;
};

class ComputationUIFactory {
 public:
  ComputationUIFactory(const ResultsTabWidgets& widgets, QtFactory& factory, const QtResources& resources,
                       QuorlitexCore::ActiveSession& session, std::shared_ptr<KestUtil::ProgressObserverFactory> progress,
                       FileDialog& file_dialog);

  // The whole tab on the page; the page must hold no earlier layout.
  std::unique_ptr<ComputationUI> create();

  // Emitted with the row of a saved view to overwrite; outlives every hub.
  KestEventSystem::Signal<void(int)> overwrite_path_view;
  // Runs after a configuration was chosen in the tab (the 3D selection highlight).
  std::function<void()> on_config_switched;
  // Re-renders the 3D view's selection highlight (after a source or target toggle, "Clear").
  std::function<void()> update_view;
  // Replaces the 3D selection by an empty one inside an undo step (a filter state loaded).
  std::function<void()> reset_selection;

 private:
  // Puts a panel into its place in the page.
  using Place = std::function<void(QWidget*)>;
  // A frame whose layout is set only once the frame stands in its place: its widgets then move
  // into it once, instead of again with every frame it moves into afterwards.
  template <class Frame>
  struct Unfilled {
    Frame* frame = nullptr;
    QLayout* layout = nullptr;
    void fill() const;
  };

  // The filter frame, empty, with its lists; its controls are made in it once it stands in its
  // place (fill_path_filter_frame).
  PathFilterFrame* create_path_filter_frame(ComputationUI& hub) const;
  void fill_path_filter_frame(PathFilterFrame& frame, ComputationUI& hub) const;
  PathFilterStateFrame* create_path_filter_state_frame(ComputationUI& hub, std::function<void()> refresh) const;
  PathFilterDistanceFrame* create_path_length_frame(QtFactory& factory) const;
  ResultsTabConfigSelector* create_config_selector() const;
  Unfilled<PathsListFrame> create_paths_list_frame(ComputationUI& hub) const;
  QGroupBox* create_comments_frame(ComputationUI& hub, const Place& place) const;
  QGroupBox* create_visualization_frame(ComputationUI& hub, const Place& place) const;
  QGroupBox* create_path_views_frame(ComputationUI& hub, const Place& place);

  ResultsTabWidgets m_widgets;
  QtFactory& m_factory;
  const QtResources& m_resources;
  QuorlitexCore::ActiveSession& m_session;
  std::shared_ptr<KestUtil::ProgressObserverFactory> m_progress;
  FileDialog& m_file_dialog;
};

}  // namespace quorlitex
