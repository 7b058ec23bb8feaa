// The road of an old session: the program started with an old processed session of the
// plate with two boxes (format 55) loads it, lists its two stored paths with their lengths and
// comments in the results tab; "Load Session" with a format 17 file then replaces it.
// Registered on its own under a 120 s limit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMatrix4x4>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVector4D>

#include <fstream>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/LegacyTwoBoxes.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/StartupSequence.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathCommentsFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTab.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/ProductStart.h"
#include "foundation/tests/QtTestChecks.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

// Starts the application with a session path on its command line, waits until the start-up
// sequence has loaded it, then loads a second session through the menu. Both files are written to
// a temporary folder first, and the paths given to the program are the ones looked for in the
// output pane and the window title. In between, the test reads the results rows, the comment of
// each selected row and single pixels of the 3D view. road_widget finds the widgets that the form
// does not name: it walks the children by dynamic_cast and returns null if none has the type.
template <class T>
T* road_widget(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* found = dynamic_cast<T*>(w)) return found;
  return nullptr;
}

TEST(LegacyRoad, OldSessionFromTheCommandLineThenLoadSession) {
  QTemporaryDir folder;
  QuorlitexCoreTest::LegacyTwoBoxes boxes = QuorlitexCoreTest::make_legacy_two_boxes();
  boxes.file.part_meshes = true;
  const QString v55 = QFileInfo(folder.filePath("v55_results.qxs")).absoluteFilePath();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program opens it.
  std::ofstream(v55.toStdString(), std::ios::binary)
      << QuorlitexCoreTest::write_legacy_processed_session(boxes.file).bytes;
  QuorlitexCoreTest::LegacySmallSession small;
  small.header.version = 17;
  const QString v17 = QFileInfo(folder.filePath("v17.qxs")).absoluteFilePath();
  std::ofstream(v17.toStdString(), std::ios::binary) << QuorlitexCoreTest::write_legacy_small_session(small).bytes;

  ProductStart product;
  ASSERT_NE(dynamic_cast<StandaloneLog*>(KestUtil::get_logger()), nullptr);
  Application* app = product.app;
  ASSERT_NE(app, nullptr);
  StartupServices& services = product.services;
  // A reference, not a copy: the check after the load also sees boxes raised since this line.
  const QStringList& message_boxes = product.message_boxes;
  // argv needs writable char pointers, so both texts live in named strings that outlast the call.
  std::string argument = v55.toStdString();
  std::string program = "viewer";
  char* argv[] = {program.data(), argument.data()};
  int mode = 1;
  ASSERT_TRUE(handle_command_line(2, argv, mode));
  News news;
  ImmediateUpdate update;
  StartupSequenceT<News, ImmediateUpdate, Application> sequence(news, update, *app);
  executeInEventLoop([app, &sequence] {
    app->after_late_initialization([&sequence] { sequence.continueAt(decltype(sequence)::Base); });
  });
  services.main_window->resize(1920, 1080);
  services.main_window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(services.main_window.get()));
  // Serves events until the load is through; all checks below rely on it. The 60 s here and the 30
  // s for the second load stay below the test's 120 s limit.
  QTRY_VERIFY_WITH_TIMEOUT(sequence.is_base_step_done(), 60000);
  Ui::Window& f = *app->ui();
  const QString pane = f.output->toPlainText();
  EXPECT_TRUE(pane.contains("Session " + v55 + " successfully loaded after")) << pane.toStdString();
  EXPECT_TRUE(message_boxes.empty()) << message_boxes.join("|").toStdString();

  // The results tab is current and lists both paths with the written lengths.
  QApplication::processEvents();
  ASSERT_NE(app->results_tab(), nullptr);
  ASSERT_TRUE(app->results_tab()->exists());
  EXPECT_EQ(f.tabWidget->currentWidget(), f.tabResults);
  auto* view = road_widget<PathsListView>(f.tabResults);
  ASSERT_NE(view, nullptr);
  QAbstractItemModel& rows = *view->model();
  ASSERT_EQ(rows.rowCount(), 2);
  // Columns are found by their header text, so their order may change; -1 remains if a header is
  // missing and fails the asserts below.
  int length_column = -1, type_column = -1;
  for (int c = 0; c < rows.columnCount(); ++c) {
    if (rows.headerData(c, Qt::Horizontal).toString() == "Length (mm)") length_column = c;
    if (rows.headerData(c, Qt::Horizontal).toString() == "Path Type") type_column = c;
  }
  ASSERT_GE(length_column, 0);
  ASSERT_GE(type_column, 0);
  auto* comments = road_widget<PathCommentsFrame>(f.tabResults);
  ASSERT_NE(comments, nullptr);
  QStringList types;
  for (int r = 0; r < 2; ++r) {
    bool ok = false;
    // Accepts 3.995 to 4.005. A text that is no number gives 0 and leaves ok false.
    EXPECT_NEAR(rows.index(r, length_column).data().toString().toDouble(&ok), 4.0, 0.005);
    EXPECT_TRUE(ok);
    const QString type = rows.index(r, type_column).data().toString();
    types << type;
    // Replaces the selection with the whole row r, so the single comment widget expected below
    // belongs to this row alone.
    view->selectionModel()->select(rows.index(r, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::processEvents();
    ASSERT_EQ(comments->comment_widgets().size(), 1u) << type.toStdString();
    const QString text = comments->comment_widgets().begin()->second->text_view()->toPlainText();
    // The row order is not assumed: the row's own type picks the expected comment. A type other
    // than the two would be held against the creepage text, and the sorted list below would fail
    // too.
    EXPECT_EQ(text, type == "Clearance" ? QuorlitexCoreTest::kLegacyClearanceComment
                                        : QuorlitexCoreTest::kLegacyCreepageComment)
        << type.toStdString();
  }
  types.sort();
  EXPECT_EQ(types, QStringList({"Clearance", "Creepage"}));
  view->selectionModel()->clearSelection();
  QApplication::processEvents();

  // The 3D view frames the model: both box tops are drawn, in another colour than the plate
  // beside them and the background.
  const QImage frame = f.openGLWidget->grabFramebuffer();
  ASSERT_FALSE(frame.isNull());
  const QMatrix4x4 vp = f.openGLWidget->GetCamera().GetViewProjection();
  // Projects a model point to an image pixel. Dividing by w gives -1 to 1 on both axes; y is
  // flipped because image rows count downwards. In an 800 by 600 frame, (0.5, 0.5) becomes x = 1.5
  // / 2 * 800 = 600 and y = 0.5 / 2 * 600 = 150.
  auto pixel = [&frame, &vp](const QVector3D& p) {
    const QVector4D clip = vp * QVector4D(p, 1.0f);
    return QPoint(int((clip.x() / clip.w() + 1) / 2 * frame.width()),
                  int((1 - clip.y() / clip.w()) / 2 * frame.height()));
  };
  const QPoint plate = pixel(QVector3D(4.0f, 4.0f, 2.0f));
  // Must come before the pixel is read: outside the image pixelColor returns an invalid colour,
  // which differs from white and would pass the next check.
  ASSERT_TRUE(frame.rect().contains(plate)) << plate.x() << "," << plate.y();
  const QColor plate_colour = frame.pixelColor(plate);
  EXPECT_NE(plate_colour, QColor(Qt::white));
  for (const QVector3D top : {QVector3D(15.5f, 10.0f, 7.0f), QVector3D(24.5f, 10.0f, 7.0f)}) {
    const QPoint at = pixel(top);
    ASSERT_TRUE(frame.rect().contains(at)) << top.x() << ": " << at.x() << "," << at.y();
    const QColor seen = frame.pixelColor(at);
    EXPECT_NE(seen, QColor(Qt::white)) << top.x();
    EXPECT_NE(seen, plate_colour) << top.x() << ": " << seen.name().toStdString();
  }

  // "Load Session" with the format 17 file replaces the session.
  QTimer::singleShot(0, [v17] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->selectFile(v17);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  f.actionLoadSession->trigger();
  // The pane may still hold the first load's message, so the text looked for includes the second
  // path.
  QTRY_VERIFY_WITH_TIMEOUT(f.output->toPlainText().contains("Session " + v17 + " successfully loaded after"), 30000);
  const QuorlitexCore::Session& session = app->session().get_session();
  ASSERT_EQ(session.m_model.m_parts.size(), 2u);
  EXPECT_EQ(session.m_model.m_parts[0].name, "Board");
  // The first session listed two paths, so an empty list shows that its results went with it.
  EXPECT_TRUE(session.m_computation_results.empty());
  EXPECT_EQ(services.main_window->windowTitle(), "Quorlitex Viewer 3.016 - " + v17);
}

}  // namespace
}  // namespace quorlitex
