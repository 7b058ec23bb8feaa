#pragma once
// The check of the files shipped with the program, made before any service exists: a
// mismatch shows the "Corrupt Installation!" window instead of starting.

namespace QuorlitexDeployment {
class ResourceFileValidation;
}

namespace quorlitex {

// The program's table over its own directory.
bool check_installation();
// True when every row matches; otherwise shows the window, runs the event loop until it is
// closed and answers false.
bool check_installation(QuorlitexDeployment::ResourceFileValidation& validation);

}  // namespace quorlitex
