#pragma once
// MD5 digests of component sources, remembered per file with its size and modification time
// so that an unchanged source is not read again. Safe to use from several threads.

#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quorlitex {

// The file's MD5 as 32 lower-case hexadecimal digits; empty when the file cannot be opened
// or when `cancel` was set while it was read.
std::string file_md5_hex(const QString& path, const std::atomic<bool>* cancel = nullptr);

class SourceDigestCache {
 public:
  // The remembered digest when the file's size and modification time are still those it was
  // computed for; none otherwise.
  std::optional<std::string> cached(const QString& path) const;
  // The remembered digest, or the file's digest computed now and remembered. Empty when the
  // file cannot be read (nothing is remembered then).
  std::string digest(const QString& path, const std::atomic<bool>* cancel = nullptr);
  // Files read so far (tests and measurements).
  std::uint64_t computed_count() const { return computed.load(); }
  void clear();

 private:
  struct Stamp {
    qint64 size = -1;
    qint64 modified_ms = 0;
  };
  struct Entry {
    Stamp stamp;
    std::string md5;
  };
  static std::optional<Stamp> stamp_of(const QString& path);

  mutable std::mutex mutex;
  QHash<QString, Entry> entries;
  std::atomic<std::uint64_t> computed{0};
};

}  // namespace quorlitex
