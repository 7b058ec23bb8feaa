/*
 * Adapts the results tab to its height in two stages. eventFilter() hands the height of a resize
 * to fit_to_height(), which first switches between expanded and minimised through the
 * m_on_minimised callback. Later calls in the minimised state fold the group boxes from the bottom
 * or unfold them one at a time. m_saved_heights links the stages: it keeps the page's minimum
 * height from the moment of minimising and marks the boxes folded here.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/MinimizeResultsTabEventFilter.h"

#include <QEvent>
#include <QResizeEvent>
#include <QTabWidget>

#include <exception>
#include <iterator>

#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

MinimizeResultsTabEventFilter::MinimizeResultsTabEventFilter(QObject* parent, QWidget* page, QTabWidget* tab_widget,
                                                             std::function<void(bool)> on_minimised,
                                                             std::function<void()> on_destroyed,
                                                             std::vector<CollapsableGroupBox*> group_boxes)
    : QObject(parent),
      m_on_minimised(std::move(on_minimised)),
      m_on_destroyed(std::move(on_destroyed)),
      m_group_boxes(std::move(group_boxes)),
      m_page(page),
      m_tab_widget(tab_widget),
      // The height its resize events will give: the shown tab widget's. A page that has not
      // been shown yet has no laid-out height.
      m_last_height(tab_widget && tab_widget->isVisible() ? tab_widget->height() : page->height()) {
  // This may call m_on_minimised before the constructor has returned, so the callback must not
  // rely on the finished object.
  fit_to_height(m_last_height);
}

MinimizeResultsTabEventFilter::~MinimizeResultsTabEventFilter() {
  // An exception leaving a destructor would terminate the program, so a failing callback is logged
  // instead.
  try {
    if (m_on_destroyed) m_on_destroyed();
  } catch (const std::exception& error) {
    KestUtil::get_logger()->log_warning(L"Quorlitex", L"Results tab restore: " +
                                                          QString::fromUtf8(error.what()).toStdWString());
  }
}

int MinimizeResultsTabEventFilter::minimum_height() const { return m_page->minimumSizeHint().height(); }

bool MinimizeResultsTabEventFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    const int height = static_cast<QResizeEvent*>(event)->size().height();
    fit_to_height(height);
    m_last_height = height;
  } else if (event->type() == QEvent::LayoutRequest && m_tab_widget->currentWidget() != m_page) {
    // With another tab in front, a layout change can alter the page's minimum without a resize, so
    // the last height is judged again.
    fit_to_height(m_last_height);
  }
  return QObject::eventFilter(watched, event);
}

void MinimizeResultsTabEventFilter::fit_to_height(int height) {
  const int minimum = minimum_height();
  if (m_expanded) {
    // The thresholds lie 100 apart to stop flicker: a minimum of 400 minimises below 730 and
    // expands again only above 830.
    if (height >= minimum + 330) return;
    // Folding boxes lowers the current minimum, so the way back is measured from this one.
    m_saved_heights[m_page] = minimum;
    m_on_minimised(true);
    m_expanded = false;
    return;
  }
  const auto page = m_saved_heights.find(m_page);
  const int saved = page == m_saved_heights.end() ? minimum : page->second;
  if (height > saved + 430) {
    for (CollapsableGroupBox* box : m_group_boxes) {
      // Only boxes recorded by collapse_from_bottom() are opened; one the user folded has no entry
      // and stays folded.
      if (m_saved_heights.erase(box) > 0) box->set_collapsed(false);
    }
    m_on_minimised(false);
    m_expanded = true;
    return;
  }
  if (height < minimum + 50) {
    collapse_from_bottom(height);
  } else if (height > minimum + 150) {
    // One box per call, topmost first, because opening it raises the minimum that the next call
    // must compare with.
    for (CollapsableGroupBox* box : m_group_boxes) {
      if (box->is_collapsed() && m_saved_heights.contains(box)) {
        box->set_collapsed(false);
        break;
      }
    }
    for (CollapsableGroupBox* box : m_group_boxes) {
      // A box that is open again loses its mark, so a later fold by the user is not undone here.
      if (!box->is_collapsed()) m_saved_heights.erase(box);
    }
  }
}

void MinimizeResultsTabEventFilter::collapse_from_bottom(int height) {
  auto it = m_group_boxes.end();
  const auto skip_folded = [&] {
    while (it != m_group_boxes.begin() && (*std::prev(it))->is_collapsed()) --it;
  };
  skip_folded();
  while (it != m_group_boxes.begin()) {
    CollapsableGroupBox* box = *std::prev(it);
    // The minimum is read anew for each box, so folding stops as soon as the rest fits with more
    // than 50 to spare.
    if (minimum_height() + 50 < height) break;
    m_saved_heights[box] = box->height();
    box->set_collapsed(true);
    m_page->updateGeometry();
    --it;
    skip_folded();
  }
}

}  // namespace quorlitex
