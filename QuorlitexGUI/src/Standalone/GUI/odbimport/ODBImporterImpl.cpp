/*
 * Drives one import from the job's path to the finished board. The reader parses the job and calls
 * back for the step and the layer options; each callback interrupts the worker to show a dialog
 * and marks the run as cancelled when it is dismissed. The prepared job is then converted into an
 * `ODBInternal` state, which builds the board. Cancellation is tested between the stages and ends
 * in an incomplete result without a report, whereas failures are logged and shown in a message box
 * first.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBImporterImpl.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "KestECAD/src/Board/OdbLoaderResult.h"
#include "KestECAD/src/OdbImport/OdbImportDialogs.h"
#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/OdbJobLoader.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbRecordConversion.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

const std::wstring kChannel = L"Quorlitex";
const QString kReportRequest = QStringLiteral("Please help to improve the importer and report this problem.");

class LogMessageBoxes final : public OdbImportMessages {
 public:
  explicit LogMessageBoxes(std::function<QWidget*()> main_window) : m_main_window(std::move(main_window)) {}
  void queue_message_box(const std::string& text) override {
    // With a logger of another type the box is dropped; `inform` has already written the same text
    // to the log by then.
    if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger()))
      log->queue_message_box(m_main_window ? m_main_window() : nullptr, text);
  }

 private:
  std::function<QWidget*()> m_main_window;
};

void inform(const QString& text, OdbImportMessages& messages) {
  KestUtil::get_logger()->log_info(kChannel, KestUtil::from_qstring(text));
  messages.queue_message_box(text.toStdString());
}

// Runs one dialog on the GUI thread while the worker waits; its open time is added.
template <class Answer, class Dialog>
Answer run_dialog(KestUtil::ProgressObserver& observer, long& dialog_ticks, Dialog&& make_and_run) {
  // Starts as an empty optional or false, which the callbacks below read as a cancelled dialog, so
  // a dialog that never ran counts as dismissed.
  Answer answer{};
  const auto opened = std::chrono::steady_clock::now();
  // The lambda writes to a local by reference, so `interrupt` must have finished running it before
  // this function returns.
  observer.interrupt([&] { answer = make_and_run(); });
  // Adds to the caller's total in whole milliseconds: a step dialog open for 2000 ms and an
  // options dialog open for 3500 ms add 5500.
  dialog_ticks += static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened).count());
  return answer;
}

// A job folder holds its matrix, plain or compressed.
bool holds_a_job(const std::wstring& path) {
  // With an error code the file tests do not throw; a path that cannot be examined counts as
  // holding no matrix.
  std::error_code error;
  const std::filesystem::path matrix = KestUtil::to_path(path) / "matrix" / "matrix";
  std::filesystem::path compressed = matrix;
  // `+=` extends the file name to "matrix/matrix.Z"; the `/` operator would look for ".Z" inside a
  // folder called "matrix".
  compressed += ".Z";
  return std::filesystem::is_regular_file(matrix, error) || std::filesystem::is_regular_file(compressed, error);
}

}  // namespace

std::shared_ptr<OdbImportMessages> make_log_message_boxes(std::function<QWidget*()> main_window) {
  return std::make_shared<LogMessageBoxes>(std::move(main_window));
}

void report_odb_import_problems(bool loaded, const std::set<QString>& errors,
                                const std::set<QString>& unimplemented_features, OdbImportMessages& messages) {
  // Errors are logged before the outcome is looked at, so a board that loaded with problems leaves
  // its warnings too, but no box for them.
  for (const QString& error : errors) KestUtil::get_logger()->log_warning(kChannel, KestUtil::from_qstring(error));
  // A failed load gives just the general box; unimplemented features are listed for loaded boards
  // alone.
  if (!loaded) {
    inform(QStringLiteral("The odb++ file could not be loaded.<br />") + kReportRequest, messages);
    return;
  }
  if (unimplemented_features.empty()) return;
  // The box text is HTML and the set supplies the features sorted and without repeats. The same
  // marked-up text also goes to the log through `inform`.
  QString text = QStringLiteral("Unimplemented odb++ features were found:<ul style=\"margin:0px;padding:0px;\">");
  for (const QString& feature : unimplemented_features)
    text += QStringLiteral("<li style=\"margin:0px;padding:0px;\">") + feature + QStringLiteral("</li>");
  text += QStringLiteral("</ul>") + kReportRequest;
  inform(text, messages);
}

ODBImporterImpl::ODBImporterImpl(std::unique_ptr<KestECAD::OdbImportOptionsDialogFactory> factory,
                                 std::shared_ptr<OdbImportMessages> messages)
    : m_factory(std::move(factory)), m_messages(std::move(messages)) {}

ODBImporterImpl::~ODBImporterImpl() = default;

// The callbacks capture locals and parameters of this call by reference, so they must not be kept
// or called after it returns. `dialog_ticks` grows even when the import later fails or is
// cancelled.
KestECAD::OdbLoaderResult ODBImporterImpl::import(const std::wstring& path, const QuorlitexCore::OptionsAccess& options,
                                                  long& dialog_ticks, KestUtil::Unzipper& unzipper,
                                                  KestUtil::ProgressObserver& observer) {
  const bool stackup_flag = options.get_odb_stackup_flag();
  std::shared_ptr<KestECAD::OdbUnzipper> odb_unzipper = KestECAD::make_odb_unzipper(unzipper);
  KestUtil::ProgressObserver::CancelState& cancel = observer.cancel_state();

  KestECAD::StepCallback choose_step = [this, &observer, &dialog_ticks,
                                        &cancel](KestECAD::OdbImportOptions& import_options) {
    const auto answer = run_dialog<std::optional<std::uint32_t>>(observer, dialog_ticks, [&] {
      return m_factory->create_step_dialog(import_options.step_names)->run();
    });
    // The empty answer alone only tells the reader to stop; the cancel state is what lets the
    // checks further down tell a user's choice from a failure.
    if (!answer) cancel.set_cancelled();
    return answer;
  };
  KestECAD::LayerOptionsCallback choose_options = [this, &observer, &dialog_ticks,
                                                   &cancel](KestECAD::OdbImportOptions& import_options) {
    const bool accepted = run_dialog<bool>(observer, dialog_ticks, [&] {
      return m_factory->create_options_dialog(import_options)->run();
    });
    if (!accepted) cancel.set_cancelled();
    return accepted;
  };

  // Declared outside the try block because the stages after loading go on using it.
  KestECAD::PreparedOdbJob job;
  try {
    job = KestECAD::load_odb_job(std::wstring(path), std::move(choose_step), std::move(choose_options), odb_unzipper,
                                 stackup_flag);
  } catch (const KestECAD::OdbImportExceptionRelease& refusal) {
    // A check after parsing refused the job: where, then why, then the box.
    KestUtil::get_logger()->log_warning(kChannel, refusal.user_message(path));
    // The reason is optional, and an empty one would only add a blank warning.
    if (!refusal.reason().empty()) KestUtil::get_logger()->log_warning(kChannel, refusal.reason());
    // Passes no errors since both warnings were logged just above; only the box remains to be
    // queued.
    report_odb_import_problems(false, {}, {}, *m_messages);
    // The exception left `job` without a value from the loader, so a fresh one carries the path
    // and the message to the caller.
    KestECAD::PreparedOdbJob failed;
    failed.job.path = path;
    failed.job.error = refusal.user_message(path);
    return KestECAD::make_failed_loader_result(std::move(failed));
  }
  // The steps below dereference the job's ECAD data and options, so an incomplete job has to leave
  // here. One with an empty error text, as after a dismissed dialog, leaves silently.
  if (!job.is_complete()) {
    if (!job.job.error.empty()) {
      if (!holds_a_job(path))
        KestUtil::get_logger()->log_warning(kChannel, L"No ODB++ job was found in '" + path +
                                                          L"': it holds no matrix/matrix file");
      report_odb_import_problems(false, {KestUtil::to_qstring(job.job.error)}, {}, *m_messages);
    }
    return KestECAD::make_failed_loader_result(std::move(job));
  }
  // A job can be complete and yet cancelled, for instance when the user stops the run during
  // parsing; no board is built then.
  if (cancel.is_cancelled()) return KestECAD::make_failed_loader_result(std::move(job));

  // The state keeps a pointer to the job's ECAD data, which outlives it.
  ODBInternal state(&*job.eda_mesh_data, &observer);
  import_records(job, state);
  state.use_component_files(options);
  if (cancel.is_cancelled()) return KestECAD::make_failed_loader_result(std::move(job));
  // Replaces the state's defaults (0.03 for the curve error, 0 for the detail threshold) and must
  // come before `run`, which builds the outlines.
  state.curve_error = job.options->curve_error;
  state.detail_threshold = job.options->detail_threshold;

  KestECAD::OdbLoaderResult result;
  const bool loaded = state.run(result);
  // Tested before the report because `run` also returns false on cancellation, which would
  // otherwise be announced as a file that could not be loaded.
  if (cancel.is_cancelled()) return KestECAD::make_failed_loader_result(std::move(job));
  report_odb_import_problems(loaded, state.problems, state.unimplemented_features, *m_messages);
  if (!loaded) return KestECAD::make_failed_loader_result(std::move(job));
  // `run` filled in the mesh side of the result; the job description and the ECAD data the state
  // worked on are handed over only once the load succeeded.
  result.job = std::move(job.job);
  result.eda_mesh_data = std::move(job.eda_mesh_data);
  return result;
}

}  // namespace quorlitex
