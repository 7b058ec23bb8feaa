#pragma once
// Autosave of the session before operations that can crash the program, and the offer to
// reload it at the next start. The record lives in the settings group "AutoSave".

#include <QString>

#include <functional>

#include "QuorlitexCore/src/IO/AutoSaveType.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "foundation/events/ScopeGuard.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtHelpers.h"
#include "foundation/progress/TimeUtils.h"

namespace quorlitex {

// Type 0 (no enumerator) means none.
struct AutoSaveRecord {
  QString path;
  QuorlitexCore::IO::AutoSaveType type = static_cast<QuorlitexCore::IO::AutoSaveType>(0);
  // The file the saved session was opened or saved as ("Session"); empty without one.
  QString session;
  bool operator==(const AutoSaveRecord&) const = default;
};

// "AddAssembly", "MetaApply", "Compute", "Documentation"; empty for none.
QString auto_save_type_text(QuorlitexCore::IO::AutoSaveType type);
// The exact, case-sensitive inverse; anything else is none.
QuorlitexCore::IO::AutoSaveType auto_save_type_of(const QString& text);


// A file this program may delete as an autosave: inside `directory` and named as above with
// the base "autosave" and the extension "qxs3".
bool is_autosave_file(const QString& path, const QString& directory);

AutoSaveRecord read_autosave_record();
void write_autosave_record(const AutoSaveRecord& record);
// Saves the current session into the autosave directory; the path, or empty on failure.
QString write_autosave_file();

// Saves, records (path, type) and returns the guard that deletes the file and puts back the
// record that was there before (an enclosing operation's, or none).
KestUtil::ScopeGuard create_auto_save(QuorlitexCore::IO::AutoSaveType type);

// The crash-recovery question. `ask` gets the text and answers with the clicked button
// (QMessageBox::Yes reloads); by default the delayed message dialog. True when reloaded.
bool check_auto_save_at_start(const std::function<int(const QString&)>& ask = {});
QString auto_save_question(QuorlitexCore::IO::AutoSaveType type);

class AutoSaverImpl final : public QuorlitexCore::IO::AutoSaver {
 public:
  KestUtil::ScopeGuard auto_save(QuorlitexCore::IO::AutoSaveType type) override { return create_auto_save(type); }
  bool recover_at_start() { return check_auto_save_at_start(); }
};

}  // namespace quorlitex
