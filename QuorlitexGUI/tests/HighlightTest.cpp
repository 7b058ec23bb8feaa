/*
 * Checks how selections and electric nets turn into highlight maps, which pair an index with a
 * small display value. The fixture extends a picking session with known faces and net members. The
 * tests cover the single-mode builders first, then the rule for merging a net into an existing
 * map, and last build_selection_highlight, which combines both.
 */
#include <gtest/gtest.h>

#include "QuorlitexGUI/src/Standalone/GUI/picking/Highlight.h"
#include "QuorlitexGUI/tests/PickingFixture.h"

namespace quorlitex {
namespace {

using S = SelectionMode;
using M = HighlightMap;

class HighlightTest : public ::testing::Test {
 protected:
  HighlightTest() : session(testing::make_picking_session()) {
    auto& s = *session->write();
    // Makes indices 0 to 9 valid, so surfaces 6 to 9 used by the nets exist.
    s.m_model.m_surfaces.resize(10);
    s.m_model.m_surfaces[6].faces = {60, 61};
    s.m_model.m_surfaces[8].faces = {80};
    // Net 0: surface 6 and 7; net 1: surface 8; net 2: surfaces 8, 9.
    s.current_domain().electric_nets().nets()[0].add_global_brep(7);
  }
  const KestGeometry::KestMesh& Mesh() { return session->read().m_model; }
  const std::vector<KestElectrics::ElectricNet>& Nets() {
    return session->read().current_domain().electric_nets_const().nets();
  }

  std::unique_ptr<QuorlitexCore::ActiveSession> session;
};

TEST_F(HighlightTest, SelectionMapsByMode) {
  // Part 0 contributes components 0, 1 and 2, and part 2 contributes component 4.
  EXPECT_EQ(build_component_highlight(S::Part, {0, 2}, 1, Mesh()), (M{{0, 1}, {1, 1}, {2, 1}, {4, 1}}));
  EXPECT_EQ(build_component_highlight(S::Assembly, {1, 9}, 1, Mesh()), (M{{3, 1}}));
  EXPECT_EQ(build_component_highlight(S::Component, {3}, 2, Mesh()), (M{{3, 2}}));
  // A mode that the builder does not handle gives an empty map, not an error.
  EXPECT_TRUE(build_component_highlight(S::Surface, {3}, 1, Mesh()).empty());
  EXPECT_EQ(build_surface_highlight(S::Surface, {6, 8}, 1), (M{{6, 1}, {8, 1}}));
  EXPECT_TRUE(build_surface_highlight(S::Part, {6}, 1).empty());
  // Surface 42 lies past the ten surfaces and is skipped; 6 gives faces 60 and 61, and 8 gives
  // face 80.
  EXPECT_EQ(build_face_highlight(S::Surface, {6, 8, 42}, 1, Mesh()), (M{{60, 1}, {61, 1}, {80, 1}}));
  EXPECT_TRUE(build_face_highlight(S::ElectricNet, {6}, 1, Mesh()).empty());
}

TEST_F(HighlightTest, NetMergeRule) {
  struct Case {
    const char* name;
    M before;
    std::int8_t value;
    std::int8_t after;  // of surface 8 (net 1); 0: absent
  };
  // Values are 1 selected, 2 source and 3 target, with 10 added for a source or target surface
  // that was not selected. A surface already marked as source keeps its value when a target net
  // meets it.
  const Case cases[] = {{"new source", {}, 2, 12},        {"new target", {}, 3, 13},
                        {"new selected", {}, 1, 1},       {"selected source", {{8, 1}}, 2, 2},
                        {"selected target", {{8, 1}}, 3, 3}, {"source met again", {{8, 2}}, 2, 12},
                        {"source met by target", {{8, 12}}, 3, 12},
                        {"selected source met by target", {{8, 2}}, 3, 2}};
  for (const auto& c : cases) {
    M map = c.before;
    mark_net_surfaces(map, {1, 7}, c.value, Nets());  // net 7 does not exist
    // Reading with [] inserts 0 for a missing surface, so an unmarked one fails the comparison
    // plainly.
    EXPECT_EQ(map[8], c.after) << c.name;
  }
}

TEST_F(HighlightTest, SurfaceSelectionWithSourceAndTargetNets) {
  // Surface 6 selected in net 0 (source); 7 in net 0 unselected; 9 in nets 2 (source and
  // target); 2 selected in no net.
  auto h = build_selection_highlight(S::Surface, {6, 2}, {0, 2}, {2}, Nets(), Mesh(), 1, false);
  // Surface 6 starts at 1 and becomes 2 through source net 0, while 7 is new there and gets 12.
  // Net 2 gives 8 and 9 the value 12 as source, which its second role as target leaves alone.
  EXPECT_EQ(h.surfaces, (M{{2, 1}, {6, 2}, {7, 12}, {8, 12}, {9, 12}}));
  EXPECT_TRUE(h.components.empty());
  // Colour mode 0 shows only the selection.
  h = build_selection_highlight(S::Surface, {6, 2}, {0, 2}, {2}, Nets(), Mesh(), 0, false);
  EXPECT_EQ(h.surfaces, (M{{2, 1}, {6, 1}}));
  // Selected nets are marked in net mode; compact faces in the computational display.
  h = build_selection_highlight(S::ElectricNet, {1}, {}, {}, Nets(), Mesh(), 2, false);
  EXPECT_EQ(h.surfaces, (M{{8, 1}}));
  h = build_selection_highlight(S::Surface, {6}, {}, {}, Nets(), Mesh(), 2, true);
  // With the last argument true, the surfaces map is keyed by face: surface 6 becomes 60 and 61.
  EXPECT_EQ(h.surfaces, (M{{60, 1}, {61, 1}}));
  h = build_selection_highlight(S::Part, {0}, {}, {}, Nets(), Mesh(), 2, false);
  EXPECT_EQ(h.components, (M{{0, 1}, {1, 1}, {2, 1}}));
}

}  // namespace
}  // namespace quorlitex
