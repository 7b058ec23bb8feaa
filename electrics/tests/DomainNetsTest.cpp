// Deriving a domain's nets over a combined mesh of boxes: own nets from touching elements in
// a region, nets copied from the global domain and kept by the region, and name copies.

#include <gtest/gtest.h>

#include <functional>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

using namespace KestElectrics;
using KestGeometry::kest_Halfedge;
using KestGeometryTest::make_box;
using KestGeometryTest::TestSolid;

namespace {

using EdgeFilter = std::function<bool(const kest_Halfedge&)>;

// One conductive element per box: its faces except those touching another box; as electric
// edges it holds the half-edges of the faces it touches on the other boxes (those passing
// `contact`), where it connects to them.
struct BoxesFixture {
  KestGeometry::KestMesh mesh;
  std::vector<ConductiveElement> elements;
  Domain global{mesh};
  Domain domain{mesh};

  explicit BoxesFixture(const std::vector<TestSolid>& boxes, const EdgeFilter& contact = nullptr)
      : mesh(KestGeometryTest::make_compact_mesh(boxes)) {
    elements.resize(boxes.size());
    for (const auto& face : mesh.m_faces) {
      ConductiveElement& own = elements[std::size_t(face.component)];
      if (!face.has_partner()) {
        own.faces().insert(face.id);
        continue;
      }
      // This face touches the partner's box: the partner's element connects here.
      const int other = mesh.m_faces[std::size_t(face.partner)].component;
      for (const kest_Halfedge& h : mesh.m_halfedges)
        if (h.face->id == face.id && (!contact || contact(h)))
          elements[std::size_t(other)].add_electric_edge(h.id);
    }
    global.set_uses_global_nets(false);
    domain.set_uses_global_nets(false);
  }
  void set_box(Domain& d, const Vec3& low, const Vec3& high) {
    d.set_type(DomainType::Box);
    d.box_min() = low;
    d.box_max() = high;
  }
  void derive(Domain& d, const DomainElectricNets::NamingCallback& naming = nullptr) {
    d.electric_nets().take_nets_from(global, d, elements, naming);
  }
  const std::vector<ElectricNet>& nets(Domain& d) { return d.electric_nets().nets(); }
};

std::vector<TestSolid> boxes_in_a_row(int count) {
  std::vector<TestSolid> boxes;
  for (int i = 0; i < count; ++i) boxes.push_back(make_box({double(i), 0, 0}, {i + 1.0, 1, 1}));
  return boxes;
}

}  // namespace

TEST(OwnNets, ThreeTouchingBoxesFormOneNet) {
  BoxesFixture f(boxes_in_a_row(3));
  f.derive(f.domain);
  const auto& nets = f.nets(f.domain);
  ASSERT_EQ(nets.size(), 1u);
  EXPECT_EQ(nets[0].name(), L"Net 1*");
  EXPECT_EQ(nets[0].conductive_elements().size(), 3u);
  EXPECT_EQ(nets[0].type_flag(), PotentialFree);
  for (int face : nets[0].KestFaces()) EXPECT_EQ(f.mesh.m_faces[std::size_t(face)].net_index(), 0);
  EXPECT_EQ(f.domain.electric_nets().base_nets().size(), 1u);
  EXPECT_TRUE(f.domain.electric_nets().entities().empty());
}

TEST(OwnNets, TouchingCountsOnlyInsideTheRegion) {
  // Box 1 touches box 0 along x = 1; its electric edges there are only the lower ones (z < 0.5).
  const EdgeFilter lower = [](const kest_Halfedge& h) {
    return h.origin->position.z < 0.5 && h.next->origin->position.z < 0.5;
  };
  struct Case {
    const char* what;
    Vec3 low, high;
    std::size_t nets;
  };
  const Case cases[] = {
      {"lower contact edge inside", {0.5, -0.1, -0.1}, {1.5, 1.1, 0.2}, 1},
      {"only upper edges inside: both kept, not merged", {0.5, -0.1, 0.8}, {1.5, 1.1, 1.1}, 2},
      {"only box 0 reaches the region", {-0.1, -0.1, -0.1}, {0.2, 1.1, 1.1}, 1},
      {"nothing inside", {5, 5, 5}, {6, 6, 6}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxesFixture f(boxes_in_a_row(2), lower);
    f.set_box(f.domain, c.low, c.high);
    f.derive(f.domain);
    EXPECT_EQ(f.nets(f.domain).size(), c.nets);
  }
}

TEST(OwnNets, TouchingChainsJoinIntoOneNet) {
  // Along x the boxes are elements 0, 2, 3, 1: pairs (0, 2), (1, 3), (2, 3) in order, so the
  // last pair joins the two sets the first two made.
  BoxesFixture f({make_box({0, 0, 0}, {1, 1, 1}), make_box({3, 0, 0}, {4, 1, 1}),
                  make_box({1, 0, 0}, {2, 1, 1}), make_box({2, 0, 0}, {3, 1, 1})});
  f.derive(f.domain);
  ASSERT_EQ(f.nets(f.domain).size(), 1u);
  EXPECT_EQ(f.nets(f.domain)[0].conductive_elements().size(), 4u);
}

TEST(OwnNets, FaceReachingTheRegionWithoutEdgeIsDropped) {
  // A large plate whose top face's box reaches the region, no edge of it does.
  BoxesFixture f({make_box({0, 0, 0}, {10, 10, 1})});
  const Vec3 low{4, 1, 0.5}, high{5, 2, 1.5};
  f.set_box(f.domain, low, high);
  f.derive(f.domain);
  EXPECT_TRUE(f.nets(f.domain).empty());

  // Copying from the global domain keeps it through the face box.
  f.derive(f.global);
  f.domain.set_uses_global_nets(true);
  f.domain.electric_nets().take_nets_from(f.global, f.domain, f.elements, nullptr);
  EXPECT_EQ(f.nets(f.domain).size(), 1u);
}

TEST(OwnNets, NamingCallbackAndEveryFaceOfTheNetAssigned) {
  BoxesFixture f(boxes_in_a_row(4), [](const kest_Halfedge& h) { return h.origin->position.x < 1.5; });
  // Boxes 0 and 1 merge; 2 and 3 touch only through edges of box 2, which the filter drops.
  int calls = 0;
  f.derive(f.domain, [&] {
    ++calls;
    f.domain.electric_nets().nets()[1].set_name(L"Feed");
  });
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(f.nets(f.domain).size(), 3u);
  EXPECT_EQ(f.nets(f.domain)[0].name(), L"Net 1*");
  EXPECT_EQ(f.nets(f.domain)[1].name(), L"Feed");
  EXPECT_EQ(f.nets(f.domain)[2].name(), L"Net 2*");
  for (std::size_t n = 0; n < 3; ++n)
    for (int face : f.nets(f.domain)[n].KestFaces())
      EXPECT_EQ(f.mesh.m_faces[std::size_t(face)].net_index(), int(n));
}

namespace {

// A global domain with its own nets over two separate boxes and one far virtual point net.
struct GlobalFixture : BoxesFixture {
  GlobalFixture() : BoxesFixture({make_box({0, 0, 0}, {1, 1, 1}), make_box({5, 0, 0}, {6, 1, 1})}) {
    derive(global);
    DomainElectricNets& g = global.electric_nets();
    g.net_groups().emplace_back(L"Mains");
    g.net_groups().emplace_back(L"Bus");
    g.nets()[0].set_name(L"L1");
    g.nets()[0].set_kind_potential();
    g.nets()[0].set_rated_voltage_raw(23000);
    g.nets()[0].set_group_index(0);
    g.nets()[1].set_name(L"PE");
    g.nets()[1].set_kind_grounded();
    g.nets()[1].set_group_index(1);
    ElectricNetVirtualNet point;
    point.type = VirtualNetType::Point;
    point.origin = Vec3(20, 0.5, 0.5);
    point.direction = Vec3(0, 0, 1);
    g.add_virtual_net(point);
    g.nets()[2].set_name(L"Probe");
    g.rebuild_entities();
    domain.set_uses_global_nets(true);
  }
  std::vector<std::wstring> names(Domain& d) {
    std::vector<std::wstring> result;
    for (const ElectricNet& net : nets(d)) result.push_back(net.name());
    return result;
  }
};

}  // namespace

TEST(GlobalNets, KeptByRegionWithTheirData) {
  struct Case {
    const char* what;
    Vec3 low, high;
    bool exclude;
    bool source_valid;
    std::vector<std::wstring> names;
    std::vector<std::wstring> groups;
  };
  const Case cases[] = {
      {"first box only", {-1, -1, -1}, {0.5, 2, 2}, false, true, {L"L1"}, {L"Mains"}},
      {"virtual net only", {19, 0, 0}, {21, 1, 1}, false, true, {L"Probe"}, {}},
      // Inside the box is outside the region; the first box's face boxes meet the box, but
      // the face pass does not run for an exclude domain.
      {"exclude around the first box", {-1, -1, -1}, {1.5, 2, 2}, true, false, {L"PE", L"Probe"},
       {L"Bus"}},
      {"whole model", {-100, -100, -100}, {100, 100, 100}, false, false, {L"L1", L"PE", L"Probe"},
       {L"Bus", L"Mains"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlobalFixture f;
    f.global.set_has_valid_nets(c.source_valid);
    f.set_box(f.domain, c.low, c.high);
    f.domain.set_exclude(c.exclude);
    f.domain.electric_nets().take_nets_from(f.global, f.domain, f.elements, nullptr);
    EXPECT_EQ(f.names(f.domain), c.names);
    std::vector<std::wstring> groups;
    for (const NetGroup& g : f.domain.electric_nets().net_groups()) groups.push_back(g.name());
    EXPECT_EQ(groups, c.groups);  // groups without members dropped, sorted by name
    EXPECT_EQ(f.domain.electric_nets().base_nets().size(), c.names.size());
    EXPECT_EQ(f.domain.electric_nets().entities().empty(), !c.source_valid);
    for (const ElectricNet& net : f.nets(f.domain)) {
      if (net.name() == L"L1") {
        EXPECT_EQ(net.rated_voltage_raw(), 23000);
        EXPECT_EQ(net.type_flag(), Potential);
      }
    }
  }
}

TEST(GlobalNets, DomainMayCopyItsOwnNets) {
  GlobalFixture f;
  f.global.set_uses_global_nets(true);
  f.global.electric_nets().take_nets_from(f.global, f.global, f.elements, nullptr);
  EXPECT_EQ(f.names(f.global), (std::vector<std::wstring>{L"L1", L"PE", L"Probe"}));
}

TEST(CopyNames, OneToOneOrThroughTheRegion) {
  GlobalFixture f;
  f.set_box(f.domain, {4, -1, -1}, {30, 2, 2});
  f.domain.electric_nets().take_nets_from(f.global, f.domain, f.elements, nullptr);
  ASSERT_EQ(f.names(f.domain), (std::vector<std::wstring>{L"PE", L"Probe"}));

  // Renamed global nets: the kept ones pass their new names on, in order.
  f.global.electric_nets().nets()[0].set_name(L"L2");
  f.global.electric_nets().nets()[1].set_name(L"Earth");
  f.global.electric_nets().nets()[2].set_name(L"Finger");
  const std::vector<int> face_nets_before = [&] {
    std::vector<int> v;
    for (const auto& face : f.mesh.m_faces) v.push_back(face.net_index());
    return v;
  }();
  f.domain.electric_nets().copy_names_from(f.global.electric_nets().nets(), f.domain);
  EXPECT_EQ(f.names(f.domain), (std::vector<std::wstring>{L"Earth", L"Finger"}));
  std::vector<int> face_nets_after;
  for (const auto& face : f.mesh.m_faces) face_nets_after.push_back(face.net_index());
  EXPECT_EQ(face_nets_after, face_nets_before);  // the mesh still shows this domain's nets

  // Equal counts: one to one, whatever the nets hold.
  std::vector<ElectricNet> other(2, ElectricNet(ConductiveElementList{}));
  other[0].set_name(L"X");
  other[1].set_name(L"Y");
  f.domain.electric_nets().copy_names_from(other, f.domain);
  EXPECT_EQ(f.names(f.domain), (std::vector<std::wstring>{L"X", L"Y"}));
}

TEST(GlobalNets, VirtualNetsCutToTheDomainOnlyInItsCopy) {
  GlobalFixture f;
  ElectricNetVirtualNet plane;
  plane.type = VirtualNetType::Plane;
  plane.origin = Vec3(3, 0.5, 0.5);
  plane.direction = Vec3(1, 0, 0);
  plane.face = 0;
  plane.polygon = {Vec3(3, 0, 0), Vec3(3, 1, 0), Vec3(3, 1, 1), Vec3(3, 0, 1)};
  f.global.electric_nets().add_virtual_net(plane);
  const std::vector<Vec3> global_polygon = plane.polygon;

  f.set_box(f.domain, {2.5, 0.2, -1}, {3.5, 0.8, 2});
  f.domain.electric_nets().take_nets_from(f.global, f.domain, f.elements, nullptr);
  ASSERT_EQ(f.nets(f.domain).size(), 1u);
  const auto& cut = f.nets(f.domain)[0].virtual_net_list().at(0).polygon;
  ASSERT_GE(cut.size(), 3u);
  for (const Vec3& corner : cut) {
    EXPECT_GE(corner.y, 0.2 - 1e-9);
    EXPECT_LE(corner.y, 0.8 + 1e-9);
  }
  // The global domain's own plane keeps its polygon.
  EXPECT_EQ(f.nets(f.global)[3].virtual_net_list().at(0).polygon, global_polygon);

  // Copying names through the region leaves the global planes alone too.
  f.domain.electric_nets().copy_names_from(f.global.electric_nets().nets(), f.domain);
  EXPECT_EQ(f.nets(f.global)[3].virtual_net_list().at(0).polygon, global_polygon);
  EXPECT_EQ(f.nets(f.domain)[0].name(), f.nets(f.global)[3].name());
}
