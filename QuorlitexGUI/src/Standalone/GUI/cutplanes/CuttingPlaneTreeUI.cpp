/*
 * Shows the session's cutting planes as a two-column list, name and eye, and turns clicks,
 * selection changes, edits and hovering into controller calls or session writes. Data flows one
 * way: a session change reaches Refresh, which rebuilds the rows from the snapshot, while user
 * actions go to the controller or the session and not straight into the list. Rows are sorted by
 * name, so a row number is not a plane number; PlaneIndex turns a row's text back into an index of
 * the snapshot. Code that changes the model or the selection itself blocks their signals, so that
 * its own changes are not taken for user input.
 */
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneTreeUI.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <optional>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

// Hands out a reference, not a copy. Refresh stores the result by value, so its own plane data
// stays fixed while it rebuilds the rows.
const QuorlitexCore::CuttingPlaneSnapshot& tree_snapshot(const QuorlitexCore::ActiveSession& session) {
  return session.read().m_session_view.get_visibility_state().cutting_planes;
}

void tree_warn(const std::wstring& text) { KestUtil::get_logger()->log_warning(L"QuorlitexGUI", text); }

// Replaces `placeholder` with `widget` in `layout` or one of its child layouts.
bool tree_replace_in_layout(QLayout* layout, QWidget* placeholder, QWidget* widget) {
  if (!layout) return false;
  // indexOf sees direct items of this layout and gives -1 for the rest, which is why the child
  // layouts are searched below.
  if (layout->indexOf(placeholder) >= 0) {
    // replaceWidget hands back the old layout item, which the caller then owns. Deleting it frees
    // the item but not the placeholder widget, which BuildUi deletes once this returns true.
    delete layout->replaceWidget(placeholder, widget, Qt::FindDirectChildrenOnly);
    return true;
  }
  // An item holding a widget or spacer has no layout, so the recursive call gets null and returns
  // false at once.
  for (int i = 0; i < layout->count(); ++i)
    if (tree_replace_in_layout(layout->itemAt(i)->layout(), placeholder, widget)) return true;
  return false;
}

// The eye at 220 pixels (an icon file of a smaller size is scaled up), its colours kept at about
// half their opacity, centred on a 256-pixel canvas: the dimmed eye keeps the full one's size.
QIcon tree_dimmed_icon(const QIcon& icon) {
  QImage image = icon.pixmap(220, 220).toImage().convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return icon;
  // Scales up only when both sides are short: 64 x 32 becomes 220 x 110, while 220 x 110 is left
  // alone.
  if (image.width() < 220 && image.height() < 220)
    image = image.scaled(220, 220, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage alpha(256, 256, QImage::Format_ARGB32);
  alpha.fill(0xff7a7a7a);
  // The grey level 0x7a (122 of 255, about 48%) is multiplied into the existing alpha: an opaque
  // pixel drops to 122 and a transparent one stays at 0. The mask is scaled first because it must
  // match the image's size.
  image.setAlphaChannel(alpha.scaled(image.size()));
  QImage canvas(256, 256, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  // Equal margins on both sides: a 220-pixel width starts at (256 - 220) / 2 = 18.
  painter.drawImage((256 - image.width()) / 2, (256 - image.height()) / 2, image);
  // Painting has to be finished before the canvas is read into a pixmap.
  painter.end();
  return QIcon(QPixmap::fromImage(canvas));
}

}  // namespace

CuttingPlaneTreeUI::CuttingPlaneTreeUI(QWidget& main_window, QuorlitexCore::ActiveSession& active,
                                       QuorlitexCore::CuttingPlaneControllerAccess& controller,
                                       QtFactory& widget_factory, const QtResources& images)
    : SurfacePickFinished([this] {
        // setChecked does not emit clicked, so releasing the button here does not send
        // StopSurfacePick back to the controller.
        if (surfacePickButton) surfacePickButton->setChecked(false);
      }),
      SessionChanged([this] {
        // The controller's answer decides whether the list is rebuilt. A change that arrives while
        // interaction is locked is not queued here; the rows stay as they are until a later
        // refresh.
        if (!IsInteractionLocked.emit()) Refresh();
      }),
      session(active),
      planes(controller),
      factory(widget_factory),
      resources(images),
      frame(widget_factory.CreateFrame()),
      itemModel(new QStandardItemModel(this)),
      hoveredIndex() {
  SurfacePickStarted.connect(planes.start_surface_pick_slot);
  StopSurfacePick.connect(planes.stop_surface_pick_slot);
  DeleteRequested.connect(planes.delete_active_plane_slot);
  IsInteractionLocked.connect(planes.is_interaction_locked_slot);
  planes.surface_pick_finished.connect(SurfacePickFinished);
  session.changed.connect(SessionChanged);
  BuildUi(main_window);
  CreateIcons();
  // Must follow BuildUi, which creates both buttons.
  connect(surfacePickButton, &InfoTool::clicked, this, [this] {
    run_tool_handler([this] {
      // A checkable button flips its state before clicked is emitted, so isChecked gives the new
      // state: checked starts a pick, unchecked ends it.
      if (surfacePickButton->isChecked())
        SurfacePickStarted.emit();
      else
        StopSurfacePick.emit();
    });
  });
  connect(deleteButton, &InfoTool::clicked, this, [this] { run_tool_handler([this] { DeleteRequested.emit(); }); });
}

CuttingPlaneTreeUI::~CuttingPlaneTreeUI() {
  if (groupBox && groupBox->content_layout()) {
    clear_layout(groupBox->content_layout());
    delete groupBox;
  }
}

// Acts on the whole box, which BuildUi leaves disabled. Enabling it does not enable a button that
// Refresh has disabled on its own, such as delete when no plane is active.
void CuttingPlaneTreeUI::SetEnabled(bool enabled) { groupBox->setEnabled(enabled); }

void CuttingPlaneTreeUI::BuildUi(QWidget& main_window) {
  treeView = new CuttingPlaneTreeView(factory.parent_widget());
  factory.register_widget(treeView);

  surfacePickButton = new InfoTool(factory.parent_widget());
  factory.register_widget(surfacePickButton);
  surfacePickButton->setObjectName(QStringLiteral("surface_pick_button"));
  surfacePickButton->setFocusPolicy(Qt::StrongFocus);
  surfacePickButton->setIcon(resources.icon(QStringLiteral("button_add")));
  surfacePickButton->setFixedSize(22, 22);
  surfacePickButton->setIconSize(QSize(20, 20));
  surfacePickButton->setToolTip(QStringLiteral("Generate surface-aligned cutting plane"));
  surfacePickButton->setProperty("innerTool", true);
  surfacePickButton->setCheckable(true);

  deleteButton = new InfoTool(factory.parent_widget());
  factory.register_widget(deleteButton);
  deleteButton->setObjectName(QStringLiteral("delete_button"));
  deleteButton->setFocusPolicy(Qt::StrongFocus);
  deleteButton->setIcon(resources.icon(QStringLiteral("button_trash")));
  deleteButton->setFixedSize(22, 22);
  deleteButton->setIconSize(QSize(20, 20));
  deleteButton->setCheckable(false);
  deleteButton->setToolTip(QStringLiteral("Delete selected cutting plane"));
  deleteButton->setEnabled(false);
  deleteButton->setProperty("innerTool", true);

  frame->setContentsMargins(8, 8, 8, 8);
  QHBoxLayout* buttons = factory.CreateHBoxLayout(LayoutMargins::None, LayoutSpacing::Normal);
  buttons->addWidget(surfacePickButton);
  buttons->addWidget(deleteButton);
  buttons->addSpacerItem(factory.CreateSpacer(-1));
  QVBoxLayout* column = factory.CreateVBoxLayout(LayoutMargins::None, LayoutSpacing::Normal);
  column->addLayout(buttons);
  column->addWidget(treeView);
  frame->setLayout(column);

  groupBox = factory.CreateCollapsableGroupBox(QStringLiteral("Cutting Planes"), *frame);
  groupBox->setMaximumHeight(130);
  groupBox->set_collapsed(true);
  groupBox->setEnabled(false);

  // The box takes the placeholder's position in the dock's layout. The placeholder is deleted only
  // after a successful swap, so a failed search leaves it in place.
  if (QWidget* dock = main_window.findChild<QWidget*>(QStringLiteral("leftDockContents"))) {
    if (QWidget* placeholder = main_window.findChild<QWidget*>(QStringLiteral("plane_tree_box"))) {
      if (tree_replace_in_layout(dock->layout(), placeholder, groupBox)) delete placeholder;
    }
  }

  itemModel->setColumnCount(2);
  treeView->setModel(itemModel);
  treeView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  treeView->setHeaderHidden(true);
  treeView->setIndentation(5);
  treeView->setUniformRowHeights(true);
  treeView->header()->setSectionsMovable(false);
  // Without this the last column, the eye, would grow to fill the free width in place of the name
  // column.
  treeView->header()->setStretchLastSection(false);
  treeView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  treeView->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  treeView->header()->resizeSection(1, 15);
  treeView->setSelectionBehavior(QAbstractItemView::SelectRows);

  // Connected after setModel, because setModel gives the view a new selection model and a
  // connection to an earlier one would hear nothing.
  connect(treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& s, const QItemSelection& d) { run_tool_handler([&] { OnSelectionChanged(s, d); }); });
  connect(itemModel, &QStandardItemModel::itemChanged, this,
          [this](QStandardItem* item) { run_tool_handler([&] { OnItemChanged(item); }); });
  connect(treeView, &CuttingPlaneTreeView::tree_clicked, this,
          [this](QModelIndex index) { run_tool_handler([&] { OnClicked(index); }); });
  connect(treeView, &CuttingPlaneTreeView::tree_hovered, this,
          [this](QModelIndex index) { run_tool_handler([&] { OnHovered(index); }); });
}

void CuttingPlaneTreeUI::CreateIcons() {
  // Both dimmed icons are made once and kept, as SetVisibilityIcon runs for every row of a rebuild
  // and again on hovering.
  shownIcon = tree_dimmed_icon(resources.icon(QStringLiteral("visibility_shown")));
  hiddenIcon = tree_dimmed_icon(resources.icon(QStringLiteral("visibility_hidden")));
}

// Zero-based position in the snapshot, or -1 for an unknown name. With duplicate names the first
// match wins.
int CuttingPlaneTreeUI::PlaneIndex(const std::string& name) const {
  const auto& list = tree_snapshot(session).planes;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return int(i);
  return -1;
}

void CuttingPlaneTreeUI::Refresh() {
  const QuorlitexCore::CuttingPlaneSnapshot s = tree_snapshot(session);
  // Without the block, filling the rows would emit itemChanged and could reach RenamePlane. The
  // view misses the row changes too, hence the reset further down.
  const QSignalBlocker block(itemModel);
  itemModel->removeRows(0, itemModel->rowCount());
  for (const auto& plane : s.planes) {
    auto* name = new QStandardItem(QString::fromStdString(plane.name));
    name->setEditable(true);
    auto* eye = new QStandardItem(QString());
    eye->setEditable(false);
    itemModel->appendRow({name, eye});
  }
  // Sorting comes before the icons because SetVisibilityIcon compares row numbers with the hovered
  // row. Planes stored as B, A show A in row 0, and PlaneIndex still finds it at index 1.
  itemModel->sort(0, Qt::AscendingOrder);
  for (int row = 0; row < itemModel->rowCount(); ++row) {
    const int index = PlaneIndex(itemModel->item(row, 0)->text().toStdString());
    if (index >= 0) SetVisibilityIcon(row, s.planes[std::size_t(index)]);
  }
  // Makes the view read the rows again and drops the old selection without a selectionChanged
  // signal; the active plane is selected afterwards for that reason.
  treeView->reset();
  // active_plane counts from 1: with three planes, 2 selects planes[1], while 0 or 4 counts as no
  // active plane and disables delete.
  const bool has_active = s.active_plane && *s.active_plane >= 1 && std::size_t(*s.active_plane) <= s.planes.size();
  if (has_active) {
    SelectPlane(s.planes[std::size_t(*s.active_plane - 1)].name);
    deleteButton->setEnabled(true);
  } else {
    deleteButton->setEnabled(false);
  }
  surfacePickButton->setEnabled(s.planes.size() != QuorlitexCore::CuttingPlaneController::kMaxPlanes);
}

void CuttingPlaneTreeUI::SelectPlane(const std::string& name) {
  QItemSelectionModel* selection = treeView->selectionModel();
  // Keeps this selection from running OnSelectionChanged, which would stop a surface pick and
  // activate the plane again.
  const QSignalBlocker block(selection);
  selection->clearSelection();
  for (int row = 0; row < itemModel->rowCount(); ++row) {
    if (itemModel->item(row, 0)->text().toStdString() != name) continue;
    selection->select(itemModel->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Set by hand since the handler is blocked. If no row matches, selectedName keeps its earlier
    // value.
    selectedName = name;
    return;
  }
}

void CuttingPlaneTreeUI::OnSelectionChanged(const QItemSelection&, const QItemSelection&) {
  // The selection is read first: ending a surface pick notifies, which rebuilds the list.
  const bool has_rows = itemModel->rowCount() != 0;
  const QModelIndexList rows = treeView->selectionModel()->selectedIndexes();
  // The name is copied out as a string because a rebuild deletes the items that the indexes refer
  // to. Whole rows are selected, so the first index may be in either column and is moved to column
  // 0.
  const std::optional<std::string> name =
      rows.isEmpty() ? std::nullopt
                     : std::optional<std::string>(itemModel->itemFromIndex(rows.first().siblingAtColumn(0))->text().toStdString());
  StopSurfacePick.emit();
  // An emptied list only disables delete; rows without a selection, handled next, also deactivate
  // the plane in the controller.
  if (!has_rows) {
    deleteButton->setEnabled(false);
    return;
  }
  if (!name) {
    deleteButton->setEnabled(false);
    planes.deactivate_plane();
    return;
  }
  deleteButton->setEnabled(true);
  selectedName = *name;
  // An unknown name (a list not rebuilt yet) gives -1, which the controller refuses and logs.
  planes.activate_plane(PlaneIndex(selectedName));
}

void CuttingPlaneTreeUI::OnClicked(const QModelIndex& index) {
  StopSurfacePick.emit();
  // A click on the name column ends a surface pick but changes no visibility.
  if (index.isValid() && index.column() == 1) ToggleVisibility(index.row());
}

void CuttingPlaneTreeUI::ToggleVisibility(int row) {
  QStandardItem* name = itemModel->item(row, 0);
  if (!name) return;
  const int index = PlaneIndex(name->text().toStdString());
  const auto& list = tree_snapshot(session).planes;
  // An unknown name gives index -1; the check keeps it from being used on the list, and hidden is
  // then false.
  const bool hidden = index >= 0 && list[std::size_t(index)].hidden;
  planes.set_plane_hidden(index, !hidden);
}

void CuttingPlaneTreeUI::OnItemChanged(QStandardItem* item) {
  // Icon changes in the eye column also raise itemChanged and must not count as a rename.
  if (!item || item->column() != 0) return;
  // The item already holds the new text, so the old name has to come from selectedName, stored
  // when the row was selected.
  RenamePlane(selectedName, item->text().toStdString());
}

void CuttingPlaneTreeUI::RenamePlane(const std::string& selected, const std::string& new_name) {
  const QuorlitexCore::WritableSession handle = session.write();
  // The full visibility state is copied, changed in its cutting planes and written back, so the
  // other settings in it are carried over.
  QuorlitexCore::VisibilityState state = handle->m_session_view.get_visibility_state();
  // Only logs: the rename call and the write below still run.
  if (PlaneIndex(selected) < 0) tree_warn(L"Cutting planes: no plane to rename");
  QuorlitexCore::rename_cutting_plane(state.cutting_planes, selected, new_name);
  handle->m_session_view.set_visibility_state(std::move(state));
}

void CuttingPlaneTreeUI::OnHovered(const QModelIndex& index) {
  const QSignalBlocker block(itemModel);
  const QModelIndex previous = hoveredIndex;
  // Stored before the rows are redrawn, because SetVisibilityIcon reads it. Moving from the eye in
  // row 1 to the one in row 2 therefore dims row 1 and brightens row 2.
  hoveredIndex = index;
  const auto& list = tree_snapshot(session).planes;
  if (list.empty()) return;
  const auto refresh_row = [&](const QModelIndex& i) {
    QStandardItem* name = itemModel->item(i.row(), 0);
    if (!name) return;
    const int plane = PlaneIndex(name->text().toStdString());
    if (plane >= 0) SetVisibilityIcon(i.row(), list[std::size_t(plane)]);
  };
  // Rows whose eye was neither left nor entered are not touched, and moving within the same cell
  // redraws it once.
  if (previous.isValid() && previous.column() == 1 && previous != index) refresh_row(previous);
  if (index.isValid() && index.column() == 1) refresh_row(index);
}

// Picks one of four icons from two conditions, hidden and hovered. The full-strength icon is used
// only while the pointer is on the eye cell itself; hovering over the name leaves the eye dimmed.
void CuttingPlaneTreeUI::SetVisibilityIcon(int row, const QuorlitexCore::View3D::CuttingPlane& plane) {
  QStandardItem* eye = itemModel->item(row, 1);
  if (!eye) return;
  const bool hovered = hoveredIndex.isValid() && hoveredIndex.column() == 1 && hoveredIndex.row() == row;
  if (hovered)
    eye->setIcon(resources.icon(plane.hidden ? QStringLiteral("visibility_hidden") : QStringLiteral("visibility_shown")));
  else
    eye->setIcon(plane.hidden ? hiddenIcon : shownIcon);
}

}  // namespace quorlitex
