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

#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "foundation/math/BoundingBox.h"
#include "ui_Window.h"

namespace quorlitex {

Base* Base::create(StartupServices& services) {
  if (exists()) return nullptr;
  auto* controller = new Application(services);
  set_instance(controller);
  return controller;
}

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
      file_types(*s.file_types),
      progress_factory(s.progress_factories.front()),
      facade(std::move(s.core)) {
  // Settings of earlier versions: no fallbacks, no stored path filter.
  settings_store.setFallbacksEnabled(false);
  if (settings_store.contains("FilterParameter")) settings_store.remove("FilterParameter");

  form->tabWidget->setCurrentIndex(0);
  main.setWindowTitle(QCoreApplication::applicationName());
  main.setAcceptDrops(true);

  set_style_properties();

  // The 3D view keeps its place; the output pane may be collapsed.
  form->centerSplitter->setCollapsible(0, false);
  form->centerSplitter->setCollapsible(1, true);
  form->centerSplitter->setSizes({900, 100});

  // Not offered by the viewer.
  form->menuTools->removeAction(form->actionACE);

  register_meta_types();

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
  Widget* view = form->openGLWidget;
  const bool has_context = view->context() != nullptr;
  if (has_context) view->makeCurrent();
  facade.reset();
  progress_factory.reset();
  active.reset();
  if (has_context) view->doneCurrent();
}

void Application::set_style_properties() {
  auto set = [](std::initializer_list<QWidget*> widgets, const char* name, const QVariant& value) {
    for (QWidget* w : widgets) w->setProperty(name, value);
  };
  Ui::Window& f = *form;
  set({f.tabMetaData, f.tabNets, f.tabAnalysis, f.tabResults, f.tabDebug}, "mainTab", true);
  set({f.widgetIcons, f.widgetDistance, f.widget_virtual_net, f.widgetPositioning, f.widgetDebug},
      "iconWidget", true);
  set({f.positioningSnappingFrame}, "iconFrame", true);
  f.validate_session_widget->hide();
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

void Application::register_meta_types() {
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<KestMath::BoundingBox>("KestMath::BoundingBox");
  qRegisterMetaType<SelectionMode>("SelectionMode");
}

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
  escaped.replace(QStringLiteral("&lt;br /&gt;"), QStringLiteral("<br />"));
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  const char* colour = highlight == 1 ? "#e55235" : "#404040";
  form->output->append(QStringLiteral("<p style=\"color:%1;\">%2: %3</p>")
                           .arg(QLatin1String(colour), stamp, escaped));
}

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

void Application::late_initialize() { options_.load(); }

Widget* Application::gl_widget() { return form->openGLWidget; }

QMenu* Application::recent_files_menu() { return form->menuOpenRecent; }

void Application::on_show() { show_pending = false; }

void Application::on_close(QCloseEvent* event) { event->accept(); }

bool Application::on_key_press(QKeyEvent*) { return false; }

bool Application::on_key_release(QKeyEvent*) { return false; }

void Application::on_resize(QResizeEvent*) {}

void Application::on_drag_enter(QDragEnterEvent*) {}

void Application::on_drop(QDropEvent*) {}

void Application::on_system_suspend() {}

void Application::on_system_resume() {}

}  // namespace quorlitex
