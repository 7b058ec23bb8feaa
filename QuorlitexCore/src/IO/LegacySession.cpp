/*
 * Prepares a taken-over, non-null session for reading, with one configuration entry in place.
 */
#include "QuorlitexCore/src/IO/LegacySession.h"

namespace QuorlitexCore::IO {

QXS2_Session::QXS2_Session(std::unique_ptr<Session>&& session_) : session(std::move(session_)) {
  session->reset_domains();
  domain_configurations.emplace_back();
}

}  // namespace QuorlitexCore::IO
