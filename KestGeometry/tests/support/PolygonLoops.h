#pragma once
// Walks over the polygon operator's edge loops.

#include <vector>

#include "KestGeometry/src/Planar/PolygonOperator.h"

namespace KestGeometryTest {

// The edges of the loop from `first`, in order (at most 10000).
inline std::vector<const KestECAD::PolygonOperator::Edge*> loop_of(
    const KestECAD::PolygonOperator::Edge* first) {
  std::vector<const KestECAD::PolygonOperator::Edge*> out;
  const KestECAD::PolygonOperator::Edge* e = first;
  do {
    out.push_back(e);
    e = e->next;
  } while (e != first && out.size() < 10000);
  return out;
}

// Signed area of the loop from `first`: positive counter-clockwise.
inline double signed_area(const KestECAD::PolygonOperator::Edge* first) {
  double a = 0.0;
  for (const KestECAD::PolygonOperator::Edge* e : loop_of(first)) {
    a += KestMath::Vec2d::cross(e->start_point(), e->end_point());
  }
  return 0.5 * a;
}

}  // namespace KestGeometryTest
