// Three-fold edges: two members become twins and the third is opened or removed, decided by
// islands, lone triangles, surface equality, duplicate regions and, last, the orientation of
// the faces round the edge.

#include <array>
#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/src/Repairing/MultiFoldEdgeResolver.h"

namespace KestGeometry {

namespace {

using Member = DequeHalfedge*;

// Lies in the face plane at right angles to the edge. Normal (0,0,1) and direction (1,0,0) give
// (0,1,0), the inner side of a loop that runs counterclockwise round its normal.
Vec3 inward(const DequeHalfedge& h) { return Vec3::cross(h.face->normal, h.direction()); }

// For members of one edge a common origin means that they run the same way and cannot be proper
// twins. A missing origin counts as different.
bool same_origin(const DequeHalfedge* a, const DequeHalfedge* b) {
  return a->origin != nullptr && b->origin != nullptr && a->origin->id == b->origin->id;
}

}  // namespace

// Of two members running the same way, removes the one with the smaller region; on a tie the first
// candidate goes. Faces are removed through `fan`, so the caller's ids may shrink. Answers false,
// with nothing removed, when neither candidate has a small region.
bool MultiFoldEdgeResolver::remove_smaller_duplicate_region(std::set<int>& fan) {
  if (fan.size() != 3) return false;
  const int cap = region_cap();
  auto it = fan.begin();
  Member f = halfedge(*it++);
  Member s = halfedge(*it++);
  Member t = halfedge(*it);
  // With three members and two possible directions, two must run alike. If neither s nor t runs
  // with f, that leaves s and t. For f = +x, s = -x, t = +x the candidates are f and t.
  std::array<Member, 2> candidates{s, t};
  if (Vec3::dot(s->direction(), f->direction()) > 0.999) {
    candidates = {f, s};
  } else if (Vec3::dot(t->direction(), f->direction()) > 0.999) {
    candidates = {f, t};
  }
  bool found = false;
  FaceIds best;
  for (Member c : candidates) {
    FaceIds region;
    if (!collect_small_region(c, region, cap)) continue;
    if (!found || region.size() < best.size()) {
      best = region;
      found = true;
    }
  }
  if (!found) return false;
  remove_faces_dropping_ids(best, fan);
  return true;
}

int MultiFoldEdgeResolver::resolve_three_fold_edges() {
  // The count is taken up front, so entries added while resolving are not visited here.
  const std::size_t count = m_three_fold_edges.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (const int code = resolve_three_fold_edge(m_three_fold_edges[i]); code != 0) return code;
  }
  return 0;
}

// The rules run from the most certain evidence to the weakest, and the first that applies ends the
// work. Answers 0 when settled, -1 when a region removal leaves neither one nor two members, and
// 20110 when no rule fits.
int MultiFoldEdgeResolver::resolve_three_fold_edge(const FoldFan& fan) {
  DequeMesh& m = mesh();
  std::set<int> ids;
  for (const FoldFanEntry& entry : fan) {
    if (m.is_live(entry.halfedge)) ids.insert(entry.halfedge->id);
  }
  // prune_and_pair settles none, one (opened) or two members (twinned or filed).
  if (!prune_and_pair(ids) || ids.size() != 3) return 0;
  auto it = ids.begin();
  Member d = halfedge(*it++);
  Member e = halfedge(*it++);
  Member g = halfedge(*it);
  // The members stay reachable here in id order even after `ids` shrinks, which the rules below
  // rely on.
  const std::array<Member, 3> a{d, e, g};

  // Islands: a member whose region stays on its own surface goes with it.
  for (int i = 0; i < 3; ++i) {
    FaceIds island;
    if (!collect_single_surface_island(a[static_cast<std::size_t>(i)], island)) continue;
    remove_region(island, ids);
    Member p = a[static_cast<std::size_t>((i + 1) % 3)];
    Member q = a[static_cast<std::size_t>((i + 2) % 3)];
    // Removing the island may have taken one or both of the other members with it, so they are
    // tested again before being paired.
    const bool p_live = m.is_live(p);
    const bool q_live = m.is_live(q);
    if (!p_live && q_live) {
      open(q);
    } else if (!q_live && p_live) {
      open(p);
    } else if (p_live && q_live) {
      twin(p, q);
      // Twins that start at the same vertex still run the same way, so they are also filed for the
      // two-fold pass to reconcile.
      if (same_origin(p, q)) file_pair(p, q);
    }
    return 0;
  }

  // A triangle none of whose edges has a regular twin goes.
  for (int j = 0; j < 3; ++j) {
    Member l = a[static_cast<std::size_t>(j)];
    Member next = l->next;
    Member prev = l->prev;
    // Both other sides must be unpaired and must close the loop after three edges; then no regular
    // neighbour loses its twin when the triangle goes.
    if (next != nullptr && prev != nullptr && next->next != nullptr &&
        m_unpaired_halfedges.count(next->id) != 0 && m_unpaired_halfedges.count(prev->id) != 0 &&
        next->next->id == prev->id) {
      for (Member h : {l, next, prev}) m_doctor->remove_halfedge(h);
      m.remove_face(l->face);
      for (Member h : {l, next, prev}) m_unpaired_halfedges.erase(h->id);
      open_edges().erase(next->id);
      open_edges().erase(prev->id);
      Member p = a[static_cast<std::size_t>((j + 1) % 3)];
      Member q = a[static_cast<std::size_t>((j + 2) % 3)];
      // The two members left over run the same way when they share an origin and are filed as a
      // two-fold pair; otherwise they become twins and leave the unpaired set.
      if (same_origin(p, q)) {
        file_pair(p, q);
      } else {
        twin(p, q);
        m_unpaired_halfedges.erase(p->id);
        m_unpaired_halfedges.erase(q->id);
      }
      return 0;
    }
    // A member that stays gives up its former twin, so that the pairing below starts clean.
    l->twin = nullptr;
  }

  // Pairing by surface.
  const BrepSurfaceData* L = m.surface_of(d->face);
  const BrepSurfaceData* M = m.surface_of(e->face);
  const BrepSurfaceData* K = m.surface_of(g->face);
  const Vec3 dd = d->direction();
  const Vec3 de = e->direction();
  const Vec3 dg = g->direction();
  const auto eq = [](const BrepSurfaceData* x, const BrepSurfaceData* y) {
    return x != nullptr && y != nullptr && x->equals(*y);
  };
  const auto matches = [](const BrepSurfaceData* x, const BrepSurfaceData* y) {
    return x != nullptr && y != nullptr && x->matches_within_tolerance(*y);
  };
  const auto twin_and_open = [&](Member x, Member y, Member z) {
    twin(x, y);
    m_unpaired_halfedges.erase(x->id);
    m_unpaired_halfedges.erase(y->id);
    open(z);
    return 0;
  };
  const auto file_and_open = [&](Member x, Member y, Member z) {
    file_pair(x, y);
    open(z);
    return 0;
  };
  // When all three surfaces are equal they cannot tell the members apart. Otherwise equal surfaces
  // running opposite ways are twinned at once, while surfaces that merely match within tolerance
  // and run the same way are filed for the two-fold pass. The third member is opened in both
  // cases.
  if (!(eq(L, M) && eq(L, K))) {
    if (eq(L, M) && Vec3::dot(de, dd) < 0.0) return twin_and_open(d, e, g);
    if (eq(L, K) && Vec3::dot(dg, dd) < 0.0) return twin_and_open(d, g, e);
    if (eq(M, K) && Vec3::dot(dg, de) < 0.0) return twin_and_open(e, g, d);
    if (matches(L, M) && Vec3::dot(de, dd) > 0.0) return file_and_open(d, e, g);
    if (matches(L, K) && Vec3::dot(dg, dd) > 0.0) return file_and_open(d, g, e);
    if (matches(M, K) && Vec3::dot(dg, de) > 0.0) return file_and_open(e, g, d);
  }

  // Duplicates.
  remove_smaller_duplicate_region(ids);
  if (!prune_and_pair(ids) || ids.size() != 3) return 0;
  const int P = d->face->surface;
  const int O = e->face->surface;
  const int Q = g->face->surface;
  Member target = nullptr;
  // Two members lie on one surface and `lone` is the third. The target is the one of the two that
  // runs the same way as `lone`. With d = +x, e = -x, g = +x and d, e on one surface, the target
  // is d, which leaves e and g opposed and ready to be twinned.
  if (O == P || P == Q || O == Q) {
    Member patch = d;
    Member lone = g;
    if (O == P) {
      target = Vec3::dot(dg, dd) > 0.0 ? d : (Vec3::dot(dg, de) > 0.0 ? e : nullptr);
    } else if (P == Q) {
      target = Vec3::dot(de, dd) > 0.0 ? d : (Vec3::dot(dg, de) > 0.0 ? g : nullptr);
      lone = e;
    } else {
      target = Vec3::dot(de, dd) > 0.0 ? e : (Vec3::dot(dg, dd) > 0.0 ? g : nullptr);
      patch = e;
      lone = d;
    }
    // The lone member runs against both others, so direction gives no choice between them; their
    // common patch goes and the lone edge is opened.
    if (target == nullptr) {
      remove_surface_patch_inside(patch);
      open(lone);
      return 0;
    }
    FaceIds region;
    collect_smooth_region(target, region);
    remove_region(region, ids);
    // Removing the region drops its members from `ids`, so the count tells what is left to join.
    if (ids.size() == 2) {
      twin(halfedge(*ids.begin()), halfedge(*ids.rbegin()));
    } else if (ids.size() == 1) {
      open(halfedge(*ids.begin()));
    } else {
      return -1;
    }
    return 0;
  }

  // Orientation: of the pairs running opposite ways, the one whose faces agree best.
  const Vec3 md = inward(*d);
  const Vec3 me = inward(*e);
  const Vec3 mg = inward(*g);
  double best = -1.0;
  Member x = nullptr;
  Member y = nullptr;
  Member z = nullptr;
  if (Vec3::dot(de, dd) < 0.0 && Vec3::dot(me, md) > best) {
    best = Vec3::dot(me, md);
    x = d, y = e, z = g;
  }
  if (Vec3::dot(dg, de) < 0.0 && Vec3::dot(me, mg) > best) {
    best = Vec3::dot(me, mg);
    x = e, y = g, z = d;
  }
  if (Vec3::dot(dd, dg) < 0.0 && Vec3::dot(md, mg) > best) {
    x = g, y = d, z = e;
  }
  if (x != nullptr) return twin_and_open(x, y, z);

  // Three members running one way from one vertex: the edge collapses onto d's end.
  if (!(same_origin(d, e) && same_origin(d, g))) return 20110;
  DequeVertex* v = d->origin;
  DequeVertex* w = d->target_vertex();
  // The members are removed first, but their next, prev and face links are still read below, so
  // removal must leave those links in place.
  for (Member h : a) m.remove_halfedge(h);
  if (KestUtil::in_range(v->id, m.m_vertex_outgoing.size()) &&
      KestUtil::in_range(w->id, m.m_vertex_outgoing.size())) {
    KestUtil::SmallIdSet& moved = m.m_vertex_outgoing[static_cast<std::size_t>(v->id)];
    KestUtil::SmallIdSet& kept = m.m_vertex_outgoing[static_cast<std::size_t>(w->id)];
    // The half-edges leaving v now leave w, and both outgoing sets must follow, or later lookups
    // by vertex would miss them. v is removed only after this.
    for (int id : moved) {
      if (Member h = halfedge(id)) {
        h->origin = w;
        kept.insert(id);
      }
    }
    moved.clear();
  }
  m.remove_vertex(v);
  for (Member l : a) {
    Member next = l->next;
    Member prev = l->prev;
    if (next == nullptr || prev == nullptr) continue;
    // A triangle that loses one edge has no area left: it goes, and the twins of its two other
    // sides close the gap between them. If just one of those twins exists, it is opened.
    if (next->next != nullptr && next->next->next == l) {
      m.remove_face(l->face);
      m.remove_halfedge(next);
      m.remove_halfedge(prev);
      open_edges().erase(next->id);
      open_edges().erase(prev->id);
      Member tn = next->twin;
      Member tp = prev->twin;
      if (tn != nullptr && tp != nullptr) {
        twin(tn, tp);
      } else if (tn != nullptr || tp != nullptr) {
        open(tn != nullptr ? tn : tp);
      }
    } else {
      // A longer loop survives and simply skips the removed member; its neighbours are linked to
      // each other.
      l->replace_in_face_loops(next);
      prev->next = next;
      next->prev = prev;
    }
  }
  return 0;
}

}  // namespace KestGeometry
