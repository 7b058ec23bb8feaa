/*
 * Turns the bytes of a delimited text file into rows of wide-character cells. Each import reads
 * the whole file, picks an encoding from its first bytes, decodes everything into one string,
 * splits that into lines, chooses one separator from the first line and then cuts each line into
 * cells on its own. The separator is looked for in decoded text, so decoding must come first.
 * Failures leave as exceptions, so no partial table is returned.
 */
#include "foundation/fileformats/CsvImport.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "foundation/fileformats/FileBytes.h"
#include "foundation/fileformats/FileInputException.h"
#include "foundation/text/TextDecoding.h"
#include "foundation/text/TextUtils.h"

namespace KestUtil {

namespace {

enum class Encoding { EightBit, Utf8, Utf16BigEndian, Utf16LittleEndian };

struct EncodingChoice {
  Encoding encoding;
  size_t skip;  // bytes of the byte-order mark
};

// Reads bytes 0 to 3 unchecked, so the caller must pass at least four; read_text refuses shorter
// files first. The zero-byte patterns fit only text starting with two characters below U+0100: 61
// 00 3B 00 is "a;" in little-endian order.
EncodingChoice detect_encoding(std::string_view bytes) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (b(0) == 0xEF && b(1) == 0xBB) {
    if (b(2) == 0xBF) return {Encoding::Utf8, 3};
    return {Encoding::EightBit, 0};
  }
  if (b(0) == 0xFE && b(1) == 0xFF) return {Encoding::Utf16BigEndian, 2};
  if (b(0) == 0xFF && b(1) == 0xFE) return {Encoding::Utf16LittleEndian, 2};
  if (b(0) == 0 && b(1) != 0 && b(2) == 0 && b(3) != 0) return {Encoding::Utf16BigEndian, 0};
  if (b(0) != 0 && b(1) == 0 && b(2) != 0 && b(3) == 0) return {Encoding::Utf16LittleEndian, 0};
  return {Encoding::EightBit, 0};
}

std::wstring decode_utf8(std::string_view bytes) {
  if (const auto bad = first_invalid_utf8(bytes)) {
    throw FileInputException("invalid UTF-8 text",
                             static_cast<std::uint32_t>(line_number_at(bytes, *bad)));
  }
  return utf8_to_wide_lenient(bytes);
}

std::wstring decode_utf16(std::string_view bytes, bool big_endian) {
  std::wstring units = utf16_to_wide(bytes, big_endian);
  // Surrogates must come in high-low pairs.
  if (const auto bad = first_unpaired_surrogate(units)) {
    throw FileInputException("invalid UTF-16 text",
                             static_cast<std::uint32_t>(line_number_at(units, *bad)));
  }
  if (bytes.size() % 2 != 0) {
    // A trailing odd byte is half a code unit: it belongs to the last line, which is a new
    // one after a final line feed.
    throw FileInputException("invalid UTF-16 text",
                             static_cast<std::uint32_t>(line_number_at(units, units.size())));
  }
  return units;
}

// The file's text, decoded in the encoding its first bytes show.
std::wstring read_text(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) throw std::runtime_error("file does not exist");
  const std::optional<std::string> bytes = read_file_bytes(file);
  if (!bytes) throw std::runtime_error("failed to open file");
  if (bytes->size() < 4) throw std::runtime_error("failed to read BOM");

  const EncodingChoice choice = detect_encoding(*bytes);
  const std::string_view text = std::string_view(*bytes).substr(choice.skip);
  switch (choice.encoding) {
    case Encoding::Utf8:
      return decode_utf8(text);
    case Encoding::Utf16BigEndian:
      return decode_utf16(text, true);
    case Encoding::Utf16LittleEndian:
      return decode_utf16(text, false);
    case Encoding::EightBit:
      break;
  }
  // UTF-8 when the whole file is valid UTF-8, otherwise Windows-1252.
  return decode_unmarked_text(text);
}

struct SeparatorChoice {
  wchar_t separator = L';';
  bool sep_line = false;
};

bool is_header_separator(wchar_t c) {
  return c == L'\t' || c == L' ' || c == L',' || c == L';' || c == L'^';
}

SeparatorChoice detect_separator(const std::vector<std::wstring_view>& lines,
                                 const std::set<std::wstring>& known_headers) {
  SeparatorChoice choice;
  if (lines.empty() || lines.front().empty()) return choice;
  const std::wstring line(lines.front());
  // Exactly one character must follow the equals sign: "sep=|" selects the bar, although
  // is_header_separator would not accept it, while "sep=||" is treated as an ordinary first line.
  if (line.size() == 5 && line.compare(0, 4, L"sep=") == 0) {
    choice.separator = line[4];
    choice.sep_line = true;
    return choice;
  }
  const size_t length = line.size();
  for (const std::wstring& header : known_headers) {
    const size_t n = header.size();
    std::optional<wchar_t> candidate;
    // Something must also follow the separator, so "Date," alone decides nothing. With
    // "Date,Amount" n is 4 and line[4] is the comma; in the quoted form the two quotes move it to
    // index 6.
    if (length > n + 1 && starts_with(line, header, false)) {
      candidate = line[n];
    } else if (length > n + 3 && starts_with(line, L"\"" + header + L"\"", false)) {
      candidate = line[n + 2];
    }
    // The loop does not stop at a match, so the last one in set order wins. For "Post Code;City"
    // the header "Post" yields a blank, then "Post Code", which sorts after its own prefix,
    // replaces it with the semicolon.
    if (candidate && is_header_separator(*candidate)) choice.separator = *candidate;
  }
  return choice;
}

// Each pass consumes one cell and the separator after it. A trailing separator therefore adds no
// cell: "a;b;" gives two cells, and an empty line gives a row with none. CsvTable::cell reads the
// gap as empty.
CsvRow parse_line(std::wstring_view line, wchar_t separator) {
  CsvRow row;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    if (line[i] == L'"') {
      std::wstring text;
      bool first = true;
      // Each round takes one quoted stretch; a quote directly after the closing one starts
      // another, joined by a single quote character. "a""b" moves i from 0 to 3 to 6 and yields
      // a"b. Without a closing quote the stretch runs to the end of the line.
      while (i < n && line[i] == L'"') {
        ++i;
        size_t end = line.find(L'"', i);
        if (end == std::wstring_view::npos) end = n;
        if (!first) text.push_back(L'"');
        text.append(line.substr(i, end - i));
        first = false;
        i = end == n ? n : end + 1;
      }
      row.cells().emplace_back(std::move(text));
      if (i < n && line[i] == separator) ++i;
    } else {
      size_t end = line.find(separator, i);
      if (end == std::wstring_view::npos) end = n;
      row.cells().emplace_back(std::wstring(line.substr(i, end - i)));
      i = end == n ? n : end + 1;
    }
  }
  return row;
}

std::unique_ptr<CsvTable> parse_rows(const std::vector<std::wstring_view>& lines,
                                     const SeparatorChoice& choice) {
  auto table = std::make_unique<CsvTable>();
  auto first = lines.begin();
  if (choice.sep_line && first != lines.end()) ++first;
  table->rows().reserve(static_cast<std::size_t>(lines.end() - first));
  for (auto it = first; it != lines.end(); ++it)
    table->rows().push_back(parse_line(*it, choice.separator));
  // Rows are not padded to the widest one: a few kilobytes of separators and line feeds
  // would take gigabytes.
  return table;
}

class CsvImportFilesystem final : public CsvImport {
 public:
  explicit CsvImportFilesystem(std::wstring path) : path(std::move(path)) {}

  std::unique_ptr<CsvTable> import(const std::set<std::wstring>& known_headers) override {
    // Lines are views into the text: a line costs no more than its view and its row.
    const std::wstring text = read_text(to_path(path));
    const std::vector<std::wstring_view> lines = split_text_lines(text, true);
    // Cells copy their characters, so the table stays valid after text and lines are gone.
    return parse_rows(lines, detect_separator(lines, known_headers));
  }

  std::unique_ptr<CsvTable> import() override { return import(std::set<std::wstring>{}); }

 private:
  std::wstring path;
};

}  // namespace

std::size_t CsvTable::width() const {
  std::size_t width = 0;
  for (const CsvRow& row : m_rows) width = std::max(width, row.cells().size());
  return width;
}

// The row test must come first, since m_rows[row] may be evaluated only when it passes.
// Out-of-range reads share one static object; a reference to a real cell can be invalidated by
// changes to the rows.
const CsvCell& CsvTable::cell(std::size_t row, std::size_t column) const {
  static const CsvCell empty;
  if (row >= m_rows.size() || column >= m_rows[row].cells().size()) return empty;
  return m_rows[row].cells()[column];
}

std::unique_ptr<CsvImport> CsvImport::create(std::wstring path) {
  return std::make_unique<CsvImportFilesystem>(std::move(path));
}

}  // namespace KestUtil
