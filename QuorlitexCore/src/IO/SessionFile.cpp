#include "QuorlitexCore/src/IO/SessionFile.h"

#include <lz4.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <istream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>

#include "QuorlitexCore/src/IO/SessionArchive.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/serialization/LargePages.h"
#include "foundation/serialization/SerializerException.h"
#include "foundation/serialization/Streams.h"
#include "foundation/threads/HelperThreads.h"

namespace QuorlitexCore::IO {

namespace {

constexpr std::int32_t kOldestReadable = 62;
constexpr std::int32_t kOldestKnown = 56;
constexpr std::int32_t kLastWithoutProductVersion = 71;
constexpr std::uint64_t kLz4ChunkLimit = 0x7E000000;
// LZ4 yields fewer than 255 bytes per compressed byte.
constexpr std::uint64_t kLz4MaxRatio = 255;
constexpr std::size_t kLoadBufferBytes = 10241;

// The block's stored bytes are not what a writer produces.
[[noreturn]] void damaged_block() {
  throw SessionReadFailure(KestUtil::detail::read_failure<BlockCompressionInfo>(),
                           SessionReadFailure::Kind::Damaged);
}

// The block needs more bytes than the file holds after its start.
[[noreturn]] void block_ends_early() {
  throw SessionReadFailure(KestUtil::detail::read_failure<BlockCompressionInfo>(),
                           SessionReadFailure::Kind::EndsEarly);
}

template <class T>
[[noreturn]] void failed_write() {
  KestUtil::detail::throw_failure(false, &KestUtil::TypeName<T>::append);
}

template <class T>
bool read_raw(std::istream& in, T& value) {
  in.read(reinterpret_cast<char*>(&value), sizeof(T));
  return static_cast<bool>(in);
}

template <class T>
void write_raw(std::ostream& out, const T& value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

// a * b, saturating.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

std::uint64_t compress_bound(std::uint64_t m) {
  return m > kLz4ChunkLimit ? 0 : static_cast<std::uint64_t>(LZ4_compressBound(static_cast<int>(m)));
}

// Bytes from the stream's position to its end; 0 when it cannot be told.
std::uint64_t bytes_left(std::istream& in, std::uint64_t file_size) {
  const std::streamoff position = in.tellg();
  if (position < 0 || static_cast<std::uint64_t>(position) > file_size) return 0;
  return file_size - static_cast<std::uint64_t>(position);
}

std::uint64_t stream_size(std::istream& in) {
  const std::streampos start = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.clear();
  in.seekg(start);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// The BlockCompressionInfo record at the stream's position, its chunk counts bounded by the
// bytes left in the file.
BlockCompressionInfo read_compression_info(std::istream& in, std::uint64_t file_size) {
  BlockCompressionInfo info;
  std::int32_t version = 0, type = 0;
  if (!read_raw(in, version) || !read_raw(in, type) || !read_raw(in, info.total_size))
    block_ends_early();
  info.version = static_cast<BlockCompressionInfo::Version>(version);
  info.compression_type = static_cast<BlockCompressionInfo::CompressionType>(type);
  if (info.version == BlockCompressionInfo::ChunkTable) {
    std::uint32_t count = 0;
    if (!read_raw(in, count)) block_ends_early();
    if (times(count, sizeof(CompressionChunk)) > bytes_left(in, file_size)) block_ends_early();
    info.chunks.resize(count);
    for (CompressionChunk& chunk : info.chunks) {
      if (!read_raw(in, chunk.compressed_size) || !read_raw(in, chunk.uncompressed_size))
        block_ends_early();
    }
  } else {
    if (!read_raw(in, info.chunk_count)) block_ends_early();
    // Every chunk brings its own 16-byte record.
    if (times(info.chunk_count, sizeof(CompressionChunk)) > bytes_left(in, file_size))
      block_ends_early();
  }
  return info;
}

void write_compression_info(std::ostream& out, const BlockCompressionInfo& info) {
  write_raw(out, static_cast<std::int32_t>(info.version));
  write_raw(out, static_cast<std::int32_t>(info.compression_type));
  write_raw(out, info.total_size);
  if (info.version == BlockCompressionInfo::ChunkTable) {
    write_raw(out, static_cast<std::uint32_t>(info.chunks.size()));
    for (const CompressionChunk& chunk : info.chunks) {
      write_raw(out, chunk.compressed_size);
      write_raw(out, chunk.uncompressed_size);
    }
  } else {
    write_raw(out, info.chunk_count);
  }
  if (!out) failed_write<BlockCompressionInfo>();
}

void write_table(KestUtil::Archive<std::ostream>& archive, const SessionIOBlockTable& table) {
  for (const SessionIOBlockDescriptor& d : table.blocks) {
    KestUtil::serialize(d.offset, archive);
    KestUtil::serialize(d.size, archive);
  }
  KestUtil::check_stream<SessionIOBlockTable>(archive);
}

// Frees bytes taken with their alignment.
struct AlignedDelete {
  std::align_val_t align{alignof(std::max_align_t)};
  void operator()(char* p) const { ::operator delete[](p, align); }
};

// Bytes that are written before they are read: nothing is cleared first. Growing keeps
// the bytes held so far.
class UnclearedBytes {
 public:
  std::size_t size() const { return m_size; }
  char* data() { return m_bytes.get(); }
  const char* data() const { return m_bytes.get(); }
  void resize(std::size_t n) {
    if (n > m_capacity) grow(n, m_size);
    m_size = n;
  }
  // Room for n bytes whose current content does not matter.
  void resize_discarding(std::size_t n) {
    if (n > m_capacity) grow(n, 0);
    m_size = n;
  }

 private:
  // Kept from block to block and from load to load: a buffer of a large page or more is
  // taken in whole large pages, aligned to them, so that decompressing into it and parsing
  // from it walk a few page-table entries instead of one per 4 KiB.
  void grow(std::size_t n, std::size_t keep) {
    constexpr std::size_t kPage = KestUtil::kLargePageBytes;
    const bool large = n >= kPage;
    const std::size_t room = large ? (n + kPage - 1) / kPage * kPage : n;
    const std::align_val_t align{large ? kPage : alignof(std::max_align_t)};
    Bytes grown(static_cast<char*>(::operator new[](room, align)), AlignedDelete{align});
    if (large) KestUtil::advise_large_pages(grown.get(), room, kPage);
    if (keep != 0) std::memcpy(grown.get(), m_bytes.get(), keep);
    m_bytes = std::move(grown);
    m_capacity = room;
  }

  using Bytes = std::unique_ptr<char[], AlignedDelete>;

  Bytes m_bytes;
  std::size_t m_size = 0, m_capacity = 0;
};

// The compressed and the uncompressed bytes of one block being read or written.
struct BlockScratch {
  UnclearedBytes compressed, content;
  std::vector<char> written;
};

// Block scratch kept between reads: a reader takes one for the block and gives it back, so
// that the next block and the next load decompress into memory that is already mapped
// instead of faulting in fresh pages. Readers on several threads at once each hold their own.
// Spares are handed out in the order they came back: a load that takes one per block and
// gives them back in block order finds each block's scratch of the last load, already as
// large as that block.
class BlockScratchPool {
 public:
  class Lease {
   public:
    explicit Lease(BlockScratchPool& pool) : m_pool(pool), m_scratch(pool.take()) {}
    ~Lease() { m_pool.give(std::move(m_scratch)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    BlockScratch& operator*() { return *m_scratch; }

   private:
    BlockScratchPool& m_pool;
    std::unique_ptr<BlockScratch> m_scratch;
  };

 private:
  // One per block: a load holds a scratch for every block it has read and not yet parsed.
  static constexpr std::size_t kSpares = kSessionBlockCount;

  std::unique_ptr<BlockScratch> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_spares.empty()) return std::make_unique<BlockScratch>();
    std::unique_ptr<BlockScratch> scratch = std::move(m_spares.front());
    m_spares.pop_front();
    return scratch;
  }
  void give(std::unique_ptr<BlockScratch> scratch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_spares.size() < kSpares) m_spares.push_back(std::move(scratch));
  }

  std::mutex m_mutex;
  std::deque<std::unique_ptr<BlockScratch>> m_spares;
};

BlockScratchPool& block_scratch_pool() {
  static BlockScratchPool pool;
  return pool;
}

void resize_for_overwrite(UnclearedBytes& bytes, std::size_t n) { bytes.resize_discarding(n); }
void resize_for_overwrite(std::vector<char>& bytes, std::size_t n) { bytes.resize(n); }

}  // namespace

namespace {
thread_local MeshElementsReadHook* mesh_elements_read_hook = nullptr;
}  // namespace

MeshElementsReadHook::MeshElementsReadHook(std::function<void()> told)
    : m_told(std::move(told)), m_outer(mesh_elements_read_hook) {
  mesh_elements_read_hook = this;
}

MeshElementsReadHook::~MeshElementsReadHook() { mesh_elements_read_hook = m_outer; }

void MeshElementsReadHook::tell() {
  MeshElementsReadHook* const hook = mesh_elements_read_hook;
  if (hook == nullptr || !hook->m_told) return;
  const std::function<void()> told = std::move(hook->m_told);
  hook->m_told = nullptr;
  told();
}

std::string SessionReadFailure::reason() const {
  if (block == kHeader)
    return kind == Kind::EndsEarly ? "the file ends early, inside its header"
                                   : "the header of the file is damaged";
  const std::string which = block == kUnknownBlock
                                ? std::string("a block")
                                : "the block " + std::to_string(block + 1) + " of " +
                                      std::to_string(kSessionBlockCount);
  return which + (kind == Kind::EndsEarly ? " ends early" : " is damaged");
}

MissingSessionBlockContent::MissingSessionBlockContent(int block)
    : std::logic_error("session block " + std::to_string(block) + " has no content function") {}

SessionIOBlockTable::SessionIOBlockTable() {
  for (int i = 0; i < kSessionBlockCount; ++i) blocks[i].offset = 0xCAFECAF4 + i;
}

std::uint64_t chunk_limit(BlockCompressionInfo::CompressionType type) {
  return type == BlockCompressionInfo::LZ4 ? kLz4ChunkLimit : 0;
}

CompressedBlock compress_block(const char* data, std::size_t size, const CompressionConfig& config) {
  CompressedBlock result;
  // A limit of 0 (an unknown type) or beyond what LZ4 takes would never finish or fail.
  const std::uint64_t step = std::clamp<std::uint64_t>(config.max_chunk_size, 1, kLz4ChunkLimit);
  std::uint64_t offset = 0;
  while (offset < size) {
    const std::uint64_t length = std::min<std::uint64_t>(size - offset, step);
    std::vector<char> buffer(compress_bound(length), 0);
    const int produced = LZ4_compress_default(data + offset, buffer.data(), static_cast<int>(length),
                                              static_cast<int>(buffer.size()));
    if (produced <= 0) failed_write<BlockCompressionInfo>();
    buffer.resize(static_cast<std::size_t>(produced));
    result.info.chunks.push_back({static_cast<std::uint64_t>(produced), length});
    result.chunks.push_back(std::move(buffer));
    offset += length;
  }
  result.info.version = config.legacy_chunk_table ? BlockCompressionInfo::ChunkTable
                                                  : BlockCompressionInfo::ChunkStream;
  result.info.compression_type = BlockCompressionInfo::LZ4;
  result.info.total_size = size;
  result.info.chunk_count = result.chunks.size();
  return result;
}

namespace {

// Compressed bytes that the stream's buffer holds already are decompressed where they are:
// `take(n)` hands out the next n bytes in place and consumes them, or gives nullptr and
// consumes nothing. A reader without such a buffer takes nothing.
struct NothingInPlace {
  const char* operator()(std::size_t) const { return nullptr; }
};

// The get area of a stream buffer, reached through pointers to its protected members.
class GetArea : private std::streambuf {
 public:
  // The next n bytes when the buffer holds them, consumed; else nullptr, nothing consumed.
  static const char* take(std::streambuf& buffer, std::size_t n) {
    char* const next = (buffer.*&GetArea::gptr)();
    char* const end = (buffer.*&GetArea::egptr)();
    if (next == nullptr || n > static_cast<std::size_t>(end - next) ||
        n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
      return nullptr;
    (buffer.*&GetArea::gbump)(static_cast<int>(n));
    return next;
  }
};

// Decompresses into `output` (std::vector<char> or UnclearedBytes), sized once for the whole
// content, each chunk straight into its place; the compressed bytes are taken in place
// where `take` has them, else they pass through `compressed`. See decompress_block.
template <class Output, class Read, class Take = NothingInPlace>
void decompress_into(const BlockCompressionInfo& info, const Read& read, std::uint64_t available,
                     UnclearedBytes& compressed, Output& output, const Take& take = {}) {
  const bool table = info.version == BlockCompressionInfo::ChunkTable;
  const std::uint64_t count = table ? info.chunks.size() : info.chunk_count;
  if (info.compression_type != BlockCompressionInfo::LZ4) damaged_block();
  if (times(available, kLz4MaxRatio) < info.total_size) block_ends_early();
  if (!table && times(count, sizeof(CompressionChunk)) > available) block_ends_early();
  if (table) {
    std::uint64_t compressed = 0, uncompressed = 0;
    for (const CompressionChunk& c : info.chunks) {
      compressed += std::min(c.compressed_size, available);
      uncompressed += std::min(c.uncompressed_size, info.total_size);
    }
    if (compressed > available) block_ends_early();
    if (uncompressed < info.total_size || times(compressed, kLz4MaxRatio) < info.total_size)
      damaged_block();
  }

  // The total is at most 255 times the bytes left (checked above).
  resize_for_overwrite(output, static_cast<std::size_t>(info.total_size));
  std::uint64_t position = 0, compressed_total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    CompressionChunk chunk;
    if (table) {
      chunk = info.chunks[i];
    } else {
      if (available < sizeof(CompressionChunk)) block_ends_early();
      char record[sizeof(CompressionChunk)];
      if (!read(record, sizeof record)) block_ends_early();
      std::memcpy(&chunk.compressed_size, record, 8);
      std::memcpy(&chunk.uncompressed_size, record + 8, 8);
      available -= sizeof(CompressionChunk);
    }
    if (chunk.compressed_size > available) block_ends_early();
    if (chunk.compressed_size > compress_bound(kLz4ChunkLimit)) damaged_block();
    available -= chunk.compressed_size;
    compressed_total += chunk.compressed_size;

    const auto size = static_cast<std::size_t>(chunk.compressed_size);
    const char* source = take(size);
    if (source == nullptr) {
      compressed.resize_discarding(size);
      if (!read(compressed.data(), size)) block_ends_early();
      source = compressed.data();
    }
    const std::uint64_t capacity =
        std::min({info.total_size - position, compress_bound(chunk.uncompressed_size),
                  times(chunk.compressed_size, kLz4MaxRatio)});
    const int produced = LZ4_decompress_safe(source, output.data() + position,
                                             static_cast<int>(size), static_cast<int>(capacity));
    // A chunk yields exactly what it declares: a short one would leave the block's end as
    // zeros, which no writer produces.
    if (produced < 0 || static_cast<std::uint64_t>(produced) != chunk.uncompressed_size)
      damaged_block();
    position += static_cast<std::uint64_t>(produced);
  }
  // The chunks together yield the whole content, no more and no less.
  if (position != info.total_size || times(compressed_total, kLz4MaxRatio) < info.total_size)
    damaged_block();
}

}  // namespace

std::vector<char> decompress_block(const BlockCompressionInfo& info, const BlockByteReader& read,
                                   std::uint64_t available) {
  std::vector<char> output;
  UnclearedBytes compressed;
  decompress_into(info, read, available, compressed, output);
  return output;
}

namespace {

// A block's offset lies inside the file.
void check_block_offset(const SessionIOBlockDescriptor& descriptor, std::uint64_t file_size) {
  if (descriptor.offset < 0) {
    throw SessionReadFailure(KestUtil::detail::read_failure<SessionIOBlockDescriptor>(),
                             SessionReadFailure::Kind::Damaged);
  }
  if (static_cast<std::uint64_t>(descriptor.offset) > file_size) {
    throw SessionReadFailure(KestUtil::detail::read_failure<SessionIOBlockDescriptor>(),
                             SessionReadFailure::Kind::EndsEarly);
  }
}

// Reads the block at the descriptor's offset and decompresses it into `scratch`'s content.
// False, with nothing read, where `cancelled` answers true (before the seek, after it and
// after the compression record).
template <class Cancelled>
bool fetch_block_bytes(const SessionIOBlockDescriptor& descriptor, std::istream& in,
                       BlockScratch& scratch, const Cancelled& cancelled) {
  if (cancelled()) return false;
  const std::uint64_t file_size = stream_size(in);
  check_block_offset(descriptor, file_size);
  in.clear();
  in.seekg(descriptor.offset);
  if (cancelled()) return false;
  const BlockCompressionInfo info = read_compression_info(in, file_size);
  if (cancelled()) return false;
  decompress_into(
      info,
      [&in](char* buffer, std::size_t n) {
        in.read(buffer, static_cast<std::streamsize>(n));
        return static_cast<bool>(in);
      },
      bytes_left(in, file_size), scratch.compressed, scratch.content,
      [&in](std::size_t n) -> const char* {
        std::streambuf* buffer = in.rdbuf();
        return buffer != nullptr && in.good() ? GetArea::take(*buffer, n) : nullptr;
      });
  return true;
}

// The same, its failures marked with the block's index.
template <class Cancelled>
bool fetch_block(int index, const SessionIOBlockDescriptor& descriptor, std::istream& in,
                 BlockScratch& scratch, const Cancelled& cancelled) {
  try {
    return fetch_block_bytes(descriptor, in, scratch, cancelled);
  } catch (const SessionReadFailure& failure) {
    throw SessionReadFailure(failure, failure.kind, index);
  }
}

// A serializer that runs out of the block's bytes makes the block end early.
template <class Read>
void parse_block_with(int index, BlockScratch& scratch, std::function<bool()> poll, int version,
                      const Read& read) {
  KestUtil::ArrayInputStream stream(scratch.content.data(), scratch.content.size());
  BlockInputArchive block(stream, std::move(poll), version);
  try {
    read(block);
  } catch (const SessionReadFailure& failure) {
    throw SessionReadFailure(failure, failure.kind, index);
  } catch (const KestUtil::SerializerException& failure) {
    throw SessionReadFailure(failure, SessionReadFailure::Kind::EndsEarly, index);
  }
}

void parse_block(int index, BlockScratch& scratch, SessionSerializerArchive<std::istream>& archive,
                 Session& session, const BlockReader& reader) {
  parse_block_with(index, scratch, archive.cancel_requested, archive.version,
                   [&](BlockInputArchive& block) { reader(session, block); });
}

// A stream read by several threads at once: each reader keeps its own position, and every
// read seeks there first, under one lock. Only the reads take turns; the decompression of
// what they give does not.
class SharedBlockStream {
 public:
  explicit SharedBlockStream(std::istream& in) : m_in(in) {}

  // As fetch_block_bytes, the compressed bytes always through the scratch.
  template <class Cancelled>
  bool fetch(const SessionIOBlockDescriptor& descriptor, BlockScratch& scratch,
             const Cancelled& cancelled) {
    if (cancelled()) return false;
    BlockCompressionInfo info;
    std::uint64_t available = 0;
    std::streamoff position = -1;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      if (m_file_size == 0) m_file_size = stream_size(m_in);
      check_block_offset(descriptor, m_file_size);
      m_in.clear();
      m_in.seekg(descriptor.offset);
      if (cancelled()) return false;
      info = read_compression_info(m_in, m_file_size);
      available = bytes_left(m_in, m_file_size);
      position = m_in.tellg();
    }
    if (cancelled()) return false;
    decompress_into(
        info,
        [this, &position](char* buffer, std::size_t n) {
          const std::lock_guard<std::mutex> lock(m_mutex);
          if (position < 0) return false;
          m_in.clear();
          m_in.seekg(position);
          m_in.read(buffer, static_cast<std::streamsize>(n));
          if (!m_in) return false;
          position += static_cast<std::streamoff>(n);
          return true;
        },
        available, scratch.compressed, scratch.content);
    return true;
  }

 private:
  std::istream& m_in;
  std::mutex m_mutex;
  std::uint64_t m_file_size = 0;
};

// The blocks after the first, each read and decompressed on a helper of its own into a scratch of
// its own, side by side, while the first block is read and the blocks before them are parsed
// (parsing reads only the block's own bytes; the helpers and the first block's read alone use the
// stream meanwhile, taking turns for each read). A block's failure waits for take(): a block's
// parsing fails before a later block's reading. No block after a failed one is begun, nor any once
// the reader has stopped (a cancel, a failed parse); a block taken after an earlier one failed is
// not there, as when the blocks are read one after another.
class BlocksAhead {
 public:
  BlocksAhead(const SessionIOBlockTable& table, std::istream& in) : m_stream(in) {
    for (int i = 1; i < kSessionBlockCount; ++i)
      m_scratch[i] = std::make_unique<BlockScratchPool::Lease>(block_scratch_pool());
    // One hand-over from the reading thread: the first helper hands the others out.
    try {
      m_done[1] = KestUtil::run_on_helper([this, &table] { start_and_fetch(table); });
    } catch (...) {
      wait_all();
      throw;
    }
  }
  BlocksAhead(const BlocksAhead&) = delete;
  BlocksAhead& operator=(const BlocksAhead&) = delete;
  // Waits for the helpers in any case: they use the stream and the scratch.
  ~BlocksAhead() { wait_all(); }

  // Block i's content once it is read, or its failure; nullptr where no block is read there
  // (the reader stopped, or a block before it failed).
  BlockScratch* take(int i) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_state[i] != Pending; });
    if (m_state[i] == Read) return &**m_scratch[i];
    if (m_state[i] == Skipped) return nullptr;
    // Its failure stands where every block before it was read.
    m_changed.wait(lock, [&] {
      for (int j = 1; j < i; ++j)
        if (m_state[j] == Pending) return false;
      return true;
    });
    for (int j = 1; j < i; ++j)
      if (m_state[j] != Read) return nullptr;
    std::rethrow_exception(m_failure[i]);
  }
  // Block 0 read and decompressed into `scratch` on the calling thread, beside the helpers
  // reading the later blocks; false where `cancelled` answers true (see fetch_block_bytes).
  template <class Cancelled>
  bool fetch_first(const SessionIOBlockDescriptor& descriptor, BlockScratch& scratch,
                   const Cancelled& cancelled) {
    try {
      return m_stream.fetch(descriptor, scratch, cancelled);
    } catch (const SessionReadFailure& failure) {
      throw SessionReadFailure(failure, failure.kind, 0);
    }
  }
  // Gives block i's scratch back once it is parsed.
  void release(int i) { m_scratch[i].reset(); }
  // Begins no block not yet begun.
  void stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
  }

 private:
  enum State { Pending, Read, Failed, Skipped };

  // On the first helper: blocks 2 to 4 go to helpers of their own, then block 1 is read here,
  // and after it any block that found no helper. Their futures are set before this ends.
  void start_and_fetch(const SessionIOBlockTable& table) {
    int unstarted = kSessionBlockCount;
    for (int i = 2; i < kSessionBlockCount; ++i) {
      try {
        m_done[i] = KestUtil::run_on_helper([this, &table, i] { fetch(i, table.blocks[i]); });
      } catch (...) {
        unstarted = i;
        break;
      }
    }
    fetch(1, table.blocks[1]);
    for (int i = unstarted; i < kSessionBlockCount; ++i) fetch(i, table.blocks[i]);
  }

  void fetch(int i, const SessionIOBlockDescriptor& descriptor) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stopped || m_first_failed < i) {
        m_state[i] = Skipped;
        m_changed.notify_all();
        return;
      }
    }
    std::exception_ptr failure;
    try {
      try {
        m_stream.fetch(descriptor, **m_scratch[i], [] { return false; });
      } catch (const SessionReadFailure& f) {
        throw SessionReadFailure(f, f.kind, i);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (failure) {
      m_failure[i] = failure;
      m_state[i] = Failed;
      m_first_failed = std::min(m_first_failed, i);
    } else {
      m_state[i] = Read;
    }
    m_changed.notify_all();
  }

  void wait_all() noexcept {
    stop();
    // The first helper's end first: the others' futures are set by then.
    if (m_done[1].valid()) m_done[1].wait();
    for (int i = 2; i < kSessionBlockCount; ++i)
      if (m_done[i].valid()) m_done[i].wait();
  }

  SharedBlockStream m_stream;
  std::array<std::unique_ptr<BlockScratchPool::Lease>, kSessionBlockCount> m_scratch;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::array<State, kSessionBlockCount> m_state{};
  std::array<std::exception_ptr, kSessionBlockCount> m_failure;
  int m_first_failed = kSessionBlockCount;
  bool m_stopped = false;
  std::array<std::future<void>, kSessionBlockCount> m_done;
};

// Threads kept for the whole process that parse the blocks read apart, in every load, each
// block always on the same one: what a block makes comes from its thread's own heap arena,
// which keeps the memory the last session's block gave back, so that a load does not fault in
// fresh pages for it. Never destroyed; started when first used.
class BlockThread {
 public:
  static BlockThread& for_block(int block) {
    static BlockThread* const threads[kSessionBlockCount] = {
        new BlockThread, new BlockThread, new BlockThread, new BlockThread, new BlockThread};
    return *threads[block];
  }

  // Runs `work` there once the work handed over before has ended.
  std::future<void> run(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_started) {
        std::thread([this] { serve(); }).detach();
        m_started = true;
      }
      m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
    return done;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return !m_queue.empty(); });
      std::packaged_task<void()> task = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::packaged_task<void()>> m_queue;
  bool m_started = false;
};

// A block parsed on the block thread beside the block before it, into a copy of what it fills
// in the session (BlockContentApart), once the helper reading ahead has it. Its polls are only
// counted there; finish() asks the caller's poll as often, in order, after the blocks before
// it. Where every answer is false, the content goes into the session and a failure of the
// parse leaves as that of the block; where one answers true, the block is parsed again here
// with its reader, the answers given so far replayed, so that it stops where the reading in
// turn stops. A block whose thread has not begun it when finish() comes is read there in turn
// instead; the thread, coming later, does nothing. A block that reads what a block parsed
// apart before it fills (`before`) is parsed on that block's thread after it, and only where
// that block's content was read there whole; it is read in turn where that content did not go
// into the session as read apart, or where its content declines.
class BlockParsedAhead {
 public:
  BlockParsedAhead(int block, std::unique_ptr<BlockContentApart> content, BlocksAhead& ahead,
                   int version, const BlockParsedAhead* before = nullptr)
      : m_block(block), m_content(std::move(content)), m_version(version), m_ahead(ahead),
        m_before(before) {
    // The task holds the claim, not this: one that comes after finish() claimed the block
    // touches nothing else, so that nothing waits for it.
    m_done = BlockThread::for_block(before != nullptr ? before->block() : block)
                 .run([this, claimed = m_claimed] {
                   if (!claimed->exchange(true)) parse(m_ahead);
                 });
  }
  BlockParsedAhead(const BlockParsedAhead&) = delete;
  BlockParsedAhead& operator=(const BlockParsedAhead&) = delete;
  // Waits for a parse begun in any case: it uses the block's scratch and `ahead`.
  ~BlockParsedAhead() {
    m_abandoned = true;
    if (!m_claimed->exchange(true)) return;  // never begun, and now never will be
    if (m_done.valid()) m_done.wait();
  }

  int block() const { return m_block; }
  const BlockContentApart& content() const { return *m_content; }

  // The block into the session as the reading in turn with `reader` leaves it; false where
  // the helper reading ahead stopped before it (nothing parsed).
  bool finish(SessionSerializerArchive<std::istream>& archive, Session& session,
              const BlockReader& reader) {
    if (!m_claimed->exchange(true)) {
      m_done = {};
      BlockScratch* const scratch = m_ahead.take(m_block);
      if (scratch == nullptr) return false;
      parse_block(m_block, *scratch, archive, session, reader);
      return true;
    }
    m_done.get();
    if (m_fetch_failure) std::rethrow_exception(m_fetch_failure);
    if (m_scratch == nullptr) return false;
    if (m_declined || m_content->declined() || (m_before != nullptr && !m_before->m_applied)) {
      parse_block(m_block, *m_scratch, archive, session, reader);
      return true;
    }
    for (std::size_t asked = 0; asked < m_polls; ++asked) {
      if (!archive.cancel_requested()) continue;
      // Stopped at poll `asked`: parsed again with the answers given so far.
      std::size_t replayed = 0;
      std::function<bool()> poll = [&replayed, asked, &archive] {
        if (replayed < asked) return ++replayed, false;
        if (replayed == asked) return ++replayed, true;
        return archive.cancel_requested();
      };
      parse_block(m_block, *m_scratch, archive, session,
                  [&poll, &reader](Session& s, BlockInputArchive& a) {
                    a.cancel_requested = poll;
                    reader(s, a);
                  });
      return true;
    }
    if (m_parse_failure) std::rethrow_exception(m_parse_failure);
    m_content->apply(session);
    m_applied = true;
    return true;
  }

 private:
  void parse(BlocksAhead& ahead) {
    try {
      m_scratch = ahead.take(m_block);
    } catch (...) {
      m_fetch_failure = std::current_exception();
      return;
    }
    if (m_scratch == nullptr || m_abandoned) return;
    // The block before ended on this thread: its state is settled.
    if (m_before != nullptr && !m_before->m_read_whole) {
      m_declined = true;
      return;
    }
    try {
      // An abandoned parse stops at its next poll: nothing of it is used.
      parse_block_with(m_block, *m_scratch,
                       [this] { return ++m_polls, m_abandoned.load(std::memory_order_relaxed); },
                       m_version, [this](BlockInputArchive& block) { m_content->read(block); });
      m_read_whole = !m_abandoned;
    } catch (...) {
      m_parse_failure = std::current_exception();
    }
  }

  const int m_block;
  const std::unique_ptr<BlockContentApart> m_content;
  const int m_version;
  BlocksAhead& m_ahead;
  const BlockParsedAhead* const m_before;
  // Set on the block's thread: read there to its end without failure; left to the read in turn.
  bool m_read_whole = false, m_declined = false;
  // Set by finish(): the content went into the session.
  bool m_applied = false;
  // Set by whichever begins the block first: its thread, or finish() reading it in turn.
  const std::shared_ptr<std::atomic<bool>> m_claimed = std::make_shared<std::atomic<bool>>(false);
  BlockScratch* m_scratch = nullptr;
  std::size_t m_polls = 0;
  std::exception_ptr m_fetch_failure, m_parse_failure;
  std::atomic<bool> m_abandoned{false};
  std::future<void> m_done;
};

}  // namespace

std::future<void> run_on_block_thread(int block, std::function<void()> work) {
  if (block < 0 || block >= kSessionBlockCount) throw std::out_of_range("no such session block");
  return BlockThread::for_block(block).run(std::move(work));
}

namespace {

// Block i's parse started beside the block before it where the readers allow; none where they
// do not, or no thread or no memory for the copy is found (it is then parsed in turn).
std::unique_ptr<BlockParsedAhead> start_apart(
    int i, const SessionBlockReaders& readers, BlocksAhead& ahead, Session& session, int version,
    const std::array<std::unique_ptr<BlockParsedAhead>, kSessionBlockCount>& started) {
  try {
    const int after = block_parsed_after(i);
    const BlockParsedAhead* before = after >= 0 ? started[after].get() : nullptr;
    if (after >= 0 && before == nullptr) return nullptr;
    std::unique_ptr<BlockContentApart> content = block_content_apart(
        readers, i, version, session, before != nullptr ? &before->content() : nullptr);
    if (content)
      return std::make_unique<BlockParsedAhead>(i, std::move(content), ahead, version, before);
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

void handle_session_block(const SessionIOBlockDescriptor& descriptor,
                          SessionSerializerArchive<std::istream>& archive, Session& session,
                          const BlockReader& reader, const CompressionConfig&) {
  BlockScratchPool::Lease scratch(block_scratch_pool());
  const int index = SessionReadFailure::kUnknownBlock;
  if (!fetch_block(index, descriptor, *archive.stream, *scratch,
                   [&archive] { return archive.cancel_requested(); }))
    return;
  parse_block(index, *scratch, archive, session, reader);
}

void handle_session_block(SessionIOBlockDescriptor& descriptor,
                          SessionSerializerArchive<std::ostream>& archive, const Session& session,
                          const BlockWriter& writer, const CompressionConfig& config) {
  if (archive.cancel_requested()) return;
  std::ostream& out = *archive.stream;
  descriptor.offset = static_cast<std::int64_t>(out.tellp());

  BlockScratchPool::Lease scratch(block_scratch_pool());
  VectorOutputStream stream;
  // The writer fills the kept buffer from its start when it is the larger one.
  if ((*scratch).written.capacity() > stream.bytes.capacity()) {
    stream.bytes.swap((*scratch).written);
    stream.bytes.clear();
  }
  {
    BlockOutputArchive block(stream, archive.cancel_requested, archive.version);
    writer(session, block);
  }
  std::vector<char>& bytes = (*scratch).written;
  bytes.swap(stream.bytes);
  if (config.legacy_chunk_table) {
    // The chunk table precedes the chunks: every chunk is compressed first.
    const CompressedBlock compressed = compress_block(bytes.data(), bytes.size(), config);
    write_compression_info(out, compressed.info);
    for (const std::vector<char>& chunk : compressed.chunks)
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) failed_write<BlockCompressionInfo>();
    return;
  }
  // Each chunk is compressed into one buffer and written after its own record.
  const std::uint64_t step = std::clamp<std::uint64_t>(config.max_chunk_size, 1, kLz4ChunkLimit);
  BlockCompressionInfo info;
  info.total_size = bytes.size();
  info.chunk_count = (bytes.size() + step - 1) / step;
  write_compression_info(out, info);
  UnclearedBytes& buffer = (*scratch).compressed;
  buffer.resize_discarding(
      static_cast<std::size_t>(compress_bound(std::min<std::uint64_t>(bytes.size(), step))));
  for (std::uint64_t offset = 0; offset < bytes.size();) {
    const std::uint64_t length = std::min<std::uint64_t>(bytes.size() - offset, step);
    const int produced =
        LZ4_compress_default(bytes.data() + offset, buffer.data(), static_cast<int>(length),
                             static_cast<int>(buffer.size()));
    if (produced <= 0) failed_write<BlockCompressionInfo>();
    write_raw(out, static_cast<std::uint64_t>(produced));
    write_raw(out, length);
    if (!out) failed_write<CompressionChunk>();
    out.write(buffer.data(), produced);
    offset += length;
  }
  if (!out) failed_write<BlockCompressionInfo>();
}

void deserialize(std::istream& in, Session& session, std::function<bool()> cancel_poll,
                 const SessionBlockReaders& readers, SessionReadFollower* follower) {
  char magic[3] = {};
  in.read(magic, sizeof magic);
  if (in.gcount() == 3 && std::memcmp(magic, "QXS", 3) == 0) throw SessionFromOldVersion();
  in.clear();
  in.seekg(0);

  session.reset_domains();

  SessionIOHeader header;
  SessionIOBlockTable table;
  try {
    KestUtil::Archive<std::istream> plain(in, KestUtil::never_cancel);
    KestUtil::serialize(header.version, plain);
    if (header.version > kLastWithoutProductVersion) KestUtil::serialize(header.product_version, plain);
    KestUtil::serialize(header.reserved, plain);
    KestUtil::check_stream<SessionIOHeader>(plain);
    for (SessionIOBlockDescriptor& d : table.blocks) {
      KestUtil::serialize(d.offset, plain);
      KestUtil::serialize(d.size, plain);
    }
    KestUtil::check_stream<SessionIOBlockTable>(plain);
  } catch (const KestUtil::SerializerException& failure) {
    throw SessionReadFailure(failure, SessionReadFailure::Kind::EndsEarly);
  }

  if (cancel_poll()) return;
  if (header.version < kOldestKnown) throw SessionFromOldVersion();
  if (header.version < kOldestReadable) throw SessionCouldNotBeLoaded();
  if (header.version > kSessionFormatVersion) throw SessionFromNewerVersion();
  for (int i = 0; i < kSessionBlockCount; ++i) {
    if (!readers[i]) throw MissingSessionBlockContent(i);
  }

  session.m_product_version = header.product_version;
  SessionSerializerArchive<std::istream> archive(in, std::move(cancel_poll), header.version);
  // The blocks after the first are read and decompressed on helpers while the first is read and the
  // ones before them are parsed; the blocks are parsed in order, and a cancel seen before a block
  // is taken stops there as when each block is read in turn. Every block has a scratch of its own,
  // from the pool's spares, where the next load finds them.
  const auto cancelled = [&archive] { return archive.cancel_requested(); };
  // Block 0's scratch is taken first, as it is given back first.
  auto first = std::make_unique<BlockScratchPool::Lease>(block_scratch_pool());
  BlocksAhead ahead(table, in);
  if (!ahead.fetch_first(table.blocks[0], **first, cancelled)) return;
  // Blocks that read nothing the blocks before them fill (the meta data, the results) are
  // parsed from the start beside those blocks (block_content_apart), each on a thread of its
  // own, and taken into the session in their turn.
  std::array<std::unique_ptr<BlockParsedAhead>, kSessionBlockCount> apart;
  // Whatever ends the read, the blocks parsed apart are abandoned first and no further block
  // is read for them: a cancel or a failure does not wait for blocks after it.
  // The later ones first: a block parsed after another on its thread refers to it.
  const KestUtil::ScopeGuard abandon([&] {
    ahead.stop();
    for (int i = kSessionBlockCount; i-- > 0;) apart[i].reset();
  });
  for (int i = 1; i < kSessionBlockCount; ++i)
    apart[i] = start_apart(i, readers, ahead, session, header.version, apart);
  BlockScratch* current = &**first;
  // The follower hears of the mesh's elements while the rest of block 0 is parsed.
  std::optional<MeshElementsReadHook> elements_read;
  if (follower != nullptr)
    elements_read.emplace([follower, &session] { follower->mesh_elements_read(session); });
  for (int i = 0; i < kSessionBlockCount; ++i) {
    if (i == 1) elements_read.reset();
    if (apart[i]) {
      if (!apart[i]->finish(archive, session, readers[i])) return;
    } else {
      parse_block(i, *current, archive, session, readers[i]);  // a failure stops `ahead` as it goes
    }
    if (follower != nullptr) follower->block_parsed(session, i);
    if (i == 0)
      first.reset();
    else
      ahead.release(i);
    if (i + 1 == kSessionBlockCount || cancelled()) return;
    if (apart[i + 1]) continue;  // taken by the thread parsing it
    current = ahead.take(i + 1);
    if (current == nullptr) return;
  }
}

void serialize(std::ostream& out, const Session& session, std::function<bool()> cancel_poll,
               const SessionBlockWriters& writers) {
  for (int i = 0; i < kSessionBlockCount; ++i) {
    if (!writers[i]) throw MissingSessionBlockContent(i);
  }
  SessionSerializerArchive<std::ostream> archive(out, std::move(cancel_poll), kSessionFormatVersion);
  if (!archive.cancel_requested()) {
    KestUtil::serialize(std::int32_t{kSessionFormatVersion}, archive);
    KestUtil::serialize(session.m_product_version, archive);
    KestUtil::serialize(std::uint32_t{0}, archive);
    KestUtil::check_stream<SessionIOHeader>(archive);
  }
  const std::streampos table_position = out.tellp();
  SessionIOBlockTable table;
  if (!archive.cancel_requested()) write_table(archive, table);
  for (int i = 0; i < kSessionBlockCount; ++i) {
    handle_session_block(table.blocks[i], archive, session, writers[i], CompressionConfig{});
  }
  out.seekp(table_position);
  if (!archive.cancel_requested()) write_table(archive, table);
}

std::unique_ptr<Session> load_qxs3(const IOPath<QXS3Path_>& path, SessionFactory& factory,
                                   const KestUtil::ProgressObserver::CancelState& cancel,
                                   const SessionBlockReaders& readers,
                                   SessionReadFollower* follower) {
  std::unique_ptr<Session> session = factory.create();
  session->reset_domains();
  std::vector<char> buffer(kLoadBufferBytes, 0);
  std::ifstream in;
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  in.open(path.path, std::ios::binary);
  if (!in) return nullptr;
  try {
    deserialize(in, *session, [&cancel] { return cancel.is_cancelled(); }, readers, follower);
  } catch (...) {
    if (follower != nullptr) follower->settle();
    throw;
  }
  return session;
}

void save_qxs3(const IOPath<QXS3Path_>& path, const Session& session,
               const SessionBlockWriters& writers) {
  const KestUtil::ReplaceResult result = KestUtil::write_file_replacing(
      path.path, [&](KestUtil::ReplacementFile& file) {
        // Private before the first byte is written.
        if (::fchmod(file.descriptor(), 0600) != 0) return false;
        std::ofstream out;
        out.exceptions(std::ios::failbit | std::ios::badbit);
        out.open(file.path(), std::ios::binary | std::ios::trunc);
        serialize(out, session, KestUtil::never_cancel, writers);
        out.close();
        return true;
      });
  if (!result) {
    throw std::filesystem::filesystem_error(
        "save", path.path,
        result.error ? result.error : std::make_error_code(std::errc::io_error));
  }
}

}  // namespace QuorlitexCore::IO
