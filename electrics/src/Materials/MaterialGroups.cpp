/*
 * Converts between CTI values, the four material groups, their names and the rule value indices,
 * and rounds distances and voltages for export. The conversions are stateless, and a group's
 * representative CTI maps back to the same group, for example II to 400 and 400 to II.
 */
#include "electrics/src/Materials/MaterialGroups.h"

#include <algorithm>

#include "foundation/math/Geometry.h"

namespace KestElectrics {

int cti_class_to_cti_value(int cti_class) {
  switch (cti_class) {
    case I:
      return 600;
    case II:
      return 400;
    case IIIa:
      return 175;
    default:
      return 100;
  }
}

CtiClass cti_class_of_value(int cti) {
  if (cti < 175) return IIIb;
  if (cti >= 600) return I;
  if (cti >= 400) return II;
  return IIIa;
}

CtiClass cti_class_of_optional_value(std::optional<int> cti) {
  return cti ? cti_class_of_value(*cti) : IIIb;
}

const wchar_t* cti_class_name(int cti_class) {
  switch (cti_class) {
    case I:
      return L"I";
    case II:
      return L"II";
    case IIIa:
      return L"IIIa";
    default:
      return L"IIIb";
  }
}

int cti_class_to_value_index(int cti_class) {
  switch (cti_class) {
    case II:
      return 4;
    case IIIa:
      return 5;
    case IIIb:
      return 6;
    default:
      return 3;
  }
}

CtiClass value_index_to_cti_class(int index) {
  switch (index) {
    case 4:
      return II;
    case 5:
      return IIIa;
    case 6:
      return IIIb;
    default:
      return I;
  }
}

deprecated::MaterialGroup material_group_of_class(int cti_class) {
  return {cti_class_name(cti_class), cti_class_to_cti_value(cti_class)};
}

const std::vector<deprecated::MaterialGroup>& default_material_groups() {
  // Built on the first call and then shared. The order runs from the highest minimum CTI to the
  // lowest, which a search for the first group with a low enough minimum depends on.
  static const std::vector<deprecated::MaterialGroup> groups = {
      material_group_of_class(I), material_group_of_class(II), material_group_of_class(IIIa),
      material_group_of_class(IIIb)};
  return groups;
}

double round_distance_for_export(double x) {
  // Clamping comes first, so 1500 gives 1000 and 12.34567 gives 12.346.
  return KestMath::round_to_decimals(std::clamp(x, 0.0, 1000.0), 3);
}

double round_voltage_for_export(double x) {
  return KestMath::round_to_decimals(std::clamp(x, 0.0, 999999.99), 2);
}

}  // namespace KestElectrics
