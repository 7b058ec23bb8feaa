/*
 * Checks the stored byte form of path comments: the exact layout, the way back from bytes to
 * values, and the failure on data that ends early. One comment with both optional fields set
 * serves as the round-trip sample and as the record that is cut short.
 */
#include "QuorlitexCore/src/IO/PathCommentRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GeometryBlockTestSupport.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO::test {
namespace {

std::string i32(std::int32_t v) { return raw(v); }

PathComment edited_comment() {
  PathComment c;
  c.author = L"ann";
  c.created = {2023, 5, 6, 7, 8, 9};
  c.editor = L"bob";
  c.edited = KestUtil::Date{2024, 1, 2, 3, 4, 5};
  c.text = L"too close";
  c.comment_flag = true;
  c.id = 4;
  c.use_count = 2;
  return c;
}

TEST(PathCommentRecord, StoredForm) {
  PathComment fresh;
  fresh.author = L"a";
  fresh.created = {2023, 5, 6, 7, 8, 9};
  const std::string bytes = encode_at(fresh);
  const std::string created = i32(2023) + i32(5) + i32(6) + i32(7) + i32(8) + i32(9);
  // Text is a 32-bit length and then two bytes per character. Each absent optional takes a single
  // zero byte.
  EXPECT_EQ(bytes, i32(1) + std::string("a\0", 2) + created + std::string(2, '\0') + i32(0) +
                       std::string(1, '\0') + i32(0) + i32(0));
  // An unset date is six 32-bit fields of -1, hence 24 bytes of 0xff.
  EXPECT_EQ(encode_at(KestUtil::Date{}), std::string(24, '\xff'));
}

TEST(PathCommentRecord, RoundTripsAndClearsOptionals) {
  const PathComment c = edited_comment();
  std::vector<PathComment> list{c, PathComment{}};
  const std::string bytes = encode_at(list);
  // Starts with five filled entries, so decoding must shrink the list and clear optionals left
  // from before.
  std::vector<PathComment> back(5, edited_comment());
  decode_at(bytes, back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], c);
  EXPECT_FALSE(back[1].editor.has_value());
  EXPECT_FALSE(back[1].edited.has_value());
  EXPECT_EQ(back[1].created, KestUtil::Date{});
}

TEST(PathCommentRecord, TruncationFails) {
  const std::string bytes = encode_at(edited_comment());
  // The last cut drops a single byte.
  for (std::size_t cut : {std::size_t{2}, std::size_t{20}, std::size_t{40}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    PathComment back;
    EXPECT_THROW(decode_at(bytes.substr(0, cut), back), KestUtil::SerializerException);
  }
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
