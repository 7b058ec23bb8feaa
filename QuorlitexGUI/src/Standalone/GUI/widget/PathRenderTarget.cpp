/*
 * Lets the scene-graph renderer draw into the view's own textures and answers pointer events from
 * the entity ids it leaves behind. TextureAdapter wraps the view's colour and depth textures as
 * attachments of PathRenderTarget's frame buffer; ReadEntityIds copies a rectangle of ids into the
 * read-back image that GetTargetInfo passes on for picking. SceneGraphPass::Draw stores the camera
 * and reopens event handling, so clicks are turned away until the first Draw. The adapters hold
 * references, so the view's textures must outlive the frame buffer.
 */
#include "QuorlitexGUI/src/Standalone/GUI/widget/PathRenderTarget.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "KestRendering/src/gl/RenderState.h"
#include "KestRendering/src/passes/SceneRenderer.h"
#include "KestRendering/src/scene/SceneGraph.h"
#include "KestRendering/src/shaders/ShaderManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/FrameBufferObject.h"
#include "foundation/math/RigidTransform.h"

namespace quorlitex {

using namespace KestRendering;

namespace {

// Marked noreturn so that the overrides with a return value need no return statement.
[[noreturn]] void unsupported() {
  throw std::logic_error("The 3D view's textures are not read or written through the adapter.");
}

}  // namespace

TextureAdapter::TextureAdapter(quorlitex::Texture& texture) : texture(texture) {
  // The size the renderer works with; reallocate compares it with the texture's actual size.
  width = texture.GetWidth();
  height = texture.GetHeight();
}
void TextureAdapter::bind(unsigned unit) { texture.BindToUnit(static_cast<int>(unit)); }
void TextureAdapter::unbind() { texture.Unbind(); }
std::uint32_t TextureAdapter::id() const { return texture.GetId(); }
std::vector<UIntTexel> TextureAdapter::read_uint_rgba() { unsupported(); }
std::vector<KestMath::Vec4f> TextureAdapter::read_float_rgba() { unsupported(); }
void TextureAdapter::upload_float_rgba(const std::vector<KestMath::Vec4f>&) { unsupported(); }
void TextureAdapter::upload_float_rgb(const std::vector<KestMath::Vec3f>&) { unsupported(); }
void TextureAdapter::upload_uint_rgba(const std::vector<UIntTexel>&) { unsupported(); }
void TextureAdapter::copy_to(KestRendering::Texture&) { unsupported(); }
void TextureAdapter::reallocate() {
  // Skipped at equal size, because Resize would discard what the view has drawn.
  if (texture.GetWidth() != width || texture.GetHeight() != height) texture.Resize(width, height);
}

PathRenderTarget::PathRenderTarget() = default;
PathRenderTarget::~PathRenderTarget() = default;

void PathRenderTarget::Initialize(int width, int height, quorlitex::Texture& color,
                                  quorlitex::Texture& depth) {
  frameBuffer = make_gl_frame_buffer();
  frameBuffer->resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  frameBuffer->attach_color_texture(std::make_shared<TextureAdapter>(color));
  // Attachment 1 holds the entity ids; ClearEntityIds and ReadEntityIds address it by that index,
  // so the order of attaching matters.
  frameBuffer->attach_color_texture(
      std::shared_ptr<KestRendering::Texture>(make_gl_texture_2d(width, height, TextureFormat::RGBA32UI)));
  frameBuffer->set_depth_texture(std::make_shared<TextureAdapter>(depth));
  if (!frameBuffer->check_complete())
    throw std::runtime_error("Path rendering could not be initialized.");
  // The attachments were made after the resize: bring the bookkeeping in line.
  Resize(width, height);
}

void PathRenderTarget::Destroy() { frameBuffer.reset(); }

void PathRenderTarget::Resize(int width, int height) {
  // A negative size would turn into a huge unsigned one in the casts below.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (frameBuffer)
    frameBuffer->resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  readback.width = width;
  readback.height = height;
  // Old ids no longer fit the new size, so the image reports no entity until the next read.
  readback.texels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                         kNoEntityTexel);
}

void PathRenderTarget::ClearEntityIds() {
  if (frameBuffer) frameBuffer->clear_color_uint(1, kNoEntityTexel);
}

void PathRenderTarget::Bind() {
  if (frameBuffer) frameBuffer->bind(FrameBufferTarget::ReadDraw);
}

void PathRenderTarget::ReadEntityIds(double x, double y, double width, double height) {
  NormalizedRect r;
  // The origin is clamped first so that the size limits stay at or above 0: x 0.75 with width 0.5
  // gives width 0.25.
  r.x = std::clamp(x, 0.0, 1.0);
  r.y = std::clamp(y, 0.0, 1.0);
  r.width = std::clamp(width, 0.0, 1.0 - r.x);
  r.height = std::clamp(height, 0.0, 1.0 - r.y);
  readRectangle = r;
  if (frameBuffer) frameBuffer->read_pixels(1, readback, r);
}

PickingImage PathRenderTarget::GetTargetInfo() const {
  PickingImage info;
  info.region = readRectangle;
  info.width = frameBuffer ? frameBuffer->width() : 0;
  info.height = frameBuffer ? frameBuffer->height() : 0;
  // Points into this object, so the result must not outlive it, and a later read or Resize changes
  // what it shows.
  info.image = &readback;
  return info;
}

std::set<std::uint8_t> AllowedInteractionGroups(const InteractionState& s) {
  // The modes are ranked in this order: plane editing, plane scene editing, distance tool. Without
  // them, an active plane and selection mode 5 give {0, 1, 2, 3, 4, 6}; the distance tool gives
  // {1, 2, 3, 5}.
  std::set<std::uint8_t> groups{1, 2};
  if (s.planeEditing) {
    groups.insert(3);
  } else if (s.planeSceneEditing) {
    groups.insert(6);
  } else if (s.distanceToolActive) {
    groups.insert({3, 5});
  } else {
    groups.insert(3);
    if (s.planeActive) groups.insert(6);
    if (s.selectionMode == 5) groups.insert(4);
    groups.insert(0);
  }
  return groups;
}

CameraData MakeRenderCamera(const Camera& camera) {
  CameraData data;
  data.projection = camera.GetProjectionMatrix();
  data.inverse_projection = data.projection.inverse().value();
  const KestMath::Matrix4x4 v = camera.GetViewMatrix();
  const KestMath::Matrix3x3 rotation(v(0, 0), v(0, 1), v(0, 2), v(1, 0), v(1, 1), v(1, 2),
                                     v(2, 0), v(2, 1), v(2, 2));
  const KestMath::Quaternion q = KestMath::quaternion_from_rotation(rotation);
  data.view = {q, KestMath::Vec3d{v(0, 3), v(1, 3), v(2, 3)}};
  // Inverse: conjugate rotation over the squared length, translation -(q' t q'*).
  const double n = 1.0 / (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  const KestMath::Quaternion qi{-q.x * n, -q.y * n, -q.z * n, q.w * n};
  const KestMath::Quaternion conj{-qi.x, -qi.y, -qi.z, qi.w};
  const KestMath::Vec3d& t = data.view.translation;
  // With no rotation and a view translation of (0, 0, -5), rotated is (0, 0, -5) and the camera
  // sits at (0, 0, 5).
  const KestMath::Quaternion rotated = KestMath::multiply_quaternions(
      KestMath::multiply_quaternions(qi, {t[0], t[1], t[2], 0.0}), conj);
  data.camera = {qi, KestMath::Vec3d{-rotated.x, -rotated.y, -rotated.z}};
  // Built from the quaternion form, not from v, so that it agrees with data.view.
  data.view_projection = data.projection * KestMath::rigid_transform_to_matrix(data.view);
  data.inverse_view_projection = data.view_projection.inverse().value();
  return data;
}

void SceneGraphPass::Draw(const Camera& camera, SceneGraph& graph, RenderState& state) {
  // Kept for HandleHover, which works with the camera of the last Draw.
  renderCamera = MakeRenderCamera(camera);
  if (shaderManager) {
    const auto& eye = camera.GetPosition();
    const KestMath::Vec3f light{static_cast<float>(eye[0]), static_cast<float>(eye[1]),
                                static_cast<float>(eye[2])};
    draw_mesh_components<RenderPass::Main>(renderCamera, graph, light, state,
                                           RenderVisibility::All, *shaderManager);
    draw_line_components<RenderPass::Main>(renderCamera, graph, state, *shaderManager);
    draw_point_components<RenderPass::Main>(renderCamera, graph, state, *shaderManager);
    draw_circular_highlight_components(renderCamera, graph, state, *shaderManager);
  }
  // Reopened even without a shader manager, so that pointer events still pass when nothing is
  // drawn.
  clickHandled = false;
  hoverHandled = false;
}

bool SceneGraphPass::HandleHover(const MouseEventData& event, const std::set<std::uint8_t>& groups,
                                 const NormalizedRect& window, const PickingImage& info,
                                 SceneGraph& graph) {
  // A release always gets through: a drag that a press began in this frame must end, or the
  // grabbed handle would follow the next drag of the view.
  if (hoverHandled && event.kind != 2) return false;
  // An event of kind 0 without button or modifier leaves the flag alone, so such events pass
  // repeatedly until an active one closes the frame.
  if (event.kind != 0 || event.button != 0 || event.buttons != 0 || event.modifiers != 0)
    hoverHandled = true;
  return update_mouse_hover(event, &renderCamera, groups, window, info, graph);
}

bool SceneGraphPass::HandleClick(const std::set<std::uint8_t>& groups, const NormalizedRect& window,
                                 int kind, bool flag, const PickingImage& info,
                                 SceneGraph& graph) {
  // A second click before the next Draw is dropped and reported as false.
  if (clickHandled) return false;
  clickHandled = true;
  return pick_entities(groups, window, kind == 1, flag, info, graph);
}

}  // namespace quorlitex
