/*
 * Checks the readers of the meta data block, the net group voltages and the documentation block of
 * old session files, using bytes put together by hand in memory. The small write helpers append
 * the parts of a block in file order, and a test strings them together, reads the result and
 * compares the fields. Extra bytes are often placed behind a block, so that the number left over
 * shows whether the reader stopped exactly at its end. Versions matter throughout: the same data
 * is stored with other types, units or fields depending on the file version given to the reader.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "LegacyFileWriter.h"
#include "QuorlitexCore/src/IO/DocumentationImporterDummy.h"
#include "QuorlitexCore/src/IO/LegacyInput.h"
#include "QuorlitexCore/src/IO/LegacyMetaData.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using QuorlitexCoreTest::LegacyBytes;

namespace {

// Returning true from a checkpoint asks the reader to stop, so this default lets it run to the
// end.
bool legacy_meta_never_stop(const std::string&, int) { return false; }

// Keeps the partly filled meta data even when ok is false, which lets a test look at what a
// stopped read left behind.
struct MetaRead {
  MetaDataSessionStruct meta;
  bool ok = false;
  std::uint64_t left = 0;
};

MetaRead read_meta_bytes(const std::string& bytes, int version,
                         const LegacyCheckpoint& checkpoint = legacy_meta_never_stop) {
  MetaRead r;
  std::istringstream s(bytes);
  r.ok = r.meta.read(s, version, checkpoint);
  // A read that fails or touches the end of the stream sets state flags, and tellg would then
  // return -1. Clearing them first makes the position usable.
  s.clear();
  const auto at = s.tellg();
  r.left = at < 0 ? 0 : bytes.size() - static_cast<std::size_t>(at);
  return r;
}

// Block head up to the pair list: one part of stored type 7, one transform, two indices,
// one pair.
void write_meta_head(LegacyBytes& b, int block_version) {
  // The block version decides how much the reader expects: with 2 the block is complete after this
  // head, with 3 the caller must append the items and configurations.
  b.i32(block_version);
  // After the name come 4, the stored type 7 and 5, then a count of 1 for the pair (8, 9), and
  // finally 10 and 11.
  b.i32(1).narrow("Part A").i32(4).i32(7).i32(5).i32(1).i32(8).i32(9).i32(10).i32(11);
  b.i32(1).i32(3);
  for (int i = 0; i < 16; ++i) b.f64(i * 0.5);
  b.i32(2).i32(20).i32(21);
  b.i32(1).i32(30).i32(31);
}

// Old configuration fields of a file of version 20: texts wide (from 18 on), four maps (above
// 18), no tag sets, no altitude table.
void write_v20_sub_record(LegacyBytes& b, int clearance_volts = 300, int creepage_volts = 250) {
  // The two voltages are parameters so that a test can drive them to the limit of what can be
  // converted; the other values are fixed. The caller writes the ten doubles of the configuration
  // before this and the nets after it.
  b.f64(1.5);                                            // double
  b.flag(true);                                          // flag
  b.wide(L"Table").wide(L"Text").flag(true).i32(3);     // table name, text, flag, number
  b.wide(L"Remark");
  b.i32(1).wide(L"IIIa").i32(175);                       // material groups
  // Two rows: 50 volts with 0.2 and the given voltage with 1.5. The adjustable one is therefore
  // row 1 here, while in the creepage rows below it is row 0.
  b.i32(2).i32(50).f64(0.2).i32(clearance_volts).f64(1.5);  // clearance rows, volts
  b.i32(1).i32(creepage_volts).f64(0.0).i32(1).f64(2.5);     // creepage rows
  // Each map holds one entry under the key (0, 1) with its own value, so a map read in the wrong
  // order is noticed: map 2 must give 2.25.
  for (int m = 0; m < 4; ++m) b.i32(1).i32(0).i32(1).f64(m + 0.25);
  // The size is stored once because the matrix is square; the four values follow row by row.
  b.i32(2).i32(-1).i32(0).i32(0).i32(-1);                // 2x2 matrix
  b.i32(1).f64(1).f64(2).f64(3).narrow("pair");          // pair records
}

}  // namespace

TEST(LegacyMetaData, BlockVersionZeroIsFourBytes) {
  LegacyBytes b;
  b.i32(0);
  // The reader must stop after the zero and leave the four letters behind it to whatever follows
  // the block.
  const MetaRead r = read_meta_bytes(b.bytes + "tail", 55);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.left, 4u);
  EXPECT_TRUE(r.meta.parts.empty());
}

TEST(LegacyMetaData, BlockVersionTwoEndsAfterPairs) {
  LegacyBytes b;
  write_meta_head(b, 2);
  // File version 55 with block version 2: the block's own version ends it here, whatever a file of
  // that version could otherwise contain.
  const MetaRead r = read_meta_bytes(b.bytes + "next", 55);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.left, 4u);
  ASSERT_EQ(r.meta.parts.size(), 1u);
  EXPECT_EQ(r.meta.parts[0].name, "Part A");
  EXPECT_EQ(r.meta.parts[0].part_type, 8);  // stored type 7 becomes 8
  EXPECT_EQ(r.meta.parts[0].pairs, (std::vector<std::pair<int, int>>{{8, 9}}));
  EXPECT_EQ(r.meta.parts[0].value_d, 11);
  ASSERT_EQ(r.meta.transforms.size(), 1u);
  EXPECT_EQ(r.meta.transforms[0].values[15], 7.5);
  EXPECT_EQ(r.meta.indices, (std::vector<int>{20, 21}));
  EXPECT_EQ(r.meta.pairs, (std::vector<std::pair<int, int>>{{30, 31}}));
}

TEST(LegacyMetaData, Version20ConfigurationHasOneDefaultSubRecord) {
  LegacyBytes b;
  write_meta_head(b, 3);
  // The item has one value, 4 with its flag set, then a count of 1 and the pair (2, 3). The pair
  // has to be consumed for the next field to line up, even though it is not kept.
  b.i32(1).i32(1).i32(4).flag(true).i32(1).i32(2).i32(3);  // one item, its pair list dropped
  b.i32(1);                                             // one configuration
  b.narrow("Config").i32(6).flag(true).flag(false).i32(5);
  for (int i = 0; i < 10; ++i) b.f64(i);
  write_v20_sub_record(b);
  // INT_MIN stands where a voltage would be and marks a state instead, expected below as type 6
  // with no rated voltage. The last two numbers are a count of 1 and the index 42.
  b.i32(1).narrow("Net 1").i32(INT_MIN).flag(false).f64(1).f64(2).f64(3).i32(1).i32(42);
  const MetaRead r = read_meta_bytes(b.bytes, 20);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.left, 0u);
  ASSERT_EQ(r.meta.items.size(), 1u);
  EXPECT_TRUE(r.meta.items[0].pairs.empty());
  EXPECT_TRUE(r.meta.items[0].values[0].second);
  ASSERT_EQ(r.meta.configurations.size(), 1u);
  const auto& c = r.meta.configurations[0];
  EXPECT_TRUE(c.flag_3);  // s = 5 > 3
  ASSERT_EQ(c.sub_records.size(), 1u);
  const auto& sub = c.sub_records[0];
  // A version 20 file stores the fields directly in the configuration without a name, so the
  // reader has to supply this one.
  EXPECT_EQ(sub.name, L"Default Configuration");
  EXPECT_TRUE(sub.flag);  // s = 5
  EXPECT_EQ(sub.table_name, L"Table");
  EXPECT_EQ(sub.value_maps.size(), 4u);
  EXPECT_EQ(sub.value_maps[2].at({0, 1}), 2.25);
  EXPECT_TRUE(sub.tag_sets.empty());
  // No altitude table is stored in this version, and -1 says that no row is chosen.
  EXPECT_EQ(sub.altitude_row, -1);
  ASSERT_EQ(sub.clearance_rows.size(), 2u);
  EXPECT_EQ(sub.clearance_rows[1].first, 30000);  // volts to hundredths
  EXPECT_EQ(sub.creepage_rows[0].voltage, 25000);
  EXPECT_EQ(sub.matrix, (std::vector<std::vector<int>>{{-1, 0}, {0, -1}}));
  ASSERT_EQ(c.nets.size(), 1u);
  EXPECT_EQ(c.nets[0].type, 6);
  EXPECT_EQ(c.nets[0].rated, KestElectrics::kUnsetVoltage);
  EXPECT_EQ(c.nets[0].indices, (std::vector<int>{42}));
}

// Volts become hundredths below version 22: a stored voltage whose hundredths do not fit
// fails the read instead of overflowing.
TEST(LegacyMetaData, Version20VoltagesMustFitInHundredths) {
  struct Row {
    int clearance;
    int creepage;
    bool ok;
  };
  // INT_MAX / 100 is 21474836, which becomes 2147483600 and still fits; one volt more would need
  // 2147483700, above the limit of 2147483647. The negative side is symmetrical: -21474836 fits
  // and -21474837 does not. The middle rows break one field at a time, so both conversions are
  // checked.
  const Row rows[] = {{INT_MAX / 100, INT_MIN / 100, true},
                      {INT_MAX / 100 + 1, 250, false},
                      {300, INT_MIN / 100 - 1, false},
                      {INT_MAX, INT_MIN, false}};
  for (const Row& row : rows) {
    LegacyBytes b;
    write_meta_head(b, 3);
    b.i32(0).i32(1).narrow("C").i32(6).flag(true).flag(false).i32(5);
    for (int i = 0; i < 10; ++i) b.f64(i);
    write_v20_sub_record(b, row.clearance, row.creepage);
    b.i32(0);
    const MetaRead r = read_meta_bytes(b.bytes, 20);
    EXPECT_EQ(r.ok, row.ok) << row.clearance << " " << row.creepage;
    // A refused row has no voltages to compare, and the check above does not end the test, so this
    // also guards the indexing below after an unexpected failure.
    if (!r.ok || r.meta.configurations.empty()) continue;
    const auto& sub = r.meta.configurations[0].sub_records.at(0);
    EXPECT_EQ(sub.clearance_rows.at(1).first, row.clearance * 100);
    EXPECT_EQ(sub.creepage_rows.at(0).voltage, row.creepage * 100);
  }
}

TEST(LegacyMetaData, NetStatesBelowVersion31) {
  struct Row {
    int stored;
    int type;
    int rated;
  };
  // One stored integer carries both state and voltage: 0, INT_MAX and INT_MIN select a type
  // without a rating, and another value is the rating itself under type 3. Unlike the clearance
  // and creepage voltages of the same version, 2300 is not multiplied by 100.
  const Row rows[] = {{0, 2, KestElectrics::kUnsetVoltage},
                      {INT_MAX, 4, KestElectrics::kUnsetVoltage},
                      {INT_MIN, 6, KestElectrics::kUnsetVoltage},
                      {2300, 3, 2300}};
  for (const Row& row : rows) {
    LegacyBytes b;
    write_meta_head(b, 3);
    b.i32(0).i32(1).narrow("C").i32(0).flag(false).flag(false).i32(1);
    for (int i = 0; i < 10; ++i) b.f64(0);
    write_v20_sub_record(b);
    b.i32(1).narrow("N").i32(row.stored).flag(false).f64(0).f64(0).f64(0).i32(0);
    const MetaRead r = read_meta_bytes(b.bytes, 20);
    ASSERT_TRUE(r.ok) << row.stored;
    EXPECT_EQ(r.meta.configurations[0].nets[0].type, row.type);
    EXPECT_EQ(r.meta.configurations[0].nets[0].rated, row.rated);
  }
}

namespace {

// A version 55 file's configuration with one sub-record, no nets and `groups` net groups.
LegacyBytes legacy_meta_v55_with_groups(int groups) {
  // The group count is the last field before the groups, so groups = 0 gives a block that ends in
  // four zero counts. Another test depends on that ending when it replaces the matrix.
  LegacyBytes b;
  write_meta_head(b, 3);
  b.i32(0).i32(1).narrow("C").i32(0).flag(false).flag(false).flag(true);
  for (int i = 0; i < 10; ++i) b.f64(0);
  b.i32(1);                                         // sub-records
  b.wide(L"Conf").flag(false).f64(0);               // name, flag, double
  b.flag(false).f64(0).flag(false).f64(0);          // two optional values
  b.flag(false).wide(L"").wide(L"").flag(true).i32(0).wide(L"");
  b.i32(0).i32(0).i32(0);                           // groups, clearance, creepage rows
  for (int m = 0; m < 4; ++m) b.i32(0);
  b.i32(1).i32(0).i32(1).i32(0);                    // tag sets
  b.flag(true).i32(0).wide(L"Alt").flag(true).i32(1).i32(2000).f64(80.0).f64(1.14);
  b.i32(0).i32(0);                                  // matrix, pair records
  b.i32(0);                                         // nets
  b.i32(groups);
  // The voltages of a group are a kind of 1 followed by 0, 2300 and 2400, of which 2300 is the
  // rated one. After them come a member count of 1 and net 0, which is accepted although the
  // configuration lists no nets.
  for (int g = 0; g < groups; ++g)
    b.wide(L"G").u8(1).i32(1).i32(2).i32(3).i32(1).i32(0).i32(2300).i32(2400).i32(1).i32(0);
  return b;
}

}  // namespace

TEST(LegacyMetaData, Version55GroupsAndCheckpointStop) {
  const LegacyBytes b = legacy_meta_v55_with_groups(2);
  const MetaRead r = read_meta_bytes(b.bytes, 55);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.left, 0u);
  const auto& c = r.meta.configurations[0];
  ASSERT_EQ(c.groups.size(), 2u);
  EXPECT_EQ(c.groups[1].rated_voltage_raw(), 2300);
  EXPECT_EQ(c.groups[1].member_nets(), (std::set<int>{0}));
  EXPECT_EQ(c.sub_records[0].tag_sets[0].count({0, 1}), 1u);
  EXPECT_EQ(c.sub_records[0].tag_sets[0].size(), 1u);
  ASSERT_EQ(c.sub_records[0].altitude_rows.size(), 1u);
  EXPECT_EQ(c.sub_records[0].altitude_rows[0].factor, 1.14);

  int asked = 0;
  // The counter shows that the first true ends the read at once, without asking a second time. The
  // checkpoint comes late enough that the configuration already exists, but before a group is
  // added to it.
  const MetaRead stopped = read_meta_bytes(b.bytes, 55, [&asked](const std::string&, int) {
    ++asked;
    return true;
  });
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(stopped.meta.configurations[0].groups.empty());
}

TEST(LegacyMetaData, EveryCutFailsAndDamagedCountsAllocateNothing) {
  const LegacyBytes b = legacy_meta_v55_with_groups(1);
  for (std::size_t end : b.field_ends) {
    if (end == b.bytes.size()) continue;
    EXPECT_FALSE(read_meta_bytes(b.bytes.substr(0, end), 55).ok) << "cut at " << end;
  }
  // Both counts are far beyond the bytes that follow. 2^28 matters on its own: multiplied by 16 it
  // wraps to 0 in 32 bits, so a size check done in that width would let it pass.
  for (std::int32_t count : {INT_MAX, 1 << 28}) {
    LegacyBytes huge;  // a part count, then nothing
    huge.i32(1).i32(count);
    EXPECT_FALSE(read_meta_bytes(huge.bytes, 55).ok) << count;
  }
  // A square matrix of 2^15 rows needs 4 GiB: refused from the bytes left.
  LegacyBytes b55 = legacy_meta_v55_with_groups(0);
  // Removes the last four counts of four bytes each: matrix, pair records, nets and groups. The
  // new matrix count then lands exactly where the reader expects it.
  const std::string before_matrix = b55.bytes.substr(0, b55.bytes.size() - 16);
  LegacyBytes matrix;
  matrix.i32(1 << 15).i32(0).i32(0);
  EXPECT_FALSE(read_meta_bytes(before_matrix + matrix.bytes, 55).ok);
}

TEST(LegacyGroupVoltages, KindsByVersion) {
  struct Row {
    int version;
    std::vector<std::int32_t> stored;
    bool ok;
    std::uint8_t kind;
    int rated;
  };
  // Up to 53 three voltages are stored without a kind: an unset first one gives kind 2, otherwise
  // the kind is 3 and the second is the rated voltage. From 54 on a code comes first: 0, 2 and 3
  // stand alone and become kinds 4, 2 and 6, while 1 is followed by three voltages and becomes 3.
  // So {0, 100, 200} is rated 100 in version 53, and {1, 10, 2300, 2400} is rated 2300 in 54.
  const Row rows[] = {
      {53, {KestElectrics::kUnsetVoltage, 0, 5}, true, 2, 0},
      {53, {0, 100, 200}, true, 3, 100},
      {53, {-50, 0, 0}, true, 3, 0},
      {54, {0}, true, 4, KestElectrics::kUnsetVoltage},
      {54, {1, 10, 2300, 2400}, true, 3, 2300},
      {54, {2}, true, 2, 0},
      {54, {3}, true, 6, KestElectrics::kUnsetVoltage},
      {54, {4}, false, 0, 0},
      {54, {1, 10}, false, 0, 0},  // voltages cut off by the end of the file
      {53, {0, 100}, false, 0, 0},
  };
  for (const Row& row : rows) {
    LegacyBytes b;
    for (std::int32_t v : row.stored) b.i32(v);
    std::istringstream s(b.bytes);
    LegacyInput in(s);
    KestElectrics::NetGroup group;
    const bool ok = read_legacy_group_voltages(in, group, row.version);
    EXPECT_EQ(ok, row.ok) << row.version << " " << row.stored[0];
    // After a failure the group has no defined content to compare; kind and rating in such rows
    // are just placeholders.
    if (!ok) continue;
    EXPECT_EQ(group.type_flag(), row.kind) << row.version << " " << row.stored[0];
    EXPECT_EQ(group.rated_voltage_raw(), row.rated) << row.version << " " << row.stored[0];
  }
}

namespace {

// Hands back two separate answers: the return value says whether the block was well formed, and
// present whether it held any documentation. An empty block is well formed and not present.
bool docu_skip_bytes_of(const std::string& bytes, bool& present, std::uint64_t& left) {
  std::istringstream s(bytes);
  DocumentationImporterDummy dummy;
  const bool ok = dummy.skip_layout(s, present);
  s.clear();
  const auto at = s.tellg();
  left = at < 0 ? 0 : bytes.size() - static_cast<std::size_t>(at);
  return ok;
}

// Writes the fields that groups and tables have in common, to be called right after their tag
// byte. It returns the same buffer, so the fields of the particular kind can be chained on.
LegacyBytes& docu_header(LegacyBytes& b) {
  b.u8(0).wide(L"title").u8(1);
  for (int i = 0; i < 9; ++i) b.u8(0);
  return b;
}

}  // namespace

TEST(LegacyDocumentation, EmptyAndRefusedBlocks) {
  bool present = true;
  std::uint64_t left = 0;
  LegacyBytes none;
  none.i32(0);
  EXPECT_TRUE(docu_skip_bytes_of(none.bytes + "rest", present, left));
  EXPECT_FALSE(present);
  EXPECT_EQ(left, 4u);

  LegacyBytes v2;
  // Each refused block differs from an acceptable start in one place: here the layout version is
  // 2, in the next one the last letter of the mark, and in the third the tag of the chapter.
  v2.i32(1).raw("QXD").i32(2).i64(0);
  EXPECT_FALSE(docu_skip_bytes_of(v2.bytes, present, left));
  LegacyBytes magic;
  magic.i32(1).raw("QXE").i32(1).i64(0);
  EXPECT_FALSE(docu_skip_bytes_of(magic.bytes, present, left));
  LegacyBytes chapter_kind;  // a chapter must carry the tag of kind 1
  chapter_kind.i32(1).raw("QXD").i32(1).i64(1).u8(2);
  EXPECT_FALSE(docu_skip_bytes_of(chapter_kind.bytes, present, left));

  std::ostringstream written;
  // Ties the writer to the reader: what write_layout produces must be read back as an empty block
  // with nothing left over.
  DocumentationImporterDummy().write_layout(written);
  EXPECT_TRUE(docu_skip_bytes_of(written.str(), present, left));
  EXPECT_FALSE(present);
  EXPECT_EQ(left, 0u);
}

TEST(LegacyDocumentation, ChapterWithGroupAndTableIsReadExactly) {
  LegacyBytes b;
  b.i32(1).raw("QXD").i32(1).i64(1);
  b.u8(1).u8(0).i64(1);                       // chapter tag, section with one child
  b.u8(2);                                    // a group
  docu_header(b).u8(0).i64(1);                // its section: one child
  b.u8(10);                                   // a table
  // Behind the common header the table has fields of its own, and the final 1 is its number of
  // rows. The row then starts with its number of cells.
  docu_header(b).i32(1).u8(0).i32(2).i32(3).i64(1);
  b.i64(3);                                   // one row, three cells
  b.u8(50).wide(L"c").u8(0).wide(L"text");    // text cell
  // This cell holds a counted list, two texts announced by the 2, with further fields behind it.
  // The reader must walk through the list to find the next cell tag, since no total length is
  // stored.
  b.u8(51).wide(L"i").u8(0).i32(4).u8(1).i64(2).wide(L"a").wide(L"b").i32(5).u8(0).wide(L"p");
  b.u8(59).wide(L"m").u8(0).i64(0).i32(6);    // several images, none
  b.u8(0);                                    // group section end
  b.u8(0);                                    // chapter section end
  b.wide(L"Chapter").u8(0);
  bool present = false;
  std::uint64_t left = 0;
  EXPECT_TRUE(docu_skip_bytes_of(b.bytes + "after", present, left));
  EXPECT_TRUE(present);
  EXPECT_EQ(left, 5u);
  // Nothing is kept from the layout, so a cut at any earlier field must still be reported;
  // otherwise data after the block would be read from the wrong position.
  for (std::size_t end : b.field_ends) {
    if (end == b.bytes.size()) continue;
    EXPECT_FALSE(docu_skip_bytes_of(b.bytes.substr(0, end), present, left)) << end;
  }
}

TEST(LegacyDocumentation, DeepNestingFailsInsteadOfOverflowing) {
  LegacyBytes b;
  b.i32(1).raw("QXD").i32(1).i64(1).u8(1).u8(0).i64(1);
  // Each round opens a group inside the previous one and none is closed. The block is therefore
  // incomplete in any case; what counts is that the call returns false instead of exhausting the
  // stack by recursing 100000 levels deep.
  for (int depth = 0; depth < 100000; ++depth) docu_header(b.u8(2)).u8(0).i64(1);
  bool present = false;
  std::uint64_t left = 0;
  EXPECT_FALSE(docu_skip_bytes_of(b.bytes, present, left));
}

TEST(LegacyMetaData, TextsBelowVersion18AreNarrowUtf8) {
  LegacyBytes b;
  write_meta_head(b, 3);
  b.i32(0).i32(1).narrow("C").i32(0).flag(false).flag(false).i32(1);
  for (int i = 0; i < 10; ++i) b.f64(0);
  // The bytes C3 A9 are the UTF-8 form of one character, so the five stored bytes must become four
  // wide characters. Reading them as wide text, as from version 18 on, would also misplace the
  // fields that follow.
  b.f64(0).flag(false).narrow("Tab\xC3\xA9").narrow("").flag(false).i32(0).narrow("");
  b.i32(0).i32(0).i32(0);
  // Three maps here against four in the version 20 record; a reader expecting a fourth would take
  // the matrix count for it and run out of bytes at the end.
  for (int m = 0; m < 3; ++m) b.i32(0);
  b.i32(0).i32(0).i32(0);  // matrix, pair records, nets
  const MetaRead r = read_meta_bytes(b.bytes, 17);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.left, 0u);
  EXPECT_EQ(r.meta.configurations[0].sub_records[0].table_name, L"Tab\u00e9");
  EXPECT_FALSE(r.meta.configurations[0].sub_records[0].table_flag);
  EXPECT_EQ(r.meta.configurations[0].sub_records[0].value_maps.size(), 3u);
}
