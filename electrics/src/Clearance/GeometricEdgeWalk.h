#pragma once
// The insulating geometric edges of a mesh: each a half-edge with its twins and edge fans.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/threads/ParallelFor.h"

namespace KestElectrics {

struct InsulatingEdge {
  std::size_t halfedge;                // the first of its half-edges, in half-edge order
  std::size_t firstMember, endMember;  // its half-edges in the member list
};

// The geometric edge of `he`: `he`, then every half-edge reached through twins and edge fans,
// each handed to `visit` once, in the walk's order (`stack` and `seen` are its scratch). Answers
// whether every member lies on an insulating face (attribute != 0).
template <class Visit>
bool walkGeometricEdge(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Halfedge& he,
                       std::vector<const KestGeometry::kest_Halfedge*>& stack, std::vector<int>& seen,
                       const Visit& visit) {
  using KestGeometry::kest_Halfedge;
  bool insulating = true;
  stack.assign(1, &he);
  seen.assign(1, he.id);
  while (!stack.empty()) {
    const kest_Halfedge* m = stack.back();
    stack.pop_back();
    visit(*m);
    if (m->face == nullptr || m->face->attribute == 0) insulating = false;
    const auto add = [&](const kest_Halfedge* x) {
      if (x == nullptr || std::find(seen.begin(), seen.end(), x->id) != seen.end()) return;
      seen.push_back(x->id);
      stack.push_back(x);
    };
    add(m->twin);
    if (m->edge_fan >= 0 && std::size_t(m->edge_fan) < mesh.m_edge_fans.size()) {
      for (const kest_Halfedge* x : mesh.m_edge_fans[std::size_t(m->edge_fan)]) add(x);
    }
  }
  return insulating;
}

// The geometric edges met in half-edge order by a walk that takes each half-edge not yet met,
// with everything reachable from it through twins and edge fans; those whose members all lie on
// insulating faces (attribute != 0) and whose first half-edge has a twin are listed, each with
// its members in the walk's order. A plain edge (two half-edges, each the other's twin, no fans)
// is found from its half-edges alone, so blocks of plain edges are listed side by side; the
// others are walked one after another first. `cancelled()` ends the listing early.
template <class Cancelled>
void listInsulatingEdges(const KestGeometry::KestMesh& mesh, bool parallel, const Cancelled& cancelled,
                         std::vector<InsulatingEdge>& edges, std::vector<int>& memberIds) {
  using KestGeometry::kest_Halfedge;
  edges.clear();
  memberIds.clear();
  const std::size_t count = mesh.m_halfedges.size();
  const auto plain = [](const kest_Halfedge& he) {
    const kest_Halfedge* twin = he.twin;
    return he.edge_fan < 0 && twin != nullptr && twin != &he && twin->twin == &he && twin->edge_fan < 0;
  };
  constexpr std::size_t kBlock = 4096;
  const std::size_t blocks = (count + kBlock - 1) / kBlock;
  const bool team = parallel && blocks > 1;

  // The half-edges that are not plain, by block.
  std::vector<std::vector<int>> others(blocks);
  KestUtil::dynamic_for(std::ptrdiff_t(blocks), 1, team, [&](std::ptrdiff_t b) {
    const std::size_t end = std::min(count, std::size_t(b + 1) * kBlock);
    for (std::size_t e = std::size_t(b) * kBlock; e < end; ++e) {
      if (!plain(mesh.m_halfedges[e])) others[std::size_t(b)].push_back(int(e));
    }
  });

  // The walks from the others, in order. A plain half-edge met by one of them is closed from
  // that walk on (the first walk to meet it is the lowest).
  std::vector<bool> met(count, false);
  std::vector<std::pair<int, int>> plainMet;  // (plain half-edge, first walk to meet it)
  struct Walk {
    std::size_t halfedge, firstMember, endMember;
  };
  std::vector<Walk> walks;
  std::vector<int> walkMembers;
  std::vector<const kest_Halfedge*> stack;
  std::vector<int> seen;
  for (std::size_t b = 0; b < blocks && !cancelled(); ++b) {
    for (const int w : others[b]) {
      if (met[std::size_t(w)]) continue;
      const kest_Halfedge& he = mesh.m_halfedges[std::size_t(w)];
      const std::size_t first = walkMembers.size();
      const bool insulating =
          walkGeometricEdge(mesh, he, stack, seen, [&](const kest_Halfedge& m) { walkMembers.push_back(m.id); });
      for (std::size_t k = first; k < walkMembers.size(); ++k) {
        const std::size_t m = std::size_t(walkMembers[k]);
        if (met[m]) continue;
        met[m] = true;
        if (plain(mesh.m_halfedges[m])) plainMet.emplace_back(int(m), w);
      }
      if (!insulating || he.twin == nullptr) {
        walkMembers.resize(first);
        continue;
      }
      walks.push_back({std::size_t(w), first, walkMembers.size()});
    }
  }
  if (cancelled()) return;
  std::sort(plainMet.begin(), plainMet.end());

  // Each block's edges in order: a plain half-edge starts one unless its twin comes first or an
  // earlier walk met it.
  std::vector<std::vector<InsulatingEdge>> blockEdges(blocks);
  std::vector<std::vector<int>> blockMembers(blocks);
  KestUtil::dynamic_for(std::ptrdiff_t(blocks), 1, team, [&](std::ptrdiff_t b) {
    const std::size_t begin = std::size_t(b) * kBlock;
    const std::size_t end = std::min(count, begin + kBlock);
    auto& out = blockEdges[std::size_t(b)];
    auto& ids = blockMembers[std::size_t(b)];
    auto metAt = std::lower_bound(plainMet.begin(), plainMet.end(), std::pair<int, int>(int(begin), -1));
    auto walk = std::lower_bound(walks.begin(), walks.end(), begin,
                                 [](const Walk& x, std::size_t e) { return x.halfedge < e; });
    for (std::size_t e = begin; e < end; ++e) {
      const kest_Halfedge& he = mesh.m_halfedges[e];
      if (walk != walks.end() && walk->halfedge == e) {
        out.push_back({e, ids.size(), 0});
        ids.insert(ids.end(), walkMembers.begin() + std::ptrdiff_t(walk->firstMember),
                   walkMembers.begin() + std::ptrdiff_t(walk->endMember));
        out.back().endMember = ids.size();
        ++walk;
        continue;
      }
      if (!plain(he)) continue;
      while (metAt != plainMet.end() && std::size_t(metAt->first) < e) ++metAt;
      if (metAt != plainMet.end() && std::size_t(metAt->first) == e && std::size_t(metAt->second) < e) continue;
      const kest_Halfedge& twin = *he.twin;
      if (std::size_t(twin.id) < e) continue;
      if (he.face == nullptr || he.face->attribute == 0 || twin.face == nullptr || twin.face->attribute == 0) {
        continue;
      }
      out.push_back({e, ids.size(), ids.size() + 2});
      ids.push_back(he.id);
      ids.push_back(twin.id);
    }
  });

  // The blocks' lists one after another.
  std::vector<std::size_t> edgeAt(blocks + 1, 0), memberAt(blocks + 1, 0);
  for (std::size_t b = 0; b < blocks; ++b) {
    edgeAt[b + 1] = edgeAt[b] + blockEdges[b].size();
    memberAt[b + 1] = memberAt[b] + blockMembers[b].size();
  }
  edges.resize(edgeAt[blocks]);
  memberIds.resize(memberAt[blocks]);
  KestUtil::dynamic_for(std::ptrdiff_t(blocks), 1, team, [&](std::ptrdiff_t b) {
    const std::size_t i = std::size_t(b);
    for (std::size_t k = 0; k < blockEdges[i].size(); ++k) {
      InsulatingEdge edge = blockEdges[i][k];
      edge.firstMember += memberAt[i];
      edge.endMember += memberAt[i];
      edges[edgeAt[i] + k] = edge;
    }
    std::copy(blockMembers[i].begin(), blockMembers[i].end(), memberIds.begin() + std::ptrdiff_t(memberAt[i]));
  });
}

}  // namespace KestElectrics
