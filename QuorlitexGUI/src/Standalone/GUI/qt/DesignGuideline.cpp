/*
 * Sets the dynamic property that the style sheets select on, and builds and installs those sheets.
 * The set_* functions turn a kind into a property value through set_style. At startup
 * install_application_style loads the font first, then takes the joined sheet from
 * application_style_sheet, which fills in the colours, and hands it to the application.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/DesignGuideline.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QObject>
#include <QString>
#include <QVariant>

#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

namespace quorlitex {

namespace {

// Ignores a null object. Qt does not reapply a sheet to an already polished widget when a property
// changes, so set the kind before the widget is first shown.
void set_style(QObject* object, const char* value) {
  if (object) object->setProperty(design_guideline_property, QString::fromLatin1(value));
}

// Clears ok on failure and leaves it alone on success, so one flag can cover several reads.
QString read_utf8(const QString& path, bool& ok) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ok = false;
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

void set_default_style(QObject* object, int kind) {
  if (kind == 0) set_style(object, "Default");
}

void set_label_style(QObject* object, LabelType type) {
  switch (type) {
    case LabelType::HintText:
    // Both hint kinds share one value, so the sheet cannot tell them apart.
    case LabelType::HintTextWrapped: set_style(object, "HintText"); break;
    case LabelType::Bold: set_style(object, "Bold"); break;
    default: break;
  }
}

void set_button_style(QObject* object, ButtonType type) {
  switch (type) {
    case ButtonType::Primary: set_style(object, "Primary"); break;
    case ButtonType::Secondary: set_style(object, "Secondary"); break;
    case ButtonType::Destructive: set_style(object, "Destructive"); break;
    case ButtonType::Narrow: set_style(object, "Narrow"); break;
    case ButtonType::Transparent: set_style(object, "Transparent"); break;
    default: break;
  }
}

void set_background_style(QObject* object, ToolButtonType type) {
  switch (type) {
    case ToolButtonType::OnBrightBackground: set_style(object, "OnBrightBackground"); break;
    case ToolButtonType::OnBrightBackgroundWithBorder:
      set_style(object, "OnBrightBackgroundWithBorder");
      break;
    case ToolButtonType::OnDarkBackground: set_style(object, "OnDarkBackground"); break;
    case ToolButtonType::Primary: set_style(object, "Primary"); break;
    default: break;
  }
}

void set_highlight_style(QObject* object, int kind) {
  if (kind == 1) set_style(object, "Highlight");
}

void apply_guideline_colors(QString& sheet) {
  static const char* const table[][2] = {
      {"KestFern_darker", "#00A053"},    {"KestFern_normal", "#00B25C"},
      {"KestFern_lighter", "#1ABA6C"},   {"KestPaprika_normal", "#C30042"},
      {"KestHintText", "#717171"},       {"KestInfoBackground", "#EAF2F8"}};
  // Replaces plain text wherever it occurs. No name in the table is part of another, so the order
  // of the rows does not matter; keep that true when adding one.
  for (const auto& row : table) {
    sheet.replace(QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), Qt::CaseSensitive);
  }
}

QString application_style_sheet() {
  register_gui_resources();
  bool ok = true;
  const QString general = read_utf8(":/Resources/stylesheet.qss", ok);
  QString guideline = read_utf8(":/Resources/stylesheetGuideline.qss", ok);
  if (!ok) return {};
  apply_guideline_colors(guideline);
  return general + guideline;
}

bool install_application_style() {
  register_gui_resources();
  const int id = QFontDatabase::addApplicationFont(":/Resources/verdana.ttf");
  // addApplicationFont returns -1 on failure, and ids start at 0.
  const bool font = id >= 0;
  // The sheets ask for "Verdana": it resolves to the shipped font.
  if (font) {
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A substitution is needed just when the file's family has another name.
    if (!families.isEmpty() && families.first() != "Verdana") {
      QFont::insertSubstitution("Verdana", families.first());
    }
  }
  const QString sheet = application_style_sheet();
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    app->setStyleSheet(sheet);
  }
  return font && !sheet.isEmpty();
}

}  // namespace quorlitex
