#pragma once
// Structural invariant checks for the part mesh and the compact mesh. Each returns one line
// per problem found; an empty list means the mesh is consistent.

#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometryTest {

struct DequeCheckOptions {
  bool require_twins = true;   // every live half-edge has a twin (a closed mesh)
  bool check_surfaces = true;  // faces and surfaces agree on membership and type
};

// Live elements only (deleted ones are skipped), but no live element may point at a deleted
// one. Checks ids against positions, that every pointer points into this mesh, twins
// symmetric and antiparallel, next/prev inverse, loops closed, every half-edge of a face's
// loops pointing back to the face, every live half-edge on a loop of its face, vertex
// outgoing half-edges, mutual related/partner links, and face/surface membership.
std::vector<std::string> check_deque_mesh(const KestGeometry::DequeMesh& mesh,
                                          const DequeCheckOptions& options = {});

// The same for the compact arrays (every half-edge needs a twin), plus inner loops listed for
// flagged faces, mutual partners, edge-fan indices and fan membership, and related maps
// pointing into the mesh's own vectors.
std::vector<std::string> check_compact_mesh(const KestGeometry::KestMesh& mesh);

// Elements by id, checked.
inline KestGeometry::DequeVertex& vertex(KestGeometry::DequeMesh& mesh, int id) {
  return mesh.m_vertices.at(static_cast<std::size_t>(id));
}
inline KestGeometry::DequeFace& face(KestGeometry::DequeMesh& mesh, int id) {
  return mesh.m_faces.at(static_cast<std::size_t>(id));
}
inline KestGeometry::DequeHalfedge& halfedge(KestGeometry::DequeMesh& mesh, int id) {
  return mesh.m_halfedges.at(static_cast<std::size_t>(id));
}

// Seats vertex `id` on a deleted copy of its outgoing half-edge: every link around the vertex
// stays live, only the vertex names a deleted element.
void seat_vertex_on_deleted_copy(KestGeometry::DequeMesh& mesh, int id);

// Expects every live half-edge to have a twin that points back; `twin_live` also wants the
// twin live, `twin_reversed` also wants it to start at the half-edge's target.
struct TwinChecks {
  bool twin_live = true;
  bool twin_reversed = true;
};
void expect_twinned(const KestGeometry::DequeMesh& mesh, TwinChecks checks = {});

// Vertex ids of the loop from `start`, rotated to begin at the smallest id (at most 100).
std::vector<int> loop_ids(const KestGeometry::DequeHalfedge* start);

// Groups of live faces connected through the twins of their loop half-edges.
int shell_count(const KestGeometry::DequeMesh& mesh);
// V - E + F - R over the live elements (R: inner loops); 2 (S - G) for S closed shells of
// genus G.
int euler_characteristic(const KestGeometry::DequeMesh& mesh);

// All lines joined for a test failure message.
std::string describe(const std::vector<std::string>& problems);

}  // namespace KestGeometryTest
