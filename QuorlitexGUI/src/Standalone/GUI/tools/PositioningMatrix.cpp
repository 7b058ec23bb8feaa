// The transformation-matrix input of the positioning tool: typed, pasted or read from a
// text file, applied as the target's absolute transform.

#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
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

const char* const kInitialMatrix = "1.0 0.0 0.0 0.0\n0.0 1.0 0.0 0.0\n0.0 0.0 1.0 0.0";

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

bool Positioning::ValidateMatrixText() {
  if (!matrix_edit) return false;
  KestMath::Matrix4x4 scratch;
  const bool valid = parse_transformation_matrix(matrix_edit->toPlainText(), scratch);
  if (matrix_ok) matrix_ok->setEnabled(valid);
  return valid;
}

void Positioning::ImportMatrixFile() {
  if (!file_dialog || !matrix_edit) return;
  const std::optional<QString> path = file_dialog->getOpenFileName(
      QStringLiteral("Choose file"), QStringLiteral("Text File (*.txt)"), FileDialog::Kind::Positioning);
  if (!path) return;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QString text = QString::fromUtf8(file.readAll());
  file.close();
  matrix_edit->setPlainText(text);
  ValidateMatrixText();
}

void Positioning::ApplyMatrix(const KestMath::Matrix4x4& m) {
  struct DropPending {
    std::unique_ptr<UndoPositioning>& step;
    ~DropPending() { step.reset(); }
  } drop{pending};
  begin_step();
  const auto [translation, rotation] = matrix_to_euler_xyz(m);
  target.translation = translation;
  target.rotation = rotation;
  pending->after = CurrentState();
  if (pending->IsChange()) {
    record(std::move(pending));
    SetValue(0, -3, 0);
    SetValue(1, -3, 0);
    NotifyChanged(true, true);
  }
  pending.reset();
}

void Positioning::snappingMatrixDialog() {
  QDialog dialog(hooks.main_window, Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  dialog.setWindowTitle(QStringLiteral(" "));
  dialog.setFixedSize(150, 150);
  auto* layout = new QVBoxLayout(&dialog);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(new QLabel(QStringLiteral("Enter Transformation Matrix:")));
  auto* edit = new QTextEdit;
  edit->setObjectName(QStringLiteral("positioningMatrixEdit"));
  edit->setPlainText(QString::fromLatin1(kInitialMatrix));
  layout->addWidget(edit);
  auto* import = new QPushButton(QStringLiteral("Import File"));
  layout->addWidget(import);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  matrix_edit = edit;
  matrix_ok = ok;
  QObject::connect(edit, &QTextEdit::textChanged, [this] { ValidateMatrixText(); });
  QObject::connect(import, &QPushButton::clicked, [this](bool) { run_tool_handler([&] { ImportMatrixFile(); }); });
  QObject::connect(ok, &QPushButton::clicked, [this, &dialog](bool) {
    if (ValidateMatrixText()) dialog.accept();
  });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  ValidateMatrixText();
  const int result = dialog.exec();
  const QString text = edit->toPlainText();
  matrix_edit = nullptr;
  matrix_ok = nullptr;
  if (result != QDialog::Accepted) return;
  KestMath::Matrix4x4 m;
  if (!parse_transformation_matrix(text, m)) return;
  ApplyMatrix(m);
}

}  // namespace quorlitex
