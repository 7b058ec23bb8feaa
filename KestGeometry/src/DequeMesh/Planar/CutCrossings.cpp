#include "KestGeometry/src/DequeMesh/Planar/CutCrossings.h"

#include <algorithm>
#include <cmath>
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

}  // namespace

bool FacePartitioner::find_cut_crossings(const Vec2d& p0, const Vec2d& p1,
                                         std::vector<CutCrossing>& out) const {
  out.clear();
  const Vec2d D = p1 - p0;
  const double full_length = D.length();
  double cut_length = full_length;
  Vec2d u = D;
  if (cut_length < 1e-5) {
    cut_length = 0.0;
  } else {
    u = D / cut_length;
  }
  const Vec2d n(u.y, -u.x);  // the cut direction turned clockwise
  const Vec2d u_hat = full_length > 0.0 ? D / full_length : D;
  // The s correction of a moved crossing, as a fraction of the cut length.
  auto along_cut = [&](double distance) { return cut_length > 0.0 ? distance / cut_length : 0.0; };

  // Raw crossings with the edges of this face near the cut, in cut order.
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

  // Resolution of crossings at and near vertices, pair by pair.
  std::vector<CutCrossing> accepted;
  bool first = true;
  auto accept = [&](const CutCrossing& record, DequeHalfedge* edge, double t, double s) {
    insert_in_cut_order(accepted, CutCrossing{edge, t, s, record.is_leaving, -1});
    first = false;
  };
  auto last_accepted_leaving = [&]() { return !accepted.empty() && accepted.back().is_leaving; };

  std::size_t i = 0;
  while (i < raw.size()) {
    const CutCrossing& g = raw[i];
    if (i + 1 == raw.size()) {  // rule 0
      accept(g, g.edge, g.t, g.s);
      break;
    }
    const CutCrossing& h = raw[i + 1];
    DequeHalfedge* G = g.edge;
    DequeHalfedge* H = h.edge;
    const double tg = g.t;
    const double th = h.t;
    const double LG = G->length();
    const double LH = H->length();
    const Vec2d dG = G->planar_direction();
    const Vec2d dH = H->planar_direction();
    const double dot_g = Vec2d::dot(dG, n);
    const double dot_h = Vec2d::dot(dH, n);
    const bool h_next_of_g = is_next_of(H, G);
    const bool g_next_of_h = is_next_of(G, H);
    const bool through_strict = dot_g * dot_h > 0.0;  // the boundary passes through the cut
    const bool through = dot_g * dot_h >= 0.0;
    const bool touching = dot_g * dot_h < 0.0;  // the boundary turns back at the cut

    // Rule 1: the cut only touches the face where it meets it first.
    if (first &&
        ((LG - LG * tg < 0.00099999999 && h_next_of_g) ||
         (LG * tg < 0.00099999999 && is_prev_of(H, G))) &&
        !g.is_leaving && h.is_leaving) {
      if (raw.size() - (i + 2) >= 2) {
        i += 2;
        continue;
      }
      return false;
    }
    // Rules 2 to 5: a crossing just past a shared vertex on one of two consecutive edges.
    if (th > 1.0 && tg > 0.0 && g_next_of_h && through_strict) {
      accept(g, G, 0.0, g.s);
      i += 2;
      continue;
    }
    if (tg > 1.0 && th > 0.0 && h_next_of_g && through_strict) {
      accept(h, H, 0.0, h.s);
      i += 2;
      continue;
    }
    if (th < 0.0 && tg < 1.0 && h_next_of_g && through_strict) {
      accept(g, G, 1.0, g.s);
      i += 2;
      continue;
    }
    if (tg < 0.0 && th < 1.0 && g_next_of_h && through_strict) {
      accept(h, H, 1.0, h.s);
      i += 2;
      continue;
    }
    // Rule 6: g at the end of G, h at the start of H.
    if (LG * tg > LG - 0.001 && LH * th < 0.001) {
      if (h_next_of_g && touching) {
        if (last_accepted_leaving()) {
          i += 2;
          continue;
        }
        const double tg_moved = std::max(0.0, 1.0 - 0.00199999998 / LG);
        const double th_moved = std::min(1.0, 0.00199999998 / LH);
        accept(g, G, tg_moved, g.s - along_cut(Vec2d::dot(dG, u) * (tg - tg_moved) * LG));
        accept(h, H, th_moved, h.s + along_cut(Vec2d::dot(dH, u) * (th_moved - th) * LH));
        i += 2;
        continue;
      }
      if (h_next_of_g && through) {
        accept(g, G, 1.0, g.s);
        i += 2;
        continue;
      }
      // H is not G's next.
      if (!G->is_straight_chain_to(*H)) {
        accept(g, G, 1.0, g.s);
        i += 1;
        continue;
      }
      if (!g.is_leaving) {
        accept(h, H, 0.0, h.s);
      } else {
        accept(g, G, 1.0, g.s);
        if (!h.is_leaving) accept(h, H, 0.0, h.s);
      }
      i += 2;
      continue;
    }
    // Rule 7: g at the start of G, h at the end of H.
    if (LG * tg < 0.001 && LH * th > LH - 0.001) {
      if (g_next_of_h && touching) {
        if (last_accepted_leaving()) {
          i += 2;
          continue;
        }
        const double tg_moved = std::min(1.0, 0.00199999998 / LG);
        const double th_moved = std::max(0.0, 1.0 - 0.00199999998 / LH);
        accept(g, G, tg_moved, g.s + along_cut(Vec2d::dot(dG, u) * (tg_moved - tg) * LG));
        accept(h, H, th_moved, h.s - along_cut(Vec2d::dot(dH, u) * (th - th_moved) * LH));
        i += 2;
        continue;
      }
      if (g_next_of_h && through) {
        accept(g, G, 0.0, g.s);
        i += 2;
        continue;
      }
      // G is not H's next.
      if (!H->is_straight_chain_to(*G)) {
        accept(g, G, 0.0, g.s);
        i += 1;
        continue;
      }
      if (!g.is_leaving) {
        accept(h, H, 1.0, h.s);
      } else {
        accept(g, G, 0.0, g.s);
        if (!h.is_leaving) accept(h, H, 1.0, h.s);
      }
      i += 2;
      continue;
    }
    // Rule 8.
    if (0.0 <= tg && tg <= 1.0) accept(g, G, tg, g.s);
    i += 1;
  }

  // Link the first crossing of every inner loop to that loop's last crossing.
  out = accepted;
  std::map<int, std::size_t> first_of_loop;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const int loop = out[k].edge->origin->mark;
    if (loop < 0) continue;
    const auto known = first_of_loop.find(loop);
    if (known == first_of_loop.end()) {
      first_of_loop.emplace(loop, k);
    } else {
      out[known->second].inner_link = static_cast<std::int32_t>(k);
    }
  }
  return true;
}

}  // namespace KestGeometry
