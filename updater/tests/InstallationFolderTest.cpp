// The updater changes only the installation it lies in: the command line must name that
// folder (no link, no other folder), the roll-back before the check runs only there, and a
// journal whose entries leave the folder is refused with nothing changed.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include "foundation/deployment/FilesToken.h"
#include "foundation/deployment/UpdateJournal.h"
#include "foundation/deployment/UpdaterSettings.h"
#include "updater/src/UpdaterMain.h"
#include "updater/tests/support/TempTree.h"

namespace fs = std::filesystem;
using namespace QuorlitexUpdater;
using namespace UpdaterTesting;
using QuorlitexDeployment::Recovery;

namespace {

// Checks that the updater works on its own folder and on no other, by naming other folders, links
// and outside paths and comparing snapshots of the whole tree before and after. The fixture builds
// the installation app, a look-alike other, a folder outside, and links leading into and out of
// the installation. One group of tests goes through the command line, another through
// recover_update with prepared journals. The rest cover leftover journal temporaries and the
// settings file of an elevated run.
class InstallationFolder : public ::testing::Test {
  // Public: the cases of the tables below work through it.
 public:
  // Also called directly by the journal test, once per case. It needs an empty root then, because
  // create_symlink throws if the link already exists.
  void SetUp() override {
    write_file(app / "QuorlitexViewer", "viewer");
    write_file(app / "sub/file.txt", "sub");
    // The same program with the same bytes as in app, so a line naming this folder can be refused
    // for the folder alone.
    write_file(other / "QuorlitexViewer", "viewer");
    write_file(outside / "x", "outside x");
    fs::create_symlink(app, root / "link");
    fs::create_symlink(outside, app / "lib");
  }

  QString text(const fs::path& path) const { return QString::fromStdString(path.string()); }
  // Builds a line that is right for whichever folder is named: the token is computed for the
  // program in that very folder. What remains to be refused is the folder itself, or the password
  // when a case passes a wrong one.
  QStringList line(const QString& folder, const QString& password) const {
    return {QStringLiteral("-dl"), folder, QStringLiteral("4"), QStringLiteral("216"), password,
            QuorlitexDeployment::compute_files_token({settings.token_key}, {folder + QStringLiteral("/QuorlitexViewer")})};
  }
  std::string message(const QStringList& arguments, const fs::path& installation) const {
    try {
      check_arguments(arguments, settings, installation);
      return "";
    } catch (const std::runtime_error& error) {
      return error.what();
    }
  }
  // An unfinished journal in folder: entry "a.txt" replaced, its old copy set aside.
  static void unfinished_update(const fs::path& folder) {
    write_file(folder / "a.txt", "new");
    write_file(folder / "a.txt.qxold", "old");
    QuorlitexDeployment::Journal journal;
    journal.steps.push_back({QuorlitexDeployment::JournalStep::Replace, "a.txt"});
    // A failed ASSERT leaves this function but not the test that called it.
    ASSERT_TRUE(QuorlitexDeployment::write_journal(folder, journal));
  }

  QTemporaryDir dir;
  // Resolved first, because the temporary folder may itself lie behind a link. The updater reports
  // resolved paths, and comparing them with an unresolved root would then fail. The paths below
  // are derived from it, so it must stay above them.
  fs::path root = fs::canonical(dir.path().toStdString());
  fs::path app = root / "app", other = root / "other", outside = root / "outside";
  QuorlitexDeployment::UpdaterSettings settings;
};

}  // namespace

TEST_F(InstallationFolder, CommandLineNamesOnlyTheUpdatersOwnFolder) {
  struct Case {
    const char* name;
    QString folder;
    fs::path installation;
    bool accepted;
  };
  // What counts is the folder reached, provided that the name is not a link: "sub/.." leads back
  // to app and is accepted. A trailing separator makes the system follow a link, so "link/" would
  // pass for a real folder unless the separator is dropped before looking. An empty installation
  // path matches nothing, not even the right folder.
  const Case cases[] = {
      {"the installation", text(app), app, true},
      {"with a trailing separator", text(app) + QStringLiteral("/"), app, true},
      {"through sub/..", text(app / "sub/.."), app, true},
      {"another folder", text(other), app, false},
      {"the parent folder", text(root), app, false},
      {"a sub-folder", text(app / "sub"), app, false},
      {"a link to the installation", text(root / "link"), app, false},
      {"a link with a trailing separator", text(root / "link") + QStringLiteral("/"), app, false},
      {"a link inside leading out", text(app / "lib"), app, false},
      {"the root folder", QStringLiteral("/"), app, false},
      {"no installation folder known", text(app), fs::path(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList arguments = line(c.folder, settings.password);
    EXPECT_EQ(message(arguments, c.installation), c.accepted ? "" : "invalid application directory");
    const UpdaterArguments parsed = parse_arguments(arguments, settings, c.installation);
    EXPECT_EQ(parsed.valid, c.accepted);
    // The folder the states work on is the resolved installation, not the text as named.
    EXPECT_EQ(parsed.application_directory, c.accepted ? app : fs::path());
  }
}

TEST_F(InstallationFolder, RollBackBeforeTheCheckOnlyInTheInstallation) {
  struct Case {
    const char* name;
    // A function rather than a ready list, so each line is built from the fixture when its case
    // runs.
    std::function<QStringList(InstallationFolder&)> arguments;
    Recovery expected;
  };
  const Case cases[] = {
      {"the installation", [](InstallationFolder& t) { return t.line(t.text(t.app), t.settings.password); },
       Recovery::RolledBack},
      {"another folder", [](InstallationFolder& t) { return t.line(t.text(t.other), t.settings.password); },
       Recovery::Nothing},
      {"a link to the installation",
       [](InstallationFolder& t) { return t.line(t.text(t.root / "link"), t.settings.password); }, Recovery::Nothing},
      {"the parent folder", [](InstallationFolder& t) { return t.line(t.text(t.root), t.settings.password); },
       Recovery::Nothing},
      {"a wrong password", [](InstallationFolder& t) { return t.line(t.text(t.app), QStringLiteral("guess")); },
       Recovery::Nothing},
      {"five arguments",
       [](InstallationFolder& t) { return t.line(t.text(t.app), t.settings.password).mid(0, 5); }, Recovery::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three folders get an unfinished journal, so a roll-back in the wrong one would show up
    // in the snapshot. The root is included because it is the parent folder that one case names.
    for (const fs::path& folder : {app, other, root}) {
      fs::remove(QuorlitexDeployment::journal_path(folder));
      unfinished_update(folder);
    }
    const auto before = snapshot(root);
    EXPECT_EQ(recover_before_check(c.arguments(*this), settings, app), c.expected);
    auto after = snapshot(root);
    if (c.expected == Recovery::RolledBack) {
      // Only the installation was rolled back.
      EXPECT_EQ(read_file(app / "a.txt"), "old");
      EXPECT_FALSE(fs::exists(QuorlitexDeployment::journal_path(app)));
      auto expected = before;
      // These are the paths a roll-back in app touches: a.txt gets its old bytes back, and the
      // set-aside copy and the journal disappear. With them taken out of both snapshots,
      // everything else, including the journals in other and root, must be identical.
      for (const char* name : {"app/a.txt", "app/a.txt.qxold", "app/.quorlitex-update-journal"}) {
        after.erase(name);
        expected.erase(name);
      }
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(InstallationFolder, JournalLeavingTheFolderIsRefusedWithNothingChanged) {
  using QuorlitexDeployment::JournalStep;
  struct Case {
    const char* name;
    std::function<void(InstallationFolder&)> make;
    Recovery expected;
  };
  // Returns a function that writes the given journal into app later. Steps and folders are
  // captured by copy, since the arguments are gone by the time the case runs.
  const auto journal_of = [](std::vector<JournalStep> steps, std::vector<std::string> folders = {}) {
    return [steps, folders](InstallationFolder& t) {
      QuorlitexDeployment::Journal journal;
      journal.steps = steps;
      journal.made_folders = folders;
      ASSERT_TRUE(QuorlitexDeployment::write_journal(t.app, journal));
    };
  };
  const Case cases[] = {
      {"entry ../outside/x",
       [&](InstallationFolder& t) {
         // Gives the roll-back something to restore outside the installation. Without this copy, a
         // followed entry might change nothing and the snapshots would still agree.
         write_file(t.outside / "x.qxold", "old x");
         journal_of({{JournalStep::Replace, "../outside/x"}})(t);
       },
       Recovery::Failed},
      {"an absolute entry",
       [&](InstallationFolder& t) { journal_of({{JournalStep::Create, (t.outside / "x").string()}})(t); },
       Recovery::Failed},
      {"through a link inside the installation",
       [&](InstallationFolder& t) {
         write_file(t.outside / "x.qxold", "old x");
         journal_of({{JournalStep::Replace, "lib/x"}})(t);
       },
       Recovery::Failed},
      {"a made folder ../outside", [&](InstallationFolder& t) { journal_of({}, {"../outside"})(t); },
       Recovery::Failed},
      {"a '.' component", [&](InstallationFolder& t) { journal_of({{JournalStep::Create, "sub/./file.txt"}})(t); },
       Recovery::Failed},
      {"a good entry before a bad one",
       [&](InstallationFolder& t) {
         // Leaves a step that could be undone on its own, then replaces the journal by one that
         // adds a bad entry. The snapshot must still match, so a.txt keeps "new": one bad entry
         // refuses the whole journal.
         unfinished_update(t.app);
         journal_of({{JournalStep::Replace, "a.txt"}, {JournalStep::Create, "lib/x"}})(t);
       },
       Recovery::Failed},
      {"the journal is a link",
       [&](InstallationFolder& t) {
         // The journal behind the link is valid in its own folder, so the link is what has to be
         // refused. The old copy placed in app would be restored to a.txt if the link were
         // followed.
         unfinished_update(t.other);
         fs::create_symlink(QuorlitexDeployment::journal_path(t.other), QuorlitexDeployment::journal_path(t.app));
         write_file(t.app / "a.txt.qxold", "old");
       },
       Recovery::Failed},
      {"an entry in a real sub-folder",
       [&](InstallationFolder& t) {
         // The counterpart to the refusals: an entry below a sub-folder is fine as long as no link
         // lies on the way.
         write_file(t.app / "sub/file.txt.qxold", "old sub");
         journal_of({{JournalStep::Replace, "sub/file.txt"}})(t);
       },
       Recovery::RolledBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework runs SetUp once per test, not per case, so the tree is rebuilt by hand.
    // remove_all deletes links without following them, and the paths held in the fixture stay
    // valid because root is made again under the same name.
    fs::remove_all(root);
    fs::create_directories(root);
    SetUp();
    c.make(*this);
    // Taken after the case has prepared its files, so the comparison shows what the recovery did
    // and nothing else.
    const auto before = snapshot(root);
    EXPECT_EQ(QuorlitexDeployment::recover_update(app), c.expected);
    if (c.expected == Recovery::Failed) {
      EXPECT_EQ(snapshot(root), before);
    } else {
      EXPECT_EQ(read_file(app / "sub/file.txt"), "old sub");
      EXPECT_EQ(read_file(outside / "x"), "outside x");
    }
  }
}

TEST(OwnInstallationFolder, IsTheResolvedFolderOfTheProgram) {
  EXPECT_EQ(own_installation_folder(), fs::canonical(QCoreApplication::applicationDirPath().toStdString()));
}

TEST_F(InstallationFolder, StrayJournalTemporariesAreRemovedByEveryRecovery) {
  // A kill while the journal is written leaves its temporary file beside it.
  const fs::path stray = app / "..quorlitex-update-journal.4711.0.tmp";
  // Clearing the leftover does not count as a recovery: without a journal the result is Nothing
  // although a file was deleted.
  for (const bool with_journal : {false, true}) {
    SCOPED_TRACE(with_journal);
    write_file(stray, "QuorlitexUpdateJournal 1\n");
    // Has the same number pattern and ending but another name in front, so it must survive;
    // matching on ".tmp" alone would delete it.
    write_file(app / ".other.4711.0.tmp", "not ours");
    if (with_journal) unfinished_update(app);
    EXPECT_EQ(QuorlitexDeployment::recover_update(app), with_journal ? Recovery::RolledBack : Recovery::Nothing);
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_EQ(read_file(app / ".other.4711.0.tmp"), "not ours");
  }
}

TEST_F(InstallationFolder, ElevatedRunReadsOnlyTheAskingUsersSettingsFile) {
  const fs::path settings_file = root / "user.conf";
  write_file(settings_file, "[Online]\nInactivityTimeout=700\n");
  fs::create_symlink(settings_file, root / "link.conf");
  // The files belong to the user running the test, so the next higher number stands for somebody
  // else.
  const std::string own = std::to_string(::getuid()), other = std::to_string(::getuid() + 1);
  struct Case {
    const char* name;
    // No value becomes a null pointer in the call below, the form getenv gives for an unset
    // variable.
    std::optional<std::string> uid;
    std::string file;
    bool accepted;
  };
  // The uid must be a number as a whole: for user 1000 the damaged text is "1000x", which must not
  // be read as 1000. The link is refused although its target is a file the user owns and that is
  // accepted when named directly.
  const Case cases[] = {
      {"the user's own file", own, settings_file.string(), true},
      {"another user's file", other, settings_file.string(), false},
      {"a link to the file", own, (root / "link.conf").string(), false},
      {"a missing file", own, (root / "none.conf").string(), false},
      {"a folder", own, root.string(), false},
      {"not run through pkexec", std::nullopt, settings_file.string(), false},
      {"a damaged uid", own + "x", settings_file.string(), false},
      {"no file named", own, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<QString> file = elevated_settings_file(c.uid ? c.uid->c_str() : nullptr, c.file.c_str());
    EXPECT_EQ(file.has_value(), c.accepted);
    if (file) EXPECT_EQ(file->toStdString(), c.file);
  }
}
