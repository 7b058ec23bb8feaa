/*
 * Shows the update dialog, asks the update service for its version list and hands over to the
 * separate Updater program. request_versions posts the query and runs a continuation when it ends;
 * evaluate_check_reply judges the reply, lets read_answer turn the JSON into an Outcome and shows
 * it with build_status_page. prepare_updater then checks the installed files, asks the user and
 * calls start_updater. These steps share request_state, reply, presentation and last_result, and
 * evaluate_check_reply is what brings request_state back to Idle. The buttons do nothing until
 * initialize has connected them.
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/Update.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <stdlib.h>
#include <unistd.h>

#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "foundation/deployment/FilesToken.h"
#include "foundation/deployment/ProductSettings.h"
#include "foundation/deployment/UpdateCode.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

// Used for the link on the Offline tab alone; the online check goes to https.update_service
// instead.
constexpr const char* kDownloadPage = "https://www.quorlitex.example/update";

// Opens the div that build_status_page closes after the body. The classes failed and info colour
// the headings written there, so rename them in both places.
const QString kPageHeader = QStringLiteral(
    "<style type='text/css'>\t* { color: #404040; }\th2, h3, li, ul { margin: 0; }\t"
    "h3 { margin-top: 0.5em; margin-bottom: 0.3em; }\tli { list-style-type: circle; }\t"
    "#main { text-align: center; }\t.failed { color: #e55235; }\t.info { color: #2a80b7; }"
    "</style><div id='main'>");
const QString kRetry = QStringLiteral("<h3>Please try again later or contact u-fendrale Zuzuduvorez.</h3>");

}  // namespace

// Creates the widgets but connects nothing; initialize does that. With manual redirects a
// redirection arrives as an ordinary finished reply, which evaluate_check_reply then rejects.
Update::Update(QWidget* parent, FileDialog& file_dialog, UpdateEnvironment environment,
               QuorlitexDeployment::HttpsSettings https, QuorlitexDeployment::UpdaterSettings secrets)
    : QDialog(parent),
      file_dialog(file_dialog),
      environment(std::move(environment)),
      https(std::move(https)),
      secrets(std::move(secrets)) {
  build_form();
  network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  timeout_timer.setSingleShot(true);
}

Update::~Update() {
  timeout_timer.stop();
  if (reply) {
    // Being destroyed: neither the continuation nor the evaluation may run.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    // abort() emits finished() synchronously, which is why the connections are cut first. The
    // reply is a child of network; deleting it here, before the members are destroyed, takes it
    // out of that parent, so it is not deleted twice.
    reply->abort();
    delete reply;
  }
}

void Update::build_form() {
  setObjectName(QStringLiteral("UpdateUI"));
  setWindowTitle(QStringLiteral("Update"));
  resize(500, 550);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setMaximumSize(500, 550);
  auto* layout = new QVBoxLayout(this);
  layout->setObjectName(QStringLiteral("verticalLayout"));
  layout->setSpacing(8);
  layout->setContentsMargins(10, 10, 10, 10);
  tab_widget = new QTabWidget(this);
  tab_widget->setObjectName(QStringLiteral("tabWidget"));
  // Made without a parent; addTab below gives the page to the tab widget. The same holds for the
  // offline page.
  auto* online = new QWidget;
  online->setObjectName(QStringLiteral("tabOnline"));
  auto* online_layout = new QVBoxLayout(online);
  online_layout->setObjectName(QStringLiteral("verticalLayout_3"));
  check = new QPushButton(QStringLiteral("Check for Updates"), online);
  check->setObjectName(QStringLiteral("check"));
  html = new QTextEdit(online);
  html->setObjectName(QStringLiteral("html"));
  html->setReadOnly(true);
  download = new QPushButton(QStringLiteral("Perform Update"), online);
  download->setObjectName(QStringLiteral("download"));
  online_layout->addWidget(check);
  online_layout->addWidget(html);
  online_layout->addWidget(download);
  auto* offline = new QWidget;
  offline->setObjectName(QStringLiteral("tabOffline"));
  auto* offline_layout = new QVBoxLayout(offline);
  offline_layout->setObjectName(QStringLiteral("verticalLayout_2"));
  link = new QLabel(offline);
  link->setObjectName(QStringLiteral("link"));
  link->setWordWrap(true);
  link->setOpenExternalLinks(true);
  const QString page = QString::fromLatin1(kDownloadPage);
  // Both %1 marks are filled by the one arg call, so link target and visible text stay equal.
  link->setText(QStringLiteral("If you have no internet access, you can manually download the update.<br />Please visit "
                               "<a href='%1'>%1</a> (on a machine with internet access) and enter this code:")
                    .arg(page));
  // A placeholder until initialize writes the code computed from product and version.
  code = new QLineEdit(QStringLiteral("FFFFFFFF"), offline);
  code->setObjectName(QStringLiteral("code"));
  code->setReadOnly(true);
  code->setAlignment(Qt::AlignCenter);
  QFont font(QStringLiteral("Comic Sans MS"), 10, QFont::Normal, false);
  font.setKerning(true);
  code->setFont(font);
  local = new QPushButton(QStringLiteral("Use Downloaded Update File"), offline);
  local->setObjectName(QStringLiteral("local"));
  offline_layout->addWidget(link);
  offline_layout->addWidget(code);
  offline_layout->addWidget(local);
  offline_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  tab_widget->addTab(online, QStringLiteral("Online"));
  tab_widget->addTab(offline, QStringLiteral("Offline"));
  tab_widget->setCurrentIndex(0);
  layout->addWidget(tab_widget);
  layout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
  cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  layout->addWidget(cancel);
  // Push buttons in a QDialog are auto-default unless told otherwise, so pressing Enter could
  // trigger one, for instance start an update.
  for (QPushButton* button : {check, download, local, cancel}) button->setAutoDefault(false);
  setTabOrder(tab_widget, check);
  setTabOrder(check, html);
  setTabOrder(html, download);
  setTabOrder(download, code);
  setTabOrder(code, local);
  setTabOrder(local, cancel);
}

// Guarded against a second run, which would connect the signals again and make one click act
// twice.
void Update::initialize() {
  if (initialized) return;
  initialized = true;
  // The code is shown in upper-case hexadecimal: a value of 43981 appears as ABCD.
  code->setText(QString::number(QuorlitexDeployment::compute_update_code(kProduct, kVersion), 16).toUpper());
  connect(&timeout_timer, &QTimer::timeout, this, [this] { on_timeout(); });
  connect(check, &QPushButton::clicked, this, [this] { request_versions([this] { evaluate_check_reply(); }); });
  connect(download, &QPushButton::clicked, this, [this] { prepare_updater(false); });
  connect(local, &QPushButton::clicked, this, [this] { prepare_updater(true); });
  // Cancels the request and leaves the dialog open. abort() emits finished(), so the usual
  // continuation runs and evaluates the cancelled reply as a failure.
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (reply && request_state == RequestState::Running) reply->abort();
  });
}

// Marks the unattended run and connects the signals, but sends nothing. The request follows from
// check_at_startup, which ignores the user's setting when automatic is set.
void Update::start_automatic() {
  automatic = true;
  initialize();
}

// Derives the button states from request_state and last_result, so call it after changing either.
// Before any check, with Idle and None, Check and the local file are enabled, Perform Update is
// not. The local file is barred only after an UpToDate result, so it also works without a
// connection.
void Update::update_buttons() {
  const bool idle = request_state == RequestState::Idle;
  check->setEnabled(idle);
  download->setEnabled(last_result == CheckResult::UpdateAvailable && idle);
  local->setEnabled(last_result != CheckResult::UpToDate && idle);
  cancel->setEnabled(request_state == RequestState::Running);
}

void Update::show_dialog() {
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  if (QWidget* owner = parentWidget()) {
    const QRect area = owner->window()->geometry();
    // Centres the dialog on the owner's window. With an owner of 1000 by 800 at (0,0) the centres
    // are (499,399) and (249,274) for a dialog of 500 by 550, so it moves to (250,125).
    move(area.center() - rect().center());
  }
  update_buttons();
  // Blocks in a nested event loop until the dialog is closed; requests and timers go on working
  // meanwhile.
  exec();
}

void Update::log_info(const QString& text) const {
  KestUtil::get_logger()->log_info(L"Quorlitex", KestUtil::from_qstring(text));
}

// Runs the continuation on each path: at once if a request is already under way, from the event
// loop if the settings are refused, otherwise when the reply finishes. check_finished is set just
// before it. The continuation has to lead to evaluate_check_reply, or evaluate_pending_reply has
// to follow, as request_state would otherwise stay Running and block further checks.
void Update::request_versions(std::function<void()> continuation) {
  if (request_state != RequestState::Idle) {
    check_finished = true;
    if (continuation) continuation();
    return;
  }
  request_state = RequestState::Running;
  update_buttons();
  const std::optional<QUrl> address = QuorlitexDeployment::https_address(https.update_service);
  const std::optional<QSslConfiguration> configuration = QuorlitexDeployment::https_configuration(https);
  if (!address || !configuration) {
    // Nothing is sent; the evaluation reports the failure at once.
    refusal = !address ? QStringLiteral("the update address is refused (https only)")
                       : QStringLiteral("the CA certificate file cannot be read");
    // Deferred to the event loop, so the caller has returned before the continuation runs, as with
    // a request that was sent. reply stays null, and refusal carries the reason to the evaluation.
    // With this as context the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this, continuation = std::move(continuation)] {
      check_finished = true;
      if (continuation) continuation();
    });
    return;
  }
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("product"), QString::number(kProduct));
  query.addQueryItem(QStringLiteral("version"), QString::number(kVersion));
  query.addQueryItem(QStringLiteral("task"), QStringLiteral("1"));
  query.addQueryItem(QStringLiteral("customer"), QStringLiteral("Unknown"));
  QNetworkRequest request(*address);
  // post() with a byte array sets no content type, so the form encoding of the body has to be
  // named here.
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
  request.setRawHeader(QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Quorlitex"));
  request.setSslConfiguration(*configuration);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  reply = network.post(request, query.toString(QUrl::FullyEncoded).toUtf8());
  // finished() also comes after an error or abort(), so success, cancellation, timeout and
  // oversized answers all leave through this one slot.
  connect(reply, &QNetworkReply::finished, this, [this, continuation = std::move(continuation)] {
    check_finished = true;
    if (continuation) continuation();
  });
  // A version list is small: a larger answer is not read (nor held in memory).
  reply->setReadBufferSize(kMaxAnswerBytes + 1);
  // total is the announced length, or -1 if unknown, so a large announced answer is stopped early
  // and an unannounced one once more than the limit has arrived. The buffer's extra byte is what
  // lets received pass the limit. abort() runs the evaluation at once and may clear reply, so
  // nothing may use it afterwards.
  connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    if ((received > kMaxAnswerBytes || total > kMaxAnswerBytes) && reply) reply->abort();
  });
  timeout_timer.start(https.request_timeout_ms);
}

// The state has to change before abort(), because the evaluation runs inside that call. A
// cancelled and a timed-out reply carry the same network error; TimedOut is what tells them apart.
void Update::on_timeout() {
  if (request_state != RequestState::Running || !reply) return;
  request_state = RequestState::TimedOut;
  reply->abort();
}

// Ends a check: judges the reply, shows the result and resets the state for the next one. The
// order of the tests matters. TimedOut comes before the general error, which an aborted reply has
// too, and the null test comes before reply is dereferenced. During a start-up check network
// failures are not logged, so a machine without a connection raises no messages.
void Update::evaluate_check_reply() {
  const bool startup = presentation == Presentation::Startup;
  if (request_state == RequestState::TimedOut) {
    if (!startup) log_info(QStringLiteral("Checking for update failed: Socket operation timed out"));
    request_state = RequestState::Failed;
  } else if (!reply) {
    // Also at start-up: a setting has to be mended before any check can work.
    log_info(refusal.isEmpty() ? QStringLiteral("Checking for update failed")
                               : QStringLiteral("Checking for update failed: ") + refusal);
    request_state = RequestState::Failed;
  } else if (reply->error() != QNetworkReply::NoError) {
    if (!startup) log_info(QStringLiteral("Checking for update failed: ") + reply->errorString().toHtmlEscaped());
    request_state = RequestState::Failed;
  } else if (reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
    if (!startup) log_info(QStringLiteral("Checking for update failed: illegal redirection"));
    request_state = RequestState::Failed;
  } else if (reply->bytesAvailable() > kMaxAnswerBytes ||
             reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxAnswerBytes) {
    if (!startup) log_info(QStringLiteral("Checking for update failed: answer too large"));
    request_state = RequestState::Failed;
  } else {
    request_state = RequestState::Succeeded;
  }
  timeout_timer.stop();
  Outcome outcome;
  if (request_state == RequestState::Succeeded) {
    outcome = read_answer(reply->readAll());
  } else {
    last_result = CheckResult::None;
  }
  build_status_page(outcome);
  // Start-up rules hold for one check; later failures are logged. This has to follow read_answer,
  // which tests for Startup and may have changed it to ShowDialog, a value that stays untouched
  // here.
  if (presentation == Presentation::Startup) presentation = Presentation::Dialog;
  // This code can be running inside a signal of the reply or inside its abort(), so the object may
  // only be deleted later, from the event loop.
  if (reply) reply->deleteLater();
  reply = nullptr;
  refusal.clear();
  request_state = RequestState::Idle;
  check->setEnabled(true);
  update_buttons();
  // show_dialog blocks and lets the user start a new check, which runs this method again in the
  // nested loop. So reply, refusal and request_state have to be reset before this point.
  if (presentation == Presentation::ShowDialog) {
    presentation = Presentation::Dialog;
    show_dialog();
  }
  // In the unattended run an available update is started without a question. The application is
  // asked to exit whatever the check found.
  if (automatic) {
    if (last_result == CheckResult::UpdateAvailable) prepare_updater(false);
    if (environment.exit_application) environment.exit_application();
  }
}

// Maps the answer to an Outcome and sets last_result on each path. A body that is no JSON object
// is validated as an empty one. If kVersion were 12, version 12 gives UpToDate, 13 gives
// UpdateAvailable, -1 gives Maintenance and 11 gives ConnectionFailed; -1 has to be tested apart
// from the older versions for that reason.
Update::Outcome Update::read_answer(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  const QJsonObject object = document.isObject() ? document.object() : QJsonObject{};
  Outcome outcome;
  if (const std::uint16_t error = validate_version_list(object)) {
    outcome.kind = Outcome::InvalidList;
    outcome.error = error;
    last_result = CheckResult::None;
    return outcome;
  }
  const int version = object.value(QStringLiteral("version")).toInt(0);
  if (version == -1) {
    outcome.kind = Outcome::Maintenance;
    last_result = CheckResult::None;
  } else if (version == kVersion) {
    outcome.kind = Outcome::UpToDate;
    last_result = CheckResult::UpToDate;
  } else if (version > kVersion) {
    outcome.kind = Outcome::UpdateAvailable;
    outcome.summary = build_summary(object);
    // At start-up a recommended update leads to a question if the application is not busy; a yes
    // makes evaluate_check_reply open the dialog. An optional update, or one found while busy,
    // just gets a log line. The unattended run skips the question, as it starts the update itself.
    if (presentation == Presentation::Startup) {
      const bool recommended = object.value(QStringLiteral("recommended")).toInt(0) == 1;
      const bool busy = environment.busy && environment.busy();
      if (recommended && !busy) {
        if (!automatic && environment.ask &&
            environment.ask(QStringLiteral("A new recommended update for Quorlitex is available!<br />Start the updater?")))
          presentation = Presentation::ShowDialog;
      } else {
        log_info(QStringLiteral(
            "A new update for Quorlitex is available! Check the updater in the 'help'-menu for details."));
      }
    }
    // Set whatever the user answered, so Perform Update is enabled when the dialog is opened
    // later.
    last_result = CheckResult::UpdateAvailable;
  } else {
    outcome.kind = Outcome::ConnectionFailed;
    last_result = CheckResult::None;
  }
  return outcome;
}

// Puts the page together between kPageHeader and the closing div, replacing the page of the
// previous check.
void Update::build_status_page(const Outcome& outcome) {
  QString body;
  switch (outcome.kind) {
    case Outcome::ConnectionFailed:
      body = QStringLiteral("<h2 class='failed'>Connection to the Update Server failed!</h2>") + kRetry;
      break;
    case Outcome::InvalidList:
      body = QStringLiteral("<h2 class='failed'>Update failed: Error Code %1!</h2>").arg(static_cast<int>(outcome.error)) + kRetry;
      break;
    case Outcome::Maintenance:
      body = QStringLiteral("<h2 class='failed'>Update Server is currently under Maintainance!</h2>") + kRetry;
      break;
    case Outcome::UpToDate: body = QStringLiteral("<h2 class='info'>No Updates available.</h2>"); break;
    case Outcome::UpdateAvailable: {
      const std::optional<QString> newest = outcome.summary.newest_name();
      // Texts of the server are escaped, names included.
      body = newest ? QStringLiteral("<h2 class='info'>Update to Version ") + newest->toHtmlEscaped() +
                          QStringLiteral(" available:</h2>")
                    : QStringLiteral("<h2 class='info'>Update available:</h2>");
      if (outcome.summary.has_features) {
        // The index picks an entry from both features and names, so the two lists have to run in
        // parallel. A version with two features gives a heading and two list items; one without
        // features is left out, heading included.
        for (const auto& [number, index] : outcome.summary.first_version) {
          const QStringList& features = outcome.summary.features[static_cast<std::size_t>(index)];
          if (features.isEmpty()) continue;
          body += QStringLiteral("<h3>What's new in Version ") + outcome.summary.names[index].toHtmlEscaped() +
                  QStringLiteral(":</h3><ul>");
          for (const QString& feature : features)
            body += QStringLiteral("<li>") + feature.toHtmlEscaped() + QStringLiteral("</li>");
          body += QStringLiteral("</ul>");
        }
      } else {
        body += QStringLiteral("<h3>Update contains Bug Fixes only</h3>");
      }
      break;
    }
  }
  html->setHtml(kPageHeader + body + QStringLiteral("</div>"));
}

// The continuation runs whether or not a check is made, so start-up can wait for it in both cases.
// Evaluation is not done here; it is left to the continuation or to evaluate_pending_reply. A
// missing setting callback counts as switched off.
void Update::check_at_startup(std::function<void()> continuation) {
  if (automatic || (environment.check_at_startup_enabled && environment.check_at_startup_enabled())) {
    request_versions(std::move(continuation));
    return;
  }
  presentation = Presentation::Dialog;
  check_finished = true;
  if (continuation) continuation();
}

// A reply or a refusal shows that a check took place; without one nothing happens and no failure
// page appears. Call it after the continuation of the check has run, since it does not test
// whether the reply has finished.
void Update::evaluate_pending_reply() {
  if (reply || !refusal.isEmpty()) evaluate_check_reply();
}

// ---- the hand-over to the updater ----

std::optional<QString> make_private_folder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  if (base.isEmpty()) base = QDir::tempPath();
  // mkdtemp writes the folder name over the six X in this buffer, so it has to be a writable byte
  // array and is read back afterwards. A base of /tmp gives a path such as
  // /tmp/quorlitex-updater.a1B2c3.
  QByteArray pattern = (base + QStringLiteral("/quorlitex-updater.XXXXXX")).toUtf8();
  if (!::mkdtemp(pattern.data())) return std::nullopt;  // mkdtemp makes it 0700
  return QString::fromUtf8(pattern);
}

// Builds the Updater's command line, whose order both programs have to agree on: source, folder,
// product, version, password, token and, for a silent run, -s. The path is joined to its switch,
// so /tmp/u.zip becomes -loc/tmp/u.zip; without an archive the source is -dl. The token covers the
// archive, if there is one, followed by the application's executable.
QStringList Update::build_updater_arguments(const std::optional<QString>& archive, const QString& folder,
                                            bool silent) const {
  QStringList files;
  if (archive) files.append(*archive);
  files.append(environment.executable);
  QStringList arguments{archive ? QStringLiteral("-loc") + *archive : QStringLiteral("-dl"), folder,
                        QString::number(kProduct), QString::number(kVersion), secrets.password,
                        QuorlitexDeployment::compute_files_token({secrets.token_key}, files)};
  if (silent) arguments.append(QStringLiteral("-s"));
  return arguments;
}

// pkexec starts its program with a reduced environment, so the needed variables travel as
// assignments to env. They have to stand before the updater, because env takes the first word
// without an equals sign as the command. With DISPLAY=:0 alone the line is /usr/bin/env
// DISPLAY=:0, the updater and its arguments.
QStringList elevated_arguments(const QString& updater, const QStringList& arguments, bool silent,
                               const std::function<QString(const char*)>& variable, const QString& settings_file) {
  QStringList line{QStringLiteral("/usr/bin/env")};
  // Skips an unset or empty variable and reports whether it was passed on, which decides below if
  // there is a display.
  const auto pass = [&](const char* name) {
    const QString value = variable ? variable(name) : QString();
    if (!value.isEmpty()) line.append(QString::fromLatin1(name) + QLatin1Char('=') + value);
    return !value.isEmpty();
  };
  bool display = false;
  if (!silent) {
    display = pass("DISPLAY");
    // The result is ignored: XAUTHORITY helps to reach an X display but does not provide one.
    pass("XAUTHORITY");
    if (pass("WAYLAND_DISPLAY")) {
      display = true;
      // The Wayland socket name is normally relative to this folder, so WAYLAND_DISPLAY would be
      // of little use without it.
      pass("XDG_RUNTIME_DIR");
    }
  }
  // A Qt GUI program aborts if it finds no display. A silent run comes here too, even on a
  // desktop, as it passes no display variables.
  if (!display) line.append(QStringLiteral("QT_QPA_PLATFORM=offscreen"));
  if (!settings_file.isEmpty()) line.append(QString::fromLatin1(QuorlitexDeployment::kUserSettingsVariable) + QLatin1Char('=') + settings_file);
  line.append(updater);
  line.append(arguments);
  return line;
}

QString elevation_impossible_text(const QString& folder) {
  // The message is shown as HTML, hence the escaped folder name.
  return QStringLiteral("The installation folder %1 cannot be written by your account, and administrator rights "
                        "cannot be obtained here (pkexec is not available).<br />Please ask an administrator to "
                        "update Quorlitex, or install it in a folder you can write.")
      .arg(folder.toHtmlEscaped());
}

// Returns true if the Updater was launched. It returns false without elevation, without a work
// folder or when the launch fails; just the first case shows its own message and sets
// elevation_refused.
bool Update::start_updater(const std::optional<QString>& archive, bool silent) {
  const QString folder = environment.installation_directory;
  const QStringList arguments = build_updater_arguments(archive, folder, silent);
  const QString updater = folder + QStringLiteral("/Updater");
  // Decides between a direct start and one through pkexec. The callbacks of environment come
  // first; the system calls are the fallback.
  const bool writable = environment.writable ? environment.writable(folder)
                                             : ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
  QString elevation;
  if (!writable) {
    elevation = environment.elevation_program ? environment.elevation_program()
                                              : QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (elevation.isEmpty()) {
      if (environment.show_message) environment.show_message(elevation_impossible_text(folder));
      elevation_refused = true;
      return false;
    }
  }
  // The installed updater runs in place, its work folders in a fresh private folder; an
  // installation the user cannot write is updated through pkexec.
  const std::optional<QString> work = make_private_folder();
  if (!work) return false;
  // Stays false if the environment has no start_detached, and the new folder is then removed
  // again.
  bool started = false;
  if (environment.start_detached) {
    std::function<QString(const char*)> variable = environment.variable;
    if (!variable) variable = [](const char* name) { return qEnvironmentVariable(name); };
    // With a writable folder the Updater is the program itself. Otherwise the elevation program is
    // started, and the Updater with its arguments moves into the line built by elevated_arguments.
    started = writable ? environment.start_detached(updater, arguments, *work)
                       : environment.start_detached(
                             elevation, elevated_arguments(updater, arguments, silent, variable, environment.settings_file),
                             *work);
  }
  // Nothing runs in the folder of a start that failed.
  if (!started) QDir().rmdir(*work);
  return started;
}

// Takes the steps to the hand-over in order: check the installed files, choose the archive, ask,
// close the session, start. Up to the question a return leaves the session as it was.
void Update::prepare_updater(bool local_file) {
  const QString failed = QStringLiteral("Failed to start Updater!");
  std::unique_ptr<QuorlitexDeployment::ResourceFileValidation> validator =
      environment.validator ? environment.validator()
                            : QuorlitexDeployment::ResourceFileValidation::create(
                                  environment.installation_directory.toStdString());
  // A missing validator counts as a failed check. Both programs have to pass before the Updater is
  // started, which may happen with administrator rights.
  const bool intact = validator && validator->validate_file("7za") && validator->validate_file("Updater") &&
                      QFileInfo(environment.installation_directory + QStringLiteral("/Updater")).isFile();
  if (!intact) {
    if (environment.show_message) environment.show_message(failed);
    return;
  }
  std::optional<QString> archive;
  if (local_file) {
    archive = environment.choose_update_file ? environment.choose_update_file() : std::nullopt;
    // A cancelled file choice ends the attempt without a message.
    if (!archive) return;
  }
  if (!automatic) {
    QString question = QStringLiteral("Do you want to start an update?<br />This will require admin rights.");
    // The warning about the session appears only beyond step 1 with a session in use; a missing
    // callback leaves it out.
    if (environment.workflow_step && environment.workflow_step() > 1 && environment.session_in_use &&
        environment.session_in_use())
      question += QStringLiteral("<br />The current session needs to be closed and unsaved changes will be lost.");
    // No ask callback counts as a no, so an attended update does not start without consent.
    if (!environment.ask || !environment.ask(question)) return;
    if (environment.close_session) environment.close_session();
  }
  // start_updater only ever sets this flag, so a value left from an earlier attempt would suppress
  // the failure message below.
  elevation_refused = false;
  // The unattended run doubles as the silent flag, which adds -s and keeps an elevated Updater off
  // the display.
  if (start_updater(archive, automatic)) {
    close();
    if (environment.exit_application) environment.exit_application();
    return;
  }
  // A refused elevation has told the user what to do instead.
  if (environment.show_message && !elevation_refused) environment.show_message(failed);
}

}  // namespace quorlitex
