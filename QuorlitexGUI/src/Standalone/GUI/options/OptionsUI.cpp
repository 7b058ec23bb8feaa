/*
 * Builds the widget tree of the options dialog: five tab pages of group boxes above a row of three
 * buttons, with the widgets kept in members that the dialog code reads and connects. setupUi
 * creates widgets, layouts, ranges and starting values, then calls retranslateUi to fill in the
 * visible texts. Combo box items are created empty and named later by index, so their number and
 * order must agree in both methods. Qt's parent ownership ties the objects to the dialog. No
 * signals are connected here, so the starting values set during construction trigger no option
 * handlers.
 */
#include "QuorlitexGUI/src/Standalone/GUI/options/OptionsUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"

namespace quorlitex {

namespace {

// Passing the parent to the constructor hands ownership to Qt, so callers keep plain pointers and
// delete nothing. The object name makes the widget reachable by findChild and by style sheet id
// selectors.
template <typename T, typename Parent>
T* make(Parent* parent, const char* name) {
  T* w = new T(parent);
  w->setObjectName(name);
  return w;
}

// The icon comes from the compiled-in Qt resources. The label explains nothing until retranslateUi
// gives it a tooltip.
InfoLabel* make_info(QWidget* parent, const char* name) {
  auto* info = make<InfoLabel>(parent, name);
  info->setPixmap(QPixmap(":/Images/info.svg"));
  return info;
}

// Constructing a layout with a parent widget installs it as that widget's layout, and a widget can
// hold just one. Nested layouts in setupUi are therefore created with plain new and attached
// through addLayout or addRow. The same margin goes on all four sides.
template <typename Layout>
Layout* make_layout(QWidget* parent, const char* name, int margins = 8, int spacing = 6) {
  auto* layout = new Layout(parent);
  layout->setObjectName(name);
  layout->setContentsMargins(margins, margins, margins, margins);
  layout->setSpacing(spacing);
  return layout;
}

// Decimals are set before the range because the spin box rounds its bounds to the current
// precision. A value outside lo..hi is clamped by the box, so the starting 0 moves up to lo until
// the caller sets its own value.
QDoubleSpinBox* make_double(QWidget* parent, const char* name, double lo, double hi, double step,
                            int decimals) {
  auto* box = make<QDoubleSpinBox>(parent, name);
  box->setDecimals(decimals);
  box->setRange(lo, hi);
  box->setSingleStep(step);
  return box;
}

// The spacer takes up spare height, which keeps the group boxes at the top of a page. It has to be
// added after the last group; the layout owns it.
void add_tail_spacer(QVBoxLayout* layout) {
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// Hands back two things: the page as the result and its layout through the reference parameter.
// The layout name is derived, so "tabImport" gets "tabImportLayout". addTab takes ownership of the
// page, and the empty title is filled in by retranslateUi.
QWidget* make_tab(QTabWidget* tabs, const char* name, QVBoxLayout*& layout) {
  auto* tab = new QWidget();
  tab->setObjectName(name);
  layout = make_layout<QVBoxLayout>(tab, (QByteArray(name) + "Layout").constData());
  tabs->addTab(tab, QString());
  return tab;
}

}  // namespace

// Creates everything in one pass, to be run once on a dialog that has no layout yet. The order of
// the make_tab calls fixes the tab indices, and prepareForm depends on Import being at index 0.
void Ui_OptionsUI::setupUi(QDialog* dialog) {
  // A name the caller has already given the dialog is kept.
  if (dialog->objectName().isEmpty()) dialog->setObjectName("OptionsUI");
  dialog->resize(600, 807);
  verticalLayout = make_layout<QVBoxLayout>(dialog, "verticalLayout");
  tabWidget = make<QTabWidget>(dialog, "tabWidget");
  // Retargeted by each make_tab call, so page->addWidget refers to the tab created last. Moving a
  // block above its make_tab call would put its groups on the previous page.
  QVBoxLayout* page = nullptr;

  // Import
  tabImport = make_tab(tabWidget, "tabImport", page);
  groupImportOptions = make<QGroupBox>(tabImport, "groupImportOptions");
  formLayout_7 = make_layout<QFormLayout>(groupImportOptions, "formLayout_7");
  importPreferBodyNames = make<QCheckBox>(groupImportOptions, "importPreferBodyNames");
  // SpanningRole lets the check box use both the label and the field column. Rows 0 and 1 are
  // filled explicitly, so the addRow below appends the STEP row as row 2.
  formLayout_7->setWidget(0, QFormLayout::SpanningRole, importPreferBodyNames);
  loadGeomSets = make<QCheckBox>(groupImportOptions, "loadGeomSets");
  formLayout_7->setWidget(1, QFormLayout::SpanningRole, loadGeomSets);
  importStepLabel = make<QLabel>(groupImportOptions, "importStepLabel");
  importStep = make<QComboBox>(groupImportOptions, "importStep");
  // Two empty items reserve indices 0 and 1. updateForm selects 1 when StepImportVariant is true,
  // so the order carries meaning.
  importStep->addItem(QString());
  importStep->addItem(QString());
  formLayout_7->addRow(importStepLabel, importStep);
  page->addWidget(groupImportOptions);
  groupImportParameters = make<QGroupBox>(tabImport, "groupImportParameters");
  auto* parameters = make_layout<QVBoxLayout>(groupImportParameters, "importParametersLayout");
  // Created without a parent because groupImportParameters already has its layout; addLayout below
  // adopts this one.
  importCtiLayout = new QFormLayout();
  importCtiLayout->setObjectName("importCtiLayout");
  importCtiLabel = make<QLabel>(groupImportParameters, "importCtiLabel");
  importCti = make<QLineEdit>(groupImportParameters, "importCti");
  importCti->setMaxLength(32);
  importCtiLayout->addRow(importCtiLabel, importCti);
  parameters->addLayout(importCtiLayout);
  importAttributeLabel = make<QLabel>(groupImportParameters, "importAttributeLabel");
  parameters->addWidget(importAttributeLabel);
  auto* attributes = new QHBoxLayout();
  importAttribute = make<QTreeView>(groupImportParameters, "importAttribute");
  // Extended selection with SelectItems lets the user pick several separate cells with Ctrl or
  // Shift instead of whole rows.
  importAttribute->setSelectionMode(QAbstractItemView::ExtendedSelection);
  importAttribute->setSelectionBehavior(QAbstractItemView::SelectItems);
  importAttribute->setIndentation(5);
  // Lets the view measure one row and reuse the height, which holds only while all rows are
  // equally tall.
  importAttribute->setUniformRowHeights(true);
  importAttribute->header()->setStretchLastSection(false);
  attributes->addWidget(importAttribute);
  auto* attribute_buttons = new QVBoxLayout();
  // Builds one icon-only button, parents it to the parameters group and appends it to the button
  // column. It captures by reference, so attribute_buttons must be created before the first call.
  auto tool = [&](const char* name, const char* icon) {
    auto* b = make<QToolButton>(groupImportParameters, name);
    b->setFixedSize(24, 24);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(20, 20));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setAutoRaise(true);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setFocusPolicy(Qt::StrongFocus);
    attribute_buttons->addWidget(b);
    return b;
  };
  importAttributeAdd = tool("importAttributeAdd", ":/Images/button_add.png");
  importAttributeRemove = tool("importAttributeRemove", ":/Images/button_remove.png");
  // The stretch fills the space below the two buttons and keeps them level with the top of the
  // tree.
  attribute_buttons->addStretch();
  attributes->addLayout(attribute_buttons);
  parameters->addLayout(attributes);
  page->addWidget(groupImportParameters);

  // Performance
  tabPerformance = make_tab(tabWidget, "tabPerformance", page);
  groupGeneral = make<QGroupBox>(tabPerformance, "groupGeneral");
  formLayout_5 = make_layout<QFormLayout>(groupGeneral, "formLayout_5");
  performanceCoreLabel = make<QLabel>(groupGeneral, "performanceCoreLabel");
  auto* cores = new QHBoxLayout();
  performanceCore = make<QSpinBox>(groupGeneral, "performanceCore");
  // A provisional range. updateForm replaces the upper limit with the processor count before it
  // sets the value; the minimum of 1 stays.
  performanceCore->setRange(1, 8);
  performanceCoreMax = make<QLabel>(groupGeneral, "performanceCoreMax");
  cores->addWidget(performanceCore);
  cores->addWidget(performanceCoreMax);
  // Passing a layout as the field puts the spin box and its "of N" label together in one form row.
  formLayout_5->addRow(performanceCoreLabel, cores);
  page->addWidget(groupGeneral);
  groupScreenshot = make<QGroupBox>(tabPerformance, "groupScreenshot");
  formLayout_8 = make_layout<QFormLayout>(groupScreenshot, "formLayout_8");
  screenshotQualityLabel = make<QLabel>(groupScreenshot, "screenshotQualityLabel");
  screenshotQuality = make<QComboBox>(groupScreenshot, "screenshotQuality");
  // Five placeholders, one for each text in the qualities array of retranslateUi. The index is
  // what the options store; the preset 2 is "200%".
  for (int i = 0; i < 5; ++i) screenshotQuality->addItem(QString());
  screenshotQuality->setCurrentIndex(2);
  formLayout_8->addRow(screenshotQualityLabel, screenshotQuality);
  screenshotResolutionLabel = make<QLabel>(groupScreenshot, "screenshotResolutionLabel");
  screenshotResolution = make<QComboBox>(groupScreenshot, "screenshotResolution");
  for (int i = 0; i < 3; ++i) screenshotResolution->addItem(QString());
  // Index 1 is the medium size, 1280x720.
  screenshotResolution->setCurrentIndex(1);
  formLayout_8->addRow(screenshotResolutionLabel, screenshotResolution);
  page->addWidget(groupScreenshot);
  groupComputation = make<QGroupBox>(tabPerformance, "groupComputation");
  formLayout_2 = make_layout<QFormLayout>(groupComputation, "formLayout_2");
  // Adds one sampling distance row and assigns the three members through reference parameters.
  // Both rows accept 0.10 to 5.00 mm in steps of 0.1 and start at 0.40.
  auto distance_row = [&](const char* label, const char* box, const char* mm, QLabel*& l,
                          QDoubleSpinBox*& b, QLabel*& m) {
    l = make<QLabel>(groupComputation, label);
    b = make_double(groupComputation, box, 0.1, 5.0, 0.1, 2);
    b->setValue(0.4);
    m = make<QLabel>(groupComputation, mm);
    auto* row = new QHBoxLayout();
    row->addWidget(b);
    row->addWidget(m);
    formLayout_2->addRow(l, row);
  };
  distance_row("clearanceErrorLabel", "clearanceError", "clearanceErrorMM", clearanceErrorLabel,
               clearanceError, clearanceErrorMM);
  distance_row("creepageErrorLabel", "creepageError", "creepageErrorMM", creepageErrorLabel,
               creepageError, creepageErrorMM);
  page->addWidget(groupComputation);
  groupInterpretation = make<QGroupBox>(tabPerformance, "groupInterpretation");
  verticalLayout_8 = make_layout<QVBoxLayout>(groupInterpretation, "verticalLayout_8");
  // Radio buttons with the same parent exclude each other automatically. updateForm relies on
  // this: it checks one button and lets Qt clear the other. A different parent for either would
  // break that.
  interpretationViolationEqual =
      make<QRadioButton>(groupInterpretation, "interpretationViolationEqual");
  interpretationViolationLower =
      make<QRadioButton>(groupInterpretation, "interpretationViolationLower");
  verticalLayout_8->addWidget(interpretationViolationEqual);
  verticalLayout_8->addWidget(interpretationViolationLower);
  page->addWidget(groupInterpretation);
  add_tail_spacer(page);

  // User Interface
  tabUserInterface = make_tab(tabWidget, "tabUserInterface", page);
  groupUser = make<QGroupBox>(tabUserInterface, "groupUser");
  auto* user = make_layout<QVBoxLayout>(groupUser, "userLayout");
  username = make<QLineEdit>(groupUser, "username");
  user->addWidget(username);
  page->addWidget(groupUser);
  groupUsability = make<QGroupBox>(tabUserInterface, "groupUsability");
  formLayout_4 = make_layout<QFormLayout>(groupUsability, "formLayout_4");
  usabilityZoomLabel = make<QLabel>(groupUsability, "usabilityZoomLabel");
  // Takes 1.0 to 100.0 with one decimal. A stored 0.5 would be clamped to 1.0 here, and because
  // that differs from the starting 4.0, the change handler would write 1.0 back to the edited
  // options.
  usabilityZoom = make_double(groupUsability, "usabilityZoom", 1.0, 100.0, 1.0, 1);
  usabilityZoom->setValue(4.0);
  usabilityZoomMM = make<QLabel>(groupUsability, "usabilityZoomMM");
  auto* zoom = new QHBoxLayout();
  zoom->addWidget(usabilityZoom);
  zoom->addWidget(usabilityZoomMM);
  formLayout_4->addRow(usabilityZoomLabel, zoom);
  usabilityLocaleLabel = make<QLabel>(groupUsability, "usabilityLocaleLabel");
  usabilityLocale = make<QComboBox>(groupUsability, "usabilityLocale");
  // Three items in the order system, comma, dot. The positions 0, 1 and 2 are the Locale values
  // that updateForm passes to setCurrentIndex.
  for (int i = 0; i < 3; ++i) usabilityLocale->addItem(QString());
  formLayout_4->addRow(usabilityLocaleLabel, usabilityLocale);
  page->addWidget(groupUsability);
  groupToolbox = make<QGroupBox>(tabUserInterface, "groupToolbox");
  formLayout_3 = make_layout<QFormLayout>(groupToolbox, "formLayout_3");
  // Adds a labelled combo box with one item per icon and assigns both members through references.
  // The number of icons fixes the number of items, so a new choice needs an icon here and a text
  // at the same index in retranslateUi.
  auto combo_row = [&](const char* label, const char* box, QLabel*& l, QComboBox*& c,
                       std::initializer_list<const char*> icons) {
    l = make<QLabel>(groupToolbox, label);
    c = make<QComboBox>(groupToolbox, box);
    for (const char* icon : icons) c->addItem(QIcon(icon), QString());
    formLayout_3->addRow(l, c);
  };
  combo_row("toolboxCameraModeLabel", "toolboxCameraMode", toolboxCameraModeLabel,
            toolboxCameraMode,
            {":/Images/camera_free.png", ":/Images/camera_cad.png", ":/Images/camera_touchpad.png"});
  // Preselects index 1, "CAD". The other two combo boxes stay at 0, because the first item added
  // to an empty combo box becomes current.
  toolboxCameraMode->setCurrentIndex(1);
  combo_row("toolboxCameraProjectionLabel", "toolboxCameraProjection",
            toolboxCameraProjectionLabel, toolboxCameraProjection,
            {":/Images/camera_perspective.png", ":/Images/camera_orthographic.png"});
  combo_row("toolboxColorModeLabel", "toolboxColorMode", toolboxColorModeLabel, toolboxColorMode,
            {":/Images/display_colors.png", ":/Images/display_original_colors.png"});
  page->addWidget(groupToolbox);
  add_tail_spacer(page);

  // Functionality
  tabFunctionality = make_tab(tabWidget, "tabFunctionality", page);
  groupFunctionalityRecommended = make<QGroupBox>(tabFunctionality, "groupFunctionalityRecommended");
  verticalLayout_11 = make_layout<QVBoxLayout>(groupFunctionalityRecommended, "verticalLayout_11");
  functionalityTouchable = make<QCheckBox>(groupFunctionalityRecommended, "functionalityTouchable");
  functionalityUpdates = make<QCheckBox>(groupFunctionalityRecommended, "functionalityUpdates");
  verticalLayout_11->addWidget(functionalityTouchable);
  verticalLayout_11->addWidget(functionalityUpdates);
  page->addWidget(groupFunctionalityRecommended);
  groupFunctionalitySpecialized = make<QGroupBox>(tabFunctionality, "groupFunctionalitySpecialized");
  verticalLayout_6 = make_layout<QVBoxLayout>(groupFunctionalitySpecialized, "verticalLayout_6");
  functionalitySpecializedFrame =
      make<QFrame>(groupFunctionalitySpecialized, "functionalitySpecializedFrame");
  // With no selector, the style also reaches the child labels, so the icon and the text share the
  // frame's colours.
  functionalitySpecializedFrame->setStyleSheet("background:#FFE9DA;color:#B70F27;");
  // Overrides the defaults with margins of 4 and a spacing of 10, for a compact banner with a
  // clear gap between icon and text.
  auto* warning = make_layout<QHBoxLayout>(functionalitySpecializedFrame, "specializedLayout", 4, 10);
  functionalitySpecializedIcon =
      make<QLabel>(functionalitySpecializedFrame, "functionalitySpecializedIcon");
  functionalitySpecializedIcon->setPixmap(QPixmap(":/Images/warning.png"));
  functionalitySpecializedIcon->setFixedSize(20, 20);
  // Scales the pixmap to the fixed 20x20 label whatever the size of the image.
  functionalitySpecializedIcon->setScaledContents(true);
  functionalitySpecializedLabel =
      make<QLabel>(functionalitySpecializedFrame, "functionalitySpecializedLabel");
  // Without wrapping, the long warning would stay on one line and force the dialog to become very
  // wide.
  functionalitySpecializedLabel->setWordWrap(true);
  warning->addWidget(functionalitySpecializedIcon);
  warning->addWidget(functionalitySpecializedLabel);
  verticalLayout_6->addWidget(functionalitySpecializedFrame);
  // Despite its name this is a layout, not a QFrame. The check box and info icon placed in it
  // therefore have the group box as their parent.
  functionality_clearance_reduced_memory_frame = new QHBoxLayout();
  functionality_clearance_reduced_memory_frame->setObjectName(
      "functionality_clearance_reduced_memory_frame");
  functionality_clearance_reduced_memory =
      make<QCheckBox>(groupFunctionalitySpecialized, "functionality_clearance_reduced_memory");
  functionality_clearance_reduced_memory_info = make_info(
      groupFunctionalitySpecialized, "functionality_clearance_reduced_memory_info");
  functionality_clearance_reduced_memory_frame->addWidget(functionality_clearance_reduced_memory);
  functionality_clearance_reduced_memory_frame->addWidget(
      functionality_clearance_reduced_memory_info);
  // Uses up the rest of the row so the info icon stays right beside the check box.
  functionality_clearance_reduced_memory_frame->addStretch();
  verticalLayout_6->addLayout(functionality_clearance_reduced_memory_frame);
  functionalityExcludeInnerAndSolderMaskCovered = make<QCheckBox>(
      groupFunctionalitySpecialized, "functionalityExcludeInnerAndSolderMaskCovered");
  verticalLayout_6->addWidget(functionalityExcludeInnerAndSolderMaskCovered);
  // A sunken horizontal line separates the set-back option from the options above it. prepareForm
  // also marks it with the "line" property.
  functionalitySpecializedLine =
      make<QFrame>(groupFunctionalitySpecialized, "functionalitySpecializedLine");
  functionalitySpecializedLine->setFrameShape(QFrame::HLine);
  functionalitySpecializedLine->setFrameShadow(QFrame::Sunken);
  verticalLayout_6->addWidget(functionalitySpecializedLine);
  functionalitySpecializedSetBack =
      make<QCheckBox>(groupFunctionalitySpecialized, "functionalitySpecializedSetBack");
  verticalLayout_6->addWidget(functionalitySpecializedSetBack);
  page->addWidget(groupFunctionalitySpecialized);
  add_tail_spacer(page);

  // Appearance
  tabAppearance = make_tab(tabWidget, "tabAppearance", page);
  groupColors = make<QGroupBox>(tabAppearance, "groupColors");
  colorsLayout = make_layout<QFormLayout>(groupColors, "colorsLayout");
  colorsLayout->setHorizontalSpacing(6);
  colorsLayout->setVerticalSpacing(4);
  // Creates generic rows that prepareForm later assigns to legend entries. At this point row i
  // holds colorLabel[i] and colorButton[i], but that match can end once prepareForm takes a row
  // out. Object names count from 1, so index 0 is "colorLabel1".
  for (int i = 0; i < color_rows; ++i) {
    colorLabel[i] = new QLabel(groupColors);
    colorLabel[i]->setObjectName(QString("colorLabel%1").arg(i + 1));
    colorButton[i] = new QPushButton(groupColors);
    colorButton[i]->setObjectName(QString("colorButton%1").arg(i + 1));
    colorsLayout->addRow(colorLabel[i], colorButton[i]);
  }
  page->addWidget(groupColors);
  groupShading = make<QGroupBox>(tabAppearance, "groupShading");
  formLayout_6 = make_layout<QFormLayout>(groupShading, "formLayout_6");
  // A form row takes one widget as its label, so this frame bundles caption, info icon and colon
  // into one. Zero margins and spacing keep the colon close to the icon.
  shadingRenderQualityFrame = make<QFrame>(groupShading, "shadingRenderQualityFrame");
  shadingRenderQualityFrame->setFrameShape(QFrame::StyledPanel);
  shadingRenderQualityFrame->setFrameShadow(QFrame::Raised);
  auto* quality = make_layout<QHBoxLayout>(shadingRenderQualityFrame, "shadingRenderQualityLayout", 0, 0);
  shadingRenderQualityLabel = make<QLabel>(shadingRenderQualityFrame, "shadingRenderQualityLabel");
  shadingRenderQualityInfo = make_info(shadingRenderQualityFrame, "shadingRenderQualityInfo");
  shadingRenderQualityColon = make<QLabel>(shadingRenderQualityFrame, "shadingRenderQualityColon");
  quality->addWidget(shadingRenderQualityLabel);
  quality->addWidget(shadingRenderQualityInfo);
  quality->addWidget(shadingRenderQualityColon);
  shadingRenderLayout = new QHBoxLayout();
  shadingRenderLayout->setObjectName("shadingRenderLayout");
  shadingRenderQualityLow = make<QLabel>(groupShading, "shadingRenderQualityLow");
  shadingRenderQuality = make<QSlider>(groupShading, "shadingRenderQuality");
  shadingRenderQuality->setOrientation(Qt::Horizontal);
  // Three positions, 0 to 2, running from the "low" label to the "high" one; the preset 2 is the
  // high end.
  shadingRenderQuality->setRange(0, 2);
  shadingRenderQuality->setValue(2);
  shadingRenderQualityHigh = make<QLabel>(groupShading, "shadingRenderQualityHigh");
  shadingRenderLayout->addWidget(shadingRenderQualityLow);
  shadingRenderLayout->addWidget(shadingRenderQuality);
  shadingRenderLayout->addWidget(shadingRenderQualityHigh);
  formLayout_6->addRow(shadingRenderQualityFrame, shadingRenderLayout);
  // The same composite label as for render quality. updateForm disables the caption and the check
  // box when the reported OpenGL version is below 4.0.
  shadingTransparencyFrame = make<QFrame>(groupShading, "shadingTransparencyFrame");
  auto* transparency = make_layout<QHBoxLayout>(shadingTransparencyFrame, "shadingTransparencyLayout", 0, 0);
  shadingTransparencyLabel = make<QLabel>(shadingTransparencyFrame, "shadingTransparencyLabel");
  shadingTransparencyInfo = make_info(shadingTransparencyFrame, "shadingTransparencyInfo");
  shadingTransparencyColon = make<QLabel>(shadingTransparencyFrame, "shadingTransparencyColon");
  transparency->addWidget(shadingTransparencyLabel);
  transparency->addWidget(shadingTransparencyInfo);
  transparency->addWidget(shadingTransparencyColon);
  shadingTransparency = make<QCheckBox>(groupShading, "shadingTransparency");
  shadingTransparency->setChecked(true);
  formLayout_6->addRow(shadingTransparencyFrame, shadingTransparency);
  shadingLabel = make<QLabel>(groupShading, "shadingLabel");
  shading = make<QComboBox>(groupShading, "shading");
  shading->addItem(QString());
  shading->addItem(QString());
  // Index 1 is "Phong Shading" and 0 is "Flat Shading".
  shading->setCurrentIndex(1);
  formLayout_6->addRow(shadingLabel, shading);
  shininessLabel = make<QLabel>(groupShading, "shininessLabel");
  // Stored values outside 1 to 1000 are clamped when updateForm sets them.
  shininess = make_double(groupShading, "shininess", 1.0, 1000.0, 1.0, 2);
  shininess->setValue(40.0);
  formLayout_6->addRow(shininessLabel, shininess);
  gammaCorrectionLabel = make<QLabel>(groupShading, "gammaCorrectionLabel");
  // With two decimals, 0.01 is the smallest positive value the box can show, so zero cannot be
  // entered.
  gammaCorrection = make_double(groupShading, "gammaCorrection", 0.01, 10.0, 0.1, 2);
  gammaCorrection->setValue(2.2);
  formLayout_6->addRow(gammaCorrectionLabel, gammaCorrection);
  page->addWidget(groupShading);
  add_tail_spacer(page);

  verticalLayout->addWidget(tabWidget);
  buttonLayout = new QHBoxLayout();
  buttonLayout->setObjectName("buttonLayout");
  buttonLayout->setSpacing(6);
  // The expanding spacer comes first in the row and pushes the three buttons to the right edge.
  buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  Save = make<QPushButton>(dialog, "Save");
  Default = make<QPushButton>(dialog, "Default");
  Default->setIcon(QIcon(":/Images/button_undo.png"));
  Cancel = make<QPushButton>(dialog, "Cancel");
  for (QPushButton* b : {Save, Default, Cancel}) {
    // Push buttons in a dialog are auto-default unless told otherwise, and then Enter in an input
    // field could trigger one of them. Turning it off leaves saving to a deliberate press.
    b->setAutoDefault(false);
    buttonLayout->addWidget(b);
  }
  verticalLayout->addLayout(buttonLayout);

  // The keyboard focus order as one chain. A widget inserted here is linked to its neighbours by
  // the loop below, which pairs every entry with the one before it.
  QWidget* order[] = {tabWidget, importPreferBodyNames, importStep, importCti, importAttribute,
                      importAttributeAdd, importAttributeRemove, performanceCore,
                      screenshotQuality, screenshotResolution, clearanceError, creepageError,
                      interpretationViolationEqual, interpretationViolationLower, username,
                      usabilityZoom, usabilityLocale, functionalityTouchable,
                      functionalityUpdates, functionalityExcludeInnerAndSolderMaskCovered,
                      functionalitySpecializedSetBack};
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  // Picks up the chain at its last entry. Each later loop has to leave previous on the widget it
  // linked last, or the order splits into separate pieces.
  QWidget* previous = functionalitySpecializedSetBack;
  // Links ten colour buttons by a fixed count, so colorButton must hold at least ten entries.
  for (int i = 0; i < 10; ++i) {
    QWidget::setTabOrder(previous, colorButton[i]);
    previous = colorButton[i];
  }
  // The casts give all list elements the one type QWidget*, without which the braced list has no
  // deducible type.
  for (QWidget* w : {static_cast<QWidget*>(shadingRenderQuality), static_cast<QWidget*>(shadingTransparency),
                     static_cast<QWidget*>(shading), static_cast<QWidget*>(shininess),
                     static_cast<QWidget*>(gammaCorrection), static_cast<QWidget*>(Save),
                     static_cast<QWidget*>(Default), static_cast<QWidget*>(Cancel)}) {
    QWidget::setTabOrder(previous, w);
    previous = w;
  }

  // Must come after all widgets and combo box items exist, since retranslateUi dereferences the
  // members and addresses items by index.
  retranslateUi(dialog);
  tabWidget->setCurrentIndex(0);
}

// Sets texts and tooltips and leaves option values alone, but it also overwrites two captions
// filled in elsewhere. After another call, updateForm restores the core count, while the legend
// names come from prepareForm, whose body runs once.
void Ui_OptionsUI::retranslateUi(QDialog* dialog) {
  // Looks up the texts in the "OptionsUI" context. If no translation is installed, translate
  // returns the English source text, so the keys double as the default wording.
  auto tr = [](const char* text) { return QCoreApplication::translate("OptionsUI", text); };
  dialog->setWindowTitle(tr("Options"));
  groupImportOptions->setTitle(tr("Import Options"));
  importPreferBodyNames->setText(tr("Prefer Body Names instead of Part Names"));
  loadGeomSets->setText(tr("Load CATIAV5 Geometrical Sets (experimental)"));
  importStepLabel->setText(tr("STEP Importer:"));
  importStep->setItemText(0, tr("3D_Kernel_IO (Default)"));
  importStep->setItemText(1, tr("OpenCascade"));
  groupImportParameters->setTitle(tr("Import Parameters"));
  importCtiLabel->setText(tr("CTI Name:"));
  importAttributeLabel->setText(tr("Additional Attribute Names:"));
  // The tab is found by its page, not by a fixed number, so removing or reordering tabs does not
  // shift titles. For a removed page indexOf gives -1 and the title is simply not set.
  tabWidget->setTabText(tabWidget->indexOf(tabImport), tr("Import"));

  groupGeneral->setTitle(tr("General"));
  performanceCoreLabel->setText(tr("Number of Cores:"));
  // A placeholder that matches the initial range of 1 to 8; updateForm replaces it with the real
  // processor count.
  performanceCoreMax->setText(tr("of 8"));
  groupScreenshot->setTitle(tr("Screenshot"));
  screenshotQualityLabel->setText(tr("Quality:"));
  // Array order is item order, and the options store the index. Inserting a percentage in the
  // middle would change the meaning of saved values.
  const char* qualities[] = {"50%", "100%", "200%", "300%", "400%"};
  for (int i = 0; i < 5; ++i) screenshotQuality->setItemText(i, tr(qualities[i]));
  screenshotResolutionLabel->setText(tr("Resolution:"));
  screenshotResolution->setItemText(0, tr("small (640x360)"));
  screenshotResolution->setItemText(1, tr("medium (1280x720)"));
  screenshotResolution->setItemText(2, tr("large (2560x1440)"));
  groupComputation->setTitle(tr("Computation"));
  clearanceErrorLabel->setText(tr("Clearance Sampling Distance:"));
  clearanceErrorMM->setText(tr("mm"));
  creepageErrorLabel->setText(tr("Creepage Sampling Distance:"));
  creepageErrorMM->setText(tr("mm"));
  groupInterpretation->setTitle(tr("Interpretation"));
  // The two choices differ just at equality: by these labels, a path of 3.0 mm against a violation
  // distance of 3.0 mm is a violation under the first and not under the second.
  interpretationViolationEqual->setText(tr("Violation if Path <= Violation Distance"));
  interpretationViolationLower->setText(tr("Violation if Path < Violation Distance"));
  tabWidget->setTabText(tabWidget->indexOf(tabPerformance), tr("Performance"));

  groupUser->setTitle(tr("Username"));
  groupUsability->setTitle(tr("Usability"));
  usabilityZoomLabel->setText(tr("Zoom to Start/End Point Distance:"));
  usabilityZoomMM->setText(tr("mm"));
  usabilityLocaleLabel->setText(tr("Decimal Separator:"));
  usabilityLocale->setItemText(0, tr("System Settings"));
  // The locale handler in prepareForm recognises the choice by its text, "Comma" or "Dot". A new
  // wording here has to be repeated there, or the choice falls back to 0, the system setting.
  usabilityLocale->setItemText(1, tr("Comma"));
  usabilityLocale->setItemText(2, tr("Dot"));
  groupToolbox->setTitle(tr("Toolbox Defaults"));
  toolboxCameraModeLabel->setText(tr("Camera Mode:"));
  toolboxCameraMode->setItemText(0, tr("Free"));
  toolboxCameraMode->setItemText(1, tr("CAD"));
  toolboxCameraMode->setItemText(2, tr("Touchpad"));
  toolboxCameraProjectionLabel->setText(tr("Camera Projection:"));
  toolboxCameraProjection->setItemText(0, tr("Perspective Projection"));
  toolboxCameraProjection->setItemText(1, tr("Orthographic Projection"));
  toolboxColorModeLabel->setText(tr("Color Mode:"));
  toolboxColorMode->setItemText(0, tr("Material Color (recommended)"));
  toolboxColorMode->setItemText(1, tr("Original Colors"));
  tabWidget->setTabText(tabWidget->indexOf(tabUserInterface), tr("User Interface"));

  groupFunctionalityRecommended->setTitle(tr("Recommended Standard Functionality"));
  functionalityTouchable->setText(tr("Touchable Nets"));
  functionalityUpdates->setText(tr("Check for Updates at Program Start"));
  groupFunctionalitySpecialized->setTitle(tr("Specialized Scenarios Functionality"));
  // The adjacent literals join into one string, and that whole string is the translation key.
  // Changing a single word drops the existing translation.
  functionalitySpecializedLabel->setText(
      tr("These functionalities are designed for highly specialized customer scenarios. Do not "
         "activate if in doubt about the intended usage."));
  functionality_clearance_reduced_memory->setText(
      tr("Limited clearance computation to reduce memory consumption "));
  // The <br /> tag makes Qt treat the tooltip as rich text and break the line there.
  functionality_clearance_reduced_memory_info->setToolTip(
      tr("Direct clearance paths from conductor to conductor<br />that are longer than the "
         "shortest path will be missing."));
  functionalityExcludeInnerAndSolderMaskCovered->setText(
      tr("Exclude inner and solder mask covered creepage violations on PCBs"));
  functionalitySpecializedSetBack->setText(tr("Set back at Program Start"));
  tabWidget->setTabText(tabWidget->indexOf(tabFunctionality), tr("Functionality"));

  groupColors->setTitle(tr("Colors"));
  for (QLabel* label : colorLabel) label->setText(tr("Color Label:"));
  groupShading->setTitle(tr("Shading"));
  // The trailing space separates the caption from the info icon, because the frame's layout has no
  // spacing. The colon is a label of its own so that it can follow the icon.
  shadingRenderQualityLabel->setText(tr("Render Quality "));
  shadingRenderQualityInfo->setToolTip(tr("Trade-off between quality and rendering speed"));
  shadingRenderQualityColon->setText(tr(":"));
  shadingRenderQualityLow->setText(tr("low"));
  shadingRenderQualityHigh->setText(tr("high"));
  shadingTransparencyLabel->setText(tr("Improved Transparency "));
  // States the same limit that updateForm tests as a version below 40; the two should change
  // together.
  shadingTransparencyInfo->setToolTip(tr("Requires OpenGL 4.0"));
  shadingTransparencyColon->setText(tr(":"));
  shadingLabel->setText(tr("Shading:"));
  shading->setItemText(0, tr("Flat Shading"));
  shading->setItemText(1, tr("Phong Shading"));
  shininessLabel->setText(tr("Shininess:"));
  gammaCorrectionLabel->setText(tr("Gamma Correction:"));
  tabWidget->setTabText(tabWidget->indexOf(tabAppearance), tr("Appearance"));

  Save->setText(tr("Save"));
  Default->setText(tr("Restore Default Values"));
  Cancel->setText(tr("Cancel"));
}

}  // namespace quorlitex
