/*
 * Keeps a list of domains next to a separate edit domain and tracks which one is current. Index -1
 * means the edit domain and index 0 the global domain, from which nets are retaken for the current
 * one. The mesh holds the net assignment of one domain at a time, so operations that switch the
 * current domain or change its settings finish with assign_to_mesh on it.
 */
#include "electrics/src/Nets/DomainCollection.h"

#include <stdexcept>

#include "electrics/src/Nets/DomainUpkeep.h"

namespace KestElectrics {

DomainCollection::DomainCollection(KestGeometry::KestMesh& mesh)
    : m_mesh(&mesh), m_edit_domain(mesh) {}

Domain& DomainCollection::current_domain() {
  return m_current_index == -1 ? m_edit_domain : m_domains.at(std::size_t(m_current_index));
}

const Domain& DomainCollection::current_domain() const {
  return m_current_index == -1 ? m_edit_domain : m_domains.at(std::size_t(m_current_index));
}

Domain& DomainCollection::global_domain() {
  // With an empty list the edit domain also stands in for the global one.
  return m_domains.empty() ? m_edit_domain : m_domains.front();
}

void DomainCollection::set_current_index(int index) {
  // Checked before anything is changed, so a rejected index leaves the current domain and the mesh
  // as they were.
  if (index < -1 || index >= int(m_domains.size()))
    throw std::out_of_range("DomainCollection: no domain at that index");
  m_current_index = index;
  current_domain().electric_nets().assign_to_mesh();
}

void DomainCollection::add_domain(const KestMath::BoundingBox& model_box, const Elements& elements,
                                  const NamingCallback& naming) {
  // The size before the insertion is the index the new domain will have, so retake_current_nets
  // below already works on it.
  m_current_index = int(m_domains.size());
  Domain& domain = m_domains.emplace_back(*m_mesh);
  domain.set_name("New Domain");
  domain.set_sphere_center(model_box.center());
  // Sphere and box both enclose the model with a margin of 1: a model from 0 to 10 along x gets a
  // box from -1 to 11. They are set before the nets are taken.
  domain.set_sphere_radius(model_box.half_diagonal() + 1.0);
  domain.box_min() = Vec3(model_box.xmin - 1.0, model_box.ymin - 1.0, model_box.zmin - 1.0);
  domain.box_max() = Vec3(model_box.xmax + 1.0, model_box.ymax + 1.0, model_box.zmax + 1.0);
  retake_current_nets(elements, naming);
}

void DomainCollection::retake_current_nets(const Elements& elements, const NamingCallback& naming) {
  // Nets are taken first and written to the mesh second; the other way round, the mesh would keep
  // the earlier assignment.
  take_nets_from(current_domain(), global_domain(), elements, naming);
  current_domain().electric_nets().assign_to_mesh();
}

void DomainCollection::set_current_type(DomainType type, const Elements& elements,
                                        const NamingCallback& naming) {
  // The global domain keeps its type, and its nets are not retaken. The exclude and global-nets
  // setters have no such check.
  if (m_current_index == 0) return;
  current_domain().set_type(type);
  retake_current_nets(elements, naming);
}

void DomainCollection::set_current_exclude(bool exclude, const Elements& elements,
                                           const NamingCallback& naming) {
  current_domain().set_exclude(exclude);
  retake_current_nets(elements, naming);
}

void DomainCollection::set_current_global_nets(bool uses, const Elements& elements,
                                               const NamingCallback& naming) {
  current_domain().set_uses_global_nets(uses);
  retake_current_nets(elements, naming);
}

void DomainCollection::remove_current_domain() {
  // Index 0 is the global domain, -1 the edit domain: neither can be removed.
  if (m_current_index <= 0 || m_current_index >= int(m_domains.size())) return;
  // Later domains move down by one, so the old index would now name another domain or lie past the
  // end. Index 0 survives, since only indices above it get this far.
  m_domains.erase(m_domains.begin() + m_current_index);
  m_current_index = 0;
  m_domains.front().electric_nets().assign_to_mesh();
}

void DomainCollection::reset_to_global_domain() {
  m_current_index = 0;
  m_domains.clear();
  // Index 0 becomes valid again only with this insertion, because the list has just been emptied.
  // The edit domain is left untouched.
  m_domains.emplace_back(*m_mesh).set_name("Global Domain");
  m_domains.front().electric_nets().assign_to_mesh();
}

void DomainCollection::drop_domains(bool drop) {
  if (!drop) return;
  // With the list empty, -1 is the one index that current_domain() can still resolve.
  m_current_index = -1;
  m_domains.clear();
  // The face net indices described a dropped domain.
  m_edit_domain.electric_nets().assign_to_mesh();
}

}  // namespace KestElectrics
