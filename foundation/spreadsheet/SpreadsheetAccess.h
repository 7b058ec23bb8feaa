#pragma once
// Loading and writing workbooks behind small interfaces, so that users can be handed other
// implementations (tests, other formats).

#include <cstdint>
#include <memory>

#include "foundation/spreadsheet/ExcelModel.h"

namespace KestUtil::ExcelLoader {

class SpreadSheetLoader {
 public:
  virtual ~SpreadSheetLoader() = default;
  // Appends the sheets of spreadsheet.path; 0 or a result code.
  virtual std::int32_t load(SpreadSheet& spreadsheet) = 0;
};

class SpreadSheetWriter {
 public:
  virtual ~SpreadSheetWriter() = default;
  // Writes the workbook to spreadsheet.path; 0 or a result code.
  virtual std::int32_t write(const SpreadSheet& spreadsheet) = 0;
};

// load_spreadsheet and write_spreadsheet (format by the path's extension).
std::unique_ptr<SpreadSheetLoader> make_spreadsheet_loader();
std::unique_ptr<SpreadSheetWriter> make_spreadsheet_writer();

}  // namespace KestUtil::ExcelLoader
