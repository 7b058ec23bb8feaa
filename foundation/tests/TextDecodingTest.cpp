/*
 * Pins down how raw bytes become UTF-16 units and how text is cut into lines. Two decoders get the
 * same bytes: one falls back to Windows-1252 when the UTF-8 is broken, the other keeps to UTF-8
 * and marks bad bytes with U+FFFD. The validity checks give the index of the first fault, or
 * nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/text/TextDecoding.h"

using namespace KestUtil;

TEST(TextDecoding, ByteDecodings) {
  // One bad byte switches the whole text to the fallback: FF C3 A4 becomes three characters there,
  // but U+FFFD and one valid character in the lenient form. Each bad byte gets its own U+FFFD, so
  // the cut-off E2 82 gives two.
  const struct {
    const char* what;
    std::string bytes;
    std::wstring unmarked;  // decode_unmarked_text
    std::wstring lenient;   // utf8_to_wide_lenient
  } cases[] = {
      {"ASCII", "a;b", L"a;b", L"a;b"},
      {"UTF-8", "\xC3\xA4\xE2\x82\xAC", {0xE4, 0x20AC}, {0xE4, 0x20AC}},
      {"beyond U+FFFF", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, {0xD83D, 0xDE00}},
      {"Windows-1252 high bytes", "\x80\x9F\xE4", {0x20AC, 0x0178, 0xE4}, {0xFFFD, 0xFFFD, 0xFFFD}},
      {"undefined bytes keep their value",
       "\x81\x8D\x8F\x90\x9D",
       {0x81, 0x8D, 0x8F, 0x90, 0x9D},
       std::wstring(5, wchar_t{0xFFFD})},
      {"truncated sequence", "a\xE2\x82", {L'a', 0xE2, 0x201A}, {L'a', 0xFFFD, 0xFFFD}},
      {"overlong form", "\xC0\xAF", {0xC0, 0xAF}, {0xFFFD, 0xFFFD}},
      {"encoded surrogate", "\xED\xA0\x80", {0xED, 0xA0, 0x20AC}, std::wstring(3, wchar_t{0xFFFD})},
      {"valid after invalid", "\xFF\xC3\xA4", {0xFF, 0xC3, 0xA4}, {0xFFFD, 0xE4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_unmarked_text(c.bytes), c.unmarked) << c.what;
    EXPECT_EQ(utf8_to_wide_lenient(c.bytes), c.lenient) << c.what;
  }
}

TEST(TextDecoding, FirstInvalidPlaces) {
  const struct {
    std::string bytes;
    std::optional<std::size_t> utf8;
  } utf8_cases[] = {
      {"", std::nullopt},
      {"abc\n", std::nullopt},
      {"ab\x80", 2},
      {"\xC3\xA4\xC3", 2},
      {"a\xF4\x90\x80\x80", 1},  // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", std::nullopt},
  };
  for (const auto& c : utf8_cases) {
    EXPECT_EQ(first_invalid_utf8(c.bytes), c.utf8) << c.bytes;
    EXPECT_EQ(is_valid_utf8(c.bytes), !c.utf8) << c.bytes;
  }

  // In D83D D83D DE00 the fault is at 0: the second unit pairs with the third, leaving the first
  // alone.
  const struct {
    std::wstring units;
    std::optional<std::size_t> index;
  } utf16_cases[] = {
      {L"ab", std::nullopt}, {{L'a', 0xD83D, 0xDE00}, std::nullopt}, {{L'a', 0xD83D}, 1},
      {{0xDE00, 0xD83D}, 0}, {{0xD83D, 0xD83D, 0xDE00}, 0},          {{0xD83D, L'\n', 0xDE00}, 0},
  };
  for (const auto& c : utf16_cases) EXPECT_EQ(first_unpaired_surrogate(c.units), c.index);
}

TEST(TextDecoding, Utf16ByteOrders) {
  const std::string bytes("\x00\x41\x20\xAC\x7F", 5);  // the odd last byte is left out
  // The flag means high byte first: 20 AC reads as 0x20AC with it and as 0xAC20 without.
  EXPECT_EQ(utf16_to_wide(bytes, true), (std::wstring{0x41, 0x20AC}));
  EXPECT_EQ(utf16_to_wide(bytes, false), (std::wstring{0x4100, 0xAC20}));
}

TEST(TextDecoding, LinesAndLineNumbers) {
  using Lines = std::vector<std::wstring_view>;
  // A line feed ends a line and does not open another, so "a\n" is one line and empty text has
  // none.
  const struct {
    std::wstring text;
    bool drop;
    Lines lines;
  } cases[] = {
      {L"", true, {}},
      {L"a", true, {L"a"}},
      {L"a\n", true, {L"a"}},
      {L"a\n\nb", true, {L"a", L"", L"b"}},
      {L"a\r\nb\r\n", true, {L"a", L"b"}},
      {L"a\r\nb\r\n", false, {L"a\r", L"b\r"}},
      {L"a\rb\n\r", true, {L"a\rb", L"\r"}},  // only a CR before a line feed goes
      {L"\n\n", true, {L"", L""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_text_lines(c.text, c.drop), c.lines);

  // The number is one plus the line feeds before the index.
  EXPECT_EQ(line_number_at(std::string_view("a\nb\nc"), 0), 1u);
  EXPECT_EQ(line_number_at(std::string_view("a\nb\nc"), 1), 1u);  // the line feed itself
  EXPECT_EQ(line_number_at(std::string_view("a\nb\nc"), 2), 2u);
  EXPECT_EQ(line_number_at(std::wstring_view(L"a\nb\nc"), 4), 3u);
  EXPECT_EQ(line_number_at(std::wstring_view(L"a\n"), 99), 2u);  // past the end
}
