/*
 * Gathers what a bug report or feedback needs in a temporary folder, packs it into one encrypted
 * archive stored as text, and then copies that to the requested path or hands it to the transport.
 * Both packaging functions follow the same order: reachability check when sending, collected
 * files, info file, archive, delivery. The first failure is reported and thrown as Failed, which
 * the packaging function catches, so later steps do not run. Names of temporary files go into the
 * caller's array as they are chosen, which leaves them known after a failure too. Session and
 * assembly work comes in through callbacks that the application can fill.
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/UploadPackage.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/TransferFile.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "foundation/deployment/FileTextCoder.h"
#include "foundation/deployment/ResourceFileValidation.h"
#include "foundation/deployment/SevenZipPack.h"
#include "foundation/progress/TimeUtils.h"

namespace quorlitex {
namespace {

// These values are compared with the plain int category of the input, and that same int goes on to
// bug_category_text and the notification's kind. Renumbering them here alone would pick the wrong
// branch.
enum Category { Import = 0, Preprocess = 1, Meta = 2, Path = 3, Docu = 4, Session = 5, Other = 6 };

std::filesystem::path to_path(const QString& s) { return std::filesystem::path(s.toStdString()); }

// A failure that ends the operation: logged and shown by the transport's reporter.
struct Failed {};

// Shared steps of both packaging functions. It keeps only a reference to the job, so the job must
// outlive it, and the side selects the prefix of every failure message.
class Steps {
 public:
  Steps(UploadJob& job, UploadSide side) : job(job), side(side) {}

  // Uses the job's own reporter when one is set, otherwise report_upload_failure over the box
  // parent. The throw comes after the report, so the catch blocks of the packaging functions can
  // stay empty.
  [[noreturn]] void fail(const QString& text) {
    job.transport.report ? job.transport.report(failure_prefix(side) + text)
                         : report_upload_failure(job.transport.box_parent, failure_prefix(side) + text);
    throw Failed{};
  }

  // Never returns an empty name: that result of make_unique_file_name ends the operation. The text
  // in what opens the message, as in "info file could not be created!".
  QString unique(const QString& folder, const QString& base, const QString& ext, const QString& what) {
    QString name = make_unique_file_name(folder, base, ext);
    if (name.isEmpty()) fail(what + " could not be created! Please check the trail file directory.");
    return name;
  }

  // Copies source into the temporary folder; the slot gets the new name first.
  void copy_in(const QString& folder, const QString& source, QString& slot, const QString& what,
               const QString& missing) {
    const QFileInfo info(source);
    if (!info.exists()) fail(missing);
    // completeBaseName cuts only the last suffix, so "gear.v2.stp" is split into "gear.v2" and
    // "stp" and keeps its type in the copy.
    slot = unique(folder, info.completeBaseName(), info.suffix(), what);
    // QFile::copy refuses an existing target, so this works only while the chosen name is not yet
    // a file on disk.
    if (!QFile::copy(source, slot)) fail(what + " could not be copied!");
  }

  // Packs the files, rewrites the archive as text and checks it is there.
  void pack(const QString& package, const std::vector<QString>& members) {
    std::vector<std::filesystem::path> paths;
    for (const QString& m : members) {
      // Empty members are slots that the chosen category did not fill; callers can therefore pass
      // all their slots without checking them.
      if (!m.isEmpty()) paths.push_back(to_path(m));
    }
    // The package is always encrypted: without a password none is made.
    if (job.package_password.isEmpty()) fail("upload file could not be created!");
    const std::optional<std::wstring> password = job.package_password.toStdWString();
    bool made = false;
    // An exception from creating the validator or from packing becomes the same reported failure
    // as a false result, and does not escape past the handlers for Failed.
    try {
      made = QuorlitexDeployment::pack_with_7zip(
          QuorlitexDeployment::ResourceFileValidation::create(QuorlitexDeployment::application_directory()),
          to_path(package), paths, password);
    } catch (const std::exception&) {
      made = false;
    }
    // The chain stops at the first false, so an archive that could not be packed is never encoded.
    made = made && QuorlitexDeployment::encode_file(to_path(package)) && QFileInfo::exists(package);
    if (!made) fail("upload file could not be created!");
  }

  UploadJob& job;
  UploadSide side;
};

// An unset callback and an empty answer are treated alike: both end the operation, so callers
// always get a non-empty folder.
QString temporary_folder(Steps& steps, const ReportServices& services) {
  const QString folder = services.temporary_folder ? services.temporary_folder() : QString();
  if (folder.isEmpty()) steps.fail("please check the working directory!");
  return folder;
}

bool write_text(const QString& path, const QString& text) {
  {
    // The inner block closes the file, and so flushes its buffer, before the existence check after
    // it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(text.toUtf8());
  }
  return QFileInfo::exists(path);
}

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace


bool load_assembly(const std::wstring& source, const std::wstring& target,
                   KestUtil::ProgressObserver::CancelState&, bool) {
  return copy_transfer_file(source, target);
}

namespace {
// The static inside the function is built on first use, so registering works even during the
// initialization of other static objects.
std::function<void(ReportServices&)>& application_filler() {
  static std::function<void(ReportServices&)> fill;
  return fill;
}
}  // namespace

// There is one filler: a second registration replaces the first and affects only services built
// afterwards.
void ReportServices::register_application(std::function<void(ReportServices&)> fill) {
  application_filler() = std::move(fill);
}

ReportServices ReportServices::from_application() {
  ReportServices s;
  // The options are asked at each call, not once here, so a changed directory takes effect.
  // Without a Base instance the answer is empty, which temporary_folder turns into a failure.
  s.temporary_folder = [] {
    Base* base = Base::instance();
    return base ? base->options().getTemporaryDirectory() : QString();
  };
  s.load_assembly = &quorlitex::load_assembly;
  // Runs after the defaults are set, so the application can replace them as well as add the
  // remaining callbacks.
  if (application_filler()) application_filler()(s);
  return s;
}

// Consent covers company, name and mail only; file names, type and description are written either
// way.
bool write_bug_report_info_file(const QString& path, bool consent, const QString& company,
                                const QString& name, const QString& mail, const QString& attachment,
                                const QString& cad_copy, const QString& transfer1,
                                const QString& transfer2, const QString& session_file,
                                int category, const QString& description) {
  QString t;
  if (consent) {
    t += "Company:\t\t" + company + "\r\n";
    t += "Name:\t\t" + name + "\r\n";
    t += "Mail:\t\t\t" + mail + "\r\n\r\n";
  }
  t += "Product:\t\t" + product_text() + "\r\n";
  t += "Session:\t\t" + session_format_text() + "\r\n";
  t += "Update Code:\t" + update_code_text() + "\r\n";
  t += "Date:\t\t" + report_date_text() + "\r\n\r\n";
  bool files = false;
  // Skips empty paths and remembers whether a line was written, so the blank line after the list
  // appears only if there is a list. Its path parameter hides the outer one, which names the info
  // file itself.
  auto line = [&](const char* label, const QString& path) {
    if (path.isEmpty()) return;
    t += QString::fromLatin1(label) + file_name(path) + "\r\n";
    files = true;
  };
  line("Assembly File:\t", cad_copy);
  line("Transfer File:\t", transfer1);
  line("Transfer File:\t", transfer2);
  line("Session File:\t", session_file);
  // The packaging function passes the user's original attachment path here but the temporary
  // copies for the other lines, so this name can differ from the one in the archive.
  line("Attachment:\t", attachment);
  if (files) t += "\r\n";
  t += "Type:\t\t" + bug_category_text(category) + "\r\n";
  if (!description.isEmpty()) t += "Info:\r\n" + description + "\r\n";
  return write_text(path, t);
}

bool write_feedback_info_file(const QString& path, bool consent, const QString& company,
                              const QString& name, const QString& role, const QString& mail,
                              const QString& attachment, int type, const QString& description) {
  QString t;
  if (consent) {
    t += "Company:\t\t" + company + "\r\n";
    t += "Name:\t\t" + name + "\r\n";
    // The role needs both consent and a non-empty value.
    if (!role.isEmpty()) t += "Role:\t\t" + role + "\r\n";
    t += "Mail:\t\t\t" + mail + "\r\n\r\n";
  }
  t += "Product:\t\t" + product_text() + "\r\n";
  t += "Date:\t\t" + report_date_text() + "\r\n";
  t += "Type:\t\t" + feedback_type_text(type) + "\r\n";
  if (!attachment.isEmpty()) t += "Attachment:\t" + file_name(attachment) + "\r\n";
  t += "\r\n";
  if (!description.isEmpty()) t += "Info:\r\n" + description + "\r\n";
  return write_text(path, t);
}

// Returns nothing in either case: a failure is known from the report and the slots filled so far.
void package_bug_report(UploadJob& job, const BugReportInput& in,
                        KestUtil::ProgressObserver::CancelState& cancel, BugReportFiles& out,
                        const std::optional<QString>& save_path) {
  Steps steps(job, UploadSide::BugReport);
  QString& cad_copy = out[0];
  QString& transfer1 = out[1];
  QString& transfer2 = out[2];
  QString& session_file = out[3];
  QString& info_file = out[4];
  QString& attachment_copy = out[5];
  QString& package = out[6];
  try {
    if (save_path) {
      log_upload_info("Creating bug report...");
    } else {
      log_upload_info("Sending bug report...");
      // Asked before any temporary file is made, and only when sending; saving to a path needs no
      // server.
      if (!job.transport.is_server_reachable()) {
        // Must be set before fail, which does not return.
        job.keep_open = true;
        steps.fail("server not reachable!");
      }
    }
    const QString folder = temporary_folder(steps, job.services);

    QString base;
    const int c = in.category;
    if (c == Other && in.other_no_include) base = "bugreport";
    if (c == Meta || c == Path || c == Docu || (c == Other && in.other_include)) {
      base = QString::fromStdString(job.services.model_name ? job.services.model_name() : std::string());
      if (base.isEmpty()) base = "crash_report";
      session_file = steps.unique(folder, base, "qxs3", "temporary file");
      // An unset callback counts as code -1, so it fails like any other non-zero result.
      const int code = job.services.save_session ? job.services.save_session(to_path(session_file)) : -1;
      if (code != 0) steps.fail("session could not be saved!");
      if (!QFileInfo::exists(session_file)) steps.fail("temporary file does not exist!");
    }
    if (c == Import) {
      base = QFileInfo(in.import_file).completeBaseName();
      steps.copy_in(folder, in.import_file, cad_copy, "CAD file", "CAD file does not exist!");
    }
    if (c == Preprocess) {
      base = QFileInfo(in.preprocess_file).completeBaseName();
      const bool step = in.preprocess_file.endsWith("stp", Qt::CaseInsensitive) ||
                        in.preprocess_file.endsWith("step", Qt::CaseInsensitive);
      struct Round {
        QString suffix;
        QString* slot;
        bool flag;
      };
      // For "gear.stp" two files are requested, "gear_transfer1" with the flag true and
      // "gear_transfer2" with it false. Any other type gives one file, "gear", with the flag
      // false. Each slot points into the caller's array.
      std::vector<Round> rounds;
      if (step) {
        rounds = {{"_transfer1", &transfer1, true}, {"_transfer2", &transfer2, false}};
      } else {
        rounds = {{"", &transfer1, false}};
      }
      for (const Round& r : rounds) {
        *r.slot = steps.unique(folder, base + r.suffix, "qxt", "temporary file");
        const bool loaded = job.services.load_assembly &&
                            job.services.load_assembly(in.preprocess_file.toStdWString(),
                                                       r.slot->toStdWString(), cancel, r.flag);
        if (!loaded) {
          steps.fail("transfer file could not be created!<br />Please zip and upload the original CAD data as attachment.");
        }
        if (!QFileInfo::exists(*r.slot)) steps.fail("temporary file does not exist!");
      }
    }
    // Shares its slot with the saved session above; the categories exclude each other, so only one
    // of the two fills it.
    if (c == Session) {
      base = QFileInfo(in.session_file).completeBaseName();
      steps.copy_in(folder, in.session_file, session_file, "session file", "session file does not exist!");
    }
    if (!in.attachment.isEmpty()) {
      steps.copy_in(folder, in.attachment, attachment_copy, "attachment", "attachment does not exist!");
    }
    // Written after the other files because it lists their names, and before packing because it
    // goes into the archive.
    info_file = steps.unique(folder, base, "txt", "info file");
    if (!write_bug_report_info_file(info_file, in.consent, in.company, in.name, in.mail, in.attachment,
                                    cad_copy, transfer1, transfer2, session_file, c, in.description)) {
      steps.fail("info could not be saved!");
    }
    package = steps.unique(folder, base, "qxu", "upload file");
    steps.pack(package, {cad_copy, transfer1, transfer2, session_file, info_file, attachment_copy});

    if (save_path) {
      // QFile::copy does not overwrite, so the target must not exist yet.
      if (!QFile::copy(package, *save_path)) steps.fail("report file could not be created!");
      log_upload_info("Bug report successfully created.");
      return;
    }
    NotificationFields fields;
    // Without consent the personal fields keep their defaults, matching the info file.
    if (in.consent) {
      fields.company = in.company;
      fields.name = in.name;
      fields.mail = in.mail;
    }
    fields.attachment_copy = attachment_copy;
    fields.description = in.description;
    fields.kind = c;
    job.transport.deliver(package, base, fields, job.keep_open);
  } catch (const Failed&) {
  }
}

void package_feedback(UploadJob& job, const FeedbackInput& in, FeedbackFiles& out,
                      const std::optional<QString>& save_path) {
  Steps steps(job, UploadSide::Feedback);
  QString& info_file = out[0];
  QString& attachment_copy = out[1];
  QString& package = out[2];
  try {
    if (save_path) {
      log_upload_info("Creating feedback...");
    } else {
      log_upload_info("Sending feedback...");
      if (!job.transport.is_server_reachable()) {
        job.keep_open = true;
        steps.fail("server not reachable!");
      }
    }
    const QString folder = temporary_folder(steps, job.services);
    static const char* const bases[] = {"constructive", "suggestion", "positive"};
    // The range test keeps the index inside the array: type 1 gives "suggestion", while -1 or 3
    // gives "feedback".
    const QString base = in.type >= 0 && in.type < 3 ? bases[in.type] : "feedback";
    if (!in.attachment.isEmpty()) {
      steps.copy_in(folder, in.attachment, attachment_copy, "attachment", "attachment does not exist!");
    }
    info_file = steps.unique(folder, base, "txt", "info file");
    if (!write_feedback_info_file(info_file, in.consent, in.company, in.name, in.role, in.mail,
                                  in.attachment, in.type, in.description)) {
      steps.fail("info could not be saved!");
    }
    package = steps.unique(folder, base, "qxu", "upload file");
    steps.pack(package, {info_file, attachment_copy});
    if (save_path) {
      if (!QFile::copy(package, *save_path)) steps.fail("report file could not be created!");
      log_upload_info("Feedback successfully created.");
      return;
    }
    NotificationFields fields;
    if (in.consent) {
      fields.company = in.company;
      fields.name = in.name;
      fields.role = in.role;
      fields.mail = in.mail;
    }
    fields.attachment_copy = attachment_copy;
    fields.description = in.description;
    // Here kind holds the feedback type, so 1 is a suggestion, whereas 1 from a bug report is
    // Preprocess.
    fields.kind = in.type;
    job.transport.deliver(package, base, fields, job.keep_open);
  } catch (const Failed&) {
  }
}

}  // namespace quorlitex
