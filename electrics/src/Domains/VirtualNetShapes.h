#pragma once
// Geometry of plane and surface-cover virtual nets computed from their picks, the session
// mesh and the current domain: a plane becomes a convex polygon (the plane cut to the mesh's
// box, then by the chosen boundary surfaces, then clipped to the domain's box); a cover
// becomes a closed shell 0.01 thick over the whole surface of the picked face.

#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

class Domain;

// Recomputes the polygon of a plane net (not of an imported one). Any failure leaves it
// empty; a domain of type none keeps the polygon cut by the boundary surfaces.
void restrict_to_domain(ElectricNetVirtualNet& net, const Domain& domain,
                        const KestGeometry::KestMesh& mesh);

// Drops corners closer than 0.01 to an earlier one and orders the rest counter-clockwise
// about the net's normal. False (polygon unchanged) when fewer than three remain.
bool order_plane_polygon(ElectricNetVirtualNet& net);

// Keeps the part of the polygon on the side of the plane (p, m) that m points into. A plane
// within 0.99 of parallel, or one that misses the polygon, leaves it unchanged (even when
// the polygon lies on the removed side); one touching it from the removed side leaves only
// the touching corners. A corner on the plane counts as one crossing and no corner is kept
// twice. False when the polygon has fewer than three corners, before or after the cut.
bool cut_plane_polygon(ElectricNetVirtualNet& net, const Vec3& p, const Vec3& m);

// As cut_plane_polygon with the plane of mesh surface `surface_index`, keeping the side of
// the net's picked origin. A surface that is not a plane (or no surface of the mesh) leaves
// the polygon unchanged.
bool cut_plane_polygon_by_surface(ElectricNetVirtualNet& net, const KestGeometry::KestMesh& mesh,
                                  int surface_index);

// Recomputes points, triangles, triangle surfaces and surfaces of a surface-cover net (not of
// an imported one); empty without a picked face. Mesh and ray tracer are left to the caller.
void create_surface_mesh(ElectricNetVirtualNet& net, const KestGeometry::KestMesh& mesh);

}  // namespace KestElectrics
