/*
 * Runs gzip as a child process and copies its standard output into a newly created file, counting
 * the bytes on the way. Output is taken in chunks while the child runs and once more after it has
 * ended; then the exit state and the file are checked. Once the target has been opened, failures
 * go through one helper that ends the child and removes the partial target.
 */
#include "foundation/deployment/GzipUnpack.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <system_error>

#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

#if !defined(QUORLITEX_GZIP_LOCATION)
#error "the build names the location of gzip (foundation/CMakeLists.txt)"
#endif

namespace QuorlitexDeployment {

const char gzip_location[] = QUORLITEX_GZIP_LOCATION;

namespace {

const wchar_t kChannel[] = L"Quorlitex";

// Call this only after the target was created here, because it deletes that file. A child that
// still runs is killed and waited for first.
GunzipResult give_up(QProcess& process, QFile& file, GunzipResult result) {
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(-1);
  }
  file.close();
  file.remove();
  return result;
}

}  // namespace

GunzipResult gunzip_to_file(const fs::path& source, const fs::path& target, std::uint64_t max_bytes) {
  auto* logger = KestUtil::get_logger();
  std::error_code error;
  // symlink_status does not follow links, so even a dangling link at the target counts as
  // existing.
  if (!fs::is_regular_file(source, error) || fs::symlink_status(target, error).type() != fs::file_type::not_found) {
    logger->log_error(kChannel, L"gzip: nothing to unpack at \"" + KestUtil::from_path(source) + L"\"");
    return GunzipResult::Failed;
  }
  QFile file(QString::fromUtf8(target.string()));
  // NewOnly fails when something has appeared at the target since the check above. That file is
  // not ours, so this return leaves it in place.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return GunzipResult::Failed;

  QProcess process;
  process.setProgram(QString::fromUtf8(gzip_location));
  process.setArguments({QStringLiteral("-dc"), QStringLiteral("--"),
                        QString::fromUtf8(fs::absolute(source).string())});
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  process.setProcessEnvironment(environment);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(-1)) {
    logger->log_error(kChannel, L"gzip could not be run");
    return give_up(process, file, GunzipResult::Failed);
  }
  std::uint64_t written = 0;
  // The count is raised before the write, so a chunk that crosses the cap is never written. With
  // max_bytes 10 and two chunks of 6, written becomes 12 and the file keeps 6 bytes.
  const auto drain = [&]() -> bool {
    const QByteArray chunk = process.readAllStandardOutput();
    if (chunk.isEmpty()) return true;
    written += static_cast<std::uint64_t>(chunk.size());
    if (written > max_bytes) return false;
    return file.write(chunk) == chunk.size();
  };
  while (process.state() != QProcess::NotRunning) {
    process.waitForReadyRead(100);
    if (!drain()) break;
  }
  if (written > max_bytes) {
    logger->log_error(kChannel, L"gzip: \"" + KestUtil::from_path(source) + L"\" unpacks to more than " +
                                    std::to_wstring(max_bytes) + L" bytes");
    return give_up(process, file, GunzipResult::TooLarge);
  }
  // A child still running here means that a write failed. Otherwise this drain fetches the output
  // left over when the child ended, which may itself cross the cap.
  if (process.state() != QProcess::NotRunning || !drain() || written > max_bytes)
    return give_up(process, file, written > max_bytes ? GunzipResult::TooLarge : GunzipResult::Failed);
  // Exit code 2 is a warning only (trailing garbage); anything else is a failure.
  if (process.exitStatus() != QProcess::NormalExit || (process.exitCode() != 0 && process.exitCode() != 2) ||
      !file.flush()) {
    logger->log_error(kChannel, L"gzip could not unpack \"" + KestUtil::from_path(source) + L"\": " +
                                    KestUtil::utf8_to_wide(process.readAllStandardError().trimmed().toStdString()));
    return give_up(process, file, GunzipResult::Failed);
  }
  file.close();
  if (file.error() != QFileDevice::NoError) return give_up(process, file, GunzipResult::Failed);
  return GunzipResult::Done;
}

}  // namespace QuorlitexDeployment
