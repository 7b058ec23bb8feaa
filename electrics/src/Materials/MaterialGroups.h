#pragma once
// Material groups of insulating materials by their comparative tracking index (CTI), and
// the rounding of distances and voltages for exports.

#include <optional>
#include <string>
#include <vector>

namespace KestElectrics {

enum CtiClass : int { I = 0, II = 1, IIIa = 2, IIIb = 3 };

namespace deprecated {

// Name and minimum CTI of a material group of an old standard table.
struct MaterialGroup {
  std::wstring name;
  int min_cti = 0;
  friend bool operator==(const MaterialGroup&, const MaterialGroup&) = default;
};

}  // namespace deprecated

// Representative CTI: I 600, II 400, IIIa 175, anything else 100.
int cti_class_to_cti_value(int cti_class);
// Below 175 IIIb, 175..399 IIIa, 400..599 II, 600 and above I.
CtiClass cti_class_of_value(int cti);
// IIIb when absent.
CtiClass cti_class_of_optional_value(std::optional<int> cti);
// "I", "II", "IIIa", anything else "IIIb".
const wchar_t* cti_class_name(int cti_class);
// Rule value index of a class's creepage (I 3, II 4, IIIa 5, IIIb 6, else 3), and back
// (4 II, 5 IIIa, 6 IIIb, else I).
int cti_class_to_value_index(int cti_class);
CtiClass value_index_to_cti_class(int index);

deprecated::MaterialGroup material_group_of_class(int cti_class);
// I 600, II 400, IIIa 175, IIIb 100; one list for the whole run.
const std::vector<deprecated::MaterialGroup>& default_material_groups();

// Clamped to 0..1000 and rounded to 3 decimals.
double round_distance_for_export(double x);
// Clamped to 0..999999.99 and rounded to 2 decimals.
double round_voltage_for_export(double x);

}  // namespace KestElectrics
