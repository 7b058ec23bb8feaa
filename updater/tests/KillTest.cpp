// The updater killed (SIGKILL) at every change point of an installation: the tree is then
// the old or the new one once the journal was recovered, and the restarted updater finishes
// the update (or, once it was committed, the next start completes it); the installed test
// program runs.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/deployment/FilesToken.h"
#include "foundation/deployment/UpdateJournal.h"
#include "foundation/deployment/UpdaterSettings.h"
#include "updater/tests/support/PackageBuilder.h"
#include "updater/tests/support/TempTree.h"

namespace fs = std::filesystem;
using namespace UpdaterTesting;

namespace {

const std::map<std::string, std::string> kOld{{"QuorlitexViewer", "#!/bin/sh\necho old\n"},
                                              {"old.txt", "old"},
                                              {"lib/a.so", "a1"},
                                              {"lib/", ""}};
const std::map<std::string, std::string> kNew{{"QuorlitexViewer", "#!/bin/sh\necho new\n"},
                                              {"lib/a.so", "a2"},
                                              {"lib/", ""},
                                              {"plugins/", ""},
                                              {"plugins/deep/", ""},
                                              {"plugins/deep/x.so", "plugin"}};

// The updater lies in the installation it updates (it changes no other folder).
void make_old(const fs::path& app) {
  fs::remove_all(app);
  for (const auto& [name, bytes] : kOld)
    if (name.back() != '/') write_file(app / name, bytes);
  fs::permissions(app / "QuorlitexViewer", fs::perms::owner_all);
  fs::copy_file((QCoreApplication::applicationDirPath() + QStringLiteral("/Updater_test_key")).toStdString(),
                app / "Updater");
}

// The installed files besides the updater.
std::map<std::string, std::string> installed(const fs::path& app) {
  auto tree = snapshot(app);
  tree.erase("Updater");
  return tree;
}

int run_updater(const QStringList& arguments, const fs::path& work, std::optional<int> kill_at) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  if (kill_at) environment.insert(QStringLiteral("QUORLITEX_UPDATER_KILL_AT"), QString::number(*kill_at));
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(QString::fromStdString(work.string()));
  process.start(arguments[1] + QStringLiteral("/Updater"), arguments);
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return -2;
  }
  return process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
}

std::string run_program(const fs::path& program) {
  QProcess process;
  process.start(QString::fromStdString(program.string()), {});
  process.waitForFinished(10000);
  return process.readAllStandardOutput().toStdString();
}

}  // namespace

TEST(UpdaterKill, EveryChangePointLeavesTheOldOrTheNewTree) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const fs::path app = root / "app", work = root / "work", archive = root / "update.zip";
  fs::create_directories(work);
  const QuorlitexDeployment::UpdaterSettings secrets;
  const std::vector<PackageFile> updated{{"QuorlitexViewer", "#!/bin/sh\necho new\n"}, {"lib/a.so", "a2"}};
  const std::vector<PackageFile> created{{"plugins/deep/x.so", "plugin"}};
  std::vector<PackageFile> files = updated;
  files.insert(files.end(), created.begin(), created.end());
  ASSERT_TRUE(write_package(archive, make_manifest(216, 217, updated, created, {"old.txt"}, secrets.checksum_key),
                            files, secrets.archive_password.toStdString(), test_private_key()));
  make_old(app);
  const QString app_text = QString::fromStdString(app.string());
  const QString archive_text = QString::fromStdString(archive.string());
  const QStringList arguments{QStringLiteral("-loc") + archive_text, app_text, QStringLiteral("4"), QStringLiteral("216"),
                              secrets.password,
                              QuorlitexDeployment::compute_files_token(
                                  {secrets.token_key}, {archive_text, app_text + QStringLiteral("/QuorlitexViewer")}),
                              QStringLiteral("-s")};

  int kills = 0;
  for (int point = 1; point < 100; ++point) {
    SCOPED_TRACE(point);
    make_old(app);
    fs::remove_all(work);
    fs::create_directories(work);
    const int status = run_updater(arguments, work, point);
    if (status == 0) break;  // past the last change point: the update ran to its end
    ASSERT_EQ(status, -1);
    ++kills;
    // What the next start finds, once the journal is recovered (on a copy).
    const fs::path copy = root / "copy";
    fs::remove_all(copy);
    fs::copy(app, copy, fs::copy_options::recursive);
    ASSERT_NE(QuorlitexDeployment::recover_update(copy), QuorlitexDeployment::Recovery::Failed);
    const auto recovered = installed(copy);
    EXPECT_TRUE(recovered == kOld || recovered == kNew) << recovered.size();
    if (recovered == kOld) {
      // The restarted updater rolls back and installs again.
      ASSERT_EQ(run_updater(arguments, work, std::nullopt), 0);
    } else {
      // Committed: the next start (of the program) only completes it; the old command line
      // no longer matches the new program.
      ASSERT_NE(QuorlitexDeployment::recover_update(app), QuorlitexDeployment::Recovery::Failed);
    }
    EXPECT_EQ(installed(app), kNew);
    EXPECT_EQ(run_program(app / "QuorlitexViewer"), "new\n");
  }
  EXPECT_GE(kills, 8);  // states and file operations
  make_old(app);
  ASSERT_EQ(run_updater(arguments, work, std::nullopt), 0);
  EXPECT_EQ(installed(app), kNew);
  EXPECT_EQ(run_program(app / "QuorlitexViewer"), "new\n");
}
