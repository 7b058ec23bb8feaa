/*
 * Checks how sheet titles are turned into names a workbook accepts. A title is first cleaned by
 * sanitize_sheet_name; if nothing usable is left, the default name with the sheet's number takes
 * its place, and make_unique_sheet_name then adds a suffix if the name is taken. unique_sheet_name
 * runs this whole path and records the result in a registry shared by the calls for one workbook,
 * so the order of the calls decides which sheet keeps the plain name.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/spreadsheet/SheetNaming.h"

using namespace KestUtil::ExcelLoader;

TEST(SpreadsheetNaming, DefaultNames) {
  EXPECT_EQ(default_sheet_name(3), L"Sheet 3");
  EXPECT_EQ(default_sheet_name(0), L"Sheet 0");
  // The largest 64-bit number must come out in full, so the sheet number may not be narrowed on
  // the way.
  EXPECT_EQ(default_sheet_name(18446744073709551615ull), L"Sheet 18446744073709551615");
}

// The empty name and "history" in any mix of case are reserved. The whole name is compared without
// trimming, so a leading space is enough to make it an ordinary name.
TEST(SpreadsheetNaming, ReservedNames) {
  for (const std::wstring name : {L"", L"history", L"HISTORY", L"HiStOrY"}) {
    EXPECT_TRUE(is_reserved_sheet_name(name)) << name;
  }
  for (const std::wstring name : {L"history1", L"histor", L" history", L"hist ory"}) {
    EXPECT_FALSE(is_reserved_sheet_name(name)) << name;
  }
}

// Forbidden characters are dropped, not replaced, and so are control and non-ASCII characters.
// Apostrophes go at both ends but stay inside. They are removed before the cut to 31 characters:
// 31 y between two apostrophes keep all 31, where cutting first would leave 30. The reserved check
// comes last, so "Hist/ory" is refused as History.
TEST(SpreadsheetNaming, Sanitize) {
  const std::wstring umlaut = {L'M', 0xFC, L'l', L'l', L'e', L'r'};  // Müller
  const std::wstring forty(40, L'x');
  const struct {
    std::wstring input;
    std::optional<std::wstring> expected;
  } cases[] = {
      {L"Net 1", L"Net 1"},
      {forty, std::wstring(31, L'x')},
      {L"a/b:c\\d", L"abcd"},
      {L"one/two:three", L"onetwothree"},
      {L"x*y?z[1]", L"xyz1"},
      {L"'quoted'", L"quoted"},
      {L"''a'b''", L"a'b"},
      {L"'''", std::nullopt},
      {L"*?/", std::nullopt},
      {L"History", std::nullopt},
      {L"Hist/ory", std::nullopt},  // reserved once cleaned
      {L"history2", L"history2"},
      {umlaut, L"Mller"},
      {L"tab\there", L"tabhere"},
      {L"~!@#$%^&()+-=,.;<>{}|` ", L"~!@#$%^&()+-=,.;<>{}|` "},
      {std::wstring(L"'") + std::wstring(31, L'y') + L"'", std::wstring(31, L'y')},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_sheet_name(c.input), c.expected) << c.input;
}

TEST(SpreadsheetNaming, MakeUniqueTriesNineSuffixes) {
  SheetNameRegistry registry = {L"Data"};
  EXPECT_EQ(make_unique_sheet_name(registry, L"Other"), L"Other");
  EXPECT_EQ(make_unique_sheet_name(registry, L"Data"), L"Data_1");
  EXPECT_EQ(make_unique_sheet_name(registry, L"data"), L"data");  // case-sensitive

  const std::wstring long_name(31, L'n');
  registry.push_back(long_name);
  const std::wstring suffixed = make_unique_sheet_name(registry, long_name);
  // The name is shortened to 29 characters to make room for the suffix, which keeps the total at
  // the limit of 31.
  EXPECT_EQ(suffixed, std::wstring(29, L'n') + L"_1");
  EXPECT_EQ(suffixed.size(), 31u);

  // With Data and its nine suffixed forms taken there is no tenth attempt, and the call throws.
  for (int i = 1; i <= 9; ++i) registry.push_back(L"Data_" + std::to_wstring(i));
  try {
    make_unique_sheet_name(registry, L"Data");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unique sheet name cannot be generated");
  }
}

// Names given as the writer gives them: from the last sheet to the first.
std::vector<std::wstring> name_backwards(const std::vector<std::wstring>& sheet_names) {
  SheetNameRegistry registry;
  std::vector<std::wstring> names(sheet_names.size());
  // The test happens before the decrement takes effect in the body, so the unsigned index ends at
  // 0 without wrapping, and an empty list runs no round.
  for (std::size_t i = sheet_names.size(); i-- > 0;) {
    // The number passed is the sheet's position counted from 1; it matters when the title gives no
    // usable name.
    names[i] = unique_sheet_name(registry, sheet_names[i], i + 1);
  }
  return names;
}

// Because naming runs backwards, the last of several equal titles keeps the plain name: three
// sheets called x become x_2, x_1 and x. Equality is judged after cleaning, so "a/b" clashes with
// "ab", while Net and net count as different.
TEST(SpreadsheetNaming, UniqueNamesAcrossAWorkbook) {
  const struct {
    std::vector<std::wstring> sheets;
    std::vector<std::wstring> expected;
  } cases[] = {
      {{L"A", L"B", L"C"}, {L"A", L"B", L"C"}},
      {{L"a/b", L"ab"}, {L"ab_1", L"ab"}},
      {{L"history", L"", L"'''"}, {L"Sheet 1", L"Sheet 2", L"Sheet 3"}},
      {{L"Net", L"net"}, {L"Net", L"net"}},
      {{L"x", L"x", L"x"}, {L"x_2", L"x_1", L"x"}},
      // A sheet named like another's default name pushes that one to a suffix.
      {{L"", L"Sheet 1"}, {L"Sheet 1_1", L"Sheet 1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(name_backwards(c.sheets), c.expected);
}

TEST(SpreadsheetNaming, EleventhEqualNameFailsAndIsNotRegistered) {
  SheetNameRegistry registry;
  // The ten calls use up Same and Same_1 to Same_9. The positions run from 11 down to 2, leaving 1
  // for the call that has to fail.
  for (int i = 0; i < 10; ++i) unique_sheet_name(registry, L"Same", 11 - i);
  EXPECT_EQ(registry.front(), L"Same");
  EXPECT_EQ(registry.back(), L"Same_9");
  EXPECT_THROW(unique_sheet_name(registry, L"Same", 1), std::runtime_error);
  // The failed call must leave the registry as it was.
  EXPECT_EQ(registry.size(), 10u);
}
