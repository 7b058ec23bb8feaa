// Encoding of the math value types and of dates: byte layout, round trips, failure texts and
// the count checks of sequences of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/math/MathSerializers.h"
#include "foundation/math/OrderedIndexPair.h"
#include "foundation/serialization/SerializerContainers.h"
#include "foundation/progress/DateSerializer.h"

using KestUtil::ArrayInputStream;
using KestUtil::SerializerException;
using QuorlitexCore::IO::VectorOutputStream;
using Reader = KestUtil::Archive<ArrayInputStream>;
using Writer = KestUtil::Archive<VectorOutputStream>;

namespace PairTags {
// The enum serves only as the second template argument of OrderedIndexPair. It adds nothing to the
// encoding: a pair tagged with it still takes 8 bytes, the size of its two ints.
enum PairKind { Connection };
}  // namespace PairTags

// Supplies the text for the enum inside the type text of a pair, where it appears as the second
// template argument. The specialization has to stand before the first use that instantiates it.
template <>
struct KestUtil::TypeName<PairTags::PairKind> : KestUtil::NamedAs<"enum PairTags::PairKind"> {};

namespace {

// Encodes a value through an archive whose poll never cancels, so the returned bytes are the full
// encoding and not a part that a cancelled write left behind.
template <class T>
std::vector<char> write_value(const T& value) {
  VectorOutputStream out;
  Writer archive(out, KestUtil::never_cancel);
  KestUtil::serialize(value, archive);
  return out.bytes;
}

// Decodes a T from the bytes and also checks that none are left over. A SerializerException passes
// through to the caller and skips that check, which the tests of shortened data rely on.
template <class T>
T read_value(const std::vector<char>& bytes) {
  ArrayInputStream in(bytes.data(), bytes.size());
  Reader archive(in, KestUtil::never_cancel);
  // T must be default constructible. The braces zero plain numbers, so a read that does nothing
  // gives a fixed value instead of an indeterminate one.
  T value{};
  KestUtil::serialize(value, archive);
  EXPECT_EQ(in.remaining(), 0u);
  return value;
}

// The little-endian bytes of a sequence of numbers.
template <class... N>
std::vector<char> bytes_of(N... numbers) {
  std::vector<char> out;
  // The argument's type sets the width: 1 and 2u add four bytes, 1.0 adds eight and 1.0f four.
  // Writing 1 where a double is meant therefore changes the layout. The bytes are copied from
  // memory, so they are little-endian only on a little-endian host.
  auto append = [&out](auto n) {
    char b[sizeof(n)];
    std::memcpy(b, &n, sizeof(n));
    out.insert(out.end(), b, b + sizeof(n));
  };
  (append(numbers), ...);
  return out;
}

TEST(SerialMathTypes, LayoutIsTheFieldsInDeclarationOrder) {
  EXPECT_EQ(write_value(KestMath::Vec3d(1.5, -2.0, 3.25)), bytes_of(1.5, -2.0, 3.25));
  EXPECT_EQ(write_value(KestMath::Vec3f(1.5f, -2.0f, 3.25f)), bytes_of(1.5f, -2.0f, 3.25f));
  // The four bytes of 0x01020304 all differ, so an encoding that swapped them would not compare
  // equal.
  EXPECT_EQ(write_value(KestMath::Vec3i(7, -1, 0x01020304)), bytes_of(7, -1, 0x01020304));

  KestMath::BoundingBox box;
  // The bounds are stored axis by axis, minimum before maximum, and not as one corner after the
  // other. Six different values make any exchange of two fields visible.
  box.xmin = 1, box.xmax = 2, box.ymin = 3, box.ymax = 4, box.zmin = 5, box.zmax = 6;
  EXPECT_EQ(write_value(box), bytes_of(1.0, 2.0, 3.0, 4.0, 5.0, 6.0));

  // The sixteen doubles are stored in the order of the constructor's arguments, so a transposed
  // matrix would fail here.
  const KestMath::Transformation m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_EQ(write_value(m), bytes_of(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0,
                                     13.0, 14.0, 15.0, 16.0));
  EXPECT_EQ(write_value(KestMath::Transformation()).size(), 128u);

  KestUtil::Date date{2024, 3, 5, 9, 15, 2};
  EXPECT_EQ(write_value(date), bytes_of(2024, 3, 5, 9, 15, 2));
}

TEST(SerialMathTypes, RoundTrips) {
  // The values cover an inexact fraction, a very large magnitude and the smallest positive double,
  // which would become zero if subnormals were flushed on the way.
  const KestMath::Vec3d v(0.1, -1e300, 4.9e-324);
  EXPECT_EQ(read_value<KestMath::Vec3d>(write_value(v)), v);
  const KestMath::Vec3i vi(-5, 0, 2147483647);
  EXPECT_EQ(read_value<KestMath::Vec3i>(write_value(vi)), vi);

  // The empty box (largest values in its lower bounds) survives as it is.
  const KestMath::BoundingBox empty;
  EXPECT_EQ(read_value<KestMath::BoundingBox>(write_value(empty)), empty);

  KestMath::Transformation m;
  // Fills the elements with -3.0, -2.5 and so on up to 4.5. All differ and are exact in binary, so
  // a misplaced element shows and rounding plays no part.
  for (std::size_t i = 0; i < 16; ++i) m[i] = 0.5 * static_cast<double>(i) - 3.0;
  EXPECT_EQ(read_value<KestMath::Transformation>(write_value(m)), m);

  const KestUtil::Date unset;
  EXPECT_EQ(read_value<KestUtil::Date>(write_value(unset)), unset);
  // Second 60 in the first date shows that fields pass through as plain numbers, with no range
  // check or carry into the next minute.
  const std::vector<KestUtil::Date> dates = {{1999, 12, 31, 23, 59, 60}, {2024, 1, 1, 0, 0, 0}};
  EXPECT_EQ(read_value<std::vector<KestUtil::Date>>(write_value(dates)), dates);
}

// A value cut short names the innermost field type; the record type appears in the type
// texts that follow the generic rules.
TEST(SerialMathTypes, FailureReportsNameTheTypes) {
  struct Case {
    std::vector<char> bytes;
    std::string (*read)(const std::vector<char>&);
    const char* named;
  };
  // The argument is passed only for its type. The unary plus turns the captureless inner lambda
  // into a plain function pointer, which lets readers of different types share the one field type
  // in Case.
  auto reader = [](auto tag) {
    return +[](const std::vector<char>& b) -> std::string {
      try {
        read_value<decltype(tag)>(b);
      } catch (const SerializerException& e) {
        return e.what();
      }
      // Returned as ordinary text, so a read that wrongly succeeds shows up as a mismatch in the
      // comparison below.
      return "no failure";
    };
  };
  // Each input ends too early: the box has five of its six doubles, the date five of its six ints,
  // and the vector announces two elements but holds one. Even there the report names int, not
  // Vec3i or the vector.
  const Case cases[] = {
      {bytes_of(1.0, 2.0), reader(KestMath::Vec3d()), "double"},
      {bytes_of(1, 2), reader(KestMath::Vec3i()), "int"},
      {bytes_of(1.0, 2.0, 3.0, 4.0, 5.0), reader(KestMath::BoundingBox()), "double"},
      {bytes_of(1.0), reader(KestMath::Transformation()), "double"},
      {bytes_of(2024, 3, 5, 9, 15), reader(KestUtil::Date()), "int"},
      {bytes_of(2u, 1, 2, 3), reader(std::vector<KestMath::Vec3i>()), "int"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(c.bytes), std::string("SerializerException (Read) [auto __cdecl "
                                           "KestUtil::detail::error_while_serializing<") +
                                   c.named + ">(void)]");
  }

  // These texts are compared character by character, including the struct or class keyword and the
  // space between closing angle brackets. Vec3d and Vec3f show their template, and Transformation
  // shows the class name Matrix4x4.
  EXPECT_EQ(KestUtil::type_name<KestMath::Vec3d>(), "struct KestMath::Vec3Prototype<double>");
  EXPECT_EQ(KestUtil::type_name<KestMath::Vec3f>(), "struct KestMath::Vec3Prototype<float>");
  EXPECT_EQ(KestUtil::type_name<KestMath::Vec3i>(), "class KestMath::Vec3i");
  EXPECT_EQ(KestUtil::type_name<KestMath::BoundingBox>(), "struct KestMath::BoundingBox");
  EXPECT_EQ(KestUtil::type_name<KestMath::Transformation>(), "class KestMath::Matrix4x4");
  EXPECT_EQ(KestUtil::type_name<KestUtil::Date>(), "struct KestUtil::Date");
  EXPECT_EQ(KestUtil::type_name<std::vector<KestMath::Vec3d>>(),
            "class std::vector<struct KestMath::Vec3Prototype<double>,class "
            "std::allocator<struct KestMath::Vec3Prototype<double> > >");
  EXPECT_EQ(KestUtil::detail::error_while_serializing<KestMath::Vec3i>(),
            "auto __cdecl KestUtil::detail::error_while_serializing<class KestMath::Vec3i>(void)");
}

// The minimum sizes let an in-memory reader refuse a count the remaining bytes cannot hold
// before it allocates for it.
TEST(SerialMathTypes, HugeCountInMemoryFailsWithoutSizingToIt) {
  // Each minimum is the field count times the field size, such as 3 * 8 = 24 for Vec3d and 6 * 4 =
  // 24 for Date. A new field in one of these types has to raise its number.
  EXPECT_EQ(KestUtil::MinEncodedSize<KestMath::Vec3d>::value, 24u);
  EXPECT_EQ(KestUtil::MinEncodedSize<KestMath::Vec3i>::value, 12u);
  EXPECT_EQ(KestUtil::MinEncodedSize<KestMath::BoundingBox>::value, 48u);
  EXPECT_EQ(KestUtil::MinEncodedSize<KestMath::Transformation>::value, 128u);
  EXPECT_EQ(KestUtil::MinEncodedSize<KestUtil::Date>::value, 24u);

  // The count claims 4294967295 points, but the 24 bytes after it hold exactly one.
  const std::vector<char> bytes = bytes_of(0xFFFFFFFFu, 1.0, 2.0, 3.0);
  ArrayInputStream in(bytes.data(), bytes.size());
  Reader archive(in, KestUtil::never_cancel);
  std::vector<KestMath::Vec3d> points;
  EXPECT_THROW(KestUtil::serialize(points, archive), SerializerException);
  // The point that was present stays in the vector after the throw, while the size remains near
  // what the data could hold instead of following the count.
  EXPECT_LE(points.size(), 2u);
  EXPECT_EQ(points.at(0), KestMath::Vec3d(1.0, 2.0, 3.0));
}

TEST(SerialMathTypes, CancelledReadKeepsTheValue) {
  const std::vector<char> bytes = bytes_of(1, 2, 3, 4, 5, 6);
  ArrayInputStream in(bytes.data(), bytes.size());
  // The poll is true from its first call. The 24 bytes would be enough for a full date, so only
  // the cancel can explain the unchanged value, and it raises no exception.
  Reader archive(in, [] { return true; });
  KestUtil::Date date{1, 1, 1, 1, 1, 1};
  KestUtil::serialize(date, archive);
  EXPECT_EQ(date, (KestUtil::Date{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(in.position(), 0u);
}

// Index pairs keep the lower index first, order by first then second, and are stored as the
// two indices as they stand.
TEST(SerialMathTypes, OrderedIndexPairs) {
  using Pair = KestUtil::OrderedIndexPair<int, PairTags::PairKind>;
  // a and b go to the constructor; first and second are what the pair must hold afterwards.
  struct Case {
    int a, b, first, second;
  };
  for (const Case& c : {Case{3, 7, 3, 7}, Case{7, 3, 3, 7}, Case{-1, -5, -5, -1}, Case{4, 4, 4, 4}}) {
    const Pair p(c.a, c.b);
    EXPECT_EQ(p.first(), c.first);
    EXPECT_EQ(p.second(), c.second);
    EXPECT_EQ(write_value(p), bytes_of(c.first, c.second));
    EXPECT_EQ(read_value<Pair>(write_value(p)), p);
  }
  EXPECT_EQ(Pair(), Pair(0, 0));
  EXPECT_EQ(Pair(2, 1), Pair(1, 2));
  // The first index decides although 9 is greater than 3. The second index counts only when the
  // first ones are equal, as in the last of these three checks.
  EXPECT_LT(Pair(1, 9), Pair(2, 3));
  EXPECT_LT(Pair(2, 3), Pair(3, 4));
  EXPECT_LT(Pair(2, 3), Pair(2, 4));

  // A repeated pair collapses in a set; map entries go in key order.
  const std::set<Pair> pairs = {Pair(5, 1), Pair(1, 5), Pair(0, 2)};
  EXPECT_EQ(write_value(pairs), bytes_of(2u, 0, 2, 1, 5));
  EXPECT_EQ(read_value<std::set<Pair>>(write_value(pairs)), pairs);
  // Pair(4, 2) is turned into (2, 4) on construction, and (0, 9) sorts before it. Each entry is
  // stored as the key's two ints followed by its double.
  const std::map<Pair, double> distances = {{Pair(4, 2), 1.5}, {Pair(0, 9), 0.25}};
  EXPECT_EQ(write_value(distances), bytes_of(2u, 0, 9, 0.25, 2, 4, 1.5));

  // A stored pair is taken as it stands, without reordering.
  EXPECT_EQ(read_value<Pair>(bytes_of(8, 2)).first(), 8);

  EXPECT_EQ(KestUtil::MinEncodedSize<Pair>::value, 8u);
  EXPECT_EQ(KestUtil::type_name<Pair>(),
            "class KestUtil::OrderedIndexPair<int,enum PairTags::PairKind>");
  // Four of the eight bytes are present, so the first index can be read and the second cannot. The
  // report names the index type int, not the pair.
  try {
    read_value<Pair>(bytes_of(1));
    ADD_FAILURE() << "a pair cut short was read";
  } catch (const SerializerException& e) {
    EXPECT_EQ(std::string(e.what()),
              "SerializerException (Read) [auto __cdecl "
              "KestUtil::detail::error_while_serializing<int>(void)]");
  }
}

// Maps of pairs and of plain numbers read from memory take their entries straight from the
// bytes; they must read what the element by element reading of a standard stream reads:
// entries in any order, the first of equal keys kept, and data cut short failing alike.
TEST(SerialMathTypes, MapsOfMemoryImagesReadAsFromAStandardStream) {
  using Pair = KestUtil::OrderedIndexPair<int, PairTags::PairKind>;
  using Distances = std::map<Pair, double>;
  // Decodes the same bytes from memory and from a standard stream, each into its own copy of the
  // starting value, and returns the result from memory. Contents are compared after a failure too,
  // so both readers must keep the same entries before they throw.
  const auto read_both = [](const std::vector<char>& bytes, auto value) {
    auto from_memory = value, from_stream = value;
    std::string memory_error, stream_error;
    ArrayInputStream in(bytes.data(), bytes.size());
    Reader reader(in, KestUtil::never_cancel);
    try {
      KestUtil::serialize(from_memory, reader);
    } catch (const SerializerException& e) {
      memory_error = e.what();
    }
    std::istringstream file(std::string(bytes.begin(), bytes.end()));
    KestUtil::Archive<std::istream> file_reader(file, KestUtil::never_cancel);
    try {
      KestUtil::serialize(from_stream, file_reader);
    } catch (const SerializerException& e) {
      stream_error = e.what();
    }
    EXPECT_EQ(from_memory, from_stream);
    EXPECT_EQ(memory_error, stream_error);
    return std::pair(from_memory, memory_error);
  };
  struct Case {
    const char* name;
    std::vector<char> bytes;
    Distances expected;
    bool fails;
  };
  // With equal keys, (1, 2) keeps 7.0 and drops 8.0, so a count of three leaves two entries. In
  // the cut cases the complete first entry stays in the map; the cut value is an int, four bytes
  // where eight are needed.
  const std::vector<Case> cases = {
      {"in key order", bytes_of(2u, 0, 9, 0.25, 2, 4, 1.5),
       {{Pair(0, 9), 0.25}, {Pair(2, 4), 1.5}}, false},
      {"out of order", bytes_of(3u, 5, 6, 1.0, 1, 2, 2.0, 3, 4, 3.0),
       {{Pair(1, 2), 2.0}, {Pair(3, 4), 3.0}, {Pair(5, 6), 1.0}}, false},
      {"equal keys keep the first", bytes_of(3u, 1, 2, 7.0, 1, 2, 8.0, 0, 1, 9.0),
       {{Pair(0, 1), 9.0}, {Pair(1, 2), 7.0}}, false},
      {"stored pair kept as it stands", bytes_of(1u, 8, 2, 0.5), {}, false},
      {"empty", bytes_of(0u), {}, false},
      {"value cut", bytes_of(2u, 0, 9, 0.25, 2, 4, 1), {{Pair(0, 9), 0.25}}, true},
      {"key cut", bytes_of(2u, 0, 9, 0.25, 2), {{Pair(0, 9), 0.25}}, true},
      {"count beyond the data", bytes_of(1000000u, 1, 2, 3.0), {{Pair(1, 2), 3.0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [map, error] = read_both(c.bytes, Distances{});
    EXPECT_EQ(!error.empty(), c.fails) << error;
    // This result cannot be written as an expected map, because Pair(8, 2) would become (2, 8) on
    // construction. The two indices are checked one by one instead.
    if (std::string(c.name) == "stored pair kept as it stands") {
      ASSERT_EQ(map.size(), 1u);
      EXPECT_EQ(map.begin()->first.first(), 8);
      EXPECT_EQ(map.begin()->first.second(), 2);
    } else {
      EXPECT_EQ(map, c.expected);
    }
  }
  // Entries read into a map that holds some already; plain numbers on both sides.
  read_both(bytes_of(2u, 4, 1.0, 2, 2.0), std::map<int, double>{{2, 5.0}, {9, 9.0}});
  // The second entry has a key but no value. The result is not used, since read_both itself checks
  // that contents and error texts agree.
  read_both(bytes_of(2u, 4, 1.0, 2), std::map<int, double>{});
  // Across poll blocks: more entries than one block holds.
  std::vector<char> many = bytes_of(10000u);
  Distances expected;
  for (int i = 0; i < 10000; ++i) {
    // An entry takes 4 + 4 + 8 = 16 bytes, so the 10000 entries give 160000 bytes after the count.
    const std::vector<char> entry = bytes_of(i, i + 1, i * 0.5);
    many.insert(many.end(), entry.begin(), entry.end());
    expected.emplace(Pair(i, i + 1), i * 0.5);
  }
  EXPECT_EQ(read_both(many, Distances{}).first, expected);
}

}  // namespace
