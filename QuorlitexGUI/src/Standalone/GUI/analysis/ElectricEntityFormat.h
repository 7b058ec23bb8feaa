#pragma once
// Texts, codes and icons of an electric entity as the tables of the user interface show them.

#include <QString>

class QIcon;

namespace KestElectrics {
class ElectricEntity;
}

namespace quorlitex {

class QtResources;

// Flags of FormatNumber: 1 appends " mm", 2 cuts instead of rounding.
inline constexpr unsigned kFormatWithUnit = 1;
inline constexpr unsigned kFormatCut = 2;
// A length in mm with three decimals and the default locale's decimal point: rounded to the
// nearest thousandth, or cut with kFormatCut. Values beyond the 32-bit count of thousandths
// (and NaN) are clamped to its range.
QString FormatNumber(double value, unsigned flags = 0);
// As above with the given decimal point (for many numbers in one locale).
QString FormatNumber(double value, unsigned flags, const QString& decimal_point);
// FormatNumber with kFormatCut added.
QString FormatNumberFixed(double value, unsigned flags = 0);
// The default locale's 'g' format with 6 digits and " V"; from 1000 on in kV.
QString FormatVoltage(double volts);
// 0..8 from the type flag and the permanent-voltage flag; 8 for a potential-free entity.
int GetVoltageKind(const KestElectrics::ElectricEntity& entity);
// The stored icon of the entity's voltage kind; null when the kind has none.
const QIcon* GetVoltageKindIcon(const KestElectrics::ElectricEntity& entity, const QtResources& resources);
// "Permanent Voltage" or empty.
QString GetVoltageKindText(const KestElectrics::ElectricEntity& entity);
QString EntityNameToQString(const KestElectrics::ElectricEntity& entity);

}  // namespace quorlitex
