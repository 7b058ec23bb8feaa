/*
 * Shows the paths as a sortable table with switchable columns and carries the selection both ways
 * between table and session. A session change refreshes the source model and then selects its
 * chosen rows in the view with signals blocked. A selection made in the view goes back through the
 * proxy to the model, after which a scene update is requested. Model and view number their rows
 * differently once sorted, so indexes are mapped at each crossing. The distance frame at the end
 * treats a spin box standing at its end of the range as no limit.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>
#include <exception>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultTexts.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

constexpr wchar_t kChannel[] = L"Quorlitex";

void log_failure(const wchar_t* where, const std::exception& error) {
  KestUtil::get_logger()->log_warning(kChannel,
                                      std::wstring(where) + L": " + QString::fromUtf8(error.what()).toStdWString());
}

}  // namespace

// --- proxy ---

PathsProxyModel::PathsProxyModel(std::unique_ptr<PathsModel> model) : m_model(std::move(model)) {
  // The proxy is attached before the first refresh, so it is already listening when the model
  // fills.
  setSourceModel(m_model.get());
  m_model->refresh();
}

// Members are destroyed before the base class, so the base has to let go of the model while it
// still exists.
PathsProxyModel::~PathsProxyModel() { setSourceModel(nullptr); }

// Takes the count straight from the source, which is right only as long as the proxy filters no
// rows out. Rows have no children, hence 0 below a valid parent.
int PathsProxyModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_model->rowCount();
}

int PathsProxyModel::columnCount(const QModelIndex&) const { return m_model->columnCount(); }

QVariant PathsProxyModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return m_model->headerData(section, orientation, role);
}

// Both indexes belong to the source model, so they can go to its sort_less unmapped. The base
// comparison is left for columns outside the model's range.
bool PathsProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (left.column() != right.column()) return left.column() < right.column();
  if (left.column() >= 0 && left.column() < PathsModel::kColumnCount) return m_model->sort_less(left, right);
  return QSortFilterProxyModel::lessThan(left, right);
}

// --- view ---

PathsListView::PathsListView(QuorlitexCore::ActiveSession& session, QTabWidget& tabs,
                             std::unique_ptr<PathsProxyModel> proxy, const QtResources& resources)
    : session_listener([this] { on_session_changed(); }),
      m_session(session),
      m_tabs(tabs),
      m_proxy(std::move(proxy)),
      m_resources(resources),
      m_column_menu(new QMenu(this)),
      m_cells(new CellSizeDelegate(this)),
      m_visible{0, 1, 2, 3, 6, 8} {
  setItemDelegate(m_cells);
  setModel(m_proxy.get());
  m_replay_widths.follow(*m_proxy, this);
  setSortingEnabled(true);
  setRootIsDecorated(false);
  header()->setSectionResizeMode(QHeaderView::Stretch);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setIconSize(QSize(23, 18));
  // Has to follow setModel, which gives the view a new selection model; a connection made earlier
  // would listen to the old one.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& s, const QItemSelection& d) { on_selection_changed(s, d); });
  // The initial set in m_visible decides: column 3 is in it and starts shown, column 4 is not and
  // starts hidden.
  for (int column = 0; column < PathsModel::kColumnCount; ++column) setColumnHidden(column, !m_visible.contains(column));

  // A right click on the rows opens nothing, since its handler is empty; the column menu belongs
  // to the header.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [](const QPoint&) {});
  header()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { m_column_menu->popup(header()->mapToGlobal(at)); });

  m_menu_filter = std::make_unique<PersistentContextMenuEventFilter>(m_column_menu);
  m_column_menu->installEventFilter(m_menu_filter.get());
  for (int column = 0; column < PathsModel::kColumnCount; ++column) {
    auto* action = new QAction(PathsModel::column_title(column), m_column_menu);
    action->setCheckable(true);
    action->setChecked(m_visible.contains(column));
    m_column_menu->addAction(action);
    // Uses triggered, which only a user's action or trigger() emits. The setChecked calls in
    // toggle_column therefore don't call it again.
    connect(action, &QAction::triggered, this, [this, column] { toggle_column(column); });
    m_column_actions.emplace_back(action, column);
  }
  session.changed.connect(session_listener);

  // The tag column is sized before the violation column measures its contents: a section
  // resized after that would measure it over the rows there and then, once more than needed.
  header()->setSectionResizeMode(PathsModel::kTagColumn, QHeaderView::Fixed);
  header()->resizeSection(PathsModel::kTagColumn, 44);
  header()->setSectionResizeMode(PathsModel::kViolationColumn, QHeaderView::ResizeToContents);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Descending order puts the rows that sort_less ranks last at the top.
  sortByColumn(PathsModel::kViolationColumn, Qt::DescendingOrder);
  // The first row's height decides the minimum height.
  connect(m_proxy.get(), &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
  // updateGeometry makes the layout ask for minimumSizeHint again, as row_height may change once
  // there is a first row to measure.
  connect(m_proxy.get(), &QAbstractItemModel::rowsInserted, this, [this] { updateGeometry(); });
}

int PathsListView::sizeHintForColumn(int column) const {
  return m_replay_widths.width(*this, column, [this](int c) {
    // Must be a named local, so that it lives until the base class has measured the column. The
    // qualified call below keeps this override from calling itself.
    const CellSizeDelegate::Measure measure(m_cells);
    return QTreeView::sizeHintForColumn(c);
  });
}

// The largest of the first row's hint, the icon height plus 2 and the font height plus 2. An empty
// table with the 18-pixel icons and a font 15 high gives max(0, 20, 17) = 20.
int PathsListView::row_height() const {
  const int drawn = model()->rowCount() > 0 ? sizeHintForRow(0) : 0;
  return std::max({drawn, iconSize().height() + 2, fontMetrics().height() + 2});
}

QSize PathsListView::minimumSizeHint() const {
  // The header and kMinimumRows rows, so that a short dock still lists paths: the tab's
  // other boxes give up their height first.
  QSize size = QTreeView::minimumSizeHint();
  // With a header of 24, rows of 20 and a frame of 1 this is 24 + 5 * 20 + 2 = 126.
  const int rows = header()->sizeHint().height() + kMinimumRows * row_height() + 2 * frameWidth();
  size.setHeight(std::max(size.height(), rows));
  return size;
}

PathsListView::~PathsListView() {
  // The filter goes before its menu; the menu is a child of this view.
  if (m_column_menu) m_column_menu->removeEventFilter(m_menu_filter.get());
}

// Null for a column without an action.
QAction* PathsListView::column_action(int column) const {
  for (const auto& [action, c] : m_column_actions) {
    if (c == column) return action;
  }
  return nullptr;
}

// m_visible is what counts; the header and the menu's ticks are brought in line with it.
void PathsListView::toggle_column(int column) {
  if (m_visible.contains(column)) {
    m_visible.erase(column);
    setColumnHidden(column, true);
  } else {
    m_visible.insert(column);
    setColumnHidden(column, false);
  }
  for (const auto& [action, c] : m_column_actions) {
    // The last visible column can't be switched off from the menu: going from {0, 1} to {0}
    // disables action 0, and showing column 1 again enables it. Code that calls toggle_column
    // directly has to keep a column visible itself.
    action->setEnabled(!(m_visible.size() == 1 && m_visible.contains(c)));
    action->setChecked(m_visible.contains(c));
  }
}

void PathsListView::on_session_changed() {
  if (m_tabs.currentIndex() != kResultsTab) return;
  try {
    // Comes before selected_indexes, whose indexes must refer to the refreshed rows.
    m_proxy->refresh();
    QItemSelection selection;
    for (const QModelIndex& index : m_proxy->selected_indexes()) {
      const QModelIndex mapped = m_proxy->mapFromSource(index);
      selection.select(mapped, mapped);
    }
    {
      // Without the blocker, on_selection_changed would write the session's own selection back to
      // it and request a scene update.
      const QSignalBlocker blocker(selectionModel());
      selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // The view misses the blocked signal too, so the new selection has to be repainted by hand.
    viewport()->update();
    const QModelIndexList chosen = selectionModel()->selectedIndexes();
    if (!chosen.isEmpty()) scrollTo(chosen.first());
  } catch (const std::exception& error) {
    log_failure(L"Path table refresh", error);
  }
}

// Receives only the rows that changed state, not the whole selection. The signal goes out after
// the model has taken the change, and not at all if that throws.
void PathsListView::on_selection_changed(const QItemSelection& selected, const QItemSelection& deselected) {
  try {
    m_proxy->update_selection(m_proxy->mapSelectionToSource(selected).indexes(),
                              m_proxy->mapSelectionToSource(deselected).indexes());
    path_scene_update_requested.emit();
  } catch (const std::exception& error) {
    log_failure(L"Path selection", error);
  }
}

// --- distance frame ---

PathFilterDistanceFrame::PathFilterDistanceFrame(QLabel* minimum_label, QDoubleSpinBox* minimum, QLabel* maximum_label,
                                                 QDoubleSpinBox* maximum, QWidget* parent)
    : QFrame(parent),
      m_minimum_label(minimum_label),
      m_minimum(minimum),
      m_maximum_label(maximum_label),
      m_maximum(maximum) {}

// Exact comparison works here because a box left at its end returns the same number as its range
// limit.
bool PathFilterDistanceFrame::is_active() const {
  return m_minimum->value() != m_minimum->minimum() || m_maximum->value() != m_maximum->maximum();
}

// A limit is free when absent or equal to its end of the range. With boxes from 0 to 100, no
// minimum and a maximum of 100 is unrestricted; 0 and 50 is not.
bool PathFilterDistanceFrame::is_unrestricted(std::optional<float> minimum, std::optional<float> maximum) const {
  const bool max_free = !maximum || static_cast<double>(*maximum) == m_maximum->maximum();
  const bool min_free = !minimum || static_cast<double>(*minimum) == m_minimum->minimum();
  return max_free && min_free;
}

// A missing limit moves its box to the end of the range, the position is_active reads as unset. On
// a range of 0 to 100, no minimum and a maximum of 40 give 0 and 40, which is active.
void PathFilterDistanceFrame::set_limits(std::optional<float> minimum, std::optional<float> maximum) {
  m_minimum->setValue(minimum ? static_cast<double>(*minimum) : m_minimum->minimum());
  m_maximum->setValue(maximum ? static_cast<double>(*maximum) : m_maximum->maximum());
}

}  // namespace quorlitex
