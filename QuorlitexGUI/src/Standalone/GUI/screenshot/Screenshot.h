#pragma once
// Ray-traced pictures of a session without the OpenGL view: the model's part meshes and the
// current domain's virtual nets as one scene, built once, then one picture per request with
// its own camera, size, render scale and kind (what is shown, highlighted or transparent).

#include <QImage>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "KestRendering/src/raytracing/Raytracer.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/ScreenshotScene.h"
#include "electrics/src/Entities/ElectricEntityId.h"

namespace QuorlitexCore {
class Session;
class VisibilityState;
}  // namespace QuorlitexCore
namespace KestGeometry {
class DequeMesh;
struct DequeFace;
struct DequeVertex;
}  // namespace KestGeometry
namespace KestRaytracing {
class Integrator;
struct Image;
}  // namespace KestRaytracing

namespace quorlitex {

enum ScreenshotKind : int {
  CurrentVisibility = 0,            // as the visibility state shows the model
  ComponentsOnly = 1,               // ids: component indices
  ComponentsHighlighted = 2,        // ids: component indices
  GlobalBrepsHighlighted = 3,       // ids: global brep indices
  ElectricEntitiesOnly = 4,         // ids: electric entity ids
  ElectricEntitiesHighlighted = 5,  // ids: electric entity ids
};

struct ScreenshotParameter {
  std::wstring file_path;  // the format follows the extension
  std::array<double, 3> camera_position{0, 0, 0};
  std::array<double, 3> camera_up{0, 1, 0};
  std::array<double, 3> camera_right{1, 0, 0};
  std::array<double, 3> camera_direction{0, 0, -1};
  float field_of_view = 45.0f;           // vertical, degrees
  float aspect_ratio = 16.0f / 9.0f;     // applied to the horizontal opening
  int kind = CurrentVisibility;
  std::set<int> ids;
  int width = 1280;
  int height = 720;
  double scale = 1.0;  // rendered at width x scale by height x scale, then scaled down
  bool crop_to_content = false;
};

// --- filters: true hides (visibility) or marks (transparency, highlight) the geometry ---

// True for a global brep outside the set (virtual nets tested by their net index).
struct ComponentFilter {
  std::set<int> breps;
  bool operator()(const KestRaytracing::UserId& id) const;
};
struct GlobalBrepFilter {
  std::set<int> breps;
  bool operator()(const KestRaytracing::UserId& id) const;
};
// Virtual nets by their net against the entities, other geometry by its brep.
struct ElectricEntityFilter {
  std::set<KestElectrics::ElectricEntityId> entities;
  std::set<int> breps;
  bool operator()(const KestRaytracing::UserId& id) const;
};
struct NegateFilter {
  ScreenshotFilter filter;
  bool operator()(const KestRaytracing::UserId& id) const { return !filter(id); }
};
// The state's transparent flag of the owning component or of the net's virtual nets.
struct TransparencyFilter {
  const KestGeometry::KestMesh* mesh;
  const QuorlitexCore::VisibilityState* state;
  bool operator()(const KestRaytracing::UserId& id) const;
};
// The state's hidden flag of the owning component or of the net's virtual nets.
struct VisibilityFilter {
  const KestGeometry::KestMesh* mesh;
  const QuorlitexCore::VisibilityState* state;
  bool operator()(const KestRaytracing::UserId& id) const;
};

// Shading normal of the vertex on the face, turned into world directions by `rotation`
// (the upper 3x3 of the world matrix).
KestMath::Vec3d vertex_normal(const KestGeometry::DequeMesh& mesh, const KestGeometry::DequeFace& face,
                              const KestGeometry::DequeVertex& vertex, const KestMath::Matrix4x4& rotation);

// Width x scale by height x scale, each truncated.
QSize screenshot_render_size(const ScreenshotParameter& parameter);

// Red rim (kinds 2, 3, 5), gamma and the upright 32-bit picture of a render.
QImage finish_pixels(const KestRaytracing::Image& image, int kind);

class Screenshot {
 public:
  // Builds the scene; the session must stay alive and unchanged while this exists.
  // `colours` gives the option colours by key; `use_custom_colours` paints every part in its
  // own colour.
  Screenshot(const QuorlitexCore::Session& session, const ScreenshotMaterialSelector::ColorOption& colours,
             bool use_custom_colours);
  Screenshot(const QuorlitexCore::Session& session, const Options& options, bool use_custom_colours);
  ~Screenshot();
  Screenshot(Screenshot&&) noexcept;
  Screenshot& operator=(Screenshot&&) noexcept;

  // Renders one picture and writes it; false when it could not be rendered or written.
  bool save(const ScreenshotParameter& parameter, const QuorlitexCore::VisibilityState& state);
  // The picture as it would be written; a null image when rendering failed.
  QImage picture(const ScreenshotParameter& parameter, const QuorlitexCore::VisibilityState& state);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace quorlitex
