#pragma once
// Surface-graph record of one mesh vertex for the creepage propagation: the sectors the faces
// around it span (their sum is below 2 pi at a convex corner, above it at a saddle), the
// free part of it, the nets it touches, and one extra ring per other body that meets it.

#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Creepage/Graph/IdBitMemo.h"
#include "electrics/src/Kernels/FacePolygon.h"

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

class CreepageFace;

struct RingSector {
  const KestGeometry::kest_Halfedge* half_edge = nullptr;  // leaves the vertex along side one
  double start_angle = 0.0;           // sum of the sector angles before this one
  double angle = 0.0;                 // 0..2 pi
  KestGeometry::Vec3 direction;       // unit direction of half_edge
  KestGeometry::Vec3 in_face_normal;  // face normal x direction
};

struct VertexRing {
  std::vector<RingSector> sectors;
  double total_angle = 0.0;
  int volume = -1;           // -1 for the primary ring
  int start_half_edge = -1;  // extra outgoing half-edge that produced a volume ring
  int cursor = -1;           // position of the ring walks of the propagation

  // Lookups by half-edge; when no sector matches they print a message to the standard
  // output and return -1.0.
  // Start angle of the first sector of h or of h's twin.
  double start_angle_of_edge(const KestGeometry::kest_Halfedge& h) const;
  // x + start angle of the first sector of h itself.
  double angle_from_edge(const KestGeometry::kest_Halfedge& h, double x) const;
  // Angle of the first sector of h or of h's twin.
  double sector_angle_of_edge(const KestGeometry::kest_Halfedge& h) const;
  // x reduced into [0, total), then the last sector k >= 1 starting strictly below it (else
  // sector 0): that sector's face and x minus its start angle. A ring whose total is not
  // positive leaves x unreduced; an empty ring gives no face.
  std::pair<const KestGeometry::kest_Face*, double> sector_at_angle(double x) const;
};

struct SaddlePassage {
  double exit_angle = 0.0;
  double excess = 0.0;
  bool valid = false;
};

// Angle of the sector between outgoing half-edge h and the next outgoing half-edge.
double ring_sector_angle(const KestGeometry::kest_Halfedge& h,
                         const KestGeometry::kest_Halfedge& next);

class CreepageVertex {
 public:
  // A start search or volume-ring walk takes at most this many steps.
  static constexpr int kRingStepLimit = 1001;

  CreepageVertex(const KestGeometry::KestMesh& mesh, int vertex,
                 const std::map<int, int>& electric_edge_map);

  // The primary ring, rebuilt: from the outgoing half-edge, each next the twin of the
  // previous half-edge. A walk that does not close gives the sectors found so far.
  VertexRing primary_ring() const;
  // Where a path arriving from `point` in `direction` leaves a saddle vertex.
  SaddlePassage saddle_passage(const KestGeometry::Vec3& point,
                               const KestGeometry::Vec3& direction) const;

  void record_arrival(double distance, double offset) {
    m_arrival_distance = distance;
    m_arrival_offset = offset;
  }
  // Arrival back to unreached and the memo released (before every propagation).
  void reset();

  bool touches_conductor() const { return m_conductor_vertex != nullptr; }
  bool is_cone_apex() const;       // total angle < 2 pi - 0.01
  bool is_free_cone_apex() const;  // free angle < 2 pi - 0.01
  // No conductor and (total angle > 2 pi + 0.01 or coincident vertices).
  bool is_turning_vertex() const;
  // True without free directions, else when d . e >= 0 for every free direction e.
  bool direction_in_free_sectors(const KestGeometry::Vec3& d) const;
  // A half-edge of the ring lies on that face and is a convex edge.
  bool has_convex_edge_on_face(int face) const;

  // The vertex lies more than 0.001 behind the face's plane; remembered.
  bool excludes_face(const CreepageFace& face);
  IdBitMemo& memo() { return m_memo; }
  const std::map<int, VertexRing>& volume_rings() const { return m_volume_rings; }
  const std::vector<int>& adjacent_nets() const { return m_adjacent_nets; }
  const FacePolygon& direction_polygon() const { return m_direction_polygon; }
  const KestGeometry::kest_Vertex* conductor_vertex() const { return m_conductor_vertex; }
  double free_angle() const { return m_free_angle; }
  double total_angle() const { return m_total_angle; }
  const std::vector<KestGeometry::Vec3>& free_directions() const { return m_free_directions; }
  double arrival_distance() const { return m_arrival_distance; }
  double arrival_offset() const { return m_arrival_offset; }
  const KestGeometry::kest_Vertex* vertex() const { return m_vertex; }
  const KestGeometry::Vec3& position() const { return m_vertex->position; }
  bool is_convex() const { return m_is_convex; }
  bool plane_cylinder_seam() const { return m_plane_cylinder_seam; }
  bool all_faces_conductive() const { return m_all_faces_conductive; }
  bool single_surface() const { return m_single_surface; }

 private:
  void build(const KestGeometry::KestMesh& mesh, const std::map<int, int>& electric_edge_map);
  void build_volume_rings(const KestGeometry::KestMesh& mesh,
                          const std::map<int, int>& electric_edge_map);

  IdBitMemo m_memo;
  std::map<int, VertexRing> m_volume_rings;
  std::vector<int> m_adjacent_nets;
  FacePolygon m_direction_polygon;
  const KestGeometry::kest_Vertex* m_conductor_vertex = nullptr;
  double m_free_angle = 0.0;
  double m_total_angle = 0.0;
  std::vector<KestGeometry::Vec3> m_free_directions;
  double m_arrival_distance = std::numeric_limits<double>::max();
  double m_arrival_offset = std::numeric_limits<double>::max();
  const KestGeometry::kest_Vertex* m_vertex = nullptr;
  bool m_is_convex = false;
  bool m_plane_cylinder_seam = false;
  bool m_all_faces_conductive = true;
  bool m_single_surface = true;
  std::size_t m_walk_limit = 0;  // steps a primary walk may take (half-edges of the mesh)
};

}  // namespace KestElectrics
