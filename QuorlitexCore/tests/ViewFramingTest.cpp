/*
 * Checks how the view finds the box to show and places the camera in front of it. One function
 * unites the boxes of what a visibility state shows and falls back to a cube from -1 to 1; another
 * collects the geometry that belongs to given entity ids and may return an empty box. The camera
 * is then derived from a box and an opening angle, and the last test joins both steps. Replacing
 * the cutting planes of a session is tested separately.
 */
#include "QuorlitexCore/src/View/ViewFraming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

namespace {

using namespace QuorlitexCore;
using Vec = KestMath::Vec3Prototype<double>;

// The arguments are minimum and maximum per axis, not two corners; expect_box lists its numbers in
// the same order.
KestMath::BoundingBox box(double x0, double x1, double y0, double y1, double z0, double z1) {
  KestMath::BoundingBox b;
  b.extend({x0, y0, z0});
  b.extend({x1, y1, z1});
  return b;
}

void expect_box(const KestMath::BoundingBox& b, const std::vector<double>& want, const char* what) {
  const std::vector<double> got{b.xmin, b.xmax, b.ymin, b.ymax, b.zmin, b.zmax};
  EXPECT_EQ(got, want) << what;
}

// Boxes of visible components are united: components 1 and 2 span x from -3 to 6. Indices outside
// the lists, negative ones included, are ignored, and if nothing is left the default cube is
// returned.
TEST(ViewFraming, TheBoxOfWhatIsShown) {
  const auto session = create_session();
  KestGeometry::KestMesh& mesh = session->m_model;
  // Only the component boxes are filled in, by hand; the mesh has no geometry here, so the
  // expected numbers come from these boxes alone.
  mesh.m_components.resize(3);
  mesh.m_components[0].bounding_box = box(0, 1, 0, 1, 0, 1);
  mesh.m_components[1].bounding_box = box(5, 6, 5, 6, 5, 6);
  mesh.m_components[2].bounding_box = box(-3, -2, 0, 1, 0, 1);
  std::vector<KestElectrics::ElectricNet> nets;  // no virtual nets: their boxes are empty
  nets.emplace_back(KestElectrics::ConductiveElementList{});

  struct Case {
    const char* name;
    std::vector<Visibility> components;
    std::vector<Visibility> virtual_nets;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"nothing visible", {{0, false}, {1, false}}, {}, {-1, 1, -1, 1, -1, 1}},
      {"an empty state", {}, {}, {-1, 1, -1, 1, -1, 1}},
      {"one component", {{0, true}, {1, false}}, {}, {0, 1, 0, 1, 0, 1}},
      {"two components", {{1, true}, {2, true}}, {}, {-3, 6, 0, 6, 0, 6}},
      {"indices outside the lists", {{7, true}, {-1, true}}, {{4, true}}, {-1, 1, -1, 1, -1, 1}},
      {"a net without virtual nets", {{0, true}}, {{0, true}}, {0, 1, 0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    VisibilityState state;
    state.components = c.components;
    state.virtual_nets = c.virtual_nets;
    expect_box(compute_entities_bounding_box(mesh, nets, state), c.expected, c.name);
  }
}

// A net is framed on whichever geometry it has: faces of the combined mesh only (a session
// without boards), components, global B-reps or virtual nets.
TEST(ViewFraming, TheBoxOfTheEntitiesOwnGeometry) {
  KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_cube(1.0), KestGeometryTest::make_box({4, 0, 0}, {5, 1, 1})});
  mesh.recompute_bounding_box();
  // The faces of the second cube.
  KestUtil::SmallIdSet far_faces;
  // One corner per face is enough to tell the bodies apart, because the first cube ends at x = 1
  // and the second begins at x = 4. Faces without a halfedge or origin are passed over.
  for (std::size_t f = 0; f < mesh.m_faces.size(); ++f) {
    const KestGeometry::kest_Halfedge* h = mesh.m_faces[f].halfedge;
    if (h != nullptr && h->origin != nullptr && h->origin->position.x > 3.0) far_faces.insert(static_cast<int>(f));
  }
  ASSERT_FALSE(far_faces.empty());
  std::vector<KestElectrics::ConductiveElement> elements{{far_faces, {}}};
  KestElectrics::DomainElectricNets nets(mesh);
  nets.nets().emplace_back(KestElectrics::ConductiveElementList{elements[0]});  // faces only
  nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
  nets.nets().back().add_component(0);
  nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
  // The net gets the surfaces of the second body but neither its faces nor its component, so the
  // box of 4 to 5 in x has to come from the B-reps.
  for (const int s : mesh.m_components[1].surface_ids) nets.nets().back().add_global_brep(s);
  nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
  KestElectrics::ElectricNetVirtualNet point;
  point.type = KestElectrics::VirtualNetType::Point;
  point.origin = {10, 10, 10};
  point.direction = {0, 0, 1};
  nets.nets().back().virtual_net_list().push_back(point);
  for (auto& net : nets.nets()) net.set_kind_potential();
  nets.rebuild_entities();
  std::vector<int> id;
  // The cases use the ids the nets report, read after the rebuild, and do not assume that an id
  // equals a position in the list.
  for (const auto& net : nets.nets()) id.push_back(net.id());

  struct Case {
    const char* name;
    std::set<int> ids;
    std::vector<double> expected;  // empty: an empty box
  };
  const std::vector<Case> cases = {
      {"faces of the combined mesh", {id[0]}, {4, 5, 0, 1, 0, 1}},
      {"a component", {id[1]}, {0, 1, 0, 1, 0, 1}},
      {"global B-reps", {id[2]}, {4, 5, 0, 1, 0, 1}},
      {"two nets together", {id[0], id[1]}, {0, 5, 0, 1, 0, 1}},
      {"an id that names no entity", {9999}, {}},
      {"no ids", {}, {}},
  };
  for (const Case& c : cases) {
    const KestMath::BoundingBox b = compute_entity_geometry_bounding_box(mesh, nets, c.ids);
    if (c.expected.empty()) {
      // An empty box has its minimum above its maximum. Unlike the box of a visibility state, this
      // one has no default cube to fall back on.
      EXPECT_FALSE(b.xmin <= b.xmax) << c.name;
    } else {
      expect_box(b, c.expected, c.name);
    }
  }
  // The net's only geometry is a virtual point at (10, 10, 10). The exact size of its box is left
  // open; in x it must stay within one unit of the point.
  const KestMath::BoundingBox virtual_net = compute_entity_geometry_bounding_box(mesh, nets, {id[3]});
  EXPECT_GT(virtual_net.xmin, 9.0);
  EXPECT_LT(virtual_net.xmax, 11.0);
}

// The camera must see the sphere around the box: its distance from the centre is half the diagonal
// divided by the sine of half the opening angle. The flat box has half sizes 2, 1 and 0, so the
// distance is about 2.236 / 0.3827 = 5.84.
TEST(ViewFraming, TheCameraFramesTheBox) {
  const double half_angle = 22.5 * std::numbers::pi / 180.0;
  struct Case {
    const char* name;
    KestMath::BoundingBox box;
    // The axis from which the right vector is built. It is y in general, but z for the box that is
    // 10 tall in y and 2 wide; equal sizes in x and y still give y.
    Vec up_candidate;
  };
  const std::vector<Case> cases = {
      {"the default cube", box(-1, 1, -1, 1, -1, 1), {0, 1, 0}},
      {"tall in y", box(0, 2, 0, 10, 0, 2), {0, 0, 1}},
      {"flat in z", box(0, 4, 0, 2, 3, 3), {0, 1, 0}},
      {"y equal to x", box(0, 4, 0, 4, 0, 1), {0, 1, 0}},
  };
  for (const Case& c : cases) {
    const CameraState s = camera_state_for_bounding_box(c.box, 45.0);
    const Vec centre((c.box.xmin + c.box.xmax) / 2, (c.box.ymin + c.box.ymax) / 2, (c.box.zmin + c.box.zmax) / 2);
    // A half size of zero is replaced by 1e-8, which matters for the box that is flat at z = 3.
    const Vec half(std::max(c.box.xmax - centre.x, 1e-8), std::max(c.box.ymax - centre.y, 1e-8),
                   std::max(c.box.zmax - centre.z, 1e-8));
    EXPECT_NEAR((s.position - centre).length(), half.length() / std::sin(half_angle), 1e-9) << c.name;
    EXPECT_NEAR(s.direction.length(), 1.0, 1e-12) << c.name;
    EXPECT_LT(s.direction.x, 0.0) << c.name;  // looks from the positive octant
    EXPECT_LT(s.direction.y, 0.0) << c.name;
    EXPECT_LT(s.direction.z, 0.0) << c.name;
    // Going the full distance along the viewing direction has to end at the centre, which ties
    // position and direction together.
    const Vec back = s.position + s.direction * (s.position - centre).length();
    EXPECT_NEAR((back - centre).length(), 0.0, 1e-9) << c.name;
    // Right is the direction crossed with the candidate axis, and up is right crossed with the
    // direction, so the three are perpendicular even though the candidate is not perpendicular to
    // the view.
    const Vec right = Vec::cross(s.direction, c.up_candidate).normalized();
    EXPECT_NEAR((s.right - right).length(), 0.0, 1e-12) << c.name;
    EXPECT_NEAR((s.up - Vec::cross(right, s.direction).normalized()).length(), 0.0, 1e-12) << c.name;
    EXPECT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.up.z)) << c.name;
  }
  // Nothing visible: the cube from -1 to 1, framed from about 1.732 / sin(22.5 degrees).
  const auto session = create_session();
  const std::vector<KestElectrics::ElectricNet> no_nets;
  const CameraState cube =
      camera_state_for_bounding_box(compute_entities_bounding_box(session->m_model, no_nets, VisibilityState()), 45.0);
  EXPECT_NEAR(cube.position.length(), 4.526, 1e-3);
  // The default cube is viewed along its diagonal, so the three components are equal and the
  // vector has length 1.
  const double d = -1.0 / std::sqrt(3.0);
  EXPECT_NEAR((cube.direction - Vec(d, d, d)).length(), 0.0, 1e-12);
}

TEST(ViewFraming, CuttingPlanesReplaceOnlyThePlanes) {
  const auto session = create_session();
  VisibilityState state;
  state.name = L"Mine";
  state.type = 2;
  state.components = {{0, true, false}, {1, false, true}};
  state.virtual_nets = {{3, false, false}};
  // The session gets a copy, and the local state is kept as the expectation. After only its planes
  // are updated it must equal the session's state, which proves that name, type and visibilities
  // were left alone.
  session->m_session_view.set_visibility_state(VisibilityState(state));

  CuttingPlaneSnapshot planes;
  planes.planes.emplace_back(KestElectrics::NoAxis, -0.5f, Vec(0, 0, 1), 0, std::string("Cut"));
  planes.coordinate_systems.push_back({{1, 0, 0}, {0, 1, 0}, {0, 0, -1}});
  planes.active_plane = 1;
  planes.active_plane_offset = Vec(0, 0, 0.5);
  set_cutting_plane_state(*session, planes);

  state.cutting_planes = planes;
  EXPECT_EQ(session->m_session_view.get_visibility_state(), state);
}

}  // namespace
