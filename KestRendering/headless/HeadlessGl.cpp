/*
 * Brings up an OpenGL 4.3 core context on an offscreen surface in a fixed order: create, make
 * current, check the version, then load the functions, stopping with a message in error_ at the
 * first step that fails.
 */
#include "KestRendering/headless/HeadlessGl.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace QuorlitexTesting {

struct HeadlessGl::Parts {
  Parts(int& argc, char** argv) : app(argc, argv) {}
  // Must stay first: Qt needs the application before the surface exists, and members are destroyed
  // in reverse order, so it goes last.
  QGuiApplication app;
  QOpenGLContext context;
  QOffscreenSurface surface;
};

HeadlessGl::HeadlessGl(int& argc, char** argv) : parts_(std::make_unique<Parts>(argc, argv)) {
  QSurfaceFormat format;
  format.setVersion(4, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setRenderableType(QSurfaceFormat::OpenGL);
  QSurfaceFormat::setDefaultFormat(format);

  parts_->context.setFormat(format);
  if (!parts_->context.create()) {
    error_ = "no OpenGL 4.3 core context";
    return;
  }
  parts_->surface.setFormat(parts_->context.format());
  parts_->surface.create();
  if (!parts_->context.makeCurrent(&parts_->surface)) {
    error_ = "the OpenGL context cannot be made current";
    return;
  }
  const QSurfaceFormat actual = parts_->context.format();
  // Qt may deliver another version than the one requested; 4.5 gives 45 and passes, 3.3 gives 33
  // and fails.
  if (actual.majorVersion() * 10 + actual.minorVersion() < 43 ||
      actual.profile() != QSurfaceFormat::CoreProfile) {
    error_ = "context is " + std::to_string(actual.majorVersion()) + "." +
             std::to_string(actual.minorVersion()) + ", not a 4.3 core profile";
    return;
  }
  if (!load_gl_functions()) error_ = "GLEW cannot load the OpenGL functions";
}

HeadlessGl::~HeadlessGl() {
  if (parts_->context.isValid()) parts_->context.doneCurrent();
}

}  // namespace QuorlitexTesting
