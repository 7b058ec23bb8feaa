#pragma once
// Watches the signals whose listeners are GUI objects: a listener connected ahead of all
// others records every emission made on another thread than the GUI thread (a worker would
// run the panels, the models and the 3D view on its own thread). Each such emission is
// logged as a warning; test runs (QUORLITEX_TESTING set) stop at it. Tests read the record.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/events/Signal.h"

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class GuiThreadCheck {
 public:
  static GuiThreadCheck& instance();

  // Connects the watching listener first in `signal`'s order; `name` names it in the record.
  template <class... Args>
  void watch(KestEventSystem::Signal<void(Args...)>& signal, const std::string& name) {
    std::lock_guard lock(slots_mutex);
    auto& watcher = watchers<Args...>().emplace_back([this, name](Args...) { check(name); },
                                                     std::uint64_t{0});
    signal.connect(watcher);
  }

  // True on the GUI thread (and while no application object exists).
  static bool on_gui_thread();
  // The emission's thread against the GUI thread; records and reports a foreign one.
  void check(const std::string& name);
  // Records and reports a fault found elsewhere (the session used while a worker holds it);
  // the warning is logged once per kind.
  void report(const std::string& name);
  // Keeps `active`'s listeners on the GUI thread (notifications asked for on a worker are
  // posted to it) and reports every use of the session that races with a worker's claim.
  static void guard_session(QuorlitexCore::ActiveSession& active);
  // The faults seen since the last clear, each kind once, in the order first seen.
  std::vector<std::string> violations() const;
  void clear();
  // Test runs stop at a violation unless this is off (tests that provoke one).
  void set_abort_on_violation(bool abort) { abort_on_violation = abort; }

 private:
  GuiThreadCheck() = default;
  // Watchers live as long as the process; a watched signal that goes leaves its watcher
  // unconnected.
  template <class... Args>
  static std::list<KestEventSystem::Slot<void(Args...)>>& watchers() {
    static std::list<KestEventSystem::Slot<void(Args...)>> list;
    return list;
  }

  std::mutex slots_mutex;
  mutable std::mutex mutex;
  std::vector<std::string> record;
  std::atomic<bool> abort_on_violation{true};
};

}  // namespace quorlitex
