#pragma once
// Standard tables in the single-sheet layout (workbook or CSV): writing, reading with its
// checks, and the importer that converts such a file into the current table record.

#include <memory>
#include <string>

#include "QuorlitexCore/src/IO/StandardTableIO.h"
#include "QuorlitexCore/src/IO/WorkingDirectory.h"
#include "electrics/src/Materials/StandardTable.h"

namespace quorlitex {

class Options;

class StandardTablesIOQT final : public QuorlitexCore::WorkingDirectoryIO<KestElectrics::deprecated::StandardTable> {
 public:
  explicit StandardTablesIOQT(const Options& options) : options(options) {}

  // Writes the table to its own location; WorkingDirectoryException when that fails.
  void write(const KestElectrics::deprecated::StandardTable& table) override;
  // The table at path; WorkingDirectoryException ("... could not be loaded:\n" + reason).
  KestElectrics::deprecated::StandardTable read(
      const std::wstring& path,
      QuorlitexCore::WorkingDirectoryValidator<KestElectrics::deprecated::StandardTable>& validator) override;

 private:
  const Options& options;
};

class OldStandardTableImporterImpl final : public QuorlitexCore::IO::OldStandardTableImporter {
 public:
  OldStandardTableImporterImpl(
      std::unique_ptr<QuorlitexCore::WorkingDirectoryIO<KestElectrics::deprecated::StandardTable>> io,
      std::unique_ptr<QuorlitexCore::WorkingDirectoryValidator<KestElectrics::deprecated::StandardTable>> validator);

  // StandardTableIOError with the reason alone when the file cannot be read or converted.
  QuorlitexCore::IO::StandardTables::V2::File import_file(const std::filesystem::path& path) override;

 private:
  std::unique_ptr<QuorlitexCore::WorkingDirectoryIO<KestElectrics::deprecated::StandardTable>> io;
  std::unique_ptr<QuorlitexCore::WorkingDirectoryValidator<KestElectrics::deprecated::StandardTable>> validator;
};

// The number convention of a sheet: English (decimal point) or German (decimal comma).
enum class SheetNumberFormat { DecimalPoint, DecimalComma };

}  // namespace quorlitex
