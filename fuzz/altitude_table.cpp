// Altitude-correction files: a delimited-text table through the spreadsheet reader, then the
// table's sheet reader in the English, German or C locale of the user.
//
// Checks: any file is refused or read without a crash; accepted rows keep their ranges and
// rise in altitude and factor, and a refusal leaves no rows.

#include <QLocale>

#include <cstdint>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionIOQt.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"

using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the user's locale, the rest is the file.
  static const QLocale locales[3] = {QLocale(QLocale::English, QLocale::UnitedStates),
                                     QLocale(QLocale::German, QLocale::Germany), QLocale::c()};
  const QLocale& user_locale = locales[data[0] % 3];
  const auto& path = QuorlitexFuzz::input_file(data + 1, size - 1, ".csv");
  KestUtil::ExcelLoader::SpreadSheet book{KestUtil::from_path(path), {}};
  if (KestUtil::ExcelLoader::load_spreadsheet(book) != KestUtil::ExcelLoader::ResultCode::Success) return 0;
  if (book.sheets.size() != 1) return 0;
  std::vector<KestElectrics::Altitude> rows{KestElectrics::Altitude(1, 1.0, 1.0)};
  if (quorlitex::read_altitude_sheet(book.sheets.front(), user_locale, rows)) {
    require(rows.empty(), "a refused table left rows");
    return 0;
  }
  require(rows.size() + 1 == book.sheets.front().rows.size(), "an accepted table lost or gained rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    require(quorlitex::altitude_in_range(rows[i].altitude), "an accepted altitude out of range");
    require(quorlitex::pressure_in_range(rows[i].pressure), "an accepted pressure out of range");
    require(quorlitex::factor_in_range(rows[i].factor), "an accepted factor out of range");
    if (i > 0)
      require(rows[i].altitude > rows[i - 1].altitude && rows[i].factor > rows[i - 1].factor,
              "accepted rows do not rise");
  }
  return 0;
}
