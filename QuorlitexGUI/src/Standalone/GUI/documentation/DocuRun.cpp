// The documentation run: the target chosen, the 3D view and session prepared, the job that
// writes the document into a fresh working folder and places it, and the result reported.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <system_error>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageElement.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuCellWriters.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/TimeUtils.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace fs = std::filesystem;

namespace {

void log_info(const QString& text) {
  // Without a logger the message is dropped, so logging never stops a run.
  if (KestUtil::Logger* logger = KestUtil::get_logger()) logger->log_info(L"Quorlitex", KestUtil::from_qstring(text));
}

void log_warning(const QString& text) {
  if (KestUtil::Logger* logger = KestUtil::get_logger())
    logger->log_warning(L"Quorlitex", KestUtil::from_qstring(text));
}

// A stop of the job with its message; the job then returns false.
bool stop(const QString& message) {
  // Returning false here lets the job leave with a message in a single return statement.
  log_warning(message);
  return false;
}

fs::path path_of(const QString& path) { return KestUtil::to_path(KestUtil::from_qstring(path)); }

QString text_of(const fs::path& path) { return KestUtil::to_qstring(KestUtil::from_path(path)); }

QString in_use_message(const QString& target) {
  return QStringLiteral("Failed to create '") + target + QStringLiteral("'. Is the file in use?");
}

// What the compiler reported, after the run: a note that the PDF may be incomplete when there
// is one, then the log's first error lines.
void log_tex_errors(const TexLiveErrors& errors, bool pdf_made) {
  // The errors are reported in both cases, since the compiler can complain and still leave a
  // usable PDF.
  if (pdf_made)
    log_warning(QStringLiteral("TeX Live reported errors: the PDF may be incomplete."));
  else
    log_warning(QStringLiteral("TeX Live reported errors."));
  for (const QString& line : errors.first_lines) log_warning(QStringLiteral("TeX Live: ") + line);
}

// The run services are optional, and calling an empty std::function would throw.
void call(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

// Pairs of a file name in the layout folder and the resource it is copied from. The documents use
// the first name, so a resource can be swapped without touching them.
std::vector<std::pair<QString, QString>> DocumentationManager::fixed_files(DocumentType type) {
  // The left name is the one written to the layout folder, the right one the picture under
  // :/Images/. The two often differ, and one resource may serve several names.
  static const char* const pictures[][2] = {
      {"icon.ico", "icon.ico"},
      {"no_image_available.png", "no_image_available.png"},
      {"no_pdf_available.png", "no_pdf_available.png"},
      {"part_convex.png", "part_convex.png"},
      {"part_default.png", "part_default.png"},
      {"part_ecad.png", "part_ecad.png"},
      {"part_ecad_component.png", "part_ecad_component.png"},
      {"part_rivet.png", "part_rivet.png"},
      {"part_screw.png", "voltage_potentialfree.png"},  // there is no picture of a screw
      {"part_spring.png", "part_spring.png"},
      {"voltage_potential.png", "voltage_potential.png"},
      {"voltage_potential_floating.png", "voltage_potential_floating.png"},
      {"voltage_grounded.png", "voltage_grounded.png"},
      {"voltage_touchable.png", "voltage_touchable.png"},
      {"voltage_potentialfree.png", "voltage_potentialfree.png"},
      {"voltage_none.png", "voltage_none.png"},
      {"tag_none.png", "empty.png"},
      {"tag_ok.png", "hint_set_tagok.png"},
      {"tag_clarification.png", "hint_set_tagunknown.png"},
      {"tag_major.png", "hint_set_tagmajor.png"},
      {"indicator_major.png", "violation_major.png"},
      {"indicator_major_changed.png", "violation_tagmajor.png"},
      {"indicator_major_uncomputed.png", "violation_major_uncomputed.png"},
      {"indicator_major_changed_uncomputed.png", "violation_tagmajor_uncomputed.png"},
      {"indicator_minor.png", "violation_minor.png"},
      {"indicator_minor_changed.png", "violation_tagminor.png"},
      {"indicator_minor_uncomputed.png", "violation_minor_uncomputed.png"},
      {"indicator_minor_changed_uncomputed.png", "violation_tagminor_uncomputed.png"},
      {"indicator_galop.png", "violation_galop.png"},
      {"indicator_galop_changed.png", "violation_taggalop.png"},
      {"indicator_galop_uncomputed.png", "violation_galop_uncomputed.png"},
      {"indicator_galop_changed_uncomputed.png", "violation_taggalop_uncomputed.png"},
      {"indicator_ok.png", "violation_ok.png"},
      {"indicator_ok_changed.png", "violation_tagok.png"},
      {"indicator_ok_uncomputed.png", "violation_ok_uncomputed.png"},
      {"indicator_ok_changed_uncomputed.png", "violation_tagok_uncomputed.png"},
      {"indicator_not_required.png", "violation_no_requirements.png"},
      {"indicator_not_required_uncomputed.png", "violation_no_requirements_uncomputed.png"},
      {"indicator_uncomputed.png", "violation_uncomputed.png"},
  };
  std::vector<std::pair<QString, QString>> files;
  // The entry tag_none.png with empty.png becomes the pair "tag_none.png" and
  // ":/Images/empty.png".
  for (const auto& p : pictures)
    files.emplace_back(QString::fromLatin1(p[0]), QStringLiteral(":/Images/") + QString::fromLatin1(p[1]));
  // Only the HTML page gets a script and a stylesheet; the other types take the pictures alone.
  if (type == DocumentType::Html) {
    files.emplace_back(QStringLiteral("script.js"), QStringLiteral(":/Resources/script.js"));
    files.emplace_back(QStringLiteral("stylesheet.css"), QStringLiteral(":/Resources/stylesheet.css"));
  }
  return files;
}

// Writes everything into a working folder first and touches the target only at the end, so a
// failed or cancelled run normally leaves an earlier document in place. It returns true only when
// the document is finished and no cancel was requested. The two guards unwind in reverse order:
// the generator is released while its folders still exist, then the working folder is deleted.
bool DocumentationManager::create_documentation(CancelState& cancel, const std::optional<QString>& target) {
  // run_observer is set only while the job of the other create_documentation runs; without it the
  // stages pass silently.
  const auto stage = [this](const wchar_t* text) {
    if (run_observer != nullptr) run_observer->start_level(text, 0);
  };
  // A Word document that is to be opened is written without a file of its own, so this is the one
  // case that needs no target.
  const bool word_shown = document_type_ == DocumentType::Word && open_document_when_finished();
  if (!word_shown && (!target || target->isEmpty())) return stop(QStringLiteral("No target for the documentation!"));

  std::optional<QString> report;
  // When the service is set, its answer is final: an empty one stops the run and the options are
  // not asked.
  if (run_services.report_directory) {
    report = run_services.report_directory();
  } else if (Base* base = Base::instance()) {
    if (const std::optional<std::wstring> folder = base->options().getReportDirectory())
      report = KestUtil::to_qstring(*folder);
  }
  if (!report || report->isEmpty()) return stop(QStringLiteral("Report working directory not set!"));

  fs::path working;
  try {
    // The working folder is created inside the report directory. Failure is thrown, and is turned
    // here into a logged message and a false result.
    working = KestUtil::create_temporary_directory(path_of(*report));
  } catch (const std::exception& e) {
    log_warning(QString::fromUtf8(e.what()));
    return false;
  }
  working_folder_ = text_of(working);
  images_folder_ = working_folder_ + QStringLiteral("/images");
  layout_folder_ = working_folder_ + QStringLiteral("/layout");
  // Runs on every way out from here on, success included, so the document must be moved or copied
  // before the function returns. The path is captured by value, and the member paths are cleared
  // so that none points to a deleted folder. Errors while deleting are ignored.
  const KestUtil::ScopeGuard remove_working([this, working] {
    std::error_code ignored;
    fs::remove_all(working, ignored);
    working_folder_.clear();
    images_folder_.clear();
    layout_folder_.clear();
  });

  // mkdir creates one level and fails if the folder already exists, which cannot happen in a fresh
  // working folder.
  if (!QDir().mkdir(images_folder_) || !QDir().mkdir(layout_folder_))
    return stop(QStringLiteral("Unable to create temporary folder!"));

  stage(L"Copying files");
  if (cancel.is_cancelled()) return false;
  for (const auto& [name, resource] : fixed_files(document_type_)) {
    // Checked for each file, so a cancel does not wait for the whole list.
    if (cancel.is_cancelled()) return false;
    const QString file = layout_folder_ + QLatin1Char('/') + name;
    // Copies of resources are read-only.
    if (!QFile::copy(resource, file) ||
        !QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      return stop(QStringLiteral("Unable to create temporary files!"));
  }

  // These counters live outside this function, so without a reset a second run would carry on from
  // the first, and the failures reported at the end would include old ones.
  reset_chapter_label_counter();
  reset_custom_image_counter();
  reset_fold_counter();
  reset_docu_write_failures();

  // Needs images_folder_ and layout_folder_ set, since the generator is given both.
  setup_image_generator(cancel);
  // Reports the write failures of this run, then releases the generator. It also runs after a
  // cancel or an early stop, so the signals never stay connected beyond the run.
  const KestUtil::ScopeGuard release_generator([this] {
    const int failures = docu_write_failures();
    if (failures > 0)
      log_warning(QStringLiteral("Failed to write ") + QString::number(failures) +
                  QStringLiteral(" pictures or attached files!"));
    release_image_generator();
  });
  const auto render_queued = [this, &stage] {
    stage(L"Rendering images");
    // There is no generator when no session is active, and then nothing is rendered.
    if (image_generator_) image_generator_->render_pending();
  };

  if (cancel.is_cancelled()) return false;
  switch (document_type_) {
    case DocumentType::Html: {
      stage(L"Writing the HTML page");
      // A writer also returns false when it was cancelled. Only a real failure gets a message; a
      // cancel ends silently here and is reported by report_run.
      if (!write_html_index(cancel, working_folder_))
        return cancel.is_cancelled() ? false : stop(QStringLiteral("Failed to save .html file!"));
      render_queued();
      if (cancel.is_cancelled()) return false;
      stage(L"Copying the documentation");
      // The whole working folder is copied, so the page arrives together with its images and
      // layout folders. It comes after rendering so that the pictures are included.
      if (!copy_tree(working, *target)) return stop(in_use_message(*target));
      break;
    }
    case DocumentType::Pdf:
    case DocumentType::PdfLarge: {
      // Only the last suffix is dropped: a target named report.v2.pdf gives report.v2, hence
      // report.v2.tex and report.v2.pdf in the working folder. The PDF is looked for under the
      // same base name as the .tex file.
      const QString base = QFileInfo(*target).completeBaseName();
      const QString tex = working_folder_ + QLatin1Char('/') + base + QStringLiteral(".tex");
      const QString pdf = working_folder_ + QLatin1Char('/') + base + QStringLiteral(".pdf");
      stage(L"Writing the LaTeX file");
      if (!write_latex_document(cancel, tex))
        return cancel.is_cancelled() ? false : stop(QStringLiteral("Failed to save .tex file!"));
      // The pictures have to be on disk before TeX Live runs on the document.
      render_queued();
      if (cancel.is_cancelled()) return false;
      stage(L"Running TeX Live");
      TexLiveErrors errors;
      const bool typeset = run_latex(cancel, tex, &errors);
      // Checked before the errors are looked at, so a compiler run cut short by a cancel is not
      // reported as a failure.
      if (cancel.is_cancelled()) return false;
      // The exit code decides nothing: a PDF left behind is the document, errors or not.
      const bool made = typeset && QFileInfo(pdf).isFile();
      if (errors.reported) log_tex_errors(errors, made);
      if (!made) return stop(QStringLiteral("Failed to generate the pdf using TeX Live!"));
      // Only a finished PDF reaches this point, so the previous one at the target survives a
      // failed compile.
      if (!replace_file(path_of(pdf), *target)) return stop(in_use_message(*target));
      break;
    }
    case DocumentType::Word: {
      std::optional<QString> docx;
      // Left empty when the document is to be shown; the writer then gets no file name and there
      // is nothing to move afterwards.
      if (!word_shown) docx = working_folder_ + QLatin1Char('/') + QFileInfo(*target).fileName();
      stage(L"Writing the Word document");
      if (!write_word_document(cancel, docx))
        return cancel.is_cancelled() ? false : stop(QStringLiteral("Failed to save .docx file!"));
      if (cancel.is_cancelled()) return false;
      // Unlike the HTML and PDF cases, no rendering step comes between writing and placing.
      if (docx && !replace_file(path_of(*docx), *target)) return stop(in_use_message(*target));
      break;
    }
  }
  // A cancel during the last step also gives false, even if the document has already been placed.
  return !cancel.is_cancelled();
}

// No value means that there is to be no run, because the user backed out or the choice was
// refused. An empty string is a valid answer and stands for a Word document that is shown rather
// than saved.
std::optional<QString> DocumentationManager::choose_target() {
  switch (document_type_) {
    case DocumentType::Html: {
      // A prompt that is not set counts as one the user dismissed.
      const std::optional<QString> folder = directory_prompt ? directory_prompt() : std::nullopt;
      if (!folder) return std::nullopt;
      if (!QFileInfo(*folder).isDir()) {
        show_message(QStringLiteral("The selected directory does not exist!"));
        return std::nullopt;
      }
      // Hidden and system entries count too, so a folder holding just a dot file is refused. The
      // documentation is spread over several files and folders, which would otherwise mix with
      // what is there.
      if (!QDir(*folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty()) {
        show_message(QStringLiteral("The selected directory is not empty!"));
        return std::nullopt;
      }
      return folder;
    }
    case DocumentType::Pdf:
    case DocumentType::PdfLarge: {
      // Asked before the file prompt, so nobody picks a name for a PDF that cannot be made.
      if (!tex_live_installed(tex_live_folder())) {
        if (notice) notice(QStringLiteral("PDF documentation is not available in your version."));
        return std::nullopt;
      }
      std::optional<QString> file = save_prompt ? save_prompt(QStringLiteral("PDF (*.pdf)")) : std::nullopt;
      if (!file) return std::nullopt;
      // TeX Live gets the path on a narrow command line.
      if (!KestUtil::is_printable_ascii(KestUtil::from_qstring(*file))) {
        show_message(QStringLiteral("Filename is invalid: only ASCII characters are allowed!"));
        return std::nullopt;
      }
      // A file there stays until the new one replaces it.
      if (QFileInfo(*file).suffix().toLower() != QLatin1String("pdf")) *file += QStringLiteral(".pdf");
      return file;
    }
    case DocumentType::Word: {
      // Empty but present, so the caller goes on with the run instead of taking it for a dismissed
      // prompt.
      if (open_document_when_finished()) return QString();
      std::optional<QString> file =
          save_prompt ? save_prompt(QStringLiteral("Microsoft Office Word (*.docx)")) : std::nullopt;
      if (!file) return std::nullopt;
      if (QFileInfo(*file).suffix().toLower() != QLatin1String("docx")) *file += QStringLiteral(".docx");
      return file;
    }
  }
  // Each case above returns, so only a type without a case gets here.
  return std::nullopt;
}

// Runs the job from the user's side: it asks for the target, saves the state of the view, lets the
// job call the other create_documentation, and reports. The state is restored when the function
// ends, whatever the outcome.
void DocumentationManager::create_documentation() {
  // Chosen before anything is changed, so backing out leaves the view, the selection and the undo
  // history untouched.
  const std::optional<QString> target = choose_target();
  if (!target) return;
  // Taken after the prompts, so the reported duration leaves out the time spent choosing a file.
  const std::int32_t start = KestUtil::process_clock_ms();
  // Held until the function ends. As it is declared before the restore guard, it is released after
  // the view has been put back. Without the service the guard is empty and does nothing.
  const KestUtil::ScopeGuard auto_save = run_services.auto_save ? run_services.auto_save() : KestUtil::ScopeGuard(std::function<void()>());
  call(run_services.clear_undo_history);
  call(run_services.clear_selection);
  fill_header_fields(HeaderFillReason::BeforeRun);

  // Keeps the user from editing the manager's widgets while the job works on the document.
  setEnabled(false);
  std::function<void()> end_screenshots;
  // Entering the mode returns the function that leaves it again; it stays empty when there is no
  // such service.
  if (run_services.enter_screenshot_mode) end_screenshots = run_services.enter_screenshot_mode(image_scale());
  std::optional<QuorlitexCore::WorkflowSelection> selection;
  if (active != nullptr) {
    const QuorlitexCore::SessionView& view = active->read().m_session_view;
    selection = view.stored_selection();
    // The selected paths are read from the view separately and put into the selection, so that one
    // signal can restore both.
    selection->selected_paths = view.get_selected_paths();
  }
  // Declared ahead of the guard, which captures them by reference, and filled after it. If reading
  // the view throws, they are still empty and the guard skips them.
  std::optional<QuorlitexCore::View3D::ViewState> view_state;
  std::optional<bool> unselected_paths;
  // Everything goes back also when a step below throws.
  const KestUtil::ScopeGuard restore([&] {
    call(end_screenshots);
    setEnabled(true);
    call(run_services.clear_selection);
    call(run_services.restore_camera);
    if (selection) select_workflow.emit(*selection);
    if (unselected_paths && run_services.show_unselected_paths) run_services.show_unselected_paths(*unselected_paths);
    if (view_state) set_view_state.emit(*view_state);
    call(run_services.update_highlight);
    call(run_services.update_workflow_ui);
  });
  view_state = get_view_state.emit();
  if (run_services.unselected_paths_shown) unselected_paths = run_services.unselected_paths_shown();

  std::optional<QString> file;
  // The empty string for a shown Word document becomes no value here, so the job gets a target
  // only when there is a file or folder to write.
  if (!target->isEmpty()) file = *target;
  // Remains the result when there is no progress service, because the job then never runs.
  KestUtil::FinishState state = KestUtil::FinishState::Failed;
  // Takes file by reference, so file has to outlive the job.
  const KestUtil::ProgressObserver::Job job = [this, &file](KestUtil::ProgressObserver& observer) {
    run_observer = &observer;
    bool done = false;
    // An exception from a writer is logged and counts as a failure, so run_observer is still
    // cleared and the observer still gets its finish.
    try {
      done = create_documentation(observer.cancel_state(), file);
    } catch (const std::exception& e) {
      log_warning(QString::fromUtf8(e.what()));
    }
    run_observer = nullptr;
    // A cancel outranks the result: a document that was completed just before it still counts as
    // cancelled.
    observer.finish(observer.cancel_state().is_cancelled() ? KestUtil::FinishState::Cancelled
                    : done                                 ? KestUtil::FinishState::Ok
                                                           : KestUtil::FinishState::Failed);
  };
  if (progress) state = progress->create(L"Creating Documentation", 1, 1, true, job, {})->execute();
  report_run(state, *target, KestUtil::elapsed_ms_between(start, KestUtil::process_clock_ms()));
}

// Tells the user how the run ended. Success and cancel go to the log, while a failure is shown as
// a message.
void DocumentationManager::report_run(KestUtil::FinishState state, const QString& target, std::int64_t elapsed_ms) {
  const QString elapsed = QString::fromStdString(KestUtil::format_duration(elapsed_ms));
  const bool open = open_document_when_finished();
  const bool word_shown = document_type_ == DocumentType::Word && open;
  const bool html = document_type_ == DocumentType::Html;
  switch (KestUtil::normalized(state)) {
    case KestUtil::FinishState::Ok:
      // A shown Word document has no target to name, HTML names a directory, and the rest name a
      // file.
      log_info(word_shown ? QStringLiteral("Documentation successfully created after ") + elapsed + QStringLiteral(".")
               : html     ? QStringLiteral("Documentation successfully created at directory '") + target +
                            QStringLiteral("' after ") + elapsed + QStringLiteral(".")
                          : QStringLiteral("Documentation successfully created at '") + target +
                            QStringLiteral("' after ") + elapsed + QStringLiteral("."));
      // A shown Word document is left out because no file was saved that could be opened. For HTML
      // the target is a folder, so the page to open is index.html inside it.
      if (open && !word_shown && open_document)
        open_document(html ? QDir(target).filePath(QStringLiteral("index.html")) : target);
      break;
    case KestUtil::FinishState::Cancelled:
      log_warning(QStringLiteral("Canceled creation of documentation after ") + elapsed + QStringLiteral("."));
      break;
    // Takes a failure and any state without a case of its own, so no outcome goes unreported.
    default:
      show_message(word_shown ? QStringLiteral("Failed to create documentation after ") + elapsed + QStringLiteral("!")
                   : html     ? QStringLiteral("Failed to create documentation at directory '") + target +
                                QStringLiteral("' after ") + elapsed + QStringLiteral("!")
                              : QStringLiteral("Failed to create documentation '") + target + QStringLiteral("' after ") +
                                elapsed + QStringLiteral("!"));
      break;
  }
}

}  // namespace quorlitex
