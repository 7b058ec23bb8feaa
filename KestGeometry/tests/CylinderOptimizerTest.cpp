// The cylinder optimisation: the driver on whole cylinders and its passes on small cases.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/CylinderOptimizer.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

std::string test_name(std::string n) {
  for (char& ch : n) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
}

int cylinder_surface(const DequeMesh& mesh) {
  for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
    if (mesh.m_surfaces[i].type == Cylinder) return static_cast<int>(i);
  }
  return -1;
}

// A faceted cylinder (radius 5, height 10) with a frame of status `status` on its mantle.
struct OptimizedCylinder {
  DequeMesh mesh;
  int mantle = -1;
  explicit OptimizedCylinder(int facets, FaceStyle style = FaceStyle::Polygons, int status = 0) {
    build_deque_mesh(make_cylinder(5.0, 10.0, facets, style), mesh);
    mantle = cylinder_surface(mesh);
    mesh.add_surface_frame(mantle);
    frame().set_status(status);
  }
  SurfaceFrame& frame() { return mesh.m_surface_frames.at(mantle); }
};

// Every live mantle face is bounded by generators and rim edges only (edges whose face across
// is a cap).
void expect_generator_and_rim_faces(const DequeMesh& mesh, int mantle) {
  int faces = 0;
  for (int id : mesh.m_surfaces[static_cast<std::size_t>(mantle)].faces) {
    ASSERT_FALSE(mesh.is_face_id_deleted(id));
    const DequeFace& f = mesh.m_faces[static_cast<std::size_t>(id)];
    ++faces;
    const DequeHalfedge* h = f.first;
    int edges = 0;
    do {
      ASSERT_EQ(h->face, &f);
      const bool rim = h->face_across() != nullptr && h->face_across()->surface_type == Plane;
      EXPECT_TRUE(h->generator || rim) << "face " << id << " edge " << h->id;
      if (h->generator) {
        EXPECT_LT(KestMath::Vec2d(h->origin->position.x - h->target_vertex()->position.x,
                                  h->origin->position.y - h->target_vertex()->position.y)
                      .length(),
                  1e-9);
      }
      h = h->next;
    } while (h != f.first && ++edges < 100);
  }
  EXPECT_GT(faces, 0);
}

// ---------------------------------------------------------------------------------------
// The driver on whole cylinders

struct DriverCase {
  std::string name;
  int facets;
  FaceStyle style;
  int status;    // of the frame before
  bool rebuilt;  // else nothing may change
};

class CylinderOptimizerDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(CylinderOptimizerDriver, Cases) {
  const DriverCase& p = GetParam();
  OptimizedCylinder c(p.facets, p.style, p.status);
  const std::size_t faces_before = c.mesh.m_surfaces[static_cast<std::size_t>(c.mantle)].faces.size();
  std::set<int> touched;

  EXPECT_EQ(CylinderOptimizer::optimize(c.frame(), touched, true), 0);

  EXPECT_TRUE(touched.empty());
  EXPECT_EQ(c.mesh.validate(), 0);
  if (!p.rebuilt) {
    EXPECT_EQ(c.frame().status(), p.status);
    EXPECT_TRUE(c.mesh.m_deleted_faces.empty());
    EXPECT_EQ(c.mesh.m_surfaces[static_cast<std::size_t>(c.mantle)].faces.size(), faces_before);
    return;
  }
  EXPECT_EQ(c.frame().status(), 1);
  expect_generator_and_rim_faces(c.mesh, c.mantle);
  // One patch per facet: every rim vertex is met by a generator.
  EXPECT_EQ(c.mesh.m_surfaces[static_cast<std::size_t>(c.mantle)].faces.size(),
            static_cast<std::size_t>(p.facets));
  for (const DequeHalfedge& h : c.mesh.m_halfedges) {
    if (c.mesh.is_halfedge_deleted(&h)) continue;
    ASSERT_NE(h.twin, nullptr);
    EXPECT_EQ(h.twin->twin, &h);
  }
  MeshDoctor doctor;
  doctor.set_mesh(&c.mesh);
  EXPECT_TRUE(doctor.correct_all_plane_cylinder_connections(true));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CylinderOptimizerDriver,
    ::testing::Values(DriverCase{"32 facets of quads", 32, FaceStyle::Polygons, 0, true},
                      DriverCase{"48 facets of triangles", 48, FaceStyle::Triangles, 0, true},
                      DriverCase{"7 facets of triangles", 7, FaceStyle::Triangles, 0, true},
                      DriverCase{"status 2 with several faces untouched", 32,
                                 FaceStyle::Polygons, 2, false},
                      DriverCase{"status 3 with several faces untouched", 32,
                                 FaceStyle::Triangles, 3, false}),
    [](const auto& info) { return test_name(info.param.name); });

TEST(CylinderOptimizer, FrameWithoutMeshGivesOne) {
  SurfaceFrame frame;
  std::set<int> touched;
  EXPECT_EQ(CylinderOptimizer::optimize(frame, touched, true), CylinderOptimizer::kNoMesh);
  EXPECT_TRUE(touched.empty());
}

// A lone four-edge face gets the generator flags of its axial edges and status 1, whatever
// its status was.
TEST(CylinderOptimizer, LoneFourEdgeFaceGetsGeneratorFlags) {
  for (const int status : {0, 2, 3}) {
    SCOPED_TRACE(status);
    DequeMesh mesh;
    build_deque_mesh(make_cylinder_segment(1.0, 1.0, 1, 1.5707963267948966, FaceStyle::Polygons,
                                           KestGeometry::Cylinder),
                     mesh);
    for (DequeHalfedge& h : mesh.m_halfedges) h.generator = false;
    mesh.add_surface_frame(kSegmentMantle);
    SurfaceFrame& frame = mesh.m_surface_frames.at(kSegmentMantle);
    frame.set_status(status);
    std::set<int> touched;

    EXPECT_EQ(CylinderOptimizer::optimize(frame, touched, true), 0);

    EXPECT_EQ(frame.status(), 1);
    EXPECT_TRUE(mesh.m_deleted_faces.empty());
    const DequeFace& face =
        mesh.m_faces[static_cast<std::size_t>(*mesh.m_surfaces[kSegmentMantle].faces.begin())];
    const DequeHalfedge* h = face.first;
    int flagged = 0;
    for (int i = 0; i < 4; ++i, h = h->next) {
      const bool axial = std::fabs(h->direction().z) > 0.999;
      EXPECT_EQ(h->generator, axial) << "edge " << h->id;
      flagged += h->generator ? 1 : 0;
    }
    EXPECT_EQ(flagged, 2);
  }
}

// ---------------------------------------------------------------------------------------
// Failures that leave the faces of the surface deleted report a code of their own.

struct FaultCase {
  std::string name;
  int expected;
  bool faces_kept;  // the failure comes before any face is marked deleted
};

class CylinderOptimizerFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CylinderOptimizerFaults, Cases) {
  const FaultCase& p = GetParam();
  OptimizedCylinder c(32);
  DequeMesh& mesh = c.mesh;
  const std::set<int> faces = mesh.m_surfaces[static_cast<std::size_t>(c.mantle)].faces;
  if (p.expected == CylinderOptimizer::kLoopMeetsItself) {
    // The border half-edge after the first one turns back onto itself: a twin link of its
    // face leads the walk round its end vertex back to it.
    int first = -1;
    for (int id : faces) {
      const DequeFace& f = mesh.m_faces[static_cast<std::size_t>(id)];
      const DequeHalfedge* h = f.first;
      for (int i = 0; i < 4; ++i, h = h->next) {
        if (h->face_across()->surface != c.mantle && (first < 0 || h->id < first)) first = h->id;
      }
    }
    DequeHalfedge* s = mesh.halfedge_at(first);
    DequeHalfedge* s2 = s->next->twin->next;
    s2->next->twin = s2->prev;
  } else {
    DequeFace& f = mesh.m_faces[static_cast<std::size_t>(*faces.begin())];
    f.inner_loops.push_back(f.first);
  }
  std::set<int> touched;

  EXPECT_EQ(CylinderOptimizer::optimize(c.frame(), touched, true), p.expected);

  EXPECT_EQ(c.frame().status(), 0);
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(c.mantle)].faces, faces);
  if (p.faces_kept) EXPECT_TRUE(mesh.m_deleted_faces.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CylinderOptimizerFaults,
    ::testing::Values(FaultCase{"boundary walk meets itself", CylinderOptimizer::kLoopMeetsItself,
                                false},
                      FaultCase{"hole in a face of several", CylinderOptimizer::kInnerLoopUnlinked,
                                true}),
    [](const auto& info) { return test_name(info.param.name); });

// ---------------------------------------------------------------------------------------
// Vertex tests

struct CommonGeneratorCase {
  std::string name;
  double along;   // axial distance
  double offset;  // circumferential offset
  bool common;
};

TEST(CylinderVertexTests, CommonGenerator) {
  const std::vector<CommonGeneratorCase> cases{
      {"offset 0.005 over 1.0 along the axis", 1.0, 0.005, true},
      {"offset 0.02 over 1.0 along the axis", 1.0, 0.02, false},
      {"tiny offset over a short step", 0.02, 0.0009, true},
      {"tiny offset over a shorter step", 0.005, 0.0009, false},
      {"same point", 0.0, 0.0, false},
  };
  OptimizedCylinder c(16);
  const SurfaceFrame& frame = c.frame();
  const Vec3 P(5, 0, 1);
  for (const CommonGeneratorCase& k : cases) {
    EXPECT_EQ(CylinderOptimizer::on_common_generator(frame, P, P + Vec3(0, k.offset, k.along)),
              k.common)
        << k.name;
  }
}

TEST(CylinderVertexTests, GeneratorEdgeThresholds) {
  OptimizedCylinder c(16);
  DequeMesh& mesh = c.mesh;
  // A mantle generator, then tilted ends of it.
  DequeHalfedge* up = nullptr;
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.generator && h.face->surface == c.mantle && h.edge_vector().z > 0) up = &h;
  }
  ASSERT_NE(up, nullptr);
  EXPECT_TRUE(CylinderOptimizer::is_generator_edge(c.frame(), *up));
  DequeVertex& top = *up->target_vertex();
  const Vec3 base = up->origin->position;
  const Vec3 tangent = Vec3::cross(Vec3(0, 0, 1), base).normalized();
  // |cos| 0.7 (below 0.8): never a generator.
  top.position = base + (tangent * 0.714 + Vec3(0, 0, 0.7)) * (10.0 / 0.7);
  EXPECT_FALSE(CylinderOptimizer::is_generator_edge(c.frame(), *up));
  // Within 0.9999999999: always.
  top.position = base + Vec3(0, 0, 10) + tangent * 1e-6;
  EXPECT_TRUE(CylinderOptimizer::is_generator_edge(c.frame(), *up));
}

}  // namespace
