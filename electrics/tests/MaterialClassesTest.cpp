// Material groups by CTI, old standard-table lookups, export rounding and the material
// classes of the faces, half-edges and vertices of the combined mesh.

#include <gtest/gtest.h>

#include <optional>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "electrics/src/Materials/PrimitiveMaterialClasses.h"
#include "electrics/src/Materials/StandardTable.h"

using namespace KestElectrics;
using KestGeometry::KestMesh;
using KestGeometry::KestPartType;
using KestGeometry::Vec3;

// Each limit is probed from both sides: 174 is still IIIb and 175 already IIIa, 399 is IIIa and
// 400 is II, 599 is II and 600 is I, so the lower end of a class belongs to it. Values below 100,
// 0, -1 and a missing value all end in IIIb.
TEST(MaterialGroups, ClassOfCtiBounds) {
  struct Case {
    std::optional<int> cti;
    CtiClass cls;
  };
  for (const Case& k : {Case{-1, IIIb}, Case{0, IIIb}, Case{100, IIIb}, Case{174, IIIb},
                        Case{175, IIIa}, Case{399, IIIa}, Case{400, II}, Case{599, II},
                        Case{600, I}, Case{1000, I}, Case{std::nullopt, IIIb}}) {
    // The parentheses keep the conditional inside the message, since << binds tighter than ?:. A
    // missing CTI is printed as -999.
    EXPECT_EQ(cti_class_of_optional_value(k.cti), k.cls) << (k.cti ? *k.cti : -999);
    if (k.cti) EXPECT_EQ(cti_class_of_value(*k.cti), k.cls);
  }
}

TEST(MaterialGroups, NamesValuesAndIndices) {
  struct Case {
    int cls;
    const wchar_t* name;
    int cti;
    int value_index;
  };
  // The fallbacks for a class outside the four differ: -1 and 9 get the name and CTI of IIIb, but
  // value index 3, which is that of I.
  for (const Case& k : {Case{I, L"I", 600, 3}, Case{II, L"II", 400, 4}, Case{IIIa, L"IIIa", 175, 5},
                        Case{IIIb, L"IIIb", 100, 6}, Case{-1, L"IIIb", 100, 3},
                        Case{9, L"IIIb", 100, 3}}) {
    EXPECT_STREQ(cti_class_name(k.cls), k.name) << k.cls;
    EXPECT_EQ(cti_class_to_cti_value(k.cls), k.cti) << k.cls;
    EXPECT_EQ(cti_class_to_value_index(k.cls), k.value_index) << k.cls;
  }
  struct Back {
    int index;
    CtiClass cls;
  };
  // Indices 3 to 6 undo cti_class_to_value_index. An index just outside or far from that range, 7
  // or 0, gives I.
  for (const Back& k : {Back{3, I}, Back{4, II}, Back{5, IIIa}, Back{6, IIIb}, Back{0, I}, Back{7, I}}) {
    EXPECT_EQ(value_index_to_cti_class(k.index), k.cls) << k.index;
  }
  const auto& groups = default_material_groups();
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0], (deprecated::MaterialGroup{L"I", 600}));
  EXPECT_EQ(groups[3], (deprecated::MaterialGroup{L"IIIb", 100}));
  // Compares addresses, not contents: repeated calls must hand back the same list.
  EXPECT_EQ(&groups, &default_material_groups());
  EXPECT_EQ(material_group_of_class(IIIa), (deprecated::MaterialGroup{L"IIIa", 175}));
}

TEST(ExportRounding, DistancesAndVoltages) {
  struct Case {
    double in, out;
  };
  // Distances are rounded to three decimals and held within 0 to 1000: 2.0004 falls to 2.0, 2.0006
  // rises to 2.001, -3 becomes 0 and 2500 becomes 1000.
  for (const Case& k : {Case{2.0004, 2.0}, Case{2.0006, 2.001}, Case{-3.0, 0.0}, Case{2500.0, 1000.0},
                        Case{1000.0, 1000.0}}) {
    EXPECT_DOUBLE_EQ(round_distance_for_export(k.in), k.out) << k.in;
  }
  // Voltages are rounded to two decimals, with 0 as the least and 999999.99 as the largest result.
  // The input 230.005001 lies slightly above the half step, so the binary form of 230.005 cannot
  // decide the outcome.
  for (const Case& k : {Case{1e9, 999999.99}, Case{230.005001, 230.01}, Case{-0.5, 0.0},
                        Case{230.004, 230.0}}) {
    EXPECT_DOUBLE_EQ(round_voltage_for_export(k.in), k.out) << k.in;
  }
}

namespace {

// Clearance rows up to 50 V (0.04 mm) and 150 V (0.1 mm); creepage rows with the default
// material groups I, II, IIIa, IIIb.
deprecated::StandardTable sample_table() {
  deprecated::StandardTable t;
  // The upper ends of the rows are whole hundredths of a volt, so 5000 is 50 V.
  t.clearance_intervals = {{5000, 0.04}, {15000, 0.1}};
  t.reset_material_groups();
  // Each row holds its upper end, the groove width and one distance per material group, in the
  // order of the groups set above. The position of a distance is what ties it to its group.
  t.creepage_intervals = {{5000, 0.2, {{0.6}, {0.85}, {1.2}, {1.5}}},
                          {15000, 0.3, {{0.8}, {1.1}, {1.6}, {2.0}}}};
  return t;
}

}  // namespace

TEST(StandardTable, ClearanceAndGrooveByVoltage) {
  const deprecated::StandardTable t = sample_table();
  struct Case {
    double volts, clearance, groove;
  };
  // The upper end belongs to its row: 50.0 V reads the first row and 50.01 V the second. Above the
  // last row, 1000 V keeps the last values. Exactly 0 V gives 0, while -20 V gives the first row's
  // values.
  for (const Case& k : {Case{50.0, 0.04, 0.2}, Case{50.01, 0.1, 0.3}, Case{1000.0, 0.1, 0.3},
                        Case{0.0, 0.0, 0.0}, Case{-20.0, 0.04, 0.2}, Case{10.0, 0.04, 0.2}}) {
    EXPECT_DOUBLE_EQ(t.clearance_for_voltage(k.volts), k.clearance) << k.volts;
    EXPECT_DOUBLE_EQ(t.groove_width_for_voltage(k.volts), k.groove) << k.volts;
  }
  deprecated::StandardTable empty;
  EXPECT_EQ(empty.clearance_for_voltage(50.0), 0.0);
  EXPECT_EQ(empty.groove_width_for_voltage(50.0), 0.0);
}

TEST(StandardTable, CreepageByVoltageAndCti) {
  deprecated::StandardTable t = sample_table();
  struct Case {
    double volts;
    int cti;
    double distance;
  };
  // The voltage picks the row and the CTI the group: at 100 V the second row applies, 450 falls in
  // group II, and its second distance is 1.1. A CTI below the lowest group, such as 50 or -1,
  // takes the distance of IIIb.
  for (const Case& k : {Case{100.0, 450, 1.1}, Case{100.0, 600, 0.8}, Case{100.0, 175, 1.6},
                        Case{100.0, 100, 2.0}, Case{100.0, 50, 2.0}, Case{100.0, -1, 2.0},
                        Case{40.0, 400, 0.85}, Case{0.0, 600, 0.0}}) {
    EXPECT_DOUBLE_EQ(t.creepage_for_voltage_and_cti(k.volts, k.cti), k.distance)
        << k.volts << " V, CTI " << k.cti;
  }
  // Asking by class must agree with asking by a CTI of that class: II gives the same 1.1 as 450
  // above.
  EXPECT_DOUBLE_EQ(t.creepage_for_voltage(100.0, II), 1.1);
  EXPECT_DOUBLE_EQ(t.creepage_for_voltage(100.0, IIIb), 2.0);

  // A row listing fewer distances than the table has groups gives its largest distance for
  // the missing groups; a row without distances gives 0.
  t.creepage_intervals = {{15000, 0.3, {{0.8}, {1.1}}}};
  EXPECT_DOUBLE_EQ(t.creepage_for_voltage_and_cti(100.0, 600), 0.8);
  EXPECT_DOUBLE_EQ(t.creepage_for_voltage_and_cti(100.0, 175), 1.1);
  t.creepage_intervals = {{15000, 0.3, {}}};
  EXPECT_EQ(t.creepage_for_voltage_and_cti(100.0, 600), 0.0);

  // Restores the full rows first, so that the 0 below can come only from the missing groups.
  t = sample_table();
  t.material_groups.clear();
  EXPECT_EQ(t.creepage_for_voltage_and_cti(100.0, 600), 0.0);
}

// The groups end up empty, not back at the defaults. A table filled again after reset() therefore
// needs its groups too, since creepage lookups without them give 0.
TEST(StandardTable, ResetKeepsTheLocation) {
  deprecated::StandardTable t = sample_table();
  t.location = L"/tables/a.xlsx";
  t.name = L"A";
  t.info = L"i";
  t.version = 3;
  t.reset();
  EXPECT_EQ(t.location, L"/tables/a.xlsx");
  EXPECT_TRUE(t.name.empty());
  EXPECT_TRUE(t.info.empty());
  EXPECT_FALSE(t.valid);
  EXPECT_EQ(t.version, 0);
  EXPECT_TRUE(t.material_groups.empty());
  EXPECT_TRUE(t.clearance_intervals.empty());
  EXPECT_TRUE(t.creepage_intervals.empty());
}

namespace {

// Plate [0,10]x[0,10]x[0,1] (part 0) with the box [3,6]x[3,6]x[1,4] (part 1) standing on it;
// the plate's contact faces are partners of the box's bottom faces.
struct BoxOnPlate {
  KestMesh mesh = KestGeometryTest::compact_box_on_plate();

  // The type is stored on the part but the CTI on each of its faces, found by part number. Call
  // this before changing a face's part, and before building the classes from the mesh.
  void set(int part, KestPartType type, int cti) {
    mesh.m_parts[std::size_t(part)].type = type;
    for (auto& f : mesh.m_faces) {
      if (f.part == part) f.attribute = cti;
    }
  }
  // Averages the corners of the triangles, so a vertex shared by several triangles counts several
  // times. The result is no exact centroid, but it is enough to place a face inside or outside the
  // contact square.
  Vec3 center(const KestGeometry::kest_Face& f) const {
    Vec3 sum(0, 0, 0);
    int n = 0;
    for (const auto& t : f.triangles) {
      for (int v : t) sum = sum + mesh.m_vertices[std::size_t(v)].position, ++n;
    }
    return sum * (1.0 / n);
  }
  // Holds for both sides of the contact, as the plate's top and the box's bottom both lie at z =
  // 1.
  bool is_contact_face(const KestGeometry::kest_Face& f) const {
    const Vec3 c = center(f);
    return std::fabs(c.z - 1.0) < 1e-9 && c.x > 3 && c.x < 6 && c.y > 3 && c.y < 6;
  }
  // Returns the first match, or -1 if there is none. Several vertices can share a contact corner,
  // so such corners need a loop over all vertices instead.
  int vertex_at(const Vec3& p) const {
    for (const auto& v : mesh.m_vertices) {
      if ((v.position - p).length() < 1e-9) return v.id;
    }
    return -1;
  }
};

}  // namespace

// A contact face takes the larger of its own class and its partner's: II (3) on IIIb (5) gives 5
// on both sides. Two boards are the exception, where 1 against 1 becomes 0. A CTI of 0 or -1 on an
// ordinary part means no class here, although cti_class_of_value puts such values in IIIb.
TEST(PrimitiveMaterialClasses, FacesByPartTypeCtiAndPartner) {
  // Classes: -1 none, 0 board inner, 1 board outer or component, 2 + CtiClass otherwise.
  struct Case {
    const char* what;
    KestPartType plate_type;
    int plate_cti;
    KestPartType box_type;
    int box_cti;
    int plate_contact, plate_other, box_contact, box_other;
  };
  const KestPartType ecad = KestPartType::Ecad, comp = KestPartType::EcadComponent,
                     part = KestPartType::Default;
  for (const Case& k : {
           Case{"board on board", ecad, 250, ecad, 250, 0, 1, 0, 1},
           Case{"IIIa part on board", ecad, 250, part, 250, 4, 1, 4, 4},
           Case{"component on board", ecad, 250, comp, 250, 1, 1, 1, 1},
           Case{"conductor on board", ecad, 250, part, 0, 1, 1, 1, -1},
           Case{"unrated part on part", part, 700, part, -1, 2, 2, 2, -1},
           Case{"II on IIIb: the worse group wins", part, 100, part, 450, 5, 5, 5, 3},
           Case{"board on conductor", part, 0, ecad, 300, 1, -1, 1, 1},
           Case{"other board kind is rated by CTI", KestPartType::Ecad7, 600, part, 0, 2, 2, 2, -1},
       }) {
    BoxOnPlate f;
    f.set(0, k.plate_type, k.plate_cti);
    f.set(1, k.box_type, k.box_cti);
    const PrimitiveMaterialClasses classes(f.mesh);
    ASSERT_EQ(classes.faces.size(), f.mesh.m_faces.size());
    int contact_faces = 0;
    for (const auto& face : f.mesh.m_faces) {
      const bool contact = f.is_contact_face(face);
      contact_faces += contact;
      const int expected = face.part == 1 ? (contact ? k.box_contact : k.box_other)
                                          : (contact ? k.plate_contact : k.plate_other);
      EXPECT_EQ(classes.faces[std::size_t(face.id)], expected) << k.what << ", face " << face.id;
    }
    // Without a contact face the contact columns would pass unchecked.
    EXPECT_GT(contact_faces, 0) << k.what;
  }
}

TEST(PrimitiveMaterialClasses, EdgesFansAndVertices) {
  BoxOnPlate f;
  f.set(0, KestPartType::Ecad, 250);
  f.set(1, KestPartType::Default, 250);  // IIIa: 4; board outer faces: 1
  const PrimitiveMaterialClasses classes(f.mesh);
  ASSERT_EQ(classes.halfedges.size(), f.mesh.m_halfedges.size());
  ASSERT_EQ(classes.vertices.size(), f.mesh.m_vertices.size());

  // Each half-edge takes the larger class of its two faces.
  for (const auto& h : f.mesh.m_halfedges) {
    // Half-edges in a fan are left out here because more than two faces can meet there; they are
    // checked below.
    const int own = classes.faces[std::size_t(h.face->id)];
    const int across = classes.faces[std::size_t(h.twin->face->id)];
    if (h.edge_fan == -1) EXPECT_EQ(classes.halfedges[std::size_t(h.id)], std::max(own, across));
  }
  // Every half-edge of a fan takes the largest class over the fan: the contact outline, where
  // the board's outer top meets the IIIa box, is 4.
  ASSERT_FALSE(f.mesh.m_edge_fans.empty());
  for (const auto& fan : f.mesh.m_edge_fans) {
    for (const auto* h : fan) EXPECT_EQ(classes.halfedges[std::size_t(h->id)], 4);
  }
  // Vertices: the largest class around them.
  struct Case {
    Vec3 at;
    int cls;
  };
  // The first two points are plate corners away from the box and see only board faces, 1. The last
  // is a top corner of the box, 4.
  for (const Case& k : {Case{Vec3(0, 0, 0), 1}, Case{Vec3(10, 10, 1), 1}, Case{Vec3(6, 6, 4), 4}}) {
    const int v = f.vertex_at(k.at);
    ASSERT_GE(v, 0);
    EXPECT_EQ(classes.vertices[std::size_t(v)], k.cls) << k.at.x << "," << k.at.y << "," << k.at.z;
  }
  // Both coincident vertices at a contact corner see the box.
  int corners = 0;
  for (const auto& v : f.mesh.m_vertices) {
    if ((v.position - Vec3(3, 3, 1)).length() < 1e-9) {
      ++corners;
      EXPECT_EQ(classes.vertices[std::size_t(v.id)], 4);
    }
  }
  EXPECT_GE(corners, 1);
}

TEST(PrimitiveMaterialClasses, EmptyMesh) {
  const KestMesh mesh(0);
  const PrimitiveMaterialClasses classes(mesh);
  EXPECT_TRUE(classes.faces.empty());
  EXPECT_TRUE(classes.halfedges.empty());
  EXPECT_TRUE(classes.vertices.empty());
}

TEST(PrimitiveMaterialClasses, FacesWithoutValidPartOrPartner) {
  BoxOnPlate f;
  // With CTI 450 on both parts every valid rating is 3, so a partner cannot hide a wrong result.
  // set() has to come first because it finds faces by the part numbers overwritten below.
  f.set(0, KestPartType::Default, 450);
  f.set(1, KestPartType::Default, 450);
  f.mesh.m_faces[0].part = -1;        // rated by its CTI like an ordinary part
  f.mesh.m_faces[1].part = 1000;
  f.mesh.m_faces[2].partner = 100000;  // names no face: ignored
  const PrimitiveMaterialClasses classes(f.mesh);
  EXPECT_EQ(classes.faces[0], 3);
  EXPECT_EQ(classes.faces[1], 3);
  EXPECT_EQ(classes.faces[2], 3);
}
