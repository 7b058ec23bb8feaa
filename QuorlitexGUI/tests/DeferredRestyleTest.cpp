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

#include <functional>
#include <map>
#include <memory>
#include <string>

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

// A tree view that measures its columns through a ReplayColumnWidths, as the program's
// rules table does, or (keep false) as Qt does, counting the measures taken in a replay.
class KeptWidthsView : public QTreeView {
 public:
  explicit KeptWidthsView(bool keep) : keep(keep) {}
  int sizeHintForColumn(int column) const override {
    if (!keep) {
      if (DeferredRestyle::replay_running() != 0) ++unkept_replay_measures;
      return QTreeView::sizeHintForColumn(column);
    }
    return widths.width(*this, column, [this](int c) { return QTreeView::sizeHintForColumn(c); });
  }
  std::size_t replay_measures() const { return keep ? widths.replay_measured() : unkept_replay_measures; }
  int fresh(int column) const { return QTreeView::sizeHintForColumn(column); }
  const bool keep;
  mutable ReplayColumnWidths widths;
  mutable std::size_t unkept_replay_measures = 0;
};

// A label that, on each restyle event it gets, makes the given change once.
class Meddler : public QLabel {
 public:
  explicit Meddler(std::function<void()> change) : QLabel(QStringLiteral("meddler")), m_change(std::move(change)) {}
  void changeEvent(QEvent* event) override {
    const QEvent::Type t = event->type();
    if ((t == QEvent::StyleChange || t == QEvent::FontChange) && m_change) {
      const std::function<void()> change = std::move(m_change);
      m_change = nullptr;
      change();
    }
    QLabel::changeEvent(event);
  }

 private:
  std::function<void()> m_change;
};

// A view whose widths are kept for a replay ends with the widths of a view measured as Qt
// does and with the widths a measure made after it gives, also when the model or the view's
// font changes while the replay runs; it measures fewer times in the replay, and outside a
// replay every call measures.
TEST(DeferredRestyleTest, WidthsKeptForAReplayAreTheWidthsAMeasureGives) {
  struct Case {
    const char* name;
    std::function<void(QStandardItemModel&, QTreeView&)> change;  // null: none
    int rows = 300;
  };
  const std::vector<Case> cases = {
      {"a plain replay", nullptr},
      // The header measures 1000 rows around the shown ones.
      {"more rows than the header measures", nullptr, 1500},
      {"more rows than the header measures, a cell made wider", [](QStandardItemModel& m, QTreeView&) {
         m.item(1400, 1)->setText(QString(120, QChar('8')));
       }, 1500},
      {"a cell made wider", [](QStandardItemModel& m, QTreeView&) {
         m.item(3, 1)->setText(QString(90, QChar('8')));
       }},
      {"a row added", [](QStandardItemModel& m, QTreeView&) {
         m.appendRow({new QStandardItem(QStringLiteral("late")), new QStandardItem(QString(70, QChar('W'))),
                      new QStandardItem(QStringLiteral("x"))});
       }},
      {"a cell made wider and the rows sorted", [](QStandardItemModel& m, QTreeView&) {
         m.setItem(5, 2, new QStandardItem(QString(60, QChar('M'))));
         m.sort(1);
       }},
      {"the view's font", [](QStandardItemModel&, QTreeView& v) {
         QFont f = v.font();
         f.setPixelSize(31);
         v.setFont(f);
       }},
  };
  StyleSheetScope sheet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Built {
      std::unique_ptr<QStandardItemModel> model;
      std::unique_ptr<Page> page;
      KeptWidthsView* view = nullptr;
      std::vector<int> at_end;  // as the replay left them
      std::vector<int> widths;  // once the posted events ran
      std::vector<std::pair<int, int>> answers;  // in the replay after the change: given, measured now
    };
    const auto build = [&c](bool keep) {
      Built b;
      b.model = rules_model(c.rows);
      b.page = std::make_unique<Page>();
      {
        DeferredRestyle restyle;
        b.view = new KeptWidthsView(keep);
        KeptWidthsView* view = b.view;
        QStandardItemModel* model = b.model.get();
        view->setUniformRowHeights(true);
        view->setModel(model);
        if (keep) view->widths.follow(*model, view);
        view->header()->setStretchLastSection(false);
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        view->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        view->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        auto* frame = new QFrame;
        auto* layout = new QVBoxLayout;
        layout->addWidget(view);
        // In the replay: the columns measured, the change made, then each answer checked
        // against a measure made now.
        if (c.change)
          layout->addWidget(new Meddler([model, view, &c, &b] {
            for (int column = 1; column < 3; ++column) view->sizeHintForColumn(column);
            c.change(*model, *view);
            for (int column = 1; column < 3; ++column)
              b.answers.push_back({view->sizeHintForColumn(column), view->fresh(column)});
          }));
        frame->setLayout(layout);
        auto* outer = new QFrame;
        auto* outer_layout = new QVBoxLayout;
        outer_layout->addWidget(frame);
        outer->setLayout(outer_layout);
        b.page->widget.layout()->addWidget(outer);
      }
      for (int column = 0; column < 3; ++column) b.at_end.push_back(b.view->header()->sectionSize(column));
      QApplication::processEvents();
      QApplication::processEvents();
      for (int column = 0; column < 3; ++column) b.widths.push_back(b.view->header()->sectionSize(column));
      return b;
    };
    const Built kept = build(true);
    const Built unkept = build(false);
    if (c.change) {
      ASSERT_EQ(kept.answers.size(), 2u) << "the change ran in the replay";
      for (const auto& [given, now] : kept.answers) EXPECT_EQ(given, now);
    }
    EXPECT_EQ(kept.at_end, unkept.at_end);
    EXPECT_EQ(kept.widths, unkept.widths);
    EXPECT_GT(kept.widths[1], 40);
    EXPECT_GE(kept.view->replay_measures(), 2u);
    EXPECT_LT(kept.view->replay_measures(), unkept.view->replay_measures());
    const std::size_t before = kept.view->widths.measured();
    QMetaObject::invokeMethod(kept.view->header(), "resizeSections");
    EXPECT_EQ(kept.view->widths.measured(), before + 2) << "outside a replay every call measures";
    for (int column = 0; column < 3; ++column)
      EXPECT_EQ(kept.view->header()->sectionSize(column), kept.widths[static_cast<std::size_t>(column)]) << column;
  }
}

}  // namespace
}  // namespace quorlitex
