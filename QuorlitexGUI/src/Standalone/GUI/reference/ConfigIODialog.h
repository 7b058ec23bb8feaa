#pragma once
// Configurations brought in from another session file, and the selected context written to
// or read from a spreadsheet.

#include <QString>

#include <memory>
#include <string>

namespace KestElectrics {
class Config;
}

namespace QuorlitexCore {
class ActiveSession;
class Session;
}  // namespace QuorlitexCore

namespace quorlitex {

class FileDialog;
class QtFactory;

namespace ConfigIODialog {

// The chosen session's configuration: the selected one takes its name and its contexts'
// requirements and tables.
void apply_configuration_from_session(QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                      FileDialog& file_dialog);
// The same for the standard-table contexts only; the configuration keeps its name.
void apply_rule_set_from_session(QuorlitexCore::ActiveSession& session, QtFactory& factory, FileDialog& file_dialog);
// A temporary session read from the file; empty when it cannot be read.
std::unique_ptr<QuorlitexCore::Session> load_session_for_import(const QString& path);
// Lets the user choose one configuration of the session ("<domain>: <configuration>");
// null for none.
const KestElectrics::Config* get_config_to_import(const QuorlitexCore::Session& session, QtFactory& factory);

// The selected context to a workbook.
void save_configuration_to_spreadsheet(QuorlitexCore::ActiveSession& session, FileDialog& file_dialog);
// The same for a chosen path; false (logged) when it cannot be written.
bool save_configuration_to_spreadsheet_file(QuorlitexCore::ActiveSession& session, const std::wstring& path);
// The selected context replaced by a workbook's contents; a file that cannot be read leaves
// the context as it was.
void open_configuration_from_spreadsheet(QuorlitexCore::ActiveSession& session, FileDialog& file_dialog);
// The same for a chosen path; false (logged) when nothing was imported.
bool open_configuration_from_spreadsheet_file(QuorlitexCore::ActiveSession& session, const std::wstring& path);

}  // namespace ConfigIODialog
}  // namespace quorlitex
