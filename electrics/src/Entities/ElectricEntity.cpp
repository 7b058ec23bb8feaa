/*
 * Supplies the display texts, icon names and default colours of electric entities and the state
 * changes of a net group. The kind setters keep a group's type flag and its raw voltages
 * consistent, so that the voltage readers need no case for each kind. A red component of -1 marks
 * a group without a colour, which both color() and assign_default_color rely on.
 */
#include "electrics/src/Entities/ElectricEntity.h"

#include <cstdint>

namespace KestElectrics {

const wchar_t* type_flag_label(std::uint8_t flag) {
  switch (flag) {
    case Grounded:
      return L"Grounded";
    case Potential:
      return L"Potential";
    case PotentialFree:
      return L"Potential-free";
    case TouchablePotentialFree:
      return L"Touchable Potential-free";
    case PotentialFloating:
      return L"Potential-Floating";
    default:
      return L"";
  }
}

// The voltage bit is tested before the floating bit because PotentialFree (4) and
// TouchablePotentialFree (6) also have the latter. PotentialFree ends up without an icon, and
// `permanent_voltage` matters only for flags with the voltage bit.
const char* type_flag_icon(std::uint8_t flag, bool permanent_voltage) {
  if ((flag & kHasVoltageBit) != 0) {
    if ((flag & kFloatingBit) != 0) {
      return permanent_voltage ? "voltage_permanent_floating" : "voltage_potential_floating";
    }
    return permanent_voltage ? "voltage_permanent" : "voltage_potential";
  }
  if (flag == Grounded) return "voltage_grounded";
  if (flag == TouchablePotentialFree) return "voltage_touchable";
  return "";
}

const wchar_t* voltage_current_type_text(VoltageCurrentType type) {
  switch (type) {
    case VoltageCurrentType::DC:
      return L"DC";
    case VoltageCurrentType::AC:
      return L"AC (Min / Max)";
    case VoltageCurrentType::None:
      return L"None";
    case VoltageCurrentType::NominalRated:
      return L"Nominal / Rated Voltage";
  }
  return L"";
}

// Neighbouring indices lie 97 degrees apart, and hues repeat only after 360 indices. Index 1 gives
// hue 97, sector 1 and f about 0.617, hence (116, 229, 45).
std::array<int, 3> default_group_color(int index) {
  // 64-bit product and a non-negative remainder: every int index lands on the wheel.
  const std::int64_t degrees = ((std::int64_t(index) * 97) % 360 + 360) % 360;
  // Stays below 6, so the sector is 0 to 5 and the default case below is sector 5.
  const double hue = static_cast<double>(degrees) / 60.0;
  const int sector = static_cast<int>(hue);
  const double f = hue - sector;
  const double v = 0.9;
  const double p = 0.9 * (1.0 - 0.8);
  const double q = 0.9 * (1.0 - 0.8 * f);
  const double t = 0.9 * (1.0 - 0.8 * (1.0 - f));
  double r, g, b;
  switch (sector) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
  return {static_cast<int>(r * 255.0), static_cast<int>(g * 255.0), static_cast<int>(b * 255.0)};
}

// The view ends with this call; the pointer is meant for the entity's stored net and must not be
// kept across changes to that list.
const ElectricNetVirtualNet* ElectricEntity::first_virtual_net() const {
  const VirtualNetView view = virtual_nets();
  const auto it = view.begin();
  return it == view.end() ? nullptr : &*it;
}

VirtualNetType ElectricEntity::first_virtual_net_type() const {
  if (!has_virtual_nets()) return VirtualNetType::Unset;
  const ElectricNetVirtualNet* first = first_virtual_net();
  return first != nullptr ? first->type : VirtualNetType::Unset;
}

NetGroup::NetGroup() : ElectricEntity(Potential) {}

// Unlike the default constructor it starts without a colour, so assign_default_color fills one in
// even without force.
NetGroup::NetGroup(std::wstring name)
    : ElectricEntity(Potential), m_name(std::move(name)), m_red(-1), m_green(-1), m_blue(-1) {}

std::optional<KestUtil::Color> NetGroup::color() const {
  if (m_red == -1) return std::nullopt;
  for (int c : {m_red, m_green, m_blue}) {
    // The cast turns negative values into very large ones, so a single comparison rejects both
    // ends of the range.
    if (static_cast<unsigned>(c) > 255u) return std::nullopt;
  }
  return KestUtil::Color(m_red / 255.0f, m_green / 255.0f, m_blue / 255.0f, 1.0f);
}

void NetGroup::set_color_components(int red, int green, int blue) {
  m_red = red;
  m_green = green;
  m_blue = blue;
}

void NetGroup::assign_default_color(int index, bool force) {
  // Looks at red alone: any value but -1 counts as a colour, even one that color() rejects.
  if (!force && m_red != -1) return;
  const std::array<int, 3> rgb = default_group_color(index);
  set_color_components(rgb[0], rgb[1], rgb[2]);
}

void NetGroup::set_kind_grounded() {
  set_type_flag(Grounded);
  m_min_voltage = kUnsetVoltage;
  // With both bounds unset, minimum and maximum follow the rated voltage and all three read 0 V.
  m_rated_voltage = 0;
  m_max_voltage = kUnsetVoltage;
}

void NetGroup::set_kind_potential() {
  // Must read the old flag before it is replaced, since Potential itself has the voltage bit. A
  // floating group (7) keeps its voltages; a grounded one (2) starts again at 1.00 V.
  if ((type_flag() & kHasVoltageBit) == 0) {
    m_min_voltage = kUnsetVoltage;
    m_rated_voltage = 100;
    m_max_voltage = kUnsetVoltage;
  }
  set_type_flag(Potential);
}

void NetGroup::set_kind_potential_free() {
  set_type_flag(PotentialFree);
  m_min_voltage = m_rated_voltage = m_max_voltage = kUnsetVoltage;
}

void NetGroup::set_kind_touchable() {
  // Kind 6 has the live bit, so such a group still counts as live, unlike kind 4.
  set_type_flag(TouchablePotentialFree);
  m_min_voltage = m_rated_voltage = m_max_voltage = kUnsetVoltage;
}

}  // namespace KestElectrics
