/*
 * Wide strings cross to QString through std::u16string, so the range check on each unit happens in
 * to_u16.
 */
#include "foundation/text/QtText.h"

#include "foundation/text/TextUtils.h"

namespace KestUtil {

QString to_qstring(const std::wstring& text) {
  const std::u16string units = to_u16(text);
  return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

std::wstring from_qstring(const QString& text) { return from_u16(text.toStdU16String()); }

}  // namespace KestUtil
