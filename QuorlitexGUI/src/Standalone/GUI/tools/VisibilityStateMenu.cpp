/*
 * Builds the visibility-state menu once and connects its actions to the slots, which read or
 * change the session. Choosing a state ends in apply_visibility_state, which emits the signal,
 * looks the state up by its type number and writes it to the session view. Negative types are
 * automatic states, and types from 0 up are positions in the stored list. None of the slots
 * refreshes the menu, so update_menu has to be called after the session changes to bring labels,
 * enabled flags and the custom list up to date.
 */
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityStateMenu.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <any>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

// Connects an action to a handler that ends at the handler guard when it throws.
template <class F>
void on_triggered(QAction* action, QObject* context, F f) {
  // The bool is the action's checked flag and is not needed. Passing context lets Qt drop the
  // connection when that object is destroyed, so a captured this is not used afterwards.
  QObject::connect(action, &QAction::triggered, context, [f = std::move(f)](bool) { run_tool_handler(f); });
}

}  // namespace

// The labels and the button may be null. The menu is a member but also gets a Qt parent, so this
// object has to be destroyed before that parent, which would otherwise delete the member as its
// child.
VisibilityStateMenu::VisibilityStateMenu(QuorlitexCore::ActiveSession& session, QLabel* icon_label,
                                         QLabel* name_label, QToolButton* menu_button, QtFactory& factory,
                                         const QtResources& resources)
    : session(session),
      icon_label(icon_label),
      name_label(name_label),
      menu_button(menu_button),
      menu(factory.parent_widget()),
      factory(factory),
      resources(resources) {
  // Parented to the menu for its lifetime only: it is never added to it, and callers get it
  // through CreateAction().
  create_action = new QAction(resources.icon(QStringLiteral("button_add")), QStringLiteral("Create New Custom State"), &menu);
  overwrite_action = new QAction(resources.icon(QStringLiteral("menu_save")), QStringLiteral("Overwrite Current State"), &menu);
  delete_action = new QAction(resources.icon(QStringLiteral("button_remove")), QStringLiteral("Delete Current State"), &menu);
  automatic_states = new QMenu(QStringLiteral("Automatic States"), &menu);
  default_action = new QAction(QStringLiteral("Default Visibility State (Show All)"), automatic_states);
  conductors_action = new QAction(QStringLiteral("Show Conductors"), automatic_states);
  insulators_action = new QAction(QStringLiteral("Show Insulators"), automatic_states);
  custom_states = new QMenu(QStringLiteral("Custom States"), &menu);

  menu.addAction(overwrite_action);
  menu.addAction(delete_action);
  menu.addSeparator();
  automatic_states->addAction(default_action);
  automatic_states->addAction(conductors_action);
  automatic_states->addAction(insulators_action);
  menu.addMenu(automatic_states);
  menu.addMenu(custom_states);

  if (name_label) {
    QSizePolicy policy = name_label->sizePolicy();
    // With the Ignored policy the label's size hint has no say in its width, so a long state name
    // cannot widen the surrounding layout.
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    name_label->setSizePolicy(policy);
  }
  if (menu_button) {
    menu_button->setMenu(&menu);
    // In QToolButton's delayed popup mode a short click does not open the menu, so the click is
    // connected to showMenu directly.
    connect(menu_button, &QToolButton::clicked, menu_button, &QToolButton::showMenu);
  }

  on_triggered(create_action, this, [this] { save_new_visibility_state(); });
  on_triggered(overwrite_action, this, [this] { overwrite_current_visibility_state(); });
  on_triggered(delete_action, this, [this] { delete_current_visibility_state(); });
  on_triggered(default_action, this, [this] { set_default_visibility_state(); });
  on_triggered(conductors_action, this, [this] { set_conductors_visibility_state(); });
  on_triggered(insulators_action, this, [this] { set_insulators_visibility_state(); });
}

VisibilityStateMenu::~VisibilityStateMenu() {
  // setMenu does not transfer ownership, so the button would be left pointing at a destroyed
  // member. A menu set by someone else in the meantime is left alone. The button itself must still
  // exist at this point.
  if (menu_button && menu_button->menu() == &menu) menu_button->setMenu(nullptr);
}

// Compares the current state with a fresh one of the same type. If stored state 1 is current and
// one component is then hidden, the component lists differ: the labels turn grey, overwriting
// becomes possible and entry 1 can be chosen again to go back.
void VisibilityStateMenu::update_menu() {
  const QuorlitexCore::Session& s = session.read();
  const QuorlitexCore::VisibilityState& current = s.m_session_view.get_visibility_state();
  // Starts as true so that a throw in the lookup leaves the state counted as changed.
  bool modified = true;
  try {
    const QuorlitexCore::VisibilityState reference = QuorlitexCore::get_visibility_state(s, current.type);
    modified = !(current.name == reference.name && current.type == reference.type &&
                 current.components == reference.components && current.virtual_nets == reference.virtual_nets &&
                 current.cutting_planes == reference.cutting_planes);
  } catch (const std::exception&) {
    // No state to compare with (a stored state that is gone, or one this build cannot make).
  }
  if (icon_label) icon_label->setEnabled(!modified);
  if (name_label) {
    name_label->setEnabled(!modified);
    name_label->setText(KestUtil::to_qstring(current.name));
  }
  // Only stored states can be overwritten or deleted; for automatic ones both entries disappear.
  const bool custom = current.type >= 0;
  overwrite_action->setVisible(custom);
  overwrite_action->setEnabled(custom && modified);
  delete_action->setVisible(custom);
  delete_action->setEnabled(custom);
  // The conductor and insulator entries need a model state of at least 3 as well; the default
  // entry does not.
  const bool combined = s.m_model.current_state() >= 3;
  // An entry is disabled only while its state is current and unchanged, when applying it would
  // have no effect. The custom entries below follow the same rule.
  default_action->setEnabled(modified || current.type != QuorlitexCore::VisibilityState::kDefault);
  conductors_action->setEnabled(combined && (modified || current.type != QuorlitexCore::VisibilityState::kConductorsOnly));
  insulators_action->setEnabled(combined && (modified || current.type != QuorlitexCore::VisibilityState::kInsulatorsOnly));

  const QList<QAction*> listed = custom_states->actions();
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) custom_states->removeAction(*it);
  // removeAction does not delete, so the old actions are freed here. Pointers taken earlier from
  // CustomStateActions() are invalid after this call.
  for (QAction* a : custom_actions) delete a;
  custom_actions.clear();
  const auto& stored = s.get_visibility_states();
  custom_states->setEnabled(!stored.empty());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    auto* action = new QAction(KestUtil::to_qstring(stored[i].name), custom_states);
    action->setEnabled(modified || current.type != stored[i].type);
    const int position = static_cast<int>(i);
    // The position doubles as the type number: the third entry calls apply_visibility_state(2). It
    // is captured by value because the loop variable is gone when the action fires.
    on_triggered(action, this, [this, position] { set_custom_visibility_state(position); });
    custom_states->addAction(action);
    custom_actions.push_back(action);
  }
}

void VisibilityStateMenu::apply_visibility_state(int type) {
  // Emitted before the write handle is taken, so listeners run while this method holds none.
  state_signal.emit(false);
  auto handle = session.write();
  // The state is made from the same handle it is written to. If the lookup throws, the view keeps
  // its state, though the signal has already gone out.
  handle->m_session_view.set_visibility_state(QuorlitexCore::get_visibility_state(*handle, type));
}

void VisibilityStateMenu::set_default_visibility_state() { apply_visibility_state(-1); }
void VisibilityStateMenu::set_conductors_visibility_state() { apply_visibility_state(-2); }
void VisibilityStateMenu::set_insulators_visibility_state() { apply_visibility_state(-3); }
// No action created in this class leads here; it is reached by calling the slot.
void VisibilityStateMenu::set_involved_only_visibility_state() { apply_visibility_state(-4); }
void VisibilityStateMenu::set_custom_visibility_state(int stateIndex) { apply_visibility_state(stateIndex); }

// Makes no test of its own for a changed stored state; that condition lives in the enabled flag
// set by update_menu.
void VisibilityStateMenu::overwrite_current_visibility_state() {
  auto handle = session.write();
  QuorlitexCore::overwrite_current_visibility_state(*handle);
}

void VisibilityStateMenu::delete_current_visibility_state() {
  auto handle = session.write();
  QuorlitexCore::delete_current_visibility_state(*handle);
}

void VisibilityStateMenu::save_new_visibility_state() {
  QLabel* prompt = factory.CreateLabel(QStringLiteral("Enter a name:"), LabelType::Default);
  QLineEdit* name = factory.CreateLineEdit(QString(), std::nullopt);
  // The validator matches the whole text, so only whitespace, ASCII letters and digits can be
  // typed: "Cut 1" is possible, "Cut_1" is not.
  name->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\sA-Za-z0-9]+")), name));
  name->setMaxLength(80);
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto icon = [this](const char* pixmap) {
    auto* label = new QLabel();
    label->setPixmap(resources.pixmap(QString::fromLatin1(pixmap)));
    label->setFixedSize(14, 14);
    // Scales the pixmap to the fixed 14 by 14 label; without it a larger pixmap would be cropped.
    label->setScaledContents(true);
    return label;
  };
  layout->addWidget(new QLabel(QStringLiteral("Visibility ")));
  layout->addWidget(icon("visibility_shown"));
  layout->addWidget(new QLabel(QStringLiteral(" and transparency ")));
  layout->addWidget(icon("visibility_transparent"));
  layout->addWidget(new QLabel(QStringLiteral(" properties will be saved.")));
  ButtonRowSpec buttons;
  // The order matters: the callback below accepts index 0, which is Ok in this list.
  buttons.standard_buttons = {QDialogButtonBox::Ok, QDialogButtonBox::Cancel};
  auto dialog = factory.dialog_elements_factory().CreateCustomDialog(
      factory.parent_widget(), {prompt, name, row}, buttons, [](int index) { return index == 0; },
      [name] { return std::any(name->text()); });
  dialog->exec();
  // Cancelling returns before a write handle is taken, so the session stays untouched.
  if (!dialog->accepted()) return;
  const std::any result = dialog->result();
  if (!result.has_value()) return;
  // The cast must name exactly the type that the result callback stores, a QString; another type
  // would throw std::bad_any_cast.
  const std::wstring text = KestUtil::from_qstring(std::any_cast<QString>(result));
  auto handle = session.write();
  // The returned position is then used as the type to apply, which makes the newly saved state the
  // current one.
  const int position = QuorlitexCore::save_visibility_state_as(*handle, text);
  apply_visibility_state(position);
}

}  // namespace quorlitex
