#pragma once
// Sample generators of the ray tracer: a regular grid, a seeded generator of values in a
// range, and a grid shifted by a random jitter. One object must not be drawn from by two
// threads at once; a thread that needs its own sequence takes a clone.

#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace KestRaytracing {

using Sample2D = std::pair<double, double>;

class Sampler {
 public:
  virtual ~Sampler() = default;
  virtual float next() = 0;
  virtual std::vector<float> samples(unsigned n) = 0;
  virtual Sample2D next_2d() = 0;
  virtual std::vector<Sample2D> samples_2d(unsigned n) = 0;
  virtual std::unique_ptr<Sampler> clone() const = 0;
};

// Cell centres of [0, 1].
class GridSampler : public Sampler {
 public:
  float next() override { return 0.5f; }
  std::vector<float> samples(unsigned n) override;
  Sample2D next_2d() override { return {0.5, 0.5}; }
  // ceil(sqrt(n))^2 points, first coordinate in the outer loop.
  std::vector<Sample2D> samples_2d(unsigned n) override;
  std::unique_ptr<Sampler> clone() const override { return std::make_unique<GridSampler>(); }
};

// Values in [min, max) from the top 24 bits of MT19937.
class RandomSampler final : public Sampler {
 public:
  RandomSampler(int seed, float min, float max);
  float next() override;
  std::vector<float> samples(unsigned n) override;
  Sample2D next_2d() override;
  std::vector<Sample2D> samples_2d(unsigned n) override;
  std::unique_ptr<Sampler> clone() const override { return std::make_unique<RandomSampler>(*this); }

 private:
  std::mt19937 m_engine;
  float m_min;
  float m_max;
};

class JitteredGridSampler final : public Sampler {
 public:
  explicit JitteredGridSampler(std::unique_ptr<Sampler> jitter) : m_jitter(std::move(jitter)) {}
  float next() override;
  std::vector<float> samples(unsigned n) override;
  // The first value drawn becomes the second coordinate.
  Sample2D next_2d() override;
  std::vector<Sample2D> samples_2d(unsigned n) override;
  std::unique_ptr<Sampler> clone() const override;

 private:
  GridSampler m_grid;
  std::unique_ptr<Sampler> m_jitter;
};

}  // namespace KestRaytracing
