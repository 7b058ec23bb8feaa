#include <gtest/gtest.h>

#include "ConfigurationTestSupport.h"
#include "QuorlitexCore/src/Meta/ApplyNetsValidation.h"

using namespace QuorlitexCore;
using QuorlitexCoreTest::TwoNetSession;

namespace {

TEST(ApplyNetsValidation, LiveEntitiesAndFlaggedPotentialFreeNets) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> flags;  // of nets 0, 1, 2
    bool predicate;
    bool enough;
    std::set<std::int32_t> flagged;
    std::vector<int> asked;
  };
  const Case cases[] = {
      {"two live", {3, 2, 3}, true, true, {}, {}},
      {"one live", {3, 4, 4}, true, false, {1, 2}, {1, 2}},
      {"touchable asked, refused", {3, 6, 2}, false, true, {}, {1}},
      {"floating flag carries bit 4", {7, 3, 6}, true, true, {0, 2}, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoNetSession f;
    auto& nets = f.domain().electric_nets();
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    for (std::size_t i = 0; i < 3; ++i) nets.nets()[i].set_type_flag(c.flags[i]);
    std::vector<int> asked;
    const Meta::ApplyNetsValidation v(nets, [&](int i) {
      asked.push_back(i);
      return c.predicate;
    });
    EXPECT_EQ(v.has_enough_live_entities(), c.enough);
    EXPECT_EQ(v.flagged_nets, c.flagged);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(ApplyNetsValidation, EmptyPredicateThrowsAtTheFirstPotentialFreeNet) {
  TwoNetSession f;
  auto& nets = f.domain().electric_nets();
  EXPECT_NO_THROW(Meta::ApplyNetsValidation(nets, nullptr));
  nets.nets()[1].set_type_flag(4);
  EXPECT_THROW(Meta::ApplyNetsValidation(nets, nullptr), std::bad_function_call);
}

}  // namespace
