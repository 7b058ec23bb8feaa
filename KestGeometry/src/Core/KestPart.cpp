/*
 * Copies and moves a part while keeping its repair record pointed at the part's own mesh. The
 * members are transferred first and adopt_doctor runs last, because the transferred doctor may
 * still point at the mesh of the part it came from.
 */
#include "KestGeometry/src/Core/KestPart.h"

#include <utility>

namespace KestGeometry {

KestPart::KestPart(const KestPart& other)
    : id(other.id),
      import_root(other.import_root),
      type(other.type),
      tag(other.tag),
      name(other.name),
      initialized(other.initialized),
      attributes(other.attributes),
      component_indices(other.component_indices),
      mesh(other.mesh),
      doctor(other.doctor),
      source(other.source) {
  adopt_doctor();
}

KestPart& KestPart::operator=(const KestPart& other) {
  if (this != &other) {
    // The copy is built in a temporary and then moved in, so an exception thrown while copying
    // leaves this part unchanged. The move assignment also does the rebinding.
    KestPart copy(other);
    *this = std::move(copy);
  }
  return *this;
}

KestPart::KestPart(KestPart&& other) noexcept
    : id(other.id),
      import_root(other.import_root),
      type(other.type),
      tag(other.tag),
      name(std::move(other.name)),
      initialized(other.initialized),
      attributes(std::move(other.attributes)),
      component_indices(std::move(other.component_indices)),
      mesh(std::move(other.mesh)),
      doctor(std::move(other.doctor)),
      source(std::move(other.source)) {
  adopt_doctor();
}

KestPart& KestPart::operator=(KestPart&& other) noexcept {
  if (this == &other) return *this;
  id = other.id;
  import_root = other.import_root;
  type = other.type;
  tag = other.tag;
  name = std::move(other.name);
  initialized = other.initialized;
  attributes = std::move(other.attributes);
  component_indices = std::move(other.component_indices);
  mesh = std::move(other.mesh);
  doctor = std::move(other.doctor);
  source = std::move(other.source);
  adopt_doctor();
  return *this;
}

void KestPart::adopt_doctor() {
  // A doctor whose mesh pointer is null stays unbound.
  if (doctor.m_mesh != nullptr) doctor.rebind_to(mesh);
}

}  // namespace KestGeometry
