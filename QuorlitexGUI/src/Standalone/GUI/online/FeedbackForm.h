/*
 * Holds the pointers to the wizard's widgets and declares the two calls behind them: setupUi
 * creates the widgets below a dialog, retranslateUi sets their texts. The pointers have no initial
 * value, so none may be read before setupUi has run.
 */
#pragma once
// The feedback wizard's form: a stacked widget with six pages and the button row.

#include <QCoreApplication>

// Forward declarations are enough because the members are pointers. They must stay outside
// namespace Ui, where they would declare new types such as Ui::QLabel.
class QCheckBox;
class QDialog;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;
class FileLineEdit;
class InfoTool;

namespace Ui {

class FeedbackUI {
  // Provides a static tr() with the context FeedbackUI, as the class is no QObject.
  Q_DECLARE_TR_FUNCTIONS(FeedbackUI)
 public:
  void setupUi(QDialog* dialog);
  // Needs the widgets of setupUi, which calls it itself; call it again after a change of language.
  void retranslateUi(QDialog* dialog);

  // The dialog owns the widgets through Qt's parent tree, so the pointers dangle once it is
  // deleted.
  QVBoxLayout* verticalLayout;
  QStackedWidget* stacked;
  // 0
  QWidget* pageType;
  QLabel *typeHeader, *typeText;
  QGroupBox* typeGroup;
  InfoTool *typeConstructive, *typeSuggestion, *typePositive;
  // 1
  QWidget* pageConstructive;
  QLabel *constructiveHeader, *constructiveText, *constructiveFilesText, *constructiveFilesLabel;
  QGroupBox *constructiveGroup, *constructiveFilesGroup;
  QPlainTextEdit* constructiveDescription;
  FileLineEdit* constructiveFiles;
  QPushButton* constructiveFilesChoose;
  // 2
  QWidget* pageSuggestion;
  QLabel *suggestionHeader, *suggestionText, *suggestionFilesText, *suggestionFilesLabel;
  QGroupBox *suggestionGroup, *suggestionFilesGroup;
  QPlainTextEdit* suggestionDescription;
  FileLineEdit* suggestionFiles;
  QPushButton* suggestionFilesChoose;
  // 3
  QWidget* pagePositive;
  QLabel *positiveHeader, *positiveText;
  QGroupBox* positiveGroup;
  QPlainTextEdit* positiveDescription;
  QCheckBox* positiveMarketing;
  // 4
  QWidget* pageContact;
  QLabel *contactHeader, *contactCompanyLabel, *contactNameLabel, *contactRoleLabel, *contactMailLabel,
      *contactText;
  QGroupBox* contactGroup;
  QLineEdit *contactCompany, *contactName, *contactRole, *contactMail;
  QCheckBox* contactCheck;
  // 5
  QWidget* pageSubmission;
  QLabel *submissionHeader, *submissionData, *submissionConstructive, *submissionSuggestion,
      *submissionPositive, *submissionContact, *submissionAttachment, *submissionQXU, *submissionPath;
  QGroupBox *submissionGroup, *submissionDestination;
  QRadioButton *submissionNone, *submissionUpload, *submissionLocal;
  // buttons
  QHBoxLayout* buttonLayout;
  QPushButton *back, *next, *cancel;
};

}  // namespace Ui
