// A domain's nets and groups: numbering and the evaluated entity list, group upkeep and
// sorting, the live-entity test, the access views and the queries against the base nets.

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Entities/DomainElectricNets.h"

using namespace KestElectrics;

namespace {

// Copies a view into a vector so that the whole sequence, order and repeats included, can be
// compared at once.
template <class View>
std::vector<typename View::value_type> collect(const View& view) {
  return {view.begin(), view.end()};
}

// A domain over an empty mesh with model-wide elements whose face i is 10 i, B-rep 100 i and
// electric edge 1000 i.
struct DomainFixture {
  KestGeometry::KestMesh mesh{0};
  std::vector<ConductiveElement> elements;
  DomainElectricNets domain{mesh};

  explicit DomainFixture(int element_count = 8) {
    elements.reserve(std::size_t(element_count));
    for (int i = 0; i < element_count; ++i) {
      // The factors make results readable: 20, 200 and 2000 are the face, B-rep and edge of
      // element 2, so a mix-up of kinds or elements shows in the value.
      elements.emplace_back(std::set<int>{10 * i}, std::set<int>{100 * i});
      elements.back().add_electric_edge(1000 * i);
    }
  }
  // The lists refer to the objects in `elements`, not to copies, as nets are matched to elements
  // by identity. `elements` must therefore not grow once a net exists.
  ConductiveElementList refs(std::initializer_list<int> indices) const {
    ConductiveElementList list;
    for (int i : indices) list.emplace_back(elements[std::size_t(i)]);
    return list;
  }
  // A net of the elements, of the given kind and group.
  ElectricNet& add_net(std::initializer_list<int> element_indices, std::uint8_t flag = Potential,
                       int group = -1) {
    domain.nets().emplace_back(refs(element_indices));
    ElectricNet& net = domain.nets().back();
    net.set_type_flag(flag);
    net.set_group_index(group);
    return net;
  }
  NetGroup& add_group(std::wstring name, std::uint8_t flag = Potential) {
    domain.net_groups().emplace_back(std::move(name));
    domain.net_groups().back().set_type_flag(flag);
    return domain.net_groups().back();
  }
  std::vector<const ElectricEntity*> entity_list() const {
    std::vector<const ElectricEntity*> result;
    for (const EntityRef& e : domain.entities()) result.push_back(&e.get());
    return result;
  }
};

}  // namespace

// Numbering and listing are separate. A net's id is its index and a group's is -2 - index, so
// group 1 is -3 and -1 means unnumbered; ids are given even to entities that are not listed. The
// list takes the groups that are not potential-free, then the nets outside a group that are not
// potential-free. Net 0 is potential-free, but G0 stands for it.
TEST(DomainEntities, NumberingAndEvaluatedList) {
  struct Case {
    const char* what;
    std::uint8_t group1_flag;
    int net1_group;
    int net2_flag;
    std::vector<std::pair<char, int>> list;  // ('g', group index) or ('n', net index)
  };
  for (const Case& k : {
           Case{"groups stand for their nets", Potential, 1, Potential, {{'g', 0}, {'g', 1}, {'n', 2}}},
           Case{"a potential-free group drops its nets", PotentialFree, 1, Potential, {{'g', 0}, {'n', 2}}},
           Case{"a group index naming no group is ungrouped", Potential, 5, Potential,
                {{'g', 0}, {'g', 1}, {'n', 1}, {'n', 2}}},
           Case{"potential-free nets are left out", Grounded, 1, PotentialFree, {{'g', 0}, {'g', 1}}},
       }) {
    DomainFixture f;
    f.add_group(L"G0");
    f.add_group(L"G1", k.group1_flag);
    f.add_net({0}, PotentialFree, 0);  // a potential-free member of an evaluated group
    f.add_net({1}, Potential, k.net1_group);
    f.add_net({2}, std::uint8_t(k.net2_flag));
    EXPECT_EQ(f.domain.rebuild_entities(), k.list.size()) << k.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.domain.nets()[std::size_t(i)].id(), i) << k.what;
    EXPECT_EQ(f.domain.net_groups()[0].id(), -2) << k.what;
    EXPECT_EQ(f.domain.net_groups()[1].id(), -3) << k.what;
    std::vector<const ElectricEntity*> expected;
    for (auto [kind, index] : k.list) {
      expected.push_back(kind == 'g' ? static_cast<const ElectricEntity*>(&f.domain.net_groups()[std::size_t(index)])
                                     : &f.domain.nets()[std::size_t(index)]);
    }
    EXPECT_EQ(f.entity_list(), expected) << k.what;

    // Clearing undoes the numbering as well as the list: the ids go back to -1.
    f.domain.clear_entities();
    EXPECT_TRUE(f.domain.entities().empty());
    for (const auto& n : f.domain.nets()) EXPECT_EQ(n.id(), -1);
    for (const auto& g : f.domain.net_groups()) EXPECT_EQ(g.id(), -1);
  }
}

TEST(DomainEntities, AtMost65535Entries) {
  DomainFixture f(0);
  f.domain.nets().assign(65535, ElectricNet({}));
  for (ElectricNet& n : f.domain.nets()) n.set_kind_grounded();
  EXPECT_EQ(f.domain.rebuild_entities(), 65535u);

  // The group has the default kind Potential and so is an entry of its own: 65535 nets and 1 group
  // make 65536, one over the limit.
  f.add_group(L"one more");
  try {
    f.domain.rebuild_entities();
    FAIL() << "65536 entries accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "too many electric entities available");
  }
  EXPECT_EQ(f.domain.nets().back().id(), 65534);  // numbered before the check
  EXPECT_EQ(f.domain.net_groups()[0].id(), -2);
}

// No rebuild_entities has run, so the lookup goes by position and not by stored ids: -2 is group
// 0, -3 is group 1, and ids from 0 up are net indices. With two of each, -4 and 2 are the first
// out of range, and -1 belongs to no entity.
TEST(DomainEntities, EntityById) {
  DomainFixture f;
  f.add_group(L"G0");
  f.add_group(L"G1");
  f.add_net({0});
  f.add_net({1});
  const ElectricEntityAccess& access = f.domain;
  EXPECT_EQ(&access.entity(-2), &f.domain.net_groups()[0]);
  EXPECT_EQ(&access.entity(-3), &f.domain.net_groups()[1]);
  EXPECT_EQ(&access.entity(0), &f.domain.nets()[0]);
  EXPECT_EQ(&access.entity(1), &f.domain.nets()[1]);
  for (int id : {-1, -4, 2, 99}) EXPECT_THROW(access.entity(id), std::out_of_range) << id;
  EXPECT_TRUE(access.has_net_groups());
  DomainFixture none;
  EXPECT_FALSE(none.domain.has_net_groups());
}

// Membership is derived from the nets' group indices, and old sets are replaced, not extended: the
// stale 7 in G1 gives way to {0, 2}.
TEST(DomainGroups, RebuildMembers) {
  DomainFixture f;
  f.add_group(L"G0");
  f.add_group(L"G1");
  f.domain.net_groups()[1].member_nets() = {7};  // stale
  f.add_net({0}, Potential, 1);
  f.add_net({1}, Potential, 0);
  f.add_net({2}, Potential, 1);
  f.add_net({3}, Potential, 9);  // names no group: a member of none
  f.add_net({4}, Potential, -1);
  f.domain.rebuild_group_members();
  EXPECT_EQ(f.domain.net_groups()[0].member_nets(), (std::set<int>{1}));
  EXPECT_EQ(f.domain.net_groups()[1].member_nets(), (std::set<int>{0, 2}));
}

// Sorting renumbers the groups, so the nets' group indices and the index passed in are mapped
// along. Alpha moves from 1 to 0 and beta from 0 to 1; the memberless group at 2 is dropped and
// maps to -1, as does 7, which names no group. Net 3 loses its index 9 in the same way.
TEST(DomainGroups, SortByNameDropsEmptyGroups) {
  DomainFixture f;
  f.add_group(L"beta");
  f.add_group(L"Alpha");
  f.add_group(L"empty");
  f.add_net({0}, Potential, 1);
  f.add_net({1}, Potential, 0);
  f.add_net({2});
  f.add_net({3}, Potential, 9);  // names no group
  struct Case {
    int given, returned;
  };
  for (const Case& k : {Case{2, -1}, Case{0, 1}, Case{1, 0}, Case{-1, -1}, Case{7, -1}}) {
    // Each row sorts a fresh copy, because sorting reorders the groups and would change what the
    // next given index means.
    DomainElectricNets d = f.domain;
    EXPECT_EQ(d.sort_net_groups(k.given), k.returned) << k.given;
    ASSERT_EQ(d.net_groups().size(), 2u);
    EXPECT_EQ(d.net_groups()[0].name(), L"Alpha");
    EXPECT_EQ(d.net_groups()[1].name(), L"beta");
    EXPECT_EQ(d.net_groups()[0].member_nets(), (std::set<int>{0}));
    EXPECT_EQ(d.nets()[0].group_index(), 0);
    EXPECT_EQ(d.nets()[1].group_index(), 1);
    EXPECT_EQ(d.nets()[2].group_index(), -1);
    EXPECT_EQ(d.nets()[3].group_index(), -1);
  }
  EXPECT_EQ(f.domain.sort_net_groups(), -1);
  // Equal names keep their order.
  DomainFixture g;
  // The colours tell the two groups apart after sorting. Case is ignored, so the names tie and the
  // first one added stays first; by character code "SAME" would come ahead.
  g.add_group(L"same").set_color_components(1, 1, 1);
  g.add_group(L"SAME").set_color_components(2, 2, 2);
  g.add_net({0}, Potential, 0);
  g.add_net({1}, Potential, 1);
  g.domain.sort_net_groups();
  EXPECT_EQ(g.domain.net_groups()[0].color_components()[0], 1);
}

// A group counts once, whatever its members: one with two potential nets is a single entity, while
// a grounded group without members and one potential net make two. Two live entities are not
// enough if both are grounded, since neither carries voltage values.
TEST(DomainGroups, TooFewLiveEntities) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> groups;
    std::vector<std::pair<std::uint8_t, int>> nets;  // kind, group index
    bool too_few;
  };
  for (const Case& k : {
           Case{"potential and grounded", {}, {{Potential, -1}, {Grounded, -1}}, false},
           Case{"two grounded: nothing carries voltage values", {}, {{Grounded, -1}, {Grounded, -1}}, true},
           Case{"one group with its two members", {Potential}, {{Potential, 0}, {Potential, 0}}, true},
           Case{"group without members counts", {Grounded}, {{Potential, -1}}, false},
           Case{"touchable and floating", {}, {{TouchablePotentialFree, -1}, {PotentialFloating, -1}}, false},
           Case{"potential-free is not live", {}, {{Potential, -1}, {PotentialFree, -1}}, true},
           Case{"nothing", {}, {}, true},
       }) {
    DomainFixture f;
    for (std::uint8_t flag : k.groups) f.add_group(L"G", flag);
    int e = 0;
    for (auto [flag, group] : k.nets) f.add_net({e++}, flag, group);
    // Neither the entity list nor the member sets have been rebuilt, so the answer comes from the
    // kinds and group indices as they stand.
    EXPECT_EQ(f.domain.too_few_live_entities(), k.too_few) << k.what;
  }
}

// For a group, faces and edges keep the element order within each net, while B-reps and components
// do not follow the order of insertion: net 3, with elements 4 and 2, gives faces 40, 20 but
// B-reps 200, 400, and its components 7 and 2 come out as 2, 7. Element 2 is in nets 1 and 3, so
// its values appear twice.
TEST(DomainViews, NetsAndGroups) {
  DomainFixture f;
  f.add_group(L"G");
  f.add_net({0});
  f.add_net({1, 2}, Potential, 0);
  f.add_net({3});
  f.add_net({4, 2}, Potential, 0);
  f.add_net({5});
  f.domain.nets()[1].add_component(7);
  f.domain.nets()[3].add_component(7);
  f.domain.nets()[3].add_component(2);
  f.domain.rebuild_group_members();
  // The set orders itself, so {3, 1} is still walked as 1, 3.
  f.domain.net_groups()[0].member_nets() = {3, 1};
  const ElectricEntityAccess& a = f.domain;
  const NetGroup& group = f.domain.net_groups()[0];
  const ElectricNet& net4 = f.domain.nets()[4];
  const ElectricNet& net1 = f.domain.nets()[1];

  EXPECT_EQ(collect(a.NetIndices(group)), (std::vector<int>{1, 3}));
  EXPECT_EQ(collect(a.NetIndices(net4)), (std::vector<int>{4}));
  // Members in ascending index, each member's elements in order; not de-duplicated.
  EXPECT_EQ(collect(a.KestFaces(group)), (std::vector<int>{10, 20, 40, 20}));
  EXPECT_EQ(collect(a.KestFaces(net1)), (std::vector<int>{10, 20}));
  EXPECT_EQ(collect(a.ElectricEdges(group)), (std::vector<int>{1000, 2000, 4000, 2000}));
  EXPECT_EQ(collect(a.GlobalBreps(group)), (std::vector<int>{100, 200, 200, 400}));
  EXPECT_EQ(collect(a.GlobalBreps(net4)), (std::vector<int>{500}));
  EXPECT_EQ(collect(a.Components(group)), (std::vector<unsigned>{7, 2, 7}));
  // Net 1 supplies positions 0 and 1, so position 2 falls on the first face of net 3.
  EXPECT_EQ(a.KestFaces(group).element_at(2), 40);

  // Entities of another domain, or of no domain, have no net index here.
  const ElectricNet stranger({});
  EXPECT_EQ(a.NetIndices(stranger).size(), 0u);
  const NetGroup empty_group;
  EXPECT_EQ(a.KestFaces(empty_group).size(), 0u);
}

TEST(DomainCopy, EntityListFollowsTheCopy) {
  DomainFixture f;
  f.add_group(L"G");
  f.add_net({0}, Potential, 0);
  f.add_net({1});
  f.domain.rebuild_entities();
  // The list holds references, so a plain member-wise copy would leave them pointing into
  // f.domain; the copy has to bind them to its own group and nets. The mesh is shared, not copied.
  // Assignment to an existing object needs the same binding.
  const DomainElectricNets copy = f.domain;
  ASSERT_EQ(copy.entities().size(), 2u);
  EXPECT_EQ(&copy.entities()[0].get(), &copy.net_groups()[0]);
  EXPECT_EQ(&copy.entities()[1].get(), &copy.nets()[1]);
  EXPECT_EQ(&copy.mesh(), &f.mesh);
  DomainElectricNets assigned(f.mesh);
  assigned = copy;
  EXPECT_EQ(&assigned.entities()[1].get(), &assigned.nets()[1]);
}

// A full domain: the copy binds every evaluated entity to its own net, and the net index of
// each entity comes from its position, not from a search through the list.
TEST(DomainCopy, LargestDomainCopiesAndIndexesItsNets) {
  DomainFixture f(0);
  f.domain.nets().assign(DomainElectricNets::kMaxEntities, ElectricNet({}));
  for (ElectricNet& n : f.domain.nets()) n.set_kind_grounded();
  ASSERT_EQ(f.domain.rebuild_entities(), DomainElectricNets::kMaxEntities);
  const DomainElectricNets copy = f.domain;
  ASSERT_EQ(copy.entities().size(), DomainElectricNets::kMaxEntities);
  const ElectricEntityAccess& access = copy;
  // The nets are ungrouped and grounded, so entity i has to be net i. Fatal assertions end the
  // loop at the first mismatch.
  for (std::size_t i = 0; i < copy.entities().size(); ++i) {
    const ElectricEntity& e = copy.entities()[i].get();
    ASSERT_EQ(&e, &copy.nets()[i]);
    const IndexView view = access.NetIndices(e);
    ASSERT_EQ(*view.begin(), int(i));
  }
  // A net of the original is none of the copy's.
  EXPECT_EQ(access.NetIndices(f.domain.nets()[5]).size(), 0u);
  EXPECT_EQ(access.NetIndices(f.domain.nets().back()).size(), 0u);
}

TEST(DomainQueries, ElementsOfNets) {
  DomainFixture f;
  f.add_net({3});
  f.add_net({1, 4});
  EXPECT_EQ(f.domain.find_net_of_element(f.elements[4]), 1);
  EXPECT_EQ(f.domain.find_net_of_element(f.elements[0]), -1);
  // Same face and B-rep as element 3, yet another object, so it is found in no net.
  const ConductiveElement lookalike({30}, {300});
  EXPECT_EQ(f.domain.find_net_of_element(lookalike), -1);  // by identity

  std::vector<int> out = {99};
  f.domain.element_indices(out, 1, f.elements);
  EXPECT_EQ(out, (std::vector<int>{1, 4}));
  // An element outside the given list keeps its place as -1, so the positions still match the
  // net's own element list.
  f.domain.nets()[0].conductive_elements().emplace_back(lookalike);
  f.domain.element_indices(out, 0, f.elements);
  EXPECT_EQ(out, (std::vector<int>{3, -1}));
}

// A net is a split fragment when a base net it touches also has elements in other nets; its
// siblings are the nets sharing such a base net, itself included. In the split-and-merged row, net
// {1, 2} touches base nets {0, 1} and {2, 3}, whose other elements sit in nets 1 and 2, so the
// answer is {0, 1, 2} and net 3 stays out.
TEST(DomainQueries, SplitSiblings) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> base, nets;
    int asked;
    bool split;
    std::set<int> siblings;
  };
  for (const Case& k : {
           Case{"a net that is a base net", {{0, 1}, {2}}, {{0, 1}, {2}}, 0, false, {}},
           Case{"first fragment of a split", {{0, 1, 2}}, {{0}, {1, 2}}, 0, true, {0, 1}},
           Case{"second fragment of a split", {{0, 1, 2}}, {{0}, {1, 2}}, 1, true, {0, 1}},
           Case{"a merge of whole base nets", {{0}, {1}}, {{0, 1}, {2}}, 0, false, {}},
           Case{"split and merged with another base net", {{0, 1}, {2, 3}, {4}}, {{1, 2}, {0}, {3}, {4}}, 0,
                true, {0, 1, 2}},
           Case{"untouched net beside a split", {{0, 1}, {2}}, {{0}, {1}, {2}}, 2, false, {}},
       }) {
    DomainFixture f;
    for (const auto& b : k.base) {
      ConductiveElementList list;
      for (int e : b) list.emplace_back(f.elements[std::size_t(e)]);
      f.domain.base_nets().emplace_back(list);
    }
    for (const auto& n : k.nets) {
      ConductiveElementList list;
      for (int e : n) list.emplace_back(f.elements[std::size_t(e)]);
      f.domain.nets().emplace_back(list);
    }
    std::set<int> siblings = {42};
    EXPECT_EQ(f.domain.split_siblings(k.asked, siblings), k.split) << k.what;
    std::set<int> expected = k.siblings;
    expected.insert(42);  // added to, never cleared
    EXPECT_EQ(siblings, expected) << k.what;
  }
  // A net with virtual nets is never a fragment of a split.
  DomainFixture f;
  f.domain.base_nets().emplace_back(f.refs({0, 1}));
  f.add_net({0});
  f.domain.nets()[0].virtual_net_list().emplace_back();
  std::set<int> siblings;
  EXPECT_FALSE(f.domain.split_siblings(0, siblings));
  EXPECT_TRUE(siblings.empty());
}

// The first element selects the base net to compare with, so {3, 1} counts as unmodified because 3
// is in no base net. Order does not matter: {1, 0} equals {0, 1}, while {0, 2} differs. A single
// element is unmodified even as part of a larger base net. Virtual nets override this: one gives
// false although {0, 1} differs from {0}, and two give true.
TEST(DomainQueries, ModifiedNets) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> base;
    std::vector<int> net;
    int virtual_nets;
    bool modified;
  };
  for (const Case& k : {
           Case{"merge of two base nets", {{0}, {1}}, {0, 1}, 0, true},
           Case{"equal to its base net", {{0, 1}}, {1, 0}, 0, false},
           Case{"same size, other element", {{0, 1}, {2}}, {0, 2}, 0, true},
           Case{"part of a larger base net", {{0, 1, 2}}, {0, 1}, 0, true},
           Case{"a single element", {{0, 1}}, {0}, 0, false},
           Case{"first element in no base net", {{1, 2}}, {3, 1}, 0, false},
           Case{"one virtual net", {{0}}, {0, 1}, 1, false},
           Case{"two virtual nets", {}, {}, 2, true},
       }) {
    DomainFixture f;
    for (const auto& b : k.base) {
      ConductiveElementList list;
      for (int e : b) list.emplace_back(f.elements[std::size_t(e)]);
      f.domain.base_nets().emplace_back(list);
    }
    ConductiveElementList list;
    for (int e : k.net) list.emplace_back(f.elements[std::size_t(e)]);
    f.domain.nets().emplace_back(list);
    for (int i = 0; i < k.virtual_nets; ++i) f.domain.nets()[0].virtual_net_list().emplace_back();
    EXPECT_EQ(f.domain.is_modified_net(0), k.modified) << k.what;
  }
}

TEST(DomainQueries, CommitBaseNets) {
  DomainFixture f;
  f.add_net({0, 1}).set_name(L"A");
  f.domain.commit_base_nets();
  ASSERT_EQ(f.domain.base_nets().size(), 1u);
  EXPECT_EQ(f.domain.base_nets()[0].name(), L"A");
  // Renaming after the commit shows that the base nets are copies. The new name does not make the
  // net modified, as its elements are unchanged.
  f.domain.nets()[0].set_name(L"B");
  EXPECT_EQ(f.domain.base_nets()[0].name(), L"A");
  EXPECT_FALSE(f.domain.is_modified_net(0));
}
