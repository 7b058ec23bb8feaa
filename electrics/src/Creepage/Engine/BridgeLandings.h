#pragma once
// Where a groove bridge lands on an insulating edge or vertex, the fronts that go on from the
// landing point over the faces around it: one front per accepting face, and, for a bridge of
// the full groove width, fans that fill the range of directions the faces allow.
//
//   EdgeCrossing c = edge_crossing(h, q, length, groove_width);
//   if (!c.along && (c.accept_a || c.accept_b)) edge_landing_fronts(c, q, point, t, params, d, out);

#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"

namespace KestElectrics {

struct CreepageParameters;
struct VertexRing;

// A candidate landing on an insulating edge: the half-edge, the point, its fraction along
// the half-edge (0 at its origin).
struct EdgeLanding {
  const KestGeometry::kest_Halfedge* halfedge = nullptr;
  KestGeometry::Vec3 point;
  double fraction = 0.0;
};

// The points of a plane at distance s from a line that meets it: an ellipse about the
// point where the line meets the plane, its minor semi-axis s across the line's projection.
struct BridgeEllipse {
  bool valid = false;
  KestGeometry::Vec3 centre;
  KestGeometry::Vec3 major_axis;
  double major = 0.0;
  KestGeometry::Vec3 minor_axis;
  double minor = 0.0;
};
// For the line through a along unit u and the plane through o of unit normal n; not valid
// for a line parallel to the plane.
BridgeEllipse bridge_ellipse(const KestGeometry::Vec3& a, const KestGeometry::Vec3& u,
                             const KestGeometry::Vec3& o, const KestGeometry::Vec3& n, double s);

// Pieces a sampled length is cut into: one per 0.3 resolution less one, at least two.
int bridge_piece_count(double length, double resolution);
// Parameters between two exact landings, from `mid` outward, each offset tried on both sides
// while it reaches no farther than the farther of lo and hi: steps growing from
// tan(angle / 16) r to tan(angle / 8) r (r the midpoint's distance from the source; bounded by
// 0.001 and 0.3 and 0.6 resolution). Only parameters within [lo, hi] are kept; mid first.
std::vector<double> growing_step_parameters(double mid, double lo, double hi, double angle_step,
                                            double r, double resolution);

// One face of a crossed edge: its half-edge, the bridge direction against its normal (qn) and
// against its in-face normal m (qm).
struct CrossingSide {
  const KestGeometry::kest_Halfedge* half_edge = nullptr;
  KestGeometry::Vec3 normal;
  KestGeometry::Vec3 m;
  double qn = 0.0;
  double qm = 0.0;
};

// How a bridge of unit direction q and a length meets half-edge h (chosen so that q runs
// forward along it): the faces of h (a) and of its twin (b), whether each accepts the
// landing, whether the bridge has the full groove width and whether it runs along the edge.
struct EdgeCrossing {
  KestGeometry::Vec3 u;
  double cos_along = 0.0;
  CrossingSide side_a;
  CrossingSide side_b;
  bool full = false;
  bool accept_a = false;
  bool accept_b = false;
  bool along = false;
};

EdgeCrossing edge_crossing(const KestGeometry::kest_Halfedge& h, const KestGeometry::Vec3& q,
                           double length, double groove_width);
// The landing goes on over side s (o the other side): a full-width bridge arriving in front
// of or along s, a bridge arriving from behind s that o does not take, or one grazing s
// inward.
bool side_accepts(const CrossingSide& s, const CrossingSide& o, bool full);

// Fronts at `point` on the crossed edge (at `fraction` along the crossing's half-edge a):
// per accepting side the front straight on (its direction projected into the face), and for
// a full-width bridge fans from it round to the edge direction (and back along the edge for
// a square landing, without that end itself). `distance` picks the fan step.
void edge_landing_fronts(const EdgeCrossing& crossing, const KestGeometry::Vec3& q,
                         const KestGeometry::Vec3& point, double fraction,
                         const CreepageParameters& params, double distance,
                         std::vector<CreepageFront>& out);
// The same single fronts for a bridge from a face to an edge parallel to it: no fans.
void edge_landing_fronts_from_face(const EdgeCrossing& crossing, const KestGeometry::Vec3& q,
                                   const KestGeometry::Vec3& point, double fraction,
                                   std::vector<CreepageFront>& out);
// Fronts from a landing at the ring's vertex `point` by a bridge of direction q: per sector,
// the projected direction clamped into the sector, fanned round to the sector's end.
void vertex_landing_fronts(const VertexRing& ring, const KestGeometry::Vec3& point,
                           const KestGeometry::Vec3& q, bool full,
                           const CreepageParameters& params, double distance,
                           std::vector<CreepageFront>& out);
// The fronts strictly between front's direction and w (turning about its face normal), one
// per fan step at `distance`; neither end.
void fan_fronts(const CreepageFront& front, const KestGeometry::Vec3& w,
                const CreepageParameters& params, double distance,
                std::vector<CreepageFront>& out);

}  // namespace KestElectrics
