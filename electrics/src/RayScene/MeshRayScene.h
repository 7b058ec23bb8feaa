#pragma once
// Ray queries over the session geometry, built with Embree from the triangles of the session
// mesh. Compact mode: the combined mesh's face triangles, a face id is a combined-mesh face
// index. Exact mode: every part's editable mesh re-triangulated and placed by each of its
// components, a face id is a global B-rep index.
//
// A built scene is read-only: every query keeps its state in local ray records and may run
// from any number of threads. build, release and clear must not overlap queries. A scene that
// is not built finds nothing.

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"

struct RTCDeviceTy;
struct RTCSceneTy;

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

namespace embree {
struct SceneHandles;
}

struct RayHit {
  int face = -1;          // face id of the hit triangle
  float distance = 0.0f;  // hit point = origin + distance * direction
};

class MeshRayScene {
 public:
  MeshRayScene() = default;
  MeshRayScene(const MeshRayScene&) = delete;
  MeshRayScene& operator=(const MeshRayScene&) = delete;
  ~MeshRayScene();

  // Releases the previous scene, sets flush-to-zero and denormals-are-zero on the calling
  // thread and builds anew. Compact mode when the mesh is in state 3 and `force` is set, or
  // when no part has been initialised; exact mode otherwise.
  void build(const KestGeometry::KestMesh& mesh, bool force);
  // build(mesh, true), unless this scene is what that build would make now: over the combined
  // mesh from the same float corners, triangles and face ids, bit for bit. Such a scene is
  // kept as it is; the thread's flags are set and a left-out triangle is logged as a build
  // does. Returns whether the scene was kept.
  bool build_unless_same(const KestGeometry::KestMesh& mesh);
  // Whether build(mesh, force) makes the exact mode.
  static bool builds_from_parts(const KestGeometry::KestMesh& mesh, bool force);
  // The exact mode's build, whatever the mesh's state. It reads only the parts, their
  // components and the assemblies: work that changes none of them may go on beside it.
  void build_from_parts(const KestGeometry::KestMesh& mesh);
  // Flush-to-zero and denormals-are-zero on the calling thread, as a build sets them there.
  static void set_thread_flags();
  // Scene and device released, map emptied; afterwards not built and in compact mode.
  void release();
  // release, and the map's storage freed.
  void clear();
  // Exchanges the two scenes, built or not, in whatever mode; no query may run on either.
  void swap(MeshRayScene& other) noexcept;

  bool uses_compact_mesh() const { return m_compact; }
  bool is_built() const { return m_built; }
  // Built over the combined mesh: face ids are combined-mesh face indices, as the engines
  // need them.
  bool is_valid() const { return m_built && m_compact; }
  // Entry k: face id of Embree primitive k.
  const std::vector<int>& triangle_map() const { return m_triangle_map; }
  // The Embree scene (null unless built), for comparing with the library's own queries.
  RTCSceneTy* native_scene() const { return m_scene; }
  // Per face id: the box of its triangles (min x, y, z, max x, y, z); and the box of all.
  const std::vector<std::array<float, 6>>& face_boxes() const { return m_face_boxes; }
  const std::array<double, 6>& bounds() const { return m_bounds; }

  // First hit between tnear and tfar along the ray (direction not normalised here).
  std::optional<RayHit> intersect(const KestGeometry::Vec3& origin,
                                  const KestGeometry::Vec3& direction, float tnear,
                                  float tfar) const;
  // The parameters t at which the line origin + t * direction enters and leaves the box of
  // all triangles; an empty range (first above second) when it misses the box or nothing is
  // built. A guess at what casts along the line cost.
  std::pair<double, double> line_through_bounds(const KestGeometry::Vec3& origin,
                                                const KestGeometry::Vec3& direction) const;
  // Some triangle between epsilon and length - epsilon along the direction.
  bool occluded(const KestGeometry::Vec3& origin, const KestGeometry::Vec3& direction,
                double length, double epsilon) const;
  // The ray along the face's normal through the point (0.01 on either side) first hits the
  // face or its partner. False for a face without a normal.
  bool hits_near_point(const KestGeometry::Vec3& point, const KestGeometry::kest_Face& face) const;
  // hits_near_point; for a gap below 0.01 also at three points 0.01 beside the point.
  bool is_on_surface(const KestGeometry::Vec3& point, const KestGeometry::kest_Face& face,
                     double gap) const;
  // Appends the face id of every hit along the ray from `from` towards `to`, nearest first.
  void pick_all(const KestGeometry::Vec3& from, const KestGeometry::Vec3& to,
                std::deque<int>& out) const;
  // Inserts the face id of every hit strictly inside the segment (both ends trimmed by 0.001).
  void faces_on_segment(const KestGeometry::Vec3& from, const KestGeometry::Vec3& to,
                        std::set<int>& out) const;

 private:
  // Casts again and again from just past each hit; `visit` gets each face id.
  template <class Visit>
  void collect_hits(const KestGeometry::Vec3& from, const KestGeometry::Vec3& to, bool trim_end,
                    Visit&& visit) const;

  // Whether the segment from a to b passes near no triangle of face id `face` (its box
  // grown by a float margin); a face without triangles is far from everything.
  bool face_far_from_segment(int face, const KestGeometry::Vec3& a, const KestGeometry::Vec3& b) const;
  // Takes over a scene the build made, with its triangle map.
  void keep(const embree::SceneHandles& handles, std::vector<int> map);

  // Whether this compact scene holds exactly the triangles gather_compact takes from the mesh;
  // counts the triangles it leaves out into `skipped`.
  bool holds_compact_triangles(const KestGeometry::KestMesh& mesh, std::size_t& skipped) const;

  bool m_built = false;
  bool m_compact = true;
  std::size_t m_vertex_count = 0;  // the mesh's vertices when a compact scene was built
  RTCDeviceTy* m_device = nullptr;
  RTCSceneTy* m_scene = nullptr;
  std::vector<int> m_triangle_map;
  // Per face id: the box of its triangles as Embree holds them (min x, y, z, max x, y, z).
  std::vector<std::array<float, 6>> m_face_boxes;
  // The box of all triangles (min x, y, z, max x, y, z); inverted when there are none.
  std::array<double, 6> m_bounds{0.0, 0.0, 0.0, -1.0, -1.0, -1.0};
};

// The engines compare hit face ids with combined-mesh faces: a scene built over the part
// meshes (global B-rep ids) would make them report wrong distances. Logs an error and throws
// std::invalid_argument for such a scene; an unbuilt scene passes (it finds nothing).
void require_combined_mesh_scene(const MeshRayScene& scene);

}  // namespace KestElectrics
