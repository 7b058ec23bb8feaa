#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SteppedCylinder.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

TestSolid stepped_cylinder(int segments, double radius, double height,
                           const std::map<int, std::vector<double>>& levels) {
  return make_stepped_cylinder(segments, radius, height, levels).body;
}

void build(const TestSolid& body, DequeMesh& mesh, bool twins = true) {
  BuildOptions options;
  options.state = 1;
  options.twins = twins;
  build_deque_mesh(body, mesh, options);
}

// A body of single faces on one cylinder about z of radius 10000 (so that faces near angle 0
// lie in the plane x = 10000), given in (y, z).
TestSolid flat_cylinder_faces(const std::vector<std::vector<std::pair<double, double>>>& faces) {
  TestSolid body;
  body.surfaces.push_back(cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), 10000.0));
  number_surfaces(body);
  for (const auto& loop : faces) {
    TestFace f{{}, 0};
    for (const auto& [y, z] : loop) {
      f.loop.push_back(static_cast<int>(body.points.size()));
      body.points.emplace_back(10000.0, y, z);
    }
    body.faces.push_back(f);
  }
  return body;
}

int live_vertices_at_height(const DequeMesh& mesh, double z) {
  int n = 0;
  for (const DequeVertex& v : mesh.m_vertices) {
    if (!mesh.is_vertex_id_deleted(v.id) && v.halfedge != nullptr &&
        std::fabs(v.position.z - z) < 1e-9) {
      ++n;
    }
  }
  return n;
}

std::vector<const DequeFace*> live_faces_on(const DequeMesh& mesh, int surface) {
  std::vector<const DequeFace*> out;
  for (const DequeFace& f : mesh.m_faces) {
    if (!mesh.is_face_deleted(&f) && f.surface == surface) out.push_back(&f);
  }
  return out;
}

std::string check(const DequeMesh& mesh) { return describe(check_deque_mesh(mesh)); }

// A live half-edge from vertex a to vertex b or from b to a.
const DequeHalfedge* edge_between(const DequeMesh& mesh, int a, int b) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.origin == nullptr || h.next == nullptr) continue;
    const int from = h.origin->id, to = h.next->origin->id;
    if ((from == a && to == b) || (from == b && to == a)) return &h;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Surfaces left alone

TEST(CylinderLevelCuts, SurfacesWithNothingToCutAreLeftAlone) {
  struct Case {
    std::string name;
    TestSolid body;
    int surface;
  };
  TestSolid quad = flat_cylinder_faces({{{0, 0}, {2, 0}, {2, 3}, {0, 3}}});
  TestSolid triangle = flat_cylinder_faces({{{0, 0}, {2, 0}, {2, 3}}});
  const std::vector<Case> cases = {
      {"PlaneSurface", stepped_cylinder(4, 1.0, 3.0, {{0, {2.0}}}), 0},
      {"SurfaceIndexOutOfRange", stepped_cylinder(4, 1.0, 3.0, {}), 7},
      {"SingleQuadWithTwoGenerators", quad, 0},
      {"SingleTriangleWithOneGenerator", triangle, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build(c.body, mesh, c.name.rfind("Single", 0) != 0);
    const std::size_t halfedges = mesh.m_halfedges.size();
    const std::size_t vertices = mesh.m_vertices.size();
    std::set<int> follow_up, done;
    EXPECT_EQ(mesh.cut_surface_levels(c.surface, follow_up, done, nullptr), 0);
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(follow_up.empty());
    EXPECT_EQ(mesh.m_halfedges.size(), halfedges);
    EXPECT_EQ(mesh.m_vertices.size(), vertices);
    // Left before any frame is made.
    EXPECT_TRUE(mesh.m_surface_frames.empty());
    EXPECT_EQ(mesh.cut_cylinder_levels(c.surface), 0);
    EXPECT_EQ(mesh.m_halfedges.size(), halfedges);
  }
}

TEST(CylinderLevelCuts, CylinderWithoutFacesIsLeftAlone) {
  DequeMesh mesh;
  build(stepped_cylinder(4, 1.0, 3.0, {}), mesh);
  mesh.m_surfaces[2].faces.clear();
  std::set<int> follow_up, done;
  EXPECT_EQ(mesh.cut_surface_levels(2, follow_up, done, nullptr), 0);
  EXPECT_TRUE(done.empty());
}

// ---------------------------------------------------------------------------------------
// Level lines around the cylinder

TEST(CylinderLevelCuts, LevelLineRunsAroundTheCylinderToItsSideVertex) {
  // One side vertex at height 2 on line 0 of a square prism: the cut from it makes a vertex
  // at height 2 on lines 1, 2 and 3 and comes back to it from the other side.
  DequeMesh mesh;
  build(stepped_cylinder(4, 1.0, 3.0, {{0, {2.0}}}), mesh);
  ASSERT_EQ(live_vertices_at_height(mesh, 2.0), 1);
  std::set<int> follow_up, done;
  ASSERT_EQ(mesh.cut_surface_levels(2, follow_up, done, nullptr), 0);
  EXPECT_EQ(done, std::set<int>({2}));
  EXPECT_TRUE(follow_up.empty());
  EXPECT_EQ(live_vertices_at_height(mesh, 2.0), 4);
  EXPECT_EQ(check(mesh), "");
  // Two rings of regular patches, every one a quad between two generators.
  const std::vector<const DequeFace*> mantle = live_faces_on(mesh, 2);
  ASSERT_EQ(mantle.size(), 8u);
  for (const DequeFace* f : mantle) {
    EXPECT_TRUE(f->is_simple_cylinder_patch()) << f->id;
    EXPECT_EQ(f->loop_length(), 4) << f->id;
  }
  // No side vertex is left, and the surface got a frame of its own.
  const std::optional<std::set<int>> sides = mesh.collect_side_edges(mesh.m_surfaces[2]);
  ASSERT_TRUE(sides.has_value());
  EXPECT_TRUE(sides->empty());
  EXPECT_EQ(mesh.m_surface_frames.count(2), 1u);
}

TEST(CylinderLevelCuts, SideVerticesOnSeveralLinesAllGetPartners) {
  struct Case {
    std::string name;
    int segments;
    std::map<int, std::vector<double>> levels;
  };
  const std::vector<Case> cases = {
      {"TwoLevelsOnOneLine", 4, {{0, {1.0, 2.0}}}},
      {"OneLevelOnEachOfTwoLines", 4, {{0, {2.0}}, {2, {1.0}}}},
      {"SixFacets", 6, {{1, {0.5}}, {4, {2.5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build(stepped_cylinder(c.segments, 1.0, 3.0, c.levels), mesh);
    std::set<int> follow_up, done;
    ASSERT_EQ(mesh.cut_surface_levels(2, follow_up, done, nullptr), 0);
    EXPECT_EQ(done, std::set<int>({2}));
    EXPECT_EQ(check(mesh), "");
    const std::optional<std::set<int>> sides = mesh.collect_side_edges(mesh.m_surfaces[2]);
    ASSERT_TRUE(sides.has_value());
    EXPECT_TRUE(sides->empty());
    for (const DequeFace* f : live_faces_on(mesh, 2)) EXPECT_LE(f->loop_length(), 4) << f->id;
  }
}

TEST(CylinderLevelCuts, CylinderAlongXWithoutFrameCutsAtItsOwnLevels) {
  // Prisms turned so that their axis is x give the same cuts, turned.
  const std::vector<std::map<int, std::vector<double>>> cases = {
      {{0, {2.0}}},
      {{0, {1.5, 2.0}}, {1, {1.2}}},
      {{0, {1.0, 2.0}}, {2, {1.5}}, {3, {0.5}}},
      // Side vertices of line 1 below and above the level of line 0's: which of them block a
      // cut depends on measuring along x (a frame along z puts a whole line at one level).
      {{0, {2.0}}, {1, {1.0, 2.5}}},
  };
  auto turn = [](const Vec3& p) { return Vec3(p.z, p.x, p.y); };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    TestSolid plain = stepped_cylinder(4, 1.0, 3.0, cases[i]);
    TestSolid body = plain;
    for (Vec3& p : body.points) p = turn(p);
    for (AnalyticalSurfaceData& s : body.surfaces) {
      s.origin = turn(s.origin);
      s.axis = turn(s.axis);
    }
    DequeMesh along_z, along_x;
    build(plain, along_z);
    build(body, along_x);
    std::set<int> follow_up, done;
    ASSERT_EQ(along_z.cut_surface_levels(2, follow_up, done, nullptr), 0);
    ASSERT_EQ(along_x.cut_surface_levels(2, follow_up, done, nullptr), 0);
    EXPECT_EQ(check(along_x), "");
    // The same cuts, turned.
    ASSERT_EQ(along_x.m_vertices.size(), along_z.m_vertices.size());
    for (std::size_t v = 0; v < along_z.m_vertices.size(); ++v) {
      const Vec3 expected = turn(along_z.m_vertices[v].position);
      EXPECT_NEAR((along_x.m_vertices[v].position - expected).length(), 0.0, 1e-9) << v;
    }
    EXPECT_EQ(along_x.m_deleted_halfedges, along_z.m_deleted_halfedges);
    EXPECT_EQ(live_faces_on(along_x, 2).size(), live_faces_on(along_z, 2).size());
  }
}

TEST(CylinderLevelCuts, SurfaceWithoutFrameGetsOneAlongItsAxisAndAStoredFrameIsKept) {
  struct Case {
    std::string name;
    Vec3 axis;
    bool stored;  // a frame with its own status is in the map before the cuts
  };
  const std::vector<Case> cases = {
      {"AlongZ", Vec3(0, 0, 1), false},
      {"AlongX", Vec3(1, 0, 0), false},
      {"StoredFrameIsUsedAsItIs", Vec3(1, 0, 0), true},
  };
  auto turn = [](const Vec3& p) { return Vec3(p.z, p.x, p.y); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSolid body = stepped_cylinder(4, 1.0, 3.0, {{0, {2.0}}});
    if (c.axis.x == 1.0) {
      for (Vec3& p : body.points) p = turn(p);
      for (AnalyticalSurfaceData& s : body.surfaces) {
        s.origin = turn(s.origin);
        s.axis = turn(s.axis);
      }
    }
    DequeMesh mesh;
    build(body, mesh);
    if (c.stored) {
      ASSERT_TRUE(mesh.add_surface_frame(2));
    }
    std::set<int> follow_up, done;
    ASSERT_EQ(mesh.cut_surface_levels(2, follow_up, done, nullptr), 0);
    ASSERT_EQ(mesh.m_surface_frames.count(2), 1u);
    const SurfaceFrame& frame = mesh.m_surface_frames.at(2);
    const KestMath::Matrix3x3 m = frame.rotation();
    EXPECT_NEAR((Vec3(m(2, 0), m(2, 1), m(2, 2)) - c.axis).length(), 0.0, 1e-12);
    // A new frame counts as set (a coordinate frame); a stored one keeps its status.
    EXPECT_EQ(frame.status(), c.stored ? 0 : 2);
    EXPECT_EQ(mesh.m_surface_frames.size(), 1u);
  }
}

// ---------------------------------------------------------------------------------------
// Failures

TEST(CylinderLevelCuts, FailedSideCollectionGivesMinusOne) {
  // Two faces on the cylinder, one of them without any edge along the axis.
  DequeMesh mesh;
  build(flat_cylinder_faces({{{0, 0}, {2, 0}, {2, 3}, {0, 3}},
                             {{10, 0}, {11, 0}, {12, 0}, {13, 0}}}),
        mesh, false);
  std::set<int> follow_up, done;
  EXPECT_EQ(mesh.cut_surface_levels(0, follow_up, done, nullptr), -1);
  EXPECT_TRUE(done.empty());
}

// A face whose only upward crossing of the level 3 of its side vertex (0, 3) is a rim edge
// from (200, 1.9) to (1, top), then a generator up from there; `top` sets how steep the rim is.
TestSolid crossing_face(double top) {
  return flat_cylinder_faces(
      {{{0, 0}, {200, 0}, {200, 1.9}, {1, top}, {1, top + 1}, {0, top + 1}, {0, 3}}});
}

TEST(CylinderLevelCuts, NearlyCircumferentialEdgeIsNeverHit) {
  // Rising 2.11 over 199: |u . dir| = 0.99994..., above 0.9999: no candidate, no fallback
  // (the generators end 1.1 and 1.01 from the level) and no corner between two rim edges.
  DequeMesh mesh;
  build(crossing_face(4.01), mesh, false);
  std::set<int> follow_up, done;
  EXPECT_EQ(mesh.cut_surface_levels(0, follow_up, done, nullptr), DequeMesh::kLevelCutNoTarget);
  EXPECT_TRUE(done.empty());
}

TEST(CylinderLevelCuts, SteeperRimEdgeIsHit) {
  // Rising 3.98 over 199: |u . dir| = 0.9998, a candidate: the cut from (0, 3) ends on a new
  // vertex of that rim edge at height 3.
  DequeMesh mesh;
  build(crossing_face(5.88), mesh, false);
  std::set<int> follow_up, done;
  EXPECT_EQ(mesh.cut_surface_levels(0, follow_up, done, nullptr), 0);
  EXPECT_EQ(done, std::set<int>({0}));
  EXPECT_EQ(live_vertices_at_height(mesh, 3.0), 2);
  EXPECT_EQ(live_faces_on(mesh, 0).size(), 2u);
}

TEST(CylinderLevelCuts, LevelLineThroughAVertexOfItsOwnLeavesTheSurfaceUncut) {
  // One side steps out to (4, -1) and back: the side vertex there is cut first, and its level
  // runs along the step edge into it. The level of the other side vertex, (-10, 1), would
  // meet the first side; it stays unprocessed.
  DequeMesh mesh;
  build(flat_cylinder_faces({{{4, -1}, {0, -3}, {-2, -3}, {-10, 1}, {0, 5}, {0, 2}}}), mesh,
        false);
  const std::optional<std::set<int>> sides = mesh.collect_side_edges(mesh.m_surfaces[0]);
  ASSERT_TRUE(sides.has_value());
  ASSERT_EQ(*sides, std::set<int>({0, 3}));  // from (4, -1) and from (-10, 1)
  const std::size_t halfedges = mesh.m_halfedges.size();
  const std::size_t vertices = mesh.m_vertices.size();
  std::set<int> follow_up, done;
  EXPECT_EQ(mesh.cut_surface_levels(0, follow_up, done, nullptr), 0);
  EXPECT_EQ(mesh.m_halfedges.size(), halfedges);
  EXPECT_EQ(mesh.m_vertices.size(), vertices);
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(mesh.collect_side_edges(mesh.m_surfaces[0]), sides);
}

TEST(CylinderLevelCuts, LevelPointAtTheOriginOfABorderEdgeEndsThereEvenWhenBlocked) {
  // One side zigzags within a few micrometres below the side vertex D = (1, 2), so the side
  // vertex F = (1, 2 - 2e-6) lies axially between D's level and the other side's vertex V
  // just below it. The level of D meets the generator above V, which borders a plane face.
  struct Case {
    std::string name;
    double gap;  // V lies this far below D's level
    bool ends_at_v;
  };
  const std::vector<Case> cases = {
      {"WithinTheVertexTolerance", 3e-6, true},
      {"BeyondTheVertexToleranceBlockedGivesANewVertex", 3e-4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSolid body = flat_cylinder_faces({{{1, 2},
                                           {0, 2 - 1e-6},
                                           {1, 2 - 2e-6},
                                           {0, 0},
                                           {-3, 0},
                                           {-3, 2 - c.gap},
                                           {-3, 5},
                                           {0, 5},
                                           {0, 2 + 1e-6}}});
    const int D = 0, V = 5, top = 6;
    body.surfaces.push_back(plane_through(Vec3(10000, -3, 0), Vec3(0, -1, 0)));
    number_surfaces(body);
    TestFace across{{top, V}, 1};
    for (const Vec3& p : {Vec3(10001, -3, 2 - c.gap), Vec3(10001, -3, 5)}) {
      across.loop.push_back(static_cast<int>(body.points.size()));
      body.points.push_back(p);
    }
    body.faces.push_back(across);
    DequeMesh mesh;
    build(body, mesh);
    ASSERT_NE(edge_between(mesh, V, top), nullptr);
    ASSERT_NE(edge_between(mesh, V, top)->twin, nullptr);
    const std::optional<std::set<int>> sides = mesh.collect_side_edges(mesh.m_surfaces[0]);
    ASSERT_TRUE(sides.has_value());
    // D, F (the blocker) and V.
    ASSERT_EQ(*sides, std::set<int>({0, 2, 5}));

    std::set<int> follow_up, done;
    EXPECT_EQ(mesh.cut_surface_levels(0, follow_up, done, nullptr), 0);
    EXPECT_EQ(done, std::set<int>({0}));
    EXPECT_EQ(edge_between(mesh, D, V) != nullptr, c.ends_at_v);
    const DequeVertex* level_vertex = nullptr;
    for (const DequeVertex& v : mesh.m_vertices) {
      if (!mesh.is_vertex_id_deleted(v.id) && (v.position - Vec3(10000, -3, 2)).length() < 1e-9) {
        level_vertex = &v;
      }
    }
    EXPECT_EQ(level_vertex != nullptr, !c.ends_at_v);
    if (level_vertex != nullptr) {
      EXPECT_NE(edge_between(mesh, D, level_vertex->id), nullptr);
    }
    DequeCheckOptions open;
    open.require_twins = false;
    EXPECT_EQ(describe(check_deque_mesh(mesh, open)), "");
  }
}

TEST(CylinderLevelCuts, DegenerateCutAcrossAPinchKeepsVerticesThatStillHaveEdges) {
  // A face pinched at height 2: the cut between the side vertices V = (5e-6, 2) and
  // D = (0, 2) is 5e-6 long and removed again. The face has no neighbours, so removing the
  // cut edge cannot move every edge of one end onto the other: both vertices must stay.
  DequeMesh mesh;
  build(flat_cylinder_faces({{{-1, 0}, {1, 0}, {5e-6, 2}, {1, 4}, {-1, 4}, {0, 2}}}), mesh,
        false);
  const int V = 2, D = 5;
  const std::optional<std::set<int>> sides = mesh.collect_side_edges(mesh.m_surfaces[0]);
  ASSERT_TRUE(sides.has_value());
  ASSERT_EQ(*sides, std::set<int>({2, 5}));
  std::set<int> follow_up, done;
  EXPECT_EQ(mesh.cut_surface_levels(0, follow_up, done, nullptr), 0);
  int cut_edges = 0;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h)) {
      ++cut_edges;
      continue;
    }
    ASSERT_NE(h.origin, nullptr);
    EXPECT_FALSE(mesh.is_vertex_id_deleted(h.origin->id)) << "half-edge " << h.id;
  }
  EXPECT_EQ(cut_edges, 2);  // the degenerate cut and its twin
  EXPECT_FALSE(mesh.is_vertex_id_deleted(V));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(D));
  DequeCheckOptions open;
  open.require_twins = false;
  EXPECT_EQ(describe(check_deque_mesh(mesh, open)), "");
}

TEST(CylinderLevelCuts, UncountableSurfacesAroundANewGeneratorVertexStopTheCuts) {
  // A face without neighbours: the level of the side vertex (0, 1.5) puts a new vertex on the
  // generator opposite, whose ring of faces is open, so its surfaces cannot be counted. The
  // cut made stays; the surface is not finished.
  DequeMesh mesh;
  build(flat_cylinder_faces({{{0, 0}, {2, 0}, {2, 3}, {0, 3}, {0, 1.5}}}), mesh, false);
  std::set<int> follow_up, done;
  EXPECT_EQ(mesh.cut_surface_levels(0, follow_up, done, nullptr), -1234);
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(live_vertices_at_height(mesh, 1.5), 2);
  EXPECT_EQ(live_faces_on(mesh, 0).size(), 2u);

  DequeMesh again;
  build(flat_cylinder_faces({{{0, 0}, {2, 0}, {2, 3}, {0, 3}, {0, 1.5}}}), again, false);
  EXPECT_FALSE(again.cut_all_cylinder_levels());
  EXPECT_EQ(again.m_demoted_cylinders, std::set<int>({0}));
}

TEST(CylinderLevelCuts, SearchCapIsReportedOnceWithTheSideHalfEdge) {
  // The level line from the side vertex on line 0 continues into the face across line 1,
  // whose loop no longer comes back to the continuing half-edge.
  DequeMesh mesh;
  build(stepped_cylinder(4, 1.0, 3.0, {{0, {2.0}}}), mesh);
  // Face 3 is the mantle face between lines 1 and 2: 1 -> 2 -> 6 -> 5.
  DequeFace& beyond = mesh.m_faces[3];
  DequeHalfedge* rim = beyond.first;
  ASSERT_EQ(rim->origin->id, 1);
  rim->next = rim;  // a loop of one half-edge: skipped by the side collection
  ASSERT_EQ(beyond.loop_length(), 1);

  const int halfedges_before = static_cast<int>(mesh.m_halfedges.size());
  std::set<int> follow_up, done;
  testing::internal::CaptureStdout();
  const int result = mesh.cut_surface_levels(2, follow_up, done, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, -1);
  // The continuing half-edge is the lower half of the split line-1 edge on the face beyond.
  int continuing = -1;
  for (int id = halfedges_before; id < static_cast<int>(mesh.m_halfedges.size()); ++id) {
    const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(id)];
    if (h.face == &beyond && h.origin != nullptr && std::fabs(h.origin->position.z - 2.0) < 1e-9 &&
        h.next == rim) {
      continuing = id;
    }
  }
  ASSERT_NE(continuing, -1);
  EXPECT_EQ(out, " ERROR! INFINITE LOOP IN searchin opposite edge for " +
                     std::to_string(continuing) + "\n");
  EXPECT_TRUE(done.empty());
}

// ---------------------------------------------------------------------------------------
// Entry, all surfaces and the region passes

TEST(CylinderLevelCuts, AllSurfacesRecordOnlyTheFirstFailure) {
  // Two separate bodies' worth of cylinder surfaces in one mesh: surface 0 fails (no target),
  // surface 1 would fail its side collection; only surface 0 is recorded.
  TestSolid body = crossing_face(4.01);
  AnalyticalSurfaceData second = body.surfaces[0];
  body.surfaces.push_back(second);
  number_surfaces(body);
  TestFace bad{{}, 1};
  for (const auto& [y, z] : std::vector<std::pair<double, double>>{{10, 0}, {11, 0}, {12, 0}, {13, 0}}) {
    bad.loop.push_back(static_cast<int>(body.points.size()));
    body.points.emplace_back(10000.0, y, z);
  }
  body.faces.push_back(bad);
  DequeMesh mesh;
  build(body, mesh, false);
  EXPECT_FALSE(mesh.cut_all_cylinder_levels());
  EXPECT_EQ(mesh.m_demoted_cylinders, std::set<int>({0}));
  EXPECT_EQ(mesh.cut_cylinder_levels(1), -1);
}

TEST(CylinderLevelCuts, AllSurfacesSucceedOnARegularCylinder) {
  DequeMesh mesh;
  build(stepped_cylinder(5, 1.0, 2.0, {}), mesh);
  EXPECT_TRUE(mesh.cut_all_cylinder_levels());
  EXPECT_TRUE(mesh.m_demoted_cylinders.empty());
  EXPECT_EQ(check(mesh), "");
}

TEST(CylinderLevelCuts, EntryCutsThenRegroupsTheSurfaceIntoBands) {
  DequeMesh mesh;
  build(stepped_cylinder(4, 1.0, 3.0, {{0, {2.0}}}), mesh);
  ASSERT_EQ(mesh.cut_cylinder_levels(2), 0);
  EXPECT_EQ(live_vertices_at_height(mesh, 2.0), 4);
  EXPECT_EQ(check(mesh), "");
  // The rings below and above the level are bands of their own.
  int mantle_faces = 0;
  std::set<int> surfaces;
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_deleted(&f) || f.surface_type != Cylinder) continue;
    ++mantle_faces;
    surfaces.insert(f.surface);
  }
  EXPECT_EQ(mantle_faces, 8);
  EXPECT_EQ(surfaces.size(), 2u);
}

TEST(CylinderLevelCuts, FailedRegroupingGivesItsCode) {
  // One face with slanted sides: nothing to cut, but no generator for the band regrouping.
  DequeMesh mesh;
  build(flat_cylinder_faces({{{0, 0}, {4, 0}, {3.5, 3}, {0.5, 3}}}), mesh, false);
  std::set<int> follow_up, done;
  EXPECT_EQ(mesh.cut_surface_levels(0, follow_up, done, nullptr), 0);
  EXPECT_EQ(done, std::set<int>({0}));
  EXPECT_EQ(mesh.cut_cylinder_levels(0), DequeMesh::kLevelCutRegroupFailed);
  EXPECT_FALSE(mesh.cut_all_cylinder_levels());
  EXPECT_EQ(mesh.m_demoted_cylinders.count(0), 1u);
}

// Records what the band regrouping reports.
class RecordingContext : public ContactSurfaceContext {
 public:
  std::vector<std::pair<int, int>> splits;  // (new surface, surface split from)
  std::vector<int> refreshed;
  void add_sibling_surface(const AnalyticalSurfaceData& surface, int existing_id) override {
    splits.emplace_back(surface.index, existing_id);
  }
  void refresh_surface(const AnalyticalSurfaceData& surface) override {
    refreshed.push_back(surface.index);
  }
};

TEST(CylinderLevelCuts, ContextIsHandedToTheRegrouping) {
  DequeMesh mesh;
  build(stepped_cylinder(4, 1.0, 3.0, {{0, {2.0}}}), mesh);
  RecordingContext context;
  ASSERT_EQ(mesh.cut_cylinder_levels(2, &context), 0);
  EXPECT_EQ(context.splits, (std::vector<std::pair<int, int>>{{3, 2}}));
  EXPECT_EQ(context.refreshed, std::vector<int>({2}));
}

TEST(FaceRegionPasses, LevelCutsFirstThenRegularisationStoppingAtTheFirstFailure) {
  // Surface 2: a prism with a side vertex at height 2 (its cut succeeds). Surface 3: one face
  // of four rim edges on a second cylinder (its side collection fails; regularising it moves
  // it to a free-form surface).
  struct Case {
    std::string name;
    std::set<int> level_cuts;
    std::set<int> faces;
    bool expected;
    int vertices_at_level;  // on the prism after the passes
    bool face_regularised;
  };
  const int kLoneFace = 6;
  const std::vector<Case> cases = {
      {"NothingToDo", {}, {}, true, 1, false},
      {"CutThenRegularise", {2}, {kLoneFace}, true, 4, true},
      {"RegulariseOnly", {}, {kLoneFace}, true, 1, true},
      {"FailedCutStopsBeforeRegularising", {2, 3}, {kLoneFace}, false, 4, false},
      {"PlaneSurfacesHaveNothingToCut", {0, 1}, {}, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSolid body = stepped_cylinder(4, 1.0, 3.0, {{0, {2.0}}});
    AnalyticalSurfaceData cylinder = body.surfaces[2];
    cylinder.origin = Vec3(5, 20, 0);
    body.surfaces.push_back(cylinder);
    number_surfaces(body);
    TestFace lone{{}, 3};
    for (const Vec3& p : {Vec3(0, 19, 0), Vec3(1, 19, 0), Vec3(1, 20, 0), Vec3(0, 20, 0)}) {
      lone.loop.push_back(static_cast<int>(body.points.size()));
      body.points.push_back(p);
    }
    body.faces.push_back(lone);
    DequeMesh mesh;
    build(body, mesh);
    ASSERT_EQ(mesh.m_faces[kLoneFace].surface, 3);
    DequeMesh::FaceRegionSets sets;
    sets.level_cut_surfaces = c.level_cuts;
    sets.regularise_faces = c.faces;
    EXPECT_EQ(mesh.run_face_region_passes(sets), c.expected);
    EXPECT_EQ(live_vertices_at_height(mesh, 2.0), c.vertices_at_level);
    EXPECT_EQ(mesh.m_faces[kLoneFace].surface_type != Cylinder, c.face_regularised);
  }
}

}  // namespace
