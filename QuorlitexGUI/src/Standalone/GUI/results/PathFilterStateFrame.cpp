/*
 * Ties a row of labels and a menu button to the filter state held in the session. That state
 * carries a name, a type that serves as its index in the list saved for the selected domain and
 * configuration, and its specifications; comparing these with the saved entry decides whether the
 * row looks enabled. The menu actions call core functions to load, save, overwrite or delete, and
 * log what those throw, while a session change runs the comparison again. The group box at the end
 * works out its own minimum size from its three parts.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterStateFrame.h"

#include <QCursor>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <any>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Results/SavedPathFilters.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

constexpr wchar_t kChannel[] = L"Quorlitex";

void log_problem(const std::wstring& text) {
  KestUtil::get_logger()->log_warning(kChannel, L"Path filter states: " + text);
}

// States that are ordinary (nothing saved yet) go to the debug log, not the output pane.
void log_state(const std::wstring& text) {
  KestUtil::get_logger()->log_debug(kChannel, L"Path filter states: " + text, true);
}

// The exception text is read as UTF-8 before it is widened for the logger.
void log_failure(const std::exception& error) { log_problem(QString::fromUtf8(error.what()).toStdWString()); }

// The saved states of the selected domain and configuration; null when there are none.
const std::vector<QuorlitexCore::PathFilterState>* saved_states(const QuorlitexCore::Session& session) {
  const QuorlitexCore::SessionView& view = session.m_session_view;
  if (!view.get_selected_domain() || !view.get_selected_config()) return nullptr;
  // The result points into the session's own map, so it has to be fetched anew after a call that
  // may change the saved states. A configuration with an empty list still gives a non-null
  // pointer, which is why callers check the index as well.
  const auto found = session.m_path_filter_states.find({*view.get_selected_domain(), *view.get_selected_config()});
  return found == session.m_path_filter_states.end() ? nullptr : &found->second;
}

}  // namespace

// The label and button pointers are used without a check, so they must be valid for as long as the
// frame is in use. The three actions are members that every menu built later shares, so they are
// connected once here and not per menu.
PathFilterStateFrame::PathFilterStateFrame(QuorlitexCore::ActiveSession& session, QLabel* pin_label,
                                           QLabel* title_label, QToolButton* more_button, QtFactory& factory,
                                           const QtResources& resources, std::function<void()> reset_selection,
                                           std::function<void(std::uint64_t)> similarity,
                                           std::function<void()> after_load)
    : m_session(session),
      m_factory(factory),
      m_resources(resources),
      m_reset_selection(std::move(reset_selection)),
      m_similarity(std::move(similarity)),
      m_after_load(std::move(after_load)),
      m_pin(pin_label),
      m_title(title_label),
      m_more(more_button),
      m_create(resources.icon(QStringLiteral("button_add")), QStringLiteral("Create New Custom State")),
      m_overwrite(resources.icon(QStringLiteral("menu_save")), QStringLiteral("Overwrite Current State")),
      m_delete(resources.icon(QStringLiteral("button_remove")), QStringLiteral("Delete Current State")),
      session_slot([this] { update_path_filter_state_label(); }, static_cast<std::uint64_t>(-1)) {
  connect(m_more, &QToolButton::clicked, this, [this] { show_path_filter_state_menu(); });
  connect(&m_create, &QAction::triggered, this, [this] { save_new_path_filter_state(); });
  connect(&m_overwrite, &QAction::triggered, this, [this] { overwrite_current_path_filter_state(); });
  connect(&m_delete, &QAction::triggered, this, [this] { delete_current_path_filter_state(); });
  // The listener runs only on a later change, so the title is filled once by hand.
  set_title_to_current();
  m_session.changed.connect(session_slot);
}

PathFilterStateFrame::~PathFilterStateFrame() = default;

void PathFilterStateFrame::set_title_to_current() {
  m_title->setText(QString::fromStdWString(m_session.read().m_path_filter_state.name));
}

// Looks up the saved entry the current state came from and compares the two. The menu button
// depends only on that entry being found, while pin and title also need the filter to be
// unchanged.
void PathFilterStateFrame::update_path_filter_state_label() {
  const QuorlitexCore::Session& session = m_session.read();
  const QuorlitexCore::PathFilterState& current = session.m_path_filter_state;
  set_title_to_current();
  const auto* states = saved_states(session);
  // The type must be a valid index: with two saved states, 0 and 1 are found, while -1 and 2 are
  // not.
  const bool found = states && current.type >= 0 && static_cast<std::size_t>(current.type) < states->size();
  m_more->setEnabled(found);
  if (!found) {
    // Nothing to compare with: the row stays greyed and offers no menu.
    if (session.m_session_view.get_selected_config()) {
      // Logged only while a configuration is selected, because without one there is no list to
      // expect.
      log_state(states ? L"the current state's entry " + std::to_wstring(current.type) + L" is not saved"
                       : L"no saved states for the selected configuration");
    }
    m_pin->setEnabled(false);
    m_title->setEnabled(false);
    return;
  }
  // Only the specifications count here; a difference in name alone does not grey the row.
  const bool unchanged = current.specifications == (*states)[static_cast<std::size_t>(current.type)].specifications;
  m_pin->setEnabled(unchanged);
  m_title->setEnabled(unchanged);
}

QMenu* PathFilterStateFrame::build_path_filter_state_menu() {
  const QuorlitexCore::Session& session = m_session.read();
  const auto* states = saved_states(session);
  if (!states) {
    log_state(L"no saved states for the selected configuration");
    return nullptr;
  }
  // Entry 0 can be loaded but neither overwritten nor deleted, so both actions need a type of 1 or
  // more. Creating a new state stays possible in either case.
  const bool custom = session.m_path_filter_state.type >= 1;
  m_overwrite.setEnabled(custom);
  m_delete.setEnabled(custom);
  auto* menu = new QMenu(m_factory.parent_widget());
  // Adding an existing action does not hand it to the menu, so the members survive when the menu
  // is deleted. The entries made from text below belong to the menu and go with it.
  menu->addAction(&m_create);
  menu->addAction(&m_overwrite);
  menu->addAction(&m_delete);
  menu->addSeparator();
  for (std::size_t i = 0; i < states->size(); ++i) {
    QAction* entry = menu->addAction(QString::fromStdWString((*states)[i].name));
    // The lambda keeps its own copy of the index, since it runs long after the loop has ended.
    const int index = static_cast<int>(i);
    connect(entry, &QAction::triggered, this, [this, index] { set_custom_path_filter_state(index); });
  }
  return menu;
}

// exec() blocks until the menu closes and the chosen action has run, so the menu can be deleted on
// return. Without saved states nothing is shown.
void PathFilterStateFrame::show_path_filter_state_menu() {
  std::unique_ptr<QMenu> menu(build_path_filter_state_menu());
  if (menu) menu->exec(QCursor::pos());
}

// Loads the saved entry at this index. If loading throws, the title stays as it was and the
// after-load callback is not called. That callback runs outside the try block, so it must be set
// and its own exceptions reach the caller.
void PathFilterStateFrame::set_custom_path_filter_state(int entry) {
  try {
    QuorlitexCore::load_path_filter_state(m_session, entry, m_reset_selection, m_similarity);
  } catch (const std::exception& error) {
    log_failure(error);
    return;
  }
  set_title_to_current();
  m_after_load();
}

void PathFilterStateFrame::save_new_path_filter_state() {
  QLabel* prompt = m_factory.CreateLabel(QStringLiteral("Enter a name:"), LabelType::Default);
  QLineEdit* name = m_factory.CreateLineEdit(QString(), std::nullopt);
  QLabel* note = m_factory.CreateLabel(QStringLiteral("Path Filter State will be saved."), LabelType::Default);
  ButtonRowSpec buttons;
  // Ok comes first in this list and so has index 0, the one index the first lambda below answers
  // with true.
  buttons.standard_buttons = {QDialogButtonBox::Ok, QDialogButtonBox::Cancel};
  auto dialog = m_factory.dialog_elements_factory().CreateCustomDialog(
      m_factory.parent_widget(), {prompt, name, note}, buttons, [](int index) { return index == 0; },
      [name] { return std::any(name->text()); });
  dialog->exec();
  const std::any result = dialog->result();
  if (!dialog->accepted() || !result.has_value()) return;
  try {
    // The cast must name exactly the type the dialog's second lambda stores, a QString; a mismatch
    // would throw and end in the handler below.
    QuorlitexCore::save_path_filter_state_as(m_session, std::any_cast<QString>(result).toStdWString());
    const auto* states = saved_states(m_session.read());
    // The list is read again after saving and its last entry is taken as the new one: with three
    // states after the save, index 2 is loaded.
    const int last = static_cast<int>(states->size()) - 1;
    QuorlitexCore::load_path_filter_state(m_session, last, m_reset_selection, m_similarity);
  } catch (const std::exception& error) {
    log_failure(error);
    return;
  }
  set_title_to_current();
}

// Takes no entry, since the core function works on the session's current state. Entry 0 is held
// back by the disabled menu action, not by a check here.
void PathFilterStateFrame::overwrite_current_path_filter_state() {
  try {
    QuorlitexCore::overwrite_path_filter_state(m_session);
  } catch (const std::exception& error) {
    log_failure(error);
  }
}

// Hands over the same two callbacks that loading uses. If the call throws, the title is left
// untouched.
void PathFilterStateFrame::delete_current_path_filter_state() {
  try {
    QuorlitexCore::delete_path_filter_state(m_session, m_reset_selection, m_similarity);
  } catch (const std::exception& error) {
    log_failure(error);
    return;
  }
  m_title->setText(QStringLiteral("Default Path Filter"));
}

ViolationsOverviewGroupBox::ViolationsOverviewGroupBox(QWidget* state_frame, QWidget* filters_group,
                                                       QWidget* paths_frame)
    : m_state_frame(state_frame), m_filters_group(filters_group), m_paths_frame(paths_frame) {}

// Example: parts of 200x30, 300x120 and 250x200 give 300x350. If the widget around the filters and
// paths asks for a height of 360 and this box has margins of 10 above and below, the second sum is
// 20 + 30 + 360 = 410 and wins. A paths frame placed directly in this box skips that step, because
// asking its parent would call this method again without end.
QSize ViolationsOverviewGroupBox::minimumSizeHint() const {
  int width = 0;
  int height = 0;
  for (const QWidget* w : {m_state_frame, m_filters_group, m_paths_frame}) {
    const QSize size = w->minimumSizeHint();
    width = std::max(width, size.width());
    height += size.height();
  }
  // The margins and spacing of the frame that holds the filters and the paths come on top
  // (its own minimum height hides them from this box's layout); without them the paths list
  // would be squeezed below its minimum.
  if (const QWidget* inner = m_paths_frame->parentWidget(); inner && inner != this)
    height = std::max(height, contentsMargins().top() + contentsMargins().bottom() +
                                  m_state_frame->minimumSizeHint().height() + inner->minimumSizeHint().height());
  return {width, height};
}

}  // namespace quorlitex
