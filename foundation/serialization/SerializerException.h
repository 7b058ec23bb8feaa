#pragma once
// The exception that serializers throw when their stream has failed. Its message names the
// direction and the type of the value whose step failed, e.g.
//   SerializerException (Read) [auto __cdecl KestUtil::detail::error_while_serializing<int>(void)]

#include <exception>
#include <string>

#include "foundation/serialization/Archive.h"
#include "foundation/serialization/TypeName.h"

namespace KestUtil {

namespace detail {
std::string failure_message(bool reading, TypeNameAppender type_name);
}  // namespace detail

class SerializerException : public std::exception {
 public:
  SerializerException() = default;

  // Only the types matter: the value's type is named, the archive's stream gives the
  // direction.
  template <class T, class Archive>
  SerializerException(const T&, Archive&)
      : message(detail::failure_message(ReadingArchive<Archive>, &TypeName<T>::append)) {}

  const char* what() const noexcept override { return message.c_str(); }

  std::string message;
};

namespace detail {

// "auto __cdecl KestUtil::detail::error_while_serializing<" + name + ">(void)"
std::string signature_text(TypeNameAppender type_name);

template <class T>
const std::string& error_while_serializing() {
  static const std::string text = signature_text(&TypeName<T>::append);
  return text;
}

SerializerException make_failure(bool reading, TypeNameAppender type_name);

template <class T>
SerializerException read_failure() {
  return make_failure(true, &TypeName<T>::append);
}

template <class T>
SerializerException write_failure() {
  return make_failure(false, &TypeName<T>::append);
}

// Builds the report and throws it (kept out of line so that serializers stay small).
[[noreturn]] void throw_failure(bool reading, TypeNameAppender type_name);

}  // namespace detail
}  // namespace KestUtil
