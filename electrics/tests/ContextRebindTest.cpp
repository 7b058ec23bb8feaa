// Contexts of a domain's configurations bound again after the net list changed: a new net
// that moves the list, removed and renamed nets, and the upkeep of a domain that follows the
// global nets.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "NetMeshFixture.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Nets/DomainUpkeep.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

using namespace KestElectrics;
using NetTest::NetMesh;

namespace {

// Live nets "N0".."N<n-1>" (element i each) in a domain with valid nets and one configuration
// whose context pairs every net; the pair (i, j) holds clearance i * 10 + j and a comment.
struct BoundDomain {
  NetMesh m;
  Domain domain{m.mesh};

  explicit BoundDomain(int count) {
    const int part = m.add_part("Part", 0);
    for (int i = 0; i < count; ++i) m.add_element(m.add_component(part, "C" + std::to_string(i)));
    DomainElectricNets& nets = domain.electric_nets();
    for (int i = 0; i < count; ++i) {
      ElectricNet& net = nets.nets().emplace_back(m.refs({i}));
      net.set_name(L"N" + std::to_wstring(i));
      net.set_kind_grounded();
    }
    nets.nets().shrink_to_fit();
    nets.rebuild_entities();
    domain.set_has_valid_nets(true);
    Config& config = add_config(domain, L"Config", std::nullopt);
    Context context(L"MCAD", Context::StandardTable);
    context.set_entities(std::vector<Context::EntityRef>(nets.entities().begin(), nets.entities().end()), {});
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count; ++j) {
        context.set_value(Context::Clearance, i, j, i * 10 + j);
        context.set_comment(i, j, L"c" + std::to_wstring(i * 10 + j));
      }
    config.add_context(std::move(context));
  }
  DomainElectricNets& nets() { return domain.electric_nets(); }
  Context& context() { return domain.configs().front().contexts().front(); }
  // Every reference of the context names an entity of the current lists with its id.
  void expect_bound() {
    for (const Context::EntityRef& e : context().target_entities()) {
      EXPECT_EQ(&e.get(), &nets().entity(e.get().id()));
    }
    for (const Context::EntityPair& p : context().entity_pairs()) {
      EXPECT_EQ(&p.first.get(), &nets().entity(p.first.get().id()));
      EXPECT_EQ(&p.second.get(), &nets().entity(p.second.get().id()));
    }
  }
  std::vector<std::wstring> target_names() {
    std::vector<std::wstring> names;
    for (const Context::EntityRef& e : context().target_entities()) names.push_back(e.get().name());
    return names;
  }
};

}  // namespace

TEST(ContextRebind, ANewNetThatMovesTheListKeepsEveryPairValue) {
  BoundDomain f(3);
  const ElectricNet* before = f.nets().nets().data();
  f.nets().add_virtual_net(ElectricNetVirtualNet());
  ASSERT_NE(f.nets().nets().data(), before);  // the list moved
  f.domain.rebind_contexts();
  f.expect_bound();
  EXPECT_EQ(f.target_names(), (std::vector<std::wstring>{L"N0", L"N1", L"N2"}));
  EXPECT_EQ(f.context().value(Context::Clearance, 0, 2), 2.0);
  EXPECT_EQ(f.context().value(Context::Clearance, 1, 2), 12.0);
  EXPECT_EQ(f.context().comment(0, 1), L"c1");
  // The new net is an entity of the domain, not of the context.
  EXPECT_EQ(f.nets().entities().size(), 4u);
  EXPECT_FALSE(f.context().is_target(3));
}

TEST(ContextRebind, EditsThatRenumberMoveTheValuesWithTheirNets) {
  struct Case {
    const char* what;
    std::set<int> removed;
    std::vector<std::wstring> names;
    // (first id, second id, clearance) in the rebound context
    std::vector<std::tuple<int, int, double>> values;
  };
  const Case cases[] = {
      {"middle net removed", {1}, {L"N0", L"N2", L"N3"}, {{0, 1, 2.0}, {0, 2, 3.0}, {1, 2, 23.0}}},
      {"first net removed", {0}, {L"N1", L"N2", L"N3"}, {{0, 1, 12.0}, {1, 2, 23.0}, {0, 2, 13.0}}},
      {"last net removed", {3}, {L"N0", L"N1", L"N2"}, {{0, 1, 1.0}, {1, 2, 12.0}}},
      {"two nets removed", {0, 2}, {L"N1", L"N3"}, {{0, 1, 13.0}}},
  };
  for (const Case& c : cases) {
    BoundDomain f(4);
    f.nets().remove_nets(c.removed);
    f.domain.rebind_contexts();
    f.expect_bound();
    EXPECT_EQ(f.target_names(), c.names) << c.what;
    for (const auto& [a, b, v] : c.values) {
      EXPECT_EQ(f.context().value(Context::Clearance, a, b), v) << c.what << " " << a << "," << b;
      EXPECT_EQ(f.context().comment(a, b), L"c" + std::to_wstring(int(v))) << c.what;
    }
  }
}

TEST(ContextRebind, ARenamedNetKeepsItsPlace) {
  BoundDomain f(3);
  f.nets().nets()[1].set_name(L"Renamed");
  f.nets().add_virtual_net(ElectricNetVirtualNet());
  f.domain.rebind_contexts();
  f.expect_bound();
  EXPECT_EQ(f.target_names(), (std::vector<std::wstring>{L"N0", L"Renamed", L"N2"}));
  EXPECT_EQ(f.context().value(Context::Clearance, 1, 2), 12.0);
  // Names are looked up as recorded now.
  EXPECT_TRUE(f.context().find_pair_by_names(L"Renamed", L"N2").has_value());
}

TEST(ContextRebind, ADomainFollowingTheGlobalNetsIsBoundToItsNewNets) {
  BoundDomain global(3);
  // A second domain of the same mesh, following the global nets, with its own context.
  Domain follower(global.m.mesh);
  follower.set_uses_global_nets(true);
  take_nets_from(follower, global.domain, global.m.elements, [] {});
  ASSERT_EQ(follower.electric_nets_const().entities().size(), 3u);
  Config& config = add_config(follower, L"Config", std::nullopt);
  Context context(L"MCAD", Context::StandardTable);
  const auto& entities = follower.electric_nets_const().entities();
  context.set_entities(std::vector<Context::EntityRef>(entities.begin(), entities.end()), {});
  context.set_value(Context::Clearance, 0, 2, 4.5);
  config.add_context(std::move(context));

  global.nets().add_virtual_net(ElectricNetVirtualNet());
  global.domain.rebind_contexts();
  take_nets_from(follower, global.domain, global.m.elements, [] {});
  const Context& bound = follower.configs().front().contexts().front();
  for (const Context::EntityRef& e : bound.target_entities())
    EXPECT_EQ(&e.get(), &follower.electric_nets_const().entity(e.get().id()));
  EXPECT_EQ(bound.value(Context::Clearance, 0, 2), 4.5);
}
