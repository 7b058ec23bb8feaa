#pragma once
// The child run of the autosave road test (AutoSaveRoadTest.cpp): started by the test program
// itself when QUORLITEX_AUTOSAVE_CHILD names a session file.

#include <QString>

namespace quorlitex {

// Loads `session`, computes through the hidden compute frame and is killed once the
// autosave record appears; returns only when that did not happen.
int run_autosave_child(const QString& session);

}  // namespace quorlitex
