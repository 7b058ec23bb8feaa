/*
 * Checks how a DequeMesh stores and links its elements, mostly by reading its public containers
 * directly. An element's id is its position in its container, deletion only records the id in a
 * set, and links are raw pointers into the mesh's own containers. The tests therefore grow, copy
 * and move meshes and then confirm that links and surface frames still lead into the mesh that
 * holds them. Further tests cover default values, the registering of faces with surfaces, records
 * that hold ids in place of pointers, and loop walks with a step limit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/PointerlessRecords.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// The id picks the slot and the address must then match, so a pointer to the equally numbered
// element of another mesh fails. The range test comes before the indexing. The id is read through
// `p`, so `p` must still point to a living element.
template <class Container, class T>
bool points_into(const Container& elements, const T* p) {
  return p != nullptr && p->id >= 0 && static_cast<std::size_t>(p->id) < elements.size() &&
         &elements[static_cast<std::size_t>(p->id)] == p;
}

// Every pointer of `mesh` that is set points into `mesh` itself.
void expect_self_contained(const DequeMesh& mesh) {
  for (const DequeVertex& v : mesh.m_vertices) {
    // Unset links are skipped, which lets open or partly linked meshes pass. Tests that expect a
    // null have to check it themselves.
    if (v.halfedge) {
      EXPECT_TRUE(points_into(mesh.m_halfedges, v.halfedge));
    }
  }
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    for (const DequeHalfedge* link : {h.twin, h.next, h.prev}) {
      if (link) {
        EXPECT_TRUE(points_into(mesh.m_halfedges, link));
      }
    }
    if (h.origin) {
      EXPECT_TRUE(points_into(mesh.m_vertices, h.origin));
    }
    if (h.face) {
      EXPECT_TRUE(points_into(mesh.m_faces, h.face));
    }
  }
  for (const DequeFace& f : mesh.m_faces) {
    if (f.first) {
      EXPECT_TRUE(points_into(mesh.m_halfedges, f.first));
    }
    // Unlike the single links, a null entry among the inner loops counts as a failure here.
    for (const DequeHalfedge* h : f.inner_loops) EXPECT_TRUE(points_into(mesh.m_halfedges, h));
  }
  // A frame points back to its mesh and to one surface, and its map key is that surface's index.
  // Both pointers must follow when the mesh is copied or moved.
  for (const auto& [index, frame] : mesh.m_surface_frames) {
    EXPECT_EQ(frame.mesh, &mesh);
    EXPECT_EQ(frame.surface, &mesh.m_surfaces[static_cast<std::size_t>(index)]);
  }
}

TEST(DequeMeshModel, FreshMeshIsEmptyAndUnbuilt) {
  const DequeMesh mesh;
  EXPECT_TRUE(mesh.m_vertices.empty());
  EXPECT_TRUE(mesh.m_faces.empty());
  EXPECT_TRUE(mesh.m_halfedges.empty());
  EXPECT_TRUE(mesh.m_surfaces.empty());
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
  EXPECT_TRUE(mesh.m_vertex_outgoing.empty());
  EXPECT_FALSE(mesh.m_initialized);
  EXPECT_EQ(mesh.m_state, -1);
}

TEST(DequeMeshModel, ElementDefaults) {
  const DequeVertex v;
  EXPECT_EQ(v.id, -1);
  EXPECT_EQ(v.mark, -1);
  EXPECT_EQ(v.position, Vec3(0, 0, 0));
  EXPECT_EQ(v.halfedge, nullptr);
  EXPECT_EQ(v.u, 0.0);
  EXPECT_EQ(v.v, 0.0);
  const DequeVertex placed(Vec3(1, 2, 3), 4);
  EXPECT_EQ(placed.id, 4);
  EXPECT_EQ(placed.position, Vec3(1, 2, 3));

  const DequeFace f;
  EXPECT_EQ(f.id, -1);
  EXPECT_EQ(f.first, nullptr);
  EXPECT_EQ(f.surface, -1);
  EXPECT_EQ(f.attribute, -1);
  // Component and part start at 0, while the other numbers of a face start at -1.
  EXPECT_EQ(f.component, 0);
  EXPECT_EQ(f.part, 0);
  EXPECT_EQ(f.surface_type, -1);
  EXPECT_EQ(f.partner, -1);

  const DequeHalfedge h;
  EXPECT_FALSE(h.generator);
  for (const void* p : {static_cast<const void*>(h.origin), static_cast<const void*>(h.twin),
                        static_cast<const void*>(h.next), static_cast<const void*>(h.prev),
                        static_cast<const void*>(h.face)}) {
    EXPECT_EQ(p, nullptr);
  }
}

TEST(DequeMeshModel, IdsArePositionsAndDeletionKeepsElements) {
  DequeMesh mesh;
  mesh.m_state = 0;
  // Vertex i lies at (i, 2i, 3i), so vertex 2 is at (2, 4, 6). The checks below expect its u and v
  // to start as x and y, 2 and 4.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mesh.add_vertex(i, 2 * i, 3 * i)->id, i);
  mesh.m_deleted_vertices.insert(1);
  EXPECT_EQ(mesh.m_vertices.size(), 3u);
  EXPECT_TRUE(mesh.is_vertex_id_deleted(1));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(0));
  // A deleted id is not reused: with ids 0 to 2 taken and 1 deleted, the next vertex gets 3.
  EXPECT_EQ(mesh.add_vertex(0, 0, 0)->id, 3);

  const DequeVertex& v = mesh.m_vertices[2];
  EXPECT_EQ(v.position, Vec3(2, 4, 6));
  EXPECT_EQ(v.u, 2.0);
  EXPECT_EQ(v.v, 4.0);
  EXPECT_EQ(v.mark, -1);

  DequeHalfedge* h0 = mesh.add_halfedge();
  DequeHalfedge* h1 = mesh.add_halfedge();
  EXPECT_EQ(h1->id, 1);
  mesh.m_deleted_halfedges.insert(0);
  EXPECT_TRUE(mesh.is_halfedge_deleted(h0));
  EXPECT_TRUE(mesh.is_halfedge_id_deleted(0));
  EXPECT_FALSE(mesh.is_halfedge_deleted(h1));
  // Appending keeps earlier elements in place.
  for (int i = 0; i < 1000; ++i) mesh.add_halfedge();
  // Links are raw pointers, so growth must not relocate elements. A container that reallocates, as
  // std::vector does, would leave every earlier link dangling.
  EXPECT_EQ(&mesh.m_halfedges[0], h0);

  DequeFace* f = mesh.add_face(-1, 0, 0, -1, -1);
  mesh.m_deleted_faces.insert(f->id);
  EXPECT_TRUE(mesh.is_face_deleted(f));
  EXPECT_TRUE(mesh.is_face_id_deleted(0));
  mesh.m_demoted_cylinders.insert(4);
  EXPECT_TRUE(mesh.is_demoted_cylinder(4));
  EXPECT_FALSE(mesh.is_demoted_cylinder(0));
}

// Once the state is above 0, a new vertex gets no entry in the outgoing lists, so its id must not
// be used to index them.
TEST(DequeMeshModel, OutgoingListsGrowOnlyUpToStateZero) {
  for (int state : {-1, 0, 1, 2}) {
    SCOPED_TRACE(state);
    DequeMesh mesh;
    mesh.m_state = state;
    mesh.add_vertex(0, 0, 0);
    EXPECT_EQ(mesh.m_vertex_outgoing.size(), state <= 0 ? 1u : 0u);
  }
}

// A copy of a surface of the mesh itself, appended behind it: every field but its index and
// its two sets.
TEST(DequeMeshModel, SurfaceCopyTakesEveryFieldButIndexAndSets) {
  DequeMesh mesh;
  BrepSurfaceData& s = mesh.m_surfaces.emplace_back();
  s.type = Cylinder;
  s.origin = Vec3(1, 2, 3);
  s.axis = Vec3(0, 1, 0);
  s.radius = 2.5;
  s.second_radius = 0.5;
  s.reversed = true;
  // Both sets are filled so that a copy that wrongly took them along would show. The numbers below
  // differ from each other so that swapped fields would show too.
  s.faces = {4, 9};
  s.index = 0;
  s.attribute = 11;
  s.component = 12;
  s.part = 13;
  s.local_index = 14;
  s.net = 15;
  s.reference = Vec3(7, 8, 9);
  s.source_ids = {21, 22};
  // The argument refers to an element of the very container that grows, so the append must not
  // disturb the source before its fields are read.
  const int t = mesh.add_surface_copy(mesh.m_surfaces[0]);
  ASSERT_EQ(t, 1);
  const BrepSurfaceData& a = mesh.m_surfaces[0];
  const BrepSurfaceData& c = mesh.m_surfaces[1];
  EXPECT_EQ(c.index, 1);
  EXPECT_TRUE(c.faces.empty());
  EXPECT_TRUE(c.source_ids.empty());
  EXPECT_EQ(c.type, a.type);
  EXPECT_EQ(c.origin, a.origin);
  EXPECT_EQ(c.axis, a.axis);
  EXPECT_EQ(c.radius, a.radius);
  EXPECT_EQ(c.second_radius, a.second_radius);
  EXPECT_EQ(c.reversed, a.reversed);
  EXPECT_EQ(c.attribute, a.attribute);
  EXPECT_EQ(c.component, a.component);
  EXPECT_EQ(c.part, a.part);
  EXPECT_EQ(c.local_index, a.local_index);
  EXPECT_EQ(c.net, a.net);
  EXPECT_EQ(c.reference, a.reference);
  // The source keeps its own.
  EXPECT_EQ(a.faces, (std::set<int>{4, 9}));
  EXPECT_EQ(a.source_ids, (std::set<int>{21, 22}));
}

TEST(DequeMeshModel, FacesRegisterWithTheirSurface) {
  DequeMesh mesh;
  // After the nine coordinates, of which the last three are the reference point, come attribute 5,
  // part 2 and component 3. `add_face` below takes component before part, so the two orders are
  // easily confused.
  const int plane = mesh.add_surface(0, 0, 1, 0, 0, 1, 7, 8, 9, 5, 2, 3);
  BrepSurfaceData cylinder;
  cylinder.type = Cylinder;
  cylinder.axis = Vec3(0, 0, 1);
  cylinder.attribute = 4;
  cylinder.part = 6;
  cylinder.component = 7;
  cylinder.faces = {99};
  cylinder.source_ids = {5};
  const int curved = mesh.add_surface_copy(cylinder);

  const BrepSurfaceData& p = mesh.m_surfaces[static_cast<std::size_t>(plane)];
  EXPECT_EQ(plane, 0);
  EXPECT_EQ(p.index, 0);
  EXPECT_EQ(p.type, Plane);
  EXPECT_EQ(p.origin, Vec3(0, 0, 1));
  EXPECT_EQ(p.axis, Vec3(0, 0, 1));
  EXPECT_EQ(p.reference, Vec3(7, 8, 9));
  EXPECT_EQ(p.attribute, 5);
  EXPECT_EQ(p.part, 2);
  EXPECT_EQ(p.component, 3);
  EXPECT_EQ(p.local_index, -1);
  EXPECT_EQ(p.net, -1);
  const BrepSurfaceData& c = mesh.m_surfaces[static_cast<std::size_t>(curved)];
  EXPECT_EQ(c.index, 1);
  EXPECT_TRUE(c.faces.empty());
  EXPECT_TRUE(c.source_ids.empty());
  EXPECT_EQ(c.attribute, 4);

  const DequeFace* on_plane = mesh.add_face(plane, 1, 2, Plane, 3);
  // The face takes its normal from the plane's axis. The cylinder face further down keeps a zero
  // normal, because a curved surface has no single one.
  EXPECT_EQ(on_plane->normal, Vec3(0, 0, 1));
  EXPECT_EQ(on_plane->component, 1);
  EXPECT_EQ(on_plane->part, 2);
  EXPECT_EQ(on_plane->attribute, 3);
  EXPECT_EQ(on_plane->partner, -1);
  EXPECT_EQ(on_plane->first, nullptr);

  const DequeFace* on_cylinder = mesh.add_face_on_surface(curved);
  EXPECT_EQ(on_cylinder->normal, Vec3(0, 0, 0));
  EXPECT_EQ(on_cylinder->surface, curved);
  // With only the surface index given, type, attribute, part and component are all read from the
  // surface.
  EXPECT_EQ(on_cylinder->surface_type, Cylinder);
  EXPECT_EQ(on_cylinder->attribute, 4);
  EXPECT_EQ(on_cylinder->part, 6);
  EXPECT_EQ(on_cylinder->component, 7);

  EXPECT_EQ(mesh.m_surfaces[0].faces, std::set<int>{0});
  EXPECT_EQ(mesh.m_surfaces[1].faces, std::set<int>{1});

  // A surface index outside the mesh registers nothing and reads nothing.
  const DequeFace* stray = mesh.add_face_on_surface(5);
  // Only indices 0 and 1 exist. The face keeps the 5 it was given, but its type stays -1.
  EXPECT_EQ(stray->surface, 5);
  EXPECT_EQ(stray->surface_type, -1);
  const DequeFace* unset = mesh.add_face(-1, 0, 0, -1, -1);
  EXPECT_EQ(unset->id, 3);
  // Faces 2 and 3 were registered nowhere, so the two sets still hold one face each.
  EXPECT_EQ(mesh.m_surfaces[0].faces.size() + mesh.m_surfaces[1].faces.size(), 2u);
}

TEST(DequeMeshModel, PointerFreeRecords) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(), mesh);
  DequeVertex& v = mesh.m_vertices[0];
  // Set by hand so that the expected 7 does not depend on which outgoing half-edge the builder
  // picks.
  v.halfedge = &mesh.m_halfedges[7];
  EXPECT_EQ(PointerlessVertex(v).halfedge, 7);
  EXPECT_EQ(PointerlessVertex(v).position, v.position);
  EXPECT_EQ(PointerlessVertex(DequeVertex(Vec3(1, 1, 1), 3)).halfedge, -1);

  DequeHalfedge& h = mesh.m_halfedges[4];
  h.related = {11, 12};
  const PointerlessEdgeWithNeighbors e(h);
  EXPECT_EQ(e.origin, h.origin->id);
  EXPECT_EQ(e.twin, h.twin->id);
  EXPECT_EQ(e.next, h.next->id);
  EXPECT_EQ(e.prev, h.prev->id);
  EXPECT_EQ(e.face, h.face->id);
  EXPECT_EQ(e.related, h.related);
  const PointerlessHalfedge open(DequeHalfedge(3));
  EXPECT_EQ(open.twin, -1);
  EXPECT_EQ(open.origin, -1);

  DequeFace& f = mesh.m_faces[2];
  f.inner_loops = {&mesh.m_halfedges[20], nullptr};
  f.partner = 9;
  const PointerlessFaceWithNeighbor pf(f);
  EXPECT_EQ(pf.first, f.first->id);
  // A null inner loop becomes -1 and is not dropped, so the entries keep their positions.
  EXPECT_EQ(pf.inner_loops, (std::vector<int>{20, -1}));
  EXPECT_EQ(pf.surface, f.surface);
  EXPECT_EQ(pf.surface_type, Plane);
  EXPECT_EQ(pf.partner, 9);
  const PointerlessFaceWithNeighbor empty;
  EXPECT_EQ(empty.first, -1);
  // Component and part are -1 in an empty record, although a default DequeFace has 0 in both.
  for (int value : {empty.surface, empty.attribute, empty.component, empty.part, empty.surface_type,
                    empty.partner}) {
    EXPECT_EQ(value, -1);
  }
}

TEST(DequeMeshModel, CopyPointsIntoItselfAndOutlivesTheSource) {
  // Held by pointer so that the source can be destroyed halfway through, after which the copy has
  // to stand alone.
  auto source = std::make_unique<DequeMesh>();
  build_deque_mesh(make_cylinder(2.0, 3.0, 8), *source);
  source->m_deleted_faces.insert(3);
  source->m_halfedges[5].related.insert(6);
  source->m_halfedges[6].related.insert(5);
  source->m_surface_frames.emplace(2, SurfaceFrame(*source, 2, 2));
  source->m_default_attribute = 4;
  source->m_repair_triples.push_back({1, 2, 3});
  const std::size_t vertices = source->m_vertices.size();

  DequeMesh copy(*source);
  // Runs while the source is alive, because a link wrongly left pointing into it would have its id
  // read.
  expect_self_contained(copy);
  EXPECT_EQ(copy.m_deleted_faces, std::set<int>{3});
  EXPECT_EQ(copy.m_halfedges[5].related, std::set<int>{6});
  EXPECT_EQ(copy.m_default_attribute, 4);
  EXPECT_EQ(copy.m_repair_triples.size(), 1u);
  EXPECT_EQ(copy.m_state, source->m_state);
  EXPECT_EQ(copy.m_surface_frames.at(2).status(), 2);
  source.reset();

  EXPECT_EQ(copy.m_vertices.size(), vertices);
  copy.m_deleted_faces.clear();  // face 3 was only marked; its loop is intact
  EXPECT_EQ(describe(check_deque_mesh(copy)), "");
}

TEST(DequeMeshModel, NullLinksStayNullInCopies) {
  DequeMesh source;
  // The last option, false, leaves the twins unset, so the copy has to carry over nulls as well as
  // real links.
  build_deque_mesh(make_tetrahedron(), source, {0, 0, 0, false});
  source.m_vertices[0].halfedge = nullptr;
  const DequeMesh copy(source);
  EXPECT_EQ(copy.m_vertices[0].halfedge, nullptr);
  for (const DequeHalfedge& h : copy.m_halfedges) EXPECT_EQ(h.twin, nullptr);
  expect_self_contained(copy);
}

TEST(DequeMeshModel, MoveKeepsElementsInPlaceAndFramesFollow) {
  DequeMesh source;
  build_deque_mesh(make_cylinder(1.0, 1.0, 6), source);
  source.m_surface_frames.emplace(2, SurfaceFrame(source, 2, 0));
  const DequeHalfedge* first = &source.m_halfedges[0];

  // The elements must keep their addresses, which keeps the links between them valid. The frames
  // name the mesh object itself and have to be redirected to `moved`.
  DequeMesh moved(std::move(source));
  EXPECT_EQ(&moved.m_halfedges[0], first);
  expect_self_contained(moved);
  EXPECT_EQ(describe(check_deque_mesh(moved)), "");

  DequeMesh assigned;
  assigned = std::move(moved);
  expect_self_contained(assigned);
  DequeMesh copied;
  copied = assigned;
  expect_self_contained(copied);
  EXPECT_EQ(describe(check_deque_mesh(copied)), "");
}

TEST(DequeMeshModel, LoopWalksAreCapped) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh);
  DequeHalfedge* start = mesh.m_faces[0].first;
  int visited = 0;
  EXPECT_EQ(walk_loop(start, 10, [&](DequeHalfedge&) { ++visited; }), WalkEnd::Closed);
  EXPECT_EQ(visited, 4);
  // The loop has four half-edges, so a cap of 3 ends the walk before it returns to the start.
  EXPECT_EQ(walk_loop(start, 3, [](DequeHalfedge&) {}), WalkEnd::Broken);  // cap reached
  visited = 0;
  // A callback that returns a bool ends the walk with false: the second visit makes `visited` 2,
  // and 2 < 2 fails.
  EXPECT_EQ(walk_loop(start, 10, [&](DequeHalfedge&) { return ++visited < 2; }), WalkEnd::Stopped);
  EXPECT_EQ(visited, 2);
  // With the loop s, a, b, c, this links b back to a. The walk then circles between a and b
  // without meeting s, and only the cap ends it.
  start->next->next->next = start->next;  // a loop that misses its start
  EXPECT_EQ(walk_loop(start, 1000, [](DequeHalfedge&) {}), WalkEnd::Broken);
  start->next->next = nullptr;
  EXPECT_EQ(walk_loop(start, 1000, [](DequeHalfedge&) {}), WalkEnd::Broken);
  // A null start counts as broken, not as an empty closed loop.
  EXPECT_EQ(walk_loop(static_cast<DequeHalfedge*>(nullptr), 10, [](DequeHalfedge&) {}),
            WalkEnd::Broken);
}

}  // namespace
