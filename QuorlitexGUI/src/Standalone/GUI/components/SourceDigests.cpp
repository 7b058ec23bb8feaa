/*
 * Computes MD5 digests block by block and stores them in a hash keyed by path. digest asks cached
 * first and, on a miss, reads the file between two stamps. The mutex is held only for access to
 * the hash and not while a file is read, so two threads that miss on the same path may both
 * compute its digest.
 */
#include "QuorlitexGUI/src/Standalone/GUI/components/SourceDigests.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace quorlitex {

std::string file_md5_hex(const QString& path, const std::atomic<bool>* cancel) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Md5);
  char block[8192];
  for (;;) {
    // Tested before each block, so a cancel waits for one read at most. A file of 20000 bytes is
    // read as 8192, 8192 and 3616 bytes, then 0 ends the loop.
    if (cancel && cancel->load(std::memory_order_relaxed)) return {};
    const qint64 n = file.read(block, sizeof block);
    if (n < 0) return {};
    if (n == 0) break;
    hash.addData(QByteArrayView(block, static_cast<qsizetype>(n)));
  }
  return hash.result().toHex().toStdString();
}

std::optional<SourceDigestCache::Stamp> SourceDigestCache::stamp_of(const QString& path) {
  const QFileInfo info(path);
  // Folders and missing files get no stamp, so cached finds nothing for them.
  if (!info.exists() || !info.isFile()) return std::nullopt;
  return Stamp{info.size(), info.lastModified().toMSecsSinceEpoch()};
}

std::optional<std::string> SourceDigestCache::cached(const QString& path) const {
  const std::optional<Stamp> now = stamp_of(path);
  if (!now) return std::nullopt;
  std::lock_guard lock(mutex);
  const auto it = entries.constFind(path);
  if (it == entries.constEnd()) return std::nullopt;
  if (it->stamp.size != now->size || it->stamp.modified_ms != now->modified_ms) return std::nullopt;
  return it->md5;
}

std::string SourceDigestCache::digest(const QString& path, const std::atomic<bool>* cancel) {
  if (std::optional<std::string> known = cached(path)) return *known;
  const std::optional<Stamp> before = stamp_of(path);
  std::string md5 = file_md5_hex(path, cancel);
  // Empty can only mean failure or cancellation, as even an empty file has a digest of 32 digits.
  if (md5.empty()) return md5;
  ++computed;
  // Remembered only when the file did not change while it was read.
  const std::optional<Stamp> after = stamp_of(path);
  if (before && after && before->size == after->size && before->modified_ms == after->modified_ms) {
    std::lock_guard lock(mutex);
    entries.insert(path, Entry{*after, md5});
  }
  return md5;
}

void SourceDigestCache::clear() {
  std::lock_guard lock(mutex);
  entries.clear();
}

}  // namespace quorlitex
