/*
 * Pins down the text helpers: conversion between UTF-8, wide, UTF-16 and Qt strings, case folding,
 * searching, splitting, white space, number formatting and ASCII replacement. Most tests are
 * tables of inputs and exact results, run through the wide function and, where one exists, often
 * its narrow twin. Wide strings hold UTF-16 code units even though an element can be larger, so a
 * character beyond U+FFFF takes two elements. Non-ASCII text is mostly given as numbers or
 * escapes, which keeps the expected values independent of the source encoding.
 */
#include "foundation/text/TextUtils.h"

#include "foundation/text/QtText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

using namespace KestUtil;

namespace {
// ß has no single upper-case letter in the usual mapping, where it becomes SS, so this six-element
// word tests whether a comparison expands it.
const std::wstring kStrasse = {L'S', L't', L'r', L'a', 0xDF, L'e'};  // Straße
const std::wstring kAeB = {0xC4, L'B'};                                  // ÄB
const std::wstring kaeb = {0xE4, L'b'};                                  // äb
}  // namespace

TEST(TextConversion, RoundTripsBmpAndSupplementaryCharacters) {
  const std::string utf8 = "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // A ä € 😀
  const std::wstring wide = utf8_to_wide(utf8);
  // Ten bytes become five elements: one each for A, ä and €, and two for the emoji. U+1F600 less
  // 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200 give
  // 0xDE00.
  ASSERT_EQ(wide.size(), 5u);  // the emoji is a surrogate pair
  EXPECT_EQ(wide[1], static_cast<wchar_t>(0xE4));
  EXPECT_EQ(wide[3], static_cast<wchar_t>(0xD83D));
  EXPECT_EQ(wide[4], static_cast<wchar_t>(0xDE00));
  EXPECT_EQ(wide_to_utf8(wide), utf8);
  EXPECT_EQ(from_u16(to_u16(wide)), wide);
}

TEST(TextConversion, QtStringsCarryTheSameCodeUnits) {
  const std::wstring wide = {L'A', 0xE4, 0x20AC, 0xD83D, 0xDE00, 0xFEFF};
  const QString q = to_qstring(wide);
  ASSERT_EQ(q.size(), 6);  // the surrogate pair stays two units
  for (int i = 0; i < q.size(); ++i) EXPECT_EQ(q[i].unicode(), static_cast<char16_t>(wide[i]));
  EXPECT_EQ(q, QString::fromUtf8("A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF"));
  EXPECT_EQ(from_qstring(q), wide);
  EXPECT_EQ(from_qstring(QString()), L"");
  EXPECT_TRUE(to_qstring(L"").isEmpty());

  // An element above 0xFFFF is no code unit: refused, not cut to 16 bits.
  const std::wstring not_a_unit{L'a', static_cast<wchar_t>(0x1F600)};
  // Cut to 16 bits, 0x1F600 would become 0xF600, a valid unit for a different character, and the
  // damage would go unnoticed. Both conversions must refuse it with the same message.
  for (const auto& convert : {std::function<void()>([&] { to_qstring(not_a_unit); }),
                              std::function<void()>([&] { to_u16(not_a_unit); })}) {
    try {
      convert();
      ADD_FAILURE() << "accepted an element above 0xFFFF";
    } catch (const std::range_error& e) {
      EXPECT_STREQ(e.what(), "bad conversion");
    }
  }
}

TEST(TextConversion, ByteOrderMarkIsKept) {
  // The three bytes of the mark become the single element 0xFEFF; a caller who does not want it
  // has to remove it.
  EXPECT_EQ(utf8_to_wide("\xEF\xBB\xBFx"), (std::wstring{0xFEFF, L'x'}));
}

TEST(TextConversion, MalformedInputFailsWithBadConversion) {
  const std::string bad_utf8[] = {
      "\x80",              // stray continuation byte
      "\xC3",              // truncated sequence
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",
  };
  for (const auto& s : bad_utf8) {
    try {
      utf8_to_wide(s);
      ADD_FAILURE() << "accepted malformed UTF-8";
    } catch (const std::range_error& e) {
      EXPECT_STREQ(e.what(), "bad conversion");
    }
    // The same bytes fail here with another exception type. Neither range_error nor system_error
    // derives from the other, so a handler for one misses the other.
    EXPECT_THROW(ansi_to_wide(s), std::system_error);
  }
  const std::wstring bad_utf16[] = {
      std::wstring{0xD800},          // lone high surrogate at the end
      std::wstring{0xD800, L'a'},    // high surrogate without low
      std::wstring{0xDC00},          // lone low surrogate
      std::wstring{wchar_t(0x110000)},  // not a code unit
  };
  for (const auto& s : bad_utf16) {
    EXPECT_THROW(wide_to_utf8(s), std::range_error);
    EXPECT_THROW(wide_to_ansi(s), std::system_error);
  }
  // A missing value stays missing instead of turning into an empty string.
  EXPECT_EQ(wide_to_utf8_optional(std::nullopt), std::nullopt);
  EXPECT_EQ(wide_to_utf8_optional(L"x"), std::optional<std::string>("x"));
}

TEST(TextCase, FoldsAsciiLettersOnly) {
  // The ä between the ASCII letters passes through unchanged in both directions.
  EXPECT_EQ(to_upper(L"ab\u00e4z"), L"AB\u00e4Z");
  EXPECT_EQ(to_lower(L"AB\u00c4Z"), L"ab\u00c4z");
  EXPECT_EQ(to_upper_narrow("a-z"), "A-Z");
  EXPECT_EQ(to_lower_narrow("A-Z"), "a-z");

  // The last argument is true for a case-sensitive comparison. Even when case is ignored, ß does
  // not match SS and Ä does not match ä, since just the ASCII letters fold.
  EXPECT_FALSE(equals(kStrasse, L"STRASSE", false));
  EXPECT_FALSE(equals(kAeB, kaeb, false));
  EXPECT_TRUE(equals(L"Ab", L"aB", false));
  EXPECT_FALSE(equals(L"Ab", L"aB", true));
  EXPECT_FALSE(equals(L"a", L"ab", false));
  EXPECT_TRUE(equals_narrow("Info", "INFO", false));
  EXPECT_FALSE(equals_narrow("Info", "INFO", true));
}

// This differs from std::wstring::find, which finds an empty needle at the start position. Code
// that swaps one for the other must handle the empty needle itself.
TEST(TextSearch, EmptyNeedlesNeverMatch) {
  for (bool cs : {true, false}) {
    EXPECT_FALSE(contains(L"abc", L"", cs));
    EXPECT_EQ(find(L"abc", L"", 0, cs), std::wstring::npos);
    EXPECT_EQ(find_narrow("abc", "", 0, cs), std::string::npos);
    EXPECT_FALSE(starts_with(L"abc", L"", cs));
    EXPECT_FALSE(ends_with(L"abc", L"", cs));
  }
}

TEST(TextSearch, FindStartsWithEndsWith) {
  struct Case {
    std::wstring text, needle;
    size_t start;
    bool cs;
    size_t expected;
  };
  // Ignoring case, "abc" searched from 1 is found at 3, where "ABC" begins. From 4 just two
  // characters are left, too few for the needle. In the last case the needle is longer than the
  // text, where subtracting the unsigned lengths would wrap around.
  const Case cases[] = {
      {L"abcABC", L"abc", 0, true, 0},
      {L"abcABC", L"abc", 1, true, std::wstring::npos},
      {L"abcABC", L"abc", 1, false, 3},
      {L"abcABC", L"ABC", 3, true, 3},
      {L"abcABC", L"ABC", 4, false, std::wstring::npos},  // start beyond last position
      {L"ab", L"abc", 0, false, std::wstring::npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find(c.text, c.needle, c.start, c.cs), c.expected);
    // Positions agree between the two versions because these texts are ASCII; a character of
    // several UTF-8 bytes would shift the narrow position.
    EXPECT_EQ(find_narrow(wide_to_utf8(c.text), wide_to_utf8(c.needle), c.start, c.cs),
              c.expected);
  }
  EXPECT_TRUE(contains(L"Hello World", L"WORLD", false));
  EXPECT_FALSE(contains(L"Hello World", L"WORLD", true));
  EXPECT_TRUE(starts_with(L"Quorlitex", L"quor", false));
  EXPECT_FALSE(starts_with(L"Quorlitex", L"quor", true));
  EXPECT_FALSE(starts_with(L"ab", L"abc", false));
  EXPECT_TRUE(ends_with(L"file.CSV", L".csv", false));
  EXPECT_FALSE(ends_with(L"file.CSV", L".csv", true));
  EXPECT_FALSE(ends_with(L"v", L".csv", false));
}

TEST(TextSearch, LessCaseInsensitive) {
  EXPECT_TRUE(less_case_insensitive(L"abc", L"ABD"));
  // Strings that differ just in case are less in neither direction, so an ordered container using
  // this comparison treats them as the same key.
  EXPECT_FALSE(less_case_insensitive(L"ABC", L"abc"));
  EXPECT_FALSE(less_case_insensitive(L"abc", L"ABC"));
  EXPECT_TRUE(less_case_insensitive(L"ab", L"ABC"));  // proper prefix first
  EXPECT_TRUE(CaseInsensitiveLess{}(L"a", L"B"));
}

TEST(TextRegex, MatchAndSingleGroupSearch) {
  // Here true means that case is ignored, the reverse of the flag taken by find and equals.
  EXPECT_TRUE(regex_match(L"Layer12", L"layer[0-9]+", true));
  EXPECT_FALSE(regex_match(L"Layer12", L"layer[0-9]+", false));
  EXPECT_FALSE(regex_match(L"xLayer12", L"Layer[0-9]+", false));  // whole text

  EXPECT_EQ(regex_search(L"net GND_3 here", L"GND_([0-9])", false), std::wstring(L"3"));
  // An empty string means that the pattern matched but its group did not; nullopt means no match
  // or a group count other than one. Callers must keep the two apart.
  EXPECT_EQ(regex_search(L"a=1", L"a=(x)?1", false), std::wstring());  // group took no part
  EXPECT_EQ(regex_search(L"a=1", L"a=1", false), std::nullopt);        // no group
  EXPECT_EQ(regex_search(L"a=1", L"(a)=(1)", false), std::nullopt);    // two groups
  EXPECT_EQ(regex_search(L"b", L"(a)", false), std::nullopt);          // no match
  EXPECT_THROW(regex_match(L"x", L"(", false), std::regex_error);
}

TEST(TextSplit, SplitKeepsInnerEmptyPieces) {
  using V = std::vector<std::wstring>;
  // One empty piece after the last separator is dropped, so "a;;b;" gives three pieces and not
  // four, while a leading or inner empty piece stays. Empty text gives no pieces at all.
  EXPECT_EQ(split(L"a;;b;", L';'), (V{L"a", L"", L"b"}));
  EXPECT_EQ(split(L";a", L';'), (V{L"", L"a"}));
  EXPECT_EQ(split(L"", L';'), V{});
  EXPECT_EQ(split(L"abc", L';'), V{L"abc"});
  EXPECT_EQ(split_narrow("x,y", ','), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(split_words(L"  one\ttwo \n three  "), (V{L"one", L"two", L"three"}));
}

TEST(TextSplit, QuotedWords) {
  using V = std::vector<std::wstring>;
  EXPECT_EQ(split_quoted_words(L"set \"two words\" end"), (V{L"set", L"two words", L"end"}));
  // Without the C++ escapes the input is "a\"b" "". The backslash keeps the inner quote in the
  // word, and an empty pair of quotes counts as an empty word.
  EXPECT_EQ(split_quoted_words(L"\"a\\\"b\" \"\""), (V{L"a\"b", L""}));
  EXPECT_EQ(split_quoted_words(L"x \"open"), V{L"x"});  // unterminated quote ends the words
  EXPECT_EQ(split_quoted_words_narrow("a \"b c\""), (std::vector<std::string>{"a", "b c"}));
}

TEST(TextWhiteSpace, TrimAndSimplify) {
  EXPECT_EQ(trim_narrow("value\r"), "value");
  EXPECT_EQ(trim_narrow(" \t\v\f\n x \r\n"), "x");
  // 0xA0 is a no-break space in Latin-1 but also the second byte of some UTF-8 characters, such as
  // à (C3 A0), which trimming would cut apart.
  EXPECT_EQ(trim_narrow("\xA0x"), "\xA0x");  // high bytes are never white space
  EXPECT_EQ(trim(L"\t\tx y\t"), L"x y");
  EXPECT_EQ(trim(L"   "), L"");
  EXPECT_EQ(simplify_whitespace(L" one\t  two "), L"one two");
}

TEST(TextReplace, ReplacementIsNotSearchedAgain) {
  std::wstring t = L"aaa";
  // Each of the three letters is doubled once, giving six. Searching the inserted text again would
  // find a new match every time and not end.
  replace_all(t, L"a", L"aa");
  EXPECT_EQ(t, L"aaaaaa");
  t = L"x.y.z";
  replace_all(t, L".", L"");
  EXPECT_EQ(t, L"xyz");
  t = L"abc";
  // An empty search text leaves the string as it is, although it could be said to match at every
  // position.
  replace_all(t, L"", L"x");
  EXPECT_EQ(t, L"abc");
  replace_char(t, L'b', L'_');
  EXPECT_EQ(t, L"a_c");
}

TEST(TextFormat, NumbersAreCutNotRounded) {
  struct Case {
    double x;
    unsigned decimals;
    std::wstring expected;
  };
  // 0.29 gives 0.28 because the nearest double times 100 is slightly below 29 and the fraction is
  // cut off. -0.001 keeps its sign although no digit remains, while -0.0 loses it.
  // 18446744073709551616 is 2 to the power 64, one more than a 64-bit count can hold.
  const Case cases[] = {
      {2.678, 2, L"2.67"}, {0.29, 2, L"0.28"}, {-0.001, 2, L"-0.00"}, {-0.0, 2, L"0.00"},
      {5.9, 0, L"5"},      {-2.5, 1, L"-2.5"}, {1.0, 3, L"1.000"},
      // The largest products a 64-bit count holds are still cut ...
      {1.8e19, 0, L"18000000000000000000"},
      // ... beyond them, and for infinities and NaN, the value is written as it is.
      {18446744073709551616.0, 0, L"18446744073709551616"},
      {-1e20, 2, L"-100000000000000000000.00"},
      {1e300 * 1e300, 2, L"inf"},
      {-1e300 * 1e300, 1, L"-inf"},
      {std::nan(""), 2, L"nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_number(c.x, c.decimals), c.expected) << c.x;
  // Long texts are written whole: 301 digits, the point and 150 decimals.
  EXPECT_EQ(format_number(1e300, 150).size(), 452u);
  EXPECT_EQ(format_with_unit(1.005, L"mm"), L"1.00 mm");
  EXPECT_EQ(format_with_unit(2.5, L"V"), L"2.50 V");
}

TEST(TextFormat, ByteSizes) {
  struct Case {
    std::uint64_t count;
    std::wstring expected;
  };
  // The unit is chosen from the exact count, before the number is shortened: 1048575 is one byte
  // short of a megabyte, so it stays in KB, and 1023.999 is rounded to 1024.00, unlike the cut in
  // format_number. GB is the largest unit, so five times 2 to the power 40 gives 5120 GB.
  const Case cases[] = {
      {0, L"0 Bytes"},         {1023, L"1023 Bytes"},         {1024, L"1.00 KB"},
      {1536, L"1.50 KB"},      {1048575, L"1024.00 KB"},      {1048576, L"1.00 MB"},
      {1073741824, L"1.00 GB"}, {5ull << 40, L"5120.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_byte_size(c.count), c.expected) << c.count;
}

TEST(TextAscii, PrintableTransliterateStrip) {
  EXPECT_TRUE(is_printable_ascii(L""));
  // Space and tilde are the two ends of the printable range, 0x20 to 0x7E.
  EXPECT_TRUE(is_printable_ascii(L" ~"));
  EXPECT_FALSE(is_printable_ascii(L"a\tb"));
  EXPECT_FALSE(is_printable_ascii(std::wstring{0xE4}));

  const std::wstring groesse = {L'G', L'r', 0xF6, 0xDF, L'e'};
  // ö becomes "oe", while ß yields nothing, as does the tab in the next check.
  EXPECT_EQ(transliterate_to_ascii(groesse), "Groee");
  EXPECT_EQ(transliterate_to_ascii(std::wstring{0xC4, 0xD6, 0xDC, 0xE4, 0xFC, L'\t'}),
            "AEOEUEaeue");

  EXPECT_EQ(strip_directory("src/a/b/file.cpp"), "file.cpp");
  EXPECT_EQ(strip_directory("c:\\x\\y.h"), "y.h");
  EXPECT_EQ(strip_directory("plain.cpp"), "plain.cpp");
}

TEST(TextStreams, WriteUtf8ToWideStream) {
  std::wostringstream s;
  write_utf8(s, "\xC3\xA4x");
  EXPECT_EQ(s.str(), (std::wstring{0xE4, L'x'}));
}

TEST(TextUtilsWhitespace, SimplifyInPlaceMatchesTheCopy) {
  // Wide white space includes Unicode spaces such as 0x3000 and 0x00A0, unlike trim_narrow, which
  // keeps the byte 0xA0. A run of mixed kinds, like 0x2003 followed by 0x00A0, shrinks to one
  // ordinary space.
  const struct {
    std::wstring text;
    std::wstring simplified;
  } cases[] = {
      {L"", L""},
      {L" \t\n ", L""},
      {L"a", L"a"},
      {L"  a  ", L"a"},
      {L"a \t\r\n b", L"a b"},
      {L"a  b   c", L"a b c"},
      {{0x3000, L'a', 0x2003, 0x00A0, L'b', 0x2028}, L"a b"},
      {L"a\u00A0b", L"a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(simplify_whitespace(c.text), c.simplified);
    std::wstring in_place = c.text;
    simplify_whitespace_in_place(in_place);
    EXPECT_EQ(in_place, c.simplified);
  }
}
