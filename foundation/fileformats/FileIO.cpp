/*
 * Loads a whole file into a string stream owned by the FileIO object, so readers work on memory,
 * not on the file.
 */
#include "foundation/fileformats/FileIO.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "foundation/fileformats/FileBytes.h"
#include "foundation/text/TextUtils.h"

namespace KestUtil {

namespace {

class FileIOImpl final : public FileIO {
 public:
  explicit FileIOImpl(std::wstring path) : path(std::move(path)) {}

  std::wistream& open() override {
    const std::filesystem::path file = to_path(path);
    if (!std::filesystem::exists(file)) throw std::runtime_error("file does not exist");
    if (opened) {
      // This is the same stream the first call returned, so a reader still using it fails too.
      stream.setstate(std::ios::failbit);
      return stream;
    }
    const std::optional<std::string> bytes = read_file_bytes(file);
    if (!bytes) {
      stream.setstate(std::ios::failbit);
      return stream;
    }
    stream.str(latin1_text(*bytes));
    // Clears the failbit left by an earlier unsuccessful open, so a retry can work.
    stream.clear();
    opened = true;
    return stream;
  }

 private:
  std::wstring path;
  std::wistringstream stream;
  bool opened = false;
};

}  // namespace

std::unique_ptr<FileIO> FileIO::create(const std::wstring& path) {
  return std::make_unique<FileIOImpl>(path);
}

}  // namespace KestUtil
