#pragma once
// The electric nets and net groups of one computation domain and the list of entities a
// computation evaluates.
//
// The entity list refers into the net and group lists: after any change of those lists it
// must be rebuilt (rebuild_entities) or cleared (clear_entities) before it is read again.
// Ids: net i has id i, group g has id -2 - g; valid between rebuild_entities and the next
// change.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "electrics/src/Entities/ElectricEntityAccess.h"

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

class Domain;

class DomainElectricNets : public ElectricEntityAccess {
 public:
  static constexpr std::size_t kMaxEntities = 65535;

  explicit DomainElectricNets(KestGeometry::KestMesh& mesh) : m_mesh(&mesh) {}
  // A copy's entity list refers to the copy's own nets and groups.
  DomainElectricNets(const DomainElectricNets& other);
  DomainElectricNets& operator=(const DomainElectricNets& other);
  DomainElectricNets(DomainElectricNets&&) = default;
  DomainElectricNets& operator=(DomainElectricNets&&) = default;

  KestGeometry::KestMesh& mesh() const { return *m_mesh; }
  std::vector<ElectricNet>& base_nets() { return m_base_nets; }
  const std::vector<ElectricNet>& base_nets() const { return m_base_nets; }
  std::vector<ElectricNet>& nets() { return m_nets; }
  const std::vector<ElectricNet>& nets() const { return m_nets; }
  std::vector<NetGroup>& net_groups() { return m_net_groups; }
  const std::vector<NetGroup>& net_groups() const { return m_net_groups; }

  // --- ElectricEntityAccess ---
  const std::vector<EntityRef>& entities() const override { return m_entities; }
  // std::out_of_range for an id that names no net or group.
  const ElectricEntity& entity(ElectricEntityId id) const override;
  bool has_net_groups() const override { return !m_net_groups.empty(); }
  IndexView NetIndices(const ElectricEntity& entity) const override;
  ElementSetView KestFaces(const ElectricEntity& entity) const override;
  IndexView GlobalBreps(const ElectricEntity& entity) const override;
  ElementSetView ElectricEdges(const ElectricEntity& entity) const override;
  ComponentView Components(const ElectricEntity& entity) const override;

  // Numbers all nets and groups and lists the groups, then the nets without a valid group,
  // leaving out potential-free ones. std::runtime_error "too many electric entities
  // available" from 65536 entries on (the ids are numbered by then).
  std::size_t rebuild_entities();
  // Empty entity list, every id -1.
  void clear_entities();
  // Each group's members are the nets whose group index names it; a net whose group index
  // names no group is a member of none.
  void rebuild_group_members();
  // Drops groups without members, orders the rest by name (ignoring ASCII case) and moves the
  // nets' group indices along; returns the new index of `group_index` (-1 dropped or given).
  int sort_net_groups(int group_index = -1);
  void commit_base_nets() { m_base_nets = m_nets; }
  // True when no group or ungrouped net carries voltage values, or fewer than two are live.
  bool too_few_live_entities() const { return too_few_live_entities(m_net_groups, m_nets); }
  // The same over given lists; a net counts when its group index names none of `groups`.
  static bool too_few_live_entities(const std::vector<NetGroup>& groups,
                                    const std::vector<ElectricNet>& nets);
  // Index of the first net that holds the element (by identity), -1 none.
  int find_net_of_element(const ConductiveElement& element) const;
  // The positions of the net's elements in the model-wide list (-1 for one not in it).
  void element_indices(std::vector<int>& out, int net_index,
                       const std::vector<ConductiveElement>& model_elements) const;
  // Whether the net is a fragment of a split base net; `siblings` gets every net sharing an
  // element with the base nets the net came from.
  bool split_siblings(int net_index, std::set<int>& siblings) const;
  // Whether the net differs from the base net it came from.
  bool is_modified_net(int net_index) const;
  // The net combines conductors of separate base nets (the same test).
  bool is_combined_net(int net_index) const { return is_modified_net(net_index); }

  // --- net assignment and net edits (electrics/src/Nets) ---
  // Writes every mesh face's net index from the working nets (a face of two nets gets the
  // later one), each net's global B-reps and, when the mesh has board parts, its components;
  // then sorts the groups (empty entity list) or only rebuilds their members.
  void assign_to_mesh();
  // Moves the chosen elements (or, for a net with virtual nets, the chosen virtual nets) of
  // net `net_index` into new nets: one per item with `one_each`, else one for all.
  void split_net(int net_index, const std::set<int>& items, bool one_each);
  // Merges each set of net indices into one net; later sets are renumbered as earlier merges
  // erase nets. The list is emptied.
  void merge_net_sets(std::vector<std::set<int>>& sets);
  void remove_nets(const std::set<int>& net_indices);
  // Appends a grounded net named as the next generated virtual net, holding a copy of `net`.
  void add_virtual_net(const ElectricNetVirtualNet& net);
  // The net's virtual nets replaced by one copy of `net`.
  void set_virtual_nets(int net_index, const ElectricNetVirtualNet& net);
  // Merges the nets holding the two elements of each pair (positions in `elements`); does not
  // assign to the mesh. std::out_of_range when an element belongs to no net.
  void apply_meta(const std::vector<ConductiveElement>& elements,
                  const std::set<std::pair<int, int>>& pairs);

  // --- net derivation and naming (electrics/src/Nets) ---
  // Called by name_nets after every name has been cleared; may name nets itself.
  using NamingCallback = std::function<void()>;
  // Electric edge -> index of the last net of the list whose elements hold it.
  static std::map<int, int> electric_edge_nets(const std::vector<ElectricNet>& nets);
  // Base nets, working nets and groups emptied; one working net per element, in order.
  void reset_from_elements(const std::vector<ConductiveElement>& elements);
  // Working nets rebuilt from the base nets as potential-free nets (groups dropped), named
  // and assigned to the mesh; the entity list is cleared, the caller rebuilds it.
  void reset_nets(const NamingCallback& naming);
  // Every name cleared, the callback, then names from components, printable ASCII only,
  // generated names "Net k*" for the nameless and "_K" suffixes for repeated names.
  void name_nets(const NamingCallback& naming);
  // Indices of the nets of `nets` that reach the domain's region: through an edge, through a
  // face box (not for an exclude domain) or through a virtual net. Writes the list's face net
  // indices into the mesh and cuts the list's plane nets to the domain on the way.
  static std::set<int> region_net_indices(std::vector<ElectricNet>& nets, const Domain& domain,
                                          KestGeometry::KestMesh& mesh);
  // Rebuilds every list from `source` (the global domain), whose nets `self` (the domain owning
  // these nets) copies, or from the model-wide elements, which `self` derives its own nets from.
  void take_nets_from(const Domain& source, const Domain& self,
                      const std::vector<ConductiveElement>& elements, const NamingCallback& naming);
  // The working nets take the names of `other` one to one, or, when the counts differ, of the
  // nets of `other` that reach the domain, in order. Mesh and `other` are left unchanged.
  void copy_names_from(const std::vector<ElectricNet>& other, const Domain& domain);

 private:
  bool is_valid_group_index(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_net_groups.size();
  }
  // Position of the net in m_nets, -1 when it is none of them.
  int index_of_net(const ElectricNet& net) const;
  void rebind_entities(const DomainElectricNets& other);

  KestGeometry::KestMesh* m_mesh;
  std::vector<ElectricNet> m_base_nets;
  std::vector<ElectricNet> m_nets;
  std::vector<NetGroup> m_net_groups;
  std::vector<EntityRef> m_entities;
};

}  // namespace KestElectrics
