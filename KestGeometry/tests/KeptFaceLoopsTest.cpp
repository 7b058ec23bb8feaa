// A plate imprinted box after box: the imprints made with the loops of the plate's face kept
// between them leave the mesh exactly as the imprints made afresh each time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/FaceLoopState.h"
#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

struct Box {
  Vec3 low;
  Vec3 high;
};

// Every record of the mesh that an imprint writes, bit for bit.
std::string dump(const DequeMesh& mesh) {
  std::ostringstream out;
  auto id = [](const auto* p) { return p != nullptr ? p->id : -1; };
  auto bits = [](double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
  };
  for (const DequeVertex& v : mesh.m_vertices) {
    out << "v" << v.id << ' ' << bits(v.position.x) << ' ' << bits(v.position.y) << ' '
        << bits(v.position.z) << ' ' << id(v.halfedge);
    for (int p : v.partners) out << ' ' << p;
    out << '\n';
  }
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    out << "h" << h.id << ' ' << id(h.origin) << ' ' << id(h.twin) << ' ' << id(h.next) << ' '
        << id(h.prev) << ' ' << id(h.face) << ' ' << h.generator;
    for (int r : h.related) out << ' ' << r;
    out << '\n';
  }
  for (const DequeFace& f : mesh.m_faces) {
    out << "f" << f.id << ' ' << id(f.first) << ' ' << f.surface << ' ' << f.attribute << ' '
        << f.component << ' ' << f.partner << ' ' << bits(f.normal.x) << ' ' << bits(f.normal.y)
        << ' ' << bits(f.normal.z) << " |";
    for (const DequeHalfedge* h : f.inner_loops) out << ' ' << id(h);
    out << '\n';
  }
  for (const BrepSurfaceData& s : mesh.m_surfaces) {
    out << "s " << bits(s.origin.x) << ' ' << bits(s.origin.y) << ' ' << bits(s.origin.z) << ' '
        << bits(s.axis.x) << ' ' << bits(s.axis.y) << ' ' << bits(s.axis.z) << '\n';
  }
  for (const auto* set : {&mesh.m_deleted_vertices, &mesh.m_deleted_halfedges, &mesh.m_deleted_faces}) {
    out << "d";
    for (int i : *set) out << ' ' << i;
    out << '\n';
  }
  for (const SpecialElectricEdge& e : mesh.m_special_electric_edges) {
    out << "e " << e.halfedge_id << ' ' << e.component_index << ' ' << e.surface_tag << '\n';
  }
  return out.str();
}

// The live face of a component facing along `normal`.
DequeFace* face_facing(DequeMesh& mesh, int component, const Vec3& normal) {
  for (DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_deleted(&f) || f.component != component || f.first == nullptr) continue;
    if (Vec3::dot(f.normal, normal) > 0.99) return &f;
  }
  return nullptr;
}

struct ImprintRun {
  std::vector<FacePairAnswer> answers;
  std::string mesh;
  int kept_imprints = 0;  // imprints through the loops kept at the end
};

// A 20 x 20 plate under the boxes, their bottoms imprinted into its top in order; `between`
// is called before each imprint and may imprint other pairs.
ImprintRun imprint_all(const std::vector<Box>& boxes, int box_attribute, bool keep,
                const std::function<void(DequeMesh&, SeamEdgeSet&, std::set<int>&,
                                         LoopCrossingCache*, std::size_t)>& between = {}) {
  std::vector<ContactBody> bodies{{make_polygon_box(Vec3(0, 0, -1), Vec3(20, 20, 0)), 100}};
  for (const Box& b : boxes) bodies.push_back({make_polygon_box(b.low, b.high), box_attribute});
  DequeMesh mesh;
  build_contact_mesh(bodies, mesh);
  SeamEdgeSet seams(mesh);
  std::set<int> rejected;
  LoopCrossingCache cache;
  ImprintRun run;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    if (between) between(mesh, seams, rejected, keep ? &cache : nullptr, k);
    DequeFace* top = face_facing(mesh, 0, Vec3(0, 0, 1));
    DequeFace* bottom = face_facing(mesh, static_cast<int>(k) + 1, Vec3(0, 0, -1));
    if (top == nullptr || bottom == nullptr) {
      run.answers.push_back({false, false});
      continue;
    }
    run.answers.push_back(imprint_face_pair(*top, *bottom, box_attribute != 0, mesh, seams,
                                            rejected, keep ? &cache : nullptr));
  }
  if (cache.loop_state != nullptr) run.kept_imprints = static_cast<int>(cache.loop_state->imprints);
  run.mesh = dump(mesh);
  return run;
}

std::vector<Box> grid_of_boxes(int n, double size, double pitch, double x0 = 1.0, double y0 = 1.0) {
  std::vector<Box> boxes;
  for (int i = 0; i < n; ++i) {
    const double x = x0 + pitch * (i % 8);
    const double y = y0 + pitch * (i / 8);
    boxes.push_back({Vec3(x, y, 0), Vec3(x + size, y + size, 1)});
  }
  return boxes;
}

struct KeptCase {
  const char* name;
  std::vector<Box> boxes;
  int box_attribute;  // 0 conductive (glued), else insulating (partner faces)
  int kept;           // imprints through the loops kept at the end; -1 any number
};

std::vector<KeptCase> kept_cases() {
  std::vector<KeptCase> cases;
  // From the imprint that brings the face to 16 holes on, every hole is appended.
  cases.push_back({"regular_grid_glued", grid_of_boxes(40, 1.0, 2.0), 0, 24});
  // The contact becomes a face of its own beside the plate: placed the general way.
  cases.push_back({"regular_grid_partner_faces", grid_of_boxes(40, 1.0, 2.0), 100, 0});
  // Holes sharing edges and corners with the holes before them.
  cases.push_back({"touching_neighbours", grid_of_boxes(40, 1.0, 1.0), 0, -1});
  // Corners 0.003 apart: snapped onto the earlier holes.
  cases.push_back({"corners_within_snap_reach", grid_of_boxes(40, 1.0, 1.003), 0, -1});
  {
    // Each hole smaller than the ones before: it orders before them.
    std::vector<Box> boxes;
    for (int i = 0; i < 30; ++i) {
      const double x = 1.0 + 2.0 * (i % 8), y = 1.0 + 2.0 * (i / 8), s = 1.5 - 0.04 * i;
      boxes.push_back({Vec3(x, y, 0), Vec3(x + s, y + s, 1)});
    }
    cases.push_back({"shrinking_holes", boxes, 0, -1});
  }
  {
    // A box over the plate's edge among regular ones: after one imprint the general way the
    // loops are kept again, and the regular boxes after that are appended.
    std::vector<Box> boxes = grid_of_boxes(30, 1.0, 2.0);
    boxes.push_back({Vec3(19.5, 5, 0), Vec3(20.5, 6, 1)});
    for (const Box& b : grid_of_boxes(8, 1.0, 2.0, 1.0, 15.0)) boxes.push_back(b);
    cases.push_back({"over_the_plate_edge", boxes, 0, 7});
  }
  {
    // A box over an earlier hole makes one hole larger than the rest: the later holes order
    // before it.
    std::vector<Box> boxes = grid_of_boxes(30, 1.0, 2.0);
    boxes.push_back({Vec3(1.5, 1.5, 0), Vec3(2.5, 2.5, 1)});
    for (const Box& b : grid_of_boxes(8, 1.0, 2.0, 1.0, 15.0)) boxes.push_back(b);
    cases.push_back({"over_an_earlier_hole", boxes, 0, -1});
  }
  return cases;
}

TEST(KeptFaceLoops, ImprintsLeaveTheMeshAsImprintsAfresh) {
  for (const KeptCase& c : kept_cases()) {
    SCOPED_TRACE(c.name);
    const ImprintRun fresh = imprint_all(c.boxes, c.box_attribute, false);
    const ImprintRun kept = imprint_all(c.boxes, c.box_attribute, true);
    ASSERT_EQ(kept.answers.size(), fresh.answers.size());
    for (std::size_t k = 0; k < fresh.answers.size(); ++k) {
      EXPECT_EQ(kept.answers[k].ok, fresh.answers[k].ok) << k;
      EXPECT_EQ(kept.answers[k].touching, fresh.answers[k].touching) << k;
    }
    EXPECT_EQ(kept.mesh, fresh.mesh);
    if (c.kept >= 0) EXPECT_EQ(kept.kept_imprints, c.kept);
  }
}

// Another pair imprinted between two imprints into the plate ends what was kept: the next
// imprint into the plate goes the general way and the mesh comes out the same.
TEST(KeptFaceLoops, AnotherPairInBetweenIsNoticed) {
  // Boxes in touching pairs: the right box's left wall meets the left box's right wall.
  std::vector<Box> boxes;
  for (int i = 0; i < 20; ++i) {
    const double x = 1.0 + 4.0 * (i % 4), y = 1.0 + 2.0 * (i / 4);
    boxes.push_back({Vec3(x, y, 0), Vec3(x + 1, y + 1, 1)});
    boxes.push_back({Vec3(x + 1, y, 0), Vec3(x + 2, y + 1, 1)});
  }
  auto walls = [](DequeMesh& mesh, SeamEdgeSet& seams, std::set<int>& rejected,
                  LoopCrossingCache* cache, std::size_t k) {
    if (k % 2 != 1) return;
    DequeFace* right = face_facing(mesh, static_cast<int>(k), Vec3(1, 0, 0));
    DequeFace* left = face_facing(mesh, static_cast<int>(k) + 1, Vec3(-1, 0, 0));
    if (right != nullptr && left != nullptr) {
      imprint_face_pair(*right, *left, false, mesh, seams, rejected, cache);
    }
  };
  const ImprintRun fresh = imprint_all(boxes, 0, false, walls);
  const ImprintRun kept = imprint_all(boxes, 0, true, walls);
  EXPECT_EQ(kept.mesh, fresh.mesh);
  for (std::size_t k = 0; k < fresh.answers.size(); ++k) {
    EXPECT_EQ(kept.answers[k].ok, fresh.answers[k].ok) << k;
  }
  // Every second imprint into the plate follows another pair: at most half are kept.
  EXPECT_LE(kept.kept_imprints, static_cast<int>(boxes.size()) / 2);
}

// The kept loops stop holding when the face or its loops change behind them.
TEST(KeptFaceLoops, StopHoldingWhenTheLoopsChange) {
  struct Change {
    const char* name;
    std::function<void(DequeFace&, DequeMesh&)> apply;
    bool holds;
  };
  const std::vector<Change> changes = {
      {"nothing", [](DequeFace&, DequeMesh&) {}, true},
      {"a hole's corner moved",
       [](DequeFace& f, DequeMesh&) { f.inner_loops.back()->origin->position.x += 1e-3; }, false},
      {"a hole dropped", [](DequeFace& f, DequeMesh&) { f.inner_loops.pop_back(); }, false},
      {"two holes swapped",
       [](DequeFace& f, DequeMesh&) { std::swap(f.inner_loops[0], f.inner_loops[1]); }, false},
      {"the outer loop moved",
       [](DequeFace& f, DequeMesh&) { f.first->origin->position.y -= 1e-3; }, false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    std::vector<ContactBody> bodies{{make_polygon_box(Vec3(0, 0, -1), Vec3(20, 20, 0)), 100}};
    for (const Box& b : grid_of_boxes(20, 1.0, 2.0)) bodies.push_back({make_polygon_box(b.low, b.high), 0});
    DequeMesh mesh;
    build_contact_mesh(bodies, mesh);
    SeamEdgeSet seams(mesh);
    std::set<int> rejected;
    LoopCrossingCache cache;
    DequeFace* top = face_facing(mesh, 0, Vec3(0, 0, 1));
    for (int k = 1; k <= 20; ++k) {
      ASSERT_TRUE(imprint_face_pair(*top, *face_facing(mesh, k, Vec3(0, 0, -1)), false, mesh, seams,
                                    rejected, &cache).ok);
    }
    ASSERT_NE(cache.loop_state, nullptr);
    const PairFrame frame;  // the plate's top against a bottom: u = y, v = -x, w = z
    PairFrame used;
    used.u = Vec3(0, 1, 0);
    used.v = Vec3(-1, 0, 0);
    used.w = Vec3(0, 0, 1);
    EXPECT_TRUE(cache.loop_state->holds_for(*top, used));
    EXPECT_FALSE(cache.loop_state->holds_for(*top, frame));
    c.apply(*top, mesh);
    EXPECT_EQ(cache.loop_state->holds_for(*top, used), c.holds);
  }
}

}  // namespace

