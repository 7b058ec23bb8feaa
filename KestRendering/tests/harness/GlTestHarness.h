#pragma once
// Headless OpenGL for tests: a QGuiApplication with a current 4.3 core context on an
// offscreen surface, GLEW loaded. The harness provides main(); run the program through
// cmake/run-headless.sh.

#include <string>

namespace QuorlitexTesting {

// The version the context reports ("4.5 (Core Profile) Mesa ..." under llvmpipe).
std::string gl_version();

}  // namespace QuorlitexTesting
