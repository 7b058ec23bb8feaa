/*
 * Gives the tests a current OpenGL context without a window, then runs them. Each setup step needs
 * the one before it, and a failed one ends the program with 2 before any test has run.
 */
#include "KestRendering/tests/harness/GlTestHarness.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <cstdio>

namespace QuorlitexTesting {
// GlewLoader.cpp: GLEW and Qt's OpenGL headers do not mix in one unit.
bool load_gl_functions();
}  // namespace QuorlitexTesting

int main(int argc, char** argv) {
  // GoogleTest takes its own flags out of argv before Qt reads the rest.
  testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);

  QSurfaceFormat format;
  format.setVersion(4, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setRenderableType(QSurfaceFormat::OpenGL);
  QSurfaceFormat::setDefaultFormat(format);

  QOpenGLContext context;
  context.setFormat(format);
  if (!context.create()) {
    std::fprintf(stderr, "no OpenGL 4.3 core context\n");
    return 2;
  }
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface)) {
    std::fprintf(stderr, "the OpenGL context cannot be made current\n");
    return 2;
  }
  const QSurfaceFormat actual = context.format();
  // The driver may grant another version than requested, so the real one is checked: 4.3 becomes
  // 43, and 3.3 becomes 33 and is refused.
  if (actual.majorVersion() * 10 + actual.minorVersion() < 43 ||
      actual.profile() != QSurfaceFormat::CoreProfile) {
    std::fprintf(stderr, "context is %d.%d, not a 4.3 core profile\n", actual.majorVersion(),
                 actual.minorVersion());
    return 2;
  }
  // GLEW can load functions only while a context is current.
  if (!QuorlitexTesting::load_gl_functions()) return 2;
  const int result = RUN_ALL_TESTS();
  context.doneCurrent();
  return result;
}
