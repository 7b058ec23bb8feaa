/*
 * Builds the default options: the two colour lists are filled here, while the plain values come
 * from the member initialisers of the struct. The colour entries are written as 8-bit channels and
 * stored as fractions.
 */
#include "QuorlitexCore/src/Session/OptionValues.h"

#include <utility>

namespace QuorlitexCore::Option {

namespace {

// Divides each channel by 255, so 105 becomes about 0.412 and 255 becomes exactly 1; alpha is
// fixed at 1. Nothing is clamped, so the channels must lie in 0 to 255.
ColorEntry opaque(const wchar_t* key, const wchar_t* label, int r, int g, int b) {
  ColorEntry e;
  e.key = key;
  e.label = label;
  e.color[0] = static_cast<float>(r) / 255.0f;
  e.color[1] = static_cast<float>(g) / 255.0f;
  e.color[2] = static_cast<float>(b) / 255.0f;
  e.color[3] = 1.0f;
  return e;
}

}  // namespace

// Entries are told apart by key, not by colour: ColorHovered and ColorPicked start with the same
// green.
OptionValues::OptionValues()
    : ColorLegend{opaque(L"ColorInsulatorFrontface", L"Insulating Material", 105, 105, 255),
                  opaque(L"ColorConductor", L"Conductive Material", 200, 200, 200),
                  opaque(L"ColorUnassigned", L"Unassigned CTI value", 255, 105, 105),
                  opaque(L"ColorHovered", L"Hover Selection", 105, 255, 105),
                  opaque(L"ColorPicked", L"Active Selection", 105, 255, 105),
                  opaque(L"ColorInsulatorBackface", L"Backface Color", 255, 105, 105),
                  opaque(L"ColorSource", L"Current Source Net", 255, 255, 105),
                  opaque(L"ColorSample", L"Virtual Nets", 200, 200, 200),
                  opaque(L"ColorDistance", L"Distance Measure", 255, 120, 33),
                  opaque(L"ColorSpecialPartType", L"Special Part Types", 80, 80, 80),
                  opaque(L"ColorClearance", L"Clearance Path", 32, 32, 255),
                  opaque(L"ColorCreepage", L"Creepage Path", 255, 120, 33),
                  opaque(L"ColorInner", L"Inner Path", 255, 120, 33),
                  opaque(L"ColorOuter", L"Outer Path", 255, 120, 33),
                  opaque(L"ColorTarget", L"Current Target Net", 170, 85, 0)},
      MaterialColors{opaque(L"ColorHelper", L"Helper Color", 100, 100, 100),
                     opaque(L"ColorAmbient", L"Ambient Color", 25, 25, 25),
                     opaque(L"ColorSpecular", L"Specular Color", 255, 255, 255),
                     opaque(L"ColorError", L"Error Color", 255, 0, 0)} {}

// Delegating first completes a default object; the assignments then replace just these three
// values, and both colour lists stay as built.
OptionValues::OptionValues(std::wstring username, std::wstring last_path,
                           std::uint32_t processor_count)
    : OptionValues() {
  Username = std::move(username);
  LastPath = std::move(last_path);
  PerformanceCores = processor_count;
}

}  // namespace QuorlitexCore::Option
