/*
 * Makes surface records and cylinder segments closed by a flat chord side, and moves or merges
 * finished solids. A segment is built as polygons with its surfaces in a fixed order and is
 * triangulated last, if asked. Rotating and joining return changed copies, keeping points, faces
 * and surface records consistent with each other. The mesh helpers add records to a mesh and look
 * up half-edges by their end vertices.
 */
#include "KestGeometry/tests/support/SurfaceFixtures.h"

#include <cmath>
#include <stdexcept>

namespace KestGeometryTest {

using namespace KestGeometry;

AnalyticalSurfaceData plane_record(const Vec3& origin, const Vec3& normal) {
  AnalyticalSurfaceData s;
  s.set_plane(origin, normal);
  return s;
}

// The axis is stored as given, without normalising it.
AnalyticalSurfaceData curved_record(SurfaceType type, const Vec3& origin, const Vec3& axis,
                                    double radius, bool reversed, double second_radius) {
  AnalyticalSurfaceData s;
  s.type = type;
  s.origin = origin;
  s.axis = axis;
  s.radius = radius;
  s.second_radius = second_radius;
  s.reversed = reversed;
  return s;
}

AnalyticalSurfaceData cylinder_record(const Vec3& origin, const Vec3& axis, double radius,
                                      bool reversed) {
  return curved_record(Cylinder, origin, axis, radius, reversed);
}

AnalyticalSurfaceData freeform_record() {
  AnalyticalSurfaceData s;
  s.type = Freeform;
  return s;
}

void fill_surfaces(DequeMesh& mesh, const std::vector<AnalyticalSurfaceData>& surfaces) {
  for (const AnalyticalSurfaceData& s : surfaces) mesh.add_surface_copy(BrepSurfaceData(s));
}

TestSolid make_cylinder_segment(double radius, double height, int facets, double sweep,
                                FaceStyle style, SurfaceType mantle) {
  // The facet count divides the sweep below, so zero must not get through.
  if (facets < 1) throw std::invalid_argument("a cylinder segment needs at least one facet");
  TestSolid body;
  body.name = "cylinder segment";
  for (int level = 0; level < 2; ++level) {
    // Each level has facets + 1 points because the arc is open. With 4 facets the bottom points
    // are 0 to 4 and the top points 5 to 9.
    for (int i = 0; i <= facets; ++i) {
      const double angle = sweep * i / facets;
      body.points.emplace_back(radius * std::cos(angle), radius * std::sin(angle),
                               level ? height : 0.0);
    }
  }
  auto bottom = [](int i) { return i; };
  auto top = [facets](int i) { return facets + 1 + i; };

  // Points away from the middle of the arc, at angle sweep / 2. For a half cylinder this is (0,
  // -1, 0) up to rounding, since the arc lies on the +y side.
  const Vec3 chord_normal(-std::cos(sweep / 2), -std::sin(sweep / 2), 0.0);
  // The order bottom, top, chord, mantle has to agree with the kSegment constants that the faces
  // use as surface indices.
  body.surfaces.push_back(plane_record(Vec3(0, 0, 0), Vec3(0, 0, -1)));
  body.surfaces.push_back(plane_record(Vec3(0, 0, height), Vec3(0, 0, 1)));
  body.surfaces.push_back(plane_record(body.points.front(), chord_normal));
  body.surfaces.push_back(mantle == Freeform
                              ? freeform_record()
                              : curved_record(mantle, Vec3(0, 0, 0), Vec3(0, 0, 1), radius, true));
  for (std::size_t i = 0; i < body.surfaces.size(); ++i) {
    body.surfaces[i].index = static_cast<int>(i);
    body.surfaces[i].local_index = static_cast<int>(i);
  }

  // Before triangulation the mantle facets are faces 0 to facets - 1, followed by the chord, the
  // bottom and the top.
  for (int i = 0; i < facets; ++i) {
    body.faces.push_back({{bottom(i), bottom(i + 1), top(i + 1), top(i)}, kSegmentMantle});
  }
  body.faces.push_back({{bottom(0), top(0), top(facets), bottom(facets)}, kSegmentChord});
  TestFace bottom_cap{{}, kSegmentBottom};
  // Descending order makes the bottom face -z; the top cap ascends to face +z.
  for (int i = facets; i >= 0; --i) bottom_cap.loop.push_back(bottom(i));
  TestFace top_cap{{}, kSegmentTop};
  for (int i = 0; i <= facets; ++i) top_cap.loop.push_back(top(i));
  body.faces.push_back(bottom_cap);
  body.faces.push_back(top_cap);
  return style == FaceStyle::Triangles ? body.triangulated() : body;
}

TestSolid make_half_cylinder(double radius, double height, int facets, FaceStyle style,
                             SurfaceType mantle) {
  TestSolid body = make_cylinder_segment(radius, height, facets, 3.141592653589793, style, mantle);
  body.name = "half cylinder";
  return body;
}

TestSolid rotated(const TestSolid& body, const KestMath::Matrix3x3& rotation, const Vec3& offset) {
  TestSolid result = body;
  for (Vec3& p : result.points) p = rotation * p + offset;
  for (AnalyticalSurfaceData& s : result.surfaces) {
    // A free-form record made here sets nothing but its type, so it has no placement to move.
    if (s.type == Freeform) continue;
    s.origin = rotation * s.origin + offset;
    // The axis is a direction and takes no offset. Radii stay as they are, so the matrix must
    // preserve lengths.
    s.axis = rotation * s.axis;
  }
  return result;
}

TestSolid joined(const TestSolid& a, const TestSolid& b) {
  TestSolid result = a;
  const int point_base = static_cast<int>(a.points.size());
  const int surface_base = static_cast<int>(a.surfaces.size());
  result.points.insert(result.points.end(), b.points.begin(), b.points.end());
  // Works on a copy of each face and shifts its indices past those of a: if a has 10 points,
  // vertex 3 of b becomes 13. Coincident points are not merged, so the two bodies stay
  // unconnected.
  for (TestFace f : b.faces) {
    for (int& v : f.loop) v += point_base;
    f.surface += surface_base;
    result.faces.push_back(f);
  }
  for (AnalyticalSurfaceData s : b.surfaces) {
    // Both index fields move by the same amount as the surface numbers in the faces.
    s.index += surface_base;
    s.local_index += surface_base;
    result.surfaces.push_back(s);
  }
  return result;
}

// Returns the id of the first live match in storage order, or -1 when there is none. Direction
// matters: swapping the ends asks for the opposite half-edge.
int halfedge_between(const DequeMesh& mesh, int from, int to) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_id_deleted(h.id) || h.origin == nullptr || h.next == nullptr ||
        h.next->origin == nullptr) {
      continue;
    }
    if (h.origin->id == from && h.next->origin->id == to) return h.id;
  }
  return -1;
}

}  // namespace KestGeometryTest
