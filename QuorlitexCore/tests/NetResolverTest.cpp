// Resolving electric entities into their nets.

#include <gtest/gtest.h>

#include "QuorlitexCore/src/Results/NetResolver.h"
#include "QuorlitexCore/tests/SessionTestSupport.h"

using namespace QuorlitexCore;

TEST(NetResolver, NetsPerEntityInOrderWithRepeats) {
  QuorlitexCoreTest::SelectionFixture f;
  const auto& nets = f.domain->electric_nets_const();
  // The resolver is given the domain's net container by pointer and hands back pointers to the
  // nets in it.
  const Meta::NetResolverImpl resolver(&nets);
  struct Case {
    std::vector<int> entities;
    std::vector<int> nets;
  };
  // Negative ids name groups: -2 expands to nets 4 and 5, so {-2, 5} yields 5 twice.
  const Case cases[] = {
      {{}, {}},
      {{-2, 5}, {4, 5, 5}},  // a group of nets 4 and 5, then net 5
      {{7, -3, 0}, {7, 6, 0}},
      {{-4}, {}},  // a group without nets
  };
  for (const Case& c : cases) {
    std::vector<const KestElectrics::ElectricEntity*> input;
    for (int id : c.entities) input.push_back(&f.entity(id));
    std::vector<int> got;
    for (const auto* net : resolver.resolve(input)) {
      // A net's id is also its index, and the result must be the domain's own net, not a copy.
      EXPECT_EQ(net, &nets.nets()[std::size_t(net->id())]);
      got.push_back(net->id());
    }
    EXPECT_EQ(got, c.nets);
  }
}
