#pragma once
// Cell editors of the standard tables editor: numeric editors for voltages and distances
// that refuse a voltage another row already has, and a text editor for the table list.

#include <QStyledItemDelegate>

namespace quorlitex {

class QtFactory;

class StandardTablesDistancesDelegate : public QStyledItemDelegate {
 public:
  // Editor ranges by column: 0 is the voltage, the others are distances.
  struct Range {
    double minimum;
    double maximum;
    int decimals;
  };
  static Range range_of_column(int column);

  explicit StandardTablesDistancesDelegate(QtFactory& factory) : factory(factory) {}
  ~StandardTablesDistancesDelegate() override;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  QtFactory& factory;
};

class StandardTablesFileItemDelegate : public QStyledItemDelegate {
 public:
  ~StandardTablesFileItemDelegate() override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};

// Whether value lies within 1e-4 of a value the index's model forbids for that cell.
bool collides_with_forbidden(const QModelIndex& index, double value);

}  // namespace quorlitex
