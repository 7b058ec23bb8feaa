/*
 * Holds the widget pointers of a multi-page dialog in one public class that the dialog's own code
 * reads and writes directly. The class gives the pointers no starting value, so none may be read
 * before it has been assigned. It has no destructor either, so deleting the form object does not
 * delete the widgets.
 */
#pragma once
// The problem-report wizard's form: a stacked widget with eight pages and the button row.

#include <QCoreApplication>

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
// These types are declared at global scope on purpose: moved into namespace Ui, they would name
// different types. Code that calls into a widget needs its full header.
class ClickableLabel;
class FileLineEdit;
class InfoTool;

namespace Ui {

class BugReportUI {
  // Supplies tr() with the translation context "BugReportUI", since the class is not a QObject.
  // The macro ends in a private section, so the public label after it is needed.
  Q_DECLARE_TR_FUNCTIONS(BugReportUI)
 public:
  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);

  QVBoxLayout* verticalLayout;
  // The page numbers in the comments below start at 0, as QStackedWidget indexes do; they match
  // only if the pages are added in that order.
  QStackedWidget* stacked;
  // 0
  QWidget* pageError;
  QLabel *errorHeader, *errorSessionLabel, *errorFail1, *errorFail2, *errorFailLoaded, *errorFailCTI,
      *errorFailPath, *errorFailDocu, *errorSuccess1, *errorSuccess2;
  QGroupBox* errorGroup;
  QRadioButton *errorNone, *errorImport, *errorPreprocess, *errorMeta, *errorPath, *errorDocu,
      *errorSession, *errorOther;
  // 1
  QWidget* pageImport;
  QLabel *importHeader, *importText;
  FileLineEdit* importFile;
  QPushButton* importChoose;
  // 2
  QWidget* pagePreprocess;
  QLabel *preprocessHeader, *preprocessText, *preprocessCAD;
  FileLineEdit* preprocessFile;
  QPushButton* preprocessChoose;
  // 3
  QWidget* pageSession;
  QLabel *sessionHeader, *sessionText, *sessionCAD;
  FileLineEdit* sessionFile;
  QPushButton* sessionChoose;
  // 4
  QWidget* pageOther;
  QLabel *otherHeader, *otherText, *otherSession;
  QGroupBox *otherGroup, *otherDescriptionGroup;
  QRadioButton *otherNone, *otherInclude, *otherNoInclude;
  QPlainTextEdit* otherDescription;
  // 5
  QWidget* pageContact;
  QLabel *contactHeader, *contactCompanyLabel, *contactNameLabel, *contactMailLabel, *contactText,
      *contactAttachmentText, *contactAttachmentLabel, *contactNotesText, *contactNotesPath;
  QGroupBox *contactGroup, *contactAdditionalGroup, *contactNotesGroup;
  QLineEdit *contactCompany, *contactName, *contactMail;
  QCheckBox* contactCheck;
  ClickableLabel* contactLabel;
  FileLineEdit* contactAttachmentFile;
  QPushButton* contactAttachmentChoose;
  QPlainTextEdit* contactNotes;
  // 6
  QWidget* pageSubmission;
  QLabel *submissionHeader, *submissionData, *submissionCAD, *submissionQXT, *submissionSession,
      *submissionQXS, *submissionDescription, *submissionContact, *submissionAttachment,
      *submissionQXU, *submissionLocalDescription;
  QGroupBox *submissionGroup, *submissionDestination;
  QRadioButton *submissionNone, *submissionUpload, *submissionLocal;
  ClickableLabel *submissionUploadLabel, *submissionLocalText;
  // 7
  QWidget* pageDataUpload;
  QLabel *uploadHeader, *uploadText, *uploadLink;
  QGroupBox* uploadGroup;
  InfoTool* uploadDirectory;
  // buttons
  QHBoxLayout* buttonLayout;
  QPushButton *back, *next, *cancel;
};

}  // namespace Ui
