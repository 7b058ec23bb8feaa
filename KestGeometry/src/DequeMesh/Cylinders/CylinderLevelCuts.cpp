// Level cuts of cylinder faces: every side vertex of a cylindrical face gets a partner at its
// axial level on the opposite side of the face. The cut from a side vertex ends at an
// existing vertex or at a new vertex on the opposite edge; a cut that made a new vertex runs
// on into the face beyond it, so a level line runs around the cylinder until it meets an
// existing vertex.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Cylinders/ReusedBuffer.h"
#include "KestGeometry/src/DequeMesh/Cylinders/SideEdges.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"
#include "foundation/memory/RecyclingAllocator.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Steps of the opposite-edge search before it gives up with its message.
constexpr long kOppositeSearchCap = 100000;
// Loop walks that the search does not cover stop here on a loop that does not close.
constexpr long kLoopWalkCap = 100000;
// Half-edges around one vertex beyond which the re-processing of its faces gives up.
constexpr int kRingLimit = 101;

double dot(const Vec3& a, const Vec3& b) { return Vec3::dot(a, b); }

bool has_live_outgoing(const DequeMesh& mesh, const DequeVertex* v) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (h.origin == v && !mesh.is_halfedge_deleted(&h)) return true;
  }
  return false;
}

// How a step of a level cut lets the pass go on.
enum class Flow {
  Next,      // on to the next step of this cut
  EndChain,  // the chain of cuts from the current side half-edge ends
  Leave,     // the pass ends with the code it recorded
};

// A side half-edge about to be cut from, with the frame of its face: u = n x axis and w the
// unit vector u x n.
struct CutStart {
  DequeHalfedge* d = nullptr;
  Vec3 u;
  Vec3 w;
  Vec3 d0;             // d's origin
  Vec3 dd;             // d's direction
  SideEdgeList sides;  // the pending side half-edges of d's loop
};

// The edge f that the level from d's origin meets, L along f from its origin.
struct OppositeHit {
  DequeHalfedge* f = nullptr;
  double L = 0.0;
};

// The cut ends at T's origin.
struct CutTarget {
  DequeHalfedge* T = nullptr;
  bool from_side_target = false;
  bool new_vertex = false;
};

// The choice between the ends of f and a new vertex on it, when no side target was found.
struct EndChoice {
  double len = 0.0;
  double rest = 0.0;  // len - L
  bool late = false;  // the level lies nearer f's end
  DequeFace* across = nullptr;
  bool across_cylinder = false;
  bool to_origin = false;
  bool to_end = false;
  bool next_pending = false;  // the cut from d is given up for now
  bool make_vertex = false;
};

// The first corner of d's loop between two rim edges (neither a generator), as the edge
// leaving it; null when the loop has none.
DequeHalfedge* first_rim_corner(DequeHalfedge* d) {
  long walk = 0;
  for (DequeHalfedge* p = d->next; p != d && p != nullptr && walk < kLoopWalkCap;
       p = p->next, ++walk) {
    if (!p->generator && p->next != nullptr && !p->next->generator) return p->next;
  }
  return nullptr;
}

// Faces of the ring of `member` (prev-twin from its outgoing half-edge); false when the ring
// has more than kRingLimit half-edges.
bool ring_face_ids(const DequeVertex& member, std::vector<int>& faces) {
  DequeHalfedge* start = member.halfedge;
  DequeHalfedge* h = start;
  int count = 0;
  while (h != nullptr) {
    if (++count > kRingLimit) return false;
    if (h->face != nullptr) faces.push_back(h->face->id);
    if (h->prev == nullptr) break;
    h = h->prev->twin;
    if (h == start) break;
  }
  return true;
}

// One pass of level cuts over the faces of cylinder surface `a`: every pending side half-edge
// starts a chain of cuts that runs on while the cuts make new vertices.
class LevelCutPass {
 public:
  LevelCutPass(DequeMesh& mesh, int a, std::set<int>& follow_up, ContactSurfaceContext* context);

  // The code the pass ends with early; nothing when every side half-edge was handled.
  std::optional<int> run();

 private:
  Flow cut_chain(DequeHalfedge* d);
  CutStart start_cut(DequeHalfedge* d) const;
  Flow find_opposite_edge(const CutStart& s, OppositeHit& hit);
  Flow choose_target(const CutStart& s, const OppositeHit& hit, const Vec3& O, CutTarget& t);
  void choose_on_same_surface(const CutStart& s, const OppositeHit& hit, EndChoice& e,
                              DequeHalfedge*& T) const;
  void prefer_end_across_border(const CutStart& s, const OppositeHit& hit, const Vec3& O,
                                EndChoice& e);
  Flow pull_end_onto_level(const CutStart& s, const OppositeHit& hit, EndChoice& e);
  void snap_to_end(const CutStart& s, const OppositeHit& hit, EndChoice& e,
                   DequeHalfedge*& T) const;
  Flow insert_level_vertex(const OppositeHit& hit, const Vec3& O, CutTarget& t);
  Flow cut_to_target(const CutStart& s, const OppositeHit& hit, const CutTarget& t,
                     DequeHalfedge*& next_d);
  void follow_partner_surfaces(const CutStart& s, const OppositeHit& hit);
  Flow reprocess_around_new_vertex(const OppositeHit& hit, const CutTarget& t);

  int blocking(const CutStart& s, const DequeVertex* v) const {
    return v == nullptr ? 0 : s.sides.blocking_vertex(*v, *s.d, m_M);
  }
  // Circumferential offset of p from q on the cylinder, measured at q.
  double circumferential_offset(const Vec3& p, const Vec3& q) const;
  Flow leave(int code) {
    m_code = code;
    return Flow::Leave;
  }

  DequeMesh& m_mesh;
  const int m_a;
  std::set<int>& m_follow_up;
  ContactSurfaceContext* const m_context;
  const Vec3 m_c;  // the cylinder's axis
  // The axis of the cylinder as the pass starts (its face set is not copied).
  struct Axis {
    Vec3 origin;
    Vec3 axis;
    bool reversed = false;
  };
  const Axis m_cylinder;
  KestMath::Matrix3x3 m_M;
  std::set<int> m_pending;
  int m_code = 0;
};

LevelCutPass::LevelCutPass(DequeMesh& mesh, int a, std::set<int>& follow_up,
                           ContactSurfaceContext* context)
    : m_mesh(mesh),
      m_a(a),
      m_follow_up(follow_up),
      m_context(context),
      m_c(mesh.m_surfaces[static_cast<std::size_t>(a)].axis),
      m_cylinder{mesh.m_surfaces[static_cast<std::size_t>(a)].origin,
                 mesh.m_surfaces[static_cast<std::size_t>(a)].axis,
                 mesh.m_surfaces[static_cast<std::size_t>(a)].reversed} {
  // A surface without a frame gets one built from it (as ensure-frame callers do), so that
  // axial coordinates run along its own axis; a placeholder with an identity rotation would
  // measure along z whatever the axis, and would keep the real frame from being built later.
  // Most surfaces have their frame already: it is looked up once then.
  const auto found = m_mesh.m_surface_frames.find(a);
  if (found != m_mesh.m_surface_frames.end()) {
    m_M = found->second.rotation();
    return;
  }
  m_mesh.add_surface_frame_marked(a);
  m_M = m_mesh.m_surface_frames.at(a).rotation();
}

double LevelCutPass::circumferential_offset(const Vec3& p, const Vec3& q) const {
  const Vec3 r = KestMath::DirectionToLine(q, m_cylinder);
  Vec3 t = Vec3::cross(r, m_c);
  t.normalize();
  return std::fabs(dot(p - q, t));
}

std::optional<int> LevelCutPass::run() {
  std::optional<std::set<int>> collected =
      m_mesh.collect_side_edges(m_mesh.m_surfaces[static_cast<std::size_t>(m_a)]);
  if (!collected) return -1;
  m_pending = std::move(*collected);
  while (!m_pending.empty()) {
    const int id = *m_pending.begin();
    m_pending.erase(m_pending.begin());
    if (m_mesh.is_halfedge_id_deleted(id)) continue;
    if (cut_chain(&m_mesh.m_halfedges[static_cast<std::size_t>(id)]) == Flow::Leave) {
      return m_code;
    }
  }
  return std::nullopt;
}

// Cuts from d; a cut that made a new vertex continues from it into the next face.
Flow LevelCutPass::cut_chain(DequeHalfedge* d) {
  while (d != nullptr) {
    // The re-processing of faces after a cut may have removed the continuing half-edge.
    if (m_mesh.is_halfedge_id_deleted(d->id)) break;
    if (d->face == nullptr || d->face->surface != m_a) break;
    if (d->origin == nullptr || d->next == nullptr || d->prev == nullptr) break;

    const CutStart s = start_cut(d);
    OppositeHit hit;
    Flow flow = find_opposite_edge(s, hit);
    if (flow != Flow::Next) return flow;
    const Vec3 O = hit.f->origin->position + hit.f->direction() * hit.L;

    CutTarget t;
    flow = choose_target(s, hit, O, t);
    if (flow != Flow::Next) return flow;

    DequeHalfedge* next_d = nullptr;
    flow = cut_to_target(s, hit, t, next_d);
    if (flow != Flow::Next) return flow;
    d = next_d;
  }
  return Flow::EndChain;
}

CutStart LevelCutPass::start_cut(DequeHalfedge* d) const {
  CutStart s;
  s.d = d;
  const Vec3 n = d->face->normal;
  s.u = Vec3::cross(n, m_c);
  s.w = Vec3::cross(s.u, n);
  s.w.normalize();
  s.d0 = d->origin->position;
  s.dd = d->direction();

  DequeHalfedge* h = d;
  for (long step = 0; h != nullptr && step < kLoopWalkCap; ++step) {
    if (m_pending.count(h->id) != 0 && h->origin != nullptr) {
      s.sides.entries.push_back(
          {h, h->origin->id, h->direction(), axial_coordinate(m_M, h->origin->position)});
    }
    h = h->next;
    if (h == d) break;
  }
  return s;
}

// The edge of d's loop running against d that the level through d's origin crosses; failing
// that, the one it passes nearest, failing that the first rim corner.
Flow LevelCutPass::find_opposite_edge(const CutStart& s, OppositeHit& hit) {
  DequeHalfedge* d = s.d;
  const Vec3& u = s.u;
  const Vec3& w = s.w;
  DequeHalfedge* fallback = nullptr;
  double fallback_L = 0.0;
  double best_deviation = 1.0;
  const double A = dot(u, u);
  const double B = dot(u, w);
  long steps = 0;
  bool found = false;
  for (DequeHalfedge* g = d->next; g != d; g = g->next) {
    if (++steps > kOppositeSearchCap || g == nullptr) {
      std::cout << " ERROR! INFINITE LOOP IN searchin opposite edge for " << d->id << std::endl;
      return leave(-1);
    }
    const Vec3 dg = g->direction();
    if (!(dot(s.dd, dg) < 0.0) || std::fabs(dot(u, dg)) > 0.9999) continue;
    const Vec3 av = g->origin->position - s.d0;
    const double R = dot(w, dg) * A - dot(u, dg) * B;
    if (std::fabs(R) < 1e-10) continue;
    const double l = (B * dot(av, u) - A * dot(av, w)) / R;
    const double len = g->length();
    if (l > -1e-10 && l <= len) {
      if (g->origin == d->origin || g->target_vertex() == d->origin) return leave(0);
      hit.f = g;
      hit.L = l;
      found = true;
      break;
    }
    const double deviation = std::min(std::fabs(l), std::fabs(len - l));
    if (deviation < best_deviation) {
      best_deviation = deviation;
      fallback = g;
      fallback_L = l;
    }
  }
  if (!found && fallback != nullptr) {
    hit.f = fallback;
    hit.L = fallback_L;
  }
  if (hit.f == nullptr) {
    // No candidate: the first corner between two rim edges.
    hit.f = first_rim_corner(d);
    if (hit.f == nullptr) return leave(DequeMesh::kLevelCutNoTarget);
    hit.L = 0.0;
  }
  return Flow::Next;
}

Flow LevelCutPass::choose_target(const CutStart& s, const OppositeHit& hit, const Vec3& O,
                                 CutTarget& t) {
  DequeHalfedge* f = hit.f;
  t.T = m_mesh.find_side_target(f, m_pending, s.sides, O, *s.d, m_M);
  t.from_side_target = t.T != nullptr;
  if (t.T != nullptr) return Flow::Next;

  EndChoice e;
  e.len = f->length();
  e.rest = e.len - hit.L;
  e.late = hit.L >= e.rest;
  e.across = f->face_across();
  if (e.across != nullptr && e.across->surface == m_a) {
    choose_on_same_surface(s, hit, e, t.T);
  } else {
    prefer_end_across_border(s, hit, O, e);
    if (!e.next_pending && m_context == nullptr && !e.to_origin && !e.to_end) {
      if (pull_end_onto_level(s, hit, e) == Flow::Leave) return Flow::Leave;
    }
    if (!e.next_pending) snap_to_end(s, hit, e, t.T);
  }
  if (e.next_pending) return Flow::EndChain;
  if (e.make_vertex) return insert_level_vertex(hit, O, t);
  return Flow::Next;
}

// f's twin lies on the same cylinder: an end of f where the loop across turns back, else
// by the direction of f's next, else a new vertex on a generator.
void LevelCutPass::choose_on_same_surface(const CutStart& s, const OppositeHit& hit, EndChoice& e,
                                          DequeHalfedge*& T) const {
  DequeHalfedge* d = s.d;
  DequeHalfedge* f = hit.f;
  const double L = hit.L;
  DequeHalfedge* ft = f->twin;
  if (dot(ft->direction(), ft->next->direction()) < -0.99 && !e.late && L < 0.1) {
    if (std::fabs(L) < 1e-5 || blocking(s, f->origin) == -1) T = f;
  } else if (dot(ft->direction(), ft->prev->direction()) < -0.99 && e.rest < L && e.rest < 0.1) {
    if (std::fabs(L - e.len) < 1e-5 || blocking(s, f->target_vertex()) == -1) T = f->next;
  }
  if (T != nullptr) return;
  if (!f->generator) {
    T = (dot(s.dd, f->next->direction()) < 0.0 || f == d->next) ? f->next : f;
  } else if (L < 0.001) {
    T = f;
  } else if (L >= e.len - 0.001) {
    T = f->next;
  } else {
    e.make_vertex = true;
  }
}

// f borders another surface: which end of f the cut prefers from the face across and from
// how near the level passes f's ends.
void LevelCutPass::prefer_end_across_border(const CutStart& s, const OppositeHit& hit,
                                            const Vec3& O, EndChoice& e) {
  DequeHalfedge* d = s.d;
  DequeHalfedge* f = hit.f;
  const double L = hit.L;
  e.to_origin = false;
  e.to_end = e.rest < 0.1;
  e.across_cylinder = is_cylinder_face(e.across);
  const int across_edges = e.across != nullptr ? e.across->loop_length() : 0;
  if (e.across_cylinder && e.across->is_triangle()) {
    e.to_origin = (!e.late && d != f->prev) || d == f->next->next;
    e.to_end = !e.to_origin;
  } else if (f->generator) {
    if (e.across_cylinder && across_edges > 3) {
      e.to_origin = !e.late && L < 0.1;
      if (e.to_origin) e.to_end = false;
    } else if (!e.across_cylinder) {
      e.to_origin = false;
      e.to_end = false;
    }
  } else {
    if (L < 0.005 && !e.late && circumferential_offset(O, f->origin->position) < 0.001) {
      if (d == f->prev && m_mesh.collapse_edge_preferred(f->prev) != 2) {
        e.next_pending = true;
      } else {
        e.to_origin = true;
        e.to_end = false;
      }
    } else {
      e.to_origin = false;
      e.to_end = false;
    }
    if (!e.next_pending &&
        ((e.rest < 0.005 && circumferential_offset(O, f->target_vertex()->position) < 0.001) ||
         d->prev == f->next)) {
      if (d == f->next->next && m_mesh.collapse_edge_preferred(f->next) != 2) {
        e.next_pending = true;
      } else {
        e.to_end = true;
      }
    }
  }
}

// Without contact services and no preferred end: an edge of d's face along the axis is
// collapsed, or the near end of f is pulled onto the level, instead of cutting.
Flow LevelCutPass::pull_end_onto_level(const CutStart& s, const OppositeHit& hit, EndChoice& e) {
  DequeHalfedge* d = s.d;
  DequeHalfedge* f = hit.f;
  if (!f->generator && std::fabs(dot(f->direction(), m_c)) > 0.95) {
    DequeVertex* d_end = d->target_vertex();
    DequeVertex* prev_origin = d->prev->origin;
    if (f == d->next && blocking(s, d_end) == -1 &&
        m_mesh.can_move_vertex_to(*d->origin, d_end->position, 0.001)) {
      if (d->twin != nullptr) m_pending.erase(d->twin->id);
      m_mesh.collapse_edge_keeping(d, d_end);
      e.next_pending = true;
    } else if (f == d->prev->prev && blocking(s, prev_origin) == -1 &&
               m_mesh.can_move_vertex_to(*d->origin, prev_origin->position, 0.001)) {
      if (d->twin != nullptr && d->twin->next != nullptr) {
        m_pending.erase(d->twin->next->id);
      }
      m_mesh.collapse_edge_keeping(d->prev, prev_origin);
      e.next_pending = true;
    } else if (f == d->next) {
      e.to_end = true;
    } else if (f == d->prev->prev) {
      e.to_origin = true;
    } else if (e.late) {
      e.to_end = true;
    } else {
      e.to_origin = true;
    }
  } else if (!f->generator && e.across_cylinder) {
    // Pull the near end of f onto the level instead of cutting.
    DequeHalfedge* collapse = e.late ? f->next : f->prev;
    DequeVertex* kept = e.late ? f->target_vertex() : f->origin;
    const bool adjacent = e.late ? f->next->next == d : f->prev == d;
    if (adjacent && blocking(s, kept) == -1 && m_mesh.collapse_edge_keeping(collapse, kept)) {
      kept->update_nonplanar_face_normals();
      if (!kept->resolve_generators_around(m_mesh, m_context)) return leave(-1);
      e.next_pending = true;
    } else if (e.late) {
      e.to_end = true;
    } else {
      e.to_origin = true;
    }
  }
  return Flow::Next;
}

// The end of f the cut snaps to when it is near or preferred and not blocked; else a new
// vertex on f.
void LevelCutPass::snap_to_end(const CutStart& s, const OppositeHit& hit, EndChoice& e,
                               DequeHalfedge*& T) const {
  DequeHalfedge* d = s.d;
  DequeHalfedge* f = hit.f;
  const double L = hit.L;
  if ((L < 0.001 && f != d->next) || e.to_origin) {
    if (std::fabs(L) < 1e-5 || blocking(s, f->origin) == -1) T = f;
  } else if ((L >= e.len - 0.001 && f != d->prev->prev) || e.to_end) {
    if (std::fabs(L - e.len) < 1e-5 || blocking(s, f->target_vertex()) == -1) T = f->next;
  }
  if (T == nullptr) e.make_vertex = true;
}

Flow LevelCutPass::insert_level_vertex(const OppositeHit& hit, const Vec3& O, CutTarget& t) {
  DequeHalfedge* f = hit.f;
  DequeVertex* v = m_mesh.add_vertex(O.x, O.y, O.z);
  m_mesh.insert_vertex_on_edge_collecting_cylinders(f, v, m_follow_up);
  t.T = f->next;
  t.new_vertex = true;
  DequeFace* beyond = f->face_across();
  if (beyond != nullptr && beyond->surface_type > 2 && f->twin->prev != nullptr) {
    if (m_mesh.split_quad(f->twin->prev) != 0) return leave(-1);
  }
  return Flow::Next;
}

// Cut from d's origin to T's origin; next_d is where the chain goes on.
Flow LevelCutPass::cut_to_target(const CutStart& s, const OppositeHit& hit, const CutTarget& t,
                                 DequeHalfedge*& next_d) {
  DequeHalfedge* d = s.d;
  DequeHalfedge* T = t.T;
  const bool target_pending = m_pending.count(T->id) != 0;
  int partner_cut = -1;
  DequeVertex* cut_end = T->origin;
  DequeHalfedge* cut = m_mesh.split_face_with_partner(d->origin, d->prev, cut_end, T, partner_cut);
  if (cut == nullptr) return leave(-1);
  if (T->prev != nullptr && T->prev->length() < 1e-5) {
    DequeVertex* from = T->prev->origin;
    m_mesh.collapse_edge_onto_origin(T->prev);
    // The far end is dropped once no edge starts at it any more (an open ring can keep
    // some of its edges).
    if (cut_end != from && !has_live_outgoing(m_mesh, cut_end)) m_mesh.remove_vertex(cut_end);
    return Flow::EndChain;
  }
  follow_partner_surfaces(s, hit);
  next_d = T->twin != nullptr ? T->twin->next : nullptr;
  if (target_pending || t.from_side_target) {
    m_pending.erase(T->id);
    return Flow::EndChain;
  }
  if (!t.new_vertex) return Flow::EndChain;
  return reprocess_around_new_vertex(hit, t);
}

// The cylinder surfaces of d's partner face, and of the face beyond the partner of f across
// a generator, need level cuts of their own.
void LevelCutPass::follow_partner_surfaces(const CutStart& s, const OppositeHit& hit) {
  DequeHalfedge* d = s.d;
  if (d->face == nullptr || !in_range(d->face->partner, m_mesh.m_faces.size())) return;
  const DequeFace& partner = m_mesh.m_faces[static_cast<std::size_t>(d->face->partner)];
  if (partner.surface_type != Cylinder) return;
  m_follow_up.insert(partner.surface);
  const DequeHalfedge* ph = m_mesh.partner_halfedge(*hit.f);
  if (ph != nullptr && ph->twin != nullptr && ph->twin->generator &&
      is_cylinder_face(ph->twin->face)) {
    m_follow_up.insert(ph->twin->face->surface);
  }
}

// A new vertex on a rim edge: the faces around it and its copies are processed again; on a
// generator, the chain ends where the vertex touches more than one surface.
Flow LevelCutPass::reprocess_around_new_vertex(const OppositeHit& hit, const CutTarget& t) {
  DequeHalfedge* T = t.T;
  if (hit.f->generator) {
    const int k = T->origin->adjacent_surface_count();
    if (k < 0) return leave(k);
    return k > 1 ? Flow::EndChain : Flow::Next;
  }
  for (DequeVertex* member : m_mesh.partner_group_vertices(*T->origin)) {
    std::vector<int> faces;
    if (!ring_face_ids(*member, faces)) return leave(DequeMesh::kLevelCutRingTooLong);
    for (const int face_id : faces) {
      if (!m_mesh.process_connected_faces(face_id, true)) {
        return leave(DequeMesh::kLevelCutRegulariseFailed);
      }
    }
  }
  const DequeHalfedge* tp = m_mesh.partner_halfedge(*T);
  if (tp != nullptr && tp->twin != nullptr && tp->twin->face != nullptr) {
    if (!m_mesh.process_connected_faces(tp->twin->face->id, true)) {
      return leave(DequeMesh::kLevelCutRegulariseFailed);
    }
  }
  return Flow::Next;
}

// A surface the cuts leave as it is without a frame being made or a vertex moved: no faces,
// or one face that is a simple patch already.
bool has_nothing_to_cut(const DequeMesh& mesh, const BrepSurfaceData& S) {
  if (S.type != Cylinder || S.faces.empty()) return true;
  if (S.faces.size() != 1) return false;
  const int only = *S.faces.begin();
  return in_range(only, mesh.m_faces.size()) &&
         mesh.m_faces[static_cast<std::size_t>(only)].is_simple_cylinder_patch();
}

// What the cuts of a cylinder surface will come to, told before any is made.
enum class CutOutlook : std::uint8_t {
  Unknown,    // anything may happen: the surface takes the whole way
  Untouched,  // no cylinder; or no side half-edge, and its faces stay in one band
  Regrouped,  // no side half-edge; the faces fall into more than one band
};

// Fewer cylinder surfaces are cut one after another without an outlook.
constexpr std::size_t kOutlookSurfaces = 1024;

// A face of an outlook: a live triangle with one or two generators, in loop order.
struct OutlookFace {
  int id = -1;
  bool waiting = true;
  int count = 0;
  const DequeHalfedge* generators[2] = {nullptr, nullptr};
};

// The outlook of surface s as the mesh stands. Only a framed surface of two or more live
// triangles that name s as their surface, each with one or two generators, no edge shorter
// than 1e-10 and no partner face on either side of a generator, gets one: the side-edge
// collection skips triangles, and the regrouping neither collapses, drops nor moves any of
// these faces out of the bands. The first band is grown here as the regrouping grows it.
// Reads only.
CutOutlook cut_outlook(const DequeMesh& mesh, int s) {
  const BrepSurfaceData& S = mesh.m_surfaces[static_cast<std::size_t>(s)];
  if (S.type != Cylinder) return CutOutlook::Untouched;
  if (S.faces.size() < 2) return CutOutlook::Unknown;
  if (mesh.m_surface_frames.find(s) == mesh.m_surface_frames.end()) return CutOutlook::Unknown;
  static thread_local std::vector<OutlookFace> kept_faces;
  static thread_local std::vector<const DequeHalfedge*> kept_stack;
  ReusedBuffer<OutlookFace> face_buffer(kept_faces);
  ReusedBuffer<const DequeHalfedge*> stack_buffer(kept_stack);
  std::vector<OutlookFace>& faces = *face_buffer;
  std::vector<const DequeHalfedge*>& stack = *stack_buffer;
  for (const int id : S.faces) {
    if (!in_range(id, mesh.m_faces.size()) || mesh.is_face_id_deleted(id)) {
      return CutOutlook::Unknown;
    }
    const DequeFace& F = mesh.m_faces[static_cast<std::size_t>(id)];
    if (F.surface != s || F.partner >= 0 || F.first == nullptr) return CutOutlook::Unknown;
    OutlookFace entry;
    entry.id = id;
    const DequeHalfedge* h = F.first;
    for (int k = 0; k < 3; ++k) {
      if (!has_ends(h) || h->length() < 1e-10) return CutOutlook::Unknown;
      if (h->generator) {
        if (entry.count == 2) return CutOutlook::Unknown;
        const DequeHalfedge* t = h->twin;
        if (t != nullptr && t->face != nullptr && t->face->partner >= 0) {
          return CutOutlook::Unknown;
        }
        entry.generators[entry.count++] = h;
      }
      h = h->next;
    }
    if (h != F.first || entry.count == 0) return CutOutlook::Unknown;
    faces.push_back(entry);
  }
  // The first band, from the face of the smallest id across the twins of the generators.
  auto waiting = [&](int id) -> OutlookFace* {
    const auto it = std::lower_bound(faces.begin(), faces.end(), id,
                                     [](const OutlookFace& f, int x) { return f.id < x; });
    return it != faces.end() && it->id == id && it->waiting ? &*it : nullptr;
  };
  auto push_twin = [&](const DequeHalfedge* g) {
    if (g->twin != nullptr) stack.push_back(g->twin);
  };
  std::size_t left = faces.size() - 1;
  faces.front().waiting = false;
  for (int k = 0; k < faces.front().count; ++k) push_twin(faces.front().generators[k]);
  while (!stack.empty()) {
    const DequeHalfedge* D = stack.back();
    stack.pop_back();
    if (D->face == nullptr) continue;
    OutlookFace* entry = waiting(D->face->id);
    if (entry == nullptr) continue;
    entry->waiting = false;
    --left;
    if (entry->count == 2 && (entry->generators[0] == D || entry->generators[1] == D)) {
      push_twin(entry->generators[0] == D ? entry->generators[1] : entry->generators[0]);
    }
  }
  return left == 0 ? CutOutlook::Untouched : CutOutlook::Regrouped;
}

// The outlooks of the surfaces as they stand, worked out on all threads; empty for few
// cylinder surfaces or without a team. Kept for the next mesh (RecyclingAllocator.h).
void work_out_cut_outlooks(const DequeMesh& mesh, KestUtil::RecycledVector<CutOutlook>& outlooks) {
  outlooks.clear();
  if (!KestUtil::parallel_region_has_team()) return;
  std::size_t cylinders = 0;
  for (const BrepSurfaceData& S : mesh.m_surfaces) cylinders += S.type == Cylinder ? 1 : 0;
  if (cylinders < kOutlookSurfaces) return;
  outlooks.assign(mesh.m_surfaces.size(), CutOutlook::Unknown);
  KestUtil::dynamic_for(static_cast<std::ptrdiff_t>(outlooks.size()), 1024, true,
                        [&](std::ptrdiff_t k) {
                          outlooks[static_cast<std::size_t>(k)] =
                              cut_outlook(mesh, static_cast<int>(k));
                        });
}

}  // namespace

int DequeMesh::cut_cylinder_levels(int surface_index, ContactSurfaceContext* context) {
  std::set<int> follow_up;
  std::set<int> done;
  int result = cut_surface_levels(surface_index, follow_up, done, context);
  if (result != 0) return result;
  while (!follow_up.empty()) {
    const std::set<int> pass = follow_up;
    follow_up.clear();
    for (const int index : pass) {
      result = cut_surface_levels(index, follow_up, done, context);
      if (result != 0) return result;
    }
  }
  return regroup_cylinder_faces(done, context) != 0 ? kLevelCutRegroupFailed : 0;
}

bool DequeMesh::cut_all_cylinder_levels() {
  // Surfaces with an outlook are settled without a cut while nothing has changed since it was
  // told: from the first surface that takes the whole way (and may edit its neighbours) on,
  // every surface takes it.
  KestUtil::RecycledVector<CutOutlook> outlooks;
  work_out_cut_outlooks(*this, outlooks);
  bool told = !outlooks.empty();
  for (std::size_t i = 0; i < m_surfaces.size(); ++i) {
    const CutOutlook outlook = told && i < outlooks.size() ? outlooks[i] : CutOutlook::Unknown;
    if (outlook == CutOutlook::Untouched) continue;
    const int s = static_cast<int>(i);
    if (outlook == CutOutlook::Regrouped) {
      // The pass would collect no side half-edge and end with the regrouping alone; of two
      // faces, the first keeps the surface and the second gets a framed copy.
      BrepSurfaceData& S = m_surfaces[i];
      if (S.faces.size() == 2) {
        const int t = add_surface_copy(S);
        const int second = *S.faces.rbegin();
        m_surfaces[static_cast<std::size_t>(t)].faces.insert(S.faces.extract(second));
        m_faces[static_cast<std::size_t>(second)].surface = t;
        add_surface_frame_marked(t);
      } else if (regroup_cylinder_faces(std::set<int>{s}, nullptr) != 0) {
        m_demoted_cylinders.insert(s);
        return false;
      }
      // The bands split off hold faces of s alone, which nothing edits before their turn
      // while the outlooks hold: whether they have anything to cut is told now.
      while (outlooks.size() < m_surfaces.size()) {
        outlooks.push_back(has_nothing_to_cut(*this, m_surfaces[outlooks.size()])
                               ? CutOutlook::Untouched
                               : CutOutlook::Unknown);
      }
      continue;
    }
    if (m_surfaces[i].type != Cylinder) continue;
    // Left as it is, without the pass's sets being made.
    if (has_nothing_to_cut(*this, m_surfaces[i])) continue;
    told = false;
    if (cut_cylinder_levels(s, nullptr) != 0) {
      m_demoted_cylinders.insert(s);
      return false;
    }
  }
  return true;
}

int DequeMesh::opposite_edge_region_pass(int id, ContactSurfaceContext* context) {
  // The level cuts of a touched cylinder surface, entry and all.
  return cut_cylinder_levels(id, context);
}

int DequeMesh::cut_surface_levels(int a, std::set<int>& follow_up, std::set<int>& done,
                                  ContactSurfaceContext* context) {
  if (!in_range(a, m_surfaces.size())) return 0;
  if (has_nothing_to_cut(*this, m_surfaces[static_cast<std::size_t>(a)])) return 0;
  LevelCutPass pass(*this, a, follow_up, context);
  if (const std::optional<int> left = pass.run()) return *left;
  done.insert(a);
  return 0;
}

}  // namespace KestGeometry
