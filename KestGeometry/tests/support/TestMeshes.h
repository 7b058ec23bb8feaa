#pragma once
// Small solids for the geometry tests, as vertex/face/surface lists that can be turned into a
// part mesh, a solid body or a compact mesh.
//
// Face loops run counter-clockwise seen from outside, so face normals point out of the body.
// Every box side lies on its own plane surface; the cylinder's caps are planes and its mantle
// lies on one Cylinder surface (reversed set: the material is inside).

#include <string>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometryTest {

using KestGeometry::Vec3;

// Unit Newell normal of a loop of point indices; the zero vector for a degenerate loop.
Vec3 newell_normal(const std::vector<Vec3>& points, const std::vector<int>& loop);

struct TestFace {
  std::vector<int> loop;  // indices into TestSolid::points
  int surface = 0;        // index into TestSolid::surfaces
};

struct TestSolid {
  std::string name;
  std::vector<Vec3> points;
  std::vector<TestFace> faces;
  std::vector<KestGeometry::AnalyticalSurfaceData> surfaces;

  // Every face split into a fan of triangles from its first vertex.
  TestSolid triangulated() const;
  TestSolid translated(const Vec3& offset) const;
  std::size_t triangle_count() const;
};

enum class FaceStyle {
  Triangles,  // as imported: every face a triangle
  Polygons,   // one face per side (quads, n-gon caps)
};

// Axis-aligned box between two corners.
TestSolid make_box(const Vec3& low, const Vec3& high, FaceStyle style = FaceStyle::Triangles);
// Box [0, size]^3.
TestSolid make_cube(double size = 1.0, FaceStyle style = FaceStyle::Triangles);
// Corners (0,0,0), (1,0,0), (0,1,0), (0,0,1); four triangles on four planes.
TestSolid make_tetrahedron();
// Box with its low corner at `corner` and the given extents along x, y and z.
TestSolid make_plate(const Vec3& corner, double width, double depth, double thickness,
                     FaceStyle style = FaceStyle::Triangles);
// Cylinder around the z axis from z = 0 to z = height, its mantle cut into `segments` facets;
// the first ring vertex lies on +x.
TestSolid make_cylinder(double radius, double height, int segments,
                        FaceStyle style = FaceStyle::Triangles);

// The body as the assembly file carries it (triangles, surfaces with id = position).
KestGeometry::SolidBody to_solid_body(const TestSolid& body, int id = 0, int tag = -1);

// A part of the assembly file made of the given bodies (ids 0, 1, ...).
KestGeometry::SinglePart to_single_part(const std::string& name,
                                        const std::vector<TestSolid>& bodies, int tag = -1);

// One placement of a part in an assembly.
struct TestPlacement {
  std::string part;                         // name of the placed part
  KestMath::Transformation transformation;  // identity by default
  Vec3 aux_vector;
};

// An assembly of `parts` with one component per placement and one root node holding every
// component; part indices resolved.
KestGeometry::CAD_Assembly to_assembly(const std::string& name,
                                       const std::vector<KestGeometry::SinglePart>& parts,
                                       const std::vector<TestPlacement>& placements);

struct BuildOptions {
  int part = 0;       // given to every surface (and so to every face)
  int component = 0;  // likewise
  int state = 0;      // m_state of the mesh; 0 or less also fills the outgoing lists
  bool twins = true;  // false leaves every twin null
};

// A plane record through `origin` facing `normal`.
KestGeometry::AnalyticalSurfaceData plane_through(const Vec3& origin, const Vec3& normal);

// Gives every surface of `body` its position as index and local index.
void number_surfaces(TestSolid& body);

// The first step of every builder: the mesh's state, the surfaces (with the options' part
// and component) and one vertex per point, in order.
void add_surfaces_and_points(const std::vector<KestGeometry::AnalyticalSurfaceData>& surfaces,
                             const std::vector<Vec3>& points, KestGeometry::DequeMesh& mesh,
                             const BuildOptions& options);

// Builds `body` into `mesh`, which is expected to be empty: vertices, half-edges with next,
// prev, face and twins, faces on their surfaces (plane faces take the plane's normal, others
// their loop's normal), generator flags on mantle edges parallel to a cylinder axis.
void build_deque_mesh(const TestSolid& body, KestGeometry::DequeMesh& mesh,
                      const BuildOptions& options = {});

// Appends `body` to the compact arrays of `mesh` as part `part` placed by component
// `component`: its vertices, faces (fan-triangulated, surface indices shifted past the
// surfaces already there) and half-edges with twins inside the body. Returns the index of the
// body's first face. Call it before the related maps and edge fans are made: their
// pointers are not carried over.
int append_compact_body(const TestSolid& body, KestGeometry::KestMesh& mesh, int part,
                        int component);

// Makes faces of different parts partners when they have the same corner positions (within
// 1e-9); returns the number of pairs linked.
int pair_coincident_faces(KestGeometry::KestMesh& mesh);

// Adds a part with one component (identity placement, no assembly) whose part mesh is built
// from `body`; returns the part index.
int add_test_part(KestGeometry::KestMesh& mesh, const TestSolid& body, const std::string& name,
                  const KestMath::Transformation& placement = KestMath::Transformation());

// make_cylinder as triangles, its caps cut into zigzag strips instead of fans: no ring vertex
// has more than six edges, however many segments there are.
TestSolid make_strip_capped_cylinder(double radius, double height, int segments);

}  // namespace KestGeometryTest
