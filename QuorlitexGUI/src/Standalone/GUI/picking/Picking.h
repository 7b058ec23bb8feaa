#pragma once
// The selection object of the 3D view: turns picked face and virtual-net ids into selection
// changes, records them for undo, owns the marker meshes and computes the highlighted nets.

#include <QOpenGLExtraFunctions>

#include <memory>
#include <set>

#include "QuorlitexGUI/src/Standalone/GUI/picking/PickingEnvironment.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Vector.h"

class QOpenGLShaderProgram;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class Camera;
class UndoManager;
class UndoOperation;

// Stroke state of a pick drag: 0 undecided, 1 adding, 2 removing.
enum StrokeState : int { StrokeNone = 0, StrokeAdd = 1, StrokeRemove = 2 };

class Picking : public Selection, protected QOpenGLExtraFunctions {
 public:
  // What a picked id names; `valid` is false for an id outside the mesh's tables.
  struct Resolved {
    bool valid = false;
    int part = -1, component = -1, surface = -1, assembly = -1, net = -1;
    std::set<int> siblings;  // the same local surface on the part's other components
  };

  // The environment and the session must outlive the object; a null environment answers
  // with its defaults.
  Picking(PickingEnvironment* environment, std::shared_ptr<UndoManager> undo,
          const QuorlitexCore::ActiveSession* session);
  ~Picking() override;

  // Bounding box of the displayed selected paths; exactly one slot.
  KestEventSystem::Signal<KestMath::BoundingBox()> RequestPathBounds;

  PickingEnvironment& GetEnvironment() const { return *environment; }

  // --- picks ---
  // Applies one pick; returns the stroke state for the next pick of the same drag.
  int Select(int face_id, int virtual_net_id, bool additive, int stroke);
  // Adds without refreshing (a rectangle's pixels).
  void AddToSelection(int face_id, int virtual_net_id);
  bool CanSelectAlongRay() const;
  bool CanSelectRectangle() const;
  bool HasSelection() const;
  Resolved Resolve(int face_id, int virtual_net_id) const;

  // --- selection changes ---
  void ClearSelection();
  // Recolours the selection and emits the signal while the renderer's buffers exist.
  void UpdateView();
  void SetSelectionMode(SelectionMode mode, bool refresh);
  void UpdateSelectionButton();
  // policy: -1 undo, refresh always; 0 undo, refresh on a mode change; 1 undo, no refresh;
  // 2 no undo, refresh; 3 no undo, no refresh. Mode None keeps the current mode.
  void SetSelection(SelectionMode mode, const std::set<int>& ids, int policy);

  // --- undo ---
  // Opens an undo step of the current selection; null in mode None or while the undo
  // manager is blocked. The pointer stays valid until FinishUndoSelection.
  UndoOperation* CreateUndoSelection();
  // Closes the step; a step whose selection did not change leaves the history.
  void FinishUndoSelection(UndoOperation* operation);

  // --- highlighting ---
  std::set<int> GetSourceNets() const;
  std::set<int> GetTargetNets() const;
  bool IsHighlighted(int net) const;
  bool IsTargetHighlighted(int net) const;

  // --- "Zoom to Selection" ---
  // The box of the selection in model coordinates, thin axes widened to 4; false (the box
  // untouched before workflow step 2) when there is nothing to zoom to.
  bool GetSelectionBoundingBox(KestMath::BoundingBox& box);

  // --- marker meshes ---
  void InitializeGL();
  void RestoreGL() { InitializeGL(); }
  void ReleaseGL();
  bool IsGLReady() const { return glReady; }
  // The camera whose size keeps markers constant on screen.
  void SetCamera(const Camera* camera) { markerCamera = camera; }
  // Wire sphere as lines or solid sphere as triangles; the caller set the program up.
  void DrawMarkerMesh(bool lines);
  // kind 0 selection colour, 1 distance colour.
  void DrawPointMarker(QOpenGLShaderProgram& program, int kind,
                       const KestMath::Vec3Prototype<double>& point);
  void DrawMarker(QOpenGLShaderProgram& program, int kind,
                  const KestMath::Vec3Prototype<double>& first,
                  const KestMath::Vec3Prototype<double>& second, bool infinite);
  const VertexArrayObjectWithIndexBuffer& GetSolidSphere() const { return solidSphere; }
  const VertexArrayObjectWithIndexBuffer& GetWireSphere() const { return wireSphere; }
  const VertexArrayObjectWithIndexBuffer& GetCylinder() const { return cylinder; }

 private:
  const std::set<int>& RecordedSet() const;
  void Refresh();
  bool NetGroupExpansionApplies() const;
  void AddNetGroupOf(int net);
  int NetCount() const;
  void DrawMesh(const VertexArrayObjectWithIndexBuffer& mesh, GLenum primitive);

  PickingEnvironment* environment;
  std::unique_ptr<PickingEnvironment> ownEnvironment;
  std::shared_ptr<UndoManager> undoManager;
  VertexArrayObjectWithIndexBuffer solidSphere;
  VertexArrayObjectWithIndexBuffer wireSphere;
  VertexArrayObjectWithIndexBuffer cylinder;
  bool glReady = false;
  const QuorlitexCore::ActiveSession* activeSession;
  const Camera* markerCamera = nullptr;
};

}  // namespace quorlitex
