#pragma once
// The "DesignGuideline" style vocabulary: the kinds callers choose and the functions that set
// the dynamic property the style sheets select on.

class QObject;
class QString;

namespace quorlitex {

enum class LayoutMargins : int { None = 0, Normal = 1, Wide = 2 };
enum class LayoutSpacing : int { None = 0, Small = 1, Normal = 2, Wide = 3 };
enum class LabelType : int { Default = 0, Fixed = 1, HintText = 2, HintTextWrapped = 3, Bold = 4 };
enum class ButtonType : int {
  Default = 0,
  Primary = 1,
  Secondary = 2,
  Destructive = 3,
  Narrow = 4,
  Transparent = 5
};
enum class ToolButtonType : int {
  OnBrightBackground = 0,
  OnBrightBackgroundWithBorder = 1,
  OnDarkBackground = 2,
  Primary = 3
};
enum class ComboBoxType : int { Default = 0, IgnoreWidth = 1, StrongSelection = 2 };

// Name of the dynamic property.
inline constexpr const char* design_guideline_property = "DesignGuideline";

// Each sets the property for the kinds that have a value and leaves it untouched otherwise.
void set_default_style(QObject* object, int kind);
void set_label_style(QObject* object, LabelType type);
void set_button_style(QObject* object, ButtonType type);
void set_background_style(QObject* object, ToolButtonType type);
void set_highlight_style(QObject* object, int kind);

// Replaces the brand colour names of the guideline sheet by their colours.
void apply_guideline_colors(QString& sheet);

// The general sheet followed by the guideline sheet with its colours applied; empty when a
// sheet cannot be read.
QString application_style_sheet();
// Registers the program font and sets the application style sheet. False when the font or a
// sheet could not be loaded (the sheet is set anyway from what was read).
bool install_application_style();

}  // namespace quorlitex
