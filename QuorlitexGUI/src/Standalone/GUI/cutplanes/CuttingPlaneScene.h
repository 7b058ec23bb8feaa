#pragma once
// The active cutting plane in the View3D scene graph: "CuttingPlaneGizmos" (an arrow that
// moves the plane along its normal and three rings that turn it) and, below it,
// "CuttingPlanes" (a translucent quad where the plane cuts the model's box). Mouse events on
// the two entities become drags that run the controller's edit steps.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "KestRendering/src/scene/RenderComponents.h"
#include "KestRendering/src/scene/SceneGraph.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/RigidTransform.h"
#include "foundation/math/Vector.h"

namespace quorlitex {

class CuttingPlaneScene final : public QuorlitexCore::CuttingPlaneSceneAccess {
 public:
  using Vec = KestMath::Vec3Prototype<double>;

  explicit CuttingPlaneScene(QuorlitexCore::CuttingPlaneController& controller);

  // CuttingPlaneSceneAccess
  void create_entities(KestRendering::SceneGraph& scene) override;
  void update() override;
  void set_grabbed(bool value) override { grabbed = value; }
  bool is_grabbed() const override { return grabbed; }
  void clear_selected_handle() override;
  std::optional<Vec> gizmo_position() const override;

  void show_active_plane();
  // `turn`: a local axis of the gizmo and an angle (radians).
  void show_preview(bool rebuild_gizmo, std::optional<std::pair<Vec, double>> turn);
  void hide();
  void set_size_from_box(const KestMath::BoundingBox& box);
  // Part index of the gizmo geometry: 0 arrow, 1 ring 3, 2 ring 4, 3 ring 5; others none.
  void select_handle(int part);
  int get_selected_handle() const { return selected_handle; }
  bool is_highlighted() const { return highlight; }
  int get_display_state() const { return display_state; }
  double get_gizmo_size() const { return gizmo_size; }
  // The plane-quad handle, then the gizmo handle.
  std::pair<KestRendering::EntityHandle, KestRendering::EntityHandle> get_entities() const;
  Vec get_quad_center() const;
  std::array<KestMath::Vec4f, 2> get_quad_extent() const;

  // True when the event is consumed. `view` is the camera's world-to-camera transform.
  bool handle_gizmo_event(std::optional<KestRendering::PickResult> pick, const KestRendering::MouseEventData& event,
                          const KestMath::RigidTransform& view);
  bool handle_plane_quad_event(std::optional<KestRendering::PickResult> pick,
                               const KestRendering::MouseEventData& event, const KestMath::RigidTransform& view);

  // Opens the ring's context menu (ring kind 3, 4 or 5) on a right press on a ring while
  // nothing is grabbed; the program shows the rotation menu.
  std::function<void(const KestRendering::MouseEventData&, int ring_kind)> open_ring_menu;

 private:
  void build_gizmo();
  void build_quad(double min_x, double min_z, double max_x, double max_z, std::optional<Vec> translation);
  void color_gizmo();
  void set_shown(bool shown);
  // The plane transform Q of the plane shown and the box extent in the gizmo's axes.
  KestMath::RigidTransform plane_transform(const KestMath::Matrix4x4& gizmo, const QuorlitexCore::View3D::CuttingPlane& plane,
                                           const QuorlitexCore::CuttingPlaneSliceRange& range) const;
  struct BoxExtent {
    double min_x, min_z, max_x, max_z;
    Vec centre_offset;
  };
  BoxExtent box_extent(const KestMath::Matrix4x4& gizmo, const Vec& normal) const;
  std::optional<Vec> hit_point(const KestRendering::EntityHandle& entity, const KestRendering::PickResult& pick) const;
  bool common_handling(std::optional<Vec> hit, int part, const KestRendering::MouseEventData& event,
                       const KestMath::RigidTransform& view);
  void translation_drag(const KestRendering::MouseEventData& event, const Vec& r0, const Vec& r1);
  void ring_drag(const KestRendering::MouseEventData& event, const Vec& r0, const Vec& r1);

  QuorlitexCore::CuttingPlaneController& controller;
  std::unique_ptr<KestRendering::EntityHandle> gizmo_entity;
  std::unique_ptr<KestRendering::EntityHandle> plane_quad_entity;
  bool grabbed = false;
  int selected_handle = 0;
  int display_state = 0;
  Vec ring_axis_x{0, 0, 0};
  Vec ring_axis_neg_z{0, 0, 0};
  Vec grab_offset{0, 0, 0};
  Vec drag_direction{0, 0, 0};
  Vec drag_axis{0, 0, 0};
  double drag_angle = 0.0;
  double last_x = 0.0;
  double last_y = 0.0;
  double gizmo_size = 1.0;
  float half_width = 0.0f;
  float half_height = 0.0f;
  bool highlight = false;
};

// The gizmo's geometry for size s: arrow, ring 3, ring 4, ring 5, one part each.
KestRendering::RenderGeometry make_cutting_plane_gizmo_geometry(double s);

}  // namespace quorlitex
