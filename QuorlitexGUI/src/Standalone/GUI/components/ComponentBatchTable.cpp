// The batch table: sources of the asset source directory against the component files.
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>

#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PCBComponentUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

// Fills the batch table from two directory scans: component files are indexed by the source path
// they name, then each accepted source becomes one entry and one row. Rows refer to entries
// through the index stored under batch_entry_role, so handlers go from item to entry by that role
// and not by row number. A status that needs a file digest is left open while the rows are built.
// A worker thread then computes it and posts the entry index back with a generation number, which
// voids results for a table that has since been rebuilt.
constexpr int batch_entry_role = Qt::UserRole + 1;

// Uses a default-constructed type list when the controller has none; the pointer to that local
// stays within this call.
QStringList batch_source_patterns(const Base& controller) {
  QuorlitexCore::SupportedFileTypes fallback;
  const QuorlitexCore::SupportedFileTypes* types = controller.supported_file_types();
  if (!types) types = &fallback;
  QStringList patterns;
  for (const std::wstring& p : types->separated_types(QuorlitexCore::SupportedFileTypes::SessionAndCadFiles))
    patterns << KestUtil::to_qstring(p);
  return patterns;
}

}  // namespace

// Drops control characters below 0x20 and the characters in `forbidden`, so "a/b:c" becomes "abc".
// The result can be empty if nothing else was in the name.
QString PcbComponentManager::sanitize_component_name(const QString& name) const {
  static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
  QString out;
  out.reserve(name.size());
  for (const QChar c : name)
    if (c.unicode() >= 0x20 && !forbidden.contains(c)) out += c;
  return out;
}

// Takes the first capture of source_name_pattern; a name that does not match, as a folder name may
// not, is used whole.
QString PcbComponentManager::default_component_name(const QString& name) const {
  const QRegularExpressionMatch m = source_name_pattern.match(name);
  return sanitize_component_name(m.hasMatch() ? m.captured(1) : name);
}

// Joins by plain concatenation, so components_directory() has to end with a separator and `name`
// must already be sanitized.
QString PcbComponentManager::component_file_path(const QString& name) const {
  return components_directory() + name + QStringLiteral(".qxe");
}

void PcbComponentManager::refresh_batch_table() {
  // Must come before the entries are replaced: it also voids queued results, whose entry indexes
  // belong to the old table.
  stop_digest_worker();
  // Keyed by source path, so typed names and check marks survive the rebuild even when the entry
  // moves to another index.
  QHash<QString, std::pair<QString, bool>> remembered;
  for (const BatchEntry& e : entries) remembered.insert(e.source_path, {e.component_name, e.checked});

  entries.clear();
  components.clear();
  std::set<QString> excluded;
  read_excluded_list(excluded);

  const QString component_dir = components_directory();
  // Maps a source path to its index in `components`, which is what BatchEntry::component_index
  // holds later.
  QHash<QString, std::int64_t> by_source;
  const QFileInfoList component_files =
      QDir(component_dir).entryInfoList({QStringLiteral("*.qxe")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& file : component_files) {
    PrecomputedComponentInfo info;
    if (!read_precomputed_component_info(KestUtil::from_qstring(file.filePath()), info)) continue;
    // The name comes from the file on disk, without the last suffix only: "a.b.qxe" gives "a.b",
    // and component_file_path adds ".qxe" again.
    info.file_name = KestUtil::from_qstring(file.completeBaseName());
    const QString source = KestUtil::to_qstring(info.source_name);
    const auto known = by_source.constFind(source);
    if (known != by_source.constEnd()) {
      // The file with the later source time names the source; on equal times the first stays.
      if (info.source_time > components[static_cast<std::size_t>(*known)].source_time) {
        // Replaced in place, so the index already held in by_source stays right.
        components[static_cast<std::size_t>(*known)] = std::move(info);
      }
      continue;
    }
    by_source.insert(source, static_cast<std::int64_t>(components.size()));
    components.push_back(std::move(info));
  }

  const QStringList patterns = batch_source_patterns(controller);
  const QString source_dir = source_directory();
  const QFileInfoList items = QDir(source_dir).entryInfoList(
      QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo& item : items) {
    const QString name = item.fileName();
    const bool folder = item.isDir();
    // Only files have to match the name pattern here; folders are judged by their content below.
    if (!folder && !source_name_pattern.match(name).hasMatch()) continue;
    if (excluded.count(name) != 0) continue;
    QString source_path = name;
    if (folder) {
      // A folder counts as a source only if exactly one file of a supported type in it is named
      // after the folder. With "board" holding just "board.x", the source path is "board/board.x";
      // a second match such as "board.y" makes the choice ambiguous and the folder is skipped.
      const QStringList files = QDir(item.filePath()).entryList(patterns, QDir::Files | QDir::NoSymLinks, QDir::Name);
      QString found;
      int count = 0;
      for (const QString& f : files)
        if (f.startsWith(name + QLatin1Char('.'))) {
          found = f;
          ++count;
        }
      if (count != 1) continue;
      source_path = name + QLatin1Char('/') + found;
    }
    BatchEntry entry;
    entry.file_name = name;
    entry.source_path = source_path;
    const auto component = by_source.constFind(source_path);
    const auto old = remembered.constFind(source_path);
    // The name of an existing component file wins over a remembered name, and that wins over the
    // default made from the source name.
    if (component != by_source.constEnd()) {
      entry.component_index = *component;
      entry.component_name = KestUtil::to_qstring(components[static_cast<std::size_t>(*component)].file_name);
    } else if (old != remembered.constEnd()) {
      entry.component_name = old->first;
    } else {
      entry.component_name = default_component_name(name);
    }
    if (old != remembered.constEnd()) entry.checked = old->second;
    entries.push_back(std::move(entry));
  }

  // Rows; the digests a status needs are computed in the background.
  std::vector<std::pair<std::size_t, QString>> digest_jobs;
  {
    // Keeps the model from signalling for each removed and added row while the table is half
    // built.
    const QSignalBlocker block(batch_model);
    batch_model->removeRows(0, batch_model->rowCount());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      build_table_row(i);
      const BatchEntry& e = entries[i];
      // An empty known_outdated means that only a digest can decide, so just these entries go to
      // the worker.
      if (e.component_index != -1 && !known_outdated(e)) digest_jobs.emplace_back(i, source_dir + e.source_path);
    }
  }
  // Emitted after the blocker's scope has ended, because the model would otherwise swallow this
  // signal too.
  Q_EMIT batch_model->layoutChanged();
  if (!digest_jobs.empty()) start_digest_worker(std::move(digest_jobs));

  if (state == -1) {
    ui->batchEmptyGroup->setVisible(entries.empty());
    ui->batchFrame->setVisible(!entries.empty());
    for (const std::function<void()>& update : directory_update_functions)
      if (update) update();
  }
  ui->batchSelect->setCurrentIndex(0);
  update_controls();
}

// Appends the row in the fixed column order check, file, status, name. Other methods address these
// as columns 0 to 3, so a change of order has to be made there as well. The model takes ownership
// of the items.
void PcbComponentManager::build_table_row(std::size_t index) {
  const BatchEntry& e = entries[index];
  const QVariant data(static_cast<int>(index));
  auto* check = new PCBBatchItem();
  check->setCheckable(true);
  check->setEditable(false);
  check->setCheckState(e.checked ? Qt::Checked : Qt::Unchecked);
  auto* file = new PCBBatchItem(e.file_name);
  file->setEditable(false);
  auto* status = new PCBBatchItem();
  status->setEditable(false);
  status->setIcon(status_icon(known_outdated(e), e.component_index != -1));
  auto* name = new PCBBatchItem(e.component_name);
  name->setEditable(true);
  // Each of the four items carries the entry index, so a handler can start from whichever column
  // it is given.
  for (QStandardItem* item : {static_cast<QStandardItem*>(check), static_cast<QStandardItem*>(file),
                              static_cast<QStandardItem*>(status), static_cast<QStandardItem*>(name)})
    item->setData(data, batch_entry_role);
  batch_model->appendRow({check, file, status, name});
}

QIcon PcbComponentManager::status_icon(std::optional<bool> outdated, bool has_component) const {
  if (!has_component) return resources.icon(QStringLiteral("small_empty"));
  if (!outdated) return QIcon();  // its digest is still being computed
  return resources.icon(*outdated ? QStringLiteral("small_dot_red") : QStringLiteral("small_dot_green"));
}

// Decides the status without reading the source's content. An entry without a component counts as
// outdated, which lets select_new_or_modified pick up new sources with the same test. The result
// is empty only when the component has version 5 or higher and the source's digest is not in the
// cache.
std::optional<bool> PcbComponentManager::known_outdated(const BatchEntry& entry) const {
  if (entry.component_index == -1 || !KestUtil::in_range(static_cast<int>(entry.component_index), components.size()))
    return true;
  const QString path = source_directory() + entry.source_path;
  const QFileInfo source(path);
  // With no source left to compare against, the component is not reported as outdated.
  if (!source.exists()) return false;
  const PrecomputedComponentInfo& info = components[static_cast<std::size_t>(entry.component_index)];
  if (info.version < 2) return true;
  // Versions 2 to 4 compare whole seconds: a stored time of 1000 against a file changed at 1001 is
  // outdated, equal times are not.
  if (info.version <= 4) return info.source_time < source.lastModified().toSecsSinceEpoch();
  const std::optional<std::string> digest = digest_cache.cached(path);
  if (!digest) return std::nullopt;
  return info.source_digest != *digest;
}

// Always gives an answer, if need be by computing the digest on the calling thread, which can take
// time for large files.
bool PcbComponentManager::is_outdated(const BatchEntry& entry) {
  if (const std::optional<bool> known = known_outdated(entry)) return *known;
  // An empty result above implies that component_index passed the range check in known_outdated,
  // so it can be used as an index here.
  const PrecomputedComponentInfo& info = components[static_cast<std::size_t>(entry.component_index)];
  return info.source_digest != digest_cache.digest(source_directory() + entry.source_path);
}

void PcbComponentManager::start_digest_worker(std::vector<std::pair<std::size_t, QString>> jobs) {
  // Assigning to a std::thread that is still joinable would terminate the program, so the earlier
  // worker is joined first.
  stop_digest_worker();
  const std::uint64_t generation = ++digest_generation;
  // Set before the thread starts, so that the worker's own reset to false comes last.
  digest_running = true;
  // The thread owns its copy of the jobs and never reads `entries`; the entry index is only handed
  // through to the result.
  digest_worker = std::thread([this, generation, jobs = std::move(jobs)] {
    for (const auto& [entry, path] : jobs) {
      if (digest_cancel.load()) break;
      // The returned digest is not used here; on_digest_ready gets it through known_outdated,
      // which asks the cache.
      digest_cache.digest(path, &digest_cancel);
      // A cancel during the digest ends the loop before a result is posted.
      if (digest_cancel.load()) break;
      // Queued, so the handler runs on this object's thread, where the model and entries may be
      // touched.
      QMetaObject::invokeMethod(
          this, [this, generation, entry = entry] { on_digest_ready(generation, entry); }, Qt::QueuedConnection);
    }
    digest_running = false;
  });
}

// Blocks until the worker has left its loop. A worker that finished by itself is still joinable
// and is joined here as well.
void PcbComponentManager::stop_digest_worker() {
  if (!digest_worker.joinable()) return;
  digest_cancel = true;
  digest_worker.join();
  // Cleared only after the join; earlier, the worker could miss the request and run on, and
  // without it the next worker would stop at once.
  digest_cancel = false;
  ++digest_generation;  // results still queued belong to the old table
}

void PcbComponentManager::on_digest_ready(std::uint64_t generation, std::size_t entry) {
  // The entry index means something only for the table it was queued for, hence the generation
  // test before it is used.
  if (generation != digest_generation || entry >= entries.size()) return;
  const BatchEntry& e = entries[entry];
  std::optional<bool> outdated = known_outdated(e);
  if (!outdated) return;  // changed again meanwhile; the next refresh finds it
  // Looks the row up by its stored entry index and does not assume that row and entry numbers
  // agree.
  for (int row = 0; row < batch_model->rowCount(); ++row) {
    QStandardItem* status = batch_model->item(row, 2);
    if (status && status->data(batch_entry_role).toInt() == static_cast<int>(entry)) {
      const QSignalBlocker block(batch_model);
      status->setIcon(status_icon(outdated, true));
      Q_EMIT batch_model->dataChanged(status->index(), status->index());
      break;
    }
  }
}

void PcbComponentManager::select_new_or_modified() {
  {
    const QSignalBlocker block(batch_model);
    for (int row = 0; row < batch_model->rowCount(); ++row) {
      QStandardItem* check = batch_model->item(row, 0);
      const int index = check->data(batch_entry_role).toInt();
      if (!KestUtil::in_range(index, entries.size())) continue;
      BatchEntry& e = entries[static_cast<std::size_t>(index)];
      // Overwrites the earlier mark, so a checked source whose component is up to date becomes
      // unchecked. May compute missing digests on this thread.
      e.checked = is_outdated(e);
      check->setCheckState(e.checked ? Qt::Checked : Qt::Unchecked);
    }
  }
  Q_EMIT batch_model->layoutChanged();
  update_controls();
}

void PcbComponentManager::on_item_changed(QStandardItem* item) {
  if (!item) return;
  const int index = item->data(batch_entry_role).toInt();
  // The isValid test matters because toInt on missing data gives 0, which would pass as the first
  // entry.
  if (!item->data(batch_entry_role).isValid() || !KestUtil::in_range(index, entries.size())) return;
  BatchEntry& e = entries[static_cast<std::size_t>(index)];
  if (item->column() == 3) {
    const QString text = item->text();
    e.component_name = sanitize_component_name(text);
    // setText can report a change again; by then the text equals its sanitized form, so the second
    // pass does not set it once more.
    if (e.component_name != text) item->setText(e.component_name);
    update_controls();
  } else if (item->column() == 0) {
    e.checked = item->checkState() == Qt::Checked;
    ui->batchSelect->setCurrentIndex(0);
    update_controls();
  }
}

void PcbComponentManager::reset_component_names() {
  {
    const QSignalBlocker block(batch_model);
    for (int row = 0; row < batch_model->rowCount(); ++row) {
      QStandardItem* name = batch_model->item(row, 3);
      const int index = name->data(batch_entry_role).toInt();
      if (!KestUtil::in_range(index, entries.size())) continue;
      BatchEntry& e = entries[static_cast<std::size_t>(index)];
      // Built from file_name, not source_path, so a folder source is named after its folder.
      e.component_name = default_component_name(e.file_name);
      name->setText(e.component_name);
    }
  }
  Q_EMIT batch_model->layoutChanged();
  update_controls();
}

void PcbComponentManager::set_all_checked(bool checked) {
  {
    const QSignalBlocker block(batch_model);
    for (int row = 0; row < batch_model->rowCount(); ++row) {
      QStandardItem* check = batch_model->item(row, 0);
      const int index = check->data(batch_entry_role).toInt();
      if (!KestUtil::in_range(index, entries.size())) continue;
      entries[static_cast<std::size_t>(index)].checked = checked;
      check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
  }
  Q_EMIT batch_model->layoutChanged();
  ui->batchSelect->setCurrentIndex(0);
  update_controls();
}

// Adds actions for columns 0 and 3 only; for other columns the menu stays empty and
// show_header_menu does not open it.
void PcbComponentManager::fill_header_menu(QMenu& menu, int column) {
  if (batch_model->rowCount() == 0) return;
  if (column == 3) {
    QAction* reset = menu.addAction(resources.icon(QStringLiteral("button_undo")),
                                    QStringLiteral("Reset To ECAD Source Name"));
    connect(reset, &QAction::triggered, this, [this] { reset_component_names(); });
  } else if (column == 0) {
    bool any_checked = false, any_unchecked = false;
    // Both flags can end up true, and a partly checked table then offers both actions.
    for (const BatchEntry& e : entries) (e.checked ? any_checked : any_unchecked) = true;
    if (any_unchecked) {
      QAction* all = menu.addAction(resources.icon(QStringLiteral("button_add")), QStringLiteral("Select All"));
      connect(all, &QAction::triggered, this, [this] { set_all_checked(true); });
    }
    if (any_checked) {
      QAction* none = menu.addAction(resources.icon(QStringLiteral("visibility_excluded")), QStringLiteral("Deselect"));
      connect(none, &QAction::triggered, this, [this] { set_all_checked(false); });
    }
  }
}

void PcbComponentManager::show_header_menu(const QPoint& position) {
  QMenu menu(this);
  // The position is in header coordinates, for the column lookup here as for the global mapping
  // below.
  fill_header_menu(menu, batch_view->header()->logicalIndexAt(position));
  if (menu.actions().isEmpty()) return;
  menu.exec(batch_view->header()->mapToGlobal(position));
}

void PcbComponentManager::fill_table_menu(QMenu& menu) {
  // Excluding works on the selected rows, so without a selection there is nothing to offer.
  if (!batch_view->selectionModel() || !batch_view->selectionModel()->hasSelection()) return;
  QAction* exclude = menu.addAction(QStringLiteral("Exclude from List"));
  connect(exclude, &QAction::triggered, this, [this] { exclude_selected_rows(); });
}

void PcbComponentManager::show_table_menu(const QPoint& position) {
  QMenu menu(this);
  fill_table_menu(menu);
  if (menu.actions().isEmpty()) return;
  menu.exec(batch_view->viewport()->mapToGlobal(position));
}

}  // namespace quorlitex
