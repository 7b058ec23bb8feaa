// The deleted-id set answers every membership question as the ordered set beside it does,
// whatever sequence of changes it went through.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/DeletedIdSet.h"

namespace {

using KestGeometry::DeletedIdSet;

// Every id from below zero to past the largest bit word, asked of both.
void expect_same(const DeletedIdSet& ids, const std::set<int>& model, const std::string& step) {
  // The ASSERT macros below return from this helper alone, so the caller still runs its later
  // steps after a failure; the trace tells which step broke.
  SCOPED_TRACE(step);
  ASSERT_EQ(ids.size(), model.size());
  EXPECT_TRUE(ids == model);
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), model);
  // The upper bound is exclusive: 1099, the largest id that a step inserts, is the last one asked.
  // The ids below zero cover the negative ones such as -5 and -3.
  for (int id = -70; id < 1100; ++id) {
    const bool in = model.count(id) != 0;
    ASSERT_EQ(ids.contains(id), in) << id;
    ASSERT_EQ(ids.count(id), in ? 1u : 0u) << id;
    ASSERT_EQ(ids.find(id) != ids.end(), in) << id;
  }
}

TEST(DeletedIdSet, AnswersAsTheOrderedSetThroughEveryChange) {
  DeletedIdSet ids;
  std::set<int> model;
  expect_same(ids, model, "empty");

  struct Step {
    const char* name;
    // A lambda without captures converts to this plain function pointer, so a step reaches nothing
    // but the two sets handed to it.
    void (*apply)(DeletedIdSet&, std::set<int>&);
  };
  // The steps share one pair of sets and their order matters: erasing by position needs the 128
  // that the range step added, and the swap step expects the 2 that was assigned from the ordered
  // set.
  const std::vector<Step> steps = {
      {"single ids, a repeat and a negative id",
       [](DeletedIdSet& d, std::set<int>& m) {
         // The second 3 must report false, as the ordered set does for an id it already holds.
         for (const int id : {3, 64, 63, 1000, 3, -5, 0}) {
           const bool added = d.insert(id).second;
           EXPECT_EQ(added, m.insert(id).second) << id;
         }
       }},
      {"erase by id, present and absent",
       [](DeletedIdSet& d, std::set<int>& m) {
         // 65 and -6 were never added and give 0, the other three give 1. That leaves 0, 3 and 63.
         for (const int id : {64, 65, -5, -6, 1000}) EXPECT_EQ(d.erase(id), m.erase(id)) << id;
       }},
      {"a range and a list",
       [](DeletedIdSet& d, std::set<int>& m) {
         const std::vector<int> more = {127, 128, 129, 700, 3};
         d.insert(more.begin(), more.end());
         m.insert(more.begin(), more.end());
         d.insert({-1, 5, 6});
         m.insert({-1, 5, 6});
       }},
      {"insert with a hint",
       [](DeletedIdSet& d, std::set<int>& m) {
         // The end is the right hint for 900, the largest id so far. The next hint is wrong for 5,
         // which is also present already, so that call must change nothing.
         d.insert(d.end(), 900);
         m.insert(m.end(), 900);
         d.insert(d.begin(), 5);
         m.insert(m.begin(), 5);
       }},
      {"erase by position",
       [](DeletedIdSet& d, std::set<int>& m) {
         d.erase(d.find(128));
         m.erase(128);
         // The first position holds -1 here, so this erases a negative id and tests that iteration
         // starts below zero.
         d.erase(d.begin());
         m.erase(m.begin());
       }},
      {"assigned from an ordered set",
       [](DeletedIdSet& d, std::set<int>& m) {
         m = {2, 66, 1099, -3};
         // Assignment replaces the contents: an id left over from before, such as 900, would fail
         // the comparison after the step.
         d = m;
       }},
      {"copied, and the copy changed alone",
       [](DeletedIdSet& d, std::set<int>& m) {
         DeletedIdSet copy = d;
         copy.insert(10);
         copy.erase(66);
         // Still equal to the model after the copy changed, so the two share no storage.
         EXPECT_TRUE(d == m);
         EXPECT_FALSE(copy == d);
         d = copy;
         m.insert(10);
         m.erase(66);
       }},
      {"moved out and back; the source is left empty",
       [](DeletedIdSet& d, std::set<int>& m) {
         DeletedIdSet moved(std::move(d));
         EXPECT_TRUE(d.empty());  // NOLINT: the moved-from state is specified
         EXPECT_FALSE(d.contains(10));
         EXPECT_TRUE(moved == m);
         d = std::move(moved);
         EXPECT_FALSE(moved.contains(10));  // NOLINT
       }},
      {"swapped with an empty one and back",
       [](DeletedIdSet& d, std::set<int>& m) {
         DeletedIdSet other;
         other.swap(d);
         // 2 was in the set before the swap. The member swap is used on the way out and the free
         // function on the way back.
         EXPECT_FALSE(d.contains(2));
         EXPECT_TRUE(other == m);
         swap(d, other);
       }},
      {"cleared, then an id again",
       [](DeletedIdSet& d, std::set<int>& m) {
         d.clear();
         m.clear();
         EXPECT_FALSE(d.contains(2));
         // 1099 was present before the clearing too, so it has to count as a new id again.
         d.insert(1099);
         m.insert(1099);
       }},
  };
  for (const Step& s : steps) {
    s.apply(ids, model);
    expect_same(ids, model, s.name);
  }
}

// The mesh's own tests read the sets through the bits.
TEST(DeletedIdSet, MeshTestsFollowTheSets) {
  KestGeometry::DequeMesh mesh;
  mesh.m_deleted_faces.insert(4);
  mesh.m_deleted_halfedges.insert({7, 200});
  mesh.m_deleted_vertices = std::set<int>{1};
  EXPECT_TRUE(mesh.is_face_id_deleted(4));
  EXPECT_FALSE(mesh.is_face_id_deleted(5));
  EXPECT_TRUE(mesh.is_halfedge_id_deleted(200));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(1));
  KestGeometry::DequeMesh copy(mesh);
  // The copy was taken before this erase, so 200 must vanish from the original alone.
  mesh.m_deleted_halfedges.erase(200);
  EXPECT_FALSE(mesh.is_halfedge_id_deleted(200));
  EXPECT_TRUE(copy.is_halfedge_id_deleted(200));
  KestGeometry::DequeMesh moved(std::move(copy));
  EXPECT_TRUE(moved.is_halfedge_id_deleted(7));
  EXPECT_TRUE(moved.is_face_id_deleted(4));
}

}  // namespace
