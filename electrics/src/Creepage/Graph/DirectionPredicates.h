#pragma once
// Yes/no questions about directions at surface elements and about what a ray meets, asked
// by the face sweep and the event handlers. Directions are unit vectors.

#include "KestGeometry/src/Core/CadAssembly.h"

namespace KestGeometry {
class KestMesh;
class BrepSurfaceData;
struct kest_Face;
}  // namespace KestGeometry

namespace KestElectrics {

class CreepageEdge;
class CreepageFace;
class CreepageVertex;
class MeshRayScene;

using KestGeometry::Vec3;

// Another body covers the edge against v (see CreepageEdge::crossing_is_covered).
bool edge_has_opposing_face(const CreepageEdge& edge, const Vec3& v,
                            const KestGeometry::KestMesh& mesh);
// Both ends of the edge lie behind p along v.
bool edge_ends_behind(const Vec3& p, const Vec3& v, const CreepageEdge& edge);
// v leaves the conductive faces of the edge by at least x and crosses it nearly square.
bool edge_crossing_is_square(const CreepageEdge& edge, const Vec3& v, double x);
// Not when every face is conductive and the vertex is a saddle (total angle above 2 pi +
// 0.1); else false when a conductive edge of the vertex on face k points against v.
bool vertex_direction_clear_of_face(const Vec3& v, int face, const CreepageVertex& vertex);
// As above, but any edge of the vertex on face k refuses.
bool vertex_sector_clear(const Vec3& v, int face, const CreepageVertex& vertex);
// A ray from p back along -v does not meet face a first (also when it meets nothing).
bool ray_leaves_past_face(const MeshRayScene& scene, int face, const Vec3& p, const Vec3& v);
// The face hit by a ray from p towards t when |t - p| is expected_distance (within 0.01,
// at least 0.01) and the hit counts for the face; -1 otherwise.
int first_hit_on_face(const MeshRayScene& scene, const KestGeometry::KestMesh& mesh,
                      const KestGeometry::kest_Face& face, const Vec3& p, const Vec3& t,
                      double expected_distance);
// A hit on face a counts for the face: any face of the same plane surface, else the face.
bool hit_counts_for_face(const KestGeometry::KestMesh& mesh, int a,
                         const KestGeometry::kest_Face& face);
bool face_against_without_partner(const Vec3& v, const KestGeometry::kest_Face& face);
bool sweep_direction_check(const Vec3& s, const Vec3& v, const Vec3& w);
// The cylinder's axis lies in front of the face, parallel to it, closer than x + radius.
bool cylinder_nearer_than(const KestGeometry::BrepSurfaceData& cylinder, const CreepageFace& face,
                          double x);

}  // namespace KestElectrics
