/*
 * Builds the widget tree of the eight-page report wizard and fills in its texts. setupUi() creates
 * the pages in a fixed order, puts the button row below them and then calls retranslateUi(), which
 * writes to widgets that must exist by then. The page order is a contract, because BugReport
 * switches pages by index. BugReport also shows, hides and enables single widgets through the
 * pointers stored here, so the form itself holds no logic about categories or sessions. The
 * widgets belong to the dialog through their Qt parents.
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/BugReportForm.h"

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QIcon>
#include <QPixmap>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/online/WizardParts.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"

namespace Ui {
namespace {

using namespace quorlitex::wizard_parts;

// Shows the image at 35 by 35 pixels whatever its own size, because scaled contents stretch it to
// fill the label. An image that cannot be loaded leaves an empty label of the same size, so the
// row keeps its shape.
QLabel* picture(QWidget* parent, const char* name, const char* image) {
  auto* l = named(new QLabel(parent), name);
  l->setFixedSize(35, 35);
  l->setPixmap(QPixmap(image));
  l->setScaledContents(true);
  return l;
}

// The parent matters as much as the layout: Qt makes radio buttons with the same parent widget
// exclude one another. Callers pass the group box and not the page, which ties the choices to
// their group.
QRadioButton* radio(QWidget* parent, const char* name, QBoxLayout* layout) {
  auto* r = named(new QRadioButton(parent), name);
  layout->addWidget(r);
  return r;
}

// A file field with its chooser in one row.
QHBoxLayout* file_row(QWidget* parent, const char* row_name, const char* field_name,
                      const char* button_name, FileLineEdit*& field, QPushButton*& button,
                      QBoxLayout* layout) {
  // field and button are references to the caller's pointers and are set here. The outer layout
  // takes ownership of the row, so the returned pointer is not for the caller to delete.
  auto* row = named(new QHBoxLayout(), row_name);
  row->setSpacing(8);
  field = file_field(parent, field_name);
  button = push_button(parent, button_name);
  row->addWidget(field);
  row->addWidget(button);
  layout->addLayout(row);
  return row;
}

}  // namespace

// Run once per dialog and before the member pointers are used; the BugReport constructor does it
// first. The sections below add pages 0 to 7 in the order that go_next() and go_back() count on. A
// page inserted in between would shift the numbers used there.
void BugReportUI::setupUi(QDialog* dialog) {
  // Keeps a name that the caller has already given to the dialog.
  if (dialog->objectName().isEmpty()) dialog->setObjectName("BugReportUI");
  dialog->resize(550, 620);
  // Equal to the start size, so the dialog can grow but not shrink below it.
  dialog->setMinimumSize(550, 620);
  verticalLayout = named(new QVBoxLayout(dialog), "verticalLayout");
  verticalLayout->setContentsMargins(10, 0, 10, 10);
  verticalLayout->setSpacing(8);
  // The stack and the button row added at the end share verticalLayout, so the buttons stay in
  // place while the pages change.
  stacked = named(new QStackedWidget(dialog), "stacked");
  verticalLayout->addWidget(stacked);

  // 0: category
  pageError = page(stacked, "pageError");
  auto* l0 = page_layout(pageError);
  errorHeader = header(pageError, "errorHeader", l0);
  errorGroup = named(new QGroupBox(pageError), "errorGroup");
  auto* gl = named(new QVBoxLayout(errorGroup), "verticalLayout_3");
  gl->setContentsMargins(10, 10, 10, 10);
  gl->setSpacing(8);
  // Hidden by BugReport::initialize(). Checking it is how the visible choices are cleared for a
  // new report.
  errorNone = radio(errorGroup, "errorNone", gl);
  errorImport = radio(errorGroup, "errorImport", gl);
  errorPreprocess = radio(errorGroup, "errorPreprocess", gl);
  // This gap and the next one set off the middle three choices, which select_category() tests
  // against the current session, from those it accepts without that test.
  gl->addItem(new QSpacerItem(25, 3, QSizePolicy::Minimum, QSizePolicy::Fixed));
  errorMeta = radio(errorGroup, "errorMeta", gl);
  errorPath = radio(errorGroup, "errorPath", gl);
  errorDocu = radio(errorGroup, "errorDocu", gl);
  gl->addItem(new QSpacerItem(25, 3, QSizePolicy::Minimum, QSizePolicy::Fixed));
  errorSession = radio(errorGroup, "errorSession", gl);
  errorOther = radio(errorGroup, "errorOther", gl);
  l0->addWidget(errorGroup);
  l0->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
  // From here to errorSuccess2 the page holds the possible results of the session check. All of
  // them are created, and select_category() shows the ones that apply. Hidden widgets take no room
  // in a layout, so no holes remain between them.
  errorSessionLabel = label(pageError, "errorSessionLabel", l0, true);
  // A layout cannot be hidden as a whole, so the picture and the text are separate members and
  // select_category() switches both.
  auto* failRow = named(new QHBoxLayout(), "errorFailLayout");
  errorFail1 = picture(pageError, "errorFail1", ":/Images/violation_red.png");
  errorFail2 = named(new QLabel(pageError), "errorFail2");
  errorFail2->setWordWrap(true);
  failRow->addWidget(errorFail1);
  failRow->addWidget(errorFail2);
  l0->addLayout(failRow);
  // One label per failing result, shown under the common failure line: r = 1 selects
  // errorFailLoaded, 2 errorFailCTI, 3 errorFailPath and 4 errorFailDocu.
  errorFailLoaded = label(pageError, "errorFailLoaded", l0, false);
  errorFailCTI = label(pageError, "errorFailCTI", l0, false);
  errorFailPath = label(pageError, "errorFailPath", l0, false);
  errorFailDocu = label(pageError, "errorFailDocu", l0, false);
  // Shown for r = 0, while the failure row needs r above 0, so the two do not appear together.
  auto* successRow = named(new QHBoxLayout(), "errorSuccessLayout");
  errorSuccess1 = picture(pageError, "errorSuccess1", ":/Images/violation_green.png");
  errorSuccess2 = named(new QLabel(pageError), "errorSuccess2");
  successRow->addWidget(errorSuccess1);
  successRow->addWidget(errorSuccess2);
  l0->addLayout(successRow);
  // The stretch takes up spare height, so the widgets above stay at the top. The other pages end
  // in the same way.
  l0->addStretch(1);

  // 1: import
  pageImport = page(stacked, "pageImport");
  auto* l1 = page_layout(pageImport);
  importHeader = header(pageImport, "importHeader", l1);
  importText = label(pageImport, "importText", l1, true);
  // Sets importFile and importChoose. update_import_page() opens Next as soon as this field has
  // text.
  file_row(pageImport, "importLayout", "importFile", "importChoose", importFile, importChoose, l1);
  l1->addStretch(1);

  // 2: pre-processing
  pagePreprocess = page(stacked, "pagePreprocess");
  auto* l2 = page_layout(pagePreprocess);
  preprocessHeader = header(pagePreprocess, "preprocessHeader", l2);
  preprocessText = label(pagePreprocess, "preprocessText", l2, false);
  // The same kind of row as on page 1, but initialize() gives this field the patterns of variant
  // 0, where the import field gets an empty list.
  file_row(pagePreprocess, "preprocessLayout", "preprocessFile", "preprocessChoose", preprocessFile,
           preprocessChoose, l2);
  preprocessCAD = label(pagePreprocess, "preprocessCAD", l2, true);
  l2->addStretch(1);

  // 3: session
  pageSession = page(stacked, "pageSession");
  auto* l3 = page_layout(pageSession);
  sessionHeader = header(pageSession, "sessionHeader", l3);
  sessionText = label(pageSession, "sessionText", l3, false);
  // This field gets the patterns of variant 1, and its text decides about Next in
  // update_session_page().
  file_row(pageSession, "sessionLayout", "sessionFile", "sessionChoose", sessionFile, sessionChoose, l3);
  sessionCAD = label(pageSession, "sessionCAD", l3, true);
  l3->addStretch(1);

  // 4: other
  pageOther = page(stacked, "pageOther");
  auto* l4 = page_layout(pageOther);
  otherHeader = header(pageOther, "otherHeader", l4);
  otherText = label(pageOther, "otherText", l4, true);
  otherGroup = named(new QGroupBox(pageOther), "otherGroup");
  auto* ol = named(new QVBoxLayout(otherGroup), "verticalLayout_6");
  ol->setContentsMargins(10, 10, 10, 10);
  ol->setSpacing(8);
  // Also hidden by initialize(). It is checked when a report starts, so the user has to pick one
  // of the two visible choices before Next can open.
  otherNone = radio(otherGroup, "otherNone", ol);
  auto* includeRow = named(new QHBoxLayout(), "otherIncludeLayout");
  // Built without radio(), as the button shares a row with its hint. The parent is still
  // otherGroup, which keeps it exclusive with otherNone and otherNoInclude although it sits in a
  // nested layout.
  otherInclude = named(new QRadioButton(otherGroup), "otherInclude");
  // update_other_page() shows this hint while the session is to be included but none is loaded.
  otherSession = named(new QLabel(otherGroup), "otherSession");
  includeRow->addWidget(otherInclude);
  includeRow->addWidget(otherSession);
  includeRow->addStretch(1);
  ol->addLayout(includeRow);
  otherNoInclude = radio(otherGroup, "otherNoInclude", ol);
  l4->addWidget(otherGroup);
  otherDescriptionGroup = group_box(pageOther, "otherDescriptionGroup", l4);
  otherDescription = named(new QPlainTextEdit(otherDescriptionGroup), "otherDescription");
  // Relies on group_box() giving the box a layout, since layout() returns null for a widget
  // without one.
  otherDescriptionGroup->layout()->addWidget(otherDescription);
  l4->addStretch(1);

  // 5: contact, attachment, notes
  pageContact = page(stacked, "pageContact");
  auto* l5 = page_layout(pageContact);
  contactHeader = header(pageContact, "contactHeader", l5);
  contactGroup = group_box(pageContact, "contactGroup", l5);
  // static_cast does not check the type, so group_box() has to create a QVBoxLayout. The two casts
  // further down on this page depend on it too.
  auto* cl = static_cast<QVBoxLayout*>(contactGroup->layout());
  auto* form = named(new QFormLayout(), "contactForm");
  form->setHorizontalSpacing(8);
  form->setVerticalSpacing(8);
  // Creates a label with its field and stores both through the reference parameters. The lambda
  // uses form by reference, so it has to come after the form layout and must not be kept beyond
  // this function.
  auto row = [&](const char* label_name, QLabel*& lbl, const char* edit_name, QLineEdit*& edit) {
    lbl = named(new QLabel(contactGroup), label_name);
    edit = named(new QLineEdit(contactGroup), edit_name);
    form->addRow(lbl, edit);
  };
  row("contactCompanyLabel", contactCompanyLabel, "contactCompany", contactCompany);
  row("contactNameLabel", contactNameLabel, "contactName", contactName);
  row("contactMailLabel", contactMailLabel, "contactMail", contactMail);
  cl->addLayout(form);
  auto* consentRow = named(new QHBoxLayout(), "contactLayout");
  consentRow->setSpacing(0);
  // The consent text sits in a label beside the box, because a QCheckBox does not wrap its own
  // text. initialize() forwards clicks on the label to the box, so the two act as one control.
  contactCheck = named(new QCheckBox(contactGroup), "contactCheck");
  contactLabel = named(new ClickableLabel(contactGroup), "contactLabel");
  contactLabel->setWordWrap(true);
  consentRow->addWidget(contactCheck);
  // The stretch factor gives the label the remaining width of the row, which is what its text
  // wraps to.
  consentRow->addWidget(contactLabel, 1);
  cl->addLayout(consentRow);
  contactText = label(contactGroup, "contactText", cl, true);
  contactAdditionalGroup = group_box(pageContact, "contactAdditionalGroup", l5);
  auto* al = static_cast<QVBoxLayout*>(contactAdditionalGroup->layout());
  contactAttachmentText = label(contactAdditionalGroup, "contactAttachmentText", al, true);
  auto* attachRow = named(new QHBoxLayout(), "contactAttachmentLayout");
  attachRow->setSpacing(8);
  contactAttachmentLabel = named(new QLabel(contactAdditionalGroup), "contactAttachmentLabel");
  // Optional: an empty field does not hold up Next, and page 6 then leaves out the attachment
  // line.
  contactAttachmentFile = file_field(contactAdditionalGroup, "contactAttachmentFile");
  contactAttachmentChoose = push_button(contactAdditionalGroup, "contactAttachmentChoose");
  attachRow->addWidget(contactAttachmentLabel);
  attachRow->addWidget(contactAttachmentFile);
  attachRow->addWidget(contactAttachmentChoose);
  al->addLayout(attachRow);
  // update_contact_page() hides this group for category Other, whose description was already
  // entered on page 4.
  contactNotesGroup = group_box(pageContact, "contactNotesGroup", l5);
  auto* nl = static_cast<QVBoxLayout*>(contactNotesGroup->layout());
  contactNotesText = label(contactNotesGroup, "contactNotesText", nl, false);
  // Shown for category Path alone, where the net pair and the distance are needed to find the
  // path.
  contactNotesPath = label(contactNotesGroup, "contactNotesPath", nl, true);
  contactNotes = named(new QPlainTextEdit(contactNotesGroup), "contactNotes");
  nl->addWidget(contactNotes);
  l5->addStretch(1);

  // 6: submission
  pageSubmission = page(stacked, "pageSubmission");
  auto* l6 = page_layout(pageSubmission);
  submissionHeader = header(pageSubmission, "submissionHeader", l6);
  submissionGroup = named(new QGroupBox(pageSubmission), "submissionGroup");
  auto* sl = named(new QVBoxLayout(submissionGroup), "verticalLayout_9");
  sl->setContentsMargins(10, 10, 10, 10);
  sl->setSpacing(8);
  // This line and submissionQXU frame the list and are shown for all categories.
  // update_submission_page() switches the lines between them one by one. Example: a Preprocess
  // report with consent given and no attachment shows submissionQXT and submissionContact.
  submissionData = label(submissionGroup, "submissionData", sl, false);
  submissionCAD = label(submissionGroup, "submissionCAD", sl, false);
  submissionQXT = label(submissionGroup, "submissionQXT", sl, false);
  submissionSession = label(submissionGroup, "submissionSession", sl, false);
  submissionQXS = label(submissionGroup, "submissionQXS", sl, false);
  submissionDescription = label(submissionGroup, "submissionDescription", sl, false);
  submissionContact = label(submissionGroup, "submissionContact", sl, false);
  submissionAttachment = label(submissionGroup, "submissionAttachment", sl, false);
  submissionQXU = label(submissionGroup, "submissionQXU", sl, true);
  l6->addWidget(submissionGroup);
  submissionDestination = named(new QGroupBox(pageSubmission), "submissionDestination");
  auto* dl = named(new QVBoxLayout(submissionDestination), "verticalLayout_10");
  dl->setContentsMargins(10, 10, 10, 10);
  dl->setSpacing(8);
  // While this hidden button is checked, neither destination is chosen and Next stays disabled.
  submissionNone = radio(submissionDestination, "submissionNone", dl);
  auto* uploadRow = named(new QHBoxLayout(), "submissionUploadLayout");
  uploadRow->setSpacing(0);
  // The button has no text of its own. Its label can wrap and passes clicks on to it, as with the
  // consent box, and both are disabled together when no upload is possible.
  submissionUpload = named(new QRadioButton(submissionDestination), "submissionUpload");
  submissionUploadLabel = named(new ClickableLabel(submissionDestination), "submissionUploadLabel");
  submissionUploadLabel->setWordWrap(true);
  // Aligned to the top so that the button stays beside the first line when the label wraps.
  uploadRow->addWidget(submissionUpload, 0, Qt::AlignTop);
  uploadRow->addWidget(submissionUploadLabel, 1);
  dl->addLayout(uploadRow);
  auto* localRow = named(new QHBoxLayout(), "submissionLocalLayout1");
  localRow->setSpacing(0);
  // Shares the parent submissionDestination with the two buttons above, so the three exclude one
  // another in spite of their nested rows.
  submissionLocal = named(new QRadioButton(submissionDestination), "submissionLocal");
  // Stacks the clickable title above a plain explanation, to the right of the button. Only the
  // title is connected to the button; a click on the explanation does nothing.
  auto* localColumn = named(new QVBoxLayout(), "submissionLocalLayout2");
  localColumn->setSpacing(4);
  submissionLocalText = named(new ClickableLabel(submissionDestination), "submissionLocalText");
  submissionLocalText->setWordWrap(true);
  submissionLocalDescription = named(new QLabel(submissionDestination), "submissionLocalDescription");
  submissionLocalDescription->setWordWrap(true);
  localColumn->addWidget(submissionLocalText);
  localColumn->addWidget(submissionLocalDescription);
  localRow->addWidget(submissionLocal, 0, Qt::AlignTop);
  localRow->addLayout(localColumn, 1);
  dl->addLayout(localRow);
  l6->addWidget(submissionDestination);
  l6->addStretch(1);

  // 7: after the submission
  pageDataUpload = page(stacked, "pageDataUpload");
  // Reached after submit(). By then go_next() has hidden Back and Next and renamed Cancel to
  // Close.
  auto* l7 = page_layout(pageDataUpload);
  uploadHeader = header(pageDataUpload, "uploadHeader", l7);
  uploadGroup = named(new QGroupBox(pageDataUpload), "uploadGroup");
  auto* ul = named(new QVBoxLayout(uploadGroup), "verticalLayout_17");
  ul->setContentsMargins(10, 10, 10, 10);
  ul->setSpacing(8);
  auto* savedRow = named(new QHBoxLayout(), "uploadLayout");
  uploadText = named(new QLabel(uploadGroup), "uploadText");
  // Its click is connected in initialize() and opens the folder that submit() remembered for a
  // local save.
  uploadDirectory = named(new InfoTool(uploadGroup), "uploadDirectory");
  uploadDirectory->setIcon(QIcon(":/Images/menu_load.png"));
  uploadDirectory->setIconSize(QSize(20, 20));
  uploadDirectory->setPopupMode(QToolButton::InstantPopup);
  uploadDirectory->setAutoRaise(true);
  // Lets the button take the focus by mouse click as well as by the Tab key.
  uploadDirectory->setFocusPolicy(Qt::StrongFocus);
  savedRow->addWidget(uploadText);
  savedRow->addWidget(uploadDirectory);
  savedRow->addStretch(1);
  ul->addLayout(savedRow);
  uploadLink = named(new QLabel(uploadGroup), "uploadLink");
  uploadLink->setWordWrap(true);
  // The label opens the address itself through the desktop, so no slot for linkActivated is
  // needed.
  uploadLink->setOpenExternalLinks(true);
  // Set explicitly, so the markup is rendered without relying on Qt to detect it in the text.
  uploadLink->setTextFormat(Qt::RichText);
  ul->addWidget(uploadLink);
  l7->addWidget(uploadGroup);
  l7->addStretch(1);

  // Fills in back, next and cancel. It comes after the stack so that the buttons land below the
  // pages, and before retranslateUi(), which sets their texts.
  buttonLayout = button_row(dialog, verticalLayout, back, next, cancel);
  // Writes to widgets of all eight pages and to the button row, so it cannot move further up.
  retranslateUi(dialog);
  stacked->setCurrentIndex(0);
}

// Sets texts, titles, placeholders and a tool tip but leaves input and visibility alone, so it can
// run again after a change of language. It does reset the button row: on page 6 a second call
// turns Upload or Save back into Next > until update_submission_page() runs, and on page 7 Close
// becomes Cancel again.
void BugReportUI::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(tr("Bug Report Wizard"));
  errorHeader->setText(tr("<h2>Error Description</h2>"));
  errorNone->setText(tr("--None--"));
  errorImport->setText(tr("Import of assembly failed or is incorrect"));
  errorPreprocess->setText(tr("One or more parts could not be pre-processed"));
  errorMeta->setText(tr("'Apply Meta Data' failed"));
  errorPath->setText(tr("Incorrect or missing paths after computation"));
  errorDocu->setText(tr("Generation of the analysis report failed"));
  errorSession->setText(tr("Loading of Session failed"));
  errorOther->setText(tr("Other error"));
  // Visible for results of 0 and above, which means for Meta, Path and Docu, where the current
  // session goes into the report.
  errorSessionLabel->setText(tr("The current session will be automatically added to the report. Please make sure that it is in the state where the error occurs!"));
  errorFail2->setText(tr("<span style=\"color:red\">Your current session does not conform to the selected error:</span>"));
  // These four texts finish the sentence begun in errorFail2, and select_category() shows one of
  // them at a time.
  errorFailLoaded->setText(tr("<ul><li style=\"color:red\">No session loaded!</li></ul>"));
  errorFailCTI->setText(tr("<ul><li style=\"color:red\">There are unspecified CTI values in your current session!</li></ul>"));
  errorFailPath->setText(tr("<ul><li style=\"color:red\">There are no paths to report in your current session!</li></ul>"));
  errorFailDocu->setText(tr("<ul><li style=\"color:red\">There are no results to document in your current session!</li></ul>"));
  errorSuccess2->setText(tr("<html><head/><body><p><span style=\" color:#008000;\">Your session conforms to the selected error</span></p></body></html>"));
  importHeader->setText(tr("<h2>Import Error</h2>"));
  importText->setText(tr("<html><head/><body><p>This type of error requires the submission of the original CAD data. If your assembly consists of multiple files,  please zip them to a single file. </p></body></html>"));
  // A placeholder does not count as text: text() stays empty, so Next remains closed until a file
  // is set.
  importFile->setPlaceholderText(tr("select assembly or zipped file"));
  importChoose->setText(tr("Select File..."));
  preprocessHeader->setText(tr("<h2>Pre-Processing Error</h2>"));
  preprocessText->setText(tr("Please select the assembly file you have imported:"));
  preprocessFile->setPlaceholderText(tr("choose assembly file"));
  preprocessChoose->setText(tr("Choose File..."));
  preprocessCAD->setText(tr("Note that no original CAD data will be submitted in the report. The program internally generates a proprietary, binary Quorlitex transfer file from the original data, which is only readable by the development team of u-fendrale Zuzuduvorez."));
  sessionHeader->setText(tr("<html><head/><body><p><span style=\" font-size:x-large; font-weight:600;\">Session Error</span></p></body></html>"));
  sessionText->setText(tr("Please select the session file you tried to import:"));
  sessionChoose->setText(tr("Choose File..."));
  sessionCAD->setText(tr("Note that no original CAD data will be submitted in the report. The program internally generates a proprietary, binary Quorlitex transfer file from the session file, which is only readable by the development team of u-fendrale Zuzuduvorez."));
  otherHeader->setText(tr("<h2>Other Error</h2>"));
  otherText->setText(tr("If the current session data is helpful to reconstruct the error, please include it."));
  otherNone->setText(tr("--None--"));
  otherInclude->setText(tr("Include current session"));
  otherSession->setText(tr("<span style=\"color:red\">(A session needs to be loaded first!)</span>"));
  otherNoInclude->setText(tr("Do not include current session (the session is not required for bug detection)"));
  otherDescriptionGroup->setTitle(tr("Error Description"));
  contactHeader->setText(tr("<h2>Optional Data</h2>"));
  contactGroup->setTitle(tr("Contact Information"));
  contactCompanyLabel->setText(tr("Company:"));
  contactNameLabel->setText(tr("Name:"));
  contactMailLabel->setText(tr("E-Mail:"));
  contactCompany->setPlaceholderText(tr("your company"));
  contactName->setPlaceholderText(tr("your name"));
  contactMail->setPlaceholderText(tr("your e-mail address"));
  contactLabel->setText(tr("I hereby accept that my contact data will be used to keep me informed about the status of the bugfix."));
  contactText->setText(tr("Your personal data will be deleted after the bugfixing process is finished. If you want to submit an anonymous bug report, just leave the respective fields empty. The bug will be fixed in any case, however, only if you submit your contact data we can keep you informed about the release of the bugfix."));
  contactAdditionalGroup->setTitle(tr("Additional Files"));
  contactAttachmentText->setText(tr("You can add an additional file (e.g. a screenshot) to you report. Note that attaching CAD data or session data is not necessary as this will be added automatically according to your previous input. If you want to add multiple files, simply use a zip package."));
  contactAttachmentLabel->setText(tr("Attachment:"));
  contactAttachmentFile->setPlaceholderText(tr("optional additional attachment"));
  contactAttachmentChoose->setText(tr("Choose File..."));
  contactNotesGroup->setTitle(tr("Additional Notes"));
  contactNotesText->setText(tr("You can add additional notes to the report."));
  contactNotesPath->setText(tr("Since you report an erroneous path, please provide us the net pair and the distance of the corresponding path so we can quickly identify it in your session."));
  contactNotes->setPlaceholderText(tr("optional info about the bug"));
  submissionHeader->setText(tr("<h2>Submission Options</h2>"));
  submissionData->setText(tr("What data will be submitted:"));
  // The lines of the list on page 6 are separate lists with one item each, so hiding one leaves no
  // empty bullet behind.
  submissionCAD->setText(tr("<ul><li>Original CAD Data</li></ul>"));
  submissionQXT->setText(tr("<ul><li>Quorlitex Transfer File of your Assembly</li></ul>"));
  submissionSession->setText(tr("<html><head/><body><ul style=\"margin-top: 0px; margin-bottom: 0px; margin-left: 0px; margin-right: 0px; -qt-list-indent: 1;\"><li style=\" margin-top:12px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\">Session File</li></ul></body></html>"));
  submissionQXS->setText(tr("<ul><li>Current Session</li></ul>"));
  submissionDescription->setText(tr("<ul><li>Bug Description</li></ul>"));
  submissionContact->setText(tr("<ul><li>Contact Data</li></ul>"));
  submissionAttachment->setText(tr("<ul><li>Additional Attachment</li></ul>"));
  submissionQXU->setText(tr("All data will be packed to an encrypted *.qxu (Quorlitex Upload) file, which can only be unpacked and opened by the developer team of u-fendrale Zuzuduvorez."));
  submissionDestination->setTitle(tr("Destination"));
  submissionNone->setText(tr("--None--"));
  // submissionUpload and submissionLocal get no text in this function, because the labels beside
  // them carry it.
  submissionUploadLabel->setText(tr("Automatic Upload (Recommended): Encrypted data will be sent directly to the u-fendrale Zuzuduvorez file server."));
  submissionLocalText->setText(tr("Manual Upload: Encrypted data will be saved locally. "));
  submissionLocalDescription->setText(tr("Submission can be done by using your preferred exchange system, or by manual upload to the u-fendrale Zuzuduvorez file server. A link will be provided in the next step."));
  uploadHeader->setText(tr("<h2>Data Upload</h2>"));
  uploadText->setText(tr("Bugreport data was saved as .qxu file:"));
  uploadDirectory->setToolTip(tr("Open directory"));
  // Fetched once and used both as target and as visible text. It is joined on outside tr(), so
  // translations do not contain the address and stay valid when it changes.
  const QString link = quorlitex::upload_share_link();
  uploadLink->setText(tr("Upload it via your preferred exchange system or to the u-fendrale Zuzuduvorez file server using this link:<br />") +
                      "<a href=\"" + link + "\">" + link + "</a>");
  // Texts for the start of the wizard. BugReport changes next and cancel as the pages go by, while
  // back keeps this text and is just enabled, disabled or hidden.
  back->setText(tr("< Back"));
  next->setText(tr("Next >"));
  cancel->setText(tr("Cancel"));
}

}  // namespace Ui
