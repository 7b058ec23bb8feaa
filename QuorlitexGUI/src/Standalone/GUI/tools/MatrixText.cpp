// The text of a transformation matrix (typed, pasted or read from a text file): three or
// four rows of four numbers, a rigid rotation within a tolerance.

#include <QRegularExpression>

#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"

namespace quorlitex {

namespace {

const QRegularExpression& matrix_grammar() {
  static const QRegularExpression grammar = [] {
    const QString num = QStringLiteral(R"(((?:[+-])?(?:(?:\d+(?:\.\d*)?)|(?:\.\d*))))");
    const QString sep = QStringLiteral(R"((?:(?:[\t ]+)|(?:[\t ]*;[\t ]*)))");
    const QString eol = QStringLiteral(R"([\t ;]*[\r\n])");
    const QString zero = QStringLiteral(R"((?:[+-]?(?:(?:0+(?:\.0*)?)|(?:\.0+))))");
    const QString one = QStringLiteral(R"((?:[+]?0*1(?:\.0*)?))");
    const QString row = num + sep + num + sep + num + sep + num;
    // Anchored at both ends of the text (a line break before the end is no end).
    const QString pattern = QStringLiteral(R"(\A\s*)") + row + eol + QStringLiteral(R"(\s*)") + row + eol +
                            QStringLiteral(R"(\s*)") + row + QStringLiteral("(?:") + eol + QStringLiteral(R"(\s*)") +
                            zero + sep + zero + sep + zero + sep + one + QStringLiteral(")?") +
                            QStringLiteral(R"((?:[\t ;]*\s*)\z)");
    return QRegularExpression(pattern);
  }();
  return grammar;
}

}  // namespace

bool parse_transformation_matrix(const QString& text, KestMath::Matrix4x4& m) {
  const QRegularExpressionMatch match = matrix_grammar().match(text);
  if (!match.hasMatch()) return false;
  m.set_identity();
  for (int i = 0; i < 12; ++i) m[static_cast<std::size_t>(i)] = match.captured(i + 1).toDouble();
  const double d = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                   m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                   m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
  if (std::fabs(d - 1.0) > 0.01) return false;
  for (std::size_t k = 0; k < 3; ++k) {
    const PVec3 c(m(0, k), m(1, k), m(2, k));
    if (std::fabs(c.length() - 1.0) > 0.01) return false;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const PVec3 c = PVec3(m(0, k), m(1, k), m(2, k)).normalized();
    m(0, k) = c.x;
    m(1, k) = c.y;
    m(2, k) = c.z;
  }
  return true;
}

}  // namespace quorlitex
