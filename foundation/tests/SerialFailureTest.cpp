// Failure reports: exact type texts, the value they name, and the exception itself.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"

using KestUtil::ArrayInputStream;
using KestUtil::SerializerException;
using QuorlitexCore::IO::VectorOutputStream;
using Reader = KestUtil::Archive<ArrayInputStream>;
using Writer = KestUtil::Archive<VectorOutputStream>;

namespace {

// Stand-ins for model types, named as the model spells them.
struct ReferenceSet {
  // The only member, and the sole key of operator< below; std::less uses that operator to order a
  // std::set of this type.
  int id = 0;
  friend bool operator<(const ReferenceSet& a, const ReferenceSet& b) { return a.id < b.id; }
};
struct Node {};
struct Component {};
struct Attribute {};
struct Single {};
struct Body {};
struct Mesh {};
// The model text registered for this below starts with plain "enum" although the type is an enum
// class, because the name is taken from the registered string and not from the declaration.
enum class Interpretation { Strict };

// A record whose serializer moves bytes without checking the stream.
struct Unchecked {
  int raw = 0;
};

}  // namespace

// These specialisations sit outside the unnamed namespace because a template of KestUtil can only
// be specialised in a scope that encloses KestUtil. They must also come before the first use of
// each name, or the primary template would be chosen instead.
template <>
struct KestUtil::TypeName<ReferenceSet> : NamedAs<"struct DeprecatedReferenceSet"> {};
template <>
struct KestUtil::TypeName<Node> : NamedAs<"struct KestGeometry::AssemblyNode"> {};
template <>
struct KestUtil::TypeName<Component> : NamedAs<"struct KestGeometry::CAD_Component"> {};
template <>
struct KestUtil::TypeName<Attribute> : NamedAs<"struct KestGeometry::PartAttribute"> {};
template <>
struct KestUtil::TypeName<Single> : NamedAs<"struct KestGeometry::SinglePart"> {};
template <>
struct KestUtil::TypeName<Body> : NamedAs<"struct KestGeometry::SolidBody"> {};
template <>
struct KestUtil::TypeName<Mesh> : NamedAs<"class KestGeometry::KestMesh"> {};
template <>
struct KestUtil::TypeName<Interpretation>
    : NamedAs<"enum KestElectrics::ViolationTolerance::Interpretation"> {};
template <>
struct KestUtil::TypeName<Unchecked> : NamedAs<"struct Unchecked"> {};

// Reads four bytes straight over raw and ignores the outcome, so a short read raises nothing here.
// The "unchecked element" case below relies on this: the failure has to be noticed around this
// call, and then names the whole struct instead of a field.
template <class Archive>
struct KestUtil::Serializer<Unchecked, Archive> {
  void operator()(Unchecked& v, Archive& archive) const {
    if (archive.cancel_requested()) return;
    archive.stream->read(reinterpret_cast<char*>(&v.raw), 4);
  }
};

namespace {

// Both prefixes leave the bracket open; each expected message is prefix, signature(type) and a
// closing "]".
const std::string kRead = "SerializerException (Read) [";
const std::string kWrite = "SerializerException (Write) [";

// Wraps a type name in the function signature text that the messages carry. The closing ">"
// follows the name with no space, so a name that itself ends in ">" gives ">>(void)", as the
// literal wide string message below shows.
std::string signature(const std::string& name) {
  return "auto __cdecl KestUtil::detail::error_while_serializing<" + name + ">(void)";
}

// Pairs the expected type name with the full text produced for T. The first half is still bare, so
// the loop in the test passes it through signature() before comparing.
template <class T>
std::pair<std::string, std::string> named(std::string expected) {
  return {std::move(expected), KestUtil::detail::error_while_serializing<T>()};
}

// The spacing is part of the contract: no space after a comma, one space between two closing angle
// brackets, and "int const ," with a space before the comma for a map's key. Default arguments
// such as less, hash and allocator are spelt out, while optional and array show only their own
// arguments. A 64-bit integer reads __int64 whichever built-in type the alias stands for.
TEST(SerialFailure, TypeTextsFollowTheNamingRules) {
  using std::int64_t, std::uint64_t;
  const std::vector<std::pair<std::string, std::string>> cases = {
      named<bool>("bool"),
      named<char>("char"),
      named<wchar_t>("wchar_t"),
      named<int>("int"),
      named<unsigned int>("unsigned int"),
      named<double>("double"),
      named<int64_t>("__int64"),
      named<uint64_t>("unsigned __int64"),
      named<unsigned short>("unsigned short"),
      named<float>("float"),
      named<Mesh>("class KestGeometry::KestMesh"),
      named<Interpretation>("enum KestElectrics::ViolationTolerance::Interpretation"),
      named<std::pair<int, bool>>("struct std::pair<int,bool>"),
      named<std::array<char, 3>>("class std::array<char,3>"),
      named<std::string>("class std::basic_string<char,struct std::char_traits<char>,class "
                         "std::allocator<char> >"),
      named<std::wstring>("class std::basic_string<wchar_t,struct std::char_traits<wchar_t>,class "
                          "std::allocator<wchar_t> >"),
      named<std::set<int>>("class std::set<int,struct std::less<int>,class std::allocator<int> >"),
      named<KestUtil::SmallIdSet>(
          "class std::set<int,struct std::less<int>,class std::allocator<int> >"),
      named<std::set<ReferenceSet>>(
          "class std::set<struct DeprecatedReferenceSet,struct std::less<struct "
          "DeprecatedReferenceSet>,class std::allocator<struct DeprecatedReferenceSet> >"),
      named<std::vector<std::pair<int, bool>>>(
          "class std::vector<struct std::pair<int,bool>,class std::allocator<struct "
          "std::pair<int,bool> > >"),
      named<std::vector<Node>>(
          "class std::vector<struct KestGeometry::AssemblyNode,class std::allocator<struct "
          "KestGeometry::AssemblyNode> >"),
      named<std::vector<Component>>(
          "class std::vector<struct KestGeometry::CAD_Component,class std::allocator<struct "
          "KestGeometry::CAD_Component> >"),
      named<std::vector<Attribute>>(
          "class std::vector<struct KestGeometry::PartAttribute,class std::allocator<struct "
          "KestGeometry::PartAttribute> >"),
      named<std::vector<Single>>(
          "class std::vector<struct KestGeometry::SinglePart,class std::allocator<struct "
          "KestGeometry::SinglePart> >"),
      named<std::vector<Body>>(
          "class std::vector<struct KestGeometry::SolidBody,class std::allocator<struct "
          "KestGeometry::SolidBody> >"),
      // Storage kept for reuse does not change a vector's name.
      named<KestUtil::RecycledVector<unsigned short>>(
          "class std::vector<unsigned short,class std::allocator<unsigned short> >"),
      named<KestUtil::UnclearedRecycledVector<unsigned short>>(
          "class std::vector<unsigned short,class std::allocator<unsigned short> >"),
      // Further compositions by the same rules.
      named<std::optional<double>>("class std::optional<double>"),
      named<std::array<double, 16>>("class std::array<double,16>"),
      named<std::vector<std::vector<int>>>(
          "class std::vector<class std::vector<int,class std::allocator<int> >,class "
          "std::allocator<class std::vector<int,class std::allocator<int> > > >"),
      named<std::deque<Mesh>>(
          "class std::deque<class KestGeometry::KestMesh,class std::allocator<class "
          "KestGeometry::KestMesh> >"),
      named<std::map<int, double>>(
          "class std::map<int,double,struct std::less<int>,class std::allocator<struct "
          "std::pair<int const ,double> > >"),
      named<std::unordered_set<unsigned>>(
          "class std::unordered_set<unsigned int,struct std::hash<unsigned int>,struct "
          "std::equal_to<unsigned int>,class std::allocator<unsigned int> >"),
  };
  // EXPECT rather than ASSERT, so one wrong name does not hide the results for the rest of the
  // table.
  for (const auto& [expected, actual] : cases) EXPECT_EQ(actual, signature(expected));
}

TEST(SerialFailure, MessagesJoinPrefixTypeTextAndBracket) {
  using KestUtil::detail::read_failure;
  using KestUtil::detail::write_failure;
  const std::string mesh = signature("class KestGeometry::KestMesh");
  EXPECT_EQ(std::string(read_failure<Mesh>().what()), kRead + mesh + "]");
  EXPECT_EQ(std::string(write_failure<Mesh>().what()), kWrite + mesh + "]");
  // The length adds up as 28 for the prefix, 55 for the signature up to "<", 28 for the type name,
  // 7 for ">(void)" and 1 for "]", which makes 119. The write prefix is one character longer.
  EXPECT_EQ(std::string(read_failure<Mesh>().what()).size(), 119u);
  EXPECT_EQ(std::string(write_failure<Mesh>().what()).size(), 120u);
  EXPECT_EQ(kRead.size(), 28u);
  EXPECT_EQ(kWrite.size(), 29u);

  // The next three messages are written out whole, so they check the text independently of
  // signature() and the prefix constants.
  EXPECT_STREQ(read_failure<int>().what(),
               "SerializerException (Read) [auto __cdecl "
               "KestUtil::detail::error_while_serializing<int>(void)]");
  EXPECT_STREQ(write_failure<unsigned int>().what(),
               "SerializerException (Write) [auto __cdecl "
               "KestUtil::detail::error_while_serializing<unsigned int>(void)]");
  EXPECT_STREQ(read_failure<std::wstring>().what(),
               "SerializerException (Read) [auto __cdecl "
               "KestUtil::detail::error_while_serializing<class "
               "std::basic_string<wchar_t,struct std::char_traits<wchar_t>,class "
               "std::allocator<wchar_t> >>(void)]");

  for (const std::string& text :
       {std::string(read_failure<bool>().what()), std::string(write_failure<bool>().what())}) {
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("SerializerException (", 0), 0u);
    EXPECT_EQ(text.back(), ']');
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
  // Same sum as for the mesh, with a four-character name: 28 + 55 + 4 + 7 + 1 = 95.
  EXPECT_EQ(std::string(read_failure<bool>().what()).size(), 95u);
}

// ---- which value a failure names ---------------------------------------------------------

using Bytes = std::vector<char>;

// Produces well-formed input through the real writer, so the read cases can shorten it without
// spelling out the byte layout.
template <class T>
Bytes encode(const T& value) {
  VectorOutputStream out;
  Writer writer(out, KestUtil::never_cancel);
  KestUtil::serialize(value, writer);
  return out.bytes;
}

// Drops bytes from the end of its own copy. The drop must not exceed the size, since the unsigned
// subtraction would wrap round to a huge length.
Bytes cut(Bytes bytes, std::size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// The what() of reading a T from the bytes, through memory or a string stream.
template <class T>
std::string read_error(const Bytes& bytes, bool through_std_stream) {
  // Stream and archive are built afresh on each call, so a failed state cannot leak into the next
  // case. Only SerializerException is turned into text; another exception type escapes and fails
  // the test.
  try {
    T value{};
    if (through_std_stream) {
      std::istringstream in(std::string(bytes.begin(), bytes.end()));
      KestUtil::Archive<std::istream> reader(in, KestUtil::never_cancel);
      KestUtil::serialize(value, reader);
    } else {
      ArrayInputStream in(bytes.data(), bytes.size());
      Reader reader(in, KestUtil::never_cancel);
      KestUtil::serialize(value, reader);
    }
  } catch (const SerializerException& e) {
    return e.what();
  }
  // Cannot equal an expected message, since those start with the read prefix, so a read that
  // wrongly succeeds shows up as a plain mismatch.
  return "no exception";
}

// The std::function hides the value type, which lets cases for different types share one vector.
// The bool it takes selects the standard stream.
struct ReadFailureCase {
  const char* name;
  std::function<std::string(bool)> read;
  std::string type;
};

template <class T>
ReadFailureCase read_case(const char* name, Bytes bytes, std::string type) {
  // The bytes are captured by copy because the parameter is gone once this function returns, while
  // the lambda runs later in the loop.
  return {name, [bytes](bool std_stream) { return read_error<T>(bytes, std_stream); },
          std::move(type)};
}

TEST(SerialFailure, ReadFailuresNameTheInnermostValueWhoseStepFailed) {
  const std::string wstring_name = KestUtil::type_name<std::wstring>();
  // Counts take four bytes and wide characters two. L"abc" encodes to 4 + 6 = 10 bytes; without
  // the last one the third character is half there, so wchar_t is named and not the string. With
  // {3, 0} the count itself is incomplete, hence unsigned int. Three ints take 16 bytes, and
  // cutting 4 leaves none for the third. The map loses the "b" of its value, hence char. For
  // Unchecked, the count 2 and the first element are complete, and the second has one byte of
  // four.
  const std::vector<ReadFailureCase> cases = {
      read_case<int>("int with two bytes left", {1, 2}, "int"),
      read_case<std::wstring>("wide string ending in its characters",
                              cut(encode(std::wstring(L"abc")), 1), "wchar_t"),
      read_case<std::wstring>("wide string ending in its count", {3, 0}, "unsigned int"),
      read_case<std::vector<int>>("vector with fewer elements than counted",
                                  cut(encode(std::vector<int>{1, 2, 3}), 4), "int"),
      read_case<std::optional<double>>("optional flag missing", {}, "bool"),
      read_case<std::optional<double>>("optional value cut", cut(encode(std::optional(1.0)), 1),
                                       "double"),
      read_case<std::map<int, std::string>>(
          "map value cut", cut(encode(std::map<int, std::string>{{1, "ab"}}), 1), "char"),
      read_case<std::vector<Unchecked>>("unchecked element", {2, 0, 0, 0, 1, 0, 0, 0, 2},
                                        "struct Unchecked"),
      read_case<std::unordered_set<Interpretation>>(
          "enumeration cut", {1, 0, 0, 0, 0, 0},
          "enum KestElectrics::ViolationTolerance::Interpretation"),
  };
  for (const ReadFailureCase& c : cases) {
    // Adds the case name to a failure of either check below, which would otherwise show only the
    // two texts.
    SCOPED_TRACE(c.name);
    const std::string expected = kRead + signature(c.type) + "]";
    EXPECT_EQ(c.read(false), expected);
    EXPECT_EQ(c.read(true), expected);  // same text through a standard stream
  }
}

TEST(SerialFailure, WriteFailuresNameTheValueTheyCouldNotWrite) {
  // The archive is taken by reference, so stream state and bytes already written carry over from
  // one call to the next; the checks below depend on that order.
  const auto write_error = [](auto value, auto& archive) -> std::string {
    try {
      KestUtil::serialize(value, archive);
    } catch (const SerializerException& e) {
      return e.what();
    }
    return "no exception";
  };
  const auto write_message = [](const std::string& type) { return kWrite + signature(type) + "]"; };

  VectorOutputStream failed;
  failed.failed = true;
  Writer to_failed(failed, KestUtil::never_cancel);
  // The element count is written before the elements, so on a stream that has already failed it is
  // the count that gets named, not int.
  EXPECT_EQ(write_error(std::vector<int>{1}, to_failed), write_message("unsigned int"));
  EXPECT_EQ(write_error(true, to_failed), write_message("bool"));

  std::ostringstream bad;
  // With the default exception mask, setting badbit does not throw by itself, so the error seen
  // below comes from the serializer.
  bad.setstate(std::ios::badbit);
  KestUtil::Archive<std::ostream> to_bad(bad, KestUtil::never_cancel);
  EXPECT_EQ(write_error(2.0, to_bad), write_message("double"));

  // A wide character beyond one UTF-16 code unit has no encoding.
  VectorOutputStream out;
  Writer writer(out, KestUtil::never_cancel);
  // Needs a wchar_t wider than 16 bits; in a 16-bit one the cast would leave 0xF600, which fits in
  // a single unit.
  EXPECT_EQ(write_error(static_cast<wchar_t>(0x1F600), writer), write_message("wchar_t"));
  EXPECT_EQ(write_error(static_cast<wchar_t>(-1), writer), write_message("wchar_t"));
  // Both refused characters left no bytes behind, so the value is rejected before anything reaches
  // the stream. This must be checked before the string below appends its count.
  EXPECT_TRUE(out.bytes.empty());
  EXPECT_EQ(write_error(std::wstring{L'a', static_cast<wchar_t>(0x10000)}, writer),
            write_message("wchar_t"));
  EXPECT_EQ(out.bytes, (Bytes{2, 0, 0, 0, 'a', 0}));  // written up to the bad unit
  // The largest value that still fits one unit. It also shows that the same writer goes on working
  // after the refusals above.
  EXPECT_EQ(write_error(static_cast<wchar_t>(0xFFFF), writer), "no exception");
}

TEST(SerialFailure, TheExceptionCarriesOnlyItsMessage) {
  EXPECT_STREQ(SerializerException().what(), "");

  const std::vector<char> empty;
  ArrayInputStream in(empty.data(), 0);
  Reader reader(in, KestUtil::never_cancel);
  VectorOutputStream out;
  Writer writer(out, KestUtil::never_cancel);
  // Mesh has a type name but no serializer in these tests, which is enough here because the
  // exceptions are constructed directly and nothing is serialized.
  const Mesh mesh{};
  // The value and archive only select the type text and the direction.
  EXPECT_EQ(std::string(SerializerException(mesh, reader).what()),
            KestUtil::detail::read_failure<Mesh>().what());
  EXPECT_EQ(std::string(SerializerException(mesh, writer).what()),
            KestUtil::detail::write_failure<Mesh>().what());

  try {
    int value = 0;
    // The reader has zero bytes behind it, so even the first byte of the int is missing.
    KestUtil::serialize(value, reader);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), kRead + signature("int") + "]");
    const auto* original = dynamic_cast<const SerializerException*>(&e);
    // ASSERT leaves the test here on a null result, before the pointer is dereferenced.
    ASSERT_NE(original, nullptr);
    const SerializerException copy = *original;  // NOLINT(performance-unnecessary-copy)
    EXPECT_EQ(std::string(copy.what()), e.what());
    // Compares the two pointers, not the characters: the copy must hold its text in storage of its
    // own, while the line above requires the same content.
    EXPECT_NE(copy.what(), e.what());
  }
}

}  // namespace
