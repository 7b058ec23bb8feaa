/*
 * Hands out write handles on one session and notifies listeners when a thread's outermost handle
 * closes. If listeners are bound to a thread, other threads only set a deferred flag and queue
 * steps, and the listeners' thread runs the steps and emits the signal later. A worker claim holds
 * back the posting of that delivery until it ends and lets check_claim report access from other
 * threads; a claim gate makes new claims on other threads wait. The revision rises when a handle
 * opens or closes, on notify and when the session is swapped.
 */
#include "QuorlitexCore/src/Session/ActiveSession.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>
#include <stdexcept>
#include <string>

#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {
// The sessions on which this thread holds write handles, one entry per open handle.
thread_local std::vector<const ActiveSession*> t_open_handles;

// Shared by all active sessions: while it is above zero, check_claim reports nothing.
std::atomic<int> g_claim_pauses{0};

// The gates closed now, and the threads that hold them.
struct ClaimGates {
  std::mutex mutex;
  std::condition_variable opened;
  std::vector<std::thread::id> holders;
};

ClaimGates& claim_gates() {
  static ClaimGates gates;
  return gates;
}

// A thread's own gates do not stop it, or it would wait for itself. With no holders the condition
// is true at once.
void wait_at_claim_gates() {
  ClaimGates& gates = claim_gates();
  std::unique_lock lock(gates.mutex);
  const std::thread::id self = std::this_thread::get_id();
  gates.opened.wait(lock, [&] {
    return std::all_of(gates.holders.begin(), gates.holders.end(),
                       [&](const std::thread::id& holder) { return holder == self; });
  });
}

std::mutex& access_hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const char*)>& access_hook() {
  static std::function<void(const char*)> hook;
  return hook;
}
}  // namespace

std::atomic<bool> ActiveSession::s_access_check{false};

// m_nested is worked out before this handle adds itself to the list; afterwards every handle would
// find its owner and look nested.
WritableSession::WritableSession(Session& session, ActiveSession& owner)
    : m_session(&session),
      m_owner(&owner),
      m_nested(std::find(t_open_handles.begin(), t_open_handles.end(), &owner) != t_open_handles.end()) {
  t_open_handles.push_back(&owner);
  owner.m_open_writers.fetch_add(1, std::memory_order_acq_rel);
  owner.m_revision.fetch_add(1, std::memory_order_acq_rel);
}

WritableSession::~WritableSession() {
  const auto last = std::find(t_open_handles.rbegin(), t_open_handles.rend(), m_owner);
  // Searching from the back removes the newest entry of this owner. A reverse iterator's base lies
  // one element further on, hence std::next: in {A, B, A} it yields index 2, not 3.
  if (last != t_open_handles.rend()) t_open_handles.erase(std::next(last).base());
  m_owner->m_revision.fetch_add(1, std::memory_order_acq_rel);
  m_owner->m_open_writers.fetch_sub(1, std::memory_order_acq_rel);
  // An outer handle of this thread is still open and will notify for both.
  if (m_nested) return;
  // A listener's failure must not end the program here: the session keeps the user's work.
  try {
    m_owner->notify();
  } catch (const std::exception& e) {
    // Logging can throw as well, and an exception leaving this destructor would end the program.
    try {
      KestUtil::get_logger()->log_warning(
          L"QuorlitexCore",
          L"A listener failed after a session change: " + KestUtil::utf8_to_wide(e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      KestUtil::get_logger()->log_warning(L"QuorlitexCore",
                                          L"A listener failed after a session change.");
    } catch (...) {
    }
  }
}

ActiveSession::ActiveSession(std::unique_ptr<Session> session, std::unique_ptr<OptionsAccess> options)
    : m_session(std::move(session)), m_options(std::move(options)) {
  if (!m_session) throw std::invalid_argument("ActiveSession needs a session");
}

// Members go in reverse order (options, session, table list), then the change signal.
ActiveSession::~ActiveSession() = default;

WritableSession ActiveSession::write() {
  check_access("write");
  return WritableSession(*m_session, *this);
}

void ActiveSession::notify() {
  m_revision.fetch_add(1, std::memory_order_acq_rel);
  // A default thread id means no listener thread was set, so any thread may deliver.
  const bool here = m_listener_thread == std::thread::id() || std::this_thread::get_id() == m_listener_thread;
  if (here) {
    std::vector<std::function<void()>> steps;
    {
      std::lock_guard lock(m_steps_mutex);
      // Swapped out so that the steps run without the lock; other threads can queue more
      // meanwhile.
      steps.swap(m_kept_steps);
    }
    if (!steps.empty()) {
      // Their own write handles notify nobody: the notification follows them.
      const bool blocked = notifications_blocked();
      block_notifications();
      KestUtil::ScopeGuard restore([this, blocked] {
        if (!blocked) unblock_notifications();
      });
      for (const auto& step : steps) step();
    }
  }
  if (notifications_blocked()) return;
  if (!here) {
    // Only the change that turns the flag on posts. Three changes in a row before delivery lead to
    // one post and one notification.
    if (!m_deferred.exchange(true, std::memory_order_acq_rel)) post_deferred_delivery();
    return;
  }
  // Cleared before the signal, so a change made elsewhere while listeners run can be deferred
  // anew.
  m_deferred.store(false, std::memory_order_release);
  try {
    changed.emit();
  } catch (const KestEventSystem::NoSlotConnected&) {
  }
}

void ActiveSession::run_on_listeners_thread(std::function<void()> steps) {
  if (!steps) return;
  if (m_listener_thread == std::thread::id() || std::this_thread::get_id() == m_listener_thread) {
    steps();
    return;
  }
  // Nothing is posted from here; the steps wait for the next notify on the listeners' thread.
  std::lock_guard lock(m_steps_mutex);
  m_kept_steps.push_back(std::move(steps));
}

// The calling thread becomes the listeners' thread. The post function must run its argument there:
// on another thread notify would find the flag already set and deliver nothing.
void ActiveSession::keep_listeners_on_this_thread(std::function<void(std::function<void()>)> post) {
  m_listener_thread = std::this_thread::get_id();
  m_post = std::move(post);
}

void ActiveSession::post_deferred_delivery() {
  // A worker's claim still runs: its end posts again.
  if (m_worker.load(std::memory_order_acquire) != std::thread::id()) return;
  if (m_post) m_post([this] { deliver_deferred_notification(); });
}

void ActiveSession::deliver_deferred_notification() {
  // Checked again because, between posting and running, another notify may have delivered or a new
  // claim begun.
  if (!notification_deferred() || m_worker.load(std::memory_order_acquire) != std::thread::id()) return;
  notify();
}

ActiveSession::WorkerClaim::WorkerClaim(ActiveSession& active)
    : m_active(&active),
      m_previous((wait_at_claim_gates(), active.m_worker.exchange(std::this_thread::get_id()))) {}

ActiveSession::WorkerClaim::~WorkerClaim() {
  // Restored before posting, since posting is refused while a worker is set. An inner claim thus
  // leaves the delivery to the outer one.
  m_active->m_worker.store(m_previous, std::memory_order_release);
  if (m_active->notification_deferred()) m_active->post_deferred_delivery();
}

ActiveSession::ClaimPause::ClaimPause() { g_claim_pauses.fetch_add(1, std::memory_order_acq_rel); }

ActiveSession::ClaimPause::~ClaimPause() { g_claim_pauses.fetch_sub(1, std::memory_order_acq_rel); }

ActiveSession::ClaimGate::ClaimGate() {
  ClaimGates& gates = claim_gates();
  std::lock_guard lock(gates.mutex);
  gates.holders.push_back(std::this_thread::get_id());
}

ActiveSession::ClaimGate::~ClaimGate() { open(); }

// Repeated calls do nothing, so opening early and then destroying is fine. One entry of the
// calling thread is removed, and its other gates stay closed.
void ActiveSession::ClaimGate::open() {
  if (!m_closed) return;
  m_closed = false;
  ClaimGates& gates = claim_gates();
  {
    std::lock_guard lock(gates.mutex);
    const auto found = std::find(gates.holders.begin(), gates.holders.end(), std::this_thread::get_id());
    if (found != gates.holders.end()) gates.holders.erase(found);
  }
  gates.opened.notify_all();
}

void ActiveSession::set_access_hook(std::function<void(const char*)> hook) {
  std::lock_guard lock(access_hook_mutex());
  // Set under the same lock as the hook, so that two concurrent callers cannot leave flag and hook
  // from different calls.
  s_access_check.store(static_cast<bool>(hook), std::memory_order_relaxed);
  access_hook() = std::move(hook);
}

void ActiveSession::check_claim(const char* what) const {
  const std::thread::id worker = m_worker.load(std::memory_order_acquire);
  if (worker == std::thread::id() || worker == std::this_thread::get_id()) return;
  if (g_claim_pauses.load(std::memory_order_acquire) != 0) return;
  std::function<void(const char*)> hook;
  {
    std::lock_guard lock(access_hook_mutex());
    // Copied so that it runs without the lock: a hook may then install another one without
    // deadlock.
    hook = access_hook();
  }
  if (hook) hook(what);
}

void ActiveSession::replace_session(std::unique_ptr<Session> session) {
  if (!session) throw std::invalid_argument("ActiveSession needs a session");
  // Destroys the old session, so references into it end here; exchange_session returns it alive
  // instead. Both raise the revision but notify nobody.
  m_session = std::move(session);
  m_revision.fetch_add(1, std::memory_order_acq_rel);
}

std::unique_ptr<Session> ActiveSession::exchange_session(std::unique_ptr<Session> session) {
  if (!session) throw std::invalid_argument("ActiveSession needs a session");
  std::unique_ptr<Session> previous = std::exchange(m_session, std::move(session));
  m_revision.fetch_add(1, std::memory_order_acq_rel);
  return previous;
}

}  // namespace QuorlitexCore
