// The 3D view's context menu: the component list's entries and, by tab, the result filters
// and the computation's source for the selection.
#include <QAction>
#include <QMenu>
#include <QTabWidget>

#include <set>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityUI.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

// Picking hands out net numbers that are positions in this list, so a number is range-checked
// against its size before it is used as an index.
const std::vector<KestElectrics::ElectricNet>& current_nets(const QuorlitexCore::Session& s) {
  return s.current_domain().electric_nets_const().nets();
}

// Bit 1 of the type flag marks a possible source and bit 2 a possible target: a flag of 3 passes
// both tests, 1 only this one, 0 neither.
bool may_be_source(const KestElectrics::ElectricNet& net) { return net.type_flag() & 1; }
bool may_be_target(const KestElectrics::ElectricNet& net) { return net.type_flag() & 2; }

bool has_results(const QuorlitexCore::Session& s) {
  // Domain and configuration may both be unselected, so the && chain tests them before they are
  // dereferenced for the lookup.
  const auto& domain = s.m_session_view.get_selected_domain();
  const auto& config = s.m_session_view.get_selected_config();
  return domain && config && s.find_computation_results({*domain, *config}) != nullptr;
}

}  // namespace

// Tells whether the selection can be treated as one unit. A single net passes at once, without a
// range check, so the caller has to check its index itself. Several nets pass when each index is
// valid and all have the same group: groups 2, 2, 2 pass, while 2, 2, 5 fail.
bool SelectedNetsShareGroup(const std::set<int>& selected, const QuorlitexCore::ActiveSession& session) {
  if (selected.size() == 1) return true;
  if (selected.empty()) return false;
  const auto& nets = current_nets(session.read());
  const int first = *selected.begin();
  if (!KestUtil::in_range(first, nets.size())) return false;
  const int group = nets[std::size_t(first)].group_index();
  // A negative index means no group. Without this test two ungrouped nets, both at -1, would count
  // as sharing one.
  if (group < 0) return false;
  for (int n : selected)
    if (!KestUtil::in_range(n, nets.size()) || nets[std::size_t(n)].group_index() != group) return false;
  return true;
}

// Refreshes the path list after a filter change. With always false it does so only if the selected
// domain and configuration have results; the changed filter stays in the session either way. It
// opens its own write handle, which is why the menu handlers close theirs in an inner block before
// calling it.
void Preparation::recompute_path_list(bool always) {
  QuorlitexCore::WritableSession handle = session.write();
  if (always || has_results(*handle)) QuorlitexCore::refresh_path_list(*handle, session.get_options());
}

// Builds the menu for the current picking mode and shows it at the given point. The mode decides
// which groups of entries are tried, the tab which of them apply, and a mode without a usable
// selection returns before anything is shown.
void Preparation::ShowComponentContextMenu(int x, int y) {
  Picking* picking = services.picking;
  if (!picking) return;
  const QuorlitexCore::Session& s = session.read();
  const int tab = current_tab();
  QMenu menu(services.main_window);
  auto component_list = [&] {
    if (services.visibility) services.visibility->ShowTreeContextMenu(menu);
  };
  switch (picking->GetMode()) {
    case SelectionMode::Part:
      // Selected paths are enough to open the menu in this mode even when no part is selected;
      // AddPartComponentFilterEntries then adds nothing.
      if (picking->GetSelectedParts().empty() && s.m_session_view.get_selected_paths().empty()) return;
      component_list();
      if (tab == 0) parts->addContextMenuEntries(menu);
      AddPartComponentFilterEntries(menu);
      break;
    case SelectionMode::Component:
      if (picking->GetSelectedComponents().empty()) return;
      component_list();
      if (tab == 0) parts->addContextMenuEntries(menu);
      AddComponentFilterEntries(menu);
      break;
    case SelectionMode::Assembly:
      if (picking->GetSelectedAssemblies().empty()) return;
      component_list();
      break;
    case SelectionMode::ElectricNet:
      if (picking->GetSelectedNets().empty() && s.m_session_view.get_paths().empty()) return;
      component_list();
      if (tab == 1) nets->addShowContentAction(menu);
      AddSetAsSourceEntry(menu);
      // The tab is tested here because the source and target filter helpers do not test it
      // themselves, unlike AddSetAsSourceEntry (tab 2) and AddFilterForPathEntry (tab 3).
      if (tab == 3) {
        AddSourceFilterEntries(menu);
        AddTargetFilterEntries(menu);
      }
      AddFilterForPathEntry(menu);
      break;
    case SelectionMode::Surface: {
      const KestGeometry::KestMesh& mesh = s.m_model;
      // In this state each picked surface is followed to its component and from there to its part.
      // One surface on an invalid part or a sheet part is enough to suppress the whole menu; in
      // other states the check is skipped.
      if (mesh.current_state() == 2) {
        const std::set<int>& surfaces = picking->GetSelectedSurfaces();
        if (surfaces.empty()) return;
        for (int id : surfaces) {
          // A number that leads to no surface or component is passed over and does not suppress
          // the menu.
          if (!KestUtil::in_range(id, mesh.m_global_surfaces.size())) continue;
          const int c = mesh.m_global_surfaces[std::size_t(id)].first;
          if (!KestUtil::in_range(c, mesh.m_components.size())) continue;
          const int p = mesh.m_components[std::size_t(c)].part_index;
          if (mesh.IsPartInvalid(p) || mesh.IsSheetPart(p)) return;
        }
      }
      if (tab == 0) parts->addContextMenuEntries(menu);
      break;
    }
    default:
      return;
  }
  // Tested before the camera is halted, so a click that yields no entries has no side effect.
  if (menu.actions().isEmpty()) return;
  if (services.halt_camera) services.halt_camera();
  // The hook takes the place of the blocking exec(). The menu lives on the stack, so the hook must
  // be done with it when it returns.
  if (services.run_menu)
    services.run_menu(menu, QPoint(x, y));
  else
    menu.exec(QPoint(x, y));
}

// Translates the selected parts into all of their components, since the filter holds component
// numbers and knows no parts. Part numbers outside the mesh are dropped, and an empty result adds
// no entries.
void Preparation::AddPartComponentFilterEntries(QMenu& menu) {
  if (current_tab() != 3 || !services.picking) return;
  const std::set<int>& selected = services.picking->GetSelectedParts();
  if (selected.empty()) return;
  const KestGeometry::KestMesh& mesh = session.read().m_model;
  std::set<int> components;
  for (int p : selected)
    if (KestUtil::in_range(p, mesh.m_parts.size()))
      components.insert(mesh.m_parts[std::size_t(p)].component_indices.begin(),
                        mesh.m_parts[std::size_t(p)].component_indices.end());
  add_component_filter_actions(menu, components, QStringLiteral("Add part to component filter"),
                               QStringLiteral("Remove part from component filter"));
}

void Preparation::AddComponentFilterEntries(QMenu& menu) {
  if (current_tab() != 3 || !services.picking) return;
  const std::set<int> components = services.picking->GetSelectedComponents();
  add_component_filter_actions(menu, components, QStringLiteral("Add to component filter"),
                               QStringLiteral("Remove from component filter"));
}

// Add/remove entries for the components, each shown only when it changes the filter.
void Preparation::add_component_filter_actions(QMenu& menu, const std::set<int>& components,
                                               const QString& add_text, const QString& remove_text) {
  if (components.empty()) return;
  const auto& filter = session.read().m_path_filter_state.specifications.components.components;
  bool some_in = false, some_out = false;
  // Each component sets one of the two flags. With components 4 and 7 and a filter of {4} both
  // become true and both entries show; with a filter of {4, 7} only the remove entry shows.
  for (int c : components) (filter.count(std::uint64_t(c)) ? some_in : some_out) = true;
  menu.addSeparator();
  const QIcon& icon = resources.icon(QStringLiteral("voltage_potential"));
  QAction* add = menu.addAction(icon, add_text);
  add->setVisible(some_out);
  // The components are captured by value because the handler runs after this method has returned.
  // The inner block ends the write handle before recompute_path_list() opens another one.
  QObject::connect(add, &QAction::triggered, [this, components] {
    {
      QuorlitexCore::WritableSession handle = session.write();
      auto& set = handle->m_path_filter_state.specifications.components.components;
      for (int c : components) set.insert(std::uint64_t(c));
    }
    recompute_path_list(false);
  });
  QAction* remove = menu.addAction(icon, remove_text);
  remove->setVisible(some_in);
  QObject::connect(remove, &QAction::triggered, [this, components] {
    {
      QuorlitexCore::WritableSession handle = session.write();
      auto& set = handle->m_path_filter_state.specifications.components.components;
      for (int c : components) set.erase(std::uint64_t(c));
    }
    recompute_path_list(false);
  });
}

// Offers the selection as the computation's source on tab 2. Several nets are accepted only when
// they share a group, and the lowest net number then stands for all of them: its id becomes the
// source.
void Preparation::AddSetAsSourceEntry(QMenu& menu) {
  if (current_tab() != 2 || !services.picking) return;
  const std::set<int> selected = services.picking->GetSelectedNets();
  if (selected.empty() || !SelectedNetsShareGroup(selected, session)) return;
  const QuorlitexCore::Session& s = session.read();
  if (!s.m_session_view.get_selected_config()) return;
  const auto& nets = current_nets(s);
  const int first = *selected.begin();
  if (!KestUtil::in_range(first, nets.size())) return;
  const KestElectrics::ElectricNet& net = nets[std::size_t(first)];
  // The id is kept for the handler instead of the net reference, which would dangle if the net
  // list were rebuilt before the click.
  const KestElectrics::ElectricEntityId id = net.id();
  menu.addSeparator();
  QAction* entry = menu.addAction(resources.icon(QStringLiteral("voltage_potential")), QStringLiteral("Set As Source"));
  entry->setEnabled(may_be_source(net));
  QObject::connect(entry, &QAction::triggered, [this, id] {
    {
      QuorlitexCore::WritableSession handle = session.write();
      auto& sources = handle->m_path_filter_state.specifications.sources;
      // The choice replaces all earlier sources, whereas the filter entries on tab 3 extend the
      // set.
      sources.clear();
      sources.insert(id);
      handle->m_session_view.select_source_id(id);
    }
    recompute_path_list(false);
    if (services.picking) services.picking->UpdateView();
  });
}

namespace {

// Collects what the selected nets allow: one net outside the filter shows the add entry, one net
// inside it shows the remove entry, and one net that cannot take the role disables adding for the
// whole selection.
struct NetFilterEntries {
  bool add_visible = false, add_enabled = true, remove_visible = false;
  std::vector<KestElectrics::ElectricEntityId> eligible_ids;  // nets that may take the role
};

}  // namespace

// Shared by the source and target entries; targets selects the filter set, the role test and the
// texts. The after callback runs once the handler's write handle is closed, so it may open its
// own.
static void add_net_filter_entries(Preparation& self, QuorlitexCore::ActiveSession& session, Picking& picking,
                                   const QtResources& resources, QMenu& menu, bool targets,
                                   const std::function<void()>& after) {
  const QuorlitexCore::Session& s = session.read();
  if (!s.m_session_view.get_selected_config()) return;
  const std::set<int> selected = picking.GetSelectedNets();
  if (selected.empty()) return;
  const auto& nets = current_nets(s);
  const auto& filter = targets ? s.m_path_filter_state.specifications.targets : s.m_path_filter_state.specifications.sources;
  NetFilterEntries e;
  for (int n : selected) {
    if (!KestUtil::in_range(n, nets.size())) continue;
    const KestElectrics::ElectricNet& net = nets[std::size_t(n)];
    const bool fits = targets ? may_be_target(net) : may_be_source(net);
    (filter.count(net.id()) ? e.remove_visible : e.add_visible) = true;
    if (!fits) e.add_enabled = false;
    if (fits) e.eligible_ids.push_back(net.id());
  }
  (void)self;
  // Only the source entries bring a separator, so the target entries added right after them stay
  // in the same block.
  if (!targets) menu.addSeparator();
  const QIcon& icon = resources.icon(QStringLiteral("voltage_potential"));
  QAction* add = menu.addAction(icon, targets ? QStringLiteral("Add to target filters") : QStringLiteral("Add to source filter"));
  add->setVisible(e.add_visible);
  add->setEnabled(e.add_enabled);
  const auto ids = e.eligible_ids;
  // The ids and the callback are copied into the handler, but the session is held by reference and
  // has to outlive the menu.
  QObject::connect(add, &QAction::triggered, [&session, ids, targets, after] {
    {
      QuorlitexCore::WritableSession handle = session.write();
      auto& set = targets ? handle->m_path_filter_state.specifications.targets : handle->m_path_filter_state.specifications.sources;
      set.insert(ids.begin(), ids.end());
    }
    after();
  });
  QAction* remove = menu.addAction(icon, targets ? QStringLiteral("Remove from target filters")
                                                 : QStringLiteral("Remove from source filter"));
  remove->setVisible(e.remove_visible);
  QObject::connect(remove, &QAction::triggered, [&session, ids, targets, after] {
    {
      QuorlitexCore::WritableSession handle = session.write();
      auto& set = targets ? handle->m_path_filter_state.specifications.targets : handle->m_path_filter_state.specifications.sources;
      for (auto id : ids) set.erase(id);
    }
    after();
  });
}

void Preparation::AddSourceFilterEntries(QMenu& menu) {
  if (!services.picking) return;
  add_net_filter_entries(*this, session, *services.picking, resources, menu, false, [this] {
    recompute_path_list(false);
    if (services.picking) services.picking->UpdateView();
  });
}

void Preparation::AddTargetFilterEntries(QMenu& menu) {
  if (!services.picking) return;
  add_net_filter_entries(*this, session, *services.picking, resources, menu, true, [this] {
    recompute_path_list(false);
    if (services.picking) services.picking->UpdateView();
  });
}

void Preparation::AddFilterForPathEntry(QMenu& menu) {
  if (current_tab() != 3) return;
  const auto& selected = session.read().m_session_view.get_selected_paths();
  if (selected.empty()) return;
  // Path ids are stored instead of the result pointers, because refreshing the path list may
  // replace the results they point to.
  std::vector<std::uint32_t> ids;
  for (const QuorlitexCore::PathResult* path : selected)
    if (path) ids.push_back(path->path_id);
  QString text = QStringLiteral("Filter for Path");
  if (selected.size() > 1) text += QStringLiteral("s");
  QAction* entry = menu.addAction(resources.icon(QStringLiteral("voltage_potential")), text);
  QObject::connect(entry, &QAction::triggered, [this, ids] {
    {
      QuorlitexCore::WritableSession handle = session.write();
      auto& filter = handle->m_path_filter_state.specifications.path_ids;
      // The selected paths replace an earlier path filter. The refresh below passes true and so
      // skips the test for existing results.
      filter.clear();
      filter.insert(ids.begin(), ids.end());
    }
    recompute_path_list(true);
  });
}

}  // namespace quorlitex
