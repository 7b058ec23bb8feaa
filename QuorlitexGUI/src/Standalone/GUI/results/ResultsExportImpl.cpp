/*
 * Runs the path and violation exports of the results tab; each returns a boolean and sends its
 * warnings to the log. The two path exports first ask for settings, then for a file name, and only
 * then fetch and write, so cancelling either dialog ends the export without a log line. The
 * settings combine the session's current selection with two input fields. The violation matrix has
 * no settings: it is built and handed to the spreadsheet writer inside a progress job, which
 * leaves its outcome in local variables for the code that follows.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsExportImpl.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <exception>
#include <map>
#include <tuple>

#include "QuorlitexCore/src/Export/UrfExport.h"
#include "QuorlitexCore/src/Export/ViolationMatrix.h"
#include "QuorlitexCore/src/Results/NetResolver.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"

namespace quorlitex {

namespace {

constexpr wchar_t kChannel[] = L"Quorlitex";
// Passed to write_urf_file as its last argument; the STEP export does not use it.
constexpr wchar_t kVersion[] = L"3.016";

void warn(const std::wstring& text) { KestUtil::get_logger()->log_warning(kChannel, text); }

}  // namespace

// Zero gives an empty text, which the caller takes as nothing to log. The known negative codes are
// tested before the general negative case: -2 gives the path length text, -7 gives "undefined
// error!", and a positive code such as 5 falls through to the last line.
std::wstring spreadsheet_result_message(std::int32_t code) {
  if (code == 0) return {};
  if (code == -1) return L"Microsoft Excel cannot be found!";
  if (code == -2) return L"The file path may not contain more than 218 characters!";
  if (code == -3) return L"The characters <>?[]:| or * are not allowed!";
  if (code < 0) return L"undefined error!";
  return L"Spreadsheet could not be created correctly!";
}

// "a.stp" stays as it is, while "a" becomes "a.stp" and "a.STP" becomes "a.STP.stp".
QString with_step_extension(const QString& name) {
  return name.endsWith(QStringLiteral(".stp"), Qt::CaseSensitive) ? name : name + QStringLiteral(".stp");
}

int largest_paths_per_pair(const QuorlitexCore::WorkflowSelection& selection, const QuorlitexCore::Session& session,
                           const QuorlitexCore::OptionsAccess& options) {
  // Keyed by lower entity, higher entity and context, so the direction of a path does not matter.
  // Paths 3-7 and 7-3 in context 1 and 3-7 in context 2 give counts of 2 and 1, hence a result of
  // 2.
  std::map<std::tuple<int, int, int>, int> counts;
  int largest = 0;
  for (const QuorlitexCore::EvaluatedPathResult& entry : QuorlitexCore::filter_paths(selection, session, options)) {
    // An entry without a path has no entities to read and is not counted.
    if (!entry.path) continue;
    const int a = std::min(entry.path->first_entity, entry.path->second_entity);
    const int b = std::max(entry.path->first_entity, entry.path->second_entity);
    // operator[] starts a new key at 0, so the first path of a key counts as 1.
    largest = std::max(largest, ++counts[{a, b, entry.path->details.context}]);
  }
  // With no path counted the result is still 1, which keeps the spin box range in the settings
  // dialog from being empty.
  return std::max(largest, 1);
}

// The factory, the file dialog and the session are held by reference and must outlive this object.
// The progress factory is shared and may be null; export_violations then returns false at once.
ResultsExportImpl::ResultsExportImpl(QtFactory& factory, FileDialog& file_dialog,
                                     std::shared_ptr<KestUtil::ProgressObserverFactory> progress,
                                     QuorlitexCore::ActiveSession& session)
    : m_factory(factory), m_file_dialog(file_dialog), m_progress(std::move(progress)), m_session(session) {}

// The qualified name reaches the free function; an unqualified call would find this member, which
// takes no argument.
bool ResultsExportImpl::can_export_urf() const { return QuorlitexCore::can_export_urf(m_session.read()); }

// The one selection read at the start serves the labels, the path limit and the sources and
// targets, so what the dialog shows matches what is returned.
std::optional<QuorlitexCore::Computation::ResultsExportConfiguration> ResultsExportImpl::get_export_paths_configuration() {
  const QuorlitexCore::Session& session = m_session.read();
  const QuorlitexCore::WorkflowSelection selection = session.m_session_view.get_config_selection();
  const QuorlitexCore::ResolvedSelection resolved = session.resolve_selection(selection);
  const QString config_name = resolved.config ? QString::fromStdWString(resolved.config->name()) : QString();

  auto* frame = new QFrame;
  auto* grid = new QGridLayout(frame);
  int row = 0;
  auto* name = new QLineEdit(config_name);
  name->setObjectName(QStringLiteral("exportName"));
  grid->addWidget(new QLabel(QStringLiteral("Name:")), row, 0);
  grid->addWidget(name, row++, 1);
  auto* config_label = new QLabel(config_name);
  config_label->setMaximumWidth(400);
  grid->addWidget(new QLabel(QStringLiteral("Configuration:")), row, 0);
  grid->addWidget(config_label, row++, 1);
  const std::optional<std::int32_t> altitude_row = session.m_session_view.get_altitude_index();
  if (altitude_row && resolved.config) {
    int altitude = 0;
    // The first StandardTable context alone supplies the altitude. A row index outside its table,
    // for example 2 with two rows, leaves the label at "0 m". The value is for display; the
    // returned configuration carries the row index.
    for (const KestElectrics::Context& c : resolved.config->contexts_const()) {
      if (c.type() != KestElectrics::Context::StandardTable) continue;
      const auto& rows = c.altitude_correction().rows();
      if (*altitude_row >= 0 && static_cast<std::size_t>(*altitude_row) < rows.size())
        altitude = rows[static_cast<std::size_t>(*altitude_row)].altitude;
      break;
    }
    grid->addWidget(new QLabel(QStringLiteral("Altitude Correction:")), row, 0);
    grid->addWidget(new QLabel(QString::number(altitude) + QStringLiteral(" m")), row++, 1);
  }
  grid->addItem(new QSpacerItem(10, 10), row++, 0);
  const int largest = largest_paths_per_pair(selection, session, m_session.get_options());
  auto* spin = new QSpinBox;
  spin->setObjectName(QStringLiteral("maximumPaths"));
  // The range comes before the value because QSpinBox clamps to its current range, 0 to 99 by
  // default: a value of 150 set first would be cut to 99.
  spin->setRange(1, largest);
  spin->setValue(largest);
  grid->addWidget(new QLabel(QStringLiteral("Maximum Number of Paths<br/>per Source Target Pair:")), row, 0);
  grid->addWidget(spin, row, 1);

  ButtonRowSpec buttons;
  buttons.standard_buttons = {QDialogButtonBox::Ok, QDialogButtonBox::Cancel};
  // Index 0 is Ok, the first entry of standard_buttons; the predicate and the check after exec
  // both rely on that order.
  auto dialog = m_factory.dialog_elements_factory().CreateCustomDialog(
      m_factory.parent_widget(), {frame}, buttons, [](int index) { return index == 0; }, [] { return std::any(); });
  dialog->widget().setObjectName(QStringLiteral("resultsExportSettings"));
  dialog->exec();
  if (dialog->clicked_button() != 0) return std::nullopt;

  QuorlitexCore::Computation::ResultsExportConfiguration configuration;
  // The input fields are read after exec has returned with Ok, while the dialog is still in scope.
  configuration.name = name->text().toStdWString();
  configuration.configuration = resolved.config;
  configuration.context = nullptr;
  configuration.net_group_mode = static_cast<std::int32_t>(session.m_session_view.get_net_group_mode());
  configuration.sources = session.get_selected_sources(selection);
  configuration.targets = session.get_selected_targets(selection);
  configuration.altitude_row = altitude_row;
  configuration.similarity_level = session.m_path_filter_state.specifications.similarity;
  configuration.first_path_switch = false;
  configuration.second_path_switch = false;
  // The spin box minimum is 1, so the cast to unsigned never meets a negative value.
  configuration.max_paths_per_pair = static_cast<std::uint32_t>(spin->value());
  return configuration;
}

bool ResultsExportImpl::export_paths_to_step() {
  const auto configuration = get_export_paths_configuration();
  if (!configuration) return false;
  const std::optional<QString> file = m_file_dialog.getSaveFileName(
      QStringLiteral("Export paths"), QStringLiteral("STEP (*.stp)"), FileDialog::Kind::ResultsExport);
  if (!file) return false;
  const QString name = with_step_extension(*file);
  try {
    auto fetcher = QuorlitexCore::Computation::make_filtered_paths_fetcher(m_session);
    QuorlitexCore::Computation::export_paths_to_step(name.toStdWString(), *configuration, *fetcher);
  } catch (const std::exception& error) {
    // what() is a narrow string; it is read as UTF-8 and widened for the log.
    warn(L"Export Paths to *.stp is not available in this build (" + QString::fromUtf8(error.what()).toStdWString() +
         L")");
    return false;
  }
  return true;
}

// Unlike the STEP export, this one uses the file name as the dialog returned it and adds no
// extension.
bool ResultsExportImpl::export_paths_to_urf() {
  // Not const, since the configuration is moved into write_urf_file below.
  auto configuration = get_export_paths_configuration();
  if (!configuration) return false;
  const std::optional<QString> file = m_file_dialog.getSaveFileName(
      QStringLiteral("Export paths"), QStringLiteral("Zuken URF File (*.urf)"), FileDialog::Kind::ResultsExport);
  if (!file) return false;
  const std::wstring path = file->toStdWString();
  bool written = false;
  try {
    const QuorlitexCore::Session& session = m_session.read();
    const QuorlitexCore::ResolvedSelection resolved =
        session.resolve_selection(session.m_session_view.get_config_selection());
    // Contexts and nets are read through these two, so both must resolve. If one is missing,
    // written stays false and the export ends in the same warning as a failed write.
    if (resolved.config && resolved.domain) {
      written = QuorlitexCore::write_urf_file(
          path, std::move(*configuration), session, resolved.config->contexts_const(),
          resolved.domain->electric_nets_const(), QuorlitexCore::Computation::make_filtered_paths_fetcher(m_session),
          QuorlitexCore::Computation::make_requirements_fetcher(m_session), kVersion);
    }
  } catch (const std::exception&) {
    written = false;
  }
  if (written) KestUtil::get_logger()->log_info(kChannel, L"Paths exported to '" + path + L"'.");
  else warn(L"Failed to export paths to '" + path + L"'!");
  return written;
}

bool ResultsExportImpl::export_violations() {
  if (!m_progress) return false;
  std::int32_t code = 0;
  bool built = false;
  std::wstring failure;
  // Captures the locals by reference: the job fills them while it runs and the code after execute
  // reads them, so they are declared ahead of the observer.
  auto job = [&](KestUtil::ProgressObserver& observer) {
    try {
      const QuorlitexCore::Session& session = m_session.read();
      const QuorlitexCore::WorkflowSelection selection = session.m_session_view.get_config_selection();
      const QuorlitexCore::ResolvedSelection resolved = session.resolve_selection(selection);
      // Caught below, so this text lands in failure and is logged once the job is over.
      if (!resolved.config || !resolved.domain) throw std::runtime_error("no configuration is selected");
      // Stays null unless nets are grouped as electric nets; the builder receives the null pointer
      // in the other modes.
      std::unique_ptr<QuorlitexCore::Meta::NetResolver> resolver;
      if (selection.net_group_mode == QuorlitexCore::NetGroupMode::ElectricNets)
        resolver = std::make_unique<QuorlitexCore::Meta::NetResolverImpl>(&resolved.domain->electric_nets_const());
      QuorlitexCore::ViolationMatrixBuilder builder(QuorlitexCore::Computation::make_paths_fetcher(m_session),
                                                    QuorlitexCore::Computation::make_requirements_fetcher(m_session),
                                                    std::move(resolver));
      const KestUtil::ExcelLoader::SpreadSheet book = builder.build(*resolved.config);
      built = true;
      code = KestUtil::ExcelLoader::write_with_excel(book, true, &observer);
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what()).toStdWString();
    }
    // Stands after the catch so that a failed build finishes the observer too. Ok is passed in
    // either case; the outcome is judged from built and code.
    observer.finish(KestUtil::FinishState::Ok);
  };
  std::unique_ptr<KestUtil::ProgressObserver> observer = m_progress->create(L"Exporting Violations", 1, 1, false, job, {});
  if (!observer) return false;
  observer->execute();
  observer.reset();
  // Must come before the code is looked at: after a failed build code is still 0, which would read
  // as success.
  if (!built) {
    warn(L"The violation matrix could not be built: " + failure);
    return false;
  }
  const std::wstring message = spreadsheet_result_message(code);
  if (!message.empty()) warn(message);
  return code == 0;
}

}  // namespace quorlitex
