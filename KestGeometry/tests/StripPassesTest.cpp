// The strip passes that carry a new generator line through a strip of pin faces, and the
// detaching of partner chains where a line cannot be carried.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderStripWalker.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;
using Element = CylinderStripWalker::Element;

constexpr int kFacets = 16;
constexpr double kFacetAngle = 6.283185307179586 / kFacets;
// The line is carried at this angle, inside facet 3.
constexpr double kLineAngle = 3.4 * kFacetAngle;

// A 16-facet pin of radius 1 with rings at z = 0, 4, 6 and 10 in a 16-facet bore of radius 1
// over [2, 8]. Mantle face (k, i) lies between rings k and k + 1 and the angles of ring
// vertices i and i + 1.
struct StripPin {
  DequeMesh mesh;
  PinInBore ids;

  explicit StripPin(const std::vector<std::vector<int>>& mantle = {}) {
    LoopSolid pin = to_loop_solid(make_ring_cylinder(
        1.0, flat_rings({0.0, 4.0, 6.0, 10.0}, kFacets), kFacets, mantle));
    ids = build_pin_in_bore(pin, make_bored_block(kFacets, 1.0, 2.0, 8.0), mesh);
  }
  DequeVertex& ring(int k, int i) {
    return mesh.m_vertices[static_cast<std::size_t>(ring_vertex(k, i, kFacets))];
  }
  DequeHalfedge* edge(int k0, int i0, int k1, int i1) {
    const int id = halfedge_between(mesh, ring_vertex(k0, i0, kFacets), ring_vertex(k1, i1, kFacets));
    return id >= 0 ? &mesh.m_halfedges[static_cast<std::size_t>(id)] : nullptr;
  }
  // Rungs of mantle face (k, 3) on that face: along ring k, and back along ring k + 1.
  DequeHalfedge* bottom_rung(int k) { return edge(k, 3, k, 4); }
  DequeHalfedge* top_rung(int k) { return edge(k + 1, 4, k + 1, 3); }
  // Inserts a vertex on h (and on its copies) at angle a on the cylinder, at h's height; the
  // ids of the half-edges that end at it.
  std::unordered_set<int> insert_at_angle(DequeHalfedge* h, double a) {
    DequeVertex* v = mesh.add_vertex(std::cos(a), std::sin(a), h->origin->position.z);
    const std::set<int> ids = mesh.insert_vertex_on_edge_listing(h, v);
    return {ids.begin(), ids.end()};
  }
  int live_vertices() const {
    return static_cast<int>(mesh.m_vertices.size() - mesh.m_deleted_vertices.size());
  }
  int live_faces_on(int surface) const {
    int n = 0;
    for (const DequeFace& f : mesh.m_faces) {
      n += !mesh.is_face_deleted(&f) && f.surface == surface ? 1 : 0;
    }
    return n;
  }
  // Heights of the generator edges (upward half-edges on the pin's mantle) at angle a.
  std::vector<std::pair<double, double>> generators_at(double a) const {
    std::vector<std::pair<double, double>> spans;
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      if (mesh.is_halfedge_deleted(&h) || !h.generator || h.face->component != 0) continue;
      const Vec3& o = h.origin->position;
      const Vec3& t = h.target_vertex()->position;
      if (t.z <= o.z || std::fabs(std::atan2(o.y, o.x) - a) > 1e-9) continue;
      EXPECT_EQ(h.face->surface_type, Cylinder);
      EXPECT_NEAR(std::atan2(t.y, t.x), a, 1e-12);
      spans.emplace_back(o.z, t.z);
    }
    std::sort(spans.begin(), spans.end());
    return spans;
  }
};

// Cuts mantle face (k, 3) along the line at kLineAngle as the fan edge insertion does (a
// vertex on each rung, the new generator between them), walking the strip from its bottom
// rung first, and runs both passes on the walk's first element.
struct CutStrip {
  StripPin& pin;
  CylinderStripWalker walker;
  std::deque<Element*> queue;
  RecordingContext context;

  CutStrip(StripPin& p, int k) : pin(p), walker(p.bottom_rung(k), &p.mesh) {}

  void cut(int k) {
    DequeHalfedge* a = pin.bottom_rung(k);
    DequeHalfedge* b = pin.top_rung(k);
    walker.mark_elements_in(pin.insert_at_angle(a, kLineAngle));
    walker.mark_elements_in(pin.insert_at_angle(b, kLineAngle));
    ASSERT_TRUE(insert_generator_edge(pin.mesh, a, b->next, &context, 0));
  }
  void run_passes() {
    Element* e = walker.first_element();
    if (e->halfedge->next->generator) {
      e->visited = 1;
      e->forward->visited = 1;
    }
    EXPECT_TRUE(e->imprint_first_pass(pin.mesh, queue, &context, 0));
    EXPECT_TRUE(e->imprint_second_pass(pin.mesh, queue, &context, 0));
  }
  void run_breadth_first() {
    process_strip_breadth_first(walker.first_element(), pin.mesh, &context, 0);
  }
};

TEST(StripPasses, CarryTheCutLineThroughTheWholeStrip) {
  struct Case {
    std::string name;
    int k;  // the mantle face cut first
    bool breadth_first;  // the passes run by the breadth-first strip processing
  };
  const std::vector<Case> cases = {
      {"cut at the bottom, carried up", 0, false},
      {"cut in the middle, carried both ways", 1, false},
      {"cut at the top, carried down", 2, false},
      {"cut in the middle, breadth-first", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripPin pin;
    const int mantle_faces = pin.live_faces_on(pin.ids.pin_mantle);
    const int vertices = pin.live_vertices();
    CutStrip strip(pin, c.k);
    ASSERT_TRUE(strip.walker.is_valid());
    ASSERT_EQ(strip.walker.elements().size(), 4u);
    strip.cut(c.k);
    if (c.breadth_first) {
      strip.run_breadth_first();
    } else {
      strip.run_passes();
    }

    EXPECT_EQ(describe(check_deque_mesh(pin.mesh)), "");
    // One vertex on each of the four rings, every face of the strip cut in two, the line
    // one generator from z = 0 to z = 10.
    EXPECT_EQ(pin.live_vertices(), vertices + 4);
    EXPECT_EQ(pin.live_faces_on(pin.ids.pin_mantle), mantle_faces + 3);
    const std::vector<std::pair<double, double>> expected = {{0, 4}, {4, 6}, {6, 10}};
    EXPECT_EQ(pin.generators_at(kLineAngle), expected);
    for (const Element& e : strip.walker.elements()) EXPECT_EQ(e.visited, 1);
    EXPECT_TRUE(strip.queue.empty());
    EXPECT_TRUE(strip.context.splits.empty());
  }
}

// A strip whose faces are already cut along their generator lines needs nothing: the passes
// neither add a vertex where a rung already ends on the line nor cut a face.
TEST(StripPasses, StripAlreadyCutAlongItsLinesIsLeftAlone) {
  StripPin pin;
  const int vertices = pin.live_vertices();
  const int faces = pin.live_faces_on(pin.ids.pin_mantle);
  CylinderStripWalker walker(pin.bottom_rung(1), &pin.mesh);
  ASSERT_EQ(walker.elements().size(), 4u);
  std::deque<Element*> queue;
  Element* e = walker.first_element();
  EXPECT_TRUE(e->imprint_first_pass(pin.mesh, queue, nullptr, 0));
  EXPECT_TRUE(e->imprint_second_pass(pin.mesh, queue, nullptr, 0));
  EXPECT_EQ(pin.live_vertices(), vertices);
  EXPECT_EQ(pin.live_faces_on(pin.ids.pin_mantle), faces);
  EXPECT_EQ(describe(check_deque_mesh(pin.mesh)), "");
}

// A generator ahead that leans off its line (arc above 0.001) stops the forward pass: the
// face it borders leaves the cylinder. The backward pass still carries the line down.
TEST(StripPasses, BentGeneratorAheadStopsTheForwardPass) {
  StripPin pin;
  // The generator of face (2, 3) at ring vertex 4 leans 0.01 of arc round the axis.
  DequeVertex& top = pin.ring(3, 4);
  const double a = 4 * kFacetAngle + 0.01;
  top.position = Vec3(std::cos(a), std::sin(a), top.position.z);
  const int vertices = pin.live_vertices();
  CutStrip strip(pin, 1);
  strip.cut(1);
  strip.run_passes();
  EXPECT_EQ(describe(check_deque_mesh(pin.mesh)), "");
  const std::vector<std::pair<double, double>> line = {{0, 4}, {4, 6}};
  EXPECT_EQ(pin.generators_at(kLineAngle), line);
  // The two vertices of the cut and the one carried down to the bottom rim.
  EXPECT_EQ(pin.live_vertices(), vertices + 3);
  EXPECT_EQ(pin.mesh.m_faces[static_cast<std::size_t>(2 * kFacets + 3)].surface_type, Freeform);
  EXPECT_EQ(strip.context.splits.size(), 1u);
}

// With the flags turned round (rims are the generators) the strip runs round the mantle
// across axial rungs: the edge beside the seam runs along the axis, so the backward pass
// detaches the face behind instead of inserting a vertex.
TEST(StripPasses, AxialEdgeBesideTheSeamDetachesInsteadOfInserting) {
  StripPin pin;
  for (DequeHalfedge& h : pin.mesh.m_halfedges) {
    if (h.face != nullptr && h.face->component == 0 && h.face->surface_type == Cylinder) {
      h.generator = std::fabs(h.direction().z) < 0.5;
    }
  }
  const int vertices = pin.live_vertices();
  CylinderStripWalker walker(pin.edge(0, 4, 1, 4), &pin.mesh);
  ASSERT_TRUE(walker.is_valid());
  ASSERT_EQ(walker.elements().size(), static_cast<std::size_t>(kFacets));
  Element* e = walker.first_element();
  ASSERT_NE(e->backward, nullptr);
  DequeFace* behind = e->backward->halfedge->face;
  std::deque<Element*> queue;
  EXPECT_TRUE(e->imprint_second_pass(pin.mesh, queue, nullptr, 0));
  EXPECT_EQ(pin.live_vertices(), vertices);
  EXPECT_EQ(behind->surface_type, Freeform);
  int free_form = 0;
  for (const DequeFace& f : pin.mesh.m_faces) free_form += f.surface_type == Freeform ? 1 : 0;
  EXPECT_EQ(free_form, 1);
  EXPECT_EQ(describe(check_deque_mesh(pin.mesh)), "");
}

// A strip face that is a triangle whose rung ends where the line already is: the seam point
// coincides with the end vertex, so the chain is detached instead of inserting a vertex.
TEST(StripPasses, SeamPointOnTheExistingVertexDetachesTheChain) {
  std::vector<std::vector<int>> mantle = ring_quads(3, kFacets);
  const auto v = [](int k, int i) { return ring_vertex(k, i, kFacets); };
  // Face (0, 3) as two triangles: (0,3) (0,4) (1,4) and (0,3) (1,4) (1,3).
  mantle[3] = {v(0, 3), v(0, 4), v(1, 4)};
  mantle.push_back({v(0, 3), v(1, 4), v(1, 3)});
  StripPin pin(mantle);
  const int vertices = pin.live_vertices();
  CylinderStripWalker walker(pin.bottom_rung(1), &pin.mesh);
  ASSERT_TRUE(walker.is_valid());
  std::deque<Element*> queue;
  Element* e = walker.first_element();
  ASSERT_NE(e->backward, nullptr);
  DequeFace* triangle = e->backward->halfedge->face;
  ASSERT_TRUE(triangle->is_triangle());
  EXPECT_TRUE(e->imprint_second_pass(pin.mesh, queue, nullptr, 0));
  EXPECT_EQ(pin.live_vertices(), vertices);
  EXPECT_EQ(triangle->surface_type, Freeform);
  EXPECT_EQ(describe(check_deque_mesh(pin.mesh)), "");
}

// A pin face and its partner face in the bore, cut together: the bore's strip is reached
// through the facing rungs, already cut, and is neither cut again nor given a second vertex.
TEST(StripPasses, BreadthFirstReachesThePartnerStripWithoutCuttingItTwice) {
  DequeMesh mesh;
  const PinInBore ids = build_pin_in_bore(make_pin(kFacets, 1.0, 2.0, 8.0),
                                          make_bored_block(kFacets, 1.0, 2.0, 8.0), mesh);
  ASSERT_EQ(link_pin_to_bore(mesh, ids), kFacets);
  const auto v = [](int k, int i) { return ring_vertex(k, i, kFacets); };
  DequeHalfedge* a = &halfedge(mesh, halfedge_between(mesh, v(0, 3), v(0, 4)));
  DequeHalfedge* b = &halfedge(mesh, halfedge_between(mesh, v(1, 4), v(1, 3)));
  CylinderStripWalker walker(a, &mesh);
  ASSERT_TRUE(walker.is_valid());
  ASSERT_EQ(walker.first_element()->neighbours.size(), 1u);
  const Element* facing = walker.first_element()->neighbours[0];
  EXPECT_EQ(facing->halfedge->face->component, 1);

  const auto insert = [&](DequeHalfedge* h) {
    DequeVertex* w = mesh.add_vertex(std::cos(kLineAngle), std::sin(kLineAngle), h->origin->position.z);
    const std::set<int> produced = mesh.insert_vertex_on_edge_listing(h, w);
    walker.mark_elements_in({produced.begin(), produced.end()});
  };
  insert(a);
  insert(b);
  RecordingContext context;
  ASSERT_TRUE(insert_generator_edge(mesh, a, b->next, &context, 0));
  const std::size_t vertices = mesh.m_vertices.size();
  const std::size_t faces = mesh.m_faces.size();
  process_strip_breadth_first(walker.first_element(), mesh, &context, 0);

  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  EXPECT_EQ(mesh.m_vertices.size(), vertices);
  EXPECT_EQ(mesh.m_faces.size(), faces);
  // The line is a generator on both bodies, the cut faces still partners.
  DequeHalfedge* n = a->next;
  ASSERT_TRUE(n->generator);
  ASSERT_EQ(n->related.size(), 1u);
  const DequeHalfedge& copy = halfedge(mesh, *n->related.begin());
  EXPECT_TRUE(copy.generator);
  EXPECT_EQ(n->face->partner, copy.face->id);
  EXPECT_TRUE(context.splits.empty());
}

// The crossing point on the forward rung: inserted inside the rung; at the rung's end the
// vertex there is taken, at its start (a line across the face's diagonal) it is refused, and
// a neighbour of the forward element without a forward element of its own refuses it before
// its vertex exists. No coincident vertex and no vertex without edges is left behind.
TEST(StripElement, PartnerPointOnTheForwardRung) {
  struct Case {
    std::string name;
    double angle;  // of the line through x
    bool stray;    // the forward element gets a neighbour without a forward element
    bool result;
    bool inserted;
  };
  const std::vector<Case> cases = {
      {"inside the rung: inserted", kLineAngle, false, true, true},
      {"at the rung's end: its vertex is taken", 4 * kFacetAngle, false, true, false},
      {"at the rung's start: refused", 3 * kFacetAngle, false, false, false},
      {"neighbour without forward element: refused", kLineAngle, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripPin pin;
    CylinderStripWalker walker(pin.bottom_rung(1), &pin.mesh);
    Element* e = walker.first_element();
    ASSERT_NE(e->forward, nullptr);
    Element stray;
    stray.halfedge = pin.bottom_rung(2);
    if (c.stray) e->forward->neighbours.push_back(&stray);
    const std::size_t vertices = pin.mesh.m_vertices.size();
    const Vec3 x(std::cos(c.angle), std::sin(c.angle), 4.0);
    EXPECT_EQ(e->insert_partner_point(x, pin.mesh), c.result);
    EXPECT_EQ(pin.mesh.m_vertices.size(), vertices + (c.inserted ? 1 : 0));
    EXPECT_EQ(describe(check_deque_mesh(pin.mesh)), "");
  }
}

// Two facing elements that the passes leave unvisited would queue each other for ever; each
// is handled once.
TEST(StripPasses, BreadthFirstHandlesEachElementOnce) {
  StripPin pin;
  DequeHalfedge* a = pin.bottom_rung(1);
  pin.insert_at_angle(a, kLineAngle);  // a's next is no generator now
  DequeHalfedge* gone = pin.mesh.add_halfedge();
  pin.mesh.m_deleted_halfedges.insert(gone->id);
  Element x, y, fx, fy;
  fx.halfedge = gone;
  fy.halfedge = gone;
  x.halfedge = a;
  y.halfedge = a;
  x.forward = &fx;
  y.forward = &fy;
  x.neighbours = {&y};
  y.neighbours = {&x};
  const std::size_t vertices = pin.mesh.m_vertices.size();
  process_strip_breadth_first(&x, pin.mesh, nullptr, 0);
  EXPECT_EQ(x.visited, 0);
  EXPECT_EQ(y.visited, 0);
  EXPECT_EQ(pin.mesh.m_vertices.size(), vertices);
}

TEST(StripElement, MarkDoneReachesForwardElementsAndNeighbours) {
  Element a, b, c, d, lone;
  a.forward = &b;
  a.neighbours = {&c, &lone};
  c.forward = &d;
  a.mark_done();
  for (const Element* e : {&a, &b, &c, &d, &lone}) EXPECT_EQ(e->visited, 1);
  Element alone;
  alone.mark_done();
  EXPECT_EQ(alone.visited, 1);
}

// ---------------------------------------------------------------------------------------
// Partner chains

TEST(DetachPartnerChain, FacesAlongTheEdgeOnBothBodiesLeaveTheirCylinders) {
  struct Case {
    std::string name;
    bool partners;
    int start;  // 0 the pin's side generator of face 3, 1 its bottom rung
    std::vector<int> pin_faces;   // mantle faces that leave
    std::vector<int> bore_faces;  // bore walls that leave
  };
  const std::vector<Case> cases = {
      {"across a generator: both faces on both bodies", true, 0, {3, 4}, {3, 4}},
      {"rung on the rim: the face and its partner", true, 1, {3}, {3}},
      {"no partner: the face alone", false, 0, {3}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    const PinInBore ids = build_pin_in_bore(make_pin(kFacets, 1.0, 2.0, 8.0),
                                            make_bored_block(kFacets, 1.0, 2.0, 8.0), mesh);
    if (c.partners) {
      ASSERT_EQ(link_pin_to_bore(mesh, ids), kFacets);
    }
    const auto v = [](int k, int i) { return ring_vertex(k, i, kFacets); };
    const int id = c.start == 0 ? halfedge_between(mesh, v(0, 4), v(1, 4))
                                : halfedge_between(mesh, v(0, 3), v(0, 4));
    ASSERT_GE(id, 0);
    DequeHalfedge& h = halfedge(mesh, id);
    ASSERT_EQ(h.face->id, 3);
    // Bore wall i: the bore face whose partner is pin face i, found before the links go.
    std::vector<int> bore_of(kFacets, -1);
    for (int i = 0; i < kFacets; ++i) bore_of[static_cast<std::size_t>(i)] = face(mesh, i).partner;
    RecordingContext context;
    detach_partner_chain(&h, mesh, &context);

    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    std::vector<int> pin_left;
    std::vector<int> bore_left;
    for (int i = 0; i < kFacets; ++i) {
      if (face(mesh, i).surface_type == Freeform) pin_left.push_back(i);
      const int b = bore_of[static_cast<std::size_t>(i)];
      if (b >= 0 && face(mesh, b).surface_type == Freeform) bore_left.push_back(i);
    }
    EXPECT_EQ(pin_left, c.pin_faces);
    EXPECT_EQ(bore_left, c.bore_faces);
    for (int i : pin_left) EXPECT_EQ(face(mesh, i).partner, -1);
    // Each face that left split the rest of its cylinder off into a region of its own.
    EXPECT_EQ(context.splits.size(), c.pin_faces.size() + c.bore_faces.size());
  }
}

}  // namespace
