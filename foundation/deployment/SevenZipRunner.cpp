/*
 * Turns typed arguments into a 7za call, logs it with the password masked and maps the exit code
 * to success or failure. Each argument gets two forms: a text for the log, and UTF-8 bytes that
 * the child receives as an argument of its own, with no shell in between. Underneath are two
 * process helpers, one that discards standard output and can be stopped by a callback, and one
 * that collects it up to a limit. They share the setup of the child and the reading of its exit
 * state.
 */
#include "foundation/deployment/SevenZipRunner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

#if !defined(QUORLITEX_SEVEN_ZIP_NAME) || !defined(QUORLITEX_SEVEN_ZIP_LOCATION)
#error "the build names 7za and its location (foundation/CMakeLists.txt)"
#endif

namespace QuorlitexDeployment {

const char seven_zip_name[] = QUORLITEX_SEVEN_ZIP_NAME;
const char seven_zip_location[] = QUORLITEX_SEVEN_ZIP_LOCATION;

namespace {

const wchar_t kChannel[] = L"Quorlitex";
const wchar_t kMaskedPassword[] = L"****";

// Never throws: bytes that are not UTF-8 show as U+FFFD.
std::wstring display_text(const std::string& bytes) {
  return KestUtil::from_u16(QString::fromUtf8(bytes).toStdU16String());
}

// The quotes are for the reader of the log only; the child gets the value without them. The mask
// has a fixed length, so it does not show how long the password is.
std::wstring display_argument(const SevenZipArgument& argument) {
  switch (argument.kind) {
    case SevenZipArgument::Path:
      return argument.prefix + L'"' + argument.value + L'"';
    case SevenZipArgument::Password:
      return argument.prefix + kMaskedPassword;
    case SevenZipArgument::Plain:
      break;
  }
  return argument.prefix + argument.value;
}

// Only whether the conversion throws matters here; its result is dropped.
bool is_utf8(const std::string& bytes) {
  try {
    KestUtil::utf8_to_wide(bytes);
    return true;
  } catch (const std::range_error&) {
    return false;
  }
}

bool is_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Joins the arguments as they are, without quoting or escaping, so callers pass texts that are
// ready for display.
std::wstring build_7zip_command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + KestUtil::ansi_to_wide(seven_zip_name) + L"\"";
  for (const std::wstring& argument : arguments) {
    line += L' ';
    line += argument;
  }
  return line;
}

bool is_safe_7zip_password(const std::wstring& password) {
  if (password.empty()) return false;
  for (size_t i = 0; i < password.size(); ++i) {
    const wchar_t c = password[i];
    // A NUL would end the argument early, as the child receives its arguments as NUL-terminated
    // strings.
    if (c == L'\0' || c == L'\r' || c == L'\n') return false;
    // A wchar_t of 32 bits can hold a character above U+FFFF in one unit, and that form is
    // refused. The same character as a surrogate pair passes: 0x1F600 is refused, 0xD83D followed
    // by 0xDE00 is accepted.
    if (static_cast<std::uint32_t>(c) > 0xFFFF) return false;
    if (!is_surrogate(c)) continue;
    // A surrogate must be a high one directly followed by a low one, since half a pair has no
    // valid UTF-8 form.
    if (!is_high_surrogate(c) || i + 1 == password.size() || !is_low_surrogate(password[i + 1]))
      return false;
    // Steps over the low half, which would be refused as a lone surrogate on the next turn.
    ++i;
  }
  return true;
}

std::optional<SevenZipArgument> seven_zip_path_argument(std::wstring prefix, const fs::path& path) {
  // An absolute path begins with a slash, so a file named "-x" cannot be read as a switch when the
  // prefix is empty.
  const fs::path absolute = fs::absolute(path);
  const std::wstring text = display_text(absolute.string());
  if (!is_utf8(absolute.string())) {
    // The argument would reach 7za with U+FFFD in place of the bytes: another path, which
    // 7za skips with a mere warning when packing.
    KestUtil::get_logger()->log_error(
        kChannel, L"7-Zip: refused the path that is not valid UTF-8 \"" + text + L"\"");
    return std::nullopt;
  }
  // 7za expands wildcards itself, even without a shell, so such a path could match other files
  // than the one meant.
  if (text.find_first_of(L"*?") != std::wstring::npos) {
    KestUtil::get_logger()->log_error(kChannel,
                                      L"7-Zip: refused the path with a wildcard \"" + text + L"\"");
    return std::nullopt;
  }
  return SevenZipArgument{SevenZipArgument::Path, std::move(prefix), text};
}

bool run_7zip(const std::vector<SevenZipArgument>& arguments, const fs::path& working_directory,
              const std::function<bool()>& keep_going) {
  auto* logger = KestUtil::get_logger();
  std::vector<std::wstring> shown;
  std::vector<std::string> passed;
  // Kept as the same UTF-8 bytes the child is given, so that it can be found in the child's error
  // output below.
  std::optional<std::string> password;
  for (const SevenZipArgument& argument : arguments) {
    shown.push_back(display_argument(argument));
    passed.push_back(KestUtil::wide_to_utf8(argument.prefix + argument.value));
    if (argument.kind == SevenZipArgument::Password)
      password = KestUtil::wide_to_utf8(argument.value);
  }
  const std::wstring command_line = build_7zip_command_line(shown);
  logger->log_info(kChannel, L"7-Zip: " + command_line);

  const auto outcome = run_process_and_wait(seven_zip_location, passed, working_directory, keep_going);
  // There is no outcome either when the child crashed or when keep_going stopped it, not only when
  // it failed to start.
  if (!outcome) {
    logger->log_error(kChannel, L"7-Zip could not be run: " + command_line);
    return false;
  }
  if (outcome->exit_code == 0) return true;

  // The password is masked in the raw bytes, before they are turned into display text. The search
  // goes on 4 bytes after each hit, behind the mask just written; otherwise a password of "*"
  // would match its own mask and the loop would not end.
  std::string details = outcome->error_output;
  // 7za does not repeat the password, but its messages are not ours to trust.
  if (password && !password->empty())
    for (size_t at = details.find(*password); at != std::string::npos;
         at = details.find(*password, at + 4))
      details.replace(at, password->size(), "****");
  const std::wstring message = L"7-Zip ended with exit code " +
                               std::to_wstring(outcome->exit_code) + L": " + command_line + L"\n" +
                               display_text(KestUtil::trim_narrow(details));
  // 7-Zip uses exit code 1 for warnings, such as a file it could not open. The run counts as
  // successful, and only the log tells the difference.
  if (outcome->exit_code == 1) {
    logger->log_warning(kChannel, message);
    return true;
  }
  logger->log_error(kChannel, message);
  return false;
}

namespace {

void prepare_process(QProcess& process, const fs::path& program,
                     const std::vector<std::string>& arguments, const fs::path& working_directory) {
  process.setProgram(QString::fromUtf8(program.string()));
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromUtf8(argument);
  process.setArguments(list);
  // With an empty working folder the child inherits the current folder of this process.
  if (!working_directory.empty())
    process.setWorkingDirectory(QString::fromUtf8(working_directory.string()));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Makes the child treat names and arguments as UTF-8, whatever the user's locale is.
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  process.setProcessEnvironment(environment);
  // A child that asks for input meets the end of file at once instead of waiting for an answer.
  process.setStandardInputFile(QProcess::nullDevice());
}

// Call this after waiting for the child. A crash gives nothing, because the exit code has no
// meaning then. Standard output is left for the caller to fill in.
std::optional<ProcessOutcome> finish_process(QProcess& process) {
  if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
    return std::nullopt;
  ProcessOutcome outcome;
  outcome.exit_code = process.exitCode();
  outcome.error_output = process.readAllStandardError().toStdString();
  return outcome;
}

}  // namespace

std::optional<ProcessOutcome> run_process_and_wait(const fs::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const fs::path& working_directory,
                                                   const std::function<bool()>& keep_going) {
  QProcess process;
  prepare_process(process, program, arguments, working_directory);
  // Output that nobody reads goes to the null device instead of piling up in memory. Standard
  // error stays captured for the outcome.
  process.setStandardOutputFile(QProcess::nullDevice());

  process.start();
  if (!process.waitForStarted(-1)) return std::nullopt;
  if (!keep_going) {
    process.waitForFinished(-1);
    return finish_process(process);
  }
  constexpr int kWatchMilliseconds = 200;
  // waitForFinished returns false on a timeout and also when the child has already ended, so the
  // state tells the two apart. keep_going is therefore asked about every 200 ms, and not at all
  // for a child that ends within the first wait.
  while (!process.waitForFinished(kWatchMilliseconds)) {
    if (process.state() == QProcess::NotRunning) break;
    if (!keep_going()) {
      process.kill();
      // Waits until the killed child is really gone, so that it no longer works on any file when
      // the caller goes on.
      process.waitForFinished(-1);
      return std::nullopt;
    }
  }
  return finish_process(process);
}

std::optional<ProcessOutcome> run_process_and_read(const fs::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const fs::path& working_directory,
                                                   std::size_t output_limit) {
  QProcess process;
  prepare_process(process, program, arguments, working_directory);
  process.start();
  if (!process.waitForStarted(-1)) return std::nullopt;
  std::string output;
  // Reading while the child runs lets the limit take effect early. With a limit of 100 and two
  // chunks of 60, the second makes 120 and the child is killed; exactly 100 bytes still pass.
  while (process.state() != QProcess::NotRunning) {
    process.waitForReadyRead(100);
    const QByteArray chunk = process.readAllStandardOutput();
    output.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    if (output.size() > output_limit) {
      process.kill();
      process.waitForFinished(-1);
      return std::nullopt;
    }
  }
  // Fetches what was still buffered when the child ended. The limit is tested again, as these
  // bytes may cross it.
  const QByteArray rest = process.readAllStandardOutput();
  output.append(rest.constData(), static_cast<std::size_t>(rest.size()));
  if (output.size() > output_limit) return std::nullopt;
  std::optional<ProcessOutcome> outcome = finish_process(process);
  if (outcome) outcome->standard_output = std::move(output);
  return outcome;
}

}  // namespace QuorlitexDeployment
