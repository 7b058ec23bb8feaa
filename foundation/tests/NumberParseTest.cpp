/*
 * Tests the conversion of text to numbers and the guessing of a decimal separator from samples.
 * One table of doubles runs through both the wide and the narrow parser, so the two must agree on
 * every format listed there. The unsigned parser has its own table of accepted and refused texts.
 * The last tests follow the format check: update() narrows its flags sample by sample, and
 * flags_to_mode() turns the flags into a format.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/fileformats/NumberParse.h"
#include "foundation/text/TextUtils.h"

using namespace KestUtil;

namespace {

// Infinity and NotANumber stand apart from Value because NaN never equals itself and so cannot be
// checked with ==.
enum class Expect { None, Value, Infinity, NotANumber };

// The value counts only when expect is Value; other rows leave it at 0.
struct DoubleCase {
  const char* text;  // ASCII, so the same case serves the wide and the narrow parser
  NumberFormat format;
  Expect expect;
  double value = 0;
};

// Returns void because the ASSERT macros leave the function with a plain return. A failed ASSERT
// therefore skips the dereference below it but lets the caller's loop go on with the next case.
void check(const std::optional<double>& got, const DoubleCase& c, const char* which) {
  SCOPED_TRACE(std::string(which) + " '" + c.text + "' format " + std::to_string(c.format));
  switch (c.expect) {
    case Expect::None:
      // The streamed *got is evaluated only when the expectation fails, which is exactly when
      // there is a value to read.
      EXPECT_FALSE(got.has_value()) << *got;
      break;
    case Expect::Value:
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.value);
      break;
    case Expect::Infinity:
      ASSERT_TRUE(got.has_value());
      // Only positive infinity passes.
      EXPECT_TRUE(std::isinf(*got) && *got > 0);
      break;
    case Expect::NotANumber:
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(std::isnan(*got));
      break;
  }
}

// Each row is one text read under one format, so the same text appears several times with
// different outcomes. For example, "1,2,3" is 123 when the comma groups digits, but nothing when
// it is the decimal separator, as it then occurs twice.
const DoubleCase kDoubleCases[] = {
    // Decimal separators.
    {"1.5", Point, Expect::Value, 1.5},
    {"1.5", Comma, Expect::None},
    {"1,5", Comma, Expect::Value, 1.5},
    {"1,5", Point, Expect::None},
    {"1.5", PointScientific, Expect::Value, 1.5},
    {"1,5", PointScientific, Expect::None},
    {"1.5", CommaScientific, Expect::None},
    // Grouping: the other separator is removed wherever it stands.
    {"1,234.5", PointGrouped, Expect::Value, 1234.5},
    {"1,234.5", Point, Expect::None},
    {"1.234,5", CommaGrouped, Expect::Value, 1234.5},
    {"1.234,5", Comma, Expect::None},
    {"1,2,3", PointGrouped, Expect::Value, 123},
    {"1.2.3", CommaGrouped, Expect::Value, 123},
    {"1,2,3", CommaGrouped, Expect::None},  // two decimal separators
    // Exponents only in the scientific formats.
    {"1e3", Point, Expect::None},
    {"1e3", PointScientific, Expect::Value, 1000},
    {"1E3", PointScientific, Expect::Value, 1000},
    {"1E3", PointGrouped, Expect::None},
    {"1,5e2", CommaScientific, Expect::Value, 150},
    {"1e400", PointScientific, Expect::None},  // range error
    {"-1e400", PointScientific, Expect::None},
    // Signs and leftovers.
    {"-2", Point, Expect::Value, -2},
    {"+2", Point, Expect::Value, 2},
    {"-2,5", Comma, Expect::Value, -2.5},
    {"1.2.3", Point, Expect::None},
    {"12abc", Point, Expect::None},
    {"abc", Point, Expect::None},
    {".5", Point, Expect::Value, 0.5},
    {"5.", Point, Expect::Value, 5},
    {"-", Point, Expect::None},
    {".", Point, Expect::None},
    // What the C library reads besides digits.
    {"inf", Point, Expect::Infinity},
    {"INFINITY", Comma, Expect::Infinity},
    {"nan", Point, Expect::NotANumber},
    {"NaN", Comma, Expect::NotANumber},
    {"0x10", Point, Expect::Value, 16},
    // White space is never skipped.
    {" 1", Point, Expect::None},
    {"1 ", Point, Expect::None},
    {"\t1", PointScientific, Expect::None},
    {"1\n", CommaGrouped, Expect::None},
    {"", Point, Expect::None},
    // Unknown formats.
    {"1", NoFormat, Expect::None},
    {"1", static_cast<NumberFormat>(7), Expect::None},
    {"1", static_cast<NumberFormat>(-1), Expect::None},
};

}  // namespace

TEST(NumberParseDouble, FollowsTheStatedFormat) {
  for (const DoubleCase& c : kDoubleCases) {
    const std::string narrow = c.text;
    // Copying char by char into wchar_t is a valid widening only because the texts are ASCII.
    const std::wstring wide(narrow.begin(), narrow.end());
    check(string_to_double(wide, c.format), c, "wide");
    check(string_to_double_narrow(narrow, c.format), c, "narrow");
  }
}

TEST(NumberParseDouble, EveryFormatRejectsBlanksAndEmptyText) {
  // Runs one step past the named formats on purpose: 7 is a value the table above lists as
  // unknown, and it must refuse these texts too.
  for (int format = 0; format <= 7; ++format) {
    for (const char* text : {"", " ", " 1", "1 ", "1\t"}) {
      const std::string narrow = text;
      const std::wstring wide(narrow.begin(), narrow.end());
      EXPECT_FALSE(string_to_double(wide, static_cast<NumberFormat>(format)))
          << "'" << text << "' format " << format;
      EXPECT_FALSE(string_to_double_narrow(narrow, static_cast<NumberFormat>(format)))
          << "'" << text << "' format " << format;
    }
  }
}

TEST(NumberParseDouble, RejectsWideWhiteSpaceAndEmbeddedNul) {
  EXPECT_FALSE(string_to_double(std::wstring{0x3000, L'1'}, Point));  // ideographic space
  EXPECT_FALSE(string_to_double(std::wstring{0xA0, L'1'}, Point));
  // A conversion that stops at the NUL would read 1 here, so the parser has to account for the
  // whole length of the text.
  EXPECT_FALSE(string_to_double(std::wstring{L'1', L'\0', L'2'}, Point));
  // The literal is split so that the 2 is not taken into the octal escape, which would make "\02"
  // a single character. The length 3 is given because the constructor would otherwise stop at the
  // NUL.
  EXPECT_FALSE(string_to_double_narrow(std::string("1\0"
                                                   "2",
                                                   3),
                                       Point));
}

// Nothing but digits is accepted: signs, blanks, a fraction or a hex prefix give no value. A
// leading zero is refused in "007", yet "000" still reads as 0. The upper limit is 4294967295, and
// one more gives no value instead of wrapping to 0.
TEST(NumberParseUnsigned, AcceptsPlainDecimalDigitsWithin32Bits) {
  struct Case {
    const wchar_t* text;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {L"0", 0u},
      {L"000", 0u},
      {L"007", std::nullopt},
      {L"42", 42u},
      {L"4294967295", 4294967295u},
      {L"4294967296", std::nullopt},            // beyond 32 bits, still fits unsigned long
      {L"18446744073709551615", std::nullopt},  // the 64-bit maximum
      {L"18446744073709551616", std::nullopt},  // range error of the conversion
      {L"99999999999999999999999", std::nullopt},
      {L"-1", std::nullopt},
      {L"+1", std::nullopt},
      {L"1.0", std::nullopt},
      {L" 1", std::nullopt},
      {L"1 ", std::nullopt},
      {L"", std::nullopt},
      {L"12a", std::nullopt},
      {L"0x1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(string_to_unsigned(c.text), c.expected) << "'" << wide_to_utf8(c.text) << "'";
  }
}

TEST(NumberParseFormatCheck, NewCheckHasDocumentedFlags) {
  const NumberFormatCheck check;
  EXPECT_TRUE(check.point_possible);
  EXPECT_TRUE(check.comma_possible);
  EXPECT_FALSE(check.difference_seen);
  EXPECT_FALSE(check.difference_consistent);
  EXPECT_FALSE(check.point_larger);
  // Five bytes for five one-byte flags, so an added member fails here and points to the brace
  // lists in ModeFromFlags, which fill the flags by position.
  EXPECT_EQ(sizeof(NumberFormatCheck), 5u);
  // Without any samples both readings are still open, and the tie goes to Point.
  EXPECT_EQ(flags_to_mode(check), Point);
}

TEST(NumberParseFormatCheck, DecidesFromSamples) {
  struct Case {
    std::vector<std::wstring> samples;
    NumberFormat expected;
  };
  // A sample that only one reading can parse rules out the other, so "2,25" decides for Comma
  // although "3" and "-1" fit both. Empty samples leave the flags alone; the parser refuses empty
  // text, so counting them would rule out both readings.
  const Case cases[] = {
      {{L"1.5"}, Point},
      {{L"1,5"}, Comma},
      {{L"1.5", L"1,5"}, NoFormat},
      {{L"12", L"7"}, Point},
      {{}, Point},
      {{L""}, Point},
      {{L"1,5", L""}, Comma},
      {{L"x"}, NoFormat},
      {{L"1.234,5"}, NoFormat},  // grouped readings are not tried
      {{L"3", L"2,25", L"-1"}, Comma},
      // nan differs from itself: a difference with the point reading not larger.
      {{L"nan"}, Point},
  };
  for (const Case& c : cases) {
    // The flags build up over the samples, so each case needs a fresh check.
    NumberFormatCheck check;
    for (const std::wstring& s : c.samples) check.update(s);
    EXPECT_EQ(flags_to_mode(check), c.expected) << "first sample of " << c.samples.size();
  }
}

TEST(NumberParseFormatCheck, UpdateSetsFlagsStepByStep) {
  NumberFormatCheck check;
  check.update(L"1.5");
  EXPECT_TRUE(check.point_possible);
  EXPECT_FALSE(check.comma_possible);
  check.update(L"abc");  // neither reading: both become impossible
  EXPECT_FALSE(check.point_possible);
  EXPECT_FALSE(check.comma_possible);

  NumberFormatCheck with_nan;
  // Both readings accept "nan", but the two results compare unequal, which counts as a difference.
  with_nan.update(L"nan");
  EXPECT_TRUE(with_nan.difference_seen);
  EXPECT_TRUE(with_nan.difference_consistent);
  EXPECT_FALSE(with_nan.point_larger);
  with_nan.update(L"NAN");  // same order again: still consistent
  EXPECT_TRUE(with_nan.difference_consistent);
}

// With both readings possible, Comma results only if the other three flags are all set; clearing
// any one of them gives Point. If just one reading is possible it wins whatever the rest say, and
// with neither the result is NoFormat.
TEST(NumberParseFormatCheck, ModeFromFlags) {
  struct Case {
    NumberFormatCheck check;
    NumberFormat expected;
  };
  const Case cases[] = {
      {{false, false, false, false, false}, NoFormat}, {{true, false, true, true, true}, Point},
      {{false, true, false, false, false}, Comma},     {{true, true, false, false, false}, Point},
      {{true, true, true, true, true}, Comma},         {{true, true, true, false, true}, Point},
      {{true, true, true, true, false}, Point},        {{true, true, false, true, true}, Point},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(flags_to_mode(cases[i].check), cases[i].expected) << "case " << i;
}
