/*
 * Pins down how the old Configuration record answers voltage, clearance, creepage and groove width
 * for a pair of nets, and how old comments, kind values and placements are converted. With
 * uses_standard_table on, an override for the pair wins; otherwise the voltage difference picks a
 * table row and the material's CTI a group. With it off, values come from the pair's cell and
 * overrides are ignored. A clearance can also be scaled by an altitude factor. The fixture builds
 * nets, table and cells anew for each of its tests, and pairs are asked in both orders because an
 * override is stored under one order only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/Requirements/LegacyConfiguration.h"

namespace {

using namespace KestElectrics;
using deprecated::Configuration;
using KestGeometry::Vec3;

// Three nets: 0 V to 230 V, 0 V to 400 V, and a nominal 230 V net up to 253 V (hundredths).
// A two-row old standard table with two material groups; three cells, one per pair.
class LegacyConfigurationTest : public ::testing::Test {
 protected:
  // Declaration order matters: domain is constructed from mesh and config from domain, so moving
  // one up would use a member before it exists.
  KestGeometry::KestMesh mesh{0};
  Domain domain{mesh};
  Configuration config{L"Default Configuration", domain};

  void SetUp() override {
    auto& nets = domain.electric_nets().nets();
    nets.emplace_back(ConductiveElementList{});
    nets.back().set_rated_voltage_raw(23000);
    nets.back().set_min_voltage_raw(0);
    nets.emplace_back(ConductiveElementList{});
    nets.back().set_rated_voltage_raw(40000);
    nets.back().set_min_voltage_raw(0);
    nets.emplace_back(ConductiveElementList{});
    nets.back().set_voltage_current_type(VoltageCurrentType::NominalRated);
    nets.back().set_rated_voltage_raw(23000);
    nets.back().set_max_voltage_raw(25300);

    deprecated::StandardTable& t = config.standard_table;
    t.valid = true;
    // The number is the CTI a material must reach: 600 gets group I, while 500 misses it and gets
    // group II.
    t.material_groups = {{L"I", 600}, {L"II", 400}};
    // The first number is the row's upper voltage in hundredths: 230 V falls in the 300 V row, 400
    // V in the 600 V row.
    t.clearance_intervals = {{30000, 1.5}, {60000, 3.0}};
    t.creepage_intervals = {{30000, 0.5, {{2.0}, {2.5}}}, {60000, 1.0, {{4.0}, {5.0}}}};

    config.cells.resize(3);
    config.cells[0] = {11.0, 0, 12.0, 13.0, 0, 0, "zero-one"};
    config.cells[1] = {21.0, 0, 22.0, 23.0, 0, 0, "zero-two"};
    config.cells[2] = {31.0, 0, 32.0, 33.0, 0, 0, "one-two"};
    // The matrix is symmetric, so a pair finds the same cell in either order, and -1 marks the
    // diagonal. Row 2, column 0 holds 1, the cell "zero-two".
    config.cell_index = {{-1, 0, 1}, {0, -1, 2}, {1, 2, -1}};
  }
};

TEST_F(LegacyConfigurationTest, NewRecord) {
  Configuration fresh(L"Default Configuration", domain);
  EXPECT_EQ(fresh.name, L"Default Configuration");
  EXPECT_EQ(&fresh.domain(), &domain);
  EXPECT_GT(fresh.created.year, 2000);
  EXPECT_FALSE(fresh.uses_standard_table || fresh.altitude_enabled || fresh.has_results);
  EXPECT_FALSE(fresh.standard_table.valid);
  EXPECT_TRUE(fresh.standard_table.clearance_intervals.empty());
  EXPECT_EQ(fresh.altitude_row, -1);
  EXPECT_TRUE(fresh.altitude_correction.valid());
  EXPECT_TRUE(fresh.altitude_correction.name().empty());
  EXPECT_FALSE(fresh.altitude_correction.has_rows());
  EXPECT_EQ(fresh.entity, -1);
  EXPECT_EQ(fresh.aux, -1);
  EXPECT_EQ(fresh.mode, 0);
  EXPECT_TRUE(fresh.cells.empty() && fresh.cell_index.empty());
  EXPECT_FALSE(fresh.has_galop_tags(2));
}

TEST_F(LegacyConfigurationTest, VoltageDifferences) {
  struct Case {
    const char* name;
    // For a NominalRated row net, kind 0 takes the maximum voltages and kind 1 the rated ones. The
    // type is read from the row net, so at kind 0 the pair (2, 0) gives 253 V but (0, 2) gives 230
    // V.
    int row, column, kind;
    double expected;
  } cases[] = {
      {"0-230 against 0-400", 0, 1, 0, 400.0},
      {"either order", 1, 0, 1, 400.0},
      {"nominal row, kind 0: maximum voltages", 2, 0, 0, 253.0},
      {"nominal row, kind 1: rated voltages", 2, 0, 1, 230.0},
      {"other row type, kind 0: rated voltages", 0, 2, 0, 230.0},
      {"same net", 1, 1, 0, 400.0},
  };
  for (bool table : {false, true}) {
    config.uses_standard_table = table;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      bool individual = false;
      EXPECT_DOUBLE_EQ(config.voltage_difference(c.row, c.column, c.kind, &individual), c.expected);
      EXPECT_FALSE(individual);
    }
  }
  // An override answers only with the table in use.
  config.individual_voltage[{0, 1}] = 50.0;
  config.uses_standard_table = false;
  EXPECT_DOUBLE_EQ(config.voltage_difference(1, 0, 0), 400.0);
  config.uses_standard_table = true;
  bool individual = false;
  // The override is stored under {0, 1} and asked as (1, 0), so the lookup must not depend on the
  // order. It is in volts, while the nets hold hundredths.
  EXPECT_DOUBLE_EQ(config.voltage_difference(1, 0, 0, &individual), 50.0);
  EXPECT_TRUE(individual);
  EXPECT_THROW(config.voltage_difference(0, 3, 0), std::out_of_range);
}

TEST_F(LegacyConfigurationTest, TableAnswersAndIndividualOverrides) {
  config.uses_standard_table = true;
  config.individual_clearance[{1, 2}] = 7.5;
  config.individual_creepage[{1, 2}] = 8.5;
  config.individual_groove_width[{1, 2}] = 0.75;
  struct Case {
    const char* name;
    int row, column;
    double clearance, creepage_cti_500, creepage_any, groove;
    bool individual;
  } cases[] = {
      // 400 V: second row.
      {"pair from the table", 0, 1, 3.0, 5.0, 5.0, 1.0, false},
      // 230 V (rated for creepage): first row.
      {"pair from the first row", 2, 0, 1.5, 2.5, 2.5, 0.5, false},
      {"overridden pair", 1, 2, 7.5, 8.5, 8.5, 0.75, true},
      {"overridden pair, other order", 2, 1, 7.5, 8.5, 8.5, 0.75, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool individual = false;
    EXPECT_DOUBLE_EQ(config.clearance(c.row, c.column, deprecated::kNoAltitude, &individual), c.clearance);
    EXPECT_EQ(individual, c.individual);
    individual = false;
    EXPECT_DOUBLE_EQ(config.creepage(c.row, c.column, 500, &individual), c.creepage_cti_500);
    EXPECT_EQ(individual, c.individual);
    // A CTI of -1 names no material and gets the larger distance of the row: 5.0 out of 4.0 and
    // 5.0 for the 400 V pair.
    EXPECT_DOUBLE_EQ(config.creepage(c.row, c.column, -1), c.creepage_any);
    individual = false;
    EXPECT_DOUBLE_EQ(config.groove_width(c.row, c.column, &individual), c.groove);
    EXPECT_EQ(individual, c.individual);
  }
  // CTI 600 takes group I.
  EXPECT_DOUBLE_EQ(config.creepage(0, 1, 600), 4.0);
}

TEST_F(LegacyConfigurationTest, WithoutTheTableEverythingComesFromTheCells) {
  config.uses_standard_table = false;
  // The 99s must not show up: with the table off, overrides stay stored but are not consulted, nor
  // do they set the individual flag.
  config.individual_clearance[{0, 1}] = 99.0;
  config.individual_creepage[{0, 1}] = 99.0;
  config.individual_groove_width[{0, 1}] = 99.0;
  struct Case {
    int row, column;
    double clearance, creepage, groove;
    const char* comment;
  } cases[] = {
      {0, 1, 11.0, 12.0, 13.0, "zero-one"}, {1, 0, 11.0, 12.0, 13.0, "zero-one"},
      {2, 0, 21.0, 22.0, 23.0, "zero-two"}, {1, 2, 31.0, 32.0, 33.0, "one-two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    bool individual = false;
    EXPECT_DOUBLE_EQ(config.clearance(c.row, c.column, deprecated::kNoAltitude, &individual), c.clearance);
    EXPECT_DOUBLE_EQ(config.creepage(c.row, c.column, 600, &individual), c.creepage);
    EXPECT_DOUBLE_EQ(config.groove_width(c.row, c.column, &individual), c.groove);
    EXPECT_FALSE(individual);
    EXPECT_EQ(config.cell(c.row, c.column).comment, c.comment);
  }
  // The diagonal names no cell; neither does a net beyond the matrix.
  EXPECT_THROW(config.cell(1, 1), std::out_of_range);
  EXPECT_THROW(config.clearance(0, 5, deprecated::kNoAltitude), std::out_of_range);
  // Three cells have indices 0 to 2, so 3 tests the bound on the cells themselves rather than on
  // the matrix.
  config.cell_index[0][1] = 3;
  EXPECT_THROW(config.cell(0, 1), std::out_of_range);
}

TEST_F(LegacyConfigurationTest, AltitudeFactors) {
  config.altitude_correction = AltitudeCorrection(L"Alt", {{0, 1.0}, {2000, 1.14}, {3000, 1.29}});
  config.altitude_row = 1;
  struct Case {
    const char* name;
    bool enabled;
    // Either a named constant or a zero-based row of the correction: 2 gives 1.29, while 3 lies
    // past the three rows and leaves the factor at 1.
    int selector;
    int stored_row;
    double factor;
  } cases[] = {
      {"no altitude selected", true, deprecated::kNoAltitude, 1, 1.0},
      {"correction switched off", false, 2, 1, 1.0},
      {"stored row", true, deprecated::kStoredAltitudeRow, 1, 1.14},
      {"stored row unset", true, deprecated::kStoredAltitudeRow, -1, 1.0},
      {"stored row beyond the table", true, deprecated::kStoredAltitudeRow, 3, 1.0},
      {"largest factor", true, deprecated::kLargestAltitudeFactor, 1, 1.29},
      {"given row", true, 2, 1, 1.29},
      {"given row beyond the table", true, 3, 1, 1.0},
      {"unknown selector", true, -4, 1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config.altitude_enabled = c.enabled;
    config.altitude_row = c.stored_row;
    // The standard table is off, so the base is the 11.0 of the pair's cell: stored row 1 gives
    // 11.0 * 1.14 = 12.54. A row or selector that fits nothing leaves the clearance unscaled
    // instead of throwing.
    EXPECT_DOUBLE_EQ(config.clearance(0, 1, c.selector), 11.0 * c.factor);
  }
  // Without rows the largest factor changes nothing.
  config.altitude_enabled = true;
  config.altitude_correction = AltitudeCorrection();
  EXPECT_DOUBLE_EQ(config.clearance(0, 1, deprecated::kLargestAltitudeFactor), 11.0);
}

TEST_F(LegacyConfigurationTest, GalopTagsAndIndividualFlags) {
  config.creepage_galop_tags.insert({0, 2});
  struct TagCase {
    int kind;
    bool any;
  } tag_cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {-1, false}};
  for (const TagCase& c : tag_cases) EXPECT_EQ(config.has_galop_tags(c.kind), c.any) << c.kind;
  // The last argument is the kind: 0 looks in the clearance tags, 1 in the creepage tags. Kind 2
  // was true for the whole record above, yet is false for a single pair even when that pair is
  // tagged.
  EXPECT_TRUE(config.has_galop_tag(2, 0, 1));
  EXPECT_FALSE(config.has_galop_tag(2, 0, 0));
  EXPECT_FALSE(config.has_galop_tag(2, 0, 2));
  config.clearance_galop_tags.insert({1, 2});
  EXPECT_TRUE(config.has_galop_tag(2, 1, 0));
  EXPECT_TRUE(config.has_galop_tags(0));

  // The presence of a key counts, not its value. Kinds 0 to 3 stand for voltage, clearance,
  // creepage and groove width; 4 and -1 answer false. The standard table is off here, so
  // is_individual reports stored overrides even while the lookups ignore them.
  config.individual_voltage[{0, 1}] = 1;
  config.individual_clearance[{0, 2}] = 1;
  config.individual_creepage[{1, 2}] = 1;
  config.individual_groove_width[{0, 1}] = 1;
  struct Case {
    int a, b, kind;
    bool expected;
  } cases[] = {
      {1, 0, 0, true},  {0, 2, 0, false}, {2, 0, 1, true},  {0, 1, 1, false}, {2, 1, 2, true},
      {0, 2, 2, false}, {1, 0, 3, true},  {1, 2, 3, false}, {0, 1, 4, false}, {0, 1, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config.is_individual(c.a, c.b, c.kind), c.expected) << c.a << c.b << " kind " << c.kind;
  }
}

TEST(LegacyComments, TextsAreTrimmed) {
  struct Case {
    const char* text;
    const char* cell;
    const wchar_t* comment;
  } cases[] = {
      {"   ", "", L"-"},
      {"\n\t word \r\n", "word", L"word"},
      {"two words", "two words", L"two words"},
      {" \va\f ", "\va\f", L"\va\f"},  // only newline, return, tab and blank are trimmed
      {"", "", L"-"},
      {"caf\xc3\xa9 ", "caf\xc3\xa9", L"caf\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    deprecated::PairCell cell;
    cell.set_cell_comment(c.text);
    // A cell keeps an empty text as it is, whereas Comment below turns it into a dash. The cell
    // also keeps the UTF-8 bytes that Comment decodes to wide characters.
    EXPECT_EQ(cell.comment, c.cell);
    const deprecated::Comment from_text(c.text);
    EXPECT_EQ(from_text.text, c.comment);
    EXPECT_TRUE(from_text.author.empty());
    EXPECT_GT(from_text.date.year, 2000);
  }
  KestUtil::Date date;
  date.year = 2019;
  const deprecated::Comment full(L"Ann", date, L"\t ok \n");
  EXPECT_EQ(full.author, L"Ann");
  EXPECT_EQ(full.date, date);
  EXPECT_EQ(full.text, L"ok");
  EXPECT_EQ(deprecated::Comment(L"Ann", date, L" \r\n").text, L"-");
}

TEST(LegacyConversions, KindValues) {
  const int table[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}, {255, 0}};
  for (const auto& row : table) EXPECT_EQ(deprecated::legacy_kind_value(row[0]), row[1]) << row[0];
}

TEST(LegacyConversions, Placements) {
  struct Case {
    const char* name;
    std::array<Vec3, 3> frame;
    Vec3 pivot;
    double s, d;
    Vec3 point, expected;
  } cases[] = {
      {"identity frame, no lowering", {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}, Vec3(5, 5, 5), 0, 3,
       Vec3(1, 2, 3), Vec3(1, 2, 3)},
      // (0.01 + 25e-6 * 8) * 2 = 0.0204
      {"identity frame, lowered", {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}, Vec3(), 2, 2,
       Vec3(1, 2, 3), Vec3(1, 2, 3 - 0.0204)},
      // Rows f0 = y, f1 = -x, f2 = z: B^T maps x to f0 x.x + f1 x.y + f2 x.z.
      {"quarter turn about the pivot", {Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1)}, Vec3(1, 1, 0), 0, 0,
       Vec3(2, 1, 4), Vec3(1, 2, 4)},
      {"turn after lowering", {Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(-1, 0, 0)}, Vec3(), 1, 0,
       Vec3(0, 0, 1), Vec3(-0.99, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deprecated::LegacyPlacement record{c.point, Vec3(9, 9, 9), Vec3(8, 8, 8), Vec3(7, 7, 7)};
    // The point is lowered along z, turned about the pivot and moved back. For the quarter turn,
    // (2, 1, 4) minus the pivot is (1, 0, 4), which turns to (0, 1, 4), and adding the pivot gives
    // (1, 2, 4). In the last case, turning before lowering would give (-1, 0, -0.01) instead of
    // (-0.99, 0, 0).
    deprecated::convert_legacy_placement(record, c.frame, c.pivot, c.s, c.d);
    EXPECT_NEAR(record.point.x, c.expected.x, 1e-12);
    EXPECT_NEAR(record.point.y, c.expected.y, 1e-12);
    EXPECT_NEAR(record.point.z, c.expected.z, 1e-12);
    EXPECT_EQ(record.u, c.frame[2]);
    EXPECT_EQ(record.v, c.frame[1]);
    // The minus sign keeps the axes right-handed: with u = f2 and v = f1, the cross product of u
    // and v is -f0.
    EXPECT_EQ(record.w, -c.frame[0]);
  }
}

}  // namespace
