/*
 * Collects the live half-edges without a twin, joins them into closed loops and open chains, and
 * keeps a measured record of single loops for repair. analyse_boundary lists the half-edges per
 * vertex and passes control to collect_boundary_paths, which calls trace_boundary_path from chosen
 * vertices. The traces share and use up the outgoing lists, so the order of start vertices shapes
 * the result. BoundaryLoop holds its half-edges as a ring of entries; after mesh edits, refresh
 * brings the ring and the shape up to date through the context's replacement map.
 */
#include "KestGeometry/src/NewRepairing/BoundaryLoops.h"

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

bool vertex_in_range(const DequeVertex* v, std::size_t vertex_count) {
  return v != nullptr && in_range(v->id, vertex_count);
}

// Origin id and target id of a half-edge that the analysis can place.
bool ends_of(const DequeHalfedge& h, std::size_t vertex_count, int& from, int& to) {
  // target_of and origin_of follow these same pointers without testing them. They may do so
  // because a half-edge that fails here never enters the outgoing or incoming lists.
  if (!vertex_in_range(h.origin, vertex_count) || h.next == nullptr ||
      !vertex_in_range(h.next->origin, vertex_count)) {
    return false;
  }
  from = h.origin->id;
  to = h.next->origin->id;
  return true;
}

const DequeHalfedge& halfedge_at(const DequeMesh& mesh, int id) {
  return mesh.m_halfedges[static_cast<std::size_t>(id)];
}

int face_id_of(const DequeMesh& mesh, int halfedge_id) {
  const DequeFace* face = halfedge_at(mesh, halfedge_id).face;
  return face != nullptr ? face->id : -1;
}

int target_of(const DequeMesh& mesh, int halfedge_id) {
  return halfedge_at(mesh, halfedge_id).next->origin->id;
}

int origin_of(const DequeMesh& mesh, int halfedge_id) {
  return halfedge_at(mesh, halfedge_id).origin->id;
}

}  // namespace

BoundaryAnalysis BoundaryAnalysis::analyse_boundary(const DequeMesh& mesh) {
  BoundaryAnalysis analysis;
  const std::size_t vertex_count = mesh.m_vertices.size();
  // One list per vertex, sized before filling, because the ids checked by ends_of are used
  // directly as indices.
  analysis.outgoing.resize(vertex_count);
  analysis.incoming.resize(vertex_count);
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const DequeHalfedge& h = mesh.m_halfedges[i];
    const int id = static_cast<int>(i);
    if (h.twin != nullptr || mesh.is_halfedge_id_deleted(id)) continue;
    int from = -1;
    int to = -1;
    if (!ends_of(h, vertex_count, from, to)) continue;
    analysis.outgoing[static_cast<std::size_t>(from)].push_back(id);
    analysis.incoming[static_cast<std::size_t>(to)].push_back(id);
  }
  analysis.collect_boundary_paths(mesh);
  return analysis;
}

void BoundaryAnalysis::collect_boundary_paths(const DequeMesh& mesh) {
  const int vertex_count = static_cast<int>(outgoing.size());
  std::vector<int> starts;
  for (int v = 0; v < vertex_count; ++v) {
    if (outgoing[static_cast<std::size_t>(v)].size() < 2) continue;
    for (int h : incoming[static_cast<std::size_t>(v)]) {
      // A start is a branching vertex that is entered from a vertex with fewer than two outgoing
      // boundary half-edges. The starts are gathered before any tracing, since tracing shrinks the
      // outgoing lists that this test reads.
      if (outgoing[static_cast<std::size_t>(origin_of(mesh, h))].size() < 2) {
        starts.push_back(v);
        break;
      }
    }
  }
  for (int v : starts) {
    // Every non-empty path consumes at least one half-edge, so this ends.
    for (;;) {
      std::vector<int> path = trace_boundary_path(mesh, v);
      if (path.empty()) break;
      open_chains.push_back(std::move(path));
    }
  }
  // Picks up what the first pass left, such as a plain loop with no branching vertex. A vertex
  // whose list is already empty yields an empty path at once.
  for (int v = 0; v < vertex_count; ++v) {
    std::vector<int> path = trace_boundary_path(mesh, v);
    if (!path.empty()) open_chains.push_back(std::move(path));
  }
}

std::vector<int> BoundaryAnalysis::trace_boundary_path(const DequeMesh& mesh, int v0) {
  // A vertex where a loop may close, with the half-edges walked from it up to the next record.
  // Half-edges after the topmost record are in chain until another branching vertex is reached.
  struct Record {
    int vertex;
    std::vector<int> segment;
  };
  std::vector<Record> stack;
  std::vector<int> chain;
  if (!in_range(v0, outgoing.size())) return chain;

  int v = v0;
  while (!outgoing[static_cast<std::size_t>(v)].empty()) {
    std::vector<int>& out = outgoing[static_cast<std::size_t>(v)];
    std::size_t pick = out.size() - 1;
    if (!chain.empty()) {
      const int chain_face = face_id_of(mesh, chain.back());
      // At a branch the walk prefers a half-edge of another face than the one it arrived on. The
      // last candidate is taken unless it shares that face; then the first one with a different
      // face wins, and if there is none the last one stays.
      if (face_id_of(mesh, out[pick]) == chain_face) {
        for (std::size_t i = 0; i < out.size(); ++i) {
          if (face_id_of(mesh, out[i]) != chain_face) {
            pick = i;
            break;
          }
        }
      }
    }
    const int e = out[pick];
    // Removing the half-edge as soon as it is chosen bounds the walk, because each step shortens
    // some outgoing list.
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(pick));

    if (!out.empty()) {
      // A branching vertex: the chain so far belongs to the segment below.
      if (!chain.empty() && !stack.empty()) {
        std::vector<int>& segment = stack.back().segment;
        segment.insert(segment.end(), chain.begin(), chain.end());
      }
      chain.clear();
      stack.push_back({v, {}});
    }
    // The stack is empty only while the walk stands at v0, at the beginning or after a loop closed
    // there. The bottom record is therefore v0, which lets an unbranched loop close too.
    if (stack.empty()) stack.push_back({v0, {}});

    chain.push_back(e);
    const int w = target_of(mesh, e);
    // Reaching a recorded vertex closes a loop made of the segments from that record upward plus
    // the chain. With 1->2, 2->3, 3->2, 2->1 and 2->3 picked first at vertex 2, the return to 2
    // closes 2->3, 3->2; the walk then goes on with 2->1 and closes 1->2, 2->1 using the segment
    // kept for vertex 1.
    for (std::size_t k = 0; k < stack.size(); ++k) {
      if (stack[k].vertex != w) continue;
      std::vector<int> loop;
      for (std::size_t j = k; j < stack.size(); ++j) {
        loop.insert(loop.end(), stack[j].segment.begin(), stack[j].segment.end());
      }
      loop.insert(loop.end(), chain.begin(), chain.end());
      // Drops the record of w as well. If w still branches, the next step pushes it again.
      stack.resize(k);
      chain.clear();
      closed_loops.push_back(std::move(loop));
      break;
    }
    v = w;
  }

  // Catches a loop through a vertex whose record was dropped by an earlier closing and not pushed
  // again because only one half-edge was left there. No record matches on the way back to it, so
  // the ends of the chain are compared instead.
  if (chain.size() > 1 && target_of(mesh, chain.back()) == origin_of(mesh, chain.front())) {
    closed_loops.push_back(std::move(chain));
    return {};
  }
  return chain;
}

bool HasNoBoundaryLoops(const DequeMesh& mesh) {
  const BoundaryAnalysis analysis = BoundaryAnalysis::analyse_boundary(mesh);
  return analysis.open_chains.empty() && analysis.closed_loops.empty();
}

BoundaryLoop::BoundaryLoop(const std::vector<DequeHalfedge*>& halfedges,
                           MeshRepairContext& repair_mesh_, int index_)
    : index(index_), repair_mesh(&repair_mesh_) {
  set_halfedges(halfedges);
  update_shape();
}

void BoundaryLoop::set_halfedges(const std::vector<DequeHalfedge*>& halfedges) {
  entries.clear();
  for (DequeHalfedge* h : halfedges) {
    if (h == nullptr || repair_mesh->mesh.is_halfedge_deleted(h)) continue;
    entries.push_back({-1, -1, h});
  }
  const int n = static_cast<int>(entries.size());
  for (int i = 0; i < n; ++i) {
    // With four entries, entry 3 has next 0 and entry 0 has prev 3. A single entry is its own
    // neighbour on both sides, a case unlink_entry tests for.
    entries[static_cast<std::size_t>(i)].next = (i + 1) % n;
    entries[static_cast<std::size_t>(i)].prev = (i + n - 1) % n;
  }
}

void BoundaryLoop::update_shape() {
  face_ids.clear();
  surface_ids.clear();
  std::vector<Vec3> points;
  Vec3 sum;
  for (const BoundaryLoopEntry& entry : entries) {
    const DequeHalfedge* h = entry.halfedge;
    if (h == nullptr) continue;
    if (h->face != nullptr) {
      face_ids.insert(h->face->id);
      surface_ids.insert(h->face->surface);
    }
    if (h->origin != nullptr) {
      points.push_back(h->origin->position);
      sum += h->origin->position;
    }
  }
  // Set before the early return, so a loop without points ends with zero values and the coordinate
  // axes rather than its earlier shape.
  principal_values = {0.0, 0.0, 0.0};
  principal_axes = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  if (points.empty()) {
    centroid = Vec3();
    return;
  }
  centroid = sum / static_cast<double>(points.size());

  // Scatter of the origins about the centroid (not divided by the count).
  KestMath::Matrix3x3 scatter(0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (const Vec3& p : points) {
    const Vec3 d = p - centroid;
    for (std::size_t r = 0; r < 3; ++r) {
      // Sums the outer products of the offsets: two points at offsets (2,0,0) and (-2,0,0) give 8
      // in the first diagonal cell and 0 elsewhere.
      for (std::size_t c = 0; c < 3; ++c) scatter(r, c) += d[r] * d[c];
    }
  }
  KestMath::Matrix3x3 vectors;
  KestMath::Matrix3x3 values;
  KestMath::symmetric_eigen_decomposition(scatter, vectors, values);
  for (std::size_t j = 0; j < 3; ++j) {
    principal_values[j] = values(j, j);
    // Axis j is column j of the vector matrix and belongs to the value at diagonal position j.
    principal_axes[j] = Vec3(vectors(0, j), vectors(1, j), vectors(2, j));
  }
}

void BoundaryLoop::remap_entry(BoundaryLoopEntry& entry) {
  if (entry.halfedge == nullptr) return;
  const auto found = repair_mesh->replacement_map.find(entry.halfedge->id);
  if (found == repair_mesh->replacement_map.end()) return;
  DequeMesh& mesh = repair_mesh->mesh;
  const int id = found->second;
  if (in_range(id, mesh.m_halfedges.size())) {
    entry.halfedge = &mesh.m_halfedges[static_cast<std::size_t>(id)];
  }
}

void BoundaryLoop::unlink_entry(int i) {
  if (!in_range(i, entries.size())) return;
  BoundaryLoopEntry& entry = entries[static_cast<std::size_t>(i)];
  const int prev = entry.prev;
  const int next = entry.next;
  // The entry keeps its place in the vector, so the positions stored in the other entries remain
  // right until set_halfedges renumbers them.
  if (prev >= 0 && prev != i) entries[static_cast<std::size_t>(prev)].next = next != i ? next : -1;
  if (next >= 0 && next != i) entries[static_cast<std::size_t>(next)].prev = prev != i ? prev : -1;
  entry.next = -1;
  entry.prev = -1;
  entry.halfedge = nullptr;
}

void BoundaryLoop::refresh() {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    BoundaryLoopEntry& entry = entries[i];
    if (entry.halfedge == nullptr) continue;
    // The replacement has to be taken before the deletion test, otherwise an entry whose old
    // half-edge was deleted in favour of another would be dropped. Consolidate empties the
    // replacement map, so refresh can redirect nothing recorded before that call.
    remap_entry(entry);
    if (repair_mesh->mesh.is_halfedge_deleted(entry.halfedge)) unlink_entry(static_cast<int>(i));
  }
  // live_halfedges returns its own list, so set_halfedges can clear the entries without losing its
  // input.
  set_halfedges(live_halfedges());
  update_shape();
}

std::vector<DequeHalfedge*> BoundaryLoop::live_halfedges() const {
  std::vector<DequeHalfedge*> halfedges;
  for (const BoundaryLoopEntry& entry : entries) {
    if (entry.halfedge != nullptr) halfedges.push_back(entry.halfedge);
  }
  return halfedges;
}

std::size_t BoundaryLoop::live_count() const {
  std::size_t n = 0;
  for (const BoundaryLoopEntry& entry : entries) n += entry.halfedge != nullptr ? 1 : 0;
  return n;
}

}  // namespace KestGeometry
