// The controller's session life: loading and importing files, the command line and the
// start-up file, reset, window title, closing the session and dropped files.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/IO/FileKind.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/TransformListTool.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/AutoSave.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VirtualNetManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTab.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/RecentFiles.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/WorkflowState.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/DebugRayTracing.h"
#include "QuorlitexGUI/src/Standalone/GUI/toolbar/CameraProjectionTool.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/TimeUtils.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextDecoding.h"
#include "foundation/text/TextUtils.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

const wchar_t* const kChannel = L"Quorlitex";
constexpr std::int32_t kInUseMs = 7500;

KestUtil::Logger& logger() { return *KestUtil::get_logger(); }

StandaloneLog* gui_log() { return dynamic_cast<StandaloneLog*>(KestUtil::get_logger()); }

QString progress_title(QuorlitexCore::FileKind kind) {
  using K = QuorlitexCore::FileKind;
  switch (kind) {
    case K::LegacySessionFile:
    case K::SessionFile: return QStringLiteral("Loading Session");
    case K::PcbJob: return QStringLiteral("Loading PCB");
    default: return QStringLiteral("Loading");
  }
}

// The one file of a drag or drop event, when it names a session file.
std::optional<QString> dropped_session(const QMimeData* data,
                                       const QuorlitexCore::SupportedFileTypes& types) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QString path = data->urls().front().toLocalFile();
  if (path.isEmpty()) return std::nullopt;
  for (const std::wstring& pattern : types.separated_types(QuorlitexCore::SupportedFileTypes::SessionAndCadFiles)) {
    // "*" and "?" match any characters, separators included, over the whole path.
    QString expression = QRegularExpression::escape(KestUtil::to_qstring(pattern));
    expression.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
    expression.replace(QStringLiteral("\\?"), QStringLiteral("."));
    const QRegularExpression wildcard(QRegularExpression::anchoredPattern(expression),
                                      QRegularExpression::CaseInsensitiveOption);
    if (wildcard.match(path).hasMatch()) return path;
  }
  return std::nullopt;
}

// Why a file named on the command line cannot be opened; empty when it can (a directory is
// a board job).
std::optional<std::wstring> startup_file_problem(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found)
    return std::wstring(L"the file does not exist");
  if (error) return KestUtil::utf8_to_wide_lenient(error.message());
  if (std::filesystem::is_directory(status)) return std::nullopt;
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return KestUtil::utf8_to_wide_lenient(std::generic_category().message(errno != 0 ? errno : EACCES));
  return std::nullopt;
}

}  // namespace

// ---- loading ----

bool Application::do_reset_and_import(const QString& path) {
  if (path.isEmpty()) return false;
  using QuorlitexCore::FileKind;
  const std::wstring wide = KestUtil::from_qstring(path);
  const std::filesystem::path file = KestUtil::to_path(wide);

  // Classified before the reset: a component file is refused while the session is intact,
  // and a file-system error becomes a failed load.
  std::optional<FileKind> kind;
  std::wstring classify_error;
  try {
    kind = QuorlitexCore::detect_file_kind(file, file_types, options_.getStepImportVariant());
  } catch (const std::exception& e) {
    classify_error = KestUtil::utf8_to_wide(e.what());
  }
  if (kind == FileKind::EcadComponentFile) {
    logger().log_warning(kChannel, L"Cannot open " + wide +
                                       L": ECAD component files are not opened by this program.");
    return false;
  }

  reset(false);
  if (StandaloneLog* log = gui_log()) log->truncate_trail_file();
  load_start_clock = KestUtil::process_clock_ms();

  if (!kind) {
    logger().log_warning(kChannel, L"Cannot examine " + wide + L": " + classify_error);
    finish_loading(wide, 2);
    return false;
  }

  const bool open = *kind == FileKind::LegacySessionFile || *kind == FileKind::SessionFile;
  auto job = [this, file, open](KestUtil::ProgressObserver& observer) {
    if (open)
      facade->open(file, observer);
    else
      facade->import_file(file, observer);
  };
  auto finished = [this, wide](KestUtil::ProgressObserver& observer) {
    if (observer.finish_state() != KestUtil::FinishState::Ok) return;
    set_current_file(wide);
    form->openGLWidget->makeCurrent();
    object_renderer->BuildBuffers();
  };
  std::unique_ptr<KestUtil::ProgressObserver> observer = progress_factory->create(
      KestUtil::from_qstring(progress_title(*kind)), 1, 1, true, job, finished);
  // An open reads the file into a session of its own and replaces the active one under a
  // worker claim: it starts while the windows are readied for it.
  if (open)
    if (auto* qt = dynamic_cast<ProgressObserverQt*>(observer.get())) qt->start_worker_first();
  // Blocked here, before the worker starts, and unblocked once it has ended: the listeners
  // hear of the load once, from finish_loading on this thread.
  int state = 2;
  {
    active->block_notifications();
    KestUtil::ScopeGuard unblock([this] { active->unblock_notifications(); });
    state = static_cast<int>(observer->execute());
  }
  finish_loading(wide, state);
  observer.reset();
  // A file opened from the command line, Open Recent or a drop seeds the folder the next
  // dialog of its kind starts in, as a file chosen in that dialog does; an autosave does not.
  if (state == 0 && !is_autosave_file(path, options_.getAutoSaveDirectory()))
    dialogs.set_last_path(QFileInfo(path).absolutePath(),
                          open ? FileDialog::Kind::Session : FileDialog::Kind::Assembly);
  return state == 0;
}

void Application::finish_loading(const std::wstring& path, int state) {
  active->notify();
  create_config_ui();
  // As create_results_ui, but a tab made here does not ask for a notification of its own to
  // fill its frames: the release of the visibility refresh below notifies, and that one fills
  // them, so that the listeners are not told twice of the same session.
  const bool had_results = results_tab_ && results_tab_->exists();
  ensure_results_tab();
  results_tab_->update(false);
  const bool fill_results = !had_results && results_tab_->exists();
  bool notified = false;
  KestEventSystem::Slot<void()> heard([&notified] { notified = true; });
  if (fill_results) active->changed.connect(heard);
  const auto fill_unless_notified = [this, fill_results, &notified] {
    if (fill_results && !notified) active->notify();
  };
  const std::wstring duration =
      KestUtil::format_duration_wide(KestUtil::elapsed_ms_between(load_start_clock, KestUtil::process_clock_ms()));
  switch (state) {
    case 0:
      if (recent) recent->add(KestUtil::to_qstring(path));
      logger().log_info(kChannel, L"Session " + path + L" successfully loaded after " + duration + L".");
      break;
    case 1:
      logger().log_info(kChannel, L"Loading of session " + path + L" canceled after " + duration + L".");
      break;
    default:
      logger().log_info(kChannel, L"Loading of session " + path + L" failed after " + duration + L".");
      documentation.discard_pending_layout();
      fill_unless_notified();
      return;
  }
  form->openGLWidget->GetCamera().RestoreFromSession(*active);
  picking_->ClearSelection();
  const int step = workflow_step();
  const int tab = step == 5 ? 3 : step == 4 ? 2 : step == 3 ? 1 : 0;
  // The reset left the selection in part mode: a tab that stays current gets its own mode
  // back, as a tab change would give it (net mode on the analysis and results tabs).
  if (form->tabWidget->currentIndex() != tab)
    form->tabWidget->setCurrentIndex(tab);
  else
    follow_tab_with_selection_mode(tab);
  preparation_->RefreshVisibilityAndParts();
  fill_unless_notified();
  refresh_panels();
  refresh_preparation();
  form->actionCloseSession->setEnabled(true);
  form->openGLWidget->setFocus(Qt::OtherFocusReason);
  form->openGLWidget->update();
  logger().log_debug(L"MemoryConsumption", L"Load Session Complete: " + KestUtil::missing_value_text(), true);
  undo->Clear();
  update_title();
  load_clock = KestUtil::process_clock_ms();
}

// ---- command line and start-up file ----

bool handle_command_line(int argc, char** argv, int& mode) {
  mode = 0;
  if (argc <= 1) return true;
  if (argc > 2) return false;
  const std::string argument = argv[1];
  if (argument == "-update") {
    mode = 1;
    return true;
  }
  if (argument == "-updateComponents") {
    auto* controller = dynamic_cast<Application*>(Base::instance());
    if (!controller) return false;
    mode = 2;
    controller->request_component_update();
    return true;
  }
  const std::filesystem::path path = KestUtil::to_path(KestUtil::utf8_to_wide(argument));
  // A file that cannot be opened is reported in the window, which opens all the same.
  if (const std::optional<std::wstring> problem = startup_file_problem(path)) {
    KestUtil::get_logger()->log_warning(
        kChannel, L"Cannot open " + KestUtil::utf8_to_wide_lenient(argument) + L": " + *problem + L".");
    return true;
  }
  auto* controller = dynamic_cast<Application*>(Base::instance());
  if (!controller) return false;
  controller->set_startup_file(KestUtil::from_path(path));
  return controller->startup_file().has_value();
}

void Application::set_startup_file(const std::wstring& path) {
  const std::filesystem::path file = KestUtil::to_path(path);
  std::error_code error;
  if (!std::filesystem::exists(file, error) || error) return;
  const std::filesystem::path canonical = std::filesystem::canonical(file, error);
  if (error) {
    logger().log_warning(kChannel, L"The path " + path + L" cannot be resolved: " +
                                       KestUtil::utf8_to_wide(error.message()));
    return;
  }
  startup_path = KestUtil::from_path(canonical);
}

bool Application::run_startup_step() {
  if (component_update_requested) {
    component_update_requested = false;
    component_manager->start_automatic_update();
    return false;
  }
  if (startup_path) {
    const QString path = KestUtil::to_qstring(*startup_path);
    startup_path.reset();
    do_reset_and_import(path);
    return false;
  }
  return check_auto_save_at_start();
}

int Application::save_session_to(const std::filesystem::path& path) { return facade->save_session(path); }

void Application::set_current_file(const std::wstring& path) {
  if (KestUtil::to_path(path).extension() == std::filesystem::path(".qxs3")) {
    has_session_path = true;
    session_path = path;
  } else {
    has_session_path = false;
    import_path = path;
  }
  update_title();
}

QString Application::current_file() const {
  return KestUtil::to_qstring(has_session_path ? session_path : import_path);
}

void Application::take_file_of_loaded_session(const QString& loaded, const QString& own) {
  if (recent) {
    recent->remove(loaded);
    if (!own.isEmpty()) recent->add(own);
  }
  if (!own.isEmpty()) {
    set_current_file(KestUtil::from_qstring(own));
    return;
  }
  import_path.clear();
  has_session_path = false;
  session_path.clear();
  update_title();
}

// ---- reset and title ----

void Application::reset(bool add_assembly) {
  halt_camera();
  form->openGLWidget->makeCurrent();
  if (!add_assembly) {
    // The panels that keep pointers into the session go before it does: nothing may read them
    // between the replacement and the next notification (a listener ahead of theirs, the
    // load's event loop). The load makes them anew.
    destroy_config_ui();
    destroy_results_ui();
    import_path.clear();
    has_session_path = false;
    session_path.clear();
    facade->reset_session();
  }
  if (workflow_state()) workflow_state()->reset(!add_assembly, !add_assembly);
  object_renderer->ReleaseBuffers();
  picking_->SetSelection(SelectionMode::Part, {}, 3);
  picking_->ClearSelection();
  if (distance) {
    distance->Reset();
    sync_distance_ui();
  }
  if (domains) domains->Reset();
  transform_list->Reset();
  if (positioning_) positioning_->deactivate();
  if (virtual_nets) {
    virtual_nets->Reset();
    virtual_nets->Invalidate();
  }
  if (debug_tracing) debug_tracing->Reset();
  if (preparation_) preparation_->RefreshVisibilityAndParts();
  undo->Clear();
  documentation.use_default_layout();
  if (QMenu* menu = form->toolDisplayMode->menu()) {
    const QList<QAction*> modes = menu->actions();
    if (modes.size() > 3 && modes[3]->isChecked()) Q_EMIT form->toolDisplayMode->triggered(modes[1]);
  }
  if (!add_assembly) {
    form->actionCloseSession->setEnabled(false);
    update_title();
  }
}

void Application::update_title() {
  QString title = QStringLiteral("Quorlitex Viewer") + QStringLiteral(" 3.016");
  if (has_session_path && !session_path.empty())
    title += QStringLiteral(" - ") + KestUtil::to_qstring(session_path);
  else if (!import_path.empty())
    title += QStringLiteral(" - ") + KestUtil::to_qstring(import_path);
  main.setWindowTitle(title);
}

// ---- session close ----

bool Application::session_in_use() const {
  return KestUtil::elapsed_ms_between(load_clock, KestUtil::process_clock_ms()) > kInUseMs;
}

bool Application::close_session(bool log) {
  const bool write = log && workflow_step() >= 2 && session_in_use();
  reset(false);
  refresh_panels();
  refresh_preparation();
  if (write) logger().log_info(kChannel, L"Session closed.");
  form->openGLWidget->setFocus(Qt::OtherFocusReason);
  return true;
}

void Application::close_session_from_menu() {
  reset(false);
  refresh_panels();
  refresh_preparation();
  form->openGLWidget->setFocus(Qt::OtherFocusReason);
  form->tabWidget->setCurrentIndex(0);
  logger().log_info(kChannel, L"Session closed.");
}

std::optional<QString> Application::choose_file_to_open(int variant) {
  if (variant != 0 && variant != 1) return std::nullopt;
  const QString filter = KestUtil::to_qstring(
      file_types.types_for_file_dialog(static_cast<QuorlitexCore::SupportedFileTypes::Variant>(variant)));
  return dialogs.getOpenFileName(QStringLiteral("Choose a file to open"), filter,
                                 FileDialog::Kind::Assembly);
}

void Application::open_session_dialog() {
  const QString filter =
      KestUtil::to_qstring(file_types.types_for_file_dialog(QuorlitexCore::SupportedFileTypes::SessionFiles));
  const std::optional<QString> path = dialogs.getOpenFileName(
      QStringLiteral("Choose a file to open"), filter, FileDialog::Kind::Session);
  if (path) do_reset_and_import(*path);
}

// ---- display settings from the tool bar ----

namespace {
int checked_index(QToolButton* button) {
  QMenu* menu = button ? button->menu() : nullptr;
  if (!menu) return -1;
  const QList<QAction*> actions = menu->actions();
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->isChecked()) return i;
  return -1;
}

QAction* action_at(QToolButton* button, int index) {
  QMenu* menu = button ? button->menu() : nullptr;
  if (!menu || index < 0 || index >= menu->actions().size()) return nullptr;
  return menu->actions().at(index);
}
}  // namespace

void Application::sync_display_settings() {
  const int a = checked_index(form->toolDisplayMode);
  const int b = checked_index(form->toolColorMode);
  form->checkComputationalGeometry->setChecked(a == 3);
  if (a == 2) {
    form->comboDisplay->setCurrentText(QStringLiteral("None"));
    form->comboWireframe->setCurrentText(QStringLiteral("Polygons"));
    return;
  }
  form->comboDisplay->setCurrentText(b == 1 ? QStringLiteral("Color") : QStringLiteral("Default"));
  form->comboWireframe->setCurrentText(a == 1 || a == 3 ? QStringLiteral("Polygons")
                                                        : QStringLiteral("None"));
}

// Stored values outside the menus are ignored; the menus come with the tool bar.
void Application::apply_toolbox_options() {
  if (QAction* camera = action_at(form->toolCameraMode, options_.getToolboxCameraMode()))
    camera->trigger();
  if (projection_tool) projection_tool->SetProjection(options_.getToolboxCameraProjection());
  if (QAction* color = action_at(form->toolColorMode, options_.getToolboxColorMode()))
    Q_EMIT form->toolColorMode->triggered(color);
  else if (!form->toolColorMode->menu())
    // Without the tool bar's menus the left dock takes the stored colour mode directly.
    form->comboDisplay->setCurrentText(options_.getToolboxColorMode() == 1 ? QStringLiteral("Color")
                                                                           : QStringLiteral("Default"));
}

// ---- dropped files ----

void Application::on_drag_enter(QDragEnterEvent* event) {
  if (dropped_session(event->mimeData(), file_types)) {
    event->setDropAction(event->proposedAction());
    event->accept();
  } else {
    event->ignore();
  }
}

void Application::on_drop(QDropEvent* event) {
  const std::optional<QString> path = dropped_session(event->mimeData(), file_types);
  if (!path) return;
  QTimer::singleShot(0, this, [this, file = *path] {
    try {
      open_dropped_file(file);
    } catch (...) {
      report_handler_exception();
    }
  });
}

void Application::open_dropped_file(const QString& path) {
  if (active->read().m_model.current_state() >= 2 && session_in_use()) {
    const QMessageBox::StandardButton answer = getMessage(
        &main,
        QStringLiteral("Opening a new assembly will close the current session<br />and unsaved "
                       "changes will be lost."),
        QMessageBox::Open | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Open) return;
  }
  Base::instance()->do_reset_and_import(path);
}

}  // namespace quorlitex
