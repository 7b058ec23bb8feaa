/*
 * Backs the configuration row: a list model over the selected domain's configurations, the import
 * and export menus, and the widget that joins a combo box and four buttons to them. A click or
 * combo change runs a model method, which writes to the session inside a short block and then
 * announces the change. The list is not edited in place; it is rebuilt when refresh runs, which
 * create_config_selector ties to the session's changed signal. Between a write and that rebuild
 * the stored pointers may be out of date, so the row methods copy the uid out before they open the
 * session for writing.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "QuorlitexCore/src/Config/SessionConfigurations.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/SavedPathFilters.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigNamePrompt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DesignGuideline.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/ConfigIODialog.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

// Null when the selection resolves to no domain, so callers test the result before using it.
KestElectrics::Domain* selected_domain(QuorlitexCore::Session& session) {
  return session.resolve_selection(session.m_session_view.get_domain_selection()).domain;
}
}  // namespace

// Fills the list directly through rebuild, without the layout signals of refresh, since no view
// can be attached to the model yet.
AvailableConfigsModel::AvailableConfigsModel(QuorlitexCore::ActiveSession& session, int mode,
                                             std::function<void()> on_switched)
    : m_session(session), m_mode(mode), m_on_switched(std::move(on_switched)) {
  rebuild();
}

// The list is flat: a valid parent is itself a row and has no children, so it reports 0 as Qt
// expects of list models.
int AvailableConfigsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_configs.size());
}

// The name is read through the stored pointer on each call rather than cached, so the pointers in
// m_configs must still be alive whenever a view asks for text.
QVariant AvailableConfigsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 ||
      index.row() >= static_cast<int>(m_configs.size()))
    return {};
  return QString::fromStdWString(m_configs[index.row()]->name());
}

// The two signals must enclose the rebuild: attached views learn beforehand that rows may move or
// vanish, and query the new rows afterwards.
void AvailableConfigsModel::refresh() {
  Q_EMIT layoutAboutToBeChanged();
  rebuild();
  Q_EMIT layoutChanged();
}

// Collects pointers to the domain's own configurations, not copies. They hold only as long as the
// domain keeps those objects in place, so a change to its configuration list calls for another
// rebuild. When no domain is selected the list stays empty.
void AvailableConfigsModel::rebuild() {
  m_configs.clear();
  const QuorlitexCore::Session& session = m_session.read();
  const auto resolved = session.resolve_selection(session.m_session_view.get_domain_selection());
  if (!resolved.domain) return;
  const auto& configs = resolved.domain->configs_const();
  m_configs.reserve(configs.size());
  for (const KestElectrics::Config& config : configs) {
    // Results are looked up by the pair of domain and configuration. With three configurations of
    // which one has results, mode 0 gives three rows and any other mode gives one, so a row number
    // is not an index into the domain's list.
    if (m_mode != 0 && !session.find_computation_results({resolved.domain->uid(), config.uid()})) continue;
    m_configs.push_back(&config);
  }
}

// Matches by uid, since the selection holds an identifier and not a row. The result is empty both
// when nothing is selected and when the selected configuration is not listed, for example because
// the mode filters it out.
std::optional<int> AvailableConfigsModel::current_row() const {
  const auto selected = m_session.read().m_session_view.get_config_selection().config;
  if (!selected) return std::nullopt;
  for (std::size_t i = 0; i < m_configs.size(); ++i)
    if (m_configs[i]->uid() == *selected) return static_cast<int>(i);
  return std::nullopt;
}

// Passes invalid indexes, so the signal names no particular row. It does not rebuild the list;
// that is left to refresh.
void AvailableConfigsModel::announce() { Q_EMIT dataChanged(QModelIndex(), QModelIndex()); }

// Takes any row the combo box reports, including the -1 it sends when it has no current item,
// which the range test drops without touching the session.
void AvailableConfigsModel::switch_config(int row) {
  if (row < 0 || row >= static_cast<int>(m_configs.size())) return;
  const KestElectrics::ConfigUid uid = m_configs[row]->uid();
  {
    // The write access ends with this block, before the callback and the announcement, so whoever
    // they reach does not run while this method still holds it.
    QuorlitexCore::WritableSession w = m_session.write();
    // The selection comes first: the result lookup and the path reset below are meant for the
    // configuration being switched to, not the one being left.
    QuorlitexCore::select_configuration(*w, uid);
    KestElectrics::Domain* domain = selected_domain(*w);
    // The saved filter state is loaded just for a configuration that has results. Both callbacks
    // are empty, so nothing here waits for or reports on the load.
    if (domain && w->find_computation_results({domain->uid(), uid}))
      QuorlitexCore::load_path_filter_state(m_session, 0, [] {}, [](std::uint64_t) {});
    QuorlitexCore::reset_path_filter_and_paths(*w, m_session.read_options());
  }
  if (m_on_switched) m_on_switched();
  announce();
}

// Finds the configuration to copy by name among the listed rows and passes on its uid. With rows
// "A" and "B", copying from "B" yields B's uid, while "C" matches nothing and the new
// configuration is added without a source. If two rows share a name, the first one wins.
void AvailableConfigsModel::add_configuration(const std::wstring& name,
                                              const std::optional<std::wstring>& copy_from) {
  std::optional<KestElectrics::ConfigUid> source;
  if (copy_from) {
    for (const KestElectrics::Config* config : m_configs) {
      if (config->name() == *copy_from) {
        source = config->uid();
        break;
      }
    }
  }
  {
    // The source uid was settled before this point, because adding may move the configurations
    // that m_configs points to.
    QuorlitexCore::WritableSession w = m_session.write();
    QuorlitexCore::add_configuration(*w, name, source);
    QuorlitexCore::reset_path_filter_and_paths(*w, m_session.read_options());
  }
  announce();
}

// The uid is copied before the write, as the pointer in this row may dangle once the configuration
// is removed. The paths are reset in the same write, so the filter and path lists are not left to
// a later step.
void AvailableConfigsModel::remove_configuration(int row) {
  if (row < 0 || row >= static_cast<int>(m_configs.size())) return;
  const KestElectrics::ConfigUid uid = m_configs[row]->uid();
  {
    QuorlitexCore::WritableSession w = m_session.write();
    QuorlitexCore::remove_configuration(*w, uid);
    QuorlitexCore::reset_path_filter_and_paths(*w, m_session.read_options());
  }
  announce();
}

// Unlike adding, removing and switching, this leaves the path filter and paths alone, since a name
// does not affect them. The temporary write access is gone by the end of its statement, before the
// announcement.
void AvailableConfigsModel::rename_configuration(int row, const std::wstring& name) {
  if (row < 0 || row >= static_cast<int>(m_configs.size())) return;
  const KestElectrics::ConfigUid uid = m_configs[row]->uid();
  { QuorlitexCore::rename_configuration(*m_session.write(), uid, name); }
  announce();
}

namespace {
void add_disabled(QMenu& menu, const char* text) { menu.addAction(QString::fromUtf8(text))->setEnabled(false); }
}  // namespace

// The action is a plain function pointer, so the lambdas passed in cannot capture and get this
// object as their argument instead. The connection keeps a raw pointer to this object, which must
// therefore outlive the menu. Availability is tested while filling, and the services do not change
// after construction.
void ConfigIOImpl::add_entry(QMenu& menu, const char* text, void (*action)(ConfigIOImpl&)) {
  if (!available()) {
    add_disabled(menu, text);
    return;
  }
  QObject::connect(menu.addAction(QString::fromUtf8(text)), &QAction::triggered, [this, action] { action(*this); });
}

// Entries appear in the order they are added, with the export set apart from the imports by a
// separator.
void ConfigIOImpl::fill_configuration_menu(QMenu& menu) {
  add_entry(menu, "Apply Configuration from Quorlitex Session", [](ConfigIOImpl& io) {
    ConfigIODialog::apply_configuration_from_session(*io.m_session, *io.m_factory, *io.m_file_dialog);
  });
  add_entry(menu, "Apply Configuration from Excel", [](ConfigIOImpl& io) {
    ConfigIODialog::open_configuration_from_spreadsheet(*io.m_session, *io.m_file_dialog);
  });
  add_entry(menu, "Apply Configuration from Zuken (MTX/MTRX)", [](ConfigIOImpl& io) {
    ConfigIODialog::import_mcad_context_from_zuken(*io.m_session, *io.m_factory, *io.m_file_dialog);
  });
  menu.addSeparator();
  add_entry(menu, "Export Configuration to Excel", [](ConfigIOImpl& io) {
    ConfigIODialog::save_configuration_to_spreadsheet(*io.m_session, *io.m_file_dialog);
  });
}

// Differs from the configuration menu in its texts and in the session entry, which applies a rule
// set. The spreadsheet, Zuken and export entries call the same functions as there, so a change to
// one of those functions affects both menus.
void ConfigIOImpl::fill_mcad_rule_set_menu(QMenu& menu) {
  add_entry(menu, "Apply Rule Set from Quorlitex Session", [](ConfigIOImpl& io) {
    ConfigIODialog::apply_rule_set_from_session(*io.m_session, *io.m_factory, *io.m_file_dialog);
  });
  add_entry(menu, "Apply Rule Set from Excel", [](ConfigIOImpl& io) {
    ConfigIODialog::open_configuration_from_spreadsheet(*io.m_session, *io.m_file_dialog);
  });
  add_entry(menu, "Apply Rule Set from Zuken (MTX/MTRX)", [](ConfigIOImpl& io) {
    ConfigIODialog::import_mcad_context_from_zuken(*io.m_session, *io.m_factory, *io.m_file_dialog);
  });
  menu.addSeparator();
  add_entry(menu, "Export Rule Set to Excel", [](ConfigIOImpl& io) {
    ConfigIODialog::save_configuration_to_spreadsheet(*io.m_session, *io.m_file_dialog);
  });
}

// All four entries go through import_rule_set and differ in the file type they pass. A further
// format needs its own entry here and a matching EdaFileType value.
void ConfigIOImpl::fill_ecad_rule_set_menu(QMenu& menu) {
  using ConfigIODialog::EdaFileType;
  add_entry(menu, "Apply Rule Set from Zuken (MTX/MTRX)", [](ConfigIOImpl& io) {
    ConfigIODialog::import_rule_set(*io.m_session, EdaFileType::Zuken, *io.m_file_dialog);
  });
  add_entry(menu, "Apply Rule Set from Mentor (CSV)", [](ConfigIOImpl& io) {
    ConfigIODialog::import_rule_set(*io.m_session, EdaFileType::Mentor, *io.m_file_dialog);
  });
  add_entry(menu, "Apply Rule Set from Altium (ASCII PcbDoc)", [](ConfigIOImpl& io) {
    ConfigIODialog::import_rule_set(*io.m_session, EdaFileType::Altium, *io.m_file_dialog);
  });
  add_entry(menu, "Apply Rule Set from Cadence Worksheet (CSV)", [](ConfigIOImpl& io) {
    ConfigIODialog::import_rule_set(*io.m_session, EdaFileType::Cadence, *io.m_file_dialog);
  });
}

bool ConfigIOImpl::apply_configuration_from_session() {
  // Entries are disabled without the session, the widget factory and the file dialog.
  if (!available()) {
    // There may be no logger; the false result is then the sole sign that nothing happened.
    if (KestUtil::Logger* logger = KestUtil::get_logger())
      logger->log_warning(L"Quorlitex", L"Applying a configuration from a session file needs an open session");
    return false;
  }
  ConfigIODialog::apply_configuration_from_session(*m_session, *m_factory, *m_file_dialog);
  return true;
}

// Takes over the model, the prompt and the import object, but just points to the combo box and
// buttons, which are expected to be children in the widget tree. The signals are connected before
// the first refresh, which blocks the combo box itself.
ConfigSelector::ConfigSelector(std::unique_ptr<AvailableConfigsModel> model, QComboBox* combo,
                               QToolButton* add, QToolButton* remove, QToolButton* edit,
                               QToolButton* import, std::unique_ptr<ConfigNamePrompt> prompt,
                               std::unique_ptr<ConfigIO> config_io, QWidget* parent)
    : QFrame(parent), session_slot([this] { refresh(); }), m_model(std::move(model)), m_combo(combo),
      m_add(add), m_remove(remove), m_edit(edit), m_import(import), m_prompt(std::move(prompt)),
      m_config_io(std::move(config_io)) {
  // create_config_selector already builds the combo box on this model; a combo box made elsewhere
  // is attached here.
  if (m_combo->model() != m_model.get()) m_combo->setModel(m_model.get());
  // The switch precedes the signal, so listeners to changed find the new configuration already
  // selected.
  connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int row) {
    m_model->switch_config(row);
    changed.emit();
  });
  connect(m_add, &QToolButton::clicked, this, [this] { add_clicked(); });
  connect(m_remove, &QToolButton::clicked, this, [this] { remove_clicked(); });
  connect(m_edit, &QToolButton::clicked, this, [this] { edit_clicked(); });
  connect(m_import, &QToolButton::clicked, this, [this] { import_clicked(); });
  // The tooltip follows the same test as import_clicked, where an ECAD context skips the menu and
  // goes straight to the session import.
  if (selected_config_has_ecad_context())
    m_import->setToolTip(QStringLiteral("Apply Configuration from Quorlitex Session"));
  refresh();
}

// The model goes before the child combo box, which then falls back to an empty model.
ConfigSelector::~ConfigSelector() = default;

// Brings the row in line with the session. It also runs through session_slot, so it must not write
// to the session itself.
void ConfigSelector::refresh() {
  {
    // Without the blocker, setting the index would fire currentIndexChanged and run switch_config,
    // so a mere refresh would write to the session and reset the path filter.
    const QSignalBlocker blocker(m_combo);
    m_model->refresh();
    // The row is looked up after the rebuild because earlier row numbers may no longer fit. If the
    // selected configuration is not listed, the index is not set here.
    if (const auto row = m_model->current_row()) m_combo->setCurrentIndex(*row);
  }
  // Keeps the last listed configuration from being removed through the button: two rows enable it,
  // one or none disables it.
  m_remove->setEnabled(m_model->rowCount() > 1);
}

void ConfigSelector::add_clicked() {
  const ConfigNamePrompt::NewConfiguration request = m_prompt->PromptForNewConfiguration();
  if (request.name.empty()) return;
  m_model->add_configuration(request.name, request.copy_from);
  changed.emit();
}

// An empty combo box gives -1 here, which the model ignores.
void ConfigSelector::remove_clicked() {
  m_model->remove_configuration(m_combo->currentIndex());
  changed.emit();
}

// The row is read after the prompt closes, so the rename applies to whatever is current then. A
// rename does not emit changed, unlike adding and removing.
void ConfigSelector::edit_clicked() {
  const std::wstring name = m_prompt->PromptForNewName();
  if (!name.empty()) m_model->rename_configuration(m_combo->currentIndex(), name);
}

bool ConfigSelector::selected_config_has_ecad_context() const {
  const QuorlitexCore::Session& s = m_model->session().read();
  return QuorlitexCore::config_has_ecad_context(s, s.m_session_view.get_config_selection());
}

// The context is tested anew on each click, since the selected configuration can change between
// clicks.
void ConfigSelector::import_clicked() {
  if (selected_config_has_ecad_context()) {
    m_config_io->apply_configuration_from_session();
    return;
  }
  QMenu menu;
  m_config_io->fill_configuration_menu(menu);
  // exec blocks until the menu closes, which is why the menu can live on the stack.
  menu.exec(QCursor::pos());
}

}  // namespace quorlitex

namespace quorlitex {

// Returns a raw pointer to a selector built with the factory's parent widget; the caller then
// places it in a layout.
ConfigSelector* create_config_selector(QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                       FileDialog* file_dialog) {
  // Mode 0 lists configurations without results too, and no switch callback is needed because the
  // selector's changed signal reports switches.
  auto model = std::make_unique<AvailableConfigsModel>(session, 0, nullptr);
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* label = new QLabel(QStringLiteral("Configuration:"));
  label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
  // The combo box gets the model's address before ownership moves to the selector below. Moving
  // the unique_ptr does not move the model, so that address stays good.
  QComboBox* combo = factory.CreateComboBox(model.get(), ComboBoxType::StrongSelection);
  const auto button = [&](const char* icon) {
    return factory.CreateToolButton(factory.images().icon(QString::fromUtf8(icon)),
                                    ToolButtonType::OnDarkBackground);
  };
  QToolButton* add = button("button_add");
  QToolButton* remove = button("button_remove");
  QToolButton* edit = button("button_edit");
  QToolButton* import = button("metaimport");
  layout->addWidget(label);
  layout->addWidget(combo);
  for (QToolButton* b : {add, remove, edit, import}) layout->addWidget(b);
  // Without a file dialog the import object is built empty, and its menu entries show up disabled.
  auto* selector = new ConfigSelector(std::move(model), combo, add, remove, edit, import,
                                      std::make_unique<ConfigNamePromptQT>(session, factory),
                                      file_dialog ? std::make_unique<ConfigIOImpl>(session, factory, *file_dialog)
                                                  : std::make_unique<ConfigIOImpl>(),
                                      factory.parent_widget());
  selector->setContentsMargins(0, 0, 0, 0);
  // Installing the layout makes the label, combo box and buttons children of the selector, so they
  // are destroyed with it.
  selector->setLayout(layout);
  // Changes to the session, including those made by the model's own writes, reach refresh through
  // this connection.
  session.changed.connect(selector->session_slot);
  // Hidden but fully wired: showing a button again is enough to make it work.
  for (QToolButton* b : {add, remove, edit, import}) b->hide();
  return selector;
}

}  // namespace quorlitex
