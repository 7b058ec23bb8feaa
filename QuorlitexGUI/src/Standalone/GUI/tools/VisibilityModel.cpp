/*
 * Shows the session's assemblies, components and virtual nets as a Qt tree with check columns for
 * hidden, transparent and excluded, and turns checks and renames into session edits. Rows keep an
 * index into the session's lists and read their values live, so a changed state needs no Rebuild,
 * while a changed list does. Items answer to small role numbers of their own (0 value, 1 index, 2
 * item type, 3 tool tip), which the model translates from Qt's roles. Visibility and exclusion
 * edits run inside a recorder that compares the state before and after and adds one undo step.
 */
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityModel.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Meta/ComponentMembership.h"
#include "QuorlitexCore/src/Meta/SessionQueries.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

using QuorlitexCore::ActiveSession;
using QuorlitexCore::VisibilityState;

// Written as a fixed 32-bit number, so the stream layout does not depend on the enum's underlying
// type.
QDataStream& operator<<(QDataStream& out, VisibilityItemType type) {
  return out << static_cast<qint32>(type);
}

QDataStream& operator>>(QDataStream& in, VisibilityItemType& type) {
  qint32 value = 0;
  in >> value;
  // The number is cast as read; one outside the enum is not rejected here.
  type = static_cast<VisibilityItemType>(value);
  return in;
}

// Runs in the constructor of each model; Qt accepts repeated registration of the same type.
void register_visibility_item_type() { qRegisterMetaType<VisibilityItemType>("quorlitex::VisibilityItemType"); }

namespace {

const VisibilityState& current_state(const ActiveSession& session) {
  return session.read().m_session_view.get_visibility_state();
}

const std::vector<KestElectrics::ElectricNet>& current_nets(const ActiveSession& session) {
  return session.read().current_domain().electric_nets_const().nets();
}

QVariant type_value(VisibilityItemType type) { return QVariant::fromValue(type); }

// What one edit may change.
struct VisibilitySnapshot {
  // Bits are stored by position in the session's lists. Inside an undo step an empty vector means
  // that this property did not change.
  std::vector<bool> component_visible;
  std::vector<bool> component_transparent;
  std::vector<bool> net_visible;
  std::vector<bool> net_transparent;
  std::vector<bool> excluded;
};

// Visible and transparent come from the view state, excluded from the mesh. The lists are read
// separately, so their lengths need not agree.
VisibilitySnapshot capture(const ActiveSession& active) {
  const QuorlitexCore::Session& session = active.read();
  const VisibilityState& state = session.m_session_view.get_visibility_state();
  VisibilitySnapshot s;
  for (const auto& v : state.components) {
    s.component_visible.push_back(v.visible);
    s.component_transparent.push_back(v.transparent);
  }
  for (const auto& v : state.virtual_nets) {
    s.net_visible.push_back(v.visible);
    s.net_transparent.push_back(v.transparent);
  }
  const std::size_t count = session.m_model.m_components.size();
  for (std::size_t c = 0; c < count; ++c) s.excluded.push_back(session.m_model.is_component_excluded(int(c)));
  return s;
}

// Compares whole lists: {1,0} against {1,1} keeps both complete, while equal lists are emptied, so
// that undoing a transparency edit leaves visibility alone.
void drop_unchanged(std::vector<bool>& before, std::vector<bool>& after) {
  if (before == after) {
    before.clear();
    after.clear();
  }
}

void write_bits(VisibilityState& state, const VisibilitySnapshot& s) {
  auto apply = [](auto& list, const std::vector<bool>& bits, auto member) {
    // Stops at the shorter list. An emptied vector therefore writes nothing, and entries beyond
    // the end of the snapshot keep their present value.
    for (std::size_t i = 0; i < list.size() && i < bits.size(); ++i) list[i].*member = bits[i];
  };
  using V = QuorlitexCore::Visibility;
  apply(state.components, s.component_visible, &V::visible);
  apply(state.components, s.component_transparent, &V::transparent);
  apply(state.virtual_nets, s.net_visible, &V::visible);
  apply(state.virtual_nets, s.net_transparent, &V::transparent);
}

// One step holding both states. The session is not owned and has to outlive the step.
class VisibilityUndoOperation final : public UndoOperation {
 public:
  VisibilityUndoOperation(VisibilitySnapshot before_, VisibilitySnapshot after_, ActiveSession* session)
      : before(std::move(before_)), after(std::move(after_)), session(session) {
    drop_unchanged(before.component_visible, after.component_visible);
    drop_unchanged(before.component_transparent, after.component_transparent);
    drop_unchanged(before.net_visible, after.net_visible);
    drop_unchanged(before.net_transparent, after.net_transparent);
    drop_unchanged(before.excluded, after.excluded);
  }
  ~VisibilityUndoOperation() override = default;

  void undo() override {
    // Copied before the exclusion is reverted and written back after it, so a visibility change
    // made by exclude_components itself does not survive the undo.
    VisibilityState copy = current_state(*session);
    const auto a = std::count(after.excluded.begin(), after.excluded.end(), true);
    const auto b = std::count(before.excluded.begin(), before.excluded.end(), true);
    auto handle = session->write();
    // One edit moves its components in one direction, so the counts tell which. If the edit
    // included two excluded components, b is 2 and a is 0, and undo excludes them again. After a
    // plain visibility edit both counts are 0 and the set of changed components is empty.
    QuorlitexCore::exclude_components(*handle, changed_components(), b >= a);
    write_bits(copy, before);
    handle->m_session_view.set_visibility_state(std::move(copy));
  }

  void redo() override {
    VisibilityState copy = current_state(*session);
    write_bits(copy, after);
    auto handle = session->write();
    // Reverse order to undo: the visibility state goes in first and the exclusion follows, so
    // whatever exclude_components does to the state remains.
    handle->m_session_view.set_visibility_state(std::move(copy));
    const auto a = std::count(after.excluded.begin(), after.excluded.end(), true);
    const auto b = std::count(before.excluded.begin(), before.excluded.end(), true);
    // Exact opposite of the test in undo: an edit that excluded two components gives a = 2 and b =
    // 0, and they are excluded again.
    QuorlitexCore::exclude_components(*handle, changed_components(), b < a);
  }

 private:
  // Empty when drop_unchanged has cleared the exclusion bits, which turns the exclude_components
  // call into one for no components.
  std::set<int> changed_components() const {
    std::set<int> changed;
    for (std::size_t i = 0; i < before.excluded.size() && i < after.excluded.size(); ++i)
      if (before.excluded[i] != after.excluded[i]) changed.insert(int(i));
    return changed;
  }

  VisibilitySnapshot before;
  VisibilitySnapshot after;
  ActiveSession* session;
};

// One edit's undo step: the state before is taken at construction, the step is recorded when
// the scope ends, also when an exception leaves it.
class VisibilityUndoRecorder {
 public:
  VisibilityUndoRecorder(ActiveSession& session, UndoManager& undo)
      : session(session), undo(undo), before(capture(session)) {}
  // A copy would record the same edit a second time when it is destroyed.
  VisibilityUndoRecorder(const VisibilityUndoRecorder&) = delete;
  VisibilityUndoRecorder& operator=(const VisibilityUndoRecorder&) = delete;
  ~VisibilityUndoRecorder() {
    try {
      VisibilitySnapshot after = capture(session);
      // While the undo manager is blocked, as in the virtual-net edit mode, the edit itself stays
      // but no step is recorded for it.
      if (undo.IsBlocked()) return;
      undo.Add<VisibilityUndoOperation>(std::move(before), std::move(after), &session);
    } catch (...) {
      // A destructor must not throw; the edit's own exception is on its way out already.
    }
  }

 private:
  ActiveSession& session;
  UndoManager& undo;
  VisibilitySnapshot before;
};

}  // namespace

// --- items ---

VisibilityTreeItem::~VisibilityTreeItem() {
  // Every descendant is emptied before it goes, so no destructor reaches further down.
  std::vector<std::unique_ptr<VisibilityTreeItem>> doomed = std::move(children);
  while (!doomed.empty()) {
    std::unique_ptr<VisibilityTreeItem> item = std::move(doomed.back());
    doomed.pop_back();
    for (auto& child : item->children) doomed.push_back(std::move(child));
    // The moved-from pointers are null, so this frees nothing; the item then ends childless at the
    // close of the loop pass. Deep nesting thus costs list entries instead of stack.
    item->children.clear();
  }
}

// Null for a row out of range, which index() turns into an invalid index.
VisibilityTreeItem* VisibilityTreeItem::Child(int row) const {
  return KestUtil::in_range(row, children.size()) ? children[std::size_t(row)].get() : nullptr;
}

// Searches the parent's list, so the cost grows with the number of siblings. The root, which has
// no parent, reports 0.
int VisibilityTreeItem::Row() const {
  if (!parent) return 0;
  for (std::size_t i = 0; i < parent->children.size(); ++i)
    if (parent->children[i].get() == this) return int(i);
  return 0;
}

VisibilityTreeHeaderItem::VisibilityTreeHeaderItem(const QtResources& resources)
    : hidden_icon(resources.icon(QStringLiteral("visibility_hidden"))),
      transparent_icon(resources.icon(QStringLiteral("visibility_transparent"))),
      excluded_icon(resources.icon(QStringLiteral("visibility_excluded"))) {}

// The root item doubles as the header: headerData asks it for the title of column 0 and the icons
// of the other columns, all under role 0.
QVariant VisibilityTreeHeaderItem::data(const ActiveSession&, int column, int role) const {
  if (role == 2) return type_value(Header);
  if (role != 0) return {};
  switch (column) {
    case 0: return QStringLiteral("Component");
    case 1: return hidden_icon;
    case 2: return transparent_icon;
    case 3: return excluded_icon;
    default: return {};
  }
}

QVariant AssemblyVisibilityItem::data(const ActiveSession& session, int column, int role) const {
  if (column != 0) return {};
  switch (role) {
    case 0: {
      const auto& assemblies = session.read().m_model.m_assemblies;
      // The list may have shrunk since the last Rebuild; a stale row then shows an empty name.
      if (!KestUtil::in_range(index, assemblies.size())) return {};
      return QString::fromStdString(assemblies[std::size_t(index)].name());
    }
    case 1: return QVariant::fromValue(static_cast<unsigned>(index));
    case 2: return type_value(Assembly);
    default: return {};
  }
}

// The attributes belong to the part that the component refers to, so components of the same part
// share one tip. Empty values are skipped, and an index out of range gives an empty string.
QString component_tool_tip(const ActiveSession& session, int component) {
  const KestGeometry::KestMesh& mesh = session.read().m_model;
  if (!KestUtil::in_range(component, mesh.m_components.size())) return {};
  const int part = mesh.m_components[std::size_t(component)].part_index;
  if (!KestUtil::in_range(part, mesh.m_parts.size())) return {};
  QString tip;
  for (const auto& attribute : mesh.m_parts[std::size_t(part)].attributes) {
    if (attribute.value.empty()) continue;
    // Keys and values are escaped because the tip is rich text, where a "<" in an attribute would
    // be taken as markup.
    tip += QStringLiteral("<dl><dt>") + KestUtil::to_qstring(attribute.key).toHtmlEscaped() +
           QStringLiteral(":</dt><dd style=\"margin-left: 10px;\">") +
           KestUtil::to_qstring(attribute.value).toHtmlEscaped() + QStringLiteral("</dd></dl>");
  }
  return tip;
}

QVariant ComponentVisibilityItem::data(const ActiveSession& session, int column, int role) const {
  switch (role) {
    case 0: {
      const QuorlitexCore::Session& s = session.read();
      switch (column) {
        case 0: {
          const auto& components = s.m_model.m_components;
          if (!KestUtil::in_range(index, components.size())) return {};
          return QString::fromStdString(components[std::size_t(index)].effective_name(s.m_model.m_parts));
        }
        // The column means hidden while the state stores visible, hence the negation; setData
        // negates once more on the way back.
        case 1: return !current_state(session).is_component_visible(std::size_t(index));
        case 2: return current_state(session).is_component_transparent(std::size_t(index));
        case 3: return s.m_model.is_component_excluded(index);
        default: return {};
      }
    }
    case 1: return QVariant::fromValue(static_cast<unsigned>(index));
    case 2: return type_value(Component);
    case 3: return column == 0 ? QVariant(component_tool_tip(session, index)) : QVariant();
    default: return {};
  }
}

// This row has no index of its own: role 1 gives an invalid value, which toInt would read as 0,
// the index of a real net. Check the type before using an index.
QVariant VirtualNetRootItem::data(const ActiveSession&, int column, int role) const {
  if (role == 2) return type_value(VirtualNetRoot);
  if (role == 0 && column == 0) return QStringLiteral("Virtual Nets");
  return {};
}

QVariant VirtualNetVisibilityItem::data(const ActiveSession& session, int column, int role) const {
  switch (role) {
    case 0:
      switch (column) {
        case 0: {
          const auto& nets = current_nets(session);
          // A net that has lost its virtual nets since the last Rebuild yields an empty name, like
          // an index out of range.
          if (!KestUtil::in_range(index, nets.size()) || !nets[std::size_t(index)].has_virtual_nets()) return {};
          return EntityNameToQString(nets[std::size_t(index)]);
        }
        case 1: return !current_state(session).is_virtual_net_visible(index);
        case 2: return current_state(session).is_virtual_net_transparent(index);
        // Nets have no excluded value. The model reads that as unchecked, so any_included_with
        // counts them among the included items.
        default: return {};
      }
    case 1: return QVariant::fromValue(static_cast<unsigned>(index));
    case 2: return type_value(VirtualNet);
    default: return {};
  }
}

// --- model ---

VisibilityModel::VisibilityModel(ActiveSession& session, UndoManager& undo_manager, const QtResources& resources)
    : session(session),
      undo_manager(undo_manager),
      resources(resources),
      root(std::make_unique<VisibilityTreeHeaderItem>(resources)) {
  register_visibility_item_type();
}

VisibilityModel::~VisibilityModel() = default;

// An invalid index stands for the root. The pointer inside a valid index leads straight into the
// tree, so indices kept from before a Rebuild must not be used.
VisibilityTreeItem* VisibilityModel::item_of(const QModelIndex& index) const {
  if (index.isValid() && index.internalPointer()) return static_cast<VisibilityTreeItem*>(index.internalPointer());
  return root.get();
}

QModelIndex VisibilityModel::index(int row, int column, const QModelIndex& parent) const {
  // Children hang on column 0 only, the usual Qt convention; rowCount applies the same rule.
  if (parent.isValid() && parent.column() != 0) return {};
  VisibilityTreeItem* parent_item = item_of(parent);
  if (!parent_item) return {};
  VisibilityTreeItem* child = parent_item->Child(row);
  if (!child) return {};
  return createIndex(row, column, child);
}

QModelIndex VisibilityModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  VisibilityTreeItem* item = item_of(index);
  VisibilityTreeItem* parent_item = item->Parent();
  // The root is not a row of its own, so top-level items report an invalid parent.
  if (!parent_item || parent_item == root.get()) return {};
  return createIndex(parent_item->Row(), 0, parent_item);
}

int VisibilityModel::rowCount(const QModelIndex& parent) const {
  if (!root) return 0;
  if (parent.isValid() && parent.column() != 0) return 0;
  return item_of(parent)->ChildCount();
}

int VisibilityModel::columnCount(const QModelIndex&) const { return root->ColumnCount(); }

QVariant VisibilityModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::UserRole) {
    if (IsAssembly(index)) return type_value(Assembly);
    if (IsVirtualNet(index)) return type_value(VirtualNet);
    if (IsComponent(index)) return type_value(Component);
    return {};
  }
  const VisibilityTreeItem* item = item_of(index);
  const int column = index.column();
  // The model's column count comes from the root, but an item may have fewer columns than that.
  if (column >= item->ColumnCount()) return {};
  switch (role) {
    case Qt::CheckStateRole:
      if (column == 0) return {};
      // 2 and 0 are Qt::Checked and Qt::Unchecked; there is no partial state.
      return item->data(session, column, 0).toBool() ? 2 : 0;
    case Qt::DisplayRole:
      if (column != 0) return {};
      return item->data(session, 0, 0);
    case Qt::ToolTipRole: return item->data(session, column, 3);
    case Qt::UserRole + 1:
      if (column == 0) return {};
      // The excluded column answers false on every row that has it, and an excluded component
      // answers false for its other check columns too, in line with the check flag that flags()
      // takes away.
      if (column == 3 || IsExcludedComponent(index)) return false;
      return true;
    default: return {};
  }
}

QVariant VisibilityModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  // Role 0 of the root returns text for section 0 and icons for the rest, so each section is
  // answered under the matching Qt role only.
  if ((role == Qt::DisplayRole && section == 0) || (role == Qt::DecorationRole && section != 0))
    return root->data(session, section, 0);
  return {};
}

// Just the hidden and transparent cells can be checked by the user, and not on assemblies or
// excluded components. setData does not look at these flags and accepts column 3 as well.
Qt::ItemFlags VisibilityModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  const int column = index.column();
  if ((column == 1 || column == 2) && !IsAssembly(index)) f |= Qt::ItemIsUserCheckable;
  if (IsExcludedComponent(index)) f &= ~Qt::ItemFlags(Qt::ItemIsUserCheckable);
  return f;
}

// Two kinds of edit share this entry: a check goes through the setters below, which record undo
// steps, while a text renames the item directly in the session.
bool VisibilityModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole && role != Qt::CheckStateRole) return false;
  const VisibilityTreeItem* item = item_of(index);
  const int column = index.column();
  if (column >= item->ColumnCount()) return false;
  const int id = item->data(session, column, 1).toInt();
  const QVariant type = item->data(session, 0, 2);
  // -1 matches no kind, so an item without a type passes through both branches unchanged.
  const int kind = type.isValid() ? static_cast<int>(type.value<VisibilityItemType>()) : -1;
  if (role == Qt::CheckStateRole) {
    if (column < 1 || column > 3) return false;
    const bool checked = value.toInt() == 2;
    if (kind == Component) {
      if (column == 1) SetComponentsVisible({id}, !checked);
      else if (column == 2) SetComponentsTransparent({id}, checked);
      else SetComponentsExcluded({id}, checked);
    } else if (kind == VirtualNet) {
      if (column == 1) SetVirtualNetsVisible({id}, !checked);
      else if (column == 2) SetVirtualNetsTransparent({id}, checked);
    }
    return true;
  }
  const std::string text = value.toString().toStdString();
  // An empty text keeps the old name, yet the edit is reported as handled.
  if (text.empty()) return true;
  auto handle = session.write();
  if (kind == Component) QuorlitexCore::rename_component(*handle, id, text);
  else if (kind == Assembly) QuorlitexCore::rename_assembly(*handle, id, text);
  else if (kind == VirtualNet) QuorlitexCore::rename_net(*handle, id, KestUtil::from_qstring(value.toString()));
  return true;
}

// --- tree ---

void VisibilityModel::fill_assembly(VisibilityTreeItem& item, int assembly) {
  const auto& assemblies = session.read().m_model.m_assemblies;
  // Assemblies nest as deep as their session says: a list of rows still to fill, not
  // recursion, and each assembly filled once.
  std::vector<std::pair<VisibilityTreeItem*, int>> pending{{&item, assembly}};
  std::set<int> filled;
  while (!pending.empty()) {
    // Taken by value, because pop_back destroys the list's element.
    const auto [row, a] = pending.back();
    pending.pop_back();
    // An assembly met a second time keeps its row but gets no children, which also ends a cycle of
    // assemblies containing each other.
    if (!KestUtil::in_range(a, assemblies.size()) || !filled.insert(a).second) continue;
    for (const auto& [child, is_assembly] : assemblies[std::size_t(a)].children()) {
      if (is_assembly) {
        // The stored row pointer stays good while siblings are added, because the children are
        // held through unique_ptr.
        pending.emplace_back(row->AddChild<AssemblyVisibilityItem>(child), child);
      } else {
        row->AddChild<ComponentVisibilityItem>(child);
      }
    }
  }
}

// A row carries the net's position in the full list: if nets 1 and 3 out of four have virtual
// nets, the rows hold 1 and 3. The "Virtual Nets" row is made at the first match, so it is absent
// when there is none.
void VisibilityModel::add_virtual_net_rows(VisibilityTreeItem& parent, bool with_root_row) {
  const auto& nets = current_nets(session);
  VisibilityTreeItem* holder = with_root_row ? nullptr : &parent;
  for (std::size_t j = 0; j < nets.size(); ++j) {
    if (!nets[j].has_virtual_nets()) continue;
    if (!holder) holder = parent.AddChild<VirtualNetRootItem>();
    holder->AddChild<VirtualNetVisibilityItem>(int(j));
  }
}

void VisibilityModel::Rebuild(bool hierarchical) {
  // The old items are freed inside the reset, which tells views to drop the indices that point to
  // them.
  beginResetModel();
  root = std::make_unique<VisibilityTreeHeaderItem>(resources);
  const KestGeometry::KestMesh& mesh = session.read().m_model;
  if (hierarchical) {
    for (std::size_t a = 0; a < mesh.m_assemblies.size(); ++a) {
      // Nested assemblies are reached through their parents in fill_assembly; giving them a
      // top-level row as well would show them twice.
      if (!mesh.m_assemblies[a].is_root()) continue;
      auto* item = root->AddChild<AssemblyVisibilityItem>(int(a));
      fill_assembly(*item, int(a));
    }
    add_virtual_net_rows(*root, true);
    flat = false;
  } else {
    for (std::size_t c = 0; c < mesh.m_components.size(); ++c) root->AddChild<ComponentVisibilityItem>(int(c));
    add_virtual_net_rows(*root, false);
    // The row walkers choose their path by this flag, so it has to agree with the layout just
    // built.
    flat = true;
  }
  built = true;
  // Remembered for RowsFollowSession, which compares address and row sources with the current
  // session.
  built_session = &session.read();
  built_from = row_sources();
  endResetModel();
}

// Flattens what decides the rows into one list of numbers; names and check states are left out
// because items read them live. Two components under one root assembly, plus one net with a
// virtual net, give 2, 1, 1, 2, 0, 0, 1, 0, 1, 0. The counts in front of each group keep
// differently nested trees from yielding the same list.
std::vector<int> VisibilityModel::row_sources() const {
  const KestGeometry::KestMesh& mesh = session.read().m_model;
  std::vector<int> out;
  out.push_back(int(mesh.m_components.size()));
  out.push_back(int(mesh.m_assemblies.size()));
  for (const auto& assembly : mesh.m_assemblies) {
    out.push_back(assembly.is_root() ? 1 : 0);
    out.push_back(int(assembly.children().size()));
    for (const auto& [child, is_assembly] : assembly.children()) {
      out.push_back(child);
      out.push_back(is_assembly ? 1 : 0);
    }
  }
  const auto& nets = current_nets(session);
  out.push_back(int(nets.size()));
  for (std::size_t j = 0; j < nets.size(); ++j)
    if (nets[j].has_virtual_nets()) out.push_back(int(j));
  return out;
}

// False means that Rebuild is due. The cheap tests come first, so the source list is built only
// when the session object is still the same one.
bool VisibilityModel::RowsFollowSession() const {
  return built && built_session == &session.read() && built_from == row_sources();
}

// Changes no row; the signal pair makes attached views lay out and read the rows again.
void VisibilityModel::RefreshLayout() {
  Q_EMIT layoutAboutToBeChanged();
  Q_EMIT layoutChanged();
}

namespace {
bool item_type_is(const VisibilityTreeItem* item, const ActiveSession& session, VisibilityItemType type) {
  // Asked at column 0 whatever cell the index names, because assemblies state their type there
  // only.
  const QVariant v = item->data(session, 0, 2);
  return v.isValid() && v.value<VisibilityItemType>() == type;
}
}  // namespace

bool VisibilityModel::IsAssembly(const QModelIndex& index) const {
  return item_type_is(item_of(index), session, Assembly);
}
bool VisibilityModel::IsComponent(const QModelIndex& index) const {
  return item_type_is(item_of(index), session, Component);
}
bool VisibilityModel::IsVirtualNet(const QModelIndex& index) const {
  return item_type_is(item_of(index), session, VirtualNet);
}
bool VisibilityModel::IsExcludedComponent(const QModelIndex& index) const {
  return IsComponent(index) && item_of(index)->data(session, 3, 0).toBool();
}

int VisibilityModel::ItemColumnCount(const QModelIndex& index) const { return item_of(index)->ColumnCount(); }

// Hands out row and parent instead of an item, so the caller can form an index for the column it
// needs.
void VisibilityModel::ForEachComponentRow(const RowCallback& callback) const {
  const int top = rowCount();
  if (flat) {
    for (int r = 0; r < top; ++r)
      if (IsComponent(index(r, 0))) callback(r, QModelIndex());
    return;
  }
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    const int n = rowCount(parent);
    for (int r = 0; r < n; ++r) {
      const QModelIndex child = index(r, 0, parent);
      if (IsComponent(child)) callback(r, parent);
      else if (IsAssembly(child)) walk(child);
    }
  };
  // The "Virtual Nets" row is walked as well, but its children are neither components nor
  // assemblies and are passed over.
  for (int r = 0; r < top; ++r) walk(index(r, 0));
}

void VisibilityModel::ForEachVirtualNetRow(const RowCallback& callback) const {
  const int top = rowCount();
  for (int r = 0; r < top; ++r) {
    const QModelIndex row = index(r, 0);
    if (flat) {
      if (IsVirtualNet(row)) callback(r, QModelIndex());
    } else if (!IsAssembly(row)) {
      const int n = rowCount(row);
      for (int c = 0; c < n; ++c) callback(c, row);
    }
  }
}

// --- queries ---

std::vector<QModelIndex> VisibilityModel::GetComponentIndices(const std::set<int>& ids, int column) const {
  // A component that appears under several assemblies yields one index per row. The id is read
  // from the name cell, then the index is formed for the requested column.
  std::vector<QModelIndex> out;
  ForEachComponentRow([&](int row, const QModelIndex& parent) {
    const QModelIndex name = index(row, 0, parent);
    if (ids.count(item_of(name)->data(session, 0, 1).toInt())) out.push_back(index(row, column, parent));
  });
  return out;
}

std::vector<QModelIndex> VisibilityModel::get_virtual_net_indices(const std::set<int>& ids, int column) const {
  std::vector<QModelIndex> out;
  ForEachVirtualNetRow([&](int row, const QModelIndex& parent) {
    const QModelIndex name = index(row, 0, parent);
    if (ids.count(item_of(name)->data(session, 0, 1).toInt())) out.push_back(index(row, column, parent));
  });
  return out;
}

// `state` is the value under Qt::CheckStateRole, 2 for excluded and 0 for included. The walk
// cannot be stopped early, so it visits the remaining rows after a match.
bool VisibilityModel::any_component_excluded_state(int state) const {
  bool found = false;
  ForEachComponentRow([&](int row, const QModelIndex& parent) {
    if (data(index(row, ExcludedColumn(), parent), Qt::CheckStateRole).toInt() == state) found = true;
  });
  return found;
}

bool VisibilityModel::IsAnyExcluded() const { return any_component_excluded_state(2); }
bool VisibilityModel::IsAnyIncluded() const { return any_component_excluded_state(0); }

bool VisibilityModel::any_included_with(int column, int state) const {
  bool found = false;
  auto test = [&](int row, const QModelIndex& parent) {
    // Excluded rows do not count, whatever their other columns say.
    if (data(index(row, ExcludedColumn(), parent), Qt::CheckStateRole).toInt() != 0) return;
    if (data(index(row, column, parent), Qt::CheckStateRole).toInt() == state) found = true;
  };
  ForEachComponentRow(test);
  ForEachVirtualNetRow(test);
  return found;
}

// This query and the next are not opposites: with visible and hidden items mixed both are true,
// and with no included item both are false.
bool VisibilityModel::is_any_included_item_hidden() const { return any_included_with(HiddenColumn(), 2); }
bool VisibilityModel::is_any_included_item_visible() const { return any_included_with(HiddenColumn(), 0); }
bool VisibilityModel::is_any_included_item_transparent() const {
  return any_included_with(TransparentColumn(), 2);
}
bool VisibilityModel::is_any_included_item_opaque() const { return any_included_with(TransparentColumn(), 0); }

void VisibilityModel::collect_components(const QModelIndex& index_, std::set<int>& out) const {
  // Rows still to look at, not recursion: assemblies nest as deep as their session says.
  std::vector<QModelIndex> pending{index_};
  while (!pending.empty()) {
    const QModelIndex at = pending.back();
    pending.pop_back();
    if (IsComponent(at)) {
      out.insert(item_of(at)->data(session, 0, 1).toInt());
    } else if (IsAssembly(at)) {
      // The selected cell may lie in another column, but rowCount finds children through column 0
      // only.
      const QModelIndex name = at.sibling(at.row(), 0);
      const int n = rowCount(name);
      for (int r = n - 1; r >= 0; --r) pending.push_back(index(r, 0, name));
    }
  }
}

// A selected assembly stands for the components at any depth below it; the set removes those
// selected twice.
std::set<int> VisibilityModel::GetSelectedComponents(const QModelIndexList& indexes) const {
  std::set<int> out;
  for (const QModelIndex& i : indexes)
    if (i.isValid()) collect_components(i, out);
  return out;
}

std::set<int> VisibilityModel::GetSelectedVirtualNets(const QModelIndexList& indexes) const {
  std::set<int> out;
  for (const QModelIndex& i : indexes) {
    if (!i.isValid()) continue;
    if (IsVirtualNet(i)) {
      out.insert(item_of(i)->data(session, 0, 1).toInt());
    } else if (item_type_is(item_of(i), session, VirtualNetRoot)) {
      // The parent row stands for its whole group, so the remaining indexes can add nothing.
      return VirtualNetIds();
    }
  }
  return out;
}

std::set<int> VisibilityModel::NonExcludedComponents() const {
  const KestGeometry::KestMesh& mesh = session.read().m_model;
  std::set<int> out;
  for (std::size_t c = 0; c < mesh.m_components.size(); ++c)
    if (!mesh.is_component_excluded(int(c))) out.insert(int(c));
  return out;
}

std::set<int> VisibilityModel::VirtualNetIds() const {
  const auto& nets = current_nets(session);
  std::set<int> out;
  for (std::size_t j = 0; j < nets.size(); ++j)
    if (nets[j].has_virtual_nets()) out.insert(int(j));
  return out;
}

// --- edits ---

template <class Change>
void VisibilityModel::edit_state(const std::set<int>& ids, Change change) {
  // Declared before the write handle and so destroyed after it: the recorder reads the final state
  // once the handle is gone. Swapping the two lines would break that order.
  VisibilityUndoRecorder recorder(session, undo_manager);
  auto handle = session.write();
  // The changes are gathered in a copy and set once, so the session receives one new state however
  // many ids are given.
  VisibilityState copy = handle->m_session_view.get_visibility_state();
  for (int id : ids) change(copy, handle->m_model, id);
  handle->m_session_view.set_visibility_state(std::move(copy));
}

void VisibilityModel::SetComponentsVisible(const std::set<int>& components, bool visible) {
  edit_state(components, [visible](VisibilityState& s, const KestGeometry::KestMesh& mesh, int c) {
    // Excluded components keep their stored visibility, even if a caller passes them in.
    if (!mesh.is_component_excluded(c)) s.set_component_visible(std::size_t(c), visible);
  });
}

void VisibilityModel::SetComponentsTransparent(const std::set<int>& components, bool transparent) {
  edit_state(components, [transparent](VisibilityState& s, const KestGeometry::KestMesh& mesh, int c) {
    if (!mesh.is_component_excluded(c)) s.set_component_transparent(std::size_t(c), transparent);
  });
}

void VisibilityModel::SetVirtualNetsVisible(const std::set<int>& nets, bool visible) {
  edit_state(nets, [visible](VisibilityState& s, const KestGeometry::KestMesh&, int id) {
    s.set_virtual_net_visible(id, visible);
  });
}

void VisibilityModel::SetVirtualNetsTransparent(const std::set<int>& nets, bool transparent) {
  edit_state(nets, [transparent](VisibilityState& s, const KestGeometry::KestMesh&, int id) {
    s.set_virtual_net_transparent(id, transparent);
  });
}

// Exclusion belongs to the mesh and not to the visibility state, so it bypasses edit_state but
// uses the same recorder.
void VisibilityModel::SetComponentsExcluded(const std::set<int>& components, bool exclude) {
  VisibilityUndoRecorder recorder(session, undo_manager);
  auto handle = session.write();
  QuorlitexCore::exclude_components(*handle, components, exclude);
  // Runs while the write handle is still held and before the undo step is recorded.
  if (exclusion_changed) exclusion_changed();
}

// Two separate edits, so the undo manager gets one step for the components and another for the
// nets. The same holds for the three methods that follow.
void VisibilityModel::ShowAll() {
  SetComponentsVisible(NonExcludedComponents(), true);
  SetVirtualNetsVisible(VirtualNetIds(), true);
}

void VisibilityModel::HideAll() {
  SetComponentsVisible(NonExcludedComponents(), false);
  SetVirtualNetsVisible(VirtualNetIds(), false);
}

void VisibilityModel::MakeAllTransparent() {
  SetComponentsTransparent(NonExcludedComponents(), true);
  SetVirtualNetsTransparent(VirtualNetIds(), true);
}

void VisibilityModel::MakeAllOpaque() {
  SetComponentsTransparent(NonExcludedComponents(), false);
  SetVirtualNetsTransparent(VirtualNetIds(), false);
}

void VisibilityModel::InvertVisibility() {
  // One recorder spans both halves, so a single undo reverts components and nets together.
  VisibilityUndoRecorder recorder(session, undo_manager);
  const std::set<int> components = NonExcludedComponents();
  const std::set<int> nets = VirtualNetIds();
  auto handle = session.write();
  VisibilityState copy = handle->m_session_view.get_visibility_state();
  for (int c : components)
    if (!handle->m_model.is_component_excluded(c))
      copy.set_component_visible(std::size_t(c), !copy.is_component_visible(std::size_t(c)));
  handle->m_session_view.set_visibility_state(std::move(copy));
  // Read again after the first write, so the nets are flipped on the state the session now holds.
  VisibilityState fresh = handle->m_session_view.get_visibility_state();
  for (int id : nets) fresh.set_virtual_net_visible(id, !fresh.is_virtual_net_visible(id));
  handle->m_session_view.set_visibility_state(std::move(fresh));
}

// Passing just the components not yet excluded keeps the edit in one direction, which the undo
// step relies on when it compares counts.
void VisibilityModel::ExcludeAll() { SetComponentsExcluded(NonExcludedComponents(), true); }

void VisibilityModel::IncludeAll() {
  const KestGeometry::KestMesh& mesh = session.read().m_model;
  // Counterpart to ExcludeAll: collects the components that are excluded now, so that this edit,
  // too, moves in one direction.
  std::set<int> excluded;
  for (std::size_t c = 0; c < mesh.m_components.size(); ++c)
    if (mesh.is_component_excluded(int(c))) excluded.insert(int(c));
  SetComponentsExcluded(excluded, false);
}

}  // namespace quorlitex
