#pragma once
// The component list of the left dock; the visibility tool fills it and connects it.

#include <QTreeView>

namespace quorlitex {

class ComponentVisibilityTree : public QTreeView {
 public:
  explicit ComponentVisibilityTree(QWidget* parent = nullptr) : QTreeView(parent) {}
};

}  // namespace quorlitex
