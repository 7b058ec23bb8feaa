#pragma once
// How core operations report cancellation (code 1) and failure (code 2); the code is the
// finish state handed to the progress observer.

#include <exception>

namespace QuorlitexCore {

class CoreOperationException : public std::exception {
 public:
  explicit CoreOperationException(int code) : code(code) {}
  const char* what() const noexcept override { return "Core operation exception"; }
  int code;
};

class CoreOperationCancelled : public CoreOperationException {
 public:
  CoreOperationCancelled() : CoreOperationException(1) {}
  const char* what() const noexcept override { return "Core operation cancelled."; }
};

class CoreOperationError : public CoreOperationException {
 public:
  CoreOperationError() : CoreOperationException(2) {}
  const char* what() const noexcept override { return "Core operation failed."; }
};

}  // namespace QuorlitexCore
