#pragma once
// A group box that folds its content away, a slider that paints its own ticks, and the tree
// view of the cutting-plane list that reports clicks and hovers.

#include <QGroupBox>
#include <QModelIndex>
#include <QSlider>
#include <QString>
#include <QTreeView>

#include <vector>

class QFrame;
class QHBoxLayout;
class QToolButton;

namespace quorlitex {

class QtFactory;
class QtResources;

class CollapsableGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  CollapsableGroupBox(QtFactory& factory, const QtResources& resources, const QString& title,
                      QFrame& content);
  ~CollapsableGroupBox() override;

  bool is_collapsed() const { return collapsed; }
  void set_collapsed(bool value);
  // The header row: toggle button, then the title label.
  QHBoxLayout* content_layout() { return header; }
  QToolButton* toggle_button() { return toggle; }

 Q_SIGNALS:
  void collapsedStateChanged(bool collapsed);

 private:
  const QtResources& resources;
  QFrame& content;
  QToolButton* toggle;
  QHBoxLayout* header;
  QString title_text;
  bool collapsed = false;
};

class SliderWithTicks : public QSlider {
 public:
  SliderWithTicks(Qt::Orientation orientation, QWidget* parent);
  ~SliderWithTicks() override;

  // x of each tick for a slider of `width` with a handle of `handle_width`.
  static std::vector<int> tick_positions(int minimum, int maximum, int step, int width,
                                         int handle_width);
  std::vector<int> tick_positions() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class CuttingPlaneTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit CuttingPlaneTreeView(QWidget* parent = nullptr) : QTreeView(parent) {}

 Q_SIGNALS:
  void tree_clicked(QModelIndex index);
  void tree_hovered(QModelIndex index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

}  // namespace quorlitex
