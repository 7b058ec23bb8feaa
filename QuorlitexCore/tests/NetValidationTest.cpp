/*
 * Checks whether a set of nets offers a source and target pair, which potential-free nets join
 * several imported nets, and what applying the nets does to the domains of a session. The rules
 * are first tried on bare lists with a predicate that logs its calls, then through the controller
 * on a session. The fixtures build on each other: TwoNetSession gives the session,
 * ValidationFixture adds elements and a controller, and ApplyFixture adds three more domains with
 * different net setups.
 */
#include <gtest/gtest.h>

#include "ConfigurationTestSupport.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/Meta/ApplyNetsValidation.h"
#include "QuorlitexCore/src/Meta/MetaController.h"

using namespace QuorlitexCore;
using QuorlitexCoreTest::TwoNetSession;

namespace {

// The flag is the raw type flag, and the group is an index into the row's group list, with -1 for
// a net in no group.
struct NetSpec {
  std::uint8_t flag;
  int group = -1;
};

// A pair needs a potential entity and a second live one: flags 3 and 2 offer it, while 3 with two
// nets of flag 4 does not, nor do 2, 4, 6 and 2. A group stands in for its members, so a grounded
// group hides a member of flag 3.
TEST(ValidateNets, LiveEntitiesAndCombinedPotentialFreeNets) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> groups;
    std::vector<NetSpec> nets;
    bool combined;  // what the predicate answers
    bool no_pair;
    std::set<int> listed;
    std::vector<int> asked;
  };
  const Case cases[] = {
      {"potential and grounded", {}, {{3}, {2}}, true, false, {}, {}},
      {"only grounded and potential-free", {}, {{2}, {4}, {6}, {2}}, true, true, {1, 2}, {1, 2}},
      {"one live entity", {}, {{3}, {4}, {4}}, true, true, {1, 2}, {1, 2}},
      {"touchable asked, answered no", {}, {{3}, {6}, {2}}, false, false, {}, {1}},
      {"floating flag carries bit 4", {}, {{7}, {3}, {6}}, true, false, {0, 2}, {0, 2}},
      {"group counted, not its member", {3}, {{3, 0}, {6}}, true, false, {1}, {1}},
      {"grounded group hides a potential member", {2}, {{3, 0}, {2}}, true, true, {}, {}},
      {"grouped potential-free net asked too", {3}, {{4, 0}, {2}}, true, false, {0}, {0}},
      {"group index naming no group counts the net", {}, {{3, 5}, {2}}, true, false, {}, {}},
      {"nothing at all", {}, {}, true, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<KestElectrics::NetGroup> groups;
    for (std::uint8_t flag : c.groups) groups.emplace_back(L"G").set_type_flag(flag);
    std::vector<KestElectrics::ElectricNet> nets;
    for (const NetSpec& n : c.nets) {
      nets.emplace_back(KestElectrics::ConductiveElementList{});
      nets.back().set_type_flag(n.flag);
      nets.back().set_group_index(n.group);
    }
    // Logs the indices in call order, so the test also catches a net asked twice, out of order or
    // without need.
    std::vector<int> asked;
    const Meta::ApplyNetsValidation v = Meta::validate_nets(groups, nets, [&](int i) {
      // The predicate is asked for nets whose flag carries bit 4, which includes 6 and 7, grouped
      // or not.
      asked.push_back(i);
      return c.combined;
    });
    EXPECT_EQ(v.no_source_target_pair, c.no_pair);
    EXPECT_EQ(v.is_valid(), !c.no_pair);
    EXPECT_EQ(v.combined_potential_free_nets, c.listed);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(ValidateNets, EmptyPredicateThrowsAtTheFirstPotentialFreeNet) {
  TwoNetSession f;
  auto& nets = f.domain().electric_nets();
  // Neither net of the plain session is potential-free, so the empty function is never called and
  // does no harm.
  EXPECT_NO_THROW(Meta::validate_nets(nets.net_groups(), nets.nets(), nullptr));
  nets.nets()[1].set_type_flag(4);
  EXPECT_THROW(Meta::validate_nets(nets.net_groups(), nets.nets(), nullptr), std::bad_function_call);
}

// A two-net session whose nets can refer to the element list kept here, so that they can be
// compared with the imported (base) nets they came from.
struct ValidationFixture : TwoNetSession {
  // Nets keep references to these elements, so the vector must not be resized once refs() has been
  // used.
  std::vector<KestElectrics::ConductiveElement> elements =
      std::vector<KestElectrics::ConductiveElement>(6);
  std::unique_ptr<Meta::MetaControllerImpl> controller =
      std::make_unique<Meta::MetaControllerImpl>(nullptr, nullptr, nullptr);

  KestElectrics::ConductiveElementList refs(std::initializer_list<int> indices) const {
    KestElectrics::ConductiveElementList out;
    for (int i : indices) out.push_back(std::cref(elements[std::size_t(i)]));
    return out;
  }
  // Nets: 0 potential, 1 grounded, 2 potential-free of elements 0 and 1 (separate base nets),
  // 3 potential-free of elements 2 and 3 (one base net), 4 potential-free of element 4.
  void make_imported_nets(KestElectrics::DomainElectricNets& nets) const {
    // Elements 0 and 1 lie in separate base nets while 2 and 3 share one. That is the only
    // difference between net 2, which combines imported nets, and net 3, which does not.
    nets.base_nets() = {KestElectrics::ElectricNet(refs({0})), KestElectrics::ElectricNet(refs({1})),
                        KestElectrics::ElectricNet(refs({2, 3})), KestElectrics::ElectricNet(refs({4})),
                        KestElectrics::ElectricNet(refs({5}))};
    nets.nets() = {KestElectrics::ElectricNet(refs({5})), KestElectrics::ElectricNet(refs({})),
                   KestElectrics::ElectricNet(refs({0, 1})), KestElectrics::ElectricNet(refs({2, 3})),
                   KestElectrics::ElectricNet(refs({4}))};
    // One potential and one grounded net make the pair, so validity does not depend on the three
    // potential-free nets.
    nets.nets()[0].set_kind_potential();
    nets.nets()[0].set_rated_voltage_raw(23000);
    nets.nets()[1].set_kind_grounded();
    for (int i = 2; i < 5; ++i) nets.nets()[std::size_t(i)].set_kind_potential_free();
  }
};

TEST(IsApplyNetsValid, ListsOnlyPotentialFreeNetsThatCombineImportedNets) {
  ValidationFixture f;
  f.make_imported_nets(f.domain().electric_nets());
  const Meta::ApplyNetsValidation v = f.controller->is_apply_nets_valid(*f.session, std::nullopt);
  EXPECT_TRUE(v.is_valid());
  // Net 3 also has two elements, but both come from one base net, so the number of elements alone
  // must not decide.
  EXPECT_EQ(v.combined_potential_free_nets, (std::set<int>{2}));
}

TEST(IsApplyNetsValid, AGivenDomainIsCheckedWithoutTouchingTheSelection) {
  ValidationFixture f;
  f.session->add_domain();
  // The domain is addressed by its uid, not by its position in the list.
  const KestElectrics::DomainUid added = f.session->domains()[1].uid();
  auto& nets = f.session->domains()[1].electric_nets();
  nets.clear_entities();
  nets.nets().clear();
  nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
  // A lone grounded net gives no pair, so the added domain answers differently from the selected
  // one and the test can tell which was checked.
  nets.nets().back().set_kind_grounded();
  f.session->set_current_domain(0);
  const auto selected = f.session->m_session_view.get_selected_domain();

  EXPECT_TRUE(f.controller->is_apply_nets_valid(*f.session, std::nullopt).is_valid());
  EXPECT_FALSE(f.controller->is_apply_nets_valid(*f.session, added).is_valid());
  EXPECT_EQ(f.session->m_session_view.get_selected_domain(), selected);
  // A domain that does not exist offers no pair.
  EXPECT_TRUE(f.controller->is_apply_nets_valid(*f.session, added + 1000).no_source_target_pair);
}

// Domains: 0 global (two live nets), 1 on the global nets and valid, 2 on the global nets with
// grounded nets only, 3 with nets of its own.
struct ApplyFixture : ValidationFixture {
  ApplyFixture() {
    for (int i = 0; i < 3; ++i) session->add_domain();
    // Taken after the domains have been added, since growing the list could move them.
    auto& domains = session->domains();
    for (std::size_t d = 0; d < 4; ++d) {
      auto& nets = domains[d].electric_nets();
      nets.clear_entities();
      // Cleared on each domain, so a true value later can only come from apply_nets.
      domains[d].set_has_valid_nets(false);
      // Domain 0 keeps the two live nets it came with.
      if (d == 0) continue;
      nets.nets().clear();
      for (int i = 0; i < 2; ++i) nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
      if (d == 2) {
        nets.nets()[0].set_kind_grounded();
      } else {
        nets.nets()[0].set_kind_potential();
        nets.nets()[0].set_rated_voltage_raw(100);
      }
      nets.nets()[1].set_kind_grounded();
    }
    domains[3].set_uses_global_nets(false);
  }
  std::vector<bool> valid() const {
    std::vector<bool> out;
    for (const auto& d : session->get_domains()) out.push_back(d.has_valid_nets());
    return out;
  }
  // The entities were cleared in the constructor, so a count above zero marks a domain whose nets
  // have been applied.
  std::vector<std::size_t> entity_counts() const {
    std::vector<std::size_t> out;
    for (const auto& d : session->get_domains()) out.push_back(d.electric_nets_const().entities().size());
    return out;
  }
};

TEST(ApplyNets, FromTheGlobalDomainReachesValidDomainsOnTheGlobalNets) {
  ApplyFixture f;
  f.session->set_current_domain(0);
  f.controller->apply_nets(*f.session);
  // Domain 2 shares the global nets but offers no pair, and domain 3 has nets of its own, so both
  // stay untouched.
  EXPECT_EQ(f.valid(), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(f.entity_counts(), (std::vector<std::size_t>{2, 2, 0, 0}));
  EXPECT_EQ(f.session->domains()[1].electric_nets().nets()[1].id(), 1);
}

TEST(ApplyNets, FromAnotherDomainTouchesNoOtherDomain) {
  ApplyFixture f;
  f.session->set_current_domain(2);  // applied even though it offers no pair
  f.controller->apply_nets(*f.session);
  // Domain 1 would qualify if the global domain were applied, yet it is left alone here.
  EXPECT_EQ(f.valid(), (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(f.entity_counts(), (std::vector<std::size_t>{0, 0, 2, 0}));
}

TEST(ApplyNets, TooManyEntitiesPassToTheCallerAfterTheCurrentDomain) {
  ApplyFixture f;
  f.session->set_current_domain(0);
  auto& nets = f.session->domains()[1].electric_nets();
  // One net more than a domain may have entities, all copied from a prototype.
  nets.nets().resize(KestElectrics::DomainElectricNets::kMaxEntities + 1,
                     KestElectrics::ElectricNet(KestElectrics::ConductiveElementList{}));
  for (auto& net : nets.nets()) net.set_kind_grounded();
  // With a potential net among the grounded ones the domain passes validation, so the number of
  // entities is what stops it.
  nets.nets()[0].set_kind_potential();
  nets.nets()[0].set_rated_voltage_raw(100);
  EXPECT_THROW(f.controller->apply_nets(*f.session), std::runtime_error);
  // Domain 0 was finished before the exception and keeps its result; the domain that failed is not
  // marked valid.
  EXPECT_EQ(f.valid(), (std::vector<bool>{true, false, false, false}));
}

}  // namespace
