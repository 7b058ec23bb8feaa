#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Two plates touching face to face at z = 1, their contact faces partners of each other.
KestMesh touching_plates(FaceStyle style) {
  KestMesh mesh(80);
  append_compact_body(make_plate(Vec3(0, 0, 0), 2, 2, 1, style), mesh, 0, 0);
  append_compact_body(make_plate(Vec3(0, 0, 1), 2, 2, 1, style), mesh, 1, 1);
  EXPECT_GT(pair_coincident_faces(mesh), 0);
  mesh.set_current_state(3);
  return mesh;
}

bool on_contact_plane(const kest_Halfedge& h) {
  return h.origin->position.z == 1.0 && h.next->origin->position.z == 1.0;
}

TEST(KestMeshUpkeep, TouchingPlatesGetOneFanPerContactEdge) {
  struct Case {
    FaceStyle style;
    std::size_t fans;  // outline edges, plus the diagonal when the faces are triangles
  };
  for (const Case& c : {Case{FaceStyle::Polygons, 4}, Case{FaceStyle::Triangles, 5}}) {
    SCOPED_TRACE(c.fans);
    KestMesh mesh = touching_plates(c.style);
    ASSERT_TRUE(mesh.group_edge_fans(nullptr));
    EXPECT_EQ(mesh.m_edge_fans.size(), c.fans);
    EXPECT_EQ(describe(check_compact_mesh(mesh)), "");
    for (const EdgeFan& fan : mesh.m_edge_fans) {
      ASSERT_EQ(fan.count(), 4);
      std::map<int, int> per_part;
      for (const kest_Halfedge* h : fan) {
        ++per_part[h->face->part];
        EXPECT_TRUE(on_contact_plane(*h));
        EXPECT_EQ(h->edge_fan, fan[0]->edge_fan);
      }
      EXPECT_EQ(per_part, (std::map<int, int>{{0, 2}, {1, 2}}));  // an edge and its twin each
    }
    for (const kest_Halfedge& h : mesh.m_halfedges) {
      if (!on_contact_plane(h)) {
        EXPECT_EQ(h.edge_fan, -1) << h.id;
      }
    }
    // A second grouping starts from scratch and gives the same fans.
    ASSERT_TRUE(mesh.group_edge_fans(nullptr));
    EXPECT_EQ(mesh.m_edge_fans.size(), c.fans);
  }
}

KestMesh fan_chain(int links);

TEST(KestMeshUpkeep, NoPartnersNoFans) {
  struct Case {
    const char* name;
    KestMesh (*make)();
  };
  const Case cases[] = {
      {"touching plates without partners",
       [] {
         KestMesh mesh(80);
         append_compact_body(make_plate(Vec3(0, 0, 0), 2, 2, 1), mesh, 0, 0);
         append_compact_body(make_plate(Vec3(0, 0, 1), 2, 2, 1), mesh, 1, 1);
         return mesh;
       }},
      // An edge whose face is partnered with the face across it starts no fan.
      {"two-sided triangle, front and back partners",
       [] {
         KestMesh mesh = fan_chain(1);
         mesh.m_faces[0].partner = 1;
         mesh.m_faces[1].partner = 0;
         return mesh;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestMesh mesh = c.make();
    EXPECT_TRUE(mesh.group_edge_fans(nullptr));
    EXPECT_TRUE(mesh.m_edge_fans.empty());
    for (const kest_Halfedge& h : mesh.m_halfedges) EXPECT_EQ(h.edge_fan, -1);
  }
}

TEST(KestMeshUpkeep, CancellingLeavesNoFans) {
  const std::atomic<bool> cancelled{true};
  KestMesh empty(80);
  EXPECT_TRUE(empty.group_edge_fans(&cancelled));  // nothing to do, the flag is not read

  KestMesh mesh = touching_plates(FaceStyle::Polygons);
  mesh.rebuild_edge_fans(nullptr);
  ASSERT_FALSE(mesh.m_edge_fans.empty());
  EXPECT_FALSE(mesh.group_edge_fans(&cancelled));
  mesh.rebuild_edge_fans(nullptr);
  mesh.rebuild_edge_fans(&cancelled);
  EXPECT_TRUE(mesh.m_edge_fans.empty());
  for (const kest_Halfedge& h : mesh.m_halfedges) EXPECT_EQ(h.edge_fan, -1);
}

// A chain of `links` two-sided triangles over one edge, each partnered with the next, so that
// one fan would gather 2 * links half-edges.
KestMesh fan_chain(int links) {
  KestMesh mesh(80);
  mesh.m_surfaces.emplace_back().type = Plane;
  const std::size_t n = static_cast<std::size_t>(links);
  mesh.m_vertices.resize(3 * n);
  mesh.m_faces.resize(2 * n);
  mesh.m_halfedges.resize(6 * n);
  for (std::size_t i = 0; i < 3 * n; ++i) mesh.m_vertices[i].id = static_cast<int>(i);
  for (std::size_t i = 0; i < 2 * n; ++i) {
    mesh.m_faces[i].id = static_cast<int>(i);
    mesh.m_faces[i].surface = 0;
    mesh.m_faces[i].type = Plane;
  }
  for (std::size_t i = 0; i < 6 * n; ++i) mesh.m_halfedges[i].id = static_cast<int>(i);
  for (std::size_t b = 0; b < n; ++b) {
    kest_Vertex* v = &mesh.m_vertices[3 * b];
    v[0].position = Vec3(0, 0, 0);
    v[1].position = Vec3(1, 0, 0);
    v[2].position = Vec3(0, 1, 0);
    kest_Halfedge* h = &mesh.m_halfedges[6 * b];
    kest_Face* front = &mesh.m_faces[2 * b];
    kest_Face* back = &mesh.m_faces[2 * b + 1];
    // Front (v0, v1, v2) and back (v1, v0, v2) share all three edges.
    const int origins[6] = {0, 1, 2, 1, 0, 2};
    for (int k = 0; k < 6; ++k) {
      h[k].origin = &v[origins[k]];
      h[k].face = k < 3 ? front : back;
      const int base = k < 3 ? 0 : 3;
      h[k].next = &h[base + (k - base + 1) % 3];
      h[k].prev = &h[base + (k - base + 2) % 3];
    }
    const int twins[6] = {3, 5, 4, 0, 2, 1};
    for (int k = 0; k < 6; ++k) h[k].twin = &h[twins[k]];
    for (int k = 0; k < 3; ++k) v[k].halfedge = &h[k];
    front->halfedge = &h[0];
    back->halfedge = &h[3];
    if (b + 1 < n) {
      back->partner = static_cast<int>(2 * b + 2);
      mesh.m_faces[2 * b + 2].partner = back->id;
    }
  }
  return mesh;
}

TEST(KestMeshUpkeep, OversizedFanFailsInsteadOfTruncating) {
  KestMesh fits = fan_chain(100);
  ASSERT_EQ(describe(check_compact_mesh(fits)), "");
  ASSERT_TRUE(fits.group_edge_fans(nullptr));
  ASSERT_EQ(fits.m_edge_fans.size(), 3u);  // the three edges of the triangles
  for (const EdgeFan& fan : fits.m_edge_fans) EXPECT_EQ(fan.count(), 200);

  KestMesh too_many = fan_chain(32768);  // 65,536 half-edges on one edge
  EXPECT_FALSE(too_many.group_edge_fans(nullptr));
  too_many.rebuild_edge_fans(nullptr);
  EXPECT_TRUE(too_many.m_edge_fans.empty());
  for (const kest_Halfedge& h : too_many.m_halfedges) ASSERT_EQ(h.edge_fan, -1);
}

TEST(KestMeshUpkeep, BrokenOrStrayDataIsNotFollowed) {
  {
    // The partner's loop never closes: the grouping gives up instead of looping.
    KestMesh mesh = touching_plates(FaceStyle::Polygons);
    kest_Face& contact = mesh.m_faces[static_cast<std::size_t>(mesh.m_faces[1].partner)];
    contact.halfedge->next->next->next = contact.halfedge->next;
    EXPECT_FALSE(mesh.group_edge_fans(nullptr));
  }
  {
    // A partner index outside the faces and a half-edge without twin are skipped.
    KestMesh mesh = touching_plates(FaceStyle::Polygons);
    mesh.m_faces[0].partner = 1000;
    mesh.m_halfedges[0].twin = nullptr;
    EXPECT_TRUE(mesh.group_edge_fans(nullptr));
    EXPECT_EQ(mesh.m_edge_fans.size(), 4u);
  }
  {
    // A face flagged for inner loops that are not listed is searched by its outer loop only.
    KestMesh mesh = touching_plates(FaceStyle::Polygons);
    for (kest_Face& f : mesh.m_faces) f.flag = f.has_partner() ? 1 : 0;
    EXPECT_TRUE(mesh.group_edge_fans(nullptr));
    EXPECT_EQ(mesh.m_edge_fans.size(), 4u);
    EXPECT_TRUE(mesh.m_related_halfedges_2.empty());
  }
}

TEST(KestMeshUpkeep, InnerLoopsOfPartnersAreSearched) {
  // The upper plate's contact face is entered at a loop far from the contact (the upper
  // plate's top side) and keeps its contact loop as an inner loop listed in the map.
  for (const bool flagged : {true, false}) {
    SCOPED_TRACE(flagged);
    KestMesh mesh = touching_plates(FaceStyle::Polygons);
    kest_Face& upper = mesh.m_faces[static_cast<std::size_t>(mesh.m_faces[1].partner)];
    const kest_Face* upper_top = nullptr;
    for (const kest_Face& f : mesh.m_faces) {
      if (f.part == 1 && f.normal.z > 0.5) upper_top = &f;
    }
    ASSERT_NE(upper_top, nullptr);
    mesh.m_related_halfedges_2[upper.id] = {upper.halfedge};
    upper.halfedge = upper_top->halfedge;
    upper.flag = flagged ? 1 : 0;

    ASSERT_TRUE(mesh.group_edge_fans(nullptr));
    // Unflagged, the contact edges of the upper plate are not found from below and later
    // start fans of their own.
    ASSERT_EQ(mesh.m_edge_fans.size(), flagged ? 4u : 8u);
    bool all_on_contact = true;
    for (const EdgeFan& fan : mesh.m_edge_fans) {
      for (const kest_Halfedge* h : fan) all_on_contact = all_on_contact && on_contact_plane(*h);
    }
    // Without the flag only the outer loop is searched, and its nearest edge is taken
    // however far it is.
    EXPECT_EQ(all_on_contact, flagged);
  }
}

TEST(KestMeshUpkeep, ClearAndDropTheCompactMesh) {
  KestMesh mesh = touching_plates(FaceStyle::Polygons);
  mesh.m_related_vertices[0] = {&mesh.m_vertices[1]};
  mesh.m_special_electric_edges.insert({1, 2, 3});
  mesh.rebuild_edge_fans(nullptr);

  EXPECT_FALSE(mesh.drop_compact_mesh());  // no parts
  add_test_part(mesh, make_cube(), "cube");
  add_test_part(mesh, make_cube(), "cube");
  mesh.m_parts[0].initialized = false;
  EXPECT_FALSE(mesh.drop_compact_mesh());
  EXPECT_EQ(mesh.current_state(), 3);
  EXPECT_FALSE(mesh.m_halfedges.empty());

  mesh.m_parts[0].initialized = true;
  mesh.m_components[0].related_ids = {1};
  mesh.m_components[1].related_components = {0};
  EXPECT_TRUE(mesh.drop_compact_mesh());
  EXPECT_EQ(mesh.current_state(), 2);
  EXPECT_TRUE(mesh.m_vertices.empty());
  EXPECT_TRUE(mesh.m_faces.empty());
  EXPECT_TRUE(mesh.m_halfedges.empty());
  EXPECT_TRUE(mesh.m_surfaces.empty());
  EXPECT_TRUE(mesh.m_edge_fans.empty());
  EXPECT_TRUE(mesh.m_related_vertices.empty());
  EXPECT_TRUE(mesh.m_special_electric_edges.empty());
  EXPECT_TRUE(mesh.m_components[0].related_ids.empty());
  EXPECT_TRUE(mesh.m_components[1].related_components.empty());
  EXPECT_EQ(mesh.m_global_surfaces.size(), 12u);  // index lists rebuilt
  EXPECT_EQ(mesh.m_parts.size(), 2u);

  mesh.set_current_state(3);
  mesh.clear_compact_mesh();
  EXPECT_EQ(mesh.current_state(), 3);  // clearing alone keeps the state
}

TEST(KestMeshUpkeep, RefreshRecomputesBoxesAttributesAndFans) {
  KestMesh mesh = touching_plates(FaceStyle::Polygons);
  add_test_part(mesh, make_cube(3.0), "cube");
  mesh.m_parts[0].tag = 4;
  mesh.refresh_bounds_and_edge_fans(nullptr);
  EXPECT_EQ(mesh.bounding_box().xmax, 3.0);
  EXPECT_EQ(mesh.m_parts[0].mesh.m_faces[0].attribute, 4);
  EXPECT_EQ(mesh.m_edge_fans.size(), 4u);
}

TEST(KestMeshUpkeep, SnapPointToTheCurvedSurfaceOfAnEdge) {
  KestMesh mesh(80);
  append_compact_body(make_cylinder(2.0, 4.0, 8, FaceStyle::Polygons), mesh, 0, 0);
  const kest_Halfedge* cap_rim = nullptr;  // between the top cap and a mantle facet
  const kest_Halfedge* seam = nullptr;     // between two mantle facets
  const kest_Halfedge* bottom = nullptr;   // of the bottom cap
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    const bool here = h.face->type == Plane, there = h.twin->face->type == Plane;
    if (here && !there && h.origin->position.z == 4.0) cap_rim = &h;
    if (!here && !there) seam = &h;
    if (here && h.origin->position.z == 0.0) bottom = &h;
  }
  ASSERT_TRUE(cap_rim && seam && bottom);

  Vec3 p(1.5, 0.3, 4.0);  // inside the facet chord, off the true circle
  mesh.snap_point_to_edge_surface(p, *cap_rim);
  EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-12);
  EXPECT_EQ(p.z, 4.0);
  Vec3 q(1.5, 0.3, 2.0);
  mesh.snap_point_to_edge_surface(q, *seam);
  EXPECT_EQ(q, Vec3(1.5, 0.3, 2.0));  // runs inside one cylindrical surface
  Vec3 on_axis(0, 0, 4.0);
  mesh.snap_point_to_edge_surface(on_axis, *cap_rim);
  EXPECT_EQ(on_axis, Vec3(0, 0, 4.0));  // no direction to move in

  // Twin's face on the cylinder, own face a plane: the twin's surface is used.
  Vec3 r(1.0, 1.0, 0.0);
  mesh.snap_point_to_edge_surface(r, *bottom);
  EXPECT_NEAR(std::hypot(r.x, r.y), 2.0, 1e-12);

  // Neither face on a cylinder: unchanged. A plane surface record projects onto the plane.
  KestMesh box(80);
  append_compact_body(make_cube(), box, 0, 0);
  Vec3 s(0.5, 0.5, 0.7);
  box.snap_point_to_edge_surface(s, box.m_halfedges[0]);
  EXPECT_EQ(s, Vec3(0.5, 0.5, 0.7));
  box.m_faces[0].type = Cylinder;  // names a plane record
  box.snap_point_to_edge_surface(s, box.m_halfedges[0]);
  EXPECT_EQ(s, Vec3(0.5, 0.5, 0.0));
  kest_Halfedge open = box.m_halfedges[0];
  open.twin = nullptr;
  box.m_faces[0].surface = 99;  // no such surface
  Vec3 t(0.5, 0.5, 0.7);
  box.snap_point_to_edge_surface(t, open);
  EXPECT_EQ(t, Vec3(0.5, 0.5, 0.7));
}

TEST(KestMeshUpkeep, NamesAreMadeUnique) {
  KestMesh mesh(80);
  for (const char* name : {"Top", "Top", "Sub", "Tab\tbed"}) {
    mesh.m_assemblies.emplace_back().set_name(name);
  }
  for (const std::string& name :
       {std::string("Bolt"), std::string("Bolt\x07"), std::string("Nut"), std::string("Top")}) {
    mesh.m_parts.emplace_back().name = name;
  }
  mesh.make_names_unique();
  const std::vector<std::string> assemblies = {"Top_0", "Top_1", "Sub", "Tab\tbed"};
  for (std::size_t i = 0; i < assemblies.size(); ++i) {
    EXPECT_EQ(mesh.m_assemblies[i].name(), assemblies[i]);
  }
  const std::vector<std::string> parts = {"Bolt_0", "Bolt_1", "Nut", "Top"};
  for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(mesh.m_parts[i].name, parts[i]);

  mesh.make_names_unique();  // already unique: nothing changes
  EXPECT_EQ(mesh.m_parts[0].name, "Bolt_0");
}

TEST(KestMeshUpkeep, PlainSetters) {
  KestMesh mesh(80);
  mesh.set_current_state(3);
  mesh.set_format_version_a(70);
  mesh.set_format_version_b(-5);
  EXPECT_EQ(mesh.current_state(), 3);
  EXPECT_EQ(mesh.m_format_version_a, 70);
  EXPECT_EQ(mesh.m_format_version_b, -5);
  EXPECT_EQ(mesh.m_format_version, 80);
}

}  // namespace
