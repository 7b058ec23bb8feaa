#pragma once
// The assembly positioning mode: one target (an assembly) is moved and rotated in the 3D view
// by handles, by the panel's value editors, by snapping one of its elements onto another body
// and by a typed transformation matrix. The tool never writes the session: it works on a
// target record shared with its owner through callbacks, and every change is one step of the
// undo manager's local history.

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "foundation/math/Matrix.h"
#include "foundation/math/Vector.h"

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QMatrix4x4;
class QMenu;
class QTextEdit;
class QPushButton;
class QWidget;

namespace Ui {
class Window;
}

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class Camera;
class FileDialog;
class ManipulatorMeshes;
class Picking;
class QtFactory;

using PVec3 = KestMath::Vec3Prototype<double>;

// Unset coordinates of the tool.
constexpr double kPositioningUnset = std::numeric_limits<double>::max();

// R = Rx(a) * Ry(b) * Rz(c) for Euler angles (a, b, c) in degrees.
KestMath::Matrix3x3 euler_rotation(const PVec3& degrees);
// The rotation of the angles with the translation in the last column.
KestMath::Matrix4x4 euler_transform(const PVec3& translation, const PVec3& degrees);
// Translation (last column) and Euler angles in degrees of a rigid matrix.
std::pair<PVec3, PVec3> matrix_to_euler_xyz(const KestMath::Matrix4x4& m);
std::pair<PVec3, PVec3> matrix_to_euler_xyz(const KestMath::Matrix3x3& m);
// Three (or four, the last 0 0 0 1) rows of four numbers; the 3x3 block must be a proper
// rotation within 0.01 and is normalised column by column. `m` becomes the identity first.
bool parse_transformation_matrix(const QString& text, KestMath::Matrix4x4& m);

// The record shared with the owner.
struct PositioningTarget {
  std::string title = "Positioning";
  std::string edit_title = "Positioning";
  int min_panel_width = 0;
  bool editing = false;
  PVec3 initial_translation;
  PVec3 box_center;
  bool can_translate = false;
  PVec3 initial_rotation;
  bool can_rotate = false;
  bool has_matrix = false;
  int orientation = 0;  // 0 Global, 1 Local, 2 selecting a surface, 3 Surface
  int hovered_surface = -1;
  std::array<PVec3, 3> axes{PVec3(1, 0, 0), PVec3(0, 1, 0), PVec3(0, 0, 1)};
  int center_kind = 1;  // 0 box centre, 1 object origin, 2 origin, 3 selecting a point, 4 point
  bool center_moves = true;
  PVec3 center_offset;
  bool can_snap = false;
  PVec3 translation;
  PVec3 rotation;
  KestMath::Matrix4x4 matrix;
};

// Translation and rotation of the target.
using PositioningState = std::pair<PVec3, PVec3>;

// A change when the squared distance of either vector exceeds 1e-6.
bool positioning_state_changed(const PositioningState& before, const PositioningState& after);

class UndoPositioning : public UndoOperation {
 public:
  PositioningState before;
  PositioningState after;
  std::function<void(const PositioningState&)> apply;

  ~UndoPositioning() override = default;
  void undo() override { apply(before); }
  void redo() override { apply(after); }
  bool IsChange() const { return positioning_state_changed(before, after); }
};

// One picked element of the snapping.
struct SnapElement {
  enum Kind : int { Vertex = 0, Edge = 1, Plane = 2, Cylinder = 3, VertexOrEdge = 4, None = 5 };
  int kind = None;
  int primitive = -1;  // vertex, half-edge or surface id of the body's part mesh
  int body = -1;       // component
  PVec3 point{kPositioningUnset, kPositioningUnset, kPositioningUnset};
  PVec3 first{kPositioningUnset, kPositioningUnset, kPositioningUnset};
  PVec3 second{kPositioningUnset, kPositioningUnset, kPositioningUnset};

  void clear() {
    primitive = body = -1;
    point = first = second = PVec3(kPositioningUnset, kPositioningUnset, kPositioningUnset);
  }
};

struct SnappingRequest {
  int mode = 0;
  const SnapElement* item = nullptr;
  const SnapElement* anchor = nullptr;
  int which = 2;  // 0 the item, 1 the anchor, 2 both
};

class Positioning : protected QOpenGLFunctions {
 public:
  // What the tool reads of the application and the 3D view.
  struct Hooks {
    const QuorlitexCore::ActiveSession* session = nullptr;
    Picking* picking = nullptr;
    const Camera* camera = nullptr;
    ManipulatorMeshes* meshes = nullptr;
    QtFactory* factory = nullptr;
    QWidget* main_window = nullptr;
    std::function<void()> halt_camera;
    std::function<void()> update_workflow_ui;
    std::function<void()> synchronize_cutting_planes;
    std::function<bool()> uses_face_ids;
    std::function<int()> selection_mode;
    std::function<bool()> shift_held;
    std::function<bool()> ctrl_held;
    std::function<bool()> alt_held;
    std::function<QIcon(const QString&)> icon;
    // The number prompt of the rotate menu; none when cancelled.
    std::function<std::optional<double>(const QString& label, double minimum, double maximum,
                                        int decimals, double initial)>
        prompt_number;
  };

  Positioning(Ui::Window* form, std::shared_ptr<UndoManager> undo, FileDialog* dialog);
  ~Positioning();
  Positioning(const Positioning&) = delete;
  Positioning& operator=(const Positioning&) = delete;

  void SetHooks(Hooks hooks_) { hooks = std::move(hooks_); }

  // ---- owner's callbacks ----
  std::function<void(PositioningTarget&)> on_load;
  std::function<bool()> can_edit;
  std::function<void(PositioningTarget&)> on_edit;
  std::function<void(PositioningTarget&)> on_remove;
  std::function<bool(int)> is_on_target;
  std::function<bool(const SnappingRequest&)> validate_snapping;
  std::function<void(PositioningTarget&, bool)> on_changed;
  std::function<bool(int, PositioningTarget&)> on_finish;

  // ---- mode (the owner sets it) ----
  void SetMode(int value) { mode = value; }
  int Mode() const { return mode; }
  void initialize();
  void deactivate();
  bool IsActive() const { return mode != 0 && target.editing; }
  bool IsSnapping() const;
  void UpdateButtons();
  void GetModeTitle(QStringList& titles) const;
  // 0 inactive or nothing to cancel, 1 a pick step cancelled, 2 snapping ended.
  int OnEscape();
  void LoadTarget();
  void Finish(int apply);
  void StartEditing();
  void NotifyChanged(bool notify, bool final_change);
  void UpdateMatrix();
  void SetState(const PVec3& translation, const PVec3& rotation);
  PositioningTarget& Target() { return target; }
  const PositioningTarget& Target() const { return target; }
  PositioningState CurrentState() const { return {target.translation, target.rotation}; }

  // ---- handles and dragging ----
  void InitializeShader();
  void ReleaseShader();
  void DrawManipulators(bool picking_pass);
  int picking(int id, int x, int y);
  void OnMouseRelease();
  void BuildRotateMenu(int ring, int global_x, int global_y);
  void action_rotate(int ring, double degrees);
  void DrawMarkers(QOpenGLShaderProgram& program);
  void Translate(const PVec3& d);
  void RotateAbout(const PVec3& axis, double degrees);
  int SelectedHandle() const { return selected_handle; }
  double Remainder() const { return remainder; }
  bool HasPendingStep() const { return pending != nullptr; }
  // The rotate menu last built (tests trigger its entries).
  QMenu* RotateMenu() const { return rotate_menu.get(); }
  // Which handles the next draw shows: bit 0-2 the arrows, bit 3-5 the rings, bit 7 the sphere.
  int VisibleHandles() const;

  // ---- panel ----
  void UpdatePanel();
  void SetValue(int group, int index, double value);
  void SetOrientation(bool set, int kind);
  void SetRotationCenter(bool set, int kind);
  void PickSurface(int index, bool clicked);
  void SetEulerAngles();
  int PanelWidth() const { return panel_width; }
  // group 0 position (six boxes), 1 rotation (nine boxes: absolute, relative, Euler values).
  QDoubleSpinBox* ValueBox(int group, int index) const;
  QComboBox* RotationOrderBox() const { return order_box; }
  QPushButton* SetEulerButton() const { return set_euler_button; }
  QMenu* EditorMenu(int group) const { return editor_menus[group]; }
  QMenu* OrientationMenu() const { return axis_menu; }
  QMenu* CenterMenu() const { return center_menu; }
  void OnEditorMenuShown(int group);
  void OnEditorMenuHidden(int group);
  int OpenEditor() const { return open_editor; }

  // ---- snapping ----
  void StartSnapping(int mode);
  void EndSnapping();
  int CancelSnappingStep();
  void OnSnappingElementClicked(int element);
  void OnSnappingElementChosen(int element, QAction* entry);
  void OnHover(const std::set<int>& ids, int id, const PVec3& point, bool clicked);
  void FindSnapElement(SnapElement& element, const std::set<int>& ids, int id, const PVec3& point);
  bool IsSnappingValid(int which);
  void UpdateSnappingPanel();
  void HighlightSurfaces();
  bool ComputeSnapping(int mode, double distance);
  void snappingApply(bool apply);
  int SnappingMode() const { return snapping_mode; }
  int PickState() const { return pick_state; }
  SnapElement& Item() { return item; }
  SnapElement& Anchor() { return anchor; }
  QMenu* SnappingMenu() const { return snapping_menu; }
  QMenu* ElementMenu(int element) const { return element == 2 ? element_menus[0] : element_menus[1]; }

  // ---- matrix input ----
  void snappingMatrixDialog();
  // The dialog's edit (while it is shown); the test fills it and presses its buttons.
  QTextEdit* MatrixEdit() const { return matrix_edit; }
  QPushButton* MatrixOkButton() const { return matrix_ok; }
  bool ValidateMatrixText();
  void ImportMatrixFile();
  // Applies a parsed matrix as the target's absolute transform (one undo step).
  void ApplyMatrix(const KestMath::Matrix4x4& m);

 private:
  void reset_target();
  void load_initial_state();
  void begin_step();
  void add_step_if_changed(bool notify);
  void record(std::unique_ptr<UndoPositioning> step);
  void clear_drag();
  int drag(int id, int x, int y);
  void clear_snapping();
  void apply_snapping();
  void build_value_editor(int group);
  void build_menus();
  double handle_scale(const PVec3& c) const;
  const KestMath::Matrix3x3 view_rotation() const;
  bool face_ids() const;
  void keep_box_center();
  // World geometry of the session's parts.
  bool surface_of(int component, int surface, int& type, PVec3& origin, PVec3& axis) const;
  bool surface_box_center(int component, int surface, const KestMath::Matrix4x4* placement,
                          PVec3& center) const;
  KestMath::Matrix4x4 world_of(int component, const KestMath::Matrix4x4* placement) const;
  bool element_direction(const SnapElement& e, bool item_side, PVec3& direction, PVec3& face_normal) const;
  bool compute_parallel(bool& moved);
  bool axial_range(int component, int surface, const PVec3& a, const PVec3& n,
                   const KestMath::Matrix4x4* placement, double& low, double& high, double& centre) const;

  Ui::Window* form;
  std::shared_ptr<UndoManager> undo;
  FileDialog* file_dialog;
  Hooks hooks;

  int mode = 0;
  int open_editor = -1;
  PositioningTarget target;
  int selected_handle = 0;
  int last_x = std::numeric_limits<int>::max();
  int last_y = std::numeric_limits<int>::max();
  double remainder = 0.0;
  int snapping_mode = 0;
  int pick_state = 0;
  int saved_selection_mode = 0;
  SnapElement item;
  SnapElement anchor;
  SnapElement saved_item;
  SnapElement saved_anchor;
  std::unique_ptr<UndoPositioning> pending;
  QOpenGLShaderProgram program;
  bool gl_ready = false;

  // The item's target placement while a parallel step is under way.
  std::optional<KestMath::Matrix4x4> item_placement;

  QDoubleSpinBox* boxes[2][9] = {};
  QComboBox* order_box = nullptr;
  QPushButton* set_euler_button = nullptr;
  QMenu* editor_menus[2] = {nullptr, nullptr};
  QMenu* axis_menu = nullptr;
  QMenu* center_menu = nullptr;
  QMenu* snapping_menu = nullptr;
  QMenu* element_menus[2] = {nullptr, nullptr};
  std::unique_ptr<QMenu> rotate_menu;
  QTextEdit* matrix_edit = nullptr;
  QPushButton* matrix_ok = nullptr;
  int panel_width = 0;
};

}  // namespace quorlitex
