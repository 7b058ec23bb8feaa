/*
 * Checks the stored bytes of conductive element data and of virtual nets, by writing and reading
 * back and by reading byte strings put together by hand. The block functions work on a session, so
 * write_block and read_block wrap the data in a temporary one, while single records go through
 * encode_at and decode_at. The format version decides what a reader expects: 63 ends after the
 * pair distances, the current format goes on with two pair sets. Cut input, an oversized count and
 * mesh indices out of range all have to end in a SerializerException.
 */
#include "QuorlitexCore/src/IO/MetaRecords.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GeometryBlockTestSupport.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO::test {
namespace {

using KestElectrics::ConductiveElement;
using KestElectrics::ElectricNetVirtualNet;
using KestElectrics::VirtualNetType;
using Meta::ConductiveElementData;
using Meta::ConductiveElementPair;

// Always writes in the current format; the session exists only to carry the data to the block
// writer.
std::string write_block(const ConductiveElementData& data) {
  Session session(kSessionFormatVersion, kUnstoredProductVersion);
  session.m_conductive_element_data = data;
  VectorOutputStream s;
  BlockOutputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
  write_meta_data_block(session, a);
  return std::string(s.bytes.begin(), s.bytes.end());
}

// The version goes to the session and the archive alike, so the same bytes can be read as an older
// format.
ConductiveElementData read_block(const std::string& bytes, int version = kSessionFormatVersion) {
  Session session(version, kUnstoredProductVersion);
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive a(s, KestUtil::never_cancel, version);
  read_meta_data_block(session, a);
  return session.m_conductive_element_data;
}

// ---- conductive element data -------------------------------------------------------------

TEST(MetaDataBlock, StoredForms) {
  // Faces are a set, so {4, 2} is stored sorted: count 2, then 2 and 4, then count 0 for the empty
  // second set. The 16 bytes compared stop short of the edge count.
  EXPECT_EQ(encode_at(ConductiveElement({4, 2}, {})).substr(0, 16),
            bytes_of({2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
  ConductiveElement e({4, 2}, {});
  e.electric_edges() = {9};
  // One electric edge adds its count and its value, 8 bytes after the first 16.
  EXPECT_EQ(encode_at(e), bytes_of({2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                    9, 0, 0, 0}));
  // An empty block is four 32-bit counts: elements, distances and the two pair sets, 16 bytes. In
  // format 63 only the first two exist, hence 8 bytes below.
  EXPECT_EQ(write_block({}), std::string(16, '\0'));
  EXPECT_EQ(encode_at(ConductiveElementData{}, 63), std::string(8, '\0'));
}

TEST(MetaDataBlock, RoundTripsEveryMember) {
  ConductiveElementData data;
  data.elements.emplace_back(std::set<int>{1, 2}, std::set<int>{3});
  data.elements.emplace_back(std::set<int>{5}, std::set<int>{});
  // A pair has no direction: stored as (1, 0), it is found below as (0, 1). The negative distance
  // has to come back unchanged.
  data.pair_distances[ConductiveElementPair(1, 0)] = {-1.0};
  // Index 2 lies past the two elements; reading keeps the pair without matching it against the
  // element count.
  data.pair_distances[ConductiveElementPair(0, 2)] = {0.5};
  data.never_connected = {ConductiveElementPair(0, 1)};
  data.always_connected = {ConductiveElementPair(1, 2)};
  const ConductiveElementData back = read_block(write_block(data));
  ASSERT_EQ(back.elements.size(), 2u);
  EXPECT_EQ(back.elements[0].faces(), data.elements[0].faces());
  EXPECT_EQ(back.elements[0].global_breps(), data.elements[0].global_breps());
  EXPECT_EQ(back.elements[1].faces(), data.elements[1].faces());
  EXPECT_EQ(back.pair_distances, data.pair_distances);
  EXPECT_EQ(back.pair_distances.at(ConductiveElementPair(0, 1)).value, -1.0);
  EXPECT_EQ(back.never_connected, data.never_connected);
  EXPECT_EQ(back.always_connected, data.always_connected);
}

TEST(MetaDataBlock, PairSetsDependOnTheFormat) {
  // Elements and a map with one entry, then nothing: the content of a format-63 file.
  const std::string old = raw<std::uint32_t>(0) + raw<std::uint32_t>(1) + raw<std::int32_t>(0) +
                          raw<std::int32_t>(1) + raw(2.0);
  const ConductiveElementData back = read_block(old, 63);
  EXPECT_EQ(back.pair_distances.size(), 1u);
  EXPECT_TRUE(back.never_connected.empty());
  EXPECT_TRUE(back.always_connected.empty());
  // Read as format 64, the same bytes end where the count of the first pair set should follow.
  EXPECT_THROW(read_block(old, 64), KestUtil::SerializerException);
}

TEST(MetaDataBlock, RepeatedPairKeepsTheFirstDistance) {
  // The map announces two entries for the pair (0, 1), 3.0 and then 4.0. One entry remains, with
  // the 3.0; the last two zeros are the empty pair sets.
  const std::string bytes = raw<std::uint32_t>(0) + raw<std::uint32_t>(2) + raw<std::int32_t>(0) +
                            raw<std::int32_t>(1) + raw(3.0) + raw<std::int32_t>(0) +
                            raw<std::int32_t>(1) + raw(4.0) + raw<std::uint32_t>(0) +
                            raw<std::uint32_t>(0);
  const ConductiveElementData back = read_block(bytes);
  ASSERT_EQ(back.pair_distances.size(), 1u);
  EXPECT_EQ(back.pair_distances.begin()->second.value, 3.0);
}

// Elements read from bytes in memory (whole elements straight from the bytes) come out as
// elements read from a file stream: sets stored out of order or with repeats, and cut ones.
TEST(MetaDataBlock, ElementsReadFromMemoryAsFromAFileStream) {
  const auto u32 = [](std::uint32_t v) { return raw(v); };
  const auto i32 = [](std::int32_t v) { return raw(v); };
  // Faces 7, -2, 7 must become {-2, 7} and edges 5, 1 become {1, 5}. One element takes 16 + 4 + 12
  // = 32 bytes, so two with their count take 68.
  const std::string element = u32(3) + i32(7) + i32(-2) + i32(7) + u32(0) + u32(2) + i32(5) + i32(1);
  const std::string whole = u32(2) + element + element;
  const auto from_file = [](const std::string& bytes, std::vector<ConductiveElement>& out) {
    std::istringstream in(bytes);
    SessionSerializerArchive<std::istream> a(in, KestUtil::never_cancel, kSessionFormatVersion);
    KestUtil::serialize(out, a);
  };
  const auto from_memory = [](const std::string& bytes, std::vector<ConductiveElement>& out) {
    KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
    BlockInputArchive a(in, KestUtil::never_cancel, kSessionFormatVersion);
    KestUtil::serialize(out, a);
  };
  std::vector<ConductiveElement> file, memory;
  from_file(whole, file);
  from_memory(whole, memory);
  ASSERT_EQ(memory.size(), 2u);
  EXPECT_EQ(memory[1].faces(), (std::set<int>{-2, 7}));
  EXPECT_EQ(memory[1].electric_edges(), (std::set<int>{1, 5}));
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(memory[i].faces(), file[i].faces());
    EXPECT_EQ(memory[i].global_breps(), file[i].global_breps());
    EXPECT_EQ(memory[i].electric_edges(), file[i].electric_edges());
  }
  // Cut inside the second element's last set.
  const std::string cut = whole.substr(0, whole.size() - 2);
  // The messages are compared too, so both readers must fail in the same way; a reader that did
  // not throw would leave its string empty.
  std::string file_error, memory_error;
  try {
    from_file(cut, file);
  } catch (const KestUtil::SerializerException& e) {
    file_error = e.what();
  }
  try {
    from_memory(cut, memory);
  } catch (const KestUtil::SerializerException& e) {
    memory_error = e.what();
  }
  EXPECT_FALSE(memory_error.empty());
  EXPECT_EQ(memory_error, file_error);
}

TEST(MetaDataBlock, DamagedElementCountFailsWithoutSizing) {
  // The count claims 2147483647 elements, but only 12 bytes follow, enough for the three counts of
  // one empty element. Allocating for the claimed number first could end in a different exception
  // and fail the test.
  const std::string bytes = raw<std::uint32_t>(0x7FFFFFFF) + std::string(12, '\0');
  EXPECT_THROW(read_block(bytes), KestUtil::SerializerException);
}

// ---- virtual nets -----------------------------------------------------------------------

ElectricNetVirtualNet surface_net() {
  // The smallest valid cover: one triangle over points 0 to 2, lying on surface 0. The index tests
  // each break one part of it.
  ElectricNetVirtualNet n;
  n.type = VirtualNetType::SurfaceCover;
  n.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  n.triangles = {{0, 1, 2}};
  n.triangle_surfaces = {0};
  n.surfaces.resize(1);
  n.surfaces[0].type = KestGeometry::Plane;
  n.surfaces[0].axis = {0, 0, 1};
  return n;
}

TEST(VirtualNetRecord, EmptyNetIs89BytesWithDefaults) {
  const std::string bytes = encode_at(ElectricNetVirtualNet{});
  EXPECT_EQ(bytes.size(), 89u);
  ElectricNetVirtualNet back;
  // A value other than the default shows that decoding overwrites what the target held before.
  back.offset = 3;
  decode_at(bytes, back);
  EXPECT_EQ(back.type, VirtualNetType::Unset);
  EXPECT_EQ(back.origin.x, std::numeric_limits<double>::max());
  EXPECT_EQ(back.offset, 0.0);
  EXPECT_EQ(back.face, -1);
}

TEST(VirtualNetRecord, PointAndPlaneRoundTrip) {
  ElectricNetVirtualNet point;
  point.type = VirtualNetType::Point;
  point.origin = {1, 2, 3};
  point.direction = {0, 0, 1};
  point.offset = 2;
  ElectricNetVirtualNet back;
  decode_at(encode_at(point), back);
  // Origin z 3 plus offset 2 along (0, 0, 1) gives z 5. A point net has no mesh, even after
  // decoding.
  EXPECT_EQ(back.origin + back.offset * back.direction, (KestGeometry::Vec3{1, 2, 5}));
  EXPECT_TRUE(back.mesh().empty());

  ElectricNetVirtualNet plane;
  plane.type = VirtualNetType::Plane;
  plane.imported = true;
  plane.polygon = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  plane.boundary_surfaces = {4};
  ElectricNetVirtualNet plane_back;
  decode_at(encode_at(plane), plane_back);
  EXPECT_TRUE(plane_back.imported);
  EXPECT_EQ(plane_back.polygon, plane.polygon);
  EXPECT_EQ(plane_back.boundary_surfaces, plane.boundary_surfaces);
}

TEST(VirtualNetRecord, SolidKindsRebuildMeshAndRayTracer) {
  // surface_net() fills in points and triangles but builds no mesh, so the mesh found here was
  // made while decoding.
  ElectricNetVirtualNet back;
  decode_at(encode_at(surface_net()), back);
  EXPECT_FALSE(back.mesh().empty());
  EXPECT_EQ(back.triangles, surface_net().triangles);

  // A solid kind without points or triangles is valid input: it decodes without an exception, to
  // an empty mesh.
  ElectricNetVirtualNet empty_cover;
  empty_cover.type = VirtualNetType::Object;
  ElectricNetVirtualNet empty_back;
  decode_at(encode_at(empty_cover), empty_back);
  EXPECT_TRUE(empty_back.mesh().empty());
}

TEST(VirtualNetRecord, MeshIndicesAreCheckedBeforeTheRebuild) {
  using Edit = void (*)(ElectricNetVirtualNet&);
  struct Case {
    const char* what;
    Edit edit;
  };
  // With three points and one surface, vertex indices run from 0 to 2 and the surface index can
  // only be 0. The last case has two triangles but one surface index.
  const Case cases[] = {
      {"vertex index = point count", [](ElectricNetVirtualNet& n) { n.triangles[0][2] = 3; }},
      {"negative vertex index", [](ElectricNetVirtualNet& n) { n.triangles[0][0] = -1; }},
      {"surface index = surface count", [](ElectricNetVirtualNet& n) { n.triangle_surfaces[0] = 1; }},
      {"surface indices for some triangles only", [](ElectricNetVirtualNet& n) {
         n.triangles.push_back({0, 2, 1});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElectricNetVirtualNet n = surface_net();
    c.edit(n);
    EXPECT_FALSE(virtual_net_mesh_indices_valid(n));
    ElectricNetVirtualNet back;
    EXPECT_THROW(decode_at(encode_at(n), back), KestUtil::SerializerException);
  }
  EXPECT_TRUE(virtual_net_mesh_indices_valid(surface_net()));
  // No surface indices at all: the mesh is built without surfaces.
  ElectricNetVirtualNet without = surface_net();
  // The surface indices are either one per triangle or absent altogether; only a partial list is
  // refused.
  without.triangle_surfaces.clear();
  ElectricNetVirtualNet back;
  decode_at(encode_at(without), back);
  EXPECT_FALSE(back.mesh().empty());
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
