/*
 * Checks how faces leave the surface record they share: detached singly to a free-form surface,
 * moved there as a list, or given a plane of their own. Two links must agree throughout, the
 * surface index a face holds and the set of face ids its surface record holds. A move that would
 * leave the old record without faces converts that record in place; other moves append a record at
 * the end of m_surfaces. The meshes are small solids with fixed face ids, changed by one kind of
 * call and then compared field by field, mostly followed by a whole-mesh consistency check.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Surfaces of the stacked cylinder: caps 0 and 1, mantle 2; faces 0 and 1 the caps, then
// 2 .. 2 + 6 rows - 1 the quadrilaterals.
constexpr int kMantle = 2;

DequeMesh built(const LoopSolid& body) {
  DequeMesh mesh;
  build_loop_mesh(body, mesh, {0, 0, 1, true});
  return mesh;
}

// The default two rows give 6 x 2 = 12 mantle faces, ids 2 to 13, on 3 surfaces. The tests spell
// these ids and counts out, so a change of the numbering here breaks them.
DequeMesh stacked_cylinder(int rows = 2) { return built(make_stacked_cylinder(1.0, 2.0, 6, rows)); }

// Distinct bookkeeping on the mantle so that what a new surface inherits shows.
void label_mantle(DequeMesh& mesh) {
  BrepSurfaceData& s = mesh.m_surfaces[kMantle];
  s.attribute = 11;
  s.component = 12;
  s.part = 13;
  s.local_index = 14;
  s.net = 15;
  s.reference = Vec3(7, 8, 9);
  s.source_ids = {21, 22};
  // Not zero, so that a copied radius can be told from a cleared one in the free-form surface.
  s.second_radius = 0.5;
}

// The second check catches a face that entered its new surface's set without leaving the old one.
void expect_consistent(const DequeMesh& mesh) {
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  EXPECT_TRUE(mesh.surface_face_sets_disjoint());
}

// The set drops repeats, so a list naming a face twice still compares equal to the face set of a
// surface.
std::set<int> ids_of(const std::vector<DequeFace*>& faces) {
  std::set<int> ids;
  for (const DequeFace* f : faces) ids.insert(f->id);
  return ids;
}

// ---------------------------------------------------------------------------------------

TEST(FaceSurfaceReassignment, DetachOneFaceOfASharedSurfaceMovesItToANewFreeFormSurface) {
  DequeMesh mesh = stacked_cylinder();
  label_mantle(mesh);
  DequeFace& f = face(mesh, 3);
  DequeFace& other = face(mesh, 9);
  f.partner = other.id;
  other.partner = f.id;
  // The count before the call is also the index the appended record must get, since records are
  // found by their position: 3 surfaces before, so the new one is number 3.
  const std::size_t before = mesh.m_surfaces.size();

  f.detach_to_free_form_surface(mesh);

  ASSERT_EQ(mesh.m_surfaces.size(), before + 1);
  const BrepSurfaceData& added = mesh.m_surfaces.back();
  EXPECT_EQ(added.index, static_cast<int>(before));
  EXPECT_EQ(added.type, Freeform);
  EXPECT_EQ(added.faces, std::set<int>{3});
  EXPECT_EQ(added.origin, Vec3());
  EXPECT_EQ(added.axis, Vec3());
  EXPECT_EQ(added.radius, 0.0);
  // The mantle had 0.5 here: the geometry starts from zero, while the bookkeeping below is copied
  // from the old surface.
  EXPECT_EQ(added.second_radius, 0.0);
  EXPECT_EQ(added.attribute, 11);
  EXPECT_EQ(added.component, 12);
  EXPECT_EQ(added.part, 13);
  EXPECT_EQ(added.local_index, 14);
  EXPECT_EQ(added.net, 15);
  EXPECT_EQ(added.source_ids, (std::set<int>{21, 22}));
  EXPECT_EQ(f.surface, added.index);
  EXPECT_EQ(f.surface_type, Freeform);
  EXPECT_EQ(f.partner, -1);
  // The partner link runs both ways, so detaching face 3 must also clear it on face 9, which would
  // otherwise still point back.
  EXPECT_EQ(other.partner, -1);
  // The old surface keeps its kind and its other faces.
  EXPECT_EQ(mesh.m_surfaces[kMantle].type, Cylinder);
  EXPECT_EQ(mesh.m_surfaces[kMantle].faces.count(3), 0u);
  // Twelve mantle faces less the detached one.
  EXPECT_EQ(mesh.m_surfaces[kMantle].faces.size(), 11u);
  expect_consistent(mesh);
}

TEST(FaceSurfaceReassignment, DetachTheLastFaceRetypesItsSurface) {
  DequeMesh mesh = stacked_cylinder();
  DequeFace& cap = face(mesh, 1);  // alone on plane surface 1
  const std::size_t before = mesh.m_surfaces.size();
  cap.detach_to_free_form_surface(mesh);
  // Nothing is appended, because a new record would leave surface 1 behind with no faces.
  EXPECT_EQ(mesh.m_surfaces.size(), before);
  EXPECT_EQ(mesh.m_surfaces[1].type, Freeform);
  EXPECT_EQ(mesh.m_surfaces[1].faces, std::set<int>{1});
  EXPECT_EQ(cap.surface, 1);
  EXPECT_EQ(cap.surface_type, Freeform);
  expect_consistent(mesh);
}

// The inner loop blocks only the change of surface; the partner link is still cleared on both
// sides.
TEST(FaceSurfaceReassignment, DetachKeepsAFaceWithAnInnerLoopOnItsSurface) {
  DequeMesh mesh = built(make_square_hole_plate());
  DequeFace& top = face(mesh, 0);
  ASSERT_EQ(top.inner_loops.size(), 1u);
  DequeFace& bottom = face(mesh, 1);
  top.partner = bottom.id;
  bottom.partner = top.id;
  const int surface = top.surface;
  // Copied by value before the call, so that the later comparison does not read a type the call
  // has changed.
  const SurfaceType type = mesh.m_surfaces[static_cast<std::size_t>(surface)].type;
  const std::size_t before = mesh.m_surfaces.size();

  top.detach_to_free_form_surface(mesh);

  EXPECT_EQ(top.partner, -1);
  EXPECT_EQ(bottom.partner, -1);
  EXPECT_EQ(top.surface, surface);
  EXPECT_EQ(top.surface_type, type);
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(surface)].type, type);
  EXPECT_EQ(mesh.m_surfaces.size(), before);
  expect_consistent(mesh);
}

TEST(FaceSurfaceReassignment, DetachedFacesOfOneSurfaceGetOneSurfaceEach) {
  DequeMesh mesh = stacked_cylinder(1);  // six mantle faces 2..7
  // Each call takes one face off the mantle, from six down to one, and appends one record: 3 + 5 =
  // 8 surfaces.
  for (int id : {2, 3, 4, 5, 6}) face(mesh, id).detach_to_free_form_surface(mesh);
  // Five new surfaces; the sixth face is then the last one on the cylinder, which turns
  // free-form itself.
  EXPECT_EQ(mesh.m_surfaces.size(), 8u);
  face(mesh, 7).detach_to_free_form_surface(mesh);
  EXPECT_EQ(mesh.m_surfaces.size(), 8u);
  EXPECT_EQ(mesh.m_surfaces[kMantle].type, Freeform);
  EXPECT_EQ(mesh.m_surfaces[kMantle].faces, std::set<int>{7});
  expect_consistent(mesh);
}

TEST(FaceSurfaceReassignment, MoveFacesToFreeFormSurface) {
  const struct {
    std::string name;
    std::vector<int> faces;      // listed faces (mantle faces are 2..13)
    bool retyped;                // the mantle itself became free-form
    // Where the mantle is retyped, its faces stay listed on it, so this is the full set and not an
    // empty one.
    std::set<int> left_on_mantle;
  } cases[] = {
      {"some faces", {4, 2, 9}, false, {3, 5, 6, 7, 8, 10, 11, 12, 13}},
      {"one face", {13}, false, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"all faces", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, true,
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      // As many entries as the surface has faces, but not all of its faces: a new surface.
      {"repeated face", {2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false, {13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh = stacked_cylinder();
    label_mantle(mesh);
    std::vector<DequeFace*> list;
    for (int id : c.faces) list.push_back(&face(mesh, id));
    // The call empties the list it is given, so the faces are kept here for the checks after it.
    const std::vector<DequeFace*> moved = list;
    const std::size_t before = mesh.m_surfaces.size();

    mesh.move_faces_to_free_form_surface(list);

    EXPECT_TRUE(list.empty());
    EXPECT_EQ(mesh.m_surfaces[kMantle].faces, c.left_on_mantle);
    if (c.retyped) {
      EXPECT_EQ(mesh.m_surfaces.size(), before);
      EXPECT_EQ(mesh.m_surfaces[kMantle].type, Freeform);
    } else {
      ASSERT_EQ(mesh.m_surfaces.size(), before + 1);
      const BrepSurfaceData& added = mesh.m_surfaces.back();
      EXPECT_EQ(added.type, Freeform);
      // For the repeated face, 12 entries reduce to the 11 ids 2 to 12, which leaves 13 on the
      // mantle.
      EXPECT_EQ(added.faces, ids_of(moved));
      EXPECT_EQ(added.attribute, 11);
      EXPECT_EQ(added.net, 15);
      EXPECT_EQ(added.source_ids, (std::set<int>{21, 22}));
      EXPECT_EQ(added.radius, 0.0);
      EXPECT_EQ(mesh.m_surfaces[kMantle].type, Cylinder);
      for (const DequeFace* f : moved) EXPECT_EQ(f->surface, added.index);
    }
    for (const DequeFace* f : moved) EXPECT_EQ(f->surface_type, Freeform);
    expect_consistent(mesh);
  }
}

// Unlike detaching a single face, moving a list leaves the partner links alone.
TEST(FaceSurfaceReassignment, MoveFacesKeepsPartnersAndIgnoresAnEmptyList) {
  DequeMesh mesh = stacked_cylinder();
  face(mesh, 2).partner = 8;
  face(mesh, 8).partner = 2;
  std::vector<DequeFace*> none;
  const std::size_t before = mesh.m_surfaces.size();
  mesh.move_faces_to_free_form_surface(none);
  EXPECT_EQ(mesh.m_surfaces.size(), before);
  std::vector<DequeFace*> list{&face(mesh, 2)};
  mesh.move_faces_to_free_form_surface(list);
  EXPECT_EQ(face(mesh, 2).partner, 8);
  EXPECT_EQ(face(mesh, 8).partner, 2);
}

TEST(FaceSurfaceReassignment, MoveToNewPlaneFromASharedSurface) {
  DequeMesh mesh = stacked_cylinder();
  label_mantle(mesh);
  // Set on the old surface so that the false expected of the new plane shows a reset and not an
  // inherited default.
  mesh.m_surfaces[kMantle].reversed = true;
  DequeFace& f = face(mesh, 2);  // quad 0 -> 1 -> 7 -> 6
  f.normal = Vec3(0, 0, 1);      // stale: recomputed by the move
  const std::size_t before = mesh.m_surfaces.size();

  f.move_to_new_plane(mesh);

  // Computed from the loop itself, so it does not depend on the stale stored normal.
  const Vec3 expected_normal = loop_normal(*f.first);
  EXPECT_NEAR((f.normal - expected_normal).length(), 0.0, 1e-12);
  // The middle of that facet lies at 30 degrees, so x is about cos 30 = 0.87, while the stale
  // normal had x = 0.
  EXPECT_GT(f.normal.x, 0.5);  // facet between +x and 60 degrees, facing outwards
  EXPECT_EQ(f.surface_type, Plane);
  ASSERT_EQ(mesh.m_surfaces.size(), before + 1);
  const BrepSurfaceData& plane = mesh.m_surfaces.back();
  EXPECT_EQ(plane.index, static_cast<int>(before));
  EXPECT_EQ(f.surface, plane.index);
  EXPECT_EQ(plane.type, Plane);
  EXPECT_EQ(plane.origin, f.first->origin->position);
  // Compared exactly: the axis must be the recomputed normal, so the face normal has to be renewed
  // before the plane is filled in.
  EXPECT_EQ(plane.axis, f.normal);
  EXPECT_EQ(plane.faces, std::set<int>{2});
  EXPECT_EQ(plane.attribute, 11);
  EXPECT_EQ(plane.component, 12);
  EXPECT_EQ(plane.part, 13);
  EXPECT_EQ(plane.local_index, 14);
  EXPECT_EQ(plane.net, 15);
  EXPECT_EQ(plane.reference, Vec3(7, 8, 9));
  // The source ids are not carried over to a plane, whereas a free-form surface inherits them.
  EXPECT_TRUE(plane.source_ids.empty());
  EXPECT_FALSE(plane.reversed);
  EXPECT_EQ(plane.radius, 0.0);
  EXPECT_EQ(mesh.m_surfaces[kMantle].faces.count(2), 0u);
  EXPECT_EQ(mesh.m_surfaces[kMantle].type, Cylinder);
  expect_consistent(mesh);
}

TEST(FaceSurfaceReassignment, MoveToNewPlaneOfTheLastFaceTurnsItsSurfaceIntoThePlane) {
  DequeMesh mesh = stacked_cylinder(1);
  // Five planes are appended, which leaves face 7 alone on the mantle record.
  for (int id : {2, 3, 4, 5, 6}) face(mesh, id).move_to_new_plane(mesh);
  const std::size_t before = mesh.m_surfaces.size();
  DequeFace& last = face(mesh, 7);
  last.move_to_new_plane(mesh);
  EXPECT_EQ(mesh.m_surfaces.size(), before);
  const BrepSurfaceData& s = mesh.m_surfaces[kMantle];
  EXPECT_EQ(s.type, Plane);
  EXPECT_EQ(s.origin, last.first->origin->position);
  EXPECT_EQ(s.axis, last.normal);
  EXPECT_EQ(s.faces, std::set<int>{7});
  // The face keeps its surface index; only the record behind it changes from cylinder to plane.
  EXPECT_EQ(last.surface, kMantle);
  EXPECT_EQ(last.surface_type, Plane);
  expect_consistent(mesh);
}

TEST(FaceSurfaceReassignment, FaceWithoutASurfaceRecord) {
  // One index below the range and one past the 3 records; both must count as having no record.
  for (int index : {-1, 99}) {
    SCOPED_TRACE(index);
    DequeMesh mesh = stacked_cylinder();
    const std::size_t before = mesh.m_surfaces.size();
    DequeFace& f = face(mesh, 3);
    // Taken out of the mantle's set as well, so that no record lists a face that names another
    // surface.
    mesh.m_surfaces[kMantle].faces.erase(3);
    f.surface = index;
    f.partner = 9;
    face(mesh, 9).partner = 3;
    // Detaching clears the partners and touches no record.
    f.detach_to_free_form_surface(mesh);
    EXPECT_EQ(f.partner, -1);
    EXPECT_EQ(face(mesh, 9).partner, -1);
    EXPECT_EQ(f.surface, index);
    EXPECT_EQ(mesh.m_surfaces.size(), before);
    // A list led by it is emptied without changes.
    std::vector<DequeFace*> list{&f, &face(mesh, 4)};
    // The first face decides which surface the list is taken from, so face 4 stays on the cylinder
    // although its own record is valid.
    mesh.move_faces_to_free_form_surface(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(mesh.m_surfaces.size(), before);
    EXPECT_EQ(face(mesh, 4).surface_type, Cylinder);
    // A new plane gets a record of its own with the face's bookkeeping.
    f.attribute = 5;
    // With no old record to copy from, the attribute 5 can only come from the face.
    f.move_to_new_plane(mesh);
    ASSERT_EQ(mesh.m_surfaces.size(), before + 1);
    const BrepSurfaceData& plane = mesh.m_surfaces.back();
    EXPECT_EQ(f.surface, plane.index);
    EXPECT_EQ(plane.type, Plane);
    EXPECT_EQ(plane.attribute, 5);
    EXPECT_EQ(plane.faces, std::set<int>{3});
    expect_consistent(mesh);
  }
}

TEST(FaceSurfaceReassignment, PruneFaceSet) {
  DequeMesh mesh = stacked_cylinder();
  BrepSurfaceData& mantle = mesh.m_surfaces[kMantle];
  mesh.m_deleted_faces.insert(4);  // deleted
  // Only the face's own index changes; the mantle still lists 5, and pruning has to notice the
  // mismatch.
  face(mesh, 5).surface = 1;       // now on another surface
  mantle.faces.insert(0);          // a cap: on surface 0
  mantle.faces.insert(99);         // names no face
  // Below the valid ids, as 99 is above them: the mesh has 14 faces, 0 to 13.
  mantle.faces.insert(-3);
  mantle.prune_face_set(mesh);
  // Of the original 2 to 13, the deleted 4 and the reassigned 5 go, and so do the added 0, 99 and
  // -3.
  EXPECT_EQ(mantle.faces, (std::set<int>{2, 3, 6, 7, 8, 9, 10, 11, 12, 13}));
  // A consistent set stays as it is.
  BrepSurfaceData& top = mesh.m_surfaces[1];
  top.prune_face_set(mesh);
  // Face 5 names surface 1 by now but is not in its set: pruning removes ids and does not add
  // missing ones.
  EXPECT_EQ(top.faces, std::set<int>{1});
}

}  // namespace
