#pragma once
// Names of serialized types as serializer failure messages spell them:
//   class and struct types: "class " / "struct " + fully qualified name,
//   enumerations: "enum " + name (nested types with their enclosing class),
//   built-ins: "bool", "char", "wchar_t", "int", "unsigned int", "double", "__int64", ...,
//   templates: arguments by the same rules, joined by "," without spaces, every default
//   argument written out, and " >" where a list closes right after another ">".
//
// Every serialized type needs a TypeName; a missing one is a compile error. A plain type
// names itself with NamedAs, a template with NamedTemplate:
//   template <> struct KestUtil::TypeName<KestMath::Vec3i> : KestUtil::NamedAs<"class
//   KestMath::Vec3i"> {}; template <class Tag> struct
//   KestUtil::TypeName<KestUtil::OrderedIndexPair<int, Tag>>
//       : KestUtil::NamedTemplate<"class KestUtil::OrderedIndexPair", int, Tag> {};

#include <cstddef>
#include <string>

namespace KestUtil {

template <class T>
struct TypeName;

namespace detail {

template <std::size_t N>
struct TypeText {
  consteval TypeText(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  char text[N];
};

// Appends ">" and keeps two closing brackets apart ("> >").
inline void close_template_arguments(std::string& out) {
  if (!out.empty() && out.back() == '>') out += ' ';
  out += '>';
}

using TypeNameAppender = void (*)(std::string&);

}  // namespace detail

template <detail::TypeText Name>
struct NamedAs {
  static void append(std::string& out) { out.append(Name.text, sizeof(Name.text) - 1); }
};

// "Name<Args...>"
template <detail::TypeText Name, class... Args>
struct NamedTemplate {
  static void append(std::string& out) {
    out.append(Name.text, sizeof(Name.text) - 1);
    out += '<';
    bool first = true;
    (append_argument<Args>(out, first), ...);
    detail::close_template_arguments(out);
  }

 private:
  template <class Arg>
  static void append_argument(std::string& out, bool& first) {
    if (!first) out += ',';
    first = false;
    TypeName<Arg>::append(out);
  }
};

template <class T>
std::string type_name() {
  std::string out;
  TypeName<T>::append(out);
  return out;
}

// Map entries are pairs with a const key: "int const ".
template <class T>
struct TypeName<const T> {
  static void append(std::string& out) {
    TypeName<T>::append(out);
    out += " const ";
  }
};

template <>
struct TypeName<bool> : NamedAs<"bool"> {};
template <>
struct TypeName<char> : NamedAs<"char"> {};
template <>
struct TypeName<signed char> : NamedAs<"signed char"> {};
template <>
struct TypeName<unsigned char> : NamedAs<"unsigned char"> {};
template <>
struct TypeName<wchar_t> : NamedAs<"wchar_t"> {};
template <>
struct TypeName<char16_t> : NamedAs<"char16_t"> {};
template <>
struct TypeName<char32_t> : NamedAs<"char32_t"> {};
template <>
struct TypeName<short> : NamedAs<"short"> {};
template <>
struct TypeName<unsigned short> : NamedAs<"unsigned short"> {};
template <>
struct TypeName<int> : NamedAs<"int"> {};
template <>
struct TypeName<unsigned int> : NamedAs<"unsigned int"> {};
// long is 64 bits here; both 64-bit spellings carry the same name.
template <>
struct TypeName<long> : NamedAs<"__int64"> {};
template <>
struct TypeName<unsigned long> : NamedAs<"unsigned __int64"> {};
template <>
struct TypeName<long long> : NamedAs<"__int64"> {};
template <>
struct TypeName<unsigned long long> : NamedAs<"unsigned __int64"> {};
template <>
struct TypeName<float> : NamedAs<"float"> {};
template <>
struct TypeName<double> : NamedAs<"double"> {};

static_assert(sizeof(long) == 8, "64-bit longs are assumed by the type names above");

}  // namespace KestUtil
