// The controller over the shown window, built as main builds it: loading sessions, the
// title, closing, dropped files, the output pane, the tab handler, late initialisation and
// exit.
#include <gtest/gtest.h>

#include <cstring>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTextBrowser>
#include <QDesktopServices>
#include <QPushButton>
#include <QRadioButton>
#include <QCloseEvent>
#include <QRegularExpression>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QTableView>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QStandardItemModel>
#include <QMainWindow>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QCheckBox>
#include <QComboBox>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QLocale>
#include <QDoubleSpinBox>
#include <QSettings>
#include <QVector4D>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "QuorlitexTestPaths.h"
#include "KestRendering/src/gl/GLResources.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "QuorlitexGUI/src/Standalone/GUI/View3D/View3DControllerImpl.h"
#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/Deprecated/PathStencil.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/BugReport.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/Feedback.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/AutoSave.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/RecentFiles.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTab.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabNetsModels.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/progress/TimeUtils.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "foundation/tests/QtTestChecks.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

const QString kTwoCubes = QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_cubes.qxs3");
const QString kBaseTitle = QStringLiteral("Quorlitex Viewer 3.016");

// One controller over a shown window for the whole suite, as main builds it.
class Viewer : public ShownController {
 protected:
  static void SetUpTestSuite() {
    // A line written before the window exists.
    start_controller([] {
      std::thread([] { KestUtil::get_logger()->log_info(L"Quorlitex", L"written at start-up"); }).join();
    });
  }

 public:
  static Application* controller() { return app; }
};

bool non_white_near(const QImage& image, QPointF at) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const QPoint p(int(at.x()) + dx, int(at.y()) + dy);
      if (!image.rect().contains(p)) return false;
      const QColor c = image.pixelColor(p);
      if (c.red() > 250 && c.green() > 250 && c.blue() > 250) return false;
    }
  return true;
}

TEST_F(Viewer, LateInitialisationSetsUpThePaneTabsAndStyle) {
  EXPECT_TRUE(app->is_late_initialized());
  EXPECT_TRUE(pane().contains("written at start-up"));
  EXPECT_EQ(f().tabWidget->count(), 4);
  EXPECT_EQ(f().tabWidget->currentIndex(), 0);
  EXPECT_EQ(app->picking().GetMode(), SelectionMode::Part);
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle);
  EXPECT_FALSE(f().actionCloseSession->isEnabled());
  QStringList tools;
  for (const QAction* a : f().menuTools->actions()) tools << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(tools, QStringList({"Options"}));
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  EXPECT_NE(app->recent_files(), nullptr);

  // Only digits in the pick field.
  QLineEdit* pick = f().linePickSelect;
  struct Case {
    const char* typed;
    QString shown;
  };
  for (const Case& c : {Case{"12a3", "123"}, Case{"", ""}, Case{"x", ""}}) {
    pick->clear();
    QTest::keyClicks(pick, c.typed);
    EXPECT_EQ(pick->text(), c.shown) << c.typed;
  }
}

TEST_F(Viewer, StartUpStepWaitsForLateInitialisation) {
  bool ran = false;
  app->after_late_initialization([&] { ran = true; });
  QTest::qWait(20);
  EXPECT_TRUE(ran);  // already initialised: posted, runs in the loop
}

TEST_F(Viewer, LoadingASessionShowsItTitlesItAndRemembersIt) {
  const PaneMark mark;
  // An earlier test of this run may have opened the file already: it then moves to the front.
  const auto before = app->recent_files()->entries();
  const bool listed = std::find(before.begin(), before.end(), kTwoCubes) != before.end();
  const std::size_t recent_before = before.size();
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  EXPECT_TRUE(mark.since().contains("Session " + kTwoCubes + " successfully loaded after"))
      << mark.since().toStdString();
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle + " - " + kTwoCubes);
  EXPECT_EQ(app->recent_files()->entries().size(),
            std::min<std::size_t>(recent_before + (listed ? 0 : 1), 10));
  EXPECT_EQ(app->recent_files()->entries().front(), kTwoCubes);
  EXPECT_EQ(std::count(app->recent_files()->entries().begin(), app->recent_files()->entries().end(),
                       kTwoCubes),
            1);
  EXPECT_EQ(app->session().read().m_model.m_components.size(), 2u);
  EXPECT_EQ(f().tabWidget->currentIndex(), 0);  // workflow step 2
  EXPECT_EQ(app->workflow_step(), 2);
  EXPECT_TRUE(f().actionCloseSession->isEnabled());
  EXPECT_FALSE(app->session().notifications_blocked());
  EXPECT_GT(app->last_load_clock(), 0);

  // Both cubes are drawn where the camera projects their centres.
  const QImage frame = f().openGLWidget->grabFramebuffer();
  ASSERT_FALSE(frame.isNull());
  const QMatrix4x4 vp = f().openGLWidget->GetCamera().GetViewProjection();
  for (const QVector3D centre : {QVector3D(0.5f, 0.5f, 0.5f), QVector3D(2.5f, 0.5f, 0.5f)}) {
    const QVector4D clip = vp * QVector4D(centre, 1.0f);
    const QPointF pixel((clip.x() / clip.w() + 1) / 2 * frame.width(),
                        (1 - clip.y() / clip.w()) / 2 * frame.height());
    const QColor seen = frame.rect().contains(pixel.toPoint()) ? frame.pixelColor(pixel.toPoint()) : QColor();
    EXPECT_TRUE(non_white_near(frame, pixel))
        << centre.x() << " at " << pixel.x() << "," << pixel.y() << " colour " << seen.red() << ","
        << seen.green() << "," << seen.blue() << " corner " << frame.pixelColor(0, 0).red();
  }

  // Suspend and resume: the resources are re-created and the cubes drawn again.
  const PaneMark resumed;
  app->on_system_suspend();
  f().openGLWidget->grabFramebuffer();
  app->on_system_resume();
  const QImage again = f().openGLWidget->grabFramebuffer();
  EXPECT_TRUE(resumed.since().contains("Resumed from sleep."));
  const QVector4D clip = vp * QVector4D(0.5f, 0.5f, 0.5f, 1.0f);
  EXPECT_TRUE(non_white_near(again, QPointF((clip.x() / clip.w() + 1) / 2 * again.width(),
                                            (1 - clip.y() / clip.w()) / 2 * again.height())));

  // A reset drops the path from the title again.
  app->reset(false);
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle);
  EXPECT_TRUE(app->session().read().m_model.m_components.empty());
}

// Answers the next file dialog by cancelling it; gives the folder it had opened in.
QString folder_of_next_file_dialog(const std::function<void()>& open) {
  QString opened_in = QStringLiteral("(no dialog)");
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    opened_in = dialog->directory().absolutePath();
    dialog->reject();
  });
  open();
  return opened_in;
}

TEST_F(Viewer, FileDialogsStartInTheFolderOfTheLastOpenedFile) {
  using Kind = FileDialog::Kind;
  FileDialog& dialogs = app->file_dialog();
  app->settings().remove(QStringLiteral("LastPaths/Session"));
  const std::optional<QString> assembly_before = dialogs.last_path(Kind::Assembly);

  // Nothing remembered yet: the program's own folder.
  EXPECT_EQ(folder_of_next_file_dialog([&] { app->open_session_dialog(); }),
            QDir(QCoreApplication::applicationDirPath()).absolutePath());

  // A session opened without the dialog (start argument, Open Recent, a drop) seeds it.
  QTemporaryDir root;
  const QString folder = root.filePath(QStringLiteral("Prüfung 7 <A&B>"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString copy = folder + "/two cubes.qxs3";
  ASSERT_TRUE(QFile::copy(kTwoCubes, copy));
  ASSERT_TRUE(app->do_reset_and_import(copy));
  EXPECT_EQ(dialogs.last_path(Kind::Session), folder);
  EXPECT_EQ(app->settings().value(QStringLiteral("LastPaths/Session")).toString(), folder);
  EXPECT_EQ(folder_of_next_file_dialog([&] { app->open_session_dialog(); }), folder);
  EXPECT_EQ(dialogs.last_path(Kind::Assembly), assembly_before);  // other kinds keep theirs

  // A failed load and a reloaded autosave leave it where it was.
  const QString damaged = root.filePath(QStringLiteral("damaged.qxs3"));
  {
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a session");
  }
  EXPECT_FALSE(app->do_reset_and_import(damaged));
  EXPECT_EQ(dialogs.last_path(Kind::Session), folder);
  const QString autosave_dir = app->options().getAutoSaveDirectory();
  ASSERT_FALSE(autosave_dir.isEmpty());
  ASSERT_TRUE(QDir().mkpath(autosave_dir));
  const QString autosave = autosave_dir + "/123456_123456_autosave.qxs3";
  QFile::remove(autosave);
  ASSERT_TRUE(QFile::copy(kTwoCubes, autosave));
  ASSERT_TRUE(app->do_reset_and_import(autosave));
  // The copy leaves no entry in "Open Recent" behind for the cases after this one.
  app->recent_files()->remove(QFileInfo(autosave).canonicalFilePath());
  QFile::remove(autosave);
  EXPECT_EQ(dialogs.last_path(Kind::Session), folder);
  app->reset(false);
}

TEST_F(Viewer, FailedAndRefusedLoadsKeepTheWindowUsable) {
  QTemporaryDir folder;
  const QString damaged = folder.filePath("damaged.qxs3");
  {
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a session file at all");
  }
  PaneMark mark;
  EXPECT_FALSE(app->do_reset_and_import(damaged));
  EXPECT_TRUE(mark.since().contains("Loading of session " + damaged + " failed after"));
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle);
  EXPECT_FALSE(f().actionCloseSession->isEnabled());
  EXPECT_FALSE(app->session().notifications_blocked());

  // A component file is refused before the reset: the loaded session stays.
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  mark = PaneMark();
  EXPECT_FALSE(app->do_reset_and_import(folder.filePath("part.qxe")));
  EXPECT_EQ(app->session().read().m_model.m_components.size(), 2u);
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle + " - " + kTwoCubes);
  EXPECT_TRUE(mark.since().contains("ECAD component files are not opened"));

  // A path whose status cannot be read is a failed load, not the end of the program.
  const std::filesystem::path loop = folder.filePath("loop").toStdString();
  std::filesystem::create_symlink(loop, loop);
  const QString inside = QString::fromStdString((loop / "x.qxs3").string());
  mark = PaneMark();
  EXPECT_NO_THROW(EXPECT_FALSE(app->do_reset_and_import(inside)));
  EXPECT_TRUE(mark.since().contains("Loading of session " + inside + " failed after"));

  // An empty path does nothing at all.
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  EXPECT_FALSE(app->do_reset_and_import(QString()));
  EXPECT_EQ(app->session().read().m_model.m_components.size(), 2u);
}

// A session file cut short: the load fails as any failed load does, the view stays empty, and
// the output pane gives the reason in words, never a type's name.
TEST_F(Viewer, ACutSessionSaysWhichBlockEndsEarly) {
  QFile whole(kTwoCubes);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  ASSERT_GT(bytes.size(), 92);
  // Cut in the middle of the third block (its offset is the third descriptor's).
  qint64 third = 0;
  std::memcpy(&third, bytes.constData() + 12 + 16 * 2, sizeof third);
  qint64 fourth = 0;
  std::memcpy(&fourth, bytes.constData() + 12 + 16 * 3, sizeof fourth);
  ASSERT_GT(fourth, third + 30);
  QTemporaryDir folder;
  const QString cut = folder.filePath("cut session.qxs3");
  {
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.left(static_cast<int>((third + 30 + fourth) / 2)));
  }
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  PaneMark mark;
  EXPECT_FALSE(app->do_reset_and_import(cut));
  const QString seen = mark.since();
  EXPECT_TRUE(seen.contains("Loading of session " + cut + " failed after")) << seen.toStdString();
  EXPECT_TRUE(seen.contains("Loading of \"" + cut + "\"failed.")) << seen.toStdString();
  EXPECT_TRUE(seen.contains("Reason: the block 3 of 5 ends early")) << seen.toStdString();
  for (const char* type_text : {"SerializerException", "error_while_serializing", "::", "__cdecl"})
    EXPECT_FALSE(seen.contains(type_text)) << type_text << " in " << seen.toStdString();
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle);
  EXPECT_TRUE(app->session().read().m_model.m_components.empty());
  EXPECT_FALSE(f().actionCloseSession->isEnabled());
  EXPECT_FALSE(app->session().notifications_blocked());
}

// A reloaded autosave goes on as the session it saved: the title and "Open Recent" name the
// session's own file, never the deleted autosave file.
TEST_F(Viewer, ARecoveredSessionKeepsItsOwnFile) {
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  QString autosave;
  {
    KestUtil::ScopeGuard guard = create_auto_save(QuorlitexCore::IO::AutoSaveType::Compute);
    autosave = read_autosave_record().path;
    guard.dismiss();  // the program died during the operation
  }
  ASSERT_TRUE(QFileInfo::exists(autosave));
  app->reset(false);
  ASSERT_TRUE(check_auto_save_at_start([](const QString&) { return int(QMessageBox::Yes); }));
  EXPECT_FALSE(QFileInfo::exists(autosave));
  EXPECT_EQ(app->session().read().m_model.m_components.size(), 2u);
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle + " - " + kTwoCubes);
  const auto& entries = app->recent_files()->entries();
  EXPECT_EQ(entries.front(), QFileInfo(kTwoCubes).canonicalFilePath());
  for (const QString& entry : entries) EXPECT_FALSE(entry.contains("autosave")) << entry.toStdString();
  // The menu lists what the list holds.
  for (QAction* action : app->recent_files_menu()->actions())
    EXPECT_FALSE(action->text().contains("autosave")) << action->text().toStdString();

  // A session without a file of its own (the empty one after a reset) reloads with no file in
  // the title.
  app->reset(false);
  {
    KestUtil::ScopeGuard guard = create_auto_save(QuorlitexCore::IO::AutoSaveType::Documentation);
    autosave = read_autosave_record().path;
    guard.dismiss();
  }
  ASSERT_TRUE(QFileInfo::exists(autosave));
  EXPECT_TRUE(check_auto_save_at_start([](const QString&) { return int(QMessageBox::Yes); }));
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle);
  for (const QString& entry : app->recent_files()->entries())
    EXPECT_FALSE(entry.contains("autosave")) << entry.toStdString();
  write_autosave_record({});
}

TEST_F(Viewer, CurrentFileDecidesTheTitle) {
  struct Case {
    const wchar_t* path;
    QString title;
  };
  const Case cases[] = {
      {L"/data/a.qxs3", kBaseTitle + " - /data/a.qxs3"},
      {L"/data/A.QXS3", kBaseTitle + " - /data/A.QXS3"},  // through the import path
      {L"/data/model.qxt", kBaseTitle + " - /data/model.qxt"},
  };
  for (const Case& c : cases) {
    app->reset(false);
    app->set_current_file(c.path);
    EXPECT_EQ(app->main_window()->windowTitle(), c.title);
  }
  app->reset(false);
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle);
}

TEST_F(Viewer, ClosingTheSessionLogsOnlyWhenItWasInUse) {
  struct Case {
    const char* name;
    bool load;
    std::int32_t loaded_ms_ago;
    bool logged;
  };
  const Case cases[] = {
      {"loaded 5 s ago", true, 5000, false},
      {"loaded 10 s ago", true, 10000, true},
      {"nothing prepared", false, 10000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.load) ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
    app->set_last_load_clock(KestUtil::process_clock_ms() - c.loaded_ms_ago);
    const PaneMark mark;
    EXPECT_TRUE(app->close_session(true));
    EXPECT_EQ(mark.since().contains("Session closed."), c.logged);
    EXPECT_TRUE(app->session().read().m_model.m_components.empty());
  }
  // The menu always logs and shows the meta-data tab.
  f().tabWidget->setCurrentIndex(2);
  const PaneMark mark;
  f().actionCloseSession->setEnabled(true);
  f().actionCloseSession->trigger();
  EXPECT_TRUE(mark.since().contains("Session closed."));
  EXPECT_EQ(f().tabWidget->currentIndex(), 0);
}

QMimeData* urls(const QStringList& paths) {
  auto* data = new QMimeData();
  QList<QUrl> list;
  for (const QString& p : paths) list << QUrl::fromLocalFile(p);
  data->setUrls(list);
  return data;
}

TEST_F(Viewer, OneDroppedSessionFileIsOpened) {
  QTemporaryDir folder;
  const QString upper = folder.filePath("X.QXS3");
  QFile::copy(kTwoCubes, upper);
  struct Case {
    const char* name;
    QStringList paths;
    bool accepted;
  };
  const Case cases[] = {
      {"capital extension", {upper}, true},
      {"old session", {folder.filePath("a.qxs")}, true},
      {"two files", {upper, kTwoCubes}, false},
      {"a folder", {folder.path()}, false},
      {"another kind", {folder.filePath("a.step")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QMimeData> data(urls(c.paths));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    app->on_drag_enter(&enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
  }

  // A drop opens the file from the event loop; a refused drop does nothing.
  app->reset(false);
  {
    std::unique_ptr<QMimeData> two(urls({upper, kTwoCubes}));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, two.get(), Qt::LeftButton, Qt::NoModifier);
    app->on_drop(&drop);
    QTest::qWait(50);
    EXPECT_TRUE(app->session().read().m_model.m_components.empty());
  }
  std::unique_ptr<QMimeData> one(urls({upper}));
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, one.get(), Qt::LeftButton, Qt::NoModifier);
  app->on_drop(&drop);
  EXPECT_TRUE(app->session().read().m_model.m_components.empty());  // not inside the drop
  QTRY_COMPARE_WITH_TIMEOUT(app->session().read().m_model.m_components.size(), std::size_t(2), 10000);
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle + " - " + upper);

  // A session in use asks first; Cancel (closing the question) keeps it.
  app->set_last_load_clock(KestUtil::process_clock_ms() - 10000);
  QTimer::singleShot(300, [] {
    if (QWidget* question = QApplication::activeModalWidget()) question->close();
  });
  std::unique_ptr<QMimeData> again(urls({kTwoCubes}));
  QDropEvent second(QPointF(5, 5), Qt::CopyAction, again.get(), Qt::LeftButton, Qt::NoModifier);
  app->on_drop(&second);
  QTest::qWait(800);
  EXPECT_EQ(app->main_window()->windowTitle(), kBaseTitle + " - " + upper);
}

TEST_F(Viewer, PaneLinesAreColouredTimeStampedParagraphs) {
  f().output->clear();
  KestUtil::get_logger()->log_warning(L"Quorlitex", L"a warning");
  KestUtil::get_logger()->log_error(L"Quorlitex", L"an error");
  app->append_output("one<br />two & <b>three</b> KEST_NEWLINE_MAGIC_CODE four", 0);
  const QString html = f().output->toHtml();
  const QStringList lines = pane().split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 5);
  const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: ");
  EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains("a warning"));
  // The warning in #e55235, the error in #404040.
  const int warning = html.indexOf("a warning");
  const int error = html.indexOf("an error");
  ASSERT_GT(warning, 0);
  ASSERT_GT(error, warning);
  EXPECT_GT(html.lastIndexOf("#e55235", warning), html.lastIndexOf("#404040", warning));
  EXPECT_GT(html.lastIndexOf("#404040", error), html.lastIndexOf("#e55235", error));
  // Line breaks survive, other markup is shown as written.
  const int one = lines.indexOf(QRegularExpression(".*: one\\s*"));
  ASSERT_GE(one, 0) << pane().toStdString();
  ASSERT_LT(one + 2, lines.size());
  EXPECT_TRUE(lines[one + 1].contains("two & <b>three</b>"));
  EXPECT_TRUE(lines[one + 2].contains("four"));
}

TEST_F(Viewer, MessagesFromAWorkerAreShownOnTheGuiThread) {
  const PaneMark mark;
  std::thread([] {
    Q_EMIT dynamic_cast<Application*>(Base::instance())->makeMessage("Gr\xc3\xbc\xc3\x9f" "e");
  }).join();
  EXPECT_TRUE(boxes.isEmpty());
  QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 2000);
  EXPECT_EQ(boxes.front(), QString::fromUtf8("Grüße"));
  EXPECT_TRUE(mark.since().contains(QString::fromUtf8("Grüße")));
}

// A load that runs for a while behind the progress dialog: the 3D view shows its plain frame
// once instead of redrawing it on every timer tick.
TEST_F(Viewer, LongLoadDrawsTheViewOnlyWhenItChanges) {
  Widget& view = *f().openGLWidget;
  const long long idle = view.GetFramesDrawn();
  view.SetDisplayFlag(true);
  QTRY_VERIFY_WITH_TIMEOUT(view.GetFramesDrawn() > idle, 5000);  // the timer draws a change

  long long during = -1;
  long long at_start = 0;
  auto job = [&](KestUtil::ProgressObserver& o) {
    // About sixty timer ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    o.finish(KestUtil::FinishState::Ok);
  };
  auto finished = [&](KestUtil::ProgressObserver&) { during = view.GetFramesDrawn() - at_start; };
  std::unique_ptr<KestUtil::ProgressObserver> observer =
      app->progress_observer_factory().create(L"Loading session", 1, 1, true, job, finished);
  at_start = view.GetFramesDrawn();
  EXPECT_EQ(observer->execute(), KestUtil::FinishState::Ok);
  // The plain frame, and at most one more for a change of the window (disabled, dialog shown).
  EXPECT_GE(during, 0);
  EXPECT_LE(during, 2);
  const long long after = view.GetFramesDrawn();
  view.SetDisplayFlag(false);
  QTRY_VERIFY_WITH_TIMEOUT(view.GetFramesDrawn() > after, 5000);  // and draws again
}

// With a session open and nothing going on, the view draws nothing (a still scene drawn on
// every tick keeps processors busy under software OpenGL); a change of the session is drawn.
TEST_F(Viewer, IdleViewWithASessionDrawsOnlyWhatChanges) {
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  Widget& view = *f().openGLWidget;
  const auto settled = [&] {
    for (int round = 0; round < 20; ++round) {
      const long long before = view.GetFramesDrawn();
      QTest::qWait(320);
      if (view.GetFramesDrawn() == before) return true;
    }
    return false;
  };
  ASSERT_TRUE(settled());
  const long long still = view.GetFramesDrawn();
  QTest::qWait(1000);  // about sixty ticks
  // A view that draws on every tick draws about sixty frames here; events that arrive late on
  // a loaded machine may draw one or two (seen at a load of 32 on 15 processors).
  EXPECT_LE(view.GetFramesDrawn() - still, 3);
  // Objects made and deleted under a plain object (what a single-shot timer does under the event
  // dispatcher) change nothing shown; a child added to a widget may.
  struct Case {
    bool under_widget;
    bool draws;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.under_widget ? "under a widget" : "under a plain object");
    ASSERT_TRUE(settled());
    const long long before = view.GetFramesDrawn();
    QObject plain;
    QObject* parent = c.under_widget ? static_cast<QObject*>(f().centralWidget) : &plain;
    // Five times, a few ticks apart: a view that counts them draws five frames.
    for (int round = 0; round < 5; ++round) {
      delete new QObject(parent);
      QTest::qWait(60);
    }
    if (c.draws) {
      QTRY_VERIFY_WITH_TIMEOUT(view.GetFramesDrawn() > before, 5000);
    } else {
      EXPECT_LE(view.GetFramesDrawn() - before, 1);
    }
  }
  // A write handle's release notifies; the view may show the change.
  { auto handle = app->session().write(); }
  QTRY_VERIFY_WITH_TIMEOUT(view.GetFramesDrawn() > still, 5000);
  EXPECT_TRUE(settled());
  app->reset(false);
}

// The View3D controller draws paths exactly while the results tab is current.
TEST_F(Viewer, PathsAreShownWhileTheResultsTabIsCurrent) {
  QuorlitexCore::View3D::View3DController& v = app->view3d_controller();
  for (const int tab : {3, 1, 3, 0}) {
    SCOPED_TRACE(tab);
    f().tabWidget->setCurrentIndex(tab);
    EXPECT_EQ(v.ArePathsShown(), tab == 3);
  }
}

TEST_F(Viewer, TabsChooseTheSelectionModeInOneUndoStep) {
  // The undo button of the top dock waits for a session.
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  app->clear_undo_history();
  f().tabWidget->setCurrentIndex(1);
  EXPECT_EQ(app->picking().GetMode(), SelectionMode::ElectricNet);
  EXPECT_TRUE(f().toolUndo->isEnabled());
  f().tabWidget->setCurrentIndex(2);  // nets to analysis: no new step
  EXPECT_EQ(app->picking().GetMode(), SelectionMode::ElectricNet);
  app->undo_manager()->Undo();
  EXPECT_EQ(app->picking().GetMode(), SelectionMode::Part);
  EXPECT_FALSE(f().toolUndo->isEnabled());
  f().tabWidget->setCurrentIndex(0);
  EXPECT_EQ(app->picking().GetMode(), SelectionMode::Part);
}

// The display and colour menus of the tool bar drive the left dock's display controls.
TEST_F(Viewer, DisplaySettingsFollowTheToolBarMenus) {
  auto menu_of = [](QToolButton* button, QStringList texts) {
    auto* menu = new QMenu(button);
    for (const QString& t : texts) menu->addAction(t)->setCheckable(true);
    button->setMenu(menu);
    return menu;
  };
  QMenu* display = menu_of(f().toolDisplayMode,
                           {"Shaded", "Wireframe On Shaded", "Wireframe", "Computational Mesh"});
  QMenu* color = menu_of(f().toolColorMode, {"Material Color", "Original Colors"});
  struct Case {
    int display, color;
    bool computational;
    QString combo_display, combo_wireframe;
  };
  const Case cases[] = {
      {2, 0, false, "None", "Polygons"},  {2, 1, false, "None", "Polygons"},
      {3, 1, true, "Color", "Polygons"},  {0, -1, false, "Default", "None"},
      {1, 0, false, "Default", "Polygons"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.display) + "/" + std::to_string(c.color));
    for (QAction* a : display->actions()) a->setChecked(false);
    for (QAction* a : color->actions()) a->setChecked(false);
    display->actions()[c.display]->setChecked(true);
    if (c.color >= 0) color->actions()[c.color]->setChecked(true);
    app->sync_display_settings();
    EXPECT_EQ(f().checkComputationalGeometry->isChecked(), c.computational);
    EXPECT_EQ(f().comboDisplay->currentText(), c.combo_display);
    EXPECT_EQ(f().comboWireframe->currentText(), c.combo_wireframe);
    EXPECT_EQ(f().openGLWidget->GetColorMode(), ColorModeFromText(c.combo_display));
  }
  f().toolDisplayMode->setMenu(nullptr);
  f().toolColorMode->setMenu(nullptr);
  delete display;
  delete color;
  f().checkComputationalGeometry->setChecked(false);
  f().comboDisplay->setCurrentText("Default");
  f().comboWireframe->setCurrentText("None");
}

TEST_F(Viewer, GermanLocaleShowsADecimalComma) {
  const QLocale previous;
  struct Case {
    int locale;
    QChar separator;
  };
  for (const Case& c : {Case{1, ','}, Case{2, '.'}}) {
    app->settings().setValue("Options/Locale", c.locale);
    app->options().load();
    app->apply_locale();
    EXPECT_TRUE(f().spinAlpha->text().contains(c.separator)) << f().spinAlpha->text().toStdString();
  }
  app->settings().remove("Options/Locale");
  app->options().load();
  app->apply_locale();
  QLocale::setDefault(previous);
}

// The lower rooms read the options, the renderer and the view's camera through the
// controller's interface; it answers what the options and the view hold.
TEST_F(Viewer, TheInterfaceOfTheLowerRoomsAnswersFromTheOptionsAndTheView) {
  Base* base = Base::instance();
  ASSERT_EQ(base, static_cast<Base*>(app));
  EXPECT_EQ(base->trail_directory(), app->options().getTrailDirectory());
  EXPECT_FALSE(base->trail_directory().isEmpty());
  const QLocale previous;
  struct Case {
    int locale;
    QChar separator;
  };
  for (const Case& c : {Case{1, ','}, Case{2, '.'}}) {
    app->settings().setValue("Options/Locale", c.locale);
    app->options().load();
    EXPECT_EQ(base->number_locale(), app->options().getLocale()) << c.locale;
    EXPECT_EQ(base->number_locale().decimalPoint(), QString(c.separator)) << c.locale;
  }
  app->settings().remove("Options/Locale");
  app->options().load();
  QLocale::setDefault(previous);
  ASSERT_NE(app->gl_widget(), nullptr);
  EXPECT_EQ(base->view_camera(), &app->gl_widget()->GetCamera());
  ASSERT_NE(app->scene_renderer(), nullptr);
  EXPECT_EQ(base->scene_ready(), app->scene_renderer()->IsReady());
}

TEST_F(Viewer, FileDialogVariantsOutsideTheTableOpenNothing) {
  EXPECT_FALSE(app->choose_file_to_open(2).has_value());
  EXPECT_FALSE(app->choose_file_to_open(-1).has_value());
}

// Runs `act` on the modal dialog once it is shown.
void on_modal(std::function<void(QDialog&)> act) {
  auto* poll = new QTimer();
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act(*dialog);
  });
  poll->start();
}

QStringList button_texts(QDialog& dialog) {
  QStringList out;
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) out << b->text();
  return out;
}

TEST_F(Viewer, MessageButtonsInFixedOrderAndTheDefaultWhenClosed) {
  QStringList shown;
  on_modal([&](QDialog& d) {
    shown = button_texts(d);
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_EQ(app->getMessage(app->main_window(), "Open it?", QMessageBox::Cancel | QMessageBox::Open,
                            QMessageBox::Cancel),
            QMessageBox::Cancel);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_LT(shown.indexOf(QRegularExpression("Open", QRegularExpression::CaseInsensitiveOption)),
            shown.indexOf(QRegularExpression("Cancel", QRegularExpression::CaseInsensitiveOption)));
  // A click answers the clicked button.
  on_modal([](QDialog& d) {
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->text().contains("Open", Qt::CaseInsensitive)) b->click();
  });
  EXPECT_EQ(app->getMessage(app->main_window(), "Open it?", QMessageBox::Cancel | QMessageBox::Open,
                            QMessageBox::Cancel),
            QMessageBox::Open);
}

TEST_F(Viewer, InputDialogsAcceptOnlyWhatTheyAskFor) {
  // A valid initial value keeps OK disabled until the text is edited.
  bool ok_at_start = true;
  on_modal([&](QDialog& d) {
    QPushButton* ok = nullptr;
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->text() == "OK") ok = b;
    ok_at_start = ok->isEnabled();
    QLineEdit* edit = d.findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(edit, "123");  // the range 0.1 to 5 has one integer digit
    ok->click();
  });
  double value = -1;
  EXPECT_TRUE(app->getDouble(app->main_window(), "Factor", 0.1, 5, 2, 2.5, &value));
  EXPECT_FALSE(ok_at_start);
  EXPECT_DOUBLE_EQ(value, 1.0);  // one integer digit: "2" and "3" were refused

  // Unchanged text cannot be accepted; the result is emptied.
  on_modal([](QDialog& d) { d.reject(); });
  QString text = "old";
  EXPECT_FALSE(Base::getText(app->main_window(), "Enter new Chapter Name:", "Intro", true, &text));
  EXPECT_TRUE(text.isEmpty());
  on_modal([](QDialog& d) {
    QLineEdit* edit = d.findChild<QLineEdit*>();
    edit->setText("Preface");
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->text() == "OK") b->click();
  });
  EXPECT_TRUE(Base::getText(app->main_window(), "Enter new Chapter Name:", "Intro", true, &text));
  EXPECT_EQ(text, "Preface");

  // An empty list gives no choice even with OK.
  on_modal([](QDialog& d) {
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->text() == "OK") b->click();
  });
  EXPECT_FALSE(Base::getItem(app->main_window(), "Select from Visibility State:", {}).has_value());
  on_modal([](QDialog& d) {
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->text() == "OK") b->click();
  });
  EXPECT_EQ(Base::getItem(app->main_window(), "Select from Visibility State:", {"a", "b"}), 0);

  // The delayed message ignores clicks at first; Escape answers 0.
  bool enabled = true;
  on_modal([&](QDialog& d) {
    for (QPushButton* b : d.findChildren<QPushButton*>()) {
      enabled = enabled && b->isEnabled();
      b->click();
    }
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_EQ(Base::getDelayedMessage("Reload?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes), 0);
  EXPECT_FALSE(enabled);
}

// Runs last: the exit leaves the event loop once, logs once and removes the trail file.
// The documentation hands a selection over: it becomes the view's selection in one write
// (one notification), the path filters are emptied, and exactly one selected path puts the
// nets of its two ends into the first and second net filters, a group before a net.
TEST_F(Viewer, HandedOverWorkflowSelectionSetsTheViewAndThePathFilters) {
  using QuorlitexCore::PathResult;
  KestElectrics::DomainUid domain_uid = 0;
  KestElectrics::ConfigUid config_uid = 0;
  QuorlitexCore::ComputationResults* results = nullptr;
  {
    auto w = app->session().write();
    w->reset_domains();
    KestElectrics::Domain& domain = w->current_domain();
    auto& nets = domain.electric_nets();
    for (int i = 0; i < 4; ++i) {
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
      nets.nets().back().set_kind_potential();
    }
    nets.net_groups().emplace_back(L"Group");  // id -2: nets 1 and 2
    nets.nets()[1].set_group_index(0);
    nets.nets()[2].set_group_index(0);
    nets.rebuild_group_members();
    nets.rebuild_entities();
    domain_uid = domain.uid();
    config_uid = domain.configs().emplace_back(L"Configuration").uid();
    results = &w->m_computation_results[{domain_uid, config_uid}];
    results->paths.resize(3);
    results->paths[0].first_entity = 3;  // a net and the group, stored net first
    results->paths[0].second_entity = -2;
    results->paths[1].first_entity = 3;  // two nets, stored in descending order
    results->paths[1].second_entity = 0;
    results->paths[2].first_entity = 0;  // an end the domain does not have
    results->paths[2].second_entity = 42;
  }
  int notifications = 0;
  KestEventSystem::Slot<void()> counter([&] { ++notifications; });
  app->session().changed.connect(counter);

  using Nets = QuorlitexCore::PathFilterSpecificationNets;
  PathResult stray;
  struct Case {
    const char* name;
    std::set<const PathResult*> selected;
    std::size_t kept;
    Nets first, second;
  };
  const Case cases[] = {
      {"group and net", {&results->paths[0]}, 1, {1, 2}, {3}},
      {"two nets", {&results->paths[1]}, 1, {0}, {3}},
      {"an unknown end", {&results->paths[2]}, 1, {0}, {}},
      {"two paths", {&results->paths[0], &results->paths[1]}, 2, {}, {}},
      {"no path", {}, 0, {}, {}},
      {"a path outside the results", {&stray}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto w = app->session().write();
      QuorlitexCore::PathFilterState& filter = QuorlitexCore::get_path_filter_state(w);
      filter.specifications.sources = {7};
      filter.specifications.targets = {8};
      filter.specifications.violations = {QuorlitexCore::kViolationMajor};
    }
    QuorlitexCore::WorkflowSelection selection;
    selection.domain = domain_uid;
    selection.config = config_uid;
    selection.net_group_mode = QuorlitexCore::NetGroupMode::ElectricNets;
    selection.selected_paths = c.selected;
    notifications = 0;
    app->documentation_manager().select_workflow.emit(selection);
    EXPECT_EQ(notifications, 1);

    const QuorlitexCore::Session& session = app->session().read();
    const QuorlitexCore::SessionView& view = session.m_session_view;
    EXPECT_EQ(view.get_selected_domain(), domain_uid);
    EXPECT_EQ(view.get_selected_config(), config_uid);
    EXPECT_EQ(view.get_net_group_mode(), QuorlitexCore::NetGroupMode::ElectricNets);
    EXPECT_EQ(view.get_selected_paths().size(), c.kept);
    const QuorlitexCore::PathFilterSpecificationCollection& specs = session.m_path_filter_state.specifications;
    EXPECT_EQ(specs.sources, c.first);
    EXPECT_EQ(specs.targets, c.second);
    EXPECT_TRUE(specs.violations.empty());
  }
}

// The standard-tables request opens the "Standard Tables" window modally, with the session's
// applied tables (none here) and its file buttons hidden; closing it ends the call.
TEST_F(Viewer, StandardTablesRequestOpensTheWindow) {
  KestEventSystem::Signal<void()> tables_requested;
  tables_requested.connect(app->standard_tables_request_slot());
  QString title;
  int rows = -1;
  bool create_hidden = false;
  QTimer::singleShot(0, [&] {
    auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    title = window->windowTitle();
    auto* files = window->findChild<QTableView*>("files");
    rows = files ? files->model()->rowCount() : -1;
    auto* create = window->findChild<QToolButton*>("create");
    create_hidden = create && create->isHidden();
    window->close();
  });
  tables_requested.emit();
  EXPECT_EQ(title, "Standard Tables");
  EXPECT_EQ(rows, 0);
  EXPECT_TRUE(create_hidden);
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_TRUE(Base::exists());
}

// The feedback action opens the feedback wizard on its first page; closing it ends the call.
TEST_F(Viewer, FeedbackActionOpensTheWizard) {
  bool shown = false;
  int page = -1;
  QTimer::singleShot(0, [&] {
    shown = app->feedback().isVisible();
    page = app->feedback().findChild<QStackedWidget*>("stacked")->currentIndex();
    app->feedback().close();
  });
  f().actionFeedback->trigger();
  EXPECT_TRUE(shown);
  EXPECT_EQ(page, 0);
  EXPECT_FALSE(app->feedback().isVisible());
}

// Manual and Tutorials hand their addresses to the desktop; when it has no browser for them
// (the desktop's query fails or names none), the output pane gives the address.
class AddressSink final : public QTextBrowser {
 public:
  QStringList seen;

 protected:
  void doSetSource(const QUrl& url, QTextDocument::ResourceType) override { seen << url.toString(); }
};

TEST_F(Viewer, ManualAndTutorialsSayTheAddressWhenNoBrowserTakesIt) {
  AddressSink sink;
  QDesktopServices::setUrlHandler("https", &sink, "setSource");
  struct Case {
    const char* query;  // run as "<query> query default x-scheme-handler/https"
    bool said;
  } const cases[] = {{"false", true}, {"quorlitex-no-such-query", true}, {"true", true}, {"echo", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    app->set_browser_query(QString::fromLatin1(c.query));
    const PaneMark mark;
    sink.seen.clear();
    f().actionManual->trigger();
    f().actionTutorials->trigger();
    EXPECT_EQ(sink.seen, (QStringList{"https://quorlitex.example/manual", "https://quorlitex.example/tutorials"}));
    if (c.said) {
      QTRY_VERIFY_WITH_TIMEOUT(mark.since().contains("https://quorlitex.example/manual") &&
                                   mark.since().contains("https://quorlitex.example/tutorials"),
                               3000);
    } else {
      QTest::qWait(300);
      EXPECT_FALSE(mark.since().contains("quorlitex.example")) << mark.since().toStdString();
    }
  }
  app->set_browser_query(QStringLiteral("xdg-mime"));
  QDesktopServices::unsetUrlHandler("https");
}

// Under the program's style sheet a radio button shows its ring also unchecked (the feedback
// wizard's choices), and the checked one its dot.
TEST_F(Viewer, RadioButtonsShowCheckedOrNot) {
  QWidget page;
  page.setStyleSheet(QStringLiteral("background: white;"));
  auto* off = new QRadioButton(QStringLiteral("No"), &page);
  auto* on = new QRadioButton(QStringLiteral("Yes"), &page);
  on->move(0, 30);
  on->setChecked(true);
  page.resize(120, 60);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  auto dark_pixels = [](QRadioButton* b) {
    const QImage image = b->grab(QRect(0, 0, 18, b->height())).toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 170;
    return n;
  };
  const int ring = dark_pixels(off), ring_and_dot = dark_pixels(on);
  EXPECT_GT(ring, 15);
  EXPECT_GT(ring_and_dot, ring + 10);
}

// The View3D controller reads and writes the view features through the tool bar; a stored
// projection that is neither perspective nor orthographic leaves the camera's as it is.
TEST_F(Viewer, ViewFeaturesFollowTheToolBar) {
  using QuorlitexCore::View3D::ViewFeatures;
  QuorlitexCore::View3D::View3DController& v = app->view3d_controller();
  EXPECT_EQ(&v, &app->core().get_view3d_controller());
  Camera& camera = app->gl_widget()->GetCamera();
  f().toolMacroMode->setChecked(true);
  f().toolCoordinateAxis->setChecked(false);
  f().toolHighlight->setChecked(true);
  const ViewFeatures read = v.view_features_requested.emit();
  EXPECT_EQ(read.projection, camera.GetProjection());
  EXPECT_TRUE(read.macro_mode);
  EXPECT_FALSE(read.coordinate_axis);
  EXPECT_TRUE(read.highlight);

  struct Case {
    ViewFeatures written;
    int projection;  // the camera's afterwards
  };
  const Case cases[] = {
      {{KestElectrics::Orthographic, false, true, false}, KestElectrics::Orthographic},
      {{KestElectrics::Perspective, true, false, true}, KestElectrics::Perspective},
      {{static_cast<KestElectrics::ProjectionType>(7), false, true, true}, KestElectrics::Perspective},
      {{static_cast<KestElectrics::ProjectionType>(-1), true, true, false}, KestElectrics::Perspective},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.written.projection));
    v.view_features_changed.emit(c.written);
    EXPECT_EQ(camera.GetProjection(), c.projection);
    EXPECT_EQ(f().toolMacroMode->isChecked(), c.written.macro_mode);
    EXPECT_EQ(f().toolCoordinateAxis->isChecked(), c.written.coordinate_axis);
    EXPECT_EQ(f().toolHighlight->isChecked(), c.written.highlight);
    EXPECT_EQ(v.view_features_requested.emit().projection, c.projection);
    // The documentation's view-state query reaches the View3D controller, which asks the
    // tool bar for the features.
    EXPECT_EQ(app->documentation_manager().get_view_state.emit().features.view_features,
              v.view_features_requested.emit());
  }
  f().toolMacroMode->setChecked(false);
  f().toolCoordinateAxis->setChecked(false);
  f().toolHighlight->setChecked(false);
}

// The two cubes with one stored clearance path, selected and drawn on the results tab.
void show_a_selected_path() {
  ASSERT_TRUE(Viewer::controller()->do_reset_and_import(kTwoCubes));
  {
    auto w = Viewer::controller()->session().write();
    KestElectrics::Domain& domain = w->current_domain();
    if (domain.configs().empty()) domain.configs().emplace_back(L"Configuration");
    const QuorlitexCore::DomainConfigKey key{domain.uid(), domain.configs().front().uid()};
    w->m_session_view.select_domain(key.domain);
    w->m_session_view.select_config(key.config);
    auto& paths = w->m_computation_results[key].paths;
    paths.push_back(QuorlitexCoreTest::stored_path(0, 1, 2.0, QuorlitexCore::kPathClearance, 0));
  }
  // The results tab, made when it becomes current, lists the paths anew, which empties the
  // selection: the path is selected once the tab exists.
  Viewer::controller()->ui()->tabWidget->setCurrentIndex(3);
  QTest::qWait(50);
  {
    auto w = Viewer::controller()->session().write();
    const auto selection = w->m_session_view.get_config_selection();
    auto& paths = w->m_computation_results[{*selection.domain, *selection.config}].paths;
    w->m_session_view.set_selected_paths({&paths.back()});
  }
  QTest::qWait(50);
}

// Applied options reach the computation controller (cores and both errors) and the View3D
// controller, which recolours the paths it draws, before the 3D view.
TEST_F(Viewer, AppliedOptionsReachTheComputationsAndThePathColours) {
  show_a_selected_path();
  auto& view3d = dynamic_cast<QuorlitexCore::View3D::View3DControllerImpl&>(app->view3d_controller());
  auto& computation =
      dynamic_cast<QuorlitexCore::ComputationControllerImpl&>(app->core().get_computation_controller());

  Options& options = app->options();
  // The options loaded at late initialisation already reached the computations.
  EXPECT_EQ(computation.thread_count, std::max(options.getPerformanceCores(), 1u));
  EXPECT_EQ(computation.clearance_error, options.getClearanceError());
  EXPECT_EQ(computation.creepage_error, options.getCreepageError());
  EXPECT_LT(computation.clearance_error, 10.0);
  const Options::OptionValues before = options.appliedValues();
  Options::OptionValues& edited = options.editedValues();
  edited = before;
  edited.PerformanceCores = 3;
  edited.ClearanceError = 0.25;
  edited.CreepageError = 1.5;
  bool has_clearance_colour = false;
  for (auto& entry : edited.ColorLegend)
    if (entry.key == L"ColorClearance") {
      entry.color[0] = 0.5f;
      entry.color[1] = 0.25f;
      entry.color[2] = 1.0f;
      has_clearance_colour = true;
    }
  ASSERT_TRUE(has_clearance_colour);
  KestRendering::Texture* const drawn = view3d.GetPathScene().path_color_texture();
  ASSERT_NE(drawn, nullptr);
  options.apply();
  EXPECT_EQ(computation.thread_count, 3u);
  EXPECT_EQ(computation.clearance_error, 0.25);
  EXPECT_EQ(computation.creepage_error, 1.5);

  app->make_view_current();
  // Recoloured in place, not rebuilt.
  ASSERT_EQ(view3d.GetPathScene().path_color_texture(), drawn);
  const auto texels = drawn->read_float_rgba();
  ASSERT_EQ(texels.size(), 8u);
  // The clearance colour darkened in row 0, as chosen in row 1.
  EXPECT_FLOAT_EQ(texels[0].x, 0.35f);
  EXPECT_FLOAT_EQ(texels[4].x, 0.5f);
  EXPECT_FLOAT_EQ(texels[4].y, 0.25f);
  EXPECT_FLOAT_EQ(texels[4].z, 1.0f);

  edited = before;
  options.apply();
  EXPECT_EQ(computation.clearance_error, before.ClearanceError);
}

// The 3D view's line widths reach the drawn paths: a screenshot's scale widens them while it
// is taken, the render quality's widths come back afterwards; the controller's path-window zoom
// is the path stencil's thickness; Z typed on the view zooms to the shown selected path.
TEST_F(Viewer, PathWidthsThicknessAndZoomFollowTheView) {
  show_a_selected_path();
  auto& view3d = dynamic_cast<QuorlitexCore::View3D::View3DControllerImpl&>(app->view3d_controller());
  Widget& view = *app->gl_widget();
  std::vector<std::pair<float, float>> drawn;
  KestEventSystem::Slot<void(float, float)> record([&](float, float) {
    const auto& s = view3d.GetPathScene().settings();
    drawn.emplace_back(s.selected_path_width, s.unselected_path_width);
  });
  view.lineWidthChanged.connect(record);
  QTemporaryDir dir;
  ASSERT_TRUE(view.GrabScreenshot(dir.filePath("shot.png"), false, {200, 100}, 3.0));
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(drawn.front(), std::make_pair(15.0f, 6.0f));
  // Back to the render quality's widths (5 f and 2 f, f at most 2).
  EXPECT_FLOAT_EQ(drawn.back().first, 2.5f * drawn.back().second);
  EXPECT_LE(drawn.back().first, 10.0f);

  const float zoom = view3d.GetWindowZoom(), thickness = app->path_stencil()->path_thickness;
  view3d.SetWindowZoom_slot.callback(20.0f);
  EXPECT_EQ(app->path_stencil()->path_thickness, 20.0f);
  view3d.SetWindowZoom(zoom);
  app->path_stencil()->path_thickness = thickness;

  const KestMath::BoundingBox path = view3d.GetPathBoundingBox();
  ASSERT_LE(path.xmin, path.xmax);
  app->picking().SetSelectionMode(SelectionMode::ElectricNet, false);
  ASSERT_EQ(app->picking().GetMode(), SelectionMode::ElectricNet);
  Camera& camera = view.GetCamera();
  for (int i = 0; i < 6; ++i) camera.Zoom(-4, view.width() / 2.0, view.height() / 2.0, view.width(), view.height());
  const auto far = camera.GetPosition();
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Z);
  QApplication::processEvents();
  EXPECT_NE(camera.GetPosition(), far);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// An entity chosen in a panel rebuilds the drawn paths; the id -1 changes nothing.
TEST_F(Viewer, ChosenEntityRebuildsThePathScene) {
  show_a_selected_path();
  auto& view3d = dynamic_cast<QuorlitexCore::View3D::View3DControllerImpl&>(app->view3d_controller());
  KestRendering::Texture* const drawn = view3d.GetPathScene().path_color_texture();
  ASSERT_NE(drawn, nullptr);
  KestEventSystem::Signal<void(const KestElectrics::ElectricEntityId&)> chosen;
  chosen.connect(app->entity_slot);
  chosen.emit(-1);
  EXPECT_EQ(view3d.GetPathScene().path_color_texture(), drawn);
  chosen.emit(2);
  EXPECT_NE(view3d.GetPathScene().path_color_texture(), drawn);
  EXPECT_NE(view3d.GetPathScene().path_color_texture(), nullptr);
}

// The path filter frames shown in the main window (the class has no meta object of its own);
// a gone tab's frames are hidden until their deferred deletion.
QList<PathFilterFrame*> path_filter_frames(QWidget& window) {
  QList<PathFilterFrame*> frames;
  for (QFrame* frame : window.findChildren<QFrame*>())
    if (auto* filter = dynamic_cast<PathFilterFrame*>(frame); filter && filter->isVisibleTo(&window))
      frames << filter;
  return frames;
}

// The results tab's net lists point into the session's nets. A file opened over a session with
// results replaces the session before any notification: at the first one after it (a listener
// connected ahead of the tab's frames sees it first) and all through the load's event loop,
// no net list of the tab keeps a row, however often the tab is painted.
TEST_F(Viewer, ResultNetListsNeverOutliveTheReplacedSession) {
  // Two potential-free nets: rows of the list of intermediate nets.
  const auto add_floating_nets = [] {
    show_a_selected_path();
    auto w = app->session().write();
    auto& nets = w->current_domain().electric_nets().nets();
    for (const wchar_t* name : {L"Floating Ä", L"Floating <b>B</b>"}) {
      nets.emplace_back(KestElectrics::ConductiveElementList{});
      nets.back().set_name(name);
      nets.back().set_kind_potential_free();
    }
  };
  const auto net_rows = [](const PathFilterFrame& frame) {
    const PathFilterProxies& p = frame.proxies();
    return std::array<int, 3>{p.sources->list().rowCount(), p.intermediates->list().rowCount(),
                              p.targets->list().rowCount()};
  };
  QStringList stale;
  const auto check_lists = [&](const QString& when) {
    for (PathFilterFrame* frame : path_filter_frames(*app->main_window())) {
      const std::array<int, 3> rows = net_rows(*frame);
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] != 0) stale << QStringLiteral("%1: net list %2 keeps %3 rows").arg(when).arg(i).arg(rows[i]);
    }
  };
  // The tab's frames are made after this listener: it runs ahead of them.
  ASSERT_TRUE(app->close_session(false));
  ASSERT_TRUE(path_filter_frames(*app->main_window()).isEmpty());
  bool await_replacement = false;
  KestEventSystem::Slot<void()> first_listener([&] {
    if (!await_replacement) return;
    const auto& nets = app->session().read().current_domain().electric_nets_const().nets();
    if (std::any_of(nets.begin(), nets.end(), [](const auto& net) { return net.name() == L"Floating Ä"; })) return;
    await_replacement = false;
    check_lists(QStringLiteral("first notification"));
  });
  app->session().changed.connect(first_listener);
  add_floating_nets();
  QTest::qWait(20);
  {
    const QList<PathFilterFrame*> frames = path_filter_frames(*app->main_window());
    ASSERT_EQ(frames.size(), 1);
    ASSERT_EQ(net_rows(*frames.front())[1], 2);
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int ticks = 0;
    stale.clear();
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      // Busy: the file loads, the reset's replacement is done and nothing notifies.
      if (!app->is_busy()) return;
      ++ticks;
      check_lists(QStringLiteral("load"));
      if (stale.isEmpty()) f().tabWidget->repaint();
    });
    await_replacement = true;
    probe.start();
    ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
    probe.stop();
    EXPECT_FALSE(await_replacement);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(stale.isEmpty()) << stale.join("\n").toStdString();
    // The session loaded again: the tab comes back with its lists.
    add_floating_nets();
    QTest::qWait(20);
    const QList<PathFilterFrame*> frames = path_filter_frames(*app->main_window());
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(net_rows(*frames.front())[1], 2);
  }
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// While a file loads, the worker installs the new session and then goes on with it: the
// results tab is made from it only once the load has ended, never from the event loop of
// the load's dialog, and then it is there.
TEST_F(Viewer, ResultsTabIsMadeOnlyOnceTheLoadHasEnded) {
  show_a_selected_path();
  QTemporaryDir dir;
  const QString path = dir.filePath("with_results.qxs3");
  QuorlitexCore::IO::save_qxs3({path.toStdString()}, app->session().read());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    int busy_ticks = 0;
    int made_while_busy = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (!app->is_busy()) return;
      ++busy_ticks;
      if (app->results_tab() && app->results_tab()->exists()) ++made_while_busy;
    });
    probe.start();
    ASSERT_TRUE(app->do_reset_and_import(path));
    probe.stop();
    EXPECT_GT(busy_ticks, 0);
    EXPECT_EQ(made_while_busy, 0);
    ASSERT_NE(app->results_tab(), nullptr);
    EXPECT_TRUE(app->results_tab()->exists());
    QTest::qWait(20);
    EXPECT_TRUE(app->results_tab()->exists());
  }
}

// The paths table of the results tab made by a load: its columns are as wide as a measure
// made after the load gives, and the replay of the tab's held restyle events measured its
// resize-to-contents column at most once before and once after its font was set.
TEST_F(Viewer, PathsTableColumnsAfterALoadAreAsWideAsAMeasureMadeNow) {
  show_a_selected_path();
  QTemporaryDir dir;
  const QString path = dir.filePath("with_results.qxs3");
  QuorlitexCore::IO::save_qxs3({path.toStdString()}, app->session().read());
  ASSERT_TRUE(app->do_reset_and_import(path));
  f().tabWidget->setCurrentIndex(3);
  QTest::qWait(20);
  // The view class has no meta object of its own: found among the tab's tree views.
  QList<PathsListView*> views;
  for (QTreeView* tree : f().tabResults->findChildren<QTreeView*>())
    if (auto* v = dynamic_cast<PathsListView*>(tree); v && v->isVisible()) views.push_back(v);
  ASSERT_EQ(views.size(), 1);
  std::size_t replay_measured = 0;
  for (PathsListView* view : views) {
    QHeaderView& header = *view->header();
    EXPECT_LE(view->replay_widths().replay_measured(), 2u);
    replay_measured += view->replay_widths().replay_measured();
    std::vector<int> after_load;
    for (int c = 0; c < header.count(); ++c) after_load.push_back(header.sectionSize(c));
    EXPECT_GT(header.sectionSize(PathsModel::kViolationColumn), 0);
    QMetaObject::invokeMethod(&header, "resizeSections");
    for (int c = 0; c < header.count(); ++c)
      EXPECT_EQ(header.sectionSize(c), after_load[static_cast<std::size_t>(c)]) << c;
  }
  EXPECT_GT(replay_measured, 0u);
}

// A load that makes the results tab does not notify for the tab itself: the visibility
// refresh's notification fills its frames, as a notification made afterwards leaves them.
// Counted are the notifications heard once the tab exists: with the results tab current
// before the load, the load's tab step notifies once more.
TEST_F(Viewer, ALoadFillsTheNewResultsTabWithOneNotification) {
  show_a_selected_path();
  QTemporaryDir dir;
  const QString path = dir.filePath("with_results.qxs3");
  QuorlitexCore::IO::save_qxs3({path.toStdString()}, app->session().read());
  struct Case {
    int tab_before;
    int heard;
  };
  for (const Case c : {Case{3, 2}, Case{0, 1}}) {
    SCOPED_TRACE(c.tab_before);
    f().tabWidget->setCurrentIndex(c.tab_before);
    int with_tab = 0;
    KestEventSystem::Slot<void()> counter([&] {
      if (app->results_tab() && app->results_tab()->exists()) ++with_tab;
    });
    app->session().changed.connect(counter);
    ASSERT_TRUE(app->do_reset_and_import(path));
    EXPECT_EQ(with_tab, c.heard);
    ASSERT_NE(app->results_tab(), nullptr);
    ASSERT_TRUE(app->results_tab()->exists());
    f().tabWidget->setCurrentIndex(3);
    QTest::qWait(20);
    QList<PathsListView*> views;
    for (QTreeView* tree : f().tabResults->findChildren<QTreeView*>())
      if (auto* v = dynamic_cast<PathsListView*>(tree); v && v->isVisible()) views.push_back(v);
    ASSERT_EQ(views.size(), 1u);
    const int rows = views.front()->model()->rowCount();
    app->session().notify();
    EXPECT_EQ(views.front()->model()->rowCount(), rows);
  }
}

// The nets panel keeps its four trees between refreshes. After each kind of change the trees
// the viewer shows on the nets tab answer as the trees of a panel made anew over the session:
// the same rows under the same parents with the same texts in every column.
TEST_F(Viewer, NetsPanelAnswersAsAPanelMadeAnewAfterEveryChange) {
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  f().tabWidget->setCurrentIndex(1);
  QTest::qWait(20);
  const auto answers = [](const QStandardItemModel& m) {
    QStringList out;
    const std::function<void(const QStandardItem*, const QString&)> walk = [&](const QStandardItem* parent,
                                                                             const QString& path) {
      const int rows = parent ? parent->rowCount() : m.rowCount();
      const int columns = parent ? parent->columnCount() : m.columnCount();
      out << path + QString(" rows %1").arg(rows);
      for (int r = 0; r < rows; ++r) {
        QString row = path + QString("/%1").arg(r);
        for (int c = 0; c < columns; ++c) {
          const QStandardItem* item = parent ? parent->child(r, c) : m.item(r, c);
          row += " | " + (item ? item->text() + " " + item->data(Qt::ToolTipRole).toString() : QString("-"));
        }
        out << row;
        const QStandardItem* first = parent ? parent->child(r, 0) : m.item(r, 0);
        if (first && first->hasChildren()) walk(first, path + QString("/%1").arg(r));
      }
    };
    walk(nullptr, "");
    return out;
  };
  QMainWindow other;
  Ui::Window other_form;
  other_form.setupUi(&other);
  const auto fresh_answers = [&] {
    auto undo = std::make_shared<UndoManager>([](bool, bool) {});
    UiNets fresh(&other_form, undo, app->session(), app->resources());
    UiNets::Hooks hooks;
    hooks.main_window = &other;
    hooks.workflow_step = [] { return 3; };
    fresh.SetHooks(std::move(hooks));
    fresh.initialize();
    fresh.refresh();
    std::vector<QStringList> out;
    for (int tree = 0; tree < 4; ++tree) out.push_back(answers(*fresh.Model(tree)));
    return out;
  };
  const auto shown_answers = [&] {
    std::vector<QStringList> out;
    for (int tree = 0; tree < 4; ++tree) out.push_back(answers(*app->preparation().GetUiNets().Model(tree)));
    return out;
  };
  const auto add_net = [](QuorlitexCore::Session& s, const wchar_t* name, bool potential) {
    auto& nets = s.current_domain().electric_nets();
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.nets().back().set_name(name);
    if (potential) nets.nets().back().set_kind_potential();
    else nets.nets().back().set_kind_grounded();
    nets.rebuild_entities();
  };
  const auto session = [&]() -> QuorlitexCore::Session& {
    return const_cast<QuorlitexCore::Session&>(app->session().read());
  };
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const std::vector<Change> changes = {
      {"nets added in a write",
       [&] {
         auto w = app->session().write();
         add_net(*w, L"Mains_L", true);
         add_net(*w, L"PE", false);
       }},
      {"a net renamed and its kind changed in a write",
       [&] {
         auto w = app->session().write();
         auto& net = w->current_domain().electric_nets().nets().back();
         net.set_name(L"PE_2");
         net.set_kind_potential_free();
         w->current_domain().electric_nets().rebuild_entities();
       }},
      {"a write with notifications blocked, then their end",
       [&] {
         {
           QuorlitexCore::NotificationBlocker blocker(app->session());
           add_net(*app->session().write(), L"N_blocked", true);
         }
         app->session().notify();
       }},
      {"a change beside the handle, then a notification",
       [&] {
         session().current_domain().electric_nets().nets().front().set_name(L"Renamed_first");
         session().current_domain().electric_nets().rebuild_entities();
         app->session().notify();
       }},
      {"a change while another tab is current, then the nets tab shown",
       [&] {
         f().tabWidget->setCurrentIndex(0);
         QTest::qWait(20);
         add_net(*app->session().write(), L"Late_net", false);
         QTest::qWait(20);
         f().tabWidget->setCurrentIndex(1);
       }},
      {"the session opened again", [&] {
         ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
         f().tabWidget->setCurrentIndex(1);
       }},
  };
  for (const Change& c : changes) {
    c.apply();
    QTest::qWait(20);
    EXPECT_EQ(shown_answers(), fresh_answers()) << c.name;
  }
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// The preparation's question whether assigned parts are hidden is answered by the check box.
TEST_F(Viewer, HiddenAssignedPartsFollowTheCheckBox) {
  KestEventSystem::Signal<bool()> query;
  query.connect(app->hide_assigned_parts_slot);
  for (const bool hidden : {true, false}) {
    f().hideAssignedParts->setChecked(hidden);
    EXPECT_EQ(query.emit(), hidden);
  }
}

// The View3D controller's path window switches the controller's path stencil on and off;
// the view keeps drawing with it.
TEST_F(Viewer, PathWindowDrivesThePathStencil) {
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  PathStencil* stencil = app->path_stencil();
  ASSERT_NE(stencil, nullptr);
  EXPECT_FALSE(stencil->IsOn());
  using KestGeometry::Vec3;
  app->view3d_controller().path_window_changed.emit(
      {KestElectrics::PathSegment(Vec3(0, 0, 0), Vec3(1, 0, 0))});
  EXPECT_TRUE(stencil->IsOn());
  const QImage frame = f().openGLWidget->grabFramebuffer();
  EXPECT_FALSE(frame.isNull());
  app->view3d_controller().path_window_changed.emit({});
  EXPECT_FALSE(stencil->IsOn());
  // The thickness of the drawn paths comes through its own slot: the controller's path-window
  // zoom, published when the window opened.
  EXPECT_EQ(stencil->path_thickness, app->view3d_controller().GetWindowZoom());
  KestEventSystem::Signal<void(float)> thickness;
  thickness.connect(app->path_thickness_slot);
  thickness.emit(3.5f);
  EXPECT_EQ(stencil->path_thickness, 3.5f);
  thickness.emit(2.0f);
  EXPECT_GT(app->manipulator_meshes().CylinderIndexCount(), 0u);  // loaded by late initialisation
}

TEST_F(Viewer, ZExitLogsOnceAndRemovesTheTrailFile) {
  QTemporaryDir trail;
  log()->open_trail_file_in(trail.path() + "/");
  const QString file = log()->trail_file_path();
  ASSERT_TRUE(QFile::exists(file));
  const PaneMark mark;
  EXPECT_TRUE(app->exit_application(true));
  QCloseEvent close;
  app->on_close(&close);
  EXPECT_TRUE(close.isAccepted());
  EXPECT_TRUE(app->exit_application(false));
  EXPECT_EQ(mark.since().count("Exiting..."), 1);
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(Viewer, ResultsTabComesAndGoesWithTheResults) {
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  QuorlitexCore::DomainConfigKey key;
  {
    auto w = app->session().write();
    KestElectrics::Domain& domain = w->current_domain();
    if (domain.configs().empty()) domain.configs().emplace_back(L"Configuration");
    key = {domain.uid(), domain.configs().front().uid()};
    w->m_session_view.select_domain(key.domain);
    w->m_session_view.select_config(key.config);
    w->m_computation_results[key];
  }
  QTest::qWait(50);  // the controller refreshes its panels after the notification
  ASSERT_NE(app->results_tab(), nullptr);
  EXPECT_TRUE(app->results_tab()->exists());
  EXPECT_NE(f().tabResults->layout(), nullptr);
  {
    auto w = app->session().write();
    w->m_computation_results.erase(key);
  }
  QTest::qWait(50);
  EXPECT_FALSE(app->results_tab()->exists());
  EXPECT_EQ(f().tabResults->layout(), nullptr);
}

}  // namespace
}  // namespace quorlitex
