#pragma once
// Shortest distances between measured things: closed forms for points, edges, lines and
// planes, and exhaustive parallel searches over selection meshes. Contact (a distance below
// 1e-5) ends a search early. Searches poll an optional cancel state and catch failures
// inside their parallel loops; a cancelled or failed search reports no result.

#include <atomic>
#include <cstddef>
#include <limits>
#include <optional>

#include "QuorlitexCore/src/Measure/SelectionMesh.h"
#include "foundation/math/SpinLock.h"
#include "foundation/progress/ProgressObserver.h"

namespace QuorlitexCore {

using MeasureVec3 = KestMath::Vec3Prototype<double>;

constexpr double kMeasureNoDistance = std::numeric_limits<double>::max();
constexpr double kMeasureTolerance = 1e-5;
// The no-point marker: all three coordinates the largest finite double.
inline MeasureVec3 measure_no_point() { return {kMeasureNoDistance, kMeasureNoDistance, kMeasureNoDistance}; }
inline bool is_measure_no_point(const MeasureVec3& p) { return p.x == kMeasureNoDistance; }

struct DistanceResult {
  MeasureVec3 first_point = measure_no_point();
  MeasureVec3 second_point = measure_no_point();
  double distance = kMeasureNoDistance;
};

// What stops a search: the cancel state (may be null) or a failure inside a loop.
class MeasureSearchControl {
 public:
  explicit MeasureSearchControl(const KestUtil::ProgressObserver::CancelState* cancel = nullptr)
      : cancel_(cancel) {}
  bool stopped() const {
    return failed_.load(std::memory_order_relaxed) || (cancel_ != nullptr && cancel_->is_cancelled());
  }
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  void fail() { failed_.store(true, std::memory_order_relaxed); }

  // How far outside a face's outer-loop box a point may lie before the ray query is skipped.
  double face_margin = 1e-5;

 private:
  const KestUtil::ProgressObserver::CancelState* cancel_;
  std::atomic<bool> failed_{false};
};

// One OpenMP loop over `count` elements, dynamic chunks of one. Iterations do nothing once
// the control is stopped; an exception ends the search as failed instead of leaving the
// parallel region.
template <class Body>
void measure_parallel_for(std::size_t count, MeasureSearchControl& control, const Body& body) {
  const long long n = static_cast<long long>(count);
#pragma omp parallel for schedule(dynamic, 1)
  for (long long i = 0; i < n; ++i) {
    if (control.stopped()) continue;
    try {
      body(static_cast<std::size_t>(i));
    } catch (...) {
      control.fail();
    }
  }
}

// The best candidate of a parallel search. The distance is read without the lock only to
// skip work (a relaxed atomic); every write happens under the lock.
class MeasureBest {
 public:
  explicit MeasureBest(const DistanceResult& start = {}) : first_(start.first_point), second_(start.second_point),
                                                          distance_(start.distance) {}
  double peek() const { return distance_.load(std::memory_order_relaxed); }
  bool in_contact() const { return peek() < kMeasureTolerance; }
  // Replaces both points and the distance when `d` is strictly smaller.
  bool offer(double d, const MeasureVec3& a, const MeasureVec3& b);
  // Replaces the second point and the distance only.
  bool offer_second(double d, const MeasureVec3& b);
  // Sets the distance without touching the points.
  void set_distance(double d);
  DistanceResult result() const;

 private:
  MeasureVec3 first_;
  MeasureVec3 second_;
  std::atomic<double> distance_;
  KestUtil::SpinLock lock_;
};

// --- closed forms ---
DistanceResult distance_point_point(const MeasureVec3& p, const MeasureVec3& q);
DistanceResult distance_point_edge(const MeasureVec3& p, const MeasureVec3& a, const MeasureVec3& b);
DistanceResult distance_point_line(const MeasureVec3& p, const MeasureVec3& a, const MeasureVec3& b);
DistanceResult distance_point_plane(const MeasureVec3& p, const MeasureVec3& o, const MeasureVec3& n);
DistanceResult distance_edge_edge(const MeasureVec3& a, const MeasureVec3& b, const MeasureVec3& c,
                                  const MeasureVec3& d);
DistanceResult distance_edge_line(const MeasureVec3& a, const MeasureVec3& b, const MeasureVec3& c,
                                  const MeasureVec3& d);
DistanceResult distance_line_line(const MeasureVec3& a, const MeasureVec3& b, const MeasureVec3& c,
                                  const MeasureVec3& d);
DistanceResult distance_edge_plane(const MeasureVec3& a, const MeasureVec3& b, const MeasureVec3& o,
                                   const MeasureVec3& n);
DistanceResult distance_line_plane(const MeasureVec3& a, const MeasureVec3& b, const MeasureVec3& o,
                                   const MeasureVec3& n);
DistanceResult distance_plane_plane(const MeasureVec3& oa, const MeasureVec3& na, const MeasureVec3& ob,
                                    const MeasureVec3& nb);
// --- end of closed forms ---

// X lies on the face: inside the outer loop's box widened by `margin`, then confirmed by a
// ray query built for this face alone. A face that cannot be triangulated gives false.
bool point_on_face(const MeasureVec3& x, const KestGeometry::DequeFace& face, const SelectionMesh& mesh,
                   double margin = kMeasureTolerance);

// --- passes over one mesh (each one parallel loop) ---
// Every undirected edge once: keeps (p, closest edge point).
void point_to_mesh_edges(const MeasureVec3& p, const SelectionMesh& mesh, MeasureBest& best,
                         MeasureSearchControl& control);
// Faces with p on their front side (or either side when `two_sided`), foot nearer than the
// best: replaces the second point and the distance.
void point_to_mesh_faces(const MeasureVec3& p, const SelectionMesh& mesh, MeasureBest& best,
                         MeasureSearchControl& control, bool two_sided = false);
// A segment (or the infinite line when `infinite`) piercing a face gives contact there.
void segment_pierces_faces(const MeasureVec3& a, const MeasureVec3& b, bool infinite, const SelectionMesh& mesh,
                           MeasureBest& best, MeasureSearchControl& control);
void segment_to_mesh_edges(const MeasureVec3& a, const MeasureVec3& b, bool infinite, const SelectionMesh& mesh,
                           MeasureBest& best, MeasureSearchControl& control);
// Every half-edge of m1 against the faces of m2; contact at a piercing point.
void edges_pierce_faces(const SelectionMesh& m1, const SelectionMesh& m2, MeasureBest& best,
                        MeasureSearchControl& control);
void mesh_edges_to_mesh_edges(const SelectionMesh& m1, const SelectionMesh& m2, MeasureBest& best,
                              MeasureSearchControl& control);
// Vertices of m1 to the faces of m2 (front side, or either side when `two_sided`).
void mesh_vertices_to_mesh_faces(const SelectionMesh& m1, const SelectionMesh& m2, MeasureBest& best,
                                 MeasureSearchControl& control, bool two_sided = false);
// --- end of passes ---

// --- mesh routines; none when the search was cancelled or failed ---
// `two_sided` measures faces from both sides (a single open surface seen from its back).
std::optional<DistanceResult> distance_point_mesh(const MeasureVec3& p, const SelectionMesh& mesh,
                                                  MeasureSearchControl& control, bool two_sided = false);
std::optional<DistanceResult> distance_segment_mesh(const MeasureVec3& a, const MeasureVec3& b,
                                                    const SelectionMesh& mesh, bool infinite,
                                                    MeasureSearchControl& control, bool two_sided = false);
std::optional<DistanceResult> distance_plane_mesh(const MeasureVec3& o, const MeasureVec3& n,
                                                  const SelectionMesh& mesh, MeasureSearchControl& control);
std::optional<DistanceResult> distance_mesh_mesh(const SelectionMesh& m1, const SelectionMesh& m2,
                                                 MeasureSearchControl& control);
// --- end of mesh routines ---

// --- the measuring mode's computation: cancel state polled in every iteration, faces tested
// with a box widened by 0.01; the largest double when cancelled or failed ---
double PointToMeshDistance(const KestUtil::ProgressObserver::CancelState* cancel, const MeasureVec3& p,
                           const SelectionMesh& mesh, MeasureVec3& closest, bool two_sided = false);
// `bounded`: the segment S-E, else the line through them (only S and E are projected on faces).
double SegmentToMeshDistance(const KestUtil::ProgressObserver::CancelState* cancel, const MeasureVec3& s,
                             const MeasureVec3& e, bool bounded, const SelectionMesh& mesh, MeasureVec3& on_segment,
                             MeasureVec3& on_mesh, bool two_sided = false);
// Improves `distance` (and the two points) from mesh x to mesh y; contact, then edge pairs
// (when asked), then x's vertices to y's faces. Cancel or failure: distance becomes the
// largest double and the answer is false.
bool MeshToMeshDistance(const KestUtil::ProgressObserver::CancelState* cancel, double& distance, bool with_edge_pairs,
                        const SelectionMesh& x, const SelectionMesh& y, MeasureVec3& on_x, MeasureVec3& on_y);
// --- end of the measuring mode's computation ---

}  // namespace QuorlitexCore
