// A large archive mixing every kind of value: its bytes are pinned by a digest recorded from
// the value-by-value writer, the memory and standard-stream writers and readers agree, and a
// cancelled transfer stops within one block and skips everything after it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/math/MathSerializers.h"
#include "foundation/memory/RecyclingAllocator.h"
#include "foundation/serialization/FileInputStream.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"

using KestUtil::ArrayInputStream;
using QuorlitexCore::IO::VectorOutputStream;

namespace {

enum class Shade : std::uint8_t { Light = 1, Dark = 200 };
enum Level : int { Low = -7, High = 9 };

// 36 bytes encoded, 40 in memory (padding after the last field).
struct PaddedRecord {
  std::array<double, 3> position{};
  int part = 0;
  int surface = 0;
  std::uint32_t flags = 0;
  friend bool operator==(const PaddedRecord&, const PaddedRecord&) = default;
};

struct Mixed {
  std::vector<double> doubles;
  std::vector<std::int32_t> ints;
  std::vector<std::uint16_t> shorts;
  std::vector<char> chars;
  std::vector<bool> flags;
  std::vector<PaddedRecord> records;
  std::vector<KestMath::Vec3d> points;
  std::vector<std::array<float, 2>> pairs_of_floats;
  std::vector<Shade> shades;
  std::vector<Level> levels;
  std::vector<std::wstring> wide_texts;
  std::vector<std::string> texts;
  std::deque<std::int64_t> longs;
  std::map<int, std::string> named;
  std::unordered_map<std::int32_t, double> weights;
  std::vector<std::vector<std::int32_t>> nested;
  std::optional<std::vector<double>> maybe;
  std::vector<std::optional<int>> optionals;
  std::wstring title;
  friend bool operator==(const Mixed&, const Mixed&) = default;
};

}  // namespace

template <>
struct KestUtil::TypeName<Shade> : NamedAs<"enum Shade"> {};
template <>
struct KestUtil::TypeName<Level> : NamedAs<"enum Level"> {};
template <>
struct KestUtil::TypeName<PaddedRecord> : NamedAs<"struct PaddedRecord"> {};
template <>
struct KestUtil::MinEncodedSize<PaddedRecord> : std::integral_constant<std::size_t, 36> {};
template <>
struct KestUtil::TypeName<Mixed> : NamedAs<"struct Mixed"> {};

template <class Archive>
struct KestUtil::Serializer<PaddedRecord, Archive> {
  template <class V>
  void operator()(V& v, Archive& archive) const {
    serialize_fields(v, archive, v.position, v.part, v.surface, v.flags);
  }
};

template <class Archive>
struct KestUtil::Serializer<Mixed, Archive> {
  template <class V>
  void operator()(V& m, Archive& archive) const {
    serialize_fields(m, archive, m.doubles, m.ints, m.shorts, m.chars, m.flags, m.records, m.points,
                     m.pairs_of_floats, m.shades, m.levels, m.wide_texts, m.texts, m.longs, m.named,
                     m.weights, m.nested, m.maybe, m.optionals, m.title);
  }
};

namespace {

// About 7 MB, several poll blocks in every large sequence.
Mixed make_mixed() {
  Mixed m;
  for (int i = 0; i < 300'000; ++i) m.doubles.push_back(0.37 * i - 1e5);
  for (int i = 0; i < 200'000; ++i) m.ints.push_back(i * 7919 - 1'000'000);
  for (int i = 0; i < 100'000; ++i) m.shorts.push_back(static_cast<std::uint16_t>(i * 13));
  for (int i = 0; i < 150'000; ++i) m.chars.push_back(static_cast<char>(i * 31));
  for (int i = 0; i < 90'001; ++i) m.flags.push_back(i % 3 == 0);
  for (int i = 0; i < 40'000; ++i) {
    const double d = i;
    m.records.push_back(
        {{d, d + 0.25, -d}, i % 97, i % 1013, static_cast<std::uint32_t>(i) * 2654435761u});
  }
  for (int i = 0; i < 50'000; ++i) m.points.emplace_back(i * 0.5, -i * 0.25, i * 1e-3);
  for (int i = 0; i < 30'000; ++i)
    m.pairs_of_floats.push_back({static_cast<float>(i) / 3.0f, -static_cast<float>(i)});
  for (int i = 0; i < 20'000; ++i) m.shades.push_back(i % 2 ? Shade::Dark : Shade::Light);
  for (int i = 0; i < 20'000; ++i) m.levels.push_back(i % 3 ? High : Low);
  for (int i = 0; i < 3'000; ++i)
    m.wide_texts.push_back(L"Bauteil \u00e4\u20ac #" + std::to_wstring(i) + L"\xd83d\xde00");
  for (int i = 0; i < 5'000; ++i) m.texts.push_back("part-" + std::to_string(i * i));
  for (int i = 0; i < 30'000; ++i) m.longs.push_back(std::int64_t{i} * 1'000'000'007LL);
  for (int i = 0; i < 2'000; ++i) m.named.emplace(i * 3 - 100, std::string(i % 17, 'x'));
  for (int i = 0; i < 5'000; ++i) m.weights.emplace(i * 37 - 9000, i / 7.0);
  for (int i = 0; i < 500; ++i) m.nested.emplace_back(static_cast<std::size_t>(i % 50), i);
  m.maybe.emplace(70'000, 2.5);
  for (int i = 0; i < 10'000; ++i)
    m.optionals.push_back(i % 4 ? std::optional<int>(i) : std::nullopt);
  m.title = L"Gro\u00dfe Baugruppe";
  return m;
}

std::string sha256_hex(const char* data, std::size_t size) {
  return QCryptographicHash::hash(QByteArrayView(data, static_cast<qsizetype>(size)),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Recorded from the value-by-value writer.
constexpr std::size_t kRecordedSize = 7861229;
const std::string kRecordedDigest =
    "c69906cbf9b46bcd84565d21ced9d67bb431410f7b5688f579875f69ddda54a0";

TEST(SerialLargeArchive, BytesMatchTheRecordedDigestAndEveryStreamAgrees) {
  const Mixed original = make_mixed();

  VectorOutputStream out;
  KestUtil::Archive<VectorOutputStream> writer(out, KestUtil::never_cancel);
  KestUtil::serialize(original, writer);
  std::ostringstream text;
  KestUtil::Archive<std::ostream> stream_writer(text, KestUtil::never_cancel);
  KestUtil::serialize(original, stream_writer);

  const std::string from_stream = text.str();
  EXPECT_EQ(out.bytes.size(), kRecordedSize);
  EXPECT_EQ(sha256_hex(out.bytes.data(), out.bytes.size()), kRecordedDigest);
  EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), from_stream);

  ArrayInputStream in(out.bytes.data(), out.bytes.size());
  KestUtil::Archive<ArrayInputStream> reader(in, KestUtil::never_cancel);
  Mixed from_memory;
  KestUtil::serialize(from_memory, reader);
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_TRUE(from_memory == original);

  std::istringstream source(from_stream);
  KestUtil::Archive<std::istream> stream_reader(source, KestUtil::never_cancel);
  Mixed from_file_stream;
  KestUtil::serialize(from_file_stream, stream_reader);
  EXPECT_TRUE(from_file_stream == original);
}

// Which types are copied in bulk: only those whose encoding is their memory image.
struct PaddedOptIn {
  double d;
  int i;
};
struct TightOptIn {
  int a, b;
};

}  // namespace

template <>
struct KestUtil::MinEncodedSize<PaddedOptIn> : std::integral_constant<std::size_t, 12> {};
template <>
struct KestUtil::MemoryImageEncoding<PaddedOptIn> : std::true_type {};
template <>
struct KestUtil::MinEncodedSize<TightOptIn> : std::integral_constant<std::size_t, 8> {};
template <>
struct KestUtil::MemoryImageEncoding<TightOptIn> : std::true_type {};

namespace {

using KestUtil::detail::memory_image;
static_assert(memory_image<double> && memory_image<float> && memory_image<std::int32_t> &&
              memory_image<std::uint16_t> && memory_image<char> && memory_image<std::int64_t>);
static_assert(memory_image<Level> && memory_image<std::array<double, 3>> &&
              memory_image<KestMath::Vec3d> && memory_image<KestMath::Vec3i> &&
              memory_image<TightOptIn>);
static_assert(!memory_image<bool> && !memory_image<wchar_t> && !memory_image<long double>);
static_assert(!memory_image<Shade>);  // one byte in memory, four in the stream
static_assert(!memory_image<PaddedRecord> && !memory_image<PaddedOptIn>);
static_assert(!memory_image<std::array<bool, 4>> && !memory_image<std::string>);
static_assert(!memory_image<std::array<int, 0>>);  // one byte in memory, none in the stream

constexpr std::size_t kDoubleBlock = KestUtil::detail::kPollBlockBytes / sizeof(double);

std::vector<char> encoded(const Mixed& m) {
  VectorOutputStream out;
  KestUtil::Archive<VectorOutputStream> writer(out, KestUtil::never_cancel);
  KestUtil::serialize(m, writer);
  return out.bytes;
}

// A poll that answers true from its n-th call on.
std::function<bool()> true_from(int n, int& calls) {
  calls = 0;
  return [n, &calls] { return ++calls >= n; };
}

TEST(SerialLargeArchive, ACancelledWriteStopsWithinOneBlockAndWritesNothingAfter) {
  const Mixed original = make_mixed();
  const std::vector<char> full = encoded(original);
  struct Case {
    const char* name;
    int cancel_at;        // poll that answers true
    std::size_t written;  // bytes written by then
  };
  // Polls: the record, then one per block of its first vector (doubles, in bulk).
  const Case cases[] = {
      {"at the start", 1, 0},
      {"after one block", 2, 4 + kDoubleBlock * sizeof(double)},
      {"after two blocks", 3, 4 + 2 * kDoubleBlock * sizeof(double)},
  };
  for (const Case& c : cases) {
    int calls = 0;
    VectorOutputStream memory;
    KestUtil::Archive<VectorOutputStream> writer(memory, true_from(c.cancel_at, calls));
    EXPECT_NO_THROW(KestUtil::serialize(original, writer)) << c.name;
    EXPECT_EQ(memory.bytes.size(), c.written) << c.name;
    EXPECT_TRUE(std::equal(memory.bytes.begin(), memory.bytes.end(), full.begin())) << c.name;
    EXPECT_EQ(calls, c.cancel_at) << c.name;

    std::ostringstream text;
    KestUtil::Archive<std::ostream> stream_writer(text, true_from(c.cancel_at, calls));
    KestUtil::serialize(original, stream_writer);
    EXPECT_EQ(text.str(), std::string(memory.bytes.begin(), memory.bytes.end())) << c.name;
  }
}

TEST(SerialLargeArchive, ACancelledRecordWriteStopsWithinOneBlock) {
  // Records written field by field: 36 bytes each, one poll per block of them.
  const std::vector<PaddedRecord> records = make_mixed().records;
  const std::size_t block = KestUtil::detail::kPollBlockBytes / 36;
  int calls = 0;
  VectorOutputStream out;
  KestUtil::Archive<VectorOutputStream> writer(out, true_from(2, calls));
  KestUtil::serialize(records, writer);
  EXPECT_EQ(out.bytes.size(), 4 + block * 36);
  std::vector<PaddedRecord> read;
  KestUtil::ArrayInputStream in(out.bytes.data(), out.bytes.size());
  KestUtil::Archive<ArrayInputStream> reader(in, KestUtil::never_cancel);
  EXPECT_THROW(KestUtil::serialize(read, reader), KestUtil::SerializerException);  // cut short
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + static_cast<long>(block), records.begin()));
}

TEST(SerialLargeArchive, ACancelledReadStopsWithinOneBlockAndLeavesTheRestUntouched) {
  const std::vector<char> full = encoded(make_mixed());
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("large_archive_" + std::to_string(::getpid()) + ".bin");
  std::ofstream(path, std::ios::binary).write(full.data(), static_cast<long>(full.size()));
  const std::size_t stopped_at = 4 + 2 * kDoubleBlock * sizeof(double);
  for (const char* source : {"memory", "standard stream", "file"}) {
    SCOPED_TRACE(source);
    int calls = 0;
    Mixed m;
    m.ints = {-1, -2};
    m.title = L"kept";
    const auto poll = true_from(3, calls);  // the record, one block, then cancelled
    if (source == std::string("memory")) {
      ArrayInputStream in(full.data(), full.size());
      KestUtil::Archive<ArrayInputStream> reader(in, poll);
      EXPECT_NO_THROW(KestUtil::serialize(m, reader));
      EXPECT_EQ(in.position(), stopped_at);
    } else if (source == std::string("standard stream")) {
      std::istringstream text(std::string(full.begin(), full.end()));
      KestUtil::Archive<std::istream> reader(text, poll);
      EXPECT_NO_THROW(KestUtil::serialize(m, reader));
      EXPECT_EQ(static_cast<std::size_t>(text.tellg()), stopped_at);
    } else {
      KestUtil::FileInputStream in(path);
      KestUtil::Archive<KestUtil::FileInputStream> reader(in, poll);
      EXPECT_NO_THROW(KestUtil::serialize(m, reader));
      EXPECT_EQ(in.position(), stopped_at);
    }
    ASSERT_EQ(m.doubles.size(), 300'000u);  // sized to the count, the rest left at zero
    EXPECT_EQ(m.doubles[2 * kDoubleBlock - 1],
              0.37 * static_cast<double>(2 * kDoubleBlock - 1) - 1e5);
    EXPECT_EQ(m.doubles[2 * kDoubleBlock], 0.0);
    EXPECT_EQ(m.ints, (std::vector<std::int32_t>{-1, -2}));
    EXPECT_EQ(m.title, L"kept");
    EXPECT_EQ(calls, 3);
  }
  std::filesystem::remove(path);
}

// Once a transfer is over, the next one asks the poll afresh.
TEST(SerialLargeArchive, EachTransferStartsWithAFreshAnswer) {
  std::atomic<bool> cancelled{false};
  VectorOutputStream out;
  KestUtil::Archive<VectorOutputStream> writer(out, KestUtil::cancel_poll(cancelled));
  int polls_seen = 0;
  KestUtil::Archive<VectorOutputStream> counting(out, [&] {
    if (++polls_seen == 2) cancelled = true;
    return cancelled.load();
  });
  KestUtil::serialize(std::vector<double>(3 * kDoubleBlock, 1.0), counting);
  EXPECT_EQ(out.bytes.size(), 4 + kDoubleBlock * sizeof(double));
  cancelled = false;
  KestUtil::serialize(std::vector<int>{7, 8}, writer);
  EXPECT_EQ(out.bytes.size(), 4 + kDoubleBlock * sizeof(double) + 12);
}

// Vectors of booleans and of boolean arrays move as bytes: written as 0 and 1, read with
// every byte other than 0 as true, and a cut in the data fails the read.
TEST(SerialLargeArchive, BooleanArraysMoveAsBytes) {
  using Flags = std::array<bool, 9>;
  std::vector<Flags> flags(3 * KestUtil::detail::kPollBlockBytes / sizeof(Flags) + 5);
  for (std::size_t i = 0; i < flags.size(); ++i)
    for (std::size_t k = 0; k < 9; ++k) flags[i][k] = (i * 7 + k) % 3 == 0;
  VectorOutputStream out;
  KestUtil::Archive<VectorOutputStream> writer(out, KestUtil::never_cancel);
  KestUtil::serialize(flags, writer);
  ASSERT_EQ(out.bytes.size(), 4 + flags.size() * 9);
  for (std::size_t i = 0; i < 40; ++i)
    EXPECT_EQ(out.bytes[4 + i], flags[i / 9][i % 9] ? 1 : 0) << i;

  struct Case {
    const char* what;
    char set_byte;        // written over every byte that stores true
    std::size_t cut;      // bytes dropped from the end
    bool fails;
  };
  const Case cases[] = {
      {"as written", 1, 0, false},
      {"other true bytes", char(0xFE), 0, false},
      {"top bit alone", char(0x80), 0, false},
      {"low bits alone", char(0x7F), 0, false},
      {"cut inside the last array", 1, 4, true},
      {"cut after the count", 1, flags.size() * 9, true},
  };
  for (const Case& c : cases) {
    std::vector<char> bytes = out.bytes;
    for (std::size_t i = 4; i < bytes.size(); ++i)
      if (bytes[i] != 0) bytes[i] = c.set_byte;
    bytes.resize(bytes.size() - c.cut);
    ArrayInputStream in(bytes.data(), bytes.size());
    KestUtil::Archive<ArrayInputStream> reader(in, KestUtil::never_cancel);
    std::vector<Flags> read;
    if (c.fails) {
      EXPECT_THROW(KestUtil::serialize(read, reader), KestUtil::SerializerException) << c.what;
      continue;
    }
    KestUtil::serialize(read, reader);
    EXPECT_EQ(read, flags) << c.what;
    for (const Flags& f : read)
      for (bool b : f) ASSERT_LE(static_cast<unsigned>(reinterpret_cast<const unsigned char&>(b)), 1u);
  }

  std::vector<bool> packed{true, false, true};  // not contiguous: element by element
  VectorOutputStream packed_out;
  KestUtil::Archive<VectorOutputStream> packed_writer(packed_out, KestUtil::never_cancel);
  KestUtil::serialize(packed, packed_writer);
  EXPECT_EQ(packed_out.bytes, (std::vector<char>{3, 0, 0, 0, 1, 0, 1}));
}

// Arrays of numbers come straight from the stream's bytes wherever those lie: aligned for
// the element type or not. Booleans are made 0 or 1 wherever an odd byte lies in the array.
TEST(SerialLargeArchive, NumberAndBooleanArraysReadAtAnyOffset) {
  const auto written = [](const auto& values) {
    VectorOutputStream out;
    KestUtil::Archive<VectorOutputStream> writer(out, KestUtil::never_cancel);
    KestUtil::serialize(values, writer);
    return out.bytes;
  };
  // The bytes at `shift` bytes past an aligned start.
  const auto read_at = [](const std::vector<char>& bytes, std::size_t shift, auto& into) {
    std::vector<char> room(bytes.size() + 8);
    char* start = room.data() + (8 - reinterpret_cast<std::uintptr_t>(room.data()) % 8) % 8 + shift;
    std::copy(bytes.begin(), bytes.end(), start);
    ArrayInputStream in(start, bytes.size());
    KestUtil::Archive<ArrayInputStream> reader(in, KestUtil::never_cancel);
    KestUtil::serialize(into, reader);
    EXPECT_EQ(in.remaining(), 0u);
  };

  std::vector<std::uint16_t> shorts(3 * KestUtil::detail::kPollBlockBytes / 2 + 3);
  std::vector<std::uint32_t> words(KestUtil::detail::kPollBlockBytes / 4 + 7);
  for (std::size_t i = 0; i < shorts.size(); ++i) shorts[i] = static_cast<std::uint16_t>(i * 40503u);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(i * 2654435761u);
  for (std::size_t shift : {0, 1, 2, 3}) {
    SCOPED_TRACE(shift);
    std::vector<std::uint16_t> read_shorts;
    std::vector<std::uint32_t> read_words;
    read_at(written(shorts), shift, read_shorts);
    read_at(written(words), shift, read_words);
    EXPECT_EQ(read_shorts, shorts);
    EXPECT_EQ(read_words, words);
  }

  using Flags = std::array<bool, 9>;
  std::vector<Flags> flags(KestUtil::detail::kPollBlockBytes / sizeof(Flags) * 2 + 3);
  for (std::size_t i = 0; i < flags.size(); ++i)
    for (std::size_t k = 0; k < 9; ++k) flags[i][k] = (i + k) % 4 == 1;
  const std::vector<char> bytes = written(flags);
  const auto true_from = [&](std::size_t at) {
    while (bytes[at] != 1) ++at;
    return at;
  };
  std::size_t last = bytes.size() - 1;
  while (bytes[last] != 1) --last;
  // One stored true byte made another value: in the first array, some way in, the last one.
  for (std::size_t at : {true_from(4), true_from(4 + 9 * 3000), last}) {
    SCOPED_TRACE(at);
    std::vector<char> changed = bytes;
    changed[at] = char(0x40);
    std::vector<Flags> read;
    read_at(changed, 1, read);
    EXPECT_EQ(read, flags);
    for (const Flags& f : read)
      for (bool b : f) ASSERT_LE(static_cast<unsigned>(reinterpret_cast<const unsigned char&>(b)), 1u);
  }
}

// Large arrays of numbers and of booleans read into vectors that grow without clearing
// (copied side by side on helpers) end as standard vectors read from the same bytes: the same
// elements, stream position and polls, wherever a cancel falls; the elements after a cancel
// are zero even in storage that held other values before, and a cut in the data fails alike.
TEST(SerialLargeArchive, UnclearedVectorsReadSideBySideEndAsStandardVectors) {
  using Flags = std::array<bool, 9>;
  const auto written = [](const auto& values) {
    VectorOutputStream out;
    KestUtil::Archive<VectorOutputStream> writer(out, KestUtil::never_cancel);
    KestUtil::serialize(values, writer);
    return out.bytes;
  };
  std::vector<std::uint16_t> shorts(5 * KestUtil::detail::kSideBySideCopyBytes / 4 + 3);
  for (std::size_t i = 0; i < shorts.size(); ++i) shorts[i] = static_cast<std::uint16_t>(i * 40503u + 1);
  std::vector<Flags> flags(5 * KestUtil::detail::kSideBySideCopyBytes / (2 * sizeof(Flags)) + 5);
  for (std::size_t i = 0; i < flags.size(); ++i)
    for (std::size_t k = 0; k < 9; ++k) flags[i][k] = (i * 7 + k) % 3 == 0;
  std::vector<char> flag_bytes = written(flags);
  for (std::size_t i = 4; i < flag_bytes.size(); i += 97)
    if (flag_bytes[i] != 0) flag_bytes[i] = char(0x40);  // other true bytes here and there
  const std::vector<char> short_bytes = written(shorts);

  struct Result {
    std::size_t position = 0;
    int polls = 0;
    bool failed = false;
    bool operator==(const Result&) const = default;
  };
  // Reads `bytes` (cut by `cut` at the end) into `into` with a poll answering true from its
  // `cancel_at`-th call (0: never).
  const auto read = [](const std::vector<char>& whole, std::size_t cut, int cancel_at, auto& into) {
    const std::vector<char> bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
    ArrayInputStream in(bytes.data(), bytes.size());
    Result r;
    KestUtil::Archive<ArrayInputStream> reader(in, [&r, cancel_at] {
      return ++r.polls >= cancel_at && cancel_at != 0;
    });
    try {
      KestUtil::serialize(into, reader);
    } catch (const KestUtil::SerializerException&) {
      r.failed = true;
    }
    r.position = in.position();
    return r;
  };
  struct Case {
    const char* what;
    int cancel_at;  // 0 never, -1 at the vector's last poll
    std::size_t cut;
    bool filled_before;  // the vector read into held other values, then was cleared
  };
  const Case cases[] = {
      {"whole", 0, 0, false},
      {"whole, into room that held other values", 0, 0, true},
      {"cancelled at the first block", 2, 0, true},
      {"cancelled half way", 40, 0, true},
      {"cancelled at the last block", -1, 0, true},
      {"cut inside the last element", 0, 1, true},
      {"cut half way", 0, 1u << 20, true},
  };
  // The poll's calls: the value's own, then one per block after the first.
  const auto last_poll = [](std::size_t count, std::size_t block) {
    return 1 + static_cast<int>((count - 1) / block);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool whole = c.cancel_at == 0 && c.cut == 0;
    {
      const int cancel_at = c.cancel_at >= 0 ? c.cancel_at
                                             : last_poll(shorts.size(), KestUtil::detail::poll_block<std::uint16_t>);
      std::vector<std::uint16_t> standard;
      KestUtil::UnclearedRecycledVector<std::uint16_t> uncleared;
      if (c.filled_before) {
        uncleared.assign(shorts.size() + 10, 0xABCD);
        uncleared.clear();
      }
      EXPECT_EQ(read(short_bytes, c.cut, cancel_at, uncleared), read(short_bytes, c.cut, cancel_at, standard));
      EXPECT_TRUE(std::equal(uncleared.begin(), uncleared.end(), standard.begin(), standard.end()));
      if (whole) {
        EXPECT_TRUE(std::equal(uncleared.begin(), uncleared.end(), shorts.begin(), shorts.end()));
      }
    }
    {
      const int cancel_at =
          c.cancel_at >= 0 ? c.cancel_at : last_poll(flags.size(), KestUtil::detail::poll_block<Flags>);
      std::vector<Flags> standard;
      KestUtil::UnclearedRecycledVector<Flags> uncleared;
      if (c.filled_before) {
        uncleared.assign(flags.size() + 10, Flags{true, true, true, true, true, true, true, true, true});
        uncleared.clear();
      }
      EXPECT_EQ(read(flag_bytes, c.cut, cancel_at, uncleared), read(flag_bytes, c.cut, cancel_at, standard));
      EXPECT_TRUE(std::equal(uncleared.begin(), uncleared.end(), standard.begin(), standard.end()));
      if (whole) {
        EXPECT_TRUE(std::equal(uncleared.begin(), uncleared.end(), flags.begin(), flags.end()));
      }
      const auto* stored = reinterpret_cast<const unsigned char*>(uncleared.data());
      EXPECT_TRUE(std::all_of(stored, stored + uncleared.size() * sizeof(Flags),
                              [](unsigned char b) { return b <= 1; }));
    }
  }
}

}  // namespace

// Elements read one by one (strings here) into an empty vector from memory are made as they
// are read: the vector, the stream's position, the polls and the failure come out as from a
// standard stream, which sizes the vector first and reads over it.
TEST(SerialLargeArchive, ElementsReadOneByOneEndAsFromAStandardStream) {
  std::vector<std::string> texts(2 * KestUtil::detail::poll_block<std::string> + 123);
  for (std::size_t i = 0; i < texts.size(); ++i)
    texts[i] = std::string(i % 7 + 1, static_cast<char>('a' + i % 26));
  VectorOutputStream out;
  KestUtil::Archive<VectorOutputStream> writer(out, KestUtil::never_cancel);
  KestUtil::serialize(texts, writer);

  struct Case {
    const char* what;
    int cancel_at;       // poll that answers true; 0 for none
    std::size_t cut;     // bytes dropped from the end
    std::size_t kept;    // elements the reader holds before the read
    bool fails;
  };
  const Case cases[] = {
      {"whole", 0, 0, 0, false},
      {"cancelled after one block", 3, 0, 0, false},
      {"cancelled at the first block's end", 2, 0, 0, false},
      {"cut inside the last text", 0, 3, 0, true},
      {"read over held elements", 0, 0, 2, false},
      {"cut under held elements", 0, 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<char> bytes(out.bytes.begin(), out.bytes.end() - static_cast<long>(c.cut));
    const auto read = [&](auto& reader, std::vector<std::string>& into) -> std::string {
      into.assign(c.kept, "held");
      try {
        KestUtil::serialize(into, reader);
      } catch (const KestUtil::SerializerException& e) {
        return e.what();
      }
      return {};
    };
    int memory_calls = 0, stream_calls = 0;
    const auto poll = [&](int& calls) {
      return c.cancel_at == 0 ? std::function<bool()>(KestUtil::never_cancel)
                              : true_from(c.cancel_at, calls);
    };
    std::vector<std::string> from_memory, from_stream;
    ArrayInputStream in(bytes.data(), bytes.size());
    KestUtil::Archive<ArrayInputStream> memory_reader(in, poll(memory_calls));
    const std::string memory_error = read(memory_reader, from_memory);
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    KestUtil::Archive<std::istream> stream_reader(text, poll(stream_calls));
    const std::string stream_error = read(stream_reader, from_stream);

    EXPECT_EQ(memory_error.empty(), !c.fails);
    EXPECT_EQ(memory_error, stream_error);
    EXPECT_EQ(memory_calls, stream_calls);
    ASSERT_EQ(from_memory.size(), from_stream.size());
    // The element where the data ran out may hold a different part of its text.
    const std::size_t compared = from_memory.size() - (c.fails && c.cut < 10 ? 1 : 0);
    for (std::size_t i = 0; i < compared; ++i) ASSERT_EQ(from_memory[i], from_stream[i]) << i;
    if (!c.fails) {
      text.clear();
      EXPECT_EQ(in.position(), static_cast<std::size_t>(text.tellg()));
    }
    if (c.cancel_at == 0 && !c.fails) EXPECT_EQ(from_memory, texts);
  }
}
