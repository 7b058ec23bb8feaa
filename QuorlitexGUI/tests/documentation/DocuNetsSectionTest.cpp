// The report's "Electric Nets" table: its rows in the four list modes, the optional columns,
// the potential-free summary, the picture rows and the options the report derives.
#include <gtest/gtest.h>

#include <QFile>

#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/NetsSection.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/tests/documentation/ReportBuilderFixture.h"
#include "QuorlitexGUI/tests/documentation/ReportTreeText.h"
#include "foundation/text/QtText.h"

namespace quorlitex {
namespace {

using testing::only_table;
using testing::rows_match_header;
using testing::table_text;

// Nets 0-3 and 7 potential, 4 potential (group G2), 5 potential-free (group G2), 6 grounded
// (group G3), 8 and 9 potential-free; G4 has no members and is potential-free.
struct NetsFixture : ReportBuilderFixture {
  // Picture requests in the order the builder makes them; tests read the first and the last ones,
  // so the order matters.
  std::vector<std::pair<int, std::set<int>>> requests;  // kind, ids
  // The visibility state handed to the builder as the starting point for its pictures.
  QuorlitexCore::VisibilityState base;

  // The order counts: kinds and voltages are set first, then the entities are rebuilt from them,
  // and the base state is taken last. Changes a test makes later reach the builder through the
  // lists but are not reflected in the base state.
  NetsFixture() {
    auto& n = nets().nets();
    // Nets 5, 8 and 9 are left out on purpose and remain potential-free; they are the three the
    // summary counts.
    for (int i : {0, 1, 2, 3, 4, 7}) n[static_cast<std::size_t>(i)].set_kind_potential();
    n[6].set_kind_grounded();
    // Raw voltages are hundredths of a volt: 23000 reads as 230 V, 10000 as 100 V, and 150000 as
    // 1.5 kV.
    n[0].set_rated_voltage_raw(23000);
    n[0].set_min_voltage_raw(10000);
    n[1].set_rated_voltage_raw(150000);
    nets().net_groups()[2].set_kind_potential_free();
    nets().rebuild_entities();
    // Stands in for the real picture writer. It notes the request and creates an empty file at the
    // requested path, so a picture file exists without any rendering; the result tells whether the
    // file could be opened. It captures this, so the fixture must not be copied or moved.
    generator->save_entity_picture = [this](const ScreenshotParameter& p, const QuorlitexCore::VisibilityState&) {
      requests.emplace_back(p.kind, p.ids);
      QFile file(KestUtil::to_qstring(p.file_path));
      return file.open(QIODevice::WriteOnly);
    };
    base = QuorlitexCore::make_default_visibility_state(*session, n);
  }
  KestElectrics::DomainElectricNets& nets() { return domain->electric_nets(); }

  // Nets and groups are read at the time of the call, so a test can change them after construction
  // and before building.
  std::unique_ptr<DocuGroup> build(const NetsSectionOptions& o) {
    return build_nets_section(o, *generator, base, nets(), nets().nets(), nets().net_groups(), nullptr);
  }
};

// Leaves the summary of potential-free nets at its default; tests that depend on it set it
// themselves.
NetsSectionOptions nets_options(NetsListMode mode, bool voltage = false, bool images = false, bool fold = false) {
  NetsSectionOptions o;
  o.name = L"Electric Nets";
  o.mode = mode;
  o.include_voltage = voltage;
  o.include_images = images;
  o.foldable_images = fold;
  return o;
}

// The first row is the header, so its "Name" comes first in the result. Every row must have at
// least one cell.
QStringList first_column(const std::vector<QStringList>& rows) {
  QStringList out;
  for (const QStringList& row : rows) out << row.front();
  return out;
}

// Groups come first, in list order, even one without members such as G4; ungrouped nets follow,
// and the summary ends the table. Net 5 shows the difference between the modes: it is listed under
// G2 when groups and nets are shown, in the other modes it appears only in the count, and the
// count is 3 either way.
TEST(DocuNetsSection, RowsPerListMode) {
  const QString summary = QStringLiteral("3 Potential-free Nets");
  struct Case {
    const char* what;
    NetsListMode mode;
    QStringList header;
    QStringList names;
  } cases[] = {
      {"groups only: members not listed, ungrouped nets follow", NetsListMode::NetGroupsOnly,
       {"Name", "Type"},
       {"Name", "Group: G2", "Group: G3", "Group: G4", "N0", "N1", "N2", "N3", "N7", summary}},
      {"groups and nets: a potential-free member is listed and counted", NetsListMode::NetGroupsAndNets,
       {"Name", "Type", "Net Group"},
       {"Name", "Group: G2", "N4", "N5", "Group: G3", "N6", "Group: G4", "N0", "N1", "N2", "N3", "N7", summary}},
      {"nets with their group", NetsListMode::NetsWithGroup,
       {"Name", "Type", "Net Group"},
       {"Name", "N0", "N1", "N2", "N3", "N4", "N6", "N7", summary}},
      {"nets only", NetsListMode::NetsOnly, {"Name", "Type"}, {"Name", "N0", "N1", "N2", "N3", "N4", "N6", "N7", summary}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetsFixture f;
    const std::unique_ptr<DocuGroup> group = f.build(nets_options(c.mode));
    EXPECT_EQ(group->name(), QStringLiteral("Electric Nets"));
    ASSERT_EQ(group->children().size(), 1u);
    const DocuTable& table = only_table(*group);
    EXPECT_EQ(table.columns(), static_cast<int>(c.header.size()));
    EXPECT_TRUE(table.use_header());
    EXPECT_EQ(table.cell_alignment(), 1);
    EXPECT_EQ(table.table_alignment(), 0);
    EXPECT_EQ(table.stretched_columns(), std::set<int>{0});
    const std::vector<QStringList> rows = table_text(table);
    EXPECT_EQ(rows.front(), c.header);
    EXPECT_EQ(first_column(rows), c.names);
    EXPECT_TRUE(rows_match_header(table));
    // Without pictures the builder must not request a single one, not even for a row it later
    // drops.
    EXPECT_TRUE(f.requests.empty());
  }
}

// With every option on the table has five columns, and each entry takes three rows. The start and
// the end are compared separately: the start covers groups, members and ungrouped nets, the end
// covers the summary.
TEST(DocuNetsSection, CellsOfEveryRowKind) {
  NetsFixture f;
  const std::unique_ptr<DocuGroup> group = f.build(nets_options(NetsListMode::NetGroupsAndNets, true, true, true));
  const DocuTable& table = only_table(*group);
  const std::vector<QStringList> rows = table_text(table);
  EXPECT_EQ(rows.front(), (QStringList{"Name", "Type", "Net Group", "Voltage", "Images"}));
  // Every entry is followed by its two pictures (folding) and a line.
  const QStringList pictures{"pictures 2 fold"};
  const QStringList line{"---"};
  // The voltage cell shows minimum and rated value when both are set, as for N0, and the rated
  // value alone for N1. A group without members has a dash, while the potential-free N5 and the
  // grounded N6 show 0 V.
  const std::vector<QStringList> expected_start = {
      {"Name", "Type", "Net Group", "Voltage", "Images"},
      {"Group: G2", "icon Potential", "", "1 V", fold_tag},
      pictures,
      line,
      {"N4", "icon Potential", "G2", "1 V", fold_tag},
      pictures,
      line,
      {"N5", "icon Potential-free", "G2", "0 V", fold_tag},
      pictures,
      line,
      {"Group: G3", "icon Potential", "", "1 V", fold_tag},
      pictures,
      line,
      {"N6", "icon Grounded", "G3", "0 V", fold_tag},
      pictures,
      line,
      {"Group: G4", "icon Potential-free", "", "-", fold_tag},
      pictures,
      line,
      {"N0", "icon Potential", "-", "100 V / 230 V", fold_tag},
      pictures,
      line,
      {"N1", "icon Potential", "-", "1.5 kV", fold_tag},
  };
  ASSERT_GE(rows.size(), expected_start.size());
  for (std::size_t i = 0; i < expected_start.size(); ++i) EXPECT_EQ(rows[i], expected_start[i]) << i;
  const std::vector<QStringList> expected_end = {
      {"3 Potential-free Nets", "icon Potential-free", "-", "-", fold_tag}, pictures, line};
  // Also keeps rows.size() - 3 from wrapping around, as the size is unsigned.
  ASSERT_GE(rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[rows.size() - 3 + i], expected_end[i]) << i;
  EXPECT_TRUE(rows_match_header(table));
  // Picture rows and lines both consist of one cell, so the cast is what tells them apart; only
  // the picture cell is checked for spanning the five columns.
  for (const DocuTableRow& row : table.rows())
    if (row.size() == 1 && dynamic_cast<const DocuTableImage*>(row.front().get())) {
      EXPECT_EQ(row.front()->column_span(), 5);
    }
  // The summary's pictures show the three potential-free nets together, isolated then in the
  // model.
  ASSERT_GE(f.requests.size(), 2u);
  EXPECT_EQ(f.requests[f.requests.size() - 2], (std::pair<int, std::set<int>>{ElectricEntitiesOnly, {5, 8, 9}}));
  EXPECT_EQ(f.requests.back(), (std::pair<int, std::set<int>>{ElectricEntitiesHighlighted, {5, 8, 9}}));
  // The first request belongs to group G2. A group is requested by a single negative id, here -2,
  // and not by its member nets 4 and 5.
  EXPECT_EQ(f.requests.front(), (std::pair<int, std::set<int>>{ElectricEntitiesOnly, {-2}}));
}

// Seven nets are listed and the summary makes eight entries. Without pictures that is 1 + 8 = 9
// rows; with them each entry takes three, so 1 + 3 * 8 = 25. If no net is potential-free, or they
// aren't summarized, all ten nets are listed and the last row is N9.
TEST(DocuNetsSection, PictureRowsAndSummary) {
  struct Case {
    const char* what;
    bool images;
    bool fold;
    bool summarize;
    bool all_potential;
    int columns;
    std::size_t rows;  // NetsOnly: 7 nets (and the summary)
    QString last;
  } cases[] = {
      {"no pictures: no picture rows, no lines", false, false, true, false, 2, 1 + 7 + 1, "3 Potential-free Nets"},
      {"pictures not folding: no Images column", true, false, true, false, 2, 1 + 3 * 8, "---"},
      {"folding pictures", true, true, true, false, 3, 1 + 3 * 8, "---"},
      {"without potential-free nets no summary", false, false, true, true, 2, 1 + 10, "N9"},
      {"not summarized: potential-free nets listed", false, false, false, false, 2, 1 + 10, "N9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetsFixture f;
    if (c.all_potential)
      for (auto& net : f.nets().nets()) net.set_kind_potential();
    NetsSectionOptions o = nets_options(NetsListMode::NetsOnly, false, c.images, c.fold);
    o.summarize_potential_free = c.summarize;
    const std::unique_ptr<DocuGroup> group = f.build(o);
    const DocuTable& table = only_table(*group);
    // Only folding pictures add a column, for their toggle; pictures that don't fold leave the
    // count at 2.
    EXPECT_EQ(table.columns(), c.columns);
    const std::vector<QStringList> rows = table_text(table);
    EXPECT_EQ(rows.size(), c.rows);
    // With pictures each entry ends in a line, so the last row is "---" and not the summary
    // itself.
    EXPECT_EQ(rows.back().front(), c.last);
    EXPECT_TRUE(rows_match_header(table));
    for (const QStringList& row : rows)
      if (row.front().startsWith(QStringLiteral("pictures"))) {
        EXPECT_EQ(row.front(), c.fold ? QStringLiteral("pictures 2 fold") : QStringLiteral("pictures 2"));
      }
  }
}

// Folding needs pictures, the fold option and HTML output together; the second, third and fourth
// case each lack one of them. The Voltage column needs its option, at least one net and a voltage
// kind on the first net. Without net groups the mode becomes nets only, whatever the combo says.
TEST(DocuNetsSection, OptionsFromTheElement) {
  struct Case {
    const char* what;
    int combo;
    bool voltage, images, fold, html;
    bool no_groups;
    bool no_nets;
    KestElectrics::VoltageCurrentType first_kind;
    NetsListMode mode;
    bool include_voltage, foldable;
  } cases[] = {
      {"as checked", 1, true, true, true, true, false, false, KestElectrics::VoltageCurrentType::DC,
       NetsListMode::NetGroupsAndNets, true, true},
      {"an unknown combo index lists groups only", 7, true, false, true, true, false, false,
       KestElectrics::VoltageCurrentType::AC, NetsListMode::NetGroupsOnly, true, false},
      {"no net groups: nets only", 1, false, true, true, false, true, false, KestElectrics::VoltageCurrentType::DC,
       NetsListMode::NetsOnly, false, false},
      {"first net without voltage kind: no Voltage column", 2, true, true, false, true, false, false,
       KestElectrics::VoltageCurrentType::None, NetsListMode::NetsWithGroup, false, false},
      {"no nets: no Voltage column", 3, true, true, true, true, false, true, KestElectrics::VoltageCurrentType::DC,
       NetsListMode::NetsOnly, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetsFixture f;
    // Comes before the lists are cleared, since it needs net 0 to exist.
    f.nets().nets()[0].set_voltage_current_type(c.first_kind);
    if (c.no_groups) f.nets().net_groups().clear();
    if (c.no_nets) f.nets().nets().clear();
    const NetsSectionOptions o =
        make_nets_section_options(L"Nets", c.combo, c.voltage, c.images, c.fold, c.html, f.nets());
    EXPECT_EQ(o.name, L"Nets");
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_TRUE(o.summarize_potential_free);
    EXPECT_EQ(o.include_voltage, c.include_voltage);
    EXPECT_EQ(o.include_images, c.images);
    EXPECT_EQ(o.foldable_images, c.foldable);
    // Building the table shows that the derived option really decides about the Voltage column.
    // The case without nets is left to the option check alone.
    if (!c.no_nets) {
      const std::unique_ptr<DocuTable> table =
          make_nets_table(o, *f.generator, f.base, f.nets(), f.nets().nets(), f.nets().net_groups());
      EXPECT_EQ(table_text(*table).front().contains(QStringLiteral("Voltage")), c.include_voltage);
    }
  }
  // Qt reports -1 for a combo without a selection; like an index beyond the last mode, it falls
  // back to groups only.
  EXPECT_EQ(nets_list_mode_from_index(-1), NetsListMode::NetGroupsOnly);
  EXPECT_EQ(nets_list_mode_from_index(3), NetsListMode::NetsOnly);
}

// Indices that name no net or group (a damaged session) are passed over, never read.
TEST(DocuNetsSection, IndicesOutsideTheListsAreSkipped) {
  NetsFixture f;
  // The fixture has ten nets and three groups, so member 99 and group index 12 both point past the
  // end.
  f.nets().net_groups()[0].member_nets().insert(99);
  f.nets().nets()[7].set_group_index(12);
  NetsSectionOptions o = nets_options(NetsListMode::NetsWithGroup);
  std::unique_ptr<DocuTable> table =
      make_nets_table(o, *f.generator, f.base, f.nets(), f.nets().nets(), f.nets().net_groups());
  // Row 7 is N7, because the header is row 0 and the potential-free N5 has no row. Its invalid
  // group is shown as a dash, just like a net without a group.
  EXPECT_EQ(table_text(*table)[7], (QStringList{"N7", "icon Potential", "-"}));
  o.mode = NetsListMode::NetGroupsAndNets;
  table = make_nets_table(o, *f.generator, f.base, f.nets(), f.nets().nets(), f.nets().net_groups());
  EXPECT_EQ(first_column(table_text(*table)).mid(1, 3), (QStringList{"Group: G2", "N4", "N5"}));
  EXPECT_TRUE(rows_match_header(*table));
  KestElectrics::NetGroup group(L"G");
  // The unknown member leaves no trace in the text, neither a blank line nor a placeholder.
  group.member_nets() = {1, 99};
  EXPECT_EQ(net_group_members_text(group, f.nets().nets()), QStringLiteral("N1\n"));
}

// At most 50 names are listed, one per line, and a final line counts the rest. With 50 members
// there is no such line; with 53 the text has 51 lines and ends in "+ 3 more...".
TEST(DocuNetsSection, MembersOfTheNetGroupsTable) {
  struct Case {
    int members;
    int listed;
    QString tail;
  } cases[] = {{0, 0, ""}, {3, 3, "N2\n"}, {50, 50, "N49\n"}, {51, 50, "N49\n+ 1 more...\n"}, {53, 50, "N49\n+ 3 more...\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // Sixty nets, so that every member of the largest case, 53, names an existing net and none is
    // skipped as out of range.
    std::vector<KestElectrics::ElectricNet> nets(60, KestElectrics::ElectricNet(KestElectrics::ConductiveElementList{}));
    for (std::size_t i = 0; i < nets.size(); ++i) nets[i].set_name(L"N" + std::to_wstring(i));
    KestElectrics::NetGroup group(L"G");
    for (int i = 0; i < c.members; ++i) group.member_nets().insert(i);
    const QString text = net_group_members_text(group, nets);
    // The closing line ends in a newline too, hence the extra one above 50 members.
    EXPECT_EQ(text.count(QLatin1Char('\n')), c.listed + (c.members > 50 ? 1 : 0));
    if (c.tail.isEmpty()) {
      EXPECT_TRUE(text.isEmpty());
    } else {
      EXPECT_TRUE(text.endsWith(c.tail)) << text.right(20).toStdString();
    }
    EXPECT_EQ(text.contains(QStringLiteral("more...")), c.members > 50);
    if (c.members > 0) {
      EXPECT_TRUE(text.startsWith(QStringLiteral("N0\n")));
    }
  }
}

}  // namespace
}  // namespace quorlitex
