/*
 * Puts search text, check-state filters, column sorting and selection rules on top of the
 * visibility tree, and paints and edits its cells. The proxy owns the source model and decides row
 * by row what stays in view; a change of search words or filter mode invalidates the whole
 * mapping. Callers pass proxy indexes, which are mapped to source indexes before the model is
 * asked and back again for results. The selection model relies on these queries to keep components
 * and virtual nets from being added to each other's selection. The delegate checks a new name
 * against the session before the base class writes it.
 */
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityProxy.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Results/SearchText.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

// --- search ---

// A full invalidation: rebuilding the mapping in one pass is far cheaper on large trees than
// the row-by-row removals of invalidateFilter().
void SearchFilterProxyModel::RefilterAll() { invalidate(); }

// The length test adds up the bytes of all the words, so "ab" with "c" reaches the minimum of 3,
// while "ab" alone switches the search off. A non-ASCII letter in UTF-8 counts as two or more.
void SearchFilterProxyModel::SetSearchText(std::string text) {
  std::vector<std::string> split = QuorlitexCore::split_search_text(std::move(text));
  std::size_t bytes = 0;
  for (const std::string& word : split) bytes += word.size();
  if (bytes < 3) {
    // Typing the first one or two characters changes nothing in the filter, so the costly refilter
    // runs just when a search was active before.
    if (!words.empty()) {
      words.clear();
      RefilterAll();
    }
    return;
  }
  words = std::move(split);
  RefilterAll();
}

bool SearchFilterProxyModel::MatchesSearch(const std::string& name) const {
  return words.empty() || QuorlitexCore::matches_search_tokens(name, words);
}

// --- filter and sort ---

VisibilitySortFilterProxyModel::VisibilitySortFilterProxyModel(std::unique_ptr<VisibilityModel> model_)
    : model(std::move(model_)) {
  indicator.set_column(0);
  indicator.reset();
  setSourceModel(model.get());
  // Keeps an ancestor in view when a descendant is accepted, even if the ancestor fails its own
  // test. An assembly whose name misses the search therefore still shows above a matching
  // component.
  setRecursiveFilteringEnabled(true);
}

VisibilitySortFilterProxyModel::~VisibilitySortFilterProxyModel() {
  // The proxy is detached while the model still exists, so the base class, destroyed later, holds
  // no connection to a dead model.
  setSourceModel(nullptr);
  model.reset();
}

void VisibilitySortFilterProxyModel::SetFilterMode(int mode) {
  filter_mode = mode;
  RefilterAll();
}

bool VisibilitySortFilterProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  return accepts(source_row, source_parent, SearchOn());
}

// Rows with a check cell are judged by name and check state, rows without one by their children.
// Modes 2 and 3 read the hidden column, 4 and 5 the excluded column; 2 and 4 want it unchecked, 3
// and 5 checked. Mode 1 and values outside 1 to 5 filter by name alone.
bool VisibilitySortFilterProxyModel::accepts(int row, const QModelIndex& parent, bool search) const {
  const QModelIndex name = model->index(row, 0, parent);
  const int c = (filter_mode == 4 || filter_mode == 5) ? 3 : 1;
  const QModelIndex check = model->index(row, c, parent);
  // Assemblies and the net root fill one column, so they fail this test and go on to the group
  // rule below.
  if (check.isValid() && model->checkIndex(check) && model->ItemColumnCount(check) > c) {
    const bool matches = !search || MatchesSearch(model->data(name, Qt::DisplayRole).toString().toStdString());
    if (filter_mode == 1 || filter_mode < 1 || filter_mode > 5) return matches;
    if (!matches) return false;
    const bool checked = model->data(check, Qt::CheckStateRole).toBool();
    return (filter_mode == 3 || filter_mode == 5) ? checked : !checked;
  }
  // A group without children is dropped, whatever its name.
  const int children = model->rowCount(name);
  if (children == 0) return false;
  bool child_passes = false;
  // The search is off for the children: a group found by its own name needs just one child that
  // passes the check filter, not one whose name matches too.
  for (int r = 0; r < children && !child_passes; ++r) child_passes = accepts(r, name, false);
  if (!child_passes) return false;
  return !search || MatchesSearch(model->data(name, Qt::DisplayRole).toString().toStdString());
}

// Checked sorts before unchecked in ascending order. Equal states give false both ways, as a
// strict ordering requires.
bool VisibilitySortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const int column = left.column();
  if (column == 0)
    return QString::compare(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString(),
                            Qt::CaseSensitive) < 0;
  if (column >= 1 && column <= 3)
    return left.data(Qt::CheckStateRole).toBool() && !right.data(Qt::CheckStateRole).toBool();
  return false;
}

// The order passed in is ignored; the indicator holds it. Asking for the current column again
// toggles the indicator, another column moves it there, and -1 resets it.
void VisibilitySortFilterProxyModel::sort(int column, Qt::SortOrder) {
  if (column == -1) indicator.reset();
  else if (column == indicator.column()) indicator.toggle();
  else indicator.set_column(column);
  if (const auto order = indicator.order()) QSortFilterProxyModel::sort(indicator.column(), *order);
  else QSortFilterProxyModel::sort(-1, Qt::AscendingOrder);
  SortIndicatorChanged.emit(indicator);
}

void VisibilitySortFilterProxyModel::ResetSort() {
  QSortFilterProxyModel::sort(-1, Qt::AscendingOrder);
  indicator.reset();
  SortIndicatorChanged.emit(indicator);
}

namespace {
QModelIndexList to_source(const QSortFilterProxyModel& proxy, const QModelIndexList& indexes) {
  QModelIndexList out;
  out.reserve(indexes.size());
  for (const QModelIndex& i : indexes) out.push_back(proxy.mapToSource(i));
  return out;
}
}  // namespace

std::set<int> VisibilitySortFilterProxyModel::GetSelectedComponents(const QModelIndexList& proxy_indexes) const {
  return model->GetSelectedComponents(to_source(*this, proxy_indexes));
}

std::set<int> VisibilitySortFilterProxyModel::GetSelectedVirtualNets(const QModelIndexList& proxy_indexes) const {
  return model->GetSelectedVirtualNets(to_source(*this, proxy_indexes));
}

std::vector<QModelIndex> VisibilitySortFilterProxyModel::GetComponentIndices(const std::set<int>& ids,
                                                                             int column) const {
  // Rows that are filtered out map to invalid indexes and stay in the result, so callers must
  // check each index before using it.
  std::vector<QModelIndex> out;
  for (const QModelIndex& i : model->GetComponentIndices(ids, column)) out.push_back(mapFromSource(i));
  return out;
}

std::vector<QModelIndex> VisibilitySortFilterProxyModel::get_virtual_net_indices(const std::set<int>& ids,
                                                                                 int column) const {
  std::vector<QModelIndex> out;
  for (const QModelIndex& i : model->get_virtual_net_indices(ids, column)) out.push_back(mapFromSource(i));
  return out;
}

// --- selection ---

VisibilitySelectionModel::VisibilitySelectionModel(VisibilitySortFilterProxyModel* proxy)
    : QItemSelectionModel(proxy), proxy(proxy) {}

void VisibilitySelectionModel::select(const QItemSelection& selection,
                                      QItemSelectionModel::SelectionFlags command) {
  // A command with Clear drops the old selection, so there is nothing to mix with and the test is
  // skipped.
  if (!command.testFlag(QItemSelectionModel::Clear) && proxy) {
    const QModelIndexList current = selectedIndexes();
    const QModelIndexList added = selection.indexes();
    const bool mixed = (!proxy->GetSelectedComponents(current).empty() &&
                        !proxy->GetSelectedVirtualNets(added).empty()) ||
                       (!proxy->GetSelectedVirtualNets(current).empty() &&
                        !proxy->GetSelectedComponents(added).empty());
    if (mixed) {
      // The refused click may have moved the current index already. NoUpdate takes it back to the
      // last selected index without changing the selection.
      if (!current.isEmpty()) setCurrentIndex(current.last(), QItemSelectionModel::NoUpdate);
      return;
    }
  }
  QItemSelectionModel::select(selection, command);
}

// --- delegate ---

VisibilityItemDelegate::VisibilityItemDelegate(const QuorlitexCore::ActiveSession& session, QObject* parent)
    : QStyledItemDelegate(parent), session(session) {}

void VisibilityItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QStyleOptionViewItem filled = option;
  initStyleOption(&filled, index);
  // The base class runs first, so the button drawn below covers its check indicator. The filled
  // copy serves just to learn whether the cell has one.
  QStyledItemDelegate::paint(painter, option, index);
  if (!filled.features.testFlag(QStyleOptionViewItem::HasCheckIndicator)) return;
  QStyle* style = QApplication::style();
  QStyleOptionButton button;
  button.rect = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, option.widget);
  button.state = index.data(Qt::UserRole + 1).toBool() ? QStyle::State_Enabled : QStyle::State_None;
  // The value 2 is Qt::Checked; a partial state of 1 is drawn as off.
  button.state |= index.data(Qt::CheckStateRole).toInt() == 2 ? QStyle::State_On : QStyle::State_Off;
  style->drawControl(QStyle::CE_CheckBox, &button, painter, option.widget);
}

void VisibilityItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (index.column() != 0) {
    QStyledItemDelegate::setEditorData(editor, index);
    return;
  }
  // Fills the editor from the display text, where the base class would read the edit role.
  if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(index.data(Qt::DisplayRole).toString());
}

void VisibilityItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                          const QModelIndex& index) const {
  if (index.column() != 0) {
    QStyledItemDelegate::setModelData(editor, model, index);
    return;
  }
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (!line) return;
  const QString text = line->text();
  // Unchanged text ends here, because the duplicate checks below scan the full lists and would
  // find the item's own name.
  if (text == index.data(Qt::DisplayRole).toString()) return;
  auto warn = [](const QString& message) {
    if (KestUtil::Logger* logger = KestUtil::get_logger())
      logger->log_warning(L"Quorlitex", KestUtil::from_qstring(message));
  };
  // Anchored to the whole text and limited to space through tilde, so one "é" or a tab refuses the
  // name.
  static const QRegularExpression printable(QRegularExpression::anchoredPattern(QStringLiteral("[\\x20-\\x7E]*")));
  if (!printable.match(text).hasMatch()) {
    warn(QStringLiteral("Name '") + text + QStringLiteral("' is invalid: only ASCII characters are allowed!"));
    return;
  }
  const QVariant type = index.data(Qt::UserRole);
  if (!type.isValid() || !type.canConvert<VisibilityItemType>()) return;
  const QuorlitexCore::Session& s = session.read();
  const std::string utf8 = text.toStdString();
  // Each type is compared with its own kind, so an assembly and a part may share a name.
  // Comparison is exact, including case.
  switch (type.value<VisibilityItemType>()) {
    case Assembly:
      if (std::any_of(s.m_model.m_assemblies.begin(), s.m_model.m_assemblies.end(),
                      [&](const auto& a) { return a.name() == utf8; })) {
        warn(QStringLiteral("Assembly name '") + text + QStringLiteral("' is already in use!"));
        return;
      }
      break;
    case Component:
      if (std::any_of(s.m_model.m_parts.begin(), s.m_model.m_parts.end(),
                      [&](const auto& p) { return p.name == utf8; })) {
        warn(QStringLiteral("Part name '") + text + QStringLiteral("' is already in use!"));
        return;
      }
      break;
    case VirtualNet: {
      const std::wstring wide = KestUtil::from_qstring(text);
      // Covers all nets of the current domain, not just those with virtual nets.
      const auto& nets = s.current_domain().electric_nets_const().nets();
      if (std::any_of(nets.begin(), nets.end(), [&](const auto& n) { return n.name() == wide; })) {
        warn(QStringLiteral("Net name '") + text + QStringLiteral("' is already in use!"));
        return;
      }
      break;
    }
    default: break;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

}  // namespace quorlitex
