// The cylinder surface-region passes: generator flags against arc lengths, faces that cannot
// be regular patches, vertex snapping, contradicting generators and region splits.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/Cylinders/IdSnapshot.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kTwoPi = 6.283185307179586;

// One gap of `segments` quads between flat rings at 0 and 2: mantle faces 0 .. n-1, bottom
// cap n, top cap n + 1.
void build_ring(DequeMesh& mesh, int segments) {
  build_deque_mesh(make_ring_cylinder(1.0, flat_rings({0.0, 2.0}, segments), segments), mesh);
}

// Two gaps of four quads between flat rings at 0, 1 and 2: lower faces 0..3, upper 4..7.
void build_two_bands(DequeMesh& mesh) {
  build_deque_mesh(make_ring_cylinder(1.0, flat_rings({0.0, 1.0, 2.0}, 4), 4), mesh);
}

// Quad positions: 0 bottom rim, 1 right generator (up), 2 top rim, 3 left generator (down).
DequeHalfedge& edge(DequeMesh& mesh, int face_id, int position) {
  return *loop_edge(mesh, face_id, position);
}

std::set<int> faces_on(const DequeMesh& mesh, int surface) {
  return mesh.m_surfaces.at(static_cast<std::size_t>(surface)).faces;
}

void expect_consistent(const DequeMesh& mesh, const std::string& name) {
  const std::vector<std::string> problems = check_deque_mesh(mesh);
  EXPECT_TRUE(problems.empty()) << name << ": " << describe(problems);
}

// Ring of sixteen quads whose face 0 spans `span` segments (so 2 span + 2 edges); with `split`
// its right generator is cut in two by a vertex half way up.
void build_wide_face(DequeMesh& mesh, int span, bool split) {
  const int n = 16;
  std::vector<std::vector<int>> mantle;
  std::vector<int> wide;
  for (int i = 0; i <= span; ++i) wide.push_back(ring_vertex(0, i, n));
  for (int i = span; i >= 0; --i) wide.push_back(ring_vertex(1, i, n));
  mantle.push_back(wide);
  for (int i = span; i < n; ++i) {
    mantle.push_back({ring_vertex(0, i, n), ring_vertex(0, i + 1, n), ring_vertex(1, i + 1, n),
                      ring_vertex(1, i, n)});
  }
  build_deque_mesh(make_ring_cylinder(1.0, flat_rings({0.0, 2.0}, n), n, mantle), mesh);
  if (split) {
    DequeHalfedge* g = find_edge(mesh, ring_vertex(0, span, n), ring_vertex(1, span, n));
    const Vec3 mid = (g->origin->position + g->next->origin->position) * 0.5;
    mesh.insert_vertex_on_edge(g, mesh.add_vertex(mid.x, mid.y, mid.z));
  }
}

// Two gaps of four segments (rings at 0, 1, 2); face 0 is a staircase over the lower
// segment 0 and the upper segments 0 and 1, whose two generator sides both run upwards.
// Faces 1, 2, 3 are lower quads 1..3 and faces 4, 5 upper quads 2, 3.
void build_staircase(DequeMesh& mesh) {
  const int n = 4;
  auto v = [n](int ring, int i) { return ring_vertex(ring, i, n); };
  const std::vector<std::vector<int>> mantle = {
      {v(0, 0), v(0, 1), v(1, 1), v(1, 2), v(2, 2), v(2, 1), v(2, 0), v(1, 0)},
      {v(0, 1), v(0, 2), v(1, 2), v(1, 1)},
      {v(0, 2), v(0, 3), v(1, 3), v(1, 2)},
      {v(0, 3), v(0, 4), v(1, 4), v(1, 3)},
      {v(1, 2), v(1, 3), v(2, 3), v(2, 2)},
      {v(1, 3), v(1, 4), v(2, 4), v(2, 3)},
  };
  build_deque_mesh(make_ring_cylinder(1.0, flat_rings({0.0, 1.0, 2.0}, n), n, mantle), mesh);
}

TEST(CylinderEdges, ConsistencyWithArcLength) {
  struct Case {
    std::string name;
    int face;
    int position;
    std::function<void(DequeHalfedge&)> edit;
    bool consistent;
  };
  const Case cases[] = {
      {"flagged generator", 0, 1, [](DequeHalfedge&) {}, true},
      {"unflagged rim", 0, 0, [](DequeHalfedge&) {}, true},
      {"flagged rim", 0, 0, [](DequeHalfedge& h) { h.generator = true; }, false},
      {"unflagged generator", 0, 1, [](DequeHalfedge& h) { h.generator = false; }, false},
      {"flagged edge of a plane face", 6, 0, [](DequeHalfedge& h) { h.generator = true; }, true},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_ring(mesh, 6);
    DequeHalfedge& h = edge(mesh, c.face, c.position);
    c.edit(h);
    EXPECT_EQ(mesh.is_consistent_cylinder_edge(h), c.consistent) << c.name;
  }
}

TEST(CylinderEdges, LoopOfLongGenerators) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> edit;
    bool expected;
  };
  const Case cases[] = {
      {"quad with two rims", [](DequeMesh&) {}, false},
      {"every edge flagged",
       [](DequeMesh& m) {
         edge(m, 0, 0).generator = true;
         edge(m, 0, 2).generator = true;
       },
       true},
      {"a flagged edge shorter than 1e-5",
       [](DequeMesh& m) {
         edge(m, 0, 0).generator = true;
         edge(m, 0, 2).generator = true;
         DequeVertex& v = *edge(m, 0, 0).next->origin;
         v.position = edge(m, 0, 0).origin->position + Vec3(0, 5e-6, 0);
       },
       false},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_ring(mesh, 6);
    c.edit(mesh);
    EXPECT_EQ(edge(mesh, 0, 1).loop_all_long_generators(), c.expected) << c.name;
  }
}

TEST(CylinderRegions, SplitFollowsGeneratorEdgesOnly) {
  DequeMesh mesh;
  build_two_bands(mesh);
  RecordingContext context;
  mesh.split_cylinder_region(&edge(mesh, 5, 0), kRingMantle, &context);
  // The upper band moves to a copy of the mantle; the rims between the bands do not join.
  EXPECT_EQ(mesh.m_surfaces.size(), 4u);
  EXPECT_EQ(faces_on(mesh, 3), (std::set<int>{4, 5, 6, 7}));
  EXPECT_EQ(faces_on(mesh, kRingMantle), (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(mesh.m_surfaces[3].type, Cylinder);
  for (int f = 4; f < 8; ++f) EXPECT_EQ(face(mesh, f).surface, 3) << f;
  EXPECT_EQ(context.splits, (std::vector<std::pair<int, int>>{{3, kRingMantle}}));
  EXPECT_EQ(context.done, std::vector<int>{kRingMantle});
  expect_consistent(mesh, "split");

  // From a cap: nothing reaches the mantle through a generator, nothing is split.
  RecordingContext quiet;
  mesh.split_cylinder_region(&edge(mesh, 8, 0), kRingMantle, &quiet);
  EXPECT_EQ(mesh.m_surfaces.size(), 4u);
  EXPECT_TRUE(quiet.splits.empty());
  EXPECT_TRUE(quiet.done.empty());
}

TEST(CylinderRegions, SplitFromRingTakesTheFirstHalfedgeOnTheSurface) {
  DequeMesh mesh;
  build_two_bands(mesh);
  RecordingContext context;
  split_cylinder_region_from_ring({&edge(mesh, 8, 0), &edge(mesh, 1, 0)}, 3, mesh, &context);
  EXPECT_EQ(mesh.m_surfaces.size(), 3u);  // no half-edge on surface 3: nothing
  split_cylinder_region_from_ring({&edge(mesh, 8, 0), &edge(mesh, 1, 0), &edge(mesh, 6, 0)},
                                  kRingMantle, mesh, &context);
  EXPECT_EQ(faces_on(mesh, 3), (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(context.splits.size(), 1u);
}

TEST(CylinderRegions, ReconcileGeneratorFlags) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> build;
    // Sets the flags under test and returns the edge to look at.
    std::function<DequeHalfedge&(DequeMesh&)> edge;
    bool expected_flag;
    std::size_t surfaces;  // surface count afterwards
  };
  // Middle ring in a zigzag: the rims between the bands climb and fall, so a flagged rim
  // meets a generator running against it at one of its ends.
  auto zigzag = [](DequeMesh& m) {
    const int n = 4;
    std::vector<std::vector<double>> rings = flat_rings({0.0, 1.0, 2.0}, n);
    rings[1] = {1.0, 1.3, 1.0, 1.3};
    build_deque_mesh(make_ring_cylinder(1.0, rings, n), m);
  };
  // The bottom cap lies on a cylinder through (2, -1) along `axis`, on which the bottom rim
  // of face 0, from (1, 0, 0) to (0, 1, 0), runs along a generator line.
  auto cap_on_cylinder = [](const Vec3& axis) {
    return [axis](DequeMesh& m) {
      build_ring(m, 4);
      BrepSurfaceData& cap = m.m_surfaces[kRingBottom];
      cap.type = Cylinder;
      cap.origin = Vec3(2, -1, 0);
      cap.axis = axis.normalized();
      cap.radius = 3;
      face(m, 4).surface_type = Cylinder;
    };
  };
  auto flag_rim = [](DequeMesh& m) -> DequeHalfedge& {
    edge(m, 0, 0).generator = true;
    return edge(m, 0, 0);
  };
  const Case cases[] = {
      {"unflagged generator gets its flag", [](DequeMesh& m) { build_ring(m, 4); },
       [](DequeMesh& m) -> DequeHalfedge& {
         edge(m, 0, 1).generator = false;
         return edge(m, 0, 1);
       },
       true, 3},
      {"rim against a falling generator", zigzag,
       [](DequeMesh& m) -> DequeHalfedge& {
         edge(m, 4, 0).generator = true;
         edge(m, 4, 0).twin->generator = true;
         return edge(m, 4, 0);
       },
       false, 4},
      {"rim on a generator of a parallel cylinder across", cap_on_cylinder(Vec3(0.1, 0.1, 1)),
       flag_rim, false, 3},
      {"rim on a generator of a tilted cylinder across", cap_on_cylinder(Vec3(0.3, 0.3, 1)),
       flag_rim, true, 3},
      {"flagged rim between square corners", [](DequeMesh& m) { build_ring(m, 4); }, flag_rim,
       true, 3},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    c.build(mesh);
    DequeHalfedge& h = c.edge(mesh);
    RecordingContext context;
    mesh.reconcile_generator_flags(kRingMantle, &context);
    EXPECT_EQ(h.generator, c.expected_flag) << c.name;
    EXPECT_EQ(mesh.m_surfaces.size(), c.surfaces) << c.name;
    EXPECT_EQ(context.splits.size(), c.surfaces - 3) << c.name;
    expect_consistent(mesh, c.name);
  }
}

TEST(CylinderRegions, FallingRimPartsTheBandsBeyondItsTwin) {
  const int n = 4;
  std::vector<std::vector<double>> rings = flat_rings({0.0, 1.0, 2.0}, n);
  rings[1] = {1.0, 1.3, 1.0, 1.3};
  DequeMesh mesh;
  build_deque_mesh(make_ring_cylinder(1.0, rings, n), mesh);
  DequeHalfedge& rim = edge(mesh, 4, 0);  // upper face 4, from the low vertex to the high one
  rim.generator = true;
  rim.twin->generator = true;
  RecordingContext context;
  mesh.reconcile_generator_flags(kRingMantle, &context);
  // Face 0 is met first: its side of the rim (the twin) loses the flag, and the faces beyond
  // the other side (the upper band) become a surface of their own.
  EXPECT_FALSE(rim.generator);
  EXPECT_FALSE(rim.twin->generator);
  EXPECT_EQ(faces_on(mesh, 3), (std::set<int>{4, 5, 6, 7}));
  EXPECT_EQ(faces_on(mesh, kRingMantle), (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(context.splits, (std::vector<std::pair<int, int>>{{3, kRingMantle}}));
}

TEST(CylinderRegions, BadFaces) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> build;
    std::vector<int> bad;
  };
  const Case cases[] = {
      {"regular ring", [](DequeMesh& m) { build_ring(m, 6); }, {}},
      {"ten edges", [](DequeMesh& m) { build_wide_face(m, 4, false); }, {}},
      {"eleven edges", [](DequeMesh& m) { build_wide_face(m, 4, true); }, {0}},
      {"twelve edges", [](DequeMesh& m) { build_wide_face(m, 5, false); }, {0}},
      {"a zero-length edge",
       [](DequeMesh& m) { build_deque_mesh(make_ring_with_zero_length_edge(), m); },
       {0}},
      {"no generator",
       [](DequeMesh& m) {
         build_ring(m, 6);
         edge(m, 3, 1).generator = false;
         edge(m, 3, 3).generator = false;
       },
       {3}},
      {"generator sides running the same way", build_staircase, {0}},
      {"normal against the surface",
       [](DequeMesh& m) {
         build_ring(m, 6);
         face(m, 1).normal = -face(m, 1).normal;
       },
       {1}},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    c.build(mesh);
    std::vector<int> bad;
    for (const DequeFace* f : mesh.collect_bad_cylinder_faces(kRingMantle)) bad.push_back(f->id);
    EXPECT_EQ(bad, c.bad) << c.name;
  }
}

TEST(CylinderRegions, LoopThatBreaksOffIsNotReadPastItsEnd) {
  DequeMesh mesh;
  build_ring(mesh, 6);
  edge(mesh, 2, 0).generator = true;  // a flagged rim before the break
  DequeHalfedge& last = edge(mesh, 2, 1);
  last.next = nullptr;  // face 2's loop breaks off after its right generator
  mesh.reconcile_generator_flags(kRingMantle, nullptr);
  EXPECT_TRUE(edge(mesh, 2, 0).generator);
  EXPECT_FALSE(last.loop_all_long_generators());
  std::vector<int> bad;
  for (const DequeFace* f : mesh.collect_bad_cylinder_faces(kRingMantle)) bad.push_back(f->id);
  EXPECT_EQ(bad, std::vector<int>{2});
  mesh.detach_cylinder_faces(mesh.collect_bad_cylinder_faces(kRingMantle), nullptr);
  EXPECT_EQ(face(mesh, 2).surface_type, Freeform);
  EXPECT_EQ(faces_on(mesh, kRingMantle), (std::set<int>{0, 1, 3, 4, 5}));
}

TEST(CylinderRegions, DetachedFaceWithSidesOnTheCylinderSplitsTheRegionBeyond) {
  DequeMesh mesh;
  build_staircase(mesh);
  RecordingContext context;
  mesh.detach_cylinder_faces({&face(mesh, 0)}, &context);
  // The staircase goes free-form; the upper quads beyond its second side become a surface of
  // their own; the lower quads stay.
  EXPECT_EQ(face(mesh, 0).surface_type, Freeform);
  EXPECT_EQ(faces_on(mesh, 3), std::set<int>{0});
  EXPECT_EQ(faces_on(mesh, 4), (std::set<int>{4, 5}));
  EXPECT_EQ(faces_on(mesh, kRingMantle), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(context.splits, (std::vector<std::pair<int, int>>{{4, kRingMantle}}));
  expect_consistent(mesh, "staircase");
}

// Several detached faces of one ring, each with both neighbours still on the cylinder: every
// detach splits off the stretch beyond the face's second side, from what is left of the
// surface the earlier splits made.
TEST(CylinderRegions, DetachingSeveralFacesSplitsWhatIsLeftInTurn) {
  DequeMesh mesh;
  build_ring(mesh, 12);
  RecordingContext context;
  mesh.detach_cylinder_faces({&face(mesh, 2), &face(mesh, 5), &face(mesh, 9)}, &context);
  struct Expected {
    int surface;
    SurfaceType type;
    std::set<int> faces;
  };
  const Expected expected[] = {
      {kRingMantle, Cylinder, {}},
      {3, Freeform, {2}},
      {4, Cylinder, {0, 1, 10, 11}},
      {5, Freeform, {5}},
      {6, Cylinder, {3, 4}},
      {7, Freeform, {9}},
      {8, Cylinder, {6, 7, 8}},
  };
  ASSERT_EQ(mesh.m_surfaces.size(), 9u);
  for (const Expected& e : expected) {
    const BrepSurfaceData& S = mesh.m_surfaces[static_cast<std::size_t>(e.surface)];
    EXPECT_EQ(S.type, e.type) << e.surface;
    EXPECT_EQ(S.faces, e.faces) << e.surface;
    for (const int f : e.faces) EXPECT_EQ(face(mesh, f).surface, e.surface) << f;
  }
  EXPECT_EQ(context.splits,
            (std::vector<std::pair<int, int>>{{4, kRingMantle}, {6, 4}, {8, 4}}));
  EXPECT_EQ(context.done, (std::vector<int>{kRingMantle, 4, 4}));
  expect_consistent(mesh, "three detached faces");
}

// A split whose start face has already left the surface still follows its generators.
TEST(CylinderRegions, SplitFromAFaceOffTheSurfaceTakesItsNeighbours) {
  DequeMesh mesh;
  build_ring(mesh, 6);
  face(mesh, 0).detach_to_free_form_surface(mesh);  // surface 3
  mesh.split_cylinder_region(&edge(mesh, 0, 0), kRingMantle, nullptr);
  EXPECT_EQ(faces_on(mesh, 4), (std::set<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(faces_on(mesh, kRingMantle).empty());
  EXPECT_EQ(face(mesh, 0).surface, 3);
}

TEST(CylinderRegions, SurfaceCheck) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> build;
    std::set<int> free_form;  // faces that end on free-form surfaces
  };
  const Case cases[] = {
      {"regular ring", [](DequeMesh& m) { build_ring(m, 6); }, {}},
      {"eleven edges", [](DequeMesh& m) { build_wide_face(m, 4, true); }, {0}},
      {"vertex off the mantle snapped back",
       [](DequeMesh& m) {
         build_ring(m, 6);
         edge(m, 2, 1).origin->position = edge(m, 2, 1).origin->position * 1.01;
       },
       {}},
      // Bottom vertex 3 lies off the mantle on a cap plane that the snap would leave.
      {"vertex that may not move",
       [](DequeMesh& m) {
         build_ring(m, 6);
         DequeVertex& v = *edge(m, 2, 1).origin;
         v.position = Vec3(-1.01, 0, 0);
         m.m_surfaces[kRingBottom].set_plane(v.position, Vec3(1, 0, 0));
       },
       {2, 3}},
      {"zero-length edge", [](DequeMesh& m) { build_deque_mesh(make_ring_with_zero_length_edge(), m); },
       {0}},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    c.build(mesh);
    EXPECT_TRUE(mesh.check_cylinder_surface(kRingMantle, nullptr, 0)) << c.name;
    for (std::size_t f = 0; f < mesh.m_faces.size(); ++f) {
      const DequeFace& F = mesh.m_faces[f];
      if (F.surface_type == Plane) continue;
      EXPECT_EQ(F.surface_type == Freeform, c.free_form.count(F.id) != 0) << c.name << " " << f;
    }
    for (const DequeFace& F : mesh.m_faces) {
      if (F.surface_type != Cylinder) continue;
      const int f = F.id;
      for (DequeHalfedge* h = face(mesh, f).first;;) {
        EXPECT_NEAR(std::hypot(h->origin->position.x, h->origin->position.y), 1.0, 1e-5)
            << c.name << " face " << f;
        h = h->next;
        if (h == face(mesh, f).first) break;
      }
    }
    expect_consistent(mesh, c.name);
  }
}

TEST(CylinderRegions, SnapListsFacesWhoseVertexStaysOff) {
  struct Case {
    std::string name;
    Vec3 position;  // of top vertex 3 (faces 2 and 3)
    std::set<int> free_form;
  };
  const Case cases[] = {
      {"off the mantle", Vec3(-1.02, 0, 2), {}},
      // The projection of a point on the axis is the point itself.
      {"on the axis", Vec3(0, 0, 2), {2, 3}},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_ring(mesh, 6);
    DequeVertex& v = *edge(mesh, 2, 2).origin;
    v.position = c.position;
    mesh.snap_cylinder_vertices(kRingMantle, nullptr);
    for (int f = 0; f < 6; ++f) {
      EXPECT_EQ(face(mesh, f).surface_type == Freeform, c.free_form.count(f) != 0)
          << c.name << " " << f;
    }
    if (c.free_form.empty()) {
      EXPECT_NEAR(v.position.length(), std::hypot(1.0, 2.0), 1e-9);
    }
  }
}

TEST(CylinderRegions, PruneKeepsLiveCylinderFaces) {
  DequeMesh mesh;
  build_ring(mesh, 6);
  BrepSurfaceData& mantle = mesh.m_surfaces[kRingMantle];
  mantle.faces.insert(6);  // a cap
  mesh.remove_face(&face(mesh, 5));
  mantle.faces.insert(5);  // deleted
  face(mesh, 1).normal = Vec3(0, 0, 1);
  mesh.prune_cylinder_face_set(kRingMantle);
  EXPECT_EQ(mantle.faces, (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_NEAR(face(mesh, 1).normal.z, 0.0, 1e-12);  // recomputed
  // The whole pass leaves a plane or an empty cylinder alone.
  const std::set<int> cap_faces = mesh.m_surfaces[kRingBottom].faces;
  EXPECT_TRUE(mesh.check_cylinder_surface(kRingBottom, nullptr, 0));
  EXPECT_EQ(mesh.m_surfaces[kRingBottom].faces, cap_faces);
}

// Asked for ascending ids, the walk answers as the set does, repeats and gaps included.
TEST(CylinderRegions, AscendingIdWalkAnswersAsTheSet) {
  const std::set<int> sets[] = {{}, {0}, {2, 5, 9}, {-3, 4, 5, 6}};
  const std::vector<int> asked{-4, -3, -3, 0, 1, 2, 2, 3, 5, 6, 8, 9, 10, 11};
  for (const std::set<int>& set : sets) {
    AscendingIdWalk walk(set);
    for (const int id : asked) EXPECT_EQ(walk.contains(id), set.count(id) != 0) << id;
  }
}

TEST(CylinderRegions, GiveUpGenerator) {
  struct Case {
    std::string name;
    std::function<DequeHalfedge&(DequeMesh&)> edge;
    std::set<int> free_form;
    std::set<int> split_off;  // faces on the new copy of the mantle (surface count - 1)
  };
  const Case cases[] = {
      // A long rim edge between two plain edges: only its face goes.
      {"long lone edge",
       [](DequeMesh& m) -> DequeHalfedge& {
         edge(m, 5, 1).generator = false;
         edge(m, 5, 3).generator = false;
         edge(m, 5, 0).generator = true;
         return edge(m, 5, 0);
       },
       {5},
       {}},
      // A generator (no arc): its face and the face across go, and the band beyond that is
      // split off.
      {"generator between two faces",
       [](DequeMesh& m) -> DequeHalfedge& { return edge(m, 4, 3); }, {4, 7}, {5, 6}},
      // A long rim edge beside flagged generators: like a generator, its face and the face
      // across go, and the upper band beyond is split off.
      {"long edge beside generators",
       [](DequeMesh& m) -> DequeHalfedge& {
         edge(m, 1, 2).generator = true;
         return edge(m, 1, 2);
       },
       {1, 5},
       {4, 6, 7}},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_two_bands(mesh);
    DequeHalfedge& h = c.edge(mesh);
    RecordingContext context;
    h.give_up_generator(mesh, &context);
    for (int f = 0; f < 8; ++f) {
      EXPECT_EQ(face(mesh, f).surface_type == Freeform, c.free_form.count(f) != 0)
          << c.name << " " << f;
    }
    const int last = static_cast<int>(mesh.m_surfaces.size()) - 1;
    if (!c.split_off.empty()) {
      EXPECT_EQ(faces_on(mesh, last), c.split_off) << c.name;
      EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(last)].type, Cylinder) << c.name;
      EXPECT_EQ(context.splits.size(), 1u) << c.name;
    } else {
      EXPECT_TRUE(context.splits.empty()) << c.name;
    }
    EXPECT_EQ(faces_on(mesh, kRingMantle).count(0), 1u) << c.name;  // the lower band stays
    expect_consistent(mesh, c.name);
  }
}

TEST(CylinderRegions, InconsistentGeneratorsEndConsistent) {
  DequeMesh mesh;
  build_two_bands(mesh);
  const DequeMesh untouched = mesh;
  ASSERT_TRUE(mesh.resolve_inconsistent_generators());
  EXPECT_EQ(mesh.m_surfaces.size(), untouched.m_surfaces.size());
  EXPECT_TRUE(vertex(mesh, 0).resolve_generators_around(mesh, nullptr));

  edge(mesh, 5, 0).generator = true;  // a rim between generators
  edge(mesh, 1, 1).generator = false;  // a generator without its flag
  EXPECT_TRUE(mesh.resolve_inconsistent_generators());
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || !h.generator) continue;
    EXPECT_TRUE(mesh.is_consistent_cylinder_edge(h)) << h.id;
  }
  expect_consistent(mesh, "resolved");
}

TEST(CylinderRegions, GeneratorsAroundAVertex) {
  // Around ring vertex (1, 1): the top rim of face 0 leaves it flagged (resolved itself); the
  // top rim of face 1 arrives at it flagged, so the unflagged rim of face 5 leaving it has an
  // inconsistent twin (resolved through the twin).
  DequeMesh mesh;
  build_two_bands(mesh);
  DequeVertex& v = vertex(mesh, ring_vertex(1, 1, 4));
  edge(mesh, 0, 2).generator = true;
  edge(mesh, 1, 2).generator = true;
  ASSERT_EQ(edge(mesh, 0, 2).origin, &v);
  ASSERT_EQ(edge(mesh, 1, 2).twin->origin, &v);
  EXPECT_TRUE(v.resolve_generators_around(mesh, nullptr));
  for (const DequeHalfedge* h : {&edge(mesh, 0, 2), &edge(mesh, 1, 2)}) {
    EXPECT_TRUE(mesh.is_consistent_cylinder_edge(*h)) << h->id;
  }
  expect_consistent(mesh, "around a vertex");
}

TEST(CylinderRegions, TinyTriangles) {
  struct Case {
    double arc;  // arc length of the rim edges
    bool free_form;
  };
  for (const Case c : {Case{0.0009, true}, Case{0.0011, false}}) {
    const int n = 6;
    DequeMesh mesh;
    build_deque_mesh(make_cylinder(c.arc * n / kTwoPi, 1.0, n, FaceStyle::Triangles), mesh);
    EXPECT_TRUE(mesh.detach_tiny_cylinder_triangles());
    int mantle = 0;
    for (const DequeFace& f : mesh.m_faces) {
      if (f.surface_type == Plane) continue;
      ++mantle;
      EXPECT_EQ(f.surface_type == Freeform, c.free_form) << c.arc << " face " << f.id;
    }
    EXPECT_EQ(mantle, 2 * n);
  }
}

TEST(CylinderRegions, CylinderFaceNormalsRecomputed) {
  DequeMesh mesh;
  build_ring(mesh, 6);
  face(mesh, 2).normal = Vec3();
  face(mesh, 6).normal = Vec3();  // a cap keeps its stored normal
  mesh.update_cylinder_face_normals();
  EXPECT_NEAR(face(mesh, 2).normal.length(), 1.0, 1e-12);
  EXPECT_EQ(face(mesh, 6).normal.length(), 0.0);
}

TEST(CylinderRegions, WholeMeshPasses) {
  // Two rings side by side, each with one face of twelve edges.
  DequeMesh mesh;
  const int n = 16;
  std::vector<std::vector<int>> mantle;
  std::vector<int> wide;
  for (int i = 0; i <= 5; ++i) wide.push_back(ring_vertex(0, i, n));
  for (int i = 5; i >= 0; --i) wide.push_back(ring_vertex(1, i, n));
  mantle.push_back(wide);
  for (int i = 5; i < n; ++i) {
    mantle.push_back({ring_vertex(0, i, n), ring_vertex(0, i + 1, n), ring_vertex(1, i + 1, n),
                      ring_vertex(1, i, n)});
  }
  const TestSolid ring = make_ring_cylinder(1.0, flat_rings({0.0, 2.0}, n), n, mantle);
  build_deque_mesh(joined(ring, ring.translated(Vec3(5, 0, 0))), mesh);
  const int first_of_second = static_cast<int>(ring.faces.size());
  EXPECT_TRUE(mesh.check_cylinder_surfaces());
  EXPECT_EQ(face(mesh, 0).surface_type, Freeform);
  EXPECT_EQ(face(mesh, first_of_second).surface_type, Freeform);
  EXPECT_TRUE(mesh.process_cylinder_regions());
  EXPECT_TRUE(mesh.detach_tiny_cylinder_triangles());
  expect_consistent(mesh, "whole mesh");
}

TEST(CylinderRegions, RegionPassRegularisesWideFaces) {
  // Face 0 spans four segments: eight curved edges between its two generators.
  DequeMesh mesh;
  build_wide_face(mesh, 4, false);
  ASSERT_TRUE(face(mesh, 0).has_many_curved_edges());
  EXPECT_TRUE(mesh.process_cylinder_regions());
  int cylinder_faces = 0;
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_deleted(&f) || f.surface_type != Cylinder) continue;
    ++cylinder_faces;
    EXPECT_FALSE(f.has_many_curved_edges()) << f.id;
  }
  EXPECT_GE(cylinder_faces, 16);
  expect_consistent(mesh, "regularised");
}

}  // namespace
