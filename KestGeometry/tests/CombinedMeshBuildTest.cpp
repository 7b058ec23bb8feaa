/*
 * Follows the building of a combined mesh through its stages: parts are pre-processed into working
 * meshes, component pairs too far apart are recorded, the working meshes are placed and joined
 * into one mesh, and the finishing steps convert that into the compact mesh. Each stage is first
 * run alone on small cubes and cylinders, then the whole build runs on a plate carrying two boxes.
 * Assembly needs the result of pre-processing, and finishing needs the assembled mesh, so the
 * tests repeat the stages in that order. Expected ids come from offsets: what is added later is
 * numbered after what is already there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/Core/CombinedMeshBuild.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "foundation/logging/Logger.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Rows of a 4x4 matrix that maps x to sx * x + tx and leaves y and z alone. With sx = -1 it
// mirrors, with sx = 0 it flattens the body into the plane x = tx.
KestMath::Transformation placed(double sx, double tx) {
  return KestMath::Transformation(sx, 0, 0, tx, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// One polygon unit cube part with a component per placement.
KestMesh cube_placed(const std::vector<KestMath::Transformation>& placements) {
  KestMesh mesh(80);
  // This creates part 0 and component 0 with the first placement, so `placements` must not be
  // empty.
  add_test_part(mesh, make_cube(1.0, FaceStyle::Polygons), "cube", placements.front());
  mesh.m_parts[0].mesh.m_state = 2;
  // Starts at 1 because component 0 exists already. Component k names part 0 and part 0 lists k,
  // so the link holds in both directions.
  for (std::size_t k = 1; k < placements.size(); ++k) {
    KestComponent& c = mesh.m_components.emplace_back();
    c.part_index = 0;
    c.transformation = placements[k];
    mesh.m_parts[0].component_indices.push_back(static_cast<int>(k));
  }
  return mesh;
}

std::size_t triangle_count(const KestMesh& mesh) {
  std::size_t n = 0;
  for (const kest_Face& f : mesh.m_faces) n += f.triangles.size();
  return n;
}

// Keeps the warnings of the channel "KestGeometry" for the test's life.
class WarningCapture {
 public:
  // The logger is global and owned by the logging module; the recorder only refers to `m_lines`,
  // which already exists when the constructor body runs.
  WarningCapture() { KestUtil::set_logger(std::make_unique<Recorder>(m_lines)); }
  // Removes the recorder while `m_lines` is still alive, since members are destroyed after this
  // body. It leaves no logger installed instead of bringing back an earlier one, so captures must
  // not be nested.
  ~WarningCapture() { KestUtil::set_logger(nullptr); }
  const std::vector<std::wstring>& lines() const { return m_lines; }

 private:
  // Stores warnings and drops the other kinds of message, so a test can compare the complete list
  // of lines with what it expects.
  class Recorder final : public KestUtil::Logger {
   public:
    explicit Recorder(std::vector<std::wstring>& lines)
        : Logger({Warning}, {L"KestGeometry"}), m_lines(lines) {}
    void write_trace(const std::wstring&) override {}
    void write_debug(const std::wstring&, bool) override {}
    void write_info(const std::wstring&) override {}
    void write_warning(const std::wstring& m) override { m_lines.push_back(m); }
    void write_message(const std::wstring&) override {}
    void write_error(const std::wstring&) override {}

   private:
    std::vector<std::wstring>& m_lines;
  };
  std::vector<std::wstring> m_lines;
};

// ---------------------------------------------------------------------------------------
// Pre-processing

TEST(PreprocessParts, CubeIsCopiedAndPrepared) {
  KestMesh mesh = cube_placed({placed(1, 0)});
  const auto parts = preprocess_parts(mesh, nullptr);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ((*parts)[0].m_faces.size(), 6u);
  EXPECT_EQ((*parts)[0].m_halfedges.size(), 24u);
  EXPECT_TRUE(mesh.m_invalid_parts.empty());
}

// Four reasons for passing a part over. The call still succeeds and the part keeps its place in
// the result with an empty mesh, so index 0 can be read in each row.
TEST(PreprocessParts, PartsPassedOverLeaveTheirMeshEmpty) {
  struct Case {
    std::string name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*spoil)(KestMesh&);
  };
  const Case cases[] = {
      {"Invalid", [](KestMesh& m) { m.m_invalid_parts.insert(0); }},
      {"AllComponentsExcluded", [](KestMesh& m) { m.m_excluded_components.insert(0); }},
      {"Board", [](KestMesh& m) { m.m_parts[0].type = KestPartType::Ecad; }},
      {"NoFaces", [](KestMesh& m) { m.m_parts[0].mesh.m_faces.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestMesh mesh = cube_placed({placed(1, 0)});
    c.spoil(mesh);
    const auto parts = preprocess_parts(mesh, nullptr);
    ASSERT_TRUE(parts.has_value());
    EXPECT_TRUE((*parts)[0].m_faces.empty());
  }
}

// The flag is raised before the call. The answer is then an empty optional, which differs from a
// list whose meshes are empty.
TEST(PreprocessParts, CancelledBeforeAPartGivesNothing) {
  KestMesh mesh = cube_placed({placed(1, 0)});
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(preprocess_parts(mesh, &cancel).has_value());
}

// A cube far below the short-edge length collapses: the part is logged, invalid and its
// components excluded; the other part goes on.
TEST(PreprocessParts, PartLeftWithoutFacesIsLoggedInvalidAndExcluded) {
  WarningCapture log;
  KestMesh mesh = cube_placed({placed(1, 0)});
  // The speck becomes part 1 with component 1, which is why the same index is expected below among
  // both the invalid parts and the excluded components.
  add_test_part(mesh, make_cube(0.0001, FaceStyle::Polygons), "speck");
  mesh.m_parts[1].mesh.m_state = 2;
  const auto parts = preprocess_parts(mesh, nullptr);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(mesh.m_invalid_parts, std::set<int>{1});
  EXPECT_EQ(mesh.m_excluded_components, std::set<int>{1});
  EXPECT_EQ((*parts)[0].m_faces.size(), 6u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0],
            L"Part speck becomes invalid after pre-processing and will be excluded!");
}

// The pre-processing that keeps no working meshes marks, excludes and logs the same parts,
// and answers false where the kept form answers none.
TEST(PreprocessParts, UnkeptFormMarksTheSamePartsAndAnswersAlike) {
  WarningCapture log;
  KestMesh mesh = cube_placed({placed(1, 0)});
  add_test_part(mesh, make_cube(0.0001, FaceStyle::Polygons), "speck");
  mesh.m_parts[1].mesh.m_state = 2;
  // Copied before either form runs, because both write their marks into the mesh they are given.
  KestMesh kept = mesh;
  EXPECT_TRUE(preprocess_parts_unkept(mesh, nullptr));
  ASSERT_TRUE(preprocess_parts(kept, nullptr).has_value());
  EXPECT_EQ(mesh.m_invalid_parts, std::set<int>{1});
  EXPECT_EQ(mesh.m_invalid_parts, kept.m_invalid_parts);
  EXPECT_EQ(mesh.m_excluded_components, kept.m_excluded_components);
  // The unkept form returns no working meshes, and the part's own mesh still has its six faces.
  EXPECT_EQ(mesh.m_parts[0].mesh.m_faces.size(), 6u);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], log.lines()[1]);

  const std::atomic<bool> cancel{true};
  KestMesh cancelled = cube_placed({placed(1, 0)});
  EXPECT_FALSE(preprocess_parts_unkept(cancelled, &cancel));
}

// Enough parts to be prepared side by side: the same parts are marked, excluded and logged, in
// part order, as when they are prepared one after another.
TEST(PreprocessParts, PartsSideBySideEndAsInPartOrder) {
  WarningCapture log;
  KestMesh mesh = cube_placed({placed(1, 0)});
  for (int k = 1; k < 40; ++k) {
    // True for k = 1, 4, 7 and so on up to 37, which makes 13 specks. The other parts are cubes of
    // slightly different sizes, such as 1.02 for k = 2.
    const bool speck = k % 3 == 1;
    // The name carries k, so lines logged out of part order would show up in the comparison at the
    // end.
    add_test_part(mesh, make_cube(speck ? 0.0001 : 1.0 + 0.01 * k, FaceStyle::Polygons),
                  (speck ? "speck " : "cube ") + std::to_string(k));
    mesh.m_parts.back().mesh.m_state = 2;
  }
  // Part 5 is a sound cube marked invalid beforehand. Component 7 belongs to a speck, which is
  // then passed over without a line, leaving 13 - 1 = 12.
  mesh.m_invalid_parts.insert(5);
  mesh.m_excluded_components.insert(7);
  // The copy is taken after the marks by hand, so both runs start from the same state.
  KestMesh serial = mesh;
  EXPECT_TRUE(preprocess_parts_unkept(mesh, nullptr));
  // Splits the shared log: lines before this count come from the first run, the following ones
  // from the second.
  const std::size_t side_by_side_lines = log.lines().size();
  ASSERT_TRUE(preprocess_parts(serial, nullptr).has_value());
  EXPECT_EQ(mesh.m_invalid_parts, serial.m_invalid_parts);
  EXPECT_EQ(mesh.m_excluded_components, serial.m_excluded_components);
  EXPECT_EQ(mesh.current_state(), serial.current_state());
  // Part 4 is a speck, as 4 % 3 is 1, while part 6 is a cube.
  EXPECT_TRUE(mesh.m_invalid_parts.count(4));
  EXPECT_FALSE(mesh.m_invalid_parts.count(6));
  ASSERT_EQ(log.lines().size(), 2 * side_by_side_lines);
  EXPECT_EQ(side_by_side_lines, 12u);  // the specks but the one whose component is excluded
  // Compares position by position, so the order of the lines is tested along with their text.
  for (std::size_t k = 0; k < side_by_side_lines; ++k)
    EXPECT_EQ(log.lines()[k], log.lines()[side_by_side_lines + k]) << k;
}

// ---------------------------------------------------------------------------------------
// Pairs without contact test

TEST(NonContactPairs, BoxGapsAndPartKinds) {
  struct Case {
    std::string name;
    // A negative gap makes the boxes overlap. The rows 0.004 and 0.006 lie on either side of the
    // distance from which a pair counts as separated.
    double gap;  // between the x extents of the two boxes
    KestPartType type;
    bool exclude_first;
    bool recorded;
  };
  const Case cases[] = {
      {"CloseBoxesAreTested", 0.004, KestPartType::Default, false, false},
      {"FarBoxesAreNot", 0.006, KestPartType::Default, false, true},
      {"OverlappingEcadComponentsNeverAre", -0.5, KestPartType::EcadComponent, false, true},
      {"OverlappingBoardsNeverAre", -0.5, KestPartType::Ecad, false, true},
      {"ExcludedFirstRecordsNothing", 0.006, KestPartType::Default, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestMesh mesh(80);
    add_test_part(mesh, make_cube(1.0), "a");
    add_test_part(mesh, make_cube(1.0), "b");
    for (KestPart& p : mesh.m_parts) p.type = c.type;
    // The boxes are written by hand, since both cubes were added at the same place. With a gap of
    // 0.006 the second box spans x from 1.006 to 2.006; with -0.5 it spans 0.5 to 1.5.
    mesh.m_components[0].bounding_box.extend(Vec3(0, 0, 0));
    mesh.m_components[0].bounding_box.extend(Vec3(1, 1, 1));
    mesh.m_components[1].bounding_box.extend(Vec3(1 + c.gap, 0, 0));
    mesh.m_components[1].bounding_box.extend(Vec3(2 + c.gap, 1, 1));
    if (c.exclude_first) mesh.m_excluded_components.insert(0);
    const auto pairs = non_contact_pairs(mesh);
    // The table has a place for both components even when no pair is recorded.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs.contains(0, 1), c.recorded);
    // A recorded pair is found in either order. A component paired with itself, or an index
    // outside the table, answers false.
    EXPECT_EQ(pairs.contains(1, 0), c.recorded);
    EXPECT_FALSE(pairs.contains(0, 0));
    EXPECT_FALSE(pairs.contains(0, 2));
    EXPECT_FALSE(pairs.contains(-1, 0));
  }
}

// ---------------------------------------------------------------------------------------
// Assembly of the combined mesh

TEST(AssembleCombinedMesh, CubePlacedTwiceFiveApart) {
  // Both components share part 0, so its working mesh enters twice, and the second copy is
  // numbered after the first.
  KestMesh mesh = cube_placed({placed(1, 0), placed(1, 5)});
  const auto parts = preprocess_parts(mesh, nullptr);
  ASSERT_TRUE(parts.has_value());
  DequeMesh combined;
  ASSERT_TRUE(assemble_combined_mesh(mesh, *parts, combined));
  // Twice the cube's 8 vertices, 6 faces, 24 half-edges and 6 surfaces: nothing is merged between
  // the copies.
  EXPECT_EQ(combined.m_vertices.size(), 16u);
  EXPECT_EQ(combined.m_faces.size(), 12u);
  EXPECT_EQ(combined.m_halfedges.size(), 48u);
  EXPECT_EQ(combined.m_surfaces.size(), 12u);
  EXPECT_TRUE(combined.m_initialized);
  EXPECT_EQ(combined.m_state, 2);
  for (const DequeFace& f : combined.m_faces) {
    EXPECT_EQ(f.partner, -1);
    // Faces 0 to 5 come from component 0 and faces 6 to 11 from component 1.
    EXPECT_EQ(f.component, f.id < 6 ? 0 : 1);
    EXPECT_EQ(combined.m_surfaces[static_cast<std::size_t>(f.surface)].faces.count(f.id), 1u);
  }
  for (const DequeHalfedge& h : combined.m_halfedges) {
    ASSERT_NE(h.twin, nullptr);
    // The links must lead to the elements of the combined mesh itself. One still pointing into a
    // part's working mesh would fail this comparison of addresses.
    EXPECT_EQ(h.twin->twin, &h);
    EXPECT_EQ(h.next->prev, &h);
    EXPECT_EQ(h.twin->origin, h.next->origin);
  }
  EXPECT_EQ(mesh.m_components[1].related_ids.size(), 6u);
  // The unit cube spans x from 0 to 1 and is moved by 5, so the box of component 1 runs from 5 to
  // 6.
  EXPECT_EQ(mesh.m_components[1].bounding_box.xmin, 5.0);
  EXPECT_EQ(mesh.m_components[1].bounding_box.xmax, 6.0);
  // Vertex 8 is the first of the second copy, hence vertex 0 of the part plus the shift.
  EXPECT_EQ(combined.m_vertices[8].position, Vec3(5, 0, 0) + parts->at(0).m_vertices[0].position);

  EXPECT_EQ(combined.convert_into_compact_mesh(mesh), 0);
  EXPECT_EQ(mesh.m_faces.size(), 12u);
  // Each of the twelve quadrilaterals is split into two triangles.
  EXPECT_EQ(triangle_count(mesh), 24u);
}

// Mirrored in x: loops run the other way, so every loop still turns around its outward
// normal; surfaces take the negated axis through the normal matrix and toggle `reversed`.
TEST(AssembleCombinedMesh, MirroredComponentReversesLoops) {
  KestMesh mesh = cube_placed({placed(-1, 0)});
  const auto parts = preprocess_parts(mesh, nullptr);
  ASSERT_TRUE(parts.has_value());
  const DequeMesh& p = parts->at(0);
  DequeMesh combined;
  ASSERT_TRUE(assemble_combined_mesh(mesh, *parts, combined));
  ASSERT_EQ(combined.m_halfedges.size(), p.m_halfedges.size());
  for (std::size_t k = 0; k < p.m_halfedges.size(); ++k) {
    // Half-edge k keeps its index but runs backwards: next and prev change places, and it now
    // starts where it used to end, at the origin of its former next.
    EXPECT_EQ(combined.m_halfedges[k].next->id, p.m_halfedges[k].prev->id);
    EXPECT_EQ(combined.m_halfedges[k].prev->id, p.m_halfedges[k].next->id);
    EXPECT_EQ(combined.m_halfedges[k].origin->id, p.m_halfedges[k].next->origin->id);
  }
  for (std::size_t k = 0; k < p.m_vertices.size(); ++k) {
    // A vertex must refer to a half-edge that starts at it. Its old one now ends there, while that
    // one's former prev, which used to arrive, now leaves.
    EXPECT_EQ(combined.m_vertices[k].halfedge->id, p.m_vertices[k].halfedge->prev->id);
  }
  for (std::size_t k = 0; k < p.m_surfaces.size(); ++k) {
    const Vec3 a = p.m_surfaces[k].axis;
    EXPECT_EQ(combined.m_surfaces[k].reversed, !p.m_surfaces[k].reversed);
    // Mirroring alone turns (x, y, z) into (-x, y, z); the negation then gives (x, -y, -z).
    EXPECT_EQ(combined.m_surfaces[k].axis, Vec3(a.x, -a.y, -a.z));
  }
  for (const DequeFace& f : combined.m_faces) {
    // Sums the loop's normal by Newell's method. It points to the side from which the loop runs
    // counter-clockwise, so a positive product with the stored normal means that both agree.
    Vec3 newell;
    const DequeHalfedge* h = f.first;
    do {
      const Vec3& a = h->origin->position;
      const Vec3& b = h->next->origin->position;
      newell += Vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
      h = h->next;
    } while (h != f.first);
    EXPECT_GT(Vec3::dot(newell, f.normal), 0.0) << "face " << f.id;
    // The mirrored cube spans x from -1 to 0.
    EXPECT_LE(f.first->origin->position.x, 0.0);
  }
}

TEST(AssembleCombinedMesh, ScalingAlongXScalesRadii) {
  KestMesh mesh(80);
  // The placement stretches x by 2, so the mantle's radius of 1.0 is expected to come out as 2.0.
  add_test_part(mesh, make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), "pin", placed(2, 0));
  mesh.m_parts[0].mesh.m_state = 2;
  const auto parts = preprocess_parts(mesh, nullptr);
  ASSERT_TRUE(parts.has_value());
  DequeMesh combined;
  ASSERT_TRUE(assemble_combined_mesh(mesh, *parts, combined));
  // Counted so that the test cannot pass merely because no cylinder survived the preparation.
  int cylinders = 0;
  for (const BrepSurfaceData& s : combined.m_surfaces) {
    if (s.type != Cylinder) continue;
    ++cylinders;
    EXPECT_EQ(s.radius, 2.0);
  }
  EXPECT_GT(cylinders, 0);
}

// A placement that flattens x leaves the x-facing normals without length: they are kept as
// they are and a warning line is printed.
TEST(AssembleCombinedMesh, NormalWithoutLengthIsKeptWithAWarning) {
  // A factor of 0 takes the length from the two normals along x; the other four faces keep theirs.
  KestMesh mesh = cube_placed({placed(0, 0)});
  const auto parts = preprocess_parts(mesh, nullptr);
  ASSERT_TRUE(parts.has_value());
  DequeMesh combined;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(assemble_combined_mesh(mesh, *parts, combined));
  const std::string out = ::testing::internal::GetCapturedStdout();
  int flat = 0;
  for (const DequeFace& f : combined.m_faces) flat += f.normal.length() < 1e-10 ? 1 : 0;
  EXPECT_EQ(flat, 2);
  std::string twice;
  // One line per flattened face. The printed text is compared letter by letter, so its spelling
  // here has to match the output exactly.
  for (int k = 0; k < 2; ++k) twice += " WARNING!! Currupt normal!\n";
  EXPECT_EQ(out, twice);
}

// A stored board mesh (a cube of component 0) enters after the components, placed by the
// transformation of the assembly its key names.
TEST(AssembleCombinedMesh, StoredMeshIsPlacedByItsAssembly) {
  KestMesh mesh = cube_placed({placed(1, 0)});
  // The stored cube's faces are expected under component 1, so this entry has to exist to receive
  // their ids and the bounding box.
  KestComponent& board = mesh.m_components.emplace_back();  // component 1, no part
  board.part_index = -1;
  DequeMesh cube;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), cube, {0, 1, 2, true});
  // A relation set by hand between half-edges 0 and 5, to see that such ids are shifted as well.
  cube.m_halfedges[0].related.insert(5);
  // The key 0 selects the first assembly, added below, whose matrix moves by 10 along z.
  cube.to_pointerless(mesh.m_state3_meshes[0]);
  KestAssembly& root = mesh.m_assemblies.emplace_back();
  root.m_transformation = KestMath::Transformation(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1);
  const auto parts = preprocess_parts(mesh, nullptr);
  ASSERT_TRUE(parts.has_value());
  DequeMesh combined;
  ASSERT_TRUE(assemble_combined_mesh(mesh, *parts, combined));
  ASSERT_EQ(combined.m_vertices.size(), 16u);
  ASSERT_EQ(combined.m_halfedges.size(), 48u);
  ASSERT_EQ(combined.m_faces.size(), 12u);
  ASSERT_EQ(combined.m_surfaces.size(), 12u);
  // The part's cube comes first, so stored elements are shifted by 8 vertices, 24 half-edges, 6
  // faces and 6 surfaces.
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(combined.m_vertices[8 + k].position, cube.m_vertices[k].position + Vec3(0, 0, 10));
    EXPECT_EQ(combined.m_vertices[8 + k].halfedge->id, 24 + cube.m_vertices[k].halfedge->id);
  }
  for (std::size_t k = 0; k < 24; ++k) {
    const DequeHalfedge& h = combined.m_halfedges[24 + k];
    EXPECT_EQ(h.next->id, 24 + cube.m_halfedges[k].next->id);
    EXPECT_EQ(h.twin->id, 24 + cube.m_halfedges[k].twin->id);
    EXPECT_EQ(h.origin->id, 8 + cube.m_halfedges[k].origin->id);
    EXPECT_EQ(h.face->id, 6 + cube.m_halfedges[k].face->id);
  }
  // The related half-edge's end becomes a partner of the origin.
  EXPECT_EQ(combined.m_halfedges[24].related, std::set<int>{29});
  // Half-edge 5 became 5 + 24 = 29. Its end is the origin of its next, whose id is shifted by the
  // 8 vertices already present.
  EXPECT_EQ(combined.m_halfedges[24].origin->partners,
            std::set<int>{8 + cube.m_halfedges[5].next->origin->id});
  for (std::size_t k = 6; k < 12; ++k) {
    const DequeFace& f = combined.m_faces[k];
    EXPECT_EQ(f.surface, 6 + cube.m_faces[k - 6].surface);
    EXPECT_EQ(combined.m_surfaces[static_cast<std::size_t>(f.surface)].faces.count(f.id), 1u);
    EXPECT_EQ(f.component, 1);
  }
  EXPECT_EQ(mesh.m_components[1].related_ids.size(), 6u);
  EXPECT_EQ(mesh.m_components[1].bounding_box.zmin, 10.0);
  EXPECT_EQ(mesh.m_components[1].bounding_box.zmax, 11.0);
}

TEST(AssembleCombinedMesh, StoredMeshOfNoAssemblyFails) {
  KestMesh mesh = cube_placed({placed(1, 0)});
  // The key is 3 while the mesh has no assembly, so there is no transformation to place this mesh
  // with.
  mesh.m_state3_meshes[3].vertices.emplace_back(Vec3(0, 0, 0), -1);
  // One empty working mesh takes the place of the pre-processed part, so the failure comes from
  // the stored mesh alone, and nothing is added to the result.
  const std::deque<DequeMesh> parts(1);
  DequeMesh combined;
  EXPECT_FALSE(assemble_combined_mesh(mesh, parts, combined));
  EXPECT_TRUE(combined.m_vertices.empty());
}

TEST(RefreshPointerlessAttributes, SurfacesAndFacesTakeThePartSurfaceOrTag) {
  // Here -1 means that the part's surface has no attribute of its own, so the part's tag 600 is
  // taken; with 7 the surface's value goes first.
  for (const int own : {-1, 7}) {
    SCOPED_TRACE(own);
    KestMesh mesh = cube_placed({placed(1, 0)});
    mesh.m_parts[0].tag = 600;
    mesh.m_parts[0].mesh.m_surfaces[2].attribute = own;
    PointerlessState3Mesh& s3 = mesh.m_state3_meshes[0];
    s3.faces.resize(2);
    BrepSurfaceData& s = s3.surfaces.emplace_back();
    s.part = 0;
    s.local_index = 2;
    // Only face 1 is listed by the surface. Face 0 belongs to none and keeps -1.
    s.faces = {1};
    refresh_pointerless_attributes(mesh);
    const int expected = own == -1 ? 600 : own;
    EXPECT_EQ(s3.surfaces[0].attribute, expected);
    EXPECT_EQ(s3.faces[1].attribute, expected);
    EXPECT_EQ(s3.faces[0].attribute, -1);
  }
}

// ---------------------------------------------------------------------------------------
// Steps after contact detection

TEST(FinishCombinedMesh, ResultAndState) {
  struct Case {
    std::string name;
    // Applied after assembly, so the earlier stages work on an undamaged mesh and the failure
    // arises in the finishing steps.
    void (*spoil)(DequeMesh&);
    bool cancel;
    int expected;
    int state;
  };
  const Case cases[] = {
      {"TwoCubesReachState3", [](DequeMesh&) {}, false, 0, 3},
      {"CancelledStopsBeforeConversion", [](DequeMesh&) {}, true, -1, 2},
      // A vertex whose half-edge starts elsewhere fails validation: the result is converted
      // for inspection but the mesh does not look ready.
      {"FailedValidationLeavesState2",
       [](DequeMesh& m) { m.m_vertices[0].halfedge = m.m_vertices[1].halfedge; }, false, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestMesh mesh = cube_placed({placed(1, 0), placed(1, 5)});
    // The state the finishing steps start from; it rises to 3 only in the row that succeeds.
    mesh.set_current_state(2);
    const auto parts = preprocess_parts(mesh, nullptr);
    ASSERT_TRUE(parts.has_value());
    DequeMesh combined;
    ASSERT_TRUE(assemble_combined_mesh(mesh, *parts, combined));
    c.spoil(combined);
    const std::atomic<bool> cancel{c.cancel};
    EXPECT_EQ(finish_combined_mesh(mesh, combined, &cancel), c.expected);
    EXPECT_EQ(mesh.current_state(), c.state);
    if (c.expected == 0) {
      EXPECT_EQ(mesh.m_vertices.size(), 16u);
      EXPECT_EQ(mesh.m_faces.size(), 12u);
      EXPECT_EQ(triangle_count(mesh), 24u);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The whole build

// A plate [0,10] x [0,10] x [0,1] with two boxes A [2,4] x [3,5] x [1,3] and
// B [4,6] x [3,5] x [1,3] standing on it side by side; all insulating (tag 600).
struct PlateWithBoxes {
  // These numbers follow the order in which the constructor adds the parts. Each part has one
  // component, so they serve as indices for both.
  static constexpr int kPlate = 0;
  static constexpr int kA = 1;
  static constexpr int kB = 2;
  KestMesh mesh{80};

  // The plate's top and the undersides of the boxes lie at z = 1, and A and B meet in the plane x
  // = 4. These shared planes are what the contact step has to find.
  PlateWithBoxes() {
    add_test_part(mesh, make_box(Vec3(0, 0, 0), Vec3(10, 10, 1), FaceStyle::Polygons), "plate");
    add_test_part(mesh, make_box(Vec3(2, 3, 1), Vec3(4, 5, 3), FaceStyle::Polygons), "A");
    add_test_part(mesh, make_box(Vec3(4, 3, 1), Vec3(6, 5, 3), FaceStyle::Polygons), "B");
    for (KestPart& p : mesh.m_parts) {
      p.tag = 600;
      p.mesh.m_state = 2;
    }
    mesh.set_current_state(2);
  }

  // Adds up the face's triangles, each being half the length of the cross product of two of its
  // sides.
  double area(const kest_Face& f) const {
    double a = 0.0;
    for (const kest_Triangle& t : f.triangles) {
      const Vec3& p = mesh.m_vertices[static_cast<std::size_t>(t[0])].position;
      const Vec3& q = mesh.m_vertices[static_cast<std::size_t>(t[1])].position;
      const Vec3& r = mesh.m_vertices[static_cast<std::size_t>(t[2])].position;
      a += Vec3::cross(q - p, r - p).length() / 2.0;
    }
    return a;
  }
  // Faces of the component facing `normal` whose first corner lies at `at` along it.
  std::vector<const kest_Face*> faces(int component, const Vec3& normal, double at) const {
    // `at` is measured along `normal`, so its sign follows the direction: an underside at z = 1
    // facing (0, 0, -1) is found with -1. The pointers lead into the mesh and last only until its
    // faces are rebuilt.
    std::vector<const kest_Face*> found;
    for (const kest_Face& f : mesh.m_faces) {
      if (f.component != component || Vec3::dot(f.normal, normal) < 0.999) continue;
      if (std::fabs(Vec3::dot(f.halfedge->origin->position, normal) - at) > 1e-9) continue;
      found.push_back(&f);
    }
    return found;
  }
  // Returns null for a face without a partner; otherwise `partner` is used as an index into the
  // mesh's faces.
  const kest_Face* partner(const kest_Face& f) const {
    return f.has_partner() ? &mesh.m_faces[static_cast<std::size_t>(f.partner)] : nullptr;
  }
  std::set<int> related(int c) const {
    return mesh.m_components[static_cast<std::size_t>(c)].related_components;
  }
};

TEST(BuildCombinedMesh, BoxesOnAPlate) {
  PlateWithBoxes t;
  ASSERT_EQ(t.mesh.build_combined_mesh(nullptr, true), 0);
  EXPECT_EQ(t.mesh.current_state(), 3);

  for (const int box : {PlateWithBoxes::kA, PlateWithBoxes::kB}) {
    SCOPED_TRACE(box);
    const auto bottoms = t.faces(box, Vec3(0, 0, -1), -1.0);
    // The underside rests on the plate as a whole, so it stays one face of 2 * 2 = 4, and the
    // plate gets a face of the same area beneath it.
    ASSERT_EQ(bottoms.size(), 1u);
    EXPECT_NEAR(t.area(*bottoms[0]), 4.0, 1e-9);
    const kest_Face* under = t.partner(*bottoms[0]);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->component, PlateWithBoxes::kPlate);
    // Partners must name each other; a link in one direction only would fail here.
    EXPECT_EQ(under->partner, bottoms[0]->id);
    EXPECT_NEAR(t.area(*under), 4.0, 1e-9);
  }

  // The sides at x = 4 cover each other completely, since both boxes span y from 3 to 5 and z from
  // 1 to 3.
  const auto a_side = t.faces(PlateWithBoxes::kA, Vec3(1, 0, 0), 4.0);
  ASSERT_EQ(a_side.size(), 1u);
  const kest_Face* b_side = t.partner(*a_side[0]);
  ASSERT_NE(b_side, nullptr);
  EXPECT_EQ(b_side->component, PlateWithBoxes::kB);
  EXPECT_LT(b_side->normal.x, -0.999);
  EXPECT_EQ(b_side->partner, a_side[0]->id);

  // The plate's top is cut into pieces, 4 + 4 under the boxes and 92 around them. Together they
  // must still give 10 * 10, without overlap or gap.
  double top = 0.0;
  for (const kest_Face* f : t.faces(PlateWithBoxes::kPlate, Vec3(0, 0, 1), 1.0)) top += t.area(*f);
  EXPECT_NEAR(top, 100.0, 1e-9);

  // Contact is recorded on both sides: the plate touches both boxes, and each box touches the
  // plate and the other box.
  EXPECT_EQ(t.related(PlateWithBoxes::kPlate), (std::set<int>{1, 2}));
  EXPECT_EQ(t.related(PlateWithBoxes::kA), (std::set<int>{0, 2}));
  EXPECT_EQ(t.related(PlateWithBoxes::kB), (std::set<int>{0, 1}));
}

// With every component excluded the combined mesh is empty; the later steps still run and
// the build reaches state 3.
TEST(BuildCombinedMesh, EverythingExcludedGivesAnEmptyMesh) {
  PlateWithBoxes t;
  t.mesh.m_excluded_components = {0, 1, 2};
  ASSERT_EQ(t.mesh.build_combined_mesh(nullptr, true), 0);
  EXPECT_EQ(t.mesh.current_state(), 3);
  EXPECT_TRUE(t.mesh.m_faces.empty());
  EXPECT_TRUE(t.mesh.m_vertices.empty());
  for (const KestComponent& c : t.mesh.m_components) {
    EXPECT_TRUE(c.related_ids.empty());
    EXPECT_TRUE(c.related_components.empty());
  }
}

TEST(BuildCombinedMesh, CancelledLeavesState2) {
  PlateWithBoxes t;
  t.mesh.set_current_state(3);  // an earlier build's result is no longer current
  // Raised before the build begins, so even the state 3 set above has to fall back to 2.
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(t.mesh.build_combined_mesh(&cancel, true), -1);
  EXPECT_EQ(t.mesh.current_state(), 2);
}

// The contact step as the build sees it: conflicts, a cancel, a failure and an exception.
TEST(BuildCombinedMesh, ContactOutcomes) {
  // What a replaced contact step shares with the test. The steps are plain function pointers and
  // cannot capture anything, so they reach the counter and the cancel flag through this.
  struct Calls {
    int count = 0;
    std::atomic<bool> cancel{false};
    std::size_t records_seen = 0;  // failed pairs the last attempt found in the mesh
  };
  using Step = int (*)(Calls&, CancelFlag, DequeMesh&, const ContactPairTable&,
                       const NonContactPairs&, std::vector<KestComponent>*);
  struct Case {
    std::string name;
    bool retry;
    Step step;
    int expected;
    int calls;
    std::wstring warning = L"";  // logged on "KestGeometry"
  };
  // Each attempt records one more failed pair and reports a conflict.
  const Step always_conflict = [](Calls& k, CancelFlag, DequeMesh& m, const ContactPairTable&,
                                  const NonContactPairs&,
                                  std::vector<KestComponent>*) {
    // Read before the new record is added, so attempt n sees n - 1 records, provided the mesh
    // keeps them between attempts.
    k.records_seen = m.m_excluded_face_pairs.size();
    // The count has already been raised for this attempt, so each one adds a different key: 1 with
    // 2, then 2 with 3.
    m.m_excluded_face_pairs[k.count].insert(k.count + 1);
    return 1;
  };
  const Case cases[] = {
      {"ConflictRetriedEnds", true, always_conflict, -1, kContactAttempts,
       L"Contact detection still in conflict after 100 attempts"},
      {"ConflictWithoutRetry", false, always_conflict, -1, 1},
      // The rebuild keeps the recorded pair and starts the touching sets afresh.
      {"ConflictThenDone", true,
       [](Calls& k, CancelFlag cancel, DequeMesh& m, const ContactPairTable& table,
          const NonContactPairs& separated, std::vector<KestComponent>* components) {
         k.records_seen = m.m_excluded_face_pairs.size();
         if (k.count == 1) {
           m.m_excluded_face_pairs[0].insert(1);
           // A stray entry that must not survive the retry; at the end the plate may list only
           // components 1 and 2.
           components->at(0).related_components.insert(7);
           return 1;
         }
         // The second attempt runs the real detection, so this row ends with a complete build.
         return detect_body_contacts(cancel, m, table, separated, components);
       },
       0, 2},
      {"CancelledDuringConflict", true,
       [](Calls& k, CancelFlag, DequeMesh&, const ContactPairTable&,
          const NonContactPairs&, std::vector<KestComponent>*) {
         // A conflict would normally be retried, but the flag raised during the attempt stops the
         // build after one call and without a warning.
         k.cancel = true;
         return 1;
       },
       -1, 1},
      {"Failed", true,
       [](Calls&, CancelFlag, DequeMesh&, const ContactPairTable&,
          const NonContactPairs&, std::vector<KestComponent>*) { return 2; },
       -1, 1},
      {"Throws", true,
       [](Calls&, CancelFlag, DequeMesh&, const ContactPairTable&,
          const NonContactPairs&, std::vector<KestComponent>* c) -> int {
         (void)c->at(99);
         // Never reached: there are only three components, so at(99) throws std::out_of_range. The
         // build is expected to turn that into -1 instead of letting it out.
         return 0;
       },
       -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WarningCapture log;
    PlateWithBoxes t;
    // Starts from the state of an earlier success, so each row that fails must show the fall to 2.
    t.mesh.set_current_state(3);
    Calls calls;
    const ContactDetection detect = [&](CancelFlag cancel, DequeMesh& m,
                                        const ContactPairTable& table,
                                        const NonContactPairs& separated,
                                        std::vector<KestComponent>* components) {
      // Counted before the step runs, so steps see their own attempt number, beginning with 1.
      ++calls.count;
      return c.step(calls, cancel, m, table, separated, components);
    };
    EXPECT_EQ(build_combined_mesh(t.mesh, &calls.cancel, c.retry, detect), c.expected);
    EXPECT_EQ(calls.count, c.calls);
    EXPECT_EQ(t.mesh.current_state(), c.expected == 0 ? 3 : 2);
    // The last of several attempts must have found one record from each attempt before it: 99
    // after 100 calls, 1 after two.
    if (c.calls > 1) {
      EXPECT_EQ(calls.records_seen, static_cast<std::size_t>(c.calls - 1));
    }
    // Compares the whole list, so a row without a warning also proves that nothing was logged.
    EXPECT_EQ(log.lines(), c.warning.empty() ? std::vector<std::wstring>{}
                                             : std::vector<std::wstring>{c.warning});
    if (c.expected == 0) {
      EXPECT_EQ(t.related(PlateWithBoxes::kPlate), (std::set<int>{1, 2}));
    }
  }
}
