/*
 * Checks that a KestMesh and its smaller types survive copying, moving, swapping and assigning,
 * and that defaults and simple queries hold. A mesh contains raw pointers into its own storage, in
 * related maps, edge fans and the repair helpers of its parts, so a copy must rebind them while a
 * move can keep them together with the storage. make_stacked_plates fills these places, and the
 * tests then run the mesh checkers on the result, where an empty description means that nothing
 * was found.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// An empty box has its minimum at kMax and its maximum at -kMax, so the first point added replaces
// both. An unset view frame holds kMax as well.
constexpr double kMax = std::numeric_limits<double>::max();

// Two plates stacked along z, as parts with part meshes and as a combined compact mesh with
// partners, related maps, edge fans and a pointer-free snapshot.
std::unique_ptr<KestMesh> make_stacked_plates() {
  auto mesh = std::make_unique<KestMesh>(80);
  const TestSolid lower = make_plate(Vec3(0, 0, 0), 2, 2, 1);
  // Starts at z = 1, where the lower plate ends, so that the two contact faces coincide and can be
  // paired.
  const TestSolid upper = make_plate(Vec3(0, 0, 1), 2, 2, 1);
  add_test_part(*mesh, lower, "lower");
  add_test_part(*mesh, upper, "upper");
  // Done once both parts exist, so that growth of m_parts cannot leave a doctor pointing at a
  // mesh's former place.
  for (KestPart& part : mesh->m_parts) part.doctor.set_mesh(&part.mesh);
  append_compact_body(lower, *mesh, 0, 0);
  append_compact_body(upper, *mesh, 1, 1);
  pair_coincident_faces(*mesh);
  // The copy test looks up these same keys and indices again, so both places must change together.
  mesh->m_related_halfedges[0] = {&mesh->m_halfedges[3], &mesh->m_halfedges[40]};
  mesh->m_related_vertices[4] = {&mesh->m_vertices[8]};
  // Needs the partners set by the pairing above; without them the call would succeed but create no
  // fans.
  EXPECT_TRUE(mesh->group_edge_fans(nullptr));
  PointerlessState3Mesh snapshot;
  snapshot.vertices.emplace_back(Vec3(1, 2, 3), 0);
  mesh->m_state3_meshes[0] = snapshot;
  mesh->m_name = "plates";
  mesh->m_current_state = 3;
  mesh->ensure_root_assembly("plates");
  mesh->recompute_bounding_box();
  return mesh;
}

// The constructor's number goes into all three version fields, and the state starts at -1.
TEST(KestMeshModel, NewMeshIsEmpty) {
  const KestMesh mesh(80);
  EXPECT_EQ(mesh.current_state(), -1);
  EXPECT_EQ(mesh.m_format_version, 80);
  EXPECT_EQ(mesh.m_format_version_a, 80);
  EXPECT_EQ(mesh.m_format_version_b, 80);
  EXPECT_FALSE(mesh.m_frame_valid);
  for (const Vec3& v : mesh.m_frame) EXPECT_EQ(v, Vec3(kMax, kMax, kMax));
  EXPECT_EQ(mesh.bounding_box(), KestMath::BoundingBox());
  EXPECT_EQ(mesh.bounding_box().xmin, kMax);
  EXPECT_EQ(mesh.bounding_box().xmax, -kMax);
  EXPECT_TRUE(mesh.m_parts.empty());
  EXPECT_TRUE(mesh.m_halfedges.empty());
  EXPECT_TRUE(mesh.m_name.empty());
}

// Each pointer in the copy must lead to the element at the same index in the copy's own storage.
// The checks run twice, the second time after the source is gone.
TEST(KestMeshModel, CopySharesNoPointerWithItsSource) {
  std::unique_ptr<KestMesh> source = make_stacked_plates();
  ASSERT_EQ(describe(check_compact_mesh(*source)), "");
  ASSERT_FALSE(source->m_edge_fans.empty());

  const KestMesh copy(*source);
  auto expect_sound = [](const KestMesh& mesh) {
    EXPECT_EQ(describe(check_compact_mesh(mesh)), "");
    for (const KestPart& part : mesh.m_parts) {
      EXPECT_EQ(describe(check_deque_mesh(part.mesh)), "");
      EXPECT_EQ(part.doctor.m_mesh, &part.mesh);
      // The doctor's inner zipper points both at the mesh and back at the doctor, so copying a
      // part has to repair this second level too.
      EXPECT_EQ(part.doctor.m_edge_zipper.m_mesh, &part.mesh);
      EXPECT_EQ(part.doctor.m_edge_zipper.m_doctor, &part.doctor);
    }
  };
  expect_sound(copy);
  EXPECT_EQ(copy.m_edge_fans.size(), source->m_edge_fans.size());
  EXPECT_EQ(copy.m_related_halfedges.at(0)[1], &copy.m_halfedges[40]);
  EXPECT_EQ(copy.m_related_vertices.at(4)[0], &copy.m_vertices[8]);
  EXPECT_NE(&copy.m_parts[0].mesh.m_halfedges[0], &source->m_parts[0].mesh.m_halfedges[0]);
  EXPECT_EQ(copy.m_name, "plates");
  EXPECT_EQ(copy.current_state(), 3);
  EXPECT_EQ(copy.m_state3_meshes.at(0).vertices.size(), 1u);
  EXPECT_EQ(copy.m_assemblies.size(), 1u);
  EXPECT_EQ(copy.bounding_box(), source->bounding_box());

  // With the source destroyed, a pointer that was missed in the copy would now dangle.
  source.reset();
  expect_sound(copy);
}

TEST(KestMeshModel, MoveLeavesAnEmptySource) {
  KestMesh source = std::move(*make_stacked_plates());
  const kest_Halfedge* first = &source.m_halfedges[0];
  KestMesh moved(std::move(source));
  // The first half-edge keeps its address: the storage is handed over whole, which is why pointers
  // into it stay valid without rebinding.
  EXPECT_EQ(&moved.m_halfedges[0], first);
  EXPECT_EQ(describe(check_compact_mesh(moved)), "");
  EXPECT_EQ(moved.m_parts.size(), 2u);
  EXPECT_EQ(moved.m_format_version, 80);

  // The source is left in a defined empty state, with state and versions at -1, and not merely in
  // some valid one.
  EXPECT_TRUE(source.m_parts.empty());
  EXPECT_TRUE(source.m_halfedges.empty());
  EXPECT_EQ(source.current_state(), -1);
  EXPECT_EQ(source.m_format_version, -1);
  EXPECT_EQ(source.m_format_version_a, -1);
}

// Both meshes start with different, non-default values, so a member left out of swap shows up on
// one side or the other. The test sees only members set here, so a new member needs a value and a
// check of its own.
TEST(KestMeshModel, SwapExchangesEveryMember) {
  KestMesh a(80);
  KestMesh b(12);
  add_test_part(a, make_cube(), "cube");
  a.m_frame_valid = true;
  a.m_frame[0] = Vec3(1, 2, 3);
  a.m_current_state = 2;
  a.m_bounding_box.extend(Vec3(1, 1, 1));
  a.m_excluded_components = {0};
  a.m_legacy_visibility_records.push_back({L"view", true, false, {1}, {}});
  b.m_name = "b";
  b.m_cemented_components = {{1, 2}};

  a.swap(b);
  EXPECT_EQ(a.m_name, "b");
  EXPECT_EQ(a.m_format_version, 12);
  EXPECT_EQ(a.m_cemented_components.size(), 1u);
  EXPECT_TRUE(a.m_parts.empty());
  EXPECT_FALSE(a.m_frame_valid);
  EXPECT_EQ(b.m_parts.size(), 1u);
  EXPECT_TRUE(b.m_frame_valid);
  EXPECT_EQ(b.m_frame[0], Vec3(1, 2, 3));
  EXPECT_EQ(b.current_state(), 2);
  EXPECT_EQ(b.m_format_version_a, 80);
  EXPECT_EQ(b.bounding_box().xmax, 1.0);
  EXPECT_TRUE(b.is_component_excluded(0));
  EXPECT_EQ(b.legacy_visibility_records().size(), 1u);
  EXPECT_EQ(describe(check_deque_mesh(b.m_parts[0].mesh)), "");
}

TEST(KestMeshModel, AssignmentsCopyAndMove) {
  std::unique_ptr<KestMesh> source = make_stacked_plates();
  KestMesh copied(80);
  copied = *source;
  EXPECT_EQ(describe(check_compact_mesh(copied)), "");
  EXPECT_EQ(copied.m_parts.size(), 2u);
  // Starts at 5 so that the 80 checked below must have come from the source.
  KestMesh moved(5);
  moved = std::move(*source);
  EXPECT_EQ(describe(check_compact_mesh(moved)), "");
  EXPECT_EQ(moved.m_format_version, 80);
  EXPECT_TRUE(source->m_parts.empty());
  copied = copied;  // self-assignment leaves the mesh as it was
  EXPECT_EQ(describe(check_compact_mesh(copied)), "");
}

// A part counts as excluded when none of its components remains. Part 1 has components 1 and 2, so
// excluding 1 is not enough, but adding 2 is. A part without components meets the condition from
// the start.
TEST(KestMeshModel, MembershipQueries) {
  KestMesh mesh(80);
  add_test_part(mesh, make_cube(), "a");
  add_test_part(mesh, make_cube(), "b");
  mesh.m_parts.emplace_back();  // part 2 without components
  mesh.m_parts[1].component_indices = {1, 2};
  mesh.m_components.emplace_back();
  mesh.m_excluded_components = {1};
  mesh.m_invalid_parts = {1};
  mesh.m_sheet_parts = {0};

  EXPECT_FALSE(mesh.are_all_part_components_excluded(0));
  EXPECT_FALSE(mesh.are_all_part_components_excluded(1));
  EXPECT_TRUE(mesh.are_all_part_components_excluded(2));
  mesh.m_excluded_components.insert(2);
  EXPECT_TRUE(mesh.are_all_part_components_excluded(1));
  EXPECT_TRUE(mesh.are_all_part_components_excluded(7));  // no such part, nothing to show
  EXPECT_TRUE(mesh.IsPartInvalid(1));
  EXPECT_FALSE(mesh.IsPartInvalid(0));
  EXPECT_TRUE(mesh.IsSheetPart(0));
  EXPECT_FALSE(mesh.IsSheetPart(1));
}

// An assembly is returned when its components are a subset of the given set. The empty assembly 1
// therefore turns up for each query, even the empty one, while assembly 3 with {1, 2} needs both
// of them.
TEST(KestMeshModel, AssembliesWithinComponents) {
  KestMesh mesh(80);
  for (const std::set<int>& components :
       {std::set<int>{0, 1}, std::set<int>{}, std::set<int>{2}, std::set<int>{1, 2}}) {
    KestAssembly& a = mesh.m_assemblies.emplace_back();
    a.component_indices_mutable() = components;
  }
  EXPECT_EQ(mesh.assemblies_within_components({}), std::set<int>{1});
  EXPECT_EQ(mesh.assemblies_within_components({2}), (std::set<int>{1, 2}));
  EXPECT_EQ(mesh.assemblies_within_components({0, 1, 2}), (std::set<int>{0, 1, 2, 3}));
}

TEST(KestMeshModel, ShiftedAssemblyCopy) {
  KestAssembly source;
  source.set_root(true);
  source.set_index(2);
  source.set_name("top");
  source.set_second_name("second");
  source.add_child(1, true);
  source.add_child(4, false);
  source.insert_part_index(3);
  source.insert_component_index(4);
  source.set_attributes({{L"k", L"v"}});
  source.transformation_mutable()[3] = 5.0;

  // The three offsets apply to assemblies, parts and components in that order, and differ so that
  // a mix-up shows. Index 2 becomes 12, part 3 becomes 23 and component 4 becomes 34. A child's
  // flag picks its offset: assembly 1 turns into 11, component 4 into 34.
  const KestAssembly shifted(source, 10, 20, 30);
  EXPECT_EQ(shifted.index(), 12);
  EXPECT_TRUE(shifted.is_root());
  EXPECT_EQ(shifted.children(), (std::vector<KestAssembly::Child>{{11, true}, {34, false}}));
  EXPECT_EQ(shifted.part_indices(), std::set<int>{23});
  EXPECT_EQ(shifted.component_indices(), std::set<int>{34});
  EXPECT_EQ(shifted.name(), "top");
  EXPECT_EQ(shifted.second_name(), "second");
  EXPECT_EQ(shifted.attributes().size(), 1u);
  EXPECT_EQ(shifted.transformation()[3], 5.0);
}

// Unset indices are -1 because 0 is a valid index, and a missing name is distinct from an empty
// one.
TEST(KestMeshModel, ComponentDefaults) {
  const KestComponent c;
  EXPECT_FALSE(c.name.has_value());
  EXPECT_EQ(c.part_index, -1);
  EXPECT_EQ(c.parent_assembly, -1);
  EXPECT_EQ(c.transformation, KestMath::Transformation());
  EXPECT_EQ(c.aux_vector, Vec3());
  EXPECT_EQ(c.bounding_box, KestMath::BoundingBox());
  EXPECT_EQ(c.extra, 0);
  const KestPart p;
  EXPECT_EQ(p.id, -1);
  EXPECT_EQ(p.import_root, -1);
  EXPECT_EQ(p.type, KestPartType::Default);
  EXPECT_EQ(p.tag, -1);
  EXPECT_FALSE(p.initialized);
  EXPECT_EQ(p.mesh.m_state, -1);
}

TEST(KestMeshModel, EdgeFanOwnsItsArray) {
  kest_Halfedge a, b;
  EdgeFan fan;
  EXPECT_TRUE(fan.empty());
  EXPECT_EQ(fan.begin(), fan.end());
  fan.resize(2);
  fan[0] = &a;
  fan[1] = &b;
  // The copy gets an array of its own, but its entries still point at the same half-edges, which
  // the fan does not own.
  EdgeFan copy(fan);
  EXPECT_EQ(copy.count(), 2);
  EXPECT_NE(copy.begin(), fan.begin());
  EXPECT_EQ(copy[1], &b);
  // Unlike a vector, resize drops the old entries: a and b are gone and all four slots are null.
  fan.resize(4);
  EXPECT_EQ(fan.count(), 4);
  for (kest_Halfedge* h : fan) EXPECT_EQ(h, nullptr);
  fan.resize(0);
  EXPECT_TRUE(fan.empty());
  EXPECT_EQ(fan.begin(), nullptr);
  EdgeFan moved(std::move(copy));
  EXPECT_EQ(moved.count(), 2);
  // The fan moved from must be empty, and it can be assigned to again as the next line does.
  EXPECT_TRUE(copy.empty());
  copy = moved;
  EXPECT_EQ(copy[0], &a);
}

// Rebinding uses the id of each target as an index into the new vector; keys, order and list
// lengths stay the same. So {old 2, old 1} becomes {fresh 2, fresh 1}.
TEST(KestMeshModel, RelatedMapRebindsById) {
  std::vector<kest_Vertex> old(3), fresh(3);
  for (int i = 0; i < 3; ++i)
    old[static_cast<std::size_t>(i)].id = fresh[static_cast<std::size_t>(i)].id = i;
  kest_Vertex stray;
  stray.id = 9;
  RelatedPrimitivesMap<kest_Vertex> map;
  map[0] = {&old[2], &old[1]};
  // Id 9 lies outside the three new vertices and becomes null, and a null entry stays null.
  // Neither is dropped, so positions in the list keep their meaning.
  map[5] = {&stray, nullptr};
  const RelatedPrimitivesMap<kest_Vertex> rebound = map.rebind_copy(fresh);
  EXPECT_EQ(rebound.at(0), (std::vector<kest_Vertex*>{&fresh[2], &fresh[1]}));
  EXPECT_EQ(rebound.at(5), (std::vector<kest_Vertex*>{nullptr, nullptr}));
  map.clear();
  EXPECT_TRUE(map.empty());
}

}  // namespace
