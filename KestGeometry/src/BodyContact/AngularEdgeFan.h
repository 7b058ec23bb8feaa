#pragma once
// The generator edges of one cylindrical surface in the order of their angle about the axis,
// measured in a local frame: angle 0 points from the axis towards the frame's reference
// point, angles grow counter-clockwise seen from the tip of the axis.

#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

class ContactSurfaceContext;
class DequeMesh;
struct DequeFace;
struct DequeHalfedge;

class AngularEdgeFan {
 public:
  static constexpr double kTwoPi = 6.283185307179586;

  class Entry {
   public:
    Entry(double raw_angle, int surface_id) : m_raw_angle(raw_angle), m_surface_id(surface_id) {}
    // The surface id is that of the half-edge's face (-1 without a face).
    Entry(DequeHalfedge* h, double raw_angle);
    Entry(DequeHalfedge* h, double raw_angle, int surface_id, bool marked)
        : m_halfedge(h), m_raw_angle(raw_angle), m_surface_id(surface_id), m_marked(marked) {}

    // The raw angle, one turn further on when wrapped.
    double angle() const { return m_wrapped ? m_raw_angle + kTwoPi : m_raw_angle; }
    double raw_angle() const { return m_raw_angle; }
    void set_raw_angle(double a) { m_raw_angle = a; }
    DequeHalfedge* halfedge() const { return m_halfedge; }
    void set_halfedge(DequeHalfedge* h) { m_halfedge = h; }
    int surface_id() const { return m_surface_id; }
    // The arc from the previous entry up to this one is not part of the surface.
    bool is_marked() const { return m_marked; }
    void mark() { m_marked = true; }
    bool is_wrapped() const { return m_wrapped; }
    void set_wrapped(bool wrapped) { m_wrapped = wrapped; }
    // The entry stands for the apex of a triangle that ends the strip.
    bool third_flag() const { return m_third_flag; }
    void set_third_flag(bool flag) { m_third_flag = flag; }
    // The imprint's names: the entry stands for the corner at its half-edge's origin; the
    // surface of its half-edge's region.
    bool is_corner() const { return m_third_flag; }
    int surface_index() const { return m_surface_id; }

   private:
    DequeHalfedge* m_halfedge = nullptr;
    double m_raw_angle = 0.0;  // [0, 2 pi)
    int m_surface_id = -1;
    bool m_marked = false;
    bool m_wrapped = false;
    bool m_third_flag = false;
  };

  // Circular in use: the list's end is the head that next_entry skips.
  using List = std::list<Entry>;
  using Node = List::iterator;

  // Rows 0..2: (R, A x R, A) with R the unit direction from the axis towards `reference`,
  // offset -origin in the fourth column; row 3 (0, 0, 0, 1).
  static KestMath::Matrix4x4 derived_frame(const AnalyticalSurfaceData& surface,
                                           const Vec3& reference);

  // An empty fan of `surface` measured in `frame`; it is valid once its entries were built.
  AngularEdgeFan(BrepSurfaceData* surface, DequeMesh* mesh, ContactSurfaceContext* pair_table,
                 const KestMath::Matrix4x4& frame);
  // The fan of `surface` built from the mesh in the frame derived from the first vertex of
  // its smallest face.
  AngularEdgeFan(BrepSurfaceData* surface, DequeMesh* mesh, ContactSurfaceContext* pair_table);

  // Builds the entries from the mesh (on an empty fan): joins triangle pairs into quads,
  // moves generators off their face's range onto its end, walks the strip and moves faces it
  // cannot reach, or that lie beyond one turn, onto a new surface (the pair table is told),
  // then merges entries closer than min(0.1 r, 0.02) of arc. The result is the valid flag.
  bool build();
  // (start, end) angles of the face's range, wrapping through 0 when its angles straddle the
  // seam; widens the axial extent by the face's vertices.
  std::pair<double, double> face_angle_range(const DequeFace& face);

  bool is_valid() const { return m_valid; }
  const KestMath::Matrix4x4& frame() const { return m_frame; }
  BrepSurfaceData* surface() const { return m_surface; }
  ContactSurfaceContext* pair_table() const { return m_pair_table; }
  List& entries() { return m_entries; }
  const List& entries() const { return m_entries; }
  double max_axial() const { return m_max_axial; }
  double min_axial() const { return m_min_axial; }

  // Local coordinates: ((x', y') polar angle, -1 on the axis) and z'.
  double point_angle(const Vec3& p) const;
  double axial_coordinate(const Vec3& p) const;

  // The entry after `node` in circular order (the first after the last).
  Node next_entry(Node node);
  // The entry whose angle is nearest to x on a list in ascending circular order: a tie goes
  // to the entry before x, except beyond the last entry, where it goes to the first. The
  // list must not be empty.
  Node nearest_entry(double x);
  // (angle stored for e, angle of its other end along the generator line); (0, 0) for an
  // edge that straddles angle 0 or lies within 1e-5 of arc below a full turn.
  std::pair<double, double> halfedge_angles(const DequeHalfedge& e) const;
  // Drops entries whose half-edges were deleted (a mark passes to the next entry) and
  // re-reads the angles of the others.
  void refresh();
  // Moves the first entry to the back while it lies beyond the last one.
  void rotate_to_smallest();

  // --- fan resolution ---
  // Resolves one entry's edge: (code, ok) with code 0 resolved into the entry before, 1 the
  // entry itself goes. The default is resolve_fan_edge.
  using EdgeResolver =
      std::function<std::pair<int, bool>(DequeHalfedge*, DequeMesh&, int, std::uint8_t)>;
  // Entries whose half-edges were deleted take twin(twin(h)); an entry whose replacement is
  // the previous entry's half-edge goes.
  void drop_deleted_entries(const DequeMesh& mesh);
  // How the gap from e to the entry after it meets `other`: 0 when they map to different
  // entries of `other` (or it is empty); 1..4 otherwise.
  int match_entry(Node e, AngularEdgeFan& other);
  // Resolves the edges of this fan whose gaps match an entry of `other`, then drops deleted
  // entries of both fans. False when a resolution fails; removed entries stay removed.
  bool resolve_against(AngularEdgeFan& other, DequeMesh& mesh, std::uint8_t mode);
  bool resolve_against(AngularEdgeFan& other, DequeMesh& mesh, std::uint8_t mode,
                       const EdgeResolver& resolve);
  // Resolves entries closer than min(0.1 radius, 0.02) of arc to the entry before them.
  bool merge_close_entries(DequeMesh& mesh, std::uint8_t mode);
  bool merge_close_entries(DequeMesh& mesh, std::uint8_t mode, const EdgeResolver& resolve);
  // --- end of fan resolution ---

 private:
  // One step of the strip walk: kind 2 start, 0 towards smaller angles, 1 towards larger
  // angles; `halfedge` is the generator through which the face was entered.
  struct WalkRecord {
    int face = -1;
    int kind = 2;
    DequeHalfedge* halfedge = nullptr;
  };

  bool on_surface(const DequeHalfedge* h) const;
  void merge_triangle_pairs();
  bool collect_entries();
  DequeHalfedge* seed_start_face(DequeFace& face, double start, double end,
                                 std::vector<WalkRecord>& stack);
  bool add_face_entries(const WalkRecord& record, DequeFace& face, DequeHalfedge* d,
                        double start, double end);
  void split_off_faces(const std::set<int>& faces);
  void trim_overlap();

  DequeMesh* m_mesh = nullptr;
  KestMath::Matrix4x4 m_frame;
  List m_entries;
  BrepSurfaceData* m_surface = nullptr;
  ContactSurfaceContext* m_pair_table = nullptr;
  double m_max_axial = -1.7976931348623157e308;
  double m_min_axial = 1.7976931348623157e308;
  bool m_valid = false;
};

}  // namespace KestGeometry
