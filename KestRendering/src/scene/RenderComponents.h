#pragma once
// Optional components of the scene graph that the scene passes draw and that hover and
// picking call back.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KestRendering/src/gl/GLResources.h"
#include "foundation/math/Matrix.h"
#include "foundation/math/RigidTransform.h"
#include "foundation/math/Vector.h"

namespace KestRendering {

struct RenderGeometry {
  std::vector<KestMath::Vec4f> positions;
  std::vector<KestMath::Vec4f> normals;
  std::vector<KestMath::Vec2f> texture_coordinates;
  std::vector<std::uint32_t> indices;
  // Exclusive end of each part in primitives; the last entry is the primitive count.
  std::vector<std::uint64_t> part_ends;
  std::unique_ptr<VertexArrayObject> vertex_array;
  bool dirty = false;

  // Rebuilds the vertex array when dirty or missing, then binds it.
  void bind();
};

template <int N>
struct MeshRenderComponent {
  bool visible = true;
  bool depth_test = true;
  bool colors_dirty = false;
  float alpha = 0.0f;
  bool transparent = false;
  std::vector<KestMath::Vec3f> triangle_colors;
  KestMath::Vec3f backface_color{0.0f, 0.0f, 0.0f};
  bool two_sided = false;
  bool use_lighting = true;
  std::unique_ptr<BufferTexture<KestMath::Vec3f>> color_texture;
};

template <int N>
struct LineRenderComponent {
  bool visible = true;
  bool depth_test = true;
  float line_width_pixels = 10.0f;
  Texture* texture = nullptr;
};

template <int N>
struct PointRenderComponent {
  bool visible = true;
  bool depth_test = true;
  float point_width_pixels = 10.0f;
  bool colors_dirty = false;
  std::vector<KestMath::Vec3f> point_colors;
  std::unique_ptr<BufferTexture<KestMath::Vec3f>> color_texture;
};

struct CircularHighlightComponent {
  // Centre x, y, z (world) and radius.
  std::vector<std::array<float, 4>> circles;
  float line_width_pixels = 0.0f;
  bool depth_test = false;
  Texture* texture = nullptr;
  float alpha = 1.0f;
};

struct MouseHoverHighlight {
  std::uint32_t highlight_start_id = 0;
  std::uint32_t highlight_end_id = 0;
  KestMath::Vec3f highlight_color{0.0f, 0.0f, 0.0f};
  float width_factor = 1.0f;
};

struct MouseEventData {
  double x = 0.0;  // fractions of width - 1 and height - 1, from the top-left
  double y = 0.0;
  std::uint8_t kind = 0;  // 0 move, 1 press, 2 release
  std::uint8_t modifiers = 0;  // 1 Shift, 2 Control, 4 Alt
  std::uint8_t button = 0;
  std::uint8_t buttons = 0;
};

struct PickResult {
  std::uint32_t entity_id = 0;
  std::uint32_t part_index = 0;
  std::uint32_t primitive_id = 0;
  float bary_u = 0.0f;
  float bary_v = 0.0f;
  bool operator==(const PickResult&) const = default;
};

struct PickInfo {
  std::uint32_t entity_id = 0;
  std::uint32_t primitive_id = 0;
  bool operator==(const PickInfo&) const = default;
};

struct Interactable {
  std::function<bool(std::optional<PickInfo>, bool take_all, bool keep_selection)> on_pick;
  std::function<bool(std::optional<PickResult>, const MouseEventData&, const void* context)>
      on_hover;
  bool enabled = false;
  std::uint8_t layer = 0;
  std::uint32_t priority = 0;
  std::uint32_t reserved = 0;
};

enum class RenderVisibility : std::int32_t { Opaque = 0, Transparent = 1, All = 2 };

struct CameraData {
  KestMath::RigidTransform view;    // world to camera
  KestMath::RigidTransform camera;  // camera to world; its translation is the eye
  KestMath::Matrix4x4 projection;
  KestMath::Matrix4x4 inverse_projection;
  KestMath::Matrix4x4 view_projection;
  KestMath::Matrix4x4 inverse_view_projection;
};

}  // namespace KestRendering
