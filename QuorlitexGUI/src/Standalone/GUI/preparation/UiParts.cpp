/*
 * Shows the parts of the session in a tree with name, type and CTI, and lets the user assign CTI
 * values to parts or single surfaces. Session data flows into the rows through a full rebuild or
 * an in-place update, while the selection is mirrored both ways between the tree and the 3D
 * picking. A value of -1 on a surface means that it follows its part, and only surfaces with a
 * value of their own get a child row. Assignments are recorded for undo, and undo or redo comes
 * back through a hook that refreshes the tree and the colours. The tree must be initialized first
 * and then filled from the session, since the expansion state is sized by the part count.
 */
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiParts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardItem>
#include <QTreeView>

#include <array>
#include <climits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Meta/ComponentMembership.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/QtText.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

using KestGeometry::KestMesh;
using KestGeometry::KestPart;
using KestGeometry::BrepSurfaceData;

// Blue marks the CTI cell of a part with at least one surface value of its own; crimson marks the
// name of a blocked or excluded part.
const QColor kBlue(40, 100, 200);
const QColor kCrimson(200, 40, 100);

// The CTI values one assignment changed, undone and redone as a whole.
class UndoCti final : public UndoOperation {
 public:
  // The pointers go straight into the session's part and surface vectors. An entry is usable only
  // while those vectors keep their elements in place, so the undo history must not outlive a
  // change that moves them.
  struct Entry {
    KestPart* part;
    BrepSurfaceData* surface;  // null for the part's own value
    int old_value;
    int new_value;
  };

  ~UndoCti() override = default;
  // Entries hold absolute values, and one assignment records a given part value or surface at most
  // once, so undo can run forwards through the list just like redo.
  void undo() override {
    for (const Entry& e : entries) (e.surface ? e.surface->attribute : e.part->tag) = e.old_value;
  }
  void redo() override {
    for (const Entry& e : entries) (e.surface ? e.surface->attribute : e.part->tag) = e.new_value;
  }

  void AddPartChange(KestPart& part, int old_value, int new_value) {
    entries.push_back({&part, nullptr, old_value, new_value});
    touched.insert(part.component_indices.begin(), part.component_indices.end());
  }
  // Besides the components to recolour, this notes that a surface value changed. onUndoRedo() then
  // rebuilds the rows, because a surface row may have to appear or vanish.
  void AddSurfaceChange(KestPart& part, BrepSurfaceData& surface, int old_value, int new_value) {
    entries.push_back({&part, &surface, old_value, new_value});
    touched.insert(part.component_indices.begin(), part.component_indices.end());
    surface_changed = true;
  }

  std::vector<Entry> entries;
  std::set<int> touched;
  bool surface_changed = false;
};

// One undo step of a CTI assignment and the selection change it causes; reports the touched
// components after undo and redo.
class UndoCtiUnion final : public UndoUnion {
 public:
  using Hook = std::function<void(const std::set<int>&, bool)>;
  explicit UndoCtiUnion(Hook hook) : hook(std::move(hook)) {}
  // Stays silent until a record has been attached. The hook receives a copy of the component set,
  // so it does not depend on the record while it refreshes the panel.
  void on_undo_redo(bool) override {
    if (hook && reported) hook(std::set<int>(reported->touched), reported->surface_changed);
  }
  Hook hook;
  // Points to the record whose changes are reported; this class does not delete it.
  UndoCti* reported = nullptr;
};

// The order decides the icon: a rivet, screw, spring or convex type wins over is_ecad(), and that
// wins over the ECAD component type.
QString icon_name_of_type(const KestPart& part) {
  switch (part.type) {
    case KestGeometry::KestPartType::Rivet: return QStringLiteral("part_rivet");
    case KestGeometry::KestPartType::Screw: return QStringLiteral("part_screw");
    case KestGeometry::KestPartType::Spring: return QStringLiteral("part_spring");
    case KestGeometry::KestPartType::Convex: return QStringLiteral("part_convex");
    default: break;
  }
  if (part.is_ecad()) return QStringLiteral("part_ecad");
  if (part.type == KestGeometry::KestPartType::EcadComponent) return QStringLiteral("part_ecad_component");
  return QStringLiteral("part_default");
}

// Kind slot 0..5 of a surface type: plane, cylinder, cone, sphere, torus, free-form.
int surface_slot(int type) { return type >= 1 && type <= 5 ? type - 1 : 5; }

// Indexed by surface_slot(), so the order must match it and kSurfaceIcons. The trailing space
// separates the text from the number appended in rebuildParts().
const std::array<QString, 6> kSurfaceTexts{QStringLiteral("Plane "),  QStringLiteral("Cylinder "),
                                           QStringLiteral("Cone "),   QStringLiteral("Sphere "),
                                           QStringLiteral("Torus "),  QStringLiteral("Freeform ")};
const std::array<QString, 6> kSurfaceIcons{
    QStringLiteral("surface_plane"),  QStringLiteral("surface_cylinder"), QStringLiteral("surface_cone"),
    QStringLiteral("surface_sphere"), QStringLiteral("surface_torus"),    QStringLiteral("surface_freeform")};

// -1 stands for "follows the part", so any other value, including 0, counts as the surface's own.
bool has_own_surface_value(const KestPart& part) {
  for (const BrepSurfaceData& s : part.mesh.m_surfaces)
    if (s.attribute != -1) return true;
  return false;
}

QStandardItem* make_item(const QString& text) {
  auto* item = new SortableItem(text);
  item->setEditable(false);
  return item;
}

QStandardItem* make_item(const QIcon& icon, const QString& text) {
  auto* item = new SortableItem(icon, text);
  item->setEditable(false);
  return item;
}

// Text that is no number sorts as the largest value: "175" gives 175, while the empty CTI cell of
// a blocked part gives INT_MAX and lands behind the real values in ascending order.
int parse_or_max(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok ? value : INT_MAX;
}

}  // namespace

// Keys and values are escaped because the result is HTML; a "<" in an attribute would otherwise be
// read as markup. Attributes with an empty value are left out, so the result can be an empty
// string.
QString PartAttributesToolTip(const std::vector<KestGeometry::PartAttribute>& attributes) {
  QString text;
  for (const KestGeometry::PartAttribute& a : attributes) {
    if (a.value.empty()) continue;
    text += QStringLiteral("<dl><dt>") + KestUtil::to_qstring(a.key).toHtmlEscaped() +
            QStringLiteral(":</dt><dd style=\"margin-left: 10px;\">") +
            KestUtil::to_qstring(a.value).toHtmlEscaped() + QStringLiteral("</dd></dl>");
  }
  return text;
}

UiParts::UiParts(Ui::Window& ui, std::shared_ptr<UndoManager> undo, QuorlitexCore::ActiveSession& session)
    : ui(ui), undo(std::move(undo)), session(session) {}

// The panel owns the model, while the view comes from the form and is not deleted here.
UiParts::~UiParts() { delete model; }

Qt::KeyboardModifiers UiParts::modifiers() const {
  return hooks.modifiers ? hooks.modifiers() : QApplication::keyboardModifiers();
}

// Without the hook the step is -1, which makes updateButtons() disable all three buttons.
int UiParts::step() const { return hooks.workflow_step ? hooks.workflow_step() : -1; }

bool UiParts::part_blocked(int part) const {
  const KestMesh& mesh = session.read().m_model;
  return mesh.IsPartInvalid(part) || mesh.IsSheetPart(part);
}

bool UiParts::part_excluded(int part) const {
  return QuorlitexCore::are_all_components_excluded(session.read().m_model, part);
}

// Sets up the model, the header and the connections. The order matters: the columns must exist
// before their resize modes are set, and setModel() gives the view a new selection model, so the
// selection signal can only be connected afterwards.
void UiParts::initialize() {
  selection_kind = 0;
  view = ui.treeParts;
  auto* made = new SortableModel(view->header(), [this](bool sorted, const QStandardItem& a, const QStandardItem& b) {
    return compareItems(sorted, a, b);
  });
  delete model;
  model = made;
  view->setModel(model);
  model->setColumnCount(3);
  view->header()->show();
  view->setItemDelegate(new ColorStyleDelegate(view, 2));
  model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Part"), Qt::EditRole);
  model->setHeaderData(1, Qt::Horizontal, QStringLiteral("Type"), Qt::EditRole);
  model->setHeaderData(2, Qt::Horizontal, QStringLiteral("CTI"), Qt::EditRole);
  view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  view->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  view->header()->setSectionResizeMode(2, QHeaderView::Fixed);
  view->header()->resizeSection(1, 50);
  view->header()->resizeSection(2, 50);

  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& s, const QItemSelection& d) { selectionChanged(s, d); });
  connect(model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) { itemChanged(item); });
  connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { show_context_menu(p); });
  // The state is kept by part index and not by row, so it survives sorting and filtering, and
  // rebuildParts() can restore it.
  connect(view, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    const int i = index.data(kIndexRole).toInt();
    if (KestUtil::in_range(i, expanded.size())) expanded[std::size_t(i)] = true;
  });
  connect(view, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    const int i = index.data(kIndexRole).toInt();
    if (KestUtil::in_range(i, expanded.size())) expanded[std::size_t(i)] = false;
  });
  if (auto* tree = qobject_cast<PartsTree*>(view))
    connect(tree, &PartsTree::doSelectAll, this, [this] { selectAll(); });
  // Hiding assigned parts changes which rows exist, so the tree is rebuilt. The two visibility
  // groups are disabled while the filter is on, and the undo history is dropped on each toggle.
  connect(ui.hideAssignedParts, &QAbstractButton::toggled, this, [this](bool checked) {
    rebuildParts();
    ui.groupVisibility->setEnabled(!checked);
    ui.visibilityStateGroup->setEnabled(!checked);
    undo->Clear();
  });
  // The assign button depends on whether the selection differs from the spin box value, so each
  // change of the value needs a fresh check.
  connect(ui.spinCTI, qOverload<int>(&QSpinBox::valueChanged), this, [this](int) { updateButtons(); });
  connect(ui.buttonInsulatorCTI, &QAbstractButton::clicked, this, [this] { setCti(ui.spinCTI->value()); });
  // 0 is the CTI value that marks a conductor.
  connect(ui.buttonConductorCTI, &QAbstractButton::clicked, this, [this] { setCti(0); });
}

// Opens only for a selection of part rows (kind 1), not for surfaces or an empty selection. The
// hook fills the menu, and one left without actions is not shown.
void UiParts::show_context_menu(const QPoint& position) {
  if (selection_kind != 1 || !hooks.fill_tree_context_menu) return;
  QMenu menu(hooks.main_window);
  hooks.fill_tree_context_menu(menu);
  if (menu.actions().isEmpty()) return;
  if (hooks.stop_camera) hooks.stop_camera();
  menu.exec(view->viewport()->mapToGlobal(position));
}

// Blocking is a plain flag and does not nest: the first call with false lifts it, even inside a
// caller that still wants it. While the model is blocked the view hears nothing of row or cell
// changes, so methods that edit rows emit layoutChanged afterwards.
void UiParts::blockSignals(bool block) {
  if (!view) return;
  view->blockSignals(block);
  view->selectionModel()->blockSignals(block);
  view->header()->blockSignals(block);
  model->blockSignals(block);
}

// Starts over for new session data: the selection record is emptied and all parts begin collapsed.
// The expansion vector must have one entry per part before rebuildParts() reads it.
void UiParts::UpdateFromSession() {
  selection_kind = 0;
  keys.clear();
  expanded.assign(session.read().m_model.m_parts.size(), false);
  rebuildParts();
}

void UiParts::fill_part_row(QList<QStandardItem*>& row, int index, bool blocked) const {
  const KestPart& part = session.read().m_model.m_parts[std::size_t(index)];
  const QString name = QString::fromStdString(part.name);
  const QtResources* res = hooks.resources;
  auto icon = [res](const QString& n) { return res ? res->icon(n) : QIcon(); };
  // A blocked row shows only its name. The sort key INT_MAX puts it behind the usable parts when
  // sorting upwards by type, and it still carries the part index so that selection works on it.
  if (blocked) {
    QStandardItem* n = make_item(name);
    n->setData(kCrimson, Qt::ForegroundRole);
    QStandardItem* t = make_item(icon(QStringLiteral("empty")), QString());
    t->setData(INT_MAX, kSortRole);
    QStandardItem* c = make_item(QString());
    for (QStandardItem* item : {n, t, c}) item->setData(index, kIndexRole);
    row << n << t << c;
    return;
  }
  QStandardItem* n = make_item(name);
  if (!part.attributes.empty()) n->setToolTip(PartAttributesToolTip(part.attributes));
  QStandardItem* t = make_item(icon(icon_name_of_type(part)), QString());
  t->setData(KestGeometry::translate_part_type_for_view(static_cast<int>(part.type)), kSortRole);
  QStandardItem* c = make_item(QString::number(part.tag));
  // Special parts accept no value but 0, so their CTI cell is disabled.
  c->setEnabled(!part.is_special_part());
  if (has_own_surface_value(part)) c->setData(kBlue, Qt::ForegroundRole);
  // Each cell of the row carries the part index, so any column of an index leads back to the part.
  for (QStandardItem* item : {n, t, c}) item->setData(index, kIndexRole);
  row << n << t << c;
}

// Recreates all rows from the session and restores the expansion by part index. The selection
// record is emptied, so a caller that wants to keep the selection must restore it afterwards, as
// onUndoRedo() does with syncSelection().
void UiParts::rebuildParts() {
  if (!model) return;
  blockSignals(true);
  for (int r = 0; r < model->rowCount(); ++r)
    if (QStandardItem* top = model->item(r, 0)) top->removeRows(0, top->rowCount());
  model->removeRows(0, model->rowCount());
  selection_kind = 0;
  keys.clear();
  const QuorlitexCore::Session& s = session.read();
  const KestMesh& mesh = s.m_model;
  const bool hide = ui.hideAssignedParts->isChecked();
  for (std::size_t i = 0; i < mesh.m_parts.size(); ++i) {
    const int index = int(i);
    const KestPart& part = mesh.m_parts[i];
    const bool blocked = part_blocked(index);
    const bool excluded = part_excluded(index);
    if (hide) {
      // With the filter on, only usable parts without a value remain: a tag of -1 is shown, while
      // 0 (conductive) and 600 both count as assigned and are hidden.
      if (blocked || excluded || part.tag >= 0) continue;
    } else if (blocked || excluded) {
      QList<QStandardItem*> row;
      fill_part_row(row, index, true);
      model->appendRow(row);
      continue;
    }
    QList<QStandardItem*> row;
    fill_part_row(row, index, false);
    model->appendRow(row);
    if (!has_own_surface_value(part)) continue;
    // One running number per surface kind, starting at 1.
    std::array<int, 6> counters{1, 1, 1, 1, 1, 1};
    const QtResources* res = hooks.resources;
    for (std::size_t k = 0; k < part.mesh.m_surfaces.size(); ++k) {
      const BrepSurfaceData& surface = part.mesh.m_surfaces[k];
      const int slot = surface_slot(static_cast<int>(surface.type));
      // The number is taken before surfaces without a value are skipped, so a name does not depend
      // on which surfaces have values. With a plane at -1, a plane at 175 and a cylinder at 200,
      // the rows read "Plane 2" and "Cylinder 1".
      const int number = counters[std::size_t(slot)]++;
      if (surface.attribute == -1) continue;
      QStandardItem* n = make_item(res ? res->icon(kSurfaceIcons[std::size_t(slot)]) : QIcon(),
                                   kSurfaceTexts[std::size_t(slot)] + QString::number(number));
      n->setData(static_cast<int>(surface.type), kSortRole);
      n->setData(number + 1, kNumberRole);
      QStandardItem* t = make_item(QString());
      t->setData(-1, kSortRole);
      QStandardItem* c = make_item(QString::number(surface.attribute));
      c->setEnabled(!part.is_special_part());
      // In a child row the index role holds the surface's position in the part's mesh, not a part
      // index. Code that reads it must first check whether the row has a parent.
      for (QStandardItem* item : {n, t, c}) item->setData(int(k), kIndexRole);
      row.front()->appendRow({n, t, c});
    }
    row.front()->sortChildren(0, Qt::AscendingOrder);
  }
  model->cycle_sort_indicator(-1);
  // The rows were made while the view could not hear the model, so one layoutChanged is let
  // through to make it read them. Signals are then blocked again, so that restoring the expansion
  // does not run the expanded and collapsed handlers.
  blockSignals(false);
  Q_EMIT model->layoutChanged();
  blockSignals(true);
  for (int r = 0; r < model->rowCount(); ++r) {
    const QModelIndex top = model->index(r, 0);
    const int p = top.data(kIndexRole).toInt();
    view->setExpanded(top, KestUtil::in_range(p, expanded.size()) && expanded[std::size_t(p)]);
  }
  blockSignals(false);
}

// Gives the order of two rows: session order while unsorted, otherwise by the model's sort column.
bool UiParts::compareItems(bool sorted, const QStandardItem& a, const QStandardItem& b) const {
  if (!sorted) return a.data(kIndexRole).toInt() < b.data(kIndexRole).toInt();
  const int column = model ? model->sort_column() : 0;
  if (column == 0) {
    // Surface rows compare by kind and then by number. Plain text would place "Plane 10" before
    // "Plane 2".
    if (a.parent() != nullptr && b.parent() != nullptr) {
      const int ta = a.data(kSortRole).toInt(), tb = b.data(kSortRole).toInt();
      if (ta != tb) return ta < tb;
      return a.data(kNumberRole).toInt() < b.data(kNumberRole).toInt();
    }
    return a.text() < b.text();
  }
  if (column == 1) return a.data(kSortRole).toInt() < b.data(kSortRole).toInt();
  // Compares as numbers, so "175" comes before "1000", which text order would reverse.
  if (column == 2) return parse_or_max(a.text()) < parse_or_max(b.text());
  return a.text() < b.text();
}

// Refreshes names, icons and values in the existing rows, so selection and expansion are kept. It
// adds and removes no rows; when a surface gains or loses its own value, rebuildParts() is needed
// instead.
void UiParts::updateParts() {
  if (!model) return;
  blockSignals(true);
  const KestMesh& mesh = session.read().m_model;
  const QtResources* res = hooks.resources;
  for (int r = 0; r < model->rowCount(); ++r) {
    const int index = model->item(r, 0)->data(kIndexRole).toInt();
    if (!KestUtil::in_range(index, mesh.m_parts.size())) continue;
    const KestPart& part = mesh.m_parts[std::size_t(index)];
    model->item(r, 0)->setText(QString::fromStdString(part.name));
    // Blocked and excluded rows have only their name refreshed, since their other cells are left
    // empty.
    if (part_blocked(index) || part_excluded(index)) continue;
    QStandardItem* t = model->item(r, 1);
    if (res) t->setIcon(res->icon(icon_name_of_type(part)));
    t->setData(KestGeometry::translate_part_type_for_view(static_cast<int>(part.type)), kSortRole);
    QStandardItem* c = model->item(r, 2);
    c->setText(QString::number(part.tag));
    // An invalid QVariant removes the blue again once no surface has a value of its own.
    c->setData(has_own_surface_value(part) ? QVariant(kBlue) : QVariant(), Qt::ForegroundRole);
    c->setEnabled(!part.is_special_part());
    QStandardItem* top = model->item(r, 0);
    for (int k = 0; k < top->rowCount(); ++k) {
      QStandardItem* child = top->child(k, 2);
      if (!child) continue;
      child->setEnabled(!part.is_special_part());
      const int s = child->data(kIndexRole).toInt();
      if (KestUtil::in_range(s, part.mesh.m_surfaces.size()))
        child->setText(QString::number(part.mesh.m_surfaces[std::size_t(s)].attribute));
    }
  }
  blockSignals(false);
  // The cell changes were made with signals blocked, so the view is told to refresh here.
  Q_EMIT model->layoutChanged();
}

// Carries a tree selection over to the 3D picking. The selection holds either part rows (kind 1)
// or surface rows (kind 2), not both; rows of the wrong kind are deselected again. Signals are
// blocked meanwhile, so these corrections do not call the method again.
void UiParts::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  if (!model || !hooks.picking) return;
  blockSignals(true);
  const int kind_at_start = selection_kind;
  // The key is part and surface, with -1 for a part row: part 4 gives {4, -1}, and surface 7 below
  // it gives {4, 7}.
  auto key_of = [](const QModelIndex& index) {
    return index.parent().isValid()
               ? std::pair<int, int>{index.parent().data(kIndexRole).toInt(), index.data(kIndexRole).toInt()}
               : std::pair<int, int>{index.data(kIndexRole).toInt(), -1};
  };
  QItemSelectionModel* sm = view->selectionModel();
  int deselected_cells = 0;
  for (const QModelIndex& index : deselected.indexes()) (void)index, ++deselected_cells;
  // The left side counts cells, up to three per row, and the right side counts rows. With 2 keys
  // and one full row deselected, 3 > 2 reads the selection afresh; with 5 keys, 3 > 5 fails and
  // just that key is erased. Both ways drop the deselected rows.
  const bool rebuild = deselected_cells > int(keys.size());
  if (rebuild) {
    keys.clear();
  } else {
    for (const QModelIndex& index : deselected.indexes())
      if (index.column() == 0) keys.erase(key_of(index));
  }
  if (keys.empty()) selection_kind = 0;
  if (rebuild) {
    for (const QModelIndex& index : sm->selectedIndexes()) {
      if (index.column() != 0) continue;
      const bool surface = index.parent().isValid();
      // After a rebuild the kind starts at 0, so the first selected row decides it and rows of the
      // other kind are deselected.
      if ((surface && selection_kind == 1) || (!surface && selection_kind == 2)) {
        sm->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        continue;
      }
      keys.insert(key_of(index));
      selection_kind = surface ? 2 : 1;
    }
  }
  for (const QModelIndex& index : selected.indexes()) {
    if (index.column() != 0) continue;
    if (index.parent().isValid()) {
      // A surface row cannot join a selection of parts.
      if (selection_kind == 1) {
        sm->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        continue;
      }
      keys.insert(key_of(index));
      selection_kind = 2;
    } else {
      // With Ctrl the user is extending the surface selection, so the part row is refused and the
      // surfaces stay.
      if (selection_kind == 2 && (modifiers() & Qt::ControlModifier)) {
        sm->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        continue;
      }
      // The loop runs over a copy of the keys because it erases from the original.
      if (selection_kind == 2) {
        // A part row without Ctrl replaces the surface rows.
        for (const auto& k : std::set<std::pair<int, int>>(keys))
          if (k.second != -1) keys.erase(k);
        for (const QModelIndex& other : sm->selectedIndexes())
          if (other.column() == 0 && other.parent().isValid())
            sm->select(other, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
      }
      keys.insert(key_of(index));
      selection_kind = 1;
    }
  }
  std::set<int> ids;
  if (selection_kind == 1) {
    for (const auto& [p, s] : keys)
      if (s == -1) ids.insert(p);
    hooks.picking->SetSelection(SelectionMode::Part, ids, 0);
  } else if (selection_kind == 2) {
    const KestMesh& mesh = session.read().m_model;
    for (const auto& [p, s] : keys) {
      if (!KestUtil::in_range(p, mesh.m_parts.size())) continue;
      // A surface row stands for that surface in each component of the part. If part 4 has
      // components 10 and 11, the key {4, 2} selects two ids, entry 2 of each component's
      // surface_ids.
      for (int c : mesh.m_parts[std::size_t(p)].component_indices) {
        if (!KestUtil::in_range(c, mesh.m_components.size())) continue;
        const auto& surface_ids = mesh.m_components[std::size_t(c)].surface_ids;
        if (KestUtil::in_range(s, surface_ids.size())) ids.insert(surface_ids[std::size_t(s)]);
      }
    }
    hooks.picking->SetSelection(SelectionMode::Surface, ids, 0);
  } else {
    // An emptied selection keeps the picking in the mode it came from: surface mode after surface
    // rows, otherwise part mode.
    hooks.picking->SetSelection(kind_at_start == 2 ? SelectionMode::Surface : SelectionMode::Part, {}, 0);
  }
  updateButtons();
  blockSignals(false);
}

// Selects the part rows that are currently listed, so hidden assigned parts stay out while blocked
// rows are included. Keys, tree and picking are filled here directly because the selection signal
// is blocked.
void UiParts::selectAll() {
  if (!model) return;
  blockSignals(true);
  QItemSelectionModel* sm = view->selectionModel();
  sm->clearSelection();
  selection_kind = 1;
  keys.clear();
  std::set<int> ids;
  for (int r = 0; r < model->rowCount(); ++r) {
    const int p = model->item(r, 0)->data(kIndexRole).toInt();
    keys.insert({p, -1});
    ids.insert(p);
    sm->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  if (hooks.picking) hooks.picking->SetSelection(SelectionMode::Part, ids, 0);
  updateButtons();
  blockSignals(false);
  if (model->rowCount() == 1) view->setCurrentIndex(model->index(0, 0));
  Q_EMIT model->layoutChanged();
}

// The opposite direction of selectionChanged(): takes the 3D picking as given and selects the
// matching rows. In modes other than part and surface the tree selection ends up empty.
void UiParts::syncSelection() {
  if (!model || !hooks.picking) return;
  blockSignals(true);
  const Picking& picking = *hooks.picking;
  QItemSelectionModel* sm = view->selectionModel();
  sm->clearSelection();
  selection_kind = 0;
  keys.clear();
  QModelIndex remembered_part, remembered_surface;
  const KestMesh& mesh = session.read().m_model;
  if (picking.IsMode(SelectionMode::Part)) {
    const std::set<int>& parts = picking.GetSelectedParts();
    for (int r = 0; r < model->rowCount(); ++r) {
      const int p = model->item(r, 0)->data(kIndexRole).toInt();
      if (!parts.count(p)) continue;
      sm->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      keys.insert({p, -1});
      if (parts.size() == 1) remembered_part = model->index(r, 0);
    }
    if (!keys.empty()) selection_kind = 1;
  } else if (picking.IsMode(SelectionMode::Surface)) {
    for (int id : picking.GetSelectedSurfaces()) {
      if (!KestUtil::in_range(id, mesh.m_global_surfaces.size())) continue;
      // A global surface id leads to a component and a surface position, and the component to its
      // part. The same surface picked on two components of one part therefore gives one key.
      const auto [c, k] = mesh.m_global_surfaces[std::size_t(id)];
      if (!KestUtil::in_range(c, mesh.m_components.size())) continue;
      keys.insert({mesh.m_components[std::size_t(c)].part_index, k});
    }
    for (int r = 0; r < model->rowCount(); ++r) {
      QStandardItem* top = model->item(r, 0);
      const int p = top->data(kIndexRole).toInt();
      for (int k = 0; k < top->rowCount(); ++k) {
        const int s = top->child(k, 0)->data(kIndexRole).toInt();
        // Only surfaces with a value of their own have a row. Keys of other picked surfaces are
        // kept without one, so the kind can be 2 with no row selected.
        if (!keys.count({p, s})) continue;
        const QModelIndex index = model->indexFromItem(top->child(k, 0));
        sm->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (keys.size() == 1) remembered_surface = index;
      }
    }
    if (!keys.empty()) selection_kind = 2;
  }
  blockSignals(false);
  const QModelIndex current = remembered_part.isValid() ? remembered_part : remembered_surface;
  // The view moves only when a single part or surface is selected. With Ctrl it just scrolls,
  // leaving the current row alone; otherwise the row becomes current with NoUpdate, which does not
  // change the selection. Signals are on again by now, so the view can follow.
  if (current.isValid()) {
    if (modifiers() & Qt::ControlModifier)
      view->scrollTo(current);
    else
      sm->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
  } else if (keys.empty()) {
    sm->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  Q_EMIT model->layoutChanged();
}

// ---- CTI assignment ----

void UiParts::setCti(int value) {
  // Assigns the value to the picked surfaces or parts, then clears the selection, all within one
  // undo union. Entries that may not take the value are skipped one by one, so a mixed selection
  // can be changed in part.
  Picking* picking = hooks.picking;
  if (!picking) return;
  const SelectionMode mode = picking->GetMode();
  auto [made_union, guard] = undo->StartUnion<UndoCtiUnion>(
      UndoCtiUnion::Hook([this](const std::set<int>& ids, bool surfaces) { onUndoRedo(ids, surfaces); }));
  // Takes the entries when undo->Add() returns no record, so the code below needs no second path.
  UndoCti scratch;
  UndoCti* record = undo->Add<UndoCti>();
  if (made_union) made_union->reported = record;
  UndoCti& cti = record ? *record : scratch;
  std::set<int> touched;
  bool rebuild = false;
  {
    QuorlitexCore::WritableSession handle = session.write();
    KestMesh& mesh = handle->m_model;
    // A part without components also counts as excluded, since the loop then finds nothing to
    // object.
    auto all_excluded = [&](const KestPart& p) {
      for (int c : p.component_indices)
        if (!mesh.is_component_excluded(c)) return false;
      return true;
    };
    if (mode == SelectionMode::Surface) {
      for (int id : picking->GetSelectedSurfaces()) {
        if (!KestUtil::in_range(id, mesh.m_global_surfaces.size())) continue;
        const auto [c, k] = mesh.m_global_surfaces[std::size_t(id)];
        if (!KestUtil::in_range(c, mesh.m_components.size())) continue;
        const int g = mesh.m_components[std::size_t(c)].part_index;
        if (!KestUtil::in_range(g, mesh.m_parts.size())) continue;
        KestPart& part = mesh.m_parts[std::size_t(g)];
        BrepSurfaceData* surface = part.mesh.surface_at(k);
        if (!surface) continue;
        if (part.is_special_part() && value != 0) continue;
        if (all_excluded(part)) continue;
        // A value equal to the part's own is stored as -1, so the surface follows the part from
        // then on. With a part at 600, assigning 600 to a surface at 175 stores -1.
        const int next = value == part.tag ? -1 : value;
        // Also catches the same surface picked through a second component of the part, so it is
        // recorded once.
        if (next == surface->attribute) continue;
        // ECAD parts may not cross between conductor and insulator: from 175 to 200 is allowed,
        // while 0 to 175 and 175 to 0 are refused. The check uses the part's value when the
        // surface has none.
        if (part.is_ecad_or_ecad_component()) {
          const int effective = surface->attribute == -1 ? part.tag : surface->attribute;
          if (effective == 0 || value == 0) continue;
        }
        // Rows must be rebuilt only when a surface row appears or vanishes: -1 to 175 needs it,
        // 175 to 200 just changes a text.
        rebuild |= (surface->attribute == -1) != (next == -1);
        cti.AddSurfaceChange(part, *surface, surface->attribute, next);
        surface->attribute = next;
        touched.insert(part.component_indices.begin(), part.component_indices.end());
      }
    } else if (mode == SelectionMode::Component || mode == SelectionMode::Part) {
      std::set<int> parts;
      // Values belong to parts, so picked components are mapped to their parts, each taken once.
      // The change then applies to all components of such a part, not just the picked ones.
      if (mode == SelectionMode::Component) {
        for (int c : picking->GetSelectedComponents())
          if (KestUtil::in_range(c, mesh.m_components.size())) parts.insert(mesh.m_components[std::size_t(c)].part_index);
      } else {
        parts = picking->GetSelectedParts();
      }
      for (int g : parts) {
        if (!KestUtil::in_range(g, mesh.m_parts.size())) continue;
        KestPart& part = mesh.m_parts[std::size_t(g)];
        if (mesh.IsPartInvalid(g) || mesh.IsSheetPart(g) || all_excluded(part)) continue;
        if ((part.is_special_part() && value != 0) || value == part.tag ||
            (part.is_ecad_or_ecad_component() && (part.tag == 0 || value == 0)))
          continue;
        cti.AddPartChange(part, part.tag, value);
        part.tag = value;
        // Surfaces whose own value now equals the part's fall back to -1. If a part at 175 with
        // one surface at 600 is set to 600, that surface loses its own value and its row. Surfaces
        // at -1 take on the new value without a change.
        if (value != -1) {
          for (BrepSurfaceData& surface : part.mesh.m_surfaces) {
            if (surface.attribute != value) continue;
            cti.AddSurfaceChange(part, surface, value, -1);
            surface.attribute = -1;
            rebuild = true;
          }
        }
        touched.insert(part.component_indices.begin(), part.component_indices.end());
      }
    }
    // The selection is cleared even if no value changed. The clearing is wrapped in an undo
    // operation of its own inside the open union, so undo brings back values and selection
    // together.
    if (mode != SelectionMode::None && mode != SelectionMode::Assembly && mode != SelectionMode::ElectricNet) {
      UndoOperation* step = picking->CreateUndoSelection();
      picking->ClearSelection();
      picking->FinishUndoSelection(step);
      // With the filter on, a part that has just been given a value must leave the list, which an
      // in-place update cannot do.
      if (ui.hideAssignedParts->isChecked() || rebuild) {
        rebuildParts();
      } else {
        updateParts();
        syncSelection();
      }
      updateButtons();
      if (hooks.assign_colors_for_selection) hooks.assign_colors_for_selection(touched);
    }
  }
}

// Enables the buttons by the same ECAD rule as setCti(), but for the selection as a whole: one
// conducting ECAD part is enough to disable the insulator button. Outside workflow step 2 all
// three are off.
void UiParts::updateButtons() {
  QAbstractButton* assign = ui.buttonInsulatorCTI;
  QAbstractButton* conductive = ui.buttonConductorCTI;
  QAbstractButton* cement = ui.buttonCemented;
  if (step() != 2 || !hooks.picking) {
    assign->setEnabled(false);
    conductive->setEnabled(false);
    cement->setEnabled(false);
    return;
  }
  const Picking& picking = *hooks.picking;
  const int v = ui.spinCTI->value();
  const KestMesh& mesh = session.read().m_model;
  bool nonconductive = false, differs = false, assign_blocked = false, conductive_blocked = false;
  // c is the stored value, which is -1 for a surface that follows its part, and effective is the
  // value that applies to it. Blocked and excluded parts have no say.
  auto consider = [&](int g, int c, int effective) {
    if (!KestUtil::in_range(g, mesh.m_parts.size())) return;
    if (part_blocked(g) || part_excluded(g)) return;
    const KestPart& part = mesh.m_parts[std::size_t(g)];
    if (c != 0) nonconductive = true;
    if (c != v) differs = true;
    if (part.is_ecad_or_ecad_component()) (effective == 0 ? assign_blocked : conductive_blocked) = true;
  };
  if (picking.IsMode(SelectionMode::Part)) {
    for (int g : picking.GetSelectedParts())
      if (KestUtil::in_range(g, mesh.m_parts.size())) consider(g, mesh.m_parts[std::size_t(g)].tag, mesh.m_parts[std::size_t(g)].tag);
  } else if (picking.IsMode(SelectionMode::Component)) {
    for (int c : picking.GetSelectedComponents()) {
      if (!KestUtil::in_range(c, mesh.m_components.size())) continue;
      const int g = mesh.m_components[std::size_t(c)].part_index;
      if (KestUtil::in_range(g, mesh.m_parts.size())) consider(g, mesh.m_parts[std::size_t(g)].tag, mesh.m_parts[std::size_t(g)].tag);
    }
  } else if (picking.IsMode(SelectionMode::Surface)) {
    for (int id : picking.GetSelectedSurfaces()) {
      if (!KestUtil::in_range(id, mesh.m_global_surfaces.size())) continue;
      const auto [c, k] = mesh.m_global_surfaces[std::size_t(id)];
      if (!KestUtil::in_range(c, mesh.m_components.size())) continue;
      const int g = mesh.m_components[std::size_t(c)].part_index;
      if (!KestUtil::in_range(g, mesh.m_parts.size())) continue;
      const KestPart& part = mesh.m_parts[std::size_t(g)];
      const BrepSurfaceData* s = part.mesh.surface_at(k);
      const int own = s ? s->attribute : -1;
      consider(g, own, own == -1 ? part.tag : own);
    }
  }
  // With ordinary parts at 0 and 600 and the spin box at 600, the part at 0 sets differs and the
  // part at 600 sets nonconductive, so both buttons are enabled.
  assign->setEnabled(differs && !assign_blocked);
  conductive->setEnabled(nonconductive && !conductive_blocked);
  cement->setEnabled(picking.IsMode(SelectionMode::Component) && picking.GetSelectedComponents().size() > 1);
}

// Brings the tree in line after undo or redo has written the values. If rows may come or go, the
// picking selection is copied first, the tree rebuilt, the selection set again and mirrored back
// into the new rows. Otherwise the cells are updated in place.
void UiParts::onUndoRedo(const std::set<int>& components, bool surfaces_changed) {
  if (ui.hideAssignedParts->isChecked() || surfaces_changed) {
    if (hooks.picking) {
      const SelectionMode mode = hooks.picking->GetMode();
      const std::set<int> copy = mode == SelectionMode::Assembly ? hooks.picking->GetSelectedAssemblies()
                                                                  : hooks.picking->GetSelected();
      rebuildParts();
      hooks.picking->SetSelection(mode, copy, 3);
    } else {
      rebuildParts();
    }
    syncSelection();
    updateButtons();
  } else {
    updateParts();
  }
  if (hooks.assign_colors_for_selection) hooks.assign_colors_for_selection(components);
}

// Checks a changed cell and either stores it in the session or writes the old text back. Signals
// are blocked so that setText() does not call this method again, and each return path must lift
// the block.
void UiParts::itemChanged(QStandardItem* item) {
  if (!item || !model) return;
  blockSignals(true);
  const KestMesh& read = session.read().m_model;
  const bool child = item->parent() != nullptr;
  const int part_index = child ? item->parent()->data(kIndexRole).toInt() : item->data(kIndexRole).toInt();
  if (!KestUtil::in_range(part_index, read.m_parts.size()) || item->column() == 1) {
    blockSignals(false);
    return;
  }
  if (item->column() == 0 && !child) {
    // Rename: printable ASCII and unique among the parts.
    const QString text = item->text();
    const std::string name = text.toStdString();
    // The class spans space to tilde, which is the printable ASCII range. An empty name matches as
    // well.
    static const QRegularExpression ascii(QStringLiteral("^[ -~]*$"));
    bool taken = false;
    for (std::size_t i = 0; i < read.m_parts.size(); ++i)
      if (int(i) != part_index && read.m_parts[i].name == name) taken = true;
    const bool valid = ascii.match(text).hasMatch();
    if (valid && !taken) {
      QuorlitexCore::WritableSession handle = session.write();
      handle->m_model.m_parts[std::size_t(part_index)].name = name;
      // Lifted before the hook, so that code called from it works with live signals.
      blockSignals(false);
      if (hooks.rebuild_cementations) hooks.rebuild_cementations();
      return;
    }
    item->setText(QString::fromStdString(read.m_parts[std::size_t(part_index)].name));
    KestUtil::get_logger()->log_warning(
        L"Quorlitex", L"Part name '" + KestUtil::from_qstring(text) +
                          (valid ? L"' is already in use!" : L"' is invalid: only ASCII characters are allowed!"));
    blockSignals(false);
    return;
  }
  if (item->column() != 2) {
    blockSignals(false);
    return;
  }
  bool ok = false;
  const int w = item->text().toInt(&ok, 10);
  std::set<int> touched;
  bool rebuild = false;
  bool accepted = false;
  {
    QuorlitexCore::WritableSession handle = session.write();
    KestMesh& mesh = handle->m_model;
    KestPart& part = mesh.m_parts[std::size_t(part_index)];
    // Allowed are -1 (no value) to 1000. "abc" and "1001" both end up refused, and the old value
    // returns to the cell.
    ok = ok && w >= -1 && w <= 1000;
    if (child) {
      BrepSurfaceData* surface = part.mesh.surface_at(item->data(kIndexRole).toInt());
      if (surface && ok && !(part.is_special_part() && w != 0) && w != surface->attribute) {
        const int effective = surface->attribute == -1 ? part.tag : surface->attribute;
        if (!(part.is_ecad_or_ecad_component() && (effective == 0 || w == 0))) {
          // The guard lives to the end of this block, so the undo step holds only the value
          // change, without a selection change as in setCti().
          auto [made_union, guard] = undo->StartUnion<UndoCtiUnion>(
              UndoCtiUnion::Hook([this](const std::set<int>& ids, bool s) { onUndoRedo(ids, s); }));
          UndoCti scratch;
          UndoCti* record = undo->Add<UndoCti>();
          if (made_union) made_union->reported = record;
          // As in setCti(), the part's own value is stored as -1: typing 175 for a surface of a
          // part at 175 removes the surface's value, and the rebuild removes its row.
          const int next = w == part.tag ? -1 : w;
          rebuild = (surface->attribute == -1) != (next == -1);
          (record ? *record : scratch).AddSurfaceChange(part, *surface, surface->attribute, next);
          surface->attribute = next;
          touched.insert(part.component_indices.begin(), part.component_indices.end());
          accepted = true;
        }
      }
      if (!accepted && surface) item->setText(QString::number(surface->attribute));
    } else {
      // Refuses invalid and sheet parts, a value other than 0 on special parts, an unchanged
      // value, and an ECAD part's change from or to 0.
      const bool refused = !ok || mesh.IsPartInvalid(part_index) || mesh.IsSheetPart(part_index) ||
                           (part.is_special_part() && w != 0) || w == part.tag ||
                           (part.is_ecad_or_ecad_component() && (part.tag == 0 || w == 0));
      if (!refused) {
        auto [made_union, guard] = undo->StartUnion<UndoCtiUnion>(
            UndoCtiUnion::Hook([this](const std::set<int>& ids, bool s) { onUndoRedo(ids, s); }));
        UndoCti scratch;
        UndoCti* record = undo->Add<UndoCti>();
        if (made_union) made_union->reported = record;
        UndoCti& cti = record ? *record : scratch;
        cti.AddPartChange(part, part.tag, w);
        part.tag = w;
        // Surfaces that already had the new value now follow the part, recorded in the same undo
        // step.
        if (w != -1) {
          for (BrepSurfaceData& surface : part.mesh.m_surfaces) {
            if (surface.attribute != w) continue;
            cti.AddSurfaceChange(part, surface, w, -1);
            surface.attribute = -1;
            rebuild = true;
          }
        }
        touched.insert(part.component_indices.begin(), part.component_indices.end());
        accepted = true;
      } else {
        item->setText(QString::number(part.tag));
      }
    }
    blockSignals(false);
    if (accepted) {
      if (hooks.assign_colors_for_selection) hooks.assign_colors_for_selection(touched);
      // A rebuild deletes the rows, including the item this call was made for, so item must not be
      // used after this point.
      if (ui.hideAssignedParts->isChecked() || rebuild)
        rebuildParts();
      else
        updateParts();
    }
  }
}

}  // namespace quorlitex
