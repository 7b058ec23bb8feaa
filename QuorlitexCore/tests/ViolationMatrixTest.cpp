/*
 * Checks the spreadsheet that shows, for pairs of nets, the path length against the required
 * distance. MatrixFixture names the nets, adds contexts and supplies a ListFetcher whose path
 * lengths reveal the pair they belong to; the builder turns a config into sheets, and texts
 * reduces a sheet to its cell texts. The tests look at the choice of sheets, the layout and
 * colours of the cells, the sorting of rows and the mapping from violation bits to colour numbers.
 */
#include <gtest/gtest.h>

#include <deque>

#include "QuorlitexCore/src/Export/ViolationMatrix.h"
#include "QuorlitexCore/tests/BoardPathFixture.h"
#include "QuorlitexCore/tests/ExportTestSupport.h"

namespace {

using namespace QuorlitexCore;
using QuorlitexCoreTest::FixedRequirement;
using QuorlitexCoreTest::ListFetcher;

// Nets 0 "A", 1 "B", 2 "C" of the board fixture; each pair (a, b) has one path of length
// 1 + a + b / 10 with a violation value of its own.
struct MatrixFixture {
  QuorlitexCoreTest::BoardPathFixture board;
  // The lists in the fetcher point to these elements, and a deque keeps them in place while more
  // are added. The fixture must outlive the builder's use of the fetcher.
  std::deque<PathResult> paths;
  KestElectrics::Config config{L"Matrix"};

  MatrixFixture() {
    auto& nets = board.domain->electric_nets();
    const wchar_t* names[] = {L"A", L"B", L"C", L"D"};
    for (std::size_t i = 0; i < 4; ++i) nets.nets()[i].set_name(names[i]);
    nets.rebuild_entities();
  }
  const KestElectrics::ElectricEntity& net(int id) { return board.domain->electric_nets_const().entity(id); }
  void add_context(const wchar_t* name, int type) {
    KestElectrics::Context context(name, type);
    // Nets A and B are sources and C is the target. In the sheets the sources form the columns,
    // and the rows list the sources as well as the target.
    context.set_entities({net(0), net(1)}, {net(2)});
    config.add_context(std::move(context));
  }
  std::unique_ptr<ListFetcher> fetcher(ViolationIndicator value) {
    auto f = std::make_unique<ListFetcher>();
    for (const auto& [a, b] : std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 2}}) {
      PathResult& p = paths.emplace_back();
      // Pair A-B gets 1.1, A-C 1.2 and B-C 2.2, so a cell showing the wrong pair is recognised by
      // its number.
      p.path.length = 1 + a + b / 10.0;
      // The same path serves as clearance and as creepage, and both kinds get the same violation
      // value.
      f->lists[{a, b}] = {{{&p, 0}}, {{&p, 0}}, value, value};
    }
    return f;
  }
};

std::vector<std::vector<std::wstring>> texts(const KestUtil::ExcelLoader::Sheet& sheet) {
  std::vector<std::vector<std::wstring>> rows;
  for (const auto& row : sheet.rows) {
    rows.emplace_back();
    for (const auto& cell : row) rows.back().push_back(cell.text);
  }
  return rows;
}

// A standard context gives a Clearance and a Creepage sheet, an Ecad context an Inner and an Outer
// one, and the context of type 5 gives none.
TEST(ViolationMatrix, SheetsInContextOrder) {
  MatrixFixture f;
  f.add_context(L"Standard", KestElectrics::Context::StandardTable);
  f.add_context(L"PCB", KestElectrics::Context::Ecad);
  f.add_context(L"Other", 5);
  ViolationMatrixBuilder builder(f.fetcher(0), std::make_unique<FixedRequirement>(), nullptr);
  const KestUtil::ExcelLoader::SpreadSheet book = builder.build(f.config);
  std::vector<std::wstring> names;
  for (const auto& s : book.sheets) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Standard Clearance", L"Standard Creepage", L"PCB Inner", L"PCB Outer"}));
  // A second build starts afresh.
  EXPECT_EQ(builder.build(f.config).sheets.size(), 4u);
}

TEST(ViolationMatrix, LayoutAndCells) {
  MatrixFixture f;
  f.add_context(L"Standard", KestElectrics::Context::StandardTable);
  auto fetcher = f.fetcher(kViolationMajor | 0x200);
  fetcher->lists.erase({1, 2});  // B-C without paths
  // Taken before the fetcher is moved into the builder. The pointer stays usable only as long as
  // the builder that owns the fetcher exists.
  ListFetcher* seen = fetcher.get();
  ViolationMatrixBuilder builder(std::move(fetcher), std::make_unique<FixedRequirement>(), nullptr);
  const auto book = builder.build(f.config);
  const auto& sheet = book.sheets.front();
  EXPECT_TRUE(sheet.autofit);
  // Cells read length / required distance, and a dash marks a pair without paths. A-B appears
  // once, in row B under column A; its mirror cell and the diagonal stay blank with background -1,
  // which sets them apart from a computed cell of colour 0.
  const std::vector<std::vector<std::wstring>> want = {{L"", L"A", L"B"},
                                                       {L"A", L"", L""},
                                                       {L"B", L"1.100 / 2.500", L""},
                                                       {L"C", L"1.200 / 2.500", L"-"}};
  EXPECT_EQ(texts(sheet), want);
  EXPECT_TRUE(sheet.rows[0][1].rotate_up);
  EXPECT_FALSE(sheet.rows[1][0].rotate_up);
  EXPECT_TRUE(sheet.rows[1][1].border);
  EXPECT_EQ(sheet.rows[2][1].background, 7);  // 0x201
  EXPECT_EQ(sheet.rows[3][2].background, 0);  // no paths, value 0
  EXPECT_EQ(sheet.rows[1][1].background, -1);
  EXPECT_EQ(sheet.rows[1][2].background, -1);
  EXPECT_EQ(sheet.rows[2][2].background, -1);
  // One fetch per filled cell, column entity as source.
  const std::vector<ListFetcher::Pair> pairs = {{0, 1}, {0, 2}, {1, 2}};
  EXPECT_EQ((std::vector<ListFetcher::Pair>(seen->asked.begin(), seen->asked.begin() + 3)), pairs);
}

// Sorting changes the row order, so the pair of a cell must be looked up by the entities of its
// row and column and not by their original positions. A-B is still shown only once, in the row of
// B.
TEST(ViolationMatrix, SortedTargetsKeepTheirOwnPairs) {
  MatrixFixture f;
  auto& nets = f.board.domain->electric_nets();
  nets.nets()[0].set_type_flag(KestElectrics::Grounded);
  nets.nets()[1].set_type_flag(KestElectrics::TouchablePotentialFree);
  nets.nets()[2].set_type_flag(KestElectrics::Potential);
  f.add_context(L"Standard", KestElectrics::Context::StandardTable);
  ViolationMatrixBuilder builder(f.fetcher(kViolationMinor), std::make_unique<FixedRequirement>(), nullptr);
  const auto sheet = builder.build(f.config).sheets.front();
  // C carries a voltage and moves up; each cell still shows the pair of its labels.
  const std::vector<std::vector<std::wstring>> want = {{L"", L"A", L"B"},
                                                       {L"C", L"1.200 / 2.500", L"2.200 / 2.500"},
                                                       {L"A", L"", L""},
                                                       {L"B", L"1.100 / 2.500", L""}};
  EXPECT_EQ(texts(sheet), want);
  EXPECT_EQ(sheet.rows[1][1].background, 4);
}

// When several bits are set the gravest decides: major before minor, minor before galop, galop
// before ok. Uncomputed has its own colour 6 but falls back to 0 together with no requirement, and
// the extra bit in 0x201 does not change the 7 of a major violation.
TEST(ViolationMatrix, ColourNumbers) {
  struct Case {
    ViolationIndicator value;
    int colour;
  };
  const std::vector<Case> cases = {{0, 0},
                                   {kViolationMajor, 7},
                                   {kViolationMajor | kViolationMinor, 7},
                                   {0x201, 7},
                                   {kViolationMinor | kViolationGalop, 4},
                                   {kViolationGalop | kViolationOk, 2},
                                   {kViolationOk, 1},
                                   {kViolationUncomputed, 6},
                                   {kViolationUncomputed | kViolationNoRequirement, 0},
                                   {kViolationNoRequirement, 0}};
  for (const Case& c : cases) EXPECT_EQ(violation_colour_number(c.value), c.colour) << c.value;
}

}  // namespace
