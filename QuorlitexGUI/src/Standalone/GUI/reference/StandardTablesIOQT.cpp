/*
 * Writes a standard table as one sheet of titled sections and reads such a sheet back, refusing it
 * at the first row that breaks the layout. Reading first settles whether the numbers use a decimal
 * point or comma, then parses from top to bottom, then lets the validator accept or repair the
 * result. Failures travel as a code or row number until the end of the read, where they become one
 * exception with a readable reason. The importer reads through the interface it is given and
 * passes on only that reason. Voltages are whole hundredths in the table but volts in the sheet.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesIOQT.h"

#include <QLocale>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>

#include "QuorlitexCore/src/IO/DeprecatedStandardTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "foundation/spreadsheet/ExcelModel.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

using KestElectrics::deprecated::StandardTable;
using KestUtil::ExcelCell;
using KestUtil::ExcelLoader::Sheet;
namespace Code = KestUtil::ExcelLoader::ResultCode;

constexpr std::int32_t kUnsupportedGroups = -13;
constexpr std::int32_t kInvalidValues = -14;

// A failure code: a negative code or the row (from 0) that is wrong.
struct ReadFailure {
  std::int32_t code;
};

// Words the two codes defined here; other codes, row numbers included, get their text from the
// spreadsheet loader.
std::wstring reason_text(std::int32_t code) {
  if (code == kUnsupportedGroups)
    return L"only standard tables with material groups I (CTI >= 600), II (CTI >= 400),\n"
           L"IIIa (CTI >= 175) and IIIb (CTI >= 100) are supported now!";
  if (code == kInvalidValues) return L"invalid cti, voltage or distance values found!";
  return KestUtil::ExcelLoader::load_error_text(code);
}

// Six decimals: 0.25 becomes 0.250000, and anything finer is rounded away.
std::wstring fixed(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return KestUtil::utf8_to_wide(buffer);
}

void add_row(Sheet& sheet, std::initializer_list<std::wstring> texts) {
  std::vector<ExcelCell>& row = sheet.rows.emplace_back();
  for (const std::wstring& text : texts) row.emplace_back(text);
}

const QLocale& english() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

const QLocale& german() {
  static const QLocale locale(QLocale::German, QLocale::Germany);
  return locale;
}

// Parses the sheet's numbers in one convention.
class Numbers {
 public:
  explicit Numbers(const QLocale& locale) : locale(locale) {}
  std::optional<int> integer(const std::wstring& text) const {
    bool ok = false;
    const int value = locale.toInt(KestUtil::to_qstring(text), &ok);
    return ok ? std::optional<int>(value) : std::nullopt;
  }
  std::optional<double> number(const std::wstring& text) const {
    bool ok = false;
    const double value = locale.toDouble(KestUtil::to_qstring(text), &ok);
    // An infinite or NaN result counts as no number, so the range checks and the rounding further
    // on do not meet one from a cell.
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
  }

 private:
  const QLocale& locale;
};

// Reads the number cells below the section titles in both conventions. A cell that only one of
// them can read rules the other out; a cell they read differently is a vote for the one giving the
// smaller number. "1,500" is 1500 with a decimal point but 1.5 with a decimal comma, so it votes
// for the comma.
SheetNumberFormat detect_number_format(const Sheet& sheet, const QLocale& user_locale) {
  enum class Section { None, Groups, Other };
  Section section = Section::None;
  bool skip_header = false;
  bool point_possible = true, comma_possible = true;
  bool comma_smaller = false, point_smaller = false;
  const Numbers point(english()), comma(german());
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const std::wstring& first = sheet.cell(r, 0).text;
    if (first == L"Material Group") {
      section = Section::Groups;
      skip_header = false;
      continue;
    }
    if (first == L"Clearance" || first == L"Creepage") {
      section = Section::Other;
      // The row after this title holds column headings, which would fail as numbers in both
      // conventions.
      skip_header = true;
      continue;
    }
    if (section == Section::None) continue;
    if (skip_header) {
      skip_header = false;
      continue;
    }
    // Column 0 of the material groups holds names, not numbers.
    for (std::size_t c = section == Section::Groups ? 1 : 0; c < sheet.rows[r].size(); ++c) {
      const std::wstring& text = sheet.rows[r][c].text;
      if (text.empty()) continue;
      std::optional<double> p, k;
      if (section == Section::Groups) {
        if (auto v = point.integer(text)) p = *v;
        if (auto v = comma.integer(text)) k = *v;
      } else {
        p = point.number(text);
        k = comma.number(text);
      }
      if (!p) point_possible = false;
      if (!k) comma_possible = false;
      if (p && k && *p != *k) (*k < *p ? comma_smaller : point_smaller) = true;
    }
  }
  // One cell with 1.5 and another with 1,5 end here: each rules out one convention.
  if (!point_possible && !comma_possible) throw ReadFailure{Code::AmbiguousNumberFormat};
  if (point_possible != comma_possible)
    return point_possible ? SheetNumberFormat::DecimalPoint : SheetNumberFormat::DecimalComma;
  // Without a vote the numbers read the same either way, as 600 does, so the choice changes no
  // value.
  if (!comma_smaller && !point_smaller) return SheetNumberFormat::DecimalPoint;
  if (comma_smaller && !point_smaller) return SheetNumberFormat::DecimalComma;
  if (point_smaller && !comma_smaller) return SheetNumberFormat::DecimalPoint;
  // The votes contradict each other, so the user's locale decides: one that reads "1,1" as a
  // number selects the comma.
  bool ok = false;
  user_locale.toDouble(QStringLiteral("1,1"), &ok);
  return ok ? SheetNumberFormat::DecimalComma : SheetNumberFormat::DecimalPoint;
}

// Hundredths of a volt, to the nearest hundredth (a value written with "%f" comes back
// unchanged); nothing beyond the integer range.
std::optional<int> hundredths(double volts) {
  // Rounding matters because 0.29 * 100.0 comes out just below 29 in binary; a plain cast would
  // give 28.
  const double scaled = std::round(volts * 100.0);
  // The negated test also refuses NaN, for which both comparisons are false. Casting a value
  // outside the range to int would be undefined.
  if (!(scaled >= std::numeric_limits<int>::min() && scaled <= std::numeric_limits<int>::max())) return std::nullopt;
  return static_cast<int>(scaled);
}

class SheetParser {
 public:
  SheetParser(const Sheet& sheet, const Numbers& numbers) : sheet(sheet), numbers(numbers) {}

  // Walks the rows in the order write() puts them down and stops with the row number at the first
  // mismatch. fail() throws, so the optionals dereferenced after each check hold a value.
  void parse(StandardTable& table) {
    const std::size_t rows = sheet.rows.size();
    // Titles, headings and blank rows alone make 11 rows, so 12 asks for at least one more and
    // covers the fixed rows 0 to 4 read below.
    if (rows < 12) throw ReadFailure{Code::InvalidFormat};
    const bool wide = width >= 3;

    // A spreadsheet's "CSV UTF-8" starts with a byte-order mark, which the text reader keeps.
    std::wstring_view first = text(0, 0);
    if (!first.empty() && first.front() == L'\uFEFF') first.remove_prefix(1);
    if (first != L"Version") fail(0);
    const std::wstring& version = text(0, 1);
    // "1.0" is no integer to the locale parser, so it is matched as text; "1", which write()
    // produces for version 1, takes the next branch.
    if (version == L"1.0") {
      table.version = 1;
    } else if (const std::optional<int> v = numbers.integer(version)) {
      table.version = *v;
    } else {
      throw ReadFailure{Code::InvalidVersion};
    }
    if (table.version != 1) throw ReadFailure{Code::InvalidVersion};
    if (wide && !empty_from(0, 2)) fail(0);

    if (text(1, 0) != L"Name" || text(1, 1).empty() || (wide && !empty_from(1, 2))) fail(1);
    table.name = text(1, 1);
    if (text(2, 0) != L"Info" || (wide && !empty_from(2, 2))) fail(2);
    table.info = text(2, 1);
    if (!empty_from(3, 0)) fail(3);
    if (text(4, 0) != L"Material Group" || text(4, 1) != L"Min CTI" || !empty_from(4, 2)) fail(4);

    std::size_t r = 5;
    // An empty first cell ends the section. require() refuses a sheet that stops before that blank
    // row, so the loop cannot run past the last row.
    while (!text(r, 0).empty()) {
      const std::optional<int> cti = numbers.integer(text(r, 1));
      if (!cti || !empty_from(r, 2)) fail(r);
      table.material_groups.push_back({text(r, 0), *cti});
      require(++r);
    }
    if (!empty_from(r, 0)) fail(r);
    ++r;
    if (text(r, 0) != L"Clearance" || !empty_from(r, 1)) fail(r);
    ++r;
    if (text(r, 0) != L"Max Voltage Difference" || text(r, 1) != L"Distance" || !empty_from(r, 2)) fail(r);
    require(++r);
    while (!text(r, 0).empty()) {
      const std::optional<int> voltage = voltage_at(r);
      const std::optional<double> distance = numbers.number(text(r, 1));
      if (!voltage || !distance || !empty_from(r, 2)) fail(r);
      table.clearance_intervals.push_back({*voltage, *distance});
      require(++r);
    }
    if (!empty_from(r, 0)) fail(r);
    ++r;
    if (text(r, 0) != L"Creepage" || !empty_from(r, 1)) fail(r);
    ++r;
    if (text(r, 0) != L"Max Voltage Difference" || text(r, 1) != L"Groove Width") fail(r);
    const std::size_t groups = table.material_groups.size();
    for (std::size_t g = 0; g < groups; ++g) {
      if (text(r, 2 + g) != L"Distance " + table.material_groups[g].name) fail(r);
    }
    // The last section may end with the sheet, so the row bound is tested here instead of a
    // closing blank row being required.
    for (++r; r < rows && !text(r, 0).empty(); ++r) {
      KestElectrics::deprecated::CreepageInterval interval;
      const std::optional<int> voltage = voltage_at(r);
      const std::optional<double> groove = numbers.number(text(r, 1));
      if (!voltage || !groove) fail(r);
      interval.max_voltage_difference = *voltage;
      interval.groove_width = *groove;
      for (std::size_t g = 0; g < groups; ++g) {
        // A row shorter than its header has an empty cell here and is refused.
        const std::optional<double> distance = numbers.number(text(r, 2 + g));
        if (!distance || *distance < 0.0 || *distance > 1000.0) fail(r);
        interval.distances.push_back({*distance});
      }
      table.creepage_intervals.push_back(std::move(interval));
    }
  }

 private:
  [[noreturn]] static void fail(std::size_t row) { throw ReadFailure{static_cast<std::int32_t>(row)}; }
  void require(std::size_t row) const {
    if (row >= sheet.rows.size()) fail(row);
  }
  const std::wstring& text(std::size_t row, std::size_t column) const { return sheet.cell(row, column).text; }
  // A start column at or beyond the sheet's width counts as empty, so a two-column sheet passes
  // the checks from column 2.
  bool empty_from(std::size_t row, std::size_t column) const {
    for (std::size_t c = column; c < width; ++c) {
      if (!text(row, c).empty()) return false;
    }
    return true;
  }
  std::optional<int> voltage_at(std::size_t row) const {
    const std::optional<double> volts = numbers.number(text(row, 0));
    return volts ? hundredths(*volts) : std::nullopt;
  }

  const Sheet& sheet;
  const Numbers& numbers;
  std::size_t width = sheet.width();
};

}  // namespace

void StandardTablesIOQT::write(const StandardTable& table) {
  KestUtil::ExcelLoader::SpreadSheet book;
  book.path = table.location;
  Sheet& sheet = book.sheets.emplace_back(L"Standard Table");
  sheet.column_width = 20;
  add_row(sheet, {L"Version", std::to_wstring(table.version)});
  add_row(sheet, {L"Name", table.name});
  add_row(sheet, {L"Info", table.info});
  // The empty row closes the section above: the parser leaves its loops at an empty first cell.
  sheet.rows.emplace_back();
  add_row(sheet, {L"Material Group", L"Min CTI"});
  for (const auto& group : table.material_groups) add_row(sheet, {group.name, std::to_wstring(group.min_cti)});
  sheet.rows.emplace_back();
  add_row(sheet, {L"Clearance"});
  add_row(sheet, {L"Max Voltage Difference", L"Distance"});
  // Back from hundredths to volts: 60000 is written as 600.000000.
  for (const auto& interval : table.clearance_intervals)
    add_row(sheet, {fixed(interval.max_voltage_difference * 0.01), fixed(interval.distance)});
  sheet.rows.emplace_back();
  add_row(sheet, {L"Creepage"});
  add_row(sheet, {L"Max Voltage Difference", L"Groove Width"});
  // rows.back() is still the heading row just added, so this must run before the next add_row.
  for (const auto& group : table.material_groups) sheet.rows.back().emplace_back(L"Distance " + group.name);
  for (const auto& interval : table.creepage_intervals) {
    add_row(sheet, {fixed(interval.max_voltage_difference * 0.01), fixed(interval.groove_width)});
    for (const auto& entry : interval.distances) sheet.rows.back().emplace_back(fixed(entry.distance));
  }
  const std::int32_t code = KestUtil::ExcelLoader::write_spreadsheet(book);
  if (code != Code::Success)
    throw QuorlitexCore::WorkingDirectoryException(
        KestUtil::ExcelLoader::error_text_with_path(L"Standard table", table.location, code));
}

StandardTable StandardTablesIOQT::read(
    const std::wstring& path, QuorlitexCore::WorkingDirectoryValidator<StandardTable>& validator) {
  StandardTable table;
  table.location = path;
  table.valid = true;
  try {
    KestUtil::ExcelLoader::SpreadSheet book;
    book.path = path;
    const std::int32_t code = KestUtil::ExcelLoader::load_spreadsheet(book);
    if (code != Code::Success) throw ReadFailure{code};
    if (book.sheets.size() != 1) throw ReadFailure{Code::InvalidFormat};
    const Sheet& sheet = book.sheets.front();
    // Settled for the whole sheet before parsing, since the same text can stand for two different
    // values.
    const SheetNumberFormat format = detect_number_format(sheet, options.getLocale());
    const Numbers numbers(format == SheetNumberFormat::DecimalComma ? german() : english());
    SheetParser(sheet, numbers).parse(table);
    // An invalid table is refused at once if corrupt; otherwise the validator may repair it, and
    // only a failed repair ends the read.
    if (!validator.is_valid(table)) {
      if (validator.is_corrupt(table)) throw ReadFailure{kInvalidValues};
      if (!validator.repair(table)) throw ReadFailure{kUnsupportedGroups};
    }
  } catch (const ReadFailure& failure) {
    throw QuorlitexCore::WorkingDirectoryException(L"Standard table '" + path + L"' could not be loaded:\n",
                                                   reason_text(failure.code));
  }
  return table;
}

OldStandardTableImporterImpl::OldStandardTableImporterImpl(
    std::unique_ptr<QuorlitexCore::WorkingDirectoryIO<StandardTable>> io,
    std::unique_ptr<QuorlitexCore::WorkingDirectoryValidator<StandardTable>> validator)
    : io(std::move(io)), validator(std::move(validator)) {}

QuorlitexCore::IO::StandardTables::V2::File OldStandardTableImporterImpl::import_file(
    const std::filesystem::path& path) {
  StandardTable table;
  try {
    table = io->read(KestUtil::from_path(path), *validator);
  } catch (const QuorlitexCore::WorkingDirectoryException& e) {
    // Only the detail is passed on, without the line that names the path. Exceptions of other
    // types leave the read unchanged.
    throw QuorlitexCore::IO::StandardTableIOError(KestUtil::wide_to_utf8(e.detail()));
  }
  return QuorlitexCore::IO::convert_deprecated_standard_table(std::move(table));
}

}  // namespace quorlitex
