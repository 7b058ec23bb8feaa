/*
 * Checks the bytes that a path filter state takes in a session file, and how older formats of it
 * load. The small helpers build expected bytes by hand, while write_state and read_state run the
 * real writer and reader over memory, so that each side can be tested against the other. A new
 * state is matched byte for byte, which means that a changed field order or width shows up as a
 * mismatch.
 */
#include "QuorlitexCore/src/IO/PathFilterRecords.h"

#include <gtest/gtest.h>

#include <string>

#include "GeometryBlockTestSupport.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO::test {
namespace {

std::string i32(std::int32_t v) { return raw(v); }
// A 32-bit count of characters, then 16 bits for each of them, whatever the size of wchar_t on the
// platform. L"B" gives 4 + 2 = 6 bytes.
std::string wide(const std::wstring& w) {
  std::string out = raw(static_cast<std::uint32_t>(w.size()));
  for (wchar_t ch : w) out += raw(static_cast<std::uint16_t>(ch));
  return out;
}

std::string write_state(const PathFilterState& s) {
  VectorOutputStream out;
  BlockOutputArchive a(out, KestUtil::never_cancel, kSessionFormatVersion);
  write_path_filter_state(s, a);
  return std::string(out.bytes.begin(), out.bytes.end());
}

PathFilterState read_state(const std::string& bytes, int version = kSessionFormatVersion) {
  PathFilterState s;
  KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
  BlockInputArchive a(in, KestUtil::never_cancel, version);
  read_path_filter_state(s, a);
  // Bytes left over mean that the reader took a shorter layout than the one passed in, even if the
  // values look right.
  EXPECT_EQ(in.remaining(), 0u);
  return s;
}

// The collection of a new state in the current form, without type and name.
std::string new_collection(std::uint64_t level = 3) {
  return std::string(28, '\0') + raw(level) + std::string(2, '\0') + std::string(8, '\0') +
         std::string(5, '\0') + std::string(5, '\0') + std::string(4, '\0');
}

TEST(PathFilterStateRecord, NewStateIs106Bytes) {
  const std::string bytes = write_state(PathFilterState{});
  // 60 bytes of collection, 4 for the type, and 4 + 19 x 2 = 42 for the name.
  EXPECT_EQ(bytes.size(), 106u);
  EXPECT_EQ(bytes, new_collection() + i32(0) + wide(L"Default Path Filter"));
}

TEST(PathFilterStateRecord, SetsAreWrittenInTheirSortOrder) {
  PathFilterState s;
  auto& c = s.specifications;
  c.sources = {5, -2, -1, 0};
  c.pcb_layers = {L"Top", L"B", L"Bottom"};
  c.path_ids = {4294967295u, 7};
  c.contexts = {-1, 3};
  const std::string bytes = write_state(s);
  // The count and four values fill 20 bytes. Putting -1 before -2, and both before 0, is neither
  // plain signed nor unsigned order.
  EXPECT_EQ(bytes.substr(0, 20), i32(4) + i32(-1) + i32(-2) + i32(0) + i32(5));
  EXPECT_NE(bytes.find(i32(3) + wide(L"B") + wide(L"Bottom") + wide(L"Top")), std::string::npos);
  // 4294967295 has the same four bytes as i32(-1).
  EXPECT_NE(bytes.find(i32(2) + i32(7) + i32(-1)), std::string::npos);
  EXPECT_NE(bytes.find(i32(2) + i32(3) + i32(-1)), std::string::npos);  // contexts unsigned
  s.specifications.distances.minimum = 0.5;
  s.specifications.comments.none_selected = true;
  s.specifications.comments.ids = {9};
  s.specifications.components.components = {1u << 31, 2};
  s.type = 2;
  s.name = L"Mine";
  const PathFilterState back = read_state(write_state(s));
  EXPECT_EQ(back.specifications, s.specifications);
  EXPECT_EQ(back.type, 2);
  EXPECT_EQ(back.name, L"Mine");
}

TEST(PathFilterStateRecord, SimilarityLevelByFormat) {
  struct Case {
    int version;
    std::uint64_t stored, loaded;
  };
  // Formats 77 and 78 turn a stored 2 into 3; in the rows from 79 on the level loads as stored.
  const Case cases[] = {{77, 2, 3}, {78, 2, 3}, {79, 2, 2}, {80, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const PathFilterState s =
        read_state(new_collection(c.stored) + i32(0) + wide(L"F"), c.version);
    EXPECT_EQ(s.specifications.similarity, c.loaded);
  }
}

TEST(PathFilterStateRecord, Format75HasNoLevelNoMatchFlagsAndOneObsoleteByte) {
  // The level is absent here. The single byte is set to 1 to show that it is not taken for a
  // none_selected flag; the author count 1 and the id 4 follow it.
  const std::string collection = std::string(28, '\0') + std::string(2, '\0') +
                                 std::string(8, '\0') + std::string(1, 1) + i32(1) + i32(4) +
                                 i32(0) + i32(0);
  const PathFilterState s = read_state(collection + i32(0) + wide(L"F"), 75);
  EXPECT_EQ(s.specifications.similarity, 3u);
  EXPECT_FALSE(s.specifications.comment_authors.none_selected);
  EXPECT_FALSE(s.specifications.comments.none_selected);
  EXPECT_EQ(s.specifications.comment_authors.ids, (std::unordered_set<std::uint32_t>{4}));
}

TEST(PathFilterStateRecord, DuplicatesCollapseAndTruncationFails) {
  std::string bytes = write_state(PathFilterState{});
  // substr(4) drops the empty source count, and a count of 2 with two equal ids takes its place.
  // Both ids must be consumed although one is kept.
  const PathFilterState s = read_state(i32(2) + i32(6) + i32(6) + bytes.substr(4));
  EXPECT_EQ(s.specifications.sources.size(), 1u);
  // The cuts fall inside the first count, the level (bytes 28 to 35), the eight bytes from 38 on,
  // and the last character of the name.
  for (std::size_t cut : {std::size_t{3}, std::size_t{30}, std::size_t{40}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    PathFilterState back;
    KestUtil::ArrayInputStream in(bytes.data(), cut);
    BlockInputArchive a(in, KestUtil::never_cancel, kSessionFormatVersion);
    EXPECT_THROW(read_path_filter_state(back, a), KestUtil::SerializerException);
  }
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
