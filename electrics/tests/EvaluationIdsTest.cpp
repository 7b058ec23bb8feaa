/*
 * Checks how an entity's own id and the id it is evaluated under together decide its kind, and
 * that the list of evaluation ids holds just the latter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "electrics/src/Primitives/EvaluationIds.h"

namespace {

using namespace KestElectrics;

// An entity as the evaluation reads it: its id and the id it is evaluated under.
struct Entity {
  int own;
  int evaluated;
  int id() const { return own; }
  int evaluation_id() const { return evaluated; }
};

TEST(EvaluationIds, NetsGroupsAndGroupedNets) {
  struct Case {
    const char* name;
    Entity entity;
    int kind;
    std::vector<int> ids;
  };
  // A negative own id marks a group, and a negative evaluated id on a net marks membership. Zero
  // is an ordinary net id, so the sign test must not catch it. Group 3 has the id -2 - 3 = -5.
  const std::vector<Case> cases = {
      {"net by itself", {4, 4}, kEvaluatedAlone, {4}},
      {"net 0 by itself", {0, 0}, kEvaluatedAlone, {0}},
      {"net of group 3", {4, -5}, kEvaluatedInGroup, {-5}},
      {"net of group 0", {0, -2}, kEvaluatedInGroup, {-2}},
      {"group 3", {-5, -5}, kNetGroup, {-5}},
      {"group 0", {-2, -2}, kNetGroup, {-2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluation_kind(c.entity), c.kind) << c.name;
    EXPECT_EQ(evaluation_ids(c.entity), c.ids) << c.name;
  }
}

}  // namespace
