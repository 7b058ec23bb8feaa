// The results tab built by its factory: page content, hidden controls, stretch of folded
// boxes, the overwrite signal reaching only the living hub, and the short-dock filter.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUIFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/MinimizeResultsTabEventFilter.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTab.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"

namespace quorlitex {
namespace {

using testing::AnalysisSession;

// Widgets of a class without its own meta-object (findChildren would match its base class).
template <class T>
std::vector<T*> widgets_of(QWidget* root) {
  std::vector<T*> out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
  }
  return out;
}

struct TabFixture : AnalysisSession {
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QTemporaryDir dir;
  QSettings settings{dir.path() + "/s.ini", QSettings::IniFormat};
  QDockWidget dock;
  QTabWidget* tabs = new QTabWidget;
  QWidget* page = new QWidget;
  QtFactory factory{page, *resources, checker};
  FileDialog dialog{page, settings, dir.path()};
  ComputationUIFactory tab_factory{{page, tabs, &dock}, factory, *resources, active, nullptr, dialog};

  TabFixture() {
    for (int i = 0; i < 3; ++i) tabs->addTab(new QWidget, QString::number(i));
    tabs->addTab(page, "Results");
    tabs->setCurrentIndex(3);
    dock.setWidget(tabs);
    session().m_computation_results[{domain_uid, config_uid}];
  }
  template <class W>
  W* find(const QString& text) const {
    for (W* w : page->findChildren<W*>()) {
      if (w->property("text").toString() == text || w->property("title").toString() == text) return w;
    }
    return nullptr;
  }
  CollapsableGroupBox* box(const QString& title) const {
    for (auto* b : page->findChildren<CollapsableGroupBox*>()) {
      for (auto* label : b->findChildren<QLabel*>()) {
        if (label->text() == title) return b;
      }
    }
    return nullptr;
  }
};

TEST(ComputationUITest, FactoryBuildsTheTab) {
  TabFixture f;
  std::unique_ptr<ComputationUI> hub = f.tab_factory.create();
  ASSERT_NE(f.page->layout(), nullptr);
  EXPECT_EQ(f.page->layout(), hub->layout());
  EXPECT_EQ(widgets_of<PathsListFrame>(f.page).size(), 1u);
  ASSERT_NE(f.find<QLabel>("Configuration:"), nullptr);
  ASSERT_NE(f.find<QLabel>("Warning: Potentially uncomputed violations"), nullptr);
  ASSERT_NE(f.find<QPushButton>("Save Path View"), nullptr);
  EXPECT_TRUE(f.find<QPushButton>("Save Path View")->isHidden());
  auto* combo = f.page->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 1);
  QPushButton* start = f.find<QPushButton>(QString(QChar(0xFE64)) + "Start");
  QPushButton* end = f.find<QPushButton>("End" + QString(QChar(0xFE65)));
  ASSERT_TRUE(start && end);
  EXPECT_EQ(end->width(), start->sizeHint().width());

  // Folding "Comments" gives its stretch away; unfolding restores 45.
  CollapsableGroupBox* comments = f.box("Comments");
  CollapsableGroupBox* visualization = f.box("Visualization");
  ASSERT_TRUE(comments && visualization && f.box("Path Views"));
  QBoxLayout* layout = hub->layout();
  EXPECT_EQ(layout->stretch(layout->indexOf(comments)), 45);
  comments->set_collapsed(true);
  EXPECT_EQ(layout->stretch(layout->indexOf(comments)), 0);
  comments->set_collapsed(false);
  EXPECT_EQ(layout->stretch(layout->indexOf(comments)), 45);
  visualization->set_collapsed(true);
  EXPECT_EQ(layout->stretch(layout->indexOf(visualization)), 0);
  EXPECT_EQ(layout->stretch(layout->indexOf(f.box("Path Views"))), 30);

  // The overwrite signal reaches only the living hub.
  int overwritten = 0;
  KestEventSystem::Slot<void(int)> on_overwrite([&](int) { ++overwritten; });
  hub->path_view_overwritten.connect(on_overwrite);
  f.tab_factory.overwrite_path_view.emit(2);
  EXPECT_EQ(overwritten, 1);
  QPointer<PathsListFrame> old_frame = widgets_of<PathsListFrame>(f.page).front();
  hub.reset();
  EXPECT_EQ(f.page->layout(), nullptr);
  f.tab_factory.overwrite_path_view.emit(2);
  EXPECT_EQ(overwritten, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old_frame.isNull());
  hub = f.tab_factory.create();
  EXPECT_EQ(widgets_of<PathsListFrame>(f.page).size(), 1u);
}

TEST(ComputationUITest, ShortDockMovesTheTabsUntilTheTabGoes) {
  TabFixture f;
  std::unique_ptr<ComputationUI> hub = f.tab_factory.create();
  MinimizeResultsTabEventFilter* filter = nullptr;
  for (QObject* child : hub->layout()->children()) {
    if (auto* found = dynamic_cast<MinimizeResultsTabEventFilter*>(child)) filter = found;
  }
  ASSERT_NE(filter, nullptr);
  filter->fit_to_height(f.page->minimumSizeHint().height() + 1000);
  filter->fit_to_height(10);
  EXPECT_EQ(f.tabs->tabPosition(), QTabWidget::East);
  EXPECT_TRUE(f.dock.features().testFlag(QDockWidget::DockWidgetVerticalTitleBar));
  // Removing the results content while minimised restores the tabs and the title bar.
  hub.reset();
  EXPECT_EQ(f.tabs->tabPosition(), QTabWidget::North);
  EXPECT_FALSE(f.dock.features().testFlag(QDockWidget::DockWidgetVerticalTitleBar));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ComputationUITest, TabGoesAwayInsideItsOwnComboSignal) {
  TabFixture f;
  std::unique_ptr<ComputationUI> hub = f.tab_factory.create();
  auto* combo = f.page->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  // A controller that drops the tab when the configuration changes.
  KestEventSystem::Slot<void()> drop([&] { hub.reset(); });
  f.active.changed.connect(drop);
  Q_EMIT combo->currentIndexChanged(0);
  EXPECT_EQ(hub, nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ResultsTabTest, FollowsTheResultsOfTheConfiguration) {
  TabFixture f;
  f.session().m_computation_results.clear();
  auto factory = std::make_unique<ComputationUIFactory>(ResultsTabWidgets{f.page, f.tabs, &f.dock}, f.factory,
                                                        *f.resources, f.active, nullptr, f.dialog);
  ComputationUIFactory& tab_factory = *factory;
  ResultsTab::Services services;
  services.session = &f.active;
  ResultsTab tab(std::move(factory), services);
  tab.update();
  EXPECT_FALSE(tab.exists());
  EXPECT_EQ(f.page->layout(), nullptr);

  f.session().m_computation_results[{f.domain_uid, f.config_uid}];
  tab.update();
  ASSERT_TRUE(tab.exists());
  EXPECT_EQ(widgets_of<PathsListFrame>(f.page).size(), 1u);
  tab.update();  // still there, not built twice
  EXPECT_EQ(widgets_of<PathsListFrame>(f.page).size(), 1u);
  // The hub's overwrite signal is wired by the factory.
  int overwritten = 0;
  KestEventSystem::Slot<void(int)> on_overwrite([&](int) { ++overwritten; });
  tab.hub()->path_view_overwritten.connect(on_overwrite);
  tab_factory.overwrite_path_view.emit(1);
  EXPECT_EQ(overwritten, 1);

  // The similarity reaction lists the paths anew and notifies.
  int notified = 0;
  KestEventSystem::Slot<void()> listener([&] { ++notified; });
  f.active.changed.connect(listener);
  f.session().m_session_view.set_paths({});
  tab.hub()->similarity_level_changed.emit(2);
  EXPECT_EQ(notified, 1);

  f.session().m_computation_results.clear();
  tab.update();
  EXPECT_FALSE(tab.exists());
  EXPECT_EQ(f.page->layout(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(widgets_of<PathsListFrame>(f.page).empty());
}

TEST(MinimizeResultsTabEventFilterTest, MovesTabsAndFoldsFromTheBottom) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  QtMemoryCheckerDebug checker;
  auto resources = make_qt_resources();
  QtFactory factory(&page, *resources, checker);
  std::vector<CollapsableGroupBox*> boxes;
  for (const char* title : {"Path Filters", "Visualization", "Comments", "Path Views"}) {
    auto* content = new QFrame;
    content->setMinimumHeight(40);
    auto* inner = new QVBoxLayout(content);
    inner->addWidget(new QLabel(title));
    CollapsableGroupBox* box = factory.CreateCollapsableGroupBox(title, *content);
    layout->addWidget(box);
    boxes.push_back(box);
  }
  QTabWidget tabs;
  std::vector<bool> calls;
  int restored = 0;
  page.resize(400, 2000);
  auto* filter = new MinimizeResultsTabEventFilter(
      layout, &page, &tabs, [&](bool m) { calls.push_back(m); }, [&] { ++restored; }, boxes);
  const int minimum = page.minimumSizeHint().height();
  EXPECT_TRUE(filter->is_expanded());
  filter->fit_to_height(minimum + 200);  // below + 330: minimised, nothing folded
  EXPECT_EQ(calls, (std::vector<bool>{true}));
  for (auto* b : boxes) EXPECT_FALSE(b->is_collapsed());
  filter->fit_to_height(minimum + 100);  // between + 50 and + 150: nothing changes
  for (auto* b : boxes) EXPECT_FALSE(b->is_collapsed());
  filter->fit_to_height(page.minimumSizeHint().height() + 10);  // folds from the bottom
  EXPECT_TRUE(boxes[3]->is_collapsed());
  EXPECT_FALSE(boxes[0]->is_collapsed());
  const int folded = static_cast<int>(std::count_if(boxes.begin(), boxes.end(), [](auto* b) { return b->is_collapsed(); }));
  filter->fit_to_height(page.minimumSizeHint().height() + 200);  // unfolds one, top first
  const int after = static_cast<int>(std::count_if(boxes.begin(), boxes.end(), [](auto* b) { return b->is_collapsed(); }));
  EXPECT_EQ(after, folded - 1);
  filter->fit_to_height(minimum + 1000);  // beyond the saved minimum + 430: all back, north
  for (auto* b : boxes) EXPECT_FALSE(b->is_collapsed());
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  EXPECT_TRUE(filter->is_expanded());
  delete filter;
  EXPECT_EQ(restored, 1);
}

}  // namespace
}  // namespace quorlitex
