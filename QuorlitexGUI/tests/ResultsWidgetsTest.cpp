// The widgets of the results tab over a session: the sorted path table with its column menu,
// the statistics line and clipboard, the visualization controls, the comments and the views.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QTest>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "electrics/src/Clearance/Computation.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathCommentsFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFeaturesFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathViews.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabConfigSelector.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"

namespace quorlitex {
namespace {

using QuorlitexCore::PathResult;
using testing::AnalysisSession;

// Switches the default QLocale to US English for the object's lifetime, so formatted numbers do
// not depend on the machine. A default-constructed QLocale copies the current default, and
// previous is initialized before the constructor body runs, so it holds the old locale that the
// destructor puts back.
struct EnglishLocale {
  QLocale previous;
  EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  ~EnglishLocale() { QLocale::setDefault(previous); }
};

// A session with stored paths and a main tab widget whose results tab (index 3) is current.
struct ResultsFixture : AnalysisSession {
  // Declared before resources and tabs, so the locale is already set when they are built and is
  // restored only after they are destroyed.
  EnglishLocale english;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QTabWidget tabs;

  // Four pages are the least that make index 3 exist. The tab widget takes ownership of the pages
  // added to it.
  ResultsFixture() {
    for (int i = 0; i < 4; ++i) tabs.addTab(new QWidget, QString::number(i));
    tabs.setCurrentIndex(3);
    // The value 4.0 for the pair A-B is what path lengths are rated against: a length of 4.0 gives
    // ratio 1, a length of 2.0 gives ratio 2.
    context().set_value(1, A, B, 4.0);
    // add() returns references, and list() and select() store addresses of elements, so the vector
    // must not reallocate while these are in use. Up to 16 paths are covered; a test that adds
    // more has to take addresses after its last add().
    results().paths.reserve(16);
  }
  QuorlitexCore::ComputationResults& results() { return session().m_computation_results[{domain_uid, config_uid}]; }
  // Appends a straight path from the origin along x whose single segment agrees with its length:
  // length 2 runs from (0, 0, 0) to (2, 0, 0). The clipboard texts rely on this agreement. The
  // pair is A-B unless another second entity is given.
  PathResult& add(double length, std::uint32_t id, int b = B) {
    PathResult p;
    p.first_entity = A;
    p.second_entity = b;
    p.evaluation_ids = {A, b};
    p.path.length = length;
    p.path.groove_width = std::numeric_limits<double>::infinity();
    p.path.segments = {KestElectrics::PathSegment({0, 0, 0}, {length, 0, 0})};
    p.details.context = QuorlitexCore::kPathClearance;
    p.details.value = static_cast<std::int32_t>(context_uid);
    p.details.conductors = {{A, std::nullopt}, {b, std::nullopt}};
    p.path_id = id;
    return results().paths.emplace_back(std::move(p));
  }
  // Replaces the session's path list with all stored paths, in storage order. It edits the session
  // directly, so the tests follow it with active.notify() or select() when listening widgets have
  // to see the new list.
  void list(const std::vector<QuorlitexCore::ViolationIndicator>& flags) {
    std::vector<QuorlitexCore::EvaluatedPathResult> entries;
    for (std::size_t i = 0; i < results().paths.size(); ++i) {
      // Flags are matched by position, and paths beyond the end of flags count as major. So
      // list({}) marks every path major, and two flags over six paths leave the last four major.
      entries.push_back({&results().paths[i], i < flags.size() ? flags[i] : QuorlitexCore::kViolationMajor});
    }
    session().m_session_view.set_paths(std::move(entries));
  }
  // Goes through the write handle of active instead of session(). The tests expect connected
  // widgets to be up to date when this returns, without a notify() of their own.
  void select(std::set<const PathResult*> paths) {
    auto w = active.write();
    w->m_session_view.set_selected_paths(std::move(paths));
  }
};

// Ownership is nested: the view takes the proxy, which takes the model. Active session, tabs and
// resources are handed over by reference, so the fixture has to outlive the view.
std::unique_ptr<PathsListView> make_view(ResultsFixture& f) {
  auto proxy = std::make_unique<PathsProxyModel>(std::make_unique<PathsModel>(*f.resources, f.active));
  return std::make_unique<PathsListView>(f.active, f.tabs, std::move(proxy), *f.resources);
}

TEST(PathsListViewTest, SortsByViolationThenSeverityAndByText) {
  ResultsFixture f;
  f.add(4.0, 1);  // ratio 1
  f.add(2.0, 2);  // ratio 2
  f.add(3.0, 3);
  f.add(1.0, 4);
  // The lengths are chosen so that severity alone would give another order. Path 3 has ratio 4/3
  // but goes above path 2 with ratio 2 because of its extra flag, and path 4 has the highest
  // ratio, 4, but goes last because it is flagged Ok.
  f.list({QuorlitexCore::kViolationMinor, QuorlitexCore::kViolationMajor, QuorlitexCore::kViolationMajor | 128,
          QuorlitexCore::kViolationOk | 256});
  auto view = make_view(f);
  PathsProxyModel& proxy = view->proxy();
  ASSERT_EQ(proxy.rowCount(), 4);
  // Descending by column 0: tag first, then major, minor, then "Ok Tag".
  std::vector<QString> ids;
  // Reads the displayed id in column 2 through the proxy, so ids holds the sorted order and not
  // the storage order.
  for (int row = 0; row < 4; ++row) ids.push_back(proxy.data(proxy.index(row, 2)).toString());
  const auto id = [](std::uint32_t n) { return QString::fromStdString(QuorlitexCore::format_path_id(n)); };
  EXPECT_EQ(ids, (std::vector<QString>{id(3), id(2), id(1), id(4)}));
  // Keys of different columns compare by column; texts compare case-sensitively.
  PathsModel& model = proxy.model();
  // lessThan is protected in the proxy; the using-declaration makes it callable, so single
  // comparisons can be checked without sorting.
  struct LessProbe : PathsProxyModel {
    using PathsProxyModel::lessThan;
  };
  auto* probe = static_cast<LessProbe*>(&proxy);
  // lessThan takes indexes of the source model, where row n is the n-th listed path whatever the
  // current sorting is.
  EXPECT_TRUE(probe->lessThan(model.index(0, 2), model.index(0, 3)));
  EXPECT_FALSE(probe->lessThan(model.index(0, 3), model.index(0, 2)));
  EXPECT_TRUE(probe->lessThan(model.index(1, 3), model.index(0, 3)));  // 2.0 < 4.0
  f.session().current_domain().electric_nets().nets()[AnalysisSession::B].set_name(L"a");
  f.session().current_domain().electric_nets().nets()[AnalysisSession::C].set_name(L"Z");
  f.results().paths[3].second_entity = AnalysisSession::C;
  // The net names and second_entity were changed directly in the session, so the model has to be
  // refreshed before the comparison. Uppercase letters come before lowercase ones by code, so "Z"
  // sorts below "a"; ignoring case would reverse the result.
  model.refresh();
  EXPECT_TRUE(probe->lessThan(model.index(3, 8), model.index(0, 8)));  // "Z" < "a"
}

// Made over a list of paths, the view measures nothing yet; shown, its columns are as wide as a
// measure made then gives, the tag column 44 pixels.
TEST(PathsListViewTest, MeasuresItsColumnsOnlyOnceShown) {
  ResultsFixture f;
  // Forty paths exceed the reserved 16, so the vector reallocates on the way. That does no harm
  // here: the references from add() are dropped, and list() takes the addresses after the last
  // one.
  for (std::uint32_t i = 1; i <= 40; ++i) f.add(1.0 + i, i);
  f.list({});
  auto view = make_view(f);
  EXPECT_EQ(view->replay_widths().measured(), 0u);
  view->resize(600, 300);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  // Keeps the event loop running a little after the window is exposed, so that work queued by
  // showing the view can finish before the widths are read.
  QTest::qWait(20);
  EXPECT_GT(view->replay_widths().measured(), 0u);
  QHeaderView& header = *view->header();
  std::vector<int> shown;
  for (int c = 0; c < header.count(); ++c) shown.push_back(header.sectionSize(c));
  EXPECT_EQ(header.sectionSize(PathsModel::kTagColumn), 44);
  EXPECT_GT(header.sectionSize(PathsModel::kViolationColumn), 0);
  // resizeSections is a protected slot, so it is called by name through the meta-object. A fresh
  // resize has to reproduce the recorded widths, which shows that the first measure was already
  // complete.
  QMetaObject::invokeMethod(&header, "resizeSections");
  for (int c = 0; c < header.count(); ++c) EXPECT_EQ(header.sectionSize(c), shown[std::size_t(c)]) << c;
}

TEST(PathsListViewTest, ColumnMenuKeepsOneColumn) {
  ResultsFixture f;
  auto view = make_view(f);
  for (int c = 0; c < 10; ++c) {
    // Columns 0, 1, 2, 3, 6 and 8 are visible at the start; each menu action must carry its
    // column's title and a check mark that agrees with the visibility.
    EXPECT_EQ(view->isColumnHidden(c), !(c == 0 || c == 1 || c == 2 || c == 3 || c == 6 || c == 8)) << c;
    EXPECT_EQ(view->column_action(c)->text(), PathsModel::column_title(c));
    EXPECT_EQ(view->column_action(c)->isChecked(), !view->isColumnHidden(c));
  }
  // Hides five of the six visible columns. Column 8 is then the last one, and its action is
  // disabled so that the table cannot lose all its columns.
  for (int c : {0, 1, 2, 3, 6}) view->column_action(c)->trigger();
  EXPECT_TRUE(view->column_visible(8));
  EXPECT_FALSE(view->column_action(8)->isEnabled());
  EXPECT_TRUE(view->column_action(4)->isEnabled());
  // Showing column 4 makes two columns visible, so column 8 may be hidden again and its action is
  // enabled.
  view->column_action(4)->trigger();
  EXPECT_FALSE(view->isColumnHidden(4));
  EXPECT_TRUE(view->column_action(8)->isEnabled());
  // A right click in the body opens nothing.
  EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
  Q_EMIT view->customContextMenuRequested(QPoint(5, 5));
  EXPECT_FALSE(view->column_menu().isVisible());
  // The emit has to return with the menu still open, so the handler must not run the menu in a
  // blocking loop; otherwise the test would hang here.
  Q_EMIT view->header()->customContextMenuRequested(QPoint(5, 5));
  EXPECT_TRUE(view->column_menu().isVisible());
  view->column_menu().close();
}

TEST(PathsListViewTest, SelectionFollowsTheSessionOnTheResultsTabOnly) {
  ResultsFixture f;
  f.add(1.0, 1);
  f.add(2.0, 2);
  f.list({});
  auto view = make_view(f);
  int scene_updates = 0;
  KestEventSystem::Slot<void()> scene([&] { ++scene_updates; });
  view->path_scene_update_requested.connect(scene);

  // A user selection writes the session and asks for a scene update.
  view->selectionModel()->select(view->proxy().index(0, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(f.session().m_session_view.get_selected_paths().size(), 1u);
  EXPECT_EQ(scene_updates, 1);

  // A session change on another tab leaves the table alone.
  f.tabs.setCurrentIndex(1);
  // The third path reaches the session while tab 1 is current. The notification arrives, but the
  // table has to keep its two rows until the results tab is back.
  f.add(3.0, 3);
  f.list({});
  f.active.notify();
  EXPECT_EQ(view->model()->rowCount(), 2);
  // On the results tab the table refreshes and reselects without writing the session again.
  f.tabs.setCurrentIndex(3);
  // This one notification brings both the missed path and the new selection, so the rows must be
  // refreshed before the selected path can be found among them.
  f.select({&f.results().paths[2]});
  EXPECT_EQ(view->model()->rowCount(), 3);
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(view->model()->data(view->model()->index(rows[0].row(), 2)).toString(),
            QString::fromStdString(QuorlitexCore::format_path_id(3)));
  // Still the one request from the user's selection. Reselecting rows on behalf of the session
  // must not be taken for user input, or table and session would keep triggering each other.
  EXPECT_EQ(scene_updates, 1);
}

TEST(PathFilterDistanceFrameTest, LimitsAndActivity) {
  QDoubleSpinBox min_box, max_box;
  QDoubleSpinBox* min = &min_box;
  QDoubleSpinBox* max = &max_box;
  for (QDoubleSpinBox* b : {min, max}) {
    // The range is set before any value, because a QDoubleSpinBox starts with a maximum of 99.99
    // and would clamp 1000 to it.
    b->setRange(0, 1000);
    b->setDecimals(3);
  }
  // The upper box starts at 0 like the lower one; only at the top of its range does it stand for
  // no upper limit, which the inactive state below needs.
  max->setValue(1000);
  QLabel min_label("Path length min:"), max_label("Path length max:");
  PathFilterDistanceFrame frame(&min_label, min, &max_label, max);
  EXPECT_FALSE(frame.is_active());
  EXPECT_TRUE(frame.is_unrestricted(std::nullopt, std::nullopt));
  // A limit equal to the end of its box's range counts the same as a missing limit; 1.0 as the
  // minimum already restricts.
  EXPECT_TRUE(frame.is_unrestricted(0.0f, 1000.0f));
  EXPECT_FALSE(frame.is_unrestricted(1.0f, std::nullopt));
  frame.set_limits(2.5f, 10.0f);
  EXPECT_TRUE(frame.is_active());
  // 2.5 has an exact binary form, so passing it as a float loses nothing and the double comparison
  // holds.
  EXPECT_DOUBLE_EQ(min->value(), 2.5);
  // Missing limits move the boxes back to the ends of their ranges, 0 and 1000, instead of leaving
  // the earlier values.
  frame.set_limits(std::nullopt, std::nullopt);
  EXPECT_DOUBLE_EQ(min->value(), 0.0);
  EXPECT_DOUBLE_EQ(max->value(), 1000.0);
}

struct ListFrameFixture : ResultsFixture {
  std::unique_ptr<PathsListView> view = make_view(*this);
  QLabel caption{"Path statistics"}, total{"Total"}, major{"Major"}, minor{"Minor"}, galop{"GALOP"};
  QLabel warning{"Warning: Potentially uncomputed violations"};
  QToolButton copy;
  // Comes after the view, the labels and the button because it is given their addresses. Being
  // last, it is also destroyed first, while they still exist.
  PathsListFrame frame{active, tabs, view.get(), &caption, &total, &major, &minor, &galop, &copy, &warning};

  // Unlike the view, which follows the session without help from the fixture, the frame gets
  // notifications only through this connection.
  ListFrameFixture() { active.changed.connect(frame.session_listener); }
};

TEST(PathsListFrameTest, CountsWarningAndClipboard) {
  ListFrameFixture f;
  for (std::uint32_t i = 0; i < 6; ++i) f.add(1.0 + i, i);
  // The six flags count as three major, two minor and one galop, which add up to the total of 6.
  f.list({1, 1, 1, 2, 2, 8});
  f.active.notify();
  EXPECT_EQ(f.total.text(), QString("Total 6"));
  EXPECT_EQ(f.major.text(), QString("Major 3"));
  EXPECT_EQ(f.minor.text(), QString("Minor 2"));
  EXPECT_EQ(f.galop.text(), QString("Galop 1"));
  EXPECT_FALSE(f.warning.isHidden());  // the pair A-B was never computed
  EXPECT_FALSE(f.copy.isEnabled());
  EXPECT_TRUE(f.copy.toolTip().isEmpty());

  // Flag 16 belongs to none of the counted kinds, so the total drops to 0 although six paths are
  // still listed: it counts violations, not rows.
  f.list({16, 16, 16, 16, 16, 16});
  // A stored request for the pair A-B makes the pair count as computed, which takes the warning
  // away at the next notification.
  f.results().parameter_storage.add({QuorlitexCore::PairRequest{{AnalysisSession::A, AnalysisSession::B},
                                                                std::numeric_limits<double>::infinity(), 4.0, 0.0, 4.0}});
  f.select({&f.results().paths[0]});
  EXPECT_EQ(f.major.text(), QString("Major 0"));
  EXPECT_EQ(f.total.text(), QString("Total 0"));
  EXPECT_TRUE(f.warning.isHidden());
  EXPECT_TRUE(f.copy.isEnabled());
  // A block holds the id in brackets, the two net names, the length with three decimals, and one
  // line of tab-separated coordinates per point. Path 0 has length 1.0 + 0, hence the points at x
  // = 0 and x = 1.
  const QString block0 = "[" + QString::fromStdString(QuorlitexCore::format_path_id(0)) +
                         "]\nA to B\n1.000 mm\n(0\t0\t0)\n(1\t0\t0)\n";
  // The tooltip previews the block and adds a hint; the hint must not get into the clipboard.
  EXPECT_EQ(f.copy.toolTip(), block0 + "\nClick to copy to clipboard...");
  f.copy.click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), block0);

  // The selection set is ordered by address, which within one vector is index order, so path 0
  // comes before path 1. A blank line separates the blocks, and the text ends with the far point
  // of path 1 at x = 2.
  f.select({&f.results().paths[0], &f.results().paths[1]});
  f.copy.click();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(block0 + "\n[" +
                                                              QString::fromStdString(QuorlitexCore::format_path_id(1))));
  EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith("(2\t0\t0)\n"));

  // Another tab: the labels keep their texts.
  f.tabs.setCurrentIndex(0);
  // Had the frame followed this list, the label would read "Major 6": two flags given and four
  // filled in as major. An unchanged "Major 0" therefore proves that the update was skipped.
  f.list({1, 1});
  f.active.notify();
  EXPECT_EQ(f.major.text(), QString("Major 0"));
}

// Visualization controls over the answers of a stand-in results tab.
struct FeaturesFixture : ResultsFixture {
  QPushButton start, end;
  QCheckBox highlight, involved, window;
  QSlider slider;
  // The frame holds no visualization state of its own here: it asks through signals that return a
  // value and reports changes through others. The slots below answer from the plain fields, so a
  // test can change an answer just by assigning a field.
  PathFeaturesFrame frame{active, &start, &end, &highlight, &involved, &window, &slider};
  bool highlighted = true, involved_only = true, window_active = true;
  float zoom = 37.9f;
  // Keeps the reported changes in order of arrival, so that a test can check their sequence as
  // well as their presence.
  std::vector<std::string> events;
  KestEventSystem::Slot<bool()> q_highlight{[this] { return highlighted; }};
  KestEventSystem::Slot<bool()> q_involved{[this] { return involved_only; }};
  KestEventSystem::Slot<bool()> q_window{[this] { return window_active; }};
  KestEventSystem::Slot<float()> q_zoom{[this] { return zoom; }};
  KestEventSystem::Slot<void(bool)> s_highlight{[this](bool on) { events.push_back(on ? "highlight on" : "highlight off"); }};
  // Writes the new state back, so the frame's next query already sees it. The highlight slot only
  // logs, so highlighted stays true until a test changes it.
  KestEventSystem::Slot<void(bool)> s_window{[this](bool on) {
    window_active = on;
    events.push_back(on ? "window on" : "window off");
  }};
  KestEventSystem::Slot<void(float)> s_zoom{[this](float z) { events.push_back("zoom " + std::to_string(int(z))); }};

  FeaturesFixture() {
    slider.setRange(1, 100);
    frame.is_path_highlighted.connect(q_highlight);
    frame.is_show_involved_only.connect(q_involved);
    frame.is_path_window_active.connect(q_window);
    frame.path_window_zoom.connect(q_zoom);
    frame.highlight_path_changed.connect(s_highlight);
    frame.path_window_changed.connect(s_window);
    frame.path_window_zoom_changed.connect(s_zoom);
    active.changed.connect(frame.session_listener);
    add(1.0, 1);
    add(2.0, 2);
    list({});
  }
};

TEST(PathFeaturesFrameTest, SwitchesFollowTheSelection) {
  FeaturesFixture f;
  f.select({&f.results().paths[0]});
  EXPECT_TRUE(f.start.isEnabled());
  EXPECT_TRUE(f.highlight.isChecked());
  EXPECT_TRUE(f.window.isChecked());
  EXPECT_TRUE(f.slider.isEnabled());
  EXPECT_EQ(f.slider.value(), 37);  // 37.9 truncated

  // A second path switches everything off and disables the controls.
  f.events.clear();
  f.select({&f.results().paths[0], &f.results().paths[1]});
  // All answers are still true at this point, so the frame must actively send "off"; disabling the
  // controls alone would leave the highlight and the window on for two paths.
  EXPECT_EQ(f.events.front(), "highlight off");
  EXPECT_FALSE(f.window_active);
  // The list type is spelled out because push buttons and check boxes have different pointer
  // types, from which no common element type could be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{&f.start, &f.end, &f.highlight, &f.involved, &f.window}) {
    EXPECT_FALSE(w->isEnabled());
  }
  EXPECT_FALSE(f.slider.isEnabled());

  // Checking "Path Window" sends the zoom first.
  f.select({&f.results().paths[0]});
  f.window.setChecked(false);
  // setChecked emits toggled but not clicked, so the stored answer is switched off by hand to
  // agree with the box either way.
  f.window_active = false;
  // Moved before events is cleared, because moving the slider reports a zoom itself and would
  // otherwise be taken for the one sent by the click.
  f.slider.setValue(50);
  f.events.clear();
  f.window.click();
  ASSERT_GE(f.events.size(), 2u);
  // The order matters: with the zoom known first, the window opens at the slider's current value
  // of 50.
  EXPECT_EQ(f.events[0], "zoom 50");
  EXPECT_EQ(f.events[1], "window on");
  EXPECT_TRUE(f.slider.isEnabled());
  // The slider sends its zoom also with the window off.
  f.window_active = false;
  f.events.clear();
  f.slider.setValue(20);
  EXPECT_EQ(f.events, (std::vector<std::string>{"zoom 20"}));
}

TEST(PathFeaturesFrameTest, MissingAnswerDisablesTheControls) {
  ResultsFixture f;
  QPushButton start, end;
  QCheckBox highlight, involved, window;
  QSlider slider;
  PathFeaturesFrame frame{f.active, &start, &end, &highlight, &involved, &window, &slider};
  // Only the listener is connected and none of the queries has a slot. One path is selected, as in
  // the test above where the controls are enabled, so the missing answers alone account for their
  // being disabled.
  f.active.changed.connect(frame.session_listener);
  f.add(1.0, 1);
  f.list({});
  // Nothing answers the queries: no exception leaves the listener.
  EXPECT_NO_THROW(f.select({&f.results().paths[0]}));
  EXPECT_FALSE(start.isEnabled());
  EXPECT_FALSE(slider.isEnabled());
  // click() on a disabled button returns without emitting anything.
  EXPECT_NO_THROW(start.click());
}

struct CommentsFixture : ResultsFixture {
  QtMemoryCheckerDebug checker;
  QWidget main;
  // Needs main, the resources and the checker, and is itself needed by new_comment and the frame,
  // so these members have to stay in this order.
  QtFactory factory{&main, *resources, checker};
  QScrollArea area;
  QFrame* container = new QFrame;
  PathCommentEditWidget* new_comment = new PathCommentEditWidget(factory, nullptr, &main);
  PathCommentsFrame frame{active, factory, *resources, &area, container, new_comment};

  CommentsFixture() {
    // The frame already holds the container from its initializer, but it must have a layout before
    // the first notification lists comments in it. The scroll area then takes ownership of the
    // container.
    auto* layout = new QVBoxLayout(container);
    layout->setAlignment(Qt::AlignTop);
    area.setWidget(container);
    active.changed.connect(frame.session_listener);
    auto& comments = results().comments;
    for (int id = 1; id <= 3; ++id) {
      QuorlitexCore::PathComment c;
      c.id = id;
      c.author = L"Ann";
      c.text = L"Comment " + std::to_wstring(id);
      c.use_count = 1;
      comments.push_back(c);
    }
    // Index 1 is the comment with id 2. Two paths refer to it below, and use_count has to agree
    // with those references.
    comments[1].use_count = 2;
    // One above the highest id in use, so a comment added later cannot collide with an existing
    // one.
    results().next_comment_id = 4;
    add(1.0, 1).comment_ids = {2, 1};
    add(2.0, 2).comment_ids = {3, 2};
    add(3.0, 3);
    list({});
  }
  // Reads the ids from the layout, thus in the order the user sees, which comment_widgets(),
  // looked up by id, would not show.
  std::vector<std::uint32_t> listed() const {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < container->layout()->count(); ++i) {
      ids.push_back(static_cast<PathCommentWidget*>(container->layout()->itemAt(i)->widget())->comment_id());
    }
    return ids;
  }
};

TEST(PathCommentsFrameTest, ListsTheCommentsOfTheSelection) {
  CommentsFixture f;
  EXPECT_FALSE(f.frame.isEnabled());
  struct Case {
    std::set<int> rows;
    std::vector<std::uint32_t> ids;
    bool enabled;
  };
  // The list shows the comments common to all selected paths. Paths 0 and 1 hold {2, 1} and {3, 2}
  // and share only 2; path 2 has none, so any selection with it is empty. The frame stays enabled
  // on an empty list, so a comment can still be added, and is disabled only without a selection.
  const Case cases[] = {{{0}, {2, 1}, true}, {{0, 1}, {2}, true}, {{2}, {}, true}, {{0, 2}, {}, true}, {{}, {}, false}};
  for (const Case& c : cases) {
    std::set<const PathResult*> paths;
    for (int r : c.rows) paths.insert(&f.results().paths[static_cast<std::size_t>(r)]);
    f.select(paths);
    EXPECT_EQ(f.listed(), c.ids);
    EXPECT_EQ(f.frame.isEnabled(), c.enabled);
  }
  f.select({&f.results().paths[0]});
  PathCommentWidget* shared = f.frame.comment_widgets().at(2);
  // Comment 2 is used by two paths, so it offers editing for all of them; comment 1 has a single
  // use and gets no such button.
  EXPECT_NE(shared->edit_all_button(), nullptr);
  EXPECT_EQ(f.frame.comment_widgets().at(1)->edit_all_button(), nullptr);
  EXPECT_TRUE(shared->edit_button()->isHidden());
  EXPECT_TRUE(shared->delete_button()->isHidden());
  EXPECT_TRUE(shared->text_view()->isReadOnly());
  EXPECT_EQ(shared->text_view()->toPlainText(), QString("Comment 2"));
  EXPECT_TRUE(shared->header()->text().startsWith("<b>Ann</b> " + QString(QChar(0x00B7)) + " "));
}

TEST(PathCommentsFrameTest, AWidgetDeletingItsCommentSurvivesItsOwnSignal) {
  CommentsFixture f;
  f.select({&f.results().paths[0]});
  // A QPointer becomes null when its object is destroyed, which tells apart a widget that is
  // merely out of the list from one that is gone.
  QPointer<PathCommentWidget> widget = f.frame.comment_widgets().at(1);
  // The click reaches the session, whose notification rebuilds the list while the widget's
  // signal is still being delivered.
  widget->delete_button()->click();
  EXPECT_TRUE(f.listed().empty());  // the selection is cleared with the new path list
  EXPECT_FALSE(widget.isNull());    // released later, not inside its own signal
  // No event loop runs in the test, so the objects waiting for deferred deletion are released by
  // delivering these events explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(widget.isNull());
  EXPECT_EQ(f.results().paths[0].comment_ids, (std::vector<std::uint32_t>{2}));
}

TEST(PathCommentsFrameTest, EditingAddingAndUnknownIds) {
  CommentsFixture f;
  f.select({&f.results().paths[0], &f.results().paths[1]});
  ASSERT_EQ(f.listed(), (std::vector<std::uint32_t>{2}));
  // An unknown id opens nothing and throws nothing.
  EXPECT_NO_THROW(f.frame.edit_comment(99, false));
  EXPECT_EQ(f.frame.open_editor(), nullptr);

  // Editing the shared comment for the selection only; the editor's own Save starts the rebuild.
  f.frame.edit_comment(2, false);
  QPointer<PathCommentEditWidget> editor = f.frame.open_editor();
  ASSERT_FALSE(editor.isNull());
  EXPECT_TRUE(f.frame.comment_widgets().at(2)->isHidden());
  // The windows are never shown, so isVisible() would be false for everything; isVisibleTo() tells
  // whether the button would show together with the editor.
  EXPECT_TRUE(editor->cancel_button()->isVisibleTo(editor));
  EXPECT_TRUE(editor->save_button()->isEnabled());
  editor->editor()->setPlainText("Changed");
  editor->save_button()->click();
  EXPECT_FALSE(editor.isNull());  // released later, not inside its own signal
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(editor.isNull());
  EXPECT_EQ(f.frame.open_editor(), nullptr);
  const auto& comments = f.results().comments;
  // Saving for the selection leaves the old comment in place and adds a fourth. Both selected
  // paths then refer to the new one, so the common list still has one entry, but with an id other
  // than 2.
  EXPECT_EQ(comments.size(), 4u);  // the shared comment was split for the selection
  EXPECT_EQ(f.listed().size(), 1u);
  EXPECT_NE(f.listed().front(), 2u);

  // A second editor puts the first comment back; Cancel closes the editor.
  f.select({&f.results().paths[0]});
  f.frame.edit_comment(1, false);
  // Picks whichever comment of path 0 is not 1, without assuming the id given by the split or the
  // order of the list.
  f.frame.edit_comment(f.listed().front() == 1 ? f.listed().back() : f.listed().front(), true);
  EXPECT_FALSE(f.frame.comment_widgets().at(1)->isHidden());
  f.frame.open_editor()->cancel_button()->click();
  EXPECT_EQ(f.frame.open_editor(), nullptr);
  for (const auto& [id, widget] : f.frame.comment_widgets()) EXPECT_FALSE(widget->isHidden()) << id;

  // A new comment goes to every selected path.
  f.new_comment->editor()->setPlainText("New");
  EXPECT_FALSE(f.new_comment->cancel_button()->isVisibleTo(f.new_comment));
  // click() does nothing on a disabled button, so Save is enabled here whatever state setPlainText
  // left it in.
  f.new_comment->save_button()->setEnabled(true);
  f.new_comment->save_button()->click();
  EXPECT_EQ(f.results().comments.size(), 5u);
  // Path 0 had two comments, the one from the split and comment 1, and now has three. The input is
  // emptied and Save disabled again, ready for the next comment.
  EXPECT_EQ(f.listed().size(), 3u);
  EXPECT_TRUE(f.new_comment->editor()->toPlainText().isEmpty());
  EXPECT_FALSE(f.new_comment->save_button()->isEnabled());
}

TEST(PathViewsTest, ViewsOfTheSelectedPath) {
  ResultsFixture f;
  // This reference is used until the end of the test; adding the second path does not invalidate
  // it because the fixture reserved room for 16.
  PathResult& p = f.add(1.0, 1);
  for (const wchar_t* name : {L"Custom Path View 1", L"Custom Path View 3", L"Custom Path View 07", L"Custom Path View 9x"}) {
    QuorlitexCore::View3D::PathView v;
    v.name = name;
    p.views.views.push_back(v);
  }
  f.add(2.0, 2);
  f.list({});
  auto* tree = new PathViewTreeView(std::make_unique<PathViewModel>(*f.resources, f.active), *f.resources);
  QPushButton save("Save Path View");
  PathViewFrame frame(f.active, tree, &save);
  f.active.changed.connect(frame.session_listener);
  PathViewModel& model = tree->path_view_model();

  f.select({});
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(save.isEnabled());
  f.select({&f.results().paths[0], &f.results().paths[1]});
  EXPECT_EQ(model.rowCount(), 0);
  f.select({&f.results().paths[0]});
  // Two built-in views come before the four custom ones, so the custom view with index i is in row
  // i + 2.
  ASSERT_EQ(model.rowCount(), 6);
  EXPECT_TRUE(save.isEnabled());
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QString("Global"));
  EXPECT_EQ(model.data(model.index(1, 1)).toString(), QString("Local"));
  EXPECT_EQ(model.data(model.index(2, 1)).toString(), QString("Custom Path View 1"));
  EXPECT_FALSE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model.flags(model.index(2, 1)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model.data(model.index(0, 0), Qt::EditRole).toBool());
  // One above the highest number among the default names that count. "07" with its leading zero
  // and "9x" with its trailing letter are passed over, leaving 1 and 3; counting them would give 8
  // or 10.
  EXPECT_EQ(model.next_default_name(), std::wstring(L"Custom Path View 4"));

  std::wstring saved;
  KestEventSystem::Slot<void(const std::wstring&)> on_save([&](const std::wstring& n) { saved = n; });
  tree->save_path_view_requested.connect(on_save);
  save.click();
  EXPECT_EQ(saved, std::wstring(L"Custom Path View 4"));

  // Selecting rows: Local without an index, a custom view with its index.
  std::vector<std::pair<int, std::optional<int>>> chosen;
  KestEventSystem::Slot<void(QuorlitexCore::View3D::PathViewType, std::optional<int>)> on_view(
      [&](QuorlitexCore::View3D::PathViewType t, std::optional<int> i) { chosen.emplace_back(int(t), i); });
  tree->path_view_selected.connect(on_view);
  tree->selectionModel()->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  tree->selectionModel()->select(model.index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Local is reported as type 1 without an index. Row 2 is the first custom view, reported as type
  // 2 with index 0, which is the row less the two built-in ones.
  EXPECT_EQ(chosen, (std::vector<std::pair<int, std::optional<int>>>{{1, std::nullopt}, {2, 0}}));

  // Renaming and moving custom views write the path.
  EXPECT_TRUE(model.setData(model.index(2, 1), QString("Front"), Qt::EditRole));
  EXPECT_EQ(p.views.views[0].name, std::wstring(L"Front"));
  EXPECT_FALSE(model.setData(model.index(1, 1), QString("X"), Qt::EditRole));
  // The destination is the row where the view ends up: moving 2 to 3 swaps it with its neighbour.
  // In the convention of beginMoveRows, which inserts before the destination, 3 would mean no
  // move.
  EXPECT_TRUE(model.moveRow(QModelIndex(), 2, QModelIndex(), 3));
  EXPECT_EQ(p.views.views[1].name, std::wstring(L"Front"));

  // Hovering a custom row shows its move buttons; leaving the rows hides them.
  tree->resize(400, 300);
  tree->show();
  // Showing the tree and processing its events lets it lay out its rows, so that visualRect gives
  // real positions for the hover below.
  QApplication::processEvents();
  tree->hover_at(tree->visualRect(model.index(3, 1)).center());
  EXPECT_NE(tree->indexWidget(model.index(3, 2)), nullptr);
  EXPECT_NE(tree->indexWidget(model.index(0, 0)), nullptr);  // the report flags always show
  tree->hover_at(QPoint(-10, -10));
  EXPECT_EQ(tree->indexWidget(model.index(3, 2)), nullptr);
  // The overwrite delegate's signal carries a row.
  int overwrite_row = -1;
  KestEventSystem::Slot<void(int)> on_overwrite([&](int row) { overwrite_row = row; });
  tree->overwrite_delegate().overwrite_requested.connect(on_overwrite);
  tree->overwrite_delegate().overwrite_requested.emit(3);
  EXPECT_EQ(overwrite_row, 3);

  // Another path clears the list's selection.
  f.select({&f.results().paths[1]});
  EXPECT_TRUE(tree->selectionModel()->selectedIndexes().isEmpty());
  // The second path has no custom views, so only Global and Local remain.
  EXPECT_EQ(model.rowCount(), 2);
  // Allocated with new above and released here, while the frame, the slots and the fixture still
  // exist. Should the tree have a Qt parent by now, its destructor removes it from that parent's
  // children.
  delete tree;
}

TEST(PathViewsTest, MoveButtonsOfCustomViews) {
  ResultsFixture f;
  PathResult& p = f.add(1.0, 1);
  p.views.views.resize(3);
  f.list({});
  f.select({&f.results().paths[0]});
  PathViewModel model(*f.resources, f.active);
  PathViewMoveUpDownItemDelegate delegate(*f.resources);
  QWidget parent;
  // Creates the move buttons for a row as an item view would, but owns the editor itself and frees
  // it before the parent goes away. The names are sorted because the order of the children does
  // not matter, and the flag tells a missing editor from one without buttons.
  const auto buttons = [&](int row) {
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(row, 2)));
    std::vector<QString> names;
    if (editor) {
      for (auto* b : editor->findChildren<QToolButton*>()) names.push_back(b->objectName());
      std::sort(names.begin(), names.end());
    }
    return std::make_pair(editor != nullptr, names);
  };
  EXPECT_FALSE(buttons(1).first);
  // Rows 2 to 4 are the three custom views: the first can only go down, the last only up, and the
  // middle one both ways.
  EXPECT_EQ(buttons(2).second, (std::vector<QString>{"arrow_down"}));
  EXPECT_EQ(buttons(3).second, (std::vector<QString>{"arrow_down", "arrow_up"}));
  EXPECT_EQ(buttons(4).second, (std::vector<QString>{"arrow_up"}));
  // A single custom view has nothing to change places with, so it gets no editor at all. The model
  // is not refreshed here, so the count must be taken from the path when the editor is created.
  p.views.views.resize(1);
  EXPECT_FALSE(buttons(2).first);
}

// Records which export ran.
class RecordingExport final : public ResultsExport {
 public:
  std::vector<std::string> calls;
  // Decides whether the menu offers the *.urf entry, so a test can switch it between two fillings.
  bool urf = false;
  bool export_violations() override { return record("violations"); }
  bool export_paths_to_step() override { return record("step"); }
  bool can_export_urf() const override { return urf; }
  bool export_paths_to_urf() override { return record("urf"); }

 private:
  // Returns true so that each export counts as successful to its caller.
  bool record(const char* what) {
    calls.emplace_back(what);
    return true;
  }
  std::optional<QuorlitexCore::Computation::ResultsExportConfiguration> get_export_paths_configuration() override {
    return std::nullopt;
  }
};

TEST(ResultsTabConfigSelectorTest, ListsConfigurationsWithResultsAndExportMenu) {
  ResultsFixture f;
  // A second configuration without results, which the combo box must leave out: it lists one entry
  // although the domain now has two.
  f.session().current_domain().configs().emplace_back(L"Without results");
  auto* combo = new QComboBox;
  auto* button = new QToolButton;
  auto exporter = std::make_unique<RecordingExport>();
  // Taken before the exporter is moved into the selector, which owns it from then on; the pointer
  // is usable only as long as the selector lives.
  RecordingExport* calls = exporter.get();
  ResultsTabConfigSelector selector(std::make_unique<AvailableConfigsModel>(f.active, 1, nullptr), combo, button,
                                    std::move(exporter));
  // The selector becomes the Qt parent of both widgets, so they are deleted together with it.
  combo->setParent(&selector);
  button->setParent(&selector);
  f.active.changed.connect(selector.refresh_slot);
  ASSERT_EQ(combo->count(), 1);
  EXPECT_EQ(combo->itemText(0), QString("Configuration"));
  EXPECT_EQ(combo->currentIndex(), 0);

  // Fills a fresh menu, returns its entries with separators as "-", and triggers the step and the
  // spreadsheet entry on the way. Triggering has to happen inside, because the menu is gone when
  // the lambda returns.
  const auto entries_of = [&] {
    QMenu menu;
    selector.fill_export_menu(menu);
    std::vector<QString> entries;
    for (QAction* a : menu.actions()) {
      entries.push_back(a->isSeparator() ? QString("-") : a->text());
      if (a->text() == "Open Violation Matrix as Spreadsheet" || a->text() == "Export Paths to *.stp...") a->trigger();
    }
    return entries;
  };
  EXPECT_EQ(entries_of(), (std::vector<QString>{"Export Paths to *.stp...", "-", "Open Violation Matrix as Spreadsheet"}));
  // The calls follow the menu's order, step before violations. This is compared before the second
  // filling, which triggers both entries again and would append to the list.
  EXPECT_EQ(calls->calls, (std::vector<std::string>{"step", "violations"}));
  calls->urf = true;
  EXPECT_EQ(entries_of(), (std::vector<QString>{"Export Paths to *.stp...", "Export Paths to *.urf (Zuken)...", "-",
                                                "Open Violation Matrix as Spreadsheet"}));
}

}  // namespace
}  // namespace quorlitex
