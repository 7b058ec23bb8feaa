/*
 * Builds the controller behind the main window and answers its window events. The constructor
 * takes the session and the core out of the start-up services, keeps references to the rest, and
 * then cuts the form down to what the viewer offers by hiding, unhooking or deleting widgets. Once
 * the 3D view has a context, late_initialize loads the options and passes on the log lines held
 * back so far. The destructor releases the owned parts in a fixed order under that context, so the
 * services must outlive the controller.
 */
#include "QuorlitexGUI/src/Standalone/GUI/Application.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QMetaType>
#include <QOpenGLContext>
#include <QSettings>
#include <QSplitter>
#include <QTreeView>

#include <string>

#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/BoundingBox.h"
#include "ui_Window.h"

namespace quorlitex {

Base* Base::create(StartupServices& services) {
  // A refused call leaves the services untouched, because the session and the core are moved out
  // only inside the constructor.
  if (exists()) return nullptr;
  auto* controller = new Application(services);
  // Registration follows construction, so code that the constructor runs still finds no controller
  // through Base::instance().
  set_instance(controller);
  return controller;
}

// Members are set in the order the header declares them, not in the order of this list. Moving the
// session pointer leaves the session at its address, so references to it handed out while the core
// was built stay valid. The services must hold at least one progress factory, since the front one
// is shared here.
Application::Application(StartupServices& s)
    : QObject(nullptr),
      main(*s.main_window),
      form(s.main_window->ui()),
      active(std::move(s.active_session)),
      options_(*s.options),
      settings_store(*s.settings),
      qt_resources(*s.resources),
      widget_factory(*s.widget_factory),
      dialogs(*s.file_dialog),
      undo(std::make_shared<UndoManager>([this](bool can_undo, bool can_redo) {
        // The callback reads form, which is declared before undo and so is already set, even if
        // the manager reports its state while it is being built.
        form->toolUndo->setEnabled(can_undo);
        form->toolRedo->setEnabled(can_redo);
      })),
      file_types(*s.file_types),
      progress_factory(s.progress_factories.front()),
      facade(std::move(s.core)) {
  // Settings of earlier versions: no fallbacks, no stored path filter.
  settings_store.setFallbacksEnabled(false);
  // With fallbacks off, this looks at the application's own user settings only, not at
  // organisation-wide or system ones.
  if (settings_store.contains("FilterParameter")) settings_store.remove("FilterParameter");

  form->tabWidget->setCurrentIndex(0);
  main.setWindowTitle(QCoreApplication::applicationName());
  main.setAcceptDrops(true);

  // These two steps and remove_viewer_actions below use the same form pointers. They work together
  // because deleteLater leaves an object alive until the event loop runs, which is not before the
  // constructor has returned.
  apply_viewer_configuration();
  set_style_properties();

  // The 3D view keeps its place; the output pane may be collapsed.
  form->centerSplitter->setCollapsible(0, false);
  form->centerSplitter->setCollapsible(1, true);
  // The splitter treats the sizes as weights, so the view gets about nine tenths of whatever
  // height or width there is.
  form->centerSplitter->setSizes({900, 100});

  remove_viewer_actions();

  register_meta_types();

  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (QTreeView* tree : {static_cast<QTreeView*>(form->treeVisibility),
                          static_cast<QTreeView*>(form->treeParts), form->treeCemented,
                          static_cast<QTreeView*>(form->treeNetsPotentialfree),
                          static_cast<QTreeView*>(form->treeNetsTouchable),
                          static_cast<QTreeView*>(form->treeNetsGrounded),
                          static_cast<QTreeView*>(form->treeNetsPotential)})
    tree->header()->setSectionsMovable(false);
}

// In reverse order, with the 3D view's context current so GL resources go with their owners.
Application::~Application() {
  // A view that was never initialised has no context, and then the parts are released without one.
  // The resets are written out because member destructors run after this body, when the context is
  // no longer current. The core goes before the session it was built on.
  Widget* view = form->openGLWidget;
  const bool has_context = view->context() != nullptr;
  if (has_context) view->makeCurrent();
  facade.reset();
  progress_factory.reset();
  undo.reset();
  active.reset();
  if (has_context) view->doneCurrent();
}

// What the viewer does not offer: preparation, debugging and the panels of the tools, which
// show them while active. Removed objects go once the event loop runs.
void Application::apply_viewer_configuration() {
  Ui::Window& f = *form;
  f.widgetDebug->setHidden(true);
  // removeTab takes the page out of the tab widget but does not delete it, so set_style_properties
  // can still use tabDebug.
  f.tabWidget->removeTab(f.tabWidget->indexOf(f.tabDebug));
  f.labelFps->setHidden(true);
  f.groupDisplay->setHidden(true);
  f.groupDebugMesh->setHidden(true);
  f.checkComputationalGeometry->setChecked(false);
  f.actionSaveSession->deleteLater();
  f.actionSaveSessionAs->deleteLater();
  f.widgetDistance->hide();
  f.widget_virtual_net->hide();
  f.widgetPositioning->hide();
  f.actionImportAssembly->deleteLater();
  f.actionImportPCB->deleteLater();
  f.actionAddAssembly->deleteLater();
  f.actionAddPCB->deleteLater();
  // Hidden rather than deleted, so that the form's pointers to these widgets stay usable.
  for (QWidget* w : std::initializer_list<QWidget*>{
           f.domainAdd, f.domainEdit, f.domainRemove, f.hideAssignedParts, f.frameCTI,
           f.labelCTI, f.spinCTI, f.buttonInsulatorCTI, f.buttonConductorCTI, f.toolKeyword,
           f.frameCemented, f.buttonCemented, f.buttonCementedDelete, f.buttonMetaApply,
           f.buttonMetaModify})
    w->hide();
  // The gaps above the hidden apply buttons take no space.
  f.verticalLayout_7->itemAt(3)->spacerItem()->changeSize(0, 0, QSizePolicy::Fixed,
                                                          QSizePolicy::Fixed);
  for (QWidget* w : {static_cast<QWidget*>(f.groupMerge), static_cast<QWidget*>(f.virtual_net_group),
                     static_cast<QWidget*>(f.buttonResetNets)})
    w->hide();
  // Item 3 must be the spacer: spacerItem() returns null for a widget or a nested layout, so a
  // change to the order in the form needs a new index here and for verticalLayout_7 above.
  f.verticalLayout_9->itemAt(3)->spacerItem()->changeSize(0, 0, QSizePolicy::Fixed,
                                                          QSizePolicy::Fixed);
  f.buttonNetsApply->hide();
  f.buttonNetsModify->hide();
  f.checkHierarchy->setChecked(true);
}

void Application::remove_viewer_actions() {
  Ui::Window& f = *form;
  f.actionACE->deleteLater();
  f.toolDocumentation->deleteLater();
  f.line3->deleteLater();
  f.actionStandardTables->deleteLater();
  f.actionAltitudeCorrection->deleteLater();
  // The list is a copy and deletion is deferred, so its pointers stay valid throughout the loop.
  const QList<QAction*> tools = f.menuTools->actions();
  for (QAction* a : tools)
    if (a->isSeparator()) a->deleteLater();
  f.actionBugReport->deleteLater();
  // The action lives on until the event loop runs; disabling it keeps it from being triggered in
  // the meantime.
  f.actionNews->setEnabled(false);
  f.actionNews->deleteLater();
  f.kioNewVersion->hide();
  f.checkExtendedMode->hide();
}

// Sets dynamic properties that style sheet selectors can match. It must run while all the named
// widgets exist, including line3, which remove_viewer_actions later marks for deletion.
void Application::set_style_properties() {
  auto set = [](std::initializer_list<QWidget*> widgets, const char* name, const QVariant& value) {
    for (QWidget* w : widgets) w->setProperty(name, value);
  };
  Ui::Window& f = *form;
  set({f.tabMetaData, f.tabNets, f.tabAnalysis, f.tabResults, f.tabDebug}, "mainTab", true);
  set({f.widgetIcons, f.widgetDistance, f.widget_virtual_net, f.widgetPositioning, f.widgetDebug},
      "iconWidget", true);
  set({f.positioningSnappingFrame}, "iconFrame", true);
  f.validate_session_widget->setHidden(true);
  set({f.widgetDistance, f.widgetPositioning, f.groupDomain, f.groupDisplay, f.groupVisibility,
       f.groupCTI, f.groupCemented},
      "hasTitle", true);
  set({f.toolNetGroups, f.toolCurrentType, f.toolMetaImport, f.toolNetImport}, "importTool", true);
  set({f.line1, f.line2, f.line3, f.distanceLine, f.positioningLine}, "line", true);
  set({f.domainAdd, f.domainEdit, f.domainRemove, f.visibilityStateMenu, f.attributeAdd,
       f.attributeRemove, f.toolKeyword, f.toolNetGroups, f.toolCurrentType, f.virtual_net_add,
       f.virtual_net_edit, f.virtual_net_remove},
      "innerTool", true);
  set({f.buttonMetaApply, f.buttonNetsApply}, "DesignGuideline", QStringLiteral("Primary"));
  set({f.buttonMetaModify, f.buttonNetsModify}, "DesignGuideline", QStringLiteral("Destructive"));
}

// Queued signal connections store their arguments by registered type, so signals that carry these
// types across the event loop need the names known beforehand.
void Application::register_meta_types() {
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<KestMath::BoundingBox>("KestMath::BoundingBox");
  qRegisterMetaType<SelectionMode>("SelectionMode");
}

// Reads the format of the context actually created, which can differ from the one requested at
// start-up. Version 4.3 gives 10 * 4 + 3 = 43.
int Application::gl_version() const {
  const QOpenGLContext* context = form->openGLWidget->context();
  if (!context) return 0;
  const QSurfaceFormat format = context->format();
  return 10 * format.majorVersion() + format.minorVersion();
}

// One paragraph per line: local time stamp, then the text; markup other than line breaks is
// shown as text.
void Application::append_output(const QString& text, int highlight) {
  QString escaped = text.toHtmlEscaped();
  // Escaping comes first and this one spelling is then restored, so "a<br />b" breaks the line
  // while "<br>" and "<b>" appear as typed.
  escaped.replace(QStringLiteral("&lt;br /&gt;"), QStringLiteral("<br />"));
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  const char* colour = highlight == 1 ? "#e55235" : "#404040";
  // All three values are filled in by one call, so a "%1" inside the logged text is left alone.
  form->output->append(QStringLiteral("<p style=\"color:%1;\">%2: %3</p>")
                           .arg(QLatin1String(colour), stamp, escaped));
}

// Blocks in a local event loop, so timers and queued calls still run while the box is open. A null
// parent means the main window.
QMessageBox::StandardButton Application::getMessage(QWidget* parent, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton default_button) {
  QMessageBox box(parent ? parent : &main);
  box.setWindowTitle(QStringLiteral(" "));
  box.setText(text);
  box.setStandardButtons(buttons);
  box.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Once the 3D view has its context: the options, then the lines logged so far.
void Application::late_initialize() {
  options_.load();
  // The cast gives null for another kind of logger, and then nothing is flushed.
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->flush_to_gui();
}

Widget* Application::gl_widget() { return form->openGLWidget; }

// The graph belongs to the core, so the pointer must not be kept beyond the controller's life.
KestRendering::SceneGraph* Application::scene_graph() {
  return &facade->get_view3d_controller().GetSceneGraph();
}

QuorlitexCore::ConfigController& Application::config_controller() {
  return *facade->config_controller;
}

QuorlitexCore::View3D::CuttingPlaneController& Application::cutting_plane_controller() {
  return facade->get_view3d_controller().GetCuttingPlaneController();
}

QMenu* Application::recent_files_menu() { return form->menuOpenRecent; }

// Only the first show changes anything: the flag starts as true and stays false from then on.
void Application::on_show() { show_pending = false; }

// Accepting the event lets the window close without asking the user.
void Application::on_close(QCloseEvent* event) { event->accept(); }

bool Application::on_key_press(QKeyEvent*) { return false; }

bool Application::on_key_release(QKeyEvent*) { return false; }

void Application::on_resize(QResizeEvent*) {}

void Application::on_drag_enter(QDragEnterEvent*) {}

void Application::on_drop(QDropEvent*) {}

void Application::on_system_suspend() {}

void Application::on_system_resume() {}

}  // namespace quorlitex
