/*
 * Turns the bytes of one job file into records. parse_file gets a readable path from the unzipper,
 * checks the size, opens the stream and calls the derived parse, which pulls lines through
 * read_line until it returns false. The structured parser gathers key=value expressions into
 * records, and the line-record parser splits each line into fields. Both collect into m_output and
 * move it out at the end, and both take line numbers from the shared counter.
 */
#include "KestECAD/src/OdbImport/Parser/FileParser.h"

#include <limits>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/Parser/OdbText.h"
#include "foundation/fileformats/FileBytes.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

void StructuredRecord::require_unnamed() const {
  if (has_name()) throw OdbImportExceptionRelease(KEST_ODB_SITE, line);
}

void StructuredRecord::require_named() const {
  if (!has_name()) throw OdbImportExceptionRelease(KEST_ODB_SITE, line);
}

template <class File>
FileParser<File>::FileParser(std::int32_t file_requirement, std::shared_ptr<OdbUnzipper> unzipper)
    : m_file_requirement(file_requirement), m_unzipper(std::move(unzipper)) {}

template <class File>
std::optional<File> FileParser<File>::parse_file(const std::wstring& path) {
  return parse_file(path, KestUtil::to_path(path));
}

template <class File>
std::optional<File> FileParser<File>::parse_file(const std::wstring& path,
                                                 const std::optional<std::filesystem::path>& lookup) {
  std::optional<std::filesystem::path> readable;
  // A missing unzipper and a missing lookup path both leave `readable` empty, so they are handled
  // like an absent file.
  if (m_unzipper && lookup) readable = m_unzipper->unzip(*lookup);
  if (!readable) {
    // This throw lies outside the try block below, so it passes the path itself.
    if (m_file_requirement == 0) throw OdbImportExceptionRelease(KEST_ODB_SITE, path);
    return std::nullopt;
  }
  try {
    // m_stream stays set after the first file, so a second call ends here instead of mixing two
    // files in m_output and the line counter.
    if (m_stream) throw OdbImportExceptionRelease(KEST_ODB_SITE);
    // No file of a job comes near this size; a larger one (say, sparse from a small archive)
    // is refused before its records could take the memory.
    std::error_code size_error;
    const std::uintmax_t bytes = std::filesystem::file_size(*readable, size_error);
    // The limit is 1073741824 bytes, and a file of exactly that size still passes. If the size
    // cannot be read, the open below decides.
    if (!size_error && bytes > max_file_bytes) throw OdbImportExceptionRelease(KEST_ODB_SITE);
    auto stream = std::make_unique<std::ifstream>();
    // A larger buffer than the default: far fewer reads of long files.
    m_read_buffer.resize(std::size_t{1} << 16);
    // Set before the open, because some standard libraries ignore a buffer given to a file already
    // open. The stream only borrows this memory, so m_read_buffer must not be resized while lines
    // are being read.
    stream->rdbuf()->pubsetbuf(m_read_buffer.data(), static_cast<std::streamsize>(m_read_buffer.size()));
    stream->open(*readable, std::ios::in | std::ios::binary);
    if (!stream->is_open()) throw OdbImportExceptionRelease(KEST_ODB_SITE);
    m_stream = std::move(stream);
    m_path = path;
    return parse();
  } catch (OdbImportExceptionRelease& e) {
    // parse knows only line numbers, so the path is added here; the bare throw passes on the same
    // exception object.
    e.set_file(path);
    throw;
  }
}

template <class File>
bool FileParser<File>::read_line(std::size_t kept_bytes) {
  if (!m_stream) return false;
  std::streambuf* buffer = m_stream->rdbuf();
  m_byte_line.clear();
  m_line_cut = false;
  // The first byte is read apart from the loop to tell an empty line, which returns true, from the
  // end of the input. An int is needed so that byte 0xFF is not mistaken for the end.
  int c = buffer->sbumpc();
  if (c == std::char_traits<char>::eof()) return false;
  for (; c != std::char_traits<char>::eof() && c != '\n'; c = buffer->sbumpc()) {
    // Tested before storing, so a line of exactly kept_bytes is not cut. With a limit of 4, "abcd"
    // is whole, while "abcde" keeps "abcd" and skips the rest. The byte in hand is never the line
    // feed here, so the skip cannot swallow the next line.
    if (m_byte_line.size() == kept_bytes) {
      m_line_cut = true;
      m_stream->ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      break;
    }
    m_byte_line.push_back(static_cast<char>(c));
  }
  // On a cut line the last kept byte is not the line's end, so a CR there is left alone.
  if (!m_line_cut && !m_byte_line.empty() && m_byte_line.back() == '\r') m_byte_line.pop_back();
  m_current_line = KestUtil::latin1_text(m_byte_line);
  ++m_line_counter;
  return true;
}

// The template bodies exist only in this source file, so a parser for another file type needs its
// own instantiation here.
template class FileParser<StructuredTextFile>;
template class FileParser<LineRecordFile>;

// ---------------------------------------------------------------------------------------
// Structured text

StructuredTextFile StructuredTextParser::parse() {
  while (read_line(max_line_bytes)) {
    if (m_line_cut) throw OdbImportExceptionRelease(KEST_ODB_SITE, m_line_counter);
    const std::wstring text = odb_trim(m_current_line);
    if (text.empty() || text.front() == L'#') continue;
    if (text.back() == L'{') {
      if (m_record_open) throw OdbImportExceptionRelease(KEST_ODB_SITE, m_line_counter);
      std::wstring name = odb_trim(std::wstring_view(text).substr(0, text.size() - 1));
      if (name.empty() || name.find(L' ') != std::wstring::npos)
        throw OdbImportExceptionRelease(KEST_ODB_SITE, m_line_counter);
      m_output.records.push_back({m_line_counter, std::move(name), {}});
      m_record_open = true;
      continue;
    }
    // A closing brace must stand alone on its line and needs an open record.
    if (text.back() == L'}') {
      if (!m_record_open || text.size() != 1)
        throw OdbImportExceptionRelease(KEST_ODB_SITE, m_line_counter);
      m_record_open = false;
      continue;
    }
    // Only the first '=' splits: "A=b=c" gives key "A" and value "b=c". An empty value is kept.
    const size_t eq = text.find(L'=');
    if (eq == std::wstring::npos) throw OdbImportExceptionRelease(KEST_ODB_SITE, m_line_counter);
    std::wstring key = odb_trim(std::wstring_view(text).substr(0, eq));
    if (key.find(L' ') != std::wstring::npos)
      throw OdbImportExceptionRelease(KEST_ODB_SITE, m_line_counter);
    std::wstring value = odb_trim(std::wstring_view(text).substr(eq + 1));
    // Outside braces each expression gets a nameless record of its own; inside, it joins the open
    // one. Either way, the next line has a last record to append to.
    if (!m_record_open) m_output.records.push_back({m_line_counter, {}, {}});
    m_output.records.back().expressions.push_back({m_line_counter, std::move(key), std::move(value)});
  }
  // The explicit move matters: returning a member by name would copy all the records.
  return std::move(m_output);
}

// ---------------------------------------------------------------------------------------
// Line records

namespace {

// A comma separates only once comma_on is set, which the caller does at the first separator.
bool odb_record_separator(wchar_t c, bool comma_on) {
  return c == L';' || (comma_on && c == L',');
}

// A quote at position q closes a quoted field.
bool odb_closing_quote(std::wstring_view line, size_t q, bool comma_on) {
  // A quote followed by other text does not close the field, so 'it's' is read as one field.
  if (line[q] != L'\'') return false;
  if (q + 1 == line.size()) return true;
  const wchar_t next = line[q + 1];
  return is_odb_space(next) || odb_record_separator(next, comma_on);
}

}  // namespace

// Splits at spaces and keeps each separator as a field of its own. "P 1,2;a,b" gives "P", "1,2",
// ";", "a", ",", "b": the first comma comes before any separator and stays in its field, the
// second one splits.
void split_line_record_fields(std::wstring_view line, std::vector<std::wstring>& fields) {
  bool comma_on = false;
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    const wchar_t c = line[i];
    if (is_odb_space(c)) {
      ++i;
      continue;
    }
    if (odb_record_separator(c, comma_on)) {
      fields.emplace_back(1, c);
      comma_on = true;
      ++i;
      continue;
    }
    // A quoted field keeps its spaces and both quotes. Without a closing quote the code falls
    // through and reads an ordinary field starting at the quote.
    if (c == L'\'') {
      size_t q = i + 1;
      while (q < n && !odb_closing_quote(line, q, comma_on)) ++q;
      if (q < n) {
        fields.emplace_back(line.substr(i, q + 1 - i));
        i = q + 1;
        continue;
      }
    }
    const size_t start = i;
    while (i < n && !is_odb_space(line[i]) && !odb_record_separator(line[i], comma_on)) ++i;
    fields.emplace_back(line.substr(start, i - start));
  }
}

LineRecordFile LineRecordParser::parse() {
  std::vector<std::wstring> fields;
  // One character more than the limit is read, so that a line of exactly 1400 passes without a
  // warning and a longer one shows by its size.
  while (read_line(max_examined_characters + 1)) {
    std::wstring_view view(m_current_line);
    if (view.size() > max_examined_characters) {
      view = view.substr(0, max_examined_characters);
      KestUtil::get_logger()->log_warning(
          L"KestECAD", L"ODB++ line longer than 1400 characters, the rest is ignored: " +
                           m_path + L":" + std::to_wstring(m_line_counter));
    }
    fields.clear();
    split_line_record_fields(view, fields);
    if (fields.empty()) continue;
    const std::wstring& tag = fields.front();
    // Lines starting with "#" are comments, except that "#@" and "#&" are kept as records.
    if (!tag.empty() && tag[0] == L'#' &&
        !(tag.size() > 1 && (tag[1] == L'@' || tag[1] == L'&')))
      continue;
    // The scratch list keeps its capacity; the record gets an exact-size list.
    LineRecord& record = m_output.records.emplace_back();
    record.line = m_line_counter;
    record.fields.reserve(fields.size());
    for (auto& field : fields) record.fields.push_back(std::move(field));
  }
  return std::move(m_output);
}

}  // namespace KestECAD
