/*
 * Checks how a DequeMesh face is split into triangles and how a whole DequeMesh is turned into a
 * KestMesh. The face tests call triangulate_cylinder_face with different shapes, surfaces and mesh
 * states, and compare its return code, triangle list and log lines. The conversion tests build a
 * small part mesh, in some cases mark or damage elements, run triangulate_into_mesh and compare
 * the target with the source by position, since an element's id in the target is its index. Log
 * lines are caught by replacing the logger, so a recorder has to exist before the call under test.
 * The last test reaches the same conversion through the debug mesh hook, which it empties again at
 * the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Display/DebugMeshHook.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "KestGeometry/tests/support/TestMeshesTriangulation.h"
#include "foundation/logging/Logger.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;
using Triangles = std::vector<std::array<int, 3>>;

// Records the Debug lines ("TriangulationWarnings") and Warning lines ("KestGeometry") while it
// lives; no logger afterwards.
class LogRecorder {
 public:
  // `lines` is already constructed when this body runs, although it is declared further down, so
  // the recorder can bind a reference to it.
  LogRecorder() { KestUtil::set_logger(std::make_unique<Recorder>(lines)); }
  // The body runs before `lines` is destroyed, so the logger that refers to it is replaced first.
  ~LogRecorder() { KestUtil::set_logger(nullptr); }
  std::vector<std::wstring> lines;

 private:
  class Recorder final : public KestUtil::Logger {
   public:
    explicit Recorder(std::vector<std::wstring>& out)
        : Logger({Debug, Warning}, {L"TriangulationWarnings", L"KestGeometry"}), m_out(out) {}
    void write_trace(const std::wstring&) override {}
    void write_debug(const std::wstring& message, bool) override { m_out.push_back(message); }
    void write_info(const std::wstring&) override {}
    void write_warning(const std::wstring& message) override {
      // The prefix lets a test tell a warning from a debug line with the same text, as both end up
      // in one list.
      m_out.push_back(L"warning:" + message);
    }
    void write_message(const std::wstring&) override {}
    void write_error(const std::wstring&) override {}

   private:
    // A reference, because the logger object is handed over to set_logger while the test reads the
    // lines from LogRecorder.
    std::vector<std::wstring>& m_out;
  };
};

// Regular pentagon about +z around (cx, 0); counter-clockwise unless `clockwise`.
PolygonFace pentagon(double cx, bool clockwise) {
  std::vector<Vec3> points;
  for (int i = 0; i < 5; ++i) {
    // A full turn is split into five steps of 72 degrees: i = 0 gives (cx + 1, 0), i = 1 about (cx
    // + 0.31, 0.95).
    const double a = 6.283185307179586 * i / 5;
    points.emplace_back(cx + std::cos(a), std::sin(a), 0);
  }
  // Same five points in the opposite order. The tests below use this loop as the one whose
  // triangulation fails, while the counter-clockwise one gives three triangles.
  if (clockwise) std::reverse(points.begin(), points.end());
  return polygon_from_loops({points});
}

// Collects the origin ids along `next`, beginning at face.first. The loop has to close: the walk
// ends only on coming back to `first`, so a null `next` must not reach this helper.
std::vector<int> loop_vertex_ids(const DequeFace& face) {
  std::vector<int> ids;
  const DequeHalfedge* h = face.first;
  do {
    ids.push_back(h->origin->id);
    h = h->next;
  } while (h != face.first);
  return ids;
}

// Surfaces of the part meshes of the triangulation cases: 0 a cylinder (index 0 never counts
// as one), 1 a plane, 2 a cylinder.
void add_case_surfaces(DequeMesh& mesh) {
  // The order of this list matters, as the tests refer to the surfaces by index.
  for (const SurfaceType type : {Cylinder, Plane, Cylinder}) {
    BrepSurfaceData s;
    s.type = type;
    s.axis = Vec3(0, 0, 1);
    s.radius = 1.0;
    mesh.add_surface_copy(s);
  }
}

// Runs one face per case through the triangulation. The return code depends on surface and state
// together: a failed pentagon gives 20052 in states 2 and 3 but 0 in states 0 and 1, while on the
// cylinder at index 2 it gives 1 in state 0 as well as in state 2. A loop that does not close
// gives -1.
TEST(DirectConversion, FaceTriangulationResults) {
  enum Shape { Triangle, Quad, QuadWithHole, Pentagon, ClockwisePentagon, OneEdge, OpenLoop };
  struct Case {
    std::string what;
    Shape shape;
    // Index into the surfaces of add_case_surfaces, stored in the face as it is.
    int surface;  // -1: none
    int state;
    // 0 does not prove that triangles exist: in states 0 and 1 the failed plane pentagon returns 0
    // with an empty list.
    int result;
    // A simple polygon with n corners splits into n - 2 triangles, so a pentagon gives 3. A hole
    // adds its corners and two more: the quad with a quad hole gives 4 + 4 + 2 - 2 = 8.
    std::size_t triangles;
    // Not a sign of failure by itself: a pentagon on the cylinder logs the line and still yields
    // its three triangles, while a triangle or quad there logs nothing.
    bool cylinder_line;  // " Could not triangulate cylinder face " logged
  };
  const Case cases[] = {
      {"triangle", Triangle, 1, 2, 0, 1, false},
      {"triangle on a cylinder", Triangle, 2, 2, 0, 1, false},
      {"quad", Quad, 1, 2, 0, 2, false},
      {"quad on a cylinder", Quad, 2, 2, 0, 2, false},
      {"quad with a hole", QuadWithHole, 1, 2, 0, 8, false},
      {"pentagon", Pentagon, 1, 2, 0, 3, false},
      {"pentagon without surface", Pentagon, -1, 2, 0, 3, false},
      {"cylinder pentagon, success logged too", Pentagon, 2, 2, 0, 3, true},
      {"failed pentagon, state 2", ClockwisePentagon, 1, 2, 20052, 0, false},
      {"failed pentagon, state 3", ClockwisePentagon, 1, 3, 20052, 0, false},
      {"failed pentagon, state 1", ClockwisePentagon, 1, 1, 0, 0, false},
      {"failed pentagon, state 0", ClockwisePentagon, 1, 0, 0, 0, false},
      {"failed pentagon, no surface", ClockwisePentagon, -1, 2, 20052, 0, false},
      {"failed cylinder pentagon", ClockwisePentagon, 2, 2, 1, 0, true},
      {"failed cylinder pentagon, state 0", ClockwisePentagon, 2, 0, 1, 0, true},
      {"cylinder at surface index 0", ClockwisePentagon, 0, 2, 20052, 0, false},
      {"cylinder face that cannot be loaded", OneEdge, 2, 2, 2, 0, true},
      {"plane face that cannot be loaded", OneEdge, 1, 2, 20052, 0, false},
      {"loop that does not close", OpenLoop, 1, 2, -1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DequeMesh mesh;
    mesh.m_state = c.state;
    add_case_surfaces(mesh);
    // Takes id 0, so the face under test gets id 1, the number that ends the expected log line.
    add_polygon_face(polygon_from_loops({square_loop(5, 5, 1)}), mesh);  // face 0, untouched
    PolygonFace shape;
    switch (c.shape) {
      case Triangle:
        shape = polygon_from_loops({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
        break;
      case Quad:
      // Starts as the same square as Quad; the link is cut after the face has been added.
      case OpenLoop:
        shape = polygon_from_loops({square_loop(0, 0, 1)});
        break;
      case QuadWithHole:
        shape = polygon_from_loops({square_loop(0, 0, 3), square_loop(1, 1, 1, true)});
        break;
      case Pentagon:
        shape = pentagon(0, false);
        break;
      case ClockwisePentagon:
        shape = pentagon(0, true);
        break;
      case OneEdge:
        // A loop of a single corner, which encloses no area and so leaves nothing to triangulate.
        shape.points = {{0, 0, 0}};
        shape.outer = {0};
        break;
    }
    DequeFace* face = add_polygon_face(shape, mesh);
    face->surface = c.surface;
    // first->prev is the last half-edge of the loop. Without its `next`, a walk from `first` runs
    // off the end instead of coming back.
    if (c.shape == OpenLoop) face->first->prev->next = nullptr;

    // Installed after the mesh is set up, so that the lines come from the triangulation alone.
    LogRecorder log;
    // The failing cases expect a count of 0, so they also show that the list is emptied when no
    // triangle is found.
    Triangles triangles = {{7, 7, 7}};  // emptied first
    EXPECT_EQ(mesh.triangulate_cylinder_face(face->id, triangles), c.result);
    EXPECT_EQ(triangles.size(), c.triangles);
    // The whole list is compared, so an extra line or a warning, which would carry its prefix,
    // fails the case too.
    const std::vector<std::wstring> expected_lines =
        c.cylinder_line ? std::vector<std::wstring>{L" Could not triangulate cylinder face 1"}
                        : std::vector<std::wstring>{};
    EXPECT_EQ(log.lines, expected_lines);
    // The geometry can be checked only where triangles were produced; a result of 0 alone is not
    // enough.
    if (c.result == 0 && c.triangles > 0) {
      // The triangles hold vertex ids, and the check needs positions for them. The conversion
      // keeps vertices at their places, so the same ids can be looked up in the compact mesh.
      const TriangleCheck check = [&] {
        KestMesh compact(80);
        mesh.triangulate_into_mesh(compact);
        return check_triangles(compact, triangles, shape.normal);
      }();
      EXPECT_TRUE(check.ids_valid);
      // The total area shows that the polygon is covered, but a triangle without area would not
      // change the sum; the smallest area below rules that out.
      EXPECT_NEAR(check.area, polygon_area(shape), 1e-9);
      EXPECT_GT(check.smallest_area, 0.0);
    }
  }
}

TEST(DirectConversion, TrianglesAndQuadsFollowTheLoopFromFirst) {
  // The loop starts at its second corner: the split runs from first's origin.
  for (const std::size_t corners : {3u, 4u}) {
    SCOPED_TRACE(corners);
    DequeMesh mesh;
    mesh.m_state = 2;
    std::vector<Vec3> loop = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    // Three corners keep (0,0), (2,0) and (2,1), a triangle; four leave the rectangle as it is.
    loop.resize(corners);
    DequeFace* face = add_polygon_face(polygon_from_loops({loop}), mesh);
    // Moves the start by one corner without changing the loop. The ids have to be read after this
    // step, since they are listed from `first`.
    face->first = face->first->next;
    const std::vector<int> v = loop_vertex_ids(*face);
    Triangles triangles;
    ASSERT_EQ(mesh.triangulate_cylinder_face(face->id, triangles), 0);
    // The quad is cut along the diagonal v[0] to v[2]. If the corners have ids 0 to 3, v is 1, 2,
    // 3, 0 and the triangles are {1, 2, 3} and {3, 0, 1}.
    const Triangles expected = corners == 3 ? Triangles{{v[0], v[1], v[2]}}
                                            : Triangles{{v[0], v[1], v[2]}, {v[2], v[3], v[0]}};
    EXPECT_EQ(triangles, expected);
  }
}

// The two situations differ in both outputs: a deleted face returns 0 and leaves the caller's list
// as it was, a missing face returns -1 and empties it. After a 0, old entries may therefore still
// be in the list.
TEST(DirectConversion, DeletedOrMissingFaceTriangulation) {
  DequeMesh mesh;
  mesh.m_state = 2;
  DequeFace* face = add_polygon_face(polygon_from_loops({square_loop(0, 0, 1)}), mesh);
  mesh.m_deleted_faces.insert(face->id);
  Triangles triangles = {{1, 2, 3}};
  EXPECT_EQ(mesh.triangulate_cylinder_face(face->id, triangles), 0);
  EXPECT_EQ(triangles, (Triangles{{1, 2, 3}}));  // untouched
  // The mesh has one face with id 0, so 1 is the first id past the end; -1 and 100 lie further
  // outside on either side.
  for (const int id : {-1, 1, 100}) {
    triangles = {{1, 2, 3}};
    EXPECT_EQ(mesh.triangulate_cylinder_face(id, triangles), -1) << id;
    EXPECT_TRUE(triangles.empty());
  }
}

// A box of quads on six planes, one part mesh in state 2.
DequeMesh polygon_box() {
  // Later tests rely on the resulting counts: 6 faces with 4 half-edges each make 24 half-edges,
  // on 8 vertices.
  DequeMesh mesh;
  build_combined_deque_mesh({HoledTestSolid(make_cube(2.0, FaceStyle::Polygons))}, mesh);
  return mesh;
}

// Converts two touching parts and compares surfaces, vertices, half-edges and faces index by
// index. Links are compared by id, because the two meshes use different element types and hold
// their own elements.
TEST(DirectConversion, ElementsAreCopiedByPosition) {
  DequeMesh source;
  // The box covers the square from (3,3) to (6,6) that is imprinted on the plate, which supplies
  // the related half-edges and partner faces checked below.
  build_combined_deque_mesh(
      {make_imprinted_plate(Vec3(0, 0, 0), 10, 10, 1, Vec3(3, 3, 0), Vec3(6, 6, 0)),
       HoledTestSolid(make_box(Vec3(3, 3, 1), Vec3(6, 6, 4), FaceStyle::Polygons))},
      source);
  // Gives one surface distinct values in fields that are carried over and in fields that are
  // reset. Radius, reversed, attribute and reference must arrive; net, local_index and source_ids
  // must not.
  BrepSurfaceData& s = source.m_surfaces[3];
  s.second_radius = 0.25;
  s.reversed = true;
  s.attribute = 7;
  s.net = 4;
  s.local_index = 9;
  s.reference = Vec3(1, 2, 3);
  s.source_ids = {5, 6};
  source.m_faces[2].attribute = 11;
  source.m_halfedges[5].generator = true;
  // Snapshot taken before the call, as the conversion may change its source: it moves the special
  // electric edges out, for example.
  const DequeMesh before = source;

  KestMesh target(80);
  DequeMesh::CompactConversionReport report;
  ASSERT_EQ(source.triangulate_into_mesh(target, &report), DequeMesh::kConversionDone);
  EXPECT_EQ(report.broken_links, 0);
  EXPECT_TRUE(report.untriangulated_faces.empty());
  EXPECT_EQ(describe(check_compact_mesh(target)), "");
  EXPECT_EQ(target.current_state(), 3);

  ASSERT_EQ(target.m_surfaces.size(), before.m_surfaces.size());
  for (std::size_t i = 0; i < before.m_surfaces.size(); ++i) {
    SCOPED_TRACE("surface " + std::to_string(i));
    const BrepSurfaceData& a = before.m_surfaces[i];
    const BrepSurfaceData& b = target.m_surfaces[i];
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.origin, a.origin);
    EXPECT_EQ(b.axis, a.axis);
    EXPECT_EQ(b.radius, a.radius);
    EXPECT_EQ(b.second_radius, a.second_radius);
    EXPECT_EQ(b.reversed, a.reversed);
    EXPECT_EQ(b.faces, a.faces);
    // The index is the surface's place in the list.
    EXPECT_EQ(b.index, static_cast<int>(i));
    EXPECT_EQ(b.attribute, a.attribute);
    EXPECT_EQ(b.component, a.component);
    EXPECT_EQ(b.part, a.part);
    EXPECT_EQ(b.reference, a.reference);
    // From here on the values are reset rather than copied; surface 3 had 9, 4 and {5, 6} in these
    // fields.
    EXPECT_EQ(b.local_index, -1);
    EXPECT_EQ(b.net, -1);
    EXPECT_TRUE(b.source_ids.empty());
  }
  ASSERT_EQ(target.m_vertices.size(), before.m_vertices.size());
  for (std::size_t i = 0; i < before.m_vertices.size(); ++i) {
    const kest_Vertex& v = target.m_vertices[i];
    EXPECT_EQ(v.id, static_cast<int>(i));
    EXPECT_EQ(v.position, before.m_vertices[i].position);
    EXPECT_EQ(v.halfedge->id, before.m_vertices[i].halfedge->id);
    EXPECT_EQ(v.flag, 0);
  }
  ASSERT_EQ(target.m_halfedges.size(), before.m_halfedges.size());
  int related = 0;
  for (std::size_t j = 0; j < before.m_halfedges.size(); ++j) {
    SCOPED_TRACE("half-edge " + std::to_string(j));
    const DequeHalfedge& a = before.m_halfedges[j];
    const kest_Halfedge& b = target.m_halfedges[j];
    EXPECT_EQ(b.id, static_cast<int>(j));
    EXPECT_EQ(b.origin->id, a.origin->id);
    EXPECT_EQ(b.next->id, a.next->id);
    EXPECT_EQ(b.prev->id, a.prev->id);
    EXPECT_EQ(b.twin->id, a.twin->id);
    EXPECT_EQ(b.face->id, a.face->id);
    EXPECT_EQ(b.edge_fan, -1);
    // The flag and the map entry have to agree: 1 with an entry in m_related_halfedges, 0 without
    // one. The lines below check the other half.
    EXPECT_EQ(b.flag, a.related.empty() ? 0 : 1);
    const auto entry = target.m_related_halfedges.find(static_cast<int>(j));
    ASSERT_EQ(entry != target.m_related_halfedges.end(), !a.related.empty());
    if (a.related.empty()) continue;
    ++related;
    std::vector<int> ids;
    // The source stores related half-edges as ids, the target as pointers. Turning them back into
    // ids shows that both content and order survive.
    for (const kest_Halfedge* r : entry->second) ids.push_back(r->id);
    EXPECT_EQ(ids, std::vector<int>(a.related.begin(), a.related.end()));
  }
  EXPECT_EQ(related, 16);  // four contact edges, four half-edges each
  ASSERT_EQ(target.m_faces.size(), before.m_faces.size());
  int partners = 0;
  for (std::size_t k = 0; k < before.m_faces.size(); ++k) {
    SCOPED_TRACE("face " + std::to_string(k));
    const DequeFace& a = before.m_faces[k];
    const kest_Face& b = target.m_faces[k];
    EXPECT_EQ(b.id, static_cast<int>(k));
    EXPECT_EQ(b.surface, a.surface);
    EXPECT_EQ(b.attribute, a.attribute);
    EXPECT_EQ(b.normal, a.normal);
    EXPECT_EQ(b.component, a.component);
    EXPECT_EQ(b.part, a.part);
    EXPECT_EQ(static_cast<int>(b.type), a.surface_type);
    EXPECT_EQ(b.halfedge->id, a.first->id);
    // The partner stays a plain id, with -1 for none.
    EXPECT_EQ(b.partner, a.partner);
    EXPECT_EQ(b.partner_key, -1);
    partners += a.partner != -1;
    // Same pairing as for half-edges: flag 1 goes with an entry of hole starts in
    // m_related_halfedges_2, in the order of inner_loops.
    EXPECT_EQ(b.flag, a.inner_loops.empty() ? 0 : 1);
    const auto holes = target.m_related_halfedges_2.find(static_cast<int>(k));
    ASSERT_EQ(holes != target.m_related_halfedges_2.end(), !a.inner_loops.empty());
    if (!a.inner_loops.empty()) {
      ASSERT_EQ(holes->second.size(), a.inner_loops.size());
      for (std::size_t l = 0; l < a.inner_loops.size(); ++l) {
        EXPECT_EQ(holes->second[l]->id, a.inner_loops[l]->id);
      }
    }
    EXPECT_FALSE(b.triangles.empty());
  }
  // One contact, counted once from either side.
  EXPECT_EQ(partners, 2);
}

// Ids are positions, so dropping a deleted element would shift those behind it and break the links
// that name them. Deleted elements are therefore converted as well, only without triangles.
TEST(DirectConversion, DeletedElementsKeepTheirPlaces) {
  DequeMesh source = polygon_box();
  DequeFace& removed = source.m_faces[2];
  const int surface = removed.surface;
  source.mark_face_and_loop_deleted(removed);
  // Marked on its own while the box still has half-edges at this corner; its position must still
  // arrive in the target.
  source.m_deleted_vertices.insert(0);

  KestMesh target(80);
  DequeMesh::CompactConversionReport report;
  EXPECT_EQ(source.triangulate_into_mesh(target, &report), DequeMesh::kConversionDone);
  // A deleted face has no triangles on purpose and must not be listed as a failure.
  EXPECT_TRUE(report.untriangulated_faces.empty());
  ASSERT_EQ(target.m_vertices.size(), 8u);
  ASSERT_EQ(target.m_halfedges.size(), 24u);
  ASSERT_EQ(target.m_faces.size(), 6u);
  const kest_Face& face = target.m_faces[2];
  EXPECT_EQ(face.id, 2);
  EXPECT_TRUE(face.triangles.empty());
  // Even the deleted face keeps its link, and it leads to the target's own half-edge.
  EXPECT_EQ(face.halfedge, &target.m_halfedges[static_cast<std::size_t>(removed.first->id)]);
  // Each plane of the box carries one face, so nothing is left in this list once that face is
  // gone.
  EXPECT_TRUE(target.m_surfaces[static_cast<std::size_t>(surface)].faces.empty());
  for (const kest_Face& f : target.m_faces) {
    EXPECT_EQ(f.triangles.size(), f.id == 2 ? 0u : 2u) << f.id;
  }
  EXPECT_EQ(target.m_vertices[0].position, source.m_vertices[0].position);
}

// Fills the target with stale data first, then checks that the conversion leaves none of it. The
// components are the exception: they keep their number, and their related ids are cleared.
TEST(DirectConversion, TargetContentIsReplaced) {
  struct Case {
    std::string what;
    std::function<KestMesh()> make_target;
    std::size_t components;
  };
  const Case cases[] = {
      {"new mesh", [] { return KestMesh(80); }, 1},
      {"earlier compact mesh with touching parts", [] { return compact_box_on_plate(); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestMesh target = c.make_target();
    for (KestComponent& component : target.m_components) component.related_ids = {1, 2};
    // Half-edge 90 would show up in the list of edges below if the old set were merged instead of
    // replaced.
    target.m_special_electric_edges.insert(SpecialElectricEdge(90, 91, 92));
    target.m_related_vertices[0] = {};

    DequeMesh source = polygon_box();
    source.m_special_electric_edges.insert(SpecialElectricEdge(3, 4, 5));
    source.m_special_electric_edges.insert(SpecialElectricEdge(1, 2, 3));
    // Inserted as 3 then 1 and expected as 1 then 3, the order in which the set is walked.
    const std::vector<int> moved = {1, 3};
    ASSERT_EQ(source.triangulate_into_mesh(target), DequeMesh::kConversionDone);

    EXPECT_EQ(describe(check_compact_mesh(target)), "");
    EXPECT_EQ(target.m_vertices.size(), 8u);
    EXPECT_EQ(target.m_faces.size(), 6u);
    EXPECT_EQ(target.m_surfaces.size(), 6u);
    EXPECT_TRUE(target.m_related_halfedges.empty());
    EXPECT_TRUE(target.m_related_halfedges_2.empty());
    EXPECT_TRUE(target.m_related_vertices.empty());
    EXPECT_TRUE(target.m_edge_fans.empty());
    for (const kest_Halfedge& h : target.m_halfedges) EXPECT_EQ(h.edge_fan, -1);
    std::vector<int> edges;
    for (const SpecialElectricEdge& e : target.m_special_electric_edges) {
      edges.push_back(e.halfedge_id);
    }
    EXPECT_EQ(edges, moved);
    // The edges are moved, not copied, so a second conversion of the same source would find none.
    EXPECT_TRUE(source.m_special_electric_edges.empty());
    EXPECT_EQ(target.current_state(), 3);
    ASSERT_EQ(target.m_components.size(), c.components);
    for (const KestComponent& component : target.m_components) {
      EXPECT_TRUE(component.related_ids.empty());
    }
    if (c.components == 1) {
      EXPECT_EQ(target.m_components[0].part_index, 0);
      EXPECT_EQ(target.m_components[0].parent_assembly, 0);
    }
  }
}

// A source without elements is a success, not an error: the old box is cleared out, its one
// component stays and the state becomes 3.
TEST(DirectConversion, EmptyPartMesh) {
  DequeMesh source;
  KestMesh target = compact_box();
  DequeMesh::CompactConversionReport report;
  EXPECT_EQ(source.triangulate_into_mesh(target, &report), DequeMesh::kConversionDone);
  EXPECT_TRUE(target.m_vertices.empty());
  EXPECT_TRUE(target.m_halfedges.empty());
  EXPECT_TRUE(target.m_faces.empty());
  EXPECT_TRUE(target.m_surfaces.empty());
  EXPECT_EQ(target.m_components.size(), 1u);
  EXPECT_EQ(target.current_state(), 3);
}

// The face that fails lies between two that succeed, so their three triangles each show that the
// conversion goes on after a failure.
TEST(DirectConversion, FailedFaceTriangulationIsReported) {
  struct Case {
    std::string what;
    int surface;
    int state;
  };
  const Case cases[] = {
      {"plane face, state 2 (20052)", 1, 2},
      {"plane face, state 1 (0 without triangles)", 1, 1},
      {"cylinder face (1)", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DequeMesh source;
    source.m_state = c.state;
    add_case_surfaces(source);
    add_polygon_face(pentagon(0, false), source)->surface = 1;
    // Becomes face 1, the id expected in the report. The centres are 5 apart and the radius is 1,
    // so the pentagons do not overlap.
    add_polygon_face(pentagon(5, true), source)->surface = c.surface;
    add_polygon_face(pentagon(10, false), source)->surface = 1;

    LogRecorder log;
    KestMesh target(80);
    DequeMesh::CompactConversionReport report;
    // In state 1 the face triangulation returns 0 with an empty list, yet the conversion reports
    // the face. What counts for a live face is having triangles, not the code alone.
    EXPECT_EQ(source.triangulate_into_mesh(target, &report),
              DequeMesh::kConversionFacesUntriangulated);
    EXPECT_EQ(report.untriangulated_faces, std::vector<int>{1});
    EXPECT_EQ(report.broken_links, 0);
    EXPECT_EQ(target.m_faces[0].triangles.size(), 3u);
    EXPECT_TRUE(target.m_faces[1].triangles.empty());
    EXPECT_EQ(target.m_faces[2].triangles.size(), 3u);
    // Stops the test here if nothing was logged, because back() on an empty vector is undefined.
    ASSERT_FALSE(log.lines.empty());
    // Only the last line is compared, since a cylinder face logs a line of its own before it.
    EXPECT_EQ(log.lines.back(), L" COULD NOT TRIANGULATE FACE 1");
  }
}

// Damages one spot of a box per case and expects the link to be dropped to null or left out of its
// list, counted and reported. The conversion still finishes, so the rest of the target can be
// checked.
TEST(DirectConversion, BrokenLinksAreReportedNotFollowed) {
  struct Case {
    std::string what;
    // `other` is an equal box, so its elements have ids that are valid in `mesh` too. A check of
    // the id alone would accept such a pointer.
    std::function<void(DequeMesh& mesh, DequeMesh& other)> damage;
    // -1 also when faces stay untriangulated: broken links take precedence over that result.
    int result;
    // Counts links, not damaged elements: giving face 3 the id 40 breaks the face link of its four
    // half-edges, hence 4.
    int broken;
    std::vector<int> untriangulated;
    std::function<bool(const KestMesh&)> holds;  // what the damaged link became
  };
  // Box of quads: faces 0..5, half-edges 0..23 with half-edge 4k the first of face k.
  const Case cases[] = {
      {"related id beyond the half-edges",
       [](DequeMesh& m, DequeMesh&) {
         // One good and one bad id: 3 is kept and 999 dropped, so the flag stays 1 with a list of
         // one.
         m.m_halfedges[1].related = {3, 999};
       },
       -1,
       1,
       {},
       [](const KestMesh& t) {
         const auto& list = t.m_related_halfedges.at(1);
         return t.m_halfedges[1].flag == 1 && list.size() == 1 && list[0]->id == 3;
       }},
      {"only related id negative",
       [](DequeMesh& m, DequeMesh&) { m.m_halfedges[1].related = {-4}; },
       -1,
       1,
       {},
       [](const KestMesh& t) {
         // With its last entry dropped the list goes away altogether, and the flag has to follow.
         return t.m_halfedges[1].flag == 0 && t.m_related_halfedges.count(1) == 0;
       }},
      {"twin in another mesh",
       [](DequeMesh& m, DequeMesh& o) { m.m_halfedges[6].twin = &o.m_halfedges[0]; },
       -1,
       1,
       {},
       [](const KestMesh& t) { return t.m_halfedges[6].twin == nullptr; }},
      {"next in another mesh",
       [](DequeMesh& m, DequeMesh& o) { m.m_halfedges[9].next = &o.m_halfedges[10]; },
       -1,
       1,
       {2},
       [](const KestMesh& t) { return t.m_halfedges[9].next == nullptr; }},
      {"face id outside the faces",
       [](DequeMesh& m, DequeMesh&) { m.m_faces[3].id = 40; },
       -1,
       4,
       {},
       [](const KestMesh& t) { return t.m_halfedges[12].face == nullptr && t.m_faces[3].id == 3; }},
      {"origin missing on a live half-edge",
       [](DequeMesh& m, DequeMesh&) { m.m_halfedges[17].origin = nullptr; },
       -1,
       1,
       {4},
       [](const KestMesh& t) { return t.m_halfedges[17].origin == nullptr; }},
      {"origin missing on a deleted half-edge",
       [](DequeMesh& m, DequeMesh&) {
         // Half-edge 17 belongs to face 4, as 17 / 4 = 4. With both marked as deleted the missing
         // origin counts neither as a broken link nor as a failed face.
         m.m_halfedges[17].origin = nullptr;
         m.m_deleted_halfedges.insert(17);
         m.m_deleted_faces.insert(4);
       },
       0,
       0,
       {},
       [](const KestMesh& t) { return t.m_halfedges[17].origin == nullptr; }},
      {"first missing on a live face",
       [](DequeMesh& m, DequeMesh&) { m.m_faces[5].first = nullptr; },
       -1,
       1,
       {5},
       [](const KestMesh& t) { return t.m_faces[5].halfedge == nullptr; }},
      {"first in another mesh",
       [](DequeMesh& m, DequeMesh& o) { m.m_faces[5].first = &o.m_halfedges[0]; },
       -1,
       1,
       {5},
       [](const KestMesh& t) { return t.m_faces[5].halfedge == nullptr; }},
      {"hole start missing",
       [](DequeMesh& m, DequeMesh&) { m.m_faces[0].inner_loops = {nullptr}; },
       -1,
       1,
       {0},
       [](const KestMesh& t) { return t.m_faces[0].flag == 0 && t.m_related_halfedges_2.empty(); }},
      {"vertex outgoing half-edge in another mesh",
       [](DequeMesh& m, DequeMesh& o) { m.m_vertices[2].halfedge = &o.m_halfedges[3]; },
       -1,
       1,
       {},
       [](const KestMesh& t) { return t.m_vertices[2].halfedge == nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DequeMesh source = polygon_box();
    DequeMesh other = polygon_box();
    c.damage(source, other);
    LogRecorder log;
    KestMesh target(80);
    DequeMesh::CompactConversionReport report;
    EXPECT_EQ(source.triangulate_into_mesh(target, &report), c.result);
    EXPECT_EQ(report.broken_links, c.broken);
    EXPECT_EQ(report.untriangulated_faces, c.untriangulated);
    EXPECT_TRUE(c.holds(target));
    // Nothing points into the other mesh and no link fell back to element 0.
    for (const kest_Halfedge& h : target.m_halfedges) {
      for (const kest_Halfedge* p : {h.next, h.prev, h.twin}) {
        // Compares addresses: a half-edge of the other box with the same id would sit at a
        // different place.
        EXPECT_TRUE(p == nullptr || p == &target.m_halfedges[static_cast<std::size_t>(p->id)]);
      }
    }
    // The recorder supplies `warning:` and the message itself starts with the blank.
    const std::wstring warning = L"warning: Conversion into the compact mesh dropped " +
                                 std::to_wstring(c.broken) +
                                 L" links that name no element of the part mesh!";
    // Searched for rather than compared with the whole list, because faces that cannot be
    // triangulated log lines as well.
    const bool warned = std::find(log.lines.begin(), log.lines.end(), warning) != log.lines.end();
    EXPECT_EQ(warned, c.broken > 0);
  }
}

TEST(DirectConversion, DebugMeshHook) {
  DequeMesh mesh = polygon_box();
  mesh.m_special_electric_edges.insert(SpecialElectricEdge(3, 4, 5));
  quorlitex::DebugMeshHook& hook = quorlitex::debug_mesh_hook();
  EXPECT_EQ(&hook, &quorlitex::debug_mesh_hook());  // one process-wide object
  // An empty std::function throws when called directly, while show_debug_mesh returns false for
  // it.
  hook = nullptr;
  EXPECT_THROW(quorlitex::debug_mesh_hook()(mesh), std::bad_function_call);
  EXPECT_FALSE(quorlitex::show_debug_mesh(mesh));

  // The view converts the mesh it is handed; the special electric edges move with it.
  std::size_t faces_shown = 0;
  std::size_t edges_shown = 0;
  // The lambda captures local variables by reference, so it must not stay in the hook after this
  // test returns.
  quorlitex::debug_mesh_hook() = [&](DequeMesh& shown) {
    KestMesh view(80);
    EXPECT_EQ(shown.triangulate_into_mesh(view), DequeMesh::kConversionDone);
    faces_shown = view.m_faces.size();
    edges_shown = view.m_special_electric_edges.size();
  };
  EXPECT_TRUE(quorlitex::show_debug_mesh(mesh));
  EXPECT_EQ(faces_shown, 6u);
  EXPECT_EQ(edges_shown, 1u);
  // The caller's own mesh has lost its edges, which shows that the hook received that mesh and not
  // a copy.
  EXPECT_TRUE(mesh.m_special_electric_edges.empty());
  // Emptied again because the hook outlives the test and the captured counters do not.
  quorlitex::debug_mesh_hook() = nullptr;
}

}  // namespace
