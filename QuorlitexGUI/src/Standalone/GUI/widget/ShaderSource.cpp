/*
 * Loads shader texts from Qt resources, splices in the shared pieces that include lines name and
 * compiles the result, with an empty string as the failure signal between the two steps.
 */
#include "QuorlitexGUI/src/Standalone/GUI/widget/ShaderSource.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace quorlitex {
namespace {

bool read_text(const QString& resource, QString& text) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return false;
  text = QString::fromUtf8(file.readAll());
  return true;
}

const QRegularExpression& include_line() {
  static const QRegularExpression line(QString::fromLatin1(R"re(^\s*#\s*include\s+"([A-Za-z0-9_]+\.glsl)"\s*$)re"));
  return line;
}

}  // namespace

QString shader_source(const QString& resource) {
  QString text;
  if (!read_text(resource, text)) return {};
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    const QRegularExpressionMatch match = include_line().match(line);
    if (!match.hasMatch()) continue;
    QString piece;
    if (!read_text(QStringLiteral(":/Shader/common/") + match.captured(1), piece)) return {};
    // Pieces are inserted as they stand and not scanned again, so a nested include would reach the
    // GLSL compiler unresolved; the whole load fails instead.
    if (piece.contains(QStringLiteral("#include"))) return {};
    // The join below puts a newline after each entry, so the piece's own last one would add an
    // empty line.
    if (piece.endsWith(QLatin1Char('\n'))) piece.chop(1);
    line = piece;
  }
  return lines.join(QLatin1Char('\n'));
}

bool add_shader_resource(QOpenGLShaderProgram& program, QOpenGLShader::ShaderType type,
                         const QString& resource) {
  const QString source = shader_source(resource);
  if (source.isEmpty()) return false;
  return program.addShaderFromSourceCode(type, source);
}

}  // namespace quorlitex
