/*
 * Gives the code behind the dialog direct access to its widgets through plain pointers, grouped in
 * the order in which they appear on screen.
 */
#pragma once
// The form "PCBComponentUI" of the ECAD component manager, built by setupUi.

class QCheckBox;
// Forward declarations are enough for pointers; a source file that calls a method on one of the
// widgets must include its header itself.
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeView;
class QVBoxLayout;
class QWidget;

// Declared outside Ui on purpose of name lookup: inside the namespace they would be different
// types.
class InfoLabel;
class InfoTool;
class StrongSelectionCombo;

namespace Ui {

// The pointers have no initial values, so reading one before setupUi has run is undefined. The
// struct owns nothing; the widgets belong to the dialog.
struct PCBComponentUI {
  QVBoxLayout* verticalLayout;
  QGroupBox* descriptionGroup;
  QLabel* assetText;

  QGroupBox* assetGroup;
  QFrame* assetSourceFrame;
  QLabel* assetSourceLabel;
  InfoLabel* assetSourceInfo;
  QLineEdit* assetSourceDirectory;
  QToolButton* assetSourceOpen;
  QPushButton* assetSourceChange;
  QLabel* assetSourceRights;
  QFrame* assetComponentsFrame;
  QLabel* assetComponentsLabel;
  InfoLabel* assetComponentsInfo;
  QLineEdit* assetComponentsDirectory;
  QToolButton* assetComponentsOpen;
  QPushButton* assetComponentsChange;
  QLabel* assetComponentsRights;

  QGroupBox* batchGroup;
  QGroupBox* batchEmptyGroup;
  QLabel* batchEmptyLabel;
  InfoTool* batchEmptyReload;
  QFrame* batchFrame;
  QTreeView* batch;
  InfoLabel* batchInfo;
  QComboBox* batchConversion;
  QLabel* batchOf;
  StrongSelectionCombo* batchSelect;
  InfoTool* batchReload;
  InfoTool* batchExcluded;

  QGroupBox* settingsGroup;
  QGridLayout* settingsLayout;
  QLabel* nameLabel;
  QLineEdit* name;
  QFrame* attributeFrame;
  QLabel* attributeLabel;
  QLineEdit* attribute;
  QFrame* defaultCoordinateFrame;
  QLineEdit* defaultCoordinate;
  QFrame* coordinateFrame;
  QComboBox* coordinate;
  QLabel* axisLabel;
  QComboBox* axis;
  QLabel* offsetLabel;
  QDoubleSpinBox* offset;
  InfoTool* offsetButton;
  QFrame* ctiFrame;
  QSpinBox* cti;
  QFrame* conductivesFrame;
  QLineEdit* conductives;
  QFrame* insulativesFrame;
  QLineEdit* insulatives;
  QSpinBox* insulativesCti;
  QFrame* reuseLine;
  QFrame* reuseFrame;
  QCheckBox* reuse;
  QLabel* reuseLabel;

  QLabel* process;
  QPushButton* buttonSave;
  QPushButton* buttonCancel;
  QPushButton* buttonCancelAll;

  // After the dialog is destroyed the pointers dangle, so the struct must not be used beyond its
  // lifetime.
  void setupUi(QDialog* dialog);
};

}  // namespace Ui
