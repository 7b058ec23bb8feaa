#pragma once
// A current OpenGL 4.3 core context on an offscreen surface, for the tests of GL owners.

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSurfaceFormat>

#include <memory>

namespace quorlitex::testing {

class GlContext {
 public:
  GlContext() {
    QSurfaceFormat format;
    format.setVersion(4, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    surface.setFormat(format);
    surface.create();
    context.setFormat(format);
    ok = context.create() && context.makeCurrent(&surface);
  }
  ~GlContext() { context.doneCurrent(); }

  QOpenGLExtraFunctions* functions() { return context.extraFunctions(); }

  QOffscreenSurface surface;
  QOpenGLContext context;
  bool ok = false;
};

}  // namespace quorlitex::testing
