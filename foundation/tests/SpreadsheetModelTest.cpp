/*
 * Fixes the small rules of the spreadsheet model that readers and writers share: when a cell's
 * text is cleaned, which values a new cell and sheet start with, which background indexes have a
 * colour, and how result codes turn into messages. Loading and writing have separate message
 * functions, because the same number can mean different things in each. The tests work on plain
 * values and need no files.
 */
#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

#include "foundation/spreadsheet/ExcelModel.h"

using namespace KestUtil;
using namespace KestUtil::ExcelLoader;

// The constructor trims the ends and shrinks inner runs of white space, line breaks included, to
// one space, so "a \r\n  b" becomes "a b". Assigning to text bypasses this, which lets a cell hold
// a line break when a caller wants one.
TEST(SpreadsheetCell, TextIsSimplifiedOnlyByTheConstructor) {
  const struct {
    std::wstring input;
    std::wstring text;
  } cases[] = {
      {L"  one\ttwo\nthree  ", L"one two three"},
      {L"   ", L""},
      {L"a \r\n  b", L"a b"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExcelCell(c.input).text, c.text) << c.text;

  ExcelCell assigned;
  assigned.text = L" kept \t as is ";
  EXPECT_EQ(assigned.text, L" kept \t as is ");
}

// Both constructors must agree on the formatting defaults, so a cell made from text looks the same
// as an empty one. The background of -1 lies outside the palette and therefore means no colour.
TEST(SpreadsheetCell, DefaultsOfBothConstructors) {
  for (const ExcelCell& cell : {ExcelCell(), ExcelCell(L"x")}) {
    EXPECT_FALSE(cell.bold);
    EXPECT_FALSE(cell.rotate_up);
    EXPECT_FALSE(cell.wrap_text);
    EXPECT_EQ(cell.vertical_alignment, 2);
    EXPECT_EQ(cell.horizontal_alignment, 0);
    EXPECT_EQ(cell.background, -1);
    EXPECT_FALSE(cell.border);
    EXPECT_FALSE(cell.picture.has_value());
  }
  const Sheet sheet(L"Data");
  EXPECT_EQ(sheet.name, L"Data");
  EXPECT_FALSE(sheet.autofit);
  EXPECT_EQ(sheet.column_width, -1);
  EXPECT_TRUE(sheet.rows.empty());
}

// Indexes 0 to 7 have a colour, and the values on both sides of that range give an empty optional,
// not an error. Indexes 1 and 3 share a colour, as do 4 and 5, so an index cannot be recovered
// from its colour.
TEST(SpreadsheetCell, BackgroundPalette) {
  const struct {
    std::int32_t index;
    std::optional<std::int32_t> colour;
  } cases[] = {{0, 0xC0C0C0},      {1, 0x32CD32},     {2, 0xED9564},     {3, 0x32CD32},
               {4, 0x00FFFF},      {5, 0x00FFFF},     {6, 0x696969},     {7, 0x0045FF},
               {-1, std::nullopt}, {8, std::nullopt}, {-5, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(background_colour(c.index), c.colour) << c.index;
}

// Negative codes have fixed texts, and gaps such as -7 fall back to "undefined error!". A code
// from 0 up is a zero-based row index and is shown counted from 1, so 41 reads as row 42. The
// largest 32-bit value must give 2147483648, which means the addition has to happen in a wider
// type.
TEST(SpreadsheetResultCodes, LoadTexts) {
  const struct {
    std::int32_t code;
    std::wstring text;
  } cases[] = {
      {-12, L"invalid version!"},
      {-11, L"invalid format!"},
      {-10, L"ambiguous number format setting!"},
      {-5, L"failed to load spreadsheet!"},
      {-4, L"file does not exist!"},
      {-3, L"the characters <>?[]:| or * are not allowed!"},
      {-2, L"the file path may not contain more than 218 characters!"},
      {-1, L"Microsoft Excel cannot be found!"},
      {-7, L"undefined error!"},
      {-13, L"undefined error!"},
      {std::numeric_limits<std::int32_t>::min(), L"undefined error!"},
      {0, L"error in row 1!"},
      {41, L"error in row 42!"},
      {std::numeric_limits<std::int32_t>::max(), L"error in row 2147483648!"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error_text(c.code), c.text) << c.code;
}

// Only -1 to -3 share their texts with loading. Codes such as -4 and -5, which have a loading
// text, are undefined here, and a positive code is no row: 1 and 881 give the same message.
TEST(SpreadsheetResultCodes, WriteTexts) {
  const struct {
    std::int32_t code;
    std::wstring text;
  } cases[] = {
      {-1, L"Microsoft Excel cannot be found!"},
      {-2, L"the file path may not contain more than 218 characters!"},
      {-3, L"the characters <>?[]:| or * are not allowed!"},
      {-4, L"undefined error!"},
      {-5, L"undefined error!"},
      {-12, L"undefined error!"},
      {0, L"undefined error!"},
      {1, L"spreadsheet could not be created correctly!"},
      {881, L"spreadsheet could not be created correctly!"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_error_text(c.code), c.text) << c.code;
}

// Code 0 means success and gives an empty text whatever the other arguments are, so a caller can
// test the result for emptiness. Otherwise the label, the quoted path and the writing text for the
// code are joined; 806 is positive and so gets the general message.
TEST(SpreadsheetResultCodes, TextWithPath) {
  EXPECT_EQ(error_text_with_path(L"Standard table", L"/tmp/t.xlsx", 0), L"");
  EXPECT_EQ(error_text_with_path(L"", L"", 0), L"");
  EXPECT_EQ(error_text_with_path(L"Standard table", L"/tmp/t.xlsx", 806),
            L"Standard table '/tmp/t.xlsx' could not be saved:\n"
            L"spreadsheet could not be created correctly!");
  EXPECT_EQ(error_text_with_path(L"Altitude Correction", L"a.xlsx", -2),
            L"Altitude Correction 'a.xlsx' could not be saved:\n"
            L"the file path may not contain more than 218 characters!");
}

TEST(SpreadsheetResultCodes, ErrorCarriesItsCode) {
  static_assert(std::is_base_of_v<std::exception, ExcelError>);
  try {
    throw ExcelError(-5);
  } catch (const std::exception& e) {
    // Catching by reference keeps the thrown object whole, so the cast from the base class can
    // reach the code again.
    const auto* error = dynamic_cast<const ExcelError*>(&e);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, -5);
  }
}
