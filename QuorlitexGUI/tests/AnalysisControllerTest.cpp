// The controller's analysis tab over the shown window, built as main builds it: the panel made
// after a load, its connections, the computation run (real engines on two_boxes_plate.qxs3 and
// a scripted computation controller), the configuration-changed reaction and the selection
// between entities and the nets of the 3D view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVector4D>

#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

#include "QuorlitexTestPaths.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ComputeFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextAdjustments.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextSelectors.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesView.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "electrics/src/Configurations/Config.h"
#include "foundation/events/ScopeGuard.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "foundation/tests/QtTestChecks.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

using KestElectrics::ComputationOptions;
using KestElectrics::ElectricEntityId;
using Ids = std::unordered_set<ElectricEntityId>;

const QString kFixtures = QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/");
const QString kPlate = kFixtures + "two_boxes_plate.qxs3";
const QString kPlateResults = kFixtures + "two_boxes_plate_results.qxs3";
const QString kPlateParts = kFixtures + "two_boxes_plate_parts.qxs3";
const QString kTwoCubes = kFixtures + "two_cubes.qxs3";

// Counts the session's notifications while it lives.
struct NotificationCount {
  explicit NotificationCount(QuorlitexCore::ActiveSession& session) { session.changed.connect(slot); }
  int count = 0;
  KestEventSystem::Slot<void()> slot{[this] { ++count; }};
};

// A computation controller whose run is scripted; it replaces the core's for one test.
class ScriptedComputation final : public QuorlitexCore::ComputationController {
 public:
  enum class Run { WaitForCancel, Throw, Finish };
  ScriptedComputation(Run run, const QuorlitexCore::ActiveSession& session) : run(run), session(session) {}

  void compute(QuorlitexCore::Session&, KestUtil::ProgressObserver& observer, const KestElectrics::ClearanceDebugModules*,
               const QuorlitexCore::ComputationRequest& request) override {
    ++calls;
    blocked_while_running = session.notifications_blocked();
    clearance_pairs = request.clearance_requests.size();
    creepage_pairs = request.creepage_requests.size();
    switch (run) {
      case Run::WaitForCancel:
        while (!observer.cancel_state().is_cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      case Run::Throw:
        throw std::runtime_error("engine failed");
      case Run::Finish:
        observer.finish(KestUtil::FinishState::Ok);
        return;
    }
  }
  void remove_current_results(QuorlitexCore::Session&) override {}
  void remove_current_domain_results(QuorlitexCore::Session&) override {}
  void remove_all_results(QuorlitexCore::Session&) override {}
  void apply_options(const QuorlitexCore::ComputationSettings&) override {}
  void mark_similar_paths(QuorlitexCore::Session&, std::uint64_t) override {}

  Run run;
  const QuorlitexCore::ActiveSession& session;
  int calls = 0;
  bool blocked_while_running = false;
  std::size_t clearance_pairs = 0, creepage_pairs = 0;
};

// The first child of the type (the panel's classes have no meta-object of their own).
template <class T>
T* find_widget(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* found = dynamic_cast<T*>(w)) return found;
  return nullptr;
}

// Runs `act` once on the visible progress dialog of the controller's run.
void on_progress_dialog(std::function<void(ProgressObserverQt&)> act) {
  auto* poll = new QTimer();
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<ProgressObserverQt*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      act(*dialog);
      return;
    }
  });
  poll->start();
}

class Analysis : public ShownController {
 protected:
  static const QuorlitexCore::Session& session() { return app->session().read(); }
  static ComputeFrame* compute_frame() { return find_widget<ComputeFrame>(f().tabAnalysis); }
  static const KestElectrics::Config& config() {
    return const_cast<QuorlitexCore::Session&>(session()).current_domain().configs().front();
  }
  // Loads a fixture and checks that it brought the panel.
  static void load(const QString& path) {
    ASSERT_TRUE(app->do_reset_and_import(path));
    ASSERT_NE(app->config_ui(), nullptr);
  }
};

TEST_F(Analysis, LoadingThePlateSessionBuildsThePanelOnTheAnalysisTab) {
  load(kPlate);
  EXPECT_EQ(f().tabWidget->currentIndex(), 2);  // workflow step 4
  EXPECT_EQ(app->config_ui()->parent(), f().tabAnalysis);
  EXPECT_EQ(f().tabAnalysis->layout(), app->config_ui()->top_layout());
  EXPECT_EQ(find_widget<ContextSelector>(f().tabAnalysis), nullptr);  // one context
  auto* selector = find_widget<ConfigSelector>(f().tabAnalysis);
  ASSERT_NE(selector, nullptr);
  ASSERT_EQ(selector->combo_box()->count(), 1);
  EXPECT_EQ(selector->combo_box()->itemText(0), "Default Configuration");
  ASSERT_NE(compute_frame(), nullptr);
  EXPECT_FALSE(compute_frame()->isVisible());
  EXPECT_TRUE(compute_frame()->isHidden());

  // Made once: a second call keeps the panel; a reset drops it.
  ConfigUI* panel = app->config_ui();
  app->create_config_ui();
  EXPECT_EQ(app->config_ui(), panel);
  app->reset(false);
  EXPECT_EQ(app->config_ui(), nullptr);
  EXPECT_EQ(f().tabAnalysis->layout(), nullptr);

  // Valid nets without a selected configuration give no panel either.
  load(kPlate);
  app->destroy_config_ui();
  {
    auto w = app->session().write();
    w->m_session_view.select_config(w->current_domain().configs().front().uid() + 1000);
  }
  app->create_config_ui();
  EXPECT_EQ(app->config_ui(), nullptr);

  // A session without valid nets gets no panel.
  ASSERT_TRUE(app->do_reset_and_import(kTwoCubes));
  EXPECT_EQ(app->config_ui(), nullptr);
  app->create_config_ui();
  EXPECT_EQ(app->config_ui(), nullptr);
}

// The rules table of the configuration panel, made during the load, measures each of its
// resize-to-contents columns once for the panel's held restyle events; after the load its
// columns are as wide as a measure made now gives, its rows are the model's and its first
// column stretches.
TEST_F(Analysis, RulesTableColumnsAfterALoadAreAsWideAsAMeasureMadeNow) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    load(kPlate);
    const QList<ContextDistanceRulesTreeView*> views =
        f().tabAnalysis->findChildren<ContextDistanceRulesTreeView*>();
    ASSERT_EQ(views.size(), 1);
    ContextDistanceRulesTreeView& view = *views.front();
    QHeaderView& header = *view.header();
    const int columns = view.rules_model().columnCount();
    ASSERT_GE(columns, 2);
    ASSERT_EQ(header.count(), columns);
    EXPECT_EQ(view.model()->rowCount(), view.rules_model().rowCount());
    EXPECT_GT(view.model()->rowCount(), 0);
    EXPECT_EQ(header.sectionResizeMode(0), QHeaderView::Stretch);
    // The replay of the panel's held restyle events measured each column once.
    EXPECT_EQ(view.replay_widths().replay_measured(), static_cast<std::size_t>(columns - 1));
    std::vector<int> after_load;
    for (int c = 0; c < columns; ++c) {
      EXPECT_EQ(header.sectionResizeMode(c), c == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents) << c;
      after_load.push_back(header.sectionSize(c));
    }
    const std::size_t before = view.replay_widths().measured();
    QMetaObject::invokeMethod(&header, "resizeSections");
    EXPECT_GT(view.replay_widths().measured(), before);
    for (int c = 1; c < columns; ++c) {
      EXPECT_EQ(header.sectionSize(c), after_load[static_cast<std::size_t>(c)]) << c;
      const int measured = static_cast<QAbstractItemView&>(view).sizeHintForColumn(c);
      EXPECT_GE(header.sectionSize(c), std::max(measured, header.minimumSectionSize())) << c;
    }
    EXPECT_EQ(header.sectionSize(0), after_load[0]);
  }
}

// The whole road: the hidden compute frame's button, the run on the real engines under the
// "Computing" dialog, the log, the stored paths and the results tab.
TEST_F(Analysis, ComputeAllSourcesRunsBothEnginesAndShowsTheResultsTab) {
  load(kPlate);
  ComputeFrame* frame = compute_frame();
  ASSERT_NE(frame, nullptr);
  frame->options_box()->clearance_box->setChecked(true);
  frame->options_box()->creepage_box->setChecked(true);
  QPushButton* all = frame->buttons_frame()->all_button;
  ASSERT_EQ(all->text(), "Compute All Sources");
  ASSERT_TRUE(all->isEnabled());

  int requested = 0;
  app->config_ui()->compute_requested.connect([&] { ++requested; });
  QString dialog_title;
  bool modal = false;
  int style = 0;
  on_progress_dialog([&](ProgressObserverQt& dialog) {
    dialog_title = dialog.form().title->text();
    modal = dialog.isModal();
    style = dialog.display_mode();
  });
  const PaneMark mark;
  all->click();

  EXPECT_EQ(requested, 1);
  ASSERT_TRUE(config().computation_options().has_value());
  const ComputationOptions& options = *config().computation_options();
  EXPECT_EQ(options.source_net_scope, ComputationOptions::AllSources);
  EXPECT_FALSE(options.source.has_value());
  EXPECT_EQ(options.variants, 7);
  EXPECT_EQ(dialog_title, "Computing");
  EXPECT_TRUE(modal);
  EXPECT_EQ(style, 3);  // both boxes are sources

  const QString lines = mark.since();
  const int start = lines.indexOf("Start creepage and clearance computation...");
  const int end = lines.indexOf("Computed creepage and clearance in ");
  EXPECT_GE(start, 0) << lines.toStdString();
  EXPECT_GT(end, start) << lines.toStdString();

  const QuorlitexCore::ComputationResults* results = QuorlitexCore::get_current_computation_results(session());
  ASSERT_NE(results, nullptr);
  int clearance = 0, creepage = 0;
  for (const QuorlitexCore::PathResult& path : results->paths) {
    EXPECT_NEAR(path.path.length, 4.0, 0.05)
        << path.first_entity << "-" << path.second_entity << " groove " << path.path.groove_width << " segments "
        << path.path.segments.size();
    ++(std::isinf(path.path.groove_width) ? clearance : creepage);
  }
  EXPECT_GT(clearance, 0);
  EXPECT_GT(creepage, 0);
  EXPECT_EQ(f().tabWidget->currentIndex(), 3);
  EXPECT_FALSE(app->session().notifications_blocked());
  EXPECT_FALSE(session().m_session_view.get_paths().empty());
}

// Runs of a scripted computation controller: the end line, the tab, what is created and the
// notifications, whatever ends the run.
TEST_F(Analysis, EveryEndOfARunWritesItsLineAndNotifiesOnce) {
  using Run = ScriptedComputation::Run;
  struct Case {
    const char* name;
    Run run;
    std::int32_t variants;
    const char* start;
    const char* end;
    int tab_after;
    int notifications;
  };
  const Case cases[] = {
      {"cancelled", Run::WaitForCancel, 7, "Start creepage and clearance computation...",
       "Creepage and clearance computation canceled after ", 2, 1},
      {"engine throws", Run::Throw, 7, "Start creepage and clearance computation...",
       "Creepage and clearance computation failed after ", 2, 1},
      // Finished: after the run, by the switch to the results tab and by the write handle.
      {"creepage only, finished", Run::Finish, 5, "Start creepage computation...", "Computed creepage in ", 3, 3},
      {"clearance only, cancelled", Run::WaitForCancel, 3, "Start clearance computation...",
       "Clearance computation canceled after ", 2, 1},
      // Nothing requested: the run still happens, without lines.
      {"no kind checked, finished", Run::Finish, 1, "", "", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(kPlate);
    ASSERT_EQ(f().tabWidget->currentIndex(), 2);
    {
      auto w = app->session().write();
      w->current_domain().configs().front().set_computation_options(
          ComputationOptions{ComputationOptions::AllSources, std::nullopt, c.variants});
    }
    ConfigUI* panel = app->config_ui();
    std::unique_ptr<QuorlitexCore::ComputationController> scripted =
        std::make_unique<ScriptedComputation>(c.run, app->session());
    auto& fake = static_cast<ScriptedComputation&>(*scripted);
    std::swap(app->core().computation_controller, scripted);
    const KestUtil::ScopeGuard restore([&] { std::swap(app->core().computation_controller, scripted); });

    if (c.run == Run::WaitForCancel)
      on_progress_dialog([](ProgressObserverQt& dialog) { dialog.form().cancel->click(); });
    const NotificationCount notified(app->session());
    const PaneMark mark;
    app->compute_slot.callback();

    EXPECT_EQ(fake.calls, 1);
    EXPECT_TRUE(fake.blocked_while_running);
    EXPECT_FALSE(app->session().notifications_blocked());
    EXPECT_EQ(fake.clearance_pairs > 0, (c.variants & 2) != 0);
    EXPECT_EQ(fake.creepage_pairs > 0, (c.variants & 4) != 0);
    const QString lines = mark.since();
    if (*c.start) {
      EXPECT_GE(lines.indexOf(c.start), 0) << lines.toStdString();
      EXPECT_GT(lines.indexOf(c.end), lines.indexOf(c.start)) << lines.toStdString();
    } else {
      EXPECT_FALSE(lines.contains("computation")) << lines.toStdString();
      EXPECT_FALSE(lines.contains("Computed")) << lines.toStdString();
    }
    EXPECT_EQ(f().tabWidget->currentIndex(), c.tab_after);
    EXPECT_EQ(notified.count, c.notifications);
    EXPECT_EQ(QuorlitexCore::get_current_computation_results(session()), nullptr);
    EXPECT_EQ(app->config_ui(), panel);
    EXPECT_EQ(f().tabWidget->count(), 4);
  }
}

// A request that cannot be built is reported, never thrown.
TEST_F(Analysis, ARequestThatCannotBeBuiltIsLoggedAndShown) {
  struct Case {
    const char* name;
    std::function<void(QuorlitexCore::Session&)> spoil;
  };
  const Case cases[] = {
      {"no computation options",
       [](QuorlitexCore::Session& s) { s.current_domain().configs().front().set_computation_options(std::nullopt); }},
      {"selected source scope without a source",
       [](QuorlitexCore::Session& s) {
         s.current_domain().configs().front().set_computation_options(
             ComputationOptions{ComputationOptions::SelectedSource, std::nullopt, 7});
       }},
      {"a configuration that is gone",
       [](QuorlitexCore::Session& s) {
         s.m_session_view.select_config(s.current_domain().configs().front().uid() + 1000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(kPlate);
    boxes.clear();
    c.spoil(*app->session().write());
    const PaneMark mark;
    EXPECT_NO_THROW(app->compute_slot.callback());
    EXPECT_TRUE(mark.since().contains("The computation cannot start")) << mark.since().toStdString();
    EXPECT_FALSE(mark.since().contains("Start "));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 2000);
    EXPECT_TRUE(boxes.front().contains("The computation cannot start"));
    EXPECT_EQ(f().tabWidget->currentIndex(), 2);
    EXPECT_FALSE(app->session().notifications_blocked());
  }
}

// An adjustment emits its change while its write handle is open; the reaction's handle nests
// inside it: the selected paths are emptied and the listeners hear of it once.
TEST_F(Analysis, AConfigurationChangeEmptiesTheSelectedPaths) {
  load(kPlateResults);
  const QuorlitexCore::ComputationResults* results = QuorlitexCore::get_current_computation_results(session());
  ASSERT_NE(results, nullptr);
  ASSERT_FALSE(results->paths.empty());
  app->core().set_selected_paths({&results->paths.front()});
  ASSERT_EQ(session().m_session_view.get_selected_paths().size(), 1u);

  auto* adjustments = find_widget<ContextAdjustmentsGroupBox>(f().tabAnalysis);
  ASSERT_NE(adjustments, nullptr);
  const NotificationCount notified(app->session());
  adjustments->widgets().groove_check->setChecked(!adjustments->widgets().groove_check->isChecked());
  EXPECT_TRUE(session().m_session_view.get_selected_paths().empty());
  EXPECT_EQ(notified.count, 1);

  // Any configuration change, by the panel's signal.
  app->core().set_selected_paths({&results->paths.front()});
  app->config_ui()->config_changed.emit();
  EXPECT_TRUE(session().m_session_view.get_selected_paths().empty());
}

// The panel's inputs and outputs reach the controller's slots.
TEST_F(Analysis, ThePanelsSignalsReachTheController) {
  load(kPlate);
  ConfigUI& ui = *app->config_ui();
  // Both requests open their modal windows; each is closed as soon as it shows.
  QStringList titles;
  const auto close_when_shown = [&titles] {
    QTimer::singleShot(0, [&titles] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      titles << modal->windowTitle();
      modal->close();
    });
  };
  close_when_shown();
  EXPECT_EQ(ui.altitude_correction_requested.emit(KestElectrics::AltitudeCorrection(L"Table", {{0, 101.3, 1.0}}), false),
            L"");
  close_when_shown();
  EXPECT_NO_THROW(ui.standard_tables_requested.emit());
  EXPECT_EQ(titles, (QStringList{"Altitude Correction Factors", "Standard Tables"}));
  EXPECT_NO_THROW(ui.source_changed.emit(-1));
  EXPECT_NO_THROW(ui.source_changed.emit(1));

  // The controller's selected entities reach the panel.
  Ids seen;
  ui.view_selection_changed.connect([&](const Ids& ids) { seen = ids; });
  app->selected_entities_signal.emit({1});
  EXPECT_EQ(seen, Ids{1});
}

TEST_F(Analysis, ChosenEntitiesSelectTheirNetsOnTheAnalysisAndResultsTabsOnly) {
  load(kPlate);
  struct Case {
    int tab;
    bool selects;
  };
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(c.tab);
    f().tabWidget->setCurrentIndex(c.tab);
    app->picking().ClearSelection();
    const SelectionMode mode = app->picking().GetMode();
    app->config_ui()->select_entities_requested.emit({1, 42});
    if (c.selects) {
      EXPECT_EQ(app->picking().GetMode(), SelectionMode::ElectricNet);
      EXPECT_EQ(app->picking().GetSelected(), std::set<int>{1});
    } else {
      EXPECT_EQ(app->picking().GetMode(), mode);
      EXPECT_TRUE(app->picking().GetSelected().empty());
    }
  }
}

// Picking a box in the 3D view in net mode reports its net's entity to the panel, whether the
// view draws the combined mesh (picked ids are faces) or the part meshes, as after an import
// (picked ids are global surfaces, which the nets hold).
TEST_F(Analysis, PickingABoxInNetModeReportsItsEntity) {
  struct Fixture {
    const QString& path;
    bool face_ids;
  };
  std::vector<Ids> reported;  // outlives every panel's connection
  for (const Fixture& fixture : {Fixture{kPlate, true}, Fixture{kPlateParts, false}}) {
    SCOPED_TRACE(fixture.path.toStdString());
    f().tabWidget->setCurrentIndex(0);  // as each test starts
    load(fixture.path);
    ASSERT_EQ(f().tabWidget->currentIndex(), 2);
    ASSERT_EQ(app->picking().GetMode(), SelectionMode::ElectricNet);
    ASSERT_NE(app->scene_renderer(), nullptr);
    ASSERT_EQ(app->scene_renderer()->UsesFaceIds(), fixture.face_ids);
    app->config_ui()->view_selection_changed.connect([&](const Ids& ids) { reported.push_back(ids); });

    Widget& view = *f().openGLWidget;
    const QImage frame = view.grabFramebuffer();
    const QMatrix4x4 vp = view.GetCamera().GetViewProjection();
    // The centres of box B (x 22..27) and box A (x 13..18), 5 mm high on the 2 mm plate.
    struct Case {
      QVector3D at;
      ElectricEntityId entity;
    };
    for (const Case& c : {Case{{24.5f, 10.0f, 4.5f}, 1}, Case{{15.5f, 10.0f, 4.5f}, 0}}) {
      SCOPED_TRACE(c.entity);
      const QVector4D clip = vp * QVector4D(c.at, 1.0f);
      const QPoint pixel(int((clip.x() / clip.w() + 1) / 2 * view.width()),
                         int((1 - clip.y() / clip.w()) / 2 * view.height()));
      ASSERT_TRUE(view.rect().contains(pixel)) << pixel.x() << "," << pixel.y();
      // The box is drawn there.
      const QColor seen = frame.pixelColor(pixel * frame.width() / view.width());
      EXPECT_FALSE(seen.red() > 250 && seen.green() > 250 && seen.blue() > 250) << pixel.x() << "," << pixel.y();
      reported.clear();
      QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, pixel);
      EXPECT_EQ(app->picking().GetSelected(), std::set<int>{c.entity});
      ASSERT_FALSE(reported.empty());
      EXPECT_EQ(reported.back(), Ids{c.entity});
    }
  }
}

// A session loaded while its tab is already current keeps that tab's selection mode, which the
// reset before the load had set back to parts; leaving the tab and coming back is not needed.
TEST_F(Analysis, LoadingOnTheAnalysisTabKeepsNetMode) {
  load(kPlate);
  ASSERT_EQ(f().tabWidget->currentIndex(), 2);
  for (const QString& path : {kPlateParts, kPlate}) {
    SCOPED_TRACE(path.toStdString());
    load(path);
    EXPECT_EQ(f().tabWidget->currentIndex(), 2);
    EXPECT_EQ(app->picking().GetMode(), SelectionMode::ElectricNet);
    EXPECT_TRUE(app->picking().GetSelected().empty());
    app->picking().SetSelection(SelectionMode::ElectricNet, {1}, 2);  // a selection to drop
  }
}

// A net selection in the 3D view reaches the panel as the entities of the selected nets.
TEST_F(Analysis, NetSelectionsReportTheirEntities) {
  load(kPlate);
  ASSERT_EQ(f().tabWidget->currentIndex(), 2);
  std::vector<Ids> reported;
  app->config_ui()->view_selection_changed.connect([&](const Ids& ids) { reported.push_back(ids); });
  for (const ElectricEntityId net : {1, 0}) {
    reported.clear();
    app->picking().SetSelection(SelectionMode::ElectricNet, {net}, 2);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), Ids{net});
  }

  // Other modes report nothing; a net selection matching no entity reports an empty set.
  reported.clear();
  app->report_selected_entities(SelectionMode::Part, {0});
  app->report_selected_entities(SelectionMode::Surface, {0});
  EXPECT_TRUE(reported.empty());
  app->report_selected_entities(SelectionMode::ElectricNet, {9});
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_TRUE(reported.front().empty());
}

TEST_F(Analysis, CuttingPlaneSurfacesRestoreTheModeFromBeforeTheFirst) {
  load(kPlate);
  app->picking().SetSelection(SelectionMode::ElectricNet, {0}, 3);
  app->select_cutting_plane_surface(3);
  EXPECT_EQ(app->picking().GetMode(), SelectionMode::Surface);
  EXPECT_EQ(app->picking().GetSelected(), std::set<int>{3});
  app->select_cutting_plane_surface(5);
  EXPECT_EQ(app->picking().GetSelected(), std::set<int>{5});
  app->select_cutting_plane_surface(std::nullopt);
  EXPECT_EQ(app->picking().GetMode(), SelectionMode::ElectricNet);
  EXPECT_TRUE(app->picking().GetSelected().empty());
  // Nothing saved: nothing happens.
  app->picking().SetSelection(SelectionMode::Part, {1}, 3);
  app->select_cutting_plane_surface(std::nullopt);
  EXPECT_EQ(app->picking().GetMode(), SelectionMode::Part);
  EXPECT_EQ(app->picking().GetSelected(), std::set<int>{1});
}

}  // namespace
}  // namespace quorlitex
