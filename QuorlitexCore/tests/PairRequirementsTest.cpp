/*
 * Checks how edits, resets and the permanent factor change a pair's stored requirements and which
 * values count as individual. Edits go through the session to its selected context, and results
 * are read back the same way. Indices 0 and 2 hold the clearance and creepage voltages, 1 the
 * clearance distance, 3 to 6 the material groups I, II, IIIa and IIIb, and 7 and 8 two ECAD
 * distances. Voltage edits take effect only once a standard table is applied; flags mark values
 * that differ from it.
 */
#include "QuorlitexCore/src/Config/PairRequirements.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "QuorlitexCore/tests/StandardTableTestSupport.h"

namespace {

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;
using KestElectrics::Context;

struct PairEdits : ::testing::Test, VoltageFixture {
  OptionsAccess options;
  StandardTableList list;

  // Not part of the set-up, because some tests need the behaviour without a table.
  void with_table() { apply_standard_table(*session, list, context_uid, small_table()); }
  // The target is written index first, then b, the reverse of this helper's own argument order.
  void edit(int a, int b, int index, double x) { set_pair_requirements(*session, a, {{index, b}}, x, options); }
  double get(int a, int b, int index) const { return get_pair_requirement(*session, a, b, index); }
  bool flagged(int a, int b, int index) const { return is_pair_requirement_individual(*session, a, b, index); }
  std::array<double, 4> groups(int a, int b) const { return {get(a, b, 3), get(a, b, 4), get(a, b, 5), get(a, b, 6)}; }
  // Writes straight to the context, past the edit rules, so a case can start out of order, such as
  // II = 2.5 above IIIa = 2.0.
  void set_groups(int a, int b, const std::array<double, 4>& v) {
    for (int k = 0; k < 4; ++k) context().set_value(3 + k, a, b, v[std::size_t(k)]);
  }
};

TEST_F(PairEdits, MaterialGroupsStayMonotone) {
  struct Case {
    const char* name;
    std::array<double, 4> before;
    int index;
    double value;
    std::array<double, 4> after;
  };
  // An edit moves other groups only as far as the order needs: IIIa = 5.0 lifts IIIb from 4.0 to
  // 5.0 and leaves II at 2.5. A 0 means unset, so II = 0.5 also fills I.
  const std::vector<Case> cases = {
      {"IIIa between its neighbours", {1.0, 2.5, 2.0, 4.0}, 5, 3.0, {1.0, 2.5, 3.0, 4.0}},
      {"IIIa above IIIb", {1.0, 2.5, 2.0, 4.0}, 5, 5.0, {1.0, 2.5, 5.0, 5.0}},
      {"II fills an unset I", {0.0, 1.0, 2.0, 3.0}, 4, 0.5, {0.5, 0.5, 2.0, 3.0}},
      {"0 clears every group", {1.0, 2.5, 2.0, 4.0}, 3, 0.0, {0.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    set_groups(0, 1, c.before);
    edit(0, 1, c.index, c.value);
    EXPECT_EQ(groups(0, 1), c.after) << c.name;
    for (int k = 3; k <= 6; ++k) EXPECT_FALSE(flagged(0, 1, k)) << c.name << " without a table";
  }
  // A group the context does not use changes nothing, even a 0 that would clear the others.
  context().set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIb});
  set_groups(0, 1, {1.0, 2.0, 0.0, 4.0});
  edit(0, 1, 5, 0.0);
  EXPECT_EQ(groups(0, 1), (std::array<double, 4>{1.0, 2.0, 0.0, 4.0}));
  context().set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});

  // With a table, only values that differ from it are flagged: the 300 V row gives 3, 4, 5, 6.
  with_table();
  // Index 5 takes edits again because all four classes were put back. 5.5 lies between 4.0 and
  // 6.0, so neither neighbour moves.
  edit(0, 1, 5, 5.5);
  EXPECT_EQ(groups(0, 1), (std::array<double, 4>{3.0, 4.0, 5.5, 6.0}));
  EXPECT_FALSE(flagged(0, 1, 3));
  EXPECT_TRUE(flagged(0, 1, 5));
  EXPECT_FALSE(flagged(0, 1, 6));
}

// Index 7 may not exceed index 8, and the value just edited wins: 7 = 2.0 lifts 8 from 1.5 to 2.0,
// then 8 = 0.5 pulls 7 down to 0.5.
TEST_F(PairEdits, EcadDistancesStayOrdered) {
  Context ecad(L"Board", Context::Ecad);
  ecad.set_entities(refs({0, 1}), refs({2}));
  // Taken before the move, because the stored context is looked up by it afterwards.
  const auto uid = ecad.uid();
  config->add_context(std::move(ecad));
  session->m_session_view.select_context(uid);
  Context& c = *config->find_context(uid);
  c.set_value(7, 0, 1, 1.0);
  c.set_value(8, 0, 1, 1.5);
  edit(0, 1, 7, 2.0);
  EXPECT_EQ(get(0, 1, 7), 2.0);
  EXPECT_EQ(get(0, 1, 8), 2.0);
  edit(0, 1, 8, 0.5);
  EXPECT_EQ(get(0, 1, 7), 0.5);
  EXPECT_EQ(get(0, 1, 8), 0.5);
  edit(0, 1, 0, 400.0);  // a clearance edit on an ECAD context changes nothing
  EXPECT_EQ(get(0, 1, 0), 0.0);
  EXPECT_EQ(get(0, 1, 3), 0.0);  // unused index
  EXPECT_FALSE(flagged(0, 1, 3));
}

TEST_F(PairEdits, WithoutATableVoltagesStayAndDistancesAreStoredUnflagged) {
  edit(0, 1, 0, 400.0);
  edit(0, 1, 2, 400.0);
  EXPECT_EQ(get(0, 1, 0), 0.0);
  EXPECT_EQ(get(0, 1, 2), 0.0);
  edit(0, 1, 1, 2.5);
  EXPECT_EQ(get(0, 1, 1), 2.5);
  EXPECT_FALSE(flagged(0, 1, 1));
  // No check follows; the call only has to return without throwing.
  edit(0, 1, 9, 1.0);  // beyond the rule values: nothing
}

// The row used is the nearest one not below the voltage: 230 V takes the 300 V row, 150 V the 200
// V row, 90 V the 100 V row. Pair (0, 2) has a permanent voltage, so its distances are also
// multiplied by 1.5: 250 V gives 3.0 * 1.5 = 4.5.
TEST_F(PairEdits, VoltageEditsTakeTheirDistancesFromTheTable) {
  with_table();
  struct Case {
    const char* name;
    int a, b, index;
    double voltage;
    bool flagged;
    int dependent;
    double dependent_value;
  };
  // The cases share one session and run in order: the second leaves pair (0, 1) at 150 V for the
  // checks after the loop, and the last undoes the 250 V of the one before.
  const std::vector<Case> cases = {
      {"clearance voltage as computed", 0, 1, 0, 230.0, false, 1, 3.0},
      {"clearance voltage edited", 0, 1, 0, 150.0, true, 1, 2.0},
      {"creepage voltage edited", 0, 1, 2, 90.0, true, 6, 4.0},
      {"creepage voltage of a permanent pair", 0, 2, 2, 250.0, true, 3, 4.5},
      {"creepage voltage back to computed", 0, 2, 2, 180.0, false, 3, 3.0},
  };
  for (const Case& c : cases) {
    edit(c.a, c.b, c.index, c.voltage);
    EXPECT_EQ(get(c.a, c.b, c.index), c.voltage) << c.name;
    EXPECT_EQ(flagged(c.a, c.b, c.index), c.flagged) << c.name;
    EXPECT_DOUBLE_EQ(get(c.a, c.b, c.dependent), c.dependent_value) << c.name;
    EXPECT_FALSE(flagged(c.a, c.b, c.dependent)) << c.name;
  }
  // A distance edit is flagged against the table at the pair's (edited: 150 V) voltage.
  edit(0, 1, 1, 3.0);
  EXPECT_TRUE(flagged(0, 1, 1));
  edit(0, 1, 1, 2.0);
  EXPECT_FALSE(flagged(0, 1, 1));
}

// A distance is reset from the row for the computed 180 V, not for the 50 V set by hand, even
// though that voltage stays stored until index 0 is reset too.
TEST_F(PairEdits, ResetsUseTheComputedVoltage) {
  with_table();
  edit(0, 2, 0, 50.0);  // clearance voltage set individually: 100 V row
  edit(0, 2, 3, 9.0);
  ASSERT_TRUE(flagged(0, 2, 0));
  reset_pair_requirements_to_table(*session, 0, {{1, 2}, {3, 2}}, options);
  EXPECT_DOUBLE_EQ(get(0, 2, 1), 3.0);  // 180 V: 200 V row times 1.5
  EXPECT_DOUBLE_EQ(get(0, 2, 3), 3.0);
  EXPECT_FALSE(flagged(0, 2, 1));
  EXPECT_FALSE(flagged(0, 2, 3));
  EXPECT_EQ(get(0, 2, 0), 50.0);  // the voltage itself was not reset
  reset_pair_requirements_to_table(*session, 0, {{0, 2}}, options);
  EXPECT_EQ(get(0, 2, 0), 180.0);
  EXPECT_FALSE(flagged(0, 2, 0));

  remove_context_standard_table(*session, context_uid);
  context().set_value(1, 0, 2, 7.0);
  reset_pair_requirements_to_table(*session, 0, {{1, 2}}, options);  // no table: nothing
  EXPECT_EQ(get(0, 2, 1), 7.0);
}

// A new factor recalculates the unflagged table distances: the clearance of (0, 2) goes from 2.0 *
// 1.5 to 2.0 * 2.
TEST_F(PairEdits, ThePermanentFactorLeavesIndividualValuesAlone) {
  with_table();
  edit(0, 2, 4, 8.0);  // II flagged; III groups raised to 8 as well
  ASSERT_TRUE(flagged(0, 2, 4));
  set_permanent_voltage_factor(*session, 2.0, options);
  EXPECT_EQ(context().permanent_voltage_factor(), 2.0);
  EXPECT_DOUBLE_EQ(get(0, 2, 1), 4.0);  // 200 V row times 2
  EXPECT_DOUBLE_EQ(get(0, 2, 3), 4.0);
  EXPECT_DOUBLE_EQ(get(0, 2, 4), 8.0);  // individual
  EXPECT_DOUBLE_EQ(get(0, 2, 0), 180.0);
  EXPECT_DOUBLE_EQ(get(1, 2, 6), 8.0);  // 100 V row: 4 times 2
  EXPECT_DOUBLE_EQ(get(0, 1, 1), 3.0);  // no permanent voltage
}

TEST_F(PairEdits, GalopDistanceAndTags) {
  set_galop_distance(*session, {1.5, 2.5}, options);
  EXPECT_EQ(context().galop_distance(), (KestElectrics::GalopDistance{1.5, 2.5}));
  // One flag for two targets: the lengths differ, so nothing is tagged.
  set_galop_tags(*session, 0, {1, 2}, {true}, options);
  EXPECT_FALSE(context().has_galop_tags());
  set_galop_tags(*session, 0, {1, 2}, {true, false}, options);
  EXPECT_TRUE(context().has_galop_tag(0, 1));
  EXPECT_FALSE(context().has_galop_tag(0, 2));
  set_galop_tags(*session, 0, {1}, {false}, options);
  EXPECT_FALSE(context().has_galop_tags());
}

TEST_F(PairEdits, EditsRecomputeThePathList) {
  with_table();
  results().paths.push_back(stored_path(0, 1, 2.5, kPathClearance, context_uid));  // 3.0 required
  // This is the value the table already gives; the edit is made for its recomputation, which lists
  // the 2.5 path as shorter than 3.0.
  edit(0, 1, 1, 3.0);
  ASSERT_EQ(session->m_session_view.get_paths().size(), 1u);
  edit(0, 1, 1, 2.0);
  EXPECT_TRUE(session->m_session_view.get_paths().empty());
  // Pair (0, 1) has no permanent voltage and its 2.0 is individual, so the path stays out until
  // the reset restores 3.0.
  set_permanent_voltage_factor(*session, 1.0, options);
  EXPECT_TRUE(session->m_session_view.get_paths().empty());
  reset_pair_requirements_to_table(*session, 0, {{1, 1}}, options);
  EXPECT_EQ(session->m_session_view.get_paths().size(), 1u);
}

TEST(PairEditsWithoutSelection, NothingChanges) {
  VoltageFixture f;
  f.session->m_session_view.select_config(f.config->uid());  // clears the context selection
  OptionsAccess options;
  // With no context selected, writes are dropped and reads give 0 and false.
  set_pair_requirements(*f.session, 0, {{1, 1}}, 2.0, options);
  EXPECT_EQ(f.context().value(1, 0, 1), 0.0);
  EXPECT_EQ(get_pair_requirement(*f.session, 0, 1, 1), 0.0);
  EXPECT_FALSE(is_pair_requirement_individual(*f.session, 0, 1, 1));
}

}  // namespace
