#pragma once
// The loops of one face that gains a hole per imprint (a plate under many parts), kept from
// one imprint into that face to the next. A loop the imprints left alone is neither projected,
// repaired, measured against the plane, tested for crossings nor placed again: only the loops
// added since (the fresh ones) are, and the loops near the other face are found through a grid
// of their boxes. Whatever an imprint did outside that reach, the face's loops stand as before.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintRecords.h"
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"

namespace KestGeometry {

class DequeMesh;
struct DequeFace;
struct DequeHalfedge;
struct DequeVertex;

class FaceLoopState final : public KeptFaceLoops {
 public:
  // Every loop of the face fresh; the vertices of its loops indexed for the hole placement.
  FaceLoopState(DequeFace& face, const PairFrame& frame, DequeMesh& mesh);
  ~FaceLoopState() override;
  FaceLoopState(const FaceLoopState&) = delete;
  FaceLoopState& operator=(const FaceLoopState&) = delete;

  // The face, its loop starts, its outer loop, the frame and every loop that the last imprint
  // could have reached stand as recorded.
  bool holds_for(const DequeFace& face, const PairFrame& frame) const;

  DequeFace* face() const override { return m_face; }
  std::vector<ImprintLoop>& loops() override { return m_loops; }
  const std::vector<ImprintLoop>& loops() const override { return m_loops; }

  // Loop starts moved by the repair are taken over.
  void refresh_starts() override;
  // Projects the fresh loops (the outer loop is the side's) and files their boxes.
  void project_fresh(const PairFrame& frame, const PlanarBox& outer_box) override;
  // Every loop back to "outside the other face" before a new classification.
  void reset_relations();
  void note_classified(std::size_t i) override {
    m_classified.push_back(static_cast<std::uint32_t>(i));
  }
  // Indices, ascending, of the loops whose box is not apart from `box` by more than `slack`.
  std::vector<std::size_t> near(const PlanarBox& box, double slack) const override;

  // The crossing test of the face's loops: the fresh ones entered into the kept grid and
  // tested against everything there. True when some edge crosses another.
  bool loops_cross(const PlanarBox& outer_box);
  // The loop repair for the outer loop and the fresh loops. False as the face's repair.
  bool repair(DequeMesh& mesh);
  // The largest distance from the plane as plane_deviation measures it, the loops measured
  // before bounded instead of walked; none when the bound does not hold.
  std::optional<double> plane_deviation(DequeMesh& mesh, const AnalyticalSurfaceData& plane);

  // --- hole placement ---
  bool sorted() const override { return m_sorted; }
  double largest_area() const override { return m_largest_area; }
  LoopVertexIndex& vertex_index() override { return *m_vertices; }
  // The outer loop, the fresh loops and the loops near `box` stand as recorded.
  bool reachable_loops_unchanged(const PlanarBox& box) const override;
  // A hole placed after the kept ones: recorded and fresh.
  void append(DequeHalfedge* h, double area) override;
  // The imprint through the state finished with the holes appended.
  void finish(const PlanarBox& other_box, std::uint64_t serial);

  // Grows [low, high] by every position recorded since the state was made, which holds every
  // position of the face's loops while the state holds for it; false when a recorded position
  // was not finite or a recorded loop did not close, where a walk of the loops fails too.
  bool grow_by_recorded(Vec3& low, Vec3& high, bool& any) const;

  std::uint64_t serial = 0;
  std::uint64_t imprints = 0;  // imprints finished through these loops
  bool appended = false;

 private:
  struct Step {
    const DequeHalfedge* h = nullptr;
    const DequeHalfedge* next = nullptr;
    const DequeVertex* origin = nullptr;
    Vec3 position;
  };
  struct Record {
    std::uint32_t begin = 0;  // its steps
    std::uint32_t count = 0;
  };
  enum Done : std::uint8_t { kProjected = 1, kEntered = 2, kRepaired = 4, kMeasured = 8, kAll = 15 };

  Record record(DequeHalfedge* h);
  bool matches(const Record& r, const DequeHalfedge* start) const;
  void file_box(std::size_t i);
  void lay_box_grid(const PlanarBox& outer_box);
  void add_fresh(std::size_t i) { m_fresh.push_back(static_cast<std::uint32_t>(i)); }
  void keep_unfinished();

  DequeFace* m_face;
  DequeMesh* m_mesh;
  PairFrame m_frame;
  DequeHalfedge* m_outer_start;
  std::vector<DequeHalfedge*> m_starts;  // the face's inner-loop starts as recorded
  std::vector<ImprintLoop> m_loops;
  std::vector<std::uint8_t> m_done;
  std::vector<Record> m_records;
  Record m_outer;
  std::vector<Step> m_steps;
  std::vector<std::uint32_t> m_fresh;       // loops with some step not done
  std::vector<std::uint32_t> m_touched;     // loops near the last imprint's other face
  std::vector<std::uint32_t> m_classified;  // loops whose relation the imprint set
  std::unique_ptr<LoopVertexIndex> m_vertices;
  bool m_sorted = true;
  double m_largest_area = -1.0;

  // Loop boxes on a uniform grid over the outer box; loops over many cells kept aside.
  struct BoxGrid {
    bool laid = false;
    double u0 = 0.0, v0 = 0.0, inv = 1.0;
    std::int64_t nu = 0, nv = 0;
    std::vector<std::vector<std::uint32_t>> cells;
    std::vector<std::uint32_t> wide;
  } m_grid;
  mutable std::vector<std::uint32_t> m_seen;
  mutable std::uint32_t m_seen_stamp = 0;

  // The crossing grid with the edges of every loop entered so far.
  Profile2D m_crossings;
  bool m_crossings_laid = false;
  KestMath::Vec2d m_low, m_high;

  // The box of every recorded position.
  Vec3 m_recorded_low, m_recorded_high;
  bool m_recorded_any = false;
  bool m_recorded_sound = true;

  // Plane of the first measurement and the largest distance of the measured loops from it.
  bool m_plane_set = false;
  Vec3 m_plane_origin;
  double m_measured_deviation = 0.0;
};

}  // namespace KestGeometry
