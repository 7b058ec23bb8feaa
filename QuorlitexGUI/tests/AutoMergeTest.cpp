// Auto merge of nets: the options dialog and its remembered choices, the candidates dialog
// (alternating colours, undo blocked while open, rows selecting nets) and the merge of the
// checked nets.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDoubleSpinBox>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTreeView>

#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

// Nets N0..N5, net i holding element i. Elements 0 and 1 touch (0.0005 mm), 2 and 3 lie
// 0.3 mm apart, 4 and 5 0.8 mm. Net 5 is in a group.
struct MergeFixture {
  // Declared before the picking and the panel, which are built on this session, so that it is
  // destroyed after them.
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QMainWindow window;
  Ui::Window form;
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>([](bool, bool) {});
  std::unique_ptr<Picking> picking;
  std::unique_ptr<UiNets> panel;
  // Texts the panel would show in message boxes, collected here so that no box waits for a click.
  std::vector<QString> boxes;
  // Sets the options dialog's controls, then presses "Search" or "Cancel".
  std::function<void(QDialog&)> options;

  // Fills the session completely before it is moved into the ActiveSession. The references data
  // and dn point into the session and are used only up to that move.
  MergeFixture() {
    auto session = QuorlitexCore::create_session();
    session->reset_domains();
    auto& data = session->m_conductive_element_data;
    // The nets below keep references to these elements, so the vector gets its final size first;
    // growing it later could leave the references dangling.
    data.elements.resize(6);
    auto& dn = session->current_domain().electric_nets();
    for (int i = 0; i < 6; ++i) {
      auto& n = dn.nets().emplace_back(KestElectrics::ConductiveElementList{std::cref(data.elements[std::size_t(i)])});
      n.set_name(L"N" + std::to_wstring(i));
    }
    // Distances are keyed by element pair with the lower index first. Only three pairs have an
    // entry, so the sets found can only be N0+N1, N2+N3 and N4+N5, depending on the threshold: 0.5
    // takes the first two pairs and leaves out the one at 0.8.
    data.pair_distances[{0, 1}] = {0.0005};
    data.pair_distances[{2, 3}] = {0.3};
    data.pair_distances[{4, 5}] = {0.8};
    dn.net_groups().emplace_back(L"G");
    // The net names its group by index, so the group is added before this line and the member
    // lists are rebuilt after it.
    dn.nets()[5].set_group_index(0);
    dn.rebuild_group_members();
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                              std::make_unique<QuorlitexCore::OptionsAccess>());
    picking = std::make_unique<Picking>(nullptr, undo, active.get());
    form.setupUi(&window);
    panel = std::make_unique<UiNets>(&form, undo, *active, *resources);
    UiNets::Hooks hooks;
    hooks.picking = picking.get();
    hooks.main_window = &window;
    hooks.message_box = [this](const QString& text) { boxes.push_back(text); };
    // Stands in for running the dialog modally: it is shown, and the test's function sets the
    // controls and presses a button in the same call. The options are therefore already answered
    // when openAutoMergeDialog() returns.
    hooks.run_merge_options = [this](QDialog& d) {
      d.show();
      if (options) options(d);
    };
    panel->SetHooks(std::move(hooks));
    panel->initialize();
  }
  // Closes a candidates dialog that is still open while the panel exists, then destroys the panel
  // by hand. The members boxes and options are declared after the panel and would otherwise die
  // before it, although its hooks use both.
  ~MergeFixture() {
    if (QDialog* d = panel->MergeDialog()) d->reject();
    panel.reset();
  }
  // Sets the scope, the threshold and the kind of search, and clicks last so that the search sees
  // all three. Checking one radio button is meant to release its partner, so only the wanted one
  // is set.
  static void search(QDialog& d, bool current, double threshold, bool nearest) {
    (current ? d.findChild<QRadioButton*>("mergeCurrentSelection") : d.findChild<QRadioButton*>("mergeAllNets"))
        ->setChecked(true);
    d.findChild<QDoubleSpinBox*>("mergeThreshold")->setValue(threshold);
    (nearest ? d.findChild<QRadioButton*>("mergeNearestOnly") : d.findChild<QRadioButton*>("mergeAllInside"))
        ->setChecked(true);
    d.findChild<QPushButton*>("mergeSearch")->click();
  }
  // Returns null when no candidates dialog is open, which is why tests assert on it before reading
  // rows. The cast relies on the view holding the item model directly, with no proxy in between.
  QStandardItemModel* candidates() const {
    QDialog* d = panel->MergeDialog();
    return d ? static_cast<QStandardItemModel*>(d->findChild<QTreeView*>("mergeCandidates")->model()) : nullptr;
  }
  std::size_t net_count() const { return active->read().current_domain().electric_nets_const().nets().size(); }
};

TEST(AutoMerge, ThresholdZeroMergesTouchingNets) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  MergeFixture f;
  // A threshold of 0.0 still finds the pair at 0.0005 mm, so nets that touch within a tiny gap
  // count as touching.
  f.options = [](QDialog& d) { MergeFixture::search(d, false, 0.0, false); };
  // click() does nothing on a disabled button, so the button is enabled by hand first.
  f.form.buttonAutoMerge->setEnabled(true);
  f.form.buttonAutoMerge->click();
  ASSERT_NE(f.candidates(), nullptr);
  EXPECT_TRUE(f.panel->IsMergeDialogOpen());
  EXPECT_TRUE(f.undo->IsBlocked());
  EXPECT_EQ(f.candidates()->rowCount(), 2);
  EXPECT_EQ(f.candidates()->item(1, 1)->text(), "N1");
  EXPECT_EQ(f.candidates()->item(1, 0)->checkState(), Qt::Checked);
  f.panel->MergeDialog()->findChild<QPushButton*>("mergeMerge")->click();
  EXPECT_FALSE(f.panel->IsMergeDialogOpen());
  EXPECT_FALSE(f.undo->IsBlocked());
  // Two nets became one, so 6 nets drop to 5.
  EXPECT_EQ(f.net_count(), 5u);
  EXPECT_TRUE(f.boxes.empty());
}

TEST(AutoMerge, SetsAlternateColoursAndRowsSelectNets) {
  MergeFixture f;
  f.options = [](QDialog& d) { MergeFixture::search(d, false, 0.5, false); };
  f.panel->openAutoMergeDialog();
  QStandardItemModel* m = f.candidates();
  ASSERT_NE(m, nullptr);
  // With 0.5 the pairs at 0.0005 and 0.3 qualify and the one at 0.8 does not: two sets of two
  // nets, four rows.
  ASSERT_EQ(m->rowCount(), 4);
  const QStringList names = {m->item(0, 1)->text(), m->item(1, 1)->text(), m->item(2, 1)->text(),
                             m->item(3, 1)->text()};
  EXPECT_EQ(names, QStringList({"N0", "N1", "N2", "N3"}));
  // The first set keeps the default text colour and the second gets the blue one, so neighbouring
  // sets can be told apart.
  EXPECT_EQ(m->item(0, 1)->foreground().style(), Qt::NoBrush);
  EXPECT_EQ(m->item(2, 1)->foreground().color(), QColor(52, 160, 229));
  // Row 3 is N3 in the second set. The first role holds the set's index counted from 0, here 1,
  // and the second the index of the net, here 3.
  EXPECT_EQ(m->item(3, 0)->data(Qt::UserRole + 1).toInt(), 1);
  EXPECT_EQ(m->item(3, 0)->data(Qt::UserRole + 2).toInt(), 3);
  auto* view = f.panel->MergeDialog()->findChild<QTreeView*>("mergeCandidates");
  view->selectionModel()->select(m->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The rows belong to different sets and the Select flag adds to the selection, so the picking
  // has to hold both nets.
  view->selectionModel()->select(m->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(f.picking->IsMode(SelectionMode::ElectricNet));
  EXPECT_EQ(f.picking->GetSelectedNets(), (std::set<int>{1, 2}));
  // Unchecking one net of the second set drops that set.
  m->item(3, 0)->setCheckState(Qt::Unchecked);
  f.panel->MergeDialog()->findChild<QPushButton*>("mergeMerge")->click();
  // Only N0 and N1 merge, 6 to 5. The second set has a single checked net left, and merging it too
  // would have given 4.
  EXPECT_EQ(f.net_count(), 5u);
}

TEST(AutoMerge, CancelAndClosingChangeNothing) {
  // The window's close button and the Cancel button have to end alike: dialog gone, undo free
  // again, all six nets kept. Each round gets a fresh fixture.
  for (bool close_window : {false, true}) {
    MergeFixture f;
    f.options = [](QDialog& d) { MergeFixture::search(d, false, 0.5, false); };
    f.panel->openAutoMergeDialog();
    ASSERT_NE(f.panel->MergeDialog(), nullptr);
    if (close_window) f.panel->MergeDialog()->close();
    else f.panel->MergeDialog()->findChild<QPushButton*>("mergeCancelCandidates")->click();
    EXPECT_FALSE(f.panel->IsMergeDialogOpen()) << close_window;
    EXPECT_FALSE(f.undo->IsBlocked()) << close_window;
    EXPECT_EQ(f.net_count(), 6u) << close_window;
  }
}

TEST(AutoMerge, NothingFoundIsReported) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  MergeFixture f;
  f.options = [](QDialog& d) { MergeFixture::search(d, false, 0.1, true); };
  {
    // The inner block gives the write access back before the dialog is opened. With the touching
    // pair erased the smallest distance left is 0.3, above the threshold of 0.1, so the search
    // comes up empty.
    auto w = f.active->write();
    w->m_conductive_element_data.pair_distances.erase({0, 1});
  }
  f.panel->openAutoMergeDialog();
  EXPECT_EQ(f.panel->MergeDialog(), nullptr);
  EXPECT_FALSE(f.panel->IsMergeDialogOpen());
  // The same text goes to the message box and to the log, once each, and no candidates dialog
  // appears.
  EXPECT_EQ(f.boxes, std::vector<QString>({"No nets found to merge!"}));
  EXPECT_EQ(log->texts(), std::vector<std::wstring>({L"No nets found to merge!"}));
}

TEST(AutoMerge, CurrentSelectionOnlyForFreeUngroupedNetsAndChoicesRemembered) {
  struct Case {
    const char* what;
    std::set<int> picked;
    bool possible;
  };
  // The flag possible stands for two things: the choice is enabled and it is preselected. One
  // grouped net is enough to rule it out, as {2, 5} shows, and then all nets is the preselected
  // choice.
  const Case cases[] = {
      {"nothing picked", {}, false},
      {"a plain net", {2}, true},
      {"a grouped net", {2, 5}, false},
  };
  for (const Case& c : cases) {
    MergeFixture f;
    f.picking->SetSelection(SelectionMode::ElectricNet, c.picked, 3);
    bool enabled = false, checked = false;
    f.options = [&](QDialog& d) {
      enabled = d.findChild<QRadioButton*>("mergeCurrentSelection")->isEnabled();
      checked = d.findChild<QRadioButton*>("mergeCurrentSelection")->isChecked();
      EXPECT_EQ(d.findChild<QRadioButton*>("mergeAllNets")->isChecked(), !c.possible) << c.what;
      // The choices are changed and the dialog is then cancelled, so the second opening shows that
      // they are remembered even without a search.
      d.findChild<QDoubleSpinBox*>("mergeThreshold")->setValue(0.7);
      d.findChild<QRadioButton*>("mergeNearestOnly")->setChecked(true);
      d.move(120, 130);
      d.findChild<QPushButton*>("mergeCancel")->click();
    };
    f.panel->openAutoMergeDialog();
    EXPECT_EQ(enabled, c.possible) << c.what;
    EXPECT_EQ(checked, c.possible) << c.what;
    EXPECT_EQ(f.panel->MergeDialog(), nullptr) << c.what;
    // Reopening shows the last threshold and choice.
    double threshold = 0.0;
    // Both variables start with values other than the expected 0.7 and true, so the checks fail if
    // the second dialog never runs.
    bool nearest = false;
    f.options = [&](QDialog& d) {
      threshold = d.findChild<QDoubleSpinBox*>("mergeThreshold")->value();
      nearest = d.findChild<QRadioButton*>("mergeNearestOnly")->isChecked();
      d.findChild<QPushButton*>("mergeCancel")->click();
    };
    f.panel->openAutoMergeDialog();
    EXPECT_DOUBLE_EQ(threshold, 0.7) << c.what;
    EXPECT_TRUE(nearest) << c.what;
  }
}

}  // namespace
}  // namespace quorlitex
