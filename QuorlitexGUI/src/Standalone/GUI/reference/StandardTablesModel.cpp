/*
 * Holds standard tables as a tree of TreeItem objects and offers it to Qt views through index,
 * parent, data and setData. reset_from_session builds the tree from the tables the session uses;
 * until it has run, root is null and the model is empty. Loading, saving and copying are setData
 * roles, with the file work handed to the load_table and save_table signals. A table's status is
 * kept as text in its column 3, and flags reads that text to decide what may be edited. Edits and
 * row changes below a table mark it Modified; a successful load or save marks it Synchronized.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesModel.h"

#include <algorithm>
#include <set>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Config/ValueTables.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

using Table = QuorlitexCore::IO::StandardTables::V2::Table;

// The clamp keeps a negative column count away from QList, whose size must be zero or more.
QList<QVariant> null_values(int columns) { return QList<QVariant>(std::max(columns, 0)); }

std::filesystem::path path_of(const QVariant& value) {
  return KestUtil::to_path(KestUtil::from_qstring(value.toString()));
}

}  // namespace

// Puts blank items in front of position; a position equal to the child count appends. Bad
// arguments are ignored without notice. No model signals are sent here, so a caller changing rows
// that views can see must bracket the call itself.
void StandardTablesModel::TreeItem::insert_children(int position, int count, int columns) {
  if (position < 0 || position > static_cast<int>(children.size()) || count <= 0) return;
  // The vector owns its children through unique_ptr, so growing it moves pointers and not items.
  // The internalPointer of existing indexes stays valid.
  for (int i = 0; i < count; ++i)
    children.insert(children.begin() + position + i, std::make_unique<TreeItem>(null_values(columns), this));
}

// Destroys the removed items with all that hangs below them. The whole range must fit: with three
// children, position 2 and count 2 remove nothing.
void StandardTablesModel::TreeItem::remove_children(int position, int count) {
  if (position < 0 || count == 0 || position + count > static_cast<int>(children.size())) return;
  children.erase(children.begin() + position, children.begin() + position + count);
}

QVariant StandardTablesModel::TreeItem::value(int column) const {
  return column >= 0 && column < values.size() ? values[column] : QVariant();
}

void StandardTablesModel::TreeItem::set_value(int column, const QVariant& value) {
  if (column >= 0 && column < values.size()) values[column] = value;
}

// Items do not store their row, so nothing needs renumbering after an insert or removal; the price
// is a linear search through the siblings. The root has no parent and gives 0.
int StandardTablesModel::TreeItem::row() const {
  if (!parent_item) return 0;
  const auto& siblings = parent_item->children;
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == this) return static_cast<int>(i);
  }
  return 0;
}

StandardTablesModel::StandardTablesModel(QuorlitexCore::ActiveSession& active_session)
    : active_session(active_session) {}

StandardTablesModel::~StandardTablesModel() = default;

// An invalid index stands for the root, as Qt's model convention has it. The result is null before
// the first reset, so callers test it.
StandardTablesModel::TreeItem* StandardTablesModel::item(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TreeItem*>(index.internalPointer()) : root.get();
}

QModelIndex StandardTablesModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return {};
  TreeItem* parent_item = item(parent);
  if (!parent_item || row < 0 || row >= static_cast<int>(parent_item->children.size())) return {};
  // The column is not checked against columnCount. A header row has more cells than its part
  // reports as columns, and the proxies' header texts are read through such indexes.
  return createIndex(row, column, parent_item->children[static_cast<std::size_t>(row)].get());
}

QModelIndex StandardTablesModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  TreeItem* parent_item = item(index)->parent_item;
  // The root is not exposed to views, so a table row reports no parent.
  if (!parent_item || parent_item == root.get()) return {};
  return createIndex(parent_item->row(), 0, parent_item);
}

int StandardTablesModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  const TreeItem* parent_item = item(parent);
  return parent_item ? static_cast<int>(parent_item->children.size()) : 0;
}

// The count is the number of cells in the parent item itself, not in its children. A header row
// with 7 cells therefore gives its data rows 7 columns, and the root's 4 cells give the tables 4.
int StandardTablesModel::columnCount(const QModelIndex& parent) const {
  const TreeItem* parent_item = item(parent);
  return parent_item ? static_cast<int>(parent_item->values.size()) : 0;
}

QVariant StandardTablesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
    return QStringList{QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("Info"),
                       QStringLiteral("Status")}[section];
  return QAbstractItemModel::headerData(section, orientation, role);
}

QVariant StandardTablesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TreeItem* cell = item(index);
  if (role == Qt::DisplayRole) return cell->value(index.column());
  // Collects column 0 of the siblings, leaving out the cell itself: with voltages 50, 100 and 200,
  // the cell holding 100 gets 50 and 200. A sibling with no voltage yet counts as 0.
  if (role == ForbiddenValuesRole && index.column() == 0 && cell->parent_item) {
    QList<double> others;
    for (const auto& sibling : cell->parent_item->children) {
      if (sibling.get() != cell) others.append(sibling->value(0).toDouble());
    }
    return QVariant::fromValue(others);
  }
  return {};
}

Qt::ItemFlags StandardTablesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  // Only tables kept in step with a file can be changed; the read-only statuses and missing
  // files cannot. Location and Status are never edited in place.
  if (has_table_status(index, Synchronized) || has_table_status(index, Modified)) {
    const bool table_row = !index.parent().isValid();
    // The column limit applies to table rows only. Column 1 is Location on a table row, but a
    // number on a data row, which may be edited.
    if (!table_row || index.column() == 0 || index.column() == 2) flags |= Qt::ItemIsEditable;
  }
  return flags;
}

// Climbs from any depth to the table row and returns its column 0, so callers may pass a data
// cell, a part or any cell of the table row.
QModelIndex StandardTablesModel::table_index(const QModelIndex& index) const {
  QModelIndex top = index;
  while (top.isValid() && top.parent().isValid()) top = top.parent();
  return top.isValid() ? this->index(top.row(), 0) : QModelIndex();
}

// These texts are both what the Status column shows and what has_table_status compares with, so
// two codes must not share a text.
QString StandardTablesModel::status_text(int code) {
  switch (code) {
    case Synchronized:
      return QStringLiteral("Synchronized");
    case Modified:
      return QStringLiteral("Modified");
    case Missing:
      return QStringLiteral("Missing");
    case AppliedInSession:
      return QStringLiteral("Applied in Session (read only)");
    case OnlyInSession:
      return QStringLiteral("Located only in Session (read only)");
    default:
      return {};
  }
}

void StandardTablesModel::set_table_status(const QModelIndex& index, int code) {
  const QModelIndex top = table_index(index);
  if (!top.isValid()) return;
  item(top)->set_value(3, status_text(code));
  // The whole row is announced because the edit flags of Name and Info depend on the status as
  // well.
  Q_EMIT dataChanged(top, top.siblingAtColumn(3));
}

bool StandardTablesModel::has_table_status(const QModelIndex& index, int code) const {
  const QModelIndex top = table_index(index);
  if (!top.isValid()) return false;
  return item(top)->value(3).toString() == status_text(code);
}

// Writes a table into a row, reusing the items already there so that indexes to its parts and
// header rows stay usable. A row at or past the end is appended; the caller must then already be
// inside beginInsertRows or a model reset.
void StandardTablesModel::fill_table_row(const File& table, int row, bool applied, bool session_only) {
  const bool fresh = row >= static_cast<int>(root->children.size());
  if (fresh) {
    row = static_cast<int>(root->children.size());
    root->insert_children(row, 1, 4);
  }
  TreeItem& top = *root->children[static_cast<std::size_t>(row)];
  // applied is tested before session_only. A table with both set gets the AppliedInSession status,
  // and only the name suffix and the empty location show that it comes from the session.
  top.values = {KestUtil::to_qstring(table.name) + (session_only ? QStringLiteral(" (From Session)") : QString()),
                session_only ? QString() : KestUtil::to_qstring(table.location), KestUtil::to_qstring(table.info),
                status_text(applied ? AppliedInSession : session_only ? OnlyInSession : Synchronized)};
  // Only a row that already has its parts announces the exchange of data rows. insertRows adds
  // bare rows inside its own insert pair and then fills them; having no parts yet, they are not
  // announced a second time.
  const bool announce = !fresh && !top.children.empty();
  if (top.children.empty()) {
    top.insert_children(0, 1, 1);
    top.insert_children(1, 1, 1);
  }
  const QModelIndex top_index = announce ? index(row, 0) : QModelIndex();
  const Table* parts[2] = {&table.clearance, &table.creepage};
  for (int p = 0; p < 2; ++p) {
    TreeItem& part = *top.children[static_cast<std::size_t>(p)];
    const Table& source = *parts[p];
    // One cell more than the named columns, for the voltage in front: 6 names give 7 cells, with
    // the names in cells 1 to 6.
    const int columns = static_cast<int>(source.columns.size()) + 1;
    // The order is fixed: child 0 holds the groove width and child 1 is the header row.
    // table_from_row, setData and the dialog address them by these positions.
    if (part.children.empty()) {
      part.insert_children(0, 1, 1);
      part.insert_children(1, 1, columns);
    }
    part.children[0]->set_value(0, source.groove_width);
    TreeItem& header = *part.children[1];
    header.values = null_values(columns);
    header.values[0] = QStringLiteral("Max Voltage Difference");
    for (std::size_t c = 0; c < source.columns.size(); ++c)
      header.values[static_cast<int>(c) + 1] = KestUtil::to_qstring(source.columns[c]);
    const QModelIndex header_index = announce ? index(1, 0, index(p, 0, top_index)) : QModelIndex();
    if (announce && !header.children.empty()) {
      beginRemoveRows(header_index, 0, static_cast<int>(header.children.size()) - 1);
      header.children.clear();
      endRemoveRows();
    }
    // Covers the unannounced case; after an announced removal the list is already empty.
    header.children.clear();
    // Skipping here also avoids beginInsertRows with a last row of -1.
    if (source.rows.empty()) continue;
    if (announce) beginInsertRows(header_index, 0, static_cast<int>(source.rows.size()) - 1);
    for (const auto& [voltage, numbers] : source.rows) {
      auto data_row = std::make_unique<TreeItem>(null_values(columns), &header);
      data_row->values[0] = voltage;
      // Numbers beyond the named columns are dropped, and missing ones leave their cells null.
      for (std::size_t c = 0; c < numbers.size() && static_cast<int>(c) + 1 < columns; ++c)
        data_row->values[static_cast<int>(c) + 1] = numbers[c];
      header.children.push_back(std::move(data_row));
    }
    if (announce) endInsertRows();
  }
}

// The reverse of fill_table_row: gathers the tree below a table into a File for saving or copying.
// It accepts an index at any depth of the table.
StandardTablesModel::File StandardTablesModel::table_from_row(const QModelIndex& index) const {
  File table;
  const TreeItem* top = index.isValid() ? item(table_index(index)) : root.get();
  if (!top) return table;
  table.name = KestUtil::from_qstring(top->value(0).toString());
  table.location = KestUtil::from_qstring(top->value(1).toString());
  table.info = KestUtil::from_qstring(top->value(2).toString());
  Table* parts[2] = {&table.clearance, &table.creepage};
  for (std::size_t p = 0; p < 2 && p < top->children.size(); ++p) {
    const TreeItem& part = *top->children[p];
    if (part.children.size() < 2) continue;
    Table& target = *parts[p];
    target.groove_width = part.children[0]->value(0).toFloat();
    const TreeItem& header = *part.children[1];
    target.columns.clear();
    for (int c = 1; c < header.values.size(); ++c) target.columns.push_back(KestUtil::from_qstring(header.value(c).toString()));
    target.rows.clear();
    for (const auto& data_row : header.children) {
      bool ok = false;
      const float voltage = data_row->value(0).toFloat(&ok);
      // A row whose voltage is empty or not a number is left out, as is a second row with the same
      // voltage; the first one wins. A row just inserted is thus not saved until it has a voltage.
      if (!ok || target.rows.count(voltage)) continue;
      std::vector<float>& numbers = target.rows[voltage];
      // Empty cells become 0 here, so every kept row has one number for each named column.
      for (int c = 1; c < data_row->values.size(); ++c) numbers.push_back(data_row->value(c).toFloat());
    }
  }
  return table;
}

// Cells 1 to 4 and cells 5 and 6 are two linked groups, so an edit may change neighbours too.
// Other columns, such as the voltage in 0, take the value as it is.
bool StandardTablesModel::edit_creepage_row(TreeItem& row, int column, const QVariant& value) {
  if (column >= 1 && column <= 4) {
    QuorlitexCore::SortedValueMap groups;
    for (int g = 0; g < 4; ++g) groups[g] = row.value(g + 1).toDouble();
    // Groups are keyed from 0, so an edit in column 3 goes to key 2. All four cells are written
    // back because the call may alter more than the edited one.
    QuorlitexCore::set_monotone_value(groups, column - 1, value.toDouble());
    for (int g = 0; g < 4; ++g) row.set_value(g + 1, static_cast<float>(groups[g]));
    return true;
  }
  if (column == 5 || column == 6) {
    QuorlitexCore::ValueRange range =
        QuorlitexCore::make_ordered_range({row.value(5).toDouble(), row.value(6).toDouble()});
    // The flag picks the bound: false for column 5, true for column 6.
    QuorlitexCore::set_range_bound(range, column == 6, value.toDouble());
    row.set_value(5, static_cast<float>(range.first));
    row.set_value(6, static_cast<float>(range.second));
    return true;
  }
  row.set_value(column, value);
  return true;
}

bool StandardTablesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || !root) return false;
  TreeItem* cell = item(index);
  switch (role) {
    case Qt::EditRole: {
      // An editor left blank changes nothing, and the table keeps its status.
      if (value.typeId() == QMetaType::QString && value.toString().isEmpty()) return false;
      // An unchanged value returns before the table would be marked Modified.
      if (value == cell->value(index.column())) return false;
      // A creepage data row: header row → part 1 of a table.
      const TreeItem* header = cell->parent_item;
      const TreeItem* part = header ? header->parent_item : nullptr;
      const bool creepage_row = part && part->parent_item && part->parent_item->parent_item == root.get() &&
                                part->row() == 1 && header->row() == 1;
      if (creepage_row) {
        edit_creepage_row(*cell, index.column(), value);
        // Linked cells may have changed along with the edited one, so the whole row is announced.
        Q_EMIT dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(static_cast<int>(cell->values.size()) - 1));
      } else {
        cell->set_value(index.column(), value);
        Q_EMIT dataChanged(index, index);
      }
      set_table_status(index, Modified);
      return true;
    }
    case LoadRole: {
      const QString path = value.toString();
      if (path.isEmpty()) return false;
      // The signal's receiver reads the file. An empty result leaves the row as it was.
      const std::optional<File> table = load_table.emit(path_of(value));
      if (!table) return false;
      const QModelIndex top = table_index(index);
      fill_table_row(*table, top.row(), false, false);
      set_table_status(top, Synchronized);
      Q_EMIT dataChanged(index, index);
      return true;
    }
    case SaveRole: {
      const QModelIndex top = table_index(index);
      if (!value.toString().isEmpty()) {
        // The location is stored before saving, so that table_from_row includes the new path in
        // what is written. It stays even if the save fails.
        item(top)->set_value(1, value.toString());
        Q_EMIT dataChanged(index, top.siblingAtColumn(1));
      }
      if (!save_table.emit(path_of(value), table_from_row(top))) return false;
      set_table_status(top, Synchronized);
      Q_EMIT dataChanged(top, top.siblingAtColumn(3));
      return true;
    }
    case CopyRole: {
      const QModelIndex source = value.value<QModelIndex>();
      // The copy includes the source's location, so copy_table follows with SaveRole to give the
      // row its own path.
      const File table = table_from_row(source);
      const QModelIndex top = table_index(index);
      fill_table_row(table, top.row(), false, false);
      Q_EMIT dataChanged(index, index);
      return true;
    }
    default:
      return false;
  }
}

// Appends a blank table and lets setData load or save it under the path in text, as role says. The
// row stays only if setData returns true.
bool StandardTablesModel::add_table_row(const QString& text, int role) {
  if (!root) return false;
  const int row = static_cast<int>(root->children.size());
  beginInsertRows(QModelIndex(), row, row);
  fill_table_row(File(), row, false, false);
  bool ok = false;
  try {
    ok = setData(index(row, 0), text, role);
  } catch (...) {
    // The insert must be closed before removeRows opens its own pair, on this path as on the
    // normal one.
    endInsertRows();
    removeRows(row, 1);
    throw;
  }
  endInsertRows();
  if (!ok) removeRows(row, 1);
  return ok;
}

bool StandardTablesModel::insertRows(int row, int count, const QModelIndex& parent) {
  TreeItem* parent_item = item(parent);
  if (!parent_item || count <= 0 || row < 0 || row > static_cast<int>(parent_item->children.size())) return false;
  beginInsertRows(parent, row, row + count - 1);
  if (!parent.isValid()) {
    root->insert_children(row, count, 4);
    // The bare rows already exist, so this fills them in place and gives them their parts.
    for (int i = 0; i < count; ++i) fill_table_row(File(), row + i, false, false);
  } else {
    // A new data row gets as many null cells as its header row has, keeping the columns aligned.
    parent_item->insert_children(row, count, static_cast<int>(parent_item->values.size()));
  }
  endInsertRows();
  if (parent.isValid()) set_table_status(parent, Modified);
  return true;
}

bool StandardTablesModel::removeRows(int row, int count, const QModelIndex& parent) {
  TreeItem* parent_item = item(parent);
  if (!parent_item || count <= 0 || row < 0 || row + count > static_cast<int>(parent_item->children.size()))
    return false;
  beginRemoveRows(parent, row, row + count - 1);
  // Sent before the removal because the location is read from the row itself.
  if (!parent.isValid()) table_removed.emit(path_of(parent_item->children[static_cast<std::size_t>(row)]->value(1)));
  parent_item->remove_children(row, count);
  endRemoveRows();
  if (parent.isValid()) set_table_status(parent, Modified);
  return true;
}

// Discards the whole tree, including unsaved edits, and lists only the tables the session uses.
// They are entered as applied and are therefore read-only.
void StandardTablesModel::reset_from_session() {
  Q_EMIT layoutAboutToBeChanged();
  beginResetModel();
  root = std::make_unique<TreeItem>(QList<QVariant>{QStringLiteral("Name"), QStringLiteral("Location"),
                                                    QStringLiteral("Info"), QStringLiteral("Status")},
                                    nullptr);
  const QuorlitexCore::Session& session = active_session.read();
  for (const auto& entry : active_session.get_standard_tables().entries) {
    if (QuorlitexCore::uses_standard_table(session, entry.file))
      fill_table_row(entry.file, static_cast<int>(root->children.size()), true, entry.session_only);
  }
  endResetModel();
  Q_EMIT layoutChanged();
}

}  // namespace quorlitex
