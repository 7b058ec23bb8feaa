// The block-reading file stream: reads across block borders and straight into large targets,
// fails like the in-memory stream when a read runs past the data, and carries archives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/serialization/FileInputStream.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"

using KestUtil::FileInputStream;

namespace {

// The tests put known bytes into a temporary file, open a stream on it and compare content,
// position, remaining count and fail flag with what the same steps should give. Most drive the
// stream directly through read and view; the last two put an archive on top, so counts and
// elements come through the same buffer. The fixture owns the one path the tests share, and a file
// must be written before the stream on it is opened. A logging allocator records peak requests in
// a static, which has to be reset before each measured read.
static_assert(KestUtil::ReadingArchive<KestUtil::Archive<FileInputStream>>);

// Allocator that remembers its largest request.
struct Largest {
  // Kept outside the template so that every rebound LoggingAllocator<T> reports to the same
  // number.
  static inline std::size_t bytes = 0;
};
template <class T>
struct LoggingAllocator {
  using value_type = T;
  LoggingAllocator() = default;
  // Containers may rebind the allocator to another element type; there is no state to carry over.
  template <class U>
  LoggingAllocator(const LoggingAllocator<U>&) {}
  T* allocate(std::size_t n) {
    // Counted in bytes and before allocating, so even a request that then throws is recorded.
    Largest::bytes = std::max(Largest::bytes, n * sizeof(T));
    return std::allocator<T>{}.allocate(n);
  }
  void deallocate(T* p, std::size_t n) { std::allocator<T>{}.deallocate(p, n); }
  friend bool operator==(const LoggingAllocator&, const LoggingAllocator&) { return true; }
};

}  // namespace

// A specialization must stand in a namespace enclosing KestUtil, which is why the unnamed
// namespace is closed above and reopened below.
template <class T>
struct KestUtil::TypeName<LoggingAllocator<T>> : NamedTemplate<"class LoggingAllocator", T> {};

namespace {

class SerialFileInputStream : public ::testing::Test {
 protected:
  // Removing a file that was never written is no error, so tests that skip write() can share this.
  void TearDown() override { std::filesystem::remove(path); }

  void write(const std::vector<char>& bytes) {
    // The temporary closes at the end of the statement, so the bytes are flushed before a stream
    // opens the file. Opening also truncates, so a second write() replaces the first.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
  }

  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("file_stream_test_" + std::to_string(::getpid()) + ".bin");
};

// Bytes 0, 1, 2, ... (mod 251) so that any misplaced range shows.
std::vector<char> pattern(std::size_t n) {
  std::vector<char> bytes(n);
  // 251 is prime, so data shifted by a power of two never lines up with itself.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

TEST_F(SerialFileInputStream, ReadsOfEverySizeGiveTheFileInOrder) {
  constexpr std::size_t kBlock = FileInputStream::kBlockBytes;
  const std::vector<char> data = pattern(3 * kBlock + 123);
  write(data);
  struct Case {
    const char* name;
    std::vector<std::size_t> reads;  // the rest of the file is read at the end
  };
  const std::vector<Case> cases = {
      {"small reads across a block border", {kBlock - 3, 2, 4, 8, 1}},
      {"a read larger than a block from a partly used buffer", {10, 2 * kBlock + 7}},
      {"exactly one block, then one byte", {kBlock, 1}},
      {"zero bytes", {0, 0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileInputStream in(path);
    EXPECT_EQ(in.remaining(), data.size());
    std::vector<std::size_t> reads = c.reads;
    std::size_t total = 0;
    for (std::size_t n : reads) total += n;
    // For the first case the listed reads add up to kBlock + 12, leaving one final read of 2 *
    // kBlock + 111 bytes.
    reads.push_back(data.size() - total);
    std::vector<char> got(data.size(), 'x');
    std::size_t offset = 0;
    for (std::size_t n : reads) {
      in.read(got.data() + offset, n);
      ASSERT_FALSE(in.fail());
      offset += n;
      EXPECT_EQ(in.position(), offset);
      EXPECT_EQ(in.remaining(), data.size() - offset);
    }
    EXPECT_EQ(got, data);
  }
}

TEST_F(SerialFileInputStream, ViewsHandOutTheNextBytesInPlace) {
  constexpr std::size_t kBlock = FileInputStream::kBlockBytes;
  const std::vector<char> data = pattern(2 * kBlock + 50);
  write(data);
  FileInputStream in(path);
  char first[7];
  in.read(first, sizeof first);
  // The views end at kBlock - 3, kBlock + 17, 2 * kBlock + 17 and 2 * kBlock + 50, the file's
  // size. The 20-byte one straddles a block border and must still come back contiguous.
  std::size_t offset = sizeof first;
  // Across the buffer's end, a whole block, then what is left.
  for (const std::size_t n : {kBlock - 10, std::size_t{20}, kBlock, std::size_t{33}}) {
    SCOPED_TRACE(n);
    const char* p = in.view(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, data.data() + offset, n), 0);
    offset += n;
    EXPECT_EQ(in.position(), offset);
  }
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(in.view(1), nullptr);
  EXPECT_TRUE(in.fail());

  FileInputStream too_large(path);
  // The file holds more than two blocks, so it is the size of the request that fails here, not the
  // end of the data.
  EXPECT_EQ(too_large.view(kBlock + 1), nullptr);  // more than a block at once
  EXPECT_TRUE(too_large.fail());

  const KestUtil::ArrayInputStream memory(data.data(), 10);
  KestUtil::ArrayInputStream cursor = memory;
  // Addresses are compared, not contents: the in-memory stream must point into the caller's array
  // without copying.
  EXPECT_EQ(cursor.view(4), data.data());
  EXPECT_EQ(cursor.view(6), data.data() + 4);
  EXPECT_EQ(cursor.view(1), nullptr);
  EXPECT_TRUE(cursor.fail());
}

TEST_F(SerialFileInputStream, AReadPastTheEndCopiesNothingAndFailsForGood) {
  const std::vector<char> data = pattern(FileInputStream::kBlockBytes + 10);
  write(data);
  for (const std::size_t first : {std::size_t{0}, std::size_t{5}, FileInputStream::kBlockBytes}) {
    SCOPED_TRACE(first);
    FileInputStream in(path);
    // One byte longer than the file, so even a wrongly copied overlong read would stay inside the
    // vector.
    std::vector<char> target(data.size() + 1, 'x');
    in.read(target.data(), first);
    // Exactly one byte too many: after 5 bytes, kBlock + 5 are left and kBlock + 6 are asked for.
    const std::size_t past = data.size() - first + 1;
    in.read(target.data() + first, past);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(std::string(target.begin() + static_cast<long>(first), target.end()),
              std::string(past, 'x'));
    EXPECT_EQ(in.remaining(), 0u);
    char byte = 'y';
    in.read(&byte, 1);
    // A read of zero bytes must not clear the failure.
    in.read(&byte, 0);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(byte, 'y');
  }
}

TEST_F(SerialFileInputStream, MissingFilesAndFoldersHaveNoBytes) {
  // This test never writes, so the fixture's path names no file; the second path is a folder.
  for (const std::filesystem::path& p : {path, std::filesystem::temp_directory_path()}) {
    FileInputStream in(p);
    EXPECT_EQ(in.remaining(), 0u);
    // Opening alone does not set the fail flag; the first read that needs a byte does.
    EXPECT_FALSE(in.fail());
    char byte = 'y';
    in.read(&byte, 1);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(byte, 'y');
  }
}

TEST_F(SerialFileInputStream, AFileThatShrinksWhileReadFails) {
  write(pattern(3 * FileInputStream::kBlockBytes));
  FileInputStream in(path);
  // The file held three blocks when opened, so the two asked for below looked available; only half
  // a block is left.
  std::filesystem::resize_file(path, FileInputStream::kBlockBytes / 2);
  std::vector<char> target(2 * FileInputStream::kBlockBytes);
  in.read(target.data(), target.size());
  EXPECT_TRUE(in.fail());
}

TEST_F(SerialFileInputStream, ArchivesReadWhatTheMemoryWriterWrote) {
  std::vector<double> doubles(300'000);
  for (std::size_t i = 0; i < doubles.size(); ++i) doubles[i] = 0.5 * static_cast<double>(i);
  const std::map<int, std::string> names = {{1, "one"}, {-4, std::string(70'000, 'q')}};
  QuorlitexCore::IO::VectorOutputStream out;
  KestUtil::Archive<QuorlitexCore::IO::VectorOutputStream> writer(out, KestUtil::never_cancel);
  KestUtil::serialize(doubles, writer);
  KestUtil::serialize(names, writer);
  write(out.bytes);

  FileInputStream in(path);
  KestUtil::Archive<FileInputStream> reader(in, KestUtil::never_cancel);
  std::vector<double> read_doubles;
  std::map<int, std::string> read_names;
  KestUtil::serialize(read_doubles, reader);
  KestUtil::serialize(read_names, reader);
  EXPECT_EQ(read_doubles, doubles);
  EXPECT_EQ(read_names, names);
  // Nothing left over shows that the reader consumed exactly the bytes the writer produced.
  EXPECT_EQ(in.remaining(), 0u);

  // A count the rest of the file cannot hold fails on the data, after sizing the vector to
  // no more than the file could hold.
  write({'\xff', '\xff', '\xff', '\x0f', 1, 2, 3, 4, 5, 6, 7, 8});
  // The count is little-endian, 0x0FFFFFFF or 268,435,455 elements, while the eight bytes after it
  // hold a single double.
  FileInputStream short_file(path);
  KestUtil::Archive<FileInputStream> short_reader(short_file, KestUtil::never_cancel);
  std::vector<double> values;
  EXPECT_THROW(KestUtil::serialize(values, short_reader), KestUtil::SerializerException);
  EXPECT_LE(values.size(), 2u);
}

// Elements far larger in memory than in the file (a string is 32 bytes, at least 4 in the
// file): the vector grows in bounded steps, never beyond what the file can hold.
TEST_F(SerialFileInputStream, CountsFromFilesGrowInBoundedSteps) {
  using Strings = std::vector<std::string, LoggingAllocator<std::string>>;
  struct Case {
    const char* name;
    std::uint32_t count;
    std::size_t empty_strings;  // in the file after the count
  };
  // Enough strings to fill two growth steps in memory, so a valid count has to pass through the
  // stepped growth too.
  const std::size_t many = 2 * KestUtil::detail::kGrowthStepBytes / sizeof(std::string);
  const std::vector<Case> cases = {
      {"more than the file holds", 0xFFFFFFF0u, 300'000},
      {"as many as the file holds", static_cast<std::uint32_t>(many), many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four zero bytes encode one empty string, so the zero fill is already valid data and only the
    // count needs writing.
    std::vector<char> bytes(4 + 4 * c.empty_strings, 0);
    std::memcpy(bytes.data(), &c.count, 4);
    write(bytes);
    FileInputStream in(path);
    KestUtil::Archive<FileInputStream> reader(in, KestUtil::never_cancel);
    Strings values;
    // Reset for each case, since the static still holds the previous peak. With 300,000 strings
    // the limit below is about 19 MB, whereas reserving for the claimed count would take about 137
    // GB.
    Largest::bytes = 0;
    if (c.count == c.empty_strings) {
      KestUtil::serialize(values, reader);
      EXPECT_EQ(values.size(), c.count);
    } else {
      EXPECT_THROW(KestUtil::serialize(values, reader), KestUtil::SerializerException);
      EXPECT_LE(values.size(), c.empty_strings + 1);  // just beyond where the data ran out
    }
    // The vector doubles at most once beyond what the file can hold.
    EXPECT_LE(Largest::bytes, 2 * (c.empty_strings + 1) * sizeof(std::string));
  }
}

}  // namespace
