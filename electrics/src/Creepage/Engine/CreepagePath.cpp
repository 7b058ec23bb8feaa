/*
 * Turns a chain of linked path points into an ordered leg with its length, and flattens the legs
 * of a path into the segments of a clearance record.
 */
#include "electrics/src/Creepage/Engine/CreepagePath.h"

#include <algorithm>

#include "electrics/src/Creepage/Points/PathPoint.h"

namespace KestElectrics {

PathLeg PathLeg::from_arrival(const PathPoint* arrival) {
  PathLeg leg;
  // Links lead from the arrival back to the first point, hence the reversal afterwards; a null
  // arrival gives an empty leg of length 0.
  for (const PathPoint* p = arrival; p != nullptr; p = p->link) leg.points.push_back(p->point);
  std::reverse(leg.points.begin(), leg.points.end());
  for (std::size_t i = 1; i < leg.points.size(); ++i) {
    leg.length += (leg.points[i].position - leg.points[i - 1].position).length();
  }
  return leg;
}

ClearancePathRecord CreepagePath::to_record() const {
  ClearancePathRecord record;
  record.distance = length;
  record.direct = legs.size() == 1;
  for (const auto& leg : legs) {
    for (std::size_t i = 1; i < leg.size(); ++i) {
      record.segments.emplace_back(leg[i - 1].position, leg[i].position, leg[i - 1].primitive,
                                   leg[i].primitive);
    }
  }
  return record;
}

}  // namespace KestElectrics
