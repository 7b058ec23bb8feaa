#pragma once
// Altitude correction databases: one sheet with a header row and one row per altitude
// (altitude in m, normal barometric pressure in kPa, multiplication factor for clearances).

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/IO/WorkingDirectory.h"
#include "electrics/src/Requirements/Requirement.h"
#include "foundation/spreadsheet/ExcelModel.h"

namespace quorlitex {

class Options;

class AltitudeCorrectionIOQt final : public QuorlitexCore::WorkingDirectoryIO<KestElectrics::AltitudeCorrection> {
 public:
  explicit AltitudeCorrectionIOQt(const Options& options) : options(options) {}

  // Writes the rows to the file named by the correction's name; WorkingDirectoryException.
  void write(const KestElectrics::AltitudeCorrection& correction) override;
  // The table at path (name = path, valid); WorkingDirectoryException on any failure.
  KestElectrics::AltitudeCorrection read(
      const std::wstring& path,
      QuorlitexCore::WorkingDirectoryValidator<KestElectrics::AltitudeCorrection>& validator) override;

  // Convention 0 English, 1 German, otherwise the user's locale; rounded to three decimals.
  std::optional<double> parse_altitude_number(const QString& text, int convention) const;

 private:
  const Options& options;
};

// The rules a row of an altitude table follows: altitude in -999999..999999, pressure in
// 0..9999, 0 < factor < 1000.
bool altitude_in_range(long long altitude);
bool pressure_in_range(double pressure);
bool factor_in_range(double factor);

// The titles of the header row.
inline constexpr const wchar_t* kAltitudeTitles[3] = {L"Altitude (m)", L"Normal Barometric Pressure (kPa)",
                                                      L"Multiplication Factor for Clearances"};

// A number of a table's cell in convention 0 (English), 1 (German) or else user_locale;
// rounded to three decimals, nothing when it is not a finite number.
std::optional<double> parse_altitude_decimal(const QString& text, int convention, const QLocale& user_locale);

// The rows of a table's sheet (header row first), in the sheet's number convention, which
// user_locale decides when both read alike. Nothing on success; else the failure: 0 the header,
// a row number, or a spreadsheet result code (rows is then empty).
std::optional<std::int32_t> read_altitude_sheet(const KestUtil::ExcelLoader::Sheet& sheet, const QLocale& user_locale,
                                               std::vector<KestElectrics::Altitude>& rows);

}  // namespace quorlitex
