#pragma once
// Services whose subsystems this build does not have. Each is made where start-up makes the
// real one and handed to the same owner; it is never active and shows nothing, and a call
// that still reaches it logs "<what> is not available in this build" on "Quorlitex" and
// fails (an empty answer, false or an exception), never reporting success.

#include <string>

namespace quorlitex {

// The warning every stand-in writes.
void log_not_available(const std::wstring& what);

}  // namespace quorlitex
