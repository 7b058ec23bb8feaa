#include "QuorlitexCore/src/IO/SessionFile.h"

#include <lz4.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <system_error>

#include "QuorlitexCore/src/IO/SessionArchive.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/serialization/SerializerException.h"
#include "foundation/serialization/Streams.h"

namespace QuorlitexCore::IO {

namespace {

constexpr std::int32_t kOldestReadable = 62;
constexpr std::int32_t kOldestKnown = 56;
constexpr std::int32_t kLastWithoutProductVersion = 71;
constexpr std::uint64_t kLz4ChunkLimit = 0x7E000000;
// LZ4 yields fewer than 255 bytes per compressed byte.
constexpr std::uint64_t kLz4MaxRatio = 255;
constexpr std::size_t kLoadBufferBytes = 10241;

[[noreturn]] void damaged_block() {
  KestUtil::detail::throw_failure(true, &KestUtil::TypeName<BlockCompressionInfo>::append);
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
    damaged_block();
  info.version = static_cast<BlockCompressionInfo::Version>(version);
  info.compression_type = static_cast<BlockCompressionInfo::CompressionType>(type);
  if (info.version == BlockCompressionInfo::ChunkTable) {
    std::uint32_t count = 0;
    if (!read_raw(in, count)) damaged_block();
    if (times(count, sizeof(CompressionChunk)) > bytes_left(in, file_size)) damaged_block();
    info.chunks.resize(count);
    for (CompressionChunk& chunk : info.chunks) {
      if (!read_raw(in, chunk.compressed_size) || !read_raw(in, chunk.uncompressed_size))
        damaged_block();
    }
  } else {
    if (!read_raw(in, info.chunk_count)) damaged_block();
    // Every chunk brings its own 16-byte record.
    if (times(info.chunk_count, sizeof(CompressionChunk)) > bytes_left(in, file_size))
      damaged_block();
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

}  // namespace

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

std::vector<char> decompress_block(const BlockCompressionInfo& info, const BlockByteReader& read,
                                   std::uint64_t available) {
  const bool table = info.version == BlockCompressionInfo::ChunkTable;
  const std::uint64_t count = table ? info.chunks.size() : info.chunk_count;
  if (info.compression_type != BlockCompressionInfo::LZ4) damaged_block();
  if (times(available, kLz4MaxRatio) < info.total_size) damaged_block();
  if (!table && times(count, sizeof(CompressionChunk)) > available) damaged_block();
  if (table) {
    std::uint64_t compressed = 0, uncompressed = 0;
    for (const CompressionChunk& c : info.chunks) {
      compressed += std::min(c.compressed_size, available);
      uncompressed += std::min(c.uncompressed_size, info.total_size);
    }
    if (compressed > available || uncompressed < info.total_size ||
        times(compressed, kLz4MaxRatio) < info.total_size)
      damaged_block();
  }

  std::vector<char> output;
  std::vector<char> compressed;
  std::uint64_t position = 0, compressed_total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    CompressionChunk chunk;
    if (table) {
      chunk = info.chunks[i];
    } else {
      if (available < sizeof(CompressionChunk)) damaged_block();
      char record[sizeof(CompressionChunk)];
      if (!read(record, sizeof record)) damaged_block();
      std::memcpy(&chunk.compressed_size, record, 8);
      std::memcpy(&chunk.uncompressed_size, record + 8, 8);
      available -= sizeof(CompressionChunk);
    }
    if (chunk.compressed_size > available || chunk.compressed_size > compress_bound(kLz4ChunkLimit))
      damaged_block();
    available -= chunk.compressed_size;
    compressed_total += chunk.compressed_size;

    compressed.resize(static_cast<std::size_t>(chunk.compressed_size));
    if (!read(compressed.data(), compressed.size())) damaged_block();
    const std::uint64_t capacity =
        std::min({info.total_size - position, compress_bound(chunk.uncompressed_size),
                  times(chunk.compressed_size, kLz4MaxRatio)});
    output.resize(static_cast<std::size_t>(position + capacity));
    const int produced = LZ4_decompress_safe(compressed.data(), output.data() + position,
                                             static_cast<int>(compressed.size()),
                                             static_cast<int>(capacity));
    // A chunk yields exactly what it declares: a short one would leave the block's end as
    // zeros, which no writer produces.
    if (produced < 0 || static_cast<std::uint64_t>(produced) != chunk.uncompressed_size)
      damaged_block();
    position += static_cast<std::uint64_t>(produced);
    output.resize(static_cast<std::size_t>(position));
  }
  // The chunks together yield the whole content, no more and no less.
  if (position != info.total_size || times(compressed_total, kLz4MaxRatio) < info.total_size)
    damaged_block();
  return output;
}

void handle_session_block(const SessionIOBlockDescriptor& descriptor,
                          SessionSerializerArchive<std::istream>& archive, Session& session,
                          const BlockReader& reader, const CompressionConfig&) {
  if (archive.cancel_requested()) return;
  std::istream& in = *archive.stream;
  const std::uint64_t file_size = stream_size(in);
  if (descriptor.offset < 0 || static_cast<std::uint64_t>(descriptor.offset) > file_size) {
    KestUtil::detail::throw_failure(true,
                                    &KestUtil::TypeName<SessionIOBlockDescriptor>::append);
  }
  in.clear();
  in.seekg(descriptor.offset);
  if (archive.cancel_requested()) return;
  const BlockCompressionInfo info = read_compression_info(in, file_size);
  if (archive.cancel_requested()) return;

  const std::vector<char> content = decompress_block(
      info,
      [&in](char* buffer, std::size_t n) {
        in.read(buffer, static_cast<std::streamsize>(n));
        return static_cast<bool>(in);
      },
      bytes_left(in, file_size));

  KestUtil::ArrayInputStream stream(content.data(), content.size());
  BlockInputArchive block(stream, archive.cancel_requested, archive.version);
  reader(session, block);
}

void handle_session_block(SessionIOBlockDescriptor& descriptor,
                          SessionSerializerArchive<std::ostream>& archive, const Session& session,
                          const BlockWriter& writer, const CompressionConfig& config) {
  if (archive.cancel_requested()) return;
  std::ostream& out = *archive.stream;
  descriptor.offset = static_cast<std::int64_t>(out.tellp());

  VectorOutputStream stream;
  {
    BlockOutputArchive block(stream, archive.cancel_requested, archive.version);
    writer(session, block);
  }
  const std::vector<char> bytes = std::move(stream.bytes);
  const CompressedBlock compressed = compress_block(bytes.data(), bytes.size(), config);

  write_compression_info(out, compressed.info);
  for (std::size_t i = 0; i < compressed.chunks.size(); ++i) {
    if (!config.legacy_chunk_table) {
      write_raw(out, compressed.info.chunks[i].compressed_size);
      write_raw(out, compressed.info.chunks[i].uncompressed_size);
      if (!out) failed_write<CompressionChunk>();
    }
    out.write(compressed.chunks[i].data(), static_cast<std::streamsize>(compressed.chunks[i].size()));
  }
  if (!out) failed_write<BlockCompressionInfo>();
}

void deserialize(std::istream& in, Session& session, std::function<bool()> cancel_poll,
                 const SessionBlockReaders& readers) {
  char magic[3] = {};
  in.read(magic, sizeof magic);
  if (in.gcount() == 3 && std::memcmp(magic, "QXS", 3) == 0) throw SessionFromOldVersion();
  in.clear();
  in.seekg(0);

  session.reset_domains();

  SessionIOHeader header;
  SessionIOBlockTable table;
  {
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
  for (int i = 0; i < kSessionBlockCount; ++i) {
    const CompressionConfig config{BlockCompressionInfo::LZ4, chunk_limit(BlockCompressionInfo::LZ4),
                                   false};
    handle_session_block(table.blocks[i], archive, session, readers[i], config);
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
                                   const SessionBlockReaders& readers) {
  std::unique_ptr<Session> session = factory.create();
  session->reset_domains();
  std::vector<char> buffer(kLoadBufferBytes, 0);
  std::ifstream in;
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  in.open(path.path, std::ios::binary);
  if (!in) return nullptr;
  deserialize(in, *session, [&cancel] { return cancel.is_cancelled(); }, readers);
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
