// Cutting a face together with its partner face, inserting vertices with the copies of their
// edge listed or the neighbouring cylinders noted, and the group-move helpers.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Box 0 [0,1]^3 (vertices 0-7, faces 0-5) and box 1 [1,2]x[0,1]^2 (vertices 8-15, faces
// 6-11); box 0's right side (face 5) and box 1's left side (face 10) are partners.
void make_two_boxes(DequeMesh& mesh, int state = 0) {
  make_partnered_boxes(mesh, {{Vec3(0, 0, 0), Vec3(1, 1, 1)}, {Vec3(1, 0, 0), Vec3(2, 1, 1)}},
                       state);
}

// The half-edge of `side` whose two ends lie at y = 1 (the last one on its loop), or null.
DequeHalfedge* edge_along_y1(DequeFace& side) {
  DequeHalfedge* edge = nullptr;
  for (DequeHalfedge* h = side.first;; h = h->next) {
    if (h->origin->position.y == 1 && h->next->origin->position.y == 1) edge = h;
    if (h->next == side.first) break;
  }
  return edge;
}

// Splits `edge` at a new vertex in its middle and returns the vertex.
DequeVertex* split_at_middle(DequeMesh& mesh, DequeHalfedge* edge) {
  const Vec3 middle = (edge->origin->position + edge->next->origin->position) * 0.5;
  DequeVertex* v = mesh.add_vertex(middle.x, middle.y, middle.z);
  mesh.split_edge_at_vertex(edge, v);
  return v;
}

std::set<std::vector<double>> corner_positions(const DequeFace& face) {
  std::set<std::vector<double>> corners;
  const DequeHalfedge* h = face.first;
  for (int i = 0; i < 100; ++i) {
    corners.insert({h->origin->position.x, h->origin->position.y, h->origin->position.z});
    h = h->next;
    if (h == face.first) break;
  }
  return corners;
}

// The half-edge of face `f` whose twin lies on face `g`.
DequeHalfedge* edge_between_faces(DequeMesh& mesh, int f, int g) {
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (!mesh.is_halfedge_deleted(&h) && h.face != nullptr && h.face->id == f &&
        h.twin != nullptr && h.twin->face != nullptr && h.twin->face->id == g) {
      return &h;
    }
  }
  return nullptr;
}

TEST(SplitFaceWithPartner, BothFacesAreCutAlongTheSameDiagonal) {
  DequeMesh mesh;
  make_two_boxes(mesh);
  DequeFace& side = mesh.m_faces[5];
  ASSERT_EQ(side.partner, 10);
  DequeHalfedge* q = side.first;
  DequeHalfedge* r = q->prev;
  const std::size_t vertices = mesh.m_vertices.size();

  int out = -7;
  DequeHalfedge* p1 = mesh.split_face_with_partner(q->next->origin, q, r->origin, r, out);
  ASSERT_NE(p1, nullptr);
  ASSERT_GE(out, 0);
  DequeHalfedge* p2 = &mesh.m_halfedges[static_cast<std::size_t>(out)];
  EXPECT_EQ(mesh.m_vertices.size(), vertices);  // both corners exist on the partner
  // The two cuts run against each other over the same points.
  EXPECT_EQ(p2->origin->position, p1->next->origin->position);
  EXPECT_EQ(p2->next->origin->position, p1->origin->position);
  EXPECT_TRUE(p2->face->id == 10 || p2->twin->face->id == 10);
  for (const DequeFace* f : {p1->face, p1->twin->face, p2->face, p2->twin->face}) {
    EXPECT_EQ(f->loop_length(), 3) << f->id;
  }
  EXPECT_EQ(p1->face->partner, p2->face->id);
  EXPECT_EQ(p2->face->partner, p1->face->id);
  EXPECT_EQ(p1->twin->face->partner, p2->twin->face->id);
  EXPECT_EQ(p2->twin->face->partner, p1->twin->face->id);
  EXPECT_EQ(corner_positions(*p1->face), corner_positions(*p2->face));
  EXPECT_EQ(corner_positions(*p1->twin->face), corner_positions(*p2->twin->face));
  EXPECT_EQ(p1->related, (std::set<int>{p2->id}));
  EXPECT_EQ(p2->twin->related, (std::set<int>{p1->twin->id}));
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
}

TEST(SplitFaceWithPartner, WithoutUsablePartnerOnlyThisFaceIsCut) {
  struct Case {
    std::string name;
    int face;
    int fake_partner;  // -1: keep the face's own partner state
  };
  const std::vector<Case> cases = {
      {"no partner: the plain face split", 0, -1},
      {"partner lying elsewhere: both links dropped", 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    make_two_boxes(mesh);
    DequeFace& f = mesh.m_faces[static_cast<std::size_t>(c.face)];
    if (c.fake_partner >= 0) {
      mesh.m_faces[static_cast<std::size_t>(f.partner)].partner = -1;
      f.partner = c.fake_partner;
      mesh.m_faces[static_cast<std::size_t>(c.fake_partner)].partner = c.face;
    }
    DequeHalfedge* q = f.first;
    DequeHalfedge* r = q->prev;
    const std::size_t faces = mesh.m_faces.size();
    int out = -7;
    DequeHalfedge* p1 = mesh.split_face_with_partner(q->next->origin, q, r->origin, r, out);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(mesh.m_faces.size(), faces + 1);
    EXPECT_EQ(f.partner, -1);
    EXPECT_EQ(p1->face->partner, -1);
    if (c.fake_partner >= 0) {
      EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(c.fake_partner)].partner, -1);
    }
    EXPECT_EQ(f.loop_length(), 3);
    EXPECT_EQ(p1->face->loop_length(), 3);
    EXPECT_TRUE(p1->related.empty());
    EXPECT_EQ(describe(check_deque_mesh(mesh, {true, false})), "");
  }
}

TEST(SplitFaceWithPartner, CornerMissingOnThePartnerIsInserted) {
  // Box 0's side gets a vertex on its edge (1,1,0)-(1,1,1) that box 1 has not got; the cut
  // from the opposite corner to it needs the same vertex on the partner side.
  DequeMesh mesh;
  make_two_boxes(mesh);
  for (DequeHalfedge& h : mesh.m_halfedges) h.related.clear();
  DequeFace& side = mesh.m_faces[5];
  DequeHalfedge* edge = edge_along_y1(side);
  ASSERT_NE(edge, nullptr);
  DequeVertex* b = split_at_middle(mesh, edge);
  ASSERT_EQ(side.loop_length(), 5);
  DequeHalfedge* r = edge->next;  // starts at b
  DequeHalfedge* q = r->next->next;
  const std::size_t vertices = mesh.m_vertices.size();

  int out = -7;
  DequeHalfedge* p1 = mesh.split_face_with_partner(q->next->origin, q, b, r, out);
  ASSERT_NE(p1, nullptr);
  ASSERT_GE(out, 0);
  EXPECT_EQ(mesh.m_vertices.size(), vertices + 1);
  const DequeVertex& copy = mesh.m_vertices.back();
  EXPECT_EQ(copy.position, b->position);
  const DequeHalfedge* p2 = &mesh.m_halfedges[static_cast<std::size_t>(out)];
  EXPECT_EQ(p2->next->origin, &copy);
  EXPECT_EQ(corner_positions(*p1->face), corner_positions(*p2->face));
  EXPECT_EQ(corner_positions(*p1->twin->face), corner_positions(*p2->twin->face));
  EXPECT_EQ(p1->face->partner, p2->face->id);
  EXPECT_EQ(p1->twin->face->partner, p2->twin->face->id);
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
}

TEST(InsertVertexOnEdge, ListsTheHalvesEndingAtEveryNewVertex) {
  DequeMesh mesh;
  make_two_boxes(mesh);
  DequeHalfedge* h = mesh.m_faces[5].first;
  ASSERT_EQ(h->related.size(), 1u);
  const Vec3 middle = (h->origin->position + h->next->origin->position) * 0.5;
  const std::size_t vertices = mesh.m_vertices.size();
  DequeVertex* v = mesh.add_vertex(middle.x, middle.y, middle.z);

  const std::set<int> ids = mesh.insert_vertex_on_edge_listing(h, v);
  EXPECT_EQ(ids.size(), 4u);  // both halves ending at v, and at the copy on box 1
  std::set<const DequeVertex*> ends;
  for (int id : ids) {
    const DequeHalfedge& e = mesh.m_halfedges[static_cast<std::size_t>(id)];
    EXPECT_EQ(e.next->origin->position, middle) << id;
    ends.insert(e.next->origin);
  }
  EXPECT_EQ(ends.size(), 2u);  // one vertex per body
  EXPECT_EQ(mesh.m_vertices.size(), vertices + 2);
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
}

TEST(InsertVertexOnEdge, NotesTheOtherCylindersAroundTheNewHalves) {
  // Cylinder of one row of eight quads (faces 2-9, surface 2) between plane caps (faces 0
  // and 1); quad 3 is moved onto a second cylinder surface.
  struct Case {
    std::string name;
    int face;    // the split half-edge lies on this face ...
    int across;  // ... and its twin on this one
    bool second_surface;
  };
  const std::vector<Case> cases = {
      {"cap edge next to the mantle", 0, 2, false},
      {"mantle edge next to the cap", 2, 0, false},
      {"between two quads of one cylinder", 2, 3, false},
      {"from the first cylinder onto the second", 2, 3, true},
      {"from the second cylinder onto the first", 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_loop_mesh(make_stacked_cylinder(1.0, 1.0, 8, 1), mesh);
    int second = -1;
    if (c.second_surface) {
      second = mesh.add_surface_copy(mesh.m_surfaces[2]);
      mesh.m_faces[3].move_to_surface(mesh.m_surfaces[2], mesh.m_surfaces[static_cast<std::size_t>(second)]);
    }
    DequeHalfedge* h = edge_between_faces(mesh, c.face, c.across);
    ASSERT_NE(h, nullptr);
    const Vec3 middle = (h->origin->position + h->next->origin->position) * 0.5;
    DequeVertex* v = mesh.add_vertex(middle.x, middle.y, middle.z);
    std::set<int> noted{99};
    mesh.insert_vertex_on_edge_collecting_cylinders(h, v, noted);

    std::set<int> expected{99};
    const int own = mesh.m_faces[static_cast<std::size_t>(c.face)].surface;
    const DequeFace& other = mesh.m_faces[static_cast<std::size_t>(c.across)];
    if (other.surface_type == 2 && other.surface != own) expected.insert(other.surface);
    EXPECT_EQ(noted, expected);
    EXPECT_EQ(h->next->origin, v);
  }
}

TEST(GroupMoveDamages, AnyMemberReachingOverItsNeighbourhood) {
  struct Case {
    std::string name;
    Vec3 target;
    bool damages;
  };
  const std::vector<Case> cases = {
      {"small move along the shared edge", Vec3(1, 0, 0.5), false},
      {"next to the far end of the shared edge", Vec3(1, 0, 0.9995), true},
      {"past the far end of the shared edge", Vec3(1, 0, 1.5), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    make_two_boxes(mesh);
    const Vec3 before = mesh.m_vertices[8].position;
    EXPECT_EQ(mesh.group_move_damages(mesh.m_vertices[8], c.target, 0.001), c.damages);
    EXPECT_EQ(mesh.m_vertices[1].position, before);  // read-only
  }
}

TEST(CollapseShortEdgeBeforeMove, OnlyBetweenCurvedFaces) {
  struct Case {
    std::string name;
    bool free_form;
    Vec3 target;
    bool collapsed;
  };
  const std::vector<Case> cases = {
      {"free-form faces, target next to the far end", true, Vec3(0.9995, 0, 0), true},
      {"plane faces are left alone", false, Vec3(0.9995, 0, 0), false},
      {"free-form faces, target far from every end", true, Vec3(0.5, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    make_partnered_boxes(mesh, {{Vec3(0, 0, 0), Vec3(1, 1, 1)}});
    if (c.free_form) {
      for (DequeFace& f : mesh.m_faces) f.surface_type = 6;
      for (BrepSurfaceData& s : mesh.m_surfaces) s.type = Freeform;
    }
    DequeVertex& v = mesh.m_vertices[0];
    EXPECT_EQ(v.collapse_short_edge_before_move(c.target, mesh, 0.001), c.collapsed);
    EXPECT_EQ(mesh.is_vertex_id_deleted(1), c.collapsed);  // the far end (1, 0, 0)
    EXPECT_FALSE(mesh.is_vertex_id_deleted(0));
    EXPECT_EQ(v.position, Vec3(0, 0, 0));
  }
}

TEST(CanMoveVertexTo, NoEdgeOfTheGroupTurnsBack) {
  struct Case {
    std::string name;
    bool partnered;
    Vec3 target;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"onto the neighbour above", true, Vec3(1, 0, 1), true},
      {"inside both boxes' reach", true, Vec3(1.5, 0, 0.5), true},
      {"beyond box 1's far corner: its edge turns back", true, Vec3(2.5, 0, 0), false},
      {"the same point without box 1", false, Vec3(2.5, 0, 0), true},
      {"beyond box 0's own neighbour", false, Vec3(1, 1.5, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    if (c.partnered) {
      make_two_boxes(mesh);
    } else {
      make_partnered_boxes(mesh, {{Vec3(0, 0, 0), Vec3(1, 1, 1)}});
    }
    DequeVertex& v = mesh.m_vertices[1];  // (1, 0, 0)
    EXPECT_EQ(mesh.can_move_vertex_to(v, c.target, 0.001), c.allowed);
    EXPECT_EQ(v.position, Vec3(1, 0, 0));
  }
}

// A deleted vertex has no group left whose edges could turn back: every target is allowed,
// with partners around or without.
TEST(CanMoveVertexTo, DeletedVertexHasNoGroupToCheck) {
  for (const bool partnered : {false, true}) {
    SCOPED_TRACE(partnered ? "partnered" : "alone");
    DequeMesh mesh;
    if (partnered) {
      make_two_boxes(mesh);
    } else {
      make_partnered_boxes(mesh, {{Vec3(0, 0, 0), Vec3(1, 1, 1)}});
    }
    DequeVertex& v = mesh.m_vertices[1];  // (1, 0, 0)
    const Vec3 target(1, 1.5, 0);         // beyond its own neighbour
    ASSERT_FALSE(mesh.can_move_vertex_to(v, target, 0.001));
    if (partnered) {
      for (DequeVertex* member : mesh.partner_group_vertices(v)) {
        mesh.m_deleted_vertices.insert(member->id);
      }
    } else {
      mesh.m_deleted_vertices.insert(v.id);
    }
    EXPECT_TRUE(mesh.can_move_vertex_to(v, target, 0.001));
  }
}

TEST(CanMoveVertexTo, OpenRingIsRefused) {
  DequeMesh mesh;
  build_loop_mesh(make_vertex_fan({1, 1, 1, 1, 1, 1}), mesh);
  EXPECT_TRUE(mesh.can_move_vertex_to(mesh.m_vertices[0], Vec3(0.5, 0, 0), 0.001));
  EXPECT_FALSE(mesh.can_move_vertex_to(mesh.m_vertices[1], Vec3(0.9, 0, 0), 0.001));
}

// When this face cannot be cut after its partner was (its loop is broken past the corner
// where the cut starts), no face is left pointing at a partner that does not point back.
TEST(SplitFaceWithPartner, FailedCutOfThisFaceDropsEveryPartnerLink) {
  DequeMesh mesh;
  make_two_boxes(mesh);
  for (DequeHalfedge& h : mesh.m_halfedges) h.related.clear();
  DequeFace& side = mesh.m_faces[5];
  DequeHalfedge* edge = edge_along_y1(side);
  ASSERT_NE(edge, nullptr);
  DequeVertex* a = split_at_middle(mesh, edge);
  ASSERT_EQ(side.loop_length(), 5);
  // Cut from a to the corner before edge; the partner lacks a and gets a copy of it.
  DequeHalfedge* r = edge->prev;
  edge->next->next->next = nullptr;

  int out = -7;
  EXPECT_EQ(mesh.split_face_with_partner(a, edge, r->origin, r, out), nullptr);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(side.partner, -1);
  for (const DequeFace& f : mesh.m_faces) {
    if (f.partner < 0) continue;
    EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(f.partner)].partner, f.id) << f.id;
  }
  EXPECT_EQ(mesh.m_faces[10].partner, -1);
}

// A point off the edge that lands on the third corner of the triangle across the edge
// zips that triangle away whichever side of the edge is split.
TEST(SplitEdgeAtVertex, SliverAcrossTheEdgeIsZippedAway) {
  struct Case {
    double lift;
    bool zipped;
  };
  for (const Case& c : {Case{0.001, true}, Case{0.000005, false}}) {
    SCOPED_TRACE(c.lift);
    // Bottom A, C, B of a tetrahedron is a sliver (C lies `lift` off AB); AB is split from
    // the side face A, B, D.
    DequeMesh mesh;
    build_faces(mesh, {{0, 0, 0}, {1, 0, 0}, {0.5, c.lift, 0}, {0.5, 0.3, 1}},
                {{{0, 2, 1}, {}, 0}, {{0, 1, 3}, {}, 1}, {{1, 2, 3}, {}, 2}, {{2, 0, 3}, {}, 3}});
    DequeHalfedge* h = find_halfedge(mesh, 0, 1);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->face->id, 1);
    DequeVertex* v = mesh.add_vertex(0.5, c.lift, 0);
    mesh.split_edge_at_vertex(h, v);
    EXPECT_EQ(mesh.is_face_id_deleted(0), c.zipped);
    EXPECT_EQ(mesh.is_vertex_id_deleted(2), c.zipped);
    EXPECT_EQ(mesh.m_faces[1].loop_length(), 4);
    EXPECT_FALSE(mesh.is_face_id_deleted(1));
    if (!c.zipped) {
      EXPECT_EQ(mesh.m_faces[0].loop_length(), 4);
    }
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  }
}

// The side of box 0 got a vertex on its edge (1,1,0)-(1,1,1) by a plain split, so the
// partner's edge there is still related to the first half. Cutting from or to that vertex
// inserts its copy on the partner only (no second vertex on this side, no zero-length
// edge) and relates each half of the partner edge to the half of this side it covers.
TEST(SplitFaceWithPartner, CornerMissingOnThePartnerWithStaleRelation) {
  for (const bool at_cut_end : {true, false}) {
    SCOPED_TRACE(at_cut_end ? "vertex at the cut's end" : "vertex at the cut's start");
    DequeMesh mesh;
    make_two_boxes(mesh);
    DequeFace& side = mesh.m_faces[5];
    DequeHalfedge* edge = edge_along_y1(side);
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(edge->related.size(), 1u);
    split_at_middle(mesh, edge);
    DequeHalfedge* r = at_cut_end ? edge->next : edge->prev;
    DequeHalfedge* q = at_cut_end ? r->next->next : edge;
    const std::size_t vertices = mesh.m_vertices.size();

    int out = -7;
    DequeHalfedge* p1 = mesh.split_face_with_partner(q->next->origin, q, r->origin, r, out);
    ASSERT_NE(p1, nullptr);
    ASSERT_GE(out, 0);
    EXPECT_EQ(mesh.m_vertices.size(), vertices + 1);
    EXPECT_EQ(side.loop_length() + p1->face->loop_length(), 7);
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      if (mesh.is_halfedge_deleted(&h)) continue;
      EXPECT_NE(h.origin->position, h.next->origin->position) << h.id;
      for (int id : h.related) {
        const DequeHalfedge& g = mesh.m_halfedges[static_cast<std::size_t>(id)];
        EXPECT_EQ(g.origin->position, h.next->origin->position) << h.id << " ~ " << id;
        EXPECT_EQ(g.next->origin->position, h.origin->position) << h.id << " ~ " << id;
      }
    }
    EXPECT_EQ(edge->related.size(), 1u);
    EXPECT_EQ(edge->next->related.size(), 1u);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  }
}

}  // namespace
