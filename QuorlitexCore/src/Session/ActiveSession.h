#pragma once
// The one current session, the options and the loaded standard tables. Readers get the
// session directly; writers take a WritableSession, whose release notifies every listener
// of the change signal unless notifications are blocked.

#include <atomic>
#include <cstdint>
#include <memory>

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

  const Session& read() const { return *m_session; }
  const Session& get_session() const { return *m_session; }
  WritableSession write();

  // Emits the change signal unless blocked. A listener throwing NoSlotConnected ends this
  // notification quietly (later listeners are not called); other exceptions leave.
  void notify();
  // A flag, not a counter.
  void block_notifications() { m_notifications_blocked = true; }
  void unblock_notifications() { m_notifications_blocked = false; }
  bool notifications_blocked() const { return m_notifications_blocked; }

  // Installs the session and destroys the previous one; no notification. A null session is
  // refused with std::invalid_argument (the current one stays).
  void replace_session(std::unique_ptr<Session> session);

  // Moves on whenever a write handle opens or closes, a notification is sent (blocked or not)
  // or the session is replaced: a cache of answers read from the session keeps the revision
  // it was filled at and is stale once it differs.
  std::uint64_t revision() const { return m_revision.load(std::memory_order_acquire); }
  // True while a write handle is open on any thread: answers read then may change before the
  // revision moves, so nothing read then is kept.
  bool writing() const { return m_open_writers.load(std::memory_order_acquire) != 0; }

  OptionsAccess& get_options() const { return *m_options; }
  OptionsAccess& read_options() const { return *m_options; }
  StandardTableList& get_standard_tables() { return m_standard_table_list; }
  const StandardTableList& get_standard_tables() const { return m_standard_table_list; }

 private:
  friend class WritableSession;

  StandardTableList m_standard_table_list;
  std::unique_ptr<Session> m_session;
  std::unique_ptr<OptionsAccess> m_options;
  bool m_notifications_blocked = false;
  std::atomic<std::uint64_t> m_revision{0};
  std::atomic<int> m_open_writers{0};
};

// Blocks the notifications for its lifetime.
class NotificationBlocker {
 public:
  explicit NotificationBlocker(ActiveSession& active) : m_active(&active) { active.block_notifications(); }
  ~NotificationBlocker() { m_active->unblock_notifications(); }
  NotificationBlocker(const NotificationBlocker&) = delete;
  NotificationBlocker& operator=(const NotificationBlocker&) = delete;

 private:
  ActiveSession* m_active;
};

}  // namespace QuorlitexCore
