// The documentation manager's automatic content: the run's options and its shared report
// context handed to the content writers.

#include <QMetaObject>
#include <QThread>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/AutomaticContent.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

// The 3D view's camera from the session, on the view's thread.
void restore_view_camera(const QuorlitexCore::ActiveSession* session) {
  // Without a main window, a 3D view or a session there is nothing to restore, and the view stays
  // as it is.
  Base* base = Base::instance();
  Widget* widget = base != nullptr ? base->gl_widget() : nullptr;
  if (widget == nullptr || session == nullptr) return;
  const auto restore = [widget, session] { widget->GetCamera().RestoreFromSession(*session); };
  // A blocking queued call from the view's own thread would wait for itself forever, so that case
  // calls directly. Other threads wait until the camera is restored.
  if (QThread::currentThread() == widget->thread())
    restore();
  else
    QMetaObject::invokeMethod(widget, restore, Qt::BlockingQueuedConnection);
}

}  // namespace

// Starts a run. Dropping the old context makes the first automatic content compute a new one,
// which the rest of the run shares.
void DocumentationManager::begin_automatic_content(DocumentationImageGenerator* generator) {
  report_images_ = generator;
  report_run_ = true;
  report_context_.reset();
}

// Ends the run, so that neither the generator's pointer nor the run's context is used by later
// calls.
void DocumentationManager::end_automatic_content() {
  report_images_ = nullptr;
  report_run_ = false;
  report_context_.reset();
}

// The result tells the element whether to write its own output as well.
bool DocumentationManager::write_automatic_content(DocuCancel& cancel, ReportOutput& writer, DocumentType output,
                                                   DocuRole role, const DocuPayload& payload) {
  if (cancel.is_cancelled()) return false;
  if (active == nullptr) {
    KestUtil::get_logger()->log_warning(L"Quorlitex", L"Report: automatic content left out: no session");
    // Roles that replace their element leave a gap here; the others still let the element write
    // itself.
    return !replaces_element(role);
  }
  AutomaticContentInputs inputs;
  inputs.options = &active->get_options();
  inputs.mode = mode_;
  inputs.table_of_contents = table_of_contents_ != nullptr && table_of_contents_->checked();
  inputs.minor_as_violation = report_minor_violations();
  inputs.generator = report_images_;
  inputs.file_dialog = &file_dialog;
  inputs.restore_camera = [session = active] { restore_view_camera(session); };
  // Within a run the context is computed once; outside one, at every call.
  if (!report_run_ || !report_context_) report_context_.emplace(make_report_context(active->get_session()));
  // The qualified name picks the free function; unqualified, the name would find this member
  // instead.
  const bool element_writes =
      quorlitex::write_automatic_content(inputs, *report_context_, cancel, writer, output, role, payload);
  // Outside a run the context is not kept, so the next call reads the session afresh.
  if (!report_run_) report_context_.reset();
  return element_writes;
}

}  // namespace quorlitex
