// The program's start-up: the services built as main builds them, the controller over the
// shown window, its destruction, and a start-up that fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <stdexcept>
#include <cwchar>
#include <thread>

#include "QuorlitexTestPaths.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Display/DebugMeshHook.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/IO/FileKind.h"
#include "QuorlitexCore/src/IO/IOController.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBImporterImpl.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/BugReport.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/Feedback.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ServerRequestQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/RegistryQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/StartupSequence.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/ProductStart.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/deployment/ProductSettings.h"
#include "foundation/tests/QtTestChecks.h"
#include "foundation/text/QtText.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

bool uniform(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != first) return false;
  return true;
}

TEST(Startup, ServicesBuildTheControllerOverTheShownWindow) {
  ProgramNames names;
  {
    QSettings old(QSettings::NativeFormat, QSettings::UserScope, "Quorlitex", kApplicationName);
    old.setValue("FilterParameter", "stored by an old version");
  }
  ASSERT_FALSE(Base::exists());
  QTemporaryDir folder;  // no logger configuration file there
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  install_product_logger();
  QDir::setCurrent(previous);
  StartupServices services;
  build_services(services);
  ASSERT_TRUE(Base::exists());
  // A line from a worker thread waits until the 3D view's first initialisation.
  std::thread([] { KestUtil::get_logger()->log_info(L"Quorlitex", L"written before the window"); })
      .join();
  auto* app = dynamic_cast<Application*>(Base::instance());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(services.core, nullptr);            // moved into the controller
  QuorlitexCore::View3D::View3DController& view3d = app->core().get_view3d_controller();
  EXPECT_EQ(&app->cutting_plane_controller(), &view3d.GetCuttingPlaneController());
  EXPECT_EQ(app->scene_graph(), &view3d.GetSceneGraph());
  EXPECT_EQ(&app->config_controller(), app->core().config_controller.get());
  EXPECT_EQ(services.active_session, nullptr);  // moved into the controller
  // The other owned services are moved in too; the given ones stay with main.
  EXPECT_EQ(services.standard_tables_ui, nullptr);
  EXPECT_EQ(services.altitude_corrections, nullptr);
  EXPECT_EQ(services.server_request_factory, nullptr);
  EXPECT_EQ(services.registry, nullptr);
  EXPECT_NE(dynamic_cast<RegistryQt*>(&app->registry()), nullptr);
  EXPECT_NE(dynamic_cast<ServerRequestFactoryQt*>(&app->server_request_factory()), nullptr);
  // Board jobs go to the real importer, shared with the IO controller.
  EXPECT_NE(dynamic_cast<ODBImporterImpl*>(services.odb_importer.get()), nullptr);
  EXPECT_EQ(&app->documentation_manager(), services.documentation_manager.get());
  EXPECT_EQ(&app->bug_report(), services.bug_report.get());
  EXPECT_EQ(&app->feedback(), services.feedback.get());
  EXPECT_EQ(app->cutting_plane_tree_ui(), services.cutting_plane_tree_ui.get());
  EXPECT_EQ(app->debug_mesh_shown(), nullptr);
  EXPECT_FALSE(app->news().shown);
  ASSERT_EQ(services.progress_factories.size(), 4u);
  EXPECT_EQ(services.top_level_windows,
            (std::vector<QWidget*>{services.main_window.get(), services.bug_report.get(),
                                   services.feedback.get(), services.documentation_manager.get()}));
  services.main_window->set_event_listener(app);

  Ui::Window& f = *app->ui();
  services.main_window->resize(1280, 920);
  services.main_window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(services.main_window.get()));
  QTest::qWait(100);

  EXPECT_FALSE(app->first_show_pending());
  EXPECT_TRUE(f.output->toPlainText().contains("written before the window"));
  EXPECT_EQ(f.tabWidget->currentIndex(), 0);
  EXPECT_EQ(f.tabWidget->tabText(0), "Meta Data");
  EXPECT_EQ(f.tabAnalysis->layout(), nullptr);  // no configuration panel
  EXPECT_EQ(f.tabResults->layout(), nullptr);   // no results panel
  EXPECT_EQ(app->last_load_clock(), 0);

  const QList<int> sizes = f.centerSplitter->sizes();
  ASSERT_EQ(sizes.size(), 2);
  ASSERT_GT(sizes[1], 0);
  EXPECT_NEAR(double(sizes[0]) / sizes[1], 9.0, 0.5);
  EXPECT_FALSE(f.centerSplitter->isCollapsible(0));
  EXPECT_TRUE(f.centerSplitter->isCollapsible(1));

  for (QTreeView* tree : {static_cast<QTreeView*>(f.treeVisibility),
                          static_cast<QTreeView*>(f.treeParts), f.treeCemented,
                          static_cast<QTreeView*>(f.treeNetsPotentialfree),
                          static_cast<QTreeView*>(f.treeNetsTouchable),
                          static_cast<QTreeView*>(f.treeNetsGrounded),
                          static_cast<QTreeView*>(f.treeNetsPotential)})
    EXPECT_FALSE(tree->header()->sectionsMovable()) << tree->objectName().toStdString();

  EXPECT_FALSE(app->settings().contains("FilterParameter"));

  QStringList bar;
  for (const QAction* a : f.menu->actions()) bar << a->text();
  EXPECT_EQ(bar, QStringList({"File", "Tools", "Help"}));
  EXPECT_TRUE(f.menuFile->actions().contains(f.menuOpenRecent->menuAction()));
  int separators = 0;
  for (const QAction* a : f.menuFile->actions()) separators += a->isSeparator();
  EXPECT_EQ(separators, 4);
  // The viewer's cut-down menus and tabs.
  auto texts = [](const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << (a->isSeparator() ? "-" : a->text());
    return out;
  };
  EXPECT_EQ(texts(f.menuFile), QStringList({"-", "-", "Load Session", "Close Session", "-",
                                            "Open Recent", "-", "Exit"}));
  EXPECT_EQ(texts(f.menuTools), QStringList({"Options"}));
  EXPECT_EQ(texts(f.menuHelp),
            QStringList({"Manual", "Online-Tutorials (for Quorlitex 2)", "Feedback", "Update", "-",
                         "About"}));
  ASSERT_EQ(f.tabWidget->count(), 4);
  EXPECT_EQ(f.tabWidget->tabText(3), "Results");
  EXPECT_TRUE(f.buttonMetaApply->isHidden());
  EXPECT_TRUE(f.widgetDistance->isHidden());
  EXPECT_TRUE(f.groupDisplay->isHidden());
  EXPECT_FALSE(f.groupVisibility->isHidden());
  EXPECT_TRUE(f.checkHierarchy->isChecked());
  EXPECT_EQ(app->recent_files_menu(), f.menuOpenRecent);

  EXPECT_EQ(f.buttonMetaApply->property("DesignGuideline").toString(), "Primary");
  EXPECT_EQ(f.buttonNetsModify->property("DesignGuideline").toString(), "Destructive");
  EXPECT_TRUE(f.tabDebug->property("mainTab").toBool());
  EXPECT_TRUE(f.attributeRemove->property("innerTool").toBool());
  EXPECT_TRUE(f.validate_session_widget->isHidden());
  EXPECT_TRUE(services.main_window->acceptDrops());

  const QImage frame = services.main_window->grab().toImage();
  EXPECT_FALSE(uniform(frame));
  const QImage view = f.openGLWidget->grabFramebuffer();
  ASSERT_FALSE(view.isNull());
  EXPECT_TRUE(uniform(view));
  EXPECT_EQ(view.pixelColor(view.width() / 2, view.height() / 2), QColor(Qt::white));
  EXPECT_GE(app->gl_version(), 43);

  // The undo manager's notices drive the undo and redo buttons.
  struct Step final : UndoOperation {
    void undo() override {}
    void redo() override {}
  };
  EXPECT_FALSE(f.toolUndo->isEnabled());
  app->undo_manager()->Add<Step>();
  EXPECT_TRUE(f.toolUndo->isEnabled());
  EXPECT_FALSE(f.toolRedo->isEnabled());
  app->undo_manager()->Undo();
  EXPECT_FALSE(f.toolUndo->isEnabled());
  EXPECT_TRUE(f.toolRedo->isEnabled());

  // Output lines: time stamp, colour by highlight, markup escaped but line breaks kept.
  app->append_output("a <b>bold</b> line<br />next", 1);
  const QString html = f.output->toHtml();
  EXPECT_TRUE(html.contains("&lt;b&gt;bold&lt;/b&gt;"));
  EXPECT_TRUE(html.contains("#e55235"));

  // A job of the feedback's progress observers disables all four top-level windows.
  bool disabled_during_job = false;
  auto observer = services.progress_factories[2]->create(
      L"Test", 0, 1, false,
      [&](KestUtil::ProgressObserver& o) {
        o.interrupt([&] {
          disabled_during_job = true;
          for (QWidget* w : services.top_level_windows) disabled_during_job &= !w->isEnabled();
        });
        o.finish(KestUtil::FinishState::Ok);
      },
      {});
  observer->execute();
  observer.reset();  // its dialog is a child of the feedback's window
  EXPECT_TRUE(disabled_during_job);
  for (QWidget* w : services.top_level_windows) EXPECT_TRUE(w->isEnabled());

  // Whatever the controller owns goes with the 3D view's context current (GL resources),
  // while the controller is still the registered instance; the documentation's selection no
  // longer reaches it then.
  struct ContextProbe final : UndoOperation {
    ContextProbe(QOpenGLContext** seen, bool* registered) : seen(seen), registered(registered) {}
    ~ContextProbe() override {
      *seen = QOpenGLContext::currentContext();
      *registered = Base::exists() && Base::instance() == instance;
      QuorlitexCore::WorkflowSelection selection;
      selection.config = 99;
      documentation->select_workflow.emit(selection);  // would reach a half-destroyed controller
    }
    void undo() override {}
    void redo() override {}
    QOpenGLContext** seen;
    bool* registered;
    Base* instance = Base::instance();
    DocumentationManager* documentation = &dynamic_cast<Application*>(Base::instance())->documentation_manager();
  };
  QOpenGLContext* current_at_destruction = nullptr;
  bool registered_at_destruction = false;
  QOpenGLContext* view_context = f.openGLWidget->context();
  ASSERT_NE(view_context, nullptr);
  f.openGLWidget->doneCurrent();
  app->undo_manager()->Add<ContextProbe>(&current_at_destruction, &registered_at_destruction);

  Base::destroy_instance();
  EXPECT_FALSE(Base::exists());
  EXPECT_EQ(current_at_destruction, view_context);
  EXPECT_TRUE(registered_at_destruction);
  EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
  Base::destroy_instance();  // nothing to do
  EXPECT_FALSE(Base::exists());
  services.tear_down();
  EXPECT_EQ(services.main_window, nullptr);
  KestUtil::set_logger(nullptr);
}

// A file named on the command line is opened by the first start-up stage only once late
// initialisation has run: that reset would otherwise replace the session being loaded.
TEST(Startup, StartupFileLoadsAfterLateInitialisation) {
  ProductStart product;
  Application* app = product.app;
  ASSERT_NE(app, nullptr);
  StartupServices& services = product.services;
  const QString file = QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_cubes.qxs3");
  std::string relative = QDir::current().relativeFilePath(file).toStdString();
  std::string program = "viewer";
  char* argv[] = {program.data(), relative.data()};
  int mode = 1;
  ASSERT_TRUE(handle_command_line(2, argv, mode));
  EXPECT_EQ(mode, 0);
  ASSERT_TRUE(app->startup_file().has_value());
  EXPECT_EQ(KestUtil::to_qstring(*app->startup_file()), QFileInfo(file).canonicalFilePath());

  News news;
  ImmediateUpdate update;
  StartupSequenceT<News, ImmediateUpdate, Application> sequence(news, update, *app);
  executeInEventLoop([app, &sequence] {
    app->after_late_initialization([&sequence] { sequence.continueAt(decltype(sequence)::Base); });
  });
  QTest::qWait(100);
  EXPECT_FALSE(sequence.is_base_step_done());
  EXPECT_TRUE(app->startup_file().has_value());

  services.main_window->resize(1280, 920);
  services.main_window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(services.main_window.get()));
  QTRY_VERIFY_WITH_TIMEOUT(sequence.is_base_step_done(), 20000);
  EXPECT_FALSE(app->startup_file().has_value());
  EXPECT_EQ(app->session().read().m_model.m_components.size(), 2u);
  EXPECT_EQ(services.main_window->windowTitle(),
            "Quorlitex Viewer 3.016 - " + QFileInfo(file).canonicalFilePath());
  EXPECT_TRUE(news.shown);
  // The stages the first one posted run while the sequence still exists: later they would
  // reach it through a dangling pointer in the next test's event loop.
  QTest::qWait(50);
}

// A file named on the command line that does not exist: the command line is accepted, the
// window opens and its output pane says why the file cannot be opened; the session stays empty.
TEST(Startup, MissingStartupFileIsReportedInTheWindow) {
  ProductStart product;
  Application* app = product.app;
  ASSERT_NE(app, nullptr);
  StartupServices& services = product.services;
  QTemporaryDir folder;
  std::string missing = folder.filePath("missing.qxs3").toStdString();
  std::string program = "viewer";
  char* argv[] = {program.data(), missing.data()};
  int mode = 1;
  ASSERT_TRUE(handle_command_line(2, argv, mode));
  EXPECT_EQ(mode, 0);
  EXPECT_FALSE(app->startup_file().has_value());

  services.main_window->resize(1280, 920);
  services.main_window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(services.main_window.get()));
  const QString expected =
      "Cannot open " + QString::fromStdString(missing) + ": the file does not exist.";
  QTRY_VERIFY_WITH_TIMEOUT(app->ui()->output->toPlainText().contains(expected), 5000);
  EXPECT_TRUE(app->session().read().m_model.m_components.empty());
}

// Without "loggerConfig.ini" in the working directory the six channels and the severities
// Info, Warning, Message and Error stay in force. Lines are written on a worker thread so that
// they wait in the queue for the GUI thread.
TEST(Startup, ProductLoggerWithoutConfigurationFileKeepsItsDefaults) {
  using Severity = KestUtil::Logger::Severity;
  QTemporaryDir folder;
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  install_product_logger();
  QDir::setCurrent(previous);
  auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger());
  ASSERT_NE(log, nullptr);

  struct Case {
    const wchar_t* channel;
    Severity severity;
    bool queued;
  };
  const Case cases[] = {
      {L"Quorlitex", Severity::Info, true},         {L"QuorlitexCore_IO", Severity::Warning, true},
      {L"KestGeometry", Severity::Message, true},   {L"KestMCAD", Severity::Error, true},
      {L"KestECAD", Severity::Info, true},          {L"KestElectrics", Severity::Info, true},
      {L"Quorlitex", Severity::Debug, false},       {L"MemoryConsumption", Severity::Info, false},
      {L"KestEvents", Severity::Error, false},
  };
  for (const Case& c : cases) {
    const std::size_t before = log->pending_line_count();
    std::thread worker([&] {
      switch (c.severity) {
        case Severity::Debug: log->log_debug(c.channel, L"line", true); break;
        case Severity::Info: log->log_info(c.channel, L"line"); break;
        case Severity::Warning: log->log_warning(c.channel, L"line"); break;
        case Severity::Message: log->log_message(c.channel, L"line"); break;
        default: log->log_error(c.channel, L"line"); break;
      }
    });
    worker.join();
    EXPECT_EQ(log->pending_line_count(), before + (c.queued ? 1 : 0))
        << std::string(c.channel, c.channel + std::wcslen(c.channel)) << " " << int(c.severity);
  }
  KestUtil::set_logger(nullptr);
}

// The surface format start-up sets, and the geometry code's debug-mesh hook it installs.
TEST(Startup, SurfaceFormatAndDebugMeshHook) {
  ProgramNames names;
  testing::ScopedRecordingLogger log({L"Quorlitex", L"QuorlitexCore_View3D"});
  StartupServices services;
  build_services(services);
  const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  EXPECT_EQ(format.depthBufferSize(), 32);
  EXPECT_EQ(format.majorVersion() * 10 + format.minorVersion(), 43);
  EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);
  EXPECT_TRUE(format.testOption(QSurfaceFormat::DeprecatedFunctions));

  auto* app = dynamic_cast<Application*>(Base::instance());
  ASSERT_NE(app, nullptr);
  // The geometry code's hook is the one start-up set.
  ASSERT_TRUE(debug_mesh_hook());
  // It hands the mesh to the controller, which shows it as the one part "dummy".
  KestGeometry::DequeMesh mesh;
  EXPECT_TRUE(show_debug_mesh(mesh));
  ASSERT_NE(app->debug_mesh_shown(), nullptr);
  ASSERT_EQ(app->debug_mesh_shown()->m_parts.size(), 1u);
  EXPECT_EQ(app->debug_mesh_shown()->m_parts[0].name, "dummy");
  // The cutting planes are no longer a stand-in: a plane is added to the session.
  EXPECT_TRUE(app->core().get_view3d_controller().GetCuttingPlaneController().add_axis_plane(0));
  EXPECT_EQ(app->session().read().m_session_view.get_visibility_state().cutting_planes.planes.size(), 1u);
  Base::destroy_instance();
}

// "-update": the timer starts the automatic update on the controller's update dialog once it
// fires; without a controller by then it does nothing.
TEST(Startup, ScheduledAutomaticUpdateStartsOnTheControllersDialog) {
  ProgramNames names;
  {
    // The check goes to a closed local port and fails at once.
    QSettings product(QSettings::NativeFormat, QSettings::UserScope,
                      QString::fromLatin1(QuorlitexDeployment::kSettingsOrganization),
                      QString::fromLatin1(QuorlitexDeployment::kSettingsApplication));
    product.setValue("Online/UpdateService", "https://127.0.0.1:1/service");
    product.setValue("Online/RequestTimeout", 2000);
  }
  schedule_automatic_update(10);
  QTest::qWait(50);  // no controller: nothing happens
  StartupServices services;
  build_services(services);
  auto* app = dynamic_cast<Application*>(Base::instance());
  ASSERT_NE(app, nullptr);
  EXPECT_FALSE(app->update_dialog().is_automatic());
  schedule_automatic_update(100);
  QTest::qWait(30);
  EXPECT_FALSE(app->update_dialog().is_automatic());
  for (int waited = 0; waited < 2000 && !app->update_dialog().is_automatic(); waited += 20) QTest::qWait(20);
  EXPECT_TRUE(app->update_dialog().is_automatic());
  Base::destroy_instance();
}

// File types given before the build are the ones the controller, the unpacker and the IO
// controller use: with "tgz" among the import extensions a .tgz file is a board job.
TEST(Startup, FileTypesGivenBeforehandAreKept) {
  ProgramNames names;
  struct Case {
    const char* name;
    bool given;
    QuorlitexCore::FileKind tgz;
    QuorlitexCore::FileKind listed;  // of an extension only the given table lists
  };
  // Board archives are board jobs with any table; other extensions only when listed.
  const Case cases[] = {
      {"none given", false, QuorlitexCore::FileKind::PcbJob, QuorlitexCore::FileKind::MeshFile},
      {"tgz, tar and odbjob given", true, QuorlitexCore::FileKind::PcbJob, QuorlitexCore::FileKind::PcbJob},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupServices services;
    QuorlitexCore::SupportedFileTypes* given = nullptr;
    if (c.given) {
      services.file_types = std::make_unique<QuorlitexCore::SupportedFileTypes>();
      services.file_types->extensions = {L"tgz", L"tar", L"odbjob"};
      given = services.file_types.get();
    }
    build_services(services);
    auto* app = dynamic_cast<Application*>(Base::instance());
    ASSERT_NE(app, nullptr);
    ASSERT_NE(services.file_types, nullptr);
    if (given) EXPECT_EQ(services.file_types.get(), given);
    EXPECT_EQ(app->supported_file_types(), services.file_types.get());
    const QuorlitexCore::OptionsAccess& options = app->session().get_options();
    EXPECT_EQ(app->core().io_controller->get_file_type("/no/such/board.tgz", options), c.tgz);
    EXPECT_EQ(app->core().io_controller->get_file_type("/no/such/board.odbjob", options), c.listed);
    EXPECT_EQ(app->core().io_controller->get_file_type("/no/such/session.qxs3", options),
              QuorlitexCore::FileKind::SessionFile);
    Base::destroy_instance();
  }
}

TEST(Startup, SecondCreateWhileOneExistsBuildsNothing) {
  ProgramNames names;
  StartupServices services;
  build_services(services);
  Base* first = Base::instance();
  ASSERT_NE(first, nullptr);
  StartupServices again;
  build_services(again);
  EXPECT_EQ(Base::instance(), first);
  EXPECT_NE(again.core, nullptr);  // not taken over
  EXPECT_NE(again.active_session, nullptr);
  Base::destroy_instance();
}

// A constructor that throws during start-up ends the program with a message and exit code 1
// instead of terminating it.
TEST(Startup, AnExceptionWhileBuildingIsAFatalErrorWithExitCodeOne) {
  ProgramNames names;
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  struct Case {
    const char* name;
    std::function<void(StartupServices&)> build;
    QString reason;
  };
  const Case cases[] = {
      {"before the controller",
       [](StartupServices& s) {
         s.main_window = std::make_unique<MainWindow>();
         throw std::runtime_error("no resources");
       },
       "no resources"},
      {"in the controller",
       [](StartupServices& s) {
         build_services(s);
         throw std::runtime_error("late failure");
       },
       "late failure"},
      {"not a std::exception", [](StartupServices&) { throw 7; }, "unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupServices services;
    QStringList shown;
    const int code = build_services_or_fail(services, c.build,
                                            [&](const QString& text) { shown << text; });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().contains(c.reason)) << shown.front().toStdString();
    EXPECT_FALSE(Base::exists());
    EXPECT_EQ(services.main_window, nullptr);
    const auto texts = log->texts();
    ASSERT_FALSE(texts.empty());
    const std::string reason = c.reason.toStdString();
    EXPECT_EQ(texts.back(), L"Start-up failed: " + std::wstring(reason.begin(), reason.end()));
  }
  StartupServices services;
  EXPECT_EQ(build_services_or_fail(services, build_services, [](const QString&) {}), 0);
  EXPECT_TRUE(Base::exists());
  Base::destroy_instance();
}

}  // namespace
}  // namespace quorlitex
