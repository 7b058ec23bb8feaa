// Mesh-wide clean-up passes: unreferenced elements, collinear loop vertices, free-form
// slivers, relations between touching bodies and the orientation of a built mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/PartMeshFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

int loop_size(const DequeFace& f) { return f.loop_length(); }

// Sums over all half-edges, deleted ones included. A link recorded at both ends counts twice: two
// touching squares give 4 + 4 = 8.
std::size_t related_count(const DequeMesh& mesh) {
  std::size_t n = 0;
  for (const DequeHalfedge& h : mesh.m_halfedges) n += h.related.size();
  return n;
}

std::size_t partner_count(const DequeMesh& mesh) {
  std::size_t n = 0;
  for (const DequeVertex& v : mesh.m_vertices) n += v.partners.size();
  return n;
}

// ---------------------------------------------------------------------------------------
// Unreferenced elements

TEST(DeleteUnreferencedStuff, FaceStartingOnAnotherFaceGoesWithWhatOnlyItUsed) {
  DequeMesh mesh;
  // The tetrahedron takes faces 0 to 3, vertices 0 to 3 and half-edges 0 to 11, which fixes the
  // ids expected below for whatever is added next.
  build_deque_mesh(make_tetrahedron(), mesh);
  // A triangle of its own (vertices 4-6, half-edges 12-14) whose first names a half-edge of
  // face 0.
  std::vector<DequeHalfedge*> loop;
  DequeFace* stray = mesh.add_face_on_surface(1);
  for (int i = 0; i < 3; ++i) {
    DequeVertex* v = mesh.add_vertex(5.0 + i, 5.0, 5.0);
    DequeHalfedge* h = mesh.add_halfedge();
    h->origin = v;
    h->face = stray;
    v->halfedge = h;
    loop.push_back(h);
  }
  // The remainder closes the ring: 0 to 1, 1 to 2, 2 back to 0.
  for (int i = 0; i < 3; ++i) DequeHalfedge::link_next(*loop[i], *loop[(i + 1) % 3]);
  // From here no face leads to the new loop, although its half-edges still name the stray face.
  // The half-edge that the face does name belongs to face 0 and must survive.
  stray->first = mesh.m_faces[0].first;

  ASSERT_TRUE(mesh.delete_unreferenced_stuff());
  EXPECT_EQ(mesh.m_deleted_faces, std::set<int>{4});
  EXPECT_EQ(mesh.m_surfaces[1].faces.count(4), 0u);
  EXPECT_EQ(mesh.m_deleted_halfedges, (std::set<int>{12, 13, 14}));
  EXPECT_EQ(mesh.m_deleted_vertices, (std::set<int>{4, 5, 6}));
  EXPECT_EQ(mesh.validate(), 0);
}

TEST(DeleteUnreferencedStuff, StrayHalfedgeGoesAndLeavesTheRelatedSets) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  DequeHalfedge& kept = *mesh.m_faces[1].first;
  DequeHalfedge* stray = mesh.add_halfedge();
  // The origin is valid and live, so the half-edge goes because no face loop reaches it and not
  // because it is damaged.
  stray->origin = &mesh.m_vertices[0];
  DequeHalfedge::link_related(kept, *stray);

  ASSERT_TRUE(mesh.delete_unreferenced_stuff());
  EXPECT_EQ(mesh.m_deleted_halfedges, std::set<int>{stray->id});
  EXPECT_TRUE(kept.related.empty());
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());  // vertex 0 still starts live half-edges
}

TEST(DeleteUnreferencedStuff, TwinPointingAtADeletedHalfedgeIsTurnedBack) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  DequeHalfedge& h = *mesh.m_faces[2].first;
  DequeHalfedge* gone = mesh.add_halfedge();
  // The replacement starts where the true twin does, so its deletion is the one thing wrong with
  // it. The link from h to its twin stays intact and shows where the twin has to point back.
  gone->origin = h.twin->origin;
  mesh.m_deleted_halfedges.insert(gone->id);
  h.twin->twin = gone;

  ASSERT_TRUE(mesh.delete_unreferenced_stuff());
  EXPECT_EQ(h.twin->twin, &h);
  EXPECT_EQ(mesh.validate(), 0);
}

TEST(DeleteUnreferencedStuff, BrokenLoopsAndMissingOriginsFail) {
  struct Case {
    const char* name;
    void (*damage)(DequeMesh&);
  };
  // In the first case the last half-edge of triangle a, b, c leads back to b. A walk from a then
  // runs b, c, b, c and never meets its start, so the pass has to notice the cycle itself.
  const std::vector<Case> cases = {
      {"loop running into a cycle",
       [](DequeMesh& m) { m.m_faces[0].first->prev->next = m.m_faces[0].first->next; }},
      {"loop with a missing next", [](DequeMesh& m) { m.m_faces[1].first->next = nullptr; }},
      {"missing inner-loop start",
       [](DequeMesh& m) { m.m_faces[0].inner_loops.push_back(nullptr); }},
      {"live half-edge without origin", [](DequeMesh& m) { m.m_halfedges[5].origin = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    // Each damage gets a fresh mesh, as the failed call makes no promise about what it leaves
    // behind.
    build_deque_mesh(make_tetrahedron(), mesh);
    c.damage(mesh);
    EXPECT_FALSE(mesh.delete_unreferenced_stuff());
  }
}

// ---------------------------------------------------------------------------------------
// Face loops

TEST(SimplifyFaceLoop, CollinearVerticesGoAndTheLoopStartsAtItsLongestEdge) {
  DequeMesh mesh;
  build_loop_mesh(make_split_edge_box(), mesh, {0, 0, 1, true});
  // Four corners and six vertices in the middle of edges make the ten; the six are the ones
  // deleted below.
  ASSERT_EQ(loop_size(mesh.m_faces[2]), 10);
  mesh.simplify_face_loop(mesh.m_faces[2]);
  EXPECT_EQ(loop_size(mesh.m_faces[2]), 4);
  EXPECT_DOUBLE_EQ(mesh.m_faces[2].first->length(), 4.0);
  // The faces across lose the same vertices.
  EXPECT_EQ(loop_size(mesh.m_faces[0]), 4);
  EXPECT_EQ(loop_size(mesh.m_faces[1]), 4);
  EXPECT_EQ(mesh.m_deleted_vertices, (std::set<int>{8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(mesh.validate(), 0);
}

TEST(SimplifyFaceLoop, FacesWithoutCollinearVerticesKeepTheirLoops) {
  DequeMesh mesh;
  build_deque_mesh(make_box(Vec3(0, 0, 0), Vec3(3, 2, 1), FaceStyle::Polygons), mesh,
                   {0, 0, 1, true});
  // Marked by hand while its half-edges stay live. The deleted face must keep its loop of four
  // too, but where that loop starts is left open.
  mesh.m_deleted_faces.insert(5);
  mesh.simplify_face_loops();
  for (const DequeFace& f : mesh.m_faces) {
    EXPECT_EQ(loop_size(f), 4);
    // Every live face now starts at one of its longest edges.
    if (mesh.is_face_id_deleted(f.id)) continue;
    EXPECT_DOUBLE_EQ(f.first->length(), f.longest_edge()->length()) << "face " << f.id;
  }
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
}

// ---------------------------------------------------------------------------------------
// Free-form slivers

TEST(CollapseFreeformSlivers, ShortEdgesOfSliversCollapse) {
  const double pi = 3.141592653589793;
  struct Case {
    const char* name;
    // The slanted edges have length sqrt(radius² + height²): 0.8 and 0.6 give 1, while 0.06 and
    // 0.08 give 0.1.
    double radius, height, chord;
    std::vector<int> second_surface;
    int deleted_vertex;  // -1: nothing collapses
    bool folded = false;  // the faces on the two sides of the short edge face each other
  };
  // Ring vertex 2 (angle 0) and vertex 3 (the chord away) bound the short edge.
  const std::vector<Case> cases = {
      {"edges 1, 1 and 0.009", 0.8, 0.6, 0.009, {}, 2},
      {"edges 0.1, 0.1 and 0.009", 0.06, 0.08, 0.009, {}, -1},
      {"shortest edge 0.01", 0.8, 0.6, 0.01, {}, -1},
      {"origin on two surfaces keeps the origin", 0.8, 0.6, 0.009, {6}, 3},
      {"both ends on two surfaces", 0.8, 0.6, 0.009, {1, 6}, -1},
      {"sliver folded back onto its neighbour", 0.8, 0.6, 0.009, {}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A chord spans the angle 2 asin(chord / 2r). With chord 0.009 and radius 0.8 that is 2
    // asin(0.005625), about 0.01125 radians.
    std::vector<double> angles = {0.0, 2.0 * std::asin(c.chord / (2.0 * c.radius))};
    // Five more ring vertices at steps of 60 degrees. Step 6 is left out because it would fall on
    // angle 0 again.
    for (int k = 1; k <= 5; ++k) angles.push_back(2.0 * pi * k / 6.0);
    DequeMesh mesh;
    build_loop_mesh(make_bipyramid(c.radius, c.height, angles, c.second_surface), mesh,
                    {0, 0, 2, true});
    ASSERT_EQ(mesh.validate(), 0);
    if (c.folded) {
      for (DequeHalfedge& h : mesh.m_halfedges) {
        // Exactly the half-edge from 2 to 3 matches. The normal of the face across is set opposite
        // to its own face's normal, while the loops and positions stay as they were.
        if (h.origin->id == 2 && h.next->origin->id == 3) h.twin->face->normal = -h.face->normal;
      }
    }
    // The result is 0 whether or not anything collapses, so the deleted sets have to tell the
    // cases apart.
    ASSERT_EQ(mesh.collapse_freeform_slivers(0), 0);
    if (c.deleted_vertex < 0) {
      EXPECT_TRUE(mesh.m_deleted_vertices.empty());
      EXPECT_TRUE(mesh.m_deleted_faces.empty());
    } else {
      EXPECT_EQ(mesh.m_deleted_vertices, std::set<int>{c.deleted_vertex});
      // The short edge lies between two triangles, and both lose their area when its ends meet.
      EXPECT_EQ(mesh.m_deleted_faces.size(), 2u);
    }
    EXPECT_EQ(mesh.validate(), 0);
  }
}

TEST(CollapseFreeformSlivers, SurfaceWithoutFacesOrOutsideTheMeshIsDone) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  EXPECT_EQ(mesh.collapse_freeform_slivers(17), 0);
  // A negative id must not be used as an index; it gives the same 0 as a finished pass.
  EXPECT_EQ(mesh.collapse_freeform_slivers(-1), 0);
}

// ---------------------------------------------------------------------------------------
// Relations between touching bodies

class PartnerRelations : public ::testing::Test {
 protected:
  // Box 0 (vertices 0-7, faces 0-5) touches box 1 (vertices 8-15, faces 6-11) on x = 1:
  // faces 5 and 10 are partners.
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // counts asserted here.
    make_partnered_boxes(mesh, {{Vec3(0, 0, 0), Vec3(1, 1, 1)}, {Vec3(1, 0, 0), Vec3(2, 1, 1)}}, 2);
    related = related_count(mesh);
    partners = partner_count(mesh);
    ASSERT_EQ(mesh.m_faces[5].partner, 10);
    ASSERT_EQ(related, 8u);
    ASSERT_EQ(partners, 8u);
  }
  // The partner numbers of the faces stay, so check_partner_faces still knows which loops to match
  // when it links them anew.
  void clear_relations() {
    for (DequeHalfedge& h : mesh.m_halfedges) h.related.clear();
    for (DequeVertex& v : mesh.m_vertices) v.partners.clear();
  }
  DequeMesh mesh;
  std::size_t related = 0;
  std::size_t partners = 0;
};

TEST_F(PartnerRelations, RefreshKeepsCoincidentLinks) {
  EXPECT_TRUE(mesh.refresh_related_links());
  EXPECT_EQ(related_count(mesh), related);
  EXPECT_EQ(partner_count(mesh), partners);
}

TEST_F(PartnerRelations, RefreshRestoresPartnersFromRelations) {
  // The half-edge relations remain and are the source from which the vertex partners must come
  // back.
  for (DequeVertex& v : mesh.m_vertices) v.partners.clear();
  EXPECT_TRUE(mesh.refresh_related_links());
  EXPECT_EQ(partner_count(mesh), partners);
  EXPECT_EQ(mesh.m_vertices[1].partners, std::set<int>{8});
}

TEST_F(PartnerRelations, RefreshDropsLinksThatNoLongerCoincide) {
  // Vertex 8 (on box 1, at (1, 0, 0)) moves off by 0.01.
  mesh.m_vertices[8].position = Vec3(1, -0.01, 0);
  EXPECT_FALSE(mesh.refresh_related_links());  // the two faces no longer match
  EXPECT_TRUE(mesh.m_vertices[8].partners.empty());
  EXPECT_EQ(mesh.m_vertices[1].partners.count(8), 0u);
  // A half-edge with just one end at vertex 8 no longer coincides either, so every edge that
  // starts or ends there must have lost its relation.
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (h.origin->id == 8 || h.next->origin->id == 8) {
      EXPECT_TRUE(h.related.empty());
    }
  }
}

TEST_F(PartnerRelations, RefreshDropsDeletedAndMissingPartners) {
  // Three kinds of stale entry: 9 is the deleted copy of vertex 3, while 500 and 900 lie beyond
  // the 16 vertices and 48 half-edges of the two boxes.
  mesh.m_deleted_vertices.insert(9);
  mesh.m_vertices[0].partners.insert(500);
  mesh.m_halfedges[0].related.insert(900);
  mesh.refresh_related_links();
  EXPECT_EQ(mesh.m_vertices[3].partners.count(9), 0u);
  EXPECT_EQ(mesh.m_vertices[0].partners.count(500), 0u);
  EXPECT_EQ(mesh.m_halfedges[0].related.count(900), 0u);
}

TEST_F(PartnerRelations, PartnerFacesRelinkTheirLoops) {
  clear_relations();
  EXPECT_TRUE(mesh.check_partner_faces());
  EXPECT_EQ(related_count(mesh), related);
  EXPECT_EQ(partner_count(mesh), partners);
  EXPECT_EQ(mesh.m_faces[10].partner, 5);
}

TEST_F(PartnerRelations, PartnerFacesWithDifferentHoleCountsAreUnlinked) {
  mesh.m_faces[5].inner_loops.push_back(mesh.m_faces[5].first);
  EXPECT_TRUE(mesh.check_partner_faces());
  EXPECT_EQ(mesh.m_faces[5].partner, -1);
  EXPECT_EQ(mesh.m_faces[10].partner, -1);
}

TEST_F(PartnerRelations, PartnerNamingNoFaceIsDroppedAndReported) {
  // There are 12 faces, so 77 names none. Unlike differing hole counts this is reported as false,
  // and the sound pair 5 and 10 must not suffer from it.
  mesh.m_faces[0].partner = 77;
  EXPECT_FALSE(mesh.check_partner_faces());
  EXPECT_EQ(mesh.m_faces[0].partner, -1);
  EXPECT_EQ(mesh.m_faces[5].partner, 10);
}

TEST_F(PartnerRelations, LoopThatDoesNotMatchItsPartnerFails) {
  clear_relations();
  mesh.m_faces[10].partner = 0;  // a face of box 0 elsewhere
  // The wrong pair is made mutual and face 5 is released, so the loops are what fails to match and
  // not a one-sided partner number.
  mesh.m_faces[0].partner = 10;
  mesh.m_faces[5].partner = -1;
  EXPECT_FALSE(mesh.check_partner_faces());
}

// ---------------------------------------------------------------------------------------
// Orientation

TestSolid reversed(TestSolid body) {
  // The body came in by value, so the caller's solid is untouched. Loops and surfaces are turned
  // together; the result is inside out but consistent in itself.
  for (TestFace& f : body.faces) std::reverse(f.loop.begin(), f.loop.end());
  for (AnalyticalSurfaceData& s : body.surfaces) s.flip_orientation();
  return body;
}

TEST(OrientOutward, InsideOutBoxIsTurnedAndAnOutwardBoxKept) {
  const TestSolid box = make_box(Vec3(0, 0, 0), Vec3(3, 2, 1), FaceStyle::Polygons);
  for (bool inside_out : {true, false}) {
    SCOPED_TRACE(inside_out);
    DequeMesh mesh;
    build_deque_mesh(inside_out ? reversed(box) : box, mesh, {0, 0, 0, true});
    // Turning leaves every half-edge at its index, so the copy can be compared with the result
    // entry by entry.
    const DequeMesh before = mesh;
    mesh.orient_outward();
    for (const DequeFace& f : mesh.m_faces) {
      const Vec3 centre(1.5, 1, 0.5);
      // In a convex box the way from the centre to any point of a face has a positive part along
      // the outward normal.
      EXPECT_GT(Vec3::dot(f.normal, f.first->origin->position - centre), 0.0);
      // The loop must run the way the stored normal says; turning one without the other would fail
      // here.
      EXPECT_GT(Vec3::dot(f.normal, loop_normal(*f.first)), 0.99);
    }
    for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
      const DequeHalfedge& h = mesh.m_halfedges[i];
      const DequeHalfedge& old = before.m_halfedges[i];
      if (inside_out) {
        // A reversed half-edge starts at its former end and is followed by its former predecessor.
        // In a loop a, b, c the half-edge from a to b becomes b to a, and the one from c to a, now
        // a to c, comes next.
        EXPECT_EQ(h.origin->id, old.next->origin->id);
        EXPECT_EQ(h.next->id, old.prev->id);
      } else {
        EXPECT_EQ(h.origin->id, old.origin->id);
        EXPECT_EQ(h.next->id, old.next->id);
      }
      // The outgoing lists are kept at this state, so a turned half-edge must be listed under its
      // new origin.
      EXPECT_EQ(mesh.m_vertex_outgoing[static_cast<std::size_t>(h.origin->id)].count(h.id), 1u);
    }
    EXPECT_EQ(mesh.validate(), 0);
    EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
  }
}

// The six extreme corners of the box vote with the summed normals of their faces. Each of
// faces 0..5 is the only face that turns the vote of one corner: negating k of their
// normals gives k inward votes.
TEST(OrientOutward, TurnsOnlyOnMoreThanThreeInwardVotes) {
  // 3 and 4 are the two sides of the limit: three inward votes out of six still keep the mesh.
  const struct {
    int votes;
    bool turned;
  } cases[] = {{0, false}, {3, false}, {4, true}, {6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.votes);
    DequeMesh mesh;
    build_deque_mesh(make_box(Vec3(0, 0, 0), Vec3(3, 2, 1), FaceStyle::Polygons), mesh,
                     {0, 0, 0, true});
    for (int f = 0; f < c.votes; ++f) {
      // The normal alone is negated and the loop stays, so the decision is shown to rest on the
      // normals.
      mesh.m_faces[static_cast<std::size_t>(f)].normal =
          -mesh.m_faces[static_cast<std::size_t>(f)].normal;
    }
    const DequeMesh before = mesh;
    mesh.orient_outward();
    for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
      const DequeHalfedge& old = before.m_halfedges[i];
      EXPECT_EQ(mesh.m_halfedges[i].origin->id,
                c.turned ? old.next->origin->id : old.origin->id);
    }
    for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
      const Vec3 normal = before.m_faces[i].normal;
      // A turn negates every normal, also those already negated above. With 4 votes the first four
      // faces point outward again and the other two now point inward.
      EXPECT_EQ(mesh.m_faces[i].normal, c.turned ? -normal : normal);
    }
  }
}

}  // namespace
}  // namespace KestGeometryTest
