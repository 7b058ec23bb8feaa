// Requirement records of a context: clearance with altitude correction, creepage with
// material groups and groove width, ECAD distances, GALOP tags and violation tolerance.

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <stdexcept>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Requirements/Context.h"

using namespace KestElectrics;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Sources 0 and 1, further target 2.
struct PairFixture {
  // A deque keeps references to its elements valid while more are appended. The context refers to
  // its entities and does not copy them, so they are declared before it and outlive it.
  std::deque<NetGroup> entities;
  Context context;

  explicit PairFixture(int type) : context(L"ctx", type) {
    for (int id = 0; id < 3; ++id) {
      entities.emplace_back(L"E" + std::to_wstring(id));
      entities.back().set_id(id);
    }
    // Sources 0 and 1 are also targets of each other, which is why the pair (0, 1) can carry
    // requirements.
    context.set_entities({entities[0], entities[1]}, {entities[2]});
  }
};

// Gives the rows altitudes of 1000, 2000, 3000 and so on, in the order of the factors; a row is
// later chosen by its index from 0.
AltitudeCorrection table(std::vector<double> factors) {
  std::vector<Altitude> rows;
  int altitude = 0;
  for (double f : factors) rows.emplace_back(altitude += 1000, f);
  return AltitudeCorrection(L"table", std::move(rows));
}

}  // namespace

TEST(AltitudeCorrection, FactorsAndEquality) {
  const AltitudeCorrection empty(L"none", {});
  EXPECT_EQ(empty.factor(std::nullopt), 1.0);
  EXPECT_EQ(empty.factor(7), 1.0);  // no rows: 1.0 whatever row is asked
  // This is what a maximum over no rows starts from. It is not a usable factor, so factor() has to
  // answer 1.0 for an empty table by itself.
  EXPECT_EQ(empty.max_factor(), std::numeric_limits<double>::lowest());

  const AltitudeCorrection rows = table({1.0, 1.29, 1.14});
  // With no row chosen the largest factor applies, the strictest case. The largest is in the
  // middle here, so neither the first nor the last row would pass.
  EXPECT_EQ(rows.factor(std::nullopt), 1.29);
  EXPECT_EQ(rows.factor(2), 1.14);
  EXPECT_THROW(rows.factor(3), std::out_of_range);
  EXPECT_THROW(rows.factor(-1), std::out_of_range);
  // A row made from altitude and factor alone gets the pressure 101.3, whatever its altitude.
  EXPECT_EQ(Altitude(3000, 1.48).pressure, 101.3);

  AltitudeCorrection same = table({1.0, 1.29, 1.14});
  EXPECT_TRUE(rows == same);
  EXPECT_FALSE(rows == table({1.0, 1.29}));
  // Same rows under another name: the name takes part in the comparison.
  EXPECT_FALSE(rows == AltitudeCorrection(L"other", rows.rows()));
  same.reset();
  EXPECT_FALSE(rows == same);
  EXPECT_FALSE(same == same);  // an invalid correction equals nothing, itself included
  EXPECT_FALSE(same.has_rows());
}

TEST(ViolationTolerance, LimitByInterpretation) {
  struct Case {
    ViolationTolerance tolerance;
    double required, limit;
  };
  // Relative reads the value as a percentage, 8 * (1 + 10 / 100) = 8.8; absolute adds it, 8 + 0.5
  // = 8.5. A relative tolerance leaves a required distance of 0 at 0, while an absolute one would
  // still add to it.
  for (const Case& k : {Case{{ViolationTolerance::Relative, 10.0}, 8.0, 8.8},
                        Case{{ViolationTolerance::Absolute, 0.5}, 8.0, 8.5},
                        Case{{7, 0.5}, 8.0, 8.5},  // any other interpretation is absolute
                        Case{{ViolationTolerance::Relative, 10.0}, 0.0, 0.0}}) {
    EXPECT_DOUBLE_EQ(k.tolerance.limit_for(k.required), k.limit);
  }
  EXPECT_STREQ(ViolationTolerance::interpretation_text(1), L" Relative ");
  EXPECT_STREQ(ViolationTolerance::interpretation_text(0), L" Absolute ");
}

TEST(ClearanceRequirement, AltitudeGalopAndTolerance) {
  PairFixture f(Context::StandardTable);
  Context& c = f.context;
  // Unset clearance, untagged: none.
  EXPECT_FALSE(c.clearance_requirement(0, 1, std::nullopt));

  // Tagged with a GALOP clearance distance of 5: required 0, limit 0 + absolute tolerance.
  c.set_galop_tag(0, 1, true);
  c.set_galop_distance({5.0, 3.0});
  c.set_violation_tolerance({ViolationTolerance::Absolute, 0.25});
  auto r = c.clearance_requirement(0, 1, std::nullopt);
  ASSERT_TRUE(r);
  // The fields are groove width, required distance, GALOP distance and limit. The infinite groove
  // width is what marks a record as a clearance.
  EXPECT_EQ(*r, (Requirement{kInf, 0.0, 5.0, 0.25}));
  EXPECT_TRUE(r->is_clearance());

  // 2.4 with a table whose largest factor is 1.29 and no row chosen: 3.096.
  c.set_value(Context::Clearance, 0, 2, 2.4);
  c.set_altitude_correction(table({1.0, 1.29, 1.14}));
  r = c.clearance_requirement(0, 2, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->required, 3.096);
  EXPECT_EQ(r->galop_distance, 0.0);
  EXPECT_DOUBLE_EQ(r->limit, 3.096 + 0.25);
  r = c.clearance_requirement(0, 2, 2);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->required, 2.4 * 1.14);
  // A row index beyond the table is an error and not a missing requirement, so the exception
  // passes through to the caller.
  EXPECT_THROW(c.clearance_requirement(0, 2, 3), std::out_of_range);
}

TEST(Requirements, OnlyFromSourceToTarget) {
  PairFixture f(Context::StandardTable);
  Context& c = f.context;
  c.set_cti_classes({I});
  c.set_value(Context::Clearance, 0, 2, 1.0);
  c.set_value(Context::CreepageI, 0, 2, 1.0);
  c.set_value(Context::Clearance, 1, 2, 1.0);
  EXPECT_TRUE(c.clearance_requirement(0, 2, std::nullopt));
  EXPECT_TRUE(c.creepage_requirement(0, 2));
  // 2 is a further target, not a source.
  EXPECT_FALSE(c.clearance_requirement(2, 0, std::nullopt));
  EXPECT_FALSE(c.creepage_requirement(2, 0));
  // Ids the context does not know.
  EXPECT_FALSE(c.clearance_requirement(0, 5, std::nullopt));
  EXPECT_FALSE(c.creepage_requirement(-2, 0));
}

TEST(CreepageRequirement, MaterialGroupsGrooveAndTolerance) {
  struct Case {
    std::set<CtiClass> classes;
    double distance;
  };
  // The largest distance among the selected groups counts: II and IIIb give max(2.5, 4.0) = 4.0,
  // and IIIa with II gives 3.2. With no group the distance is 0 and there is no requirement.
  for (const Case& k : {Case{{II, IIIb}, 4.0}, Case{{I}, 2.0}, Case{{IIIa, II}, 3.2}, Case{{}, 0.0}}) {
    PairFixture f(Context::StandardTable);
    Context& c = f.context;
    c.set_cti_classes({I, II, IIIa, IIIb});
    c.set_value(Context::CreepageI, 0, 1, 2.0);
    c.set_value(Context::CreepageII, 0, 1, 2.5);
    c.set_value(Context::CreepageIIIa, 0, 1, 3.2);
    c.set_value(Context::CreepageIIIb, 0, 1, 4.0);
    // Values were stored for four groups, and the selection is narrowed afterwards. The distance
    // must then ignore stored values of groups that are no longer selected.
    c.set_cti_classes(k.classes);
    EXPECT_EQ(c.creepage_distance(0, 1), k.distance);
    c.set_violation_tolerance({ViolationTolerance::Relative, 10.0});
    c.set_groove_width(1.0);
    const auto r = c.creepage_requirement(0, 1);
    EXPECT_EQ(r.has_value(), k.distance > 0);
    // The empty case has been checked by now, and reading the record below would be invalid.
    if (!r) continue;
    EXPECT_EQ(r->groove_width, 1.0);
    EXPECT_DOUBLE_EQ(r->limit, k.distance * 1.1);
    EXPECT_FALSE(r->is_clearance());
  }
}

TEST(CreepageRequirement, RelativeToleranceOnEight) {
  PairFixture f(Context::StandardTable);
  Context& c = f.context;
  c.set_cti_classes({IIIb});
  c.set_value(Context::CreepageIIIb, 0, 1, 8.0);
  c.set_violation_tolerance({ViolationTolerance::Relative, 10.0});
  EXPECT_DOUBLE_EQ(c.creepage_requirement(0, 1)->limit, 8.8);
  // The limit is worked out when the requirement is asked for, so a changed tolerance shows
  // without storing the distance again.
  c.set_violation_tolerance({ViolationTolerance::Absolute, 0.5});
  EXPECT_DOUBLE_EQ(c.creepage_requirement(0, 1)->limit, 8.5);
}

TEST(CreepageRequirement, GrooveWidthRules) {
  struct Case {
    bool reduce;
    double clearance;  // -1 unset
    double groove;
  };
  // With the reduction on, a clearance of 2.4 gives a third of it, 0.8. At 3.0 the reduction no
  // longer applies and the set width 0.6 is used instead of 1.0, as it is for an unset or zero
  // clearance.
  for (const Case& k : {Case{true, 2.4, 0.8}, Case{true, 3.0, 0.6}, Case{true, -1.0, 0.6},
                        Case{true, 0.0, 0.6}, Case{false, 2.4, 0.6}}) {
    PairFixture f(Context::StandardTable);
    Context& c = f.context;
    c.set_groove_width(0.6);
    c.set_reduce_groove_width(k.reduce);
    c.set_value(Context::Clearance, 0, 1, k.clearance);
    EXPECT_DOUBLE_EQ(c.effective_groove_width(0, 1), k.groove) << k.reduce << " " << k.clearance;
  }
  // An infinite groove width never marks a creepage record as a clearance.
  PairFixture f(Context::StandardTable);
  f.context.set_cti_classes({I});
  f.context.set_value(Context::CreepageI, 0, 1, 1.0);
  // Infinity is replaced by the largest finite double, because an infinite groove width would turn
  // the creepage record into a clearance.
  f.context.set_groove_width(kInf);
  const auto r = f.context.creepage_requirement(0, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->groove_width, std::numeric_limits<double>::max());
  EXPECT_FALSE(r->is_clearance());
}

TEST(EcadRequirement, InnerOuterAndKinds) {
  PairFixture f(Context::Ecad);
  Context& c = f.context;
  c.set_value(Context::EcadInner, 0, 1, 0.2);
  c.set_value(Context::EcadOuter, 0, 1, 0.3);
  c.set_galop_tag(0, 1, true);
  c.set_galop_distance({4.0, 2.0});
  c.set_groove_width(1.0);
  EXPECT_DOUBLE_EQ(c.creepage_distance(0, 1), 0.3);
  // A groove width of 1.0 was set above, but an ECAD context reports 0 for it, and so do its
  // records.
  EXPECT_EQ(c.groove_width(), 0.0);
  EXPECT_EQ(c.effective_groove_width(0, 1), 0.0);
  // ECAD records take the second GALOP distance, 2.0; the first, 4.0, belongs to clearance.
  EXPECT_EQ(*c.ecad_inner_requirement(0, 1), (Requirement{0.0, 0.2, 2.0, 0.2}));
  EXPECT_EQ(*c.ecad_outer_requirement(0, 1), (Requirement{0.0, 0.3, 2.0, 0.3}));
  // Asking by kind 0 gives nothing here, although clearance_requirement() called directly still
  // returns a record for this tagged pair, as checked at the end.
  EXPECT_FALSE(c.requirement(0, 0, 1, std::nullopt));
  // Creepage kind of an ECAD context: no GALOP distance.
  EXPECT_EQ(*c.requirement(1, 0, 1, std::nullopt), (Requirement{0.0, 0.3, 0.0, 0.3}));
  EXPECT_FALSE(c.requirement(2, 0, 1, std::nullopt));
  // An ECAD context holds no clearance: only the tagged pair's GALOP search remains.
  EXPECT_EQ(*c.clearance_requirement(0, 1, std::nullopt), (Requirement{kInf, 0.0, 4.0, 0.0}));
}

TEST(Requirements, KindsOfAStandardTableContext) {
  PairFixture f(Context::StandardTable);
  Context& c = f.context;
  c.set_cti_classes({II});
  c.set_value(Context::Clearance, 0, 1, 1.2);
  c.set_value(Context::CreepageII, 0, 1, 2.5);
  c.set_galop_tag(0, 1, true);
  c.set_galop_distance({4.0, 6.0});
  EXPECT_EQ(c.requirement(0, 0, 1, std::nullopt), c.clearance_requirement(0, 1, std::nullopt));
  EXPECT_EQ(c.requirement(1, 0, 1, std::nullopt), c.creepage_requirement(0, 1));
  // Unlike in an ECAD context, the creepage kind carries the second GALOP distance here.
  EXPECT_EQ(c.requirement(1, 0, 1, std::nullopt)->galop_distance, 6.0);
  EXPECT_FALSE(c.requirement(3, 0, 1, std::nullopt));
  // No ECAD distance applies in this context, so the record exists only because the pair is
  // tagged; removing the tag below makes it vanish.
  EXPECT_EQ(c.ecad_inner_requirement(0, 1)->required, 0.0);
  c.set_galop_tag(0, 1, false);
  EXPECT_FALSE(c.ecad_inner_requirement(0, 1));
}

TEST(Requirements, OverTheEvaluatedEntitiesOfADomain) {
  // Group 0 (id -2) with nets 0 and 1; ungrouped net 2; potential-free net 3 left out.
  KestGeometry::KestMesh mesh(0);
  DomainElectricNets domain(mesh);
  domain.net_groups().emplace_back(L"Mains");
  for (int i = 0; i < 4; ++i) {
    domain.nets().emplace_back(ConductiveElementList{});
    domain.nets().back().set_name(L"N" + std::to_wstring(i));
    domain.nets().back().set_kind_potential();
  }
  domain.nets()[0].set_group_index(0);
  domain.nets()[1].set_group_index(0);
  domain.nets()[3].set_kind_potential_free();
  // Kinds and group indices have to be set before this call, which collects the evaluated
  // entities. Nets 0 and 1 merge into their group and net 3 drops out, leaving the group and net
  // 2.
  ASSERT_EQ(domain.rebuild_entities(), 2u);

  Context c(L"MCAD", Context::StandardTable);
  c.set_entities(domain.entities(), {});
  // The range is taken from the lowest to the highest id, so it also covers ids in between that
  // belong to no evaluated entity, such as -1.
  EXPECT_EQ(c.slot_count(), 10u);  // ids -2..2
  c.set_value(Context::Clearance, -2, 2, 1.5);
  // Grouped nets are evaluated as their group.
  const int a = domain.nets()[1].evaluation_id();
  ASSERT_EQ(a, -2);
  EXPECT_DOUBLE_EQ(c.clearance_requirement(a, 2, std::nullopt)->required, 1.5);
  // Net 1 is represented by its group and net 3 is potential-free, so neither id is a source, even
  // though 1 lies inside the id range.
  EXPECT_FALSE(c.is_source(1));
  EXPECT_FALSE(c.is_source(3));
  EXPECT_EQ(c.find_pair_by_names(L"Mains", L"N2"), (std::pair<int, int>{-2, 2}));

  EXPECT_FALSE(c.has_permanent_voltage_entity());
  // The flag is set on the domain's net after set_entities(), and the context sees it at once. It
  // refers to the domain's own entities, so the domain must outlive it.
  domain.nets()[2].set_permanent_voltage(true);
  EXPECT_TRUE(c.has_permanent_voltage_entity());
}
