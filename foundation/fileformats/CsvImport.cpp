#include "foundation/fileformats/CsvImport.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "foundation/fileformats/FileBytes.h"
#include "foundation/fileformats/FileInputException.h"
#include "foundation/text/TextUtils.h"

namespace KestUtil {

namespace {

enum class Encoding { EightBit, Utf8, Utf16BigEndian, Utf16LittleEndian };

struct EncodingChoice {
  Encoding encoding;
  size_t skip;  // bytes of the byte-order mark
};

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

// Lines as std::getline gives them (LF delimits, a last line without LF counts, nothing
// after a final LF), each without a CR right before its LF.
template <typename Unit, typename View = std::basic_string_view<Unit>>
std::vector<View> split_lines(View text) {
  std::vector<View> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(Unit('\n'), start);
    if (end == View::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    View line = text.substr(start, end - start);
    if (!line.empty() && line.back() == Unit('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Windows-1252 code points of the bytes 0x80..0x9F (0 where the code page has none and
// the byte is kept as the control character of the same code).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

wchar_t cp1252(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80] != 0) return kCp1252High[c - 0x80];
  return static_cast<wchar_t>(c);
}

bool is_valid_utf8(std::string_view bytes) {
  try {
    utf8_to_wide(std::string(bytes));
    return true;
  } catch (const std::range_error&) {
    return false;
  }
}

// Text without a byte-order mark: UTF-8 when the whole file is valid UTF-8, otherwise
// one character per byte in the Windows-1252 code page.
std::vector<std::wstring> decode_eight_bit(std::string_view bytes) {
  const bool utf8 = is_valid_utf8(bytes);
  std::vector<std::wstring> out;
  for (std::string_view line : split_lines<char>(bytes)) {
    if (utf8) {
      out.push_back(utf8_to_wide(std::string(line)));
      continue;
    }
    std::wstring text(line.size(), L'\0');
    std::transform(line.begin(), line.end(), text.begin(),
                   [](char c) { return cp1252(static_cast<unsigned char>(c)); });
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::wstring> decode_utf8(std::string_view bytes) {
  std::vector<std::wstring> out;
  for (std::string_view line : split_lines<char>(bytes)) {
    try {
      out.push_back(utf8_to_wide(std::string(line)));
    } catch (const std::range_error&) {
      throw FileInputException("invalid UTF-8 text", static_cast<std::uint32_t>(out.size() + 1));
    }
  }
  return out;
}

std::vector<std::wstring> decode_utf16(std::string_view bytes, bool big_endian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const auto hi = static_cast<unsigned char>(bytes[2 * i + (big_endian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(bytes[2 * i + (big_endian ? 1 : 0)]);
    units[i] = static_cast<char16_t>((hi << 8) | lo);
  }
  std::vector<std::wstring> out;
  for (std::u16string_view line : split_lines<char16_t>(std::u16string_view(units))) {
    const auto line_number = static_cast<std::uint32_t>(out.size() + 1);
    // Surrogates must come in high-low pairs.
    for (size_t i = 0; i < line.size(); ++i) {
      const char16_t u = line[i];
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < line.size() && line[i + 1] >= 0xDC00 &&
          line[i + 1] <= 0xDFFF) {
        ++i;
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        throw FileInputException("invalid UTF-16 text", line_number);
      }
    }
    out.push_back(from_u16(std::u16string(line)));
  }
  if (bytes.size() % 2 != 0) {
    // A trailing odd byte is half a code unit: it belongs to the last line.
    const bool on_new_line = units.empty() || units.back() == u'\n';
    throw FileInputException("invalid UTF-16 text",
                             static_cast<std::uint32_t>(out.size() + (on_new_line ? 1 : 0)));
  }
  return out;
}

struct SeparatorChoice {
  wchar_t separator = L';';
  bool sep_line = false;
};

bool is_header_separator(wchar_t c) {
  return c == L'\t' || c == L' ' || c == L',' || c == L';' || c == L'^';
}

SeparatorChoice detect_separator(const std::vector<std::wstring>& lines,
                                 const std::set<std::wstring>& known_headers) {
  SeparatorChoice choice;
  if (lines.empty() || lines.front().empty()) return choice;
  const std::wstring& line = lines.front();
  if (line.size() == 5 && line.compare(0, 4, L"sep=") == 0) {
    choice.separator = line[4];
    choice.sep_line = true;
    return choice;
  }
  const size_t length = line.size();
  for (const std::wstring& header : known_headers) {
    const size_t n = header.size();
    std::optional<wchar_t> candidate;
    if (length > n + 1 && starts_with(line, header, false)) {
      candidate = line[n];
    } else if (length > n + 3 && starts_with(line, L"\"" + header + L"\"", false)) {
      candidate = line[n + 2];
    }
    if (candidate && is_header_separator(*candidate)) choice.separator = *candidate;
  }
  return choice;
}

CsvRow parse_line(const std::wstring& line, wchar_t separator) {
  CsvRow row;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    if (line[i] == L'"') {
      std::wstring text;
      bool first = true;
      while (i < n && line[i] == L'"') {
        ++i;
        size_t end = line.find(L'"', i);
        if (end == std::wstring::npos) end = n;
        if (!first) text.push_back(L'"');
        text.append(line, i, end - i);
        first = false;
        i = end == n ? n : end + 1;
      }
      row.cells().emplace_back(std::move(text));
      if (i < n && line[i] == separator) ++i;
    } else {
      size_t end = line.find(separator, i);
      if (end == std::wstring::npos) end = n;
      row.cells().emplace_back(line.substr(i, end - i));
      i = end == n ? n : end + 1;
    }
  }
  return row;
}

std::unique_ptr<CsvTable> parse_rows(const std::vector<std::wstring>& lines,
                                     const SeparatorChoice& choice) {
  auto table = std::make_unique<CsvTable>();
  auto first = lines.begin();
  if (choice.sep_line && first != lines.end()) ++first;
  for (auto it = first; it != lines.end(); ++it)
    table->rows().push_back(parse_line(*it, choice.separator));
  size_t width = 0;
  for (const CsvRow& row : table->rows()) width = std::max(width, row.cells().size());
  for (CsvRow& row : table->rows()) row.cells().resize(width);
  return table;
}

class CsvImportFilesystem final : public CsvImport {
 public:
  explicit CsvImportFilesystem(std::wstring path) : path(std::move(path)) {}

  std::unique_ptr<CsvTable> import(const std::set<std::wstring>& known_headers) override {
    const std::filesystem::path file = to_path(path);
    if (!std::filesystem::exists(file)) throw std::runtime_error("file does not exist");
    const std::optional<std::string> bytes = read_file_bytes(file);
    if (!bytes) throw std::runtime_error("failed to open file");
    if (bytes->size() < 4) throw std::runtime_error("failed to read BOM");

    const EncodingChoice choice = detect_encoding(*bytes);
    const std::string_view text = std::string_view(*bytes).substr(choice.skip);
    std::vector<std::wstring> lines;
    switch (choice.encoding) {
      case Encoding::EightBit:
        lines = decode_eight_bit(text);
        break;
      case Encoding::Utf8:
        lines = decode_utf8(text);
        break;
      case Encoding::Utf16BigEndian:
        lines = decode_utf16(text, true);
        break;
      case Encoding::Utf16LittleEndian:
        lines = decode_utf16(text, false);
        break;
    }
    return parse_rows(lines, detect_separator(lines, known_headers));
  }

  std::unique_ptr<CsvTable> import() override { return import(std::set<std::wstring>{}); }

 private:
  std::wstring path;
};

}  // namespace

std::unique_ptr<CsvImport> CsvImport::create(std::wstring path) {
  return std::make_unique<CsvImportFilesystem>(std::move(path));
}

}  // namespace KestUtil
