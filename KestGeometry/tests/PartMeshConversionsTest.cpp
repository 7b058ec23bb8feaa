// Conversions of a part mesh: into the renumbered compact mesh of the session, into the part
// meshes of a board split by part, and into the pointer-free snapshot.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "KestGeometry/tests/support/TriangulationLog.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// A session mesh with `count` parts (part i has tag 100 + i) and one component per part.
KestMesh session_with_parts(int count) {
  KestMesh mesh(80);
  for (int i = 0; i < count; ++i) {
    KestPart& part = mesh.m_parts.emplace_back();
    part.id = i;
    // Tags start at 100 so that a tag cannot be mistaken for a part index. A face of part 3 that
    // carries no attribute of its own is expected to come out with 103.
    part.tag = 100 + i;
    KestComponent& component = mesh.m_components.emplace_back();
    component.part_index = i;
    component.parent_assembly = 0;
  }
  return mesh;
}

// The diagonal of the first face of solid `solid`'s triangle side, removed so that its face
// and its two half-edges are deleted while the mesh stays sound. Returns the id of the
// removed half-edge (the twin's id is in the deleted set too).
int remove_first_diagonal(DequeMesh& mesh, int first_face) {
  // Walks the loop of the face from its first half-edge until the twin lies on the face with the
  // next id. The two triangles must therefore share an edge: if none of the three half-edges
  // borders face first_face + 1, the walk goes round without end.
  DequeFace& f = face(mesh, first_face);
  DequeHalfedge* h = f.first;
  while (h->twin->face->id != first_face + 1) h = h->next;
  // The id is read before the removal, because the caller needs it to name a deleted half-edge
  // afterwards.
  const int id = h->id;
  EXPECT_TRUE(mesh.remove_edge_and_merge_faces(h));
  return id;
}

// Solid 0: cube [0, 1]^3 of quads (faces 0..5, half-edges 0..23, vertices 0..7, surfaces
// 0..5); solid 1: box [3, 4] x [0, 1] x [0, 1] of triangles (faces 6..17) whose first
// diagonal is removed. `deleted` receives the removed diagonal's id.
void build_two_boxes(DequeMesh& mesh, int& deleted) {
  build_combined_deque_mesh({HoledTestSolid(make_cube(1.0, FaceStyle::Polygons)),
                             HoledTestSolid(make_box(Vec3(3, 0, 0), Vec3(4, 1, 1)))},
                            mesh);
  // The first solid has six quads, faces 0 to 5, so face 6 is the first triangle of the second box
  // and face 7 is the other half of the same side. Their shared edge is the diagonal that goes.
  deleted = remove_first_diagonal(mesh, 6);
}

// The numbers the conversion is expected to give, made from the mesh before it: faces in id
// order, each face's outer loop from `first` and then its inner loops, vertices used by a
// loop in id order.
struct Numbers {
  // Each map goes from an id in the part mesh to the expected number in the compact mesh. Deleted
  // elements and vertices on no loop have no entry, so looking one up with at() throws instead of
  // giving a wrong number.
  std::map<int, int> faces;
  std::map<int, int> halfedges;
  std::map<int, int> vertices;
};

Numbers expected_numbers(const DequeMesh& mesh) {
  Numbers n;
  // Vertices are gathered while the loops are walked but numbered afterwards. The ordered set
  // hands them back by ascending id, whatever order the loops met them in.
  std::set<int> used;
  auto walk = [&](const DequeHalfedge* start) {
    const DequeHalfedge* h = start;
    do {
      // The right side of an assignment is evaluated first since C++17, so size() is read before
      // the subscript inserts the new key. The first half-edge gets 0, the second 1, and so on;
      // the face and vertex maps below rely on the same rule.
      n.halfedges[h->id] = static_cast<int>(n.halfedges.size());
      used.insert(h->origin->id);
      h = h->next;
    } while (h != start);
  };
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_id_deleted(f.id)) continue;
    n.faces[f.id] = static_cast<int>(n.faces.size());
    walk(f.first);
    for (const DequeHalfedge* start : f.inner_loops) walk(start);
  }
  for (const int v : used) {
    if (!mesh.is_vertex_id_deleted(v)) n.vertices[v] = static_cast<int>(n.vertices.size());
  }
  return n;
}

// Checks that the target holds no converted elements. It serves both the refused conversions,
// which must not leave a partly filled target, and the conversion of an empty mesh.
void expect_no_compact_mesh(const KestMesh& target) {
  EXPECT_TRUE(target.m_vertices.empty());
  EXPECT_TRUE(target.m_halfedges.empty());
  EXPECT_TRUE(target.m_faces.empty());
  EXPECT_TRUE(target.m_surfaces.empty());
  EXPECT_TRUE(target.m_related_halfedges.empty());
}

TEST(CompactConversion, BoxOnPlateWithDeletedElements) {
  // Solid 0 goes entirely, solid 3 loses one diagonal: the compact ids close the gaps.
  DequeMesh mesh;
  build_combined_deque_mesh(
      {HoledTestSolid(make_box(Vec3(20, 0, 0), Vec3(21, 1, 1))),
       make_imprinted_plate(Vec3(0, 0, 0), 10, 10, 1, Vec3(3, 3, 0), Vec3(6, 6, 0)),
       HoledTestSolid(make_box(Vec3(3, 3, 1), Vec3(6, 6, 4), FaceStyle::Polygons)),
       HoledTestSolid(make_box(Vec3(20, 20, 0), Vec3(21, 21, 1)))},
      mesh);
  // Solid 0 is a box of twelve triangles, so it owns faces 0 to 11 and vertices 0 to 7. The
  // corners are put into the deleted set by hand, next to the faces and loops marked here.
  for (int id = 0; id < 12; ++id) mesh.mark_face_and_loop_deleted(face(mesh, id));
  for (int id = 0; id < 8; ++id) mesh.m_deleted_vertices.insert(id);
  // The imprint changes how many faces the plate has, so the start of the last box is searched by
  // component rather than computed. The first match is its lowest face id, the one whose diagonal
  // partner has the next id.
  int first_box3_face = 0;
  for (const DequeFace& f : mesh.m_faces) {
    if (f.component == 3) {
      first_box3_face = f.id;
      break;
    }
  }
  remove_first_diagonal(mesh, first_box3_face);
  // Faces 0 to 11 belong to the deleted box, so face 13 is a live one of the plate. Its special
  // edge has to survive under the new half-edge number, while the one below on half-edge 0 has to
  // vanish.
  mesh.m_special_electric_edges.emplace(face(mesh, 13).first->id, 1, 600);
  mesh.m_special_electric_edges.emplace(0, 0, 600);  // on a deleted half-edge: dropped
  // Gives the mesh a frame, so that the check for an empty frame map after the conversion has
  // something to prove.
  ASSERT_TRUE(mesh.add_surface_frame(0));
  // Surface 7 belongs to the plate, as the first box owns 0 to 5. Its fields get recognisable
  // values so that the field by field comparison below would show one that is not carried over.
  BrepSurfaceData& marked = mesh.m_surfaces[7];
  marked.second_radius = 0.25;
  marked.reversed = true;
  marked.attribute = 7;
  marked.net = 4;
  marked.local_index = 9;
  marked.reference = Vec3(1, 2, 3);
  marked.source_ids = {5, 6};
  ASSERT_EQ(mesh.validate(), 0);
  // The expectations come from a copy, because the conversion changes its source: it empties the
  // deleted sets and the frames and may move the start of a face loop.
  const DequeMesh before = mesh;
  const Numbers numbers = expected_numbers(before);

  KestMesh target = session_with_parts(4);
  // A stale id in the target's component. The face sets are compared for equality further down, so
  // the conversion has to replace the old contents; adding to them would leave 99 behind.
  target.m_components[2].related_ids = {99};
  ASSERT_EQ(mesh.convert_into_compact_mesh(target), 0);
  EXPECT_EQ(describe(check_compact_mesh(target)), "");

  ASSERT_EQ(target.m_faces.size(), numbers.faces.size());
  ASSERT_EQ(target.m_halfedges.size(), numbers.halfedges.size());
  ASSERT_EQ(target.m_vertices.size(), numbers.vertices.size());
  // Surfaces are not closed up like faces, half-edges and vertices. Surface 0 loses its faces with
  // the first box and still keeps its place, so the surface indices held by faces stay valid
  // without renumbering.
  ASSERT_EQ(target.m_surfaces.size(), before.m_surfaces.size());

  for (std::size_t i = 0; i < before.m_surfaces.size(); ++i) {
    SCOPED_TRACE("surface " + std::to_string(i));
    const BrepSurfaceData& a = before.m_surfaces[i];
    const BrepSurfaceData& b = target.m_surfaces[i];
    EXPECT_EQ(b.index, static_cast<int>(i));
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.origin, a.origin);
    EXPECT_EQ(b.axis, a.axis);
    EXPECT_EQ(b.radius, a.radius);
    EXPECT_EQ(b.second_radius, a.second_radius);
    EXPECT_EQ(b.reversed, a.reversed);
    EXPECT_EQ(b.attribute, a.attribute);
    EXPECT_EQ(b.component, a.component);
    EXPECT_EQ(b.part, a.part);
    EXPECT_EQ(b.local_index, a.local_index);
    EXPECT_EQ(b.net, a.net);
    EXPECT_EQ(b.reference, a.reference);
    EXPECT_EQ(b.source_ids, a.source_ids);
  }
  EXPECT_TRUE(target.m_surfaces[0].faces.empty());  // its faces went

  // Collects the new face numbers by component during the face loop, to be compared with the
  // related ids of the target's components once all faces have been seen.
  std::vector<std::set<int>> component_faces(4);
  int partners = 0;
  for (const auto& [old_id, number] : numbers.faces) {
    SCOPED_TRACE("face " + std::to_string(old_id));
    const DequeFace& a = before.m_faces[static_cast<std::size_t>(old_id)];
    const kest_Face& b = target.m_faces[static_cast<std::size_t>(number)];
    EXPECT_EQ(b.id, number);
    EXPECT_EQ(b.normal, a.normal);
    EXPECT_EQ(b.part, a.part);
    EXPECT_EQ(b.component, a.component);
    EXPECT_EQ(b.surface, a.surface);
    EXPECT_EQ(static_cast<int>(b.type), a.surface_type);
    // A negative attribute is replaced by the tag of the face's part, which the session fixture
    // sets to 100 plus the part index: a face of part 2 without an attribute gets 102.
    EXPECT_EQ(b.attribute, a.attribute < 0 ? 100 + a.part : a.attribute);
    EXPECT_EQ(b.partner, a.partner < 0 ? -1 : numbers.faces.at(a.partner));
    partners += b.partner >= 0;
    // Simple loops start at the half-edge before the old start.
    EXPECT_EQ(b.halfedge->id, numbers.halfedges.at(a.first->prev->id));
    // The flag tells that the face has inner loops. Their starting half-edges are then found under
    // the face's new number in m_related_halfedges_2, in the order the part mesh listed them.
    EXPECT_EQ(b.flag, a.inner_loops.empty() ? 0 : 1);
    if (!a.inner_loops.empty()) {
      const std::vector<kest_Halfedge*>& starts = target.m_related_halfedges_2.at(number);
      ASSERT_EQ(starts.size(), a.inner_loops.size());
      for (std::size_t l = 0; l < starts.size(); ++l) {
        EXPECT_EQ(starts[l]->id, numbers.halfedges.at(a.inner_loops[l]->id));
      }
    }
    ASSERT_FALSE(b.triangles.empty());
    if (a.is_triangle()) {
      ASSERT_EQ(b.triangles.size(), 1u);
      // The corners are compared as sets, since the triangle may begin at another corner than the
      // loop does. Faces with more corners or with holes are checked here just for having
      // triangles.
      std::set<int> corners(b.triangles[0].begin(), b.triangles[0].end());
      std::set<int> expected;
      const DequeHalfedge* h = a.first;
      for (int k = 0; k < 3; ++k, h = h->next) expected.insert(numbers.vertices.at(h->origin->id));
      EXPECT_EQ(corners, expected);
    }
    EXPECT_TRUE(target.m_surfaces[static_cast<std::size_t>(b.surface)].faces.count(number));
    component_faces[static_cast<std::size_t>(b.component)].insert(number);
  }
  // The two touching faces name each other, so one contact counts twice.
  EXPECT_EQ(partners, 2);  // the box bottom and the plate's imprint
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(target.m_components[c].related_ids, component_faces[c]) << c;
  }
  EXPECT_TRUE(target.m_components[0].related_ids.empty());

  int related = 0;
  for (const auto& [old_id, number] : numbers.halfedges) {
    const DequeHalfedge& a = before.m_halfedges[static_cast<std::size_t>(old_id)];
    const kest_Halfedge& b = target.m_halfedges[static_cast<std::size_t>(number)];
    EXPECT_EQ(b.id, number);
    EXPECT_EQ(b.next->id, numbers.halfedges.at(a.next->id));
    EXPECT_EQ(b.prev->id, numbers.halfedges.at(a.prev->id));
    EXPECT_EQ(b.twin->id, numbers.halfedges.at(a.twin->id));
    EXPECT_EQ(b.origin->id, numbers.vertices.at(a.origin->id));
    EXPECT_EQ(b.face->id, numbers.faces.at(a.face->id));
    // As with faces, the flag says whether a side table has an entry: half-edges with relations
    // are listed in m_related_halfedges under their new number.
    EXPECT_EQ(b.flag, a.related.empty() ? 0 : 1);
    if (a.related.empty()) continue;
    ++related;
    std::vector<int> ids;
    for (const kest_Halfedge* r : target.m_related_halfedges.at(number)) ids.push_back(r->id);
    std::vector<int> expected;
    // The old ids are visited in ascending order and translated one by one, so the compact list
    // must keep the order of the old ids as well as the right members.
    for (const int r : a.related) expected.push_back(numbers.halfedges.at(r));
    EXPECT_EQ(ids, expected);
  }
  EXPECT_EQ(related, 16);  // four contact edges, four half-edges each
  for (const auto& [old_id, number] : numbers.vertices) {
    const kest_Vertex& v = target.m_vertices[static_cast<std::size_t>(number)];
    EXPECT_EQ(v.position, before.m_vertices[static_cast<std::size_t>(old_id)].position);
    // Comparing addresses shows that the outgoing half-edge points back to this very vertex in the
    // target's own storage, not to one of the source mesh.
    EXPECT_EQ(v.halfedge->origin, &v);
    EXPECT_EQ(v.flag, before.m_vertices[static_cast<std::size_t>(old_id)].partners.empty() ? 0 : 1);
  }
  EXPECT_EQ(target.m_special_electric_edges.size(), 1u);
  EXPECT_EQ(target.m_special_electric_edges.begin()->halfedge_id,
            numbers.halfedges.at(before.m_faces[13].first->id));
  EXPECT_EQ(target.m_special_electric_edges.begin()->surface_tag, 600);

  // The part mesh forgets its deleted elements and frames; the state is the caller's.
  EXPECT_TRUE(mesh.m_deleted_faces.empty());
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
  EXPECT_TRUE(mesh.m_surface_frames.empty());
  EXPECT_EQ(target.current_state(), -1);
}

TEST(CompactConversion, StartMovesAfterTheLastCornerMetFirst) {
  // The top face of a cube (corners A B C D) gets a dangling edge from B to its centre M:
  // A -> B, B -> M, M -> B, B -> C, C -> D, D -> A. Starting at M -> B, the walk from B -> C
  // meets B, C, D and A for the first time and B again at B -> M: the start becomes A -> B.
  DequeMesh mesh;
  build_combined_deque_mesh({HoledTestSolid(make_cube(1.0, FaceStyle::Polygons))}, mesh);
  DequeFace* top = nullptr;
  for (DequeFace& f : mesh.m_faces) {
    if (f.normal.z > 0.5) top = &f;
  }
  ASSERT_NE(top, nullptr);
  // The loop's first half-edge is A -> B, so its successor is B -> C, and stepping back from there
  // gives A -> B again. Both are fetched before the splice changes the links between them.
  DequeHalfedge* b_to_c = top->first->next;
  DequeHalfedge* a_to_b = b_to_c->prev;
  DequeVertex* centre = mesh.add_vertex(0.5, 0.5, 1.0);
  DequeHalfedge* in = mesh.add_halfedge();
  DequeHalfedge* out = mesh.add_halfedge();
  in->origin = b_to_c->origin;
  out->origin = centre;
  centre->halfedge = out;
  // The two new half-edges are twins of each other and lie on the same face, which makes the edge
  // dangle: the loop runs in to the centre and straight back out.
  DequeHalfedge::link_twin(*in, *out);
  // These three links replace the direct step from A -> B to B -> C by the detour through the
  // centre, so the loop grows from four half-edges to six and meets corner B twice.
  DequeHalfedge::link_next(*a_to_b, *in);
  DequeHalfedge::link_next(*in, *out);
  DequeHalfedge::link_next(*out, *b_to_c);
  in->face = top;
  out->face = top;
  // The face now starts at M -> B, a start the conversion has to move: past it the origins are B,
  // C, D, A and then B again, and A is the last one not met before.
  top->first = out;
  const int top_id = top->id;

  KestMesh target = session_with_parts(1);
  ASSERT_EQ(mesh.convert_into_compact_mesh(target), 0);
  // The new start is written back into the part mesh as well. In the target the origin's position
  // is compared instead, because half-edges are numbered anew; the face id still serves as index,
  // as no face was deleted.
  EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(top_id)].first, a_to_b);
  EXPECT_EQ(target.m_faces[static_cast<std::size_t>(top_id)].halfedge->origin->position,
            a_to_b->origin->position);
}

TEST(CompactConversion, BrokenLinksFailTheConversion) {
  struct Case {
    std::string name;
    // The mesh, the id of a deleted half-edge and the target.
    std::function<void(DequeMesh&, int, KestMesh&)> corrupt;
    int result;
  };
  // A copy of half-edge `id` that fits every ring (same links) but lies on no loop.
  auto stray_copy = [](DequeMesh& mesh, int id, bool deleted) {
    // The copy has the links of the original, but its neighbours still point to the original, so a
    // walk along a loop does not reach it. A live copy therefore ends up without a number, and a
    // deleted one is absent from the live elements.
    DequeHalfedge* c = mesh.copy_halfedge(id);
    if (deleted) mesh.m_deleted_halfedges.insert(c->id);
    return c;
  };
  // The results follow a pattern. Links a loop needs, such as twin, origin, component and surface,
  // must resolve or the conversion fails. Relations, special edges and partner vertices that name
  // deleted elements are dropped with result 0, while a live half-edge without a number is an
  // error even there.
  const std::vector<Case> cases = {
      {"twin is deleted",
       [&](DequeMesh& m, int, KestMesh&) {
         DequeHalfedge& h = halfedge(m, 0);
         DequeHalfedge* c = stray_copy(m, h.twin->id, true);
         h.twin = c;
       },
       -1},
      {"twin lies on no loop",
       [&](DequeMesh& m, int, KestMesh&) {
         DequeHalfedge& h = halfedge(m, 0);
         DequeHalfedge* c = stray_copy(m, h.twin->id, false);
         c->origin = nullptr;
         h.twin = c;
       },
       -1},
      {"origin is deleted", [](DequeMesh& m, int, KestMesh&) { m.m_deleted_vertices.insert(0); },
       -1},
      {"related half-edge lies on no loop",
       [&](DequeMesh& m, int, KestMesh&) {
         DequeHalfedge* c = stray_copy(m, 5, false);
         c->origin = nullptr;
         DequeHalfedge::link_related(halfedge(m, 0), *c);
       },
       -1},
      {"related half-edge is deleted",
       [](DequeMesh& m, int deleted, KestMesh&) {
         DequeHalfedge::link_related(halfedge(m, 0), halfedge(m, deleted));
       },
       0},
      {"relation is one-sided",
       [](DequeMesh& m, int, KestMesh&) { halfedge(m, 0).related.insert(10); }, 0},
      {"special edge on a deleted half-edge",
       [](DequeMesh& m, int deleted, KestMesh&) {
         m.m_special_electric_edges.emplace(deleted, 0, 1);
       },
       0},
      {"special edge on a half-edge on no loop",
       [&](DequeMesh& m, int, KestMesh&) {
         DequeHalfedge* c = stray_copy(m, 5, false);
         c->origin = nullptr;
         m.m_special_electric_edges.emplace(c->id, 0, 1);
       },
       -1},
      {"special edge beyond the half-edges",
       [](DequeMesh& m, int, KestMesh&) { m.m_special_electric_edges.emplace(10000, 0, 1); }, -1},
      {"component not in the target", [](DequeMesh& m, int, KestMesh&) { face(m, 3).component = 7; },
       -1},
      {"surface not in the target", [](DequeMesh& m, int, KestMesh&) { face(m, 3).surface = 99; },
       -1},
      {"outer loop of one half-edge",
       [](DequeMesh& m, int, KestMesh&) {
         // The half-edge is its own next, prev and twin, so the loop closes after one step and its
         // links are consistent. What is refused is a face with a single corner.
         DequeHalfedge* h = m.add_halfedge();
         DequeFace* f = m.add_face(0, 0, 0, Plane, -1);
         h->origin = &vertex(m, 0);
         h->next = h->prev = h->twin = h;
         h->face = f;
         f->first = h;
       },
       -1},
      {"outgoing half-edge lies on no loop",
       [&](DequeMesh& m, int, KestMesh&) {
         // This copy keeps its origin and is live, so the vertex looks properly seated and the
         // half-edge merely has no number. The deleted copy in the next case gives a different
         // code, which keeps the two causes apart.
         vertex(m, 0).halfedge = stray_copy(m, vertex(m, 0).halfedge->id, false);
       },
       DequeMesh::kOutgoingUnnumbered},
      {"outgoing half-edge is deleted",
       [&](DequeMesh& m, int, KestMesh&) {
         vertex(m, 0).halfedge = stray_copy(m, vertex(m, 0).halfedge->id, true);
       },
       DequeMesh::kOutgoingDeleted},
      {"partner vertex is deleted",
       [](DequeMesh& m, int, KestMesh&) {
         DequeVertex* gone = m.add_vertex(0, 0, 0);
         m.m_deleted_vertices.insert(gone->id);
         vertex(m, 0).partners.insert(gone->id);
       },
       0},
  };
  {
    // The unedited mesh has to convert first. Otherwise a failure in the table could come from the
    // fixture and not from the edit under test.
    DequeMesh sound;
    int deleted = -1;
    build_two_boxes(sound, deleted);
    ASSERT_EQ(sound.validate(), 0);
    KestMesh target = session_with_parts(2);
    ASSERT_EQ(sound.convert_into_compact_mesh(target), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    int deleted = -1;
    build_two_boxes(mesh, deleted);
    KestMesh target = session_with_parts(2);
    c.corrupt(mesh, deleted, target);
    EXPECT_EQ(mesh.convert_into_compact_mesh(target), c.result);
    if (c.result != 0) {
      // A refused conversion must leave no elements in the target, whichever step found the broken
      // link.
      expect_no_compact_mesh(target);
      continue;
    }
    EXPECT_EQ(describe(check_compact_mesh(target)), "");
    // Relations and partners that name nothing converted are left out.
    EXPECT_TRUE(target.m_related_halfedges.empty());
    // The boxes stand apart, from x = 0 to 1 and from 3 to 4, so they bring no contacts of their
    // own. Whatever showed up in these tables would come from the edit that should have been
    // dropped.
    EXPECT_TRUE(target.m_related_vertices.empty());
    EXPECT_TRUE(target.m_special_electric_edges.empty());
  }
}

TEST(CompactConversion, FaceAttributeFallsBackToThePartTag) {
  struct Case {
    int attribute;
    int part;
    int expected;
  };
  // Part 3 exists and lends its tag, 103, while an attribute of 7 wins over the tag. Parts 9 and
  // -1 are not among the four of the session, so the face stays at -1. The last case shows that 0
  // is a real attribute and does not fall back.
  const std::vector<Case> cases = {{-1, 3, 103}, {7, 3, 7}, {-1, 9, -1}, {-1, -1, -1}, {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.attribute) + " on part " + std::to_string(c.part));
    DequeMesh mesh;
    build_combined_deque_mesh({HoledTestSolid(make_cube(1.0, FaceStyle::Polygons))}, mesh);
    face(mesh, 2).attribute = c.attribute;
    face(mesh, 2).part = c.part;
    KestMesh target = session_with_parts(4);
    ASSERT_EQ(mesh.convert_into_compact_mesh(target), 0);
    EXPECT_EQ(target.m_faces[2].attribute, c.expected);
    EXPECT_EQ(target.m_faces[2].part, c.part);
  }
}

TEST(CompactConversion, FreeFormFacesGetFreshNormals) {
  DequeMesh mesh;
  build_combined_deque_mesh({HoledTestSolid(make_cube(1.0, FaceStyle::Polygons))}, mesh);
  const Vec3 plane_normal = face(mesh, 1).normal;
  // The face is still flat, so the normal computed for it as a free-form face can be compared with
  // the plane normal saved above. The zeroed normal shows that the value is made anew and not
  // copied.
  face(mesh, 1).surface_type = Freeform;
  face(mesh, 1).normal = Vec3(0, 0, 0);
  face(mesh, 2).normal = Vec3(0, 0, 0);  // a plane face keeps what it has
  KestMesh target = session_with_parts(1);
  ASSERT_EQ(mesh.convert_into_compact_mesh(target), 0);
  EXPECT_NEAR((target.m_faces[1].normal - plane_normal).length(), 0.0, 1e-12);
  EXPECT_EQ(target.m_faces[1].type, Freeform);
  EXPECT_EQ(target.m_faces[2].normal, Vec3(0, 0, 0));
}

// Forty slotted plates, their holed tops and bottoms swept and every third of those on a
// cylinder (logged): faces triangulated side by side end as one face after another gives,
// and the log lines come in face order, on one thread or four.
TEST(CompactConversion, FacesTriangulatedSideBySideEndAsOneAfterAnother) {
  auto build = [](DequeMesh& mesh) {
    std::vector<HoledTestSolid> solids;
    for (int i = 0; i < 40; ++i) {
      // The near side of the slot moves from y = 2 to y = 3.95 while the far side stays at 4, so
      // the plates differ and triangles written to the wrong face would be noticed.
      const double x = 20.0 * i;
      solids.push_back(make_slotted_plate(Vec3(x, 0, 0), 10, 6, 1, Vec3(x + 3, 2 + 0.05 * i, 0),
                                          Vec3(x + 7, 4, 0)));
    }
    build_combined_deque_mesh(solids, mesh, false);
    int holed = 0;
    for (const DequeFace& f : mesh.m_faces) {
      // The counter advances just for faces with holes, because the first test cuts the condition
      // short. Of the 80 holed faces those counted 1, 4, 7 up to 79 pass, which makes 27 cylinder
      // faces and explains the 27 log lines expected at the end.
      if (f.inner_loops.empty() || holed++ % 3 != 1) continue;
      mesh.m_surfaces[static_cast<std::size_t>(f.surface)].type = Cylinder;
    }
    return holed;
  };
  struct Run {
    std::vector<std::vector<std::array<int, 3>>> triangles;
    std::vector<std::wstring> log;
  };
  auto convert = [&](int threads) {
    // The thread count outlives this call, so the old value is kept and put back after the
    // conversion; later tests then run with the setting they would have had.
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    DequeMesh mesh;
    EXPECT_EQ(build(mesh), 80);
    KestMesh target = session_with_parts(40);
    Run run;
    {
      // The block ends this log before the second one is created for the face by face run, so the
      // lines of the two runs stay apart. They are copied out while the log still exists.
      TriangulationLog log;
      EXPECT_EQ(mesh.convert_into_compact_mesh(target), 0);
      run.log = log.lines;
    }
    omp_set_num_threads(before);
    for (const kest_Face& f : target.m_faces) run.triangles.push_back(f.triangles);
    // Every vertex is used and nothing is deleted: numbers are the ids, and the converted
    // mesh's faces start where the compact faces do.
    Run alone;
    TriangulationLog log;
    // The reference result: the faces of the converted mesh are triangulated again one at a time
    // in id order. This has to come after the conversion, since that may move the loop starts from
    // which a triangulation sets out.
    for (const DequeFace& f : mesh.m_faces) {
      std::vector<std::array<int, 3>> triangles;
      mesh.triangulate_cylinder_face(f.id, triangles);
      alone.triangles.push_back(triangles);
    }
    EXPECT_EQ(run.triangles, alone.triangles) << threads << " threads";
    EXPECT_EQ(run.log, log.lines) << threads << " threads";
    return run;
  };
  const Run one = convert(1);
  const Run four = convert(4);
  EXPECT_EQ(one.log.size(), 27u);
  EXPECT_EQ(one.triangles, four.triangles);
  EXPECT_EQ(one.log, four.log);
}

TEST(CompactConversion, EmptyMeshGivesAnEmptyCompactMesh) {
  DequeMesh mesh;
  // The target starts out filled, so the test shows that converting nothing clears what was there.
  KestMesh target = make_compact_mesh({make_cube(1.0)});
  ASSERT_FALSE(target.m_faces.empty());
  ASSERT_EQ(mesh.convert_into_compact_mesh(target), 0);
  expect_no_compact_mesh(target);
  EXPECT_TRUE(target.m_edge_fans.empty());
}

// ---------------------------------------------------------------------------------------
// Split by part

// Cubes of quads at x = 0, 3 and 6: solid i is part i (faces 6i .. 6i + 5, surfaces likewise).
void build_three_cubes(DequeMesh& mesh) {
  // With quads a cube has 6 faces, 24 half-edges, 8 vertices and 6 surfaces, so the elements of
  // solid i start at 6i, 24i, 8i and 6i. The offsets in the split tests rest on this.
  build_combined_deque_mesh({HoledTestSolid(make_cube(1.0, FaceStyle::Polygons)),
                             HoledTestSolid(make_box(Vec3(3, 0, 0), Vec3(4, 1, 1), FaceStyle::Polygons)),
                             HoledTestSolid(make_box(Vec3(6, 0, 0), Vec3(7, 1, 1), FaceStyle::Polygons))},
                            mesh);
}

TEST(SplitIntoParts, EachPartGetsItsOwnCube) {
  DequeMesh mesh;
  build_three_cubes(mesh);
  face(mesh, 7).partner = 9;   // kept inside part 1
  face(mesh, 8).partner = 14;  // part 2: dropped
  // The split writes local_index into the source surfaces, so the comparison uses a copy taken
  // beforehand.
  const DequeMesh before = mesh;
  KestMesh target = session_with_parts(3);
  for (KestPart& part : target.m_parts) part.mesh.m_state = 2;
  // Part 1 holds a cube already: the new elements follow it.
  build_combined_deque_mesh({HoledTestSolid(make_box(Vec3(0, 5, 0), Vec3(1, 6, 1), FaceStyle::Polygons))},
                            target.m_parts[1].mesh);
  ASSERT_TRUE(mesh.split_into_parts(target));

  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("part " + std::to_string(p));
    DequeMesh& part = target.m_parts[static_cast<std::size_t>(p)].mesh;
    // The number of cubes the part held before the split. It shifts the indices below: the new
    // faces of part 1 start at 6 and its new vertices at 8, while parts 0 and 2 start at 0.
    const std::size_t base = p == 1 ? 1 : 0;
    EXPECT_EQ(part.m_vertices.size(), 8 * (base + 1));
    EXPECT_EQ(part.m_halfedges.size(), 24 * (base + 1));
    EXPECT_EQ(part.m_faces.size(), 6 * (base + 1));
    EXPECT_EQ(part.m_surfaces.size(), 6 * (base + 1));
    EXPECT_EQ(part.validate(), 0);
    EXPECT_EQ(describe(check_deque_mesh(part)), "");
    for (std::size_t i = 0; i < part.m_faces.size(); ++i) EXPECT_EQ(part.m_faces[i].id, static_cast<int>(i));
    for (std::size_t k = 0; k < 6; ++k) {
      const DequeFace& copy = part.m_faces[6 * base + k];
      const DequeFace& source = before.m_faces[static_cast<std::size_t>(6 * p) + k];
      EXPECT_EQ(copy.part, p);
      EXPECT_EQ(copy.normal, source.normal);
      // A surface index loses the offset of its solid and gains that of the part mesh. In part 2
      // surface 14 becomes 0 + 14 - 12 = 2; in part 1 surface 8 becomes 6 + 8 - 6 = 8.
      EXPECT_EQ(copy.surface, static_cast<int>(6 * base) + source.surface - 6 * p);
      const BrepSurfaceData& s = part.m_surfaces[6 * base + k];
      EXPECT_EQ(s.index, static_cast<int>(6 * base + k));
      EXPECT_EQ(s.part, p);
      EXPECT_EQ(s.faces, std::set<int>{static_cast<int>(6 * base + k)});
      // The source surface learns its place in the part mesh.
      EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(6 * p) + k].local_index,
                static_cast<int>(6 * base + k));
    }
    for (std::size_t v = 0; v < 8; ++v) {
      EXPECT_EQ(part.m_vertices[8 * base + v].position,
                before.m_vertices[static_cast<std::size_t>(8 * p) + v].position);
    }
  }
  // Source face 9 is the fourth face of its cube and follows the six faces already in part 1, so
  // the partner index is 9 again: 9 - 6 + 6. The partner in part 2 cannot be expressed in this
  // mesh and becomes -1.
  EXPECT_EQ(target.m_parts[1].mesh.m_faces[7].partner, 9);
  EXPECT_EQ(target.m_parts[1].mesh.m_faces[8].partner, -1);
}

TEST(SplitIntoParts, ElementsOutsideTheirPartAreRefused) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> corrupt;
    bool result;
  };
  const std::vector<Case> cases = {
      {"sound", [](DequeMesh&) {}, true},
      {"face part not in the target", [](DequeMesh& m) { face(m, 0).part = 5; }, false},
      {"surface part not in the target", [](DequeMesh& m) { m.m_surfaces[4].part = -1; }, false},
      {"face on a surface of another part", [](DequeMesh& m) { face(m, 0).surface = 6; }, false},
      {"twin in another part",
       [](DequeMesh& m) { halfedge(m, 0).twin = &halfedge(m, 24); }, false},
      {"twin deleted",
       [](DequeMesh& m) {
         DequeHalfedge* c = m.copy_halfedge(halfedge(m, 0).twin->id);
         m.m_deleted_halfedges.insert(c->id);
         halfedge(m, 0).twin = c;
       },
       false},
      {"outgoing half-edge deleted",
       [](DequeMesh& m) {
         DequeHalfedge* c = m.copy_halfedge(vertex(m, 0).halfedge->id);
         m.m_deleted_halfedges.insert(c->id);
         vertex(m, 0).halfedge = c;
       },
       false},
      {"deleted cube left out",
       [](DequeMesh& m) {
         // Faces 12 to 17 and vertices 16 to 23 are the whole third cube. No live element refers
         // to it, so the split succeeds and part 2 simply stays empty, which is why the loop below
         // skips meshes without faces.
         for (int id = 12; id < 18; ++id) m.mark_face_and_loop_deleted(face(m, id));
         for (int id = 16; id < 24; ++id) m.m_deleted_vertices.insert(id);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_three_cubes(mesh);
    c.corrupt(mesh);
    KestMesh target = session_with_parts(3);
    for (KestPart& part : target.m_parts) part.mesh.m_state = 2;
    EXPECT_EQ(mesh.split_into_parts(target), c.result);
    if (!c.result) continue;
    for (KestPart& part : target.m_parts) {
      if (part.mesh.m_faces.empty()) continue;
      EXPECT_EQ(part.mesh.validate(), 0);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Pointer-free snapshot

TEST(ToPointerless, EveryElementByItsId) {
  DequeMesh mesh;
  int deleted = -1;
  build_two_boxes(mesh, deleted);
  DequeHalfedge::link_related(halfedge(mesh, 0), halfedge(mesh, 30));
  face(mesh, 2).partner = 8;
  mesh.m_special_electric_edges.emplace(3, 1, 600);
  DequeHalfedge* loose = mesh.add_halfedge();  // no links at all

  PointerlessState3Mesh p;
  // The snapshot starts with leftovers: 50 vertices, more than the 16 corners of the two boxes,
  // and a special edge on half-edge 99. Sizes and contents are compared exactly afterwards, so the
  // old data must be replaced.
  p.vertices.resize(50);
  p.special_electric_edges.emplace(99, 0, 0);
  mesh.to_pointerless(p);

  ASSERT_EQ(p.vertices.size(), mesh.m_vertices.size());
  // The sizes match the full containers, deleted elements included. Nothing is renumbered, so an
  // element's id is also its index in the snapshot.
  ASSERT_EQ(p.halfedges.size(), mesh.m_halfedges.size());
  ASSERT_EQ(p.faces.size(), mesh.m_faces.size());
  ASSERT_EQ(p.surfaces.size(), mesh.m_surfaces.size());
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
    EXPECT_EQ(p.vertices[i].position, mesh.m_vertices[i].position);
    EXPECT_EQ(p.vertices[i].halfedge, mesh.m_vertices[i].halfedge->id);
  }
  // Stops one short of the end: the last half-edge is the loose one, whose null links must not be
  // followed here. It is checked separately, where a missing link is expected to read -1.
  for (std::size_t j = 0; j + 1 < mesh.m_halfedges.size(); ++j) {
    const DequeHalfedge& h = mesh.m_halfedges[j];
    const PointerlessEdgeWithNeighbors& e = p.halfedges[j];
    EXPECT_EQ(e.origin, h.origin->id);
    EXPECT_EQ(e.twin, h.twin->id);
    EXPECT_EQ(e.next, h.next->id);
    EXPECT_EQ(e.prev, h.prev->id);
    EXPECT_EQ(e.face, h.face->id);
    EXPECT_EQ(e.generator, h.generator);
    EXPECT_EQ(e.related, h.related);
  }
  const PointerlessEdgeWithNeighbors& none = p.halfedges[static_cast<std::size_t>(loose->id)];
  EXPECT_EQ(none.origin, -1);
  EXPECT_EQ(none.twin, -1);
  EXPECT_EQ(none.face, -1);
  // The deleted diagonal is written like any other half-edge.
  EXPECT_EQ(p.halfedges[static_cast<std::size_t>(deleted)].twin, halfedge(mesh, deleted).twin->id);
  for (std::size_t k = 0; k < mesh.m_faces.size(); ++k) {
    const DequeFace& f = mesh.m_faces[k];
    EXPECT_EQ(p.faces[k].first, f.first->id);
    EXPECT_EQ(p.faces[k].surface, f.surface);
    EXPECT_EQ(p.faces[k].partner, f.partner);
    EXPECT_EQ(p.faces[k].component, f.component);
  }
  for (std::size_t s = 0; s < mesh.m_surfaces.size(); ++s) {
    EXPECT_EQ(p.surfaces[s].index, mesh.m_surfaces[s].index);
    EXPECT_EQ(p.surfaces[s].faces, mesh.m_surfaces[s].faces);
    EXPECT_EQ(p.surfaces[s].type, mesh.m_surfaces[s].type);
  }
  ASSERT_EQ(p.special_electric_edges.size(), 1u);
  EXPECT_EQ(p.special_electric_edges.begin()->halfedge_id, 3);
  EXPECT_EQ(p.special_electric_edges.begin()->surface_tag, 600);
}

}  // namespace
