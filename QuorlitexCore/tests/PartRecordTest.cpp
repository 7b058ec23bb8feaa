/*
 * Checks the binary records of parts and meshes by encoding them, comparing or patching bytes at
 * known offsets, and decoding again. Mesh elements point to each other in memory but are written
 * as ids, so decoding has to turn each id into a pointer within the new mesh. The tests cover the
 * layout, the round trip, damaged references and counts, and arrays long enough to reach
 * kRecordsSideBySide. A failed read must leave the vertices, half-edges and faces empty.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "GeometryBlockTestSupport.h"
#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/IO/GeometryRecords.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO::test {
namespace {

using KestGeometry::DequeMesh;
using KestGeometry::KestPart;
using KestGeometry::KestPartType;

// Part fields before the mesh for name "p", no attributes, no components.
constexpr std::size_t kPartHead = 5 + 12 + 4 + 1 + 4 + 1 + 4;
// Mesh head: flag, state, three counts.
constexpr std::size_t kMeshHead = 1 + 4 + 12;

// The one-character name and the absence of attributes and components are what make kPartHead
// hold; a longer name would shift the offsets behind it.
KestPart empty_part(KestPartType type) {
  KestPart p;
  p.name = "p";
  p.type = type;
  return p;
}

// Takes the bytes by value, so the caller's copy stays intact and calls can be nested to patch
// several places. The offset must leave room for four bytes; memcpy allows it to be unaligned.
std::string with_int_at(std::string bytes, std::size_t offset, std::int32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
  return bytes;
}

TEST(PartRecord, EmptyMeshAndBoardByte) {
  struct Case {
    KestPartType type;
    char board_byte;
  };
  const Case cases[] = {{KestPartType(6), 1}, {KestPartType(4), 0}, {KestPartType(9), 1},
                        {KestPartType(0), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    KestPart part = empty_part(c.type);
    part.mesh.m_initialized = true;
    const std::string bytes = encode_at(part);
    // 31 bytes of part head, 17 of mesh head and 4 more make 52. After the mesh flag and the state
    // of -1, the remaining 16 bytes are the three zero counts and those last 4.
    ASSERT_EQ(bytes.size(), kPartHead + kMeshHead + 4);
    EXPECT_EQ(bytes[kPartHead - 5], c.board_byte);
    EXPECT_EQ(bytes.substr(kPartHead, 5), bytes_of({1, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bytes.substr(kPartHead + 5), std::string(16, '\0'));

    // The byte is skipped on reading.
    std::string changed = bytes;
    // Flips 0 and 1. The type must still come back unchanged, so it cannot be derived from this
    // byte.
    changed[kPartHead - 5] = static_cast<char>(1 - c.board_byte);
    KestPart back;
    decode_at(changed, back);
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(back.name, "p");
    EXPECT_TRUE(back.mesh.m_initialized);
  }
}

DequeMesh built_mesh() {
  DequeMesh mesh;
  KestGeometryTest::build_deque_mesh(KestGeometryTest::make_cube(1.0), mesh);
  return mesh;
}

TEST(PartRecord, MeshRoundTripsReferencesById) {
  DequeMesh mesh = built_mesh();
  // Component and partner get values a new face would not have, so the checks at the end can tell
  // that they were not stored.
  mesh.m_faces[0].component = 5;
  mesh.m_faces[0].partner = 12;
  mesh.m_faces[1].inner_loops = {&mesh.m_halfedges[3]};
  mesh.m_halfedges[2].generator = true;
  mesh.m_halfedges[4].next = nullptr;
  DequeMesh back;
  decode_at(encode_at(mesh), back);
  ASSERT_EQ(back.m_vertices.size(), mesh.m_vertices.size());
  ASSERT_EQ(back.m_halfedges.size(), mesh.m_halfedges.size());
  ASSERT_EQ(back.m_faces.size(), mesh.m_faces.size());
  // Addresses differ between the two meshes, so references are compared by id, with -1 for null.
  auto id = [](const auto* p) { return p != nullptr ? p->id : -1; };
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const auto& a = mesh.m_halfedges[i];
    const auto& b = back.m_halfedges[i];
    EXPECT_EQ((std::array{a.id, id(a.origin), id(a.twin), id(a.next), id(a.prev), id(a.face)}),
              (std::array{b.id, id(b.origin), id(b.twin), id(b.next), id(b.prev), id(b.face)}));
    EXPECT_EQ(a.generator, b.generator);
  }
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    EXPECT_EQ(id(mesh.m_faces[i].first), id(back.m_faces[i].first));
    EXPECT_EQ(back.m_faces[i].surface, mesh.m_faces[i].surface);
    EXPECT_EQ(back.m_faces[i].surface_type, mesh.m_faces[i].surface_type);
  }
  EXPECT_EQ(back.m_halfedges[4].next, nullptr);
  ASSERT_EQ(back.m_faces[1].inner_loops.size(), 1u);
  // Compares the address, not the id: the pointer must lead into the new mesh, not back into the
  // source.
  EXPECT_EQ(back.m_faces[1].inner_loops[0], &back.m_halfedges[3]);
  // Not stored: component and partner read back as a new face has them.
  EXPECT_EQ(back.m_faces[0].component, 0);
  EXPECT_EQ(back.m_faces[0].partner, -1);
  EXPECT_EQ(back.m_vertices[0].position, mesh.m_vertices[0].position);
  EXPECT_EQ(encode_at(back.m_surfaces), encode_at(mesh.m_surfaces));
}

// Reading `bytes` fails on a reference past the elements. Elements are made in place with
// references to later ones: a failed read keeps none.
void expect_bad_subscript(const std::string& bytes) {
  DequeMesh back;
  try {
    decode_at(bytes, back);
    // Records the failure without leaving the function, so the check for an empty mesh still runs.
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid deque<T> subscript");
  }
  EXPECT_TRUE(back.m_vertices.empty() && back.m_halfedges.empty() && back.m_faces.empty());
}

TEST(PartRecord, DamagedMeshFails) {
  DequeMesh mesh;
  mesh.m_vertices.resize(3);
  for (int i = 0; i < 3; ++i) mesh.m_vertices[std::size_t(i)].id = i;
  const std::string three_vertices = encode_at(mesh);  // V = 3, H = 0
  // Vertex records take 32 bytes, with the half-edge id in the last four.
  const std::size_t first_vertex_he = kMeshHead + 28;
  {
    DequeMesh back;
    // -1 stands for no half-edge and is valid here, whereas the first case below patches in 0,
    // which needs at least one half-edge.
    EXPECT_NO_THROW(decode_at(three_vertices, back)) << "half-edge id -1";
  }
  const DequeMesh built = built_mesh();
  const std::string cube = encode_at(built);
  // Faces follow the vertex records of 32 bytes and the half-edge records of 25 bytes. Within a
  // face, the first half-edge is at 4, the inner-loop count at 48 and the first loop id at 52.
  const std::size_t faces = kMeshHead + built.m_vertices.size() * 32 +
                            built.m_halfedges.size() * 25;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Valid ids run from 0 to one below the count, so an origin equal to V is the smallest one too
  // large. An inner loop, unlike a vertex, may not hold -1.
  const Case subscripts[] = {
      {"vertex half-edge 0 with H = 0", with_int_at(three_vertices, first_vertex_he, 0)},
      {"half-edge origin = V", with_int_at(cube, kMeshHead + built.m_vertices.size() * 32 + 4,
                                           std::int32_t(built.m_vertices.size()))},
      {"face first -2", with_int_at(cube, faces + 4, -2)},
      {"inner loop -1", [&] {
         DequeMesh m = built;
         m.m_faces[0].inner_loops = {&m.m_halfedges[0]};
         std::string b = encode_at(m);
         return with_int_at(b, faces + 52, -1);
       }()},
  };
  for (const Case& c : subscripts) {
    SCOPED_TRACE(c.what);
    expect_bad_subscript(c.bytes);
  }
  // The three counts of the mesh head sit at 5, 9 and 13, after the flag and the state. A bad
  // count raises a SerializerException, not the out_of_range of a bad reference.
  const Case counts[] = {
      {"vertex count 2^31-1", with_int_at(cube, 5, 0x7FFFFFFF)},
      {"negative half-edge count", with_int_at(cube, 9, -1)},
      {"face count beyond the data", with_int_at(cube, 13, 100000)},
      {"negative inner-loop count", with_int_at(cube, faces + 48, -1)},
      {"huge inner-loop count", with_int_at(cube, faces + 48, 0x7FFFFFFF)},
  };
  for (const Case& c : counts) {
    SCOPED_TRACE(c.what);
    DequeMesh back;
    EXPECT_THROW(decode_at(c.bytes, back), KestUtil::SerializerException);
    EXPECT_TRUE(back.m_vertices.empty() && back.m_halfedges.empty() && back.m_faces.empty());
  }
}

TEST(PartRecord, LongElementArraysReadLikeShortOnes) {
  DequeMesh mesh;
  KestGeometryTest::build_deque_mesh(KestGeometryTest::make_session_cylinder(20000), mesh);
  // If the cylinder ever came out too small, these would stop the test instead of letting it pass
  // on short arrays.
  ASSERT_GE(mesh.m_vertices.size(), records_detail::kRecordsSideBySide);
  ASSERT_GE(mesh.m_halfedges.size(), 3 * records_detail::kRecordsSideBySide);
  const std::string bytes = encode_at(mesh);
  DequeMesh back;
  decode_at(bytes, back);
  ASSERT_EQ(back.m_halfedges.size(), mesh.m_halfedges.size());
  // Every reference read back names the element of the same id in the new mesh.
  auto id = [](const auto* p) { return p != nullptr ? p->id : -1; };
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const auto& a = mesh.m_halfedges[i];
    const auto& b = back.m_halfedges[i];
    ASSERT_EQ((std::array{a.id, id(a.origin), id(a.twin), id(a.next), id(a.prev), id(a.face)}),
              (std::array{b.id, id(b.origin), id(b.twin), id(b.next), id(b.prev), id(b.face)}))
        << "half-edge " << i;
    ASSERT_EQ(b.origin, &back.m_vertices[static_cast<std::size_t>(a.origin->id)]);
  }
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i)
    ASSERT_EQ(back.m_vertices[i].halfedge, &back.m_halfedges[static_cast<std::size_t>(id(mesh.m_vertices[i].halfedge))]);
  // Encoding again also covers fields not compared above, such as positions and surfaces.
  EXPECT_EQ(encode_at(back), bytes);

  // A bad reference anywhere in a long array fails the read as it does in a short one.
  const std::size_t vertices = kMeshHead;
  const std::size_t halfedges = kMeshHead + mesh.m_vertices.size() * 32;
  const std::size_t h = mesh.m_halfedges.size();
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Twin is at 8 and next at 12 in a half-edge record, and H is one past the last valid id.
  // Dividing the vertex count before multiplying by 32 keeps the offset on a record start: 5
  // vertices would give 2 * 32 = 64.
  const Case cases[] = {
      {"vertex half-edge = H in the middle",
       with_int_at(bytes, vertices + mesh.m_vertices.size() / 2 * 32 + 28, std::int32_t(h))},
      {"twin = H near the start and the end",
       with_int_at(with_int_at(bytes, halfedges + 3 * 25 + 8, std::int32_t(h)),
                   halfedges + (h - 2) * 25 + 8, std::int32_t(h))},
      {"next -2 in the last record", with_int_at(bytes, halfedges + (h - 1) * 25 + 12, -2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_bad_subscript(c.bytes);
  }
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
