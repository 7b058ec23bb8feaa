/*
 * Trims both ends of a text by the ASCII white-space test; all-space input gives an empty string.
 */
#include "KestECAD/src/OdbImport/Parser/OdbText.h"

namespace KestECAD {

std::wstring odb_trim(std::wstring_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_odb_space(text[b])) ++b;
  while (e > b && is_odb_space(text[e - 1])) --e;
  return std::wstring(text.substr(b, e - b));
}

}  // namespace KestECAD
