#pragma once
// Upload packages of problem reports and feedback: the report's files copied into the
// temporary folder under unique names, an info text, all packed into a password-protected
// 7z archive that is rewritten as one line of text (.qxu), then saved to the user's file or
// delivered to the file share.

#include <QString>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/online/UploadTransport.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtHelpers.h"
#include "foundation/progress/ProgressObserver.h"

namespace quorlitex {

inline constexpr const char* upload_file_filter = "Quorlitex Upload Data (*.qxu)";


// Copies the assembly of a transfer file (qxt) into a new transfer file at target; false for
// any other kind of source, one that cannot be opened, an empty assembly or a failed write.
bool load_assembly(const std::wstring& source, const std::wstring& target,
                   KestUtil::ProgressObserver::CancelState& cancel, bool flag);

// What the package builder needs of the running program.
struct ReportServices {
  std::function<std::string()> model_name;                        // the session's model name
  std::function<int(const std::filesystem::path&)> save_session;  // 0 when saved
  std::function<bool(const std::wstring&, const std::wstring&, KestUtil::ProgressObserver::CancelState&, bool)>
      load_assembly;
  std::function<QString()> temporary_folder;  // "/"-terminated; empty when unusable
  std::function<bool()> cti_for_all_volumes;  // of the current session
  // The temporary folder of the controller's options, the assembly conversion and what the
  // controller registered.
  static ReportServices from_application();
  // The controller fills in its session access (an empty function withdraws it).
  static void register_application(std::function<void(ReportServices&)> fill);
};

struct BugReportInput {
  int category = 7;
  QString import_file, preprocess_file, session_file;
  bool other_include = false, other_no_include = false;
  QString description;
  QString company, name, mail;
  bool consent = false;
  QString attachment;
};

struct FeedbackInput {
  int type = 3;
  QString description;  // with the marketing note when allowed
  QString attachment;
  QString company, name, role, mail;
  bool consent = false;
};

// Output slots, in order: CAD copy, transfer file 1, transfer file 2, session file, info
// file, attachment copy, package.
using BugReportFiles = std::array<QString, 7>;
// Info file, attachment copy, package.
using FeedbackFiles = std::array<QString, 3>;

// The info texts (UTF-8, no byte-order mark); false when the file cannot be written.
bool write_bug_report_info_file(const QString& path, bool consent, const QString& company,
                                const QString& name, const QString& mail, const QString& attachment,
                                const QString& cad_copy, const QString& transfer1,
                                const QString& transfer2, const QString& session_file,
                                int category, const QString& description);
bool write_feedback_info_file(const QString& path, bool consent, const QString& company,
                              const QString& name, const QString& role, const QString& mail,
                              const QString& attachment, int type, const QString& description);

struct UploadJob {
  UploadTransport& transport;  // delivery, and the failure reports
  ReportServices services;
  QString package_password;    // the archive's password; empty: no package is made
  bool& keep_open;
};

// Builds the package; saves it to save_path, or delivers it when there is none. Every file
// made is entered into its slot as soon as its name is chosen.
void package_bug_report(UploadJob& job, const BugReportInput& input,
                        KestUtil::ProgressObserver::CancelState& cancel, BugReportFiles& files,
                        const std::optional<QString>& save_path);
void package_feedback(UploadJob& job, const FeedbackInput& input, FeedbackFiles& files,
                      const std::optional<QString>& save_path);

}  // namespace quorlitex
