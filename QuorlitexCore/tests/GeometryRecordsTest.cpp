/*
 * Pins down the stored bytes of geometry and board records, then holds two other ways of reading
 * them to the plain field by field reader. The first tests encode a record, compare the bytes with
 * hand-built strings and decode them again, some into objects that already hold other values. The
 * in-place tests give the same bytes to an in-memory archive and to a std::istream archive and
 * compare the records and failure texts. The side-by-side tests run read_vector both ways and
 * compare the VectorRead results, which cover the stored form, stream position, poll count and
 * failure text.
 */
#include "QuorlitexCore/src/IO/GeometryRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <optional>
#include <set>
#include <type_traits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GeometryBlockTestSupport.h"
#include "QuorlitexCore/src/IO/CheckedIndex.h"
#include "foundation/containers/BlockDeque.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO::test {
namespace {

using KestGeometry::BrepSurfaceData;
using KestGeometry::KestComponent;
using KestGeometry::PointerlessState3Mesh;
using KestGeometry::SpecialElectricEdge;

// A stored int of -1 is four 0xFF bytes, the value that unset index fields take in these records.
std::string minus_one_int() { return raw<std::int32_t>(-1); }

// ---- surfaces ----------------------------------------------------------------------------

TEST(SurfaceRecord, DefaultRecordIsItsStoredForm) {
  // 73 zero bytes: the type (4), eight doubles for origin, axis and the two radii (64), the
  // reversed flag (1) and the count of an empty face set (4). Six ints of -1 bring it to 97, three
  // doubles of -1.0 to 121, and the empty source count to 125.
  std::string expected(4 + 64 + 1 + 4, '\0');
  for (int i = 0; i < 6; ++i) expected += minus_one_int();
  for (int i = 0; i < 3; ++i) expected += raw(-1.0);
  expected += std::string(4, '\0');
  const std::string bytes = encode_at(BrepSurfaceData{});
  ASSERT_EQ(bytes.size(), 125u);
  EXPECT_EQ(bytes, expected);

  // The target starts with an index other than the default, so the -1 seen afterwards must have
  // come from the bytes and not from the constructor.
  BrepSurfaceData back;
  back.index = 4;
  decode_at(bytes, back);
  EXPECT_EQ(back.index, -1);
  EXPECT_EQ(back.reference.x, -1.0);
  EXPECT_TRUE(back.faces.empty());
}

// The six index fields get the distinct values 1 to 6, so two fields swapped on only one side,
// writing or reading, show up as a wrong position in the array compared below.
TEST(SurfaceRecord, FieldsRoundTripAndFacesAreInAscendingOrder) {
  BrepSurfaceData s;
  s.type = static_cast<KestGeometry::SurfaceType>(9);  // outside the table: kept as read
  s.origin = {1, 2, 3};
  s.axis = {0, 0, 1};
  s.radius = 2.5;
  s.second_radius = 0.5;
  s.reversed = true;
  s.faces = {7, 3};
  s.index = 1;
  s.attribute = 2;
  s.component = 3;
  s.part = 4;
  s.local_index = 5;
  s.net = 6;
  s.reference = {7, 8, 9};
  s.source_ids = {11};
  const std::string bytes = encode_at(s);
  // The face set starts at byte 69, after the type (4), the doubles (64) and the flag (1). It is
  // stored as the count 2 and then 3 and 7, although the ids were given as 7, 3.
  EXPECT_EQ(bytes.substr(69, 12), bytes_of({2, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0}));

  BrepSurfaceData back;
  decode_at(bytes, back);
  EXPECT_EQ(static_cast<int>(back.type), 9);
  EXPECT_EQ(back.origin, s.origin);
  EXPECT_EQ(back.radius, 2.5);
  EXPECT_EQ(back.second_radius, 0.5);
  EXPECT_TRUE(back.reversed);
  EXPECT_EQ(back.faces, s.faces);
  EXPECT_EQ((std::array{back.index, back.attribute, back.component, back.part, back.local_index,
                        back.net}),
            (std::array{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(back.reference, s.reference);
  EXPECT_EQ(back.source_ids, s.source_ids);
}

// The container type leaves no trace in the bytes: an element count comes first, then the records
// in order. A block written from a vector can therefore be read into a deque and the other way
// round.
TEST(SurfaceRecord, VectorAndDequeStoreTheSameBytes) {
  EXPECT_EQ(encode_at(std::vector<BrepSurfaceData>{}), std::string(4, '\0'));
  EXPECT_EQ(encode_at(std::deque<BrepSurfaceData>{}), std::string(4, '\0'));
  std::vector<BrepSurfaceData> v(2);
  // Makes the two records differ, so that a changed element order would change the bytes.
  v[1].net = 3;
  EXPECT_EQ(encode_at(v), encode_at(std::deque<BrepSurfaceData>(v.begin(), v.end())));
}

// ---- assemblies, components and small values ------------------------------------------

TEST(SmallValueRecords, StoredForms) {
  const std::string identity = encode_at(KestMath::Transformation::identity());
  std::string expected;
  // Sixteen doubles without a count in front. The ones fall at positions 0, 5, 10 and 15, the
  // diagonal of a 4x4 matrix.
  for (int i = 0; i < 16; ++i) expected += raw(i % 5 == 0 ? 1.0 : 0.0);
  EXPECT_EQ(identity, expected);

  // Wide text is stored as a 4-byte character count and two bytes per character, whatever the size
  // of wchar_t. L"a" takes 6 bytes and the empty value 4, which gives the 10 bytes expected here.
  EXPECT_EQ(encode_at(KestGeometry::PartAttribute{L"a", L""}),
            bytes_of({1, 0, 0, 0, 0x61, 0, 0, 0, 0, 0}));

  // A default box is inverted: each minimum is the largest double and each maximum its negative,
  // so the first point merged by min and max would set both. The stored order is min, max for x,
  // then y, then z.
  const double big = std::numeric_limits<double>::max();
  const std::string box = encode_at(KestMath::BoundingBox{});
  EXPECT_EQ(box, raw(big) + raw(-big) + raw(big) + raw(-big) + raw(big) + raw(-big));
  KestMath::BoundingBox back;
  // Spoils one bound first, so the decode has to restore it from the bytes.
  back.xmin = 0;
  decode_at(box, back);
  EXPECT_EQ(back.xmin, big);
  EXPECT_EQ(back.zmax, -big);
}

// The part index of 2 is the value the format test looks for right after the optional name.
// Callers that need a name or other lists set them on the returned copy.
KestComponent sample_component() {
  KestComponent c;
  c.part_index = 2;
  c.parent_assembly = 1;
  c.aux_vector = {1, 2, 3};
  c.transformation = KestMath::Transformation::identity();
  // One element away from the identity, so a reader that left a default transformation in place
  // would be noticed.
  c.transformation.elements()[3] = 5.0;
  c.surface_ids = {4, 5};
  c.related_ids = {9};
  c.related_components = {0};
  c.bounding_box = KestMath::BoundingBox{0, 1, 0, 1, 0, 1};
  return c;
}

// From format 70 on a component starts with a presence byte, followed by a 4-byte length and the
// characters when the byte is 1. Format 69 starts directly with the part index, so reader and
// writer must be given the same version or every later field shifts.
TEST(ComponentRecord, OwnNameDependsOnTheFormat) {
  struct Case {
    const char* what;
    std::optional<std::string> name;
    int version;
    std::string head;  // bytes before `part`
  };
  const Case cases[] = {
      {"no own name", std::nullopt, 80, bytes_of({0})},
      {"seven-letter name", std::string("bracket"), 80,
       bytes_of({1, 7, 0, 0, 0}) + std::string("bracket")},
      {"format 70 stores it", std::string("x"), 70, bytes_of({1, 1, 0, 0, 0}) + "x"},
      {"format 69 has no name byte", std::string("x"), 69, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestComponent component = sample_component();
    component.name = c.name;
    const std::string bytes = encode_at(component, c.version);
    EXPECT_EQ(bytes.substr(0, c.head.size()), c.head);
    // The part index must follow the head at once. For "bracket" that is offset 1 + 4 + 7 = 12,
    // for a component without a name offset 1, and in format 69 offset 0.
    EXPECT_EQ(bytes.substr(c.head.size(), 4), raw<std::int32_t>(2));

    KestComponent back;
    decode_at(bytes, back, c.version);
    // A name set before writing in format 69 is lost, and the component reads back with no name
    // rather than an empty one.
    EXPECT_EQ(back.name, c.version >= 70 ? c.name : std::nullopt);
    EXPECT_EQ(back.part_index, 2);
    EXPECT_EQ(back.parent_assembly, 1);
    EXPECT_EQ(back.aux_vector, component.aux_vector);
    EXPECT_EQ(back.transformation.elements(), component.transformation.elements());
    EXPECT_EQ(back.surface_ids, component.surface_ids);
    EXPECT_EQ(back.related_ids, component.related_ids);
    EXPECT_EQ(back.related_components, component.related_components);
    EXPECT_EQ(back.bounding_box.xmax, 1.0);
  }
}

// Every field gets a value other than the one a new assembly is likely to hold, and the index is
// also checked as the first four bytes of the record.
TEST(AssemblyRecord, RoundTripsEveryField) {
  KestGeometry::KestAssembly a;
  a.set_index(3);
  a.set_name("top");
  a.set_second_name("second");
  a.set_root(true);
  a.transformation_mutable().elements()[12] = 4.0;
  a.set_attributes({{L"k", L"v"}});
  a.add_child(1, false);
  a.add_child(2, true);
  a.insert_part_index(7);
  a.insert_component_index(1);
  const std::string bytes = encode_at(a);
  EXPECT_EQ(bytes.substr(0, 4), raw<std::int32_t>(3));

  KestGeometry::KestAssembly back;
  decode_at(bytes, back);
  EXPECT_EQ(back.index(), 3);
  EXPECT_EQ(back.name(), "top");
  EXPECT_EQ(back.second_name(), "second");
  EXPECT_TRUE(back.is_root());
  EXPECT_EQ(back.transformation().elements(), a.transformation().elements());
  ASSERT_EQ(back.attributes().size(), 1u);
  EXPECT_EQ(back.attributes()[0].key, L"k");
  EXPECT_EQ(back.children(), a.children());
  EXPECT_EQ(back.part_indices(), a.part_indices());
  EXPECT_EQ(back.component_indices(), a.component_indices());
}

// ---- state meshes and special edges ------------------------------------------------------

TEST(StateMeshRecord, StoredForms) {
  EXPECT_EQ(encode_at(std::map<int, PointerlessState3Mesh>{}), std::string(4, '\0'));
  // An empty mesh is nothing but zero counts: five of 4 bytes, for vertices, half-edges, faces,
  // surfaces and special edges.
  EXPECT_EQ(encode_at(PointerlessState3Mesh{}), std::string(20, '\0'));

  // The stored order is not the order of use: the surface type opens the record, while `first`
  // comes only at byte 48. The values 1 and 7 tell the two apart.
  KestGeometry::PointerlessFaceWithNeighbor f;
  f.first = 7;
  f.surface_type = 1;
  const std::string face = encode_at(f);
  EXPECT_EQ(face.substr(0, 4), raw<std::int32_t>(1));
  EXPECT_EQ(face.substr(48, 4), raw<std::int32_t>(7));
}

TEST(StateMeshRecord, RoundTripsWithEdgesBeforeFaces) {
  PointerlessState3Mesh m;
  // One vertex takes 28 bytes, three doubles and an int. With the 4-byte vertex count before it,
  // the half-edge count begins at byte 32.
  m.vertices = {{{1, 2, 3}, 0}};
  KestGeometry::PointerlessEdgeWithNeighbors e;
  // The five links run from 0 to 4, so each can be recognised in the bytes and after reading. They
  // are plain indices, and the reader must accept them even though this mesh has only one
  // half-edge and one face.
  e.origin = 0;
  e.twin = 1;
  e.next = 2;
  e.prev = 3;
  e.face = 4;
  e.generator = true;
  e.related = {5};
  m.halfedges = {e};
  KestGeometry::PointerlessFaceWithNeighbor f;
  f.first = 0;
  f.inner_loops = {1, 2};
  f.normal = {0, 0, 1};
  f.surface = 3;
  f.attribute = 4;
  f.component = 5;
  f.part = 6;
  f.surface_type = 2;
  f.partner = 8;
  m.faces = {f};
  m.surfaces.resize(1);
  m.special_electric_edges = {{1, 2, 3}};
  const std::string bytes = encode_at(m);
  // Vertex count, one vertex, then the edge count and the edge's next, prev, twin.
  EXPECT_EQ(bytes.substr(32, 16), raw<std::uint32_t>(1) + raw<std::int32_t>(2) +
                                      raw<std::int32_t>(3) + raw<std::int32_t>(1));

  PointerlessState3Mesh back;
  decode_at(bytes, back);
  ASSERT_EQ(back.halfedges.size(), 1u);
  const auto& be = back.halfedges[0];
  // Back in member order origin, twin, next, prev, face, although the bytes hold next, prev and
  // twin in that sequence.
  EXPECT_EQ((std::array{be.origin, be.twin, be.next, be.prev, be.face}),
            (std::array{0, 1, 2, 3, 4}));
  EXPECT_TRUE(be.generator);
  EXPECT_EQ(be.related, e.related);
  ASSERT_EQ(back.faces.size(), 1u);
  const auto& bf = back.faces[0];
  EXPECT_EQ((std::array{bf.first, bf.surface, bf.attribute, bf.component, bf.part,
                        bf.surface_type, bf.partner}),
            (std::array{0, 3, 4, 5, 6, 2, 8}));
  EXPECT_EQ(bf.inner_loops, f.inner_loops);
  EXPECT_EQ(back.vertices[0].position, m.vertices[0].position);
  EXPECT_EQ(back.surfaces.size(), 1u);
  ASSERT_EQ(back.special_electric_edges.size(), 1u);
  EXPECT_EQ(back.special_electric_edges.begin()->surface_tag, 3);
}

// A repeated key is not an error. The later record still has to be read in full so that the stream
// moves past it, but its contents are dropped.
TEST(StateMeshRecord, RepeatedKeysKeepTheFirstRecord) {
  // Two map entries under key 1; two special edges for edge 5.
  std::string map_bytes = raw<std::uint32_t>(2);
  PointerlessState3Mesh first;
  // One vertex marks the first entry. Had the empty second mesh replaced it, the vertex count
  // checked below would be 0.
  first.vertices.resize(1);
  map_bytes += raw<std::int32_t>(1) + encode_at(first);
  map_bytes += raw<std::int32_t>(1) + encode_at(PointerlessState3Mesh{});
  std::map<int, PointerlessState3Mesh> map;
  decode_at(map_bytes, map);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(1).vertices.size(), 1u);

  const std::string edges = raw<std::uint32_t>(2) + raw<std::int32_t>(5) + raw<std::int32_t>(1) +
                            minus_one_int() + raw<std::int32_t>(5) + raw<std::int32_t>(2) +
                            minus_one_int();
  std::set<SpecialElectricEdge> set;
  decode_at(edges, set);
  // Both records name edge 5 and differ only in the component, 1 and 2. One survives, and it is
  // the one with component 1.
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set.begin()->component_index, 1);
  EXPECT_EQ(set.begin()->surface_tag, -1);
}

// ---- board data ------------------------------------------------------------------------

TEST(BoardDataRecord, StoredForms) {
  // Sixteen zero bytes are the counts of four empty lists: layers, net classes, nets and drills.
  EXPECT_EQ(encode_at(KestECAD::EdaMeshData{}), std::string(16, '\0'));
  KestECAD::EdaNet net(L"N", -1, {});
  // The name takes a count of 1 and the two bytes of N, then come the -1 as four 0xFF bytes and
  // the zero count of the empty pair set: 14 bytes in all.
  EXPECT_EQ(encode_at(net), bytes_of({1, 0, 0, 0, 0x4E, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST(BoardDataRecord, ReadsRepeatedPairsOnceAndLayerComponentsUnsigned) {
  // A count of 3 followed by the pairs (3, 1), (3, 1) and (2, 7). The count covers stored pairs
  // and not distinct ones, so the reader must consume all three even though the set ends up with
  // two, sorted as (2, 7), (3, 1).
  const std::string drill = raw<std::uint32_t>(3) + raw<std::int32_t>(3) + raw<std::int32_t>(1) +
                            raw<std::int32_t>(3) + raw<std::int32_t>(1) + raw<std::int32_t>(2) +
                            raw<std::int32_t>(7);
  KestECAD::EdaDrill d;
  decode_at(drill, d);
  EXPECT_EQ(d.pairs, (KestECAD::ComponentSurfaceSet{{2, 7}, {3, 1}}));

  KestECAD::EdaLayer layer;
  // Four 0xFF bytes, then two empty names. The same bytes mean -1 in a signed field; here they
  // must come out as 4294967295.
  decode_at(bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), layer);
  EXPECT_EQ(layer.component, 4294967295u);
}

// Each of the four lists holds one entry, so the round trip goes through every kind of board
// record.
TEST(BoardDataRecord, RoundTripsAndFailsOnTruncation) {
  KestECAD::EdaMeshData data;
  data.layers.emplace_back(2, L"Top", L"Bottom");
  data.net_classes.push_back({L"Power"});
  data.nets.emplace_back(L"GND", 0, KestECAD::ComponentSurfaceSet{{2, 1}});
  data.drills.push_back({{{2, 3}}});
  const std::string bytes = encode_at(data);
  KestECAD::EdaMeshData back;
  decode_at(bytes, back);
  EXPECT_EQ(back, data);

  // The cuts fall inside the first count, in the middle of the data and one byte before its end.
  // Even a single missing byte has to raise the exception rather than yield a record with
  // defaults.
  for (std::size_t cut : {std::size_t{3}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    KestECAD::EdaMeshData partial;
    EXPECT_THROW(decode_at(bytes.substr(0, cut), partial), KestUtil::SerializerException);
  }
}

// ---- reading in place ---------------------------------------------------------------------
// Records whose bytes are all in memory are read straight from them; a file stream reads
// field by field. Both must give the same record, and the same failure where the bytes end.

template <class T>
void decode_from_file_stream(const std::string& bytes, T& value, int version) {
  // An istream gives no direct access to its bytes, which forces the field by field path that
  // serves as the reference for in-place reading.
  std::istringstream in(bytes);
  SessionSerializerArchive<std::istream> a(in, KestUtil::never_cancel, version);
  KestUtil::serialize(value, a);
}

// `start` is taken by value, so each call reads into its own copy and the two paths compared
// cannot influence each other. The message itself is returned because both paths must report the
// same failure, not merely both fail.
template <class T>
std::string failure_text(const std::string& bytes, int version, bool in_memory, T start) {
  try {
    in_memory ? decode_at(bytes, start, version) : decode_from_file_stream(bytes, start, version);
  } catch (const KestUtil::SerializerException& e) {
    return e.what();
  }
  return "no failure";
}

// Compares member by member, so a mismatch names the field at fault. SCOPED_TRACE in the callers
// adds the case.
void expect_same_surface(const BrepSurfaceData& a, const BrepSurfaceData& b) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.origin, b.origin);
  EXPECT_EQ(a.axis, b.axis);
  EXPECT_EQ(a.radius, b.radius);
  EXPECT_EQ(a.second_radius, b.second_radius);
  EXPECT_EQ(a.reversed, b.reversed);
  EXPECT_EQ(a.faces, b.faces);
  EXPECT_EQ((std::array{a.index, a.attribute, a.component, a.part, a.local_index, a.net}),
            (std::array{b.index, b.attribute, b.component, b.part, b.local_index, b.net}));
  EXPECT_EQ(a.reference, b.reference);
  EXPECT_EQ(a.source_ids, b.source_ids);
}

void expect_same_component(const KestComponent& a, const KestComponent& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.part_index, b.part_index);
  EXPECT_EQ(a.parent_assembly, b.parent_assembly);
  EXPECT_EQ(a.aux_vector, b.aux_vector);
  EXPECT_EQ(a.transformation.elements(), b.transformation.elements());
  EXPECT_EQ(a.surface_ids, b.surface_ids);
  EXPECT_EQ(a.related_ids, b.related_ids);
  EXPECT_EQ(a.related_components, b.related_components);
  // Turns the box into an array so that all six bounds are compared in one step and printed on a
  // mismatch.
  const auto box = [](const KestMath::BoundingBox& x) {
    return std::array{x.xmin, x.xmax, x.ymin, x.ymax, x.zmin, x.zmax};
  };
  EXPECT_EQ(box(a.bounding_box), box(b.bounding_box));
}

// Gives n distinct ids from -3 upwards for any positive step: n = 3 and step 2 give -3, -1 and 1.
// Negative ids are included on purpose of range, and a step of 0 would collapse the set to one id.
std::set<int> ascending_ids(int n, int step) {
  std::set<int> ids;
  for (int i = 0; i < n; ++i) ids.insert(i * step - 3);
  return ids;
}

// Up to and one beyond the longest list read in place.
constexpr int kLongList = static_cast<int>(KestUtil::detail::poll_block<int>);

// The limit matters on both sides: a list of kLongList ids may still be read in place, one more id
// makes the reader fall back. The record must look the same whichever path was taken.
TEST(InPlaceReading, SurfacesMatchFieldByFieldReading) {
  struct Case {
    const char* what;
    std::set<int> faces, sources;
    bool reversed_byte_2;  // a stored flag byte of 2
    std::set<int> held;    // ids the record being read over already holds
  };
  const Case cases[] = {
      {"empty sets", {}, {}, false, {}},
      {"a few ids", {7, 3, -1}, {11}, false, {}},
      {"flag byte 2", {1}, {}, true, {}},
      {"read over a record that holds ids", {2, 4}, {}, false, {3, 9}},
      {"faces at the in-place limit", ascending_ids(kLongList, 2), {5}, false, {}},
      {"faces beyond it", ascending_ids(kLongList + 1, 1), {}, false, {}},
      {"sources beyond it", {1}, ascending_ids(kLongList + 1, 3), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrepSurfaceData s;
    s.type = KestGeometry::Cylinder;
    s.origin = {1, 2, 3};
    s.axis = {0, 0.5, 1};
    s.radius = 2.5;
    s.second_radius = -0.25;
    s.reversed = true;
    s.faces = c.faces;
    s.index = 1;
    s.attribute = 2;
    s.component = 3;
    s.part = 4;
    s.local_index = 5;
    s.net = -6;
    s.reference = {7, 8, 9};
    s.source_ids = c.sources;
    std::string bytes = encode_at(s);
    // Byte 68 is the reversed flag, after the type (4) and eight doubles (64). The writer stores 1
    // for true, so other nonzero values have to be patched in; both readers must take them as
    // true.
    if (c.reversed_byte_2) bytes[68] = 2;
    BrepSurfaceData in_memory, from_file;
    // Both targets start with the same ids, so a reader that added to the set instead of replacing
    // it would leave 3 and 9 behind.
    in_memory.faces = from_file.faces = c.held;
    decode_at(bytes, in_memory);
    decode_from_file_stream(bytes, from_file, kSessionFormatVersion);
    expect_same_surface(in_memory, from_file);
    EXPECT_TRUE(in_memory.reversed);
  }
}

// Covers the name in each of its stored forms: absent, present, empty, very long and not part of
// the format. An empty name must stay distinct from no name, since the presence byte differs.
TEST(InPlaceReading, ComponentsMatchFieldByFieldReading) {
  struct Case {
    const char* what;
    std::optional<std::string> name;
    int version;
    std::vector<int> surfaces, held_surfaces;
    std::set<int> related;
  };
  const Case cases[] = {
      {"no name", std::nullopt, 80, {4, 5}, {}, {9}},
      {"a name", std::string("bracket"), 80, {}, {}, {}},
      {"an empty name", std::string(), 80, {1}, {}, {2, 1}},
      {"format 69 stores no name", std::string("x"), 69, {3}, {}, {}},
      {"read over longer surface ids", std::nullopt, 80, {6}, {1, 2, 3}, {}},
      {"a long name", std::string(70000, 'n'), 80, {}, {}, {}},
      {"related ids beyond the limit", std::nullopt, 80, {}, {}, ascending_ids(kLongList + 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestComponent component = sample_component();
    component.name = c.name;
    component.surface_ids = c.surfaces;
    component.related_ids = c.related;
    const std::string bytes = encode_at(component, c.version);
    KestComponent in_memory, from_file;
    // Both targets already have a name, which the two readers must treat alike when the record has
    // none or the format does not store it.
    in_memory.name = from_file.name = "before";
    // Three held ids read over by one must leave a single id. Reusing the vector's storage is
    // fine, keeping its old length is not.
    in_memory.surface_ids = from_file.surface_ids = c.held_surfaces;
    decode_at(bytes, in_memory, c.version);
    decode_from_file_stream(bytes, from_file, c.version);
    expect_same_component(in_memory, from_file);
    EXPECT_EQ(in_memory.surface_ids, c.surfaces);
  }
}

// Cuts the records at each possible length, so the end falls once in every field, count and list
// element. A surface with two faces and one source takes 125 + 12 = 137 bytes, which gives cuts 0
// to 136.
TEST(InPlaceReading, TruncatedRecordsFailAsFieldByFieldReading) {
  BrepSurfaceData surface;
  surface.faces = {1, 2};
  surface.source_ids = {3};
  KestComponent component = sample_component();
  component.name = "ab";
  const std::string surface_bytes = encode_at(surface);
  const std::string component_bytes = encode_at(component);
  for (std::size_t cut = 0; cut < surface_bytes.size(); ++cut) {
    SCOPED_TRACE("surface cut at " + std::to_string(cut));
    const std::string bytes = surface_bytes.substr(0, cut);
    EXPECT_EQ(failure_text(bytes, kSessionFormatVersion, true, BrepSurfaceData{}),
              failure_text(bytes, kSessionFormatVersion, false, BrepSurfaceData{}));
  }
  for (std::size_t cut = 0; cut < component_bytes.size(); ++cut) {
    SCOPED_TRACE("component cut at " + std::to_string(cut));
    const std::string bytes = component_bytes.substr(0, cut);
    EXPECT_EQ(failure_text(bytes, kSessionFormatVersion, true, KestComponent{}),
              failure_text(bytes, kSessionFormatVersion, false, KestComponent{}));
  }
}

// read_pairs_in_place either does the whole job and returns true, or returns false and leaves list
// and stream as they were, so that the caller can go on with the serializer on the same archive.
TEST(InPlaceReading, PairListsReplaceTheListAndLongOnesReadAlike) {
  struct Case {
    const char* what;
    int count;
    std::vector<std::pair<int, int>> held;
  };
  const int limit = static_cast<int>(KestUtil::detail::poll_block<std::pair<int, int>>);
  const Case cases[] = {
      {"empty", 0, {{5, 5}}},
      {"shorter than the list held", 2, {{1, 1}, {2, 2}, {3, 3}}},
      {"at the limit", limit, {}},
      {"beyond it", limit + 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < c.count; ++i) pairs.emplace_back(i, -i);
    const std::string bytes = encode_at(pairs);
    std::vector<std::pair<int, int>> in_memory = c.held;
    KestUtil::ArrayInputStream stream(bytes.data(), bytes.size());
    BlockInputArchive archive(stream, KestUtil::never_cancel, kSessionFormatVersion);
    // Refusing is accepted only for a list beyond the limit. The fallback then starts with the
    // count again, which works only because the refused attempt consumed nothing.
    if (!records_detail::read_pairs_in_place(in_memory, archive)) {
      EXPECT_GT(c.count, limit);
      KestUtil::serialize(in_memory, archive);
    }
    EXPECT_EQ(in_memory, pairs);
    // No byte may be left over: a following record would otherwise be read from the wrong place.
    EXPECT_EQ(stream.remaining(), 0u);
  }
  // A list cut short is left to the field by field reading, untouched.
  const std::string cut = encode_at(std::vector<std::pair<int, int>>{{1, 2}, {3, 4}});
  // Tries each length short of the whole, from no bytes at all to one missing. The list keeps its
  // old pair (7, 7), and position 0 shows that not even the count was taken.
  for (std::size_t size = 0; size < cut.size(); ++size) {
    SCOPED_TRACE(size);
    KestUtil::ArrayInputStream stream(cut.data(), size);
    BlockInputArchive archive(stream, KestUtil::never_cancel, kSessionFormatVersion);
    std::vector<std::pair<int, int>> held{{7, 7}};
    EXPECT_FALSE(records_detail::read_pairs_in_place(held, archive));
    EXPECT_EQ(stream.position(), 0u);
    EXPECT_EQ(held, (std::vector<std::pair<int, int>>{{7, 7}}));
  }
}

template <class Container>
void expect_finder_matches_slots(Container& c, std::size_t count) {
  // The finder gets the count separately because the containers passed in have only reserved room
  // and hold no elements. Only slot addresses are compared; nothing is read through them.
  SlotFinder find(c, count, kDequeSubscriptText);
  // Far and near indices in turn, so that the remembered run changes often.
  std::vector<std::int64_t> order;
  // For a count of 5 the order is 0, 4, 1, 3, 2, 2, 3, 1, 4, 0, so successive lookups jump between
  // both ends and meet in the middle.
  for (std::size_t i = 0; i < count; ++i) {
    order.push_back(static_cast<std::int64_t>(i));
    order.push_back(static_cast<std::int64_t>(count - 1 - i));
  }
  // Both sides give addresses, so equality means the same slot and not just an equal value. The
  // empty text goes unused, as these indices are all in range.
  for (std::int64_t i : order) ASSERT_EQ(find(i), checked_slot(c, count, i, "")) << i;
  for (std::int64_t bad : {std::int64_t{-1}, static_cast<std::int64_t>(count),
                           static_cast<std::int64_t>(count) + 1, std::int64_t{INT32_MIN}}) {
    SCOPED_TRACE(bad);
    // Once right after an index in the last run, once after one in the first.
    for (std::int64_t before : {static_cast<std::int64_t>(count) - 1, std::int64_t{0}}) {
      // Makes the finder remember a run before the bad index arrives, since a check against that
      // run alone could let an index just past the end through. With a count of 0 there is no
      // valid index to start from.
      if (count != 0) find(before);
      try {
        find(bad);
        ADD_FAILURE() << "no exception";
      } catch (const std::out_of_range& e) {
        // The text given to the constructor must come back unchanged, for a vector as much as for
        // a deque.
        EXPECT_STREQ(e.what(), kDequeSubscriptText);
      }
    }
  }
}

TEST(InPlaceReading, SlotFinderFindsTheSlotsOfCheckedIndexing) {
  // Counts ending inside a block, on its end and past the first few blocks.
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{17},
                            std::size_t{100}, std::size_t{5000}}) {
    SCOPED_TRACE(count);
    // Reserving gives the slots fixed addresses without making elements, which is all the
    // comparison needs.
    KestUtil::BlockDeque<int> deque;
    deque.reserve(count);
    expect_finder_matches_slots(deque, count);
    std::vector<int> vector;
    vector.reserve(count);
    expect_finder_matches_slots(vector, count);
  }
  // Elements of 1 MiB: blocks of 8, 8 and 16 elements, then blocks of the largest size
  // repeat from element 32 on; the room is taken, never touched.
  struct Wide {
    char bytes[1 << 20];
  };
  // With blocks of 8, 8 and 16, a count of 20 ends inside the third block, 32 exactly at its end,
  // and 33 one element into the first of the repeating blocks. 70 goes further into these.
  for (std::size_t count : {std::size_t{20}, std::size_t{32}, std::size_t{33}, std::size_t{70}}) {
    SCOPED_TRACE(count);
    KestUtil::BlockDeque<Wide> deque;
    deque.reserve(count);
    expect_finder_matches_slots(deque, count);
  }
}

// ---- records measured in order, filled side by side ------------------------------------

// What one read of a vector of records leaves: the vector's stored form, where the stream
// stands, how many polls were asked, the failure's text.
struct VectorRead {
  std::string stored;
  std::size_t position = 0;
  int polls = 0;
  std::string failure;

  // Compares all four members, so two reads count as equal only if records, stream position, polls
  // and failure all agree.
  bool operator==(const VectorRead&) const = default;
};

// Prints the size of the stored form rather than its bytes, which would flood the message for
// thousands of records.
std::ostream& operator<<(std::ostream& out, const VectorRead& r) {
  return out << r.stored.size() << " stored bytes, at " << r.position << ", " << r.polls
             << " polls, failure \"" << r.failure << '"';
}

// Reads `bytes` into an empty vector, in turn (the serializer) or as a vector of records
// (side by side from `side_by_side_from` records on), with a poll that answers true from its
// `cancel_at`-th call on (never when 0).
template <class Elem>
VectorRead read_vector(const std::string& bytes, bool side_by_side, int cancel_at, int version,
                       std::size_t side_by_side_from = 1) {
  VectorRead r;
  std::vector<Elem> records;
  KestUtil::ArrayInputStream stream(bytes.data(), bytes.size());
  // Counts each poll in the result and answers true when the count reaches `cancel_at`. The count
  // starts at 1, so 0 never matches. The lambda refers to `r`, which is declared first and so
  // outlives the archive.
  BlockInputArchive archive(stream, [&r, cancel_at] { return ++r.polls == cancel_at; }, version);
  try {
    if (!side_by_side) {
      records_detail::transfer(records, archive);
    } else if constexpr (std::is_same_v<Elem, BrepSurfaceData>) {
      // Each record kind supplies two steps: measuring, which goes over the stream in order, and
      // filling, which needs only the record and a pointer to its bytes. This split is what lets
      // the filling happen out of order.
      records_detail::read_record_vector(
          records, archive, side_by_side_from,
          [](const auto& s) { return records_detail::measure_surface(s); },
          [](BrepSurfaceData& x, const char* p) { return records_detail::fill_surface(x, p); });
    } else {
      // Both lambdas must use the same answer: measuring with a name and filling without one would
      // disagree on where the part index lies.
      const bool with_name = version >= kComponentNameFormat;
      records_detail::read_record_vector(
          records, archive, side_by_side_from,
          [with_name](const auto& s) { return records_detail::measure_component(s, with_name); },
          [with_name](KestComponent& x, const char* p) {
            return records_detail::fill_component(x, p, with_name);
          });
    }
  } catch (const KestUtil::SerializerException& e) {
    // A cancelled read is recorded here in the same way as a truncated one. Any other exception
    // type leaves the function and fails the test.
    r.failure = e.what();
  }
  r.position = stream.position();
  const int polls = r.polls;
  // Encodes the records after a failure too, so what a broken-off read leaves in the vector is
  // compared as well, including how many records there are.
  r.stored = encode_at(records, version);
  r.polls = polls;
  return r;
}

// Every way a read can end (whole, cancelled at each poll, cut short) ends as a vector of
// records (side by side from `side_by_side_from` on) as in turn.
template <class Elem>
void expect_read_as_in_turn(const std::string& bytes, int version,
                            std::size_t side_by_side_from = 1) {
  // The uncancelled read in turn is the reference and also tells how many polls there are to
  // cancel at. It has to succeed, or the comparisons would only match one failure with another.
  const VectorRead whole = read_vector<Elem>(bytes, false, 0, version);
  ASSERT_EQ(whole.failure, "");
  EXPECT_EQ(read_vector<Elem>(bytes, true, 0, version, side_by_side_from), whole);
  // Cancels once at each poll of the whole read. Both ways must ask at the same points and leave
  // the same records behind, even if records beyond the poll had already been measured.
  for (int cancel_at = 1; cancel_at <= whole.polls; ++cancel_at) {
    SCOPED_TRACE("cancelled at poll " + std::to_string(cancel_at));
    EXPECT_EQ(read_vector<Elem>(bytes, true, cancel_at, version, side_by_side_from),
              read_vector<Elem>(bytes, false, cancel_at, version));
  }
  // The first cut falls inside the element count, the others among the records. The data must be
  // longer than 200 bytes, since a cut at or beyond the end would shorten nothing and the check
  // for a failure below would not hold.
  for (const std::size_t cut : {std::size_t{3}, std::size_t{200}, bytes.size() / 3,
                                bytes.size() / 2 + 7, bytes.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string shorter = bytes.substr(0, cut);
    const VectorRead in_turn = read_vector<Elem>(shorter, false, 0, version);
    EXPECT_NE(in_turn.failure, "");
    EXPECT_EQ(read_vector<Elem>(shorter, true, 0, version, side_by_side_from), in_turn);
  }
}

// Surfaces of a large assembly, most with one or two faces, some with sources; the record at
// `long_at` (when not -1) holds more faces than a record read in place may, so that it and
// those after it are read in turn.
std::vector<BrepSurfaceData> many_surfaces(int n, int long_at) {
  std::vector<BrepSurfaceData> surfaces(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    BrepSurfaceData& s = surfaces[static_cast<std::size_t>(i)];
    s.type = i % 4 == 0 ? KestGeometry::Cylinder : KestGeometry::Plane;
    s.origin = {0.5 * i, -1.0 * i, 3};
    s.axis = {0, 0, 1};
    s.radius = 0.25 * (i % 7);
    s.reversed = i % 2 == 1;
    // Records 0, 3, 6 and so on have no faces, the others two ids. Their lengths vary, so a
    // record's start follows only from measuring those before it and not from its index.
    if (i % 3 != 0) s.faces = {2 * i, 2 * i + 1};
    s.index = i;
    s.component = i / 6;
    s.net = i % 5 - 1;
    // Record 11 gets the two sources -11 and 11, while record 0 gets only one, since 0 and -0 are
    // the same id.
    if (i % 11 == 0) s.source_ids = {i, -i};
    if (i == long_at) s.faces = ascending_ids(kLongList + 1, 1);
  }
  return surfaces;
}

TEST(SideBySideRecords, SurfacesReadAsInTurn) {
  struct Case {
    int count, long_at;
  };
  // Pieces of 256 records: a record that does not measure at the first, at a piece's start,
  // where a poll falls, inside the pieces and at the last; none; a count of one piece and a bit.
  const int at_poll = 2 * static_cast<int>(KestUtil::detail::poll_block<BrepSurfaceData>);
  // 3000 records make eleven full pieces and one of 184. Record 256 opens the second piece, and
  // 1100 lies 76 records into the fifth. The 300 records make one full piece and 44 more.
  const Case cases[] = {{3000, -1},   {3000, 0},    {3000, 256}, {3000, at_poll},
                        {3000, 1100}, {3000, 2999}, {300, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " surfaces, long at " + std::to_string(c.long_at));
    expect_read_as_in_turn<BrepSurfaceData>(encode_at(many_surfaces(c.count, c.long_at)),
                                            kSessionFormatVersion);
  }
}

TEST(SideBySideRecords, ComponentsReadAsInTurn) {
  std::vector<KestComponent> components(2600, sample_component());
  for (std::size_t i = 0; i < components.size(); ++i) {
    KestComponent& c = components[i];
    c.part_index = static_cast<int>(i % 17);
    c.transformation.elements()[3] = 1.5 * static_cast<double>(i);
    // The names differ in length and hold a two-byte UTF-8 character, so the stored length must
    // count bytes and not characters.
    if (i % 3 == 0) c.name = "Widerstand \xc2\xb5" + std::to_string(i) + " <b>R</b>";
    if (i % 3 == 1) c.name.reset();
    c.surface_ids = {static_cast<int>(6 * i), static_cast<int>(6 * i + 1)};
  }
  // Read in turn from here on.
  components[1800].name = std::string(records_detail::kInPlaceLimit<char> + 1, 'n');
  // The lower format stores no names, so there record 1800 is no longer than its neighbours and
  // the fallback it causes in the current format does not arise.
  for (const int version : {kSessionFormatVersion, kComponentNameFormat - 1}) {
    SCOPED_TRACE(version);
    expect_read_as_in_turn<KestComponent>(encode_at(components, version), version);
  }
}

// Fewer records than go side by side are all made first and then read one by one: every
// way such a read ends leaves what the serializer leaves.
TEST(SideBySideRecords, FewRecordsMadeFirstReadAsInTurn) {
  // Far more than the 1400 and 1500 records used here, so the side-by-side branch is never chosen
  // and the path for few records runs instead.
  constexpr std::size_t kNeverSideBySide = 1u << 30;
  const int at_poll = static_cast<int>(KestUtil::detail::poll_block<BrepSurfaceData>);
  // No long record, then one at the start, one where a poll falls, and one at the very end. As the
  // records are made before reading, a failure midway must also drop those not reached, or the
  // stored form would differ from the read in turn.
  for (const int long_at : {-1, 0, at_poll, 1399}) {
    SCOPED_TRACE("1400 surfaces, long at " + std::to_string(long_at));
    expect_read_as_in_turn<BrepSurfaceData>(encode_at(many_surfaces(1400, long_at)),
                                            kSessionFormatVersion, kNeverSideBySide);
  }
  std::vector<KestComponent> components(1500, sample_component());
  for (std::size_t i = 0; i < components.size(); ++i) {
    components[i].part_index = static_cast<int>(i % 17);
    if (i % 3 == 1) components[i].name.reset();
    components[i].surface_ids = {static_cast<int>(6 * i)};
  }
  for (const int version : {kSessionFormatVersion, kComponentNameFormat - 1}) {
    SCOPED_TRACE(version);
    expect_read_as_in_turn<KestComponent>(encode_at(components, version), version,
                                          kNeverSideBySide);
  }
}

// Compares with the bytes that were written rather than with a second reader, so an error shared
// by both readers would still show.
TEST(SideBySideRecords, ManySurfacesRoundTripFieldByField) {
  const std::vector<BrepSurfaceData> surfaces = many_surfaces(6006, -1);
  const std::string bytes = encode_at(surfaces);
  // Each round reads the same bytes into a new vector, and the outcome must not vary from one
  // round to the next.
  for (int round = 0; round < 4; ++round) {
    const VectorRead read = read_vector<BrepSurfaceData>(bytes, true, 0, kSessionFormatVersion);
    EXPECT_EQ(read.stored, bytes);
    EXPECT_EQ(read.position, bytes.size());
  }
}

// ---- container counts ---------------------------------------------------------------------

template <class Container>
void expect_huge_count_fails(const char* what) {
  // The count claims 4294967295 elements but only 64 bytes follow, less than one surface record of
  // at least 125. For the map, entries of 24 zero bytes share key 0, so two are read and the third
  // runs out of data.
  SCOPED_TRACE(what);
  const std::string bytes = raw<std::uint32_t>(0xFFFFFFFFu) + std::string(64, '\0');
  Container c;
  EXPECT_THROW(decode_at(bytes, c), KestUtil::SerializerException);
  // The container may have grown only by what the data supported, which shows that it was not
  // sized from the count before reading.
  EXPECT_LT(c.size(), 1000u);
}

TEST(RecordContainers, HugeCountsFailOnTheDataWithoutLargeAllocations) {
  expect_huge_count_fails<std::vector<BrepSurfaceData>>("surfaces");
  expect_huge_count_fails<std::deque<BrepSurfaceData>>("surface deque");
  expect_huge_count_fails<std::vector<KestComponent>>("components");
  expect_huge_count_fails<std::vector<KestGeometry::KestAssembly>>("assemblies");
  expect_huge_count_fails<std::deque<KestGeometry::KestPart>>("parts");
  expect_huge_count_fails<std::vector<KestECAD::EdaNet>>("board nets");
  expect_huge_count_fails<std::map<int, PointerlessState3Mesh>>("state meshes");
  expect_huge_count_fails<std::set<SpecialElectricEdge>>("special edges");
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
