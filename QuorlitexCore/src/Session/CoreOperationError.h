#pragma once
// Failures of core operations, with the code the facade records as the finish state.

#include <exception>

namespace QuorlitexCore {

class CoreOperationException : public std::exception {
 public:
  CoreOperationException(int code, const char* text) : code(code), m_text(text) {}
  const char* what() const noexcept override { return m_text; }

  int code;

 private:
  const char* m_text;
};

class CoreOperationCancelled : public CoreOperationException {
 public:
  CoreOperationCancelled() : CoreOperationException(1, "Core operation cancelled.") {}
};

class CoreOperationError : public CoreOperationException {
 public:
  CoreOperationError() : CoreOperationException(2, "Core operation failed.") {}
};

}  // namespace QuorlitexCore
