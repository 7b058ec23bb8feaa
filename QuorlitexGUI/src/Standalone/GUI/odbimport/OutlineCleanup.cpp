/*
 * Thins outlines point by point and then decides which of them survive. clean_up_outlines takes
 * each outline through simplify, which repeats seven passes until none finds work, and then tests
 * closure, self-crossing, size and containment. Failures are only marked at first, because parent
 * numbers refer to list positions; removal and renumbering come last, once the marks have spread
 * from parents to their holes. The passes share Compaction, which keeps points and element indices
 * in step.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OutlineCleanup.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace quorlitex {

namespace {

using KestECAD::Outline;
using KestECAD::OutlineList;

constexpr std::uint64_t kNoParent = ~std::uint64_t{0};
// A plain length, unlike the squared limits of several passes: is_open takes the root before it
// compares.
constexpr double kOpenDistance = 1e-4;
// From this many points on, the self-crossing test sweeps instead of comparing all pairs.
constexpr std::size_t kSweepFromPoints = 64;

double squared(const Point2& a, const Point2& b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Compacts an outline in place: points are read at increasing positions and written at the
// write position, which never passes the read position.
class Compaction {
 public:
  // The first kept_prefix points count as kept without a test, which fills the caller's window
  // from the start. The outline must have at least that many points, and its end holds stale
  // points until finish runs.
  explicit Compaction(Outline& outline, std::size_t kept_prefix)
      : m_points(outline.points), m_indices(outline.element_indices), m_write(kept_prefix) {}

  std::size_t size() const { return m_write; }
  // Counts back from the write position: kept(1) is the last kept point, and from_end must not
  // exceed the number kept.
  Point2& kept(std::size_t from_end) { return m_points[m_write - from_end]; }
  void keep(std::size_t read) {
    m_points[m_write] = m_points[read];
    m_indices[m_write] = m_indices[read];
    ++m_write;
  }
  void drop_kept(std::size_t count) { m_write -= count; }
  // The last kept point takes the place of its predecessor.
  void replace_last_kept(std::size_t read) {
    m_points[m_write - 1] = m_points[read];
    m_indices[m_write - 1] = m_indices[read];
  }
  void finish() {
    m_points.resize(m_write);
    m_indices.resize(m_write);
  }

 private:
  std::vector<Point2>& m_points;
  std::vector<std::int64_t>& m_indices;
  std::size_t m_write;
};

// The passes use one position for both vectors, so they leave an outline alone when the lengths
// differ.
bool consistent(const Outline& outline) {
  return outline.points.size() == outline.element_indices.size();
}

// Removes the middle point of every window (kept, kept, next) that the test accepts; the
// position is examined again after a removal.
template <typename Test>
bool remove_middle_points(Outline& outline, Test test) {
  const std::size_t m = outline.points.size();
  if (m < 3 || !consistent(outline)) return false;
  const std::vector<Point2>& P = outline.points;
  Compaction out(outline, 2);
  bool changed = false;
  for (std::size_t r = 2; r < m; ++r) {
    // With points a, b, c, d and b rejected, c is kept behind a and the next window is (a, c, d).
    // The first and the last point are never in the middle, so both stay.
    if (test(out.kept(2), out.kept(1), P[r])) {
      out.drop_kept(1);
      changed = true;
    }
    out.keep(r);
  }
  out.finish();
  return changed;
}

bool is_open(const Outline& outline) {
  // An empty outline counts as open; a single point is its own closing point and counts as closed.
  if (outline.points.empty()) return true;
  return std::sqrt(squared(outline.points.front(), outline.points.back())) > kOpenDistance;
}

// Solves a + s(b - a) = c + t(d - c). For (0,0)-(2,2) and (0,2)-(2,0), den is -8 and both s and t
// are 0.5, so they cross. Parallel edges, overlapping ones included, have den 0 and do not count;
// neither does a touch at an end, where s or t is 0 or 1.
bool edges_cross(const Point2& a, const Point2& b, const Point2& c, const Point2& d) {
  const double den = (d.y - c.y) * (b.x - a.x) - (d.x - c.x) * (b.y - a.y);
  if (den == 0.0) return false;
  const double s = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
  const double t = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / den;
  return s > 0.0 && s < 1.0 && t > 0.0 && t < 1.0;
}

// Every change takes at least one point out, so the restarts come to an end. quiet reaches 7 only
// when all seven passes in a row have found nothing, since a removal by a late pass can give an
// early one new work.
void simplify(Outline& outline, double curve_error) {
  int quiet = 0;
  int pass = 0;
  while (quiet < 7) {
    bool changed = false;
    switch (pass) {
      case 0: changed = remove_duplicate_points(outline, 9.9999998e-7); break;
      case 1: changed = remove_collinear_points(outline, 0.99999); break;
      case 2: changed = remove_spikes(outline, 9.9999998e-7); break;
      case 3: changed = collapse_short_edges(outline, 0.01); break;
      case 4: changed = remove_small_loops(outline, 9.9999998e-7, 0.01); break;
      case 5: changed = remove_flat_points(outline, curve_error); break;
      default: changed = remove_doubling_points(outline, 0.00099999999); break;
    }
    if (changed) {
      pass = 0;
      quiet = 0;
    } else {
      ++pass;
      ++quiet;
    }
  }
}

// Both 0 and kNoParent mean that no outline of the list is the parent; real parent numbers start
// at 1.
bool names_parent(std::uint64_t parent) { return parent != 0 && parent != kNoParent; }

}  // namespace

bool remove_duplicate_points(Outline& outline, double t) {
  const std::size_t m = outline.points.size();
  if (m < 2 || !consistent(outline)) return false;
  const std::vector<Point2>& P = outline.points;
  Compaction out(outline, 1);
  bool changed = false;
  for (std::size_t r = 1; r < m; ++r) {
    // Compared with the last kept point, not the previous input point, so a run of close points
    // shrinks to its first. The limit is squared: 9.9999998e-7 is a distance of about 0.001.
    if (squared(P[r], out.kept(1)) < t) {
      // The closing point stays: the one before it goes.
      if (r + 1 == m) out.replace_last_kept(r);
      changed = true;
    } else {
      out.keep(r);
    }
  }
  out.finish();
  return changed;
}

bool remove_collinear_points(Outline& outline, double t) {
  return remove_middle_points(outline, [t](const Point2& a, const Point2& b, const Point2& c) {
    // A limit of 0.99999 allows a turn of about 0.26 degrees. A full reversal gives -1 and is left
    // to other passes.
    return Point2::dot((b - a).normalized(), (c - b).normalized()) > t;
  });
}

bool remove_spikes(Outline& outline, double t) {
  return remove_middle_points(outline, [t](const Point2& a, const Point2&, const Point2& c) {
    // Only the tip goes; the nearly equal points on both sides stay as neighbours. The restart
    // then merges them, as the duplicate pass has the same limit in simplify.
    return squared(c, a) < t;
  });
}

bool collapse_short_edges(Outline& outline, double t) {
  const std::size_t m = outline.points.size();
  if (m < 4 || !consistent(outline)) return false;
  const std::vector<Point2>& P = outline.points;
  Compaction out(outline, 3);
  bool changed = false;
  for (std::size_t r = 3; r < m; ++r) {
    // Takes (0,0), (5,0), (4.95,0.05), (4.95,-3): the middle edge has squared length 0.005, and
    // the segments around it meet at (4.95,0). That point replaces (5,0), and (4.95,0.05) goes.
    // Without a meeting point the short edge stays.
    if (squared(out.kept(2), out.kept(1)) <= t) {
      const KestGeometry::Segment2D before(out.kept(3), out.kept(2));
      const KestGeometry::Segment2D after(out.kept(1), P[r]);
      const std::optional<KestGeometry::SegmentHit> hit = before.intersection_point(after);
      if (hit) {
        out.kept(2) = hit->point;
        out.drop_kept(1);
        changed = true;
      }
    }
    out.keep(r);
  }
  out.finish();
  return changed;
}

bool remove_small_loops(Outline& outline, double a, double b) {
  const std::size_t m = outline.points.size();
  if (m < 4 || !consistent(outline)) return false;
  const std::vector<Point2>& P = outline.points;
  Compaction out(outline, 3);
  bool changed = false;
  int unchecked = 0;  // points that move up into the window after a removal
  for (std::size_t r = 3; r < m; ++r) {
    if (unchecked > 0) {
      --unchecked;
      out.keep(r);
      continue;
    }
    const Point2& p3 = out.kept(3);
    const Point2& p2 = out.kept(2);
    const Point2& p1 = out.kept(1);
    // With a near 1e-6 and b 0.01, the path must return to within 0.001, its outer edges may be
    // 0.1 long and the middle one 0.2.
    if (squared(p3, P[r]) <= a && squared(p3, p2) <= b && squared(p2, p1) <= 4.0 * b &&
        squared(p1, P[r]) <= b) {
      // Point r is not kept either, because it nearly coincides with the kept start of the loop.
      // Only one kept point may be left now, so two more must be taken over untested before
      // kept(3) is valid again.
      out.drop_kept(2);
      unchecked = 2;
      changed = true;
      continue;
    }
    out.keep(r);
  }
  out.finish();
  return changed;
}

bool remove_flat_points(Outline& outline, double t) {
  return remove_middle_points(outline, [t](const Point2& a, const Point2& b, const Point2& c) {
    if (!(Point2::dot((b - a).normalized(), (c - b).normalized()) > 0.99)) return false;
    const Point2 u = (c - a).normalized();
    const Point2 v = b - a;
    // Subtracting the part of v along the line from a to c leaves the distance of b from that
    // line. For (0,0), (1,0.05), (2,0) the dot product is about 0.995 and the distance 0.05, so b
    // goes when t is larger.
    return (v - u * Point2::dot(v, u)).length() < t;
  });
}

bool remove_doubling_points(Outline& outline, double t) {
  const std::size_t m = outline.points.size();
  if (m < 3 || !consistent(outline)) return false;
  const std::vector<Point2>& P = outline.points;
  Compaction out(outline, 1);
  bool changed = false;
  std::size_t r = 1;
  for (; r + 1 < m; ++r) {
    const Point2& before = out.kept(1);
    // On a path 0, 5, 2 along one axis, 2 lies on the segment from 0 to 5, so the 5 goes. The loop
    // stops one short, as it needs a next point; the last point is then always kept.
    const bool doubles = KestGeometry::Segment2D(P[r], P[r + 1]).contains_point(before, t) ||
                         KestGeometry::Segment2D(before, P[r]).contains_point(P[r + 1], t);
    if (doubles) {
      changed = true;
    } else {
      out.keep(r);
    }
  }
  for (; r < m; ++r) out.keep(r);
  out.finish();
  return changed;
}

bool is_simple_outline_all_pairs(const Outline& outline) {
  const std::vector<Point2>& P = outline.points;
  const std::size_t m = P.size();
  if (m < 4) return true;
  const std::size_t last_edge = m - 2;
  // A closed square has five points and edges 0 to 3, so only the pairs (0, 2) and (1, 3) are
  // tested.
  for (std::size_t i = 0; i < last_edge; ++i) {
    for (std::size_t j = i + 2; j <= last_edge; ++j) {
      if (i == 0 && j == last_edge) continue;
      if (edges_cross(P[i], P[i + 1], P[j], P[j + 1])) return false;
    }
  }
  return true;
}

bool is_simple_outline_sweep(const Outline& outline) {
  const std::vector<Point2>& P = outline.points;
  const std::size_t m = P.size();
  if (m < 4) return true;
  const std::size_t edges = m - 1;
  const std::size_t last_edge = edges - 1;
  const KestMath::BoundingBox2D whole = KestECAD::outline_bounding_box(outline);
  // Boxes grow by a margin far above rounding, so that no pair that the exact test could
  // see crossing is left out.
  const double extent = std::max({whole.xmax - whole.xmin, whole.ymax - whole.ymin,
                                  std::fabs(whole.xmin), std::fabs(whole.xmax),
                                  std::fabs(whole.ymin), std::fabs(whole.ymax)});
  // An extent of 100 gives a margin of about 0.0001; the constant keeps it above zero when the
  // extent is 0.
  const double margin = 1e-6 * extent + 1e-12;
  struct Box {
    double x0, x1, y0, y1;
  };
  std::vector<Box> boxes(edges);
  for (std::size_t e = 0; e < edges; ++e) {
    const Point2& a = P[e];
    const Point2& b = P[e + 1];
    boxes[e] = {std::min(a.x, b.x) - margin, std::max(a.x, b.x) + margin,
                std::min(a.y, b.y) - margin, std::max(a.y, b.y) + margin};
  }
  std::vector<std::size_t> order(edges);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&boxes](std::size_t l, std::size_t r) {
    return boxes[l].x0 < boxes[r].x0;
  });
  std::vector<std::size_t> active;
  for (const std::size_t e : order) {
    const Box& be = boxes[e];
    std::size_t kept = 0;
    // Edges arrive by rising x0, so a box that ends left of this one cannot meet a later one and
    // is dropped for good. Each pair is looked at once, when its second edge arrives.
    for (const std::size_t a : active) {
      if (boxes[a].x1 >= be.x0) active[kept++] = a;
    }
    active.resize(kept);
    for (const std::size_t a : active) {
      const Box& ba = boxes[a];
      if (ba.y1 < be.y0 || be.y1 < ba.y0) continue;
      // Lower edge first, as in the all-pairs test, so that edges_cross gets the same arguments
      // and rounds the same way.
      const std::size_t i = std::min(a, e);
      const std::size_t j = std::max(a, e);
      if (j - i < 2 || (i == 0 && j == last_edge)) continue;
      if (edges_cross(P[i], P[i + 1], P[j], P[j + 1])) return false;
    }
    active.push_back(e);
  }
  return true;
}

bool is_simple_outline(const Outline& outline) {
  return outline.points.size() < kSweepFromPoints ? is_simple_outline_all_pairs(outline)
                                                  : is_simple_outline_sweep(outline);
}

bool clean_up_outlines(const OutlineTolerances& tolerances, OutlineList& outlines,
                       bool keep_empty, std::uint32_t& unrepairable) {
  const std::size_t n = outlines.size();
  std::vector<char> marked(n, 0);
  const auto parent_position = [n](std::uint64_t parent) -> std::optional<std::size_t> {
    // Numbers above n are treated as no parent, which keeps the lookups in marked and outlines
    // within range.
    if (!names_parent(parent) || parent > n) return std::nullopt;
    return static_cast<std::size_t>(parent - 1);
  };

  for (std::size_t i = 0; i < n; ++i) {
    Outline& outline = outlines[i];
    if (KestECAD::is_degenerate_outline(outline) || !consistent(outline) || is_open(outline)) {
      marked[i] = 1;
      continue;
    }
    simplify(outline, tolerances.first);
    // Closure is tested again because the passes can change the end: remove_small_loops may drop
    // the closing point.
    if (is_open(outline) || KestECAD::is_degenerate_outline(outline)) marked[i] = 1;
    if (!is_simple_outline(outline)) {
      ++unrepairable;
      marked[i] = 1;
    }
    const KestMath::BoundingBox2D box = KestECAD::outline_bounding_box(outline);
    // The diagonal of the box must exceed the detail threshold: a box of 3 by 4 needs one below 5.
    // The negated form also marks a diagonal that is not a number.
    if (!(Point2(box.xmax - box.xmin, box.ymax - box.ymin).length() > tolerances.second)) {
      marked[i] = 1;
    }
    const std::optional<std::size_t> parent = parent_position(outline.parent);
    if (parent && !marked[*parent]) {
      const KestMath::BoundingBox2D outer = KestECAD::outline_bounding_box(outlines[*parent]);
      if (box.xmax > outer.xmax || box.ymax > outer.ymax || box.xmin < outer.xmin ||
          box.ymin < outer.ymin) {
        marked[i] = 1;
      }
    }
  }

  // Holes of dropped outlines go with them, and holes of those.
  for (bool again = true; again;) {
    // A hole may stand before its parent, so one round can miss it. If the first outline has
    // parent 2, the second parent 3 and the third is marked, round one marks the second, round two
    // the first, and round three ends the loop.
    again = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (marked[i]) continue;
      const std::optional<std::size_t> parent = parent_position(outlines[i].parent);
      if (parent && marked[*parent]) {
        marked[i] = 1;
        again = true;
      }
    }
  }

  // Removing position k lowers every parent number above k by one.
  std::vector<std::uint64_t> removed_before(n + 1, 0);
  // Entry p counts the dropped outlines among numbers 1 to p. If only the first was dropped, a
  // parent of 3 becomes 2.
  for (std::size_t k = 0; k < n; ++k) removed_before[k + 1] = removed_before[k] + marked[k];
  std::size_t write = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (marked[i]) continue;
    Outline& outline = outlines[i];
    // Subtracting from kNoParent would turn it into an ordinary number. A parent of 0 reads entry
    // 0, which is 0, and so stays.
    if (outline.parent != kNoParent) {
      outline.parent -= removed_before[std::min<std::uint64_t>(outline.parent, n)];
    }
    if (write != i) outlines[write] = std::move(outline);
    ++write;
  }
  outlines.resize(write);
  return keep_empty || !outlines.empty();
}

}  // namespace quorlitex
