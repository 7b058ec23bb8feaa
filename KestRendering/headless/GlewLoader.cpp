#include <GL/glew.h>

#include <cstdio>

#include "KestRendering/headless/HeadlessGl.h"

namespace QuorlitexTesting {

std::string gl_version() {
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return text ? text : "";
}

bool load_gl_functions() {
  glewExperimental = GL_TRUE;
  const GLenum result = glewInit();
  if (result != GLEW_OK) {
    std::fprintf(stderr, "GLEW: %s\n", reinterpret_cast<const char*>(glewGetErrorString(result)));
    return false;
  }
  // glewInit asks for extensions the core profile no longer has: drop that error.
  while (glGetError() != GL_NO_ERROR) {
  }
  return true;
}

}  // namespace QuorlitexTesting
