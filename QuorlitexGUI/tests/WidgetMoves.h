#pragma once
// Counts, for every widget, its moves into a new parent and those of the widgets holding it:
// under the program's style sheet each move restyles the whole subtree that moves.

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <map>

namespace quorlitex::test {

struct WidgetMoves : QObject {
  std::map<const QWidget*, int> moves;
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::ParentChange) return false;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return false;
    for (QWidget* inside : widget->findChildren<QWidget*>()) ++moves[inside];
    // A widget made with a parent is given it while QWidget's constructor runs: not a move.
    if (widget->metaObject() != &QWidget::staticMetaObject) ++moves[widget];
    return false;
  }
};

}  // namespace quorlitex::test
