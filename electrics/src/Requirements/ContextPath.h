#pragma once
// A computed path between two conductors as the engines hand it out and the results store
// it: its length, the groove width it was searched with (+infinity for a clearance path) and
// its straight segments from the source to the target.

#include <limits>
#include <vector>

#include "electrics/src/Primitives/PathSegment.h"

namespace KestElectrics {

struct ContextPath {
  double length = 0.0;
  double groove_width = std::numeric_limits<double>::infinity();
  std::vector<PathSegment> segments;

  friend bool operator==(const ContextPath&, const ContextPath&) = default;
};

}  // namespace KestElectrics
