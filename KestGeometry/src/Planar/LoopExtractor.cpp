/*
 * Sorts closed edge loops into outer loops and holes, and finds a region for a loose hole. The
 * extractor constructors run trace, which marks every edge it walks as consumed, fills outers and
 * holes, and returns the index of the outer loop with the smallest box. The standard extractor
 * drops that index, while the route-mode one keeps it for skipped_outer. take_new_holes reads the
 * consumed marks, so it has to come after tracing.
 */
#include <limits>

#include "KestGeometry/src/Planar/PolygonOperator.h"

namespace KestECAD {

namespace {

constexpr long kTraceCap = 1000001;

bool loop_has_consumed_edge(const PolygonOperator::Edge* first) {
  const PolygonOperator::Edge* e = first;
  long steps = 0;
  do {
    if (e->consumed) return true;
    e = e->next;
  } while (e->id != first->id && ++steps < kTraceCap);
  return false;
}

}  // namespace

int PolygonOperator::LoopExtractor::trace(PolygonOperator* owner, const CandidateSet& candidates) {
  op = owner;
  int smallest = -1;
  double smallest_area = std::numeric_limits<double>::max();
  std::set<int> seen;
  for (Edge* c : candidates) {
    if (seen.count(c->id)) continue;
    // Walk the loop once: mark it, find its lowest vertex and its box.
    Edge* lowest = c;
    KestMath::BoundingBox2D box;
    Edge* e = c;
    long steps = 0;
    do {
      seen.insert(e->id);
      e->consumed = true;
      const Vec2& p = e->start_point();
      const Vec2& q = lowest->start_point();
      if (p.y < q.y || (p.y == q.y && p.x < q.x)) lowest = e;
      box.extend(p);
      e = e->next;
    } while (e->id != c->id && ++steps < kTraceCap);
    // At the lowest vertex, leftmost on a tie, a loop cannot turn inwards, so the sign of the
    // corner there gives the direction of the whole loop. Negative means a hole; zero counts as an
    // outer loop.
    if (lowest->corner_cross() < 0.0) {
      holes.push_back(c);
      continue;
    }
    const double area = (box.ymax - box.ymin) * (box.xmax - box.xmin);
    if (area < smallest_area) {
      smallest_area = area;
      smallest = static_cast<int>(outers.size());
    }
    outers.push_back(c);
  }
  return smallest;
}

PolygonOperator::StandardLoopExtractor::StandardLoopExtractor(PolygonOperator* owner,
                                                              const CandidateSet& candidates) {
  trace(owner, candidates);
}

void PolygonOperator::StandardLoopExtractor::take_new_holes(const Region& added, bool negative) {
  for (const HoleRef& h : added.holes) {
    // A hole with an edge that was already walked is represented by a traced loop and must not be
    // taken twice.
    if (loop_has_consumed_edge(h.loop)) continue;
    if (negative)
      outers.push_back(h.loop);  // the inside of a cut-out's hole is an area of its own
    else
      holes.push_back(h.loop);
  }
}

PolygonOperator::RouteModeLoopExtractor::RouteModeLoopExtractor(PolygonOperator* owner,
                                                                const CandidateSet& candidates) {
  smallest = trace(owner, candidates);
}

int PolygonOperator::RouteModeLoopExtractor::skipped_outer() const {
  return static_cast<int>(outers.size()) - dead_regions > 0 ? smallest : -1;
}

std::unique_ptr<PolygonOperator::LoopExtractor> PolygonOperator::StandardLoopExtractorFactory::
    create(PolygonOperator* owner, const CandidateSet& candidates) const {
  return std::make_unique<StandardLoopExtractor>(owner, candidates);
}

std::unique_ptr<PolygonOperator::LoopExtractor> PolygonOperator::RouteModeLoopExtractorFactory::
    create(PolygonOperator* owner, const CandidateSet& candidates) const {
  return std::make_unique<RouteModeLoopExtractor>(owner, candidates);
}

void PolygonOperator::drop_overlong_loops(CandidateSet& candidates, long limit) {
  for (auto it = candidates.begin(); it != candidates.end();) {
    const Edge* e = (*it)->next;
    long steps = 1;
    // steps counts the edges walked: a loop of 4 edges with limit 3 ends at steps 4 and is erased,
    // while limit 4 keeps it.
    while (e->id != (*it)->id && steps <= limit) {
      e = e->next;
      ++steps;
    }
    it = e->id == (*it)->id && steps <= limit ? std::next(it) : candidates.erase(it);
  }
}

bool PolygonOperator::assign_hole(Edge* loop) {
  Region* best = nullptr;
  double best_area = 0.0;
  const Vec2 mid = loop->midpoint();
  KestMath::BoundingBox2D near;
  near.extend(mid);
  near.grow(2e-5);
  // Of the regions that strictly hold the loop's midpoint, the one with the smallest box wins, so
  // that nested regions give the hole to the innermost.
  for (RegionIt it : regions_near(near)) {
    Region& r = *it;
    if (!r.outer || point_in_loop(r.outer, r.box, mid, false, false) <= 0) continue;
    const double area = (r.box.xmax - r.box.xmin) * (r.box.ymax - r.box.ymin);
    if (!best || area < best_area) {
      best = &r;
      best_area = area;
    }
  }
  if (!best) return false;
  register_loop(loop);
  add_region_hole(*best, loop);
  return true;
}

}  // namespace KestECAD
