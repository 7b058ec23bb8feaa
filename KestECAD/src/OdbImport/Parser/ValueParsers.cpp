/*
 * Converts field texts to numbers, enum values, colours and names, and looks attributes up by name
 * or index. A text that does not fit gives an empty optional, so the caller decides whether that
 * is an error, as the interpreters do through require_value. The integer parsers share one digit
 * reader and the word parsers one list matcher, so a change there reaches all of them. Nothing is
 * kept between calls.
 */
#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"

#include <initializer_list>
#include <limits>

#include "foundation/fileformats/NumberParse.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {

// Optional sign, then decimal digits to the end; the magnitude saturates above the limit.
bool odb_read_integer(const std::wstring& text, bool& negative, std::uint64_t& magnitude) {
  size_t i = 0;
  negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    negative = text[i] == L'-';
    ++i;
  }
  // Refuses an empty text and a lone sign; the magnitude is left untouched in that case.
  if (i == text.size()) return false;
  magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - L'0');
    // The cap of 2^40 lies above both 32-bit ranges, so a capped number is still refused by the
    // callers. It also keeps the next step, ten times the cap plus a digit, within 64 bits, so a
    // long digit string cannot wrap round to a small value.
    if (magnitude > (std::uint64_t{1} << 40)) magnitude = std::uint64_t{1} << 40;
  }
  return true;
}

// The position of the matching word becomes the enum value, so each list must follow the order of
// its enumerators: "MM" is second in the units list and gives 1, Millimetre. Inserting a word in
// the middle shifts all those after it.
template <class E>
std::optional<E> odb_parse_word(const std::wstring& text, std::initializer_list<const wchar_t*> words) {
  std::uint8_t value = 0;
  for (const wchar_t* word : words) {
    if (KestUtil::equals(text, word, false)) return static_cast<E>(value);
    ++value;
  }
  return std::nullopt;
}

bool odb_ascii_letter_or_digit(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

}  // namespace

std::optional<double> parse_double(const std::wstring& text) {
  return KestUtil::string_to_double(text, KestUtil::PointScientific);
}

std::optional<std::int32_t> parse_int(const std::wstring& text) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!odb_read_integer(text, negative, magnitude)) return std::nullopt;
  // The sign is applied in 64 bits so that "-2147483648" passes while "2147483648" is refused.
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude)
                                      : static_cast<std::int64_t>(magnitude);
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::uint32_t> parse_unsigned(const std::wstring& text) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  // A minus sign is refused even on zero, so "-0" gives nothing, while "+5" gives 5.
  if (!odb_read_integer(text, negative, magnitude) || negative) return std::nullopt;
  if (magnitude > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(magnitude);
}

std::optional<double> parse_non_negative_double(const std::wstring& text) {
  auto value = parse_double(text);
  // Written as a negated >= so that a NaN is refused too; a plain test for < 0 would let it
  // through.
  if (!value || !(*value >= 0.0)) return std::nullopt;
  return value;
}

std::optional<OdbPoint> parse_point(const std::wstring& x, const std::wstring& y) {
  auto px = parse_double(x);
  auto py = parse_double(y);
  // Either coordinate failing refuses the whole point, so no half-read point gets out.
  if (!px || !py) return std::nullopt;
  return OdbPoint{*px, *py};
}

std::optional<bool> parse_boolean(const std::wstring& text, const std::wstring& true_word,
                                  const std::wstring& false_word) {
  if (KestUtil::equals(text, true_word, false)) return true;
  if (KestUtil::equals(text, false_word, false)) return false;
  // A text that matches neither word gives nothing, which callers must keep apart from a parsed
  // false.
  return std::nullopt;
}

std::optional<OdbUnits> parse_units(const std::wstring& text) {
  return odb_parse_word<OdbUnits>(text, {L"INCH", L"MM"});
}
std::optional<OdbLayerContext> parse_context(const std::wstring& text) {
  return odb_parse_word<OdbLayerContext>(text, {L"BOARD", L"MISC"});
}
std::optional<OdbPolarity> parse_polarity(const std::wstring& text) {
  return odb_parse_word<OdbPolarity>(text, {L"POSITIVE", L"NEGATIVE"});
}
std::optional<OdbPolarity> parse_polarity_letter(const std::wstring& text) {
  return odb_parse_word<OdbPolarity>(text, {L"P", L"N"});
}
std::optional<OdbLineShape> parse_line_shape(const std::wstring& text) {
  return odb_parse_word<OdbLineShape>(text, {L"R", L"S"});
}
// Y gives 0 and N gives 1, so the value must not be used as a boolean.
std::optional<OdbYesNo> parse_yes_no_letter(const std::wstring& text) {
  return odb_parse_word<OdbYesNo>(text, {L"Y", L"N"});
}
std::optional<OdbIslandHole> parse_island_hole(const std::wstring& text) {
  return odb_parse_word<OdbIslandHole>(text, {L"I", L"H"});
}
std::optional<OdbSide> parse_side(const std::wstring& text) {
  return odb_parse_word<OdbSide>(text, {L"T", L"B"});
}
std::optional<OdbFeatureIdType> parse_feature_id_type(const std::wstring& text) {
  return odb_parse_word<OdbFeatureIdType>(text, {L"C", L"L", L"H"});
}
std::optional<OdbPlaneFillType> parse_plane_fill_type(const std::wstring& text) {
  return odb_parse_word<OdbPlaneFillType>(text, {L"S", L"O"});
}
std::optional<OdbPlaneCutoutType> parse_plane_cutout_type(const std::wstring& text) {
  return odb_parse_word<OdbPlaneCutoutType>(text, {L"C", L"R", L"O", L"E"});
}
// Letters are numbered separately in each list: U is 3 here, 2 for the electrical type and 7 for
// the mount type.
std::optional<OdbPinType> parse_pin_type(const std::wstring& text) {
  return odb_parse_word<OdbPinType>(text, {L"T", L"B", L"S", L"U"});
}
std::optional<OdbPinElectricalType> parse_pin_electrical_type(const std::wstring& text) {
  return odb_parse_word<OdbPinElectricalType>(text, {L"E", L"M", L"U"});
}
std::optional<OdbPinMountType> parse_pin_mount_type(const std::wstring& text) {
  return odb_parse_word<OdbPinMountType>(text, {L"S", L"D", L"T", L"R", L"P", L"N", L"H", L"U"});
}

// The two optionals mean different things. An empty outer one is a malformed text; a filled outer
// one with an empty inner one is the valid text "0", which carries no colour.
std::optional<std::optional<KestUtil::Color>> parse_color(const std::wstring& text) {
  // Must come before the length test, which would refuse a single character.
  if (text == L"0") return std::optional<KestUtil::Color>();
  if (text.size() != 6) return std::nullopt;
  for (wchar_t c : text)
    if (c < L'0' || c > L'9') return std::nullopt;
  float channel[3];
  // Each channel is two decimal digits from 00 to 99, scaled to 0 to 1: "990050" gives 1.0, 0.0
  // and about 0.505.
  for (int k = 0; k < 3; ++k)
    channel[k] = static_cast<float>(10 * (text[2 * k] - L'0') + (text[2 * k + 1] - L'0')) / 99.0f;
  return std::optional<KestUtil::Color>(KestUtil::Color(channel[0], channel[1], channel[2], 1.0f));
}

std::optional<std::wstring> parse_quoted_text(const std::wstring& text, const OdbFont* font) {
  // The length test is needed because a single quote mark is both first and last character. Two
  // quote marks alone give an empty text.
  if (text.size() < 2 || text.front() != L'\'' || text.back() != L'\'') return std::nullopt;
  std::wstring inner = text.substr(1, text.size() - 2);
  // Without a font, anything between the outer quotes is accepted. With one, each character except
  // the space must have strokes in it.
  if (font) {
    for (wchar_t c : inner) {
      if (c == L' ') continue;
      const auto code = static_cast<std::int32_t>(c);
      // This range test must precede the lookup below, whose index has to stay within the 95 slots
      // of the font.
      if (code < 33 || code > 126) return std::nullopt;
      if (font->characters[static_cast<size_t>(font_char_index(code))].empty()) return std::nullopt;
    }
  }
  return inner;
}

// Drops unwanted characters instead of refusing them: "top layer;1" becomes "toplayer1". Different
// inputs can therefore end up with the same name. Nothing is returned when no character is left.
std::optional<std::wstring> clean_name(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text)
    if (c >= 33 && c <= 126 && c != L';') out.push_back(c);
  if (out.empty()) return std::nullopt;
  return out;
}

// Allows 1 to 64 characters. The first must be an ASCII letter, digit or underscore, the last may
// also be "-" or "+", and those between may also be a dot. So "a.b" and "a+" pass, while ".a",
// "a." and "+a" fail.
bool is_valid_entity_name(const std::wstring& name) {
  if (name.empty() || name.size() > 64) return false;
  auto first_ok = [](wchar_t c) { return odb_ascii_letter_or_digit(c) || c == L'_'; };
  auto last_ok = [&](wchar_t c) { return first_ok(c) || c == L'-' || c == L'+'; };
  auto inner_ok = [&](wchar_t c) { return last_ok(c) || c == L'.'; };
  if (!first_ok(name.front())) return false;
  // A single character is both first and last, and the stricter first rule has already covered it.
  if (name.size() == 1) return true;
  if (!last_ok(name.back())) return false;
  for (size_t i = 1; i + 1 < name.size(); ++i)
    if (!inner_ok(name[i])) return false;
  return true;
}

// The first match wins when several fonts share a name, unlike the attribute lookups below.
std::optional<size_t> find_font_index(const std::wstring& name, const std::vector<OdbFont>& fonts) {
  for (size_t i = 0; i < fonts.size(); ++i)
    if (KestUtil::equals(fonts[i].name, name, false)) return i;
  return std::nullopt;
}

bool contains_name(const std::vector<std::wstring>& list, const std::wstring& text) {
  for (const auto& element : list)
    if (KestUtil::equals(element, text, false)) return true;
  return false;
}

std::optional<std::wstring> find_attribute_value(const std::vector<std::wstring>& fields,
                                                 std::uint32_t index) {
  // The "=" belongs to the prefix so that index 3 matches "3=12" but not "31=12".
  const std::wstring prefix = std::to_wstring(index) + L"=";
  std::optional<std::wstring> found;
  for (const auto& field : fields) {
    if (field.compare(0, prefix.size(), prefix) != 0) continue;
    // A second assignment to the same index makes the answer ambiguous, so nothing is returned,
    // even if both values agree.
    if (found) return std::nullopt;
    // "3=" gives an empty text, which is a found value and not the same as nothing.
    found = field.substr(prefix.size());
  }
  return found;
}

std::optional<std::uint32_t> find_attribute_index(const std::wstring& name,
                                                  const std::vector<AttributeNameEntry>& names) {
  std::optional<std::uint32_t> found;
  for (const auto& entry : names) {
    if (!KestUtil::equals(entry.name, name, false)) continue;
    // A repeated name also gives nothing, since there is no telling which index is meant.
    if (found) return std::nullopt;
    found = entry.index;
  }
  return found;
}

// Follows three links: the name gives an index, the index picks an assignment among the fields,
// and its value is the index of the text. With name index 2, field "2=5" and text 5 "hello", the
// result is "hello". A break at any link gives nothing.
std::optional<std::wstring> find_text_attribute(const std::wstring& name,
                                                const std::vector<std::wstring>& fields,
                                                const std::vector<AttributeNameEntry>& names,
                                                const std::vector<AttributeTextEntry>& texts) {
  const auto index = find_attribute_index(name, names);
  if (!index) return std::nullopt;
  const auto value = find_attribute_value(fields, *index);
  if (!value) return std::nullopt;
  const auto k = parse_unsigned(*value);
  if (!k) return std::nullopt;
  // Here duplicates are not refused: the first text with the wanted index is returned.
  for (const auto& entry : texts)
    if (entry.index == *k) return entry.text;
  return std::nullopt;
}

}  // namespace KestECAD
