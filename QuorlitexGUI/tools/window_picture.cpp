// Writes the README's picture of the window: the program as main builds it, 1280 x 920, with
// the given session on its Results tab. The output pane is emptied before the picture is
// taken, so that no folder of the machine it was taken on shows in it.
// Usage: window_picture <session file> <picture.png>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <cstdio>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "ui_Window.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_picture <session file> <picture.png>\n");
    return 2;
  }
  QApplication qt(argc, argv);
  QCoreApplication::setOrganizationName("Quorlitex");
  QCoreApplication::setApplicationName(quorlitex::kApplicationName);
  quorlitex::install_product_logger();
  auto* services = new quorlitex::StartupServices();
  quorlitex::build_services(*services);
  auto* app = dynamic_cast<quorlitex::Application*>(quorlitex::Base::instance());
  if (app == nullptr) return 1;
  services->main_window->set_event_listener(app);
  services->main_window->resize(1280, 920);
  services->main_window->show();
  if (!QTest::qWaitForWindowExposed(services->main_window.get())) return 1;
  if (!app->do_reset_and_import(QString::fromLocal8Bit(argv[1]))) return 1;
  QTest::qWait(200);
  app->ui()->tabWidget->setCurrentIndex(3);
  QTest::qWait(500);
  app->ui()->output->clear();
  QTest::qWait(200);
  const QImage picture = services->main_window->grab().toImage();
  const bool saved = picture.save(QString::fromLocal8Bit(argv[2]));
  quorlitex::Base::destroy_instance();
  delete services;
  return saved ? 0 : 1;
}
