#pragma once
// The raw LZ4 ceiling of opening a session: the blocks as their writers give them, packed once
// and unpacked `rounds` times each; the fastest unpacking of every block, summed, in seconds.

#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/progress/ProgressObserver.h"

inline double session_lz4_seconds(const QuorlitexCore::Session& session, std::size_t rounds) {
  double total = 0;
  for (int i = 0; i < QuorlitexCore::IO::kSessionBlockCount; ++i) {
    QuorlitexCore::IO::VectorOutputStream stream;
    QuorlitexCore::IO::BlockOutputArchive archive(stream, KestUtil::never_cancel,
                                                  QuorlitexCore::kSessionFormatVersion);
    QuorlitexCore::IO::session_block_writers()[i](session, archive);
    const std::vector<char>& bytes = stream.bytes;
    if (bytes.empty()) continue;
    std::vector<char> packed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(bytes.size()))));
    const int packed_size = LZ4_compress_default(bytes.data(), packed.data(), static_cast<int>(bytes.size()),
                                                 static_cast<int>(packed.size()));
    std::vector<char> unpacked(bytes.size());
    double best = 1e9;
    for (std::size_t round = 0; round < rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      LZ4_decompress_safe(packed.data(), unpacked.data(), packed_size, static_cast<int>(bytes.size()));
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    total += best;
  }
  return total;
}
