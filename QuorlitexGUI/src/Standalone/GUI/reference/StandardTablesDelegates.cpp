/*
 * Gives table cells numeric or text editors and keeps a number from being stored when it collides
 * with one the model forbids. The model hands over the forbidden numbers through a role of its
 * own, and both the open editor and the write-back use the same check. The editor only turns its
 * border red; the refusal happens when the value is written back.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesDelegates.h"

#include <QLineEdit>

#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"

namespace quorlitex {

namespace {

constexpr int kForbiddenValuesRole = Qt::UserRole + 2;

QList<double> forbidden_values(const QModelIndex& index) {
  // An index without a model has nothing forbidden, and a variant of another type converts to an
  // empty list, so a model that ignores the role forbids nothing.
  if (!index.model()) return {};
  return index.model()->data(index, kForbiddenValuesRole).value<QList<double>>();
}

}  // namespace

bool collides_with_forbidden(const QModelIndex& index, double value) {
  for (double forbidden : forbidden_values(index)) {
    // The tolerance absorbs floating-point noise yet stays below the editors' finest decimal of
    // 0.001: 600.00005 collides with 600, 600.01 does not.
    if (std::abs(value - forbidden) < 1e-4) return true;
  }
  return false;
}

StandardTablesDistancesDelegate::Range StandardTablesDistancesDelegate::range_of_column(int column) {
  return column == 0 ? Range{0.01, 999999.99, 2} : Range{0.001, 1000.0, 3};
}

StandardTablesDistancesDelegate::~StandardTablesDistancesDelegate() = default;

QWidget* StandardTablesDistancesDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                       const QModelIndex& index) const {
  if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model()) return nullptr;
  const Range range = range_of_column(index.column());
  // Made with the factory's parent window and registered with its object tracker.
  LocaleDoubleSpinBox* editor = factory.CreateLocaleDoubleSpinBox(range.minimum, range.maximum, range.decimals);
  editor->setSingleStep(0.1);
  editor->setParent(parent);
  editor->setAutoFillBackground(true);
  const QString initial_style = editor->styleSheet();
  // The persistent index follows its cell when rows are inserted or removed while the editor is
  // open; a plain index could go stale inside the lambda.
  const QPersistentModelIndex cell(index);
  QObject::connect(editor, &QDoubleSpinBox::valueChanged, editor, [editor, cell, initial_style](double value) {
    editor->setStyleSheet(collides_with_forbidden(cell, value) ? QStringLiteral("QDoubleSpinBox { border-color: red; }")
                                                               : initial_style);
  });
  return editor;
}

void StandardTablesDistancesDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* box = qobject_cast<QDoubleSpinBox*>(editor);
  if (!box) return;
  const float value = index.model() ? index.model()->data(index, Qt::DisplayRole).toFloat() : 0.0f;
  box->setValue(value);
}

void StandardTablesDistancesDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                   const QModelIndex& index) const {
  auto* box = qobject_cast<LocaleDoubleSpinBox*>(editor);
  if (!box || !model) return;
  const double value = box->value();
  // Nothing is written on a collision, so the cell keeps its former value.
  if (collides_with_forbidden(index, value)) return;
  model->setData(index, value, Qt::EditRole);
}

StandardTablesFileItemDelegate::~StandardTablesFileItemDelegate() = default;

void StandardTablesFileItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(index.data(Qt::DisplayRole).toString());
}

}  // namespace quorlitex
