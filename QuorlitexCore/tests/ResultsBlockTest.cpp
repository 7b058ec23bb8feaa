/*
 * Checks how session results are stored and read back, at two levels: the record of a single path
 * and the whole results block. The helpers build byte strings by hand or through the writers, feed
 * them to the readers under a chosen format number, and the tests compare objects, bytes or
 * exception texts. Some tests patch counts and flags at computed offsets, so a change in the
 * stored layout means changing those offsets and size sums too. Older formats are made from
 * current bytes by cutting, adding or replacing the parts that differ.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GeometryBlockTestSupport.h"
#include "QuorlitexCore/src/IO/PathFilterRecords.h"
#include "QuorlitexCore/src/IO/ResultsBlock.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO::test {
namespace {

std::string i32(std::int32_t v) { return raw(v); }
std::string u32(std::uint32_t v) { return raw(v); }
std::string wide(const std::wstring& w) {
  // A text is a 32-bit character count and then 16 bits per character, so L"L1" takes 4 + 2 * 2 =
  // 8 bytes.
  std::string out = raw(static_cast<std::uint32_t>(w.size()));
  for (wchar_t ch : w) out += raw(static_cast<std::uint16_t>(ch));
  return out;
}

// Writes in the current format only; tests of older formats shorten or patch the result.
std::string write_path(const PathResult& p) {
  VectorOutputStream out;
  BlockOutputArchive a(out, KestUtil::never_cancel, kSessionFormatVersion);
  write_path_result(p, a);
  return std::string(out.bytes.begin(), out.bytes.end());
}

// Reads one path; `left` receives the bytes not consumed.
PathResult read_path(const std::string& bytes, int version = kSessionFormatVersion,
                     std::size_t* left = nullptr) {
  PathResult p;
  KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
  BlockInputArchive a(in, KestUtil::never_cancel, version);
  read_path_result(p, a);
  // Taken after the read, so 0 means the record's end was met exactly. If the read throws, the
  // caller's value stays as it was.
  if (left) *left = in.remaining();
  return p;
}

std::string write_block(const Session& session) {
  VectorOutputStream out;
  BlockOutputArchive a(out, KestUtil::never_cancel, kSessionFormatVersion);
  write_results_block(session, a);
  return std::string(out.bytes.begin(), out.bytes.end());
}

std::unique_ptr<Session> read_block(const std::string& bytes, int version = kSessionFormatVersion,
                                    std::unique_ptr<Session> session = nullptr) {
  if (!session) session = create_session();
  KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
  BlockInputArchive a(in, KestUtil::never_cancel, version);
  read_results_block(*session, a);
  // A successful read must use up the block, so a field read with the wrong width shows up here
  // even if the values look right. Tests of reads that fail or stop early call the reader directly
  // instead.
  EXPECT_EQ(in.remaining(), 0u);
  return session;
}

// One segment (0,0,0)-(3,4,0) stored with length 7.5, on face code 12 and no element.
PathResult one_segment_path() {
  PathResult p;
  p.first_entity = -2;
  p.second_entity = 3;
  p.evaluation_ids = {-2, 1};
  // The end points are 5 apart, so 7.5 tells a stored length from a recomputed one.
  p.path.length = 7.5;
  p.path.groove_width = 1.0;
  p.path.segments = {KestElectrics::PathSegment({0, 0, 0}, {3, 4, 0}, 12, 0xFFFFFFFFu)};
  p.user_tag = kTagViolation;
  p.details.context = kPathCreepage;
  p.details.value = 42;
  // One conductor with a layer name and one without cover both stored forms.
  p.details.conductors = {{-2, L"L1"}, {3, std::nullopt}};
  p.comment_ids = {7, 2};
  p.views.report_local_view = false;
  p.similar = true;
  p.path_id = 9;
  return p;
}

// Offsets in the stored form of one_segment_path.
constexpr std::size_t kLengthAt = 16;
// The 16 bytes before the length are four 32-bit ids. Then come length and groove width (8 + 8),
// the segment count (4) and one segment of 56 bytes: six doubles for its end points and two 32-bit
// codes. This puts the tag at 92, which holds only for exactly one segment.
constexpr std::size_t kViolationAt = 16 + 20 + 56;
// The tag takes 4 bytes, so the details start at 96.
constexpr std::size_t kDetailsAt = kViolationAt + 4;

TEST(PathResultRecord, RoundTripKeepsEveryFieldAndCode) {
  const PathResult p = one_segment_path();
  const std::string bytes = write_path(p);
  // Starts at 1 so that the 0 expected below can only come from the read.
  std::size_t left = 1;
  const PathResult back = read_path(bytes, kSessionFormatVersion, &left);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(back, p);
  EXPECT_EQ(back.path.segments[0].end_primitive, 0xFFFFFFFFu);
  // Comparing the bytes as well does not rely on the equality operator of the path.
  EXPECT_EQ(write_path(back), bytes);

  PathResult empty;
  // Clearing makes the case independent of what a new path starts with.
  empty.path.segments.clear();
  const PathResult empty_back = read_path(write_path(empty));
  EXPECT_TRUE(empty_back.path.segments.empty());
  EXPECT_EQ(empty_back, empty);
}

TEST(PathResultRecord, StoredDetailsAndConductors) {
  PathResult p = one_segment_path();
  // Each conductor is an id, a one-byte flag and, only if the flag is 1, the layer name: 4 + (4 +
  // 1 + 8) + (4 + 1) = 22 bytes with the count.
  const std::string conductors =
      u32(2) + i32(-2) + std::string(1, 1) + wide(L"L1") + i32(3) + std::string(1, 0);
  const std::string head = u32(kPathCreepage) + u32(42);
  // The 9 bytes are context, value and the flag of the optional value: 4 + 4 + 1.
  EXPECT_EQ(write_path(p).substr(kDetailsAt, 9 + conductors.size()),
            head + std::string(1, 0) + conductors);
  p.details.optional_value = 175;
  // With the value present the flag is 1 and four more bytes follow, low byte first, so 175 starts
  // with 0xAF and the conductors begin after 13 bytes.
  EXPECT_EQ(write_path(p).substr(kDetailsAt, 13 + conductors.size()),
            head + std::string(1, 1) + bytes_of({0xAF, 0, 0, 0}) + conductors);
  EXPECT_EQ(read_path(write_path(p)).details, p.details);
}

TEST(PathResultRecord, VersionsAndTagBits) {
  const std::string current = write_path(one_segment_path());
  // Formats 72 and below store no program version.
  const std::string v72 = current.substr(0, current.size() - 4);
  struct Case {
    const char* what;
    int version;
    std::string bytes;
    std::uint32_t stored_violation;
    double length;
    ViolationIndicator tag;
    std::int32_t product;
  };
  // The lowest six bits of the stored tag are dropped on reading: 0x1FF becomes 0x1C0, 0x81
  // becomes 0x80 and 0x3F becomes 0. Format 71 ignores the stored 7.5 and measures the segment,
  // sqrt(9 + 16) = 5. Where no program version is stored the reader fills in 3012, while the
  // current bytes carry 3016.
  const Case cases[] = {
      {"71 recomputes the length", 71, v72, 0x80, 5.0, kTagViolation, 3012},
      {"72 keeps the stored length", 72, v72, 0x80, 7.5, kTagViolation, 3012},
      {"73 reads the program version", 73, current, 0x80, 7.5, kTagViolation, 3016},
      {"evaluation bits dropped", 80, current, 0x81, 7.5, kTagViolation, 3016},
      {"all bits", 80, current, 0x1FF, 7.5, 0x1C0, 3016},
      {"no tag", 80, current, 0x3F, 7.5, 0, 3016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = c.bytes;
    bytes.replace(kViolationAt, 4, u32(c.stored_violation));
    std::size_t left = 1;
    const PathResult back = read_path(bytes, c.version, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(back.path.length, c.length);
    EXPECT_EQ(back.user_tag, c.tag);
    EXPECT_EQ(back.product_version.value, c.product);
    EXPECT_EQ(back.path.segments, one_segment_path().path.segments);
  }
  // The stored length itself is at its place.
  EXPECT_EQ(current.substr(kLengthAt, 8), raw(7.5));
}

TEST(PathResultRecord, DamagedCountsAndTruncationFail) {
  const std::string bytes = write_path(one_segment_path());
  // Length and groove width take 16 bytes, so the segment count is at 32.
  const std::size_t segments_at = kLengthAt + 16;
  const std::size_t conductors_at = kDetailsAt + 9;
  // Steps over the conductor list: its count, then id, flag and 8-byte name of the first, then id
  // and flag of the second.
  const std::size_t comments_at = conductors_at + 4 + 4 + 1 + 8 + 4 + 1;
  struct Case {
    const char* what;
    std::size_t at;
    const char* names;
  };
  const Case cases[] = {
      {"segments", segments_at, "PathSegment"},
      {"conductors", conductors_at, "ElectricNetInfo"},
      {"comment ids", comments_at, "unsigned int"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    // The bytes left cannot hold a count near 2^32, and the exception text must name the element
    // type of the very list that was damaged.
    damaged.replace(c.at, 4, u32(0xFFFFFFF0u));
    try {
      read_path(damaged);
      // Reached only if the read did not throw; FAIL also leaves the test.
      FAIL();
    } catch (const KestUtil::SerializerException& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
    }
  }
  // The cuts fall inside the first id, right after the segment count, inside the tag and before
  // the last byte.
  for (std::size_t cut : {std::size_t{3}, kLengthAt + 20, kViolationAt + 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(read_path(bytes.substr(0, cut)), KestUtil::SerializerException);
  }
}

// ---- the block ---------------------------------------------------------------------------------

// A results record holding the stored paths as they stand, and nothing else; without its
// tail, the bytes end with the last path.
ComputationResults read_results_record(const std::vector<std::string>& paths, int version,
                                       bool tail = true) {
  std::string bytes = u32(static_cast<std::uint32_t>(paths.size()));
  for (const std::string& p : paths) bytes += p;
  // All zero: next path id, storage map count, first id and number of ids of the storage index,
  // comment count and next comment id, together 4 + 4 + 4 + 8 + 4 + 4 = 28 bytes.
  if (tail) bytes += i32(0) + u32(0) + i32(0) + raw<std::uint64_t>(0) + u32(0) + i32(0);
  // Formats before that one have eight more bytes per record; left out here, the read would run
  // past the end.
  if (tail && version < kResultsWithoutObsoleteFormat) bytes += std::string(8, '\0');
  ComputationResults r;
  KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
  BlockInputArchive a(in, KestUtil::never_cancel, version);
  read_computation_results(r, a);
  EXPECT_EQ(in.remaining(), 0u);
  return r;
}

// The results record reads whole paths straight from their bytes: each comes out as the
// path record reader makes it, whatever the path holds and in every format; paths it does not
// take so (stored views) and damaged ones are left to that reader.
TEST(ResultsBlock, PathsOfARecordReadAsThePathReaderReadsThem) {
  struct Case {
    const char* what;
    std::function<void(PathResult&)> change;
  };
  const Case cases[] = {
      {"as made", [](PathResult&) {}},
      {"stored CTI value", [](PathResult& p) { p.details.optional_value = -175; }},
      {"no segments, conductors or comments",
       [](PathResult& p) {
         p.path.segments.clear();
         p.details.conductors.clear();
         p.comment_ids.clear();
       }},
      {"long layer name and many segments",
       [](PathResult& p) {
         // A long name outside ASCII; the empty name on the next line is still a name that is
         // present, unlike std::nullopt.
         p.details.conductors[0].pcb_layer = std::wstring(300, L'\u00E9');
         p.details.conductors[1].pcb_layer = L"";
         p.path.segments.resize(500, p.path.segments[0]);
       }},
      {"a stored view", [](PathResult& p) { p.views.views.resize(1); }},
      {"unset fields", [](PathResult& p) { p = PathResult{}; }},
  };
  for (const Case& c : cases) {
    PathResult p = one_segment_path();
    c.change(p);
    const std::string current = write_path(p);
    for (const int version : {71, 72, 73, kSessionFormatVersion}) {
      SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(version));
      const std::string bytes =
          version < kPathProductVersionFormat ? current.substr(0, current.size() - 4) : current;
      const PathResult single = read_path(bytes, version);
      // The second copy comes out right only if the first was consumed to its exact end. As both
      // are equal, the sorting done for format 71 cannot disturb the comparison.
      const ComputationResults r = read_results_record({bytes, bytes}, version);
      ASSERT_EQ(r.paths.size(), 2u);
      EXPECT_EQ(r.paths[0], single);
      EXPECT_EQ(r.paths[1], single);
    }
  }

  // Damage fails as the path reader fails.
  const std::string good = write_path(one_segment_path());
  std::string damaged = good;
  // Offset 32 again, the segment count.
  damaged.replace(kLengthAt + 16, 4, u32(0xFFFFFFF0u));
  for (const std::string& bad : {damaged, good.substr(0, good.size() - 1)}) {
    std::string expected, got;
    try {
      read_path(bad);
    } catch (const KestUtil::SerializerException& e) {
      expected = e.what();
    }
    try {
      // The good path in front makes the failure arise inside a list already under way. Without
      // the tail, a path that is one byte short cannot borrow that byte from the fields behind it.
      read_results_record({good, bad}, kSessionFormatVersion, false);
    } catch (const KestUtil::SerializerException& e) {
      got = e.what();
    }
    // Without this check, two reads that both succeed would pass as two equal empty texts.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
  }
}


// A results record with no paths, storage or comments and the given counters.
std::string empty_results(std::int32_t next_path = 0, bool obsolete = false) {
  // The record takes 32 bytes, or 40 with the obsolete ones. Those are 0x5A and not zero, so a
  // reader that did not skip them would take a huge count for the next field.
  return u32(0) + i32(next_path) + u32(0) + i32(0) + raw<std::uint64_t>(0) + u32(0) + i32(0) +
         (obsolete ? std::string(8, '\x5A') : std::string());
}

// A new session writes two zero counts, for results and layout, in its first 8 bytes; the 106
// bytes of filter state behind them are cut out here.
std::string new_filter_state() { return write_block(*create_session()).substr(8, 106); }

TEST(ResultsBlock, EmptySessionAndItsSize) {
  auto session = create_session();
  const std::string bytes = write_block(*session);
  // The parts are result count, layout size, filter state and count of saved lists. The 106
  // includes the default filter name, so another default name changes the sum.
  ASSERT_EQ(bytes.size(), 4u + 4u + 106u + 4u);
  EXPECT_EQ(bytes.substr(0, 8), std::string(8, '\0'));
  EXPECT_EQ(bytes.substr(114), std::string(4, '\0'));
  auto back = read_block(bytes);
  EXPECT_TRUE(back->m_computation_results.empty());
  EXPECT_EQ(back->m_path_filter_state.name, L"Default Path Filter");
}

TEST(ResultsBlock, KeysInUnsignedOrderAndFirstEntryWins) {
  auto session = create_session();
  // The keys go in out of order. The negative domain shows the unsigned ordering: -1 counts as
  // 0xFFFFFFFF and comes last.
  for (DomainConfigKey key : {DomainConfigKey{2, 1}, DomainConfigKey{1, 5}, DomainConfigKey{-1, 0},
                              DomainConfigKey{1, 0}})
    session->m_computation_results[key].next_path_id = key.domain * 10 + key.config;
  const std::string bytes = write_block(*session);
  // An entry is the 8-byte key and a 32-byte record without lists, so the four entries start at 4,
  // 44, 84 and 124.
  const std::size_t entry = 8 + empty_results().size();
  std::vector<std::pair<std::int32_t, std::int32_t>> order;
  for (std::size_t i = 0; i < 4; ++i) {
    std::int32_t d = 0, c = 0;
    std::memcpy(&d, bytes.data() + 4 + i * entry, 4);
    std::memcpy(&c, bytes.data() + 8 + i * entry, 4);
    order.emplace_back(d, c);
  }
  EXPECT_EQ(order,
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}, {1, 5}, {2, 1}, {-1, 0}}));
  EXPECT_EQ(write_block(*read_block(bytes)), bytes);

  // Two entries under {1, 5}: the first stays.
  const std::string tail = u32(0) + new_filter_state() + u32(0);
  const std::string twice =
      u32(2) + i32(1) + i32(5) + empty_results(3) + i32(1) + i32(5) + empty_results(4) + tail;
  // The second entry is dropped but must still be read to its end, or the filter state behind it
  // would be read from the wrong place.
  auto back = read_block(twice);
  ASSERT_EQ(back->m_computation_results.size(), 1u);
  EXPECT_EQ((back->m_computation_results.at({1, 5}).next_path_id), 3);
}

TEST(ResultsBlock, ResultsRecordRoundTripsWithStorageCommentsAndLayout) {
  auto session = create_session();
  ComputationResults& r = session->m_computation_results[{4, 6}];
  r.paths = {one_segment_path(), one_segment_path()};
  r.paths[1].path_id = 10;
  r.next_path_id = 11;
  r.next_comment_id = 8;
  r.comments.resize(2);
  r.comments[0].author = L"ann";
  r.comments[0].id = 7;
  r.comments[1].id = 2;
  // Only the second comment gets an edit date and an editor, so set and unset values are both
  // covered.
  r.comments[1].edited = KestUtil::Date{2024, 1, 2, 3, 4, 5};
  r.comments[1].editor = L"bob";
  auto& storage = r.parameter_storage;
  // Three ids from -3 on form 3 * 2 / 2 = 3 pairs, hence three maps. Only the last one gets
  // entries, put in with the larger key first.
  storage.index = {-3, 3};
  storage.map_count = 3;
  storage.entries[2][std::numeric_limits<double>::infinity()] = {2.0, 3.0};
  storage.entries[2][0.5] = {1.0, 1.5};
  session->m_documentation_report = {1, 2, 0, 255};
  session->m_path_filter_state.name = L"Mine";
  session->m_path_filter_states[{4, 6}].resize(2);
  session->m_path_filter_states[{4, 6}][1].type = 1;
  session->m_path_filter_states[{1, 1}].resize(1);

  const std::string bytes = write_block(*session);
  auto back = read_block(bytes);
  const ComputationResults& b = back->m_computation_results.at({4, 6});
  EXPECT_EQ(b.paths, r.paths);
  EXPECT_EQ(b.comments, r.comments);
  EXPECT_EQ(b.parameter_storage, r.parameter_storage);
  EXPECT_EQ(b.next_comment_id, 8);
  EXPECT_EQ(b.next_path_id, 11);
  // The storage covers ids -3, -2, -1: the pair (-2, -1) is the third map.
  EXPECT_TRUE(b.parameter_storage.lookup(-1, -2, 0.5).has_value());
  EXPECT_EQ(back->m_documentation_report, session->m_documentation_report);
  EXPECT_EQ(back->m_path_filter_state.name, L"Mine");
  ASSERT_EQ(back->m_path_filter_states.size(), 2u);
  EXPECT_EQ(back->m_path_filter_states.at({4, 6})[1].type, 1);
  // The second writing must match byte for byte, which also covers the fields not compared one by
  // one above.
  EXPECT_EQ(write_block(*back), bytes);
}

// Every pair position is stored in order, an empty map where the pair has no entries; a map
// count that differs from a complete storage stays as stored.
TEST(ResultsBlock, ParameterStorageStoresEveryPosition) {
  const double inf = std::numeric_limits<double>::infinity();
  // One result under key {1, 1} with no paths and next path id 0. The map count follows directly.
  const std::string before = u32(1) + u32(1) + u32(1) + u32(0) + i32(0);
  // What comes behind the storage index: no comments, next comment id 0, an empty layout, a new
  // filter state and no saved lists.
  const std::string after = u32(0) + i32(0) + u32(0) + new_filter_state() + u32(0);
  const auto entry = [](double key, double limit, double extended) {
    return raw(key) + raw(limit) + raw(extended);
  };
  struct Case {
    const char* what;
    std::uint64_t map_count;
    std::string maps;  // the stored maps after their count
  };
  // Each map is its entry count and then its entries, 24 bytes apiece. The index written below is
  // the same three ids from -3 in each case, which calls for three maps; the counts 4, 1 and 0
  // check that a differing number is neither corrected nor refused.
  const Case cases[] = {
      {"complete", 3, u32(0) + u32(0) + u32(2) + entry(0.5, 1.0, 1.5) + entry(inf, 2.0, 3.0)},
      {"one map more", 4, u32(0) + u32(0) + u32(2) + entry(0.5, 1.0, 1.5) + entry(inf, 2.0, 3.0) + u32(1) + entry(1.0, 4.0, 4.0)},
      {"short", 1, u32(1) + entry(inf, 5.0, 5.0)},
      {"none", 0, ""},
  };
  // Long runs of empty maps, beyond a poll block, with maps between them at odd places.
  const auto empty_maps = [&](std::size_t n) {
    std::string run;
    for (std::size_t i = 0; i < n; ++i) run += u32(0);
    return run;
  };
  const std::string one = u32(1) + entry(inf, 1.0, 1.0);
  // The first case has 60019 maps of which two hold an entry, so a reader that passes over empty
  // maps in bulk must still stop at the right position.
  const Case long_cases[] = {
      {"long runs", 40000 + 1 + 17 + 1 + 20000,
       empty_maps(40000) + one + empty_maps(17) + one + empty_maps(20000)},
      {"ends on a map", 16 + 1, empty_maps(16) + one},
      {"runs to the end", 3 + 1 + 70000, empty_maps(3) + one + empty_maps(70000)},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(long_cases), std::end(long_cases));
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    const std::string bytes =
        before + u32(std::uint32_t(c.map_count)) + c.maps + i32(-3) + raw<std::uint64_t>(3) + after;
    auto back = read_block(bytes);
    const auto& storage = back->m_computation_results.at({1, 1}).parameter_storage;
    EXPECT_EQ(storage.map_count, c.map_count);
    // Equal bytes show that the filled maps kept their places between the empty ones.
    EXPECT_EQ(write_block(*back), bytes);
  }
  // A run of empty maps that the data ends with fails on the index after it.
  for (const std::size_t stored : {std::size_t{5}, std::size_t{64}, std::size_t{20000}}) {
    const std::string bytes = before + u32(std::uint32_t(stored)) + empty_maps(stored);
    auto back = create_session();
    KestUtil::ArrayInputStream stream(bytes.data(), bytes.size());
    BlockInputArchive a(stream, KestUtil::never_cancel, kSessionFormatVersion);
    EXPECT_THROW(read_results_block(*back, a), KestUtil::SerializerException) << stored;
  }
  auto session = create_session();
  auto& storage = session->m_computation_results[{1, 1}].parameter_storage;
  // Both orders of a pair share one map: (-1, -2) and (-2, -1) land in the third, (-3, -1) is the
  // second and (-3, -2) stays empty. Three numbers after the key become two stored ones: 1.0, 0.0,
  // 1.5 gives 1.5 and 1.5, while 2.0, 3.0, 2.0 gives 2.0 and 3.0. The index, three ids from -3,
  // follows from the ids added.
  storage.add({{{-1, -2}, inf, 2.0, 3.0, 2.0}, {{-2, -1}, 0.5, 1.0, 0.0, 1.5}, {{-3, -1}, 0.5, 1.0, 0.0, 1.0}});
  EXPECT_EQ(write_block(*session), before + u32(3) + u32(0) + u32(1) + entry(0.5, 1.0, 1.0) + u32(2) +
                                       entry(0.5, 1.5, 1.5) + entry(inf, 2.0, 3.0) + i32(-3) +
                                       raw<std::uint64_t>(3) + after);
}

TEST(ResultsBlock, OlderFormats) {
  const std::string layout = u32(2) + bytes_of({7, 8});
  // The configuration gives the session a key under which a list stored without one can be placed.
  auto session_with_config = [] {
    auto s = create_session();
    s->reset_domains();
    s->domains().front().configs().emplace_back(L"C");
    return s;
  };
  PathFilterState saved;
  saved.name = L"Saved";
  VectorOutputStream out;
  BlockOutputArchive w(out, KestUtil::never_cancel, kSessionFormatVersion);
  write_path_filter_state(saved, w);
  const std::string saved_bytes(out.bytes.begin(), out.bytes.end());
  PathFilterSpecificationCollection specifications;
  specifications.path_ids = {5};
  VectorOutputStream spec_out;
  BlockOutputArchive ws(spec_out, KestUtil::never_cancel, kSessionFormatVersion);
  write_path_filter_specifications(specifications, ws);
  const std::string spec_bytes(spec_out.bytes.begin(), spec_out.bytes.end());

  {
    SCOPED_TRACE("74: results and layout only");
    // The block ends after the layout, so the filter must keep its defaults, among them similarity
    // 3.
    auto back = read_block(u32(1) + i32(1) + i32(2) + empty_results(5, true) + layout, 74);
    EXPECT_EQ((back->m_computation_results.at({1, 2}).next_path_id), 5);
    EXPECT_EQ(back->m_documentation_report, (std::vector<std::uint8_t>{7, 8}));
    EXPECT_EQ(back->m_path_filter_state.name, L"Default Path Filter");
    EXPECT_EQ(back->m_path_filter_state.specifications.similarity, 3u);
    EXPECT_TRUE(back->m_path_filter_states.empty());
  }
  {
    SCOPED_TRACE("76: the specifications of the current filter");
    // The stored part has no filter name: path id 5 comes from the bytes, the name from the
    // default.
    auto back = read_block(u32(0) + layout + spec_bytes, 76);
    EXPECT_EQ(back->m_path_filter_state.specifications.path_ids, specifications.path_ids);
    EXPECT_EQ(back->m_path_filter_state.name, L"Default Path Filter");
  }
  {
    SCOPED_TRACE("77: one saved list for the first configuration");
    // The level of format 77 is stored one lower.
    std::string state77 = saved_bytes;
    // The 8 bytes at offset 28 are the level; the stored 2 must come back as similarity 3.
    state77.replace(28, 8, raw<std::uint64_t>(2));
    auto s = session_with_config();
    // The key has to be taken here, because the session is moved into read_block below.
    const DomainConfigKey key{s->get_domains().front().uid(),
                              s->get_domains().front().configs_const().front().uid()};
    // The saved list is a bare count and its states, with no domain or configuration id; the
    // reader supplies the key.
    auto back = read_block(u32(0) + layout + state77 + u32(1) + state77, 77, std::move(s));
    ASSERT_EQ(back->m_path_filter_states.size(), 1u);
    ASSERT_EQ(back->m_path_filter_states.at(key).size(), 1u);
    EXPECT_EQ(back->m_path_filter_states.at(key)[0].name, L"Saved");
    EXPECT_EQ(back->m_path_filter_states.at(key)[0].specifications.similarity, 3u);
    // Saved again in the current form.
    const std::string again = write_block(*back);
    // The block ends with the count of lists (4), the key (8), the list size (4) and the state.
    // The state expected is saved_bytes and not state77, so the level is written in its current
    // form.
    EXPECT_EQ(again.substr(again.size() - 4 - 8 - 4 - saved_bytes.size()),
              u32(1) + i32(key.domain) + i32(key.config) + u32(1) + saved_bytes);
    // Without a configuration the list is dropped.
    auto none = read_block(u32(0) + layout + state77 + u32(1) + state77, 77);
    EXPECT_TRUE(none->m_path_filter_states.empty());
  }
  {
    SCOPED_TRACE("79: eight obsolete bytes after each results record");
    const std::string v80 =
        u32(1) + i32(1) + i32(2) + empty_results(5) + layout + saved_bytes + u32(0);
    const std::string v79 =
        u32(1) + i32(1) + i32(2) + empty_results(5, true) + layout + saved_bytes + u32(0);
    EXPECT_EQ(v79.size(), v80.size() + 8);
    auto a = read_block(v80, 80);
    auto b = read_block(v79, 79);
    EXPECT_EQ((b->m_computation_results.at({1, 2}).next_path_id), 5);
    // Both sessions are written in the current format, so equal bytes show that the eight extra
    // bytes left no trace.
    EXPECT_EQ(write_block(*a), write_block(*b));
  }
}

TEST(ResultsBlock, Format71PathsAreSortedIntoStoreOrder) {
  PathResult longer = one_segment_path();
  // This segment is 10 long, yet both paths are stored with length 7.5; the 5 and 10 expected
  // below come from measuring again.
  longer.path.segments[0].end = {6, 8, 0};
  const std::string a = write_path(longer), b = write_path(one_segment_path());
  // The longer path is stored first, so the order must change on reading. Each path loses its
  // 4-byte program version, and the record gets the eight obsolete bytes.
  const std::string record = u32(2) + a.substr(0, a.size() - 4) + b.substr(0, b.size() - 4) +
                             i32(2) + u32(0) + i32(0) + raw<std::uint64_t>(0) + u32(0) + i32(0) +
                             std::string(8, '\0');
  auto back = read_block(u32(1) + i32(0) + i32(0) + record + u32(0), 71);
  const auto& paths = back->m_computation_results.at({0, 0}).paths;
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].path.length, 5.0);
  EXPECT_EQ(paths[1].path.length, 10.0);
}

TEST(ResultsBlock, DamagedCountsFailBeforeSizing) {
  auto session = create_session();
  ComputationResults& r = session->m_computation_results[{1, 1}];
  r.paths = {one_segment_path()};
  // Two ids form one pair, so a single map makes this storage complete.
  r.parameter_storage.index = {0, 2};
  r.parameter_storage.map_count = 1;
  r.parameter_storage.entries[0][1.0] = {1.0, 1.0};
  r.comments.resize(1);
  session->m_documentation_report = {1};
  session->m_path_filter_states[{1, 1}].resize(1);
  const std::string bytes = write_block(*session);
  const std::size_t path_size = write_path(one_segment_path()).size();
  // The result count and the key come first. Each later position adds the sizes of what lies
  // between, so the sums hold only while every list filled above has exactly one element.
  const std::size_t paths_at = 4 + 8;
  const std::size_t maps_at = paths_at + 4 + path_size + 4;
  // Map count 4, entry count 4, one entry 24, then the index with 4 + 8.
  const std::size_t comments_at = maps_at + 4 + 4 + 24 + 4 + 8;
  const std::size_t comment_size = 4 + 24 + 1 + 1 + 4 + 1 + 4 + 4;
  const std::size_t layout_at = comments_at + 4 + comment_size + 4;
  // Layout size, its single byte and the filter state, which still has its default name.
  const std::size_t saved_at = layout_at + 4 + 1 + 106;
  struct Case {
    const char* what;
    std::size_t at;
    const char* names;
  };
  // Nested lists are damaged at both depths: the storage's map count, and 4 bytes later the entry
  // count of its first map; the count of saved lists, and 12 bytes later, past count and key, the
  // size of the first list. The names are only the start of each type name, since they are
  // searched for as part of the text.
  const Case cases[] = {
      {"results", 0, "std::map<struct QuorlitexCore::DomainConfigKey"},
      {"paths", paths_at, "std::vector<struct QuorlitexCore::PathResult"},
      {"storage maps", maps_at, "std::vector<class std::map<double"},
      {"storage entries", maps_at + 4, "std::map<double"},
      {"comments", comments_at, "std::vector<struct QuorlitexCore::PathComment"},
      {"layout", layout_at, "std::vector<unsigned char"},
      {"saved lists", saved_at, "std::unordered_map<struct QuorlitexCore::DomainConfigKey"},
      {"saved list", saved_at + 12, "std::vector<struct QuorlitexCore::PathFilterState"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    // This asks for 2147483632 elements, far more than the bytes left can hold, and stays positive
    // even as a signed number.
    damaged.replace(c.at, 4, u32(0x7FFFFFF0u));
    auto back = create_session();
    KestUtil::ArrayInputStream in(damaged.data(), damaged.size());
    BlockInputArchive a(in, KestUtil::never_cancel, kSessionFormatVersion);
    try {
      read_results_block(*back, a);
      FAIL();
    } catch (const KestUtil::SerializerException& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
    }
  }
  // The undamaged block still reads and writes back unchanged, so the failures above come from the
  // altered counts.
  EXPECT_EQ(write_block(*read_block(bytes)), bytes);
  // The cuts fall inside the result count, the first path and the layout size, and before the last
  // byte.
  for (std::size_t cut : {std::size_t{2}, paths_at + 30, layout_at + 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    auto back = create_session();
    const std::string part = bytes.substr(0, cut);
    KestUtil::ArrayInputStream in(part.data(), part.size());
    BlockInputArchive a(in, KestUtil::never_cancel, kSessionFormatVersion);
    EXPECT_THROW(read_results_block(*back, a), KestUtil::SerializerException);
  }
}

TEST(ResultsBlock, CancelledReadStopsQuietlyAtAnyPoint) {
  auto session = create_session();
  for (DomainConfigKey key : {DomainConfigKey{1, 1}, DomainConfigKey{2, 1}}) {
    ComputationResults& r = session->m_computation_results[key];
    r.paths = {one_segment_path(), one_segment_path()};
    r.parameter_storage.index = {0, 2};
    r.parameter_storage.map_count = 1;
    r.comments.resize(1);
    session->m_path_filter_states[key].resize(2);
  }
  session->m_documentation_report = {1, 2, 3};
  const std::string bytes = write_block(*session);
  // Every point at which the poll can answer, up to the first read it never stops.
  bool finished = false;
  // Repeats the read, cancelling one poll later each time. The limit of 10000 only ends the loop
  // if no read ever gets through.
  for (int polls = 0; polls < 10000 && !finished; ++polls) {
    SCOPED_TRACE(polls);
    auto back = create_session();
    int asked = 0;
    KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
    // The first `polls` questions are answered no and the next one yes, so polls = 2 cancels at
    // the third question.
    BlockInputArchive a(
        in, [&] { return ++asked > polls; }, kSessionFormatVersion);
    // Called directly because a cancelled read leaves bytes behind, which read_block would report.
    EXPECT_NO_THROW(read_results_block(*back, a));
    // The first question has to come before any byte is taken.
    if (polls == 0) EXPECT_EQ(in.position(), 0u);
    // If asked never passed polls, no question was answered yes; the read was complete and must
    // give the whole session.
    finished = asked <= polls;
    if (finished) EXPECT_EQ(write_block(*back), bytes);
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
