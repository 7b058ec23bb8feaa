/*
 * Turns a .tex file into a PDF by running an external TeX compiler twice in the file's own folder.
 * The old PDF goes first, then the compiler is looked up, and a run that fails to start, crashes
 * or is cancelled ends the work. The log is read after the second run, so the reported errors are
 * those of the final pass.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/TexLive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace quorlitex {

QString tex_compiler_name(DocumentType type) {
  return type == DocumentType::Pdf ? QStringLiteral("lualatex") : QStringLiteral("pdflatex");
}

QString find_tex_compiler(DocumentType type, const QString& configured_folder) {
  const QString name = tex_compiler_name(type);
  QString found;
  if (!configured_folder.isEmpty())
    found = QStandardPaths::findExecutable(name, {configured_folder, configured_folder + QStringLiteral("/bin")});
  // The search path also serves when a configured folder is given but does not hold the compiler.
  if (found.isEmpty()) found = QStandardPaths::findExecutable(name);
  // Absolute, because the process runs in the .tex file's folder, where a relative path would
  // point elsewhere.
  return found.isEmpty() ? QString() : QFileInfo(found).absoluteFilePath();
}

namespace {

// One compiler run; false when it could not start, was cancelled or crashed. `exit_code`
// hears the code it ended with. The file is named relative to the working folder with "./"
// before it, so no name reads as an option or as TeX commands.
bool run_once(DocuCancel& cancel, const QString& compiler, const QFileInfo& tex, int& exit_code) {
  QProcess process;
  process.setProgram(compiler);
  process.setArguments({QStringLiteral("-interaction=nonstopmode"), QStringLiteral("-no-shell-escape"),
                        QStringLiteral("./") + tex.fileName()});
  process.setWorkingDirectory(tex.absolutePath());
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(-1)) return false;
  while (!process.waitForFinished(100)) {
    // waitForFinished also returns false for a process that has already ended; without this check
    // the loop could go on forever.
    if (process.state() == QProcess::NotRunning) break;
    if (cancel.is_cancelled()) {
      process.kill();
      // Waits for the killed process to be gone, so that it no longer holds the PDF when the
      // caller removes it.
      process.waitForFinished(-1);
      return false;
    }
  }
  exit_code = process.exitCode();
  return process.exitStatus() == QProcess::NormalExit && !cancel.is_cancelled();
}

}  // namespace

QStringList tex_log_error_lines(const QByteArray& log, int limit) {
  QStringList lines;
  for (const QByteArray& line : log.split('\n')) {
    if (lines.size() >= limit) break;
    if (line.startsWith('!')) lines << QString::fromUtf8(line).trimmed();
  }
  return lines;
}

bool run_tex_live(DocuCancel& cancel, const QString& tex_path, DocumentType type, const QString& configured_folder,
                  TexLiveErrors* errors) {
  if (errors != nullptr) *errors = TexLiveErrors();
  if (cancel.is_cancelled()) return false;
  const QFileInfo tex(tex_path);
  // completeBaseName cuts just the last suffix: "a.b.tex" gives "a.b.pdf".
  const QString pdf = QDir(tex.absolutePath()).filePath(tex.completeBaseName() + QStringLiteral(".pdf"));
  QFile::remove(pdf);
  const QString compiler = find_tex_compiler(type, configured_folder);
  if (compiler.isEmpty()) return false;
  int exit_code = 0;
  for (int run = 0; run < 2; ++run) {
    if (cancel.is_cancelled()) return false;
    if (!run_once(cancel, compiler, tex, exit_code)) {
      QFile::remove(pdf);
      return false;
    }
  }
  if (errors != nullptr) {
    QFile log(QDir(tex.absolutePath()).filePath(tex.completeBaseName() + QStringLiteral(".log")));
    if (log.open(QIODevice::ReadOnly)) errors->first_lines = tex_log_error_lines(log.readAll());
    // Without a readable log the exit code alone decides.
    errors->reported = exit_code != 0 || !errors->first_lines.isEmpty();
  }
  return true;
}

}  // namespace quorlitex
