#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "LegacyFileWriter.h"
#include "QuorlitexCore/src/IO/LegacyMeshData.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using QuorlitexCoreTest::LegacyBytes;
using QuorlitexCoreTest::LegacyConfigurationSpec;
using QuorlitexCoreTest::LegacyResultSpec;

namespace {

constexpr int kConfigurationsTestBase = 1400;

struct ConfigurationsRead {
  std::unique_ptr<QXS2_Session> target = std::make_unique<QXS2_Session>(create_session());
  int result = 0;
  std::uint64_t left = 0;
};

// The global domain with net groups (group 0 empty, groups 1 and 2 with members) and a combined
// mesh of 10 vertices, 20 half-edges and 5 faces; the domain's first net has two virtual nets.
ConfigurationsRead read_configurations_bytes(const std::string& bytes, int version,
                                             std::vector<int> values = {},
                                             const LegacyCheckpoint& checkpoint =
                                                 [](const std::string&, int) { return false; }) {
  ConfigurationsRead r;
  Session& session = *r.target->session;
  session.m_model.m_vertices.resize(10);
  session.m_model.m_halfedges.resize(20);
  session.m_model.m_faces.resize(5);
  auto& nets = session.domains()[0].electric_nets();
  nets.net_groups().resize(3);
  nets.net_groups()[1].member_nets() = {0};
  nets.net_groups()[2].member_nets() = {1};
  nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
  nets.nets()[0].virtual_net_list().resize(2);
  std::istringstream s(bytes);
  LegacyInput in(s);
  r.result = read_legacy_configurations(in, *r.target, version, values, checkpoint,
                                        kConfigurationsTestBase);
  r.left = in.remaining();
  return r;
}

std::string write_configurations(int version,
                                 const std::vector<std::vector<LegacyConfigurationSpec>>& domains) {
  LegacyBytes b;
  QuorlitexCoreTest::write_legacy_configurations(b, version, domains);
  return b.bytes;
}

// A configuration with one clearance and one creepage result of two segments (lengths 1.5 and
// 2.5), comments and a path record.
LegacyConfigurationSpec full_configuration() {
  LegacyConfigurationSpec c;
  LegacyResultSpec r;
  r.state = 7;
  r.old_comment = "abc";
  r.comments = {L"  first  ", L"second"};
  r.segments = {{0, 0, 0, 1.5, 0, 0}, {1.5, 0, 0, 1.5, 2.5, 0}};
  r.references = {{-1, 35 + 1}, {3, 35}};
  r.paths = {QuorlitexCoreTest::LegacyPathRecordSpec{}};
  c.clearance = {{r}};
  c.creepage = {{r}, {}};
  c.entity = -4;  // group 2; group 0 is empty
  return c;
}

}  // namespace

// One row per version boundary of a configuration and its per-pair data.
TEST(LegacyConfigurations, FieldsByVersion) {
  for (int version : {8, 9, 11, 12, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 28, 33, 37, 39,
                      40, 48, 49, 55}) {
    SCOPED_TRACE(version);
    const ConfigurationsRead r = read_configurations_bytes(
        write_configurations(version, {{full_configuration()}}), version, {5});
    ASSERT_EQ(r.result, -1);
    EXPECT_EQ(r.left, 0u);
    const auto& list = r.target->domain_configurations[0].configurations;
    ASSERT_EQ(list.size(), 1u);
    const QXS2_Configuration& c = list[0];
    EXPECT_EQ(c.name, version >= 25 ? L"Config" : L"Default Configuration");
    EXPECT_TRUE(c.has_results);  // stored, or below 25 the domain's value 5
    EXPECT_EQ(c.created, (KestUtil::Date{2011, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(c.uses_standard_table);
    EXPECT_EQ(c.standard_table.name, L"IEC");
    EXPECT_EQ(c.standard_table.location, L"tables/iec.xml");
    EXPECT_EQ(c.standard_table.version, 3);
    ASSERT_EQ(c.standard_table.material_groups.size(), 1u);
    EXPECT_EQ(c.standard_table.material_groups[0].min_cti, 600);
    ASSERT_EQ(c.standard_table.clearance_intervals.size(), 1u);
    // Below 22 voltages are stored in volts.
    EXPECT_EQ(c.standard_table.clearance_intervals[0].max_voltage_difference,
              version < 22 ? 23000 : 230);
    ASSERT_EQ(c.standard_table.creepage_intervals.size(), 1u);
    EXPECT_EQ(c.standard_table.creepage_intervals[0].groove_width, version >= 9 ? 0.5 : 0.0);
    ASSERT_EQ(c.standard_table.creepage_intervals[0].distances.size(), 1u);
    EXPECT_EQ(c.standard_table.creepage_intervals[0].distances[0].distance, 2.5);
    // Overrides from 15; of a key listed twice the second value stays.
    if (version >= 15) {
      EXPECT_EQ(c.individual_clearance, (std::map<std::pair<int, int>, double>{{{3, 5}, 2.0}}));
    } else {
      EXPECT_TRUE(c.individual_clearance.empty());
    }
    EXPECT_EQ(c.clearance_galop_tags.size(), version >= 28 ? 1u : 0u);
    EXPECT_EQ(c.altitude_enabled, version >= 37);
    EXPECT_EQ(c.altitude_row, version >= 37 ? 1 : -1);
    EXPECT_EQ(c.altitude_correction.rows().size(), version >= 37 ? 1u : 0u);
    EXPECT_FALSE(c.altitude_correction.valid());
    // Entity -4 names group 2; with empty group 0 dropped it becomes -3.
    EXPECT_EQ(c.entity, -3);
    EXPECT_EQ(c.mode, version >= 40 ? 1 : 0);
    EXPECT_EQ(c.tolerance, 0.25);
    EXPECT_EQ(c.tolerance_in_percent, version >= 28);
    EXPECT_EQ(c.galop_distance, version >= 28 ? 0.75 : 0.0);

    // Per-pair data.
    EXPECT_EQ(c.cell_index, (std::vector<std::vector<int>>{{-1, 0}, {0, -1}}));
    ASSERT_EQ(c.cells.size(), 1u);
    EXPECT_EQ(c.cells[0].comment, "note");
    EXPECT_EQ(c.cells[0].value_5, 6.0);
    ASSERT_EQ(c.clearance_results.size(), 1u);
    ASSERT_EQ(c.creepage_results.size(), 2u);
    const QXS2_PairResult& clearance = c.clearance_results[0][0];
    const QXS2_PairResult& creepage = c.creepage_results[0][0];
    EXPECT_EQ(clearance.state, 0);  // 7 is stored as 0
    EXPECT_EQ(clearance.distance, 9.5);
    EXPECT_EQ(creepage.distance, 4.0);  // the polyline's length
    ASSERT_EQ(clearance.comments.size(), version >= 17 ? 2u : 1u);
    EXPECT_EQ(clearance.comments[0].text, version >= 17 ? L"first" : L"abc");
    EXPECT_EQ(clearance.comments[0].author, version >= 17 ? L"Me" : L"");
    // Segment references: clearance as stored; a creepage reference past the mesh's 35
    // primitives names a virtual net of the domain by its net.
    ASSERT_EQ(clearance.segments.size(), 2u);
    EXPECT_EQ(clearance.segments[0].end_primitive, 36u);
    EXPECT_EQ(clearance.segments[0].start_primitive, KestElectrics::kInvalidPrimitive);
    EXPECT_EQ(creepage.segments[0].start_primitive, KestElectrics::kInvalidPrimitive);
    EXPECT_EQ(creepage.segments[1].start_primitive, 3u);
    EXPECT_EQ(creepage.segments[1].end_primitive, 35u);
    EXPECT_EQ(creepage.segments[0].end_primitive, KestElectrics::kInvalidPrimitive);
    ASSERT_EQ(clearance.paths.size(), 1u);
    const QXS2_PathRecord& p = clearance.paths[0];
    EXPECT_EQ(p.label, "P");
    EXPECT_EQ(p.geometry[2], 3.0);
    EXPECT_TRUE(p.flag_a);
    EXPECT_EQ(p.flag_c, version >= 23);
    EXPECT_EQ(p.flag_g, version >= 11);
    EXPECT_EQ(p.flag_d, version >= 39);
    EXPECT_EQ(p.list_a, (std::vector<int>{5}));
    EXPECT_EQ(p.value_f, 9);
    ASSERT_EQ(c.named_pair_sets.size(), version >= 24 ? 1u : 0u);
    if (version >= 24) {
      EXPECT_EQ(c.named_pair_sets[0].pairs, (std::set<std::pair<int, int>>{{0, 1}}));
      EXPECT_EQ(c.named_pair_sets[0].value_b, 7);
    }
  }
}

TEST(LegacyConfigurations, DomainsCountsAndEntities) {
  // From 25 a count per domain; 0 leaves the domain without configurations.
  {
    const ConfigurationsRead r = read_configurations_bytes(write_configurations(25, {{}}), 25);
    ASSERT_EQ(r.result, -1);
    EXPECT_TRUE(r.target->domain_configurations[0].configurations.empty());
  }
  // Below 25 one configuration; results exactly when the domain's value is 5.
  {
    const ConfigurationsRead r =
        read_configurations_bytes(write_configurations(24, {{full_configuration()}}), 24, {4});
    ASSERT_EQ(r.result, -1);
    EXPECT_FALSE(r.target->domain_configurations[0].configurations[0].has_results);
  }
  // A group without nets as the entity gives none; a mode flag other than 1 below 40 writes 2
  // into the entity, as the old reader did; a path record flag with value_c set is false.
  {
    LegacyConfigurationSpec c = full_configuration();
    c.entity = -2;
    c.clearance[0][0].paths[0].value_c = 3;
    const ConfigurationsRead r = read_configurations_bytes(write_configurations(39, {{c}}), 39);
    ASSERT_EQ(r.result, -1);
    const QXS2_Configuration& read = r.target->domain_configurations[0].configurations[0];
    EXPECT_EQ(read.entity, -1);
    EXPECT_FALSE(read.clearance_results[0][0].paths[0].flag_a);
    c.mode = 0;
    const ConfigurationsRead r2 = read_configurations_bytes(write_configurations(39, {{c}}), 39);
    ASSERT_EQ(r2.result, -1);
    EXPECT_EQ(r2.target->domain_configurations[0].configurations[0].entity, 2);
  }
  // Below 14 a path record of old kind 1 is rebuilt from its frame (here the identity), its
  // point and scale: the point is lowered by 0.01, u, v, w become f2, f1, -f0. From 14 on the
  // old anchor is read and dropped.
  for (int version : {12, 13, 14}) {
    LegacyConfigurationSpec c = full_configuration();
    c.clearance[0][0].paths[0].old_kind = 1;
    const ConfigurationsRead r =
        read_configurations_bytes(write_configurations(version, {{c}}), version);
    ASSERT_EQ(r.result, -1) << version;
    const auto& g = r.target->domain_configurations[0].configurations[0].clearance_results[0][0]
                        .paths[0].geometry;
    const std::array<double, 12> rebuilt{1, 2, 2.99, 0, 0, 1, 0, 1, 0, -1, 0, 0};
    const std::array<double, 12> stored{1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::array<double, 12>& expected = version < 14 ? rebuilt : stored;
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(g[i], expected[i], 1e-12) << version << " " << i;
  }
  // A V 16 narrow comment of length 0 gives no comment.
  {
    LegacyConfigurationSpec c = full_configuration();
    c.clearance[0][0].old_comment = "";
    const ConfigurationsRead r = read_configurations_bytes(write_configurations(16, {{c}}), 16);
    ASSERT_EQ(r.result, -1);
    EXPECT_TRUE(r.target->domain_configurations[0].configurations[0].clearance_results[0][0].comments.empty());
  }
}

TEST(LegacyConfigurations, BadIndicesTextsCountsAndCutsFail) {
  struct Row {
    const char* what;
    int version;
    void (*damage)(LegacyConfigurationSpec&);
  };
  const Row rows[] = {
      {"matrix entry", 55, [](LegacyConfigurationSpec& c) { c.matrix = {-1, 1, 0, -1}; }},
      {"entity group", 55, [](LegacyConfigurationSpec& c) { c.entity = -5; }},
      {"matrix size", 55, [](LegacyConfigurationSpec& c) { c.n = INT_MAX; }},
      {"table text not UTF-8", 12, [](LegacyConfigurationSpec& c) { c.clearance[0][0].old_comment = "\xff"; }},
  };
  for (const Row& row : rows) {
    LegacyConfigurationSpec c = full_configuration();
    row.damage(c);
    const ConfigurationsRead r = read_configurations_bytes(write_configurations(row.version, {{c}}), row.version);
    EXPECT_GT(r.result, kConfigurationsTestBase) << row.what;
  }
  for (int version : {8, 16, 23, 55}) {
    LegacyBytes b;
    QuorlitexCoreTest::write_legacy_configurations(b, version, {{full_configuration()}});
    ASSERT_EQ(read_configurations_bytes(b.bytes, version).result, -1) << version;
    for (std::size_t end : b.field_ends) {
      if (end == b.bytes.size()) continue;
      EXPECT_GT(read_configurations_bytes(b.bytes.substr(0, end), version).result,
                kConfigurationsTestBase)
          << version << " cut at " << end;
    }
  }
}

// Below format 8 the per-pair data are square tables of which only the pairs i < j are kept.
TEST(LegacyConfigurations, OldSquareTables) {
  for (int version : {0, 4, 5, 6, 7}) {
    SCOPED_TRACE(version);
    LegacyConfigurationSpec c = full_configuration();
    LegacyResultSpec second = c.clearance[0][0];
    second.distance = 7.5;
    c.clearance = {{c.clearance[0][0]}, {}, {second, second}};
    const ConfigurationsRead r =
        read_configurations_bytes(write_configurations(version, {{c}}), version);
    ASSERT_EQ(r.result, -1);
    EXPECT_EQ(r.left, 0u);
    const QXS2_Configuration& read = r.target->domain_configurations[0].configurations[0];
    EXPECT_EQ(read.cell_index,
              (std::vector<std::vector<int>>{{-1, 0, 1}, {0, -1, 2}, {1, 2, -1}}));
    ASSERT_EQ(read.cells.size(), 3u);
    EXPECT_EQ(read.cells[2].clearance, 12.0);  // (1, 2), not (2, 1)
    EXPECT_EQ(read.cells[0].value_5, 1.5);
    EXPECT_EQ(read.cells[2].comment, "");
    ASSERT_EQ(read.clearance_results.size(), 3u);
    EXPECT_EQ(read.clearance_results[0].size(), 1u);  // (1, 0) is read and dropped
    EXPECT_TRUE(read.clearance_results[1].empty());
    ASSERT_EQ(read.clearance_results[2].size(), 2u);
    EXPECT_EQ(read.clearance_results[2][1].distance, 7.5);
    const QXS2_PairResult& first = read.clearance_results[0][0];
    EXPECT_EQ(first.state, 0);
    EXPECT_TRUE(first.paths.empty());
    ASSERT_EQ(first.comments.size(), 1u);
    EXPECT_EQ(first.comments[0].text, L"abc");
    ASSERT_EQ(first.segments.size(), 2u);
    EXPECT_EQ(first.segments[1].end.y, 2.5);
    // Below 5 the segments come from points and have no references.
    EXPECT_EQ(first.segments[1].start_primitive,
              version >= 5 ? 3u : KestElectrics::kInvalidPrimitive);
    // The creepage distance stays as stored in this layout.
    ASSERT_EQ(read.creepage_results[0].size(), 1u);
    EXPECT_EQ(read.creepage_results[0][0].distance, 9.5);
  }
  // A table size other than the entity count fails before any result is read.
  LegacyConfigurationSpec wrong = full_configuration();
  wrong.old_table_size = 4;
  const ConfigurationsRead bad = read_configurations_bytes(write_configurations(6, {{wrong}}), 6);
  EXPECT_GT(bad.result, kConfigurationsTestBase);
  EXPECT_TRUE(bad.target->domain_configurations[0].configurations[0].clearance_results[0].empty());
  LegacyBytes b;
  QuorlitexCoreTest::write_legacy_configurations(b, 6, {{full_configuration()}});
  for (std::size_t end : b.field_ends) {
    if (end == b.bytes.size()) continue;
    EXPECT_GT(read_configurations_bytes(b.bytes.substr(0, end), 6).result, kConfigurationsTestBase)
        << "cut at " << end;
  }
}
