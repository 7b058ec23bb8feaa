/*
 * Checks the half-edge meshes built from one face group, from the groups of a net and from a whole
 * component, using small boxes with countable elements. The model fixture places the parts, a
 * builder copies the wanted faces, and the shared helpers then walk the links of the copy. Copies
 * of face groups are open surfaces, so their outer edges get twins without a face, while a
 * component copy keeps the element counts of its part. Elements are compared by address, so the
 * links of a copy have to point into that same copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "QuorlitexCore/src/Measure/SelectionMesh.h"
#include "QuorlitexCore/tests/MeasureModelFixture.h"

namespace {

using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using KestGeometryTest::make_box;
using QuorlitexCore::SelectionMesh;
using QuorlitexCoreTest::MeasureModel;
using QuorlitexCoreTest::measure_translation;

// Counts the half-edges that bound a face; the remaining ones are the boundary twins.
int selmesh_test_faced(const SelectionMesh& m) {
  int n = 0;
  for (const DequeHalfedge& h : m.halfedges) n += h.face != nullptr ? 1 : 0;
  return n;
}

// Every link is set, twins are mutual, face loops close both ways and every half-edge ends
// where its twin starts.
void expect_consistent(const SelectionMesh& m) {
  // The null checks come first because the later lines follow these pointers. For half-edges
  // without a face only the links and the twin are checked, not whether their loop closes.
  for (const DequeHalfedge& h : m.halfedges) {
    ASSERT_NE(h.origin, nullptr);
    ASSERT_NE(h.twin, nullptr);
    ASSERT_NE(h.next, nullptr);
    ASSERT_NE(h.prev, nullptr);
    EXPECT_EQ(h.twin->twin, &h);
    if (h.face != nullptr) {
      EXPECT_EQ(h.next->prev, &h);
      EXPECT_EQ(h.next->origin, h.twin->origin) << "half-edge " << h.id << " ends where its twin starts";
    }
  }
  for (const DequeFace& f : m.faces) {
    ASSERT_NE(f.first, nullptr);
    const DequeHalfedge* h = f.first;
    int steps = 0;
    // The step limit ends the walk if a broken next chain does not come back to its start. Loops
    // of up to 100 half-edges pass, and only the outer loop is walked here.
    do {
      EXPECT_EQ(h->face, &f);
      h = h->next;
    } while (h != f.first && ++steps < 100);
    EXPECT_LT(steps, 100);
  }
}

// An id has to equal the position in its container, counted from 0 without gaps.
template <class Elements>
void expect_ids_are_positions(const Elements& elements) {
  int i = 0;
  for (const auto& e : elements) EXPECT_EQ(e.id, i++);
}

// One square has four edges, each with two half-edges, which makes 8. Four of them bound the face
// and the other four are boundary twins.
TEST(SelectionMesh, SquareFaceGroupGivesFourVerticesEightHalfEdgesOneFace) {
  MeasureModel model;
  const int c = model.add(make_box(Vec3(0, 0, 0), Vec3(2, 2, 2), FaceStyle::Polygons));
  const SelectionMesh m = QuorlitexCore::surface_mesh(model.mesh, model.brep(c, 1));
  EXPECT_EQ(m.vertices.size(), 4u);
  EXPECT_EQ(m.halfedges.size(), 8u);
  EXPECT_EQ(m.faces.size(), 1u);
  EXPECT_EQ(selmesh_test_faced(m), 4);
  // A face copied from a group carries no surface index, unlike one in a component copy, which
  // keeps that of its part.
  EXPECT_EQ(m.faces[0].surface, -1);
  EXPECT_EQ(m.faces[0].surface_type, KestGeometry::Plane);
  EXPECT_NEAR(m.faces[0].normal.z, 1.0, 1e-12);
  expect_consistent(m);
  // The boundary twins form the reversed loop.
  const DequeHalfedge* t = m.faces[0].first->twin;
  EXPECT_EQ(t->face, nullptr);
  EXPECT_EQ(t->next->next->next->next, t);
}

// A square side split into two triangles has four outer edges and one diagonal, so 5 edges give 10
// half-edges over 4 vertices.
TEST(SelectionMesh, AdjacentFacesOfOneGroupShareTheirCommonEdge) {
  MeasureModel model;
  const int c = model.add(make_box(Vec3(0, 0, 0), Vec3(2, 2, 2), FaceStyle::Triangles));
  const SelectionMesh m = QuorlitexCore::surface_mesh(model.mesh, model.brep(c, 0));
  ASSERT_EQ(m.faces.size(), 2u);
  EXPECT_EQ(m.vertices.size(), 4u);
  EXPECT_EQ(m.halfedges.size(), 10u);
  int shared = 0;
  for (const DequeHalfedge& h : m.halfedges)
    if (h.face != nullptr && h.twin->face != nullptr) {
      EXPECT_NE(h.face, h.twin->face);
      ++shared;
    }
  // The diagonal is counted once from each side, hence 2 for a single shared edge.
  EXPECT_EQ(shared, 2);
  expect_consistent(m);
}

// The part, its component and the global surface entry are put together by hand, so that global
// surface 0 leads to the one face with the hole. Four outer and four inner edges give 8 vertices
// and 16 half-edges.
TEST(SelectionMesh, HoleBecomesAnInnerLoopWithItsOwnElements) {
  MeasureModel model;
  KestGeometry::KestPart& part = model.mesh.m_parts.emplace_back();
  part.id = 0;
  KestGeometryTest::make_quad_with_hole(part.mesh);
  // The surface is added only if the helper made none, since the next line needs an entry at index
  // 0.
  if (part.mesh.m_surfaces.empty()) part.mesh.m_surfaces.emplace_back();
  part.mesh.m_surfaces[0].faces = {0};
  model.mesh.m_components.emplace_back().part_index = 0;
  model.mesh.m_global_surfaces.emplace_back(0, 0);

  const SelectionMesh m = QuorlitexCore::surface_mesh(model.mesh, 0);
  ASSERT_EQ(m.faces.size(), 1u);
  ASSERT_EQ(m.faces[0].inner_loops.size(), 1u);
  EXPECT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.halfedges.size(), 16u);
  std::set<const void*> outer;
  const DequeHalfedge* h = m.faces[0].first;
  do {
    outer.insert(h->origin);
    h = h->next;
  } while (h != m.faces[0].first);
  const DequeHalfedge* inner = m.faces[0].inner_loops[0];
  h = inner;
  int count = 0;
  do {
    // The hole may not share a vertex with the outer loop, yet its half-edges must name the same
    // face.
    EXPECT_EQ(outer.count(h->origin), 0u);
    EXPECT_EQ(h->face, &m.faces[0]);
    h = h->next;
    ++count;
  } while (h != inner && count < 10);
  EXPECT_EQ(count, 4);
  expect_consistent(m);
}

// Both components place part 0, the second one shifted by 10 along x. The copies must not be
// merged through their common part: face 0 stays within x 0 to 1, face 1 within 10 to 11, and no
// twin links the two.
TEST(SelectionMesh, NetOverAPartPlacedTwiceGivesTwoDisjointCopies) {
  MeasureModel model;
  const int a = model.add(make_box(Vec3(0, 0, 0), Vec3(1, 1, 1), FaceStyle::Polygons));
  const int b = model.place_again(0, measure_translation(10, 0, 0));
  const SelectionMesh m = QuorlitexCore::electric_net_mesh(model.mesh, {model.brep(a, 1), model.brep(b, 1)});
  ASSERT_EQ(m.faces.size(), 2u);
  EXPECT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.halfedges.size(), 16u);
  for (int f = 0; f < 2; ++f) {
    const DequeHalfedge* h = m.faces[static_cast<std::size_t>(f)].first;
    do {
      EXPECT_EQ(h->twin->face == nullptr || h->twin->face == h->face, true);
      const double x = h->origin->position.x;
      EXPECT_TRUE(f == 0 ? (x >= 0 && x <= 1) : (x >= 10 && x <= 11)) << "face " << f << " x " << x;
      h = h->next;
    } while (h != m.faces[static_cast<std::size_t>(f)].first);
  }
  expect_consistent(m);
}

// The order of the two placements shows in the result. The corner (1, 2, 3) first moves to (2, 2,
// 3) and then turns and rises to (-2, 2, 8); with the assembly applied first it would end at (-1,
// 2 - 1, 8).
TEST(SelectionMesh, ComponentCopyIsPlacedByComponentThenAssembly) {
  MeasureModel model;
  const int c = model.add(make_box(Vec3(0, 0, 0), Vec3(1, 2, 3), FaceStyle::Polygons), measure_translation(1, 0, 0));
  KestGeometry::KestAssembly& assembly = model.mesh.m_assemblies.emplace_back();
  // Quarter turn about z, then up by 5.
  KestMath::Transformation& t = assembly.transformation_mutable();
  t(0, 0) = 0;
  t(0, 1) = -1;
  t(1, 0) = 1;
  t(1, 1) = 0;
  t(2, 3) = 5;
  model.mesh.m_components[static_cast<std::size_t>(c)].parent_assembly = 0;

  const SelectionMesh m = QuorlitexCore::component_mesh(model.mesh, c);
  const auto& part = model.mesh.m_parts[0].mesh;
  ASSERT_EQ(m.vertices.size(), part.m_vertices.size());
  ASSERT_EQ(m.halfedges.size(), part.m_halfedges.size());
  ASSERT_EQ(m.faces.size(), part.m_faces.size());
  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    const Vec3& p = part.m_vertices[i].position;
    const Vec3& w = m.vertices[i].position;
    EXPECT_DOUBLE_EQ(w.x, -p.y);
    EXPECT_DOUBLE_EQ(w.y, p.x + 1);
    EXPECT_DOUBLE_EQ(w.z, p.z + 5);
  }
  for (std::size_t i = 0; i < m.faces.size(); ++i) {
    // Normals take the turn but neither of the shifts, so (1, 0, 0) becomes (0, 1, 0).
    const Vec3& n = part.m_faces[i].normal;
    EXPECT_DOUBLE_EQ(m.faces[i].normal.x, -n.y);
    EXPECT_DOUBLE_EQ(m.faces[i].normal.y, n.x);
    EXPECT_DOUBLE_EQ(m.faces[i].normal.z, n.z);
    EXPECT_EQ(m.faces[i].surface, part.m_faces[i].surface);
  }
  expect_consistent(m);
}

// The builds are stored as functions and run inside the loop, so that a failure is reported under
// the name of its case. A surface index of -1, or an index beyond its table, must give an empty
// mesh; 7 is such an index because only two components exist.
TEST(SelectionMesh, EveryBuilderNumbersElementsByPositionAndIgnoresUnknownIndices) {
  MeasureModel model;
  const int a = model.add(make_box(Vec3(0, 0, 0), Vec3(1, 1, 1), FaceStyle::Triangles));
  const int b = model.place_again(0, measure_translation(0, 5, 0));
  struct Case {
    std::string name;
    std::function<SelectionMesh()> build;
    bool empty;
  };
  const std::vector<Case> cases = {
      {"surface", [&] { return QuorlitexCore::surface_mesh(model.mesh, model.brep(b, 3)); }, false},
      {"component", [&] { return QuorlitexCore::component_mesh(model.mesh, b); }, false},
      {"net", [&] { return QuorlitexCore::electric_net_mesh(model.mesh, {model.brep(a, 0), model.brep(b, 2), model.brep(b, 3)}); }, false},
      {"surface -1", [&] { return QuorlitexCore::surface_mesh(model.mesh, -1); }, true},
      {"surface past the table", [&] { return QuorlitexCore::surface_mesh(model.mesh, 1000); }, true},
      {"component past the table", [&] { return QuorlitexCore::component_mesh(model.mesh, 7); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SelectionMesh m = c.build();
    EXPECT_EQ(m.empty(), c.empty);
    expect_ids_are_positions(m.vertices);
    expect_ids_are_positions(m.halfedges);
    expect_ids_are_positions(m.faces);
    if (!c.empty) expect_consistent(m);
  }
}

}  // namespace
