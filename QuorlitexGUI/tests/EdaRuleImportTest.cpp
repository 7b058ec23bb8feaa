// Distance rules of PCB design tools brought into the selected context: the four ECAD formats
// into the inner and outer values, and Zuken tables into clearance and creepage.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "KestECAD/src/RuleSets/EcadRuleModel.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/ConfigIODialog.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/tests/ModalSteps.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

using KestElectrics::Context;
using testing::choose_file;
using testing::click_button;
using testing::ModalSteps;
using EdaFileType = ConfigIODialog::EdaFileType;

// Nets PWR (the source), GND and SIG; the configuration holds the ECAD context "PCB" and the
// standard-table context "Mechanical" (material groups II and IIIa).
struct RuleSession {
  // These are positions in the net list, in the order the constructor appends the names, and the
  // tests also pass them as entity ids to value() and set_value(). Reordering the name loop would
  // silently swap the roles of the nets.
  static constexpr int PWR = 0, GND = 1, SIG = 2;
  QuorlitexCore::ActiveSession active{QuorlitexCore::create_session(), std::make_unique<QuorlitexCore::OptionsAccess>()};
  KestElectrics::ContextUid ecad_uid = 0, mechanical_uid = 0;
  int notified = 0;
  // The lambda keeps a pointer to this object, so a RuleSession must stay where it was
  // constructed. The slot counts nothing until connect() is called.
  KestEventSystem::Slot<void()> count{[this] { ++notified; }};

  RuleSession() {
    auto w = active.write();
    w->reset_domains();
    KestElectrics::Domain& domain = w->current_domain();
    auto& nets = domain.electric_nets();
    for (const wchar_t* name : {L"PWR", L"GND", L"SIG"}) {
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
      nets.nets().back().set_name(name);
    }
    // Runs after the last net is added, because the contexts below fetch their source and targets
    // with entity().
    nets.rebuild_entities();
    KestElectrics::Config& config = domain.configs().emplace_back(L"Configuration");
    Context ecad(L"PCB", Context::Ecad);
    ecad.set_entities({nets.entity(PWR)}, {nets.entity(GND), nets.entity(SIG)});
    // The uid is taken before the context is moved into the configuration. From then on context()
    // finds it again by this uid.
    ecad_uid = ecad.uid();
    Context mechanical(L"Mechanical", Context::StandardTable);
    mechanical.set_entities({nets.entity(PWR)}, {nets.entity(GND), nets.entity(SIG)});
    // All four material groups are set here. Tests that need fewer narrow them with another
    // set_cti_classes() call.
    mechanical.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
    mechanical_uid = mechanical.uid();
    config.add_context(std::move(ecad));
    config.add_context(std::move(mechanical));
    auto& view = w->m_session_view;
    view.select_domain(domain.uid());
    view.select_config(config.uid());
    // The imports write to the selected context, which is "PCB" unless a test calls select()
    // first.
    view.select_context(ecad_uid);
    view.select_source_id(PWR);
  }
  // Called once the test has prepared its values, so that only the signals of the import itself
  // are counted.
  void connect() { active.changed.connect(count); }
  void select(KestElectrics::ContextUid uid) { active.write()->m_session_view.select_context(uid); }
  // Casts away the const of read(), so that tests can prepare and check a context in place without
  // holding a write access.
  QuorlitexCore::Session& session() { return const_cast<QuorlitexCore::Session&>(active.read()); }
  Context& context(KestElectrics::ContextUid uid) {
    // The result of the lookup is dereferenced unchecked, so the uid must belong to one of the two
    // contexts made in the constructor.
    return *session().current_domain().configs().front().find_context(uid);
  }
  Context& ecad() { return context(ecad_uid); }
  Context& mechanical() { return context(mechanical_uid); }
};

// QTemporaryDir deletes its folder when destroyed, so a path returned by write() is usable only as
// long as this object lives.
struct RuleFilesDir {
  QTemporaryDir dir;
  std::wstring write(const QString& name, const std::string& bytes) const {
    // Opened without the Text flag, so the bytes land unchanged and "\n" stays a single byte on
    // each platform. The file is closed when the function returns, before the importer opens it.
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return KestUtil::from_qstring(dir.filePath(name));
  }
};

// Builds one record on one line, so that several rules can be joined by adding the strings. The
// gap goes into both GAP and GENERICCLEARANCE, and the priority is 1 in each record, so two joined
// rules do not differ in rank.
std::string altium_rule(const std::string& gap, const std::string& scope1, const std::string& scope2) {
  return "|RECORD=DXPRule|RULEKIND=Clearance|NETSCOPE=DifferentNets|ENABLED=TRUE|GAP=" + gap + "|GENERICCLEARANCE=" +
         gap + "|PRIORITY=1|LAYERKIND=SameLayer|SCOPE1EXPRESSION=" + scope1 + "|SCOPE2EXPRESSION=" + scope2 + "\n";
}

// The four header lines that the worksheet rows are appended to. Used alone, it makes a worksheet
// without rows.
const std::string cadence_head = "Version:,17.4\nComment:,x\nStates:,a\nColumns:,b\n";

std::string mentor_file(const std::string& classes, const std::string& rules) {
  return "TABLE;CLASS TO CLASS CLEARANCES\n\nSCHEME;FROM NET CLASS;TO NET CLASS;CLEARANCE RULE\n" + classes +
         "\nTABLE;CLEARANCE RULES\n\nNAME;LEVEL;SCHEME;CLEARANCE RULE;INDEX;TYPE;TRACE TO TRACE;PAD TO (TH):PAD (TH)\n" +
         rules;
}

// Inner and outer of (PWR, GND), then of (PWR, SIG).
using EcadValues = std::array<double, 4>;
// An entry that was never written reads as 0 here, so a 0 in the expected arrays means that no
// distance reached that pair.
EcadValues ecad_values(const Context& c) {
  return {c.value(Context::EcadInner, RuleSession::PWR, RuleSession::GND),
          c.value(Context::EcadOuter, RuleSession::PWR, RuleSession::GND),
          c.value(Context::EcadInner, RuleSession::PWR, RuleSession::SIG),
          c.value(Context::EcadOuter, RuleSession::PWR, RuleSession::SIG)};
}

TEST(EdaRuleImport, RuleFilesFillTheEcadValues) {
  struct Case {
    const char* what;
    EdaFileType type;
    QString file;
    std::string text;
    EcadValues values;
    std::vector<std::wstring> warnings;  // before the result line
    // Counts pairs that received a distance, at most two per layer because PWR has two targets.
    // Entries left at 0 are not counted.
    const char* counts;                  // "<inner> inner and <outer> outer"
  };
  // 10 mil is 0.254 mm and 20 mil is 0.508 mm. In the second case the outer rule gives PWR-GND
  // 0.254, but the inner rule's 0.508 is larger and lifts outer as well, while PWR-SIG keeps 0 and
  // 0.254. In the Mentor case the largest of 0.2, 0.25, 0.3 and 0.35 wins for both layers, and the
  // SIG row is ignored because its scheme is not (Master). In the Zuken case the empty second name
  // matches both targets, hence two outer values and one inner.
  const std::vector<Case> cases = {
      {"Altium with only the outer layer class", EdaFileType::Altium, "outer.PcbDoc",
       altium_rule("10mil", "InNetClass('PWR') and InLayerClass('autoGen_OuterLayer')", "All"),
       {0, 0.254, 0, 0.254}, {}, "0 inner and 2 outer"},
      {"Altium with both layer classes", EdaFileType::Altium, "both.PcbDoc",
       altium_rule("10mil", "InNetClass('PWR') and InLayerClass('autoGen_OuterLayer')", "All") +
           altium_rule("20mil", "InNetClass('PWR') and InLayerClass('autoGen_InnerLayer')",
                       "InNetClass('GND') and InLayerClass('autoGen_InnerLayer')"),
       {0.508, 0.508, 0, 0.254}, {}, "1 inner and 2 outer"},
      {"Cadence with equal rules fills inner and outer", EdaFileType::Cadence, "equal.csv",
       cadence_head + "NET CLASS:,PWR,x,0.2\n", {0.2, 0.2, 0.2, 0.2}, {}, "2 inner and 2 outer"},
      {"Cadence with different rules, outer raised to inner", EdaFileType::Cadence, "layers.csv",
       cadence_head + "CLASSCLASS:,N:PWR:N:GND,x,0.1:0.4:0.2\n", {0.4, 0.4, 0, 0}, {}, "1 inner and 1 outer"},
      {"Mentor scheme (Master)", EdaFileType::Mentor, "mentor.csv",
       mentor_file("(Master);PWR;GND;R1\nOther;PWR;SIG;R1\n",
                   "a;LAYER;(Master);R1;1;;0.2;\na;LAYER;(Master);R1;4;;0.25;\na;LAYER;(Master);R1;2;;0.3;0.35\n"),
       {0.35, 0.35, 0, 0}, {}, "1 inner and 1 outer"},
      {"Zuken internal and external sections, a dropped one reported", EdaFileType::Zuken, "rules.mtrx",
       "Internal-Layer-Clearance 3 {\n\"PWR\" \"GND\" 0.3\n}\nExternal-Layer-Clearance 3 {\n\"PWR\" \"\" 0.5\n}\n"
       "Broken 3 {\n\"X\" \"Y\" -1\n}\n",
       {0.3, 0.5, 0, 0.5},
       {L"Skipped section 'Broken' (only Internal-Layer-Clearance and External-Layer-Clearance are supported)"},
       "1 inner and 2 outer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own session, so no distance or comment can carry over from the case
    // before.
    RuleSession s;
    RuleFilesDir files;
    // Values of an earlier import are gone afterwards: the context is cleared first.
    s.ecad().set_value(Context::EcadInner, RuleSession::PWR, RuleSession::SIG, 0.9);
    // The comment is planted next to the value to show that an import clears the texts of a pair
    // too, not just its distances.
    s.ecad().set_comment(RuleSession::PWR, RuleSession::SIG, L"old");
    s.connect();
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    const std::wstring path = files.write(c.file, c.text);
    EXPECT_TRUE(ConfigIODialog::import_rule_set_file(s.active, c.type, path));
    // Compares the doubles with ==, without tolerance, so the conversion from mil has to produce
    // exactly the same number as the literal 0.254.
    EXPECT_EQ(ecad_values(s.ecad()), c.values);
    EXPECT_EQ(s.ecad().comment(RuleSession::PWR, RuleSession::SIG), L"");
    // Clearing the context and writing several values must reach the listeners as a single change.
    EXPECT_EQ(s.notified, 1);
    std::vector<std::wstring> expected = c.warnings;
    expected.push_back(L"Successfully applied " + KestUtil::utf8_to_wide(c.counts) +
                       L" distance values from EDA file '" + path + L"' to context 'PCB'.");
    // The whole list is compared, so an additional message fails the case, and so does a warning
    // logged after the result line.
    EXPECT_EQ(log->texts(), expected);
  }
}

// A file that cannot be read, or one without distances for the context's nets, leaves the
// context as it was and notifies nobody.
TEST(EdaRuleImport, FilesWithoutDistancesLeaveTheContext) {
  struct Case {
    const char* what;
    EdaFileType type;
    QString file;
    std::string text;  // nothing written when empty
    // Either the complete beginning of the "no distances" message or a lone quote. The lone quote
    // marks a load failure, whose text starts directly with the path, and the check at the end of
    // the loop tells the two apart by length.
    std::wstring message_start;
  };
  // The first three files can be read but give nothing for PWR, GND or SIG: a section with another
  // name, rules between classes X and Y, and a header without rows. The last two fail while
  // loading.
  const std::vector<Case> cases = {
      {"Zuken without the layer sections", EdaFileType::Zuken, "other.mtx", "Other 3 {\n\"PWR\" \"GND\" 0.3\n}\n",
       L"Could not find any distance values in EDA file '"},
      {"Altium rules of other classes", EdaFileType::Altium, "other.PcbDoc",
       altium_rule("10mil", "InNetClass('X') and InLayerClass('autoGen_OuterLayer')",
                   "InNetClass('Y') and InLayerClass('autoGen_OuterLayer')"),
       L"Could not find any distance values in EDA file '"},
      {"Cadence worksheet without rows", EdaFileType::Cadence, "empty.csv", cadence_head,
       L"Could not find any distance values in EDA file '"},
      {"missing file", EdaFileType::Mentor, "missing.csv", "", L"'"},
      {"Cadence line it cannot read", EdaFileType::Cadence, "bad.csv", cadence_head + "\nDESIGN:,d,x,0.1\n", L"'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuleSession s;
    RuleFilesDir files;
    // The value and comment show that the context is cleared only after distances were found.
    // Clearing it earlier would lose both when the file turns out to be useless.
    s.ecad().set_value(Context::EcadInner, RuleSession::PWR, RuleSession::GND, 0.9);
    s.ecad().set_comment(RuleSession::PWR, RuleSession::GND, L"kept");
    s.connect();
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    // For an empty text only the path is built, so the importer meets a file that does not exist.
    const std::wstring path =
        c.text.empty() ? KestUtil::from_qstring(files.dir.filePath(c.file)) : files.write(c.file, c.text);
    EXPECT_FALSE(ConfigIODialog::import_rule_set_file(s.active, c.type, path));
    EXPECT_EQ(ecad_values(s.ecad()), (EcadValues{0.9, 0, 0, 0}));
    EXPECT_EQ(s.ecad().comment(RuleSession::PWR, RuleSession::GND), L"kept");
    EXPECT_EQ(s.notified, 0);
    // An ASSERT, because the next checks index the first line and would read past the end of an
    // empty log.
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].severity, KestUtil::Logger::Warning);
    const std::wstring text = log->texts()[0];
    EXPECT_TRUE(text.starts_with(c.message_start + path)) << KestUtil::wide_to_utf8(text);
    // The "no distances" message is known in full and compared whole. A load failure ends with a
    // reason that differs from case to case, so only its beginning is checked.
    if (c.message_start.size() > 1) EXPECT_EQ(text, c.message_start + path + L"' for context 'PCB'!");
    else EXPECT_TRUE(text.starts_with(L"'" + path + L"' could not be loaded: ")) << KestUtil::wide_to_utf8(text);
  }
}

TEST(EdaRuleImport, FindsTablesByTheirExactName) {
  // Two tables share the name "Inner" and differ in their flag, which shows that the first match
  // wins. The result is compared by address, so the function has to return a pointer into the
  // caller's vector, valid only while that vector lives unchanged.
  const std::vector<KestECAD::EcadDistanceRules> tables = {{L"Outer", false}, {L"Inner", false}, {L"Inner", true}};
  EXPECT_EQ(ConfigIODialog::find_distance_rules(tables, L"Inner"), &tables[1]);
  EXPECT_EQ(ConfigIODialog::find_distance_rules(tables, L"Outer"), &tables[0]);
  // Different case, a trailing blank, an empty name and a mere prefix must all miss: names are
  // neither trimmed nor folded.
  for (const wchar_t* name : {L"inner", L"Inner ", L"", L"Inne"})
    EXPECT_EQ(ConfigIODialog::find_distance_rules(tables, name), nullptr) << KestUtil::wide_to_utf8(name);
  EXPECT_EQ(ConfigIODialog::find_distance_rules({}, L"Inner"), nullptr);
}

// Qt takes the patterns between the parentheses as the filter. The Cadence text is expected again
// in the file dialog test below, and the menu test uses a file with the ending cs_.
TEST(EdaRuleImport, FileFilters) {
  EXPECT_EQ(ConfigIODialog::eda_file_filter(EdaFileType::Zuken), "Zuken MTX/MTRX (*.mtx *.mtrx)");
  EXPECT_EQ(ConfigIODialog::eda_file_filter(EdaFileType::Mentor), "Mentor CSV (*.csv *.cs_)");
  EXPECT_EQ(ConfigIODialog::eda_file_filter(EdaFileType::Altium), "Altium ASCII PcbDoc (*.PcbDoc)");
  EXPECT_EQ(ConfigIODialog::eda_file_filter(EdaFileType::Cadence), "Cadence CSV (*.csv)");
}

// Clearance from one table, creepage for each of the context's material groups from the other.
TEST(EdaRuleImport, MechanicalRulesWriteOnlyTheUsedKinds) {
  RuleSession s;
  Context& c = s.mechanical();
  // Fills each kind for PWR-GND before the groups are narrowed to II and IIIa. A write to an
  // unused kind would then show up as a lost 9, while PWR-SIG stays unset to reveal stray writes
  // there.
  for (int kind = Context::Clearance; kind <= Context::CreepageIIIb; ++kind)
    c.set_value(kind, RuleSession::PWR, RuleSession::GND, 9.0);
  c.set_cti_classes({KestElectrics::II, KestElectrics::IIIa});
  // The clearance table knows just the pair PWR-GND, whereas the creepage table has a distance for
  // the class PWR against any other, so it reaches SIG too.
  KestECAD::EcadDistanceRules clearance(L"C", false), creepage(L"K", false);
  clearance.add_class_pair_distance(L"PWR", L"GND", {1.5});
  creepage.add_class_distance(L"PWR", {2.5});
  struct Case {
    const char* what;
    const KestECAD::EcadDistanceRules* clearance;
    const KestECAD::EcadDistanceRules* creepage;
    std::array<double, 6> gnd;  // stored kinds 1 to 6 of (PWR, GND)
    std::array<double, 6> sig;  // the same of (PWR, SIG)
  };
  const double u = -1;  // unset
  // The cases build on each other, since one context is used for all of them: the third starts
  // from the creepage that the second wrote. In the third, PWR-GND gets clearance 1.5, and PWR-SIG
  // goes from unset to 0 because the given table has no rule for it. Kinds 4 and 5 are the
  // creepages of groups II and IIIa; kinds 2, 3 and 6 keep what they had.
  const Case cases[] = {
      {"no tables", nullptr, nullptr, {9, 9, 9, 9, 9, 9}, {u, u, u, u, u, u}},
      {"creepage on groups II and IIIa", nullptr, &creepage, {9, 9, 9, 2.5, 2.5, 9}, {u, u, u, 2.5, 2.5, u}},
      {"clearance, also 0 where no rule applies", &clearance, &creepage, {1.5, 9, 9, 2.5, 2.5, 9}, {0, u, u, 2.5, 2.5, u}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A null table means that its quantity is left alone, which differs from a table without a
    // matching rule: for clearance the latter writes 0.
    ConfigIODialog::apply_mcad_rules_to_context(c, k.clearance, k.creepage);
    for (int kind = Context::Clearance; kind <= Context::CreepageIIIb; ++kind) {
      // rule_values() is indexed by the kind itself and shows -1 for an unset entry. The expected
      // arrays begin at kind 1, hence the shift by one.
      EXPECT_DOUBLE_EQ(c.rule_values(RuleSession::PWR, RuleSession::GND)[kind], k.gnd[kind - 1]) << kind;
      EXPECT_DOUBLE_EQ(c.rule_values(RuleSession::PWR, RuleSession::SIG)[kind], k.sig[kind - 1]) << kind;
    }
  }
}

struct EdaRuleImportDialog : ::testing::Test {
  testing::HarnessBase h;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  // The factory and the file dialog are built from the members above them, so the declaration
  // order must stay: those members are constructed earlier and destroyed later.
  QtFactory factory{&main, *resources, checker};
  FileDialog files{&main, h.settings(), h.data.path()};
  RuleFilesDir dir;
  RuleSession s;
  // "Broken" is dropped for its distance of -1, so the combo boxes offer
  // "Internal-Layer-Clearance" as item 1 and "Creep" as item 2. The empty second name in "Creep"
  // matches each target.
  const std::string zuken = "Internal-Layer-Clearance 3 {\n\"PWR\" \"GND\" 0.3\n}\nBroken 3 {\n\"A\" \"B\" -1\n}\n"
                            "Creep 3 {\n\"PWR\" \"\" 4\n}\n";
  // Picks the combo items (0 is no table) and presses the button.
  std::function<void(QWidget&)> choose_tables(int clearance, int creepage, const QString& button,
                                              QStringList* items = nullptr) {
    // Captures by copy, because the function runs after choose_tables() has returned. Only the
    // pointer to the item list is copied, so that list must outlive the dialog.
    return [=](QWidget& modal) {
      auto* first = modal.findChild<QComboBox*>(QStringLiteral("clearance"));
      auto* second = modal.findChild<QComboBox*>(QStringLiteral("creepage"));
      ASSERT_TRUE(first && second);
      if (items)
        for (int i = 0; i < first->count(); ++i) *items << first->itemText(i);
      first->setCurrentIndex(clearance);
      second->setCurrentIndex(creepage);
      // Pressed last, because the button ends the dialog and both choices must be in place by
      // then.
      click_button(button)(modal);
    };
  }
};

TEST_F(EdaRuleImportDialog, ZukenTablesIntoTheMechanicalContext) {
  // Without this the fixture's selected context would be "PCB", not the mechanical one.
  s.select(s.mechanical_uid);
  s.mechanical().set_cti_classes({KestElectrics::II, KestElectrics::IIIa});
  s.connect();
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  const std::wstring path = dir.write("rules.mtx", zuken);
  QStringList items;
  {
    // The steps answer the modal dialogs in the order they open: first the file dialog, then the
    // table choice. done() confirms that both appeared.
    ModalSteps steps({choose_file(KestUtil::to_qstring(path)), choose_tables(1, 2, "OK", &items)});
    ConfigIODialog::import_mcad_context_from_zuken(s.active, factory, files);
    EXPECT_EQ(steps.done(), 2u);
  }
  EXPECT_EQ(items, (QStringList{"", "Internal-Layer-Clearance", "Creep"}));
  // No list of supported sections is given here, unlike in the ECAD import, since this one accepts
  // sections of any name, such as "Creep".
  EXPECT_EQ(log->texts(), (std::vector<std::wstring>{L"Skipped section 'Broken'"}));
  EXPECT_EQ(s.notified, 1);
  const Context& c = s.mechanical();
  EXPECT_DOUBLE_EQ(c.value(Context::Clearance, RuleSession::PWR, RuleSession::GND), 0.3);
  // The chosen table has a distance for PWR-GND alone, so the other pair receives 0.
  EXPECT_DOUBLE_EQ(c.value(Context::Clearance, RuleSession::PWR, RuleSession::SIG), 0.0);
  for (int kind : {Context::CreepageII, Context::CreepageIIIa})
    EXPECT_DOUBLE_EQ(c.value(kind, RuleSession::PWR, RuleSession::SIG), 4.0) << kind;
  // Reads the stored entries, where -1 proves that the groups the context does not use were not
  // written.
  EXPECT_DOUBLE_EQ(c.rule_values(RuleSession::PWR, RuleSession::SIG)[Context::CreepageI], -1);
  EXPECT_DOUBLE_EQ(c.rule_values(RuleSession::PWR, RuleSession::SIG)[Context::CreepageIIIb], -1);
}

TEST_F(EdaRuleImportDialog, EmptyChoicesCancelAndFilesWithoutTables) {
  s.select(s.mechanical_uid);
  // None of the cases may alter this 7, not even the confirmed one with both choices empty, so a
  // single session can serve them all.
  s.mechanical().set_value(Context::Clearance, RuleSession::PWR, RuleSession::GND, 7.0);
  s.connect();
  const std::wstring path = dir.write("rules.mtx", zuken);
  struct Case {
    const char* what;
    std::wstring file;
    // Whether the table dialog is expected to open; it does not when the file yields no table or
    // cannot be loaded.
    bool with_choice;
    QString button;
    int notified;
    std::vector<std::wstring> log;
  };
  const std::vector<Case> cases = {
      {"both empty: nothing changes, listeners notified", path, true, "OK", 1, {L"Skipped section 'Broken'"}},
      {"cancelled", path, true, "Cancel", 0, {L"Skipped section 'Broken'"}},
      {"no tables", dir.write("none.mtx", "\n\n"), false, "", 0, {L"No valid rule sets found"}},
      {"missing file", KestUtil::from_qstring(dir.dir.filePath("missing.mtx")), false, "", 0,
       {L"'" + KestUtil::from_qstring(dir.dir.filePath("missing.mtx")) + L"' could not be loaded: file does not exist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The session is shared by the cases, so the count has to start again at 0.
    s.notified = 0;
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    {
      // The step is prepared even when no dialog should open. In that case done() stays 0, which
      // proves that none appeared.
      ModalSteps steps({choose_tables(0, 0, c.button)});
      ConfigIODialog::import_mcad_context_from_zuken_file(s.active, factory, c.file);
      EXPECT_EQ(steps.done(), c.with_choice ? 1u : 0u);
    }
    EXPECT_EQ(s.notified, c.notified);
    EXPECT_EQ(log->texts(), c.log);
    EXPECT_DOUBLE_EQ(s.mechanical().value(Context::Clearance, RuleSession::PWR, RuleSession::GND), 7.0);
  }
}

// The file dialog of the ECAD import: a cancelled one changes nothing and logs nothing.
TEST_F(EdaRuleImportDialog, EcadImportThroughTheFileDialog) {
  s.connect();
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  const std::wstring path = dir.write("equal.csv", cadence_head + "NET CLASS:,PWR,x,0.2\n");
  {
    ModalSteps steps({choose_file(QString())});
    ConfigIODialog::import_rule_set(s.active, EdaFileType::Cadence, files);
  }
  EXPECT_EQ(s.notified, 0);
  EXPECT_TRUE(log->texts().empty());
  {
    ModalSteps steps({[&](QWidget& modal) {
      EXPECT_EQ(modal.windowTitle(), "Open Eda File");
      // The cast succeeds only for Qt's own dialog class, and the ASSERT stops this step before
      // the null pointer is used.
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->nameFilters(), QStringList{"Cadence CSV (*.csv)"});
      choose_file(KestUtil::to_qstring(path))(modal);
    }});
    ConfigIODialog::import_rule_set(s.active, EdaFileType::Cadence, files);
  }
  EXPECT_EQ(ecad_values(s.ecad()), (EcadValues{0.2, 0.2, 0.2, 0.2}));
  EXPECT_EQ(s.notified, 1);
  // section() with 0 and -2 drops the part after the last slash: "/tmp/x/equal.csv" becomes
  // "/tmp/x". The folder is remembered, not the file.
  EXPECT_EQ(h.settings().value("LastPaths/EdaFile").toString(), KestUtil::to_qstring(path).section('/', 0, -2));
}

// The rule-set menus run the imports: each ECAD entry reads its format, the Zuken entries of
// the configuration and rule-set menus fill clearance and creepage.
TEST_F(EdaRuleImportDialog, MenuEntriesRunTheImports) {
  ConfigIOImpl io(s.active, factory, files);
  struct Case {
    const char* entry;
    // Member pointer to the function that fills the menu. It is needed because the same Zuken
    // entry text occurs in the ECAD and in the mechanical rule-set menu.
    void (ConfigIOImpl::*fill)(QMenu&);
    QString file;
    std::string text;
    bool mechanical;
    // Used by the rows that give no number of their own; the Altium row has 0.508, which is 20 mil
    // in mm.
    double expected = 0.5;
  };
  const Case cases[] = {
      {"Apply Rule Set from Zuken (MTX/MTRX)", &ConfigIOImpl::fill_ecad_rule_set_menu, "a.mtrx",
       "External-Layer-Clearance 3 {\n\"PWR\" \"\" 0.5\n}\n", false},
      {"Apply Rule Set from Mentor (CSV)", &ConfigIOImpl::fill_ecad_rule_set_menu, "a.cs_",
       mentor_file("(Master);PWR;(ALL);R1\n", "a;LAYER;(Master);R1;1;;0.5;\n"), false},
      {"Apply Rule Set from Altium (ASCII PcbDoc)", &ConfigIOImpl::fill_ecad_rule_set_menu, "a.PcbDoc",
       altium_rule("20mil", "InNetClass('PWR') and InLayerClass('autoGen_OuterLayer')", "All"), false, 0.508},
      {"Apply Rule Set from Cadence Worksheet (CSV)", &ConfigIOImpl::fill_ecad_rule_set_menu, "a.csv",
       cadence_head + "NET CLASS:,PWR,x,0.5:0.1:0.5\n", false},
      {"Apply Configuration from Zuken (MTX/MTRX)", &ConfigIOImpl::fill_configuration_menu, "b.mtx",
       "S 3 {\n\"PWR\" \"\" 0.5\n}\n", true},
      {"Apply Rule Set from Zuken (MTX/MTRX)", &ConfigIOImpl::fill_mcad_rule_set_menu, "c.mtx",
       "S 3 {\n\"PWR\" \"\" 0.5\n}\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Most cases expect the same 0.5 and share one session, so a value left by an earlier case
    // could hide an entry that does nothing.
    s.ecad().clear();
    s.mechanical().clear();
    s.select(c.mechanical ? s.mechanical_uid : s.ecad_uid);
    const std::wstring path = dir.write(c.file, c.text);
    QMenu menu;
    (io.*c.fill)(menu);
    QAction* entry = nullptr;
    for (QAction* a : menu.actions())
      if (a->text() == c.entry) entry = a;
    ASSERT_NE(entry, nullptr);
    std::vector<std::function<void(QWidget&)>> answers = {choose_file(KestUtil::to_qstring(path))};
    // Only the mechanical imports ask for tables. Item 1 is the section "S" for clearance, and
    // item 0 leaves creepage without a table.
    if (c.mechanical) answers.push_back(choose_tables(1, 0, "OK"));
    // Has to exist before trigger(), which returns only after the modal dialogs have been
    // answered.
    ModalSteps steps(answers);
    entry->trigger();
    EXPECT_EQ(steps.done(), answers.size());
    if (c.mechanical) {
      // Checks PWR-SIG, a pair that no file names directly: it is reached through the empty second
      // name, as it is through "All", "(ALL)" or the class PWR alone in the other formats.
      EXPECT_DOUBLE_EQ(s.mechanical().value(Context::Clearance, RuleSession::PWR, RuleSession::SIG), c.expected);
    } else {
      EXPECT_DOUBLE_EQ(s.ecad().value(Context::EcadOuter, RuleSession::PWR, RuleSession::SIG), c.expected);
    }
  }
}

}  // namespace
}  // namespace quorlitex
