#pragma once
// The raw LZ4 ceiling of opening a session: the blocks as their writers give them (a saved
// session's blocks, byte for byte), packed once; each round unpacks all of them in file order,
// as an open reads them. A round right after each open sees the load that open saw, so that
// the rounds' median and fastest set against the opens' median and fastest compare alike.

#include <lz4.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/progress/ProgressObserver.h"

class SessionLz4Ceiling {
 public:
  explicit SessionLz4Ceiling(const QuorlitexCore::Session& session) {
    for (int i = 0; i < QuorlitexCore::IO::kSessionBlockCount; ++i) {
      QuorlitexCore::IO::VectorOutputStream stream;
      QuorlitexCore::IO::BlockOutputArchive archive(stream, KestUtil::never_cancel,
                                                    QuorlitexCore::kSessionFormatVersion);
      QuorlitexCore::IO::session_block_writers()[i](session, archive);
      const std::vector<char>& bytes = stream.bytes;
      if (bytes.empty()) continue;
      Packed& block = m_blocks.emplace_back();
      block.packed.resize(
          static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(bytes.size()))));
      block.packed_size =
          LZ4_compress_default(bytes.data(), block.packed.data(), static_cast<int>(bytes.size()),
                               static_cast<int>(block.packed.size()));
      block.unpacked.resize(bytes.size());
    }
    unpack_once();  // the room touched before the rounds
  }

  // One round: every block unpacked, in seconds.
  double unpack_once() {
    const auto start = std::chrono::steady_clock::now();
    for (Packed& block : m_blocks)
      LZ4_decompress_safe(block.packed.data(), block.unpacked.data(), block.packed_size,
                          static_cast<int>(block.unpacked.size()));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  struct Packed {
    std::vector<char> packed, unpacked;
    int packed_size = 0;
  };
  std::vector<Packed> m_blocks;
};
