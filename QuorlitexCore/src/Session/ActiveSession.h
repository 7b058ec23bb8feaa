#pragma once
// The one current session, the options and the loaded standard tables. Readers get the
// session directly; writers take a WritableSession, whose release notifies every listener
// of the change signal unless notifications are blocked.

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

  OptionsAccess& get_options() const { return *m_options; }
  OptionsAccess& read_options() const { return *m_options; }
  StandardTableList& get_standard_tables() { return m_standard_table_list; }
  const StandardTableList& get_standard_tables() const { return m_standard_table_list; }

 private:
  StandardTableList m_standard_table_list;
  std::unique_ptr<Session> m_session;
  std::unique_ptr<OptionsAccess> m_options;
  bool m_notifications_blocked = false;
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
