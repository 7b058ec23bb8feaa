/*
 * Keeps the list of recently opened files, newest first, in step with the settings and with a
 * menu. The constructor loads the list and builds the menu; add, remove, clear and the removal
 * question change the list, save it and rebuild the menu. The menu actions hold positions in the
 * list, so a change to `files` must be followed by update_menu. The constructor needs an existing
 * Base, because the store is reached through it unchecked.
 */
#include "QuorlitexGUI/src/Standalone/GUI/application/RecentFiles.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QStringList>

#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

const QString group = "RecentFiles";
// Stored entries may begin with this prefix. It is stripped on loading and not written back, so it
// disappears from the settings at the next save.
const QString marker = "#pcb::odb++#|";

QSettings& store() { return Base::instance()->settings(); }

}  // namespace

RecentFiles::RecentFiles() {
  load();
  update_menu();
}

// The actions belong to the menu and can outlive this object, while their handlers capture `this`;
// disconnecting keeps a later click from reaching a destroyed list.
RecentFiles::~RecentFiles() {
  for (const auto& c : connections) QObject::disconnect(c);
}

void RecentFiles::load() {
  files.clear();
  QSettings& s = store();
  s.beginGroup(group);
  const QStringList stored = s.value("RecentFiles", QStringList()).toStringList();
  s.endGroup();
  // The entry is a copy, so the prefix can be cut off in place. Stored order is kept, and entries
  // beyond `maximum` are dropped from the end.
  for (QString entry : stored) {
    if (entry.startsWith(marker, Qt::CaseSensitive)) entry.remove(0, marker.size());
    files.push_back(entry);
    if (files.size() >= maximum) break;
  }
}

void RecentFiles::save() {
  QStringList list;
  for (const QString& f : files) list << f;
  QSettings& s = store();
  s.beginGroup(group);
  s.setValue("RecentFiles", list);
  s.endGroup();
}

// A path that does not exist is ignored. The canonical form makes different spellings of one file
// a single entry.
void RecentFiles::add(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return;
  const QString entry = info.canonicalFilePath();
  files.push_front(entry);
  // Removes older copies of the new entry. Adding C to [A, B, C] gives [C, A, B, C]; index 3 is
  // erased and [C, A, B] remains. Going backwards keeps the indexes still to be visited valid, and
  // stopping at 1 spares the entry just added.
  for (std::size_t i = files.size() - 1; i >= 1; --i) {
    if (files[i] == entry) files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
  }
  while (files.size() > maximum) files.pop_back();
  save();
  update_menu();
}

// The canonical path is empty for a file that no longer exists, so the text as given is compared
// too; the empty form must not be used for matching.
void RecentFiles::remove(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  const auto before = files.size();
  std::erase_if(files, [&](const QString& entry) {
    return entry == path || (!canonical.isEmpty() && entry == canonical);
  });
  if (files.size() == before) return;
  save();
  update_menu();
}

void RecentFiles::update_menu() {
  // Handlers of the old actions carry old positions and are cut off before the new ones are made.
  for (const auto& c : connections) QObject::disconnect(c);
  connections.clear();
  QMenu* menu = Base::instance() ? Base::instance()->recent_files_menu() : nullptr;
  if (!menu) return;
  // The old entries are deleted with the menu's clear only when the menu owns them.
  for (QAction* action : menu->actions()) {
    menu->removeAction(action);
    // Deletion is deferred because the rebuild can run inside the triggered signal of one of these
    // actions, for example from "Clear Recent Files".
    if (action->parent() == menu) action->deleteLater();
  }
  if (files.empty()) {
    menu->setEnabled(false);
    return;
  }
  menu->setEnabled(true);
  const QuorlitexCore::SupportedFileTypes* types = Base::instance()->supported_file_types();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const QFileInfo info(files[i]);
    const QString suffix = info.suffix().toLower();
    // Other entries get no menu item but stay in the list and in the settings. The suffix was
    // lowered first, so "BOARD.QXS3" is shown.
    if (suffix != "qxs3" && suffix != "qxs") continue;
    QString text = files[i];
    if (info.isDir() ||
        (types && types->is_supported_extension(KestUtil::from_qstring(suffix)))) {
      text += " (ODB++)";
    }
    auto* action = new QAction(text, menu);
    menu->addAction(action);
    // `i` is the position in `files`, not in the menu; the two differ once an entry has been
    // skipped above.
    connections.push_back(
        QObject::connect(action, &QAction::triggered, [this, i] { open_recent_file(i); }));
  }
  menu->addSeparator();
  auto* clear_action = new QAction(QObject::tr("Clear Recent Files"), menu);
  menu->addAction(clear_action);
  connections.push_back(QObject::connect(clear_action, &QAction::triggered, [this] { clear(); }));
}

void RecentFiles::open_recent_file(std::size_t index) {
  if (index >= files.size()) return;
  // Existence is checked at the click, since the file may have vanished after the menu was built.
  if (!QFileInfo::exists(files[index])) {
    ask_to_remove_recent_file(index);
    return;
  }
  Base* base = Base::instance();
  // The question appears just when the workflow has reached step 2 and a session is in use;
  // otherwise the file opens at once. Closing the question or choosing Cancel leaves the session
  // alone.
  if (base->workflow_step() >= 2 && base->session_in_use()) {
    const auto answer = base->getMessage(
        base->main_window(),
        "Opening a new assembly will close the current session<br />and unsaved changes will "
        "be lost.",
        QMessageBox::Open | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Open) return;
  }
  // Copied: a successful load calls add(), which reorders the list.
  const QString path = files[index];
  base->do_reset_and_import(path);
}

// Does nothing without a factory. The caller has already checked that `index` is in range.
void RecentFiles::ask_to_remove_recent_file(std::size_t index) {
  Base* base = Base::instance();
  QtFactory* factory = base->factory();
  if (!factory) return;
  const QString text = files[index] +
                       " does not exist anymore.<br />Do you want to remove it from the list of "
                       "recent files?";
  ButtonRowSpec buttons;
  // The order matters: button 0 in the tests below is Yes because it comes first here.
  buttons.standard_buttons = {QDialogButtonBox::Yes, QDialogButtonBox::Cancel};
  auto dialog = factory->dialog_elements_factory().CreateMessageDialog(
      base->main_window(), text, buttons, [](int button) { return button == 0; }, true);
  dialog->exec();
  const std::optional<int> clicked = dialog->clicked_button();
  // The dialog may end without a clicked button, and its event loop can let the list change
  // meanwhile, so the index is checked again before erasing.
  if (clicked && *clicked == 0 && index < files.size()) {
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    save();
    update_menu();
  }
}

void RecentFiles::clear() {
  files.clear();
  save();
  update_menu();
}

}  // namespace quorlitex
