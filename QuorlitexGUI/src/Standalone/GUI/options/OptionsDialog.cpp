// The Options dialog side of Options: form preparation, change handlers, the buttons and
// the close rules.
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/OptionsUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("OptionsUI", text); }

// Each channel is scaled from 0..1 to 0..255 and truncated, so 0.5 becomes 127. The fourth
// component, color[3], is left out of the style.
QString rgb_style(const float (&color)[4]) {
  auto c = [](float v) { return QString::number(static_cast<int>(v * 255.0f)); };
  return "background-color: rgb(" + c(color[0]) + ", " + c(color[1]) + ", " + c(color[2]) + ");";
}

}  // namespace

// Runs its body once. A second pass would connect the handlers twice and remove another tab.
void Options::prepareForm() {
  if (formPrepared) return;
  formPrepared = true;
  Ui_OptionsUI& f = *ui;

  // changed is cleared before close(), because close() reaches closeEvent and confirmClose, which
  // would otherwise ask about values just applied.
  connect(f.Save, &QPushButton::clicked, this, [this] {
    if (changed) apply();
    changed = false;
    close();
  });
  // Clearing changed skips the prompt. The abandoned edits stay in edited until exec_dialog
  // overwrites them with applied.
  connect(f.Cancel, &QPushButton::clicked, this, [this] {
    changed = false;
    close();
  });
  connect(f.Default, &QPushButton::clicked, this, [this] {
    restoreDefaultValues();
    changed = true;
    updateForm();
  });

  // Index 0 is the Import page, the first one setupUi adds. removeTab does not delete the page, so
  // updateForm can still write to its widgets.
  f.tabWidget->removeTab(0);
  for (QWidget* w : {static_cast<QWidget*>(f.groupGeneral), static_cast<QWidget*>(f.groupComputation),
                     static_cast<QWidget*>(f.groupInterpretation), static_cast<QWidget*>(f.groupUser),
                     static_cast<QWidget*>(f.groupFunctionalitySpecialized)}) {
    w->hide();
  }

  // Each handler writes the edited copy; `refresh` puts the values back into the form.
  auto on_index = [this](QComboBox* box, int OptionValues::*field, bool refresh) {
    // This signal also fires when updateForm sets a different index, so updateForm can re-enter
    // itself. The nesting ends because setting an unchanged index emits nothing.
    connect(box, &QComboBox::currentIndexChanged, this, [this, field, refresh](int index) {
      edited.*field = index;
      changed = true;
      if (refresh) updateForm();
    });
  };
  on_index(f.screenshotQuality, &OptionValues::ScreenshotQuality, true);
  on_index(f.screenshotResolution, &OptionValues::ScreenshotResolution, true);
  on_index(f.toolboxCameraMode, &OptionValues::ToolboxCameraMode, false);
  on_index(f.toolboxCameraProjection, &OptionValues::ToolboxCameraProjection, false);
  on_index(f.toolboxColorMode, &OptionValues::ToolboxColorMode, false);
  on_index(f.shading, &OptionValues::Shading, true);
  connect(f.usabilityLocale, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    edited.Locale = text == tr("Comma") ? 1 : text == tr("Dot") ? 2 : 0;
    changed = true;
    updateForm();
  });
  auto on_value = [this](QDoubleSpinBox* box, double OptionValues::*field) {
    // The box clamps and rounds before it emits, and that result is written back. A gamma of 2.234
    // shown with two decimals is stored as 2.23.
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, field](double value) {
      edited.*field = value;
      changed = true;
      updateForm();
    });
  };
  on_value(f.usabilityZoom, &OptionValues::UsabilityGoto);
  on_value(f.shininess, &OptionValues::Shininess);
  on_value(f.gammaCorrection, &OptionValues::GammaCorrection);
  auto on_click = [this](QCheckBox* box, bool OptionValues::*field) {
    // clicked is used because setChecked does not emit it, so updateForm can set these boxes
    // without marking the dialog changed.
    connect(box, &QCheckBox::clicked, this, [this, box, field] {
      edited.*field = box->isChecked();
      changed = true;
      updateForm();
    });
  };
  on_click(f.functionalityTouchable, &OptionValues::ExtensionTouchableNets);
  on_click(f.functionalityUpdates, &OptionValues::ExtensionRecommendedUpdates);
  on_click(f.shadingTransparency, &OptionValues::UsabilityImprovedTransparency);
  connect(f.shadingRenderQuality, &QSlider::valueChanged, this, [this](int value) {
    edited.RenderQuality = value;
    changed = true;
    updateForm();
  });

  // Colour rows: one per legend entry except the hover colour, whose row leaves the form.
  colorRows.assign(edited.ColorLegend.size(), -1);
  int j = 0;
  // i walks the legend and j the form rows. Removing a row moves the next one up to j, so j stays
  // put. With the hovered entry second of three, colorRows becomes 0, -1, 1.
  for (std::size_t i = 0; i < edited.ColorLegend.size(); ++i) {
    if (j >= f.colorsLayout->rowCount()) break;
    QWidget* label = f.colorsLayout->itemAt(j, QFormLayout::LabelRole)->widget();
    auto* button = qobject_cast<QPushButton*>(f.colorsLayout->itemAt(j, QFormLayout::FieldRole)->widget());
    const auto& entry = edited.ColorLegend[i];
    if (entry.key == L"ColorHovered") {
      label->hide();
      button->hide();
      // takeRow detaches the row without deleting its widgets. They remain children of the group
      // box, which is why both are hidden first.
      f.colorsLayout->takeRow(j);
      continue;
    }
    colorRows[i] = j;
    static_cast<QLabel*>(label)->setText(KestUtil::to_qstring(entry.label) + ":");
    // Captures the legend index, not the row, since the two differ after a row has been removed.
    connect(button, &QPushButton::clicked, this, [this, i] { chooseColor(static_cast<int>(i)); });
    ++j;
  }

  for (QWidget* tab : {f.tabImport, f.tabPerformance, f.tabUserInterface, f.tabFunctionality,
                       f.tabAppearance}) {
    tab->setProperty("mainTab", true);
  }
  for (QGroupBox* box : {f.groupImportOptions, f.groupImportParameters, f.groupGeneral,
                         f.groupScreenshot, f.groupComputation, f.groupInterpretation,
                         f.groupUser, f.groupUsability, f.groupToolbox,
                         f.groupFunctionalityRecommended, f.groupFunctionalitySpecialized,
                         f.groupColors, f.groupShading}) {
    box->setProperty("hasTitle", true);
  }
  f.functionalitySpecializedLine->setProperty("line", true);
  f.Default->setProperty("AbstractButton", true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Pushes edited into the widgets. Setting a widget can fire its handler, which sets changed, so a
// caller that wants a clean state must reset the flag afterwards.
void Options::updateForm() {
  Ui_OptionsUI& f = *ui;
  const OptionValues v = edited;  // handlers fired below write into edited
  f.importPreferBodyNames->setChecked(v.ImportPreferBodyNames);
  f.importStep->setCurrentIndex(v.StepImportVariant ? 1 : 0);
  // The maximum must be raised before the value is set, because setValue clamps. With 16
  // processors and 12 saved cores, the initial limit of 8 would cut the value to 8.
  f.performanceCore->setMaximum(static_cast<int>(processorCount));
  f.performanceCore->setValue(static_cast<int>(v.PerformanceCores));
  f.performanceCoreMax->setText("of " + QString::number(processorCount));
  f.screenshotQuality->setCurrentIndex(v.ScreenshotQuality);
  f.screenshotResolution->setCurrentIndex(v.ScreenshotResolution);
  f.clearanceError->setValue(v.ClearanceError);
  f.creepageError->setValue(v.CreepageError);
  (v.ViolationEqual ? f.interpretationViolationEqual : f.interpretationViolationLower)
      ->setChecked(true);
  f.username->setText(KestUtil::to_qstring(v.Username));
  f.usabilityZoom->setValue(edited.UsabilityGoto);
  f.usabilityLocale->setCurrentIndex(edited.Locale);
  f.toolboxCameraMode->setCurrentIndex(edited.ToolboxCameraMode);
  f.toolboxCameraProjection->setCurrentIndex(edited.ToolboxCameraProjection);
  f.toolboxColorMode->setCurrentIndex(edited.ToolboxColorMode);
  f.functionalityTouchable->setChecked(edited.ExtensionTouchableNets);
  f.functionalityUpdates->setChecked(edited.ExtensionRecommendedUpdates);
  for (std::size_t i = 0; i < edited.ColorLegend.size() && i < colorRows.size(); ++i) {
    if (colorRows[i] < 0) continue;
    if (QLayoutItem* item = f.colorsLayout->itemAt(colorRows[i], QFormLayout::FieldRole)) {
      item->widget()->setStyleSheet(rgb_style(edited.ColorLegend[i].color));
    }
  }
  f.shadingRenderQuality->setValue(edited.RenderQuality);
  // Versions are compared as two digits, so 40 stands for OpenGL 4.0. Below that the option is
  // greyed out but still shows its stored value.
  if (Base::instance() && Base::instance()->gl_version() < 40) {
    f.shadingTransparencyLabel->setEnabled(false);
    f.shadingTransparency->setEnabled(false);
  }
  f.shadingTransparency->setChecked(edited.UsabilityImprovedTransparency);
  f.shading->setCurrentIndex(edited.Shading);
  f.shininess->setValue(edited.Shininess);
  f.gammaCorrection->setValue(edited.GammaCorrection);
}

// Starts from a fresh copy of applied, so edits dropped in an earlier session do not return.
void Options::exec_dialog() {
  changed = false;
  edited = applied;
  updateForm();
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  adjustSize();
  // adjustSize has just fitted the dialog to its content; this locks that size with a floor. A
  // 480x720 result becomes 500x720.
  setFixedSize(std::max(width(), 500), std::max(height(), 650));
  if (Base::instance() && Base::instance()->factory()) Base::instance()->factory()->CenterOnParent(this);
  // updateForm may have set the flag through the widget signals. Without this reset an untouched
  // dialog would ask to save.
  changed = false;
  exec();
}

void Options::chooseColor(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= edited.ColorLegend.size()) return;
  auto& entry = edited.ColorLegend[static_cast<std::size_t>(index)];
  const QString title = "Choose " + KestUtil::to_qstring(entry.label);
  const QColor chosen = QColorDialog::getColor(to_qcolor(entry.color), this, title);
  // Cancelling the picker yields an invalid colour, which leaves both the entry and changed as
  // they were.
  if (!chosen.isValid()) return;
  from_qcolor(chosen, entry.color);
  changed = true;
  updateForm();
}

// Returns true when the dialog may close. Yes and No both clear changed, so a second call during
// the same close passes without asking again; Cancel keeps the edits pending.
bool Options::confirmClose() {
  if (!changed) return true;
  const QMessageBox::StandardButton answer = Base::instance()->getMessage(
      this, tr("Save changes?"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
      QMessageBox::Cancel);
  if (answer == QMessageBox::Yes) {
    apply();
    changed = false;
    return true;
  }
  if (answer == QMessageBox::No) {
    changed = false;
    return true;
  }
  return false;
}

void Options::closeEvent(QCloseEvent* event) {
  if (!confirmClose()) {
    event->ignore();
    return;
  }
  // For a visible dialog the base handler calls reject(), which runs confirmClose again. That call
  // returns at once because changed is already false.
  QDialog::closeEvent(event);
}

// The Escape key arrives here without a close event, so the same question has to be asked on this
// path too.
void Options::reject() {
  if (confirmClose()) QDialog::reject();
}

}  // namespace quorlitex
