// Old per-pair requirements into current contexts: the permanent-voltage tag, the adapter's
// net-index lookup, pair values with and without an old standard table, comments, GALOP,
// tolerance, and pairs of a net group without member nets.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/IO/LegacyConfigurationConversion.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace {

using namespace KestElectrics;
using QuorlitexCore::IO::DeprecatedConfigurationAdapter;
using QuorlitexCore::IO::permanent_voltage_tag;

// Checks how old per-pair requirements are carried into a Context. The fixture builds a small
// domain and a deprecated configuration whose net ids, record indices and override keys share the
// same numbers. A case edits that configuration, wraps it with the domain's nets in a
// DeprecatedConfigurationAdapter, and either asks the adapter directly or lets
// convert_qxs2_context or convert_qxs2_pair_values change a Context in place. The adapter reads
// the live configuration, so some cases edit it after building the adapter. The first two tests
// need no fixture and pin the tag parser and the name suffix.
const std::string kTag = "Permanent Voltage: Requirements multiplied by ";

// Nets 0 "Live_PermanentVoltage" (live), 1 "N" (live), 2 "PE" (grounded), 3 "X" (not
// evaluated); group 0 "G" holds nets 2 and 1 once SetUp's caller adds them, group 1 "Empty"
// holds none. One stored record per net pair.
class LegacyConversionFixture : public ::testing::Test {
 protected:
  // The order of these members matters: domain is built from mesh and config from domain, and
  // members are initialised in declaration order.
  KestGeometry::KestMesh mesh{0};
  Domain domain{mesh};
  deprecated::Configuration config{L"Default Configuration", domain};

  // Runs before every TEST_F on a new fixture object, so a comment, table or group changed by one
  // test does not reach the next.
  void SetUp() override {
    auto& nets = domain.electric_nets().nets();
    const wchar_t* names[] = {L"Live_PermanentVoltage", L"N", L"PE", L"X"};
    const std::uint8_t flags[] = {Potential, Potential, Grounded, PotentialFree};
    const int rated[] = {23000, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      // The nets get no conductive elements; the conversion is driven here by name, type flag,
      // voltage and id alone.
      nets.emplace_back(ConductiveElementList{});
      nets.back().set_name(names[i]);
      nets.back().set_type_flag(flags[i]);
      // Raw voltages are in hundredths of a volt: 23000 is read back as a difference of 230.0
      // against a net rated 0.
      nets.back().set_rated_voltage_raw(rated[i]);
      nets.back().set_min_voltage_raw(0);
      // The id equals the position in the list, so the same number selects the net, its row in
      // cell_index, its override key and its entity in a Context.
      nets.back().set_id(i);
    }
    auto& groups = domain.electric_nets().net_groups();
    groups.emplace_back(L"G");
    groups.back().set_id(group_entity_id(0));
    groups.emplace_back(L"Empty");
    groups.back().set_id(group_entity_id(1));

    // The diagonal keeps -1, since a net has no record with itself. The four nets give six
    // records.
    config.cell_index.assign(4, std::vector<int>(4, -1));
    for (int i = 0; i < 4; ++i) {
      for (int j = i + 1; j < 4; ++j) {
        // The size is taken before the push_back below, so it is the index of the record about to
        // be added; both orders of the pair share it. (0, 1) gets 0 and (1, 2) gets 3.
        config.cell_index[i][j] = config.cell_index[j][i] = static_cast<int>(config.cells.size());
        deprecated::PairCell cell;
        // Each pair gets its own clearance, 1.1 for (0, 1), 1.2 for (0, 2) and 2.2 for (1, 2), so
        // reading the wrong record shows up as a wrong number. Creepage is 1.0 higher.
        cell.clearance = 1.0 + i + 0.1 * j;
        cell.creepage = 2.0 + i + 0.1 * j;
        // In doubles 0.1 * 3 is not exactly 0.3, so a check against a literal needs
        // EXPECT_DOUBLE_EQ.
        cell.groove_width = 0.1 * (i + j);
        config.cells.push_back(cell);
      }
    }
  }

  const ElectricNet& net(int i) const { return domain.electric_nets_const().nets()[i]; }
  const NetGroup& group(int g) const { return domain.electric_nets_const().net_groups()[g]; }

  // Builds an otherwise unconverted context. The CTI classes are set just for a standard-table
  // context, where each class has its own creepage value.
  Context context_of(int type, std::vector<Context::EntityRef> entities) const {
    Context c(L"ctx", type);
    c.set_entities(std::move(entities), {});
    if (type == Context::StandardTable) c.set_cti_classes({I, II, IIIa, IIIb});
    return c;
  }

  // Builds a new adapter per call, so a caller can change comments, names or groups between calls
  // and get the answer for the current state.
  std::optional<double> factor() const {
    DeprecatedConfigurationAdapter adapter(domain.electric_nets_const(), config);
    return adapter.permanent_voltage_factor();
  }

  // Old table: up to 300 V 1.5 mm, up to 600 V 3.0 mm; creepage groups I and II.
  void use_table() {
    // Interval limits are in hundredths of a volt, like the raw net voltages. The distances in a
    // creepage interval follow the order of material_groups: at 230 V, 23000 falls under 30000,
    // giving clearance 1.5 and creepage 2.0 for group I.
    deprecated::StandardTable& t = config.standard_table;
    t.valid = true;
    t.material_groups = {{L"I", 600}, {L"II", 400}};
    t.clearance_intervals = {{30000, 1.5}, {60000, 3.0}};
    t.creepage_intervals = {{30000, 0.5, {{2.0}, {2.5}}}, {60000, 1.0, {{4.0}, {5.0}}}};
    config.uses_standard_table = true;
  }
};

TEST(LegacyPermanentVoltageTag, ParsesOneTagLine) {
  struct Case {
    std::string comment;
    std::optional<double> factor;
  };
  // A tag line counts when it fills its whole line and occurs once in the comment. Repeating it
  // gives no factor even if both numbers agree, unlike equal tags on different pairs, which are
  // accepted further below.
  const Case cases[] = {
      {kTag + "1.6", 1.6},
      {"first line\n" + kTag + "1.6", 1.6},
      {"first line\n\n" + kTag + "1.6\n\nlast line", 1.6},
      {kTag + ".5", 0.5},
      {kTag + "2", 2.0},
      {kTag + "5.", std::nullopt},            // the number must end with a digit
      {"x" + kTag + "1.6", std::nullopt},     // not at the start of a line
      {kTag + "1.6 V", std::nullopt},         // text after the number on the line
      {kTag + "1.6\n" + kTag + "2", std::nullopt},  // two tag lines
      {kTag + "1.6\n" + kTag + "1.6", std::nullopt},
      {"Permanent Voltage: 1.6", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuorlitexCore::IO::parse_permanent_voltage_factor(c.comment), c.factor) << c.comment;
  }
  // kTag is a separate copy of the text, so changing the constant in the library fails here. The
  // length of 46 includes the trailing space, which separates the tag from its number.
  EXPECT_EQ(permanent_voltage_tag, kTag);
  EXPECT_EQ(kTag.size(), 46u);
}

// The match is case-sensitive, needs the leading underscore and must reach the very end of the
// name, so one trailing space defeats it. Nothing has to precede the suffix.
TEST(LegacyPermanentVoltageTag, NameSuffix) {
  EXPECT_TRUE(QuorlitexCore::IO::is_permanent_voltage_name(L"Live_PermanentVoltage"));
  EXPECT_TRUE(QuorlitexCore::IO::is_permanent_voltage_name(L"_PermanentVoltage"));
  EXPECT_FALSE(QuorlitexCore::IO::is_permanent_voltage_name(L"Live_permanentvoltage"));
  EXPECT_FALSE(QuorlitexCore::IO::is_permanent_voltage_name(L"Live_PermanentVoltage "));
  EXPECT_FALSE(QuorlitexCore::IO::is_permanent_voltage_name(L"PermanentVoltage"));
}

TEST_F(LegacyConversionFixture, PermanentVoltageFactorOverQualifyingPairs) {
  // Pairs of net 0 (named with the suffix) with 1 and 2 qualify; net 3 is not evaluated, and
  // the pair (1, 2) names no permanent-voltage entity.
  struct Case {
    const char* what;
    std::string c01, c02, c03, c12;
    std::optional<double> factor;
  };
  // Factors are compared as numbers, not as text, so 1.6 and 1.60 agree. A comment with two tag
  // lines yields nothing, which leaves its row without a factor.
  const Case cases[] = {
      {"one tag", "line\n" + kTag + "1.6", "", "", "", 1.6},
      {"disagreeing", kTag + "1.6", kTag + "2", "", "", std::nullopt},
      {"equal values", kTag + "1.6", kTag + "1.60", "", "", 1.6},
      {"not evaluated net ignored", kTag + "1.6", "", kTag + "2", "", 1.6},
      {"pair without the suffix ignored", kTag + "1.6", "", "", kTag + "2", 1.6},
      {"no tags", "a", "b", "", "", std::nullopt},
      {"two tags in one comment", kTag + "1.6\n" + kTag + "1.6", "", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Every row writes all four comments, empty ones included, so no tag survives from the row
    // before.
    config.cell(0, 1).comment = c.c01;
    config.cell(0, 2).comment = c.c02;
    config.cell(0, 3).comment = c.c03;
    config.cell(1, 2).comment = c.c12;
    EXPECT_EQ(factor(), c.factor) << c.what;
  }
}

TEST_F(LegacyConversionFixture, PermanentVoltageNameOfTheGroup) {
  // Net 1 in a group named with the suffix: the pair (1, 2) qualifies through the group.
  domain.electric_nets().nets()[1].set_group_index(0);
  // Neither net 1 nor net 2 carries the suffix itself, so the 2.0 below can come only from the
  // group's name.
  domain.electric_nets().net_groups()[0].set_name(L"G_PermanentVoltage");
  config.cell(1, 2).comment = kTag + "2";
  EXPECT_EQ(factor(), 2.0);
  // Both nets in that group: the pair is skipped.
  domain.electric_nets().nets()[2].set_group_index(0);
  // The pairs of net 0 still qualify by its name, but their comments are empty, so skipping (1, 2)
  // leaves no factor at all.
  EXPECT_EQ(factor(), std::nullopt);
}

TEST_F(LegacyConversionFixture, ContextGetsFactorAndCommentsWithoutTagLines) {
  config.cell(0, 1).comment = "first line\n" + kTag + "1.6";
  config.cell(0, 2).comment = kTag + "1.6";
  config.cell(1, 2).comment = "plain";
  Context c = context_of(Context::StandardTable, {net(0), net(1), net(2)});
  DeprecatedConfigurationAdapter adapter(domain.electric_nets_const(), config);
  QuorlitexCore::IO::convert_qxs2_context(adapter, c);
  EXPECT_DOUBLE_EQ(c.permanent_voltage_factor(), 1.6);
  // The line break before the tag line goes with it; otherwise the text would end in an empty
  // line.
  EXPECT_EQ(c.comment(0, 1), L"first line");
  EXPECT_TRUE(c.comment(0, 2).empty());
  EXPECT_EQ(c.comment(1, 2), L"plain");
  // A comment that held nothing but the tag is not stored as an empty entry: three pairs had text,
  // two remain.
  EXPECT_EQ(c.comments().size(), 2u);
}

TEST_F(LegacyConversionFixture, DisagreeingFactorsLeaveTheDefault) {
  config.cell(0, 1).comment = kTag + "1.6";
  config.cell(0, 2).comment = kTag + "2";
  Context c = context_of(Context::StandardTable, {net(0), net(1), net(2)});
  DeprecatedConfigurationAdapter adapter(domain.electric_nets_const(), config);
  QuorlitexCore::IO::convert_qxs2_context(adapter, c);
  // 1.0 is the context's own value, left alone because 1.6 and 2 disagree. The tag lines are
  // removed all the same, so no comment is left.
  EXPECT_DOUBLE_EQ(c.permanent_voltage_factor(), 1.0);
  EXPECT_TRUE(c.comments().empty());
}

TEST_F(LegacyConversionFixture, GroupAnsweredFromItsLowestMember) {
  auto& g = domain.electric_nets().net_groups()[0];
  // Listed out of order on purpose: the lowest index, 1, must answer, not the first entry, 2. For
  // net 0 that means clearance 1.1 from (0, 1) rather than 1.2 from (0, 2).
  g.member_nets() = {2, 1};
  DeprecatedConfigurationAdapter adapter(domain.electric_nets_const(), config);
  // (group, net 0) reads the record (1, 0), the same as (0, 1).
  EXPECT_EQ(adapter.get_clearance_distance(&group(0), &net(0)), config.cell(1, 0).clearance);
  EXPECT_EQ(adapter.get_creepage_distance(&net(3), &group(0)), config.cell(3, 1).creepage);
  EXPECT_EQ(adapter.get_groove_width(&group(0), &net(3)), config.cell(1, 3).groove_width);
  // Net 0 is rated 23000 and net 1 is rated 0, which gives 230.0 V.
  EXPECT_EQ(adapter.get_voltage_difference(&group(0), &net(0)), 230.0);
}

TEST_F(LegacyConversionFixture, EmptyNetGroupHasNoValueAndItsPairsAreSkipped) {
  DeprecatedConfigurationAdapter adapter(domain.electric_nets_const(), config);
  EXPECT_EQ(adapter.get_clearance_distance(&group(1), &net(0)), std::nullopt);
  EXPECT_EQ(adapter.get_comment(&net(0), &group(1)), std::nullopt);
  EXPECT_EQ(adapter.has_galop_tag(&group(1), &net(0)), std::nullopt);
  EXPECT_EQ(adapter.is_individual_voltage(&group(1), &net(0)), std::nullopt);
  // The callback would answer 1.0 for any pair, so an empty result shows that the group has no
  // member to form a pair with.
  EXPECT_EQ(adapter.first_pair_value(&group(1), &net(0),
                                     std::function<double(int, int)>([](int, int) { return 1.0; })),
            std::nullopt);

  // Set after the adapter was built; the conversions below must still see these values, so the
  // adapter may not work from a copy taken at construction.
  config.cell(0, 1).comment = "kept";
  config.clearance_galop_tags = {{0, 1}};
  config.galop_distance = 0.4;
  for (int type : {Context::StandardTable, Context::Ecad}) {
    // The group without members stands beside two ordinary nets: its pairs must be passed over
    // without stopping the conversion of (0, 1).
    Context c = context_of(type, {net(0), net(1), group(1)});
    ASSERT_NO_THROW(QuorlitexCore::IO::convert_qxs2_context(adapter, c)) << type;
    const ElectricEntityId empty = group_entity_id(1);
    // Runs over every value index, so no kind of value may be written or marked for the group.
    for (int index = 0; index < Context::kValueCount; ++index) {
      EXPECT_EQ(c.value(index, empty, 0), 0.0) << type << " " << index;
      EXPECT_FALSE(c.is_individual(index, empty, 1)) << type << " " << index;
    }
    EXPECT_EQ(c.comment(0, 1), L"kept");
    EXPECT_EQ(c.comments().size(), 1u);
    EXPECT_TRUE(c.has_galop_tag(0, 1));
    EXPECT_FALSE(c.has_galop_tag(0, empty));
  }
}

TEST_F(LegacyConversionFixture, PairValuesWithoutOldTable) {
  config.cell(0, 1).clearance = 0.0;  // equal to the unset value: not individual
  Context s = context_of(Context::StandardTable, {net(0), net(1), net(2)});
  Context e = context_of(Context::Ecad, {net(0), net(1), net(2)});
  DeprecatedConfigurationAdapter adapter(domain.electric_nets_const(), config);
  QuorlitexCore::IO::convert_qxs2_context(adapter, s);
  QuorlitexCore::IO::convert_qxs2_context(adapter, e);
  struct Pair {
    int a, b;
  };
  for (const Pair& p : {Pair{0, 1}, Pair{0, 2}, Pair{1, 2}}) {
    const deprecated::PairCell& cell = config.cell(p.a, p.b);
    EXPECT_DOUBLE_EQ(s.value(Context::Clearance, p.a, p.b), cell.clearance);
    EXPECT_EQ(s.is_individual(Context::Clearance, p.a, p.b), cell.clearance != 0.0);
    // One old creepage fills the four indices 3 to 6, each marked individual, because the old
    // record does not distinguish CTI classes.
    for (int index : {3, 4, 5, 6}) {
      EXPECT_DOUBLE_EQ(s.value(index, p.a, p.b), cell.creepage) << index;
      EXPECT_TRUE(s.is_individual(index, p.a, p.b)) << index;
    }
    EXPECT_FALSE(s.is_individual(Context::ClearanceVoltage, p.a, p.b));
    EXPECT_DOUBLE_EQ(e.value(Context::EcadInner, p.a, p.b), cell.creepage);
    EXPECT_DOUBLE_EQ(e.value(Context::EcadOuter, p.a, p.b), cell.creepage);
    // The same stored creepage goes to inner and outer layers here, but without the mark that a
    // standard-table context gets.
    EXPECT_FALSE(e.is_individual(Context::EcadInner, p.a, p.b));
  }
  // Largest groove width of the pairs: (1, 2) with 0.3; an ECAD context has none.
  EXPECT_DOUBLE_EQ(s.groove_width(), 0.3);
  EXPECT_DOUBLE_EQ(e.groove_width(), 0.0);
}

TEST_F(LegacyConversionFixture, PairValuesWithOldTable) {
  use_table();
  // Override keys hold the lower index first. Unlike the raw net voltages, this value is in volts.
  config.individual_voltage[{0, 1}] = 230.0;
  config.individual_creepage[{0, 1}] = 7.0;
  Context c = context_of(Context::StandardTable, {net(0), net(1), net(2)});
  c.set_value(Context::Clearance, 0, 1, 1.5);  // the table's value before the conversion
  DeprecatedConfigurationAdapter adapter(domain.electric_nets_const(), config);
  QuorlitexCore::IO::convert_qxs2_context(adapter, c);
  EXPECT_DOUBLE_EQ(c.value(Context::ClearanceVoltage, 0, 1), 230.0);
  EXPECT_DOUBLE_EQ(c.value(Context::CreepageVoltage, 0, 1), 230.0);
  EXPECT_TRUE(c.is_individual(Context::ClearanceVoltage, 0, 1));
  EXPECT_TRUE(c.is_individual(Context::CreepageVoltage, 0, 1));
  // The clearance is not individual: the table's value, without mark.
  EXPECT_DOUBLE_EQ(c.value(Context::Clearance, 0, 1), 1.5);
  EXPECT_FALSE(c.is_individual(Context::Clearance, 0, 1));
  // The creepage is individual: the stored 7.0 over the table's values, marked.
  for (int index : {3, 4, 5, 6}) {
    EXPECT_DOUBLE_EQ(c.value(index, 0, 1), 7.0) << index;
    EXPECT_TRUE(c.is_individual(index, 0, 1)) << index;
  }
  // A pair without overrides keeps what the context had.
  EXPECT_DOUBLE_EQ(c.value(Context::Clearance, 0, 2), 0.0);
  // The record of (0, 2) holds clearance 1.2, yet the context stays at 0.0: with an old table in
  // use, stored pair distances are not taken over unless they are listed as overrides.
  EXPECT_FALSE(c.is_individual(Context::Clearance, 0, 2));
}

TEST_F(LegacyConversionFixture, IndividualVoltageTakesTheTableValues) {
  use_table();
  config.individual_voltage[{0, 1}] = 230.0;
  Context c = context_of(Context::StandardTable, {net(0), net(1)});
  DeprecatedConfigurationAdapter adapter(domain.electric_nets_const(), config);
  // Calls the pair-value step alone on a context with no preset clearance, so the 1.5 below must
  // come from looking up 230 V in the old table.
  QuorlitexCore::IO::convert_qxs2_pair_values(adapter, c);
  const deprecated::StandardTable& t = config.standard_table;
  EXPECT_DOUBLE_EQ(c.value(Context::Clearance, 0, 1), 1.5);
  EXPECT_DOUBLE_EQ(c.value(Context::CreepageI, 0, 1), t.creepage_for_voltage(230.0, I));
  EXPECT_DOUBLE_EQ(c.value(Context::CreepageII, 0, 1), t.creepage_for_voltage(230.0, II));
  EXPECT_DOUBLE_EQ(c.value(Context::CreepageIIIa, 0, 1), t.creepage_for_voltage(230.0, IIIa));
  EXPECT_DOUBLE_EQ(c.value(Context::CreepageIIIb, 0, 1), t.creepage_for_voltage(230.0, IIIb));
  // Ties the lookup to a literal as well; the lines above compare with the table's own function
  // and would pass if both were wrong in the same way.
  EXPECT_DOUBLE_EQ(c.value(Context::CreepageI, 0, 1), 2.0);
  // Distances derived from an individual voltage stay unmarked; only a distance that was itself
  // overridden is individual.
  EXPECT_FALSE(c.is_individual(Context::Clearance, 0, 1));
  EXPECT_FALSE(c.is_individual(Context::CreepageI, 0, 1));
  // An ECAD context with an old table takes no creepage.
  Context e = context_of(Context::Ecad, {net(0), net(1)});
  QuorlitexCore::IO::convert_qxs2_pair_values(adapter, e);
  EXPECT_DOUBLE_EQ(e.value(Context::EcadInner, 0, 1), 0.0);
}

TEST_F(LegacyConversionFixture, GalopToleranceAndAltitude) {
  DeprecatedConfigurationAdapter adapter(domain.electric_nets_const(), config);
  // Both GALOP sets empty: distance and tags untouched.
  Context untouched = context_of(Context::StandardTable, {net(0), net(1), net(2)});
  untouched.set_galop_distance({0.7, 0.8});
  untouched.set_galop_tag(0, 2, true);
  // A distance alone has no effect: while both tag sets are empty, the context keeps {0.7, 0.8}.
  config.galop_distance = 0.4;
  QuorlitexCore::IO::convert_qxs2_context(adapter, untouched);
  EXPECT_EQ(untouched.galop_distance(), (GalopDistance{0.7, 0.8}));
  EXPECT_TRUE(untouched.has_galop_tag(0, 2));

  // One non-empty set is enough to switch the GALOP conversion on, and a creepage tag sets the
  // context's tag for the pair just as a clearance tag does.
  config.creepage_galop_tags = {{1, 2}};
  config.tolerance = 5.0;
  config.tolerance_in_percent = true;
  config.altitude_enabled = true;
  config.altitude_correction = AltitudeCorrection(L"alt", {{2000, 80.0, 1.0}, {3000, 70.0, 1.14}});
  Context c = context_of(Context::StandardTable, {net(0), net(1), net(2)});
  // Set beforehand to show that tags are overwritten, not merged, once either old set has an
  // entry.
  c.set_galop_tag(0, 2, true);
  QuorlitexCore::IO::convert_qxs2_context(adapter, c);
  // The single old distance of 0.4 fills both parts of the new one.
  EXPECT_EQ(c.galop_distance(), (GalopDistance{0.4, 0.4}));
  EXPECT_TRUE(c.has_galop_tag(1, 2));
  EXPECT_FALSE(c.has_galop_tag(0, 2));  // set to the old answer, false
  EXPECT_EQ(c.violation_tolerance().interpretation, ViolationTolerance::Relative);
  EXPECT_DOUBLE_EQ(c.violation_tolerance().value, 5.0);
  EXPECT_EQ(c.altitude_correction(), config.altitude_correction);

  // An invalid table or the switch off: no altitude correction taken over.
  config.altitude_correction.set_valid(false);
  config.tolerance_in_percent = false;
  Context d = context_of(Context::StandardTable, {net(0), net(1)});
  QuorlitexCore::IO::convert_qxs2_context(adapter, d);
  EXPECT_FALSE(d.altitude_correction().has_rows());
  EXPECT_EQ(d.violation_tolerance().interpretation, ViolationTolerance::Absolute);
}

}  // namespace
