/*
 * Walks the link chain backwards to find the element where a path, or its current leg, starts;
 * nothing is modified.
 */
#include "electrics/src/Creepage/Points/PathPoint.h"

namespace KestElectrics {

EncodedPrimitive PathPoint::root_primitive() const {
  const PathPoint* p = this;
  while (p->link != nullptr) p = p->link;
  return p->point.primitive;
}

EncodedPrimitive PathPoint::anchor_primitive() const {
  const PathPoint* p = this;
  while (!p->is_anchor && p->link != nullptr) p = p->link;
  return p->point.primitive;
}

}  // namespace KestElectrics
