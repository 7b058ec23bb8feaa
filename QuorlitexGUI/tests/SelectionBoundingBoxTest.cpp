/*
 * Checks the box that a Picking reports for its current selection, mode by mode, and the cases
 * where it reports none. The fixture writes known component boxes and one triangle into a session,
 * as part mesh and as compact mesh, the latter shifted so that a result tells which of the two was
 * read. The tests go through Get, which sets mode and ids and then asks for the box, while the
 * environment behind the Picking decides by step and flag which mesh counts. Nets first ask a
 * signal for the bounds of the displayed paths and fall back to their surfaces.
 */
#include <gtest/gtest.h>

#include "QuorlitexGUI/tests/PickingFixture.h"

namespace quorlitex {
namespace {

using S = SelectionMode;
using Box = KestMath::BoundingBox;

// The picking holds a pointer to this object, so a test can change either field between two
// queries on the same fixture.
class StepEnvironment : public testing::RecordingEnvironment {
 public:
  int WorkflowStep() const override { return step; }
  bool ComputationalGeometryChecked() const override { return computational; }
  int step = 3;
  bool computational = false;
};

// Takes ranges per axis, not two corners: box_of(4, 6, 0, 3, -1, 1) reaches from (4, 0, -1) to (6,
// 3, 1).
Box box_of(double x0, double x1, double y0, double y1, double z0, double z1) {
  Box b;
  b.extend({x0, y0, z0});
  b.extend({x1, y1, z1});
  return b;
}

// One triangle in the plane z = 5 as the editable mesh of part 0 (local surface 0) and as
// compact face 0 (surface 0); component boxes of the fixture session.
class SelectionBoundingBoxTest : public ::testing::Test {
 protected:
  SelectionBoundingBoxTest()
      : session(testing::make_picking_session()), picking(&env, nullptr, session.get()) {
    auto& model = session->write()->m_model;
    for (int c = 0; c < 5; ++c)
      model.m_components[static_cast<std::size_t>(c)].bounding_box =
          box_of(c, c + 2, 0, 3, -1, 1);
    auto& part = model.m_parts[0].mesh;
    // The containers get their sizes before the loop because the half-edges store addresses of
    // their elements.
    part.m_vertices.resize(3);
    part.m_halfedges.resize(3);
    part.m_faces.resize(1);
    part.m_surfaces.resize(1);
    const KestMath::Vec3d corners[] = {{0, 0, 5}, {3, 0, 5}, {0, 2, 5}};
    for (int i = 0; i < 3; ++i) {
      part.m_vertices[i].position = corners[i];
      part.m_halfedges[i].origin = &part.m_vertices[i];
      part.m_halfedges[i].next = &part.m_halfedges[(i + 1) % 3];
    }
    part.m_faces[0].first = &part.m_halfedges[0];
    part.m_surfaces[0].faces = {0};
    model.m_vertices.resize(3);
    model.m_halfedges.resize(3);
    for (int i = 0; i < 3; ++i) {
      // The shift moves the x range from 0..3 to 10..13, which no box from the part mesh can
      // match.
      model.m_vertices[i].position = corners[i] + KestMath::Vec3d{10, 0, 0};
      model.m_halfedges[i].origin = &model.m_vertices[i];
      model.m_halfedges[i].next = &model.m_halfedges[(i + 1) % 3];
    }
    model.m_faces[0].halfedge = &model.m_halfedges[0];
    model.m_surfaces.resize(10);
    model.m_surfaces[0].faces = {0};
  }
  // Clears the sets first, as they would otherwise carry over from the previous call. Assemblies
  // go through SelectAssembly because their part ids have to be looked up in the model; the other
  // modes take the ids directly.
  bool Get(S mode, std::set<int> ids, Box& box) {
    picking.SetMode(mode);
    picking.ClearSets();
    if (mode == S::Assembly) {
      for (int a : ids) picking.SelectAssembly(a, session->read().m_model);
    } else {
      picking.GetItems() = ids;
    }
    return picking.GetSelectionBoundingBox(box);
  }

  // The order of these members matters: picking is built from the address of env and the session
  // pointer, so both must exist before it and outlive it.
  StepEnvironment env;
  std::unique_ptr<QuorlitexCore::ActiveSession> session;
  Picking picking;
};

TEST_F(SelectionBoundingBoxTest, BoxesByMode) {
  struct Case {
    const char* name;
    S mode;
    std::set<int> ids;
    Box expected;
  };
  // Component c spans x from c to c + 2. So 4..6 is component 4 alone, 0..4 needs components 0 and
  // 2, and 1..5 joins 1 and 3.
  const Case cases[] = {
      {"assembly", S::Assembly, {1}, box_of(4, 6, 0, 3, -1, 1)},
      {"part: every instance", S::Part, {0}, box_of(0, 4, 0, 3, -1, 1)},
      {"components", S::Component, {1, 3}, box_of(1, 5, 0, 3, -1, 1)},
      // A flat surface is thickened by 2 on each side of its thin axis.
      {"planar surface", S::Surface, {0}, box_of(0, 3, 0, 2, 3, 7)},
      {"surface and one without an editable mesh", S::Surface, {0, 9}, box_of(0, 3, 0, 2, 3, 7)},
  };
  for (const auto& c : cases) {
    Box box;
    ASSERT_TRUE(Get(c.mode, c.ids, box)) << c.name;
    EXPECT_EQ(box, c.expected) << c.name;
  }
  env.computational = true;  // compact faces from step 3 on with the box checked
  Box box;
  ASSERT_TRUE(Get(S::Surface, {0}, box));
  EXPECT_EQ(box, box_of(10, 13, 0, 2, 3, 7));
  // The flag alone is not enough: it is still true here, yet at step 2 the part mesh is read
  // again.
  env.step = 2;
  ASSERT_TRUE(Get(S::Surface, {0}, box));
  EXPECT_EQ(box, box_of(0, 3, 0, 2, 3, 7));
}

TEST_F(SelectionBoundingBoxTest, NothingToZoomTo) {
  const Box untouched = box_of(1, 2, 3, 4, 5, 6);
  struct Case {
    const char* name;
    int step;
    S mode;
    std::set<int> ids;
  };
  const Case cases[] = {{"before step 2", 1, S::Part, {0}},
                        {"empty part selection", 3, S::Part, {}},
                        {"empty assembly selection", 3, S::Assembly, {}},
                        {"mode none", 3, S::None, {0}},
                        {"surface without an editable mesh", 3, S::Surface, {9}},
                        {"ids outside the tables", 3, S::Component, {42, -3}}};
  for (const auto& c : cases) {
    env.step = c.step;
    Box box = untouched;
    EXPECT_FALSE(Get(c.mode, c.ids, box)) << c.name;
    // Just the exit before step 2 is held to leave the caller's box alone; for the other cases
    // only the false result is fixed.
    if (c.step < 2) EXPECT_EQ(box, untouched) << c.name;
  }
}

TEST_F(SelectionBoundingBoxTest, NetsUseTheDisplayedPathsFirst) {
  Box box;
  EXPECT_THROW(Get(S::ElectricNet, {0}, box), KestEventSystem::NoSlotConnected);
  Box paths = box_of(0, 10, 0, 20, 0, 30);
  picking.RequestPathBounds.connect([&] { return paths; });
  ASSERT_TRUE(Get(S::ElectricNet, {0}, box));
  // Each side moves out by 5 percent of its extent: 0.5 for 10, 1 for 20 and 1.5 for 30.
  EXPECT_EQ(box, box_of(-0.5, 10.5, -1, 21, -1.5, 31.5));  // 10 percent larger, nets unread
  // Without displayed paths the nets' surfaces count: net 0 holds surfaces 6 and 7, whose
  // components place part 1 without an editable mesh; net 1's surface 8 neither.
  paths = Box{};
  EXPECT_FALSE(Get(S::ElectricNet, {0, 1, 17}, box));
  // Surface 0 has an editable mesh, so net 2 now yields the triangle's box, thickened in z but
  // without the 10 percent added to paths.
  session->write()->current_domain().electric_nets().nets()[2].add_global_brep(0);
  ASSERT_TRUE(Get(S::ElectricNet, {2}, box));
  EXPECT_EQ(box, box_of(0, 3, 0, 2, 3, 7));
}

}  // namespace
}  // namespace quorlitex
