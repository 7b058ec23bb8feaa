#pragma once
// The item model of the component visibility tree: assemblies, components and the nets with
// virtual nets, each with hidden, transparent and excluded check columns. It keeps no flags of
// its own: every call reads the session's current visibility state and the mesh's excluded
// components. Its edits go through the session's write handle and record one undo step each.

#include <QAbstractItemModel>
#include <QDataStream>
#include <QIcon>
#include <QMetaType>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace QuorlitexCore {
class ActiveSession;
class Session;
}

namespace quorlitex {

class QtResources;
class UndoManager;

enum VisibilityItemType : int {
  Header = 0,
  Assembly = 1,
  Component = 2,
  VirtualNetRoot = 3,
  VirtualNet = 4,
};

QDataStream& operator<<(QDataStream& out, VisibilityItemType type);
QDataStream& operator>>(QDataStream& in, VisibilityItemType& type);
// Registers the type so that it travels inside QVariant (idempotent).
void register_visibility_item_type();

class VisibilityTreeItem {
 public:
  VisibilityTreeItem() = default;
  VisibilityTreeItem(const VisibilityTreeItem&) = delete;
  VisibilityTreeItem& operator=(const VisibilityTreeItem&) = delete;
  // Takes deep trees apart without recursion.
  virtual ~VisibilityTreeItem();

  virtual int ColumnCount() const = 0;
  // role 0 the text or flag of the column, 1 the item's index, 2 its type, 3 the tool tip.
  virtual QVariant data(const QuorlitexCore::ActiveSession& session, int column, int role) const = 0;

  // Null when row is outside the children.
  VisibilityTreeItem* Child(int row) const;
  int ChildCount() const { return static_cast<int>(children.size()); }
  // Position among the parent's children; 0 for the root.
  int Row() const;
  VisibilityTreeItem* Parent() const { return parent; }
  template <class T, class... Args>
  T* AddChild(Args&&... args) {
    auto item = std::make_unique<T>(std::forward<Args>(args)...);
    T* made = item.get();
    made->parent = this;
    children.push_back(std::move(item));
    return made;
  }

 private:
  std::vector<std::unique_ptr<VisibilityTreeItem>> children;
  VisibilityTreeItem* parent = nullptr;
};

class VisibilityTreeHeaderItem final : public VisibilityTreeItem {
 public:
  explicit VisibilityTreeHeaderItem(const QtResources& resources);
  int ColumnCount() const override { return 4; }
  QVariant data(const QuorlitexCore::ActiveSession& session, int column, int role) const override;

 private:
  QIcon hidden_icon;
  QIcon transparent_icon;
  QIcon excluded_icon;
};

class AssemblyVisibilityItem final : public VisibilityTreeItem {
 public:
  explicit AssemblyVisibilityItem(int index) : index(index) {}
  int ColumnCount() const override { return 1; }
  QVariant data(const QuorlitexCore::ActiveSession& session, int column, int role) const override;

 private:
  int index;
};

class ComponentVisibilityItem final : public VisibilityTreeItem {
 public:
  explicit ComponentVisibilityItem(int index) : index(index) {}
  int ColumnCount() const override { return 4; }
  QVariant data(const QuorlitexCore::ActiveSession& session, int column, int role) const override;

 private:
  int index;
};

class VirtualNetRootItem final : public VisibilityTreeItem {
 public:
  int ColumnCount() const override { return 1; }
  QVariant data(const QuorlitexCore::ActiveSession& session, int column, int role) const override;
};

class VirtualNetVisibilityItem final : public VisibilityTreeItem {
 public:
  explicit VirtualNetVisibilityItem(int index) : index(index) {}
  int ColumnCount() const override { return 4; }
  QVariant data(const QuorlitexCore::ActiveSession& session, int column, int role) const override;

 private:
  int index;  // position in the current domain's net list
};

// The tool tip of a component: its part's attributes with a value, as a definition list.
// Keys and values are escaped, so that markup in imported data stays text.
QString component_tool_tip(const QuorlitexCore::ActiveSession& session, int component);

class VisibilityModel : public QAbstractItemModel {
 public:
  VisibilityModel(QuorlitexCore::ActiveSession& session, UndoManager& undo_manager,
                  const QtResources& resources);
  ~VisibilityModel() override;

  // Qt item model.
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Tree.
  void Rebuild(bool hierarchical);
  void RefreshLayout();
  // Whether the rows still stand for the session as it is: built at all, from the same
  // session, components, assembly tree and nets with virtual nets. The cells are read anew on
  // every call; only the rows are kept, so a session whose rows differ needs a Rebuild.
  bool RowsFollowSession() const;
  bool IsBuilt() const { return built; }
  bool IsFlat() const { return flat; }
  bool IsAssembly(const QModelIndex& index) const;
  bool IsComponent(const QModelIndex& index) const;
  bool IsVirtualNet(const QModelIndex& index) const;
  bool IsExcludedComponent(const QModelIndex& index) const;
  // Columns the row's item fills (4 for components and virtual nets, 1 otherwise).
  int ItemColumnCount(const QModelIndex& index) const;
  using RowCallback = std::function<void(int row, const QModelIndex& parent)>;
  void ForEachComponentRow(const RowCallback& callback) const;
  void ForEachVirtualNetRow(const RowCallback& callback) const;

  // Queries.
  std::vector<QModelIndex> GetComponentIndices(const std::set<int>& ids, int column) const;
  std::vector<QModelIndex> get_virtual_net_indices(const std::set<int>& ids, int column) const;
  bool IsAnyExcluded() const;
  bool IsAnyIncluded() const;
  bool is_any_included_item_hidden() const;
  bool is_any_included_item_visible() const;
  bool is_any_included_item_transparent() const;
  bool is_any_included_item_opaque() const;
  std::set<int> GetSelectedComponents(const QModelIndexList& indexes) const;
  std::set<int> GetSelectedVirtualNets(const QModelIndexList& indexes) const;
  std::set<int> NonExcludedComponents() const;
  std::set<int> VirtualNetIds() const;
  static constexpr int HiddenColumn() { return 1; }
  static constexpr int TransparentColumn() { return 2; }
  static constexpr int ExcludedColumn() { return 3; }
  bool CanChangeExclusion() const { return false; }

  // Edits; each records its undo steps in the undo manager.
  void SetComponentsVisible(const std::set<int>& components, bool visible);
  void SetComponentsTransparent(const std::set<int>& components, bool transparent);
  void SetVirtualNetsVisible(const std::set<int>& nets, bool visible);
  void SetVirtualNetsTransparent(const std::set<int>& nets, bool transparent);
  void SetComponentsExcluded(const std::set<int>& components, bool exclude);
  void ShowAll();
  void HideAll();
  void MakeAllTransparent();
  void MakeAllOpaque();
  void InvertVisibility();
  void ExcludeAll();
  void IncludeAll();

  // Runs after a change of exclusion while the write handle is open (the parts panel's
  // refresh); none by default.
  void SetExclusionChangedHook(std::function<void()> hook) { exclusion_changed = std::move(hook); }

 private:
  VisibilityTreeItem* item_of(const QModelIndex& index) const;
  // Whether some included row has `state` in `column`.
  bool any_included_with(int column, int state) const;
  bool any_component_excluded_state(int state) const;
  void collect_components(const QModelIndex& index, std::set<int>& out) const;
  void fill_assembly(VisibilityTreeItem& item, int assembly);
  void add_virtual_net_rows(VisibilityTreeItem& parent, bool with_root_row);
  // Changes a copy of the current state with `change` (for every id in ascending order) and
  // stores it, inside one undo step.
  template <class Change>
  void edit_state(const std::set<int>& ids, Change change);

  // What the rows are made of: the component count, the assembly tree and the positions of
  // the nets with virtual nets, in that order.
  std::vector<int> row_sources() const;

  QuorlitexCore::ActiveSession& session;
  UndoManager& undo_manager;
  const QtResources& resources;
  std::unique_ptr<VisibilityTreeHeaderItem> root;
  bool flat = false;
  bool built = false;
  const QuorlitexCore::Session* built_session = nullptr;
  std::vector<int> built_from;
  std::function<void()> exclusion_changed;
};

}  // namespace quorlitex

Q_DECLARE_METATYPE(quorlitex::VisibilityItemType)
