#include <GL/glew.h>

#include "QuorlitexGUI/src/Standalone/GUI/widget/GlewSupport.h"

namespace quorlitex {

bool InitializeGlew() {
  glewExperimental = GL_TRUE;
  const GLenum result = glewInit();
  // glewInit asks for extensions a core profile no longer has: drop that error.
  while (glGetError() != GL_NO_ERROR) {
  }
  return result == GLEW_OK;
}

int SupportedGlVersion() {
  static const struct {
    const char* name;
    int code;
  } versions[] = {{"GL_VERSION_5_0", 50}, {"GL_VERSION_4_7", 47}, {"GL_VERSION_4_6", 46},
                  {"GL_VERSION_4_5", 45}, {"GL_VERSION_4_4", 44}, {"GL_VERSION_4_3", 43},
                  {"GL_VERSION_4_2", 42}, {"GL_VERSION_4_1", 41}, {"GL_VERSION_4_0", 40},
                  {"GL_VERSION_3_3", 33}, {"GL_VERSION_3_2", 32}, {"GL_VERSION_3_1", 31},
                  {"GL_VERSION_3_0", 30}, {"GL_VERSION_2_1", 21}, {"GL_VERSION_2_0", 20},
                  {"GL_VERSION_1_5", 15}, {"GL_VERSION_1_4", 14}, {"GL_VERSION_1_3", 13},
                  {"GL_VERSION_1_2", 12}, {"GL_VERSION_1_1", 11}, {"GL_VERSION_1_0", 10}};
  // Debian's GLEW reports 4.6 on a 4.5 context: never claim more than the context's own
  // version.
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  while (glGetError() != GL_NO_ERROR) {  // pre-3.0 contexts do not know these queries
  }
  const int context = major > 0 ? 10 * major + minor : 1000;
  for (const auto& v : versions) {
    if (v.code <= context && glewIsSupported(v.name) == 1) return v.code;
  }
  return 0;
}

}  // namespace quorlitex
