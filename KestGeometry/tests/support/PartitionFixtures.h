#pragma once
// Planar fixtures for the edge grid, the loop queries, the cut crossings and face
// partitioning: solids whose faces have holes, plates with through holes, and loose planar
// loops and segments.

#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Vector.h"

namespace KestGeometryTest {

using KestGeometry::Vec3;
using KestMath::Vec2d;

struct HoledFace {
  std::vector<int> outer;               // indices into HoledSolid::points
  std::vector<std::vector<int>> holes;  // one loop per hole, running against the outer loop
  int surface = 0;
};

struct HoledSolid {
  std::vector<Vec3> points;
  std::vector<HoledFace> faces;
  std::vector<KestGeometry::AnalyticalSurfaceData> surfaces;
};

// Builds `solid` into the empty `mesh`: vertices, loops, faces on their surfaces (a plane
// face takes its plane's normal), twins paired by their end vertices (a half-edge without
// a reverse keeps a null twin) and outgoing half-edges. `state` becomes m_state; at 0 or
// less the outgoing lists are filled too.
void build_holed_mesh(const HoledSolid& solid, KestGeometry::DequeMesh& mesh, int state = 1);

struct Rect {
  double x0, y0, x1, y1;
};

// The box [0, width] x [0, depth] x [0, thickness] with a rectangular through hole for every
// rectangle: top (face 0, normal +z) and bottom (face 1, normal -z) hold the holes as inner
// loops; four outer walls follow, then four walls per hole. Every face lies on its own plane.
HoledSolid make_holed_plate(double width, double depth, double thickness,
                            const std::vector<Rect>& holes);

// A closed solid of the given faces (vertex loops, counter-clockwise seen from outside),
// each on a plane of its own.
HoledSolid make_polyhedron(const std::vector<Vec3>& points,
                           const std::vector<std::vector<int>>& faces);

// `count` square holes of side `side` spread on a grid of `columns` columns over the
// rectangle [0, width] x [0, depth], each centred in its cell.
std::vector<Rect> hole_grid(double width, double depth, int count, int columns, double side);

// A single face in the plane z = 0 (normal +z) with the outer polygon counter-clockwise and
// the holes clockwise; its half-edges have no twins.
HoledSolid make_flat_face(const std::vector<Vec2d>& outer,
                          const std::vector<std::vector<Vec2d>>& holes = {});

// Loose half-edge pairs for the edge grid: every segment becomes two vertices and two twin
// half-edges that are each other's next (a two-edge loop) and have no face. Returns the
// half-edge running from the segment's first point to its second.
std::vector<KestGeometry::DequeHalfedge*> add_segments(
    KestGeometry::DequeMesh& mesh, const std::vector<std::pair<Vec2d, Vec2d>>& segments);

// Appends `other`, moved by `offset`, to `into` as a second body: its points, faces and
// surfaces get indices after those already there.
void append_solid(HoledSolid& into, const HoledSolid& other, const Vec3& offset = Vec3());

// Makes faces `a` and `b` (coincident, facing each other) partners the way touching bodies
// are linked: partner indices, related ids between their half-edges that join the same
// points the other way round, and partner links between their coincident vertices.
// Returns the number of half-edge pairs related.
int relate_coincident_faces(KestGeometry::DequeMesh& mesh, int a, int b);

// Area of a face in its plane: the outer loop's area less its holes' areas.
double face_area(const KestGeometry::DequeFace& face);
// Sum of face_area over the live faces listed by the surface.
double surface_area(const KestGeometry::DequeMesh& mesh, int surface);
// Number of half-edges in the loop from `start` (0 when it does not close within `cap`).
int loop_size(const KestGeometry::DequeHalfedge* start, int cap = 100000);

}  // namespace KestGeometryTest
