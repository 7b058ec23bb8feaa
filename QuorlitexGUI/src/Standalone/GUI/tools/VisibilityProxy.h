/*
 * Puts a search, filter and sort layer on top of an owned VisibilityModel and adds the selection
 * model and delegate that work on it. Row tests depend on the search words and the filter mode,
 * while most requests to show, hide or make things transparent pass straight to the model by id.
 * The selection model keeps a plain pointer to the proxy and the delegate a reference to the
 * session, so both targets have to outlive their users.
 */
#pragma once
// Between the visibility model and the component visibility tree: the word search and filter
// modes with sorting, a selection model that keeps components and virtual nets apart, and the
// delegate that draws the check boxes' enabled state and checks new names.

#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/events/Signal.h"

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class SearchFilterProxyModel : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  // Fewer than 3 bytes in all words switch the search off.
  void SetSearchText(std::string text);
  // An overriding row test has to call this itself; QSortFilterProxyModel knows nothing of the
  // word list.
  bool MatchesSearch(const std::string& name) const;
  bool SearchOn() const { return !words.empty(); }
  const std::vector<std::string>& Words() const { return words; }

 protected:
  // Qt does not notice when state used by a row test changes, so each change to the words or a
  // mode needs a refilter before rows appear or vanish.
  void RefilterAll();

 private:
  // Empty means that the search is off, which is all SearchOn() looks at.
  std::vector<std::string> words;
};

class VisibilitySortFilterProxyModel : public SearchFilterProxyModel {
 public:
  // Takes ownership of the model; reach it through Model() afterwards.
  explicit VisibilitySortFilterProxyModel(std::unique_ptr<VisibilityModel> model);
  ~VisibilitySortFilterProxyModel() override;

  KestEventSystem::Signal<void(const SortIndicator&)> SortIndicatorChanged;

  // Indexes of this model are source indexes; map a proxy index with mapToSource before using it
  // here.
  VisibilityModel& Model() const { return *model; }
  void SetFilterMode(int mode);
  int FilterMode() const { return filter_mode; }
  const SortIndicator& Indicator() const { return indicator; }

  // Row and parent are in source coordinates, as Qt passes them, not in those of the view.
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
  // Also gets source indexes. Qt swaps the arguments for descending order, so the comparison has
  // to stay an ascending one.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  void ResetSort();

  // Forwarders to the model.
  std::set<int> GetSelectedComponents(const QModelIndexList& proxy_indexes) const;
  // The result is a set, so several selected cells of one net yield its id once.
  std::set<int> GetSelectedVirtualNets(const QModelIndexList& proxy_indexes) const;
  std::vector<QModelIndex> GetComponentIndices(const std::set<int>& ids, int column) const;
  std::vector<QModelIndex> get_virtual_net_indices(const std::set<int>& ids, int column) const;
  int HiddenColumn() const { return model->HiddenColumn(); }
  int TransparentColumn() const { return model->TransparentColumn(); }
  int ExcludedColumn() const { return model->ExcludedColumn(); }
  bool CanChangeExclusion() const { return model->CanChangeExclusion(); }
  bool IsAnyExcluded() const { return model->IsAnyExcluded(); }
  bool IsAnyIncluded() const { return model->IsAnyIncluded(); }
  bool is_any_included_item_hidden() const { return model->is_any_included_item_hidden(); }
  bool is_any_included_item_visible() const { return model->is_any_included_item_visible(); }
  bool is_any_included_item_transparent() const { return model->is_any_included_item_transparent(); }
  bool is_any_included_item_opaque() const { return model->is_any_included_item_opaque(); }
  // The ids go on without a look at the filter, so this also reaches components whose rows are
  // filtered out.
  void SetComponentsVisible(const std::set<int>& ids, bool visible) { model->SetComponentsVisible(ids, visible); }
  void SetComponentsTransparent(const std::set<int>& ids, bool transparent) {
    model->SetComponentsTransparent(ids, transparent);
  }
  void SetVirtualNetsVisible(const std::set<int>& ids, bool visible) { model->SetVirtualNetsVisible(ids, visible); }
  void SetVirtualNetsTransparent(const std::set<int>& ids, bool transparent) {
    model->SetVirtualNetsTransparent(ids, transparent);
  }
  void HideAll() { model->HideAll(); }
  void Rebuild(bool hierarchical) { model->Rebuild(hierarchical); }
  void RefreshLayout() { model->RefreshLayout(); }

 private:
  // The row test with the search on or off (assemblies test their children without it).
  bool accepts(int source_row, const QModelIndex& source_parent, bool search) const;

  std::unique_ptr<VisibilityModel> model;
  SortIndicator indicator;
  int filter_mode = 1;
};

class VisibilitySelectionModel : public QItemSelectionModel {
 public:
  explicit VisibilitySelectionModel(VisibilitySortFilterProxyModel* proxy);
  // The base class overload for a single index, kept visible by the using line below, builds a
  // selection and calls this one, so both ways of selecting come through here.
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
  using QItemSelectionModel::select;

 private:
  // Not owned.
  VisibilitySortFilterProxyModel* proxy;
};

class VisibilityItemDelegate : public QStyledItemDelegate {
 public:
  explicit VisibilityItemDelegate(const QuorlitexCore::ActiveSession& session, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // Qt calls this when an editor's content is committed, with the view's own model, so the index
  // belongs to that model and not to a source model beneath it.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  // Const, so the delegate can only read the session through it.
  const QuorlitexCore::ActiveSession& session;
};

}  // namespace quorlitex
