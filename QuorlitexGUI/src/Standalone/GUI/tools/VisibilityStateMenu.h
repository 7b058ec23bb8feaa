#pragma once
// The visibility-state controls beside the component list: the icon and name of the current
// state (greyed while it differs from where it came from) and a menu to switch to an automatic
// or stored state, store the current one, overwrite or delete the stored state it came from.

#include <QMenu>
#include <QObject>

#include <vector>

#include "foundation/events/Signal.h"

class QAction;
class QLabel;
class QToolButton;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class QtFactory;
class QtResources;

class VisibilityStateMenu : public QObject {
  Q_OBJECT
 public:
  VisibilityStateMenu(QuorlitexCore::ActiveSession& session, QLabel* icon_label, QLabel* name_label,
                      QToolButton* menu_button, QtFactory& factory, const QtResources& resources);
  ~VisibilityStateMenu() override;

  // Emitted with false before a state is applied.
  KestEventSystem::Signal<void(bool)> state_signal;

  void update_menu();
  void apply_visibility_state(int type);

  QMenu& Menu() { return menu; }
  QMenu& AutomaticStates() { return *automatic_states; }
  QMenu& CustomStates() { return *custom_states; }
  QAction& CreateAction() { return *create_action; }
  QAction& OverwriteAction() { return *overwrite_action; }
  QAction& DeleteAction() { return *delete_action; }
  QAction& DefaultAction() { return *default_action; }
  QAction& ConductorsAction() { return *conductors_action; }
  QAction& InsulatorsAction() { return *insulators_action; }
  const std::vector<QAction*>& CustomStateActions() const { return custom_actions; }

 public Q_SLOTS:
  void save_new_visibility_state();
  void overwrite_current_visibility_state();
  void delete_current_visibility_state();
  void set_default_visibility_state();
  void set_conductors_visibility_state();
  void set_insulators_visibility_state();
  void set_involved_only_visibility_state();
  void set_custom_visibility_state(int stateIndex);

 private:
  QuorlitexCore::ActiveSession& session;
  QLabel* icon_label;
  QLabel* name_label;
  QToolButton* menu_button;
  QMenu menu;
  QAction* create_action;
  QAction* overwrite_action;
  QAction* delete_action;
  QMenu* automatic_states;
  QAction* default_action;
  QAction* conductors_action;
  QAction* insulators_action;
  QMenu* custom_states;
  std::vector<QAction*> custom_actions;
  QtFactory& factory;
  const QtResources& resources;
};

}  // namespace quorlitex
