#include "QuorlitexCore/src/Session/ActiveSession.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

WritableSession::~WritableSession() {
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

void ActiveSession::notify() {
  if (m_notifications_blocked) return;
  try {
    changed.emit();
  } catch (const KestEventSystem::NoSlotConnected&) {
  }
}

void ActiveSession::replace_session(std::unique_ptr<Session> session) {
  if (!session) throw std::invalid_argument("ActiveSession needs a session");
  m_session = std::move(session);
}

}  // namespace QuorlitexCore
