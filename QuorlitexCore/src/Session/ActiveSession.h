#pragma once
// The one current session, the options and the loaded standard tables. Readers get the
// session directly; writers take a WritableSession, whose release notifies every listener
// of the change signal unless notifications are blocked.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "foundation/events/Signal.h"

namespace QuorlitexCore {

class Session;
class ActiveSession;

// A write handle; its release notifies the issuing ActiveSession's listeners. Handles opened
// on one thread while that thread already holds a handle on the same session are nested:
// only the release of the outermost one notifies.
class WritableSession {
 public:
  WritableSession(const WritableSession&) = delete;
  WritableSession& operator=(const WritableSession&) = delete;
  // Notifies unless nested. Never throws: an exception of a listener is logged as a warning on
  // channel "QuorlitexCore" and dropped.
  ~WritableSession();

  Session& operator*() const { return *m_session; }
  Session* operator->() const { return m_session; }
  Session* get() const { return m_session; }

 private:
  friend class ActiveSession;
  WritableSession(Session& session, ActiveSession& owner);

  Session* m_session;
  ActiveSession* m_owner;
  bool m_nested;
};

class ActiveSession : public KestEventSystem::Notifier {
 public:
  // Takes both over; `session` must not be null.
  ActiveSession(std::unique_ptr<Session> session, std::unique_ptr<OptionsAccess> options);
  ~ActiveSession() override;

  const Session& read() const {
    check_access("read");
    return *m_session;
  }
  const Session& get_session() const { return read(); }
  WritableSession write();

  // Emits the change signal unless blocked. A listener throwing NoSlotConnected ends this
  // notification quietly (later listeners are not called); other exceptions leave. Once the
  // listeners' thread is fixed, a notification asked for on another thread is deferred.
  void notify();
  // A flag, not a counter.
  void block_notifications() { m_notifications_blocked.store(true, std::memory_order_relaxed); }
  void unblock_notifications() { m_notifications_blocked.store(false, std::memory_order_relaxed); }
  bool notifications_blocked() const { return m_notifications_blocked.load(std::memory_order_relaxed); }

  // The listeners belong to the calling thread from now on: a notification asked for on any
  // other thread (a worker's write handle released while notifications are not blocked) is
  // kept and reaches the listeners on this thread, once: with this thread's next notify(),
  // or through `post`, which must run the function it is given on this thread later. While
  // a worker holds a WorkerClaim the kept notification waits for the claim's end.
  void keep_listeners_on_this_thread(std::function<void(std::function<void()>)> post);
  // Listeners' thread only: sends the kept notification, if any and no worker holds a claim.
  void deliver_deferred_notification();
  // Runs `steps` at once on the listeners' thread (or while none is fixed); on any other
  // thread keeps them, in order, for the listeners' thread's next notify(), which runs them
  // with notifications blocked before it notifies (blocked or not).
  void run_on_listeners_thread(std::function<void()> steps);
  bool notification_deferred() const { return m_deferred.load(std::memory_order_acquire); }

  // Held by the thread that runs a long operation on the session while another thread (the
  // GUI's) waits for it. Until it ends, reading or writing the session on any other thread
  // is reported to the access hook, unless a ClaimPause is open (the worker waits while the
  // other thread serves it).
  class WorkerClaim {
   public:
    explicit WorkerClaim(ActiveSession& active);
    ~WorkerClaim();
    WorkerClaim(const WorkerClaim&) = delete;
    WorkerClaim& operator=(const WorkerClaim&) = delete;

   private:
    ActiveSession* m_active;
    std::thread::id m_previous;
  };
  // Open on the serving thread while the claiming worker waits for it.
  class ClaimPause {
   public:
    ClaimPause();
    ~ClaimPause();
    ClaimPause(const ClaimPause&) = delete;
    ClaimPause& operator=(const ClaimPause&) = delete;
  };
  // Held by the thread that readies its windows for a worker started just before (a load
  // reads its file meanwhile): a WorkerClaim taken on any other thread waits until every gate
  // is open again, so the session is neither changed nor replaced before the windows keep
  // still. A claim on the gate's own thread does not wait. Made and opened on one thread;
  // process-wide.
  class ClaimGate {
   public:
    ClaimGate();
    ~ClaimGate();
    ClaimGate(const ClaimGate&) = delete;
    ClaimGate& operator=(const ClaimGate&) = delete;
    // Lets the waiting claims through before the end; later calls do nothing.
    void open();

   private:
    bool m_closed = true;
  };
  // Receives "read" or "write" for an access that races with a claiming worker; empty: no
  // check at all. Process-wide.
  static void set_access_hook(std::function<void(const char*)> hook);

  // Installs the session and destroys the previous one; no notification. A null session is
  // refused with std::invalid_argument (the current one stays).
  void replace_session(std::unique_ptr<Session> session);
  // The same, handing the previous session back instead of destroying it.
  std::unique_ptr<Session> exchange_session(std::unique_ptr<Session> session);

  // Moves on whenever a write handle opens or closes, a notification is sent (blocked or not)
  // or the session is replaced: a cache of answers read from the session keeps the revision
  // it was filled at and is stale once it differs.
  std::uint64_t revision() const { return m_revision.load(std::memory_order_acquire); }
  // True while a write handle is open on any thread: answers read then may change before the
  // revision moves, so nothing read then is kept.
  bool writing() const { return m_open_writers.load(std::memory_order_acquire) != 0; }

  OptionsAccess& get_options() const { return *m_options; }
  OptionsAccess& read_options() const { return *m_options; }
  // Checked like the session: a worker's claim covers the list too.
  StandardTableList& get_standard_tables() {
    check_access("write");
    return m_standard_table_list;
  }
  const StandardTableList& get_standard_tables() const {
    check_access("read");
    return m_standard_table_list;
  }

 private:
  friend class WritableSession;

  void check_access(const char* what) const {
    if (s_access_check.load(std::memory_order_relaxed)) check_claim(what);
  }
  void check_claim(const char* what) const;
  void post_deferred_delivery();

  static std::atomic<bool> s_access_check;

  StandardTableList m_standard_table_list;
  std::unique_ptr<Session> m_session;
  std::unique_ptr<OptionsAccess> m_options;
  std::atomic<bool> m_notifications_blocked{false};
  std::atomic<bool> m_deferred{false};
  std::atomic<std::thread::id> m_worker{};
  std::thread::id m_listener_thread{};  // none: notifications run where they are asked for
  std::function<void(std::function<void()>)> m_post;
  std::mutex m_steps_mutex;
  std::vector<std::function<void()>> m_kept_steps;  // guarded by m_steps_mutex
  std::atomic<std::uint64_t> m_revision{0};
  std::atomic<int> m_open_writers{0};
};

// Blocks the notifications for its lifetime. A blocker made while they were already blocked
// (by an outer blocker or a worker operation) leaves them blocked when it ends.
class NotificationBlocker {
 public:
  explicit NotificationBlocker(ActiveSession& active)
      : m_active(&active), m_was_blocked(active.notifications_blocked()) {
    active.block_notifications();
  }
  ~NotificationBlocker() {
    if (!m_was_blocked) m_active->unblock_notifications();
  }
  NotificationBlocker(const NotificationBlocker&) = delete;
  NotificationBlocker& operator=(const NotificationBlocker&) = delete;

 private:
  ActiveSession* m_active;
  bool m_was_blocked;
};

}  // namespace QuorlitexCore
