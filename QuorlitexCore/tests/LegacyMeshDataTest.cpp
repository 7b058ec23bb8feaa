/*
 * Checks the readers of two sections of old session files, read_legacy_mesh_data and
 * read_legacy_conductive_elements, against bytes produced by the writer in LegacyFileWriter.h. A
 * test fills a plain data struct, writes it for one file version, and hands the bytes to a helper
 * that sizes the lists of a new session, runs the reader and returns the session with the result
 * code and the bytes left. The lists must be sized before the read, because stored indices are
 * checked against them. A result of -1 means success and a failure gives a number above the base
 * passed in, so the tests compare with that base. Intact input must also leave no bytes, which
 * shows that reader and writer agree on the layout.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "LegacyFileWriter.h"
#include "QuorlitexCore/src/IO/LegacyMeshData.h"
#include "QuorlitexCore/src/IO/LegacySessionReader.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using QuorlitexCoreTest::LegacyBytes;
using QuorlitexCoreTest::LegacyMeshData;
using QuorlitexCoreTest::LegacySnapshot;

namespace {

// Passed to the reader as its last argument and the origin of its result codes: checkpoints are
// numbered relative to it and failures are reported above it. The tests compare with this
// constant, so its value can change without touching them.
constexpr int kMeshDataTestBase = 1100;

// Outcome of one read. It owns the session, so references taken into session->m_model stay valid
// as long as this object lives; a test must keep it in a named variable while it uses them.
struct MeshDataRead {
  std::unique_ptr<Session> session = create_session();
  std::set<int> deleted;
  int result = 0;
  std::uint64_t left = 0;
};

// Reads the section into a session of two parts and two components (and, with a combined
// mesh, four half-edges).
MeshDataRead read_mesh_data_bytes(const std::string& bytes, int version, bool compact = false,
                                  const LegacyCheckpoint& checkpoint =
                                      [](const std::string&, int) { return false; }) {
  MeshDataRead r;
  KestGeometry::KestMesh& mesh = r.session->m_model;
  // Two entries make 0 and 1 the valid part and component indices. The damaged rows further down
  // rely on this when they use 2 as the first index past the end.
  mesh.m_parts.resize(2);
  mesh.m_components.resize(2);
  // With a combined mesh the half-edges of the special edges are checked too, here against 0 to 3.
  // Without it the same section is accepted although no half-edges were set up here.
  if (compact) mesh.m_halfedges.resize(4);
  std::istringstream s(bytes);
  LegacyInput in(s);
  r.result = read_legacy_mesh_data(in, *r.session, r.deleted, version, compact, checkpoint,
                                   kMeshDataTestBase);
  // Has to be asked while the string stream is alive, since the input reads from it. Zero after a
  // successful read means the section was consumed to its last byte.
  r.left = in.remaining();
  return r;
}

// A triangle: three vertices, three half-edges around face 0, a plane over it and one
// special edge.
LegacySnapshot triangle_snapshot(int key, double x) {
  // Next links run 0, 1, 2 and back to 0, prev links the other way round. The x argument moves
  // just the first vertex, which lets a test tell two snapshots with the same key apart.
  LegacySnapshot s;
  s.key = key;
  s.vertices = {{{x, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, 1, 0}, 2}};
  s.edges = {{1, 2, -1, true, 0, 0, {}}, {2, 0, -1, false, 1, 0, {2}}, {0, 1, -1, false, 2, 0, {}}};
  // Part 7 and component 6 lie outside the two-entry lists of the session, yet the read must
  // succeed: these numbers inside a snapshot are not checked against the current mesh, unlike the
  // links within the snapshot itself.
  s.faces = {{1, {0, 0, 1}, 7, 6, 5, -1, 0, 0, {}}};
  s.surfaces = {{1, {0, 0, 0}, {0, 0, 1}, 0, 0, false, {0}, 0, -1, 6, 7, 0, 3, {-1, -1, -1}, {11}}};
  s.special_edges = {{1, 6, 2}};
  return s;
}

// Every field filled with indices that name the two parts and two components.
LegacyMeshData full_mesh_data() {
  // Valid as a whole; the failure tests copy it and damage one field, so a failure can be traced
  // to that field. Some lists are unsorted or hold duplicates on purpose, because the reader's
  // handling of these is checked as well.
  LegacyMeshData d;
  d.component_pairs = {{0, 1}, {1, 0}};
  d.excluded = {1};
  d.invalid_parts = {0};
  d.deleted_parts = {1};
  d.sheet_parts = {0, 1};
  d.old_records = 2;
  // Key 4 occurs twice, with x at 0 and at 9. The read must end with two snapshots, and the x
  // value found under key 4 tells which entry was kept.
  d.snapshots = {triangle_snapshot(4, 0.0), triangle_snapshot(4, 9.0), triangle_snapshot(2, 5.0)};
  // The explicit length 7 keeps the zero and the letters behind it in the string; built from the
  // literal alone it would already end at "Sig" and the cut made by the reader would go untested.
  d.classes = {L"Power", std::wstring(L"Sig\0nal", 7)};
  // The pairs of the first net are stored in descending order and expected back as a sorted set.
  // The second net has class -1, which is accepted as no class, while class 2 fails because two
  // classes exist.
  d.nets = {{L"GND", 0, {{1, 3}, {0, 2}}}, {L"VCC", -1, {}}};
  d.drills = {{{0, 5}, {1, 6}}, {}};
  d.layers = {{1, L"Top", L"Bottom"}};
  d.frame_flag = true;
  for (int i = 0; i < 12; ++i) d.frame[i] = 0.5 * i;
  d.visibility = {{L"View", false, true, {1}, {0, 1}}};
  // Each triple is half-edge, component and surface tag. Half-edge 3 occurs twice to test
  // duplicates, and component -1 in the last one is accepted here, although -1 among the excluded
  // components fails the read.
  d.special_edges = {{3, 1, 4}, {3, 0, 9}, {2, -1, 1}};
  return d;
}

// The version must be the one later given to the reader, because the set of stored fields depends
// on it.
std::string write_mesh_data(int version, const LegacyMeshData& d) {
  LegacyBytes b;
  QuorlitexCoreTest::write_legacy_mesh_data(b, version, d);
  return b.bytes;
}

}  // namespace

// One row per version boundary of the section: each field is read from its version on, and
// what is read equals what was written.
TEST(LegacyMeshData, FieldsByVersion) {
  // For each version at which an expectation below changes, the list also holds the version just
  // before it, for example 27 and 28 for special edges or 52 and 53 for layers. A field read one
  // version too early or too late would shift the bytes after it.
  for (int version : {6, 27, 28, 29, 30, 38, 39, 42, 43, 45, 46, 47, 48, 49, 50, 51, 52, 53, 55}) {
    SCOPED_TRACE(version);
    const MeshDataRead r = read_mesh_data_bytes(write_mesh_data(version, full_mesh_data()), version);
    // An assertion that ends the test, since the code below indexes into lists that a failed read
    // may have left empty.
    ASSERT_EQ(r.result, -1);
    EXPECT_EQ(r.left, 0u);
    const KestGeometry::KestMesh& m = r.session->m_model;
    const KestECAD::EdaMeshData& board = r.session->m_eda_mesh_data;
    EXPECT_EQ(m.m_cemented_components, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
    EXPECT_EQ(m.m_excluded_components, (std::set<int>{1}));
    EXPECT_EQ(m.m_invalid_parts, version >= 48 ? std::set<int>{0} : std::set<int>{});
    // Deleted parts come back through the separate set handed to the reader, not through the mesh,
    // so the caller decides what to do with them.
    EXPECT_EQ(r.deleted, version >= 48 ? std::set<int>{1} : std::set<int>{});
    EXPECT_EQ(m.m_sheet_parts, version >= 48 ? (std::set<int>{0, 1}) : std::set<int>{});
    // Snapshots: of two entries for key 4 the first stays.
    ASSERT_EQ(m.m_state3_meshes.size(), version >= 50 ? 2u : 0u);
    if (version >= 50) {
      const KestGeometry::PointerlessState3Mesh& s = m.m_state3_meshes.at(4);
      ASSERT_EQ(s.vertices.size(), 3u);
      EXPECT_EQ(s.vertices[0].position.x, 0.0);
      EXPECT_EQ(s.vertices[2].halfedge, 2);
      ASSERT_EQ(s.halfedges.size(), 3u);
      EXPECT_EQ(s.halfedges[0].next, 1);
      EXPECT_EQ(s.halfedges[0].prev, 2);
      EXPECT_TRUE(s.halfedges[0].generator);
      EXPECT_EQ(s.halfedges[1].origin, 1);
      EXPECT_EQ(s.halfedges[1].related, (std::set<int>{2}));
      ASSERT_EQ(s.faces.size(), 1u);
      EXPECT_EQ(s.faces[0].surface_type, 1);
      EXPECT_EQ(s.faces[0].normal.z, 1.0);
      EXPECT_EQ(s.faces[0].part, 7);
      EXPECT_EQ(s.faces[0].component, 6);
      EXPECT_EQ(s.faces[0].attribute, 5);
      EXPECT_EQ(s.faces[0].partner, -1);
      EXPECT_EQ(s.faces[0].surface, 0);
      ASSERT_EQ(s.surfaces.size(), 1u);
      EXPECT_EQ(s.surfaces[0].faces, (std::set<int>{0}));
      EXPECT_EQ(s.surfaces[0].component, 6);
      EXPECT_EQ(s.surfaces[0].net, 3);
      EXPECT_EQ(s.surfaces[0].source_ids, (std::set<int>{11}));
      ASSERT_EQ(s.special_electric_edges.size(), 1u);
      EXPECT_EQ(s.special_electric_edges.begin()->component_index, 6);
      // The snapshot under key 2 has its own x of 5, so the dropped duplicate of key 4 did not
      // shift or overwrite the entry stored after it.
      EXPECT_EQ(m.m_state3_meshes.at(2).vertices[0].position.x, 5.0);
    }
    // Board data: classes from 43, nets from 39 (their class from 43), drills from 51,
    // layers from 53. A class name with an embedded zero is cut there.
    if (version >= 43) {
      ASSERT_EQ(board.net_classes.size(), 2u);
      EXPECT_EQ(board.net_classes[0].name, L"Power");
      EXPECT_EQ(board.net_classes[1].name, L"Sig");
    } else {
      EXPECT_TRUE(board.net_classes.empty());
    }
    ASSERT_EQ(board.nets.size(), version >= 39 ? 2u : 0u);
    if (version >= 39) {
      EXPECT_EQ(board.nets[0].name, L"GND");
      EXPECT_EQ(board.nets[0].net_class, version >= 43 ? 0 : -1);
      EXPECT_EQ(board.nets[0].pairs, (KestECAD::ComponentSurfaceSet{{0, 2}, {1, 3}}));
      EXPECT_TRUE(board.nets[1].pairs.empty());
    }
    // The second drill has no pairs but still counts as an entry; the reader must keep it so that
    // later drills would hold their positions.
    ASSERT_EQ(board.drills.size(), version >= 51 ? 2u : 0u);
    if (version >= 51) {
      EXPECT_EQ(board.drills[0].pairs, (KestECAD::ComponentSurfaceSet{{0, 5}, {1, 6}}));
    }
    ASSERT_EQ(board.layers.size(), version >= 53 ? 1u : 0u);
    if (version >= 53) {
      EXPECT_EQ(board.layers[0].component, 1u);
      EXPECT_EQ(board.layers[0].name, L"Top");
      EXPECT_EQ(board.layers[0].second_text, L"Bottom");
    }
    // The frame from 46; before it every double is the largest finite one.
    EXPECT_EQ(m.m_frame_valid, version >= 46);
    for (int i = 0; i < 12; ++i) {
      // The twelve doubles are four vectors of three: i / 3 picks the vector and i % 3 the
      // coordinate. For i = 7 that is y of vector 2, expected to be 3.5 from version 46 on. Halves
      // are exact in binary, so comparing with == is sound.
      const KestGeometry::Vec3& p = m.m_frame[static_cast<std::size_t>(i / 3)];
      const double v = i % 3 == 0 ? p.x : i % 3 == 1 ? p.y : p.z;
      EXPECT_EQ(v, version >= 46 ? 0.5 * i : std::numeric_limits<double>::max()) << i;
    }
    ASSERT_EQ(m.m_legacy_visibility_records.size(), version >= 47 ? 1u : 0u);
    if (version >= 47) {
      const KestGeometry::LegacyVisibilityRecord& v = m.m_legacy_visibility_records[0];
      EXPECT_EQ(v.name, L"View");
      EXPECT_FALSE(v.default_visible);
      EXPECT_TRUE(v.default_opaque);
      EXPECT_EQ(v.visible_components, (std::vector<int>{1}));
      EXPECT_EQ(v.transparent_components, (std::vector<int>{0, 1}));
    }
    // Special edges from 28; of two with the same half-edge the first stays.
    ASSERT_EQ(m.m_special_electric_edges.size(), version >= 28 ? 2u : 0u);
    if (version >= 28) {
      // The set is ordered and the kept half-edges are 2 and 3, so the last element is the one for
      // half-edge 3. Tag 4 instead of 9 shows that the first of the two stored entries won.
      const KestGeometry::SpecialElectricEdge& e = *m.m_special_electric_edges.rbegin();
      EXPECT_EQ(e.halfedge_id, 3);
      EXPECT_EQ(e.component_index, 1);
      EXPECT_EQ(e.surface_tag, 4);
    }
  }
}

// Cuts the section right after each field except the last, where the file ends cleanly between two
// values and a missing check would be easiest to overlook. The deleted parts must be empty even
// when the cut lies far behind them, so a caller cannot act on a list from a failed read.
TEST(LegacyMeshData, EveryCutFailsAndTheDeletedPartsAreFreed) {
  LegacyBytes b;
  QuorlitexCoreTest::write_legacy_mesh_data(b, 55, full_mesh_data());
  // The whole section must read successfully first, otherwise the failures below would prove
  // nothing about the cuts.
  ASSERT_EQ(read_mesh_data_bytes(b.bytes, 55).result, -1);
  for (std::size_t end : b.field_ends) {
    if (end == b.bytes.size()) continue;
    const MeshDataRead r = read_mesh_data_bytes(b.bytes.substr(0, end), 55);
    EXPECT_GT(r.result, kMeshDataTestBase) << "cut at " << end;
    EXPECT_TRUE(r.deleted.empty()) << "cut at " << end;
  }
}

// Stored indices that name nothing, and damaged counts, fail the read before anything is
// used or allocated.
TEST(LegacyMeshData, IndicesOutsideTheirListsAndDamagedCountsFail) {
  // The lambdas capture nothing and therefore convert to plain function pointers. The text in what
  // labels a failure and also selects the one row whose bytes are patched after writing.
  struct Row {
    const char* what;
    void (*damage)(LegacyMeshData&);
    bool compact;
  };
  // The indices sit at or past an edge of their list: 2 with two components, 3 with the three
  // half-edges of a snapshot, 4 with the four of the combined mesh, or a negative number. Just the
  // half-edge row needs the combined mesh, because that check is made against its list.
  const Row rows[] = {
      {"component pair", [](LegacyMeshData& d) { d.component_pairs[1].second = 2; }, false},
      {"excluded component", [](LegacyMeshData& d) { d.excluded = {-1}; }, false},
      {"deleted part", [](LegacyMeshData& d) { d.deleted_parts = {2}; }, false},
      {"sheet part", [](LegacyMeshData& d) { d.sheet_parts = {0, 5}; }, false},
      {"snapshot twin", [](LegacyMeshData& d) { d.snapshots[0].edges[1].twin = 3; }, false},
      {"snapshot origin", [](LegacyMeshData& d) { d.snapshots[2].edges[0].origin = -2; }, false},
      {"snapshot face loop", [](LegacyMeshData& d) { d.snapshots[0].faces[0].inner_loops = {9}; },
       false},
      {"snapshot related", [](LegacyMeshData& d) { d.snapshots[0].edges[0].related = {-1}; }, false},
      {"snapshot B-rep face", [](LegacyMeshData& d) { d.snapshots[0].surfaces[0].faces = {1}; },
       false},
      {"snapshot special edge", [](LegacyMeshData& d) { d.snapshots[0].special_edges = {{3, 0, 0}}; },
       false},
      {"net class", [](LegacyMeshData& d) { d.nets[1].net_class = 2; }, false},
      {"net component", [](LegacyMeshData& d) { d.nets[0].pairs = {{2, 0}}; }, false},
      {"drill component", [](LegacyMeshData& d) { d.drills[1] = {{-1, 0}}; }, false},
      {"layer component", [](LegacyMeshData& d) { d.layers[0].component = 2; }, false},
      {"visibility component", [](LegacyMeshData& d) { d.visibility[0].second = {0, 7}; }, false},
      {"special edge component", [](LegacyMeshData& d) { d.special_edges[0][1] = 2; }, false},
      {"special edge half-edge", [](LegacyMeshData& d) { d.special_edges[2][0] = 4; }, true},
      {"negative pair count", [](LegacyMeshData& d) { d.component_pairs.clear(); }, false},
  };
  for (const Row& row : rows) {
    LegacyMeshData d = full_mesh_data();
    row.damage(d);
    std::string bytes = write_mesh_data(55, d);
    // A list cannot have a negative size, so the count is patched in the finished bytes. It works
    // because the pair count is the first field of the section; all bytes of -1 are 0xFF, so byte
    // order does not matter.
    if (std::string(row.what) == "negative pair count") {
      const std::int32_t n = -1;
      std::memcpy(bytes.data(), &n, 4);
    }
    const MeshDataRead r = read_mesh_data_bytes(bytes, 55, row.compact);
    EXPECT_GT(r.result, kMeshDataTestBase) << row.what;
    // Several rows do their damage in the snapshots or later, after valid deleted parts were
    // stored, so the set has to be emptied on failure and not merely left unfilled.
    EXPECT_TRUE(r.deleted.empty()) << row.what;
  }
  // The same special edges are fine against a combined mesh of four half-edges.
  EXPECT_EQ(read_mesh_data_bytes(write_mesh_data(55, full_mesh_data()), 55, true).result, -1);
  // Huge counts of every counted field fail without allocating.
  for (int field = 0; field < 6; ++field) {
    LegacyBytes b;
    const std::int32_t huge = INT_MAX;
    b.i32(field == 0 ? huge : 0).i32(field == 1 ? huge : 0);  // pairs, excluded
    b.i32(0).i32(0).i32(0).i32(field == 2 ? huge : 0);          // part sets, old records
    b.put<std::uint32_t>(field == 3 ? 0xFFFFFFFFu : 0u);       // snapshots
    b.i32(field == 4 ? huge : 0).i32(field == 5 ? huge : 0);    // classes, nets
    const MeshDataRead r = read_mesh_data_bytes(b.bytes, 55);
    EXPECT_GT(r.result, kMeshDataTestBase) << field;
  }
}

TEST(LegacyMeshData, CheckpointAndArchivePoll) {
  const std::string bytes = write_mesh_data(55, full_mesh_data());
  const MeshDataRead stopped = read_mesh_data_bytes(
      bytes, 55, false, [](const std::string&, int n) { return n == kMeshDataTestBase - 1; });
  // The result is the number of the stopping checkpoint plus 2: the stop at base - 1 gives base +
  // 1, which still lies above the base like other failures.
  EXPECT_EQ(stopped.result, kMeshDataTestBase + 1);
  // An archive poll that says stop: the serializer-encoded blocks read nothing and leave
  // their targets as they were; the reader neither crashes nor reads through the file.
  const MeshDataRead r = read_mesh_data_bytes(
      bytes, 55, false, [](const std::string&, int n) { return n == 318; });
  // Both outcomes are allowed. A skipped block leaves its bytes in the stream, so the fields after
  // it are read from the wrong place: that either fails or ends with bytes unread, depending on
  // what those bytes happen to hold.
  EXPECT_TRUE(r.result > kMeshDataTestBase || r.left != 0u);
  EXPECT_TRUE(r.session->m_model.m_state3_meshes.empty());
  EXPECT_TRUE(r.session->m_eda_mesh_data.layers.empty());
}

namespace {

// Same role as the base above, with the same scheme of results, for the section of conductive
// elements.
constexpr int kElementsTestBase = 1201;

// Counterpart of MeshDataRead; this section has no deleted parts to hand back.
struct ElementsRead {
  std::unique_ptr<Session> session = create_session();
  int result = 0;
  std::uint64_t left = 0;
};

// Reads the section against a combined mesh of four faces, three B-reps and six half-edges.
ElementsRead read_elements_bytes(const std::string& bytes, int version,
                                 const LegacyCheckpoint& checkpoint =
                                     [](const std::string&, int) { return false; }) {
  ElementsRead r;
  KestGeometry::KestMesh& mesh = r.session->m_model;
  // These sizes give valid faces 0 to 3, B-reps 0 to 2 and half-edges 0 to 5. The damaged rows use
  // 4, -1 and 6 against them.
  mesh.m_faces.resize(4);
  mesh.m_surfaces.resize(3);
  mesh.m_halfedges.resize(6);
  std::istringstream s(bytes);
  LegacyInput in(s);
  r.result = read_legacy_conductive_elements(in, *r.session, version, checkpoint,
                                             kElementsTestBase);
  r.left = in.remaining();
  return r;
}

// Six elements, pair distances in both forms, both pair sets and two old lists.
QuorlitexCoreTest::LegacyElements full_elements() {
  QuorlitexCoreTest::LegacyElements e;
  // The three sets of an element are faces, B-reps and electric edges. Elements 3 and 4 are
  // entirely empty and must survive the read, because pairs refer to elements by position.
  e.elements = {{{0, 1}, {2}, {5}}, {{2}, {}, {}}, {{3}, {0, 1}, {}}, {{}, {}, {}}, {{}, {}, {}},
                {{0}, {}, {0}}};
  // Exercises the ordering of pairs: (5, 2) is stored in reverse, and (0, 1) appears a second time
  // as (1, 0) with another distance, so both have to meet in one entry.
  e.distances = {{5, 2, 1.5}, {0, 1, 0.0}, {1, 0, 2.5}};
  // c = 6: a 4 by 4 matrix; the largest double means no distance, NaN is kept.
  e.matrix_count = 6;
  // The part of the matrix above the diagonal, row by row: (0,1) = 1, (0,2) = none, (0,3) = NaN,
  // (1,2) = 2, (1,3) = 3, (2,3) = none. Six values are stored and four distances remain.
  e.matrix = {1.0, std::numeric_limits<double>::max(), std::nan(""), 2.0, 3.0,
              std::numeric_limits<double>::max()};
  e.never_connected = {{3, 1}};
  // One pair in both orders, which must end as a single entry in the set.
  e.always_connected = {{0, 4}, {4, 0}};
  e.old_lists = {{1, 2}, {}};
  e.current_domain = 2;
  return e;
}

std::string write_elements(int version, const QuorlitexCoreTest::LegacyElements& e) {
  LegacyBytes b;
  QuorlitexCoreTest::write_legacy_conductive_elements(b, version, e);
  return b.bytes;
}

using ElementPair = QuorlitexCore::Meta::ConductiveElementPair;

}  // namespace

TEST(LegacyConductiveElements, FieldsByVersion) {
  // Expected values change at 7, 28, 45 and 55. Between 24 and 25, and between 43 and 44, none
  // does, so there a misread shows through the result code, the bytes left or wrong values in
  // later fields.
  for (int version : {6, 7, 24, 25, 27, 28, 43, 44, 45, 54, 55}) {
    SCOPED_TRACE(version);
    const ElementsRead r = read_elements_bytes(write_elements(version, full_elements()), version);
    ASSERT_EQ(r.result, -1);
    EXPECT_EQ(r.left, 0u);
    const Meta::ConductiveElementData& data = r.session->m_conductive_element_data;
    ASSERT_EQ(data.elements.size(), 6u);
    EXPECT_EQ(data.elements[0].faces(), (std::set<int>{0, 1}));
    EXPECT_EQ(data.elements[2].faces(), (std::set<int>{3}));
    // Below 28 every element has faces only.
    EXPECT_EQ(data.elements[0].global_breps(), version >= 28 ? std::set<int>{2} : std::set<int>{});
    EXPECT_EQ(data.elements[5].electric_edges(), version >= 28 ? std::set<int>{0} : std::set<int>{});
    const auto& d = data.pair_distances;
    if (version >= 45) {
      // (5, 2) is kept under (2, 5); a later entry for a pair overwrites.
      ASSERT_EQ(d.size(), 2u);
      EXPECT_EQ(d.at(ElementPair(2, 5)).value, 1.5);
      EXPECT_EQ(d.at(ElementPair(0, 1)).value, 2.5);
    } else if (version >= 7) {
      // Versions 7 to 44 take the matrix form, so the distances differ from those of the list form
      // although both come from the same test data.
      ASSERT_EQ(d.size(), 4u);
      EXPECT_EQ(d.at(ElementPair(0, 1)).value, 1.0);
      EXPECT_EQ(d.count(ElementPair(0, 2)), 0u);
      // NaN is unequal to itself, so an equality check would fail here even for a correct read.
      EXPECT_TRUE(std::isnan(d.at(ElementPair(0, 3)).value));
      EXPECT_EQ(d.at(ElementPair(1, 3)).value, 3.0);
      EXPECT_EQ(d.count(ElementPair(2, 3)), 0u);
    } else {
      EXPECT_TRUE(d.empty());
    }
    EXPECT_EQ(data.never_connected,
              version >= 55 ? Meta::ConductiveElementPairSet{ElementPair(1, 3)}
                            : Meta::ConductiveElementPairSet{});
    EXPECT_EQ(data.always_connected.size(), version >= 55 ? 1u : 0u);
    // Expected in all tested versions. As it depends on the position reached in the stream, it
    // also notices a field before it that was read with the wrong size.
    EXPECT_EQ(r.session->get_current_domain_index(), 2);
  }
}

TEST(LegacyConductiveElements, MatrixSizeFollowsTheStoredPairCount) {
  struct Row {
    std::int32_t c;
    std::size_t doubles;
  };
  // The reader derives the matrix size n from the stored count c as the largest n with n(n-1)/2
  // not above c, then reads exactly that many doubles. For c = 4 that is n = 3 and 3 doubles, as 4
  // by 4 would need 6; for c = 7 it is n = 4 and 6 doubles.
  for (const Row& row : {Row{0, 0}, Row{1, 1}, Row{3, 3}, Row{4, 3}, Row{6, 6}, Row{7, 6}}) {
    QuorlitexCoreTest::LegacyElements e = full_elements();
    e.matrix_count = row.c;
    e.matrix.assign(row.doubles, 0.25);
    const ElementsRead r = read_elements_bytes(write_elements(30, e), 30);
    EXPECT_EQ(r.result, -1) << row.c;
    EXPECT_EQ(r.left, 0u) << row.c;
    // Holds because 0.25 is not the largest double, so no value is dropped, and because each
    // matrix position names a different pair.
    EXPECT_EQ(r.session->m_conductive_element_data.pair_distances.size(), row.doubles) << row.c;
  }
}

TEST(LegacyConductiveElements, BadIndicesCountsAndCutsFail) {
  struct Row {
    const char* what;
    int version;
    void (*damage)(QuorlitexCoreTest::LegacyElements&);
  };
  const Row rows[] = {
      {"face", 55, [](QuorlitexCoreTest::LegacyElements& e) { e.elements[1].faces = {4}; }},
      {"B-rep", 55, [](QuorlitexCoreTest::LegacyElements& e) { e.elements[2].breps = {-1}; }},
      {"edge", 55, [](QuorlitexCoreTest::LegacyElements& e) { e.elements[0].edges = {6}; }},
      {"distance pair", 55, [](QuorlitexCoreTest::LegacyElements& e) { e.distances = {{6, 0, 1.0}}; }},
      {"matrix beyond the elements", 30,
       [](QuorlitexCoreTest::LegacyElements& e) {
         // A count of 3 means a 3 by 3 matrix, which refers to an element 2, but just elements 0
         // and 1 exist. The doubles are all present, so it is the index that fails and not the
         // length of the file.
         e.elements.resize(2);
         e.matrix_count = 3;
         e.matrix = {1.0, 2.0, 3.0};
       }},
      {"pair set", 55, [](QuorlitexCoreTest::LegacyElements& e) { e.always_connected = {{0, 9}}; }},
      {"negative element count", 55,
       [](QuorlitexCoreTest::LegacyElements& e) { e.elements.clear(); }},
  };
  for (const Row& row : rows) {
    QuorlitexCoreTest::LegacyElements e = full_elements();
    row.damage(e);
    std::string bytes = write_elements(row.version, e);
    // Patched after writing, as with the pair count above; the element count is the first field of
    // this section.
    if (std::string(row.what) == "negative element count") {
      const std::int32_t n = -5;
      std::memcpy(bytes.data(), &n, 4);
    }
    EXPECT_GT(read_elements_bytes(bytes, row.version).result, kElementsTestBase) << row.what;
  }
  // These versions cover different layouts: 20 stores faces and a matrix, 43 adds B-reps and
  // edges, and 55 stores the distances as a list and has the pair sets.
  for (int version : {20, 43, 55}) {
    LegacyBytes b;
    QuorlitexCoreTest::write_legacy_conductive_elements(b, version, full_elements());
    ASSERT_EQ(read_elements_bytes(b.bytes, version).result, -1);
    for (std::size_t end : b.field_ends) {
      if (end == b.bytes.size()) continue;
      EXPECT_GT(read_elements_bytes(b.bytes.substr(0, end), version).result, kElementsTestBase)
          << version << " cut at " << end;
    }
  }
  // Huge counts: elements, pair distances, pair sets, old lists.
  {
    LegacyBytes b;
    b.i32(INT_MAX);
    EXPECT_GT(read_elements_bytes(b.bytes, 55).result, kElementsTestBase);
    LegacyBytes p;
    // Multiplying INT64_MAX by an entry size above one exceeds 64 bits, so the test also covers a
    // size check that would have to avoid that product.
    p.i32(0).i64(INT64_MAX);
    EXPECT_GT(read_elements_bytes(p.bytes, 55).result, kElementsTestBase);
    LegacyBytes s;
    // No elements and no distances, then 2^40 pairs for the first pair set, a count that does not
    // even fit in 32 bits.
    s.i32(0).i64(0).i64(1LL << 40);
    EXPECT_GT(read_elements_bytes(s.bytes, 55).result, kElementsTestBase);
    LegacyBytes o;
    // In version 30 this is no elements, an empty matrix, one old list, and then a length of -2
    // for that list.
    o.i32(0).i32(0).i32(1).i32(-2);
    EXPECT_GT(read_elements_bytes(o.bytes, 30).result, kElementsTestBase);
    LegacyBytes m;
    m.i32(0).i32(INT_MAX);
    EXPECT_GT(read_elements_bytes(m.bytes, 30).result, kElementsTestBase);
  }
  // The checkpoint before the pair distances and the one of each old list stop the read.
  const std::string bytes = write_elements(30, full_elements());
  for (int checkpoint_number : {kElementsTestBase + 4, kElementsTestBase + 19}) {
    const ElementsRead r = read_elements_bytes(
        bytes, 30, [checkpoint_number](const std::string&, int n) { return n == checkpoint_number; });
    // The same offset of 2 as in the mesh section: a stop at base + 4 returns base + 6. The number
    // of the checkpoint can thus be recovered from the result.
    EXPECT_EQ(r.result, checkpoint_number + 2);
  }
}
