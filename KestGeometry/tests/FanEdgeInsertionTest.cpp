// Fan generator edge insertion: a 16-facet pin face cut at the angle of a generator of a
// 12-facet bore, the line carried through the pin's strip, and the spike removal it uses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/FanEdgeInsertion.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr int kPinFacets = 16;
constexpr int kBoreFacets = 12;
constexpr double kTwoPi = 6.283185307179586;
// The bore's generator at 30 degrees lies inside the pin's facet 1 (22.5 to 45 degrees).
constexpr double kBoreAngle = kTwoPi / kBoreFacets;

struct FanPin {
  DequeMesh mesh;
  PinInBore ids;
  std::vector<double> rings;

  explicit FanPin(std::vector<double> heights, const std::vector<std::vector<int>>& mantle = {})
      : rings(std::move(heights)) {
    LoopSolid pin = to_loop_solid(
        make_ring_cylinder(1.0, flat_rings(rings, kPinFacets), kPinFacets, mantle));
    ids = build_pin_in_bore(pin, make_bored_block(kBoreFacets, 1.0, 2.0, 8.0), mesh);
  }
  DequeHalfedge* between(int from, int to) {
    const int id = halfedge_between(mesh, from, to);
    return id >= 0 ? &mesh.m_halfedges[static_cast<std::size_t>(id)] : nullptr;
  }
  // The pin's downward generator of mantle face (k, 1) at ring vertex 1: its next and
  // previous half-edges are the face's two rungs.
  DequeHalfedge* pin_generator(int k) {
    return between(ring_vertex(k + 1, 1, kPinFacets), ring_vertex(k, 1, kPinFacets));
  }
  // The bore's upward generator at 30 degrees.
  DequeHalfedge* bore_generator() {
    for (DequeHalfedge& h : mesh.m_halfedges) {
      if (h.face == nullptr || h.face->surface != ids.bore || !h.generator) continue;
      const Vec3& o = h.origin->position;
      if (std::fabs(std::atan2(o.y, o.x) - kBoreAngle) < 1e-9 && h.target_vertex()->position.z > o.z) {
        return &h;
      }
    }
    return nullptr;
  }
  int live_vertices() const {
    return static_cast<int>(mesh.m_vertices.size() - mesh.m_deleted_vertices.size());
  }
  int live_faces() const {
    return static_cast<int>(mesh.m_faces.size() - mesh.m_deleted_faces.size());
  }
  // Spans (bottom, top) of the pin's upward generators at angle a.
  std::vector<std::pair<double, double>> pin_generators_at(double a) const {
    std::vector<std::pair<double, double>> spans;
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      if (mesh.is_halfedge_deleted(&h) || !h.generator || h.face->component != 0) continue;
      const Vec3& o = h.origin->position;
      const Vec3& t = h.target_vertex()->position;
      if (t.z > o.z && std::fabs(std::atan2(o.y, o.x) - a) < 1e-9) spans.emplace_back(o.z, t.z);
    }
    std::sort(spans.begin(), spans.end());
    return spans;
  }
};

// Angle 0 along x, no shift: the fan's circle is the pin's own.
const KestMath::Matrix4x4 kFrame;

TEST(InsertFanGeneratorEdge, CutsTheGapFaceAndCarriesTheLineThroughTheStrip) {
  struct Case {
    std::string name;
    std::vector<double> rings;
    int k;                   // the pin face cut first: (k, 1)
    int touched;             // cylinder faces beside the cut rungs
    std::vector<std::pair<double, double>> line;
  };
  const std::vector<Case> cases = {
      {"one face between the caps", {0.0, 10.0}, 0, 0, {{0, 10}}},
      {"middle face of three", {0.0, 4.0, 6.0, 10.0}, 1, 2, {{0, 4}, {4, 6}, {6, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FanPin pin(c.rings);
    DequeHalfedge* ph = pin.pin_generator(c.k);
    DequeHalfedge* qh = pin.bore_generator();
    ASSERT_NE(ph, nullptr);
    ASSERT_NE(qh, nullptr);
    const AngularEdgeFan::Entry p(ph, 1 * kTwoPi / kPinFacets);
    const AngularEdgeFan::Entry q(qh, kBoreAngle);
    const int vertices = pin.live_vertices();
    const int first_new = static_cast<int>(pin.mesh.m_vertices.size());
    const int faces = pin.live_faces();
    std::set<int> touched;
    RecordingContext context;
    const BrepSurfaceData& surface = pin.mesh.m_surfaces[static_cast<std::size_t>(pin.ids.pin_mantle)];

    DequeHalfedge* made = insert_fan_generator_edge(pin.mesh, kFrame, p, q, surface, touched,
                                                    &context, pin.ids.bore, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(describe(check_deque_mesh(pin.mesh)), "");
    EXPECT_TRUE(made->generator);
    EXPECT_NEAR(std::atan2(made->origin->position.y, made->origin->position.x), kBoreAngle, 1e-12);
    EXPECT_EQ(pin.pin_generators_at(kBoreAngle), c.line);
    // A vertex on every ring, every face of the strip cut once; the bore is untouched.
    EXPECT_EQ(pin.live_vertices(), vertices + static_cast<int>(c.rings.size()));
    EXPECT_EQ(pin.live_faces(), faces + static_cast<int>(c.line.size()));
    EXPECT_EQ(static_cast<int>(touched.size()), c.touched);
    EXPECT_TRUE(context.splits.empty());
    // The new vertices lie on the pin's circle; the cap beside a cut rung got none (no edge
    // of it faces the crossing).
    for (const DequeVertex& v : pin.mesh.m_vertices) {
      if (v.id < first_new) continue;
      EXPECT_NEAR(std::hypot(v.position.x, v.position.y), 1.0, 1e-12);
    }
  }
}

// Below the cut face lie two free-form triangles: the one across the cut rung, a quad once
// the crossing vertex is in its edge, is cut into two triangles; the line is carried up the
// strip only.
TEST(InsertFanGeneratorEdge, FreeFormTriangleAcrossTheRungIsSplitAgain) {
  std::vector<std::vector<int>> mantle = ring_quads(3, kPinFacets);
  const auto v = [](int k, int i) { return ring_vertex(k, i, kPinFacets); };
  mantle[1] = {v(0, 1), v(0, 2), v(1, 2)};
  mantle.push_back({v(0, 1), v(1, 2), v(1, 1)});
  FanPin pin({0.0, 4.0, 6.0, 10.0}, mantle);
  const int below = static_cast<int>(mantle.size()) - 1;  // the triangle across the cut rung
  for (int f : {1, below}) face(pin.mesh, f).detach_to_free_form_surface(pin.mesh);
  ASSERT_EQ(face(pin.mesh, below).surface_type, Freeform);
  const AngularEdgeFan::Entry p(pin.pin_generator(1), kTwoPi / kPinFacets);
  const AngularEdgeFan::Entry q(pin.bore_generator(), kBoreAngle);
  const int vertices = pin.live_vertices();
  const int faces = pin.live_faces();
  std::set<int> touched;
  const BrepSurfaceData& surface = pin.mesh.m_surfaces[static_cast<std::size_t>(pin.ids.pin_mantle)];
  ASSERT_NE(insert_fan_generator_edge(pin.mesh, kFrame, p, q, surface, touched, nullptr,
                                      pin.ids.bore, 0),
            nullptr);
  EXPECT_EQ(describe(check_deque_mesh(pin.mesh)), "");
  const std::vector<std::pair<double, double>> line = {{4, 6}, {6, 10}};
  EXPECT_EQ(pin.pin_generators_at(kBoreAngle), line);
  EXPECT_EQ(pin.live_vertices(), vertices + 3);
  // The cut face, the face above it and the free-form quad below.
  EXPECT_EQ(pin.live_faces(), faces + 3);
  EXPECT_TRUE(face(pin.mesh, below).is_triangle());
  // Only the cylinder face across the upper rung counts as touched.
  EXPECT_EQ(touched, std::set<int>{2 * kPinFacets + 1});
}

TEST(InsertFanGeneratorEdge, RefusedWithoutChangingTheMesh) {
  struct Case {
    std::string name;
    bool corner;  // p counts as a corner: its own (generator) half-edge bounds the gap
    bool cap;     // p's half-edge lies on the pin's cap, where no strip starts
  };
  const std::vector<Case> cases = {
      {"bounding half-edge is a generator", true, false},
      {"no strip at the bounding rung", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FanPin pin({0.0, 10.0});
    DequeHalfedge* ph = c.cap ? pin.between(ring_vertex(0, 2, kPinFacets), ring_vertex(0, 1, kPinFacets))
                              : pin.pin_generator(0);
    ASSERT_NE(ph, nullptr);
    AngularEdgeFan::Entry p(ph, 0.4);
    p.set_third_flag(c.corner);
    const AngularEdgeFan::Entry q(pin.bore_generator(), kBoreAngle);
    const std::size_t vertices = pin.mesh.m_vertices.size();
    const std::size_t halfedges = pin.mesh.m_halfedges.size();
    std::set<int> touched;
    const BrepSurfaceData& surface = pin.mesh.m_surfaces[static_cast<std::size_t>(pin.ids.pin_mantle)];
    EXPECT_EQ(insert_fan_generator_edge(pin.mesh, kFrame, p, q, surface, touched, nullptr,
                                        pin.ids.bore, 0),
              nullptr);
    EXPECT_EQ(pin.mesh.m_vertices.size(), vertices);
    EXPECT_EQ(pin.mesh.m_halfedges.size(), halfedges);
  }
}

// A rung on a cylinder triangle without a generator side ends its strip at once: the walk's
// first element has no forward element and nothing is cut.
TEST(FanEdgeInserter, RungThatEndsItsStripIsRefused) {
  std::vector<std::vector<int>> mantle = ring_quads(1, kPinFacets);
  const auto v = [](int k, int i) { return ring_vertex(k, i, kPinFacets); };
  mantle[1] = {v(0, 1), v(0, 2), v(1, 2)};
  mantle.push_back({v(0, 1), v(1, 2), v(1, 1)});
  FanPin pin({0.0, 10.0}, mantle);
  for (DequeHalfedge* side : {pin.between(v(1, 1), v(0, 1)), pin.between(v(0, 1), v(1, 1))}) {
    ASSERT_NE(side, nullptr);
    side->generator = false;
  }
  DequeHalfedge* a = pin.between(v(1, 2), v(1, 1));
  DequeHalfedge* b = pin.between(v(0, 1), v(1, 2));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::set<int> touched;
  const BrepSurfaceData& surface = pin.mesh.m_surfaces[static_cast<std::size_t>(pin.ids.pin_mantle)];
  FanEdgeInserter inserter(pin.mesh, surface, kFrame, touched, pin.ids.bore, nullptr, 0);
  const std::size_t vertices = pin.mesh.m_vertices.size();
  const std::size_t halfedges = pin.mesh.m_halfedges.size();
  const AngularEdgeFan::Entry q(pin.bore_generator(), kBoreAngle);
  EXPECT_EQ(inserter.insert_between(a, b, q, false), nullptr);
  EXPECT_EQ(pin.mesh.m_vertices.size(), vertices);
  EXPECT_EQ(pin.mesh.m_halfedges.size(), halfedges);
  EXPECT_TRUE(touched.empty());
}

TEST(FanEdgeInserter, CirclePointFollowsTheFrame) {
  FanPin pin({0.0, 10.0});
  std::set<int> touched;
  BrepSurfaceData shaft = pin.mesh.m_surfaces[static_cast<std::size_t>(pin.ids.pin_mantle)];
  shaft.radius = 2.0;
  // Rows: x' = y, y' = -x, z' = z; shifted by (-1, -2, -3) before the turn.
  const KestMath::Matrix4x4 frame(0, 1, 0, -1, -1, 0, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1);
  FanEdgeInserter inserter(pin.mesh, shaft, frame, touched, -1, nullptr, 0);
  struct Case {
    double theta;
    Vec3 expected;
  };
  for (const Case& c : {Case{0.0, Vec3(1, 4, 3)}, Case{kTwoPi / 4, Vec3(-1, 2, 3)}}) {
    const Vec3 p = inserter.circle_point(c.theta);
    EXPECT_NEAR(p.x, c.expected.x, 1e-12);
    EXPECT_NEAR(p.y, c.expected.y, 1e-12);
    EXPECT_NEAR(p.z, c.expected.z, 1e-12);
  }
}

// ---------------------------------------------------------------------------------------
// Spikes and fan vertices

// A flat sheet (front face 0 facing +z, back face 1 facing -z) whose front loop runs A -> B
// and straight back from B to C on the line of A and B, then on to D.
struct SpikedSheet {
  DequeMesh mesh;
  explicit SpikedSheet(const std::vector<Vec3>& abcd) {
    LoopSolid sheet;
    sheet.points = abcd;
    for (const Vec3& n : {Vec3(0, 0, 1), Vec3(0, 0, -1)}) {
      AnalyticalSurfaceData s;
      s.set_plane(Vec3(0, 0, 0), n);
      s.index = static_cast<int>(sheet.surfaces.size());
      s.local_index = s.index;
      sheet.surfaces.push_back(s);
    }
    sheet.faces = {{{0, 1, 2, 3}, {}, 0}, {{0, 3, 2, 1}, {}, 1}};
    build_loop_mesh(sheet, mesh);
  }
};

TEST(RemoveEdgeSpike, TheLongerArmIsSplitAndThePairRemoved) {
  struct Case {
    std::string name;
    std::vector<Vec3> points;  // A, B, C, D
    std::vector<int> front;    // the front loop after, from its smallest id
  };
  const std::vector<Case> cases = {
      {"shorter way back ends on the first arm", {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)},
       {0, 2, 3}},
      {"longer way back passes the spike's start",
       {Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(0, 0, 0), Vec3(0.5, 1, 0)}, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpikedSheet sheet(c.points);
    DequeHalfedge* f = find_edge(sheet.mesh, 0, 1);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->face->id, 0);
    remove_edge_spike(sheet.mesh, f);
    DequeFace& front = face(sheet.mesh, 0);
    EXPECT_EQ(loop_ids(front.first), c.front);
    EXPECT_FALSE(sheet.mesh.is_halfedge_deleted(front.first));
    // Every remaining half-edge of the front has a twin running back over it.
    const DequeHalfedge* h = front.first;
    for (int i = 0; i < 3; ++i, h = h->next) {
      ASSERT_NE(h->twin, nullptr);
      EXPECT_FALSE(sheet.mesh.is_halfedge_deleted(h->twin));
      EXPECT_EQ(h->twin->origin->position.distance(h->target_vertex()->position), 0.0);
      EXPECT_EQ(h->twin->twin, h);
    }
  }
}

// A crossing that falls on the fan vertex reuses it: the triangle across the edge whose
// third corner it is joins the face of the edge, and no vertex is added. The corner flag
// turns the reuse off.
TEST(FanEdgeInserter, CrossingOnTheFanVertexReusesIt) {
  struct Case {
    std::string name;
    bool corner;
  };
  for (const Case& c : {Case{"reused", false}, Case{"corner entry: a vertex of its own", true}}) {
    SCOPED_TRACE(c.name);
    // Tetrahedron O (0), A (1), B (2), C (3): faces (O, B, A) on z = 0, (O, A, C) on y = 0,
    // (O, C, B) on x = 0 and (A, B, C).
    LoopSolid tetra;
    tetra.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    const std::vector<std::vector<int>> loops = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (const std::vector<int>& loop : loops) {
      AnalyticalSurfaceData s = plane_record(tetra.points[static_cast<std::size_t>(loop[0])],
                                             newell_normal(tetra.points, loop));
      s.index = static_cast<int>(tetra.surfaces.size());
      s.local_index = s.index;
      tetra.faces.push_back({loop, {}, s.index});
      tetra.surfaces.push_back(s);
    }
    DequeMesh mesh;
    build_loop_mesh(tetra, mesh);
    DequeHalfedge* e = find_edge(mesh, 1, 0);  // A -> O on the base; across it (O, A, C)
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->face->id, 0);
    const BrepSurfaceData axis_along_y = cylinder_record(Vec3(), Vec3(0, 1, 0), 1.0);
    std::set<int> touched;
    FanEdgeInserter inserter(mesh, axis_along_y, kFrame, touched, -1, nullptr, 0);
    DequeVertex& C = vertex(mesh, 3);
    const std::size_t vertices = mesh.m_vertices.size();
    DequeVertex* placed = inserter.place_crossing_vertex(C.position, e, &C, -1, c.corner);
    ASSERT_NE(placed, nullptr);
    if (c.corner) {
      EXPECT_NE(placed, &C);
      EXPECT_EQ(placed->position.distance(C.position), 0.0);
      EXPECT_TRUE(mesh.m_deleted_faces.empty());
      continue;
    }
    EXPECT_EQ(placed, &C);
    EXPECT_EQ(mesh.m_vertices.size(), vertices);
    EXPECT_EQ(mesh.m_deleted_faces, std::set<int>{1});
    EXPECT_EQ(e->target_vertex(), &C);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  }
}

TEST(MergeOntoFanVertex, TriangleOppositeTheVertexJoinsTheFaceAcross) {
  struct Case {
    std::string name;
    int vertex;  // V; 4 is the third corner of g's triangle
    bool done;
  };
  const std::vector<Case> cases = {
      {"triangle with the fan vertex as its third corner", 4, true},
      {"vertex off the triangle", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_octahedron(), mesh);
    DequeHalfedge* g = find_edge(mesh, 0, 2);  // on face 0 = (0, 2, 4)
    ASSERT_NE(g, nullptr);
    DequeHalfedge* e = g->twin;                // on face 4 = (2, 0, 5)
    const FanVertexMerge r = merge_onto_fan_vertex(mesh, g, &vertex(mesh, c.vertex));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.done, c.done);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    if (!c.done) {
      EXPECT_EQ(mesh.m_deleted_faces.size(), 0u);
      continue;
    }
    EXPECT_EQ(mesh.m_deleted_faces, std::set<int>{0});
    // e now ends at V and its face takes the triangle's corner: (2, 4, 0, 5).
    EXPECT_EQ(e->target_vertex()->id, 4);
    EXPECT_EQ(loop_ids(e), (std::vector<int>{0, 5, 2, 4}));
    EXPECT_EQ(e->twin->face->id, 1);
  }
}

// The path from a generator of pin face (0, 3) to a vertex crosses the generators that run
// against the current one, round the mantle towards smaller angles.
TEST(GeneratorPathSplitter, FindsThePathAcrossGeneratorsToTheVertex) {
  struct Case {
    std::string name;
    int ring;
    int index;
    bool found;
    std::vector<int> crossed_faces;
  };
  const std::vector<Case> cases = {
      {"vertex on the generator's own face", 0, 3, true, {}},
      {"two faces on", 0, 1, true, {2, 1}},
      {"vertex off the ring of faces", 2, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FanPin pin({0.0, 4.0, 6.0, 10.0});
    DequeHalfedge* g = pin.between(ring_vertex(0, 4, kPinFacets), ring_vertex(1, 4, kPinFacets));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->face->id, 3);
    const BrepSurfaceData& mantle = pin.mesh.m_surfaces[static_cast<std::size_t>(pin.ids.pin_mantle)];
    const GeneratorPathSplitter splitter(pin.mesh, mantle);
    const DequeVertex& V = vertex(pin.mesh, ring_vertex(c.ring, c.index, kPinFacets));
    const auto path = splitter.find_path(g, V);
    ASSERT_EQ(path.has_value(), c.found);
    if (!c.found) continue;
    EXPECT_EQ(path->end->origin, &V);
    std::vector<int> crossed;
    for (const DequeHalfedge* x : path->crossings) crossed.push_back(x->face->id);
    EXPECT_EQ(crossed, c.crossed_faces);
  }
}

// The plane face across a cut edge gets a vertex on its edge facing the crossing when the
// crossing lies within 0.00099999999 of that edge (a sliver 0.0005 wide), moved 0.0099999999
// on across it; a wide face has no edge facing the crossing and gets none.
TEST(FanEdgeInserter, PlaneSideVertexOnTheFacingEdgeOfANarrowFace) {
  struct Case {
    std::string name;
    double thickness;
    bool added;
  };
  const std::vector<Case> cases = {
      {"sliver: vertex on its facing edge, moved on", 0.0005, true},
      {"wide face: no vertex", 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(1, c.thickness, 1))}}, mesh);
    // e: the bottom edge of the -y side (face 2); across it the bottom (face 0).
    DequeHalfedge* e = nullptr;
    for (DequeHalfedge& h : mesh.m_halfedges) {
      if (h.face->id == 2 && h.twin != nullptr && h.twin->face->id == 0) e = &h;
    }
    ASSERT_NE(e, nullptr);
    std::set<int> touched;
    const BrepSurfaceData& side = mesh.m_surfaces[static_cast<std::size_t>(e->face->surface)];
    FanEdgeInserter inserter(mesh, side, kFrame, touched, -1, nullptr, 0);
    const std::size_t vertices = mesh.m_vertices.size();
    const Vec3 X(0.5, 0.0, 0.0);
    inserter.insert_plane_offset_vertex(e, X, e->face->normal);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    ASSERT_EQ(mesh.m_vertices.size(), vertices + (c.added ? 1 : 0));
    if (!c.added) continue;
    const DequeVertex& w = mesh.m_vertices.back();
    // 0.0099999999 from the crossing, across the facing edge (which now ends at it).
    EXPECT_NEAR(w.position.distance(X), 0.0099999999, 1e-12);
    EXPECT_NEAR(w.position.y, 0.01, 1e-5);
    EXPECT_NEAR(w.position.z, 0.0, 1e-12);
    // It was inserted into the bottom's edge along the +y side.
    ASSERT_NE(w.halfedge, nullptr);
    EXPECT_EQ(w.halfedge->face->id == 0 || w.halfedge->face->id == 3, true);
    EXPECT_TRUE(touched.empty());
  }
}

}  // namespace
