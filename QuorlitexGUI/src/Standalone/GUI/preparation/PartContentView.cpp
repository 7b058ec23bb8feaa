/*
 * Alt+click pick list: hits of the pick ray become distinct ids, each id becomes a row of a modal
 * dialog, and the rows selected there are previewed as the 3D selection. CollectHits stores the
 * selection mode and the selection it found, and the other methods rely on both until Reset clears
 * them. While the dialog runs, OnSelectionChanged rebuilds the choice from the rows and shows it.
 * When the dialog closes, the choice is committed or the earlier selection is put back. Initialize
 * must have run before the list can be shown.
 */
#include "QuorlitexGUI/src/Standalone/GUI/preparation/PartContentView.h"

#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"

namespace quorlitex {

// The dialog has no parent and the view does not own its model, so both are deleted here. The
// view, layout and button go with the dialog, which is deleted first so that the view never
// outlives its model. Both pointers are null if Initialize never ran, and deleting null does
// nothing.
PartContentView::~PartContentView() {
  delete dialog;
  delete model;
}

void PartContentView::Initialize() {
  dialog = new QDialog();
  auto* layout = new QVBoxLayout();
  view = new QTreeView();
  model = new QStandardItemModel(0, 1);
  view->setModel(model);
  view->header()->hide();
  view->setIndentation(5);
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Content"), Qt::EditRole);
  view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The selection model is created by setModel, so this connection has to follow it. A later
  // setModel would bring a new selection model without the connection.
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnSelectionChanged(); });
  auto* ok = new QPushButton(QStringLiteral("OK"));
  connect(ok, &QPushButton::clicked, this, [this] {
    accepted = true;
    dialog->close();
  });
  layout->addWidget(view);
  layout->addWidget(ok);
  dialog->setWindowTitle(QStringLiteral(" "));
  dialog->setMinimumWidth(300);
  dialog->setLayout(layout);
  if (hooks.resources) dialog->setWindowIcon(hooks.resources->icon(QStringLiteral("icon")));
  dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

// Clears the state of one showing but keeps the dialog and its widgets for the next.
void PartContentView::Reset() {
  mode = 0;
  chosen.clear();
  previous.clear();
  accepted = false;
  if (model && model->rowCount() > 0) {
    // Removing selected rows would emit selectionChanged, and OnSelectionChanged would then
    // replace the 3D selection with an empty preview. Blocking the signals keeps the selection
    // that was just committed or restored.
    const bool was = view->selectionModel()->blockSignals(true);
    model->removeRows(0, model->rowCount());
    view->selectionModel()->blockSignals(was);
  }
}

// Maps hits to ids of the current mode in order of first appearance. It also sets mode and
// previous, so it has to run after Reset and before the dialog opens. A mode that is neither an
// item mode nor Assembly gives an empty list.
std::vector<int> PartContentView::CollectHits(const std::vector<int>& hits) {
  std::vector<int> ids;
  if (!hooks.picking) return ids;
  const Picking& picking = *hooks.picking;
  mode = static_cast<int>(picking.GetMode());
  const SelectionMode m = picking.GetMode();
  if (picking.IsItemMode())
    previous = picking.GetSelected();
  else if (m == SelectionMode::Assembly)
    previous = picking.GetSelectedAssemblies();
  else
    return ids;
  const QuorlitexCore::Session& s = session.read();
  const KestGeometry::KestMesh& mesh = s.m_model;
  const auto& state = s.m_session_view.get_visibility_state();
  // A component the current state does not list yet counts as shown.
  auto visible = [&state](int c) {
    try {
      return state.is_component_visible(std::size_t(c));
    } catch (const std::out_of_range&) {
      return true;
    }
  };
  // Decides how hits are read: as indices into the mesh's faces with the compact mesh, otherwise
  // as indices into its global surfaces. The ids for Surface mode differ in the same way, so later
  // lookups test this again.
  const bool over_faces = s.m_ray_scene.uses_compact_mesh();
  const auto& nets = s.current_domain().electric_nets_const().nets();
  for (int h : hits) {
    if (h == -1) continue;
    int id = -1;
    if (over_faces) {
      if (!KestUtil::in_range(h, mesh.m_faces.size())) continue;
      const KestGeometry::kest_Face& face = mesh.m_faces[std::size_t(h)];
      if (face.component < 0 || !visible(face.component)) continue;
      switch (m) {
        case SelectionMode::Assembly:
          id = KestUtil::in_range(face.part, mesh.m_parts.size()) ? mesh.m_parts[std::size_t(face.part)].import_root : -1;
          break;
        case SelectionMode::Part: id = face.part; break;
        case SelectionMode::Component: id = face.component; break;
        case SelectionMode::Surface: id = face.surface; break;
        case SelectionMode::ElectricNet: id = face.net_index() >= 0 ? face.net_index() : -1; break;
        default: break;
      }
    } else {
      if (!KestUtil::in_range(h, mesh.m_global_surfaces.size())) continue;
      // A global surface is a pair of component index and position within that component's
      // surface_ids; only the component matters here.
      const int c = mesh.m_global_surfaces[std::size_t(h)].first;
      if (!KestUtil::in_range(c, mesh.m_components.size()) || !visible(c))
        continue;
      const KestGeometry::KestComponent& component = mesh.m_components[std::size_t(c)];
      switch (m) {
        case SelectionMode::Assembly: id = component.parent_assembly; break;
        case SelectionMode::Part: id = component.part_index; break;
        case SelectionMode::Component: id = c; break;
        case SelectionMode::Surface: id = h; break;
        case SelectionMode::ElectricNet:
          // The first net that contains the surface wins. With no such net the id stays -1 and the
          // hit is dropped below.
          for (std::size_t n = 0; n < nets.size(); ++n)
            if (nets[n].global_breps().count(h)) {
              id = int(n);
              break;
            }
          break;
        default: break;
      }
    }
    // Hits that belong to parts 4, 7 and 4 give the list 4, 7: the repeat is skipped and the
    // nearest item stays on top.
    if (id == -1 || std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    ids.push_back(id);
  }
  return ids;
}

// Runs the whole exchange and returns only after the dialog has closed. If no hit yields an id, it
// leaves before touching the 3D selection.
void PartContentView::ShowPartContentMenu(const std::vector<int>& hits, bool ctrl) {
  if (!dialog || !hooks.picking) return;
  Reset();
  const std::vector<int> ids = CollectHits(hits);
  if (ids.empty()) return;
  const QuorlitexCore::Session& s = session.read();
  const KestGeometry::KestMesh& mesh = s.m_model;
  const auto& nets = s.current_domain().electric_nets_const().nets();
  const SelectionMode m = static_cast<SelectionMode>(mode);
  auto component_name = [&](int c) {
    return KestUtil::in_range(c, mesh.m_components.size())
               ? QString::fromStdString(mesh.m_components[std::size_t(c)].effective_name(mesh.m_parts))
               : QString();
  };
  {
    // Signals stay blocked while the rows are filled in, so that no preview starts before the
    // dialog is shown.
    const bool was = view->selectionModel()->blockSignals(true);
    for (int id : ids) {
      QString text;
      switch (m) {
        case SelectionMode::Assembly:
          if (KestUtil::in_range(id, mesh.m_assemblies.size()))
            text = QString::fromStdString(mesh.m_assemblies[std::size_t(id)].name());
          break;
        case SelectionMode::Part:
          if (KestUtil::in_range(id, mesh.m_parts.size())) text = QString::fromStdString(mesh.m_parts[std::size_t(id)].name);
          break;
        case SelectionMode::Component: text = component_name(id); break;
        case SelectionMode::Surface: {
          int c = -1;
          if (s.m_ray_scene.uses_compact_mesh()) {
            if (KestUtil::in_range(id, mesh.m_surfaces.size())) c = mesh.m_surfaces[std::size_t(id)].component;
          } else if (KestUtil::in_range(id, mesh.m_global_surfaces.size())) {
            c = mesh.m_global_surfaces[std::size_t(id)].first;
          }
          text = QStringLiteral("Surface of ") + component_name(c);
          break;
        }
        case SelectionMode::ElectricNet:
          if (KestUtil::in_range(id, nets.size())) text = EntityNameToQString(nets[std::size_t(id)]);
          break;
        default: break;
      }
      auto* item = new StandardItem(text);
      item->setEditable(false);
      // The row carries its id under this role because the text is not unique and may be empty;
      // OnSelectionChanged reads it back.
      item->setData(id, kIdRole);
      model->appendRow(item);
    }
    view->selectionModel()->blockSignals(was);
  }
  // The 3D selection starts empty, so that only rows chosen in the list appear as the preview.
  hooks.picking->SetSelection(m, {}, 3);
  // The corners are stored as properties after each showing. On the first showing they are not
  // valid yet and the dialog keeps its default placement.
  if (dialog->property("tl").isValid())
    dialog->setGeometry(QRect(dialog->property("tl").toPoint(), dialog->property("br").toPoint()));
  if (hooks.run)
    hooks.run(*dialog);
  else
    dialog->exec();
  dialog->setProperty("tl", dialog->geometry().topLeft());
  dialog->setProperty("br", dialog->geometry().bottomRight());
  // OK without a selected row counts as a cancel and brings back the earlier selection.
  if (accepted && !chosen.empty()) {
    std::set<int> next = chosen;
    // With 2 and 5 selected before and 7 chosen, Ctrl gives 2, 5, 7; without Ctrl only 7 remains.
    if (ctrl) next.insert(previous.begin(), previous.end());
    // The earlier selection goes back first, so that the final call changes from that state and
    // not from the preview.
    hooks.picking->SetSelection(m, previous, 3);
    hooks.picking->SetSelection(m, next, -1);
  } else {
    hooks.picking->SetSelection(m, previous, 3);
  }
  Reset();
}

// Builds the choice anew from all selected rows, so deselected rows drop out without being
// tracked.
void PartContentView::OnSelectionChanged() {
  if (!hooks.picking) return;
  chosen.clear();
  const QuorlitexCore::Session& s = session.read();
  const KestGeometry::KestMesh& mesh = s.m_model;
  const SelectionMode m = static_cast<SelectionMode>(mode);
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
    const int id = index.data(kIdRole).toInt();
    // Without the compact mesh, a surface row stands for the same surface on every component of
    // its part. If the surface is position 1 of component 3 and the part has components 3 and 8,
    // the entries at position 1 of both are chosen. A component with too few surfaces adds
    // nothing.
    if (m == SelectionMode::Surface && !s.m_ray_scene.uses_compact_mesh() &&
        KestUtil::in_range(id, mesh.m_global_surfaces.size())) {
      const auto [c, k] = mesh.m_global_surfaces[std::size_t(id)];
      if (!KestUtil::in_range(c, mesh.m_components.size())) continue;
      const int p = mesh.m_components[std::size_t(c)].part_index;
      if (!KestUtil::in_range(p, mesh.m_parts.size())) continue;
      for (int r : mesh.m_parts[std::size_t(p)].component_indices) {
        if (!KestUtil::in_range(r, mesh.m_components.size())) continue;
        const auto& surface_ids = mesh.m_components[std::size_t(r)].surface_ids;
        if (KestUtil::in_range(k, surface_ids.size())) chosen.insert(surface_ids[std::size_t(k)]);
      }
      continue;
    }
    chosen.insert(id);
  }
  // With no row selected the set is empty, which clears the preview.
  hooks.picking->SetSelection(m, chosen, 3);
}

}  // namespace quorlitex
