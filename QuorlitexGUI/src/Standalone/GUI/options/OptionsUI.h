/*
 * Keeps the widget and layout pointers of one tabbed dialog in a single struct, so that code
 * holding it can reach a control by member name. The members run tab by tab: a page widget, then
 * its group boxes with their layouts and controls, and the dialog buttons come last. The pointers
 * have no initializers and the struct has no destructor, so setupUi must fill them before other
 * code reads them, and the struct itself deletes no widget. The widget types are only forward
 * declared, so code that calls into a widget has to include its header.
 */
#pragma once
// The form "OptionsUI" of the Options dialog: widgets and layouts, built by setupUi.

class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QFormLayout;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeView;
class QVBoxLayout;
class QWidget;
// A global class, unlike the form below; declared inside quorlitex, the same name would mean a
// different type.
class InfoLabel;

namespace quorlitex {

struct Ui_OptionsUI {
  // Length of both colour arrays, so valid row indices are 0 to 14.
  static constexpr int color_rows = 15;

  QVBoxLayout* verticalLayout;
  QTabWidget* tabWidget;

  QWidget* tabImport;
  QGroupBox* groupImportOptions;
  QFormLayout* formLayout_7;
  QCheckBox* importPreferBodyNames;
  QCheckBox* loadGeomSets;
  QLabel* importStepLabel;
  QComboBox* importStep;
  QGroupBox* groupImportParameters;
  QFormLayout* importCtiLayout;
  QLabel* importCtiLabel;
  QLineEdit* importCti;
  QLabel* importAttributeLabel;
  // The view stores no rows itself; it shows the model set on it, and this struct keeps no pointer
  // to one.
  QTreeView* importAttribute;
  QToolButton* importAttributeAdd;
  QToolButton* importAttributeRemove;

  QWidget* tabPerformance;
  QGroupBox* groupGeneral;
  QFormLayout* formLayout_5;
  QLabel* performanceCoreLabel;
  QSpinBox* performanceCore;
  QLabel* performanceCoreMax;
  QGroupBox* groupScreenshot;
  QFormLayout* formLayout_8;
  QLabel* screenshotQualityLabel;
  QComboBox* screenshotQuality;
  QLabel* screenshotResolutionLabel;
  QComboBox* screenshotResolution;
  QGroupBox* groupComputation;
  QFormLayout* formLayout_2;
  QLabel* clearanceErrorLabel;
  QDoubleSpinBox* clearanceError;
  QLabel* clearanceErrorMM;
  QLabel* creepageErrorLabel;
  QDoubleSpinBox* creepageError;
  QLabel* creepageErrorMM;
  QGroupBox* groupInterpretation;
  QVBoxLayout* verticalLayout_8;
  // Qt makes radio buttons exclusive among siblings, so these two form one choice only while they
  // share a parent.
  QRadioButton* interpretationViolationEqual;
  QRadioButton* interpretationViolationLower;

  QWidget* tabUserInterface;
  QGroupBox* groupUser;
  QLineEdit* username;
  QGroupBox* groupUsability;
  QFormLayout* formLayout_4;
  QLabel* usabilityZoomLabel;
  QDoubleSpinBox* usabilityZoom;
  QLabel* usabilityZoomMM;
  QLabel* usabilityLocaleLabel;
  QComboBox* usabilityLocale;
  QGroupBox* groupToolbox;
  QFormLayout* formLayout_3;
  QLabel* toolboxCameraModeLabel;
  QComboBox* toolboxCameraMode;
  QLabel* toolboxCameraProjectionLabel;
  QComboBox* toolboxCameraProjection;
  QLabel* toolboxColorModeLabel;
  QComboBox* toolboxColorMode;

  QWidget* tabFunctionality;
  QGroupBox* groupFunctionalityRecommended;
  QVBoxLayout* verticalLayout_11;
  QCheckBox* functionalityTouchable;
  QCheckBox* functionalityUpdates;
  QGroupBox* groupFunctionalitySpecialized;
  QVBoxLayout* verticalLayout_6;
  QFrame* functionalitySpecializedFrame;
  QLabel* functionalitySpecializedIcon;
  QLabel* functionalitySpecializedLabel;
  // A layout and not a QFrame, so it has no visibility of its own; hiding the row means hiding its
  // widgets.
  QHBoxLayout* functionality_clearance_reduced_memory_frame;
  QCheckBox* functionality_clearance_reduced_memory;
  InfoLabel* functionality_clearance_reduced_memory_info;
  QCheckBox* functionalityExcludeInnerAndSolderMaskCovered;
  QFrame* functionalitySpecializedLine;
  QCheckBox* functionalitySpecializedSetBack;

  QWidget* tabAppearance;
  QGroupBox* groupColors;
  QFormLayout* colorsLayout;
  // Same length as colorButton, so one row index fits both arrays.
  QLabel* colorLabel[color_rows];
  QPushButton* colorButton[color_rows];
  QGroupBox* groupShading;
  QFormLayout* formLayout_6;
  QFrame* shadingRenderQualityFrame;
  QLabel* shadingRenderQualityLabel;
  InfoLabel* shadingRenderQualityInfo;
  QLabel* shadingRenderQualityColon;
  QHBoxLayout* shadingRenderLayout;
  QLabel* shadingRenderQualityLow;
  QSlider* shadingRenderQuality;
  QLabel* shadingRenderQualityHigh;
  QFrame* shadingTransparencyFrame;
  QLabel* shadingTransparencyLabel;
  InfoLabel* shadingTransparencyInfo;
  QLabel* shadingTransparencyColon;
  QCheckBox* shadingTransparency;
  QLabel* shadingLabel;
  QComboBox* shading;
  QLabel* shininessLabel;
  QDoubleSpinBox* shininess;
  QLabel* gammaCorrectionLabel;
  QDoubleSpinBox* gammaCorrection;

  QHBoxLayout* buttonLayout;
  // Plain push buttons without the roles of a QDialogButtonBox, so a click does nothing until it
  // is connected.
  QPushButton* Save;
  QPushButton* Default;
  QPushButton* Cancel;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

}  // namespace quorlitex
