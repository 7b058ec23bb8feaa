// Byte layout of every encoding rule, round trips through memory and file archives, the
// key order of unordered containers, and reading of corrupt element counts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"

using KestUtil::ArrayInputStream;
using QuorlitexCore::IO::VectorOutputStream;
using Bytes = std::vector<unsigned char>;
using Reader = KestUtil::Archive<ArrayInputStream>;
using Writer = KestUtil::Archive<VectorOutputStream>;

namespace {

// Key types ordered like the electric model's and the core's keys.
struct EntityId {
  int id = 0;
  // Negative ids first, from -1 downwards, then the non-negative ids ascending.
  friend bool operator<(EntityId a, EntityId b) {
    // Decides ids of different sign, so the next line compares ids of one sign: -1 precedes -4
    // because it is larger, and 0 precedes 3 because it is smaller.
    if ((a.id < 0) != (b.id < 0)) return a.id < 0;
    return a.id < 0 ? a.id > b.id : a.id < b.id;
  }
  friend bool operator==(EntityId, EntityId) = default;
};
struct EntityIdHash {
  std::size_t operator()(EntityId e) const { return std::hash<int>{}(e.id); }
};

// Unordered pair of ids: hashed and compared independently of the order of its ids.
struct EntityKey {
  EntityId first, second;
  // Looks at the position of the ids, unlike the hash and comparison below: {-1, 5} and {5, -1}
  // are the same key in a container, but sort to different places.
  friend bool operator<(const EntityKey& a, const EntityKey& b) {
    if (a.first < b.first) return true;
    if (b.first < a.first) return false;
    return a.second < b.second;
  }
};
struct OrderIndependentHash {
  std::size_t operator()(const EntityKey& k) const {
    // XOR gives the same result for swapped ids, as it must, because the comparison below calls
    // such keys equal. A pair of two equal ids hashes to 0, which merely means a collision.
    return std::hash<int>{}(k.first.id) ^ std::hash<int>{}(k.second.id);
  }
};
struct OrderIndependentCompare {
  bool operator()(const EntityKey& a, const EntityKey& b) const {
    // Accepts both arrangements and has to stay in step with the hash: keys equal here must hash
    // alike.
    return (a.first == b.first && a.second == b.second) ||
           (a.first == b.second && a.second == b.first);
  }
};

struct ContextUid {
  unsigned id = 0;
  // Compares the unsigned id, so 0x80000000 comes after 1.
  friend auto operator<=>(const ContextUid&, const ContextUid&) = default;
};
struct ContextUidHash {
  std::size_t operator()(ContextUid c) const { return c.id; }
};

struct DomainConfigKey {
  unsigned domain = 0, configuration = 0;
  // Compares domain first and configuration second, following the order of the members.
  friend auto operator<=>(const DomainConfigKey&, const DomainConfigKey&) = default;
};
struct DomainConfigKeyHash {
  std::size_t operator()(const DomainConfigKey& k) const {
    // Unsigned arithmetic that may wrap: {1, 3} gives 34, and {1, 0xFFFFFFFF} wraps to 30. A
    // collision costs time, not correctness, since equality decides.
    return k.domain * 31u + k.configuration;
  }
};

// One byte wide in memory but written as four, so reading has to narrow the value again.
enum class Small : std::uint8_t { A = 1, B = 3, Top = 255 };
// Signed, with a negative value, to show sign handling in both the bytes and the sort order.
enum Indicator : int { Minus = -1, Zero = 0, Two = 2 };

// Mixes scalars, strings, an optional and ordered and unordered containers in one record, so that
// a round trip uses the rules in combination. The defaulted equality compares all members and
// decides whether the record came back.
struct Sample {
  int number = 0;
  std::string text;
  std::wstring wide;
  std::optional<double> maybe;
  std::vector<std::pair<int, bool>> flags;
  std::map<int, std::string> names;
  std::set<unsigned> ids;
  std::unordered_map<std::wstring, std::vector<float>> table;
  std::array<double, 3> point{};
  Small small = Small::A;
  std::deque<std::int64_t> big;
  friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace

// These specialisations stand outside the unnamed namespace, because a template of KestUtil can be
// specialised only in a namespace that encloses it, and before the first use that would
// instantiate it. The name given is free text and may differ from the C++ name, as it does for
// EntityId.
template <>
struct KestUtil::TypeName<EntityId> : NamedAs<"class KestElectrics::ElectricEntityId"> {};
template <>
struct KestUtil::TypeName<EntityIdHash> : NamedAs<"struct EntityIdHash"> {};
template <>
struct KestUtil::TypeName<EntityKey> : NamedAs<"class KestElectrics::ElectricEntityKey"> {};
template <>
struct KestUtil::TypeName<OrderIndependentHash> : NamedAs<"struct OrderIndependentHash"> {};
template <>
struct KestUtil::TypeName<OrderIndependentCompare> : NamedAs<"struct OrderIndependentCompare"> {};
template <>
struct KestUtil::TypeName<ContextUid> : NamedAs<"class KestElectrics::ContextUid"> {};
template <>
struct KestUtil::TypeName<ContextUidHash> : NamedAs<"struct ContextUidHash"> {};
template <>
struct KestUtil::TypeName<DomainConfigKey> : NamedAs<"class QuorlitexCore::DomainConfigKey"> {};
template <>
struct KestUtil::TypeName<DomainConfigKeyHash> : NamedAs<"struct DomainConfigKeyHash"> {};
template <>
struct KestUtil::TypeName<Small> : NamedAs<"enum Small"> {};
template <>
struct KestUtil::TypeName<Indicator> : NamedAs<"enum Indicator"> {};
template <>
struct KestUtil::TypeName<Sample> : NamedAs<"struct Sample"> {};

// One operator serves both directions: V is deduced as const for the object being written and as
// non-const for the one being read, so both visit the same fields in the same order.
template <class Archive>
struct KestUtil::Serializer<EntityId, Archive> {
  template <class V>
  void operator()(V& v, Archive& a) const {
    serialize_fields(v, a, v.id);
  }
};
template <class Archive>
struct KestUtil::Serializer<EntityKey, Archive> {
  template <class V>
  void operator()(V& v, Archive& a) const {
    // Each id goes through the serializer of EntityId above. The stored order of the two is kept,
    // even though the container treats them as unordered.
    serialize_fields(v, a, v.first, v.second);
  }
};
template <class Archive>
struct KestUtil::Serializer<ContextUid, Archive> {
  template <class V>
  void operator()(V& v, Archive& a) const {
    serialize_fields(v, a, v.id);
  }
};
template <class Archive>
struct KestUtil::Serializer<DomainConfigKey, Archive> {
  template <class V>
  void operator()(V& v, Archive& a) const {
    // The order of the arguments is the byte layout: {1, 3} becomes 1 and then 3, four bytes each,
    // low byte first.
    serialize_fields(v, a, v.domain, v.configuration);
  }
};
template <class Archive>
struct KestUtil::Serializer<Sample, Archive> {
  template <class V>
  void operator()(V& v, Archive& a) const {
    // Any member added to Sample has to be listed here too, or it keeps its default when read and
    // the comparison with the original fails.
    serialize_fields(v, a, v.number, v.text, v.wide, v.maybe, v.flags, v.names, v.ids, v.table,
                     v.point, v.small, v.big);
  }
};

namespace {

template <class T>
Bytes encode(const T& value) {
  VectorOutputStream out;
  Writer writer(out, KestUtil::never_cancel);
  KestUtil::serialize(value, writer);
  // Converts the stream's chars to unsigned char, so bytes from 0x80 upwards compare equal to
  // literals such as 0xEF.
  return Bytes(out.bytes.begin(), out.bytes.end());
}

// Reads a T from the bytes; `left` receives the bytes not consumed.
template <class T>
T decode(const Bytes& bytes, std::size_t* left = nullptr) {
  // The stream takes const char pointers; the cast changes the view of the bytes, not their
  // values.
  ArrayInputStream in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Reader reader(in, KestUtil::never_cancel);
  // Starts from an empty value, which matters because readers add to what a set or map already
  // holds.
  T value{};
  KestUtil::serialize(value, reader);
  if (left) *left = in.remaining();
  return value;
}

Bytes le32(std::uint32_t v) {
  // Shifts make the low byte come first whatever the byte order of the machine. Negative arguments
  // convert modulo 2^32, so le32(-2) gives FE FF FF FF.
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

// Joins parts in the order given, so an expected layout can be spelled out as count, element,
// element.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Holds one expected layout with its writer and reader. std::function hides the value type, which
// lets cases of different types share one vector.
struct EncodingCase {
  std::string name;
  Bytes expected;
  std::function<Bytes()> write;
  std::function<bool(const Bytes&)> reads_back;  // whole input consumed, equal value
};

template <class T>
EncodingCase encoding(std::string name, T value, Bytes expected) {
  // Both lambdas keep their own copy of the value, since the parameter is gone by the time the
  // case runs.
  return {std::move(name), std::move(expected), [value] { return encode(value); },
          [value](const Bytes& bytes) {
            // A start value other than 0, so that a decode which did not report the rest could not
            // pass as having consumed everything.
            std::size_t left = 99;
            const T read = decode<T>(bytes, &left);
            return left == 0 && read == value;
          }};
}

std::vector<EncodingCase> encoding_cases() {
  // 1.0 is 0x3FF0000000000000 as an IEEE 754 double, written here with the low byte first.
  const Bytes one_double = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  Bytes array16;
  // 16 times 8 bytes make the 128 bytes of the array case, with no count in front.
  for (int i = 0; i < 16; ++i) array16.insert(array16.end(), one_double.begin(), one_double.end());
  std::array<double, 16> ones;
  ones.fill(1.0);
  return {
      encoding("bool true", true, {0x01}),
      encoding("bool false", false, {0x00}),
      encoding("char", 'a', {0x61}),
      encoding("wchar_t is one UTF-16 unit", L'\x20AC', {0xAC, 0x20}),
      encoding("unsigned short", static_cast<unsigned short>(0xBEEF), {0xEF, 0xBE}),
      encoding("int", 0x01020304, {0x04, 0x03, 0x02, 0x01}),
      encoding("negative int", -2, {0xFE, 0xFF, 0xFF, 0xFF}),
      encoding("unsigned int", 0xDEADBEEFu, {0xEF, 0xBE, 0xAD, 0xDE}),
      encoding("float", 1.0f, {0x00, 0x00, 0x80, 0x3F}),
      encoding("double", 1.0, one_double),
      encoding("int64", std::int64_t{-1}, Bytes(8, 0xFF)),
      encoding("uint64", std::uint64_t{0x0102030405060708},
               {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}),
      encoding("one-byte enum widened to 4 bytes", Small::B, {0x03, 0, 0, 0}),
      encoding("one-byte enum 255", Small::Top, {0xFF, 0, 0, 0}),
      encoding("negative enum", Minus, {0xFF, 0xFF, 0xFF, 0xFF}),
      encoding("empty string", std::string(), {0, 0, 0, 0}),
      encoding("string abc", std::string("abc"), {3, 0, 0, 0, 0x61, 0x62, 0x63}),
      encoding("wstring abc", std::wstring(L"abc"), {3, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0}),
      encoding("wstring counts UTF-16 units", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)},
               {2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}),
      encoding("empty optional", std::optional<double>(), {0x00}),
      encoding("optional 1.0", std::optional<double>(1.0), join({{0x01}, one_double})),
      encoding("optional string", std::optional<std::string>("x"), {0x01, 1, 0, 0, 0, 'x'}),
      encoding("pair", std::pair<int, bool>(7, true), {7, 0, 0, 0, 1}),
      encoding("array has no count", std::array<char, 3>{'x', 'y', 'z'}, {'x', 'y', 'z'}),
      encoding("array of 16 doubles is 128 bytes", ones, array16),
      encoding("empty arrays take no bytes", std::vector<std::array<int, 0>>(3), {3, 0, 0, 0}),
      encoding("vector of arrays", std::vector<std::array<short, 2>>{{1, 2}, {-1, 0x0304}},
               {2, 0, 0, 0, 1, 0, 2, 0, 0xFF, 0xFF, 4, 3}),
      encoding("vector of pairs", std::vector<std::pair<int, bool>>{{7, true}, {-1, false}},
               {0x02, 0, 0, 0, 0x07, 0, 0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
      encoding("empty vector", std::vector<int>(), {0, 0, 0, 0}),
      encoding("vector<bool>", std::vector<bool>{true, false, true}, {3, 0, 0, 0, 1, 0, 1}),
      encoding("deque", std::deque<unsigned short>{1, 0x0203}, {2, 0, 0, 0, 1, 0, 3, 2}),
      encoding("set in ascending order", std::set<int>{5, -2, 9},
               join({le32(3), le32(-2), le32(5), le32(9)})),
      encoding("small id set as a set of ints", KestUtil::SmallIdSet{5, -2, 9},
               join({le32(3), le32(-2), le32(5), le32(9)})),
      encoding("empty map", std::map<int, int>(), {0, 0, 0, 0}),
      encoding("map entries in key order", std::map<int, std::string>{{2, "b"}, {1, "a"}},
               join({le32(2), le32(1), le32(1), {'a'}, le32(2), le32(1), {'b'}})),
      encoding("unordered set sorted", std::unordered_set<unsigned>{9, 2, 5},
               join({le32(3), le32(2), le32(5), le32(9)})),
      encoding("unordered map sorted by key", std::unordered_map<int, bool>{{3, true}, {-7, false}},
               join({le32(2), le32(-7), {0}, le32(3), {1}})),
      encoding("nested", std::vector<std::vector<std::string>>{{"a"}, {}},
               join({le32(2), le32(1), le32(1), {'a'}, le32(0)})),
  };
}

TEST(SerialEncoding, EveryRuleHasItsExactBytesAndReadsBack) {
  for (const EncodingCase& c : encoding_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.write(), c.expected);
    // Reads the expected literal bytes, not the writer's output, so matching mistakes in writer
    // and reader cannot cancel out.
    EXPECT_TRUE(c.reads_back(c.expected));
  }
}

TEST(SerialEncoding, ReadingBoolTakesAnyNonzeroByteAsTrue) {
  // A reader that compared with 1 would take 0x02, 0x80 and 0xFF for false.
  for (unsigned char byte : {0x01, 0x02, 0x80, 0xFF}) EXPECT_TRUE(decode<bool>({byte}));
  EXPECT_FALSE(decode<bool>({0x00}));
}

TEST(SerialEncoding, EnumerationsAreNarrowedToTheirWidthWhenRead) {
  EXPECT_EQ(decode<Small>({0x03, 0x01, 0x00, 0x00}), Small::B);  // 0x103 narrowed to one byte
  // Four bytes of 0xFF are -1 as a signed int, which is the value of Minus.
  EXPECT_EQ(decode<Indicator>({0xFF, 0xFF, 0xFF, 0xFF}), Minus);
}

TEST(SerialEncoding, ReadersFillTheObjectTheyAreGiven) {
  // Duplicates: the element or entry read first stays.
  EXPECT_EQ(decode<std::set<int>>(join({le32(3), le32(1), le32(1), le32(2)})),
            (std::set<int>{1, 2}));
  using IntMap = std::map<int, int>;
  // Key 1 arrives with 10 and then with 20. The second value is still consumed from the stream but
  // does not replace the first.
  EXPECT_EQ(decode<IntMap>(join({le32(2), le32(1), le32(10), le32(1), le32(20)})),
            (IntMap{{1, 10}}));
  using IntHashMap = std::unordered_map<int, int>;
  // The count is 3 but the map ends with two entries: key 4 keeps 40, and 41 is read and dropped.
  EXPECT_EQ(decode<IntHashMap>(join({le32(3), le32(4), le32(40), le32(2), le32(20), le32(4),
                                     le32(41)})),
            (IntHashMap{{4, 40}, {2, 20}}));

  // Nothing is cleared first: sets keep what they held, sequences are resized to the count.
  const Bytes two_ints = join({le32(2), le32(5), le32(6)});
  ArrayInputStream in(reinterpret_cast<const char*>(two_ints.data()), two_ints.size());
  Reader reader(in, KestUtil::never_cancel);
  // 7 is not in the input, so finding it afterwards proves that the set was not cleared.
  std::set<int> held{7};
  KestUtil::serialize(held, reader);
  EXPECT_EQ(held, (std::set<int>{5, 6, 7}));
  // A small id set reads as the set does: ids out of order or repeated find their place.
  const Bytes unordered = join({le32(5), le32(9), le32(2), le32(9), le32(-1), le32(4)});
  ArrayInputStream small_in(reinterpret_cast<const char*>(unordered.data()), unordered.size());
  Reader small_reader(small_in, KestUtil::never_cancel);
  // Holds 3 beforehand; the input 9, 2, 9, -1, 4 adds four new ids, the second 9 being a repeat.
  KestUtil::SmallIdSet small_held{3};
  KestUtil::serialize(small_held, small_reader);
  EXPECT_EQ(small_held, (std::set<int>{-1, 2, 3, 4, 9}));

  // Covers both directions of the resize: from 0 up to 2 elements and from 4 down to 2.
  for (std::vector<int> before : {std::vector<int>{}, std::vector<int>{1, 2, 3, 4}}) {
    ArrayInputStream again(reinterpret_cast<const char*>(two_ints.data()), two_ints.size());
    Reader r(again, KestUtil::never_cancel);
    KestUtil::serialize(before, r);
    EXPECT_EQ(before, (std::vector<int>{5, 6}));
  }

  // Filled beforehand, so the test sees whether a flag byte of 0 really empties the optional.
  std::optional<int> filled = 4;
  // The length is passed explicitly, because a zero byte would end an ordinary C string before it
  // began.
  ArrayInputStream flag("\0", 1);
  Reader r(flag, KestUtil::never_cancel);
  KestUtil::serialize(filled, r);
  EXPECT_FALSE(filled.has_value());
}

// ---- unordered containers -------------------------------------------------------------

// Builds the container from the keys in the given order with few buckets, so that
// iteration order differs between insertion orders.
template <class Container, class Key>
Container build(const std::vector<Key>& keys) {
  Container c;
  c.rehash(2);
  for (const Key& k : keys) c.insert(k);
  return c;
}

template <class Container, class Key>
void expect_written_in_order(const std::vector<Key>& scrambled, const std::vector<Key>& sorted) {
  // A vector is written as a count and its elements in the order given, which is the layout a set
  // must produce once sorted.
  const Bytes expected = encode(std::vector<Key>(sorted.begin(), sorted.end()));
  std::vector<Key> keys = scrambled;
  // Three insertion orders: as given, reversed, and the given order rotated by one. For 9, 2, 5
  // these are 9, 2, 5, then 5, 2, 9, then 2, 5, 9, and all must give the same bytes.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(encode(build<Container>(keys)), expected);
    std::reverse(keys.begin(), keys.end());
    if (round == 1) std::rotate(keys.begin(), keys.begin() + 1, keys.end());
  }
}

TEST(SerialEncoding, UnorderedContainersAreWrittenInKeyOrder) {
  {
    SCOPED_TRACE("unsigned ints ascending");
    // Compared as signed numbers, 0x80000000 and 0xFFFFFFFF would be negative and come first.
    expect_written_in_order<std::unordered_set<unsigned>>(
        std::vector<unsigned>{9, 2, 0xFFFFFFFFu, 5, 0x80000000u},
        std::vector<unsigned>{2, 5, 9, 0x80000000u, 0xFFFFFFFFu});
  }
  {
    SCOPED_TRACE("64-bit unsigned ascending");
    // 1 << 40 has no bits in its low half; cut to 32 bits it would be 0 and sort before 1.
    expect_written_in_order<std::unordered_set<std::uint64_t>>(
        std::vector<std::uint64_t>{~0ull, 1, 1ull << 40},
        std::vector<std::uint64_t>{1, 1ull << 40, ~0ull});
  }
  {
    SCOPED_TRACE("enumerations by signed value");
    // Minus has to come first; compared as unsigned it would come last.
    expect_written_in_order<std::unordered_set<Indicator>>(
        std::vector<Indicator>{Two, Minus, Zero}, std::vector<Indicator>{Minus, Zero, Two});
  }
  {
    SCOPED_TRACE("wide strings by unsigned UTF-16 units, prefix first");
    // The unit 0xFFFF belongs at the end, whereas a signed 16-bit comparison would put it in
    // front. The pair a and ab shows the shorter text first when one begins the other.
    expect_written_in_order<std::unordered_set<std::wstring>>(
        std::vector<std::wstring>{L"b", std::wstring(1, wchar_t(0xFFFF)), L"ab", L"\x00E9", L"a"},
        std::vector<std::wstring>{L"a", L"ab", L"b", L"\x00E9", std::wstring(1, wchar_t(0xFFFF))});
  }
  {
    SCOPED_TRACE("entity ids: -1, -2, ... then 0, 1, ...");
    const std::vector<EntityId> ids{{3}, {-1}, {0}, {-4}};
    // Checked against literal bytes as well, so the order does not rest on the sorted list handed
    // to the helper alone.
    EXPECT_EQ(encode(build<std::unordered_set<EntityId, EntityIdHash>>(ids)),
              join({le32(4), le32(-1), le32(-4), le32(0), le32(3)}));
    expect_written_in_order<std::unordered_set<EntityId, EntityIdHash>>(
        std::vector<EntityId>{{3}, {-1}, {0}, {-4}, {-2}, {7}},
        std::vector<EntityId>{{-1}, {-2}, {-4}, {0}, {3}, {7}});
  }
  {
    SCOPED_TRACE("entity keys by first id, then second");
    // {-1, -2} and {-1, 5} share their first id, so the second decides, and a negative id precedes
    // 5.
    expect_written_in_order<
        std::unordered_set<EntityKey, OrderIndependentHash, OrderIndependentCompare>>(
        std::vector<EntityKey>{{{2}, {0}}, {{-1}, {5}}, {{0}, {-1}}, {{-1}, {-2}}},
        std::vector<EntityKey>{{{-1}, {-2}}, {{-1}, {5}}, {{0}, {-1}}, {{2}, {0}}});
  }
  {
    SCOPED_TRACE("context uids as unsigned");
    expect_written_in_order<std::unordered_set<ContextUid, ContextUidHash>>(
        std::vector<ContextUid>{{0xFFFFFFFFu}, {1}, {0x80000000u}},
        std::vector<ContextUid>{{1}, {0x80000000u}, {0xFFFFFFFFu}});
  }
}

TEST(SerialEncoding, UnorderedMapEntriesFollowTheirKeys) {
  std::unordered_map<DomainConfigKey, std::wstring, DomainConfigKeyHash> states;
  states[{2, 1}] = L"c";
  // The largest unsigned configuration has to follow 3 in domain 1; read as signed it would be -1
  // and come before it.
  states[{1, 0xFFFFFFFFu}] = L"b";
  states[{1, 3}] = L"a";
  // Lays out one entry as domain, configuration, text length 1 and one UTF-16 unit, whose high
  // byte is 0 for these letters.
  const auto entry = [](unsigned d, unsigned c, wchar_t text) {
    return join({le32(d), le32(c), le32(1), {static_cast<unsigned char>(text), 0}});
  };
  EXPECT_EQ(encode(states),
            join({le32(3), entry(1, 3, L'a'), entry(1, 0xFFFFFFFFu, L'b'), entry(2, 1, L'c')}));
  // Equality of unordered maps ignores iteration order, so the copy read back may have its buckets
  // arranged differently.
  EXPECT_EQ(decode<decltype(states)>(encode(states)), states);
}

TEST(SerialEncoding, UnorderedWritersTakeTheSortFunctionReadersIgnoreIt) {
  using Set = std::unordered_set<unsigned>;
  const Set values{1, 3, 2};

  VectorOutputStream out;
  Writer writer(out, KestUtil::never_cancel);
  // Calls the serializer object directly, because the sort function is its third argument;
  // greater-than turns the order into 3, 2, 1.
  KestUtil::Serializer<Set, Writer>{}(values, writer,
                                      [](const unsigned& a, const unsigned& b) { return a > b; });
  const Bytes descending = join({le32(3), le32(3), le32(2), le32(1)});
  EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.end()), descending);

  ArrayInputStream in(reinterpret_cast<const char*>(descending.data()), descending.size());
  Reader reader(in, KestUtil::never_cancel);
  Set read;
  // An empty function is accepted here: a reader takes the elements as they come and has nothing
  // to sort.
  KestUtil::Serializer<Set, Reader>{}(read, reader, {});
  EXPECT_EQ(read, values);

  // An empty sort function is refused after the count has been written.
  VectorOutputStream refused;
  Writer w(refused, KestUtil::never_cancel);
  try {
    KestUtil::Serializer<Set, Writer>{}(values, w, {});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Provided custom sort function must not be a nullptr!");
  }
  // The count 3 is in the stream before the exception leaves, so output of a refused write is
  // incomplete and not empty.
  EXPECT_EQ(Bytes(refused.bytes.begin(), refused.bytes.end()), le32(3));
}

// ---- round trips ----------------------------------------------------------------------

Sample make_sample() {
  Sample s;
  s.number = -123456;
  // The length 14 is given because the text contains a zero: 4 characters, the zero and 9 more.
  // Without it the string would end after the first word.
  s.text = std::string("text\0with zero", 14);
  // The last character is spelled as two UTF-16 units, which stay two elements even where wchar_t
  // has 32 bits.
  s.wide = L"\x00C4pfel \xD83D\xDE00";
  s.maybe = 2.5;
  s.flags = {{1, true}, {2, false}};
  s.names = {{3, "three"}, {-1, ""}};
  s.ids = {7, 0, 0xFFFFFFFFu};
  // Includes an empty key with an empty vector, so zero lengths occur in the middle of the record
  // too.
  s.table = {{L"x", {1.5f, -2.0f}}, {L"", {}}, {L"long key", {0.0f}}};
  // -0.0 compares equal to 0.0, so the equality of Sample would not notice a lost sign.
  s.point = {1.0, -0.0, 1e300};
  s.small = Small::Top;
  // The smallest 64-bit value has just its top bit set, so losing the upper half would turn it
  // into 0.
  s.big = {std::numeric_limits<std::int64_t>::min(), 0, 42};
  return s;
}

class SerialFile : public ::testing::Test {
 protected:
  // Runs after a failed assertion too; removing a file that was not created is no error.
  void TearDown() override { std::filesystem::remove(path); }
  // The process id keeps test processes running side by side from writing to the same file.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("serial_test_" + std::to_string(::getpid()) + ".bin");
};

TEST_F(SerialFile, RecordsRoundTripThroughMemoryAndFileArchivesWithTheSameBytes) {
  const Sample original = make_sample();
  const Bytes in_memory = encode(original);
  EXPECT_EQ(decode<Sample>(in_memory), original);

  {
    // The enclosing block closes the file, which flushes it, before it is opened again for
    // reading.
    std::ofstream file(path, std::ios::binary);
    // A different archive type on a real stream, with one more argument than the in-memory writer;
    // the comparison below still demands identical bytes.
    QuorlitexCore::IO::SessionSerializerArchive<std::ostream> writer(file, KestUtil::never_cancel,
                                                                     80);
    KestUtil::serialize(original, writer);
  }
  std::ifstream raw(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. Stream buffer
  // iterators take bytes as they are, where formatted input would skip white space.
  const Bytes on_disk((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  EXPECT_EQ(on_disk, in_memory);

  std::ifstream file(path, std::ios::binary);
  KestUtil::Archive<std::istream> reader(file, KestUtil::never_cancel);
  Sample read;
  KestUtil::serialize(read, reader);
  EXPECT_EQ(read, original);
  // Nothing may be left over: the reader consumed as much as the writer produced.
  EXPECT_EQ(file.peek(), std::char_traits<char>::eof());
}

// An archive type need not derive from KestUtil::Archive: stream and poll suffice.
template <class Stream>
struct PlainVersionArchive {
  // Not owned; in the case below the streams are declared before their archives and so outlive
  // them.
  Stream* stream;
  int version;
  std::function<bool()> cancel_requested;
};

TEST(SerialEncoding, PlainStructArchivesServeLikeArchives) {
  const Sample original = make_sample();
  VectorOutputStream out;
  // Brace initialisation fills the members in their declared order, so the stream comes in by
  // address.
  PlainVersionArchive<VectorOutputStream> writer{&out, 3, KestUtil::never_cancel};
  KestUtil::serialize(original, writer);
  EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.end()), encode(original));

  ArrayInputStream in(out.bytes.data(), out.bytes.size());
  PlainVersionArchive<ArrayInputStream> reader{&in, 3, KestUtil::never_cancel};
  Sample read;
  KestUtil::serialize(read, reader);
  EXPECT_EQ(read, original);
}

// ---- corrupt counts ---------------------------------------------------------------------

// Allocator that remembers its largest request and refuses absurd ones.
struct AllocationLog {
  // One value shared by all element types of the allocator. It just grows, so a test sets it to 0
  // before the read it wants to measure.
  static inline std::size_t largest = 0;
};
template <class T>
struct CountingAllocator {
  using value_type = T;
  CountingAllocator() = default;
  template <class U>
  CountingAllocator(const CountingAllocator<U>&) {}
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    // Recorded before the limit is checked, so a request that is refused shows up as well.
    AllocationLog::largest = std::max(AllocationLog::largest, bytes);
    // The limit is 64 * 1048576 = 67108864 bytes. It stops a reader that trusts a corrupt count
    // from really taking gigabytes.
    if (bytes > (std::size_t{64} << 20)) throw std::bad_alloc();
    return std::allocator<T>{}.allocate(n);
  }
  void deallocate(T* p, std::size_t n) { std::allocator<T>{}.deallocate(p, n); }
  // The allocators hold no state, so memory from one may be released through another.
  friend bool operator==(const CountingAllocator&, const CountingAllocator&) { return true; }
};

}  // namespace

// The allocator is part of the type of the containers below, so it needs a name of its own, built
// from that of its element type.
template <class T>
struct KestUtil::TypeName<CountingAllocator<T>> : NamedTemplate<"class CountingAllocator", T> {};

namespace {

using Doubles = std::vector<double, CountingAllocator<double>>;
using Text = std::basic_string<char, std::char_traits<char>, CountingAllocator<char>>;
using Strings = std::vector<std::string, CountingAllocator<std::string>>;

template <class T>
std::string read_failure_text() {
  // The text belongs to a temporary exception; converting the result to std::string copies it
  // before the temporary is destroyed.
  return KestUtil::detail::read_failure<T>().what();
}

struct CorruptCountCase {
  std::string name;
  Bytes bytes;
  // Memory and file reads are kept apart because their archives are different types; the case
  // table needs one callable for each.
  std::function<void(ArrayInputStream&)> read_memory;
  std::function<void(std::istream&)> read_file;
  std::string error;
};

template <class T>
CorruptCountCase corrupt(std::string name, Bytes bytes, std::string error) {
  return {std::move(name), std::move(bytes),
          [](ArrayInputStream& s) {
            Reader r(s, KestUtil::never_cancel);
            // Declared without a type name of its own, so the same lambda body serves vectors,
            // strings and sets; a fresh value per call keeps the two reads independent.
            T value;
            KestUtil::serialize(value, r);
          },
          [](std::istream& s) {
            KestUtil::Archive<std::istream> r(s, KestUtil::never_cancel);
            T value;
            KestUtil::serialize(value, r);
          },
          std::move(error)};
}

TEST_F(SerialFile, HugeCountsFailWithoutHugeAllocations) {
  // An array is written without a count, so these are 16 bytes of plain data that can follow a
  // false count.
  const Bytes two_doubles = encode(std::array<double, 2>{1.0, 2.0});
  // Each error names the element whose read ran out of bytes. For the strings that is unsigned:
  // the first string reads completely, and the length of the second is missing. For doubles,
  // trusting the count would mean 0xFFFFFFFF * 8 bytes, about 32 GiB.
  const std::vector<CorruptCountCase> cases = {
      corrupt<Doubles>("doubles", join({le32(0xFFFFFFFFu), two_doubles}),
                       read_failure_text<double>()),
      corrupt<Text>("characters", join({le32(0xFFFFFFF0u), {'a', 'b', 'c'}}),
                    read_failure_text<char>()),
      corrupt<Strings>("strings", join({le32(0x7FFFFFFFu), le32(1), {'a'}}),
                       read_failure_text<unsigned>()),
      corrupt<std::set<int>>("set", join({le32(0xFFFFFFFFu), le32(1)}), read_failure_text<int>()),
      corrupt<KestUtil::SmallIdSet>("small id set", join({le32(0xFFFFFFFFu), le32(1)}),
                                    read_failure_text<int>()),
  };
  for (const CorruptCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      AllocationLog::largest = 0;
      // A memory stream can tell how many bytes remain, so the limit on allocations is much
      // tighter here than for the file below.
      ArrayInputStream memory(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
      try {
        c.read_memory(memory);
        // Records the failure and goes on, so the file half is still tried.
        ADD_FAILURE() << "no exception from memory";
      } catch (const KestUtil::SerializerException& e) {
        EXPECT_EQ(e.what(), c.error);
      }
      // Sized to what the 20 bytes can hold, plus one.
      EXPECT_LE(AllocationLog::largest, 200u);
    }
    {
      // The unnamed stream is destroyed at the end of the statement, which closes the file before
      // it is reopened.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
      // Starts a new measurement; the memory read above must not count towards the file's limit.
      AllocationLog::largest = 0;
      std::ifstream file(path, std::ios::binary);
      try {
        c.read_file(file);
        ADD_FAILURE() << "no exception from file";
      } catch (const KestUtil::SerializerException& e) {
        EXPECT_EQ(e.what(), c.error);
      }
      // One growth step (a string adds its terminator).
      EXPECT_LE(AllocationLog::largest, KestUtil::detail::kGrowthStepBytes + 1);
    }
  }
}

TEST_F(SerialFile, CancelledReadOfAHugeCountStopsGrowing) {
  // Three poll blocks of doubles behind the count.
  const std::size_t block = KestUtil::detail::kPollBlockBytes / sizeof(double);
  std::vector<double> data(3 * block);
  // Values start at 1.0, so a 0.0 found later can only be an element that was not filled from the
  // file.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i) + 1.0;
  // Claims 0xFFFFFFFF elements while three blocks follow, so the cancel has to come before the
  // data runs out.
  Bytes bytes = le32(0xFFFFFFFFu);
  for (double d : data) {
    const Bytes b = encode(d);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::ifstream file(path, std::ios::binary);
  int polls = 0;
  // The vector's own poll passes, the one after the first block cancels.
  KestUtil::Archive<std::istream> reader(file, [&polls] { return ++polls > 1; });
  AllocationLog::largest = 0;
  Doubles values;
  // A cancelled read returns quietly instead of throwing, and the caller is left with a partly
  // filled vector.
  EXPECT_NO_THROW(KestUtil::serialize(values, reader));
  EXPECT_EQ(values[0], 1.0);
  // The last element of the first block has index block - 1 and was written as index + 1, which is
  // block itself.
  EXPECT_EQ(values[block - 1], static_cast<double>(block));
  // Exists because the vector grows by more than one block at a time, and is 0.0 because the
  // second block was not read.
  EXPECT_EQ(values[block], 0.0);
  EXPECT_EQ(polls, 2);
  // The size stays within the first growth step, far from the count that was claimed.
  EXPECT_LE(values.size(), KestUtil::detail::kGrowthStepBytes / sizeof(double));
  EXPECT_LE(AllocationLog::largest, KestUtil::detail::kGrowthStepBytes);
}

TEST_F(SerialFile, LargeHonestCountsGrowInStepsFromFiles) {
  // More than one growth step.
  std::vector<std::uint32_t> values(1'100'000);
  // Distinct values up to 1099999 * 7 = 7699993, so a step that was lost, repeated or misplaced
  // would change the comparison.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint32_t>(i * 7);
  const Bytes bytes = encode(values);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::ifstream file(path, std::ios::binary);
  KestUtil::Archive<std::istream> reader(file, KestUtil::never_cancel);
  std::vector<std::uint32_t> read;
  KestUtil::serialize(read, reader);
  EXPECT_EQ(read, values);
}

}  // namespace
