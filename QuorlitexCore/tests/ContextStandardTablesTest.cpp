/*
 * Tests how a standard table fills a context with voltages, clearances and creepages, and how
 * values from another context are carried over. Each net pair holds nine values: index 0 is the
 * clearance voltage, 1 the clearance, 2 the creepage voltage, 3 to 6 the creepages per material
 * group, and 7 and 8 those of an ECAD context. The fixtures build on one another: ContextTables
 * applies the table, KeepingValues adds a reference context in a second configuration, and
 * Importing adds a source configuration with its own map of tables. The expected numbers all come
 * from the rows of small_table() and the permanent factor 1.5.
 */
#include "QuorlitexCore/src/Config/ContextStandardTables.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "QuorlitexCore/tests/StandardTableTestSupport.h"

namespace {

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;
using KestElectrics::Context;

// Values of indices 0..8 of a pair; -1 marks an index the context reads as 0 and leaves unset.
using Row = std::array<double, 9>;

struct ContextTables : ::testing::Test, VoltageFixture {
  StandardTableList list;
  IO::StandardTables::V2::File table = small_table();

  // Compares all nine values of the pair (a, b) at once. The row must be free of individual flags,
  // so pairs with values taken over from a reference are checked value by value instead.
  void expect_row(const Context& c, int a, int b, const Row& expected, const char* what) {
    for (int k = 0; k < 9; ++k) {
      const double want = expected[std::size_t(k)];
      // value() reads an unset index as 0, so it cannot tell unset from a stored 0. The raw rule
      // values can, because an unset one is negative there.
      if (want < 0) {
        EXPECT_EQ(c.value(k, a, b), 0.0) << what << " index " << k;
        EXPECT_LT(c.rule_values(a, b)[std::size_t(k)], 0.0) << what << " index " << k << " stays unset";
      } else {
        EXPECT_NEAR(c.value(k, a, b), want, 1e-6) << what << " index " << k;
      }
      EXPECT_FALSE(c.is_individual(k, a, b)) << what << " index " << k;
    }
  }
  // A context of the configuration over nets 0, 1 (sources) and 2 (further target).
  Context& add(const std::wstring& name, int type, KestElectrics::Config* into = nullptr) {
    // All four material groups are chosen, so a table applied to a non-ECAD context fills the
    // creepages at 3 to 6 without gaps.
    Context c(name, type);
    c.set_entities(refs({0, 1}), refs({2}));
    c.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
    c.set_permanent_voltage_factor(kPermanentFactor);
    // The local reference hides the fixture's pointer of the same name, even inside its own
    // initializer, so the member has to be reached through this.
    KestElectrics::Config& config = into ? *into : *this->config;
    config.add_context(std::move(c));
    return config.contexts().back();
  }
};

TEST(ContextStandardTableHelpers, ColumnsAndVoltageDifferences) {
  // Indices 0 and 2 share a heading because clearance and creepage each look up their row by a
  // voltage of their own. Anything outside 0 to 8 gives an empty name.
  const std::vector<std::pair<int, std::wstring>> columns = {
      {0, L"Max Voltage Difference"}, {1, L"Clearance Distance"}, {2, L"Max Voltage Difference"},
      {3, L"I"}, {4, L"II"}, {5, L"IIIa"}, {6, L"IIIb"}, {7, L"Inner"}, {8, L"Outer"}, {9, L""}, {-1, L""}};
  for (const auto& [index, name] : columns) EXPECT_EQ(standard_table_column(index), name) << index;

  VoltageFixture f;
  auto& nets = f.domain->electric_nets().nets();
  nets[3].set_kind_potential();
  // Raw voltages are in hundredths of a volt. The rated, lowest and highest values differ so that
  // the results below show which of them was used.
  nets[3].set_rated_voltage_raw(10000);  // 100 V rated
  nets[3].set_min_voltage_raw(-2000);    // -20 V
  nets[3].set_max_voltage_raw(40000);    // 400 V
  const auto& e = [&](int id) -> const KestElectrics::ElectricEntity& { return f.entity(id); };
  EXPECT_FLOAT_EQ(clearance_voltage_difference(e(0), e(3)), 250.0f);  // |230 - (-20)|
  EXPECT_FLOAT_EQ(clearance_voltage_difference(e(3), e(1)), 400.0f);
  // The same pair gives 400 V for clearance, from the highest voltage, but 100 V for creepage,
  // from the rated one.
  EXPECT_FLOAT_EQ(creepage_voltage_difference(e(3), e(1)), 100.0f);
  EXPECT_FLOAT_EQ(creepage_voltage_difference(e(0), e(3)), 250.0f);
  EXPECT_EQ(clearance_voltage_difference(e(4), e(5)), 0.0f);

  Context ecad(L"E", Context::Ecad);
  EXPECT_EQ(creepage_value_indices(ecad), (std::vector<int>{7, 8}));
  Context some(L"S", Context::StandardTable);
  // The groups are given as IIIb, II but the indices come back ascending: II is 4 and IIIb is 6.
  some.set_cti_classes({KestElectrics::IIIb, KestElectrics::II});
  EXPECT_EQ(creepage_value_indices(some), (std::vector<int>{4, 6}));
}

TEST_F(ContextTables, ApplyingWritesVoltagesAndDistancesWithThePermanentFactor) {
  apply_standard_table(*session, list, context_uid, table);
  const Context& c = context();
  EXPECT_DOUBLE_EQ(c.groove_width(), 0.25);
  // (0,1) 230 V takes the 300 V row; (0,2) 180 V the 200 V row and (1,2) 50 V the 100 V row,
  // both with the permanent factor 1.5 on distances only.
  expect_row(c, 0, 1, {230, 3, 230, 3, 4, 5, 6, -1, -1}, "230 V");
  // 230 V against 50 V leaves 180 V, which rounds up to the 200 V row. Its clearance 2 becomes 2 *
  // 1.5 = 3 and its creepages 2, 3, 4, 5 become 3, 4.5, 6, 7.5, while both voltages stay at 180.
  expect_row(c, 0, 2, {180, 3, 180, 3, 4.5, 6, 7.5, -1, -1}, "180 V permanent");
  expect_row(c, 1, 2, {50, 1.5, 50, 1.5, 3, 4.5, 6, -1, -1}, "50 V permanent");

  ASSERT_EQ(list.entries.size(), 1u);
  // The table was never loaded from a file; applying it put it in the list, so it is marked as
  // belonging to the session only.
  EXPECT_TRUE(list.entries[0].session_only);
  ASSERT_TRUE(find_standard_table(*session, context_uid));
  EXPECT_EQ(*find_standard_table(*session, context_uid), table);
  EXPECT_TRUE(has_standard_table(*session, context_uid));
  EXPECT_TRUE(uses_standard_table(*session, table));
  EXPECT_FALSE(uses_standard_table(*session, small_table(L"Other")));
}

TEST_F(ContextTables, ApplyingRespectsTheContextTypeAndItsMaterialGroups) {
  Context& ecad = add(L"Board", Context::Ecad);
  // A clearance row too short for any column: reading the clearance sheet would throw.
  table.clearance.rows[50.0f] = {};
  apply_standard_table(*session, list, ecad.uid(), table);
  EXPECT_EQ(ecad.groove_width(), 0.0);  // an ECAD context has none, whatever it stores
  expect_row(ecad, 0, 1, {-1, -1, 230, -1, -1, -1, -1, 1.5, 1.8}, "ECAD 230 V");
  expect_row(ecad, 0, 2, {-1, -1, 180, -1, -1, -1, -1, 1.5, 1.8}, "ECAD permanent");

  // The empty row has to go before a StandardTable context is filled, since that one does read the
  // clearance sheet.
  table.clearance.rows.erase(50.0f);
  context().set_cti_classes({KestElectrics::II, KestElectrics::IIIb});
  apply_standard_table(*session, list, context_uid, table);
  // Only the chosen groups get a creepage: II at index 4 and IIIb at index 6, with 3 and 5 left
  // unset.
  expect_row(context(), 0, 1, {230, 3, 230, -1, 4, -1, 6, -1, -1}, "groups II and IIIb");
}

TEST_F(ContextTables, PairsWithoutVoltagesGetNothing) {
  Context c(L"Dead", Context::StandardTable);
  c.set_entities(refs({3}), refs({4}));
  c.set_cti_classes({KestElectrics::I});
  config->add_context(std::move(c));
  Context& dead = config->contexts().back();
  apply_standard_table(*session, list, dead.uid(), table);
  expect_row(dead, 3, 4, {0, 0, 0, 0, -1, -1, -1, -1, -1}, "no voltages");
}

TEST_F(ContextTables, TheListKeepsOneEntryAndItsFlag) {
  list.add(table, false);
  apply_standard_table(*session, list, context_uid, table);
  apply_standard_table(*session, list, context_uid, table);
  ASSERT_EQ(list.entries.size(), 1u);
  // The table was listed as not session-only before it was applied. Applying it twice neither adds
  // an entry nor changes that flag.
  EXPECT_FALSE(list.entries[0].session_only);

  const auto other = small_table(L"Other");
  apply_standard_table(*session, list, context_uid, other);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_TRUE(list.entries[1].session_only);
  // A context has one table at a time, so the second replaces the first, while the list keeps
  // both.
  EXPECT_EQ(*find_standard_table(*session, context_uid), other);  // replaced
}

TEST_F(ContextTables, RemovingForgetsTheTableAndItsValues) {
  apply_standard_table(*session, list, context_uid, table);
  // The flag is set so that the removal has something to clear: expect_row also demands that no
  // index is individual.
  context().set_individual(1, 0, 1, true);
  remove_context_standard_table(*session, context_uid);
  expect_row(context(), 0, 1, {-1, -1, -1, -1, -1, -1, -1, -1, -1}, "removed");
  EXPECT_FALSE(has_standard_table(*session, context_uid));
  EXPECT_EQ(find_standard_table(*session, context_uid), nullptr);
  EXPECT_FALSE(uses_standard_table(*session, table));
  remove_context_standard_table(*session, context_uid);  // nothing stored: still fine
}

struct KeepingValues : ContextTables {
  KestElectrics::Config* other = &domain->configs().emplace_back(L"Reference");
  // Must be declared after other, because members are initialized in declaration order and add()
  // writes into that configuration.
  Context& reference = add(L"Context", Context::StandardTable, other);
  Context& target() { return context(); }
  void set(int k, int a, int b, double x) { reference.set_value(k, a, b, x); }
};

// A reference value counts as edited when it differs from the table's value without the permanent
// factor. An edited value is then flagged only if it also differs from what applying the table has
// already written.
TEST_F(KeepingValues, TheReferenceValuesThatDifferAreTakenOver) {
  set(1, 0, 1, 7.0);   // differs from 3.0: taken, flagged
  set(3, 0, 1, 3.0);   // equal to the table: not taken, not flagged
  set(4, 0, 1, 9.0);   // taken, flagged
  set(1, 0, 2, 2.0);   // the table gives 2.0 without the factor: not taken, 3.0 stays
  set(5, 0, 2, 6.0);   // differs from 4.0 (table without factor) but equals it with the factor
  apply_standard_table_keeping_values(*session, list, target(), reference, table);
  const Context& t = target();
  EXPECT_DOUBLE_EQ(t.value(1, 0, 1), 7.0);
  EXPECT_TRUE(t.is_individual(1, 0, 1));
  EXPECT_DOUBLE_EQ(t.value(3, 0, 1), 3.0);
  EXPECT_FALSE(t.is_individual(3, 0, 1));
  EXPECT_DOUBLE_EQ(t.value(4, 0, 1), 9.0);
  EXPECT_TRUE(t.is_individual(4, 0, 1));
  // The reference's 2.0 equals the plain 200 V row, so it counts as unedited and the 2 * 1.5 = 3
  // from the application stays.
  EXPECT_DOUBLE_EQ(t.value(1, 0, 2), 3.0);
  EXPECT_FALSE(t.is_individual(1, 0, 2));
  EXPECT_DOUBLE_EQ(t.value(5, 0, 2), 6.0);
  EXPECT_FALSE(t.is_individual(5, 0, 2));
  // Values the reference does not set keep the table's values, never 0.
  expect_row(t, 1, 2, {50, 1.5, 50, 1.5, 3, 4.5, 6, -1, -1}, "unset reference");
  EXPECT_DOUBLE_EQ(t.value(0, 0, 1), 230.0);
  EXPECT_DOUBLE_EQ(t.value(2, 0, 1), 230.0);
}

TEST_F(KeepingValues, AnEditedVoltageTakesItsTableRowWithoutTheFactor) {
  set(0, 0, 2, 250.0);
  set(2, 0, 2, 90.0);
  apply_standard_table_keeping_values(*session, list, target(), reference, table);
  const Context& t = target();
  EXPECT_DOUBLE_EQ(t.value(0, 0, 2), 250.0);
  EXPECT_TRUE(t.is_individual(0, 0, 2));
  // An edited voltage of 250 V moves the clearance up to the 300 V row. With the factor it would
  // read 4.5.
  EXPECT_DOUBLE_EQ(t.value(1, 0, 2), 3.0);  // 300 V row, no factor
  EXPECT_DOUBLE_EQ(t.value(2, 0, 2), 90.0);
  EXPECT_TRUE(t.is_individual(2, 0, 2));
  // Creepage follows its own edited voltage: 90 V takes the 100 V row, giving 1, 2, 3, 4 for the
  // indices 3 to 6, independent of the 250 V used for clearance.
  for (int k = 3; k <= 6; ++k) EXPECT_DOUBLE_EQ(t.value(k, 0, 2), k - 2.0) << k;  // 100 V row
}

TEST_F(KeepingValues, WithoutAMatchingPairItIsThePlainApplication) {
  domain->electric_nets().nets()[3].set_name(L"Q");
  Context elsewhere(L"Context", Context::StandardTable);
  elsewhere.set_entities(refs({0, 1}), refs({3}));  // no target named "P"
  elsewhere.set_cti_classes(reference.cti_classes());
  // Pairs are matched by net names, not by position. This 9.0 belongs to a pair whose target is
  // named "Q", so it must not reach the pair (0, 2).
  elsewhere.set_value(1, 0, 3, 9.0);
  apply_standard_table_keeping_values(*session, list, target(), elsewhere, table);
  expect_row(target(), 0, 2, {180, 3, 180, 3, 4.5, 6, 7.5, -1, -1}, "no reference pair");
}

struct Importing : ContextTables {
  KestElectrics::Config source{L"Imported"};
  StandardTableFiles source_tables;

  Importing() {
    // The import functions are given no target configuration, only the session, so the selection
    // decides which one they write to.
    session->m_session_view.select_domain(domain->uid());
    session->m_session_view.select_config(config->uid());
  }
  Context& add_source(const std::wstring& name, int type) { return add(name, type, &source); }
};

TEST_F(Importing, RuleSetsTakeStandardTableContextsOnly) {
  Context& board = add(L"Board", Context::Ecad);
  Context& first = add_source(L"Context", Context::StandardTable);
  first.set_value(1, 0, 1, 11.0);
  // Two source contexts share one name with different clearances, 11 and 22, to show that the
  // first match wins.
  Context& second = add_source(L"Context", Context::StandardTable);
  second.set_value(1, 0, 1, 22.0);
  add_source(L"Board", Context::Ecad).set_value(7, 0, 1, 5.0);
  source_tables[first.uid()] = table;

  import_rule_set(*session, list, source, source_tables);
  EXPECT_EQ(config->name(), L"Configuration");
  EXPECT_DOUBLE_EQ(context().value(1, 0, 1), 11.0);  // the first source context, with its table
  EXPECT_TRUE(context().is_individual(1, 0, 1));
  // The source leaves this pair unset, so the value comes from the table: 1 from the 100 V row
  // times 1.5.
  EXPECT_DOUBLE_EQ(context().value(1, 1, 2), 1.5);
  EXPECT_TRUE(has_standard_table(*session, context_uid));
  EXPECT_EQ(board.value(7, 0, 1), 0.0);
}

TEST_F(Importing, ConfigurationsAlsoTakeTheNameAndEcadContexts) {
  Context& board = add(L"Board", Context::Ecad);
  add_source(L"Board", Context::Ecad).set_value(7, 0, 1, 5.0);
  add_source(L"Unrelated", Context::StandardTable).set_value(1, 0, 1, 9.0);
  import_configuration(*session, list, source, source_tables);
  EXPECT_EQ(config->name(), L"Imported");
  // No table is stored for this source context, so its value is copied on its own and neither the
  // list nor the context gains a table.
  EXPECT_DOUBLE_EQ(board.value(7, 0, 1), 5.0);
  EXPECT_EQ(context().value(1, 0, 1), 0.0);  // no source context of that name: left alone
  EXPECT_FALSE(has_standard_table(*session, board.uid()));
  EXPECT_TRUE(list.entries.empty());
}

}  // namespace
