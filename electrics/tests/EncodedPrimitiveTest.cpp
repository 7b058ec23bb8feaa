/*
 * Checks the packing of vertices, edges, faces and virtual nets into one 32-bit number and its
 * decoding. The kinds occupy consecutive ranges whose limits follow from the element counts of the
 * mesh, so a value has a meaning only together with the mesh it was encoded for. Virtual nets come
 * last and also need a VirtualNetRanges, which maps a position among all virtual nets to the net
 * that owns it. The tests share one set of counts, so the same numbers recur: vertices from 0,
 * edges from 10, faces from 46 and virtual nets from 58 to 62.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace {

using namespace KestElectrics;
using KestGeometry::KestMesh;

// Only the element counts matter to the encoding: 10 vertices, 36 half-edges, 12 faces.
KestMesh counted_mesh() {
  KestMesh mesh(80);
  mesh.m_vertices.resize(10);
  mesh.m_halfedges.resize(36);
  mesh.m_faces.resize(12);
  return mesh;
}

// Nets 0, 1 and 2 holding 2, 0 and 3 virtual nets.
VirtualNetRanges sample_nets() { return VirtualNetRanges({2, 0, 3}); }

TEST(EncodedPrimitive, EncodesEachRangeAfterTheOther) {
  const KestMesh mesh = counted_mesh();
  const VirtualNetRanges nets = sample_nets();
  EXPECT_EQ(invalid_primitive(), 0xFFFFFFFFu);
  EXPECT_EQ(invalid_primitive_2(), 0xFFFFFFFFu);
  EXPECT_EQ(vertex_primitive(mesh, 3), 3u);
  EXPECT_EQ(vertex_primitive_2(mesh, 3), 3u);
  // Edges start after the 10 vertices, so edge 35 is 10 + 35 = 45, and faces start at 10 + 36 =
  // 46.
  EXPECT_EQ(edge_primitive(mesh, 0), 10u);
  EXPECT_EQ(edge_primitive(mesh, 35), 45u);
  EXPECT_EQ(face_primitive(mesh, 0), 46u);
  EXPECT_EQ(face_primitive(mesh, 11), 57u);
  // Virtual nets start after vertices, half-edges and faces: 10 + 36 + 12 = 58.
  EXPECT_EQ(virtual_net_primitive(mesh, nets, 0), 58u);
  EXPECT_EQ(virtual_net_primitive(mesh, nets, 0, 1), 59u);
  // Net 2 starts after the two virtual nets of net 0 and none of net 1, at 58 + 2 + 0 = 60. The
  // last argument counts on within the net, so 2 gives 62.
  EXPECT_EQ(virtual_net_primitive(mesh, nets, 2), 60u);
  EXPECT_EQ(virtual_net_primitive(mesh, nets, 2, 2), 62u);
  // Nets the domain does not have.
  EXPECT_EQ(virtual_net_primitive(mesh, nets, -1), kInvalidPrimitive);
  EXPECT_EQ(virtual_net_primitive(mesh, nets, 3), kInvalidPrimitive);
}

TEST(EncodedPrimitive, DecodesEveryRange) {
  const KestMesh mesh = counted_mesh();
  const VirtualNetRanges nets = sample_nets();
  struct Case {
    EncodedPrimitive value;
    DecodedPrimitive expected;
  };
  // Both ends of each range are covered, since an error of one in a limit shows there first. A
  // virtual net decodes to the net that owns it, not to its position: 58 and 59 give net 0, 60 and
  // 62 give net 2. Net 1 has none and so never comes out.
  const std::vector<Case> cases = {
      {0, {PrimitiveKind::Vertex, 0}},       {9, {PrimitiveKind::Vertex, 9}},
      {10, {PrimitiveKind::Edge, 0}},        {45, {PrimitiveKind::Edge, 35}},
      {46, {PrimitiveKind::Face, 0}},        {57, {PrimitiveKind::Face, 11}},
      {58, {PrimitiveKind::VirtualNet, 0}},  {59, {PrimitiveKind::VirtualNet, 0}},
      {60, {PrimitiveKind::VirtualNet, 2}},  {62, {PrimitiveKind::VirtualNet, 2}},
      {0xFFFFFFFFu, {PrimitiveKind::Invalid, 0xFFFFFFFFu}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(primitive_kind(c.value, mesh, nets), c.expected) << "value " << c.value;
  }
}

TEST(EncodedPrimitive, MeshOnlyDecodingTreatsVirtualNetsAsInvalid) {
  const KestMesh mesh = counted_mesh();
  const DecodedPrimitive invalid{PrimitiveKind::Invalid, 0xFFFFFFFFu};
  EXPECT_EQ(primitive_kind_of_mesh(57, mesh), (DecodedPrimitive{PrimitiveKind::Face, 11}));
  // Without the ranges the decoder cannot name an owner, so it stops at the last face, 57.
  EXPECT_EQ(primitive_kind_of_mesh(58, mesh), invalid);
  EXPECT_EQ(primitive_kind_of_mesh(1000, mesh), invalid);
  EXPECT_EQ(primitive_kind(58, mesh, sample_nets()).kind, PrimitiveKind::VirtualNet);
}

TEST(EncodedPrimitive, VirtualNetOwnersAndLocalIndices) {
  const VirtualNetRanges nets = sample_nets();
  // Indexed by position among all virtual nets. Net 1 is empty and skipped, and position 5 is one
  // past the end.
  const std::vector<std::optional<std::uint32_t>> owners = {0, 0, 2, 2, 2, std::nullopt};
  for (std::size_t p = 0; p < owners.size(); ++p) {
    EXPECT_EQ(virtual_net_owner(nets, p), owners[p]) << "position " << p;
  }
  EXPECT_EQ(virtual_net_owner(VirtualNetRanges(), 0), std::nullopt);
  const KestMesh mesh = counted_mesh();
  // The index counts from the first virtual net of the whole domain, not of the owning net: 60 -
  // 58 = 2, although 60 is the first one of net 2. A value below 58 gives -1.
  EXPECT_EQ(virtual_net_local_index(60, mesh), 2);
  EXPECT_EQ(virtual_net_local_index(57, mesh), -1);
}

// A value past the last virtual net names nothing: it decodes as invalid instead of throwing
// on the (possibly worker) thread that decodes it.
TEST(EncodedPrimitive, ValuePastTheLastVirtualNetDecodesAsInvalid) {
  const KestMesh mesh = counted_mesh();
  const DecodedPrimitive invalid{};
  struct Case {
    EncodedPrimitive value;
    VirtualNetRanges nets;
  };
  const std::vector<Case> cases = {
      {63, sample_nets()},        // one past the last of five virtual nets
      {0xFFFFFFFEu, sample_nets()},
      {58, VirtualNetRanges()},   // a domain without virtual nets
  };
  for (const Case& c : cases) {
    EXPECT_NO_THROW(primitive_kind(c.value, mesh, c.nets)) << "value " << c.value;
    EXPECT_EQ(primitive_kind(c.value, mesh, c.nets), invalid) << "value " << c.value;
  }
  // The last virtual net itself still decodes to its owner.
  EXPECT_EQ(primitive_kind(62, mesh, sample_nets()).kind, PrimitiveKind::VirtualNet);
}

// Any net vector whose entries count their virtual nets gives the ranges.
struct CountingNet {
  std::vector<int> list;
  const std::vector<int>& virtual_nets() const { return list; }
};

TEST(EncodedPrimitive, RangesFromANetVector) {
  // The lists hold 2, 0 and 3 entries, the same counts as sample_nets(), so net 2 starts at
  // position 2 and owns the last position, 4.
  const std::vector<CountingNet> nets = {{{1, 2}}, {{}}, {{3, 4, 5}}};
  const VirtualNetRanges ranges = VirtualNetRanges::of_nets(nets);
  EXPECT_EQ(ranges.net_count(), 3u);
  EXPECT_EQ(ranges.total(), 5u);
  EXPECT_EQ(ranges.first_position(2), 2u);
  EXPECT_EQ(ranges.owner(4), 2u);
}

}  // namespace
