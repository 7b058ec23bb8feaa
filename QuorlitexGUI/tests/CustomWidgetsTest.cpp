/*
 * Checks small Qt widgets, item views and their helper functions one behaviour at a time. Most
 * tests build a widget on the stack, hand it a prepared event directly or through
 * QCoreApplication::sendEvent, and read back text, indexes, signal counts or grabbed pixels. Local
 * probe structs re-expose protected handlers where an event alone would not reach them. Several
 * tests run a table of cases through one loop, so a new case is usually one more row. The widgets
 * need a QApplication that exists before a test body starts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QUrl>
#include <QWheelEvent>

#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

namespace quorlitex {
namespace {

// Builds the URL list that a file drag carries. The caller owns the result and must keep it alive
// while a QDropEvent refers to it, because the event stores only the raw pointer.
std::unique_ptr<QMimeData> files(std::initializer_list<const char*> paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const char* p : paths) urls << QUrl::fromLocalFile(p);
  data->setUrls(urls);
  return data;
}

TEST(FileLineEditTest, AcceptsByCountAndPattern) {
  FileLineEdit edit;
  EXPECT_TRUE(edit.accepts(files({"/tmp/a.any"}).get()));
  EXPECT_FALSE(edit.accepts(files({"/tmp/a", "/tmp/b"}).get()));
  // Mime data without URLs is refused, so an empty drag does not pass as being within the limit.
  EXPECT_FALSE(edit.accepts(std::make_unique<QMimeData>().get()));
  // From here at most two files are taken and each one must match. Matching respects case, so
  // "a.QXS3" fails against "*.qxs3", and one wrong file refuses the whole drag.
  edit.setAcceptedFiles({"*.qxs3"}, 2);
  EXPECT_TRUE(edit.accepts(files({"/tmp/a.qxs3", "/tmp/b.qxs3"}).get()));
  EXPECT_FALSE(edit.accepts(files({"/tmp/a.QXS3"}).get()));
  EXPECT_FALSE(edit.accepts(files({"/tmp/a.qxs3", "/tmp/b.txt"}).get()));

  // The using-declaration makes the protected handler public, so a drop can be delivered without
  // the drag-enter that Qt expects first.
  struct Probe : FileLineEdit {
    using FileLineEdit::dropEvent;
  } probe;
  // An empty pattern list puts no condition on the names; only the count of three applies.
  probe.setAcceptedFiles({}, 3);
  auto data = files({"/tmp/a", "/tmp/b", "/tmp/c"});
  QDropEvent drop(QPointF(1, 1), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QSignalSpy dropped(&probe, &FileLineEdit::drop);
  probe.dropEvent(&drop);
  EXPECT_EQ(probe.text(), "/tmp/a; /tmp/b; /tmp/c");
  EXPECT_EQ(dropped.count(), 1);
  auto four = files({"/tmp/a", "/tmp/b", "/tmp/c", "/tmp/d"});
  QDropEvent refused(QPointF(1, 1), Qt::CopyAction, four.get(), Qt::LeftButton, Qt::NoModifier);
  // Four files exceed the limit of three. The drop must be refused as a whole, without taking the
  // first three, so the text and the signal count stay as they were.
  probe.dropEvent(&refused);
  EXPECT_EQ(dropped.count(), 1);
  EXPECT_EQ(probe.text(), "/tmp/a; /tmp/b; /tmp/c");

  // The full path is passed and still matches a bare name pattern. The bracket stands for exactly
  // one of its letters, so "file1.csv" fits and "file1.xsv" does not.
  EXPECT_TRUE(wildcard_match("*.tar.gz", "/x/y.tar.gz"));
  EXPECT_TRUE(wildcard_match("file?.[ct]sv", "file1.csv"));
  EXPECT_FALSE(wildcard_match("file?.[ct]sv", "file1.xsv"));
  EXPECT_FALSE(wildcard_match("a.b", "aXb"));  // the point is literal
}

TEST(SortableModelTest, HeaderClicksCycleAscendingDescendingUnsorted) {
  QHeaderView header(Qt::Horizontal);
  // The natural order is the row's insertion order (user data), sorting uses the text.
  SortableModel model(&header, [](bool sorting, const QStandardItem& a, const QStandardItem& b) {
    // With sorting off the comparison uses the stored insertion number, so "unsorted" is itself a
    // sort, one that brings back b, c, a.
    return sorting ? a.text() < b.text() : a.data().toInt() < b.data().toInt();
  });
  header.setModel(&model);
  const QStringList texts = {"b", "c", "a"};
  for (int row = 0; row < 3; ++row) {
    QList<QStandardItem*> items;
    for (int column = 0; column < 4; ++column) {
      auto* item = new SortableItem(texts[row]);
      // Stores 0, 1, 2 as the insertion order that the comparison above falls back on.
      item->setData(row);
      items << item;
    }
    // The model takes ownership of the items here, so nothing in the test deletes them.
    model.appendRow(items);
  }
  auto column_texts = [&](int c) {
    QString s;
    for (int r = 0; r < 3; ++r) s += model.item(r, c)->text();
    return s;
  };
  struct Step {
    int section;
    const char* order;
    bool indicator;
  };
  // Three reports for section 2 give ascending, descending and the natural order with the
  // indicator hidden; the fourth starts again. Changing to section 3 begins at ascending instead
  // of carrying on with section 2's cycle.
  const Step steps[] = {{2, "abc", true}, {2, "cba", true}, {2, "bca", false}, {2, "abc", true},
                        {3, "abc", true}};
  for (const Step& s : steps) {
    // Emitting the signal stands in for a click. The order passed is ascending in each step, even
    // where "cba" is expected, so the model has to keep its own place in the cycle.
    Q_EMIT header.sortIndicatorChanged(s.section, Qt::AscendingOrder);
    EXPECT_EQ(column_texts(s.section), s.order);
    EXPECT_EQ(header.isSortIndicatorShown(), s.indicator);
    // The sort column stays at 2 in the unsorted step too; only the order is dropped.
    EXPECT_EQ(model.sort_column(), s.section);
  }
}

TEST(SortIndicatorTest, ToggleAndReset) {
  SortIndicator s;
  // Choosing a column starts at ascending without a toggle.
  s.set_column(3);
  EXPECT_EQ(s.order(), Qt::AscendingOrder);
  s.toggle();
  EXPECT_EQ(s.order(), Qt::DescendingOrder);
  s.toggle();
  EXPECT_FALSE(s.order().has_value());
  // From no order the next toggle leads back to ascending, which closes the cycle of three states.
  s.toggle();
  EXPECT_EQ(s.order(), Qt::AscendingOrder);
  // Reset clears the order but keeps the column, unlike a fresh start.
  s.reset();
  EXPECT_FALSE(s.order().has_value());
  EXPECT_EQ(s.column(), 3);
}

// Plain text is escaped and wrapped in a qt tag so that Qt treats it as rich text and can break
// long lines. A lone "<" does not make a text rich, while real markup passes through unchanged.
TEST(ToolTipTest, RichWrapping) {
  EXPECT_EQ(to_rich_tool_tip("a < b"), "<qt>a &lt; b</qt>");
  EXPECT_EQ(to_rich_tool_tip("<b>bold</b>"), "<b>bold</b>");
  QWidget w;
  set_tool_tip(&w, "x & y", true);
  EXPECT_EQ(w.toolTip(), "<qt>x &amp; y</qt>");
  // With the flag off the text is set as it is, with neither escaping nor a wrapper.
  set_tool_tip(&w, "x & y", false);
  EXPECT_EQ(w.toolTip(), "x & y");
}

TEST(TabulatorTreeTest, TabMovesBetweenEditableVisibleCells) {
  QStandardItemModel model(3, 3);
  // Cells that are not set here, such as (1, 1), have no item at all. QStandardItemModel reports
  // such cells as editable by default, so the flags alone would not make Tab skip them.
  auto editable = [&](int r, int c, bool e) {
    auto* item = new QStandardItem("x");
    item->setEditable(e);
    model.setItem(r, c, item);
  };
  editable(0, 0, false);
  editable(0, 1, true);
  editable(0, 2, true);
  editable(1, 0, true);
  editable(1, 2, true);
  editable(2, 1, true);
  // Exposes the protected cursor movement.
  struct ProbeTree : TabulatorTree {
    // CursorAction is protected in the item view, so its values are passed out as plain integers
    // that the case table can use.
    enum { Next = MoveNext, Previous = MovePrevious, Home = MoveHome, End = MoveEnd };
    QModelIndex move(int action) {
      return moveCursor(static_cast<CursorAction>(action), Qt::NoModifier);
    }
  } tree;
  tree.setModel(&model);
  // The column is hidden after the model is set, because the header has no column 2 to hide before
  // that.
  tree.setColumnHidden(2, true);
  struct Case {
    int row, column;
    int action;
    int to_row, to_column;
  };
  using V = ProbeTree;
  const Case cases[] = {
      {0, 1, V::Next, 1, 0},      // column 2 hidden: next row's first stop
      {1, 0, V::Next, 2, 1},      // (1, 2) hidden, (1, 1) has no item
      {2, 1, V::Next, 2, 1},      // last stop of the last row stays
      {1, 0, V::Previous, 0, 1},  // previous row's last stop
      {0, 1, V::Previous, 0, 1},  // first row: stays
      {2, 1, V::Home, 0, 1},
      {0, 1, V::End, 2, 1},
  };
  for (const Case& c : cases) {
    // The move is worked out from the current index, so each case sets it first. The move only
    // returns a target and leaves the current index alone, which keeps the cases independent.
    tree.setCurrentIndex(model.index(c.row, c.column));
    const QModelIndex to = tree.move(c.action);
    EXPECT_EQ(to, model.index(c.to_row, c.to_column)) << c.row << "," << c.column << " " << c.action;
  }
}

TEST(InfoLabelTest, RestingMouseWaitsAndLeavingStops) {
  InfoLabel label;
  label.setToolTip("tip");
  label.resize(20, 20);
  label.show();
  QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), label.mapToGlobal(QPointF(3, 3)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&label, &move);
  // A move only starts the wait and remembers the mouse in global coordinates, not in the label's
  // own.
  EXPECT_TRUE(label.waiting());
  EXPECT_EQ(label.last_position(), label.mapToGlobal(QPoint(3, 3)));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&label, &leave);
  EXPECT_FALSE(label.waiting());
  // Leaving ends the wait and also puts the remembered position back to the origin.
  EXPECT_EQ(label.last_position(), QPoint(0, 0));
}

TEST(StrongSelectionComboTest, WheelAndKeysDoNotChangeTheSelection) {
  StrongSelectionCombo combo;
  combo.addItems({"a", "b", "c"});
  // The middle entry leaves room in both directions, so an unwanted step either way would show.
  combo.setCurrentIndex(1);
  // An angle of -120 is one wheel notch, which would move a plain combo box to the next entry.
  QWheelEvent wheel(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&combo, &wheel);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QCoreApplication::sendEvent(&combo, &down);
  EXPECT_EQ(combo.currentIndex(), 1);
  // Key events start out accepted, so this shows that the combo ignored the key and left it for
  // its parent to handle.
  EXPECT_FALSE(down.isAccepted());
}

// The tree has no model here, so the signal has to come from the key itself and not from a change
// of selection.
TEST(PartsTreeTest, ControlAReportsSelectAll) {
  PartsTree tree;
  QSignalSpy spy(&tree, &PartsTree::doSelectAll);
  QKeyEvent select_all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QCoreApplication::sendEvent(&tree, &select_all);
  EXPECT_EQ(spy.count(), 1);
}

TEST(RowTreeTest, LeftAndRightStayInTheRow) {
  QStandardItemModel model(2, 3);
  struct Probe : RowTree {
    enum { Left = MoveLeft, Right = MoveRight, Next = MoveNext, Previous = MovePrevious };
    QModelIndex move(int a) { return moveCursor(static_cast<CursorAction>(a), Qt::NoModifier); }
  } tree;
  tree.setModel(&model);
  struct Case {
    int column, action, to_column;
  };
  // Left at column 0 and Right at column 2 stay where they are instead of wrapping. The cases use
  // row 1, so a slip to the row above would give a different index.
  const Case cases[] = {{0, Probe::Left, 0},  {1, Probe::Left, 0},     {2, Probe::Right, 2},
                        {1, Probe::Next, 2},  {0, Probe::Previous, 0}, {0, Probe::Right, 1}};
  for (const Case& c : cases) {
    tree.setCurrentIndex(model.index(1, c.column));
    EXPECT_EQ(tree.move(c.action), model.index(1, c.to_column)) << c.column << " " << c.action;
  }
}

TEST(SmallWidgetsTest, KeysClicksAndFocus) {
  CompleterEdit completer;
  QSignalSpy completer_clicked(&completer, &CompleterEdit::clicked);
  completer.setText("ab");
  // Up and Down each count as a click, while the letter below does not and still reaches the text:
  // two clicks and "abc".
  for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&completer, &press);
  }
  // The event carries the text "c" because a line edit inserts the event's text, not its key code.
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
  QCoreApplication::sendEvent(&completer, &letter);
  EXPECT_EQ(completer_clicked.count(), 2);
  EXPECT_EQ(completer.text(), "abc");

  ClickableLabel label;
  QSignalSpy label_clicked(&label, &ClickableLabel::clicked);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&label, &press);
  EXPECT_EQ(label_clicked.count(), 1);

  CommentEdit comment;
  QSignalSpy focus_out(&comment, &CommentEdit::focusOut);
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(&comment, &out);
  EXPECT_EQ(focus_out.count(), 1);

  InfoTool tool;
  tool.resize(20, 20);
  QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(&tool, &move);
  EXPECT_TRUE(tool.waiting());
  // The press has to cancel the wait that the move above began.
  QMouseEvent tool_press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&tool, &tool_press);
  EXPECT_FALSE(tool.waiting());
}

TEST(ColorStyleDelegateTest, BrightnessScaling) {
  struct Case {
    QColor in;
    double factor;
    QColor out;
  };
  // Only the HSV value is scaled: 200 * 0.8 = 160, 200 * 1.4 = 280 is cut to 255, and 99 * 0.75 =
  // 74.25 becomes 74. A factor of 1 still raises the alpha from 40 to 255.
  const Case cases[] = {
      {QColor::fromHsv(120, 200, 200), 0.8, QColor::fromHsv(120, 200, 160)},
      {QColor::fromHsv(120, 200, 200), 1.4, QColor::fromHsv(120, 200, 255)},  // clamped
      {QColor::fromHsv(10, 50, 99), 0.75, QColor::fromHsv(10, 50, 74)},        // toward zero
      {QColor(10, 20, 30, 40), 1.0, QColor(10, 20, 30, 255)},                  // opaque
  };
  for (const Case& c : cases) {
    // Compares the packed RGBA values, because QColor's own comparison also tells an HSV colour
    // from an equal RGB one.
    EXPECT_EQ(ColorStyleDelegate::scale_brightness(c.in, c.factor).rgba(), c.out.rgba());
  }
  // Painted: the background role colour fills the cell.
  QStandardItemModel model(1, 1);
  auto* item = new QStandardItem("cell");
  item->setBackground(QColor(200, 50, 50));
  model.setItem(0, 0, item);
  QTreeView view;
  view.setModel(&model);
  // A view does not own its delegate, so the delegate gets the view as parent. The factor 1 leaves
  // the background colour unchanged for the pixel check.
  view.setItemDelegate(new ColorStyleDelegate(&view, 1));
  view.resize(200, 80);
  view.show();
  const QRect cell = view.visualRect(model.index(0, 0));
  const QImage image = view.viewport()->grab().toImage();
  // Samples close to the right edge, clear of the text that starts at the left.
  EXPECT_EQ(QColor(image.pixel(cell.right() - 2, cell.center().y())), QColor(200, 50, 50));
}

// ---- locale-aware spin box ----

TEST(LocaleDoubleSpinBoxTest, Validate) {
  struct Case {
    double minimum, maximum;
    int decimals;
    QString text;
    int cursor;
    QString fixed;
    QValidator::State state;
  };
  // Surplus decimals are cut, not rounded or refused: "3,14159" becomes "3,14". The integer part
  // is held to a number of digits: for 0 to 100, "1000" has four and fails, while "100,5" has
  // three and passes.
  const Case cases[] = {
      {0, 500, 2, ",", 1, "0,", QValidator::Acceptable},
      {0, 500, 2, ".", 1, "0.", QValidator::Acceptable},
      {0, 500, 2, "3,14159", 7, "3,14", QValidator::Acceptable},
      {0, 500, 2, "12.3456", 7, "12.34", QValidator::Acceptable},
      {0, 100, 2, "1000", 4, "1000", QValidator::Invalid},
      {0, 100, 1, "100,5", 5, "100,5", QValidator::Acceptable},
      {0, 100, 2, "1,.5", 2, "1,5", QValidator::Acceptable},  // comma typed before the point
      {0, 0.5, 2, "0,25", 4, "0,25", QValidator::Acceptable},
      {0, 0.5, 2, "10", 2, "10", QValidator::Invalid},
      {-10, 10, 2, "-1", 2, "-1", QValidator::Invalid},
      {0, 100, 2, "", 0, "", QValidator::Intermediate},
  };
  for (const Case& c : cases) {
    LocaleDoubleSpinBox box;
    box.setDecimals(c.decimals);
    box.setRange(c.minimum, c.maximum);
    // validate takes text and cursor by reference and may rewrite both, so it works on copies and
    // the case keeps its input for the failure message.
    QString text = c.text;
    int cursor = c.cursor;
    EXPECT_EQ(box.validate(text, cursor), c.state) << c.text.toStdString();
    EXPECT_EQ(text, c.fixed);
  }
  LocaleDoubleSpinBox box;
  QString comma = ",";
  int at = 1;
  box.validate(comma, at);
  // The lone comma became "0,", so the cursor moves from 1 to 2 to stay behind the separator.
  EXPECT_EQ(at, 2);
  // The bound with the longer integer part decides: 1000 has four digits, and -999.5 has three
  // because sign and fraction do not count.
  EXPECT_EQ(LocaleDoubleSpinBox::integer_digits(0, 1000), 4);
  EXPECT_EQ(LocaleDoubleSpinBox::integer_digits(-999.5, 0), 3);
}

TEST(LocaleDoubleSpinBoxTest, FocusSelectsTheWholeText) {
  LocaleDoubleSpinBox box;
  box.setDecimals(2);
  box.setValue(12.5);
  QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(&box, &in);
  // Runs pending events first, so a selection that is queued by the focus handler has taken place
  // before it is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(box.findChild<QLineEdit*>()->selectedText(), box.text());
  // Without this check an empty text and an empty selection would pass as equal.
  EXPECT_FALSE(box.text().isEmpty());
}

TEST(LocaleDoubleSpinBoxTest, BothSeparatorsRead) {
  LocaleDoubleSpinBox box;
  EXPECT_DOUBLE_EQ(box.valueFromText("1,5"), 1.5);
  EXPECT_DOUBLE_EQ(box.valueFromText("1.5"), 1.5);
  // The point is a decimal separator and not a thousands separator, so this reads as one. Text
  // without a number reads as zero.
  EXPECT_DOUBLE_EQ(box.valueFromText("1.000"), 1.0);
  EXPECT_DOUBLE_EQ(box.valueFromText("abc"), 0.0);
  EXPECT_DOUBLE_EQ(box.singleStep(), 0.1);
}

// ---- folding box, ticks, cutting-plane tree ----

TEST(CollapsableGroupBoxTest, ToggleFoldsAndReports) {
  QtMemoryCheckerDebug checker;
  auto resources = make_qt_resources();
  QWidget main;
  // The factory is given the window, the resources and the checker, so they are declared before it
  // and outlive it.
  QtFactory factory(&main, *resources, checker);
  auto* content = new QFrame();
  CollapsableGroupBox* box = factory.CreateCollapsableGroupBox("Title", *content);
  EXPECT_EQ(box->title(), "");
  box->show();
  // The spy is attached after the box is built and shown, so it counts only the toggles below.
  QSignalSpy spy(box, &CollapsableGroupBox::collapsedStateChanged);
  // QIcon has no equality, so icons are compared by the image they render at one fixed size.
  auto icon_image = [&](const char* name) { return resources->icon(name).pixmap(14, 14).toImage(); };
  // isHidden reports the widget's own state, whereas isVisible would also depend on the main
  // window, which is not shown.
  EXPECT_FALSE(content->isHidden());
  EXPECT_EQ(box->toggle_button()->icon().pixmap(14, 14).toImage(), icon_image("arrow_down"));
  box->toggle_button()->click();
  EXPECT_TRUE(box->is_collapsed());
  EXPECT_TRUE(content->isHidden());
  EXPECT_EQ(box->toggle_button()->icon().pixmap(14, 14).toImage(), icon_image("arrow_right"));
  EXPECT_EQ(box->content_layout()->contentsMargins(), QMargins(2, 2, 2, 2));
  box->toggle_button()->click();
  EXPECT_FALSE(content->isHidden());
  // The box is already open, so this call must not report: the count stays at two, one fold and
  // one unfold.
  box->set_collapsed(false);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).toBool(), true);
  EXPECT_EQ(spy.at(1).at(0).toBool(), false);
}

TEST(SliderWithTicksTest, TickPositions) {
  // Both ends get a tick, so 0 to 100 in steps of 10 gives eleven. Half of the last argument, 5,
  // stays free on each side and one pixel is taken off: 4 and 204 for a width of 210.
  const auto xs = SliderWithTicks::tick_positions(0, 100, 10, 210, 10);
  ASSERT_EQ(xs.size(), 11u);
  EXPECT_EQ(xs.front(), 5 - 1);
  EXPECT_EQ(xs.back(), 210 - 5 - 1);
  // A range without extent yields no ticks at all.
  EXPECT_TRUE(SliderWithTicks::tick_positions(5, 5, 1, 100, 10).empty());

  // Painted: a tick column in "#a5a294" above the groove; none without ticks.
  SliderWithTicks slider(Qt::Horizontal, nullptr);
  slider.setRange(0, 100);
  slider.setPageStep(10);
  slider.resize(210, 30);
  slider.setTickPosition(QSlider::TicksAbove);
  const int x = slider.tick_positions().at(5);  // away from the handle at 0
  QImage image = slider.grab().toImage();
  EXPECT_EQ(QColor(image.pixel(x, 1)), QColor("#a5a294"));
  slider.setTickPosition(QSlider::NoTicks);
  image = slider.grab().toImage();
  // The same pixel without ticks has another colour, which shows that the match above came from
  // the tick and not from the background.
  EXPECT_NE(QColor(image.pixel(x, 1)), QColor("#a5a294"));
}

TEST(CuttingPlaneTreeViewTest, ClicksAndHovers) {
  QStandardItemModel model;
  model.appendRow(new QStandardItem("plane"));
  CuttingPlaneTreeView view;
  view.setModel(&model);
  view.resize(200, 100);
  view.show();
  QSignalSpy clicked(&view, &CuttingPlaneTreeView::tree_clicked);
  QSignalSpy hovered(&view, &CuttingPlaneTreeView::tree_hovered);
  // visualRect uses viewport coordinates, so the presses below are sent to the viewport and not to
  // the view.
  const QPoint row = view.visualRect(model.index(0, 0)).center();
  QMouseEvent right(QEvent::MouseButtonPress, row, view.viewport()->mapToGlobal(row),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view.viewport(), &right);
  // A right press neither reports a click nor selects the row.
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_FALSE(view.selectionModel()->isSelected(model.index(0, 0)));
  QMouseEvent left(QEvent::MouseButtonPress, row, view.viewport()->mapToGlobal(row),
                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view.viewport(), &left);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).value<QModelIndex>(), model.index(0, 0));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&view, &leave);
  ASSERT_GE(hovered.count(), 1);
  // Leaving the view reports an invalid index, the sign that no row is hovered any more. Only the
  // last report is checked, since earlier ones may come in as well.
  EXPECT_FALSE(hovered.last().at(0).value<QModelIndex>().isValid());
}

}  // namespace
}  // namespace quorlitex
