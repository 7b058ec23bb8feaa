#pragma once
// Keeps the results tab usable in a short dock: moves the dock's tabs to the side and folds
// the tab's group boxes from the bottom as the height shrinks, and undoes both as it grows.

#include <QObject>

#include <functional>
#include <map>
#include <vector>

class QTabWidget;
class QWidget;

namespace quorlitex {

class CollapsableGroupBox;

class MinimizeResultsTabEventFilter : public QObject {
 public:
  MinimizeResultsTabEventFilter(QObject* parent, QWidget* page, QTabWidget* tab_widget,
                                std::function<void(bool)> on_minimised, std::function<void()> on_destroyed,
                                std::vector<CollapsableGroupBox*> group_boxes);
  ~MinimizeResultsTabEventFilter() override;

  bool eventFilter(QObject* watched, QEvent* event) override;
  void fit_to_height(int height);
  bool is_expanded() const { return m_expanded; }

 private:
  void collapse_from_bottom(int height);
  int minimum_height() const;

  std::function<void(bool)> m_on_minimised;
  std::function<void()> m_on_destroyed;
  std::vector<CollapsableGroupBox*> m_group_boxes;
  bool m_expanded = true;
  QWidget* m_page;
  QTabWidget* m_tab_widget;
  std::map<const QWidget*, int> m_saved_heights;
  int m_last_height = 0;
};

}  // namespace quorlitex
