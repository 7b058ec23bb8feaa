/*
 * Finds the interactables under a query rectangle in a picking image and runs their hover and pick
 * callbacks. One function maps the rectangle to texels and ranks the hits; hovering reports the
 * best hit to the callbacks, while picking offers the hits in order until a callback accepts one.
 * Hits point into the image and the component storage, so the image must outlive the callbacks,
 * and components are looked up again by entity once callbacks have run.
 */
#include "KestRendering/src/picking/Picking.h"

#include <algorithm>
#include <optional>

namespace KestRendering {

namespace {

std::int64_t trunc(double v) { return static_cast<std::int64_t>(v); }

bool pickable_id(std::uint32_t id) { return id != 0 && id != 0x7FFFFFFFu && id != kNoEntity; }

// Entities of the enabled interactables, in slot order. Callbacks run from this list, each
// from a copy: a callback may rebuild the scene and move the components while it runs.
std::vector<std::uint32_t> enabled_entities(SceneECS& ecs) {
  std::vector<std::uint32_t> entities;
  for_each_live<Interactable>(ecs, [&](Interactable& i, std::uint32_t entity) {
    if (i.enabled) entities.push_back(entity);
  });
  return entities;
}

}  // namespace

std::vector<PickingHit> collect_picking_hits(const ActiveLayers& layers,
                                             const NormalizedRect& q,
                                             const PickingImage& picking, SceneECS& ecs) {
  std::vector<PickingHit> hits;
  if (!picking.image || picking.width == 0 || picking.height == 0) return hits;
  const double W = picking.width;
  const double H = picking.height;
  // Rectangles measure y upwards while rows count downwards, hence 1 - y - height. For W = H = 129
  // and a rectangle at (0.5, 0.5) of size 0.25 by 0.25, columns run from 64 to 95 and rows from 32
  // to 63.
  const std::int64_t c0 = trunc((W - 1) * q.x);
  const std::int64_t r0 = trunc((1 - q.y - q.height) * (H - 1));
  // A side shorter than one texel truncates to 0, which leaves the range empty and gives no hit.
  const std::int64_t c1 = c0 + trunc(W * q.width) - 1;
  const std::int64_t r1 = r0 + trunc(H * q.height) - 1;
  const NormalizedRect& b = picking.region;
  const std::int64_t bc0 = trunc(b.x * (W - 1));
  const std::int64_t br0 = trunc((1 - b.y - b.height) * (H - 1));
  std::int64_t bc1 = bc0 + trunc(b.width * W) - 1;
  std::int64_t br1 = br0 + trunc(b.height * H) - 1;
  // Never index past what was actually read back.
  const UIntImage& image = *picking.image;
  const std::int64_t image_width = std::max<std::int64_t>(image.width, 0);
  bc1 = std::min(bc1, bc0 + image_width - 1);
  // Counts only complete rows: 95 texels at width 10 give 9. A zero width would divide by zero, so
  // it yields an empty range instead.
  if (image_width > 0) {
    br1 = std::min<std::int64_t>(br1, br0 + static_cast<std::int64_t>(image.texels.size()) / image_width - 1);
  } else {
    br1 = br0 - 1;
  }
  const std::int64_t cr = (r0 + r1) / 2;
  const std::int64_t cc = (c0 + c1) / 2;
  // Reserves for small queries only; beyond 2^24 texels the list grows as hits are found.
  if (c1 >= c0 && r1 >= r0 && (c1 - c0 + 1) * (r1 - r0 + 1) < (1 << 24)) {
    hits.reserve(static_cast<std::size_t>((c1 - c0 + 1) * (r1 - r0 + 1)));
  }
  auto& storage = ecs.optional_container<Interactable>();
  for (std::int64_t r = r0; r <= r1; ++r) {
    if (r < br0 || r > br1) continue;
    for (std::int64_t c = c0; c <= c1; ++c) {
      if (c < bc0 || c > bc1) continue;
      // Index 0 is the top left texel of the region, not of the whole viewport.
      const auto index = static_cast<std::size_t>((r - br0) * image_width + (c - bc0));
      const UIntTexel& texel = image.texels[index];
      if (!pickable_id(texel[0])) continue;
      if (texel[0] > 0x7FFFFFFFu) continue;
      Interactable* interactable =
          KestUtil::component<Interactable>(storage, static_cast<std::int32_t>(texel[0]));
      if (!interactable || !layers.contains(interactable->layer)) continue;
      hits.push_back({&texel, interactable, static_cast<double>(c) / W,
                      1.0 - static_cast<double>(r) / H,
                      static_cast<std::int32_t>((r - cr) * (r - cr) + (c - cc) * (c - cc))});
    }
  }
  // Higher priority wins over distance: priority 2 at squared distance 9 precedes priority 1 at 0.
  // Remaining ties keep row order. An entity appears once for each texel it covers.
  std::stable_sort(hits.begin(), hits.end(), [](const PickingHit& a, const PickingHit& b) {
    if (a.interactable->priority != b.interactable->priority) {
      return a.interactable->priority > b.interactable->priority;
    }
    return a.distance_squared < b.distance_squared;
  });
  return hits;
}

void clear_mouse_hover_highlights(SceneECS& ecs) {
  auto* storage = ecs.find_optional_storage<MouseHoverHighlight>();
  if (storage) KestUtil::detail::clear(*storage);
}

bool update_mouse_hover(const MouseEventData& event, const void* context,
                        const ActiveLayers& layers, const NormalizedRect& query,
                        const PickingImage& picking, SceneECS& ecs) {
  MouseEventData copy = event;
  ecs.optional_container<Interactable>();
  ecs.optional_container<RenderGeometry>();
  clear_mouse_hover_highlights(ecs);
  const std::vector<PickingHit> hits = collect_picking_hits(layers, query, picking, ecs);
  std::optional<PickResult> info;
  if (!hits.empty()) {
    const PickingHit& best = hits.front();
    const UIntTexel& t = *best.texel;
    PickResult result;
    const RenderGeometry* geometry = ecs.component<RenderGeometry>(t[0]);
    if (geometry) {
      // Part ends are cumulative, so the first end above the element number names the part: with
      // {10, 25}, element 12 is in part 1.
      for (std::size_t i = 0; i < geometry->part_ends.size(); ++i) {
        if (t[1] < static_cast<std::uint32_t>(geometry->part_ends[i])) {
          // The scale is 2^-24, so a stored 8388608 becomes 0.5.
          constexpr double kScale = 1.0 / 16777216.0;
          result = {t[0], static_cast<std::uint32_t>(i), t[1],
                    static_cast<float>(t[2] * kScale), static_cast<float>(t[3] * kScale)};
          break;
        }
      }
    }
    // A hit without a matching part still passes a default PickResult; an empty optional means no
    // hit.
    info = result;
    copy.x = best.x;
    copy.y = best.y;
  }
  bool consumed = false;
  for (std::uint32_t entity : enabled_entities(ecs)) {
    const Interactable* i = ecs.component<Interactable>(entity);
    if (!i || !i->enabled || !i->on_hover) continue;
    const auto on_hover = i->on_hover;
    // The call stands left of the or, so later callbacks run even after one has consumed the
    // event.
    consumed = on_hover(info, copy, context) || consumed;
  }
  return consumed;
}

bool pick_entities(const ActiveLayers& layers, const NormalizedRect& query, bool take_all,
                   bool keep_selection, const PickingImage& picking, SceneECS& ecs) {
  ecs.optional_container<Interactable>();
  const std::vector<PickingHit> hits = collect_picking_hits(layers, query, picking, ecs);
  clear_mouse_hover_highlights(ecs);
  for (const PickingHit& hit : hits) {
    // Looked up again: an earlier callback may have added interactables and moved them.
    const std::uint32_t entity = (*hit.texel)[0];
    Interactable* interactable = ecs.component<Interactable>(entity);
    if (!interactable || !interactable->enabled || !interactable->on_pick) continue;
    const auto on_pick = interactable->on_pick;
    // Returning true ends this round. Until then, an entity covering several texels is called once
    // for each.
    if (on_pick(PickInfo{entity, (*hit.texel)[1]}, take_all, keep_selection)) break;
  }
  bool handled = false;
  for (std::uint32_t entity : enabled_entities(ecs)) {
    const Interactable* i = ecs.component<Interactable>(entity);
    if (!i || !i->enabled || !i->on_pick) continue;
    const auto on_pick = i->on_pick;
    // The second round tells each enabled interactable, with an empty optional, that the hits are
    // done. Only these answers make up the return value.
    handled = on_pick(std::nullopt, take_all, keep_selection) || handled;
  }
  return handled;
}

}  // namespace KestRendering
