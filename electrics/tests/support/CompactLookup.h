#pragma once
// Finding elements of a test's compact mesh by position, and a plain ray caster over the
// face triangles, for the electrics tests.

#include <optional>

#include "KestGeometry/src/Core/KestMesh.h"

namespace ElectricsTest {

// The vertex at `p` (within 1e-9) whose outgoing half-edge lies on a face of `part` (any part
// for -1). Throws std::runtime_error when there is none.
const KestGeometry::kest_Vertex& vertex_at(const KestGeometry::KestMesh& mesh,
                                           const KestGeometry::Vec3& p, int part = -1);
// The half-edge from `a` to `b` on a face of `part` (any part for -1); throws when none.
const KestGeometry::kest_Halfedge& halfedge_between(const KestGeometry::KestMesh& mesh,
                                                    const KestGeometry::Vec3& a,
                                                    const KestGeometry::Vec3& b, int part = -1);
// The face whose outer loop holds all three points; throws when none.
const KestGeometry::kest_Face& face_with(const KestGeometry::KestMesh& mesh,
                                         const KestGeometry::Vec3& a, const KestGeometry::Vec3& b,
                                         const KestGeometry::Vec3& c, int part = -1);

// First hit of the ray over the triangles of every face: the face index, or none.
std::optional<int> cast_over_triangles(const KestGeometry::KestMesh& mesh,
                                       const KestGeometry::Vec3& origin,
                                       const KestGeometry::Vec3& direction);

}  // namespace ElectricsTest
