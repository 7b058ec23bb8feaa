// Zipping a boundary loop's two sides together from the points where it turns back.

#include <cstdint>
#include <stdexcept>

#include "KestGeometry/src/NewRepairing/RepairGeometry.h"
#include "KestGeometry/src/NewRepairing/RepairModules.h"

namespace KestGeometry {

namespace {

using Color = MeshRepairContext::Color;

// Closes a loop from a spike, the vertex where entry p ends and entry c begins. Entries form a
// ring through next and prev; each step pairs p with c, or removes their common triangle, and
// yields the entry from which the shortened ring goes on. Entries are cleared or unlinked here but
// not erased, so the turn positions stay usable as indices.
class LoopZipper {
 public:
  LoopZipper(MeshRepairContext& context_, BoundaryLoop& loop_) : context(context_), loop(loop_) {}

  BoundaryLoopEntry& at(int i) { return loop.entries[static_cast<std::size_t>(i)]; }
  DequeHalfedge* he(int i) { return at(i).halfedge; }
  bool valid(int i) const { return i >= 0 && static_cast<std::size_t>(i) < loop.entries.size(); }

  // Remaps entry i; a deleted half-edge is dropped. True when i keeps a live half-edge.
  bool refresh(int i) {
    BoundaryLoopEntry& e = at(i);
    if (e.halfedge == nullptr) return false;
    loop.remap_entry(e);
    return !context.mesh.is_halfedge_deleted(e.halfedge);
  }
  void clear(int i) {
    if (valid(i)) at(i).halfedge = nullptr;
  }
  // Takes entry i out of the ring, keeping its neighbours linked to each other.
  void unlink(int i) { loop.unlink_entry(i); }

  // The first live entry from c along next, dropping dead ones; -1 when none.
  int advance(int c) {
    // The guard ends the walk if the links run in a circle that never meets a live or cleared
    // entry.
    std::size_t guard = 0;
    while (valid(c) && at(c).halfedge != nullptr && guard++ <= loop.entries.size()) {
      if (refresh(c)) return c;
      const int next = at(c).next;
      unlink(c);
      c = next;
    }
    return -1;
  }
  // The live entry before c, dropping dead ones; -1 when c is alone.
  int live_prev(int c) {
    int p = at(c).prev;
    std::size_t guard = 0;
    while (valid(p) && p != c && guard++ <= loop.entries.size()) {
      if (at(p).halfedge != nullptr && refresh(p)) {
        // Relinking both ways makes p and c direct neighbours, which the two-entry test in
        // zip_from relies on.
        at(c).prev = p;
        at(p).next = c;
        return p;
      }
      const int before = at(p).prev;
      unlink(p);
      p = before;
    }
    return -1;
  }

  int zip_by_merging_vertices(int p, int c);
  int zip_by_splitting_edge(int p, int c);
  // Zips from the spike ending at entry `start`; false when the loop cannot be closed.
  bool zip_from(int start);

  MeshRepairContext& context;
  BoundaryLoop& loop;
};

Vec3 face_normal(const DequeHalfedge* h) { return h->face != nullptr ? h->face->normal : Vec3(); }

// Used when the far ends X of p and Y of c are less than 0.001 apart: they become one vertex and p
// and c become twins. Gives the entry after c, or -1.
int LoopZipper::zip_by_merging_vertices(int p, int c) {
  DequeVertex* X = he(p)->origin;
  DequeVertex* Y = he(c)->target_vertex();
  if (X == nullptr || Y == nullptr) return -1;
  if (!((X->position - Y->position).squared_length() < 1e-6)) return -1;
  const Vec3 M =
      blended_merge_point(X->position, face_normal(he(p)), Y->position, face_normal(he(c)));
  Vec3 place;
  // The blended point is taken only if both vertices can move there without flipping a face.
  // Otherwise one vertex moves onto the other, and if neither can, the mesh is still unchanged at
  // this return.
  if (context.vertex_move_keeps_orientation(X->id, M) &&
      context.vertex_move_keeps_orientation(Y->id, M)) {
    place = M;
  } else if (context.vertex_move_keeps_orientation(X->id, Y->position)) {
    place = Y->position;
  } else if (context.vertex_move_keeps_orientation(Y->id, X->position)) {
    place = X->position;
  } else {
    return -1;
  }
  if (!context.merge_vertices(X->id, Y->id, false)) return -1;
  // The merge may have replaced half-edges, so both entries are remapped before their ids are
  // used.
  loop.remap_entry(at(c));
  loop.remap_entry(at(p));
  context.make_twins(he(p)->id, he(c)->id, Color{0.0f, 1.0f, 0.0f});
  context.move_vertex(X, place);
  const int r = at(c).next;
  if (r != p) {
    unlink(p);
    unlink(c);
  }
  clear(p);
  clear(c);
  return r;
}

// Used when the far ends lie apart: the longer edge is split at the far vertex of the shorter one,
// the matching part becomes its twin, and the rest stays in the ring. With p of length 3 and c of
// length 2, p is split and c leaves the ring.
int LoopZipper::zip_by_splitting_edge(int p, int c) {
  DequeHalfedge* hp = he(p);
  DequeHalfedge* hc = he(c);
  const std::optional<Vec3> P = zip_split_point(*hp, *hc, context);
  if (!P) return -1;
  DequeVertex* X = hp->origin;
  DequeVertex* Y = hc->target_vertex();
  if (X == nullptr || Y == nullptr) return -1;
  if (hp->length() > hc->length()) {
    if (!context.vertex_move_keeps_orientation(Y->id, *P)) return -1;
    // If the triangle's third vertex is already Y, splitting at Y would give a triangle that uses
    // Y twice.
    if (hp->next == nullptr || hp->next->next == nullptr || hp->next->next->origin == Y) return -1;
    DequeHalfedge* s = context.split_triangle_edge_at_vertex(hp->id, Y);
    if (s == nullptr) return -1;
    context.make_twins(s->id, hc->id, Color{0.0f, 0.0f, 1.0f});
    // The shared vertex moves to the common point only after the split and the pairing have
    // succeeded.
    context.move_vertex(Y, *P);
    const int r = at(c).next;
    unlink(c);
    return r;
  }
  if (!context.vertex_move_keeps_orientation(X->id, *P)) return -1;
  if (hc->next == nullptr || hc->next->next == nullptr || hc->next->next->origin == X) return -1;
  DequeHalfedge* s = context.split_triangle_edge_at_vertex(hc->id, X);
  if (s == nullptr) return -1;
  context.make_twins(hp->id, hc->id, Color{0.0f, 1.0f, 1.0f});
  context.move_vertex(X, *P);
  unlink(p);
  // Here hc keeps the part paired with hp, and s is the rest, so s takes over entry c.
  at(c).halfedge = s;
  return c;
}

// True means only that this start has nothing more to give, not that the loop is closed;
// repair_loop tests that at the end.
bool LoopZipper::zip_from(int start) {
  int c = start;
  // Every round clears or drops at least one entry, or gives up.
  for (std::size_t round = 0; round <= 4 * loop.entries.size() + 4; ++round) {
    c = advance(c);
    if (c < 0) return true;
    const int p = live_prev(c);
    if (p < 0) return true;
    DequeHalfedge* hp = he(p);
    DequeHalfedge* hc = he(c);
    // The two half-edges must meet in one vertex object. The exception ends the whole repair with
    // code -7 in run_module_repair.
    if (hp->target_vertex() != hc->origin) throw std::runtime_error("Invalid Data");
    // Only two half-edges are left and they face each other, so pairing them closes the ring.
    if (at(c).next == p) {
      context.make_twins(hp->id, hc->id, Color{1.0f, 0.0f, 1.0f});
      clear(p);
      clear(c);
      return true;
    }
    // Both sides of the spike belong to one triangle, and pairing them would fold it onto itself,
    // so the triangle is removed instead.
    if (hp->face != nullptr && hp->face == hc->face) {
      DequeHalfedge* d = hc->next;
      if (d != nullptr && d->twin != nullptr) {
        DequeHalfedge* e = d->twin;
        // The half-edge across the third side becomes boundary and spans the same gap as p and c
        // did, so it replaces them in the ring.
        e->twin = nullptr;
        context.remove_triangle(hc, true);
        at(c).halfedge = e;
        unlink(p);
        continue;
      }
      const int n = at(c).next;
      // Without a neighbour across the third side the triangle stands alone, and the ring must be
      // exactly its three sides.
      if (!(valid(n) && he(n) == d && at(p).prev == n)) return false;
      context.remove_triangle(hc, false);
      clear(c);
      clear(n);
      clear(p);
      return true;
    }
    const int merged = zip_by_merging_vertices(p, c);
    if (merged >= 0) {
      c = merged;
      continue;
    }
    const int split = zip_by_splitting_edge(p, c);
    // The rest stays open, yet later turn positions still get their try.
    if (split < 0) return true;
    c = split;
  }
  return true;
}

}  // namespace

namespace {

// The first entry after i along `link` (next or prev) that holds a half-edge; -1 when the walk
// comes back to i or meets a missing link. The link of i is shortened to it.
int valid_neighbour(BoundaryLoop& loop, int i, int BoundaryLoopEntry::*link) {
  const std::size_t n = loop.entries.size();
  int j = loop.entries[static_cast<std::size_t>(i)].*link;
  for (std::size_t steps = 0; steps <= n; ++steps) {
    if (j < 0 || static_cast<std::size_t>(j) >= n || j == i) return -1;
    if (loop.entries[static_cast<std::size_t>(j)].halfedge != nullptr) {
      loop.entries[static_cast<std::size_t>(i)].*link = j;
      return j;
    }
    j = loop.entries[static_cast<std::size_t>(j)].*link;
  }
  return -1;
}

// Sets only the links; unlike make_twins it neither looks for deleted half-edges nor records
// colours.
void link_twins(DequeHalfedge* a, DequeHalfedge* b) {
  a->twin = b;
  b->twin = a;
}

}  // namespace

// Tries each entry as a start and zips by splitting edges, without merging vertices first. Paired
// entries are nulled in place and valid_neighbour skips them, so the indices do not shift.
bool BoundaryLoopRepairStiching::close_loop(BoundaryLoop& loop) {
  if (loop.repair_mesh == nullptr) return false;
  MeshRepairContext& context = *loop.repair_mesh;
  std::vector<BoundaryLoopEntry>& entries = loop.entries;
  const std::size_t n = entries.size();
  for (std::size_t start = 0; start < n; ++start) {
    int c = static_cast<int>(start);
    for (std::size_t round = 0; round <= 4 * n + 4; ++round) {
      if (c < 0 || entries[static_cast<std::size_t>(c)].halfedge == nullptr) break;
      BoundaryLoopEntry& ce = entries[static_cast<std::size_t>(c)];
      const int p = valid_neighbour(loop, c, &BoundaryLoopEntry::prev);
      const int q = valid_neighbour(loop, c, &BoundaryLoopEntry::next);
      if (p < 0) break;
      BoundaryLoopEntry& pe = entries[static_cast<std::size_t>(p)];
      DequeHalfedge* hp = pe.halfedge;
      DequeHalfedge* hc = ce.halfedge;
      if (hp->origin == nullptr || hc->target_vertex() == nullptr) break;
      // The same neighbour on both sides means that only two half-edges remain.
      if (p == q) {
        link_twins(hp, hc);
        pe.halfedge = nullptr;
        ce.halfedge = nullptr;
        break;
      }
      if (hp->face != nullptr && hp->face == hc->face) {
        DequeHalfedge* d = hc->next;
        DequeHalfedge* e = d != nullptr ? d->twin : nullptr;
        const bool d_on_boundary = d != nullptr && d->twin == nullptr;
        if (e != nullptr) e->twin = nullptr;
        context.remove_triangle(hc, false);
        pe.halfedge = nullptr;
        // The half-edge across the third side takes the place of both removed sides; if there is
        // none, the entry becomes empty.
        ce.halfedge = e;
        if (d_on_boundary) {
          // The third side was itself a boundary entry and has just been removed with the
          // triangle, so no entry may keep pointing to it.
          for (BoundaryLoopEntry& other : entries) {
            if (other.halfedge == d) other.halfedge = nullptr;
          }
        }
        c = valid_neighbour(loop, c, &BoundaryLoopEntry::next);
        continue;
      }
      const std::optional<Vec3> P = zip_split_point(*hp, *hc, context);
      if (!P) break;
      if (hp->length() > hc->length()) {
        DequeVertex* Y = hc->target_vertex();
        if (!context.vertex_move_keeps_orientation(Y->id, *P)) break;
        DequeHalfedge* s = context.split_triangle_edge_at_vertex(hp->id, Y);
        if (s == nullptr) break;
        link_twins(s, hc);
        ce.halfedge = nullptr;
        context.move_vertex(Y, *P);
        // Entry c is used up while hp keeps its remaining part, so the next spike lies between p
        // and q.
        c = q;
        continue;
      }
      DequeVertex* X = hp->origin;
      if (!context.vertex_move_keeps_orientation(X->id, *P)) break;
      DequeHalfedge* s = context.split_triangle_edge_at_vertex(hc->id, X);
      if (s == nullptr) break;
      link_twins(hp, hc);
      pe.halfedge = nullptr;
      ce.halfedge = s;
      context.move_vertex(X, *P);
    }
  }
  return loop.live_count() == 0;
}

// Finds the entries where the loop turns back. Any empty entry rejects the loop, because the
// positions must match the entry indices.
bool BoundaryLoopRepairStiching::accepts_loop(BoundaryLoop& loop) {
  turn_positions.clear();
  const std::size_t n = loop.entries.size();
  if (n <= 1) return false;
  std::vector<Vec3> origins;
  origins.reserve(n);
  for (const BoundaryLoopEntry& e : loop.entries) {
    if (e.halfedge == nullptr || e.halfedge->origin == nullptr) return false;
    origins.push_back(e.halfedge->origin->position);
  }
  auto direction = [&](std::size_t i) { return (origins[(i + 1) % n] - origins[i]).normalized(); };
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 before = direction((i + n - 1) % n);
    // The product is 1 for a full reversal, 0 for a right angle and -1 for a straight run. Above
    // 0.8 the two edges enclose less than about 37 degrees.
    if (Vec3::dot(direction(i), -before) > 0.8) turn_positions.push_back(static_cast<int>(i));
  }
  return !turn_positions.empty();
}

bool BoundaryLoopRepairStiching::repair_loop(MeshRepairContext& repair_mesh, BoundaryLoop& loop) {
  const std::uint64_t n = loop.entries.size();
  // Both limits are exclusive: a minimum of 2 lets in loops from 3 entries up.
  if (n <= stitching_min_loop_size.load() || n >= stitching_max_loop_size.load()) return false;
  LoopZipper zipper(repair_mesh, loop);
  for (int k : turn_positions) {
    if (!zipper.valid(k)) continue;
    if (!zipper.zip_from(k)) return false;
  }
  loop.refresh();
  return loop.entries.empty();
}

}  // namespace KestGeometry
