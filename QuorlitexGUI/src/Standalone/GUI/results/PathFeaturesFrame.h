#pragma once
// The controller of the results tab's "Visualization" group: zoom to the ends of the selected
// path, highlight it, show only the parts involved in it, and a path window with its zoom.

#include <QFrame>

#include "foundation/events/Signal.h"

class QCheckBox;
class QPushButton;
class QSlider;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class PathFeaturesFrame : public QFrame {
 public:
  PathFeaturesFrame(QuorlitexCore::ActiveSession& session, QPushButton* start, QPushButton* end, QCheckBox* highlight,
                    QCheckBox* involved, QCheckBox* path_window, QSlider* slider, QWidget* parent = nullptr);

  KestEventSystem::Signal<void()> animate_to_path_start;
  KestEventSystem::Signal<void()> animate_to_path_end;
  KestEventSystem::Signal<void(bool)> highlight_path_changed;
  KestEventSystem::Signal<void(bool)> show_involved_only_changed;
  KestEventSystem::Signal<void(bool)> path_window_changed;
  KestEventSystem::Signal<void(float)> path_window_zoom_changed;
  KestEventSystem::Signal<bool()> is_path_highlighted;
  KestEventSystem::Signal<bool()> is_show_involved_only;
  KestEventSystem::Signal<bool()> is_path_window_active;
  KestEventSystem::Signal<float()> path_window_zoom;
  // Connected to the session's change signal by the factory.
  KestEventSystem::Slot<void()> session_listener;

 private:
  void on_session_changed();
  // Disables every control and logs `why` when a query has no answer (null: logs nothing).
  void disable_controls(const char* why);

  QuorlitexCore::ActiveSession* m_session;
  QPushButton* m_start;
  QPushButton* m_end;
  QCheckBox* m_highlight;
  QCheckBox* m_involved;
  QCheckBox* m_path_window;
  QSlider* m_slider;
};

}  // namespace quorlitex
