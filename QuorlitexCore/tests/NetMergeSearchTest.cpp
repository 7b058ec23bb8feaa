/*
 * Checks the search that groups nets lying close enough together to be merged. Each test describes
 * nets as lists of element indices plus distances between element pairs, and the fixture turns
 * these into the search's input. The search runs in two modes, one joining everything within the
 * limit and one joining a net only to its nearest neighbour. Further tests restrict the sources to
 * a selection or give nets virtual nets, which bars them as candidates.
 */
#include "QuorlitexCore/src/Meta/NetMergeSearch.h"

#include <gtest/gtest.h>

#include <tuple>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

using namespace QuorlitexCore::Meta;

namespace {

using Groups = std::vector<std::set<int>>;
using Distance = std::tuple<int, int, double>;  // element, element, millimetres

// Nets over a list of conductive elements; `virtual_nets` marks nets that have virtual nets.
struct MergeFixture {
  // Declared before nets, which is constructed from it.
  KestGeometry::KestMesh mesh{80};
  ConductiveElementData data;
  KestElectrics::DomainElectricNets nets{mesh};

  MergeFixture(const std::vector<std::vector<int>>& net_elements, const std::vector<Distance>& distances,
               const std::set<int>& virtual_nets = {}) {
    int count = 0;
    for (const auto& list : net_elements)
      for (int e : list) count = std::max(count, e + 1);
    // Sized once, up front: the nets keep references to these elements, and a later reallocation
    // would leave them dangling.
    data.elements.resize(static_cast<std::size_t>(count));
    for (std::size_t n = 0; n < net_elements.size(); ++n) {
      KestElectrics::ConductiveElementList refs;
      for (int e : net_elements[n]) refs.push_back(std::cref(data.elements[static_cast<std::size_t>(e)]));
      nets.nets().emplace_back(std::move(refs));
      if (virtual_nets.count(static_cast<int>(n))) nets.nets().back().virtual_net_list().emplace_back();
    }
    // Indices here are not checked against the element list, which lets a case supply pairs with
    // unknown elements such as 9 or -1.
    for (const auto& [a, b, value] : distances) data.pair_distances[{a, b}] = {value};
  }
  Groups find(bool all_inside, double threshold, bool selection_only = false, const std::set<int>& selected = {}) {
    // Starts with a stale group so that a search that appends, or returns early without clearing,
    // fails the comparison.
    Groups out{{7, 8}};  // replaced
    Groups& returned = find_nets_to_merge(data, out, nets, selection_only, selected, threshold, all_inside);
    EXPECT_EQ(&returned, &out);
    return out;
  }
};

// One element per net: net i holds element i.
std::vector<std::vector<int>> single(int count) {
  std::vector<std::vector<int>> nets;
  for (int i = 0; i < count; ++i) nets.push_back({i});
  return nets;
}

TEST(FindNetsToMerge, BothModes) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> nets;
    std::vector<Distance> distances;
    double threshold;
    Groups all_inside;
    Groups nearest;
  };
  // Threshold 0 gives a limit of 0.001, so 0.0 joins and 0.0011 does not; with threshold 1.0, a
  // distance of 1.0005 still joins. In the tie case net 0 is 0.5 from both 1 and 2 and takes 1,
  // while net 2 prefers 3 at 0.3, so nearest mode yields two groups where the other mode yields
  // one.
  const Case cases[] = {
      {"nothing within the limit", single(3), {{0, 1, 2.0}, {1, 2, 1.5}}, 1.0, {}, {}},
      {"touching at threshold 0", single(3), {{0, 1, 0.0}, {1, 2, 0.0011}}, 0.0, {{0, 1}}, {{0, 1}}},
      {"limit adds a micrometre", single(2), {{0, 1, 1.0005}}, 1.0, {{0, 1}}, {{0, 1}}},
      {"undetermined distance takes part", single(2), {{0, 1, -1.0}}, 0.0, {{0, 1}}, {{0, 1}}},
      {"chain 1-2, 2-3; 1-3 too far",
       single(4),
       {{1, 2, 0.5}, {2, 3, 0.8}, {1, 3, 5.0}, {0, 1, 9.0}},
       1.0,
       {{1, 2, 3}},
       {{1, 2, 3}}},
      {"each net joins its nearest neighbour",
       single(3),
       {{0, 1, 0.2}, {0, 2, 0.5}, {1, 2, 3.0}},
       1.0,
       {{0, 1, 2}},
       {{0, 1, 2}}},
      {"nearest ties go to the first net", single(4), {{0, 2, 0.5}, {0, 1, 0.5}, {2, 3, 0.3}}, 1.0,
       {{0, 1, 2, 3}}, {{0, 1}, {2, 3}}},
      {"groups come out by smallest member / by label",
       single(6),
       {{0, 5, 0.1}, {1, 4, 0.1}, {2, 3, 0.1}, {4, 5, 0.05}},
       1.0,
       {{0, 1, 4, 5}, {2, 3}},
       {{0, 1, 4, 5}, {2, 3}}},
      {"net distance is the smallest element pair",
       {{0, 1}, {2}, {3, 4}},
       {{0, 2, 3.0}, {1, 2, 0.9}, {2, 3, 7.0}, {2, 4, 1.5}},
       1.0,
       {{0, 1}},
       {{0, 1}}},
      {"pairs inside one net and unknown elements do not count",
       {{0, 1}, {2}},
       {{0, 1, 0.0}, {2, 9, 0.0}, {-1, 2, 0.0}},
       1.0,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeFixture f(c.nets, c.distances);
    EXPECT_EQ(f.find(true, c.threshold), c.all_inside);
    EXPECT_EQ(f.find(false, c.threshold), c.nearest);
  }
}

TEST(FindNetsToMerge, NearestNeighbourDiffersFromAllInside) {
  // 0-1 and 2-3 are nearest pairs; 1-2 is within the limit but nobody's nearest.
  MergeFixture f(single(4), {{0, 1, 0.1}, {1, 2, 0.5}, {2, 3, 0.1}});
  EXPECT_EQ(f.find(true, 1.0), (Groups{{0, 1, 2, 3}}));
  EXPECT_EQ(f.find(false, 1.0), (Groups{{0, 1}, {2, 3}}));
}

TEST(FindNetsToMerge, CurrentSelection) {
  // Selected 0 and 1 touch; 1 is 0.5 from the unselected 2.
  MergeFixture f(single(4), {{0, 1, 0.0}, {1, 2, 0.5}, {2, 3, 9.0}});
  // In this mode selected nets gather only unselected ones: 0 and 1 touch but are not joined, and
  // 1 picks up 2.
  EXPECT_EQ(f.find(true, 1.0, true, {0, 1}), (Groups{{1, 2}}));
  // Nearest mode does accept another selected net, so 1 takes 0 at distance 0.0 rather than 2 at
  // 0.5.
  EXPECT_EQ(f.find(false, 1.0, true, {0, 1}), (Groups{{0, 1}}));
  // Growth stops at the selected net's own neighbours. Net 1 is not a source here, so its link to
  // 2 is not followed.
  EXPECT_EQ(f.find(true, 1.0, true, {0}), (Groups{{0, 1}}));
  EXPECT_EQ(f.find(false, 1.0, true, {3}), (Groups{}));
  EXPECT_EQ(f.find(true, 1.0, true, {2, 17, -4}), (Groups{{1, 2}}));  // indices out of range ignored
}

TEST(FindNetsToMerge, NetsWithVirtualNetsAreNoCandidatesButSelectedSources) {
  // Net 1 has a virtual net and takes part in both distances, so without a selection no pair
  // remains.
  MergeFixture f(single(3), {{0, 1, 0.0}, {1, 2, 0.5}}, {1});
  EXPECT_EQ(f.find(true, 1.0), (Groups{}));
  EXPECT_EQ(f.find(false, 1.0), (Groups{}));
  EXPECT_EQ(f.find(true, 1.0, true, {1}), (Groups{{0, 1, 2}}));
  EXPECT_EQ(f.find(false, 1.0, true, {1}), (Groups{{0, 1}}));
  // As a candidate of a selected source it stays out.
  EXPECT_EQ(f.find(true, 1.0, true, {0, 2}), (Groups{}));
}

}  // namespace
