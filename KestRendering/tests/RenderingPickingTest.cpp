#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "KestRendering/src/picking/Picking.h"

using namespace KestRendering;

namespace {

constexpr std::uint32_t kSize = 21;  // frame buffer and read-back region of 21 x 21 pixels

// A scene of interactables whose callbacks record what they were given.
struct PickScene {
  SceneGraph graph{"r"};
  UIntImage image;
  PickingImage picking;
  std::vector<std::optional<PickResult>> hovered;
  std::vector<MouseEventData> events;
  std::vector<std::pair<std::uint32_t, std::optional<PickInfo>>> picks;
  std::vector<std::uint32_t> accepting;  // entities whose offering returns true

  PickScene() {
    image.width = kSize;
    image.height = kSize;
    image.texels.assign(kSize * kSize, UIntTexel{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    picking = {{0.0, 0.0, 1.0, 1.0}, kSize, kSize, &image};
  }

  EntityHandle add(std::uint32_t priority, std::uint8_t layer, bool enabled,
                   std::vector<std::uint64_t> part_ends = {10}) {
    EntityHandle e = graph.create_entity("e");
    RenderGeometry g;
    g.part_ends = std::move(part_ends);
    e.add_render_geometry(std::move(g));
    Interactable i;
    i.enabled = enabled;
    i.layer = layer;
    i.priority = priority;
    const std::uint32_t id = e.id;
    i.on_hover = [this](std::optional<PickResult> r, const MouseEventData& m, const void*) {
      hovered.push_back(r);
      events.push_back(m);
      return false;
    };
    i.on_pick = [this, id](std::optional<PickInfo> info, bool, bool) {
      picks.emplace_back(id, info);
      if (!info) return id == 2;
      for (std::uint32_t a : accepting) {
        if (a == id) return true;
      }
      return false;
    };
    e.add_interactable(std::move(i));
    return e;
  }

  // Pixel (column, row from the bottom).
  void paint(std::uint32_t column, std::uint32_t row, UIntTexel t) {
    image.texels[row * kSize + column] = t;
  }

  bool hover(const NormalizedRect& q = {0.0, 0.0, 1.0, 1.0}) {
    return update_mouse_hover(MouseEventData{0.25, 0.75, 0, 0, 0, 0}, nullptr, {0, 1}, q, picking,
                              graph);
  }
};

}  // namespace

TEST(RenderingHover, PriorityThenDistanceDecidesTheHoveredEntity) {
  struct Case {
    std::uint32_t priority_near, priority_far;
    std::uint32_t expected;  // 1 near, 2 far
  };
  const Case cases[] = {{0, 0, 1}, {0, 5, 2}, {5, 0, 1}, {0xFFFFFFFFu, 1, 1}, {1, 0x80000000u, 2}};
  for (const Case& c : cases) {
    PickScene s;
    s.add(c.priority_near, 0, true);
    s.add(c.priority_far, 1, true);
    s.paint(10, 10, {1, 0, 0, 0});  // the centre pixel
    s.paint(0, 0, {2, 0, 0, 0});    // a corner
    s.hover();
    ASSERT_EQ(s.hovered.size(), 2u);  // every enabled interactable is told
    ASSERT_TRUE(s.hovered[0].has_value());
    EXPECT_EQ(s.hovered[0]->entity_id, c.expected);
    EXPECT_EQ(s.hovered[1], s.hovered[0]);
  }
}

TEST(RenderingHover, LayersDisabledEntitiesAndIdsThatNeverHit) {
  PickScene s;
  s.add(9, 3, true);   // entity 1, inactive layer
  s.add(0, 0, false);  // entity 2, disabled but pickable
  s.add(0, 0, true);   // entity 3
  s.paint(10, 10, {1, 0, 0, 0});
  s.paint(10, 11, {2, 0, 0, 0});
  s.paint(10, 9, {0x7FFFFFFFu, 0, 0, 0});
  s.paint(11, 10, {0, 0, 0, 0});
  s.paint(9, 10, {77, 0, 0, 0});  // no such interactable
  s.hover();
  // Entity 1's layer is off, so it cannot be hit; the disabled entity 2 is still the best
  // hit, reported to the enabled entities 1 and 3.
  ASSERT_EQ(s.hovered.size(), 2u);
  for (const auto& h : s.hovered) {
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->entity_id, 2u);
  }
}

TEST(RenderingHover, PickResultFromPartEndsAndBarycentrics) {
  struct Case {
    std::vector<std::uint64_t> part_ends;
    UIntTexel texel;
    PickResult expected;
  };
  const Case cases[] = {
      {{4, 10}, {1, 3, 8388608, 4194304}, {1, 0, 3, 0.5f, 0.25f}},
      {{4, 10}, {1, 4, 0, 16777216}, {1, 1, 4, 0.0f, 1.0f}},
      {{4, 10}, {1, 10, 5, 5}, {0, 0, 0, 0.0f, 0.0f}},  // beyond the last part: all zero
      {{}, {1, 0, 5, 5}, {0, 0, 0, 0.0f, 0.0f}},
      {{0x100000005ull}, {1, 4, 0, 0}, {1, 0, 4, 0.0f, 0.0f}},  // low 32 bits compared
  };
  for (const Case& c : cases) {
    PickScene s;
    s.add(0, 0, true, c.part_ends);
    s.paint(10, 10, c.texel);
    s.hover();
    ASSERT_EQ(s.hovered.size(), 1u);
    ASSERT_TRUE(s.hovered[0].has_value());
    EXPECT_EQ(*s.hovered[0], c.expected);
  }
}

TEST(RenderingHover, NoHitLeavesTheEventAndAHitMovesItToThePixel) {
  PickScene s;
  s.add(0, 0, true);
  s.hover();
  ASSERT_EQ(s.hovered.size(), 1u);
  EXPECT_FALSE(s.hovered[0].has_value());
  EXPECT_EQ(s.events[0].x, 0.25);
  EXPECT_EQ(s.events[0].y, 0.75);

  s.paint(7, 3, {1, 0, 0, 0});
  s.hover();
  EXPECT_DOUBLE_EQ(s.events[1].x, 7.0 / kSize);
  EXPECT_DOUBLE_EQ(s.events[1].y, 1.0 - 3.0 / kSize);
}

TEST(RenderingHover, QueryPixelsOutsideTheReadBackRegionAreIgnored) {
  PickScene s;
  s.add(0, 0, true);
  // Only the lower-left 5 x 5 pixels were read back, into a 5 x 5 image.
  s.image.width = 5;
  s.image.height = 5;
  s.image.texels.assign(25, UIntTexel{0xFFFFFFFFu, 0, 0, 0});
  s.image.texels[2 * 5 + 4] = {1, 0, 0, 0};  // pixel (4, 2)
  s.picking.region = {0.0, 1.0 - 5.0 / kSize, 5.0 / kSize, 5.0 / kSize};
  s.hover();
  ASSERT_TRUE(s.hovered.back().has_value());
  EXPECT_EQ(s.hovered.back()->entity_id, 1u);

  // A read-back region wider than its image never indexes past the texels.
  s.picking.region = {0.0, 0.0, 1.0, 1.0};
  s.hover();
  ASSERT_TRUE(s.hovered.back().has_value());
}

TEST(RenderingPicking, OfferingStopsAtTheFirstAcceptAndFinishingReachesAll) {
  PickScene s;
  s.add(0, 0, true);   // 1
  s.add(0, 0, true);   // 2: its finishing call returns true
  s.add(5, 0, false);  // 3: disabled, best hit, skipped in the offering
  s.paint(10, 10, {3, 0, 0, 0});
  s.paint(10, 11, {1, 6, 0, 0});
  s.paint(10, 13, {2, 7, 0, 0});
  s.accepting = {1, 2};
  MouseHoverHighlight highlight;
  s.graph.add_component<MouseHoverHighlight>(1, highlight);

  const bool result = pick_entities({0}, {0.0, 0.0, 1.0, 1.0}, false, true, s.picking, s.graph);
  EXPECT_TRUE(result);  // entity 2's finishing call
  ASSERT_EQ(s.picks.size(), 3u);
  EXPECT_EQ(s.picks[0].first, 1u);
  EXPECT_EQ(s.picks[0].second, (PickInfo{1, 6}));
  EXPECT_FALSE(s.picks[1].second.has_value());
  EXPECT_FALSE(s.picks[2].second.has_value());
  EXPECT_EQ(s.graph.component<MouseHoverHighlight>(1), nullptr);

  // The result ignores the offering: without entity 2 nothing finishes true.
  PickScene t;
  t.add(0, 0, true);
  t.paint(10, 10, {1, 0, 0, 0});
  t.accepting = {1};
  EXPECT_FALSE(pick_entities({0}, {0.0, 0.0, 1.0, 1.0}, true, false, t.picking, t.graph));
  EXPECT_EQ(t.picks.size(), 2u);
}

TEST(RenderingPicking, CallbacksThatRebuildTheSceneKeepWorking) {
  // A finishing call that adds many interactables moves every stored callback; the running
  // one must not be the moved original.
  struct Case {
    bool pick;
  };
  for (const Case c : {Case{true}, Case{false}}) {
    PickScene s;
    EntityHandle first = s.graph.create_entity("first");
    first.add_render_geometry(RenderGeometry{});
    const std::vector<int> captured = {1, 2, 3};
    std::vector<std::size_t> seen;
    auto rebuild = [&s, &seen, captured]() {
      for (int k = 0; k < 64; ++k) {
        EntityHandle e = s.graph.create_entity("added");
        Interactable i;
        i.enabled = true;
        i.on_pick = [](std::optional<PickInfo>, bool, bool) { return false; };
        i.on_hover = [](std::optional<PickResult>, const MouseEventData&, const void*) { return false; };
        e.add_interactable(std::move(i));
      }
      seen.push_back(captured.size());
      return true;
    };
    Interactable i;
    i.enabled = true;
    i.on_pick = [rebuild](std::optional<PickInfo>, bool, bool) mutable { return rebuild(); };
    i.on_hover = [rebuild](std::optional<PickResult>, const MouseEventData&, const void*) mutable {
      return rebuild();
    };
    first.add_interactable(std::move(i));
    s.add(0, 0, true);
    const bool result = c.pick ? pick_entities({0}, {0, 0, 1, 1}, false, false, s.picking, s.graph)
                               : s.hover();
    EXPECT_TRUE(result);
    EXPECT_EQ(seen, std::vector<std::size_t>{3});
    // The entity enabled before the call was still reached.
    EXPECT_EQ(c.pick ? s.picks.size() : s.hovered.size(), 1u);
  }
}
