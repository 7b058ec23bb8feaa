#pragma once
// The product started the way its main starts it, for tests that drive the whole window.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QSurfaceFormat>
#include <QWidget>

#include <functional>

#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

// The program's names, so that the settings store is the program's own (in the fresh
// configuration folder of the test run); the default surface format is restored afterwards.
class ProgramNames {
 public:
  ProgramNames()
      : organisation(QCoreApplication::organizationName()),
        application(QCoreApplication::applicationName()),
        format(QSurfaceFormat::defaultFormat()) {
    QCoreApplication::setOrganizationName("Quorlitex");
    QCoreApplication::setApplicationName(kApplicationName);
  }
  ~ProgramNames() {
    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationName(application);
    QSurfaceFormat::setDefaultFormat(format);
    qApp->setStyleSheet(QString());  // applied by late initialisation
  }
  ProgramNames(const ProgramNames&) = delete;
  ProgramNames& operator=(const ProgramNames&) = delete;

 private:
  QString organisation, application;
  QSurfaceFormat format;
};

// The program's names, its logger with message boxes kept in `message_boxes` instead of shown,
// its services built and the application listening to the main window. Everything is handed
// back on destruction, also when a test stops early. `app` is null when no application was
// registered (a test asserts on it).
class ProductStart {
 public:
  // `before_build` sets services up ahead of the build, e.g. the import file types.
  explicit ProductStart(const std::function<void(StartupServices&)>& before_build = {}) {
    install_product_logger();
    if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger()))
      log->show_box = [this](QWidget*, const QString& text) { message_boxes << text; };
    if (before_build) before_build(services);
    build_services(services);
    app = dynamic_cast<Application*>(Base::instance());
    if (app != nullptr && services.main_window) services.main_window->set_event_listener(app);
  }
  ~ProductStart() {
    Base::destroy_instance();
    services.tear_down();
    KestUtil::set_logger(nullptr);
  }
  ProductStart(const ProductStart&) = delete;
  ProductStart& operator=(const ProductStart&) = delete;

 private:
  ProgramNames names_;  // first in, last out

 public:
  StartupServices services;
  QStringList message_boxes;
  Application* app = nullptr;
};

}  // namespace quorlitex
