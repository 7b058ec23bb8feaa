#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "foundation/logging/ExceptionText.h"

namespace {

template <class Throw>
std::string text_of(Throw t) {
  try {
    t();
  } catch (const std::exception& e) {
    return KestUtil::exception_text(e);
  }
  return {};
}

// A failure's own message is kept; where the library's message is a type name the user gets
// words, never "std::bad_alloc" or "std::exception" alone.
TEST(ExceptionText, MessagesInWords) {
  EXPECT_EQ(text_of([] { throw std::runtime_error("The block 'Results' ends early."); }),
            "The block 'Results' ends early.");
  EXPECT_EQ(text_of([] { throw std::bad_alloc(); }), "There is not enough memory for the operation.");
  EXPECT_EQ(text_of([] { throw std::bad_array_new_length(); }), "There is not enough memory for the operation.");
  EXPECT_EQ(text_of([] { throw std::exception(); }), "An internal error occurred (std::exception).");
  EXPECT_EQ(text_of([] { std::function<void()> f; f(); }), "An internal error occurred (bad_function_call).");
  const std::string optional = text_of([] { std::optional<int> o; (void)o.value(); });
  EXPECT_EQ(optional.rfind("An internal error occurred (", 0), 0u) << optional;
}

}  // namespace
