// The results tab on the computed plate session, end to end: the tab made after the load, its
// rows and statistics, a selected path drawn in the 3D view, the visualization controls, path
// views and comments that follow the selection, the clipboard, the tab deleted and made again
// as the chosen configuration loses or has results, and the path filters that the table and
// the 3D view follow.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSurfaceFormat>
#include <QTimer>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVector4D>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <cmath>

#include "QuorlitexTestPaths.h"
#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathCommentsFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/FilterComboBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFeaturesFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterStateFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathViews.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTab.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "electrics/src/Configurations/Config.h"
#include "QuorlitexGUI/tests/FilterBoxClicks.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "foundation/tests/QtTestChecks.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

// Both tests import this stored session afresh, so filters, selections and configurations changed
// by one do not reach the other.
const QString kPlateResults =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate_results.qxs3");

template <class T>
T* find_widget(QWidget* root) {
  // The first widget of the type, or of a class derived from it, is returned, and null if there is
  // none. The tests also use the null to see that a deleted view is gone.
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* found = dynamic_cast<T*>(w)) return found;
  return nullptr;
}

// The point halfway along the path.
QVector3D path_midpoint(const QuorlitexCore::PathResult& path) {
  // The first pass adds up the length, the second walks until the remaining half falls within a
  // segment. With segments of 1 and 3 the half is 2; the first leaves 1, and the second is entered
  // at t = 1/3.
  double total = 0;
  for (const auto& s : path.path.segments) total += std::hypot(s.end.x - s.start.x, s.end.y - s.start.y, s.end.z - s.start.z);
  double left = total / 2;
  for (const auto& s : path.path.segments) {
    const double length = std::hypot(s.end.x - s.start.x, s.end.y - s.start.y, s.end.z - s.start.z);
    // The test for a positive length keeps a segment of length zero from causing a division by
    // zero when nothing is left to walk.
    if (length >= left && length > 0) {
      const double t = left / length;
      return QVector3D(float(s.start.x + t * (s.end.x - s.start.x)), float(s.start.y + t * (s.end.y - s.start.y)),
                       float(s.start.z + t * (s.end.z - s.start.z)));
    }
    left -= length;
  }
  // This is reached if no segment qualified, for example when they all have length zero. The path
  // needs at least one segment, since back() on an empty list is undefined.
  const auto& last = path.path.segments.back().end;
  return QVector3D(float(last.x), float(last.y), float(last.z));
}

class ResultsRoad : public ShownController {
 protected:
  static const QuorlitexCore::Session& session() { return app->session().read(); }

  static void click_entry(FilterComboBox* box, const QString& text) { test::click_filter_entry(box, text); }

  // Whether a pixel of the square of `radius` around the point has the colour in one of the
  // shades within a tolerance (selected paths are drawn at 1.0, the others at 0.7).
  static bool shows_colour(const QImage& frame, QPoint at, const KestUtil::Color& colour,
                           std::initializer_list<float> shades, int radius = 3) {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        const QColor seen = frame.pixelColor(at + QPoint(dx, dy));
        for (const float shade : shades) {
          // The three channels must fit the same shade in the same pixel, within 24 of 255. For a
          // channel at full strength, shade 1.0 accepts 231 and up and shade 0.7 accepts 155 to
          // 202, so a selected path is not taken for an unselected one.
          const auto near = [&](int channel, float value) { return std::abs(channel - value * shade * 255) <= 24; };
          if (near(seen.red(), colour.r) && near(seen.green(), colour.g) && near(seen.blue(), colour.b)) return true;
        }
      }
    return false;
  }
};

TEST_F(ResultsRoad, ThePlateSessionsResultsListSelectDrawCopyAndFollowTheConfiguration) {
  ASSERT_TRUE(app->do_reset_and_import(kPlateResults));
  f().tabWidget->setCurrentIndex(3);
  QApplication::processEvents();

  // The tab and its rows: the stored paths.
  ASSERT_NE(app->results_tab(), nullptr);
  // The tab object and its widgets are separate: the object is still asked after the widgets have
  // been deleted further down, and exists() tells which state it is in.
  ASSERT_TRUE(app->results_tab()->exists());
  auto* view = find_widget<PathsListView>(f().tabResults);
  ASSERT_NE(view, nullptr);
  const QuorlitexCore::ComputationResults* results = QuorlitexCore::get_current_computation_results(session());
  ASSERT_NE(results, nullptr);
  ASSERT_FALSE(results->paths.empty());
  // This reference belongs to the first view's model and must not be used once the tab has been
  // deleted below.
  QAbstractItemModel& rows = *view->model();
  ASSERT_EQ(rows.rowCount(), int(session().m_session_view.get_paths().size()));
  ASSERT_GT(rows.rowCount(), 0);
  // Columns are found by their titles, so the test does not depend on their order. A missing title
  // is reported as a failure and column 0 is returned, which lets the rest of the test run on.
  const auto column = [&](const char* title) {
    for (int c = 0; c < rows.columnCount(); ++c)
      if (rows.headerData(c, Qt::Horizontal).toString() == title) return c;
    ADD_FAILURE() << "no column " << title;
    return 0;
  };
  const int type = column("Path Type"), length = column("Length (mm)"), id = column("Id");
  QStringList types;
  // -1 means that no clearance row has been seen; the first one found is kept and used for the
  // selection later.
  int clearance_row = -1;
  for (int r = 0; r < rows.rowCount(); ++r) {
    const QString text = rows.index(r, type).data().toString();
    types << text;
    if (text == "Clearance" && clearance_row < 0) clearance_row = r;
    const QString row_id_text = rows.index(r, column("Id")).data().toString();
    // Ids are compared in their formatted form, as the table shows them, so a row that belongs to
    // no stored path is caught.
    EXPECT_TRUE(std::any_of(results->paths.begin(), results->paths.end(), [&](const QuorlitexCore::PathResult& p) {
      return QString::fromStdString(QuorlitexCore::format_path_id(p.path_id)) == row_id_text;
    })) << row_id_text.toStdString();
    bool ok = false;
    const double value = rows.index(r, length).data().toString().toDouble(&ok);
    EXPECT_TRUE(ok) << rows.index(r, length).data().toString().toStdString();
    EXPECT_NEAR(value, 4.0, 0.05) << r;
  }
  EXPECT_TRUE(types.contains("Clearance")) << types.join(",").toStdString();
  EXPECT_TRUE(types.contains("Creepage")) << types.join(",").toStdString();
  // Together with the two checks before, this says that both kinds occur and that no other text
  // appears in the column.
  for (const QString& t : types) EXPECT_TRUE(t == "Clearance" || t == "Creepage") << t.toStdString();
  ASSERT_GE(clearance_row, 0);

  // The statistics line: every path meets its requirement.
  auto* frame = find_widget<PathsListFrame>(f().tabResults);
  ASSERT_NE(frame, nullptr);
  QStringList labels;
  for (QLabel* label : frame->findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("Total %1").arg(rows.rowCount())))
      << labels.join("|").toStdString();
  EXPECT_TRUE(labels.contains("Minor 0")) << labels.join("|").toStdString();

  // The clearance path of the row and its midpoint on screen.
  const QString row_id = rows.index(clearance_row, id).data().toString();
  // The pointer goes into the stored results and is later compared with the selected path by
  // address, so the loop must run over references and not over copies.
  const QuorlitexCore::PathResult* clearance = nullptr;
  for (const QuorlitexCore::PathResult& path : results->paths)
    if (QString::fromStdString(QuorlitexCore::format_path_id(path.path_id)) == row_id) clearance = &path;
  ASSERT_NE(clearance, nullptr) << row_id.toStdString();
  // An infinite groove width marks the clearance path; the filter test picks its path by this
  // property alone.
  ASSERT_TRUE(std::isinf(clearance->path.groove_width));
  Widget& gl = *f().openGLWidget;
  const KestUtil::Color colour = app->options().getColor("ColorClearance");
  const QMatrix4x4 vp = gl.GetCamera().GetViewProjection();
  const QVector4D clip = vp * QVector4D(path_midpoint(*clearance), 1.0f);
  // Dividing by w gives -1 to 1 on both axes. Screen rows grow downwards, so y is turned over: 1
  // becomes row 0, and the view's centre in a widget of 800 by 600 becomes (400, 300).
  const QPoint pixel(int((clip.x() / clip.w() + 1) / 2 * gl.width()), int((1 - clip.y() / clip.w()) / 2 * gl.height()));
  ASSERT_TRUE(gl.rect().contains(pixel)) << pixel.x() << "," << pixel.y();
  const QImage before = gl.grabFramebuffer();
  // The grabbed picture can have more pixels than the widget has units on a scaled display. With a
  // frame of 1600 for a widget of 800, the position 400 becomes 800.
  const QPoint at = pixel * before.width() / gl.width();
  // Unselected paths of the list are drawn, dimmed; the selected shade is not there yet.
  EXPECT_FALSE(shows_colour(before, at, colour, {1.0f})) << before.pixelColor(at).name().toStdString();

  // Selecting the row selects the path alone, enables the controls, lists the views and no comment.
  auto* features = find_widget<PathFeaturesFrame>(f().tabResults);
  ASSERT_NE(features, nullptr);
  auto* highlight = features->findChild<QCheckBox*>();
  // With at least one check box known to be there, the loop over the check boxes below cannot pass
  // merely because it had nothing to visit.
  ASSERT_NE(highlight, nullptr);
  // One cell is enough, as the Rows flag extends the selection to the whole row. ClearAndSelect
  // drops whatever was selected before, which the check for exactly one path relies on.
  view->selectionModel()->select(rows.index(clearance_row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QApplication::processEvents();
  const auto selected = session().m_session_view.get_selected_paths();
  ASSERT_EQ(selected.size(), 1u);
  // The address is compared, so the session must hand out the stored path itself and not an equal
  // one.
  EXPECT_EQ(*selected.begin(), clearance);
  for (QCheckBox* box : features->findChildren<QCheckBox*>()) EXPECT_TRUE(box->isEnabled()) << box->text().toStdString();
  for (QPushButton* button : features->findChildren<QPushButton*>())
    EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
  auto* views = find_widget<PathViewTreeView>(f().tabResults);
  ASSERT_NE(views, nullptr);
  QStringList view_names;
  // The names of the views are in column 1 of this model.
  for (int r = 0; r < views->model()->rowCount(); ++r) view_names << views->model()->index(r, 1).data().toString();
  EXPECT_EQ(view_names, QStringList({"Global", "Local"}));
  auto* comments = find_widget<PathCommentsFrame>(f().tabResults);
  ASSERT_NE(comments, nullptr);
  EXPECT_TRUE(comments->comment_widgets().empty());

  const QImage after = gl.grabFramebuffer();
  // The position computed before the selection is used again, which holds only as long as
  // selecting a path leaves the camera where it is.
  EXPECT_TRUE(shows_colour(after, at, colour, {1.0f})) << after.pixelColor(at).name().toStdString();

  // Copy: the block of the path, starting with its id.
  QToolButton* copy = nullptr;
  // The copy button is recognised as the tool button with a tooltip; if several had one, the last
  // would be taken.
  for (QToolButton* button : frame->findChildren<QToolButton*>())
    if (!button->toolTip().isEmpty()) copy = button;
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->isEnabled());
  // Clearing first keeps text left on the clipboard from an earlier copy from passing the check.
  QGuiApplication::clipboard()->clear();
  copy->click();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith("[" + row_id + "]")) << copied.toStdString();

  // A configuration without results deletes the tab; one with results makes it again. The
  // first tab's models go with it.
  const int row_count = rows.rowCount();
  auto* selector = find_widget<ConfigSelector>(f().tabAnalysis);
  ASSERT_NE(selector, nullptr);
  // The new configuration is added through the selector's model, and the refresh afterwards brings
  // it into the combo box; without that, findText would return -1 and the checks below would stop
  // the test.
  selector->model().add_configuration(L"Empty", std::nullopt);
  selector->refresh();
  QComboBox* combo = selector->combo_box();
  const int empty_row = combo->findText("Empty");
  const int default_row = combo->findText("Default Configuration");
  ASSERT_GE(empty_row, 0);
  ASSERT_GE(default_row, 0);
  // The default is chosen explicitly first, whatever row the refresh left current. A combo box
  // reports only changes of its index, so the step to the empty configuration has to be a real
  // change.
  combo->setCurrentIndex(default_row);
  QApplication::processEvents();
  combo->setCurrentIndex(empty_row);
  QApplication::processEvents();
  EXPECT_EQ(QuorlitexCore::get_current_computation_results(session()), nullptr);
  // exists() turns false at once, while the widgets may still be in the tree until the event loop
  // deletes them. The next check therefore polls for up to two seconds instead of looking once.
  EXPECT_FALSE(app->results_tab()->exists());
  // Its widgets go with the next pass of the event loop.
  QTRY_VERIFY_WITH_TIMEOUT(find_widget<PathsListView>(f().tabResults) == nullptr, 2000);
  combo->setCurrentIndex(default_row);
  QApplication::processEvents();
  EXPECT_NE(QuorlitexCore::get_current_computation_results(session()), nullptr);
  EXPECT_TRUE(app->results_tab()->exists());
  // The view has to be looked up again, because the earlier pointer belonged to the deleted
  // widgets.
  auto* again = find_widget<PathsListView>(f().tabResults);
  ASSERT_NE(again, nullptr);
  // The count was saved before the first model went away; the new table must list as many rows
  // from the same results.
  EXPECT_EQ(again->model()->rowCount(), row_count);
}

TEST_F(ResultsRoad, FiltersOfThePlateSessionNarrowTheTableAndThe3DView) {
  ASSERT_TRUE(app->do_reset_and_import(kPlateResults));
  f().tabWidget->setCurrentIndex(3);
  QApplication::processEvents();
  auto* view = find_widget<PathsListView>(f().tabResults);
  auto* filters = find_widget<PathFilterFrame>(f().tabResults);
  ASSERT_TRUE(view && filters);
  QAbstractItemModel& rows = *view->model();
  const int all = rows.rowCount();
  // More than one row is needed for the later checks, where a filter has to keep some rows and
  // drop others.
  ASSERT_GT(all, 1);
  const auto column = [&](const char* title) {
    for (int c = 0; c < rows.columnCount(); ++c)
      if (rows.headerData(c, Qt::Horizontal).toString() == title) return c;
    ADD_FAILURE() << "no column " << title;
    return 0;
  };
  const auto column_texts = [&](const char* title) {
    QStringList out;
    // The texts are read from the model on each call, so the same helper shows the rows left after
    // the filter set last.
    for (int r = 0; r < rows.rowCount(); ++r) out << rows.index(r, column(title)).data().toString();
    return out;
  };
  const auto& boxes = filters->boxes();
  // The filter boxes are taken by position, 5 for the source and 8 for the path type. A change in
  // their order breaks the test here; the placeholder "Source", checked after the clearing,
  // confirms the first of the two.
  FilterComboBox* sources = boxes[5];
  FilterComboBox* path_types = boxes[8];

  // The clearance path's midpoint on screen, drawn dimmed while listed.
  const QuorlitexCore::PathResult* clearance = nullptr;
  for (const auto& entry : session().m_session_view.get_paths())
    if (std::isinf(entry.path->path.groove_width)) clearance = entry.path;
  ASSERT_NE(clearance, nullptr);
  Widget& gl = *f().openGLWidget;
  const KestUtil::Color colour = app->options().getColor("ColorClearance");
  const QVector4D clip = gl.GetCamera().GetViewProjection() * QVector4D(path_midpoint(*clearance), 1.0f);
  const QPoint pixel(int((clip.x() / clip.w() + 1) / 2 * gl.width()), int((1 - clip.y() / clip.w()) / 2 * gl.height()));
  ASSERT_TRUE(gl.rect().contains(pixel));
  // A new frame is grabbed on each call, at a position worked out once, so the camera must not
  // move during the test. Only the shade 0.7 counts, because nothing is selected here.
  const auto drawn = [&] {
    const QImage frame = gl.grabFramebuffer();
    return shows_colour(frame, pixel * frame.width() / gl.width(), colour, {0.7f});
  };
  // The path must be visible before any filter is set, or its absence further down would prove
  // nothing.
  ASSERT_TRUE(drawn());

  // One source: every path of the plate runs between the two boxes, so all stay listed.
  click_entry(sources, "Box A");
  EXPECT_EQ(session().m_path_filter_state.specifications.sources.size(), 1u);
  EXPECT_EQ(rows.rowCount(), all);
  EXPECT_EQ(sources->filter_line_edit()->placeholderText(), "Box A");
  for (int r = 0; r < rows.rowCount(); ++r) {
    // Both ends are joined before the search, since the chosen box may be either the source or the
    // target of a listed path.
    const QString ends = rows.index(r, column("Source")).data().toString() + rows.index(r, column("Target")).data().toString();
    EXPECT_TRUE(ends.contains("Box A")) << ends.toStdString();
  }
  EXPECT_TRUE(drawn());
  // Creepage only: the clearance rows and the clearance path go.
  click_entry(path_types, "Creepage");
  // The source filter is still set, so these rows meet both conditions at once.
  EXPECT_GT(rows.rowCount(), 0);
  EXPECT_LT(rows.rowCount(), all);
  for (const QString& type : column_texts("Path Type")) EXPECT_EQ(type, "Creepage");
  EXPECT_FALSE(drawn());
  // A minimum above every path's 4.0 mm leaves none.
  QDoubleSpinBox* minimum = nullptr;
  if (auto* lengths = find_widget<PathFilterDistanceFrame>(f().tabResults)) minimum = lengths->minimum_spin_box();
  ASSERT_NE(minimum, nullptr);
  // The limit of 4.1 lies just above the 4.0 of the stored paths, so the length alone empties the
  // table although the rows pass the other two filters.
  minimum->setValue(4.1);
  EXPECT_EQ(rows.rowCount(), 0);

  // "Clear" lists every path again, and the view draws them.
  QPushButton* clear = nullptr;
  for (QPushButton* b : filters->findChildren<QPushButton*>())
    if (b->text() == "Clear") clear = b;
  ASSERT_NE(clear, nullptr);
  // One click has to undo the three filters set so far; the checks below look at the rows, the
  // stored specification, the minimum and the placeholder, so a control left with its old value is
  // noticed.
  clear->click();
  QApplication::processEvents();
  EXPECT_EQ(rows.rowCount(), all);
  EXPECT_TRUE(session().m_path_filter_state.specifications.sources.empty());
  EXPECT_EQ(minimum->value(), 0.0);
  EXPECT_EQ(sources->filter_line_edit()->placeholderText(), "Source");
  EXPECT_TRUE(drawn());

  // Clearance only: the clearance rows stay and its path is still drawn.
  click_entry(path_types, "Clearance");
  EXPECT_GT(rows.rowCount(), 0);
  EXPECT_LT(rows.rowCount(), all);
  for (const QString& type : column_texts("Path Type")) EXPECT_EQ(type, "Clearance");
  EXPECT_TRUE(drawn());

  // Saving the filter as "S1" lists it in the state menu and makes it current.
  auto* states = find_widget<PathFilterStateFrame>(f().tabResults);
  ASSERT_NE(states, nullptr);
  // The timer is set before the save because that call is expected to return only when its dialog
  // has closed; the callback then runs in the dialog's event loop. A failed ASSERT in it leaves
  // only the callback.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setText("S1");
    for (auto* b : dialog->findChildren<QPushButton*>())
      if (b->text() == "OK") b->click();
    // If OK did not close the dialog, it is rejected here so that the save call can return. The
    // check of the name then fails, where the test would otherwise hang.
    if (dialog->isVisible()) dialog->reject();
  });
  states->save_new_path_filter_state();
  EXPECT_EQ(session().m_path_filter_state.name, L"S1");
  // The menu is built for the caller, and the smart pointer deletes it at the end of the test.
  std::unique_ptr<QMenu> menu(states->build_path_filter_state_menu());
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  // The separators and the three fixed actions, told apart by their addresses, are left out, which
  // leaves the entries of the saved states.
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a != &states->create_action() && a != &states->overwrite_action() &&
        a != &states->delete_action())
      entries << a->text();
  EXPECT_TRUE(entries.contains("S1")) << entries.join(",").toStdString();
  // Overwriting needs a current saved state, which exists now that "S1" has been stored.
  EXPECT_TRUE(states->overwrite_action().isEnabled());
  // Saving must leave the filter in force: the table still lists clearance rows only.
  for (const QString& type : column_texts("Path Type")) EXPECT_EQ(type, "Clearance");
}

}  // namespace
}  // namespace quorlitex
