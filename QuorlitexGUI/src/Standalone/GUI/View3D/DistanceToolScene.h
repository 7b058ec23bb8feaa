#pragma once
// The measuring tool's entities in the 3D view's scene graph: the two fixed selections, the
// selection under the mouse, the polyline points and the distance line. Clicking a fixed
// selection (both fixed) drops it; clicking a polyline point picks it up.

#include <functional>
#include <memory>
#include <optional>

#include "KestRendering/src/scene/RenderComponents.h"
#include "KestRendering/src/scene/SceneGraph.h"
#include "QuorlitexCore/src/Measure/DistanceTool.h"

namespace QuorlitexCore {

class DistanceToolScene final : public DistanceToolSceneAccess {
 public:
  // Makes a 1x1 texture holding one colour; none without a drawing context.
  using TextureMaker = std::function<std::unique_ptr<KestRendering::Texture>(const KestMath::Vec3f& colour)>;
  static std::unique_ptr<KestRendering::Texture> make_gl_colour_texture(const KestMath::Vec3f& colour);

  static constexpr KestMath::Vec3f kSelectionColour{0.31f, 0.92f, 0.31f};
  static constexpr KestMath::Vec3f kTrackingColour{0.62f, 0.62f, 0.62f};
  static constexpr KestMath::Vec3f kDistanceColour{1.0f, 0.74f, 0.36f};

  DistanceToolScene(DistanceTool& tool, KestRendering::SceneGraph& scene,
                    TextureMaker make_texture = &DistanceToolScene::make_gl_colour_texture);
  DistanceToolScene(const DistanceToolScene&) = delete;
  DistanceToolScene& operator=(const DistanceToolScene&) = delete;

  void create_colour_textures() override;
  void reset() override;
  void show_selection(const DistanceSelection& selection, bool as_hover) override;
  void hide_tracking() override;
  void hide_first() override;
  void hide_second() override;
  void show_distance_line(const Vec3& a, const Vec3& b) override;
  void hide_distance_line() override;
  void set_selections_pickable(bool value) override;
  void set_polyline_pickable(bool value) override;
  void add_polyline_point(const Vec3& p) override;
  void remove_last_polyline_point() override;
  void move_polyline_point(const Vec3& p, std::uint32_t index, bool keep_highlight) override;

  // The on_hover callbacks; each returns false (the event is never consumed).
  bool on_selection_entity_event(const std::shared_ptr<KestRendering::EntityHandle>& cell,
                                 const std::optional<KestRendering::PickResult>& pick,
                                 const KestRendering::MouseEventData& event);
  bool on_polyline_points_event(const std::optional<KestRendering::PickResult>& pick,
                                const KestRendering::MouseEventData& event);

  KestRendering::EntityHandle root() const { return *root_; }
  KestRendering::EntityHandle first() const { return *first_; }
  KestRendering::EntityHandle second() const { return *second_; }
  KestRendering::EntityHandle tracking() const { return *tracking_; }
  KestRendering::EntityHandle polyline_points() const { return *polyline_points_; }
  KestRendering::EntityHandle distance_line() const { return *distance_line_; }

  // --- geometry builders ---
  static void append_points(KestRendering::RenderGeometry& g, const Vec3& p);
  static void append_polyline(KestRendering::RenderGeometry& g, const std::vector<Vec3>& points);
  static void append_plane_quad(KestRendering::RenderGeometry& g, const Vec3& origin, const Vec3& normal,
                                const KestMath::BoundingBox& box);
  // In-plane axes (u, w) of a unit normal; u has no y component unless n is along y.
  static std::pair<Vec3, Vec3> plane_axes(const Vec3& n);

 private:
  void make_selection_entity(KestRendering::EntityHandle e, const KestMath::Vec3f& colour,
                             const std::shared_ptr<KestRendering::EntityHandle>* pickable_cell);
  static void clear_geometry(KestRendering::EntityHandle e);
  static void hide_displays(KestRendering::EntityHandle e);

  DistanceTool* tool_;
  std::shared_ptr<KestRendering::EntityHandle> root_;
  std::shared_ptr<KestRendering::EntityHandle> first_;
  std::shared_ptr<KestRendering::EntityHandle> second_;
  std::shared_ptr<KestRendering::EntityHandle> tracking_;
  std::shared_ptr<KestRendering::EntityHandle> polyline_points_;
  std::shared_ptr<KestRendering::EntityHandle> distance_line_;
  std::unique_ptr<KestRendering::Texture> selection_texture_;
  std::unique_ptr<KestRendering::Texture> tracking_texture_;
  std::unique_ptr<KestRendering::Texture> distance_texture_;
  TextureMaker make_texture_;
};

}  // namespace QuorlitexCore
