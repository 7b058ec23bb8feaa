/*
 * Sorts the faces and edges of conductive elements into a uniform grid of cubic cells, then
 * answers which of them lie near a given edge or point. Building comes first: it sizes the grid
 * from the mesh's box, enters faces and edges into the cells they meet and removes repeats.
 * Sorting the cell edges is a separate later step that reads the finished cells and adds float
 * boxes and one run per element. The queries only read the cells and leave out entries of the
 * asking element; their working storage is local or passed in by the caller. They may return
 * candidates beyond the margin, so exact distances are left to the caller. A grid without cells
 * gives empty answers.
 */
#include "QuorlitexCore/src/Meta/PrimitiveGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Meta/FaceLoopWalks.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace QuorlitexCore::Meta {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

// Ascending, the first of equal entries kept: what a set filled in the same order holds,
// without a node per entry.
template <class Entry>
std::vector<Entry> sorted_unique(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end());
  // Equality is derived from operator< alone, so an entry type needs no operator==. std::unique
  // compares neighbours only, which is why the sort has to come first.
  const auto same = [](const Entry& a, const Entry& b) { return !(a < b) && !(b < a); };
  entries.erase(std::unique(entries.begin(), entries.end(), same), entries.end());
  return entries;
}

// The float at or below v, at or above it (beyond the float range the largest float or an
// infinity; NaN stays NaN).
float float_below(double v) {
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (v > kMax) return kMax;
  if (v < -kMax) return -kInf;
  float f = static_cast<float>(v);
  // The cast rounds to the nearest float, which can lie above v. The double 0.1 becomes
  // 0.1000000015, so the result steps down to 0.0999999940. Boxes built from these bounds can only
  // grow, never cut into the edge.
  if (static_cast<double>(f) > v) f = std::nextafter(f, -kInf);
  return f;
}
// Mirrors the rounding: negating turns "at or below -v" into "at or above v". A value above the
// float range gives +infinity, which marks the box as not finite.
float float_above(double v) { return -float_below(-v); }

// Cell corners sit at whole numbers in grid coordinates, so cell (a, b, c) spans a to a + 1, b to
// b + 1 and c to c + 1.
Vec3 corner(int a, int b, int c) {
  return {static_cast<double>(a), static_cast<double>(b), static_cast<double>(c)};
}

}  // namespace

// Shifts by the origin and divides by the cell size. The floor of each result is the cell index.
// The scale is the same on the three axes, so directions and right angles survive the change.
Vec3 PrimitiveGrid::to_grid(const Vec3& p) const {
  return {(p.x - m_origin.x) * m_inverse.x, (p.y - m_origin.y) * m_inverse.y,
          (p.z - m_origin.z) * m_inverse.z};
}

// Clamps the box to the grid and returns inclusive index bounds. It returns false when the box
// misses the grid on some axis; the later entries of low and high are then not set, so callers
// must not use them.
bool PrimitiveGrid::cell_range(const Vec3& lo, const Vec3& hi, int low[3], int high[3]) const {
  for (int k = 0; k < 3; ++k) {
    const double l = std::floor((lo[k] - m_origin[k]) * m_inverse[k]);
    const double h = std::floor((hi[k] - m_origin[k]) * m_inverse[k]);
    // The argument order matters for NaN: std::max and std::min return their first argument when
    // the comparison fails, so a NaN bound widens to the end of the grid instead of reaching the
    // integer cast.
    low[k] = static_cast<int>(std::max(0.0, l));
    high[k] = static_cast<int>(std::min(static_cast<double>(m_count[k] - 1), h));
    if (low[k] > high[k]) return false;
  }
  return true;
}

// Leaves m_cells empty when there is no usable volume, and the insertions and queries test for
// that. Faces and edges may be entered several times while the elements are walked; the last loop
// sorts each cell and drops the repeats.
void PrimitiveGrid::build(bool all_faces) {
  KestMath::BoundingBox box = m_mesh.bounding_box();
  // No geometry, no cell geometry: the caller has nothing to measure.
  if (!(box.xmin <= box.xmax && box.ymin <= box.ymax && box.zmin <= box.zmax)) return;
  box.scale(0.0, 0.01);
  m_origin = {box.xmin, box.ymin, box.zmin};
  m_extents = {box.xmax - box.xmin, box.ymax - box.ymin, box.zmax - box.zmin};
  // Aims at about 8000 cells. A box of 20 by 20 by 20 has volume 8000, so the cell length is 1.
  // The loop below then moves the origin down by 0.5, grows the extent to 21, takes 21 + 1 = 22
  // cells per axis and sets the extent to 22.
  m_length = std::pow(m_extents.x * m_extents.y * m_extents.z / 8000.0, 1.0 / 3.0);
  // Written as a negated comparison so that a NaN length also returns here.
  if (!(m_length > 0.0) || !std::isfinite(m_length)) return;
  for (int k = 0; k < 3; ++k) {
    m_origin[k] -= m_length / 2;
    m_extents[k] += m_length;
    m_count[k] = static_cast<int>(std::trunc(m_extents[k] / m_length)) + 1;
    m_extents[k] = m_length * m_count[k];
    m_inverse[k] = m_count[k] / m_extents[k];
    m_cell_size[k] = m_extents[k] / m_count[k];
  }
  m_cells.assign(static_cast<std::size_t>(m_count[0]) * m_count[1] * m_count[2], Cell{});

  const int count = static_cast<int>(m_elements.size());
  for (int j = 0; j < count; ++j) {
    const KestElectrics::ConductiveElement& element = m_elements[j];
    for (int f : element.faces()) {
      const kest_Face& face = m_mesh.m_faces[f];
      // The flag filters faces only. Loop edges of faces that are not planar still enter the grid.
      if (all_faces || face.type == KestGeometry::Plane) insert_face(face, j);
      for_each_loop(m_mesh, face, [&](const kest_Halfedge* start) { insert_loop_edges(start, j); });
    }
    for (int e : element.electric_edges()) insert_edge(m_mesh.m_halfedges[e], j);
  }
  for (Cell& cell : m_cells) {
    cell.edges = sorted_unique(std::move(cell.edges));
    cell.faces = sorted_unique(std::move(cell.faces));
    // The entries were just sorted, so the last one has the largest id, provided that entries
    // order by id first. One more than that is the table size the first-met stamps need to cover
    // every id in the grid.
    if (!cell.edges.empty())
      m_edge_ids = std::max(m_edge_ids, static_cast<std::size_t>(cell.edges.back().halfedge) + 1);
    if (!cell.faces.empty())
      m_face_ids = std::max(m_face_ids, static_cast<std::size_t>(cell.faces.back().face) + 1);
  }
}

// An edge between two elements is entered from both sides, each half-edge under its own element.
// Inside one element only sharp edges count, and only through the half-edge with the lower id: of
// twins 10 and 11, just 10 is entered. The comparison needs each face's net index to equal the
// element's position in the list.
void PrimitiveGrid::insert_loop_edges(const kest_Halfedge* start, int element) {
  for_each_loop_halfedge(start, [&](const kest_Halfedge& h) {
    if (h.twin == nullptr || h.twin->face == nullptr) return;
    if (h.twin->face->net_index() != element ||
        (h.id < h.twin->id && KestElectrics::edge_is_sharp(h))) {
      insert_edge(h, element);
    }
  });
}

// Takes the cells under the box of the face's first loop, discards those on one side of the face's
// plane, then tries three tests in turn until one shows that the face enters the cell. Each cell
// gets at most one entry per call.
void PrimitiveGrid::insert_face(const kest_Face& face, int element) {
  if (m_cells.empty() || face.halfedge == nullptr) return;
  KestMath::BoundingBox box;
  for_each_loop_halfedge(face.halfedge, [&](const kest_Halfedge& h) { box.extend(h.origin->position); });
  int low[3];
  int high[3];
  if (!cell_range({box.xmin, box.ymin, box.zmin}, {box.xmax, box.ymax, box.zmax}, low, high)) {
    return;
  }
  const Vec3& n = face.normal;
  const Vec3& p0 = face.halfedge->origin->position;
  // Plane offset in grid coordinates. The world normal can be used unchanged because the cells are
  // cubes; with unequal cell sizes it would have to be rescaled.
  const double k = Vec3::dot(n, to_grid(p0));

  for (int a = low[0]; a <= high[0]; ++a) {
    for (int b = low[1]; b <= high[1]; ++b) {
      for (int c = low[2]; c <= high[2]; ++c) {
        // Plane test over the eight corners, (a, b, c) first.
        const double s0 = Vec3::dot(n, corner(a, b, c)) - k;
        bool above = true;
        bool below = true;
        for (int q = 1; q < 8; ++q) {
          const double s = Vec3::dot(n, corner(a + (q & 1), b + ((q >> 1) & 1), c + (q >> 2))) - k;
          if (!(s > 0)) above = false;
          if (!(s <= 0)) below = false;
        }
        // Touching counts differently on the two sides. With normal (0, 0, 1) and k = 3, the layer
        // c = 2 has corner values -1 and 0 and is skipped, while the layer c = 3 has 0 and 1 and
        // goes on to the tests. A face lying between two layers is thus not lost.
        if ((s0 >= 0 && above) || (s0 < 0 && below)) continue;

        bool enters = false;
        // a. A vertex of a loop lies in the cell.
        for_each_loop(m_mesh, face, [&](const kest_Halfedge* start) {
          if (enters) return;
          for_each_loop_halfedge(start, [&](const kest_Halfedge& h) {
            const Vec3 g = to_grid(h.origin->position);
            // By the floor, a vertex exactly on a cell boundary belongs to the upper cell.
            if (std::floor(g.x) == a && std::floor(g.y) == b && std::floor(g.z) == c) enters = true;
          });
        });
        // b. A loop edge meets the cell box (enlarged by 0.01).
        if (!enters) {
          KestMath::BoundingBox cell;
          cell.extend({m_origin.x + a * m_cell_size.x, m_origin.y + b * m_cell_size.y,
                       m_origin.z + c * m_cell_size.z});
          cell.extend({m_origin.x + (a + 1) * m_cell_size.x, m_origin.y + (b + 1) * m_cell_size.y,
                       m_origin.z + (c + 1) * m_cell_size.z});
          for_each_loop(m_mesh, face, [&](const kest_Halfedge* start) {
            if (enters) return;
            for_each_loop_halfedge(start, [&](const kest_Halfedge& h) {
              if (!enters && h.next != nullptr &&
                  cell.intersects_segment(h.origin->position, h.next->origin->position, 0.01)) {
                enters = true;
              }
            });
          });
        }
        // c. A cell edge crosses the face.
        for (int axis = 0; axis < 3 && !enters; ++axis) {
          // Catches a face so large that neither its vertices nor its edges come near the cell.
          // Cell edges almost parallel to the plane are passed over, since dividing by a tiny w
          // would give a meaningless crossing.
          const double w = n[axis];
          if (std::fabs(w) < 1e-4) continue;
          const int o1 = axis == 0 ? 1 : 0;
          const int o2 = axis == 2 ? 1 : 2;
          // The two bits of s choose one of the four cell edges that run along this axis, by
          // offsets on the other two axes.
          for (int s = 0; s < 4 && !enters; ++s) {
            int idx[3] = {a, b, c};
            idx[o1] += s & 1;
            idx[o2] += s >> 1;
            Vec3 start;
            for (int i = 0; i < 3; ++i) start[i] = m_origin[i] + idx[i] * m_cell_size[i];
            // Distance along the axis from the cell edge's start to the plane. With normal (0, 0,
            // 1), a start at z = 2 and p0 at z = 2.3, t is 0.3, which is kept if the cell is at
            // least that long.
            const double t = Vec3::dot(p0 - start, n) / w;
            if (t < 0 || t > m_cell_size[axis]) continue;
            start[axis] += t;
            if (m_scene.is_on_surface(start, face, 0.01)) enters = true;
          }
        }
        if (enters) {
          m_cells[index(a, b, c)].faces.push_back(
              FaceEntry{face.id, element, static_cast<int>(face.type)});
        }
      }
    }
  }
}

// Walks the grid cell by cell along the edge, always crossing the nearest cell boundary next, and
// adds the edge to each cell it passes. An edge that misses the grid or has no length is not
// entered.
void PrimitiveGrid::insert_edge(const kest_Halfedge& h, int element) {
  if (m_cells.empty() || h.twin == nullptr || h.twin->origin == nullptr) return;
  const Vec3 a = to_grid(h.origin->position);
  const Vec3 b = to_grid(h.twin->origin->position);
  Vec3 d = b - a;
  // Measured before the zero components are replaced, so an edge of no length gets t_exit of at
  // most 0 and returns below.
  const double length = d.length();
  for (int k = 0; k < 3; ++k) {
    // A tiny non-zero component keeps the reciprocals finite for edges parallel to an axis.
    if (std::fabs(d[k]) < 1e-20) d[k] = d[k] < 0 ? -1e-20 : 1e-20;
  }
  d.normalize();
  Vec3 r;
  Vec3 tmin;
  Vec3 tmax;
  for (int k = 0; k < 3; ++k) {
    r[k] = 1.0 / d[k];
    const double t0 = (0.0 - a[k]) * r[k];
    const double t1 = (m_count[k] - a[k]) * r[k];
    tmin[k] = std::min(t0, t1);
    tmax[k] = std::max(t0, t1);
  }
  // The line is inside the grid from the largest of the per-axis entry parameters to the smallest
  // of the exits. A negative value here means that the edge starts inside.
  const double largest_min = std::max(tmin.x, std::max(tmin.y, tmin.z));
  const double t_enter = std::max(0.0, largest_min);
  const double t_exit = std::min(length, std::min(tmax.x, std::min(tmax.y, tmax.z)));
  if (t_exit <= t_enter) return;

  Vec3 e = a + t_enter * d;
  int idx[3];
  for (int k = 0; k < 3; ++k) idx[k] = static_cast<int>(std::floor(e[k]));
  // The entry point lies on a boundary plane of the grid, where the floor could fall on either
  // side through rounding. The direction decides instead: entering upwards at 0 gives index 0,
  // entering downwards at 22 gives index 21.
  if (largest_min >= 0) {
    const int axis = (tmin.x > tmin.y && tmin.x > tmin.z) ? 0 : (tmin.y > tmin.z ? 1 : 2);
    const double k = std::round(e[axis]);
    idx[axis] = static_cast<int>(d[axis] > 0 ? k : k - 1);
    if (e[axis] < idx[axis] || e[axis] > idx[axis] + 1) e[axis] = d[axis] > 0 ? k + 1e-20 : k - 1e-20;
  }
  for (int k = 0; k < 3; ++k) {
    if (idx[k] < 0 || idx[k] >= m_count[k]) return;
  }
  int step[3];
  Vec3 t_delta;
  Vec3 t_next;
  for (int k = 0; k < 3; ++k) {
    step[k] = d[k] > 0 ? 1 : -1;
    t_delta[k] = std::fabs(r[k]);
    // Of the two boundaries of the current cell, the one ahead gives the larger parameter whatever
    // the sign of the direction.
    t_next[k] = std::max((idx[k] + 1 - e[k]) * r[k], (idx[k] - e[k]) * r[k]);
  }
  const EdgeEntry entry{h.id, element};
  // From (0.5, 0.5, 0.5) to (2.5, 0.5, 0.5) the length is 2 and t_next.x starts at 0.5. The walk
  // enters cell 0, then cell 1 with 1.5 next, then cell 2 with 2.5 next, and stops because 2.5
  // exceeds 2.
  for (;;) {
    m_cells[index(idx[0], idx[1], idx[2])].edges.push_back(entry);
    const int axis = (t_next.x < t_next.y && t_next.x < t_next.z) ? 0 : (t_next.y < t_next.z ? 1 : 2);
    if (t_next[axis] > t_exit) break;
    idx[axis] += step[axis];
    if (idx[axis] == -1 || idx[axis] == m_count[axis]) break;
    t_next[axis] += t_delta[axis];
  }
}

// True when all eight cell corners lie on the same side of the interval lo to hi along u, which
// must be in grid coordinates with lo not above hi. With u = (1, 0, 0) and the interval 2 to 3,
// cell a = 1 has corners at 1 and 2 and is separated, cell a = 3 is not, and cell a = 4 is.
bool PrimitiveGrid::is_cell_separated(int a, int b, int c, const Vec3& u, double lo, double hi) {
  const double t = Vec3::dot(u, corner(a, b, c));
  if (lo <= t && t <= hi) return false;
  const double f = t < lo ? lo : hi;
  const bool first = t - f >= 0;
  for (int q = 1; q < 8; ++q) {
    const double s = Vec3::dot(u, corner(a + (q & 1), b + ((q >> 1) & 1), c + (q >> 2))) - f;
    if ((s > 0) != first) return false;
  }
  return true;
}

// For each face beside the edge, visits the cells around a thin box: the edge lengthened by the
// margin at both ends, widened by it to both sides and raised by it along the face normal, with
// 0.001 below the face. Each cell is visited at most once, so callers only need to handle repeats
// between cells.
template <class Visit>
void PrimitiveGrid::visit_edge_cells(const kest_Halfedge& e, double margin, Visit&& visit) const {
  if (m_cells.empty() || e.twin == nullptr || e.twin->origin == nullptr) return;
  const Vec3& pa = e.origin->position;
  const Vec3& pb = e.twin->origin->position;
  // Edges shorter than 1e-5 visit nothing, as their direction would be unreliable.
  if ((pb - pa).squared_length() < 1e-10) return;
  const Vec3 dir = e.direction();
  const Vec3 a1 = pa - margin * dir;
  const Vec3 b1 = pb + margin * dir;
  const kest_Face* faces[2] = {e.face, e.twin->face};
  // The cells the first slab visited, over its cell range: the second slab passes over them
  // (whatever they hold has been visited).
  int first_low[3] = {0, 0, 0};
  // An empty range until a first slab is scanned. If the first face is absent or its slab misses
  // the grid, no cell counts as visited and the second slab is scanned in full.
  int first_high[3] = {-1, -1, -1};
  std::vector<bool> first_visited;
  for (int which = 0; which < 2; ++which) {
    const kest_Face* face = faces[which];
    if (face == nullptr) continue;
    const Vec3& n = face->normal;
    const Vec3 m = Vec3::cross(dir, n).normalized();
    KestMath::BoundingBox slab;
    for (const Vec3& end : {a1, b1}) {
      for (double side : {-margin, margin}) {
        for (double up : {-0.001, margin}) slab.extend(end + side * m + up * n);
      }
    }
    int low[3];
    int high[3];
    if (!cell_range({slab.xmin, slab.ymin, slab.zmin}, {slab.xmax, slab.ymax, slab.zmax}, low, high)) {
      continue;
    }
    // Two opposite corners of the slab. As the three axes are at right angles, these two alone
    // give both extremes on each axis.
    const Vec3 c1 = to_grid(a1 - margin * m - 0.001 * n);
    const Vec3 c2 = to_grid(b1 + margin * m + margin * n);
    const Vec3 axes[3] = {n, dir, m};
    double lo[3];
    double hi[3];
    for (int k = 0; k < 3; ++k) {
      const double p1 = Vec3::dot(axes[k], c1);
      const double p2 = Vec3::dot(axes[k], c2);
      lo[k] = std::min(p1, p2);
      hi[k] = std::max(p1, p2);
    }
    const auto first_slot = [&](int a, int b, int c) -> std::ptrdiff_t {
      if (a < first_low[0] || a > first_high[0] || b < first_low[1] || b > first_high[1] ||
          c < first_low[2] || c > first_high[2]) {
        return -1;
      }
      // Row-major position within the first slab's range. For a range from (2, 3, 4) to (4, 5, 7),
      // cell (3, 4, 6) gets (1 * 3 + 1) * 4 + 2 = 18.
      return (static_cast<std::ptrdiff_t>(a - first_low[0]) * (first_high[1] - first_low[1] + 1) + (b - first_low[1])) *
                 (first_high[2] - first_low[2] + 1) +
             (c - first_low[2]);
    };
    if (which == 0) {
      std::copy(low, low + 3, first_low);
      std::copy(high, high + 3, first_high);
      first_visited.assign(static_cast<std::size_t>(high[0] - low[0] + 1) * (high[1] - low[1] + 1) * (high[2] - low[2] + 1),
                           false);
    }
    for (int a = low[0]; a <= high[0]; ++a) {
      for (int b = low[1]; b <= high[1]; ++b) {
        for (int c = low[2]; c <= high[2]; ++c) {
          const std::ptrdiff_t slot = first_slot(a, b, c);
          if (which == 1 && slot >= 0 && first_visited[static_cast<std::size_t>(slot)]) continue;
          // Only the slab's own three axes are tested here; the cell range covered the grid axes.
          // A cell near a slab corner can pass without meeting it, which costs time but loses no
          // candidate.
          if (is_cell_separated(a, b, c, axes[0], lo[0], hi[0]) ||
              is_cell_separated(a, b, c, axes[1], lo[1], hi[1]) ||
              is_cell_separated(a, b, c, axes[2], lo[2], hi[2])) {
            continue;
          }
          if (which == 0) first_visited[static_cast<std::size_t>(slot)] = true;
          visit(m_cells[index(a, b, c)]);
        }
      }
    }
  }
}

// Must run after the build, whose final edge lists it copies. It clears its own results first, so
// it can be repeated.
void PrimitiveGrid::sort_cell_edges() {
  for (Cell& cell : m_cells) {
    cell.sorted_edges.clear();
    cell.edge_runs.clear();
    cell.sorted_edges.reserve(cell.edges.size());
    for (const EdgeEntry& entry : cell.edges) {
      // Only edges with a twin's origin enter the cells: the segment runs to it.
      const kest_Halfedge& h = m_mesh.m_halfedges[static_cast<std::size_t>(entry.halfedge)];
      const Vec3& a = h.origin->position;
      const Vec3& b = h.twin->origin->position;
      SortedEdge sorted{{}, entry.halfedge, entry.element};
      for (int k = 0; k < 3; ++k) {
        sorted.box.lo[k] = float_below(std::min(a[k], b[k]));
        sorted.box.hi[k] = float_above(std::max(a[k], b[k]));
      }
      cell.sorted_edges.push_back(sorted);
    }
    const auto finite = [](const EdgeBox& box) {
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(box.lo[k]) || !std::isfinite(box.hi[k])) return false;
      }
      return true;
    };
    // Groups by element, with finite boxes first and sorted by their lower x. The finite test
    // comes before any comparison of x because a NaN there would break the strict ordering that
    // std::sort requires.
    std::sort(cell.sorted_edges.begin(), cell.sorted_edges.end(), [&](const SortedEdge& p, const SortedEdge& q) {
      if (p.element != q.element) return p.element < q.element;
      const bool fp = finite(p.box);
      const bool fq = finite(q.box);
      if (fp != fq) return fp;
      if (fp && p.box.lo[0] != q.box.lo[0]) return p.box.lo[0] < q.box.lo[0];
      return p.halfedge < q.halfedge;
    });
    for (std::size_t k = 0; k < cell.sorted_edges.size();) {
      // A run covers one element: begin to finite_end holds edges with finite boxes, finite_end to
      // end the rest. Those must be looked at separately, since neither the run's box nor
      // longest_x accounts for them.
      EdgeRun run;
      run.element = cell.sorted_edges[k].element;
      run.begin = static_cast<std::uint32_t>(k);
      bool any = false;
      for (; k < cell.sorted_edges.size() && cell.sorted_edges[k].element == run.element &&
             finite(cell.sorted_edges[k].box);
           ++k) {
        const EdgeBox& box = cell.sorted_edges[k].box;
        for (int axis = 0; axis < 3; ++axis) {
          run.box.lo[axis] = any ? std::min(run.box.lo[axis], box.lo[axis]) : box.lo[axis];
          run.box.hi[axis] = any ? std::max(run.box.hi[axis], box.hi[axis]) : box.hi[axis];
        }
        // Bounds how far back a search by lower x has to go. If the longest extent is 2, an edge
        // whose lower x is below 8 ends before x = 10.
        run.longest_x = std::max(run.longest_x, static_cast<double>(box.hi[0]) - static_cast<double>(box.lo[0]));
        any = true;
      }
      run.finite_end = static_cast<std::uint32_t>(k);
      while (k < cell.sorted_edges.size() && cell.sorted_edges[k].element == run.element) ++k;
      run.end = static_cast<std::uint32_t>(k);
      cell.edge_runs.push_back(run);
    }
  }
}

// Recovers each index from the cell's address, so the visit must hand over a reference into
// m_cells and not a copy.
void PrimitiveGrid::edge_cells(const kest_Halfedge& e, double margin, std::vector<std::size_t>& out) const {
  out.clear();
  visit_edge_cells(e, margin, [&](const Cell& cell) { out.push_back(static_cast<std::size_t>(&cell - m_cells.data())); });
}

// Lower bound on the distance from segment a-b to the edge in the box, as the box was rounded
// outwards. Gaps of 3 in x and 4 in y with overlap in z give 5. NaN fails every ordered
// comparison, so a test of the form "gap greater than limit" does not discard such an edge.
double PrimitiveGrid::gap_to_edge_box(const Vec3& a, const Vec3& b, const EdgeBox& box) {
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double lo = box.lo[k];
    const double hi = box.hi[k];
    if (!std::isfinite(a[k] + b[k] + lo + hi)) return std::numeric_limits<double>::quiet_NaN();
    const double d = std::max({lo - std::max(a[k], b[k]), std::min(a[k], b[k]) - hi, 0.0});
    sum += d * d;
  }
  return std::sqrt(sum);
}

std::vector<PrimitiveGrid::EdgeEntry> PrimitiveGrid::edges_near_edge(const kest_Halfedge& e,
                                                                     int element,
                                                                     double margin) const {
  std::vector<EdgeEntry> result;
  visit_edge_cells(e, margin, [&](const Cell& cell) {
    for (const EdgeEntry& entry : cell.edges) {
      // Only higher elements are returned, so two edges of different elements meet once, from the
      // lower element's side. The face queries use "not equal" instead, because an edge of one
      // element against a face of the other is a different measurement from the reverse.
      if (entry.element > element) result.push_back(entry);
    }
  });
  return sorted_unique(std::move(result));
}

std::vector<PrimitiveGrid::FaceEntry> PrimitiveGrid::faces_near_edge(const kest_Halfedge& e,
                                                                     int element,
                                                                     double margin) const {
  std::vector<FaceEntry> result;
  visit_edge_cells(e, margin, [&](const Cell& cell) {
    for (const FaceEntry& entry : cell.faces) {
      if (entry.element != element) result.push_back(entry);
    }
  });
  return sorted_unique(std::move(result));
}

// Gives entries in the order they are met, without sorting, and uses the stamps to drop repeats by
// id. The buffers belong to the caller and can be reused, but simultaneous calls need separate
// ones.
void PrimitiveGrid::gather_edges_near_edge(const kest_Halfedge& e, int element, double margin,
                                           FirstMet& met, std::vector<EdgeEntry>& out) const {
  out.clear();
  met.start(m_edge_ids);
  visit_edge_cells(e, margin, [&](const Cell& cell) {
    for (const EdgeEntry& entry : cell.edges) {
      // The element test comes first so that an entry that is filtered out does not stamp its id.
      if (entry.element > element && met.first(entry.halfedge)) out.push_back(entry);
    }
  });
}

void PrimitiveGrid::gather_faces_near_edge(const kest_Halfedge& e, int element, double margin,
                                           FirstMet& met, std::vector<FaceEntry>& out) const {
  out.clear();
  met.start(m_face_ids);
  visit_edge_cells(e, margin, [&](const Cell& cell) {
    for (const FaceEntry& entry : cell.faces) {
      if (entry.element != element && met.first(entry.face)) out.push_back(entry);
    }
  });
}

void PrimitiveGrid::gather_faces_near_point(const Vec3& p, int element, double margin,
                                            FirstMet& met, std::vector<FaceEntry>& out) const {
  out.clear();
  if (m_cells.empty()) return;
  int low[3];
  int high[3];
  // Faces are stored only in the cells they enter, so the point is widened to a cube of half-width
  // margin to reach those in neighbouring cells.
  const Vec3 da(margin, margin, margin);
  if (!cell_range(p - da, p + da, low, high)) return;
  met.start(m_face_ids);
  for (int a = low[0]; a <= high[0]; ++a) {
    for (int b = low[1]; b <= high[1]; ++b) {
      for (int c = low[2]; c <= high[2]; ++c) {
        for (const FaceEntry& entry : m_cells[index(a, b, c)].faces) {
          if (entry.element != element && met.first(entry.face)) out.push_back(entry);
        }
      }
    }
  }
}

std::vector<PrimitiveGrid::FaceEntry> PrimitiveGrid::faces_near_point(const Vec3& p, int element,
                                                                      double margin) const {
  std::vector<FaceEntry> result;
  if (m_cells.empty()) return result;
  int low[3];
  int high[3];
  const Vec3 da(margin, margin, margin);
  if (!cell_range(p - da, p + da, low, high)) return result;
  for (int a = low[0]; a <= high[0]; ++a) {
    for (int b = low[1]; b <= high[1]; ++b) {
      for (int c = low[2]; c <= high[2]; ++c) {
        for (const FaceEntry& entry : m_cells[index(a, b, c)].faces) {
          if (entry.element != element) result.push_back(entry);
        }
      }
    }
  }
  return sorted_unique(std::move(result));
}

}  // namespace QuorlitexCore::Meta
