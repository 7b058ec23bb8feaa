#pragma once
// The bridge between the 3D view and the scene-graph renderer: a frame buffer drawing into
// the view's own colour and depth textures plus an entity-id texture, the per-frame drawing
// of the scene graph and the routing of pointer events to its interactive entities.

#include <cstdint>
#include <memory>
#include <set>

#include "KestRendering/src/gl/GLResources.h"
#include "KestRendering/src/picking/Picking.h"
#include "KestRendering/src/scene/RenderComponents.h"

namespace KestRendering {
class RenderState;
class SceneGraph;
class ShaderManager;
}  // namespace KestRendering

namespace quorlitex {

class Camera;
class Texture;

// A texture of the 3D view seen through the renderer library's texture interface. Only
// what a frame buffer attachment needs is supported; reads and uploads throw
// std::logic_error.
class TextureAdapter : public KestRendering::Texture {
 public:
  explicit TextureAdapter(quorlitex::Texture& texture);
  void bind(unsigned unit) override;
  void unbind() override;
  std::uint32_t id() const override;
  std::vector<KestRendering::UIntTexel> read_uint_rgba() override;
  std::vector<KestMath::Vec4f> read_float_rgba() override;
  void upload_float_rgba(const std::vector<KestMath::Vec4f>&) override;
  void upload_float_rgb(const std::vector<KestMath::Vec3f>&) override;
  void upload_uint_rgba(const std::vector<KestRendering::UIntTexel>&) override;
  void copy_to(KestRendering::Texture&) override;
  // Resizes the view's texture to width x height (its content is lost).
  void reallocate() override;

 private:
  quorlitex::Texture& texture;
};

// Entity ids of every channel when no entity was drawn.
inline constexpr KestRendering::UIntTexel kNoEntityTexel{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                         0xFFFFFFFFu};

class PathRenderTarget {
 public:
  PathRenderTarget();
  ~PathRenderTarget();
  // Throws std::runtime_error "Path rendering could not be initialized." when the frame
  // buffer is incomplete.
  void Initialize(int width, int height, quorlitex::Texture& color, quorlitex::Texture& depth);
  void Destroy();
  bool IsInitialized() const { return frameBuffer != nullptr; }
  void Resize(int width, int height);
  void ClearEntityIds();
  // Binds the frame buffer for drawing.
  void Bind();
  // Clamps the rectangle (fractions of the view, y from the top) into the view and reads the
  // ids inside it.
  void ReadEntityIds(double x, double y, double width, double height);
  KestRendering::PickingImage GetTargetInfo() const;
  const KestRendering::UIntImage& GetReadback() const { return readback; }
  const KestRendering::NormalizedRect& GetReadRectangle() const { return readRectangle; }

 private:
  std::unique_ptr<KestRendering::FrameBuffer> frameBuffer;
  KestRendering::UIntImage readback;
  KestRendering::NormalizedRect readRectangle;
};

struct InteractionState {
  bool planeActive = false;
  bool planeEditing = false;
  bool planeSceneEditing = false;
  bool distanceToolActive = false;
  int selectionMode = 0;
};

// The interaction groups of scene entities the pointer may reach.
std::set<std::uint8_t> AllowedInteractionGroups(const InteractionState& state);

// Throws std::bad_optional_access for a singular projection or view-projection matrix.
KestRendering::CameraData MakeRenderCamera(const Camera& camera);

class SceneGraphPass {
 public:
  void SetShaderManager(KestRendering::ShaderManager* manager) { shaderManager = manager; }
  void ClearShaderManager() { shaderManager = nullptr; }
  bool HasShaderManager() const { return shaderManager != nullptr; }
  // Draws the scene graph into the bound frame buffer; lets one click and one active
  // pointer event through until the next frame (releases always pass).
  void Draw(const Camera& camera, KestRendering::SceneGraph& graph,
            KestRendering::RenderState& state);
  bool HandleHover(const KestRendering::MouseEventData& event,
                   const std::set<std::uint8_t>& groups,
                   const KestRendering::NormalizedRect& window,
                   const KestRendering::PickingImage& info, KestRendering::SceneGraph& graph);
  // kind 0: a single click, 1: a rectangle (every entity inside); flag: add to the selection.
  bool HandleClick(const std::set<std::uint8_t>& groups, const KestRendering::NormalizedRect& window,
                   int kind, bool flag, const KestRendering::PickingImage& info,
                   KestRendering::SceneGraph& graph);
  const KestRendering::CameraData& GetRenderCamera() const { return renderCamera; }

 private:
  KestRendering::ShaderManager* shaderManager = nullptr;
  KestRendering::CameraData renderCamera;
  bool clickHandled = true;
  bool hoverHandled = true;
};

}  // namespace quorlitex
