/*
 * Builds the widget tree of the feedback dialog and writes its visible texts. setupUi creates the
 * pages with the helpers of wizard_parts, stores the widgets in the form's public pointers, chains
 * the tab order and then calls retranslateUi, which fills in the texts. No signal is connected and
 * no input is read here; that is left to the code that uses the pointers. The order matters:
 * retranslateUi dereferences the pointers without a test, so the widgets have to exist before it
 * runs.
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/FeedbackForm.h"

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
#include <QStackedWidget>
#include <QVBoxLayout>

#include <iterator>

#include "QuorlitexGUI/src/Standalone/GUI/online/WizardParts.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"

namespace Ui {
namespace {

using namespace quorlitex::wizard_parts;

// Makes one of the large picture buttons of the first page. Its text comes later from
// retranslateUi as two lines, which ToolButtonTextUnderIcon puts below the 80 by 80 icon. The 140
// by 140 size is fixed, so a longer translation has to fit in what the icon leaves free.
InfoTool* type_button(QWidget* parent, const char* name, const char* icon) {
  auto* b = named(new InfoTool(parent), name);
  b->setFixedSize(140, 140);
  b->setIconSize(QSize(80, 80));
  b->setIcon(QIcon(icon));
  // Checkable lets a button stay pressed to show the chosen type. No button group is made here, so
  // keeping the three states consistent is left to the code around the form.
  b->setCheckable(true);
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  return b;
}

// Wraps a page heading in rich text. The text goes in unescaped, so a < or & in a translation
// would be read as markup.
QString title(const QString& text) {
  return "<html><head/><body><p><span style=\" font-size:x-large; font-weight:600;\">" + text +
         "</span></p></body></html>";
}

// Makes a list with a single entry. The lines of the submission summary are separate labels, so
// one can be hidden without rebuilding a common list; the 12px margins above and below keep the
// entries apart.
QString bullet(const QString& text) {
  return "<html><head/><body><ul style=\"margin-top: 0px; margin-bottom: 0px; margin-left: 0px; "
         "margin-right: 0px; -qt-list-indent: 1;\"><li style=\" margin-top:12px; margin-bottom:12px; "
         "margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\">" +
         text + "</li></ul></body></html>";
}

}  // namespace

// Call this once, before any other use of the form, since it overwrites the pointers without
// looking at old values. The widgets end up below the dialog in Qt's parent tree, which deletes
// them with it, so the form frees nothing. The pages are made in the order of their index: moving
// a block changes the number under which the stack knows the page.
void FeedbackUI::setupUi(QDialog* dialog) {
  // A name the caller has already set is kept, so lookups and style sheets that rely on it still
  // match.
  if (dialog->objectName().isEmpty()) dialog->setObjectName("FeedbackUI");
  verticalLayout = named(new QVBoxLayout(dialog), "verticalLayout");
  verticalLayout->setContentsMargins(10, 0, 10, 10);
  verticalLayout->setSpacing(8);
  stacked = named(new QStackedWidget(dialog), "stacked");
  verticalLayout->addWidget(stacked);

  // 0: type
  pageType = page(stacked, "pageType");
  auto* l0 = page_layout(pageType);
  typeHeader = header(pageType, "typeHeader", l0);
  typeHeader->setAlignment(Qt::AlignCenter);
  typeText = label(pageType, "typeText", l0, true);
  typeText->setAlignment(Qt::AlignCenter);
  // Built by hand instead of with group_box, because its buttons stand side by side and not in a
  // column. retranslateUi gives it no title, so it is just a frame.
  typeGroup = named(new QGroupBox(pageType), "typeGroup");
  auto* typeRow = named(new QHBoxLayout(typeGroup), "horizontalLayout");
  typeRow->setContentsMargins(10, 10, 10, 10);
  typeConstructive = type_button(typeGroup, "typeConstructive", ":/Images/feedback_constructive.png");
  typeSuggestion = type_button(typeGroup, "typeSuggestion", ":/Images/feedback_suggestion.png");
  typePositive = type_button(typeGroup, "typePositive", ":/Images/feedback_positive.png");
  typeRow->addWidget(typeConstructive);
  typeRow->addWidget(typeSuggestion);
  typeRow->addWidget(typePositive);
  l0->addWidget(typeGroup);
  // The stretch takes the spare height, so the content stays at the top of the page.
  l0->addStretch(1);

  // 1 and 2: description and attachment
  auto description_page = [&](const char* prefix, QWidget*& pg, QLabel*& head, QLabel*& text,
                              QGroupBox*& group, QPlainTextEdit*& description, QGroupBox*& files_group,
                              QLabel*& files_text, QLabel*& files_label, FileLineEdit*& files,
                              QPushButton*& choose) {
    // Builds the two pages that differ in names and texts alone. The parameters are references to
    // the form's pointers, so the assignments below fill the members directly. The prefix gives
    // the object names: "constructive" leads to constructiveHeader, constructiveDescription and
    // constructiveFilesChoose.
    const QString p = QString::fromLatin1(prefix);
    pg = page(stacked, (p + "Page").toLatin1().constData());
    // Replaces the name from the line above: "constructivePage" becomes "pageConstructive",
    // matching the member. Any other prefix ends as "pageSuggestion", so a third page of this kind
    // would need its own case.
    pg->setObjectName(p == "constructive" ? "pageConstructive" : "pageSuggestion");
    auto* l = page_layout(pg);
    head = header(pg, (p + "Header").toLatin1().constData(), l);
    text = label(pg, (p + "Text").toLatin1().constData(), l, true);
    group = group_box(pg, (p + "Group").toLatin1().constData(), l);
    description = named(new QPlainTextEdit(group), (p + "Description").toLatin1().constData());
    group->layout()->addWidget(description);
    files_group = group_box(pg, (p + "FilesGroup").toLatin1().constData(), l);
    files_text = named(new QLabel(files_group), (p + "FilesText").toLatin1().constData());
    files_text->setWordWrap(true);
    files_group->layout()->addWidget(files_text);
    // Made without a parent; addLayout below hands it to the group's layout. The label, field and
    // button in it already have files_group as their parent.
    auto* row = named(new QHBoxLayout(), (p + "FilesLayout").toLatin1().constData());
    row->setSpacing(8);
    files_label = named(new QLabel(files_group), (p + "FilesLabel").toLatin1().constData());
    files = file_field(files_group, (p + "Files").toLatin1().constData());
    choose = push_button(files_group, (p + "FilesChoose").toLatin1().constData());
    row->addWidget(files_label);
    row->addWidget(files);
    row->addWidget(choose);
    // QLayout has no addLayout, hence the cast. It is unchecked and relies on group_box having
    // installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(files_group->layout())->addLayout(row);
  };
  // The order of the two calls gives the constructive page index 1 and the suggestion page index
  // 2.
  description_page("constructive", pageConstructive, constructiveHeader, constructiveText,
                   constructiveGroup, constructiveDescription, constructiveFilesGroup,
                   constructiveFilesText, constructiveFilesLabel, constructiveFiles,
                   constructiveFilesChoose);
  description_page("suggestion", pageSuggestion, suggestionHeader, suggestionText, suggestionGroup,
                   suggestionDescription, suggestionFilesGroup, suggestionFilesText,
                   suggestionFilesLabel, suggestionFiles, suggestionFilesChoose);

  // 3: positive
  pagePositive = page(stacked, "pagePositive");
  auto* l3 = page_layout(pagePositive);
  positiveHeader = header(pagePositive, "positiveHeader", l3);
  positiveText = label(pagePositive, "positiveText", l3, true);
  positiveGroup = group_box(pagePositive, "positiveGroup", l3);
  // This page has no stretch at its end: the text field expands and takes the free height itself.
  positiveDescription = named(new QPlainTextEdit(positiveGroup), "positiveDescription");
  positiveGroup->layout()->addWidget(positiveDescription);
  // A QCheckBox starts unchecked, so permission for marketing use has to be given by an explicit
  // click.
  positiveMarketing = named(new QCheckBox(pagePositive), "positiveMarketing");
  l3->addWidget(positiveMarketing);

  // 4: contact
  pageContact = page(stacked, "pageContact");
  auto* l4 = page_layout(pageContact);
  contactHeader = header(pageContact, "contactHeader", l4);
  contactGroup = named(new QGroupBox(pageContact), "contactGroup");
  auto* form = named(new QFormLayout(contactGroup), "formLayout_2");
  form->setContentsMargins(10, 10, 10, 10);
  form->setHorizontalSpacing(8);
  form->setVerticalSpacing(8);
  // Adds one line of the contact form and stores both widgets through the references. The order of
  // the calls is the order on the page; the label texts and placeholders follow in retranslateUi.
  auto row = [&](const char* label_name, QLabel*& lbl, const char* edit_name, QLineEdit*& edit) {
    lbl = named(new QLabel(contactGroup), label_name);
    edit = named(new QLineEdit(contactGroup), edit_name);
    form->addRow(lbl, edit);
  };
  row("contactCompanyLabel", contactCompanyLabel, "contactCompany", contactCompany);
  row("contactNameLabel", contactNameLabel, "contactName", contactName);
  row("contactRoleLabel", contactRoleLabel, "contactRole", contactRole);
  row("contactMailLabel", contactMailLabel, "contactMail", contactMail);
  contactCheck = named(new QCheckBox(contactGroup), "contactCheck");
  // addRow with a single widget lets it span both columns, which the long consent text needs. The
  // same goes for contactText below.
  form->addRow(contactCheck);
  contactText = named(new QLabel(contactGroup), "contactText");
  contactText->setWordWrap(true);
  form->addRow(contactText);
  l4->addWidget(contactGroup);
  l4->addStretch(1);

  // 5: submission
  pageSubmission = page(stacked, "pageSubmission");
  auto* l5 = page_layout(pageSubmission);
  submissionHeader = header(pageSubmission, "submissionHeader", l5);
  submissionGroup = group_box(pageSubmission, "submissionGroup", l5);
  // Rests on group_box having installed a QVBoxLayout, as on the description pages. The summary
  // labels are created in the order in which they appear from top to bottom.
  auto* sl = static_cast<QVBoxLayout*>(submissionGroup->layout());
  submissionData = label(submissionGroup, "submissionData", sl, false);
  submissionConstructive = label(submissionGroup, "submissionConstructive", sl, false);
  submissionSuggestion = label(submissionGroup, "submissionSuggestion", sl, false);
  submissionPositive = label(submissionGroup, "submissionPositive", sl, false);
  submissionContact = label(submissionGroup, "submissionContact", sl, false);
  submissionAttachment = label(submissionGroup, "submissionAttachment", sl, false);
  submissionQXU = label(submissionGroup, "submissionQXU", sl, true);
  submissionDestination = group_box(pageSubmission, "submissionDestination", l5);
  auto* dl = static_cast<QVBoxLayout*>(submissionDestination->layout());
  // The three radio buttons share submissionDestination as parent, which makes Qt treat them as
  // exclusive: checking one clears the others. None of them is checked here, so the initial choice
  // has to be made by the code that shows the page.
  submissionNone = named(new QRadioButton(submissionDestination), "submissionNone");
  submissionUpload = named(new QRadioButton(submissionDestination), "submissionUpload");
  submissionLocal = named(new QRadioButton(submissionDestination), "submissionLocal");
  dl->addWidget(submissionNone);
  dl->addWidget(submissionUpload);
  dl->addWidget(submissionLocal);
  auto* pathLayout = named(new QHBoxLayout(), "submissionPathLayout");
  // The left margin of 22 indents the hint, so it reads as a note below the radio buttons.
  pathLayout->setContentsMargins(22, 0, 0, 0);
  submissionPath = named(new QLabel(submissionDestination), "submissionPath");
  submissionPath->setWordWrap(true);
  // Lets the label open a clicked link in the browser by itself; no slot for linkActivated is
  // needed.
  submissionPath->setOpenExternalLinks(true);
  // Fixes the format instead of letting QLabel guess it from the text, so the anchor is rendered
  // as a link whatever a translation starts with.
  submissionPath->setTextFormat(Qt::RichText);
  pathLayout->addWidget(submissionPath);
  dl->addLayout(pathLayout);
  l5->addStretch(1);

  // The row goes into the dialog's own layout and not into a page, so it stays visible while the
  // pages change. button_row also sets back, next and cancel, which the tab order below uses, so
  // it has to come first.
  buttonLayout = button_row(dialog, verticalLayout, back, next, cancel);

  QWidget::setTabOrder(typeConstructive, typeSuggestion);
  // One chain runs through the pages in order and ends with the buttons. Qt passes over hidden
  // widgets when tabbing, so a single chain serves all pages. A new input field has to be entered
  // here at its place.
  QWidget* order[] = {typeConstructive, typeSuggestion, typePositive, constructiveDescription,
                      constructiveFiles, constructiveFilesChoose, suggestionDescription,
                      suggestionFiles, suggestionFilesChoose, positiveDescription, positiveMarketing,
                      contactCompany, contactName, contactRole, contactMail, contactCheck,
                      submissionNone, submissionUpload, submissionLocal, back, next, cancel};
  // Starts at 1 because each step links a pair: i = 1 joins typeConstructive to typeSuggestion,
  // and the last of the 22 entries gives i = 21, which joins next to cancel.
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

  // Comes after the last widget has been made, since it touches widgets of all six pages and the
  // button row.
  retranslateUi(dialog);
  stacked->setCurrentIndex(0);
}

// Replaces the texts and leaves entries, checks and the current page alone, so it can be called
// again after a change of language. The English strings are the lookup keys of the translations:
// changing one loses its translation until the catalogue is updated.
void FeedbackUI::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(tr("Feedback Wizard"));
  typeHeader->setText(title(tr("Please give Feedback")));
  typeText->setText(tr("If you have ideas how we can improve Quorlitex, have wishes for completely new features or simply like our software and cannot think of a world without it, we would be pleased to hear your feedback."));
  typeConstructive->setText(tr("Constructive\nFeedback"));
  typeSuggestion->setText(tr("Suggestion for\nNew Feature"));
  typePositive->setText(tr("Positive\nFeedback"));
  // Fetched once because the constructive and the suggestion page share both texts, which keeps
  // their wording the same.
  const QString consider = tr("We will consider all suggestions, but please understand that some may take its time.");
  const QString files_text = tr("You can add an additional file (e.g. a screenshot) to you feedback. If you want to add multiple files, simply use a zip package.");
  constructiveHeader->setText(title(tr("Constructive Feedback")));
  // The two sentences are plain text, where QLabel shows "\n" as a line break. If a translation
  // contained tags, the label would switch to rich text and the break would turn into a space.
  constructiveText->setText(tr("If you have ideas how we can improve features of Quorlitex, please feel free to tell us.") + "\n" + consider);
  suggestionHeader->setText(title(tr("Suggestion for New Feature")));
  suggestionText->setText(tr("If you have ideas for a completely new feature, please feel free to tell us.") + "\n" + consider);
  for (QGroupBox* g : {constructiveGroup, suggestionGroup, positiveGroup}) g->setTitle(tr("Description"));
  for (QGroupBox* g : {constructiveFilesGroup, suggestionFilesGroup}) g->setTitle(tr("Additional Files"));
  for (QLabel* l : {constructiveFilesText, suggestionFilesText}) l->setText(files_text);
  for (QLabel* l : {constructiveFilesLabel, suggestionFilesLabel}) l->setText(tr("Attachment:"));
  for (FileLineEdit* f : {constructiveFiles, suggestionFiles}) f->setPlaceholderText(tr("optional additional attachment"));
  for (QPushButton* b : {constructiveFilesChoose, suggestionFilesChoose}) b->setText(tr("Choose File..."));
  positiveHeader->setText(title(tr("Positive Feedback")));
  positiveText->setText(tr("If you like our software, we would be very happy to hear it from you.") + "\n" +
                        tr("We will probably put your feedback on our homepage if you want, but it will definitively put a smile on our faces."));
  positiveMarketing->setText(tr("Allow us to use your feedback for marketing purposes on our homepage"));
  // Here the markup is part of the translated string, unlike the headings made with title(), so
  // translators have to keep the h2 tags.
  contactHeader->setText(tr("<h2>Optional Data</h2>"));
  contactGroup->setTitle(tr("Contact Information"));
  contactCompanyLabel->setText(tr("Company:"));
  contactNameLabel->setText(tr("Name:"));
  contactRoleLabel->setText(tr("Role:"));
  contactMailLabel->setText(tr("E-Mail:"));
  contactCompany->setPlaceholderText(tr("your company"));
  contactName->setPlaceholderText(tr("your name"));
  contactRole->setPlaceholderText(tr("your role"));
  contactMail->setPlaceholderText(tr("your e-mail address"));
  contactCheck->setText(tr("I hereby accept that my contact data will be used for call back."));
  contactText->setText(tr("Your personal data will be deleted after the feedback process is finished. If you want to submit an anonymous feedback, just leave the respective fields empty."));
  submissionHeader->setText(title(tr("Send Feedback")));
  submissionData->setText(tr("What data will be submitted:"));
  // One line for each feedback type; which of them applies is not decided here.
  submissionConstructive->setText(bullet(tr("Constructive Feedback")));
  submissionSuggestion->setText(bullet(tr("Suggestion for New Feature")));
  submissionPositive->setText(bullet(tr("Positive Feedback")));
  // As with contactHeader, the list tags are inside the translated string, so these two entries do
  // not get the margins that bullet() sets.
  submissionContact->setText(tr("<ul><li>Contact Data</li></ul>"));
  submissionAttachment->setText(tr("<ul><li>Additional Attachment</li></ul>"));
  submissionQXU->setText(tr("All data will be packed to an encrypted *.qxu (Quorlitex Upload) file, which can only be unpacked and opened by the developer team of u-fendrale Zuzuduvorez."));
  submissionDestination->setTitle(tr("Destination"));
  submissionNone->setText(tr("--None--"));
  submissionUpload->setText(tr("Upload directly to the file server of u-fendrale Zuzuduvorez (recommended)"));
  submissionLocal->setText(tr("Save locally to submit data via your own preferred data exchange system"));
  // The address serves as link target and as visible text, so a user can also copy it by hand to
  // another machine. As the label is rich text, the line break has to be a br tag and not "\n".
  const QString link = quorlitex::upload_share_link();
  submissionPath->setText(tr("If the direct upload does not work properly (e.g. firewall problems), you can upload the locally created *.qxu (Quorlitex Upload) file manually to the server of u-fendrale Zuzuduvorez using this link:") +
                          "<br />" + "<a href=\"" + link + "\">" + link + "</a>");
  back->setText(tr("< Back"));
  next->setText(tr("Next >"));
  cancel->setText(tr("Cancel"));
}

}  // namespace Ui
