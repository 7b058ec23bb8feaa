#pragma once
// Electric entities: what a clearance or creepage computation measures between. The base
// gives the read interface the domain, the requirement contexts and the engines use; a
// NetGroup gathers several nets under one name, colour and set of voltages.
//
// Voltages are stored as ints in hundredths of a volt; kUnsetVoltage means unset. The
// readers give volts as doubles.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include <vector>

#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "foundation/containers/SmallIdSet.h"
#include "foundation/events/IndirectContainerAccessor.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Color.h"

namespace KestElectrics {

inline constexpr int kUnsetVoltage = std::numeric_limits<int>::max();

// Bit 0: carries voltage values; bit 1: live (evaluated); bit 2: potential-free.
enum ElectricEntityTypeFlag : std::uint8_t {
  Grounded = 2,
  Potential = 3,
  PotentialFree = 4,
  TouchablePotentialFree = 6,
  PotentialFloating = 7,
};

inline constexpr std::uint8_t kHasVoltageBit = 1;
inline constexpr std::uint8_t kLiveBit = 2;
inline constexpr std::uint8_t kFloatingBit = 4;

// How a net's voltages are given.
enum class VoltageCurrentType : std::uint8_t { DC = 0, AC = 1, None = 2, NominalRated = 3 };

// "Grounded", "Potential", "Potential-free", "Touchable Potential-free", "Potential-Floating";
// empty for other values.
const wchar_t* type_flag_label(std::uint8_t flag);
// Icon name of the nets panel; empty for none.
const char* type_flag_icon(std::uint8_t flag, bool permanent_voltage);
// "DC", "AC (Min / Max)", "None", "Nominal / Rated Voltage"; empty for other values.
const wchar_t* voltage_current_type_text(VoltageCurrentType type);

// Volts of a raw value: raw / 100, 0 when unset.
inline double voltage_from_raw(int raw) { return raw == kUnsetVoltage ? 0.0 : raw / 100.0; }

// The virtual nets of an entity, in list order.
using VirtualNetView =
    KestUtil::IndirectContainerAccessor<std::set<int>, std::vector<ElectricNetVirtualNet>>;

class ElectricEntity {
 public:
  explicit ElectricEntity(std::uint8_t type_flag) : m_type_flag(type_flag) {}
  virtual ~ElectricEntity() = default;

  // The id the entity is evaluated under: a grouped net answers its group's id.
  virtual ElectricEntityId evaluation_id() const = 0;
  virtual const std::wstring& name() const = 0;
  virtual std::optional<KestUtil::Color> color() const = 0;
  // Volts; an unset minimum or maximum gives the rated voltage, an unset rated voltage 0.
  virtual double min_voltage() const = 0;
  virtual double rated_voltage() const = 0;
  virtual double max_voltage() const = 0;
  virtual bool is_permanent_voltage() const = 0;
  virtual bool has_virtual_nets() const { return false; }
  virtual VirtualNetView virtual_nets() const { return VirtualNetView(); }
  // The empty box unless the entity has virtual nets.
  virtual KestMath::BoundingBox bounding_box() const { return KestMath::BoundingBox(); }

  // The first virtual net; none without virtual nets.
  const ElectricNetVirtualNet* first_virtual_net() const;
  // Unset (0) without virtual nets, else the kind of the first one.
  VirtualNetType first_virtual_net_type() const;

  ElectricEntityId id() const { return m_id; }
  void set_id(ElectricEntityId id) { m_id = id; }
  std::uint8_t type_flag() const { return m_type_flag; }
  void set_type_flag(std::uint8_t flag) { m_type_flag = flag; }

 protected:
  ElectricEntity(const ElectricEntity&) = default;
  ElectricEntity(ElectricEntity&&) = default;
  ElectricEntity& operator=(const ElectricEntity&) = default;
  ElectricEntity& operator=(ElectricEntity&&) = default;

  // Volts of an optional bound: the raw value when set, else the rated voltage.
  double bound_voltage(int raw) const { return raw == kUnsetVoltage ? rated_voltage() : raw / 100.0; }

 private:
  ElectricEntityId m_id = kNoEntity;
  std::uint8_t m_type_flag;
};

class NetGroup final : public ElectricEntity {
 public:
  // Empty name, colour (52, 160, 229), rated 1.00 V, kind Potential.
  NetGroup();
  // The name, no colour, rated 1.00 V, kind Potential.
  explicit NetGroup(std::wstring name);

  ElectricEntityId evaluation_id() const override { return id(); }
  const std::wstring& name() const override { return m_name; }
  // Empty without a colour (red -1) and when a component lies outside 0..255.
  std::optional<KestUtil::Color> color() const override;
  double min_voltage() const override { return bound_voltage(m_min_voltage); }
  double rated_voltage() const override { return voltage_from_raw(m_rated_voltage); }
  double max_voltage() const override { return bound_voltage(m_max_voltage); }
  bool is_permanent_voltage() const override { return false; }

  void set_name(std::wstring name) { m_name = std::move(name); }
  std::array<int, 3> color_components() const { return {m_red, m_green, m_blue}; }
  void set_color_components(int red, int green, int blue);
  // Colour from the HSV wheel (value 0.9, saturation 0.8) at hue (index * 97) mod 360;
  // without force a group that has a colour keeps it.
  void assign_default_color(int index, bool force);

  int min_voltage_raw() const { return m_min_voltage; }
  int rated_voltage_raw() const { return m_rated_voltage; }
  int max_voltage_raw() const { return m_max_voltage; }
  void set_min_voltage_raw(int v) { m_min_voltage = v; }
  void set_rated_voltage_raw(int v) { m_rated_voltage = v; }
  void set_max_voltage_raw(int v) { m_max_voltage = v; }

  // Kind 2 with rated 0 V, bounds unset.
  void set_kind_grounded();
  // Kind 3; a group that carried no voltage values gets rated 1.00 V, bounds unset.
  void set_kind_potential();
  // Kind 4 or 6, all voltages unset.
  void set_kind_potential_free();
  void set_kind_touchable();

  // Indices of the member nets in the domain's net list (kept by the domain).
  const KestUtil::SmallIdSet& member_nets() const { return m_member_nets; }
  KestUtil::SmallIdSet& member_nets() { return m_member_nets; }

 private:
  std::wstring m_name;
  int m_red = 52;
  int m_green = 160;
  int m_blue = 229;
  int m_min_voltage = kUnsetVoltage;
  int m_rated_voltage = 100;
  int m_max_voltage = kUnsetVoltage;
  KestUtil::SmallIdSet m_member_nets;
};

// RGB (0..255 each) of the default colour wheel at `index`.
std::array<int, 3> default_group_color(int index);

}  // namespace KestElectrics
