// Cylinder pair table: pairing of shafts and bores, unification of groups, pair popping and
// upkeep while faces move between surfaces.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

using Pair = std::pair<int, int>;

// The table keeps working on this mesh after construction: unify_groups takes no mesh and still
// rewrites its surfaces. So the mesh has to outlive the table, and each test declares its Built
// first.
struct Built {
  DequeMesh mesh;
  PinInBore ids;
};

// A 16-facet pin of radius 1 over [pin_z0, pin_z1] in a bore of radius 1 over [2, 8].
void build(Built& b, double pin_z0, double pin_z1, int facets = 16) {
  b.ids = build_pin_in_bore(make_pin(facets, 1.0, pin_z0, pin_z1),
                            make_bored_block(facets, 1.0, 2.0, 8.0), b.mesh);
}

TEST(CylinderPairTable, PairsAPinWithItsBoreWhenTheirRangesMeet) {
  struct Case {
    std::string name;
    double pin_z0, pin_z1;
    bool paired;
  };
  // The end gaps of 0.0005 and 0.002 bracket the axial slack: a pin ending at 1.9995 still meets a
  // bore starting at 2, one ending at 1.998 does not. The same holds beyond the far end at 8.
  const std::vector<Case> cases = {
      {"pin through the bore", 0.0, 10.0, true},
      {"pin inside the bore", 3.0, 7.0, true},
      {"ends 0.0005 before the bore", -5.0, 2.0 - 0.0005, true},
      {"ends 0.002 before the bore", -5.0, 2.0 - 0.002, false},
      {"starts 0.0005 after the bore", 8.0005, 12.0, true},
      {"starts 0.002 after the bore", 8.002, 12.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    build(b, c.pin_z0, c.pin_z1);
    CylinderPairTable table(b.mesh);
    ASSERT_EQ(table.has_entries(), c.paired);
    if (!c.paired) {
      // Popping from a table that never had an entry is allowed and gives an empty optional.
      EXPECT_FALSE(table.pop_pair().has_value());
      continue;
    }
    ASSERT_EQ(table.entries().size(), 2u);
    const CylinderPairTable::Entry* pin = table.find_entry(b.ids.pin_mantle);
    const CylinderPairTable::Entry* bore = table.find_entry(b.ids.bore);
    // find_entry gives a null pointer for a surface without an entry, so this must stop the test
    // before the pointers are read.
    ASSERT_TRUE(pin && bore);
    EXPECT_EQ(pin->partners, std::set<int>{b.ids.bore});
    EXPECT_EQ(bore->partners, std::set<int>{b.ids.pin_mantle});
    EXPECT_NEAR(pin->axial_min, c.pin_z0, 1e-12);
    EXPECT_NEAR(pin->axial_max, c.pin_z1, 1e-12);
    // Both ranges are measured in the shared frame, which is what makes them comparable: 2 to 8
    // here against the pin's own z values above.
    EXPECT_NEAR(bore->axial_min, 2.0, 1e-12);
    EXPECT_NEAR(bore->axial_max, 8.0, 1e-12);
    // The bore came second and took the pin's frame.
    EXPECT_EQ(bore->frame, pin->frame);
    EXPECT_EQ(table.pop_pair(), Pair(b.ids.pin_mantle, b.ids.bore));
  }
}

// Rows of a rotation applied to points and surface directions.
struct Rotation {
  // The rows must stay orthonormal and right-handed. Lengths then survive, so radii and gaps keep
  // their meaning against the tolerances, and faces are not turned inside out. The default is the
  // identity.
  Vec3 r0{1, 0, 0}, r1{0, 1, 0}, r2{0, 0, 1};
  Vec3 apply(const Vec3& p) const {
    return Vec3(Vec3::dot(r0, p), Vec3::dot(r1, p), Vec3::dot(r2, p));
  }
};

// Works on its own copy of the body. Points and surface records have to turn together, or the
// records would no longer describe the faces; the radius needs no change under a rotation.
LoopSolid rotated(LoopSolid body, const Rotation& r) {
  for (Vec3& p : body.points) p = r.apply(p);
  for (AnalyticalSurfaceData& s : body.surfaces) {
    // The rotation is about the world origin with no shift, so one function serves for positions
    // and for directions.
    s.origin = r.apply(s.origin);
    s.axis = r.apply(s.axis);
  }
  return body;
}

TEST(CylinderPairTable, PairsAlongEveryAxisAndObliqueAxes) {
  const double c = std::cos(0.5), s = std::sin(0.5);
  const double c2 = std::cos(0.3), s2 = std::sin(0.3);
  // About y by 0.5, then about z by 0.3.
  Rotation oblique;
  // The third column is where the z axis lands, about (0.458, 0.142, 0.878). No component is zero,
  // so the cylinder axis lines up with no coordinate axis or plane.
  oblique.r0 = Vec3(c2 * c, -s2, c2 * s);
  oblique.r1 = Vec3(s2 * c, c2, s2 * s);
  oblique.r2 = Vec3(-s, 0, c);
  struct Case {
    std::string name;
    Rotation rotation;
    double pin_z1;
    bool paired;
  };
  // The first two rotations only permute coordinates cyclically: (x, y, z) becomes (z, x, y) or
  // (y, z, x), which carries the z axis to x or to y without mirroring. The last two repeat the
  // end-gap check off the coordinate axes.
  const std::vector<Case> cases = {
      {"along x", {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, 10.0, true},
      {"along y", {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, 10.0, true},
      {"oblique", oblique, 10.0, true},
      {"oblique, 0.0005 short", oblique, 2.0 - 0.0005, true},
      {"oblique, 0.002 short", oblique, 2.0 - 0.002, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Built b;
    b.ids = build_pin_in_bore(rotated(make_pin(16, 1.0, -5.0, k.pin_z1), k.rotation),
                              rotated(make_bored_block(16, 1.0, 2.0, 8.0), k.rotation), b.mesh);
    const CylinderPairTable table(b.mesh);
    ASSERT_EQ(table.has_entries(), k.paired);
    if (!k.paired) continue;
    const CylinderPairTable::Entry* pin = table.find_entry(b.ids.pin_mantle);
    const CylinderPairTable::Entry* bore = table.find_entry(b.ids.bore);
    ASSERT_TRUE(pin && bore);
    EXPECT_EQ(bore->partners, std::set<int>{b.ids.pin_mantle});
    // The limits equal the unrotated numbers because they are taken along the cylinder axis, not
    // along world z. The tolerance is wider than in the unrotated test, since the rotation adds
    // rounding.
    EXPECT_NEAR(pin->axial_min, -5.0, 1e-9);
    EXPECT_NEAR(pin->axial_max, k.pin_z1, 1e-9);
    EXPECT_NEAR(bore->axial_min, 2.0, 1e-9);
    EXPECT_NEAR(bore->axial_max, 8.0, 1e-9);
  }
}

TEST(CylinderPairTable, LeavesOutCylindersThatDoNotFaceEachOther) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&, const PinInBore&)> change;
  };
  // Each case spoils one property of a bore that would otherwise pair with the pin. Only the
  // surface record changes; the vertices stay where they were, so the overlap along the axis is
  // not what refuses the pair.
  const std::vector<Case> cases = {
      {"same orientation",
       [](DequeMesh& m, const PinInBore& ids) { m.m_surfaces[ids.bore].reversed = true; }},
      {"other radius",
       [](DequeMesh& m, const PinInBore& ids) { m.m_surfaces[ids.bore].radius = 1.002; }},
      {"shifted axis",
       [](DequeMesh& m, const PinInBore& ids) { m.m_surfaces[ids.bore].origin.x = 0.002; }},
      {"tilted axis",
       [](DequeMesh& m, const PinInBore& ids) {
         // At z = 8 this tilt moves the axis sideways by only 0.0008, less than the 0.002 shift of
         // the case before, and it must still be enough to keep the two apart.
         m.m_surfaces[ids.bore].axis = Vec3(0.0001, 0, 1).normalized();
       }},
      {"bore without faces",
       [](DequeMesh& m, const PinInBore& ids) { m.m_surfaces[ids.bore].faces.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    build(b, 0.0, 10.0);
    // The change has to come before the table is constructed, as pairing happens in the
    // constructor.
    c.change(b.mesh, b.ids);
    const CylinderPairTable table(b.mesh);
    EXPECT_FALSE(table.has_entries());
  }
}

TEST(CylinderPairTable, CoincideTestUsesItsTolerancesAsWritten) {
  AnalyticalSurfaceData x;
  x.type = Cylinder;
  x.origin = Vec3(0, 0, 0);
  x.axis = Vec3(0, 0, 1);
  x.radius = 1.0;
  AnalyticalSurfaceData y = x;
  y.axis = Vec3(0, 0, -1);
  EXPECT_TRUE(CylinderPairTable::cylinders_coincide(x, y));  // opposite axis sense
  y.radius = 1.00099999;
  EXPECT_TRUE(CylinderPairTable::cylinders_coincide(x, y));
  // The limit itself counts as outside. In doubles 1.001 - 1.0 comes out slightly below 0.001, so
  // testing that plain difference with < would accept this pair; keep this in mind when rewriting
  // the comparison.
  y.radius = 1.001;
  EXPECT_FALSE(CylinderPairTable::cylinders_coincide(x, y));
  // The radius goes back to an exact match so that the origin alone decides the next two checks.
  y.radius = 1.0;
  // The 50 along the axis does not count: only the distance across the axis, 0.00099999, is held
  // against the limit.
  y.origin = Vec3(0.00099999, 0, 50);
  EXPECT_TRUE(CylinderPairTable::cylinders_coincide(x, y));
  y.origin = Vec3(0.001, 0, 50);
  EXPECT_FALSE(CylinderPairTable::cylinders_coincide(x, y));
}

TEST(CylinderPairTable, DigitCountsFavourShortValues) {
  // What counts is decimal places, not significant digits: 12.5 gives 1 just as 2.5 does, 0.25
  // gives 2 and 1e-7 gives 7. Zero still counts as 1, and 1/3, which never ends, gives 15.
  const std::vector<std::pair<double, int>> cases = {
      {0.0, 1}, {2.5, 1}, {12.5, 1}, {-0.3, 1}, {-2.4999999999, 1}, {0.25, 2}, {1e-7, 7},
      {1.0 / 3.0, 15}};
  for (const auto& [x, digits] : cases) {
    EXPECT_EQ(CylinderPairTable::digit_count(x), digits) << x;
  }
  EXPECT_GT(CylinderPairTable::digit_count(2.4999999999), 9);
  // A vector's count is the sum over its components, here 1 + 1 + 1.
  EXPECT_EQ(CylinderPairTable::digit_count(Vec3(0, 0, 12.5)), 3);
  EXPECT_GT(CylinderPairTable::digit_count(Vec3(0.0000001, 0, 12.5000003)), 3);
}

TEST(CylinderPairTable, UnifyGivesTheGroupTheParametersWithFewestDigits) {
  struct Case {
    std::string name;
    double pin_radius, bore_radius;
    Vec3 pin_origin, bore_origin;
  };
  const Vec3 plain(0, 0, 12.5);
  const Vec3 noisy(0.0000001, 0, 12.5000003);
  // The noise, 1e-10 in the radius and about 3e-7 in the origin, is far below the coincide
  // tolerances, so the two still form one group. Swapping the noisy side shows that the choice
  // does not depend on which surface comes first.
  const std::vector<Case> cases = {
      {"pin noisy", 2.4999999999, 2.5, noisy, plain},
      {"bore noisy", 2.5, 2.4999999999, plain, noisy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    b.ids = build_pin_in_bore(make_pin(16, 2.5, 0.0, 10.0),
                              make_bored_block(16, 2.5, 2.0, 8.0), b.mesh);
    // The solids are built with the exact radius and the noise is written into the records
    // afterwards, before the table reads them.
    b.mesh.m_surfaces[b.ids.pin_mantle].radius = c.pin_radius;
    b.mesh.m_surfaces[b.ids.pin_mantle].origin = c.pin_origin;
    b.mesh.m_surfaces[b.ids.bore].radius = c.bore_radius;
    b.mesh.m_surfaces[b.ids.bore].origin = c.bore_origin;
    CylinderPairTable table(b.mesh);
    ASSERT_TRUE(table.has_entries());
    EXPECT_TRUE(table.unify_groups());
    for (int id : {b.ids.pin_mantle, b.ids.bore}) {
      const BrepSurfaceData& s = b.mesh.m_surfaces[static_cast<std::size_t>(id)];
      // Exact equality is intended: the group takes over one member's values as they are. An
      // average would give 2.49999999995 and fail.
      EXPECT_EQ(s.radius, 2.5);
      EXPECT_EQ(s.origin, plain);
      EXPECT_EQ(s.axis, Vec3(0, 0, 1));
    }
  }
}

TEST(CylinderPairTable, PopPairAnswersNoneOnceEveryPairIsErased) {
  Built b;
  build(b, 0.0, 10.0);
  CylinderPairTable table(b.mesh);
  ASSERT_EQ(table.pop_pair(), Pair(b.ids.pin_mantle, b.ids.bore));
  // The ids are given in the opposite order to the popped pair. Erasing must clear the link on
  // both sides, or the next pop would find it again from the other surface.
  table.erase_pair(b.ids.bore, b.ids.pin_mantle);
  table.erase_pair(b.ids.bore, 999);  // a missing entry is left alone
  // Erasing the last pair leaves the entries in place without partners; it is the following pop
  // that finds nothing and clears them. has_entries therefore does not promise that a pair is
  // left.
  EXPECT_TRUE(table.has_entries());
  EXPECT_FALSE(table.pop_pair().has_value());
  EXPECT_FALSE(table.has_entries());
}

TEST(CylinderPairTable, RefreshDropsASurfaceWhoseFacesWereRemoved) {
  Built b;
  build(b, 0.0, 10.0);
  CylinderPairTable table(b.mesh);
  BrepSurfaceData& pin = b.mesh.m_surfaces[b.ids.pin_mantle];
  pin.faces.clear();
  // The table does not notice mesh edits by itself. The caller changes the surface first and then
  // refreshes it, and the refresh also reaches the entries of its partners.
  table.refresh_surface(pin);
  // The bore lost its only partner and goes with it.
  EXPECT_EQ(table.find_entry(b.ids.pin_mantle), nullptr);
  EXPECT_EQ(table.find_entry(b.ids.bore), nullptr);
  EXPECT_FALSE(table.has_entries());
}

TEST(CylinderPairTable, RefreshUnpairsSurfacesThatNoLongerOverlap) {
  Built b;
  build(b, 0.0, 10.0);
  CylinderPairTable table(b.mesh);
  // The pin's vertices slide below the bore: its range becomes [-20, -10].
  for (DequeVertex& v : b.mesh.m_vertices) {
    // The pin's two rings of 16 vertices come first in the mesh, so ids 0 to 31 are the pin and
    // the block stays put.
    if (v.id < 2 * 16) v.position.z -= 20.0;
  }
  table.refresh_surface(b.mesh.m_surfaces[b.ids.pin_mantle]);
  EXPECT_FALSE(table.has_entries());
}

TEST(CylinderPairTable, SiblingSurfaceTakesTheFrameAndOverlappingPartners) {
  Built b;
  build(b, 0.0, 10.0);
  CylinderPairTable table(b.mesh);
  BrepSurfaceData& pin = b.mesh.m_surfaces[b.ids.pin_mantle];
  // The reference to the pin is used again after this call, which relies on m_surfaces keeping
  // references valid while it grows, as a std::deque does when appending.
  const int sibling = b.mesh.add_surface_copy(pin);
  BrepSurfaceData& copy = b.mesh.m_surfaces[static_cast<std::size_t>(sibling)];
  // The copy starts with the pin's faces. They are cleared so that each face moved below belongs
  // to one surface only, with both face sets and the face's own surface index in agreement.
  copy.faces.clear();
  for (int f : {0, 1, 2}) {
    pin.faces.erase(f);
    copy.faces.insert(f);
    b.mesh.m_faces[static_cast<std::size_t>(f)].surface = sibling;
  }
  // The sibling inherits from the pin's entry, so it is added while that entry exists, before the
  // pin is refreshed.
  table.add_sibling_surface(copy, b.ids.pin_mantle);
  table.refresh_surface(pin);
  const CylinderPairTable::Entry* s = table.find_entry(sibling);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->frame, table.find_entry(b.ids.pin_mantle)->frame);
  EXPECT_EQ(s->partners, std::set<int>{b.ids.bore});
  // Partnership is kept on both sides: the bore must list the sibling too.
  EXPECT_EQ(table.find_entry(b.ids.bore)->partners,
            (std::set<int>{b.ids.pin_mantle, sibling}));

  // Without an entry for the existing surface nothing happens.
  table.add_sibling_surface(b.mesh.m_surfaces[0], 777);
  EXPECT_EQ(table.find_entry(0), nullptr);

  // Detaching removes the sibling from its partner's set but leaves the bore's link to the pin
  // alone.
  table.detach_surface(copy);
  EXPECT_EQ(table.find_entry(b.ids.bore)->partners, std::set<int>{b.ids.pin_mantle});
}

TEST(CylinderPairTable, MayTouchOnlyAcrossFreeUnseparatedComponents) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&, const PinInBore&, NonContactPairs&)> change;
    bool touch;
  };
  const std::vector<Case> cases = {
      {"pin and bore", [](DequeMesh&, const PinInBore&, auto&) {}, true},
      {"same component",
       [](DequeMesh& m, const PinInBore& ids, auto&) { m.m_surfaces[ids.bore].component = 0; },
       false},
      {"plane", [](DequeMesh& m, const PinInBore& ids, auto&) { m.m_surfaces[ids.bore].type = Plane; },
       false},
      {"no faces",
       [](DequeMesh& m, const PinInBore& ids, auto&) { m.m_surfaces[ids.bore].faces.clear(); },
       false},
      {"first face partnered",
       [](DequeMesh& m, const PinInBore& ids, auto&) {
         // One partnered face, the first in the set, is enough to rule out the whole surface.
         m.m_faces[*m.m_surfaces[ids.pin_mantle].faces.begin()].partner = 5;
       },
       false},
      {"failed before",
       [](DequeMesh& m, const PinInBore& ids, auto&) {
         m.m_excluded_surface_pairs[ids.pin_mantle].insert(ids.bore);
       },
       false},
      {"failed the other way round only",
       [](DequeMesh& m, const PinInBore& ids, auto&) {
         // Exclusions are looked up under the first argument's id only, so the order in which the
         // two surfaces are passed matters.
         m.m_excluded_surface_pairs[ids.bore].insert(ids.pin_mantle);
       },
       true},
      {"separated", [](DequeMesh&, const PinInBore&, auto& sep) { sep.mark(0, 1); }, false},
      {"separated from another", [](DequeMesh&, const PinInBore&, auto& sep) { sep.mark(0, 2); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    build(b, 0.0, 10.0);
    // Separation is recorded between components, not surfaces: the pin belongs to component 0 and
    // the block to component 1, so marking 0 and 2 has no effect here.
    NonContactPairs separated;
    c.change(b.mesh, b.ids, separated);
    EXPECT_EQ(CylinderPairTable::cylinders_may_touch(b.mesh.m_surfaces[b.ids.pin_mantle],
                                                     b.mesh.m_surfaces[b.ids.bore], b.mesh,
                                                     separated),
              c.touch);
  }
  Built b;
  build(b, 0.0, 10.0);
  // A surface never touches itself, even with nothing marked as separated.
  EXPECT_FALSE(CylinderPairTable::cylinders_may_touch(b.mesh.m_surfaces[b.ids.bore],
                                                      b.mesh.m_surfaces[b.ids.bore], b.mesh, {}));
}

}  // namespace
