// The compact report's net-pair tables: one row per pair and path family, the shortest path's
// pictures, the altitude factor on clearance only, each unordered pair once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/NetPairSections.h"
#include "QuorlitexGUI/tests/documentation/ReportBuilderFixture.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {
namespace {

using QuorlitexCore::kPathClearance;
using QuorlitexCore::kPathCreepage;
using QuorlitexCoreTest::stored_path;

// Runs the section builder on the paths a test has added to the base fixture, so add paths first
// and build afterwards. as_groups 0 yields chapters and 1 yields groups; without a context the
// builder receives a null pointer.
struct PairFixture : ReportBuilderFixture {
  DocuSectionPair build(bool fold_images, bool with_context, int as_groups = 0) {
    QuorlitexCore::WorkflowSelection s = selection(QuorlitexCore::NetGroupMode::AsDefined);
    // The options are filled by position, so a field inserted into the struct would silently shift
    // these values.
    const NetPairSectionOptions o{as_groups, true, fold_images};
    return build_net_pair_sections(*generator, o, *session, options, s, with_context ? &context() : nullptr, nullptr);
  }
};

// A function returning a value can't use ASSERT, so the size is only expected here; at() then
// throws on an empty section instead of reading past its end.
const DocuTable& section_table(const DocuSection& section) {
  EXPECT_EQ(section.children().size(), 1u);
  return static_cast<const DocuTable&>(*section.children().at(0));
}

// The row and column are range-checked by at(), but the cast is not checked: ask only for text
// cells, not for the shortest path's picture cell in column 2.
QString cell_text(const DocuTable& table, std::size_t row, std::size_t column) {
  return static_cast<const DocuTableString&>(*table.rows().at(row).at(column)).text();
}

// Pair rows (first cell text) of a table: each is followed by a picture row and a line.
QStringList pair_names(const DocuTable& table) {
  // Row 0 is the header, so pairs sit at rows 1, 4, 7 and so on. A table of seven rows gives the
  // names at 1 and 4.
  QStringList names;
  for (std::size_t r = 1; r < table.rows().size(); r += 3) names << cell_text(table, r, 0);
  return names;
}

// Each case gets a fresh fixture, so paths don't add up. The last case stores the pair 0 and 1 in
// both families: creepage then has one pair and 4 rows, clearance two pairs and 7 rows.
TEST(DocuNetPairSections, RowsPerPairAndFamily) {
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    std::vector<std::tuple<int, int, double, QuorlitexCore::PathContext>> paths;  // first, second, length, kind
    QStringList creepage;
    QStringList clearance;
  } cases[] = {
      {"no paths: header rows only", {}, {}, {}},
      {"a pair without filtered paths adds no row; an Ok path is not listed", {{0, 1, 9.0, kPathClearance}}, {}, {}},
      {"clearance only", {{1, 2, 1.2, kPathClearance}}, {}, {QStringLiteral("N1 - N2")}},
      {"both families; 0 and 1 are each other's targets: once, under 0",
       {{0, 1, 1.5, kPathClearance}, {0, 1, 1.0, kPathCreepage}, {1, 2, 1.2, kPathClearance}},
       {QStringLiteral("N0 - N1")},
       {QStringLiteral("N0 - N1"), QStringLiteral("N1 - N2")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairFixture f;
    for (const auto& [a, b, length, kind] : c.paths)
      f.add(stored_path(a, b, length, kind, f.context_uid, kind == kPathClearance ? QuorlitexCoreTest::kInf : 1.0));
    const DocuSectionPair sections = f.build(false, true);
    // Both sections exist even when no path is stored; their tables then hold just the header. The
    // pointers are checked first because they are dereferenced next.
    ASSERT_NE(sections.first, nullptr);
    ASSERT_NE(sections.second, nullptr);
    const DocuTable& creepage = section_table(*sections.first);
    const DocuTable& clearance = section_table(*sections.second);
    EXPECT_EQ(creepage.rows().size(), 1 + 3 * static_cast<std::size_t>(c.creepage.size()));
    EXPECT_EQ(clearance.rows().size(), 1 + 3 * static_cast<std::size_t>(c.clearance.size()));
    EXPECT_EQ(pair_names(creepage), c.creepage);
    EXPECT_EQ(pair_names(clearance), c.clearance);
  }
}

// The largest altitude factor multiplies the required clearance: 2 mm times 1.5 gives 3 mm. The
// creepage requirement stays at 2.5 mm in every case, whatever the context holds.
TEST(DocuNetPairSections, AltitudeFactorOnClearanceOnly) {
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    bool with_context;
    bool with_rows;
    const char* clearance;
    const char* creepage;
  } cases[] = {
      {"largest factor 1.5", true, true, "3 mm", "2.5 mm (no CTI available), 1 mm G.W."},
      {"no context: no factor", false, true, "2 mm", "2.5 mm (no CTI available), 1 mm G.W."},
      {"a context without altitude rows", true, false, "2 mm", "2.5 mm (no CTI available), 1 mm G.W."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairFixture f;
    // Empties the rows but still passes the context, which is a different path from having no
    // context at all; both must leave the requirement at 2 mm.
    if (!c.with_rows) f.context().set_altitude_correction({});
    // One path per family for the same pair, so that row 1 exists in both tables and column 1
    // holds its requirement.
    f.add(stored_path(0, 1, 1.5, kPathClearance, f.context_uid));
    f.add(stored_path(0, 1, 1.0, kPathCreepage, f.context_uid, 1.0));
    const DocuSectionPair sections = f.build(false, c.with_context);
    EXPECT_EQ(cell_text(section_table(*sections.second), 1, 1), QString::fromLatin1(c.clearance));
    EXPECT_EQ(cell_text(section_table(*sections.first), 1, 1), QString::fromLatin1(c.creepage));
  }
}

TEST(DocuNetPairSections, TableLayoutCellsAndFolding) {
  // Fixes the number format while the test runs, since the expected caption "1.250 mm" has a
  // decimal point.
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    bool fold_images;
    bool report_views;
    std::size_t columns;
    const char* fourth;  // null: no fourth cell
  } cases[] = {
      {"three columns, unfolded pictures", false, true, 3, nullptr},
      {"fold toggle for a path with its Global view", true, true, 4, "HTML_Foldable_Tag"},
      {"no view to show: None", true, false, 4, "None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairFixture f;
    // Two paths for one pair, 1.25 and 1.75 long: just one row may result, and it must show the
    // shorter. The view flags are set on this path alone, so the picture count also tells which
    // path was used.
    QuorlitexCore::PathResult near = stored_path(0, 1, 1.25, kPathClearance, f.context_uid);
    near.views.report_global_view = c.report_views;
    near.views.report_local_view = c.report_views;
    f.add(std::move(near));
    f.add(stored_path(0, 1, 1.75, kPathClearance, f.context_uid));
    const DocuSectionPair sections = f.build(c.fold_images, true, 1);
    ASSERT_NE(sections.first->as_group(), nullptr);
    EXPECT_EQ(sections.first->as_group()->name(), QStringLiteral("Creepage"));
    EXPECT_EQ(sections.second->as_group()->name(), QStringLiteral("Clearance"));
    const DocuTable& t = section_table(*sections.second);
    // Folding adds the fourth column, "Images"; without it the pictures are still written, but no
    // column is needed for the toggle.
    EXPECT_EQ(static_cast<std::size_t>(t.columns()), c.columns);
    EXPECT_TRUE(t.use_header());
    EXPECT_EQ(t.stretched_columns(), std::set<int>{0});
    EXPECT_EQ(t.cell_alignment(), 1);
    // One pair gives four rows: header, data, pictures and line. The test stops here on failure,
    // because the rows are indexed below.
    ASSERT_EQ(t.rows().size(), 4u);
    QStringList header;
    for (const auto& cell : t.rows()[0]) header << static_cast<const DocuTableString&>(*cell).text();
    QStringList expected_header{QStringLiteral("Net Pairs"), QStringLiteral("Requirements"), QStringLiteral("Shortest Path")};
    if (c.fold_images) expected_header << QStringLiteral("Images");
    EXPECT_EQ(header, expected_header);
    // The data row has as many cells as the header; the shortest path is the first.
    ASSERT_EQ(t.rows()[1].size(), c.columns);
    const auto& shortest = static_cast<const DocuTableImage&>(*t.rows()[1][2]);
    EXPECT_EQ(shortest.width(), 4);
    EXPECT_EQ(shortest.caption(), QStringLiteral("1.250 mm"));
    EXPECT_EQ(shortest.images(), QStringList{QStringLiteral("layout/indicator_major.png")});
    // With folding on, the fourth cell holds the toggle if the path has pictures to fold,
    // otherwise the text "None".
    if (c.fourth) {
      EXPECT_EQ(cell_text(t, 1, 3), QString::fromLatin1(c.fourth));
    }
    // The picture row spans the table, written even without a picture; then a line.
    ASSERT_EQ(t.rows()[2].size(), 1u);
    const auto& pictures = static_cast<const DocuTableImage&>(*t.rows()[2][0]);
    // The single picture cell has to cover all columns, 3 or 4, so the span follows the column
    // count.
    EXPECT_EQ(pictures.column_span(), static_cast<int>(c.columns));
    EXPECT_EQ(pictures.foldable(), c.fold_images);
    EXPECT_EQ(pictures.images().size(), c.report_views ? 2 : 0);
    ASSERT_EQ(t.rows()[3].size(), 1u);
    EXPECT_EQ(t.rows()[3][0]->kind(), DocuTableLine().kind());
  }
}

// The default of zero wraps the same content in chapters, under the same two names as the groups.
TEST(DocuNetPairSections, ChaptersAndASelectionWithoutConfiguration) {
  PairFixture f;
  const DocuSectionPair chapters = f.build(false, true, 0);
  ASSERT_NE(chapters.first->as_chapter(), nullptr);
  EXPECT_EQ(chapters.first->as_chapter()->name(), QStringLiteral("Creepage"));
  EXPECT_EQ(chapters.second->as_chapter()->name(), QStringLiteral("Clearance"));

  // Left out with a logged line, no exception.
  QuorlitexCore::WorkflowSelection none;
  // A selection without a configuration gives two null pointers, not empty sections, so a caller
  // has to test them before use.
  const DocuSectionPair left_out =
      build_net_pair_sections(*f.generator, {}, *f.session, f.options, none, nullptr, nullptr);
  EXPECT_EQ(left_out.first, nullptr);
  EXPECT_EQ(left_out.second, nullptr);
}

}  // namespace
}  // namespace quorlitex
