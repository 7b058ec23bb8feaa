// The old standard table as a current table file, and its application while converting an old
// configuration into a session's context.

#include <gtest/gtest.h>

#include <vector>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/IO/DeprecatedStandardTable.h"
#include "QuorlitexCore/src/IO/LegacyConfigurationConversion.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "QuorlitexCore/tests/StandardTableTestSupport.h"
#include "electrics/src/Requirements/LegacyConfiguration.h"

namespace {

using KestElectrics::Context;
using KestElectrics::deprecated::StandardTable;
using QuorlitexCore::IO::convert_deprecated_standard_table;
using QuorlitexCore::IO::StandardTableIOError;

// Voltage limits are in hundredths of a volt: 30000 comes out of the conversion as the key 300.
// Each creepage interval carries one distance per material group, matched by position, so the
// inner lists must stay as long as material_groups. With all_groups false, both shrink from four
// entries to two.
StandardTable old_table(bool all_groups) {
  StandardTable t;
  t.name = L"Old";
  t.location = L"tables/old.std";
  t.info = L"info";
  t.valid = true;
  if (all_groups) {
    t.material_groups = {{L"I", 600}, {L"II", 400}, {L"IIIa", 175}, {L"IIIb", 100}};
    t.creepage_intervals = {{30000, 0.5, {{2.0}, {2.5}, {3.0}, {3.5}}},
                            {60000, 1.5, {{4.0}, {5.0}, {6.0}, {7.0}}}};
  } else {
    t.material_groups = {{L"I", 600}, {L"II", 400}};
    t.creepage_intervals = {{30000, 0.5, {{2.0}, {2.5}}}, {60000, 1.5, {{4.0}, {5.0}}}};
  }
  t.clearance_intervals = {{30000, 1.5}, {60000, 3.0}};
  return t;
}

TEST(LegacyStandardTableConversion, RowsKeyedByVolts) {
  const auto file = convert_deprecated_standard_table(old_table(true));
  EXPECT_EQ(file.name, L"Old");
  EXPECT_EQ(file.location, L"tables/old.std");
  EXPECT_EQ(file.info, L"info");
  ASSERT_EQ(file.clearance.rows.size(), 2u);
  // The row keys are floats and at() needs an exact match, which works because 30000 / 100 and
  // 60000 / 100 are whole numbers that a float holds exactly.
  EXPECT_EQ(file.clearance.rows.at(300.0f), std::vector<float>{1.5f});
  EXPECT_EQ(file.clearance.rows.at(600.0f), std::vector<float>{3.0f});
  ASSERT_EQ(file.creepage.rows.size(), 2u);
  // A converted creepage row has six columns. The four old groups fill the first four in order,
  // and the last two, which the old table has no group for, are 0.
  EXPECT_EQ(file.creepage.rows.at(300.0f), (std::vector<float>{2.0f, 2.5f, 3.0f, 3.5f, 0.0f, 0.0f}));
  EXPECT_EQ(file.creepage.rows.at(600.0f), (std::vector<float>{4.0f, 5.0f, 6.0f, 7.0f, 0.0f, 0.0f}));
  // The old intervals each have their own groove width, 0.5 and 1.5, while the converted table has
  // a single one for both rows.
  EXPECT_FLOAT_EQ(file.creepage.groove_width, 1.5f);
}

TEST(LegacyStandardTableConversion, RepairedIntoTheDefaultGroups) {
  const auto file = convert_deprecated_standard_table(old_table(false));
  ASSERT_EQ(file.creepage.rows.size(), 2u);
  // Even with two groups in the old table the row must keep its six columns, because readers find
  // a group by its position. Columns 4 and 5 stay 0 just as they do for a full table.
  for (const auto& [key, values] : file.creepage.rows) {
    ASSERT_EQ(values.size(), 6u) << key;
    EXPECT_EQ(values[4], 0.0f);
    EXPECT_EQ(values[5], 0.0f);
  }
}

TEST(LegacyStandardTableConversion, RefusedTables) {
  // Each case spoils one property of an otherwise convertible table. The lambdas capture nothing,
  // so they convert to the plain function pointer.
  struct Case {
    const char* what;
    void (*spoil)(StandardTable&);
  };
  // The first case drops the second limit to 100, below the 30000 before it. The third uses a CTI
  // of 300, which is not among the 600, 400, 175 and 100 of the full table.
  const Case cases[] = {
      {"voltages descending", [](StandardTable& t) { t.clearance_intervals[1].max_voltage_difference = 100; }},
      {"disabled", [](StandardTable& t) { t.valid = false; }},
      {"group CTI not a default", [](StandardTable& t) { t.material_groups[1].min_cti = 300; }},
      {"distance above 1000", [](StandardTable& t) { t.clearance_intervals[0].distance = 2000.0; }},
  };
  for (const Case& c : cases) {
    // A new table for each case keeps one spoiled value from leaking into the next. The same
    // two-group table converts in the test above, so a refusal here comes from the spoiled value
    // alone.
    StandardTable t = old_table(false);
    c.spoil(t);
    try {
      convert_deprecated_standard_table(t);
      // Reached only when the conversion returns normally. An exception of another type passes the
      // catch below and fails the whole test.
      ADD_FAILURE() << c.what;
    } catch (const StandardTableIOError& e) {
      EXPECT_STREQ(e.what(), "Standard table \"Old\" cannot be converted!") << c.what;
    }
  }
}

// Three nets (230 V, grounded, 50 V); the context of the session fixture covers their pairs.
struct LegacyTableContext : ::testing::Test, QuorlitexCoreTest::VoltageFixture {
  QuorlitexCore::StandardTableList list;
  // Base classes are constructed before members, so the fixture's domain already exists when it is
  // dereferenced here.
  KestElectrics::deprecated::Configuration old{L"Default Configuration", *domain};

  LegacyTableContext() {
    old.cells = {{11.0, 0, 12.0, 0.2, 0, 0, ""}, {21.0, 0, 22.0, 0.4, 0, 0, ""},
                 {31.0, 0, 32.0, 0.3, 0, 0, ""}};
    // Symmetric matrix from net pair to index in cells, with -1 on the diagonal. Pair (0,1) uses
    // cell 0, (0,2) cell 1 and (1,2) cell 2.
    old.cell_index = {{-1, 0, 1}, {0, -1, 2}, {1, 2, -1}};
    old.uses_standard_table = true;
    old.standard_table = old_table(true);
    // 9.0 differs from the 11.0 in the pair's cell and from the table's 1.5 and 3.0, so the tests
    // can tell which source won.
    old.individual_clearance[{0, 1}] = 9.0;
  }

  void convert() {
    // The adapter is built at call time, so a test may still change `old` before it calls
    // convert().
    QuorlitexCore::IO::DeprecatedConfigurationAdapter adapter(domain->electric_nets_const(), old);
    QuorlitexCore::IO::convert_qxs2_context(adapter, context(), session.get(), &list);
  }
};

TEST_F(LegacyTableContext, TableAppliedThenIndividualValues) {
  // Converted separately to get the expected table, which the session must then hold under the
  // context's uid.
  const auto file = convert_deprecated_standard_table(old.standard_table);
  convert();
  ASSERT_EQ(session->m_standard_tables.count(context_uid), 1u);
  EXPECT_TRUE(session->m_standard_tables.at(context_uid) == file);
  EXPECT_TRUE(list.contains(file));
  EXPECT_DOUBLE_EQ(context().value(Context::Clearance, 0, 1), 9.0);
  EXPECT_TRUE(context().is_individual(Context::Clearance, 0, 1));
  // The other pairs carry the table's values, without marks.
  const double table_clearance = context().value(Context::Clearance, 0, 2);
  // Applying the same table again must leave the value as it was read before, which shows that the
  // conversion had already applied it to this pair.
  QuorlitexCore::apply_standard_table(*session, list, context_uid, file);
  EXPECT_DOUBLE_EQ(table_clearance, context().value(Context::Clearance, 0, 2));
  EXPECT_FALSE(context().is_individual(Context::Clearance, 1, 2));
}

TEST_F(LegacyTableContext, RefusedTableLeavesAWarningAndTheRestConverts) {
  // The limits now descend from 30000 to 100, which the table conversion refuses with an
  // exception. convert() has to absorb it.
  old.standard_table.clearance_intervals[1].max_voltage_difference = 100;
  ASSERT_NO_THROW(convert());
  EXPECT_EQ(session->m_standard_tables.count(context_uid), 0u);
  // The individual value and its mark arrive although no table was stored for the context.
  EXPECT_DOUBLE_EQ(context().value(Context::Clearance, 0, 1), 9.0);
  EXPECT_TRUE(context().is_individual(Context::Clearance, 0, 1));
}

}  // namespace
