// Writing a domain's nets into the mesh: face net indices, global B-reps, the components of
// board sessions and the group upkeep at the end.

#include <gtest/gtest.h>

#include "NetMeshFixture.h"
#include "electrics/src/Entities/DomainElectricNets.h"

using namespace KestElectrics;
using NetTest::NetMesh;
using KestGeometry::KestPartType;

namespace {

std::set<unsigned> components_of(const ElectricNet& net) { return net.components(); }

}  // namespace

TEST(AssignToMesh, FaceIndicesWithoutBoardParts) {
  NetMesh m;
  const int a = m.add_component(m.add_part("A", 0), std::nullopt, 2);  // faces 0, 1
  const int b = m.add_component(m.add_part("B", 0), std::nullopt, 2);  // faces 2, 3
  m.add_component(m.add_part("Insulator", 250), std::nullopt, 1);     // face 4
  const int ea = m.add_element(a);
  const int eb = m.add_element(b);
  const int shared = m.add_element_faces({1}, {7});
  for (auto& face : m.mesh.m_faces) face.partner_key = 9;  // stale values of another domain

  DomainElectricNets domain(m.mesh);
  domain.nets().emplace_back(m.refs({ea}));
  domain.nets().emplace_back(m.refs({eb, shared}));
  domain.nets()[0].add_component(3);  // stale component
  domain.nets()[0].add_global_brep(42);  // stale B-rep
  domain.assign_to_mesh();

  // Face 1 belongs to both nets: the later one wins; the insulator has no net.
  EXPECT_EQ(m.face_nets(), (std::vector<int>{0, 1, 1, 1, -1}));
  EXPECT_TRUE(components_of(domain.nets()[0]).empty());
  EXPECT_TRUE(components_of(domain.nets()[1]).empty());
  EXPECT_EQ(domain.nets()[0].global_breps(), (std::set<int>{0}));
  EXPECT_EQ(domain.nets()[1].global_breps(), (std::set<int>{1, 7}));
}

namespace {

// A board session: one board part, and conductive parts whose components the nets reach.
struct BoardFixture {
  NetMesh m;
  DomainElectricNets domain{m.mesh};
  int board_part;

  BoardFixture() { board_part = m.add_part("Board", 175, KestPartType::Ecad); }
  int conductive_component(std::vector<int> face_attributes, int faces, int surfaces = 1) {
    return m.add_component(
        m.add_part("Cu" + std::to_string(m.mesh.m_parts.size()), 0, KestPartType::Default,
                   face_attributes, surfaces),
        std::nullopt, faces);
  }
};

}  // namespace

TEST(AssignToMesh, BoardComponentsAndLinkedSpread) {
  struct Case {
    const char* what;
    std::vector<int> linked_face_attributes;  // of the linked component's part
    int linked_part_cti;
    int linked_faces;  // in the combined mesh
    bool linked_excluded;
    bool spread;
  };
  const Case cases[] = {
      {"conductive, single body, no faces of its own", {-1}, 0, 0, false, true},
      {"part without editable faces", {}, 0, 0, false, true},
      {"the part's face has CTI 400", {400}, 0, 0, false, false},
      {"the part is no single connected body", {0, 0}, 0, 0, false, false},
      {"the linked component has faces of its own", {}, 0, 2, false, false},
      {"the linked component is excluded", {}, 0, 0, true, false},
      {"the linked part is not conductive", {}, 600, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardFixture f;
    // Single-body conductive part: one editable face.
    const int pad = f.conductive_component({0}, 2);
    const int linked = f.m.add_component(
        f.m.add_part("Pin", c.linked_part_cti, KestPartType::Default, c.linked_face_attributes, 3),
        std::nullopt, c.linked_faces);
    f.m.link(pad, linked);
    if (c.linked_excluded) f.m.mesh.m_excluded_components.insert(linked);
    f.domain.nets().emplace_back(f.m.refs({f.m.add_element_faces(f.m.faces_of(pad))}));
    f.domain.assign_to_mesh();

    const ElectricNet& net = f.domain.nets()[0];
    const std::vector<int>& linked_breps = f.m.mesh.m_components[std::size_t(linked)].surface_ids;
    if (c.spread) {
      EXPECT_EQ(components_of(net), (std::set<unsigned>{unsigned(pad), unsigned(linked)}));
      EXPECT_EQ(net.global_breps(), std::set<int>(linked_breps.begin(), linked_breps.end()));
    } else {
      EXPECT_EQ(components_of(net), (std::set<unsigned>{unsigned(pad)}));
      EXPECT_TRUE(net.global_breps().empty());
    }
  }
}

TEST(AssignToMesh, BoardComponentsFromFacesAndBreps) {
  BoardFixture f;
  // Two loose faces: not a single connected body, so faces add no component.
  const int split_body = f.conductive_component({0, 0}, 1);
  const int insulating = f.m.add_component(f.m.add_part("Cap", 300), std::nullopt, 1);
  const int breps_only = f.conductive_component({0}, 0, 2);
  const int whole = f.conductive_component({0}, 1);
  const auto& brep_ids = f.m.mesh.m_components[std::size_t(breps_only)].surface_ids;
  f.domain.nets().emplace_back(f.m.refs({
      f.m.add_element_faces(f.m.faces_of(split_body)),
      f.m.add_element_faces(f.m.faces_of(insulating)),
      f.m.add_element_faces({}, {brep_ids[1]}),
      f.m.add_element_faces(f.m.faces_of(whole)),
  }));
  f.domain.assign_to_mesh();
  // Components through single-body conductive faces and through every global B-rep.
  EXPECT_EQ(components_of(f.domain.nets()[0]),
            (std::set<unsigned>{unsigned(breps_only), unsigned(whole)}));
}

TEST(AssignToMesh, GroupUpkeepFollowsEntityList) {
  for (const bool with_entities : {false, true}) {
    SCOPED_TRACE(with_entities ? "entity list built" : "entity list empty");
    NetMesh m;
    DomainElectricNets domain(m.mesh);
    const int e = m.add_element(m.add_component(m.add_part("A", 0)));
    domain.net_groups().emplace_back(L"Zeta");
    domain.net_groups().emplace_back(L"Empty");
    domain.net_groups().emplace_back(L"Alpha");
    domain.nets().emplace_back(m.refs({e}));
    domain.nets().back().set_kind_potential();
    domain.nets().back().set_group_index(0);
    domain.nets().emplace_back(m.refs({e}));
    domain.nets().back().set_kind_potential();
    domain.nets().back().set_group_index(2);
    if (with_entities) domain.rebuild_entities();

    domain.assign_to_mesh();
    if (with_entities) {
      ASSERT_EQ(domain.net_groups().size(), 3u);
      EXPECT_TRUE(domain.net_groups()[1].member_nets().empty());
      EXPECT_EQ(domain.net_groups()[0].member_nets(), (std::set<int>{0}));
    } else {
      // The group without members is dropped, the rest sorted by name.
      ASSERT_EQ(domain.net_groups().size(), 2u);
      EXPECT_EQ(domain.net_groups()[0].name(), L"Alpha");
      EXPECT_EQ(domain.nets()[0].group_index(), 1);
      EXPECT_EQ(domain.nets()[1].group_index(), 0);
    }
  }
}

TEST(AssignToMesh, IndicesOutsideTheMeshAreSkipped) {
  // Nets built on another mesh name faces, B-reps and linked components this one lacks.
  BoardFixture f;
  const int pad = f.conductive_component({0}, 1);
  f.m.mesh.m_components[std::size_t(pad)].related_components.insert(77);
  const int bad_face = int(f.m.mesh.m_faces.size()) + 5;
  f.domain.nets().emplace_back(
      f.m.refs({f.m.add_element_faces({*f.m.faces_of(pad).begin(), bad_face, -3}, {999, -1})}));
  f.domain.assign_to_mesh();
  EXPECT_EQ(f.m.face_nets(), (std::vector<int>{0}));
  EXPECT_EQ(components_of(f.domain.nets()[0]), (std::set<unsigned>{unsigned(pad)}));
}
