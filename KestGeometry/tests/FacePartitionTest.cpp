#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Planar/FacePartitioning.h"
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"
#include "KestGeometry/src/NewRepairing/MeshRepair.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/PartitionFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr DequeCheckOptions kNoTwins{false, true};

std::vector<const DequeFace*> live_faces_on(const DequeMesh& mesh, int surface) {
  std::vector<const DequeFace*> faces;
  for (int id : mesh.m_surfaces.at(static_cast<std::size_t>(surface)).faces) {
    if (!mesh.is_face_id_deleted(id)) faces.push_back(&mesh.m_faces[static_cast<std::size_t>(id)]);
  }
  return faces;
}

bool has_vertex_at(const DequeMesh& mesh, const Vec3& p, double tolerance = 1e-9) {
  for (const DequeVertex& v : mesh.m_vertices) {
    if (v.position.distance(p) <= tolerance) return true;
  }
  return false;
}

struct Counts {
  std::size_t vertices, halfedges, faces, surfaces;
  bool operator==(const Counts&) const = default;
};
Counts counts(const DequeMesh& m) {
  return {m.m_vertices.size(), m.m_halfedges.size(), m.m_faces.size(), m.m_surfaces.size()};
}

// The shapes below are drawn with the cut along their box's mid-line y = (ymin + ymax) / 2,
// made from right to left. A face with normal +z has the planar axes (y, -x), so a drawing
// turned a quarter round, (x, y) -> (-y, x), has planar coordinates equal to the drawing's.
Vec2d turned(const Vec2d& p) { return {-p.y, p.x}; }
Vec3 turned(double x, double y) { return {-y, x, 0.0}; }

HoledSolid turned_face(const std::vector<Vec2d>& outer,
                       const std::vector<std::vector<Vec2d>>& holes) {
  std::vector<Vec2d> o;
  for (const Vec2d& p : outer) o.push_back(turned(p));
  std::vector<std::vector<Vec2d>> h;
  for (const std::vector<Vec2d>& hole : holes) {
    std::vector<Vec2d>& t = h.emplace_back();
    for (const Vec2d& p : hole) t.push_back(turned(p));
  }
  return make_flat_face(o, h);
}

int partition_quietly(int face_id, DequeMesh& mesh, int threshold, std::string& output) {
  testing::internal::CaptureStdout();
  const int result = partition_face(face_id, mesh, threshold, 0);
  output = testing::internal::GetCapturedStdout();
  return result;
}

// ------------------------------------------------------------------------------------------
// Loop records and partner edges

TEST(FacePartitionLoops, TraceAndInnerLoopRecords) {
  DequeMesh mesh;
  build_holed_mesh(
      make_flat_face({{0, 0}, {10, 0}, {10, 5}, {0, 5}}, {{{2, 1}, {2, 2}, {3, 2}, {3, 1}}}), mesh);
  DequeFace& face = mesh.m_faces[0];
  std::set<int> visited;
  std::set<int> cut_ids{1, 2, 5, 40};
  LoopRecord record;
  ASSERT_TRUE(trace_loop_record(record, face.first->next, visited, cut_ids));
  EXPECT_EQ(record.first, face.first->next);
  EXPECT_EQ(visited, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(cut_ids, (std::set<int>{5, 40}));
  EXPECT_EQ(record.box, (KestMath::BoundingBox2D{0, 0, 10, 5}));
  // A loop met again is an error.
  EXPECT_FALSE(trace_loop_record(record, face.first, visited, cut_ids));
  // So is a loop that does not close.
  DequeHalfedge* hole = face.inner_loops[0];
  hole->prev->next = nullptr;
  std::set<int> fresh;
  EXPECT_FALSE(trace_loop_record(record, hole, fresh, cut_ids));
  EXPECT_FALSE(inner_loop_record(record, hole));
  hole->prev->next = hole;

  ASSERT_TRUE(inner_loop_record(record, hole));
  EXPECT_EQ(record.first, hole);
  EXPECT_EQ(record.box, (KestMath::BoundingBox2D{2, 1, 3, 2}));

  DequeFace* other = mesh.add_face_on_surface(0);
  EXPECT_TRUE(record.set_loop_face(other));
  EXPECT_EQ(record.face, nullptr);
  EXPECT_EQ(hole->next->face, other);
  EXPECT_TRUE(record.assign_to_face(&face));
  EXPECT_EQ(record.face, &face);
  EXPECT_EQ(hole->prev->face, &face);
}

TEST(FacePartitionLoops, PartnerNext) {
  HoledSolid solid = make_flat_face({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  append_solid(solid, make_flat_face({{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
  DequeMesh mesh;
  build_holed_mesh(solid, mesh);
  DequeHalfedge* h = mesh.m_faces[0].first;  // (0, 0) -> (10, 0)
  EXPECT_EQ(h->partner_next(mesh, 1), nullptr);
  relate_coincident_faces(mesh, 0, 1);
  // The related half-edge runs (10, 0) -> (0, 0); its next starts where h starts.
  const DequeHalfedge* k = h->partner_next(mesh, 1);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->face->id, 1);
  EXPECT_EQ(k->origin->position, h->origin->position);
  EXPECT_EQ(h->partner_next(mesh, 0), nullptr);
  // Through the twin when the twin lies in that face.
  DequeMesh plate;
  build_holed_mesh(make_holed_plate(4, 4, 1, {}), plate);
  DequeHalfedge* top = plate.m_faces[0].first;
  EXPECT_EQ(top->partner_next(plate, top->twin->face->id), top->twin->next);
}

// ------------------------------------------------------------------------------------------
// Entry checks

TEST(FacePartitionEntry, FacesThatNeedNothing) {
  struct Case {
    const char* name;
    int face;
    int threshold;
    bool delete_face;
    int expected;
  };
  const Case cases[] = {
      {"fewer inner loops than the threshold", 0, 4, false, 0},
      {"exactly the threshold: popped but not cut", 0, 3, false, 0},
      {"deleted face", 0, 1, true, 0},
      {"negative id", -1, 1, false, 1},
      {"id past the faces", 18, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_holed_mesh(make_holed_plate(30, 10, 1, hole_grid(30, 10, 3, 3, 2)), mesh);
    ASSERT_EQ(mesh.m_faces.size(), 18u);
    if (c.delete_face) mesh.m_deleted_faces.insert(c.face);
    const Counts before = counts(mesh);
    std::string output;
    EXPECT_EQ(partition_quietly(c.face, mesh, c.threshold, output), c.expected);
    EXPECT_EQ(counts(mesh), before);
    EXPECT_EQ(mesh.m_faces[0].inner_loops.size(), 3u);
    EXPECT_EQ(output, "");
  }
}

// A face that cannot be laid out in a plane, or whose loop does not close, is a failure.
TEST(FacePartitionEntry, FacesThatCannotBeLaidOut) {
  for (const char* fault : {"no normal", "open outer loop", "open inner loop"}) {
    SCOPED_TRACE(fault);
    DequeMesh mesh;
    build_holed_mesh(make_holed_plate(30, 10, 1, hole_grid(30, 10, 3, 3, 2)), mesh);
    DequeFace& top = mesh.m_faces[0];
    DequeHalfedge* broken = nullptr;
    if (std::string(fault) == "no normal") {
      top.normal = Vec3();
    } else {
      broken = std::string(fault) == "open outer loop" ? top.first->prev : top.inner_loops[1]->prev;
      broken->next = nullptr;
    }
    const Counts before = counts(mesh);
    std::string output;
    EXPECT_EQ(partition_quietly(0, mesh, 1, output), -1);
    EXPECT_EQ(counts(mesh), before);
    EXPECT_EQ(output, "");
  }
}

// ------------------------------------------------------------------------------------------
// Whole partitions

// 60 holes on 9 columns and 7 rows. The first cut runs along the planar mid-line, which for
// the top face is the line x = 50 through the holes of the middle column.
TEST(FacePartitionPlate, SixtyHolesThresholdFifty) {
  DequeMesh mesh;
  build_holed_mesh(make_holed_plate(100, 100, 5, hole_grid(100, 100, 60, 9, 4)), mesh);
  const double top_area = surface_area(mesh, 0);
  const double bottom_area = surface_area(mesh, 1);
  const std::size_t vertices_before = mesh.m_vertices.size();
  ASSERT_NEAR(top_area, 100 * 100 - 60 * 16, 1e-9);

  std::string output;
  ASSERT_EQ(partition_quietly(0, mesh, 50, output), 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  // Consistent elements, and every surface lists exactly its faces (the plate is in state 1,
  // where new half-edges are not entered into the outgoing lists).
  EXPECT_TRUE(MeshRepair::validate_state1(mesh, false, true));

  const std::vector<const DequeFace*> pieces = live_faces_on(mesh, 0);
  ASSERT_EQ(pieces.size(), 2u);
  std::size_t holes = 0;
  for (const DequeFace* f : pieces) {
    EXPECT_LE(f->inner_loops.size(), 50u);
    holes += f->inner_loops.size();
    EXPECT_EQ(f->normal, Vec3(0, 0, 1));
  }
  EXPECT_EQ(holes, 60u - 7u);  // the seven holes on the cut joined the outer loops
  EXPECT_NEAR(surface_area(mesh, 0), top_area, 1e-6);
  EXPECT_NEAR(surface_area(mesh, 1), bottom_area, 1e-9);
  // One cut: two new vertices on the plate's sides and two on each crossed hole.
  EXPECT_EQ(mesh.m_vertices.size(), vertices_before + 16);
  for (std::size_t v = vertices_before; v < mesh.m_vertices.size(); ++v) {
    EXPECT_NEAR(mesh.m_vertices[v].position.x, 50.0, 1e-9) << v;
    EXPECT_EQ(mesh.m_vertices[v].position.z, 5.0) << v;
  }
  EXPECT_TRUE(has_vertex_at(mesh, {50, 0, 5}));
  EXPECT_TRUE(has_vertex_at(mesh, {50, 100, 5}));
}

// A low threshold cuts the pieces again, across and along, until each is small enough.
TEST(FacePartitionPlate, RepeatedCutsKeepTheMeshValid) {
  struct Case {
    int holes, columns, threshold, state;
  };
  const Case cases[] = {{60, 9, 5, 1}, {60, 10, 1, 2}, {12, 4, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    DequeMesh mesh;
    build_holed_mesh(make_holed_plate(100, 80, 5, hole_grid(100, 80, c.holes, c.columns, 3)), mesh,
                     c.state);
    const double area = surface_area(mesh, 0);
    std::string output;
    ASSERT_EQ(partition_quietly(0, mesh, c.threshold, output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    EXPECT_NEAR(surface_area(mesh, 0), area, 1e-6);
    for (const DequeFace* f : live_faces_on(mesh, 0)) {
      EXPECT_LE(f->inner_loops.size(), static_cast<std::size_t>(c.threshold)) << f->id;
      EXPECT_GT(face_area(*f), 0.0) << f->id;
    }
    if (c.state > 0) continue;
    // Built from source: every new half-edge is listed at its origin.
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      ASSERT_LT(static_cast<std::size_t>(h.origin->id), mesh.m_vertex_outgoing.size());
      EXPECT_EQ(mesh.m_vertex_outgoing[static_cast<std::size_t>(h.origin->id)].count(h.id), 1u)
          << h.id;
    }
  }
}

// The cut y = 5 touches the bottom corner (5, 5) of a diamond hole from inside the material:
// it passes through the hole 0.002 beside that corner instead of through it.
TEST(FacePartitionCases, TouchedHoleCornerIsPassedBeside) {
  DequeMesh mesh;
  build_holed_mesh(
      turned_face({{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                  {{{5, 5}, {4, 6}, {5, 7}, {6, 6}}, {{1, 1}, {1, 2}, {2, 2}, {2, 1}}}),
      mesh);
  std::string output;
  ASSERT_EQ(partition_quietly(0, mesh, 1, output), 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(describe(check_deque_mesh(mesh, kNoTwins)), "");
  const double d = 0.002 / std::sqrt(2.0);
  EXPECT_TRUE(has_vertex_at(mesh, turned(5 + d, 5 + d), 1e-8));
  EXPECT_TRUE(has_vertex_at(mesh, turned(5 - d, 5 + d), 1e-8));
  EXPECT_TRUE(has_vertex_at(mesh, turned(10, 5)));
  EXPECT_TRUE(has_vertex_at(mesh, turned(0, 5)));
  EXPECT_EQ(mesh.m_vertices.size(), 12u + 4u);
  const std::vector<const DequeFace*> pieces = live_faces_on(mesh, 0);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_NEAR(face_area(*pieces[0]) + face_area(*pieces[1]), 100.0 - 2.0 - 1.0, 1e-9);
  // The square hole went to the lower piece.
  for (const DequeFace* f : pieces) {
    double top = 0.0;  // in the planar frame, that is in the drawing
    for (const DequeHalfedge* h = f->first->next; h != f->first; h = h->next) {
      top = std::max(top, h->origin->v);
    }
    EXPECT_EQ(f->inner_loops.size(), top < 5.01 ? 1u : 0u) << f->id;
  }
}

// Crossings on two adjacent edges within length 1 of their corner make no cut edge: the
// cut y = 5 crosses a thin spike near its tip and the column on the left. The spike may
// point up (the second crossing on the spike's next edge) or down (on its previous edge);
// a spike crossed far from its tip is cut off.
TEST(FacePartitionCases, StretchNearACornerIsNotCut) {
  struct Case {
    const char* name;
    std::vector<Vec2d> outer;
    std::vector<std::vector<Vec2d>> holes;
    std::size_t new_vertices;
    std::size_t pieces;
    std::vector<Vec2d> cut_points;
  };
  const std::vector<std::vector<Vec2d>> high_holes = {{{3, 7}, {3, 8}, {4, 8}, {4, 7}},
                                                      {{6, 7}, {6, 8}, {7, 8}, {7, 7}}};
  const Case cases[] = {
      {"spike up, crossed 0.3 below its tip",
       {{0, 0},
        {10, 0},
        {10, 4.5},
        {5.1, 4.5},
        {5, 5.3},
        {4.9, 4.5},
        {1, 4.5},
        {1, 5.5},
        {10, 5.5},
        {10, 10},
        {0, 10}},
       high_holes,
       2,
       2,
       {{1, 5}, {0, 5}}},
      {"spike down, crossed 0.3 above its tip",
       {{0, 0},
        {10, 0},
        {10, 4.5},
        {1, 4.5},
        {1, 5.5},
        {4.9, 5.5},
        {5, 4.7},
        {5.1, 5.5},
        {10, 5.5},
        {10, 10},
        {0, 10}},
       high_holes,
       2,
       2,
       {{1, 5}, {0, 5}}},
      {"spike down, crossed 1.5 above its tip",
       {{0, 0},
        {10, 0},
        {10, 3},
        {1, 3},
        {1, 7},
        {4.9, 7},
        {5, 3.5},
        {5.1, 7},
        {10, 7},
        {10, 10},
        {0, 10}},
       {{{3, 8}, {3, 9}, {4, 9}, {4, 8}}, {{6, 8}, {6, 9}, {7, 9}, {7, 8}}},
       4,
       3,
       {{1, 5}, {0, 5}, {5 + 0.1 * 1.5 / 3.5, 5}, {5 - 0.1 * 1.5 / 3.5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_holed_mesh(turned_face(c.outer, c.holes), mesh);
    const std::size_t vertices = mesh.m_vertices.size();
    ASSERT_EQ(vertices, 19u);
    const double area = surface_area(mesh, 0);
    std::string output;
    ASSERT_EQ(partition_quietly(0, mesh, 1, output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(describe(check_deque_mesh(mesh, kNoTwins)), "");
    EXPECT_EQ(mesh.m_vertices.size(), vertices + c.new_vertices);
    for (const Vec2d& p : c.cut_points) {
      EXPECT_TRUE(has_vertex_at(mesh, turned(p.x, p.y))) << p.x << " " << p.y;
    }
    EXPECT_EQ(live_faces_on(mesh, 0).size(), c.pieces);
    EXPECT_NEAR(surface_area(mesh, 0), area, 1e-9);
  }
}

// An inner loop that lies outside the outer loop becomes a face of its own on a new plane
// that takes the bookkeeping of the surface across the loop.
TEST(FacePartitionCases, LoopOutsideEveryPieceBecomesAFace) {
  DequeMesh mesh;
  build_holed_mesh(
      turned_face({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{2, 2}, {2, 3}, {3, 3}, {3, 2}},
                                                         {{6, 7}, {6, 8}, {7, 8}, {7, 7}},
                                                         {{20, 20}, {20, 22}, {22, 22}, {22, 20}}}),
      mesh);
  BrepSurfaceData& s = mesh.m_surfaces[0];
  s.net = 7;
  s.attribute = 3;
  s.part = 2;
  s.component = 1;
  s.reference = Vec3(1, 2, 3);
  DequeHalfedge* far_loop = mesh.m_faces[0].inner_loops[2];

  std::string output;
  ASSERT_EQ(partition_quietly(0, mesh, 2, output), 0);
  EXPECT_EQ(describe(check_deque_mesh(mesh, kNoTwins)), "");
  ASSERT_EQ(mesh.m_surfaces.size(), 2u);
  ASSERT_EQ(mesh.m_faces.size(), 3u);
  const DequeFace& own = mesh.m_faces[2];
  EXPECT_EQ(own.first, far_loop);
  EXPECT_EQ(own.surface, 1);
  EXPECT_TRUE(own.inner_loops.empty());
  EXPECT_EQ(loop_size(far_loop), 4);
  for (const DequeHalfedge* h = far_loop->next; h != far_loop; h = h->next) {
    EXPECT_EQ(h->face, &own);
  }
  EXPECT_EQ(far_loop->face, &own);
  const BrepSurfaceData& plane = mesh.m_surfaces[1];
  EXPECT_EQ(plane.type, Plane);
  EXPECT_EQ(plane.origin, turned(20, 20));
  EXPECT_EQ(plane.axis, Vec3(0, 0, -1));  // the loop runs clockwise
  EXPECT_EQ(plane.reference, Vec3(1, 2, 3));
  EXPECT_EQ(plane.net, 7);
  EXPECT_EQ(plane.attribute, 3);
  EXPECT_EQ(plane.part, 2);
  EXPECT_EQ(plane.component, 1);
  EXPECT_EQ(own.normal, Vec3(0, 0, -1));
  // The two holes inside went to the halves around them.
  EXPECT_EQ(mesh.m_faces[0].inner_loops.size() + mesh.m_faces[1].inner_loops.size(), 2u);
  EXPECT_EQ(mesh.m_faces[0].inner_loops.size(), 1u);
}

// Cuts that cannot be made: nothing usable is a failure, a cut that ends on a hole leaves
// the face as it is.
TEST(FacePartitionCases, CutsThatCannotBeMade) {
  struct Case {
    const char* name;
    HoledSolid solid;
    int expected;
  };
  const Case cases[] = {
      {"only a spike tip crosses the cut line",
       turned_face({{0, 0}, {1.5, 0}, {1.5, 0.4}, {0.8, 0.4}, {0.75, 1.6}, {0.7, 0.4}, {0, 0.4}},
                   {{{0.1, 0.1}, {0.1, 0.2}, {0.2, 0.2}, {0.2, 0.1}},
                    {{1.2, 0.1}, {1.2, 0.2}, {1.3, 0.2}, {1.3, 0.1}}}),
       -1},
      {"the cut's last crossing lies on a hole",
       turned_face({{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                   {{{-0.005, 4}, {-0.005, 6}, {1, 6}, {1, 4}}, {{5, 1}, {5, 2}, {6, 2}, {6, 1}}}),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_holed_mesh(c.solid, mesh);
    const Counts before = counts(mesh);
    std::string output;
    EXPECT_EQ(partition_quietly(0, mesh, 1, output), c.expected);
    EXPECT_EQ(output, "");
    EXPECT_EQ(counts(mesh), before);
    EXPECT_EQ(mesh.m_faces[0].inner_loops.size(), 2u);
    EXPECT_EQ(describe(check_deque_mesh(mesh, kNoTwins)), "");
  }
}

// Two plates stacked: the top of the lower one and the bottom of the upper one are partner
// faces. Cutting the first cuts the second the same way, and the pieces are paired.
TEST(FacePartitionPartners, PartnerFaceIsCutAlong) {
  const std::vector<Rect> holes = hole_grid(40, 40, 9, 3, 2);
  HoledSolid solid = make_holed_plate(40, 40, 1, holes);
  const int upper_bottom = static_cast<int>(solid.faces.size()) + 1;
  const int upper_bottom_surface = static_cast<int>(solid.surfaces.size()) + 1;
  append_solid(solid, make_holed_plate(40, 40, 1, holes), Vec3(0, 0, 1));
  DequeMesh mesh;
  build_holed_mesh(solid, mesh);
  ASSERT_GT(relate_coincident_faces(mesh, 0, upper_bottom), 0);
  ASSERT_EQ(describe(check_deque_mesh(mesh)), "");
  const double area = surface_area(mesh, 0);

  std::string output;
  ASSERT_EQ(partition_quietly(0, mesh, 4, output), 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  const std::vector<const DequeFace*> pieces = live_faces_on(mesh, 0);
  const std::vector<const DequeFace*> partners = live_faces_on(mesh, upper_bottom_surface);
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(partners.size(), pieces.size());
  EXPECT_NEAR(surface_area(mesh, 0), area, 1e-6);
  EXPECT_NEAR(surface_area(mesh, upper_bottom_surface), area, 1e-6);
  for (const DequeFace* f : pieces) {
    SCOPED_TRACE(f->id);
    ASSERT_GE(f->partner, 0);
    const DequeFace& p = mesh.m_faces[static_cast<std::size_t>(f->partner)];
    EXPECT_EQ(p.partner, f->id);
    EXPECT_EQ(p.surface, upper_bottom_surface);
    EXPECT_NEAR(face_area(p), face_area(*f), 1e-9);
    EXPECT_EQ(p.inner_loops.size(), f->inner_loops.size());
  }
  // Every cut edge is related to the partner's cut edge running the other way.
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.face->surface != 0) continue;
    ASSERT_EQ(h.related.size(), 1u) << h.id;
    const DequeHalfedge& r = mesh.m_halfedges[static_cast<std::size_t>(*h.related.begin())];
    EXPECT_EQ(r.origin->position, h.next->origin->position) << h.id;
    EXPECT_EQ(r.face->partner, h.face->id) << h.id;
  }
}

// Splitting a crossed edge keeps the edge grid in step with the two halves.
TEST(FacePartitionEdits, SplitEdgeKeepsTheGrid) {
  DequeMesh mesh;
  build_holed_mesh(make_holed_plate(10, 10, 1, {{4, 4, 6, 6}}), mesh);
  DequeFace& top = mesh.m_faces[0];
  Profile2D profile;
  const PartitionFrame frame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  FacePartitioner partitioner(top, mesh, profile, frame, 0, false);
  init_uniform_grid_2d(profile, {0, 0}, {10, 10}, 0.01);
  profile.add_loop(top.first, 0);
  DequeHalfedge* e = top.first;  // (0, 0) -> (10, 0)
  e->generator = true;
  profile.add_edge(e->twin, e->twin, -1);

  DequeVertex* v = mesh.add_vertex(4, 0, 1);
  v->u = 4;
  v->v = 0;
  partitioner.split_edge(e, v);
  EXPECT_EQ(v->mark, -1);
  EXPECT_EQ(e->next->origin, v);
  auto ids_near = [&](double x) {
    std::set<int> ids;
    for (const Profile2D::EdgeEntry& entry : profile.query_segment({x, 0}, {x + 0.1, 0})) {
      ids.insert(entry.halfedge->id);
    }
    return ids;
  };
  // Near x = 7 only the second halves are found, near x = 2 only the first halves.
  EXPECT_EQ(ids_near(7), (std::set<int>{e->next->id, e->twin->prev->id}));
  EXPECT_EQ(ids_near(2), (std::set<int>{e->id, e->twin->id}));
  EXPECT_TRUE(e->next->generator);
  EXPECT_TRUE(e->twin->generator);
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
}

}  // namespace
