// Vertex placement on plane and cylinder intersections: every vertex moves to the point its
// surrounding planes and cylinders define; generator ends next to a plane slide along the
// cylinder axis onto it.

#include "KestGeometry/src/DequeMesh/Surfaces/VertexPlacement.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/Cylinders/ArcBounds.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Releases tried for one vertex before it is given up; each release turns at least one
// plane or cylinder around it free-form, so real meshes stop long before.
constexpr int kMaxReleases = 1000;

Vec3 axis_foot(const Vec3& p, const AnalyticalSurfaceData& cylinder) {
  return cylinder.origin + cylinder.axis * Vec3::dot(p - cylinder.origin, cylinder.axis);
}

std::optional<Vec3> cylinder_line_hit(const Vec3& P, const Vec3& D,
                                      const AnalyticalSurfaceData& cylinder) {
  // A zero direction names no line.
  if (D.squared_length() == 0.0) return std::nullopt;
  return KestMath::line_cylinder_intersection(P, D, cylinder.origin, cylinder.axis,
                                              cylinder.radius);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Intersection helpers

void SurfaceHit::complete_with_cylinders(const Vec3& n, const SurfaceList& cylinders) {
  if (kind != kPlane && kind != kLine) return;
  for (const BrepSurfaceData* S : cylinders) {
    const double along = std::fabs(Vec3::dot(n, S->axis));
    if (along < 1e-5) continue;
    Vec3 d = direction;
    if (kind == kPlane) {
      if (along > 0.999) {
        d = (point - axis_foot(point, *S)).direction_and_length().first;
      } else {
        const Vec3 k = Vec3::cross(n, S->axis).normalized();
        d = Vec3::cross(k, n);
      }
    }
    if (const std::optional<Vec3> Y = cylinder_line_hit(point, d, *S)) {
      *this = {kPoint, *Y, Vec3()};
      return;
    }
  }
}

SurfaceHit intersect_planes(const Vec3& P, const SurfaceList& planes) {
  if (planes.empty()) return {SurfaceHit::kNone, Vec3(), Vec3()};
  const BrepSurfaceData& p0 = *planes[0];
  if (planes.size() == 1) {
    return {SurfaceHit::kPlane, KestMath::project_point_to_plane(P, p0.origin, p0.axis), p0.axis};
  }
  const BrepSurfaceData& p1 = *planes[1];
  const Vec3 L = Vec3::cross(p0.axis, p1.axis).normalized();
  const Vec3 v = Vec3::cross(L, p0.axis).normalized();
  const std::optional<Vec3> X = KestMath::line_plane_intersection(p0.origin, v, p1.origin, p1.axis);
  if (!X) return {SurfaceHit::kFailed, Vec3(), Vec3()};
  for (std::size_t k = 2; k < planes.size(); ++k) {
    const BrepSurfaceData& pk = *planes[k];
    if (std::fabs(Vec3::dot(L, pk.axis)) < 0.001) continue;
    const std::optional<Vec3> corner = KestMath::line_plane_intersection(*X, L, pk.origin, pk.axis);
    if (!corner) return {SurfaceHit::kFailed, Vec3(), Vec3()};
    return {SurfaceHit::kPoint, *corner, Vec3()};
  }
  return {SurfaceHit::kLine, *X, L};
}

int most_transverse_cylinder(const Vec3& P, const Vec3& L, const SurfaceList& cylinders) {
  int best = -1;
  double best_dot = 1e-10;
  for (std::size_t i = 0; i < cylinders.size(); ++i) {
    const Vec3 r = KestMath::DirectionToLine(P, *cylinders[i]);
    const double d = std::fabs(Vec3::dot(r, L));
    if (d > best_dot) {
      best_dot = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::optional<Vec3> line_cylinder_hit_near(const Vec3& Q, const Vec3& X, const Vec3& L,
                                           const AnalyticalSurfaceData& cylinder) {
  Vec3 R = Q;
  if (!nearest_line_cylinder_intersection(X, L, cylinder.origin, cylinder.axis, cylinder.radius,
                                          R)) {
    return std::nullopt;
  }
  return R;
}

std::optional<Vec3> move_in_plane_onto_cylinder(const Vec3& V, const Vec3& n,
                                                const AnalyticalSurfaceData& cylinder) {
  const auto [w, a] = (V - axis_foot(V, cylinder)).direction_and_length();
  const double rho = cylinder.radius;
  if (std::fabs(a - rho) < 1e-5) return V;
  Vec3 m = Vec3::cross(n, cylinder.axis).normalized();
  double mu = Vec3::dot(w, m);
  if (!(std::fabs(mu) >= 1e-10)) return V;
  if (mu < 0.0) {
    m = -m;
    mu = -mu;
  }
  const std::vector<double> roots = KestMath::solve_quadratic(1.0, 2.0 * a * mu, a * a - rho * rho);
  if (roots.empty()) return std::nullopt;
  double s = roots[0];
  if (roots.size() == 2 && std::fabs(roots[1]) < std::fabs(roots[0])) s = roots[1];
  return V + m * s;
}

Vec3 plane_cylinder_point_near(const Vec3& V, const Vec3& X, const Vec3& n,
                               const SurfaceList& cylinders) {
  SurfaceHit H{SurfaceHit::kPlane, X, n};
  for (const BrepSurfaceData* S : cylinders) {
    if (std::fabs(Vec3::dot(S->axis, n)) > 1e-5) continue;
    const std::optional<Vec3> G = move_in_plane_onto_cylinder(V, n, *S);
    if (!G) continue;
    if (H.kind == SurfaceHit::kPlane) {
      H = {SurfaceHit::kLine, *G, S->axis};
      continue;
    }
    // A second cylinder in the plane: where the two plane-cylinder lines cross.
    if (std::fabs(Vec3::dot(S->axis, H.direction)) > 0.99999) break;
    const std::optional<Vec3> crossing = KestMath::line_plane_intersection(
        H.point, H.direction, *G, Vec3::cross(n, S->axis).normalized());
    if (!crossing) break;
    return *crossing;
  }
  H.complete_with_cylinders(n, cylinders);
  return H.kind == SurfaceHit::kPoint ? H.point : V;
}

// ---------------------------------------------------------------------------------------
// Ring queries

namespace {

// DequeVertex::cylinder_generator_halfedges into `result`, a buffer kept between calls.
void generator_halfedges_of(const DequeVertex& V, std::vector<DequeHalfedge*>& result) {
  result.clear();
  const WalkEnd end = walk_ring(V.halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
    if (h.generator && is_cylinder_face(h.face)) result.push_back(&h);
  });
  if (end != WalkEnd::Closed) result.clear();
}

}  // namespace

std::vector<DequeHalfedge*> DequeVertex::cylinder_generator_halfedges() const {
  std::vector<DequeHalfedge*> result;
  generator_halfedges_of(*this, result);
  return result;
}

std::map<int, std::vector<DequeFace*>> DequeVertex::ring_faces_by_surface() const {
  std::map<int, std::vector<DequeFace*>> result;
  const WalkEnd end = walk_ring(halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
    if (h.face != nullptr) result[h.face->surface].push_back(h.face);
  });
  if (end != WalkEnd::Closed) result.clear();
  return result;
}

std::map<int, SurfaceList> DequeMesh::surfaces_by_kind_around(DequeVertex& V) {
  std::map<int, SurfaceList> result;
  for (DequeVertex* member : partner_group_all_vertices(V)) {
    walk_ring(member->halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
      const BrepSurfaceData* S = surface_of(h.face);
      if (S == nullptr) return;
      SurfaceList& list = result[h.face->surface_type];
      for (const BrepSurfaceData* entry : list) {
        if (S->lists_as(*entry)) return;
      }
      list.push_back(S);
    });
  }
  return result;
}

void DequeMesh::plane_and_cylinder_surfaces_around(DequeVertex& V, SurfaceList& planes,
                                                   SurfaceList& cylinders, bool* partnered) {
  planes.clear();
  cylinders.clear();
  auto collect = [&](const DequeVertex& member) {
    // A face on the surface and kind of the face before it in the ring adds nothing: its
    // surface was listed or turned away then.
    const DequeFace* last = nullptr;
    walk_ring(member.halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
      if (h.face == nullptr) return;
      if (last != nullptr && h.face->surface == last->surface &&
          h.face->surface_type == last->surface_type) {
        return;
      }
      last = h.face;
      const BrepSurfaceData* S = surface_of(h.face);
      if (S == nullptr) return;
      const int kind = h.face->surface_type;
      if (kind != Plane && kind != Cylinder) return;
      SurfaceList& list = kind == Plane ? planes : cylinders;
      for (const BrepSurfaceData* entry : list) {
        if (S->lists_as(*entry)) return;
      }
      list.push_back(S);
    });
  };
  // Most vertices have no partners: their group is the vertex alone.
  if (partnered != nullptr) *partnered = false;
  if (!in_range(V.id, m_vertices.size())) return;
  DequeVertex& self = m_vertices[static_cast<std::size_t>(V.id)];
  const bool with_partners = has_partnered_face_around(self);
  if (partnered != nullptr) *partnered = with_partners;
  if (!with_partners) {
    collect(self);
    return;
  }
  for (DequeVertex* member : partner_group_all_vertices(V)) collect(*member);
}

std::vector<DequeFace*> DequeMesh::faces_to_release(const DequeVertex& V) const {
  std::vector<DequeFace*> best;
  long long best_sum = INT_MAX;
  for (const auto& [index, faces] : V.ring_faces_by_surface()) {
    const BrepSurfaceData* S = surface_at(index);
    if (S == nullptr || (S->type != Plane && S->type != Cylinder)) continue;
    bool holed = false;
    for (const int id : S->faces) {
      const DequeFace* f = face_at(id);
      if (f != nullptr && !f->inner_loops.empty()) holed = true;
    }
    if (holed) continue;
    long long sum = 0;
    for (const DequeFace* f : faces) sum += f->loop_length();
    if (sum < best_sum) {
      best_sum = sum;
      best = faces;
    }
  }
  return best;
}

std::optional<Vec3> DequeMesh::cylinder_meeting_point(DequeVertex& V,
                                                      const SurfaceList& cylinders) {
  if (cylinders.empty()) return std::nullopt;
  std::size_t i = 0;
  double nearest = distance_to_surface(V.position, *cylinders[0]);
  for (std::size_t j = 1; j < cylinders.size(); ++j) {
    const double d = distance_to_surface(V.position, *cylinders[j]);
    if (d < nearest) {
      nearest = d;
      i = j;
    }
  }
  const BrepSurfaceData& Ci = *cylinders[i];
  Vec3 c = V.position;
  if (nearest > 1e-10) {
    const Vec3 foot = axis_foot(V.position, Ci);
    Vec3 r = V.position - foot;
    if (r.length() < 0.001) return std::nullopt;
    r.normalize_safe();
    c = foot + r * Ci.radius;
  }
  if (cylinders.size() < 2) return c;
  const int k = most_transverse_cylinder(c, Ci.axis, cylinders);
  if (k < 0 || static_cast<std::size_t>(k) == i) return c;
  const BrepSurfaceData& Ck = *cylinders[static_cast<std::size_t>(k)];
  if (std::fabs(Vec3::dot(Ck.axis, Ci.axis)) > 0.99) return c;
  const std::optional<Vec3> H = cylinder_line_hit(c, Ci.axis, Ck);
  // The check of the vertex and its partners against their surfaces.
  if (!H || !can_move_vertex_group(V, *H, false, 1e-5)) return c;
  for (std::size_t j = 0; j < cylinders.size(); ++j) {
    if (j == i || j == static_cast<std::size_t>(k)) continue;
    if (distance_to_surface(*H, *cylinders[j]) > 1e-5) return std::nullopt;
  }
  return H;
}

// ---------------------------------------------------------------------------------------
// The placer

VertexPlacer::VertexPlacer(DequeMesh& mesh) : m_mesh(mesh), m_handled(mesh.m_vertices.size(), 0) {}

bool VertexPlacer::is_handled(int vertex_id) const {
  return in_range(vertex_id, m_handled.size()) &&
         m_handled[static_cast<std::size_t>(vertex_id)] != 0;
}

void VertexPlacer::defer(DequeVertex& V, int cylinder, int plane) {
  m_slides.push_back({&V, cylinder, plane});
  if (V.id < 0) return;
  const auto id = static_cast<std::size_t>(V.id);
  if (id >= m_handled.size()) m_handled.resize(id + 1, 0);
  m_handled[id] = 1;
}

VertexPlacer::Plan VertexPlacer::plan_target(DequeVertex& V, SurfaceList& planes,
                                             SurfaceList& cylinders, bool* partnered) const {
  Plan plan;
  auto target = [&plan](const Vec3& p) {
    plan.kind = Plan::kTarget;
    plan.point = p;
    return plan;
  };
  m_mesh.plane_and_cylinder_surfaces_around(V, planes, cylinders, partnered);
  if (planes.empty() && cylinders.empty()) return target(V.position);
  const SurfaceHit R = intersect_planes(V.position, planes);
  switch (R.kind) {
    case SurfaceHit::kPoint:
      return target(R.point);
    case SurfaceHit::kLine: {
      const std::optional<Vec3> foot =
          KestMath::line_plane_intersection(R.point, R.direction, V.position, R.direction);
      const int k =
          cylinders.empty() ? -1 : most_transverse_cylinder(V.position, R.direction, cylinders);
      if (k < 0) return target(foot ? *foot : V.position);
      const BrepSurfaceData& C = *cylinders[static_cast<std::size_t>(k)];
      const std::optional<Vec3> H = line_cylinder_hit_near(V.position, R.point, R.direction, C);
      // A crossing farther away than the radius belongs to another part of the cylinder.
      if (!H || (*H - V.position).length() > C.radius) return target(V.position);
      return target(*H);
    }
    case SurfaceHit::kPlane:
      if (cylinders.empty()) return target(R.point);
      if (cylinders.size() == 1 && planes.size() == 1 &&
          distance_to_surface(V.position, *planes[0]) <
              distance_to_surface(V.position, *cylinders[0])) {
        plan.kind = Plan::kDefer;
        plan.cylinder = cylinders[0]->index;
        plan.plane = planes[0]->index;
        return plan;
      }
      return target(plane_cylinder_point_near(V.position, R.point, R.direction, cylinders));
    default:
      plan.kind = Plan::kNeighbours;
      return plan;
  }
}

std::optional<Vec3> VertexPlacer::take_plan(DequeVertex& V, const Plan& plan) {
  switch (plan.kind) {
    case Plan::kTarget:
      return plan.point;
    case Plan::kDefer:
      defer(V, plan.cylinder, plan.plane);
      m_deferred_now = true;
      return V.position;
    case Plan::kNeighbours:
      return m_mesh.cylinder_meeting_point(V, m_cylinders);
    default:
      return std::nullopt;
  }
}

std::optional<Vec3> VertexPlacer::target_position(DequeVertex& V) {
  return take_plan(V, plan_target(V, m_planes, m_cylinders));
}

void VertexPlacer::plan_targets(std::size_t min_vertices) {
  m_plans.clear();
  m_ahead.clear();
  const std::size_t count = m_mesh.m_vertices.size();
  if (count == 0 || count < min_vertices) return;
  m_plans.make_room(count);
  m_ahead.make_room(count);
  m_moved.assign(count, 0);
  const auto n = static_cast<std::ptrdiff_t>(count);
  // Nothing below writes the mesh: each plan reads its vertex's position (which only its own
  // placement moves) and the surfaces around it (which only a release changes); the work
  // ahead also reads the positions of the vertices its ring ends at, and their plans once
  // every plan is made.
#pragma omp parallel if (count >= kPlannedVertices)
  {
    SurfaceList planes;
    SurfaceList cylinders;
    std::vector<DequeHalfedge*> generators;
    std::vector<Slide> slides;
#pragma omp for schedule(dynamic, 512)
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      const auto at = static_cast<std::size_t>(k);
      DequeVertex& V = m_mesh.m_vertices[at];
      Ahead& ahead = m_ahead.put(at, Ahead());
      Plan plan;
      bool partnered = false;  // found with the plan, for the work ahead
      if (V.id == k && !m_mesh.is_vertex_id_deleted(V.id)) {
        plan = plan_target(V, planes, cylinders, &partnered);
      }
      if (plan.kind == Plan::kNeighbours) plan = Plan();
      if (plan.kind == Plan::kTarget) {
        plan.far = V.project_onto_adjacent_surfaces(plan.point, m_mesh) > 1e-4;
      }
      m_plans.put(at, plan);
      if (plan.kind != Plan::kUnplanned) work_ahead(V, plan, partnered, generators, slides, ahead);
    }
    // A vertex handed to the slides in an earlier vertex's turn is never placed: its work is
    // skipped, which only leaves it to its turn.
#pragma omp for schedule(dynamic, 512)
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      const auto at = static_cast<std::size_t>(k);
      Ahead& ahead = m_ahead[at];
      if (!ahead.still_later) continue;
      DequeVertex& V = m_mesh.m_vertices[at];
      if (handed_by_earlier_still(V, ahead)) continue;
      work_out(V, m_plans[at], AssumedPositions(), generators, slides, ahead.still);
    }
#pragma omp for schedule(dynamic, 512)
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      const auto at = static_cast<std::size_t>(k);
      if (!m_ahead[at].ring_closed) continue;
      work_ahead_after_moves(m_mesh.m_vertices[at], m_plans[at], generators, slides, m_ahead[at]);
    }
  }
}

namespace {

// Bit for bit: a signed zero changes what the neighbours work out.
bool same_bits(const Vec3& a, const Vec3& b) {
  return std::memcmp(&a.x, &b.x, sizeof(double)) == 0 &&
         std::memcmp(&a.y, &b.y, sizeof(double)) == 0 &&
         std::memcmp(&a.z, &b.z, sizeof(double)) == 0;
}

// DequeMesh::can_move_vertex_to (V, P, tolerance) for a vertex without partners whose ring
// closes and leaves only from V, with the ends of its edges at `end_of` (W): the same
// arithmetic.
template <class EndOf>
bool edges_keep_direction(const DequeVertex& V, const Vec3& P, double tolerance, EndOf&& end_of) {
  bool keeps = true;
  const WalkEnd end = walk_ring(V.halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
    const DequeVertex* far = h.target_vertex();
    if (far == nullptr || h.origin != &V) {
      keeps = false;
      return false;
    }
    const Vec3& W = end_of(*far);
    const Vec3 rest = W - P;
    // An edge ending at the point collapses with the move.
    if (rest.length() <= tolerance) return true;
    // DequeHalfedge::direction with the end at W.
    const Vec3 e = W - V.position;
    const Vec3 direction = e.squared_length() < 1e-20 ? Vec3() : e.normalized();
    if (Vec3::dot(rest, direction) <= 0.0) {
      keeps = false;
      return false;
    }
    return true;
  });
  return keeps && end == WalkEnd::Closed;
}

}  // namespace

const Vec3& VertexPlacer::AssumedPositions::of(const DequeVertex& W) const {
  for (std::size_t k = 0; k < size; ++k) {
    if (ids[k] == W.id) return positions[k];
  }
  return W.position;
}

void VertexPlacer::work_ahead(DequeVertex& V, const Plan& plan, bool partnered,
                              std::vector<DequeHalfedge*>& generators, std::vector<Slide>& slides,
                              Ahead& ahead) const {
  ahead = Ahead();
  // A failing move is left to its turn, with the releases that follow it.
  if (plan.kind == Plan::kTarget && plan.far) return;
  // The move check of a partnered vertex reads its partners' rings.
  if (partnered) return;
  // Everything below reads V and the vertices its ring ends at, and no other position.
  bool fits = true;
  bool reached = false;
  const std::size_t count = m_mesh.m_vertices.size();
  const WalkEnd end = walk_ring(V.halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
    const DequeVertex* W = h.target_vertex();
    fits = h.origin == &V && W != nullptr && W != &V && ahead.ring_size < kAheadRing &&
           in_range(W->id, count) && &m_mesh.m_vertices[static_cast<std::size_t>(W->id)] == W;
    if (fits) ahead.ring[ahead.ring_size++] = W->id;
    // The generator from W to V, which W's slides may hand V along.
    if (fits && W->id < V.id && h.twin != nullptr && h.twin->generator &&
        is_cylinder_face(h.twin->face)) {
      reached = true;
    }
    return fits;
  });
  if (!fits || end != WalkEnd::Closed) return;
  ahead.ring_closed = true;
  ahead.still_later = reached;
  if (reached) return;
  work_out(V, plan, AssumedPositions(), generators, slides, ahead.still);
}

bool VertexPlacer::handed_by_earlier_still(const DequeVertex& V, const Ahead& ahead) const {
  for (std::size_t k = 0; k < ahead.ring_size; ++k) {
    const int id = ahead.ring[k];
    if (id >= V.id) continue;
    const Ahead& earlier = m_ahead[static_cast<std::size_t>(id)];
    // Worked out side by side with V's.
    if (earlier.still_later) continue;
    for (std::size_t j = 0; earlier.still.ready && j < earlier.still.slide_count; ++j) {
      if (earlier.still.slides[j].vertex == &V) return true;
    }
  }
  return false;
}

void VertexPlacer::work_ahead_after_moves(DequeVertex& V, const Plan& plan,
                                          std::vector<DequeHalfedge*>& generators,
                                          std::vector<Slide>& slides, Ahead& ahead) const {
  // The vertices before V are placed before its turn; a planned target that differs from
  // where the vertex stands is where it goes when its move passes.
  Vec3 positions[kAheadRing];
  int ids[kAheadRing];
  std::size_t size = 0;
  for (std::size_t k = 0; k < ahead.ring_size; ++k) {
    const int id = ahead.ring[k];
    if (id >= V.id) continue;
    // V is most likely handed to the slides in that vertex's turn, and never placed.
    const Worked& earlier = m_ahead[static_cast<std::size_t>(id)].still;
    for (std::size_t j = 0; earlier.ready && j < earlier.slide_count; ++j) {
      if (earlier.slides[j].vertex == &V) return;
    }
    const Plan& other = m_plans[static_cast<std::size_t>(id)];
    const DequeVertex& W = m_mesh.m_vertices[static_cast<std::size_t>(id)];
    if (other.kind != Plan::kTarget || other.far || same_bits(other.point, W.position)) continue;
    ahead.assumed_moves = static_cast<std::uint8_t>(ahead.assumed_moves | (1u << k));
    ids[size] = id;
    positions[size] = other.point;
    ++size;
  }
  if (size == 0) return;
  work_out(V, plan, AssumedPositions{ids, positions, size}, generators, slides, ahead.after_moves);
}

void VertexPlacer::work_out(DequeVertex& V, const Plan& plan, const AssumedPositions& assumed,
                            std::vector<DequeHalfedge*>& generators, std::vector<Slide>& slides,
                            Worked& worked) const {
  worked = Worked();
  const Vec3 P = plan.kind == Plan::kTarget ? plan.point : V.position;
  if (plan.kind == Plan::kTarget &&
      !edges_keep_direction(V, P, 1e-5, [&](const DequeVertex& W) -> const Vec3& {
        return assumed.of(W);
      })) {
    return;
  }
  tilted_generator_slides(V, P, assumed, generators, slides);
  if (slides.size() > kAheadSlides) return;
  for (const Slide& slide : slides) worked.slides[worked.slide_count++] = slide;
  worked.ready = true;
}

const VertexPlacer::Worked* VertexPlacer::ahead_of(const DequeVertex& V) const {
  if (!in_range(V.id, m_ahead.size())) return nullptr;
  const Ahead& ahead = m_ahead[static_cast<std::size_t>(V.id)];
  if (!ahead.ring_closed) return nullptr;
  bool still = true;
  bool after_moves = ahead.assumed_moves != 0 && ahead.after_moves.ready;
  for (std::size_t k = 0; k < ahead.ring_size && (still || after_moves); ++k) {
    const auto id = static_cast<std::size_t>(ahead.ring[k]);
    const bool moved = m_moved[id] != 0;
    still = still && !moved;
    if (after_moves && (ahead.assumed_moves & (1u << k)) != 0) {
      after_moves = same_bits(m_mesh.m_vertices[id].position, m_plans[id].point);
    } else {
      after_moves = after_moves && !moved;
    }
  }
  if (still) return ahead.still.ready ? &ahead.still : nullptr;
  return after_moves ? &ahead.after_moves : nullptr;
}

void VertexPlacer::note_move(const DequeVertex& V, const Vec3& from) {
  if (!in_range(V.id, m_moved.size())) return;
  if (!same_bits(V.position, from)) m_moved[static_cast<std::size_t>(V.id)] = 1;
}

const VertexPlacer::Plan* VertexPlacer::planned(const DequeVertex& V) const {
  if (!in_range(V.id, m_plans.size())) return nullptr;
  const Plan& plan = m_plans[static_cast<std::size_t>(V.id)];
  return plan.kind == Plan::kUnplanned ? nullptr : &plan;
}

bool VertexPlacer::place_vertex(DequeVertex& V) {
  m_deferred_now = false;
  const Plan* plan = planned(V);
  if (const Worked* ahead = plan != nullptr ? ahead_of(V) : nullptr) {
    // As below, with the checks and slides worked out already.
    if (plan->kind == Plan::kDefer) {
      defer(V, plan->cylinder, plan->plane);
      m_deferred_now = true;
    } else {
      const Vec3 from = V.position;
      V.position = plan->point;
      note_move(V, from);
    }
    for (std::size_t k = 0; k < ahead->slide_count; ++k) {
      const Slide& slide = ahead->slides[k];
      defer(*slide.vertex, slide.cylinder, slide.plane);
    }
    return true;
  }
  std::optional<Vec3> target = plan != nullptr ? take_plan(V, *plan) : target_position(V);
  if (!target) return false;
  Vec3 P = *target;
  // A deferred vertex keeps its place until its slide.
  if (!m_deferred_now) {
    // A planned target is projected already.
    if (plan != nullptr ? plan->far : V.project_onto_adjacent_surfaces(P, m_mesh) > 1e-4) {
      return false;
    }
    if (!m_mesh.can_move_vertex_to(V, P, 1e-5)) return false;
    const Vec3 from = V.position;
    V.position = P;
    note_move(V, from);
  }
  defer_tilted_generators(V, P);
  return true;
}

void VertexPlacer::defer_tilted_generators(DequeVertex& V, const Vec3& P) {
  tilted_generator_slides(V, P, AssumedPositions(), m_generators, m_tilted);
  for (const Slide& slide : m_tilted) defer(*slide.vertex, slide.cylinder, slide.plane);
}

void VertexPlacer::tilted_generator_slides(DequeVertex& V, const Vec3& P,
                                           const AssumedPositions& assumed,
                                           std::vector<DequeHalfedge*>& generators,
                                           std::vector<Slide>& slides) const {
  slides.clear();
  generator_halfedges_of(V, generators);
  for (DequeHalfedge* q : generators) {
    DequeVertex* W = q->target_vertex();
    const BrepSurfaceData* S = m_mesh.surface_of(q->face);
    if (W == nullptr || S == nullptr || q->next == nullptr) continue;
    const Vec3& far = assumed.of(*W);
    // V sits at P: the arc from P to W is the arc of q itself, bounded before it is measured.
    // q lies on a cylinder face and has both ends, so the bounds measure it on S.
    if (q->origin == &V) {
      const EdgeArcBounds bounds = arc_bounds_on(*S, P, far);
      if (bounds.below(1e-5)) continue;
      if (!bounds.above(1e-5) && arc_length_on_cylinder(P, far, *S) < 1e-5) continue;
    } else if (arc_length_on_cylinder(P, far, *S) < 1e-5) {
      continue;
    }
    int plane = -1;
    int cylinder = -1;
    bool usable = true;
    const WalkEnd end = walk_ring(q->next, kLoneRingStepCap, [&](DequeHalfedge& h) {
      if (h.face == nullptr) return true;
      if (h.face->surface_type == Plane && &h != q->twin && &h != q->next) {
        if (plane >= 0 && plane != h.face->surface) {
          usable = false;
          return false;
        }
        plane = h.face->surface;
      } else if (h.face->surface_type == Cylinder) {
        if (cylinder >= 0 && cylinder != h.face->surface) {
          cylinder = -1;
          return false;
        }
        cylinder = h.face->surface;
      }
      return true;
    });
    if (!usable || end == WalkEnd::Broken) continue;
    if (plane >= 0 && cylinder >= 0) slides.push_back({W, cylinder, plane});
  }
}

namespace {

// Whether the arc of a half-edge with both ends on a cylinder face of surface S (null when
// the face's index names none), as edge_arc_length_on_cylinder measures it with the ends at
// `from` and `to`, is above `limit`: the cheap bounds of the ends decide most edges, the rest
// are measured.
bool edge_arc_above_at(const BrepSurfaceData* S, const Vec3& from, const Vec3& to,
                       double limit) {
  // DequeMesh::edge_arc_length_on_cylinder measures 0 without a surface.
  if (S == nullptr) return 0.0 > limit;
  const EdgeArcBounds bounds = arc_bounds_on(*S, from, to);
  if (bounds.above(limit)) return true;
  if (bounds.below(limit)) return false;
  return arc_length_on_cylinder(from, to, *S) > limit;
}

}  // namespace

template <class PositionOf>
std::optional<Vec3> VertexPlacer::slide_target(const Slide& slide, PositionOf&& position_of,
                                               bool& known) const {
  known = true;
  const BrepSurfaceData* c = m_mesh.surface_at(slide.cylinder);
  const BrepSurfaceData* p = m_mesh.surface_at(slide.plane);
  if (c == nullptr || p == nullptr) return std::nullopt;
  const Vec3* T = nullptr;
  walk_ring(slide.vertex->halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
    // A half-edge without both ends measures no arc.
    if (!h.generator || !is_cylinder_face(h.face) || !has_ends(&h)) return true;
    const Vec3* from = position_of(*h.origin);
    const Vec3* to = position_of(*h.target_vertex());
    if (from == nullptr || to == nullptr) {
      known = false;
      return false;
    }
    if (edge_arc_above_at(m_mesh.surface_of(h.face), *from, *to, 1e-5)) {
      T = to;
      return false;
    }
    return true;
  });
  if (!known || T == nullptr) return std::nullopt;
  const double v = Vec3::dot(p->axis, c->axis);
  if (std::fabs(v) < 0.1) return std::nullopt;
  return *T + c->axis * (Vec3::dot(p->origin - *T, p->axis) / v);
}

void VertexPlacer::apply_slides(bool side_by_side) {
  // Slide indices below it fit the table of each vertex's slides.
  constexpr std::size_t kNoSlide = UINT32_MAX;
  const std::size_t count = m_slides.size();
  const auto where_it_stands = [](const DequeVertex& W) { return &W.position; };
  bool known = true;
  if (!side_by_side || count < 2 || count >= kNoSlide || !KestUtil::parallel_region_has_team()) {
    for (const Slide& slide : m_slides) {
      if (const std::optional<Vec3> P = slide_target(slide, where_it_stands, known)) {
        slide.vertex->position = *P;
      }
    }
    return;
  }
  // A slide reads its own vertex and the ends of generators around it, and moves only its own
  // vertex. Its target is worked out on all threads, in rounds, once every vertex it reads
  // has a known position at its turn: where it stood when no earlier slide moves it, else
  // where its last earlier slide, worked out in an earlier round, left it. The slides left
  // after the rounds are worked out in their turn.
  struct SlidesOf {
    std::uint32_t first;
    std::uint32_t second;
    bool more;  // a third or later
  };
  // Set up on all threads, then filled in slide order.
  KestUtil::UnclearedRecycledVector<SlidesOf> slides_of(m_handled.size());
  const auto vertices = static_cast<std::ptrdiff_t>(slides_of.size());
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t v = 0; v < vertices; ++v) {
    slides_of[static_cast<std::size_t>(v)] = {kNoSlide, kNoSlide, false};
  }
  for (std::size_t k = 0; k < count; ++k) {
    const int id = m_slides[k].vertex->id;
    if (!in_range(id, slides_of.size())) continue;
    SlidesOf& of = slides_of[static_cast<std::size_t>(id)];
    if (of.first == kNoSlide) {
      of.first = static_cast<std::uint32_t>(k);
    } else if (of.second == kNoSlide) {
      of.second = static_cast<std::uint32_t>(k);
    } else {
      of.more = true;
    }
  }
  enum Outcome : std::uint8_t { kStays, kMoves, kInTurn };
  struct Worked {
    Vec3 point;
    Outcome outcome = kInTurn;
  };
  // Every entry is written by the first round.
  UnwrittenTable<Worked> worked;
  worked.make_room(count);
  // Where W stands at the turn of slide `at`; null when not known yet.
  const auto position_at = [&](const DequeVertex& W, std::size_t at) -> const Vec3* {
    if (W.id < 0) return nullptr;
    if (!in_range(W.id, slides_of.size())) return &W.position;
    const SlidesOf& of = slides_of[static_cast<std::size_t>(W.id)];
    std::size_t earlier[2] = {of.first, kNoSlide};
    std::size_t n = 0;
    if (of.first < at) {
      n = 1;
      if (of.second < at) {
        if (of.more) return nullptr;
        earlier[1] = of.second;
        n = 2;
      }
    }
    // The last earlier slide that moved W, when every later one is known to leave it.
    for (; n > 0; --n) {
      const Worked& w = worked[earlier[n - 1]];
      if (w.outcome == kMoves) return &w.point;
      if (w.outcome == kInTurn) return nullptr;
    }
    return &W.position;
  };
  // The first round reads no earlier results: it writes them.
  const auto n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(dynamic, 256)
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    const auto at = static_cast<std::size_t>(k);
    bool read = true;
    const std::optional<Vec3> P = slide_target(
        m_slides[at],
        [&](const DequeVertex& W) -> const Vec3* {
          if (W.id < 0) return nullptr;
          if (!in_range(W.id, slides_of.size())) return &W.position;
          return slides_of[static_cast<std::size_t>(W.id)].first < at ? nullptr : &W.position;
        },
        read);
    Worked& w = worked.put(at, Worked());
    if (!read) continue;
    w.outcome = P ? kMoves : kStays;
    if (P) w.point = *P;
  }
  // Later rounds read the results of the rounds before and write theirs after the round.
  KestUtil::RecycledVector<std::size_t> left;
  for (std::size_t k = 0; k < count; ++k) {
    if (worked[k].outcome == kInTurn) left.push_back(k);
  }
  KestUtil::RecycledVector<Worked> round;
  for (int rounds = 0; rounds < kSlideRounds && !left.empty(); ++rounds) {
    round.assign(left.size(), Worked());
    const auto m = static_cast<std::ptrdiff_t>(left.size());
#pragma omp parallel for schedule(dynamic, 256)
    for (std::ptrdiff_t i = 0; i < m; ++i) {
      const std::size_t at = left[static_cast<std::size_t>(i)];
      bool read = true;
      const std::optional<Vec3> P = slide_target(
          m_slides[at], [&](const DequeVertex& W) { return position_at(W, at); }, read);
      if (!read) continue;
      Worked& w = round[static_cast<std::size_t>(i)];
      w.outcome = P ? kMoves : kStays;
      if (P) w.point = *P;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (round[i].outcome == kInTurn) {
        left[kept++] = left[i];
      } else {
        worked[left[i]] = round[i];
      }
    }
    if (kept == left.size()) break;
    left.resize(kept);
  }
  for (std::size_t k = 0; k < count; ++k) {
    const Slide& slide = m_slides[k];
    const Worked& w = worked[k];
    if (w.outcome == kMoves) {
      slide.vertex->position = w.point;
    } else if (w.outcome == kInTurn) {
      if (const std::optional<Vec3> P = slide_target(slide, where_it_stands, known)) {
        slide.vertex->position = *P;
      }
    }
  }
}

void place_vertices_on_intersections(DequeMesh& mesh, std::size_t min_planned_vertices) {
  VertexPlacer placer(mesh);
  placer.plan_targets(min_planned_vertices);
  for (DequeVertex& V : mesh.m_vertices) {
    if (placer.is_handled(V.id) || mesh.is_vertex_id_deleted(V.id)) continue;
    for (int releases = 0; !placer.place_vertex(V) && releases < kMaxReleases; ++releases) {
      const std::vector<DequeFace*> faces = mesh.faces_to_release(V);
      if (faces.empty()) break;
      // The released faces change the surfaces the plans were made from.
      placer.drop_plans();
      std::set<int> released;
      for (DequeFace* f : faces) {
        if (released.insert(f->id).second) f->detach_to_free_form_surface(mesh);
      }
    }
  }
  placer.apply_slides(mesh.m_vertices.size() >= min_planned_vertices);
}

bool DequeMesh::place_vertices_on_intersections() {
  KestGeometry::place_vertices_on_intersections(*this, VertexPlacer::kPlannedVertices);
  return true;
}

}  // namespace KestGeometry
