#include "KestECAD/src/OdbImport/Parser/OdbText.h"

namespace KestECAD {

std::wstring odb_trim(std::wstring_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_odb_space(text[b])) ++b;
  while (e > b && is_odb_space(text[e - 1])) --e;
  return std::wstring(text.substr(b, e - b));
}

std::wstring widen_latin1(std::string_view bytes) {
  std::wstring out(bytes.size(), L'\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
  return out;
}

}  // namespace KestECAD
