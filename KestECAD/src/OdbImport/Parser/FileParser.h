#pragma once
// The two ODB++ file parsers. A parser reads exactly one file in its lifetime: the text is
// split into records here, keys and values are judged by the interpreters.

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestECAD/src/OdbImport/Parser/OdbFiles.h"
#include "KestECAD/src/OdbImport/Parser/OdbUnzipper.h"

namespace KestECAD {

// File requirement 0: the file must exist; any other value: it may be absent.
template <class File>
class FileParser {
 public:
  static constexpr std::uintmax_t max_file_bytes = std::uintmax_t{1} << 30;

  FileParser(std::int32_t file_requirement, std::shared_ptr<OdbUnzipper> unzipper);
  virtual ~FileParser() = default;
  FileParser(const FileParser&) = delete;
  FileParser& operator=(const FileParser&) = delete;

  // Reads the whole current stream.
  virtual File parse() = 0;

  // Nothing when an optional file is absent. Failures carry the path as their job file.
  std::optional<File> parse_file(const std::wstring& path);
  // As above, asking the unzipper for `lookup` (the path found on disk); no lookup counts
  // as an absent file.
  std::optional<File> parse_file(const std::wstring& path, const std::optional<std::filesystem::path>& lookup);

 protected:
  // The next physical line into m_current_line (bytes widened one to one, one final CR
  // dropped); false at the end of the input. Of a line longer than kept_bytes only the first
  // kept_bytes are kept (m_line_cut tells), the rest is skipped without being stored.
  bool read_line(std::size_t kept_bytes);
  bool m_line_cut = false;

  std::unique_ptr<std::ifstream> m_stream;
  std::int32_t m_file_requirement = 0;
  std::shared_ptr<OdbUnzipper> m_unzipper;
  File m_output;
  std::int32_t m_line_counter = 0;
  std::wstring m_current_line;
  std::wstring m_path;

 private:
  std::string m_byte_line;
  std::vector<char> m_read_buffer;
};

class StructuredTextParser final : public FileParser<StructuredTextFile> {
 public:
  // Longer lines fail: no structured text file of a job holds one.
  static constexpr size_t max_line_bytes = 65536;

  using FileParser::FileParser;
  StructuredTextFile parse() override;

 private:
  bool m_record_open = false;
};

class LineRecordParser final : public FileParser<LineRecordFile> {
 public:
  static constexpr size_t max_examined_characters = 1400;

  using FileParser::FileParser;
  LineRecordFile parse() override;
};

// The fields of one line-record line (at most its first 1400 characters are passed in).
void split_line_record_fields(std::wstring_view line, std::vector<std::wstring>& fields);

extern template class FileParser<StructuredTextFile>;
extern template class FileParser<LineRecordFile>;

}  // namespace KestECAD
