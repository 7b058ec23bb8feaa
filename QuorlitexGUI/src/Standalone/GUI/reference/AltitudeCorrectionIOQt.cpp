/*
 * Converts between altitude correction tables in memory and single-sheet workbooks on disk, where
 * the correction's name doubles as the file path. Reading passes from the spreadsheet loader
 * through read_altitude_sheet to the caller's validator, and a rejection at any of these stages
 * travels as a numeric code until read turns it into a WorkingDirectoryException. Writing builds
 * the workbook in memory first and reports a failed save with the same exception type.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionIOQt.h"

#include <QLocale>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "foundation/math/Geometry.h"
#include "foundation/spreadsheet/ExcelModel.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

using KestElectrics::Altitude;
using KestElectrics::AltitudeCorrection;
using KestUtil::ExcelCell;
using KestUtil::ExcelLoader::Sheet;
namespace AltitudeCode = KestUtil::ExcelLoader::ResultCode;

// Carries a spreadsheet result code, or the header or row number from read_altitude_sheet, to the
// one handler in read.
struct AltitudeReadFailure {
  std::int32_t code;
};

// "%f" gives six decimals, while reading rounds to three, so 1.23456 comes back as 1.235 after a
// save and a load.
std::wstring altitude_fixed(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return KestUtil::utf8_to_wide(buffer);
}

}  // namespace

std::optional<double> AltitudeCorrectionIOQt::parse_altitude_number(const QString& text, int convention) const {
  return parse_altitude_decimal(text, convention, options.getLocale());
}

void AltitudeCorrectionIOQt::write(const AltitudeCorrection& correction) {
  KestUtil::ExcelLoader::SpreadSheet book;
  book.path = correction.name();
  Sheet& sheet = book.sheets.emplace_back(L"Altitude");
  sheet.column_width = 20;
  sheet.rows.push_back({ExcelCell(kAltitudeTitles[0]), ExcelCell(kAltitudeTitles[1]), ExcelCell(kAltitudeTitles[2])});
  for (const Altitude& row : correction.rows())
    sheet.rows.push_back({ExcelCell(std::to_wstring(row.altitude)), ExcelCell(altitude_fixed(row.pressure)),
                          ExcelCell(altitude_fixed(row.factor))});
  const std::int32_t code = KestUtil::ExcelLoader::write_spreadsheet(book);
  if (code != AltitudeCode::Success)
    throw QuorlitexCore::WorkingDirectoryException(
        KestUtil::ExcelLoader::error_text_with_path(L"Altitude Correction", correction.name(), code));
}

AltitudeCorrection AltitudeCorrectionIOQt::read(const std::wstring& path,
                                                QuorlitexCore::WorkingDirectoryValidator<AltitudeCorrection>& validator) {
  try {
    KestUtil::ExcelLoader::SpreadSheet book;
    book.path = path;
    const std::int32_t code = KestUtil::ExcelLoader::load_spreadsheet(book);
    if (code != AltitudeCode::Success) throw AltitudeReadFailure{code};
    // The sheet count is tested first because front() needs at least one sheet.
    if (book.sheets.size() != 1 || book.sheets.front().rows.empty()) throw AltitudeReadFailure{AltitudeCode::InvalidFormat};
    std::vector<Altitude> rows;
    if (const std::optional<std::int32_t> failure = read_altitude_sheet(book.sheets.front(), options.getLocale(), rows))
      throw AltitudeReadFailure{*failure};
    AltitudeCorrection result(path, std::move(rows));
    // The flag is set before the validator runs, so the validator judges the table as it will be
    // returned.
    result.set_valid(true);
    if (!validator.is_valid(result)) throw AltitudeReadFailure{AltitudeCode::InvalidFormat};
    return result;
  } catch (const AltitudeReadFailure& failure) {
    throw QuorlitexCore::WorkingDirectoryException(L"Altitude correction database '" + path + L"' could not be loaded:\n",
                                                   KestUtil::ExcelLoader::load_error_text(failure.code));
  }
}

}  // namespace quorlitex
