#include "KestGeometry/src/DequeMesh/Planar/CutCrossings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Planar/FacePartitioning.h"
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"

namespace KestGeometry {

using KestMath::Vec2d;

namespace {

bool by_cut_position(const CutCrossing& a, const CutCrossing& b) { return a.s < b.s; }

// Inserts behind every crossing with the same cut position.
void insert_in_cut_order(std::vector<CutCrossing>& crossings, const CutCrossing& c) {
  crossings.insert(std::upper_bound(crossings.begin(), crossings.end(), c, by_cut_position), c);
}

// Next and previous are told apart by id.
bool is_next_of(const DequeHalfedge* candidate, const DequeHalfedge* of) {
  return of->next != nullptr && of->next->id == candidate->id;
}
bool is_prev_of(const DequeHalfedge* candidate, const DequeHalfedge* of) {
  return of->prev != nullptr && of->prev->id == candidate->id;
}

// Two raw crossings next to each other in cut order, with what the resolution rules read of
// them: g on edge G at tg, h on edge H at th; n is the cut direction turned clockwise.
struct CrossingPair {
  CrossingPair(const CutCrossing& g_, const CutCrossing& h_, const Vec2d& n)
      : g(g_),
        h(h_),
        G(g_.edge),
        H(h_.edge),
        tg(g_.t),
        th(h_.t),
        LG(G->length()),
        LH(H->length()),
        dG(G->planar_direction()),
        dH(H->planar_direction()) {
    const double dot_g = Vec2d::dot(dG, n);
    const double dot_h = Vec2d::dot(dH, n);
    h_next_of_g = is_next_of(H, G);
    g_next_of_h = is_next_of(G, H);
    through_strict = dot_g * dot_h > 0.0;  // the boundary passes through the cut
    through = dot_g * dot_h >= 0.0;
    touching = dot_g * dot_h < 0.0;  // the boundary turns back at the cut
  }

  const CutCrossing& g;
  const CutCrossing& h;
  DequeHalfedge* G;
  DequeHalfedge* H;
  double tg;
  double th;
  double LG;
  double LH;
  Vec2d dG;
  Vec2d dH;
  bool h_next_of_g = false;
  bool g_next_of_h = false;
  bool through_strict = false;
  bool through = false;
  bool touching = false;
};

// Resolution of raw crossings at and near vertices, pair by pair. Each rule tells how many
// raw crossings it used up (0: the rule does not apply).
class CrossingResolver {
 public:
  CrossingResolver(const Vec2d& u, const Vec2d& n, double cut_length)
      : m_u(u), m_n(n), m_cut_length(cut_length) {}

  // False when the cut only touches the face where it meets it first and too few crossings
  // are left after that.
  bool resolve(const std::vector<CutCrossing>& raw);

  std::vector<CutCrossing> accepted;  // in cut order

 private:
  std::size_t shared_vertex_rules(const CrossingPair& p);
  std::size_t end_then_start_rule(const CrossingPair& p);
  std::size_t start_then_end_rule(const CrossingPair& p);

  void accept(const CutCrossing& record, DequeHalfedge* edge, double t, double s) {
    insert_in_cut_order(accepted, CutCrossing{edge, t, s, record.is_leaving, -1});
    m_first = false;
  }
  bool last_accepted_leaving() const { return !accepted.empty() && accepted.back().is_leaving; }
  // The s correction of a moved crossing, as a fraction of the cut length.
  double along_cut(double distance) const {
    return m_cut_length > 0.0 ? distance / m_cut_length : 0.0;
  }

  Vec2d m_u;
  Vec2d m_n;
  double m_cut_length;
  bool m_first = true;
};

bool CrossingResolver::resolve(const std::vector<CutCrossing>& raw) {
  std::size_t i = 0;
  while (i < raw.size()) {
    const CutCrossing& g = raw[i];
    if (i + 1 == raw.size()) {  // rule 0
      accept(g, g.edge, g.t, g.s);
      break;
    }
    const CrossingPair p(g, raw[i + 1], m_n);
    const double LG = p.LG;
    const double tg = p.tg;

    // Rule 1: the cut only touches the face where it meets it first.
    if (m_first &&
        ((LG - LG * tg < 0.00099999999 && p.h_next_of_g) ||
         (LG * tg < 0.00099999999 && is_prev_of(p.H, p.G))) &&
        !g.is_leaving && p.h.is_leaving) {
      if (raw.size() - (i + 2) >= 2) {
        i += 2;
        continue;
      }
      return false;
    }
    std::size_t used = shared_vertex_rules(p);
    if (used == 0) used = end_then_start_rule(p);
    if (used == 0) used = start_then_end_rule(p);
    if (used == 0) {
      // Rule 8.
      if (0.0 <= tg && tg <= 1.0) accept(g, p.G, tg, g.s);
      used = 1;
    }
    i += used;
  }
  return true;
}

// Rules 2 to 5: a crossing just past a shared vertex on one of two consecutive edges.
std::size_t CrossingResolver::shared_vertex_rules(const CrossingPair& p) {
  const CutCrossing& g = p.g;
  const CutCrossing& h = p.h;
  const double tg = p.tg;
  const double th = p.th;
  if (th > 1.0 && tg > 0.0 && p.g_next_of_h && p.through_strict) {
    accept(g, p.G, 0.0, g.s);
    return 2;
  }
  if (tg > 1.0 && th > 0.0 && p.h_next_of_g && p.through_strict) {
    accept(h, p.H, 0.0, h.s);
    return 2;
  }
  if (th < 0.0 && tg < 1.0 && p.h_next_of_g && p.through_strict) {
    accept(g, p.G, 1.0, g.s);
    return 2;
  }
  if (tg < 0.0 && th < 1.0 && p.g_next_of_h && p.through_strict) {
    accept(h, p.H, 1.0, h.s);
    return 2;
  }
  return 0;
}

// Rule 6: g at the end of G, h at the start of H.
std::size_t CrossingResolver::end_then_start_rule(const CrossingPair& p) {
  const CutCrossing& g = p.g;
  const CutCrossing& h = p.h;
  DequeHalfedge* G = p.G;
  DequeHalfedge* H = p.H;
  const double tg = p.tg;
  const double th = p.th;
  const double LG = p.LG;
  const double LH = p.LH;
  if (!(LG * tg > LG - 0.001 && LH * th < 0.001)) return 0;
  if (p.h_next_of_g && p.touching) {
    if (last_accepted_leaving()) return 2;
    const double tg_moved = std::max(0.0, 1.0 - 0.00199999998 / LG);
    const double th_moved = std::min(1.0, 0.00199999998 / LH);
    accept(g, G, tg_moved, g.s - along_cut(Vec2d::dot(p.dG, m_u) * (tg - tg_moved) * LG));
    accept(h, H, th_moved, h.s + along_cut(Vec2d::dot(p.dH, m_u) * (th_moved - th) * LH));
    return 2;
  }
  if (p.h_next_of_g && p.through) {
    accept(g, G, 1.0, g.s);
    return 2;
  }
  // H is not G's next.
  if (!G->is_straight_chain_to(*H)) {
    accept(g, G, 1.0, g.s);
    return 1;
  }
  if (!g.is_leaving) {
    accept(h, H, 0.0, h.s);
  } else {
    accept(g, G, 1.0, g.s);
    if (!h.is_leaving) accept(h, H, 0.0, h.s);
  }
  return 2;
}

// Rule 7: g at the start of G, h at the end of H.
std::size_t CrossingResolver::start_then_end_rule(const CrossingPair& p) {
  const CutCrossing& g = p.g;
  const CutCrossing& h = p.h;
  DequeHalfedge* G = p.G;
  DequeHalfedge* H = p.H;
  const double tg = p.tg;
  const double th = p.th;
  const double LG = p.LG;
  const double LH = p.LH;
  if (!(LG * tg < 0.001 && LH * th > LH - 0.001)) return 0;
  if (p.g_next_of_h && p.touching) {
    if (last_accepted_leaving()) return 2;
    const double tg_moved = std::min(1.0, 0.00199999998 / LG);
    const double th_moved = std::max(0.0, 1.0 - 0.00199999998 / LH);
    accept(g, G, tg_moved, g.s + along_cut(Vec2d::dot(p.dG, m_u) * (tg_moved - tg) * LG));
    accept(h, H, th_moved, h.s - along_cut(Vec2d::dot(p.dH, m_u) * (th - th_moved) * LH));
    return 2;
  }
  if (p.g_next_of_h && p.through) {
    accept(g, G, 0.0, g.s);
    return 2;
  }
  // G is not H's next.
  if (!H->is_straight_chain_to(*G)) {
    accept(g, G, 0.0, g.s);
    return 1;
  }
  if (!g.is_leaving) {
    accept(h, H, 1.0, h.s);
  } else {
    accept(g, G, 0.0, g.s);
    if (!h.is_leaving) accept(h, H, 1.0, h.s);
  }
  return 2;
}

// Links the first crossing of every inner loop to that loop's last crossing.
void link_inner_loops(std::vector<CutCrossing>& crossings) {
  std::map<int, std::size_t> first_of_loop;
  for (std::size_t k = 0; k < crossings.size(); ++k) {
    const int loop = crossings[k].edge->origin->mark;
    if (loop < 0) continue;
    const auto known = first_of_loop.find(loop);
    if (known == first_of_loop.end()) {
      first_of_loop.emplace(loop, k);
    } else {
      crossings[known->second].inner_link = static_cast<std::int32_t>(k);
    }
  }
}

}  // namespace

std::vector<CutCrossing> FacePartitioner::raw_cut_crossings(const Vec2d& p0,
                                                            const Vec2d& p1) const {
  const Vec2d D = p1 - p0;
  const double full_length = D.length();
  const Vec2d u_hat = full_length > 0.0 ? D / full_length : D;
  std::vector<CutCrossing> raw;
  for (const Profile2D::EdgeEntry& entry : profile->query_segment(p0, p1)) {
    DequeHalfedge* h = entry.halfedge;
    if (h->face != face || h->origin == nullptr || h->next == nullptr ||
        h->next->origin == nullptr) {
      continue;
    }
    const Vec2d o(h->origin->u, h->origin->v);
    const Vec2d E = Vec2d(h->next->origin->u, h->next->origin->v) - o;
    const double v = D.x * E.y - D.y * E.x;
    if (std::fabs(v) < 1e-10) continue;  // parallel to the cut
    const Vec2d W = o - p0;
    const double s = (W.x * E.y - W.y * E.x) / v;
    const double t = (W.x * D.y - W.y * D.x) / v;
    const double edge_length = E.length();
    if (!(s > -0.001 && -0.001 <= t * edge_length && t * edge_length <= edge_length + 0.001)) {
      continue;
    }
    const Vec2d e_hat = E / edge_length;
    const double c = e_hat.x * u_hat.y - e_hat.y * u_hat.x;
    if (std::fabs(c) < 1e-5) continue;  // nearly parallel
    const bool leaving = orientation_flag ? c >= 0.0 : c < 0.0;
    raw.push_back(CutCrossing{h, t, s, leaving, -1});
  }
  std::stable_sort(raw.begin(), raw.end(), by_cut_position);
  return raw;
}

bool FacePartitioner::find_cut_crossings(const Vec2d& p0, const Vec2d& p1,
                                         std::vector<CutCrossing>& out) const {
  out.clear();
  const Vec2d D = p1 - p0;
  double cut_length = D.length();
  Vec2d u = D;
  if (cut_length < 1e-5) {
    cut_length = 0.0;
  } else {
    u = D / cut_length;
  }
  const Vec2d n(u.y, -u.x);  // the cut direction turned clockwise

  CrossingResolver resolver(u, n, cut_length);
  if (!resolver.resolve(raw_cut_crossings(p0, p1))) return false;
  out = resolver.accepted;
  link_inner_loops(out);
  return true;
}

}  // namespace KestGeometry
