/*
 * Lists the path views of the single selected path in a five-column tree and turns clicks on small
 * in-cell editors into session changes. Rows 0 and 1 are Global and Local; from row 2 on, a row
 * stands for the custom view at row - 2. An editor records the click, its delegate commits it, and
 * setModelData passes it to the model, which writes to the session. Session changes come back
 * through the frame, which makes the tree refresh its layout, selection and editors. Selecting a
 * row and asking to save leave the tree as signals.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/PathViews.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

#include "QuorlitexCore/src/Results/PathComments.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DesignGuideline.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

constexpr wchar_t kChannel[] = L"Quorlitex";
// In order: include flag, name, move, overwrite, delete. The delegates and the hover code use
// these column numbers literally, so a change here has to be matched there.
constexpr int kColumns = 5;

void log_failure(const wchar_t* where, const std::exception& error) {
  KestUtil::get_logger()->log_warning(kChannel,
                                      std::wstring(where) + L": " + QString::fromUtf8(error.what()).toStdWString());
}

// Rows 0 and 1 are their own kind and all later rows share kind 2: row 5 gives kind 2 and goes
// with custom entry 3.
int kind_of_row(int row) { return row < 2 ? row : 2; }

}  // namespace

// --- model ---

PathViewModel::PathViewModel(const QtResources& resources, QuorlitexCore::ActiveSession& session)
    : m_resources(resources), m_session(session) {}

// Gives the index of the selected path within the results of the selected configuration, or -1 if
// there is not exactly one path, no complete selection or no results.
int PathViewModel::selected_position() const {
  const QuorlitexCore::Session& session = m_session.read();
  const auto& selected = session.m_session_view.get_selected_paths();
  if (selected.size() != 1) return -1;
  const QuorlitexCore::WorkflowSelection s = session.m_session_view.get_config_selection();
  if (!s.domain || !s.config) return -1;
  const QuorlitexCore::ComputationResults* results = session.find_computation_results({*s.domain, *s.config});
  if (!results) return -1;
  const QuorlitexCore::PathResult* path = *selected.begin();
  const auto& paths = results->paths;
  // The selection holds a pointer, so the index comes from its distance to the start of the array.
  // The range check comes first because a pointer from other results would give a meaningless
  // distance; the third path gives 2.
  if (paths.empty() || path < paths.data() || path >= paths.data() + paths.size()) return -1;
  return static_cast<int>(path - paths.data());
}

// The list is flat, so a valid parent has no rows. Otherwise the two fixed rows are added to the
// custom views: three custom views make five rows. With no path or several paths selected, the
// list is empty.
int PathViewModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || m_session.read().m_session_view.get_selected_paths().size() != 1) return 0;
  try {
    const QuorlitexCore::PathViewData* views = QuorlitexCore::get_selected_path_views(m_session.read());
    return views ? static_cast<int>(views->views.size()) + 2 : 0;
  } catch (const std::exception&) {
    return 0;  // no results selected
  }
}

int PathViewModel::columnCount(const QModelIndex&) const { return kColumns; }

QVariant PathViewModel::data(const QModelIndex& index, int role) const {
  // The row is checked against the live count, since the session may have changed before the view
  // heard of it.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int row = index.row();
  try {
    switch (index.column()) {
      case 0:
        if (role != Qt::EditRole) return {};
        // The flag is offered for the edit role only, as it is shown by the include button and not
        // as text.
        return QuorlitexCore::get_path_view_flag(m_session.read(), kind_of_row(row), row - 2);
      case 1: {
        if (role == Qt::DisplayRole && row == 0) return QStringLiteral("Global");
        if (role == Qt::DisplayRole && row == 1) return QStringLiteral("Local");
        // The fixed names answer only the display role, while custom names also answer the edit
        // role so that the rename editor starts with the current text.
        if ((role != Qt::DisplayRole && role != Qt::EditRole) || row < 2) return {};
        const QuorlitexCore::View3D::PathView* view = QuorlitexCore::get_selected_path_view(m_session.read(), row - 2);
        return view ? QVariant(QString::fromStdWString(view->name)) : QVariant();
      }
      case 2:
      case 4:
        // These columns hold no value of their own; their editors act as commands.
        return role == Qt::EditRole ? QVariant(false) : QVariant();
      default:
        return {};
    }
  } catch (const std::exception& error) {
    log_failure(L"Path views", error);
    return {};
  }
}

// Only the names of custom views can be edited in place; Global and Local keep theirs.
Qt::ItemFlags PathViewModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (index.column() == 1 && index.row() >= 2) f |= Qt::ItemIsEditable;
  return f;
}

// Accepts the flag of any row and the name of a custom row, and refuses the rest. A failed write
// is logged and returns false without announcing a change.
bool PathViewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  const int row = index.row();
  try {
    if (index.column() == 0) {
      // The writable session lives only in this block, so it is released before dataChanged makes
      // the view read again.
      QuorlitexCore::WritableSession session = m_session.write();
      QuorlitexCore::set_path_view_flag(*session, kind_of_row(row), row - 2, value.toBool());
    } else if (index.column() == 1 && row >= 2) {
      QuorlitexCore::WritableSession session = m_session.write();
      QuorlitexCore::rename_path_view(*session, row - 2, value.toString().toStdWString());
    } else {
      return false;
    }
  } catch (const std::exception& error) {
    log_failure(L"Path views", error);
    return false;
  }
  Q_EMIT dataChanged(index, index);
  return true;
}

bool PathViewModel::removeRows(int row, int count, const QModelIndex&) {
  // Global and Local cannot be removed, and the range has to end within the list.
  if (row < 2 || count < 1 || row + count > rowCount()) return false;
  beginRemoveRows(QModelIndex(), row, row + count - 1);
  try {
    QuorlitexCore::WritableSession session = m_session.write();
    QuorlitexCore::remove_path_view(*session, row - 2);
  } catch (const std::exception& error) {
    log_failure(L"Path views", error);
  }
  endRemoveRows();
  // The rows below have moved up, so they are announced as changed from the removed position on.
  if (rowCount() > 0) Q_EMIT dataChanged(index(row, 0), index(rowCount() - 1, kColumns - 1));
  return true;
}

// Moves one custom view. The destination is the row the view shall have afterwards, not the row it
// is inserted before, as is usual for Qt models; the delegate's call relies on this.
bool PathViewModel::moveRows(const QModelIndex&, int source_row, int count, const QModelIndex&, int destination_row) {
  const int rows = rowCount();
  if (source_row < 2 || destination_row < 2 || source_row >= rows || destination_row >= rows || count != 1 ||
      source_row == destination_row) {
    return false;
  }
  // beginMoveRows expects the row to insert before, counted while the source is still in place.
  // Moving row 3 down to 4 therefore passes 5, whereas moving row 4 up to 3 passes 3.
  const int destination = source_row < destination_row ? destination_row + 1 : destination_row;
  if (!beginMoveRows(QModelIndex(), source_row, source_row, QModelIndex(), destination)) return false;
  try {
    QuorlitexCore::WritableSession session = m_session.write();
    QuorlitexCore::move_path_view(*session, source_row - 2, destination_row - 2);
  } catch (const std::exception& error) {
    log_failure(L"Path views", error);
  }
  endMoveRows();
  Q_EMIT dataChanged(index(std::min(source_row, destination_row), 0),
                     index(std::max(source_row, destination_row), kColumns - 1));
  return true;
}

// Suggests one more than the largest number in use and does not fill gaps: with "Custom Path View
// 2" and "Custom Path View 7" present the result ends in 8. Other names are ignored, and with none
// matching it ends in 1.
std::wstring PathViewModel::next_default_name() const {
  static const QRegularExpression pattern(QStringLiteral("^Custom Path View ([1-9][0-9]*)$"));
  qulonglong largest = 0;
  try {
    if (const QuorlitexCore::PathViewData* views = QuorlitexCore::get_selected_path_views(m_session.read())) {
      for (const auto& view : views->views) {
        const QRegularExpressionMatch match = pattern.match(QString::fromStdWString(view.name));
        if (!match.hasMatch()) continue;
        bool ok = false;
        const qulonglong n = match.captured(1).toULongLong(&ok);
        // A number too large for the type fails to convert and is left out.
        if (ok) largest = std::max(largest, n);
      }
    }
  } catch (const std::exception& error) {
    log_failure(L"Path views", error);
  }
  return QStringLiteral("Custom Path View %1").arg(largest + 1).toStdWString();
}

// Stores the new position and reports whether it differs from the last one, so a second call
// without a change in between returns false.
bool PathViewModel::update_selected_path() {
  const int position = selected_position();
  const bool changed = position != m_selected;
  m_selected = position;
  return changed;
}

// The pair of signals makes attached views ask for rows and data again, although the model itself
// keeps no copy of the list.
void PathViewModel::notify_layout_changed() {
  Q_EMIT layoutAboutToBeChanged();
  Q_EMIT layoutChanged();
}

// --- editors ---

PathViewIncludeInReportToolButton::PathViewIncludeInReportToolButton(bool value, const QtResources& resources,
                                                                     QWidget* parent)
    : QToolButton(parent), m_value(value), m_resources(resources) {
  // The state is kept in m_value and shown by the icon alone, so Qt's own checked state is
  // switched off.
  setCheckable(false);
  show_value();
  connect(this, &QToolButton::clicked, this, [this] {
    m_value = !m_value;
    show_value();
  });
}

void PathViewIncludeInReportToolButton::show_value() {
  setIcon(m_resources.icon(m_value ? QStringLiteral("visibility_shown") : QStringLiteral("visibility_hidden")));
}

void PathViewMoveUpDownFrame::move_up_clicked() {
  // The offset has to change before the signal, because the delegate reads it while handling the
  // click.
  --m_offset;
  Q_EMIT clicked();
}

void PathViewMoveUpDownFrame::move_down_clicked() {
  ++m_offset;
  Q_EMIT clicked();
}

void PathViewItemDelegateBase::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                    const QModelIndex& index) const {
  if (index.column() == m_column) editor->setGeometry(option.rect);
}

// The commit must come first: it makes the view call setModelData with this editor, which reads
// the value from it.
void PathViewItemDelegateBase::button_clicked(QWidget* editor) {
  if (!editor) return;
  Q_EMIT commitData(editor);
  Q_EMIT closeEditor(editor);
}

QWidget* PathViewIncludeInReportItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                           const QModelIndex& index) const {
  if (!index.isValid() || index.column() != 0) return nullptr;
  auto* button = new PathViewIncludeInReportToolButton(index.data(Qt::EditRole).toBool(), m_resources, parent);
  button->setFixedSize(20, 20);
  button->setIconSize(QSize(16, 16));
  set_background_style(button, ToolButtonType::OnBrightBackground);
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolTip(QStringLiteral("Include Path View in Report"));
  // createEditor is const, but the slot has to emit the delegate's signals, hence the cast.
  auto* self = const_cast<PathViewIncludeInReportItemDelegate*>(this);
  connect(button, &QToolButton::clicked, self, [self, button] { self->button_clicked(button); });
  button->setEnabled(false);  // shows the flag without changing it
  return button;
}

void PathViewIncludeInReportItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                       const QModelIndex& index) const {
  // Editors of another type are ignored, so nothing is written for them.
  if (auto* button = dynamic_cast<PathViewIncludeInReportToolButton*>(editor)) {
    model->setData(index, button->value(), Qt::EditRole);
  }
}

QWidget* PathViewMoveUpDownItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                      const QModelIndex& index) const {
  // Global and Local have fixed places and get no arrows.
  if (!index.isValid() || index.column() != 2 || index.row() < 2) return nullptr;
  const int rows = index.model()->rowCount();
  // Three rows mean a single custom view, which has nothing to change places with.
  if (rows <= 3) return nullptr;
  auto* frame = new PathViewMoveUpDownFrame(parent);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const auto make = [&](const char* icon, const char* tip) {
    auto* button = new QToolButton(frame);
    button->setIcon(m_resources.icon(QString::fromLatin1(icon)));
    button->setToolTip(QString::fromLatin1(tip));
    button->setObjectName(QString::fromLatin1(icon));
    return button;
  };
  const int width = 20;
  // The first custom row has no up arrow and the last row no down arrow. With five rows, row 2
  // gets down, row 3 both and row 4 up; the blank space keeps the remaining arrow in its usual
  // position.
  if (index.row() != 2) {
    QToolButton* up = make("arrow_up", "Move Path View Up");
    QObject::connect(up, &QToolButton::clicked, frame, &PathViewMoveUpDownFrame::move_up_clicked);
    layout->addWidget(up);
  } else {
    layout->addSpacing(width);
  }
  if (index.row() != rows - 1) {
    QToolButton* down = make("arrow_down", "Move Path View Down");
    QObject::connect(down, &QToolButton::clicked, frame, &PathViewMoveUpDownFrame::move_down_clicked);
    layout->addWidget(down);
  } else {
    layout->addSpacing(width);
  }
  auto* self = const_cast<PathViewMoveUpDownItemDelegate*>(this);
  QObject::connect(frame, &PathViewMoveUpDownFrame::clicked, self, [self, frame] { self->button_clicked(frame); });
  return frame;
}

// An offset of -1 on row 4 asks the model to move it to row 3; an offset of 0 means no arrow was
// used.
void PathViewMoveUpDownItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                  const QModelIndex& index) const {
  if (auto* frame = dynamic_cast<PathViewMoveUpDownFrame*>(editor); frame && frame->offset() != 0) {
    model->moveRow(QModelIndex(), index.row(), QModelIndex(), index.row() + frame->offset());
  }
}

// The commit itself is the command, so the editor is not looked at.
void PathViewDeleteItemDelegate::setModelData(QWidget*, QAbstractItemModel* model, const QModelIndex& index) const {
  model->removeRow(index.row(), QModelIndex());
}

// --- tree view ---

PathViewTreeView::PathViewTreeView(std::unique_ptr<PathViewModel> model, const QtResources& resources)
    : m_model(std::move(model)),
      m_overwrite_delegate(std::make_unique<PathViewOverwriteItemDelegate>()),
      m_delete_delegate(std::make_unique<PathViewDeleteItemDelegate>()),
      m_include_delegate(std::make_unique<PathViewIncludeInReportItemDelegate>(resources)),
      m_move_delegate(std::make_unique<PathViewMoveUpDownItemDelegate>(resources)) {
  // The model has to be set before the connection below, because setting it gives the view a new
  // selection model.
  setModel(m_model.get());
  // Without tracking, move events would arrive only while a mouse button is held, and the hover
  // buttons would not appear.
  setMouseTracking(true);
  // The view does not take delegates over; they stay with the members. Column 1 keeps the default
  // delegate, whose text editor does the renaming.
  setItemDelegateForColumn(0, m_include_delegate.get());
  setItemDelegateForColumn(2, m_move_delegate.get());
  setItemDelegateForColumn(3, m_overwrite_delegate.get());
  setItemDelegateForColumn(4, m_delete_delegate.get());
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  header()->hide();
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(1, QHeaderView::Stretch);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { on_selection_changed(); });
}

// The members are destroyed before the base class, so the view is first detached from the
// delegates and the model it would otherwise still point to.
PathViewTreeView::~PathViewTreeView() {
  for (int column : {0, 2, 3, 4}) setItemDelegateForColumn(column, nullptr);
  setModel(nullptr);
}

void PathViewTreeView::on_selection_changed() {
  try {
    const QModelIndexList chosen = selectionModel()->selectedIndexes();
    // A selected row yields one index per column. Fewer, as after clearing the selection, means no
    // row is chosen and nothing is emitted.
    if (chosen.size() != m_model->columnCount()) return;
    const int row = chosen.first().row();
    // Listeners may change the selection while they handle the signal; blocking keeps that from
    // coming back here.
    const QSignalBlocker blocker(selectionModel());
    using QuorlitexCore::View3D::PathViewType;
    if (row == 0) {
      path_view_selected.emit(PathViewType::Global, std::nullopt);
    } else if (row == 1) {
      path_view_selected.emit(PathViewType::Local, std::nullopt);
    } else {
      // Row 4 is reported as custom view 2.
      path_view_selected.emit(PathViewType::Custom, row - 2);
    }
  } catch (const std::exception& error) {
    log_failure(L"Path view selection", error);
  }
}

// Reopening the include button makes it read the current flag, since it copies the value only when
// it is created. Hover editors are closed on every row and then reopened only where the pointer
// last was.
void PathViewTreeView::refresh_editors() {
  for (int row = 0; row < m_model->rowCount(); ++row) {
    const QModelIndex include = m_model->index(row, 0);
    closePersistentEditor(include);
    openPersistentEditor(include);
    for (int column : {3, 4, 2}) closePersistentEditor(m_model->index(row, column));
  }
  for (const QPersistentModelIndex& hover : {m_hover_overwrite, m_hover_delete, m_hover_move}) {
    if (hover.isValid()) openPersistentEditor(hover);
  }
}

// The stored indexes are reset too, so that a later refresh does not bring the buttons back.
void PathViewTreeView::close_hover_editors() {
  for (QPersistentModelIndex* hover : {&m_hover_overwrite, &m_hover_delete, &m_hover_move}) {
    if (hover->isValid()) closePersistentEditor(*hover);
    *hover = QPersistentModelIndex();
  }
}

// Shows the overwrite, delete and move buttons on the row under the pointer only. Over empty space
// all three are closed and forgotten.
void PathViewTreeView::hover_at(const QPoint& point) {
  const QModelIndex index = indexAt(point);
  const std::pair<int, QPersistentModelIndex*> editors[] = {
      {3, &m_hover_overwrite}, {4, &m_hover_delete}, {2, &m_hover_move}};
  for (const auto& [column, stored] : editors) {
    if (!index.isValid()) {
      if (stored->isValid()) closePersistentEditor(*stored);
      *stored = QPersistentModelIndex();
      continue;
    }
    if (stored->isValid() && stored->row() != index.row()) closePersistentEditor(*stored);
    const QModelIndex at = m_model->index(index.row(), column);
    // Closing before opening rebuilds the editor, so the arrows fit the row's present place in the
    // list.
    closePersistentEditor(at);
    openPersistentEditor(at);
    *stored = at;
  }
  for (int column = 0; column < m_model->columnCount(); ++column) resizeColumnToContents(column);
}

void PathViewTreeView::mouseMoveEvent(QMouseEvent* event) {
  QTreeView::mouseMoveEvent(event);
  hover_at(event->position().toPoint());
}

void PathViewTreeView::wheelEvent(QWheelEvent* event) {
  // The base class scrolls first, so the lookup finds the row that is now under the resting
  // pointer.
  QTreeView::wheelEvent(event);
  hover_at(event->position().toPoint());
}

void PathViewTreeView::leaveEvent(QEvent* event) {
  QTreeView::leaveEvent(event);
  close_hover_editors();
}

// The order matters: the layout is renewed first so that later steps see the current rows, then
// the old choice is dropped if another path is selected, and the editors are rebuilt before the
// columns are fitted to them. While the path stays the same, the selection is kept.
void PathViewTreeView::refresh_path_views() {
  m_model->notify_layout_changed();
  if (m_model->update_selected_path()) clearSelection();
  refresh_editors();
  for (int column = 0; column < m_model->columnCount(); ++column) resizeColumnToContents(column);
}

// Only passes on a suggested name; the saving is left to whoever listens.
void PathViewTreeView::request_save_path_view() { save_path_view_requested.emit(m_model->next_default_name()); }

// --- frame ---

PathViewFrame::PathViewFrame(QuorlitexCore::ActiveSession& session, PathViewTreeView* view, QPushButton* save_button,
                             QWidget* parent)
    : QFrame(parent),
      session_listener([this] { on_session_changed(); }, static_cast<std::uint64_t>(-1)),
      m_session(session),
      m_view(view),
      m_save_button(save_button) {
  connect(m_save_button, &QPushButton::clicked, this, [this] {
    try {
      m_view->request_save_path_view();
    } catch (const std::exception& error) {
      log_failure(L"Save Path View", error);
    }
  });
}

void PathViewFrame::on_session_changed() {
  try {
    m_view->refresh_path_views();
  } catch (const std::exception& error) {
    log_failure(L"Path views", error);
  }
  // Stands outside the try block so that the button is updated even if the refresh fails. It needs
  // exactly one selected path, the same condition under which the list has rows.
  m_save_button->setEnabled(m_session.read().m_session_view.get_selected_paths().size() == 1);
}

}  // namespace quorlitex
