#pragma once
// A curved cap made by the loop closing is cut into simpler sub-faces (diagonals at reflex
// corners, rungs across narrow strips) and each sub-face is triangulated on a new free-form
// surface of its own.

#include <set>
#include <utility>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestGeometry {

class DequeMesh;
struct DequeFace;
struct DequeHalfedge;

// Two opposite, antiparallel edges of one face loop with the measures of their match.
struct OppositeEdgePair {
  DequeHalfedge* first = nullptr;
  DequeHalfedge* second = nullptr;
  double shorter = 0.0;     // the shorter length
  double difference = 0.0;  // length difference
  double offset = 0.0;      // largest end offset along the other edge
  double cosine = 1.0;      // of the two edge directions
  double width = 0.0;       // mean distance of the ends from the other edge's line
};

// Sum of the corner angles at h's origin of the faces from h's twin's face round to h's
// predecessor; -1 when the fan is open or longer than 100001 steps.
double vertex_fan_angle(const DequeHalfedge* h);

// (distance, offset) of B from the line through A along the unit direction d.
std::pair<double, double> point_line_offsets(const KestMath::Vec3Prototype<double>& A,
                                             const KestMath::Vec3Prototype<double>& d,
                                             const KestMath::Vec3Prototype<double>& B);

// True when a and b run against each other (cosine -0.9 or below), differ in length by at
// most 0.3 of the shorter and are offset along each other by at most that much; fills m.
bool match_opposite_edge(DequeHalfedge* a, DequeHalfedge* b, OppositeEdgePair& m);

// The opposite edge pairs of h's loop whose second edge is not in `used` (which takes the
// second edges found), with the median width and median shorter length.
struct OppositePairs {
  std::vector<OppositeEdgePair> pairs;
  double median_width = 0.0;
  double median_length = 0.0;
};
OppositePairs find_opposite_edge_pairs(DequeHalfedge* h, std::set<int>& used);

// Cuts every listed face loop at its reflex corners (mesh fan angle below 0.9 pi) with one
// diagonal each; the new diagonals' half-edges replace the list when there are any. 0, -1
// for a loop over 10001 half-edges, or 100000000 plus the surface index across a corner
// whose fan is open or that sees no usable vertex (recorded in the first failure set, or the
// second when the first holds it).
int cut_reflex_corners(DequeMesh& mesh, std::vector<DequeHalfedge*>& list,
                       std::set<int> (&failures)[2]);

// Adds rungs across the narrow strips of the listed loops; the rungs' half-edges are added
// to the list, so that every sub-face keeps a listed half-edge.
void cut_narrow_strips(DequeMesh& mesh, std::vector<DequeHalfedge*>& list);

// The diagonal from p's target to q's origin; both half-edges go to `out`. False for a
// missing or equal p and q.
bool add_diagonal_pair(DequeMesh& mesh, DequeHalfedge* p, DequeHalfedge* q,
                       std::vector<DequeHalfedge*>& out);
// A rung from p's target to q's origin when neither end is in `used` and both sit on
// straight runs.
void add_strip_rung(DequeMesh& mesh, DequeHalfedge* p, DequeHalfedge* q, std::set<int>& used,
                    std::vector<DequeHalfedge*>& out);

// Every face loop reached from the list (the cap's own loop without one) becomes a face on
// a new free-form surface, triangulated in place; the cap face and the faces left without
// half-edges are deleted. 0, or -1 when a triangle cannot be put in.
int triangulate_cap_faces(DequeMesh& mesh, const std::vector<DequeHalfedge*>& list, DequeFace* cap);

}  // namespace KestGeometry
