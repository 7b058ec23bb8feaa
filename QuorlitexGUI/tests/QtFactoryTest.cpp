/*
 * Checks the factory that creates the program's layouts, spacers, labels, buttons, combo boxes and
 * dialogs, along with the free functions for placing widgets, clearing layouts and connecting
 * clicks. The tests create items through the fixture's factory and compare sizes, policies and
 * style properties with expected values. The labels the tests check become children of the main
 * window, while layouts and spacers are handed to the test, which owns them. A memory checker
 * shared with the factory counts what is still alive.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

namespace quorlitex {
namespace {

// The factory is built from the three members before it and is declared last. On destruction it
// goes first, then the window with its child widgets, while the resources and the checker still
// exist.
class QtFactoryTest : public ::testing::Test {
 protected:
  QtFactoryTest() : resources(make_qt_resources()), factory(&main, *resources, checker) {
    main.resize(640, 480);
    main.show();
  }
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources;
  QMainWindow main;
  QtFactory factory;
};

// Margins and spacing are chosen independently: rows 3 and 4 share a margin of 8 px but differ in
// spacing, 6 px against 8 px.
TEST_F(QtFactoryTest, LayoutMetricsByKind) {
  struct Case {
    int margins, spacing, margin_px, spacing_px;
  };
  const Case cases[] = {{0, 0, 0, 0}, {1, 1, 6, 2}, {2, 2, 8, 6}, {2, 3, 8, 8}, {7, 9, 0, 0}};
  for (const Case& c : cases) {
    // Casting from plain numbers lets the table hold values such as 7 and 9, for which 0 px is
    // expected.
    const auto m = static_cast<LayoutMargins>(c.margins);
    const auto s = static_cast<LayoutSpacing>(c.spacing);
    std::unique_ptr<QLayout> layouts[] = {
        std::unique_ptr<QLayout>(factory.CreateHBoxLayout(m, s)),
        std::unique_ptr<QLayout>(factory.CreateVBoxLayout(m, s)),
        std::unique_ptr<QLayout>(factory.CreateGridLayout(m, s)),
        std::unique_ptr<QLayout>(factory.CreateFormLayout(m, s))};
    for (auto& l : layouts) {
      EXPECT_EQ(l->contentsMargins(), QMargins(c.margin_px, c.margin_px, c.margin_px, c.margin_px));
      // For grid and form layouts spacing() returns -1 when the horizontal and vertical values
      // differ, so this also proves that both were set alike.
      EXPECT_EQ(l->spacing(), c.spacing_px);
    }
  }
  // The layouts were deleted at the end of each round, so none may still be counted.
  EXPECT_EQ(checker.alive_count(), 0u);
}

// CreateSpacer works along the horizontal axis and CreateSpacer2 along the vertical one. In both,
// -1 asks for a stretching spacer; 0 is a real, fixed size and not a stretch.
TEST_F(QtFactoryTest, Spacers) {
  std::unique_ptr<QSpacerItem> expanding(factory.CreateSpacer(-1));
  EXPECT_EQ(expanding->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(expanding->sizeHint(), QSize(0, 0));
  std::unique_ptr<QSpacerItem> zero(factory.CreateSpacer(0));
  EXPECT_EQ(zero->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  EXPECT_EQ(zero->sizeHint().width(), 0);
  std::unique_ptr<QSpacerItem> gap(factory.CreateSpacer2(20));
  EXPECT_EQ(gap->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  EXPECT_EQ(gap->sizeHint(), QSize(0, 20));
  std::unique_ptr<QSpacerItem> stretch(factory.CreateSpacer2(-1));
  EXPECT_EQ(stretch->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST_F(QtFactoryTest, LabelsGroupBoxesAndButtons) {
  QLabel* fixed = factory.CreateLabel("a", LabelType::Fixed);
  EXPECT_EQ(fixed->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  // property() returns an invalid QVariant for a name that was never set, which tells "not set"
  // apart from "set to an empty value".
  EXPECT_FALSE(fixed->property("DesignGuideline").isValid());
  QLabel* wrapped = factory.CreateLabel("a", LabelType::HintTextWrapped);
  EXPECT_TRUE(wrapped->wordWrap());
  EXPECT_EQ(wrapped->property("DesignGuideline").toString(), "HintText");
  EXPECT_EQ(fixed->parent(), &main);

  QGroupBox* untitled = factory.CreateGroupBox("", false);
  EXPECT_FALSE(untitled->property("hasTitle").isValid());
  EXPECT_FALSE(untitled->property("DesignGuideline").isValid());
  QGroupBox* titled = factory.CreateGroupBox("T", true);
  EXPECT_TRUE(titled->property("hasTitle").toBool());
  EXPECT_EQ(titled->property("DesignGuideline").toString(), "Highlight");

  QPushButton* narrow = factory.CreatePushButton("Narrow text", ButtonType::Narrow);
  // Measured with the button's own font, since the text width depends on the fonts of the machine;
  // the 8 px are added to the text width.
  EXPECT_EQ(narrow->width(), QFontMetrics(narrow->font()).horizontalAdvance("Narrow text") + 8);
  EXPECT_EQ(narrow->minimumWidth(), narrow->maximumWidth());
  EXPECT_EQ(narrow->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

  QToolButton* bare = factory.CreateToolButton(QIcon(), ToolButtonType::OnDarkBackground);
  EXPECT_TRUE(bare->icon().isNull());
  EXPECT_EQ(bare->size(), QSize(20, 20));
  EXPECT_EQ(bare->iconSize(), QSize(16, 16));
  EXPECT_EQ(bare->property("DesignGuideline").toString(), "OnDarkBackground");

  QComboBox* plain = factory.CreateComboBox(nullptr, ComboBoxType::Default);
  EXPECT_NE(plain->model(), nullptr);
  QStandardItemModel model;
  QComboBox* strong = factory.CreateComboBox(&model, ComboBoxType::StrongSelection);
  // A given model is used as it is, while a null one leaves the combo box with the model it
  // creates itself.
  EXPECT_EQ(strong->model(), &model);
  EXPECT_NE(dynamic_cast<StrongSelectionCombo*>(strong), nullptr);
  QComboBox* ignore_width = factory.CreateComboBox(nullptr, ComboBoxType::IgnoreWidth);
  EXPECT_EQ(dynamic_cast<StrongSelectionCombo*>(ignore_width), nullptr);
  EXPECT_EQ(ignore_width->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
  EXPECT_EQ(strong->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);

  QFrame* line = factory.CreateLine(true);
  EXPECT_TRUE(line->property("verticalLine").toBool());
  EXPECT_EQ(line->frameShape(), QFrame::VLine);

  auto* info = factory.CreateInfoLabel("tip");
  EXPECT_EQ(info->toolTip(), "tip");
  // QPixmap has no comparison of contents, so both are converted to images first.
  EXPECT_EQ(info->pixmap().toImage(), resources->pixmap("info16").toImage());

  QFrame* with_info = factory.CreateLabelWithInfo("Name", "tip");
  auto* row = qobject_cast<QHBoxLayout*>(with_info->layout());
  ASSERT_NE(row, nullptr);
  // The row holds the name with a trailing space, the info icon and a separate label for the
  // colon, so the icon sits between name and colon. The count is asserted because the next lines
  // index into the row.
  ASSERT_EQ(row->count(), 3);
  EXPECT_EQ(qobject_cast<QLabel*>(row->itemAt(0)->widget())->text(), "Name ");
  EXPECT_NE(qobject_cast<InfoLabel*>(row->itemAt(1)->widget()), nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(row->itemAt(2)->widget())->text(), ":");

  QLabel* icon = factory.CreateIconLabel("logo");  // 64 x 32: scaled into 16 x 16
  EXPECT_EQ(icon->size(), QSize(16, 16));
  // The scaling keeps the proportions: the smaller of 16/64 and 16/32 is 1/4, so 64 x 32 becomes
  // 16 x 8 inside a label that stays 16 x 16.
  EXPECT_EQ(icon->pixmap().size(), QSize(16, 8));

  // Needs no delete here: putting it into the frame's layout makes it a child of that frame.
  auto* owned = new QCheckBox("x");
  QFrame* titled_frame = factory.CreateTitledFrame(owned, "tip", LayoutSpacing::Wide, true);
  ASSERT_EQ(titled_frame->layout()->count(), 3);
  EXPECT_EQ(titled_frame->layout()->spacing(), 8);
  EXPECT_EQ(titled_frame->layout()->itemAt(0)->widget(), owned);
  EXPECT_NE(titled_frame->layout()->itemAt(2)->spacerItem(), nullptr);

  LocaleDoubleSpinBox* box = factory.CreateLocaleDoubleSpinBox(0.0, 10.0, 3);
  EXPECT_EQ(box->decimals(), 3);
  EXPECT_EQ(box->parent(), &main);

  auto dialog = factory.CreateDialog("Title");
  EXPECT_EQ(dialog->windowTitle(), "Title");
  EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  // Without a parent the dialog is not deleted along with the main window.
  EXPECT_EQ(dialog->parent(), nullptr);
  // Everything created so far is registered and alive.
  EXPECT_GE(checker.alive_count(), 14u);
}

TEST_F(QtFactoryTest, PlaceWidgetAlongOneAxis) {
  struct Case {
    int start, length, size, percent, expected;
  };
  // The centre is put at the given percentage and the result is then kept inside the area. Size
  // 200 at 80 %: 800 - 100 = 700. Size 600 at 80 %: 800 - 300 = 500 would end at 1100, so it
  // becomes 400. Size 600 at 20 %: 200 - 300 = -100 becomes 0.
  const Case cases[] = {
      {0, 1000, 200, 50, 400},   // centred
      {0, 1000, 200, 80, 700},   // centre at 80 %
      {0, 1000, 600, 80, 400},   // would cross the far edge: flush with it
      {0, 1000, 600, 20, 0},     // would cross the near edge: at it
      {10, 1000, 1200, 80, 10},  // wider than the area: left edge
      {10, 1000, 1000, 50, 10},  // as wide as the area
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_on_axis(c.start, c.length, c.size, c.percent), c.expected)
        << c.size << " at " << c.percent;
  }
  QWidget widget;
  widget.resize(100, 50);
  factory.PlaceWidget(&widget, 50, 50);
  const QRect area = factory.ParentRect(&widget);
  // The title bar counts as part of the height, but geometry() leaves it out, so it is added back
  // at the end. With an area from 0 to 1000 and a title of 20, y is 500 - 35 + 20 = 485.
  const int title = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  EXPECT_EQ(widget.geometry().x(), area.x() + area.width() / 2 - 50);
  EXPECT_EQ(widget.geometry().y(),
            area.y() + area.height() * 50 / 100 - (50 + title) / 2 + title);
}

TEST_F(QtFactoryTest, CenterOnParentUsesTheMainWindowsScreen) {
  QWidget orphan;
  orphan.resize(200, 100);
  factory.CenterOnParent(&orphan);
  // A widget without a parent is centred on the screen of the main window, which this check takes
  // to be the primary one.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(factory.ParentRect(&orphan), area);
  EXPECT_EQ(orphan.geometry().center(), area.center());
}

TEST_F(QtFactoryTest, ClearLayoutDestroysNestedWidgets) {
  QWidget host;
  auto* outer = new QVBoxLayout(&host);
  // A QPointer turns null when its object is deleted, so the checks below can tell deletion from
  // mere removal out of the layout. Deleting a layout item alone would leave its widget alive as a
  // child of the host.
  QPointer<QLabel> top = new QLabel("top");
  outer->addWidget(top);
  auto* inner = new QHBoxLayout();
  QPointer<QLabel> nested = new QLabel("nested");
  inner->addWidget(nested);
  inner->addItem(new QSpacerItem(1, 1));
  outer->addLayout(inner);
  clear_layout(outer);
  EXPECT_EQ(outer->count(), 0);
  EXPECT_TRUE(top.isNull());
  EXPECT_TRUE(nested.isNull());
  // The emptied layout itself stays installed, so the host can be filled again.
  EXPECT_EQ(host.layout(), outer);
}

TEST_F(QtFactoryTest, InteractiveAndClickedHelpers) {
  QPushButton button;
  set_widget_interactive(&button, true);
  // Passing true makes the widget let mouse events through and refuse the focus; passing false
  // takes both back.
  EXPECT_TRUE(button.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
  set_widget_interactive(&button, false);
  EXPECT_FALSE(button.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
  int clicks = 0;
  // Has no parent, so the test deletes it itself. click() emits the signal before it returns, so
  // no event loop is needed, and the count is read after the deletion to show that this adds no
  // call.
  auto* owned = new QPushButton();
  connect_clicked(owned, [&] { ++clicks; });
  owned->click();
  owned->click();
  delete owned;
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace quorlitex
