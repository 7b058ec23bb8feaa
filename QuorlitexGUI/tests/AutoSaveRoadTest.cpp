// The autosave's road: a child run of this program loads the plate session, starts the
// computation through the hidden compute frame's objects and is killed once the "AutoSave"
// record appears; the next start (here, in this process, over the child's folders) asks the
// recovery question, and Yes reloads the session before the file is removed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <csignal>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "QuorlitexTestPaths.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ComputeFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/AutoSave.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/tests/AutoSaveRoad.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "ui_Window.h"

namespace quorlitex {

// The child: built as main builds the program, then the computation through the hidden
// compute frame. A thread watches the settings file and kills the process once the record
// of the computation's autosave is there.
int run_autosave_child(const QString& session) {
  QCoreApplication::setOrganizationName("Quorlitex");
  QCoreApplication::setApplicationName(kApplicationName);
  install_product_logger();
  auto* services = new StartupServices();
  build_services(*services);
  auto* app = dynamic_cast<Application*>(Base::instance());
  services->main_window->set_event_listener(app);
  services->main_window->resize(1920, 1080);
  services->main_window->show();
  if (!QTest::qWaitForWindowExposed(services->main_window.get())) return 2;
  QTest::qWait(50);
  if (!app->do_reset_and_import(session)) return 3;
  ComputeFrame* frame = nullptr;
  for (QWidget* w : app->ui()->tabAnalysis->findChildren<QWidget*>())
    if (auto* found = dynamic_cast<ComputeFrame*>(w)) frame = found;
  if (!frame) return 4;
  frame->options_box()->clearance_box->setChecked(true);
  frame->options_box()->creepage_box->setChecked(true);
  const std::string settings = app->settings().fileName().toStdString();
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    while (!stop) {
      std::ifstream in(settings);
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().find("Type=Compute") != std::string::npos) ::kill(::getpid(), SIGKILL);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  frame->buttons_frame()->all_button->click();
  // Reached only when the computation ended before the record was seen.
  stop = true;
  watcher.join();
  return 5;
}

namespace {

const QString kPlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");

// The next start over the child's folders: its settings file and its autosave folder.
class NextStart : public testing::HarnessBase {
 public:
  NextStart(const QString& config_file, const QString& data_home) {
    opts.reset();
    setenv("XDG_DATA_HOME", data_home.toUtf8().constData(), 1);
    store = std::make_unique<QSettings>(config_file, QSettings::IniFormat);
    opts = std::make_unique<Options>();
  }
  bool do_reset_and_import(const QString& path) override {
    existed = QFileInfo::exists(path);
    auto session = QuorlitexCore::create_session();
    std::ifstream in(path.toStdString(), std::ios::binary);
    try {
      QuorlitexCore::IO::deserialize(in, *session, KestUtil::never_cancel);
    } catch (const std::exception&) {
      return false;
    }
    parts = session->m_model.m_parts.size();
    return HarnessBase::do_reset_and_import(path);
  }
  bool existed = false;
  std::size_t parts = 0;
};

TEST(AutoSaveRoad, KilledComputationIsOfferedAtTheNextStart) {
  QTemporaryDir home;
  const QString config = home.filePath("config"), data = home.filePath("data");
  QDir().mkpath(config);
  QDir().mkpath(data);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUORLITEX_AUTOSAVE_CHILD", kPlate);
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", config);
  env.insert("XDG_DATA_HOME", data);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {});
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(child.waitForFinished(170000)) << child.readAll().toStdString();
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
      << "exit code " << child.exitCode() << "\n" << child.readAll().toStdString();

  const QString settings_file = config + "/Quorlitex/" + QString::fromLatin1(kApplicationName) + ".conf";
  ASSERT_TRUE(QFileInfo::exists(settings_file));
  QString file;
  {
    QSettings left(settings_file, QSettings::IniFormat);
    EXPECT_EQ(left.value("AutoSave/Type").toString(), "Compute");
    file = left.value("AutoSave/File").toString();
  }
  EXPECT_TRUE(file.endsWith("autosave.qxs3")) << file.toStdString();
  ASSERT_TRUE(QFileInfo::exists(file));

  NextStart next(settings_file, data);
  QString question;
  EXPECT_TRUE(check_auto_save_at_start([&](const QString& text) {
    question = text;
    return int(QMessageBox::Yes);
  }));
  EXPECT_TRUE(question.contains("in the clearance & creepage computation")) << question.toStdString();
  EXPECT_TRUE(next.existed);
  EXPECT_GT(next.parts, 0u);
  EXPECT_FALSE(QFileInfo::exists(file));
  next.store->sync();
  EXPECT_EQ(next.store->value("AutoSave/Type").toString(), "");
  EXPECT_EQ(next.store->value("AutoSave/File").toString(), "");
}

}  // namespace
}  // namespace quorlitex
