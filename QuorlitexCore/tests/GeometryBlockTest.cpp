/*
 * Round-trips and damages the stored geometry of a session, which is a mesh record followed by
 * board data. Helpers write a session or a bare mesh into a byte string and read it back, and
 * builder_mesh supplies a model with its links, maps and tables filled in. Tests compare the
 * result field by field, patch bytes at known offsets, or break the mesh in memory before writing,
 * since writing lets such meshes through and the load has to reject them. Several tests run with 2
 * and with 360 placements, because a large mesh has its half-edges read beside its faces and
 * vertices.
 */
#include "QuorlitexCore/src/IO/GeometryBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GeometryBlockTestSupport.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/GeometryRecords.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/serialization/SerializerException.h"
#include "foundation/threads/HelperThreads.h"

namespace QuorlitexCore::IO::test {
namespace {

using KestGeometry::KestMesh;

std::unique_ptr<Session> new_session() {
  return std::make_unique<Session>(kSessionFormatVersion, kUnstoredProductVersion);
}

// The mesh record comes first and the board data follows it, which is what lets other tests build
// a block by appending encoded board data to the result of mesh_bytes.
std::string write_block(const Session& session) {
  VectorOutputStream s;
  BlockOutputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
  write_geometry_block(session, a);
  return std::string(s.bytes.begin(), s.bytes.end());
}

// Records the set it is handed instead of removing parts.
class FakeRemover final : public DeletedPartsRemover {
 public:
  void remove_deleted_parts(Session&, const std::set<int>& deleted) override {
    ++calls;
    seen = deleted;
  }
  int calls = 0;
  std::set<int> seen;
};

// The version says how the bytes are to be interpreted, not how they were written, so a test can
// read one string as several formats. Without a remover the block goes through
// read_geometry_block, which uses the session's own.
void read_block(const std::string& bytes, Session& session, int version = kSessionFormatVersion,
                DeletedPartsRemover* remover = nullptr) {
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive a(s, KestUtil::never_cancel, version);
  if (remover != nullptr)
    read_geometry_block_with(session, a, *remover);
  else
    read_geometry_block(session, a);
}

std::string mesh_bytes(const KestMesh& mesh) {
  VectorOutputStream s;
  BlockOutputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
  write_mesh_record(mesh, a);
  return std::string(s.bytes.begin(), s.bytes.end());
}

// Reads a bare mesh record with no board data behind it. The wrapper that read_mesh_record takes
// lives for this call, and whatever it gathered about deleted parts is dropped with it.
void read_mesh(const std::string& bytes, KestMesh& mesh, int version = kSessionFormatVersion) {
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive a(s, KestUtil::never_cancel, version);
  ArchiveWithDeletedParts<KestUtil::ArrayInputStream> with_deleted(a);
  read_mesh_record(mesh, with_deleted);
}

// Offsets inside an empty-mesh record with name "m".
constexpr std::size_t kCountsOffset = 4 + 5 + 48;

// One part placed twice (or `placements` times) under one assembly, every placement in the
// compact mesh, a board net on the first placement, related maps, a state mesh, a frame and a
// special edge.
KestMesh builder_mesh(int placements = 2) {
  KestMesh mesh(kSessionFormatVersion);
  // This name is four characters longer than the "m" that kCountsOffset is made for, which is why
  // tests on this mesh add 4 to that offset.
  mesh.m_name = "model";
  const KestGeometryTest::TestSolid box = KestGeometryTest::make_cube(1.0);
  const int part = KestGeometryTest::add_test_part(mesh, box, "box");
  KestMath::Transformation shifted = KestMath::Transformation::identity();
  // Element 3 is the shift along x. It has to agree with the 5.0 * k by which the compact body of
  // placement k is translated further down.
  shifted.elements()[3] = 5.0;
  mesh.m_components.push_back(mesh.m_components[0]);
  mesh.m_components[1].transformation = shifted;
  mesh.m_components[1].name = "second";
  // Part and components name each other by index, so this list has to hold the same components
  // whose part_index is this part; the loop below extends both sides together.
  mesh.m_parts[0].component_indices = {0, 1};
  // Two components exist already, so further ones start at 2. With 360 placements the last index
  // is 359 and its shift along x is 5 * 359 = 1795.
  for (int k = 2; k < placements; ++k) {
    mesh.m_components.push_back(mesh.m_components[1]);
    mesh.m_components.back().transformation.elements()[3] = 5.0 * k;
    mesh.m_parts[0].component_indices.push_back(k);
  }
  // Index 0 becomes valid with the assembly created next; the children added below are the other
  // direction of the same relation.
  for (auto& c : mesh.m_components) c.parent_assembly = 0;
  KestGeometry::KestAssembly& a = mesh.m_assemblies.emplace_back();
  a.set_index(0);
  a.set_name("top");
  a.set_root(true);
  a.insert_part_index(part);
  // There are at least two components even for placements = 1, and std::max keeps the children and
  // bodies in step with them.
  for (int k = 0; k < std::max(placements, 2); ++k) {
    a.add_child(k, false);
    a.insert_component_index(k);
    KestGeometryTest::append_compact_body(box.translated({5.0 * k, 0, 0}), mesh, part, k);
  }
  // A cube has 6 surfaces and bodies are appended in placement order, so the quotient is the
  // placement and the remainder the surface within it: surface 7 gives (1, 1).
  for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i)
    mesh.m_global_surfaces.emplace_back(static_cast<int>(i / box.surfaces.size()),
                                        static_cast<int>(i % box.surfaces.size()));
  // These maps hold pointers into the element vectors, so they are filled after the last body is
  // appended; growing a vector can move its elements and leave earlier pointers dangling.
  mesh.m_related_halfedges[0] = {&mesh.m_halfedges[1], &mesh.m_halfedges[2]};
  mesh.m_related_vertices[3] = {&mesh.m_vertices[0]};
  // The key is a face and the half-edge starts an inner loop of it, so both must belong together:
  // half-edge 4 lies on face 1. This entry also makes face 1 count as not convex when it is
  // written.
  mesh.m_related_halfedges_2[1] = {&mesh.m_halfedges[4]};
  mesh.m_faces[1].flag = 1;
  // The state mesh has a vertex and a face but no half-edges, so -1 is the one reference to a
  // half-edge it can hold; even 0 would fail the load.
  mesh.m_state3_meshes[0].vertices = {{{1, 2, 3}, -1}};
  mesh.m_state3_meshes[0].faces.emplace_back().inner_loops = {-1};  // a missing loop start
  mesh.m_special_electric_edges = {{2, 0, -1}};
  mesh.m_frame_valid = true;
  mesh.m_frame = {KestGeometry::Vec3{1, 2, 3}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
  mesh.m_excluded_components = {1};
  mesh.m_cemented_components = {{0, 1}};
  mesh.m_sheet_parts = {0};
  mesh.set_current_state(3);
  return mesh;
}

// Two meshes hold their elements at different addresses, so links are compared by the id of their
// target, with -1 for a null link.
template <class T>
int id(const T* p) {
  return p != nullptr ? p->id : -1;
}

// Elements are compared by value and by the ids they link to. An ASSERT here leaves this helper
// alone, not the calling test, which goes on to its next statement.
void expect_same_mesh(const KestMesh& a, const KestMesh& b) {
  EXPECT_EQ(a.current_state(), b.current_state());
  EXPECT_EQ(a.m_name, b.m_name);
  // The sizes must match before the loop, which uses the indices of one mesh on the other.
  ASSERT_EQ(a.m_faces.size(), b.m_faces.size());
  for (std::size_t i = 0; i < a.m_faces.size(); ++i) {
    const auto& x = a.m_faces[i];
    const auto& y = b.m_faces[i];
    SCOPED_TRACE(i);
    EXPECT_EQ((std::array{x.id, x.surface, x.attribute, x.component, x.part, int(x.type),
                          x.partner, x.partner_key, int(x.flag), id(x.halfedge)}),
              (std::array{y.id, y.surface, y.attribute, y.component, y.part, int(y.type),
                          y.partner, y.partner_key, int(y.flag), id(y.halfedge)}));
    EXPECT_EQ(x.normal, y.normal);
  }
  ASSERT_EQ(a.m_halfedges.size(), b.m_halfedges.size());
  for (std::size_t i = 0; i < a.m_halfedges.size(); ++i) {
    const auto& x = a.m_halfedges[i];
    const auto& y = b.m_halfedges[i];
    EXPECT_EQ((std::array{x.id, int(x.flag), x.edge_fan, id(x.origin), id(x.twin), id(x.next),
                          id(x.prev), id(x.face)}),
              (std::array{y.id, int(y.flag), y.edge_fan, id(y.origin), id(y.twin), id(y.next),
                          id(y.prev), id(y.face)}));
  }
  ASSERT_EQ(a.m_vertices.size(), b.m_vertices.size());
  for (std::size_t i = 0; i < a.m_vertices.size(); ++i) {
    EXPECT_EQ(a.m_vertices[i].position, b.m_vertices[i].position);
    EXPECT_EQ(id(a.m_vertices[i].halfedge), id(b.m_vertices[i].halfedge));
  }
  // Turns lists of pointers into lists of ids under ordered keys. A key with an empty list gets no
  // entry, so an empty list and an absent key compare equal here; tests that care about the
  // difference look at the map itself.
  auto ids_of = [](const auto& map) {
    std::map<int, std::vector<int>> out;
    for (const auto& [k, list] : map)
      for (const auto* p : list) out[k].push_back(id(p));
    return out;
  };
  EXPECT_EQ(ids_of(a.m_related_halfedges), ids_of(b.m_related_halfedges));
  EXPECT_EQ(ids_of(a.m_related_vertices), ids_of(b.m_related_vertices));
  EXPECT_EQ(ids_of(a.m_related_halfedges_2), ids_of(b.m_related_halfedges_2));
  // Surfaces, parts, components and assemblies are compared through their encoded bytes, so a
  // difference shows up as far as the encoding carries it.
  EXPECT_EQ(encode_at(a.m_surfaces), encode_at(b.m_surfaces));
  EXPECT_EQ(encode_at(a.m_parts), encode_at(b.m_parts));
  EXPECT_EQ(encode_at(a.m_components), encode_at(b.m_components));
  EXPECT_EQ(encode_at(a.m_assemblies), encode_at(b.m_assemblies));
  EXPECT_EQ(a.m_cemented_components, b.m_cemented_components);
  EXPECT_EQ(a.m_excluded_components, b.m_excluded_components);
  EXPECT_EQ(a.m_invalid_parts, b.m_invalid_parts);
  EXPECT_EQ(a.m_sheet_parts, b.m_sheet_parts);
  EXPECT_EQ(a.m_global_surfaces, b.m_global_surfaces);
  EXPECT_EQ(encode_at(a.m_state3_meshes), encode_at(b.m_state3_meshes));
  EXPECT_EQ(a.m_frame_valid, b.m_frame_valid);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.m_frame[i], b.m_frame[i]);
  EXPECT_EQ(encode_at(a.m_special_electric_edges), encode_at(b.m_special_electric_edges));
}

// ---- whole block ---------------------------------------------------------------------------

TEST(GeometryBlock, EmptySessionWritesMeshAndBoardDataAndReadsDefaultAssembly) {
  auto session = new_session();
  const std::string bytes = write_block(*session);
  // 221 bytes of mesh record and 16 zero bytes of empty board data. The fixed numbers make a
  // change of the stored layout show up here first.
  ASSERT_EQ(bytes.size(), 221u + 16u);
  EXPECT_EQ(bytes.substr(221), std::string(16, '\0'));
  // A frame never set: flag 0, then 12 times the largest finite double.
  std::string unset_frame(1, '\0');
  for (int i = 0; i < 12; ++i) unset_frame += raw(std::numeric_limits<double>::max());
  // One flag byte and 12 * 8 bytes make the 97 bytes of the frame, which ends 4 bytes before the
  // end of the mesh record and so starts at 221 - 4 - 97 = 120.
  EXPECT_EQ(bytes.substr(221 - 4 - 97, 97), unset_frame);

  auto loaded = new_session();
  read_block(bytes, *loaded);
  // The written session had no assembly. Reading adds a root one with index 0 and the name of the
  // mesh, so this is a case where the loaded model differs from the stored one.
  ASSERT_EQ(loaded->m_model.m_assemblies.size(), 1u);
  const auto& root = loaded->m_model.m_assemblies[0];
  EXPECT_EQ(root.index(), 0);
  EXPECT_EQ(root.name(), session->m_model.m_name);
  EXPECT_TRUE(root.is_root());
  EXPECT_TRUE(root.children().empty());
  EXPECT_FALSE(loaded->m_model.m_frame_valid);
  EXPECT_EQ(loaded->m_model.m_frame[3].z, std::numeric_limits<double>::max());
}

// Also a mesh large enough for its half-edges to be read beside its faces and vertices, and
// read again and again (the faces and vertices made by whichever thread comes first).
TEST(GeometryBlock, BuilderMeshRoundTripsFieldByField) {
  for (const int placements : {2, 360}) {
    SCOPED_TRACE(placements);
    auto session = new_session();
    session->m_model = builder_mesh(placements);
    // The net holds the pair (0, 1), component 0 and its surface 1. Both exist in the mesh, which
    // the check of references after the read requires.
    session->m_eda_mesh_data.nets.emplace_back(L"GND", -1, KestECAD::ComponentSurfaceSet{{0, 1}});
    const std::string bytes = write_block(*session);
    // One round is enough for the small mesh. The large one is read 8 times, since the way the
    // work is shared between threads can differ from read to read.
    for (int round = 0; round < (placements == 2 ? 1 : 8); ++round) {
      auto loaded = new_session();
      read_block(bytes, *loaded);
      expect_same_mesh(session->m_model, loaded->m_model);
      EXPECT_EQ(loaded->m_eda_mesh_data, session->m_eda_mesh_data);
      EXPECT_EQ(loaded->m_model.m_components[1].name, std::optional<std::string>("second"));
      // Written again, the loaded session gives the same bytes.
      EXPECT_EQ(write_block(*loaded), bytes);
    }
  }
}

// Helpers ending jobs all the while a long mesh is read take its faces and vertices at any
// moment, or leave them to the reading thread, which makes its half-edges: every read gives the
// mesh that was written.
TEST(GeometryBlock, ElementsMadeByHelpersEndingJobsMeanwhileAreTheMesh) {
  auto session = new_session();
  session->m_model = builder_mesh(360);
  const KestMesh& mesh = session->m_model;
  const std::string bytes = write_block(*session);
  std::atomic<bool> reading{true};
  std::vector<std::thread> churn;
  // Declared after the flag and the threads, so it runs before they are destroyed. An ASSERT below
  // can leave the test early, and destroying a thread that was not joined would end the program.
  const KestUtil::ScopeGuard joined([&] {
    reading = false;
    for (std::thread& t : churn) t.join();
  });
  for (int i = 0; i < 2; ++i) {
    // The threads submit empty jobs and wait for them until the flag drops, so helpers keep
    // finishing work, and becoming free to take more, at arbitrary moments of a read.
    churn.emplace_back([&reading] {
      while (reading) KestUtil::run_on_helper([] {}).wait();
    });
  }
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    auto loaded = new_session();
    read_block(bytes, *loaded);
    const KestMesh& m = loaded->m_model;
    ASSERT_EQ(m.m_faces.size(), mesh.m_faces.size());
    ASSERT_EQ(m.m_halfedges.size(), mesh.m_halfedges.size());
    ASSERT_EQ(m.m_vertices.size(), mesh.m_vertices.size());
    // The sizes are checked in each round, the costly comparison of the whole mesh in rounds 0,
    // 25, 50 and 75.
    if (round % 25 == 0) expect_same_mesh(mesh, m);
  }
}

TEST(GeometryBlock, ComponentsWithoutAssembliesGetTheDefaultAssembly) {
  KestMesh mesh = builder_mesh();
  mesh.m_assemblies.clear();
  // The components must let go of assembly 0 as well, or they would refer to one that no longer
  // exists.
  for (auto& c : mesh.m_components) c.parent_assembly = -1;
  KestMesh back(kSessionFormatVersion);
  read_mesh(mesh_bytes(mesh), back);
  ASSERT_EQ(back.m_assemblies.size(), 1u);
  const auto& root = back.m_assemblies[0];
  EXPECT_EQ(root.name(), "model");
  // The flag of a child tells an assembly (true) from a component (false), so both entries here
  // are components. The single part is listed once although two components place it.
  EXPECT_EQ(root.children(), (std::vector<KestGeometry::KestAssembly::Child>{{0, false}, {1, false}}));
  EXPECT_EQ(root.component_indices(), (std::set<int>{0, 1}));
  EXPECT_EQ(root.part_indices(), (std::set<int>{0}));
}

// The default assembly holds every component as a child in order and every part they place
// once, whatever order the parts come in.
TEST(GeometryBlock, DefaultAssemblyHoldsEveryComponentAndPartOnce) {
  struct Case {
    const char* what;
    std::vector<int> parts;  // each component's part
  };
  const Case cases[] = {
      {"no component", {}},
      {"rising parts", {0, 1, 2, 3}},
      {"one part placed again and again", {4, 4, 4}},
      {"falling parts", {3, 2, 1, 0}},
      {"parts back and forth", {2, 0, 2, 1, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No parts are created, just components with a part_index, so the default assembly has to take
    // its part indices from the components and not from the part table.
    KestMesh mesh(kSessionFormatVersion);
    mesh.m_name = "model";
    std::vector<KestGeometry::KestAssembly::Child> children;
    std::set<int> components;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      mesh.m_components.emplace_back().part_index = c.parts[i];
      children.emplace_back(static_cast<int>(i), false);
      components.insert(static_cast<int>(i));
    }
    add_default_assembly(mesh);
    ASSERT_EQ(mesh.m_assemblies.size(), 1u);
    const auto& root = mesh.m_assemblies[0];
    EXPECT_EQ(root.index(), 0);
    EXPECT_TRUE(root.is_root());
    EXPECT_EQ(root.name(), "model");
    EXPECT_EQ(root.children(), children);
    EXPECT_EQ(root.component_indices(), components);
    // Building the set from the case drops repeats and sorts: 2, 0, 2, 1, 0, 3, 1 becomes {0, 1,
    // 2, 3}.
    EXPECT_EQ(root.part_indices(), std::set<int>(c.parts.begin(), c.parts.end()));
  }
}

TEST(GeometryBlock, DeletedPartsOfOldFormatsGoToTheRemover) {
  // A format-70 record carries the set between the invalid and the sheet parts.
  KestMesh mesh(kSessionFormatVersion);
  mesh.m_name = "m";
  mesh.m_invalid_parts = {5};
  std::string record = mesh_bytes(mesh);
  const std::string invalid = encode_at(std::set<int>{5});
  // The invalid parts {5} serve as a marker. Their encoding is searched for from the counts on, so
  // that the name and header cannot match, and the position after it is where format 70 expects
  // the deleted parts.
  const std::size_t at = record.find(invalid, kCountsOffset) + invalid.size();
  struct Case {
    const char* what;
    std::set<int> deleted;
  };
  for (const Case& c : {Case{"empty set", {}}, Case{"part 2", {2}}}) {
    SCOPED_TRACE(c.what);
    // Builds the old block by hand: the record up to the marker, the inserted set, the rest of the
    // record and then empty board data, which the block needs at its end.
    const std::string old = record.substr(0, at) + encode_at(c.deleted) + record.substr(at) +
                            encode_at(KestECAD::EdaMeshData{});
    FakeRemover remover;
    auto session = new_session();
    read_block(old, *session, 70, &remover);
    // The remover is called for an empty set too, so its implementation has to cope with having
    // nothing to do.
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(remover.seen, c.deleted);
    EXPECT_EQ(session->m_model.m_invalid_parts, std::set<int>{5});

    // The session's own remover loads it.
    auto loaded = new_session();
    // The model has no parts at all, so the second case asks for the removal of a part 2 that does
    // not exist, and that must not fail the load.
    EXPECT_NO_THROW(read_block(old, *loaded, 70));
    EXPECT_TRUE(loaded->m_model.m_parts.empty());
  }
  // Read as format 71 the same bytes are misread: the set is taken for the sheet parts.
  FakeRemover remover;
  auto session = new_session();
  const std::string old = record.substr(0, at) + encode_at(std::set<int>{}) + record.substr(at) +
                          encode_at(KestECAD::EdaMeshData{});
  EXPECT_ANY_THROW(read_block(old, *session, 71, &remover));
}

// ---- damage ---------------------------------------------------------------------------------

std::string with_int_at(std::string bytes, std::size_t offset, std::int32_t value) {
  // The string is taken by value, so the caller's record stays intact for the next case. memcpy is
  // used because the offsets are not aligned; the four bytes from the offset on must lie inside
  // the string.
  std::memcpy(bytes.data() + offset, &value, 4);
  return bytes;
}

TEST(GeometryBlock, DamagedCountsFailBeforeSizing) {
  KestMesh empty(kSessionFormatVersion);
  empty.m_name = "m";
  const std::string record = mesh_bytes(empty);
  struct Case {
    const char* what;
    std::size_t offset;
    std::int32_t value;
  };
  // In an empty mesh the face, half-edge and vertex counts and the size of the first related map
  // follow each other in steps of 4 bytes. 1000 half-edges at 29 bytes each would need 29,000
  // bytes, far more than this short record holds.
  const Case cases[] = {
      {"face count 2^31-1", kCountsOffset, 0x7FFFFFFF},
      {"negative face count", kCountsOffset, -1},
      {"half-edge count too large", kCountsOffset + 4, 1000},
      {"negative vertex count", kCountsOffset + 8, -5},
      {"related map entries too many", kCountsOffset + 12, 0x40000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestMesh back(kSessionFormatVersion);
    // The expected type matters: a count that reached a resize would fail with a memory or length
    // error instead. The empty vectors checked below show that nothing was sized from the damaged
    // count.
    EXPECT_THROW(read_mesh(with_int_at(record, c.offset, c.value), back),
                 KestUtil::SerializerException);
    EXPECT_TRUE(back.m_faces.empty());
    EXPECT_TRUE(back.m_halfedges.empty());
  }
}

// Out-of-range references in the first and last records of each element array, alone and
// two at once, in a small mesh and in one whose half-edges are read beside its faces and
// vertices: every one fails alike and keeps no element.
TEST(GeometryBlock, CompactReferencesOutOfRangeFail) {
  for (const int placements : {2, 360}) {
  SCOPED_TRACE(placements);
  const KestMesh mesh = builder_mesh(placements);
  const std::string record = mesh_bytes(mesh);
  // The stored sizes are 66 bytes for a face, 29 for a half-edge and 33 for a vertex. These
  // offsets are relative to the start of the array in question.
  const std::size_t last_face = (mesh.m_faces.size() - 1) * 66;
  const std::size_t last_halfedge = (mesh.m_halfedges.size() - 1) * 29;
  const std::size_t last_vertex = (mesh.m_vertices.size() - 1) * 33;
  // Four more characters than the one-letter name, then 12 bytes for the three counts, so the
  // faces start at 57 + 4 + 12 = 73.
  const std::size_t faces = kCountsOffset + 4 + 12;  // name "model"
  const std::size_t halfedges = faces + mesh.m_faces.size() * 66;
  // Valid half-edge indices end at h - 1, so h is the smallest index that must be refused.
  const std::int32_t h = static_cast<std::int32_t>(mesh.m_halfedges.size());
  const std::size_t vertices = halfedges + mesh.m_halfedges.size() * 29;
  // The inner-loop map holds one entry with one id: count, key, length, id.
  const std::size_t maps = vertices + mesh.m_vertices.size() * 33;
  struct Case {
    const char* what;
    std::size_t offset;
    std::int32_t value;
    std::size_t second_offset = 0;  // a second damaged reference where not 0
  };
  // Reference fields within a record: a face has its first half-edge at 62, a half-edge has its
  // origin at 9, twin at 13, next at 17 and face at 25, and a vertex has its half-edge at 29.
  // Values below -1 are refused like those past the end.
  const Case cases[] = {
      {"face's first half-edge = count", faces + 62, h},
      {"last face's first half-edge = count", faces + last_face + 62, h},
      {"last half-edge's twin -3", halfedges + last_halfedge + 13, -3},
      {"last vertex's half-edge = count", vertices + last_vertex + 29, h},
      {"first face and last half-edge", faces + 62, h, halfedges + last_halfedge + 17},
      {"last half-edge and first vertex", halfedges + last_halfedge + 9, -7, vertices + 29},
      {"first face and last vertex", faces + 62, -2, vertices + last_vertex + 29},
      {"face's first half-edge -2", faces + 62, -2},
      {"half-edge origin = vertex count", halfedges + 9,
       static_cast<std::int32_t>(mesh.m_vertices.size())},
      {"half-edge next = count", halfedges + 17, h},
      {"half-edge face = face count", halfedges + 25,
       static_cast<std::int32_t>(mesh.m_faces.size())},
      {"vertex half-edge = count", vertices + 29, h},
      {"inner-loop map id = count", maps + 12, h},
      {"related half-edge map id -5", maps + 16 + 12, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestMesh back(kSessionFormatVersion);
    std::string bytes = with_int_at(record, c.offset, c.value);
    // h + 1 is out of range for the half-edge references that the second offsets point at, so both
    // places are broken whichever is met first.
    if (c.second_offset != 0) bytes = with_int_at(bytes, c.second_offset, h + 1);
    try {
      read_mesh(bytes, back);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      // The same type and text are expected for each case, so the outcome cannot depend on which
      // thread finds the damage or which of two errors wins.
      EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
    // Elements are made in place with references to later ones: a failure among them keeps
    // none; the maps come after the elements.
    if (c.offset < maps)
      EXPECT_TRUE(back.m_faces.empty() && back.m_halfedges.empty() && back.m_vertices.empty());
  }
  // -1 leaves the reference as constructed.
  KestMesh back(kSessionFormatVersion);
  // Index -1 means no link, and the read by itself accepts a face without a first half-edge; the
  // check of links in the full load is what refuses it.
  read_mesh(with_int_at(record, faces + 62, -1), back);
  EXPECT_EQ(back.m_faces[0].halfedge, nullptr);
  // A -1 inside a related list is skipped.
  KestMesh skipped(kSessionFormatVersion);
  read_mesh(with_int_at(record, maps + 12, -1), skipped);
  // The key survives with an empty list: skipping an id does not drop the entry it belongs to.
  ASSERT_EQ(skipped.m_related_halfedges_2.count(1), 1u);
  EXPECT_TRUE(skipped.m_related_halfedges_2.at(1).empty());
  }
}

TEST(GeometryBlock, BadReferencesAfterReadingFailTheLoad) {
  using Edit = void (*)(Session&);
  struct Case {
    const char* what;
    Edit edit;
  };
  // The model has one part, two components, one assembly and 12 surfaces, so part 1, component 2,
  // assembly 1 and surface 12 are the first indices out of range. Each edit breaks one reference
  // and leaves the others as built.
  const Case cases[] = {
      {"component part", [](Session& s) { s.m_model.m_components[0].part_index = 3; }},
      {"component assembly", [](Session& s) { s.m_model.m_components[1].parent_assembly = 2; }},
      {"assembly child", [](Session& s) { s.m_model.m_assemblies[0].add_child(4, false); }},
      {"assembly child assembly", [](Session& s) { s.m_model.m_assemblies[0].add_child(1, true); }},
      {"assembly part set", [](Session& s) { s.m_model.m_assemblies[0].insert_part_index(-3); }},
      {"assembly component set",
       [](Session& s) { s.m_model.m_assemblies[0].insert_component_index(2); }},
      {"surface indices", [](Session& s) { s.m_model.m_components[0].surface_ids.push_back(999); }},
      {"face surface", [](Session& s) { s.m_model.m_faces[0].surface = 999; }},
      {"face component", [](Session& s) { s.m_model.m_faces[0].component = 2; }},
      {"face part", [](Session& s) { s.m_model.m_faces[0].part = 1; }},
      {"state mesh vertex half-edge",
       [](Session& s) { s.m_model.m_state3_meshes[0].vertices[0].halfedge = 0; }},
      {"state mesh inner loop", [](Session& s) {
         // Index 0 is refused because the state mesh has no half-edges; the -1 that builder_mesh
         // stores in the same place is accepted.
         s.m_model.m_state3_meshes[0].faces.emplace_back().inner_loops = {0};
       }},
      {"board layer", [](Session& s) { s.m_eda_mesh_data.layers.emplace_back(2, L"", L""); }},
      {"board net pair",
       [](Session& s) { s.m_eda_mesh_data.nets[0].pairs.insert({7, 0}); }},
      {"board drill pair",
       [](Session& s) { s.m_eda_mesh_data.drills.push_back({{{-1, 0}}}); }},
      {"global surface", [](Session& s) { s.m_model.m_global_surfaces[0].first = 9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto session = new_session();
    session->m_model = builder_mesh();
    session->m_eda_mesh_data.nets.emplace_back(L"N", -1, KestECAD::ComponentSurfaceSet{{0, 0}});
    c.edit(*session);
    const std::string bytes = write_block(*session);
    auto loaded = new_session();
    // The bytes are well formed, so this is a CoreOperationError from the check after reading and
    // not the SerializerException of a damaged stream.
    EXPECT_THROW(read_block(bytes, *loaded), CoreOperationError);
  }
}

// Before the combined mesh is built a component's surfaces name the global surface table
// only: such a session reads back.
TEST(GeometryBlock, ComponentSurfacesNameTheGlobalTable) {
  auto session = new_session();
  KestMesh& mesh = session->m_model;
  mesh = builder_mesh();
  // With the compact mesh gone, what refers to its elements has to go too, hence the state meshes
  // and special edges are cleared before the lists are rebuilt.
  mesh.clear_compact_mesh();
  mesh.m_state3_meshes.clear();
  mesh.m_special_electric_edges.clear();
  mesh.reset_part_index_lists();
  // These assertions secure the premise: component 1 names six surfaces up to index 11 while the
  // compact surface table is empty. A check against that table would refuse the session, whereas
  // the global table still has its 12 entries.
  ASSERT_EQ(mesh.m_components[1].surface_ids.size(), 6u);
  ASSERT_EQ(mesh.m_components[1].surface_ids.back(), 11);
  ASSERT_TRUE(mesh.m_surfaces.empty());
  auto loaded = new_session();
  read_block(write_block(*session), *loaded);
  EXPECT_EQ(loaded->m_model.m_components[1].surface_ids, mesh.m_components[1].surface_ids);
}

TEST(GeometryBlock, TruncatedBlockFails) {
  auto session = new_session();
  session->m_model = builder_mesh();
  const std::string bytes = write_block(*session);
  // The cuts fall near the start, within the mesh record, exactly before the 16 bytes of empty
  // board data, and one byte short of the end. The third shows that a complete mesh record without
  // board data is still an error.
  for (std::size_t cut : {std::size_t{10}, bytes.size() / 3, bytes.size() - 16, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    auto loaded = new_session();
    EXPECT_THROW(read_block(bytes.substr(0, cut), *loaded), KestUtil::SerializerException);
  }
}

// ---- convex byte ------------------------------------------------------------------------

TEST(GeometryBlock, ConvexByteIsComputedAndSkipped) {
  KestMesh mesh = builder_mesh();
  const std::size_t faces = kCountsOffset + 4 + 12;
  std::string record = mesh_bytes(mesh);
  // Byte 52 of a face record is the convex flag, worked out while writing. Face 1 has the inner
  // loop that builder_mesh gives it and therefore gets 0, although its outer loop is a triangle
  // too.
  EXPECT_EQ(record[faces + 52], 1) << "a triangle of the cube";
  EXPECT_EQ(record[faces + 66 + 52], 0) << "a face with inner loops";
  // Any stored value reads back the same mesh.
  record[faces + 52] = 7;
  // A 7 is neither of the values the writer produces, so an equal mesh shows that the byte is
  // passed over on reading.
  KestMesh back(kSessionFormatVersion);
  read_mesh(record, back);
  expect_same_mesh(mesh, back);
}

TEST(GeometryBlock, ConvexWalkStopsOnALoopThatDoesNotClose) {
  KestMesh mesh = builder_mesh();
  // Face 0's loop h0 -> h1 -> h2 -> h0 now runs into h1 <-> h2 forever.

  mesh.m_faces[0].halfedge->next->next->next = mesh.m_faces[0].halfedge->next;
  // A closed loop passes a half-edge at most once, so the half-edge count is enough as a bound for
  // the walk. A loop that has not returned to its start by then counts as not convex, and writing
  // such a mesh ends as well.
  EXPECT_FALSE(compact_face_convex(mesh.m_faces[0], mesh.m_halfedges.size()));
  const std::string record = mesh_bytes(mesh);
  EXPECT_EQ(record[kCountsOffset + 4 + 12 + 52], 0);
}

}  // namespace
}  // namespace QuorlitexCore::IO::test

namespace QuorlitexCore::IO::test {
namespace {

TEST(GeometryBlock, CancelledReadStillHandsTheDeletedPartsOn) {
  auto session = new_session();
  session->m_model = builder_mesh();
  const std::string bytes = write_block(*session);
  auto loaded = new_session();
  // The stored mesh has state 3. Setting 0 beforehand makes it visible below whether the cancelled
  // read changed the model.
  loaded->m_model.set_current_state(0);
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive a(s, [] { return true; }, kSessionFormatVersion);
  FakeRemover remover;
  // Cancelling raises no exception here: the call returns normally, the remover gets an empty set
  // and the model keeps its state, so a caller has to learn of the cancellation in some other way.
  read_geometry_block_with(*loaded, a, remover);
  EXPECT_EQ(remover.calls, 1);
  EXPECT_TRUE(remover.seen.empty());
  EXPECT_EQ(loaded->m_model.current_state(), 0);
  EXPECT_TRUE(loaded->m_model.m_faces.empty());
}

}  // namespace
}  // namespace QuorlitexCore::IO::test

// ---- compact mesh links ---------------------------------------------------------------------

namespace QuorlitexCore::IO::test {
namespace {

using KestGeometry::kest_Halfedge;

// The text of the SessionReferenceError that `check` throws, "" when it throws none.
template <class Check>
std::string reference_error(Check&& check) {
  // SessionReferenceError is the one type caught. Another exception passes through and fails the
  // test, so an empty result does mean that the check found nothing wrong.
  try {
    check();
  } catch (const SessionReferenceError& e) {
    return e.what();
  }
  return {};
}

// What reading the mesh record of `mesh` tells of its links.
bool links_hold_on_reading(const KestMesh& mesh) {
  const std::string bytes = mesh_bytes(mesh);
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
  ArchiveWithDeletedParts<KestUtil::ArrayInputStream> with_deleted(a);
  KestMesh back(kSessionFormatVersion);
  CompactLinksSeen seen;
  // hold is set before the read, and the result is what remains of it: true for sound links, false
  // once something does not fit. Broken links do not make this read throw; refusing them is left
  // to the load of the whole block.
  seen.hold = true;
  read_mesh_record(back, with_deleted, &seen);
  return seen.hold;
}

// The position comes from the address, not from the id field, so the half-edge must be an element
// of this very mesh.
std::size_t index_of(const KestMesh& m, const kest_Halfedge* h) {
  return static_cast<std::size_t>(h - m.m_halfedges.data());
}

// The first half-edge whose twin comes after it.
kest_Halfedge& with_later_twin(KestMesh& m) {
  // The position matters because a reader meets the half-edge before its twin in this case. The
  // strict comparison passes over half-edges that are their own twin, and those without one are
  // skipped.
  for (kest_Halfedge& h : m.m_halfedges)
    if (h.twin != nullptr && index_of(m, h.twin) > index_of(m, &h)) return h;
  throw std::logic_error("no twin after its half-edge");
}

// The first half-edge whose twin comes before it.
kest_Halfedge& with_earlier_twin(KestMesh& m) {
  // The opposite order: the twin has been read by the time this half-edge comes up, so a fault in
  // the pair has to be noticed from the later side.
  for (kest_Halfedge& h : m.m_halfedges)
    if (h.twin != nullptr && index_of(m, h.twin) < index_of(m, &h)) return h;
  throw std::logic_error("no twin before its half-edge");
}

// The first half-edge whose next comes after it.
kest_Halfedge& with_later_next(KestMesh& m) {
  // The last half-edge of a loop leads back to the first and so does not qualify. next is used
  // without a null test, which holds for meshes from builder_mesh.
  for (kest_Halfedge& h : m.m_halfedges)
    if (index_of(m, h.next) > index_of(m, &h)) return h;
  throw std::logic_error("no next after its half-edge");
}

// A mesh record read under a hook tells it once, after its compact elements and inner loops
// and before the rest of the record, where the links hold and the format removes no deleted
// parts; the elements told of are those the whole read leaves.
TEST(GeometryBlock, SoundElementsAreToldBeforeTheRestOfTheRecord) {
  using Edit = void (*)(KestMesh&);
  struct Case {
    const char* what;
    int version;
    Edit edit;
    bool hooked;
    bool told;
  };
  // The formats on both sides of the boundary are covered: one after kLastDeletedPartsFormat the
  // hook is told, at that format it is not, since the removal of parts could still change the
  // elements. The two edits break the links, one in a face loop and one in the inner loops.
  const Case cases[] = {
      {"sound", kSessionFormatVersion, nullptr, true, true},
      {"first format without deleted parts", kLastDeletedPartsFormat + 1, nullptr, true, true},
      {"format removing deleted parts", kLastDeletedPartsFormat, nullptr, true, false},
      {"broken loop", kSessionFormatVersion,
       [](KestMesh& m) { m.m_faces[0].halfedge->next->prev = m.m_faces[0].halfedge->next; }, true,
       false},
      {"inner loop on another face", kSessionFormatVersion,
       [](KestMesh& m) { m.m_related_halfedges_2[1] = {m.m_faces[0].halfedge}; }, true, false},
      {"no hook", kSessionFormatVersion, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestMesh mesh = builder_mesh();
    if (c.edit != nullptr) c.edit(mesh);
    // The bytes are written in the current format whatever version the case names, which is why
    // the read below may throw for the older one.
    const std::string bytes = mesh_bytes(mesh);
    KestMesh back(kSessionFormatVersion);
    int told = 0;
    // 99 is a value the hook cannot leave behind, so the later comparison with 0 proves that the
    // hook stored the size of a still empty surface table.
    std::size_t faces = 0, halfedges = 0, vertices = 0, inner = 0, surfaces = 99;
    // The hook is in force as long as the object exists, so it must be created before the read and
    // just for the cases that want it. It refers to the mesh and counters above, which are
    // declared earlier and thus outlive it.
    std::optional<MeshElementsReadHook> hook;
    if (c.hooked) {
      hook.emplace([&] {
        ++told;
        faces = back.m_faces.size();
        halfedges = back.m_halfedges.size();
        vertices = back.m_vertices.size();
        inner = back.m_related_halfedges_2.size();
        surfaces = back.m_surfaces.size();
      });
    }
    try {
      read_mesh(bytes, back, c.version);
    } catch (const std::exception&) {
      // An older format reads the rest differently; what was told before counts.
    }
    EXPECT_EQ(told, c.told ? 1 : 0);
    // Ends the hook before the results are compared and before the next case reads its own mesh.
    hook.reset();
    if (!c.told) continue;
    EXPECT_EQ(faces, mesh.m_faces.size());
    EXPECT_EQ(halfedges, mesh.m_halfedges.size());
    EXPECT_EQ(vertices, mesh.m_vertices.size());
    EXPECT_EQ(inner, mesh.m_related_halfedges_2.size());
    EXPECT_EQ(surfaces, 0u);  // the rest not read yet
    // Without surfaces in the source the 0 seen by the hook would prove nothing about the order of
    // reading.
    ASSERT_FALSE(mesh.m_surfaces.empty());
    EXPECT_EQ(back.m_surfaces.size(), mesh.m_surfaces.size());
  }
}

// Links broken in the mesh before it is written: reading notices each one and the load fails
// with the text of the full walk, naming the first broken element as before.
TEST(GeometryBlock, BrokenCompactLinksFailWithTheWalksText) {
  using Edit = void (*)(KestMesh&);
  struct Case {
    const char* what;
    Edit edit;
    const char* text;  // what the failure says, when it is fixed by the case alone
  };
  // The text is given where the edit alone fixes which element is named; it is null where that
  // depends on how the cube numbers its half-edges. The cases break first, middle and last
  // elements, and partners on either side of a half-edge, so that links to elements already read
  // and to those still to come are both covered.
  const Case cases[] = {
      {"next's previous elsewhere",
       [](KestMesh& m) { m.m_faces[0].halfedge->next->prev = m.m_faces[0].halfedge->next; },
       "Session geometry has a broken face loop: 0"},
      {"later next's previous elsewhere",
       [](KestMesh& m) { with_later_next(m).next->prev = nullptr; }, nullptr},
      {"next on another face",
       [](KestMesh& m) { m.m_faces[0].halfedge->next->face = &m.m_faces[1]; },
       "Session geometry has a broken face loop: 0"},
      {"first half-edge on another face",
       [](KestMesh& m) { m.m_faces[0].halfedge = m.m_faces[1].halfedge; },
       "Session geometry has a broken face loop: 0"},
      {"no first half-edge", [](KestMesh& m) { m.m_faces[2].halfedge = nullptr; },
       "Session geometry has a broken face loop: 2"},
      {"no origin", [](KestMesh& m) { m.m_halfedges.back().origin = nullptr; }, nullptr},
      {"no face", [](KestMesh& m) { m.m_halfedges.back().face = nullptr; }, nullptr},
      {"twin one way", [](KestMesh& m) { m.m_halfedges[3].twin = &m.m_halfedges[3 + 7]; },
       nullptr},
      {"later twin not twinned back",
       [](KestMesh& m) {
         // h still names its twin, but the twin now names itself, so following the link twice no
         // longer returns to h.
         kest_Halfedge& h = with_later_twin(m);
         h.twin->twin = h.twin;
       },
       nullptr},
      {"later twin twinned elsewhere",
       [](KestMesh& m) {
         kest_Halfedge& h = with_later_twin(m);
         h.twin->twin = h.next;
       },
       nullptr},
      {"earlier twin twinned elsewhere",
       [](KestMesh& m) {
         // Here the changed half-edge comes first in the array, and the one that still points at
         // it is read after it.
         kest_Halfedge& h = with_earlier_twin(m);
         h.twin->twin = h.next;
       },
       nullptr},
      {"twin its own twin beside its pair",
       [](KestMesh& m) { m.m_halfedges[5].twin = &m.m_halfedges[5]; }, nullptr},
      {"last half-edge twinned to the first one way",
       [](KestMesh& m) { m.m_halfedges.back().twin = &m.m_halfedges.front(); }, nullptr},
      {"last vertex's half-edge leaving the first",
       [](KestMesh& m) { m.m_vertices.back().halfedge = m.m_vertices.front().halfedge; },
       nullptr},
      {"last face's first half-edge on the first face",
       [](KestMesh& m) { m.m_faces.back().halfedge = m.m_faces.front().halfedge; }, nullptr},
      {"vertex half-edge leaving another vertex",
       [](KestMesh& m) { m.m_vertices[0].halfedge = m.m_vertices[1].halfedge; },
       "Session geometry has a broken vertex: 0"},
      {"partner face missing",
       [](KestMesh& m) { m.m_faces[3].partner = static_cast<int>(m.m_faces.size()); },
       "Session geometry refers to a missing partner face: 24"},
      {"inner loop on another face",
       [](KestMesh& m) { m.m_related_halfedges_2[1] = {m.m_faces[0].halfedge}; },
       "Session geometry has a broken inner face loop: 1"},
  };
  for (const int placements : {2, 360}) {
  SCOPED_TRACE(placements);
  {
    SCOPED_TRACE("sound mesh");
    auto session = new_session();
    session->m_model = builder_mesh(placements);
    ASSERT_EQ(session->m_model.m_faces.size(), 12u * static_cast<std::size_t>(placements));
    EXPECT_TRUE(links_hold_on_reading(session->m_model));
    auto loaded = new_session();
    EXPECT_EQ(reference_error([&] { read_block(write_block(*session), *loaded); }), "");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto session = new_session();
    session->m_model = builder_mesh(placements);
    c.edit(session->m_model);
    // The walk over the mesh in memory supplies the expected text, so the load is compared with
    // the check itself and not with a copied message. The assertion after it makes sure that the
    // edit did break something.
    const std::string walk =
        reference_error([&] { check_compact_mesh_links(session->m_model); });
    ASSERT_NE(walk, "");
    // The fixed texts hold for the small mesh: the absent partner face is named 24, the face count
    // of 2 cubes with 12 triangles each.
    if (c.text != nullptr && placements == 2) {
      EXPECT_EQ(walk, c.text);
    }
    EXPECT_FALSE(links_hold_on_reading(session->m_model));
    auto loaded = new_session();
    // Although reading has already noticed the fault, the message must be that of the walk, so the
    // first broken element is named the same way for both sizes.
    EXPECT_EQ(reference_error([&] { read_block(write_block(*session), *loaded); }), walk);
  }
  }
}

// Links that the walk lets through are vouched for on reading as well, on a small mesh and on
// one whose faces and vertices are made beside its half-edges.
TEST(GeometryBlock, SoundLinksOfEveryKindAreVouchedForOnReading) {
  using Edit = void (*)(KestMesh&);
  struct Case {
    const char* what;
    Edit edit;
  };
  const Case cases[] = {
      {"as built", [](KestMesh&) {}},
      {"vertices without a half-edge",
       [](KestMesh& m) {
         m.m_vertices.front().halfedge = nullptr;
         m.m_vertices.back().halfedge = nullptr;
       }},
      {"a pair untwinned",
       [](KestMesh& m) {
         // The twin's link is cleared first, because h.twin is the way to reach it. Clearing one
         // side alone would leave a one-way pair, which is refused.
         kest_Halfedge& h = with_later_twin(m);
         h.twin->twin = nullptr;
         h.twin = nullptr;
       }},
      {"a pair each its own twin",
       [](KestMesh& m) {
         // Both sides have to change: with h and its former twin each naming themselves, following
         // a twin link twice returns to the start. Changing one side alone is among the broken
         // cases above.
         kest_Halfedge& h = with_later_twin(m);
         h.twin->twin = h.twin;
         h.twin = &h;
       }},
  };
  for (const int placements : {2, 360}) {
    SCOPED_TRACE(placements);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto session = new_session();
      session->m_model = builder_mesh(placements);
      c.edit(session->m_model);
      // Confirms that the walk accepts the edited mesh before reading is asked to do the same.
      ASSERT_EQ(reference_error([&] { check_compact_mesh_links(session->m_model); }), "");
      EXPECT_TRUE(links_hold_on_reading(session->m_model));
      auto loaded = new_session();
      EXPECT_EQ(reference_error([&] { read_block(write_block(*session), *loaded); }), "");
    }
  }
}

// A half-edge outside every loop whose next does not point back: reading cannot vouch for
// the links, and the full walk, which follows the loops only, lets the mesh through as
// before.
TEST(GeometryBlock, LinksReadingCannotVouchForAreLeftToTheWalk) {
  auto session = new_session();
  KestMesh& m = session->m_model;
  // The vectors get their final sizes before the loops take addresses of their elements, since a
  // later resize could move them.
  m.m_vertices.resize(3);
  m.m_halfedges.resize(4);
  m.m_faces.resize(1);
  for (int i = 0; i < 3; ++i) {
    m.m_vertices[i].id = i;
    m.m_vertices[i].position = KestGeometry::Vec3(i, i == 2 ? 1 : 0, 0);
    m.m_vertices[i].halfedge = &m.m_halfedges[i];
  }
  // Half-edges 0, 1 and 2 form the triangle. For i = 3 the remainders give origin 0, next 1 and
  // previous 2, so half-edge 3 points into the loop, but half-edge 1 has half-edge 0 as its
  // previous one and no loop contains half-edge 3.
  for (int i = 0; i < 4; ++i) {
    kest_Halfedge& h = m.m_halfedges[i];
    h.id = i;
    h.origin = &m.m_vertices[i % 3];
    h.next = &m.m_halfedges[(i + 1) % 3];
    h.prev = &m.m_halfedges[(i + 2) % 3];
    h.face = &m.m_faces[0];
  }
  m.m_faces[0].id = 0;
  m.m_faces[0].halfedge = &m.m_halfedges[0];
  m.m_faces[0].normal = KestGeometry::Vec3(0, 0, 1);
  // The three checks show the division of work: the walk accepts the mesh, reading alone cannot
  // confirm it, and the load then succeeds because a negative answer from reading leads to the
  // walk and is no error in itself.
  ASSERT_EQ(reference_error([&] { check_compact_mesh_links(m); }), "");
  EXPECT_FALSE(links_hold_on_reading(m));
  auto loaded = new_session();
  EXPECT_EQ(reference_error([&] { read_block(write_block(*session), *loaded); }), "");
  // The stray half-edge is kept, not tidied away.
  EXPECT_EQ(loaded->m_model.m_halfedges.size(), 4u);
}

}  // namespace
}  // namespace QuorlitexCore::IO::test

namespace QuorlitexCore::IO::test {
namespace {

// An assembly inside itself, directly or further down, fails the load with its index; a chain
// of 100,000 nested assemblies reads back (the check keeps a path of its own, no recursion).
TEST(GeometryBlock, AssembliesInsideThemselvesFailAndDeepChainsRead) {
  // Depth counts the assemblies added below assembly 0, so the last one has index depth. With
  // depth 4 and back_to 2 the chain is 0, 1, 2, 3, 4 and then 2 again, and the error names the
  // assembly that is reached a second time.
  const struct {
    const char* what;
    int depth;
    int back_to;  // the last assembly's child assembly; -1 none
    std::string error;
  } cases[] = {
      {"its own child", 1, 1, "Session geometry has an assembly inside itself: 1"},
      {"three levels down", 4, 2, "Session geometry has an assembly inside itself: 2"},
      {"the top assembly again", 3, 0, "Session geometry has an assembly inside itself: 0"},
      {"100,000 deep", 100000, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto session = new_session();
    session->m_model = builder_mesh();
    auto& assemblies = session->m_model.m_assemblies;
    for (int k = 0; k < c.depth; ++k) {
      const int index = static_cast<int>(assemblies.size());
      // The new assembly is appended before its parent is looked up by index; a reference to the
      // parent taken earlier could dangle once the vector grows.
      assemblies.emplace_back().set_index(index);
      assemblies[static_cast<std::size_t>(index - 1)].add_child(index, true);
    }
    if (c.back_to >= 0) assemblies.back().add_child(c.back_to, true);
    auto loaded = new_session();
    EXPECT_EQ(reference_error([&] { read_block(write_block(*session), *loaded); }), c.error);
    if (c.error.empty()) {
      // Guards against a chain that loads without an error but is cut short: 100,001 assemblies
      // are expected, the one of builder_mesh included.
      EXPECT_EQ(loaded->m_model.m_assemblies.size(), assemblies.size());
    }
  }
}

// The faces' indices are bounded while they are read; a face whose index does not fit, the
// last one included, still fails the load with the text of the face by face check.
TEST(GeometryBlock, FaceIndicesBoundedOnReadingFailAsBefore) {
  using Edit = void (*)(KestGeometry::kest_Face&, const KestMesh&);
  struct Case {
    const char* what;
    Edit edit;
    const char* text;
  };
  // A face index of -1 stands for none, so the negative cases lie below it. The upper cases use
  // the first index past the table: surface 12 for two cubes with 6 surfaces each, and part 1
  // where part 0 is the sole one.
  const Case cases[] = {
      {"surface below none", [](KestGeometry::kest_Face& f, const KestMesh&) { f.surface = -5; },
       "Session geometry refers to a missing surface: -5"},
      {"surface count",
       [](KestGeometry::kest_Face& f, const KestMesh& m) {
         f.surface = static_cast<int>(m.m_surfaces.size());
       },
       "Session geometry refers to a missing surface: 12"},
      {"component below none",
       [](KestGeometry::kest_Face& f, const KestMesh&) { f.component = -2; },
       "Session geometry refers to a missing component: -2"},
      {"part count", [](KestGeometry::kest_Face& f, const KestMesh&) { f.part = 1; },
       "Session geometry refers to a missing part: 1"},
  };
  // The last face is tried as well as the first, so a bound kept while reading has to include both
  // ends of the array.
  for (const bool last : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (last ? ", last face" : ", first face"));
      auto session = new_session();
      session->m_model = builder_mesh();
      KestMesh& m = session->m_model;
      c.edit(last ? m.m_faces.back() : m.m_faces.front(), m);
      auto loaded = new_session();
      EXPECT_EQ(reference_error([&] { read_block(write_block(*session), *loaded); }), c.text);
      // The check run directly on the session in memory has to give the same text as the load,
      // which ties the bounds taken during reading to the face by face check.
      EXPECT_EQ(reference_error([&] { check_geometry_references(m, session->m_eda_mesh_data); }),
                c.text);
    }
  }
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
