// Deriving a domain's nets: the electric-edge map, the reset from the model-wide elements or
// from the base nets, and the naming of the working nets.

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Domains/VirtualNetShapes.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Nets/FaceNetIndices.h"
#include "electrics/src/Nets/NetNames.h"

namespace KestElectrics {

namespace {

using KestGeometry::kest_Halfedge;
using KestGeometry::KestMesh;

int face_net(const KestGeometry::kest_Face* face) { return face ? face->net_index() : -1; }

// The net of a side of the edge: its face's net, else the net whose elements hold the edge.
int side_net(int net, int halfedge_id, const std::map<int, int>& edges) {
  if (net != -1) return net;
  const auto it = edges.find(halfedge_id);
  return it == edges.end() ? -1 : it->second;
}

// Connected sets of nets from pairs of touching nets, in pair order: a pair of two new nets
// opens a set, a pair with one known net joins the other to its set, a pair across two sets
// moves the second set into the first.
std::vector<std::set<int>> connected_sets(const std::vector<std::pair<int, int>>& pairs,
                                          std::size_t net_count) {
  std::vector<std::set<int>> sets;
  std::vector<int> owner(net_count, -1);  // position in `sets`
  for (const auto& [a, b] : pairs) {
    const int sa = owner[std::size_t(a)];
    const int sb = owner[std::size_t(b)];
    if (sa == -1 && sb == -1) {
      owner[std::size_t(a)] = owner[std::size_t(b)] = int(sets.size());
      sets.push_back({a, b});
    } else if (sb == -1) {
      sets[std::size_t(sa)].insert(b);
      owner[std::size_t(b)] = sa;
    } else if (sa == -1) {
      sets[std::size_t(sb)].insert(a);
      owner[std::size_t(a)] = sb;
    } else if (sa != sb) {
      for (int net : sets[std::size_t(sb)]) owner[std::size_t(net)] = sa;
      sets[std::size_t(sa)].insert(sets[std::size_t(sb)].begin(), sets[std::size_t(sb)].end());
      sets[std::size_t(sb)].clear();  // left out below, so the others keep their order
    }
  }
  std::vector<std::set<int>> result;
  for (std::set<int>& set : sets)
    if (!set.empty()) result.push_back(std::move(set));
  return result;
}

}  // namespace

std::map<int, int> DomainElectricNets::electric_edge_nets(const std::vector<ElectricNet>& nets) {
  std::map<int, int> edges;
  for (std::size_t i = 0; i < nets.size(); ++i)
    for (int edge : nets[i].ElectricEdges()) edges[edge] = int(i);
  return edges;
}

void DomainElectricNets::reset_from_elements(const std::vector<ConductiveElement>& elements) {
  m_base_nets.clear();
  m_nets.clear();
  m_net_groups.clear();
  m_entities.clear();
  m_nets.reserve(elements.size());
  for (const ConductiveElement& element : elements)
    m_nets.emplace_back(ConductiveElementList{std::cref(element)});
}

void DomainElectricNets::reset_nets(const NamingCallback& naming) {
  m_nets.clear();
  m_net_groups.clear();
  // The entity list referred to the nets just dropped.
  m_entities.clear();
  m_nets.reserve(m_base_nets.size());
  for (const ElectricNet& base : m_base_nets) {
    ElectricNet& net = m_nets.emplace_back(base.conductive_elements());
    net.set_kind_potential_free();
  }
  name_nets(naming);
  assign_to_mesh();
}

void DomainElectricNets::name_nets(const NamingCallback& naming) {
  for (ElectricNet& net : m_nets) net.set_name(std::wstring());
  if (naming) naming();
  // The mesh's names counted once for all the nets.
  std::optional<MeshNameCounts> counts;
  for (ElectricNet& net : m_nets) {
    if (!net.name().empty()) continue;
    if (!counts) counts.emplace(*m_mesh);
    if (std::optional<std::wstring> name = net_name_from_component(net, *m_mesh, &*counts))
      net.set_name(std::move(*name));
  }
  for (ElectricNet& net : m_nets) {
    if (net.name().empty()) continue;
    if (is_generated_net_name(net.name(), false)) {
      net.set_name(std::wstring());
      continue;
    }
    std::wstring printable;
    for (wchar_t c : net.name())
      if (c >= 32 && c <= 126) printable.push_back(c);
    net.set_name(std::move(printable));
  }
  int number = 1;
  for (ElectricNet& net : m_nets)
    if (net.name().empty()) net.set_name(make_generated_net_name(number++, false));

  std::set<std::wstring> taken;
  for (const ElectricNet& net : m_nets) taken.insert(net.name());
  std::set<std::wstring> seen;
  for (ElectricNet& net : m_nets) {
    if (seen.insert(net.name()).second) continue;
    for (int k = 1;; ++k) {
      std::wstring candidate = net.name() + L"_" + std::to_wstring(k);
      if (taken.insert(candidate).second) {
        seen.insert(candidate);
        net.set_name(std::move(candidate));
        break;
      }
    }
  }
}

std::set<int> DomainElectricNets::region_net_indices(std::vector<ElectricNet>& nets,
                                                   const Domain& domain, KestMesh& mesh) {
  write_face_net_indices(mesh, nets);
  const std::map<int, int> edges = electric_edge_nets(nets);
  std::set<int> result;
  auto decided = [&](int net) { return net == -1 || result.count(net) != 0; };

  for (const kest_Halfedge& h : mesh.m_halfedges) {
    const int c = side_net(face_net(h.face), h.id, edges);
    const int b = side_net(h.twin ? face_net(h.twin->face) : -1, h.id, edges);
    if (decided(c) && decided(b)) continue;
    if (!domain.intersects_edge(h)) continue;
    if (c != -1) result.insert(c);
    if (b != -1) result.insert(b);
  }

  if (!domain.is_exclude()) {
    for (const KestGeometry::kest_Face& face : mesh.m_faces) {
      const int e = face.net_index();
      if (e < 0 || result.count(e)) continue;
      if (domain.intersects_face_box(face)) result.insert(e);
    }
  }

  for (std::size_t i = 0; i < nets.size(); ++i) {
    // Each virtual net is cut to the domain before the test; those after the first hit stay
    // as they are.
    for (ElectricNetVirtualNet& virtual_net : nets[i].virtual_net_list()) {
      restrict_to_domain(virtual_net, domain, mesh);
      if (domain.intersects_virtual_net(virtual_net)) {
        result.insert(int(i));
        break;
      }
    }
  }
  return result;
}

void DomainElectricNets::take_nets_from(const Domain& source, const Domain& self,
                                        const std::vector<ConductiveElement>& elements,
                                        const NamingCallback& naming) {
  if (self.uses_global_nets()) {
    // Copied before anything is dropped: the source may be this domain itself.
    std::vector<ElectricNet> nets = source.electric_nets_const().nets();
    std::vector<NetGroup> groups = source.electric_nets_const().net_groups();
    const bool source_valid = source.has_valid_nets();
    m_base_nets.clear();
    m_entities.clear();
    m_nets = std::move(nets);
    m_net_groups = std::move(groups);
    const std::set<int> keep = region_net_indices(m_nets, self, *m_mesh);
    for (int j = int(m_nets.size()) - 1; j >= 0; --j)
      if (keep.count(j) == 0) m_nets.erase(m_nets.begin() + j);
    m_base_nets = m_nets;
    assign_to_mesh();
    if (source_valid) {
      rebuild_entities();
    } else {
      clear_entities();
    }
    return;
  }

  reset_from_elements(elements);
  KestMesh& mesh = *m_mesh;
  write_face_net_indices(mesh, m_nets);
  std::vector<bool> inside(m_nets.size(), false);
  const std::map<int, int> edges = electric_edge_nets(m_nets);
  std::set<std::pair<int, int>> touching;
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    const int v = side_net(face_net(h.face), h.id, edges);
    const int u = side_net(h.twin ? face_net(h.twin->face) : -1, h.id, edges);
    const bool fv = v != -1 && !inside[std::size_t(v)];
    const bool fu = u != -1 && !inside[std::size_t(u)];
    const bool same = v == -1 || u == -1 || v == u;
    if (same && !fv && !fu) continue;
    if (!self.intersects_edge(h)) continue;
    if (fv) inside[std::size_t(v)] = true;
    if (fu) inside[std::size_t(u)] = true;
    if (!same) touching.insert({std::min(v, u), std::max(v, u)});
  }

  std::vector<std::pair<int, int>> pairs(touching.begin(), touching.end());
  for (int j = int(m_nets.size()) - 1; j >= 0; --j) {
    if (inside[std::size_t(j)]) continue;
    m_nets.erase(m_nets.begin() + j);
    for (auto& [a, b] : pairs) {
      if (a > j) --a;
      if (b > j) --b;
    }
  }
  std::vector<std::set<int>> sets = connected_sets(pairs, m_nets.size());
  merge_net_sets(sets);
  m_base_nets = m_nets;
  reset_nets(naming);
  clear_entities();
}

void DomainElectricNets::copy_names_from(const std::vector<ElectricNet>& other,
                                         const Domain& domain) {
  if (m_nets.size() == other.size()) {
    for (std::size_t i = 0; i < m_nets.size(); ++i) m_nets[i].set_name(other[i].name());
    return;
  }
  // The region test restricts virtual nets and writes face net indices: it works on a copy
  // of the other list, and this domain's face indices are put back afterwards.
  std::vector<ElectricNet> copy = other;
  std::vector<int> face_nets;
  face_nets.reserve(m_mesh->m_faces.size());
  for (const KestGeometry::kest_Face& face : m_mesh->m_faces) face_nets.push_back(face.partner_key);
  const std::set<int> keep = region_net_indices(copy, domain, *m_mesh);
  for (std::size_t i = 0; i < face_nets.size(); ++i) m_mesh->m_faces[i].partner_key = face_nets[i];

  std::size_t n = 0;
  for (int index : keep) {
    if (n == m_nets.size()) break;
    m_nets[n++].set_name(other[std::size_t(index)].name());
  }
}

}  // namespace KestElectrics
