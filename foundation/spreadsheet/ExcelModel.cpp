/*
 * Answers bounds-checked lookups on sheets whose rows may differ in length, trims empty edges off
 * them, and turns palette indices and result codes into colours and messages. The message
 * functions build on each other: error_text_with_path takes its reason from write_error_text,
 * which borrows the wording of load_error_text for the three codes it shares with loading.
 */
#include "foundation/spreadsheet/ExcelModel.h"

#include <algorithm>

#include "foundation/text/TextUtils.h"

namespace KestUtil {

ExcelCell::ExcelCell(const std::wstring& content) : text(simplify_whitespace(content)) {}

namespace ExcelLoader {

std::size_t Sheet::width() const {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  return width;
}

const ExcelCell& Sheet::cell(std::size_t row, std::size_t column) const {
  // One static cell serves every miss, so a reference can be returned. The row test must come
  // first, since the column test already reads rows[row].
  static const ExcelCell empty;
  if (row >= rows.size() || column >= rows[row].size()) return empty;
  return rows[row][column];
}

void trim_sheet(Sheet& sheet) {
  const auto is_empty_cell = [](const ExcelCell& cell) { return cell.text.empty(); };
  auto& rows = sheet.rows;
  // all_of is true for a row without cells, so zero-length rows go too. Afterwards the last row,
  // if one remains, holds some text, which guarantees that the column loop below stops.
  while (!rows.empty() && std::all_of(rows.back().begin(), rows.back().end(), is_empty_cell)) {
    rows.pop_back();
  }
  const auto some_row_ends_in_text = [&rows] {
    return std::any_of(rows.begin(), rows.end(), [](const std::vector<ExcelCell>& row) {
      return !row.empty() && !row.back().text.empty();
    });
  };
  // Cells are popped only while no row ends in text, so no text is ever dropped.
  while (!rows.empty() && !some_row_ends_in_text()) {
    for (auto& row : rows) {
      if (!row.empty()) row.pop_back();
    }
  }
}

}  // namespace ExcelLoader

namespace ExcelLoader {

std::optional<std::int32_t> background_colour(std::int32_t background) {
  if (background < 0 || background >= static_cast<std::int32_t>(kBackgroundPalette.size())) {
    return std::nullopt;
  }
  return kBackgroundPalette[static_cast<std::size_t>(background)];
}

std::wstring load_error_text(std::int32_t code) {
  switch (code) {
    case ResultCode::InvalidVersion:
      return L"invalid version!";
    case ResultCode::InvalidFormat:
      return L"invalid format!";
    case ResultCode::AmbiguousNumberFormat:
      return L"ambiguous number format setting!";
    case ResultCode::LoadFailed:
      return L"failed to load spreadsheet!";
    case ResultCode::FileNotFound:
      return L"file does not exist!";
    case ResultCode::ForbiddenCharacter:
      return L"the characters <>?[]:| or * are not allowed!";
    case ResultCode::PathTooLong:
      return L"the file path may not contain more than 218 characters!";
    case ResultCode::ExcelNotFound:
      return L"Microsoft Excel cannot be found!";
    default:
      break;
  }
  // Code 4 reads "error in row 5!"; the sum is taken in 64 bits so that the largest code cannot
  // overflow.
  if (code < 0) return L"undefined error!";
  // A non-negative code is the row (from 0) in which a table reader found an error.
  return L"error in row " + std::to_wstring(static_cast<std::int64_t>(code) + 1) + L"!";
}

std::wstring write_error_text(std::int32_t code) {
  switch (code) {
    case ResultCode::ExcelNotFound:
    case ResultCode::PathTooLong:
    case ResultCode::ForbiddenCharacter:
      return load_error_text(code);
    default:
      break;
  }
  if (code > 0) return L"spreadsheet could not be created correctly!";
  return L"undefined error!";
}

std::wstring error_text_with_path(const std::wstring& title, const std::wstring& path,
                                  std::int32_t code) {
  // Success has to be caught here, because write_error_text would call code 0 undefined.
  if (code == ResultCode::Success) return {};
  return title + L" '" + path + L"' could not be saved:\n" + write_error_text(code);
}

}  // namespace ExcelLoader
}  // namespace KestUtil
