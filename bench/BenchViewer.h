/*
 * Starts the program's window on the first call and returns the same controller on later ones. The
 * services stay in a static pointer and are not deleted here. A QApplication must exist before the
 * first call, because widgets are created and events processed inside it.
 */
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "ui_Window.h"

// The program's controller over a shown window, built once per benchmark program.
inline quorlitex::Application& bench_viewer() {
  static quorlitex::StartupServices* services = [] {
    QCoreApplication::setOrganizationName("Quorlitex");
    QCoreApplication::setApplicationName(quorlitex::kApplicationName);
    quorlitex::install_product_logger();
    auto* s = new quorlitex::StartupServices();
    quorlitex::build_services(*s);
    s->main_window->set_event_listener(dynamic_cast<quorlitex::Application*>(quorlitex::Base::instance()));
    s->main_window->resize(1280, 920);
    s->main_window->show();
    // Until the 3D view has initialised (late initialisation).
    auto* app = dynamic_cast<quorlitex::Application*>(quorlitex::Base::instance());
    QElapsedTimer waited;
    waited.start();
    // Processing events lets the initialisation advance; after 30 s the wait ends and the
    // controller is returned even if it is still not initialised.
    while (!app->is_late_initialized() && waited.elapsed() < 30000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return s;
  }();
  (void)services;
  return *dynamic_cast<quorlitex::Application*>(quorlitex::Base::instance());
}
