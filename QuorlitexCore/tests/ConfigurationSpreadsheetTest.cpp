/*
 * Tests how the distance requirements of a context travel to and from a spreadsheet workbook, and
 * how board distances are applied to a context. A context becomes one clearance matrix, four
 * creepage matrices and a groove width cell; each matrix has entity names along both edges and
 * values below the diagonal. Reading the current format checks the whole workbook before it
 * changes the context, while the older format with three sheets skips bad entries and reports
 * them. Most tests start from a valid workbook or matrix and alter single cells, either in memory
 * or through a file in a scratch folder.
 */
#include <gtest/gtest.h>

#include "QuorlitexCore/src/Export/ConfigurationSpreadsheet.h"
#include "QuorlitexCore/tests/BoardPathFixture.h"
#include "QuorlitexCore/tests/ExportTestSupport.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"

namespace {

using namespace QuorlitexCore;
using KestElectrics::Context;
using Rows = std::vector<std::vector<std::wstring>>;

// Nets 0 "A", 1 "B", 2 "C", 3 "D" of the board fixture; a standard-table context with the
// sources A and B and the further target C, evaluating all four material groups.
struct ContextFixture {
  QuorlitexCoreTest::BoardPathFixture board;
  Context context{L"Requirements", Context::StandardTable};

  explicit ContextFixture(int type = Context::StandardTable) : context(L"Requirements", type) {
    auto& nets = board.domain->electric_nets();
    const wchar_t* names[] = {L"A", L"B", L"C", L"D"};
    for (std::size_t i = 0; i < 4; ++i) nets.nets()[i].set_name(names[i]);
    // The order matters: the nets are renamed, then the entities are rebuilt, and only then does
    // net() hand them to the context.
    nets.rebuild_entities();
    context.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
    // Sources come before targets, so A, B and C have the indices 0, 1 and 2 in the tests. D stays
    // outside, and the matrices therefore have three names, not four.
    context.set_entities({net(0), net(1)}, {net(2)});
  }
  const KestElectrics::ElectricEntity& net(int id) { return board.domain->electric_nets_const().entity(id); }
};

// Every cell is filled as text, numbers included, so the reader has to parse the values itself.
KestUtil::ExcelLoader::Sheet sheet_of(const std::wstring& name, const Rows& rows) {
  KestUtil::ExcelLoader::Sheet sheet(name);
  for (const auto& row : rows) {
    sheet.rows.emplace_back();
    for (const auto& t : row) {
      KestUtil::ExcelCell c;
      c.text = t;
      sheet.rows.back().push_back(c);
    }
  }
  return sheet;
}

// A valid current-format workbook over A, B, C with the value v in every lower cell.
KestUtil::ExcelLoader::SpreadSheet workbook(const std::wstring& v = L"1.5", const std::wstring& groove = L"0.8") {
  KestUtil::ExcelLoader::SpreadSheet book;
  const Rows matrix = {{L"", L"A", L"B", L"C"}, {L"A", L"", L"", L""}, {L"B", v, L"", L""}, {L"C", v, v, L""}};
  // The order fixes the positions the tests use: sheet 0 is the clearance, sheets 1 to 4 are the
  // creepage groups, and the groove width follows as sheet 5.
  for (const wchar_t* name : {L"Clearance", L"Creepage I", L"Creepage II", L"Creepage IIIa", L"Creepage IIIb"})
    book.sheets.push_back(sheet_of(name, matrix));
  book.sheets.push_back(sheet_of(L"Groove Width", {{groove}}));
  return book;
}

TEST(ConfigurationSpreadsheet, CellNames) {
  struct Case {
    std::size_t row, column;
    const wchar_t* name;
  };
  // Row and column count from zero, and the letters have no zero digit. Column 25 is Z and 26
  // starts again at AA; column 52 is 2 * 26 + 0, which gives BA, and row 4 gives the 5.
  const std::vector<Case> cases = {{0, 1, L"B1"}, {2, 0, L"A3"}, {0, 25, L"Z1"}, {0, 26, L"AA1"},
                                   {0, 27, L"AB1"}, {4, 52, L"BA5"}};
  for (const Case& c : cases) EXPECT_EQ(cell_name(c.row, c.column), c.name);
}

TEST(ConfigurationSpreadsheet, WriteAndReadBackThroughAWorkbook) {
  ContextFixture f;
  // The pair (0, 1) lands in rows[2][1]: the header shifts both indices by one, and the larger
  // index picks the row, so the value is below the diagonal.
  f.context.set_value(Context::Clearance, 0, 1, 2.5);
  f.context.set_value(Context::Clearance, 1, 2, 1.25);
  f.context.set_value(Context::CreepageII, 0, 2, 3.0);
  f.context.set_groove_width(0.5);
  QuorlitexCoreTest::ScratchFolder dir;
  const std::wstring path = dir.file("config.xlsx");
  // Writing needs only read access to the context, so it is passed as const; the readers further
  // down get one they can change.
  ConfigurationSpreadsheet writer(path, std::as_const(f.context));
  ASSERT_TRUE(writer.write());
  ASSERT_EQ(writer.sheets().size(), 6u);
  EXPECT_EQ(writer.sheets()[0].rows[2][1].text, L"2.500000");
  EXPECT_EQ(writer.sheets()[0].rows[3][2].text, L"1.250000");
  // The mirrored cell above the diagonal stays blank, as the reader rejects any entry there.
  EXPECT_EQ(writer.sheets()[0].rows[1][2].text, L"");
  EXPECT_EQ(writer.sheets()[5].rows[0][0].text, L"0.500000");

  // The copy keeps the entities whose names the reader compares, but its values are cleared, so
  // whatever is found afterwards came from the file.
  Context target = f.context;
  target.reset_requirements();
  target.set_groove_width(0);
  std::vector<std::wstring> messages;
  ASSERT_TRUE(read_configuration_sheet(path, target, &messages));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(target.value(Context::Clearance, 0, 1), 2.5);
  // Read with the indices swapped: the value was set for (1, 2), and a distance holds for both
  // directions.
  EXPECT_EQ(target.value(Context::Clearance, 2, 1), 1.25);
  EXPECT_EQ(target.value(Context::CreepageII, 2, 0), 3.0);
  // Raised over the groups: IIIa and IIIb take II's value; I stays 0.
  EXPECT_EQ(target.value(Context::CreepageI, 0, 2), 0.0);
  EXPECT_EQ(target.value(Context::CreepageIIIb, 0, 2), 3.0);
  EXPECT_EQ(target.groove_width(), 0.5);

  // A context without targets: 1 x 1 matrices; reading sets only the groove width.
  Context empty(L"Empty", Context::StandardTable);
  empty.set_groove_width(1.75);
  const std::wstring empty_path = dir.file("empty.xlsx");
  ASSERT_TRUE(write_configuration_sheet(empty_path, empty));
  Context back(L"Back", Context::StandardTable);
  EXPECT_TRUE(read_configuration_sheet(empty_path, back));
  EXPECT_EQ(back.groove_width(), 1.75);
  // A file that does not exist makes the read return false.
  EXPECT_FALSE(read_configuration_sheet(dir.file("missing.xlsx"), back));
}

TEST(ConfigurationSpreadsheet, NumbersAndMonotonicCreepage) {
  ContextFixture f;
  // Commas read as points through the file loader; reading stops at a second point.
  KestUtil::ExcelLoader::SpreadSheet book = workbook(L"1,25");
  book.sheets[0].rows[3][2].text = L"1.2.3";
  book.sheets[1].rows[2][1].text = L"2.0";  // I
  book.sheets[2].rows[2][1].text = L"1.5";  // II
  book.sheets[3].rows[2][1].text = L"3.0";  // IIIa
  book.sheets[4].rows[2][1].text = L"-1";   // IIIb unset
  QuorlitexCoreTest::ScratchFolder dir;
  // The writer takes its target from the path inside the book, so it has to be set before the
  // call.
  book.path = dir.file("numbers.xlsx");
  ASSERT_EQ(KestUtil::ExcelLoader::write_spreadsheet(book), 0);
  ASSERT_TRUE(read_configuration_sheet(book.path, f.context));
  EXPECT_EQ(f.context.value(Context::Clearance, 0, 2), 1.25);
  // The text "1.2.3" gives 1.2: the number ends at the second point and the rest is dropped
  // without failing the read.
  EXPECT_EQ(f.context.value(Context::Clearance, 1, 2), 1.2);
  // Each group is at least as large as the one before. From 2.0, 1.5, 3.0 and unset, II is raised
  // to 2.0 and IIIb takes over the 3.0 of IIIa.
  const double want[] = {2.0, 2.0, 3.0, 3.0};
  // Adding k to CreepageI works only while the four creepage constants are consecutive and in
  // group order.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(f.context.value(Context::CreepageI + k, 0, 1), want[k]) << k;
}

TEST(ConfigurationSpreadsheet, CheckFailuresLeaveTheContextAlone) {
  struct Case {
    const char* name;
    std::function<void(KestUtil::ExcelLoader::SpreadSheet&)> change;
    std::vector<std::wstring> messages;
  };
  // Each row breaks a valid workbook and lists the exact messages in order. Missing sheets are all
  // reported, not just the first, and in this format a name in another letter case, such as
  // "creepage i", is not found.
  const std::vector<Case> cases = {
      {"sheet names", [](auto& b) { b.sheets[1].name = L"creepage i"; b.sheets[5].name = L"Groove"; },
       {L"Could not find sheet with name \"Creepage I\"", L"Could not find sheet with name \"Groove Width\""}},
      {"missing sheets", [](auto& b) { b.sheets.erase(b.sheets.begin() + 4, b.sheets.end()); },
       {L"Could not find sheet with name \"Creepage IIIb\"", L"Could not find sheet with name \"Groove Width\""}},
      {"empty sheet", [](auto& b) { b.sheets[2].rows.clear(); }, {L"Sheet \"Creepage II\" is empty"}},
      {"not quadratic", [](auto& b) { b.sheets[0].rows[2].pop_back(); },
       {L"Content in sheet \"Clearance\" is not a quadratic matrix"}},
      {"dimension",
       [](auto& b) {
         // Dropping the last row and the last column together keeps the matrix square, so the
         // dimension check is reached instead of the quadratic one.
         b.sheets[3].rows.pop_back();
         for (auto& r : b.sheets[3].rows) r.pop_back();
       },
       {L"Dimension of matrix in sheet \"Creepage IIIa\" doesn't match"}},
      {"A1", [](auto& b) { b.sheets[4].rows[0][0].text = L"x"; }, {L"Cell A1 is not empty in sheet \"Creepage IIIb\""}},
      {"missing name", [](auto& b) { b.sheets[0].rows[0][2].text = L""; },
       {L"Missing entity name in cell C1 of sheet \"Clearance\""}},
      {"names differ", [](auto& b) { b.sheets[0].rows[2][0].text = L"b"; },
       {L"Mismatch of entity names in cell C1 and A3 of sheet \"Clearance\""}},
      {"header differs", [](auto& b) { b.sheets[2].rows[0][3].text = L"X"; },
       {L"Mismatch of entity name in cell D1 of sheet \"Creepage II\""}},
      {"column differs", [](auto& b) { b.sheets[2].rows[3][0].text = L"X"; },
       {L"Mismatch of entity name in cell A4 of sheet \"Creepage II\""}},
      {"entry", [](auto& b) { b.sheets[1].rows[3][2].text = L"abc"; },
       {L"Could not parse entry in cell C4 of sheet \"Creepage I\""}},
      {"above diagonal", [](auto& b) { b.sheets[0].rows[1][3].text = L"1"; },
       {L"Could not parse entry in cell D2 of sheet \"Clearance\""}},
      {"out of range", [](auto& b) { b.sheets[0].rows[3][1].text = L"1e999"; },
       {L"Could not parse entry in cell B4 of sheet \"Clearance\""}},
      {"groove width", [](auto& b) { b.sheets[5].rows[0][0].text = L"wide"; },
       {L"Could not parse groove width in cell A1 of sheet \"Groove Width\""}},
      {"groove cells", [](auto& b) { b.sheets[5].rows[0].push_back({}); },
       {L"Could not parse groove width in cell A1 of sheet \"Groove Width\""}},
      // No finite number is no distance, and a width below zero is no width.
      {"infinite entry", [](auto& b) { b.sheets[2].rows[2][1].text = L"inf"; },
       {L"Could not parse entry in cell B3 of sheet \"Creepage II\""}},
      {"nan entry", [](auto& b) { b.sheets[0].rows[3][2].text = L"nan"; },
       {L"Could not parse entry in cell C4 of sheet \"Clearance\""}},
      {"nan groove width", [](auto& b) { b.sheets[5].rows[0][0].text = L"NaN"; },
       {L"Could not parse groove width in cell A1 of sheet \"Groove Width\""}},
      {"infinite groove width", [](auto& b) { b.sheets[5].rows[0][0].text = L"-Infinity"; },
       {L"Could not parse groove width in cell A1 of sheet \"Groove Width\""}},
      {"negative groove width", [](auto& b) { b.sheets[5].rows[0][0].text = L"-0.5"; },
       {L"Could not parse groove width in cell A1 of sheet \"Groove Width\""}},
  };
  for (const Case& c : cases) {
    ContextFixture f;
    // The starting values 9.0 and 4.0 differ from the workbook's 1.5 and 0.8, so even a partial
    // update would show.
    f.context.set_value(Context::Clearance, 0, 1, 9.0);
    f.context.set_groove_width(4.0);
    KestUtil::ExcelLoader::SpreadSheet book = workbook();
    c.change(book);
    // The book is handed over in memory, so the path does not have to name an existing file.
    ConfigurationSpreadsheet reader(L"x.xlsx", f.context);
    EXPECT_FALSE(reader.read_workbook(book)) << c.name;
    EXPECT_EQ(reader.messages(), c.messages) << c.name;
    // This holds even when only the groove width, on the last sheet, is bad: the valid clearance
    // matrix before it must not have been applied either.
    EXPECT_EQ(f.context.value(Context::Clearance, 0, 1), 9.0) << c.name;
    EXPECT_EQ(f.context.value(Context::CreepageI, 0, 1), 0.0) << c.name;
    EXPECT_EQ(f.context.groove_width(), 4.0) << c.name;
  }
}

TEST(ConfigurationSpreadsheet, OlderFormatNamesAndDuplicates) {
  ContextFixture f;
  KestUtil::ExcelLoader::SpreadSheet book;
  const Rows matrix = {{L"", L"A", L"B", L"C"}, {L"A", L"", L"", L""}, {L"B", L"1.5", L"", L""}, {L"C", L"2", L"x", L""}};
  // The older format has one creepage sheet for all groups and a full matrix for the groove width.
  // Its sheet names match in any letter case, and "GrooveWidth" is accepted without the space.
  book.sheets = {sheet_of(L"CLEARANCE", matrix), sheet_of(L"creepage", matrix), sheet_of(L"GrooveWidth", matrix)};
  ConfigurationSpreadsheet reader(L"x.xlsx", f.context);
  ASSERT_TRUE(reader.read_workbook(book));
  // All three sheets hold the "x" in C4, yet one message is expected, and the read still succeeds.
  EXPECT_EQ(reader.messages(), std::vector<std::wstring>{L"Could not parse entry in C4"});
  // The groove entries 1.5 and 2 come down to a single width for the context, 2.0.
  EXPECT_EQ(f.context.groove_width(), 2.0);
  EXPECT_EQ(f.context.value(Context::Clearance, 0, 1), 1.5);
  EXPECT_EQ(f.context.value(Context::CreepageIIIb, 0, 2), 2.0);
  EXPECT_EQ(f.context.value(Context::Clearance, 1, 2), 0.0);  // "x" reads as 0

  // An infinite groove entry is skipped like one that is no number.
  ContextFixture h;
  // With "inf" in B3 and "x" in C4 both skipped, 0.5 is the only groove entry left.
  const Rows grooves = {{L"", L"A", L"B", L"C"}, {L"A", L"", L"", L""}, {L"B", L"inf", L"", L""}, {L"C", L"0.5", L"x", L""}};
  book.sheets = {sheet_of(L"Clearance", matrix), sheet_of(L"Creepage", matrix), sheet_of(L"Groove Width", grooves)};
  ConfigurationSpreadsheet infinite(L"x.xlsx", h.context);
  ASSERT_TRUE(infinite.read_workbook(book));
  EXPECT_EQ(infinite.messages(), (std::vector<std::wstring>{L"Could not parse entry in B3", L"Could not parse entry in C4"}));
  EXPECT_EQ(h.context.groove_width(), 0.5);

  // A header that differs only in letter case does not match; a duplicated name is ignored.
  ContextFixture g;
  // Neither "a" nor the doubled C can be used, so both pairs checked below stay at 0.0 although
  // their cells hold 1.
  const Rows named = {{L"", L"a", L"B", L"C", L"C"},
                      {L"a", L"", L"", L"", L""},
                      {L"B", L"1", L"", L"", L""},
                      {L"C", L"1", L"1", L"", L""},
                      {L"C", L"1", L"1", L"1", L""}};
  book.sheets = {sheet_of(L"Clearance", named), sheet_of(L"Creepage", named), sheet_of(L"Groove Width", named)};
  ConfigurationSpreadsheet second(L"x.xlsx", g.context);
  ASSERT_TRUE(second.read_workbook(book));
  EXPECT_EQ(second.messages().front(), L"Entity \"C\" is duplicated in cells D1 and E1 and will be ignored");
  EXPECT_EQ(g.context.value(Context::Clearance, 0, 1), 0.0);
  EXPECT_EQ(g.context.value(Context::Clearance, 1, 2), 0.0);
}

TEST(ConfigurationSpreadsheet, EdaDistances) {
  ContextFixture f(Context::Ecad);
  // The lookups go by entity name, answer for both orders of a pair and return 0.0 when there is
  // no distance.
  const EdaDistanceLookup inner = [](const std::wstring& a, const std::wstring& b) {
    return (a == L"A" && b == L"B") || (a == L"B" && b == L"A") ? 0.5 : 0.0;
  };
  const EdaDistanceLookup outer = [](const std::wstring& a, const std::wstring& b) {
    if ((a == L"A" && b == L"B") || (a == L"B" && b == L"A")) return 0.3;
    if ((a == L"A" && b == L"C") || (a == L"C" && b == L"A")) return 0.4;
    return 0.0;
  };
  // A pair is counted once although the lookup knows it in both orders: A and B for the inner
  // layers, and A with B and A with C for the outer ones.
  const auto [inner_count, outer_count] = apply_eda_distances_to_context(inner, outer, f.context);
  EXPECT_EQ(inner_count, 1);
  EXPECT_EQ(outer_count, 2);
  EXPECT_EQ(f.context.value(Context::EcadInner, 0, 1), 0.5);
  // The outer lookup gives 0.3, but the outer distance is raised to the inner 0.5. It does not
  // work the other way round: the outer 0.4 between A and C leaves the inner value at 0.0.
  EXPECT_EQ(f.context.value(Context::EcadOuter, 0, 1), 0.5);
  EXPECT_EQ(f.context.value(Context::EcadInner, 0, 2), 0.0);
  EXPECT_EQ(f.context.value(Context::EcadOuter, 0, 2), 0.4);
  // Empty lookups are accepted and count as no distances.
  EXPECT_EQ(apply_eda_distances_to_context(nullptr, nullptr, f.context), std::make_pair(0, 0));
}

}  // namespace
