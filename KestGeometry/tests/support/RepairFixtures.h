#pragma once
// Small meshes with the defects that the module repair removes, and helpers to damage a built
// mesh in a controlled way.

#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

// `body` without the faces at the given positions (surfaces kept).
TestSolid without_faces(const TestSolid& body, const std::vector<int>& face_positions);

// Tetrahedron without its face {1, 2, 3}: three triangles around one triangular hole.
TestSolid make_open_tetrahedron();

// Closed cube whose bottom side (z = 0) is one quad; every other side is two triangles.
TestSolid make_cube_with_quad_side();

// Flat disc in z = 0 facing +z: vertex 0 at the centre, `segments` ring vertices, one fan
// triangle per segment, all on one plane. Its boundary is one loop of `segments` edges.
TestSolid make_fan_disc(int segments, double radius = 1.0);

// Faces given as vertex loops over `points`; every face on a plane surface of its own
// through its first point (normal (0, 0, 1) for a loop without area).
TestSolid make_loop_solid(const std::vector<Vec3>& points,
                          const std::vector<std::vector<int>>& loops);

// Closed tetrahedron with two sliver triangles stacked into its edge 0-1: {0, 0, 1} and
// {1, 0, 0}, each with one half-edge from vertex 0 to itself; the two slivers are twinned
// along that half-edge and sit between the tetrahedron's faces {0, 2, 1} and {0, 1, 3}.
// State 0, outgoing lists filled.
void build_tetrahedron_with_sliver_pair(KestGeometry::DequeMesh& mesh);

// Clears the twin of the first half-edge from `from` to `to` only; its opposite keeps
// pointing at it. Returns the half-edge (null when there is none).
KestGeometry::DequeHalfedge* cut_twin(KestGeometry::DequeMesh& mesh, int from, int to);

// Twins every twinless half-edge a->b (a != b) with the twinless half-edge b->a when each
// direction has exactly one; returns the number of pairs made.
int link_unique_twins(KestGeometry::DequeMesh& mesh);

// Enters the face and the half-edges of its outer loop into the deleted sets and drops the
// face from its surface's face set; no link and no outgoing list is touched.
void mark_face_deleted(KestGeometry::DequeMesh& mesh, int face_id);

// Info lines written on the channel "MeshRepairChannel" while it lives.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  const std::vector<std::wstring>& lines() const;
  // The last line, or an empty text.
  std::wstring last_line() const;

 private:
  std::shared_ptr<std::vector<std::wstring>> m_lines;
};

}  // namespace KestGeometryTest
