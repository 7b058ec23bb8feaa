// Building a part mesh from its source triangles (twins, open and multi-fold edges handed to
// the repair record, orientation) and compacting it after edits.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/PartMeshFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

int twin_id(const DequeHalfedge& h) { return h.twin != nullptr ? h.twin->id : -1; }

std::vector<int> fan_ids(const FoldFan& fan) {
  std::vector<int> ids;
  for (const FoldFanEntry& e : fan) ids.push_back(e.halfedge != nullptr ? e.halfedge->id : -1);
  return ids;
}

// The face normal points away from the body's centre and agrees with its loop's winding.
void expect_outward(const DequeMesh& mesh, const Vec3& centre) {
  for (const DequeFace& f : mesh.m_faces) {
    const Vec3 corner = f.first->origin->position;
    EXPECT_GT(Vec3::dot(f.normal, corner - centre), 0.0) << "face " << f.id;
    EXPECT_GT(Vec3::dot(f.normal, loop_normal(*f.first)), 0.99) << "face " << f.id;
  }
}

void check_inside_out_cube(const PartSourceMesh& source);

constexpr std::uint64_t kRecordedSoupDigest = 3307304771131599567ull;

TEST(PartMeshBuild, CubeFromSourceValidatesAndConsolidatesToTwelveFaces) {
  const PartSourceMesh source = part_source(make_cube(2.0), 3);
  DequeMesh mesh;
  MeshDoctor doctor;
  ASSERT_EQ(mesh.initialize_from_body(source, doctor, 7), 0);
  EXPECT_TRUE(mesh.m_initialized);
  EXPECT_EQ(mesh.m_state, 0);
  EXPECT_EQ(mesh.m_default_attribute, 7);
  EXPECT_EQ(mesh.m_faces.size(), 12u);
  EXPECT_EQ(mesh.m_halfedges.size(), 36u);
  EXPECT_TRUE(open_halfedges(mesh).empty());
  EXPECT_TRUE(doctor.m_edge_zipper.m_open_edges.empty());
  EXPECT_TRUE(doctor.m_multi_fold_resolver.m_unpaired_halfedges.empty());
  EXPECT_EQ(mesh.validate(), 0);
  expect_outward(mesh, Vec3(1, 1, 1));
  for (const DequeFace& f : mesh.m_faces) {
    EXPECT_EQ(f.part, 3);
    EXPECT_EQ(f.component, -1);
    EXPECT_EQ(f.attribute, 7);  // the triangles carry no tag of their own
  }
  for (const BrepSurfaceData& s : mesh.m_surfaces) {
    EXPECT_EQ(s.local_index, s.index);
    EXPECT_EQ(s.part, 3);
  }

  EXPECT_EQ(mesh.internal_consolidation(1, 0), 0);
  EXPECT_EQ(mesh.m_faces.size(), 12u);
  EXPECT_EQ(mesh.m_vertices.size(), 8u);
  EXPECT_EQ(mesh.validate(), 0);
  EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
}

TEST(PartMeshBuild, InsideOutCubeIsTurnedOutward) {
  for (bool stray_point : {false, true}) {
    SCOPED_TRACE(stray_point);
    PartSourceMesh source = inside_out(part_source(make_cube(2.0)));
    // A point used by no triangle beyond every corner must not take the corners' votes.
    if (stray_point) source.points.emplace_back(50, 50, 50);
    check_inside_out_cube(source);
  }
}

void check_inside_out_cube(const PartSourceMesh& source) {
  DequeMesh mesh;
  MeshDoctor doctor;
  ASSERT_EQ(mesh.initialize_from_body(source, doctor, -1), 0);
  EXPECT_EQ(mesh.validate(), 0);
  expect_outward(mesh, Vec3(1, 1, 1));
  // Plane normals point out again, and every face starts its own list of outgoing
  // half-edges at its (new) origin.
  for (const BrepSurfaceData& s : mesh.m_surfaces) {
    EXPECT_GT(Vec3::dot(s.axis, s.origin - Vec3(1, 1, 1)), 0.0) << "surface " << s.index;
  }
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    EXPECT_EQ(mesh.m_vertex_outgoing[static_cast<std::size_t>(h.origin->id)].count(h.id), 1u);
  }
  EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
}

TEST(PartMeshBuild, CubeMissingOneTriangleReportsItsOpenEdges) {
  PartSourceMesh source = part_source(make_cube(1.0));
  const SourceTriangle removed = source.triangles.back();
  source.triangles.pop_back();
  DequeMesh mesh;
  MeshDoctor doctor;
  ASSERT_EQ(mesh.initialize_from_body(source, doctor, -1), 0);

  const std::vector<int> open = open_halfedges(mesh);
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(doctor.m_edge_zipper.m_open_edges, std::set<int>(open.begin(), open.end()));
  EXPECT_EQ(doctor.m_multi_fold_resolver.m_unpaired_halfedges,
            std::set<int>(open.begin(), open.end()));
  EXPECT_EQ(doctor.m_edge_zipper.m_open_vertices,
            std::set<int>(removed.vertices.begin(), removed.vertices.end()));
  EXPECT_EQ(mesh.validate(), 55);  // missing twins are reported, never followed
}

TEST(PartMeshBuild, EdgeGroupsGoToTheRepairRecord) {
  // Triangles around the edge 0-1 with apexes 2.. at growing heights.
  const std::vector<Vec3> points = {Vec3(0, 0, 0),    Vec3(1, 0, 0),   Vec3(0.5, 1, 0),
                                    Vec3(0.5, -1, 0), Vec3(0.5, 0, 2), Vec3(0.5, 0, -3),
                                    Vec3(0.5, 4, 4),  Vec3(9, 9, 9)};
  struct Case {
    const char* name;
    std::vector<std::array<int, 3>> triangles;
    std::size_t open;
    std::size_t three_fold, four_fold, high_fold, misoriented;
  };
  const std::vector<Case> cases = {
      {"two triangles sharing an edge", {{0, 1, 2}, {1, 0, 3}}, 4, 0, 0, 0, 0},
      {"same direction", {{0, 1, 2}, {0, 1, 3}}, 4, 0, 0, 0, 1},
      {"three on an edge", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, 6, 1, 0, 0, 0},
      {"four on an edge", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}}, 8, 0, 1, 0, 0},
      {"five on an edge", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}, {0, 1, 6}}, 10, 0, 0, 1, 0},
      // The three-fold edge 6-7 has the largest vertex pair: the last group of the sort.
      {"three on the last edge", {{0, 6, 7}, {7, 6, 1}, {6, 7, 2}}, 6, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    MeshDoctor doctor;
    ASSERT_EQ(mesh.initialize_from_body(triangle_source(points, c.triangles), doctor, -1), 0);
    const MultiFoldEdgeResolver& r = doctor.m_multi_fold_resolver;
    EXPECT_EQ(doctor.m_edge_zipper.m_open_edges.size(), c.open);
    EXPECT_EQ(r.m_three_fold_edges.size(), c.three_fold);
    EXPECT_EQ(r.m_four_fold_edges.size(), c.four_fold);
    EXPECT_EQ(r.m_high_fold_edges.size(), c.high_fold);
    EXPECT_EQ(r.m_two_fold_pairs.size(), c.misoriented);
    for (const std::vector<FoldFan>* list : {&r.m_three_fold_edges, &r.m_four_fold_edges}) {
      for (const FoldFan& fan : *list) {
        for (const FoldFanEntry& e : fan) {
          EXPECT_EQ(e.halfedge->twin, nullptr);
          EXPECT_EQ(r.m_unpaired_halfedges.count(e.halfedge->id), 1u);
        }
      }
    }
  }
}

TEST(PartMeshBuild, OpenEdgesOfTwoTrianglesAndTheirVertices) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 1, 0),
                                    Vec3(0.5, -1, 0)};
  DequeMesh mesh;
  MeshDoctor doctor;
  ASSERT_EQ(mesh.initialize_from_body(triangle_source(points, {{0, 1, 2}, {1, 0, 3}}), doctor, -1),
            0);
  // Half-edge 0 (0 -> 1) and half-edge 3 (1 -> 0) are the shared edge.
  EXPECT_EQ(twin_id(mesh.m_halfedges[0]), 3);
  EXPECT_EQ(twin_id(mesh.m_halfedges[3]), 0);
  EXPECT_EQ(doctor.m_edge_zipper.m_open_edges, (std::set<int>{1, 2, 4, 5}));
  EXPECT_EQ(doctor.m_edge_zipper.m_open_vertices, (std::set<int>{0, 1, 2, 3}));
  EXPECT_TRUE(doctor.m_multi_fold_resolver.m_two_fold_pairs.empty());
}

TEST(PartMeshBuild, MisorientedPairIsRecordedNotOpened) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 1, 0),
                                    Vec3(0.5, -1, 0)};
  DequeMesh mesh;
  MeshDoctor doctor;
  ASSERT_EQ(mesh.initialize_from_body(triangle_source(points, {{0, 1, 2}, {0, 1, 3}}), doctor, -1),
            0);
  const MultiFoldEdgeResolver& r = doctor.m_multi_fold_resolver;
  ASSERT_EQ(r.m_two_fold_pairs.size(), 1u);
  EXPECT_EQ(r.m_two_fold_pairs[0], std::make_pair(0, 3));
  EXPECT_EQ(doctor.m_edge_zipper.m_open_edges.count(0), 0u);
  EXPECT_EQ(doctor.m_edge_zipper.m_open_edges.count(3), 0u);
  EXPECT_EQ(r.m_unpaired_halfedges.count(0) + r.m_unpaired_halfedges.count(3), 2u);
}

TEST(PartMeshBuild, FoldGroupsAreOrderedByIdWithinEqualKeys) {
  // Five triangles on the edge 0-1; the sort must pair them in half-edge id order whatever
  // the sort algorithm does with equal keys.
  const std::vector<Vec3> points = {Vec3(0, 0, 0),    Vec3(1, 0, 0),   Vec3(0.5, 1, 0),
                                    Vec3(0.5, -1, 0), Vec3(0.5, 0, 1), Vec3(0.5, 0, -1),
                                    Vec3(0.5, 1, 1)};
  const std::vector<std::array<int, 3>> triangles = {
      {0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}, {0, 1, 6}};
  DequeMesh mesh;
  MeshDoctor doctor;
  ASSERT_EQ(mesh.initialize_from_body(triangle_source(points, triangles), doctor, -1), 0);
  // The edge half-edges are 0, 3, 6, 9, 12: each paired with the next, the last with the one
  // before it.
  EXPECT_EQ(twin_id(mesh.m_halfedges[0]), 3);
  EXPECT_EQ(twin_id(mesh.m_halfedges[3]), 6);
  EXPECT_EQ(twin_id(mesh.m_halfedges[6]), 9);
  EXPECT_EQ(twin_id(mesh.m_halfedges[9]), 12);
  EXPECT_EQ(twin_id(mesh.m_halfedges[12]), 9);
  ASSERT_EQ(doctor.m_multi_fold_resolver.m_high_fold_edges.size(), 1u);
  // Equal apex heights (1, 1, 1, 1, sqrt 2) keep the id order.
  EXPECT_EQ(fan_ids(doctor.m_multi_fold_resolver.m_high_fold_edges[0]),
            (std::vector<int>{0, 3, 6, 9, 12}));
}

TEST(PartMeshBuild, BoxBuiltTwiceGivesIdenticalIds) {
  // A box with one side doubled: its edges carry three faces.
  PartSourceMesh source = part_source(make_box(Vec3(0, 0, 0), Vec3(3, 2, 1)));
  for (int i = 0; i < 2; ++i)
    source.triangles.push_back(source.triangles[static_cast<std::size_t>(i)]);
  auto build = [&](DequeMesh& mesh, MeshDoctor& doctor) {
    ASSERT_EQ(mesh.initialize_from_body(source, doctor, -1), 0);
  };
  DequeMesh a, b;
  MeshDoctor da, db;
  build(a, da);
  build(b, db);
  ASSERT_EQ(a.m_halfedges.size(), b.m_halfedges.size());
  for (std::size_t i = 0; i < a.m_halfedges.size(); ++i) {
    const DequeHalfedge& x = a.m_halfedges[i];
    const DequeHalfedge& y = b.m_halfedges[i];
    EXPECT_EQ(twin_id(x), twin_id(y));
    EXPECT_EQ(x.origin->id, y.origin->id);
    EXPECT_EQ(x.next->id, y.next->id);
  }
  for (std::size_t i = 0; i < a.m_vertices.size(); ++i) {
    EXPECT_EQ(a.m_vertices[i].halfedge->id, b.m_vertices[i].halfedge->id);
  }
  const MultiFoldEdgeResolver& ra = da.m_multi_fold_resolver;
  const MultiFoldEdgeResolver& rb = db.m_multi_fold_resolver;
  ASSERT_EQ(ra.m_three_fold_edges.size(), rb.m_three_fold_edges.size());
  EXPECT_FALSE(ra.m_three_fold_edges.empty());
  for (std::size_t i = 0; i < ra.m_three_fold_edges.size(); ++i) {
    EXPECT_EQ(fan_ids(ra.m_three_fold_edges[i]), fan_ids(rb.m_three_fold_edges[i]));
  }
  EXPECT_EQ(ra.m_two_fold_pairs, rb.m_two_fold_pairs);
  EXPECT_EQ(da.m_edge_zipper.m_open_edges, db.m_edge_zipper.m_open_edges);
}

TEST(PartMeshBuild, UnusedPointsTagsAndSurfaceBookkeeping) {
  PartSourceMesh source = part_source(make_cylinder(1.0, 2.0, 8), 4);
  source.points.emplace_back(50, 50, 50);  // used by no triangle
  source.triangles[0].tag = 9;
  source.triangles[1].tag = -3;
  DequeMesh mesh;
  MeshDoctor doctor;
  ASSERT_EQ(mesh.initialize_from_body(source, doctor, 5), 0);
  const int unused = static_cast<int>(source.points.size()) - 1;
  EXPECT_EQ(mesh.m_deleted_vertices, std::set<int>{unused});
  EXPECT_EQ(mesh.m_vertices.back().halfedge, nullptr);
  EXPECT_TRUE(mesh.m_vertex_outgoing.back().empty());
  EXPECT_EQ(mesh.m_faces[0].attribute, 9);
  EXPECT_EQ(mesh.m_faces[1].attribute, 5);
  EXPECT_EQ(mesh.validate(), 0);
  for (const BrepSurfaceData& s : mesh.m_surfaces) {
    EXPECT_EQ(s.part, 4);
    EXPECT_EQ(s.component, -1);
    EXPECT_EQ(mesh.m_surface_frames.count(s.index), s.type == Cylinder ? 1u : 0u);
  }
  // Each vertex's outgoing half-edge is the last triangle corner that reached it.
  for (const DequeVertex& v : mesh.m_vertices) {
    if (v.halfedge == nullptr) continue;
    EXPECT_EQ(v.halfedge->id, *mesh.m_vertex_outgoing[static_cast<std::size_t>(v.id)].rbegin());
  }
}

TEST(PartMeshBuild, VertexIndexOutsideThePointsFails) {
  for (int bad : {8, 100, -1}) {
    SCOPED_TRACE(bad);
    PartSourceMesh source = part_source(make_cube(1.0));
    source.triangles[5].vertices[1] = bad;
    DequeMesh mesh;
    MeshDoctor doctor;
    doctor.m_edge_zipper.m_open_edges = {42};  // the doctor must stay untouched
    EXPECT_EQ(mesh.initialize_from_body(source, doctor, -1), -1);
    EXPECT_FALSE(mesh.m_initialized);
    EXPECT_EQ(doctor.m_edge_zipper.m_open_edges, std::set<int>{42});
  }
}

// Everything the build derives from the edge sort, folded into one number: twins, origins,
// outgoing sets, open edges and vertices, and the repair record's lists in their order.
std::uint64_t build_digest(const DequeMesh& mesh, const MeshDoctor& doctor) {
  std::uint64_t hash = 1469598103934665603ull;
  const auto add = [&hash](long long value) {
    for (int i = 0; i < 8; ++i) {
      hash ^= static_cast<std::uint64_t>(value >> (8 * i)) & 0xFFu;
      hash *= 1099511628211ull;
    }
  };
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    add(twin_id(h));
    add(h.origin->id);
    add(h.next->id);
  }
  for (const DequeVertex& v : mesh.m_vertices) add(v.halfedge != nullptr ? v.halfedge->id : -1);
  for (const std::set<int>& out : mesh.m_vertex_outgoing) {
    add(-2);
    for (int id : out) add(id);
  }
  const MultiFoldEdgeResolver& r = doctor.m_multi_fold_resolver;
  for (const auto* list : {&r.m_three_fold_edges, &r.m_four_fold_edges, &r.m_high_fold_edges}) {
    add(-3);
    for (const FoldFan& fan : *list) {
      add(-4);
      for (int id : fan_ids(fan)) add(id);
    }
  }
  for (const auto& [a, b] : r.m_two_fold_pairs) {
    add(a);
    add(b);
  }
  for (const std::set<int>* ids : {&r.m_unpaired_halfedges, &doctor.m_edge_zipper.m_open_edges,
                                   &doctor.m_edge_zipper.m_open_vertices}) {
    add(-5);
    for (int id : *ids) add(id);
  }
  return hash;
}

// A soup of triangles over few points: edges carried by one to many faces, in both
// directions, so that every branch of the builder and the order of its records are taken.
PartSourceMesh scrambled_soup() {
  std::vector<Vec3> points;
  for (int i = 0; i < 30; ++i)
    points.emplace_back(std::cos(i * 0.7) * (1 + i % 4), std::sin(i * 1.3) * 2, (i % 5) * 0.5);
  std::vector<std::array<int, 3>> triangles;
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % 30);
  };
  while (triangles.size() < 400) {
    const int a = next(), b = next(), c = next();
    if (a != b && b != c && a != c) triangles.push_back({a, b, c});
  }
  return triangle_source(points, triangles);
}

TEST(PartMeshBuild, ScrambledSoupGivesTheRecordedResult) {
  const PartSourceMesh source = scrambled_soup();
  DequeMesh mesh;
  MeshDoctor doctor;
  ASSERT_EQ(mesh.initialize_from_body(source, doctor, -1), 0);
  const MultiFoldEdgeResolver& r = doctor.m_multi_fold_resolver;
  EXPECT_FALSE(r.m_three_fold_edges.empty());
  EXPECT_FALSE(r.m_four_fold_edges.empty());
  EXPECT_FALSE(r.m_high_fold_edges.empty());
  EXPECT_FALSE(r.m_two_fold_pairs.empty());
  EXPECT_FALSE(doctor.m_edge_zipper.m_open_edges.empty());
  // Recorded from the builder that sorted all keys with one comparison sort.
  EXPECT_EQ(build_digest(mesh, doctor), kRecordedSoupDigest);
}

TEST(PartMeshBuild, FailedBuildKeepsTheOutgoingSetsMadeSoFar) {
  PartSourceMesh source = part_source(make_cube(1.0));
  source.triangles[5].vertices[1] = 100;
  DequeMesh mesh;
  MeshDoctor doctor;
  ASSERT_EQ(mesh.initialize_from_body(source, doctor, -1), -1);
  // Half-edges 0 .. 15 were made: triangles 0-4 and the first corner of triangle 5.
  decltype(mesh.m_vertex_outgoing) expected(source.points.size());
  for (int h = 0; h < 16; ++h)
    expected[static_cast<std::size_t>(source.triangles[static_cast<std::size_t>(h / 3)]
                                          .vertices[static_cast<std::size_t>(h % 3)])]
        .insert(h);
  EXPECT_EQ(mesh.m_vertex_outgoing, expected);
}

// ---------------------------------------------------------------------------------------
// Consolidation

// A cube built from source and then edited: some elements deleted.
struct BuiltCube {
  DequeMesh mesh;
  MeshDoctor doctor;
  explicit BuiltCube(PartSourceMesh source) {
    if (mesh.initialize_from_body(source, doctor, 2) != 0) throw std::runtime_error("build");
  }
};

TEST(PartMeshConsolidation, DropsDeletedVerticesAndRenumbersInOrder) {
  // Point 1 is used by no triangle: vertices 2 and 3 become 1 and 2.
  PartSourceMesh source = part_source(make_tetrahedron());
  source.points.insert(source.points.begin() + 1, Vec3(7, 7, 7));
  for (SourceTriangle& t : source.triangles) {
    for (int& v : t.vertices) v = v >= 1 ? v + 1 : v;
  }
  BuiltCube built(source);
  DequeMesh& mesh = built.mesh;
  ASSERT_EQ(mesh.m_deleted_vertices, std::set<int>{1});
  ASSERT_EQ(mesh.internal_consolidation(1, 0), 0);
  ASSERT_EQ(mesh.m_vertices.size(), 4u);
  const std::vector<Vec3> expected = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh.m_vertices[i].id, static_cast<int>(i));
    EXPECT_EQ((mesh.m_vertices[i].position - expected[i]).length(), 0.0) << i;
  }
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
  // Each vertex ends with the highest-numbered half-edge leaving it.
  for (const DequeVertex& v : mesh.m_vertices) {
    int highest = -1;
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      if (h.origin == &v) highest = h.id;
    }
    EXPECT_EQ(v.halfedge->id, highest);
  }
  EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
}

TEST(PartMeshConsolidation, FacelessSurfacesAreDroppedOrKept) {
  // An empty surface record at index 3: faces on the cube's surface 4 (now 5) move to 4
  // unless faceless surfaces are kept.
  PartSourceMesh source = part_source(make_cube(1.0));
  AnalyticalSurfaceData empty;
  empty.type = Plane;
  source.surfaces.insert(source.surfaces.begin() + 3, empty);
  for (std::size_t j = 0; j < source.surfaces.size(); ++j) {
    source.surfaces[j].index = static_cast<int>(j);
  }
  for (SourceTriangle& t : source.triangles) {
    if (t.surface >= 3) ++t.surface;
  }
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    BuiltCube built(source);
    DequeMesh& mesh = built.mesh;
    std::vector<int> face_on_five;
    for (const DequeFace& f : mesh.m_faces) {
      if (f.surface == 5) face_on_five.push_back(f.id);
    }
    ASSERT_EQ(face_on_five.size(), 2u);
    ASSERT_EQ(mesh.internal_consolidation(1, keep), 0);
    EXPECT_EQ(mesh.m_surfaces.size(), keep ? 7u : 6u);
    EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(face_on_five[0])].surface, keep ? 5 : 4);
    for (std::size_t j = 0; j < mesh.m_surfaces.size(); ++j) {
      EXPECT_EQ(mesh.m_surfaces[j].index, static_cast<int>(j));
      for (int f : mesh.m_surfaces[j].faces) {
        EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(f)].surface, static_cast<int>(j));
      }
    }
  }
}

TEST(PartMeshConsolidation, CylinderFramesFollowTheirSurfaceOnlyWhenKept) {
  // An empty surface at index 0 puts the mantle at 3; dropping it moves the mantle to 2.
  PartSourceMesh source = part_source(make_cylinder(1.0, 1.0, 8));
  source.surfaces.insert(source.surfaces.begin(), AnalyticalSurfaceData());
  for (std::size_t j = 0; j < source.surfaces.size(); ++j) {
    source.surfaces[j].index = static_cast<int>(j);
  }
  for (SourceTriangle& t : source.triangles) ++t.surface;
  for (int keep_frames : {1, 0}) {
    SCOPED_TRACE(keep_frames);
    BuiltCube built(source);
    DequeMesh& mesh = built.mesh;
    ASSERT_EQ(mesh.m_surfaces[3].type, Cylinder);
    ASSERT_EQ(mesh.m_surface_frames.count(3), 1u);
    ASSERT_EQ(mesh.internal_consolidation(keep_frames, 0), 0);
    ASSERT_EQ(mesh.m_surfaces[2].type, Cylinder);
    if (keep_frames) {
      ASSERT_EQ(mesh.m_surface_frames.count(2), 1u);
      EXPECT_EQ(mesh.m_surface_frames.count(3), 0u);
      EXPECT_EQ(mesh.m_surface_frames.at(2).surface, &mesh.m_surfaces[2]);
      EXPECT_EQ(mesh.m_surface_frames.at(2).mesh, &mesh);
    } else {
      // Left under the old index, which names no surface any more.
      ASSERT_EQ(mesh.m_surface_frames.count(3), 1u);
      EXPECT_EQ(mesh.m_surface_frames.at(3).surface, nullptr);
    }
  }
}

// With every surface kept, the frames of cylinder surfaces stay under their indices, pointing
// at their surfaces, and every other frame goes: whether the frames of a cylinder part (mantle
// at 2) stay in their map or move to a new one.
struct KeptFramesCase {
  const char* name;
  std::size_t faceless_cylinders;  // appended, each with a frame of its own
  std::vector<int> stray_frames;   // further frame keys that name no cylinder surface
};

void PrintTo(const KeptFramesCase& c, std::ostream* os) { *os << c.name; }

class ConsolidationKeepingSurfaces : public ::testing::TestWithParam<KeptFramesCase> {};

TEST_P(ConsolidationKeepingSurfaces, KeepsTheFramesOfCylinderSurfacesOnly) {
  const KeptFramesCase& c = GetParam();
  BuiltCube built(part_source(make_cylinder(1.0, 1.0, 8)));
  DequeMesh& mesh = built.mesh;
  ASSERT_EQ(mesh.m_surfaces[2].type, Cylinder);
  const BrepSurfaceData mantle = mesh.m_surfaces[2];
  for (std::size_t k = 0; k < c.faceless_cylinders; ++k) {
    BrepSurfaceData copy = mantle;
    copy.faces.clear();
    copy.index = static_cast<int>(mesh.m_surfaces.size());
    mesh.m_surfaces.push_back(copy);
    mesh.m_surface_frames.emplace(copy.index, SurfaceFrame());
  }
  for (const int key : c.stray_frames) mesh.m_surface_frames.emplace(key, SurfaceFrame());
  // Frames pointing nowhere are pointed at their surfaces.
  for (auto& [key, frame] : mesh.m_surface_frames) {
    frame.surface = nullptr;
    frame.mesh = nullptr;
  }
  ASSERT_EQ(mesh.internal_consolidation(1, 1), 0);
  std::set<int> expected{2};
  for (std::size_t k = 0; k < c.faceless_cylinders; ++k) expected.insert(static_cast<int>(3 + k));
  std::set<int> keys;
  for (const auto& [key, frame] : mesh.m_surface_frames) {
    keys.insert(key);
    ASSERT_TRUE(KestUtil::in_range(key, mesh.m_surfaces.size())) << key;
    EXPECT_EQ(frame.surface, &mesh.m_surfaces[static_cast<std::size_t>(key)]) << key;
    EXPECT_EQ(frame.mesh, &mesh) << key;
  }
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(mesh.m_surfaces.size(), 3 + c.faceless_cylinders);
}

const KeptFramesCase kKeptFramesCases[] = {
    {"MantleOnly", 0, {}},
    {"FrameOnAPlaneGoes", 0, {0}},
    {"FramesBeyondTheSurfacesGo", 0, {-1, 3, 99}},
    // Enough surfaces and frames to be renumbered on all threads.
    {"ManyFacelessCylinders", 9000, {}},
    {"ManyFacelessCylindersAndAStrayFrame", 9000, {1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConsolidationKeepingSurfaces,
                         ::testing::ValuesIn(kKeptFramesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PartMeshConsolidation, LinksRelationsAndSpecialEdgesAreRewritten) {
  BuiltCube built(part_source(make_cube(1.0)));
  DequeMesh& mesh = built.mesh;
  // A one-sided relation and a partner face that does not survive.
  mesh.m_halfedges[4].related.insert(20);
  mesh.m_faces[1].partner = 99;
  mesh.m_faces[2].partner = 5;
  mesh.m_special_electric_edges.emplace(7, 3, 1);
  ASSERT_EQ(mesh.internal_consolidation(1, 0), 0);
  EXPECT_TRUE(mesh.m_halfedges[4].related.empty());
  EXPECT_EQ(mesh.m_faces[1].partner, -1);
  EXPECT_EQ(mesh.m_faces[2].partner, 5);
  ASSERT_EQ(mesh.m_special_electric_edges.size(), 1u);
  EXPECT_EQ(mesh.m_special_electric_edges.begin()->halfedge_id, 7);
  EXPECT_EQ(mesh.m_special_electric_edges.begin()->component_index, 3);
}

TEST(PartMeshConsolidation, ResultCodes) {
  struct Case {
    const char* name;
    void (*edit)(DequeMesh&);
    int code;
    std::size_t faces_after;
  };
  const std::vector<Case> cases = {
      {"no edit", [](DequeMesh&) {}, 0, 12},
      {"all faces deleted",
       [](DequeMesh& m) {
         for (const DequeFace& f : m.m_faces) m.m_deleted_faces.insert(f.id);
       },
       0, 0},
      {"a face loop that runs into a cycle",
       [](DequeMesh& m) { m.m_faces[0].first->prev->next = m.m_faces[0].first->next; }, -1, 12},
      {"an inner loop that is the outer loop",
       [](DequeMesh& m) { m.m_faces[0].inner_loops.push_back(m.m_faces[0].first); }, 4123, 12},
      // An inner-loop start that was deleted cannot be numbered: a failure, never read as
      // half-edge 0.
      {"an inner-loop start that was deleted",
       [](DequeMesh& m) {
         DequeHalfedge* start = m.add_halfedge();
         start->next = start;
         start->prev = start;
         start->origin = &m.m_vertices[0];
         m.m_deleted_halfedges.insert(start->id);
         m.m_faces[0].inner_loops.push_back(start);
       },
       -1, 12},
      // Vertex 0 names a deleted copy of one of its half-edges: its ring still closes over
      // live half-edges, but the outgoing half-edge cannot be carried over.
      {"an outgoing half-edge that was deleted",
       [](DequeMesh& m) { seat_vertex_on_deleted_copy(m, 0); }, 4, 12},
      {"a position that is not a number",
       [](DequeMesh& m) { m.m_vertices[0].position.x = std::nan(""); }, 4123, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltCube built(part_source(make_cube(1.0)));
    c.edit(built.mesh);
    EXPECT_EQ(built.mesh.internal_consolidation(1, 0), c.code);
    EXPECT_EQ(built.mesh.m_faces.size(), c.faces_after);
  }
  DequeMesh empty;
  EXPECT_EQ(empty.internal_consolidation(1, 1), 0);
}

TEST(PartMeshConsolidation, DeletedFaceLeavesTwinsOnDeletedHalfedges) {
  // The loop of a deleted face is unreferenced and goes; the half-edges across it keep twins
  // that are deleted now, which consolidation refuses.
  BuiltCube built(part_source(make_cube(1.0)));
  DequeMesh& mesh = built.mesh;
  mesh.m_deleted_faces.insert(4);
  EXPECT_EQ(mesh.internal_consolidation(1, 0), -1);
  EXPECT_EQ(mesh.m_faces.size(), 12u);
}

}  // namespace
}  // namespace KestGeometryTest

namespace KestGeometryTest {
namespace {

// Every live half-edge is met walking twin-next round its origin from the origin's outgoing
// half-edge, or that walk closes first; at most 10000 steps.
bool every_halfedge_in_its_origin_ring(const DequeMesh& mesh) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_id_deleted(h.id)) continue;
    const DequeHalfedge* start = h.origin->halfedge;
    const DequeHalfedge* q = start;
    for (int steps = 0;; ++steps) {
      if (q->id == h.id) break;
      if (steps >= 10000 || q->twin == nullptr || q->twin->next == nullptr) return false;
      q = q->twin->next;
      if (q == start) break;
    }
  }
  return true;
}

// The ring check of the consolidation walks each vertex's ring once; it must refuse and pass
// exactly where walking from every half-edge does.
TEST(PartMeshConsolidation, OriginRingsRefuseExactlyWhereEveryHalfedgeWalkDoes) {
  struct Case {
    const char* name;
    int segments;  // the caps are fans: the first corner of each has about this many edges
    void (*edit)(DequeMesh&);
    bool passes;
  };
  const Case cases[] = {
      {"twelve segments", 12, [](DequeMesh&) {}, true},
      {"fan corner within the step limit", 9990, [](DequeMesh&) {}, true},
      {"fan corner beyond the step limit", 10010, [](DequeMesh&) {}, false},
      // Vertex 0 starts its walk in vertex 1's ring: that ring closes without meeting vertex
      // 0's half-edges, which pass as the walk from each of them lets them.
      {"ring start on another vertex", 12,
       [](DequeMesh& m) { m.m_vertices[0].halfedge = m.m_vertices[1].halfedge; }, true},
  };
  for (const Case& c : cases) {
    BuiltCube built(part_source(make_cylinder(1.0, 1.0, c.segments)));
    DequeMesh& mesh = built.mesh;
    c.edit(mesh);
    ASSERT_EQ(every_halfedge_in_its_origin_ring(mesh), c.passes) << c.name;
    const int result = mesh.internal_consolidation(1, 0);
    EXPECT_EQ(result != -1, c.passes) << c.name << " " << result;
  }
}

}  // namespace
}  // namespace KestGeometryTest
