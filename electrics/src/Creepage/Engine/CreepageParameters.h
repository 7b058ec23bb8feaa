#pragma once
// The creepage engine's parameter block, read by every propagation step through one pointer,
// and the per-element distance-factor classes it points at.

#include <array>
#include <cstdint>
#include <vector>

namespace KestElectrics {

// One class index per mesh face, half-edge and vertex: 0..5 selects one of the six distance
// factors of a run (0 board inner, 1 board outer, 2..5 material groups I..IIIb), kNone means
// factor 1.0.
struct FactorClasses {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::vector<std::uint32_t> faces;
  std::vector<std::uint32_t> halfedges;
  std::vector<std::uint32_t> vertices;
};

struct CreepageParameters {
  static constexpr int kFanSteps = 10;

  std::array<double, 6> distance_factors{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  const FactorClasses* factor_classes = nullptr;
  double maximum_distance = 0.0;      // no front travels beyond this weighted distance
  double groove_width = 0.0;          // widest gap a path may bridge
  double creepage_error = 0.0;        // sampling tolerance ("CreepageError")
  double groove_half_diagonal = 0.0;  // groove_width / sqrt(2)
  std::array<double, kFanSteps> fan_angle_steps{};

  // groove_width and groove_half_diagonal of a source group.
  void set_groove_width(double width);
  // Entry i = atan(creepage_error / (2 (D - i D / 10))), D = min(100, maximum_distance).
  void compute_fan_angle_steps();
  // The step for a front that has travelled `distance`: entry trunc(distance * 10 / maximum),
  // clamped to 0..9; entry 9 while the maximum is not above 1e-10.
  double fan_angle_step(double distance) const;
  // Rays of a fan over `angle`: 0 below -1e-5, 1 below 1e-5, else ceil(angle / step), at
  // least 2.
  int fan_ray_count(double angle, double distance) const;

  // Factor of a class index: 1.0 for kNone and for an index that names no factor.
  double factor_of_class(std::uint32_t factor_class) const;
  // Factor of a mesh half-edge by its class; 1.0 without class tables or outside them.
  double halfedge_factor(int halfedge) const;
};

}  // namespace KestElectrics
