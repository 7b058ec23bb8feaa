/*
 * Checks small records that identify mesh edges without building a mesh. Two key types store a
 * vertex pair with the smaller id first, so both directions of an edge compare equal, and one
 * templated check runs the same comparison table on both through factory functions. Sorting and
 * set lookup then rely on that order to group half-edges and find an edge. A third record type is
 * ordered by its half-edge id instead, and its other fields play no part in the order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/Elements/EdgeKey.h"
#include "KestGeometry/src/DequeMesh/Elements/SpecialElectricEdge.h"

namespace {

using namespace KestGeometry;

constexpr std::uint32_t kAllBits = 0xFFFFFFFFu;
// The conversion wraps to 0xFFFFFFFF, the same value as kAllBits, so an id of -1 counts as the
// largest vertex id.
constexpr std::uint32_t kMinusOne = static_cast<std::uint32_t>(-1);

TEST(EdgeKey, Defaults) {
  const EdgeKey key;
  EXPECT_EQ(key.halfedge_id, -1);
  EXPECT_EQ(key.vertex_lo, kAllBits);
  EXPECT_EQ(key.vertex_hi, kAllBits);
  EXPECT_EQ(key.face_attribute, -1);
  EXPECT_EQ(key.face_index, -1);
  EXPECT_FALSE(key.flag);
  // Arrays of keys are value-initialised to the same.
  const std::vector<EdgeKey> keys(3);
  EXPECT_EQ(keys[2].vertex_lo, kAllBits);
  EXPECT_EQ(keys[2].face_index, -1);

  const HalfedgeEdgeKey legacy;
  EXPECT_EQ(legacy.index, -1);
  EXPECT_EQ(legacy.vertex_lo, kAllBits);
  EXPECT_EQ(legacy.vertex_hi, kAllBits);
}

TEST(EdgeKey, ConstructionOrdersTheVertexPair) {
  // The last row tells unsigned from signed ordering: as a signed number 0x80000000 would be
  // negative and land in vertex_lo, but 1 is expected there.
  const struct {
    std::uint32_t a, b, lo, hi;
  } cases[] = {{7, 3, 3, 7},
               {3, 7, 3, 7},
               {5, 5, 5, 5},
               {5, kMinusOne, 5, kAllBits},
               {kMinusOne, 0, 0, kAllBits},
               {0x80000000u, 1, 1, 0x80000000u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    const EdgeKey key(c.a, c.b);
    EXPECT_EQ(key.vertex_lo, c.lo);
    EXPECT_EQ(key.vertex_hi, c.hi);
    EXPECT_EQ(key.halfedge_id, -1);
    EXPECT_EQ(key.face_attribute, -1);
    EXPECT_EQ(key.face_index, -1);
    EXPECT_FALSE(key.flag);

    const HalfedgeEdgeKey legacy(12, c.a, c.b);
    EXPECT_EQ(legacy.index, 12);
    EXPECT_EQ(legacy.vertex_lo, c.lo);
    EXPECT_EQ(legacy.vertex_hi, c.hi);
  }
}

// Both key types compare by the vertex pair alone.
template <class Key>
void expect_pair_comparisons(Key (*make)(std::uint32_t, std::uint32_t, int)) {
  // One edge given in both directions with different third arguments. Neither may order before the
  // other, or sorting and sets would treat them as two edges.
  const Key a = make(7, 3, 1);
  const Key b = make(3, 7, 2);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);

  const struct {
    std::uint32_t a1, a2, b1, b2;
    bool less;
  } cases[] = {
      {1, 9, 2, 3, true},  // by the smaller id first
      {2, 3, 1, 9, false},
      {2, 3, 2, 4, true},  // then by the larger
      {2, 4, 2, 3, false},
      {5, 6, 5, kMinusOne, true},  // -1 sorts last (unsigned)
      {kMinusOne, kMinusOne, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a1 << "-" << c.a2 << " < " << c.b1 << "-" << c.b2);
    const Key x = make(c.a1, c.a2, 0);
    const Key y = make(c.b1, c.b2, 0);
    EXPECT_EQ(x < y, c.less);
    EXPECT_TRUE(x != y);
    EXPECT_FALSE(x == y);
  }
}

// Derives the other fields from the half-edge id, so keys on the same pair differ in all of them:
// id 1 gives 10, 101 and false, id 2 gives 20, 102 and true. A comparison that read any of these
// would fail the equality checks.
EdgeKey make_edge_key(std::uint32_t a, std::uint32_t b, int halfedge) {
  EdgeKey key(a, b);
  key.halfedge_id = halfedge;
  key.face_attribute = halfedge * 10;
  key.face_index = halfedge + 100;
  key.flag = halfedge % 2 == 0;
  return key;
}

HalfedgeEdgeKey make_legacy_key(std::uint32_t a, std::uint32_t b, int index) {
  return HalfedgeEdgeKey(index, a, b);
}

TEST(EdgeKey, ComparisonsUseTheVertexPairOnly) {
  expect_pair_comparisons<EdgeKey>(make_edge_key);
  expect_pair_comparisons<HalfedgeEdgeKey>(make_legacy_key);
}

TEST(EdgeKey, SortingGroupsTheHalfedgesOfEachEdge) {
  // Half-edges of two triangles sharing the edge 1-2, and a third triangle on the same edge.
  std::vector<EdgeKey> keys = {make_edge_key(0, 1, 0), make_edge_key(1, 2, 1),
                               make_edge_key(2, 0, 2), make_edge_key(2, 1, 3),
                               make_edge_key(1, 3, 4), make_edge_key(3, 2, 5),
                               make_edge_key(1, 2, 6)};
  // Stability keeps equal keys in input order, which the half-edge ids 1, 3, 6 expected below
  // depend on.
  std::stable_sort(keys.begin(), keys.end());
  std::vector<std::size_t> runs;
  // Each pass measures one run of equal keys and jumps past it. For edge 1-2, i is 2 and j stops
  // at 5, giving a run of 3.
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    runs.push_back(j - i);
    i = j;
  }
  // 0-1, 0-2, 1-2 (three faces), 1-3, 2-3.
  EXPECT_EQ(runs, (std::vector<std::size_t>{1, 1, 3, 1, 1}));
  EXPECT_EQ(keys[2].halfedge_id, 1);
  EXPECT_EQ(keys[3].halfedge_id, 3);
  EXPECT_EQ(keys[4].halfedge_id, 6);

  // A set tells whether an undirected edge is present.
  const std::set<EdgeKey> present(keys.begin(), keys.end());
  EXPECT_EQ(present.size(), 5u);
  // The probe has reversed ids and default other fields, yet matches the stored 1-2 key.
  EXPECT_EQ(present.count(EdgeKey(2, 1)), 1u);
  EXPECT_EQ(present.count(EdgeKey(0, 3)), 0u);
}

TEST(SpecialElectricEdge, RecordsAndOrder) {
  const SpecialElectricEdge blank;
  EXPECT_EQ(blank.halfedge_id, -1);
  EXPECT_EQ(blank.component_index, -1);
  EXPECT_EQ(blank.surface_tag, -1);
  const SpecialElectricEdge edge(4, -7, 123456);
  EXPECT_EQ(edge.halfedge_id, 4);
  EXPECT_EQ(edge.component_index, -7);
  EXPECT_EQ(edge.surface_tag, 123456);

  // Signed order by the half-edge id alone.
  EXPECT_TRUE(blank < SpecialElectricEdge(0, -1, -1));
  // The blank id of -1 sits between -5 and 0; an unsigned comparison would put it after 0.
  EXPECT_TRUE(SpecialElectricEdge(-5, 9, 9) < blank);
  EXPECT_FALSE(SpecialElectricEdge(3, 0, 0) < SpecialElectricEdge(3, 9, 9));
  EXPECT_FALSE(SpecialElectricEdge(3, 9, 9) < SpecialElectricEdge(3, 0, 0));

  std::set<SpecialElectricEdge> set;
  EXPECT_TRUE(set.insert(SpecialElectricEdge(8, 1, 10)).second);
  EXPECT_FALSE(set.insert(SpecialElectricEdge(8, 2, 20)).second);  // same half-edge id
  EXPECT_TRUE(set.insert(blank).second);
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set.begin()->halfedge_id, -1);  // the default record orders first
  // The probe matches by id alone. The rejected insert left the first record in place, so 1 and 10
  // come back, not 2 and 20.
  const SpecialElectricEdge& kept = *set.find(SpecialElectricEdge(8, -1, -1));
  EXPECT_EQ(kept.component_index, 1);
  EXPECT_EQ(kept.surface_tag, 10);
}

}  // namespace
