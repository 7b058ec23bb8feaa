/*
 * Ties what a deployment test leaves behind to the lifetime of plain objects: when they go out of
 * scope, even because an assertion ends the test early, the folder is deleted and the global
 * logger is replaced by a NullLogger. Code under test logs through KestUtil, and the test reads
 * the lines back from the recorder it has installed. As the logger is global, only one recorder
 * can be in use at a time.
 */
#pragma once
// Helpers shared by the deployment tests: a temporary folder and a logger that records.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/logging/Logger.h"

namespace DeploymentTest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorlitex-deployment-XXXXXX").string();
    // mkdtemp fills in the X characters in place and creates the folder, so it needs a writable
    // buffer and the name is only final afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TempDir() {
    // Errors are dropped, as a destructor must not throw. A folder gets its rights back before the
    // iterator steps into it; links are passed over, so the rights of folders outside are not
    // changed.
    std::error_code ec;
    // Folders made read-only by a test must be writable again to be emptied.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return m_path; }
  // An absolute name would replace the folder, as path's own operator does.
  fs::path operator/(const fs::path& name) const { return m_path / name; }

 private:
  fs::path m_path;
};

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, just like an empty file.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct LogLine {
  KestUtil::Logger::Severity severity;
  std::wstring message;
};

// Records every message of the channel "Quorlitex", whatever its severity.
class RecordingLogger final : public KestUtil::Logger {
 public:
  RecordingLogger() : Logger({Trace, Debug, Info, Warning, Message, Error}, {L"Quorlitex"}) {}
  void write_trace(const std::wstring& m) override { lines.push_back({Trace, m}); }
  void write_debug(const std::wstring& m, bool) override { lines.push_back({Debug, m}); }
  void write_info(const std::wstring& m) override { lines.push_back({Info, m}); }
  void write_warning(const std::wstring& m) override { lines.push_back({Warning, m}); }
  void write_message(const std::wstring& m) override { lines.push_back({Message, m}); }
  void write_error(const std::wstring& m) override { lines.push_back({Error, m}); }

  std::vector<std::wstring> of(Severity severity) const {
    std::vector<std::wstring> out;
    for (const auto& line : lines)
      if (line.severity == severity) out.push_back(line.message);
    return out;
  }
  bool any_contains(const std::wstring& text) const {
    for (const auto& line : lines)
      if (line.message.find(text) != std::wstring::npos) return true;
    return false;
  }

  // In order of arrival, and open to the tests, which clear it between cases.
  std::vector<LogLine> lines;
};

// Installs a RecordingLogger for the lifetime of the object.
class InstalledLogger {
 public:
  InstalledLogger() {
    auto logger = std::make_unique<RecordingLogger>();
    // Taken before the move, which empties logger. It stays valid only while this recorder is
    // installed.
    m_logger = logger.get();
    KestUtil::set_logger(std::move(logger));
  }
  ~InstalledLogger() { KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>()); }
  RecordingLogger& operator*() const { return *m_logger; }
  RecordingLogger* operator->() const { return m_logger; }

 private:
  RecordingLogger* m_logger;
};

inline bool running_as_root() { return ::geteuid() == 0; }

}  // namespace DeploymentTest
