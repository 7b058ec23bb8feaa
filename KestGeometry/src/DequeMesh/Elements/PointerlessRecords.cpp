/*
 * Flattens linked mesh elements into records that name their neighbours by id. Each constructor
 * sends its links through one helper that turns a null link into -1, and copies plain values
 * unchanged. A record does not hold its own id, so whoever stores it must put it at the position
 * equal to that id.
 */
#include "KestGeometry/src/DequeMesh/Elements/PointerlessRecords.h"

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"

namespace KestGeometry {

namespace {

template <class T>
int id_of(const T* element) {
  return element ? element->id : -1;
}

}  // namespace

PointerlessVertex::PointerlessVertex(const DequeVertex& v)
    : position(v.position), halfedge(id_of(v.halfedge)) {}

PointerlessHalfedge::PointerlessHalfedge(const DequeHalfedge& h)
    : origin(id_of(h.origin)),
      twin(id_of(h.twin)),
      next(id_of(h.next)),
      prev(id_of(h.prev)),
      face(id_of(h.face)),
      generator(h.generator) {}

PointerlessEdgeWithNeighbors::PointerlessEdgeWithNeighbors(const DequeHalfedge& h)
    : origin(id_of(h.origin)),
      twin(id_of(h.twin)),
      next(id_of(h.next)),
      prev(id_of(h.prev)),
      face(id_of(h.face)),
      generator(h.generator),
      related(h.related) {}

PointerlessFaceWithNeighbor::PointerlessFaceWithNeighbor(const DequeFace& f)
    : first(id_of(f.first)),
      normal(f.normal),
      surface(f.surface),
      attribute(f.attribute),
      component(f.component),
      part(f.part),
      surface_type(f.surface_type),
      partner(f.partner) {
  inner_loops.reserve(f.inner_loops.size());
  // A null start keeps its place: ids 7, null, 9 become 7, -1, 9.
  for (const DequeHalfedge* h : f.inner_loops) inner_loops.push_back(id_of(h));
}

}  // namespace KestGeometry
