#pragma once
// Configurations brought in from another session file, the selected context written to or
// read from a spreadsheet, and the distance rules of PCB design tools brought into it.

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestECAD/src/RuleSets/EcadRuleModel.h"

namespace KestElectrics {
class Config;
class Context;
}  // namespace KestElectrics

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

// --- rule sets of PCB design tools ---

enum class EdaFileType : int { Zuken = 0, Mentor = 1, Altium = 2, Cadence = 3 };

// The file dialog's filter of the type.
QString eda_file_filter(EdaFileType type);

// The chosen file's inner and outer rules become the ECAD inner and outer values of the
// selected context (see apply_ecad_rules_to_context). Nothing happens on cancel.
void import_rule_set(QuorlitexCore::ActiveSession& session, EdaFileType type, FileDialog& file_dialog);
// The same for a path; true when the context took distances from it.
bool import_rule_set_file(QuorlitexCore::ActiveSession& session, EdaFileType type, const std::wstring& path);
// Asks for a file and reads it; empty on cancel or when it cannot be read (logged).
std::optional<KestECAD::EcadRuleContext> open_eda_rule_file(EdaFileType type, FileDialog& file_dialog);
// Reads the file as the type says; a failure is logged, the result empty.
std::optional<KestECAD::EcadRuleContext> read_eda_rule_file(EdaFileType type, const std::wstring& path);

// Each reads its format into a rule context named after the path; reader exceptions pass.
KestECAD::EcadRuleContext read_zuken_rule_context(const std::wstring& path);
KestECAD::EcadRuleContext read_mentor_rule_context(const std::wstring& path);
KestECAD::EcadRuleContext read_altium_rule_context(const std::wstring& path);
KestECAD::EcadRuleContext read_cadence_rule_context(const std::wstring& path);

// The first table of that exact name; null when there is none.
const KestECAD::EcadDistanceRules* find_distance_rules(const std::vector<KestECAD::EcadDistanceRules>& tables,
                                                       const std::wstring& name);

// Fills a cleared copy of the context from the rules. When that copy got at least one value
// it replaces the context and the success is logged; otherwise the warning "Could not find
// any distance values" is logged, the context stays as it was, and the answer is false.
bool apply_ecad_rules_to_context(KestElectrics::Context& context, const KestECAD::EcadRuleContext& rules);

// Zuken rule tables chosen for clearance and creepage written into the selected context.
void import_mcad_context_from_zuken(QuorlitexCore::ActiveSession& session, QtFactory& factory, FileDialog& file_dialog);
// The same for a path: reads the file and shows the choice of tables.
void import_mcad_context_from_zuken_file(QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                         const std::wstring& path);
// Every pair's clearance from one table and its creepage for each material group of the
// context from the other; a null table leaves its values alone.
void apply_mcad_rules_to_context(KestElectrics::Context& context, const KestECAD::EcadDistanceRules* clearance,
                                 const KestECAD::EcadDistanceRules* creepage);

}  // namespace ConfigIODialog
}  // namespace quorlitex
