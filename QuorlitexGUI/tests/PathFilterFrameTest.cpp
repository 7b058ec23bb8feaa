// The path filter panel as the results-tab factory assembles it: placeholders and the starting
// boxes, entry toggles that shrink the paths table and write the filter state, "Clear", the
// comment search, the length limits, "Select Filters", the box menus, the net-group toggle, the
// net lists following the session's nets, the filter state row, and failures kept inside.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QIcon>
#include <QImage>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/ViolationCompare.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/FilterComboBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/AltitudeCorrectionFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUIFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterStateFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsModel.h"
#include "QuorlitexGUI/tests/FilterBoxClicks.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {
namespace {

using QuorlitexCore::PathFilterSpecificationCollection;

// Collects the descendants of root, in the order findChildren gives them, that are a T by
// dynamic_cast. Asking for plain QWidget and casting afterwards also works for a T without its own
// Q_OBJECT, which findChildren<T> could not tell from its base. The root itself is not among the
// results, and no match gives an empty vector.
template <class T>
std::vector<T*> widgets_of(QWidget* root) {
  std::vector<T*> out;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
  return out;
}

// Options whose comparison can be made to fail, as a broken core would.
struct FailingOptions : QuorlitexCore::OptionsAccess {
  // Borrowed, not owned: the flag must outlive these options. A test flips it after the panel is
  // built, and the next comparison asked for already follows it.
  bool* fail;
  explicit FailingOptions(bool* flag) : fail(flag) {}
  // The flag is read at each call, so one object can work during set-up, fail for a while and then
  // work again. While it is false the base class answers, so the comparison is the ordinary one.
  std::unique_ptr<QuorlitexCore::ViolationCompare> create_violation_compare() const override {
    if (*fail) throw std::runtime_error("comparison unavailable");
    return OptionsAccess::create_violation_compare();
  }
};

// Nets A, B, C (room for more without moving them; with `groups`, C in the group G); the
// context "First" with source A and targets B, C (clearance 4 and 2 mm) and "Second" with
// source B and target C (3 mm); five clearance paths, all too short: A-B 1.0 and 2.0, A-C 1.0
// and 1.5, B-C 1.0 of "Second"; Ann's comment "Needs Review soon" (HTML) on the first, Bob's
// "aaaa" on the third. The results tab is built by its factory on a shown tab widget.
struct FrameFixture {
  // Positions of the nets in the domain's list, in the order build() appends them. The same
  // numbers serve as entity numbers in the paths and as the net values the filter state stores, so
  // a target filter on C reads {2}.
  static constexpr int A = 0, B = 1, C = 2, D = 3;
  // Declared before the session, whose options keep a pointer to it. Members are destroyed in
  // reverse order, so the flag is still there when the options go.
  bool fail = false;
  QuorlitexCore::ActiveSession active{QuorlitexCore::create_session(), std::make_unique<FailingOptions>(&fail)};
  KestElectrics::DomainUid domain_uid = 0;
  KestElectrics::ConfigUid config_uid = 0;
  KestElectrics::ContextUid first_uid = 0, second_uid = 0;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  // Declared before the settings, so the settings object is gone before the directory holding its
  // file is removed.
  QTemporaryDir dir;
  QSettings settings{dir.path() + "/s.ini", QSettings::IniFormat};
  // The dock ends up owning the widgets: setWidget() gives it the tab widget, and addTab() has by
  // then given that one the page. Hence the bare `new` for both. The hub is declared further down
  // and so is destroyed while these widgets still exist.
  QDockWidget dock;
  QTabWidget* tabs = new QTabWidget;
  QWidget* page = new QWidget;
  QtFactory factory{page, *resources, checker};
  FileDialog dialog{page, settings, dir.path()};
  ComputationUIFactory tab_factory{{page, tabs, &dock}, factory, *resources, active, nullptr, dialog};
  int view_updates = 0;
  int selection_resets = 0;
  // Similarity levels announced by the hub, in order. The slot that fills the list is declared
  // before the hub, so it outlives the signal it is connected to.
  std::vector<std::size_t> levels;
  KestEventSystem::Slot<void(std::size_t)> level_slot{[this](std::size_t level) { levels.push_back(level); }};
  std::unique_ptr<ComputationUI> hub;
  // Borrowed from the page. They stay null if the factory did not build the widget, because the
  // checks in the constructor do not stop it.
  PathFilterFrame* frame = nullptr;
  PathsListView* table = nullptr;

  // Builds the session first and the panel on top of it, so the first refresh already has nets,
  // contexts and paths to show. Passing true adds the net group.
  explicit FrameFixture(bool groups = false) {
    build(groups);
    // Three empty tabs put the page at index 3, and the next calls make kResultsTab current. The
    // tab matters: several boxes refresh on a notification only while the results tab is the
    // current one.
    for (int i = 0; i < 3; ++i) tabs->addTab(new QWidget, QString::number(i));
    tabs->addTab(page, "Results");
    tabs->setCurrentIndex(PathFilterFrame::kResultsTab);
    dock.setWidget(tabs);
    dock.resize(900, 1200);
    // Both callbacks are set before create(), so they are in place when the tab is assembled. They
    // just count, which lets a test ask how often an action updated the view or reset the
    // selection.
    tab_factory.update_view = [this] { ++view_updates; };
    tab_factory.reset_selection = [this] { ++selection_resets; };
    hub = tab_factory.create();
    hub->similarity_level_changed.connect(level_slot);
    // The first fill of the panel: the hub's refresh, then a session notification. Tests start
    // from the state after both.
    hub->refresh.emit();
    active.notify();
    dock.show();
    // EXPECT rather than ASSERT here and below, since gtest's fatal assertions return from the
    // function and cannot be used in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dock));
    const auto frames = widgets_of<PathFilterFrame>(page);
    const auto tables = widgets_of<PathsListView>(page);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(tables.size(), 1u);
    if (!frames.empty()) frame = frames.front();
    if (!tables.empty()) table = tables.front();
  }

  // Fills the session through one write handle, held until the end. The order counts: nets, then
  // groups, then rebuild_entities(), then the contexts that refer to the nets, and the results
  // last, because they need the uids of the domain and the configuration.
  void build(bool groups) {
    auto w = active.write();
    w->reset_domains();
    KestElectrics::Domain& domain = w->current_domain();
    auto& nets = domain.electric_nets();
    // The contexts are given the nets themselves, so the nets must not move when a test appends
    // more. Eight places are enough for A, B, C and the two nets the net-list test adds.
    nets.nets().reserve(8);
    for (const wchar_t* name : {L"A", L"B", L"C"}) {
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
      nets.nets().back().set_name(name);
      nets.nets().back().set_kind_grounded();
    }
    if (groups) {
      nets.net_groups().emplace_back(L"G");
      // Index 0 is the group just appended. The member lists are rebuilt after the net has its
      // index, otherwise G would not know C.
      nets.nets()[C].set_group_index(0);
      nets.rebuild_group_members();
    }
    // Brings the entities in line with the nets and groups. The tests repeat this call after they
    // add or rename a net, before letting go of the write handle.
    nets.rebuild_entities();
    KestElectrics::Config& config = domain.configs().emplace_back(L"Configuration");
    KestElectrics::Context first(L"First", KestElectrics::Context::StandardTable);
    first.set_entities({nets.nets()[A]}, {nets.nets()[B], nets.nets()[C]});
    // The required clearances that make the paths violations: 4 mm for A-B, 2 mm for A-C and, in
    // the second context, 3 mm for B-C. A path at least as long as its value would not be in the
    // list; one test lengthens an A-C path to 3.25 and loses a row.
    first.set_value(1, A, B, 4.0);
    first.set_value(1, A, C, 2.0);
    KestElectrics::Context second(L"Second", KestElectrics::Context::StandardTable);
    second.set_entities({nets.nets()[B]}, {nets.nets()[C]});
    second.set_value(1, B, C, 3.0);
    // The uids are read before the contexts are moved into the configuration, as a moved-from
    // context should not be asked any more.
    first_uid = first.uid();
    second_uid = second.uid();
    config.add_context(std::move(first));
    config.add_context(std::move(second));
    domain_uid = domain.uid();
    config_uid = config.uid();
    // The domain is selected before its configuration. The results below are stored under the same
    // pair of uids, which is how the panel finds them for the selection.
    w->m_session_view.select_domain(domain_uid);
    w->m_session_view.select_config(config_uid);

    auto& results = w->m_computation_results[{domain_uid, config_uid}];
    results.paths.reserve(8);
    // The path ids run from 1 to 5, one more than the position in the vector: paths[2] is path 3,
    // the A-C path of length 1.0. The last argument lists comment ids, matched by the ids given to
    // Ann's and Bob's comments below.
    add(results, A, B, 1.0, 1, first_uid, {1});
    add(results, A, B, 2.0, 2, first_uid, {});
    add(results, A, C, 1.0, 3, first_uid, {2});
    add(results, A, C, 1.5, 4, first_uid, {});
    add(results, B, C, 1.0, 5, second_uid, {});
    QuorlitexCore::PathComment ann;
    ann.author = L"Ann";
    ann.text = L"<p>Needs <b>Review</b> soon</p>";
    ann.id = 1;
    QuorlitexCore::PathComment bob;
    bob.author = L"Bob";
    bob.text = L"aaaa";
    bob.id = 2;
    results.comments = {ann, bob};
  }
  // Appends one clearance path between the nets a and b. Its geometry is a single straight segment
  // from the origin along x, as long as the stated length, so length and segments agree.
  static void add(QuorlitexCore::ComputationResults& results, int a, int b, double length, std::uint32_t id,
                  KestElectrics::ContextUid context, std::vector<std::uint32_t> comments) {
    QuorlitexCore::PathResult p;
    p.first_entity = a;
    p.second_entity = b;
    p.evaluation_ids = {a, b};
    p.path.length = length;
    p.path.groove_width = std::numeric_limits<double>::infinity();
    p.path.segments = {KestElectrics::PathSegment({0, 0, 0}, {length, 0, 0})};
    // Against what the name suggests, this field holds the kind of path; the context's uid goes
    // into the value next to it. The filter for path types therefore finds clearance paths and no
    // creepage path, and the context filter tells First from Second.
    p.details.context = QuorlitexCore::kPathClearance;
    p.details.value = static_cast<std::int32_t>(context);
    p.details.conductors = {{a, std::nullopt}, {b, std::nullopt}};
    p.path_id = id;
    p.comment_ids = std::move(comments);
    results.paths.push_back(std::move(p));
  }

  // Opens the session for change without a write handle, so nothing is announced when it changes.
  // A test that alters it this way calls active.notify() itself when the panel is to follow.
  QuorlitexCore::Session& session() { return const_cast<QuorlitexCore::Session&>(active.read()); }
  // A live reference into the session, not a snapshot: after an action it shows what the action
  // wrote.
  const PathFilterSpecificationCollection& specs() { return session().m_path_filter_state.specifications; }
  // Counts the rows of the model the table displays, which is the proxy, so this is what a user
  // would see listed.
  int rows() const { return table->model()->rowCount(); }
  // Gives the frame's numbered boxes their names. The indices must match the order in which the
  // frame keeps its boxes; if that order changes, this mapping has to change with it. The
  // placeholder test notices a mix-up, since it expects a particular placeholder on each named
  // box.
  const PathFilterBoxes boxes() const {
    const auto& b = frame->boxes();
    PathFilterBoxes out;
    out.contexts = b[0];
    out.violations = b[1];
    out.user_tags = b[2];
    out.path_ids = b[3];
    out.similarity = b[4];
    out.sources = b[5];
    out.intermediates = b[6];
    out.targets = b[7];
    out.path_types = b[8];
    out.components = b[9];
    out.pcb_layers = b[10];
    out.comment_authors = b[11];
    return out;
  }
  // Finds a widget by its text or its tool tip, which is how the icon-only tool buttons are
  // reached. The text is read as a property so that one template serves labels and buttons alike.
  // The first match wins, and nullptr means none, so callers check before use or pass a text they
  // know is there.
  template <class W>
  W* find(const QString& text) const {
    for (W* w : page->findChildren<W*>())
      if (w->property("text").toString() == text || w->toolTip() == text) return w;
    return nullptr;
  }
  // Recognised by its placeholder because the page holds other line edits as well, among them the
  // editors inside the spin boxes and the filter boxes.
  QLineEdit* comment_edit() const {
    for (QLineEdit* edit : page->findChildren<QLineEdit*>())
      if (edit->placeholderText() == "Comment") return edit;
    return nullptr;
  }
  // 0 asks for the minimum, any other number for the maximum; nullptr if the page has no distance
  // frame.
  QDoubleSpinBox* spin_box(int which) const {
    const auto boxes = widgets_of<PathFilterDistanceFrame>(page);
    if (boxes.empty()) return nullptr;
    return which == 0 ? boxes.front()->minimum_spin_box() : boxes.front()->maximum_spin_box();
  }
  // Needs a distance frame on the page: front() of an empty vector is undefined. spin_box() is the
  // variant that copes with none.
  PathFilterDistanceFrame* distance_frame() const { return widgets_of<PathFilterDistanceFrame>(page).front(); }
  static void click_entry(FilterComboBox* box, const QString& text) { test::click_filter_entry(box, text); }
  // Leaves out separators, so a test compares the entries and their order without depending on how
  // the menu is grouped.
  static QStringList texts(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions())
      if (!a->isSeparator()) out << a->text();
    return out;
  }
  // Matches the whole text exactly and gives nullptr when there is no such entry. The action
  // belongs to the menu, so it must not be used after the menu is gone.
  static QAction* action(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
      if (a->text() == text) return a;
    return nullptr;
  }
};

TEST(PathFilterFrameTest, BoxesCarryTheirPlaceholdersAndStartAsTheStateSays) {
  FrameFixture f;
  ASSERT_NE(f.frame, nullptr);
  const PathFilterBoxes b = f.boxes();
  // One expectation per box. `shown` says whether the box is part of the starting set or waits to
  // be chosen under "Select Filters".
  struct Case {
    FilterComboBox* box;
    const char* placeholder;
    bool shown;
  };
  const Case cases[] = {
      {b.contexts, "Context", false},      {b.violations, "Violation Type", false},
      {b.user_tags, "User Tag", false},    {b.path_ids, "Path ID", false},
      {b.similarity, "Similarity", true},  {b.sources, "Source", true},
      {b.intermediates, "Intermediate", false}, {b.targets, "Target", true},
      {b.path_types, "Path Type", true},   {b.components, "Components", true},
      {b.pcb_layers, "PCB Layers", false}, {b.comment_authors, "Comment Author", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placeholder);
    EXPECT_EQ(c.box->filter_line_edit()->default_placeholder(), c.placeholder);
    // Nothing is filtered: the box shows its name; the similarity box its level.
    if (c.box != b.similarity) {
      EXPECT_EQ(c.box->filter_line_edit()->placeholderText(), c.placeholder);
      // No current entry, although the box has a list: the text in view is the placeholder, not a
      // selected item.
      EXPECT_EQ(c.box->currentIndex(), -1);
    }
    // isHidden() reports whether the box itself was hidden, independent of its parents, so a tab
    // or dock that is not on screen would not falsify the answer.
    EXPECT_EQ(!c.box->isHidden(), c.shown);
    // The components summary runs to 40 characters, the others abbreviate at 20.
    EXPECT_EQ(c.box->summary_length(), c.box == b.components ? 40 : 20);
  }
  // Similarity is the one box that starts with a choice, level 3, and shows that level's name
  // where the others show their own.
  EXPECT_EQ(b.similarity->currentIndex(), 3);
  EXPECT_EQ(b.similarity->filter_line_edit()->placeholderText(), "Mid Detail");
  ASSERT_NE(f.comment_edit(), nullptr);
  EXPECT_TRUE(f.comment_edit()->isHidden());
  EXPECT_TRUE(f.distance_frame()->isHidden());
  EXPECT_EQ(f.rows(), 5);
  for (const char* text : {"Select Filters", "Clear"}) EXPECT_NE(f.find<QPushButton>(text), nullptr) << text;
  QToolButton* selected_only = f.find<QToolButton>("Show selected paths only");
  ASSERT_NE(selected_only, nullptr);
  // Checked from the start, so the first click on it switches it off.
  EXPECT_TRUE(selected_only->isCheckable() && selected_only->isChecked());
  // The spin boxes bound the input to 0..1000 mm with three decimals.
  for (int which : {0, 1}) {
    QDoubleSpinBox* box = f.spin_box(which);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->minimum(), 0.0);
    EXPECT_EQ(box->maximum(), 1000.0);
    EXPECT_EQ(box->decimals(), 3);
  }
  for (const char* text : {"Path length min:", "Path length max:", "Default Path Filter"})
    EXPECT_NE(f.find<QLabel>(text), nullptr) << text;
}

TEST(PathFilterFrameTest, ProxiesSearchWhateverTheCaseAndPassHiddenChecksOnToTheSummary) {
  FrameFixture f;
  FilterComboBox* targets = f.boxes().targets;
  // The entries are A, B and C in that order, which is why index 2 below is C.
  ASSERT_EQ(targets->model()->rowCount(), 3);
  // Typing searches the entries as a wildcard pattern, ignoring the letter case.
  targets->filter_line_edit()->setFocus();
  // Real key events, so the text goes through the line edit as typing would. The pattern "b"
  // leaves one of the three entries, B.
  QTest::keyClicks(targets->filter_line_edit(), "b");
  EXPECT_EQ(targets->model()->rowCount(), 1);
  EXPECT_EQ(targets->model()->index(0, 0).data().toString(), "B");
  // A check mark set on an entry the search hides still reaches the summary (on another tab,
  // where the session's notification refreshes no box).
  targets->hidePopup();
  f.tabs->setCurrentIndex(1);
  auto& list = f.frame->proxies().targets->list();
  // The role alone does the toggling; the empty value passed with it carries nothing. The call
  // goes to the list behind the proxy, because the proxy has no row for C while the search is on
  // "b".
  list.setData(list.index(2), QVariant(), kFilterToggleRole);
  EXPECT_EQ(f.specs().targets, (QuorlitexCore::PathFilterSpecificationNets{FrameFixture::C}));
  // The proxy still lists only B, yet the summary below names C: the mark came through although
  // its entry is filtered out.
  EXPECT_EQ(targets->model()->rowCount(), 1);
  EXPECT_EQ(targets->filter_line_edit()->placeholderText(), "C");
}

TEST(PathFilterFrameTest, OverviewHoldsTheStateRowAboveTheFiltersAndTheAltitudeRowFollowsTheHub) {
  FrameFixture f;
  const auto overviews = widgets_of<ViolationsOverviewGroupBox>(f.page);
  ASSERT_EQ(overviews.size(), 1u);
  QLayout* layout = overviews.front()->layout();
  ASSERT_NE(layout, nullptr);
  // The order of the two items is part of the check: the saved-state row on top, then one widget
  // that holds both the filter panel and the paths table.
  ASSERT_EQ(layout->count(), 2);
  EXPECT_NE(dynamic_cast<PathFilterStateFrame*>(layout->itemAt(0)->widget()), nullptr);
  QWidget* inner = layout->itemAt(1)->widget();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(widgets_of<PathFilterFrame>(inner).size(), 1u);
  EXPECT_EQ(widgets_of<PathsListView>(inner).size(), 1u);
  // No altitude correction: one row "Not applicable", the row hidden on every refresh.
  const auto altitudes = widgets_of<AltitudeCorrectionFrame>(f.frame);
  ASSERT_EQ(altitudes.size(), 1u);
  AltitudeCorrectionFrame* altitude = altitudes.front();
  EXPECT_TRUE(altitude->isHidden());
  EXPECT_EQ(altitude->combo()->currentText(), "Not applicable");
  // Shown by hand first, so that the following check can pass only if the refresh itself hides the
  // row again.
  altitude->show();
  f.hub->refresh.emit();
  EXPECT_TRUE(altitude->isHidden());
}

TEST(PathFilterFrameTest, ShowSelectedPathsOnlyReachesTheHub) {
  FrameFixture f;
  std::vector<bool> seen;
  KestEventSystem::Slot<void(bool)> slot([&](bool only) { seen.push_back(only); });
  f.hub->show_selected_paths_only_changed.connect(slot);
  QToolButton* toggle = f.find<QToolButton>("Show selected paths only");
  ASSERT_NE(toggle, nullptr);
  // The button starts checked, so the two clicks must announce false and then true, each once.
  toggle->click();
  toggle->click();
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

// For each case one entry is clicked on and off again. The row count, the session's own path list,
// the written specification and the box's summary are checked together, so a filter that changes
// the table but not the state, or the reverse, is caught.
TEST(PathFilterFrameTest, TogglingAnEntryShrinksThePathsTableAndWritesTheState) {
  struct Case {
    const char* name;
    std::function<FilterComboBox*(const PathFilterBoxes&)> box;
    QString entry;
    int rows;
    std::function<bool(const PathFilterSpecificationCollection&, const FrameFixture&)> written;
  };
  using Specs = PathFilterSpecificationCollection;
  // The counts follow from the five paths. Source A keeps A-B twice and A-C twice and drops B-C.
  // Target C keeps A-C twice and B-C. Second has one path. No path is a creepage path and none
  // ranks as Minor, so those two give 0. Bob's comment sits on one path.
  const std::vector<Case> cases = {
      {"source A", [](const PathFilterBoxes& b) { return b.sources; }, "A", 4,
       [](const Specs& s, const FrameFixture&) { return s.sources == QuorlitexCore::PathFilterSpecificationNets{0}; }},
      {"target C", [](const PathFilterBoxes& b) { return b.targets; }, "C", 3,
       [](const Specs& s, const FrameFixture&) { return s.targets == QuorlitexCore::PathFilterSpecificationNets{2}; }},
      {"context Second", [](const PathFilterBoxes& b) { return b.contexts; }, "Second", 1,
       [](const Specs& s, const FrameFixture& f) { return s.contexts.size() == 1 && s.contexts.count(f.second_uid); }},
      {"path type Creepage", [](const PathFilterBoxes& b) { return b.path_types; }, "Creepage", 0,
       [](const Specs& s, const FrameFixture&) { return s.path_types.count(QuorlitexCore::kPathCreepage) == 1; }},
      {"violation Minor", [](const PathFilterBoxes& b) { return b.violations; }, "Minor", 0,
       [](const Specs& s, const FrameFixture&) { return s.violations.count(QuorlitexCore::kViolationMinor) == 1; }},
      {"path id", [](const PathFilterBoxes& b) { return b.path_ids; }, "", 1,
       [](const Specs& s, const FrameFixture&) { return s.path_ids.size() == 1; }},
      {"comment author Bob", [](const PathFilterBoxes& b) { return b.comment_authors; }, "Bob", 1,
       [](const Specs& s, const FrameFixture&) { return s.comment_authors.ids == std::unordered_set<std::uint32_t>{2}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so no filter of the case before is left over.
    FrameFixture f;
    ASSERT_EQ(f.rows(), 5);
    FilterComboBox* box = c.box(f.boxes());
    // An empty entry stands for the first one in the list. Its text is read before the click, as
    // it is needed again for the second click and for the summary.
    const QString entry = c.entry.isEmpty() ? box->model()->index(0, 0).data().toString() : c.entry;
    f.click_entry(box, entry);
    EXPECT_EQ(f.rows(), c.rows);
    // The table and the session must agree; comparing both shows that the table was refreshed from
    // the new list and not filtered on its own.
    EXPECT_EQ(int(f.session().m_session_view.get_paths().size()), c.rows);
    EXPECT_TRUE(c.written(f.specs(), f));
    // The box names its choice; a second click takes it back.
    EXPECT_EQ(box->filter_line_edit()->placeholderText(), entry);
    f.click_entry(box, entry);
    EXPECT_EQ(f.rows(), 5);
    EXPECT_EQ(box->filter_line_edit()->placeholderText(), box->filter_line_edit()->default_placeholder());
  }
}

TEST(PathFilterFrameTest, ClearEmptiesEveryFilterKeepsTheLevelAndRestoresTheRows) {
  FrameFixture f;
  const PathFilterBoxes b = f.boxes();
  f.click_entry(b.targets, "C");
  f.click_entry(b.contexts, "First");
  f.spin_box(0)->setValue(0.5);
  f.comment_edit()->setText("aa");
  b.similarity->setCurrentIndex(2);
  // Target C leaves three paths, context First drops B-C, the minimum of 0.5 keeps both A-C paths,
  // and "aa" is found only in Bob's comment on the A-C path of 1.0: one row. The similarity level
  // takes no part in this count.
  ASSERT_EQ(f.rows(), 1);
  // Taken after the set-up, since those steps may have updated the view themselves.
  const int updates = f.view_updates;

  f.find<QPushButton>("Clear")->click();
  EXPECT_EQ(f.rows(), 5);
  const auto& s = f.specs();
  // Empty ids are not enough here. With none_selected still set, an empty set would mean that the
  // search matched nothing, and the table would stay empty.
  EXPECT_TRUE(s.targets.empty() && s.contexts.empty() && s.comments.ids.empty() && !s.comments.none_selected);
  EXPECT_FALSE(s.distances.minimum || s.distances.maximum);
  // The level is a setting of the display rather than a filter to be emptied, so 2 survives, both
  // in the state and in the box.
  EXPECT_EQ(s.similarity, 2u);
  EXPECT_EQ(b.similarity->currentIndex(), 2);
  EXPECT_TRUE(f.comment_edit()->text().isEmpty());
  // The ends of the range stand for "no limit", which is why the boxes return to 0 and 1000 while
  // the state holds no value at all.
  EXPECT_EQ(f.spin_box(0)->value(), 0.0);
  EXPECT_EQ(f.spin_box(1)->value(), 1000.0);
  // Exactly one update for the whole action, although several filters, two spin boxes and the
  // search text change on the way.
  EXPECT_EQ(f.view_updates, updates + 1);
  for (FilterComboBox* box : {b.targets, b.contexts})
    EXPECT_EQ(box->filter_line_edit()->placeholderText(), box->filter_line_edit()->default_placeholder());
}

TEST(PathFilterFrameTest, CommentSearchKeepsThePathsWhoseCommentHasEveryWord) {
  struct Case {
    const char* text;
    int rows;
    // Ids of comments, not of paths: 1 is Ann's, 2 is Bob's. `none` separates a search that found
    // nothing from no search at all, since the ids are empty in both cases.
    std::unordered_set<std::uint32_t> ids;
    bool none;
  };
  // The words must all be in one comment. "review aaaa" therefore finds nothing, although each
  // word on its own appears in one of the two comments.
  const Case cases[] = {
      {"review", 1, {1}, false},          // HTML reduced to its text, any letter case
      {"REVIEW Soon", 1, {1}, false},     // every word, anywhere
      {"\"needs review\"", 1, {1}, false},  // a quoted phrase is one word
      {"aa aa", 1, {2}, false},           // "aaaa" holds two separate "aa"
      {"aaa aaa", 0, {}, true},           // but not two "aaa": nothing matches
      {"review aaaa", 0, {}, true},
      {"", 5, {}, false},                 // an empty text filters nothing
      {"   ", 5, {}, false},              // nor does one without a word
  };
  FrameFixture f;
  QLineEdit* edit = f.comment_edit();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isEnabled());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    edit->setText("x");  // a change every time
    edit->setText(c.text);
    EXPECT_EQ(f.rows(), c.rows);
    EXPECT_EQ(f.specs().comments.ids, c.ids);
    EXPECT_EQ(f.specs().comments.none_selected, c.none);
  }
}

// The steps run one after another on the same panel, so each begins with the limits the step
// before left behind.
TEST(PathFilterFrameTest, LengthLimitsFollowTheSpinBoxesAndPushEachOther) {
  FrameFixture f;
  QDoubleSpinBox* minimum = f.spin_box(0);
  QDoubleSpinBox* maximum = f.spin_box(1);
  struct Step {
    const char* name;
    QDoubleSpinBox* box;
    double value;
    // An empty optional means that the state holds no such limit, while the spin box then shows
    // the end of its range.
    std::optional<double> low, high;
    double shown_low, shown_high;
    int rows;
  };
  // Lengths are 1.0, 2.0, 1.0, 1.5 and 1.0, and both limits are inclusive. A minimum of 1.2 keeps
  // 2.0 and 1.5; a maximum of 1.2 keeps the three of 1.0. With the maximum at 1.2, a minimum of
  // 1.75 lifts it to 1.75 and nothing fits. A maximum of 1.5 then pulls the minimum down to 1.5,
  // and the path of exactly 1.5 remains.
  const Step steps[] = {
      {"minimum 1.2", minimum, 1.2, 1.2, std::nullopt, 1.2, 1000.0, 2},
      {"minimum back to 0 removes the limit", minimum, 0.0, std::nullopt, std::nullopt, 0.0, 1000.0, 5},
      {"maximum 1.2", maximum, 1.2, std::nullopt, 1.2, 0.0, 1.2, 3},
      {"minimum above the maximum raises it", minimum, 1.75, 1.75, 1.75, 1.75, 1.75, 0},
      {"maximum below the minimum lowers it", maximum, 1.5, 1.5, 1.5, 1.5, 1.5, 1},
      {"maximum back to 1000 removes the limit", maximum, 1000.0, 1.5, std::nullopt, 1.5, 1000.0, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.box->setValue(s.value);
    EXPECT_EQ(f.specs().distances.minimum, s.low);
    EXPECT_EQ(f.specs().distances.maximum, s.high);
    EXPECT_DOUBLE_EQ(minimum->value(), s.shown_low);
    EXPECT_DOUBLE_EQ(maximum->value(), s.shown_high);
    EXPECT_EQ(f.rows(), s.rows);
  }
  // The spin boxes' "Clear" returns them to their ends.
  std::unique_ptr<QMenu> menu(f.frame->build_distance_context_menu(*minimum));
  ASSERT_EQ(FrameFixture::texts(*menu), QStringList{"Clear"});
  // Only the minimum of 1.5 is still set at this point, so dropping it brings back the full five
  // rows.
  menu->actions().front()->trigger();
  EXPECT_EQ(minimum->value(), 0.0);
  EXPECT_FALSE(f.specs().distances.minimum);
  EXPECT_EQ(f.rows(), 5);
  // Limits read from the state reach the spin boxes without a change of their own.
  {
    // The panel is refreshed when the handle goes out of scope, so the checks have to stand after
    // the closing brace.
    auto w = f.active.write();
    QuorlitexCore::get_path_filter_state(w).specifications.distances = {0.5, 2.5};
  }
  EXPECT_FLOAT_EQ(float(minimum->value()), 0.5f);
  EXPECT_FLOAT_EQ(float(maximum->value()), 2.5f);
  EXPECT_EQ(f.rows(), 5);  // the list is not recomputed by the refresh
}

TEST(PathFilterFrameTest, SelectFiltersShowsAndHidesBoxesButNeverAnActiveFilter) {
  FrameFixture f;
  const PathFilterBoxes b = f.boxes();
  {
    std::unique_ptr<QMenu> menu(f.frame->build_filter_selection_menu());
    // No potential-free net, no PCB layer: neither "Intermediate" nor "PCB Layer"; two contexts.
    EXPECT_EQ(FrameFixture::texts(*menu),
              QStringList({"Component", "Similarity", "Violation", "User Tag", "Source", "Target", "Context",
                           "Path ID", "Path Type", "Comment Author", "Comment Content", "Distance"}));
    struct Entry {
      const char* text;
      bool checked;
    };
    // The marks mirror what is on the page: Component and Source belong to the starting set, the
    // other three do not.
    for (const Entry& e : {Entry{"Component", true}, Entry{"Violation", false}, Entry{"Source", true},
                           Entry{"Comment Content", false}, Entry{"Distance", false}}) {
      QAction* a = FrameFixture::action(*menu, e.text);
      ASSERT_NE(a, nullptr) << e.text;
      EXPECT_TRUE(a->isCheckable()) << e.text;
      EXPECT_EQ(a->isChecked(), e.checked) << e.text;
      EXPECT_TRUE(a->isEnabled()) << e.text;
    }
    // Triggering the same entry twice shows the box and hides it again. This works here because no
    // violation filter is set.
    FrameFixture::action(*menu, "Violation")->trigger();
    EXPECT_FALSE(b.violations->isHidden());
    FrameFixture::action(*menu, "Violation")->trigger();
    EXPECT_TRUE(b.violations->isHidden());
    FrameFixture::action(*menu, "Distance")->trigger();
    EXPECT_FALSE(f.distance_frame()->isHidden());
  }
  // An active, shown filter cannot be hidden; "Similarity" only at level 3.
  f.click_entry(b.targets, "B");
  b.similarity->setCurrentIndex(1);
  {
    std::unique_ptr<QMenu> menu(f.frame->build_filter_selection_menu());
    // Enabled or not is decided when the menu is built, hence the new menu after the filters
    // changed. Target has a choice and is locked, Source has none and stays free, and Similarity
    // is locked because level 1 is not the starting level 3.
    EXPECT_FALSE(FrameFixture::action(*menu, "Target")->isEnabled());
    EXPECT_TRUE(FrameFixture::action(*menu, "Source")->isEnabled());
    EXPECT_FALSE(FrameFixture::action(*menu, "Similarity")->isEnabled());
  }
  // After loading a state with a path id filter, the hidden path id box shows.
  ASSERT_TRUE(b.path_ids->isHidden());
  {
    auto w = f.active.write();
    QuorlitexCore::get_path_filter_state(w).specifications.path_ids = {3};
  }
  EXPECT_FALSE(b.path_ids->isHidden());
  // Going back to the starting set must not hide a filter that is in force: the path id box stays
  // although it is not part of that set. The violation box, unfiltered, is hidden.
  f.frame->reset_filter_visibility();
  EXPECT_FALSE(b.path_ids->isHidden());
  EXPECT_FALSE(b.targets->isHidden());
  EXPECT_TRUE(b.violations->isHidden());
}

TEST(PathFilterFrameTest, BoxMenusClearAndInvertOnlyAnActiveFilter) {
  FrameFixture f;
  const PathFilterBoxes b = f.boxes();
  {
    std::unique_ptr<QMenu> menu(f.frame->build_filter_context_menu(*b.sources));
    EXPECT_EQ(FrameFixture::texts(*menu), QStringList({"Clear", "Invert"}));
    // With nothing chosen there is nothing to clear or to invert, so both entries are present but
    // disabled.
    for (QAction* a : menu->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  }
  f.click_entry(b.sources, "A");
  ASSERT_EQ(f.rows(), 4);
  {
    std::unique_ptr<QMenu> menu(f.frame->build_filter_context_menu(*b.sources));
    ASSERT_TRUE(FrameFixture::action(*menu, "Invert")->isEnabled());
    FrameFixture::action(*menu, "Invert")->trigger();
  }
  // The source list has two entries, A and B, so the inverse of A is B alone; the state gets the
  // entries that were not chosen.
  EXPECT_EQ(f.specs().sources, (QuorlitexCore::PathFilterSpecificationNets{FrameFixture::B}));
  // A-B twice and B-C. The source filter looks at both ends of a path, so A-B counts for B even
  // though A is its first net.
  EXPECT_EQ(f.rows(), 3);  // the paths touching B
  EXPECT_EQ(b.sources->filter_line_edit()->placeholderText(), "B");
  {
    std::unique_ptr<QMenu> menu(f.frame->build_filter_context_menu(*b.sources));
    FrameFixture::action(*menu, "Clear")->trigger();
  }
  EXPECT_TRUE(f.specs().sources.empty());
  EXPECT_EQ(f.rows(), 5);
  EXPECT_EQ(b.sources->filter_line_edit()->placeholderText(), "Source");
}

TEST(PathFilterFrameTest, SimilarityLevelIsAnnouncedAndStoredWithoutRecomputingTheList) {
  FrameFixture f;
  FilterComboBox* similarity = f.boxes().similarity;
  // Building and first filling the panel must announce no level, so what is recorded below comes
  // from the change alone.
  ASSERT_TRUE(f.levels.empty());
  // The list is emptied behind the panel's back. Had the level change recomputed it, the five
  // paths would be back and the last check would fail.
  f.session().m_session_view.clear_paths();  // a recompute would list the paths again
  similarity->setCurrentIndex(5);
  EXPECT_EQ(f.levels, std::vector<std::size_t>{5});
  EXPECT_EQ(f.specs().similarity, 5u);
  EXPECT_TRUE(f.session().m_session_view.get_paths().empty());
}

// The button is looked up by its tool tip, which differs with and without groups, so finding it
// already checks part of its state. Without groups it is disabled but still checked.
TEST(PathFilterFrameTest, NetGroupToggleFollowsTheDomainsGroups) {
  {
    FrameFixture f;
    QToolButton* toggle = f.find<QToolButton>("Session contains no net groups");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(toggle->isCheckable() && toggle->isChecked());
  }
  FrameFixture f(true);
  QToolButton* toggle = f.find<QToolButton>("Toggle net groups");
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(toggle->isEnabled());
  ASSERT_EQ(f.session().m_session_view.get_net_group_mode(), QuorlitexCore::NetGroupMode::NetGroups);
  const PathFilterBoxes b = f.boxes();
  // Reads the entries afresh at each call, as the toggle exchanges the list while the test holds
  // on to the box.
  const auto targets = [&] {
    QStringList out;
    for (int r = 0; r < b.targets->model()->rowCount(); ++r) out << b.targets->model()->index(r, 0).data().toString();
    return out;
  };
  EXPECT_TRUE(targets().contains("G")) << targets().join(",").toStdString();
  // Switching to single nets replaces the entry G by its member C. The paths themselves do not
  // depend on the mode, so the row count stays at five.
  toggle->click();
  EXPECT_EQ(f.session().m_session_view.get_net_group_mode(), QuorlitexCore::NetGroupMode::ElectricNets);
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_TRUE(targets().contains("C")) << targets().join(",").toStdString();
  EXPECT_FALSE(targets().contains("G"));
  EXPECT_EQ(f.rows(), 5);
  toggle->click();
  EXPECT_EQ(f.session().m_session_view.get_net_group_mode(), QuorlitexCore::NetGroupMode::NetGroups);
  EXPECT_TRUE(targets().contains("G"));
}

TEST(PathFilterFrameTest, NetListsFollowTheNetsOnEveryTabButOtherBoxesOnlyOnTheResultsTab) {
  FrameFixture f;
  const PathFilterBoxes b = f.boxes();
  const auto names = [](FilterComboBox* box) {
    QStringList out;
    for (int r = 0; r < box->model()->rowCount(); ++r) out << box->model()->index(r, 0).data().toString();
    return out;
  };
  ASSERT_EQ(names(b.sources), QStringList({"A", "B"}));
  // A new source net while the results tab is current.
  const auto add_source = [&f](const wchar_t* name) {
    auto w = f.active.write();
    auto& nets = w->current_domain().electric_nets();
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.nets().back().set_name(name);
    nets.nets().back().set_kind_grounded();
    nets.rebuild_entities();
    auto& second = *w->current_domain().configs().front().find_context(f.second_uid);
    // set_entities() replaces both lists, so the present sources are copied first and handed back
    // together with the new one; the target C is given again for the same reason.
    std::vector<KestElectrics::Context::EntityRef> sources(second.source_entities());
    sources.emplace_back(nets.nets().back());
    second.set_entities(sources, {nets.nets()[FrameFixture::C]});
  };
  add_source(L"D");
  EXPECT_EQ(names(b.sources), QStringList({"A", "B", "D"}));
  // Another tab: the net lists still follow, the other boxes wait.
  f.tabs->setCurrentIndex(1);
  add_source(L"E");
  EXPECT_EQ(names(b.sources), QStringList({"A", "B", "D", "E"}));
  {
    auto w = f.active.write();
    QuorlitexCore::get_path_filter_state(w).specifications.path_types = {QuorlitexCore::kPathClearance};
  }
  // The state already holds the clearance filter, but the box still shows its bare name, as the
  // results tab is not current.
  EXPECT_EQ(b.path_types->filter_line_edit()->placeholderText(), "Path Type");
  f.tabs->setCurrentIndex(PathFilterFrame::kResultsTab);
  // The box takes up the missed change on this notification, sent once the results tab is current
  // again.
  f.active.notify();
  EXPECT_EQ(b.path_types->filter_line_edit()->placeholderText(), "Clearance");
}

TEST(PathFilterFrameTest, FailuresOfTheCoreAreLoggedAndStayInTheFrame) {
  // Created before the fixture, so it also records while the panel is built and taken down.
  testing::ScopedRecordingLogger log({L"Quorlitex", L"QuorlitexCore"});
  FrameFixture f;
  const PathFilterBoxes b = f.boxes();
  // Set only after the panel stands, because building it needs a working comparison.
  f.fail = true;
  // Each way into the panel that a user or the session can take. They share one panel and run in
  // this order, so later ones also meet the filters that earlier ones left.
  const std::vector<std::pair<const char*, std::function<void()>>> actions = {
      {"entry", [&] { f.click_entry(b.targets, "C"); }},
      {"comment", [&] { f.comment_edit()->setText("review"); }},
      {"minimum", [&] { f.spin_box(0)->setValue(1.0); }},
      {"maximum", [&] { f.spin_box(1)->setValue(2.0); }},
      {"clear", [&] { f.find<QPushButton>("Clear")->click(); }},
      {"similarity", [&] { b.similarity->setCurrentIndex(1); }},
      {"session change", [&] { f.active.notify(); }},
  };
  for (const auto& [name, act] : actions) {
    SCOPED_TRACE(name);
    // Counted anew for each action: it must add a line of its own, so a failure that is merely
    // swallowed does not pass.
    const std::size_t before = log->lines().size();
    EXPECT_NO_THROW(act());
    EXPECT_GT(log->lines().size(), before);
  }
  // Once the core works again, so does the panel.
  f.fail = false;
  // "Clear" also removes whatever filters the failed actions left behind, so five rows show both
  // that the list is computed again and that nothing remains set.
  f.find<QPushButton>("Clear")->click();
  EXPECT_EQ(f.rows(), 5);
}

TEST(PathFilterFrameTest, ACommentSearchWithoutResultsIsRefusedAndLogged) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  FrameFixture f;
  f.session().m_session_view.clear_paths();
  // Both go: the list the table shows and the results it is made from. The comments are stored
  // with the results, so there is nothing left to search. The change bypasses the write handle,
  // hence the notify() after it.
  f.session().m_computation_results.clear();
  f.active.notify();
  QLineEdit* edit = f.comment_edit();
  EXPECT_FALSE(edit->isEnabled());
  const std::size_t before = log->lines().size();
  // setText() works on a disabled line edit and still signals the change, so the search is reached
  // even though nobody could type here. It has to refuse, leave the state untouched and log.
  EXPECT_NO_THROW(edit->setText("review"));
  EXPECT_TRUE(f.specs().comments.ids.empty());
  EXPECT_FALSE(f.specs().comments.none_selected);
  EXPECT_GT(log->lines().size(), before);
}

// The paths table and the components list keep what they show between refreshes. After each
// kind of change that reaches the results tab, both answer as lists made anew from the
// session: the paths table as a table refreshed now (every cell, every role it serves), the
// components list as the mesh's component names with the marks of the current filter.
TEST(PathFilterFrameTest, PathsAndComponentsAnswerAsListsMadeAnew) {
  FrameFixture f;
  // Appends a part and a component that refer to each other: the component by the part's index,
  // the part by the component's. The part's id equals its position. Without a name of its own, a
  // component depends on effective_name(), which is given the parts.
  const auto add_component = [](QuorlitexCore::Session& s, const std::string& part_name,
                                std::optional<std::string> name) {
    KestGeometry::KestMesh& mesh = s.m_model;
    KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
    part.id = int(mesh.m_parts.size()) - 1;
    part.name = part_name;
    KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
    c.part_index = part.id;
    c.name = std::move(name);
    part.component_indices.push_back(int(mesh.m_components.size()) - 1);
  };
  {
    auto w = f.active.write();
    add_component(*w, "Bolt", std::nullopt);
    add_component(*w, "Nut", "M3 <Nut> ü");
  }
  auto* components_proxy = dynamic_cast<QSortFilterProxyModel*>(f.boxes().components->model());
  ASSERT_NE(components_proxy, nullptr);
  // The lists behind the proxies are fetched once and kept for the whole test. The point is that
  // these same objects stay right through the changes, not that new ones would.
  QAbstractItemModel& components = *components_proxy->sourceModel();
  auto* paths_proxy = dynamic_cast<PathsProxyModel*>(f.table->model());
  ASSERT_NE(paths_proxy, nullptr);
  PathsModel& paths = paths_proxy->model();

  // One cell's answer as text, icons by their pixels.
  const auto answer = [](const QAbstractItemModel& m, int row, int column, int role) {
    // Turns a cell into text that can be compared. "-" marks no answer, and the type name is
    // included, so an empty string and a missing value do not look the same.
    const QVariant v = m.data(m.index(row, column), role);
    if (!v.isValid()) return QString("-");
    if (v.userType() == QMetaType::QIcon) {
      // Two models may hold different icon objects with the same picture, so the rendered pixels
      // are compared and not the objects.
      const QImage image = v.value<QIcon>().pixmap(16, 16).toImage();
      return QString("icon %1").arg(qHash(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                                                     int(image.sizeInBytes()))));
    }
    // toString() gives nothing useful for such a pair, and two different ranks would then look
    // equal. The test for the exact type keeps values that merely convert to a pair out of this
    // branch.
    if (v.canConvert<std::pair<int, double>>() && v.userType() == qMetaTypeId<std::pair<int, double>>()) {
      const auto key = v.value<std::pair<int, double>>();
      return QString("rank %1 %2").arg(key.first).arg(key.second);
    }
    return QString("%1 %2").arg(v.typeName(), v.toString());
  };
  // The row count comes first, so tables of different length differ at the start of the list and
  // the failure is easier to read.
  const auto table_answers = [&](const QAbstractItemModel& m) {
    QStringList out;
    out << QString("rows %1").arg(m.rowCount());
    for (int row = 0; row < m.rowCount(); ++row)
      for (int column = 0; column < m.columnCount(); ++column)
        for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::ToolTipRole), int(Qt::UserRole)})
          out << answer(m, row, column, role);
    return out;
  };
  const auto component_answers = [&](const QAbstractItemModel& m) {
    QStringList out;
    out << QString("rows %1").arg(m.rowCount());
    for (int row = 0; row < m.rowCount(); ++row)
      out << m.index(row, 0).data().toString() << QString::number(m.index(row, 0).data(Qt::CheckStateRole).toInt());
    return out;
  };
  // The expected answer is worked out straight from the session: one name and one mark per
  // component, with the component's position as its key in the filter.
  const auto components_anew = [&] {
    const QuorlitexCore::Session& s = f.active.read();
    const auto& chosen = s.m_path_filter_state.specifications.components.components;
    QStringList out;
    out << QString("rows %1").arg(s.m_model.m_components.size());
    for (std::size_t i = 0; i < s.m_model.m_components.size(); ++i)
      out << QString::fromStdString(s.m_model.m_components[i].effective_name(s.m_model.m_parts))
          << QString::number(chosen.contains(i) ? int(Qt::Checked) : int(Qt::Unchecked));
    return out;
  };
  // Changing a result does not renew the list made from it. A change below that touches paths
  // calls this before the panel is told.
  const auto recompute = [&](QuorlitexCore::Session& s) { QuorlitexCore::refresh_path_list(s, f.active.get_options()); };
  // The written return type matters: without `&` the lambda would return a copy, and the changes
  // below would never reach the session.
  auto& results = [&]() -> QuorlitexCore::ComputationResults& {
    return f.session().m_computation_results[{f.domain_uid, f.config_uid}];
  }();

  struct Change {
    const char* name;
    std::function<void()> apply;
    int rows;  // paths shown after it; -1 when the filter decides
  };
  // The changes build on each other, so their order is part of the test: each begins with the
  // components, names, tags and filters its predecessors left.
  const std::vector<Change> changes = {
      {"components added in a write", [&] {
         auto w = f.active.write();
         add_component(*w, "Washer", std::nullopt);
       }, 5},
      {"a component renamed in a write", [&] {
         auto w = f.active.write();
         w->m_model.m_components[0].name = "Bolt M3 × 10";
       }, 5},
      {"a component checked in its list", [&] {
         // Toggles the mark of row 1, the nut. The next change sends the same call again and
         // thereby takes the mark back.
         components.setData(components.index(1, 0), {}, Qt::UserRole + 1);
       }, -1},
      {"the component unchecked", [&] {
         components.setData(components.index(1, 0), {}, Qt::UserRole + 1);
       }, 5},
      {"a path tagged and the list made again in a write", [&] {
         auto w = f.active.write();
         // `results` refers into the same session that the handle has open, so this counts as part
         // of the write and is announced with it.
         results.paths[1].user_tag = QuorlitexCore::kTagOk;
         recompute(*w);
       }, 5},
      {"a net renamed in a write", [&] {
         auto w = f.active.write();
         auto& nets = w->current_domain().electric_nets();
         nets.nets()[FrameFixture::B].set_name(L"Bé <PE>");
         nets.rebuild_entities();
       }, 5},
      {"a target chosen in its list, which turns rows round", [&] {
         f.click_entry(f.boxes().targets, "Bé <PE>");
       }, -1},
      {"the target list cleared", [&] { f.click_entry(f.boxes().targets, "Bé <PE>"); }, 5},
      {"a write with notifications blocked, then their end", [&] {
         {
           // The blocker is declared before the handle and so is destroyed after it: the handle is
           // released while notifications are still blocked. The other way round, the release
           // would announce the change, and the notify() below would prove nothing.
           QuorlitexCore::NotificationBlocker blocker(f.active);
           auto w = f.active.write();
           // Component and part are removed together, both the last of their list, so the
           // remaining indices still fit.
           w->m_model.m_components.pop_back();
           w->m_model.m_parts.pop_back();
           results.paths[0].path.length = 0.0;
           recompute(*w);
         }
         f.active.notify();
       }, 5},
      {"a notification after a change beside the handle", [&] {
         f.session().m_model.m_components[1].name = "Nut 2";
         // 3.25 mm is more than the 2 mm that the first context asks for between A and C. The path
         // is no violation any more and leaves the list, which is why four rows are expected from
         // here on.
         results.paths[2].path.length = 3.25;
         recompute(f.session());
         f.active.notify();
       }, 4},
      {"another tab current while the session changes, then the tab shown", [&] {
         f.tabs->setCurrentIndex(1);
         {
           auto w = f.active.write();
           add_component(*w, "Spacer", "Spacer A");
           results.paths[3].user_tag = QuorlitexCore::kTagViolation;
           recompute(*w);
         }
         f.tabs->setCurrentIndex(PathFilterFrame::kResultsTab);
         f.active.notify();  // as the program does on a tab change
       }, 4},
      {"the configuration chosen away and back", [&] {
         {
           // A scope of its own, so the panel is told about the empty configuration before the
           // second write goes back. The way back uses the uid, because appending a configuration
           // may move the existing ones.
           auto w = f.active.write();
           auto& other = w->current_domain().configs().emplace_back(L"Other");
           w->m_session_view.select_config(other.uid());
           recompute(*w);
         }
         auto w = f.active.write();
         w->m_session_view.select_config(f.config_uid);
         recompute(*w);
       }, 4},
  };
  for (const Change& c : changes) {
    c.apply();
    // Delivers events that were posted and not yet handled, so a refresh put off until the event
    // loop runs has happened before the lists are compared.
    QCoreApplication::sendPostedEvents();
    // The yardstick: a second model on the same session, filled just now. It stands without a
    // proxy and is compared with the model behind the table's proxy, so sorting in the view plays
    // no part.
    PathsModel fresh(*f.resources, f.active);
    fresh.refresh();
    EXPECT_EQ(table_answers(paths), table_answers(fresh)) << c.name;
    if (c.rows >= 0) EXPECT_EQ(paths.rowCount(), c.rows) << c.name;
    EXPECT_EQ(component_answers(components), components_anew()) << c.name;
  }
}

TEST(PathFilterFrameTest, SavedStateRowListsAStateAndLoadingItResetsTheSelection) {
  FrameFixture f;
  // The states are kept per domain and configuration. The list gets a default state first and the
  // saved one after it.
  f.session().m_path_filter_states[{f.domain_uid, f.config_uid}] = {QuorlitexCore::PathFilterState{}};
  QuorlitexCore::PathFilterState saved;
  saved.name = L"S1";
  saved.type = 1;
  saved.specifications.path_ids = {4};
  saved.specifications.similarity = 2;
  // Stored without a notification; the menu is built afterwards and finds the new state there.
  f.session().m_path_filter_states[{f.domain_uid, f.config_uid}].push_back(saved);
  const auto rows = widgets_of<PathFilterStateFrame>(f.page);
  ASSERT_EQ(rows.size(), 1u);
  std::unique_ptr<QMenu> menu(rows.front()->build_path_filter_state_menu());
  ASSERT_NE(menu, nullptr);
  QAction* s1 = FrameFixture::action(*menu, "S1");
  ASSERT_NE(s1, nullptr);
  ASSERT_TRUE(f.boxes().path_ids->isHidden());
  s1->trigger();
  // Loading a state resets the selection once and announces the stored level once, here 2 in place
  // of the starting 3.
  EXPECT_EQ(f.selection_resets, 1);
  EXPECT_EQ(f.levels, std::vector<std::size_t>{2});
  EXPECT_EQ(f.specs().path_ids, (QuorlitexCore::PathFilterSpecificationPathIDs{4}));
  // The path id box was hidden before. A loaded state that filters by path id has to bring it into
  // view, or the table would be shortened with no visible cause.
  EXPECT_FALSE(f.boxes().path_ids->isHidden());
  EXPECT_EQ(f.boxes().similarity->currentIndex(), 2);
  EXPECT_NE(f.find<QLabel>("S1"), nullptr);
}

}  // namespace
}  // namespace quorlitex
