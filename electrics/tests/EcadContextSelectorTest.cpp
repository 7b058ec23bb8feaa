// The ECAD context passes: which groups exist, what a group pass excludes, and which
// primitive pairs the base pass treats as lying within one ECAD group.

#include <gtest/gtest.h>

#include "electrics/src/Clearance/EcadContextSelector.h"
#include "electrics/tests/ClearanceFixtures.h"

using namespace KestElectrics;
using ClearanceTest::faces_of_part;

namespace {

// Board model in which part 2 is the board, part 3 the component on it, and parts 0 and 1 plain
// cubes. The ranges describe a single virtual net. A selector is built from the mesh and the
// ranges, so a test changes the mesh first and constructs the selector afterwards.
struct SelectorFixture {
  KestGeometry::KestMesh mesh = ClearanceTest::board_model();
  VirtualNetRanges ranges{{1}};

  // A face of the part and its first half-edge.
  const KestGeometry::kest_Face& face(int part) const {
    // front() needs the part to own at least one face, so a part index without faces must not be
    // passed here.
    return mesh.m_faces[std::size_t(faces_of_part(mesh, part).front())];
  }
  EncodedPrimitive face_id(int part) const { return face_primitive(mesh, face(part).id); }
  EncodedPrimitive edge_id(int part) const { return edge_primitive(mesh, face(part).halfedge->id); }
  // The vertex is the origin of the same half-edge that edge_id uses, so the face, edge and vertex
  // ids of a part all touch each other.
  EncodedPrimitive vertex_id(int part) const {
    return vertex_primitive(mesh, face(part).halfedge->origin->id);
  }
};

}  // namespace

TEST(EcadContextSelector, ModelWithoutEcadPartsHasOnePlainPass) {
  // The ECAD passes are enabled here, yet the base context is -2, because the model has no board.
  // Only one pass is left, and it must exclude nothing.
  const KestGeometry::KestMesh mesh = KestGeometryTest::compact_two_boxes_apart();
  const VirtualNetRanges ranges;
  EcadContextSelector selector(mesh, ranges, true);
  EXPECT_EQ(selector.baseContext(), -2);
  EXPECT_TRUE(selector.groups().empty());
  EXPECT_EQ(selector.current(), -2);
  selector.select(selector.baseContext());
  EXPECT_TRUE(selector.isNotGroupPass());
  for (const auto& f : mesh.m_faces) EXPECT_FALSE(selector.isFaceExcluded(f));
  for (const auto& h : mesh.m_halfedges) EXPECT_FALSE(selector.isEdgeExcluded(h));
  EXPECT_FALSE(selector.isWithinGroup(face_primitive(mesh, 0), face_primitive(mesh, 1)));
}

TEST(EcadContextSelector, GroupsComeFromComponentsThatAreNotExcluded) {
  struct Case {
    const char* what;
    bool enabled;
    std::vector<int> excluded_components;
    int base;
    std::set<int> groups;
  };
  // The board decides the base context and the component supplies the group. Excluding component 3
  // therefore keeps -1 but leaves no groups, while excluding component 2 drops to -2 and loses the
  // group too, although its component is still in the mesh.
  const std::vector<Case> cases = {
      {"board and component", true, {}, -1, {ClearanceTest::kEcadGroup}},
      {"disabled", false, {}, -2, {}},
      {"component excluded", true, {3}, -1, {}},
      {"board excluded", true, {2}, -2, {}},
  };
  for (const Case& c : cases) {
    SelectorFixture f;
    // The exclusion has to be in the mesh before the selector is constructed, since groups and
    // base context are read below without any select().
    for (int component : c.excluded_components) f.mesh.m_excluded_components.insert(component);
    const EcadContextSelector selector(f.mesh, f.ranges, c.enabled);
    EXPECT_EQ(selector.baseContext(), c.base) << c.what;
    EXPECT_EQ(selector.groups(), c.groups) << c.what;
  }
}

TEST(EcadContextSelector, GroupPassExcludesAllButItsComponents) {
  SelectorFixture f;
  // One face of the cube of part 0 is moved into the component part: its edges to the cube's
  // other faces then lie between a component face and a plain face.
  const int moved = faces_of_part(f.mesh, 0).front();
  // Only the part index of the face changes. Its half-edges and their twins stay linked to the
  // cube, which produces the mixed edge checked further down.
  f.mesh.m_faces[std::size_t(moved)].part = 3;
  EcadContextSelector selector(f.mesh, f.ranges, true);

  selector.select(-1);
  EXPECT_FALSE(selector.isGroupPass());
  for (int part : {0, 1, 2, 3}) EXPECT_FALSE(selector.isFaceExcluded(f.face(part))) << part;

  selector.select(ClearanceTest::kEcadGroup);
  EXPECT_TRUE(selector.isGroupPass());
  struct Case {
    int part;
    bool face_excluded;
    bool edge_excluded;
  };
  // The board, part 2, is excluded from the group pass although it belongs to the same group; only
  // component faces stay. For part 3 the last face must not be the moved one, because this row
  // expects an edge that is kept.
  for (const Case& c : std::vector<Case>{{0, true, true}, {1, true, true}, {2, true, true}, {3, false, false}}) {
    const auto& face = f.mesh.m_faces[std::size_t(faces_of_part(f.mesh, c.part).back())];
    EXPECT_EQ(selector.isFaceExcluded(face), c.face_excluded) << "part " << c.part;
    EXPECT_EQ(selector.isEdgeExcluded(*face.halfedge), c.edge_excluded) << "part " << c.part;
  }
  const auto& moved_face = f.mesh.m_faces[std::size_t(moved)];
  EXPECT_FALSE(selector.isFaceExcluded(moved_face));
  EXPECT_TRUE(selector.isEdgeExcluded(*moved_face.halfedge));  // its twin is a plain face

  // This group does not occur in the model, so even the component's own face is excluded: a group
  // pass keeps only faces whose group matches the selected one.
  selector.select(ClearanceTest::kEcadGroup + 1);  // another group's pass
  EXPECT_TRUE(selector.isFaceExcluded(f.face(3)));
}

// A face whose part index names no part is no ECAD face: excluded from group passes, in no
// group, and never read past the part list.
TEST(EcadContextSelector, FaceWithoutAValidPartIsPlain) {
  // The model has parts 0 to 3, so 4 is the first index past the list, -1 lies before it and 1000
  // is far beyond it.
  for (int bad_part : {-1, 4, 1000}) {
    SelectorFixture f;
    KestGeometry::kest_Face& face = f.mesh.m_faces[std::size_t(faces_of_part(f.mesh, 3).front())];
    face.part = bad_part;
    EcadContextSelector selector(f.mesh, f.ranges, true);
    EXPECT_EQ(selector.groupOfFace(face), std::nullopt) << bad_part;
    // The two edge queries differ on purpose. For the group of an edge one side in the component
    // is enough, but in the group pass the edge is kept only if both sides belong to it.
    EXPECT_EQ(selector.groupOfEdge(*face.halfedge), (EcadGroup{ClearanceTest::kEcadGroup, false}))
        << bad_part << ": the twin's face still belongs to the component";
    selector.select(ClearanceTest::kEcadGroup);
    EXPECT_TRUE(selector.isFaceExcluded(face)) << bad_part;
    EXPECT_TRUE(selector.isEdgeExcluded(*face.halfedge)) << bad_part;
  }
}

TEST(EcadContextSelector, GroupsOfPrimitives) {
  const SelectorFixture f;
  const EcadContextSelector selector(f.mesh, f.ranges, true);
  // The second field tells the board (true) from a component (false). Both carry the same group
  // number, so only this flag separates the two expectations.
  const EcadGroup board{ClearanceTest::kEcadGroup, true};
  const EcadGroup component{ClearanceTest::kEcadGroup, false};
  // Virtual net ids follow those of all vertices, half-edges and faces. nV + nH + nF is thus the
  // one virtual net of the fixture, and the next id names nothing; neither has a group.
  const std::uint32_t nV = std::uint32_t(f.mesh.m_vertices.size());
  const std::uint32_t nH = std::uint32_t(f.mesh.m_halfedges.size());
  const std::uint32_t nF = std::uint32_t(f.mesh.m_faces.size());
  struct Case {
    const char* what;
    EncodedPrimitive id;
    std::optional<EcadGroup> expected;
  };
  const std::vector<Case> cases = {
      {"board face", f.face_id(2), board},
      {"board edge", f.edge_id(2), board},
      {"board vertex", f.vertex_id(2), board},
      {"component face", f.face_id(3), component},
      {"component vertex", f.vertex_id(3), component},
      {"cube face", f.face_id(0), std::nullopt},
      {"cube vertex", f.vertex_id(0), std::nullopt},
      {"invalid", kInvalidPrimitive, std::nullopt},
      {"virtual net", nV + nH + nF, std::nullopt},
      {"past the last virtual net", nV + nH + nF + 1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(selector.groupOfPrimitive(c.id), c.expected) << c.what;
}

TEST(EcadContextSelector, WithinGroupOnlyInTheBasePassAndWithABoardPart) {
  const SelectorFixture f;
  EcadContextSelector selector(f.mesh, f.ranges, true);
  struct Case {
    const char* what;
    EncodedPrimitive a, b;
    bool base_pass;
  };
  // A pair counts when both primitives have the same group and at least one is on the board. Two
  // component elements share the group but lack the board, so they do not count, nor does a pair
  // with a primitive that has no group.
  const std::vector<Case> cases = {
      {"board and component", f.face_id(2), f.vertex_id(3), true},
      {"board edge and board vertex", f.edge_id(2), f.vertex_id(2), true},
      {"two component elements", f.face_id(3), f.edge_id(3), false},
      {"cube vertex and board", f.vertex_id(0), f.face_id(2), false},
      {"invalid and board", kInvalidPrimitive, f.face_id(2), false},
  };
  for (const Case& c : cases) {
    // Each round selects the base pass again, because the previous one ended with context -2.
    selector.select(-1);
    EXPECT_EQ(selector.isWithinGroup(c.a, c.b), c.base_pass) << c.what;
    selector.select(ClearanceTest::kEcadGroup);
    EXPECT_FALSE(selector.isWithinGroup(c.a, c.b)) << c.what << " (group pass)";
    selector.select(-2);
    EXPECT_FALSE(selector.isWithinGroup(c.a, c.b)) << c.what << " (no groups)";
  }
  // Different groups never count.
  SelectorFixture other;
  // Retagging the component before the selector is built puts it in a different group from the
  // board, so the board and component pair that counted above no longer does.
  other.mesh.m_parts[3].tag = ClearanceTest::kEcadGroup + 1;
  EcadContextSelector split(other.mesh, other.ranges, true);
  split.select(-1);
  EXPECT_FALSE(split.isWithinGroup(other.face_id(2), other.face_id(3)));
}
