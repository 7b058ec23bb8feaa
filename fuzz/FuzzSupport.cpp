/*
 * Hands a fuzz input to file readers as a real file and stops the process on a broken check. A
 * static table inside input_file keeps one path per extension, so calls with the same extension
 * overwrite one another's content. The table's destructor deletes the files; abort runs no static
 * destructors, so a failed require leaves them behind.
 */
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>

namespace QuorlitexFuzz {

namespace {

class InputFiles {
 public:
  ~InputFiles() {
    std::error_code ignored;
    // The error_code overload keeps a failed deletion from throwing out of the destructor.
    for (const auto& [extension, path] : m_paths) std::filesystem::remove(path, ignored);
  }

  const std::filesystem::path& path(const std::string& extension) {
    auto it = m_paths.find(extension);
    if (it == m_paths.end()) {
      const std::filesystem::path file =
          std::filesystem::temp_directory_path() /
          ("quorlitex-fuzz-" + std::to_string(::getpid()) + "-input" + extension);
      it = m_paths.emplace(extension, file).first;
    }
    // References to map values survive later insertions, so callers may hold the path across
    // calls.
    return it->second;
  }

 private:
  std::map<std::string, std::filesystem::path> m_paths;
};

}  // namespace

const std::filesystem::path& input_file(const std::uint8_t* data, std::size_t size,
                                        const std::string& extension) {
  static InputFiles files;
  const std::filesystem::path& path = files.path(extension);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(fd >= 0, "cannot create the input file");
  std::size_t written = 0;
  // A write may take fewer bytes than asked, so each pass continues after the last byte written.
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    require(n > 0, "cannot write the input file");
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return path;
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace QuorlitexFuzz
