// The updater killed (SIGKILL) at every change point of an installation: the tree is then
// the old or the new one once the journal was recovered, and the restarted updater finishes
// the update (or, once it was committed, the next start completes it); the installed test
// program runs.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <unistd.h>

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
const std::map<std::string, std::string> kNew{{".quorlitex-version", "217\n"},
                                              {"QuorlitexViewer", "#!/bin/sh\necho new\n"},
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

int run_updater(const QStringList& arguments, const fs::path& work, std::optional<int> kill_at,
                const std::map<QString, QString>& extra = {}) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  for (const auto& [name, value] : extra) environment.insert(name, value);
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

// The installation as a layout leaves it before the update, and the arguments of a run.
struct KillRun {
  fs::path root, app, work, archive;
  QStringList arguments;
  std::function<void(const fs::path& app)> layout;
  std::map<QString, QString> environment;  // besides the test's own

  void make() const {
    make_old(app);
    if (layout) layout(app);
  }
};

KillRun prepare_kill_run(const fs::path& root, std::function<void(const fs::path&)> layout) {
  KillRun run{root, root / "app", root / "work", root / "update.zip", {}, std::move(layout)};
  fs::create_directories(run.work);
  const QuorlitexDeployment::UpdaterSettings secrets;
  const std::vector<PackageFile> updated{{"QuorlitexViewer", "#!/bin/sh\necho new\n"}, {"lib/a.so", "a2"}};
  const std::vector<PackageFile> created{{"plugins/deep/x.so", "plugin"}};
  std::vector<PackageFile> files = updated;
  files.insert(files.end(), created.begin(), created.end());
  EXPECT_TRUE(write_package(run.archive, make_manifest(216, 217, updated, created, {"old.txt"}, secrets.checksum_key),
                            files, secrets.archive_password.toStdString(), test_private_key()));
  run.make();
  const QString app_text = QString::fromStdString(run.app.string());
  const QString archive_text = QString::fromStdString(run.archive.string());
  run.arguments = {QStringLiteral("-loc") + archive_text, app_text, QStringLiteral("4"), QStringLiteral("216"),
                   secrets.password,
                   QuorlitexDeployment::compute_files_token(
                       {secrets.token_key}, {archive_text, app_text + QStringLiteral("/QuorlitexViewer")}),
                   QStringLiteral("-s")};
  return run;
}

// Kills the updater at every change point in turn: once the journal is recovered the tree is
// the old or the new one, and the restarted updater (or the next start) ends with the new.
// Returns the number of kills.
int kill_at_every_point(const KillRun& run, const std::map<std::string, std::string>& old_tree,
                        const std::map<std::string, std::string>& new_tree) {
  int kills = 0;
  for (int point = 1; point < 100; ++point) {
    SCOPED_TRACE(point);
    run.make();
    fs::remove_all(run.work);
    fs::create_directories(run.work);
    const int status = run_updater(run.arguments, run.work, point, run.environment);
    if (status == 0) break;  // past the last change point: the update ran to its end
    EXPECT_EQ(status, -1);
    if (status != -1) break;
    ++kills;
    // What the next start finds, once the journal is recovered (on a copy).
    const fs::path copy = run.root / "copy";
    fs::remove_all(copy);
    fs::copy(run.app, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    EXPECT_NE(QuorlitexDeployment::recover_update(copy), QuorlitexDeployment::Recovery::Failed);
    const auto recovered = installed(copy);
    EXPECT_TRUE(recovered == old_tree || recovered == new_tree) << recovered.size();
    if (recovered == old_tree) {
      // The restarted updater rolls back and installs again.
      EXPECT_EQ(run_updater(run.arguments, run.work, std::nullopt, run.environment), 0);
    } else {
      // Committed: the next start (of the program) only completes it; the old command line
      // no longer matches the new program.
      EXPECT_NE(QuorlitexDeployment::recover_update(run.app), QuorlitexDeployment::Recovery::Failed);
    }
    EXPECT_EQ(installed(run.app), new_tree);
    EXPECT_EQ(run_program(run.app / "QuorlitexViewer"), "new\n");
    EXPECT_FALSE(fs::exists(QuorlitexDeployment::journal_path(run.app)));
  }
  return kills;
}

}  // namespace

TEST(UpdaterKill, EveryChangePointLeavesTheOldOrTheNewTree) {
  QTemporaryDir dir;
  const KillRun run = prepare_kill_run(dir.path().toStdString(), nullptr);
  EXPECT_GE(kill_at_every_point(run, kOld, kNew), 8);  // states and file operations
  run.make();
  ASSERT_EQ(run_updater(run.arguments, run.work, std::nullopt), 0);
  EXPECT_EQ(installed(run.app), kNew);
  EXPECT_EQ(run_program(run.app / "QuorlitexViewer"), "new\n");
}

TEST(UpdaterKill, FolderLinkedInsideTheInstallation) {
  // "lib" is a link to "real/lib": the update replaces the file in the real folder.
  QTemporaryDir dir;
  const KillRun run = prepare_kill_run(dir.path().toStdString(), [](const fs::path& app) {
    fs::create_directories(app / "real");
    fs::rename(app / "lib", app / "real/lib");
    fs::create_symlink("real/lib", app / "lib");
  });
  const auto old_tree = installed(run.app);
  ASSERT_EQ(run_updater(run.arguments, run.work, std::nullopt), 0);
  const auto new_tree = installed(run.app);
  EXPECT_EQ(read_file(run.app / "real/lib/a.so"), "a2");
  ASSERT_TRUE(new_tree.count("lib@")) << ::testing::PrintToString(new_tree);
  EXPECT_EQ(new_tree.at("lib@"), "real/lib");
  EXPECT_GE(kill_at_every_point(run, old_tree, new_tree), 8);
}

TEST(UpdaterKill, FolderLinkedOutsideIsRefusedWithNothingChanged) {
  // "plugins" leads outside: every run, killed anywhere or not, leaves both trees as they were.
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  write_file(root / "outside/deep/x.so", "outside plugin");
  const KillRun run = prepare_kill_run(root, [root](const fs::path& app) {
    fs::create_symlink(root / "outside", app / "plugins");
  });
  const auto old_tree = installed(run.app);
  const auto outside = snapshot(root / "outside");
  for (int point = 1; point < 100; ++point) {
    SCOPED_TRACE(point);
    run.make();
    const int status = run_updater(run.arguments, run.work, point);
    EXPECT_EQ(installed(run.app), old_tree);
    EXPECT_EQ(snapshot(root / "outside"), outside);
    EXPECT_FALSE(fs::exists(QuorlitexDeployment::journal_path(run.app)));
    if (status != -1) {
      EXPECT_NE(status, 0);  // refused
      break;
    }
  }
}

TEST(UpdaterKill, ElevatedRunOnAReadOnlyInstallation) {
  // As pkexec starts it for an installation the user cannot write: root (here: this user),
  // no display, the user's settings file named, its own temporary folder; the folders of the
  // installation read-only. Killed anywhere it leaves the old or the new tree, and it writes
  // no settings of its own.
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const fs::path home = root / "root-home", temporary = root / "tmp", settings = root / "user.conf";
  fs::create_directories(home);
  fs::create_directories(temporary);
  write_file(settings, "[Online]\nInactivityTimeout=5000\n");
  KillRun run = prepare_kill_run(root, [](const fs::path& app) {
    for (const fs::path& folder : {app, app / "lib"})
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  });
  run.environment = {{QStringLiteral("PKEXEC_UID"), QString::number(::getuid())},
                     {QStringLiteral("QUORLITEX_USER_SETTINGS"), QString::fromStdString(settings.string())},
                     {QStringLiteral("HOME"), QString::fromStdString(home.string())},
                     {QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / ".config").string())},
                     {QStringLiteral("TMPDIR"), QString::fromStdString(temporary.string())},
                     {QStringLiteral("DISPLAY"), QString()}};
  if (::geteuid() != 0) {
    // Without root the folders stay read-only: the updater refuses with nothing changed.
    const auto before = installed(run.app);
    EXPECT_NE(run_updater(run.arguments, run.work, std::nullopt, run.environment), 0);
    EXPECT_EQ(installed(run.app), before);
    for (const fs::path& folder : {run.app, run.app / "lib"}) fs::permissions(folder, fs::perms::owner_all);
    GTEST_SKIP() << "the elevated run needs root";
  }
  EXPECT_GE(kill_at_every_point(run, kOld, kNew), 8);
  EXPECT_FALSE(fs::exists(home / ".config"));
  // A run that ends removes its private work folder (a killed one leaves it to the system).
  fs::remove_all(temporary);
  fs::create_directories(temporary);
  run.make();
  EXPECT_EQ(run_updater(run.arguments, run.work, std::nullopt, run.environment), 0);
  EXPECT_EQ(installed(run.app), kNew);
  EXPECT_TRUE(fs::is_empty(temporary));
  for (const fs::path& folder : {run.app, run.app / "lib"})
    if (fs::exists(folder)) fs::permissions(folder, fs::perms::owner_all);
}
