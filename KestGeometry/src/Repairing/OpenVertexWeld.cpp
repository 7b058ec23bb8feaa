// First stage of the zipper: coincident vertices of open edges are welded.

#include <cstddef>
#include <map>
#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/EdgeZipper.h"
#include "KestGeometry/src/Repairing/PositionFuzzyLess.h"

namespace KestGeometry {

namespace {

// Pairs closer than this are recorded as near; only those within kWeldDistance may also be merged.
constexpr double kNearDistance = 0.05;
constexpr double kWeldDistance = 0.00099999999;

const KestUtil::SmallIdSet* outgoing_list(const DequeMesh& mesh, int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_vertex_outgoing.size()) return nullptr;
  return &mesh.m_vertex_outgoing[static_cast<std::size_t>(id)];
}

// The half-edge and its previous one have ends and are not too short.
bool has_long_sides(const DequeHalfedge& e) {
  return e.next != nullptr && e.prev != nullptr && e.length() >= kWeldDistance &&
         e.prev->length() >= kWeldDistance;
}

// b may go into k (at distance l): no edge between them, none too short, none that would
// double one of k's or end closer to the other vertex than the two lie apart.
bool may_merge(const DequeMesh& mesh, const DequeVertex& k, const DequeVertex& b, double l) {
  std::set<int> twinned_ends;
  std::set<int> open_ends;
  const Vec3& p = b.position;
  if (const KestUtil::SmallIdSet* at_k = outgoing_list(mesh, k.id)) {
    for (int id : *at_k) {
      const DequeHalfedge* e = mesh.halfedge_at(id);
      if (e == nullptr || !has_long_sides(*e)) return false;
      const DequeVertex* t = e->target_vertex();
      // With l = 0.0005, a neighbour of k lying 0.0003 from b refuses the merge, because b's edges
      // would then pass a vertex nearer than k.
      if (t == nullptr || t == &b || t->position.distance(p) < l) return false;
      (e->twin != nullptr ? twinned_ends : open_ends).insert(t->id);
      // An open edge coming into k has no half-edge leaving k, so its far end can only be found
      // through prev.
      if (e->prev->twin == nullptr && e->prev->origin != nullptr) {
        open_ends.insert(e->prev->origin->id);
      }
    }
  }
  if (const KestUtil::SmallIdSet* at_b = outgoing_list(mesh, b.id)) {
    for (int id : *at_b) {
      const DequeHalfedge* d = mesh.halfedge_at(id);
      if (d == nullptr || !has_long_sides(*d)) return false;
      const DequeVertex* t = d->target_vertex();
      if (t == nullptr || t == &k || t->position.distance(k.position) < l) return false;
      // A twinned edge of b clashes with any edge of k to the same end; an open one clashes only
      // with a twinned edge.
      if (d->twin != nullptr && (twinned_ends.count(t->id) != 0 || open_ends.count(t->id) != 0)) {
        return false;
      }
      if (d->twin == nullptr && twinned_ends.count(t->id) != 0) return false;
      if (d->prev->twin == nullptr && d->prev->origin != nullptr &&
          twinned_ends.count(d->prev->origin->id) != 0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Each vertex is compared with the first one met at about its position, which stays as the index
// key. A weld moves b's edges to k and leaves k where it is. Deleted and out-of-range ids are
// skipped.
void EdgeZipper::weld_open_vertices() {
  if (m_mesh == nullptr) return;
  DequeMesh& mesh = *m_mesh;
  std::map<Vec3, int, PositionFuzzyLess> index(PositionFuzzyLess{kNearDistance});
  std::set<int> merged;
  for (int id : m_open_vertices) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_vertices.size() ||
        mesh.is_vertex_id_deleted(id)) {
      continue;
    }
    DequeVertex& b = mesh.m_vertices[static_cast<std::size_t>(id)];
    const Vec3 p = b.position;
    const auto found = index.lower_bound(p);
    // lower_bound only promises a key that is not less than p. If p is not less than that key
    // either, the two count as equal under the fuzzy order; otherwise p starts a new entry.
    if (found == index.end() || index.key_comp()(p, found->first)) {
      index.emplace(p, id);
      continue;
    }
    DequeVertex& k = mesh.m_vertices[static_cast<std::size_t>(found->second)];
    const double l = k.position.distance(p);
    if (l < kNearDistance) {
      // Recorded both ways and before the weld test, so pairs that are near but not merged are
      // kept as well.
      m_near_vertices[id].insert(k.id);
      m_near_vertices[k.id].insert(id);
    }
    if (l > kWeldDistance || !may_merge(mesh, k, b, l)) continue;
    mesh.remove_vertex(&b);
    const KestUtil::SmallIdSet* at_b = outgoing_list(mesh, id);
    if (at_b != nullptr && outgoing_list(mesh, k.id) != nullptr) {
      KestUtil::SmallIdSet& at_k = mesh.m_vertex_outgoing[static_cast<std::size_t>(k.id)];
      for (int moved : *at_b) {
        DequeHalfedge* d = mesh.halfedge_at(moved);
        if (d == nullptr) continue;
        d->origin = &k;
        at_k.insert(moved);
      }
    }
    merged.insert(id);
  }
  // Erased afterwards, because removing an id from m_open_vertices inside the loop would
  // invalidate the iterator standing on it.
  for (int id : merged) m_open_vertices.erase(id);
}

}  // namespace KestGeometry
