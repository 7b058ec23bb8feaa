/*
 * Checks the state object of the ODB import and the small value types around it: how a feature
 * status is judged and printed, what a fresh state holds, how an attribute is found by name, and
 * how definition keys and component instances are ordered. The tests share no state. The status
 * and lookup tests walk tables of cases, while the ordering tests also put their values into
 * std::map and std::set, where a wrong order would merge entries or let duplicates in.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <sstream>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"

namespace quorlitex {
namespace {

// The two modes of failed() disagree only on -1 in the table below: lenient accepts it, strict
// does not.
struct StatusCase {
  FeatureStatus status;
  bool failed_lenient;
  bool failed_strict;
  const wchar_t* text;
};

TEST(ODBInternalState, FeatureStatusMeanings) {
  const StatusCase cases[] = {
      {FeatureStatus(), true, true, L"2147483647"},  // not set counts as failed
      {FeatureStatus(0), false, false, L"0"},
      {FeatureStatus(-1), false, true, L"-1"},
      {FeatureStatus(42), true, true, L"42"},
      {FeatureStatus(-7), true, true, L"-7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.value());
    EXPECT_EQ(c.status.failed(false), c.failed_lenient);
    EXPECT_EQ(c.status.failed(true), c.failed_strict);
    std::wostringstream stream;
    stream << c.status;
    EXPECT_EQ(stream.str(), c.text);
  }
  // The unset value must differ from 0 and -1, the two values that can pass as not failed, or a
  // status that was never assigned would look like a success.
  EXPECT_EQ(FeatureStatus().value(), INT_MAX);
  EXPECT_NE(FeatureStatus().value(), 0);
  EXPECT_NE(FeatureStatus().value(), -1);
}

TEST(ODBInternalState, ConstructionSetsTheDefaults) {
  KestECAD::EdaMeshData eda;
  // eda lives on the stack here, so the state may refer to it but must not delete it.
  ODBInternal state(&eda, nullptr);
  EXPECT_EQ(state.eda, &eda);
  EXPECT_EQ(state.observer, nullptr);
  EXPECT_EQ(state.board_number, 0u);
  EXPECT_EQ(state.first_new_part, 0u);
  EXPECT_EQ(state.first_new_net, 0u);
  EXPECT_EQ(state.version_major, 8);
  EXPECT_EQ(state.version_minor, 1);
  EXPECT_TRUE(state.inch);
  EXPECT_EQ(state.pin_counter, 0);
  EXPECT_EQ(state.curve_error, 0.03);
  EXPECT_EQ(state.detail_threshold, 0.0);
  EXPECT_EQ(state.import_options.default_cti, 100);
  EXPECT_EQ(state.import_options.curve_error, 0.03);
  EXPECT_TRUE(state.layers.empty());
  EXPECT_TRUE(state.assembly_nodes.empty());
  EXPECT_TRUE(state.problems.empty());
  EXPECT_TRUE(state.mesh.m_parts.empty());
}

// names maps a number to an attribute name, and attributes holds texts of the form number=value.
// An expected nullopt means that no usable value was found.
struct LookupCase {
  const char* label;
  std::vector<AttributeLookupEntry> names;
  std::vector<QString> attributes;
  const char* name;
  std::optional<double> as_double;
  std::optional<int> as_int;
};

TEST(ODBInternalState, AttributeLookups) {
  // A lookup takes two steps: the name gives a number, then the first text with that number gives
  // the value. For ".drill" the table gives 3, and "3=7" yields 7.
  const std::vector<AttributeLookupEntry> table = {{0, ".comp_height"}, {3, ".drill"}, {12, ".smd"}};
  const LookupCase cases[] = {
      {"number found", table, {"3=7", "0=1.25"}, ".comp_height", 1.25, std::nullopt},
      {"integer", table, {"3=7"}, ".drill", 7.0, 7},
      {"name ignores case", table, {"0=2"}, ".COMP_HEIGHT", 2.0, 2},
      {"first text with the prefix", table, {"0=4", "0=5"}, ".comp_height", 4.0, 4},
      {"prefix is the whole number", table, {"12=1", "1=9"}, ".smd", 1.0, 1},
      {"no text for the number", table, {"12=1"}, ".drill", std::nullopt, std::nullopt},
      {"name missing", table, {"0=1"}, ".nothing", std::nullopt, std::nullopt},
      {"name twice in the table", {{0, ".drill"}, {1, ".DRILL"}}, {"0=3", "1=4"}, ".drill", std::nullopt,
       std::nullopt},
      {"not a number", table, {"0=tall"}, ".comp_height", std::nullopt, std::nullopt},
      {"no value after =", table, {"0="}, ".comp_height", std::nullopt, std::nullopt},
      {"a flag without =", table, {"12"}, ".smd", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QString name = QString::fromLatin1(c.name);
    EXPECT_EQ(ODBInternal::attribute_double(name, c.names, c.attributes), c.as_double);
    EXPECT_EQ(ODBInternal::attribute_int(name, c.names, c.attributes), c.as_int);
  }
}

TEST(ODBInternalState, DefinitionKeysCompareWithoutTheCarriedNames) {
  // package_name and component_name are carried along with the key but take no part in comparing
  // it.
  ComponentDefinitionKey a{1, 2, L"RES0603", L"", std::nullopt, nullptr, false};
  ComponentDefinitionKey b = a;
  b.package_name = L"other";
  b.component_name = L"R7";
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);

  ComponentDefinitionKey mirrored = a;
  mirrored.mirror = true;
  EXPECT_TRUE(mirrored < a);  // mirrored first
  EXPECT_FALSE(a < mirrored);

  // The mirror flag alone would put this key before a. It still sorts after it, so the step is
  // compared before the flag.
  ComponentDefinitionKey later_step = a;
  later_step.step = 2;
  later_step.mirror = true;
  EXPECT_TRUE(a < later_step);
  ComponentDefinitionKey named = a;
  named.distinguishing_name = L"RES_10K";
  EXPECT_TRUE(a < named);

  // b counts as the same key as a, so its emplace fails and -1 stays, while the mirrored key gets
  // an entry of its own.
  std::map<ComponentDefinitionKey, std::int32_t> cache;
  cache.emplace(a, -1);
  EXPECT_FALSE(cache.emplace(b, 4).second);
  EXPECT_TRUE(cache.emplace(mirrored, -1).second);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(ODBInternalState, InstancesOrderByTheirFourIndices) {
  std::set<ComponentInstance> instances;
  // The rows go in from last to first in the expected order. Layer decides first, then step_copy,
  // placement and component: {0, 0, 1, 5} and {0, 0, 1, 2} differ only in the component, so the
  // later row comes out earlier.
  const std::uint64_t order[][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 5}, {0, 0, 1, 2}, {0, 0, 0, 9}};
  int made = 0;
  for (const auto& o : order) {
    ComponentInstance instance;
    instance.layer = o[0];
    instance.step_copy = o[1];
    instance.placement = o[2];
    instance.component = o[3];
    instance.mesh_component = made++;
    instances.insert(instance);
  }
  // The three indices left unset match the row {1, 0, 0, 0}. mesh_component is not part of the
  // order, so 99 does not make this a new instance.
  ComponentInstance duplicate;
  duplicate.layer = 1;
  duplicate.mesh_component = 99;
  EXPECT_FALSE(instances.insert(duplicate).second);
  std::vector<int> seen;
  for (const auto& instance : instances) seen.push_back(instance.mesh_component);
  EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1, 0}));
}

}  // namespace
}  // namespace quorlitex
