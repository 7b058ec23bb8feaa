#pragma once
// One controller over a shown window for a whole test suite, built as main builds it. The
// suite's loads leave no trace in the recent files; message boxes are collected in `boxes`.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QVariant>

#include <functional>

#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "foundation/logging/Logger.h"
#include "ui_Window.h"

namespace quorlitex {

class ShownController : public ::testing::Test {
 protected:
  // `before_show` runs once the services are built, before the window is shown.
  // `size` is the window's size; the default is a maximised window on a common screen.
  static void start_controller(const std::function<void()>& before_show = {}, QSize size = QSize(1920, 1080)) {
    organisation = QCoreApplication::organizationName();
    application = QCoreApplication::applicationName();
    format = QSurfaceFormat::defaultFormat();
    QCoreApplication::setOrganizationName("Quorlitex");
    QCoreApplication::setApplicationName(kApplicationName);
    install_product_logger();
    services = new StartupServices();
    build_services(*services);
    app = dynamic_cast<Application*>(Base::instance());
    services->main_window->set_event_listener(app);
    if (before_show) before_show();
    // Maximised on a common screen, as main shows it (Xvfb has no window manager to do it).
    services->main_window->resize(size);
    services->main_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(services->main_window.get()));
    QTest::qWait(50);
    saved_recent_files = app->settings().value("RecentFiles");
  }
  static void stop_controller() {
    if (app != nullptr) {
      if (saved_recent_files.isValid())
        app->settings().setValue("RecentFiles", saved_recent_files);
      else
        app->settings().remove("RecentFiles");
    }
    Base::destroy_instance();
    app = nullptr;
    delete services;
    services = nullptr;
    qApp->setStyleSheet(QString());
    KestUtil::set_logger(nullptr);
    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationName(application);
    QSurfaceFormat::setDefaultFormat(format);
  }
  static void SetUpTestSuite() { start_controller(); }
  static void TearDownTestSuite() { stop_controller(); }
  void SetUp() override {
    ASSERT_NE(app, nullptr);
    app->reset(false);
    f().tabWidget->setCurrentIndex(0);
    log()->show_box = [this](QWidget*, const QString& text) { boxes << text; };
  }

  static Ui::Window& f() { return *app->ui(); }
  static StandaloneLog* log() { return dynamic_cast<StandaloneLog*>(KestUtil::get_logger()); }
  static QString pane() { return f().output->toPlainText(); }
  // Pane lines written from now on.
  struct PaneMark {
    int at = pane().size();
    QString since() const { return pane().mid(at); }
  };

  static inline StartupServices* services = nullptr;
  static inline Application* app = nullptr;
  static inline QString organisation, application;
  static inline QSurfaceFormat format;
  static inline QVariant saved_recent_files;
  QStringList boxes;
};

}  // namespace quorlitex
