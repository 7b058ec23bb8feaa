#pragma once
// A sort/filter proxy that owns one path filter list and passes the toggle role of its rows on.

#include <QSortFilterProxyModel>
#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/results/ResultFilterLists.h"

namespace quorlitex {

template <class List>
class ResultsTabFilterProxyModel : public QSortFilterProxyModel {
 public:
  explicit ResultsTabFilterProxyModel(std::unique_ptr<List> list) : m_list(std::move(list)) {
    setSourceModel(m_list.get());
  }
  ~ResultsTabFilterProxyModel() override { setSourceModel(nullptr); }

  List& list() const { return *m_list; }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role == kFilterToggleRole) return m_list->setData(mapToSource(index), value, role);
    return QSortFilterProxyModel::setData(index, value, role);
  }

 private:
  std::unique_ptr<List> m_list;
};

}  // namespace quorlitex
