#pragma once
// The rules editor: a sortable tree view of the rules model under a two-level header, with
// painted icons, a cell editor and the context menu; it announces selected targets and
// reloads on every session change.

#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/CellSizeDelegate.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DeferredRestyle.h"
#include "electrics/src/Entities/ElectricEntityId.h"
#include "foundation/events/Signal.h"

namespace quorlitex {

class ContextDistanceRulesMenu;
class ContextDistanceRulesModel;
class HierarchicalHeaderViewFactory;
class QtResources;
class SpinBoxFactory;

class ContextDistanceRulesProxyModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  ContextDistanceRulesProxyModel(ContextDistanceRulesModel& source, QObject* parent = nullptr);

  KestEventSystem::Signal<void(const SortIndicator&)> sort_indicator_changed;

  void set_sort_indicator(const SortIndicator& state);
  const SortIndicator& sort_indicator() const { return m_state; }
  // Steps its own cycle per column (ascending, descending, model order); `order` is ignored.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  // While held, the cycle and its indicator step as ever but the rows keep their order until
  // the next step after the hold (for a view switching sorting on before it sets the order).
  void hold_sorting(bool hold) { m_hold = hold; }
  // The times the rows were sorted by a column, for checks.
  std::size_t sorted() const { return m_sorted; }
  // As data() for each role, in one call of the rules model.
  void multiData(const QModelIndex& index, QModelRoleDataSpan roles) const override;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  void apply();

  ContextDistanceRulesModel& m_source;
  SortIndicator m_state;
  bool m_hold = false;
  std::size_t m_sorted = 0;
};

class ContextDistanceRulesItemDelegate : public CellSizeDelegate {
  Q_OBJECT

 public:
  ContextDistanceRulesItemDelegate(const QtResources& resources, std::unique_ptr<SpinBoxFactory> spin_boxes,
                                   QObject* parent = nullptr);
  ~ContextDistanceRulesItemDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const QtResources& m_resources;
  std::unique_ptr<SpinBoxFactory> m_spin_boxes;
};

class ContextDistanceRulesTreeView : public QTreeView {
  Q_OBJECT

 public:
  ContextDistanceRulesTreeView(std::unique_ptr<ContextDistanceRulesModel> model,
                               std::unique_ptr<ContextDistanceRulesProxyModel> proxy,
                               std::unique_ptr<ContextDistanceRulesItemDelegate> delegate,
                               std::unique_ptr<HierarchicalHeaderViewFactory> header_factory,
                               std::unique_ptr<ContextDistanceRulesMenu> menu, std::uint64_t refresh_order);
  ~ContextDistanceRulesTreeView() override;

  KestEventSystem::Signal<void(const std::vector<KestElectrics::ElectricEntityId>&)> entities_selected;
  KestEventSystem::Signal<void()> rules_changed;
  KestEventSystem::Slot<void(const std::unordered_set<KestElectrics::ElectricEntityId>&)> select_entities_slot;
  KestEventSystem::Slot<void()> refresh_slot;
  KestEventSystem::Slot<void(const SortIndicator&)> sort_indicator_slot;

  ContextDistanceRulesModel& rules_model() const { return *m_model; }
  ContextDistanceRulesProxyModel& proxy() const { return *m_proxy; }
  // The menu for the selection at a viewport position; nothing for an empty selection.
  void show_menu(const QPoint& position);
  // Measured once for a replay of held restyle events, which sends several to the view;
  // alike cells are sized once per measure.
  int sizeHintForColumn(int column) const override;
  const ReplayColumnWidths& replay_widths() const { return m_replay_widths; }

 private:
  void size_sections();
  void selection_changed();

  std::unique_ptr<ContextDistanceRulesModel> m_model;
  std::unique_ptr<ContextDistanceRulesProxyModel> m_proxy;
  std::unique_ptr<ContextDistanceRulesItemDelegate> m_delegate;
  std::unique_ptr<HierarchicalHeaderViewFactory> m_header_factory;
  QHeaderView* m_header = nullptr;  // owned by the view as its header
  std::unique_ptr<ContextDistanceRulesMenu> m_menu;
  mutable ReplayColumnWidths m_replay_widths;
};

}  // namespace quorlitex
