/*
 * Turns lengths, voltages and electric entities into the texts, kind codes and icons that tables
 * show. The length functions all end in the three-argument FormatNumber, which counts whole
 * thousandths and then edits the digit string. The voltage-kind functions derive their answers
 * from an entity's type flag and permanent mark. Nothing here keeps state between calls.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"

#include <QLocale>

#include <cmath>
#include <cstdint>
#include <limits>

#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

QString FormatNumber(double value, unsigned flags) { return FormatNumber(value, flags, QLocale().decimalPoint()); }

// Without flags 1.2345 becomes 1235.01 thousandths and prints as 1.235; with kFormatCut it becomes
// 1234.51 and prints as 1.234. The added 0.00001 keeps a value stored just below a thousandth from
// losing that thousandth in the cast.
QString FormatNumber(double value, unsigned flags, const QString& decimal_point) {
  double scaled = 0.0;
  if (flags & kFormatCut) {
    scaled = (value + std::pow(0.1, 5)) * 1000.0;
  } else {
    scaled = ((5.0 * std::pow(0.1, 4) + value) + std::pow(0.1, 5)) * 1000.0;
  }
  // The limits are tested before the cast because converting NaN or a double outside the integer's
  // range is undefined. NaN prints as 0.000.
  std::int64_t count = 0;
  if (std::isnan(scaled)) {
    count = 0;
  } else if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    count = std::numeric_limits<std::int32_t>::max();
  } else if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    count = std::numeric_limits<std::int32_t>::min();
  } else {
    count = static_cast<std::int64_t>(scaled);  // toward zero
  }
  // Padding to four digits guarantees one before the decimal point: 50 becomes 0050 and then
  // 0.050.
  QString digits = QString::number(count < 0 ? -count : count).rightJustified(4, QLatin1Char('0'));
  digits.insert(digits.size() - 3, decimal_point);
  if (count < 0) digits.prepend(QLatin1Char('-'));
  if (flags & kFormatWithUnit) digits += QStringLiteral(" mm");
  return digits;
}

QString FormatNumberFixed(double value, unsigned flags) { return FormatNumber(value, flags | kFormatCut); }

// 1500 gives 1.5 kV. Negative voltages stay in V whatever their size.
QString FormatVoltage(double volts) {
  QString unit = QStringLiteral(" V");
  if (volts >= 1000.0) {
    unit = QStringLiteral(" kV");
    volts /= 1000.0;
  }
  return QLocale().toString(volts, 'g', 6) + unit;
}

// Flag bit 1 takes precedence over bit 2. Flag 5 without the permanent mark gives 1 + 2 = 3, flag
// 6 with it gives 4.
int GetVoltageKind(const KestElectrics::ElectricEntity& entity) {
  const unsigned flag = entity.type_flag();
  const int not_permanent = entity.is_permanent_voltage() ? 0 : 1;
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
    return nullptr;
  }
  // The pointer refers to an icon held by the resources, so it must not outlive them.
  return &resources.icon(name);
}

QString GetVoltageKindText(const KestElectrics::ElectricEntity& entity) {
  return entity.is_permanent_voltage() ? QStringLiteral("Permanent Voltage") : QString();
}

QString EntityNameToQString(const KestElectrics::ElectricEntity& entity) {
  return KestUtil::to_qstring(entity.name());
}

}  // namespace quorlitex
