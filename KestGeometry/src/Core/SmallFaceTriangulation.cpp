#include "KestGeometry/src/Core/SmallFaceTriangulation.h"

#include <array>
#include <cmath>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/Triangulation/MonotoneTriangulator.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

namespace {

// A corner of the loop in the plane image: working vertex i is the origin of working
// half-edge i, whose next is i + 1 (mod the corner count).
struct SmallCorner {
  double x = 0.0, y = 0.0;
  int id = -1;
  bool left_chain = false;
};

// The triangulator's comparisons on plane images.
bool small_sweep_before(const SmallCorner& a, const SmallCorner& b) {
  return a.y > b.y || (a.y == b.y && a.x < b.x);
}

bool small_is_above(const SmallCorner& a, const SmallCorner& b) {
  return a.y > b.y || (a.y == b.y && a.x <= b.x);
}

double small_cross_xy(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

bool finite_entries(const KestMath::Matrix3x3& m) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      if (!std::isfinite(m(i, j))) return false;
  return true;
}

}  // namespace

bool triangulate_small_compact_face(const KestMesh& mesh, int face_index,
                                    std::vector<kest_Triangle>& triangles) {
  using Kind = MonotoneTriangulator::VertexKind;
  triangles.clear();
  if (!KestUtil::in_range(face_index, mesh.m_faces.size())) return false;
  const kest_Face& face = mesh.m_faces[static_cast<std::size_t>(face_index)];
  if (face.has_inner_loops()) return false;
  const kest_Halfedge* const start = face.halfedge;
  if (start == nullptr) return false;
  if (start->next != nullptr && start->next->id == start->id) return false;

  // The first attempt's turn (0 degrees) times the face's frame, applied as the loading does.
  // The turn is the identity: a finite frame comes out as it is, but for the signs of its zero
  // entries, which nothing below tells apart (it compares, and it divides by a zero difference
  // only as 0 / 0). An infinite or NaN entry meets the turn's zeros, so such a frame is turned.
  const KestMath::Matrix3x3 frame = face.local_frame();
  const KestMath::Matrix3x3 transform =
      finite_entries(frame)
          ? frame
          : KestMath::multiply3x3(KestMath::rotation_matrix_degrees(Vec3(0.0, 0.0, 1.0), 0.0),
                                  frame);
  const double m00 = transform(0, 0), m01 = transform(0, 1), m02 = transform(0, 2);
  const double m10 = transform(1, 0), m11 = transform(1, 1), m12 = transform(1, 2);
  std::array<SmallCorner, kSmallFaceCorners> corner;
  std::size_t n = 0;
  const kest_Halfedge* h = start;
  do {
    if (h->origin == nullptr || n == kSmallFaceCorners) return false;
    const Vec3& p = h->origin->position;
    SmallCorner& c = corner[n++];
    c.x = m00 * p.x + m01 * p.y + m02 * p.z;
    c.y = m10 * p.x + m11 * p.y + m12 * p.z;
    c.id = h->origin->id;
    // Unordered coordinates would make the sweep's sort depend on its algorithm.
    if (std::isnan(c.x) || std::isnan(c.y)) return false;
    h = h->next;
    if (h == nullptr) return false;
  } while (h != start);
  if (n < 3) return false;
  const auto next_of = [n](std::size_t i) { return i + 1 == n ? 0 : i + 1; };
  const auto prev_of = [n](std::size_t i) { return i == 0 ? n - 1 : i - 1; };

  // Corner kinds; a split or merge corner would need a diagonal.
  std::array<int, kSmallFaceCorners> kind{};
  for (std::size_t i = 0; i < n; ++i) {
    const SmallCorner& v = corner[i];
    const SmallCorner& p = corner[prev_of(i)];
    const SmallCorner& q = corner[next_of(i)];
    const bool reflex = (v.x - p.x) * (q.y - p.y) - (v.y - p.y) * (q.x - p.x) < 0.0;
    const bool above_next = small_is_above(v, q);
    const bool above_prev = small_is_above(v, p);
    if (above_next && above_prev) {
      if (reflex) return false;
      kind[i] = Kind::Start;
    } else if (!above_next && !above_prev) {
      if (reflex) return false;
      kind[i] = Kind::End;
    } else {
      kind[i] = Kind::Regular;
    }
  }

  // Sweep order, the working index breaking ties: a total order, so any sort gives it.
  std::array<std::size_t, kSmallFaceCorners> order{};
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i;
    while (j > 0 && small_sweep_before(corner[i], corner[order[j - 1]])) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = i;
  }

  // The sweep without diagonals: it only has to find every edge it asks for.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::array<std::size_t, kSmallFaceCorners> anchor;
  anchor.fill(kNone);
  const auto edge_left_of = [&](const SmallCorner& v) {
    std::size_t best = kNone;
    double best_distance = std::numeric_limits<double>::max();
    for (std::size_t id = 0; id < n; ++id) {
      if (anchor[id] == kNone) continue;
      const SmallCorner& a = corner[id];
      const SmallCorner& b = corner[next_of(id)];
      if (small_is_above(v, a) == small_is_above(v, b)) continue;
      const double d = v.x - a.x - (v.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (d > 0.0 && d < best_distance) {
        best_distance = d;
        best = id;
      }
    }
    return best;
  };
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t v = order[k];
    const std::size_t prev = prev_of(v);
    if (kind[v] == Kind::Start) {
      anchor[v] = v;
    } else if (kind[v] == Kind::End) {
      if (anchor[prev] == kNone) return false;
      anchor[prev] = kNone;
    } else if (small_is_above(corner[v], corner[next_of(v)])) {
      if (anchor[prev] == kNone) return false;
      anchor[prev] = kNone;
      anchor[v] = v;
    } else {
      const std::size_t left = edge_left_of(corner[v]);
      if (left == kNone) return false;
      anchor[left] = v;
    }
  }

  // The one piece: its left chain runs from the top along next down to the bottom, the top
  // included and the bottom excluded.
  const std::size_t top = order[0], bottom = order[n - 1];
  for (std::size_t i = top; i != bottom; i = next_of(i)) corner[i].left_chain = true;
  std::array<const SmallCorner*, kSmallFaceCorners> u;
  for (std::size_t k = 0; k < n; ++k) u[k] = &corner[order[k]];
  const auto emit = [&triangles](const SmallCorner* a, const SmallCorner* b, const SmallCorner* c) {
    triangles.push_back({a->id, b->id, c->id});
  };
  std::array<const SmallCorner*, kSmallFaceCorners> stack;
  std::size_t depth = 0;
  stack[depth++] = u[0];
  stack[depth++] = u[1];
  for (std::size_t j = 2; j + 1 < n; ++j) {
    const SmallCorner* uj = u[j];
    if (uj->left_chain != stack[depth - 1]->left_chain) {
      const SmallCorner* w = stack[--depth];
      while (depth != 0) {
        const SmallCorner* x = stack[--depth];
        if (uj->left_chain) {
          emit(uj, w, x);
        } else {
          emit(uj, x, w);
        }
        w = x;
      }
      stack[depth++] = u[j - 1];
      stack[depth++] = uj;
    } else {
      const SmallCorner* w = stack[--depth];
      while (depth != 0) {
        const SmallCorner* x = stack[depth - 1];
        const SmallCorner* a = uj->left_chain ? x : w;
        const SmallCorner* b = uj->left_chain ? w : x;
        const double ax = a->x - uj->x;
        const double ay = a->y - uj->y;
        const double bx = b->x - uj->x;
        const double by = b->y - uj->y;
        if ((ax == 0.0 && ay == 0.0) || (bx == 0.0 && by == 0.0)) break;
        const double la = std::sqrt(ax * ax + ay * ay);
        const double lb = std::sqrt(bx * bx + by * by);
        if (!(small_cross_xy(ax / la, ay / la, bx / lb, by / lb) > 0.0)) break;
        emit(uj, a, b);
        --depth;
        w = x;
      }
      stack[depth++] = w;
      stack[depth++] = uj;
    }
  }
  const SmallCorner* last = u[n - 1];
  const SmallCorner* t = stack[--depth];
  while (depth != 0) {
    const SmallCorner* x = stack[--depth];
    if (t->left_chain) {
      emit(last, x, t);
    } else {
      emit(last, t, x);
    }
    t = x;
  }
  return true;
}

}  // namespace KestGeometry
