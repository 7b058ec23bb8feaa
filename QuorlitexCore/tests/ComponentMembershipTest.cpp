/*
 * Checks how a conductive element, given as a set of global B-rep numbers, is traced to its board,
 * net and display name, and how components are excluded from a model. MembershipMesh fills just
 * the tables these lookups need, by hand and without geometry. ExclusionFixture copies that model
 * into a session with a current and a stored visibility state, so that an exclusion can be
 * followed through the model and both states. The bounding box test needs real extents and builds
 * its model from two boxes instead.
 */
#include <gtest/gtest.h>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Meta/ComponentMembership.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "electrics/src/Entities/ConductiveElement.h"

using namespace QuorlitexCore;
using KestGeometry::KestPartType;

namespace {

// Parts: 0 board (type 5, board assembly 1, 4 B-reps), 1 screw (3), 2 ECAD component (type 6,
// 2), 3 board-derived part of type 7 (board assembly 2, 1). Components: 0 board, 1 and 3
// screws (3 named "Left"), 2 ECAD component, 4 the type-7 part. Global B-reps are numbered
// through the components in order: 0-3 board, 4-6 screw, 7-8 ECAD component, 9-11 second
// screw, 12 type-7 part. Board nets: "GND" on board B-rep 2, "VCC" on the component's B-rep 1.
struct MembershipMesh {
  KestGeometry::KestMesh mesh{80};
  std::vector<KestECAD::EdaNet> nets;

  MembershipMesh() {
    const std::vector<std::pair<KestPartType, int>> parts = {
        {KestPartType::Ecad, 4}, {KestPartType::Screw, 3}, {KestPartType::EcadComponent, 2}, {KestPartType::Ecad7, 1}};
    for (std::size_t p = 0; p < parts.size(); ++p) {
      KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
      part.id = static_cast<int>(p);
      part.type = parts[p].first;
      // The value is also a position in m_assemblies, filled below: 1 is "Board" and 2 is "Board
      // B". The screw carries 1 as well, yet the cases expect no board id for it.
      part.import_root = p == 3 ? 2 : 1;
      part.name = "P" + std::to_string(p);
      // The B-reps stay default-constructed; only their number matters.
      part.mesh.m_surfaces.resize(static_cast<std::size_t>(parts[p].second));
    }
    // Part 1 is placed twice, so its component_indices become 1 and 3.
    for (int p : {0, 1, 2, 1, 3}) {
      KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
      const int index = static_cast<int>(mesh.m_components.size()) - 1;
      c.part_index = p;
      mesh.m_parts[static_cast<std::size_t>(p)].component_indices.push_back(index);
      for (std::size_t s = 0; s < mesh.m_parts[static_cast<std::size_t>(p)].mesh.m_surfaces.size(); ++s) {
        // The id is read before the entry is added, so it equals the entry's position in the
        // table. The second screw starts at 4 + 3 + 2 = 9, and entry 9 leads back to component 3,
        // local B-rep 0.
        c.surface_ids.push_back(static_cast<int>(mesh.m_global_surfaces.size()));
        mesh.m_global_surfaces.emplace_back(index, static_cast<int>(s));
      }
    }
    mesh.m_components[3].name = "Left";
    for (const char* name : {"Housing", "Board", "Board B"}) mesh.m_assemblies.emplace_back().set_name(name);
    // Each pair is a component and a local B-rep: {0, 2} is global B-rep 2, and {2, 1} is 7 + 1 =
    // 8.
    nets.emplace_back(L"GND", -1, KestECAD::ComponentSurfaceSet{{0, 2}});
    nets.emplace_back(L"VCC", -1, KestECAD::ComponentSurfaceSet{{2, 1}});
  }
};

KestElectrics::ConductiveElement element(std::set<int> breps) { return {{}, std::move(breps)}; }

TEST(EcadMembership, QueriesByElement) {
  struct Case {
    const char* what;
    std::set<int> breps;
    bool board;
    std::optional<int> board_id;
    const wchar_t* net;  // null: none
    std::wstring name;
    ConductiveElementOrigin origin;
  };
  using O = ConductiveElementOrigin;
  // B-rep 8 belongs to VCC, but alone it gives no net, because the element then has no board part;
  // with board B-rep 0 it does. Whole or partial depends on coverage: {4, 5, 6} is all of
  // component 1, while {9, 10} lacks B-rep 11 of component 3. A component's own name comes before
  // its part's name, hence "Left" and not "P1".
  const Case cases[] = {
      {"board copper of a net", {1, 2}, true, 1, L"GND", L"GND", O::EcadNet},
      {"board and component, the earlier net wins", {2, 8}, true, 1, L"GND", L"GND", O::EcadNet},
      {"component pad of a net, with the board", {0, 8}, true, 1, L"VCC", L"VCC", O::EcadNet},
      {"board without a net", {0, 1}, true, 1, nullptr, L"Board", O::EcadWithoutNet},
      {"component pad without the board", {8}, false, std::nullopt, nullptr, L"P2", O::PartialPart},
      {"board and screw: no id", {0, 4}, true, std::nullopt, nullptr, L"Board", O::EcadWithoutNet},
      {"board before a type-7 part", {0, 12}, true, 1, nullptr, L"Board", O::EcadWithoutNet},
      {"type 7 alone is no board part", {12}, false, 2, nullptr, L"P3", O::WholePart},
      {"whole screw", {4, 5, 6}, false, std::nullopt, nullptr, L"P1", O::WholePart},
      {"part of a named screw", {9, 10}, false, std::nullopt, nullptr, L"Left", O::PartialPart},
      {"B-reps outside the table", {40, 41}, false, std::nullopt, nullptr, L"", O::PartialPart},
  };
  MembershipMesh m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KestElectrics::ConductiveElement e = element(c.breps);
    EXPECT_EQ(has_board_part(m.mesh, e), c.board);
    EXPECT_EQ(ecad_part_id(m.mesh, e), c.board_id);
    const KestECAD::EdaNet* net = find_ecad_net(m.mesh, e, m.nets);
    // A dash stands for no net on both sides, so a null result can be compared as text.
    EXPECT_EQ(net == nullptr ? std::wstring(L"-") : net->name, c.net ? std::wstring(c.net) : L"-");
    EXPECT_EQ(classify_conductive_element(m.mesh, e, m.nets), c.origin);
    if (c.board && !c.board_id && !c.net) continue;  // a name the text leaves open
    EXPECT_EQ(conductive_element_display_name(m.mesh, e, m.nets), c.name);
  }
}

TEST(EcadMembership, NetPairsOutsideTheListsAreSkipped) {
  MembershipMesh m;
  // The bad net goes first so that the search meets it before GND. Its pairs name a local B-rep
  // beyond the board's four, a component beyond the five, and a negative component.
  m.nets.insert(m.nets.begin(), KestECAD::EdaNet(L"BAD", -1, {{0, 9}, {17, 0}, {-1, 0}}));
  EXPECT_EQ(find_ecad_net(m.mesh, element({2}), m.nets)->name, L"GND");
}

TEST(ComponentExclusion, MembershipQueries) {
  MembershipMesh m;
  m.mesh.m_excluded_components = {1};
  // Part 1 still has component 3, so excluding component 1 alone is not enough.
  EXPECT_FALSE(are_all_components_excluded(m.mesh, 1));
  m.mesh.m_excluded_components.insert(3);
  EXPECT_TRUE(are_all_components_excluded(m.mesh, 1));
  m.mesh.m_parts[2].component_indices.clear();
  EXPECT_TRUE(are_all_components_excluded(m.mesh, 2));  // no instances
  EXPECT_TRUE(is_component_excluded(m.mesh, 3));
  EXPECT_FALSE(is_component_excluded(m.mesh, 0));
  // The board and the type-7 part both count as board components, the ECAD component does not.
  // Index 7 is no component and gives false.
  const std::vector<std::pair<int, bool>> non_board = {{0, false}, {1, true}, {2, true}, {4, false}, {7, false}};
  for (const auto& [c, expected] : non_board) EXPECT_EQ(is_non_board_component(m.mesh, c), expected) << c;
}

// A session of the membership mesh with the current and one stored visibility state.
struct ExclusionFixture {
  std::unique_ptr<Session> session = create_session();
  ExclusionFixture() {
    session->m_model = MembershipMesh().mesh;
    session->m_visibility_states.push_back(get_visibility_state(*session, VisibilityState::kDefault));
    session->m_session_view.set_visibility_state(get_visibility_state(*session, VisibilityState::kDefault));
    // Transparency is set everywhere so that the tests can tell which components lose it.
    for (auto* state : {&session->m_visibility_states[0], &session->m_session_view.get_visibility_state()})
      for (auto& v : state->components) v.transparent = true;
  }
  std::vector<bool> visible(const VisibilityState& state) const {
    std::vector<bool> out;
    for (const auto& v : state.components) out.push_back(v.visible);
    return out;
  }
};

TEST(ComponentExclusion, BoardComponentsStayIncluded) {
  ExclusionFixture f;
  // Only 1 can be excluded: 0 and 4 are board components, and 99 and -1 don't exist.
  exclude_components(*f.session, {0, 1, 4, 99, -1}, true);
  EXPECT_EQ(f.session->m_model.m_excluded_components, (std::set<int>{1}));
  const std::vector<bool> expected = {true, false, true, true, true};
  EXPECT_EQ(f.visible(f.session->m_session_view.get_visibility_state()), expected);
  EXPECT_EQ(f.visible(f.session->m_visibility_states[0]), expected);
  EXPECT_FALSE(f.session->m_visibility_states[0].components[1].transparent);
  EXPECT_TRUE(f.session->m_visibility_states[0].components[2].transparent);

  // Including the same set removes both, whether they were excluded or not.
  f.session->m_model.m_excluded_components = {0, 1, 3};
  // Component 0 got into the set by direct assignment. Including doesn't pass over board
  // components, so it is removed too.
  exclude_components(*f.session, {0, 1}, false);
  EXPECT_EQ(f.session->m_model.m_excluded_components, (std::set<int>{3}));
  // Component 3 shows as visible although it is excluded, because assigning the set directly
  // leaves the visibility states alone.
  EXPECT_EQ(f.visible(f.session->m_visibility_states[0]), (std::vector<bool>{true, true, true, true, true}));
}

TEST(ComponentExclusion, BoundingBoxLeavesExcludedComponentsOut) {
  std::unique_ptr<Session> session = create_session();
  session->m_model = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box({0, 0, 0}, {1, 1, 1}), KestGeometryTest::make_box({4, 0, 0}, {6, 2, 2})});
  refresh_visibility_state(*session);
  exclude_components(*session, {1}, true);
  EXPECT_DOUBLE_EQ(session->m_model.bounding_box().xmax, 1.0);
  exclude_components(*session, {0}, true);
  const auto& box = session->m_model.bounding_box();
  // With nothing left to measure, the box is the cube from -1 to 1 and not an empty or inverted
  // one.
  EXPECT_EQ((std::vector<double>{box.xmin, box.ymin, box.zmin, box.xmax, box.ymax, box.zmax}),
            (std::vector<double>{-1, -1, -1, 1, 1, 1}));
  exclude_components(*session, {0, 1}, false);
  EXPECT_DOUBLE_EQ(session->m_model.bounding_box().xmax, 6.0);
}

}  // namespace
