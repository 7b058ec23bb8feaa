/*
 * Converts text to numbers with the C library's conversions, guarded so that a partly read text
 * gives no value. Both string_to_double functions run one template, which rewrites the text to a
 * plain decimal point as its format demands and then converts it. NumberFormatCheck tries each
 * sample under Point and Comma and keeps the findings in its flags, which flags_to_mode turns into
 * a format once the samples are in.
 */
#include "foundation/fileformats/NumberParse.h"

#include <locale.h>
#include <stdlib.h>
#include <wchar.h>

#include <cerrno>
#include <climits>
#include <exception>

#include "foundation/text/TextUtils.h"

namespace KestUtil {

namespace {

// The conversions read a decimal point whatever locale the process has been switched to.
locale_t c_locale() {
  // Made once, on the first call, and kept until the process ends. If newlocale fails this stays
  // null and to_double uses the current locale.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

double to_double(const wchar_t* begin, wchar_t** end) {
  const locale_t locale = c_locale();
  return locale ? wcstod_l(begin, end, locale) : wcstod(begin, end);
}
double to_double(const char* begin, char** end) {
  const locale_t locale = c_locale();
  return locale ? strtod_l(begin, end, locale) : strtod(begin, end);
}

bool is_space(wchar_t c) { return is_wide_space(c); }
bool is_space(char c) { return is_narrow_space(c); }

template <typename Char>
std::optional<double> parse_double(std::basic_string<Char> text, NumberFormat format) {
  using String = std::basic_string<Char>;
  try {
    // The C conversion skips leading white space by itself, so it has to be refused here; trailing
    // white space is caught as leftover.
    if (text.empty() || is_space(text.front())) return std::nullopt;
    const bool scientific = format == PointScientific || format == CommaScientific;
    // This also refuses hexadecimal texts with the digit E, such as 0x1E.
    if (!scientific && text.find_first_of({Char('e'), Char('E')}) != String::npos)
      return std::nullopt;

    const auto remove_all = [&](Char c) { std::erase(text, c); };
    const bool has_point = text.find(Char('.')) != String::npos;
    const bool has_comma = text.find(Char(',')) != String::npos;
    switch (format) {
      case Comma:
      case CommaScientific:
        if (has_point) return std::nullopt;
        [[fallthrough]];
      case CommaGrouped:
        // Comma and CommaScientific have no point left to remove here. Under CommaGrouped, 1.234,5
        // becomes 1234,5 and then 1234.5.
        remove_all(Char('.'));
        for (Char& c : text) {
          if (c == Char(',')) c = Char('.');
        }
        break;
      case Point:
      case PointScientific:
        if (has_comma) return std::nullopt;
        break;
      case PointGrouped:
        // The places of the commas are not checked: 1,2 reads as 12.
        remove_all(Char(','));
        break;
      default:
        return std::nullopt;
    }
    // An embedded NUL would end the C conversion early; the leftover check below then
    // rejects the text.
    Char* end = nullptr;
    // The conversion sets errno on failure but does not clear it on success, so an old ERANGE
    // would reject a good text.
    errno = 0;
    const double value = to_double(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE) return std::nullopt;
    // A second separator ends up here: 1,2,3 under Comma becomes 1.2.3, and the conversion stops
    // before the second point.
    if (static_cast<size_t>(end - text.c_str()) != text.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<double> string_to_double(std::wstring text, NumberFormat format) {
  return parse_double(std::move(text), format);
}

std::optional<double> string_to_double_narrow(std::string text, NumberFormat format) {
  return parse_double(std::move(text), format);
}

std::optional<std::uint32_t> string_to_unsigned(const std::wstring& text) {
  // wcstoul would accept a sign or leading white space, so the first character must be a digit.
  if (text.empty() || text.front() < L'0' || text.front() > L'9') return std::nullopt;
  if (text.front() == L'0') {
    if (text.find_first_not_of(L'0') != std::wstring::npos) return std::nullopt;
    return 0u;
  }
  wchar_t* end = nullptr;
  errno = 0;
  const unsigned long value = wcstoul(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE) return std::nullopt;
  if (static_cast<size_t>(end - text.c_str()) != text.size()) return std::nullopt;
  // unsigned long is 64 bits here; the result must fit 32.
  if (value > 0xFFFFFFFFul) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void NumberFormatCheck::update(const std::wstring& text) {
  // An empty sample says nothing about the separator and leaves the flags alone.
  if (text.empty()) return;
  const std::optional<double> p = string_to_double(text, Point);
  const std::optional<double> c = string_to_double(text, Comma);
  if (!p) {
    point_possible = false;
    if (!c) comma_possible = false;
    return;
  }
  if (!c) {
    comma_possible = false;
    return;
  }
  if (*p == *c) return;
  if (difference_seen) {
    if ((*p > *c) != point_larger) difference_consistent = false;
    return;
  }
  difference_seen = true;
  difference_consistent = true;
  point_larger = *p > *c;
}

NumberFormat flags_to_mode(const NumberFormatCheck& check) {
  // Samples 1.5 and 1,5 together rule out both formats and give NoFormat; 1,5 alone leaves Comma.
  if (!check.point_possible) return check.comma_possible ? Comma : NoFormat;
  if (!check.comma_possible) return Point;
  if (check.difference_seen && check.difference_consistent && check.point_larger) return Comma;
  return Point;
}

}  // namespace KestUtil
