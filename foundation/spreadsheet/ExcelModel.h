#pragma once
// In-memory workbook model shared by the spreadsheet reader and writer, the result codes
// of the spreadsheet operations and their message texts.

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace KestUtil {

// An image placed into a cell; width and height in points.
struct ExcelPicture {
  std::wstring path;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// One cell: its text and a few formatting attributes.
struct ExcelCell {
  std::wstring text;
  bool bold = false;
  bool rotate_up = false;
  bool wrap_text = false;
  std::int32_t vertical_alignment = 2;    // 0 top, 1 centre, 2 (and anything else) bottom
  std::int32_t horizontal_alignment = 0;  // 0 (and anything else) left, 1 centre, 2 right
  std::int32_t background = -1;           // 0..7 index into the palette, otherwise no fill
  bool border = false;                    // thin continuous border on all edges
  std::optional<ExcelPicture> picture;

  ExcelCell() = default;
  // Stores the text with white space simplified (trimmed, runs collapsed to one blank).
  explicit ExcelCell(const std::wstring& content);
};

namespace ExcelLoader {

// Background palette as colour values red + 256 * green + 65536 * blue.
inline constexpr std::array<std::int32_t, 8> kBackgroundPalette = {
    0xC0C0C0, 0x32CD32, 0xED9564, 0x32CD32, 0x00FFFF, 0x00FFFF, 0x696969, 0x0045FF};

// The palette value of a background index, or nothing for "no fill".
std::optional<std::int32_t> background_colour(std::int32_t background);

struct Sheet {
  std::wstring name;
  bool autofit = false;
  std::int32_t column_width = -1;
  // Rows may differ in length: a cell beyond a row's end is empty (see cell()).
  std::vector<std::vector<ExcelCell>> rows;

  explicit Sheet(std::wstring sheet_name) : name(std::move(sheet_name)) {}

  // The cell count of the longest row.
  std::size_t width() const;
  // The cell at (row, column); an empty cell beyond the end of its row or of the rows.
  const ExcelCell& cell(std::size_t row, std::size_t column) const;
};

// Removes trailing empty rows, then trailing empty columns.
void trim_sheet(Sheet& sheet);

struct SpreadSheet {
  std::wstring path;
  std::vector<Sheet> sheets;
};

// Result codes of the spreadsheet operations. 0 is success; positive codes of the readers
// and writers name the step that failed.
namespace ResultCode {
inline constexpr std::int32_t Success = 0;
inline constexpr std::int32_t ExcelNotFound = -1;
inline constexpr std::int32_t PathTooLong = -2;
inline constexpr std::int32_t ForbiddenCharacter = -3;
inline constexpr std::int32_t FileNotFound = -4;
inline constexpr std::int32_t LoadFailed = -5;
inline constexpr std::int32_t AmbiguousNumberFormat = -10;
inline constexpr std::int32_t InvalidFormat = -11;
inline constexpr std::int32_t InvalidVersion = -12;
}  // namespace ResultCode

// Longest accepted workbook path, counted in UTF-16 code units.
inline constexpr std::size_t kMaxPathLength = 218;

// Carries a result code; its text says only that the spreadsheet was not read, never the
// type's name.
class ExcelError : public std::exception {
 public:
  explicit ExcelError(std::int32_t result_code) : code(result_code) {}
  const char* what() const noexcept override { return "The spreadsheet could not be read."; }
  std::int32_t code;
};

std::wstring load_error_text(std::int32_t code);
std::wstring write_error_text(std::int32_t code);
// Empty for code 0, otherwise "<title> '<path>' could not be saved:\n<write_error_text>".
std::wstring error_text_with_path(const std::wstring& title, const std::wstring& path,
                                  std::int32_t code);

}  // namespace ExcelLoader
}  // namespace KestUtil
