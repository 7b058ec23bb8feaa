// End to end: an assembly file written by the program, imported through the core facade into
// a session, saved with the session writer and opened again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/QxtFile.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/FakeView3DController.h"

namespace {

using namespace QuorlitexCore;
using KestGeometry::Vec3;
namespace fs = std::filesystem;

// Runs each interrupt task at once on the calling thread, because the test has no event loop to
// hand it to, and drops progress. The tests read finish_state() from it after the facade call
// returns.
class Observer final : public KestUtil::ProgressObserver {
 public:
  Observer() : ProgressObserver(0, nullptr, nullptr) {}
  KestUtil::FinishState execute() override { return KestUtil::FinishState::Failed; }
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex) override {}
};

class Options final : public OptionsAccess {};

// Hands back a guard with an empty action, so whoever asks for an auto save gets a valid guard and
// nothing is written.
class NoAutoSave final : public IO::AutoSaver {
 public:
  KestUtil::ScopeGuard auto_save(IO::AutoSaveType) override { return KestUtil::ScopeGuard([] {}); }
};

// Box [low, high]: six planes with outward normals, two triangles each.
KestGeometry::SolidBody box_body(const Vec3& low, const Vec3& high) {
  KestGeometry::SolidBody b;
  b.id = 0;
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the corner: bit 0 selects x, bit 1 y and bit 2 z. Corner 5 is binary 101,
    // so it is (high.x, low.y, high.z).
    b.vertices.push_back({i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z});
  }
  // Corners run counterclockwise seen from outside, so the winding agrees with the normal of the
  // same row below. For row 0, the edges 0 to 2 (+y) and 0 to 3 (+x+y) have a cross product along
  // -z. Reordering a row or swapping two rows in one table only would break that match.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  const Vec3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (int f = 0; f < 6; ++f) {
    KestGeometry::Surface s;
    s.id = f;
    s.tag = -1;
    s.type = KestGeometry::Plane;
    // One corner of the quad is enough as the plane's point, since all four lie on it.
    s.origin = b.vertices[static_cast<std::size_t>(quads[f][0])];
    s.axis = normals[f];
    b.surfaces.push_back(s);
    const int* q = quads[f];
    // The quad is split along the diagonal q[0]-q[2]. Both halves keep its winding, and f ties
    // them to the surface pushed just above, whose index equals its id.
    b.triangles.push_back({{q[0], q[1], q[2]}, f});
    b.triangles.push_back({{q[0], q[2], q[3]}, f});
  }
  return b;
}

// A plate with two boxes standing on it side by side: A touches B at x = 4.
KestGeometry::CAD_Assembly plate_with_two_boxes() {
  KestGeometry::CAD_Assembly a;
  a.name = "Stack";
  // The boxes are 2 by 2 by 2 and start at z = 1, the plate's top. A spans x from 2 to 4 and B
  // from 4 to 6 with equal y and z ranges, so their sides at x = 4 coincide completely. The
  // coordinates are already those of the assembly, so no component needs a placement.
  const struct {
    const char* name;
    Vec3 low, high;
  } solids[] = {{"Plate", {0, 0, 0}, {10, 10, 1}}, {"A", {2, 3, 1}, {4, 5, 3}}, {"B", {4, 3, 1}, {6, 5, 3}}};
  KestGeometry::AssemblyNode root;
  root.name = "Stack";
  for (const auto& s : solids) {
    KestGeometry::SinglePart& p = a.parts.emplace_back();
    p.name = s.name;
    p.tag = 600;
    p.bodies = {box_body(s.low, s.high)};
    // The child refers to the component by index, so the size has to be read before the component
    // is added on the next line: 0, 1, 2 for the three solids.
    root.children.emplace_back(static_cast<int>(a.components.size()), false);
    a.components.emplace_back(-1, s.name, KestMath::Transformation(), Vec3());
  }
  // The node is copied here, so its children have to be complete by now.
  a.nodes = {root};
  return a;
}

// Sums half the cross product length over the face's triangles, which also holds for a face that
// is not convex or has a hole, as long as its triangles don't overlap.
double face_area(const KestGeometry::KestMesh& m, const KestGeometry::kest_Face& f) {
  double area = 0.0;
  for (const KestGeometry::kest_Triangle& t : f.triangles) {
    const Vec3& a = m.m_vertices[static_cast<std::size_t>(t[0])].position;
    const Vec3& b = m.m_vertices[static_cast<std::size_t>(t[1])].position;
    const Vec3& c = m.m_vertices[static_cast<std::size_t>(t[2])].position;
    area += 0.5 * Vec3::cross(b - a, c - a).length();
  }
  return area;
}

// Component placing the part of that name; -1 when none does.
int component_of(const KestGeometry::KestMesh& m, const std::string& part_name) {
  // Returns the first match, which is enough here because each part is placed once.
  for (std::size_t c = 0; c < m.m_components.size(); ++c) {
    const int p = m.m_components[c].part_index;
    if (m.m_parts[static_cast<std::size_t>(p)].name == part_name) return static_cast<int>(c);
  }
  return -1;
}

// What the combined mesh of the plate with two boxes must show.
void expect_plate_with_two_boxes(const KestGeometry::KestMesh& m) {
  const int plate = component_of(m, "Plate");
  const int a = component_of(m, "A");
  const int b = component_of(m, "B");
  ASSERT_GE(plate, 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Finds a component's faces on one plane, given by its outward normal and the signed distance
  // along that normal. A bottom at z = 1 with normal (0, 0, -1) therefore has the distance -1, not
  // 1. One vertex decides, since the faces are flat.
  auto faces_of = [&m](int component, const Vec3& normal, double at) {
    std::vector<const KestGeometry::kest_Face*> faces;
    for (const KestGeometry::kest_Face& f : m.m_faces) {
      if (f.component != component || Vec3::dot(f.normal, normal) < 0.999999) continue;
      const Vec3& p = f.halfedge->origin->position;
      if (std::abs(Vec3::dot(p, normal) - at) < 1e-9) faces.push_back(&f);
    }
    return faces;
  };
  for (const int box : {a, b}) {
    SCOPED_TRACE(box == a ? "A" : "B");
    const auto bottoms = faces_of(box, {0, 0, -1}, -1.0);
    ASSERT_EQ(bottoms.size(), 1u);
    // Has to hold before the next line uses partner as an index into m_faces.
    ASSERT_TRUE(bottoms[0]->has_partner());
    const KestGeometry::kest_Face& partner = m.m_faces[static_cast<std::size_t>(bottoms[0]->partner)];
    EXPECT_EQ(partner.component, plate);
    // Partner links go both ways. The area of 4.0 on each side is the 2 by 2 footprint, so the
    // plate's side of the contact is a face of its own and not the whole top.
    EXPECT_EQ(partner.partner, bottoms[0]->id);
    EXPECT_NEAR(face_area(m, partner), 4.0, 1e-9);
    EXPECT_NEAR(face_area(m, *bottoms[0]), 4.0, 1e-9);
  }
  // The shared plane x = 4 is seen from both sides: distance 4 along A's +x normal and -4 along
  // B's -x normal.
  const auto a_side = faces_of(a, {1, 0, 0}, 4.0);
  const auto b_side = faces_of(b, {-1, 0, 0}, -4.0);
  ASSERT_EQ(a_side.size(), 1u);
  ASSERT_EQ(b_side.size(), 1u);
  EXPECT_EQ(a_side[0]->partner, b_side[0]->id);
  EXPECT_EQ(b_side[0]->partner, a_side[0]->id);
  // Cutting the contacts out of the top must lose no area: two pieces of 4.0 and the 92.0 around
  // them give 10 by 10.
  double top = 0.0;
  for (const KestGeometry::kest_Face* f : faces_of(plate, {0, 0, 1}, 1.0)) top += face_area(m, *f);
  EXPECT_NEAR(top, 100.0, 1e-9);
  const auto& components = m.m_components;
  EXPECT_EQ(components[static_cast<std::size_t>(plate)].related_components, (std::set<int>{a, b}));
  EXPECT_EQ(components[static_cast<std::size_t>(a)].related_components, (std::set<int>{plate, b}));
  EXPECT_EQ(components[static_cast<std::size_t>(b)].related_components, (std::set<int>{plate, a}));
  // 600 is the tag plate_with_two_boxes() gives each part, and it has to reach the faces of the
  // combined mesh.
  for (const KestGeometry::kest_Face& f : m.m_faces) EXPECT_EQ(f.attribute, 600) << "face " << f.id;
}

// Partners are compared position by position, so two meshes are equal only if their faces also
// come in the same order.
struct CompactCounts {
  std::size_t vertices, halfedges, faces, surfaces;
  std::vector<int> partners;
  bool operator==(const CompactCounts&) const = default;
};

CompactCounts compact_counts(const KestGeometry::KestMesh& m) {
  CompactCounts c{m.m_vertices.size(), m.m_halfedges.size(), m.m_faces.size(), m.m_surfaces.size(), {}};
  for (const KestGeometry::kest_Face& f : m.m_faces) c.partners.push_back(f.partner);
  return c;
}

// A session behind the core facade with the program's own IO and meta controllers.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // reuse the name, hence the removal before and after each.
    folder = fs::temp_directory_path() / ("combined-e2e-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    active.write()->reset_domains();
    auto io = IO::make_io_controller(std::make_unique<SessionFactoryImpl>(),
                                     std::make_unique<NoAutoSave>(), nullptr, nullptr,
                                     SupportedFileTypes(), nullptr, nullptr);
    core = std::make_unique<Core>(active, std::make_unique<QuorlitexCoreTest::NullView3DController>(),
                                  std::move(io), Meta::make_meta_controller(nullptr, nullptr),
                                  make_config_controller(), make_computation_controller());
  }
  void TearDown() override { fs::remove_all(folder); }

  // Writes the assembly file and imports it into the facade's session.
  void import(const KestGeometry::CAD_Assembly& assembly) {
    const fs::path file = folder / "stack.qxt";
    KestGeometry::ExportQXT(assembly, file);
    Observer observer;
    core->import_file(file, observer);
    // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
    ASSERT_EQ(observer.finish_state(), KestUtil::FinishState::Ok);
  }

  // Saves the facade's session and opens the file again through the facade.
  void save_and_reopen() {
    const fs::path file = folder / "stack.qxs3";
    ASSERT_EQ(core->save_session(file), 0);
    Observer observer;
    core->open(file, observer);
    ASSERT_EQ(observer.finish_state(), KestUtil::FinishState::Ok);
  }

  // Looks the mesh up on each call, so a test sees the model of the session as it is after an
  // import or a reopen.
  KestGeometry::KestMesh& mesh() { return active.write()->m_model; }

  fs::path folder;
  // Declared before core, so it is destroyed after the facade that was given it.
  ActiveSession active{create_session(), std::make_unique<Options>()};
  std::unique_ptr<Core> core;
};

// No combined mesh is built here, so the state is 2 both after the import and after the round
// trip.
TEST_F(EndToEnd, PlateWithTwoBoxesIsImportedSavedAndReopened) {
  import(plate_with_two_boxes());
  {
    const KestGeometry::KestMesh& m = mesh();
    ASSERT_EQ(m.m_parts.size(), 3u);
    ASSERT_EQ(m.m_components.size(), 3u);
    EXPECT_EQ(m.current_state(), 2);
    EXPECT_TRUE(m.m_invalid_parts.empty());
    EXPECT_TRUE(m.m_excluded_components.empty());
    for (const KestGeometry::KestPart& p : m.m_parts) EXPECT_EQ(p.tag, 600);
  }
  save_and_reopen();
  const KestGeometry::KestMesh& m = mesh();
  ASSERT_EQ(m.m_parts.size(), 3u);
  EXPECT_EQ(m.m_components.size(), 3u);
  EXPECT_EQ(m.current_state(), 2);
  // The load pre-processes the parts: none fails.
  EXPECT_TRUE(m.m_invalid_parts.empty());
  EXPECT_TRUE(m.m_excluded_components.empty());
}

// Built with contacts: 0 and state 3 (the combined mesh passed validation), partners
// between the boxes and the plate and between the boxes; saved and opened again it shows the
// same compact mesh.
TEST_F(EndToEnd, PlateWithTwoBoxesBuildsTheCombinedMeshAndKeepsItThroughASession) {
  import(plate_with_two_boxes());
  const std::atomic<bool> cancel{false};
  // The flag is const and false, so the build is never cancelled.
  ASSERT_EQ(mesh().build_combined_mesh(&cancel, true), 0);
  EXPECT_EQ(mesh().current_state(), 3);
  expect_plate_with_two_boxes(mesh());
  // Taken by value before the session is reopened, so the comparison doesn't depend on the mesh it
  // came from.
  const CompactCounts built = compact_counts(mesh());

  save_and_reopen();
  EXPECT_EQ(mesh().current_state(), 3);
  EXPECT_TRUE(mesh().m_invalid_parts.empty());
  EXPECT_EQ(compact_counts(mesh()), built);
  // Equal counts and partners say nothing about areas, attributes or related components, so the
  // geometry is checked again on the loaded mesh.
  expect_plate_with_two_boxes(mesh());
}

}  // namespace
