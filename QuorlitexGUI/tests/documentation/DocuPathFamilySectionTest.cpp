// The detailed report's path tables: status against the tolerance, altitude status, the
// columns the options ask for and the rows under each path.
#include <gtest/gtest.h>

#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathFamilySection.h"
#include "QuorlitexGUI/tests/documentation/ReportBuilderFixture.h"

namespace quorlitex {
namespace {

using QuorlitexCore::kPathClearance;
using QuorlitexCoreTest::stored_path;

// at() throws on a bad index, but the cast is unchecked, so the caller must know that the cell
// holds text.
QString row_text(const DocuTable& table, std::size_t row, std::size_t column) {
  return static_cast<const DocuTableString&>(*table.rows().at(row).at(column)).text();
}

// With 4.0 mm required, a shorter path is major (1), one from 4.0 mm up to the tolerance limit is
// minor (2), and the rest are no violation (16). Interpretation 1 reads the tolerance as a
// percentage, so 10 puts the limit at 4.4 mm, which itself no longer counts as minor.
// Interpretation 0 reads it as millimetres: 0.25 puts the limit at 4.25 mm.
TEST(DocuPathTables, StatusAgainstTheTolerance) {
  struct Case {
    const char* what;
    int interpretation;
    double tolerance;
    double length;
    AltitudeFactor altitude;
    int status;
  } cases[] = {
      {"10 %: 4.2 mm is minor", 1, 10, 4.2, {}, 2},
      {"10 %: 4.4 mm is beyond the tolerance", 1, 10, 4.4, {}, 16},
      {"10 %: 3.9 mm is major", 1, 10, 3.9, {}, 1},
      {"exactly required is minor with a tolerance", 1, 10, 4.0, {}, 2},
      {"exactly required, no tolerance: no violation", 0, 0, 4.0, {}, 16},
      {"0.25 mm absolute: 4.2 mm is minor", 0, 0.25, 4.2, {}, 2},
      {"0.25 mm absolute: 4.3 mm is not", 0, 0.25, 4.3, {}, 16},
      {"factor 1.5: 5.9 mm is major", 1, 10, 5.9, {1.5, true}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportBuilderFixture f;
    // Sets the requirement that each case is measured against. An altitude factor multiplies it:
    // 1.5 makes it 6 mm, so 5.9 mm is major.
    f.context().set_value(1, 0, 1, 4.0);
    f.context().set_violation_tolerance({c.interpretation, c.tolerance});
    const QuorlitexCore::PathResult path = stored_path(0, 1, c.length, kPathClearance, f.context_uid);
    const auto& contexts = f.config->contexts_const();
    // The entry's own flags are 0, so the status can only come from the length, the requirement
    // and the tolerance.
    EXPECT_EQ(path_status({&path, 0}, &f.context(), contexts, c.altitude), c.status);
  }
}

// An icon appears only where the status changes with altitude. The 4.5 mm path is fine at 0 m,
// where the limit is 4.4 mm, and major from 2000 m, where 5.2 mm is required; 3000 m changes
// nothing more. The 5.4 mm path is minor at 2000 m, below 5.72 mm, and major at 3000 m, where 6 mm
// is required.
TEST(DocuPathTables, AltitudeStatusCell) {
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    double length;
    QStringList icons;
    QStringList captions;
  } cases[] = {
      {"violated from 2000 m on", 4.5, {QStringLiteral("layout/indicator_major.png")}, {QStringLiteral("> 2000 m (5.2 mm)")}},
      {"minor from 2000 m, major from 3000 m", 4.5 * 1.2,
       {QStringLiteral("layout/indicator_minor.png"), QStringLiteral("layout/indicator_major.png")},
       {QStringLiteral("> 2000 m (5.2 mm)"), QStringLiteral("> 3000 m (6 mm)")}},
      {"never changes: empty", 10.0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportBuilderFixture f;
    f.context().set_value(1, 0, 1, 4.0);
    f.context().set_violation_tolerance({1, 10});
    f.context().set_altitude_correction({L"Alt", {{0, 1.0}, {2000, 1.3}, {3000, 1.5}}});
    const QuorlitexCore::PathResult path = stored_path(0, 1, c.length, kPathClearance, f.context_uid);
    const auto cell = make_altitude_status_cell({&path, 0}, &f.context(), f.config->contexts_const(), true);
    // The total width is set even when the cell has no icons.
    EXPECT_EQ(cell->total_width(), 35);
    EXPECT_EQ(cell->images(), c.icons);
    EXPECT_EQ(cell->captions(), c.captions);
    for (int width : cell->widths()) EXPECT_EQ(width, 4);
  }
  ReportBuilderFixture f;
  const QuorlitexCore::PathResult path = stored_path(0, 1, 1.0, kPathClearance, f.context_uid);
  // Without a context there is no requirement to compare with, and the cell stays empty.
  EXPECT_TRUE(make_altitude_status_cell({&path, 0}, nullptr, f.config->contexts_const(), true)->images().isEmpty());
}

// Each path takes one data row, then one row for involved components and one for pictures if asked
// for, and a closing line if either was added. Everything on gives 4 rows, one extra kind gives 3,
// none gives 1. The Images column exists only for folding pictures.
TEST(DocuPathTables, ColumnsRowsAndCaptions) {
  const ReportLocaleScope c_locale(QLocale::c());
  struct Case {
    const char* what;
    bool altitude, comments, involved, images, foldable;
    QStringList header;
    int stretched;
    std::size_t rows_per_path;
  } cases[] = {
      {"all off", false, false, false, false, false,
       {QStringLiteral("Path Distance"), QStringLiteral("Requirements"), QStringLiteral("Tag")}, 0, 1},
      {"everything", true, true, true, true, true,
       {QStringLiteral("Path Distance"), QStringLiteral("Requirements"), QStringLiteral("Altitude Corr."),
        QStringLiteral("Tag"), QStringLiteral("Comment"), QStringLiteral("Images")},
       4, 4},
      {"comments without altitude column", false, true, false, false, false,
       {QStringLiteral("Path Distance"), QStringLiteral("Requirements"), QStringLiteral("Tag"), QStringLiteral("Comment")},
       3, 1},
      {"unfolded pictures (PDF)", false, false, false, true, false,
       {QStringLiteral("Path Distance"), QStringLiteral("Requirements"), QStringLiteral("Tag")}, 0, 3},
      {"involved components only", false, false, true, false, false,
       {QStringLiteral("Path Distance"), QStringLiteral("Requirements"), QStringLiteral("Tag")}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportBuilderFixture f;
    std::vector<QuorlitexCore::PathResult> paths;
    for (double length : {1.0, 2.0, 2.5}) paths.push_back(stored_path(0, 1, length, kPathClearance, f.context_uid));
    // Only the second path is tagged, so its icon alone must differ from the untagged one.
    paths[1].user_tag = 128;
    // With both views off the third path has no pictures, which leads to "None" in the Images
    // column and an empty picture row.
    paths[2].views.report_global_view = false;
    paths[2].views.report_local_view = false;
    // The path names its comment by id; the builder looks it up in the list and shows the text
    // without its HTML tags.
    paths[0].comment_ids = {3};
    QuorlitexCore::PathComment comment;
    comment.text = L"<p>checked</p>";
    comment.id = 3;
    const std::vector<QuorlitexCore::PathComment> comments{comment};
    std::vector<QuorlitexCore::EvaluatedPathResult> entries;
    // The entries point into the vector, so it must not grow after this.
    for (const auto& p : paths) entries.push_back({&p, QuorlitexCore::kViolationMajor});

    PathSectionOptions o;
    o.include_comments = c.comments;
    o.list_involved_components = c.involved;
    o.include_images = c.images;
    o.foldable_images = c.foldable;
    const QuorlitexCore::SessionView view = f.session->m_session_view;
    const auto& nets = f.domain->electric_nets_const().nets();
    const std::unique_ptr<DocuGroup> group =
        make_path_family_section(*f.generator, view, o, {}, *f.session, nets, &f.context(), f.config->contexts_const(),
                                 comments, QStringLiteral("Clearance"), entries, c.altitude, nullptr);
    EXPECT_EQ(group->name(), QStringLiteral("Clearance"));
    EXPECT_TRUE(group->unnumbered());
    ASSERT_EQ(group->children().size(), 1u);
    const auto& t = static_cast<const DocuTable&>(*group->children()[0]);
    const std::size_t n = static_cast<std::size_t>(c.header.size());
    EXPECT_EQ(static_cast<std::size_t>(t.columns()), n);
    EXPECT_EQ(t.stretched_columns(), std::set<int>{c.stretched});
    EXPECT_EQ(t.table_alignment(), c.stretched);
    EXPECT_EQ(t.cell_alignment(), 0);
    QStringList header;
    for (const auto& cell : t.rows()[0]) header << static_cast<const DocuTableString&>(*cell).text();
    EXPECT_EQ(header, c.header);
    // One header row plus three blocks: 13 rows with everything on. The row arithmetic below
    // depends on this count.
    ASSERT_EQ(t.rows().size(), 1 + 3 * c.rows_per_path);
    for (std::size_t i = 0; i < 3; ++i) {
      // First row of the path's block; with four rows per path the third path starts at row 9.
      const std::size_t r = 1 + i * c.rows_per_path;
      SCOPED_TRACE(i);
      // Every data row has as many cells as the header.
      ASSERT_EQ(t.rows()[r].size(), n);
      const auto& status = static_cast<const DocuTableImage&>(*t.rows()[r][0]);
      EXPECT_EQ(status.width(), 4);
      // The altitude column sits before the tag and shifts it, and the comment after it, by one.
      const auto& tag = static_cast<const DocuTableImage&>(*t.rows()[r][c.altitude ? 3 : 2]);
      EXPECT_EQ(tag.width(), 7);
      EXPECT_EQ(tag.images(), QStringList{i == 1 ? QStringLiteral("layout/tag_major.png")
                                                 : QStringLiteral("layout/tag_none.png")});
      if (c.comments) {
        EXPECT_EQ(row_text(t, r, c.altitude ? 4 : 3), i == 0 ? QStringLiteral("checked") : QString());
      }
      if (c.foldable) {
        EXPECT_EQ(row_text(t, r, n - 1), i == 2 ? QStringLiteral("None") : QStringLiteral("HTML_Foldable_Tag"));
      }
      // Steps through the optional rows in their fixed order: involved components, pictures,
      // closing line.
      std::size_t extra = r + 1;
      if (c.involved) {
        ASSERT_EQ(t.rows()[extra].size(), 1u);
        EXPECT_EQ(t.rows()[extra][0]->column_span(), static_cast<int>(n));
        ++extra;
      }
      if (c.images) {
        const auto& pictures = static_cast<const DocuTableImage&>(*t.rows()[extra][0]);
        EXPECT_EQ(pictures.column_span(), static_cast<int>(n));
        EXPECT_EQ(pictures.foldable(), c.foldable);
        // The picture row is present even for the path without pictures, so the blocks keep the
        // same height.
        EXPECT_EQ(pictures.images().size(), i == 2 ? 0 : 2);
        ++extra;
      }
      if (c.involved || c.images) {
        EXPECT_EQ(t.rows()[extra][0]->kind(), DocuTableLine().kind());
      }
    }
    // The caption numbers the paths from 1 and gives the length with three decimals.
    const auto& third = static_cast<const DocuTableImage&>(*t.rows()[1 + 2 * c.rows_per_path][0]);
    EXPECT_EQ(third.caption(), QStringLiteral("3: 2.500 mm"));
  }
}

// With the altitude column the row's icon is worked out from the length: 4.2 mm is minor, 4.4 mm
// is ok and 3.9 mm is major, whatever flags the entry carries. Without the column the entry's
// flags decide, so the same 4.4 mm shows as major.
TEST(DocuPathTables, RowStatusFromTheToleranceWithTheAltitudeColumn) {
  ReportBuilderFixture f;
  f.context().set_value(1, 0, 1, 4.0);
  f.context().set_violation_tolerance({1, 10});
  struct Case {
    double length;
    bool altitude_column;
    const char* icon;
  } cases[] = {{4.2, true, "layout/indicator_minor.png"},
               {4.4, true, "layout/indicator_ok.png"},
               {3.9, true, "layout/indicator_major.png"},
               {4.4, false, "layout/indicator_major.png"}};  // the entry's own flags
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const QuorlitexCore::PathResult path = stored_path(0, 1, c.length, kPathClearance, f.context_uid);
    const DocuTableRow row =
        path_row({}, &f.context(), f.config->contexts_const(), {}, {&path, QuorlitexCore::kViolationMajor}, 0,
                 c.altitude_column);
    EXPECT_EQ(static_cast<const DocuTableImage&>(*row[0]).images(), QStringList{QString::fromLatin1(c.icon)});
  }
}

}  // namespace
}  // namespace quorlitex
