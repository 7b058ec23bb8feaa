#pragma once
// Form and event-system handlers of the controller: an exception ends the handler, not the
// program (it is reported by report_handler_exception).

#include <utility>

namespace quorlitex {

void report_handler_exception();

template <class F>
auto guarded(F handler) {
  return [handler = std::move(handler)](auto&&... args) {
    try {
      handler(std::forward<decltype(args)>(args)...);
    } catch (...) {
      report_handler_exception();
    }
  };
}

}  // namespace quorlitex
