/*
 * Exercises the session file container from single encoded values up to files on disk, mostly with
 * one int32 per block in place of real session content. BlockProbe supplies the tables of content
 * functions that deserialize, serialize, load_qxs3 and save_qxs3 call, so a test can tell which
 * blocks were reached, in what state the read stopped and what came back. Files for older forms
 * and for damage are assembled by hand with int_blocks and session_file, then altered at fixed
 * byte offsets; written files are examined the other way round, through field. The tests rely on
 * block i holding 100 + i, so a block delivered to the wrong reader shows as a wrong number.
 */
#include "QuorlitexCore/src/IO/SessionFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "QuorlitexCore/src/IO/SessionArchive.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "SessionFileBuilder.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"

namespace {

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using namespace QuorlitexCoreTest;
namespace fs = std::filesystem;

// Content functions that read or write one int32 per block (block i holds 100 + i) and
// record what they saw.
struct BlockProbe {
  // Stays empty for a block that was not reached, whose reader threw, or whose archive was
  // cancelled before the value moved.
  std::array<std::optional<std::int32_t>, 5> values;
  // Counts calls begun, not completed: the count rises before on_read runs, so a block whose
  // reader throws or is cancelled still shows 1.
  std::array<int, 5> calls{};
  std::function<void(int)> on_read;  // runs before a block's value is read

  // The functions capture this, so the probe must outlive the table and must not be moved while a
  // read uses it.
  SessionBlockReaders readers() {
    SessionBlockReaders r;
    for (int i = 0; i < 5; ++i) {
      r[i] = [this, i](Session&, BlockInputArchive& a) {
        ++calls[i];
        // A hook that throws here acts as a failing reader, and one that sets a cancel flag acts
        // as a user cancelling in the middle of this block, because the value has not been read
        // yet.
        if (on_read) on_read(i);
        // A cancelled archive leaves its target untouched, so -1 surviving the read means nothing
        // was moved. The stored values are 100 to 104 and cannot be mistaken for it.
        std::int32_t v = -1;
        KestUtil::serialize(v, a);
        if (v != -1) values[i] = v;
      };
    }
    return r;
  }

  // The writers capture just the block index and need no probe object, so a test can replace one
  // entry of the returned table and keep the others.
  static SessionBlockWriters writers() {
    SessionBlockWriters w;
    for (int i = 0; i < 5; ++i)
      w[i] = [i](const Session&, BlockOutputArchive& a) { KestUtil::serialize(std::int32_t{100 + i}, a); };
    return w;
  }
};

// Version 1000 puts a pair of sizes before each chunk, version 1 gathers them in a table inside
// the record. With 1000 a block here takes 45 bytes: 24 of record, 16 of sizes, one LZ4 token and
// the four bytes of the int32. Tests that damage a block count their offsets from this layout.
std::array<std::string, 5> int_blocks(std::int32_t version = 1000) {
  std::array<std::string, 5> blocks;
  for (int i = 0; i < 5; ++i) blocks[i] = block_bytes({{le<std::int32_t>(100 + i)}, version});
  return blocks;
}

// The poll defaults to never cancelling. Exceptions from the read or from a block's function pass
// through to the caller, and the session and probe keep what was done up to then.
void load(const std::string& bytes, Session& session, BlockProbe& probe,
          std::function<bool()> poll = KestUtil::never_cancel) {
  std::istringstream in(bytes);
  deserialize(in, session, std::move(poll), probe.readers());
}

// Writes with the probe's functions, so the session's own content does not reach the blocks, and
// saving through a path can be compared with this byte for byte.
std::string written_file(const Session& session) {
  std::ostringstream out;
  serialize(out, session, KestUtil::never_cancel, BlockProbe::writers());
  return out.str();
}

// Copies the bytes out because offsets in the file need not be aligned for T. There is no bounds
// check: the caller must know that offset + sizeof(T) lies within the string.
template <class T>
T field(const std::string& bytes, std::size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof(T));
  return v;
}

// ---- shared encodings ------------------------------------------------------------------

template <class T>
std::string encode(const T& value) {
  // The archive writes straight into a byte vector, so the result is the bare encoding, without
  // block record or compression.
  VectorOutputStream s;
  BlockOutputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
  KestUtil::serialize(value, a);
  return std::string(s.bytes.begin(), s.bytes.end());
}

// The starting value can be given, which lets a test show that reading replaces what was there and
// does not merely leave a default in place.
template <class T>
T decode(const std::string& bytes, T value = {}) {
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
  KestUtil::serialize(value, a);
  return value;
}

TEST(SessionArchiveEncoding, SharedValuesHaveTheirStoredForms) {
  using Id = std::optional<KestElectrics::ElectricEntityId>;
  // An optional is one presence byte followed by the value when there is one: 01, then 5 as a
  // little-endian int32. An absent one is the single byte 00. The lengths are passed explicitly
  // because the literals contain zero bytes, which would otherwise end the string.
  EXPECT_EQ(encode(Id{5}), std::string("\x01\x05\x00\x00\x00", 5));
  EXPECT_EQ(encode(Id{}), std::string("\x00", 1));
  EXPECT_EQ(decode<Id>(std::string("\x01\x05\x00\x00\x00", 5)), Id{5});
  // Starts from an id of 9, so the stored absence has to clear a value already present.
  EXPECT_EQ(decode<Id>(std::string("\x00", 1), Id{9}), Id{});

  // A wide string is stored as a 32-bit character count and two bytes per character, whatever the
  // size of wchar_t in memory: 4 + 2 * 2 = 8 bytes for two letters.
  EXPECT_EQ(encode(std::wstring(L"ab")), std::string("\x02\0\0\0a\0b\0", 8));
  EXPECT_EQ(encode(std::wstring()), std::string(4, '\0'));
  EXPECT_EQ(decode<std::wstring>(std::string("\x02\0\0\0a\0b\0", 8)), L"ab");

  // Sets are written in ascending order after their count, so {3, 1} gives 2, 1, 3 and equal sets
  // give equal bytes.
  EXPECT_EQ(encode(std::set<int>{3, 1}), le<std::uint32_t>(2) + le<std::int32_t>(1) + le<std::int32_t>(3));
  // Reading takes elements in any order and folds duplicates: a count of 3 with 7, 7, 1 yields a
  // set of two. The count is therefore the number of stored elements, not the resulting size.
  EXPECT_EQ(decode<std::set<int>>(le<std::uint32_t>(3) + le<std::int32_t>(7) + le<std::int32_t>(7) +
                                  le<std::int32_t>(1)),
            (std::set<int>{1, 7}));
  EXPECT_EQ(encode(ProductVersion{3016}), le<std::int32_t>(3016));
}

// The int32 uses up the four bytes exactly, so the char after it is the first value with nothing
// left to read.
TEST(SessionArchiveEncoding, ReadingPastTheContentFailsNamingTheType) {
  const std::string content = le<std::int32_t>(42);
  KestUtil::ArrayInputStream s(content.data(), content.size());
  BlockInputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
  std::int32_t v = 0;
  KestUtil::serialize(v, a);
  EXPECT_EQ(v, 42);
  char extra = 0;
  try {
    KestUtil::serialize(extra, a);
    FAIL() << "no exception";
  } catch (const KestUtil::SerializerException& e) {
    EXPECT_NE(std::string(e.what()).find("(Read)"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("<char>"), std::string::npos);
  }
}

// Cancelling is silent in both directions: no exception, no byte consumed or produced, and the
// target keeps its old value. Code that reads after a cancel must not take its variables for
// loaded data.
TEST(SessionArchiveEncoding, CancelledArchiveMovesNothing) {
  const std::string content = le<std::int32_t>(42);
  KestUtil::ArrayInputStream in(content.data(), content.size());
  BlockInputArchive reader(in, [] { return true; }, kSessionFormatVersion);
  std::int32_t v = 7;
  KestUtil::serialize(v, reader);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(in.position(), 0u);

  VectorOutputStream out;
  BlockOutputArchive writer(out, [] { return true; }, kSessionFormatVersion);
  // Not even the length in front of the characters is written, so the vector stays completely
  // empty.
  KestUtil::serialize(std::wstring(L"x"), writer);
  EXPECT_TRUE(out.bytes.empty());
}

TEST(SessionArchiveEncoding, WrappersKeepVersionStreamAndPoll) {
  VectorOutputStream out;
  int polls = 0;
  // The versions 73 and 66 used here differ from the current format, so a wrapper that fell back
  // to kSessionFormatVersion and ignored its base would be noticed.
  BlockOutputArchive base(out, [&polls] { ++polls; return false; }, 73);
  auto session = create_session();
  const ArchiveWithSession<VectorOutputStream, const Session> with_session(base, *session);
  ArchiveWithComputationalMesh<VectorOutputStream, const KestGeometry::KestMesh> with_mesh(
      base, session->m_model);
  EXPECT_EQ(with_session.version, 73);
  EXPECT_EQ(with_mesh.version, 73);
  EXPECT_EQ(with_session.stream, &out);
  EXPECT_EQ(with_session.session, session.get());
  KestUtil::serialize(std::int32_t{1}, with_mesh);
  // The counter belongs to the base archive's poll. One int32 sent through the wrapper raises it
  // to exactly 1, which shows both that the wrapper asks the same function and that it asks once
  // for such a value.
  EXPECT_EQ(polls, 1);

  const std::string bytes;
  KestUtil::ArrayInputStream in(bytes.data(), 0);
  BlockInputArchive input(in, KestUtil::never_cancel, 66);
  ArchiveWithDeletedParts<KestUtil::ArrayInputStream> deleted(input);
  // The set is filled before the mesh wrapper is built on this archive; the wrapper has to come
  // out holding the same deleted parts, as the readers behind it depend on them.
  deleted.deleted_parts = {4};
  KestGeometry::KestMesh& mesh = session->m_model;
  ArchiveWithComputationalMesh<KestUtil::ArrayInputStream, KestGeometry::KestMesh> reading(deleted, mesh);
  EXPECT_EQ(reading.version, 66);
  EXPECT_EQ(reading.deleted_parts, std::set<int>{4});

  // The domains are reset before a wrapper takes the current one, because the checks below compare
  // addresses and need the domain to stay where it is.
  session->reset_domains();
  const ArchiveWithSession<KestUtil::ArrayInputStream, Session> in_session(input, *session);
  const ArchiveWithDomain<KestUtil::ArrayInputStream, Session, KestElectrics::Domain> in_domain(
      in_session, session->current_domain());
  EXPECT_EQ(in_domain.version, 66);
  EXPECT_EQ(in_domain.session, session.get());
  EXPECT_EQ(in_domain.domain, &session->current_domain());
  VisibilityState state;
  const ArchiveWithVisibilityState<KestUtil::ArrayInputStream> in_state(input, state);
  EXPECT_EQ(in_state.version, 66);
  EXPECT_EQ(in_state.visibility_state, &state);
}

// ---- the container -----------------------------------------------------------------------

TEST(SessionFileWriting, LayoutOfAWrittenFile) {
  // Offsets in the header: format at 0, product version at 4, a reserved word at 8, then from 12
  // the table with five entries of 16 bytes, an offset and a field of all ones.
  auto session = create_session();
  const std::string file = written_file(*session);
  EXPECT_EQ(field<std::int32_t>(file, 0), 80);
  EXPECT_EQ(field<std::int32_t>(file, 4), kProductVersion.value);
  // The first block starts right behind the table: 12 + 5 * 16 = 92.
  EXPECT_EQ(field<std::int64_t>(file, 12), 92);
  for (int i = 0; i < 5; ++i) {
    const std::int64_t offset = field<std::int64_t>(file, 12 + 16 * i);
    EXPECT_EQ(field<std::uint64_t>(file, 20 + 16 * i), ~0ull) << i;
    // Asserted, not merely expected, because field reads at this offset without checking it.
    ASSERT_LT(static_cast<std::size_t>(offset), file.size());
    EXPECT_EQ(field<std::int32_t>(file, offset), 1000) << i;        // record version
    EXPECT_EQ(field<std::uint64_t>(file, offset + 8), 4u) << i;     // total size
    EXPECT_EQ(field<std::uint64_t>(file, offset + 16), 1u) << i;    // one chunk
  }

  // The bytes are read back as well, since offsets that look right could still lead a reader to
  // the wrong block.
  BlockProbe probe;
  auto loaded = create_session();
  load(file, *loaded, probe);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(probe.values[i], 100 + i);
  EXPECT_EQ(loaded->m_product_version, kProductVersion);
  // Writing the same session twice gives the same bytes.
  EXPECT_EQ(written_file(*session), file);
}

TEST(SessionFileWriting, CompressibleContentRoundTrips) {
  std::vector<double> values(50000);
  // The pattern repeats after 97 doubles, 776 bytes, which is well inside the 64 KB that LZ4 looks
  // back, so matches are there to be found. The 400000 bytes must shrink to under 100000 for the
  // check below.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 97) * 0.5;
  SessionBlockWriters writers = BlockProbe::writers();
  writers[2] = [&](const Session&, BlockOutputArchive& a) { KestUtil::serialize(values, a); };
  auto session = create_session();
  std::ostringstream out;
  serialize(out, *session, KestUtil::never_cancel, writers);
  EXPECT_LT(out.str().size(), values.size() * sizeof(double) / 4);  // LZ4 found the repeats

  std::vector<double> back;
  BlockProbe probe;
  // Block 2 alone is exchanged here as it was among the writers; the remaining blocks still go
  // through the probe, so the large block sits between small ones.
  SessionBlockReaders readers = probe.readers();
  readers[2] = [&](Session&, BlockInputArchive& a) { KestUtil::serialize(back, a); };
  std::istringstream in(out.str());
  deserialize(in, *session, KestUtil::never_cancel, readers);
  EXPECT_EQ(back, values);
}

TEST(SessionFileWriting, ChunksSplitExactlyAtTheLimit) {
  const std::string content = "0123456789";
  struct Case {
    std::uint64_t max_chunk;
    std::vector<std::uint64_t> sizes;
  };
  // Covers a remainder (4, 4, 2), an exact division without an empty chunk at the end (5, 5), a
  // limit equal to the content, one above it, and the smallest limit, which makes ten chunks of
  // one byte.
  for (const Case& c : {Case{4, {4, 4, 2}}, Case{5, {5, 5}}, Case{10, {10}}, Case{11, {10}},
                        Case{1, std::vector<std::uint64_t>(10, 1)}}) {
    // The older record form must cut the content at the same places; it differs just in where the
    // sizes are stored.
    for (bool legacy : {false, true}) {
      const CompressedBlock b = compress_block(content.data(), content.size(), {BlockCompressionInfo::LZ4, c.max_chunk, legacy});
      ASSERT_EQ(b.info.chunks.size(), c.sizes.size()) << c.max_chunk;
      EXPECT_EQ(b.chunks.size(), c.sizes.size());
      EXPECT_EQ(b.info.chunk_count, c.sizes.size());
      EXPECT_EQ(b.info.total_size, 10u);
      EXPECT_EQ(b.info.version, legacy ? BlockCompressionInfo::ChunkTable : BlockCompressionInfo::ChunkStream);
      for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        EXPECT_EQ(b.info.chunks[i].uncompressed_size, c.sizes[i]);
        EXPECT_EQ(b.info.chunks[i].compressed_size, b.chunks[i].size());
      }
      // Back again, through both record forms.
      std::string stream;
      for (std::size_t i = 0; i < b.chunks.size(); ++i) {
        // In the chunk stream form the two sizes stand before each chunk's data. In the table form
        // they belong to the record, which is passed separately as b.info, so the stream holds
        // compressed bytes and nothing else.
        if (!legacy) stream += le(b.info.chunks[i].compressed_size) + le(b.info.chunks[i].uncompressed_size);
        stream += std::string(b.chunks[i].begin(), b.chunks[i].end());
      }
      std::size_t at = 0;
      const auto read = [&](char* buffer, std::size_t n) {
        // Gives all n bytes or none: a short stream returns false and leaves the position alone.
        // Since at never passes the end, the subtraction cannot wrap around.
        if (n > stream.size() - at) return false;
        std::memcpy(buffer, stream.data() + at, n);
        at += n;
        return true;
      };
      const std::vector<char> back = decompress_block(b.info, read, stream.size());
      EXPECT_EQ(std::string(back.begin(), back.end()), content);
    }
  }
  // No content means no chunks, not one empty chunk, and the null pointer is accepted because the
  // size is zero.
  EXPECT_TRUE(compress_block(nullptr, 0, {}).chunks.empty());
  // This is the largest input LZ4 compresses in one call. A type without a known compressor has a
  // limit of 0, so no chunk size fits it.
  EXPECT_EQ(chunk_limit(BlockCompressionInfo::LZ4), 0x7E000000u);
  EXPECT_EQ(chunk_limit(static_cast<BlockCompressionInfo::CompressionType>(2)), 0u);
}

TEST(SessionFileReading, FormatVersionsDecide) {
  enum Outcome { Old, NotLoadable, Newer, Read };
  struct Case {
    std::string file;
    Outcome outcome;
  };
  // Letters in place of the format number mark the oldest files. Read as an int32 they give
  // 5462097, far above the current format, so they have to be recognised before the numbers are
  // compared; otherwise such a file would be reported as newer.
  std::string legacy = session_file(80, 3016, int_blocks());
  legacy.replace(0, 3, "QXS");
  // The cases stand on both sides of each border: up to 55 is old, 56 to 61 is refused as not
  // loadable, 62 up to the current format is read, and one above it is newer.
  const std::vector<Case> cases = {
      {legacy, Old},
      {session_file(55, 3016, int_blocks()), Old},
      {session_file(56, 3016, int_blocks()), NotLoadable},
      {session_file(61, 3016, int_blocks()), NotLoadable},
      {session_file(62, 3016, int_blocks()), Read},
      {session_file(kSessionFormatVersion, 3016, int_blocks()), Read},
      {session_file(kSessionFormatVersion + 1, 3016, int_blocks()), Newer},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    auto session = create_session();
    BlockProbe probe;
    switch (cases[k].outcome) {
      case Old: EXPECT_THROW(load(cases[k].file, *session, probe), SessionFromOldVersion); break;
      case NotLoadable: EXPECT_THROW(load(cases[k].file, *session, probe), SessionCouldNotBeLoaded); break;
      case Newer: EXPECT_THROW(load(cases[k].file, *session, probe), SessionFromNewerVersion); break;
      case Read:
        load(cases[k].file, *session, probe);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(probe.values[i], 100 + i);
        break;
    }
    if (cases[k].outcome != Read) {
      // A refused format must be turned away from the header alone, before a content function has
      // touched the session.
      EXPECT_EQ(probe.calls, (std::array<int, 5>{}));
    }
  }
  EXPECT_STREQ(SessionFromOldVersion().what(), "session from old version");
  EXPECT_STREQ(SessionCouldNotBeLoaded().what(), "session could not be loaded");
  EXPECT_STREQ(SessionFromNewerVersion().what(), "session from newer version");
}

TEST(SessionFileReading, OlderHeaderAndRecordForms) {
  // Format 71: no program version, the table at offset 8.
  const std::string old = session_file(71, 0, int_blocks());
  // Without the product version the header is 8 bytes, so the table ends and the first block
  // begins at 8 + 80 = 88.
  EXPECT_EQ(field<std::int64_t>(old, 8), 88);
  auto session = create_session();
  BlockProbe probe;
  load(old, *session, probe);
  // The product argument of 0 never reaches a format 71 file; the session gets the marker for a
  // version that was not stored.
  EXPECT_EQ(session->m_product_version, kUnstoredProductVersion);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(probe.values[i], 100 + i);

  // Chunk table inside the record (version 1), split over several chunks, blocks in any order.
  std::array<std::string, 5> blocks;
  for (int i = 0; i < 5; ++i) {
    const std::string v = le<std::int32_t>(100 + i);
    // The four bytes are cut 1, 2, 1, so the int32 crosses two chunk borders and is right just
    // when the chunks are joined in order. Odd blocks use the chunk table, even ones the chunk
    // stream.
    blocks[i] = block_bytes({{v.substr(0, 1), v.substr(1, 2), v.substr(3)}, i % 2 ? 1 : 1000});
  }
  auto again = create_session();
  BlockProbe probe1;
  // Block 4 lies first in the file and block 1 last. The offsets in the table must lead the
  // reader, while the content functions still get their own block.
  load(session_file(80, 3016, blocks, {4, 2, 0, 3, 1}), *again, probe1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(probe1.values[i], 100 + i);
}

// Files of different sizes written and read in turn, and on two threads at once: each keeps
// exactly its own content, whatever buffers earlier reads and writes left behind.
TEST(SessionFileReading, SuccessiveFilesKeepTheirOwnBytes) {
  struct Case {
    std::size_t size;
    char seed;
  };
  // Large, small, empty and larger again (above the large-page size), then a repeat.
  const std::vector<Case> cases{{3u << 20, 'a'}, {10, 'b'}, {0, 'c'}, {20u << 20, 'd'}, {10, 'b'}};
  // The bytes depend on seed and size alone, so the expected content can be made again at any
  // time, and leftovers of a file with another seed stand out.
  const auto content = [](const Case& c) {
    std::vector<char> bytes(c.size);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(c.seed + static_cast<char>((i * 7) % 13));
    return bytes;
  };
  const auto write = [&](const Case& c) {
    const std::vector<char> bytes = content(c);
    SessionBlockWriters writers = BlockProbe::writers();
    // Block 0 takes the sized content while blocks 1 to 4 keep their int32, which puts small
    // blocks directly behind a large one.
    writers[0] = [&](const Session&, BlockOutputArchive& a) { KestUtil::serialize(bytes, a); };
    auto session = create_session();
    std::ostringstream out;
    serialize(out, *session, KestUtil::never_cancel, writers);
    return out.str();
  };
  const auto read = [](const std::string& file) {
    // Starts with one element so that reading the empty case has to clear it; with an empty
    // vector, a read that did nothing would pass.
    std::vector<char> back{'x'};
    BlockProbe probe;
    SessionBlockReaders readers = probe.readers();
    readers[0] = [&](Session&, BlockInputArchive& a) { KestUtil::serialize(back, a); };
    auto session = create_session();
    std::istringstream in(file);
    deserialize(in, *session, KestUtil::never_cancel, readers);
    // The last block is checked too, to show that a large first block has not disturbed what
    // follows it.
    EXPECT_EQ(probe.values[4], 104);
    return back;
  };

  std::vector<std::string> files;
  for (const Case& c : cases) files.push_back(write(c));
  EXPECT_EQ(files[1], files[4]);  // the small file after the largest one
  EXPECT_NE(files[0], files[3]);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(read(files[i]), content(cases[i])) << i;

  // A damaged file between two good ones fails alone.
  std::string damaged = files[3];
  // Block 0 holds 20 MiB before compression and the other blocks four bytes each, so half the file
  // ends inside block 0's data.
  damaged.resize(damaged.size() / 2);
  // Good reads on either side of the failing one show that an abandoned read leaves nothing behind
  // that changes the next result.
  EXPECT_EQ(read(files[0]), content(cases[0]));
  EXPECT_THROW(read(damaged), KestUtil::SerializerException);
  EXPECT_EQ(read(files[1]), content(cases[1]));

  // Two threads reading and writing at once.
  std::atomic<int> wrong{0};
  // Compares against the files made earlier, which both threads merely read. Each call builds its
  // own session, streams and tables, so whatever the threads still share lies inside the library.
  const auto work = [&](std::size_t first) {
    for (int round = 0; round < 3; ++round) {
      for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::size_t i = (first + k) % cases.size();
        // The read is tried when the write agreed, and a round counts at most once per case,
        // whichever half went wrong.
        if (write(cases[i]) != files[i] || read(files[i]) != content(cases[i])) ++wrong;
      }
    }
  };
  // Starting at cases 2 and 0 keeps the threads on different sizes, so a buffer mixed up between
  // them would show as wrong length or content.
  std::thread other(work, 2);
  work(0);
  other.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Serves bytes through a get area of at most `window` bytes, refilled as it runs out, so that
// a chunk lies whole in the stream's buffer or not, depending on the window.
class WindowBuffer : public std::streambuf {
 public:
  // The get area starts out empty, so the first read already goes through underflow and respects
  // the window.
  WindowBuffer(std::string bytes, std::size_t window)
      : m_bytes(std::move(bytes)), m_window(window) {
    setg(m_bytes.data(), m_bytes.data(), m_bytes.data());
  }

 protected:
  // The start of the get area stays at the first byte, which makes gptr() minus that start the
  // absolute position. With 10 bytes and a window of 7, successive refills expose 7 bytes, then 3,
  // then report the end.
  int_type underflow() override {
    const std::size_t at = static_cast<std::size_t>(gptr() - m_bytes.data());
    if (at >= m_bytes.size()) return traits_type::eof();
    const std::size_t n = std::min(m_window, m_bytes.size() - at);
    setg(m_bytes.data(), m_bytes.data() + at, m_bytes.data() + at + n);
    return traits_type::to_int_type(*gptr());
  }
  // Moving empties the get area, so the next read exposes a fresh window from the new position.
  // Asking for the position also arrives here, as an offset of 0 from the current one, and has the
  // same effect.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type size = static_cast<off_type>(m_bytes.size());
    const off_type base = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - m_bytes.data()
                                                      : size;
    // Seeking exactly to the end is allowed, which is how a reader can find the size. A refused
    // move returns -1 and leaves the position as it was.
    if (base + off < 0 || base + off > size) return pos_type(off_type(-1));
    char* const at = m_bytes.data() + base + off;
    setg(m_bytes.data(), at, at);
    return pos_type(base + off);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

 private:
  std::string m_bytes;
  std::size_t m_window;
};

// Compressed chunks that the stream's buffer holds whole are decompressed where they lie,
// the others are copied out first: both give the same content, and damaged chunks fail
// alike, for chunks of either record form, blocks in any order and windows that end inside
// a chunk, at its end or beyond it.
TEST(SessionFileReading, ChunksInTheStreamBufferReadAsCopiedOnes) {
  std::string large(300000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<char>((i * 7) % 13 + (i / 5000));
  std::array<std::string, 5> blocks;
  std::array<std::vector<std::string>, 5> pieces;
  for (int i = 0; i < 5; ++i) {
    const std::string v = le<std::int32_t>(100 + i);
    // Chunk sizes differ from block to block, yet each block comes to 4 + 1000 * (i + 1) + (300000
    // - 1000 * i) + 17 = 301021 bytes. The split int32 gives very small chunks, and the 17 bytes
    // need a length byte after the LZ4 token.
    pieces[i] = {v.substr(0, 1), v.substr(1, 2), v.substr(3), large.substr(0, 1000 * (i + 1)),
                 large.substr(i * 1000), std::string(17, static_cast<char>(i))};
    blocks[i] = block_bytes({pieces[i], i % 2 ? 1 : 1000});
  }
  const std::string file = session_file(80, 3016, blocks, {3, 0, 4, 1, 2});
  // The first chunk's token promises a match past its input: in a block with chunk records
  // (after the 24-byte record and the chunk's own 16), and in one with a chunk table.
  std::array<std::string, 5> bad_blocks = blocks;
  bad_blocks[0][24 + 16] = static_cast<char>(0x0F);
  const std::string bad_lz4 = session_file(80, 3016, bad_blocks, {3, 0, 4, 1, 2});
  // Starts again from the intact blocks, so the second file has its single fault in the table
  // form.
  bad_blocks = blocks;
  // Block 1 has an odd index and so a chunk table: 20 bytes of record and six entries of 16 put
  // the first token at byte 116.
  bad_blocks[1][20 + 6 * 16] = static_cast<char>(0x0F);
  const std::string bad_table_lz4 = session_file(80, 3016, bad_blocks, {3, 0, 4, 1, 2});
  std::string truncated = file;
  // Block 2 is the last in the file, and its final chunk takes 19 bytes: token, length byte and 17
  // literals. Cutting 5 leaves the table's offsets valid and breaks that chunk alone.
  truncated.resize(truncated.size() - 5);

  struct Result {
    std::array<std::string, 5> content;
    std::string error;
    // Compares the content gathered before a failure as well as the message, so both ways of
    // reading must stop at the same block with the same words.
    bool operator==(const Result&) const = default;
  };
  const auto read = [](std::istream& in) {
    Result r;
    SessionBlockReaders readers;
    for (int i = 0; i < 5; ++i) {
      readers[i] = [&r, i](Session&, BlockInputArchive& a) {
        // Takes the block's decompressed bytes directly from the stream, without decoding them, so
        // any difference in a single byte counts.
        const KestUtil::ArrayInputStream& s = *a.stream;
        r.content[i].assign(s.data(), s.size());
      };
    }
    auto session = create_session();
    try {
      deserialize(in, *session, KestUtil::never_cancel, readers);
    } catch (const KestUtil::SerializerException& e) {
      r.error = e.what();
    }
    return r;
  };
  for (const std::string* bytes :
       std::vector<const std::string*>{&file, &bad_lz4, &bad_table_lz4, &truncated}) {
    std::istringstream whole(*bytes);
    // A string stream exposes the entire file as its buffer, so this read finds its chunks whole
    // and serves as the reference for the windows below.
    const Result in_place = read(whole);
    if (bytes == &file) {
      EXPECT_TRUE(in_place.error.empty()) << in_place.error;
      for (int i = 0; i < 5; ++i) {
        std::string expected;
        for (const std::string& p : pieces[i]) expected += p;
        EXPECT_EQ(in_place.content[i], expected) << i;
      }
    } else {
      EXPECT_NE(in_place.error.find("BlockCompressionInfo"), std::string::npos) << in_place.error;
    }
    // The smallest compressed chunk has 2 bytes, a token and one literal, so a window of 1 never
    // holds a chunk whole. The windows between hold the small chunks or parts of larger ones, and
    // 1 MiB is more than any block here but less than the file.
    for (const std::size_t window : {1u, 7u, 16u, 40u, 4096u, 1u << 20}) {
      SCOPED_TRACE(window);
      WindowBuffer buffer(*bytes, window);
      std::istream in(&buffer);
      EXPECT_EQ(read(in), in_place);
    }
  }
}

TEST(SessionFileReading, CancelStopsWithoutError) {
  const std::string file = session_file(80, 2999, int_blocks());
  {  // before the table: only the domains are reset
    auto session = create_session();
    BlockProbe probe;
    load(file, *session, probe, [] { return true; });
    EXPECT_EQ(session->get_domains().size(), 1u);
    // The file says 2999, but the session keeps the program's own version: the header's value is
    // not taken over by a read cancelled from the start.
    EXPECT_EQ(session->m_product_version, kProductVersion);
    EXPECT_EQ(probe.calls, (std::array<int, 5>{}));
  }
  {  // during block 2: blocks 0 and 1 complete, the rest skipped
    auto session = create_session();
    BlockProbe probe;
    std::atomic<bool> cancelled{false};
    // The flag goes up inside block 2's function before its value is read. That call counts, its
    // value stays empty, and blocks 3 and 4 are not called.
    probe.on_read = [&](int block) {
      if (block == 2) cancelled = true;
    };
    load(file, *session, probe, KestUtil::cancel_poll(cancelled));
    EXPECT_EQ(probe.values[0], 100);
    EXPECT_EQ(probe.values[1], 101);
    EXPECT_FALSE(probe.values[2].has_value());
    EXPECT_EQ(probe.calls, (std::array<int, 5>{1, 1, 1, 0, 0}));
    // By now the header had been processed, so the product version is the file's even though the
    // read was cut short.
    EXPECT_EQ(session->m_product_version, ProductVersion{2999});
  }
}

// The blocks after the first are read ahead while one is parsed; what the reader sees stays
// that of a block-by-block read: a block's failure or a cancel during it leaves before a damaged block
// after it counts, and a damaged block fails after the blocks before it were parsed.
TEST(SessionFileReading, BlocksReadAheadFailAndStopInBlockOrder) {
  struct Case {
    const char* name;
    int damaged;       // the block whose compression record names an unknown type
    int failing;       // the block whose reader throws, -1 none
    int cancelled_in;  // the block during whose parsing the user cancels, -1 none
    bool damage_leaves;
    // Calls begun per block. For a damaged block 3 it is {1, 1, 1, 0, 0}: blocks 0 to 2 are
    // parsed, then the damage counts before block 3's function is called.
    std::array<int, 5> calls;
  };
  const Case cases[] = {
      {"damaged block 3", 3, -1, -1, true, {1, 1, 1, 0, 0}},
      {"damaged block 1", 1, -1, -1, true, {1, 0, 0, 0, 0}},
      {"reader of block 1 fails, block 2 damaged", 2, 1, -1, false, {1, 1, 0, 0, 0}},
      {"cancel in block 1, block 2 damaged", 2, -1, 1, false, {1, 1, 0, 0, 0}},
      {"damaged last block", 4, -1, -1, true, {1, 1, 1, 1, 0}},
      // Blocks read further ahead than the next one.
      {"reader of block 0 fails, block 3 damaged", 3, 0, -1, false, {1, 0, 0, 0, 0}},
      {"cancel in block 0, block 4 damaged", 4, -1, 0, false, {1, 0, 0, 0, 0}},
      {"reader of block 3 fails, block 4 damaged", 4, 3, -1, false, {1, 1, 1, 1, 0}},
      {"damaged block 2", 2, -1, -1, true, {1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::string, 5> blocks = int_blocks();
    // Byte 4 begins the compression type in the record, after the 4-byte version. The builder
    // writes 1 there, and 9 names no known type.
    blocks[static_cast<std::size_t>(c.damaged)][4] = 9;
    const std::string file = session_file(80, 2999, blocks);
    auto session = create_session();
    BlockProbe probe;
    std::atomic<bool> cancelled{false};
    probe.on_read = [&](int block) {
      if (block == c.cancelled_in) cancelled = true;
      if (block == c.failing) throw std::runtime_error("reader failed");
    };
    try {
      load(file, *session, probe, KestUtil::cancel_poll(cancelled));
      // Returning normally is right for the cancel cases alone; both other outcomes must have left
      // through an exception.
      EXPECT_FALSE(c.damage_leaves) << "no failure";
      EXPECT_EQ(c.failing, -1) << "no failure";
    } catch (const KestUtil::SerializerException&) {
      EXPECT_TRUE(c.damage_leaves);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "reader failed");
      EXPECT_NE(c.failing, -1);
    }
    EXPECT_EQ(probe.calls, c.calls);
  }
}

// What a follower of the reading hears: each block once it is parsed, in block order, never
// a block whose parsing failed or one not reached; a load_qxs3 that throws settles it before
// the session goes.
TEST(SessionFileReading, FollowerHearsOfParsedBlocksAndIsSettledOnFailure) {
  struct Recorder final : SessionReadFollower {
    std::vector<std::string> heard;
    const Session* session = nullptr;
    // Remembers the session of the first parsed block and expects the same object from then on,
    // since a follower may keep pointers into it between blocks.
    void block_parsed(Session& s, int block) override {
      EXPECT_TRUE(session == nullptr || session == &s);
      session = &s;
      heard.push_back(std::to_string(block));
    }
    void settle() noexcept override { heard.push_back("settled"); }
  };
  struct Case {
    const char* name;
    int damaged;       // block with an unknown compression type, -1 none
    int failing;       // block whose reader throws, -1 none
    int cancelled_in;  // block during whose parsing the user cancels, -1 none
    std::vector<std::string> heard;
  };
  // A cancelled load returns its session, so no settling is heard, and the block being parsed at
  // the cancel is not reported. Damage in block 0 gives nothing but the settling.
  const Case cases[] = {
      {"whole file", -1, -1, -1, {"0", "1", "2", "3", "4"}},
      {"damaged block 3", 3, -1, -1, {"0", "1", "2", "settled"}},
      {"damaged block 0", 0, -1, -1, {"settled"}},
      {"reader of block 2 fails", -1, 2, -1, {"0", "1", "settled"}},
      {"cancel in block 1", -1, -1, 1, {"0", "1"}},
  };
  const fs::path folder = fs::temp_directory_path() / ("follower-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::string, 5> blocks = int_blocks();
    if (c.damaged >= 0) blocks[static_cast<std::size_t>(c.damaged)][4] = 9;
    const fs::path path = folder / "blocks.qxs3";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      const std::string bytes = session_file(80, 2999, blocks);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    BlockProbe probe;
    KestUtil::ProgressObserver::CancelState cancel;
    probe.on_read = [&](int block) {
      if (block == c.cancelled_in) cancel.set_cancelled();
      if (block == c.failing) throw std::runtime_error("reader failed");
    };
    SessionFactoryImpl factory;
    Recorder follower;
    bool threw = false;
    try {
      const auto session = load_qxs3({path}, factory, cancel, probe.readers(), &follower);
      EXPECT_TRUE(session);
      // The follower must have been given the very object that the caller now owns, or what it
      // prepared would belong to another session. This holds for the cancelled case as well.
      if (session) EXPECT_EQ(follower.session, session.get());
    } catch (const std::exception&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.damaged >= 0 || c.failing >= 0);
    EXPECT_EQ(follower.heard, c.heard);
  }
  fs::remove_all(folder);
}

// Sizes and counts in a file are claims that have to be held against the bytes really there. A
// reader that reserved memory first would meet these cases with an allocation failure or a huge
// reservation in place of a SerializerException.
TEST(SessionFileReading, DamagedFilesFailBeforeAllocating) {
  const std::string good = block_bytes({{le<std::int32_t>(7)}});
  const auto with_block0 = [](const std::string& block0) {
    std::array<std::string, 5> blocks = int_blocks();
    blocks[0] = block0;
    return session_file(80, 3016, blocks);
  };
  struct Case {
    const char* name;
    std::string file;
  };
  std::string terabyte = good;
  // The sixth byte of the little-endian number is set to 1, which is 2 to the power of 5 * 8. In
  // this record the total lies at 8, the chunk count at 16, the chunk's two sizes at 24 and 32,
  // and its token at 40.
  std::memcpy(terabyte.data() + 8, "\0\0\0\0\0\x01\0\0", 8);  // total size 2^40
  std::string many_chunks = good;
  std::memcpy(many_chunks.data() + 16, "\0\0\0\0\0\x01\0\0", 8);  // 2^40 chunks
  std::string table_count = block_bytes({{le<std::int32_t>(7)}, 1});
  // In the table form the count has 32 bits. The value set is 2147483647, and its entries of 16
  // bytes would take about 32 GiB.
  std::memcpy(table_count.data() + 16, "\xff\xff\xff\x7f", 4);
  std::string huge_chunk = good;
  std::memcpy(huge_chunk.data() + 24, "\0\0\0\0\0\x01\0\0", 8);  // compressed size 2^40
  std::string bad_lz4 = good;
  bad_lz4[40] = static_cast<char>(0x0F);  // token promises a match past the input
  std::string short_total = good;
  short_total[8] = 9;  // total beyond what the chunk yields
  // Total and chunk both declare 5 bytes; the chunk yields 4.
  std::string short_chunk = good;
  // Record and chunk agree with each other here, so comparing the declared sizes finds nothing;
  // the mismatch appears when decompression yields 4 bytes instead of 5.
  short_chunk[8] = 5;
  short_chunk[32] = 5;
  std::string short_table_chunk = block_bytes({{le<std::int32_t>(7)}, 1});
  short_table_chunk[8] = 5;
  // The table starts at 20, so the uncompressed size of its first entry lies at 28.
  short_table_chunk[28] = 5;
  // Fifty bytes reach into the third of the five table entries, since the table runs from 12 to
  // 92.
  std::string header_only = session_file(80, 3016, int_blocks()).substr(0, 50);
  std::string bad_offset = session_file(80, 3016, int_blocks());
  // 12 + 2 * 16 is the entry of block 2; blocks 0 and 1 keep valid offsets.
  std::memcpy(bad_offset.data() + 12 + 32, "\0\0\0\0\0\x01\0\0", 8);
  std::string negative_offset = session_file(80, 3016, int_blocks());
  std::memcpy(negative_offset.data() + 12, "\xff\xff\xff\xff\xff\xff\xff\xff", 8);
  std::string truncated = session_file(80, 3016, int_blocks());
  // Block 4 ends the file with five compressed bytes, of which two remain.
  truncated.resize(truncated.size() - 3);

  const std::vector<Case> cases = {
      {"total size 2^40", with_block0(terabyte)},
      {"2^40 chunks", with_block0(many_chunks)},
      {"chunk table count", with_block0(table_count)},
      {"compressed size 2^40", with_block0(huge_chunk)},
      {"bad LZ4 data", with_block0(bad_lz4)},
      {"total above the chunks", with_block0(short_total)},
      {"chunk yields less than it declares", with_block0(short_chunk)},
      {"table chunk yields less than it declares", with_block0(short_table_chunk)},
      {"header only", header_only},
      {"offset beyond the file", bad_offset},
      {"negative offset", negative_offset},
      {"truncated last block", truncated},
      {"empty file", std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = create_session();
    BlockProbe probe;
    EXPECT_THROW(load(c.file, *session, probe), KestUtil::SerializerException);
  }
  // The LZ4 failure names the record.
  auto session = create_session();
  BlockProbe probe;
  try {
    load(with_block0(bad_lz4), *session, probe);
    FAIL();
  } catch (const KestUtil::SerializerException& e) {
    EXPECT_NE(std::string(e.what()).find("(Read)"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("BlockCompressionInfo"), std::string::npos);
  }
}

TEST(SessionFileContent, MissingContentFunctionsFailBothDirections) {
  auto session = create_session();
  const std::string file = session_file(80, 3016, int_blocks());
  BlockProbe probe;
  SessionBlockReaders readers = probe.readers();
  readers[3] = nullptr;
  std::istringstream in(file);
  EXPECT_THROW(deserialize(in, *session, KestUtil::never_cancel, readers), MissingSessionBlockContent);
  // Block 3 lacks its function, yet blocks 0 to 2 are not called either: the table is checked as a
  // whole before any content is read, so the session is not left half filled.
  EXPECT_EQ(probe.calls, (std::array<int, 5>{}));

  SessionBlockWriters writers = BlockProbe::writers();
  writers[1] = nullptr;
  std::ostringstream out;
  EXPECT_THROW(serialize(out, *session, KestUtil::never_cancel, writers), MissingSessionBlockContent);
  // The same holds for writing: the stream is still empty when the exception arrives.
  EXPECT_TRUE(out.str().empty());

  // The program's own tables have every block.
  for (int i = 0; i < kSessionBlockCount; ++i) {
    EXPECT_TRUE(session_block_readers()[i]) << i;
    EXPECT_TRUE(session_block_writers()[i]) << i;
  }
}

// ---- loading from and saving to paths --------------------------------------------------

class SessionFilePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time apart. Leftovers
    // under the same name are removed before the folder is made.
    folder = fs::temp_directory_path() /
             ("qxs3-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The order of directory entries is unspecified, so the result is suited to comparison with a
  // list of one name, as the tests below do.
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder;
};

TEST_F(SessionFilePaths, SaveThenLoad) {
  auto session = create_session();
  const fs::path target = folder / "a.qxs3";
  save_qxs3({target}, *session, BlockProbe::writers());
  EXPECT_EQ(files(), std::vector<fs::path>{"a.qxs3"});
  // Saving to a path must add nothing to the stream form and leave nothing out.
  EXPECT_EQ(contents(target), written_file(*session));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The finished file is readable and writable by its owner alone, with no rights for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SessionFactoryImpl factory;
  KestUtil::ProgressObserver::CancelState cancel;
  BlockProbe probe;
  auto loaded = load_qxs3({target}, factory, cancel, probe.readers());
  ASSERT_TRUE(loaded);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(probe.values[i], 100 + i);
  EXPECT_EQ(loaded->get_domains().size(), 1u);

  // A path that does not exist is answered with a null session, not an exception, so callers have
  // to test the result.
  EXPECT_EQ(load_qxs3({folder / "missing.qxs3"}, factory, cancel, probe.readers()), nullptr);
}

TEST_F(SessionFilePaths, TemporaryFileIsPrivateAndBesideTheTarget) {
  auto session = create_session();
  const fs::path target = folder / "t.qxs3";
  // The temporary stream is destroyed at the end of this statement, which puts the old file on
  // disk before the save starts.
  std::ofstream(target, std::ios::binary) << "old";
  std::vector<std::pair<fs::path, unsigned>> seen;  // files other than the target, with modes
  SessionBlockWriters writers = BlockProbe::writers();
  // This runs in the middle of the save, the one moment when the folder can be observed with the
  // unfinished file in it.
  writers[0] = [&](const Session&, BlockOutputArchive& a) {
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path() == target) continue;
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      seen.emplace_back(e.path().filename(), st.st_mode & 0777);
    }
    // The block still gets its normal value, so the save completes and the folder can be checked
    // afterwards.
    KestUtil::serialize(std::int32_t{100}, a);
  };
  save_qxs3({target}, *session, writers);
  // One file beside the target, private from the time content is being produced, and gone once the
  // save returns.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, 0600u);
  EXPECT_NE(seen[0].first, "t.qxs3");
  EXPECT_EQ(files(), std::vector<fs::path>{"t.qxs3"});
}

TEST_F(SessionFilePaths, FailedSaveKeepsThePreviousFile) {
  auto session = create_session();
  const fs::path target = folder / "kept.qxs3";
  const std::string previous = "previous contents";
  std::ofstream(target, std::ios::binary) << previous;

  SessionBlockWriters failing = BlockProbe::writers();
  // A failure while a block is written must leave the old contents as they were and take the
  // unfinished file away, which the list of names below confirms.
  failing[3] = [](const Session&, BlockOutputArchive&) { throw std::runtime_error("disk full"); };
  EXPECT_THROW(save_qxs3({target}, *session, failing), std::runtime_error);
  EXPECT_EQ(contents(target), previous);
  EXPECT_EQ(files(), std::vector<fs::path>{"kept.qxs3"});

  // The folder of the target is not created on demand; the save reports a filesystem error and the
  // existing file is not affected.
  EXPECT_THROW(save_qxs3({folder / "no-such-folder" / "x.qxs3"}, *session, BlockProbe::writers()),
               fs::filesystem_error);
  EXPECT_EQ(files(), std::vector<fs::path>{"kept.qxs3"});
}

}  // namespace
