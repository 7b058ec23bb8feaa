/*
 * Adapts the free functions load_spreadsheet and write_spreadsheet to the loader and writer
 * interfaces. The adapters hold no state and pass the result code on unchanged; each factory call
 * gives its caller sole ownership of a new one.
 */
#include "foundation/spreadsheet/SpreadsheetAccess.h"

#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"

namespace KestUtil::ExcelLoader {

namespace {

class FileSpreadSheetLoader final : public SpreadSheetLoader {
 public:
  std::int32_t load(SpreadSheet& spreadsheet) override { return load_spreadsheet(spreadsheet); }
};

class FileSpreadSheetWriter final : public SpreadSheetWriter {
 public:
  std::int32_t write(const SpreadSheet& spreadsheet) override { return write_spreadsheet(spreadsheet); }
};

}  // namespace

std::unique_ptr<SpreadSheetLoader> make_spreadsheet_loader() { return std::make_unique<FileSpreadSheetLoader>(); }
std::unique_ptr<SpreadSheetWriter> make_spreadsheet_writer() { return std::make_unique<FileSpreadSheetWriter>(); }

}  // namespace KestUtil::ExcelLoader
