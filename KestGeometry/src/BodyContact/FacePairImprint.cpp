#include "KestGeometry/src/BodyContact/FacePairImprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "KestGeometry/src/BodyContact/FaceLoopState.h"
#include "KestGeometry/src/BodyContact/LoopChecks.h"
#include "KestGeometry/src/BodyContact/OuterLoopCache.h"
#include "KestGeometry/src/BodyContact/PlanarImprint.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/src/BodyContact/SyncedFaceLoops.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"

namespace KestGeometry {

namespace {

constexpr int kRingCap = 10000;
constexpr std::size_t kLoopCap = DequeFace::kLoopWalkCap;
constexpr double kOnPlane = 0.00099999999;
// Outer-loop boxes further apart than this in the pair's plane meet nowhere.
constexpr double kApartSlack = 0.01;

// The end the grid reads: the twin's origin, else the next's origin.
const DequeVertex* grid_end(const DequeHalfedge& h) {
  if (h.twin != nullptr && h.twin->origin != nullptr) return h.twin->origin;
  if (h.next != nullptr && h.next->origin != nullptr) return h.next->origin;
  return nullptr;
}

// Everything the crossing test and the grid read of one loop edge.
struct CachedEdge {
  const DequeHalfedge* h = nullptr;
  const DequeHalfedge* next = nullptr;
  const DequeHalfedge* prev = nullptr;
  const DequeVertex* origin = nullptr;
  const DequeVertex* target = nullptr;
  const DequeVertex* end = nullptr;
  double ou = 0.0, ov = 0.0, tu = 0.0, tv = 0.0, eu = 0.0, ev = 0.0;

  explicit CachedEdge(const DequeHalfedge& e)
      : h(&e), next(e.next), prev(e.prev), origin(e.origin), target(e.target_vertex()),
        end(grid_end(e)) {
    ou = origin->u;
    ov = origin->v;
    tu = target->u;
    tv = target->v;
    if (end != nullptr) {
      eu = end->u;
      ev = end->v;
    }
  }
  bool operator==(const CachedEdge& o) const {
    return h == o.h && next == o.next && prev == o.prev && origin == o.origin &&
           target == o.target && end == o.end && ou == o.ou && ov == o.ov && tu == o.tu &&
           tv == o.tv && eu == o.eu && ev == o.ev;
  }
};

}  // namespace


struct LoopCrossingCache::Entry {
  KestMath::Vec2d low, high;  // the grid's rectangle
  Profile2D grid;
  struct Known {
    CachedEdge edge;
    std::uint64_t seen = 0;  // the latest walk that met it unchanged
  };
  std::unordered_map<int, Known> edges;  // by half-edge id, none crossing another
  std::vector<CachedEdge> order;         // the same, in the order the latest walk met them
  std::vector<Known*> known;             // each of `order` in `edges`
  std::uint64_t stamp = 0;
  CellEdgeLists lists;  // the scratch entry's
};

LoopCrossingCache::LoopCrossingCache() = default;
LoopCrossingCache::~LoopCrossingCache() = default;

namespace {

// 1 usable, 0 not usable, -1 a walk failed.
int is_pair_usable(const ImprintFaceSide& a, const ImprintFaceSide& b, DequeMesh& mesh,
                   std::set<int>& rejected, LoopCrossingCache* crossings, FaceLoopState* kept,
                   SyncedFaceLoops* second) {
  if (rejected.count(a.face_id()) != 0 || rejected.count(b.face_id()) != 0) return 0;
  if (a.outer_loop_box().apart_from(b.outer_loop_box(), kApartSlack)) return 0;
  if (a.has_degenerate_outer_loop() || b.has_degenerate_outer_loop()) return 0;
  const bool a_crosses = kept != nullptr ? kept->loops_cross(a.outer_loop_box())
                                        : loops_cross_themselves(a, crossings);
  if (a_crosses) {
    rejected.insert(a.face_id());
    return 0;
  }
  if (second != nullptr ? second->loops_cross(b.outer_loop_box()) : loops_cross_themselves(b, crossings)) {
    rejected.insert(b.face_id());
    return 0;
  }
  const int leaving = has_edge_leaving_plane(*a.face(), *b.face(), mesh);
  if (leaving < 0) return -1;
  return leaving == 0 ? 1 : 0;
}

bool same_bits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

void assign_common_plane(int surface_id, DequeMesh& mesh, const AnalyticalSurfaceData& plane,
                         bool flip, std::vector<int>* turned) {
  BrepSurfaceData* s = mesh.surface_at(surface_id);
  if (s == nullptr) return;
  const Vec3 axis = flip ? -plane.axis : plane.axis;
  bool turns = !same_bits(s->axis, axis);
  s->origin = plane.origin;
  s->axis = axis;
  for (int id : s->faces) {
    if (DequeFace* face = mesh.face_at(id)) {
      turns = turns || !same_bits(face->normal, s->axis);
      face->normal = s->axis;
    }
  }
  if (turns && turned != nullptr) turned->push_back(surface_id);
}

// Splits the rings at every star that stayed unordered and drops those stars.
bool check_unordered_stars(VertexStarMap& stars, DequeMesh& mesh) {
  std::vector<int> dropped;
  for (auto& [id, star] : stars) {
    if (star.is_ordered()) continue;
    dropped.push_back(id);
    if (!split_vertex_rings(id, star.incoming_halfedges(), mesh)) return false;
  }
  for (int id : dropped) stars.erase(id);
  return true;
}

}  // namespace

PairFrame frame_of_normals(const Vec3& nf, const Vec3& ng) {
  PairFrame frame;
  frame.w = (nf - ng).normalized();
  const Vec3 k = std::fabs(frame.w.x) > 0.8 ? Vec3(0.0, 1.0, 0.0) : Vec3(1.0, 0.0, 0.0);
  frame.u = Vec3::cross(frame.w, k).normalized();
  frame.v = Vec3::cross(frame.w, frame.u).normalized();
  return frame;
}

PairFrame pair_frame(const DequeFace& f, const DequeFace& g, const DequeMesh& mesh,
                     LoopCrossingCache* crossings) {
  const BrepSurfaceData* sf = mesh.surface_of(&f);
  const BrepSurfaceData* sg = mesh.surface_of(&g);
  const Vec3 nf = sf != nullptr ? sf->axis : f.normal;
  const Vec3 ng = sg != nullptr ? sg->axis : g.normal;
  if (crossings == nullptr) return frame_of_normals(nf, ng);
  LoopCrossingCache::LastFrame& last = crossings->last_frame;
  if (!last.set || !same_bits(last.nf, nf) || !same_bits(last.ng, ng)) {
    last.set = true;
    last.nf = nf;
    last.ng = ng;
    last.frame = frame_of_normals(nf, ng);
  }
  return last.frame;
}

PairFrame compute_pair_frame(const DequeFace& f, const DequeFace& g, const DequeMesh& mesh) {
  return pair_frame(f, g, mesh, nullptr);
}

bool loops_cross_themselves(const ImprintFaceSide& side, LoopCrossingCache* cache) {
  const PlanarBox& b = side.outer_loop_box();
  const KestMath::Vec2d low{b.min_u - 0.1, b.min_v - 0.1};
  const KestMath::Vec2d high{b.max_u + 0.1, b.max_v + 0.1};
  if (cache == nullptr) {
    Profile2D grid;
    if (!init_uniform_grid_2d(grid, low, high, 0.01)) return false;
    if (loop_crosses_entered(side.face()->first, grid)) return true;
    for (DequeHalfedge* h : side.face()->inner_loops) {
      if (loop_crosses_entered(h, grid)) return true;
    }
    return false;
  }

  // The loop edges in the order the plain test enters them, each with its loop's start.
  std::vector<std::pair<DequeHalfedge*, DequeHalfedge*>> edges;
  if (const auto known = cache->entries.find(side.face_id()); known != cache->entries.end()) {
    edges.reserve(known->second->order.size() + 64);
  }
  bool closed = true;
  auto collect = [&](DequeHalfedge* h0) {
    const WalkEnd end = walk_loop(h0, kLoopCap, [&](DequeHalfedge& h) {
      if (has_ends(&h)) edges.emplace_back(&h, h0);
    });
    closed = closed && end == WalkEnd::Closed;
  };
  collect(side.face()->first);
  for (DequeHalfedge* h : side.face()->inner_loops) collect(h);

  const int id = side.face_id();
  auto found = cache->entries.find(id);
  LoopCrossingCache::Entry* entry = found != cache->entries.end() ? found->second.get() : nullptr;
  using Known = LoopCrossingCache::Entry::Known;
  // A cached face needs only its new and changed edges tested against the edges that stand
  // as they were; edges that changed or left are taken out of the grid first. A face whose
  // rectangle changed is tested afresh on a new grid.
  std::vector<std::pair<DequeHalfedge*, DequeHalfedge*>> fresh;
  const bool reuse = entry != nullptr && closed && entry->low.x == low.x &&
                     entry->low.y == low.y && entry->high.x == high.x && entry->high.y == high.y;
  if (reuse) {
    // The walk meets the edges mostly in the order of the previous walk: the edges that stand
    // where they stood at its start and at its end are known without a look-up; only those
    // between are looked up by id.
    const std::size_t n = edges.size();
    const std::size_t m = entry->order.size();
    std::size_t head = 0;
    while (head < n && head < m && entry->order[head] == CachedEdge(*edges[head].first)) ++head;
    std::size_t tail = 0;
    while (tail < n - head && tail < m - head &&
           entry->order[m - 1 - tail] == CachedEdge(*edges[n - 1 - tail].first)) {
      ++tail;
    }
    const std::uint64_t stamp = ++entry->stamp;
    for (std::size_t k = 0; k < head; ++k) entry->known[k]->seen = stamp;
    for (std::size_t k = m - tail; k < m; ++k) entry->known[k]->seen = stamp;
    auto take_out = [&](const CachedEdge& e) {
      entry->grid.remove_entered_edge(e.h->id, {e.ou, e.ov}, {e.eu, e.ev});
    };
    // The edges between, new: known ones marked, changed ones taken out and tested again.
    std::vector<Known*> between(n - head - tail, nullptr);
    for (std::size_t k = head; k < n - tail; ++k) {
      DequeHalfedge* h = edges[k].first;
      const auto at = entry->edges.find(h->id);
      if (at == entry->edges.end()) {
        fresh.push_back(edges[k]);
      } else if (at->second.seen == stamp) {
        // Met twice in one walk: tested again, as a fresh test enters it again.
        fresh.push_back(edges[k]);
      } else if (at->second.edge == CachedEdge(*h)) {
        at->second.seen = stamp;
        between[k - head] = &at->second;
      } else {
        take_out(at->second.edge);
        at->second.seen = stamp;  // re-entered below, in the same place
        fresh.push_back(edges[k]);
      }
    }
    // The edges between, old: those the walk no longer met leave.
    std::vector<int> gone;
    for (std::size_t k = head; k < m - tail; ++k) {
      Known* known = entry->known[k];
      if (known->seen == stamp) continue;
      known->seen = stamp;
      take_out(known->edge);
      gone.push_back(known->edge.h->id);
    }
    for (const int g : gone) entry->edges.erase(g);
    for (const auto& [h, h0] : fresh) {
      if (edge_crosses_entered(*h, h0, entry->grid)) {
        cache->entries.erase(id);
        return true;
      }
      entry->edges.insert_or_assign(h->id, Known{CachedEdge(*h), stamp});
    }
    // The walk's order, for the next call.
    if (head == m) {
      for (std::size_t k = m; k < n; ++k) {
        Known* at = between[k - head];
        if (at == nullptr) at = &entry->edges.at(edges[k].first->id);
        entry->order.push_back(at->edge);
        entry->known.push_back(at);
      }
    } else {
      std::vector<CachedEdge> order;
      std::vector<Known*> known;
      order.reserve(n);
      known.reserve(n);
      order.insert(order.end(), entry->order.begin(), entry->order.begin() + std::ptrdiff_t(head));
      known.insert(known.end(), entry->known.begin(), entry->known.begin() + std::ptrdiff_t(head));
      for (std::size_t k = head; k < n - tail; ++k) {
        DequeHalfedge* h = edges[k].first;
        Known* at = between[k - head];
        if (at == nullptr) at = &entry->edges.at(h->id);
        order.push_back(at->edge);
        known.push_back(at);
      }
      order.insert(order.end(), entry->order.end() - std::ptrdiff_t(tail), entry->order.end());
      known.insert(known.end(), entry->known.end() - std::ptrdiff_t(tail), entry->known.end());
      entry->order = std::move(order);
      entry->known = std::move(known);
    }
    return false;
  }

  if (entry != nullptr) cache->entries.erase(found);
  if (!closed || edges.size() < LoopCrossingCache::kMinEdges) {
    // Tested once, not kept: on the grid of such tests, whose storage stays for the next.
    if (!cache->scratch) cache->scratch = std::make_unique<LoopCrossingCache::Entry>();
    Profile2D& grid = cache->scratch->grid;
    if (!init_uniform_grid_2d(grid, low, high, 0.01)) return false;
    return cache->scratch->lists.any_crossing(grid, edges);
  }
  auto made = std::make_unique<LoopCrossingCache::Entry>();
  if (!init_uniform_grid_2d(made->grid, low, high, 0.01)) return false;
  made->low = low;
  made->high = high;
  entry = made.get();
  cache->entries[id] = std::move(made);
  for (const auto& [h, h0] : edges) {
    if (edge_crosses_entered(*h, h0, entry->grid)) {
      cache->entries.erase(id);
      return true;
    }
    entry->edges.insert_or_assign(h->id, Known{CachedEdge(*h), 0});
  }
  entry->order.reserve(edges.size());
  entry->known.reserve(edges.size());
  for (const auto& [h, h0] : edges) {
    Known& known = entry->edges.at(h->id);
    entry->order.push_back(known.edge);
    entry->known.push_back(&known);
  }
  return false;
}

int has_edge_leaving_plane(DequeFace& f, DequeFace& g, DequeMesh& mesh) {
  const bool f_smaller = f.loop_length() < g.loop_length();
  DequeFace& x = f_smaller ? f : g;
  DequeFace& y = f_smaller ? g : f;
  const Vec3 n = x.normal;
  int answer = 0;
  walk_loop(x.first, kLoopCap, [&](DequeHalfedge& h) {
    if (h.origin == nullptr) return true;
    for (DequeVertex* v : mesh.partner_group_all_vertices(*h.origin)) {
      DequeHalfedge* start = v->halfedge;
      DequeHalfedge* e = start;
      for (int steps = 0; e != nullptr; ++steps) {
        if (steps > kRingCap) {
          answer = -1;
          return false;
        }
        DequeVertex* far = e->target_vertex();
        if (far != nullptr && mesh.vertex_group_touches_face(*far, y.id) &&
            std::fabs(Vec3::dot(e->direction(), n)) > 0.1) {
          answer = 1;
          return false;
        }
        e = e->prev != nullptr ? e->prev->twin : nullptr;
        if (e == start) break;
      }
    }
    return true;
  });
  return answer;
}

double plane_deviation(DequeFace& face, DequeMesh& mesh, const AnalyticalSurfaceData& surface) {
  double largest = 0.0;
  auto measure = [&](DequeHalfedge& h) {
    if (h.origin == nullptr) return;
    const double d = measure_plane_deviation(h, mesh, surface);
    if (d > largest) largest = d;
  };
  if (walk_loop(face.first, kLoopCap, measure) != WalkEnd::Closed) return -1.0;
  for (DequeHalfedge* inner : face.inner_loops) {
    if (walk_loop(inner, kLoopCap, measure) != WalkEnd::Closed) return -1.0;
  }
  return largest;
}

bool repair_face_loops(DequeFace& face, DequeMesh& mesh) {
  if (face.is_triangle()) return true;
  if (!mesh.remove_loop_reversals(face.first)) return false;
  DequeHalfedge* first = first_live_halfedge(face.first, mesh);
  if (first == nullptr) {
    mesh.remove_face_only(&face);
    return true;
  }
  face.first = first;
  for (DequeHalfedge*& inner : face.inner_loops) {
    if (!mesh.remove_loop_reversals(inner)) return false;
    DequeHalfedge* live = first_live_halfedge(inner, mesh);
    if (live == nullptr) return false;
    inner = live;
  }
  return true;
}

namespace {

// What the imprint did with the first face's kept loops.
struct KeptLoops {
  FaceLoopState* state = nullptr;
  SyncedFaceLoops* second = nullptr;  // the second face's loops
  bool changed = false;  // the mesh was edited
  PlanarBox reach;       // the second face's outer box
  bool region_passes = false;  // the region passes ran, reaching beyond the contact
};

FacePairAnswer imprint_pair(DequeFace& f, DequeFace& g, bool imprint_flag, DequeMesh& mesh,
                            SeamEdgeSet& seams, std::set<int>& rejected_faces,
                            LoopCrossingCache* crossings, const PairFrame& frame, KeptLoops& kept) {
  const FacePairAnswer no_contact{false, true};
  const FacePairAnswer conflict{false, false};
  ImprintFaceSide a(&f, 0);
  ImprintFaceSide b(&g, 1);
  FaceLoopState* state = kept.state;
  if (state != nullptr) {
    state->reset_relations();
    a.use_state(state);
  }
  SyncedFaceLoops* second = kept.second;
  if (second != nullptr) b.use_state(second);
  AnalyticalSurfaceData plane;
  {
    const BrepSurfaceData* sf = mesh.surface_of(&f);
    const BrepSurfaceData* sg = mesh.surface_of(&g);
    if (sf == nullptr || sg == nullptr) return no_contact;
    plane.type = Plane;
    plane.origin = (sf->origin + sg->origin) * 0.5;
    plane.axis = frame.w;
  }

  a.project(frame);
  b.project(frame);
  kept.reach = b.outer_loop_box();
  a.classify_loops(b);
  b.classify_loops(a);

  const int usable = is_pair_usable(a, b, mesh, rejected_faces, crossings, state, second);
  if (usable < 0) return conflict;
  if (usable == 0) return no_contact;
  kept.changed = true;
  if (!(second != nullptr ? second->repair(mesh) : repair_face_loops(g, mesh)) ||
      !(state != nullptr ? state->repair(mesh) : repair_face_loops(f, mesh))) {
    return no_contact;
  }
  std::optional<double> bounded;
  if (state != nullptr) {
    bounded = state->plane_deviation(mesh, plane);
    // Measured in full, the loops may have moved.
    if (!bounded) state->spoiled = true;
  }
  const double dev_f = bounded ? *bounded : plane_deviation(f, mesh, plane);
  if (dev_f < 0.0) return conflict;
  if (dev_f > kOnPlane) return no_contact;
  std::optional<double> bounded_g;
  if (second != nullptr) bounded_g = second->plane_deviation(mesh, plane);
  const double dev_g = bounded_g ? *bounded_g : plane_deviation(g, mesh, plane);
  if (dev_g < 0.0) return conflict;
  if (dev_g > kOnPlane) return no_contact;
  std::vector<int>* turned = crossings != nullptr ? &crossings->turned_surfaces : nullptr;
  assign_common_plane(f.surface, mesh, plane, false, turned);
  assign_common_plane(g.surface, mesh, plane, true, turned);
  b.refresh_loops();
  a.refresh_loops();
  if (mesh.is_face_id_deleted(f.id) || mesh.is_face_id_deleted(g.id)) return no_contact;

  if (!snap_coincident_vertices(a, b, mesh)) return conflict;
  PostProcessingSets post;
  VertexStarMap stars = build_imprint_graph(a, b, mesh, frame, post);
  for (const auto& [id, star] : stars) {
    if (star.failed()) return conflict;
  }
  if (!check_unordered_stars(stars, mesh)) return conflict;
  ImprintResult result = imprint_stars(stars, mesh);
  if (!imprint_flag) {
    glue_overlap_pairs(seams, result);
  } else if (!build_contact_sheet(result, mesh, stars, f.id)) {
    return conflict;
  }
  for (const auto& [vertex_id, halfedges] : result.ring_lists) {
    if (!split_vertex_rings(vertex_id, halfedges, mesh)) return conflict;
  }
  LoopAssignment assignment(mesh, a, b, result, imprint_flag ? 1 : 0);
  if (!assignment.apply_all()) return conflict;
  // The region passes reach beyond the contact.
  if (!post.first.empty() || !post.second.empty()) {
    kept.region_passes = true;
    if (state != nullptr) state->spoiled = true;
  }
  for (const auto& [x, y] : result.sheet_pairs) {
    if (x->face == nullptr || y->face == nullptr) continue;
    if (mesh.is_face_deleted(x->face) || mesh.is_face_deleted(y->face)) continue;
    x->face->partner = y->face->id;
    y->face->partner = x->face->id;
  }
  DequeMesh::FaceRegionSets sets{post.first, post.second};
  if (!mesh.run_face_region_passes(sets)) return conflict;
  return {!stars.empty() || assignment.loop_inside_other(), true};
}

}  // namespace

namespace {

// True when the projected outer-loop boxes are sure to be apart by more than kApartSlack:
// the ranges of the faces' space boxes along u and v are, with room for rounding.
bool outer_boxes_surely_apart(const Vec3& flo, const Vec3& fhi, const Vec3& glo, const Vec3& ghi,
                              const PairFrame& frame) {
  double size = 1.0;
  for (const Vec3& p : {flo, fhi, glo, ghi}) {
    size = std::max({size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  }
  if (!std::isfinite(size)) return false;
  const double slack = kApartSlack + 1e-9 * size;
  for (const Vec3& axis : {frame.u, frame.v}) {
    double f_low, f_high, g_low, g_high;
    box_range(flo, fhi, axis, f_low, f_high);
    box_range(glo, ghi, axis, g_low, g_high);
    if (f_low > g_high + slack || g_low > f_high + slack) return true;
  }
  return false;
}

}  // namespace

bool boxes_within_surely_apart(const Vec3& flo, const Vec3& fhi, const Vec3& low,
                               const Vec3& high, const PairFrame& frame) {
  return SurelyApartFrom(flo, fhi, frame)(low, high);
}

// The largest of `size` and the coordinates' magnitudes passes a NaN over (it never compares
// larger), so the size of four corners is the same taken two and two.
SurelyApartFrom::SurelyApartFrom(const Vec3& flo, const Vec3& fhi, const PairFrame& frame)
    : m_axes{frame.u, frame.v}, m_size(1.0) {
  for (const Vec3& p : {flo, fhi}) {
    m_size = std::max({m_size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  }
  for (int k = 0; k < 2; ++k) box_range(flo, fhi, m_axes[k], m_from[k], m_to[k]);
}

bool SurelyApartFrom::operator()(const Vec3& low, const Vec3& high) const {
  double size = m_size;
  for (const Vec3& p : {low, high}) {
    size = std::max({size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  }
  if (!std::isfinite(size)) return false;
  // A box within [low, high] has a range along each axis within this one's up to the
  // rounding of box_range, far below 1e-12 of the size; its slack is at most this slack.
  const double slack = kApartSlack + 1e-9 * size + 1e-12 * size;
  for (int k = 0; k < 2; ++k) {
    double g_low, g_high;
    box_range(low, high, m_axes[k], g_low, g_high);
    if (m_from[k] > g_high + slack || g_low > m_to[k] + slack) return true;
  }
  return false;
}

namespace {

bool outer_loops_surely_apart(const DequeFace& f, const DequeFace& g, const PairFrame& frame,
                              OuterLoopCache* kept_loops) {
  if (kept_loops != nullptr) {
    const OuterLoopCache::Loop& a = kept_loops->outer_loop(f);
    if (!a.any) return false;
    const Vec3 flo = a.low;
    const Vec3 fhi = a.high;
    const OuterLoopCache::Loop& b = kept_loops->outer_loop(g);
    return b.any && outer_boxes_surely_apart(flo, fhi, b.low, b.high, frame);
  }
  Vec3 flo, fhi, glo, ghi;
  if (!outer_loop_space_box(f, flo, fhi) || !outer_loop_space_box(g, glo, ghi)) return false;
  return outer_boxes_surely_apart(flo, fhi, glo, ghi, frame);
}

// Grows [low, high] by the positions of every loop of the face; false when it has none.
bool grow_by_face(const DequeFace& face, Vec3& low, Vec3& high, bool& any) {
  bool finite = true;
  auto grow = [&](DequeHalfedge& h) {
    if (h.origin == nullptr) return;
    const Vec3& p = h.origin->position;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      finite = false;
      return;
    }
    grow_box(p, low, high, any);
  };
  if (walk_loop(face.first, kLoopCap, grow) != WalkEnd::Closed) finite = false;
  for (DequeHalfedge* h : face.inner_loops) {
    if (walk_loop(h, kLoopCap, grow) != WalkEnd::Closed) finite = false;
  }
  return finite;
}

// The space box an imprint of f and g edits the mesh and writes planar coordinates in: the
// faces' loops, of a kept second face only the part under f (it logs its own walks). False
// when no box bounds it.
bool imprint_touch_box(const DequeFace& f, const DequeFace& g, bool g_kept, const FaceLoopState* f_kept,
                       Vec3& low, Vec3& high) {
  bool any = false;
  // The loops kept for f hold all its positions, as a walk of its loops would find them.
  if (f_kept != nullptr ? !f_kept->grow_by_recorded(low, high, any) : !grow_by_face(f, low, high, any)) return false;
  if (!g_kept && !grow_by_face(g, low, high, any)) return false;
  return any;
}

// Neither face is met with loops kept from imprints before, and none are kept for the first,
// so an imprint finding the faces apart would change nothing but the call count.
bool keeps_no_loops_for(const DequeFace& f, const DequeFace& g, const LoopCrossingCache& cache) {
  return cache.loop_state == nullptr && f.inner_loops.size() < LoopCrossingCache::kKeptLoops &&
         g.inner_loops.size() < LoopCrossingCache::kKeptLoops &&
         cache.second_faces.count(g.id) == 0;
}

}  // namespace

bool imprint_counts_only(const DequeFace& f, const DequeFace& g, const DequeMesh& mesh,
                         LoopCrossingCache& crossings) {
  return keeps_no_loops_for(f, g, crossings) &&
         outer_loops_surely_apart(f, g, compute_pair_frame(f, g, mesh), crossings.outer_loops.get());
}

FacePairAnswer imprint_face_pair(DequeFace& f, DequeFace& g, bool imprint_flag, DequeMesh& mesh,
                                 SeamEdgeSet& seams, std::set<int>& rejected_faces,
                                 LoopCrossingCache* crossings) {
  const PairFrame frame = pair_frame(f, g, mesh, crossings);
  // Faces far apart in the plane: the imprint would project them only to find so.
  if ((crossings == nullptr || keeps_no_loops_for(f, g, *crossings)) &&
      outer_loops_surely_apart(f, g, frame,
                               crossings != nullptr ? crossings->outer_loops.get() : nullptr)) {
    if (crossings != nullptr) ++crossings->calls;
    return {false, true};
  }
  KeptLoops kept;
  if (crossings == nullptr) {
    return imprint_pair(f, g, imprint_flag, mesh, seams, rejected_faces, nullptr, frame, kept);
  }
  // The second face's loops, kept from its imprints before.
  if (g.inner_loops.size() >= LoopCrossingCache::kKeptLoops || crossings->second_faces.count(g.id) != 0) {
    std::unique_ptr<SyncedFaceLoops>& second = crossings->second_faces[g.id];
    if (second == nullptr || second->face() != &g) {
      second = std::make_unique<SyncedFaceLoops>(g, mesh);
      if (crossings->log_touches) second->follow(crossings->touches);
    }
    kept.second = second.get();
  }
  // Where this imprint can edit, for the kept second faces.
  const bool log = crossings->log_touches && !crossings->second_faces.empty();
  const bool log_edits = crossings->outer_loops != nullptr;
  // f's loops as kept from the imprint before, when they still stand as recorded.
  const FaceLoopState* f_kept = nullptr;
  if ((log || log_edits) && crossings->loop_state != nullptr &&
      crossings->loop_state->serial == crossings->calls && crossings->loop_state->holds_for(f, frame)) {
    f_kept = crossings->loop_state.get();
  }
  Vec3 touch_low, touch_high;
  const bool touch_bounded =
      log && imprint_touch_box(f, g, kept.second != nullptr, f_kept, touch_low, touch_high);
  // The same for the kept outer loops, without the kept second face's writes of planar
  // coordinates: it logs its own moves and relinks there itself.
  if (log_edits && kept.second != nullptr) kept.second->follow_edits(crossings->edits);
  Vec3 edit_low = touch_low, edit_high = touch_high;
  const bool edit_bounded =
      log_edits && (log ? touch_bounded
                        : imprint_touch_box(f, g, kept.second != nullptr, f_kept, edit_low, edit_high));
  // The kept loops count only when the latest imprint went into the same face.
  const std::uint64_t call = ++crossings->calls;
  std::unique_ptr<FaceLoopState>& state = crossings->loop_state;
  if (state && state->serial + 1 == call && state->holds_for(f, frame)) {
    kept.state = state.get();
  } else {
    state.reset();
  }
  const FacePairAnswer answer =
      imprint_pair(f, g, imprint_flag, mesh, seams, rejected_faces, crossings, frame, kept);
  if (log) {
    if (touch_bounded && !kept.region_passes) {
      crossings->touches.add(touch_low, touch_high);
    } else {
      crossings->touches.add_everywhere();
    }
  }
  if (log_edits) {
    if (edit_bounded && !kept.region_passes) {
      crossings->edits.add(edit_low, edit_high);
    } else {
      crossings->edits.add_everywhere();
    }
  }
  if (kept.second != nullptr) {
    if (!answer.ok || rejected_faces.count(g.id) != 0 || mesh.is_face_id_deleted(g.id)) {
      crossings->second_faces.erase(g.id);
    } else {
      ++kept.second->imprints;
    }
  }
  if (kept.state != nullptr && answer.ok && !kept.state->spoiled &&
      (!kept.changed || kept.state->appended) && !mesh.is_face_id_deleted(f.id)) {
    kept.state->finish(kept.reach, call);
    crossings->general_imprints = 0;
    return answer;
  }
  if (kept.state != nullptr) {
    const std::uint32_t n = std::min<std::uint32_t>(crossings->general_imprints++, 6);
    crossings->keep_again_at = call + (std::uint64_t{1} << n);
  }
  state.reset();
  if (answer.ok && call >= crossings->keep_again_at && !mesh.is_face_id_deleted(f.id) &&
      f.first != nullptr && f.inner_loops.size() >= LoopCrossingCache::kKeptLoops) {
    state = std::make_unique<FaceLoopState>(f, frame, mesh);
    state->serial = call;
  }
  return answer;
}

}  // namespace KestGeometry
