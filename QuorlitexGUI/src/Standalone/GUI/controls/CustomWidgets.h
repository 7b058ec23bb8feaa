#pragma once
// Small widgets with one extra behaviour each (clicks, focus loss, file drops, delayed tool
// tips, cursor movement, select-all, wheel-proof selection, three-state sorting, colour
// painting), and the sort state shared by proxy models and their views.

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPoint>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <optional>
#include <vector>

class QHeaderView;
class QMimeData;

// Case-sensitive wildcard match of the whole text ("*", "?", "[...]"; "/" is not special).
bool wildcard_match(const QString& pattern, const QString& text);

class ClickableLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ClickableLabel(QWidget* parent = nullptr) : QLabel(parent) {}
 Q_SIGNALS:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class CommentEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CommentEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}
 Q_SIGNALS:
  void focusOut();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

class CompleterEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CompleterEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
 Q_SIGNALS:
  void clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class FileLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit FileLineEdit(QWidget* parent = nullptr);
  void setAcceptedFiles(const QStringList& patterns, int maximum);
  // Whether a drop of this data would be taken.
  bool accepts(const QMimeData* data) const;

 Q_SIGNALS:
  void drop();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QStringList patterns;
  int maximum = 1;
};

// Shows its tool tip only after the mouse has rested 250 ms, at the mouse.
class InfoLabel : public QLabel {
  Q_OBJECT
 public:
  explicit InfoLabel(QWidget* parent = nullptr);
  bool waiting() const { return timer.isActive(); }
  QPoint last_position() const { return position; }

 protected:
  bool event(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void show_tip();
  QPoint position;
  QTimer timer;
};

class InfoTool : public QToolButton {
  Q_OBJECT
 public:
  explicit InfoTool(QWidget* parent = nullptr);
  bool waiting() const { return timer.isActive(); }

 protected:
  bool event(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void show_tip();
  QPoint position;
  QTimer timer;
};

// Tab and Backtab move between the visible editable cells of a standard-item model.
class TabulatorTree : public QTreeView {
  Q_OBJECT
 public:
  explicit TabulatorTree(QWidget* parent = nullptr) : QTreeView(parent) {}
  void setModel(QAbstractItemModel* model) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

 private:
  bool is_stop(int row, int column) const;
  std::optional<int> first_stop(int row, int from) const;
  std::optional<int> last_stop(int row, int from) const;
  QStandardItemModel* items = nullptr;
};

class NetTree : public TabulatorTree {
  Q_OBJECT
 public:
  explicit NetTree(QWidget* parent = nullptr) : TabulatorTree(parent) {}
 Q_SIGNALS:
  void drop(std::vector<int> indices);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseMoveEvent(QMouseEvent*) override {}
};

class PartsTree : public QTreeView {
  Q_OBJECT
 public:
  explicit PartsTree(QWidget* parent = nullptr) : QTreeView(parent) {}
 Q_SIGNALS:
  void doSelectAll();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class RightDock : public QDockWidget {
  Q_OBJECT
 public:
  explicit RightDock(QWidget* parent = nullptr) : QDockWidget(parent) {}
 Q_SIGNALS:
  void resizeDock();

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// Left and right move along the columns of the current row.
class RowTree : public QTreeView {
 public:
  explicit RowTree(QWidget* parent = nullptr) : QTreeView(parent) {}
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};

// Changes only by mouse: wheel and keys go on to the parent.
class StrongSelectionCombo : public QComboBox {
 public:
  explicit StrongSelectionCombo(QWidget* parent = nullptr) : QComboBox(parent) {}

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
};

class StandardItem : public QStandardItem {
 public:
  explicit StandardItem(const QString& text) : QStandardItem(text) {}
  bool operator<(const QStandardItem& other) const override { return text() < other.text(); }
};

class SortableItem : public QStandardItem {
 public:
  SortableItem(const QIcon& icon, const QString& text) : QStandardItem(icon, text) {}
  explicit SortableItem(const QString& text) : QStandardItem(text) {}
  bool operator<(const QStandardItem& other) const override;
};

// A model whose header cycles each column through ascending, descending and unsorted.
class SortableModel : public QStandardItemModel {
 public:
  using Comparator = std::function<bool(bool sorting, const QStandardItem&, const QStandardItem&)>;

  SortableModel(QHeaderView* header, Comparator comparator);
  void cycle_sort_indicator(int column);

  bool less(const QStandardItem& a, const QStandardItem& b) const {
    return comparator(state != 0, a, b);
  }
  int sort_column() const { return column; }
  int sort_state() const { return state; }

 private:
  QHeaderView* header;
  Comparator comparator;
  int column = 0;
  int state = 0;
};

class ColorStyleDelegate : public QStyledItemDelegate {
 public:
  ColorStyleDelegate(QObject* parent, int mode) : QStyledItemDelegate(parent), mode(mode) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  // HSV value times factor (toward zero, clamped to 0..255), alpha 255.
  static QColor scale_brightness(const QColor& color, double factor);

 private:
  int mode;
};

namespace quorlitex {

// Wraps plain text so a tool tip lays it out as rich text (and wraps it).
QString to_rich_tool_tip(const QString& text);
void set_tool_tip(QWidget* widget, const QString& text, bool rich);
void set_tool_tip(QAction* action, const QString& text, bool rich);
void set_tool_tip(QStandardItem* item, const QString& text);

class SortIndicator {
 public:
  void set_column(int c) {
    column_ = c;
    order_ = Qt::AscendingOrder;
  }
  int column() const { return column_; }
  void toggle() {
    if (!order_) order_ = Qt::AscendingOrder;
    else if (*order_ == Qt::AscendingOrder) order_ = Qt::DescendingOrder;
    else order_.reset();
  }
  std::optional<Qt::SortOrder> order() const { return order_; }
  void reset() { order_.reset(); }

 private:
  int column_ = -1;
  std::optional<Qt::SortOrder> order_;
};

}  // namespace quorlitex
