// Four-fold edges: a pre-pass for back-to-back sheets and duplicate faces, then the ordered
// pairing rules per edge.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/src/Repairing/MultiFoldEdgeResolver.h"

namespace KestGeometry {

namespace {

// Codes at or above this offset carry a surface index: a face on surface 12 comes back as
// 100000012.
constexpr int kSurfaceCodeOffset = 100000000;

using Member = DequeHalfedge*;
using MemberPair = std::pair<Member, Member>;

// n x d: in the face plane, at right angles to the edge, into a counter-clockwise face.
Vec3 inward(const DequeHalfedge& h) { return Vec3::cross(h.face->normal, h.direction()); }

double normal_dot(const DequeHalfedge& a, const DequeHalfedge& b) {
  return Vec3::dot(a.face->normal, b.face->normal);
}

// Pairs (earlier member, later member) whose inward directions agree above 0.9999; `inwards`
// keeps the first direction recorded per id.
struct OverlapCollector {
  // Keyed by half-edge id, so add() walks earlier members in ascending id order, not fan order.
  // That decides the order of pairs and so which member counts as a0 or b0 later.
  std::map<int, std::pair<Member, Vec3>> inwards;
  std::vector<MemberPair> pairs;

  // Compares before it records, so a member is not matched with itself. Three members that all
  // agree give three pairs, (a,b), (a,c) and (b,c), so callers that test for exactly two pairs
  // pass such an edge by.
  void add(Member h) {
    const Vec3 c = inward(*h);
    for (const auto& [id, entry] : inwards) {
      if (Vec3::dot(c, entry.second) > 0.9999) pairs.emplace_back(entry.first, h);
    }
    inwards.emplace(h->id, std::make_pair(h, c));
  }
  // The lookup throws for an id that was not added, so ask only for members already passed to
  // add().
  Vec3 of(const DequeHalfedge* h) const { return inwards.at(h->id).second; }
};

// A member lies on a fold: a flat face, or both neighbouring sides open, or a neighbour
// across them facing back.
bool is_folded_member(const FoldFanEntry& entry) {
  const DequeHalfedge& h = *entry.halfedge;
  if (entry.apex_height < 0.00099999999) return true;
  const DequeHalfedge* p = h.prev != nullptr ? h.prev->twin : nullptr;
  const DequeHalfedge* q = h.next != nullptr ? h.next->twin : nullptr;
  if (p == nullptr && q == nullptr) return true;
  if (p != nullptr && p->face != nullptr && Vec3::dot(p->face->normal, h.face->normal) < -0.9999) {
    return true;
  }
  return q != nullptr && q->face != nullptr && Vec3::dot(q->face->normal, h.face->normal) < -0.9999;
}

}  // namespace

// On true, id names the half-edge that survives. On false nothing was removed and id is unchanged:
// either both members were already deleted or neither region counted as small.
bool MultiFoldEdgeResolver::drop_smaller_duplicate(const MemberPair& pair, int& id) {
  const DequeMesh& m = mesh();
  Member x = pair.first;
  Member y = pair.second;
  // An earlier removal may already have taken one of the two. The other is then the survivor and
  // no further faces go.
  if (m.is_halfedge_deleted(x)) {
    if (m.is_halfedge_deleted(y)) return false;
    id = y->id;
    return true;
  }
  if (m.is_halfedge_deleted(y)) {
    id = x->id;
    return true;
  }
  const int cap = region_cap();
  FaceIds rx;
  FaceIds ry;
  const bool x_small = collect_small_region(x, rx, cap);
  const bool y_small = collect_small_region(y, ry, cap);
  if (!x_small && !y_small) return false;
  // With both regions small the one with fewer faces goes, and a tie costs y its region: sizes 5
  // and 9 remove x's, 7 and 7 remove y's. If only one is small, that one goes.
  if (y_small && (!x_small || ry.size() <= rx.size())) {
    remove_faces(ry);
    id = x->id;
  } else {
    remove_faces(rx);
    id = y->id;
  }
  return true;
}

// The outcome is read from m_resolved_four_fold, not from the return value, which is true on every
// path. Edges that fit neither pattern are left for resolve_four_fold_edge.
bool MultiFoldEdgeResolver::pair_overlapping_four_fold_edges() {
  const DequeMesh& m = mesh();
  for (std::size_t i = 0; i < m_four_fold_edges.size(); ++i) {
    const FoldFan& fan = m_four_fold_edges[i];
    // Removing duplicates at an earlier edge can delete members of this fan, so liveness is tested
    // again for every edge before any face is read.
    const bool intact = std::all_of(fan.begin(), fan.end(),
                                    [&](const FoldFanEntry& e) { return m.is_live(e.halfedge); });
    if (!intact) continue;
    OverlapCollector overlaps;
    for (const FoldFanEntry& entry : fan) overlaps.add(entry.halfedge);
    if (overlaps.pairs.size() != 2) continue;
    const auto [a0, a1] = overlaps.pairs[0];
    const auto [b0, b1] = overlaps.pairs[1];
    if (normal_dot(*a0, *a1) <= 0.9999 && normal_dot(*b0, *b1) <= 0.9999) {
      // Two back-to-back sheets: parallel ones are twinned face to face.
      const double d1 = normal_dot(*a0, *b0);
      // Sheets that meet at an angle are not joined here; the later rules decide them.
      if (std::fabs(d1) <= 0.999) continue;
      const double d2 = normal_dot(*a0, *b1);
      // a0 joins the b member whose normal agrees better with its own, and a1 takes the other.
      // With d1 = -1 and d2 = 1 the pairs are (a0, b1) and (a1, b0).
      const MemberPair first = d1 <= d2 ? MemberPair(a0, b1) : MemberPair(a0, b0);
      const MemberPair second = d1 <= d2 ? MemberPair(a1, b0) : MemberPair(a1, b1);
      for (const MemberPair& p : {first, second}) {
        twin(p.first, p.second);
        for (Member h : {p.first, p.second}) {
          m_unpaired_halfedges.erase(h->id);
          m_sheet_halfedges.insert(h->id);
        }
      }
      m_resolved_four_fold.insert(static_cast<int>(i));
      continue;
    }
    // Duplicate faces: the smaller copy of each pair goes, the survivors are twinned.
    int s0 = -1;
    int s1 = -1;
    // The second call runs only if the first succeeds. If it then fails, the faces already removed
    // stay removed and the edge stays unmarked, so resolve_four_fold_edge meets it with fewer live
    // members.
    if (drop_smaller_duplicate({a0, a1}, s0) && drop_smaller_duplicate({b0, b1}, s1)) {
      twin_linked(halfedge(s0), halfedge(s1));
      m_resolved_four_fold.insert(static_cast<int>(i));
    }
  }
  return true;
}

// Treats regions below a tenth of the face count as debris. With 2000 faces the limit is 200:
// regions of 50, 80, 900 and 970 faces lose the first two, and the other two are twinned. With no
// large region at all, every one is removed.
bool MultiFoldEdgeResolver::resolve_by_region_sizes(const FoldFan& fan) {
  const DequeMesh& m = mesh();
  std::vector<std::pair<Member, std::size_t>> sizes;
  std::set<int> local;
  for (const FoldFanEntry& entry : fan) {
    if (!m.is_live(entry.halfedge)) continue;
    FaceIds region;
    collect_region(entry.halfedge, region);
    sizes.emplace_back(entry.halfedge, region.size());
    local.insert(entry.halfedge->id);
  }
  std::stable_sort(sizes.begin(), sizes.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  const double limit = 0.1 * static_cast<double>(m.m_faces.size());
  std::vector<Member> large;
  std::vector<Member> small;
  for (const auto& [member, size] : sizes) {
    (static_cast<double>(size) < limit ? small : large).push_back(member);
  }
  // This test stands before the first removal, so after false the caller can still try another
  // rule on the same members.
  if (large.size() != 0 && large.size() != 2) return false;
  for (Member s : small) {
    // Two members can belong to one region, so removing the first may already have deleted the
    // second.
    if (m.is_live(s)) remove_region_of(s, local, false);
  }
  if (large.size() == 2) twin_linked(large[0], large[1]);
  return true;
}

// Needs four live members, two running each way along the edge. The lowest id serves as reference
// r; of the other three, one must run with it and two against it, since twins run in opposite
// directions.
bool MultiFoldEdgeResolver::pair_four_by_angle(const std::set<int>& fan) {
  if (fan.size() != 4) return false;
  Member r = halfedge(*fan.begin());
  const Vec3 d = r->direction();
  const Vec3 n = r->face->normal;
  const Vec3 m = inward(*r);
  std::vector<Member> opposite;
  Member same = nullptr;
  for (auto it = std::next(fan.begin()); it != fan.end(); ++it) {
    Member h = halfedge(*it);
    if (Vec3::dot(h->direction(), d) < 0.0) {
      opposite.push_back(h);
    } else {
      same = h;
    }
  }
  if (same == nullptr || opposite.size() != 2) {
    std::cout << " ERROR! There are no valid edge pairs in 4-fold edge!" << r->id << std::endl;
    return false;
  }
  // Turning angle from r's face round to each opposite member's face; the cosine is clamped
  // so that rounding never gives a NaN.
  const auto angle = [&](const DequeHalfedge& o) {
    const Vec3 mo = inward(o);
    const double a = std::acos(std::clamp(Vec3::dot(mo, m), -1.0, 1.0));
    // acos covers only half a turn, so a face behind r's face is measured the long way round. For
    // inward direction (1,0,0) and normal (0,0,1), a face towards (0,0,1) gives about 1.571 and
    // one towards (0,0,-1) gives 6.283 - 1.571 = 4.712.
    return Vec3::dot(mo, n) < 0.0 ? 6.283185307179586 - a : a;
  };
  const double a1 = angle(*opposite[0]);
  const double a2 = angle(*opposite[1]);
  // r takes the opposite member reached first when turning from its front side, and the remaining
  // two then belong together. Equal angles give r the second one.
  if (a1 < a2) {
    twin(r, opposite[0]);
    twin(same, opposite[1]);
  } else {
    twin(r, opposite[1]);
    twin(same, opposite[0]);
  }
  for (int id : fan) m_unpaired_halfedges.erase(id);
  return true;
}

// The pre-pass must come first, because its marks are positions in m_four_fold_edges and the loop
// skips by them. The first non-zero code ends the run and leaves the later edges untouched.
int MultiFoldEdgeResolver::resolve_four_fold_edges() {
  m_resolved_four_fold.clear();
  m_sheet_halfedges.clear();
  pair_overlapping_four_fold_edges();
  for (std::size_t i = 0; i < m_four_fold_edges.size(); ++i) {
    if (m_resolved_four_fold.count(static_cast<int>(i)) != 0) continue;
    if (const int code = resolve_four_fold_edge(i); code != 0) return code;
  }
  return 0;
}

// Tries the rules in a fixed order, and the first that settles the edge returns 0. Liveness,
// groups, overlaps and folds are gathered once up front, while ids is passed to the removal calls
// and its size is tested again after them.
int MultiFoldEdgeResolver::resolve_four_fold_edge(std::size_t index) {
  DequeMesh& m = mesh();
  const FoldFan fan = m_four_fold_edges[index];

  // Collection.
  std::set<int> ids;
  std::vector<std::vector<Member>> groups;
  std::set<int> used;
  OverlapCollector overlaps;
  std::vector<Member> folded;
  for (auto it = fan.begin(); it != fan.end(); ++it) {
    Member h = it->halfedge;
    if (!m.is_live(h)) continue;
    ids.insert(h->id);
    std::vector<Member> group{h};
    const BrepSurfaceData* sh = m.surface_of(h->face);
    for (auto jt = std::next(it); jt != fan.end(); ++jt) {
      Member h2 = jt->halfedge;
      // A member already placed in an earlier group is not added again, so four members on one
      // surface form one group of four rather than several overlapping groups.
      if (!m.is_live(h2) || used.count(h2->id) != 0) continue;
      const BrepSurfaceData* s2 = m.surface_of(h2->face);
      if (h2->face->surface == h->face->surface ||
          (sh != nullptr && s2 != nullptr && s2->equals(*sh))) {
        group.push_back(h2);
        used.insert(h2->id);
      }
    }
    if (group.size() >= 2) groups.push_back(group);
    overlaps.add(h);
    if (is_folded_member(*it)) folded.push_back(h);
  }

  // 1: a deleted member leaves a three-fold edge.
  if (ids.size() == 3) {
    // Returning 0 here means the edge was handed on to the three-fold list, not that it has been
    // joined.
    m_three_fold_edges.push_back(fan_of(ids));
    return 0;
  }
  // 2: nothing, one or two members left.
  if (!prune_and_pair(ids)) return 0;
  // 3: a degenerate edge collapses onto the lowest member's origin.
  Member lowest = halfedge(*ids.begin());
  if (lowest->length() < 0.00099999999) {
    const DequeVertex* keep = lowest->origin;
    // Walks a copy of the ids and tests each member again, because collapsing one triangle can
    // delete others on the same edge.
    for (int id : std::set<int>(ids)) {
      Member h = halfedge(id);
      if (m.is_live(h)) m_doctor->m_edge_zipper.collapse_triangle_edge_to(h, keep);
    }
    return 0;
  }
  // 4: members on one surface pair up.
  if (!groups.empty()) {
    std::set<int> rest = ids;
    bool complete = true;
    int pairs = 0;
    for (const std::vector<Member>& group : groups) {
      // Three or more members on one surface give no unique pairing, so the loop stops. Pairs
      // twinned before that point stay twinned.
      if (group.size() != 2) {
        complete = false;
        break;
      }
      twin(group[0], group[1]);
      rest.erase(group[0]->id);
      rest.erase(group[1]->id);
      ++pairs;
    }
    if (rest.empty() && folded.size() < 2) return 0;
    // One pair out of four leaves two members on differing surfaces. They are twinned if they run
    // in opposite directions; otherwise file_pair takes them.
    if (folded.empty() && complete) {
      if (rest.size() != 2) return -1;
      Member a = halfedge(*rest.begin());
      Member b = halfedge(*rest.rbegin());
      if (Vec3::dot(a->direction(), b->direction()) < 0.0) {
        twin(a, b);
      } else {
        file_pair(a, b);
      }
      return 0;
    }
    if (pairs == 2) return 0;
  }
  // 5: folded regions go.
  if (overlaps.pairs.size() < 2 && !folded.empty()) {
    Member f0 = folded[0];
    // Read before the removal, since f0 itself may be deleted by it and the direction is still
    // needed to sort the remaining members.
    const Vec3 d0 = f0->direction();
    if (remove_region_of(f0, ids, true)) {
      if (ids.size() == 3 && folded.size() == 1) {
        Member smallest = nullptr;
        std::size_t best = 10000000;
        std::size_t largest = 0;
        for (int id : ids) {
          Member h = halfedge(id);
          // Only members running against the removed fold are candidates; those running with it
          // are skipped.
          if (Vec3::dot(d0, h->direction()) > 0.0) continue;
          FaceIds region;
          collect_region(h, region);
          if (region.size() < best) {
            best = region.size();
            smallest = h;
          }
          largest = std::max(largest, region.size());
        }
        // Small is relative to the largest candidate: 4 faces against 60 is below 6 and goes, 10
        // against 60 is kept.
        if (smallest != nullptr && static_cast<double>(best) < 0.1 * static_cast<double>(largest)) {
          remove_region_of(smallest, ids, false);
          if (ids.size() == 2) return pair_last_two(ids) ? 0 : 20101;
          if (ids.size() == 1) {
            open(halfedge(*ids.begin()));
            return 0;
          }
          return ids.empty() ? 0 : 20101;
        }
        // No member against it is small: the surface of the fold is to be set aside.
        const DequeFace* chosen = nullptr;
        std::size_t fewest = 0;
        for (Member h : folded) {
          const BrepSurfaceData* s = m.surface_of(h->face);
          const std::size_t count = s != nullptr ? s->faces.size() : 0;
          if (chosen == nullptr || count < fewest) {
            chosen = h->face;
            fewest = count;
          }
        }
        return chosen->surface < 0 ? -1 : kSurfaceCodeOffset + chosen->surface;
      }
      // The first removal may have taken the second fold too, hence the liveness test.
      if (ids.size() == 3 && folded.size() >= 2 && m.is_live(folded[1])) {
        remove_region_of(folded[1], ids, true);
      }
      if (ids.size() == 2) return pair_last_two(ids) ? 0 : -1;
      if (ids.size() == 1) {
        open(halfedge(*ids.begin()));
        return 0;
      }
      return 20102;
    }
  }
  // 6: by the overlapping faces.
  if (overlaps.pairs.size() == 1) {
    const auto [x, y] = overlaps.pairs[0];
    std::vector<Member> others;
    for (int id : ids) {
      if (id != x->id && id != y->id) others.push_back(halfedge(id));
    }
    // The rule needs two members besides the overlapping pair.
    if (others.size() != 2) return 20103;
    Member a = others[0];
    Member b = others[1];
    // A dot product of 0.9 is an angle of about 26 degrees. If the other two faces lie that close
    // together, the turning angle decides; otherwise the overlapping faces are twinned with each
    // other and so are the other two.
    if (Vec3::dot(overlaps.of(a), overlaps.of(b)) >= 0.9) {
      return pair_four_by_angle(ids) ? 0 : 20103;
    }
    twin(x, y);
    twin(a, b);
    for (Member h : {x, y, a, b}) m_unpaired_halfedges.erase(h->id);
    return 0;
  }
  if (overlaps.pairs.size() == 2) {
    const auto [a0, a1] = overlaps.pairs[0];
    const auto [b0, b1] = overlaps.pairs[1];
    if (normal_dot(*a0, *a1) > 0.999 && normal_dot(*b0, *b1) > 0.999) {
      // Duplicate faces of one orientation: the smaller copy goes.
      for (const MemberPair& pair : overlaps.pairs) {
        FaceIds first;
        FaceIds second;
        collect_region(pair.first, first);
        collect_region(pair.second, second);
        // A tie removes the second member's region. pair_last_two is tried after each removal, so
        // the second pair is left alone once the first removal is enough.
        remove_region_of(first.size() < second.size() ? pair.first : pair.second, ids, false);
        if (pair_last_two(ids)) return 0;
      }
      return 20103;
    }
    const double x = Vec3::dot(b0->face->normal, overlaps.of(a0));
    const double y = Vec3::dot(overlaps.of(b0), a0->face->normal);
    // Equal signs mean a0 and b0 each lie in front of the other, or each behind. With a0 inward
    // (1,0,0), normal (0,1,0) and b0 inward (0,1,0), normal (1,0,0), both values are 1 and they
    // are twinned. With b0's normal (-1,0,0), x is -1 and a0 goes to b1. Zero counts as behind.
    if ((x <= 0.0 && y <= 0.0) || (x > 0.0 && y > 0.0)) {
      twin(a0, b0);
      twin(a1, b1);
    } else {
      twin(a0, b1);
      twin(a1, b0);
    }
    for (Member h : {a0, a1, b0, b1}) m_unpaired_halfedges.erase(h->id);
    return 0;
  }
  if (resolve_by_region_sizes(fan)) return 0;
  return pair_four_by_angle(ids) ? 0 : 20103;
}

}  // namespace KestGeometry
