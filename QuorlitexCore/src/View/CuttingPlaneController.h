#pragma once
// Up to three cutting planes kept in the session's current visibility state. Every operation
// copies the session's plane snapshot, changes the copy and writes it back through a write
// handle (whose release notifies the listeners). The controller itself keeps only caches
// derived from the session (slice ranges, gizmo transforms), the model's bounding box, the
// captured camera frame and the preview of an edit in progress.

#include <array>
#include <memory>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "foundation/events/Signal.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix.h"
#include "foundation/math/Vector.h"

namespace QuorlitexCore {

class ActiveSession;
class Session;

// The range of signed offsets dot(normal, p) over the box, each end widened by 1e-4.
struct CuttingPlaneSliceRange {
  float lowest = 0.0f;
  float highest = 0.0f;
};
CuttingPlaneSliceRange cutting_plane_slice_range(const KestMath::Vec3Prototype<double>& normal,
                                                 const KestMath::BoundingBox& box);

// The plane's normal for an axis value in a frame (right, up, far); zero for NoAxis and for
// values outside the enumeration.
KestMath::Vec3Prototype<double> cutting_axis_normal(KestElectrics::CuttingAxis axis,
                                                    const View3D::CuttingPlaneCoordinateSystem& frame);

// Rotation mapping local x, y, z onto right, -far, -up of the frame, followed by the axis
// value's turn about the frame's up or right axis: local +y then lies along the normal.
KestMath::Matrix3x3 cutting_plane_orientation(KestElectrics::CuttingAxis axis,
                                              const View3D::CuttingPlaneCoordinateSystem& frame);

// The 3D view's gizmo and quad of the active plane, as the controller drives them.
class CuttingPlaneSceneAccess {
 public:
  virtual ~CuttingPlaneSceneAccess() = default;
  virtual void create_entities(KestRendering::SceneGraph& scene) = 0;
  // Shows the preview, the active plane or nothing, from the controller's state.
  virtual void update() = 0;
  virtual void set_grabbed(bool grabbed) = 0;
  virtual bool is_grabbed() const = 0;
  // No handle selected or highlighted.
  virtual void clear_selected_handle() = 0;
  // The gizmo's world position while it is shown.
  virtual std::optional<KestMath::Vec3Prototype<double>> gizmo_position() const = 0;
};

// The part of the controller the user interface and the 3D view see.
class CuttingPlaneControllerAccess {
 public:
  CuttingPlaneControllerAccess();
  virtual ~CuttingPlaneControllerAccess() = default;
  CuttingPlaneControllerAccess(const CuttingPlaneControllerAccess&) = delete;
  CuttingPlaneControllerAccess& operator=(const CuttingPlaneControllerAccess&) = delete;

  KestEventSystem::Slot<void()> flip_active_plane_slot;
  KestEventSystem::Slot<void(KestElectrics::CuttingAxis)> add_axis_plane_slot;
  KestEventSystem::Slot<void(KestElectrics::CuttingAxis)> add_camera_plane_slot;
  KestEventSystem::Slot<void()> capture_camera_frame_slot;
  KestEventSystem::Slot<void()> clear_camera_frame_slot;
  KestEventSystem::Slot<void()> delete_active_plane_slot;
  KestEventSystem::Slot<void(int)> rotate_active_plane_slot;
  KestEventSystem::Slot<void()> finish_plane_edit_slot;

  virtual void synchronize_with_session(Session& session) = 0;
  virtual bool is_cutting_active() const = 0;
  virtual bool is_active_plane_shown() const = 0;
  virtual View3D::CuttingPlane get_cutting_plane(std::size_t index) const = 0;
  // 1-based.
  virtual std::optional<int> get_active_plane() const = 0;
  virtual std::size_t get_cutting_plane_count() const = 0;
  virtual std::vector<float> get_slice_positions() const = 0;
  virtual std::pair<KestMath::Vec3Prototype<double>, float> get_preview_cut() const = 0;
  virtual void delete_active_plane() = 0;
  virtual void deactivate_plane() = 0;
  virtual void flip_active_plane() = 0;
  virtual void add_axis_plane(KestElectrics::CuttingAxis axis) = 0;
  virtual void add_camera_plane(KestElectrics::CuttingAxis axis) = 0;
  virtual void capture_camera_frame() = 0;
  virtual void clear_camera_frame() = 0;
  // Turns the edited plane (the active one, taken out of the session for the edit) by an
  // angle from its orientation at the begin of the edit, about the selected ring's axis.
  virtual void rotate_active_plane(int degrees) = 0;
  // Stores the edited plane back at the end of the list as the active plane.
  virtual void finish_plane_edit() = 0;

  // Index-checked edits for the plane list (0-based plane positions). An index outside the
  // plane list changes nothing and logs a warning on channel "QuorlitexCore_View3D"; each
  // returns whether it changed the session.
  virtual bool activate_plane(int index) = 0;
  virtual bool set_plane_hidden(int index, bool hidden) = 0;

  // Surface-aligned planes: while the mode is on, the 3D view hands hovers and clicks over
  // the model to pick_surface (combined-mesh face index, or a global surface number of the
  // part meshes; -1 for none).
  virtual void start_surface_pick_mode() = 0;
  virtual void end_surface_pick_mode() = 0;
  virtual bool is_surface_pick_mode() const = 0;
  virtual void pick_surface(const Session& session, bool combined_mesh_face, int index,
                            const KestMath::Vec3Prototype<double>& point, bool confirm) = 0;
  // A surface pick runs or an edit (a previewed turn) is pending.
  virtual bool is_interaction_locked() const = 0;

  // The surface under the pointer while surface picking (none when it ends).
  KestEventSystem::Signal<void(std::optional<int>)> plane_surface_highlight;
  KestEventSystem::Signal<void()> surface_pick_finished;
  KestEventSystem::Slot<void()> start_surface_pick_slot;
  KestEventSystem::Slot<void()> stop_surface_pick_slot;
  KestEventSystem::Slot<bool()> is_interaction_locked_slot;

  // The planes as the session holds them now.
  virtual CuttingPlaneSnapshot plane_snapshot() const = 0;
  // After a failed menu or drag: drops the edit in progress (preview, turn, selected ring)
  // and writes `saved` back, so that a plane taken out for the edit returns.
  virtual void abandon_plane_edit(const CuttingPlaneSnapshot& saved) = 0;
};

// The View3D controller's cutting planes. Its bounding_box_request (no visibility state: the
// whole model) and camera_state_request come from the View3D interface.
class CuttingPlaneController final : public CuttingPlaneControllerAccess, public View3D::CuttingPlaneController {
 public:
  explicit CuttingPlaneController(ActiveSession& session);

  // What the View3D controller uses.
  void create_scene_entities(KestRendering::SceneGraph& scene) override;
  std::optional<int> active_plane() const override { return get_active_plane(); }
  // 0 x, 1 y, 2 z; false when refused (three planes, or another value).
  bool add_axis_plane(int axis) override;
  CuttingPlaneControllerAccess* access() override { return this; }
  // The scene that shows the gizmo; its entities are made by create_scene_entities.
  void set_scene(std::unique_ptr<CuttingPlaneSceneAccess> scene) { m_scene = std::move(scene); }
  CuttingPlaneSceneAccess* scene() const { return m_scene.get(); }
  // Brings the scene in line with the controller (nothing without a scene).
  void update_scene();
  const View3D::CuttingPlaneCoordinateSystem& preview_frame() const { return m_preview_frame; }
  const KestMath::Vec3Prototype<double>& edit_axis() const { return m_edit_axis; }
  double edit_angle() const { return m_edit_angle; }
  KestRendering::SceneGraph* scene_graph() const { return m_scene_graph; }

  void synchronize_with_session(Session& session) override;
  bool is_cutting_active() const override;
  bool is_active_plane_shown() const override;
  View3D::CuttingPlane get_cutting_plane(std::size_t index) const override;
  std::optional<int> get_active_plane() const override;
  std::size_t get_cutting_plane_count() const override;
  std::vector<float> get_slice_positions() const override;
  std::pair<KestMath::Vec3Prototype<double>, float> get_preview_cut() const override;
  void delete_active_plane() override;
  void deactivate_plane() override;
  void flip_active_plane() override;
  void add_axis_plane(KestElectrics::CuttingAxis axis) override;
  void add_camera_plane(KestElectrics::CuttingAxis axis) override;
  void capture_camera_frame() override;
  void clear_camera_frame() override;
  bool activate_plane(int index) override;
  bool set_plane_hidden(int index, bool hidden) override;
  CuttingPlaneSnapshot plane_snapshot() const override { return snapshot(); }
  void start_surface_pick_mode() override;
  void end_surface_pick_mode() override;
  bool is_surface_pick_mode() const override { return m_surface_pick_mode; }
  void pick_surface(const Session& session, bool combined_mesh_face, int index,
                    const KestMath::Vec3Prototype<double>& point, bool confirm) override;
  bool is_interaction_locked() const override;
  const KestMath::Matrix4x4& preview_transform() const { return m_preview_transform; }
  void abandon_plane_edit(const CuttingPlaneSnapshot& saved) override;
  void rotate_active_plane(int degrees) override;
  void finish_plane_edit() override;

  // The edit cycle. Begin takes the active plane out of the session into the preview with its
  // gizmo at `gizmo_position`; false, logged and nothing changed without a valid active plane.
  bool begin_plane_edit(const KestMath::Vec3Prototype<double>& gizmo_position);
  // The live cut through `point`, the preview normal turned by `angle` (radians) about
  // `local_axis` of the gizmo.
  void update_preview(const KestMath::Vec3Prototype<double>& point, const KestMath::Vec3Prototype<double>& local_axis,
                      double angle);
  void commit_plane_edit(double angle, const KestMath::Vec3Prototype<double>& local_axis);
  void reset_preview();
  const View3D::CuttingPlane& preview_plane() const { return m_preview_plane; }

  // Rebuilds the slice ranges and gizmo transforms from the session; run within every
  // notification of a session write.
  void refresh() override;
  // The first half of refresh: slice ranges and gizmo transforms only.
  void refresh_caches();

  // The gizmo ring the flip turns about: 3 (about the gizmo's x axis) or 4 (about its z
  // axis). Set by the gizmo's scene when a ring is picked.
  void select_gizmo_ring(std::optional<int> ring) { m_selected_ring = ring; }

  // Adds a plane (at most three); false, and nothing written, when refused.
  bool add_cutting_plane(KestElectrics::CuttingAxis axis, float position,
                         const KestMath::Vec3Prototype<double>& normal,
                         const View3D::CuttingPlaneCoordinateSystem& frame,
                         std::optional<std::string> name = std::nullopt);
  // Moves the active plane's gizmo so that it stands at the foot of `point` on the plane, or
  // back to its default spot when `at_point` is false. Needs a valid active plane.
  void place_gizmo(const KestMath::Vec3Prototype<double>& point, bool at_point);

  const std::vector<KestMath::Matrix4x4>& gizmo_transforms() const { return m_gizmo_transforms; }
  const std::vector<CuttingPlaneSliceRange>& slice_ranges() const { return m_slice_ranges; }
  const KestMath::BoundingBox& bounding_box() const { return m_bounding_box; }
  const View3D::CuttingPlaneCoordinateSystem& camera_frame() const { return m_camera_frame; }

  static constexpr std::size_t kMaxPlanes = 3;

 private:
  const CuttingPlaneSnapshot& snapshot() const;
  void write_snapshot(const CuttingPlaneSnapshot& snapshot);
  void compute_slice_ranges(const CuttingPlaneSnapshot& snapshot);

  ActiveSession* m_session;
  std::vector<KestMath::Matrix4x4> m_gizmo_transforms;
  std::vector<CuttingPlaneSliceRange> m_slice_ranges;
  View3D::CuttingPlaneCoordinateSystem m_world_frame{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  View3D::CuttingPlaneCoordinateSystem m_camera_frame{};
  KestMath::Matrix4x4 m_preview_transform;
  View3D::CuttingPlane m_preview_plane{KestElectrics::NoAxis, 0.0f, {0, 0, 0}, -1, "preview"};
  View3D::CuttingPlaneCoordinateSystem m_preview_frame = m_world_frame;
  KestMath::Vec3Prototype<double> m_edit_axis{0, 0, 0};
  double m_edit_angle = 0.0;
  KestMath::Vec3Prototype<double> m_preview_cut_normal{0, 0, 0};
  float m_preview_cut_offset = 1.0f;
  KestMath::BoundingBox m_bounding_box;
  std::optional<int> m_selected_ring;
  KestRendering::SceneGraph* m_scene_graph = nullptr;
  bool m_surface_pick_mode = false;
  std::unique_ptr<CuttingPlaneSceneAccess> m_scene;
};

// The frame of a surface-aligned plane for the surface normal n: right horizontal and
// perpendicular to n where n is not vertical, up = right x n, far = n.
View3D::CuttingPlaneCoordinateSystem cutting_plane_frame_from_normal(const KestMath::Vec3Prototype<double>& n);

// Gives the first plane named `selected` the name `new_name`; when another plane carries
// that name, the first of "N(1)", "N(2)", ... that no other plane carries. False when no plane
// is named `selected` (nothing changes) or when the plane keeps its own name.
bool rename_cutting_plane(CuttingPlaneSnapshot& snapshot, const std::string& selected, const std::string& new_name);

// The shader array "cutting_plane_normals_and_slice_positions": (normal, slice offset) per
// plane, (0, 0, 0, 1) for a hidden plane; the entry after the last plane holds the preview
// cut; later entries (0, 0, 0, 1), which never discard.
std::array<KestMath::Vec4Prototype<float>, 3> cutting_plane_uniforms(const CuttingPlaneControllerAccess& planes);

}  // namespace QuorlitexCore
