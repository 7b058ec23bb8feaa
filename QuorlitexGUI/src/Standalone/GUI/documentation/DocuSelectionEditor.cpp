// The check lists of parts and attributes that the report tables list.

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "foundation/text/QtText.h"

namespace quorlitex {
namespace {

// Builds the check list of a selection element, fills it from the session's mesh and answers which
// entries are checked. Column 0 holds the check box, column 1 the name and, in a part list, column
// 2 the CTI text. The rows and their check states live in model_, which the view only displays, so
// the queries at the end read the model and work without an editor. Rows of a part list carry
// their part index under kPartRole, which ties a row back to the mesh.
constexpr int kPartRole = Qt::UserRole + 1;

// Yields null when there is no host or no session. The result points into the session's own mesh,
// so callers fetch it afresh in each call instead of keeping it.
const KestGeometry::KestMesh* session_model() {
  DocuHost* h = docu_host();
  const QuorlitexCore::ActiveSession* s = h != nullptr ? h->session() : nullptr;
  return s != nullptr ? &s->get_session().m_model : nullptr;
}

// New rows start checked, so a freshly built list includes everything. The item has no owner until
// appendRow hands it to the model.
QStandardItem* check_item() {
  auto* item = new QStandardItem;
  item->setEditable(false);
  item->setCheckable(true);
  item->setCheckState(Qt::Checked);
  return item;
}

QStandardItem* text_item(const QString& text) {
  auto* item = new QStandardItem(text);
  item->setEditable(false);
  return item;
}

// Distinct attribute names with a non-empty value, in ascending UTF-16 order.
void add_attributes(std::set<QString>& names, const std::vector<KestGeometry::PartAttribute>& attributes) {
  // The set belongs to the caller, so calling this for one part after another merges their names,
  // and a key that several parts share appears once.
  for (const auto& a : attributes)
    if (!a.value.empty())
      names.insert(KestUtil::to_qstring(a.key));
}

// The part's own CTI and, when faces carry their own, " (Surfaces: ...)".
QString cti_text(const KestGeometry::KestPart& part) {
  const int own = part.tag;
  std::set<int> faces;
  // A face counts only if its attribute is zero or more and differs from the part's own. With an
  // own value of 2 and faces -1, 2 and 3, only 3 remains and the text is "2 (Surfaces: 3)".
  for (const auto& s : part.mesh.m_surfaces)
    if (s.attribute >= 0 && s.attribute != own) faces.insert(s.attribute);
  QString text = QString::number(own);
  if (faces.empty()) return text;
  if (faces.size() == 1) return text + QStringLiteral(" (Surfaces: ") + QString::number(*faces.begin()) + QStringLiteral(")");
  // Only the lowest and highest values are shown. Faces 0, 3 and 5 on a part with value 1 give "1
  // (Surfaces: 0 - 5)", so the range does not say that each value inside it occurs.
  return text + QStringLiteral(" (Surfaces: ") + QString::number(*faces.begin()) + QStringLiteral(" - ") +
         QString::number(*faces.rbegin()) + QStringLiteral(")");
}

}  // namespace

// Creates a new view on each call but reuses an existing model_, so check marks set earlier
// reappear when the editor is built again.
void DocuSelection::build_editor(QVBoxLayout* layout) {
  auto* view = new QTreeView;
  view_ = view;
  view->header()->setVisible(true);
  view->setIndentation(5);
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->header()->setStretchLastSection(false);
  view->header()->setSectionsMovable(false);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  // Remembered here because model_ is set just below. Only a new model is filled at the end;
  // refilling an old one would reset its check marks.
  const bool created = model_ == nullptr;
  if (created) {
    const bool parts = role() == DocuRole::PartSelection;
    model_ = std::make_unique<QStandardItemModel>(0, parts ? 3 : 2);
    QStringList headers{QStringLiteral("Include"), parts ? QStringLiteral("Part") : QStringLiteral("Attribute")};
    if (parts) headers.append(QStringLiteral("CTI Value"));
    model_->setHorizontalHeaderLabels(headers);
  }
  // The view does not take ownership of the model. This call also has to precede the sizing of
  // single columns below, since the header has no sections until a model is set.
  view->setModel(model_.get());
  // The stored pointers belong to the buttons of an earlier editor; the loop below adds the new
  // ones.
  buttons_.clear();
  QObject::connect(view, &QTreeView::customContextMenuRequested, view, docu_slot(view, [this](const QPoint& at) {
                     if (role() != DocuRole::PartSelection || !view_) return;
                     const QModelIndexList rows = view_->selectionModel()->selectedRows();
                     // Both flags can be set. One checked and one unchecked row in the selection
                     // offer Exclude as well as Include, and each entry then applies to all
                     // selected rows.
                     bool any_checked = false, any_unchecked = false;
                     for (const QModelIndex& i : rows) {
                       const bool on = model_->item(i.row(), 0)->checkState() == Qt::Checked;
                       (on ? any_checked : any_unchecked) = true;
                     }
                     QMenu menu;
                     // The rows are captured by value, so the menu entries act on the selection as
                     // it was when the menu opened.
                     const auto set_rows = [this, rows](Qt::CheckState state) {
                       for (const QModelIndex& i : rows) model_->item(i.row(), 0)->setCheckState(state);
                     };
                     if (any_checked)
                       QObject::connect(menu.addAction(docu_icon(QStringLiteral("visibility_excluded")), QStringLiteral("Exclude")),
                                        &QAction::triggered, &menu, [set_rows] { set_rows(Qt::Unchecked); });
                     if (any_unchecked)
                       QObject::connect(menu.addAction(docu_icon(QStringLiteral("button_add")), QStringLiteral("Include")),
                                        &QAction::triggered, &menu, [set_rows] { set_rows(Qt::Checked); });
                     // With no row selected neither flag is set and no menu appears. The position
                     // arrives in viewport coordinates, hence the mapping through the viewport and
                     // not the view, which would be off by the header's height.
                     if (!menu.actions().isEmpty()) menu.exec(view_->viewport()->mapToGlobal(at));
                   }));
  view->header()->setSectionResizeMode(0, QHeaderView::Fixed);
  view->header()->resizeSection(0, 80);
  view->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  auto* line = new QHBoxLayout;
  line->addWidget(view);
  if (role() == DocuRole::PartSelection) {
    view->header()->setSectionResizeMode(2, QHeaderView::Fixed);
    view->header()->resizeSection(2, 160);
    auto* column = new QVBoxLayout;
    const char* texts[] = {"Select All", "Deselect All", "Deselect Fully Conductive Parts",
                           "Select from Visibility State"};
    // The index of a text is the action number passed to apply_selection_action, so the order of
    // the texts must match the cases there.
    for (int i = 0; i < 4; ++i) {
      auto* b = new QPushButton(QString::fromLatin1(texts[i]));
      QObject::connect(b, &QPushButton::clicked, b, docu_slot(b, [this, i] { apply_selection_action(i); }));
      buttons_.push_back(b);
      column->addWidget(b);
    }
    column->addStretch();
    line->addLayout(column);
  }
  layout->addLayout(line);
  if (created) rebuild_list();
}

// Discards the rows and their check marks and starts again with everything checked. Without a mesh
// the list ends up empty.
void DocuSelection::rebuild_list() {
  if (!model_) return;
  {
    // Silences the view and the model while rows are replaced. The inner scope ends the blocking
    // before layoutChanged is emitted below; otherwise that signal would be swallowed too.
    const QSignalBlocker b1(view_.data()), b3(model_.get());
    model_->removeRows(0, model_->rowCount());
    const KestGeometry::KestMesh* mesh = session_model();
    if (mesh != nullptr) {
      std::set<QString> names;
      switch (role()) {
        case DocuRole::PartSelection:
          for (std::size_t i = 0; i < mesh->m_parts.size(); ++i) {
            const KestGeometry::KestPart& part = mesh->m_parts[i];
            // Skipped parts make row numbers and part indices drift apart. If part 1 of parts 0 to
            // 2 is skipped, row 1 holds part 2, which is why the index is stored with the row.
            if (part.is_ecad_or_ecad_component() || mesh->are_all_part_components_excluded(static_cast<int>(i)))
              continue;
            QStandardItem* check = check_item();
            QStandardItem* name = text_item(QString::fromStdString(part.name));
            // Both items carry the index because refresh_part_names reads it from column 1, while
            // the selection actions and is_part_selected read it from column 0.
            check->setData(static_cast<int>(i), kPartRole);
            name->setData(static_cast<int>(i), kPartRole);
            model_->appendRow({check, name, text_item(cti_text(part))});
          }
          break;
        case DocuRole::PartAttributes:
        case DocuRole::InvolvedComponentAttributes:
          // This entry has to be row 0, because checked_attributes takes the first row as the part
          // name switch and not as an attribute.
          if (role() == DocuRole::InvolvedComponentAttributes)
            model_->appendRow({check_item(), text_item(QStringLiteral("Part Name"))});
          for (const auto& part : mesh->m_parts) add_attributes(names, part.attributes);
          break;
        case DocuRole::AssemblyAttributeSelection:
          // Only the first assembly supplies attributes.
          if (!mesh->m_assemblies.empty()) add_attributes(names, mesh->m_assemblies.front().m_attributes);
          break;
        default:
          break;
      }
      // For a part list the set is still empty, so this adds nothing there.
      for (const QString& n : names) model_->appendRow({check_item(), text_item(n)});
    }
  }
  Q_EMIT model_->layoutChanged();
}

// Updates the texts in place and so keeps the check marks, which rebuild_list would reset.
void DocuSelection::refresh_part_names() {
  if (!model_ || role() != DocuRole::PartSelection) return;
  const KestGeometry::KestMesh* mesh = session_model();
  if (mesh == nullptr) return;
  {
    const QSignalBlocker b(model_.get());
    for (int r = 0; r < model_->rowCount(); ++r) {
      QStandardItem* name = model_->item(r, 1);
      const int part = name->data(kPartRole).toInt();
      // A row whose stored index is now out of range keeps its old text.
      if (part >= 0 && static_cast<std::size_t>(part) < mesh->m_parts.size())
        name->setText(QString::fromStdString(mesh->m_parts[static_cast<std::size_t>(part)].name));
    }
  }
  Q_EMIT model_->layoutChanged();
}

// The action is the button's position: 0 selects all, 1 deselects all, 2 unchecks by CTI value and
// 3 follows a visibility state.
void DocuSelection::apply_selection_action(int action) {
  if (role() != DocuRole::PartSelection || !model_) return;
  const KestGeometry::KestMesh* mesh = session_model();
  const auto part_of = [&](int r) -> const KestGeometry::KestPart* {
    const int p = model_->item(r, 0)->data(kPartRole).toInt();
    return mesh != nullptr && p >= 0 && static_cast<std::size_t>(p) < mesh->m_parts.size()
               ? &mesh->m_parts[static_cast<std::size_t>(p)]
               : nullptr;
  };
  switch (action) {
    case 0:
    case 1:
      for (int r = 0; r < model_->rowCount(); ++r)
        model_->item(r, 0)->setCheckState(action == 0 ? Qt::Checked : Qt::Unchecked);
      break;
    case 2:
      for (int r = 0; r < model_->rowCount(); ++r) {
        const KestGeometry::KestPart* part = part_of(r);
        // Only rows of parts with tag 0 can change here, and they are only ever unchecked. A tag 0
        // part with faces -1 and 0 is unchecked; one face with attribute 2 is enough to leave its
        // row as it was.
        if (part == nullptr || part->tag != 0) continue;
        const bool insulating_face = std::any_of(part->mesh.m_surfaces.begin(), part->mesh.m_surfaces.end(),
                                                 [](const auto& s) { return s.attribute >= 1; });
        if (!insulating_face) model_->item(r, 0)->setCheckState(Qt::Unchecked);
      }
      break;
    case 3: {
      DocuHost* h = docu_host();
      const QuorlitexCore::ActiveSession* s = h != nullptr ? h->session() : nullptr;
      if (s == nullptr) return;
      const auto& states = s->get_session().get_visibility_states();
      std::vector<QString> names;
      // The names keep the order of the states, so the chosen position indexes both lists.
      for (const auto& st : states)
        names.push_back(KestUtil::to_qstring(st.name));
      const std::optional<int> chosen =
          Base::getItem(h->dialog(), QStringLiteral("Select from Visibility State:"), names);
      // Without a valid choice the check marks stay untouched.
      if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= states.size()) return;
      const auto& state = states[static_cast<std::size_t>(*chosen)];
      for (int r = 0; r < model_->rowCount(); ++r) {
        const KestGeometry::KestPart* part = part_of(r);
        // Unlike action 2, this sets every row one way or the other. One visible component is
        // enough to check a part; components that the state does not list count as not visible,
        // and a row without a valid part is unchecked.
        bool visible = false;
        if (part != nullptr)
          for (int component : part->component_indices)
            for (const auto& v : state.components)
              if (v.index == component && v.visible) visible = true;
        model_->item(r, 0)->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
      }
      break;
    }
    default:
      break;
  }
}

// Appends to the list without clearing it, and returns the shown text of column 1, not part
// indices.
void DocuSelection::checked_names(QStringList& out) const {
  if (!model_) return;
  for (int r = 0; r < model_->rowCount(); ++r)
    if (model_->item(r, 0)->checkState() == Qt::Checked) out.append(model_->item(r, 1)->text());
}

// Expects a list whose row 0 is the "Part Name" entry, as built for the involved components; in
// another list the first attribute would be taken for that switch. Without any rows the part name
// counts as included.
void DocuSelection::checked_attributes(bool& include_part_name, QStringList& out) const {
  include_part_name = true;
  if (!model_ || model_->rowCount() == 0) return;
  include_part_name = model_->item(0, 0)->checkState() == Qt::Checked;
  for (int r = 1; r < model_->rowCount(); ++r)
    if (model_->item(r, 0)->checkState() == Qt::Checked) out.append(model_->item(r, 1)->text());
}

// Parts without a row count as selected, including those that rebuild_list left out, and so do all
// parts before a model exists.
bool DocuSelection::is_part_selected(int part_index) const {
  if (!model_) return true;
  for (int r = 0; r < model_->rowCount(); ++r)
    if (model_->item(r, 0)->data(kPartRole).toInt() == part_index &&
        model_->item(r, 0)->data(kPartRole).isValid())
      return model_->item(r, 0)->checkState() == Qt::Checked;
  return true;
}

}  // namespace quorlitex
