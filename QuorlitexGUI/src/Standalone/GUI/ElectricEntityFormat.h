#pragma once
// Texts, codes and icons of an electric entity as the tables of the user interface show them.

#include <QString>

class QIcon;

namespace KestElectrics {
class ElectricEntity;
}

namespace quorlitex {

class QtResources;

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
