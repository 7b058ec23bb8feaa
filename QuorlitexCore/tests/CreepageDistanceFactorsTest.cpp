// Factors of the second creepage run from the largest requirement per material code.

#include <gtest/gtest.h>

#include "QuorlitexCore/src/Computation/CreepageDistanceFactors.h"
#include "QuorlitexCore/tests/SessionTestSupport.h"
#include "electrics/src/Clearance/Computation.h"

using namespace QuorlitexCore;

// Each case fills the requirements of one entity pair, runs the computation and compares the rerun
// flag and all six factors.
TEST(CreepageDistanceFactors, RerunOnlyWhenInnerDiffersFromTheMaximum) {
  struct Case {
    const char* what;
    std::set<KestElectrics::CtiClass> groups;
    std::array<double, 4> group_values;  // of pair (0, 1)
    double inner, outer;                 // of the ECAD context; 0: no ECAD context
    bool rerun;
    std::array<double, 6> factors;
  };
  const Case cases[] = {
      {"only group I, no ECAD context", {KestElectrics::I}, {2.0, 0, 0, 0}, 0, 0, false, {1, 1, 1, 1, 1, 1}},
      {"inner below group I", {KestElectrics::I}, {2.0, 0, 0, 0}, 1.0, 0, true, {2, 2, 1, 1, 1, 1}},
      {"outer between", {KestElectrics::I}, {4.0, 0, 0, 0}, 1.0, 2.0, true, {4, 2, 1, 1, 1, 1}},
      {"groups rising", {KestElectrics::I, KestElectrics::IIIb}, {1.0, 0, 0, 4.0}, 0.5, 0, true, {8, 8, 4, 4, 4, 1}},
      {"inner is the maximum", {KestElectrics::I}, {1.0, 0, 0, 0}, 3.0, 0, false, {1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuorlitexCoreTest::SelectionFixture f;
    const auto base = f.add_context({0}, {1});
    auto& standard = *f.config->find_context(base);
    standard.set_cti_classes(c.groups);
    for (int g = 0; g < 4; ++g) standard.set_value(3 + g, 0, 1, c.group_values[std::size_t(g)]);
    // With both values 0 the configuration keeps only the standard context, which must yield no
    // rerun.
    if (c.inner > 0 || c.outer > 0) {
      KestElectrics::Context ecad(L"Board", KestElectrics::Context::Ecad);
      ecad.set_entities(f.refs({0}), f.refs({1}));
      ecad.set_value(7, 0, 1, c.inner);
      ecad.set_value(8, 0, 1, c.outer);
      f.config->add_context(std::move(ecad));
    }
    const PairRequest request{{0, 1}, 1.0, 1.0, 0.0, 1.0};
    const auto result = compute_creepage_distance_factors(f.config->contexts(), {request});
    EXPECT_EQ(result.rerun, c.rerun);
    EXPECT_EQ(result.factors, c.factors);
  }
  // Without contexts and requests there is no maximum to compare with, so no rerun is asked for.
  EXPECT_FALSE(compute_creepage_distance_factors({}, {}).rerun);
}
