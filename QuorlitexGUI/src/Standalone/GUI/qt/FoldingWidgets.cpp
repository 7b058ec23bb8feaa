/*
 * Provides three Qt widgets with small changes to the stock behaviour. The group box shows or
 * hides its content from a toggle button and emits a signal when its state changes. The slider
 * computes the tick positions from its range and handle width, then paints them beneath the stock
 * slider. The tree view turns mouse events into signals carrying the index under the pointer
 * before passing them to the base class.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

namespace quorlitex {

CollapsableGroupBox::CollapsableGroupBox(QtFactory& factory, const QtResources& resources,
                                         const QString& title, QFrame& content)
    // Made under the factory's parent: the content moving into a box of no parent, and the box
    // then into the parent, would restyle the content twice.
    : QGroupBox(factory.parent_widget()), resources(resources), content(content), title_text(title) {
  QVBoxLayout* outer = factory.CreateVBoxLayout(LayoutMargins::None, LayoutSpacing::None);
  setLayout(outer);
  header = factory.CreateHBoxLayout(LayoutMargins::None, LayoutSpacing::Small);
  outer->addLayout(header);
  header->setContentsMargins(2, 2, 2, 0);
  toggle = factory.CreateToolButton(resources.icon("arrow_down"),
                                    ToolButtonType::OnBrightBackground);
  toggle->setFixedSize(16, 16);
  toggle->setIconSize(QSize(14, 14));
  header->addWidget(toggle);
  header->addWidget(factory.CreateLabel(title, LabelType::Bold));
  outer->addWidget(&content);
  connect_clicked(toggle, [this] { set_collapsed(!collapsed); });
}

CollapsableGroupBox::~CollapsableGroupBox() = default;

void CollapsableGroupBox::set_collapsed(bool value) {
  // Setting the current state again does nothing, so the signal is emitted for real changes only.
  if (value == collapsed) return;
  collapsed = value;
  content.setVisible(!collapsed);
  toggle->setIcon(resources.icon(collapsed ? "arrow_right" : "arrow_down"));
  header->setContentsMargins(2, 2, 2, collapsed ? 2 : 0);
  Q_EMIT collapsedStateChanged(collapsed);
  updateGeometry();
}

SliderWithTicks::SliderWithTicks(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {}

SliderWithTicks::~SliderWithTicks() = default;

// The ticks follow the centre of the handle, which travels width - handle_width pixels starting
// half a handle in. For range 0 to 10, step 5, width 110 and handle 10 the result is 4, 54 and
// 104. If the step does not divide the range, the maximum gets no tick.
std::vector<int> SliderWithTicks::tick_positions(int minimum, int maximum, int step, int width,
                                                 int handle_width) {
  std::vector<int> xs;
  if (maximum <= minimum || step <= 0) return xs;  // no range: no ticks
  // The wider type keeps v += step from overflowing when the maximum is close to the largest int.
  for (long long v = minimum; v <= maximum; v += step) {
    const double x = std::round(handle_width * 0.5 +
                                static_cast<double>(v - minimum) / (maximum - minimum) *
                                    (width - handle_width)) -
                     1.0;
    xs.push_back(static_cast<int>(x));
  }
  return xs;
}

std::vector<int> SliderWithTicks::tick_positions() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // An interval of 0 means that none was set; the page step then spaces the ticks.
  const int step = tickInterval() != 0 ? tickInterval() : pageStep();
  return tick_positions(minimum(), maximum(), step, width(), handle.width());
}

void SliderWithTicks::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const TickPosition position = tickPosition();
    if (position != NoTicks) {
      painter.setPen(QColor("#a5a294"));
      const QRect r = rect();
      for (int x : tick_positions()) {
        if (position == TicksAbove || position == TicksBothSides)
          painter.drawLine(x, r.top(), x, r.top() + 4);
        if (position == TicksBelow || position == TicksBothSides)
          painter.drawLine(x, r.bottom(), x, r.bottom() - 4);
      }
    }
  }
  QSlider::paintEvent(event);
}

void CuttingPlaneTreeView::mousePressEvent(QMouseEvent* event) {
  // Other buttons are swallowed here, so they neither emit tree_clicked nor change the selection.
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  // Emitted before the base class handles the press, so a directly connected receiver still sees
  // the old selection. A press on empty space sends an invalid index.
  Q_EMIT tree_clicked(indexAt(event->position().toPoint()));
  QTreeView::mousePressEvent(event);
}

void CuttingPlaneTreeView::mouseMoveEvent(QMouseEvent* event) {
  Q_EMIT tree_hovered(indexAt(event->position().toPoint()));
  QTreeView::mouseMoveEvent(event);
}

void CuttingPlaneTreeView::leaveEvent(QEvent* event) {
  // An invalid index tells receivers that no row is hovered any more.
  Q_EMIT tree_hovered(QModelIndex());
  QTreeView::leaveEvent(event);
}

}  // namespace quorlitex
