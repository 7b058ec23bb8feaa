/*
 * Checks how the domain block of an old session is read, from its nets and groups to its virtual
 * nets. The test writer turns a list of domain records into bytes for a chosen version, and the
 * reader fills a session from them that already has a mesh and conductive elements, since stored
 * indices are checked against these. A good read returns -1; a failed one returns a code above the
 * base passed in. The tests cover the version boundaries, the voltages with special meanings, and
 * damaged or shortened input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>

#include "LegacyFileWriter.h"
#include "QuorlitexCore/src/IO/LegacyMeshData.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using QuorlitexCoreTest::LegacyBytes;
using QuorlitexCoreTest::LegacyDomain;
using QuorlitexCoreTest::LegacyNetRecord;

namespace {

// Error codes are counted from this base, so a failure shows as a result greater than it.
constexpr int kDomainsTestBase = 1300;

// Outcome of one read. The session sits behind a pointer, so moving this struct does not move the
// session, and the nets' references to its conductive elements stay valid.
struct DomainsRead {
  std::unique_ptr<QXS2_Session> target = std::make_unique<QXS2_Session>(create_session());
  std::vector<int> values;
  int result = 0;
  std::uint64_t left = 0;
  Session& session() { return *target->session; }
};

// A session with a combined mesh of six faces (face f with the normal (0, 0, f)), three
// surfaces and four conductive elements.
DomainsRead read_domains_bytes(const std::string& bytes, int version, int state = 3,
                               const LegacyCheckpoint& checkpoint =
                                   [](const std::string&, int) { return false; }) {
  // The sizes set here are the limits the bad-index test relies on: faces 0 to 5, surfaces 0 to 2,
  // elements 0 to 3. They must be in place before the read, which resolves stored indices at once.
  DomainsRead r;
  KestGeometry::KestMesh& mesh = r.session().m_model;
  mesh.m_faces.resize(6);
  // The normals have length f rather than 1, so an offset along a normal shows up multiplied by f.
  for (int f = 0; f < 6; ++f) mesh.m_faces[f].normal = KestGeometry::Vec3(0, 0, f);
  mesh.m_surfaces.resize(3);
  r.session().m_conductive_element_data.elements.resize(4);
  std::istringstream s(bytes);
  LegacyInput in(s);
  r.result = read_legacy_domains(in, *r.target, version, state, r.values, checkpoint,
                                 kDomainsTestBase);
  // Taken before the stream goes out of scope. Zero means that the reader consumed exactly what
  // the writer produced, which a wrong field width for some version would upset.
  r.left = in.remaining();
  return r;
}

LegacyNetRecord net_record(const std::string& name, std::vector<int> elements, int group = -1) {
  LegacyNetRecord n;
  n.name = name;
  // Versions before 31 store this single number; later ones use the code and the separate voltages
  // below. Both are filled in so that one record serves every version, and the differing values
  // show which was read.
  n.old_voltage = 230;
  // 5 = 1 * 4 + 1: the remainder selects the flag, the quotient the kind of voltage.
  n.code = 5;  // potential, AC
  n.min = 100;
  n.rated = 23000;
  n.max = 40000;
  n.group = group;
  n.elements = std::move(elements);
  return n;
}

// The global domain and a box: groups "G" (members 0 and 1) and "Loose" (flag 0, listing
// net 2); one initial net, three current nets, one with a point and a plane virtual net and
// one with a cover net of a triangle.
std::vector<LegacyDomain> two_domains() {
  LegacyDomain global;
  global.name = "Global";
  // Sphere centre (1, 2, 3), with 16 as the squared radius, then the box corners (-1, -2, -3) and
  // (5, 6, 7). All differ, so a swapped field would be noticed.
  global.region = {1, 2, 3, 4, 16, -1, -2, -3, 5, 6, 7};
  global.current_configuration = 2;
  global.value = 4;
  global.groups = {{L"G", true, {10, 20, 30}, 1, {0, 500, 900}, {0, 1}},
                   {L"Loose", false, {1, 2, 3}, 2, {0, 0, 0}, {2}}};
  // The two escaped bytes are one UTF-8 character, expected back as a single wide character.
  global.initial_nets = {net_record("Init \xc3\xa4", {0})};
  LegacyNetRecord a = net_record("A", {0, 1}, 0);
  QuorlitexCoreTest::LegacyVirtualNet point;
  point.type = 1;
  point.origin = {1, 1, 1};
  point.face = 5;
  point.offset = 0.5;
  QuorlitexCoreTest::LegacyVirtualNet plane;
  plane.type = 2;
  plane.boundary = {2};
  plane.polygon = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  a.virtual_nets = {point, plane};
  // Read only before version 29, in place of the virtual net list above.
  a.old_face = 5;
  a.old_point = {1, 1, 1};
  LegacyNetRecord b = net_record("B", {2}, 0);
  QuorlitexCoreTest::LegacyVirtualNet cover;
  cover.type = 3;
  cover.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  cover.triangles = {{0, 1, 2}};
  cover.triangle_surfaces = {0};
  cover.surface_kinds = {1};
  b.virtual_nets = {cover};
  // Names group 1, the one with flag 0, so this net must come back ungrouped.
  LegacyNetRecord c = net_record("C", {3}, 1);
  LegacyDomain box;
  box.name = "Box";
  box.type = 2;
  // In this order: uses the global nets, is an exclude domain, nets taken.
  box.flags = {false, true, true};
  box.valid = false;
  // With the value 4 of the global domain this covers both outcomes for versions 13 to 24: 4 means
  // valid nets, 2 does not.
  box.value = 2;
  box.current_nets = {net_record("D", {})};
  global.current_nets = {a, b, c};
  return {global, box};
}

std::string write_domains(int version, const std::vector<LegacyDomain>& domains) {
  LegacyBytes b;
  QuorlitexCoreTest::write_legacy_domains(b, version, domains);
  return b.bytes;
}

}  // namespace

// One row per version boundary of the domain record and the net records.
TEST(LegacyDomains, RecordsByVersion) {
  // The list holds the versions on both sides of each format change, such as 28 and 29 for the
  // virtual nets, so a boundary moved by one is caught.
  for (int version : {12, 13, 24, 25, 28, 29, 30, 31, 37, 38, 40, 41, 53, 54, 55}) {
    SCOPED_TRACE(version);
    DomainsRead r = read_domains_bytes(write_domains(version, two_domains()), version);
    ASSERT_EQ(r.result, -1);
    EXPECT_EQ(r.left, 0u);
    const auto& domains = r.session().get_domains();
    ASSERT_EQ(domains.size(), 2u);
    ASSERT_EQ(r.target->domain_configurations.size(), 2u);
    const KestElectrics::Domain& global = domains[0];
    const KestElectrics::Domain& box = domains[1];
    EXPECT_EQ(global.name(), "Global");
    EXPECT_EQ(box.name(), "Box");
    EXPECT_EQ(box.type(), KestElectrics::DomainType::Box);
    EXPECT_FALSE(box.uses_global_nets());
    EXPECT_TRUE(box.is_exclude());
    EXPECT_TRUE(box.nets_taken());
    // Nets valid: the stored state below 13, the stored value to 24, a flag from 25.
    EXPECT_EQ(global.has_valid_nets(), version >= 13);
    EXPECT_FALSE(box.has_valid_nets());
    // Below 13 the reader reports the state passed in, 3, once per domain. Up to 24 it reports the
    // stored values 4 and 2, and from 25 on nothing.
    const std::vector<int> values = version < 13    ? std::vector<int>{3, 3}
                                    : version <= 24 ? std::vector<int>{4, 2}
                                                    : std::vector<int>{};
    EXPECT_EQ(r.values, values);
    EXPECT_EQ(global.sphere_center().z, 3.0);
    EXPECT_EQ(global.sphere_radius_squared(), 16.0);
    EXPECT_EQ(global.box_min().y, -2.0);
    EXPECT_EQ(global.box_max().z, 7.0);
    // The current configuration is stored from 25 on; an older file falls back to the first.
    EXPECT_EQ(r.target->domain_configurations[0].current_configuration, version >= 25 ? 2 : 0);

    const KestElectrics::DomainElectricNets& nets = global.electric_nets_const();
    ASSERT_EQ(nets.base_nets().size(), 1u);
    EXPECT_EQ(nets.base_nets()[0].name(), L"Init \u00e4");
    EXPECT_TRUE(nets.base_nets()[0].virtual_net_list().empty());
    ASSERT_EQ(nets.nets().size(), 3u);
    const KestElectrics::ElectricNet& a = nets.nets()[0];
    EXPECT_EQ(a.conductive_elements().size(), 2u);
    // Compares addresses: a net refers to the session's own element, not to a copy. Resizing the
    // element list after a read would leave such references dangling.
    EXPECT_EQ(&a.conductive_elements()[1].get(), &r.session().m_conductive_element_data.elements[1]);
    if (version >= 31) {
      EXPECT_EQ(a.type_flag(), KestElectrics::Potential);
      EXPECT_EQ(a.voltage_current_type(), KestElectrics::VoltageCurrentType::AC);
      EXPECT_EQ(a.min_voltage_raw(), 100);
      EXPECT_EQ(a.rated_voltage_raw(), 23000);
    } else {
      EXPECT_EQ(a.type_flag(), KestElectrics::Potential);
      // Up to version 13 the stored 230 is multiplied by 100; versions 14 to 30 already hold the
      // final number.
      EXPECT_EQ(a.rated_voltage_raw(), version <= 13 ? 23000 : 230);
    }
    EXPECT_EQ(a.max_voltage_raw(), version >= 41 ? 40000 : KestElectrics::kUnsetVoltage);
    // Groups from 41: a group with flag 0 has no members and ungroups the nets it lists.
    if (version >= 41) {
      ASSERT_EQ(nets.net_groups().size(), 2u);
      EXPECT_EQ(nets.net_groups()[0].name(), L"G");
      EXPECT_EQ(nets.net_groups()[0].color_components(), (std::array<int, 3>{10, 20, 30}));
      EXPECT_EQ(nets.net_groups()[0].member_nets(), (std::set<int>{0, 1}));
      EXPECT_EQ(nets.net_groups()[0].rated_voltage_raw(), 500);
      EXPECT_TRUE(nets.net_groups()[1].member_nets().empty());
      EXPECT_EQ(a.group_index(), 0);
      EXPECT_EQ(nets.nets()[2].group_index(), -1);
    } else {
      EXPECT_TRUE(nets.net_groups().empty());
      EXPECT_EQ(a.group_index(), -1);
    }
    // Virtual nets: from 29 as stored; before, one point net 0.001 inside the stored face.
    const auto& virtuals = a.virtual_net_list();
    if (version < 29) {
      ASSERT_EQ(virtuals.size(), 1u);
      EXPECT_EQ(virtuals[0].type, KestElectrics::VirtualNetType::Point);
      EXPECT_EQ(virtuals[0].face, 5);
      EXPECT_EQ(virtuals[0].direction, KestGeometry::Vec3(0, 0, 5));
      // The normal of face 5 is (0, 0, 5), so 0.001 of it is 0.005, and the origin moves from z =
      // 1 to 0.995.
      EXPECT_EQ(virtuals[0].origin, KestGeometry::Vec3(1, 1, 1 - 0.005));
      // Net B has no stored face, so no virtual net is made up for it.
      EXPECT_TRUE(nets.nets()[1].virtual_net_list().empty());
      // The rest of the loop body checks stored lists, which these versions do not have.
      continue;
    }
    ASSERT_EQ(virtuals.size(), 2u);
    EXPECT_EQ(virtuals[0].type, KestElectrics::VirtualNetType::Point);
    EXPECT_EQ(virtuals[0].offset, 0.5);
    EXPECT_EQ(virtuals[1].type, KestElectrics::VirtualNetType::Plane);
    EXPECT_EQ(virtuals[1].boundary_surfaces, (std::set<int>{2}));
    EXPECT_EQ(virtuals[1].polygon.size(), 3u);
    const auto& cover = nets.nets()[1].virtual_net_list();
    ASSERT_EQ(cover.size(), 1u);
    // Cover nets from 38; before, their type becomes 0.
    EXPECT_EQ(cover[0].type, version >= 38 ? KestElectrics::VirtualNetType::SurfaceCover
                                           : KestElectrics::VirtualNetType::Unset);
    if (version >= 38) {
      EXPECT_EQ(cover[0].points.size(), 3u);
      // The one triangle belongs to surface 0, so the reader gathers a single surface from it.
      ASSERT_EQ(cover[0].surfaces.size(), 1u);
      EXPECT_EQ(cover[0].surfaces[0].index, 0);
      EXPECT_EQ(cover[0].surfaces[0].attribute, 0);
      EXPECT_EQ(cover[0].surfaces[0].net, -1);
      EXPECT_TRUE(cover[0].surfaces[0].reversed);
      EXPECT_EQ(cover[0].surfaces[0].reference, KestGeometry::Vec3(-1, -1, -1));
    }
  }
}

// Before version 31 one number held both the kind of net and its voltage, so some values are
// markers. In version 9 they are -1 and -2, in the later rows INT_MAX and INT_MIN, and 0 means
// grounded in both. A marker must leave the rated voltage unset instead of being taken for a
// voltage.
TEST(LegacyDomains, OldVoltages) {
  struct Row {
    int version;
    std::int32_t stored;
    std::uint8_t type_flag;
    int rated;
  };
  const int unset = KestElectrics::kUnsetVoltage;
  const Row rows[] = {
      {9, 230, KestElectrics::Potential, 230},        {9, -1, KestElectrics::PotentialFree, unset},
      {9, -2, KestElectrics::TouchablePotentialFree, unset},
      {9, 0, KestElectrics::Grounded, unset},         {11, 230, KestElectrics::Potential, 23000},
      {12, INT_MAX, KestElectrics::PotentialFree, unset},
      {20, INT_MIN, KestElectrics::TouchablePotentialFree, unset},
      {20, 0, KestElectrics::Grounded, unset},        {30, 1234, KestElectrics::Potential, 1234},
  };
  for (const Row& row : rows) {
    LegacyDomain d;
    d.name = "Global";
    LegacyNetRecord n = net_record("N", {});
    n.old_voltage = row.stored;
    d.current_nets = {n};
    DomainsRead r = read_domains_bytes(write_domains(row.version, {d}), row.version);
    ASSERT_EQ(r.result, -1) << row.version << " " << row.stored;
    const KestElectrics::ElectricNet& net = r.session().get_domains()[0].electric_nets_const().nets()[0];
    EXPECT_EQ(net.type_flag(), row.type_flag) << row.version << " " << row.stored;
    EXPECT_EQ(net.rated_voltage_raw(), row.rated) << row.version << " " << row.stored;
  }
}

// Stored indices that name nothing fail the read; so do damaged counts and every cut.
TEST(LegacyDomains, BadIndicesCountsAndCutsFail) {
  struct Row {
    const char* what;
    void (*damage)(std::vector<LegacyDomain>&);
  };
  // Most rows use the first index past the end, where an off-by-one check would slip: element 4 of
  // four, group 2 of two, net 3 of three, face 6 of six. The group with flag 0 is included because
  // its listed nets are looked up too, although it keeps no members.
  const Row rows[] = {
      {"element", [](std::vector<LegacyDomain>& d) { d[0].current_nets[0].elements = {4}; }},
      {"initial element", [](std::vector<LegacyDomain>& d) { d[0].initial_nets[0].elements = {-1}; }},
      {"net group", [](std::vector<LegacyDomain>& d) { d[0].current_nets[2].group = 2; }},
      {"group member", [](std::vector<LegacyDomain>& d) { d[0].groups[0].listed = {0, 3}; }},
      {"collected net", [](std::vector<LegacyDomain>& d) { d[0].groups[1].listed = {7}; }},
      {"virtual net face", [](std::vector<LegacyDomain>& d) { d[0].current_nets[0].virtual_nets[0].face = 6; }},
      {"boundary surface", [](std::vector<LegacyDomain>& d) { d[0].current_nets[0].virtual_nets[1].boundary = {3}; }},
      {"triangle vertex", [](std::vector<LegacyDomain>& d) { d[0].current_nets[1].virtual_nets[0].triangles = {{0, 1, 3}}; }},
      {"triangle surface", [](std::vector<LegacyDomain>& d) { d[0].current_nets[1].virtual_nets[0].triangle_surfaces = {1}; }},
      // Net names are UTF-8: a malformed one fails the read instead of throwing.
      {"net name not UTF-8", [](std::vector<LegacyDomain>& d) { d[0].current_nets[1].name = "B\xc3"; }},
      {"initial net name not UTF-8", [](std::vector<LegacyDomain>& d) { d[0].initial_nets[0].name = "\xff\xfe"; }},
  };
  for (const Row& row : rows) {
    std::vector<LegacyDomain> domains = two_domains();
    row.damage(domains);
    // Version 55 stores all the damaged fields, so none of the edits is lost in writing.
    DomainsRead r = read_domains_bytes(write_domains(55, domains), 55);
    EXPECT_GT(r.result, kDomainsTestBase) << row.what;
  }
  {
    std::vector<LegacyDomain> old = two_domains();
    // The single face of the older format is checked against the mesh as well.
    old[0].current_nets[0].old_face = 6;
    EXPECT_GT(read_domains_bytes(write_domains(28, old), 28).result, kDomainsTestBase);
  }
  // The stored current domain must name one of the domains read.
  {
    DomainsRead r;
    // Two domains are read, so only 0 and 1 are valid. The index has to be set before the read,
    // which the helper above cannot do, so its setup is repeated here by hand.
    r.session().set_current_domain_index(2);
    std::istringstream s(write_domains(55, two_domains()));
    LegacyInput in(s);
    r.target->session->m_conductive_element_data.elements.resize(4);
    r.session().m_model.m_faces.resize(6);
    r.session().m_model.m_surfaces.resize(3);
    EXPECT_GT(read_legacy_domains(in, *r.target, 55, 3, r.values,
                                  [](const std::string&, int) { return false; }, kDomainsTestBase),
              kDomainsTestBase);
  }
  for (int version : {12, 28, 40, 55}) {
    LegacyBytes b;
    QuorlitexCoreTest::write_legacy_domains(b, version, two_domains());
    // The uncut bytes must read well first; otherwise the failures below would prove nothing about
    // the cuts.
    ASSERT_EQ(read_domains_bytes(b.bytes, version).result, -1) << version;
    // Each end is the offset just after one field, so every prefix stops cleanly between two
    // fields and the reader must notice that the next one is absent.
    for (std::size_t end : b.field_ends) {
      // The end of the last field is the whole input, which is valid.
      if (end == b.bytes.size()) continue;
      EXPECT_GT(read_domains_bytes(b.bytes.substr(0, end), version).result, kDomainsTestBase)
          << version << " cut at " << end;
    }
  }
  // The block starts with the number of domains. One value is negative, the other promises far
  // more than the input holds, as no bytes follow the count.
  for (std::int32_t n : {-1, INT_MAX}) {
    LegacyBytes b;
    b.i32(n);
    EXPECT_GT(read_domains_bytes(b.bytes, 55).result, kDomainsTestBase) << n;
  }
  // An unknown group kind fails.
  std::vector<LegacyDomain> domains = two_domains();
  domains[0].groups[1].kind = 9;
  EXPECT_GT(read_domains_bytes(write_domains(55, domains), 55).result, kDomainsTestBase);
}
