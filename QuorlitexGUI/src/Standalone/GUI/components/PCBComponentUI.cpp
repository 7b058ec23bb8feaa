/*
 * Builds the widget tree of the ECAD components dialog in code and stores the widgets in the
 * members of PCBComponentUI. Small helpers create named widgets and the repeated pieces: captions
 * with an info icon, open buttons, tool buttons and rights labels. setupUi calls them from top to
 * bottom for the description, the asset directories, the batch table, the settings and the button
 * row, and links the tab order last, when the widgets it needs exist. No signals are connected
 * here, so behaviour has to be attached by the code that uses the form.
 */
#include "QuorlitexGUI/src/Standalone/GUI/components/PCBComponentUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <iterator>

#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"

namespace Ui {

namespace {

// Parent is deduced separately from T, so a dialog, group box or frame can be passed without a
// cast. The parent owns the new widget and deletes it, so the returned pointer must not outlive
// that parent.
template <typename T, typename Parent>
T* pcb_make(Parent* parent, const char* name) {
  T* w = new T(parent);
  w->setObjectName(name);
  return w;
}

InfoLabel* pcb_info(QWidget* parent, const char* name, const QString& tip) {
  auto* info = pcb_make<InfoLabel>(parent, name);
  // Keeping the aspect ratio means 14 by 14 is an upper bound: an image twice as wide as high
  // would come out as 14 by 7.
  info->setPixmap(QPixmap(QStringLiteral(":/Images/info.svg")).scaled(14, 14, Qt::KeepAspectRatio,
                                                                      Qt::SmoothTransformation));
  quorlitex::set_tool_tip(info, tip, true);
  return info;
}

// A frame holding "<text>", an info label with `tip` and ":"; the text label is returned.
QFrame* pcb_label_frame(QWidget* parent, const char* name, const QString& text, const QString& tip,
                        QLabel** label, InfoLabel** info = nullptr) {
  // The names of the inner widgets are derived from the frame's name: "ctiFrame" gives
  // "ctiFrameLabel", "ctiFrameInfo" and "ctiFrameColon". Renaming a frame therefore renames its
  // children too, which matters to any lookup or style rule that goes by object name.
  auto* frame = pcb_make<QFrame>(parent, name);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The joined QByteArray is a temporary that lives until the end of this statement. That is long
  // enough, because setObjectName stores its own QString.
  auto* text_label = pcb_make<QLabel>(frame, (QByteArray(name) + "Label").constData());
  text_label->setText(text);
  row->addWidget(text_label);
  InfoLabel* info_label = pcb_info(frame, (QByteArray(name) + "Info").constData(), tip);
  row->addWidget(info_label);
  auto* colon = pcb_make<QLabel>(frame, (QByteArray(name) + "Colon").constData());
  colon->setText(QStringLiteral(":"));
  row->addWidget(colon);
  // Takes up the spare width, so the colon stays next to the icon instead of drifting to the right
  // edge.
  row->addStretch(1);
  // Both outputs are optional. Callers that never change the caption later pass nullptr, and the
  // label then stays reachable only as a child of the frame.
  if (label) *label = text_label;
  if (info) *info = info_label;
  return frame;
}

QToolButton* pcb_open_button(QWidget* parent, const char* name) {
  auto* b = pcb_make<QToolButton>(parent, name);
  b->setFixedSize(20, 20);
  b->setIcon(QIcon(QStringLiteral(":/Images/menu_load.png")));
  b->setIconSize(QSize(18, 18));
  // InstantPopup opens the button's menu as soon as it is pressed. No menu is set in this form, so
  // one has to be attached before a press can show anything.
  b->setPopupMode(QToolButton::InstantPopup);
  b->setAutoRaise(true);
  return b;
}

InfoTool* pcb_tool(QWidget* parent, const char* name, int size, const QString& icon, const QString& tip) {
  auto* b = pcb_make<InfoTool>(parent, name);
  // One number serves for width and height: setupUi passes 25 for the buttons of the batch area
  // and 20 for the offset button in the settings grid.
  b->setFixedSize(size, size);
  b->setIcon(QIcon(icon));
  quorlitex::set_tool_tip(b, tip, false);
  return b;
}

QLabel* pcb_rights(QWidget* parent, const char* name) {
  auto* l = pcb_make<QLabel>(parent, name);
  l->setText(QStringLiteral("Reading and Writing Rights"));
  // Wrapping lets a longer text grow downwards instead of widening the dialog.
  l->setWordWrap(true);
  l->setIndent(4);
  l->setStyleSheet(QStringLiteral("color:rgb(140,140,140)"));
  return l;
}

}  // namespace

// Fills the members in one pass and is meant to run once on a dialog that has no layout yet, since
// a QWidget accepts just one top-level layout. The widgets end up as children of the dialog,
// directly or through their group, and are deleted with it.
void PCBComponentUI::setupUi(QDialog* dialog) {
  // A name the caller has already given to the dialog is kept.
  if (dialog->objectName().isEmpty()) dialog->setObjectName("PCBComponentUI");
  dialog->setWindowTitle(QStringLiteral("ECAD Components"));
  dialog->resize(464, 900);
  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName("verticalLayout");
  verticalLayout->setSpacing(8);
  verticalLayout->setContentsMargins(10, 10, 10, 10);

  descriptionGroup = pcb_make<QGroupBox>(dialog, "descriptionGroup");
  descriptionGroup->setStyleSheet(QStringLiteral(
      "background-color:rgb(234,242,248);color:rgb(42,128,183);border-color:rgb( 42,128,183);"));
  auto* description_layout = new QVBoxLayout(descriptionGroup);
  assetText = pcb_make<QLabel>(descriptionGroup, "assetText");
  assetText->setWordWrap(true);
  assetText->setText(QStringLiteral(
      "To perform a detailed PCB analysis, original CAD files of the PCB components must be provided "
      "and converted into the proprietary Quorlitex .qxe format."));
  description_layout->addWidget(assetText);
  verticalLayout->addWidget(descriptionGroup);

  assetGroup = pcb_make<QGroupBox>(dialog, "assetGroup");
  assetGroup->setTitle(QStringLiteral("Asset Directories"));
  auto* asset_layout = new QGridLayout(assetGroup);
  asset_layout->setHorizontalSpacing(6);
  asset_layout->setVerticalSpacing(0);
  asset_layout->setContentsMargins(8, 8, 8, 8);
  // The caption and its info icon are kept as members here, unlike those of most settings rows, so
  // their text and tip can be changed later.
  assetSourceFrame = pcb_label_frame(
      assetGroup, "assetSourceFrame", QStringLiteral("ECAD Source "),
      QStringLiteral("Provide .stp or other native CAD files.<br />For usage of a complete assembly as a "
                     "component, create a subfolder inside the directory, name it like the assembly file and "
                     "put the assembly and all its parts on the same level inside."),
      &assetSourceLabel, &assetSourceInfo);
  // The grid has three columns. Each directory takes three rows: the caption across all columns,
  // then path, open button and "Change" side by side, then the rights line across all columns. The
  // source uses rows 0 to 2 and the components rows 3 to 5.
  asset_layout->addWidget(assetSourceFrame, 0, 0, 1, 3);
  assetSourceDirectory = pcb_make<QLineEdit>(assetGroup, "assetSourceDirectory");
  // Blocks typing only; setText from code still works, so the path shown is whatever the program
  // puts there.
  assetSourceDirectory->setReadOnly(true);
  asset_layout->addWidget(assetSourceDirectory, 1, 0);
  assetSourceOpen = pcb_open_button(assetGroup, "assetSourceOpen");
  asset_layout->addWidget(assetSourceOpen, 1, 1);
  assetSourceChange = pcb_make<QPushButton>(assetGroup, "assetSourceChange");
  assetSourceChange->setText(QStringLiteral("Change"));
  asset_layout->addWidget(assetSourceChange, 1, 2);
  assetSourceRights = pcb_rights(assetGroup, "assetSourceRights");
  asset_layout->addWidget(assetSourceRights, 2, 0, 1, 3);
  assetComponentsFrame = pcb_label_frame(assetGroup, "assetComponentsFrame", QStringLiteral("ECAD Components "),
                                         QStringLiteral(".qxe files will be saved here and used at the PCB import"),
                                         &assetComponentsLabel, &assetComponentsInfo);
  asset_layout->addWidget(assetComponentsFrame, 3, 0, 1, 3);
  assetComponentsDirectory = pcb_make<QLineEdit>(assetGroup, "assetComponentsDirectory");
  assetComponentsDirectory->setReadOnly(true);
  asset_layout->addWidget(assetComponentsDirectory, 4, 0);
  assetComponentsOpen = pcb_open_button(assetGroup, "assetComponentsOpen");
  asset_layout->addWidget(assetComponentsOpen, 4, 1);
  assetComponentsChange = pcb_make<QPushButton>(assetGroup, "assetComponentsChange");
  assetComponentsChange->setText(QStringLiteral("Change"));
  asset_layout->addWidget(assetComponentsChange, 4, 2);
  assetComponentsRights = pcb_rights(assetGroup, "assetComponentsRights");
  // A dynamic property, not a declared one, so a misspelt name would compile and silently create a
  // second property. The rights label of the source directory does not get it here.
  assetComponentsRights->setProperty("WriteRights", false);
  asset_layout->addWidget(assetComponentsRights, 5, 0, 1, 3);
  verticalLayout->addWidget(assetGroup);

  batchGroup = pcb_make<QGroupBox>(dialog, "batchGroup");
  batchGroup->setTitle(QStringLiteral("Batch Components Creation"));
  auto* batch_layout = new QVBoxLayout(batchGroup);
  // The batch group holds two alternatives, this box for an empty table and batchFrame for a
  // filled one. Neither is hidden here, so the code using the form has to choose which is visible.
  // Each has its own reload button with the same tip.
  batchEmptyGroup = pcb_make<QGroupBox>(batchGroup, "batchEmptyGroup");
  auto* empty_layout = new QHBoxLayout(batchEmptyGroup);
  // This spacer and its twin after the button expand equally and so keep the label and button
  // centred.
  empty_layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  batchEmptyLabel = pcb_make<QLabel>(batchEmptyGroup, "batchEmptyLabel");
  batchEmptyLabel->setText(QStringLiteral("No data for conversion"));
  batchEmptyLabel->setAlignment(Qt::AlignCenter);
  empty_layout->addWidget(batchEmptyLabel);
  batchEmptyReload = pcb_tool(batchEmptyGroup, "batchEmptyReload", 25, QStringLiteral(":/Images/button_reload.png"),
                              QStringLiteral("Reload All (Source Directory & Components Directory)"));
  empty_layout->addWidget(batchEmptyReload);
  empty_layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  batch_layout->addWidget(batchEmptyGroup);

  batchFrame = pcb_make<QFrame>(batchGroup, "batchFrame");
  auto* frame_layout = new QGridLayout(batchFrame);
  frame_layout->setContentsMargins(0, 0, 0, 0);
  batch = pcb_make<QTreeView>(batchFrame, "batch");
  // Makes the view emit customContextMenuRequested instead of handling the event itself; without a
  // connected slot a right click shows nothing.
  batch->setContextMenuPolicy(Qt::CustomContextMenu);
  batch->setSelectionMode(QAbstractItemView::ExtendedSelection);
  batch->setIndentation(0);
  // Lets the view measure one row and assume the rest are equal, which saves time on long tables
  // but requires that rows really do have the same height.
  batch->setUniformRowHeights(true);
  batch->header()->setStretchLastSection(false);
  // The table spans columns 0 to 4 of row 0. The controls below it sit in row 1, and the tool
  // buttons stand beside it in column 5, so the table can widen without moving them under it.
  frame_layout->addWidget(batch, 0, 0, 1, 5);
  batchInfo = pcb_info(batchFrame, "batchInfo",
                       QStringLiteral("Choose Manual Conversion to visually control and edit each asset during the process"));
  frame_layout->addWidget(batchInfo, 1, 0);
  batchConversion = pcb_make<QComboBox>(batchFrame, "batchConversion");
  // The order fixes the indexes: 0 is manual and 1 is automatic. A combo box that was empty
  // selects its first item, so manual is the starting choice.
  batchConversion->addItems({QStringLiteral("Manual Conversion"), QStringLiteral("Automatic Conversion")});
  frame_layout->addWidget(batchConversion, 1, 1);
  batchOf = pcb_make<QLabel>(batchFrame, "batchOf");
  batchOf->setText(QStringLiteral("of"));
  frame_layout->addWidget(batchOf, 1, 2);
  batchSelect = pcb_make<StrongSelectionCombo>(batchFrame, "batchSelect");
  // Index 0 means the selected files and 1 the new or modified ones; code that goes by index
  // depends on this order.
  batchSelect->addItems({QStringLiteral("Selected Files"), QStringLiteral("New or Modified Files")});
  frame_layout->addWidget(batchSelect, 1, 3);
  // Created without a parent; addLayout below hands it to the grid, which then owns it.
  auto* tools = new QVBoxLayout();
  batchReload = pcb_tool(batchFrame, "batchReload", 25, QStringLiteral(":/Images/button_reload.png"),
                         QStringLiteral("Reload All (Source Directory & Components Directory)"));
  tools->addWidget(batchReload);
  batchExcluded = pcb_tool(batchFrame, "batchExcluded", 25, QStringLiteral(":/Images/visibility_excluded.png"),
                           QStringLiteral("Show List of Excluded Source Files"));
  tools->addWidget(batchExcluded);
  tools->addStretch(1);
  frame_layout->addLayout(tools, 0, 5);
  batch_layout->addWidget(batchFrame);
  // The only stretch factor in the main layout, so extra dialog height goes to the batch table and
  // the other groups keep their natural height.
  verticalLayout->addWidget(batchGroup, 1);

  settingsGroup = pcb_make<QGroupBox>(dialog, "settingsGroup");
  settingsGroup->setTitle(QStringLiteral("Settings"));
  settingsLayout = new QGridLayout(settingsGroup);
  settingsLayout->setContentsMargins(8, 8, 8, 8);
  // Running grid row. The last widget placed in a line uses row++, the ones before it plain row,
  // so a new setting can be inserted without renumbering. As it stands the name is in row 0, the
  // offset in row 5 and the reuse box in row 10.
  int row = 0;
  nameLabel = pcb_make<QLabel>(settingsGroup, "nameLabel");
  nameLabel->setText(QStringLiteral("Component Name:"));
  name = pcb_make<QLineEdit>(settingsGroup, "name");
  settingsLayout->addWidget(nameLabel, row, 0);
  settingsLayout->addWidget(name, row++, 1, 1, 2);

  // The limit is only told to the user here; the edit field gets no validator.
  const QString attribute_tip =
      QStringLiteral("Attributes used for Name Matching (at least 3 ASCII characters, semicolon separated)");
  attributeFrame = pcb_label_frame(settingsGroup, "attributeFrame", QStringLiteral("Attribute Name "), attribute_tip,
                                   &attributeLabel);
  attribute = pcb_make<QLineEdit>(settingsGroup, "attribute");
  settingsLayout->addWidget(attributeFrame, row, 0);
  settingsLayout->addWidget(attribute, row++, 1, 1, 2);

  // Shared by two rows: a free text for the default coordinate system and a combo box for the one
  // to use. The combo box gets no items in this form.
  const QString coordinate_tip = QStringLiteral("Use coordinate system to set origin for MCAD/ECAD alignment");
  defaultCoordinateFrame = pcb_label_frame(settingsGroup, "defaultCoordinateFrame",
                                           QStringLiteral("Default Coordinate System "), coordinate_tip, nullptr);
  defaultCoordinate = pcb_make<QLineEdit>(settingsGroup, "defaultCoordinate");
  settingsLayout->addWidget(defaultCoordinateFrame, row, 0);
  settingsLayout->addWidget(defaultCoordinate, row++, 1, 1, 2);

  coordinateFrame = pcb_label_frame(settingsGroup, "coordinateFrame", QStringLiteral("Coordinate System "),
                                    coordinate_tip, nullptr);
  coordinate = pcb_make<QComboBox>(settingsGroup, "coordinate");
  settingsLayout->addWidget(coordinateFrame, row, 0);
  settingsLayout->addWidget(coordinate, row++, 1, 1, 2);

  axisLabel = pcb_make<QLabel>(settingsGroup, "axisLabel");
  axisLabel->setText(QStringLiteral("Up Axis:"));
  axis = pcb_make<QComboBox>(settingsGroup, "axis");
  // The negative axes repeat the order of the positive ones, so "-y" at index 4 is "y" at index 1
  // plus 3. Keep that order if any code works with the index.
  axis->addItems({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("-x"),
                  QStringLiteral("-y"), QStringLiteral("-z")});
  settingsLayout->addWidget(axisLabel, row, 0);
  settingsLayout->addWidget(axis, row++, 1, 1, 2);

  offsetLabel = pcb_make<QLabel>(settingsGroup, "offsetLabel");
  offsetLabel->setText(QStringLiteral("Offset along Up Axis:"));
  offset = pcb_make<QDoubleSpinBox>(settingsGroup, "offset");
  // Values are rounded to three decimals, so 0.0004 is stored as 0 and 0.0006 as 0.001. Anything
  // beyond the range below is clamped: 1500 becomes 1000.
  offset->setDecimals(3);
  offset->setRange(-1000.0, 1000.0);
  offsetButton = pcb_tool(settingsGroup, "offsetButton", 20, QStringLiteral(":/Images/tab_edit.png"),
                          QStringLiteral("Set Offset"));
  // The button stays down after a click, so its checked state can mark an ongoing mode and must be
  // reset from code or by a second click.
  offsetButton->setCheckable(true);
  settingsLayout->addWidget(offsetLabel, row, 0);
  settingsLayout->addWidget(offset, row, 1);
  settingsLayout->addWidget(offsetButton, row++, 2);

  ctiFrame = pcb_label_frame(settingsGroup, "ctiFrame", QStringLiteral("Default CTI "),
                             QStringLiteral("CTI value used for unassigned elements"), nullptr);
  cti = pcb_make<QSpinBox>(settingsGroup, "cti");
  // The range has to be set before the value: a new QSpinBox ends at 99 and would cut 100 down to
  // 99.
  cti->setRange(0, 1000);
  cti->setValue(100);
  settingsLayout->addWidget(ctiFrame, row, 0);
  settingsLayout->addWidget(cti, row++, 1, 1, 2);

  // Used for conductive and insulative keywords alike, so a change of wording reaches both rows.
  const QString keyword_tip = QStringLiteral(
      "Keywords in part names used for material assignment (at least 3 ASCII characters, semicolon separated)");
  conductivesFrame = pcb_label_frame(settingsGroup, "conductivesFrame", QStringLiteral("Conductive Keywords "),
                                     keyword_tip, nullptr);
  conductives = pcb_make<QLineEdit>(settingsGroup, "conductives");
  settingsLayout->addWidget(conductivesFrame, row, 0);
  settingsLayout->addWidget(conductives, row++, 1, 1, 2);

  insulativesFrame = pcb_label_frame(settingsGroup, "insulativesFrame", QStringLiteral("Insulative Keywords "),
                                     keyword_tip, nullptr);
  insulatives = pcb_make<QLineEdit>(settingsGroup, "insulatives");
  insulativesCti = pcb_make<QSpinBox>(settingsGroup, "insulativesCti");
  // Starts at 1, not at 0 as in the default CTI field, so 0 cannot be entered for insulative
  // parts.
  insulativesCti->setRange(1, 1000);
  insulativesCti->setValue(100);
  settingsLayout->addWidget(insulativesFrame, row, 0);
  settingsLayout->addWidget(insulatives, row, 1);
  settingsLayout->addWidget(insulativesCti, row++, 2);

  reuseLine = pcb_make<QFrame>(settingsGroup, "reuseLine");
  reuseLine->setFrameShape(QFrame::HLine);
  reuseLine->setFrameShadow(QFrame::Sunken);
  settingsLayout->addWidget(reuseLine, row++, 0, 1, 3);

  reuseFrame = pcb_make<QFrame>(settingsGroup, "reuseFrame");
  auto* reuse_layout = new QHBoxLayout(reuseFrame);
  reuse_layout->setContentsMargins(0, 0, 0, 0);
  // The box has no text of its own because QCheckBox cannot wrap lines; the wrapping label beside
  // it carries the sentence.
  reuse = pcb_make<QCheckBox>(reuseFrame, "reuse");
  reuse->setChecked(true);
  reuse_layout->addWidget(reuse);
  reuseLabel = pcb_make<QLabel>(reuseFrame, "reuseLabel");
  reuseLabel->setWordWrap(true);
  reuseLabel->setText(
      QStringLiteral("For File Updates, ignore Default Settings and reuse Settings from previous Conversion"));
  reuse_layout->addWidget(reuseLabel, 1);
  settingsLayout->addWidget(reuseFrame, row++, 0, 1, 3);
  verticalLayout->addWidget(settingsGroup);

  auto* buttons = new QHBoxLayout();
  process = pcb_make<QLabel>(dialog, "process");
  process->setText(QStringLiteral("Process: -"));
  buttons->addWidget(process);
  // Pushes the buttons to the right edge and leaves the process text on the left.
  buttons->addStretch(1);
  buttonSave = pcb_make<QPushButton>(dialog, "buttonSave");
  buttonSave->setText(QStringLiteral("Save"));
  // Push buttons in a QDialog are autoDefault from the start, so Enter in a text field could
  // trigger a save.
  buttonSave->setAutoDefault(false);
  buttons->addWidget(buttonSave);
  buttonCancel = pcb_make<QPushButton>(dialog, "buttonCancel");
  // The member is called buttonCancel but the user reads "Close"; "Cancel All" is a separate
  // button.
  buttonCancel->setText(QStringLiteral("Close"));
  buttonCancel->setAutoDefault(false);
  buttons->addWidget(buttonCancel);
  buttonCancelAll = pcb_make<QPushButton>(dialog, "buttonCancelAll");
  buttonCancelAll->setText(QStringLiteral("Cancel All"));
  buttons->addWidget(buttonCancelAll);
  verticalLayout->addLayout(buttons);

  // Tab order from top to bottom. The pointers are copied into the array here, so this must come
  // after the widgets have been created; a widget left out keeps the place Qt gave it at creation.
  QWidget* order[] = {assetSourceDirectory, assetSourceOpen, assetSourceChange, assetComponentsDirectory,
                      assetComponentsOpen, assetComponentsChange, batchEmptyReload, batch, batchConversion,
                      batchSelect, batchReload, batchExcluded, name, attribute, defaultCoordinate, coordinate,
                      axis, offset, offsetButton, cti, conductives, insulatives, insulativesCti, reuse,
                      buttonSave, buttonCancel, buttonCancelAll};
  // Links neighbours in sequence, as setTabOrder expects: first 0 to 1, then 1 to 2. The 27
  // entries need 26 calls, hence the start at 1.
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace Ui
