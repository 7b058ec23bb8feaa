/*
 * Checks the data a KestMesh derives from its geometry: surface numbers, assembly trees, face
 * attributes, bounding boxes, removal closures, edge fan lookup and the view frame. The tests
 * build small meshes in memory, mostly by writing the fields directly, call the method under test
 * and compare with values worked out by hand. Some lists are filled with stale or dangling indices
 * first, because the methods must rebuild or skip them rather than trust them. Where a test
 * changes a field midway, it has to call the method again before the next check, as derived data
 * does not follow on its own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Writes only entries 3, 7 and 11, the last of each row of four, and so relies on a default
// Transformation being the identity. A unit cube placed with translation(10, 0, 0) then spans x =
// 10 to 11.
KestMath::Transformation translation(double x, double y, double z) {
  KestMath::Transformation t;
  t[3] = x;
  t[7] = y;
  t[11] = z;
  return t;
}

// A part mesh with `count` surfaces and nothing else.
int add_part_with_surfaces(KestMesh& mesh, int count) {
  // Taken before the part is added, so it equals the position the new part gets.
  const int index = static_cast<int>(mesh.m_parts.size());
  KestPart& part = mesh.m_parts.emplace_back();
  part.id = index;
  for (int j = 0; j < count; ++j) part.mesh.add_surface(0, 0, 0, 0, 0, 1, 0, 0, 0, -1, index, -1);
  return index;
}

// EXPECT_DOUBLE_EQ tolerates four units in the last place per coordinate, so this helper cannot
// tell two orders of summation apart.
void expect_box(const KestMath::BoundingBox& box, const Vec3& low, const Vec3& high) {
  EXPECT_DOUBLE_EQ(box.xmin, low.x);
  EXPECT_DOUBLE_EQ(box.ymin, low.y);
  EXPECT_DOUBLE_EQ(box.zmin, low.z);
  EXPECT_DOUBLE_EQ(box.xmax, high.x);
  EXPECT_DOUBLE_EQ(box.ymax, high.y);
  EXPECT_DOUBLE_EQ(box.zmax, high.z);
}

// Components are numbered in order, each taking a run of global numbers as long as its part's
// surface list. With parts of 3 and 2 surfaces, component 0 gets 0 to 2, component 1 gets 3 and 4,
// component 2 gets none, and component 3 goes on at 5. A part placed twice is thus numbered twice,
// as separate pairs of component and surface.
TEST(KestMeshBookkeeping, GlobalSurfacesAreNumberedByComponent) {
  KestMesh mesh(80);
  const int three = add_part_with_surfaces(mesh, 3);
  const int two = add_part_with_surfaces(mesh, 2);
  mesh.m_components.resize(4);
  mesh.m_components[0].part_index = three;
  mesh.m_components[1].part_index = two;
  mesh.m_components[2].part_index = 9;  // no such part
  // A stale number that has to vanish even though this component has no part to number.
  mesh.m_components[2].surface_ids = {5};
  mesh.m_components[3].part_index = two;
  // Also stale: the list must be replaced by {0}, not appended to.
  mesh.m_parts[0].component_indices = {7};

  mesh.reset_part_index_lists();
  EXPECT_EQ(mesh.m_global_surfaces, (std::vector<std::pair<int, int>>{
                                        {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {3, 0}, {3, 1}}));
  EXPECT_EQ(mesh.m_components[0].surface_ids, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(mesh.m_components[1].surface_ids, (std::vector<int>{3, 4}));
  EXPECT_TRUE(mesh.m_components[2].surface_ids.empty());
  EXPECT_EQ(mesh.m_components[3].surface_ids, (std::vector<int>{5, 6}));
  EXPECT_EQ(mesh.m_parts[0].component_indices, std::vector<int>{0});
  EXPECT_EQ(mesh.m_parts[1].component_indices, (std::vector<int>{1, 3}));
}

TEST(KestMeshBookkeeping, RootAssemblyIsAddedWhenTheTreeIsNotOne) {
  struct Case {
    const char* name;
    int assemblies;
    bool children;
    std::size_t expected_assemblies;
    // Whether the last assembly lists both components and both parts after the call.
    bool root_filled;
  };
  const Case cases[] = {
      {"no assembly", 0, false, 1, true},
      {"two assemblies", 2, false, 3, true},
      {"one with children, no components", 1, true, 1, true},
      {"one without children", 1, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestMesh mesh(80);
    add_test_part(mesh, make_cube(), "a");
    add_test_part(mesh, make_cube(), "b");
    for (int a = 0; a < c.assemblies; ++a) {
      KestAssembly& assembly = mesh.m_assemblies.emplace_back();
      assembly.set_index(a);
      // The flag false makes the child a component; true would make the 0 an assembly index.
      if (c.children) assembly.add_child(0, false);
    }
    mesh.ensure_root_assembly("root");
    ASSERT_EQ(mesh.m_assemblies.size(), c.expected_assemblies);
    // This is the added root if one was added, otherwise the single assembly that was there
    // before.
    const KestAssembly& last = mesh.m_assemblies.back();
    if (c.root_filled) {
      EXPECT_EQ(last.component_indices(), (std::set<int>{0, 1}));
      EXPECT_EQ(last.part_indices(), (std::set<int>{0, 1}));
    } else {
      EXPECT_TRUE(last.component_indices().empty());
    }
    // A new root goes to the end, so earlier assemblies keep their indices and its own index
    // equals their former count. Its children are the two components, even in the case where two
    // assemblies were there already.
    if (c.expected_assemblies > static_cast<std::size_t>(c.assemblies)) {
      EXPECT_TRUE(last.is_root());
      EXPECT_EQ(last.name(), "root");
      EXPECT_EQ(last.index(), c.assemblies);
      EXPECT_EQ(last.children(), (std::vector<KestAssembly::Child>{{0, false}, {1, false}}));
    } else if (c.children) {
      EXPECT_EQ(last.children().size(), 1u);  // no child is added
    }
  }
}

// Child indices of a node that point to other nodes count within the node list, so they are
// shifted by the number of assemblies already in the mesh; component indices stay as they are. The
// collected sets cover everything reachable below an assembly, and the walk must end although the
// three nodes form a loop.
TEST(KestMeshBookkeeping, AssembliesFromNodesCollectTheirSubtrees) {
  KestMesh mesh(80);
  for (int p = 0; p < 3; ++p) add_test_part(mesh, make_cube(), "p");
  mesh.m_components[2].part_index = 1;  // components 1 and 2 place part 1
  mesh.m_assemblies.emplace_back();     // one assembly before the nodes
  std::vector<AssemblyNode> nodes(3);
  nodes[0].name = "top";
  nodes[0].children = {{1, true}, {0, false}};
  nodes[1].name = "sub";
  nodes[1].second_name = "second";
  // Component 7 and node 9 do not exist. Neither may reach the collected sets, and node 9 must not
  // be followed.
  nodes[1].children = {{1, false}, {2, true}, {7, false}, {9, true}};
  nodes[1].transformation = translation(1, 2, 3);
  nodes[2].children = {{2, false}, {0, true}};  // leads back to the top
  nodes[2].attributes = {{L"k", L"v"}};

  mesh.append_assemblies_from_nodes(nodes);
  ASSERT_EQ(mesh.m_assemblies.size(), 4u);
  const KestAssembly& top = mesh.m_assemblies[1];
  const KestAssembly& sub = mesh.m_assemblies[2];
  const KestAssembly& leaf = mesh.m_assemblies[3];
  // The leaf names the top as its child, yet the top is still the root.
  EXPECT_TRUE(top.is_root());
  EXPECT_FALSE(sub.is_root());
  EXPECT_EQ(top.index(), 1);
  EXPECT_EQ(leaf.index(), 3);
  // With one assembly in front, node child 1 becomes assembly 2, while component 0 keeps its
  // number.
  EXPECT_EQ(top.children(), (std::vector<KestAssembly::Child>{{2, true}, {0, false}}));
  EXPECT_EQ(leaf.children(), (std::vector<KestAssembly::Child>{{2, false}, {1, true}}));
  EXPECT_EQ(sub.second_name(), "second");
  EXPECT_EQ(sub.transformation(), translation(1, 2, 3));
  EXPECT_EQ(leaf.attributes().size(), 1u);

  // Component 0 is a direct child, 1 comes through the sub node and 2 through the leaf below it.
  EXPECT_EQ(top.component_indices(), (std::set<int>{0, 1, 2}));
  // Part 2 is missing because component 2 was redirected to part 1, leaving nothing that places
  // part 2.
  EXPECT_EQ(top.part_indices(), (std::set<int>{0, 1}));
  EXPECT_EQ(sub.component_indices(), (std::set<int>{0, 1, 2}));  // through the loop back
  EXPECT_EQ(leaf.component_indices(), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(leaf.part_indices(), (std::set<int>{0, 1}));
}

// A face takes its surface's attribute, or the part's tag where the surface has none of its own
// (-1) or does not exist. A surface attribute equal to the tag is reset to -1, so that it follows
// the tag from then on.
TEST(KestMeshBookkeeping, SurfaceAttributesFollowThePartTag) {
  KestMesh mesh(80);
  add_test_part(mesh, make_tetrahedron(), "t");
  KestPart& part = mesh.m_parts[0];
  part.tag = 5;
  part.mesh.m_surfaces[0].attribute = 5;  // equals the tag: becomes the part's own
  part.mesh.m_surfaces[1].attribute = 8;
  part.mesh.m_faces[3].surface = 17;  // no such surface: takes the tag

  mesh.apply_surface_attributes();
  EXPECT_EQ(part.mesh.m_surfaces[0].attribute, -1);
  EXPECT_EQ(part.mesh.m_surfaces[1].attribute, 8);
  const int expected[] = {5, 8, 5, 5};
  for (int f = 0; f < 4; ++f)
    EXPECT_EQ(part.mesh.m_faces[static_cast<std::size_t>(f)].attribute, expected[f]);

  // Had surface 0 kept its 5, face 0 would not move on to 6 here. Surface 1 has its own value, so
  // face 1 stays at 8.
  part.tag = 6;
  mesh.apply_surface_attributes();
  EXPECT_EQ(part.mesh.m_faces[0].attribute, 6);
  EXPECT_EQ(part.mesh.m_faces[1].attribute, 8);
}

// A component's box takes in its own placement and that of its parent assembly. The second cube
// spans 0 to 2, its own shift moves z to -5 .. -3, and the assembly moves y to 100 .. 102. The
// mesh box is the union of the component boxes.
TEST(KestMeshBookkeeping, ComponentAndMeshBoxes) {
  KestMesh mesh(80);
  add_test_part(mesh, make_cube(1.0), "near", translation(10, 0, 0));
  add_test_part(mesh, make_cube(2.0), "far", translation(0, 0, -5));
  KestAssembly& assembly = mesh.m_assemblies.emplace_back();
  assembly.set_transformation(translation(0, 100, 0));
  mesh.m_components[1].parent_assembly = 0;
  // A part mesh without vertices contributes its placement.
  mesh.m_parts.emplace_back();
  mesh.m_components.emplace_back().part_index = 2;
  mesh.m_components.back().transformation = translation(-3, -3, -3);

  mesh.recompute_bounding_box();
  expect_box(mesh.m_components[0].bounding_box, Vec3(10, 0, 0), Vec3(11, 1, 1));
  expect_box(mesh.m_components[1].bounding_box, Vec3(0, 100, -5), Vec3(2, 102, -3));
  expect_box(mesh.m_components[2].bounding_box, Vec3(-3, -3, -3), Vec3(-3, -3, -3));
  expect_box(mesh.bounding_box(), Vec3(-3, -3, -5), Vec3(11, 102, 1));

  // Excluded components no longer count towards the mesh box, which shrinks to the first cube.
  mesh.m_excluded_components = {1, 2};
  mesh.recompute_bounding_box();
  expect_box(mesh.bounding_box(), Vec3(10, 0, 0), Vec3(11, 1, 1));
  // With nothing left to measure the box becomes -1 .. 1 on each axis instead of staying empty.
  mesh.m_excluded_components = {0, 1, 2};
  mesh.recompute_bounding_box();
  expect_box(mesh.bounding_box(), Vec3(-1, -1, -1), Vec3(1, 1, 1));
  // An index without a component yields the empty box.
  EXPECT_EQ(mesh.component_bounding_box(9), KestMath::BoundingBox());
}

TEST(KestMeshBookkeeping, ComponentBoxSumsEachRowLeftToRight) {
  // A vertex placed by a matrix row (m0, m1, m2, m3): ((m0 x + m1 y) + m2 z) + m3, bit for
  // bit. A term of half an ulp of 1 is lost against 1, two such terms summed first are not.
  const double tiny = std::ldexp(1.0, -53);
  struct Case {
    const char* what;
    // First row of the placement; the other rows keep their defaults, as only x is checked.
    double row[4];
    Vec3 p;
    double x;
  };
  // In the first case 1 + 2^-53 is a tie that rounds back to 1, twice over; y and z summed first
  // would give 1 + 2^-52. In the second the two small products add up to 2^-52, which survives
  // adding 1, while starting from the translation would lose both.
  const Case cases[] = {
      {"products left to right", {1, 1, 1, 0}, Vec3(1, tiny, tiny), 1.0},
      {"translation last", {tiny, tiny, 0, 1}, Vec3(1, 1, 0), 1.0 + 2 * tiny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestMesh mesh(80);
    mesh.m_parts.emplace_back().mesh.add_vertex(c.p.x, c.p.y, c.p.z);
    KestComponent& component = mesh.m_components.emplace_back();
    component.part_index = 0;
    for (std::size_t k = 0; k < 4; ++k) component.transformation[k] = c.row[k];
    mesh.recompute_bounding_box();
    // EXPECT_EQ is needed: the right and wrong sums differ by one unit in the last place, which
    // EXPECT_DOUBLE_EQ would accept.
    EXPECT_EQ(mesh.m_components[0].bounding_box.xmin, c.x);
    EXPECT_EQ(mesh.m_components[0].bounding_box.xmax, c.x);
    EXPECT_EQ(mesh.bounding_box().xmin, c.x);
  }
}

TEST(KestMeshBookkeeping, GlobalSurfacesBox) {
  KestMesh mesh(80);
  add_test_part(mesh, make_cube(1.0, FaceStyle::Polygons), "a");
  add_test_part(mesh, make_cube(2.0), "b", translation(5, 5, 5));
  mesh.reset_part_index_lists();
  // Surface 1 of a cube is its top side; component 1's surfaces start at 6.
  expect_box(mesh.global_surfaces_bounding_box({1}), Vec3(0, 0, 1), Vec3(1, 1, 1));
  // The second cube's top lies at z = 5 + 2 = 7 and spans 5 to 7 in x and y, so the union reaches
  // from (0, 0, 1) to (7, 7, 7).
  expect_box(mesh.global_surfaces_bounding_box({1, 6 + 1}), Vec3(0, 0, 1), Vec3(7, 7, 7));
  EXPECT_EQ(mesh.global_surfaces_bounding_box({}), KestMath::BoundingBox());
  EXPECT_EQ(mesh.global_surfaces_bounding_box({-1, 99}), KestMath::BoundingBox());

  // A loop that never closes does not stall the walk.
  DequeMesh& part = mesh.m_parts[0].mesh;
  // The fourth half-edge now leads to the second, so the walk circles through three of them and
  // never meets the first again. All four corners have been visited by then, so the box is
  // unchanged.
  part.m_faces[1].first->next->next->next->next = part.m_faces[1].first->next;
  expect_box(mesh.global_surfaces_bounding_box({1}), Vec3(0, 0, 1), Vec3(1, 1, 1));
}

// A part or assembly goes along when all its components go. Removing 4, 7 and 9 covers parts 0 and
// 1 and assemblies 1 and 2; with 4 and 9 alone, component 7 keeps part 0 alive.
TEST(KestMeshBookkeeping, RemovalClosures) {
  KestMesh mesh(80);
  for (int p = 0; p < 3; ++p) mesh.m_parts.emplace_back();
  mesh.m_components.resize(10);
  mesh.m_parts[0].component_indices = {4, 7};
  mesh.m_parts[1].component_indices = {9};
  mesh.m_parts[2].component_indices = {1, 2};
  // Starting from assembly 0, only components whose part has import root 0 are taken, which spares
  // component 9 of part 1.
  mesh.m_parts[0].import_root = 0;
  mesh.m_parts[1].import_root = 1;
  mesh.m_parts[2].import_root = 0;
  for (int c : {4, 7}) mesh.m_components[static_cast<std::size_t>(c)].part_index = 0;
  mesh.m_components[9].part_index = 1;
  mesh.m_components[1].part_index = 2;
  mesh.m_components[2].part_index = 2;
  mesh.m_assemblies.resize(3);
  mesh.m_assemblies[0].component_indices_mutable() = {1, 2, 4, 7, 9};
  mesh.m_assemblies[1].component_indices_mutable() = {9};
  mesh.m_assemblies[2].component_indices_mutable() = {4, 7};

  const ComponentRemovalClosure covered = mesh.components_removal_closure({4, 7, 9});
  EXPECT_EQ(covered.parts, (std::set<int>{0, 1}));
  EXPECT_EQ(covered.assemblies, (std::set<int>{1, 2}));
  EXPECT_EQ(mesh.components_removal_closure({4, 9}).parts, std::set<int>{1});

  const AssemblyRemovalClosure from_root = mesh.assemblies_removal_closure({0});
  EXPECT_EQ(from_root.components, (std::set<int>{1, 2, 4, 7}));  // 9 came with another import
  EXPECT_EQ(from_root.parts, (std::set<int>{0, 2}));
  // Assembly 2 holds just 4 and 7 and is covered. Assembly 0 still holds 9 and is not listed.
  EXPECT_EQ(from_root.assemblies, std::set<int>{2});

  // There is no part 5; it is ignored and adds nothing.
  const PartRemovalClosure from_part = mesh.parts_removal_closure({0, 5});
  EXPECT_EQ(from_part.components, (std::set<int>{4, 7}));
  EXPECT_EQ(from_part.assemblies, std::set<int>{2});
}

// Half-edges outside a fan carry -1, so the lookup must answer it with null. A valid index gives
// the stored fan itself, not a copy.
TEST(KestMeshBookkeeping, EdgeFanLookup) {
  KestMesh mesh(80);
  mesh.m_edge_fans.resize(2);
  EXPECT_EQ(mesh.edge_fan(-1), nullptr);
  EXPECT_EQ(mesh.edge_fan(2), nullptr);
  EXPECT_EQ(mesh.edge_fan(1), &mesh.m_edge_fans[1]);
}

TEST(KestMeshBookkeeping, DefaultViewFrame) {
  KestMesh mesh(80);
  mesh.recompute_bounding_box();  // no components: -1 .. 1 on every axis
  const double s = 1.0 / std::sqrt(3.0);
  const double pi = 3.14159265358979323846;
  // For a box with equal sides the view direction has three equal negative components.
  const Vec3 d = mesh.m_frame[1];
  EXPECT_NEAR((d - Vec3(-s, -s, -s)).length(), 0.0, 1e-15);
  // The box is centred on the origin and half its diagonal is sqrt(3), so the position lies about
  // 4.086 back along the direction.
  const double distance = std::sqrt(3.0) * 0.9 / std::sin(pi / 8) + std::sqrt(3.0) * 0.007;
  EXPECT_NEAR((mesh.m_frame[0] - d * -distance).length(), 0.0, 1e-12);
  EXPECT_NEAR(Vec3::dot(mesh.m_frame[2], d), 0.0, 1e-15);
  EXPECT_NEAR(mesh.m_frame[2].length(), 1.0, 1e-15);
  EXPECT_NEAR(mesh.m_frame[2].y, 0.0, 1e-15);
  EXPECT_NEAR(Vec3::dot(mesh.m_frame[3], d), 0.0, 1e-15);
  EXPECT_GT(mesh.m_frame[3].y, 0.0);

  // The keep flag holds the frame unless forced; forcing clears it.
  const KestMesh::Frame before = mesh.m_frame;
  mesh.m_frame_valid = true;
  // Reset first, because extend only grows a box and the old -1 .. 1 would remain part of it.
  mesh.m_bounding_box = KestMath::BoundingBox();
  mesh.m_bounding_box.extend(Vec3(0, 0, 0));
  mesh.m_bounding_box.extend(Vec3(10, 2, 0));  // flat: height 0
  mesh.update_frame(false);
  EXPECT_EQ(mesh.m_frame, before);
  mesh.update_frame(true);
  EXPECT_FALSE(mesh.m_frame_valid);
  EXPECT_NE(mesh.m_frame, before);
  // Half height raised to 1e-8: the view looks almost straight down.
  EXPECT_LT(mesh.m_frame[1].z, -0.9);
  // A NaN compares unequal to everything, so the EXPECT_NE above would not notice one.
  for (const Vec3& v : mesh.m_frame) {
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  }
}

}  // namespace
