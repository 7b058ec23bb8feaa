// Groove bridges onto insulating faces, recorded as the fronts they queue: from a conductor's
// face facing or meeting an insulating face, and from a conductor's corner above one.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/BridgeTests.h"
#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/tests/support/MeshRun.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::MeshRun;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;

class FaceBridgeProbe : public CreepageImpl {
 public:
  using CreepageImpl::CreepageImpl;
  using CreepageImpl::face_to_face_bridges;
  using CreepageImpl::mutable_parameters;
  using CreepageImpl::mutable_state;
  using CreepageImpl::set_maximum_distance;
  using CreepageImpl::vertex_class;
  using CreepageImpl::vertex_to_face_bridges;

  // Every launch queued so far, in distance order; the queue is emptied.
  std::vector<LaunchEvent> take_launches() {
    std::vector<LaunchEvent> out;
    CreepageEventQueue& q = mutable_state().events();
    while (q.launch_first()) {
      out.push_back(*q.first_launch());
      q.pop_launch(q.first_launch());
    }
    return out;
  }
};

// Part 0 insulating, part 1 conductive (net 0); nothing else is a net.
struct ProbeRun {
  explicit ProbeRun(KestGeometry::KestMesh mesh_) : run(mark(std::move(mesh_)), {faces, {}}) {
    engine = std::make_unique<FaceBridgeProbe>(
        run.mesh, run.scene, *run.domain, *run.nets, nullptr,
        std::make_unique<CreepageConfigAdapterDummy>(&run.nets->nets()), run.options,
        run.progress, nullptr, run.classes);
    CreepageState& state = engine->mutable_state();
    state.map_electric_edges(run.nets->nets());
    state.build_terminals(run.nets->nets());
    state.add_source(0);
    engine->set_maximum_distance(5.0);
    engine->mutable_parameters().set_groove_width(0.3);
  }
  KestGeometry::KestMesh mark(KestGeometry::KestMesh mesh) {
    for (KestGeometry::kest_Face& f : mesh.m_faces) {
      f.attribute = f.part == 1 ? 0 : 1;
      f.partner_key = f.part == 1 ? 0 : -1;
      if (f.part == 1) faces.insert(f.id);
    }
    return mesh;
  }
  int face_with(int part, const Vec3& normal) const {
    for (const KestGeometry::kest_Face& f : run.mesh.m_faces) {
      if (f.part == part && (f.normal - normal).length() < 1e-6) return f.id;
    }
    ADD_FAILURE() << "no face";
    return 0;
  }
  int vertex_at(const Vec3& p) const {
    for (const KestGeometry::kest_Vertex& v : run.mesh.m_vertices) {
      if ((v.position - p).length() < 1e-9) return v.id;
    }
    ADD_FAILURE() << "no vertex";
    return 0;
  }

  std::set<int> faces;
  MeshRun run;
  std::unique_ptr<FaceBridgeProbe> engine;
};

KestGeometry::KestMesh block_with(const KestGeometryTest::TestSolid& conductor) {
  return KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(2, 2, 1), FaceStyle::Polygons), conductor});
}

// A box standing on the block's top: its wall x = 1.5 meets the top along y 0.5..1.5; the
// top gets fronts along that line running away from the wall, at the reached distance.
TEST(CreepageFaceBridge, FaceMeetingAFace) {
  ProbeRun fx(block_with(
      KestGeometryTest::make_box(Vec3(1.5, 0.5, 1), Vec3(2.5, 1.5, 2), FaceStyle::Polygons)));
  CreepageState& state = fx.engine->mutable_state();
  const Vec3 down(0, 0, -1);
  struct Case {
    std::string name;
    Vec3 source_normal;
    std::size_t fronts;
  };
  // The wall meets the top; the box's bottom lies on it facing it exactly (nothing), its top
  // faces the same way (nothing). Seven samples on a line 1.0 long (resolution 0.4).
  const std::vector<Case> cases = {
      {"wall meeting the top", Vec3(-1, 0, 0), 7},
      {"bottom facing the top", down, 0},
      {"top facing the same way", Vec3(0, 0, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.engine->face_to_face_bridges(state.face(fx.face_with(1, c.source_normal)),
                                    state.face(fx.face_with(0, Vec3(0, 0, 1))), 0.25);
    const std::vector<LaunchEvent> launches = fx.engine->take_launches();
    EXPECT_EQ(launches.size(), c.fronts);
    for (const LaunchEvent& l : launches) {
      EXPECT_NEAR(l.front.origin.x, 1.5, 1e-9);
      EXPECT_NEAR(l.front.origin.z, 1.0, 1e-9);
      EXPECT_GT(l.front.origin.y, 0.5);
      EXPECT_LT(l.front.origin.y, 1.5);
      EXPECT_NEAR((l.front.direction - Vec3(-1, 0, 0)).length(), 0.0, 1e-9);
      EXPECT_DOUBLE_EQ(l.distance, 0.25);
    }
  }
}

// A conductive tetrahedron under an insulating slab: its slanted face (normal (1,1,1)/sqrt 3)
// faces the slab's bottom at z = 1.2; fronts start on the bottom where it lies exactly the
// groove width in front of the slanted face, at the reached distance plus 0.3.
TEST(CreepageFaceBridge, FacesFacingEachOther) {
  KestGeometryTest::TestSolid tetra = KestGeometryTest::make_tetrahedron().translated(Vec3(0.2, 0.2, 0.1));
  KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box(Vec3(0, 0, 1.2), Vec3(2, 2, 2), FaceStyle::Polygons), tetra});
  ProbeRun fx(std::move(mesh));
  CreepageState& state = fx.engine->mutable_state();
  const Vec3 n = Vec3(1, 1, 1).normalized();
  fx.engine->face_to_face_bridges(state.face(fx.face_with(1, n)),
                                  state.face(fx.face_with(0, Vec3(0, 0, -1))), 1.0);
  const std::vector<LaunchEvent> launches = fx.engine->take_launches();
  ASSERT_FALSE(launches.empty());
  for (const LaunchEvent& l : launches) {
    const Vec3& x = l.front.origin;
    EXPECT_NEAR(x.z, 1.2, 1e-9);
    // 0.3 in front of the slanted plane x + y + z = 1.5.
    EXPECT_NEAR(Vec3::dot(x - Vec3(0.5, 0.5, 0.5), n), 0.3, 1e-9);
    EXPECT_NEAR(l.front.direction.z, 0.0, 1e-9);
    EXPECT_GT(Vec3::dot(l.front.direction, n), 0.0);  // away from the tetrahedron
    EXPECT_DOUBLE_EQ(l.distance, 1.3);
  }
}

// The corner (1, 1, 1.2) of a conductive box 0.2 above the block's top: the sphere of the
// groove width cuts the top in a circle of radius sqrt(0.09 - 0.04) about (1, 1, 1); the box's
// edges leaving the corner along +x and +y block the three quarters of the circle whose
// bridges would run over the box's bottom, leaving the quarter toward -x, -y.
TEST(CreepageFaceBridge, VertexCircleCutByConductorEdges) {
  ProbeRun fx(block_with(
      KestGeometryTest::make_box(Vec3(1, 1, 1.2), Vec3(1.5, 1.5, 2), FaceStyle::Polygons)));
  CreepageState& state = fx.engine->mutable_state();
  const int corner = fx.vertex_at(Vec3(1, 1, 1.2));
  CreepageVertex& v = state.vertex(corner);
  BridgeEnd start{SurfacePoint::at_vertex(fx.run.mesh, corner), nullptr,
                  fx.engine->vertex_class(corner)};
  fx.engine->vertex_to_face_bridges(start, v, state.face(fx.face_with(0, Vec3(0, 0, 1))), 0.5);
  const std::vector<LaunchEvent> launches = fx.engine->take_launches();
  // (5 - 0.5) * (pi / 2) / (0.3 * 0.4) = 58.9: 59 pieces, 58 inner samples.
  EXPECT_EQ(launches.size(), 58u);
  for (const LaunchEvent& l : launches) {
    const Vec3 r = l.front.origin - Vec3(1, 1, 1);
    EXPECT_NEAR(r.z, 0.0, 1e-9);
    EXPECT_NEAR(r.length(), std::sqrt(0.05), 1e-9);
    EXPECT_LT(r.x, 0.0);
    EXPECT_LT(r.y, 0.0);
    EXPECT_NEAR((l.front.direction - r.normalized()).length(), 0.0, 1e-9);
    EXPECT_NEAR(l.distance, 0.8, 1e-9);
    EXPECT_EQ(l.path, start.path);
  }
}

}  // namespace
