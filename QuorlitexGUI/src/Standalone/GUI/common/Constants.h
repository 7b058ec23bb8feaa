#pragma once
// Process-wide texts and patterns that several parts of the program read. Each is built on
// first use, from the pieces it is made of.

#include <QString>

#include <regex>
#include <string>

class QRegularExpression;

namespace quorlitex::constants {

// A part name of printable ASCII only: "^[ -~]*$".
const QRegularExpression& printable_text_pattern();
// The placeholder picture of the documentation and its path in the layout.
QString missing_image_file();          // "no_image_available.png"
QString missing_image_layout_path();   // "layout/no_image_available.png"
// "Custom Path View <n>" names of the path views (n from 1, no leading zero).
const std::wstring& custom_path_view_pattern();
QString copy_hint();                   // "Click to copy to clipboard..."
QString foldable_marker();             // "HTML_Foldable_Tag"
// The permanent-voltage factor of an old configuration text; group 1 is the factor.
const std::regex& permanent_voltage_pattern();
// Clearance rule scopes of ASCII board files, keywords in any letter case.
const std::wregex& net_class_rule();            // INNETCLASS('<class>')
const std::wregex& net_and_layer_class_rule();  // ... AND INLAYERCLASS('<class>')
inline constexpr const char* virtual_net_word = "virtual net";
inline constexpr const wchar_t* odb_id_key = L"ID=";
inline constexpr const wchar_t* odb_units_key = L"UNITS=";
inline constexpr const char* seven_zip_program = "7za";

}  // namespace quorlitex::constants
