// The clearance engine's view of a domain: the numbered entity list (potential-free groups
// split into their nets, unevaluated nets appended), the member nets, the sources and the
// requirement of each pair.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/ClearanceConfigAdapter.h"
#include "electrics/src/Entities/DomainElectricNets.h"

using namespace KestElectrics;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

ComputationRequest request(ElectricEntityId source, ElectricEntityId target, double limit,
                           double galop = 0.0, double groove = kInf) {
  return ComputationRequest{{source, target}, groove, limit - 0.5, galop, limit};
}

// Nets 0, 1 and 6 in group 0 (potential; net 6 itself unevaluated), net 2 alone, nets 3 and 4
// in the touchable potential-free group 1, net 5 unevaluated. One element per net.
struct ConfigFixture {
  KestGeometry::KestMesh mesh{0};
  std::vector<ConductiveElement> elements;
  DomainElectricNets domain{mesh};
  ClearanceOptions options;

  ConfigFixture() {
    elements.reserve(8);
    for (int i = 0; i < 8; ++i) elements.emplace_back(std::set<int>{i}, std::set<int>{});
    domain.net_groups().emplace_back(L"G0");
    domain.net_groups().back().set_type_flag(Potential);
    domain.net_groups().emplace_back(L"G1");
    domain.net_groups().back().set_type_flag(TouchablePotentialFree);
    const std::vector<std::pair<std::uint8_t, int>> nets = {
        {Potential, 0},
        {Potential, 0},
        {Potential, -1},
        {TouchablePotentialFree, 1},
        {TouchablePotentialFree, 1},
        {PotentialFree, -1},
        {PotentialFree, 0}};
    for (std::size_t i = 0; i < nets.size(); ++i) {
      domain.nets().emplace_back(ConductiveElementList{elements[i]});
      domain.nets().back().set_type_flag(nets[i].first);
      domain.nets().back().set_group_index(nets[i].second);
    }
    domain.rebuild_group_members();
    domain.rebuild_entities();
    options.sampling_distance = 0.25;
  }
};

}  // namespace

TEST(ClearanceConfigEntities, GroupedListSplitGroupsAndExtraNets) {
  ConfigFixture f;
  ClearanceConfigAdapterRevised config(f.domain, f.options);
  // g0; g1 split into nets 3 and 4; net 2; then the unevaluated nets 5 and 6.
  const std::vector<const ElectricEntity*> expected = {
      &f.domain.net_groups()[0], &f.domain.nets()[3], &f.domain.nets()[4], &f.domain.nets()[2],
      &f.domain.nets()[5],       &f.domain.nets()[6]};
  const std::vector<std::set<int>> members = {{0, 1, 6}, {3}, {4}, {2}, {5}, {6}};
  ASSERT_EQ(config.entity_count(), expected.size());
  EXPECT_EQ(config.grouped_entity_count(), 4u);
  std::vector<const ElectricEntity*> iterated;
  for (const ElectricEntity* e : config.entityAccessor()) iterated.push_back(e);
  EXPECT_EQ(iterated, expected);
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(&config.entity(i), expected[i]) << "index " << i;
    EXPECT_EQ(config.nets_of_entity(i), members[i]) << "index " << i;
  }
  EXPECT_THROW(config.entity(6), std::out_of_range);
  // Net 6 belongs to group 0 but is unevaluated: the later, extra entry holds it.
  const std::vector<std::pair<int, std::optional<int>>> owners = {
      {0, 0}, {1, 0}, {2, 3}, {3, 1}, {4, 2}, {5, 4}, {6, 5}, {7, std::nullopt}, {-1, std::nullopt}};
  for (const auto& [net, owner] : owners) EXPECT_EQ(config.entity_of_net(net), owner) << "net " << net;
  EXPECT_EQ(&config.nets(), &f.domain.nets());
  EXPECT_DOUBLE_EQ(config.sampling_distance_of(), 0.25);
  EXPECT_FALSE(config.flag());
  EXPECT_TRUE(config.sources_of(0).empty());
  EXPECT_EQ(config.limit_tolerance(3.0), 0.0);
}

TEST(ClearanceConfigRequirements, FirstRequestOfAPairWinsAndCreepageIsIgnored) {
  ConfigFixture f;
  ClearanceConfigAdapterRevised config(f.domain, f.options);
  config.set_requests({request(-2, 2, 5.0, 8.0), request(-2, 2, 99.0, 99.0), request(2, -2, 3.0),
                       request(-3, 2, 7.0, 0.0, 1.5), request(-3, -2, 4.0, -1.0),
                       request(0, -2, 6.0)});
  // Entity id order: groups first (-2 before -3), then nets ascending.
  std::vector<ElectricEntityKey> keys;
  for (const auto& [key, value] : config.requirements()) keys.push_back(key);
  const std::vector<ElectricEntityKey> expected_keys = {{-2, 2}, {-3, -2}, {0, -2}, {2, -2}};
  EXPECT_EQ(keys, expected_keys);

  struct Case {
    std::uint32_t i, j;
    double limit;
    bool has_galop;
    double galop;
  };
  const std::vector<Case> cases = {
      {0, 3, 5.0, true, 8.0},    // the first of the two (-2, 2) requests
      {3, 0, 3.0, false, 0.0},   // the reverse pair is its own requirement
      {1, 0, 4.0, false, -1.0},  // a split group's net answers its group's requirement
      {2, 0, 4.0, false, -1.0},
      {1, 3, 0.0, false, 0.0},   // only a creepage request for (-3, 2)
      {0, 1, 0.0, false, 0.0},   // no request
      {4, 0, 0.0, false, 0.0},   // extra nets carry no requirements
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pair " << c.i << ", " << c.j);
    EXPECT_EQ(config.pair_limit(c.i, c.j), c.limit);
    EXPECT_EQ(config.has_galop_distance(c.i, c.j), c.has_galop);
    EXPECT_EQ(config.galop_distance(c.i, c.j), c.galop);
  }
  // Group 1's nets are not source-capable; group 0 and net 2 are first of a pair.
  EXPECT_EQ(config.source_entities(), (std::set<std::uint32_t>{0, 3}));
  EXPECT_TRUE(config.sources_have_galop({0}));
  EXPECT_FALSE(config.sources_have_galop({3}));
  EXPECT_FALSE(config.sources_have_galop({}));
  EXPECT_TRUE(config.sources_have_galop({3, 0}));
}

// Each entity's partners: the entities of the second side of every clearance requirement it is
// the first side of, through the evaluation ids (a split group's nets answer for the group and
// partner each other, never themselves), ascending and once each; a request naming no entity
// gives none. The next requests replace them.
TEST(ClearanceConfigRequirements, PartnersFollowTheRequestsThroughEvaluationIds) {
  ConfigFixture f;
  ClearanceConfigAdapterRevised config(f.domain, f.options);
  const std::vector<ComputationRequest> first = {
      request(-3, -2, 4.0), request(-2, 2, 5.0), request(-3, -3, 2.0), request(-2, 2, 9.0),
      request(2, -2, 3.0),  request(-3, 2, 7.0, 0.0, 1.5), request(0, -2, 6.0), request(7, 2, 1.0),
      request(2, 99, 1.0)};
  const std::vector<ComputationRequest> second = {request(2, -3, 3.0), request(2, -2, 3.0)};
  const struct {
    const std::vector<ComputationRequest>* requests;
    std::vector<std::vector<std::uint32_t>> partners;  // entities 0..5
  } cases[] = {
      {&first, {{3}, {0, 2}, {0, 1}, {0}, {}, {}}},
      {&second, {{}, {}, {}, {0, 1, 2}, {}, {}}},
  };
  for (const auto& c : cases) {
    config.set_requests(*c.requests);
    for (std::uint32_t i = 0; i < c.partners.size(); ++i) {
      EXPECT_EQ(config.requirement_partners(i), c.partners[i])
          << "entity " << i << " after " << c.requests->size() << " requests";
    }
  }
  EXPECT_EQ(config.pair_limit(3, 1), 3.0);
  EXPECT_EQ(config.pair_limit(0, 3), 0.0);
  // The pair queries through the partners: a split group's nets with each other and each with
  // itself under the group's own requirement.
  config.set_requests(first);
  const struct {
    std::uint32_t i, j;
    double limit;
  } limits[] = {{1, 2, 2.0}, {2, 1, 2.0}, {1, 1, 2.0}, {0, 0, 0.0}, {0, 3, 5.0},
                {3, 0, 3.0}, {2, 0, 4.0}, {0, 2, 0.0}, {1, 3, 0.0}, {3, 4, 0.0}};
  for (const auto& c : limits) EXPECT_EQ(config.pair_limit(c.i, c.j), c.limit) << c.i << ", " << c.j;
}

TEST(ClearanceConfigRequirements, NoClearanceRequestLeavesNothing) {
  ConfigFixture f;
  ClearanceConfigAdapterRevised config(f.domain, f.options);
  config.set_requests({request(-2, 2, 5.0, 8.0)});
  ASSERT_FALSE(config.source_entities().empty());
  config.set_requests({request(-2, 2, 5.0, 8.0, 0.5), request(2, -2, 3.0, 1.0, 2.0)});
  EXPECT_TRUE(config.requirements().empty());
  EXPECT_TRUE(config.source_entities().empty());
  EXPECT_EQ(config.pair_limit(0, 3), 0.0);
  EXPECT_FALSE(config.has_galop_distance(0, 3));
  EXPECT_FALSE(config.sources_have_galop({0, 3}));
}

TEST(ClearanceConfigRequirements, SourceNeedsVoltageValuesAndARequestAsFirst) {
  ConfigFixture f;
  ClearanceConfigAdapterRevised config(f.domain, f.options);
  // Net 2 only appears as a target; group 0 as first; the grounded-like group 1 as first.
  config.set_requests({request(-2, 2, 5.0), request(-3, -2, 4.0)});
  EXPECT_EQ(config.source_entities(), (std::set<std::uint32_t>{0}));
}

TEST(ClearanceConfigRelated, SplitNetsNameTheEntitiesOfTheirSiblings) {
  KestGeometry::KestMesh mesh{0};
  std::vector<ConductiveElement> elements;
  elements.reserve(3);
  for (int i = 0; i < 3; ++i) elements.emplace_back(std::set<int>{i}, std::set<int>{});
  DomainElectricNets domain(mesh);
  // One base net of elements 0 and 1 split into two nets; net 2 was never split.
  domain.nets().emplace_back(ConductiveElementList{elements[0], elements[1]});
  domain.nets().emplace_back(ConductiveElementList{elements[2]});
  domain.commit_base_nets();
  domain.nets().clear();
  for (int i = 0; i < 3; ++i) {
    domain.nets().emplace_back(ConductiveElementList{elements[std::size_t(i)]});
    domain.nets().back().set_type_flag(Potential);
  }
  domain.rebuild_entities();
  ClearanceConfigAdapterRevised config(domain, ClearanceOptions{});
  std::set<int> related;
  EXPECT_TRUE(config.related_entities(0, related));
  EXPECT_EQ(related, (std::set<int>{0, 1}));
  std::set<int> none;
  EXPECT_FALSE(config.related_entities(2, none));
  EXPECT_TRUE(none.empty());
}

// Each entity's related entities are the entities of its nets' split siblings, for splits,
// merges, base nets shared by several fragments, elements in no base net and a net with
// virtual nets.
TEST(ClearanceConfigRelated, AgreeWithTheDomainsSplitSiblings) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> base, nets;
    int virtual_net = -1;  // this net gets a virtual net
  };
  for (const Case& k : {
           Case{"nets equal to their base nets", {{0, 1}, {2}}, {{0, 1}, {2}}},
           Case{"one base net in two", {{0, 1, 2}}, {{0}, {1, 2}, {3}}},
           Case{"split and merged with another base net", {{0, 1}, {2, 3}, {4}}, {{1, 2}, {0}, {3}, {4}}},
           Case{"a merge of whole base nets", {{0}, {1}}, {{0, 1}, {2}}},
           Case{"three fragments, one in no base net", {{0, 1, 2, 3}, {5}}, {{0}, {3, 1}, {2}, {4}, {5}}},
           Case{"a fragment with a virtual net", {{0, 1}}, {{0}, {1}}, 0},
           Case{"an element held twice", {{0, 0, 1}}, {{0, 0}, {1}}},
       }) {
    KestGeometry::KestMesh mesh{0};
    std::vector<ConductiveElement> elements;
    elements.reserve(8);
    for (int i = 0; i < 8; ++i) elements.emplace_back(std::set<int>{i}, std::set<int>{});
    const auto list = [&](const std::vector<int>& indices) {
      ConductiveElementList out;
      for (const int i : indices) out.emplace_back(elements[std::size_t(i)]);
      return out;
    };
    DomainElectricNets domain(mesh);
    for (const auto& b : k.base) domain.base_nets().emplace_back(list(b));
    for (const auto& n : k.nets) {
      domain.nets().emplace_back(list(n));
      domain.nets().back().set_type_flag(Potential);
    }
    if (k.virtual_net >= 0) domain.nets()[std::size_t(k.virtual_net)].virtual_net_list().emplace_back();
    domain.rebuild_entities();
    ClearanceConfigAdapterRevised config(domain, ClearanceOptions{});
    for (std::uint32_t i = 0; i < config.entity_count(); ++i) {
      std::set<int> expected;
      for (const int n : domain.NetIndices(config.entity(i))) {
        std::set<int> siblings;
        if (!domain.split_siblings(n, siblings)) continue;
        for (const int r : siblings) expected.insert(config.entity_of_net(r).value());
      }
      std::set<int> related;
      EXPECT_EQ(config.related_entities(i, related), !expected.empty()) << k.what << ", entity " << i;
      EXPECT_EQ(related, expected) << k.what << ", entity " << i;
    }
  }
}
