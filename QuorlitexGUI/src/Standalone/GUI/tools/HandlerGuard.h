#pragma once
// Runs a tool's handler or menu entry; an exception ends at the application's handler guard
// (logged, reported) instead of leaving through Qt.

#include <utility>

namespace quorlitex {

void report_handler_exception();

template <class F>
void run_tool_handler(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (...) {
    report_handler_exception();
  }
}

}  // namespace quorlitex
