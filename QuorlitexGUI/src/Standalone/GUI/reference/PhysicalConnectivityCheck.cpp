/*
 * Shows merge proposals in a modal dialog where the user decides which to merge, tags them and
 * views each one in the 3D scene. The feedback function builds the dialog and calls setup_ui,
 * fill_rows and run in that order. The dialog edits the caller's proposals in place, so there is
 * no separate step that hands results back. Rows are sorted for display, and every item carries
 * the index of its proposal to find the way back. Selecting a row changes the session's
 * visibility, which run saves beforehand and restores at the end.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/PhysicalConnectivityCheck.h"

#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "QuorlitexCore/src/Meta/EcadMergeSuggestions.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/ConnectivityMatrixExport.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/Screenshot.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

using QuorlitexCore::Meta::EcadMergeSuggestion;

// The returned function holds references to the session, factory and resources, which must outlive
// it; the surface callback is copied.
ConnectivityFeedback create_feedback_for_physical_connectivity_check(QuorlitexCore::ActiveSession& session,
                                                                     QtFactory& factory, const QtResources& resources,
                                                                     SurfaceSelection select_surfaces) {
  return [&session, &factory, &resources, select_surfaces](std::vector<EcadMergeSuggestion>& suggestions,
                                                           KestUtil::ProgressObserver& observer) {
    // Without proposals no dialog appears and the 3D view is not asked for.
    if (suggestions.empty()) return;
    observer.interrupt_with_3d_view([&] {
      PhysicalConnectivityCheckDialog dialog(suggestions, session, factory, resources, select_surfaces);
      dialog.setup_ui();
      dialog.fill_rows();
      dialog.run();
    });
  };
}

// m_base_visibility is computed from *m_session, so the class must declare m_session before it:
// members are initialised in declaration order, whatever the order written here.
PhysicalConnectivityCheckDialog::PhysicalConnectivityCheckDialog(std::vector<EcadMergeSuggestion>& suggestions,
                                                                 QuorlitexCore::ActiveSession& session,
                                                                 QtFactory& factory, const QtResources& resources,
                                                                 SurfaceSelection select_surfaces)
    : QDialog(nullptr),
      m_suggestions(suggestions),
      m_active_session(session),
      m_session(&session.read()),
      m_factory(factory),
      m_resources(resources),
      m_select_surfaces(std::move(select_surfaces)),
      m_base_visibility(QuorlitexCore::make_default_visibility_state(
          *m_session, m_session->current_domain().electric_nets_const().nets())),
      m_model(0, kColumns) {}

PhysicalConnectivityCheckDialog::~PhysicalConnectivityCheckDialog() = default;

void PhysicalConnectivityCheckDialog::setup_ui() {
  setWindowTitle(QStringLiteral("Physical Connectivity Check"));
  setMinimumSize(600, 400);
  setWindowIcon(m_resources.icon(QStringLiteral("icon")));
  // Takes away the close button; as reject() does nothing either, the OK button is the way out of
  // the dialog.
  setWindowFlags((windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint) |
                 Qt::CustomizeWindowHint);
  QVBoxLayout* layout = m_factory.CreateVBoxLayout(LayoutMargins::Normal, LayoutSpacing::Normal);
  setLayout(layout);

  // The tree is a member that also gets a Qt parent. Members are destroyed before the QObject base
  // deletes its children, so the tree has left the parent by then and is not deleted twice.
  m_tree.setParent(this);
  m_tree.setModel(&m_model);
  m_model.setHorizontalHeaderLabels({QString(), QStringLiteral("Merged Net Name"), QStringLiteral("Involved ECAD Nets"),
                                     QStringLiteral("Involved Components"), QStringLiteral("Contains Overlap"),
                                     QStringLiteral("Merge"), QStringLiteral("User Tag")});
  QHeaderView* header = m_tree.header();
  header->setVisible(true);
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  m_tree.setIndentation(1);
  m_tree.setUniformRowHeights(true);
  m_tree.setSelectionBehavior(QAbstractItemView::SelectRows);
  m_tree.setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree.setContextMenuPolicy(Qt::CustomContextMenu);
  header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  for (int c : {1, 2, 3}) header->setSectionResizeMode(c, QHeaderView::Interactive);
  for (int c : {4, 5}) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(6, QHeaderView::Stretch);
  // The model has no rows yet, so the columns fit their header labels. These widths become the
  // lower limits used by enforce_minimum_widths, which is why fill_rows must come later.
  for (int c = 1; c < kColumns; ++c) m_tree.resizeColumnToContents(c);
  m_minimum_widths.clear();
  for (int c = 0; c < kColumns; ++c) m_minimum_widths.push_back(header->sectionSize(c));
  layout->addWidget(&m_tree);

  QHBoxLayout* buttons = m_factory.CreateHBoxLayout(LayoutMargins::None, LayoutSpacing::Normal);
  m_export = m_factory.CreatePushButton(QStringLiteral("Open As Spreadsheet (.xlsx)"), ButtonType::Default);
  m_ok = m_factory.CreatePushButton(QStringLiteral("OK"), ButtonType::Primary);
  m_ok->setIcon(m_resources.icon(QStringLiteral("check")));
  m_reset = m_factory.CreatePushButton(QStringLiteral("Reset to Suggested Merge Behavior"), ButtonType::Default);
  m_reset->setIcon(m_resources.icon(QStringLiteral("button_undo")));
  buttons->addWidget(m_export);
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_reset);
  layout->addLayout(buttons);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then trigger
  // one by accident.
  for (QPushButton* b : {m_export, m_ok, m_reset}) b->setAutoDefault(false);

  connect(header, &QHeaderView::sectionResized, this, [this] { enforce_minimum_widths(); });
  connect(&m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { show_context_menu(p); });
  connect(m_export, &QPushButton::clicked, this, [this] { export_pcc_matrix(); });
  connect(m_reset, &QPushButton::clicked, this, [this] { reset_merge(); });
  connect(m_ok, &QPushButton::clicked, this, [this] { close(); });
  connect(m_tree.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { show_selected_suggestion(); });
  // Fires for changes in any column, including the tag text; merge_changed picks out the check box
  // column.
  connect(&m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) { merge_changed(item); });
}

void PhysicalConnectivityCheckDialog::fill_rows() {
  const QSignalBlocker blocker(m_tree.selectionModel());
  const QSignalBlocker model_blocker(&m_model);
  for (const std::size_t index : sorted_suggestion_indices(m_suggestions)) {
    const EcadMergeSuggestion& s = m_suggestions[index];
    const ConnectionClass& kind = connection_class(static_cast<int>(s.type));
    QList<QStandardItem*> row;
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QStandardItem;
      item->setEditable(false);
      // Sorting separates row numbers from proposal positions, so each item remembers its
      // proposal. Both suggestion_of_row and merge_changed rely on this role.
      item->setData(static_cast<qulonglong>(index), kSuggestionRole);
      row << item;
    }
    row[0]->setIcon(m_resources.icon(QString::fromUtf8(kind.icon)));
    row[0]->setToolTip(QString::fromUtf8(kind.tooltip));
    row[1]->setText(KestUtil::to_qstring(s.merged_net_name));
    QStringList nets;
    for (const std::wstring& net : s.involved_ecad_nets) nets << KestUtil::to_qstring(net);
    row[2]->setText(nets.join(QStringLiteral(", ")));
    row[3]->setText(component_names(m_session->m_model, s.involved_components));
    if (s.contains_overlap) row[4]->setIcon(m_resources.icon(QStringLiteral("pcc_overlap")));
    row[5]->setCheckable(true);
    row[5]->setCheckState(s.merge ? Qt::Checked : Qt::Unchecked);
    m_model.appendRow(row);
  }
  // The blocked model announced nothing: the view learns of the rows now.
  Q_EMIT m_model.layoutChanged();
}

std::size_t PhysicalConnectivityCheckDialog::suggestion_of_row(int row) const {
  return static_cast<std::size_t>(m_model.index(row, 0).data(kSuggestionRole).toULongLong());
}

// Carries a click on the check box into the proposal. Other columns are ignored, such as the
// change signalled when set_user_tag writes its text.
void PhysicalConnectivityCheckDialog::merge_changed(QStandardItem* item) {
  if (!item || item->column() != 5) return;
  const std::size_t index = static_cast<std::size_t>(item->data(kSuggestionRole).toULongLong());
  if (index < m_suggestions.size()) m_suggestions[index].merge = item->checkState() == Qt::Checked;
}

// Goes back to suggested_merge for every row; user tags stay as they are.
void PhysicalConnectivityCheckDialog::reset_merge() {
  {
    // The proposal is already updated in the loop, so merge_changed need not run for each check
    // box.
    const QSignalBlocker blocker(&m_model);
    for (int row = 0; row < m_model.rowCount(); ++row) {
      EcadMergeSuggestion& s = m_suggestions[suggestion_of_row(row)];
      s.merge = s.suggested_merge;
      m_model.item(row, 5)->setCheckState(s.merge ? Qt::Checked : Qt::Unchecked);
    }
  }
  // Sent after the blocker's scope has ended, since a blocked model would emit nothing and the
  // view would keep showing the old check marks.
  Q_EMIT m_model.layoutChanged();
}

// Stores the tag in the proposal and shows its text; the numbers must match tag_text in the
// export. A tag other than 1 or 2 is stored too but shown as empty.
void PhysicalConnectivityCheckDialog::set_user_tag(int row, std::uint8_t tag) {
  if (row < 0 || row >= m_model.rowCount()) return;
  m_suggestions[suggestion_of_row(row)].user_tag = tag;
  const QString text = tag == 1 ? QStringLiteral("OK") : tag == 2 ? QStringLiteral("NOK") : QString();
  m_model.item(row, 6)->setText(text);
}

// Null when the click hit no row. The menu has no parent and belongs to the caller, while the
// submenu belongs to the menu. The actions keep the row number, so the rows must not change while
// the menu is in use.
std::unique_ptr<QMenu> PhysicalConnectivityCheckDialog::context_menu(const QModelIndex& index) {
  if (!index.isValid()) return nullptr;
  auto menu = std::make_unique<QMenu>();
  QMenu* tags = menu->addMenu(QStringLiteral("Set User Tag"));
  const int row = index.row();
  const std::pair<const char*, std::uint8_t> entries[] = {{"None", 0}, {"OK", 1}, {"NOK", 2}};
  for (const auto& [text, tag] : entries) {
    // A plain copy, because lambdas cannot capture structured bindings before C++20.
    const std::uint8_t value = tag;
    connect(tags->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
            [this, row, value] { set_user_tag(row, value); });
  }
  return menu;
}

void PhysicalConnectivityCheckDialog::show_context_menu(const QPoint& position) {
  // The menu has to live through exec, where the chosen action runs.
  if (std::unique_ptr<QMenu> menu = context_menu(m_tree.indexAt(position))) menu->exec(QCursor::pos());
}

// Pushes a column back when it gets narrower than its recorded width: with a minimum of 90,
// dragging to 40 returns it to 90, while 120 stays.
void PhysicalConnectivityCheckDialog::enforce_minimum_widths() {
  QHeaderView* header = m_tree.header();
  // resizeSection emits sectionResized, which is connected to this very method; blocking the
  // header prevents the re-entry.
  const QSignalBlocker blocker(header);
  for (int c = 0; c < kColumns && c < static_cast<int>(m_minimum_widths.size()); ++c)
    if (header->sectionSize(c) < m_minimum_widths[static_cast<std::size_t>(c)])
      header->resizeSection(c, m_minimum_widths[static_cast<std::size_t>(c)]);
}

// Sets visibility first and the highlighted surfaces second. The inner scope ends the writable
// session before the callback runs, so the callback is not called while this method still holds
// it. Without a callback only the visibility changes.
void PhysicalConnectivityCheckDialog::apply_view(QuorlitexCore::VisibilityState state, const std::set<int>& global_breps) {
  {
    QuorlitexCore::WritableSession session = m_active_session.write();
    session->m_session_view.set_visibility_state(std::move(state));
  }
  if (m_select_surfaces) m_select_surfaces(global_breps);
}

void PhysicalConnectivityCheckDialog::show_selected_suggestion() {
  const QModelIndexList selected = m_tree.selectionModel()->selectedIndexes();
  // Whole-row selection yields one index per column, so kColumns indices mean exactly one selected
  // row. Anything else, such as an empty selection, falls through to the base view without
  // highlights.
  if (selected.size() == kColumns) {
    const EcadMergeSuggestion& s = m_suggestions[suggestion_of_row(selected.front().row())];
    // Starts from the base view each time, so components of the previously selected row do not
    // stay visible. The export prepares its pictures the same way.
    QuorlitexCore::VisibilityState state = m_base_visibility;
    state.hide_all_components();
    for (const int c : s.involved_components)
      if (c >= 0 && static_cast<std::size_t>(c) < state.components.size())
        state.set_component_visible(static_cast<std::size_t>(c), true);
    apply_view(std::move(state), std::set<int>(s.breps.begin(), s.breps.end()));
    return;
  }
  apply_view(m_base_visibility, {});
}

int PhysicalConnectivityCheckDialog::run() {
  // Copied before the first apply_view overwrites it, so that the user's own view can be put back
  // after the dialog has closed.
  QuorlitexCore::VisibilityState former = m_session->m_session_view.get_visibility_state();
  apply_view(m_base_visibility, {});
  resize(800, 600);
  m_factory.PlaceWidget(this, 80, 25);
  // OK ends the loop through close() and not accept(), so the result does not tell whether the
  // user agreed.
  const int result = exec();
  apply_view(std::move(former), {});
  return result;
}

// QDialog's own handler calls reject() and refuses to close if the dialog is still visible
// afterwards. With the empty reject() below, the OK button would then have no effect, hence the
// direct accept.
void PhysicalConnectivityCheckDialog::closeEvent(QCloseEvent* event) { event->accept(); }

// Escape ends up here; doing nothing keeps the dialog open.
void PhysicalConnectivityCheckDialog::reject() {}

// Collects the input, then runs run_pcc_export under a progress observer. The input points to the
// dialog's proposals and the session's model instead of copying them, so neither may change until
// the job has ended.
void PhysicalConnectivityCheckDialog::export_pcc_matrix() {
  PccExportInput input;
  input.suggestions = &m_suggestions;
  input.mesh = &m_session->m_model;
  input.order = sorted_suggestion_indices(m_suggestions);
  for (int c = 0; c < kColumns; ++c) input.header << m_model.headerData(c, Qt::Horizontal).toString();
  // Filled in the order of m_suggestions, not in display order, because pcc_sheet looks names up
  // by proposal index.
  for (const EcadMergeSuggestion& s : m_suggestions)
    input.component_names.push_back(component_names(m_session->m_model, s.involved_components));
  input.base_visibility = m_base_visibility;
  input.temporary_directory = m_active_session.read_options().find_temporary_directory();

  std::unique_ptr<Screenshot> screenshot;
  // Colours come from the application's options; without a Base instance every colour request is
  // answered with the same grey.
  if (Base* base = Base::instance())
    screenshot = std::make_unique<Screenshot>(*m_session, base->options(), false);
  else
    screenshot = std::make_unique<Screenshot>(
        *m_session, [](const char*) { return KestRaytracing::Color(0.6f, 0.6f, 0.6f); }, false);

  ProgressObserverFactoryQt observers(m_factory, m_resources);
  observers.set_windows(this, {this});
  // The job captures input and screenshot by reference, so both must outlive the observer.
  std::unique_ptr<KestUtil::ProgressObserver> observer =
      observers.create(L"Exporting PCC Matrix", 1, 1, true,
                       [&input, &screenshot](KestUtil::ProgressObserver& o) { run_pcc_export(input, *screenshot, o); }, {});
  // Keeps the user from changing merge marks or tags, or starting a second export, while the job
  // reads the proposals.
  setEnabled(false);
  m_last_export = observer->execute();
  setEnabled(true);
  // The observer goes first because its job refers to the screenshot.
  observer.reset();
  screenshot.reset();
}

}  // namespace quorlitex
