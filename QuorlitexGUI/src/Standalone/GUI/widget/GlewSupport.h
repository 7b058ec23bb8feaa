#pragma once
// GLEW behind a narrow interface: its macros must not meet Qt's OpenGL function classes.

namespace quorlitex {

// glewInit with experimental entry points for the current context; false when it fails.
bool InitializeGlew();
// 10 x major + minor of the highest OpenGL version GLEW reports as supported, at most the
// current context's version; 0 for none.
int SupportedGlVersion();

}  // namespace quorlitex
