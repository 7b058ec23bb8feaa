// The reference data of a context in the report: altitude rows, the standard table's name,
// info and distance columns.
#include <gtest/gtest.h>

#include <QLocale>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ParameterTables.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/tests/documentation/ReportBuilderFixture.h"
#include "QuorlitexGUI/tests/documentation/ReportTreeText.h"
#include "electrics/src/Requirements/Requirement.h"

namespace quorlitex {
namespace {

using QuorlitexCore::IO::StandardTables::V2::File;
using QuorlitexCore::IO::StandardTables::V2::Table;
using testing::only_table;
using testing::rows_match_header;
using testing::table_text;

// The reference cast throws on a child that is not a group, and at() throws on an index past the
// end, so a wrongly built tree ends the test with an exception instead of undefined behaviour.
const DocuGroup& child_group(const DocuSection& section, std::size_t index) {
  return dynamic_cast<const DocuGroup&>(*section.children().at(index));
}

// Gives the table two rows of three values, matched to the columns by position. With the columns
// I, IIIa and Other, IIIa reads the second value: 1 mm at 50 V and 2.5 mm at 1500 V. A fourth
// column finds no value, which one case relies on. The higher voltage is stored first, while the
// report is expected to start with 50 V.
Table creepage_part(std::vector<std::wstring> columns) {
  Table part;
  part.groove_width = 1.0f;
  part.columns = std::move(columns);
  part.rows[1500.0f] = {0.1f, 2.5f, 4.0f};
  part.rows[50.0f] = {0.04f, 1.0f, 1.25f};
  return part;
}

TEST(DocuParameterTables, MatchedColumns) {
  struct Case {
    const char* what;
    std::vector<std::wstring> columns;
    bool rows;
    std::vector<QStringList> table;  // empty: no group
  } cases[] = {
      {"I and IIIa only", {L"I", L"IIIa", L"Other"}, true,
       {{"Max. Volt. Diff.", "I Distance", "IIIa Distance"}, {"50 V", "0.04 mm", "1 mm"}, {"1.5 kV", "0.1 mm", "2.5 mm"}}},
      {"the set's order, not the table's", {L"IIIb", L"II", L"I"}, true,
       {{"Max. Volt. Diff.", "I Distance", "II Distance", "IIIb Distance"},
        {"50 V", "1.25 mm", "1 mm", "0.04 mm"},
        {"1.5 kV", "4 mm", "2.5 mm", "0.1 mm"}}},
      {"names match exactly", {L"i", L"I ", L"iiia"}, true, {}},
      {"no rows", {L"I", L"II"}, false, {}},
      {"a row without the column's value leaves the cell empty", {L"X", L"Y", L"Z", L"IIIa"}, true,
       {{"Max. Volt. Diff.", "IIIa Distance"}, {"50 V", ""}, {"1.5 kV", ""}}},
  };
  // The expected cells are written with a decimal point, so the locale is fixed while the cases
  // run.
  const ReportLocaleScope c_locale(QLocale::c());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table part = creepage_part(c.columns);
    if (!c.rows) part.rows.clear();
    const std::unique_ptr<DocuGroup> group = build_creepage_parameters_group(part, nullptr);
    // An empty expected table means that no group is built at all; the loop must move on here
    // because the checks below dereference the group.
    if (c.table.empty()) {
      EXPECT_EQ(group, nullptr);
      continue;
    }
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name(), QStringLiteral("Creepage Parameters"));
    EXPECT_TRUE(group->unnumbered());
    const DocuTable& table = only_table(*group);
    EXPECT_TRUE(table.use_header());
    EXPECT_EQ(table_text(table), c.table);
    EXPECT_TRUE(rows_match_header(table));
  }
}

// The context type picks the distance groups: 0 gives creepage and clearance, 1 the ECAD group,
// and 5 none. The name and info table comes first in every case.
TEST(DocuParameterTables, StandardTableGroupByContextType) {
  const ReportLocaleScope c_locale(QLocale::c());
  File file;
  file.name = L"IEC 60664";
  file.info = L"Pollution degree 2";
  file.clearance.rows[1000.0f] = {1.5f};
  // The fifth and sixth values are the ones the ECAD group reads, as its inner and outer distance:
  // 0.5 mm and 0.6 mm at 1 kV.
  file.creepage.rows[1000.0f] = {3.2f, 4.5f, 5.0f, 6.3f, 0.5f, 0.6f};
  struct Case {
    const char* what;
    int type;
    bool empty_creepage;
    QStringList groups;
  } cases[] = {
      {"standard table: creepage before clearance", 0, false, {"Creepage Parameters", "Clearance Parameters"}},
      {"ECAD: inner and outer", 1, false, {"ECAD Parameters"}},
      {"another type: name and info only", 5, false, {}},
      {"an empty part adds no group", 0, true, {"Clearance Parameters"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case works on its own copy, since clearing the creepage rows in the shared file would
    // spoil the checks after the loop.
    File f = file;
    if (c.empty_creepage) f.creepage.rows.clear();
    const std::unique_ptr<DocuGroup> group = build_standard_table_group(QStringLiteral("Applied Standard Table"), f, c.type, nullptr);
    EXPECT_EQ(group->name(), QStringLiteral("Applied Standard Table"));
    // Child 0 is the name and info table, hence the extra one. The assertion also guards the index
    // access that follows.
    ASSERT_EQ(group->children().size(), 1u + c.groups.size());
    const DocuTable& info = dynamic_cast<const DocuTable&>(*group->children()[0]);
    EXPECT_FALSE(info.use_header());
    EXPECT_EQ(table_text(info), (std::vector<QStringList>{{"Name:", "IEC 60664"}, {"Info:", "Pollution degree 2"}}));
    QStringList names;
    // Starts at 1 to pass over the name and info table.
    for (std::size_t i = 1; i < group->children().size(); ++i) names << group->children()[i]->name();
    EXPECT_EQ(names, c.groups);
  }
  const std::unique_ptr<DocuGroup> ecad = build_standard_table_group(QStringLiteral("T"), file, 1, nullptr);
  // Index 1 is the ECAD group, because the name and info table takes index 0.
  EXPECT_EQ(table_text(only_table(child_group(*ecad, 1))),
            (std::vector<QStringList>{{"Max. Voltage Difference", "Inner Distance", "Outer Distance"},
                                      {"1 kV", "0.5 mm", "0.6 mm"}}));
  const std::unique_ptr<DocuGroup> clearance = build_clearance_parameters_group(file.clearance, nullptr);
  EXPECT_EQ(table_text(only_table(*clearance)),
            (std::vector<QStringList>{{"Max. Voltage Difference", "Clearance Distance"}, {"1 kV", "1.5 mm"}}));
}

// Rows keep their stored order, so -400 m stays last. Numbers are cut to six significant digits:
// 106.1234567 becomes 106.123.
TEST(DocuParameterTables, AltitudeCorrection) {
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    std::vector<KestElectrics::Altitude> rows;
    std::vector<QStringList> table;
  } cases[] = {
      {"no rows: the header alone", {}, {}},
      {"rows in stored order", {{0, 101.3, 1.0}, {3000, 70.1, 1.14}, {-400, 106.1234567, 1.0}},
       {{"0 m", "101.3", "1"}, {"3000 m", "70.1", "1.14"}, {"-400 m", "106.123", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KestElectrics::AltitudeCorrection correction(L"Alt", c.rows);
    const std::unique_ptr<DocuGroup> group =
        build_altitude_correction_group(QStringLiteral("Applied Altitude Correction"), correction, nullptr);
    EXPECT_EQ(group->name(), QStringLiteral("Applied Altitude Correction"));
    const DocuTable& table = only_table(*group);
    EXPECT_TRUE(table.use_header());
    // The header is expected even without rows, unlike the creepage group, which is then not built
    // at all.
    std::vector<QStringList> expected{
        {"Altitude (m)", "Normal Barometric Pressure (kPa)", "Multiplication Factor for Clearances"}};
    expected.insert(expected.end(), c.table.begin(), c.table.end());
    EXPECT_EQ(table_text(table), expected);
  }
}

}  // namespace
}  // namespace quorlitex
