#pragma once
// The user's option values, as the program applies them and the options dialog edits them.

#include <cstdint>
#include <string>
#include <vector>

namespace QuorlitexCore::Option {

struct ColorEntry {
  std::wstring key;    // also the settings key
  std::wstring label;  // shown next to the colour button
  float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // red, green, blue, alpha in [0, 1]
};

struct OptionValues {
  // Defaults with both strings empty and PerformanceCores all bits set.
  OptionValues();
  OptionValues(std::wstring username, std::wstring last_path, std::uint32_t processor_count);

  bool ImportPreferBodyNames = false;
  bool StepImportVariant = false;
  std::uint32_t PerformanceCores = 0xFFFFFFFFu;
  int ScreenshotQuality = 2;
  int ScreenshotResolution = 1;
  double ClearanceError = 0.4;
  double CreepageError = 0.4;
  bool ViolationEqual = true;
  std::wstring Username;
  std::wstring LastPath;
  double UsabilityGoto = 2.0;
  int Locale = 0;
  int ToolboxCameraMode = 1;
  int ToolboxCameraProjection = 0;
  int ToolboxColorMode = 0;
  bool ExtensionTouchableNets = true;
  bool ExtensionRecommendedUpdates = true;
  bool ClearanceVariant = false;
  std::vector<ColorEntry> ColorLegend;
  std::vector<ColorEntry> MaterialColors;
  int RenderQuality = 2;
  bool UsabilityImprovedTransparency = true;
  int Shading = 1;
  double Shininess = 40.0;
  double GammaCorrection = 2.2;
};

}  // namespace QuorlitexCore::Option
