#pragma once
// Services whose subsystems this build does not have. Each is made where start-up makes the
// real one and handed to the same owner; it is never active and shows nothing, and a call
// that still reaches it logs "<what> is not available in this build" on "Quorlitex" and
// fails (an empty answer, false or an exception), never reporting success.

#include <QDialog>
#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "QuorlitexCore/src/IO/ODBImporter.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "foundation/events/Signal.h"
#include "foundation/fileformats/Unzipper.h"

namespace quorlitex {

class FileDialog;
class ProgressObserverFactoryQt;

// The warning every stand-in writes.
void log_not_available(const std::wstring& what);

// A top-level dialog of a later subsystem (documentation): the
// progress observers of its own factory use it as their parent; it is never shown.
class InertDialog : public QDialog {
 public:
  InertDialog(QWidget* parent, std::shared_ptr<ProgressObserverFactoryQt> progress,
              FileDialog& file_dialog, std::wstring what);
  // Logs that the dialog is not available; false.
  bool open_dialog();
  const std::shared_ptr<ProgressObserverFactoryQt>& progress_factory() const { return progress; }

 private:
  std::shared_ptr<ProgressObserverFactoryQt> progress;
  FileDialog& file_dialog;
  std::wstring what;
};

// The documentation dialog. Its selection signal reaches the controller's workflow-selection
// slot, its path-view and view-state signals the View3D controller; the dialog itself never
// emits in this build.
class DocumentationManager final : public InertDialog {
 public:
  DocumentationManager(QWidget* parent, std::shared_ptr<ProgressObserverFactoryQt> progress,
                       FileDialog& file_dialog);

  KestEventSystem::Signal<void(const QuorlitexCore::WorkflowSelection&)> select_workflow;
  KestEventSystem::Signal<void(QuorlitexCore::View3D::PathViewType, std::optional<int>)> path_view;
  KestEventSystem::Signal<QuorlitexCore::View3D::ViewState()> view_state_request;
  KestEventSystem::Signal<void(const QuorlitexCore::View3D::ViewState&)> view_state;
};

// Board jobs: the IO controller's board import fails on its own in this build.
class InertOdbImporter final : public QuorlitexCore::IO::ODBImporter {};

// Archives: nothing is unpacked.
class InertUnzipper final : public KestUtil::Unzipper {
 public:
  std::optional<std::filesystem::path> unzip(const std::filesystem::path& archive) override;
};

}  // namespace quorlitex
