#pragma once
// The feedback wizard: type, description and attachment, optional contact details (kept
// scrambled in the settings), then upload or save of the upload package.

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
class FeedbackUI;
}

class FileLineEdit;

namespace quorlitex {

class FileDialog;

class Feedback : public QDialog {
 public:
  enum class Type : std::int32_t { Constructive = 0, Suggestion = 1, Positive = 2, None = 3 };

  Feedback(QWidget* parent, std::shared_ptr<KestUtil::ProgressObserverFactory> progress_factory,
           FileDialog& file_dialog);
  ~Feedback() override;

  void initialize();
  // Runs the wizard modally from page 0; the contact fields are stored when it closes.
  void show_wizard();

  // Builds the package from the fields; saves it, or delivers it without a save path.
  void package_and_send(QString& info_file, QString& attachment_copy, QString& package,
                        const std::optional<QString>& save_path);

  // The four network operations with the feedback's service values.
  bool is_server_reachable();
  bool probe_remote_file(const QString& name, qint64* size);
  bool upload_file(const QString& local_path, const QString& name);
  bool send_notification(const QString& remote_name, const QString& company, const QString& name,
                         const QString& role, const QString& mail, const QString& attachment_copy,
                         const QString& description);

  Ui::FeedbackUI& ui() { return *form; }
  Type current_type() const { return type; }
  bool keeps_open() const { return keep_open; }

  // The choosers (tests replace them): caption -> chosen path.
  std::function<std::optional<QString>(const QString&)> choose_open_path;
  std::function<std::optional<QString>(const QString&)> choose_save_path;
  // Replaces the transport's failure report (tests).
  std::function<void(const QString&)> report;
  // Replaces the temporary folder and session access of the package builder (tests).
  std::optional<ReportServices> services;

 private:
  void select_type(Type t);
  void update_constructive_page();
  void update_suggestion_page();
  void update_positive_page();
  void update_contact_page();
  void update_submission_page();
  void go_back();
  void go_next();
  void choose_attachment(FileLineEdit* field);
  void submit();
  void run_submission_job(KestUtil::ProgressObserver& observer, const std::optional<QString>& save_path);
  void load_contact_info();
  void save_contact_info();
  void show_type_page();
  FeedbackInput read_form() const;
  UploadTransport make_transport();

  Ui::FeedbackUI* form;
  std::shared_ptr<KestUtil::ProgressObserverFactory> progress_factory;
  FileDialog& file_dialog;
  Type type = Type::None;
  bool keep_open = false;
};

}  // namespace quorlitex
