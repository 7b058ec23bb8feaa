/*
 * Checks how a voltage and a column pick one cell of a standard table. A voltage between two keys
 * takes the next higher row, one beyond the last key takes the last row, and one within 1e-4 of
 * zero gives 0. Access by column index and by column name must agree. Unknown columns and empty
 * tables also give 0, while a row shorter than its column list throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "QuorlitexCore/tests/StandardTableTestSupport.h"

namespace {

using namespace QuorlitexCore;
using QuorlitexCoreTest::small_table;

TEST(StandardTableLookup, RowChoice) {
  const auto table = small_table().creepage;  // rows 100, 200, 300
  struct Case {
    const char* name;
    float voltage;
    float expected;  // column "I": 1, 2, 3
  };
  const std::vector<Case> cases = {
      {"zero", 0.0f, 0.0f},
      {"below 1e-4", 0.00009f, 0.0f},
      {"negative below 1e-4", -0.00009f, 0.0f},
      {"below the lowest key", 10.0f, 1.0f},
      {"negative", -50.0f, 1.0f},
      {"equal to a key", 200.0f, 2.0f},
      {"between two keys", 200.5f, 3.0f},
      {"above the last row", 5000.0f, 3.0f},
  };
  // The creepage row at 100 n volts holds n in column 0, so the expected value tells which row was
  // picked: 200.5 gives 3, the row at 300.
  for (const Case& c : cases) {
    EXPECT_EQ(standard_table_lookup_at(table, c.voltage, 0), c.expected) << c.name;
    EXPECT_EQ(standard_table_lookup(table, c.voltage, L"I"), c.expected) << c.name;
  }
}

TEST(StandardTableLookup, ColumnsAndMissingData) {
  const auto table = small_table().creepage;
  EXPECT_EQ(standard_table_column_index(table, L"IIIa"), 2u);
  EXPECT_EQ(standard_table_column_index(table, L"Outer"), 5u);
  EXPECT_FALSE(standard_table_column_index(table, L"iiia"));
  EXPECT_FALSE(standard_table_column_index(table, L"IIIa "));
  EXPECT_EQ(standard_table_lookup(table, 250.0f, L"iiia"), 0.0f);
  // 250 V takes the row at 300 V, where n is 3, so Outer holds 0.6 * 3 = 1.8.
  EXPECT_FLOAT_EQ(standard_table_lookup(table, 250.0f, L"Outer"), 1.8f);

  IO::StandardTables::V2::Table empty;
  empty.columns = {L"I"};
  EXPECT_EQ(standard_table_lookup(empty, 100.0f, L"I"), 0.0f);
  EXPECT_EQ(standard_table_lookup_at(empty, 100.0f, 3), 0.0f);
  EXPECT_EQ(standard_table_lookup(IO::StandardTables::V2::Table{}, 100.0f, L"I"), 0.0f);

  IO::StandardTables::V2::Table short_row;
  short_row.columns = {L"I", L"II"};
  short_row.rows[100.0f] = {1.0f};
  // 50 V picks the row at 100 V, which has one value, while column II has index 1.
  EXPECT_THROW(standard_table_lookup(short_row, 50.0f, L"II"), std::out_of_range);
}

}  // namespace
