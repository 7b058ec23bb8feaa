// Contact candidates, the pair table, the cell grid, vertex stars and the loop records of the
// planar contact imprint.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/CellGrid2D.h"
#include "KestGeometry/src/BodyContact/PlanarFaceQueue.h"
#include "KestGeometry/src/BodyContact/PlanarImprint.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------------------
// Plane keys and the face queue

TEST(PlaneKey, ClassesOfNormals) {
  struct Case {
    Vec3 n;
    int cls;
    double offset;
  };
  const Vec3 p(1.5, 2.5, 3.5);
  const double s = 1.0 / std::sqrt(3.0);
  const Case cases[] = {
      {{1, 0, 0}, 0, 1.5},           {{-1, 0, 0}, 1, 1.5},    {{0, 1, 0}, 2, 2.5},
      {{0, -1, 0}, 3, 2.5},          {{0, 0, 1}, 4, 3.5},     {{0, 0, -1}, 5, 3.5},
      {{s, s, s}, 10, 0.0},          {{s, s, -s}, 11, 0.0},   {{s, -s, s}, 12, 0.0},
      {{-s, s, s}, 13, 0.0},         {{s, -s, -s}, 14, 0.0},  {{-s, s, -s}, 15, 0.0},
      {{-s, -s, s}, 16, 0.0},        {{-s, -s, -s}, 17, 0.0}, {{0, 0.6, 0.8}, 10, 0.0},
      {{-0.0, -0.6, -0.8}, 14, 0.0}, {{kNaN, 0, 0}, -1, 0.0},
  };
  for (const Case& c : cases) {
    const PlaneKey k = plane_key(p, c.n);
    EXPECT_EQ(k.direction_class, c.cls) << c.n.x << " " << c.n.y << " " << c.n.z;
    EXPECT_EQ(k.offset, c.offset);
  }
}

struct QueueCase {
  const char* name;
  double small_bottom;  // z of the small box's bottom face
  bool candidate;       // the big top face finds it
};

class FaceQueueBuckets : public ::testing::TestWithParam<QueueCase> {};

TEST_P(FaceQueueBuckets, OffsetsWithinTolerance) {
  const QueueCase& c = GetParam();
  DequeMesh mesh;
  build_contact_mesh({{make_polygon_box(Vec3(-1, -1, 0), Vec3(1, 1, 5))},
                      {make_polygon_box(Vec3(-0.5, -0.5, c.small_bottom), Vec3(0.5, 0.5, 7))}},
                     mesh);
  PlanarFaceQueue queue(mesh);
  ASSERT_TRUE(queue.has_faces());
  PlanarFaceQueue::PoppedFace first = queue.pop();  // bottom of the big box
  ASSERT_EQ(first.face->id, 0);
  PlanarFaceQueue::PoppedFace top = queue.pop();
  ASSERT_EQ(top.face->id, 1);
  const std::vector<int>& ids = top.candidates;
  EXPECT_EQ(std::find(ids.begin(), ids.end(), 6) != ids.end(), c.candidate);
  // a face of the opposite direction elsewhere
  EXPECT_EQ(std::find(ids.begin(), ids.end(), 0), ids.end());
}

INSTANTIATE_TEST_SUITE_P(Offsets, FaceQueueBuckets,
                         ::testing::Values(QueueCase{"equal", 5.0, true},
                                           QueueCase{"apart_0_008", 5.008, true},
                                           QueueCase{"apart_0_02", 5.02, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlanarFaceQueue, ChainedOffsetsJoinTheFirstBucketWithinTolerance) {
  // The bucket of a key is the first one (by offset) within 0.01 of it: the bottom at 5.016
  // joins the bucket opened at 5.008, and the big top at 5.000 finds that bucket too; the
  // exact pair test sorts the faces out.
  DequeMesh mesh;
  build_contact_mesh({{make_polygon_box(Vec3(-3, -3, 0), Vec3(3, 3, 5))},
                      {make_polygon_box(Vec3(-2, -2, 5.008), Vec3(-1, -1, 7))},
                      {make_polygon_box(Vec3(1, 1, 5.016), Vec3(2, 2, 8))}},
                     mesh);
  PlanarFaceQueue queue(mesh);
  ASSERT_NE(queue.bucket(PlaneKey{5, 5.016}), nullptr);
  EXPECT_EQ(*queue.bucket(PlaneKey{5, 5.016}), (std::set<int>{6, 12}));
  EXPECT_EQ(queue.bucket(PlaneKey{5, 5.0}), queue.bucket(PlaneKey{5, 5.016}));
  EXPECT_EQ(queue.bucket(PlaneKey{5, 5.019}), nullptr);
  EXPECT_EQ(queue.bucket(PlaneKey{5, std::numeric_limits<double>::quiet_NaN()}), nullptr);
  queue.pop();
  const PlanarFaceQueue::PoppedFace top = queue.pop();
  ASSERT_EQ(top.face->id, 1);
  EXPECT_EQ(top.candidates, (std::vector<int>{6, 12}));
  EXPECT_FALSE(faces_may_touch(face(mesh, 1), face(mesh, 6), mesh, {}));
  EXPECT_FALSE(faces_may_touch(face(mesh, 1), face(mesh, 12), mesh, {}));
}

TEST(PlanarFaceQueue, ObliqueNormalLooksIntoNeighbouringOctant) {
  DequeMesh mesh;
  build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(1, 1, 1))}}, mesh);
  // Face 1 faces (0, 0.6, 0.8) (octant 10); face 0 lies in octant 17 and face 2 in octant 14.
  face(mesh, 1).normal = Vec3(0, 0.6, 0.8);
  face(mesh, 0).normal = Vec3(-0.1, -0.6, -0.8).normalized();
  face(mesh, 2).normal = Vec3(0, -0.6, -0.8);
  PlanarFaceQueue queue(mesh);
  queue.pop();  // face 0
  const PlanarFaceQueue::PoppedFace popped = queue.pop();
  ASSERT_EQ(popped.face->id, 1);
  EXPECT_EQ(popped.candidates, (std::vector<int>{2}));  // face 0 left its bucket when popped
  // Before anything was popped both octants are searched.
  PlanarFaceQueue fresh(mesh);
  mesh.m_deleted_faces.insert(0);
  const PlanarFaceQueue::PoppedFace skipped = fresh.pop();  // face 0 deleted: skipped
  ASSERT_NE(skipped.face, nullptr);
  EXPECT_EQ(skipped.face->id, 1);
  EXPECT_EQ(skipped.candidates, (std::vector<int>{0, 2}));
}

// Two unit boxes, one on top of the other: the lower one's top face meets the upper one's base.
void build_stacked_boxes(DequeMesh& mesh) {
  build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(1, 1, 1))},
                      {make_polygon_box(Vec3(0, 0, 1), Vec3(1, 1, 2))}},
                     mesh);
}

TEST(PlanarFaceQueue, SplitPiecesAreNotPairedWithEachOther) {
  DequeMesh mesh;
  build_stacked_boxes(mesh);
  PlanarFaceQueue queue(mesh);
  const int before = static_cast<int>(mesh.m_faces.size());
  mesh.copy_face(1);
  mesh.copy_face(1);
  queue.record_split(1, 6, before, before + 2);
  EXPECT_TRUE(queue.is_processed(before, before + 1));
  EXPECT_TRUE(queue.is_processed(before + 1, before));
  EXPECT_TRUE(queue.is_processed(6, before));
  EXPECT_TRUE(queue.is_processed(6, 1));
  EXPECT_FALSE(queue.is_processed(1, 6));
}

// Of the pieces of one imprint, a pair is handled when its lower piece was queued; pieces of
// two imprints are not handled against each other.
TEST(PlanarFaceQueue, SplitPiecesArePairedByTheirImprintAndTheLowerPiece) {
  DequeMesh mesh;
  build_stacked_boxes(mesh);
  PlanarFaceQueue queue(mesh);
  const int first = static_cast<int>(mesh.m_faces.size());
  for (int k = 0; k < 3; ++k) mesh.copy_face(1);
  mesh.m_faces[static_cast<std::size_t>(first + 1)].surface_type = Freeform;  // not queued
  queue.record_split(1, 6, first, first + 3);
  const int second = static_cast<int>(mesh.m_faces.size());
  for (int k = 0; k < 2; ++k) mesh.copy_face(1);
  queue.record_split(0, 7, second, second + 2);
  struct Pair {
    int f, g;
    bool handled;
  };
  const std::vector<Pair> pairs = {
      {first, first + 1, true},       {first + 1, first, true},       {first, first + 2, true},
      {first + 2, first, true},       {first + 1, first + 2, false},  {first + 2, first + 1, false},
      {first, first, false},          {second, second + 1, true},     {second + 1, second, true},
      {first, second, false},         {second + 1, first + 2, false}, {6, first + 1, false},
      {6, first + 2, true},           {7, second + 1, true},          {7, first, false},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(queue.is_processed(p.f, p.g), p.handled) << p.f << ' ' << p.g;
  }
}

// A face's candidates handled against it, recorded in any order: each is handled against it,
// it is not handled against them, and no other face is.
TEST(PlanarFaceQueue, CandidatesHandledInAnyOrderAreKnown) {
  DequeMesh mesh;
  build_stacked_boxes(mesh);
  PlanarFaceQueue queue(mesh);
  const int n = static_cast<int>(mesh.m_faces.size());
  for (const int g : {9, 7, 8, 3, 9}) queue.record_split(1, g, n, n);
  queue.record_split(2, 4, n, n);
  struct Pair {
    int f, g;
    bool handled;
  };
  const std::vector<Pair> pairs = {
      {9, 1, true}, {7, 1, true},  {8, 1, true},  {3, 1, true},  {4, 2, true},
      {1, 9, false}, {1, 7, false}, {10, 1, false}, {4, 1, false}, {7, 2, false}, {2, 4, false},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(queue.is_processed(p.f, p.g), p.handled) << p.f << ' ' << p.g;
  }
}

TEST(FacesMayTouch, ExactPairTest) {
  struct Case {
    const char* name;
    double angle_deg;  // tilt of the second face's normal away from exactly opposite
    double offset;     // distance of the second plane
    bool touch;
  };
  const Case cases[] = {
      {"opposite", 0.0, 0.0, true},          {"tilt_0_1_deg", 0.1, 0.0, true},
      {"tilt_6_deg", 6.0, 0.0, false},       {"offset_0_0009", 0.0, 0.0009, true},
      {"offset_0_0011", 0.0, 0.0011, false},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(1, 1, 1))},
                        {make_polygon_box(Vec3(0, 0, 1 + c.offset), Vec3(1, 1, 2))}},
                       mesh);
    const double a = c.angle_deg * 3.14159265358979323846 / 180.0;
    mesh.m_surfaces[static_cast<std::size_t>(face(mesh, 6).surface)].axis =
        Vec3(std::sin(a), 0, -std::cos(a));
    EXPECT_EQ(faces_may_touch(face(mesh, 1), face(mesh, 6), mesh, {}), c.touch) << c.name;
  }
  DequeMesh mesh;
  build_stacked_boxes(mesh);
  EXPECT_TRUE(faces_may_touch(face(mesh, 1), face(mesh, 6), mesh, {}));
  EXPECT_FALSE(faces_may_touch(face(mesh, 1), face(mesh, 1), mesh, {}));
  NonContactPairs separated;
  separated.mark(1, 0);
  EXPECT_FALSE(faces_may_touch(face(mesh, 1), face(mesh, 6), mesh, separated));
  mesh.m_excluded_face_pairs[1].insert(6);
  EXPECT_FALSE(faces_may_touch(face(mesh, 1), face(mesh, 6), mesh, {}));
  mesh.m_excluded_face_pairs.clear();
  face(mesh, 6).partner = 3;
  EXPECT_FALSE(faces_may_touch(face(mesh, 1), face(mesh, 6), mesh, {}));
}

// ---------------------------------------------------------------------------------------
// Contact pair table

struct RivetAssembly {
  KestMesh session{80};
  DequeMesh combined;

  // A rivet (component 0, a prism standing in for its cylinder) and a plate (component 1).
  RivetAssembly(double tilt_deg, const Vec3& plate_low, const Vec3& plate_high) {
    build_contact_mesh(
        {{make_polygon_prism(8, 1.0, 0, 0, 0, 2)}, {make_polygon_box(plate_low, plate_high)}},
        combined);
    // The walls become one cylinder, the first one tilted by tilt_deg.
    const double a = tilt_deg * 3.14159265358979323846 / 180.0;
    for (int id = 2; id < 10; ++id) {
      DequeFace& f = face(combined, id);
      f.surface_type = Cylinder;
      BrepSurfaceData& s = combined.m_surfaces[static_cast<std::size_t>(f.surface)];
      s.type = Cylinder;
      s.origin = Vec3(0, 0, 0);
      s.axis = id == 2 ? Vec3(std::sin(a), 0, std::cos(a)) : Vec3(0, 0, 1);
      s.radius = 1.0;
    }
    session.m_parts.resize(2);
    session.m_parts[0].type = KestPartType::Rivet;
    session.m_components.resize(2);
    session.m_components[0].part_index = 0;
    session.m_components[1].part_index = 1;
  }
};

TEST(ContactPairTable, CementedPairsBothWays) {
  DequeMesh mesh;
  build_stacked_boxes(mesh);
  KestMesh session{80};
  const ContactPairTable empty(mesh, session);
  EXPECT_FALSE(empty.is_exempt(face(mesh, 1), face(mesh, 6)));
  session.m_cemented_components.emplace_back(0, 1);
  const ContactPairTable table(mesh, session);
  EXPECT_TRUE(table.is_exempt(face(mesh, 1), face(mesh, 6)));
  EXPECT_TRUE(table.is_exempt(face(mesh, 6), face(mesh, 1)));
}

TEST(ContactPairTable, RivetHeadSurfaces) {
  struct Case {
    const char* name;
    double tilt;
    Vec3 low, high;
    bool caps;   // the rivet's own end faces count
    bool plate;  // the plate's top face counts
  };
  const Case cases[] = {
      {"plate_touching_the_end", 0.0, Vec3(-0.5, -0.5, -1), Vec3(0.5, 0.5, 0), true, true},
      {"plate_beyond_axial_range", 0.0, Vec3(-0.5, -0.5, -1), Vec3(0.5, 0.5, -0.5), true, false},
      {"plate_within_range", 0.0, Vec3(-0.5, -0.5, 0.5), Vec3(0.5, 0.5, 1), true, true},
      {"plate_beyond_radius", 0.0, Vec3(-2, -2, 0.5), Vec3(2, 2, 1), true, false},
      {"axes_not_parallel", 9.0, Vec3(-0.5, -0.5, 0.5), Vec3(0.5, 0.5, 1), false, false},
  };
  for (const Case& c : cases) {
    RivetAssembly r(c.tilt, c.low, c.high);
    const ContactPairTable table(r.combined, r.session);
    EXPECT_EQ(table.rivet_head_surfaces.count(face(r.combined, 0).surface) != 0, c.caps) << c.name;
    EXPECT_EQ(table.rivet_head_surfaces.count(face(r.combined, 1).surface) != 0, c.caps) << c.name;
    // The plate's top face is face 10 + 1.
    EXPECT_EQ(table.rivet_head_surfaces.count(face(r.combined, 11).surface) != 0, c.plate)
        << c.name;
  }
}

// Many rivets, each with a washer under its head and some with a plate beside it, a plate
// across two rivets, a far rivet far larger than the others, and a face without a loop.
TEST(ContactPairTable, RivetHeadSurfacesOfManyRivets) {
  constexpr int kRivets = 40;
  std::vector<ContactBody> bodies;
  std::vector<Vec3> centres;
  for (int i = 0; i < kRivets; ++i) centres.emplace_back(4.0 * (i % 8), 4.0 * (i / 8), 0.0);
  centres.emplace_back(1e4, 0.0, 0.0);  // the large one, radius 500
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const double r = i + 1 == centres.size() ? 500.0 : 1.0;
    bodies.push_back({make_polygon_prism(8, r, centres[i].x, centres[i].y, 0, 2)});
  }
  enum class Covered { yes, no };
  struct Plate {
    Vec3 low, high;
    Covered covered;
  };
  std::vector<Plate> plates;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const Vec3& c = centres[i];
    plates.push_back({c + Vec3(-0.5, -0.5, 0.5), c + Vec3(0.5, 0.5, 1.0), Covered::yes});
    if (i % 3 == 0) {
      plates.push_back({c + Vec3(0.8, -0.5, 0.5), c + Vec3(1.5, 0.5, 1.0), Covered::no});
    }
  }
  plates.push_back({Vec3(-0.5, -0.5, 0.5), Vec3(4.5, 0.5, 1.0), Covered::no});
  plates.push_back({Vec3(-0.5, -0.5, 2.5), Vec3(0.5, 0.5, 3.0), Covered::no});  // above
  plates.push_back({Vec3(50, 50, 0.5), Vec3(51, 51, 1.0), Covered::no});        // loopless
  for (const Plate& p : plates) bodies.push_back({make_polygon_box(p.low, p.high)});

  KestMesh session{80};
  DequeMesh combined;
  const std::vector<int> first = build_contact_mesh(bodies, combined);
  session.m_parts.resize(2);
  session.m_parts[0].type = KestPartType::Rivet;
  session.m_components.resize(bodies.size());
  for (std::size_t i = 0; i < centres.size(); ++i) {
    session.m_components[i].part_index = 0;
    for (int id = first[i] + 2; id < first[i] + 10; ++id) {
      DequeFace& f = face(combined, id);
      f.surface_type = Cylinder;
      BrepSurfaceData& s = combined.m_surfaces[static_cast<std::size_t>(f.surface)];
      s.type = Cylinder;
      s.origin = centres[i];
      s.axis = Vec3(0, 0, 1);
      s.radius = i + 1 == centres.size() ? 500.0 : 1.0;
    }
  }
  for (std::size_t c = centres.size(); c < bodies.size(); ++c) session.m_components[c].part_index = 1;
  // The last plate's top face has no loop: every parallel rivet covers it.
  DequeFace& loopless = face(combined, first.back() + 1);
  loopless.first = nullptr;

  std::set<int> expected;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    expected.insert(face(combined, first[i]).surface);
    expected.insert(face(combined, first[i] + 1).surface);
  }
  for (std::size_t k = 0; k < plates.size(); ++k) {
    const int f = first[centres.size() + k];
    if (plates[k].covered == Covered::yes) {
      expected.insert(face(combined, f).surface);
      expected.insert(face(combined, f + 1).surface);
    }
  }
  expected.insert(loopless.surface);
  const ContactPairTable table(combined, session);
  EXPECT_EQ(table.rivet_head_surfaces, expected);
}

// ---------------------------------------------------------------------------------------
// Cell grid

TEST(CellGrid2D, CellNumbersOutsideTheIntRange) {
  const double big = 1e300;
  struct Case {
    double x, origin, cell;
    int expected;
  };
  const Case cases[] = {
      {2.5, 0.0, 1.0, 2},        {-0.5, 0.0, 1.0, -1},       {kNaN, 0.0, 1.0, INT_MIN},
      {kInf, 0.0, 1.0, INT_MIN}, {-kInf, 0.0, 1.0, INT_MIN}, {big, 0.0, 1.0, INT_MIN},
      {1.0, 0.0, 0.0, INT_MIN},  {0.0, 0.0, 0.0, INT_MIN},   {-big, 0.0, 1.0, INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellGrid2D::cell_number(c.x, c.origin, c.cell), c.expected) << c.x;
  }
}

TEST(CellGrid2D, CountsAreClamped) {
  struct Case {
    PlanarBox box;
    double cell;
    int nx, ny;
  };
  const Case cases[] = {
      {{0, 0, 1, 0.5}, 0.1, 10, 5},
      {{0, 0, 100, 0}, 0.005, 2000, 1},
      {{0, 0, 1e300, 1}, 1e-3, 1, 1000},  // ceiling beyond the int range
      {{0, 0, kNaN, 1}, 0.5, 1, 2},
  };
  for (const Case& c : cases) {
    const CellGrid2D grid(c.box, c.cell);
    EXPECT_EQ(grid.columns(), c.nx);
    EXPECT_EQ(grid.rows(), c.ny);
  }
}

TEST(CellGrid2D, NearestSearchesTheNineCells) {
  CellGrid2D grid({0, 0, 1, 1}, 0.1);
  std::vector<KestMath::Vec2d> points{{0.05, 0.05}, {0.15, 0.05}, {0.95, 0.95}, {0.155, 0.05}};
  for (int i = 0; i < 4; ++i) grid.insert_point(i, points[static_cast<std::size_t>(i)], 0.0);
  auto at = [&](int id) { return points[static_cast<std::size_t>(id)]; };
  EXPECT_EQ(grid.nearest({0.06, 0.05}, at).id, 0);
  EXPECT_EQ(grid.nearest({0.14, 0.05}, at).id, 1);
  EXPECT_EQ(grid.nearest({0.5, 0.5}, at).id, -1);
  EXPECT_EQ(grid.nearest({1.5, 1.5}, at).id, 2);      // beyond the last column: searched there
  EXPECT_EQ(grid.nearest({-0.15, 0.05}, at).id, -1);  // more than a cell before the first
  EXPECT_EQ(grid.nearest({-0.05, 0.05}, at).id, 0);
  EXPECT_EQ(grid.bucket_at({0.15, 0.05}), (std::vector<int>{1, 3}));
  // A margin reaches into the direct neighbours only.
  grid.insert_point(7, {0.199, 0.101}, 0.002);
  EXPECT_EQ(grid.bucket(1, 1), (std::vector<int>{7}));
  EXPECT_EQ(grid.bucket(2, 1), (std::vector<int>{7}));
  EXPECT_EQ(grid.bucket(1, 0), (std::vector<int>{1, 3, 7}));
  EXPECT_TRUE(grid.bucket(2, 0).empty());
}

TEST(CellGrid2D, LargestGridKeepsEachCellApart) {
  // 2000 x 2000 cells: only the cells used are kept, each with its own bucket.
  CellGrid2D grid({0, 0, 100, 100}, 0.005);
  ASSERT_EQ(grid.columns(), 2000);
  ASSERT_EQ(grid.rows(), 2000);
  struct Case {
    int ix, iy;
  };
  const Case cells[] = {{0, 0}, {1999, 1999}, {0, 1999}, {1999, 0}, {1, 0}, {0, 1}, {1000, 999}, {999, 1000}};
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < int(std::size(cells)); ++k) grid.cell(cells[k].ix, cells[k].iy).push_back(10 * k + round);
  }
  for (int k = 0; k < int(std::size(cells)); ++k) {
    EXPECT_EQ(grid.bucket(cells[k].ix, cells[k].iy), (std::vector<int>{10 * k, 10 * k + 1})) << k;
  }
  EXPECT_TRUE(grid.bucket(2, 0).empty());
  EXPECT_TRUE(grid.bucket(1999, 1998).empty());
  EXPECT_TRUE(grid.bucket(1000, 1000).empty());
  EXPECT_EQ(grid.bucket_at({100.0, 100.0}), (std::vector<int>{10, 11}));  // clamped into the last cell
}

TEST(CellGrid2D, FlatBoxFindsNothing) {
  CellGrid2D grid({0, 0, 1, 0}, 0.1);
  grid.insert_point(0, {0.5, 0.0}, 0.0);
  EXPECT_EQ(grid.bucket(5, 0), (std::vector<int>{0}));
  auto at = [](int) { return KestMath::Vec2d{0.5, 0.0}; };
  EXPECT_EQ(grid.nearest({0.5, 0.0}, at).id, -1);
}

// ---------------------------------------------------------------------------------------
// Face sides and loop records

struct PlanarSheet {
  DequeMesh mesh;
  // Separate faces on the plane z = 0, planar coordinates (x, y).
  explicit PlanarSheet(const std::vector<std::vector<KestMath::Vec2d>>& loops) {
    LoopSolid s;
    s.surfaces.push_back(plane_through(Vec3(0, 0, 0), Vec3(0, 0, 1)));
    for (const auto& loop : loops) {
      LoopFace f;
      for (const auto& p : loop) {
        f.loop.push_back(static_cast<int>(s.points.size()));
        s.points.emplace_back(p.x, p.y, 0.0);
      }
      s.faces.push_back(f);
    }
    BuildOptions options;
    options.state = 1;
    options.twins = false;
    build_loop_mesh(s, mesh, options);
    for (DequeVertex& v : mesh.m_vertices) {
      v.u = v.position.x;
      v.v = v.position.y;
    }
  }
};

std::vector<KestMath::Vec2d> square(double x0, double y0, double size, bool ccw = true) {
  std::vector<KestMath::Vec2d> l{
      {x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
  if (!ccw) std::reverse(l.begin(), l.end());
  return l;
}

// The loop sets read back in the order a multiset by area gives: ascending, equal areas in
// insertion order, also when reading and inserting alternate.
TEST(LoopBoxSet, ReadsInTheOrderOfAMultisetByArea) {
  std::vector<std::vector<double>> sequences = {
      {},
      {2.0},
      {1.0, 2.0, 3.0},
      {3.0, 2.0, 1.0},
      {1.0, 1.0, 1.0, 1.0},
      {2.0, 1.0, 2.0, 0.5, 1.0, 2.0, 0.5},
      {1.0, 1.0, 0.0, 1.0, -1.0, 1.0},
  };
  // Long enough that an unstable sort would mix equal areas.
  std::vector<double> many;
  for (int i = 0; i < 64; ++i) many.push_back(static_cast<double>((i * 7) % 3));
  sequences.push_back(many);
  // Runs already in order: two runs sharing areas, a few new boxes before a long ordered list
  // with runs of equal areas (the new ones go first among equals), and many short runs.
  sequences.push_back({1.0, 2.0, 2.0, 3.0, 0.5, 2.0, 2.0, 2.0, 4.0});
  std::vector<double> ahead_of_ordered{3.0, 1.0, 2.0};
  for (int i = 0; i < 60; ++i) ahead_of_ordered.push_back(static_cast<double>(i / 6));
  sequences.push_back(ahead_of_ordered);
  std::vector<double> short_runs;
  for (int i = 0; i < 90; ++i) short_runs.push_back(static_cast<double>((i % 3) + (i / 3) % 2));
  sequences.push_back(short_runs);
  // One long run with a few boxes around it: before it (ahead of its equal areas), after it
  // (behind them), with equal areas among themselves, and the longest run in the middle.
  auto around_run = [](std::vector<double> before, std::vector<double> after) {
    std::vector<double> areas = std::move(before);
    for (int i = 0; i < 80; ++i) areas.push_back(static_cast<double>(i / 4));
    areas.insert(areas.end(), after.begin(), after.end());
    return areas;
  };
  sequences.push_back(around_run({5.0, 2.0, 5.0, -1.0, 19.0, 25.0}, {}));
  sequences.push_back(around_run({}, {3.0, 0.0, 3.0, 19.0, 30.0, -2.0}));
  sequences.push_back(around_run({7.0, 7.0, 0.0}, {7.0, 0.0, 7.0, 19.0}));
  sequences.push_back(around_run({4.0, 3.0, 2.0, 1.0, 0.5}, {2.0, 1.0}));
  std::vector<DequeHalfedge> tags(128);
  for (const std::vector<double>& areas : sequences) {
    LoopBoxSet set;
    std::multiset<LoopBox, LoopBoxAreaLess> model;
    auto same = [&](const char* when) {
      ASSERT_EQ(set.size(), model.size()) << when;
      EXPECT_EQ(set.empty(), model.empty()) << when;
      auto m = model.begin();
      for (auto it = set.begin(); it != set.end(); ++it, ++m) {
        EXPECT_EQ(it->halfedge(), m->halfedge()) << when;
        EXPECT_EQ(it->area(), m->area()) << when;
      }
      auto rm = model.rbegin();
      for (auto it = set.rbegin(); it != set.rend(); ++it, ++rm) {
        EXPECT_EQ(it->halfedge(), rm->halfedge()) << when;
      }
    };
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const LoopBox box(&tags[i], areas[i]);
      set.insert(box);
      model.insert(box);
      if (i % 3 == 1) same("between insertions");
    }
    same("after all insertions");
    // The same boxes inserted as loops, in runs around single insertions.
    if (std::any_of(areas.begin(), areas.end(), [](double a) { return a < 0.0; })) continue;
    std::vector<ImprintLoop> loops;
    for (std::size_t i = 0; i < areas.size(); ++i) {
      tags[i].id = static_cast<int>(i);
      loops.emplace_back(&tags[i]);
      loops.back().extend(0.0, 0.0);
      loops.back().extend(areas[i], 1.0);
    }
    LoopBoxSet runs;
    for (std::size_t from = 0; from < loops.size(); from += 7) {
      const std::size_t to = std::min(loops.size(), from + 6);
      runs.insert_loops(loops.data() + from, loops.data() + to);
      if (to < loops.size()) runs.insert(LoopBox(&tags[to], static_cast<int>(to), areas[to]));
    }
    ASSERT_EQ(runs.size(), model.size());
    auto m = model.begin();
    for (auto it = runs.begin(); it != runs.end(); ++it, ++m) {
      EXPECT_EQ(it->halfedge(), m->halfedge()) << "inserted as loops";
      EXPECT_EQ(it->halfedge_id(), m->halfedge()->id) << "inserted as loops";
      EXPECT_EQ(it->area(), m->area()) << "inserted as loops";
    }
  }
}

// Read between insertions, a set reads as a plain list of its boxes put in order by
// merge_runs whenever a box was inserted after a larger one: with NaN areas too, which no
// order by area places, anywhere in the list, and with the insertions as boxes or as loops.
TEST(LoopBoxSet, ReadsAsItsBoxesMergedWhenOutOfOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Areas inserted, and after which of them the set is read (besides at the end).
  struct Case {
    std::vector<double> areas;
    std::vector<std::size_t> reads;
  };
  auto long_run = [](std::vector<double> before, std::vector<double> after) {
    std::vector<double> areas = std::move(before);
    for (int i = 0; i < 80; ++i) areas.push_back(static_cast<double>(i / 4));
    areas.insert(areas.end(), after.begin(), after.end());
    return areas;
  };
  std::vector<double> run_with_nan = long_run({}, {3.0, 1.0});
  run_with_nan[40] = nan;
  std::vector<Case> cases = {
      {{nan}, {}},
      {{nan, 2.0, 1.0}, {0}},
      {{1.0, nan, 0.5}, {}},
      {{3.0, 2.0, nan, 1.0, nan, 0.0}, {2}},
      {{1.0, 2.0, 3.0, nan}, {1}},
      // A few boxes around a long run, read before and after more come.
      {long_run({5.0, 2.0}, {3.0, 0.0, 19.0}), {1, 40, 84}},
      {long_run({}, {nan, 3.0, 1.0}), {79}},
      {long_run({nan}, {3.0}), {}},
      // NaN inside the run: what is merged keeps it, and what comes later merges with it.
      {run_with_nan, {81}},
      {[&] {
         std::vector<double> a = run_with_nan;
         a.push_back(nan);
         a.push_back(-1.0);
         return a;
       }(),
       {50, 82}},
  };
  // One box after the merge of a run holding NaN: where it goes depends on the NaN.
  for (const double late : {0.5, 4.5, 9.5, 14.5, 18.5}) {
    std::vector<double> a = run_with_nan;
    a.push_back(late);
    cases.push_back({a, {81}});
  }
  std::vector<DequeHalfedge> tags(160);
  for (std::size_t i = 0; i < tags.size(); ++i) tags[i].id = static_cast<int>(i);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& test = cases[c];
    ASSERT_LE(test.areas.size(), tags.size());
    for (const bool as_loops : {false, true}) {
      SCOPED_TRACE(testing::Message() << "case " << c << (as_loops ? " as loops" : " as boxes"));
      // The loops' boxes: areas of NaN as 0 times infinity.
      std::vector<ImprintLoop> loops;
      for (std::size_t i = 0; i < test.areas.size(); ++i) {
        loops.emplace_back(&tags[i]);
        loops.back().extend(0.0, 0.0);
        if (std::isnan(test.areas[i])) {
          loops.back().extend(std::numeric_limits<double>::infinity(), 0.0);
        } else {
          loops.back().extend(test.areas[i], 1.0);
        }
      }
      LoopBoxSet set;
      std::vector<LoopBox> plain;
      bool plain_ordered = true;
      auto read = [&] {
        if (!plain_ordered) LoopBoxSet::merge_runs(plain);
        plain_ordered = true;
        ASSERT_EQ(set.size(), plain.size());
        std::size_t k = 0;
        for (auto it = set.begin(); it != set.end(); ++it, ++k) {
          EXPECT_EQ(it->halfedge(), plain[k].halfedge()) << "at " << k;
        }
      };
      std::size_t from = 0;
      std::vector<std::size_t> ends = test.reads;
      ends.push_back(test.areas.size() - 1);
      for (const std::size_t last : ends) {
        for (std::size_t i = from; i <= last; ++i) {
          const double area = loops[i].box().area();
          if (!plain.empty() && area < plain.back().area()) plain_ordered = false;
          plain.emplace_back(&tags[i], static_cast<int>(i), area);
          if (!as_loops) set.insert(LoopBox(&tags[i], static_cast<int>(i), area));
        }
        if (as_loops) set.insert_loops(loops.data() + from, loops.data() + last + 1);
        from = last + 1;
        read();
      }
    }
  }
}

TEST(LoopSet, HoleGoesToTheSmallestContainingFace) {
  // Outer loops of areas 9 and 4 nested, and a hole inside both.
  PlanarSheet sheet({square(0, 0, 3), square(0.5, 0.5, 2), square(1, 1, 0.5, false)});
  DequeMesh& mesh = sheet.mesh;
  LoopSet set(mesh, &face(mesh, 0), 0, 1);
  std::set<int> seen;
  set.collect({face(mesh, 0).first->id, face(mesh, 1).first->id, face(mesh, 2).first->id}, seen);
  ASSERT_EQ(set.outer_loops().size(), 2u);
  ASSERT_EQ(set.holes().size(), 1u);
  EXPECT_DOUBLE_EQ(set.outer_loops().begin()->area(), 4.0);
  const int before = static_cast<int>(mesh.m_faces.size());
  ASSERT_TRUE(set.rebuild_faces());
  EXPECT_NEAR(face_area_xy(face(mesh, 0)), 9.0, 1e-12);
  ASSERT_EQ(static_cast<int>(mesh.m_faces.size()), before + 1);
  DequeFace& copy = face(mesh, before);
  EXPECT_NEAR(face_area_xy(copy), 4.0 - 0.25, 1e-12);
  EXPECT_EQ(copy.inner_loops.size(), 1u);
  EXPECT_TRUE(face(mesh, 0).inner_loops.empty());
}

TEST(LoopSet, RebuildWithoutOuterLoops) {
  PlanarSheet sheet({square(0, 0, 1, false)});
  DequeMesh& mesh = sheet.mesh;
  LoopSet holes_only(mesh, &face(mesh, 0), 0, 1);
  std::set<int> seen;
  holes_only.collect({face(mesh, 0).first->id}, seen);
  EXPECT_FALSE(holes_only.rebuild_faces());
  LoopSet nothing(mesh, &face(mesh, 0), 0, 1);
  EXPECT_TRUE(nothing.rebuild_faces());
  EXPECT_TRUE(mesh.is_face_id_deleted(0));
}

TEST(LoopBox, OrientationFromLowestOrHighestCorner) {
  // The lowest corner of the second loop lies on a straight run (cross 0), so the highest
  // corner decides.
  PlanarSheet sheet({square(0, 0, 1), {{0, 0}, {1, 0}, {2, 0}, {1, 1}}, square(0, 0, 1, false)});
  std::set<int> seen;
  struct Case {
    int face;
    int mode;
    int kind;
  };
  const Case cases[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 1}, {2, 0, 0}, {2, 1, 1}, {2, 5, 1}};
  for (const Case& c : cases) {
    const LoopBox box = LoopBox::from_loop(face(sheet.mesh, c.face).first, c.mode, seen);
    EXPECT_EQ(box.kind(), c.kind) << c.face << " " << c.mode;
  }
  EXPECT_EQ(seen.size(), 12u);
}

TEST(ImprintFaceSide, DegenerateOuterLoop) {
  PlanarSheet sheet({square(0, 0, 1), {{0, 0}, {1, 0}, {2, 0}, {1, 0}}});
  ImprintFaceSide real(&face(sheet.mesh, 0), 0);
  ImprintFaceSide flat(&face(sheet.mesh, 1), 0);
  EXPECT_FALSE(real.has_degenerate_outer_loop());
  EXPECT_TRUE(flat.has_degenerate_outer_loop());
}

TEST(ImprintFaceSide, LoopRelations) {
  struct Case {
    const char* name;
    std::vector<KestMath::Vec2d> loop;
    int relation;
  };
  const Case cases[] = {
      {"inside", square(0.5, 0.5, 0.5), 0},
      {"outside_box_apart", square(3, 3, 1), 1},
      {"box_touching", square(2, 0, 1), 2},
      {"on_boundary_within_tolerance", {{2.0005, 0.5}, {3, 0.5}, {3, 1.5}, {1.5, 1.5}}, 2},
      {"starts_outside", {{2.5, 1.5}, {2.5, 2.5}, {1.5, 2.5}, {1.5, 1.5}}, 1},
  };
  for (const Case& c : cases) {
    PlanarSheet sheet({square(0, 0, 2), c.loop});
    ImprintFaceSide a(&face(sheet.mesh, 0), 0);
    ImprintFaceSide b(&face(sheet.mesh, 1), 1);
    a.project(PairFrame{});
    b.project(PairFrame{});
    b.classify_loops(a);
    EXPECT_EQ(b.outer_loop().relation(), c.relation) << c.name;
    EXPECT_TRUE(b.inner_loops().empty());
  }
}

// A loop carries the id of its first half-edge wherever that is moved, so that the listing
// of a face's holes reads it without a visit to the half-edge.
TEST(ImprintLoop, FirstIdFollowsTheFirstHalfedge) {
  PlanarSheet sheet({square(0, 0, 1), square(3, 0, 1)});
  DequeHalfedge* a = face(sheet.mesh, 0).first;
  DequeHalfedge* b = face(sheet.mesh, 1).first;
  ASSERT_NE(a->id, b->id);
  struct Case {
    const char* name;
    std::function<ImprintLoop()> make;
    const DequeHalfedge* first;
  };
  const std::vector<Case> cases = {
      {"none", [] { return ImprintLoop(nullptr); }, nullptr},
      {"made_on_a", [a] { return ImprintLoop(a); }, a},
      {"moved_to_b",
       [a, b] {
         ImprintLoop loop(a);
         loop.set_first_halfedge(b);
         return loop;
       },
       b},
      {"moved_to_the_next",
       [a] {
         ImprintLoop loop(a);
         loop.set_first_halfedge(a->next);
         return loop;
       },
       a->next},
      {"moved_off",
       [a] {
         ImprintLoop loop(a);
         loop.set_first_halfedge(nullptr);
         return loop;
       },
       nullptr},
      {"moved_on_from_none",
       [b] {
         ImprintLoop loop(nullptr);
         loop.set_first_halfedge(b);
         return loop;
       },
       b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImprintLoop loop = c.make();
    EXPECT_EQ(loop.first_halfedge(), c.first);
    EXPECT_EQ(loop.first_id(), c.first != nullptr ? c.first->id : -1);
  }
}

// ---------------------------------------------------------------------------------------
// Vertex stars

TEST(VertexStar, RayAngles) {
  const Vec3 ref(1, 0, 0);
  const Vec3 perp(0, 1, 0);
  const double pi = 3.14159265358979323846;
  EXPECT_EQ(VertexStar::ray_angle(Vec3(1, 1e-16, 0), ref, perp), 0.0);
  EXPECT_EQ(VertexStar::ray_angle(Vec3(-1, -1e-16, 0), ref, perp), pi);
  EXPECT_NEAR(VertexStar::ray_angle(Vec3(0, 1, 0), ref, perp), pi / 2, 1e-15);
  EXPECT_NEAR(VertexStar::ray_angle(Vec3(0, -1, 0), ref, perp), 3 * pi / 2, 1e-15);
}

TEST(VertexStar, OnlySideBStaysUnordered) {
  PlanarSheet sheet({square(0, 0, 1)});
  VertexStar star;
  DequeHalfedge* h = face(sheet.mesh, 0).first;
  star.add_incoming(h, false);
  EXPECT_EQ(star.vertex_id(), h->next->origin->id);
  star.order();
  EXPECT_FALSE(star.is_ordered());
  EXPECT_FALSE(star.failed());
  EXPECT_TRUE(star.entries().empty());
  EXPECT_TRUE(star.incoming_halfedges().empty());
}

TEST(VertexStar, StarWithoutStartFails) {
  // Both faces run X -> V -> Y with X and Y on one ray from V: all four entries have class 2
  // and one angle, and their far ends alternate, so no entry can start the star.
  LoopSolid s;
  s.surfaces.push_back(plane_through(Vec3(0, 0, 0), Vec3(0, 0, 1)));
  s.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0)};
  s.faces = {LoopFace{{1, 0, 2}, {}, 0}, LoopFace{{1, 0, 2}, {}, 0}};
  DequeMesh mesh;
  BuildOptions options;
  options.state = 1;
  options.twins = false;
  build_loop_mesh(s, mesh, options);
  VertexStar star;
  star.add_incoming(face(mesh, 0).first, true);
  star.add_incoming(face(mesh, 1).first, false);
  ASSERT_EQ(star.vertex_id(), 0);
  star.order();
  EXPECT_FALSE(star.is_ordered());
  EXPECT_TRUE(star.failed());
}

// ---------------------------------------------------------------------------------------
// Seams and shells

TEST(BodyInventory, ThinCylinderStrips) {
  struct Case {
    const char* name;
    double width;   // across the axis
    double length;  // along the axis
    bool thin;
  };
  const Case cases[] = {{"strip_0_04", 0.04, 1.0, true},
                        {"ratio_10", 1.0, 10.0, false},
                        {"ratio_30", 1.0, 30.0, true}};
  for (const Case& c : cases) {
    PlanarSheet sheet({{{0, 0}, {c.length, 0}, {c.length, c.width}, {0, c.width}}});
    DequeMesh& mesh = sheet.mesh;
    BrepSurfaceData& s = mesh.m_surfaces[0];
    s.type = Cylinder;
    s.axis = Vec3(1, 0, 0);
    DequeFace& f = face(mesh, 0);
    f.first->generator = true;
    f.first->next->next->generator = true;
    std::set<int> pending;
    BodyInventory inventory = BodyInventory::build(mesh, f.first, pending);
    const auto& group = inventory.groups().at(Cylinder);
    EXPECT_EQ(inventory.cylinder_faces_thin(*group.begin()), c.thin) << c.name;
  }
}

TEST(SeamStitching, SplitVertexRingsGivesEachFanAVertex) {
  // Two boxes sharing one corner vertex: the corner's half-edges form two fans.
  DequeMesh mesh;
  build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(1, 1, 1))},
                      {make_polygon_box(Vec3(1, 1, 1), Vec3(2, 2, 2))}},
                     mesh);
  // Corner 7 of the first box and corner 0 of the second (vertex 8) coincide; move the
  // second box's half-edges onto vertex 7.
  DequeVertex& shared = vertex(mesh, 7);
  std::vector<DequeHalfedge*> fans;
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.origin->id == 8) h.origin = &shared;
  }
  mesh.m_deleted_vertices.insert(8);
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.origin == &shared) fans.push_back(&h);
  }
  ASSERT_EQ(fans.size(), 6u);
  const std::size_t before = mesh.m_vertices.size();
  ASSERT_TRUE(split_vertex_rings(7, fans, mesh));
  EXPECT_EQ(mesh.m_vertices.size(), before + 1);
  EXPECT_EQ(mesh.m_vertices.back().position, shared.position);
  int on_new = 0;
  for (DequeHalfedge* h : fans) on_new += h->origin == &mesh.m_vertices.back() ? 1 : 0;
  EXPECT_EQ(on_new, 3);
  // One fan alone creates nothing.
  std::vector<DequeHalfedge*> one{fans[0]};
  EXPECT_TRUE(split_vertex_rings(7, one, mesh));
  EXPECT_EQ(mesh.m_vertices.size(), before + 1);
}

TEST(SeamStitching, FirstLiveHalfedge) {
  PlanarSheet sheet({square(0, 0, 1)});
  DequeMesh& mesh = sheet.mesh;
  DequeHalfedge* h = face(mesh, 0).first;
  EXPECT_EQ(first_live_halfedge(h, mesh), h);
  mesh.m_deleted_halfedges.insert(h->id);
  mesh.m_deleted_halfedges.insert(h->next->id);
  EXPECT_EQ(first_live_halfedge(h, mesh), h->next->next);
  for (int i = 0; i < 4; ++i, h = h->next) mesh.m_deleted_halfedges.insert(h->id);
  EXPECT_EQ(first_live_halfedge(h, mesh), nullptr);
}

TEST(ContactSheet, DoubleLoopOfATriangle) {
  PlanarSheet sheet({{{0, 0}, {1, 0}, {0, 1}}});
  DequeMesh& mesh = sheet.mesh;
  const std::size_t vertices = mesh.m_vertices.size();
  const std::size_t halfedges = mesh.m_halfedges.size();
  DequeHalfedge* h = face(mesh, 0).first;
  DequeHalfedge* x = make_double_loop(h->id, mesh);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(mesh.m_vertices.size(), vertices + 3);
  EXPECT_EQ(mesh.m_halfedges.size(), halfedges + 6);
  EXPECT_EQ(x->next->next->next, x);
  EXPECT_EQ(x->twin->next->next->next, x->twin);
  // x runs against h over the same points, its twin with it.
  EXPECT_EQ(x->origin->position, h->next->origin->position);
  EXPECT_EQ(x->twin->origin->position, h->origin->position);
  EXPECT_EQ(h->related.count(x->id), 1u);
}

}  // namespace

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// ---------------------------------------------------------------------------------------
// Snap direction of two corners on single plane surfaces

// Two closed vertex fans on surfaces 1 and 2: fan A round the origin facing -z, fan B round
// (d, 0, 0) facing +z. Vertices: 0 centre A, 1..4 rim A (+x, +y, -x, -y), 5 centre B, 6..9
// rim B likewise.
struct FacingFans {
  DequeMesh mesh;
  explicit FacingFans(double d) {
    LoopSolid s;
    s.surfaces = {plane_through(Vec3(0, 0, 0), Vec3(0, 0, 1)),
                  plane_through(Vec3(0, 0, 0), Vec3(0, 0, -1)),
                  plane_through(Vec3(0, 0, 0), Vec3(0, 0, 1))};
    const Vec3 rim[4] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, -1, 0)};
    s.points.push_back(Vec3(0, 0, 0));
    for (const Vec3& r : rim) s.points.push_back(r);
    s.points.push_back(Vec3(d, 0, 0));
    for (const Vec3& r : rim) s.points.push_back(Vec3(d, 0, 0) + r);
    for (int i = 0; i < 4; ++i) {
      s.faces.push_back(LoopFace{{0, 1 + (i + 1) % 4, 1 + i}, {}, 1});
      s.faces.push_back(LoopFace{{5, 6 + i, 6 + (i + 1) % 4}, {}, 2});
    }
    BuildOptions options;
    options.state = 1;
    build_loop_mesh(s, mesh, options);
  }
};

TEST(SnapDirection, CornersOnSinglePlaneSurfaces) {
  struct Case {
    const char* name;
    double d;
    int m_target;  // rim vertex of fan B that m runs to
    int expected;
  };
  const Case cases[] = {
      {"opposed_0_004", 0.004, 9, 0},
      {"opposed_0_006", 0.006, 9, -1},
      {"non_opposed_0_003", 0.003, 6, -1},
      {"non_opposed_0_0015", 0.0015, 6, 0},
  };
  for (const Case& c : cases) {
    FacingFans fans(c.d);
    DequeHalfedge* g = find_edge(fans.mesh, 0, 1);
    DequeHalfedge* m = find_edge(fans.mesh, 5, c.m_target);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(choose_snap_direction(g, m, fans.mesh, c.d), c.expected) << c.name;
  }
  FacingFans fans(0.004);
  EXPECT_EQ(choose_snap_direction(nullptr, find_edge(fans.mesh, 5, 9), fans.mesh, 0.004), -1);
}

// ---------------------------------------------------------------------------------------
// Edge intersection graph

TEST(ImprintGraph, CrossingEdgesShareOneNewVertex) {
  // Face A: [0, 2]^2 counter-clockwise; face B: [1, 3]^2 clockwise. Their boundaries cross
  // properly at (2, 1) and (1, 2).
  PlanarSheet sheet({square(0, 0, 2), square(1, 1, 2, false)});
  DequeMesh& mesh = sheet.mesh;
  ImprintFaceSide a(&face(mesh, 0), 0);
  ImprintFaceSide b(&face(mesh, 1), 1);
  a.project(PairFrame{});
  b.project(PairFrame{});
  const std::size_t vertices = mesh.m_vertices.size();
  PostProcessingSets post;
  const VertexStarMap stars = build_imprint_graph(a, b, mesh, PairFrame{}, post);
  ASSERT_EQ(mesh.m_vertices.size(), vertices + 2);
  ASSERT_EQ(stars.size(), 2u);
  for (const auto& [id, star] : stars) {
    EXPECT_GE(id, static_cast<int>(vertices));
    EXPECT_TRUE(star.is_ordered());
    EXPECT_EQ(star.entries().size(), 4u);
    ASSERT_EQ(star.incoming_a().size(), 1u);
    ASSERT_EQ(star.incoming_b().size(), 1u);
    EXPECT_EQ(star.incoming_a()[0]->target_vertex()->id, id);
    EXPECT_EQ(star.incoming_b()[0]->target_vertex()->id, id);
    // Entries alternate sides round the crossing.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NE(star.entries()[i].side, star.entries()[(i + 1) % 4].side);
    }
  }
  EXPECT_EQ(face(mesh, 0).loop_length(), 6);
  EXPECT_EQ(face(mesh, 1).loop_length(), 6);
  EXPECT_TRUE(post.first.empty());
  EXPECT_TRUE(post.second.empty());
}

TEST(ImprintGraph, VertexNearAnEdgeIsMovedOntoItAndSplitsIt) {
  // B's corner lies 0.0005 inside A's edge x = 2.
  PlanarSheet sheet({square(0, 0, 2), {{1.9995, 1}, {1.9995, 3}, {3, 3}, {3, 1}}});
  DequeMesh& mesh = sheet.mesh;
  ImprintFaceSide a(&face(mesh, 0), 0);
  ImprintFaceSide b(&face(mesh, 1), 1);
  a.project(PairFrame{});
  b.project(PairFrame{});
  PostProcessingSets post;
  const VertexStarMap stars = build_imprint_graph(a, b, mesh, PairFrame{}, post);
  const DequeVertex& corner = vertex(mesh, 4);
  EXPECT_NEAR(corner.position.x, 2.0, 1e-12);
  EXPECT_EQ(stars.count(4), 1u);
  EXPECT_EQ(face(mesh, 0).loop_length(), 5);
}

// ---------------------------------------------------------------------------------------
// Contact sheet tracing

TEST(ContactSheet, TraceWithoutNextHalfedgeFails) {
  PlanarSheet sheet({square(0, 0, 1), square(0, 0, 1, false)});
  DequeMesh& mesh = sheet.mesh;
  DequeHalfedge* h = face(mesh, 1).first;
  // A star at h's far end that has no entry for h.
  VertexStarMap stars;
  stars[h->target_vertex()->id].add_incoming(face(mesh, 1).first->prev, false);
  ImprintResult result;
  result.first_loop_starts.insert(h->id);
  EXPECT_FALSE(build_contact_sheet(result, mesh, stars, 0));
  // Without stars the loop is doubled edge by edge.
  ImprintResult plain;
  plain.first_loop_starts.insert(h->id);
  const std::size_t halfedges = mesh.m_halfedges.size();
  EXPECT_TRUE(build_contact_sheet(plain, mesh, {}, 0));
  EXPECT_EQ(mesh.m_halfedges.size(), halfedges + 8);
  ASSERT_EQ(plain.sheet_pairs.size(), 1u);
  const DequeHalfedge* x = plain.sheet_pairs[0].first;
  EXPECT_EQ(x->next->next->next->next, x);
}

// ---------------------------------------------------------------------------------------
// Seam clean-up

TEST(SeamStitching, RemoveFoldedFaces) {
  // Face 0: a loop out and back along one edge (every twin in the face); face 1: two
  // half-edges that are twins; face 2: a real triangle.
  LoopSolid s;
  s.surfaces.push_back(plane_through(Vec3(0, 0, 0), Vec3(0, 0, 1)));
  s.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(5, 0, 0),
              Vec3(6, 0, 0), Vec3(7, 0, 0), Vec3(8, 0, 0), Vec3(7, 1, 0)};
  s.faces = {LoopFace{{0, 1, 2, 1}, {}, 0}, LoopFace{{3, 4}, {}, 0}, LoopFace{{5, 6, 7}, {}, 0}};
  DequeMesh mesh;
  BuildOptions options;
  options.state = 1;
  options.twins = false;
  build_loop_mesh(s, mesh, options);
  auto twin_in_loop = [&](int f) {
    std::vector<DequeHalfedge*> loop;
    DequeHalfedge* h = face(mesh, f).first;
    do {
      loop.push_back(h);
      h = h->next;
    } while (h != face(mesh, f).first);
    return loop;
  };
  auto l0 = twin_in_loop(0);
  DequeHalfedge::link_twin(*l0[0], *l0[3]);
  DequeHalfedge::link_twin(*l0[1], *l0[2]);
  auto l1 = twin_in_loop(1);
  DequeHalfedge::link_twin(*l1[0], *l1[1]);
  remove_folded_faces(mesh);
  EXPECT_TRUE(mesh.is_face_id_deleted(0));
  EXPECT_TRUE(mesh.is_face_id_deleted(1));
  EXPECT_FALSE(mesh.is_face_id_deleted(2));
  for (DequeHalfedge* h : l0) EXPECT_TRUE(mesh.is_halfedge_deleted(h));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(3));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(4));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(5));
}

TEST(SeamStitching, FinishSeamsKeepsClosedBoxesAndDropsDeletedIds) {
  DequeMesh mesh;
  build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(1, 1, 1))}}, mesh);
  SeamEdgeSet seams(mesh);
  seams.insert(0);
  seams.insert(5);
  mesh.m_deleted_halfedges.insert(5);
  EXPECT_TRUE(finish_seams(seams));
  EXPECT_TRUE(seams.empty());
  EXPECT_TRUE(mesh.m_deleted_faces.empty());
}

TEST(SeamStitching, GluingRecordsSeamsAndSpecialEdges) {
  // A conductor box whose bottom face (CTI 0) was glued where its walls are insulating: the
  // glued edge gets a special electric edge, once.
  DequeMesh mesh;
  build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(1, 1, 1)), 0}}, mesh);
  for (int id = 2; id < 6; ++id) face(mesh, id).attribute = 100;
  DequeHalfedge* p = face(mesh, 0).first;
  SeamEdgeSet seams(mesh);
  register_seam_edge(seams, p);
  register_seam_edge(seams, p);
  ASSERT_EQ(mesh.m_special_electric_edges.size(), 1u);
  EXPECT_EQ(mesh.m_special_electric_edges.begin()->halfedge_id, p->twin->id);
  EXPECT_EQ(mesh.m_special_electric_edges.begin()->component_index, 0);
  EXPECT_TRUE(seams.empty());  // the walls meet the bottom at a right angle
  // Faces folded back onto each other keep the edge as a seam.
  face(mesh, p->twin->face->id).normal = Vec3(0, 0, 1);
  register_seam_edge(seams, p);
  EXPECT_EQ(seams.ids(), (std::set<int>{p->id}));
}

TEST(SeamStitching, GluedPairThatAreTwinsAreOnlyRetired) {
  DequeMesh mesh;
  build_contact_mesh({{make_polygon_box(Vec3(0, 0, 0), Vec3(1, 1, 1))}}, mesh);
  DequeHalfedge* a = face(mesh, 0).first;
  DequeHalfedge* b = a->twin;
  ImprintResult result;
  result.overlap_pairs.emplace(a, b);
  SeamEdgeSet seams(mesh);
  glue_overlap_pairs(seams, result);
  EXPECT_TRUE(mesh.is_halfedge_deleted(a));
  EXPECT_TRUE(mesh.is_halfedge_deleted(b));
  EXPECT_EQ(a->twin, b);
  EXPECT_EQ(b->twin, a);
}

}  // namespace
