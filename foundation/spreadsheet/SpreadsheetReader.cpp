#include "foundation/spreadsheet/SpreadsheetReader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/fileformats/FileBytes.h"
#include "foundation/spreadsheet/XlsxReader.h"
#include "foundation/text/TextDecoding.h"
#include "foundation/text/TextUtils.h"

namespace KestUtil::ExcelLoader {

namespace {

namespace fs = std::filesystem;

// Failure codes of the workbook reader.
constexpr std::int32_t kNoFileFound = 315;
constexpr std::int32_t kWorkbookFailure = 362;
constexpr std::int32_t kStandardException = 366;
constexpr std::int32_t kOtherException = 370;

// Failure codes of the delimited-text reader.
constexpr std::int32_t kCannotOpen = 414;
constexpr std::int32_t kTooShort = 421;
constexpr std::int32_t kFirstLineWithoutEnd = 480;
constexpr std::int32_t kCannotReopen = 514;

enum class TextEncoding { Utf8, Utf16BigEndian, Utf16LittleEndian };

TextEncoding choose_encoding(const std::array<unsigned char, 4>& b) {
  if (b[0] == 0xEF && b[1] == 0xBB) return TextEncoding::Utf8;
  if (b[0] == 0xFE && b[1] == 0xFF) return TextEncoding::Utf16BigEndian;
  if (b[0] == 0xFF && b[1] == 0xFE) return TextEncoding::Utf16LittleEndian;
  if (b[0] == 0x00) {
    return (b[1] != 0 && b[2] == 0 && b[3] != 0) ? TextEncoding::Utf16BigEndian
                                                 : TextEncoding::Utf8;
  }
  return (b[1] == 0 && b[2] != 0 && b[3] == 0) ? TextEncoding::Utf16LittleEndian
                                               : TextEncoding::Utf8;
}

std::wstring decode(const std::string& bytes, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf16BigEndian:
      return utf16_to_wide(bytes, true);
    case TextEncoding::Utf16LittleEndian:
      return utf16_to_wide(bytes, false);
    case TextEncoding::Utf8:
      break;
  }
  if (is_valid_utf8(bytes)) return utf8_to_wide_lenient(bytes);
  // Not UTF-8: text without a byte-order mark is taken as Windows-1252.
  const bool has_mark = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  return has_mark ? utf8_to_wide_lenient(bytes) : windows1252_to_wide(bytes);
}

struct SeparatorLine {
  wchar_t separator = L';';
  bool skip_line = false;
};

SeparatorLine detect_separator(std::wstring_view line) {
  if (line.size() == 5 && line.compare(0, 4, L"sep=") == 0) return {line[4], true};
  if (line.size() >= 9 && line.compare(0, 7, L"Version") == 0) return {line[7], false};
  if (line.size() >= 11 && line.compare(0, 9, L"\"Version\"") == 0) return {line[9], false};
  return {};
}

// The closing quote of a quoted text open at line[from]: the first quote that is not half
// of a doubled pair.
std::size_t closing_quote(std::wstring_view line, std::size_t from) {
  for (std::size_t q = line.find(L'"', from); q != std::wstring::npos; q = line.find(L'"', q + 2)) {
    if (q + 1 >= line.size() || line[q + 1] != L'"') return q;
  }
  return std::wstring::npos;
}

// Where quoted cells that run on over line ends close. Worked out once for all lines, from
// the last line up, so that many unbalanced quotes cost no more than one.
class QuoteCloses {
 public:
  explicit QuoteCloses(const std::vector<std::wstring_view>& lines) : lines_(lines) {}

  // Whether the quoted cell opening at lines[index][pos] closes on a later line with a
  // quote that ends a cell there (followed by the separator or the line end).
  bool runs_on(std::size_t index, std::size_t pos, wchar_t separator) {
    if (closing_quote(lines_[index], pos + 1) != std::wstring::npos) return false;
    if (index + 1 >= lines_.size()) return false;
    if (closes_.empty()) find_closes();
    const Close close = closes_[index + 1];
    if (close.quote == std::wstring::npos) return false;
    const std::wstring_view line = lines_[close.line];
    return close.quote + 1 == line.size() || line[close.quote + 1] == separator;
  }

 private:
  struct Close {
    std::size_t line = 0;
    std::size_t quote = std::wstring::npos;  // none in this or any later line
  };

  // closes_[j]: where a quoted text open at the start of line j closes.
  void find_closes() {
    closes_.resize(lines_.size());
    Close later;
    for (std::size_t j = lines_.size(); j-- > 0;) {
      const std::size_t quote = closing_quote(lines_[j], 0);
      if (quote != std::wstring::npos) later = {j, quote};
      closes_[j] = later;
    }
  }

  const std::vector<std::wstring_view>& lines_;
  std::vector<Close> closes_;
};

// Splits lines[index] into cells. A quoted cell runs on over following lines only when its
// closing quote ends a cell on a later line; an unbalanced quote ends at its line end, so
// that one stray quote cannot fold the lines after it into one cell. index is left on the
// last line used.
std::vector<ExcelCell> split_row(const std::vector<std::wstring_view>& lines, std::size_t& index,
                                 wchar_t separator, QuoteCloses& closes) {
  std::vector<ExcelCell> row;
  const std::wstring_view* line = &lines[index];
  std::size_t pos = 0;
  while (pos < line->size()) {
    if ((*line)[pos] != L'"') {
      const std::size_t end = line->find(separator, pos);
      if (end == std::wstring::npos) {
        row.emplace_back(std::wstring(line->substr(pos)));
        pos = line->size();
      } else {
        row.emplace_back(std::wstring(line->substr(pos, end - pos)));
        pos = end + 1;
      }
      continue;
    }
    const bool runs_on = closes.runs_on(index, pos, separator);
    std::wstring text;
    bool first_chunk = true;
    do {
      ++pos;  // the opening quote, or the second quote of a doubled pair
      std::wstring chunk;
      std::size_t end = line->find(L'"', pos);
      while (end == std::wstring::npos && runs_on && index + 1 < lines.size()) {
        chunk += line->substr(pos);
        chunk += L'\n';
        line = &lines[++index];
        pos = 0;
        end = line->find(L'"');
      }
      if (end == std::wstring::npos) {
        chunk += line->substr(pos);
        pos = line->size();
      } else {
        chunk += line->substr(pos, end - pos);
        pos = end + 1;
      }
      if (!first_chunk) text += L'"';
      text += chunk;
      first_chunk = false;
    } while (pos < line->size() && (*line)[pos] == L'"');
    if (pos < line->size() && (*line)[pos] == separator) ++pos;
    row.emplace_back(text);
  }
  return row;
}

}  // namespace

bool has_text_extension(const std::wstring& path) {
  const auto extension = to_path(path).extension();
  return extension == ".csv" || extension == ".cs_";
}

std::int32_t load_spreadsheet(SpreadSheet& spreadsheet) {
  const fs::path path = to_path(spreadsheet.path);
  std::error_code error;
  const bool found = fs::exists(path, error);
  if (error) throw fs::filesystem_error("exists", path, error);
  if (!found) return ResultCode::FileNotFound;

  std::int32_t code = ResultCode::LoadFailed;
  if (has_text_extension(spreadsheet.path)) {
    code = read_csv(spreadsheet);
  } else {
    try {
      code = read_with_excel(spreadsheet);
    } catch (...) {
      code = ResultCode::LoadFailed;
    }
  }
  return code > 0 ? ResultCode::LoadFailed : code;
}

std::optional<SpreadSheet> load_spreadsheet_file(const std::wstring& path) {
  SpreadSheet spreadsheet{path, {}};
  if (load_spreadsheet(spreadsheet) != ResultCode::Success) return std::nullopt;
  for (auto& sheet : spreadsheet.sheets) {
    for (auto& row : sheet.rows) {
      for (auto& cell : row) std::replace(cell.text.begin(), cell.text.end(), L',', L'.');
    }
  }
  return spreadsheet;
}

std::int32_t read_with_excel(SpreadSheet& spreadsheet) {
  // The length counts the path with "\" separators, which has the same length.
  if (spreadsheet.path.size() > kMaxPathLength) return ResultCode::PathTooLong;
  try {
    const fs::path path = to_path(spreadsheet.path);
    std::error_code error;
    if (!fs::exists(path, error)) throw ExcelError(kNoFileFound);
    Xlsx::read_workbook(path, spreadsheet);
    return ResultCode::Success;
  } catch (const ExcelError& failure) {
    return failure.code;
  } catch (const Xlsx::FormatError&) {
    return kWorkbookFailure;
  } catch (const std::exception&) {
    return kStandardException;
  } catch (...) {
    return kOtherException;
  }
}

std::int32_t read_csv(SpreadSheet& spreadsheet) {
  spreadsheet.sheets.emplace_back(L"sheet");
  Sheet& sheet = spreadsheet.sheets.back();
  const fs::path path = to_path(spreadsheet.path);

  std::array<unsigned char, 4> head{};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kCannotOpen;
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    if (in.gcount() < static_cast<std::streamsize>(head.size())) return kTooShort;
  }
  const TextEncoding encoding = choose_encoding(head);

  const auto bytes = read_file_bytes(path);
  if (!bytes) return kCannotReopen;
  const std::wstring text = decode(*bytes, encoding);
  // The first line decides the separator and must end with a line feed.
  if (text.find(L'\n') == std::wstring::npos) return kFirstLineWithoutEnd;

  // Text mode drops the carriage return of CR LF only for 8-bit text.
  // Lines are views into the text: a line costs no more than its view and its row.
  const std::vector<std::wstring_view> lines =
      split_text_lines(text, encoding == TextEncoding::Utf8);
  const SeparatorLine separator = detect_separator(lines.front());

  QuoteCloses closes(lines);
  sheet.rows.reserve(lines.size());
  for (std::size_t index = separator.skip_line ? 1 : 0; index < lines.size(); ++index) {
    sheet.rows.push_back(split_row(lines, index, separator.separator, closes));
  }
  // Rows stay as long as their cells: padding every row to the widest one would let a few
  // kilobytes of separators and line feeds take gigabytes.
  return ResultCode::Success;
}

}  // namespace KestUtil::ExcelLoader
