/*
 * Keeps a two-column list of cemented component pairs in step with the mesh and the 3D selection.
 * rebuild() fills the rows from the mesh and marks those whose two components are both picked; in
 * the other direction, selecting rows picks their components. Cementing and removing change the
 * pair list in the mesh and leave the redisplay to hooks. Pairs are stored with the smaller
 * component index first, which both the duplicate test and the removal rely on. initialize() must
 * run before the view is used.
 */
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiCementations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <set>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/TextUtils.h"
#include "ui_Window.h"

namespace quorlitex {

// The view does not own a model passed to setModel(), so it is deleted here; before initialize()
// the pointer is null and this does nothing.
UiCementations::~UiCementations() { delete model; }

void UiCementations::initialize(Ui::Window& form) {
  ui = &form;
  view = form.treeCemented;
  delete model;
  model = new QStandardItemModel(0, 2);
  view->setModel(model);
  view->header()->hide();
  model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Part 1"), Qt::EditRole);
  model->setHeaderData(1, Qt::Horizontal, QStringLiteral("Part 2"), Qt::EditRole);
  view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  view->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  // setModel() gives the view a new selection model, so this connection has to be made after it.
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
  connect(form.buttonCemented, &QAbstractButton::clicked, this, [this] { cementSelected(); });
  connect(form.buttonCementedDelete, &QAbstractButton::clicked, this, [this] { removeSelected(); });
}

// Silences the view, its selection model, its header and the model together, so that rebuild() can
// change rows and selection without selectionChanged() writing back into picking.
void UiCementations::block(bool on) {
  view->blockSignals(on);
  view->selectionModel()->blockSignals(on);
  view->header()->blockSignals(on);
  model->blockSignals(on);
}

// Recreates all rows from the mesh and restores the row selection from picking. Nothing happens
// before initialize() has created the model.
void UiCementations::rebuild() {
  if (!model) return;
  block(true);
  model->removeRows(0, model->rowCount());
  const KestGeometry::KestMesh& mesh = session.read().m_model;
  // An index outside the mesh still gets a cell, with an empty name. The index itself is stored
  // under kIndexRole, which is what the other methods read; the text is for display.
  auto item = [&](int component) {
    std::string name;
    if (KestUtil::in_range(component, mesh.m_components.size()))
      name = mesh.m_components[std::size_t(component)].effective_name(mesh.m_parts);
    auto* made = new StandardItem(QString::fromStdString(name));
    made->setData(component, kIndexRole);
    made->setEditable(false);
    return made;
  };
  for (const auto& [a, b] : mesh.m_cemented_components) model->appendRow({item(a), item(b)});
  QItemSelectionModel* sm = view->selectionModel();
  std::vector<int> selected_rows;
  if (hooks.picking && hooks.picking->IsMode(SelectionMode::Component)) {
    for (int r = 0; r < model->rowCount(); ++r) {
      const int a = model->item(r, 0)->data(kIndexRole).toInt();
      const int b = model->item(r, 1)->data(kIndexRole).toInt();
      // Both components must be picked: with 3 and 7 selected, the row (3, 7) is marked but (3, 9)
      // is not.
      if (hooks.picking->IsSelected(SelectionMode::Component, a) &&
          hooks.picking->IsSelected(SelectionMode::Component, b)) {
        sm->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selected_rows.push_back(r);
      }
    }
  }
  const Qt::KeyboardModifiers mods = hooks.modifiers ? hooks.modifiers() : QApplication::keyboardModifiers();
  if (selected_rows.size() == 1) {
    // With Ctrl held the single matching row is scrolled into view and the current index stays
    // put. Otherwise it becomes current, with NoUpdate keeping the selection made above. Several
    // matches leave the current index alone.
    if (mods & Qt::ControlModifier)
      view->scrollTo(model->index(selected_rows.front(), 0));
    else
      sm->setCurrentIndex(model->index(selected_rows.front(), 0), QItemSelectionModel::NoUpdate);
  } else if (selected_rows.empty()) {
    sm->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  updateButtons();
  block(false);
  // The view heard nothing of the row changes while signals were blocked, so it is told to lay
  // itself out again once they are back.
  Q_EMIT model->layoutChanged();
}

// Mirrors the selected rows into the 3D selection. The set holds a component once even if several
// selected rows share it: rows (3, 7) and (3, 9) give 3, 7 and 9.
void UiCementations::selectionChanged() {
  if (!hooks.picking) return;
  std::set<int> ids;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
    // A selected row reports an index per column; column 0 stands for the row.
    if (index.column() != 0) continue;
    ids.insert(model->item(index.row(), 0)->data(kIndexRole).toInt());
    ids.insert(model->item(index.row(), 1)->data(kIndexRole).toInt());
  }
  hooks.picking->SetSelection(SelectionMode::Component, ids, 0);
  updateButtons();
}

int UiCementations::rows_with_selected_pair() const {
  if (!hooks.picking || !model) return 0;
  int count = 0;
  for (int r = 0; r < model->rowCount(); ++r) {
    const int a = model->item(r, 0)->data(kIndexRole).toInt();
    const int b = model->item(r, 1)->data(kIndexRole).toInt();
    if (hooks.picking->IsSelected(SelectionMode::Component, a) && hooks.picking->IsSelected(SelectionMode::Component, b))
      ++count;
  }
  return count;
}

void UiCementations::updateButtons() {
  // The delete button is left alone while another tab than the first is open; without a tab hook
  // it is updated regardless.
  if (!ui || (hooks.current_tab && hooks.current_tab() != 0)) return;
  ui->buttonCementedDelete->setEnabled(rows_with_selected_pair() > 0);
}

// Adds each pair among the selected components that is not yet in the list. Selecting 2, 5 and 9
// yields (2, 5), (2, 9) and (5, 9).
void UiCementations::cementSelected() {
  if (!hooks.picking || !hooks.picking->IsMode(SelectionMode::Component)) return;
  QuorlitexCore::WritableSession handle = session.write();
  KestGeometry::KestMesh& mesh = handle->m_model;
  const std::set<int> selected = hooks.picking->GetSelectedComponents();
  auto is_board = [&](int c) {
    if (!KestUtil::in_range(c, mesh.m_components.size())) return false;
    const int p = mesh.m_components[std::size_t(c)].part_index;
    return KestUtil::in_range(p, mesh.m_parts.size()) && mesh.m_parts[std::size_t(p)].is_ecad();
  };
  for (int b : selected) {
    for (int c : selected) {
      // Takes each pair once, smaller index first, and rules out pairing a component with itself.
      if (!(b < c)) continue;
      const std::pair<int, int> pair{b, c};
      auto& pairs = mesh.m_cemented_components;
      if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end()) continue;
      // Two board layers cannot be cemented to each other, and the remaining pairs are still
      // processed. is_board() has range-checked both indices by now, so the names below can be
      // read directly.
      if (is_board(b) && is_board(c)) {
        KestUtil::get_logger()->log_warning(
            L"Quorlitex", L"cannot cement components " +
                              KestUtil::utf8_to_wide(mesh.m_components[std::size_t(b)].effective_name(mesh.m_parts)) +
                              L" and " +
                              KestUtil::utf8_to_wide(mesh.m_components[std::size_t(c)].effective_name(mesh.m_parts)) +
                              L" as they are both PCB layers!");
        continue;
      }
      pairs.push_back(pair);
    }
  }
  if (hooks.update_workflow_ui) hooks.update_workflow_ui();
}

void UiCementations::removeSelected() {
  if (!model) return;
  // The pairs are collected by value before the mesh changes. Erasing shifts later entries, so row
  // numbers could not serve as positions in the list.
  std::vector<std::pair<int, int>> chosen;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
    if (index.column() != 0) continue;
    const int a = model->item(index.row(), 0)->data(kIndexRole).toInt();
    const int b = model->item(index.row(), 1)->data(kIndexRole).toInt();
    // Brought into the stored order, smaller index first, so that std::find can match the entry.
    chosen.emplace_back(std::min(a, b), std::max(a, b));
  }
  QuorlitexCore::WritableSession handle = session.write();
  auto& pairs = handle->m_model.m_cemented_components;
  for (const auto& pair : chosen) {
    const auto found = std::find(pairs.begin(), pairs.end(), pair);
    if (found != pairs.end()) pairs.erase(found);
  }
  if (hooks.refresh_preparation) hooks.refresh_preparation();
}

}  // namespace quorlitex
