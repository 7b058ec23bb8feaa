#pragma once
// The frame of the results tab's path table with its statistics line: violation totals, the
// warning about possibly uncomputed violations and the button that copies the selected paths.

#include <QFrame>

#include "foundation/events/Signal.h"

class QLabel;
class QTabWidget;
class QToolButton;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class PathsListView;

class PathsListFrame : public QFrame {
 public:
  PathsListFrame(QuorlitexCore::ActiveSession& session, QTabWidget& tabs, PathsListView* view, QLabel* caption,
                 QLabel* total, QLabel* major, QLabel* minor, QLabel* galop, QToolButton* copy_button,
                 QLabel* warning, QWidget* parent = nullptr);

  // Connected to the session's change signal by the factory.
  KestEventSystem::Slot<void()> session_listener;

  // The copy button's tool tip (the text to copy) and enabled state from the selected paths.
  void update_selected_paths_tooltip();

  PathsListView* view() const { return m_view; }

 private:
  void on_session_changed();
  void copy_to_clipboard();

  QuorlitexCore::ActiveSession& m_session;
  QTabWidget& m_tabs;
  PathsListView* m_view;
  QLabel* m_caption;
  QLabel* m_total;
  QLabel* m_major;
  QLabel* m_minor;
  QLabel* m_galop;
  QToolButton* m_copy_button;
  QLabel* m_warning;
};

}  // namespace quorlitex
