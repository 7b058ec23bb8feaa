/*
 * Converts net voltages between typed text, whole hundredths of a volt and display text. Both
 * parse functions share parse_net_voltage_text, which reads a leading number, then a unit, and
 * scales and bounds the result. The formatting ends in FormatNetVoltage, which works in volts, so
 * callers holding hundredths test for the unset value first and then divide by 100.
 */
#include "QuorlitexCore/src/Meta/NetVoltageText.h"

#include <QLocale>

#include <cmath>
#include <cstdint>

#include "electrics/src/Entities/ElectricEntity.h"
#include "foundation/math/Geometry.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

bool net_voltage_number_char(char c) { return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.'; }

bool net_voltage_space_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int parse_net_voltage_text(const std::string& text) {
  if (text.empty()) return KestElectrics::kUnsetVoltage;
  // The text must begin with the number. The longest run of number characters goes to the locale,
  // which decides what comma and dot mean: "1.5 kV" splits into "1.5" and " kV".
  std::size_t end = 0;
  while (end < text.size() && net_voltage_number_char(text[end])) ++end;
  bool ok = false;
  const double value = QLocale().toDouble(QString::fromUtf8(text.data(), static_cast<qsizetype>(end)), &ok);
  if (!ok || !std::isfinite(value) || std::fabs(value) >= 1000000.0) return kInvalidVoltage;

  std::string unit;
  for (std::size_t i = end; i < text.size(); ++i)
    if (!net_voltage_space_char(text[i])) unit += text[i];
  unit = KestUtil::to_upper_narrow(std::move(unit));

  double scaled = value * 100.0;
  if (unit == "KV") {
    scaled *= 1000.0;
  } else if (!unit.empty() && unit != "V") {
    // An unknown unit ("VAC", "mV", "V5") is refused rather than read as 0 V.
    return kInvalidVoltage;
  }
  scaled = std::trunc(scaled);
  // Needed besides the first bound, which saw the number before its unit: "1000 kV" passes there
  // as 1000 but gives 100000000 here and is refused. It also keeps the cast to int in range.
  if (scaled < -99999999.0 || scaled > 99999999.0) return kInvalidVoltage;
  int result = static_cast<int>(scaled);
  // Cuts the fraction of a volt: 1234.56 V arrives as 123456 and is stored as 123400.
  if (result > 100000) result = result / 100 * 100;
  return result;
}

}  // namespace

int ParseVoltage(const std::string& text) { return parse_net_voltage_text(text); }

int ParseGroupVoltage(const std::string& text) { return parse_net_voltage_text(text); }

QString FormatNetVoltage(double volts) {
  if (volts == 0.0) return QStringLiteral("0 V");
  const QString sign = volts < 0.0 ? QStringLiteral("-") : QString();
  const double magnitude = std::fabs(volts);
  const QLocale locale;
  if (magnitude < 1000.0) return sign + locale.toString(magnitude, 'g', 6) + QStringLiteral(" V");
  return sign + locale.toString(KestMath::round_to_decimals(magnitude / 1000.0, 3), 'g', 6) + QStringLiteral(" kV");
}

QString FormatGroupVoltage(int hundredths) {
  if (hundredths == KestElectrics::kUnsetVoltage) return QString();
  return FormatNetVoltage(hundredths / 100.0);
}

QString DescribeElectricEntity(int type, const KestElectrics::NetGroup& group) {
  const auto piece = [](int raw) {
    return raw == KestElectrics::kUnsetVoltage ? QStringLiteral("-") : FormatNetVoltage(raw / 100.0);
  };
  const int min = group.min_voltage_raw();
  // The group's single (rated) value is the maximum of the text; its upper bound the rated.
  const int max = group.rated_voltage_raw();
  const int rated = group.max_voltage_raw();
  // Without this value nothing else is shown, even when a bound is set.
  if (max == KestElectrics::kUnsetVoltage) return QStringLiteral("-");
  const QString separator = QStringLiteral(" / ");
  switch (static_cast<std::uint8_t>(type & 0xFF)) {
    case static_cast<std::uint8_t>(KestElectrics::VoltageCurrentType::DC):
      return piece(max);
    case static_cast<std::uint8_t>(KestElectrics::VoltageCurrentType::AC):
      if (min == KestElectrics::kUnsetVoltage) return piece(max);
      return piece(min) + separator + piece(max);
    case static_cast<std::uint8_t>(KestElectrics::VoltageCurrentType::NominalRated):
      // One missing bound keeps its place as a dash: min unset, max 23000 and rated 25000 give "-
      // / 230 V / 250 V".
      if (min == KestElectrics::kUnsetVoltage && rated == KestElectrics::kUnsetVoltage) return piece(max);
      return piece(min) + separator + piece(max) + separator + piece(rated);
    default:
      return QStringLiteral("-");
  }
}

}  // namespace quorlitex
