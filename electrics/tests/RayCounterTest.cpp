// The per-thread count of single-ray queries: every thread's rays are summed, those of ended
// threads included, and the scene's queries are counted once per cast.

#include <gtest/gtest.h>
#include <omp.h>

#include <thread>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/RayScene/RayCounter.h"

using namespace KestElectrics;
using KestGeometry::Vec3;

TEST(RayCounter, SumsEveryThreadIncludingEndedOnes) {
  reset_rays_cast();
  EXPECT_EQ(rays_cast(), 0u);
#pragma omp parallel for num_threads(4) schedule(static)
  // The loop ends with a barrier, so the four threads have finished their 1000 calls each before
  // rays_cast() sums them.
  for (int k = 0; k < 4000; ++k) count_ray();
  EXPECT_EQ(rays_cast(), 4000u);
  std::thread worker([] {
    for (int k = 0; k < 25; ++k) count_ray();
  });
  // The join comes before the read: it ends the thread and makes its 25 calls visible, giving 4000
  // + 25.
  worker.join();
  EXPECT_EQ(rays_cast(), 4025u);
  reset_rays_cast();
  EXPECT_EQ(rays_cast(), 0u);
}

TEST(RayCounter, SceneQueriesCountOneRayPerCast) {
  const KestGeometry::KestMesh mesh = KestGeometryTest::compact_two_boxes_apart();
  MeshRayScene unbuilt;
  MeshRayScene scene;
  scene.build(mesh, true);
  reset_rays_cast();
  // An unbuilt scene answers without casting, so nothing is counted. The same query on the built
  // scene also returns false but does count, since a miss costs a ray too.
  EXPECT_FALSE(unbuilt.occluded(Vec3(1, 0.3, 0.6), Vec3(1, 0, 0), 2.0, 0.01));
  EXPECT_EQ(rays_cast(), 0u);
  EXPECT_FALSE(scene.occluded(Vec3(1, 0.3, 0.6), Vec3(1, 0, 0), 2.0, 0.01));
  EXPECT_EQ(rays_cast(), 1u);
  EXPECT_TRUE(scene.intersect(Vec3(-1, 0.3, 0.6), Vec3(1, 0, 0), 0.0f, 10.0f).has_value());
  EXPECT_EQ(rays_cast(), 2u);
}
