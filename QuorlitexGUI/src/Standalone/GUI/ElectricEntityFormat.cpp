/*
 * Turns an entity's type flag and permanent-voltage state into a code, an icon and a text, and a
 * voltage into text with its unit. The code and the icon each test the flag on their own, so a
 * change to its bits concerns both.
 */
#include "QuorlitexGUI/src/Standalone/GUI/ElectricEntityFormat.h"

#include <QLocale>

#include "QuorlitexGUI/src/Standalone/GUI/QtResources.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

QString FormatVoltage(double volts) {
  QString unit = QStringLiteral(" V");
  // 1500 becomes 1.5 kV; negative values stay in V whatever their size.
  if (volts >= 1000.0) {
    unit = QStringLiteral(" kV");
    volts /= 1000.0;
  }
  return QLocale().toString(volts, 'g', 6) + unit;
}

int GetVoltageKind(const KestElectrics::ElectricEntity& entity) {
  const unsigned flag = entity.type_flag();
  const int not_permanent = entity.is_permanent_voltage() ? 0 : 1;
  // Bit 1 wins over bit 2. Flag 5 without permanent voltage gives 1 + 2 = 3, and flag 2 gives 6 +
  // 1 = 7.
  if (flag & 1u) return ((flag & 4u) ? 1 : 0) + 2 * not_permanent;
  if (flag & 2u) return ((flag & 4u) ? 4 : 6) + not_permanent;
  return 8;
}

const QIcon* GetVoltageKindIcon(const KestElectrics::ElectricEntity& entity, const QtResources& resources) {
  const unsigned flag = entity.type_flag();
  const bool permanent = entity.is_permanent_voltage();
  QString name;
  if (flag & 1u) {
    if (flag & 4u)
      name = permanent ? QStringLiteral("voltage_permanent_floating") : QStringLiteral("voltage_potential_floating");
    else
      name = permanent ? QStringLiteral("voltage_permanent") : QStringLiteral("voltage_potential");
  } else if (flag == 2u) {
    name = QStringLiteral("voltage_grounded");
  } else if (flag == 6u) {
    name = QStringLiteral("voltage_touchable");
  } else {
    // Flags 0 and 4 end here.
    return nullptr;
  }
  return &resources.icon(name);
}

QString GetVoltageKindText(const KestElectrics::ElectricEntity& entity) {
  return entity.is_permanent_voltage() ? QStringLiteral("Permanent Voltage") : QString();
}

QString EntityNameToQString(const KestElectrics::ElectricEntity& entity) {
  return KestUtil::to_qstring(entity.name());
}

}  // namespace quorlitex
