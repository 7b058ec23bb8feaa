/*
 * Saves the session to a file before a risky operation and notes that file in the settings, so
 * that the next start can offer to reload it. create_auto_save writes file and record and returns
 * a guard that undoes both when the operation ends. After a crash the guard has not run, so
 * check_auto_save_at_start finds the record, asks the user, and then clears it. File and record
 * are the state shared between the two runs; deletions pass through remove_autosave_file, which
 * checks name and folder first.
 */
#include "QuorlitexGUI/src/Standalone/GUI/application/AutoSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextDecoding.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

using QuorlitexCore::IO::AutoSaveType;

const AutoSaveType kNone = static_cast<AutoSaveType>(0);

struct TypeName {
  AutoSaveType type;
  const char* text;
  const char* phrase;
};
// `text` is the form kept in the settings, so changing it makes records already stored read back
// as kNone. `phrase` completes the sentence built by auto_save_question. A new type needs a row
// here, or it is stored as empty text and never offered for reload.
const TypeName kTypes[] = {
    {AutoSaveType::AddAssembly, "AddAssembly", "when adding an assembly"},
    {AutoSaveType::MetaApply, "MetaApply", "in Apply Meta Data"},
    {AutoSaveType::Compute, "Compute", "in the clearance & creepage computation"},
    {AutoSaveType::Documentation, "Documentation", "when generating the documentation"},
};


QString autosave_directory() {
  return Base::exists() ? Base::instance()->options().getAutoSaveDirectory() : QString();
}

// A settings object of its own over the controller's store: the record is written from the
// worker thread of a computation while the GUI thread uses the controller's object.
std::unique_ptr<QSettings> record_store() {
  if (!Base::exists()) return nullptr;
  const QSettings& main = Base::instance()->settings();
  return std::make_unique<QSettings>(main.fileName(), main.format());
}

// The path can come from the settings, which may have been edited or may date from another
// autosave directory. It is therefore checked before deletion, and a file that fails the check is
// logged and kept. An empty path or a file already gone is silently accepted.
void remove_autosave_file(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  const QString directory = autosave_directory();
  if (!is_autosave_file(path, directory)) {
    KestUtil::get_logger()->log_warning(
        L"Quorlitex", L"The autosave record names '" + KestUtil::from_qstring(path) +
                          L"', which is not an autosave file; it is left in place.");
    return;
  }
  QFile::remove(path);
}

}  // namespace

QString auto_save_type_text(AutoSaveType type) {
  for (const TypeName& t : kTypes)
    if (t.type == type) return QString::fromLatin1(t.text);
  return {};
}

AutoSaveType auto_save_type_of(const QString& text) {
  for (const TypeName& t : kTypes)
    if (text == QLatin1String(t.text)) return t.type;
  return kNone;
}

bool is_autosave_file(const QString& path, const QString& directory) {
  if (path.isEmpty() || directory.isEmpty()) return false;
  // Accepts, for example, "250416_093000_autosave.qxs3" and "250416_093000_autosave_12.qxs3". A
  // suffix of "_0", "_01" or "_1000" fails, since the number has to be 1 to 999 without a leading
  // zero. The match is case-sensitive.
  static const QRegularExpression pattern(
      QStringLiteral("^\\d{5,6}_\\d{6}_autosave(_[1-9]\\d{0,2})?\\.qxs3$"));
  const QFileInfo file(path);
  if (!pattern.match(file.fileName()).hasMatch()) return false;
  // Canonical paths resolve symbolic links and "..", so two spellings of one folder compare equal.
  // A folder that does not exist gives an empty string, which must not count as a match with
  // another missing folder. Files in subfolders are refused as well.
  const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
  return !folder.isEmpty() && folder == QFileInfo(directory).canonicalFilePath();
}

AutoSaveRecord read_autosave_record() {
  AutoSaveRecord record;
  const std::unique_ptr<QSettings> store = record_store();
  if (!store) return record;
  store->beginGroup(QStringLiteral("AutoSave"));
  record.path = store->value(QStringLiteral("File"), QString()).toString();
  record.type = auto_save_type_of(store->value(QStringLiteral("Type"), QString()).toString());
  record.session = store->value(QStringLiteral("Session"), QString()).toString();
  store->endGroup();
  return record;
}

// Replaces the three values together; a default record stores empty strings and so means that no
// autosave is pending. Without a Base nothing is written.
void write_autosave_record(const AutoSaveRecord& record) {
  const std::unique_ptr<QSettings> store = record_store();
  if (!store) return;
  store->beginGroup(QStringLiteral("AutoSave"));
  store->setValue(QStringLiteral("File"), record.path);
  store->setValue(QStringLiteral("Type"), auto_save_type_text(record.type));
  store->setValue(QStringLiteral("Session"), record.session);
  store->endGroup();
  // The record has to be on disk before the risky operation begins, because a crash leaves no
  // later chance to write it.
  store->sync();
}

// An empty result covers a missing directory setting, no free name, a nonzero status from the save
// and a std::exception. Failing to autosave therefore does not stop the operation that asked for
// it.
QString write_autosave_file() {
  const QString directory = autosave_directory();
  if (directory.isEmpty()) return {};
  const QString name = make_unique_file_name(directory, QStringLiteral("autosave"), QStringLiteral("qxs3"));
  if (name.isEmpty()) return {};
  try {
    if (Base::instance()->save_session_to(KestUtil::to_path(KestUtil::from_qstring(name))) != 0) return {};
  } catch (const std::exception& e) {
    KestUtil::get_logger()->log_warning(L"Quorlitex", L"Autosave failed: " + KestUtil::utf8_to_wide_lenient(e.what()));
    return {};
  }
  return name;
}

KestUtil::ScopeGuard create_auto_save(AutoSaveType type) {
  // Read before the new record overwrites it; the guard needs the old one to restore an enclosing
  // operation.
  const AutoSaveRecord outer = read_autosave_record();
  const QString path = write_autosave_file();
  // If the save failed, the path is empty but the type is still recorded. The check at start
  // ignores such a record because it requires a path.
  write_autosave_record({path, type, Base::instance() ? Base::instance()->current_file() : QString()});
  // Path and outer record are captured by value, since the guard runs after this function has
  // returned.
  return KestUtil::ScopeGuard([path, outer] {
    remove_autosave_file(path);
    // An enclosing operation still holds its own autosave: its record comes back.
    const bool outer_alive = outer.type != kNone && !outer.path.isEmpty() && QFileInfo::exists(outer.path);
    // Example: a Compute inside an AddAssembly puts the AddAssembly record back when it ends, so a
    // later crash still finds the outer file. If the outer file no longer exists, an empty record
    // is written instead. Guards must therefore end in the reverse order of their creation.
    write_autosave_record(outer_alive ? outer : AutoSaveRecord{});
  });
}

QString auto_save_question(AutoSaveType type) {
  QString phrase;
  for (const TypeName& t : kTypes)
    if (t.type == type) phrase = QString::fromLatin1(t.phrase);
  return QStringLiteral("Sorry, Quorlitex has experienced an internal error ") + phrase +
         QStringLiteral(".<br />To help us to fix this problem, please send a bug report.<br />Do you want to "
                        "reload the autosaved session before the crash?");
}

// Runs once the Base exists, since a reload goes through Base::instance(). False covers several
// cases: nothing recorded, the user declined, or the reload failed.
bool check_auto_save_at_start(const std::function<int(const QString&)>& ask) {
  const AutoSaveRecord record = read_autosave_record();
  bool reloaded = false;
  bool keep_file = false;
  if (record.type != kNone && !record.path.isEmpty() && QFileInfo::exists(record.path)) {
    const QString question = auto_save_question(record.type);
    // Without a callback the message dialog asks, with Yes as its default button.
    const int answer = ask ? ask(question)
                           : Base::getDelayedMessage(question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
      // The import has to succeed before the session takes over its former file name; otherwise
      // later saves would be tied to the autosave path.
      reloaded = Base::instance()->do_reset_and_import(record.path);
      // The autosave file is deleted below: the session goes on as the file it came from.
      if (reloaded) Base::instance()->take_file_of_loaded_session(record.path, record.session);
      // A session that could not be read stays on disk for the user.
      if (!reloaded) {
        keep_file = true;
        KestUtil::get_logger()->log_warning(L"Quorlitex", L"The autosaved session could not be reloaded; it is kept at '" +
                                                              KestUtil::from_qstring(record.path) + L"'.");
      }
    }
  }
  // Reached after a successful reload, after a refusal and when no usable record was found.
  // Declining the question thus deletes the autosaved session for good.
  if (!keep_file) remove_autosave_file(record.path);
  // Cleared even when the file is kept, so the same crash is not asked about again at the next
  // start.
  write_autosave_record({});
  return reloaded;
}

}  // namespace quorlitex
