#pragma once
// Texts of net and net-group voltages. Stored voltages are ints in hundredths of a volt
// (KestElectrics::kUnsetVoltage for unset). Numbers are read and written in the default
// QLocale, which the options set at start.

#include <QString>

#include <climits>
#include <string>

namespace KestElectrics {
class NetGroup;
}

namespace quorlitex {

// The result of a voltage text that cannot be read; never stored.
inline constexpr int kInvalidVoltage = INT_MIN;

// A typed voltage ("12", "12 v", "1.5 kV") in hundredths: the unset value for an empty text,
// kInvalidVoltage for a text without a number, a unit other than V or kV, or a magnitude of a
// million volts or more. Above 1000 V whole volts are kept.
int ParseVoltage(const std::string& text);
// The same reading for the voltages of the net groups dialog.
int ParseGroupVoltage(const std::string& text);
// "230 V", "-12.5 V", "1.5 kV" (kV rounded to three decimals); "0 V" for zero.
QString FormatNetVoltage(double volts);
// FormatNetVoltage of hundredths; the empty string when unset.
QString FormatGroupVoltage(int hundredths);
// The voltages of a group by voltage type (low byte of `type`): "-" for none or unset, the
// maximum, "min / max" (AC) or "min / max / rated" (nominal and rated).
QString DescribeElectricEntity(int type, const KestElectrics::NetGroup& group);

}  // namespace quorlitex
