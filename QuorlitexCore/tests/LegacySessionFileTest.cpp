/*
 * Old-format session files are built in memory, read back through read_from_session_file and
 * compared with the values written. small_session supplies the basic content for a given format
 * number. The tests then change the header, mesh data, domains or configurations before the writer
 * turns it into bytes, and read_whole_file returns the result code together with the session it
 * filled. Expected values depend on the format number, because a field that a format does not
 * store must come back with its default. The last test goes one step further and converts a
 * configuration that was read into a context.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "LegacyFileWriter.h"
#include "QuorlitexCore/src/IO/LegacyConfigurationConversion.h"
#include "QuorlitexCore/src/IO/LegacySessionReader.h"
#include "WarningRecorder.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using QuorlitexCoreTest::LegacyBytes;
using QuorlitexCoreTest::LegacySmallSession;

namespace {

// Owns the session being filled, so references taken into target stay valid only as long as this
// object lives. The -100 start values match no expected state or version, so an output that the
// reader never sets shows up as a mismatch.
struct WholeFileRead {
  std::unique_ptr<QXS2_Session> target = std::make_unique<QXS2_Session>(create_session());
  int result = 0;
  int state = -100;
  int version = -100;
};

// The callback returns false at each checkpoint, which lets the read run on to its own end.
// Passing no meta struct matters for the old formats: when one is asked for, a file below format
// 16 is refused.
WholeFileRead read_whole_file(const std::string& bytes, MetaDataSessionStruct* meta = nullptr) {
  WholeFileRead r;
  std::istringstream in(bytes);
  r.result = read_from_session_file(in, *r.target, meta, r.state, r.version,
                                    [](const std::string&, int) { return false; });
  return r;
}

// Board data, sets and records that name the small session's two parts and three components.
QuorlitexCoreTest::LegacyMeshData small_session_mesh_data() {
  // Indexes count from 0: parts are 0 and 1, components 0 to 2. A number outside those ranges
  // would name nothing in the small session.
  QuorlitexCoreTest::LegacyMeshData d;
  d.component_pairs = {{1, 2}};
  d.excluded = {2};
  d.invalid_parts = {0};
  d.sheet_parts = {1};
  d.old_records = 1;
  d.classes = {L"Power", L"Signal"};
  // The 1 is the net's class and indexes the classes above, so GND belongs to "Signal". Formats 39
  // to 42 have nets but no classes, and there the class is expected as -1.
  d.nets = {{L"GND", 1, {{0, 0}, {2, 0}}}};
  d.drills = {{{1, 0}}};
  d.layers = {{0, L"Top", L"Bottom"}};
  d.frame_flag = true;
  // Gives twelve different values from -6 to 5, so a swapped or shifted coordinate is noticed.
  // They are read back as four points of x, y and z: value 0 is the first x, -6, and value 11 is
  // the last z, 5.
  for (int i = 0; i < 12; ++i) d.frame[i] = i - 6.0;
  d.visibility = {{L"Pins hidden", true, true, {1, 2}, {}}};
  // Both records start with the same number, and the boundary test expects a single entry from
  // them, the one with component 1.
  d.special_edges = {{5, 1, 2}, {5, 2, 3}};
  return d;
}

// Fills the same mesh data whatever the version. Fields that are newer than the chosen format are
// expected to come back empty or at their defaults.
LegacySmallSession small_session(int version) {
  LegacySmallSession s;
  s.header.version = version;
  s.mesh_data = small_session_mesh_data();
  return s;
}

}  // namespace

// One row per layout boundary of the file: a small session written in that layout is read to
// the end of the file, and every value read back equals the value written.
TEST(LegacySessionFile, SmallSessionAtEveryLayoutBoundary) {
  // Many of the numbers sit in pairs on both sides of a change: 4 and 5 for part meshes, 13 and 14
  // for assembly names, 38 and 39 for nets, 47 and 48 for the part sets, 53 and 54 for surface
  // attributes. A new layout change needs its own pair here.
  for (int version : {0, 4, 5, 6, 13, 14, 16, 17, 19, 20, 28, 29, 35, 38, 39, 43, 47, 48, 49, 52,
                      53, 54, 55}) {
    SCOPED_TRACE(version);
    const WholeFileRead r = read_whole_file(
        QuorlitexCoreTest::write_legacy_small_session(small_session(version)).bytes);
    // A failed ASSERT leaves the whole test, so later versions are not tried; a failed EXPECT lets
    // the loop go on. The ASSERTs therefore stand where the following lines would index into
    // something that may be missing.
    ASSERT_EQ(r.result, kLegacyReadSuccess);
    EXPECT_EQ(r.version, version);
    EXPECT_EQ(r.state, 2);
    const Session& session = *r.target->session;
    const KestGeometry::KestMesh& m = session.m_model;
    // Names are stored from format 12 on. The list jumps from 6 to 13, so the exact limit is
    // tested by the header layout test, which has rows for 11 and 12.
    const std::string name = version >= 12 ? "Old Session" : "Unknown Name";
    EXPECT_EQ(m.m_name, name);
    EXPECT_EQ(session.m_documentation_report.size(), version >= 17 ? 4u : 0u);

    // Parts: stored type 7 becomes 8; meshes from format 5 on.
    ASSERT_EQ(m.m_parts.size(), 2u);
    EXPECT_EQ(m.m_parts[0].name, "Board");
    EXPECT_EQ(m.m_parts[1].name, "Pin");
    EXPECT_EQ(m.m_parts[0].type, KestGeometry::KestPartType(8));
    EXPECT_EQ(m.m_parts[1].type, KestGeometry::KestPartType(2));
    const KestGeometry::DequeMesh& board = m.m_parts[0].mesh;
    if (version >= 5) {
      ASSERT_EQ(board.m_faces.size(), 1u);
      ASSERT_EQ(board.m_faces[0].inner_loops.size(), 2u);  // a face with two inner loops
      // Inner loops are pointers into the mesh's own half-edges, so comparing addresses shows that
      // the stored indexes were resolved against this part and not against another container.
      EXPECT_EQ(board.m_faces[0].inner_loops[0], &board.m_halfedges[3]);
      EXPECT_EQ(board.m_faces[0].inner_loops[1], &board.m_halfedges[6]);
      EXPECT_EQ(board.m_halfedges[7].next, &board.m_halfedges[8]);
      EXPECT_EQ(board.m_vertices[4].position.x, 4.0);
      ASSERT_EQ(board.m_surfaces.size(), 1u);
      // Below 54 a B-rep attribute equal to the part's fourth id means the part's own.
      EXPECT_EQ(board.m_surfaces[0].attribute, version >= 54 ? 6 : -1);
      EXPECT_EQ(m.m_parts[1].mesh.m_faces.size(), 1u);
      EXPECT_TRUE(m.m_parts[1].mesh.m_faces[0].inner_loops.empty());
    } else {
      EXPECT_TRUE(board.m_faces.empty());
    }

    // Components: the pin placed twice.
    ASSERT_EQ(m.m_components.size(), 3u);
    // The component order is part of the check, since the sets and net pairs below refer to
    // components by index.
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(m.m_components[c].part_index, QuorlitexCoreTest::kLegacySmallParts[c]) << c;
      EXPECT_EQ(m.m_components[c].aux_vector.x, QuorlitexCoreTest::kLegacySmallOffsets[c]) << c;
    }
    ASSERT_EQ(m.m_assemblies.size(), 1u);
    EXPECT_TRUE(m.m_assemblies[0].is_root());
    // Assembly names are stored from 14 on. Before that the root takes the session's name: "Old
    // Session" at 13, "Unknown Name" at 6.
    EXPECT_EQ(m.m_assemblies[0].name(), version >= 14 ? "Top" : name);
    // Below 5 the default root assembly is made before the old volumes fill the components.
    EXPECT_EQ(m.m_assemblies[0].children().size(), version >= 5 ? 3u : 0u);

    // Mesh data.
    EXPECT_EQ(m.m_cemented_components, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(m.m_excluded_components, version >= 6 ? std::set<int>{2} : std::set<int>{});
    EXPECT_EQ(m.m_invalid_parts, version >= 48 ? std::set<int>{0} : std::set<int>{});
    EXPECT_EQ(m.m_sheet_parts, version >= 48 ? std::set<int>{1} : std::set<int>{});
    const KestECAD::EdaMeshData& eda = session.m_eda_mesh_data;
    ASSERT_EQ(eda.net_classes.size(), version >= 43 ? 2u : 0u);
    if (version >= 43) {
      EXPECT_EQ(eda.net_classes[1].name, L"Signal");
    }
    ASSERT_EQ(eda.nets.size(), version >= 39 ? 1u : 0u);
    if (version >= 39) {
      EXPECT_EQ(eda.nets[0].name, L"GND");
      EXPECT_EQ(eda.nets[0].net_class, version >= 43 ? 1 : -1);
      EXPECT_EQ(eda.nets[0].pairs, (KestECAD::ComponentSurfaceSet{{0, 0}, {2, 0}}));
    }
    // Drills begin at 51. The listed versions on either side are 49, which must give none, and 52,
    // which must give one.
    EXPECT_EQ(eda.drills.size(), version >= 51 ? 1u : 0u);
    ASSERT_EQ(eda.layers.size(), version >= 53 ? 1u : 0u);
    if (version >= 53) {
      EXPECT_EQ(eda.layers[0].second_text, L"Bottom");
    }
    EXPECT_EQ(m.m_frame_valid, version >= 46);
    // Without a stored frame the coordinates keep the largest double as their unset value, and
    // m_frame_valid is false. With one, point 3 takes values 9 to 11, so its z is 11 - 6 = 5.
    EXPECT_EQ(m.m_frame[3].z, version >= 46 ? 5.0 : std::numeric_limits<double>::max());
    EXPECT_EQ(m.m_frame[0].x, version >= 46 ? -6.0 : std::numeric_limits<double>::max());
    ASSERT_EQ(m.m_legacy_visibility_records.size(), version >= 47 ? 1u : 0u);
    if (version >= 47) {
      EXPECT_EQ(m.m_legacy_visibility_records[0].name, L"Pins hidden");
      EXPECT_EQ(m.m_legacy_visibility_records[0].visible_components, (std::vector<int>{1, 2}));
    }
    // Two edges were written with the same first number, but only one entry remains after reading.
    ASSERT_EQ(m.m_special_electric_edges.size(), version >= 28 ? 1u : 0u);
    if (version >= 28) {
      EXPECT_EQ(m.m_special_electric_edges.begin()->component_index, 1);
    }
  }
}

// The two refusals have different codes: an unknown version text counts as a newer file and is
// reported once to the user, while the magic "QXC" has a code of its own.
TEST(LegacySessionFile, NewerTextAndOtherMagicAreRefused) {
  {
    // The recorder must exist before the read to catch its message, and the block ends its life
    // before the second file is read.
    QuorlitexCoreTest::WarningRecorder log(L"QuorlitexCore_IO", KestUtil::Logger::Message);
    LegacySmallSession s = small_session(55);
    // An explicit text replaces the one that belongs to version 55. "3.6" is not in the version
    // table, so the text alone is enough for the refusal.
    s.header.text = "3.6";
    EXPECT_EQ(read_whole_file(QuorlitexCoreTest::write_legacy_small_session(s).bytes).result,
              kLegacyReadNewer);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], L"This session was created with a newer version of Quorlitex.");
  }
  LegacySmallSession s = small_session(55);
  s.header.magic = "QXC";
  EXPECT_EQ(read_whole_file(QuorlitexCoreTest::write_legacy_small_session(s).bytes).result,
            legacy_code::kMagicQxc);
}

// The file ends exactly after the mesh data section: every shorter file fails with a positive
// code, and one byte more fails too.
TEST(LegacySessionFile, EveryCutOfAWholeFileFailsAndSoDoesOneMoreByte) {
  const LegacyBytes file = QuorlitexCoreTest::write_legacy_small_session(small_session(55));
  ASSERT_EQ(read_whole_file(file.bytes).result, kLegacyReadSuccess);
  std::size_t cuts = 0;
  // Cutting where a field ends is the hardest case for the reader: all fields before the cut are
  // complete, so the failure has to come from noticing that the next one is missing.
  for (std::size_t end : file.field_ends) {
    // The last field ends with the file, and that cut would be the whole valid file.
    if (end == file.bytes.size()) continue;
    ++cuts;
    const int result = read_whole_file(file.bytes.substr(0, end)).result;
    EXPECT_GT(result, 0) << "cut at " << end;
  }
  // Guards against an empty test: if the writer stopped recording field ends, the loop above would
  // pass without cutting anything.
  EXPECT_GT(cuts, 300u);
  EXPECT_EQ(read_whole_file(file.bytes + '\0').result, legacy_code::kFileEndBase + 2);
  // A processed session's special edges name half-edges of the combined mesh, which is
  // empty here.
  LegacySmallSession processed = small_session(55);
  processed.header.mesh_state = 3;
  EXPECT_EQ(read_whole_file(QuorlitexCoreTest::write_legacy_small_session(processed).bytes).result,
            legacy_code::kMeshDataBase + 32);
}

// Also when the components store global surface ids: that table is built only after loading,
// so the removal runs the opened session's integrity check, not the new format's references.
TEST(LegacySessionFile, DeletedPartsAreRemovedAtTheEnd) {
  // The first row stores no surface ids, the second stores one for each of the three components.
  const std::vector<int> stored_ids[] = {{}, {0, 1, 2}};
  for (const std::vector<int>& ids : stored_ids) {
    SCOPED_TRACE(ids.size());
    LegacySmallSession s = small_session(55);
    // The usual records name part 0 and its component, so the mesh data starts empty and the
    // deletion is the only thing recorded in it.
    s.mesh_data = {};
    s.mesh_data.deleted_parts = {0};
    s.component_surface_ids = ids;
    const WholeFileRead r =
        read_whole_file(QuorlitexCoreTest::write_legacy_small_session(s).bytes);
    ASSERT_EQ(r.result, kLegacyReadSuccess);
    const KestGeometry::KestMesh& m = r.target->session->m_model;
    // Part 0, "Board", is gone and "Pin" moves from index 1 to index 0.
    ASSERT_EQ(m.m_parts.size(), 1u);
    EXPECT_EQ(m.m_parts[0].name, "Pin");
  }
}

// A processed session (stored state 3): elements, domains and configurations follow the mesh
// data, and the file is read to its end.
TEST(LegacySessionFile, ProcessedSessionIsReadToItsEnd) {
  for (int version : {8, 16, 17, 24, 25, 41, 55}) {
    SCOPED_TRACE(version);
    LegacySmallSession s = small_session(version);
    s.header.mesh_state = 3;
    // Needed for state 3: these edges would name half-edges of a combined mesh that is empty here,
    // and the read would stop with a mesh data error before it reached the domains.
    s.mesh_data.special_edges.clear();
    QuorlitexCoreTest::LegacyDomain global;
    global.name = "Global";
    global.value = 5;
    global.current_nets = {{"N", 0, 5, 0, 23000, 0, -1, {}, {}, {}, -1}};
    // Copied after the net has been added, so both domains carry the same net and differ only in
    // name.
    QuorlitexCoreTest::LegacyDomain second = global;
    second.name = "Second";
    s.domains = {global, second};
    // The outer list has one entry per domain and the inner list holds that domain's
    // configurations, so its length has to follow s.domains.
    s.configurations = {{QuorlitexCoreTest::LegacyConfigurationSpec{}},
                        {QuorlitexCoreTest::LegacyConfigurationSpec{}}};
    const LegacyBytes file = QuorlitexCoreTest::write_legacy_small_session(s);
    const WholeFileRead r = read_whole_file(file.bytes);
    ASSERT_EQ(r.result, kLegacyReadSuccess);
    EXPECT_EQ(r.state, 3);
    ASSERT_EQ(r.target->session->get_domains().size(), 2u);
    // A new session object already has one entry, so a size of two shows that the stored domains
    // do not come on top of it.
    ASSERT_EQ(r.target->domain_configurations.size(), 2u);
    EXPECT_EQ(r.target->domain_configurations[1].configurations.size(), 1u);
    EXPECT_EQ(r.target->session->get_domains()[1].name(), "Second");
    EXPECT_EQ(read_whole_file(file.bytes + '\x01').result, legacy_code::kFileEndBase + 2);
    // The cuts read the file again for each field, more than 500 times, so they are made for the
    // newest format only.
    if (version != 55) continue;
    std::size_t cuts = 0;
    for (std::size_t end : file.field_ends) {
      if (end == file.bytes.size()) continue;
      ++cuts;
      EXPECT_GT(read_whole_file(file.bytes.substr(0, end)).result, 0) << "cut at " << end;
    }
    EXPECT_GT(cuts, 500u);
  }
}

// A written old configuration converted into a context: the permanent-voltage factor from the
// tagged comment of a pair with a "_PermanentVoltage" net, the tag lines dropped from the
// comments, the stored values and the GALOP pair.
TEST(LegacySessionFile, ConfigurationConvertedIntoAContext) {
  const std::string tag = "Permanent Voltage: Requirements multiplied by ";
  // c01 and c02 are the comments of net pairs 0-1 and 0-2, both of which contain the
  // permanent-voltage net. An empty factor means that the comments give no single value.
  struct Case {
    int version;
    std::string c01, c02;
    std::optional<double> factor;
    std::wstring comment01;
  };
  // The factor is taken only if the tagged comments agree as numbers: 1.6 and 2 give none, 1.6 and
  // 1.60 give 1.6, and a comment without the tag does not count. Tag lines are dropped even when
  // the factors disagree, so the second case expects an empty comment.
  const Case cases[] = {
      {55, "note\n" + tag + "1.6", "", 1.6, L"note"},
      {55, tag + "1.6", tag + "2", std::nullopt, L""},
      {41, tag + "1.6", tag + "1.60", 1.6, L""},
      {24, "note\n" + tag + "1.6", "other", 1.6, L"note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    LegacySmallSession s = small_session(c.version);
    s.header.mesh_state = 3;
    s.mesh_data.special_edges.clear();
    QuorlitexCoreTest::LegacyDomain global;
    global.name = "Global";
    // The name suffix marks net 0 as the permanent-voltage net. Nets 1 and 2 lack it, so their
    // pair shows that an ordinary comment is carried over unchanged.
    global.current_nets = {{"Live_PermanentVoltage", 230, 1, 0, 23000, 0, -1, {}, {}, {}, -1},
                           {"N", 0, 1, 0, 0, 0, -1, {}, {}, {}, -1},
                           {"PE", 0, 2, 0, 0, 0, -1, {}, {}, {}, -1}};
    global.initial_nets = global.current_nets;
    QuorlitexCoreTest::LegacyConfigurationSpec spec;
    spec.uses_standard_table = false;
    spec.n = 3;
    // A symmetric 3 by 3 table, row by row, that gives the cell number of a net pair, with -1 on
    // the diagonal. Pair 0-1 uses cell 0, 0-2 cell 1 and 1-2 cell 2, which is also the order of
    // the cell comments below.
    spec.matrix = {-1, 0, 1, 0, -1, 2, 1, 2, -1};
    spec.cell_comments = {c.c01, c.c02, "plain"};
    spec.clearance = {};
    spec.creepage = {};
    spec.galop = {{1, 2}};
    s.domains = {global};
    s.configurations = {{spec}};
    const WholeFileRead r = read_whole_file(QuorlitexCoreTest::write_legacy_small_session(s).bytes);
    ASSERT_EQ(r.result, kLegacyReadSuccess);
    ASSERT_EQ(r.target->domain_configurations.size(), 1u);
    ASSERT_EQ(r.target->domain_configurations[0].configurations.size(), 1u);
    // A reference into r.target, and access and nets below lead into it too, so r has to outlive
    // the conversion.
    const QXS2_Configuration& old = r.target->domain_configurations[0].configurations[0];
    // Numbered as the session conversion numbers the working nets.
    for (int i = 0; i < 3 && i < int(old.domain().electric_nets().nets().size()); ++i) {
      old.domain().electric_nets().nets()[std::size_t(i)].set_id(i);
    }
    const auto& access = old.domain().electric_nets_const();
    const auto& nets = access.nets();
    ASSERT_EQ(nets.size(), 3u);
    ASSERT_EQ(nets[0].type_flag(), KestElectrics::Potential);

    KestElectrics::Context context(L"ctx", KestElectrics::Context::StandardTable);
    // The context gets its nets and CTI classes before the conversion, which fills in values per
    // net pair. IIIb has to be among the classes for the creepage check below.
    context.set_entities({nets[0], nets[1], nets[2]}, {});
    context.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa,
                             KestElectrics::IIIb});
    QuorlitexCore::IO::DeprecatedConfigurationAdapter adapter(access, old);
    QuorlitexCore::IO::convert_qxs2_context(adapter, context);
    // Without an agreed factor the context stays at 1.0, which leaves requirements unscaled.
    EXPECT_DOUBLE_EQ(context.permanent_voltage_factor(), c.factor.value_or(1.0));
    EXPECT_EQ(context.comment(0, 1), c.comment01);
    EXPECT_EQ(context.comment(1, 2), L"plain");
    // Compared with the cell that was read and not with a literal, so this checks the conversion
    // alone.
    EXPECT_DOUBLE_EQ(context.value(KestElectrics::Context::Clearance, 0, 1), old.cell(0, 1).clearance);
    EXPECT_DOUBLE_EQ(context.value(KestElectrics::Context::CreepageIIIb, 1, 2),
                     old.cell(1, 2).creepage);
    EXPECT_EQ(context.has_galop_tag(1, 2), c.version >= 28);  // GALOP pairs from format 28
    EXPECT_FALSE(context.has_galop_tag(0, 1));
    EXPECT_DOUBLE_EQ(context.violation_tolerance().value, 0.25);
  }
}
