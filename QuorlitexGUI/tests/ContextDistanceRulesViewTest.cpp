// The rules editor under the analysis test session: sorting cycle, block selection, cell
// editors, the context menu with its prompts, and exceptions that end at the action.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QMenu>
#include <QTest>

#include <functional>
#include <stdexcept>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigLists.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesHelpers.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesMenu.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesView.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/HierarchicalHeaderView.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace {

using namespace quorlitex;
using quorlitex::testing::AnalysisSession;
using Rules = ContextDistanceRulesModel;

// Answers with set values and counts the questions; `fail` makes every question throw.
struct ScriptedPrompt final : ContextDistanceRulesPrompt {
  std::wstring comment = L"checked";
  // Empty plays the cancelled prompt: the tag test first triggers with it empty and expects
  // nothing stored, then sets distances and triggers again.
  std::optional<GalopPromptResult> galop;
  std::optional<double> value;
  bool fail = false;
  int asked = 0;
  // Keeps the text the menu handed over as the current comment, so a test can check what the user
  // would have been offered.
  std::wstring shown_comment;

  // Runs first in each override, so a question counts even when it then throws, and a failing
  // PromptForComment leaves shown_comment untouched.
  void ask() {
    ++asked;
    if (fail) throw std::runtime_error("prompt broke");
  }
  std::wstring PromptForComment(const std::wstring& current) override {
    ask();
    shown_comment = current;
    return comment;
  }
  std::optional<GalopPromptResult> PromptForGalop(bool) override {
    ask();
    return galop;
  }
  std::optional<double> PromptForValue() override {
    ask();
    return value;
  }
  std::optional<std::unordered_map<KestElectrics::CtiClass, double>> PromptForCreepageValues(
      const std::set<KestElectrics::CtiClass>&) override {
    ask();
    // An engaged optional around an empty map: the question is answered, but with no class in it,
    // unlike the nullopt of PromptForEcadValues.
    return std::unordered_map<KestElectrics::CtiClass, double>{};
  }
  std::optional<EcadDistance> PromptForEcadValues() override {
    ask();
    return std::nullopt;
  }
};

// Wires a real model, proxy, delegate and menu into a shown view over a built session, with the
// scripted prompt in place of dialogs. Member order matters: the view is declared after the
// session, resources and factory its parts refer to, so it is destroyed before them. The raw
// pointers model, prompt and menu point into objects the view takes over and are valid only while
// the view lives.
struct RulesView : ::testing::Test {
  AnalysisSession s;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QtMemoryCheckerDebug checker;
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  Rules* model = nullptr;
  ScriptedPrompt* prompt = nullptr;
  ContextDistanceRulesMenuImpl* menu = nullptr;
  std::unique_ptr<ContextDistanceRulesTreeView> view;
  // One entry per announcement, in order, so tests can compare the last list and also prove by the
  // count that nothing more was announced.
  std::vector<std::vector<int>> announced;
  KestEventSystem::Slot<void(const std::vector<KestElectrics::ElectricEntityId>&)> on_selected{
      [this](const std::vector<KestElectrics::ElectricEntityId>& ids) {
        announced.emplace_back(ids.begin(), ids.end());
      }};

  // The proxy, delegate and menu take references to the model while the unique_ptr still holds it.
  // Moving the pointer into the view later keeps the object at its address, so those references
  // and the raw pointers stay valid; they must be taken before the move, as the unique_ptr is null
  // afterwards.
  RulesView() {
    auto rules = std::make_unique<Rules>(s.active, *resources);
    model = rules.get();
    auto proxy = std::make_unique<ContextDistanceRulesProxyModel>(*rules);
    auto delegate = std::make_unique<ContextDistanceRulesItemDelegate>(
        *resources, std::make_unique<ContextDistanceRulesSpinBoxFactory>(*rules, factory));
    auto p = std::make_unique<ScriptedPrompt>();
    prompt = p.get();
    auto m = std::make_unique<ContextDistanceRulesMenuImpl>(std::make_unique<QMenu>(), *rules, std::move(p));
    menu = m.get();
    view = std::make_unique<ContextDistanceRulesTreeView>(std::move(rules), std::move(proxy), std::move(delegate),
                                                          std::make_unique<HierarchicalHeaderViewFactory>(),
                                                          std::move(m), std::uint64_t(-2));
    // This connection makes a notification of the session reach the view. A test that changes
    // s.context() directly sends none, so it has to call model->reset() before it reads cells.
    s.active.changed.connect(view->refresh_slot);
    view->entities_selected.connect(on_selected);
    view->resize(700, 300);
    view->show();
    // Mouse clicks, visualRect and grabbed pixels need a window that is laid out and on screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  // A test may end with the popup still open. The destructor body runs before the members are
  // destroyed, so the view, and with it the menu, still exists here.
  ~RulesView() override { menu->menu().hide(); }

  // Looks the position up on each call instead of keeping it, so it stays right after a reset that
  // changes the columns. A kind that no column has gives -1.
  int column_of(RuleColumnKind kind) const {
    for (int c = 0; c < model->columnCount(); ++c)
      if (model->column_kind(c) == kind) return c;
    return -1;
  }
  // The row counts in the proxy, so it means the row as displayed and shifts with sorting. The
  // column comes from the source model, which relies on the proxy keeping the column order.
  QModelIndex cell(int row, RuleColumnKind kind) const { return view->model()->index(row, column_of(kind)); }
  // Reads column 0, the targets, through the proxy, so the list is in displayed order and not in
  // model order.
  QStringList target_order() const {
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, 0).data().toString();
    return out;
  }
  // Aims at the middle of the section, four pixels above the header's bottom edge: a section at x
  // 100 with width 60 in a header 40 high is clicked at (130, 36).
  void click_header(int column) {
    QHeaderView* h = view->header();
    const QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() - 4);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
  }
  // visualRect answers in viewport coordinates, so the click has to go to the viewport and not to
  // the view itself.
  void click_cell(const QModelIndex& index, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
  }
  // Asks the visibility flag of each action, which does not depend on the popup being open, so it
  // also works when the menu stayed hidden.
  std::vector<QString> visible_actions() const {
    std::vector<QString> out;
    for (QAction* a : menu->actions())
      if (a->isVisible()) out.push_back(a->text());
    return out;
  }
};

TEST_F(RulesView, SourceAShowsTargetsBAndCUnderTheGroupedHeader) {
  EXPECT_EQ(view->model()->rowCount(), 2);
  EXPECT_EQ(target_order(), (QStringList{"B", "C"}));
  EXPECT_NE(dynamic_cast<HierarchicalHeaderView*>(view->header()), nullptr);
  EXPECT_EQ(view->header()->count(), model->columnCount());
  EXPECT_EQ(view->header()->minimumSectionSize(), 50);  // four classes, no table
  EXPECT_FALSE(view->header()->isSortIndicatorShown());
  // Counts the actions whether visible or not; which of them show is decided later, from the
  // selection, when the menu is opened.
  EXPECT_EQ(menu->actions().size(), 9u);
}

// The table keeps its rows and column kinds from one reset to the next. After each kind of
// change, whether it reaches the table's reset or not (a context's table stored or dropped
// beside the handle reaches nobody), the table answers as a table made anew and reset now:
// the same rows, columns and headers, and every cell with the same answer for every role it
// serves.
TEST_F(RulesView, TableAnswersAsATableMadeAnewAfterEveryChange) {
  // Flattens a table into strings, so one comparison covers its size, headers and cells and a
  // mismatch prints readably. An invalid answer becomes \"-\", which keeps it apart from a valid
  // but empty text. The cell's row and column lead its line, so a shifted cell shows up as well.
  const auto answers = [](const QAbstractItemModel& m) {
    QStringList out;
    out << QString("rows %1 columns %2").arg(m.rowCount()).arg(m.columnCount());
    for (int column = 0; column < m.columnCount(); ++column) out << m.headerData(column, Qt::Horizontal).toString();
    for (int row = 0; row < m.rowCount(); ++row) {
      for (int column = 0; column < m.columnCount(); ++column) {
        QString cell = QString("%1.%2").arg(row).arg(column);
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::BackgroundRole), int(Rules::ValueRole),
                         int(Rules::HighlightRole), int(Rules::CommentRole), int(Rules::GalopTagRole),
                         int(Rules::EntityIdRole), int(Rules::VoltageKindRole)}) {
          const QVariant v = m.data(m.index(row, column), role);
          cell += v.isValid() ? " " + v.toString() : QString(" -");
        }
        // An icon has no text form, so only its presence and whether it is null are compared, not
        // its picture.
        const QVariant icon = m.data(m.index(row, column), Qt::DecorationRole);
        cell += icon.isValid() ? QString(" icon %1").arg(icon.value<QIcon>().isNull()) : QString(" -");
        out << cell;
      }
    }
    return out;
  };
  const auto nets = [&]() -> KestElectrics::DomainElectricNets& {
    return s.session().current_domain().electric_nets();
  };
  // Entities are looked up by id at the time of the call, so a change that runs after the nets
  // were rebuilt picks up the rebuilt entities and not old references.
  const auto set_entities = [&](KestElectrics::Context& c, std::vector<int> sources, std::vector<int> targets) {
    std::vector<std::reference_wrapper<const KestElectrics::ElectricEntity>> from, to;
    for (int n : sources) from.emplace_back(nets().entity(n));
    for (int n : targets) to.emplace_back(nets().entity(n));
    c.set_entities(from, to);
  };
  KestElectrics::Context second(L"Second", KestElectrics::Context::StandardTable);
  set_entities(second, {AnalysisSession::B}, {AnalysisSession::A, AnalysisSession::C});
  second.set_cti_classes({KestElectrics::II});
  // Read before the move below, since the context itself is given away to the configuration.
  const KestElectrics::ContextUid second_uid = second.uid();
  {
    // The inner scope ends the write handle, and with it the write, before the changes start.
    auto w = s.active.write();
    w->current_domain().configs().front().add_context(std::move(second));
  }
  // The changes build on each other and must run in this order: the net renamed in one step keeps
  // its new name in the later lists, and the last step returns from the empty configuration to the
  // first context.
  struct Change {
    const char* name;
    std::function<void()> apply;
    QStringList targets;  // the target column after it
  };
  const std::vector<Change> changes = {
      {"a rule value set in a write",
       [&] {
         auto w = s.active.write();
         s.context().set_value(1, AnalysisSession::A, AnalysisSession::B, 7.5);
       },
       {"B", "C"}},
      {"the context's table applied in a write",
       [&] {
         auto w = s.active.write();
         QuorlitexCore::apply_standard_table(*w, s.active.get_standard_tables(), s.context_uid,
                                             QuorlitexCoreTest::small_table());
       },
       {"B", "C"}},
      {"the context's material groups changed in a write",
       [&] {
         auto w = s.active.write();
         s.context().set_cti_classes({KestElectrics::I, KestElectrics::IIIa});
       },
       {"B", "C"}},
      {"a target added in a write",
       [&] {
         auto w = s.active.write();
         // A is now both source and target, yet with source A the expected list stays B and C: the
         // source gets no row for itself.
         set_entities(s.context(), {AnalysisSession::A, AnalysisSession::C},
                      {AnalysisSession::A, AnalysisSession::B, AnalysisSession::C});
       },
       {"B", "C"}},
      {"the nets renamed and rebuilt in a write",
       [&] {
         auto w = s.active.write();
         // The accent and the angle brackets check that a name comes through as plain text,
         // neither mangled nor read as markup. Renaming touches the net; the rebuild then carries
         // the name over to the entities.
         nets().nets()[AnalysisSession::B].set_name(L"Bé <PE>");
         nets().rebuild_entities();
       },
       {"Bé <PE>", "C"}},
      {"a write with notifications blocked, then their end",
       [&] {
         {
           // Declared before the write handle, so the handle is destroyed first, while the block
           // still holds. Listeners are then called by the explicit notify after the scope.
           QuorlitexCore::NotificationBlocker blocker(s.active);
           auto w = s.active.write();
           set_entities(s.context(), {AnalysisSession::A}, {AnalysisSession::C});
         }
         s.active.notify();
       },
       {"C"}},
      {"a change beside the handle, then a notification",
       [&] {
         // Goes through the session directly, so nothing is announced until notify is called two
         // lines on.
         set_entities(s.context(), {AnalysisSession::A}, {AnalysisSession::B, AnalysisSession::C});
         s.context().set_comment(AnalysisSession::A, AnalysisSession::C, L"see <note> ü");
         s.active.notify();
       },
       {"Bé <PE>", "C"}},
      {"the other context chosen without the notifier",
       [&] { s.session().m_session_view.select_context(second_uid); }, {"A", "C"}},
      {"the source chosen without the notifier", [&] { s.session().m_session_view.select_source_id(AnalysisSession::B); },
       {"A", "C"}},
      {"the first context chosen through the context list",
       [&] { ConfigTabContextsModel(s.active).select_context_row(0); }, {"Bé <PE>", "C"}},
      {"the table dropped beside the handle, without a notification",
       [&] { QuorlitexCore::remove_context_standard_table(s.session(), s.context_uid); }, {"Bé <PE>", "C"}},
      {"the table applied beside the handle, without a notification", [&] { s.apply_table(); },
       {"Bé <PE>", "C"}},
      {"a configuration without contexts chosen without the notifier",
       [&] {
         auto& empty = s.session().current_domain().configs().emplace_back(L"Empty");
         // With no context there is nothing to list, so the table must answer with zero rows
         // instead of the rows it had before.
         s.session().m_session_view.select_config(empty.uid());
       },
       {}},
      {"the configuration chosen back in a write",
       [&] {
         // Configuration and context are both chosen inside one write, so the notification at its
         // end finds a complete selection.
         auto w = s.active.write();
         w->m_session_view.select_config(s.config_uid);
         w->m_session_view.select_context(s.context_uid);
       },
       {"Bé <PE>", "C"}},
  };
  for (const Change& c : changes) {
    (void)answers(*model);  // asked once before, so a kept answer would show
    c.apply();
    // Delivers whatever the change posted to the event queue, so deferred work is done before the
    // tables are compared.
    QCoreApplication::sendPostedEvents();
    // Made after the change and reset at once, so it cannot hold an earlier answer.
    Rules fresh(s.active, *resources);
    fresh.reset();
    EXPECT_EQ(answers(*model), answers(fresh)) << c.name;
    // Checked against a written list too, since the kept and the fresh table could both be wrong
    // in the same way and still agree.
    QStringList targets;
    for (int row = 0; row < model->rowCount(); ++row) targets << model->index(row, 0).data().toString();
    EXPECT_EQ(targets, c.targets) << c.name;
  }
}

TEST_F(RulesView, HeaderClicksCycleAscendingDescendingAndModelOrder) {
  // Clearance values 9 (B) and 10 (C): numeric order puts 10 after 9.
  const int clearance = column_of(RuleColumnKind::Clearance);
  // B gets 10 and C gets 9, so ascending by number gives C, B. Compared as text, \"10\" would come
  // before \"9\" and give B, C.
  s.context().set_value(1, AnalysisSession::A, AnalysisSession::B, 10.0);
  s.context().set_value(1, AnalysisSession::A, AnalysisSession::C, 9.0);
  // The values were set beside the write handle, so the model has to be reset by hand.
  model->reset();
  struct Step {
    bool shown;
    Qt::SortOrder order;
    QStringList rows;
  };
  // Three clicks on one header make a full cycle. The descending rows and the model order are both
  // B, C here, so the hidden indicator is what tells the third step from the second; its order
  // field is not compared.
  const std::vector<Step> steps = {
      {true, Qt::AscendingOrder, {"C", "B"}},
      {true, Qt::DescendingOrder, {"B", "C"}},
      {false, Qt::AscendingOrder, {"B", "C"}},
  };
  for (std::size_t k = 0; k < steps.size(); ++k) {
    click_header(clearance);
    EXPECT_EQ(view->header()->isSortIndicatorShown(), steps[k].shown) << k;
    if (steps[k].shown) {
      EXPECT_EQ(view->header()->sortIndicatorSection(), clearance) << k;
      EXPECT_EQ(view->header()->sortIndicatorOrder(), steps[k].order) << k;
    }
    EXPECT_EQ(target_order(), steps[k].rows) << k;
  }
  // Another column starts ascending; names of one voltage kind compare case-sensitively.
  click_header(0);
  EXPECT_EQ(view->proxy().sort_indicator().column(), 0);
  EXPECT_EQ(view->proxy().sort_indicator().order(), Qt::AscendingOrder);
}

// Made in model order with the indicator hidden, without sorting its rows on the way; the
// first header click sorts them.
TEST_F(RulesView, MadeInModelOrderWithoutSortingItsRows) {
  // In Qt, turning sorting on in a tree view sorts at once by the header's current section. The
  // count of zero, with sorting enabled below, shows that this did not reach the proxy's rows, and
  // -1 is Qt's sort column for an unsorted proxy.
  EXPECT_EQ(view->proxy().sorted(), 0u);
  EXPECT_EQ(view->proxy().sortColumn(), -1);
  EXPECT_FALSE(view->proxy().sort_indicator().order().has_value());
  EXPECT_FALSE(view->header()->isSortIndicatorShown());
  EXPECT_TRUE(view->isSortingEnabled());
  QStringList model_order;
  for (int r = 0; r < model->rowCount(); ++r) model_order << model->index(r, 0).data().toString();
  EXPECT_EQ(target_order(), model_order);
  click_header(0);
  EXPECT_EQ(view->proxy().sorted(), 1u);
  EXPECT_TRUE(view->header()->isSortIndicatorShown());
  EXPECT_EQ(view->proxy().sort_indicator().order(), Qt::AscendingOrder);
}

TEST_F(RulesView, TargetsSortByVoltageKindThenCaseSensitiveName) {
  auto& nets = s.session().current_domain().electric_nets().nets();
  // The net B is now called \"b\" and the net C \"B\". Upper case comes first in a case-sensitive
  // compare ('B' is 66, 'b' is 98), so the row of net C leads; ignoring case, the two names would
  // tie.
  nets[AnalysisSession::B].set_name(L"b");
  nets[AnalysisSession::C].set_name(L"B");
  // The kind is compared before the name, so both nets need the same kind or the names would never
  // decide.
  nets[AnalysisSession::C].set_kind_grounded();  // the same kind as B
  nets[AnalysisSession::C].set_permanent_voltage(false);
  s.session().current_domain().electric_nets().rebuild_entities();
  model->reset();
  click_header(0);
  EXPECT_EQ(target_order(), (QStringList{"B", "b"}));
}

TEST_F(RulesView, ACreepageCellSelectsItsRowsGroupBlockWithICurrent) {
  // The click lands on the third of the four creepage columns, so both the widening of the
  // selection to the group and the move of the current cell to its first column can be seen.
  click_cell(cell(0, RuleColumnKind::CreepageIIIa));
  const QModelIndexList selected = view->selectionModel()->selectedIndexes();
  // Collects the columns as a set, while the row check in the loop makes sure the block does not
  // spill into the other row.
  std::set<int> columns;
  for (const QModelIndex& i : selected) {
    EXPECT_EQ(i.row(), 0);
    columns.insert(i.column());
  }
  EXPECT_EQ(columns, (std::set<int>{column_of(RuleColumnKind::CreepageI), column_of(RuleColumnKind::CreepageII),
                                    column_of(RuleColumnKind::CreepageIIIa), column_of(RuleColumnKind::CreepageIIIb)}));
  EXPECT_EQ(view->selectionModel()->currentIndex(), cell(0, RuleColumnKind::CreepageI));
  // Value cells only: the announcement is an empty list.
  ASSERT_FALSE(announced.empty());
  EXPECT_TRUE(announced.back().empty());
  // A clearance cell stays alone.
  click_cell(cell(1, RuleColumnKind::Clearance));
  EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 1);
  // Target cells announce their entities; selecting through the slot announces nothing.
  click_cell(cell(1, RuleColumnKind::Target));
  EXPECT_EQ(announced.back(), (std::vector<int>{AnalysisSession::C}));
  // Selecting from outside must not be announced back, or two views that follow each other's
  // selection could answer in a loop. The count is compared because the list's content alone could
  // not show a repeated announcement.
  const std::size_t before = announced.size();
  KestEventSystem::Signal<void(const std::unordered_set<KestElectrics::ElectricEntityId>&)> select;
  select.connect(view->select_entities_slot);
  select.emit({AnalysisSession::B});
  EXPECT_EQ(announced.size(), before);
  ASSERT_EQ(view->selectionModel()->selectedIndexes().size(), 1);
  EXPECT_EQ(view->selectionModel()->selectedIndexes().front(), cell(0, RuleColumnKind::Target));
}

// Types into real editors and checks the value each ends with: 250000.5 is accepted as a voltage,
// 1500 ends at the limit of 1000 for a clearance, and \"2,5\" with a comma reads as 2.5.
TEST_F(RulesView, CellEditorsAndTheirRanges) {
  s.apply_table();
  model->reset();
  auto* delegate = static_cast<ContextDistanceRulesItemDelegate*>(view->itemDelegate());
  struct Case {
    RuleColumnKind kind;
    QString typed;
    double shown;
  };
  const std::vector<Case> cases = {
      {RuleColumnKind::ClearanceVoltage, "250000.5", 250000.5},
      {RuleColumnKind::Clearance, "1500", 1000.0},
      {RuleColumnKind::CreepageI, "2,5", 2.5},
  };
  for (const Case& c : cases) {
    // The viewport is the parent, but the unique_ptr deletes the editor first, and a deleted
    // widget leaves its parent's child list, so it is not deleted twice.
    std::unique_ptr<QWidget> editor(delegate->createEditor(view->viewport(), {}, cell(0, c.kind)));
    auto* box = qobject_cast<QDoubleSpinBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
    // Selects the present text so that the typed keys replace it instead of being added to it.
    box->selectAll();
    QTest::keyClicks(box, c.typed);
    // Turns the typed text into a value now, without waiting for Enter or a loss of focus.
    box->interpretText();
    EXPECT_DOUBLE_EQ(box->value(), c.shown) << c.typed.toStdString();
  }
}

// Runs one edit through the delegate as the view would: create the editor, load it, change it,
// store it. Typing 3 fits between 2.5 and 4 and changes IIIa alone; typing 5 exceeds IIIb, which
// is raised from 4 to 5 so the values do not fall from group to group.
TEST_F(RulesView, EditingTheIIIaCellInTheViewStoresMonotoneGroups) {
  auto* delegate = static_cast<ContextDistanceRulesItemDelegate*>(view->itemDelegate());
  struct Case {
    double typed;
    std::array<double, 4> after;
  };
  for (const Case& c : std::vector<Case>{{3.0, {1.0, 2.5, 3.0, 4.0}}, {5.0, {1.0, 2.5, 5.0, 5.0}}}) {
    // IIIa starts at 2.0, below the 2.5 of II, and the values are written again for each case so
    // the second does not build on the first. Indices 3 to 6 of the context are the groups I, II,
    // IIIa and IIIb.
    const std::array<double, 4> before{1.0, 2.5, 2.0, 4.0};
    for (int k = 0; k < 4; ++k) s.context().set_value(3 + k, AnalysisSession::A, AnalysisSession::B, before[k]);
    model->reset();
    // Taken after the reset, because a reset invalidates the indexes handed out before it.
    const QModelIndex index = cell(0, RuleColumnKind::CreepageIIIa);
    std::unique_ptr<QWidget> editor(delegate->createEditor(view->viewport(), {}, index));
    delegate->setEditorData(editor.get(), index);
    auto* box = qobject_cast<QDoubleSpinBox*>(editor.get());
    EXPECT_EQ(box->value(), 2.0);
    box->setValue(c.typed);
    delegate->setModelData(editor.get(), view->model(), index);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(s.context().value(3 + k, AnalysisSession::A, AnalysisSession::B), c.after[k]) << c.typed << " " << k;
    // The notification reset the model: the view shows the stored value.
    EXPECT_EQ(cell(0, RuleColumnKind::CreepageIIIa).data(Rules::ValueRole).toDouble(), c.after[2]);
  }
}

TEST_F(RulesView, HighlightedCellsArePaintedWithTheirBackground) {
  s.apply_table();
  model->reset();
  model->set_values({model->index(0, column_of(RuleColumnKind::Clearance))}, 7.0);  // individual
  QApplication::processEvents();
  // Grabs the viewport anew on each call, so it sees the current painting, and reads a point just
  // inside the cell's top left corner, where it meets the background and not the text.
  auto pixel = [&](const QModelIndex& index) {
    const QImage image = view->viewport()->grab().toImage();
    const QRect r = view->visualRect(index);
    return image.pixelColor(r.left() + 3, r.top() + 2).rgb();
  };
  const QModelIndex individual = cell(0, RuleColumnKind::Clearance);
  EXPECT_EQ(pixel(individual), QColor(204, 235, 255).rgb());
  // C's clearance is raised by the permanent-voltage factor.
  EXPECT_EQ(pixel(cell(1, RuleColumnKind::Clearance)), QColor(147, 47, 154).lighter(250).rgb());
  // A plain value cell keeps the default painting, not the highlight.
  EXPECT_EQ(pixel(cell(0, RuleColumnKind::ClearanceVoltage)), view->palette().color(QPalette::Base).rgb());
  // Selected, the highlight darkens by its HSV value.
  view->selectionModel()->select(individual, QItemSelectionModel::ClearAndSelect);
  QApplication::processEvents();
  QColor expected = QColor(204, 235, 255);
  int h, sat, v, a;
  expected.getHsv(&h, &sat, &v, &a);
  // Hue and saturation stay and only the value drops: for this colour it is 255, and 255 * 0.863 =
  // 220.065 is cut to 220.
  expected = QColor::fromHsv(h, sat, int(v * 0.863), a).toRgb();
  EXPECT_EQ(pixel(individual), expected.rgb());
}

TEST_F(RulesView, MenuShowsCommentForTargetsSharingOneComment) {
  struct Case {
    const char* name;
    const wchar_t* comment_b;
    const wchar_t* comment_c;
    std::vector<RuleColumnKind> kinds;
    std::vector<QString> shown;
  };
  // Rows B and C are selected together, with kinds[0] taken from B's row and kinds[1] from C's.
  // Two empty comments count as equal; a single value cell in the selection is enough to drop the
  // entry, and with no entry left the menu does not open.
  const std::vector<Case> cases = {
      {"equal comments", L"x", L"x", {RuleColumnKind::Target, RuleColumnKind::Target}, {"Comment"}},
      {"both empty", L"", L"", {RuleColumnKind::Target, RuleColumnKind::Target}, {"Comment"}},
      {"different comments", L"x", L"y", {RuleColumnKind::Target, RuleColumnKind::Target}, {}},
      {"a value cell among them", L"x", L"x", {RuleColumnKind::Target, RuleColumnKind::Clearance}, {}},
  };
  for (const Case& c : cases) {
    s.context().set_comment(AnalysisSession::A, AnalysisSession::B, c.comment_b);
    s.context().set_comment(AnalysisSession::A, AnalysisSession::C, c.comment_c);
    // Closes the menu of the case before, which would otherwise still be visible and hide a menu
    // that failed to open.
    menu->menu().hide();
    view->selectionModel()->clearSelection();
    view->selectionModel()->select(cell(0, c.kinds[0]), QItemSelectionModel::Select);
    view->selectionModel()->select(cell(1, c.kinds[1]), QItemSelectionModel::Select);
    view->show_menu(view->visualRect(cell(0, c.kinds[0])).center());
    EXPECT_EQ(visible_actions(), c.shown) << c.name;
    EXPECT_EQ(menu->menu().isVisible(), !c.shown.empty()) << c.name;
  }
  // An empty selection shows nothing.
  menu->menu().hide();
  view->selectionModel()->clearSelection();
  view->show_menu({5, 5});
  EXPECT_FALSE(menu->menu().isVisible());
}

TEST_F(RulesView, CommentEnteredIsStoredAndShownAfterTheNotification) {
  s.context().set_comment(AnalysisSession::A, AnalysisSession::B, L"old");
  s.context().set_comment(AnalysisSession::A, AnalysisSession::C, L"old");
  view->selectionModel()->select(cell(0, RuleColumnKind::Target), QItemSelectionModel::Select);
  view->selectionModel()->select(cell(1, RuleColumnKind::Target), QItemSelectionModel::Select);
  view->show_menu({5, 5});
  menu->actions()[0]->trigger();
  // Both targets share \"old\", so that text is offered as the starting point of the edit.
  EXPECT_EQ(prompt->shown_comment, L"old");
  EXPECT_EQ(s.context().comment(AnalysisSession::A, AnalysisSession::B), L"checked");
  EXPECT_EQ(s.context().comment(AnalysisSession::A, AnalysisSession::C), L"checked");
  // No reset is called here, so the new text can reach the cells only through the notification the
  // action caused.
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(cell(row, RuleColumnKind::Target).data(Rules::CommentRole).toString(), "checked");
}

TEST_F(RulesView, GalopTagsAskForDistancesOnlyForTheFirstTag) {
  view->selectionModel()->select(cell(0, RuleColumnKind::Target), QItemSelectionModel::Select);
  view->show_menu({5, 5});
  QAction* add = menu->actions()[1];
  add->trigger();  // cancelled
  EXPECT_EQ(prompt->asked, 1);
  EXPECT_FALSE(model->has_galop_tags());
  EXPECT_EQ(s.context().galop_distance(), KestElectrics::GalopDistance{});
  prompt->galop = ContextDistanceRulesPrompt::GalopPromptResult{{10.0, 20.0}, false};
  // The cancelled attempt changed nothing, so the cell the menu was opened for still stands and
  // the same action can run again without reopening it.
  add->trigger();
  EXPECT_EQ(prompt->asked, 2);
  EXPECT_TRUE(s.context().has_galop_tag(AnalysisSession::A, AnalysisSession::B));
  EXPECT_FALSE(s.context().has_galop_tag(AnalysisSession::A, AnalysisSession::C));
  EXPECT_EQ(s.context().galop_distance(), (KestElectrics::GalopDistance{10.0, 20.0}));
  // The menu has to be opened again to take up the new selection; now C's row is meant and B's is
  // left alone.
  view->selectionModel()->select(cell(1, RuleColumnKind::Target), QItemSelectionModel::ClearAndSelect);
  view->show_menu({5, 5});
  add->trigger();  // a context with tags asks nothing
  EXPECT_EQ(prompt->asked, 2);
  EXPECT_TRUE(s.context().has_galop_tag(AnalysisSession::A, AnalysisSession::C));
}

TEST_F(RulesView, FailuresEndAtTheActionWithTheSessionUnchanged) {
  quorlitex::testing::ScopedRecordingLogger logger({L"Quorlitex"});
  prompt->fail = true;
  view->selectionModel()->select(cell(0, RuleColumnKind::Target), QItemSelectionModel::Select);
  view->show_menu({5, 5});
  int notified = 0;
  KestEventSystem::Slot<void()> counter{[&] { ++notified; }, 10};
  s.active.changed.connect(counter);
  // Each of these three actions asks the prompt, which throws. Qt does not support exceptions that
  // leave a slot it called, so each must be caught inside the action; that gives one log line per
  // action, three in all.
  for (QAction* a : {menu->actions()[0], menu->actions()[1], menu->actions()[5]}) EXPECT_NO_THROW(a->trigger());
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(s.context().comment(AnalysisSession::A, AnalysisSession::B), L"");
  EXPECT_FALSE(s.context().has_galop_tags());
  ASSERT_EQ(logger->lines().size(), 3u);
  EXPECT_EQ(logger->lines()[0].severity, KestUtil::Logger::Error);
  EXPECT_EQ(logger->texts()[0], L"Comment failed: prompt broke");

  // A cell editor whose row vanished before it closed.
  auto* delegate = static_cast<ContextDistanceRulesItemDelegate*>(view->itemDelegate());
  // An index of the source model for row 1, C's row. Below, the targets shrink to B alone, so
  // after the reset this row no longer exists while the index and its editor do.
  const QModelIndex stale = model->index(1, column_of(RuleColumnKind::Clearance));
  std::unique_ptr<QWidget> editor(delegate->createEditor(view->viewport(), {}, stale));
  static_cast<QDoubleSpinBox*>(editor.get())->setValue(4.0);
  const auto& nets = s.session().current_domain().electric_nets_const();
  s.context().set_entities({nets.entity(AnalysisSession::A)}, {nets.entity(AnalysisSession::B)});
  model->reset();
  EXPECT_NO_THROW(delegate->setModelData(editor.get(), model, stale));
  EXPECT_EQ(notified, 0);
  // The 4.0 in the editor was meant for C and must not land on B, the row that is left. The
  // refusal is logged as the fourth line and notifies nobody.
  EXPECT_EQ(s.context().value(1, AnalysisSession::A, AnalysisSession::B), 0.0);
  EXPECT_EQ(logger->lines().size(), 4u);
}

}  // namespace
