#pragma once
// A text file handed to a reader as a wide input stream.
//
// Reading conventions: each byte of the file becomes one wide character with the byte's
// value (ISO 8859-1), a CR LF pair is read as LF, no byte-order mark is recognised and no
// encoding is detected. Readers take lines with std::getline.

#include <iosfwd>
#include <memory>
#include <string>

namespace KestUtil {

class FileIO {
 public:
  virtual ~FileIO() = default;

  // The file's stream, valid while this object lives. Throws std::runtime_error("file does
  // not exist") when the path does not exist (errors of the existence query propagate).
  // A file that cannot be opened (a directory, no permission), or a second call, gives a
  // stream in the failed state.
  virtual std::wistream& open() = 0;

  // Does not touch the file system.
  static std::unique_ptr<FileIO> create(const std::wstring& path);
};

}  // namespace KestUtil
