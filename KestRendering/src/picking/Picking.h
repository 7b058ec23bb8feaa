#pragma once
// Hover and picking over the picking record the scene passes write (entity, primitive and
// two more values per pixel).

#include <cstdint>
#include <set>
#include <vector>

#include "KestRendering/src/gl/GLResources.h"
#include "KestRendering/src/scene/RenderComponents.h"
#include "KestRendering/src/scene/SceneGraph.h"

namespace KestRendering {

struct PickingImage {
  NormalizedRect region;  // the part of the frame buffer that was read back
  std::uint32_t width = 0;  // frame buffer size in pixels
  std::uint32_t height = 0;
  const UIntImage* image = nullptr;
};

struct PickingHit {
  const UIntTexel* texel = nullptr;
  Interactable* interactable = nullptr;
  double x = 0.0;
  double y = 0.0;
  std::int32_t distance_squared = 0;
};

using ActiveLayers = std::set<std::uint8_t>;

// Hits of the query rectangle, best first: higher priority, then nearer the centre.
std::vector<PickingHit> collect_picking_hits(const ActiveLayers& layers,
                                             const NormalizedRect& query,
                                             const PickingImage& picking, SceneECS& ecs);

void clear_mouse_hover_highlights(SceneECS& ecs);

// Tells every enabled interactable what lies under the mouse; true when one consumed it.
bool update_mouse_hover(const MouseEventData& event, const void* context,
                        const ActiveLayers& layers, const NormalizedRect& query,
                        const PickingImage& picking, SceneECS& ecs);

// Offers the hits in order until one accepts, then lets every enabled interactable finish;
// the result is what the finishing calls returned.
bool pick_entities(const ActiveLayers& layers, const NormalizedRect& query, bool take_all,
                   bool keep_selection, const PickingImage& picking, SceneECS& ecs);

}  // namespace KestRendering
