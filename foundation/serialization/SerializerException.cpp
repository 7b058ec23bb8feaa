/*
 * Composes the messages of failed transfers, throws them, and sorts element addresses for writers
 * of unordered containers. Templates reach this code through plain function pointers, a type being
 * passed as the function that appends its name, so nothing here is instantiated per type.
 */
#include "foundation/serialization/SerializerException.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/serialization/SerializerContainers.h"

namespace KestUtil::detail {

namespace {
constexpr std::string_view kReadPrefix = "SerializerException (Read) [";
constexpr std::string_view kWritePrefix = "SerializerException (Write) [";
constexpr std::string_view kSignatureStart =
    "auto __cdecl KestUtil::detail::error_while_serializing<";
constexpr std::string_view kSignatureEnd = ">(void)";
}  // namespace

std::string signature_text(TypeNameAppender type_name) {
  std::string text(kSignatureStart);
  type_name(text);
  text += kSignatureEnd;
  return text;
}

std::string failure_message(bool reading, TypeNameAppender type_name) {
  std::string text(reading ? kReadPrefix : kWritePrefix);
  text += kSignatureStart;
  type_name(text);
  text += kSignatureEnd;
  text += ']';
  return text;
}

SerializerException make_failure(bool reading, TypeNameAppender type_name) {
  SerializerException report;
  report.message = failure_message(reading, type_name);
  return report;
}

void throw_failure(bool reading, TypeNameAppender type_name) {
  throw make_failure(reading, type_name);
}

// Raised even for an empty container, and only after its count has been written to the stream.
void throw_missing_sort_function() {
  throw std::invalid_argument("Provided custom sort function must not be a nullptr!");
}

void sort_elements(std::vector<const void*>& elements,
                   bool (*less)(const void* context, const void* a, const void* b),
                   const void* context) {
  // The order must be strict and weak: less has to return false for equal keys. Keys that a custom
  // function ranks as equivalent end up in unspecified order.
  std::sort(elements.begin(), elements.end(),
            [&](const void* a, const void* b) { return less(context, a, b); });
}

}  // namespace KestUtil::detail
