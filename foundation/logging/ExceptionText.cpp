/*
 * Chooses the message for an exception by its dynamic type first and by its own text second.
 */
#include "foundation/logging/ExceptionText.h"

#include <any>
#include <functional>
#include <new>
#include <optional>
#include <typeinfo>
#include <variant>

namespace KestUtil {

std::string exception_text(const std::exception& e) {
  // Types derived from bad_alloc, such as bad_array_new_length, get this text too.
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
    return "There is not enough memory for the operation.";
  // Building a string from a null pointer is undefined, so null becomes an empty text, which is
  // reported as "no description" below.
  const std::string what = e.what() != nullptr ? e.what() : "";
  if (dynamic_cast<const std::bad_cast*>(&e) != nullptr || dynamic_cast<const std::bad_typeid*>(&e) != nullptr ||
      dynamic_cast<const std::bad_function_call*>(&e) != nullptr ||
      dynamic_cast<const std::bad_optional_access*>(&e) != nullptr ||
      dynamic_cast<const std::bad_variant_access*>(&e) != nullptr ||
      dynamic_cast<const std::bad_any_cast*>(&e) != nullptr || what.empty() || what == "std::exception")
    return "An internal error occurred (" + std::string(what.empty() ? "no description" : what) + ").";
  return what;
}

}  // namespace KestUtil
