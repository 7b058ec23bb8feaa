// Generator edges whose flag disagrees with their arc length on the cylinder, and axial
// edges that should carry the flag.

#include <cmath>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

constexpr double kGeneratorArc = 1e-5;   // a flagged edge may span at most this arc
constexpr double kRimArc = 1e-10;        // an unflagged edge must span at least this arc

const BrepSurfaceData* cylinder_of(const DequeMesh& mesh, const DequeFace* face) {
  if (face == nullptr || face->surface_type != Cylinder) return nullptr;
  const BrepSurfaceData* s = mesh.surface_of(face);
  return s != nullptr && s->type == Cylinder ? s : nullptr;
}

bool consistent(const DequeMesh& mesh, const DequeHalfedge& h) {
  const double arc = mesh.edge_arc_length_on_cylinder(h);
  return h.generator ? arc <= kGeneratorArc : arc >= kRimArc;
}

// Slides one end of h onto the generator line through the other end (the target first);
// true when h then spans no more than the generator arc.
bool straighten_onto_generator(DequeMesh& mesh, DequeHalfedge& h, const AnalyticalSurfaceData& S) {
  DequeVertex* o = h.origin;
  DequeVertex* t = h.next->origin;
  if (has_ends(h.twin) && h.twin->origin == t &&
      slide_origin_to_line(mesh, *h.twin, o->position, S) &&
      mesh.edge_arc_length_on_cylinder(h) <= kGeneratorArc) {
    return true;
  }
  return slide_origin_to_line(mesh, h, t->position, S) && mesh.edge_arc_length_on_cylinder(h) <= kGeneratorArc;
}

}  // namespace

CylinderEdgeResolution resolve_cylinder_edge(DequeHalfedge* h, DequeMesh& mesh,
                                             [[maybe_unused]] std::uint8_t mode) {
  if (!has_ends(h) || h->face == nullptr || mesh.is_halfedge_deleted(h)) return {false, false};
  const BrepSurfaceData* S = cylinder_of(mesh, h->face);
  if (S == nullptr || consistent(mesh, *h)) return {true, true};
  if (!h->generator) {
    // Spans no arc: it is a generator.
    h->generator = true;
    return {true, true};
  }
  return {straighten_onto_generator(mesh, *h, *S), true};
}

int DequeMesh::process_axial_edge(DequeHalfedge* h) {
  if (!has_ends(h)) return -1;
  const BrepSurfaceData* S = cylinder_of(*this, h->face);
  if (S == nullptr) return -1;
  if (h->generator) return 0;
  if (edge_arc_length_on_cylinder(*h) > kGeneratorArc) {
    h->generator = true;
    const bool straight = straighten_onto_generator(*this, *h, *S);
    h->generator = false;
    if (!straight) return 0;
  }
  h->generator = true;
  if (has_ends(h->twin)) {
    const BrepSurfaceData* across = cylinder_of(*this, h->twin->face);
    if (across != nullptr && edge_arc_length_on_cylinder(*h->twin) <= kGeneratorArc) {
      h->twin->generator = true;
    }
  }
  return 1;
}

}  // namespace KestGeometry
