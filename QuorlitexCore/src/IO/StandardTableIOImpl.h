#pragma once
// Standard-table workbooks: one sheet, version 2 layout. Version-1 workbooks go to the
// old-table importer.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "QuorlitexCore/src/IO/StandardTableIO.h"
#include "foundation/fileformats/NumberParse.h"
#include "foundation/spreadsheet/SpreadsheetAccess.h"

namespace QuorlitexCore::IO {

// Converts the one sheet of a loaded version-2 workbook into a table.
class Book2StandardTableFile {
 public:
  enum NumberLocale : int { None = 0, English = 1, German = 2 };

  // Checks the layout and detects the number locale; StandardTableIOError on the first
  // failed check.
  explicit Book2StandardTableFile(const KestUtil::ExcelLoader::SpreadSheet& book);

  StandardTables::V2::File convert(const std::filesystem::path& path) const;

  NumberLocale locale() const { return m_locale; }
  std::size_t creepage_row() const { return m_creepage_row; }

 private:
  const std::wstring& text(std::size_t row, std::size_t column) const;
  void check_layout();
  NumberLocale detect_locale() const;
  void convert_clearance(StandardTables::V2::Table& table) const;
  void convert_creepage(StandardTables::V2::Table& table) const;

  const KestUtil::ExcelLoader::SpreadSheet& m_book;
  std::size_t m_clearance_row = 4;  // from 0
  std::size_t m_creepage_row = 0;   // from 0
  NumberLocale m_locale = None;
};

class StandardTableIOImpl final : public StandardTableIO {
 public:
  StandardTableIOImpl(std::unique_ptr<KestUtil::ExcelLoader::SpreadSheetLoader> loader,
                      std::unique_ptr<KestUtil::ExcelLoader::SpreadSheetWriter> writer,
                      std::unique_ptr<OldStandardTableImporter> importer);
  ~StandardTableIOImpl() override;

  void write(const std::filesystem::path& path, const StandardTables::V2::File& table) override;
  StandardTables::V2::File read(const std::filesystem::path& path) override;

 private:
  std::unique_ptr<KestUtil::ExcelLoader::SpreadSheetLoader> m_loader;
  std::unique_ptr<KestUtil::ExcelLoader::SpreadSheetWriter> m_writer;
  std::unique_ptr<OldStandardTableImporter> m_importer;
};

// Stands in for the reader of the old table layout where none is built in: logs the reason
// and raises StandardTableIOError.
class UnavailableOldStandardTableImporter final : public OldStandardTableImporter {
 public:
  StandardTables::V2::File import_file(const std::filesystem::path& path) override;
};

// Over the file spreadsheet loader and writer, with the given old-table importer (none: the
// unavailable one).
std::unique_ptr<StandardTableIO> make_standard_table_io(std::unique_ptr<OldStandardTableImporter> importer = nullptr);

// The table texts of the workbook layout: voltages and groove widths with 2 decimals,
// distances with 3, decimal point, no grouping.
std::wstring standard_table_number_text(double value, int decimals);

}  // namespace QuorlitexCore::IO
