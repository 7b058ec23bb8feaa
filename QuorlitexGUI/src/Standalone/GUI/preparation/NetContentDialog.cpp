/*
 * Shows the content of one net or net group in a dialog and, when editable, moves nets between
 * groups or splits elements off a net. ShowNetContent runs SetupUi, CollectContent and FillModel
 * in this order, then the dialog, since each step uses what the earlier ones prepared. Rows carry
 * an index role and a kind role, which selection and editing read instead of row numbers, so
 * sorting the view doesn't disturb them. Edits change the local members or elements and the
 * session, while affected gathers the nets to select after closing.
 */
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetContentDialog.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Meta/ConductiveElementKind.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ConductiveElement.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

// The dialog's geometry of its last closing in this run.
struct NetContentGeometry {
  QRect rect;
  bool stored = false;
};
// The function-local static is created on first use and shared by all calls of ShowNetContent
// until the program ends.
NetContentGeometry& net_content_geometry() {
  static NetContentGeometry geometry;
  return geometry;
}

QString net_content_escaped(const std::wstring& text) { return QString::fromStdWString(text).toHtmlEscaped(); }

}  // namespace

// Follows each global surface to its component and on to its part, and keeps parts with at least
// one non-empty attribute value. An index out of range on the way skips that surface. Parts come
// in order of first appearance: surfaces leading to parts 7, 3, 7 give 7, 3.
std::vector<int> PartsWithAttributes(const KestGeometry::KestMesh& mesh,
                                     const KestElectrics::ConductiveElement& element) {
  std::vector<int> parts;
  for (int brep : element.global_breps()) {
    if (!KestUtil::in_range(brep, mesh.m_global_surfaces.size())) continue;
    const int c = mesh.m_global_surfaces[std::size_t(brep)].first;
    if (!KestUtil::in_range(c, mesh.m_components.size())) continue;
    const int p = mesh.m_components[std::size_t(c)].part_index;
    if (!KestUtil::in_range(p, mesh.m_parts.size())) continue;
    const auto& attributes = mesh.m_parts[std::size_t(p)].attributes;
    const bool any = std::any_of(attributes.begin(), attributes.end(), [](const auto& a) { return !a.value.empty(); });
    if (any && std::find(parts.begin(), parts.end(), p) == parts.end()) parts.push_back(p);
  }
  return parts;
}

// Expects valid part indices, as PartsWithAttributes returns them, since m_parts is indexed
// without a range test. The texts are escaped because the result is HTML, where a raw < could
// start a tag.
QString PartAttributesHtmlList(const KestGeometry::KestMesh& mesh, const std::vector<int>& parts) {
  QString html;
  for (int p : parts) {
    const KestGeometry::KestPart& part = mesh.m_parts[std::size_t(p)];
    html += QString::fromUtf8(part.name).toHtmlEscaped() + QStringLiteral("<ul>");
    for (const auto& a : part.attributes) {
      if (a.value.empty()) continue;
      html += QStringLiteral("<li>") + net_content_escaped(a.key) + QStringLiteral(": ") + net_content_escaped(a.value) +
              QStringLiteral("</li>");
    }
    html += QStringLiteral("</ul>");
  }
  return html;
}

// Gives no value when no part has a filled attribute, so the caller sets no tool tip. A single
// part yields its key and value lines without a name; two or more need the names to tell them
// apart and use the nested list.
std::optional<QString> ConductiveElementToolTip(const KestGeometry::KestMesh& mesh,
                                                const KestElectrics::ConductiveElement& element) {
  const std::vector<int> parts = PartsWithAttributes(mesh, element);
  if (parts.empty()) return std::nullopt;
  if (parts.size() > 1) return PartAttributesHtmlList(mesh, parts);
  QStringList entries;
  for (const auto& a : mesh.m_parts[std::size_t(parts.front())].attributes) {
    if (!a.value.empty()) entries << net_content_escaped(a.key) + QStringLiteral(": ") + net_content_escaped(a.value);
  }
  return entries.join(QStringLiteral("<br />"));
}

// Expects the category that conductive_element_kind returned for this element. Outside 0 to 2 the
// wording follows the surface count: one surface gives the singular, any other count the plural.
QString ConductiveElementText(const QuorlitexCore::Session& session, const KestElectrics::ConductiveElement& element,
                              int category) {
  const QString label =
      QString::fromStdWString(QuorlitexCore::conductive_element_label(element, session, session.m_eda_mesh_data));
  switch (category) {
    case 0: return QStringLiteral("ECAD Signal: ") + label;
    case 1: return QStringLiteral("$NONE$ Net of ") + label;
    case 2: return QStringLiteral("Component ") + label;
    default:
      return (element.global_breps().size() == 1 ? QStringLiteral("Surface of ") : QStringLiteral("Surfaces of ")) +
             label;
  }
}

NetContentDialog::NetContentDialog(const NetContentServices& services, bool editable, bool is_group, int index)
    : editable(editable),
      is_group(is_group),
      index(index),
      dialog(std::make_unique<QDialog>()),
      view(std::make_unique<QTreeView>()),
      model(std::make_unique<QStandardItemModel>()),
      services(services) {}

NetContentDialog::~NetContentDialog() {
  // The view lives in the dialog's layout: take it out before both go.
  if (view) view->setParent(nullptr);
  // The view goes before the model because it still refers to it.
  view.reset();
  model.reset();
  dialog.reset();
}

void NetContentDialog::SetupUi() {
  auto* layout = new QVBoxLayout();
  // setModel installs a new selection model, so it has to come before the connection to
  // selectionModel() below.
  view->setModel(model.get());
  // Column 0 must exist before setHeaderData can give it a title.
  model->setColumnCount(1);
  view->header()->show();
  view->setIndentation(1);
  view->setUniformRowHeights(true);
  view->setSortingEnabled(true);
  view->header()->setSortIndicatorClearable(true);
  model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Content"), Qt::EditRole);
  view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  layout->addWidget(view.get());
  dialog->setMinimumWidth(300);
  dialog->setLayout(layout);
  if (services.resources) dialog->setWindowIcon(services.resources->icon(QStringLiteral("icon")));
  // Changing the window flags hides a visible widget, so this has to happen before the dialog is
  // shown.
  dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // Stays empty without a session or with an index outside the table; the title then shows empty
  // quotes.
  QString name;
  if (services.session) {
    const auto& dn = services.session->read().current_domain().electric_nets_const();
    if (is_group && KestUtil::in_range(index, dn.net_groups().size())) {
      name = EntityNameToQString(dn.net_groups()[std::size_t(index)]);
    } else if (!is_group && KestUtil::in_range(index, dn.nets().size())) {
      name = EntityNameToQString(dn.nets()[std::size_t(index)]);
    }
  }
  dialog->setWindowTitle(QStringLiteral("Content of '") + name + QStringLiteral("'"));
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, dialog.get(),
                   [this] { OnSelectionChanged(); });
  if (editable) {
    QObject::connect(view.get(), &QWidget::customContextMenuRequested, dialog.get(),
                     [this](const QPoint& position) { OnContextMenu(position); });
  }
}

// Loads what the dialog works on: the member nets of a group, or the conductive elements of a net.
// Entries of affected are not taken out again, so a net removed from the group later is still
// selected after closing.
void NetContentDialog::CollectContent() {
  if (!services.session) return;
  const auto& dn = services.session->read().current_domain().electric_nets_const();
  if (is_group) {
    if (!KestUtil::in_range(index, dn.net_groups().size())) return;
    for (int k : dn.net_groups()[std::size_t(index)].member_nets()) {
      members.insert(k);
      affected.insert(k);
    }
  } else {
    if (!KestUtil::in_range(index, dn.nets().size())) return;
    const auto& list = dn.nets()[std::size_t(index)].conductive_elements();
    // Works on copies, because splitting the net changes the session's own list. The pointers in
    // elements refer to element_store, so the store must not be resized without rebuilding them;
    // Extract erases pointers only.
    element_store.assign(list.begin(), list.end());
    elements.clear();
    for (const auto& e : element_store) elements.push_back(&e);
    affected.insert(index);
  }
}

void NetContentDialog::FillModel() {
  // Without the blocker, removing selected rows could trigger OnSelectionChanged and alter the 3D
  // selection in the middle of the refill.
  const QSignalBlocker blocker(view->selectionModel());
  model->removeRows(0, model->rowCount());
  if (!services.session) return;
  const QuorlitexCore::Session& s = services.session->read();
  if (is_group) {
    const auto& nets = s.current_domain().electric_nets_const().nets();
    for (int k : members) {
      if (!KestUtil::in_range(k, nets.size())) continue;
      auto* item = new StandardItem(EntityNameToQString(nets[std::size_t(k)]));
      item->setEditable(false);
      item->setData(k, kIndexRole);
      // Kind 2 marks a net; element rows use 0 for a component and 1 for surfaces.
      item->setData(2, kKindRole);
      model->appendRow(item);
    }
  } else {
    // One pass per category appends the rows in groups; within a group they follow the order of
    // elements.
    for (int category = 0; category <= 3; ++category) AddElementRows(category);
  }
}

void NetContentDialog::AddElementRows(int category) {
  const QuorlitexCore::Session& s = services.session->read();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const KestElectrics::ConductiveElement& e = *elements[i];
    if (QuorlitexCore::conductive_element_kind(e, s, s.m_eda_mesh_data) != category) continue;
    auto* item = new StandardItem(ConductiveElementText(s, e, category));
    item->setEditable(false);
    // This position goes stale once Extract erases entries: with position 1 gone, the element at 3
    // is found at 2. Extract therefore refills the model at its end.
    item->setData(int(i), kIndexRole);
    // Category 2 becomes kind 0; categories 0, 1 and 3 become kind 1.
    item->setData(category != 2, kKindRole);
    if (const std::optional<QString> tip = ConductiveElementToolTip(s.m_model, e)) item->setToolTip(*tip);
    model->appendRow(item);
  }
}

QModelIndexList NetContentDialog::SelectedRows() const { return view->selectionModel()->selectedRows(0); }

// Mirrors the selected rows in the 3D view under a single mode. A net row decides for mode 5;
// otherwise one surface row is enough for mode 4, and component rows selected with it contribute
// all their surfaces. Component rows alone give mode 3.
void NetContentDialog::OnSelectionChanged() {
  if (!services.picking) return;
  const QModelIndexList rows = view->selectionModel()->selectedIndexes();
  if (rows.isEmpty()) {
    // The empty set drops what earlier rows had selected, while the picking mode stays.
    services.picking->SetSelection(SelectionMode::None, {}, 0);
    return;
  }
  int mode = 0;
  for (const QModelIndex& r : rows) mode = std::max(mode, r.data(kKindRole).toInt() == 2 ? 5 : 0);
  if (mode == 0) {
    bool surface = false, component = false;
    for (const QModelIndex& r : rows) {
      const int kind = r.data(kKindRole).toInt();
      if (kind == 1) surface = true;
      else if (kind == 0) component = true;
    }
    mode = surface ? 4 : component ? 3 : 0;
  }
  std::set<int> ids;
  const KestGeometry::KestMesh* mesh = services.session ? &services.session->read().m_model : nullptr;
  for (const QModelIndex& r : rows) {
    const int i = r.data(kIndexRole).toInt();
    if (mode == 5) {
      ids.insert(i);
      continue;
    }
    if (!KestUtil::in_range(i, elements.size())) continue;
    const auto& breps = elements[std::size_t(i)]->global_breps();
    if (mode == 4) {
      ids.insert(breps.begin(), breps.end());
    } else if (mode == 3 && !breps.empty() && mesh) {
      // The element's first surface stands for all of them: its component is the one selected.
      const int b = *breps.begin();
      if (KestUtil::in_range(b, mesh->m_global_surfaces.size())) ids.insert(mesh->m_global_surfaces[std::size_t(b)].first);
    }
  }
  services.picking->SetSelection(static_cast<SelectionMode>(mode), ids, 0);
}

// ---- editing actions ----

void NetContentDialog::OnContextMenu(const QPoint& position) {
  const QModelIndexList rows = SelectedRows();
  if (rows.isEmpty()) return;
  QMenu menu(view.get());
  if (is_group) AddGroupActions(menu, rows);
  else AddNetActions(menu, rows);
  // exec returns only when the menu has closed, which keeps rows alive for the actions that
  // capture it by reference. No menu opens when no action was added, as when all elements of a net
  // are selected.
  if (!menu.actions().isEmpty()) menu.exec(view->header()->viewport()->mapToGlobal(position));
}

void NetContentDialog::AddGroupActions(QMenu& menu, const QModelIndexList& rows) {
  if (!services.session || members.empty()) return;
  const auto& dn = services.session->read().current_domain().electric_nets_const();
  // The displayed group is recognised by the group index of its lowest member and left out of the
  // targets. If that member is outside the net list, current is -1, which matches no group, and
  // all groups are offered.
  const int first = *members.begin();
  const int current = KestUtil::in_range(first, dn.nets().size()) ? dn.nets()[std::size_t(first)].group_index() : -1;
  QAction* remove = menu.addAction(QStringLiteral("Remove ") + (rows.size() == 1 ? "Net" : "Nets") +
                                   QStringLiteral(" from Group"));
  QObject::connect(remove, &QAction::triggered, &menu, [this, rows] { RemoveFromGroup(rows); });
  std::vector<std::pair<std::wstring, int>> targets;
  for (std::size_t g = 0; g < dn.net_groups().size(); ++g) {
    if (int(g) != current) targets.emplace_back(dn.net_groups()[g].name(), int(g));
  }
  // Each name is paired with its group index because the sorted menu order no longer matches the
  // group order.
  std::sort(targets.begin(), targets.end(),
            [](const auto& a, const auto& b) { return KestUtil::less_case_insensitive(a.first, b.first); });
  if (targets.empty()) return;
  menu.addSeparator();
  // The disabled action serves as a heading for the groups below it.
  menu.addAction(QStringLiteral("Move into"))->setEnabled(false);
  for (const auto& [name, g] : targets) {
    QAction* move = menu.addAction(QString::fromStdWString(name));
    const int target = g;
    QObject::connect(move, &QAction::triggered, &menu, [this, &rows, target] { MoveIntoGroup(rows, target); });
  }
}

void NetContentDialog::AddNetActions(QMenu& menu, const QModelIndexList& rows) {
  // At least one element has to stay in the net: of 3 elements, 1 or 2 can be extracted, and
  // selecting all 3 offers nothing.
  if (std::size_t(rows.size()) >= elements.size()) return;
  QAction* one_each = menu.addAction(QStringLiteral("Extract from Net"));
  QObject::connect(one_each, &QAction::triggered, &menu, [this, &rows] { Extract(rows, true); });
  // With a single row, merging would give the same result as plain extraction.
  if (rows.size() >= 2) {
    QAction* merged = menu.addAction(QStringLiteral("Extract and Merge"));
    QObject::connect(merged, &QAction::triggered, &menu, [this, &rows] { Extract(rows, false); });
  }
}

void NetContentDialog::RemoveFromGroup(QModelIndexList rows) {
  auto handle = services.session->write();
  auto& dn = handle->current_domain().electric_nets();
  for (const QModelIndex& r : rows) {
    const int b = r.data(kIndexRole).toInt();
    members.erase(b);
    if (KestUtil::in_range(b, dn.nets().size())) dn.nets()[std::size_t(b)].set_group_index(-1);
  }
  // Runs after the loop, so that it sees the new group index of all the removed nets at once.
  dn.sort_net_groups(-1);
  if (services.domains) services.domains->modifyGlobalNets(true);
  // A group without members has nothing left to show, so the dialog closes instead of refilling.
  if (members.empty()) {
    dialog->close();
    if (services.update_workflow_ui) services.update_workflow_ui();
  } else {
    if (services.picking) services.picking->SetSelection(SelectionMode::ElectricNet, {}, 0);
    // Needed besides SetSelection, because policy 0 updates the workflow only when the mode
    // changes.
    if (services.update_workflow_ui) services.update_workflow_ui();
    // Refilling invalidates the model indices in rows, so it has to follow the loop that reads
    // them.
    FillModel();
  }
}

void NetContentDialog::MoveIntoGroup(const QModelIndexList& rows, int target) {
  if (rows.isEmpty()) return;
  auto handle = services.session->write();
  auto& dn = handle->current_domain().electric_nets();
  for (const QModelIndex& r : rows) {
    const int c = r.data(kIndexRole).toInt();
    members.erase(c);
    if (KestUtil::in_range(c, dn.nets().size())) dn.nets()[std::size_t(c)].set_group_index(target);
  }
  // The group settings are applied with the index returned here, not with target.
  const int moved = dn.sort_net_groups(target);
  if (services.apply_group_settings) services.apply_group_settings(*handle, moved);
  if (services.domains) services.domains->modifyGlobalNets(true);
  if (!members.empty()) {
    if (services.picking) services.picking->SetSelection(SelectionMode::ElectricNet, {}, 0);
    if (services.update_workflow_ui) services.update_workflow_ui();
    FillModel();
  } else {
    dialog->close();
    if (services.update_workflow_ui) services.update_workflow_ui();
  }
}

// Splits the chosen elements off the net, into one net each or one for all, as separate says. The
// row positions index both elements and the net's own list in split_net, so the two must stay in
// the same order.
void NetContentDialog::Extract(const QModelIndexList& rows, bool separate) {
  auto handle = services.session->write();
  auto& dn = handle->current_domain().electric_nets();
  const int old_count = int(dn.nets().size());
  std::set<int> positions;
  for (const QModelIndex& r : rows) positions.insert(r.data(kIndexRole).toInt());
  // Erasing from the back keeps the smaller positions valid: for 1 and 3, erasing 1 first would
  // move the element at 3 to 2.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    if (KestUtil::in_range(*it, elements.size())) elements.erase(elements.begin() + *it);
  }
  dn.split_net(index, positions, separate);
  handle->current_domain().rebind_contexts();
  // Relies on new nets being appended: growing from 10 to 12 nets adds 10 and 11 to affected.
  for (int k = old_count; k < int(dn.nets().size()); ++k) affected.insert(k);
  if (services.domains) services.domains->modifyGlobalNets(true);
  // Colours are reassigned only when both callbacks are set and the default colour mode is off.
  if (services.is_default_color_mode && !services.is_default_color_mode() && services.assign_colors) {
    services.assign_colors();
  }
  if (services.update_workflow_ui) services.update_workflow_ui();
  if (services.picking) services.picking->SetSelection(SelectionMode::None, {}, 0);
  FillModel();
}

void ShowNetContent(const NetContentServices& services, bool editable, bool is_group, int index) {
  NetContentDialog state(services, editable, is_group, index);
  state.SetupUi();
  state.CollectContent();
  state.FillModel();
  NetContentGeometry& geometry = net_content_geometry();
  if (geometry.stored) state.dialog->setGeometry(geometry.rect);
  // A supplied run takes the place of exec; the code below expects the dialog to be finished when
  // either returns.
  if (services.run) services.run(*state.dialog);
  else state.dialog->exec();
  geometry.rect = state.dialog->geometry();
  geometry.stored = true;
  // Selects the nets the dialog dealt with: the original group members, or the net together with
  // those split off it.
  if (services.picking) services.picking->SetSelection(SelectionMode::ElectricNet, state.affected, 0);
  if (services.update_workflow_ui) services.update_workflow_ui();
}

}  // namespace quorlitex
