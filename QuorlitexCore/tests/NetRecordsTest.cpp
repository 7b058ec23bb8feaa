/*
 * Writes electric nets and net groups as session records in memory and reads them back, comparing
 * fields, raw bytes and failures. NetFixture supplies the session whose elements the nets refer to
 * and the archives that carry it, so a value goes from object to byte string and back through the
 * same serialize calls. Records of older formats are put together by hand, and damaged ones are
 * cut or spliced from a freshly written record. The vector tests set up their own archives,
 * because nets and groups share one stream there.
 */
#include "QuorlitexCore/src/IO/NetRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GeometryBlockTestSupport.h"
#include "QuorlitexCore/src/IO/SessionArchive.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO::test {
namespace {

using KestElectrics::ElectricNet;
using KestElectrics::NetGroup;
using KestElectrics::kUnsetVoltage;

// A session with `elements` conductive elements, for nets to refer to.
struct NetFixture {
  // Nets refer to these elements by address in memory and by position in a record, so the count
  // decides which positions a read accepts: with 5 elements, 0 to 4.
  explicit NetFixture(int elements, int version = kSessionFormatVersion)
      : session(version, kUnstoredProductVersion) {
    for (int i = 0; i < elements; ++i)
      session.m_conductive_element_data.elements.emplace_back(std::set<int>{i}, std::set<int>{});
  }

  // The record is in the current format even when the fixture's session was made with an older
  // version.
  template <class T>
  std::string write(const T& value) {
    VectorOutputStream s;
    BlockOutputArchive block(s, KestUtil::never_cancel, kSessionFormatVersion);
    const Session& cs = session;
    ArchiveWithSession<VectorOutputStream, const Session> a(block, cs);
    KestUtil::serialize(value, a);
    return std::string(s.bytes.begin(), s.bytes.end());
  }

  // Reads one value under the given format version, which is independent of the session's own, and
  // checks the stream once the value is in.
  template <class T>
  void read(const std::string& bytes, T& value, int version = kSessionFormatVersion) {
    KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
    BlockInputArchive block(s, KestUtil::never_cancel, version);
    ArchiveWithSession<KestUtil::ArrayInputStream, Session> a(block, session);
    KestUtil::serialize(value, a);
    KestUtil::check_stream<T>(a);
  }

  Session session;
};

std::string i32(std::int32_t v) { return raw(v); }
// A 32-bit character count, then 16 bits per character: "Dummy" takes 4 + 5 * 2 = 14 bytes. A
// character above 0xFFFF would lose its high bits in the cast.
std::string wide(const std::wstring& w) {
  std::string out = raw(static_cast<std::uint32_t>(w.size()));
  for (wchar_t c : w) out += raw(static_cast<std::uint16_t>(c));
  return out;
}

// A net record of format 62-68: kind in place of type flag and voltage kind, no permanent flag.
std::string legacy_net(std::int32_t kind) {
  // Three voltages follow the kind, with only the middle one set, and four zeros close the record:
  // 8 + 6 + 4 + 12 + 16 = 46 bytes.
  return i32(3) + i32(-1) + wide(L"N") + i32(kind) + i32(kUnsetVoltage) + i32(100) +
         i32(kUnsetVoltage) + i32(0) + i32(0) + i32(0) + i32(0);
}

std::string group_record(int version, std::int32_t kind, std::int32_t min, std::int32_t rated) {
  std::string out = i32(-2) + wide(L"G") + i32(1) + i32(2) + i32(3);
  // Versions before kGroupKindFormat have no kind in the record, so the argument is dropped for
  // them and the reader has to work the flag out.
  if (version >= kGroupKindFormat) out += i32(kind);
  return out + i32(min) + i32(rated) + i32(kUnsetVoltage) + i32(0);
}

TEST(NetRecord, NewNetIs59Bytes) {
  NetFixture f(0);
  const std::string bytes = f.write(ElectricNet({}));
  // The element count starts at byte 50 (8 + 14 + 8 + 12 + 8) and takes 4 bytes; 5 more follow it.
  // The tests that damage a record rely on this offset.
  EXPECT_EQ(bytes.size(), 59u);
  EXPECT_EQ(bytes.substr(8, 14), wide(L"Dummy"));
}

TEST(NetRecord, RoundTripKeepsEveryFieldAndElementOrder) {
  NetFixture f(4);
  const auto& els = f.session.m_conductive_element_data.elements;
  // Element 3 comes before element 0, so a reader that sorted the positions would be caught.
  ElectricNet n({std::cref(els[3]), std::cref(els[0])});
  n.set_id(7);
  n.set_group_index(1);
  n.set_name(L"Mains");
  n.set_type_flag(KestElectrics::TouchablePotentialFree);
  n.set_voltage_current_type(KestElectrics::VoltageCurrentType::AC);
  n.set_rated_voltage_raw(23000);
  n.set_min_voltage_raw(20000);
  n.set_max_voltage_raw(25000);
  n.add_component(5);
  n.set_permanent_voltage(true);
  n.virtual_net_list().emplace_back();
  const std::string bytes = f.write(n);
  ElectricNet back({});
  f.read(bytes, back);
  EXPECT_EQ(back.id(), 7);
  EXPECT_EQ(back.group_index(), 1);
  EXPECT_EQ(back.name(), L"Mains");
  EXPECT_EQ(back.type_flag(), KestElectrics::TouchablePotentialFree);
  EXPECT_EQ(back.voltage_current_type(), KestElectrics::VoltageCurrentType::AC);
  EXPECT_EQ(back.min_voltage_raw(), 20000);
  EXPECT_EQ(back.rated_voltage_raw(), 23000);
  EXPECT_EQ(back.max_voltage_raw(), 25000);
  EXPECT_EQ(back.components(), std::set<unsigned>{5});
  // No global brep was set here, so the source net itself is the reference.
  EXPECT_EQ(back.global_breps(), n.global_breps());
  ASSERT_EQ(back.conductive_elements().size(), 2u);
  // Addresses are compared, not contents: the net read back must refer to the session's own
  // element and not to a copy.
  EXPECT_EQ(&back.conductive_elements()[0].get(), &els[3]);
  EXPECT_EQ(&back.conductive_elements()[1].get(), &els[0]);
  EXPECT_EQ(back.virtual_net_list().size(), 1u);
  EXPECT_TRUE(back.is_permanent_voltage());
  // Writing the result again also covers stored values that have no check of their own above.
  EXPECT_EQ(f.write(back), bytes);
}

// Nets read from bytes in memory (whole records straight from the bytes) come out as nets
// read field by field from a file stream.
TEST(NetRecord, ReadFromMemoryAsFromAFileStream) {
  NetFixture f(4);
  const auto& els = f.session.m_conductive_element_data.elements;
  // Element 2 is listed twice on purpose; the size check at the end fails if a reader merges
  // repeats.
  ElectricNet full({std::cref(els[2]), std::cref(els[2]), std::cref(els[1])});
  full.set_id(-9);
  full.set_group_index(3);
  // Each euro sign is outside ASCII but still fits one 16-bit unit, so the name takes 4 + 40 * 2 =
  // 84 bytes.
  full.set_name(std::wstring(40, L'\u20AC'));
  full.set_type_flag(0xFE);
  full.set_voltage_current_type(KestElectrics::VoltageCurrentType::AC);
  full.set_rated_voltage_raw(100);
  full.set_min_voltage_raw(-5);
  full.set_max_voltage_raw(kUnsetVoltage);
  full.add_component(9);
  full.add_component(2);
  full.add_global_brep(-4);
  full.add_global_brep(11);
  full.set_permanent_voltage(true);
  ElectricNet with_virtual({});
  with_virtual.virtual_net_list().emplace_back();
  for (const ElectricNet* net : {&full, &with_virtual}) {
    // The bytes come from write() in the current format both times; only the version the readers
    // are told changes.
    for (const int version : {kSplitNetKindFormat, kSessionFormatVersion}) {
      SCOPED_TRACE(version);
      const std::string bytes = f.write(*net);
      // Both nets start with an element of their own, to show what reading does to a list that is
      // not empty.
      ElectricNet from_memory({std::cref(els[0])}), from_file({std::cref(els[0])});
      f.read(bytes, from_memory, version);
      std::istringstream in(bytes);
      SessionSerializerArchive<std::istream> block(in, KestUtil::never_cancel, version);
      ArchiveWithSession<std::istream, Session> a(block, f.session);
      KestUtil::serialize(from_file, a);
      // Comparing the rewritten records compares the stored fields at once, including those
      // without a getter check here.
      EXPECT_EQ(f.write(from_memory), f.write(from_file));
      // Reading appends to the element list and does not replace it: 1 + 3 = 4 elements for the
      // full net, 1 + 0 = 1 for the one with a virtual net.
      EXPECT_EQ(from_memory.conductive_elements().size(), net->conductive_elements().size() + 1);
    }
  }
}

TEST(NetRecord, CombinedKindOfOlderFormats) {
  struct Case {
    std::int32_t kind;
    std::uint8_t flag;
    KestElectrics::VoltageCurrentType voltage;
  };
  using VT = KestElectrics::VoltageCurrentType;
  // One number stands for both flag and voltage kind: 5 and 13 share flag 3 and differ only in AC
  // against NominalRated. 0 and -1 give the same result.
  const Case cases[] = {{13, 3, VT::NominalRated}, {0, 4, VT::DC}, {-1, 4, VT::DC},
                        {2, 2, VT::DC},           {7, 6, VT::AC}, {5, 3, VT::AC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    NetFixture f(0, 68);
    ElectricNet back({});
    // The older record stores no permanent flag, so the value set here must still hold after the
    // read.
    back.set_permanent_voltage(false);
    f.read(legacy_net(c.kind), back, 68);
    EXPECT_EQ(back.type_flag(), c.flag);
    EXPECT_EQ(back.voltage_current_type(), c.voltage);
    EXPECT_FALSE(back.is_permanent_voltage());
    EXPECT_EQ(back.name(), L"N");
  }
}

TEST(NetRecord, ElementPositionOutsideTheSessionFails) {
  NetFixture f(5);
  std::string bytes = f.write(ElectricNet({}));
  // Replace the empty element list (after 8 + 14 + 8 + 12 + 8 bytes) by positions 0 and 5.
  const std::size_t at = 8 + 14 + 8 + 12 + 8;
  // 5 is one past the last element and -1 lies before the first, so both ends of the range are
  // tried.
  for (std::int32_t bad : {5, -1}) {
    SCOPED_TRACE(bad);
    // The first 50 bytes stay, a count of 2 with its two positions goes in, and the rest resumes
    // after the old 4-byte count. Position 0 is valid, so the failure comes from the second entry.
    std::string damaged = bytes.substr(0, at) + i32(2) + i32(0) + i32(bad) + bytes.substr(at + 4);
    ElectricNet back({});
    try {
      f.read(damaged, back);
      // FAIL returns from the whole test, so the remaining position is not tried after a miss.
      FAIL() << "no failure";
    } catch (const std::out_of_range& e) {
      // The wording is matched exactly, and standard libraries word their own range errors
      // differently, so the reader's text must not depend on the library in use.
      EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
  }
}

TEST(NetRecord, DamagedCountsFailBeforeSizing) {
  NetFixture f(1);
  std::string bytes = f.write(ElectricNet({}));
  const std::size_t at = 8 + 14 + 8 + 12 + 8;
  // One count is negative and the other, 2147483647, would need about 8 GB of 4-byte positions,
  // while only 5 bytes follow it.
  for (std::int32_t count : {-3, 0x7FFFFFFF}) {
    SCOPED_TRACE(count);
    std::string damaged = bytes.substr(0, at) + i32(count) + bytes.substr(at + 4);
    ElectricNet back({});
    EXPECT_THROW(f.read(damaged, back), KestUtil::SerializerException);
  }
  std::vector<ElectricNet> nets;
  // The vector's count is unsigned: 4294967280 nets are announced and a single record follows.
  const std::string huge = raw(std::uint32_t{0xFFFFFFF0u}) + bytes;
  KestUtil::ArrayInputStream s(huge.data(), huge.size());
  BlockInputArchive block(s, KestUtil::never_cancel, kSessionFormatVersion);
  ArchiveWithSession<KestUtil::ArrayInputStream, Session> a(block, f.session);
  EXPECT_THROW(read_net_vector(nets, a), KestUtil::SerializerException);
  // An empty vector shows that the count was refused before any net was added.
  EXPECT_TRUE(nets.empty());
}

TEST(NetRecord, TruncationFailsAsTheInnermostType) {
  NetFixture f(0);
  const std::string bytes = f.write(ElectricNet({}));
  ElectricNet back({});
  try {
    // Ten bytes hold the two leading numbers and half of the name's 4-byte length, so the read
    // breaks off inside the string.
    f.read(bytes.substr(0, 10), back);
    FAIL() << "no failure";
  } catch (const KestUtil::SerializerException& e) {
    // rfind from position 0 can match only at the very start, which makes this a prefix test. The
    // type named in the brackets is left open.
    EXPECT_EQ(std::string(e.what()).rfind("SerializerException (Read) [", 0), 0u);
  }
}

TEST(NetGroupRecord, RoundTrip) {
  NetFixture f(0);
  NetGroup g(L"Primary");
  g.set_id(-3);
  g.set_color_components(10, 20, 30);
  g.set_type_flag(KestElectrics::Grounded);
  g.set_min_voltage_raw(5);
  g.set_rated_voltage_raw(0);
  g.member_nets() = {0, 2};
  const std::string bytes = f.write(g);
  // 4 for the id, 4 + 7 * 2 = 18 for the name, 12 for the colour, 4 for the flag, 12 for three
  // voltages, 4 for the member count and 8 for two members: 62 bytes.
  EXPECT_EQ(bytes.size(), 4u + wide(L"Primary").size() + 12 + 4 + 12 + 4 + 8);
  NetGroup back;
  f.read(bytes, back);
  EXPECT_EQ(back.id(), -3);
  EXPECT_EQ(back.name(), L"Primary");
  EXPECT_EQ(back.color_components(), (std::array<int, 3>{10, 20, 30}));
  EXPECT_EQ(back.type_flag(), KestElectrics::Grounded);
  EXPECT_EQ(back.min_voltage_raw(), 5);
  EXPECT_EQ(back.rated_voltage_raw(), 0);
  EXPECT_EQ(back.member_nets(), (std::set<int>{0, 2}));
  // The maximum voltage has no check above; equal bytes cover it.
  EXPECT_EQ(f.write(back), bytes);
}

TEST(NetGroupRecord, TypeFlagOfOlderFormats) {
  struct Case {
    int version;
    std::int32_t kind, min, rated;
    std::uint8_t flag;
  };
  // The version 62 rows give flag 3 as soon as the minimum or the rated voltage is set and not
  // zero, and flag 2 otherwise: 50 and 0 give 3, unset and 0 give 2.
  const Case cases[] = {
      {68, 7, 0, 100, 6},                   // voltage-kind part dropped
      {63, 2, kUnsetVoltage, 0, 2},         //
      {62, 0, kUnsetVoltage, 0, 2},         // no kind stored: from the voltages
      {62, 0, 50, 0, 3},                    //
      {62, 0, 0, 0, 2},                     //
      {62, 0, 0, 100, 3},                   //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.kind << " " << c.min);
    NetFixture f(0, c.version);
    NetGroup back;
    f.read(group_record(c.version, c.kind, c.min, c.rated), back, c.version);
    EXPECT_EQ(back.type_flag(), c.flag);
    EXPECT_EQ(back.name(), L"G");
    EXPECT_EQ(back.color_components(), (std::array<int, 3>{1, 2, 3}));
  }
}

TEST(NetVectors, ResizeToTheStoredCountAndReadInPlace) {
  NetFixture f(0);
  std::vector<ElectricNet> nets;
  nets.emplace_back(KestElectrics::ConductiveElementList{});
  nets.emplace_back(KestElectrics::ConductiveElementList{});
  nets[1].set_name(L"B");
  VectorOutputStream out;
  BlockOutputArchive wblock(out, KestUtil::never_cancel, kSessionFormatVersion);
  const Session& cs = f.session;
  ArchiveWithSession<VectorOutputStream, const Session> w(wblock, cs);
  write_net_vector(nets, w);
  std::vector<NetGroup> groups(1);
  // The groups go straight after the nets in the same stream, so they have to be read in this
  // order too.
  write_group_vector(groups, w);
  const std::string bytes(out.bytes.begin(), out.bytes.end());

  std::vector<ElectricNet> back;
  // Three nets are waiting and two are stored, so the reader has to shrink this vector, while the
  // empty group vector has to grow to one.
  for (int i = 0; i < 3; ++i) back.emplace_back(KestElectrics::ConductiveElementList{});
  std::vector<NetGroup> groups_back;
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive rblock(s, KestUtil::never_cancel, kSessionFormatVersion);
  ArchiveWithSession<KestUtil::ArrayInputStream, Session> r(rblock, f.session);
  read_net_vector(back, r);
  read_group_vector(groups_back, r);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].name(), L"B");
  EXPECT_EQ(groups_back.size(), 1u);
  // Nothing may be left over: a reader that took too few bytes of either vector would show here.
  EXPECT_EQ(s.remaining(), 0u);
}

// Nets appended by the reader are made under their stored names; a read that fails part-way
// still leaves the stored count, the nets after the failing one as new nets.
TEST(NetVectors, AppendedNetsTakeTheirStoredNames) {
  NetFixture f(2);
  const auto& elements = f.session.m_conductive_element_data.elements;
  std::vector<ElectricNet> nets;
  nets.emplace_back(KestElectrics::ConductiveElementList{std::cref(elements[0])});
  nets.emplace_back(KestElectrics::ConductiveElementList{std::cref(elements[1])});
  nets.emplace_back(KestElectrics::ConductiveElementList{});
  nets[0].set_name(L"Alpha");
  nets[0].set_id(0);
  nets[1].set_name(L"Net 2");
  nets[1].set_id(1);
  nets[1].set_kind_potential();
  nets[1].set_rated_voltage_raw(500);
  VectorOutputStream out;
  BlockOutputArchive wblock(out, KestUtil::never_cancel, kSessionFormatVersion);
  const Session& cs = f.session;
  ArchiveWithSession<VectorOutputStream, const Session> w(wblock, cs);
  write_net_vector(nets, w);
  const std::string bytes(out.bytes.begin(), out.bytes.end());

  // The fixture passed in decides which session the stored element positions are looked up in; the
  // bytes are the same for each call. When the read throws, the check for leftover bytes is not
  // reached.
  const auto read_into = [&](NetFixture& fixture, std::vector<ElectricNet>& back) {
    KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
    BlockInputArchive rblock(s, KestUtil::never_cancel, kSessionFormatVersion);
    ArchiveWithSession<KestUtil::ArrayInputStream, Session> r(rblock, fixture.session);
    read_net_vector(back, r);
    EXPECT_EQ(s.remaining(), 0u);
  };
  std::vector<ElectricNet> back;
  read_into(f, back);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].name(), L"Alpha");
  EXPECT_EQ(back[1].name(), L"Net 2");
  EXPECT_EQ(back[1].rated_voltage_raw(), 500);
  // The first net in the stream refers to element 0 and the second to element 1, so a mix-up
  // between appended nets would show in the address.
  EXPECT_EQ(&back[1].conductive_elements().at(0).get(), &elements[1]);
  EXPECT_EQ(back[2].name(), L"Dummy");
  VectorOutputStream again;
  BlockOutputArchive ablock(again, KestUtil::never_cancel, kSessionFormatVersion);
  ArchiveWithSession<VectorOutputStream, const Session> aw(ablock, cs);
  write_net_vector(back, aw);
  EXPECT_EQ(std::string(again.bytes.begin(), again.bytes.end()), bytes);

  // The second net names an element the reading session does not have.
  NetFixture one(1);
  std::vector<ElectricNet> partial;
  // Position 1 is stored for the second net, but this session has only position 0.
  EXPECT_THROW(read_into(one, partial), std::out_of_range);
  ASSERT_EQ(partial.size(), 3u);
  EXPECT_EQ(partial[0].name(), L"Alpha");
  // The name comes before the element list in a record, so the failing net already has it.
  EXPECT_EQ(partial[1].name(), L"Net 2");
  EXPECT_EQ(partial[2].name(), L"Dummy");
  EXPECT_EQ(partial[2].type_flag(), KestElectrics::PotentialFree);
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
