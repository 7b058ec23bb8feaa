/*
 * Fills a closed polygon with triangles by dynamic programming over spans of consecutive points.
 * Two-edge spans are seeded first, then longer spans are solved in order of length, each choosing
 * its apex from the weights of shorter spans in the shared tables. The triangles are read back
 * recursively from the stored apexes. The result is accepted only if the triangle edges and
 * polygon edges pair up exactly, and the loop entry point then turns polygon positions into mesh
 * vertex ids.
 */
#include "KestGeometry/src/NewRepairing/PolygonTriangulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KestGeometry {

namespace {

// A triangle without area has a zero cross product, so the division yields NaN components, which
// fold_term skips.
Vec3 unit_triangle_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 n = Vec3::cross(b - a, c - a);
  return n / n.length();
}

// max(0, 2 - angle to a, 2 - angle to b); a term without a number is skipped. The angle is
// monotonic in the dot product, so one arc cosine of the larger dot product serves both.
double fold_term(const Vec3& s, const Vec3& a, const Vec3& b) {
  const double da = Vec3::dot(s, a);
  const double db = Vec3::dot(s, b);
  double d;
  // NaN is sorted out by hand because std::max would return either argument depending on their
  // order.
  if (std::isnan(da)) {
    if (std::isnan(db)) return 0.0;
    d = db;
  } else {
    d = std::isnan(db) ? da : std::max(da, db);
  }
  // The clamp keeps a dot product rounded slightly past 1 from turning the arc cosine into NaN.
  // Dot products 0 and -1 give d = 0, an angle of about 1.571 and a term of about 0.429.
  return std::max(0.0, 2.0 - std::acos(std::clamp(d, -1.0, 1.0)));
}

// Both directions of an edge share one key, with the smaller index in the upper 32 bits: (5, 2)
// and (2, 5) both give 2 * 2^32 + 5 = 8589934597.
std::int64_t edge_key(int a, int b) {
  const auto lo = static_cast<std::uint32_t>(std::min(a, b));
  const auto hi = static_cast<std::uint32_t>(std::max(a, b));
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(lo) << 32) | hi);
}

// Enters record r's edge: waits for a partner, pairs with the waiting one, or counts a further
// use. False when the edge was not known and `known_only` is set.
bool enter_edge(std::int64_t key, int r, std::vector<EdgePairRecord>& records,
                std::map<std::int64_t, int>& states, bool known_only) {
  const auto found = states.find(key);
  if (found == states.end()) {
    if (known_only) return false;
    states.emplace(key, r);
    return true;
  }
  // A state of zero or more is the record still waiting; -1 means paired, and lower values count
  // extra uses. A third record on an edge therefore keeps twin -1, which makes the closing test
  // fail.
  if (found->second >= 0) {
    const int waiting = found->second;
    records[static_cast<std::size_t>(waiting)].twin = r;
    records[static_cast<std::size_t>(r)].twin = waiting;
    found->second = -1;
  } else {
    --found->second;
  }
  return true;
}

}  // namespace

void seed_triangle_weights(const std::vector<Vec3>& points, const std::vector<Vec3>& normals,
                           SpanTables& tables) {
  const std::size_t m = points.size();
  // A two-edge span is a single triangle. Its apex entry keeps the initial 0, which can never lie
  // strictly between i and i + 2, so readers must supply i + 1 themselves.
  for (std::size_t i = 0; i + 2 < m; ++i) {
    const Vec3 c = Vec3::cross(points[i + 1] - points[i], points[i + 2] - points[i]);
    const Vec3 s = c / c.length();
    tables.set(i, i + 2, SpanWeight{fold_term(s, normals[i], normals[i + 1]), c.length() / 2.0},
               tables.O(i, i + 2));
  }
}

SpanSplit best_polygon_split(std::size_t i, std::size_t j, const std::vector<Vec3>& points,
                             const std::vector<Vec3>& normals, SpanTables& tables) {
  constexpr double kMax = std::numeric_limits<double>::max();
  SpanSplit best{kMax, kMax, -1};
  // The product overflows to infinity, so any finite candidate beats it. A span left without an
  // apex keeps these maxima, and a longer span built on it also weighs infinity and is never
  // chosen.
  double best_weight = best.fold * best.area;
  // Normal of the triangle resting on chord (a, b) inside an already solved span. A stored value
  // outside the span gives NaN, so that side adds nothing to the fold.
  auto apex_normal = [&](std::size_t a, std::size_t b, std::int64_t stored) -> Vec3 {
    if (stored <= static_cast<std::int64_t>(a) || stored >= static_cast<std::int64_t>(b)) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      return Vec3(nan, nan, nan);
    }
    const auto apex = static_cast<std::size_t>(stored);
    return unit_triangle_normal(points[a], points[apex], points[b]);
  };
  const Vec3& pi = points[i];
  const Vec3 ij = points[j] - pi;
  for (std::size_t k = i + 1; k < j; ++k) {
    const SpanWeight& left = tables.W(i, k);
    const SpanWeight& right = tables.W_ending(k, j);
    const Vec3 c = Vec3::cross(points[k] - pi, ij);
    const double length = c.length();
    const double area = left.area + right.area + length / 2.0;
    // The candidate's own fold only raises its weight: one that cannot win without it is
    // passed over before the normals are made.
    if (!(std::max(left.fold, right.fold) * area < best_weight)) continue;
    // Across chord (i, k) lies the mesh face if the chord is a polygon edge, the seeded triangle
    // if it spans two edges, and otherwise the triangle at the stored apex.
    const Vec3 nl = k == i + 1   ? normals[i]
                    : k == i + 2 ? apex_normal(i, k, static_cast<std::int64_t>(i + 1))
                                 : apex_normal(i, k, tables.O(i, k));
    const Vec3 nr = j == k + 1   ? normals[k]
                    : j == k + 2 ? apex_normal(k, j, static_cast<std::int64_t>(k + 1))
                                 : apex_normal(k, j, tables.O_ending(k, j));
    const Vec3 s = c / length;
    const double t = fold_term(s, nl, nr);
    const double fold = std::max({left.fold, right.fold, t});
    // The strict comparison keeps the lowest k among equal weights.
    if (fold * area < best_weight) {
      best = SpanSplit{fold, area, static_cast<std::int64_t>(k)};
      best_weight = best.fold * best.area;
    }
  }
  return best;
}

// Emits the left part, the span's own triangle, then the right part. Span (0, 3) with apex 1 gives
// (0, 1, 3) and then (1, 2, 3) from span (1, 3).
void emit_polygon_triangles(std::size_t i, std::size_t j, SpanTables& tables,
                            std::vector<PolygonTriangle>& triangles) {
  if (j == i + 2) {
    triangles.push_back({static_cast<int>(i), static_cast<int>(i + 1), static_cast<int>(j)});
    return;
  }
  const std::int64_t apex = tables.O(i, j);
  // A span whose every candidate was unusable has no apex; it is left open and the closing
  // test rejects the result.
  if (apex <= static_cast<std::int64_t>(i) || apex >= static_cast<std::int64_t>(j)) return;
  const auto k = static_cast<std::size_t>(apex);
  if (k > i + 1) emit_polygon_triangles(i, k, tables, triangles);
  triangles.push_back({static_cast<int>(i), static_cast<int>(k), static_cast<int>(j)});
  if (j > k + 1) emit_polygon_triangles(k, j, tables, triangles);
}

void pair_triangle_edges(const std::vector<PolygonTriangle>& triangles,
                         std::vector<EdgePairRecord>& records,
                         std::map<std::int64_t, int>& edge_states) {
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    for (int c = 0; c < 3; ++c) {
      // Corner c of triangle t owns record 3t + c, for the edge to the next corner; for t = 2 and
      // c = 2 that is record 8, whose next is 6. The caller must have sized the records.
      const int r = static_cast<int>(3 * t) + c;
      const int a = triangles[t][static_cast<std::size_t>(c)];
      const int b = triangles[t][static_cast<std::size_t>((c + 1) % 3)];
      records[static_cast<std::size_t>(r)].origin = a;
      records[static_cast<std::size_t>(r)].next = static_cast<int>(3 * t) + (c + 1) % 3;
      enter_edge(edge_key(a, b), r, records, edge_states, false);
    }
  }
}

void pair_polygon_edges(std::size_t n, std::size_t triangle_count,
                        std::vector<EdgePairRecord>& records,
                        std::map<std::int64_t, int>& edge_states) {
  const std::size_t base = 3 * triangle_count;
  for (std::size_t b = 0; b < n; ++b) {
    const int r = static_cast<int>(base + b);
    records[static_cast<std::size_t>(r)].origin = static_cast<int>(b);
    records[static_cast<std::size_t>(r)].next = static_cast<int>(base + (b + 1) % n);
    const std::int64_t key = edge_key(static_cast<int>(b), static_cast<int>((b + 1) % n));
    // A polygon edge that no triangle uses ends the pairing at once; its record keeps twin -1,
    // which is enough to fail the closing test.
    if (!enter_edge(key, r, records, edge_states, true)) return;
  }
}

// For a quad split into (0, 1, 3) and (1, 2, 3) there are 6 + 4 records: the two uses of edge 1-3
// pair with each other, and the other four pair with the polygon edges.
bool is_closed_triangulation(std::size_t n, const std::vector<PolygonTriangle>& triangles) {
  std::vector<EdgePairRecord> records(3 * triangles.size() + n);
  std::map<std::int64_t, int> states;
  pair_triangle_edges(triangles, records, states);
  pair_polygon_edges(n, triangles.size(), records, states);
  return std::all_of(records.begin(), records.end(),
                     [](const EdgePairRecord& r) { return r.twin >= 0; });
}

// Triangles are appended without clearing, and the closing test reads the whole vector, so it must
// come in empty.
bool triangulate_boundary_polygon(std::vector<Vec3> points, std::vector<Vec3> normals,
                                  std::vector<PolygonTriangle>& triangles) {
  const std::size_t n = points.size();
  if (n < 3 || normals.size() != n) return false;
  points.push_back(points[0]);
  normals.push_back(normals[0]);
  const std::size_t m = n + 1;
  SpanTables tables(m);
  seed_triangle_weights(points, normals, tables);
  if (n >= 4) {
    // Shorter spans must be finished first, since each split reads them. For n = 5, L = 3 solves
    // (0, 3) and (1, 4), then L = 4 solves (0, 4). A triangle needs no pass here, as (0, 2) is
    // already seeded.
    for (std::size_t L = 3; L + 2 <= m; ++L) {
      for (std::size_t i = 0; i + L + 2 <= m; ++i) {
        const SpanSplit best = best_polygon_split(i, i + L, points, normals, tables);
        tables.set(i, i + L, SpanWeight{best.fold, best.area}, best.apex);
      }
    }
  }
  // The root span leaves the edge from n - 1 back to 0 as its open side, so no emitted index
  // reaches the repeated point at n.
  emit_polygon_triangles(0, n - 1, tables, triangles);
  points.pop_back();
  normals.pop_back();
  return is_closed_triangulation(n, triangles);
}

std::vector<PolygonTriangle> triangulate_boundary_loop(const DequeHalfedge* h,
                                                       std::size_t halfedge_count) {
  std::vector<Vec3> points;
  std::vector<Vec3> normals;
  std::vector<int> vertex_ids;
  if (h == nullptr) return {};
  const DequeHalfedge* s = h;
  do {
    // The size limit ends a next chain that never returns to h; a loop of exactly halfedge_count
    // entries still passes.
    if (s->origin == nullptr || s->next == nullptr || s->twin == nullptr ||
        s->twin->face == nullptr || points.size() >= halfedge_count) {
      return {};
    }
    points.push_back(s->origin->position);
    normals.push_back(s->twin->face->normal);
    vertex_ids.push_back(s->origin->id);
    s = s->next;
  } while (s != h);
  std::vector<PolygonTriangle> triangles;
  if (!triangulate_boundary_polygon(points, normals, triangles)) return {};
  // Pairing was done on loop positions, so a vertex the loop visits twice counts as two separate
  // corners until this step. With ids {12, 7, 30}, (0, 1, 2) becomes (12, 7, 30).
  for (PolygonTriangle& t : triangles) {
    for (int& index : t) index = vertex_ids[static_cast<std::size_t>(index)];
  }
  return triangles;
}

}  // namespace KestGeometry
