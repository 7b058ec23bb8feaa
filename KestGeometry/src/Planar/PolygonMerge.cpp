// Union and subtraction of one polygon with the operator's regions.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <limits>
#include <vector>

#include "KestGeometry/src/Planar/PolygonOperator.h"

namespace KestECAD {

namespace {

using Edge = PolygonOperator::Edge;
using Region = PolygonOperator::Region;
using Box = KestMath::BoundingBox2D;
using Vec2 = KestMath::Vec2d;

constexpr long kLoopCap = 1000001;

bool overlaps(const Box& a, const Box& b) { return PolygonOperator::RegionIndex::meets(a, b); }

double area(const Box& b) { return (b.xmax - b.xmin) * (b.ymax - b.ymin); }

bool has_consumed_edge(const Edge* first) {
  const Edge* e = first;
  long steps = 0;
  do {
    if (e->consumed) return true;
    e = e->next;
  } while (e->id != first->id && ++steps < kLoopCap);
  return false;
}

// Signed area and length of one loop.
void measure_loop(const Edge* first, double& area, double& length) {
  const Edge* e = first;
  long steps = 0;
  do {
    area += 0.5 * KestMath::Vec2d::cross(e->start_point(), e->end_point());
    length += e->length();
    e = e->next;
  } while (e->id != first->id && ++steps < kLoopCap);
}

// True when the loop runs over one segment twice in the same direction: it then covers the
// area beside that segment twice, which no region boundary does.
bool repeats_an_edge(const Edge* first) {
  std::set<std::array<double, 4>> seen;
  const Edge* e = first;
  long steps = 0;
  do {
    const KestMath::Vec2d a = e->start_point(), b = e->end_point();
    if (!seen.insert({a.x, a.y, b.x, b.y}).second) return true;
    e = e->next;
  } while (e->id != first->id && ++steps < kLoopCap);
  return false;
}

// True when the loop can bound a hole: clockwise and over no segment twice.
bool is_hole_loop(const Edge* first) {
  double a = 0.0, unused = 0.0;
  measure_loop(first, a, unused);
  return a < 0.0 && !repeats_an_edge(first);
}

// The area-weighted centre of a loop (its corners' mean when it encloses no area).
Vec2 loop_centre(const Edge* first) {
  double a = 0.0, cx = 0.0, cy = 0.0, mx = 0.0, my = 0.0;
  long n = 0;
  const Edge* e = first;
  do {
    const Vec2 p = e->start_point(), q = e->end_point();
    const double c = Vec2::cross(p, q);
    a += c;
    cx += (p.x + q.x) * c;
    cy += (p.y + q.y) * c;
    mx += p.x;
    my += p.y;
    ++n;
    e = e->next;
  } while (e->id != first->id && n < kLoopCap);
  if (std::fabs(a) < 1e-300) return {mx / static_cast<double>(n), my / static_cast<double>(n)};
  return {cx / (3.0 * a), cy / (3.0 * a)};
}

// Even-odd test against a contour's own corners.
bool inside_contour(const ContourRecord& contour, const Vec2& p) {
  bool inside = false;
  const auto& c = contour.points;
  for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
    if ((c[i].y > p.y) != (c[j].y > p.y) && p.x < (c[j].x - c[i].x) * (p.y - c[i].y) / (c[j].y - c[i].y) + c[i].x)
      inside = !inside;
  return inside;
}

bool inside_polygon(const PolygonRecord& polygon, const Vec2& p) {
  if (!inside_contour(*polygon.outer, p)) return false;
  for (const ContourRecord* hole : polygon.holes)
    if (hole && hole->points.size() >= 4 && inside_contour(*hole, p)) return false;
  return true;
}

void measure_region(const Region& r, double& area, double& length) {
  measure_loop(r.outer, area, length);
  for (const PolygonOperator::HoleRef& h : r.holes) measure_loop(h.loop, area, length);
}

// With a hole index, the holes' sums as last measured.
void measure_region(const Region& r, const PolygonOperator::HoleIndex* index, double& area,
                    double& length) {
  if (index == nullptr) return measure_region(r, area, length);
  measure_loop(r.outer, area, length);
  area += index->area_sum();
  length += index->length_sum();
}

// A region the merge touches, with the indexed holes it can reach.
struct Touch {
  Region* region = nullptr;
  PolygonOperator::HoleIndex* index = nullptr;
  std::vector<std::uint32_t> near;
};

Box reach_of(const Box& box) {
  Box reach = box;
  reach.grow(PolygonOperator::kHoleReach);
  return reach;
}

}  // namespace

int PolygonOperator::add_polygons(const std::vector<PolygonRecord>& polygons, int tag,
                                  std::int16_t kind) {
  static const StandardLoopExtractorFactory standard;
  static const RouteModeLoopExtractorFactory route;
  const LoopExtractorFactory& factory =
      kind == 2 && !route_mode_off ? static_cast<const LoopExtractorFactory&>(route) : standard;
  return run_batch(polygons.size(), [&](std::size_t i) {
    LoopSource source;
    source.kind = kind;
    source.tag = tag;
    source.index = static_cast<int>(i);
    return merge_polygon(polygons[i], source, factory);
  });
}

int PolygonOperator::add_polygons_standard(const std::vector<PolygonRecord>& polygons, int tag,
                                           std::int16_t kind) {
  static const StandardLoopExtractorFactory standard;
  return run_batch(polygons.size(), [&](std::size_t i) {
    LoopSource source;
    source.kind = kind;
    source.tag = tag;
    source.index = static_cast<int>(i);
    return merge_polygon(polygons[i], source, standard);
  });
}

int PolygonOperator::add_polygon(const PolygonRecord& polygon, const LoopSource& source) {
  static const StandardLoopExtractorFactory standard;
  return merge_polygon(polygon, source, standard);
}

int PolygonOperator::merge_polygon(const PolygonRecord& polygon, const LoopSource& source,
                                   const LoopExtractorFactory& factory) {
  // Fewer than three corners enclose nothing.
  if (!polygon.outer || polygon.outer->points.size() < 4) return 0;
  const bool negative = polygon.negative;
  if (!has_content) {
    tag_ = polygon.outer->tag;
    tag2_ = polygon.outer->tag2;
    insert_polygon(polygon, source, -1);
    has_content = true;
    return 0;
  }

  Region added;
  added.outer = make_edges(*polygon.outer, source, negative, &added.box);
  added.edge_count = static_cast<int>(polygon.outer->points.size()) - 1;
  for (const ContourRecord* hole : polygon.holes) {
    if (!hole || hole->points.size() < 4) continue;
    const int side = point_in_loop(added.outer, added.box, hole->points.front(), negative, false);
    if (side != (negative ? -1 : 1)) continue;
    HoleRef ref;
    ref.loop = make_edges(*hole, source, negative, &ref.box);
    added.holes.push_back(ref);
  }
  drop_nested_holes(added);
  std::vector<Edge*> new_loops{added.outer};
  for (const HoleRef& h : added.holes) new_loops.push_back(h.loop);

  CrossingMap map;
  CandidateSet candidates;
  std::vector<Edge*> old_loops;
  std::vector<Region*> touched;
  bool found = use_grid && find_crossings_grid(added, map);
  if (map.abandoned) return -1;
  for (RegionIt it : regions_near(added.box)) {
    Region& r = *it;
    if (!use_grid) find_crossings_region(r, added, map);
    touched.push_back(&r);
    found = true;
  }
  apply_splits(map);
  // Regions of many holes are visited through their hole index: only the holes near the new
  // polygon, and for a ray only the holes it passes.
  const Box reach = reach_of(added.box);
  std::vector<Touch> touches;
  bool indexed = false;
  for (Region* r : touched) {
    Touch& t = touches.emplace_back();
    t.region = r;
    t.index = hole_index(*r);
    if (t.index) t.index->near(reach, t.near);
    indexed |= t.index != nullptr;
  }
  if (!indexed) {
    for (Region* r : touched) {
      old_loops.push_back(r->outer);
      for (const HoleRef& h : r->holes) old_loops.push_back(h.loop);
    }
  }

  if (!found) {
    if (!negative) {
      store_region(std::move(added));
      register_loop(regions.back().outer);
      for (const HoleRef& h : regions.back().holes) register_loop(h.loop);
    }
    return 0;
  }

  // The old loops a ray from a new loop may meet, in region and hole order; a ray that meets
  // none takes its side from the last of all of them.
  std::vector<const Edge*> ray_loops;
  std::vector<std::uint32_t> passed;
  const bool last_negative =
      !touched.empty() &&
      (touched.back()->holes.empty() ? touched.back()->outer : touched.back()->holes.back().loop)
          ->negative;
  const auto cast_old = [&](const Vec2& p, double angle) {
    const Vec2 d{std::sin(angle), std::cos(angle)};
    ray_loops.clear();
    for (const Touch& t : touches) {
      ray_loops.push_back(t.region->outer);
      if (!t.index) {
        for (const HoleRef& h : t.region->holes) ray_loops.push_back(h.loop);
        continue;
      }
      t.index->along_ray(p, d, kRayReach, passed);
      for (const std::uint32_t i : passed) ray_loops.push_back(t.index->entry(i).hole->loop);
    }
    return cast_ray_over(ray_loops.data(), ray_loops.size(), p, angle, false, false,
                         last_negative);
  };
  for (Edge* loop : new_loops) {
    const int rc = indexed ? classify_loop(map, loop, cast_old)
                           : classify_loop(map, loop, old_loops, false);
    if ((negative ? rc == -1 : rc == 1) || std::abs(rc) == 2) loop->consumed = true;
  }
  HoleSides sides;
  for (const Touch& t : touches) {
    Region* r = t.region;
    // An outer loop that starts at a crossing node is left to the crossing resolution; its
    // holes are classified all the same.
    if (!map.is_node(r->outer->origin)) {
      const int rc = classify_loop(map, r->outer, new_loops, false);
      if ((negative ? rc == -1 : rc == 1) || (!negative && rc == 2)) r->outer->consumed = true;
    }
    // A hole that keeps clear of the new polygon's box is not classified and not marked.
    const auto classify_hole = [&](HoleRef& k) {
      const int side_a =
          point_in_loop(added.outer, added.box, k.loop->midpoint(), negative, false);
      const int side_b = !overlaps(k.box, added.box)
                             ? (negative ? 1 : -1)
                             : classify_loop(map, k.loop, new_loops, false);
      sides[k.loop->id] = {side_a, side_b};
      if ((negative ? side_b == -1 : side_b == 1) || side_b == -2) k.loop->consumed = true;
    };
    if (!t.index) {
      for (HoleRef& k : r->holes) classify_hole(k);
    } else {
      for (const std::uint32_t i : t.near) {
        classify_hole(*t.index->entry(i).hole);
        t.index->refresh(i);  // the splits may have changed it
      }
    }
  }

  // Areas before the merge, to catch a merge that loses or invents area.
  const Box merge_box = added.box;
  double before = 0.0, added_area = 0.0, length = 0.0;
  for (const Touch& t : touches) measure_region(*t.region, t.index, before, length);
  measure_region(added, added_area, length);
  added_area = std::fabs(added_area);

  const int rc2 = resolve_crossings(map, candidates, negative);
  if (rc2 < 0) return -1;
  drop_overlong_loops(candidates, static_cast<long>(edges.size()) + 1);

  std::unique_ptr<LoopExtractor> x = factory.create(this, candidates);
  const bool nothing_new = x->outers.empty() && x->holes.empty() && rc2 == 1;
  if (!has_consumed_edge(added.outer)) {
    if (negative)
      x->holes.push_back(added.outer);  // a cut-out wholly inside a region becomes its hole
    else
      x->outers.push_back(added.outer);
  }
  x->take_new_holes(added, negative);
  x->reconcile_regions(added, negative, nothing_new, sides);

  const int skip = x->skipped_outer();
  auto first_new = regions.end();
  for (int i = 0; i < static_cast<int>(x->outers.size()); ++i) {
    if (i == skip) continue;
    store_region(Region(x->outers[i]));
    register_loop(regions.back().outer);
    if (first_new == regions.end()) first_new = std::prev(regions.end());
  }
  for (Edge* loop : x->holes) {
    // A loop of left-over edges may pass the lowest-corner test of a hole although it runs
    // over a segment twice and encloses area: storing it would count that area wrongly.
    if (!is_hole_loop(loop)) {
      std::cerr << " POLYGON MERGE TRACED A HOLE THAT IS NOT A SIMPLE CLOCKWISE LOOP\n";
      return -1;
    }
    if (!assign_hole(loop)) return -1;
  }

  for (Edge* w : x->orphans) {
    if (negative || x->outers.size() >= 2) {
      Region* best = nullptr;
      const Vec2 mid = w->midpoint();
      for (auto it = first_new; it != regions.end(); ++it) {
        if (point_in_loop(it->outer, it->box, mid, false, false) <= 0) continue;
        if (!best || area(it->box) < area(best->box)) best = &*it;
      }
      if (best) {
        register_loop(w);
        add_region_hole(*best, w);
      } else if ((negative || !assign_hole(w)) && use_grid) {
        grid.remove_loop(w);
      }
    } else if (!regions.empty()) {
      add_region_hole(regions.back(), w);
    } else if (use_grid) {
      grid.remove_loop(w);
    }
  }

  // A union can leave a region whose outer loop runs clockwise: a sliver pinched off at a
  // corner where loops touched. The new polygon covers it (it goes), or it is a hole.
  if (!negative) {
    for (RegionIt r : regions_near(merge_box)) {
      if (!r->holes.empty() || !is_hole_loop(r->outer)) continue;
      Edge* loop = r->outer;
      const bool covered = inside_polygon(polygon, loop_centre(loop));
      drop_region(r);
      if (covered) {
        if (use_grid) grid.remove_loop(loop);
      } else if (!assign_hole(loop)) {
        return -1;
      }
    }
  }

  // A union holds at least the larger of its parts and at most both (regions never overlap);
  // a subtraction at most what was there and at least that less the cut. Anything else is
  // reported, not stored silently. Snapping moves corners by less than the snap distance.
  double after = 0.0, unused = 0.0;
  std::vector<std::uint32_t> near;
  for (RegionIt r : regions_near(merge_box)) {
    HoleIndex* index = existing_hole_index(*r);
    if (index) {
      index->near(reach, near);
      for (const std::uint32_t i : near) index->refresh(i);
    }
    measure_region(*r, index, after, unused);
  }
  const double tolerance = 1e-9 + 2.0 * kSnapDistance * length;
  // Route mode drops one traced outer loop on purpose; then only the upper bound holds.
  const bool dropped = skip >= 0;
  const bool plausible =
      negative ? after <= before + tolerance &&
                     (dropped || after >= before - added_area - tolerance)
               : (dropped || after >= std::max(before, added_area) - tolerance) &&
                     after <= before + added_area + tolerance;
  if (!plausible) {
    // The area named only changed when it did; otherwise the added polygon went missing.
    const auto precision = std::cerr.precision(12);
    if (std::fabs(after - before) <= tolerance)
      std::cerr << " POLYGON MERGE LOST THE ADDED AREA OF " << added_area << " (THE AREA STAYED " << after << ")\n";
    else
      std::cerr << " POLYGON MERGE CHANGED THE AREA FROM " << before << " TO " << after << '\n';
    std::cerr.precision(precision);
    return -1;
  }
  for (auto it = first_new; it != regions.end(); ++it) {
    if (repeats_an_edge(it->outer)) {
      std::cerr << " POLYGON MERGE TRACED AN OUTER LOOP OVER ONE EDGE TWICE\n";
      return -1;
    }
  }
  return 0;
}

bool PolygonOperator::LoopExtractor::reconcile_regions(const Region& added, bool negative,
                                                       bool nothing_new,
                                                       const HoleSides& sides) {
  // A region clear of the new polygon's box kept its loops and marks: nothing to do.
  for (RegionIt r : op->regions_near(added.box)) {
    bool dead = false;
    KestMath::BoundingBox2D box;
    Edge* e = r->outer;
    long steps = 0;
    do {
      box.extend(e->start_point());
      if (e->consumed) dead = true;
      e = e->next;
    } while (e->id != r->outer->id && ++steps < kLoopCap);
    if (!(box == r->box)) {
      op->region_index.remove(r);
      r->box = box;
      op->region_index.insert(r, false);
    }
    if (dead) {
      if (op->use_grid) op->grid.remove_loop(r->outer);
      ++dead_regions;
    }
    HoleIndex* index = op->existing_hole_index(*r);
    // Whether the hole leaves the region.
    const auto leaves = [&](const HoleRef& k) {
      if (has_consumed_edge(k.loop)) {
        if (nothing_new) holes.push_back(k.loop);  // placed again below
        if (op->use_grid) op->grid.remove_loop(k.loop);
        return true;
      }
      if (dead) {
        orphans.push_back(k.loop);
        return true;
      }
      if (negative) {
        auto s = sides.find(k.loop->id);
        const std::pair<int, int> side = s == sides.end() ? std::pair<int, int>{0, 0} : s->second;
        if ((!overlaps(k.box, added.box) || (side.first < 0 && side.second > 0)) &&
            !outers.empty() && overlaps(r->box, added.box)) {
          holes.push_back(k.loop);
          if (op->use_grid) op->grid.remove_loop(k.loop);
          return true;
        }
      }
      return false;
    };
    // Holes clear of the new polygon keep their edges unmarked; only a dead region or a cut
    // that made new outer loops moves them.
    const bool every_hole = index == nullptr || dead ||
                            (negative && !outers.empty() && overlaps(r->box, added.box));
    if (every_hole) {
      for (auto k = r->holes.begin(); k != r->holes.end();) {
        const bool drop = leaves(*k);
        if (drop && index) index->remove(k->loop);
        k = drop ? r->holes.erase(k) : std::next(k);
      }
    } else {
      std::vector<std::uint32_t> near;
      index->near(reach_of(added.box), near);
      for (const std::uint32_t i : near) {
        const HoleIt k = index->entry(i).hole;
        if (!leaves(*k)) continue;
        index->remove(k->loop);
        r->holes.erase(k);
      }
    }
    if (dead) op->drop_region(r);
  }
  return true;
}

}  // namespace KestECAD
