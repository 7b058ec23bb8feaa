/*
 * Checks the random, grid and jittered grid samplers for exact sequences, bounds and point counts.
 * Equal seeds must give equal sequences and a clone must continue from the current state, so most
 * checks run two samplers side by side and compare them exactly.
 */
#include <gtest/gtest.h>

#include "KestRendering/src/raytracing/Sampler.h"

namespace {

using namespace KestRaytracing;

TEST(Sampler, RandomSequencesAndBounds) {
  RandomSampler a(7, 0.0f, 1.0f), b(7, 0.0f, 1.0f);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.next(), b.next());
  // Cloned after 100 draws, so a clone that restarted from the seed would fail.
  const std::unique_ptr<Sampler> clone = a.clone();
  EXPECT_EQ(clone->samples(50), a.samples(50));

  // The top 24 bits of the engine's output: the same values as a standard MT19937.
  std::mt19937 engine(4587);
  RandomSampler c(4587, 0.0f, 1.0f);
  // A float holds 24 bits exactly, so the largest value is 1 - 2^-24 and never rounds up to 1.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c.next(), static_cast<float>(engine() >> 8) * 0x1p-24f);

  struct Case {
    float min, max;
  };
  for (const Case& range : {Case{0.0f, 1.0f}, Case{-0.25f, 0.25f}}) {
    RandomSampler s(1, range.min, range.max);
    for (float v : s.samples(20000)) {
      EXPECT_GE(v, range.min);
      EXPECT_LT(v, range.max);
    }
  }
  RandomSampler pairs(3, 0.0f, 1.0f), singles(3, 0.0f, 1.0f);
  const Sample2D p = pairs.next_2d();
  EXPECT_EQ(p.first, singles.next());
  EXPECT_EQ(p.second, singles.next());
  EXPECT_EQ(pairs.samples_2d(3).size(), 3u);
}

TEST(Sampler, Grid) {
  GridSampler grid;
  EXPECT_EQ(grid.next(), 0.5f);
  EXPECT_EQ(grid.next_2d(), Sample2D(0.5, 0.5));
  // Values are cell centres, (i + 0.5) / 4.
  EXPECT_EQ(grid.samples(4), (std::vector<float>{0.125f, 0.375f, 0.625f, 0.875f}));
  EXPECT_TRUE(grid.samples(0).empty());
  // Five points are rounded up to a full 3 by 3 grid, and the second coordinate varies fastest.
  const std::vector<Sample2D> points = grid.samples_2d(5);
  ASSERT_EQ(points.size(), 9u);
  EXPECT_DOUBLE_EQ(points[0].first, 1.0 / 6);
  EXPECT_DOUBLE_EQ(points[0].second, 1.0 / 6);
  EXPECT_DOUBLE_EQ(points[1].second, 0.5);
  EXPECT_DOUBLE_EQ(points[2].second, 5.0 / 6);
  EXPECT_DOUBLE_EQ(points[3].first, 0.5);
  EXPECT_EQ(grid.samples_2d(4).size(), 4u);
}

TEST(Sampler, JitteredGrid) {
  JitteredGridSampler s(std::make_unique<RandomSampler>(4648, -0.25f, 0.25f));
  // Same seed and range as the sampler owned by s, so it predicts each offset.
  RandomSampler jitter(4648, -0.25f, 0.25f);
  for (int i = 0; i < 1000; ++i) {
    const float v = s.next();
    EXPECT_EQ(v, 0.5f + jitter.next());
    EXPECT_GE(v, 0.25f);
    EXPECT_LT(v, 0.75f);
  }
  // next_2d: the first value drawn is the second coordinate.
  const std::unique_ptr<Sampler> clone = s.clone();
  const Sample2D p = s.next_2d();
  const float first = clone->next();
  const float second = clone->next();
  EXPECT_EQ(p.first, second);
  EXPECT_EQ(p.second, first);
  const std::vector<float> values = s.samples(2);
  // The second of two cells starts at 0.5, and the jitter must not leave it.
  EXPECT_GE(values[1], 0.5f);
  EXPECT_EQ(s.samples_2d(5).size(), 9u);
}

}  // namespace
