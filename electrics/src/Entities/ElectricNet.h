#pragma once
// An electric net: conductive geometry of the model (conductive elements, not owned) and
// virtual nets (owned), with the voltage data of that geometry.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "electrics/src/Entities/ConductiveElement.h"
#include "electrics/src/Entities/ElectricEntity.h"

namespace KestElectrics {

using ConductiveElementRef = std::reference_wrapper<const ConductiveElement>;
using ConductiveElementList = std::vector<ConductiveElementRef>;

// Face indices or electric edges of the net's elements, element by element.
using ElementIndexView = KestUtil::IndirectContainerAccessor<ConductiveElementList, KestUtil::SmallIdSet>;

class ElectricNet final : public ElectricEntity {
 public:
  // Named "Dummy", potential-free, DC, voltages unset, no group; its global B-reps are those
  // of the elements. Without elements it is how a new virtual-net net starts.
  explicit ElectricNet(ConductiveElementList elements);
  // The same net under the given name (readers that know it set it directly).
  ElectricNet(ConductiveElementList elements, std::wstring name);

  // A grouped net is evaluated as its group.
  ElectricEntityId evaluation_id() const override {
    return m_group_index != -1 ? group_entity_id(m_group_index) : id();
  }
  const std::wstring& name() const override { return m_name; }
  std::optional<KestUtil::Color> color() const override { return std::nullopt; }
  double min_voltage() const override { return bound_voltage(m_min_voltage); }
  double rated_voltage() const override { return voltage_from_raw(m_rated_voltage); }
  double max_voltage() const override { return bound_voltage(m_max_voltage); }
  bool is_permanent_voltage() const override { return m_permanent_voltage; }
  bool has_virtual_nets() const override { return !m_virtual_nets.empty(); }
  VirtualNetView virtual_nets() const override;
  // Points, plane corners and the vertices of the solid virtual nets' meshes; conductive
  // elements do not contribute.
  KestMath::BoundingBox bounding_box() const override;

  void set_name(std::wstring name) { m_name = std::move(name); }
  VoltageCurrentType voltage_current_type() const { return m_voltage_current_type; }
  // Stores the type and resets the voltages: rated 1.00 V for a net carrying voltage values
  // (unless the type is None), everything else unset.
  void set_voltage_current_type(VoltageCurrentType type);

  int min_voltage_raw() const { return m_min_voltage; }
  int rated_voltage_raw() const { return m_rated_voltage; }
  int max_voltage_raw() const { return m_max_voltage; }
  void set_min_voltage_raw(int v) { m_min_voltage = v; }
  // A minimum not below the new rated voltage becomes unset.
  void set_rated_voltage_raw(int v);
  // A maximum not above the rated voltage becomes unset.
  void set_max_voltage_raw(int v);
  void set_permanent_voltage(bool on) { m_permanent_voltage = on; }

  int group_index() const { return m_group_index; }
  void set_group_index(int index) { m_group_index = index; }

  const ConductiveElementList& conductive_elements() const { return m_elements; }
  ConductiveElementList& conductive_elements() { return m_elements; }
  const KestUtil::SmallIdSet& global_breps() const { return m_global_breps; }
  const std::set<unsigned>& components() const { return m_components; }
  const std::vector<ElectricNetVirtualNet>& virtual_net_list() const { return m_virtual_nets; }
  std::vector<ElectricNetVirtualNet>& virtual_net_list() { return m_virtual_nets; }
  void add_component(unsigned component) { m_components.insert(component); }
  void add_global_brep(int index) { m_global_breps.insert(index); }
  // Stored form (session files): read into in place.
  KestUtil::SmallIdSet& stored_global_breps() { return m_global_breps; }
  std::set<unsigned>& stored_components() { return m_components; }
  // Components emptied; global B-reps those of the elements.
  void rebuild_global_breps();
  // Takes over the other net's elements (appended), global B-reps and copies of its virtual
  // nets; not its components.
  void append(const ElectricNet& other);

  // Kind 2, 4 or 6, all voltages unset.
  void set_kind_grounded();
  void set_kind_potential_free();
  void set_kind_touchable();
  // Kind 3; a net that carried no voltage values gets rated 1.00 V, bounds unset.
  void set_kind_potential();
  // For ordering nets by voltage: -3 potential-free, -2 touchable, -1 grounded, else the
  // magnitude of the raw rated voltage.
  int voltage_rank() const;

  ElementIndexView KestFaces() const;
  ElementIndexView ElectricEdges() const;

 private:
  std::wstring m_name;
  VoltageCurrentType m_voltage_current_type = VoltageCurrentType::DC;
  int m_min_voltage = kUnsetVoltage;
  int m_rated_voltage = kUnsetVoltage;
  int m_max_voltage = kUnsetVoltage;
  bool m_permanent_voltage = false;
  int m_group_index = -1;
  ConductiveElementList m_elements;
  KestUtil::SmallIdSet m_global_breps;
  std::set<unsigned> m_components;
  std::vector<ElectricNetVirtualNet> m_virtual_nets;
};

}  // namespace KestElectrics
