#pragma once
// The "Cutting Planes" panel of the left dock: the planes of the current visibility state,
// sorted by name, with an eye column; selecting a row makes its plane the active one.
// Positions handed to the cutting-plane controller are checked there against the plane list.

#include <QIcon>
#include <QModelIndex>
#include <QObject>

#include <string>

#include "foundation/events/Signal.h"

class QFrame;
class QItemSelection;
class QStandardItem;
class QStandardItemModel;
class QWidget;

namespace QuorlitexCore {
class ActiveSession;
class CuttingPlaneControllerAccess;
namespace View3D {
struct CuttingPlane;
}
}  // namespace QuorlitexCore

class InfoTool;

namespace quorlitex {

class CollapsableGroupBox;
class CuttingPlaneTreeView;
class QtFactory;
class QtResources;

class CuttingPlaneTreeUI : public QObject {
  Q_OBJECT
 public:
  // The panel replaces the placeholder "plane_tree_box" of the window's "leftDockContents"
  // when the window has one.
  // Connects its signals to the controller's surface-pick, delete and lock operations and the
  // controller's end of a surface pick to SurfacePickFinished.
  CuttingPlaneTreeUI(QWidget& main_window, QuorlitexCore::ActiveSession& session,
                     QuorlitexCore::CuttingPlaneControllerAccess& planes, QtFactory& factory,
                     const QtResources& resources);
  ~CuttingPlaneTreeUI() override;

  KestEventSystem::Signal<void()> SurfacePickStarted;
  KestEventSystem::Signal<void()> StopSurfacePick;
  KestEventSystem::Signal<void()> DeleteRequested;
  KestEventSystem::Signal<bool()> IsInteractionLocked;
  KestEventSystem::Slot<void()> SurfacePickFinished;
  KestEventSystem::Slot<void()> SessionChanged;

  void SetEnabled(bool enabled);
  void Refresh();

  CollapsableGroupBox* group_box() const { return groupBox; }
  CuttingPlaneTreeView* tree_view() const { return treeView; }
  QStandardItemModel* model() const { return itemModel; }
  InfoTool* surface_pick_button() const { return surfacePickButton; }
  InfoTool* delete_button() const { return deleteButton; }
  const std::string& selected_name() const { return selectedName; }

  // What the view's signals reach (public for the tests).
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void OnClicked(const QModelIndex& index);
  void OnItemChanged(QStandardItem* item);
  void OnHovered(const QModelIndex& index);

 private:
  void BuildUi(QWidget& main_window);
  void CreateIcons();
  void SelectPlane(const std::string& name);
  void ToggleVisibility(int row);
  void RenamePlane(const std::string& selected, const std::string& new_name);
  void SetVisibilityIcon(int row, const QuorlitexCore::View3D::CuttingPlane& plane);
  // The plane list position of the first plane with that name; -1 for none.
  int PlaneIndex(const std::string& name) const;

  QuorlitexCore::ActiveSession& session;
  QuorlitexCore::CuttingPlaneControllerAccess& planes;
  QtFactory& factory;
  const QtResources& resources;
  QIcon shownIcon;
  QIcon hiddenIcon;
  CollapsableGroupBox* groupBox = nullptr;
  CuttingPlaneTreeView* treeView = nullptr;
  QFrame* frame = nullptr;
  QStandardItemModel* itemModel = nullptr;
  InfoTool* surfacePickButton = nullptr;
  InfoTool* deleteButton = nullptr;
  std::string selectedName;
  QModelIndex hoveredIndex;
};

}  // namespace quorlitex
