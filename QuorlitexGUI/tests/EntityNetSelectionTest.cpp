// Entities and net indices in both directions, and the shape and log texts of a computation run.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/EntityNetSelection.h"
#include "electrics/src/Entities/DomainElectricNets.h"

namespace quorlitex {
namespace {

using KestElectrics::ElectricEntityId;
using Ids = std::unordered_set<ElectricEntityId>;

// Nets 0 A, 1 B and 2 C in group G (id -2), 3 D in group H (id -3), all potential; 4 E
// potential-free (no entity).
struct GroupedNets : ::testing::Test {
  // Declared before the nets, which are constructed with it.
  KestGeometry::KestMesh mesh{0};
  KestElectrics::DomainElectricNets nets{mesh};

  GroupedNets() {
    // The order of the names fixes the net indices 0 to 4 used in all cases.
    for (const wchar_t* name : {L"A", L"B", L"C", L"D", L"E"}) {
      KestElectrics::ElectricNet& net = nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
      net.set_name(name);
      // E is given no kind, which leaves it potential-free, so it gets no entity of its own.
      if (net.name() != L"E") net.set_kind_potential();
    }
    // A group's id is -2 minus its index: G at index 0 has -2 and H at index 1 has -3. Swapping
    // these two lines would swap the ids.
    nets.net_groups().emplace_back(L"G");
    nets.net_groups().emplace_back(L"H");
    nets.nets()[1].set_group_index(0);
    nets.nets()[2].set_group_index(0);
    nets.nets()[3].set_group_index(1);
    // Both rebuilds come last, after the kinds and group indices they work from have been set.
    nets.rebuild_group_members();
    nets.rebuild_entities();
  }
};

TEST_F(GroupedNets, NetIndicesOfAnEntity) {
  struct Case {
    ElectricEntityId id;
    std::vector<int> indices;
  };
  // An id from 0 up is the net index itself and works even for E, which has no entity. A group id
  // expands to its members, so -2 gives B and C. The value -1 is neither, and 9 and -9 lie outside
  // the lists; all three give an empty result.
  const Case cases[] = {{0, {0}}, {4, {4}}, {-2, {1, 2}}, {-3, {3}}, {-1, {}}, {9, {}}, {-9, {}}};
  // B, C and D are represented by their groups, and E by nothing.
  ASSERT_EQ(nets.entities().size(), 3u);  // G, H, A
  for (const Case& c : cases) EXPECT_EQ(entity_net_indices(nets, c.id), c.indices) << c.id;
  // A group selects all its nets; unknown ids are skipped.
  EXPECT_EQ(nets_of_entities(nets, {-2, 4, 77, -1}), (std::set<int>{1, 2, 4}));
  EXPECT_TRUE(nets_of_entities(nets, {}).empty());
}

TEST_F(GroupedNets, PickedNetsReportTheirListedEntities) {
  struct Case {
    const char* name;
    std::set<int> picked;
    Ids reported;
  };
  // The way back is not exact: picking only C reports G, and G stands for B and C together. B and
  // C picked together report G once. Nets without an entity, such as E or the unknown index 7, are
  // left out.
  const Case cases[] = {
      {"a grouped net reports its group", {2}, {-2}},
      {"nets of two groups report both", {1, 3}, {-2, -3}},
      {"an ungrouped net reports itself", {0}, {0}},
      {"a potential-free net is no entity", {4}, {}},
      {"a net and its group's other net", {1, 2, 0}, {-2, 0}},
      {"no entity has the net", {7}, {}},
      {"nothing picked", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(entities_of_nets(nets, c.picked), c.reported) << c.name;
}

// Sets just the two ids, because the run's shape is derived from which lists are filled and which
// sources occur in them.
QuorlitexCore::PairRequest pair(ElectricEntityId source, ElectricEntityId target) {
  QuorlitexCore::PairRequest r;
  r.pair = {source, target};
  return r;
}

TEST(ComputationRun, KindAndDisplayStyleFollowTheRequests) {
  struct Case {
    const char* name;
    std::vector<QuorlitexCore::PairRequest> clearance, creepage;
    int kind, style;
  };
  // The kind adds 1 for creepage and 2 for clearance, so both give 3 and an empty request 0. The
  // style is 3 as soon as two different sources occur, counted across both lists: (0, 1) and (1,
  // 0) in separate lists are enough. Otherwise it is 2, also when there is nothing to compute.
  const Case cases[] = {
      {"nothing to compute", {}, {}, 0, 2},
      {"creepage only", {}, {pair(0, 1)}, 1, 2},
      {"clearance only, one source", {pair(0, 1), pair(0, 2)}, {}, 2, 2},
      {"both lists, one source", {pair(0, 1)}, {pair(0, 2)}, 3, 2},
      {"both lists, two sources", {pair(0, 1)}, {pair(1, 0)}, 3, 3},
      {"creepage of two sources", {}, {pair(0, 1), pair(2, 1)}, 1, 3},
      {"a group and a net as sources", {pair(-2, 1), pair(1, 0)}, {}, 2, 3},
  };
  for (const Case& c : cases) {
    QuorlitexCore::ComputationRequest request;
    request.clearance_requests = c.clearance;
    request.creepage_requests = c.creepage;
    const ComputationRunShape shape = computation_run_shape(request);
    EXPECT_EQ(shape.kind, c.kind) << c.name;
    EXPECT_EQ(shape.display_style, c.style) << c.name;
  }
}

TEST(ComputationRun, LogTextsOfEachKind) {
  struct Case {
    int kind;
    ComputationRunTexts texts;
  };
  // The last three texts of a run end in a blank, so that a duration can be appended directly.
  // Kind 0 has nothing to compute and gets four empty texts.
  const Case cases[] = {
      {3,
       {L"Start creepage and clearance computation...", L"Computed creepage and clearance in ",
        L"Creepage and clearance computation canceled after ", L"Creepage and clearance computation failed after "}},
      {1,
       {L"Start creepage computation...", L"Computed creepage in ", L"Creepage computation canceled after ",
        L"Creepage computation failed after "}},
      {2,
       {L"Start clearance computation...", L"Computed clearance in ", L"Clearance computation canceled after ",
        L"Clearance computation failed after "}},
      {0, {}},
  };
  for (const Case& c : cases) {
    // The texts are compared one by one, so a failure names the wrong one together with its kind.
    const ComputationRunTexts t = computation_run_texts(c.kind);
    EXPECT_EQ(t.start, c.texts.start) << c.kind;
    EXPECT_EQ(t.finished, c.texts.finished) << c.kind;
    EXPECT_EQ(t.cancelled, c.texts.cancelled) << c.kind;
    EXPECT_EQ(t.failed, c.texts.failed) << c.kind;
  }
}

}  // namespace
}  // namespace quorlitex
