#pragma once
// The update client: the check of the update service's version list (at start-up and from
// the dialog), the update dialog with its status page and update code, and the start of the
// installed updater program with its command line.

#include <QDialog>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/deployment/ResourceFileValidation.h"
#include "foundation/deployment/UpdaterSettings.h"
#include "foundation/network/HttpsSettings.h"

class QLabel;
class QLineEdit;
class QNetworkReply;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace quorlitex {

class FileDialog;

// What the update client needs of the rest of the program; the application controller
// fills it, tests fill it with their own.
struct UpdateEnvironment {
  std::function<bool()> check_at_startup_enabled;  // the option "ExtensionRecommendedUpdates"
  std::function<bool()> busy;                      // a long operation runs
  std::function<int()> workflow_step;
  std::function<bool()> session_in_use;
  std::function<bool(const QString& text)> ask;  // Yes/No question over the main window, No default
  std::function<void()> close_session;
  std::function<void()> exit_application;
  std::function<void(const QString& text)> show_message;  // logged on "Quorlitex" and shown
  std::function<std::optional<QString>()> choose_update_file;
  std::function<bool(const QString& program, const QStringList& arguments, const QString& working_directory)>
      start_detached;
  std::function<std::unique_ptr<QuorlitexDeployment::ResourceFileValidation>()> validator;
  QString installation_directory;  // the program's folder, where the updater is installed
  QString executable;              // the running program's file
  // Whether the user can write the folder (default: the system's access check).
  std::function<bool(const QString& folder)> writable;
  // The elevation program (pkexec); empty when there is none (default: found on PATH).
  std::function<QString()> elevation_program;
  // The session's variable of that name, empty when unset (default: the process's).
  std::function<QString(const char* name)> variable;
  // The user's settings file, which an elevated updater reads instead of root's.
  QString settings_file;
};

// The updater run as root through pkexec: pkexec starts env, which hands the updater the
// display and authority of the session (none in silent mode: it draws offscreen) and the
// user's settings file.
QStringList elevated_arguments(const QString& updater, const QStringList& arguments, bool silent,
                               const std::function<QString(const char*)>& variable, const QString& settings_file);

// What the user is told when the installation cannot be written and cannot be elevated.
QString elevation_impossible_text(const QString& folder);

class Update : public QDialog {
 public:
  static constexpr int kProduct = 4;
  static constexpr int kVersion = 216;

  enum class RequestState { Idle = 0, Running = 1, TimedOut = 2, Succeeded = 3, Failed = 4 };
  enum class Presentation { Startup = 0, ShowDialog = 1, Dialog = 2 };
  enum class CheckResult { None = 0, UpToDate = 1, UpdateAvailable = 2 };

  struct VersionSummary {
    QStringList names;
    std::vector<QStringList> features;
    std::map<int, int> first_version;
    std::map<int, int> version_index;
    bool has_features = false;
    std::optional<QString> newest_name() const;
  };

  struct Outcome {
    enum Kind { ConnectionFailed, InvalidList, Maintenance, UpToDate, UpdateAvailable };
    Kind kind = ConnectionFailed;
    std::uint16_t error = 0;
    VersionSummary summary;
  };

  Update(QWidget* parent, FileDialog& file_dialog, UpdateEnvironment environment,
         QuorlitexDeployment::HttpsSettings https, QuorlitexDeployment::UpdaterSettings secrets);
  ~Update() override;

  void initialize();
  void start_automatic();
  void show_dialog();
  void update_buttons();
  void build_status_page(const Outcome& outcome);

  void request_versions(std::function<void()> continuation);
  void evaluate_check_reply();
  void check_at_startup(std::function<void()> continuation);
  void evaluate_pending_reply();
  bool is_check_finished() const { return check_finished; }
  bool is_automatic() const { return automatic; }
  static std::uint16_t validate_version_list(const QJsonObject& object);
  static VersionSummary build_summary(const QJsonObject& object);

  void prepare_updater(bool local_file);
  bool start_updater(const std::optional<QString>& archive, bool silent);
  QStringList build_updater_arguments(const std::optional<QString>& archive, const QString& folder, bool silent) const;

  RequestState request() const { return request_state; }
  CheckResult result() const { return last_result; }
  Presentation presentation_mode() const { return presentation; }

  // The form's widgets.
  QTabWidget* tab_widget = nullptr;
  QPushButton* check = nullptr;
  QTextEdit* html = nullptr;
  QPushButton* download = nullptr;
  QLabel* link = nullptr;
  QLineEdit* code = nullptr;
  QPushButton* local = nullptr;
  QPushButton* cancel = nullptr;

 private:
  void build_form();
  Outcome read_answer(const QByteArray& body);
  void on_timeout();
  void log_info(const QString& text) const;

  FileDialog& file_dialog;
  UpdateEnvironment environment;
  QuorlitexDeployment::HttpsSettings https;
  QuorlitexDeployment::UpdaterSettings secrets;
  Presentation presentation = Presentation::Startup;
  CheckResult last_result = CheckResult::None;
  bool automatic = false;
  bool check_finished = false;
  bool initialized = false;
  QTimer timeout_timer;
  QNetworkAccessManager network;
  RequestState request_state = RequestState::Idle;
  QPointer<QNetworkReply> reply;
  // Why the running check sent nothing (an address or CA file the settings name wrongly).
  QString refusal;
  static constexpr qint64 kMaxAnswerBytes = 1 << 20;
  bool elevation_refused = false;  // the last start found no way to elevate
};

// A folder of its own for the updater's work folders: fresh, readable only by the user.
std::optional<QString> make_private_folder();

}  // namespace quorlitex
