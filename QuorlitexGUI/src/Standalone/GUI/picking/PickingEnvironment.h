#pragma once
// What picking reads of the main window and the interactive tools, and what it tells them.
// The application controller implements it; every tool that does not exist yet answers
// "not active".

#include <QPoint>

#include <set>
#include <vector>

#include "foundation/math/Vector.h"

namespace quorlitex {

enum class SelectionMode : int;

// Pages of the main tab widget.
enum TabPage : int { MetaDataPage = 0, ElectricNetsPage = 1, AnalysisPage = 2, ResultsPage = 3 };

// States of the tools that may take a pick before the selection does.
struct ToolStates {
  bool cutting_plane_surface_pick = false;   // the cutting-plane controller's surface-pick mode
  bool cutting_plane_active_shown = false;   // an active cutting plane is shown
  bool cutting_plane_locked = false;         // interaction lock
  bool cutting_plane_waits_for_surface = false;
  bool distance_active = false;
  bool distance_surface_or_edge = false;
  bool positioning_active = false;           // a grabbed assembly
  bool positioning_snapping = false;
  bool domain_active = false;
  bool pcb_selecting_ground = false;
  bool merge_dialog_open = false;            // "Auto Merge Nets"
  bool virtual_net_active = false;
};

class PickingEnvironment {
 public:
  virtual ~PickingEnvironment() = default;

  // Current page of "tabWidget".
  virtual int CurrentPage() const { return MetaDataPage; }
  // The first action of the menu of "toolNetGroups" is checked.
  virtual bool NetGroupsSwitchedOn() const { return false; }
  // The check box "checkComputationalGeometry".
  virtual bool ComputationalGeometryChecked() const { return false; }
  // NetGroupMode of the workflow selection (0, 1 default, or 2).
  virtual int WorkflowNetGroupMode() const { return 1; }
  // The preparation-workflow step: -1 before parts are validated, then 2 to 5.
  virtual int WorkflowStep() const { return -1; }
  // The scene renderer shows the computational mesh: picked ids are compact-face indices.
  virtual bool UsesFaceIds() const { return false; }
  // The scene renderer's buffers exist.
  virtual bool RendererReady() const { return false; }
  // Nets of the workflow selection's source entity (a group gives its members); empty
  // when none is selected.
  virtual std::set<int> WorkflowSourceNets() const { return {}; }
  // The current path filter's source (first) and target (second) net filters.
  virtual std::set<int> PathFilterSourceNets() const { return {}; }
  virtual std::set<int> PathFilterTargetNets() const { return {}; }
  virtual ToolStates Tools() const { return {}; }

  // Recolours the selection in the scene renderer.
  virtual void ApplySelectionHighlight(SelectionMode mode, const std::set<int>& items,
                                       const std::set<int>& source_nets,
                                       const std::set<int>& target_nets) {}
  // Checks the "toolSelection" menu action of the mode and shows it on the button.
  virtual void ShowSelectionMode(SelectionMode mode) {}
  // `Positioning::UpdateButtons`.
  virtual void UpdatePositioningButtons() {}
  // `Base::update_workflow_ui`.
  virtual void UpdateWorkflowUi() {}

  // --- what the 3D view hands to the tools; each is reached only while its tool is active ---
  // A hover (or a click while a tool waits for one) to the distance tool, the snapping
  // positioning and the cutting-plane controller waiting for a surface.
  virtual void DeliverHover(const std::set<int>& faces, int face,
                            const KestMath::Vec3Prototype<double>& position, bool click) {}
  virtual void PcbGroundPick(int face, const KestMath::Vec3Prototype<double>& position) {}
  virtual int DomainPick(int picking_index, const KestMath::Vec3Prototype<double>& position,
                         int x, int y, int drag) { return 0; }
  // -1 when positioning did not handle the pick.
  virtual int PositioningPick(int picking_index, int x, int y) { return -1; }
  virtual int VirtualNetPick(int face, const KestMath::Vec3Prototype<double>& position,
                             int drag) { return 0; }
  // The positioning tool's rotation menu for picking index 4 to 6.
  virtual void ShowRotationMenu(int picking_index, QPoint global) {}
  // The preparation panel's context menu of the current selection.
  virtual void ShowContextMenu(QPoint global) {}
  // The parts panel's pop-up for the faces along a view ray.
  virtual void ShowPartsAlongRay(const std::vector<int>& faces, bool multi) {}
  // Mesh faces (or global surfaces) along the ray from origin through the world point and
  // beyond, nearest first (the session's ray scene).
  virtual std::vector<int> FacesAlongRay(const KestMath::Vec3Prototype<double>& origin,
                                         const KestMath::Vec3Prototype<double>& point) { return {}; }
  // The domain editor's wheel (Ctrl on a sphere or box domain); true when it took the steps.
  virtual bool DomainWheel(int steps) { return false; }
  // The domain editor ends its drag; positioning finishes its own.
  virtual void MouseReleased() {}
  // The "cameraSpeed" slider shows the level.
  virtual void ShowSpeedLevel(int level) {}
};

}  // namespace quorlitex
