// In-memory streams, archives, the cancel poll and wrapper archives.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"

using KestUtil::ArrayInputStream;
using QuorlitexCore::IO::SessionSerializerArchive;
using QuorlitexCore::IO::VectorOutputStream;
using Reader = KestUtil::Archive<ArrayInputStream>;
using Writer = KestUtil::Archive<VectorOutputStream>;

// These checks run at compile time. An archive over an input stream only reads and one over an
// output stream only writes, and archives derived from them, such as the session archive, keep
// that direction.
static_assert(KestUtil::ReadingArchive<KestUtil::Archive<std::istream>>);
static_assert(KestUtil::ReadingArchive<Reader>);
static_assert(KestUtil::ReadingArchive<SessionSerializerArchive<ArrayInputStream>>);
static_assert(KestUtil::WritingArchive<KestUtil::Archive<std::ostream>>);
static_assert(KestUtil::WritingArchive<Writer>);
static_assert(KestUtil::WritingArchive<SessionSerializerArchive<std::ostream>>);
static_assert(!KestUtil::ReadingArchive<Writer> && !KestUtil::WritingArchive<Reader>);
// A std::iostream could go both ways, so an archive over it counts as neither reading nor writing.
static_assert(!KestUtil::ReadingArchive<KestUtil::Archive<std::iostream>> &&
              !KestUtil::WritingArchive<KestUtil::Archive<std::iostream>>);

namespace {

// One read call: how many bytes it asks for, and whether the stream must be in the failed state
// afterwards.
struct ReadStep {
  std::size_t bytes;
  bool fails_after;
};
// The steps run in order on a single stream, so a failure in one step carries over into those
// after it.
struct ArrayReadCase {
  const char* name;
  std::size_t size;
  std::vector<ReadStep> steps;
};

TEST(SerialStream, ArrayInputStreamFailsExactlyWhenAReadRunsPastTheData) {
  const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Reading exactly to the end is no failure: 4 + 4 of 8 bytes succeeds and only the next byte
  // fails. Once failed, the stream stays failed even for a read of 0 bytes. With 6 bytes, the
  // second read of 4 fails as a whole and does not deliver the 2 that are left.
  const std::vector<ArrayReadCase> cases = {
      {"8 bytes", 8, {{4, false}, {4, false}, {1, true}, {0, true}}},
      {"6 bytes", 6, {{4, false}, {4, true}}},
      {"empty", 0, {{0, false}, {1, true}}},
      {"one byte too many at once", 8, {{9, true}, {1, true}}},
  };
  for (const ArrayReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty stream may be given a null pointer, and reading 0 bytes from it succeeds.
    ArrayInputStream in(c.size ? data : nullptr, c.size);
    std::size_t offset = 0;
    for (const ReadStep& step : c.steps) {
      char target[16];
      // The filler lets the test see whether a failed read wrote to the target. The buffer must be
      // larger than the biggest step, which is 9 bytes.
      std::memset(target, 'x', sizeof target);
      in.read(target, step.bytes);
      EXPECT_EQ(in.fail(), step.fails_after);
      if (step.fails_after) {
        EXPECT_EQ(std::string(target, step.bytes), std::string(step.bytes, 'x'));  // untouched
        // A failed read uses up the rest: in the 6 byte case 2 bytes were left before it, and none
        // are reported after.
        EXPECT_EQ(in.remaining(), 0u);
      } else {
        EXPECT_EQ(std::memcmp(target, data + offset, step.bytes), 0);
        offset += step.bytes;
        EXPECT_EQ(in.position(), offset);
      }
    }
  }
}

TEST(SerialStream, VectorOutputStreamAppendsUntilFlaggedFailed) {
  VectorOutputStream out;
  EXPECT_GE(out.bytes.capacity(), VectorOutputStream::kInitialReserve);
  EXPECT_FALSE(out.fail());
  out.write("abcd", 4);
  out.write("e", 1);
  out.write("fghijklm", 8);
  EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), "abcdefghijklm");
  // Set by hand, as the stream has no limit to run into here. The next write is dropped without an
  // exception, and the 4 + 1 + 8 = 13 bytes written before it stay.
  out.failed = true;
  out.write("zz", 2);
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(out.bytes.size(), 13u);
}

// A window held across many transfers (as a block writer holds one) gives the bytes the
// same values give one transfer at a time, and the same bytes as the standard stream writer,
// which writes sets element by element. `bytes` is exact again once the window closes.
TEST(SerialStream, AWindowHeldAcrossTransfersWritesTheSameBytes) {
  std::set<int> large;
  // The values run from -1000 to 278993 in steps of 7, so all 40000 are distinct and the set has
  // that many elements.
  for (int i = 0; i < 40000; ++i) large.insert(i * 7 - 1000);
  const std::vector<std::set<int>> sets = {{}, {5}, {3, 1, 2}, large};
  const std::vector<std::string> names = {"", std::string(300, 'n'), std::string(5000, 'x')};
  // Generic because it runs on two writer types. Repeating the mix three times places empty and
  // tiny values directly after large ones on the same output.
  const auto write_all = [&](auto& writer) {
    for (int round = 0; round < 3; ++round) {
      for (const auto& s : sets) KestUtil::serialize(s, writer);
      for (const auto& n : names) KestUtil::serialize(n, writer);
      KestUtil::serialize(std::int32_t{round}, writer);
    }
  };
  VectorOutputStream separate;
  Writer separate_writer(separate, KestUtil::never_cancel);
  write_all(separate_writer);

  VectorOutputStream held;
  Writer held_writer(held, KestUtil::never_cancel);
  {
    // The inner scope matters: the window has to close before held.bytes is compared. While it is
    // open, only position() tells how much has been written.
    VectorOutputStream::Window window(held);
    write_all(held_writer);
    EXPECT_EQ(held.position(), separate.bytes.size());
  }
  EXPECT_EQ(held.bytes, separate.bytes);

  std::ostringstream text;
  KestUtil::Archive<std::ostream> stream_writer(text, KestUtil::never_cancel);
  write_all(stream_writer);
  EXPECT_EQ(std::string(held.bytes.begin(), held.bytes.end()), text.str());
}

// A set larger than a poll block, cancelled at its second poll: the elements before the
// block boundary are written, none after, on both writers.
TEST(SerialStream, ACancelledSetWriteStopsAtTheBlockBoundary) {
  std::set<int> values;
  for (int i = 0; i < 40000; ++i) values.insert(i);
  const std::size_t block = KestUtil::detail::poll_block<int>;
  // The poll turns true at the second or the third call. The first call belongs to the set as a
  // whole and each later one to a further block, so one or two blocks get written. The set must
  // hold more than two blocks for this to work.
  for (int cancel_at : {2, 3}) {
    int calls = 0;
    const auto poll = [&calls, cancel_at] { return ++calls >= cancel_at; };
    VectorOutputStream out;
    Writer writer(out, poll);
    EXPECT_NO_THROW(KestUtil::serialize(values, writer)) << cancel_at;
    const std::size_t written = block * static_cast<std::size_t>(cancel_at - 1);
    // The first 4 bytes are the element count. The size has to be right before the comparison
    // below reads that far into the buffer, hence the ASSERT.
    ASSERT_EQ(out.bytes.size(), 4 + written * 4) << cancel_at;
    std::vector<int> expected(written);
    for (std::size_t i = 0; i < written; ++i) expected[i] = static_cast<int>(i);
    EXPECT_EQ(std::memcmp(out.bytes.data() + 4, expected.data(), written * 4), 0) << cancel_at;

    std::ostringstream text;
    // The poll refers to this counter, so without the reset the second writer would be cancelled
    // at its first call and write nothing.
    calls = 0;
    KestUtil::Archive<std::ostream> stream_writer(text, poll);
    KestUtil::serialize(values, stream_writer);
    EXPECT_EQ(text.str(), std::string(out.bytes.begin(), out.bytes.end())) << cancel_at;
  }
}

// ---- cancel poll ------------------------------------------------------------------------

std::vector<char> bytes_of(const std::vector<int>& values) {
  // Encodes the numbers as a vector, so a 4 byte count comes first: {1, 2} gives 12 bytes, namely
  // 2, 1, 2.
  VectorOutputStream out;
  Writer writer(out, KestUtil::never_cancel);
  KestUtil::serialize(values, writer);
  return out.bytes;
}

// Reads into a value that starts as `start` with a poll that is always true.
template <class T>
std::function<bool()> read_unchanged(T start) {
  // The check is returned as a closure with its own copy of the start value, which lets cases of
  // different types share one table.
  return [start] {
    // Every byte is 1, so an int read in spite of the cancel would come out as 16843009 and differ
    // from the start value.
    const std::vector<char> data(64, 1);
    ArrayInputStream in(data.data(), data.size());
    Reader reader(in, [] { return true; });
    T value = start;
    KestUtil::serialize(value, reader);
    // Cancelling is not an error: besides the value, the position and the failure state must be as
    // they were.
    return value == start && in.position() == 0 && !in.fail();
  };
}

template <class T>
std::function<bool()> write_nothing(T value) {
  // Not even a container's count may be written when the poll is true from the start.
  return [value] {
    VectorOutputStream out;
    Writer writer(out, [] { return true; });
    KestUtil::serialize(value, writer);
    return out.bytes.empty();
  };
}

TEST(SerialStream, APollThatIsTrueFromTheStartTransfersNothing) {
  const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
      {"read int", read_unchanged(5)},
      {"read string", read_unchanged(std::string("keep"))},
      {"read vector", read_unchanged(std::vector<int>{1, 2})},
      {"read optional", read_unchanged(std::optional<int>(3))},
      {"read map", read_unchanged(std::map<int, int>{{1, 2}})},
      {"read unordered set", read_unchanged(std::unordered_set<int>{4})},
      {"read array", read_unchanged(std::array<int, 2>{6, 7})},
      {"write double", write_nothing(1.5)},
      {"write wstring", write_nothing(std::wstring(L"abc"))},
      {"write set", write_nothing(std::set<int>{1, 2})},
      {"write unordered map", write_nothing(std::unordered_map<int, int>{{1, 2}})},
      {"write pair", write_nothing(std::pair<int, bool>(1, true))},
  };
  for (const auto& [name, check] : cases) EXPECT_TRUE(check()) << name;
}

// Ints per poll block of a container.
constexpr std::size_t kIntBlock = KestUtil::detail::kPollBlockBytes / sizeof(int);

// The numbers start at 1 and not at 0, so elements that were never read, which stay 0 after a
// resize, can be told from those that were.
std::vector<int> numbered(std::size_t n) {
  std::vector<int> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<int>(i) + 1;
  return v;
}

TEST(SerialStream, CancellingInsideAVectorKeepsItsNewSizeAndRaisesNothing) {
  // Three full blocks and five more ints, so the cancel at the third poll comes well before the
  // end of the data.
  const std::vector<int> written = numbered(3 * kIntBlock + 5);
  const std::vector<char> data = bytes_of(written);
  ArrayInputStream in(data.data(), data.size());
  int polls = 0;
  // Polls: the vector, then one per block; the first two blocks are read.
  Reader reader(in, [&polls] { return ++polls >= 3; });
  std::vector<int> values;
  EXPECT_NO_THROW(KestUtil::serialize(values, reader));
  // The vector is resized to the stored count before its elements arrive. After a cancel its size
  // therefore says nothing about how many elements were read.
  ASSERT_EQ(values.size(), written.size());
  EXPECT_TRUE(std::equal(values.begin(), values.begin() + 2 * kIntBlock, written.begin()));
  EXPECT_TRUE(
      std::all_of(values.begin() + 2 * kIntBlock, values.end(), [](int v) { return v == 0; }));
  EXPECT_EQ(in.position(), 4 + 2 * kIntBlock * sizeof(int));
  EXPECT_FALSE(in.fail());
}

TEST(SerialStream, TheOutermostValueIsPolledOnceAndContainersOncePerBlock) {
  VectorOutputStream out;
  int polls = 0;
  // The count never drops below zero, so this poll counts its calls and never cancels.
  Writer writer(out, [&polls] { return ++polls < 0; });
  const auto count_polls = [&](auto value) {
    polls = 0;
    KestUtil::serialize(value, writer);
    return polls;
  };
  EXPECT_EQ(count_polls(7), 1);
  EXPECT_EQ(count_polls(std::vector<int>{1, 2, 3}), 1);
  EXPECT_EQ(count_polls(std::pair<int, std::string>(1, "ab")), 1);
  EXPECT_EQ(count_polls(std::optional<double>()), 1);
  EXPECT_EQ(count_polls(std::unordered_map<int, bool>{{1, true}}), 1);
  // Blocks after the first: two for three blocks of ints, in bulk or not.
  EXPECT_EQ(count_polls(numbered(3 * kIntBlock)), 3);
  // A deque does not keep its elements in one piece of memory, yet it has to poll as often as the
  // vector above.
  EXPECT_EQ(count_polls(std::deque<int>(3 * kIntBlock, 4)), 3);
  // Pairs of ints are 8 bytes: 5 blocks.
  std::map<int, int> map;
  // Makes 5 * kIntBlock / 2 entries of two ints each, which is five blocks of bytes: one poll for
  // the map and four for its later blocks.
  for (int i = 0; i < static_cast<int>(5 * kIntBlock / 2); ++i) map.emplace(i, i);
  EXPECT_EQ(count_polls(map), 5);
  // A container inside a container polls at its own blocks only.
  std::vector<std::vector<int>> nested{{1}, numbered(2 * kIntBlock), {}};
  // One poll is for the outer vector and one for the second block of the long inner vector. The
  // two short inner vectors add none.
  EXPECT_EQ(count_polls(nested), 2);
}

TEST(SerialStream, AnEmptyPollRaisesBadFunctionCall) {
  const std::vector<char> data(8, 0);
  ArrayInputStream in(data.data(), data.size());
  // An archive can be built with an empty poll. The exception comes when the first value is
  // transferred and the poll is called.
  Reader reader(in, nullptr);
  int value = 0;
  EXPECT_THROW(KestUtil::serialize(value, reader), std::bad_function_call);
  VectorOutputStream out;
  Writer writer(out, {});
  EXPECT_THROW(KestUtil::serialize(std::string("x"), writer), std::bad_function_call);
  EXPECT_TRUE(out.bytes.empty());
}

TEST(SerialStream, CancelPollFollowsAnAtomicFlag) {
  std::atomic<bool> cancelled{false};
  const std::vector<char> data = bytes_of({1, 2});
  ArrayInputStream in(data.data(), data.size());
  // The poll has to look at the flag itself and not at a copy of its value, since the flag is set
  // only after the reader was built. It must therefore outlive the reader.
  Reader reader(in, KestUtil::cancel_poll(cancelled));
  // Reads only the count of the encoded vector, as a plain number. The elements 1 and 2 stay in
  // the stream, so the second read is stopped by the flag and not by missing data.
  std::uint32_t count = 0;
  KestUtil::serialize(count, reader);
  EXPECT_EQ(count, 2u);
  cancelled = true;
  int value = -1;
  KestUtil::serialize(value, reader);
  EXPECT_EQ(value, -1);
}

// ---- archives -----------------------------------------------------------------------------

// Archive carrying more context, built from the archive in use.
struct ArchiveWithLabel : SessionSerializerArchive<ArrayInputStream> {
  // Copies the base archive, which takes over its stream, poll and version. The stream itself is
  // not copied, so both archives move the same position.
  ArchiveWithLabel(const SessionSerializerArchive<ArrayInputStream>& base, std::string text)
      : SessionSerializerArchive<ArrayInputStream>(base), label(std::move(text)) {}
  std::string label;
};

struct Labelled {
  std::string label;
  int value = 0;
};

}  // namespace

// A specialization cannot be declared inside an unrelated namespace, which is why the unnamed
// namespace is closed before this point and opened again after the serializer.
template <>
struct KestUtil::TypeName<Labelled> : NamedAs<"struct Labelled"> {};

// Only defined for the wrapper: takes its label from the archive.
template <>
struct KestUtil::Serializer<Labelled, ArchiveWithLabel> {
  // Only the int comes from the stream. The label is put together from the archive, so Labelled
  // takes 4 bytes of input however long its label is.
  void operator()(Labelled& v, ArchiveWithLabel& archive) const {
    // The check comes before the label is set, so a cancelled read leaves the whole value as it
    // was.
    if (archive.cancel_requested()) return;
    v.label = archive.label + "/" + std::to_string(archive.version);
    serialize(v.value, archive);
    check_stream<Labelled>(archive);
  }
};

namespace {

TEST(SerialStream, WrapperArchivesContinueOnTheSameStream) {
  const std::vector<char> data = bytes_of({11, 22, 33});  // count 3, then 11, 22, 33
  ArrayInputStream in(data.data(), data.size());
  int polls = 0;
  SessionSerializerArchive<ArrayInputStream> outer(
      in, [&polls] { return ++polls < 0; }, 80);
  std::uint32_t count = 0;
  KestUtil::serialize(count, outer);

  Labelled first;
  int second = 0;
  {
    ArchiveWithLabel inner(outer, "block");
    // Reads 11 into first.value and builds the label from "block" and the version 80 taken over
    // from outer.
    KestUtil::serialize(first, inner);   // wrapper's own serializer
    KestUtil::serialize(second, inner);  // generic one
  }
  int third = 0;
  // The outer archive goes on where the inner one stopped, after 22, because both used the same
  // stream.
  KestUtil::serialize(third, outer);

  EXPECT_EQ(first.label, "block/80");
  EXPECT_EQ(first.value, 11);
  EXPECT_EQ(second, 22);
  EXPECT_EQ(third, 33);
  // One poll each for count, second and third, and two while the Labelled value is read. The
  // copied poll still refers to the same counter, so calls through either archive add up.
  EXPECT_EQ(polls, 5);  // the wrapper asks a copy of the same poll
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(SerialStream, CopiedArchivesShareTheStreamAndCopyThePoll) {
  VectorOutputStream out;
  // The lambda holds this pointer by value, so its use count shows how many copies of the poll
  // exist.
  auto calls = std::make_shared<int>(0);
  Writer original(out, [calls] { return ++*calls < 0; });
  Writer copy = original;
  EXPECT_EQ(copy.stream, original.stream);
  EXPECT_EQ(calls.use_count(), 3);  // ours and one per archive
  KestUtil::serialize(1, copy);
  KestUtil::serialize(2, original);
  // One int came through each archive, and both landed in the same output.
  EXPECT_EQ(out.bytes.size(), 8u);
  EXPECT_EQ(*calls, 2);
}

// Counts through a shared counter how often any copy of it is destroyed. Its call operator lets it
// serve as a poll that never cancels. The declared copy constructor and destructor suppress the
// implicit move, so temporaries are copied and counted as well.
struct DestructionProbe {
  explicit DestructionProbe(int* counter) : counter(counter) {}
  DestructionProbe(const DestructionProbe& other) : counter(other.counter) {}
  ~DestructionProbe() { ++*counter; }
  bool operator()() const { return false; }
  int* counter;
};

// Holds the probe as a member of the derived class, so the counter rises only if the derived part
// is destroyed too.
struct WrapperWithProbe : SessionSerializerArchive<std::istream> {
  WrapperWithProbe(std::istream& s, int* counter)
      : SessionSerializerArchive<std::istream>(s, KestUtil::never_cancel, 7), probe(counter) {}
  DestructionProbe probe;
};

TEST(SerialStream, DestroyingArchivesReleasesThePollAndLeavesTheStream) {
  // The explicit length is needed because the text contains zero bytes; without it the string
  // would end after the first byte. It holds the ints 5 and 6.
  std::istringstream text(std::string("\x05\x00\x00\x00\x06\x00\x00\x00", 8));
  int value = 0;
  auto state = std::make_shared<int>(0);
  {
    KestUtil::Archive<std::istream> archive(text, [state] { return false; });
    EXPECT_EQ(state.use_count(), 2);
    KestUtil::serialize(value, archive);
  }
  EXPECT_EQ(state.use_count(), 1);  // the callable was destroyed with the archive
  EXPECT_EQ(value, 5);
  EXPECT_EQ(static_cast<long>(text.tellg()), 4);  // stream open, position unchanged
  KestUtil::Archive<std::istream> next(text, KestUtil::never_cancel);
  KestUtil::serialize(value, next);
  EXPECT_EQ(value, 6);

  // Deleting through the base destroys the whole derived archive.
  int destroyed = 0;
  // This needs a virtual destructor in the archive base; without one, deleting through the base
  // pointer would be undefined. The probe is built in place, so exactly one destruction is
  // expected.
  KestUtil::Archive<std::istream>* base = new WrapperWithProbe(text, &destroyed);
  delete base;
  EXPECT_EQ(destroyed, 1);

  // Deleting a session archive through its base releases its poll.
  int poll_destroyed = 0;
  KestUtil::Archive<VectorOutputStream>* session = nullptr;
  {
    VectorOutputStream out;
    session = new SessionSerializerArchive<VectorOutputStream>(
        out, DestructionProbe(&poll_destroyed), 80);
    // Passing the probe into the poll destroys copies of it along the way. The reset leaves only
    // the copy held by the archive to be counted.
    poll_destroyed = 0;  // temporaries of the construction
    // The archive is deleted while its stream still exists, as out ends with this scope.
    delete session;
  }
  EXPECT_EQ(poll_destroyed, 1);

  // An archive with an empty poll is destroyed, or deleted, without touching it.
  { KestUtil::Archive<std::istream> empty(text, nullptr); }
  delete new SessionSerializerArchive<std::istream>(text, nullptr, 80);
  // Both ints were read without asking for more, so not even the end-of-file flag is set, and
  // destroying the archives did not change the state.
  EXPECT_TRUE(text.good());
}

}  // namespace
