#pragma once
// Helpers of the rules editor: its cell editors, the selection model that keeps the CTI-group
// columns and the ECAD columns together as blocks, and the "Applied:" standard table list.

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include <any>

class QAbstractSpinBox;
class QWidget;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class ContextDistanceRulesModel;
class QtFactory;

class SpinBoxFactory {
 public:
  virtual ~SpinBoxFactory() = default;
  // Null when the description is not a column number.
  virtual QAbstractSpinBox* create_spin_box(QWidget* parent, const std::any* cell) const = 0;
};

class ContextDistanceRulesSpinBoxFactory final : public SpinBoxFactory {
 public:
  ContextDistanceRulesSpinBoxFactory(const ContextDistanceRulesModel& model, QtFactory& factory)
      : m_model(model), m_factory(factory) {}
  // Voltage columns 0 to 999999.99 with 2 decimals, the others 0 to 1000 with 3; no buttons.
  QAbstractSpinBox* create_spin_box(QWidget* parent, const std::any* cell) const override;

 private:
  const ContextDistanceRulesModel& m_model;
  QtFactory& m_factory;
};

// Over the rules model or a proxy that keeps its columns.
class ContextDistanceRulesSelectionModel : public QItemSelectionModel {
  Q_OBJECT

 public:
  explicit ContextDistanceRulesSelectionModel(const ContextDistanceRulesModel& rules,
                                              QAbstractItemModel* model = nullptr);

  using QItemSelectionModel::select;
  // A CTI-group or ECAD cell brings the whole block of its row.
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags) override;
  // A block's cell becomes the block's first cell.
  void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags flags) override;

 private:
  const ContextDistanceRulesModel& m_rules;
};

// Row 0 "Custom Parameters", then the loaded standard tables.
class AppliedStandardTablesModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit AppliedStandardTablesModel(QuorlitexCore::ActiveSession& session);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Row 0 without a table; invalid for a table no longer loaded.
  QModelIndex current_table_index() const;
  // Row 0 removes the context's table; row r applies loaded table r - 1.
  void apply_table(const QModelIndex& index);
  void reset_layout();

 private:
  QuorlitexCore::ActiveSession& m_session;
};

}  // namespace quorlitex
