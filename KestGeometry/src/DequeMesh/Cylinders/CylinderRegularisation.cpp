// Regularisation of cylinder faces: a face between two rims is cut by new generator edges
// until every rim vertex has a partner vertex at the same angle on the other rim.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/FaceLoopQueries.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Walks the face's outer loop, counting its edges and those of them that are curved.
WalkEnd count_curved_edges(const DequeFace& face, int& edges, int& curved) {
  return walk_loop(face.first, DequeFace::kLoopWalkCap, [&](DequeHalfedge& h) {
    ++edges;
    if (!h.generator) ++curved;
  });
}

// Steps of the loop walk that looks for the band start.
constexpr int kBandWalkCap = 100000;
// Corners of a four-edge face closer than this are one point.
constexpr double kPinchDistance = 1e-5;
// Arc length within which two rim vertices count as level; also the longest generator edge
// that is collapsed after the cuts.
constexpr double kArcTolerance = 0.001;

// The half-edge's loop is a triangle: the half-edge after h is the one two steps before it.
bool on_triangle(const DequeHalfedge& h) {
  return h.next != nullptr && h.prev != nullptr && h.next == h.prev->prev;
}

// The first corner of a four-edge loop from `first` whose opposite corner lies within
// kPinchDistance, as the half-edge leaving it; null when none does.
DequeHalfedge* pinch_corner(DequeHalfedge* first) {
  DequeHalfedge* h = first;
  for (int i = 0; i < 4; ++i, h = h->next) {
    if (h->origin->position.distance(h->next->next->origin->position) < kPinchDistance) return h;
  }
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Band start

bool DequeFace::find_band_start(const AnalyticalSurfaceData& surface, DequeHalfedge*& forward,
                                DequeHalfedge*& backward) const {
  if (first == nullptr) return false;
  int n = 0;
  int m = 0;
  DequeHalfedge* g = nullptr;
  DequeHalfedge* h = first;
  do {
    if (n >= kBandWalkCap || h == nullptr) return false;
    ++n;
    if (h->generator) {
      ++m;
      g = h;
    }
    h = h->next;
  } while (h != first);

  bool walk_generators = false;
  if (n == 4) {
    if (m == 2) return true;
    walk_generators = g != nullptr;
  } else if (n == 3) {
    if (m >= 1) return true;
  } else if (n > 4) {
    walk_generators = g != nullptr;
  } else {
    return false;
  }

  if (walk_generators) {
    // A loop of generators only has no rim; the walks stop after one round.
    DequeHalfedge* f = g;
    for (int i = 0; f != nullptr && f->generator; ++i) {
      if (i > n) return false;
      f = f->next;
    }
    DequeHalfedge* b = g;
    for (int i = 0; b != nullptr && b->generator; ++i) {
      if (i > n) return false;
      b = b->prev;
    }
    if (f == nullptr || b == nullptr) return false;
    forward = f;
    backward = b;
    return true;
  }

  // A vertex where the loop turns round the axis.
  h = first;
  for (int i = 0; i < n; ++i, h = h->next) {
    DequeHalfedge* x = h->next;
    const Vec3 r = KestMath::DirectionToLine(x->origin->position, surface);
    const Vec3 t = Vec3::cross(r, surface.axis);
    if (Vec3::dot(t, x->direction()) * Vec3::dot(t, h->direction()) < -1e-5) {
      forward = x;
      backward = h;
      return true;
    }
  }
  return false;
}

// ------------------------------------------------------------------------------------------
// Connected faces

bool DequeMesh::process_connected_face_sets(const std::set<int>& face_ids) {
  for (int id : face_ids) {
    if (!process_connected_faces(id, true)) return false;
  }
  return true;
}

bool DequeMesh::connected_faces_settled(int face_id) const {
  if (is_face_id_deleted(face_id)) return true;
  if (!in_range(face_id, m_faces.size())) return false;
  // The walk and the tests of process_connected_faces, without a change.
  const DequeFace& start = m_faces[static_cast<std::size_t>(face_id)];
  int edges = 0;
  int curved = 0;
  const WalkEnd end = count_curved_edges(start, edges, curved);
  if (end == WalkEnd::Closed && edges == 4 && pinch_corner(start.first) != nullptr) return false;
  return start.surface_type != Cylinder || curved <= 2;
}

bool DequeMesh::process_connected_faces(int face_id, bool collect_neighbours) {
  if (is_face_id_deleted(face_id)) return true;
  if (!in_range(face_id, m_faces.size())) return false;
  // One walk tells whether the face is a quadrilateral (only those can be pinched) and how
  // many of its edges are curved; a pinch that is not collapsed leaves the face as it was.
  const DequeFace& start = m_faces[static_cast<std::size_t>(face_id)];
  int edges = 0;
  int curved = 0;
  const WalkEnd end = count_curved_edges(start, edges, curved);
  if (end == WalkEnd::Closed && edges == 4 && collapse_pinched_quad(face_id)) return true;

  // Most faces need nothing (at most two curved edges): no queue is made for them.
  if (start.surface_type != Cylinder || curved <= 2) return true;
  std::deque<int> queue{face_id};

  // Faces may come back into the queue; a region that keeps reporting faces would never end,
  // so the number of steps is bounded far above what a real region needs.
  const std::size_t cap = 100 * m_faces.size() + 1000;
  std::size_t steps = 0;
  while (!queue.empty()) {
    if (++steps > cap) return false;
    const int d = queue.front();
    std::set<int> touched;
    if (!in_range(d, m_faces.size()) ||
        !regularize_cylinder_face(m_faces[static_cast<std::size_t>(d)], touched,
                                  collect_neighbours)) {
      return false;
    }
    queue.pop_front();
    for (int t : touched) queue.push_back(t);
  }
  return true;
}

// ------------------------------------------------------------------------------------------
// Pinched quadrilaterals

bool DequeMesh::collapse_pinched_quad(int face_id) {
  if (!in_range(face_id, m_faces.size()) || is_face_id_deleted(face_id)) return false;
  DequeFace& face = m_faces[static_cast<std::size_t>(face_id)];
  if (face.loop_length() != 4) return false;

  DequeHalfedge* q = pinch_corner(face.first);
  if (q == nullptr) return false;

  DequeHalfedge* q1 = q->next;         // B -> C
  DequeHalfedge* q2 = q->next->next;   // C -> D
  DequeHalfedge* q3 = q->prev;         // D -> A
  DequeHalfedge* t0 = q->twin;
  DequeHalfedge* t1 = q1->twin;
  DequeHalfedge* t2 = q2->twin;
  DequeHalfedge* t3 = q3->twin;
  // The outer twins are joined pairwise; without all four the face cannot go.
  if (t0 == nullptr || t1 == nullptr || t2 == nullptr || t3 == nullptr) return false;
  DequeVertex* A = q->origin;
  DequeVertex* B = q1->origin;
  DequeVertex* C = q2->origin;
  DequeVertex* D = q3->origin;
  if (A == C) return false;

  m_deleted_vertices.insert(C->id);
  remove_face(&face);
  const DequeHalfedge* removed[4] = {q, q1, q2, q3};
  for (const DequeHalfedge* r : removed) {
    m_deleted_halfedges.insert(r->id);
    if (m_state <= 0 && in_range(r->origin->id, m_vertex_outgoing.size())) {
      m_vertex_outgoing[static_cast<std::size_t>(r->origin->id)].erase(r->id);
    }
  }
  auto reseat = [&](DequeVertex* v, DequeHalfedge* replacement) {
    for (const DequeHalfedge* r : removed) {
      if (v->halfedge == r) {
        v->halfedge = replacement;
        return;
      }
    }
  };
  reseat(A, t1);
  reseat(B, t0);
  reseat(C, t3);
  reseat(D, t2);

  t0->twin = t1;
  t1->twin = t0;
  t3->twin = t2;
  t2->twin = t3;

  set_ring_origin(A, t0->next);
  if (m_state <= 0 && in_range(C->id, m_vertex_outgoing.size()) &&
      in_range(A->id, m_vertex_outgoing.size())) {
    KestUtil::SmallIdSet& from = m_vertex_outgoing[static_cast<std::size_t>(C->id)];
    m_vertex_outgoing[static_cast<std::size_t>(A->id)].insert(from.begin(), from.end());
    from.clear();
  }
  return true;
}

// ------------------------------------------------------------------------------------------
// Neighbourhood of a cut

void DequeMesh::add_partner_neighbour_face(int face_id, const DequeHalfedge& e,
                                           std::set<int>& touched) const {
  if (!in_range(face_id, m_faces.size())) return;
  const DequeVertex* end = e.target_vertex();
  if (e.origin == nullptr || end == nullptr) return;
  const DequeHalfedge* h =
      m_faces[static_cast<std::size_t>(face_id)].closest_edge_to_segment(e.origin->position,
                                                                         end->position);
  if (h == nullptr) return;
  const DequeFace* across = h->face_across();
  if (is_cylinder_face(across) && find_surface_frame(across->surface)) {
    touched.insert(across->id);
  }
}

std::set<int> DequeMesh::rim_surfaces(const DequeHalfedge& e) const {
  std::set<int> result;
  auto take_across = [&](const DequeHalfedge* h) {
    if (h == nullptr || h->face == nullptr) return;
    const DequeFace* across = h->face_across();
    if (across == nullptr || across->surface == h->face->surface) return;
    if (!in_range(across->surface, m_surfaces.size())) return;
    const int type = m_surfaces[static_cast<std::size_t>(across->surface)].type;
    if (type == Plane || type == Cylinder) result.insert(across->surface);
  };
  auto take_corner = [&](const DequeHalfedge* h) {
    take_across(h);
    take_across(h->prev);
  };
  take_corner(&e);

  if (e.face == nullptr || e.origin == nullptr || !in_range(e.face->partner, m_faces.size())) {
    return result;
  }
  // The partner's half-edge that starts at e's origin: the same vertex, one of its partner
  // vertices, or a vertex at the same place.
  const DequeFace& partner = m_faces[static_cast<std::size_t>(e.face->partner)];
  const DequeHalfedge* found = nullptr;
  const DequeHalfedge* h = partner.first;
  for (std::size_t i = 0; h != nullptr && i < DequeFace::kLoopWalkCap; ++i) {
    const DequeVertex* o = h->origin;
    if (o != nullptr &&
        (o == e.origin || e.origin->partners.count(o->id) != 0 ||
         o->position.distance(e.origin->position) < kPinchDistance)) {
      found = h;
      break;
    }
    h = h->next;
    if (h == partner.first) break;
  }
  if (found != nullptr) take_corner(found);
  return result;
}

// ------------------------------------------------------------------------------------------
// Rim vertices and generatrix points

void DequeMesh::snap_rim_vertex(DequeHalfedge& e, const AnalyticalSurfaceData& cylinder) {
  DequeVertex* V = e.origin;
  if (V == nullptr) return;

  const DequeFace* across = e.face_across();
  const AnalyticalSurfaceData* T =
      across != nullptr && in_range(across->surface, m_surfaces.size())
          ? &m_surfaces[static_cast<std::size_t>(across->surface)]
          : nullptr;
  if (T != nullptr && (T->type == Plane || T->type == Cylinder)) {
    SurfaceLocus locus;
    locus.kind = T->type;
    locus.point = T->project_point(V->position);
    locus.direction = T->axis;
    const SurfaceLocus result = intersect_surface_with_cylinder(locus, cylinder);
    move_vertex(*V, result.point);
  } else {
    move_vertex(*V, cylinder.project_point(V->position));
  }

  // The rim surface most transverse to the cylinder; the lower index wins a tie.
  const AnalyticalSurfaceData* W = nullptr;
  double best = 0.01;
  for (int index : rim_surfaces(e)) {
    const AnalyticalSurfaceData& s = m_surfaces[static_cast<std::size_t>(index)];
    double score = -1.0;
    if (s.type == Cylinder) {
      score = 1.0 - std::fabs(Vec3::dot(cylinder.axis, s.axis));
    } else if (s.type == Plane) {
      score = std::fabs(Vec3::dot(cylinder.axis, s.axis));
    }
    if (score > best) {
      best = score;
      W = &s;
    }
  }
  if (W == nullptr) return;

  const Vec3 p = V->position;
  if (W->type == Cylinder) {
    const std::optional<Vec3> hit =
        KestMath::line_cylinder_intersection(p, cylinder.axis, W->origin, W->axis, W->radius);
    if (hit && hit->distance(p) < W->radius) move_vertex(*V, *hit);
  } else {
    const std::optional<Vec3> hit =
        KestMath::line_plane_intersection(p, cylinder.axis, W->origin, W->axis);
    if (hit) move_vertex(*V, *hit);
  }
}

std::optional<Vec3> DequeMesh::generatrix_point_on_edge(const DequeVertex& v,
                                                        const DequeHalfedge& e,
                                                        const AnalyticalSurfaceData& cylinder,
                                                        const Vec3& binormal) const {
  if (e.origin == nullptr) return std::nullopt;
  const Vec3 d = e.direction();
  const Vec3 n = Vec3::cross(binormal, d);
  const double l = Vec3::dot(cylinder.axis, n);
  // Written so that a binormal that could not be normalised (not a number) gives no point.
  if (!(std::fabs(l) >= 1e-10)) return std::nullopt;
  const double s = Vec3::dot(e.origin->position - v.position, n) / l;
  const Vec3 P = v.position + cylinder.axis * s;
  if (m_pinned_vertices.count(v.id) != 0) return P;

  std::vector<const AnalyticalSurfaceData*> surfaces;
  auto add_face_surface = [&](const DequeFace* f) -> int {
    if (f == nullptr || !in_range(f->surface, m_surfaces.size())) return -1;
    surfaces.push_back(&m_surfaces[static_cast<std::size_t>(f->surface)]);
    return f->surface;
  };
  add_face_surface(e.face_across());
  for (int id : related_halfedge_ids(e)) {
    if (!in_range(id, m_halfedges.size())) continue;
    const DequeHalfedge& b = m_halfedges[static_cast<std::size_t>(id)];
    const int own = add_face_surface(b.face);
    const DequeFace* other = b.face_across();
    if (other != nullptr && other->surface != own) add_face_surface(other);
  }
  SurfaceLocus line;
  line.kind = 2;
  line.point = P;
  line.direction = cylinder.axis;
  return refine_point_on_surfaces(line, surfaces).point;
}

// ------------------------------------------------------------------------------------------
// Region step

namespace {

// State of one region step: the cylinder, its angle frame and the short generators made.
struct BandWalk {
  const AnalyticalSurfaceData& S;
  KestMath::Matrix4x4 frame;
  Vec3 binormal;
  double g = 1.0;
  std::multimap<double, DequeMesh::ShortEdge> short_edges;  // equal keys keep insertion order

  double angle(const DequeVertex* v) const { return cylinder_point_angle(v->position, frame); }
  void record(DequeHalfedge* h, DequeVertex* keep, double length) {
    short_edges.emplace(length, DequeMesh::ShortEdge{h, keep, length});
  }
};

// The far ends of the fronts: the end of the forward front and the origin of the backward one.
double forward_far_angle(const BandWalk& w, const DequeHalfedge* A) {
  return w.angle(A->target_vertex());
}
double backward_far_angle(const BandWalk& w, const DequeHalfedge* B) { return w.angle(B->origin); }

// How a round of the band walk ends.
enum class Round {
  Again,     // the fronts moved on
  Finished,  // the fronts met: short generators are collapsed next
  Detached,  // the face went to a free-form surface instead
  Failed,
};

// Cuts one cylinder face between two rims by generator edges. Two fronts walk the rims: A
// forward from the band start and B backward; each round cuts the face between them. The
// names follow the notation of the walk: S the cylinder, R its radius, a1 and b0 the angles
// of the fronts' far ends, gap their angle difference along the walk's sense g.
class FaceRegularisation {
 public:
  FaceRegularisation(DequeMesh& mesh, const AnalyticalSurfaceData& S, std::set<int>& touched,
                     bool collect_neighbours, DequeHalfedge* A, DequeHalfedge* B)
      : m_mesh(mesh),
        m_touched(touched),
        m_collect_neighbours(collect_neighbours),
        S(S),
        R(S.radius),
        A(A),
        B(B),
        w{S, CylinderAngleFrame(S, A->origin->position), {}, 1.0, {}} {}

  bool run(const DequeFace& F);

 private:
  Round start();
  Round step();
  bool fronts_facing() const;
  bool fronts_against_foreign_face() const;
  Round cut_forward_front(DequeHalfedge*& next_A, DequeHalfedge*& next_B);
  Round cut_backward_front(DequeHalfedge*& next_A, DequeHalfedge*& next_B);
  Round join_fronts(DequeHalfedge*& next_A, DequeHalfedge*& next_B);
  void collapse_short_generators();

  Round detach_front() {
    if (A->face != nullptr) A->face->detach_to_free_form_surface(m_mesh);
    return Round::Detached;
  }
  void refresh_normals(DequeVertex* p, DequeVertex* q) const;
  void record_touched(DequeHalfedge* e);
  void far_from_across(DequeHalfedge* e, const Vec3& P);
  bool resplit_beyond(const DequeVertex* n);
  void mark_cut(DequeHalfedge* M, int x, DequeVertex* kept, const Vec3* cut, bool keep_end_along);
  void advance_fronts(DequeHalfedge*& na, DequeHalfedge*& nb, bool skip_generators);
  void pin_like(const DequeVertex* from, const DequeVertex* to) {
    if (m_mesh.m_pinned_vertices.count(from->id) != 0) m_mesh.m_pinned_vertices.insert(to->id);
  }
  bool is_pinned(const DequeVertex* v) const { return m_mesh.m_pinned_vertices.count(v->id) != 0; }

  DequeMesh& m_mesh;
  std::set<int>& m_touched;
  const bool m_collect_neighbours;
  const bool m_final_state = m_mesh.m_state == 2;
  const AnalyticalSurfaceData& S;
  const double R;
  DequeHalfedge* A;
  DequeHalfedge* B;
  BandWalk w;
  double a1 = 0.0;
  double b0 = 0.0;
  double g = 1.0;
  double as0 = 0.0;
  double bs0 = 0.0;
  double gap = 0.0;
};

void flag_generator(DequeHalfedge* h) {
  h->generator = true;
  if (h->twin != nullptr) h->twin->generator = true;
}

// The angles of the fronts; Detached when they turn opposite ways round the axis.
Round FaceRegularisation::start() {
  w.binormal = Vec3::cross(S.axis, A->direction()).normalized();
  const double a0 = w.angle(A->origin);
  a1 = forward_far_angle(w, A);
  b0 = backward_far_angle(w, B);
  const double bs = w.angle(B->target_vertex());
  const double dA = cylinder_angle_difference(a0, a1);
  const double dB = cylinder_angle_difference(bs, b0);
  if ((dA < 0) != (dB < 0)) return detach_front();
  g = dA < 0 ? -1.0 : 1.0;
  w.g = g;
  as0 = a0;
  bs0 = bs;
  gap = cylinder_angle_difference(b0, a1) * g;
  return Round::Again;
}

bool FaceRegularisation::run(const DequeFace& F) {
  if (start() == Round::Detached) return true;
  // Each cut takes at least one edge off the face, so a loop never needs more rounds than
  // the face has edges; the bound only guards against a broken loop.
  const int rounds = std::max(F.loop_length(), 0) + 8;
  for (int round = 0;; ++round) {
    if (round > rounds) return false;
    const Round r = step();
    if (r == Round::Finished) break;
    if (r == Round::Detached) return true;
    if (r == Round::Failed) return false;
  }
  collapse_short_generators();
  return true;
}

Round FaceRegularisation::step() {
  // a. Both fronts have reached the generators on the far side.
  if (A->next->generator && B->prev->generator) return Round::Finished;
  // b. Fronts that already face each other across a strip of cylinder faces.
  const bool facing = fronts_facing();
  // c. Both fronts run against one face that is not the other side of this cylinder.
  if (fronts_against_foreign_face()) return detach_front();

  DequeHalfedge* next_A = nullptr;
  DequeHalfedge* next_B = nullptr;
  Round r = Round::Again;
  if (gap * R > kArcTolerance && !facing) {
    r = cut_forward_front(next_A, next_B);
  } else if (gap * R < -kArcTolerance && !facing) {
    r = cut_backward_front(next_A, next_B);
  } else {
    r = join_fronts(next_A, next_B);
  }
  if (r != Round::Again) return r;
  A = next_A;
  B = next_B;
  return A->next == B ? Round::Finished : Round::Again;
}

bool FaceRegularisation::fronts_facing() const {
  if (A->next->generator || B->prev->generator) return false;
  const Vec3 r = KestMath::DirectionToLine(A->origin->position, S);
  const Vec3 t = Vec3::cross(r, S.axis);
  if (Vec3::dot(t, A->next->direction()) * Vec3::dot(t, A->direction()) > 0 &&
      Vec3::dot(t, B->prev->direction()) * Vec3::dot(t, B->direction()) > 0) {
    return A->reaches_across_strip(*B) || A->next->reaches_across_strip(*B->prev);
  }
  return false;
}

bool FaceRegularisation::fronts_against_foreign_face() const {
  const DequeFace* fa = A->face_across();
  const DequeFace* fb = B->face_across();
  if (fa == nullptr || fa != fb) return false;
  const bool coaxial =
      in_range(fa->surface, m_mesh.m_surfaces.size()) &&
      S.is_coaxial_cylinder(m_mesh.m_surfaces[static_cast<std::size_t>(fa->surface)]);
  return !coaxial;
}

// d. The forward front reaches further: cut it at the generatrix of B's far end.
Round FaceRegularisation::cut_forward_front(DequeHalfedge*& next_A, DequeHalfedge*& next_B) {
  if (B->prev->generator) return detach_front();
  if (!is_pinned(B->origin)) m_mesh.snap_rim_vertex(*B, S);
  if (A->prev->generator && cylinder_angle_difference(b0, as0) * g * R > -1e-5) {
    return detach_front();
  }
  const std::optional<Vec3> P = m_mesh.generatrix_point_on_edge(*B->origin, *A, S, w.binormal);
  if (!P) return Round::Failed;
  DequeVertex* N = m_mesh.add_vertex(P->x, P->y, P->z);
  far_from_across(A, *P);
  pin_like(B->origin, N);
  record_touched(A);

  m_mesh.insert_vertex_on_edge(A, N);
  next_A = A->next;
  next_B = B->prev;
  DequeVertex* Q = B->origin;
  int x = -1;
  DequeHalfedge* M = m_mesh.split_face_with_partner(N, A, Q, B, x);
  refresh_normals(N, Q);
  if (M == nullptr) return Round::Failed;
  const Vec3 cut = Q->position - N->position;
  mark_cut(M, x, Q, &cut, true);
  advance_fronts(next_A, next_B, true);
  return resplit_beyond(N) ? Round::Again : Round::Failed;
}

// e. The backward front reaches further: cut it at the generatrix of A's far end.
Round FaceRegularisation::cut_backward_front(DequeHalfedge*& next_A, DequeHalfedge*& next_B) {
  if (A->next->generator) return detach_front();
  DequeVertex* Q = A->next->origin;
  if (!is_pinned(Q)) m_mesh.snap_rim_vertex(*A->next, S);
  if (B->next->generator && cylinder_angle_difference(bs0, a1) * g * R < 1e-5) {
    return detach_front();
  }
  const std::optional<Vec3> P = m_mesh.generatrix_point_on_edge(*Q, *B, S, w.binormal);
  if (!P) return Round::Failed;
  DequeVertex* N = m_mesh.add_vertex(P->x, P->y, P->z);
  far_from_across(B, *P);
  pin_like(Q, N);
  record_touched(B);

  m_mesh.insert_vertex_on_edge(B, N);
  next_A = A->next;
  next_B = B;
  int x = -1;
  DequeHalfedge* M = m_mesh.split_face_with_partner(Q, A, N, B->next, x);
  refresh_normals(Q, N);
  if (M == nullptr) return Round::Failed;
  const Vec3 cut = N->position - Q->position;
  mark_cut(M, x, Q, &cut, false);
  advance_fronts(next_A, next_B, false);
  return resplit_beyond(N) ? Round::Again : Round::Failed;
}

// f. The far ends are level, or the fronts face each other: join them.
Round FaceRegularisation::join_fronts(DequeHalfedge*& next_A, DequeHalfedge*& next_B) {
  if (A->next->generator || B->prev->generator || A->next == B->prev) return detach_front();
  next_A = A->next;
  next_B = B->prev;
  DequeVertex* P = A->next->origin;
  int x = -1;
  DequeHalfedge* M = m_mesh.split_face_with_partner(P, A, B->origin, B, x);
  refresh_normals(P, B->origin);
  if (M == nullptr) return Round::Failed;
  mark_cut(M, x, P, nullptr, false);
  advance_fronts(next_A, next_B, true);
  return Round::Again;
}

// Short generators next to a triangle go, shortest first.
void FaceRegularisation::collapse_short_generators() {
  for (auto& [length, s] : w.short_edges) {
    DequeHalfedge* h = s.halfedge;
    if (m_mesh.is_halfedge_deleted(h) || s.keep == nullptr ||
        m_mesh.is_vertex_id_deleted(s.keep->id)) {
      continue;
    }
    if (on_triangle(*h) || (h->twin != nullptr && on_triangle(*h->twin))) {
      m_mesh.collapse_edge(h, s.keep, true);
    }
  }
}

void FaceRegularisation::refresh_normals(DequeVertex* p, DequeVertex* q) const {
  if (!m_final_state) return;
  p->update_nonplanar_face_normals();
  q->update_nonplanar_face_normals();
}

void FaceRegularisation::record_touched(DequeHalfedge* e) {
  if (m_collect_neighbours) {
    m_mesh.collect_cylinder_neighbours(*e, m_touched);
    return;
  }
  DequeFace* across = e->face_across();
  if (is_cylinder_face(across) && m_mesh.find_surface_frame(across->surface)) {
    m_touched.insert(across->id);
  }
  if (e->face != nullptr) m_mesh.add_partner_neighbour_face(e->face->partner, *e, m_touched);
  if (across != nullptr) m_mesh.add_partner_neighbour_face(across->partner, *e, m_touched);
}

void FaceRegularisation::far_from_across(DequeHalfedge* e, const Vec3& P) {
  DequeFace* across = e->face_across();
  if (across == nullptr || !in_range(across->surface, m_mesh.m_surfaces.size())) return;
  if (distance_to_surface(P, m_mesh.m_surfaces[static_cast<std::size_t>(across->surface)]) >
      kArcTolerance) {
    across->detach_to_free_form_surface(m_mesh);
  }
}

// A non-analytic face beyond the new vertex n has gained an edge: split it again, from the
// half-edge there that ends at n, so that the diagonal runs from n to the opposite corner.
bool FaceRegularisation::resplit_beyond(const DequeVertex* n) {
  DequeHalfedge* out = n->halfedge;
  if (out == nullptr || out->twin == nullptr) return true;
  DequeFace* beyond = out->twin->face;
  if (beyond == nullptr || beyond->surface_type < Cone) return true;
  return m_mesh.split_quad(out->twin) == 0;
}

// A short cut M is recorded with the vertex it keeps; its copy X on the partner face (id x)
// keeps its end when it runs along `cut` and `keep_end_along` is set (its origin when not),
// and gets no record without `cut`. Both are flagged as generators.
void FaceRegularisation::mark_cut(DequeHalfedge* M, int x, DequeVertex* kept, const Vec3* cut,
                                  bool keep_end_along) {
  const double length = M->length();
  if (length <= kArcTolerance) w.record(M, kept, length);
  flag_generator(M);
  if (!in_range(x, m_mesh.m_halfedges.size())) return;
  DequeHalfedge* X = &m_mesh.m_halfedges[static_cast<std::size_t>(x)];
  if (cut != nullptr && length <= kArcTolerance) {
    const bool same_way = Vec3::dot(X->direction(), *cut) >= 0.0;
    w.record(X, same_way == keep_end_along ? X->target_vertex() : X->origin, length);
  }
  flag_generator(X);
}

// The fronts move on to (na, nb), past a generator when `skip_generators`; the far angles
// and the gap follow.
void FaceRegularisation::advance_fronts(DequeHalfedge*& na, DequeHalfedge*& nb,
                                        bool skip_generators) {
  if (skip_generators) {
    if (nb->generator) nb = nb->prev;
    if (na->generator) na = na->next;
  }
  a1 = forward_far_angle(w, na);
  b0 = backward_far_angle(w, nb);
  gap = cylinder_angle_difference(b0, a1) * g;
}

}  // namespace

bool DequeMesh::regularize_cylinder_face(DequeFace& F, std::set<int>& touched,
                                         bool collect_neighbours) {
  if (is_face_deleted(&F)) return true;
  if (!F.has_many_curved_edges()) return true;
  if (!in_range(F.surface, m_surfaces.size())) return false;
  // The record is copied: the fall-backs below may append surfaces.
  const AnalyticalSurfaceData S = m_surfaces[static_cast<std::size_t>(F.surface)];

  DequeHalfedge* A = nullptr;
  DequeHalfedge* B = nullptr;
  if (!F.find_band_start(S, A, B) || F.generator_edge_count() == 0) {
    F.detach_to_free_form_surface(*this);
    return true;
  }
  if (A == nullptr || B == nullptr) return true;
  return FaceRegularisation(*this, S, touched, collect_neighbours, A, B).run(F);
}

}  // namespace KestGeometry
