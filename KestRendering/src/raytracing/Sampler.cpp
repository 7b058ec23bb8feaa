/*
 * Produces sample positions in one or two dimensions: evenly spaced cell centres, seeded
 * pseudo-random values from a range, or cell centres with offsets from another sampler added.
 * Random draws advance the engine, so they depend on how much was drawn before, while plain grid
 * results depend on n alone.
 */
#include "KestRendering/src/raytracing/Sampler.h"

#include <cmath>

namespace KestRaytracing {

std::vector<float> GridSampler::samples(unsigned n) {
  std::vector<float> values;
  values.reserve(n);
  // With n = 4 the centres are 0.125, 0.375, 0.625 and 0.875; with n = 0 the division is never
  // reached.
  for (unsigned i = 0; i < n; ++i) values.push_back(static_cast<float>((2.0 * i + 1.0) / (2.0 * n)));
  return values;
}

std::vector<Sample2D> GridSampler::samples_2d(unsigned n) {
  // The side is rounded up, so more than n points can come back: n = 5 gives m = 3 and 9 points.
  const auto m = static_cast<unsigned>(std::ceil(std::sqrt(static_cast<double>(static_cast<float>(n)))));
  std::vector<Sample2D> points;
  points.reserve(static_cast<std::size_t>(m) * m);
  for (unsigned i = 0; i < m; ++i)
    for (unsigned j = 0; j < m; ++j) points.emplace_back((2.0 * i + 1.0) / (2.0 * m), (2.0 * j + 1.0) / (2.0 * m));
  return points;
}

RandomSampler::RandomSampler(int seed, float min, float max)
    : m_engine(static_cast<std::mt19937::result_type>(seed)), m_min(min), m_max(max) {}

float RandomSampler::next() {
  const std::uint32_t x = static_cast<std::uint32_t>(m_engine());
  // A float holds 24 bits exactly, so unit peaks at 1 - 2^-24 and does not round up to 1.
  const float unit = static_cast<float>(x >> 8) * 0x1p-24f;
  return m_min + (m_max - m_min) * unit;
}

std::vector<float> RandomSampler::samples(unsigned n) {
  std::vector<float> values;
  values.reserve(n);
  for (unsigned i = 0; i < n; ++i) values.push_back(next());
  return values;
}

Sample2D RandomSampler::next_2d() {
  const float first = next();
  const float second = next();
  return {first, second};
}

std::vector<Sample2D> RandomSampler::samples_2d(unsigned n) {
  std::vector<Sample2D> points;
  points.reserve(n);
  for (unsigned i = 0; i < n; ++i) points.push_back(next_2d());
  return points;
}

float JitteredGridSampler::next() { return m_grid.next() + m_jitter->next(); }

std::vector<float> JitteredGridSampler::samples(unsigned n) {
  std::vector<float> values = m_grid.samples(n);
  for (float& v : values) v += m_jitter->next();
  return values;
}

Sample2D JitteredGridSampler::next_2d() {
  const float first = next();
  const float second = next();
  return {second, first};
}

std::vector<Sample2D> JitteredGridSampler::samples_2d(unsigned n) {
  std::vector<Sample2D> points = m_grid.samples_2d(n);
  for (Sample2D& p : points) {
    const Sample2D j = m_jitter->next_2d();
    p.first += j.first;
    p.second += j.second;
  }
  return points;
}

// Cloning a random jitter copies its engine state, so both samplers go on to draw the same
// offsets.
std::unique_ptr<Sampler> JitteredGridSampler::clone() const {
  return std::make_unique<JitteredGridSampler>(m_jitter->clone());
}

}  // namespace KestRaytracing
