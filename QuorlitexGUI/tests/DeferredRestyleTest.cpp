#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <map>
#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/qt/DeferredRestyle.h"

namespace quorlitex {
namespace {

// Counts the restyling events that reach the watched widgets.
class RestyleCounter : public QObject {
 public:
  void watch(QWidget* widget) { widget->installEventFilter(this); }
  int count(const QObject* widget) const {
    const auto found = counts.find(widget);
    return found == counts.end() ? 0 : found->second;
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (t == QEvent::StyleChange || t == QEvent::FontChange || t == QEvent::PaletteChange) ++counts[watched];
    return false;
  }
  std::map<const QObject*, int> counts;
};

// A program-like style sheet that sizes rows and boxes (and so their measuring).
class StyleSheetScope {
 public:
  StyleSheetScope() : saved(qApp->styleSheet()) {
    qApp->setStyleSheet(QStringLiteral(
        "QTreeView { font-size: 15px; } QTreeView::item { padding: 3px; } "
        "QComboBox { padding: 2px 6px; font-size: 13px; } QGroupBox { margin-top: 12px; }"));
  }
  ~StyleSheetScope() { qApp->setStyleSheet(saved); }
  QString saved;
};

std::unique_ptr<QStandardItemModel> rules_model(int rows) {
  auto model = std::make_unique<QStandardItemModel>(rows, 3);
  for (int r = 0; r < rows; ++r) {
    model->setItem(r, 0, new QStandardItem(QStringLiteral("Net <%1> Überspannung").arg(r)));
    model->setItem(r, 1, new QStandardItem(QString(r % 97 == 0 ? 40 : 4 + r % 7, QChar('8'))));
    model->setItem(r, 2, new QStandardItem(QStringLiteral("%1 mm").arg(r * 0.25)));
  }
  return model;
}

struct Panel {
  QTreeView* view = nullptr;
  QComboBox* combo = nullptr;
};

// Built from the inside out, as the program's panel factories do: every level is moved into
// the next one, the last into the page.
Panel build_panel(QWidget& page, QStandardItemModel& model, int combo_items) {
  Panel p;
  p.view = new QTreeView;
  p.view->setUniformRowHeights(true);
  p.view->setModel(&model);
  p.view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  p.view->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  p.view->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  p.combo = new QComboBox;
  for (int i = 0; i < combo_items; ++i) p.combo->addItem(QStringLiteral("Source %1").arg(i));
  auto* inner = new QFrame;
  auto* inner_layout = new QVBoxLayout;
  inner_layout->addWidget(p.combo);
  inner_layout->addWidget(p.view);
  inner->setLayout(inner_layout);
  auto* box = new QGroupBox(QStringLiteral("Rules"));
  auto* box_layout = new QVBoxLayout;
  box_layout->addWidget(new QLabel(QStringLiteral("Distances")));
  box_layout->addWidget(inner);
  box->setLayout(box_layout);
  auto* outer = new QFrame;
  auto* outer_layout = new QVBoxLayout;
  outer_layout->addWidget(box);
  outer->setLayout(outer_layout);
  page.layout()->addWidget(outer);
  return p;
}

struct Page {
  Page() {
    widget.setLayout(new QVBoxLayout);
    widget.resize(420, 520);
    widget.show();
  }
  QWidget widget;
};

// The panel built inside a scope ends as the one built without: the same section widths,
// combo box size, fonts and pixels; its views were restyled once instead of once per level.
TEST(DeferredRestyleTest, PanelBuiltInsideAScopeEndsAsBuiltWithout) {
  StyleSheetScope sheet;
  const auto model = rules_model(1500);
  RestyleCounter counter;

  Page plain_page;
  Panel plain = build_panel(plain_page.widget, *model, 400);

  Page held_page;
  Panel held;
  std::size_t held_events = 0;
  {
    DeferredRestyle restyle;
    held = build_panel(held_page.widget, *model, 400);
    counter.watch(held.view);
    counter.watch(held.combo);
    held_events = restyle.held();
  }
  EXPECT_GT(held_events, 0u);
  QApplication::processEvents();
  QApplication::processEvents();

  for (int column = 0; column < 3; ++column)
    EXPECT_EQ(held.view->header()->sectionSize(column), plain.view->header()->sectionSize(column)) << column;
  EXPECT_GT(held.view->header()->sectionSize(1), 40);
  EXPECT_EQ(held.view->sizeHintForRow(0), plain.view->sizeHintForRow(0));
  EXPECT_EQ(held.view->font(), plain.view->font());
  EXPECT_EQ(held.view->font().pixelSize(), 15);
  EXPECT_EQ(held.combo->sizeHint(), plain.combo->sizeHint());
  EXPECT_EQ(held.combo->font(), plain.combo->font());
  EXPECT_EQ(held.combo->view()->font(), plain.combo->view()->font());
  EXPECT_EQ(held.view->geometry(), plain.view->geometry());
  EXPECT_EQ(held.combo->geometry(), plain.combo->geometry());
  const QImage a = plain_page.widget.grab().toImage();
  const QImage b = held_page.widget.grab().toImage();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b);

  // Each kind reached the views once, when the scope ended.
  EXPECT_GE(counter.count(held.view), 1);
  EXPECT_LE(counter.count(held.view), 3);
  EXPECT_LE(counter.count(held.combo), 3);
}

// Without a scope the same build restyles the view once per level (what the scope saves).
TEST(DeferredRestyleTest, WithoutAScopeEveryLevelRestylesTheView) {
  StyleSheetScope sheet;
  const auto model = rules_model(10);
  Page page;
  RestyleCounter counter;
  auto* view = new QTreeView;
  view->setModel(model.get());
  counter.watch(view);
  auto* frame = new QFrame;
  auto* layout = new QVBoxLayout;
  layout->addWidget(view);
  frame->setLayout(layout);
  auto* outer = new QFrame;
  auto* outer_layout = new QVBoxLayout;
  outer_layout->addWidget(frame);
  outer->setLayout(outer_layout);
  const int unheld = counter.count(view);
  page.widget.layout()->addWidget(outer);
  EXPECT_GT(counter.count(view), unheld);
  EXPECT_GE(counter.count(view), 3);
}

// A widget that goes inside the scope gets nothing; an inner scope's events wait for the outer.
TEST(DeferredRestyleTest, GoneWidgetsAreSkippedAndScopesNest) {
  StyleSheetScope sheet;
  Page page;
  RestyleCounter counter;
  auto* kept = new QTreeView;
  counter.watch(kept);
  {
    DeferredRestyle outer;
    {
      DeferredRestyle inner;
      auto* gone = new QTreeView;
      auto* gone_frame = new QFrame;
      auto* gone_layout = new QVBoxLayout;
      gone_layout->addWidget(gone);
      gone_frame->setLayout(gone_layout);
      page.widget.layout()->addWidget(gone_frame);
      EXPECT_GT(inner.held(), 0u);
      delete gone_frame;
      auto* frame = new QFrame;
      auto* layout = new QVBoxLayout;
      layout->addWidget(kept);
      frame->setLayout(layout);
      page.widget.layout()->addWidget(frame);
    }
    EXPECT_EQ(counter.count(kept), 0);
    EXPECT_GT(outer.held(), 0u);
  }
  EXPECT_GE(counter.count(kept), 1);
  EXPECT_LE(counter.count(kept), 3);
  QApplication::processEvents();
  EXPECT_EQ(kept->font().pixelSize(), 15);
}

}  // namespace
}  // namespace quorlitex
