#pragma once
// Geometry of the marker meshes (spheres and a cylinder) and the placement of markers that
// keep their size on screen.

#include <QMatrix4x4>

#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"
#include "foundation/math/Vector.h"

namespace quorlitex {

struct MarkerGeometry {
  std::vector<VertexArrayObject::Float3> positions;
  std::vector<VertexArrayObject::Float3> normals;  // empty for line meshes
  std::vector<unsigned> indices;
};

// Unit sphere: 32 latitude bands by 64 longitude segments, triangles.
MarkerGeometry BuildSolidSphere();
// The solid sphere's vertices as lines: 8 meridians and 4 parallels.
MarkerGeometry BuildWireSphere();
// Radius 1 about the y axis from y = -1 to 1, 64 segments, open ends.
MarkerGeometry BuildCylinder();

// Model length that covers half the view height at p's depth.
double MarkerScreenScale(const QMatrix4x4& view_projection, const KestMath::Vec3Prototype<double>& up,
                         const KestMath::Vec3Prototype<double>& p);
// Radius factor of a marker kind (0 selection, 1 distance) and its "virtual_net_state".
double MarkerRadiusFactor(int kind);
int MarkerState(int kind);

// The placement of a marker line: the end points (pushed 10000 units out when infinite) and
// the cylinder's model matrix of radius r.
struct MarkerLine {
  KestMath::Vec3Prototype<double> a, b;
  QMatrix4x4 cylinder;
};
MarkerLine PlaceMarkerLine(const KestMath::Vec3Prototype<double>& first,
                           const KestMath::Vec3Prototype<double>& second, bool infinite, double r);

}  // namespace quorlitex
