#pragma once
// Altitude correction databases: one sheet with a header row and one row per altitude
// (altitude in m, normal barometric pressure in kPa, multiplication factor for clearances).

#include <QString>

#include <optional>
#include <string>

#include "QuorlitexCore/src/IO/WorkingDirectory.h"
#include "electrics/src/Requirements/Requirement.h"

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

}  // namespace quorlitex
