// Altitude correction tables: the rows of a sheet read in the number convention the sheet
// shows (English or German, the user's locale when both read alike).

#include <QLocale>

#include <cmath>
#include <cstdint>

#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionIOQt.h"
#include "foundation/math/Geometry.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

using KestElectrics::Altitude;
using KestUtil::ExcelCell;
using KestUtil::ExcelLoader::Sheet;
namespace AltitudeCode = KestUtil::ExcelLoader::ResultCode;

// Aborts the parsing of a sheet from any depth; read_altitude_sheet catches it and hands the code
// back as its return value.
struct SheetFailure {
  std::int32_t code;
};

QLocale altitude_english() { return QLocale(QLocale::English, QLocale::UnitedStates); }
QLocale altitude_german() { return QLocale(QLocale::German, QLocale::Germany); }

// Altitudes must be whole numbers in the given locale: "1,000" is 1000 in English but no integer
// in German, which alone can settle the convention.
std::optional<int> parse_integer(const QLocale& locale, const std::wstring& text) {
  bool ok = false;
  const int value = locale.toInt(KestUtil::to_qstring(text), &ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// Rounding happens here, so the range and order checks that follow see the rounded value, not the
// cell's text.
std::optional<double> parse_decimal(const QLocale& locale, const std::wstring& text) {
  bool ok = false;
  const double value = locale.toDouble(KestUtil::to_qstring(text), &ok);
  return ok && std::isfinite(value) ? std::optional<double>(KestMath::round_to_decimals(value, 3)) : std::nullopt;
}

// 0 English, 1 German.
int detect_convention(const Sheet& sheet, const QLocale& user_locale) {
  // With a header row alone there is nothing to compare, and English is assumed.
  if (sheet.rows.size() < 2) return 0;
  bool german_possible = true, english_possible = true, seen = false, consistent = false, german_smaller = false;
  const QLocale de = altitude_german(), en = altitude_english();
  // Rows are as wide as the sheet (the spreadsheet layer may drop trailing empty cells).
  if (sheet.width() < 3) return 0;
  // Every data cell of the three columns is read in both conventions. One unreadable cell rules a
  // convention out; cells readable in both but with different values show which reading is
  // smaller.
  for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      const std::wstring& text = sheet.cell(r, c).text;
      std::optional<double> g, e;
      if (c == 0) {
        if (auto v = parse_integer(de, text)) g = *v;
        if (auto v = parse_integer(en, text)) e = *v;
      } else {
        g = parse_decimal(de, text);
        e = parse_decimal(en, text);
      }
      if (!g) german_possible = false;
      if (!e) english_possible = false;
      // The cell "1.500" in the factor column is 1500 in German and 1.5 in English, so German is
      // the larger reading here. A later cell with the opposite relation makes the evidence
      // inconsistent.
      if (g && e && *g != *e) {
        const bool smaller = *g < *e;
        if (!seen) {
          seen = consistent = true;
          german_smaller = smaller;
        } else if (smaller != german_smaller) {
          consistent = false;
        }
      }
    }
  }
  // Each convention failed on at least one cell, so no single locale can read the whole sheet.
  if (!german_possible && !english_possible) throw SheetFailure{AltitudeCode::AmbiguousNumberFormat};
  if (german_possible != english_possible) return german_possible ? 1 : 0;
  if (!seen) return 0;
  // The reading that gives the smaller numbers wins: "1,500" is 1.5 in German and 1500 in English,
  // which selects German.
  if (consistent) return german_smaller ? 1 : 0;
  // With contradictory cells the user's locale decides: if it accepts "1,1" as a number, the comma
  // is taken as its decimal mark and German is chosen.
  bool ok = false;
  user_locale.toDouble(QStringLiteral("1,1"), &ok);
  return ok ? 1 : 0;
}

// A row that ends before the given column counts as empty, since the loop then has nothing to
// visit.
bool altitude_empty_from(const std::vector<ExcelCell>& row, std::size_t column) {
  for (std::size_t c = column; c < row.size(); ++c) {
    if (!row[c].text.empty()) return false;
  }
  return true;
}

}  // namespace

bool altitude_in_range(long long altitude) { return altitude >= -999999 && altitude <= 999999; }
bool pressure_in_range(double pressure) { return pressure >= 0.0 && pressure <= 9999.0; }
// Both bounds are exclusive, unlike those for altitude and pressure, so a factor that rounds to 0
// is refused.
bool factor_in_range(double factor) { return factor > 0.0 && factor < 1000.0; }

std::optional<double> parse_altitude_decimal(const QString& text, int convention, const QLocale& user_locale) {
  const QLocale locale = convention == 0 ? altitude_english() : convention == 1 ? altitude_german() : user_locale;
  return parse_decimal(locale, KestUtil::from_qstring(text));
}

// Rows are appended one at a time after passing their checks, and the first bad row ends the
// import. A sheet with just a correct header succeeds with no rows.
std::optional<std::int32_t> read_altitude_sheet(const Sheet& sheet, const QLocale& user_locale,
                                               std::vector<Altitude>& rows) {
  rows.clear();
  if (sheet.rows.empty()) return AltitudeCode::InvalidFormat;
  try {
    // Detection may throw SheetFailure and so must run inside the try. It also runs before the
    // header check, so an ambiguous number format is reported ahead of a wrong title.
    const QLocale locale = detect_convention(sheet, user_locale) == 1 ? altitude_german() : altitude_english();
    const std::vector<ExcelCell>& header = sheet.rows.front();
    for (std::size_t c = 0; c < 3; ++c) {
      if (sheet.cell(0, c).text != kAltitudeTitles[c]) throw SheetFailure{0};
    }
    if (!altitude_empty_from(header, 3)) throw SheetFailure{0};
    for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
      const std::vector<ExcelCell>& cells = sheet.rows[r];
      // The header has index 0, so the first data row reports failure 1 and stays distinct from a
      // header failure.
      const SheetFailure row_error{static_cast<std::int32_t>(r)};
      if (!altitude_empty_from(cells, 3)) throw row_error;
      const std::optional<int> altitude = parse_integer(locale, sheet.cell(r, 0).text);
      const std::optional<double> pressure = parse_decimal(locale, sheet.cell(r, 1).text);
      const std::optional<double> factor = parse_decimal(locale, sheet.cell(r, 2).text);
      if (!altitude || !altitude_in_range(*altitude)) throw row_error;
      if (!pressure || !pressure_in_range(*pressure)) throw row_error;
      if (!factor || !factor_in_range(*factor)) throw row_error;
      // Altitude and factor must both grow strictly from row to row; pressure is not compared.
      // After 2000 m with factor 1.0, a row of 3000 m with 1.14 is accepted, but 3000 m with 1.0
      // is refused, as is a repeated altitude.
      if (!rows.empty() && !(*altitude > rows.back().altitude && *factor > rows.back().factor)) throw row_error;
      rows.emplace_back(*altitude, *pressure, *factor);
    }
  } catch (const SheetFailure& failure) {
    // Drops the rows accepted before the failure, so the caller never gets a partial table.
    rows.clear();
    return failure.code;
  }
  return std::nullopt;
}

}  // namespace quorlitex
