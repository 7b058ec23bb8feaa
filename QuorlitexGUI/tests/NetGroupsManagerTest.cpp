// The net groups dialog: the read-only viewer table, voltage and name edits with their order
// and naming rules, colours, and Save, Reload, Cancel and the closing question putting the
// groups and the nets' group indices back.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetGroupsManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace quorlitex {
namespace {

using KestElectrics::kUnsetVoltage;
using KestElectrics::NetGroup;

// Groups "Alpha" (nets 0, 1), "beta" (net 2), "Gamma" (net 3); net 4 in none.
struct GroupsDialogFixture {
  // The dialog is built on *active, so active has to outlive it; the declaration order gives that,
  // and the destructor drops the dialog first as well.
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  std::unique_ptr<NetGroupsManager> dialog;
  // Holds the default locale from before the fixture, since members are initialised ahead of the
  // constructor body that calls setDefault(); the destructor puts it back.
  QLocale saved_locale;
  std::vector<QString> questions;
  // Cancel leaves the dialog open on close(), so a test that wants the closing question to end it
  // must set Yes or No first.
  QMessageBox::StandardButton answer = QMessageBox::Cancel;

  GroupsDialogFixture() {
    // Voltage texts are read and shown in the default locale. Expectations such as "1.234 kV" need
    // the English one, whatever the machine uses.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto session = QuorlitexCore::create_session();
    session->reset_domains();
    auto& dn = session->current_domain().electric_nets();
    const int groups_of[] = {0, 0, 1, 2, -1};
    for (int g : groups_of) {
      auto& n = dn.nets().emplace_back(KestElectrics::ConductiveElementList{});
      n.set_kind_potential();
      n.set_group_index(g);
    }
    for (const wchar_t* name : {L"Alpha", L"beta", L"Gamma"}) dn.net_groups().emplace_back(name);
    dn.net_groups()[0].set_color_components(10, 20, 30);
    // The groups' member_nets() come from the nets' group indices, so this runs once both lists
    // are filled: indices {0, 0, 1, 2, -1} give Alpha {0, 1}, beta {2} and Gamma {3}.
    dn.rebuild_group_members();
    active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                              std::make_unique<QuorlitexCore::OptionsAccess>());
    dialog = std::make_unique<NetGroupsManager>(nullptr, *active);
    dialog->SetAsk([this](const QString& q) {
      questions.push_back(q);
      return answer;
    });
    dialog->FillGroupsModel();
  }
  ~GroupsDialogFixture() {
    dialog.reset();
    QLocale::setDefault(saved_locale);
  }
  const std::vector<NetGroup>& groups() const { return active->read().current_domain().electric_nets_const().net_groups(); }
  std::vector<std::wstring> names() const {
    std::vector<std::wstring> out;
    for (const auto& g : groups()) out.push_back(g.name());
    return out;
  }
  // The group name of each net ("" for none).
  std::vector<std::wstring> net_groups() const {
    // Compares by name because re-sorting the groups renumbers them, so an equal index would not
    // mean the same group. A net in no group has a negative index, which must be caught before the
    // lookup.
    std::vector<std::wstring> out;
    for (const auto& n : active->read().current_domain().electric_nets_const().nets()) {
      out.push_back(n.group_index() >= 0 ? groups()[std::size_t(n.group_index())].name() : L"");
    }
    return out;
  }
  QStandardItem* cell(int row, int column) const { return dialog->Model()->item(row, column); }
  // Runs the dialog editable; `body` acts while it is open.
  bool run_editable(const std::function<void()>& body) {
    // The runner takes the place of a blocking event loop: body runs straight through on the shown
    // dialog, and RunEditable() returns after it.
    dialog->SetRunner([&](QDialog& d) {
      d.show();
      body();
      // A body may leave the dialog open, for instance when Save is disabled and its click() does
      // nothing. hide() sends no close event, so the closing question is not asked here.
      if (d.isVisible()) d.hide();
    });
    return dialog->RunEditable();
  }
};

TEST(NetGroupsDialog, ViewerTableIsReadOnlyAndCancelCloses) {
  GroupsDialogFixture f;
  bool visible_inside = false;
  f.dialog->SetRunner([&](QDialog& d) {
    d.show();
    visible_inside = d.isVisible();
    EXPECT_EQ(d.windowTitle(), "Net Groups");
    EXPECT_TRUE(f.dialog->Form().frameButtons->isHidden());
    EXPECT_TRUE(f.dialog->Form().buttonSave->isHidden());
    EXPECT_TRUE(f.dialog->Form().buttonReload->isHidden());
    EXPECT_FALSE(f.dialog->Form().buttonCancel->isHidden());
    // A failed ASSERT leaves only this lambda; Run() still returns and the checks after it are
    // still made.
    ASSERT_EQ(f.dialog->Model()->rowCount(), 3);
    for (int c = 0; c < 5; ++c) EXPECT_FALSE(f.cell(0, c)->isEditable()) << c;
    EXPECT_EQ(f.cell(0, 0)->text(), "Alpha");
    // The fixture sets no voltage, so this is the value a new group starts with.
    EXPECT_EQ(f.cell(0, 2)->text(), "1 V");
    EXPECT_EQ(f.cell(0, 4)->background().color(), QColor(10, 20, 30));
    EXPECT_EQ(f.cell(1, 4)->text(), "-");
    EXPECT_EQ(f.cell(2, 3)->data(NetGroupsManager::kGroupRole).toInt(), 2);
    // Clicks on a colour do nothing without editing; the colour tool does nothing either.
    f.dialog->ChooseColor(f.cell(1, 4)->index());
    f.dialog->OnAssignColors();
    f.dialog->Form().buttonCancel->click();
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_FALSE(f.dialog->Run());
  EXPECT_TRUE(visible_inside);
  // A first component of -1 means the group has no colour, the state shown as "-" in the table;
  // the two colour calls above must not have changed it.
  EXPECT_EQ(f.groups()[1].color_components()[0], -1);
  EXPECT_TRUE(f.questions.empty());
}

TEST(NetGroupsDialog, VoltageEditsKeepTheOrder) {
  // Voltages are raw hundredths of a volt, and kUnsetVoltage stands for a blank cell. The max
  // fields belong to column 2, which is stored through rated_voltage_raw(), and the rated fields
  // to column 3, stored through max_voltage_raw().
  struct Case {
    const char* what;
    int column;
    int min_before, max_before, rated_before;  // columns 1, 2, 3
    const char* typed;
    int min_after, max_after, rated_after;
    const char* shown;
  };
  const int U = kUnsetVoltage;
  // The columns must rise strictly from 1 to 3 where they are set, so an equal neighbour is
  // refused as well. Only column 2 may not be cleared. From 1000 V on the fraction is dropped:
  // 1234.56 becomes 1234 V, raw 123400. After a refused entry both the raw value and the cell text
  // are the earlier ones.
  const Case cases[] = {
      {"230 into the maximum", 2, U, 100, U, "230", U, 23000, U, "230 V"},
      {"whole volts above 1000 V", 2, U, 100, U, "1234.56", U, 123400, U, "1.234 kV"},
      {"unknown unit refused", 2, U, 100, U, "12 mV", U, 100, U, "1 V"},
      {"no number", 2, U, 100, U, "abc", U, 100, U, "1 V"},
      {"a million volts", 2, U, 100, U, "2,000,000", U, 100, U, "1 V"},
      {"clearing the maximum refused", 2, U, 100, U, "", U, 100, U, "1 V"},
      {"maximum equal to the minimum", 2, 1000, 2000, U, "10", 1000, 2000, U, "20 V"},
      {"maximum equal to the rated", 2, U, 2000, 3000, "30", U, 2000, 3000, "20 V"},
      {"clearing the minimum", 1, 1000, 2000, U, "", U, 2000, U, ""},
      {"minimum below maximum", 1, U, 2000, U, "5", 500, 2000, U, "5 V"},
      {"rated equal to maximum", 3, U, 2000, U, "20", U, 2000, U, ""},
      {"rated above maximum", 3, U, 2000, U, "40", U, 2000, 4000, "40 V"},
      {"clearing the rated", 3, U, 2000, 3000, "", U, 2000, U, ""},
  };
  for (const Case& c : cases) {
    GroupsDialogFixture f;
    {
      // w lives only in this block, so the write access is given up before the dialog runs.
      auto w = f.active->write();
      NetGroup& g = w->current_domain().electric_nets().net_groups()[0];
      g.set_min_voltage_raw(c.min_before);
      g.set_rated_voltage_raw(c.max_before);
      g.set_max_voltage_raw(c.rated_before);
    }
    f.run_editable([&] {
      ASSERT_TRUE(f.cell(0, c.column)->isEditable());
      f.cell(0, c.column)->setText(c.typed);
      // Checked right after setText() because the dialog corrects the cell while handling that
      // change, before Save is clicked.
      EXPECT_EQ(f.cell(0, c.column)->text(), c.shown) << c.what;
      f.dialog->Form().buttonSave->click();
    });
    const NetGroup& g = f.groups()[0];
    EXPECT_EQ(g.min_voltage_raw(), c.min_after) << c.what;
    EXPECT_EQ(g.rated_voltage_raw(), c.max_after) << c.what;
    EXPECT_EQ(g.max_voltage_raw(), c.rated_after) << c.what;
  }
}

TEST(NetGroupsDialog, GermanKilovolts) {
  GroupsDialogFixture f;
  // Has to follow the fixture, whose constructor sets the US locale. The comma is now the decimal
  // sign, so "1,5 kV" is 1500 V, raw 150000; the fixture's destructor restores the locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  f.run_editable([&] {
    f.cell(0, 2)->setText("1,5 kV");
    EXPECT_EQ(f.cell(0, 2)->text(), "1,5 kV");
    f.dialog->Form().buttonSave->click();
  });
  EXPECT_EQ(f.groups()[0].rated_voltage_raw(), 150000);
}

TEST(NetGroupsDialog, RenamesAreCheckedAndResortKeepingMembers) {
  struct Case {
    const char* what;
    QString typed;
    std::vector<std::wstring> names;
    std::wstring renamed;  // the first group's name afterwards
    std::wstring warning;
  };
  // Groups sort without regard to case: by character code "Gamma" would come before "beta". A
  // refused name leaves the list as it was and logs one warning, while surrounding spaces are kept
  // as part of the name.
  const Case cases[] = {
      {"moves to its sorted place", "zeta", {L"beta", L"Gamma", L"zeta"}, L"zeta", L""},
      {"name of another group", "Gamma", {L"Alpha", L"beta", L"Gamma"}, L"Alpha",
       L"Net name 'Gamma' is already in use!"},
      {"its own name counts too", "Alpha", {L"Alpha", L"beta", L"Gamma"}, L"Alpha",
       L"Net name 'Alpha' is already in use!"},
      {"outside space to tilde", QString::fromUtf8("\xC3\x84pfel"), {L"Alpha", L"beta", L"Gamma"}, L"Alpha",
       L"Net name '\u00c4pfel' is invalid: only ASCII characters are allowed!"},
      {"empty", "", {L"Alpha", L"beta", L"Gamma"}, L"Alpha",
       L"Net name '' is invalid: only ASCII characters are allowed!"},
      {"spaces around", " Alpha ", {L" Alpha ", L"beta", L"Gamma"}, L" Alpha ", L""},
  };
  for (const Case& c : cases) {
    // Made anew for each case so that texts() holds that case's warnings alone, and declared
    // before the fixture so that it outlives the dialog.
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    GroupsDialogFixture f;
    const std::vector<std::wstring> before = f.net_groups();
    f.run_editable([&] {
      // The unchanged text emits no change; the handler sees it as an edit all the same.
      if (f.cell(0, 0)->text() == c.typed) f.dialog->OnItemChanged(f.cell(0, 0));
      else f.cell(0, 0)->setText(c.typed);
      f.dialog->Form().buttonSave->click();
    });
    EXPECT_EQ(f.names(), c.names) << c.what;
    auto expected = before;
    // Only the renamed group's nets change their name. For "zeta" the expected list is {zeta,
    // zeta, beta, Gamma, ""}, although the indices beneath go from {0, 0, 1, 2, -1} to {2, 2, 0,
    // 1, -1}.
    for (auto& name : expected) {
      if (name == L"Alpha") name = c.renamed;
    }
    EXPECT_EQ(f.net_groups(), expected) << c.what;
    const auto texts = log->texts();
    if (c.warning.empty()) {
      EXPECT_TRUE(texts.empty()) << c.what;
    } else {
      EXPECT_EQ(texts, std::vector<std::wstring>({c.warning})) << c.what;
    }
  }
}

// A rename that re-sorts the groups, undone by each way of putting the groups back: the nets
// must return to the groups they had.
TEST(NetGroupsDialog, RestoringGroupsRestoresTheNetsGroups) {
  struct Case {
    const char* what;
    std::function<void(GroupsDialogFixture&)> undo;
    bool accepted;
  };
  const Case cases[] = {
      {"Reload", [](GroupsDialogFixture& f) { f.dialog->Form().buttonReload->click(); f.dialog->Form().buttonCancel->click(); },
       false},
      {"Cancel", [](GroupsDialogFixture& f) { f.dialog->Form().buttonCancel->click(); }, false},
      {"closing, answer No",
       [](GroupsDialogFixture& f) {
         // Set before close(), which asks the question at once; the fixture's default answer would
         // keep the dialog open and the rename in place.
         f.answer = QMessageBox::No;
         f.dialog->close();
       },
       false},
  };
  for (const Case& c : cases) {
    GroupsDialogFixture f;
    const std::vector<std::wstring> before = f.net_groups();
    const bool accepted = f.run_editable([&] {
      f.cell(0, 0)->setText("zeta");  // Alpha goes last: every index moves
      EXPECT_EQ(f.names(), (std::vector<std::wstring>{L"beta", L"Gamma", L"zeta"}));
      EXPECT_TRUE(f.dialog->Form().buttonReload->isEnabled());
      c.undo(f);
    });
    EXPECT_EQ(accepted, c.accepted) << c.what;
    EXPECT_EQ(f.names(), (std::vector<std::wstring>{L"Alpha", L"beta", L"Gamma"})) << c.what;
    EXPECT_EQ(f.net_groups(), before) << c.what;
    // Membership is held in both directions, so the group's own set of nets is checked besides the
    // nets' indices.
    EXPECT_EQ(f.groups()[0].member_nets(), (std::set<int>{0, 1})) << c.what;
  }
}

TEST(NetGroupsDialog, ClosingQuestionYesSavesCancelStays) {
  GroupsDialogFixture f;
  bool stayed = false;
  const bool accepted = f.run_editable([&] {
    f.cell(1, 2)->setText("48");
    f.answer = QMessageBox::Cancel;
    f.dialog->close();
    // Read here, between the two close() calls, because the dialog is closed once run_editable()
    // returns.
    stayed = f.dialog->isVisible();
    f.answer = QMessageBox::Yes;
    f.dialog->close();
  });
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(f.questions, (std::vector<QString>{"Save changes?", "Save changes?"}));
  EXPECT_EQ(f.groups()[1].rated_voltage_raw(), 4800);
}

TEST(NetGroupsDialog, ColoursChosenAndAssigned) {
  GroupsDialogFixture f;
  QColor offered;
  // Records the colour the chooser is opened with and always picks the same one, so both the
  // offered start value and the stored result can be checked.
  f.dialog->SetColorChooser([&](const QColor& initial) {
    offered = initial;
    return QColor(1, 2, 3);
  });
  f.run_editable([&] {
    EXPECT_FALSE(f.dialog->Form().buttonSave->isEnabled());
    f.dialog->ChooseColor(f.cell(1, 4)->index());
    // Group 1 has no colour yet, so the chooser starts from white; group 0 below starts from its
    // own colour.
    EXPECT_EQ(offered, QColor(255, 255, 255));
    EXPECT_EQ(f.cell(1, 4)->background().color(), QColor(1, 2, 3));
    EXPECT_TRUE(f.dialog->Form().buttonSave->isEnabled());
    f.dialog->ChooseColor(f.cell(0, 4)->index());
    EXPECT_EQ(offered, QColor(10, 20, 30));
    f.dialog->Form().toolColors->click();
    f.dialog->Form().buttonSave->click();
  });
  // The colour tool ran after both choices, so every group ends with the default colour of its
  // index and neither the chosen (1, 2, 3) nor the fixture's (10, 20, 30) remains.
  for (int i = 0; i < 3; ++i) {
    const auto c = f.groups()[std::size_t(i)].color_components();
    EXPECT_EQ((std::array<int, 3>{c[0], c[1], c[2]}), KestElectrics::default_group_color(i)) << i;
  }
}

}  // namespace
}  // namespace quorlitex
