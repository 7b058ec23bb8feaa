/*
 * Runs the build of conductive elements on small sessions made of unit cubes and boxes, and checks
 * which faces, surfaces and edges each resulting element holds. A case describes its parts,
 * combined_session turns them into a session with a combined mesh, and the build stores its result
 * in that session. shapes() then translates the stored elements into (component, local surface)
 * pairs, which whole() and places() spell out for the expected side. Besides the elements, the
 * tests cover the index written back to the faces, the call of the merge feedback, cancelling, and
 * the pair distances with the scene they wait for.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "QuorlitexCore/src/Meta/ConductiveElementBuild.h"
#include "QuorlitexCore/src/Meta/EcadMergeSuggestions.h"
#include "QuorlitexCore/tests/CombinedSessionFixture.h"
#include "QuorlitexCore/tests/QuietObserver.h"

namespace {

using namespace QuorlitexCoreTest;
using KestGeometry::KestPartType;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using KestGeometryTest::make_box;
using KestGeometryTest::make_cube;
using QuorlitexCore::Session;
using QuorlitexCore::Meta::build_conductive_element_data;
using QuorlitexCore::Meta::EcadMergeSuggestion;

// Local surfaces of a box: 0 bottom, 1 top, 2 -y, 3 +y, 4 -x, 5 +x.
constexpr int kTop = 1;
constexpr int kFront = 2;

KestGeometryTest::TestSolid cube() { return make_cube(1.0, FaceStyle::Polygons); }

// (component, local surface) of every face and of every global surface of an element.
using Places = std::set<std::pair<int, int>>;

// Describes an element by places instead of raw face ids, so an expected value can be written
// without knowing how the mesh numbers its faces. Faces and surfaces are kept apart because the
// element stores both, and a build that fills one but not the other must not compare equal.
struct ElementShape {
  Places faces;
  Places surfaces;
  std::set<int> edges;
  friend bool operator==(const ElementShape&, const ElementShape&) = default;
};

// Lets gtest print a readable shape when a comparison fails. Edges appear as a count, since their
// ids are mesh numbers that say little in a message.
std::ostream& operator<<(std::ostream& os, const ElementShape& s) {
  os << "{faces";
  for (const auto& [c, l] : s.faces) os << " " << c << ":" << l;
  os << ", surfaces";
  for (const auto& [c, l] : s.surfaces) os << " " << c << ":" << l;
  os << ", edges " << s.edges.size() << "}";
  return os;
}

// Keeps the order of the stored elements, so comparing the result with an expected vector also
// checks which index each element got.
std::vector<ElementShape> shapes(const Session& session) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  std::vector<ElementShape> out;
  for (const KestElectrics::ConductiveElement& e : session.m_conductive_element_data.elements) {
    ElementShape s;
    // Several faces of one surface give the same pair and collapse into one entry of the set.
    for (int f : e.faces()) {
      const KestGeometry::kest_Face& face = mesh.m_faces[static_cast<std::size_t>(f)];
      s.faces.insert(
          {face.component, mesh.m_surfaces[static_cast<std::size_t>(face.surface)].local_index});
    }
    // An entry of m_global_surfaces already serves as the (component, local surface) pair, so it
    // needs no lookup through the faces as above.
    for (int g : e.global_breps())
      s.surfaces.insert(mesh.m_global_surfaces[static_cast<std::size_t>(g)]);
    s.edges = e.electric_edges();
    out.push_back(std::move(s));
  }
  return out;
}

Places places(int component, std::set<int> locals) {
  Places out;
  for (int l : locals) out.insert({component, l});
  return out;
}

// An element that covers the given surfaces completely: faces and surfaces name the same places,
// and there are no special edges.
ElementShape whole(int component, std::set<int> locals) {
  return {places(component, locals), places(component, locals), {}};
}

// Every face of an element carries its index, every other face -2 when conductive, else -1.
void expect_face_indices_agree(const Session& session) {
  const auto& elements = session.m_conductive_element_data.elements;
  for (const KestGeometry::kest_Face& f : session.m_model.m_faces) {
    // Attribute 0 is what counts as conductive here. -2 therefore remains for a conductive face
    // that no element took, while a face with 400 or 175 in no element is expected to hold -1.
    int expected = f.attribute == 0 ? -2 : -1;
    for (std::size_t i = 0; i < elements.size(); ++i)
      if (elements[i].faces().count(f.id)) expected = static_cast<int>(i);
    // After the build partner_key carries the element index, so it has to follow any later merge
    // or renumbering of the elements.
    EXPECT_EQ(f.partner_key, expected) << "face " << f.id;
  }
}

TEST(BuildConductiveElementData, ElementsByPartKind) {
  const std::set<int> all{0, 1, 2, 3, 4, 5};
  struct Case {
    std::string name;
    std::vector<TestPart> parts;
    std::vector<ElementShape> expected;
  };
  // A part lists its solid, its value (0 conducts), values for single surfaces, nets for single
  // surfaces, placements and part type. Two placements give components 0 and 1, whereas two joined
  // bodies stay one component whose second body has surfaces 6 to 11. The last two cases have the
  // same copper and nets and differ in the part type, which decides whether the flood crosses from
  // net 0 to net 1.
  const std::vector<Case> cases = {
      {"ConductorOnePerPlacedInstance",
       {{cube(), 0, {}, {}, {Vec3(0, 0, 0), Vec3(5, 0, 0)}}},
       {whole(0, all), whole(1, all)}},
      {"ConductorLeavesItsInsulatingSurface",
       {{cube(), 0, {{kTop, 400}}}},
       {whole(0, {0, 2, 3, 4, 5})}},
      {"UniformInsulatorGivesNone", {{cube(), 400}}, {}},
      {"InsulatorIsFloodedFromItsConductiveSurfaceOnly",
       {{cube(), 400, {{kTop, 0}}}},
       {whole(0, {kTop})}},
      {"InsulatorWithTwoTouchingConductiveSurfaces",
       {{cube(), 400, {{kTop, 0}, {kFront, 0}}}},
       {whole(0, {kTop, kFront})}},
      {"ConductorOfTwoBodiesGivesOnePerBody",
       {{joined(cube(), make_box(Vec3(3, 0, 0), Vec3(4, 1, 1), FaceStyle::Polygons)), 0}},
       {whole(0, {0, 1, 2, 3, 4, 5}), whole(0, {6, 7, 8, 9, 10, 11})}},
      {"OrdinaryPartFloodCrossesNets",
       {{cube(), 175, {{kTop, 0}, {kFront, 0}}, {{kTop, 0}, {kFront, 1}}}},
       {whole(0, {kTop, kFront})}},
      {"EcadComponentFloodKeepsToOneNet",
       {{cube(),
         175,
         {{kTop, 0}, {kFront, 0}},
         {{kTop, 0}, {kFront, 1}},
         {Vec3(0, 0, 0)},
         KestPartType::EcadComponent}},
       {whole(0, {kTop}), whole(0, {kFront})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = combined_session(c.parts);
    QuietObserver observer;
    // A null merge feedback is accepted. The result must be true, since false is what a finished
    // observer leads to.
    ASSERT_TRUE(build_conductive_element_data(*session, nullptr, observer));
    EXPECT_EQ(shapes(*session), c.expected);
    expect_face_indices_agree(*session);
  }
}

// A board whose copper surfaces carry two board nets: the flood stops at the other net's
// copper, the merge feedback is asked, and the faces follow the elements.
TEST(BuildConductiveElementData, BoardFloodStopsAtAnotherNet) {
  // Top and front share an edge of the cube and both conduct, so nothing but their different nets
  // can keep the flood from joining them.
  auto session = combined_session({{cube(),
                                    175,
                                    {{kTop, 0}, {kFront, 0}},
                                    {{kTop, 0}, {kFront, 1}},
                                    {Vec3(0, 0, 0)},
                                    KestPartType::Ecad}});
  // The nets are appended in the order of the numbers the part gives its surfaces: 0 for the top,
  // 1 for the front.
  session->m_eda_mesh_data.nets.emplace_back(L"GND", -1, KestECAD::ComponentSurfaceSet{{0, kTop}});
  session->m_eda_mesh_data.nets.emplace_back(L"VCC", -1,
                                             KestECAD::ComponentSurfaceSet{{0, kFront}});
  QuietObserver observer;
  int calls = 0;
  ASSERT_TRUE(build_conductive_element_data(
      *session, [&](std::vector<EcadMergeSuggestion>&, KestUtil::ProgressObserver&) { ++calls; },
      observer));
  EXPECT_EQ(shapes(*session), (std::vector<ElementShape>{whole(0, {kTop}), whole(0, {kFront})}));
  EXPECT_EQ(calls, 1);
  expect_face_indices_agree(*session);
}

// Bottom and top copper of one board net are merged into one element by the ECAD stage; the
// element behind them moves down and its faces carry the new index.
TEST(BuildConductiveElementData, MergedBoardElementsRenumberTheirFaces) {
  constexpr int kBottom = 0;
  // Bottom and top do not touch, and the front between them is on another net, so the flood alone
  // yields three elements. Merging the two of net 0 leaves two, and the front element goes from
  // index 2 to 1.
  auto session = combined_session({{cube(),
                                    175,
                                    {{kBottom, 0}, {kTop, 0}, {kFront, 0}},
                                    {{kBottom, 0}, {kTop, 0}, {kFront, 1}},
                                    {Vec3(0, 0, 0)},
                                    KestPartType::Ecad}});
  session->m_eda_mesh_data.nets.emplace_back(
      L"GND", -1, KestECAD::ComponentSurfaceSet{{0, kBottom}, {0, kTop}});
  session->m_eda_mesh_data.nets.emplace_back(L"VCC", -1,
                                             KestECAD::ComponentSurfaceSet{{0, kFront}});
  QuietObserver observer;
  // The feedback does nothing here, so the merge cannot depend on an answer from it.
  ASSERT_TRUE(build_conductive_element_data(
      *session, [](std::vector<EcadMergeSuggestion>&, KestUtil::ProgressObserver&) {}, observer));
  EXPECT_EQ(shapes(*session),
            (std::vector<ElementShape>{whole(0, {kBottom, kTop}), whole(0, {kFront})}));
  // Catches faces that still carry the index from before the merge.
  expect_face_indices_agree(*session);
}

TEST(BuildConductiveElementData, MergeFeedbackIsCalledWithoutSuggestionsToo) {
  struct Case {
    std::string name;
    KestPartType type;
    int calls;
  };
  const Case cases[] = {
      {"BoardPart", KestPartType::Ecad, 1},
      {"OrdinaryPart", KestPartType::Default, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A single conductive surface gives one element, so there is no second one to suggest a merge
    // with.
    auto session = combined_session({{cube(), 175, {{kTop, 0}}, {}, {Vec3(0, 0, 0)}, c.type}});
    QuietObserver observer;
    int calls = 0;
    // Starts at a value the list cannot plausibly have, so a size that was never written is not
    // mistaken for an empty list.
    std::size_t listed = 99;
    ASSERT_TRUE(build_conductive_element_data(
        *session,
        [&](std::vector<EcadMergeSuggestion>& s, KestUtil::ProgressObserver&) {
          ++calls;
          listed = s.size();
        },
        observer));
    EXPECT_EQ(calls, c.calls);
    if (c.calls != 0) {
      EXPECT_EQ(listed, 0u);
    }
    EXPECT_EQ(session->m_conductive_element_data.elements.size(), 1u);
  }
}

// Special electric edges join the element that holds their surface; an edge whose surface
// lies in no element becomes an element of its own.
TEST(BuildConductiveElementData, SpecialElectricEdges) {
  struct Case {
    std::string name;
    int value;
    int surface_tag;
    std::vector<ElementShape> expected;  // the edge id is filled in
  };
  const std::set<int> all{0, 1, 2, 3, 4, 5};
  const Case cases[] = {
      {"AnySurfaceOfTheComponent", 0, -1, {whole(0, all)}},
      {"ItsOwnSurface", 400, kTop, {whole(0, {kTop})}},
      {"SurfaceInNoElement", 400, kFront, {whole(0, {kTop}), {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = combined_session({{cube(), c.value, {{kTop, 0}}}});
    // The edge id is known once the session has its mesh, which is why the table leaves it out.
    const int edge = session->m_model.m_faces[0].halfedge->id;
    session->m_model.m_special_electric_edges.insert({edge, 0, c.surface_tag});
    QuietObserver observer;
    ASSERT_TRUE(build_conductive_element_data(*session, nullptr, observer));
    std::vector<ElementShape> expected = c.expected;
    // The edge belongs to the last expected element: the sole one in the first two cases, and in
    // the third the empty shape that stands for the edge's own element behind the top's.
    expected.back().edges = {edge};
    EXPECT_EQ(shapes(*session), expected);
  }
}

TEST(BuildConductiveElementData, FinishedObserverStoresNothing) {
  struct Case {
    std::string name;
    bool before;  // finished before the run, else by the merge feedback
  };
  for (const Case& c : {Case{"BeforeTheRun", true}, Case{"DuringTheFeedback", false}}) {
    SCOPED_TRACE(c.name);
    // The part is a board so that the feedback gets called at all; the second case cancels from
    // inside it.
    auto session = combined_session({{cube(), 0, {}, {}, {Vec3(0, 0, 0)}, KestPartType::Ecad}});
    // A recognisable earlier result, holding face 7, that must survive the cancelled run
    // unchanged.
    session->m_conductive_element_data.elements.emplace_back(std::set<int>{7}, std::set<int>{});
    QuietObserver observer;
    if (c.before) observer.finish(KestUtil::FinishState::Cancelled);
    EXPECT_FALSE(build_conductive_element_data(
        *session,
        [&](std::vector<EcadMergeSuggestion>&, KestUtil::ProgressObserver& o) {
          o.finish(KestUtil::FinishState::Cancelled);
        },
        observer));
    ASSERT_EQ(session->m_conductive_element_data.elements.size(), 1u);
    EXPECT_EQ(session->m_conductive_element_data.elements[0].faces(), std::set<int>{7});
  }
}

// Cubes side by side touch; one a little apart is measured; the nets of the current domain
// start as one per element.
TEST(BuildConductiveElementData, PairDistancesAndNets) {
  // The cubes span x 0 to 1, 1 to 2 and 2.5 to 3.5.
  auto session =
      combined_session({{cube(), 0, {}, {}, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2.5, 0, 0)}}});
  QuietObserver observer;
  ASSERT_TRUE(build_conductive_element_data(*session, nullptr, observer));
  const auto& data = session->m_conductive_element_data;
  ASSERT_EQ(data.elements.size(), 3u);
  // The outer cubes, 1.5 apart with the middle one between them, get no entry.
  ASSERT_EQ(data.pair_distances.size(), 2u);
  EXPECT_TRUE(data.pair_distances.at({0, 1}).is_touching());
  EXPECT_NEAR(data.pair_distances.at({1, 2}).value, 0.5, 1e-9);
  EXPECT_EQ(session->current_domain().electric_nets_const().nets().size(), 3u);
}

// A cube over the middle of a plate: only the plate face under its corners, found through the
// ray scene, is 0.5 away. The scene may be built only when the distances wait for it.
TEST(BuildConductiveElementData, DistancesWaitForTheScene) {
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "SceneBuiltBefore" : "SceneBuiltWhenAwaited");
    // The plate's top is at z 1 and the cube's underside at 1.5, hence the gap of 0.5. From a
    // lower corner of the cube to the nearest corner of the plate it is about 2.18, so measuring
    // between corners would miss the expected value.
    auto session = combined_session({{make_box(Vec3(0, 0, 0), Vec3(4, 4, 1), FaceStyle::Polygons), 0},
                                     {cube(), 0, {}, {}, {Vec3(1.5, 1.5, 1.5)}}});
    // Without this the scene would already exist and the second case would equal the first.
    if (!before) session->m_ray_scene.release();
    QuietObserver observer;
    int waits = 0;
    // Handed to the build, which calls it before it needs the scene; building is skipped when one
    // is there.
    const auto await_scene = [&] {
      ++waits;
      if (!session->m_ray_scene.is_built()) session->m_ray_scene.build(session->m_model, true);
    };
    ASSERT_TRUE(build_conductive_element_data(*session, nullptr, observer, await_scene));
    // The wait happens once in both cases, even when the scene was ready beforehand.
    EXPECT_EQ(waits, 1);
    const auto& data = session->m_conductive_element_data;
    ASSERT_EQ(data.elements.size(), 2u);
    ASSERT_EQ(data.pair_distances.count({0, 1}), 1u);
    EXPECT_NEAR(data.pair_distances.at({0, 1}).value, 0.5, 1e-9);
  }
}

}  // namespace
