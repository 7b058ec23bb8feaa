// The report's "Settings" group: the description of each context of the configuration and
// the applied standard table and altitude correction under it.
#include <gtest/gtest.h>

#include <QLocale>

#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ConfigurationSection.h"
#include "QuorlitexGUI/tests/documentation/ReportBuilderFixture.h"
#include "QuorlitexGUI/tests/documentation/ReportTreeText.h"
#include "electrics/src/Requirements/Requirement.h"

namespace quorlitex {
namespace {

using QuorlitexCore::IO::StandardTables::V2::File;
using testing::only_table;
using testing::table_text;

// The cast to a reference throws std::bad_cast if the child is no group, so a wrong index into a
// table ends the test instead of yielding a bad object.
const DocuGroup& settings_child(const DocuSection& section, std::size_t index) {
  return dynamic_cast<const DocuGroup&>(*section.children().at(index));
}

// Made as a local object in each case, so stored tables and changed contexts do not leak into the
// next one.
struct SettingsFixture : QuorlitexCoreTest::ResultsFixture {
  // The contexts are read when this is called, so a case has to finish its changes to the
  // configuration first.
  std::unique_ptr<DocuGroup> build(bool tables, bool altitude, const std::wstring& name = L"Settings") {
    return build_configuration_section({name, tables, altitude}, *session, config->contexts_const(), nullptr);
  }
};

// Joins the first and last cell of a row with a space, so that label and value compare as one
// string such as "Context Type: MCAD".
QStringList description_rows(const DocuTable& table) {
  QStringList out;
  for (const QStringList& row : table_text(table)) out << row.front() + QLatin1Char(' ') + row.back();
  return out;
}

TEST(DocuConfigurationSection, ContextDescription) {
  // The expected rows hold "0.25 mm" and "2.5 mm"; a locale with a decimal comma would write them
  // differently.
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    bool stored_table;
    bool individual;
    KestElectrics::ViolationTolerance tolerance;
    // Clearance first, then creepage. A zero leaves out its row, so {2.5, 0} gives the clearance
    // row alone and {1, 3} gives both, whereas a zero tolerance is still written as "0 mm".
    KestElectrics::GalopDistance galop;
    QStringList rows;
  } cases[] = {
      {"custom parameters, no GALOP rows", false, false, {KestElectrics::ViolationTolerance::Relative, 10.0}, {0, 0},
       {"Context Type: MCAD", "Configuration Type: Custom Parameters", "Violation Tolerance: 10 %"}},
      {"a stored table", true, false, {KestElectrics::ViolationTolerance::Absolute, 0.25}, {2.5, 0},
       {"Context Type: MCAD", "Configuration Type: Standard Table", "Violation Tolerance: 0.25 mm",
        "Maximum Propagation (Clearance): 2.5 mm"}},
      {"one individual value overrides", true, true, {KestElectrics::ViolationTolerance::Absolute, 0}, {1, 3},
       {"Context Type: MCAD", "Configuration Type: Standard Table (with overridden parameters)",
        "Violation Tolerance: 0 mm", "Maximum Propagation (Clearance): 1 mm", "Maximum Propagation (Creepage): 3 mm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsFixture f;
    // An empty File is enough: the entry under the context's uid turns "Custom Parameters" into
    // "Standard Table", whatever it holds.
    if (c.stored_table) f.session->m_standard_tables[f.context_uid] = File{};
    if (c.individual) f.context().set_individual(KestElectrics::Context::CreepageIIIb, 1, 2, true);
    f.context().set_violation_tolerance(c.tolerance);
    f.context().set_galop_distance(c.galop);
    // Ties the helper to the same flag that adds "(with overridden parameters)" to the expected
    // row.
    EXPECT_EQ(context_has_individual_values(f.context()), c.individual);
    const std::unique_ptr<DocuTable> table = make_context_description_table(*f.session, f.context());
    EXPECT_FALSE(table->use_header());
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(description_rows(*table), c.rows);
  }
}

// A single context puts its description table straight into the section, while two contexts get a
// group each. The applied parts need both their flag and their data.
TEST(DocuConfigurationSection, GroupsPerContext) {
  struct Case {
    const char* what;
    int contexts;  // besides the fixture's one; -1 removes it
    bool ecad;
    bool tables, altitude;
    bool altitude_set;
    QString name;
    QStringList children;
  } cases[] = {
      {"one context: its group named after the element", 0, false, false, false, true, "Settings", {"table"}},
      {"no context: an empty group", -1, false, true, true, true, "Settings", {}},
      {"two contexts: one group each", 1, false, false, false, true, "Settings", {"Context 'Context'", "Context 'Second'"}},
      {"applied table and altitude correction, unnumbered", 0, false, true, true, true, "Settings",
       {"table", "Applied Standard Table", "Applied Altitude Correction"}},
      {"an altitude correction that is not set is left out", 0, false, true, true, false, "Settings",
       {"table", "Applied Standard Table"}},
      {"an ECAD context never gets the altitude correction", 0, true, false, true, true, "Settings", {"table"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsFixture f;
    // Stored in each case, so that a missing "Applied Standard Table" under the fixture's context
    // comes from the flag and not from missing data.
    f.session->m_standard_tables[f.context_uid] = File{};
    KestElectrics::AltitudeCorrection correction(L"Alt", {});  // set, without rows
    if (!c.altitude_set) correction.reset();
    // Also set where the altitude flag is off, which shows that the flag alone can keep the
    // correction out.
    f.context().set_altitude_correction(correction);
    if (c.ecad) {
      f.config->contexts().clear();
      f.config->add_context(KestElectrics::Context(L"Board", KestElectrics::Context::Ecad));
      // The correction set above went away with the cleared context. The new one gets it again, so
      // that its absence from the report is due to the ECAD type.
      f.config->contexts().front().set_altitude_correction(correction);
    }
    // Comes after the steps that work on the fixture's context, since this removes it.
    if (c.contexts < 0) f.config->contexts().clear();
    if (c.contexts > 0) f.config->add_context(KestElectrics::Context(L"Second", 0));
    const std::unique_ptr<DocuGroup> group = f.build(c.tables, c.altitude);
    EXPECT_EQ(group->name(), c.name);
    QStringList children;
    // Tables are listed as "table" and groups by their name, which makes kind and order comparable
    // in one list.
    for (const auto& child : group->children())
      children << (dynamic_cast<const DocuTable*>(child.get()) ? QStringLiteral("table") : child->name());
    EXPECT_EQ(children, c.children);
    // Starts at 1 because child 0 is the description table, which is no group. With two contexts
    // the children are the context groups, which this check leaves out.
    for (std::size_t i = 1; c.contexts == 0 && i < group->children().size(); ++i) {
      EXPECT_TRUE(settings_child(*group, i).unnumbered()) << i;
    }
    // Index 2 follows from the order of the children: description table, applied standard table,
    // altitude correction.
    if (c.children.contains(QStringLiteral("Applied Altitude Correction"))) {
      EXPECT_EQ(table_text(only_table(settings_child(*group, 2))).size(), 1u);  // the header alone
    }
  }
}

}  // namespace
}  // namespace quorlitex
