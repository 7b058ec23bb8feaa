#pragma once
// The ODB++ import of the user interface: the reader parses and prepares the job while the
// step and options dialogs answer its questions on the GUI thread, the import state builds
// the board, and the problems met reach the log and the user.

#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "QuorlitexCore/src/IO/ODBImporter.h"

class QWidget;

namespace KestECAD {
class OdbImportOptionsDialogFactory;
}

namespace quorlitex {

// Where the import's reports reach the user; the importer needs no application object.
class OdbImportMessages {
 public:
  virtual ~OdbImportMessages() = default;
  // Queues an OK message box over the main window, shown on the GUI thread; UTF-8 text that
  // may hold HTML. Called from the import's worker thread.
  virtual void queue_message_box(const std::string& text) = 0;
};

// Boxes queued with the program's log over the window `main_window` names when a box is
// queued (none: no parent).
std::shared_ptr<OdbImportMessages> make_log_message_boxes(std::function<QWidget*()> main_window);

class ODBImporterImpl final : public QuorlitexCore::IO::ODBImporter {
 public:
  ODBImporterImpl(std::unique_ptr<KestECAD::OdbImportOptionsDialogFactory> factory,
                  std::shared_ptr<OdbImportMessages> messages);
  ~ODBImporterImpl() override;

  // Runs on the observer's worker thread. Failures and cancellation give an incomplete
  // result (and set the observer's cancel state when a dialog was cancelled); the
  // milliseconds the dialogs stayed open are added to `dialog_ticks`.
  KestECAD::OdbLoaderResult import(const std::wstring& path, const QuorlitexCore::OptionsAccess& options,
                                   long& dialog_ticks, KestUtil::Unzipper& unzipper,
                                   KestUtil::ProgressObserver& observer) override;

 private:
  std::unique_ptr<KestECAD::OdbImportOptionsDialogFactory> m_factory;
  std::shared_ptr<OdbImportMessages> m_messages;
};

// Every error goes to the log as a warning. A failed load is reported in a box, so is a
// load that met unimplemented features (listed once each, in order).
void report_odb_import_problems(bool loaded, const std::set<QString>& errors,
                                const std::set<QString>& unimplemented_features, OdbImportMessages& messages);

}  // namespace quorlitex
