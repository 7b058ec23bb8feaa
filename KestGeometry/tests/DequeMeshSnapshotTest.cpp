// Mesh reset, the pointer-free snapshot and the preparation passes: relation groups, faceted
// strips, demoted cylinders and missing cylinder frames.

#include <gtest/gtest.h>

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

// A cylinder part mesh with every kind of bookkeeping filled in.
DequeMesh busy_cylinder() {
  // Surface 2 is the mantle of this cylinder, so the frame, the demotion mark and the later lookup
  // at key 2 all concern the same surface. The other ids only have to make their containers
  // non-empty.
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(1.0, 2.0, 6, FaceStyle::Polygons), mesh, {0, 0, 1, true});
  mesh.add_surface_frame(2);
  mesh.m_deleted_faces.insert(3);
  mesh.m_deleted_halfedges.insert(4);
  mesh.m_deleted_vertices.insert(5);
  mesh.m_snapped_vertex_pairs.insert({1, 2});
  mesh.m_demoted_cylinders.insert(2);
  mesh.m_excluded_surface_pairs[0].insert(1);
  mesh.m_excluded_face_pairs[0].insert(1);
  mesh.m_pinned_vertices.insert(0);
  mesh.m_vertex_outgoing.assign(mesh.m_vertices.size(), std::set<int>{0});
  mesh.m_default_attribute = 4;
  mesh.m_special_electric_edges.emplace(1, 2, 3);
  mesh.m_repair_triples.push_back({1, 2, 3});
  mesh.m_repair_boundaries.push_back({{1}, {2}});
  // Stored after the part is filled in, so that the snapshot lists hold something; the reset test
  // could not otherwise tell a kept snapshot from one that never existed.
  mesh.store_snapshot();
  mesh.m_initialized = true;
  return mesh;
}

TEST(DequeMeshReset, ClearAndReleaseEmptyTheirOwnMembers) {
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "release_editing_data" : "clear");
    // A fresh mesh for each round, since the first reset would leave nothing for the second to
    // empty.
    DequeMesh mesh = busy_cylinder();
    if (release) {
      mesh.release_editing_data();
    } else {
      mesh.clear();
    }
    EXPECT_TRUE(mesh.m_vertices.empty());
    EXPECT_TRUE(mesh.m_faces.empty());
    EXPECT_TRUE(mesh.m_halfedges.empty());
    EXPECT_TRUE(mesh.m_surfaces.empty());
    EXPECT_TRUE(mesh.m_deleted_faces.empty());
    EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
    EXPECT_TRUE(mesh.m_deleted_vertices.empty());
    EXPECT_TRUE(mesh.m_pinned_vertices.empty());
    EXPECT_TRUE(mesh.m_special_electric_edges.empty());
    // From here to the repair boundaries the values are the ones busy_cylinder left: neither reset
    // touches them. Whoever reuses a mesh after a reset has to set them back on their own.
    EXPECT_EQ(mesh.m_snapped_vertex_pairs.size(), 1u);
    EXPECT_EQ(mesh.m_default_attribute, 4);
    EXPECT_TRUE(mesh.m_initialized);
    EXPECT_EQ(mesh.m_state, 1);
    EXPECT_EQ(mesh.m_repair_triples.size(), 1u);
    EXPECT_EQ(mesh.m_repair_boundaries.size(), 1u);
    // Members that describe the part rather than its elements survive only the release.
    EXPECT_EQ(mesh.m_demoted_cylinders.empty(), !release);
    // The expected value flips with the round: after clear, release is false and !release asks for
    // an empty map; after release_editing_data it asks for one that still has its entry.
    EXPECT_EQ(mesh.m_excluded_surface_pairs.empty(), !release);
    EXPECT_EQ(mesh.m_excluded_face_pairs.empty(), !release);
    EXPECT_EQ(mesh.m_snapshot_vertices.empty(), !release);
    EXPECT_EQ(mesh.m_snapshot_surfaces.empty(), !release);
    // Frames and outgoing lists survive only the clear; its frames point at no surface.
    EXPECT_EQ(mesh.m_surface_frames.empty(), release);
    EXPECT_EQ(mesh.m_vertex_outgoing.empty(), release);
    if (!release) {
      // The frame at key 2 outlives the surface it described. Its pointer has to be null by then,
      // or it would point into the emptied surface deque.
      EXPECT_EQ(mesh.m_surface_frames.at(2).surface, nullptr);
    }
  }
}

TEST(DequeMeshSnapshot, RestoreBringsBackTheSnapshotElements) {
  DequeMesh mesh;
  make_partnered_boxes(mesh, {{Vec3(0, 0, 0), Vec3(1, 1, 1)}, {Vec3(1, 0, 0), Vec3(2, 1, 1)}}, 1);
  mesh.add_surface(0, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0);
  mesh.m_surfaces.back().type = Cylinder;  // a cylinder record gets its frame back
  // Taken before any edit, as the reference for the comparisons below. Links are compared through
  // ids, because the two meshes hold their elements at different addresses.
  const DequeMesh original = mesh;
  mesh.store_snapshot();
  // Set after the snapshot was stored, so finding 2 again after the restore shows that the state
  // is not rolled back with the elements.
  mesh.m_state = 2;

  // Edits: a collapse, deleted elements, a moved vertex, new elements, a frame.
  ASSERT_TRUE(mesh.collapse_edge(mesh.m_faces[0].first, mesh.m_faces[0].first->origin, true));
  mesh.m_vertices[3].position = Vec3(9, 9, 9);
  // One vertex more than the snapshot holds: a restore that merely overwrote existing elements
  // would fail the size comparison.
  mesh.add_vertex(4, 4, 4);
  mesh.m_surfaces[0].type = Freeform;
  // With the frames gone, a frame found after the restore must have been made by the restore
  // itself.
  mesh.m_surface_frames.clear();

  mesh.restore_snapshot();
  EXPECT_EQ(mesh.m_state, 2);
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  EXPECT_TRUE(mesh.m_deleted_faces.empty());
  // The sizes are asserted before the loops, which index both meshes with the same i.
  ASSERT_EQ(mesh.m_vertices.size(), original.m_vertices.size());
  ASSERT_EQ(mesh.m_halfedges.size(), original.m_halfedges.size());
  ASSERT_EQ(mesh.m_faces.size(), original.m_faces.size());
  ASSERT_EQ(mesh.m_surfaces.size(), original.m_surfaces.size());
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
    EXPECT_EQ(mesh.m_vertices[i].id, static_cast<int>(i));
    // Exact equality is intended: positions are stored and brought back unchanged, including
    // vertex 3, which was moved to (9, 9, 9).
    EXPECT_EQ((mesh.m_vertices[i].position - original.m_vertices[i].position).length(), 0.0);
    EXPECT_EQ(mesh.m_vertices[i].halfedge->id, original.m_vertices[i].halfedge->id);
    // Partner sets come back empty, as do the half-edge relations below. Code that needs them
    // after a restore must establish them again.
    EXPECT_TRUE(mesh.m_vertices[i].partners.empty());
  }
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const DequeHalfedge& h = mesh.m_halfedges[i];
    const DequeHalfedge& o = original.m_halfedges[i];
    EXPECT_EQ(h.origin->id, o.origin->id);
    EXPECT_EQ(h.twin->id, o.twin->id);
    EXPECT_EQ(h.next->id, o.next->id);
    EXPECT_EQ(h.prev->id, o.prev->id);
    EXPECT_EQ(h.face->id, o.face->id);
    EXPECT_TRUE(h.related.empty());
  }
  for (std::size_t j = 0; j < mesh.m_faces.size(); ++j) {
    EXPECT_EQ(mesh.m_faces[j].first->id, original.m_faces[j].first->id);
    EXPECT_EQ(mesh.m_faces[j].partner, -1);  // not kept by the snapshot
  }
  EXPECT_EQ(mesh.m_surfaces[0].type, Plane);
  // The cylinder record was added behind the surfaces of the boxes, so it has the last index. The
  // planes get no frame, which is why exactly one is expected.
  const int cylinder = static_cast<int>(mesh.m_surfaces.size()) - 1;
  EXPECT_EQ(mesh.m_surface_frames.size(), 1u);
  EXPECT_EQ(mesh.m_surface_frames.count(cylinder), 1u);
  EXPECT_EQ(mesh.validate(), 0);
}

TEST(DequeMeshSnapshot, IdsNamingNoElementRestoreAsMissingLinks) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  mesh.store_snapshot();
  // A tetrahedron has half-edges 0 to 11, so 500 and 77 lie past the end and -1 lies before the
  // start. The restore must turn such ids into null instead of indexing the deque with them.
  mesh.m_snapshot_halfedges[0].twin = 500;
  mesh.m_snapshot_halfedges[1].origin = -1;
  mesh.m_snapshot_faces[2].inner_loops.push_back(77);
  mesh.restore_snapshot();
  EXPECT_EQ(mesh.m_halfedges[0].twin, nullptr);
  EXPECT_EQ(mesh.m_halfedges[1].origin, nullptr);
  // The unusable hole start keeps its slot as a null entry and is not dropped, so code walking
  // inner_loops after a restore has to expect null.
  ASSERT_EQ(mesh.m_faces[2].inner_loops.size(), 1u);
  EXPECT_EQ(mesh.m_faces[2].inner_loops[0], nullptr);
}

TEST(DequeMeshSnapshot, ClearSnapshotAndPointerlessClear) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  mesh.store_snapshot();
  // Four triangles with three half-edges each give 12, and each face lies on a plane of its own,
  // giving 4 surfaces.
  EXPECT_EQ(mesh.m_snapshot_halfedges.size(), 12u);
  EXPECT_EQ(mesh.m_snapshot_surfaces.size(), 4u);
  mesh.clear_snapshot();
  EXPECT_TRUE(mesh.m_snapshot_vertices.empty());
  EXPECT_TRUE(mesh.m_snapshot_faces.empty());
  EXPECT_TRUE(mesh.m_snapshot_halfedges.empty());
  EXPECT_TRUE(mesh.m_snapshot_surfaces.empty());

  PointerlessState3Mesh state;
  state.vertices.resize(2);
  state.faces.resize(1);
  state.halfedges.resize(3);
  state.surfaces.resize(1);
  state.special_electric_edges.emplace(1, 1, 1);
  state.clear();
  EXPECT_TRUE(state.vertices.empty() && state.faces.empty() && state.halfedges.empty() &&
              state.surfaces.empty() && state.special_electric_edges.empty());
}

// ---------------------------------------------------------------------------------------
// Relation groups

TEST(RelationGroups, PartnersOfAVertexBecomePartnersOfEachOther) {
  DequeMesh mesh;
  // Ids 0 to 7 exist, so 7 is the last valid partner and 99 names nothing.
  for (int i = 0; i < 8; ++i) mesh.add_vertex(0, 0, 0);
  mesh.m_vertices[2].partners = {4, 7};
  mesh.m_vertices[4].partners = {2};
  mesh.m_vertices[7].partners = {2, 99};  // an id that names no vertex is passed over
  mesh.close_partner_vertex_groups();
  // Vertices 4 and 7 know only vertex 2 at first and learn of each other through it. The 99 stays
  // in the set of vertex 7 but is not handed on to vertex 4.
  EXPECT_EQ(mesh.m_vertices[4].partners, (std::set<int>{2, 7}));
  EXPECT_EQ(mesh.m_vertices[7].partners, (std::set<int>{2, 4, 99}));
}

TEST(RelationGroups, EdgeSharedByThreeBodiesRelatesAllCopies) {
  // Boxes 1 and 2 touch box 0 on two sides; all three share the edge x = 1, y = 1, but boxes
  // 1 and 2 have no face in common, so their copies of the edge start unrelated.
  DequeMesh mesh;
  make_partnered_boxes(mesh,
                       {{Vec3(0, 0, 0), Vec3(1, 1, 1)},
                        {Vec3(1, 0, 0), Vec3(2, 1, 1)},
                        {Vec3(0, 1, 0), Vec3(1, 2, 1)}},
                       2);
  // Box 1's corners (1,1,0) and (1,1,1) are vertices 10 and 14; box 2's are 9 + 16 = 17, 21.
  DequeHalfedge* on_box1 = find_edge(mesh, 14, 10);
  // Either side of the edge will do, because the counts below add up the half-edge and its twin.
  if (on_box1 == nullptr) on_box1 = find_edge(mesh, 10, 14);
  ASSERT_NE(on_box1, nullptr);
  auto box2_copies = [&](const DequeHalfedge& h) {
    int n = 0;
    // A box has 12 edges and so 24 half-edges: box 0 holds 0-23, box 1 holds 24-47 and box 2
    // starts at 48.
    for (int id : h.related) n += id >= 48 ? 1 : 0;  // box 2 holds half-edges 48-71
    return n;
  };
  ASSERT_EQ(box2_copies(*on_box1) + box2_copies(*on_box1->twin), 0);

  mesh.close_relation_groups();
  // Related half-edges run against each other, so each side of box 1's edge can take just one of
  // the two half-edges of box 2's copy: 1 + 1 = 2.
  EXPECT_EQ(box2_copies(*on_box1) + box2_copies(*on_box1->twin), 2);
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    // A twin also runs the opposite way, so the direction test alone would let it in; it has to be
    // kept out explicitly.
    EXPECT_EQ(h.related.count(h.twin->id), 0u) << "half-edge " << h.id;
    EXPECT_EQ(h.related.count(h.id), 0u) << "half-edge " << h.id;
    for (int id : h.related) {
      const DequeHalfedge& g = mesh.m_halfedges[static_cast<std::size_t>(id)];
      EXPECT_LT(Vec3::dot(h.direction(), g.direction()), 0.0);
      EXPECT_EQ(g.related.count(h.id), 1u);
    }
  }
  EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
}

// The closure step by step as plainly written: every half-edge expands its group, even
// one whose side holds no relation.
void close_related_plainly(DequeMesh& mesh) {
  for (DequeHalfedge& b : mesh.m_halfedges) {
    if (mesh.is_halfedge_id_deleted(b.id)) continue;
    // Both sides of the edge are seeds, so a relation held by the twin alone still reaches b.
    std::vector<DequeHalfedge*> stack{&b};
    if (b.twin != nullptr) stack.push_back(b.twin);
    std::set<int> visited;
    const Vec3 d = b.direction();
    while (!stack.empty()) {
      DequeHalfedge* x = stack.back();
      stack.pop_back();
      // Groups contain cycles, as relations point both ways. Expanding a half-edge at most once is
      // what ends the loop.
      if (!visited.insert(x->id).second) continue;
      // A copy, because the inserts below can grow this very set, for instance when x is b, and
      // the loop would then run over ids it has just added.
      const std::set<int> related = x->related;
      for (int r : related) {
        if (r < 0 || r >= static_cast<int>(mesh.m_halfedges.size())) continue;
        DequeHalfedge* y = &mesh.m_halfedges[static_cast<std::size_t>(r)];
        // A relation must run against b. If b points along +z and y does too, the dot product is
        // positive and y's twin, pointing along -z, is taken instead.
        if (Vec3::dot(d, y->direction()) >= 0.0) y = y->twin;
        if (y == nullptr) continue;
        if (y != b.twin && y != &b) {
          b.related.insert(y->id);
          y->related.insert(b.id);
        }
        // The walk goes on from the other side of the edge found, which may touch a further body.
        // From box 1 it reaches box 0's half-edge, and that one's twin, on the face touching box
        // 2, leads to box 2's copy.
        if (y->twin != nullptr && visited.count(y->twin->id) == 0) stack.push_back(y->twin);
      }
    }
  }
}

// Relations held by one side of an edge only, or by neither, close as the plain closure
// closes them.
TEST(RelationGroups, HalfedgesWithoutRelationsCloseAsEveryOneExpanded) {
  struct Case {
    const char* name;
    // With 1 every id passes the modulo test and nothing is cleared; with 2 the odd ids lose their
    // sets while the even ones may still name them, which leaves one-sided relations.
    int keep_every;  // relations of every n-th half-edge kept on its side only
    bool drop_twins;
  };
  const std::vector<Case> cases = {
      {"all relations", 1, false},
      {"every second half-edge's own", 2, false},
      {"every third, twins bare", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both meshes come from the same steps and so number their half-edges alike, which is what
    // allows the related sets to be compared id by id.
    auto build = [&c](DequeMesh& mesh) {
      make_partnered_boxes(mesh,
                           {{Vec3(0, 0, 0), Vec3(1, 1, 1)},
                            {Vec3(1, 0, 0), Vec3(2, 1, 1)},
                            {Vec3(0, 1, 0), Vec3(1, 2, 1)}},
                           2);
      for (DequeHalfedge& h : mesh.m_halfedges) {
        if (h.id % c.keep_every == 0) continue;
        h.related.clear();
        if (c.drop_twins && h.twin != nullptr && h.twin->id % c.keep_every != 0) {
          h.twin->related.clear();
        }
      }
    };
    DequeMesh mesh;
    build(mesh);
    DequeMesh plain;
    build(plain);
    close_related_plainly(plain);
    mesh.close_related_halfedge_groups();
    int related = 0;
    for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
      EXPECT_EQ(mesh.m_halfedges[i].related, plain.m_halfedges[i].related) << "half-edge " << i;
      related += mesh.m_halfedges[i].related.empty() ? 0 : 1;
    }
    // Guards against an empty comparison: two closures that both produced no relation would agree
    // as well.
    EXPECT_GT(related, 0);
  }
}

// ---------------------------------------------------------------------------------------
// Surface re-classification

std::size_t live_faces_on(const DequeMesh& mesh, int surface) {
  std::size_t n = 0;
  for (const DequeFace& f : mesh.m_faces) {
    if (!mesh.is_face_id_deleted(f.id) && f.surface == surface) ++n;
  }
  return n;
}

TEST(FacetedStrips, StripsOfFourSmallBentRectanglesBecomeFreeForm) {
  struct Case {
    const char* name;
    int count;
    // The accepted uneven strip spans 0.48 to 0.52, a spread of 0.04, while the refused one has
    // 0.56 beside 0.5, a spread of 0.06.
    std::vector<double> widths;
    // The bend is limited on both sides: 10 degrees converts, while 0 (a flat strip) and 30 leave
    // the planes as they are.
    double bend;
    bool converted;
  };
  const std::vector<Case> cases = {
      {"four bent by 10 degrees", 4, {0.5, 0.5, 0.5, 0.5}, 10.0, true},
      {"five with widths within 0.05", 5, {0.5, 0.52, 0.5, 0.48, 0.5}, 10.0, true},
      {"three", 3, {0.5, 0.5, 0.5}, 10.0, false},
      {"coplanar", 4, {0.5, 0.5, 0.5, 0.5}, 0.0, false},
      {"widths apart by 0.06", 4, {0.5, 0.5, 0.56, 0.5}, 10.0, false},
      {"bent by 30 degrees", 4, {0.5, 0.5, 0.5, 0.5}, 30.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_loop_mesh(make_faceted_strip(c.count, 0.8, c.widths, c.bend), mesh, {0, 0, 1, true});
    mesh.convert_faceted_strips();
    if (c.converted) {
      EXPECT_EQ(mesh.m_surfaces[0].type, Freeform);
      // Surface 0 takes over the whole strip and each rectangle is split into two triangles, so
      // four rectangles give 8 faces and five give 10.
      EXPECT_EQ(live_faces_on(mesh, 0), static_cast<std::size_t>(2 * c.count));
      for (const DequeFace& f : mesh.m_faces) {
        EXPECT_EQ(f.surface_type, Freeform);
        EXPECT_EQ(f.loop_length(), 3);
      }
      for (std::size_t s = 1; s < mesh.m_surfaces.size(); ++s) {
        // The surfaces that gave up their faces may stay in the deque as empty records, so a
        // surface without faces is a valid outcome of this pass.
        EXPECT_TRUE(mesh.m_surfaces[s].faces.empty());
      }
    } else {
      EXPECT_EQ(mesh.m_faces.size(), static_cast<std::size_t>(c.count));
      for (const DequeFace& f : mesh.m_faces) {
        EXPECT_EQ(f.surface_type, Plane);
        // In a strip left alone each face still lies on its own plane, whose index equals the face
        // id.
        EXPECT_EQ(f.surface, f.id);
      }
    }
    EXPECT_TRUE(check_deque_mesh(mesh, {false, true}).empty())
        << describe(check_deque_mesh(mesh, {false, true}));
  }
}

TEST(SurfacePasses, MarkedCylindersBecomeFreeFormAndMissingFramesAreBuilt) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(1.0, 1.0, 6, FaceStyle::Polygons), mesh, {0, 0, 1, true});
  mesh.add_surface_copy(mesh.m_surfaces[2]);  // a second cylinder (index 3), no faces
  mesh.add_surface_frame(3);                  // status 0, kept
  mesh.build_missing_surface_frames();
  // One frame is the one added by hand for surface 3, the other was built for surface 2. The map
  // is keyed by surface index, and planes get no entry.
  ASSERT_EQ(mesh.m_surface_frames.size(), 2u);
  EXPECT_EQ(mesh.m_surface_frames.at(2).status(), 2);
  EXPECT_EQ(mesh.m_surface_frames.at(3).status(), 3);  // the surface has no faces
  EXPECT_EQ(mesh.m_surface_frames.count(0), 0u);

  mesh.m_demoted_cylinders = {2, 0};  // 0 is a plane and stays one
  // Two conditions must meet: surface 2 is marked and a cylinder, surface 3 is a cylinder without
  // a mark, and surface 0 has a mark but is a plane. Only the first changes.
  mesh.demote_marked_cylinders();
  EXPECT_EQ(mesh.m_surfaces[2].type, Freeform);
  EXPECT_EQ(mesh.m_surfaces[3].type, Cylinder);
  EXPECT_EQ(mesh.m_surfaces[0].type, Plane);
  for (const DequeFace& f : mesh.m_faces) {
    // Each face carries its own copy of the surface type, so the demotion has to update the faces
    // of surface 2 together with the surface record.
    EXPECT_EQ(f.surface_type, f.surface == 2 ? Freeform : Plane);
  }
}

}  // namespace
}  // namespace KestGeometryTest
