/*
 * Keeps, for each vertex where loops were joined, the half-edges that arrive and leave there,
 * filed by the id of the vertex at their far end. Ends are filed as corners, an arriving half-edge
 * with its successor. After the mesh changes, refresh replaces ends that no longer touch the
 * vertex, refiles those whose far vertex changed and completes half-filed corners; finish does
 * this for every vertex and drops empty ones. The queries and the splice read the filed half-edges
 * directly, so they need an up-to-date map.
 */
#include "KestGeometry/src/Planar/SnapVertexMap.h"

#include <algorithm>
#include <set>
#include <utility>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

namespace {

// Longest loop or ring walked here; the mesh is not at hand, so the lone-loop cap bounds it.
constexpr std::size_t kWalkCap = 1000001;

// For unit normals, 0.5 means 60 degrees: faces at a right angle give 0 and count as sharp, faces
// 45 degrees apart give about 0.71 and do not. A missing face or twin is not sharp.
bool is_sharp(const DequeHalfedge* h) {
  if (h == nullptr || h->face == nullptr || h->twin == nullptr || h->twin->face == nullptr) {
    return false;
  }
  return Vec3::dot(h->face->normal, h->twin->face->normal) < 0.5;
}

DequeVertex* origin_of(const DequeHalfedge* h) { return h != nullptr ? h->origin : nullptr; }
DequeVertex* target_of(const DequeHalfedge* h) {
  return h != nullptr ? h->target_vertex() : nullptr;
}

}  // namespace

// --- edge ends ---

VertexEdgeEnd::VertexEdgeEnd(DequeHalfedge* h, std::int32_t tag_, bool leaving_)
    : halfedge(h), tag(tag_), sharp(is_sharp(h)), leaving(leaving_) {}

DequeHalfedge* VertexEdgeEnd::arriving_halfedge() const {
  return leaving ? halfedge->twin : halfedge;
}

DequeHalfedge* VertexEdgeEnd::leaving_halfedge() const {
  return leaving ? halfedge : halfedge->twin;
}

KestMath::Vec3d VertexEdgeEnd::outward_direction() const {
  const Vec3 d = halfedge->direction();
  // An arriving half-edge points at the snap vertex, so its direction is turned round.
  return leaving ? d : Vec3(-d.x, -d.y, -d.z);
}

DequeVertex* VertexEdgeEnd::far_vertex() const {
  return leaving ? target_of(halfedge) : origin_of(halfedge);
}

// Links the arriving side straight to the leaving side, so the loop turns back at the snap vertex.
// The half-edges that used to follow and precede them keep their old links; the caller has to deal
// with those.
void VertexEdgeEnd::close_as_dangling(std::vector<DequeHalfedge*>& dangling) const {
  DequeHalfedge* in = arriving_halfedge();
  DequeHalfedge* out = leaving_halfedge();
  if (in == nullptr || out == nullptr) return;
  in->next = out;
  out->prev = in;
  dangling.push_back(out);
}

bool VertexEdgeEnds::contains(const DequeHalfedge* h) const {
  return std::any_of(ends.begin(), ends.end(),
                     [h](const VertexEdgeEnd& e) { return e.halfedge == h; });
}

void VertexEdgeEnds::remove_duplicates() {
  // The first end of each half-edge id stays, in filing order. A sector holds a few ends:
  // they are compared in place rather than through a set.
  if (ends.size() > 32) {
    std::set<int> seen;
    std::vector<VertexEdgeEnd> kept;
    for (const VertexEdgeEnd& e : ends) {
      if (seen.insert(e.halfedge->id).second) kept.push_back(e);
    }
    ends = std::move(kept);
    return;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < kept && !seen; ++j) {
      seen = ends[j].halfedge->id == ends[i].halfedge->id;
    }
    // kept never passes i, so the compaction overwrites only ends that were already examined.
    if (!seen) ends[kept++] = ends[i];
  }
  ends.erase(ends.begin() + static_cast<std::ptrdiff_t>(kept), ends.end());
}

// The pointer leads into the vector and is lost once ends are added or removed.
const VertexEdgeEnd* first_untagged_end(const VertexEdgeEnds& ends) {
  for (const VertexEdgeEnd& e : ends.ends) {
    if (e.tag == 0) return &e;
  }
  return nullptr;
}

const VertexEdgeEnd* first_tagged_end(const VertexEdgeEnds& ends) {
  for (const VertexEdgeEnd& e : ends.ends) {
    if (e.tag != 0) return &e;
  }
  return nullptr;
}

// Null unless the entry holds exactly one end and that end is untagged and arriving.
DequeHalfedge* single_untagged_arriving(const VertexEdgeEnds& ends) {
  if (ends.ends.size() != 1) return nullptr;
  const VertexEdgeEnd& e = ends.ends.front();
  return e.tag == 0 && !e.leaving ? e.halfedge : nullptr;
}

DequeHalfedge* single_untagged_leaving(const VertexEdgeEnds& ends) {
  if (ends.ends.size() != 1) return nullptr;
  const VertexEdgeEnd& e = ends.ends.front();
  return e.tag == 0 && e.leaving ? e.halfedge : nullptr;
}

// Within one entry an arriving end starts at the far vertex and a leaving one at the snap vertex,
// so equal origins mean that both run the same way.
bool is_pair_with_common_origin(const VertexEdgeEnds& ends) {
  return ends.ends.size() == 2 && ends.ends[0].halfedge->origin == ends.ends[1].halfedge->origin;
}

bool has_fewer_than_two_ends(const VertexEdgeEnds& ends) { return ends.ends.size() < 2; }

// --- ends of one snap vertex ---

void VertexEdgeEndMap::add_edge_end(DequeHalfedge* h, DequeVertex* far, bool leaving,
                                    std::int32_t tag) {
  if (h == nullptr || far == nullptr) return;
  auto [it, inserted] = entries.try_emplace(far->id);
  if (inserted) it->second.far_vertex = far;
  // A half-edge already filed under this far vertex is not added again, so its first tag stands.
  if (!it->second.contains(h)) it->second.ends.emplace_back(h, tag, leaving);
}

void VertexEdgeEndMap::add_corner(DequeHalfedge* h, std::int32_t tag) {
  if (h == nullptr || h->next == nullptr) return;
  add_edge_end(h, h->origin, false, tag);
  DequeHalfedge* s = h->next;
  add_edge_end(s, target_of(s), true, tag);
}

// Suits edges that were split at `to`. The leaving half-edge still starts at the snap vertex; the
// arriving one now stops at `to`, and its successor carries on to the snap vertex, so that one is
// filed instead.
void VertexEdgeEndMap::move_ends(int from_far_id, DequeVertex* to) {
  auto from = entries.find(from_far_id);
  if (from == entries.end() || to == nullptr) return;
  std::vector<VertexEdgeEnd> moved = std::move(from->second.ends);
  // Erased before the target is looked up, so moving an entry onto its own key also works.
  entries.erase(from);
  VertexEdgeEnds& target = entries[to->id];
  target.far_vertex = to;
  for (const VertexEdgeEnd& e : moved) {
    DequeHalfedge* h = e.leaving ? e.halfedge : e.halfedge->next;
    target.ends.emplace_back(h, e.tag, e.leaving);
  }
}

// Ordered by far-vertex id, then by filing order. The pointers hold only until the entries change.
std::vector<const VertexEdgeEnd*> VertexEdgeEndMap::untagged_arriving_ends() const {
  std::vector<const VertexEdgeEnd*> out;
  for (const auto& [id, entry] : entries) {
    for (const VertexEdgeEnd& e : entry.ends) {
      if (e.tag == 0 && !e.leaving) out.push_back(&e);
    }
  }
  return out;
}

void VertexEdgeEndMap::refresh(int snap_id) {
  auto touches = [snap_id](const VertexEdgeEnd& e) {
    const DequeVertex* v = e.leaving ? origin_of(e.halfedge) : target_of(e.halfedge);
    return v != nullptr && v->id == snap_id;
  };

  // 1. At most one stale end per entry.
  std::vector<std::pair<int, VertexEdgeEnd>> stale;
  for (const auto& [key, entry] : entries) {
    for (const VertexEdgeEnd& e : entry.ends) {
      if (!touches(e)) {
        stale.emplace_back(key, e);
        break;
      }
    }
  }

  // 2. Refile each stale end at the half-edge of its loop that now meets the snap vertex. A
  // walk that comes back to where it began without meeting it drops the end.
  for (const auto& [key, e] : stale) {
    // The whole entry goes, its other ends included; step 6 can bring back those that neighbour an
    // end still filed.
    entries.erase(key);
    DequeHalfedge* found = nullptr;
    DequeHalfedge* h = e.halfedge;
    for (std::size_t steps = 0; h != nullptr && steps < kWalkCap; ++steps) {
      // When an edge has been split, the piece at the snap vertex lies before a leaving half-edge
      // and after an arriving one, so the walk goes back for the first and forward for the second.
      if (e.leaving) {
        if (h->origin != nullptr && h->origin->id == snap_id) {
          found = h;
          break;
        }
        h = h->prev;
      } else {
        const DequeVertex* t = target_of(h);
        if (t != nullptr && t->id == snap_id) {
          found = h;
          break;
        }
        h = h->next;
      }
      if (h == e.halfedge) break;
    }
    if (found == nullptr) continue;
    DequeVertex* far = e.leaving ? target_of(found) : found->origin;
    if (far == nullptr) continue;
    auto it = entries.find(far->id);
    // Only an existing entry takes the end; no new far vertex is opened in this step.
    if (it == entries.end()) continue;
    it->second.ends.emplace_back(found, e.tag, e.leaving);
  }

  // 3. and 4. Entries whose ends now lead to another far vertex move to that vertex's key.
  std::vector<std::pair<int, DequeVertex*>> rekey;
  // The first end with a different far vertex decides for the whole entry. Moves are collected
  // first, since erasing during the loop would invalidate it.
  for (const auto& [key, entry] : entries) {
    for (const VertexEdgeEnd& e : entry.ends) {
      DequeVertex* actual = e.far_vertex();
      if (actual != entry.far_vertex) {
        if (actual != nullptr) rekey.emplace_back(key, actual);
        break;
      }
    }
  }
  for (const auto& [key, v] : rekey) {
    auto old = entries.find(key);
    if (old == entries.end() || v->id == key) continue;
    std::vector<VertexEdgeEnd> moved = std::move(old->second.ends);
    entries.erase(old);
    VertexEdgeEnds& target = entries[v->id];
    target.ends.insert(target.ends.end(), moved.begin(), moved.end());
    target.far_vertex = v;
  }

  // 5.
  for (auto& [key, entry] : entries) entry.remove_duplicates();

  // 6. Complete the corners.
  std::set<int> leaving_ids;
  std::set<int> arriving_ids;
  for (const auto& [key, entry] : entries) {
    for (const VertexEdgeEnd& e : entry.ends) {
      (e.leaving ? leaving_ids : arriving_ids).insert(e.halfedge->id);
    }
  }
  // Every arriving end should have its successor filed as leaving, and every leaving end its
  // predecessor as arriving. If half-edge 7 arrives with tag 3 and its successor 9 is not filed, 9
  // is added as leaving with tag 3. They are gathered apart because adding them at once would grow
  // the vectors being read, and only the first candidate per far vertex is kept.
  std::map<int, VertexEdgeEnd> candidates;
  for (const auto& [key, entry] : entries) {
    for (const VertexEdgeEnd& e : entry.ends) {
      if (!e.leaving) {
        DequeHalfedge* s = e.halfedge->next;
        const DequeVertex* far = target_of(s);
        if (s != nullptr && far != nullptr && leaving_ids.count(s->id) == 0) {
          candidates.try_emplace(far->id, s, e.tag, true);
        }
      } else {
        DequeHalfedge* p = e.halfedge->prev;
        if (p != nullptr && p->origin != nullptr && arriving_ids.count(p->id) == 0) {
          candidates.try_emplace(p->origin->id, p, e.tag, false);
        }
      }
    }
  }
  for (const auto& [key, c] : candidates) {
    VertexEdgeEnds& entry = entries[key];
    entry.ends.push_back(c);
    entry.far_vertex = c.far_vertex();
  }
}

// Needs exactly four far vertices with one end each: one arriving and one leaving for tag 3, and
// the same for tag 4. Everything is checked before the first link is written, so a false result
// leaves the mesh as it was.
bool VertexEdgeEndMap::try_splice_four_ends() {
  if (entries.size() != 4) return false;
  const VertexEdgeEnd* a3 = nullptr;
  const VertexEdgeEnd* a4 = nullptr;
  const VertexEdgeEnd* l3 = nullptr;
  const VertexEdgeEnd* l4 = nullptr;
  for (const auto& [key, entry] : entries) {
    if (entry.ends.size() != 1) return false;
    const VertexEdgeEnd& e = entry.ends.front();
    if (e.tag == 3) (e.leaving ? l3 : a3) = &e;
    if (e.tag == 4) (e.leaving ? l4 : a4) = &e;
  }
  if (a3 == nullptr || a4 == nullptr || l3 == nullptr || l4 == nullptr) return false;
  DequeHalfedge* A3 = a3->halfedge;
  DequeHalfedge* A4 = a4->halfedge;
  DequeHalfedge* L3 = l3->halfedge;
  DequeHalfedge* L4 = l4->halfedge;
  if (A3->twin == nullptr || A4->twin == nullptr || L3->twin == nullptr || L4->twin == nullptr) {
    return false;
  }
  // Cross the loops: the arriving edge of 3 continues into the leaving edge of 4 and the other way
  // round. The twins run backwards, so the twin of L4 leads into the twin of A3, and that of L3
  // into that of A4.
  A3->next = L4;
  L4->prev = A3;
  A4->next = L3;
  L3->prev = A4;
  L3->twin->next = A4->twin;
  A4->twin->prev = L3->twin;
  L4->twin->next = A3->twin;
  A3->twin->prev = L4->twin;
  return true;
}

// Finds a leaving end that cannot be reached by turning around the vertex, which shows that its
// edges form more than one fan. Each entry must hold at least one end.
DequeHalfedge* VertexEdgeEndMap::find_separated_leaving_end() const {
  if (entries.empty()) return nullptr;
  // The map does not store its snap vertex, so it is taken from the near side of the first end.
  const VertexEdgeEnd& first = entries.begin()->second.ends.front();
  DequeVertex* v = first.leaving ? first.halfedge->origin : target_of(first.halfedge);
  if (v == nullptr) return nullptr;
  std::set<int> ring;
  DequeHalfedge* h = v->halfedge;
  for (std::size_t steps = 0; h != nullptr && steps < kWalkCap; ++steps) {
    ring.insert(h->id);
    // An open border ends the turn, so leaving ends beyond it count as separated.
    if (h->twin == nullptr) break;
    h = h->twin->next;
    if (h == v->halfedge) break;
  }
  for (const auto& [key, entry] : entries) {
    for (const VertexEdgeEnd& e : entry.ends) {
      if (e.leaving && ring.count(e.halfedge->id) == 0) return e.halfedge;
    }
  }
  return nullptr;
}

// --- snap vertices ---

SnapVertexEntry& SnapVertexMap::entry(const DequeVertex& vertex) { return entries[vertex.id]; }

SnapVertexEntry* SnapVertexMap::find(int vertex_id) {
  auto it = entries.find(vertex_id);
  return it != entries.end() ? &it->second : nullptr;
}

void SnapVertexMap::finish() {
  std::vector<int> empty;
  for (auto& [id, e] : entries) {
    e.ends.refresh(id);
    if (e.ends.empty()) empty.push_back(id);
  }
  // Erased after the loop, which would otherwise lose its iterator.
  for (int id : empty) entries.erase(id);
}

}  // namespace KestGeometry
