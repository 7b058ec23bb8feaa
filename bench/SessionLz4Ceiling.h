#pragma once
// The raw LZ4 ceiling of opening a session: the blocks as their writers give them (a saved
// session's blocks, byte for byte), packed once and unpacked `rounds` times, every round all
// blocks in file order as an open reads them; the rounds' median and fastest, in seconds, to
// set against the opens' median and fastest.

#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/progress/ProgressObserver.h"

struct SessionLz4Seconds {
  double median = 0;
  double best = 0;
};

inline SessionLz4Seconds session_lz4_seconds(const QuorlitexCore::Session& session,
                                             std::size_t rounds) {
  struct Packed {
    std::vector<char> packed, unpacked;
    int packed_size = 0;
  };
  std::vector<Packed> blocks;
  for (int i = 0; i < QuorlitexCore::IO::kSessionBlockCount; ++i) {
    QuorlitexCore::IO::VectorOutputStream stream;
    QuorlitexCore::IO::BlockOutputArchive archive(stream, KestUtil::never_cancel,
                                                  QuorlitexCore::kSessionFormatVersion);
    QuorlitexCore::IO::session_block_writers()[i](session, archive);
    const std::vector<char>& bytes = stream.bytes;
    if (bytes.empty()) continue;
    Packed& block = blocks.emplace_back();
    block.packed.resize(
        static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(bytes.size()))));
    block.packed_size =
        LZ4_compress_default(bytes.data(), block.packed.data(), static_cast<int>(bytes.size()),
                             static_cast<int>(block.packed.size()));
    block.unpacked.resize(bytes.size());
  }
  std::vector<double> times;
  for (std::size_t round = 0; round < std::max<std::size_t>(rounds, 1); ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (Packed& block : blocks)
      LZ4_decompress_safe(block.packed.data(), block.unpacked.data(), block.packed_size,
                          static_cast<int>(block.unpacked.size()));
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return {n % 2 == 1 ? times[n / 2] : 0.5 * (times[n / 2 - 1] + times[n / 2]), times.front()};
}
