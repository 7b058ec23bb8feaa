#pragma once
// Wide text and Qt strings. Both hold UTF-16 code units, so the conversion copies the units
// one by one: a surrogate pair stays two units and nothing is re-encoded. An element of a
// wide string above 0xFFFF is not a code unit and fails with std::range_error
// ("bad conversion"), as the UTF-8 conversions do.

#include <QString>
#include <string>

namespace KestUtil {

QString to_qstring(const std::wstring& text);
std::wstring from_qstring(const QString& text);

}  // namespace KestUtil
