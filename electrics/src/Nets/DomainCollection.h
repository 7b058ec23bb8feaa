#pragma once
// All computation domains of a session: the global domain first, then the added ones, and
// the edit domain used alone while the session works with a single domain (index -1).

#include <deque>
#include <vector>

#include "electrics/src/Domains/Domain.h"
#include "foundation/math/BoundingBox.h"

namespace KestElectrics {

class DomainCollection {
 public:
  using NamingCallback = DomainElectricNets::NamingCallback;
  using Elements = std::vector<ConductiveElement>;

  // Edit domain current, no domains in the list.
  explicit DomainCollection(KestGeometry::KestMesh& mesh);

  int current_index() const { return m_current_index; }
  // The edit domain at index -1, else the domain at that position.
  Domain& current_domain();
  const Domain& current_domain() const;
  std::deque<Domain>& domains() { return m_domains; }
  const std::deque<Domain>& domains_const() const { return m_domains; }
  Domain& edit_domain() { return m_edit_domain; }

  // Makes the domain current and assigns its nets to the mesh. std::out_of_range for an
  // index that names no domain (nothing changes).
  void set_current_index(int index);
  // Stores the index only: the mesh keeps its net assignment (session readers restore it).
  void store_current_index(int index) { m_current_index = index; }
  // Appends "New Domain" fitted around the model box, makes it current and gives it the
  // nets of the global domain.
  void add_domain(const KestMath::BoundingBox& model_box, const Elements& elements,
                  const NamingCallback& naming);
  // Change the current domain and re-take its nets from the global domain; the type of the
  // global domain itself stays.
  void set_current_type(DomainType type, const Elements& elements, const NamingCallback& naming);
  void set_current_exclude(bool exclude, const Elements& elements, const NamingCallback& naming);
  void set_current_global_nets(bool uses, const Elements& elements, const NamingCallback& naming);
  // Erases the current added domain and makes the global domain current; a no-op while the
  // global domain or the edit domain is current.
  void remove_current_domain();
  // One new "Global Domain" in place of every domain, current.
  void reset_to_global_domain();
  // With `drop`: the list emptied and the edit domain current, its nets assigned to the mesh.
  void drop_domains(bool drop);

 private:
  // The first domain of the list; the edit domain while the list is empty.
  Domain& global_domain();
  void retake_current_nets(const Elements& elements, const NamingCallback& naming);

  KestGeometry::KestMesh* m_mesh;
  int m_current_index = -1;
  std::deque<Domain> m_domains;
  Domain m_edit_domain;
};

}  // namespace KestElectrics
