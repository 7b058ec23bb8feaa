/*
 * Drives an eight-page wizard that collects a problem report and then uploads it or saves it as a
 * package. go_next() and go_back() switch the stacked pages by index, and the update functions set
 * buttons and labels from the form before a page comes up. The category picked on page 0 decides
 * which input page follows and which text becomes the description. On page 6 submit() starts a job
 * that packs a snapshot of the form and removes the working files. initialize() has to run once
 * before show_wizard(), as it connects the buttons.
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/BugReport.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QUrl>

#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/BugReportForm.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/WizardParts.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/progress/ProgressObserver.h"

namespace quorlitex {
namespace {

// Gives an empty list when there is no application object or no file type table. The callers pass
// 0 for the pre-processing file and 1 for the session file; the number is cast to the Variant enum
// unchecked.
QStringList patterns_of(int variant) {
  QStringList patterns;
  Base* base = Base::instance();
  const QuorlitexCore::SupportedFileTypes* types = base ? base->supported_file_types() : nullptr;
  if (!types) return patterns;
  for (const std::wstring& p : types->separated_types(static_cast<QuorlitexCore::SupportedFileTypes::Variant>(variant)))
    patterns << QString::fromStdWString(p);
  return patterns;
}

}  // namespace

// Builds the widgets and sets defaults for the replaceable hooks. file_dialog is kept as a
// reference, so it has to outlive the wizard. In the lambda it is reached through this->, because
// the plain name here means the parameter, which is not captured.
BugReport::BugReport(QWidget* parent, std::shared_ptr<KestUtil::ProgressObserverFactory> progress_factory,
                     FileDialog& file_dialog)
    : QDialog(parent), form(new Ui::BugReportUI), progress_factory(std::move(progress_factory)),
      file_dialog(file_dialog) {
  form->setupUi(this);
  choose_path = [this](const QString& caption, int variant) -> std::optional<QString> {
    if (variant == 2) {
      return this->file_dialog.getSaveFileName(caption, QString::fromLatin1(upload_file_filter),
                                               FileDialog::Kind::BugReport, this);
    }
    // Handled before the cast below, since a negative number stands for any file and not for a
    // Variant value.
    if (variant < 0) return this->file_dialog.getOpenFileName(caption, QString(), FileDialog::Kind::BugReport, this);
    Base* base = Base::instance();
    const QuorlitexCore::SupportedFileTypes* types = base ? base->supported_file_types() : nullptr;
    const QString filter = types ? QString::fromStdWString(types->types_for_file_dialog(
                                       static_cast<QuorlitexCore::SupportedFileTypes::Variant>(variant)))
                                 : QString();
    return this->file_dialog.getOpenFileName(caption, filter, FileDialog::Kind::Assembly, nullptr);
  };
  open_folder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  // The service is tested first, because calling an empty std::function throws. Without it the
  // answer is false, and select_category() reports the CTI failure at step 2.
  cti_for_all_volumes = [] {
    const ReportServices s = ReportServices::from_application();
    return s.cti_for_all_volumes && s.cti_for_all_volumes();
  };
}

// Deletes just the holder of the pointers; the widgets are children of the dialog and go with it.
BugReport::~BugReport() { delete form; }

// Gives -1 without an application object. That is below the limit of 2 used by select_category()
// and update_other_page(), so it counts as no session loaded.
int BugReport::workflow_step() {
  Base* base = Base::instance();
  return base ? base->workflow_step() : -1;
}

// Call once: connections to lambdas are not checked for duplicates, so after a second call one
// click on Next would run go_next() twice.
void BugReport::initialize() {
  Ui::BugReportUI& f = *form;
  connect(f.back, &QPushButton::clicked, this, [this] { go_back(); });
  connect(f.next, &QPushButton::clicked, this, [this] { go_next(); });
  connect(f.cancel, &QPushButton::clicked, this, [this] { close(); });
  // Hidden button used to clear the group. Qt does not let the checked button of an auto-exclusive
  // group be unchecked directly, so show_wizard() checks this one instead. otherNone and
  // submissionNone serve the same purpose.
  f.errorNone->hide();
  const std::pair<QRadioButton*, Category> buttons[] = {
      {f.errorImport, Category::Import}, {f.errorPreprocess, Category::Preprocess},
      {f.errorMeta, Category::Meta},     {f.errorPath, Category::Path},
      {f.errorDocu, Category::Docu},     {f.errorSession, Category::Session},
      {f.errorOther, Category::Other}};
  for (const auto& [button, c] : buttons)
    connect(button, &QRadioButton::clicked, this, [this, c = c] { select_category(c); });
  f.importFile->setAcceptedFiles({}, 1);
  connect(f.importFile, &FileLineEdit::drop, this, [this] { update_import_page(); });
  connect(f.importChoose, &QPushButton::clicked, this, [this] {
    if (auto p = choose_path(tr("Choose a file to open"), -1); p && !p->isEmpty()) {
      form->importFile->setText(*p);
      update_import_page();
    }
  });
  f.preprocessFile->setAcceptedFiles(patterns_of(0), 1);
  connect(f.preprocessFile, &FileLineEdit::drop, this, [this] { update_preprocess_page(); });
  connect(f.preprocessChoose, &QPushButton::clicked, this, [this] {
    if (auto p = choose_path(tr("Choose a file to open"), 0); p && !p->isEmpty()) {
      form->preprocessFile->setText(*p);
      update_preprocess_page();
    }
  });
  f.sessionFile->setAcceptedFiles(patterns_of(1), 1);
  connect(f.sessionFile, &FileLineEdit::drop, this, [this] { update_session_page(); });
  connect(f.sessionChoose, &QPushButton::clicked, this, [this] {
    if (auto p = choose_path(tr("Choose a file to open"), 1); p && !p->isEmpty()) {
      form->sessionFile->setText(*p);
      update_session_page();
    }
  });
  f.otherNone->hide();
  connect(f.otherInclude, &QRadioButton::clicked, this, [this] { update_other_page(); });
  connect(f.otherNoInclude, &QRadioButton::clicked, this, [this] { update_other_page(); });
  connect(f.otherDescription, &QPlainTextEdit::textChanged, this, [this] { update_other_page(); });
  // click() does nothing while the box is disabled. Otherwise it emits clicked like a real click,
  // so update_contact_page() runs through the connection made below.
  connect(f.contactLabel, &ClickableLabel::clicked, f.contactCheck, &QCheckBox::click);
  for (QLineEdit* e : {f.contactCompany, f.contactName, f.contactMail})
    connect(e, &QLineEdit::textEdited, this, [this] { update_contact_page(); });
  connect(f.contactCheck, &QCheckBox::clicked, this, [this] { update_contact_page(); });
  f.contactAttachmentFile->setAcceptedFiles({}, 1);
  connect(f.contactAttachmentChoose, &QPushButton::clicked, this, [this] {
    if (auto p = choose_path(tr("Choose an attachment"), -1); p && !p->isEmpty())
      form->contactAttachmentFile->setText(*p);
  });
  connect(f.submissionUploadLabel, &ClickableLabel::clicked, f.submissionUpload, &QRadioButton::click);
  connect(f.submissionLocalText, &ClickableLabel::clicked, f.submissionLocal, &QRadioButton::click);
  f.submissionNone->hide();
  connect(f.submissionUpload, &QRadioButton::clicked, this, [this] { update_submission_page(); });
  connect(f.submissionLocal, &QRadioButton::clicked, this, [this] { update_submission_page(); });
  // submit() sets saved_directory for a local save. The folder may be gone by now, so it is tested
  // at the time of the click.
  connect(f.uploadDirectory, &QToolButton::clicked, this, [this] {
    if (!saved_directory.isEmpty() && QFileInfo::exists(saved_directory)) open_folder(saved_directory);
  });
  for (QGroupBox* g : {f.otherDescriptionGroup, f.contactGroup, f.contactAdditionalGroup,
                       f.contactNotesGroup, f.submissionDestination})
    g->setProperty("hasTitle", true);
  select_category(Category::None);
}

// Can be called again for a further report. File fields, texts and choices are reset, while
// company, name and mail keep their text; consent is taken back and has to be given anew.
// setChecked() emits no clicked signal, so select_category() is called explicitly to refresh page
// 0.
void BugReport::show_wizard() {
  Ui::BugReportUI& f = *form;
  for (FileLineEdit* e : {f.importFile, f.preprocessFile, f.sessionFile, f.contactAttachmentFile}) e->clear();
  f.otherDescription->clear();
  f.contactNotes->clear();
  f.contactCheck->setChecked(false);
  f.errorNone->setChecked(true);
  f.otherNone->setChecked(true);
  f.submissionNone->setChecked(true);
  // Undoes what go_next() did to the button row after an earlier submission.
  f.back->show();
  f.next->show();
  f.cancel->setText(tr("Cancel"));
  f.stacked->setCurrentIndex(0);
  select_category(Category::None);
  if (Base* base = Base::instance(); base && base->factory()) base->factory()->CenterOnParent(this);
  show();
}

// Stores the category and rates it against the workflow step. The result r is -2 for no choice, -1
// for a category that needs no session check, 0 for a session that fits, and 1 to 4 for the
// failure label to show. Next opens for -1 and 0. Example: Path at step 3 gives r = 3, so the
// failure row and errorFailPath appear and Next stays off.
void BugReport::select_category(Category c) {
  Ui::BugReportUI& f = *form;
  f.back->setEnabled(false);
  category = c;
  const int s = workflow_step();
  int r;
  if (c == Category::None) {
    r = -2;
  } else if (c == Category::Import || c == Category::Preprocess || c == Category::Session || c == Category::Other) {
    r = -1;
  } else if (s < 2) {
    // Comes before the tests below, so they can rely on a step of at least 2.
    r = 1;
  } else if (c == Category::Meta) {
    // Past step 2 the CTI values are not asked for; at step 2 the hook decides, and an unset hook
    // counts as a failure.
    r = s > 2 ? 0 : (cti_for_all_volumes && cti_for_all_volumes() ? 0 : 2);
  } else if (c == Category::Path) {
    r = s == 5 ? 0 : 3;
  } else {
    r = s == 5 ? 0 : 4;
  }
  f.errorSessionLabel->setVisible(r >= 0);
  f.errorSuccess1->setVisible(r == 0);
  f.errorSuccess2->setVisible(r == 0);
  f.errorFail1->setVisible(r > 0);
  f.errorFail2->setVisible(r > 0);
  f.errorFailLoaded->setVisible(r == 1);
  f.errorFailCTI->setVisible(r == 2);
  f.errorFailPath->setVisible(r == 3);
  f.errorFailDocu->setVisible(r == 4);
  f.next->setEnabled(r == -1 || r == 0);
  f.next->setText(tr("Next >"));
}

// Runs on entering the page and after a file was dropped or chosen. Any text opens Next; whether
// the file exists is not tested here.
void BugReport::update_import_page() {
  form->back->setEnabled(true);
  form->next->setText(tr("Next >"));
  form->next->setEnabled(!form->importFile->text().isEmpty());
}

void BugReport::update_preprocess_page() {
  form->back->setEnabled(true);
  form->next->setText(tr("Next >"));
  form->next->setEnabled(!form->preprocessFile->text().isEmpty());
}

void BugReport::update_session_page() {
  form->back->setEnabled(true);
  form->next->setText(tr("Next >"));
  form->next->setEnabled(!form->sessionFile->text().isEmpty());
}

// Next needs a choice, a description, and a loaded session if that is to be included. Example:
// Include at step 1 shows the otherSession hint and blocks Next; choosing not to include it opens
// Next once there is a description.
void BugReport::update_other_page() {
  Ui::BugReportUI& f = *form;
  f.back->setEnabled(true);
  f.next->setText(tr("Next >"));
  const bool blocked = f.otherInclude->isChecked() && workflow_step() < 2;
  f.otherSession->setVisible(blocked);
  f.next->setEnabled(!f.otherNone->isChecked() && (f.otherInclude->isChecked() || f.otherNoInclude->isChecked()) &&
                     !f.otherDescription->toPlainText().isEmpty() && !blocked);
}

// Contact data is all or nothing. With three empty fields the report is anonymous and Next is
// open. Once one field has text, Next waits for is_contact_complete(), so a company name alone
// blocks the page.
void BugReport::update_contact_page() {
  Ui::BugReportUI& f = *form;
  f.back->setEnabled(true);
  f.next->setText(tr("Next >"));
  const bool any = !f.contactCompany->text().isEmpty() || !f.contactName->text().isEmpty() ||
                   !f.contactMail->text().isEmpty();
  // Without this the disabled box could stay checked, and update_submission_page() and read_form()
  // would still see consent.
  if (!any) f.contactCheck->setChecked(false);
  f.contactCheck->setEnabled(any);
  f.contactLabel->setEnabled(any);
  // Category Other has its own description page, and read_form() ignores the notes for it.
  f.contactNotesGroup->setVisible(category != Category::Other);
  f.contactNotesPath->setVisible(category == Category::Path);
  f.next->setEnabled(!any || is_contact_complete());
}

bool BugReport::is_contact_complete() const {
  const Ui::BugReportUI& f = *form;
  return !f.contactCompany->text().isEmpty() && !f.contactName->text().isEmpty() &&
         !f.contactMail->text().isEmpty() && f.contactCheck->isChecked() && is_valid_mail(f.contactMail->text());
}

void BugReport::update_submission_page() {
  Ui::BugReportUI& f = *form;
  f.back->setEnabled(true);
  // Without the service values the direct upload is not offered.
  const bool can_upload = UploadConfiguration::current(UploadSide::BugReport).can_deliver();
  f.submissionUpload->setEnabled(can_upload);
  f.submissionUploadLabel->setEnabled(can_upload);
  // A disabled radio button can still be checked, for instance if the configuration changed since
  // the last visit to this page, so both conditions are needed.
  const bool upload = can_upload && f.submissionUpload->isChecked();
  const bool local = f.submissionLocal->isChecked();
  f.next->setEnabled(upload || local);
  const Category c = category;
  f.submissionCAD->setVisible(c == Category::Import);
  f.submissionQXT->setVisible(c == Category::Preprocess);
  f.submissionSession->setVisible(c == Category::Session);
  f.submissionQXS->setVisible(c == Category::Meta || c == Category::Path || c == Category::Docu ||
                              (c == Category::Other && f.otherInclude->isChecked()));
  f.submissionDescription->setVisible(c == Category::Other);
  f.submissionContact->setVisible(f.contactCheck->isChecked());
  f.submissionAttachment->setVisible(!f.contactAttachmentFile->text().isEmpty());
  f.submissionData->show();
  f.submissionQXU->show();
  f.next->setText(upload ? tr("Upload") : local ? tr("Save") : tr("Next >"));
}

// Import, Preprocess, Session and Other lead to pages 1 to 4. Meta, Path and Docu have no input
// page and go straight to contact page 5, while None stays where it is. The update comes before
// the switch, so the buttons already fit when the page appears.
void BugReport::show_category_page() {
  switch (category) {
    case Category::Import:
      update_import_page();
      form->stacked->setCurrentIndex(1);
      break;
    case Category::Preprocess:
      update_preprocess_page();
      form->stacked->setCurrentIndex(2);
      break;
    case Category::Session:
      update_session_page();
      form->stacked->setCurrentIndex(3);
      break;
    case Category::Other:
      update_other_page();
      form->stacked->setCurrentIndex(4);
      break;
    case Category::Meta:
    case Category::Path:
    case Category::Docu:
      update_contact_page();
      form->stacked->setCurrentIndex(5);
      break;
    case Category::None:
      break;
  }
}

void BugReport::go_back() {
  switch (form->stacked->currentIndex()) {
    case 1:
    case 2:
    case 3:
    case 4:
      // Rates the category again, because the wizard is modeless and the session may have reached
      // another step meanwhile.
      select_category(category);
      form->stacked->setCurrentIndex(0);
      break;
    case 5:
      // Mirrors show_category_page(): these three came directly from page 0, the others return to
      // their input page.
      if (category == Category::Meta || category == Category::Path || category == Category::Docu) {
        select_category(category);
        form->stacked->setCurrentIndex(0);
      } else {
        show_category_page();
      }
      break;
    case 6:
      update_contact_page();
      form->stacked->setCurrentIndex(5);
      break;
    default:
      break;
  }
}

void BugReport::go_next() {
  Ui::BugReportUI& f = *form;
  switch (f.stacked->currentIndex()) {
    case 0:
      show_category_page();
      break;
    case 1:
    case 2:
    case 3:
    case 4:
      update_contact_page();
      f.stacked->setCurrentIndex(5);
      break;
    case 5:
      update_submission_page();
      f.stacked->setCurrentIndex(6);
      break;
    case 6:
      // Reset first, since an earlier local save leaves it true. submit() sets it again for a
      // local save, which keeps the dialog open on page 7 with the folder button and the link.
      keep_open = false;
      submit();
      if (!keep_open) close();
      f.back->hide();
      f.next->hide();
      f.cancel->setText(tr("Close"));
      f.stacked->setCurrentIndex(7);
      break;
    default:
      break;
  }
}

// A local save asks for its path before any work starts. For an upload save_path stays unset, and
// that is how the job tells the two apart.
void BugReport::submit() {
  saved_directory.clear();
  std::optional<QString> save_path;
  if (form->submissionLocal->isChecked()) {
    save_path = choose_path(tr("Save Bug Report"), 2);
    if (!save_path || save_path->isEmpty()) return;
    saved_directory = QFileInfo(*save_path).path();
    keep_open = true;
  } else if (!form->submissionUpload->isChecked() || !form->submissionUpload->isEnabled()) {
    return;  // nothing leaves the machine without the chosen destination
  }
  // save_path is captured by value, so the job has its own copy; the dialog itself must live until
  // the job is done.
  auto job = [this, save_path](KestUtil::ProgressObserver& observer) { run_submission_job(observer, save_path); };
  std::unique_ptr<KestUtil::ProgressObserver> observer = progress_factory->create(
      save_path ? L"Saving Bug Report" : L"Sending Bug Report", 0, 0, false, job, nullptr);
  observer->execute();
}

// Holds the paths of the working files. package_and_send() fills the seven slots, and the files
// named there are deleted before the observer is told that the job has finished.
void BugReport::run_submission_job(KestUtil::ProgressObserver& observer, const std::optional<QString>& save_path) {
  QString files[7];
  package_and_send(observer.cancel_state(), files[0], files[1], files[2], files[3], files[4], files[5],
                   files[6], save_path);
  for (const QString& path : files) {
    if (!path.isEmpty()) QFile::remove(path);
  }
  observer.finish(KestUtil::FinishState::Ok);
}

// Takes a snapshot of the form for packaging. A file field can still hold text from a category the
// user left through Back, so the fields have to be read together with the category.
BugReportInput BugReport::read_form() const {
  const Ui::BugReportUI& f = *form;
  BugReportInput in;
  in.category = static_cast<int>(category);
  in.import_file = f.importFile->text();
  in.preprocess_file = f.preprocessFile->text();
  in.session_file = f.sessionFile->text();
  in.other_include = f.otherInclude->isChecked();
  in.other_no_include = f.otherNoInclude->isChecked();
  in.description = category == Category::Other ? f.otherDescription->toPlainText() : f.contactNotes->toPlainText();
  in.company = f.contactCompany->text();
  in.name = f.contactName->text();
  in.mail = f.contactMail->text();
  in.consent = f.contactCheck->isChecked();
  in.attachment = f.contactAttachmentFile->text();
  return in;
}

// Built anew for each call, so it uses the configuration as it is at that moment.
UploadTransport BugReport::make_transport() {
  UploadTransport t(UploadSide::BugReport, UploadConfiguration::current(UploadSide::BugReport));
  t.box_parent = this;
  t.report = report;
  return t;
}

// Hands the file names out through seven references, from files[0] as cad_copy to files[6] as
// package. run_submission_job() deletes by these slots, so a further file needs a place in both
// functions.
void BugReport::package_and_send(KestUtil::ProgressObserver::CancelState& cancel, QString& cad_copy,
                                 QString& transfer1, QString& transfer2, QString& session_file,
                                 QString& info_file, QString& attachment_copy, QString& package,
                                 const std::optional<QString>& save_path) {
  const UploadConfiguration config = UploadConfiguration::current(UploadSide::BugReport);
  UploadTransport transport = make_transport();
  UploadJob job{transport, services ? *services : ReportServices::from_application(),
                config.package_password, keep_open};
  BugReportFiles files;
  package_bug_report(job, read_form(), cancel, files, save_path);
  cad_copy = files[0];
  transfer1 = files[1];
  transfer2 = files[2];
  session_file = files[3];
  info_file = files[4];
  attachment_copy = files[5];
  package = files[6];
}

// This function and the three below give access to single transfer steps; no transport is kept
// between the calls.
bool BugReport::is_server_reachable() { return make_transport().is_server_reachable(); }
bool BugReport::probe_remote_file(const QString& name, qint64* size) {
  return make_transport().probe_remote_file(name, size);
}
bool BugReport::upload_file(const QString& local_path, const QString& name) {
  return make_transport().upload_file(local_path, name);
}
bool BugReport::send_notification(const QString& remote_name, const QString& company, const QString& name,
                                  const QString& mail, const QString& attachment_copy,
                                  const QString& description) {
  // The third field is left empty, and the category comes from the wizard's state rather than from
  // a parameter.
  NotificationFields fields{company, name, QString(), mail, attachment_copy, description, static_cast<int>(category)};
  return make_transport().send_notification(remote_name, fields);
}

}  // namespace quorlitex
