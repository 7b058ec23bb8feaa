#pragma once
// Creepage paths as the engine assembles them: legs of surface points read back along path
// point links, joined where a path runs through an intermediate entity.

#include <cstdint>
#include <vector>

#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Creepage/Points/SurfacePoint.h"

namespace KestElectrics {

struct PathPoint;

// The points of one link chain, from its first point (no link) to the arrival point.
struct PathLeg {
  std::vector<SurfacePoint> points;
  double length = 0.0;  // sum of the straight distances between consecutive points

  static PathLeg from_arrival(const PathPoint* arrival);
};

struct CreepagePath {
  std::vector<std::vector<SurfacePoint>> legs;
  double length = 0.0;
  std::int32_t source = -1;

  void append_leg(const PathLeg& leg) { legs.push_back(leg.points); }
  // One segment per pair of consecutive points within each leg; direct for a single leg.
  ClearancePathRecord to_record() const;
};

}  // namespace KestElectrics
