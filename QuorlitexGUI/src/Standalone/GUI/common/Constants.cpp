/*
 * Supplies fixed texts and text patterns, the longer patterns being joined from shared fragments.
 * The compiled expressions are built on first use and returned by reference, so callers share one
 * object.
 */
#include "QuorlitexGUI/src/Standalone/GUI/common/Constants.h"

#include <QRegularExpression>

namespace quorlitex::constants {

namespace {
const QString printable_class = QStringLiteral("[ -~]");
// Accepts 2, 1.5 and .5, but not a number that ends in a point.
const std::string number_pattern = "[0-9]*\\.?[0-9]+";
const std::string permanent_voltage_tag = "Permanent Voltage: Requirements multiplied by ";
const std::wstring quoted_name = L"'([^']+)'";
const std::wstring net_class_term = L"INNETCLASS\\(" + quoted_name + L"\\)";
const std::wstring layer_class_term = L"INLAYERCLASS\\(" + quoted_name + L"\\)";
}  // namespace

const QRegularExpression& printable_text_pattern() {
  // The star lets an empty string match too.
  static const QRegularExpression pattern(QStringLiteral("^") + printable_class + QStringLiteral("*$"));
  return pattern;
}

QString missing_image_file() { return QStringLiteral("no_image_available.png"); }

QString missing_image_layout_path() { return QStringLiteral("layout/") + missing_image_file(); }

const std::wstring& custom_path_view_pattern() {
  // The group captures the view number, which cannot be 0 or start with a zero.
  static const std::wstring pattern = L"^Custom Path View ([1-9][0-9]*)$";
  return pattern;
}

QString copy_hint() { return QStringLiteral("Click to copy to clipboard..."); }

QString foldable_marker() { return QStringLiteral("HTML_Foldable_Tag"); }

const std::regex& permanent_voltage_pattern() {
  // The sentence must fill its own line; neighbouring newlines belong to the match, and group 1
  // holds the factor.
  static const std::regex pattern("(?:^|\n+)" + permanent_voltage_tag + "(" + number_pattern +
                                  ")(?:$|\n+)");
  return pattern;
}

const std::wregex& net_class_rule() {
  static const std::wregex rule(L"^" + net_class_term + L"$", std::regex::ECMAScript | std::regex::icase);
  return rule;
}

const std::wregex& net_and_layer_class_rule() {
  // Group 1 is the net class and group 2 the layer class.
  static const std::wregex rule(L"^" + net_class_term + L" AND " + layer_class_term + L"$",
                                std::regex::ECMAScript | std::regex::icase);
  return rule;
}

}  // namespace quorlitex::constants
