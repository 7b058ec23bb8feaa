/*
 * Turns the field texts of an ODB++ job into numbers, enums, colours and names, and declares
 * lookups for fonts and attributes. A conversion hands back an optional: a caller that cannot go
 * on without the value passes it to require_value with a raise site and an input line, while a
 * caller that can go on tests it directly. The helpers require and require_min_version raise the
 * same exception for plain conditions and format versions, which keeps text conversion apart from
 * error reporting. The two font helpers belong together, because the index is meaningful only for
 * codes that is_font_char accepts.
 */
#pragma once
// Conversions of ODB++ field and value texts. None raises: an empty result means the text
// does not hold the value; the interpreters decide whether that is an error.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/Parser/OdbJobBasics.h"
#include "foundation/math/Color.h"

namespace KestECAD {

enum class OdbLayerContext : std::uint8_t { Board = 0, Misc = 1 };
enum class OdbPolarity : std::uint8_t { Positive = 0, Negative = 1 };
enum class OdbLineShape : std::uint8_t { Round = 0, Square = 1 };
// Yes has the value 0, so a cast to bool would turn the meaning round; compare with the
// enumerators instead.
enum class OdbYesNo : std::uint8_t { Yes = 0, No = 1 };
enum class OdbIslandHole : std::uint8_t { Island = 0, Hole = 1 };
enum class OdbSide : std::uint8_t { Top = 0, Bottom = 1 };
enum class OdbFeatureIdType : std::uint8_t { Copper = 0, Laminate = 1, Hole = 2 };
enum class OdbPlaneFillType : std::uint8_t { Solid = 0, Outline = 1 };
enum class OdbPlaneCutoutType : std::uint8_t { Circle = 0, Rectangle = 1, Octagon = 2, Exact = 3 };
enum class OdbPinType : std::uint8_t { ThroughHole = 0, Blind = 1, Surface = 2, Unknown = 3 };
enum class OdbPinElectricalType : std::uint8_t { Electrical = 0, Mechanical = 1, Undefined = 2 };
enum class OdbPinMountType : std::uint8_t {
  Smt = 0, DesignatedSmt = 1, ThroughHole = 2, RecommendedThroughHole = 3, Pressfit = 4,
  NonBoard = 5, Hole = 6, Undefined = 7
};

using OdbPoint = std::pair<double, double>;

std::optional<double> parse_double(const std::wstring& text);
std::optional<std::int32_t> parse_int(const std::wstring& text);
std::optional<std::uint32_t> parse_unsigned(const std::wstring& text);
std::optional<double> parse_non_negative_double(const std::wstring& text);
std::optional<OdbPoint> parse_point(const std::wstring& x, const std::wstring& y);
std::optional<bool> parse_boolean(const std::wstring& text, const std::wstring& true_word,
                                  const std::wstring& false_word);
std::optional<OdbUnits> parse_units(const std::wstring& text);
std::optional<OdbLayerContext> parse_context(const std::wstring& text);
std::optional<OdbPolarity> parse_polarity(const std::wstring& text);
std::optional<OdbPolarity> parse_polarity_letter(const std::wstring& text);
std::optional<OdbLineShape> parse_line_shape(const std::wstring& text);
std::optional<OdbYesNo> parse_yes_no_letter(const std::wstring& text);
std::optional<OdbIslandHole> parse_island_hole(const std::wstring& text);
std::optional<OdbSide> parse_side(const std::wstring& text);
std::optional<OdbFeatureIdType> parse_feature_id_type(const std::wstring& text);
std::optional<OdbPlaneFillType> parse_plane_fill_type(const std::wstring& text);
std::optional<OdbPlaneCutoutType> parse_plane_cutout_type(const std::wstring& text);
std::optional<OdbPinType> parse_pin_type(const std::wstring& text);
std::optional<OdbPinElectricalType> parse_pin_electrical_type(const std::wstring& text);
std::optional<OdbPinMountType> parse_pin_mount_type(const std::wstring& text);
// "0" gives a present result without a colour.
std::optional<std::optional<KestUtil::Color>> parse_color(const std::wstring& text);
// The text between the two quotes; with a font, every inner character must be a blank or
// a printable ASCII character with at least one stroke in it.
std::optional<std::wstring> parse_quoted_text(const std::wstring& text, const OdbFont* font);
// Codes 33 to 126 except ";"; nothing left gives no value.
std::optional<std::wstring> clean_name(const std::wstring& text);

// 1 to 64 characters of letters, digits, "_", "-", "+", "."; not beginning with "-", "+"
// or ".", not ending with ".".
bool is_valid_entity_name(const std::wstring& name);

// Lookups.
struct AttributeNameEntry {
  // The number travels with the entry and is not its position in the vector; the nets code, for
  // example, copies it from the serial of the EDA attribute.
  std::uint32_t index = 0;
  std::wstring name;
};
struct AttributeTextEntry {
  std::uint32_t index = 0;
  std::wstring text;
};

std::optional<size_t> find_font_index(const std::wstring& name, const std::vector<OdbFont>& fonts);
bool contains_name(const std::vector<std::wstring>& list, const std::wstring& text);
std::optional<std::wstring> find_attribute_value(const std::vector<std::wstring>& fields,
                                                 std::uint32_t index);
std::optional<std::uint32_t> find_attribute_index(const std::wstring& name,
                                                  const std::vector<AttributeNameEntry>& names);
// The nets code calls this for ".net_type" with the assignments of a net as fields, and takes an
// empty result to mean that the net has no class.
std::optional<std::wstring> find_text_attribute(const std::wstring& name,
                                                const std::vector<std::wstring>& fields,
                                                const std::vector<AttributeNameEntry>& names,
                                                const std::vector<AttributeTextEntry>& texts);
// Accepts the 95 codes from blank (32) to tilde (126).
inline bool is_font_char(std::int32_t code) { return code >= 32 && code <= 126; }
// Blank gives 0, "A" (65) gives 33 and tilde gives 94. A code below 32 would give a negative
// index, so check with is_font_char first.
inline std::int32_t font_char_index(std::int32_t code) { return code - 32; }

// Requirement helpers: a failure at the given site and input line.
template <class T>
T require_value(const std::optional<T>& value, OdbRaiseSite site, std::int32_t line) {
  // Only the outer optional is unwrapped. For parse_color, T is itself an optional colour, so the
  // text "0" passes this test and the caller still receives "no colour" as a valid answer.
  if (!value) throw OdbImportExceptionRelease(site, line);
  return *value;
}

// For conditions that leave no value to hand on; the line is the input line to report, not a
// source line.
inline void require(bool condition, OdbRaiseSite site, std::int32_t line) {
  if (!condition) throw OdbImportExceptionRelease(site, line);
}

inline void require_min_version(const OdbVersion& version, std::uint32_t major,
                                std::uint32_t minor, OdbRaiseSite site, std::int32_t line) {
  // The minimum itself is accepted: with 7 and 0 required, version 7.0 passes and only a lower one
  // raises.
  if (version < OdbVersion(major, minor)) throw OdbImportExceptionRelease(site, line);
}

}  // namespace KestECAD
