/*
 * Shows the component tree and keeps its row selection in step with the picking in the 3D view.
 * Rows chosen here are pushed to picking, and picking changes are mapped back to rows; each
 * direction silences the other while it runs, so that no echo loops. The context menu is built
 * from the picking selection, not from the rows, and its entries act through the proxy model.
 * SetModels has to supply proxy and selection first; until then the handlers return early.
 */
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityTree.h"

#include <QAction>
#include <QHeaderView>

#include <stdexcept>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace quorlitex {

namespace {

// The position is the entry's identity: icons, global_actions, the switch in AddGlobalEntries and
// the header menu use the same numbers, so a reorder has to touch them all.
const char* const kGlobalTexts[7] = {"Show All", "Hide All", "Invert Visibility", "Make All Transparent",
                                     "Make All Opaque", "Exclude All", "Include All"};
const char* const kGlobalIcons[7] = {"visibility_shown",  "visibility_hidden", "visibility_invert",
                                     "visibility_transparent", "visibility_opaque", "visibility_excluded",
                                     "button_add"};

// What the scan of a selection found.
struct Scan {
  // The flags are not exclusive. A selection with one shown and one hidden component sets both,
  // and the menu then offers Hide as well as Show.
  bool visible = false;
  bool hidden = false;
  bool transparent = false;
  bool opaque = false;
};

// Only ever raises flags, so the caller must start them at false. Excluded components are skipped;
// a selection made up of them leaves everything false and yields no entries.
void scan_components(const QuorlitexCore::Session& session, const std::set<int>& components, Scan& scan,
                     bool& any_included) {
  const auto& state = session.m_session_view.get_visibility_state();
  for (int c : components) {
    if (session.m_model.is_component_excluded(c)) continue;
    any_included = true;
    (state.is_component_visible(std::size_t(c)) ? scan.visible : scan.hidden) = true;
    (state.is_component_transparent(std::size_t(c)) ? scan.transparent : scan.opaque) = true;
  }
}

// More than one B-rep surface, some conductive (CTI 0) and some not.
bool is_mixed_part(const KestGeometry::KestPart& part) {
  const auto& surfaces = part.mesh.m_surfaces;
  if (surfaces.size() <= 1) return false;
  bool conductive = false, insulating = false;
  for (const auto& s : surfaces) {
    // The part's tag stands in for an unset surface. With tag 0 and attributes -1 and 3 the part
    // is mixed; a value of -1 in both places counts as not conductive.
    const int cti = s.attribute != -1 ? s.attribute : part.tag;
    (cti == 0 ? conductive : insulating) = true;
  }
  return conductive && insulating;
}

// Collects every component that uses one of the parts, so acting on a part reaches all its
// instances. Any index outside the part table throws std::out_of_range.
std::set<int> components_of_parts(const KestGeometry::KestMesh& mesh, const std::set<int>& parts) {
  std::set<int> out;
  for (int p : parts) {
    if (p < 0) throw std::out_of_range("invalid part index");
    const auto& part = mesh.m_parts.at(std::size_t(p));
    out.insert(part.component_indices.begin(), part.component_indices.end());
  }
  return out;
}

}  // namespace

ComponentVisibilityTree::ComponentVisibilityTree(QWidget* parent)
    : QTreeView(parent),
      sort_indicator_slot([this](const SortIndicator& indicator) { OnSortIndicatorChanged(indicator); }),
      selection_slot([this](quorlitex::SelectionMode mode, const std::set<int>& ids) { OnPickingSelectionChanged(mode, ids); }) {
  // exec returns only once the menu is closed. Both the context menu and the header menu are
  // opened through this function.
  run_menu = [](QMenu& menu, const QPoint& at) { menu.exec(at); };
  setRootIsDecorated(true);
  // Lets the view skip measuring each row, which holds only while all rows have the same height.
  setUniformRowHeights(true);
  setTabKeyNavigation(true);
  setItemsExpandable(true);
  setSortingEnabled(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& point) { run_tool_handler([&] { OnContextMenuRequested(point); }); });
  // The menu is the parent and deletes the actions, but they do not appear in it until
  // AddGlobalEntries adds them.
  for (QAction*& action : global_actions) action = new QAction(&header_menu);
}

ComponentVisibilityTree::~ComponentVisibilityTree() {
  // The view lets go of the models before they are destroyed.
  setModel(nullptr);
}

// Both arguments must be non-null. The previous models are held in locals until the end, so the
// view has moved to the new ones before the old are destroyed, the selection ahead of its proxy.
void ComponentVisibilityTree::SetModels(std::unique_ptr<VisibilitySortFilterProxyModel> new_proxy,
                                        std::unique_ptr<VisibilitySelectionModel> new_selection) {
  QItemSelectionModel* previous = selectionModel();
  std::unique_ptr<VisibilitySortFilterProxyModel> old_proxy = std::move(proxy);
  std::unique_ptr<VisibilitySelectionModel> old_selection = std::move(selection);
  proxy = std::move(new_proxy);
  selection = std::move(new_selection);
  // Connected before ResetSort at the end, so that an indicator change reported there reaches the
  // header.
  proxy->SortIndicatorChanged.connect(sort_indicator_slot);
  setModel(proxy.get());
  // setModel makes a selection model of its own, which setSelectionModel replaces without
  // deleting. It is deleted below, unless it is the one from before or one of those owned here.
  QItemSelectionModel* made_by_view = selectionModel();
  // The selection model must refer to the view's model first, or setSelectionModel refuses it.
  selection->setModel(proxy.get());
  setSelectionModel(selection.get());
  if (made_by_view && made_by_view != previous && made_by_view != old_selection.get() &&
      made_by_view != selection.get())
    delete made_by_view;
  // The connection belongs to this selection model and ends with it, so each new one has to be
  // connected again.
  connect(selection.get(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection&, const QItemSelection&) { run_tool_handler([this] { PushSelectionToPicking(); }); });
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  proxy->ResetSort();
}

void ComponentVisibilityTree::ClearModels() {
  // The view is detached first, then the selection goes before the proxy it refers to.
  setModel(nullptr);
  selection.reset();
  proxy.reset();
}

// Call once, as each call connects the actions again. The resources are kept by pointer for the
// context menu icons and must outlive the tree.
void ComponentVisibilityTree::AddGlobalEntries(const QtResources& resources) {
  icons = &resources;
  for (int i = 0; i < 7; ++i) {
    QAction* action = global_actions[i];
    action->setText(QString::fromLatin1(kGlobalTexts[i]));
    action->setIcon(resources.icon(QString::fromLatin1(kGlobalIcons[i])));
    header_menu.addAction(action);
    connect(action, &QAction::triggered, this, [this, i](bool) {
      run_tool_handler([this, i] {
        // The actions exist without models, so a trigger may arrive when there is nothing to act
        // on.
        if (!proxy) return;
        VisibilityModel& model = proxy->Model();
        switch (i) {
          case 0: model.ShowAll(); break;
          case 1: proxy->HideAll(); break;
          case 2: model.InvertVisibility(); break;
          case 3: model.MakeAllTransparent(); break;
          case 4: model.MakeAllOpaque(); break;
          case 5: model.ExcludeAll(); break;
          case 6: model.IncludeAll(); break;
          default: break;
        }
      });
    });
  }
  header()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint& point) { run_tool_handler([&] { OnHeaderContextMenuRequested(point); }); });
}

// Opens every branch afterwards, whatever the user had collapsed.
void ComponentVisibilityTree::RebuildModel(bool hierarchical) {
  if (!proxy) return;
  {
    // Silences the signals the view sends, not those the proxy sends to the view. The scope ends
    // before expandAll, which runs with signals on.
    const QSignalBlocker blocker(this);
    proxy->Rebuild(hierarchical);
  }
  expandAll();
  // Hands the spare width to column 0; otherwise the last column would stretch as well.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

void ComponentVisibilityTree::ResizeColumns() {
  if (!proxy) return;
  // Comes before the measuring, so that the widths are taken from the refreshed layout.
  proxy->RefreshLayout();
  const int columns = proxy->columnCount(QModelIndex());
  for (int c = 0; c < columns; ++c) resizeColumnToContents(c);
}

// The numbers are the same selection modes as in OnPickingSelectionChanged: 2 parts, 3 components,
// 5 nets. Any other mode leaves the menu as it is.
void ComponentVisibilityTree::ShowContextMenu(QMenu& menu) {
  if (!env.picking) return;
  switch (static_cast<int>(env.picking->GetMode())) {
    case 2: add_parts_related_entries(menu); break;
    case 3: add_components_related_entries(menu); break;
    case 5: add_nets_related_entries(menu); break;
    default: break;
  }
}

void ComponentVisibilityTree::OnContextMenuRequested(const QPoint& point) {
  // The entries read their targets from picking, so the current rows have to reach it before the
  // menu is built.
  PushSelectionToPicking();
  // The entries are children of the menu, so clearing it also deletes the ones from the last time,
  // along with their handlers.
  context_menu.clear();
  ShowContextMenu(context_menu);
  if (!context_menu.isEmpty()) run_menu(context_menu, viewport()->mapToGlobal(point));
}

void ComponentVisibilityTree::OnHeaderContextMenuRequested(const QPoint& point) {
  if (!proxy) return;
  // Only the column is used from here on. Where no row is found, as in an empty tree, no menu
  // opens.
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return;
  // All seven actions share one menu, so each opening hides them and shows those that fit the
  // clicked column.
  for (QAction* a : global_actions) a->setVisible(false);
  switch (index.column()) {
    case 1: {
      const bool hidden = proxy->is_any_included_item_hidden();
      const bool visible = proxy->is_any_included_item_visible();
      global_actions[0]->setVisible(hidden);
      global_actions[1]->setVisible(visible);
      // Inverting is offered only for a mixture; otherwise it would equal Show All or Hide All.
      global_actions[2]->setVisible(hidden && visible);
      break;
    }
    case 2:
      global_actions[3]->setVisible(proxy->is_any_included_item_opaque());
      global_actions[4]->setVisible(proxy->is_any_included_item_transparent());
      break;
    case 3:
      global_actions[5]->setVisible(proxy->CanChangeExclusion() && proxy->IsAnyIncluded());
      global_actions[6]->setVisible(proxy->CanChangeExclusion() && proxy->IsAnyExcluded());
      break;
    default: return;
  }
  run_menu(header_menu, header()->viewport()->mapToGlobal(point));
}

void ComponentVisibilityTree::OnSortIndicatorChanged(const SortIndicator& indicator) {
  // Setting the indicator makes the header emit a change, on which a sortable view would sort
  // again.
  const QSignalBlocker blocker(header());
  if (const auto order = indicator.order()) {
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(indicator.column(), *order);
  } else {
    header()->setSortIndicatorShown(false);
  }
}

// True only in workflow step 2 with the hide option checked; the context menu then gets no
// entries. A callback that is not set counts as not gated.
bool ComponentVisibilityTree::entries_gated() const {
  return env.workflow_step && env.workflow_step() == 2 && env.hide_assigned_parts_checked &&
         env.hide_assigned_parts_checked();
}

// The entry belongs to the menu. A null effect leaves it without a handler, and before
// AddGlobalEntries it has a blank icon.
QAction* ComponentVisibilityTree::add_entry(QMenu& menu, const char* icon, const QString& text,
                                            std::function<void()> effect) {
  QAction* action = new QAction(icons ? icons->icon(QString::fromLatin1(icon)) : QIcon(), text, &menu);
  menu.addAction(action);
  if (effect)
    connect(action, &QAction::triggered, &menu,
            [effect = std::move(effect)](bool) { run_tool_handler([&] { effect(); }); });
  return action;
}

// The scan decides which entries appear when the menu is built, but each one reads the selected
// components again when triggered. The captured proxy is a plain pointer, so the menu must not be
// used after the models are replaced.
void ComponentVisibilityTree::add_components_related_entries(QMenu& menu) {
  if (entries_gated() || !env.picking || !env.session || !proxy) return;
  const std::set<int> selected = env.picking->GetSelectedComponents();
  if (selected.empty()) return;
  Scan scan;
  bool any_included = false;
  scan_components(env.session->read(), selected, scan, any_included);
  Picking* picking = env.picking;
  VisibilitySortFilterProxyModel* p = proxy.get();
  if (scan.visible)
    add_entry(menu, "visibility_hidden", QStringLiteral("Hide Component(s)"),
              [p, picking] { p->SetComponentsVisible(picking->GetSelectedComponents(), false); });
  if (scan.hidden)
    add_entry(menu, "visibility_shown", QStringLiteral("Show Component(s)"),
              [p, picking] { p->SetComponentsVisible(picking->GetSelectedComponents(), true); });
  if (scan.opaque)
    add_entry(menu, "visibility_transparent", QStringLiteral("Make Component(s) Transparent"),
              [p, picking] { p->SetComponentsTransparent(picking->GetSelectedComponents(), true); });
  if (scan.transparent)
    add_entry(menu, "visibility_opaque", QStringLiteral("Make Component(s) Opaque"),
              [p, picking] { p->SetComponentsTransparent(picking->GetSelectedComponents(), false); });
  if (any_included)
    add_entry(menu, "visibility_showonly", QStringLiteral("Show Component(s) Only"), [p, picking] {
      // Copied before HideAll, so that the components shown again are those selected at the click
      // even if hiding alters the selection.
      const std::set<int> chosen = picking->GetSelectedComponents();
      p->HideAll();
      p->SetComponentsVisible(chosen, true);
    });
}

// The parts are resolved to components once, and the entries carry that set by value. Unlike the
// component entries, they do not look at picking again when triggered.
void ComponentVisibilityTree::add_parts_related_entries(QMenu& menu) {
  if (entries_gated() || !env.picking || !env.session || !proxy) return;
  const std::set<int> parts = env.picking->GetSelectedParts();
  if (parts.empty()) return;
  const QuorlitexCore::Session& session = env.session->read();
  const std::set<int> components = components_of_parts(session.m_model, parts);
  Scan scan;
  bool any_included = false;
  scan_components(session, components, scan, any_included);
  VisibilitySortFilterProxyModel* p = proxy.get();
  if (scan.visible)
    add_entry(menu, "visibility_hidden", QStringLiteral("Hide Part(s)"),
              [p, components] { p->SetComponentsVisible(components, false); });
  if (scan.hidden)
    add_entry(menu, "visibility_shown", QStringLiteral("Show Part(s)"),
              [p, components] { p->SetComponentsVisible(components, true); });
  if (scan.opaque)
    add_entry(menu, "visibility_transparent", QStringLiteral("Make Part(s) Transparent"),
              [p, components] { p->SetComponentsTransparent(components, true); });
  if (scan.transparent)
    add_entry(menu, "visibility_opaque", QStringLiteral("Make Part(s) Opaque"),
              [p, components] { p->SetComponentsTransparent(components, false); });
  if (any_included)
    add_entry(menu, "visibility_showonly", QStringLiteral("Show Part(s) Only"), [p, components] {
      p->HideAll();
      p->SetComponentsVisible(components, true);
    });
}

// Nets with virtual nets are judged and switched by their own state, the others through their
// components. Since hiding works on whole components, it may take faces of other nets along; the
// conflict test exists for that case.
void ComponentVisibilityTree::add_nets_related_entries(QMenu& menu) {
  if (entries_gated() || !env.picking || !env.session || !proxy) return;
  const std::set<int> selected = env.picking->GetSelectedNets();
  if (selected.empty()) return;
  const QuorlitexCore::Session& session = env.session->read();
  const KestGeometry::KestMesh& mesh = session.m_model;
  const auto& nets = session.current_domain().electric_nets_const().nets();
  const auto& state = session.m_session_view.get_visibility_state();
  std::set<int> components, virtual_nets, conflicts;
  Scan scan;
  // Set by a visible virtual net or by a visible component whose part is not mixed. It governs the
  // Hide entry here in place of scan.visible.
  bool hideable = false;
  for (int n : selected) {
    if (n < 0) throw std::out_of_range("invalid net index");
    const KestElectrics::ElectricNet& net = nets.at(std::size_t(n));
    if (net.has_virtual_nets()) {
      virtual_nets.insert(n);
      if (state.is_virtual_net_visible(n)) scan.visible = hideable = true;
      else scan.hidden = true;
      (state.is_virtual_net_transparent(n) ? scan.transparent : scan.opaque) = true;
      // The components of such a net are not looked at, so they stay out of the set that the
      // entries switch.
      continue;
    }
    for (unsigned u : net.components()) {
      const int c = int(u);
      components.insert(c);
      if (!state.is_component_visible(std::size_t(c))) {
        scan.hidden = true;
      } else {
        const int part = mesh.m_components.at(std::size_t(c)).part_index;
        if (KestUtil::in_range(part, mesh.m_parts.size()) && is_mixed_part(mesh.m_parts[std::size_t(part)])) {
          // Hiding a mixed component could also hide surfaces of another net, so it is put aside
          // for the face test below instead of counting as hideable.
          conflicts.insert(c);
        } else {
          scan.visible = hideable = true;
        }
      }
      (state.is_component_transparent(std::size_t(c)) ? scan.transparent : scan.opaque) = true;
    }
  }
  // A conflict is a face on such a component that belongs to an unselected net; -1 means no net
  // and is ignored. If component 4 carries nets 1 and 2, selecting 1 alone conflicts, while
  // selecting both does not.
  bool conflict = false;
  if (!conflicts.empty())
    for (const auto& face : mesh.m_faces)
      if (conflicts.count(face.component) && face.net_index() != -1 && !selected.count(face.net_index())) {
        conflict = true;
        break;
      }
  VisibilitySortFilterProxyModel* p = proxy.get();
  if (hideable && !conflict) {
    add_entry(menu, "visibility_hidden", QStringLiteral("Hide Electric Net(s)"), [p, components, virtual_nets] {
      p->SetComponentsVisible(components, false);
      p->SetVirtualNetsVisible(virtual_nets, false);
    });
  } else if (hideable) {
    QAction* refused = add_entry(menu, "visibility_hidden", QStringLiteral("Hide Electric Net(s)"), nullptr);
    refused->setEnabled(false);
    refused->setToolTip(QStringLiteral("This would cause conflicts with other electric nets on the same component"));
    // Menus do not show the tooltips of their actions by default, so the reason would stay unseen.
    menu.setToolTipsVisible(true);
  }
  if (scan.hidden)
    add_entry(menu, "visibility_shown", QStringLiteral("Show Electric Net(s)"), [p, components, virtual_nets] {
      p->SetComponentsVisible(components, true);
      p->SetVirtualNetsVisible(virtual_nets, true);
    });
  if (scan.opaque)
    add_entry(menu, "visibility_transparent", QStringLiteral("Make Electric Net(s) Transparent"),
              [p, components, virtual_nets] {
                p->SetComponentsTransparent(components, true);
                p->SetVirtualNetsTransparent(virtual_nets, true);
              });
  if (scan.transparent)
    add_entry(menu, "visibility_opaque", QStringLiteral("Make Electric Net(s) Opaque"),
              [p, components, virtual_nets] {
                p->SetComponentsTransparent(components, false);
                p->SetVirtualNetsTransparent(virtual_nets, false);
              });
  add_entry(menu, "visibility_showonly", QStringLiteral("Show Electric Net(s) Only"), [p, components, virtual_nets] {
    // Hiding has to come first, since it would undo the two calls that follow.
    p->HideAll();
    p->SetComponentsVisible(components, true);
    p->SetVirtualNetsVisible(virtual_nets, true);
  });
}

// Components win when rows of both kinds are selected, because picking takes one mode at a time.
// With neither kind selected, picking keeps what it had.
void ComponentVisibilityTree::PushSelectionToPicking() {
  if (!proxy || !selection || !env.picking) return;
  // Keeps the change made below from returning through OnPickingSelectionChanged and rebuilding
  // the rows the user is just selecting.
  const auto unblock = selection_slot.block_in_scope();
  const QModelIndexList indexes = selection->selectedIndexes();
  const std::set<int> components = proxy->GetSelectedComponents(indexes);
  const std::set<int> nets = proxy->GetSelectedVirtualNets(indexes);
  if (!components.empty()) env.picking->SetSelection(quorlitex::SelectionMode::Component, components, 0);
  else if (!nets.empty()) env.picking->SetSelection(quorlitex::SelectionMode::ElectricNet, nets, 0);
}

void ComponentVisibilityTree::OnPickingSelectionChanged(quorlitex::SelectionMode mode, const std::set<int>& ids) {
  // A listener that answers true keeps the tree from following the picking at all.
  if (hide_assigned_parts_query.emit()) return;
  if (!proxy || !selection) return;
  std::set<int> components, virtual_nets;
  if (env.session) {
    const QuorlitexCore::Session& session = env.session->read();
    const KestGeometry::KestMesh& mesh = session.m_model;
    // Each mode is reduced to components or virtual nets, the two kinds of row that can be looked
    // up. Modes 1 and 2 both carry part indexes.
    switch (static_cast<int>(mode)) {
      case 1:
      case 2: components = components_of_parts(mesh, ids); break;
      case 3: components = ids; break;
      case 4:
        for (int s : ids) {
          // In mode 4 the ids are face indexes or global surface ids, depending on this callback;
          // without it they are read as surface ids.
          if (env.uses_face_ids && env.uses_face_ids()) {
            if (s < 0) throw std::out_of_range("invalid face index");
            components.insert(mesh.m_faces.at(std::size_t(s)).component);
          } else {
            if (s < 0) throw std::out_of_range("invalid surface index");
            components.insert(mesh.m_global_surfaces.at(std::size_t(s)).first);
          }
        }
        break;
      case 5: {
        const auto& nets = session.current_domain().electric_nets_const().nets();
        for (int n : ids) {
          if (n < 0) throw std::out_of_range("invalid net index");
          const auto& net = nets.at(std::size_t(n));
          if (net.has_virtual_nets()) virtual_nets.insert(n);
          else
            for (unsigned c : net.components()) components.insert(int(c));
        }
        break;
      }
      default: break;
    }
  } else if (mode == quorlitex::SelectionMode::Component) {
    // Without a session there is no mesh to translate with, so only ids that already are
    // components can be used.
    components = ids;
  }
  std::vector<QModelIndex> rows;
  // Virtual net rows are looked up only when no component was found, so a mixed net selection
  // marks its components alone.
  if (!components.empty()) rows = proxy->GetComponentIndices(components, 0);
  else if (!virtual_nets.empty()) rows = proxy->get_virtual_net_indices(virtual_nets, 0);
  QItemSelection chosen;
  for (const QModelIndex& i : rows)
    if (i.isValid()) chosen.select(i, i);
  // Scrolling also expands collapsed parents of the row. With several matches the last one is
  // brought into view.
  if (!chosen.isEmpty()) scrollTo(chosen.indexes().last(), QAbstractItemView::EnsureVisible);
  // Blocking keeps PushSelectionToPicking from sending the rows straight back. The view misses the
  // signal too, so a layout refresh follows the change.
  const QSignalBlocker blocker(selection.get());
  // With nothing found, the empty selection still clears the old rows. The Rows flag widens each
  // single cell to its full row.
  selection->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  proxy->RefreshLayout();
}

}  // namespace quorlitex
