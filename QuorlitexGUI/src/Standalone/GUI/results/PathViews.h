#pragma once
// The "Path Views" group of the results tab: the saved 3D views of the selected path ("Global",
// "Local" and the custom views), their report flags, names and order.

#include <QAbstractTableModel>
#include <QFrame>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <optional>
#include <string>

#include "QuorlitexCore/src/View/View3DController.h"
#include "foundation/events/Signal.h"

class QPushButton;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class QtFactory;
class QtResources;

class PathViewModel : public QAbstractTableModel {
 public:
  PathViewModel(const QtResources& resources, QuorlitexCore::ActiveSession& session);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  bool moveRows(const QModelIndex& source_parent, int source_row, int count, const QModelIndex& destination_parent,
                int destination_row) override;

  // "Custom Path View n", n one above the largest number of the default names in use.
  std::wstring next_default_name() const;
  // Whether another path is now selected (or none, or several).
  bool update_selected_path();
  void notify_layout_changed();

 private:
  // Exactly one selected path: its position among the current results' paths, else -1.
  int selected_position() const;

  const QtResources& m_resources;
  QuorlitexCore::ActiveSession& m_session;
  int m_selected = -1;
};

// Holds the include-in-report flag of a row; every click inverts it.
class PathViewIncludeInReportToolButton : public QToolButton {
 public:
  PathViewIncludeInReportToolButton(bool value, const QtResources& resources, QWidget* parent = nullptr);
  bool value() const { return m_value; }

 private:
  void show_value();

  bool m_value;
  const QtResources& m_resources;
};

// The up and down buttons of a custom view; the offset says where the row goes.
class PathViewMoveUpDownFrame : public QFrame {
  Q_OBJECT
 public:
  explicit PathViewMoveUpDownFrame(QWidget* parent = nullptr) : QFrame(parent) {}
  int offset() const { return m_offset; }

 Q_SIGNALS:
  void clicked();

 public Q_SLOTS:
  void move_up_clicked();
  void move_down_clicked();

 private:
  int m_offset = 0;
};

class PathViewItemDelegateBase : public QStyledItemDelegate {
 public:
  explicit PathViewItemDelegateBase(int column, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), m_column(column) {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  // Commits the sending editor's value and closes it.
  void button_clicked(QWidget* editor);

 private:
  int m_column;
};

class PathViewIncludeInReportItemDelegate : public PathViewItemDelegateBase {
 public:
  PathViewIncludeInReportItemDelegate(const QtResources& resources, QObject* parent = nullptr)
      : PathViewItemDelegateBase(0, parent), m_resources(resources) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  const QtResources& m_resources;
};

class PathViewMoveUpDownItemDelegate : public PathViewItemDelegateBase {
 public:
  PathViewMoveUpDownItemDelegate(const QtResources& resources, QObject* parent = nullptr)
      : PathViewItemDelegateBase(2, parent), m_resources(resources) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  const QtResources& m_resources;
};

// Column 3: no editor in this build; its signal carries the row of a view to overwrite.
class PathViewOverwriteItemDelegate : public PathViewItemDelegateBase {
 public:
  explicit PathViewOverwriteItemDelegate(QObject* parent = nullptr) : PathViewItemDelegateBase(3, parent) {}
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }

  KestEventSystem::Signal<void(int)> overwrite_requested;
};

// Column 4: no editor in this build; a committed editor removes its row.
class PathViewDeleteItemDelegate : public PathViewItemDelegateBase {
 public:
  explicit PathViewDeleteItemDelegate(QObject* parent = nullptr) : PathViewItemDelegateBase(4, parent) {}
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

class PathViewTreeView : public QTreeView {
 public:
  PathViewTreeView(std::unique_ptr<PathViewModel> model, const QtResources& resources);
  ~PathViewTreeView() override;

  KestEventSystem::Signal<void(QuorlitexCore::View3D::PathViewType, std::optional<int>)> path_view_selected;
  KestEventSystem::Signal<void(const std::wstring&)> save_path_view_requested;

  PathViewModel& path_view_model() { return *m_model; }
  PathViewOverwriteItemDelegate& overwrite_delegate() { return *m_overwrite_delegate; }
  void refresh_path_views();
  void request_save_path_view();
  // Opens the hover editors of the row at the point (closes them off any row).
  void hover_at(const QPoint& point);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void refresh_editors();
  void on_selection_changed();
  void close_hover_editors();

  std::unique_ptr<PathViewModel> m_model;
  std::unique_ptr<PathViewOverwriteItemDelegate> m_overwrite_delegate;
  std::unique_ptr<PathViewDeleteItemDelegate> m_delete_delegate;
  std::unique_ptr<PathViewIncludeInReportItemDelegate> m_include_delegate;
  std::unique_ptr<PathViewMoveUpDownItemDelegate> m_move_delegate;
  QPersistentModelIndex m_hover_overwrite;
  QPersistentModelIndex m_hover_delete;
  QPersistentModelIndex m_hover_move;
};

class PathViewFrame : public QFrame {
 public:
  PathViewFrame(QuorlitexCore::ActiveSession& session, PathViewTreeView* view, QPushButton* save_button,
                QWidget* parent = nullptr);

  // Connected to the session's change signal by the factory.
  KestEventSystem::Slot<void()> session_listener;

 private:
  void on_session_changed();

  QuorlitexCore::ActiveSession& m_session;
  PathViewTreeView* m_view;
  QPushButton* m_save_button;
};

}  // namespace quorlitex
