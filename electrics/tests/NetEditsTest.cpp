// Edits of a domain's working nets: split, merge of several sets, removal, virtual nets and
// the merges of connected meta-data elements.

#include <gtest/gtest.h>

#include <stdexcept>

#include "NetMeshFixture.h"
#include "electrics/src/Entities/DomainElectricNets.h"

using namespace KestElectrics;
using NetTest::NetMesh;

namespace {

// Model-wide element i covers component i; components 0 and 2 have unique names "C0" and
// "C2", the others share the name "Same" (no name from the component).
struct EditFixture {
  // Declared before `domain`, whose initialiser binds to `m.mesh`; members are built in
  // declaration order, so swapping the two would hand over an unconstructed mesh.
  NetMesh m;
  DomainElectricNets domain{m.mesh};

  // Every component gets the default two faces and its part's single surface, so element i owns
  // faces 2i and 2i+1 and global B-rep i. The expected face and B-rep lists below rely on this
  // numbering.
  explicit EditFixture(int element_count = 6) {
    const int part = m.add_part("Shared part", 0);
    for (int i = 0; i < element_count; ++i) {
      const std::string name = (i == 0 || i == 2) ? "C" + std::to_string(i) : "Same";
      m.add_element(m.add_component(part, name));
    }
    domain.net_groups().emplace_back(L"G");
  }
  // Finish with the returned reference before adding another net, since growing the container may
  // move the nets.
  ElectricNet& add_net(std::initializer_list<int> elements, const wchar_t* name = L"N") {
    ElectricNet& net = domain.nets().emplace_back(m.refs(elements));
    net.set_name(name);
    return net;
  }
  // Lists the elements of each net by address, so a test passes only if the nets still refer to
  // the entries of `m.elements` and not to copies, and in the expected order.
  std::vector<std::vector<const ConductiveElement*>> element_lists() const {
    std::vector<std::vector<const ConductiveElement*>> result;
    for (const ElectricNet& net : domain.nets()) {
      auto& list = result.emplace_back();
      for (const auto& e : net.conductive_elements()) list.push_back(&e.get());
    }
    return result;
  }
  const ConductiveElement* e(int i) const { return &m.elements[std::size_t(i)]; }
  std::vector<std::wstring> names() const {
    std::vector<std::wstring> result;
    for (const ElectricNet& net : domain.nets()) result.push_back(net.name());
    return result;
  }
};

}  // namespace

TEST(SplitNet, ElementsIntoNewNets) {
  struct Case {
    const char* what;
    std::set<int> items;
    bool one_each;
    std::vector<std::vector<int>> elements;  // per net, model element indices
    std::vector<std::wstring> names;
  };
  // The first list is what stays in the old net; the new nets follow in ascending item order. The
  // net holds elements 0 to 3 in order, so an item's position in the net and its model index are
  // the same number here. With one net for all, the name is generated even though both components
  // have unique names.
  const Case cases[] = {
      {"one net each", {0, 2}, true, {{1, 3}, {0}, {2}}, {L"Old", L"C0", L"C2"}},
      {"one net for all", {0, 2}, false, {{1, 3}, {0, 2}}, {L"Old", L"Net 5*"}},
      // Elements 1 and 3 give no component name: consecutive generated numbers.
      {"generated names in order", {1, 3}, true, {{0, 2}, {1}, {3}}, {L"Old", L"Net 5*", L"Net 6*"}},
      {"indices outside the net are ignored", {2, 9, -1}, true, {{0, 1, 3}, {2}}, {L"Old", L"C2"}},
      {"no item of the net: nothing split", {4}, false, {{0, 1, 2, 3}}, {L"Old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditFixture f;
    ElectricNet& old = f.add_net({0, 1, 2, 3}, L"Old");
    old.set_kind_potential();
    old.set_voltage_current_type(VoltageCurrentType::AC);
    old.set_rated_voltage_raw(23000);
    old.set_max_voltage_raw(25300);
    old.set_permanent_voltage(true);
    old.set_group_index(0);
    // Its number is the highest in use, so generated names start at "Net 5*". It sits at index 1,
    // between the old net and those appended by the split.
    f.add_net({}, L"Net 4*");

    f.domain.split_net(0, c.items, c.one_each);

    auto& nets = f.domain.nets();
    nets.erase(nets.begin() + 1);  // the helper net with "Net 4*"
    // Has to stop the test on a mismatch, because the loop indexes `c.elements` and `c.names` by
    // net.
    ASSERT_EQ(nets.size(), c.elements.size());
    for (std::size_t n = 0; n < nets.size(); ++n) {
      SCOPED_TRACE(n);
      std::vector<const ConductiveElement*> expected;
      for (int i : c.elements[n]) expected.push_back(f.e(i));
      EXPECT_EQ(f.element_lists()[n], expected);
      EXPECT_EQ(nets[n].name(), c.names[n]);
      EXPECT_EQ(nets[n].type_flag(), Potential);
      EXPECT_EQ(nets[n].voltage_current_type(), VoltageCurrentType::AC);
      EXPECT_EQ(nets[n].rated_voltage_raw(), 23000);
      EXPECT_EQ(nets[n].max_voltage_raw(), 25300);
      EXPECT_EQ(nets[n].group_index(), 0);
      EXPECT_EQ(nets[n].is_permanent_voltage(), n == 0);  // not taken over
    }
  }
}

TEST(SplitNet, MeshAssignedAfterSplit) {
  EditFixture f(2);
  f.add_net({0, 1});
  f.domain.split_net(0, {1}, true);
  // Component 1's faces now carry the new net's index.
  EXPECT_EQ(f.m.face_nets(), (std::vector<int>{0, 0, 1, 1}));
  // The shared part has one surface, so component 1 owns just global B-rep 1.
  EXPECT_EQ(f.domain.nets()[1].global_breps(), (std::set<int>{1}));
}

TEST(SplitNet, OnlyVirtualNetMovesAndOldNetStays) {
  EditFixture f(1);
  // The net has no conductive elements, so its virtual net is all there is to move. The old net
  // must remain as an empty entry, which keeps later net indices unchanged.
  ElectricNet& net = f.add_net({}, L"Virtual Net 1*");
  net.set_kind_grounded();
  net.virtual_net_list().emplace_back();
  f.domain.split_net(0, {0}, true);
  ASSERT_EQ(f.domain.nets().size(), 2u);
  EXPECT_TRUE(f.domain.nets()[0].virtual_net_list().empty());
  EXPECT_TRUE(f.domain.nets()[0].conductive_elements().empty());
  EXPECT_EQ(f.domain.nets()[1].virtual_net_list().size(), 1u);
  EXPECT_EQ(f.domain.nets()[1].name(), L"Virtual Net 2*");
  EXPECT_EQ(f.domain.nets()[1].type_flag(), Grounded);
}

TEST(MergeNetSets, LaterSetsFollowErasures) {
  EditFixture f;
  for (int i = 0; i < 6; ++i) f.add_net({i}, (L"N" + std::to_wstring(i)).c_str());
  // Both sets use the numbering from before the call. Merging {1, 3} erases net 3, so nets 4 and 5
  // become 3 and 4; taken literally, {4, 5} would then reach past the five nets left.
  std::vector<std::set<int>> sets{{1, 3}, {4, 5}};
  f.domain.merge_net_sets(sets);
  // The caller's list is used up by the merge, so it cannot be read afterwards.
  EXPECT_TRUE(sets.empty());
  ASSERT_EQ(f.domain.nets().size(), 4u);
  const auto lists = f.element_lists();
  EXPECT_EQ(lists[1], (std::vector<const ConductiveElement*>{f.e(1), f.e(3)}));
  EXPECT_EQ(lists[2], (std::vector<const ConductiveElement*>{f.e(2)}));
  EXPECT_EQ(lists[3], (std::vector<const ConductiveElement*>{f.e(4), f.e(5)}));
  // Assigned: faces of elements 4 and 5 (faces 8..11) belong to net 3.
  EXPECT_EQ(f.m.face_nets(), (std::vector<int>{0, 0, 1, 1, 2, 2, 1, 1, 3, 3, 3, 3}));
}

TEST(MergeNetSets, SetAfterAThreeNetMerge) {
  EditFixture f;
  for (int i = 0; i < 6; ++i) f.add_net({i});
  // The first set erases nets 2 and 4, so old net 3 moves down by one and old net 5 by two: {3, 5}
  // has to be applied as {2, 3}. The set {1} names a single net and merges nothing.
  std::vector<std::set<int>> sets{{0, 2, 4}, {3, 5}, {1}};
  f.domain.merge_net_sets(sets);
  ASSERT_EQ(f.domain.nets().size(), 3u);
  const auto lists = f.element_lists();
  EXPECT_EQ(lists[0], (std::vector<const ConductiveElement*>{f.e(0), f.e(2), f.e(4)}));
  EXPECT_EQ(lists[1], (std::vector<const ConductiveElement*>{f.e(1)}));
  EXPECT_EQ(lists[2], (std::vector<const ConductiveElement*>{f.e(3), f.e(5)}));
}

TEST(RemoveNets, ErasesAndReassigns) {
  EditFixture f(4);
  for (int i = 0; i < 4; ++i) f.add_net({i}, (L"N" + std::to_wstring(i)).c_str());
  f.domain.nets()[3].set_group_index(0);
  // Index 7 lies beyond the four nets and is ignored. N1 and N3 move down to 0 and 1, N3 keeps its
  // group, and the faces of the removed nets go back to -1.
  f.domain.remove_nets({0, 2, 7});
  EXPECT_EQ(f.names(), (std::vector<std::wstring>{L"N1", L"N3"}));
  EXPECT_EQ(f.domain.nets()[1].group_index(), 0);
  EXPECT_EQ(f.m.face_nets(), (std::vector<int>{-1, -1, 0, 0, -1, -1, 1, 1}));
}

TEST(VirtualNetEdits, AddAndReplace) {
  EditFixture f(1);
  f.add_net({0}, L"Virtual Net 2*");
  f.add_net({}, L"Virtual Net 7*");
  f.add_net({}, L"Net 11*");
  ElectricNetVirtualNet virtual_net;
  f.domain.add_virtual_net(virtual_net);
  ASSERT_EQ(f.domain.nets().size(), 4u);
  const ElectricNet& added = f.domain.nets()[3];
  // One above the highest virtual number, 7; "Net 11*" belongs to the other name series and does
  // not count.
  EXPECT_EQ(added.name(), L"Virtual Net 8*");
  EXPECT_EQ(added.type_flag(), Grounded);
  EXPECT_EQ(added.virtual_net_list().size(), 1u);
  EXPECT_TRUE(added.conductive_elements().empty());

  ElectricNet& target = f.domain.nets()[1];
  // Three entries beforehand show that the call replaces the list: appending would leave four.
  target.virtual_net_list().resize(3);
  f.domain.set_virtual_nets(1, virtual_net);
  EXPECT_EQ(f.domain.nets()[1].virtual_net_list().size(), 1u);
}

TEST(ApplyMeta, ConnectedPairsMergeTheirNets) {
  EditFixture f(4);
  f.add_net({0}, L"Net 1*");
  f.add_net({1}, L"Net 2*");
  f.add_net({2}, L"Net 3*");
  f.add_net({3}, L"Keep");
  // (0, 1) merges nets 0 and 1; (1, 2) then finds element 1 in net 0 afresh.
  f.domain.apply_meta(f.m.elements, {{0, 1}, {1, 2}, {2, 0}});
  // The nets go from {0}, {1}, {2}, {3} to {0, 1}, {2}, {3} and then {0, 1, 2}, {3}. The last pair
  // (2, 0) finds both elements in the same net and changes nothing.
  ASSERT_EQ(f.domain.nets().size(), 2u);
  EXPECT_EQ(f.element_lists()[0], (std::vector<const ConductiveElement*>{f.e(0), f.e(1), f.e(2)}));
  EXPECT_EQ(f.domain.nets()[1].name(), L"Keep");
}

TEST(ApplyMeta, ElementWithoutNetRefused) {
  // Elements 2 and 3 exist but belong to no net, so the first pair fails on its second element and
  // the second pair on both; 9 is beyond the four model elements.
  for (const std::pair<int, int>& pair : {std::pair{0, 2}, std::pair{2, 3}, std::pair{0, 9}}) {
    EditFixture f(4);
    f.add_net({0});
    f.add_net({1});
    EXPECT_THROW(f.domain.apply_meta(f.m.elements, {pair}), std::out_of_range);
    // The refused pair must leave both nets in place.
    EXPECT_EQ(f.domain.nets().size(), 2u);
  }
}

TEST(MergeNetSets, ManySetsRenumberedInOnePass) {
  // 60 nets; sets {k, k + 30} for k < 30, in descending k order and then ascending.
  for (const bool descending : {true, false}) {
    NetMesh m;
    const int part = m.add_part("P", 0);
    // Sixty elements stay within the 64 entries reserved by the mesh, so the references held by
    // the nets remain valid.
    for (int i = 0; i < 60; ++i) m.add_element(m.add_component(part, std::nullopt, 1));
    DomainElectricNets domain(m.mesh);
    for (int i = 0; i < 60; ++i) domain.nets().emplace_back(m.refs({i}));
    std::vector<std::set<int>> sets;
    for (int k = 0; k < 30; ++k) {
      // Taken one after another, descending sets erase from the end and shift no later partner.
      // Ascending ones shift every later partner: {0, 30} erases net 30, so the partner of net 1
      // moves from 31 to 30.
      const int first = descending ? 29 - k : k;
      sets.push_back({first, first + 30});
    }
    domain.merge_net_sets(sets);
    ASSERT_EQ(domain.nets().size(), 30u);
    // Both orders must give the same result: net k holds element k followed by element k + 30.
    for (int k = 0; k < 30; ++k) {
      const auto& elements = domain.nets()[std::size_t(k)].conductive_elements();
      ASSERT_EQ(elements.size(), 2u);
      EXPECT_EQ(&elements[0].get(), &m.elements[std::size_t(k)]);
      EXPECT_EQ(&elements[1].get(), &m.elements[std::size_t(k + 30)]);
    }
  }
}
