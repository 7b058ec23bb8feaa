#pragma once
// Reads one delimited text file into a table of text cells.
//
// Encoding from the first four bytes: a UTF-8 or UTF-16 byte-order mark, or the zero-byte
// pattern of UTF-16 text without one. Anything else is 8-bit text: UTF-8 when the whole file
// is valid UTF-8, otherwise one character per byte in the Windows-1252 code page. A CR LF
// pair is read as LF in every encoding. The separator is ";" unless a first line "sep=X" names it
// or a known column header at the start of the first line is followed by a tab, blank, comma,
// semicolon or "^". Cells may be double-quoted ("" inside quotes is one quote); a quoted
// cell does not span lines. Each row holds the cells its line holds; cell() reads the table
// as evened out to the widest row, with empty cells beyond a row's end.

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace KestUtil {

class CsvCell {
 public:
  CsvCell() = default;
  explicit CsvCell(std::wstring text) : m_text(std::move(text)) {}

  std::wstring& text() { return m_text; }
  const std::wstring& text() const { return m_text; }

 private:
  std::wstring m_text;
};

class CsvRow {
 public:
  std::vector<CsvCell>& cells() { return m_cells; }
  const std::vector<CsvCell>& cells() const { return m_cells; }

 private:
  std::vector<CsvCell> m_cells;
};

class CsvTable {
 public:
  std::vector<CsvRow>& rows() { return m_rows; }
  const std::vector<CsvRow>& rows() const { return m_rows; }

  // The cell count of the widest row.
  std::size_t width() const;
  // The cell at (row, column); an empty cell beyond the end of its row or of the rows.
  const CsvCell& cell(std::size_t row, std::size_t column) const;

 private:
  std::vector<CsvRow> m_rows;
};

class CsvImport {
 public:
  virtual ~CsvImport() = default;

  // Reads the file anew on every call. Every failure is a std::runtime_error: "file does not
  // exist", "failed to open file", "failed to read BOM" (fewer than four bytes), "failed to
  // set encoding", or a FileInputException naming the line whose bytes are not valid in the
  // detected encoding. Errors of the existence query propagate as filesystem_error.
  virtual std::unique_ptr<CsvTable> import(const std::set<std::wstring>& known_headers) = 0;
  // The same with no known headers.
  virtual std::unique_ptr<CsvTable> import() = 0;

  // Does not touch the file system.
  static std::unique_ptr<CsvImport> create(std::wstring path);
};

}  // namespace KestUtil
