// Whole update runs through the state machine in this process: a local package installed,
// and a table of packages that must be refused with the installation untouched.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/deployment/FilesToken.h"
#include "foundation/deployment/UpdateJournal.h"
#include "updater/src/StateMachine.h"
#include "updater/src/UpdateManifest.h"
#include "updater/tests/support/CapturingLogger.h"
#include "updater/tests/support/PackageBuilder.h"
#include "updater/tests/support/RecordingProgress.h"
#include "updater/tests/support/TempTree.h"

namespace fs = std::filesystem;
using namespace QuorlitexUpdater;
using namespace UpdaterTesting;

namespace {

// The += appends to the file name without a separator, where /= would add a folder level:
// "pkg/update.zip" becomes "pkg/update.zip.sig".
fs::path signature_of(const fs::path& archive) {
  fs::path path = archive;
  path += ".sig";
  return path;
}

// The three lists match the installation that SetUp writes: QuorlitexViewer exists and is
// replaced, plugins/x.so is new, and old.txt exists and goes. keep.txt is in no list, so it shows
// that unlisted files survive.
const std::vector<PackageFile> kUpdated{{"QuorlitexViewer", "#!/bin/sh\necho new\n"}};
const std::vector<PackageFile> kCreated{{"plugins/x.so", "plugin"}};
const std::vector<std::string> kRemoved{"old.txt"};

// Each test gets its own temporary root with the installation in parent/app, the working folder in
// work and the package in pkg. The extra parent level lets a test take a snapshot around the
// installation and notice a file that escaped it by one "..".
class UpdateRun : public ::testing::Test {
  // Public: the cases of the tables below build their packages through it.
 public:
  // Table tests call this again by hand after deleting folders, so it must work on a partly
  // existing tree; create_directories accepts folders that are already there.
  void SetUp() override {
    for (const char* folder : {"parent/app", "work", "pkg"}) fs::create_directories(root / folder);
    write_file(app / "QuorlitexViewer", "#!/bin/sh\necho old\n");
    write_file(app / "old.txt", "old");
    write_file(app / "keep.txt", "keep");
    // The same password and checksum key must be used to build a package and to run the update.
    // write_valid_package passes "pw" literally, so a change here has to be made there and in the
    // table cases too.
    configuration.secrets.archive_password = QStringLiteral("pw");
    configuration.secrets.checksum_key = QStringLiteral("ck");
  }

  // Only updated and created entries have content to pack. Removed entries are just names in the
  // manifest.
  std::vector<PackageFile> files() const {
    std::vector<PackageFile> all = kUpdated;
    all.insert(all.end(), kCreated.begin(), kCreated.end());
    return all;
  }
  // The defaults fit local_arguments, which reports 216 as installed. A case that passes other
  // numbers breaks exactly one condition, for example (216, 216) or (215, 217).
  QJsonObject manifest(int installed = 216, int version = 217) const {
    return make_manifest(installed, version, kUpdated, kCreated, kRemoved, configuration.secrets.checksum_key);
  }
  fs::path archive() const { return root / "pkg/update.zip"; }
  bool write_valid_package() const {
    return write_package(archive(), manifest(), files(), "pw", test_private_key());
  }

  // A signed zip of a valid manifest and the given members.
  bool signed_zip(const std::vector<ZipMember>& members) const {
    std::vector<ZipMember> all{{"info.json", QJsonDocument(manifest()).toJson().toStdString(), ZipMember::File}};
    all.insert(all.end(), members.begin(), members.end());
    // The signature is made over the finished archive, so it is valid even for a hostile member. A
    // refusal then has to come from the member itself and not from the signature check.
    if (!write_zip(archive(), all, "pw")) return false;
    write_file(signature_of(archive()), sign_file(archive(), test_private_key()).toStdString());
    return true;
  }

  UpdaterArguments local_arguments(bool silent = true) const {
    UpdaterArguments arguments;
    arguments.valid = true;
    arguments.source = SourceVariant::LocalFile;
    arguments.local_archive = QString::fromStdString(archive().string());
    arguments.application_directory = app;
    arguments.product_id = 4;
    arguments.version_number = 216;
    arguments.silent = silent;
    return arguments;
  }

  // Runs one update from the work folder; the states entered.
  std::vector<std::wstring> run(const UpdaterArguments& arguments) {
    CurrentDirectory here(root / "work");
    UpdateData data(root / "work", arguments.application_directory);
    RecordingProgress progress;
    {
      // The context lives in its own block, so the state machine is gone before the results are
      // read from data and progress.
      StateContext context(arguments, data, progress, configuration);
      context.start_update_process();
      // A fatal assertion cannot be used in a function that returns a value, so a run that never
      // finishes is recorded as a failure and the states seen so far are still returned.
      EXPECT_TRUE(progress.wait_for_final());
    }
    // These two outlive the local data object, so a test can ask after run() how far the update
    // got.
    updates_made = data.updates_directory.has_value();
    last_data_manifest_loaded = data.manifest_loaded;
    return progress.states;
  }

  std::map<std::string, std::string> new_tree() const {
    auto tree = snapshot(app);
    return tree;
  }

  QTemporaryDir dir;
  // root is built from dir and app from root, so the three must stay declared in this order.
  fs::path root = dir.path().toStdString();
  fs::path app = root / "parent/app";
  UpdaterConfiguration configuration;
  bool updates_made = false;
  bool last_data_manifest_loaded = false;
};

// The braces hold two iterators, which do not convert to std::wstring, so the range constructor is
// chosen and each literal becomes one string of the result.
std::vector<std::wstring> names(std::initializer_list<const wchar_t*> list) { return {list.begin(), list.end()}; }

}  // namespace

TEST_F(UpdateRun, LocalPackageIsInstalled) {
  ASSERT_TRUE(write_valid_package());
  LogCapture log;
  // The whole sequence is compared, so a skipped, added or repeated state fails the test.
  // InitialState is expected twice, as it is in the run with an invalid command line.
  EXPECT_EQ(run(local_arguments()),
            names({L"InitialState", L"InitialState", L"LocalFileState", L"UnzipState", L"ValidateUpdateInfoState",
                   L"BackupState", L"UpdateState", L"SuccessState"}));
  const auto tree = snapshot(app);
  EXPECT_EQ(tree.at("QuorlitexViewer"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(tree.at("plugins/x.so"), "plugin");
  EXPECT_EQ(tree.at("keep.txt"), "keep");
  EXPECT_FALSE(tree.count("old.txt"));
  EXPECT_EQ(tree.at(".quorlitex-version"), "217\n");
  // The five are QuorlitexViewer, keep.txt, .quorlitex-version, the folder plugins and
  // plugins/x.so.
  EXPECT_EQ(tree.size(), 5u);  // plugins/ included: no staged, set-aside or journal files left
  // A package given by path stays where it was; only the work folder is emptied.
  EXPECT_TRUE(fs::exists(archive()));
  EXPECT_TRUE(fs::is_empty(root / "work"));
  EXPECT_TRUE(log.contains(KestUtil::Logger::Info, L"Update successful."));
  EXPECT_TRUE(log.contains(KestUtil::Logger::Debug, L"Transition to: UnzipState"));
}

TEST_F(UpdateRun, InvalidCommandLineFailsAtOnce) {
  LogCapture log;
  // The run goes from the initial state straight to failure and never reaches LocalFileState, so
  // this test needs no package.
  EXPECT_EQ(run(UpdaterArguments{}), names({L"InitialState", L"InitialState", L"FailedState"}));
  EXPECT_TRUE(log.contains(KestUtil::Logger::Error, L"Failed to start update"));
  EXPECT_TRUE(log.contains(KestUtil::Logger::Debug, L"Transition to: FailedState"));
}

TEST_F(UpdateRun, SecurityTable) {
  // make returns false when the package could not be built, so a broken setup is not mistaken for
  // a refusal. A null log means that the text is not fixed and only the prefix "Update package
  // refused: " is checked.
  struct Case {
    const char* name;
    std::function<bool(UpdateRun&)> make;
    bool unpacked;  // the archive itself was acceptable
    const wchar_t* log;
  };
  const Case cases[] = {
      {"a flipped byte",
       [](UpdateRun& t) {
         if (!t.write_valid_package()) return false;
         std::string bytes = read_file(t.archive());
         // One changed bit in the middle is enough. The signature file is left alone, so it no
         // longer fits the archive.
         bytes[bytes.size() / 2] ^= 0x01;
         write_file(t.archive(), bytes);
         return true;
       },
       false, L"Update package signature is not valid!"},
      {"no signature",
       [](UpdateRun& t) { return t.write_valid_package() && fs::remove(signature_of(t.archive())); }, false,
       L"Update package signature is missing!"},
      {"another key's signature",
       [](UpdateRun& t) { return write_package(t.archive(), t.manifest(), t.files(), "pw", other_private_key()); },
       false, L"Update package signature is not valid!"},
      {"member ../x", [](UpdateRun& t) { return t.signed_zip({{"../x", "x", ZipMember::File}}); }, false, nullptr},
      {"member /abs", [](UpdateRun& t) { return t.signed_zip({{"/abs", "x", ZipMember::File}}); }, false, nullptr},
      {"a symbolic link",
       [](UpdateRun& t) { return t.signed_zip({{"QuorlitexViewer", "/etc/passwd", ZipMember::Symlink}}); }, false,
       nullptr},
      {"entry ../outside.txt",
       [](UpdateRun& t) {
         QJsonObject m = t.manifest();
         // The lists of an otherwise valid manifest are replaced before packing and signing. The
         // signature therefore holds, the archive is unpacked, and the refusal comes in
         // validation.
         m[QStringLiteral("files")] = QJsonObject{{QStringLiteral("updated"), QJsonArray{QStringLiteral("../outside.txt")}},
                                                  {QStringLiteral("created"), QJsonArray()},
                                                  {QStringLiteral("removed"), QJsonArray()}};
         return write_package(t.archive(), m, {{"x", "x"}}, "pw", test_private_key());
       },
       true, L"Failed to validate update archive!"},
      {"216 onto 216",
       [](UpdateRun& t) {
         // The manifest fits the installed 216, so the only thing wrong is that 216 is not greater
         // than 216.
         return write_package(t.archive(), t.manifest(216, 216), t.files(), "pw", test_private_key());
       },
       true, L"The update package is not newer than the installed version."},
      {"built for 215",
       [](UpdateRun& t) {
         // Here 217 is newer than the installed 216, but the package was made for 215. That
         // mismatch is reported as a failed validation and not as a version that is too old.
         return write_package(t.archive(), t.manifest(215, 217), t.files(), "pw", test_private_key());
       },
       true, L"Failed to validate update archive!"},
      {"not newer than the version the installation records",
       [](UpdateRun& t) {
         // The manifest still goes from 216 to 217 and fits the command line, so only the recorded
         // 217 can make the package not newer.
         write_file(t.app / ".quorlitex-version", "217\n");  // the command line still says 216
         return t.write_valid_package();
       },
       true, L"The update package is not newer than the installed version."},
      {"another archive password",
       [](UpdateRun& t) { return write_package(t.archive(), t.manifest(), t.files(), "other", test_private_key()); },
       true, L"Failed to unpack update archive!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the package folder is renewed, not the installation. The version file written by one
    // case is therefore still there for the next: the password case is unaffected because it fails
    // at unpacking, before versions are compared, but a new case placed after it would start with
    // 217 recorded.
    fs::remove_all(root / "pkg");
    fs::create_directories(root / "pkg");
    ASSERT_TRUE(c.make(*this));
    // Taken after make, because a case may prepare the installation itself. It covers parent and
    // not just app, so "../outside.txt" would show up as parent/outside.txt.
    const auto before = snapshot(root / "parent");
    LogCapture log;
    const std::vector<std::wstring> states = run(local_arguments());
    EXPECT_EQ(states.back(), L"FailedState");
    EXPECT_EQ(std::count(states.begin(), states.end(), L"UpdateState"), 0);
    EXPECT_EQ(snapshot(root / "parent"), before);
    // An updates directory exists once the archive has passed the signature and member checks.
    // With the wrong password it is expected too, since that package is properly signed and fails
    // only when its content is unpacked.
    EXPECT_EQ(updates_made, c.unpacked);
    if (c.log) EXPECT_TRUE(log.contains(KestUtil::Logger::Error, c.log));
    else EXPECT_TRUE(log.contains_prefix(KestUtil::Logger::Error, L"Update package refused: "));
    EXPECT_TRUE(fs::is_empty(root / "work"));
  }
}

namespace {

// The lines appear in this order (others may come between them).
bool logged_in_order(const LogCapture& log, const std::vector<LogLine>& expected) {
  // next is the index of the line still awaited, and one log line can satisfy only one expected
  // line. Expecting A, B: the log A, X, B moves next to 1, 1, 2 and matches, while B, A stops at 1
  // and fails. An empty list matches any log.
  std::size_t next = 0;
  for (const LogLine& line : *log.lines)
    if (next < expected.size() && line.severity == expected[next].severity && line.text == expected[next].text) ++next;
  return next == expected.size();
}

// Makes the named changes fail as a file in use would, while it lives.
class FailingChanges {
 public:
  explicit FailingChanges(std::vector<std::pair<QuorlitexDeployment::Change, std::string>> changes) {
    // The list is captured by value because the function is called long after the constructor's
    // parameter is gone.
    QuorlitexDeployment::set_fault_point([changes](QuorlitexDeployment::Change change, const std::string& entry) {
      // Both the kind of change and the entry must match, so the same file can fail in one step
      // and pass in another. An empty list lets everything through, which is how cases without
      // faults use this class.
      for (const auto& [failing, name] : changes)
        if (failing == change && name == entry) return std::make_error_code(std::errc::device_or_resource_busy);
      return std::error_code();
    });
  }
  // Clears the fault point for the whole process, so two of these objects must not overlap: the
  // first to go would switch off the other's faults.
  ~FailingChanges() { QuorlitexDeployment::set_fault_point({}); }
};

}  // namespace

TEST_F(UpdateRun, InstallEdgeCases) {
  using KestUtil::Logger;
  using QuorlitexDeployment::Change;
  // prepare may be null and runs before the snapshot that check receives as before. failing lists
  // the changes to break during the run, and lines must be logged in the given order, with others
  // allowed between them.
  struct Case {
    const char* name;
    std::function<void(UpdateRun&)> prepare;
    std::vector<std::pair<Change, std::string>> failing;
    bool succeeds;
    std::vector<LogLine> lines;
    std::function<void(UpdateRun&, const std::map<std::string, std::string>& before)> check;
  };
  // Comparing the whole tree also proves that no journal, staged or set-aside file stays behind
  // after a restore.
  const auto unchanged = [](UpdateRun& t, const std::map<std::string, std::string>& before) {
    EXPECT_EQ(snapshot(t.app), before);
  };
  const auto installed = [](UpdateRun& t, const std::map<std::string, std::string>&) {
    const auto tree = snapshot(t.app);
    EXPECT_EQ(tree.at("QuorlitexViewer"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(tree.at("plugins/x.so"), "plugin");
    EXPECT_EQ(tree.at("keep.txt"), "keep");
    EXPECT_FALSE(tree.count("old.txt"));
    EXPECT_EQ(tree.at(".quorlitex-version"), "217\n");
    // The same five entries as after a plain update, so leftovers of any kind would raise the
    // count.
    EXPECT_EQ(tree.size(), 5u);
  };
  const Case cases[] = {
      {"an updated entry missing from the installation",
       [](UpdateRun& t) { fs::remove(t.app / "QuorlitexViewer"); }, {}, true,
       {{Logger::Info, L"Backup warning: missing file 'QuorlitexViewer'"}, {Logger::Info, L"Start Update..."},
        {Logger::Info, L"Update successful."}},
       installed},
      {"a created entry that exists already",
       [](UpdateRun& t) { write_file(t.app / "plugins/x.so", "older plugin"); }, {}, true,
       {{Logger::Info, L"Create backup..."}, {Logger::Info, L"Start Update..."}, {Logger::Info, L"Update successful."}},
       installed},
      {"a removed entry missing", [](UpdateRun& t) { fs::remove(t.app / "old.txt"); }, {}, true,
       {{Logger::Info, L"Backup warning: missing file 'old.txt'"}, {Logger::Info, L"Update successful."}}, installed},
      {"a removed entry that cannot be deleted", nullptr, {{Change::SetAside, "old.txt"}}, true,
       {{Logger::Error, L"Failed to remove 'old.txt'! Is the file still in use?"},
        {Logger::Info, L"Update successful."}},
       [](UpdateRun& t, const std::map<std::string, std::string>&) {
         const auto tree = snapshot(t.app);
         EXPECT_EQ(tree.at("QuorlitexViewer"), "#!/bin/sh\necho new\n");
         EXPECT_EQ(tree.at("old.txt"), "old");
         // The usual five entries plus old.txt. A file that cannot be removed is logged as an
         // error but does not undo the update.
         EXPECT_EQ(tree.size(), 6u);
       }},
      {"a locked updated file", nullptr, {{Change::SetAside, "QuorlitexViewer"}}, false,
       {{Logger::Error, L"Failed to remove 'QuorlitexViewer'! Is the file still in use?"},
        {Logger::Error, L"Update failed!"}, {Logger::Info, L"Restore backup..."},
        {Logger::Info, L"Backup restored successfully."}},
       unchanged},
      {"the created entry's copy failing after the updated one was put in place", nullptr,
       {{Change::PutInPlace, "plugins/x.so"}}, false,
       {{Logger::Error, L"Failed to copy 'plugins/x.so'!"}, {Logger::Error, L"Update failed!"},
        {Logger::Info, L"Restore backup..."}, {Logger::Info, L"Backup restored successfully."}},
       unchanged},
      {"a file where the created entry's folder goes",
       [](UpdateRun& t) { write_file(t.app / "plugins", "not a folder"); }, {}, false,
       {{Logger::Error, L"Failed to copy 'plugins/x.so'!"}, {Logger::Error, L"Update failed!"},
        {Logger::Info, L"Restore backup..."}, {Logger::Info, L"Backup restored successfully."}},
       unchanged},
      {"the journal cannot be written (nothing changed yet)", nullptr, {{Change::WriteJournal, ""}}, false,
       {{Logger::Error, L"Update failed!"}, {Logger::Info, L"Restore backup..."},
        {Logger::Info, L"Backup restored successfully."}},
       unchanged},
      {"the restore failing too: the next start finishes it", nullptr,
       {{Change::PutInPlace, "plugins/x.so"}, {Change::RollBack, "QuorlitexViewer"}}, false,
       {{Logger::Error, L"Update failed!"}, {Logger::Info, L"Restore backup..."},
        {Logger::Error, L"Failed to restore 'QuorlitexViewer'!"}, {Logger::Error, L"Failed to restore backup!"}},
       [](UpdateRun& t, const std::map<std::string, std::string>& before) {
         // The restore stopped there: the new file in place, the old one still set aside.
         EXPECT_EQ(snapshot(t.app).at("QuorlitexViewer"), "#!/bin/sh\necho new\n");
         EXPECT_EQ(snapshot(t.app).at("QuorlitexViewer.qxold"), "#!/bin/sh\necho old\n");
         // check runs after the FailingChanges object is gone, so the roll back that failed during
         // the run can now succeed. This plays the part of the next start.
         EXPECT_EQ(QuorlitexDeployment::recover_update(t.app), QuorlitexDeployment::Recovery::RolledBack);
         // Equality with the earlier tree shows that recovery also removed the .qxold file and
         // whatever else the broken restore had left.
         EXPECT_EQ(snapshot(t.app), before);
       }},
      {"empty lists",
       [](UpdateRun& t) {
         // Replaces the valid package that the loop has already written. A failing ASSERT_TRUE in
         // a lambda leaves only the lambda, so the case would still go on.
         ASSERT_TRUE(write_package(t.archive(), make_manifest(216, 217, {}, {}, {}, t.configuration.secrets.checksum_key),
                                   {}, "pw", test_private_key()));
       },
       {}, true, {{Logger::Info, L"Create backup..."}, {Logger::Info, L"Start Update..."}, {Logger::Info, L"Update successful."}},
       [](UpdateRun& t, const std::map<std::string, std::string>& before) {
         // Only the version the installation records changed.
         auto tree = snapshot(t.app);
         // A missing file would make operator[] insert an empty string, which differs from
         // "217\n", so absence fails as well. The entry is then erased because SetUp writes no
         // version file and before has none.
         EXPECT_EQ(tree[".quorlitex-version"], "217\n");
         tree.erase(".quorlitex-version");
         EXPECT_EQ(tree, before);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The installation is rebuilt for each case, so changes and leftovers of one do not reach the
    // next.
    fs::remove_all(app);
    SetUp();
    // Written before prepare, so that a case can put its own package in its place.
    ASSERT_TRUE(write_valid_package());
    if (c.prepare) c.prepare(*this);
    const auto before = snapshot(app);
    LogCapture log;
    std::vector<std::wstring> states;
    {
      // The faults cover only the run. The checks below and the recovery in one of the cases must
      // work on files without them.
      FailingChanges failing(c.failing);
      states = run(local_arguments());
    }
    EXPECT_EQ(states.back(), c.succeeds ? L"SuccessState" : L"FailedState");
    // A failed install passes through the restore exactly once, even when the journal could not be
    // written and nothing had changed. A successful one never enters it.
    EXPECT_EQ(std::count(states.begin(), states.end(), L"RestoreBackupState"), c.succeeds ? 0 : 1);
    EXPECT_TRUE(logged_in_order(log, c.lines));
    c.check(*this, before);
    EXPECT_TRUE(fs::is_empty(root / "work"));  // no backup or unpacked package left
  }
}

// Links in the installation: an update works on the entries' real paths, and a link that
// leads a target outside the installation refuses the update before anything is changed.
TEST_F(UpdateRun, LinkedFolders) {
  // check is called only for cases that succeed, so refused ones pass nullptr; they are held to an
  // unchanged installation and the refusal text instead.
  struct Case {
    const char* name;
    std::function<void(UpdateRun&)> prepare;
    bool succeeds;
    const wchar_t* refusal;  // logged when refused
    std::function<void(UpdateRun&)> check;
  };
  // This folder lies beside parent, so it is outside both the installation and its parent folder.
  // The cases capture the helper by reference, which works because they do not outlive the test.
  const auto outside = [](UpdateRun& t) { return t.root / "outside"; };
  const Case cases[] = {
      {"a folder linked outside", [&](UpdateRun& t) { fs::create_symlink(outside(t), t.app / "plugins"); }, false,
       L"Update refused: 'plugins/x.so' leads outside the installation folder through a link. Nothing was changed.",
       nullptr},
      {"a folder linked to the installation's parent",
       [&](UpdateRun& t) { fs::create_symlink(t.root / "parent", t.app / "plugins"); }, false,
       L"Update refused: 'plugins/x.so' leads outside the installation folder through a link. Nothing was changed.",
       nullptr},
      {"a dangling folder link", [&](UpdateRun& t) { fs::create_symlink(t.root / "nothing", t.app / "plugins"); },
       false, L"Update refused: 'plugins/x.so' leads outside the installation folder through a link. Nothing was changed.",
       nullptr},
      {"a folder linked inside",
       [&](UpdateRun& t) {
         fs::create_directories(t.app / "real/plugins");
         write_file(t.app / "real/plugins/x.so", "older plugin");
         // A relative target is resolved from the folder that holds the link, here app, and not
         // from the current directory. It therefore points to app/real/plugins.
         fs::create_symlink("real/plugins", t.app / "plugins");
       },
       true, nullptr,
       [](UpdateRun& t) {
         // The link must survive, with the new file written to the real folder behind it.
         EXPECT_TRUE(fs::is_symlink(t.app / "plugins"));
         EXPECT_EQ(read_file(t.app / "real/plugins/x.so"), "plugin");
       }},
      {"the installation's own link to itself",
       [&](UpdateRun& t) {
         fs::create_directories(t.app / "plugins");
         // The link leads back to plugins itself, so plugins/up/up/x.so is again plugins/x.so.
         // Code that walks the tree and follows links would not come to an end here.
         fs::create_symlink(".", t.app / "plugins/up");
       },
       true, nullptr, [](UpdateRun& t) { EXPECT_EQ(read_file(t.app / "plugins/x.so"), "plugin"); }},
      {"an updated file that is a link outside",
       [&](UpdateRun& t) {
         // create_symlink fails if the name is taken, so the regular file from SetUp has to go
         // first.
         fs::remove(t.app / "QuorlitexViewer");
         fs::create_symlink(outside(t) / "viewer", t.app / "QuorlitexViewer");
       },
       true, nullptr,
       [](UpdateRun& t) {
         // The link itself is replaced; what it named stays.
         EXPECT_FALSE(fs::is_symlink(t.app / "QuorlitexViewer"));
         EXPECT_EQ(read_file(t.app / "QuorlitexViewer"), "#!/bin/sh\necho new\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything under root is renewed, including the outside folder and the package. remove_all
    // deletes a link itself and does not follow it.
    fs::remove_all(root);
    fs::create_directories(root);
    SetUp();
    write_file(outside(*this) / "viewer", "outside viewer");
    // Has the name of the created entry, so a write through a plugins link to this folder would
    // overwrite it and show in the comparison of the outside snapshots.
    write_file(outside(*this) / "x.so", "outside plugin");
    ASSERT_TRUE(write_valid_package());
    c.prepare(*this);
    const auto before_outside = snapshot(outside(*this));
    const auto before = snapshot(app);
    LogCapture log;
    const std::vector<std::wstring> states = run(local_arguments());
    EXPECT_EQ(states.back(), c.succeeds ? L"SuccessState" : L"FailedState");
    EXPECT_EQ(snapshot(outside(*this)), before_outside);
    // No journal may remain after either outcome: a finished update has nothing to roll back, and
    // a refused one never started.
    EXPECT_FALSE(fs::exists(QuorlitexDeployment::journal_path(app)));
    if (c.succeeds) {
      EXPECT_TRUE(log.contains(KestUtil::Logger::Info, L"Update successful."));
      EXPECT_FALSE(fs::exists(app / "old.txt"));
      c.check(*this);
    } else {
      // The refusal comes before the update state, so the unchanged tree is not the result of a
      // restore.
      EXPECT_EQ(std::count(states.begin(), states.end(), L"UpdateState"), 0);
      EXPECT_EQ(snapshot(app), before);
      EXPECT_TRUE(log.contains(KestUtil::Logger::Error, c.refusal));
    }
    EXPECT_TRUE(fs::is_empty(root / "work"));
  }
}

TEST_F(UpdateRun, ReadOnlyInstallationIsRefusedWithNothingChanged) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
  ASSERT_TRUE(write_valid_package());
  // Created in advance so that its permissions can be changed on their own: the second case keeps
  // app writable and blocks only the folder that plugins/x.so goes into.
  fs::create_directories(app / "plugins");
  struct Case {
    const char* name;
    fs::path folder;
  };
  const Case cases[] = {{"the installation folder", app}, {"a folder a new file goes into", app / "plugins"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(c.folder, fs::perms::owner_write, fs::perm_options::remove);
    const auto before = snapshot(app);
    LogCapture log;
    const std::vector<std::wstring> states = run(local_arguments());
    // Write permission is returned before the results are judged, because the next case and the
    // removal of the temporary folder need it. Nothing that leaves the loop early may be placed
    // between the two permission changes.
    fs::permissions(c.folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(states.back(), L"FailedState");
    EXPECT_EQ(std::count(states.begin(), states.end(), L"UpdateState"), 0);
    EXPECT_EQ(snapshot(app), before);
    EXPECT_TRUE(log.contains(KestUtil::Logger::Error,
                             L"The installation folder cannot be written by this account: the update needs "
                             L"administrator rights. Nothing was changed."));
  }
}
