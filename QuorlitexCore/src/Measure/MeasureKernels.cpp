/*
 * Computes shortest distances between points, segments, infinite lines, planes and meshes,
 * together with the two points that realise them. Simple pairs are solved in closed form. Mesh
 * pairs run a series of parallel passes over edges, faces and vertices that all offer candidates
 * to one shared MeasureBest, which keeps the smallest. Passes that look for contact come early,
 * and later ones are skipped once contact is found. A MeasureSearchControl carries cancellation
 * and the face margin through the passes; after a stop the routines report no result instead of a
 * partial minimum.
 */
#include "QuorlitexCore/src/Measure/MeasureKernels.h"

#include <cmath>
#include <cstddef>
#include <mutex>

#include "KestGeometry/src/DequeMesh/Raytracing/DequeRaytracer.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "foundation/math/BoundingBox.h"

namespace QuorlitexCore {

using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using V3 = MeasureVec3;

namespace {

double mk_dot(const V3& a, const V3& b) { return V3::dot(a, b); }

// A mesh edge: each undirected edge once, from the half-edge whose twin's id is not smaller.
bool mk_is_edge(const DequeHalfedge& h) {
  // Of twins with ids 6 and 7 only 6 passes. A half-edge without a twin has no second end here and
  // is left out.
  return h.origin != nullptr && h.twin != nullptr && h.twin->origin != nullptr && h.twin->id >= h.id;
}

bool mk_has_ends(const DequeHalfedge& h) {
  // Without the id test both half-edges of a pair pass, unlike in mk_is_edge().
  return h.origin != nullptr && h.twin != nullptr && h.twin->origin != nullptr;
}

// Dereferences the first half-edge and its origin, so mk_face_usable() must have passed before.
const V3& mk_reference_point(const DequeFace& f) { return f.first->origin->position; }

bool mk_face_usable(const DequeFace& f) { return f.first != nullptr && f.first->origin != nullptr; }

// A point's signed distance from the face plane is dot(normal, point) minus this offset, which is
// a true length only for a unit normal.
double mk_plane_offset(const DequeFace& f) { return mk_dot(f.normal, mk_reference_point(f)); }

std::optional<DistanceResult> mk_finish(const MeasureBest& best, const MeasureSearchControl& control) {
  // A stopped search may have missed nearer candidates, so its best so far is withheld.
  if (control.stopped()) return std::nullopt;
  return best.result();
}

// Face-plane crossing of the segment a + t e (t in [0, 1] unless `infinite`); contact when the
// crossing lies on the face.
bool mk_pierce_face(const V3& a, const V3& e, bool infinite, const DequeFace& face, const SelectionMesh& mesh,
                    MeasureBest& best, double margin) {
  if (!mk_face_usable(face)) return false;
  const double h = mk_dot(e, face.normal);
  // A direction almost parallel to the face would make the division below blow up, so such a face
  // counts as not crossed.
  if (std::abs(h) < kMeasureTolerance) return false;
  // With a at z = 2, e = (0,0,-4) and a face in z = 0 with normal +z, h is -4 and t = -2 / -4 =
  // 0.5, so the crossing is halfway along.
  const double t = mk_dot(mk_reference_point(face) - a, face.normal) / h;
  if (!infinite && (t < 0.0 || t > 1.0)) return false;
  const V3 x = a + e * t;
  if (!point_on_face(x, face, mesh, margin)) return false;
  // An earlier contact keeps its points; the face still counts as pierced and the return value
  // says so.
  if (best.peek() > kMeasureTolerance) best.offer(0.0, x, x);
  return true;
}

}  // namespace

bool MeasureBest::offer(double d, const V3& a, const V3& b) {
  // This first test turns down hopeless candidates before the lock is taken. Written as a negated
  // less-than, it also rejects NaN.
  if (!(d < peek())) return false;
  std::lock_guard<KestUtil::SpinLock> guard(lock_);
  // Repeated under the lock because another thread may have stored a smaller value in between. The
  // points are written and read under the same lock, so relaxed ordering on the distance is
  // enough. Ties keep the earlier pair.
  if (!(d < distance_.load(std::memory_order_relaxed))) return false;
  first_ = a;
  second_ = b;
  distance_.store(d, std::memory_order_relaxed);
  return true;
}

bool MeasureBest::offer_second(double d, const V3& b) {
  if (!(d < peek())) return false;
  std::lock_guard<KestUtil::SpinLock> guard(lock_);
  if (!(d < distance_.load(std::memory_order_relaxed))) return false;
  // Leaves first_ as it is, so this suits only searches in which the first point is fixed and
  // already stored.
  second_ = b;
  distance_.store(d, std::memory_order_relaxed);
  return true;
}

void MeasureBest::set_distance(double d) {
  std::lock_guard<KestUtil::SpinLock> guard(lock_);
  // Overwrites without comparing and leaves both points untouched; the plane search uses it to
  // record contact without a point pair.
  distance_.store(d, std::memory_order_relaxed);
}

DistanceResult MeasureBest::result() const {
  auto& lock = const_cast<KestUtil::SpinLock&>(lock_);
  // Taking the lock keeps the two points and the distance from the same offer together. The cast
  // is needed because the method is const while locking changes the lock.
  std::lock_guard<KestUtil::SpinLock> guard(lock);
  return {first_, second_, distance_.load(std::memory_order_relaxed)};
}

// --- closed forms ---

DistanceResult distance_point_point(const V3& p, const V3& q) { return {p, q, (p - q).length()}; }

DistanceResult distance_point_edge(const V3& p, const V3& a, const V3& b) {
  V3 x;
  const double d = KestElectrics::point_segment_closest_point(p, a, b, x);
  return {p, x, d};
}

DistanceResult distance_point_line(const V3& p, const V3& a, const V3& b) {
  V3 x;
  const double d = KestElectrics::point_line_closest_point(p, a, b, x);
  return {p, x, d};
}

DistanceResult distance_point_plane(const V3& p, const V3& o, const V3& n) {
  const double s = mk_dot(p - o, n);
  // Expects a unit normal. For p at z = 3, o at the origin and n = (0,0,-1), s is -3, the foot p -
  // n * s is at z = 0 and the distance is 3, so the side the normal faces does not matter.
  return {p, p - n * s, std::abs(s)};
}

DistanceResult distance_edge_edge(const V3& a, const V3& b, const V3& c, const V3& d) {
  V3 x, y;
  const double dist = KestElectrics::segment_segment_closest_points(a, b, c, d, x, y);
  return {x, y, dist};
}

DistanceResult distance_edge_line(const V3& a, const V3& b, const V3& c, const V3& d) {
  V3 x, y;
  const double dist = KestElectrics::segment_line_closest_points(a, b, c, d, x, y);
  return {x, y, dist};
}

DistanceResult distance_line_line(const V3& a, const V3& b, const V3& c, const V3& d) {
  V3 x, y;
  const double dist = KestElectrics::line_line_closest_points(a, b, c, d, x, y);
  return {x, y, dist};
}

DistanceResult distance_edge_plane(const V3& a, const V3& b, const V3& o, const V3& n) {
  const V3 e = b - a;
  const double sa = mk_dot(a - o, n);
  const double len = e.length();
  // Dividing by the length makes the tolerance apply to the angle, whatever the size of the edge.
  // The length test comes first so that an edge of zero length is treated as the point a.
  if (len > 0.0 && std::abs(mk_dot(n, e) / len) >= kMeasureTolerance) {
    const double c = -sa / mk_dot(n, e);
    // A crossing within the edge means contact. With ends at z = 1 and z = 3 above the plane z =
    // 0, c is -0.5, so there is none and the end at z = 1 is the nearer one.
    if (c >= 0.0 && c <= 1.0) {
      const V3 x = a + e * c;
      return {x, x, 0.0};
    }
    const double sb = mk_dot(b - o, n);
    if (std::abs(sa) > std::abs(sb)) return {b, b - n * sb, std::abs(sb)};
  }
  // Reached when a is the nearer end or as near as b, and for parallel edges, where any point
  // would do.
  return {a, a - n * sa, std::abs(sa)};
}

DistanceResult distance_line_plane(const V3& a, const V3& b, const V3& o, const V3& n) {
  const V3 e = b - a;
  const double len = e.length();
  // A parallel line has the same distance everywhere, so a stands for all of it; coinciding points
  // are treated the same way.
  if (len == 0.0 || std::abs(mk_dot(n, e / len)) < kMeasureTolerance) {
    const double s = mk_dot(a - o, n);
    return {a, a - n * s, std::abs(s)};
  }
  // An infinite line that is not parallel meets the plane somewhere, so the distance is 0 and no
  // point pair is given.
  return {measure_no_point(), measure_no_point(), 0.0};
}

DistanceResult distance_plane_plane(const V3& oa, const V3& na, const V3& ob, const V3& nb) {
  // For unit normals the cross product's length is the sine of the angle between the planes.
  // Planes that are not parallel intersect, hence 0 without points.
  if (V3::cross(na, nb).length() >= kMeasureTolerance) return {measure_no_point(), measure_no_point(), 0.0};
  // Distance along na from oa to the second plane. With oa at the origin, na = +z, ob at z = 4 and
  // nb = -z, this is (-4 - 0) / -1 = 4; the divisor takes care of opposed normals.
  const double t = (mk_dot(nb, ob) - mk_dot(nb, oa)) / mk_dot(na, nb);
  const V3 q = oa + na * t;
  return {oa, q, (q - oa).length()};
}

// --- face test ---

bool point_on_face(const V3& x, const DequeFace& face, const SelectionMesh& mesh, double margin) {
  if (!mk_face_usable(face)) return false;
  // The box starts inverted, so the first corner sets all its limits.
  V3 low(kMeasureNoDistance, kMeasureNoDistance, kMeasureNoDistance);
  V3 high = -low;
  const DequeHalfedge* h = face.first;
  std::size_t steps = 0;
  do {
    if (h->origin == nullptr) return false;
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], h->origin->position[k]);
      high[k] = std::max(high[k], h->origin->position[k]);
    }
    h = h->next;
  } while (h != nullptr && h != face.first && ++steps < DequeFace::kLoopWalkCap);
  // Cheap rejection by bounding box before a ray tracing scene is built for the face. The margin
  // widens only this box; the tracer makes the final decision without it.
  for (int k = 0; k < 3; ++k)
    if (x[k] < low[k] - margin || x[k] > high[k] + margin) return false;
  std::unique_ptr<KestGeometry::DequeRaytracer> tracer = KestGeometry::DequeRaytracer::create();
  // Hands the tracer back on every way out, including the early return when the scene cannot be
  // built.
  struct Release {
    std::unique_ptr<KestGeometry::DequeRaytracer>& handle;
    ~Release() { KestGeometry::DequeRaytracer::release(handle); }
  } release{tracer};
  if (!tracer->build_scene(face, mesh.vertices)) return false;
  return tracer->is_point_on_face(x, face);
}

// --- passes ---

void point_to_mesh_edges(const V3& p, const SelectionMesh& mesh, MeasureBest& best, MeasureSearchControl& control) {
  // The iterations share best, whose offers lock, so the body needs no synchronisation of its own.
  measure_parallel_for(mesh.halfedges.size(), control, [&](std::size_t i) {
    const DequeHalfedge& h = mesh.halfedges[i];
    if (!mk_is_edge(h)) return;
    V3 x;
    const double d = KestElectrics::point_segment_closest_point(p, h.origin->position, h.twin->origin->position, x);
    best.offer(d, p, x);
  });
}

// Only replaces the second point, so best must already hold p, or the point that p was taken from,
// as its first.
void point_to_mesh_faces(const V3& p, const SelectionMesh& mesh, MeasureBest& best, MeasureSearchControl& control,
                         bool two_sided) {
  measure_parallel_for(mesh.faces.size(), control, [&](std::size_t i) {
    const DequeFace& f = mesh.faces[i];
    if (!mk_face_usable(f)) return;
    const double s = mk_dot(f.normal, p) - mk_plane_offset(f);
    // In one-sided mode a face seen from behind is skipped, because the point lies on the negative
    // side of its normal.
    if (!two_sided && s < 0.0) return;
    // The plane distance is a lower bound for the face, so a face that cannot beat the best is
    // dropped before the costly face test.
    if (!(std::abs(s) < best.peek())) return;
    const V3 foot = p - f.normal * s;
    if (point_on_face(foot, f, mesh, control.face_margin)) best.offer_second(std::abs(s), foot);
  });
}

void segment_pierces_faces(const V3& a, const V3& b, bool infinite, const SelectionMesh& mesh, MeasureBest& best,
                           MeasureSearchControl& control) {
  const V3 e = b - a;
  measure_parallel_for(mesh.faces.size(), control, [&](std::size_t i) {
    // Nothing is nearer than contact, so the remaining iterations return at once.
    if (best.in_contact()) return;
    mk_pierce_face(a, e, infinite, mesh.faces[i], mesh, best, control.face_margin);
  });
}

void segment_to_mesh_edges(const V3& a, const V3& b, bool infinite, const SelectionMesh& mesh, MeasureBest& best,
                           MeasureSearchControl& control) {
  measure_parallel_for(mesh.halfedges.size(), control, [&](std::size_t i) {
    const DequeHalfedge& h = mesh.halfedges[i];
    if (!mk_is_edge(h)) return;
    V3 x, y;
    double d;
    if (infinite)
      d = KestElectrics::segment_line_closest_points(h.origin->position, h.twin->origin->position, a, b, y, x);
    else
      d = KestElectrics::segment_segment_closest_points(a, b, h.origin->position, h.twin->origin->position, x, y);
    best.offer(d, x, y);
  });
}

// Covers one direction only: edges of m1 through faces of m2. A spike of m2 poking through a face
// of m1 may be found only with the meshes exchanged.
void edges_pierce_faces(const SelectionMesh& m1, const SelectionMesh& m2, MeasureBest& best,
                        MeasureSearchControl& control) {
  measure_parallel_for(m1.halfedges.size(), control, [&](std::size_t i) {
    if (best.in_contact()) return;
    const DequeHalfedge& h = m1.halfedges[i];
    if (!mk_has_ends(h)) return;
    const V3& e0 = h.origin->position;
    const V3 e = h.twin->origin->position - e0;
    for (const DequeFace& f : m2.faces) {
      // One outer iteration can walk all faces of m2, so a stop is also checked in the inner loop.
      if (control.stopped()) return;
      if (mk_pierce_face(e0, e, false, f, m2, best, control.face_margin)) return;
    }
  });
}

void mesh_edges_to_mesh_edges(const SelectionMesh& m1, const SelectionMesh& m2, MeasureBest& best,
                              MeasureSearchControl& control) {
  measure_parallel_for(m1.halfedges.size(), control, [&](std::size_t i) {
    if (best.in_contact()) return;
    const DequeHalfedge& h = m1.halfedges[i];
    // The id filter on both sides gives each pair of edges one visit instead of four.
    if (!mk_is_edge(h)) return;
    for (const DequeHalfedge& k : m2.halfedges) {
      if (!mk_is_edge(k)) continue;
      V3 x, y;
      const double d = KestElectrics::segment_segment_closest_points(h.origin->position, h.twin->origin->position,
                                                                     k.origin->position, k.twin->origin->position, x, y);
      best.offer(d, x, y);
    }
  });
}

void mesh_vertices_to_mesh_faces(const SelectionMesh& m1, const SelectionMesh& m2, MeasureBest& best,
                                 MeasureSearchControl& control, bool two_sided) {
  measure_parallel_for(m1.vertices.size(), control, [&](std::size_t i) {
    const V3& v = m1.vertices[i].position;
    for (const DequeFace& f : m2.faces) {
      if (!mk_face_usable(f)) continue;
      const double s = mk_dot(f.normal, v) - mk_plane_offset(f);
      if (!two_sided && s < 0.0) continue;
      if (!(std::abs(s) < best.peek())) continue;
      const V3 foot = v - f.normal * s;
      // Both points are stored, since here the first one changes with each vertex, unlike in
      // point_to_mesh_faces().
      if (point_on_face(foot, f, m2, control.face_margin)) best.offer(std::abs(s), v, foot);
    }
  });
}

// --- mesh routines ---

std::optional<DistanceResult> distance_point_mesh(const V3& p, const SelectionMesh& mesh,
                                                  MeasureSearchControl& control, bool two_sided) {
  // The seed puts p in place as the first point for the face pass. If no candidate is found, the
  // distance stays at kMeasureNoDistance and the second point stays absent.
  MeasureBest best(DistanceResult{p, measure_no_point(), kMeasureNoDistance});
  point_to_mesh_edges(p, mesh, best, control);
  if (!best.in_contact()) point_to_mesh_faces(p, mesh, best, control, two_sided);
  return mk_finish(best, control);
}

std::optional<DistanceResult> distance_segment_mesh(const V3& a, const V3& b, const SelectionMesh& mesh,
                                                    bool infinite, MeasureSearchControl& control, bool two_sided) {
  MeasureBest best;
  // Piercing goes first because the edge pass alone misses a segment that passes through the
  // middle of a face.
  segment_pierces_faces(a, b, infinite, mesh, best, control);
  if (best.in_contact()) return mk_finish(best, control);
  segment_to_mesh_edges(a, b, infinite, mesh, best, control);
  if (best.in_contact()) return mk_finish(best, control);
  const DistanceResult so_far = best.result();
  // If the edge pass found nothing, there is no point to project. Otherwise this point is already
  // the first one in best, as offer_second() requires.
  if (!is_measure_no_point(so_far.first_point))
    point_to_mesh_faces(so_far.first_point, mesh, best, control, two_sided);
  return mk_finish(best, control);
}

std::optional<DistanceResult> distance_plane_mesh(const V3& o, const V3& n, const SelectionMesh& mesh,
                                                  MeasureSearchControl& control) {
  MeasureBest best;
  measure_parallel_for(mesh.faces.size(), control, [&](std::size_t i) {
    if (best.in_contact()) return;
    const DequeFace& f = mesh.faces[i];
    if (!mk_face_usable(f)) return;
    // A face parallel to the plane has no edge that crosses it, so its loop need not be walked.
    if (std::abs(std::abs(mk_dot(f.normal, n)) - 1.0) < kMeasureTolerance) return;
    const DequeHalfedge* h = f.first;
    std::size_t steps = 0;
    do {
      if (h->next == nullptr || h->origin == nullptr || h->next->origin == nullptr) return;
      const V3& v = h->origin->position;
      const V3 w = h->next->origin->position - v;
      const double nw = mk_dot(n, w);
      if (std::abs(nw) >= kMeasureTolerance) {
        // Position of the crossing along the edge: from z = -1 to z = 3 through the plane z = 0 it
        // is 1 / 4.
        const double c = -mk_dot(v - o, n) / nw;
        if (c >= 0.0 && c <= 1.0) {
          // Records contact without saying where, since the crossing point is not kept.
          best.set_distance(0.0);
          return;
        }
      }
      h = h->next;
    } while (h != f.first && ++steps < DequeFace::kLoopWalkCap);
  });
  if (best.in_contact()) return mk_finish(best, control);
  // With no edge crossing the plane, the nearest mesh point is a vertex. The first point is that
  // vertex and the second its foot on the plane.
  measure_parallel_for(mesh.vertices.size(), control, [&](std::size_t i) {
    const V3& v = mesh.vertices[i].position;
    const double s = mk_dot(v - o, n);
    best.offer(std::abs(s), v, v - n * s);
  });
  return mk_finish(best, control);
}

std::optional<DistanceResult> distance_mesh_mesh(const SelectionMesh& m1, const SelectionMesh& m2,
                                                 MeasureSearchControl& control) {
  MeasureBest best;
  edges_pierce_faces(m1, m2, best, control);
  // Piercing and the vertex pass depend on direction and run both ways; the edge pairs are
  // symmetric and need one run.
  if (!best.in_contact()) edges_pierce_faces(m2, m1, best, control);
  if (!best.in_contact()) mesh_edges_to_mesh_edges(m1, m2, best, control);
  if (!best.in_contact()) mesh_vertices_to_mesh_faces(m1, m2, best, control);
  if (!best.in_contact()) {
    // From the second mesh's vertices: the first point then lies on m2.
    mesh_vertices_to_mesh_faces(m2, m1, best, control);
  }
  return mk_finish(best, control);
}

// --- the measuring mode's computation ---

namespace {

// Widens the face's bounding box in point_on_face() for the three functions below, in place of the
// control's own margin.
constexpr double kModeFaceMargin = 0.01;

// Both end points projected on the faces they lie in front of (0 <= h <= best), keeping
// (end point, foot) when strictly nearer.
void mk_end_points_to_faces(const V3& s, const V3& e, const SelectionMesh& mesh, MeasureBest& best,
                            MeasureSearchControl& control, bool two_sided) {
  for (const V3& p : {s, e}) {
    measure_parallel_for(mesh.faces.size(), control, [&](std::size_t i) {
      const DequeFace& f = mesh.faces[i];
      if (!mk_face_usable(f)) return;
      const double h = mk_dot(f.normal, p) - mk_plane_offset(f);
      if (!two_sided && h < 0.0) return;
      // A tie still reaches the face test, but offer() accepts only a strictly smaller distance,
      // so the earlier pair remains.
      if (!(std::abs(h) <= best.peek())) return;
      const V3 q = p - f.normal * h;
      if (point_on_face(q, f, mesh, control.face_margin)) best.offer(std::abs(h), p, q);
    });
  }
}

}  // namespace

double PointToMeshDistance(const KestUtil::ProgressObserver::CancelState* cancel, const V3& p,
                           const SelectionMesh& mesh, V3& closest, bool two_sided) {
  MeasureSearchControl control(cancel);
  control.face_margin = kModeFaceMargin;
  // Seeded with the caller's closest, which therefore comes back unchanged when no candidate is
  // found. A stop returns before it is written at all.
  MeasureBest best(DistanceResult{p, closest, kMeasureNoDistance});
  point_to_mesh_edges(p, mesh, best, control);
  if (control.stopped()) return kMeasureNoDistance;
  point_to_mesh_faces(p, mesh, best, control, two_sided);
  if (control.stopped()) return kMeasureNoDistance;
  const DistanceResult r = best.result();
  closest = r.second_point;
  return r.distance;
}

double SegmentToMeshDistance(const KestUtil::ProgressObserver::CancelState* cancel, const V3& s, const V3& e,
                             bool bounded, const SelectionMesh& mesh, V3& on_segment, V3& on_mesh, bool two_sided) {
  MeasureSearchControl control(cancel);
  control.face_margin = kModeFaceMargin;
  MeasureBest best(DistanceResult{on_segment, on_mesh, kMeasureNoDistance});
  // The passes take an infinite flag, so bounded is negated here and in the edge pass.
  segment_pierces_faces(s, e, !bounded, mesh, best, control);
  if (control.stopped()) return kMeasureNoDistance;
  if (!best.in_contact()) {
    segment_to_mesh_edges(s, e, !bounded, mesh, best, control);
    if (control.stopped()) return kMeasureNoDistance;
    mk_end_points_to_faces(s, e, mesh, best, control, two_sided);
    if (control.stopped()) return kMeasureNoDistance;
  }
  // The output points are written only once the search has finished; after a stop the caller keeps
  // its old ones.
  const DistanceResult r = best.result();
  on_segment = r.first_point;
  on_mesh = r.second_point;
  return r.distance;
}

bool MeshToMeshDistance(const KestUtil::ProgressObserver::CancelState* cancel, double& distance, bool with_edge_pairs,
                        const SelectionMesh& x, const SelectionMesh& y, V3& on_x, V3& on_y) {
  // The distance goes in as the value to beat and comes out as the smaller one, so calls can be
  // chained over several mesh pairs. Zero cannot be improved, so the points stay as they are.
  if (distance == 0.0) return true;
  MeasureSearchControl control(cancel);
  control.face_margin = kModeFaceMargin;
  // If 2.5 comes in and the meshes are 4 apart, no offer succeeds, and the distance and both
  // points return unchanged.
  MeasureBest best(DistanceResult{on_x, on_y, distance});
  edges_pierce_faces(x, y, best, control);
  if (!control.stopped() && !best.in_contact()) {
    // Edge pairs are the costly quadratic step and run only on request; without them, candidates
    // come from piercing edges and from vertices of x over faces of y.
    if (with_edge_pairs) mesh_edges_to_mesh_edges(x, y, best, control);
    if (!control.stopped()) mesh_vertices_to_mesh_faces(x, y, best, control);
  }
  if (control.stopped()) {
    // A stop also discards the distance passed in, so a caller chaining calls must look at the
    // return value before using it.
    distance = kMeasureNoDistance;
    return false;
  }
  const DistanceResult r = best.result();
  distance = r.distance;
  on_x = r.first_point;
  on_y = r.second_point;
  return true;
}

}  // namespace QuorlitexCore
