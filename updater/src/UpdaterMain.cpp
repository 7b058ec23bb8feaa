/*
 * Runs the updater from its command line to its exit code. updater_main loads the settings, rolls
 * back an interrupted update, checks the arguments, and then wires data, window, logger and state
 * machine together before it enters the event loop. The rollback has to precede the check, because
 * the files token covers the product's executable. A rejected command line does not end the
 * program here; it travels on as an invalid record that the first state refuses. After the loop
 * the product may be started again and the objects are taken down in the reverse order of their
 * use.
 */
#include "updater/src/UpdaterMain.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>
#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "foundation/deployment/FilesToken.h"
#include "foundation/deployment/ProductSettings.h"
#include "foundation/deployment/UpdateJournal.h"
#include "foundation/deployment/UpdaterSettings.h"
#include "foundation/logging/Logger.h"
#include "updater/src/ProductTable.h"
#include "updater/src/StateMachine.h"
#include "updater/src/UpdaterWindow.h"

namespace fs = std::filesystem;

namespace QuorlitexUpdater {

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

const QString kDownload = QStringLiteral("-dl");
// Unlike the other two flags this one is a prefix: the archive's path follows in the same
// argument, as in "-loc/tmp/a.zip".
const QString kLocal = QStringLiteral("-loc");
const QString kSilent = QStringLiteral("-s");

// Run through pkexec, the work folders go to a fresh folder only this user can enter.
std::optional<fs::path> enter_private_work_folder() {
  // pkexec sets this variable, so an ordinary run returns here and keeps its current folder.
  if (!std::getenv("PKEXEC_UID")) return std::nullopt;
  const char* base = std::getenv("TMPDIR");
  // TMPDIR counts only when it is an absolute path; empty or relative values fall back to "/tmp".
  // mkdtemp writes the final name over the X characters, so the pattern must be a writable string
  // and holds the real path afterwards.
  std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/quorlitex-updater.XXXXXX";
  if (!mkdtemp(pattern.data())) return std::nullopt;
  ::chmod(pattern.c_str(), 0700);
  std::error_code error;
  // The states name their work folders relatively, for example "Download", so changing the current
  // folder is what moves them. It has to happen before the state machine starts.
  fs::current_path(pattern, error);
  if (error) return std::nullopt;
  return fs::path(pattern);
}

}  // namespace

int parse_number(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  // Converting back and comparing admits one spelling per number: "007" and "+5" are refused,
  // while "-3" passes.
  if (!ok || QString::number(value) != text) fail("invalid number");
  return value;
}

// An update killed half-way is rolled back before the command line is checked, so the files
// token is computed over a whole installation. Only a caller that knows the updater password
// and names the updater's own installation gets this far.
QuorlitexDeployment::Recovery recover_before_check(const QStringList& arguments,
                                                   const QuorlitexDeployment::UpdaterSettings& settings,
                                                   const fs::path& installation) {
  using QuorlitexDeployment::Recovery;
  // The same counts as in check_arguments; they also make the accesses to elements 1 and 4 below
  // valid.
  if (arguments.size() != 6 && arguments.size() != 7) return Recovery::Nothing;
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(arguments[4].toUtf8(), QCryptographicHash::Md5).toHex());
  // toHex gives lower-case digits and the comparison is exact, so the stored digest has to be
  // lower case too.
  if (digest != settings.password_digest) return Recovery::Nothing;
  try {
    return QuorlitexDeployment::recover_update(permitted_installation(arguments[1], installation));
  } catch (const std::exception&) {
    // A refused folder or a failing recovery does not stop the start: parse_arguments checks the
    // same folder again and rejects the call there.
    return Recovery::Nothing;
  }
}

fs::path own_installation_folder() {
  std::error_code error;
  const fs::path folder = fs::canonical(fs::path(QCoreApplication::applicationDirPath().toStdString()), error);
  // An empty path stands for a failure, and permitted_installation refuses it, so no folder is
  // permitted in that case.
  return error ? fs::path() : folder;
}

fs::path permitted_installation(const QString& requested, const fs::path& installation) {
  const fs::path path = parse_application_directory(requested);
  // The path as named, without trailing separators (a "link/" would be followed).
  std::string named = path.string();
  while (named.size() > 1 && named.back() == '/') named.pop_back();
  std::error_code error;
  // symlink_status looks at the link and not at its target. That is why the trailing slashes were
  // cut off first; a lone "/" is kept.
  const fs::file_status status = fs::symlink_status(named, error);
  if (error || fs::is_symlink(status) || installation.empty()) fail("invalid application directory");
  const fs::path resolved = fs::canonical(named, error);
  if (error) fail("invalid application directory");
  const fs::path permitted = fs::canonical(installation, error);
  // Both sides are resolved before they are compared, so "/opt/app/../app" and "/opt/app" count as
  // the same folder. The resolved path is returned and, being absolute, stays valid when the
  // current folder changes later.
  if (error || resolved != permitted) fail("invalid application directory");
  return resolved;
}

fs::path parse_application_directory(const QString& text) {
  const fs::path path(text.toStdString());
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // A path that does not exist may get past this test; its status is no directory, so the next
  // line refuses it with the same message.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
    fail("invalid application directory");
  if (!fs::is_directory(status)) fail("invalid application directory");
  return path;
}

// The order is part of the contract with the caller that made the token: the archive first, if
// there is one, then the product's executable.
QStringList collect_token_files(const UpdaterArguments& arguments) {
  QStringList files;
  if (arguments.source == SourceVariant::LocalFile && arguments.local_archive) files.append(*arguments.local_archive);
  files.append(QString::fromStdString(arguments.application_directory.string()) + QLatin1Char('/') +
               product_executable_name(arguments.product_id).value_or(QString()));
  return files;
}

UpdaterArguments check_arguments(const QStringList& arguments, const QuorlitexDeployment::UpdaterSettings& settings,
                                 const fs::path& installation) {
  if (arguments.size() != 6 && arguments.size() != 7) fail("invalid arguments count");
  UpdaterArguments result;
  const QString& source = arguments[0];
  if (source == kDownload) {
    result.source = SourceVariant::Download;
  } else if (source.startsWith(kLocal)) {
    result.source = SourceVariant::LocalFile;
    // Cuts off the four characters of the flag; "-loc/tmp/a.zip" leaves "/tmp/a.zip".
    const QString archive = source.mid(kLocal.size());
    const QFileInfo info(archive);
    // The suffix is what follows the last dot and is compared with its case: "a.b.zip" passes,
    // "a.ZIP" does not.
    if (archive.isEmpty() || !info.isFile() || info.suffix() != QLatin1String("zip")) fail("invalid local path");
    result.local_archive = archive;
  } else {
    fail("invalid source variant");
  }
  result.application_directory = permitted_installation(arguments[1], installation);
  // Zero is the table's answer for a number it does not know. It has to be ruled out before
  // collect_token_files looks up the executable's name.
  result.product_id = product_id_from_number(parse_number(arguments[2]));
  if (result.product_id == 0) fail("invalid product number");
  result.version_number = parse_number(arguments[3]);
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(arguments[4].toUtf8(), QCryptographicHash::Md5).toHex());
  if (digest != settings.password_digest) fail("invalid password");
  // Computed last, because it needs the source, the folder and the product in the result.
  const QString token = QuorlitexDeployment::compute_files_token({settings.token_key}, collect_token_files(result));
  if (arguments[5] != token) fail("invalid hash");
  if (arguments.size() == 7) {
    if (arguments[6] != kSilent) fail("invalid silent mode flag");
    result.silent = true;
  }
  result.valid = true;
  return result;
}

UpdaterArguments parse_arguments(const QStringList& arguments, const QuorlitexDeployment::UpdaterSettings& settings,
                                 const fs::path& installation) {
  try {
    return check_arguments(arguments, settings, installation);
  } catch (const std::exception&) {
    // The default record is not silent, so a rejected call shows the window even if it carried
    // "-s".
    return UpdaterArguments{};
  }
}

std::optional<QString> elevated_settings_file(const char* pkexec_uid, const char* named_file) {
  if (!pkexec_uid || !named_file || !*named_file) return std::nullopt;
  char* end = nullptr;
  const unsigned long uid = std::strtoul(pkexec_uid, &end, 10);
  // The text must be a number from start to end: an empty one leaves end at the start, and "1000x"
  // stops at the x.
  if (end == pkexec_uid || *end != '\0') return std::nullopt;
  struct stat status {};
  // lstat examines the name itself, so a symbolic link fails the test for a regular file even when
  // its target would pass.
  if (::lstat(named_file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != uid) return std::nullopt;
  return QString::fromLocal8Bit(named_file);
}

QString load_style_sheet() {
  QFile file(QStringLiteral(":stylesheet.qss"));
  // Without the resource the empty text is returned, and the application keeps its default look.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString native_absolute_path(const QString& path) {
  return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

bool start_detached(const QString& program, const QString& working_directory) {
  // Both paths are tested first, so a missing program or folder gives false without an attempt to
  // start.
  if (!QFileInfo::exists(program) || !QFileInfo::exists(working_directory)) return false;
  QProcess process;
  process.setProgram(native_absolute_path(program));
  process.setWorkingDirectory(native_absolute_path(working_directory));
  // The started program is independent of the local QProcess object and goes on running after this
  // function returns and the updater ends.
  return process.startDetached();
}

bool restart_product(const UpdaterArguments& arguments) {
  if (arguments.product_id == 0 || arguments.silent || arguments.application_directory.empty()) return false;
  // Through pkexec the updater runs as root, without the user's session: the user starts it.
  if (std::getenv("PKEXEC_UID")) return false;
  QString directory = QString::fromStdString(arguments.application_directory.string());
  if (!directory.endsWith(QDir::separator())) directory += QDir::separator();
  const QString executable = directory + product_executable_name(arguments.product_id).value_or(QString());
  // For a product without a known executable name the path is the folder alone, which is no file,
  // so nothing is started.
  if (!QFileInfo(executable).isFile()) return false;
  return start_detached(executable, QString::fromStdString(arguments.application_directory.string()));
}

int updater_main(int argc, char** argv) {
  QApplication application(argc, argv);
  QFontDatabase::addApplicationFont(QStringLiteral(":verdana.ttf"));
  application.setStyleSheet(load_style_sheet());
  // As root through pkexec the user's settings apply, read from the user's file.
  std::optional<UpdaterConfiguration> elevated;
  if (std::getenv("PKEXEC_UID")) {
    // Set to the defaults before the user's file is looked at. If that file is not accepted, the
    // defaults remain, and the branch below that reads the current account's settings is not
    // taken.
    elevated.emplace();
    const std::optional<QString> file =
        elevated_settings_file(std::getenv("PKEXEC_UID"), std::getenv(QuorlitexDeployment::kUserSettingsVariable));
    if (file) {
      QSettings user(*file, QSettings::IniFormat);
      elevated = UpdaterConfiguration{QuorlitexDeployment::read_updater_settings(user),
                                      QuorlitexDeployment::read_https_settings(user)};
    }
  }
  const UpdaterConfiguration configuration =
      elevated ? *elevated
               : UpdaterConfiguration{QuorlitexDeployment::read_product_updater_settings(),
                                      QuorlitexDeployment::read_product_https_settings()};
  const QuorlitexDeployment::UpdaterSettings& settings = configuration.secrets;
  const fs::path installation = own_installation_folder();
  // The outcome is dropped here; InitialState runs the recovery again and reports a failure.
  recover_before_check(application.arguments().mid(1), settings, installation);
  const UpdaterArguments arguments = parse_arguments(application.arguments().mid(1), settings, installation);
  const std::optional<fs::path> private_folder = enter_private_work_folder();

  // The window refers to this data and the state context to both, so the three are created in this
  // order.
  auto data = std::make_unique<UpdateData>(fs::path(QCoreApplication::applicationDirPath().toStdString()),
                                           arguments.application_directory);
  auto window = std::make_unique<MainWindow>(arguments, *data);
  KestUtil::set_logger(std::make_unique<UpdaterLogger>(*window));
  auto context = std::make_unique<StateContext>(arguments, *data, *window, configuration);
  QObject::connect(window.get(), &MainWindow::cancel, window.get(), [&context] { context->transition_to_cancel_state(); });
  if (!arguments.silent) {
    center_window(window.get());
    window->show();
  }
  context->start_update_process();
  const int result = application.exec();
  // A nonzero exit code leaves the product closed.
  if (result == 0) restart_product(arguments);
  // The states hold references to the window and the data, so the context has to go before them.
  context.reset();
  // The logger writes into the window: a plain one takes over before the window goes.
  KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>());
  window.reset();
  data.reset();
  if (private_folder) {
    std::error_code error;
    // Leaves the private folder first, so that the process does not remain in a folder that is
    // being deleted.
    fs::current_path("/", error);
    fs::remove_all(*private_folder, error);
  }
  return result;
}

}  // namespace QuorlitexUpdater
