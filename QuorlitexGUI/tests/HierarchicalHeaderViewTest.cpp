// The hierarchical header over a table: leaves map to sections, spanning cells are drawn across
// their sections and take no presses, and nothing changes before the header model is installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "QuorlitexGUI/src/Standalone/GUI/controls/HierarchicalHeaderView.h"

namespace {

using quorlitex::HierarchicalHeaderView;

struct HeaderFixture : ::testing::Test {
  QStandardItemModel table{2, 4};
  QStandardItemModel header;
  QTableView view;
  HierarchicalHeaderView* hv = nullptr;

  HeaderFixture() {
    // "Name" alone, then "Group" over "a", "b", "c".
    auto* group = new QStandardItem("Group");
    group->setBackground(QColor(255, 0, 0));
    for (const char* leaf : {"a", "b", "c"}) group->insertColumn(group->columnCount(), {new QStandardItem(leaf)});
    header.appendRow({new QStandardItem("Name"), group});
    view.setModel(&table);
    hv = quorlitex::HierarchicalHeaderViewFactory().create(Qt::Horizontal, &view);
    view.setHorizontalHeader(hv);
    hv->setSectionsClickable(true);
    view.resize(600, 200);
  }
  void install() { quorlitex::install_hierarchical_header(hv, &table, &header); }
  int group_row_y() const { return 2; }
  int leaf_row_y() const { return hv->height() - 3; }
  QPoint in_section(int s, int y) const { return {hv->sectionViewportPosition(s) + hv->sectionSize(s) / 2, y}; }
};

TEST_F(HeaderFixture, BeforeInstallingItIsAPlainHeader) {
  EXPECT_EQ(hv->property("DesignGuideline").toString(), "HierarchicalHeader");
  EXPECT_EQ(hv->header_model(), nullptr);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  for (int s = 0; s < 4; ++s) EXPECT_EQ(hv->hit_test(in_section(s, hv->height() / 2)), -1) << s;
  QSignalSpy pressed(hv, &QHeaderView::sectionPressed);
  QTest::mousePress(hv->viewport(), Qt::LeftButton, {}, in_section(1, hv->height() / 2));
  QTest::mouseRelease(hv->viewport(), Qt::LeftButton, {}, in_section(1, hv->height() / 2));
  EXPECT_EQ(pressed.size(), 0);
  EXPECT_EQ(hv->pressed_section(), -1);
  hv->OnSectionResized(2);  // nothing to do, no failure
}

TEST_F(HeaderFixture, SpanningCellsAndLeaves) {
  const int plain_height = hv->sizeHint().height();
  install();
  EXPECT_EQ(hv->header_model(), &header);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_GT(hv->sizeHint().height(), plain_height);  // two rows of cells for the grouped sections

  struct Case {
    int section;
    bool group_row;
    int expected;
  };
  const std::vector<Case> cases = {
      {0, true, 0}, {0, false, 0},  // a top-level leaf spans the whole height
      {1, true, -1}, {2, true, -1}, {3, true, -1},
      {1, false, 1}, {2, false, 2}, {3, false, 3},
  };
  ASSERT_EQ(hv->count(), 4);  // every section of the table, more than the two top-level cells
  for (int k = 0; k < 4; ++k) EXPECT_GT(hv->sectionSize(k), 0) << k;
  for (const Case& c : cases)
    EXPECT_EQ(hv->hit_test(in_section(c.section, c.group_row ? group_row_y() : leaf_row_y())), c.expected)
        << c.section << (c.group_row ? " group row" : " leaf row");

  // A press on the group caption is refused; on a leaf it is a section press.
  QSignalSpy pressed(hv, &QHeaderView::sectionPressed);
  QTest::mousePress(hv->viewport(), Qt::LeftButton, {}, in_section(2, group_row_y()));
  QTest::mouseRelease(hv->viewport(), Qt::LeftButton, {}, in_section(2, group_row_y()));
  EXPECT_EQ(pressed.size(), 0);
  QTest::mousePress(hv->viewport(), Qt::LeftButton, {}, in_section(2, leaf_row_y()));
  EXPECT_EQ(hv->pressed_section(), 2);
  QTest::mouseRelease(hv->viewport(), Qt::LeftButton, {}, in_section(2, leaf_row_y()));
  ASSERT_EQ(pressed.size(), 1);
  EXPECT_EQ(pressed[0][0].toInt(), 2);
  EXPECT_EQ(hv->pressed_section(), -1);

  // The group's red background runs across its three sections, not over "Name".
  const QImage image = hv->grab().toImage();
  auto reddish = [&](QPoint p) {
    const QColor c = image.pixelColor(p);
    return c.red() > 200 && c.green() < 120 && c.blue() < 120;
  };
  for (int s = 1; s <= 3; ++s) EXPECT_TRUE(reddish(in_section(s, group_row_y() + 1))) << s;
  EXPECT_TRUE(reddish({hv->sectionViewportPosition(2) + 1, group_row_y() + 1}));  // across the border
  EXPECT_FALSE(reddish(in_section(0, group_row_y() + 1)));
  EXPECT_FALSE(reddish(in_section(2, leaf_row_y())));
}

// Opens the sizing of one section to the test.
struct SizingHeader : HierarchicalHeaderView {
  SizingHeader() : HierarchicalHeaderView(Qt::Horizontal, nullptr) {}
  using HierarchicalHeaderView::sectionSizeFromContents;
};

TEST_F(HeaderFixture, VerticalCaptionsAreMeasuredTransposed) {
  SizingHeader sizing;
  const QSize plain = sizing.sectionSizeFromContents(1);
  quorlitex::install_hierarchical_header(&sizing, &table, &header);
  const QSize grouped = sizing.sectionSizeFromContents(1);
  EXPECT_GT(grouped.height(), plain.height());  // the group row above the leaf
  const QSize flat = sizing.sectionSizeFromContents(0);
  header.item(0, 0)->setText("A long caption");
  const QSize longer = sizing.sectionSizeFromContents(0);
  EXPECT_GT(longer.width(), flat.width());
  header.item(0, 0)->setData(1, Qt::UserRole);
  const QSize vertical = sizing.sectionSizeFromContents(0);
  EXPECT_GT(vertical.height(), longer.height());
  EXPECT_LT(vertical.width(), longer.width());
}

}  // namespace
