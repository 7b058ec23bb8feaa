#include "QuorlitexGUI/src/Standalone/GUI/reference/ConfigIODialog.h"

#include <QDialogButtonBox>
#include <QListWidget>

#include <any>
#include <vector>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Export/ConfigurationSpreadsheet.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/Dialogs/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/FileLoader.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex::ConfigIODialog {

namespace {

const QString kWorkbookFilter = QStringLiteral("Supported (*.xlsx *.xls);;Excel Spreadsheet (*.xlsx *.xls)");

void log_line(bool warning, const std::wstring& text) {
  KestUtil::Logger* logger = KestUtil::get_logger();
  if (!logger) return;
  if (warning) logger->log_warning(L"Quorlitex", text);
  else logger->log_info(L"Quorlitex", text);
}

QString session_filter() {
  if (const Base* base = Base::instance()) {
    if (const QuorlitexCore::SupportedFileTypes* types = base->supported_file_types())
      return KestUtil::to_qstring(types->types_for_file_dialog(QuorlitexCore::SupportedFileTypes::SessionFiles));
  }
  return QStringLiteral("Quorlitex Session (*.qxs3)");
}

using ImportFunction = void (*)(QuorlitexCore::Session&, QuorlitexCore::StandardTableList&, const KestElectrics::Config&,
                                const QuorlitexCore::StandardTableFiles&);

void apply_from_session(QuorlitexCore::ActiveSession& session, QtFactory& factory, FileDialog& file_dialog,
                        ImportFunction import, const wchar_t* done) {
  const std::optional<QString> path =
      file_dialog.getOpenFileName(QStringLiteral("Open session"), session_filter(), FileDialog::Kind::Session);
  if (!path || path->isEmpty()) return;
  std::unique_ptr<QuorlitexCore::Session> source = load_session_for_import(*path);
  if (!source) return;
  const KestElectrics::Config* config = get_config_to_import(*source, factory);
  if (!config) return;
  {
    QuorlitexCore::WritableSession target = session.write();
    const QuorlitexCore::StandardTableFiles tables(source->m_standard_tables.begin(), source->m_standard_tables.end());
    import(*target, session.get_standard_tables(), *config, tables);
    log_line(false, std::wstring(done) + KestUtil::utf8_to_wide(path->toStdString()));
  }
  source.reset();
}

}  // namespace

void apply_configuration_from_session(QuorlitexCore::ActiveSession& session, QtFactory& factory, FileDialog& file_dialog) {
  apply_from_session(session, factory, file_dialog, &QuorlitexCore::import_configuration, L"Imported config from ");
}

void apply_rule_set_from_session(QuorlitexCore::ActiveSession& session, QtFactory& factory, FileDialog& file_dialog) {
  apply_from_session(session, factory, file_dialog, &QuorlitexCore::import_rule_set, L"Imported Rule Set from ");
}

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

const KestElectrics::Config* get_config_to_import(const QuorlitexCore::Session& session, QtFactory& factory) {
  std::vector<const KestElectrics::Config*> configs;
  QListWidget* list = factory.CreateListWidget(QAbstractScrollArea::AdjustToContentsOnFirstShow, QListView::Fixed,
                                               QAbstractItemView::SingleSelection);
  list->setObjectName(QStringLiteral("configurations"));
  for (const KestElectrics::Domain& domain : session.get_domains()) {
    for (const KestElectrics::Config& config : domain.configs_const()) {
      list->addItem(QString::fromStdString(domain.name()) + QStringLiteral(": ") + KestUtil::to_qstring(config.name()));
      configs.push_back(&config);
    }
  }
  ButtonRowSpec buttons;
  buttons.standard_buttons = {QDialogButtonBox::Ok, QDialogButtonBox::Cancel};
  auto dialog = factory.dialog_elements_factory().CreateCustomDialog(
      factory.parent_widget(), {list}, buttons, [](int button) { return button == 0; },
      [list] { return std::any(list->currentRow()); });
  dialog->exec();
  if (!dialog->accepted()) return nullptr;
  const std::any result = dialog->result();
  const int* row = std::any_cast<int>(&result);
  if (!row) {
    log_line(true, L"Unexpected error during config import");
    return nullptr;
  }
  if (*row < 0 || *row >= static_cast<int>(configs.size())) return nullptr;
  return configs[static_cast<std::size_t>(*row)];
}

void save_configuration_to_spreadsheet(QuorlitexCore::ActiveSession& session, FileDialog& file_dialog) {
  const std::optional<QString> chosen = file_dialog.getSaveFileName(QStringLiteral("Save configuration to spreadsheet"),
                                                                    kWorkbookFilter, FileDialog::Kind::Configuration);
  if (!chosen || chosen->isEmpty()) return;
  save_configuration_to_spreadsheet_file(session, KestUtil::from_qstring(*chosen));
}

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
  imported.clear();
  std::vector<std::wstring> warnings;
  const bool read = QuorlitexCore::read_configuration_sheet(path, imported, &warnings);
  for (const std::wstring& warning : warnings) log_line(true, warning);
  if (read) {
    context = std::move(imported);
    log_line(false, L"Successfully imported config from " + path);
  } else {
    log_line(true, L"Failed to import config from " + path);
  }
  return read;
}

}  // namespace quorlitex::ConfigIODialog
