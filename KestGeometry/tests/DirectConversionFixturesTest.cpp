/*
 * Builds compact meshes from solid fixtures and checks their counts, triangles, surfaces and the
 * links between touching parts. The helpers recompute areas from the half-edge loops and hold each
 * face's triangles against them, so the stored triangulation is judged by independent geometry.
 * The main test runs a table of fixtures through these checks, then compares partner faces,
 * related half-edges and edge fans by position. Two further tests switch conversion options off
 * one at a time and feed in input that must throw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Loop area about the face normal, outer loop less holes.
double face_area(const KestMesh& mesh, const kest_Face& face) {
  std::vector<const kest_Halfedge*> starts{face.halfedge};
  const auto holes = mesh.m_related_halfedges_2.find(face.id);
  if (holes != mesh.m_related_halfedges_2.end()) {
    starts.insert(starts.end(), holes->second.begin(), holes->second.end());
  }
  // Half the sum of the cross products of consecutive corners is the signed area of a closed loop,
  // wherever the origin lies. For a unit square from (0,0) counter-clockwise about z the products
  // are 0, 1, 1, 0, giving 0.5 * 2 = 1. A hole runs the other way round, so its share is negative
  // and is subtracted without a special case.
  Vec3 sum;
  for (const kest_Halfedge* start : starts) {
    const kest_Halfedge* h = start;
    do {
      sum += Vec3::cross(h->origin->position, h->next->origin->position);
      h = h->next;
    } while (h != start);
  }
  return 0.5 * Vec3::dot(sum, face.normal);
}

// Problems with the triangles of one face: ids outside the face's loops, triangles turned
// against the normal, or an area different from the face's.
std::string triangle_problems(const KestMesh& mesh, const kest_Face& face) {
  // Corners of the outer loop and of the holes are both allowed, since triangles of a holed face
  // join the two.
  std::set<int> loop_vertices;
  std::vector<const kest_Halfedge*> starts{face.halfedge};
  const auto holes = mesh.m_related_halfedges_2.find(face.id);
  if (holes != mesh.m_related_halfedges_2.end()) {
    starts.insert(starts.end(), holes->second.begin(), holes->second.end());
  }
  for (const kest_Halfedge* start : starts) {
    const kest_Halfedge* h = start;
    do {
      loop_vertices.insert(h->origin->id);
      h = h->next;
    } while (h != start);
  }
  std::string problems;
  double area = 0.0;
  for (const kest_Triangle& t : face.triangles) {
    for (const int id : t) {
      if (loop_vertices.count(id) == 0) problems += "vertex " + std::to_string(id) + " ";
    }
    // Stops before the ids are used as indices, as an id outside the loops may also lie outside
    // `m_vertices`. A turned triangle ends the loop here too, on the next round.
    if (!problems.empty()) break;
    const Vec3& a = mesh.m_vertices[static_cast<std::size_t>(t[0])].position;
    const Vec3& b = mesh.m_vertices[static_cast<std::size_t>(t[1])].position;
    const Vec3& c = mesh.m_vertices[static_cast<std::size_t>(t[2])].position;
    const double signed_area = 0.5 * Vec3::dot(Vec3::cross(b - a, c - a), face.normal);
    // A triangle without area counts as turned, so slivers of exactly zero are reported as well.
    if (signed_area <= 0.0) problems += "turned triangle ";
    area += signed_area;
  }
  // After an earlier problem the sum may be partial, so the areas are compared only when nothing
  // else was found. A missing triangle makes the sum too small, a repeated one too large.
  if (problems.empty() && std::fabs(area - face_area(mesh, face)) > 1e-9) {
    problems += "area " + std::to_string(area) + " vs " + std::to_string(face_area(mesh, face));
  }
  return problems.empty() ? "" : "face " + std::to_string(face.id) + ": " + problems;
}

// Touching parts can have separate vertices at one place, so points are matched by distance and
// not by id.
bool same_point(const Vec3& a, const Vec3& b) { return (a - b).length() <= 1e-9; }

TEST(DirectConversionFixtures, FixturesConvertToValidCompactMeshes) {
  struct Case {
    std::string what;
    std::function<KestMesh()> make;
    std::size_t vertices, faces, halfedges, triangles, surfaces;
    // `related` counts the half-edges that have a list, not the list entries, and `partner_faces`
    // counts both sides of a contact.
    std::size_t fans, related, partner_faces, holed_faces, parts;
  };
  // The counts follow from the shapes. The 16-sided cylinder in polygons has 16 sides and 2 caps,
  // 16 * 4 + 2 * 16 = 96 half-edges and 16 * 2 + 2 * 14 = 60 triangles. The box on the plate has 4
  // fans in polygons, one per contact edge, and 4 * 4 = 16 related half-edges; in triangles the
  // diagonal of the contact adds a fifth fan, hence 20.
  const Case cases[] = {
      {"box", [] { return compact_box(); }, 8, 12, 36, 12, 6, 0, 0, 0, 0, 1},
      {"two boxes apart", [] { return compact_two_boxes_apart(); }, 16, 24, 72, 24, 12, 0, 0, 0, 0,
       2},
      {"slotted plate, polygons", [] { return compact_slotted_plate(FaceStyle::Polygons); }, 16, 10,
       48, 32, 10, 0, 0, 0, 2, 1},
      {"slotted plate, triangles", [] { return compact_slotted_plate(FaceStyle::Triangles); }, 16,
       32, 96, 32, 10, 0, 0, 0, 0, 1},
      {"box on plate, triangles", [] { return compact_box_on_plate(FaceStyle::Triangles); }, 20, 32,
       96, 32, 12, 5, 20, 4, 0, 2},
      {"box on plate, polygons", [] { return compact_box_on_plate(FaceStyle::Polygons); }, 20, 13,
       56, 32, 12, 4, 16, 2, 1, 2},
      {"faceted cylinder, triangles", [] { return compact_faceted_cylinder(16); }, 32, 60, 180, 60,
       3, 0, 0, 0, 0, 1},
      {"faceted cylinder, polygons",
       [] { return compact_faceted_cylinder(16, FaceStyle::Polygons); }, 32, 18, 96, 60, 3, 0, 0, 0,
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KestMesh mesh = c.make();
    EXPECT_EQ(describe(check_compact_mesh(mesh)), "");
    EXPECT_EQ(mesh.current_state(), 3);
    EXPECT_EQ(mesh.m_vertices.size(), c.vertices);
    EXPECT_EQ(mesh.m_faces.size(), c.faces);
    EXPECT_EQ(mesh.m_halfedges.size(), c.halfedges);
    EXPECT_EQ(mesh.m_surfaces.size(), c.surfaces);
    EXPECT_EQ(mesh.m_edge_fans.size(), c.fans);
    EXPECT_EQ(mesh.m_related_halfedges.size(), c.related);
    EXPECT_EQ(mesh.m_related_halfedges_2.size(), c.holed_faces);
    EXPECT_EQ(mesh.m_parts.size(), c.parts);
    EXPECT_EQ(mesh.m_components.size(), c.parts);
    ASSERT_EQ(mesh.m_assemblies.size(), 1u);
    EXPECT_EQ(mesh.m_assemblies[0].component_indices().size(), c.parts);
    for (const KestPart& part : mesh.m_parts) {
      EXPECT_EQ(describe(check_deque_mesh(part.mesh)), "") << part.name;
    }

    std::size_t triangles = 0;
    std::size_t partner_faces = 0;
    // Rebuilt from each face's own `surface` index, so the comparison below finds faces missing
    // from a surface's set as well as faces wrongly in it.
    std::vector<std::set<int>> surface_faces(mesh.m_surfaces.size());
    for (const kest_Face& f : mesh.m_faces) {
      triangles += f.triangles.size();
      partner_faces += f.has_partner();
      EXPECT_FALSE(f.triangles.empty()) << f.id;
      EXPECT_EQ(triangle_problems(mesh, f), "");
      EXPECT_EQ(f.type, mesh.m_surfaces[static_cast<std::size_t>(f.surface)].type) << f.id;
      surface_faces[static_cast<std::size_t>(f.surface)].insert(f.id);
      if (f.has_partner()) {
        const kest_Face& g = mesh.m_faces[static_cast<std::size_t>(f.partner)];
        EXPECT_NE(f.part, g.part);
        EXPECT_NEAR(face_area(mesh, f), face_area(mesh, g), 1e-9);
        // The contact faces look at each other, so for unit normals the product must be close to
        // -1.
        EXPECT_LT(Vec3::dot(f.normal, g.normal), -0.999999);
      }
    }
    EXPECT_EQ(triangles, c.triangles);
    EXPECT_EQ(partner_faces, c.partner_faces);
    for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
      EXPECT_EQ(mesh.m_surfaces[i].faces, surface_faces[i]) << "surface " << i;
    }

    // Related half-edges run the other way along the same edge, on another part.
    for (const auto& [id, list] : mesh.m_related_halfedges) {
      const kest_Halfedge& h = mesh.m_halfedges[static_cast<std::size_t>(id)];
      EXPECT_EQ(h.flag, 1);
      for (const kest_Halfedge* r : list) {
        EXPECT_TRUE(same_point(r->origin->position, h.next->origin->position)) << id;
        EXPECT_TRUE(same_point(r->next->origin->position, h.origin->position)) << id;
        EXPECT_NE(r->face->part, h.face->part);
      }
    }
    // Every fan gathers four half-edges of one edge: two of each part.
    for (const EdgeFan& fan : mesh.m_edge_fans) {
      // Asserted, since `fan[0]` is read next.
      ASSERT_EQ(fan.size(), 4u);
      const kest_Halfedge& first = *fan[0];
      int on_first_part = 0;
      for (const kest_Halfedge* h : fan) {
        const Vec3& a = h->origin->position;
        const Vec3& b = h->next->origin->position;
        const Vec3& p = first.origin->position;
        const Vec3& q = first.next->origin->position;
        // Either direction is accepted, because a fan holds half-edges running both ways along its
        // edge.
        EXPECT_TRUE((same_point(a, p) && same_point(b, q)) ||
                    (same_point(a, q) && same_point(b, p)));
        // The first half-edge counts itself, so 2 of 4 leaves two for the other part.
        on_first_part += h->face->part == first.face->part;
      }
      EXPECT_EQ(on_first_part, 2);
    }
  }
}

TEST(DirectConversionFixtures, Options) {
  // The plate is 1 thick and the box starts at z = 1 over the imprint from 3 to 6, so the two
  // touch in one face.
  const std::vector<HoledTestSolid> solids = {
      make_imprinted_plate(Vec3(0, 0, 0), 10, 10, 1, Vec3(3, 3, 0), Vec3(6, 6, 0)),
      HoledTestSolid(make_box(Vec3(3, 3, 1), Vec3(6, 6, 4), FaceStyle::Polygons))};
  struct Case {
    std::string what;
    CompactMeshOptions options;
    std::size_t related, fans, parts, components;
  };
  // Without linking the fans vanish too, although their own option stays on. Without parts a
  // single component remains.
  const Case cases[] = {
      {"everything", {}, 16, 4, 2, 2},
      {"not linked", {false, true, true}, 0, 0, 2, 2},
      {"without parts", {true, false, true}, 16, 4, 0, 1},
      {"without fans", {true, true, false}, 16, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KestMesh mesh = make_compact_mesh(solids, c.options);
    EXPECT_EQ(describe(check_compact_mesh(mesh)), "");
    EXPECT_EQ(mesh.m_related_halfedges.size(), c.related);
    EXPECT_EQ(mesh.m_edge_fans.size(), c.fans);
    EXPECT_EQ(mesh.m_parts.size(), c.parts);
    EXPECT_EQ(mesh.m_components.size(), c.components);
  }
}

TEST(DirectConversionFixtures, BadInputIsRefused) {
  // A sheet whose only face runs clockwise about its plane's normal cannot be triangulated.
  TestSolid sheet;
  sheet.name = "sheet";
  // About +z the cross products of this loop are 0, -2, -4, -4 and 0, a signed area of -5.
  sheet.points = {{0, 0, 0}, {0, 2, 0}, {1, 3, 0}, {2, 2, 0}, {2, 0, 0}};
  sheet.faces = {{{0, 1, 2, 3, 4}, 0}};
  AnalyticalSurfaceData plane;
  plane.set_plane(Vec3(0, 0, 0), Vec3(0, 0, 1));
  sheet.surfaces = {plane};
  EXPECT_THROW(make_compact_mesh({sheet}), std::runtime_error);

  // Both copies keep the clockwise loop yet must give `invalid_argument`, so indices have to be
  // checked before triangulation. Surface 1 and point 5 are each the first index past the end.
  TestSolid no_surface = sheet;
  no_surface.faces[0].surface = 1;
  EXPECT_THROW(make_compact_mesh({no_surface}), std::invalid_argument);
  TestSolid no_point = sheet;
  no_point.faces[0].loop.push_back(5);
  EXPECT_THROW(make_compact_mesh({no_point}), std::invalid_argument);
  // The slot reaches x = 11 on a plate that ends at 10.
  EXPECT_THROW(make_slotted_plate(Vec3(0, 0, 0), 10, 6, 1, Vec3(3, 2, 0), Vec3(11, 4, 0)),
               std::invalid_argument);
}

}  // namespace
