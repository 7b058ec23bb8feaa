#pragma once
// The path table of the results tab: the sorting proxy over PathsModel, the tree view that
// keeps its selection and the session's selected paths in step, and the frame of the two
// path-length limits.

#include <QFrame>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/qt/CellSizeDelegate.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DeferredRestyle.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsModel.h"
#include "foundation/events/Signal.h"

class QAction;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QTabWidget;

namespace quorlitex {

class PersistentContextMenuEventFilter;

class PathsProxyModel : public QSortFilterProxyModel {
 public:
  // Takes the model over and fills it once.
  explicit PathsProxyModel(std::unique_ptr<PathsModel> model);
  ~PathsProxyModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void refresh() { m_model->refresh(); }
  // Indexes of the source model.
  QModelIndexList selected_indexes() const { return m_model->selected_indexes(); }
  void update_selection(const QModelIndexList& selected, const QModelIndexList& deselected) {
    m_model->update_selection(selected, deselected);
  }
  PathsModel& model() { return *m_model; }

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  std::unique_ptr<PathsModel> m_model;
};

class PathsListView : public QTreeView {
 public:
  static constexpr int kResultsTab = 3;
  // Rows the table has room for however short the tab.
  static constexpr int kMinimumRows = 5;

  PathsListView(QuorlitexCore::ActiveSession& session, QTabWidget& tabs, std::unique_ptr<PathsProxyModel> proxy,
                const QtResources& resources);
  ~PathsListView() override;

  KestEventSystem::Slot<void()> session_listener;
  KestEventSystem::Signal<void()> path_scene_update_requested;

  PathsProxyModel& proxy() { return *m_proxy; }
  QMenu& column_menu() { return *m_column_menu; }
  QAction* column_action(int column) const;
  bool column_visible(int column) const { return m_visible.contains(column); }
  void toggle_column(int column);
  // Height of one row of the table.
  int row_height() const;
  QSize minimumSizeHint() const override;
  // Measured once for a replay of held restyle events, which sends several to the view;
  // alike cells are sized once per measure.
  int sizeHintForColumn(int column) const override;
  const ReplayColumnWidths& replay_widths() const { return m_replay_widths; }
  const CellSizeDelegate& cell_sizes() const { return *m_cells; }

 private:
  void on_session_changed();
  void on_selection_changed(const QItemSelection& selected, const QItemSelection& deselected);

  QuorlitexCore::ActiveSession& m_session;
  QTabWidget& m_tabs;
  std::unique_ptr<PathsProxyModel> m_proxy;
  const QtResources& m_resources;
  QMenu* m_column_menu;
  CellSizeDelegate* m_cells;  // the view's item delegate, its child
  std::unique_ptr<PersistentContextMenuEventFilter> m_menu_filter;
  std::vector<std::pair<QAction*, int>> m_column_actions;
  std::unordered_set<int> m_visible;
  mutable ReplayColumnWidths m_replay_widths;
};

class PathFilterDistanceFrame : public QFrame {
 public:
  PathFilterDistanceFrame(QLabel* minimum_label, QDoubleSpinBox* minimum, QLabel* maximum_label,
                          QDoubleSpinBox* maximum, QWidget* parent = nullptr);

  QDoubleSpinBox* minimum_spin_box() const { return m_minimum; }
  QDoubleSpinBox* maximum_spin_box() const { return m_maximum; }
  // Whether either box stands away from its end of the range.
  bool is_active() const;
  bool is_unrestricted(std::optional<float> minimum, std::optional<float> maximum) const;
  void set_limits(std::optional<float> minimum, std::optional<float> maximum);

 private:
  QLabel* m_minimum_label;
  QDoubleSpinBox* m_minimum;
  QLabel* m_maximum_label;
  QDoubleSpinBox* m_maximum;
};

}  // namespace quorlitex
