#include "QuorlitexCore/src/Session/ActiveSession.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>
#include <stdexcept>
#include <string>

#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {
// The sessions on which this thread holds write handles, one entry per open handle.
thread_local std::vector<const ActiveSession*> t_open_handles;
}  // namespace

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
  if (last != t_open_handles.rend()) t_open_handles.erase(std::next(last).base());
  m_owner->m_revision.fetch_add(1, std::memory_order_acq_rel);
  m_owner->m_open_writers.fetch_sub(1, std::memory_order_acq_rel);
  if (m_nested) return;
  // A listener's failure must not end the program here: the session keeps the user's work.
  try {
    m_owner->notify();
  } catch (const std::exception& e) {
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

WritableSession ActiveSession::write() { return WritableSession(*m_session, *this); }

void ActiveSession::notify() {
  m_revision.fetch_add(1, std::memory_order_acq_rel);
  if (m_notifications_blocked) return;
  try {
    changed.emit();
  } catch (const KestEventSystem::NoSlotConnected&) {
  }
}

void ActiveSession::replace_session(std::unique_ptr<Session> session) {
  if (!session) throw std::invalid_argument("ActiveSession needs a session");
  m_session = std::move(session);
  m_revision.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace QuorlitexCore
