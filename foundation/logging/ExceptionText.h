#pragma once
// The text a failure shows the user: the exception's own message, or words where the standard
// library's message is only the name of its type ("std::bad_alloc").

#include <exception>
#include <string>

namespace KestUtil {

std::string exception_text(const std::exception& e);

}  // namespace KestUtil
