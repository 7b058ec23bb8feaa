// Autosave records, file names, guards (also nested) and the recovery question at start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>

#include <thread>

#include "QuorlitexGUI/src/Standalone/GUI/application/AutoSave.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

using QuorlitexCore::IO::AutoSaveType;
// The value 0 stands for no autosave type: unknown texts are read as it, and its own text is
// empty.
const AutoSaveType kNone = static_cast<AutoSaveType>(0);

// The session save writes a small file; the reload records what it found.
class AutoSaveHarness : public testing::HarnessBase {
 public:
  // Returns 0 on success and another number on failure. The attempt is counted before the failure
  // switch is looked at, so failed saves appear in saves as well.
  int save_session_to(const std::filesystem::path& path) override {
    ++saves;
    if (!save_succeeds) return 7;
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly)) return 5;
    file.write("session");
    return 0;
  }
  bool do_reset_and_import(const QString& path) override {
    // Looked up before the base class handles the import, so a test can tell whether the autosave
    // file was still there when the reload began.
    existed_at_reload = QFileInfo::exists(path);
    return HarnessBase::do_reset_and_import(path);
  }
  // The file the session was opened as, which create_auto_save() puts into the record under
  // "Session". Empty means the session has none.
  QString current_file() const override { return own_file; }
  void take_file_of_loaded_session(const QString& loaded, const QString& own) override {
    // Notes whether the loaded file exists at the moment of the call, because it is deleted soon
    // afterwards and a later look would always say no.
    taken.push_back({loaded, own, QFileInfo::exists(loaded)});
  }
  struct Taken {
    QString loaded, own;
    bool existed;
  };
  // Syncs first, so that the value is the one in the settings file and not an older state held by
  // this object.
  QString record_value(const char* key) {
    store->sync();
    return store->value(QString("AutoSave/") + key).toString();
  }
  int saves = 0;
  QString own_file;
  std::vector<Taken> taken;
  bool save_succeeds = true;
  bool existed_at_reload = false;
};

class AutoSaveTest : public ::testing::Test {
 protected:
  QString directory() { return h.opts->getAutoSaveDirectory(); }
  QStringList files() { return QDir(directory()).entryList(QDir::Files); }
  // Creates an empty file and returns its full path. The name is appended directly, so the
  // directory has to end with "/".
  QString make_file(const QString& name) {
    QFile file(directory() + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
  }
  // Declared before the harness, so that recording starts before the harness is built and lasts
  // until it is gone.
  testing::ScopedRecordingLogger log{{L"Quorlitex"}};
  AutoSaveHarness h;
};

TEST(AutoSaveTypeText, ExactAndCaseSensitive) {
  struct Case {
    QString text;
    AutoSaveType type;
  } const cases[] = {{"AddAssembly", AutoSaveType::AddAssembly}, {"MetaApply", AutoSaveType::MetaApply},
                     {"Compute", AutoSaveType::Compute},         {"Documentation", AutoSaveType::Documentation},
                     {"compute", kNone},                         {"", kNone},
                     {"Compute ", kNone},                        {"3", kNone}};
  // Lower case, a trailing blank and the digit "3" all give no type, so texts are neither trimmed
  // nor read as numbers. The way back is checked in the loop only for real types, since many texts
  // lead to none.
  for (const Case& c : cases) {
    EXPECT_EQ(auto_save_type_of(c.text), c.type) << c.text.toStdString();
    if (c.type != kNone) EXPECT_EQ(auto_save_type_text(c.type), c.text);
  }
  EXPECT_EQ(auto_save_type_text(kNone), "");
}

TEST_F(AutoSaveTest, UniqueNamesWithinOneSecond) {
  KestUtil::Date when;
  when.year = 2026, when.month = 3, when.day = 5, when.hour = 9, when.minute = 7, when.second = 2;
  // The name is the date, the time and the base name: 5 March 2026, 09:07:02 gives 260305_090702.
  const QString first = make_unique_file_name(directory(), "autosave", "qxs3", when);
  EXPECT_EQ(first, directory() + "260305_090702_autosave.qxs3");
  // The name is taken only once a file with it exists; from then on the same second gives "_1".
  make_file(QFileInfo(first).fileName());
  EXPECT_EQ(make_unique_file_name(directory(), "autosave", "qxs3", when), directory() + "260305_090702_autosave_1.qxs3");
  // 2005 modulo 100 is 5, so the date part is 50305, with five digits instead of six.
  when.year = 2005;  // the year modulo 100 without a leading zero
  EXPECT_EQ(QFileInfo(make_unique_file_name(directory(), "autosave", "qxs3", when)).fileName(),
            "50305_090702_autosave.qxs3");
  EXPECT_TRUE(is_autosave_file(first, directory()));
}

TEST_F(AutoSaveTest, OnlyAutosaveFilesOfTheFolderMayBeDeleted) {
  QTemporaryDir other;
  // None of these files is created, so the verdict rests on the path alone. The five-digit date
  // has to pass because the naming can produce it, and "../" has to fail although the file name
  // itself fits.
  struct Case {
    QString path;
    bool deletable;
  } const cases[] = {{directory() + "260305_090702_autosave.qxs3", true},
                     {directory() + "260305_090702_autosave_12.qxs3", true},
                     {directory() + "50305_090702_autosave.qxs3", true},
                     {directory() + "260305_090702_autosave.qxs", false},
                     {directory() + "report.qxs3", false},
                     {directory() + "../260305_090702_autosave.qxs3", false},
                     {other.filePath("260305_090702_autosave.qxs3"), false},
                     {"", false}};
  for (const Case& c : cases) EXPECT_EQ(is_autosave_file(c.path, directory()), c.deletable) << c.path.toStdString();
}

// Two autosaves in one second: no suffix, then "_1"; each guard removes its file and gives the
// enclosing operation its record back.
TEST_F(AutoSaveTest, GuardsRemoveTheirFilesAndRestoreTheOuterRecord) {
  QString outer_path;
  {
    KestUtil::ScopeGuard outer = create_auto_save(AutoSaveType::Compute);
    outer_path = h.record_value("File");
    EXPECT_EQ(h.record_value("Type"), "Compute");
    ASSERT_TRUE(QFileInfo::exists(outer_path));
    EXPECT_TRUE(outer_path.endsWith("autosave.qxs3") || outer_path.endsWith("autosave_1.qxs3"));
    {
      KestUtil::ScopeGuard inner = create_auto_save(AutoSaveType::MetaApply);
      EXPECT_EQ(h.record_value("Type"), "MetaApply");
      const QString inner_path = h.record_value("File");
      EXPECT_NE(inner_path, outer_path);
      EXPECT_EQ(files().size(), 2);
      // The first 13 characters are date and time, as in 260305_090702. If the clock moves on
      // between the two saves the names differ anyway and there is no suffix, so "_1" is expected
      // only within the same second.
      if (QFileInfo(inner_path).fileName().left(13) == QFileInfo(outer_path).fileName().left(13))
        EXPECT_TRUE(inner_path.endsWith("_autosave_1.qxs3")) << inner_path.toStdString();
    }
    // The inner guard has run at the end of its block: its file is gone and the record names the
    // outer operation again, so a crash from here on would be put down to the right one.
    EXPECT_EQ(h.record_value("Type"), "Compute");
    EXPECT_EQ(h.record_value("File"), outer_path);
    EXPECT_EQ(files(), QStringList{QFileInfo(outer_path).fileName()});
  }
  EXPECT_TRUE(files().isEmpty());
  EXPECT_EQ(h.record_value("File"), "");
  EXPECT_EQ(h.record_value("Type"), "");
  // Clearing the record writes empty values and keeps the keys, so an empty type, not a missing
  // key, means that nothing is pending.
  EXPECT_TRUE(h.store->contains("AutoSave/Type"));
}

// A failed save still records the type with an empty path; the guard clears it.
TEST_F(AutoSaveTest, FailedSaveLeavesAnEmptyPath) {
  h.save_succeeds = false;
  {
    KestUtil::ScopeGuard guard = create_auto_save(AutoSaveType::Documentation);
    EXPECT_EQ(h.record_value("File"), "");
    EXPECT_EQ(h.record_value("Type"), "Documentation");
  }
  EXPECT_EQ(h.record_value("Type"), "");
  EXPECT_TRUE(files().isEmpty());
  // Requested from a worker thread as a computation does.
  h.save_succeeds = true;
  // The guard is created and released inside the worker, and join() waits for both, so the file
  // has to be gone by the next line.
  std::thread([] { KestUtil::ScopeGuard guard = create_auto_save(AutoSaveType::Compute); }).join();
  EXPECT_TRUE(files().isEmpty());
  // One failed save and one successful save make two attempts.
  EXPECT_EQ(h.saves, 2);
}

TEST_F(AutoSaveTest, RecoveryAtStart) {
  struct Case {
    const char* name;
    QString type;
    int file;  // 0 none, 1 autosave file, 2 a file outside the pattern
    int answer;
    bool import_succeeds;
    bool asked;
    bool reloaded;
    // Whether the file still exists after the check. An unknown type leads to no question but its
    // autosave file is deleted all the same, while a failed reload and a file outside the pattern
    // both leave the file in place.
    bool file_left;
  } const cases[] = {
      {"yes reloads", "Compute", 1, QMessageBox::Yes, true, true, true, false},
      {"no deletes", "Compute", 1, QMessageBox::No, true, true, false, false},
      {"failed reload keeps the file", "MetaApply", 1, QMessageBox::Yes, false, true, false, true},
      {"wrong case", "compute", 1, QMessageBox::Yes, true, false, false, false},
      {"missing file", "Compute", 0, QMessageBox::Yes, true, false, false, false},
      {"foreign file is never deleted", "Compute", 2, QMessageBox::No, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For kind 0 the path is recorded but no file is made, which gives the missing file case.
    const QString path = c.file == 2 ? make_file("notes.qxs3")
                                     : directory() + "260305_090702_autosave.qxs3";
    if (c.file == 1) make_file(QFileInfo(path).fileName());
    h.store->setValue("AutoSave/File", path);
    h.store->setValue("AutoSave/Type", c.type);
    h.store->sync();
    // All cases share one harness, so the list of imports and the import result are set anew in
    // each round.
    h.imported.clear();
    h.import_succeeds = c.import_succeeds;
    QString question;
    const bool reloaded = check_auto_save_at_start([&](const QString& text) {
      question = text;
      return c.answer;
    });
    EXPECT_EQ(reloaded, c.reloaded);
    // The text is filled only when the callback runs, so an empty one means that no question was
    // asked.
    EXPECT_EQ(!question.isEmpty(), c.asked);
    EXPECT_EQ(QFileInfo::exists(path), c.file_left);
    // The record is cleared whatever the outcome, even after a failed reload, so the question is
    // not repeated at the following start.
    EXPECT_EQ(h.record_value("File"), "");
    EXPECT_EQ(h.record_value("Type"), "");
    if (c.answer == QMessageBox::Yes && c.asked) {
      ASSERT_EQ(h.imported.size(), 1u);
      EXPECT_TRUE(h.existed_at_reload);  // read before it is deleted
    } else {
      EXPECT_TRUE(h.imported.empty());
    }
    // After a failed reload the file is kept and the log has to name its path, since the cleared
    // record no longer leads to it.
    if (!c.import_succeeds) {
      bool named = false;
      for (const std::wstring& line : log->texts()) named = named || line.find(path.toStdWString()) != std::wstring::npos;
      EXPECT_TRUE(named);
    }
    // Most cases use the same path, so a file left by one round would spoil the missing file case.
    QFile::remove(path);
  }
  EXPECT_EQ(auto_save_question(AutoSaveType::Compute),
            "Sorry, Quorlitex has experienced an internal error in the clearance & creepage computation.<br />To "
            "help us to fix this problem, please send a bug report.<br />Do you want to reload the autosaved "
            "session before the crash?");
  EXPECT_TRUE(auto_save_question(AutoSaveType::AddAssembly).contains("error when adding an assembly."));
  EXPECT_TRUE(auto_save_question(AutoSaveType::Documentation).contains("when generating the documentation."));
}

// The record keeps the file the session was opened as; a reload goes on as that file (or as
// none), while the autosave file still exists to be taken out of the lists.
TEST_F(AutoSaveTest, ReloadGoesOnAsTheSessionsOwnFile) {
  // One round uses a path with a blank, an umlaut and markup characters, which has to come back
  // from the settings unchanged; the other uses a session without a file.
  for (const QString own : {QStringLiteral("/work/Prüfung <A&B>/plate.qxs3"), QString()}) {
    SCOPED_TRACE(own.toStdString());
    h.own_file = own;
    h.taken.clear();
    QString path;
    {
      KestUtil::ScopeGuard guard = create_auto_save(AutoSaveType::Compute);
      path = h.record_value("File");
      EXPECT_EQ(h.record_value("Session"), own);
      guard.dismiss();  // as a crash leaves it
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    // Dismissing the guard left both the file and the record in place, so the record can be read
    // as the next start would find it.
    EXPECT_EQ(read_autosave_record().session, own);
    EXPECT_TRUE(check_auto_save_at_start([](const QString&) { return int(QMessageBox::Yes); }));
    ASSERT_EQ(h.taken.size(), 1u);
    EXPECT_EQ(h.taken[0].loaded, path);
    EXPECT_EQ(h.taken[0].own, own);
    EXPECT_TRUE(h.taken[0].existed);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(h.record_value("Session"), "");
  }
  // A reload that fails or is declined takes nothing.
  h.taken.clear();
  for (const bool succeeds : {false, true}) {
    // The two rounds pair a failing import with Yes and a working import with No, so each has
    // exactly one reason for not taking the file over.
    h.import_succeeds = succeeds;
    KestUtil::ScopeGuard guard = create_auto_save(AutoSaveType::MetaApply);
    const QString path = h.record_value("File");
    guard.dismiss();
    check_auto_save_at_start([succeeds](const QString&) {
      return int(succeeds ? QMessageBox::No : QMessageBox::Yes);
    });
    // Needed after the failed reload, which keeps its file; after No the file is already deleted
    // and the call does nothing.
    QFile::remove(path);
  }
  EXPECT_TRUE(h.taken.empty());
}

}  // namespace
}  // namespace quorlitex
