#pragma once
// The row above the filter boxes that names the current path filter state, greys its pin and
// title while the filter differs from the saved entry it came from, and offers loading,
// creating, overwriting and deleting the saved states; and the group box that holds this row,
// the "Path Filters" group and the paths list.

#include <QAction>
#include <QFrame>
#include <QGroupBox>

#include <cstdint>
#include <functional>

#include "foundation/events/Signal.h"

class QLabel;
class QMenu;
class QToolButton;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class QtFactory;
class QtResources;

class PathFilterStateFrame : public QFrame {
 public:
  PathFilterStateFrame(QuorlitexCore::ActiveSession& session, QLabel* pin_label, QLabel* title_label,
                       QToolButton* more_button, QtFactory& factory, const QtResources& resources,
                       std::function<void()> reset_selection, std::function<void(std::uint64_t)> similarity,
                       std::function<void()> after_load);
  ~PathFilterStateFrame() override;

  void update_path_filter_state_label();
  void show_path_filter_state_menu();
  void set_custom_path_filter_state(int entry);
  void save_new_path_filter_state();
  void overwrite_current_path_filter_state();
  void delete_current_path_filter_state();

  // The state menu with its actions enabled for the current state; null (and a line logged)
  // when the selection has no saved states. The caller owns it.
  QMenu* build_path_filter_state_menu();

  QAction& create_action() { return m_create; }
  QAction& overwrite_action() { return m_overwrite; }
  QAction& delete_action() { return m_delete; }

 private:
  void set_title_to_current();

  QuorlitexCore::ActiveSession& m_session;
  QtFactory& m_factory;
  const QtResources& m_resources;
  std::function<void()> m_reset_selection;
  std::function<void(std::uint64_t)> m_similarity;
  std::function<void()> m_after_load;
  QLabel* m_pin;
  QLabel* m_title;
  QToolButton* m_more;
  QAction m_create;
  QAction m_overwrite;
  QAction m_delete;

 public:
  // Connected last, to the session's change signal.
  KestEventSystem::Slot<void()> session_slot;
};

class ViolationsOverviewGroupBox : public QGroupBox {
 public:
  ViolationsOverviewGroupBox(QWidget* state_frame, QWidget* filters_group, QWidget* paths_frame);
  // Widest of the three minimum widths; their minimum heights added.
  QSize minimumSizeHint() const override;

 private:
  QWidget* m_state_frame;
  QWidget* m_filters_group;
  QWidget* m_paths_frame;
};

}  // namespace quorlitex
