#pragma once
// The session file (".qxs3"): a header, a table of five block descriptors and five blocks,
// each the LZ4-compressed image of what one content function writes.
//
//   0      int32 format version
//   4      int32 program version (formats above 71 only)
//   8 (4)  uint32 reserved
//   12 (8) five descriptors {int64 offset, uint64 size (all ones)}
//   92 (88) the blocks: a BlockCompressionInfo record, then the chunks

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorlitexCore/src/IO/IOPath.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/serialization/Archive.h"
#include "foundation/serialization/SerializerException.h"
#include "foundation/serialization/TypeName.h"

namespace QuorlitexCore {
class Session;
class SessionFactory;
}  // namespace QuorlitexCore

namespace QuorlitexCore::IO {

// Rejections by format version.
class SessionFromOldVersion : public std::runtime_error {
 public:
  SessionFromOldVersion() : std::runtime_error("session from old version") {}
};
class SessionCouldNotBeLoaded : public std::runtime_error {
 public:
  SessionCouldNotBeLoaded() : std::runtime_error("session could not be loaded") {}
};
class SessionFromNewerVersion : public std::runtime_error {
 public:
  SessionFromNewerVersion() : std::runtime_error("session from newer version") {}
};

// A read of the session file that failed: the reader's own exception (same what()), plus
// where it failed and why, for a reason a person can read.
class SessionReadFailure : public KestUtil::SerializerException {
 public:
  enum class Kind { EndsEarly, Damaged };
  static constexpr int kHeader = -1;
  static constexpr int kUnknownBlock = -2;

  SessionReadFailure(const KestUtil::SerializerException& failure, Kind kind, int block = kHeader)
      : KestUtil::SerializerException(failure), kind(kind), block(block) {}

  // "the block 3 of 5 ends early", "the file ends early, inside its header", ...
  std::string reason() const;

  Kind kind;
  int block;  // 0-based; kHeader for the header and the block table
};

// A block has no content function in the table handed to the reader or writer.
class MissingSessionBlockContent : public std::logic_error {
 public:
  explicit MissingSessionBlockContent(int block);
};

// Program version assumed for files that do not store one (formats up to 71).
inline constexpr ProductVersion kUnstoredProductVersion{3012};
inline constexpr int kSessionBlockCount = 5;

struct SessionIOHeader {
  std::int32_t version = 0;
  ProductVersion product_version = kUnstoredProductVersion;
  std::uint32_t reserved = 0;
};

struct SessionIOBlockDescriptor {
  std::int64_t offset = 0;
  std::uint64_t size = ~std::uint64_t{0};
};

struct SessionIOBlockTable {
  // Descriptor i starts as offset 0xCAFECAF4 + i.
  SessionIOBlockTable();
  std::array<SessionIOBlockDescriptor, kSessionBlockCount> blocks;
};

struct CompressionChunk {
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
};

struct BlockCompressionInfo {
  // Stored as read, without a range test.
  enum Version : std::int32_t { ChunkTable = 1, ChunkStream = 1000 };
  enum CompressionType : std::int32_t { LZ4 = 1 };

  Version version = ChunkStream;
  CompressionType compression_type = LZ4;
  std::uint64_t total_size = 0;
  // Written and read only for version 1; the compressor fills it for both versions.
  std::vector<CompressionChunk> chunks;
  std::uint64_t chunk_count = 0;         // other versions
};

struct CompressionConfig {
  BlockCompressionInfo::CompressionType type = BlockCompressionInfo::LZ4;
  std::uint64_t max_chunk_size = 0x7E000000;
  bool legacy_chunk_table = false;
};

// Largest chunk input of a compression type: 0x7E000000 for LZ4, 0 for others.
std::uint64_t chunk_limit(BlockCompressionInfo::CompressionType type);

struct CompressedBlock {
  BlockCompressionInfo info;
  std::vector<std::vector<char>> chunks;
};

CompressedBlock compress_block(const char* data, std::size_t size, const CompressionConfig& config);

// Reads exactly n bytes into the buffer; false when fewer were available.
using BlockByteReader = std::function<bool(char* buffer, std::size_t n)>;

// The block's content. `available` is how many bytes the file holds from the first chunk
// on: chunk sizes and the total size are checked against it and against each other before
// anything is allocated for them; damage throws KestUtil::SerializerException (Read) naming
// BlockCompressionInfo.
std::vector<char> decompress_block(const BlockCompressionInfo& info, const BlockByteReader& read,
                                   std::uint64_t available);

using BlockInputArchive = SessionSerializerArchive<KestUtil::ArrayInputStream>;
using BlockOutputArchive = SessionSerializerArchive<VectorOutputStream>;
using BlockReaderFunction = void (*)(Session&, BlockInputArchive&);
using BlockReader = std::function<void(Session&, BlockInputArchive&)>;
using BlockWriter = std::function<void(const Session&, BlockOutputArchive&)>;
using SessionBlockReaders = std::array<BlockReader, kSessionBlockCount>;
using SessionBlockWriters = std::array<BlockWriter, kSessionBlockCount>;

// The program's content functions, block 0 first. A block without one cannot be loaded or
// saved.
const SessionBlockReaders& session_block_readers();
const SessionBlockWriters& session_block_writers();

// Reads one block at the descriptor's offset and hands its content to `reader`.
void handle_session_block(const SessionIOBlockDescriptor& descriptor,
                          SessionSerializerArchive<std::istream>& archive, Session& session,
                          const BlockReader& reader, const CompressionConfig& config);
// Writes one block at the stream's position, which becomes the descriptor's offset.
void handle_session_block(SessionIOBlockDescriptor& descriptor,
                          SessionSerializerArchive<std::ostream>& archive, const Session& session,
                          const BlockWriter& writer, const CompressionConfig& config);

// Work that may start on a session while the rest of its file is read, from what the blocks
// parsed so far hold. `block_parsed(session, i)` follows the parsing of block i, on the
// reading thread; `settle()` is called before a session whose reading failed is destroyed,
// and returns once that work no longer touches the session.
class SessionReadFollower {
 public:
  virtual ~SessionReadFollower() = default;
  virtual void block_parsed(Session& session, int block) = 0;
  virtual void settle() noexcept = 0;
  // Heard while the geometry block (0) is still being parsed, at most once, before
  // block_parsed(0): the session's combined mesh has its faces, half-edges, vertices and inner
  // loops read and their links found sound, and nothing read after changes them (formats after
  // 70, which remove no deleted parts). What it starts must not outlast settle().
  virtual void mesh_elements_read(Session&) {}
};

// While one lives on a thread, the geometry block's mesh record read there tells `told` once
// its compact elements and inner loops are read and sound (see mesh_elements_read).
class MeshElementsReadHook {
 public:
  explicit MeshElementsReadHook(std::function<void()> told);
  ~MeshElementsReadHook();
  MeshElementsReadHook(const MeshElementsReadHook&) = delete;
  MeshElementsReadHook& operator=(const MeshElementsReadHook&) = delete;

  // Tells the hook living on this thread, if any, once.
  static void tell();

 private:
  std::function<void()> m_told;
  MeshElementsReadHook* m_outer;
};

// A copy of what one block fills in a session, read apart from the session and moved into it
// afterwards, as the block's reader would have filled it.
class BlockContentApart {
 public:
  virtual ~BlockContentApart() = default;
  virtual void read(BlockInputArchive& archive) = 0;
  virtual void apply(Session& session) = 0;
  // After read(): the block is left to the read in turn (nothing of it is used).
  virtual bool declined() const { return false; }
};

// Whether deserialize parses block `block` of a file of this format beside the block before it
// with these readers: the program's own reader of a format whose block reads nothing else of
// the session (the meta data, 1, from format 71 on; the results, 3, from 78 on), or only what
// a block parsed apart before it reads (the domains, 2, from format 71 on, after the meta data
// parsed apart, with the program's own readers of blocks 0 to 2). The session, the failures
// and the polls asked are those of parsing it in turn.
bool block_parsed_beside(const SessionBlockReaders& readers, int block, std::int32_t version);
// For such a block, the copy of the session's members it fills, to read it into; else none.
// The domains read against `before`, the meta data's copy (none: not apart).
std::unique_ptr<BlockContentApart> block_content_apart(const SessionBlockReaders& readers,
                                                       int block, std::int32_t version,
                                                       Session& session,
                                                       const BlockContentApart* before = nullptr);
// The block thread parses the domains apart once the meta data's parse there has ended: the
// block whose parse block `block`'s follows on the same thread, else -1.
int block_parsed_after(int block);
// Runs `work` on the thread that parses block `block` apart, after what was handed there
// before. A block handed to that thread is read in turn by the reading thread when it comes to
// the block before the thread has begun it (say, while `work` still runs there).
std::future<void> run_on_block_thread(int block, std::function<void()> work);

// Reads a whole file from the stream's first byte into a freshly created session. A cancel
// (the poll answering true) stops reading without an error. The follower, when given, hears
// of every block parsed.
void deserialize(std::istream& in, Session& session, std::function<bool()> cancel_poll,
                 const SessionBlockReaders& readers = session_block_readers(),
                 SessionReadFollower* follower = nullptr);
// Writes a whole file from the stream's position, which must be the file's first byte.
void serialize(std::ostream& out, const Session& session, std::function<bool()> cancel_poll,
               const SessionBlockWriters& writers = session_block_writers());

// A new session from the factory filled from the file; empty when the file cannot be opened.
// A follower is settled before a session whose reading throws is destroyed.
std::unique_ptr<Session> load_qxs3(const IOPath<QXS3Path_>& path, SessionFactory& factory,
                                   const KestUtil::ProgressObserver::CancelState& cancel,
                                   const SessionBlockReaders& readers = session_block_readers(),
                                   SessionReadFollower* follower = nullptr);

// Writes the file beside the path under a unique name (mode 0600), syncs it and renames it
// over the path: on any failure the previous file stays as it was and nothing is left
// behind. Throws what the writing throws, or std::filesystem::filesystem_error.
void save_qxs3(const IOPath<QXS3Path_>& path, const Session& session,
               const SessionBlockWriters& writers = session_block_writers());

}  // namespace QuorlitexCore::IO

namespace KestUtil {
template <>
struct TypeName<QuorlitexCore::IO::SessionIOHeader>
    : NamedAs<"struct QuorlitexCore::IO::SessionIOHeader"> {};
template <>
struct TypeName<QuorlitexCore::IO::SessionIOBlockDescriptor>
    : NamedAs<"struct QuorlitexCore::IO::SessionIOBlockDescriptor"> {};
template <>
struct TypeName<QuorlitexCore::IO::SessionIOBlockTable>
    : NamedAs<"struct QuorlitexCore::IO::SessionIOBlockTable"> {};
template <>
struct TypeName<QuorlitexCore::IO::CompressionChunk>
    : NamedAs<"struct QuorlitexCore::IO::CompressionChunk"> {};
template <>
struct TypeName<QuorlitexCore::IO::BlockCompressionInfo>
    : NamedAs<"struct QuorlitexCore::IO::BlockCompressionInfo"> {};
}  // namespace KestUtil
