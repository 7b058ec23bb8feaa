/*
 * Builds a net from conductive elements it refers to but does not own, and keeps its global B-rep
 * set, virtual nets and raw integer voltages consistent as they change. The B-rep set is derived
 * from the elements and must be rebuilt when the element list is edited directly. Voltage state
 * depends on the entity's type flag, so the kind setters and the voltage reset work together.
 */
#include "electrics/src/Entities/ElectricNet.h"

#include <limits>

#include "electrics/src/VirtualNets/VirtualNetMesh.h"

namespace KestElectrics {

ElectricNet::ElectricNet(ConductiveElementList elements)
    : ElectricNet(std::move(elements), L"Dummy") {}

ElectricNet::ElectricNet(ConductiveElementList elements, std::wstring name)
    : ElectricEntity(PotentialFree), m_name(std::move(name)), m_elements(std::move(elements)) {
  // Reads m_elements, because the parameter has already been moved from.
  for (const ConductiveElement& e : m_elements) {
    m_global_breps.insert(e.global_breps().begin(), e.global_breps().end());
  }
}

VirtualNetView ElectricNet::virtual_nets() const { return VirtualNetView::single(m_virtual_nets); }

KestMath::BoundingBox ElectricNet::bounding_box() const {
  KestMath::BoundingBox box;
  for (const ElectricNetVirtualNet& net : m_virtual_nets) {
    switch (net.type) {
      case VirtualNetType::Point:
        // An unset point has no position yet.
        if (net.origin == ElectricNetVirtualNet::unset_vector()) break;
        // A zero offset leaves the direction out altogether. Otherwise origin (0,0,5), offset 2
        // and direction (0,0,1) contribute (0,0,7).
        box.extend(net.offset == 0.0 ? net.origin : net.origin + net.offset * net.direction);
        break;
      case VirtualNetType::Plane:
        for (const Vec3& corner : net.polygon) box.extend(corner);
        break;
      case VirtualNetType::SurfaceCover:
      case VirtualNetType::Object:
        for (const KestGeometry::kest_Vertex& v : net.mesh().vertices) box.extend(v.position);
        break;
      default:
        break;
    }
  }
  return box;
}

void ElectricNet::set_voltage_current_type(VoltageCurrentType type) {
  m_voltage_current_type = type;
  m_min_voltage = kUnsetVoltage;
  m_max_voltage = kUnsetVoltage;
  const bool carries_values = (type_flag() & kHasVoltageBit) != 0;
  // Raw 100 is 1.00 V. The result depends on the type flag at the time of the call, so the flag
  // has to be set first.
  m_rated_voltage = type != VoltageCurrentType::None && carries_values ? 100 : kUnsetVoltage;
}

void ElectricNet::set_rated_voltage_raw(int v) {
  m_rated_voltage = v;
  // With a minimum of 300, a new rated value of 200 unsets the minimum. The maximum is compared
  // only in set_max_voltage_raw, so set minimum, rated and maximum in that order.
  if (m_min_voltage >= v) m_min_voltage = kUnsetVoltage;
}

void ElectricNet::set_max_voltage_raw(int v) {
  m_max_voltage = v;
  if (m_rated_voltage >= v) m_max_voltage = kUnsetVoltage;
}

void ElectricNet::rebuild_global_breps() {
  m_components.clear();
  m_global_breps.clear();
  for (const ConductiveElement& e : m_elements) {
    // Indices put in through add_global_brep are lost here unless an element also has them.
    m_global_breps.insert(e.global_breps().begin(), e.global_breps().end());
  }
}

// Name, kind, voltages and group stay those of this net. Growing the lists can invalidate
// references and iterators into them.
void ElectricNet::append(const ElectricNet& other) {
  if (&other == this) {
    // Appending a net to itself doubles its lists; copy first so nothing reads what it writes.
    const ElectricNet copy(other);
    append(copy);
    return;
  }
  m_elements.insert(m_elements.end(), other.m_elements.begin(), other.m_elements.end());
  m_global_breps.insert(other.m_global_breps.begin(), other.m_global_breps.end());
  m_virtual_nets.insert(m_virtual_nets.end(), other.m_virtual_nets.begin(),
                        other.m_virtual_nets.end());
}

void ElectricNet::set_kind_grounded() {
  set_type_flag(Grounded);
  set_voltage_current_type(m_voltage_current_type);
}

void ElectricNet::set_kind_potential_free() {
  set_type_flag(PotentialFree);
  set_voltage_current_type(m_voltage_current_type);
}

void ElectricNet::set_kind_touchable() {
  set_type_flag(TouchablePotentialFree);
  set_voltage_current_type(m_voltage_current_type);
}

void ElectricNet::set_kind_potential() {
  // Tested before the flag changes, since afterwards the previous kind is no longer known. A net
  // that already carried values keeps them.
  if ((type_flag() & kHasVoltageBit) == 0) {
    m_min_voltage = kUnsetVoltage;
    m_rated_voltage = 100;
    m_max_voltage = kUnsetVoltage;
  }
  set_type_flag(Potential);
}

int ElectricNet::voltage_rank() const {
  switch (type_flag()) {
    case PotentialFree:
      return -3;
    case TouchablePotentialFree:
      return -2;
    case Grounded:
      return -1;
    default:
      // The magnitude of the smallest int does not fit: it ranks with the largest.
      if (m_rated_voltage == std::numeric_limits<int>::min()) return std::numeric_limits<int>::max();
      return m_rated_voltage < 0 ? -m_rated_voltage : m_rated_voltage;
  }
}

ElementIndexView ElectricNet::KestFaces() const {
  return ElementIndexView(m_elements,
                          [](ConductiveElementRef e) { return std::cref(e.get().faces()); });
}

ElementIndexView ElectricNet::ElectricEdges() const {
  return ElementIndexView(m_elements,
                          [](ConductiveElementRef e) { return std::cref(e.get().electric_edges()); });
}

}  // namespace KestElectrics
