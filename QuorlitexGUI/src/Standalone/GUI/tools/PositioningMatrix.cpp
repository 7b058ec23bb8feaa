// The transformation-matrix input of the positioning tool: typed, pasted or read from a
// text file, applied as the target's absolute transform.

#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/Positioning.h"

namespace quorlitex {

namespace {

// Lets the user type or import a transformation matrix in a modal dialog and applies it to the
// target as one undo step. While the dialog is open, matrix_edit and matrix_ok point at its
// widgets, so validation and file import can work on them. Each edit is parsed to enable or
// disable OK. After acceptance the text is parsed again, split into translation and Euler angles
// and written to the target.
const char* const kInitialMatrix = "1.0 0.0 0.0 0.0\n0.0 1.0 0.0 0.0\n0.0 0.0 1.0 0.0";

}  // namespace

// Parses into a scratch matrix, so checking the text never touches the target. Returns false when
// no dialog is open.
bool Positioning::ValidateMatrixText() {
  if (!matrix_edit) return false;
  KestMath::Matrix4x4 scratch;
  const bool valid = parse_transformation_matrix(matrix_edit->toPlainText(), scratch);
  if (matrix_ok) matrix_ok->setEnabled(valid);
  return valid;
}

// A cancelled choice or a file that cannot be opened leaves the current text as it was. Otherwise
// the whole text is replaced, even by content that does not parse, which leaves OK disabled.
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
  // Clears the pending step on every way out, including an exception. It refers to the member
  // itself, so after the move into record it merely resets a null pointer.
  struct DropPending {
    std::unique_ptr<UndoPositioning>& step;
    ~DropPending() { step.reset(); }
  } drop{pending};
  // Must come before the target is overwritten, since the step compares the old state with the new
  // one.
  begin_step();
  const auto [translation, rotation] = matrix_to_euler_xyz(m);
  target.translation = translation;
  target.rotation = rotation;
  pending->after = CurrentState();
  // The squared distance must exceed 1e-6: a shift of 0.0005 with unchanged angles gives 2.5e-7,
  // so nothing is recorded or notified.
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
  // The initial text was set before textChanged was connected, so OK needs this first check.
  ValidateMatrixText();
  const int result = dialog.exec();
  const QString text = edit->toPlainText();
  // Both widgets die with the local dialog, so the members must not outlive this call.
  matrix_edit = nullptr;
  matrix_ok = nullptr;
  if (result != QDialog::Accepted) return;
  KestMath::Matrix4x4 m;
  if (!parse_transformation_matrix(text, m)) return;
  ApplyMatrix(m);
}

}  // namespace quorlitex
