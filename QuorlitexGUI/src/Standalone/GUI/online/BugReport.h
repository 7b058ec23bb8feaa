#pragma once
// The problem-report wizard: the kind of error (checked against the current session), the
// files that reproduce it, a description, optional contact details and attachment, then
// upload or save of the upload package.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "QuorlitexGUI/src/Standalone/GUI/online/UploadPackage.h"

namespace KestUtil {
class ProgressObserverFactory;
class ProgressObserver;
}  // namespace KestUtil

namespace Ui {
class BugReportUI;
}

namespace quorlitex {

class FileDialog;

class BugReport : public QDialog {
 public:
  enum class Category : std::int32_t {
    Import = 0, Preprocess = 1, Meta = 2, Path = 3, Docu = 4, Session = 5, Other = 6, None = 7
  };

  BugReport(QWidget* parent, std::shared_ptr<KestUtil::ProgressObserverFactory> progress_factory,
            FileDialog& file_dialog);
  ~BugReport() override;

  void initialize();
  // Starts a new report on page 0 and shows the wizard (modeless).
  void show_wizard();

  void package_and_send(KestUtil::ProgressObserver::CancelState& cancel, QString& cad_copy,
                        QString& transfer1, QString& transfer2, QString& session_file,
                        QString& info_file, QString& attachment_copy, QString& package,
                        const std::optional<QString>& save_path);

  bool is_server_reachable();
  bool probe_remote_file(const QString& name, qint64* size);
  bool upload_file(const QString& local_path, const QString& name);
  bool send_notification(const QString& remote_name, const QString& company, const QString& name,
                         const QString& mail, const QString& attachment_copy, const QString& description);

  Ui::BugReportUI& ui() { return *form; }
  Category current_category() const { return category; }
  bool keeps_open() const { return keep_open; }
  const QString& saved_folder() const { return saved_directory; }

  // The choosers (tests replace them): caption -> chosen path; variant for the session's
  // file types (-1 for the plain open chooser, 2 for the save chooser).
  std::function<std::optional<QString>(const QString& caption, int variant)> choose_path;
  // Where the folder button opens a folder (default: the desktop's file browser).
  std::function<void(const QString&)> open_folder;
  std::function<void(const QString&)> report;
  std::optional<ReportServices> services;
  // Whether every volume of the session has a CTI value (default: asked of the core).
  std::function<bool()> cti_for_all_volumes;

 private:
  void select_category(Category c);
  void update_import_page();
  void update_preprocess_page();
  void update_session_page();
  void update_other_page();
  void update_contact_page();
  bool is_contact_complete() const;
  void update_submission_page();
  void go_back();
  void go_next();
  void submit();
  void run_submission_job(KestUtil::ProgressObserver& observer, const std::optional<QString>& save_path);
  void show_category_page();
  BugReportInput read_form() const;
  UploadTransport make_transport();
  static int workflow_step();

  Ui::BugReportUI* form;
  std::shared_ptr<KestUtil::ProgressObserverFactory> progress_factory;
  FileDialog& file_dialog;
  Category category = Category::None;
  bool keep_open = false;
  QString saved_directory;
};

}  // namespace quorlitex
