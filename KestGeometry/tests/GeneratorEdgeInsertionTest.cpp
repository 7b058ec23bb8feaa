// A new edge across a cylinder face of a pin in its bore: a generator on both bodies when it
// spans no arc, free-form faces without partners when it does.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

constexpr int kFacets = 16;
constexpr double kFacetAngle = 6.283185307179586 / kFacets;

// A 16-facet pin of radius 1 over [2, 8] in a 16-facet bore of the same radius and height:
// pin mantle face i and bore wall i coincide.
struct PinInItsBore {
  DequeMesh mesh;
  PinInBore ids;

  explicit PinInItsBore(bool partners) {
    ids = build_pin_in_bore(make_pin(kFacets, 1.0, 2.0, 8.0),
                            make_bored_block(kFacets, 1.0, 2.0, 8.0), mesh);
    if (partners) {
      EXPECT_EQ(link_pin_to_bore(mesh, ids), kFacets);
    }
  }
  DequeHalfedge* edge(int from, int to) {
    const int id = halfedge_between(mesh, from, to);
    return id >= 0 ? &mesh.m_halfedges[static_cast<std::size_t>(id)] : nullptr;
  }
  // Pin mantle face 3: bottom rung from ring vertex (0, 3) to (0, 4), top rung from (1, 4)
  // to (1, 3).
  DequeHalfedge* bottom() { return edge(ring_vertex(0, 3, kFacets), ring_vertex(0, 4, kFacets)); }
  DequeHalfedge* top() { return edge(ring_vertex(1, 4, kFacets), ring_vertex(1, 3, kFacets)); }
  // Inserts a vertex on h (with its copies on the bore) at angle `a` on the flat facet.
  DequeVertex* insert_at_angle(DequeHalfedge* h, double a) {
    const Vec3 p0 = h->origin->position;
    const Vec3 d = h->target_vertex()->position - p0;
    // The facet's chord meets the ray at angle a where (p0 + t d) x (cos a, sin a) = 0.
    const double t = -(p0.x * std::sin(a) - p0.y * std::cos(a)) / (d.x * std::sin(a) - d.y * std::cos(a));
    const Vec3 p = p0 + d * t;
    DequeVertex* v = mesh.add_vertex(p.x, p.y, p.z);
    mesh.insert_vertex_on_edge(h, v);
    return v;
  }
  int live_faces() const {
    return static_cast<int>(mesh.m_faces.size() - mesh.m_deleted_faces.size());
  }
};

TEST(InsertGeneratorEdge, JudgedByItsArcOnTheCylinder) {
  struct Case {
    std::string name;
    bool partners;
    double top_offset;  // angle of the top end beyond the bottom end's
    bool generator;
  };
  const std::vector<Case> cases = {
      {"straight edge with its copy in the bore", true, 0.0, true},
      {"straight edge without partner", false, 0.0, true},
      {"edge 2e-5 of arc with its copy in the bore", true, 2e-5, false},
      {"edge 2e-5 of arc without partner", false, 2e-5, false},
      {"edge 0.9e-5 of arc stays a generator", true, 0.9e-5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PinInItsBore s(c.partners);
    RecordingContext context;
    const double a = 3.5 * kFacetAngle;
    DequeHalfedge* p = s.bottom();
    DequeHalfedge* top = s.top();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(top, nullptr);
    const int face = p->face->id;
    const int bore_face = p->face->partner;
    EXPECT_EQ(bore_face >= 0, c.partners);
    s.insert_at_angle(p, a);
    s.insert_at_angle(top, a + c.top_offset);
    const int faces = s.live_faces();
    const std::size_t halfedges = s.mesh.m_halfedges.size();

    EXPECT_EQ(insert_generator_edge(s.mesh, p, top->next, &context, 0), c.generator);
    EXPECT_EQ(describe(check_deque_mesh(s.mesh)), "");
    // The pin face is cut, and so is its bore copy.
    EXPECT_EQ(s.live_faces(), faces + (c.partners ? 2 : 1));
    DequeHalfedge* n = p->next;
    ASSERT_EQ(n->id, static_cast<int>(halfedges) + (c.partners ? 2 : 0));
    EXPECT_EQ(n->origin, p->target_vertex());
    EXPECT_EQ(n->target_vertex(), top->next->origin);
    DequeHalfedge* m = nullptr;
    if (c.partners) {
      ASSERT_EQ(n->related.size(), 1u);
      m = &halfedge(s.mesh, *n->related.begin());
      EXPECT_EQ(m->face->component, 1);
    }
    for (DequeHalfedge* e : {n, n->twin, m, m != nullptr ? m->twin : nullptr}) {
      if (e == nullptr) continue;
      EXPECT_EQ(e->generator, c.generator);
      EXPECT_EQ(e->face->surface_type, c.generator ? Cylinder : Freeform);
      EXPECT_EQ(e->face->partner >= 0, c.generator && c.partners);
    }
    if (c.generator) {
      EXPECT_TRUE(context.splits.empty());
      EXPECT_EQ(n->face->surface, s.ids.pin_mantle);
      EXPECT_EQ(n->twin->face->surface, s.ids.pin_mantle);
      if (c.partners) {
        EXPECT_EQ(n->face->partner, m->face->id);
        EXPECT_EQ(n->twin->face->partner, m->twin->face->id);
      }
      continue;
    }
    // Both faces share one new free-form surface; the rest of the mantle is one region again,
    // moved to a copy of its cylinder.
    EXPECT_EQ(n->face->surface, n->twin->face->surface);
    EXPECT_NE(n->face->surface, s.ids.pin_mantle);
    EXPECT_EQ(s.mesh.m_surfaces[static_cast<std::size_t>(n->face->surface)].type, Freeform);
    ASSERT_GE(context.splits.size(), 1u);
    EXPECT_EQ(context.splits[0].second, s.ids.pin_mantle);
    EXPECT_EQ(s.mesh.m_surfaces[static_cast<std::size_t>(s.ids.pin_mantle)].faces.size(), 0u);
    EXPECT_EQ(s.mesh.m_surfaces[static_cast<std::size_t>(context.splits[0].first)].faces.size(),
              static_cast<std::size_t>(kFacets - 1));
    EXPECT_EQ(context.splits.size(), c.partners ? 2u : 1u);
    EXPECT_EQ(s.mesh.m_faces[static_cast<std::size_t>(face)].surface_type, Freeform);
  }
}

TEST(InsertGeneratorEdge, EndsAlreadyJoinedAreJudgedWithoutACut) {
  struct Case {
    std::string name;
    int shape;  // 0 ends joined by p.next, 1 q is p, 2 one vertex
    bool result;
  };
  const std::vector<Case> cases = {
      {"ends joined by the side generator", 0, true},
      {"q is p: the rung joins the ends", 1, false},
      {"both ends one vertex", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PinInItsBore s(true);
    RecordingContext context;
    DequeHalfedge* p = s.bottom();
    DequeHalfedge* q = c.shape == 0 ? s.top() : (c.shape == 1 ? p : p->next);
    const int faces = s.live_faces();
    const std::size_t halfedges = s.mesh.m_halfedges.size();
    EXPECT_EQ(insert_generator_edge(s.mesh, p, q, &context, 0), c.result);
    EXPECT_EQ(s.live_faces(), faces);
    EXPECT_EQ(s.mesh.m_halfedges.size(), halfedges);
    EXPECT_EQ(describe(check_deque_mesh(s.mesh)), "");
    // The rung spans a facet of arc and stays as it is; nothing leaves the cylinder.
    EXPECT_FALSE(p->generator);
    EXPECT_TRUE(p->next->generator);
    EXPECT_EQ(p->face->surface_type, Cylinder);
    EXPECT_EQ(p->face->partner >= 0, true);
    EXPECT_TRUE(context.splits.empty());
  }
}

}  // namespace
