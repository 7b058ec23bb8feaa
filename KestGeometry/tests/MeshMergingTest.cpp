// Appending another session mesh: shifted indices, copied part meshes, sets and snapshots.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"

namespace {

using namespace KestGeometry;

// `parts` parts with one surface and one face each, `components` components spread over
// them and `assemblies` assemblies.
KestMesh receiving(int parts, int assemblies, int components) {
  KestMesh mesh(80);
  for (int a = 0; a < assemblies; ++a) mesh.m_assemblies.emplace_back().set_index(a);
  for (int i = 0; i < parts; ++i) {
    KestPart& part = mesh.m_parts.emplace_back();
    part.id = i;
    part.name = "R" + std::to_string(i);
    const int s = part.mesh.add_surface(0, 0, i, 0, 0, 1, 0, 0, 0, -1, i, 0);
    part.mesh.add_face(s, 0, i, Plane, -1);
  }
  for (int c = 0; c < components; ++c) {
    // Components go round the parts: four over three parts place parts 0, 1, 2 and then 0 again.
    mesh.m_components.emplace_back(c % parts, 0, KestMath::Transformation(), Vec3(),
                                   std::optional<std::string>("R-C" + std::to_string(c)));
  }
  // The components were added directly, so the parts do not list them until this call.
  mesh.reset_part_index_lists();
  return mesh;
}

// One part holding a linked triangle on two surfaces (nets 0 and -1), one unnamed component
// under assembly 1, assemblies 0 (root, child (1, assembly)) and 1, a snapshot keyed 0.
KestMesh added() {
  KestMesh mesh(80);
  KestAssembly& root = mesh.m_assemblies.emplace_back();
  root.set_index(0);
  root.set_root(true);
  root.m_children = {{1, true}};
  root.m_part_indices = {0};
  root.m_component_indices = {0};
  KestAssembly& sub = mesh.m_assemblies.emplace_back();
  sub.set_index(1);
  sub.m_children = {{0, false}};
  KestPart& part = mesh.m_parts.emplace_back();
  part.id = 0;
  part.import_root = 0;
  part.name = "A0";
  part.component_indices = {0};
  // The part's mesh is given real links, because merging must make pointers lead into the copy and
  // not back into this mesh.
  DequeMesh& m = part.mesh;
  const int s0 = m.add_surface(0, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0);
  const int s1 = m.add_surface(0, 0, 1, 0, 0, 1, 0, 0, 0, -1, 0, 0);
  m.m_surfaces[static_cast<std::size_t>(s0)].net = 0;
  m.m_surfaces[static_cast<std::size_t>(s1)].net = -1;
  DequeFace* f = m.add_face(s0, 0, 0, Plane, -1);
  // This value and the vertex marks of 7 below are set only so that the merge can be seen to put
  // both back to -1.
  f->partner = 5;
  DequeHalfedge* h[3];
  for (int i = 0; i < 3; ++i) {
    // The corners (0, 0), (1, 1) and (2, 4) do not lie on one line, so the triangle has an area.
    m.add_vertex(i, i * i, 0)->mark = 7;
    h[i] = m.add_halfedge();
  }
  // A second loop is needed because all three halfedges must exist first: each is linked to the
  // next, and the last leads back to h[0].
  for (int i = 0; i < 3; ++i) {
    h[i]->origin = &m.m_vertices[static_cast<std::size_t>(i)];
    h[i]->face = f;
    DequeHalfedge::link_next(*h[i], *h[(i + 1) % 3]);
    m.m_vertices[static_cast<std::size_t>(i)].halfedge = h[i];
  }
  h[1]->generator = true;
  f->first = h[0];
  mesh.m_components.emplace_back(0, 1, KestMath::Transformation(), Vec3(1, 2, 3), std::nullopt);
  mesh.m_state3_meshes[0].faces.resize(1);
  mesh.m_state3_meshes[0].faces[0].component = 0;
  mesh.m_state3_meshes[0].faces[0].part = 0;
  mesh.m_state3_meshes[0].surfaces.resize(2);
  mesh.m_state3_meshes[0].surfaces[0].net = 0;
  mesh.m_state3_meshes[0].surfaces[1].net = -1;
  // The middle value is the component index and must shift with the merge. The last is a surface
  // tag and must stay 9.
  mesh.m_state3_meshes[0].special_electric_edges.insert({4, 0, 9});
  mesh.m_excluded_components = {0};
  mesh.m_invalid_parts = {0};
  mesh.m_cemented_components = {{0, 0}};
  return mesh;
}

TEST(MeshMerging, IndicesShiftIntoTheReceivingMesh) {
  KestMesh mesh = receiving(3, 2, 4);
  // Two assemblies are present, so the added snapshot's key 0 becomes 2 and lands on this one. The
  // five faces make it clear which of the two is left.
  mesh.m_state3_meshes[2].faces.resize(5);  // replaced by the merged snapshot keyed 0
  const KestMesh other = added();
  // Added indices shift by the receiver's counts: parts by 3, assemblies by 2, components by 4.
  // Nets shift by the given 10, not by a count.
  mesh.merge_mesh(nullptr, other, 10);

  ASSERT_EQ(mesh.m_parts.size(), 4u);
  const KestPart& part = mesh.m_parts[3];
  EXPECT_EQ(part.id, 3);
  EXPECT_EQ(part.import_root, 2);
  EXPECT_EQ(part.component_indices, std::vector<int>{4});
  const DequeMesh& m = part.mesh;
  EXPECT_EQ(m.m_state, 2);
  EXPECT_EQ(m.m_faces[0].part, 3);
  EXPECT_EQ(m.m_faces[0].component, 4);
  EXPECT_EQ(m.m_faces[0].partner, -1);
  EXPECT_EQ(m.m_surfaces[0].net, 10);
  // The value -1 means that there is no net, so it is not shifted. Adding 10 would have turned it
  // into net 9.
  EXPECT_EQ(m.m_surfaces[1].net, -1);
  EXPECT_EQ(m.m_surfaces[0].part, 3);
  // Links point into the copy.
  EXPECT_EQ(m.m_faces[0].first, &m.m_halfedges[0]);
  for (int i = 0; i < 3; ++i) {
    const DequeHalfedge& h = m.m_halfedges[static_cast<std::size_t>(i)];
    EXPECT_EQ(h.next, &m.m_halfedges[static_cast<std::size_t>((i + 1) % 3)]);
    EXPECT_EQ(h.prev, &m.m_halfedges[static_cast<std::size_t>((i + 2) % 3)]);
    EXPECT_EQ(h.origin, &m.m_vertices[static_cast<std::size_t>(i)]);
    EXPECT_EQ(h.face, &m.m_faces[0]);
    EXPECT_EQ(m.m_vertices[static_cast<std::size_t>(i)].halfedge, &h);
    EXPECT_EQ(m.m_vertices[static_cast<std::size_t>(i)].mark, -1);
  }
  EXPECT_TRUE(m.m_halfedges[1].generator);

  ASSERT_EQ(mesh.m_components.size(), 5u);
  const KestComponent& c = mesh.m_components[4];
  EXPECT_EQ(c.part_index, 3);
  // The component was under assembly 1 and two assemblies came before it, so its parent is now 3.
  EXPECT_EQ(c.parent_assembly, 3);
  // The missing name stays missing; the merge does not make one up.
  EXPECT_FALSE(c.name.has_value());
  EXPECT_EQ(c.aux_vector, Vec3(1, 2, 3));

  ASSERT_EQ(mesh.m_assemblies.size(), 4u);
  EXPECT_EQ(mesh.m_assemblies[2].index(), 2);
  EXPECT_TRUE(mesh.m_assemblies[2].is_root());
  EXPECT_EQ(mesh.m_assemblies[2].m_children, (std::vector<KestAssembly::Child>{{3, true}}));
  // The child is a component, so it shifts by four from 0 to 4. The assembly child of the root
  // shifts by two, from 1 to 3.
  EXPECT_EQ(mesh.m_assemblies[3].m_children, (std::vector<KestAssembly::Child>{{4, false}}));
  EXPECT_EQ(mesh.m_assemblies[2].m_part_indices, std::set<int>{3});
  EXPECT_EQ(mesh.m_assemblies[2].m_component_indices, std::set<int>{4});

  EXPECT_EQ(mesh.m_excluded_components, std::set<int>{4});
  EXPECT_EQ(mesh.m_invalid_parts, std::set<int>{3});
  // Both members of a pair are shifted, each by the component count.
  EXPECT_EQ(mesh.m_cemented_components, (std::vector<std::pair<int, int>>{{4, 4}}));

  ASSERT_EQ(mesh.m_state3_meshes.count(2), 1u);
  const PointerlessState3Mesh& snapshot = mesh.m_state3_meshes[2];
  // One face, not five or six: the merged snapshot replaces the old one under this key and is not
  // joined to it.
  ASSERT_EQ(snapshot.faces.size(), 1u);
  EXPECT_EQ(snapshot.faces[0].component, 4);
  EXPECT_EQ(snapshot.faces[0].part, 3);
  EXPECT_EQ(snapshot.surfaces[0].net, 10);
  EXPECT_EQ(snapshot.surfaces[1].net, -1);
  ASSERT_EQ(snapshot.special_electric_edges.size(), 1u);
  EXPECT_EQ(snapshot.special_electric_edges.begin()->component_index, 4);
  EXPECT_EQ(snapshot.special_electric_edges.begin()->surface_tag, 9);
  // The part component lists and global surfaces were rebuilt.
  EXPECT_EQ(mesh.m_global_surfaces.size(), 4u + 2u);
}

TEST(MeshMerging, EmptyMeshChangesNoCount) {
  KestMesh mesh = receiving(2, 1, 2);
  // There is nothing to shift, so the net offset of 3 must leave no trace.
  mesh.merge_mesh(nullptr, KestMesh(80), 3);
  EXPECT_EQ(mesh.m_parts.size(), 2u);
  EXPECT_EQ(mesh.m_components.size(), 2u);
  EXPECT_EQ(mesh.m_assemblies.size(), 1u);
  // Component 1 places part 1, so the list is the same as before the merge.
  EXPECT_EQ(mesh.m_parts[1].component_indices, std::vector<int>{1});
}

}  // namespace
