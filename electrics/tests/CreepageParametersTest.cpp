/*
 * Checks how a fan of rays is spaced from the maximum distance and the allowed error, and how
 * lengths are weighted per halfedge. The maximum and error first fill a table of angle steps; a
 * travelled distance then picks an entry, and a fan's angle divided by that step gives the ray
 * count. The table must therefore be computed before steps or counts are read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "electrics/src/Creepage/Engine/CreepageParameters.h"

namespace {

using KestElectrics::CreepageParameters;
using KestElectrics::FactorClasses;

CreepageParameters with(double maximum, double error) {
  CreepageParameters p;
  p.maximum_distance = maximum;
  p.creepage_error = error;
  // Runs last because the steps derive from the two values set above.
  p.compute_fan_angle_steps();
  return p;
}

TEST(CreepageParameters, FanAngleStepsFromMaximumAndError) {
  struct Case {
    const char* name;
    double maximum, error;
    std::size_t entry;
    double expected;
  };
  // Entry i fits atan(error / (2 * remaining)), with remaining = maximum * (1 - i / 10): for 10,
  // 0.4 and entry 5 that is 0.4 / (2 * 5) = 0.04.
  for (const Case& c : std::vector<Case>{
           {"first of max 10", 10.0, 0.4, 0, std::atan(0.02)},
           {"last of max 10", 10.0, 0.4, 9, std::atan(0.2)},
           {"middle of max 10", 10.0, 0.4, 5, std::atan(0.04)},
           {"maximum above 100 uses 100", 150.0, 0.4, 0, std::atan(0.4 / 200.0)},
           {"maximum exactly 100", 100.0, 1.0, 9, std::atan(1.0 / 20.0)},
       }) {
    EXPECT_DOUBLE_EQ(with(c.maximum, c.error).fan_angle_steps[c.entry], c.expected) << c.name;
  }
  const CreepageParameters p = with(10.0, 0.4);
  for (std::size_t i = 1; i < p.fan_angle_steps.size(); ++i) {
    EXPECT_GT(p.fan_angle_steps[i], p.fan_angle_steps[i - 1]);
  }
}

TEST(CreepageParameters, FanAngleStepByTravelledDistance) {
  const CreepageParameters p = with(10.0, 0.4);
  struct Case {
    const char* name;
    double distance;
    std::size_t entry;
  };
  // The index is the distance in tenths of the maximum, rounded down and held to 0..9: 5.5 of 10
  // gives 5.
  for (const Case& c : std::vector<Case>{{"start", 0.0, 0},
                                         {"negative", -3.0, 0},
                                         {"just below a tenth", 0.999, 0},
                                         {"a tenth", 1.0, 1},
                                         {"half way", 5.5, 5},
                                         {"at the maximum", 10.0, 9},
                                         {"beyond", 1e9, 9},
                                         {"not a number", std::nan(""), 0}}) {
    EXPECT_EQ(p.fan_angle_step(c.distance), p.fan_angle_steps[c.entry]) << c.name;
  }
  CreepageParameters zero = with(10.0, 0.4);
  // The table still holds the steps for 10; only the lookup sees the zero maximum, which selects
  // the last entry even at distance 0.
  zero.maximum_distance = 0.0;
  EXPECT_EQ(zero.fan_angle_step(0.0), zero.fan_angle_steps[9]);
}

TEST(CreepageParameters, FanRayCount) {
  const CreepageParameters p = with(10.0, 0.4);
  const double step0 = p.fan_angle_steps[0];
  struct Case {
    const char* name;
    double angle;
    int count;
  };
  // A positive angle takes angle / step rounded up, but at least 2 rays: 2.5 steps give 3, half a
  // step gives 2. Angles within a small tolerance of zero give a single ray.
  for (const Case& c : std::vector<Case>{{"negative beyond tolerance", -2e-5, 0},
                                         {"zero", 0.0, 1},
                                         {"tiny negative", -1e-6, 1},
                                         {"below one step", step0 * 0.5, 2},
                                         {"two steps", step0 * 2.0, 2},
                                         {"just above two steps", step0 * 2.5, 3},
                                         {"ten steps", step0 * 10.0, 10}}) {
    EXPECT_EQ(p.fan_ray_count(c.angle, 0.0), c.count) << c.name;
  }
  // Steps never computed (all 0): a finite count instead of an overflowing conversion.
  CreepageParameters unset;
  EXPECT_GT(unset.fan_ray_count(1.0, 0.0), 2);
}

TEST(CreepageParameters, GrooveWidthAndFactors) {
  CreepageParameters p;
  p.set_groove_width(2.0);
  EXPECT_DOUBLE_EQ(p.groove_half_diagonal, 2.0 * 0.7071067811865476);
  FactorClasses classes;
  classes.halfedges = {FactorClasses::kNone, 0, 5, 6};
  p.factor_classes = &classes;
  p.distance_factors = {1.5, 2.0, 2.5, 3.0, 3.5, 4.0};
  struct Case {
    int halfedge;
    double factor;
  };
  // Halfedge 2 has class 5, the last of six factors, hence 4.0. No class, class 6 past the
  // factors, and ids outside the class list fall back to 1.0.
  for (const Case& c :
       std::vector<Case>{{0, 1.0}, {1, 1.5}, {2, 4.0}, {3, 1.0}, {4, 1.0}, {-1, 1.0}}) {
    EXPECT_EQ(p.halfedge_factor(c.halfedge), c.factor) << c.halfedge;
  }
}

}  // namespace
