// Near-coincident corners of two contact faces moved onto each other before the edges are
// intersected.

#include <map>
#include <optional>

#include "KestGeometry/src/BodyContact/CellGrid2D.h"
#include "KestGeometry/src/BodyContact/PlanarImprint.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

// Bounds the turn around a vertex, so a ring with broken links ends the walk instead of looping
// for ever.
constexpr int kRingCap = 10000;
// Twice the farthest snap (0.00499999995), in planar units.
constexpr double kSnapReach = 0.01;

KestMath::Vec2d planar(const DequeVertex& v) { return {v.u, v.v}; }

// Every live member of x's partner group takes y's position and planar coordinates.
void move_group_onto(DequeVertex& x, const DequeVertex& y, DequeMesh& mesh) {
  // Only coordinates are written; the vertices stay separate in the mesh. Moving one member alone
  // would leave its partners behind at the old place.
  const Vec3 p = y.position;
  const double u = y.u;
  const double v = y.v;
  for (DequeVertex* member : mesh.partner_group_vertices(x)) {
    member->position = p;
    member->u = u;
    member->v = v;
  }
}

struct FanSummary {
  bool reaches = false;  // some far end is the watched vertex
  bool near = false;     // the watched vertex lies within 0.00099999999 of a far end
  int surface = -1;      // common surface of the faces, -1 when they differ (or none)
};

// The outgoing half-edges of start's origin other than start (prev, then twin).
FanSummary summarise_fan(DequeHalfedge* start, const DequeVertex& watched) {
  FanSummary s;
  std::optional<int> surface;
  bool mixed = false;
  // The previous half-edge ends at this corner, so its twin leaves from it; repeating the step
  // turns around the corner. The turn ends back at start, at a missing twin or prev, or at the
  // cap. The far end and face of start itself are not part of the summary.
  DequeHalfedge* e = start->prev != nullptr ? start->prev->twin : nullptr;
  for (int steps = 0; e != nullptr && e != start && steps < kRingCap; ++steps) {
    const DequeVertex* far = e->target_vertex();
    if (far != nullptr) {
      if (far->id == watched.id) s.reaches = true;
      if ((far->position - watched.position).length() < 0.00099999999) s.near = true;
    }
    if (e->face != nullptr) {
      if (!surface) {
        surface = e->face->surface;
      } else if (*surface != e->face->surface) {
        mixed = true;
      }
    }
    e = e->prev != nullptr ? e->prev->twin : nullptr;
  }
  s.surface = (mixed || !surface) ? -1 : *surface;
  return s;
}

bool is_cylinder_cap_edge(const DequeHalfedge* h) {
  if (h == nullptr || !is_cylinder_face(h->face) || h->next == nullptr || h->prev == nullptr) {
    return false;
  }
  // Both neighbours must be generators running against each other, up one side of the cylinder and
  // down the other; that leaves this edge as the one joining them at an end.
  return h->next->generator && h->prev->generator &&
         Vec3::dot(h->prev->direction(), h->next->direction()) < 0.0;
}

int surface_type_of(const DequeMesh& mesh, int surface) {
  const BrepSurfaceData* s = mesh.surface_at(surface);
  return s != nullptr ? static_cast<int>(s->type) : -1;
}

struct LoopMatch {
  DequeHalfedge* halfedge = nullptr;
  double distance = 0.0;
};

// Keyed by grid vertex id, so each grid vertex is paired with at most one vertex of the loop, the
// closest; on equal distance the first met stays. With loop vertices 0.004 and 0.001 away from the
// same grid vertex, only the second is kept. The matches are complete before anything moves.
std::map<int, LoopMatch> match_loop_vertices(DequeHalfedge* loop, const CellGrid2D& grid,
                                             DequeMesh& mesh) {
  std::map<int, LoopMatch> matches;
  auto point_of = [&mesh](int id) { return planar(mesh.m_vertices[static_cast<std::size_t>(id)]); };
  walk_loop(loop, DequeFace::kLoopWalkCap, [&](DequeHalfedge& h) {
    if (h.origin == nullptr) return;
    const CellGrid2D::Match m = grid.nearest(planar(*h.origin), point_of);
    if (m.id < 0) return;
    auto it = matches.find(m.id);
    if (it == matches.end()) {
      matches[m.id] = {&h, m.distance};
    } else if (m.distance < it->second.distance) {
      it->second = {&h, m.distance};
    }
  });
  return matches;
}

bool snap_loop_vertices(DequeHalfedge* loop, const CellGrid2D& grid, DequeMesh& mesh,
                        int grid_face_id) {
  for (const auto& [id, match] : match_loop_vertices(loop, grid, mesh)) {
    DequeVertex& gv = mesh.m_vertices[static_cast<std::size_t>(id)];
    DequeHalfedge* g = gv.find_outgoing_on_face(grid_face_id);
    // The vertex may have no outgoing half-edge on the grid's face, and then there is no corner to
    // compare.
    if (g == nullptr) continue;
    DequeHalfedge* m = match.halfedge;
    if (!g->origin->ring_closes_within(kRingCap) || m->origin == nullptr ||
        !m->origin->ring_closes_within(kRingCap)) {
      return false;
    }
    const int d = choose_snap_direction(g, m, mesh, match.distance);
    // 2 ends this loop at once and still counts as success: its remaining matches are dropped. An
    // answer of -1 only leaves this pair alone and goes on to the next.
    if (d == 2) return true;
    if (d == 0) move_group_onto(*m->origin, *g->origin, mesh);
    if (d == 1) move_group_onto(*g->origin, *m->origin, mesh);
  }
  return true;
}

}  // namespace

// Answers 0 to move m's vertex onto g's, 1 for the opposite, 2 when there is nothing to move and
// the loop is finished, and -1 to leave the pair as it is. This is more than a query: when edges
// join the two partner groups, it collapses them.
int choose_snap_direction(DequeHalfedge* g, DequeHalfedge* m, DequeMesh& mesh, double x) {
  if (g == nullptr || m == nullptr || g->origin == nullptr || m->origin == nullptr ||
      x > 0.00499999995) {
    return -1;
  }
  std::vector<DequeHalfedge*> edges = mesh.halfedges_between_groups(*g->origin, *m->origin);
  if (edges.empty()) {
    const FanSummary fg = summarise_fan(g, *m->origin);
    if (fg.reaches) return 2;
    const FanSummary fm = summarise_fan(m, *g->origin);
    if (fm.reaches) return -1;
    // If only one corner has a neighbour almost on the other vertex, that corner stays and the
    // other vertex moves onto it. If both have one, neither moves.
    if (fg.near) return fm.near ? -1 : 0;
    if (fm.near) return 1;
    const int bG = fg.surface;
    const int bM = fm.surface;
    if (bG > 0 && bM > 0) {
      // Edges of two facing loops that coincide run against each other, with a dot product near
      // -1. The wide limit holds only if neither tested pair is above -0.9. At x = 0.003, products
      // of -1 and -1 allow the snap, while one of -0.5 lowers the limit to 0.002 and refuses it.
      double t = 0.00499999995;
      if (m->prev != nullptr && Vec3::dot(m->prev->direction(), g->direction()) > -0.9) {
        t = 0.00199999998;
      } else if (g->prev != nullptr && Vec3::dot(m->direction(), g->prev->direction()) > -0.9) {
        t = 0.00199999998;
      }
      if (x > t) return -1;
      // A corner on a cylinder stays put when the other is not on one; otherwise the grid's vertex
      // is the one that stays.
      return (surface_type_of(mesh, bM) == Cylinder && surface_type_of(mesh, bG) != Cylinder) ? 1
                                                                                              : 0;
    }
    if (x > 0.00199999998) return -1;
    // A corner with no common surface around it stays, and one lying on a single surface moves to
    // it.
    return (bM < 0 && bG >= 0) ? 1 : 0;
  }
  int answer = -1;
  for (DequeHalfedge* e : edges) {
    // Collapsing one edge of the list can delete others in it, so each is checked again just
    // before use.
    if (mesh.is_halfedge_deleted(e)) continue;
    if (is_cylinder_cap_edge(e) || is_cylinder_cap_edge(e->twin)) return -1;
    const int r = mesh.collapse_edge_preferred(e);
    // Read after the collapse: if both half-edges now start at the same vertex, no move is left
    // for the caller.
    const bool joined = g->origin == m->origin;
    if (r == 0) {
      answer = joined ? 2 : 0;
    } else if (r == 1) {
      answer = joined ? 2 : 1;
    } else {
      return -1;
    }
  }
  return answer;
}

bool snap_coincident_vertices(const ImprintFaceSide& a, const ImprintFaceSide& b, DequeMesh& mesh) {
  // The face with the smaller outer box goes into the grid, and a does on a tie. With areas 4 for
  // a and 9 for b, a fills the grid and b's loops are walked.
  const bool grid_on_a = !(a.outer_loop_box().area() > b.outer_loop_box().area());
  const ImprintFaceSide& gs = grid_on_a ? a : b;
  const ImprintFaceSide& ms = grid_on_a ? b : a;
  CellGrid2D grid(gs.outer_loop_box(), 0.005);
  grid.insert_face_vertices(*gs.face());
  if (!snap_loop_vertices(ms.face()->first, grid, mesh, gs.face_id())) return false;
  if (ms.state() != nullptr) {
    // The kept loops near the grid's face, found without a scan.
    std::vector<DequeHalfedge*> near;
    for (const std::size_t i : ms.inner_loops_near(gs.outer_loop_box(), kSnapReach)) {
      near.push_back(ms.face()->inner_loops[i]);
    }
    for (DequeHalfedge* h : near) {
      if (!snap_loop_vertices(h, grid, mesh, gs.face_id())) return false;
    }
    return true;
  }
  // A copy, because snapping can collapse edges and so edit the face while its holes are being
  // gone through.
  const std::vector<DequeHalfedge*> inner = ms.face()->inner_loops;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    // A hole farther from the grid's face than any snap reaches moves nothing.
    if (i < ms.inner_loops().size() &&
        gs.outer_loop_box().apart_from(ms.inner_loop_box(i), kSnapReach)) {
      continue;
    }
    if (!snap_loop_vertices(inner[i], grid, mesh, gs.face_id())) return false;
  }
  return true;
}

}  // namespace KestGeometry
