#pragma once
// Reading and writing standard-table files, and the reader of the old table layout that the
// file reader hands such files to. Format and conversion problems are StandardTableIOError.

#include <filesystem>
#include <stdexcept>

#include "QuorlitexCore/src/IO/StandardTableFile.h"

namespace QuorlitexCore::IO {

class StandardTableIOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StandardTableIO {
 public:
  virtual ~StandardTableIO() = default;
  virtual void write(const std::filesystem::path& path, const StandardTables::V2::File& table) = 0;
  virtual StandardTables::V2::File read(const std::filesystem::path& path) = 0;
};

class OldStandardTableImporter {
 public:
  virtual ~OldStandardTableImporter() = default;
  // The table of a file in the old layout, converted.
  virtual StandardTables::V2::File import_file(const std::filesystem::path& path) = 0;
};

}  // namespace QuorlitexCore::IO
