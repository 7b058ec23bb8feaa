// The results tab built by its factory: page content, hidden controls, stretch of folded
// boxes, the overwrite signal reaching only the living hub, and the short-dock filter.

#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QStyle>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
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
#include "QuorlitexGUI/src/Standalone/GUI/controls/FilterComboBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/MinimizeResultsTabEventFilter.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterStateFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathViews.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultFilterLists.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTab.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabNetsModels.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "QuorlitexGUI/tests/WidgetMoves.h"

namespace quorlitex {
namespace {

using testing::AnalysisSession;

// Widgets of a class without its own meta-object (findChildren would match its base class).
template <class T>
std::vector<T*> widgets_of(QWidget* root) {
  // The search covers every descendant of root at any depth, but not root itself. It reads root's
  // children straight away, so root must not be null; with no match the vector is empty.
  std::vector<T*> out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
  }
  return out;
}

// The order of the members matters: the page, the tabs, the dock, the resources and the checker
// exist before the factories that are built over them. Destruction runs the other way, so the
// factories and the dialog go before the dock takes its widgets with it. Each test makes its hub
// after the fixture, so the hub goes first of all.
struct TabFixture : AnalysisSession {
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QTemporaryDir dir;
  QSettings settings{dir.path() + "/s.ini", QSettings::IniFormat};
  QDockWidget dock;
  // These raw pointers need no delete: the constructor puts the page into the tabs and the tabs
  // into the dock, and the dock deletes its children.
  QTabWidget* tabs = new QTabWidget;
  QWidget* page = new QWidget;
  QtFactory factory{page, *resources, checker};
  FileDialog dialog{page, settings, dir.path()};
  ComputationUIFactory tab_factory{{page, tabs, &dock}, factory, *resources, active, nullptr, dialog};

  TabFixture() {
    // Three plain pages come first, so the results page stands at index 3. The tests that switch
    // tabs rely on that number.
    for (int i = 0; i < 3; ++i) tabs->addTab(new QWidget, QString::number(i));
    tabs->addTab(page, "Results");
    tabs->setCurrentIndex(3);
    dock.setWidget(tabs);
    // The bare subscript is used for its side effect: it makes an empty result entry for this
    // domain and configuration. ResultsTab builds its hub when such an entry is there and drops it
    // when there is none.
    session().m_computation_results[{domain_uid, config_uid}];
  }
  template <class W>
  W* find(const QString& text) const {
    // Reading the properties by name lets one search serve labels and buttons (text) as well as
    // group boxes (title). A widget without the property gives an empty string, so an empty search
    // text would match nearly anything. The first match is returned, or null.
    for (W* w : page->findChildren<W*>()) {
      if (w->property("text").toString() == text || w->property("title").toString() == text) return w;
    }
    return nullptr;
  }
  CollapsableGroupBox* box(const QString& title) const {
    // The title is looked up as the text of a label somewhere below the box, not as a property of
    // the box. A label with the same text inside another box would match too, so the titles
    // searched for must be unique among these labels.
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
  // isHidden() asks for the widget's own hidden state. The dock is not shown in this test, so
  // isVisible() would be false for every control and would prove nothing.
  EXPECT_TRUE(f.find<QPushButton>("Save Path View")->isHidden());
  auto* combo = f.page->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 1);
  QPushButton* start = f.find<QPushButton>(QString(QChar(0xFE64)) + "Start");
  QPushButton* end = f.find<QPushButton>("End" + QString(QChar(0xFE65)));
  ASSERT_TRUE(start && end);
  // The two buttons have different texts, so one having exactly the width that the other asks for
  // means that the width was given to it and did not come from its own text.
  EXPECT_EQ(end->width(), start->sizeHint().width());

  // Folding "Comments" gives its stretch away; unfolding restores 45.
  CollapsableGroupBox* comments = f.box("Comments");
  CollapsableGroupBox* visualization = f.box("Visualization");
  ASSERT_TRUE(comments && visualization && f.box("Path Views"));
  QBoxLayout* layout = hub->layout();
  // The stretch belongs to the place in the layout, not to the widget, so the index is looked up
  // from the box before each reading.
  EXPECT_EQ(layout->stretch(layout->indexOf(comments)), 45);
  comments->set_collapsed(true);
  EXPECT_EQ(layout->stretch(layout->indexOf(comments)), 0);
  comments->set_collapsed(false);
  EXPECT_EQ(layout->stretch(layout->indexOf(comments)), 45);
  visualization->set_collapsed(true);
  EXPECT_EQ(layout->stretch(layout->indexOf(visualization)), 0);
  // Path Views was not folded, so it keeps its 30 while the two boxes above have been at 0. A fold
  // must change the stretch of its own box and no other.
  EXPECT_EQ(layout->stretch(layout->indexOf(f.box("Path Views"))), 30);

  // The overwrite signal reaches only the living hub.
  int overwritten = 0;
  KestEventSystem::Slot<void(int)> on_overwrite([&](int) { ++overwritten; });
  hub->path_view_overwritten.connect(on_overwrite);
  f.tab_factory.overwrite_path_view.emit(2);
  EXPECT_EQ(overwritten, 1);
  // A QPointer becomes null when its object is deleted, so it can be asked about the frame later,
  // when a plain pointer would dangle.
  QPointer<PathsListFrame> old_frame = widgets_of<PathsListFrame>(f.page).front();
  // The page loses its layout at once, while the old widgets may wait for deleteLater. No event
  // loop runs in the test, so those deletions happen when the DeferredDelete events are sent by
  // hand; the check on the old frame therefore comes after that call.
  hub.reset();
  EXPECT_EQ(f.page->layout(), nullptr);
  f.tab_factory.overwrite_path_view.emit(2);
  EXPECT_EQ(overwritten, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old_frame.isNull());
  // The page must be usable again after a hub is gone. Finding one paths frame, not two, shows
  // that nothing of the first build is left in it.
  hub = f.tab_factory.create();
  EXPECT_EQ(widgets_of<PathsListFrame>(f.page).size(), 1u);
}

TEST(ComputationUITest, FiltersAndPathsStandInTheirFramesAfterMovingOnce) {
  TabFixture f;
  test::WidgetMoves counter;
  // A filter on the application sees the events of every widget. It is installed for the call of
  // create() alone, so moves caused later by showing the dock are not counted.
  qApp->installEventFilter(&counter);
  std::unique_ptr<ComputationUI> hub = f.tab_factory.create();
  qApp->removeEventFilter(&counter);
  // Visibility, heights and geometry mean something only after the dock has been shown and the
  // layouts have run, so the events are processed before anything is measured.
  f.dock.resize(700, 1400);
  f.dock.show();
  QCoreApplication::processEvents();

  const std::vector<PathFilterFrame*> filter_frames = widgets_of<PathFilterFrame>(f.page);
  const std::vector<PathsListFrame*> path_frames = widgets_of<PathsListFrame>(f.page);
  const std::vector<ViolationsOverviewGroupBox*> overviews = widgets_of<ViolationsOverviewGroupBox>(f.page);
  const std::vector<PathFilterStateFrame*> states = widgets_of<PathFilterStateFrame>(f.page);
  ASSERT_EQ(filter_frames.size(), 1u);
  ASSERT_EQ(path_frames.size(), 1u);
  ASSERT_EQ(overviews.size(), 1u);
  ASSERT_EQ(states.size(), 1u);
  CollapsableGroupBox* filters_box = f.box("Path Filters");
  ASSERT_NE(filters_box, nullptr);
  ASSERT_TRUE(filters_box->isAncestorOf(filter_frames[0]));
  // The inner and outer frames have no class of their own to search for, so they are reached as
  // the parents of widgets already found.
  QWidget* inner = filters_box->parentWidget();
  ASSERT_NE(inner, nullptr);
  QWidget* overview = overviews[0];
  QWidget* outer = overview->parentWidget();
  ASSERT_NE(outer, nullptr);

  // Each frame in its parent's layout, in this order and with these stretches.
  struct Place {
    const char* name;
    QWidget* widget;
    QWidget* parent;
    int index;
    int stretch;
  };
  // Read a row as: the widget is a direct child of the parent and stands at this index of its box
  // layout with this stretch. The paths frame, for example, must be the second item of the inner
  // frame with stretch 0, and the outer frame the second item of the page with stretch 60.
  const Place places[] = {
      {"outer frame", outer, f.page, 1, 60},
      {"overview", overview, outer, 0, 0},
      {"state", states[0], overview, 0, 0},
      {"inner frame", inner, overview, 1, 0},
      {"filters", filters_box, inner, 0, 0},
      {"paths", path_frames[0], inner, 1, 0},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(p.widget->parentWidget(), p.parent);
    auto* layout = qobject_cast<QBoxLayout*>(p.parent->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->indexOf(p.widget), p.index);
    EXPECT_EQ(layout->stretch(p.index), p.stretch);
    EXPECT_TRUE(p.widget->isVisible());
    EXPECT_GT(p.widget->height(), 0);
    // geometry() is in the parent's coordinates, so it is compared with a rectangle of the
    // parent's size that starts at 0, 0. A widget that is cut off at an edge fails here even
    // though it counts as visible.
    EXPECT_TRUE(QRect(QPoint(0, 0), p.parent->size()).contains(p.widget->geometry()));
  }
  EXPECT_EQ(inner->minimumHeight(), 85);
  EXPECT_EQ(hub->layout()->count(), 5);
  // The table shows where each widget stands; these counts show that the outer, overview and inner
  // frames hold nothing besides the widgets listed there.
  EXPECT_EQ(outer->layout()->count(), 1);
  EXPECT_EQ(overview->layout()->count(), 2);
  EXPECT_EQ(inner->layout()->count(), 2);

  // Every frame is placed before it is filled, so it moves nothing that is already in it: the
  // filter boxes are made in the filter frame and never move, the widgets of the paths list,
  // the comments, the visualization and the path views move once, into theirs.
  const std::vector<FilterComboBox*> boxes = widgets_of<FilterComboBox>(f.page);
  ASSERT_EQ(boxes.size(), 12u);
  for (FilterComboBox* box : boxes) {
    EXPECT_TRUE(filter_frames[0]->isAncestorOf(box));
    EXPECT_EQ(counter.moves[box], 0);
  }
  const std::vector<PathsListView*> lists = widgets_of<PathsListView>(f.page);
  const std::vector<PathViewTreeView*> views = widgets_of<PathViewTreeView>(f.page);
  // box() returns null for an unknown title and widgets_of() would then dereference it, so a
  // renamed box stops the test here with a crash and not with a failed check.
  const std::vector<QScrollArea*> comment_areas = widgets_of<QScrollArea>(f.box("Comments"));
  const std::vector<QCheckBox*> switches = widgets_of<QCheckBox>(f.box("Visualization"));
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(views.size(), 1u);
  ASSERT_EQ(comment_areas.size(), 1u);
  ASSERT_EQ(switches.size(), 3u);
  struct Moved {
    const char* name;
    QWidget* widget;
    QWidget* frame;
  };
  // Of the three switches, the first and the last stand for the group, so the order in which they
  // are found decides which ones are checked.
  const Moved moved[] = {
      {"paths list", lists[0], path_frames[0]},
      {"path views", views[0], views[0]->parentWidget()},
      {"comments", comment_areas[0], comment_areas[0]->parentWidget()},
      {"highlight switch", switches[0], switches[0]->parentWidget()},
      {"path window switch", switches[2], switches[2]->parentWidget()},
  };
  for (const Moved& m : moved) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(counter.moves[m.widget], 1);
    EXPECT_TRUE(m.widget->isVisible());
    EXPECT_TRUE(QRect(QPoint(0, 0), m.frame->size()).contains(m.widget->geometry()));
  }
}

// What a widget of the filter panel is, for order checks: its text or tooltip; a filter box
// by its place in the frame's list of boxes.
QString describe(const QWidget* w, const PathFilterFrame& frame) {
  // The names run parallel to PathFilterFrame::boxes(): entry 4, "Similarity", names boxes()[4].
  // If the frame changes the order or number of its boxes, this table has to change with it, and a
  // thirteenth box would read past its end.
  static const char* const kBoxes[] = {"Context", "Violation Type", "User Tag", "Path ID", "Similarity", "Source",
                                       "Intermediate", "Target", "Path Type", "Components", "PCB Layers",
                                       "Comment Author"};
  const std::vector<FilterComboBox*>& boxes = frame.boxes();
  // The boxes are compared by address before any test by class. Otherwise the line edit inside a
  // filter box would be taken for an ordinary one and described by its placeholder.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (w == boxes[i]) return QStringLiteral("box ") + kBoxes[i];
    if (w == boxes[i]->lineEdit()) return QStringLiteral("box ") + kBoxes[i] + " field";
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return QStringLiteral("edit ") + edit->placeholderText();
  // A button with neither text nor tooltip becomes "button " with a trailing space. The expected
  // lists below contain such entries, so the space there matters.
  if (const auto* button = qobject_cast<const QAbstractButton*>(w))
    return QStringLiteral("button ") + (button->text().isEmpty() ? button->toolTip() : button->text());
  if (qobject_cast<const QDoubleSpinBox*>(w)) return QStringLiteral("spin");
  if (qobject_cast<const QComboBox*>(w)) return QStringLiteral("combo");
  if (const auto* label = qobject_cast<const QLabel*>(w)) return QStringLiteral("label ") + label->text();
  // The meta-object of a class without Q_OBJECT is that of its nearest base that has one, so a
  // plain frame, or a subclass of one, appears as "QFrame".
  return QString::fromLatin1(w->metaObject()->className());
}

// Whether the layout or one inside it holds the widget.
bool holds(QLayout* layout, const QWidget* widget) {
  // For a widget or spacer item, layout() is null, and the null test in the loop condition ends
  // the recursion there. widget must not be null itself, because a spacer or nested layout also
  // answers widget() with null and would match.
  for (int i = 0; layout && i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget || holds(item->layout(), widget)) return true;
  }
  return false;
}

// The filter panel stands as it always did: its widgets in the frame in the order of its rows,
// the Tab key going through them in the order they are listed, the boxes styled in their place
// as by a fresh polish, and the boxes hidden or shown by their filters.
TEST(ComputationUITest, FilterPanelKeepsItsOrderFocusAndStyle) {
  const QString sheet = qApp->styleSheet();
  // Both rules fit a combo box inside a group box, and the more specific second one wins. A box
  // styled before it reached its place would have 21 as its minimum height, one styled in its
  // place at least 27, which is what the loop over the boxes checks.
  qApp->setStyleSheet(QStringLiteral("QComboBox { min-height: 21px; } QGroupBox QComboBox { min-height: 27px; }"));
  {
    TabFixture f;
    std::unique_ptr<ComputationUI> hub = f.tab_factory.create();
    f.dock.resize(700, 1400);
    f.dock.show();
    QCoreApplication::processEvents();
    const std::vector<PathFilterFrame*> frames = widgets_of<PathFilterFrame>(f.page);
    ASSERT_EQ(frames.size(), 1u);
    PathFilterFrame* frame = frames[0];

    QStringList children;
    // children() lists direct children in the order they were added. It also contains objects that
    // are not widgets, such as the layout, and the cast drops them.
    for (QObject* child : frame->children()) {
      if (auto* w = qobject_cast<QWidget*>(child)) children << describe(w, *frame);
    }
    const QStringList rows = {
        "button Select Filters", "box Violation Type", "box Path Type", "box Similarity", "box Source",
        "box Target", "box Intermediate", "box PCB Layers", "box User Tag", "box Path ID", "box Components",
        "edit Comment", "box Comment Author", "QFrame", "QFrame", "box Context", "button Clear",
        "button Show selected paths only", "button Session contains no net groups"};
    // Joined into one string, a mismatch prints both complete orders and not just the first entry
    // that differs.
    EXPECT_EQ(children.join(" | ").toStdString(), rows.join(" | ").toStdString());

    // The Tab key's stops in the page, from the configuration row to the paths list.
    QStringList stops;
    // The focus chain is a ring through all widgets of the window, so the walk ends when it comes
    // back to the dock.
    for (QWidget* w = f.dock.nextInFocusChain(); w != &f.dock; w = w->nextInFocusChain()) {
      // Left out are widgets outside the page, those the Tab key does not stop at and those that
      // pass their focus to a proxy. Hidden and disabled widgets stay in, which is why this list
      // is longer than the one made with real key presses below.
      if (!f.page->isAncestorOf(w) || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy()) continue;
      stops << describe(w, *frame);
    }
    const QStringList order = {
        "combo", "button ", "button Select Filters", "box Context", "box Violation Type", "box User Tag",
        "box Similarity", "box Source", "box Target", "box Path ID", "box Components", "box Intermediate",
        "box Path Type", "box PCB Layers", "box Comment Author", "spin", "spin", "combo", "button Clear",
        "button Show selected paths only", "button Session contains no net groups", "button ", "button ",
        "button ", "edit Comment", "QTreeView"};
    // Only the beginning of the chain is compared, as far as the expected list goes; the stops
    // after the paths list are left open.
    EXPECT_EQ(stops.mid(0, order.size()).join(" | ").toStdString(), order.join(" | ").toStdString());

    // The user going through the panel with the Tab key from "Select Filters" on: hidden and
    // disabled controls are passed over.
    f.dock.activateWindow();
    // Focus takes effect in the active window. Without this wait, QApplication::focusWidget()
    // could still be null when the first key is sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.dock));
    f.find<QPushButton>("Select Filters")->setFocus(Qt::TabFocusReason);
    QStringList tabbed;
    // Each round records the widget reached by the key, so "Select Filters" itself is not in the
    // list and the first entry is the stop after it.
    for (int i = 0; i < 10; ++i) {
      // Pressed only: a filter box opens its list when a key is let go in it.
      QTest::keyPress(QApplication::focusWidget(), Qt::Key_Tab);
      tabbed << describe(QApplication::focusWidget(), *frame);
    }
    // The net-group toggle is disabled (no net groups); then the state frame's menu button and
    // the paths list's copy button.
    EXPECT_EQ(tabbed.join(" | ").toStdString(),
              "box Similarity | box Source | box Target | box Components | box Path Type | combo | button Clear | "
              "button Show selected paths only | button  | button ");

    for (FilterComboBox* box : frame->boxes()) {
      SCOPED_TRACE(describe(box, *frame).toStdString());
      EXPECT_TRUE(holds(frame->layout(), box));
      // The values are taken before the style is removed and applied again. If the box had been
      // styled under another parent, the fresh polish would change them, and the comparisons would
      // fail.
      const QSize minimum = box->minimumSize();
      const QSize hint = box->sizeHint();
      const QFont font = box->font();
      box->style()->unpolish(box);
      box->style()->polish(box);
      EXPECT_EQ(box->minimumSize(), minimum);
      EXPECT_EQ(box->sizeHint(), hint);
      EXPECT_EQ(box->font(), font);
      EXPECT_GE(minimum.height(), 27);
    }
    // Hidden or shown by the filters (none is in force here).
    QStringList shown;
    // The names come out in the order of boxes(), not in that of the rows or of the Tab key: Path
    // Type (entry 8) stands before Components (entry 9) here, while the Tab key reaches Components
    // first.
    for (FilterComboBox* box : frame->boxes()) {
      if (box->isVisible()) shown << describe(box, *frame);
    }
    EXPECT_EQ(shown.join(" | ").toStdString(), "box Similarity | box Source | box Target | box Path Type | box Components");
    // The hub and its deferred widgets go while the fixture and the test's style sheet still
    // exist, so nothing from the page is left over when the old sheet is put back.
    hub.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  qApp->setStyleSheet(sheet);
}

TEST(ComputationUITest, ShortDockMovesTheTabsUntilTheTabGoes) {
  TabFixture f;
  std::unique_ptr<ComputationUI> hub = f.tab_factory.create();
  MinimizeResultsTabEventFilter* filter = nullptr;
  // The filter is a QObject child of the hub's layout and is found among its direct children.
  // Being owned that way, it does not outlive the layout, so the test must not use the pointer
  // after the hub is reset.
  for (QObject* child : hub->layout()->children()) {
    if (auto* found = dynamic_cast<MinimizeResultsTabEventFilter*>(child)) filter = found;
  }
  ASSERT_NE(filter, nullptr);
  // The heights are handed to the filter directly, so the dock need not be shown or resized. The
  // first leaves 1000 to spare; the second, 10, is too small for the content and makes the filter
  // move the tabs.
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
  // The signal is emitted by hand because index 0 is already the current one; setting it again
  // would emit nothing.
  Q_EMIT combo->currentIndexChanged(0);
  EXPECT_EQ(hub, nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The filter lists of the tab keep their rows between refreshes. After each kind of change
// that reaches the tab, every list answers as the same list built anew over the session:
// the same rows, names and check marks.
TEST(ComputationUITest, FilterListsAnswerAsListsBuiltAnew) {
  TabFixture f;
  std::unique_ptr<ComputationUI> hub = f.tab_factory.create();
  // One notification goes out before the first change, so the comparisons start from lists that
  // have been refreshed at least once.
  f.active.notify();
  std::vector<QAbstractItemModel*> lists;
  for (auto* combo : f.page->findChildren<QComboBox*>()) {
    // The filter combos show their lists through a sorting proxy, and the source model below it is
    // what gets compared. Combos without a proxy, like the one for the configuration, are passed
    // over. The pointers are taken once, so the same model objects must last through all the
    // changes.
    if (auto* proxy = dynamic_cast<QSortFilterProxyModel*>(combo->model())) lists.push_back(proxy->sourceModel());
  }
  ASSERT_GE(lists.size(), 8u);
  const auto answers = [](const QAbstractItemModel& m) {
    std::vector<std::pair<QString, QVariant>> rows;
    for (int r = 0; r < m.rowCount(); ++r) {
      const QModelIndex i = m.index(r, 0);
      rows.emplace_back(m.data(i, Qt::DisplayRole).toString(), m.data(i, Qt::CheckStateRole));
    }
    return rows;
  };
  // The same kind of list, built and filled anew; null for a list that is not checked here
  // (the components list writes the session when it is made).
  const auto built_anew = [&](QAbstractItemModel* kept) -> std::unique_ptr<QAbstractItemModel> {
    // The typed argument is there so that M can be deduced from the cast pointer. Models that have
    // update_rows() need that call to be filled; for the others, the constructor is enough.
    const auto make = [&]<class M>(M* typed, auto&&... args) -> std::unique_ptr<QAbstractItemModel> {
      auto fresh = std::make_unique<M>(f.active, args...);
      if constexpr (requires { fresh->update_rows(); }) fresh->update_rows();
      (void)typed;
      return fresh;
    };
    // The source and target lists take a callback as a further constructor argument; an empty one
    // is passed, since the new lists are just read.
    if (auto* m = dynamic_cast<ResultsTabSourcesModel*>(kept)) return make(m, std::function<void()>{});
    if (auto* m = dynamic_cast<ResultsTabTargetsModel*>(kept)) return make(m, std::function<void()>{});
    if (auto* m = dynamic_cast<ResultsTabIntermediatesModel*>(kept)) return make(m);
    if (auto* m = dynamic_cast<ResultsTabContextsModel*>(kept)) return make(m);
    if (auto* m = dynamic_cast<ResultsTabPathTypeModel*>(kept)) return make(m);
    if (auto* m = dynamic_cast<ResultsTabPCBLayersModel*>(kept)) return make(m);
    if (auto* m = dynamic_cast<ResultsTabPathIDModel*>(kept)) return make(m);
    if (auto* m = dynamic_cast<ResultsTabCommentCreatorsModel*>(kept)) return make(m);
    if (auto* m = dynamic_cast<ResultsTabViolationModel*>(kept)) return make(m);
    if (auto* m = dynamic_cast<ResultsTabUserTagModel*>(kept)) return make(m);
    return nullptr;
  };
  // The nets are fetched anew at each use, so no reference to them is kept from one change to the
  // next.
  const auto nets = [&]() -> KestElectrics::DomainElectricNets& { return f.session().current_domain().electric_nets(); };
  const auto set_entities = [&](KestElectrics::Context& c, std::vector<int> sources, std::vector<int> targets) {
    std::vector<std::reference_wrapper<const KestElectrics::ElectricEntity>> s, t;
    for (int n : sources) s.emplace_back(nets().entity(n));
    for (int n : targets) t.emplace_back(nets().entity(n));
    c.set_entities(s, t);
  };
  struct Change {
    const char* name;
    std::function<void()> apply;
    // The names are written in sorted order, because the collected names are sorted before they
    // are compared.
    QStringList sources;  // what the source list shows after it
  };
  // The changes run in this order on one session and build on each other. The third leaves C as
  // the only source, the fourth adds a second context with source A, hence A and C. The fifth
  // renames A, and from then on the new name stands last, since "Ä" sorts after "C".
  const std::vector<Change> changes = {
      {"a write that notifies",
       [&] {
         auto w = f.active.write();
         set_entities(f.context(), {AnalysisSession::A, AnalysisSession::C}, {AnalysisSession::B});
       },
       {"A", "C"}},
      {"a notification after a change beside the handle",
       [&] {
         // No write handle is open here, so nobody is told of the change until notify() is called
         // by hand.
         set_entities(f.context(), {AnalysisSession::B}, {AnalysisSession::A, AnalysisSession::C});
         f.active.notify();
       },
       {"B"}},
      {"a write with notifications blocked, then their end",
       [&] {
         {
           // The blocker is declared before the handle and therefore destroyed after it, so the
           // write ends while notifications are still blocked. The lists learn of the change from
           // the notify() after the scope.
           QuorlitexCore::NotificationBlocker blocker(f.active);
           auto w = f.active.write();
           set_entities(f.context(), {AnalysisSession::C}, {AnalysisSession::A});
         }
         f.active.notify();
       },
       {"C"}},
      {"a second context of the configuration",
       [&] {
         KestElectrics::Context second(L"Second", KestElectrics::Context::StandardTable);
         set_entities(second, {AnalysisSession::A}, {AnalysisSession::B});
         auto w = f.active.write();
         w->current_domain().configs().front().add_context(std::move(second));
       },
       {"A", "C"}},
      {"the nets renamed and rebuilt",
       [&] {
         auto w = f.active.write();
         // The umlaut and the angle bracket check that the name reaches the list unchanged as
         // plain text. The entities are rebuilt after the renaming, so that they are made from the
         // new name.
         nets().nets()[AnalysisSession::A].set_name(L"Ä <230 V>");
         nets().rebuild_entities();
       },
       {"C", "Ä <230 V>"}},
      {"the net-group mode switched",
       [&] {
         auto w = f.active.write();
         w->m_session_view.set_net_group_mode(false);
       },
       {"C", "Ä <230 V>"}},
      {"another tab current while the session changes, then the tab shown",
       [&] {
         // Index 0 is one of the plain pages, so the session changes while the results page is not
         // the current one. Rows that went stale meanwhile must be right once the tab is back and
         // the notification has come.
         f.tabs->setCurrentIndex(0);
         {
           auto w = f.active.write();
           set_entities(f.context(), {AnalysisSession::B, AnalysisSession::C}, {AnalysisSession::A});
         }
         f.tabs->setCurrentIndex(3);
         f.active.notify();  // as the program does on a tab change
       },
       {"B", "C", "Ä <230 V>"}},
      {"the configuration chosen away and back",
       [&] {
         {
           // The write has a scope of its own, so it ends with the empty configuration selected
           // before the second one chooses the old configuration again. In a single write the
           // lists would not meet the empty state in between.
           auto w = f.active.write();
           auto& empty = w->current_domain().configs().emplace_back(L"Empty");
           w->m_session_view.select_config(empty.uid());
         }
         auto w = f.active.write();
         // The configuration is selected before the context, because the context belongs to it.
         w->m_session_view.select_config(f.config_uid);
         w->m_session_view.select_context(f.context_uid);
       },
       {"B", "C", "Ä <230 V>"}},
  };
  for (const Change& c : changes) {
    c.apply();
    QStringList source_names;
    int checked = 0;
    for (QAbstractItemModel* kept : lists) {
      const std::unique_ptr<QAbstractItemModel> fresh = built_anew(kept);
      // Lists that cannot be built anew are skipped, so the number compared is counted. At least 8
      // are required after each change; otherwise a list type missing from the casts above could
      // go unnoticed.
      if (!fresh) continue;
      ++checked;
      EXPECT_EQ(answers(*kept), answers(*fresh)) << c.name << ": " << typeid(*kept).name();
      if (dynamic_cast<ResultsTabSourcesModel*>(kept))
        for (const auto& row : answers(*kept)) source_names << row.first;
    }
    EXPECT_GE(checked, 8) << c.name;
    source_names.sort();
    EXPECT_EQ(source_names, c.sources) << c.name;
  }
  hub.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ResultsTabTest, FollowsTheResultsOfTheConfiguration) {
  TabFixture f;
  // The fixture's entry is removed, so the first update() finds no results and must build nothing.
  f.session().m_computation_results.clear();
  auto factory = std::make_unique<ComputationUIFactory>(ResultsTabWidgets{f.page, f.tabs, &f.dock}, f.factory,
                                                        *f.resources, f.active, nullptr, f.dialog);
  // The factory moves into the tab, but the object stays where it is on the heap. The reference
  // therefore holds as long as the tab owns the factory, and the test can go on emitting its
  // signal.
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
  // The paths are emptied on the session itself, without a write handle, so the one notification
  // counted comes from the reaction to the similarity signal.
  f.session().m_session_view.set_paths({});
  tab.hub()->similarity_level_changed.emit(2);
  EXPECT_EQ(notified, 1);

  f.session().m_computation_results.clear();
  tab.update();
  // The layout is gone as soon as update() returns, but the frames are looked for only after the
  // deferred deletions have been sent.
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
    // The minimum height gives each box something to lose: folding it lowers the minimum height of
    // the page, and the filter compares the given height with that.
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
  // The first callback records the switches between minimised (true) and expanded (false), the
  // second counts restorations. The boxes are passed from top to bottom, and that order decides
  // which one folds first.
  auto* filter = new MinimizeResultsTabEventFilter(
      layout, &page, &tabs, [&](bool m) { calls.push_back(m); }, [&] { ++restored; }, boxes);
  // Measured while all boxes are open. Folding lowers the page's hint, so the later steps ask for
  // it again where the current minimum is meant and use this value where the original one is.
  const int minimum = page.minimumSizeHint().height();
  EXPECT_TRUE(filter->is_expanded());
  filter->fit_to_height(minimum + 200);  // below + 330: minimised, nothing folded
  EXPECT_EQ(calls, (std::vector<bool>{true}));
  for (auto* b : boxes) EXPECT_FALSE(b->is_collapsed());
  // The gap between the two limits keeps a box from folding and unfolding again at nearly the same
  // height.
  filter->fit_to_height(minimum + 100);  // between + 50 and + 150: nothing changes
  for (auto* b : boxes) EXPECT_FALSE(b->is_collapsed());
  filter->fit_to_height(page.minimumSizeHint().height() + 10);  // folds from the bottom
  EXPECT_TRUE(boxes[3]->is_collapsed());
  EXPECT_FALSE(boxes[0]->is_collapsed());
  // How many boxes one call folds depends on their sizes, so the test counts them instead of
  // expecting a fixed number. It is certain only that the bottom one is folded and the top one is
  // not.
  const int folded = static_cast<int>(std::count_if(boxes.begin(), boxes.end(), [](auto* b) { return b->is_collapsed(); }));
  filter->fit_to_height(page.minimumSizeHint().height() + 200);  // unfolds one, top first
  const int after = static_cast<int>(std::count_if(boxes.begin(), boxes.end(), [](auto* b) { return b->is_collapsed(); }));
  EXPECT_EQ(after, folded - 1);
  filter->fit_to_height(minimum + 1000);  // beyond the saved minimum + 430: all back, north
  for (auto* b : boxes) EXPECT_FALSE(b->is_collapsed());
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  EXPECT_TRUE(filter->is_expanded());
  // The filter is deleted by hand while the page, the layout and the tabs still exist. By then the
  // second callback must have run exactly once, although the filter was already expanded.
  delete filter;
  EXPECT_EQ(restored, 1);
}

}  // namespace
}  // namespace quorlitex
