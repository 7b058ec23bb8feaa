// Standard-table files (the version-2 workbook layout) read from a CSV file, as the program
// reads a table the user picks.
//
// Input: the file's bytes.
//
// Checks: a read either gives a table or fails with the reader's own error (never another
// exception); a table read is written again and that file reads back.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "QuorlitexCore/src/IO/StandardTableIO.h"
#include "QuorlitexCore/src/IO/StandardTableIOImpl.h"
#include "foundation/logging/Logger.h"
#include "fuzz/FuzzSupport.h"

using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<QuorlitexCore::IO::StandardTableIO> io =
      QuorlitexCore::IO::make_standard_table_io(nullptr);
  const std::filesystem::path& path = QuorlitexFuzz::input_file(data, size, ".csv");
  QuorlitexCore::IO::StandardTables::V2::File table;
  try {
    table = io->read(path);
  } catch (const QuorlitexCore::IO::StandardTableIOError&) {
    return 0;
  }
  const std::filesystem::path again = path.string() + ".again.csv";
  bool read_back = false;
  try {
    io->write(again, table);
    io->read(again);
    read_back = true;
  } catch (const QuorlitexCore::IO::StandardTableIOError&) {
  }
  std::error_code error;
  std::filesystem::remove(again, error);
  require(read_back, "a table read could not be written and read back");
  return 0;
}
