#pragma once
// The scene passes: each draws the live components of one type into the colour (draw
// buffer 0) and picking (draw buffer 1) attachments of the bound frame buffer.

#include "KestRendering/src/gl/RenderState.h"
#include "KestRendering/src/scene/RenderComponents.h"
#include "KestRendering/src/scene/SceneGraph.h"
#include "KestRendering/src/shaders/ShaderManager.h"
#include "foundation/math/Matrix.h"

namespace KestRendering {

enum class RenderPass { Main };

template <RenderPass Pass>
void draw_mesh_components(const CameraData& camera, SceneECS& ecs,
                          const KestMath::Vec3f& light_position, RenderState& state,
                          RenderVisibility visibility, ShaderManager& shaders);
template <RenderPass Pass>
void draw_line_components(const CameraData& camera, SceneECS& ecs, RenderState& state,
                          ShaderManager& shaders);
template <RenderPass Pass>
void draw_point_components(const CameraData& camera, SceneECS& ecs, RenderState& state,
                           ShaderManager& shaders);
void draw_circular_highlight_components(const CameraData& camera, SceneECS& ecs,
                                        RenderState& state, ShaderManager& shaders);

// Rotation that turns a circle's normal (the x axis) towards the eye. An eye on the line
// through the centre along x (or at the centre) gives the identity, or a half turn about y
// when the eye lies on the -x side.
KestMath::Matrix3x3 circle_orientation(const KestMath::Vec3d& eye, const KestMath::Vec3d& centre);

// Whether a mesh with the transparent flag is drawn under the visibility.
bool mesh_visible_in(bool transparent, RenderVisibility visibility);

}  // namespace KestRendering
