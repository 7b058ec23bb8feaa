/*
 * Drives a modal feedback wizard: the user picks a type, describes it, gives or withholds contact
 * details and chooses between upload and a local file. initialize() wires the signals and has to
 * run before show_wizard(), which resets the pages, blocks until the dialog closes and then stores
 * the contact details. go_next() and go_back() move between stacked pages 0 to 5, and the update
 * methods recompute the buttons from the widgets before a page is shown. On the last page submit()
 * runs a job that gathers the form into a FeedbackInput and hands it to package_feedback().
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/Feedback.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>

#include <algorithm>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/ContactInfoCipher.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/FeedbackForm.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/WizardParts.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/progress/ProgressObserver.h"

namespace quorlitex {
namespace {
// Paired by index with the fields arrays in load_contact_info() and save_contact_info(): entry 2,
// Role, belongs to contactRole. A renamed key no longer finds values stored earlier.
const char* const contact_keys[] = {"Company", "Name", "Role", "Mail"};
}

Feedback::Feedback(QWidget* parent, std::shared_ptr<KestUtil::ProgressObserverFactory> progress_factory,
                   FileDialog& file_dialog)
    : QDialog(parent), form(new Ui::FeedbackUI), progress_factory(std::move(progress_factory)),
      file_dialog(file_dialog) {
  form->setupUi(this);
  // The member is reached through this-> because the constructor parameter of the same name hides
  // it and is not captured.
  choose_open_path = [this](const QString& caption) {
    return this->file_dialog.getOpenFileName(caption, QString(), FileDialog::Kind::Feedback, this);
  };
  choose_save_path = [this](const QString& caption) {
    return this->file_dialog.getSaveFileName(caption, QString::fromLatin1(upload_file_filter),
                                             FileDialog::Kind::Feedback, this);
  };
}

Feedback::~Feedback() { delete form; }

// Call this once. A second call would double the connections, so one click on Next would run
// go_next() twice and jump from page 0 past the description to page 4.
void Feedback::initialize() {
  Ui::FeedbackUI& f = *form;
  connect(f.back, &QPushButton::clicked, this, [this] { go_back(); });
  connect(f.next, &QPushButton::clicked, this, [this] { go_next(); });
  connect(f.cancel, &QPushButton::clicked, this, [this] { close(); });
  connect(f.typeConstructive, &QToolButton::clicked, this, [this] { select_type(Type::Constructive); });
  connect(f.typeSuggestion, &QToolButton::clicked, this, [this] { select_type(Type::Suggestion); });
  connect(f.typePositive, &QToolButton::clicked, this, [this] { select_type(Type::Positive); });
  f.constructiveFiles->setAcceptedFiles({}, 1);
  connect(f.constructiveFiles, &FileLineEdit::drop, this, [this] { update_constructive_page(); });
  // No text-change signal of the file field is connected, so the page is refreshed by hand after
  // the choice. Otherwise Next could stay disabled when an attachment is the only input.
  connect(f.constructiveFilesChoose, &QPushButton::clicked, this, [this] {
    choose_attachment(form->constructiveFiles);
    update_constructive_page();
  });
  connect(f.constructiveDescription, &QPlainTextEdit::textChanged, this, [this] { update_constructive_page(); });
  f.suggestionFiles->setAcceptedFiles({}, 1);
  connect(f.suggestionFiles, &FileLineEdit::drop, this, [this] { update_suggestion_page(); });
  connect(f.suggestionFilesChoose, &QPushButton::clicked, this, [this] {
    choose_attachment(form->suggestionFiles);
    update_suggestion_page();
  });
  connect(f.suggestionDescription, &QPlainTextEdit::textChanged, this, [this] { update_suggestion_page(); });
  connect(f.positiveDescription, &QPlainTextEdit::textChanged, this, [this] { update_positive_page(); });
  // textEdited fires for typing but not for setText(), so load_contact_info() can fill the fields
  // without changing the buttons of the page on display.
  for (QLineEdit* e : {f.contactCompany, f.contactName, f.contactRole, f.contactMail})
    connect(e, &QLineEdit::textEdited, this, [this] { update_contact_page(); });
  connect(f.contactCheck, &QCheckBox::clicked, this, [this] { update_contact_page(); });
  connect(f.submissionUpload, &QRadioButton::clicked, this, [this] { update_submission_page(); });
  connect(f.submissionLocal, &QRadioButton::clicked, this, [this] { update_submission_page(); });
  // The hidden button stands for "no destination yet": show_wizard() checks it so that neither
  // visible choice starts out selected.
  f.submissionNone->hide();
  for (QGroupBox* g : {f.constructiveGroup, f.constructiveFilesGroup, f.suggestionGroup,
                       f.suggestionFilesGroup, f.positiveGroup, f.contactGroup, f.submissionDestination})
    g->setProperty("hasTitle", true);
  setFixedSize(640, 600);
}

// Can be called again on the same object: the previous descriptions, attachments and consent are
// cleared, while the contact fields are reloaded from the settings.
void Feedback::show_wizard() {
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  load_contact_info();
  Ui::FeedbackUI& f = *form;
  f.stacked->setCurrentIndex(0);
  f.constructiveFiles->clear();
  f.constructiveDescription->clear();
  f.suggestionFiles->clear();
  f.suggestionDescription->clear();
  f.positiveDescription->clear();
  f.positiveMarketing->setChecked(false);
  f.contactCheck->setChecked(false);
  f.submissionNone->setChecked(true);
  // Without the service values the direct upload is not offered.
  f.submissionUpload->setEnabled(UploadConfiguration::current(UploadSide::Feedback).can_deliver());
  // Has to follow the clear() calls above, since their textChanged signals run page updates that
  // enable Back. This puts the buttons into the state of page 0.
  select_type(Type::None);
  if (Base* base = Base::instance(); base && base->factory()) base->factory()->CenterOnParent(this);
  exec();
  // Runs after Cancel as well, so details with the consent box ticked are stored even if nothing
  // was submitted.
  save_contact_info();
}

// Sets all three buttons each time, so clicking the type already chosen, which would toggle a
// checkable button off, leaves it checked. go_back() calls it with the current type to restore the
// buttons of page 0.
void Feedback::select_type(Type t) {
  Ui::FeedbackUI& f = *form;
  f.back->setEnabled(false);
  type = t;
  f.typeConstructive->setChecked(t == Type::Constructive);
  f.typeSuggestion->setChecked(t == Type::Suggestion);
  f.typePositive->setChecked(t == Type::Positive);
  f.next->setEnabled(t != Type::None);
  f.next->setText(tr("Next >"));
}

void Feedback::update_constructive_page() {
  form->back->setEnabled(true);
  form->next->setText(tr("Next >"));
  // Either a text or an attachment is enough. The text is not trimmed, so a single space counts.
  form->next->setEnabled(!form->constructiveDescription->toPlainText().isEmpty() ||
                         !form->constructiveFiles->text().isEmpty());
}

void Feedback::update_suggestion_page() {
  form->back->setEnabled(true);
  form->next->setText(tr("Next >"));
  form->next->setEnabled(!form->suggestionDescription->toPlainText().isEmpty() ||
                         !form->suggestionFiles->text().isEmpty());
}

void Feedback::update_positive_page() {
  form->back->setEnabled(true);
  form->next->setText(tr("Next >"));
  form->next->setEnabled(!form->positiveDescription->toPlainText().isEmpty());
}

// Decides whether the user may leave the contact page. With consent the details must be complete,
// without it they must be absent; a half-filled form matches neither case and keeps Next disabled.
void Feedback::update_contact_page() {
  Ui::FeedbackUI& f = *form;
  f.back->setEnabled(true);
  f.next->setText(tr("Next >"));
  bool enabled = false;
  if (f.contactCheck->isChecked()) {
    // The role is optional here. The mail address is lowered just for the validity test; the field
    // keeps what was typed.
    enabled = !f.contactCompany->text().isEmpty() && !f.contactName->text().isEmpty() &&
              !f.contactMail->text().isEmpty() && is_valid_mail(f.contactMail->text().toLower());
  } else if (type == Type::Positive && f.positiveMarketing->isChecked()) {
    // Permission for marketing use requires contact details, so the user can't go on until the
    // consent box is ticked.
    enabled = false;
  } else {
    // Details reloaded from the settings also count: the user has to tick the box or empty all
    // four fields. A lone role is enough to block Next.
    enabled = f.contactCompany->text().isEmpty() && f.contactName->text().isEmpty() &&
              f.contactRole->text().isEmpty() && f.contactMail->text().isEmpty();
  }
  f.next->setEnabled(enabled);
}

void Feedback::update_submission_page() {
  Ui::FeedbackUI& f = *form;
  f.back->setEnabled(true);
  // A checked but disabled upload button does not count as a destination; submit() applies the
  // same test.
  const bool upload = f.submissionUpload->isChecked() && f.submissionUpload->isEnabled();
  const bool local = f.submissionLocal->isChecked();
  f.next->setEnabled(upload || local);
  f.submissionConstructive->setVisible(type == Type::Constructive);
  f.submissionSuggestion->setVisible(type == Type::Suggestion);
  f.submissionPositive->setVisible(type == Type::Positive);
  f.submissionContact->setVisible(f.contactCheck->isChecked());
  f.submissionAttachment->setVisible((type == Type::Constructive && !f.constructiveFiles->text().isEmpty()) ||
                                     (type == Type::Suggestion && !f.suggestionFiles->text().isEmpty()));
  // Next doubles as the action button on this page. The other update methods and select_type() set
  // its text back, which matters when the user returns from here.
  f.next->setText(upload ? tr("Upload") : local ? tr("Save") : tr("Next >"));
}

// Maps the type to its description page, 1 to 3. Used by go_next() from page 0 and by go_back()
// from page 4, so both directions reach the same page. Type::None leaves the current page in
// place.
void Feedback::show_type_page() {
  switch (type) {
    case Type::Constructive:
      update_constructive_page();
      form->stacked->setCurrentIndex(1);
      break;
    case Type::Suggestion:
      update_suggestion_page();
      form->stacked->setCurrentIndex(2);
      break;
    case Type::Positive:
      update_positive_page();
      form->stacked->setCurrentIndex(3);
      break;
    case Type::None:
      break;
  }
}

void Feedback::go_back() {
  switch (form->stacked->currentIndex()) {
    case 1:
    case 2:
    case 3:
      // Passing the current type keeps the user's choice while Back is disabled and Next enabled
      // again.
      select_type(type);
      form->stacked->setCurrentIndex(0);
      break;
    case 4:
      show_type_page();
      break;
    case 5:
      update_contact_page();
      form->stacked->setCurrentIndex(4);
      break;
    default:
      break;
  }
}

void Feedback::go_next() {
  switch (form->stacked->currentIndex()) {
    case 0:
      show_type_page();
      break;
    case 1:
    case 2:
    case 3:
      update_contact_page();
      form->stacked->setCurrentIndex(4);
      break;
    case 4:
      update_submission_page();
      form->stacked->setCurrentIndex(5);
      break;
    case 5:
      // Reset before each attempt, so a value left by an earlier one can't hold the dialog open.
      // It is read right after submit(), so the job must have finished by the time that call
      // returns.
      keep_open = false;
      submit();
      if (!keep_open) close();
      break;
    default:
      break;
  }
}

void Feedback::choose_attachment(FileLineEdit* field) {
  // A missing and an empty path both mean that nothing was chosen; the field then keeps its
  // previous attachment.
  if (const std::optional<QString> path = choose_open_path(tr("Choose a file to open")); path && !path->isEmpty())
    field->setText(*path);
}

// Settles the destination before any work starts. save_path is filled for a local save alone, so a
// job started without one is an upload.
void Feedback::submit() {
  std::optional<QString> save_path;
  if (form->submissionLocal->isChecked()) {
    save_path = choose_save_path(tr("Save Feedback"));
    if (!save_path || save_path->isEmpty()) return;
  } else if (!form->submissionUpload->isChecked() || !form->submissionUpload->isEnabled()) {
    return;  // nothing leaves the machine without the chosen destination
  }
  // save_path is captured by value, but the dialog by pointer, so the job must not outlive this
  // object.
  auto job = [this, save_path](KestUtil::ProgressObserver& observer) { run_submission_job(observer, save_path); };
  std::unique_ptr<KestUtil::ProgressObserver> observer =
      progress_factory->create(L"Sending Feedback", 0, 0, false, job, nullptr);
  observer->execute();
}

void Feedback::run_submission_job(KestUtil::ProgressObserver& observer, const std::optional<QString>& save_path) {
  QString info, attachment, package;
  package_and_send(info, attachment, package, save_path);
  // Whatever these three paths name is deleted, and those left empty are skipped. None of them may
  // therefore be the user's original attachment or the file chosen in save_path.
  for (const QString& path : {info, attachment, package}) {
    if (!path.isEmpty()) QFile::remove(path);
  }
  observer.finish(KestUtil::FinishState::Ok);
}

FeedbackInput Feedback::read_form() const {
  const Ui::FeedbackUI& f = *form;
  FeedbackInput in;
  // Passed on as a plain number, so reordering the Type enumerators changes what the receiver
  // gets.
  in.type = static_cast<int>(type);
  switch (type) {
    case Type::Constructive:
      in.description = f.constructiveDescription->toPlainText();
      in.attachment = f.constructiveFiles->text();
      break;
    case Type::Suggestion:
      in.description = f.suggestionDescription->toPlainText();
      in.attachment = f.suggestionFiles->text();
      break;
    case Type::Positive:
      in.description = f.positiveDescription->toPlainText();
      // The permission travels as an extra line at the end of the description; FeedbackInput gets
      // no separate value for it here.
      if (f.positiveMarketing->isChecked()) in.description += "\r\n--Usage allowed--";
      in.attachment = f.suggestionFiles->text();
      break;
    case Type::None:
      in.attachment = f.suggestionFiles->text();
      break;
  }
  // Copied whatever the consent state. update_contact_page() lets the user past without consent
  // only when all four fields are empty, so changing that rule also changes what is sent.
  in.company = f.contactCompany->text();
  in.name = f.contactName->text();
  in.role = f.contactRole->text();
  in.mail = f.contactMail->text();
  in.consent = f.contactCheck->isChecked();
  return in;
}

// Builds a new transport for each operation, with this dialog as the parent of its message boxes
// and the same report handler.
UploadTransport Feedback::make_transport() {
  UploadTransport t(UploadSide::Feedback, UploadConfiguration::current(UploadSide::Feedback));
  t.box_parent = this;
  t.report = report;
  return t;
}

// Fills the three output paths that run_submission_job() deletes afterwards.
void Feedback::package_and_send(QString& info_file, QString& attachment_copy, QString& package,
                                const std::optional<QString>& save_path) {
  const UploadConfiguration config = UploadConfiguration::current(UploadSide::Feedback);
  UploadTransport transport = make_transport();
  // Services set on the dialog take precedence; otherwise the application's own are used.
  // keep_open goes along with the job and is what go_next() looks at afterwards.
  UploadJob job{transport, services ? *services : ReportServices::from_application(),
                config.package_password, keep_open};
  FeedbackFiles files;
  package_feedback(job, read_form(), files, save_path);
  // The order is fixed by package_feedback(): info file, attachment copy, package.
  info_file = files[0];
  attachment_copy = files[1];
  package = files[2];
}

bool Feedback::is_server_reachable() { return make_transport().is_server_reachable(); }
bool Feedback::probe_remote_file(const QString& name, qint64* size) {
  return make_transport().probe_remote_file(name, size);
}
bool Feedback::upload_file(const QString& local_path, const QString& name) {
  return make_transport().upload_file(local_path, name);
}
bool Feedback::send_notification(const QString& remote_name, const QString& company, const QString& name,
                                 const QString& role, const QString& mail, const QString& attachment_copy,
                                 const QString& description) {
  // Filled by position, and the first six values are all strings, so swapping two of them would
  // still compile.
  NotificationFields fields{company, name, role, mail, attachment_copy, description, static_cast<int>(type)};
  return make_transport().send_notification(remote_name, fields);
}

// Without a Base instance there are no settings, and the fields keep their present content.
void Feedback::load_contact_info() {
  Base* base = Base::instance();
  if (!base) return;
  ContactInfoCipher cipher(contact_info_key);
  QSettings& settings = base->settings();
  settings.beginGroup("ContactInfo");
  QLineEdit* fields[] = {form->contactCompany, form->contactName, form->contactRole, form->contactMail};
  for (int i = 0; i < 4; ++i) {
    QString value = settings.value(contact_keys[i], QString()).toString();
    // A stored value that can't be decrypted becomes an empty field, with no error shown to the
    // user.
    if (!value.isEmpty()) value = cipher.decrypt_text(value);
    fields[i]->setText(value);
  }
  // The settings object belongs to Base and is used elsewhere, so a group left open would prefix
  // every later key with "ContactInfo/".
  settings.endGroup();
}

// Has three outcomes: with consent the details are stored, with all fields empty the stored ones
// are removed, and otherwise the settings stay untouched.
void Feedback::save_contact_info() {
  Base* base = Base::instance();
  if (!base) return;
  QSettings& settings = base->settings();
  const QLineEdit* fields[] = {form->contactCompany, form->contactName, form->contactRole, form->contactMail};
  const bool all_empty = std::all_of(std::begin(fields), std::end(fields),
                                     [](const QLineEdit* e) { return e->text().isEmpty(); });
  // The settings file holds personal data: readable by the user alone from its creation.
  const QString file = settings.fileName();
  if (!file.isEmpty() && !QFileInfo::exists(file)) {
    // Opening a file for writing does not create missing directories, so the path is made first.
    // The file is still empty when its permissions are narrowed.
    QDir().mkpath(QFileInfo(file).path());
    QFile created(file);
    if (created.open(QIODevice::WriteOnly)) created.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  if (form->contactCheck->isChecked()) {
    // Stored only with the user's consent.
    ContactInfoCipher cipher(contact_info_key);
    settings.beginGroup("ContactInfo");
    // Empty fields are encrypted too. An empty role becomes version, flags, lead byte and a 2-byte
    // CRC, 5 bytes or 8 Base64 characters, and load_contact_info() turns it back into an empty
    // text.
    for (int i = 0; i < 4; ++i) settings.setValue(contact_keys[i], cipher.encrypt_text(fields[i]->text()));
    settings.endGroup();
  } else if (all_empty) {
    settings.remove("ContactInfo");  // the user cleared the details
  } else {
    // Details are present but consent is off, as when the user cancels on the first page after old
    // details were loaded. What was stored before remains.
    return;
  }
  settings.sync();
  // Set again after sync(), because writing the settings may replace the file and with it the
  // permissions given above. This also covers a file that existed before.
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace quorlitex
