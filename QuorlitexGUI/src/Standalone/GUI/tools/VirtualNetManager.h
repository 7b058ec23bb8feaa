#pragma once
// The virtual-net edit mode: points, planes, surface covers and test fingers placed on the
// geometry and stored as nets of the current domain; their render geometry, their panel and
// their drawing in the 3D view's passes. The undo manager is blocked while the mode is on.

#include <QOpenGLExtraFunctions>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

class QAction;
class QDoubleSpinBox;
class QMenu;
class QOpenGLShaderProgram;
class QStandardItemModel;
class QTreeView;
class QWidget;

namespace Ui {
class Window;
}

namespace QuorlitexCore {
class ActiveSession;
}

namespace KestElectrics {
struct VirtualNetMesh;
}

namespace quorlitex {

class ManipulatorMeshes;
class Picking;
class UndoManager;
class PathStencil;

struct VirtualNetRenderEntry {
  int net_index = -1;
  VertexArrayObject triangles;
  VertexArrayObject lines;
};

// One entry's vertex data: flat triangles (a normal per corner) and line segments.
struct VirtualNetGeometry {
  std::vector<VertexArrayObject::Float3> positions;
  std::vector<VertexArrayObject::Float3> normals;
  std::vector<VertexArrayObject::Float3> lines;
};

// The slab thickness of a drawn plane, millimetres.
constexpr double kVirtualNetSlab = 0.1;

// Triangles and outline of a plane, cover or test finger; nothing for a point. `smooth`: the
// display option "Shading" is 1.
VirtualNetGeometry build_virtual_net_geometry(const KestElectrics::ElectricNetVirtualNet& net, bool smooth);
// The shading normal of vertex v of face f on surface s of a virtual-net mesh.
KestGeometry::Vec3 smooth_vertex_normal(const KestGeometry::kest_Vertex& v, const KestGeometry::kest_Face& f,
                                        const KestGeometry::BrepSurfaceData* s, bool smooth);

class VirtualNetManager : protected QOpenGLExtraFunctions {
 public:
  using Vec3 = KestGeometry::Vec3;

  struct Hooks {
    QuorlitexCore::ActiveSession* session = nullptr;
    Picking* picking = nullptr;
    ManipulatorMeshes* meshes = nullptr;
    PathStencil* stencil = nullptr;
    QWidget* main_window = nullptr;
    std::function<void()> halt_camera;
    std::function<void()> update_workflow_ui;
    std::function<void()> apply_visibility;
    std::function<void(bool)> modify_global_nets;
    std::function<void()> synchronize_cutting_planes;
    std::function<void()> make_current;
    std::function<bool()> smooth_shading;
    std::function<QIcon(const QString&)> icon;
  };

  VirtualNetManager(Ui::Window* form, std::shared_ptr<UndoManager> undo);
  ~VirtualNetManager();
  VirtualNetManager(const VirtualNetManager&) = delete;
  VirtualNetManager& operator=(const VirtualNetManager&) = delete;

  void SetHooks(Hooks hooks_) { hooks = std::move(hooks_); }

  // ---- the mode ----
  void StartAdd();
  void ModifySelected();
  void RemoveSelected();
  void EnterEditMode();
  void Apply();
  void Cancel();
  // Back to inactive (a session reset); lifts the mode's block of the undo manager.
  void Reset();
  bool IsActive() const { return sub_mode != 0; }
  void Invalidate() { dirty = true; }
  int Pick(int face, const Vec3& point, int drag);
  void UpdatePreview();
  void UpdatePanel();
  void GetModeTitle(QStringList& titles) const;
  int SubMode() const { return sub_mode; }
  int EditedNet() const { return edited_net; }
  int SavedDisplayMode() const { return saved_display_mode; }
  KestElectrics::ElectricNetVirtualNet& Record() { return record; }
  void SetKind(int kind);

  // ---- render geometry ----
  void InitializeGL();
  void ReleaseGL();
  void RebuildRenderData();
  void BuildRenderEntry(VirtualNetRenderEntry& entry, const KestElectrics::ElectricNetVirtualNet& net, int net_index);
  const std::deque<VirtualNetRenderEntry>& Entries() const { return entries; }
  bool IsDirty() const { return dirty; }

  // ---- panel ----
  void BuildPanel();
  void OnTypeTriggered(QAction* action);
  void RebuildSurfaceList();
  void SelectListedSurfaces();
  QMenu* TypeMenu() const { return type_menu; }
  QDoubleSpinBox* OffsetBox() const { return offset_box; }
  QTreeView* SurfaceView() const { return surface_view; }
  QStandardItemModel* SurfaceModel() const { return surface_model; }
  QMenu* SurfaceMenu() const { return surface_menu; }

  // ---- drawing ----
  void DrawScene(QOpenGLShaderProgram& program, int pass);
  void DrawLines(QOpenGLShaderProgram& program);
  void DrawHighlight(QOpenGLShaderProgram& program, bool outline);
  bool NeedsHighlight() const;

 private:
  void reset_record();
  void leave_mode();
  void store_record();
  int pick(int face, const Vec3& point, int drag);
  bool shows_virtual_nets(int net) const;
  int colour_state(int net) const;
  bool selected_net(int net) const;
  void set_uniforms(QOpenGLShaderProgram& program, int state, int index, int stencil);
  void draw_marker(QOpenGLShaderProgram& program, const Vec3& at, bool lines);
  void check_gl();

  Ui::Window* form;
  std::shared_ptr<UndoManager> undo;
  Hooks hooks;
  QDoubleSpinBox* offset_box = nullptr;
  QTreeView* surface_view = nullptr;
  QStandardItemModel* surface_model = nullptr;
  QMenu* type_menu = nullptr;
  QMenu* surface_menu = nullptr;
  int saved_display_mode = -1;
  int edited_net = -1;
  KestElectrics::ElectricNetVirtualNet record;
  int sub_mode = 0;
  bool dirty = false;
  bool gl_ready = false;
  std::deque<VirtualNetRenderEntry> entries;
};

}  // namespace quorlitex
