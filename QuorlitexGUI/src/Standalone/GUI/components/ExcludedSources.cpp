// The list of excluded sources, "ExcludeList.txt" in the asset source directory.
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

// Adds to the caller's set without clearing it, so exclude_selected_rows can merge new names with
// the stored ones. The list's own name goes in first, which keeps it in the set even when the file
// cannot be opened.
void PcbComponentManager::read_excluded_list(std::set<QString>& excluded) const {
  excluded.insert(exclude_list_name);
  const QString directory = source_directory();
  // No separator is added here, so source_directory() has to end with one.
  QFile file(directory + exclude_list_name);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  while (!file.atEnd()) {
    QByteArray line = file.readLine();
    while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r'))) line.chop(1);
    // An empty name would make the path below the directory itself, which exists, and so would
    // enter the set.
    if (line.isEmpty()) continue;
    const QString name = QString::fromUtf8(line);
    // Names of files that are gone are dropped, so they also vanish from the list at the next
    // write.
    if (QFileInfo::exists(directory + name)) excluded.insert(name);
  }
}

// The set gives sorted lines without duplicates. The list's own name is left out because
// read_excluded_list adds it anyway: {"ExcludeList.txt", "a.stp", "b.stp"} is written as
// "a.stp\nb.stp\n".
bool PcbComponentManager::write_excluded_list(const std::set<QString>& excluded) {
  QByteArray bytes;
  for (const QString& name : excluded) {
    if (name == exclude_list_name) continue;
    bytes += name.toUtf8();
    bytes += '\n';
  }
  const QString path = source_directory() + exclude_list_name;
  const KestUtil::ReplaceResult result = KestUtil::write_file_replacing(
      KestUtil::to_path(KestUtil::from_qstring(path)), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (result) return true;
  report(L"The list of excluded source files could not be written to '" + KestUtil::from_qstring(path) + L"'.", true);
  return false;
}

void PcbComponentManager::fill_excluded_view(const std::set<QString>& excluded) {
  if (!excluded_model) return;
  QItemSelectionModel* selection = excluded_view ? excluded_view->selectionModel() : nullptr;
  // Keeps the selection model silent while its rows disappear. QSignalBlocker accepts null, so a
  // missing view does no harm.
  const QSignalBlocker block(selection);
  excluded_model->removeRows(0, excluded_model->rowCount());
  for (const QString& name : excluded) {
    if (name == exclude_list_name) continue;
    auto* item = new QStandardItem(name);
    // remove_selected_excluded uses the shown text as the key to erase, so it must stay equal to
    // the stored name.
    item->setEditable(false);
    excluded_model->appendRow(item);
  }
}

void PcbComponentManager::create_excluded_dialog() {
  // Built once and then reused, which lets the dialog's properties carry state from one showing to
  // the next. View and model are children of the dialog and die with it.
  if (excluded_dialog) return;
  excluded_dialog = new QDialog(nullptr);
  excluded_dialog->setObjectName(QStringLiteral("excludedDialog"));
  excluded_dialog->setWindowTitle(QStringLiteral(" "));
  excluded_dialog->setWindowIcon(resources.icon(QStringLiteral("icon")));
  excluded_dialog->setWindowFlags(excluded_dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
  excluded_dialog->setMinimumWidth(300);
  auto* layout = new QVBoxLayout(excluded_dialog);
  excluded_view = new QTreeView(excluded_dialog);
  excluded_view->setObjectName(QStringLiteral("excludedView"));
  excluded_model = new QStandardItemModel(0, 1, excluded_dialog);
  excluded_model->setHorizontalHeaderLabels({QStringLiteral("Content")});
  excluded_view->setModel(excluded_model);
  excluded_view->setHeaderHidden(true);
  excluded_view->setIndentation(5);
  excluded_view->setUniformRowHeights(true);
  excluded_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  excluded_view->header()->setStretchLastSection(true);
  excluded_view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(excluded_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu menu(excluded_dialog);
    fill_excluded_menu(menu);
    // Without a selection fill_excluded_menu adds nothing, and an empty menu is not opened.
    if (menu.actions().isEmpty()) return;
    menu.exec(excluded_view->viewport()->mapToGlobal(p));
  });
  layout->addWidget(excluded_view);
}

void PcbComponentManager::show_excluded_list() {
  create_excluded_dialog();
  std::set<QString> excluded;
  read_excluded_list(excluded);
  fill_excluded_view(excluded);
  // remove_selected_excluded sets this flag while exec() runs; it is read after the dialog closes,
  // so several removals cost one table refresh.
  excluded_dialog->setProperty("modified", false);
  // Invalid until the dialog has been closed once. Both corners restore the size exactly: x from
  // 100 to 399 is again 399 - 100 + 1 = 300 wide.
  if (excluded_dialog->property("tl").isValid())
    excluded_dialog->setGeometry(QRect(excluded_dialog->property("tl").toPoint(), excluded_dialog->property("br").toPoint()));
  excluded_dialog->exec();
  excluded_dialog->setProperty("tl", excluded_dialog->geometry().topLeft());
  excluded_dialog->setProperty("br", excluded_dialog->geometry().bottomRight());
  {
    const QSignalBlocker block(excluded_view->selectionModel());
    excluded_model->removeRows(0, excluded_model->rowCount());
  }
  if (excluded_dialog->property("modified").toBool()) refresh_batch_table();
}

void PcbComponentManager::exclude_selected_rows() {
  std::set<QString> excluded;
  if (QItemSelectionModel* selection = batch_view->selectionModel()) {
    for (const QModelIndex& index : selection->selectedRows(0)) {
      const int entry = index.data(Qt::UserRole + 1).toInt();
      // Rows whose stored index lies outside entries are skipped.
      if (KestUtil::in_range(entry, entries.size())) excluded.insert(entries[static_cast<std::size_t>(entry)].file_name);
    }
  }
  // Must come before read_excluded_list, which always adds a name and would make the set look
  // filled.
  if (excluded.empty()) return;
  read_excluded_list(excluded);
  write_excluded_list(excluded);
  refresh_batch_table();
}

// Erases from a fresh read of the file, not from the rows on view, and refills the view from the
// result.
void PcbComponentManager::remove_selected_excluded() {
  if (!excluded_view || !excluded_view->selectionModel()) return;
  std::set<QString> excluded;
  read_excluded_list(excluded);
  for (const QModelIndex& index : excluded_view->selectionModel()->selectedRows(0)) excluded.erase(index.data().toString());
  if (write_excluded_list(excluded)) {
    excluded_dialog->setProperty("modified", true);
  } else {
    // The view shows what the file holds.
    excluded.clear();
    read_excluded_list(excluded);
  }
  fill_excluded_view(excluded);
}

void PcbComponentManager::fill_excluded_menu(QMenu& menu) {
  if (!excluded_view || !excluded_view->selectionModel() || !excluded_view->selectionModel()->hasSelection()) return;
  QAction* remove = menu.addAction(QStringLiteral("Remove from Excluded List"));
  connect(remove, &QAction::triggered, this, [this] { remove_selected_excluded(); });
}

void PcbComponentManager::report(const std::wstring& text, bool warning) {
  if (warning)
    KestUtil::get_logger()->log_warning(L"Quorlitex", text);
  else
    KestUtil::get_logger()->log_info(L"Quorlitex", text);
  // The cast gives null for another kind of logger; the text is then logged without a message box.
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->queue_message_box_w(this, text);
}

}  // namespace quorlitex
