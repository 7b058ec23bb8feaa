#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/qt/CellSizeDelegate.h"

namespace quorlitex {
namespace {

// A sheet that pads items, so that the style's sizing goes through the sheet as in the program.
class ItemSheetScope {
 public:
  ItemSheetScope() : saved(qApp->styleSheet()) {
    qApp->setStyleSheet(QStringLiteral("QTreeView { font-size: 14px; } QTreeView::item { padding: 2px 5px; }"));
  }
  ~ItemSheetScope() { qApp->setStyleSheet(saved); }
  QString saved;
};

// A view whose measure runs inside a Measure of its delegate, as the program's tables do.
class MeasuredView : public QTreeView {
 public:
  MeasuredView() : cells(new CellSizeDelegate(this)) { setItemDelegate(cells); }
  int sizeHintForColumn(int column) const override {
    const CellSizeDelegate::Measure measure(cells);
    return QTreeView::sizeHintForColumn(column);
  }
  int measured_row(int row) const {
    const CellSizeDelegate::Measure measure(cells);
    return sizeHintForRow(row);
  }
  int plain_column(int column) const { return QTreeView::sizeHintForColumn(column); }
  QStyleOptionViewItem item_option() const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return option;
  }
  CellSizeDelegate* cells;
};

QIcon square_icon(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::darkGreen);
  return QIcon(pixmap);
}

// One way two cells of the same text may look different; `vary` gives the second look.
struct LookCase {
  std::string name;
  std::function<void(QStandardItem&)> vary;
};

// Rows of a few repeating texts; every seventh row of the case's column has the other look
// (and the widest one only in that look), so a memo that mixed the looks up would give another
// width than the plain measure.
std::unique_ptr<QStandardItemModel> looks_model(const std::vector<LookCase>& cases, int rows) {
  auto model = std::make_unique<QStandardItemModel>(rows, int(cases.size()) + 1);
  const QStringList texts{QStringLiteral("8"), QStringLiteral("12.5"), QStringLiteral("Überschlag <3>")};
  for (int r = 0; r < rows; ++r) {
    model->setItem(r, 0, new QStandardItem(QStringLiteral("Net %1").arg(r)));
    for (std::size_t c = 0; c < cases.size(); ++c) {
      auto* item = new QStandardItem(texts[r % texts.size()]);
      if (r % 7 == 3) cases[c].vary(*item);
      model->setItem(r, int(c) + 1, item);
    }
  }
  return model;
}

// Measured inside a Measure, a column is exactly as wide and a row as high as the plain
// delegate makes them, for every way alike texts can look different; the style sized each
// look once, and nothing is kept after the measure.
TEST(CellSizeDelegateTest, MeasureGivesThePlainSizesForEveryLook) {
  ItemSheetScope sheet;
  const QIcon icon = square_icon(20);
  QFont bold = QApplication::font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 6);
  const std::vector<LookCase> cases{
      {"font", [&](QStandardItem& i) { i.setFont(bold); }},
      {"icon", [&](QStandardItem& i) { i.setIcon(icon); }},
      {"check", [](QStandardItem& i) { i.setCheckable(true); i.setCheckState(Qt::Checked); }},
      {"alignment", [](QStandardItem& i) { i.setTextAlignment(Qt::AlignRight); }},
      {"size hint", [](QStandardItem& i) { i.setSizeHint(QSize(140, 31)); }},
  };
  const int rows = 1200;
  const auto model = looks_model(cases, rows);
  MeasuredView view;
  view.setModel(model.get());
  view.setUniformRowHeights(true);
  view.resize(700, 300);
  view.show();
  QApplication::processEvents();

  QStyledItemDelegate plain;
  const QStyleOptionViewItem option = view.item_option();
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(cases[c].name);
    const int column = int(c) + 1;
    if (cases[c].name != "alignment") {
      // The other look is sized differently: a mixed-up memo would show.
      EXPECT_NE(plain.sizeHint(option, model->index(3, column)), plain.sizeHint(option, model->index(0, column)));
    }
    const std::size_t styled_before = view.cells->styled();
    const int measured = view.sizeHintForColumn(column);
    EXPECT_EQ(measured, view.plain_column(column));
    EXPECT_GT(measured, 0);
    // Three texts in two looks, whatever the number of rows (and one row's height).
    EXPECT_LE(view.cells->styled() - styled_before, 6u + std::size_t(model->columnCount()));
  }
  for (int row : {0, 3, 10, 17, rows - 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(view.measured_row(row), view.sizeHintForRow(row));
  }

  // A cell changed after a measure is measured anew: nothing was kept.
  const int before = view.sizeHintForColumn(1);
  model->item(1, 1)->setText(QStringLiteral("a far wider text than any other of this column"));
  const int after = view.sizeHintForColumn(1);
  EXPECT_GT(after, before);
  EXPECT_EQ(after, view.plain_column(1));
}

// Outside a Measure the delegate sizes every cell as QStyledItemDelegate does, each time.
TEST(CellSizeDelegateTest, OutsideAMeasureEveryCallIsSized) {
  ItemSheetScope sheet;
  const auto model = looks_model({{"font", [](QStandardItem& i) { i.setFont(QFont("Sans", 20)); }}}, 30);
  MeasuredView view;
  view.setModel(model.get());
  view.show();
  QStyledItemDelegate plain;
  const QStyleOptionViewItem option = view.item_option();
  for (int row = 0; row < 30; ++row)
    EXPECT_EQ(view.cells->sizeHint(option, model->index(row, 1)), plain.sizeHint(option, model->index(row, 1))) << row;
  EXPECT_EQ(view.cells->styled(), 0u);
  {
    // Nested measures keep one memo until the outermost ends.
    const CellSizeDelegate::Measure outer(view.cells);
    {
      const CellSizeDelegate::Measure inner(view.cells);
      view.cells->sizeHint(option, model->index(0, 1));
    }
    view.cells->sizeHint(option, model->index(3, 1));
    view.cells->sizeHint(option, model->index(6, 1));  // as row 0
    EXPECT_EQ(view.cells->styled(), 2u);
  }
  view.cells->sizeHint(option, model->index(0, 1));
  EXPECT_EQ(view.cells->styled(), 2u);
}

}  // namespace
}  // namespace quorlitex
