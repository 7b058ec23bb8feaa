#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/online/UploadPackage.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "WebDavTestServer.h"
#include "foundation/deployment/FileTextCoder.h"

namespace quorlitex {
namespace {

const QString password = "Test-Package-Password-0123456789abcdefgh";

// A file that cannot be opened reads as empty, just like an empty file.
QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed open ends only this helper; the calling
// test goes on with the failure recorded. The file is closed on return, so callers can read it at
// once.
void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

class UploadPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash matters: file names are appended to this folder by plain concatenation.
    temporary = dir.filePath("Temporary/");
    QDir().mkpath(temporary);
    services.temporary_folder = [this] { return temporary; };
    // Read at the time of the call, so a test can change model between two packages.
    services.model_name = [this] { return model; };
    services.save_session = [this](const std::filesystem::path& p) {
      QFile f(QString::fromStdString(p.string()));
      // The condition covers both open and write: 0 stands for a saved session, any other value
      // for a failure.
      return f.open(QIODevice::WriteOnly) && f.write("session") > 0 ? 0 : 5;
    };
    // The real conversion is the default; tests that need a transfer file from dummy CAD data
    // replace it.
    services.load_assembly = &load_assembly;
    transport.report = [this](const QString& text) { reports.push_back(text); };
  }

  // The job works on the fixture's own keep_open, so tests can read the outcome there after
  // packaging. It must not outlive the fixture.
  UploadJob job() { return UploadJob{transport, services, password, keep_open}; }

  // Decodes the package text and unpacks it with the test password into a new folder.
  QString unpack(const QString& package) {
    const QByteArray text = read_all(package);
    const auto archive = QuorlitexDeployment::decode_bytes(text.toStdString());
    EXPECT_TRUE(archive.has_value());
    if (!archive) return {};
    // The counter gives every call its own folder, so files of an earlier package cannot be
    // mistaken for members of this one.
    const QString out = dir.filePath("unpacked" + QString::number(++unpacked));
    QDir().mkpath(out);
    write(out + "/package.7z", QByteArray::fromStdString(*archive));
    QProcess p;
    p.setWorkingDirectory(out);
    // Extracts into the working directory set above; -y answers prompts, as nobody is there to do
    // so.
    p.start("/usr/bin/7za", {"x", "-y", "-p" + password, "package.7z"});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    // The archive lies in the same folder and would otherwise be listed as a member.
    QFile::remove(out + "/package.7z");
    return out;
  }
  // Sorting is case-sensitive, so with equal time stamps "_README." comes before "_positive.txt".
  QStringList members(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir dir;
  QString temporary;
  std::string model = "gearbox";
  ReportServices services;
  // Has no upload settings, which is enough for saved packages; the delivery test builds its own
  // transport.
  UploadTransport transport{UploadSide::Feedback, UploadConfiguration{}};
  bool keep_open = false;
  std::vector<QString> reports;
  int unpacked = 0;
};

TEST_F(UploadPackageTest, UniqueNames) {
  // Date and time of six digits each, then the base name, as in 240131_094512_.txt. The underscore
  // stays even when the base is empty, and so does the dot when the extension is.
  const QRegularExpression stamped("^\\d{6}_\\d{6}_\\.txt$");
  const QString empty_base = make_unique_file_name(temporary, "", "txt");
  EXPECT_TRUE(empty_base.startsWith(temporary));
  EXPECT_TRUE(stamped.match(QFileInfo(empty_base).fileName()).hasMatch()) << empty_base.toStdString();
  EXPECT_TRUE(make_unique_file_name(temporary, "README", "").endsWith("_README."));
  EXPECT_FALSE(QFileInfo::exists(empty_base));  // nothing is created
}

// Makes every name of the coming seconds taken for base and extension.
void take_all_names(const QString& folder, const QString& base, const QString& ext) {
  const QDateTime now = QDateTime::currentDateTime();
  // Covers the current second and the three after it, 4000 files in all, so that the clock may
  // tick on before the name is requested.
  for (int s = 0; s < 4; ++s) {
    const QString ts = now.addSecs(s).toString("yyMMdd_hhmmss");
    for (int i = 0; i < 1000; ++i) {
      // The plain name comes first, then _1 to _999, which makes 1000 names per second.
      QFile f(folder + ts + "_" + base + (i ? "_" + QString::number(i) : "") + "." + ext);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
  }
}

TEST_F(UploadPackageTest, ThousandTakenNames) {
  take_all_names(temporary, "positive", "txt");
  // When the plain name and all 999 numbered ones exist, the result is an empty string instead of
  // an overwritten file.
  EXPECT_EQ(make_unique_file_name(temporary, "positive", "txt"), "");
  FeedbackInput in;
  in.type = 2;
  in.description = "Nice";
  FeedbackFiles files;
  UploadJob j = job();
  package_feedback(j, in, files, dir.filePath("out.qxu"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Feedback failed: info file could not be created! Please check the trail file directory.");
  // Packaging stops at the info file, before the package itself is written.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.qxu")));
}

TEST_F(UploadPackageTest, SavedFeedbackHoldsTheInfoFileWithoutContactWhenUnticked) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  const QString attachment = dir.filePath("README");
  write(attachment, "notes without suffix");
  FeedbackInput in;
  in.type = 2;
  // The description ends in a line that looks like a marker; it must arrive in the info file as
  // ordinary text.
  in.description = "Works well\r\n--Usage allowed--";
  in.attachment = attachment;
  in.company = "ACME";
  in.name = "Jane";
  in.mail = "jane@example.com";
  in.consent = false;
  FeedbackFiles files;
  const QString saved = dir.filePath("fb.qxu");
  UploadJob j = job();
  package_feedback(j, in, files, saved);
  // The streamed part is evaluated only if the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(reports.empty()) << reports.front().toStdString();
  ASSERT_TRUE(QFileInfo::exists(saved));
  for (const QString& f : files) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
  // Slot 0 holds the info file, slot 1 the attachment copy and slot 2 the package. README has no
  // suffix, hence the trailing dot.
  EXPECT_TRUE(files[1].endsWith("_README."));
  EXPECT_TRUE(files[2].endsWith("_positive.qxu"));
  std::vector<std::wstring> infos;
  // Lines starting with "7-Zip" are skipped, leaving the messages of the packaging itself.
  for (const auto& line : log->lines())
    if (line.severity == KestUtil::Logger::Info && line.text.rfind(L"7-Zip", 0) != 0) infos.push_back(line.text);
  EXPECT_EQ(infos, (std::vector<std::wstring>{L"Creating feedback...", L"Feedback successfully created."}));
  // The password must not turn up in a log line of any severity, the archiver lines included.
  for (const auto& line : log->lines()) EXPECT_EQ(line.text.find(password.toStdWString()), std::wstring::npos);

  // One line of text over the coder's alphabet, 4 symbols per 3 archive bytes.
  const QByteArray text = read_all(saved);
  EXPECT_FALSE(text.contains('\n'));
  const auto archive = QuorlitexDeployment::decode_bytes(text.toStdString());
  ASSERT_TRUE(archive);
  // Rounds up to whole groups: 100 archive bytes would give 34 groups and so 136 symbols.
  EXPECT_EQ(static_cast<std::size_t>(text.size()), 4 * ((archive->size() + 2) / 3));
  // The signature that starts every 7z archive.
  EXPECT_EQ(archive->substr(0, 6), std::string("7z\xBC\xAF\x27\x1C", 6));

  const QString out = unpack(saved);
  // Attachment and info file are the only members; the package does not contain itself.
  EXPECT_EQ(members(out), (QStringList{QFileInfo(files[1]).fileName(), QFileInfo(files[0]).fileName()}));
  const QString info = QString::fromUtf8(read_all(out + "/" + QFileInfo(files[0]).fileName()));
  EXPECT_TRUE(info.startsWith("Product:\t\tQuorlitex Viewer 3.016 (")) << info.toStdString();
  EXPECT_TRUE(info.contains("\r\nType:\t\tPositive Feedback\r\nAttachment:\tREADME\r\n\r\nInfo:\r\nWorks well\r\n--Usage allowed--\r\n"));
  EXPECT_FALSE(info.contains("Company"));
  EXPECT_FALSE(info.contains("Mail"));
  EXPECT_FALSE(info.contains("jane"));
}

TEST_F(UploadPackageTest, InfoFilesWithConsent) {
  const QString path = dir.filePath("info.txt");
  // Empty arguments leave no line behind: nothing stands between Name and Mail, and neither an
  // Attachment nor an Info part follows the type.
  ASSERT_TRUE(write_feedback_info_file(path, true, "ACME", "Jane", "", "jane@x.org", "", 0, ""));
  QString info = QString::fromUtf8(read_all(path));
  EXPECT_TRUE(info.startsWith("Company:\t\tACME\r\nName:\t\tJane\r\nMail:\t\t\tjane@x.org\r\n\r\nProduct:\t\t"));
  EXPECT_TRUE(info.endsWith("Type:\t\tConstructive Feeback\r\n\r\n"));
  ASSERT_TRUE(write_bug_report_info_file(path, true, "ACME", "Jane", "j@x.org", "/a/shot.png",
                                         "/t/1_part.igs", "/t/1_part.qxt", "", "", 0, "Crash"));
  info = QString::fromUtf8(read_all(path));
  EXPECT_TRUE(info.contains("\r\nSession:\t\t80\r\nUpdate Code:\t18C42122\r\nDate:\t\t"));
  // Paths are cut to their file names, so /t/1_part.igs appears as 1_part.igs and local folders
  // stay out of the report.
  EXPECT_TRUE(info.endsWith("\r\n\r\nAssembly File:\t1_part.igs\r\nTransfer File:\t1_part.qxt\r\nAttachment:\tshot.png\r\n\r\nType:\t\tImport\r\nInfo:\r\nCrash\r\n"))
      << info.toStdString();
  // Missing parent folders are not created; the call returns false.
  EXPECT_FALSE(write_feedback_info_file(dir.filePath("no/such/folder/i.txt"), false, "", "", "", "", "", 1, ""));
}

TEST_F(UploadPackageTest, StepSourcesGetTwoTransferFiles) {
  struct Case {
    QString file;
    int transfers;
  };
  // The suffix is matched regardless of case.
  const std::vector<Case> cases = {{"part.STEP", 2}, {"part.Stp", 2}, {"part.igs", 1}};
  // Writes fixed content in place of a conversion, so the dummy source passes and both transfer
  // files of a STEP source come out equal.
  services.load_assembly = [](const std::wstring&, const std::wstring& target,
                              KestUtil::ProgressObserver::CancelState&, bool) {
    QFile f(QString::fromStdWString(target));
    return f.open(QIODevice::WriteOnly) && f.write("assembly") > 0;
  };
  for (const Case& k : cases) {
    reports.clear();
    const QString source = dir.filePath(k.file);
    write(source, "cad");
    BugReportInput in;
    in.category = 1;
    in.preprocess_file = source;
    BugReportFiles files;
    KestUtil::ProgressObserver::CancelState cancel;
    const QString saved = dir.filePath(k.file + ".qxu");
    UploadJob j = job();
    package_bug_report(j, in, cancel, files, saved);
    EXPECT_TRUE(reports.empty()) << k.file.toStdString();
    if (k.transfers == 2) {
      // Earlier rounds of the same second take the plain names: "_1" and so on follow.
      EXPECT_TRUE(QRegularExpression("_part_transfer1(_\\d+)?\\.qxt$").match(files[1]).hasMatch()) << files[1].toStdString();
      EXPECT_TRUE(QRegularExpression("_part_transfer2(_\\d+)?\\.qxt$").match(files[2]).hasMatch()) << files[2].toStdString();
      EXPECT_EQ(read_all(files[1]), read_all(files[2]));
    } else {
      EXPECT_TRUE(QRegularExpression("_part(_\\d+)?\\.qxt$").match(files[1]).hasMatch()) << files[1].toStdString();
      EXPECT_TRUE(files[2].isEmpty());
    }
    const QString out = unpack(saved);
    // One info file is added to the transfer files: three members for part.STEP, two for part.igs.
    // The CAD source itself is not packed.
    EXPECT_EQ(members(out).size(), k.transfers + 1);
  }
}

// Each row breaks one thing and expects exactly one message. The category decides which input
// counts: 0 reads import_file, 1 preprocess_file and 5 session_file.
TEST_F(UploadPackageTest, BugReportFailures) {
  KestUtil::ProgressObserver::CancelState cancel;
  const QString existing = dir.filePath("exists.qxu");
  write(existing, "x");
  const QString cad = dir.filePath("model.igs");
  write(cad, "cad");
  struct Case {
    const char* what;
    BugReportInput in;
    QString save;
    QString message;
  };
  BugReportInput missing_cad;
  missing_cad.category = 0;
  missing_cad.import_file = dir.filePath("nothing.stp");
  BugReportInput missing_session;
  missing_session.category = 5;
  missing_session.session_file = dir.filePath("nothing.qxs3");
  BugReportInput missing_attachment;
  missing_attachment.category = 6;
  // Leaves the session out, so the missing attachment is the only thing that can fail.
  missing_attachment.other_no_include = true;
  missing_attachment.attachment = dir.filePath("nothing.png");
  BugReportInput real_conversion;  // an igs file is not an assembly file
  real_conversion.category = 1;
  real_conversion.preprocess_file = cad;
  // Valid input, so that the failure comes from the save path alone.
  BugReportInput fine;
  fine.category = 0;
  fine.import_file = cad;
  const std::vector<Case> cases = {
      {"cad", missing_cad, dir.filePath("a.qxu"), "Bug report failed: CAD file does not exist!"},
      {"session", missing_session, dir.filePath("b.qxu"), "Bug report failed: session file does not exist!"},
      {"attachment", missing_attachment, dir.filePath("c.qxu"), "Bug report failed: attachment does not exist!"},
      {"conversion", real_conversion, dir.filePath("d.qxu"),
       "Bug report failed: transfer file could not be created!<br />Please zip and upload the original CAD data as attachment."},
      {"existing save path", fine, existing, "Bug report failed: report file could not be created!"},
  };
  for (const Case& k : cases) {
    reports.clear();
    BugReportFiles files;
    UploadJob j = job();
    package_bug_report(j, k.in, cancel, files, k.save);
    ASSERT_EQ(reports.size(), 1u) << k.what;
    EXPECT_EQ(reports[0], k.message) << k.what;
  }
  // An existing file at the save path is refused and keeps its content.
  EXPECT_EQ(read_all(existing), "x");
  // Failures while packing leave the flag alone, unlike the unreachable server in
  // WithoutUploadSettingsNothingIsSent.
  EXPECT_FALSE(keep_open);
}

TEST_F(UploadPackageTest, SessionCategoriesPackTheSavedSession) {
  struct Case {
    std::string model;
    int category;
    bool include;
    QString ending;
  };
  // Category 6 packs a session only on request, hence the include flag. Without a model name the
  // file is called crash_report.
  const std::vector<Case> cases = {
      {"gearbox", 2, false, "_gearbox.qxs3"},
      {"", 3, false, "_crash_report.qxs3"},
      {"housing", 6, true, "_housing.qxs3"},
  };
  for (const Case& k : cases) {
    reports.clear();
    // Must be set before packaging, which asks the model_name service for it.
    model = k.model;
    BugReportInput in;
    in.category = k.category;
    in.other_include = k.include;
    in.description = "desc";
    BugReportFiles files;
    KestUtil::ProgressObserver::CancelState cancel;
    const QString saved = dir.filePath(QString::number(k.category) + ".qxu");
    UploadJob j = job();
    package_bug_report(j, in, cancel, files, saved);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(files[3].endsWith(k.ending)) << files[3].toStdString();
    const QString out = unpack(saved);
    EXPECT_TRUE(members(out).contains(QFileInfo(files[3]).fileName()));
  }
  // A session that cannot be saved.
  services.save_session = [](const std::filesystem::path&) { return 3; };
  reports.clear();
  BugReportInput in;
  in.category = 4;
  BugReportFiles files;
  KestUtil::ProgressObserver::CancelState cancel;
  UploadJob j = job();
  package_bug_report(j, in, cancel, files, dir.filePath("e.qxu"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Bug report failed: session could not be saved!");
  EXPECT_FALSE(files[3].isEmpty());  // entered for the clean-up
}

TEST_F(UploadPackageTest, WithoutUploadSettingsNothingIsSent) {
  testing::WebDavTestServer server;
  ASSERT_TRUE(server.start());
  FeedbackInput in;
  in.type = 0;
  in.description = "idea";
  FeedbackFiles files;
  UploadJob j = job();
  // No save path means upload, which the empty settings of the fixture's transport rule out.
  package_feedback(j, in, files, std::nullopt);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Feedback failed: server not reachable!");
  EXPECT_TRUE(keep_open);
  EXPECT_TRUE(server.requests.empty());
  // The attempt ends before any temporary file is entered, so there is nothing to clean up.
  for (const QString& f : files) EXPECT_TRUE(f.isEmpty());
}

TEST_F(UploadPackageTest, DeliveredPackagesTakeFreeNames) {
  testing::WebDavTestServer server;
  ASSERT_TRUE(server.start());
  UploadConfiguration c;
  c.folder = server.folder_url();
  c.account = QString::fromLatin1(server.account);
  c.notification = server.notification_url();
  c.secret = "form-secret";
  // Lets the client accept the certificate of the local server.
  c.ca_certificates = server.certificate_path();
  UploadTransport t(UploadSide::Feedback, c);
  t.report = [this](const QString& text) { reports.push_back(text); };
  // Keeps repeated attempts short in the test.
  t.retry_pause_ms = 20;
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  for (int round = 0; round < 2; ++round) {
    FeedbackInput in;
    in.type = 2;
    in.description = "Great";
    in.company = "ACME";
    in.mail = "jane@example.com";
    in.consent = false;
    FeedbackFiles files;
    UploadJob j{t, services, password, keep_open};
    package_feedback(j, in, files, std::nullopt);
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(server.files.size(), round + 1);
    // The first name is ts_positive.qxu; once that ending is taken the next is _1.
    const QByteArray stored = server.files.lastKey();
    EXPECT_TRUE(stored.endsWith(round == 0 ? "_positive.qxu" : "_positive_1.qxu")) << stored.toStdString();
    EXPECT_EQ(server.files.value(stored), read_all(files[2]));
    // From now on the server treats names with this ending as taken, which pushes the second round
    // to _1.
    server.taken_endings = {"_positive.qxu"};
  }
  ASSERT_EQ(server.notifications.size(), 2u);
  // Mail and company were filled in, but without consent they must not reach the notification
  // either.
  EXPECT_EQ(server.notifications[0].value("kest_mail"), "");
  EXPECT_FALSE(server.notifications[0].value("kest_body").contains("ACME"));
  EXPECT_EQ(server.notifications[0].value("kest_subject").left(10), "Feedback (");
  const auto texts = log->texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), L"Feedback successfully uploaded."), 2);
  EXPECT_FALSE(keep_open);
}

}  // namespace
}  // namespace quorlitex

namespace quorlitex {

// A package is made only with a password; with an empty one the job reports a failure and writes
// no file, so unencrypted data is never left behind.
TEST_F(UploadPackageTest, PackagesAreAlwaysEncrypted) {
  FeedbackInput in;
  in.type = 1;
  in.description = "Private notes";
  struct Case {
    const char* name;
    QString job_password;
    bool made;
  };
  const std::vector<Case> cases = {{"with the password", password, true}, {"without a password", QString(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    FeedbackFiles files;
    const QString saved = dir.filePath(QString::fromLatin1(c.name) + ".qxu");
    // Built by hand because job() would insert the fixture's password.
    UploadJob j{transport, services, c.job_password, keep_open};
    package_feedback(j, in, files, saved);
    EXPECT_EQ(QFileInfo::exists(saved), c.made);
    if (!c.made) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0], "Feedback failed: upload file could not be created!");
      continue;
    }
    // The archive opens with the password only.
    const auto archive = QuorlitexDeployment::decode_bytes(read_all(saved).toStdString());
    ASSERT_TRUE(archive);
    const QString raw = dir.filePath("raw.7z");
    write(raw, QByteArray::fromStdString(*archive));
    for (const QString& guess : {QString("-pwrong"), "-p" + password}) {
      QProcess p;
      // The t command tests the archive without unpacking it; exit code 0 is expected for the
      // right password only.
      p.start("/usr/bin/7za", {"t", guess, raw});
      ASSERT_TRUE(p.waitForFinished(60000));
      EXPECT_EQ(p.exitCode() == 0, guess == "-p" + password) << guess.toStdString();
    }
    EXPECT_FALSE(QByteArray::fromStdString(*archive).contains("Private notes"));
  }
}

}  // namespace quorlitex
