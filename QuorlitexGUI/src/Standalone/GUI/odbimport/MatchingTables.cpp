/*
 * Reads a component-matching table by turning its source into the `CsvTable` form that
 * `read_csv_name_matchings` takes. The path's extension picks the source: an .xlsx workbook goes
 * through an adapter that copies its first sheet cell by cell, an .xls file is refused with an
 * exception, and the rest is opened as CSV.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/MatchingTables.h"

#include <QString>

#include <memory>
#include <stdexcept>

#include "foundation/fileformats/CsvImport.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"

namespace quorlitex {
namespace {

QString to_q(const std::wstring& text) { return QString::fromStdWString(text); }

// Compares the end of the whole path, so ".XLSX" counts as ".xlsx", while "parts.xlsx" does not
// match ".xls".
bool has_extension(const std::wstring& path, const QString& extension) {
  return to_q(path).endsWith(extension, Qt::CaseInsensitive);
}

// The first sheet of a workbook presented as a CSV table.
class WorkbookCsvImport final : public KestUtil::CsvImport {
 public:
  explicit WorkbookCsvImport(std::wstring path) : m_path(std::move(path)) {}
  // The set argument is ignored: both overloads give the complete first sheet.
  std::unique_ptr<KestUtil::CsvTable> import(const std::set<std::wstring>&) override { return import(); }
  std::unique_ptr<KestUtil::CsvTable> import() override {
    KestUtil::ExcelLoader::SpreadSheet workbook{m_path, {}};
    const std::int32_t code = KestUtil::ExcelLoader::load_spreadsheet(workbook);
    // An empty workbook is an error even with code 0, because `sheets.front()` below needs at
    // least one sheet.
    if (code != 0 || workbook.sheets.empty())
      throw std::runtime_error("Failed to read workbook '" + to_q(m_path).toStdString() + "' (code " +
                               std::to_string(code) + ")");
    auto table = std::make_unique<KestUtil::CsvTable>();
    for (const auto& row : workbook.sheets.front().rows) {
      KestUtil::CsvRow& out = table->rows().emplace_back();
      for (const auto& cell : row) out.cells().emplace_back(cell.text);
    }
    return table;
  }

 private:
  std::wstring m_path;
};

}  // namespace

KestECAD::EdaNameMatchings read_table_matchings(const std::wstring& path) {
  if (has_extension(path, ".xls"))
    throw std::runtime_error("Excel 97-2003 workbooks (.xls) cannot be read; save the file as .xlsx or .csv.");
  if (has_extension(path, ".xlsx")) return KestECAD::read_csv_name_matchings(std::make_unique<WorkbookCsvImport>(path));
  return KestECAD::read_csv_name_matchings(KestUtil::CsvImport::create(path));
}

}  // namespace quorlitex
