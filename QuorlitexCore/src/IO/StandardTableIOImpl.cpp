/*
 * Turns a standard table into a one-sheet workbook and back. Writing lays out fixed label rows,
 * the clearance rows, a blank row and the creepage section, then hands the book to the spreadsheet
 * writer. Reading loads the book, lets its version cell choose between the old-table importer and
 * Book2StandardTableFile, and returns the converted table. The converter first checks the labels
 * and finds the creepage section, then settles which decimal mark the numbers use, and only then
 * converts. Failed checks and result codes end in StandardTableIOError.
 */
#include "QuorlitexCore/src/IO/StandardTableIOImpl.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>

#include "electrics/src/Materials/MaterialGroups.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore::IO {

namespace {

using KestUtil::ExcelCell;
using KestUtil::ExcelLoader::Sheet;
using KestUtil::ExcelLoader::SpreadSheet;

const std::wstring kEmpty;

[[noreturn]] void fail(const std::string& message) { throw StandardTableIOError(message); }

ExcelCell cell(std::wstring text) {
  ExcelCell c;
  c.text = std::move(text);
  return c;
}

std::vector<ExcelCell> row_of(std::initializer_list<std::wstring> texts) {
  std::vector<ExcelCell> row;
  for (const std::wstring& t : texts) row.push_back(cell(t));
  return row;
}

std::vector<ExcelCell> header_row(const std::vector<std::wstring>& columns) {
  std::vector<ExcelCell> row{cell(L"Max Voltage Difference")};
  for (const std::wstring& name : columns) row.push_back(cell(name));
  return row;
}

// The map iterates in ascending voltage, so the rows come out sorted. Voltages are rounded to 2
// decimals: keys 10.001 and 10.002 both become "10.00" and share one voltage after reading.
void append_data_rows(Sheet& sheet, const StandardTables::V2::Table& table) {
  for (const auto& [voltage, distances] : table.rows) {
    std::vector<ExcelCell> row{cell(standard_table_number_text(voltage, 2))};
    for (float d : distances) row.push_back(cell(standard_table_number_text(d, 3)));
    sheet.rows.push_back(std::move(row));
  }
}

// B1 as a base-10 integer: leading white space skipped, reading stops at the first
// character that is not a digit.
std::optional<long> leading_integer(const std::wstring& text) {
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  errno = 0;
  const long value = std::wcstol(begin, &end, 10);
  // wcstol reports overflow through errno, which is why it is cleared before the call. "2.0" gives
  // 2, while "v2" and an empty cell give nothing.
  if (end == begin || errno == ERANGE) return std::nullopt;
  return value;
}

KestUtil::NumberFormat format_of(Book2StandardTableFile::NumberLocale locale) {
  return locale == Book2StandardTableFile::German ? KestUtil::Comma : KestUtil::Point;
}

std::optional<double> read_number(const std::wstring& text, Book2StandardTableFile::NumberLocale locale) {
  return KestUtil::string_to_double(text, format_of(locale));
}

float as_voltage(double x) { return static_cast<float>(KestElectrics::round_voltage_for_export(x)); }
float as_distance(double x) { return static_cast<float>(KestElectrics::round_distance_for_export(x)); }

}  // namespace

// snprintf stops at the buffer's size. A float of any magnitude fits with 3 decimals, as the
// largest has 39 digits before the point. 0.04 with 3 decimals gives "0.040".
std::wstring standard_table_number_text(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return KestUtil::utf8_to_wide(buffer);
}

// --- Book2StandardTableFile ---

Book2StandardTableFile::Book2StandardTableFile(const SpreadSheet& book) : m_book(book) {
  // The order matters: text() takes the front sheet without checking that there is one, and
  // detect_locale needs the creepage row that check_layout sets. m_book is a reference, so the
  // book must outlive this converter.
  if (m_book.sheets.size() != 1) fail("format error, expected exactly one sheet");
  check_layout();
  m_locale = detect_locale();
  if (m_locale == None) fail("format error - locale (de vs. en) ambiguous");
}

// Cells outside the sheet read as empty, so a short sheet fails a label check instead of being
// indexed past its end.
const std::wstring& Book2StandardTableFile::text(std::size_t row, std::size_t column) const {
  const Sheet& sheet = m_book.sheets.front();
  if (row >= sheet.rows.size() || column >= sheet.rows[row].size()) return kEmpty;
  return sheet.rows[row][column].text;
}

void Book2StandardTableFile::check_layout() {
  const auto expect = [&](std::size_t row, std::size_t column, const wchar_t* wanted) {
    if (text(row, column) != wanted) fail("format error <" + KestUtil::wide_to_utf8(wanted) + ">");
  };
  expect(1, 0, L"Name");
  expect(2, 0, L"Info");
  expect(m_clearance_row, 0, L"Clearance");
  expect(5, 0, L"Max Voltage Difference");
  expect(5, 1, L"Clearance Distance");

  const Sheet& sheet = m_book.sheets.front();
  std::optional<std::size_t> creepage;
  for (std::size_t r = 0; r < sheet.rows.size() && !creepage; ++r) {
    if (text(r, 0) == L"Creepage") creepage = r;
  }
  if (!creepage) fail("format error <Creepage>");
  // R counted from 1 must be above 5.
  if (*creepage + 1 <= 5) fail("format error");
  m_creepage_row = *creepage;
  const std::size_t r = m_creepage_row;
  // Above the heading must come the blank row that write() puts there and, before it, a filled
  // row. With three clearance rows at 6 to 8, the blank is 9 and the heading 10; with none, the
  // filled row is the column header at 5. The check above keeps r - 2 from wrapping below zero.
  if (text(r - 2, 0).empty() || !text(r - 1, 0).empty()) fail("format error <Creepage Start>");
  expect(r + 1, 0, L"Groove Width");
  expect(r + 2, 0, L"Max Voltage Difference");
  static const wchar_t* const kColumns[] = {L"I", L"II", L"IIIa", L"IIIb", L"Inner", L"Outer"};
  // Further columns are allowed, and convert_creepage takes them over. write() puts out the
  // table's own headings, so they must begin with these six, in this order, for the file to be
  // read back.
  for (std::size_t c = 0; c < 6; ++c) expect(r + 2, c + 1, kColumns[c]);
}

// Each non-empty sampled cell rules out the formats that cannot parse it. If both are still
// possible at the end, English wins; None means that neither format fits every sampled cell.
Book2StandardTableFile::NumberLocale Book2StandardTableFile::detect_locale() const {
  bool english = true;
  bool german = true;
  const auto sample = [&](const std::wstring& t) {
    if (t.empty()) return;
    if (!KestUtil::string_to_double(t, KestUtil::Point)) english = false;
    if (!KestUtil::string_to_double(t, KestUtil::Comma)) german = false;
  };
  const Sheet& sheet = m_book.sheets.front();
  // The last row taken is two above the heading, which leaves out the blank one: with the heading
  // at 10, r runs from 6 to 8. Adding to r avoids an unsigned subtraction.
  for (std::size_t r = 6; r + 2 <= m_creepage_row; ++r) {
    sample(text(r, 0));
    sample(text(r, 1));
  }
  for (std::size_t r = m_creepage_row + 3; r < sheet.rows.size(); ++r) {
    for (const ExcelCell& c : sheet.rows[r]) sample(c.text);
  }
  if (english) return English;
  if (german) return German;
  return None;
}

void Book2StandardTableFile::convert_clearance(StandardTables::V2::Table& table) const {
  table.groove_width = 0.0f;
  table.columns = {text(5, 1)};
  table.rows.clear();
  for (std::size_t r = 6; r + 2 <= m_creepage_row; ++r) {
    const std::optional<double> voltage = read_number(text(r, 0), m_locale);
    const std::optional<double> distance = read_number(text(r, 1), m_locale);
    if (!voltage || !distance) continue;
    // A voltage that occurs twice appends to the same row, so position 0, the value of the single
    // column, stays the first distance read.
    table.rows[as_voltage(*voltage)].push_back(as_distance(*distance));
  }
}

void Book2StandardTableFile::convert_creepage(StandardTables::V2::Table& table) const {
  const std::size_t r = m_creepage_row;
  // A decimal point whatever the detected locale.
  const std::wstring& groove = text(r + 1, 1);
  const wchar_t* begin = groove.c_str();
  wchar_t* end = nullptr;
  errno = 0;
  const float width = std::wcstof(begin, &end);
  if (end == begin) fail("format error <Groove Width> - not a number");
  if (errno == ERANGE) fail("format error <Groove Width> - number out of range");
  table.groove_width = width;

  const Sheet& sheet = m_book.sheets.front();
  table.columns.clear();
  if (r + 2 < sheet.rows.size()) {
    const std::vector<ExcelCell>& header = sheet.rows[r + 2];
    for (std::size_t c = 1; c < header.size(); ++c) table.columns.push_back(header[c].text);
  }
  table.rows.clear();
  // Unlike in the clearance table, a repeated voltage replaces the earlier row. Values beyond the
  // header's columns are kept.
  for (std::size_t row = r + 3; row < sheet.rows.size(); ++row) {
    const std::vector<ExcelCell>& cells = sheet.rows[row];
    const std::optional<double> voltage = read_number(text(row, 0), m_locale);
    if (!voltage) continue;
    std::vector<float> distances;
    bool complete = true;
    // One unreadable cell drops the whole row, since leaving out just that value would shift the
    // later distances into the wrong columns.
    for (std::size_t c = 1; c < cells.size() && complete; ++c) {
      const std::optional<double> d = read_number(cells[c].text, m_locale);
      if (d) distances.push_back(as_distance(*d));
      else complete = false;
    }
    // A row shorter than the header is left out: lookups index every column.
    if (complete && distances.size() >= table.columns.size()) table.rows[as_voltage(*voltage)] = std::move(distances);
  }
}

// Starts from File's defaults, whose headings, rows and groove widths the two converters
// overwrite. The location is the path given here, not something stored in the workbook.
StandardTables::V2::File Book2StandardTableFile::convert(const std::filesystem::path& path) const {
  StandardTables::V2::File file;
  file.name = text(1, 1);
  file.info = text(2, 1);
  file.location = KestUtil::from_path(path);
  convert_clearance(file.clearance);
  convert_creepage(file.creepage);
  return file;
}

// --- StandardTableIOImpl ---

StandardTableIOImpl::StandardTableIOImpl(std::unique_ptr<KestUtil::ExcelLoader::SpreadSheetLoader> loader,
                                         std::unique_ptr<KestUtil::ExcelLoader::SpreadSheetWriter> writer,
                                         std::unique_ptr<OldStandardTableImporter> importer)
    : m_loader(std::move(loader)), m_writer(std::move(writer)), m_importer(std::move(importer)) {}

StandardTableIOImpl::~StandardTableIOImpl() {
  m_importer.reset();
  m_writer.reset();
  m_loader.reset();
}

// The row order is the format: check_layout expects Name, Info, Clearance and the clearance header
// at rows 1, 2, 4 and 5, counted from 0, and requires the blank row before Creepage.
void StandardTableIOImpl::write(const std::filesystem::path& path, const StandardTables::V2::File& table) {
  SpreadSheet book;
  book.path = KestUtil::from_path(path);
  Sheet sheet(table.name);
  sheet.rows.push_back(row_of({L"Version", L"2"}));
  sheet.rows.push_back(row_of({L"Name", table.name}));
  sheet.rows.push_back(row_of({L"Info", table.info}));
  sheet.rows.push_back(row_of({L""}));
  sheet.rows.push_back(row_of({L"Clearance"}));
  sheet.rows.push_back(header_row(table.clearance.columns));
  append_data_rows(sheet, table.clearance);
  sheet.rows.push_back(row_of({L""}));
  sheet.rows.push_back(row_of({L"Creepage"}));
  sheet.rows.push_back(row_of({L"Groove Width", standard_table_number_text(table.creepage.groove_width, 2)}));
  sheet.rows.push_back(header_row(table.creepage.columns));
  append_data_rows(sheet, table.creepage);
  book.sheets.push_back(std::move(sheet));

  const std::int32_t code = m_writer->write(book);
  if (code != KestUtil::ExcelLoader::ResultCode::Success)
    fail(KestUtil::wide_to_utf8(KestUtil::ExcelLoader::write_error_text(code)));
}

StandardTables::V2::File StandardTableIOImpl::read(const std::filesystem::path& path) {
  if (path.empty()) fail("empty path");
  SpreadSheet book;
  book.path = KestUtil::from_path(path);
  const std::int32_t code = m_loader->load(book);
  if (code != KestUtil::ExcelLoader::ResultCode::Success)
    fail(KestUtil::wide_to_utf8(KestUtil::ExcelLoader::load_error_text(code)));

  if (book.sheets.size() != 1) fail("format error, expected exactly one sheet");
  const Sheet& sheet = book.sheets.front();
  if (sheet.cell(0, 0).text != L"Version") fail("format error <VERSION>");
  const std::optional<long> version = leading_integer(sheet.cell(0, 1).text);
  if (!version || (*version != 1 && *version != 2)) fail("invalid version");
  // The importer gets the path, not the loaded book, and its table is returned unchanged. The null
  // test matters for objects built without make_standard_table_io, which fills in an importer.
  if (*version == 1) {
    if (!m_importer) fail("Standard tables of version 1 cannot be read in this build.");
    return m_importer->import_file(path);
  }
  const Book2StandardTableFile converter(book);
  return converter.convert(path);
}

StandardTables::V2::File UnavailableOldStandardTableImporter::import_file(const std::filesystem::path& path) {
  const std::wstring name = KestUtil::from_path(path);
  const std::wstring reason = L"The standard table '" + name +
                              L"' has the old layout of version 1, which cannot be read in this build.";
  KestUtil::get_logger()->log_warning(L"Quorlitex", reason);
  throw StandardTableIOError(KestUtil::wide_to_utf8(reason));
}

std::unique_ptr<StandardTableIO> make_standard_table_io(std::unique_ptr<OldStandardTableImporter> importer) {
  if (!importer) importer = std::make_unique<UnavailableOldStandardTableImporter>();
  return std::make_unique<StandardTableIOImpl>(KestUtil::ExcelLoader::make_spreadsheet_loader(),
                                               KestUtil::ExcelLoader::make_spreadsheet_writer(),
                                               std::move(importer));
}

}  // namespace QuorlitexCore::IO
