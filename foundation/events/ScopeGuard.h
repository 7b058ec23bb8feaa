#pragma once
// Runs one stored action when it goes out of scope, unless dismissed.

#include <functional>
#include <utility>

namespace KestUtil {

class ScopeGuard {
 public:
  // Takes the action over; an empty action makes a guard that does nothing.
  ScopeGuard(std::function<void()> on_exit) : on_exit(std::move(on_exit)) {}

  // Takes the action over; the source is left with no action so that it runs nothing.
  ScopeGuard(ScopeGuard&& other) noexcept
      : on_exit(std::move(other.on_exit)), dismissed(other.dismissed) {
    other.on_exit = nullptr;  // a moved-from std::function is not guaranteed to be empty
  }

  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ScopeGuard& operator=(ScopeGuard&&) = delete;

  // The action must not throw: it runs in the destructor, also during stack unwinding.
  ~ScopeGuard() {
    if (on_exit && !dismissed) on_exit();
  }

  // The action will not run.
  void dismiss() noexcept { dismissed = true; }

 private:
  std::function<void()> on_exit;
  bool dismissed = false;
};

}  // namespace KestUtil
