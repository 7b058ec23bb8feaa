/*
 * Moves configurations and clearance rules into and out of the active session: from another
 * session file, from or to a spreadsheet, and from the rule files of PCB design tools. The
 * interactive functions ask for a file and pass the path on to a function that does the work
 * without a file dialog. Input is read and choices are made before the session is opened for
 * writing, except for the spreadsheet import, which reads its file while holding write access.
 * Most changes go to the context that the session view's workflow selection resolves to, and
 * without one these imports log a warning and leave the session's values alone. Results and
 * failures are reported through the log.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/ConfigIODialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

#include <any>
#include <vector>

#include "KestECAD/src/PcbDoc/PcbDocImport.h"
#include "KestECAD/src/RuleSets/CadenceCsvRules.h"
#include "KestECAD/src/RuleSets/MentorCsvRules.h"
#include "KestECAD/src/RuleSets/PcbDocClearanceRules.h"
#include "KestECAD/src/RuleSets/ZukenMtrxRules.h"
#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Export/ConfigurationSpreadsheet.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/FileLoader.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/fileformats/CsvImport.h"
#include "foundation/fileformats/FileIO.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex::ConfigIODialog {

namespace {

const QString kWorkbookFilter = QStringLiteral("Supported (*.xlsx *.xls);;Excel Spreadsheet (*.xlsx *.xls)");

// Messages are dropped without notice when no logger is installed, so callers need no check of
// their own.
void log_line(bool warning, const std::wstring& text) {
  KestUtil::Logger* logger = KestUtil::get_logger();
  if (!logger) return;
  if (warning) logger->log_warning(L"Quorlitex", text);
  else logger->log_info(L"Quorlitex", text);
}

// Uses the file types of the running application and falls back to a fixed filter when there is no
// Base instance or it offers no type list.
QString session_filter() {
  if (const Base* base = Base::instance()) {
    if (const QuorlitexCore::SupportedFileTypes* types = base->supported_file_types())
      return KestUtil::to_qstring(types->types_for_file_dialog(QuorlitexCore::SupportedFileTypes::SessionFiles));
  }
  return QStringLiteral("Quorlitex Session (*.qxs3)");
}

using ImportFunction = void (*)(QuorlitexCore::Session&, QuorlitexCore::StandardTableList&, const KestElectrics::Config&,
                                const QuorlitexCore::StandardTableFiles&);

// Shared path of both session imports, which differ just in the import function and the log text.
// A cancelled file dialog, a failed load or a cancelled choice each return before the target
// session is touched.
void apply_from_session(QuorlitexCore::ActiveSession& session, QtFactory& factory, FileDialog& file_dialog,
                        ImportFunction import, const wchar_t* done) {
  const std::optional<QString> path =
      file_dialog.getOpenFileName(QStringLiteral("Open session"), session_filter(), FileDialog::Kind::Session);
  if (!path || path->isEmpty()) return;
  std::unique_ptr<QuorlitexCore::Session> source = load_session_for_import(*path);
  if (!source) return;
  // The pointer refers into the source session, which therefore has to stay alive until the import
  // below has returned.
  const KestElectrics::Config* config = get_config_to_import(*source, factory);
  if (!config) return;
  {
    // Write access starts after the last dialog has closed and ends with this block, so the
    // session is not held while the user decides.
    QuorlitexCore::WritableSession target = session.write();
    const QuorlitexCore::StandardTableFiles tables(source->m_standard_tables.begin(), source->m_standard_tables.end());
    import(*target, session.get_standard_tables(), *config, tables);
    log_line(false, std::wstring(done) + KestUtil::utf8_to_wide(path->toStdString()));
  }
  // The source session goes once write access has ended and nothing uses config any more.
  source.reset();
}

}  // namespace

void apply_configuration_from_session(QuorlitexCore::ActiveSession& session, QtFactory& factory, FileDialog& file_dialog) {
  apply_from_session(session, factory, file_dialog, &QuorlitexCore::import_configuration, L"Imported config from ");
}

void apply_rule_set_from_session(QuorlitexCore::ActiveSession& session, QtFactory& factory, FileDialog& file_dialog) {
  apply_from_session(session, factory, file_dialog, &QuorlitexCore::import_rule_set, L"Imported Rule Set from ");
}

// Loads the file into a fresh session that is separate from the active one; null means it could
// not be read. The cancel state, mesh state and format version are there because the loader's call
// takes them, and they are discarded here.
std::unique_ptr<QuorlitexCore::Session> load_session_for_import(const QString& path) {
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  KestUtil::ProgressObserver::CancelState cancel;
  int mesh_state = 0;
  int format_version = 0;
  if (!FileLoader().ReadSessionFromFile(cancel, session.get(), KestUtil::from_qstring(path), nullptr, mesh_state,
                                        format_version))
    return nullptr;
  return session;
}

// Lets the user pick one configuration from all domains of the session. The returned pointer
// belongs to that session; null stands for a cancelled dialog or for no selected row.
const KestElectrics::Config* get_config_to_import(const QuorlitexCore::Session& session, QtFactory& factory) {
  std::vector<const KestElectrics::Config*> configs;
  QListWidget* list = factory.CreateListWidget(QAbstractScrollArea::AdjustToContentsOnFirstShow, QListView::Fixed,
                                               QAbstractItemView::SingleSelection);
  list->setObjectName(QStringLiteral("configurations"));
  // List entries and pointers are added in step, so a row number is also an index into configs.
  // With two configurations in the first domain and three in the second, row 3 is the second one
  // of the second domain. Sorting or filtering the list would break this.
  for (const KestElectrics::Domain& domain : session.get_domains()) {
    for (const KestElectrics::Config& config : domain.configs_const()) {
      list->addItem(QString::fromStdString(domain.name()) + QStringLiteral(": ") + KestUtil::to_qstring(config.name()));
      configs.push_back(&config);
    }
  }
  ButtonRowSpec buttons;
  buttons.standard_buttons = {QDialogButtonBox::Ok, QDialogButtonBox::Cancel};
  // Index 0 is where Ok stands in the button list above, so reordering the buttons means changing
  // this predicate as well. The second function supplies the current row as the dialog's result.
  auto dialog = factory.dialog_elements_factory().CreateCustomDialog(
      factory.parent_widget(), {list}, buttons, [](int button) { return button == 0; },
      [list] { return std::any(list->currentRow()); });
  dialog->exec();
  if (!dialog->accepted()) return nullptr;
  const std::any result = dialog->result();
  // The pointer form of any_cast yields null on a different or missing type instead of throwing,
  // which the next check relies on.
  const int* row = std::any_cast<int>(&result);
  if (!row) {
    log_line(true, L"Unexpected error during config import");
    return nullptr;
  }
  // Qt reports row -1 when nothing is selected, for example in an empty list.
  if (*row < 0 || *row >= static_cast<int>(configs.size())) return nullptr;
  return configs[static_cast<std::size_t>(*row)];
}

void save_configuration_to_spreadsheet(QuorlitexCore::ActiveSession& session, FileDialog& file_dialog) {
  const std::optional<QString> chosen = file_dialog.getSaveFileName(QStringLiteral("Save configuration to spreadsheet"),
                                                                    kWorkbookFilter, FileDialog::Kind::Configuration);
  if (!chosen || chosen->isEmpty()) return;
  save_configuration_to_spreadsheet_file(session, KestUtil::from_qstring(*chosen));
}

// Exports the context that is currently selected. Having no selected context counts as a failed
// export: the writer is not called and the failure is logged with the path.
bool save_configuration_to_spreadsheet_file(QuorlitexCore::ActiveSession& session, const std::wstring& path) {
  const QuorlitexCore::Session& current = session.read();
  const KestElectrics::Context* context =
      current.resolve_selection(current.m_session_view.get_workflow_selection()).context;
  const bool written = context && QuorlitexCore::write_configuration_sheet(path, *context);
  if (written) log_line(false, L"Exported config to " + path);
  else log_line(true, L"Failed to export config to " + path);
  return written;
}

void open_configuration_from_spreadsheet(QuorlitexCore::ActiveSession& session, FileDialog& file_dialog) {
  const std::optional<QString> chosen =
      file_dialog.getOpenFileName(QStringLiteral("Open configuration"), kWorkbookFilter, FileDialog::Kind::Configuration);
  if (!chosen || chosen->isEmpty()) return;
  open_configuration_from_spreadsheet_file(session, KestUtil::from_qstring(*chosen));
}

// Replaces the selected context with the contents of the spreadsheet; true when the whole file was
// read. The selection is checked under read access first, so write access is not requested in
// vain.
bool open_configuration_from_spreadsheet_file(QuorlitexCore::ActiveSession& session, const std::wstring& path) {
  {
    const QuorlitexCore::Session& current = session.read();
    // Without a selected context nothing is read and nothing changes.
    if (!current.resolve_selection(current.m_session_view.get_workflow_selection()).context) {
      log_line(true, L"Failed to import config from " + path);
      return false;
    }
  }
  QuorlitexCore::WritableSession target = session.write();
  KestElectrics::Context& context = target->get_context(target->m_session_view.get_workflow_selection());
  // Read into a cleared copy: the context is replaced only when the whole file was read.
  KestElectrics::Context imported = context;
  // Clearing the copy keeps old values from mixing with those of the file.
  imported.clear();
  std::vector<std::wstring> warnings;
  const bool read = QuorlitexCore::read_configuration_sheet(path, imported, &warnings);
  // Warnings are logged for a failed read too, as they may explain it.
  for (const std::wstring& warning : warnings) log_line(true, warning);
  if (read) {
    context = std::move(imported);
    log_line(false, L"Successfully imported config from " + path);
  } else {
    log_line(true, L"Failed to import config from " + path);
  }
  return read;
}

// --- rule sets of PCB design tools ---

namespace {

const QString kZukenFilter = QStringLiteral("Zuken MTX/MTRX (*.mtx *.mtrx)");

// The path serves as the context's name, which later log messages quote as the EDA file.
KestECAD::EcadRuleContext empty_rule_context(const std::wstring& path) {
  KestECAD::EcadRuleContext context(false);
  context.name = path;
  return context;
}

// The table under `name`, when there is one, keeping the side's own name.
void copy_table(const std::vector<KestECAD::EcadDistanceRules>& tables, const std::wstring& name,
                KestECAD::EcadDistanceRules& side) {
  if (const KestECAD::EcadDistanceRules* found = find_distance_rules(tables, name)) side = *found;
}

std::wstring load_failure(const std::wstring& path, const std::exception& error) {
  return L"'" + path + L"' could not be loaded: " + KestUtil::utf8_to_wide(error.what());
}

// Null when the session's workflow selection does not resolve to a context; callers have to test
// for it before using get_context.
const KestElectrics::Context* selected_context(const QuorlitexCore::Session& session) {
  return session.resolve_selection(session.m_session_view.get_workflow_selection()).context;
}

}  // namespace

QString eda_file_filter(EdaFileType type) {
  switch (type) {
    case EdaFileType::Zuken:
      return kZukenFilter;
    case EdaFileType::Mentor:
      return QStringLiteral("Mentor CSV (*.csv *.cs_)");
    case EdaFileType::Altium:
      return QStringLiteral("Altium ASCII PcbDoc (*.PcbDoc)");
    case EdaFileType::Cadence:
      return QStringLiteral("Cadence CSV (*.csv)");
  }
  return {};
}

// Returns a pointer into the given vector, valid only as long as that vector is alive and
// unchanged. When several tables share a name, the first one wins.
const KestECAD::EcadDistanceRules* find_distance_rules(const std::vector<KestECAD::EcadDistanceRules>& tables,
                                                       const std::wstring& name) {
  for (const KestECAD::EcadDistanceRules& table : tables)
    if (table.name() == name) return &table;
  return nullptr;
}

// Picks the two supported layer tables by their exact names. A missing table is no error: its side
// stays as empty_rule_context made it. Sections the parser passed over are named in the log.
KestECAD::EcadRuleContext read_zuken_rule_context(const std::wstring& path) {
  KestECAD::EcadRuleContext context = empty_rule_context(path);
  const KestECAD::ZukenMtrx::ZukenRuleSets read = KestECAD::ZukenMtrx::read_zuken_rules(KestUtil::FileIO::create(path));
  copy_table(read.rule_sets, L"Internal-Layer-Clearance", context.inner);
  copy_table(read.rule_sets, L"External-Layer-Clearance", context.outer);
  for (const std::wstring& skipped : read.skipped_sections)
    log_line(true, L"Skipped section '" + skipped +
                       L"' (only Internal-Layer-Clearance and External-Layer-Clearance are supported)");
  return context;
}

// The reader already separates inner and outer rules, so both are moved over, while the name stays
// the path set above.
KestECAD::EcadRuleContext read_mentor_rule_context(const std::wstring& path) {
  KestECAD::EcadRuleContext context = empty_rule_context(path);
  KestECAD::EcadRuleContext read = KestECAD::read_mentor_csv_rules(KestUtil::CsvImport::create(path), L"(Master)");
  context.inner = std::move(read.inner);
  context.outer = std::move(read.outer);
  return context;
}

// Takes the inner and outer clearance tables by exact name; other tables are ignored, and a
// missing one leaves its side as it was created.
KestECAD::EcadRuleContext read_altium_rule_context(const std::wstring& path) {
  KestECAD::EcadRuleContext context = empty_rule_context(path);
  const std::vector<KestECAD::EcadDistanceRules> tables =
      KestECAD::read_pcb_doc_clearance_rules(KestECAD::make_pcb_doc_import(path));
  copy_table(tables, L"autoGen_InnerLayer", context.inner);
  copy_table(tables, L"autoGen_OuterLayer", context.outer);
  return context;
}

// The number of tables decides how they are used. Any count other than one or two leaves both
// sides as they were created, without an error here.
KestECAD::EcadRuleContext read_cadence_rule_context(const std::wstring& path) {
  KestECAD::EcadRuleContext context = empty_rule_context(path);
  const std::vector<KestECAD::EcadDistanceRules> tables =
      KestECAD::read_cadence_csv_rules(KestUtil::CsvImport::create(path));
  if (tables.size() == 1) {
    // Equal inner and outer rules come as one table.
    context.inner = tables.front();
    context.outer = tables.front();
  } else if (tables.size() == 2) {
    // With two tables the names decide, not their order.
    copy_table(tables, L"Inner", context.inner);
    copy_table(tables, L"Outer", context.outer);
  }
  return context;
}

// Turns the exceptions of the format readers into a log entry and an empty result, so callers deal
// with a single kind of failure. An enum value outside the listed cases ends the same way, but
// without a log entry.
std::optional<KestECAD::EcadRuleContext> read_eda_rule_file(EdaFileType type, const std::wstring& path) {
  try {
    switch (type) {
      case EdaFileType::Zuken:
        return read_zuken_rule_context(path);
      case EdaFileType::Mentor:
        return read_mentor_rule_context(path);
      case EdaFileType::Altium:
        return read_altium_rule_context(path);
      case EdaFileType::Cadence:
        return read_cadence_rule_context(path);
    }
  } catch (const std::exception& error) {
    log_line(true, load_failure(path, error));
  }
  return std::nullopt;
}

// Cancelling the dialog and failing to read the file both give an empty result; the failure is
// logged by read_eda_rule_file.
std::optional<KestECAD::EcadRuleContext> open_eda_rule_file(EdaFileType type, FileDialog& file_dialog) {
  const std::optional<QString> chosen =
      file_dialog.getOpenFileName(QStringLiteral("Open Eda File"), eda_file_filter(type), FileDialog::Kind::EdaFile);
  if (!chosen || chosen->isEmpty()) return std::nullopt;
  return read_eda_rule_file(type, KestUtil::from_qstring(*chosen));
}

// Fills a cleared copy and assigns it to the context once at least one distance was found, so a
// false result leaves the context as it was.
bool apply_ecad_rules_to_context(KestElectrics::Context& context, const KestECAD::EcadRuleContext& rules) {
  KestElectrics::Context filled = context;
  filled.clear();
  // The returned function keeps a reference to the table, not a copy. That holds here because
  // rules outlives the call that uses it.
  const auto lookup = [](const KestECAD::EcadDistanceRules& table) {
    return [&table](const std::wstring& a, const std::wstring& b) { return table.distance_between(a, b); };
  };
  // The two counts tell how many distances were applied per side. One side is enough: 0 inner and
  // 12 outer values still replace the context, whereas 0 and 0 leave it alone.
  const auto [inner, outer] = QuorlitexCore::apply_eda_distances_to_context(lookup(rules.inner), lookup(rules.outer), filled);
  if (inner == 0 && outer == 0) {
    // A file without distances must not empty the context.
    log_line(true, L"Could not find any distance values in EDA file '" + rules.name + L"' for context '" +
                       context.name() + L"'!");
    return false;
  }
  context = std::move(filled);
  log_line(false, L"Successfully applied " + std::to_wstring(inner) + L" inner and " + std::to_wstring(outer) +
                      L" outer distance values from EDA file '" + rules.name + L"' to context '" + context.name() +
                      L"'.");
  return true;
}

namespace {

// Prepares the new context from a copy under read access and opens the session for writing only
// when that worked. A missing selection or a file without distances therefore ends without write
// access.
bool import_rules(QuorlitexCore::ActiveSession& session, const KestECAD::EcadRuleContext& rules) {
  std::optional<KestElectrics::Context> filled;
  {
    const QuorlitexCore::Session& current = session.read();
    const KestElectrics::Context* context = selected_context(current);
    if (!context) {
      log_line(true, L"No context selected: the rules of '" + rules.name + L"' were not applied");
      return false;
    }
    filled = *context;
    if (!apply_ecad_rules_to_context(*filled, rules)) return false;
  }
  QuorlitexCore::WritableSession target = session.write();
  // The reference obtained under read access is not reused; the context is looked up again through
  // the write handle.
  target->get_context(target->m_session_view.get_workflow_selection()) = std::move(*filled);
  return true;
}

}  // namespace

// Without rules, after a cancelled dialog or a failed read, the session stays untouched.
void import_rule_set(QuorlitexCore::ActiveSession& session, EdaFileType type, FileDialog& file_dialog) {
  const std::optional<KestECAD::EcadRuleContext> rules = open_eda_rule_file(type, file_dialog);
  if (rules) import_rules(session, *rules);
}

// Runs the same steps for a known path. False covers an unreadable file, no selected context and a
// file without distances; the log tells them apart.
bool import_rule_set_file(QuorlitexCore::ActiveSession& session, EdaFileType type, const std::wstring& path) {
  const std::optional<KestECAD::EcadRuleContext> rules = read_eda_rule_file(type, path);
  return rules && import_rules(session, *rules);
}

// Writes straight into the context without clearing it first, unlike apply_ecad_rules_to_context.
// A null table leaves the values of its kind as they are.
void apply_mcad_rules_to_context(KestElectrics::Context& context, const KestECAD::EcadDistanceRules* clearance,
                                 const KestECAD::EcadDistanceRules* creepage) {
  // Distances are looked up by entity name but stored by entity id, so the names in the rule file
  // have to match those in the context.
  for (const KestElectrics::Context::EntityPair& pair : context.entity_pairs()) {
    const KestElectrics::ElectricEntity& first = pair.first.get();
    const KestElectrics::ElectricEntity& second = pair.second.get();
    if (clearance)
      context.set_value(KestElectrics::Context::Clearance, first.id(), second.id(),
                        clearance->distance_between(first.name(), second.name()));
    if (creepage) {
      // The table holds one creepage distance per pair, which is repeated for each CTI class. A
      // distance of 3.2 in a context with four classes is stored four times.
      const double d = creepage->distance_between(first.name(), second.name());
      for (const KestElectrics::CtiClass group : context.cti_classes())
        context.set_value(KestElectrics::cti_class_to_value_index(group), first.id(), second.id(), d);
    }
  }
}

void import_mcad_context_from_zuken(QuorlitexCore::ActiveSession& session, QtFactory& factory, FileDialog& file_dialog) {
  const std::optional<QString> chosen =
      file_dialog.getOpenFileName(QStringLiteral("Choose a file to open"), kZukenFilter, FileDialog::Kind::EdaFile);
  if (!chosen || chosen->isEmpty()) return;
  import_mcad_context_from_zuken_file(session, factory, KestUtil::from_qstring(*chosen));
}

// Reads the file before showing any dialog, so an unreadable file or one without rule sets ends
// with a log entry. Otherwise the user assigns one rule set each to clearance and creepage, and
// the same set may serve both.
void import_mcad_context_from_zuken_file(QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                         const std::wstring& path) {
  KestECAD::ZukenMtrx::ZukenRuleSets read;
  try {
    read = KestECAD::ZukenMtrx::read_zuken_rules(KestUtil::FileIO::create(path));
  } catch (const std::exception& error) {
    log_line(true, load_failure(path, error));
    return;
  }
  for (const std::wstring& skipped : read.skipped_sections) log_line(true, L"Skipped section '" + skipped + L"'");
  if (read.rule_sets.empty()) {
    log_line(true, L"No valid rule sets found");
    return;
  }

  QFrame* frame = factory.CreateFrame();
  QGridLayout* grid = factory.CreateGridLayout(LayoutMargins::Wide, LayoutSpacing::Wide);
  frame->setLayout(grid);
  const auto choice_row = [&](int row, const char* text) {
    QComboBox* box = factory.CreateComboBox(nullptr, ComboBoxType::Default);
    // This blank entry takes index 0 and shifts the tables by one, which table_at has to undo.
    box->addItem(QString());  // no table
    for (const KestECAD::EcadDistanceRules& table : read.rule_sets) box->addItem(KestUtil::to_qstring(table.name()));
    grid->addWidget(factory.CreateLabel(QString::fromUtf8(text), LabelType::Default), row, 0, Qt::AlignLeft);
    grid->addWidget(box, row, 1, Qt::AlignLeft);
    return box;
  };
  QComboBox* clearance_box = choice_row(0, "Clearance");
  QComboBox* creepage_box = choice_row(1, "Creepage");
  clearance_box->setObjectName(QStringLiteral("clearance"));
  creepage_box->setObjectName(QStringLiteral("creepage"));

  ButtonRowSpec buttons;
  buttons.standard_buttons = {QDialogButtonBox::Ok, QDialogButtonBox::Cancel};
  // The result value is a mere placeholder; the choices are taken directly from the combo boxes
  // after the dialog is accepted.
  auto dialog = factory.dialog_elements_factory().CreateCustomDialog(
      factory.parent_widget(), {frame}, buttons, [](int button) { return button == 0; }, [] { return std::any(0); });
  dialog->exec();
  if (!dialog->accepted()) return;

  // Entry 2 of a box stands for rule_sets[1], while the blank entry 0 gives index -1 and so null,
  // meaning that kind of distance is not imported. The pointers refer into read, which lives until
  // the function returns.
  const auto table_at = [&read](const QComboBox* box) -> const KestECAD::EcadDistanceRules* {
    const int index = box->currentIndex() - 1;
    return index >= 0 && index < static_cast<int>(read.rule_sets.size()) ? &read.rule_sets[static_cast<std::size_t>(index)]
                                                                         : nullptr;
  };
  const KestECAD::EcadDistanceRules* clearance = table_at(clearance_box);
  const KestECAD::EcadDistanceRules* creepage = table_at(creepage_box);
  {
    // Opened after the dialog has closed. If both boxes were left blank, the call below gets two
    // null tables and changes no value.
    QuorlitexCore::WritableSession target = session.write();
    if (selected_context(*target))
      apply_mcad_rules_to_context(target->get_context(target->m_session_view.get_workflow_selection()), clearance,
                                  creepage);
    else
      log_line(true, L"No context selected: the rules of '" + path + L"' were not applied");
  }
  // The combo boxes were shown in this dialog, so it is released after their choices have been
  // read.
  dialog.reset();
}

}  // namespace quorlitex::ConfigIODialog
