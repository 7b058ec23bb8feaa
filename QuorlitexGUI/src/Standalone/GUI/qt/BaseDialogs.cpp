// The controller's modal question and input dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"

namespace quorlitex {

namespace {

// Ties a QMessageBox button to its caption. message_box uses only the order and the button values
// of the table below, while getDelayedMessage also builds its push buttons from the texts.
struct StandardButtonText {
  QMessageBox::StandardButton button;
  const char* text;
};
// The order both message dialogs list their buttons in.
constexpr StandardButtonText kButtons[] = {
    {QMessageBox::Yes, "Yes"},     {QMessageBox::Ok, "Ok"},       {QMessageBox::Open, "Open"},
    {QMessageBox::No, "No"},       {QMessageBox::Close, "Close"}, {QMessageBox::Cancel, "Cancel"},
};

// Title " ", title bar and close button only, fixed size, vertical layout.
QVBoxLayout* shape_dialog(QDialog& dialog, bool minimum_width) {
  // Replaces the whole set of window flags, so only the parts listed here appear in the title bar.
  dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                        Qt::MSWindowsFixedSizeDialogHint);
  dialog.setWindowTitle(QStringLiteral(" "));
  if (minimum_width) dialog.setMinimumWidth(200);
  auto* layout = new QVBoxLayout(&dialog);
  // SetFixedSize ties the dialog to its layout's size hint, so it follows its content and the user
  // can't resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  return layout;
}

// The button row: an expanding spacer, then the buttons at the right.
QHBoxLayout* add_button_row(QVBoxLayout* layout) {
  auto* row = new QHBoxLayout();
  row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  layout->addLayout(row);
  return row;
}

// Both buttons are children of the dialog and are deleted with it. They are returned so that a
// caller can disable OK while its input isn't acceptable; clicks already end the dialog with
// Accepted or Rejected.
std::pair<QPushButton*, QPushButton*> add_ok_cancel(QDialog& dialog, QVBoxLayout* layout) {
  QHBoxLayout* row = add_button_row(layout);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  row->addWidget(ok);
  row->addWidget(cancel);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  return {ok, cancel};
}

// Returns null when there is no text, which is how the plain variants get a dialog without a check
// box. Callers must test the pointer before reading the state.
QCheckBox* add_check_box(QDialog& dialog, QVBoxLayout* layout, const QString& text, bool checked) {
  if (text.isEmpty()) return nullptr;
  auto* box = new QCheckBox(text, &dialog);
  box->setChecked(checked);
  box->setMinimumWidth(175);
  layout->addWidget(box);
  return box;
}

}  // namespace

// Shows the dialog modally and translates the clicked position back into a button. listed and
// row.standard_buttons are filled in step, so one index serves both.
QMessageBox::StandardButton Base::message_box(QtFactory& factory, QWidget* parent,
                                              const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button) {
  std::vector<QMessageBox::StandardButton> listed;
  ButtonRowSpec row;
  for (const StandardButtonText& b : kButtons) {
    if (!buttons.testFlag(b.button)) continue;
    // Taken before the push, so the size is the index this button is about to get: with Yes, No
    // and Cancel requested and No as default, Yes is already listed and the index is 1.
    if (b.button == default_button) row.default_button = listed.size();
    listed.push_back(b.button);
    row.standard_buttons.push_back(static_cast<int>(b.button));
  }
  auto dialog = factory.dialog_elements_factory().CreateMessageDialog(
      parent, text, row, [](int) { return true; }, true);
  dialog->exec();
  const std::optional<int> clicked = dialog->clicked_button();
  // No click, or an index outside the list, falls through to the default button, so callers can't
  // tell that case from a click on the default.
  if (clicked && *clicked >= 0 && std::size_t(*clicked) < listed.size())
    return listed[std::size_t(*clicked)];
  return default_button;
}

// Builds the pattern that limits what can be typed: length, sign and separator, but not the range.
// For -5 to 250 with 2 decimals and '.', it gives ^-?\d{0,3}(\.\d{0,2})?$. Digits may be missing
// altogether, so that the field can be emptied while editing.
QString Base::number_pattern(double minimum, double maximum, int decimals, QChar separator) {
  double m = std::max(std::fabs(minimum), std::fabs(maximum));
  int digits = 0;
  // Counts the integer digits of the larger bound: 250, 25 and 2.5 pass the test and 0.25 ends it,
  // giving 3. Bounds below 1 give 0, and then at most a single leading zero is allowed.
  while (m >= 1) {
    ++digits;
    m /= 10;
  }
  QString pattern = QStringLiteral("^");
  if (minimum < 0) pattern += QStringLiteral("-?");
  pattern += digits > 0 ? QStringLiteral("\\d{0,%1}").arg(digits) : QStringLiteral("0?");
  if (decimals > 0)
    pattern += QStringLiteral("(") + QRegularExpression::escape(QString(separator)) +
               QStringLiteral("\\d{0,%1})?$").arg(decimals);
  return pattern;
}

// Returns true only for an accepted number within the bounds, both included. On false, neither
// result nor check_result is written. check_result also stays untouched when check_text is empty,
// as there is no box then.
bool Base::getDoubleWithCheckBox(QWidget* parent, const QString& label, double minimum,
                                 double maximum, int decimals, std::optional<double> initial,
                                 double* result, const QString& check_text, bool checked,
                                 bool* check_result) {
  const QLocale locale = number_locale();
  QDialog dialog(parent);
  QVBoxLayout* layout = shape_dialog(dialog, true);
  layout->addWidget(new QLabel(label, &dialog));
  auto* edit = new QLineEdit(&dialog);
  edit->setMinimumWidth(175);
  layout->addWidget(edit);
  const QChar separator = locale.decimalPoint().at(0);
  auto* hint = new QLabel(QStringLiteral("  [") + QString::number(minimum, 'g', 6) +
                              QStringLiteral(", ") + QString::number(maximum, 'g', 6) +
                              QStringLiteral("], ") + QString::number(decimals) +
                              QStringLiteral(" decimals, '") + separator +
                              QStringLiteral("' decimal separator"),
                          &dialog);
  QFont small = hint->font();
  small.setPointSizeF(small.pointSizeF() - 1);
  hint->setFont(small);
  layout->addWidget(hint);
  QCheckBox* box = add_check_box(dialog, layout, check_text, checked);
  auto [ok, cancel] = add_ok_cancel(dialog, layout);
  (void)cancel;
  // OK starts disabled, and the initial value is set before textChanged is connected, so it stays
  // disabled until the text is edited.
  ok->setEnabled(false);
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(number_pattern(minimum, maximum, decimals, separator)), &dialog));
  if (initial) edit->setText(locale.toString(*initial, 'f', decimals));
  // The range check the pattern can't make: with a maximum of 250 the pattern lets 999 through,
  // and this rejects it. It reads with the same locale that supplied the separator and the initial
  // text.
  auto parse = [&locale, minimum, maximum](const QString& text, double& value) {
    bool converted = false;
    value = locale.toDouble(text, &converted);
    return converted && value >= minimum && value <= maximum;
  };
  // ok is copied into a capture of its own because C++17 lambdas can't capture a structured
  // binding directly. The captures by reference hold because exec() blocks inside this function.
  QObject::connect(edit, &QLineEdit::textChanged, &dialog, [&, ok = ok](const QString& text) {
    double value = 0;
    ok->setEnabled(parse(text, value));
  });
  if (dialog.exec() != QDialog::Accepted) return false;
  double value = 0;
  if (!parse(edit->text(), value)) return false;
  if (result) *result = value;
  if (check_result && box) *check_result = box->isChecked();
  return true;
}

bool Base::getDouble(QWidget* parent, const QString& label, double minimum, double maximum,
                     int decimals, std::optional<double> initial, double* result) {
  bool unused = false;
  return getDoubleWithCheckBox(parent, label, minimum, maximum, decimals, initial, result,
                               QString(), false, &unused);
}

// initial and result must be different strings, since initial is compared again after result has
// been cleared.
bool Base::getTextWithCheckBox(QWidget* parent, const QString& label, const QString& initial,
                               bool require_change, QString* result, const QString& check_text,
                               bool checked, bool* check_result,
                               const std::function<void(QVBoxLayout*)>& add_to_layout,
                               const std::function<void()>& on_accept) {
  QDialog dialog(parent);
  QVBoxLayout* layout = shape_dialog(dialog, true);
  layout->addWidget(new QLabel(label, &dialog));
  auto* edit = new QLineEdit(initial, &dialog);
  edit->setMinimumWidth(175);
  edit->setEchoMode(QLineEdit::Normal);
  layout->addWidget(edit);
  QCheckBox* box = add_check_box(dialog, layout, check_text, checked);
  // Extra widgets from the caller land between the check box and the button row.
  if (add_to_layout) add_to_layout(layout);
  auto [ok, cancel] = add_ok_cancel(dialog, layout);
  (void)cancel;
  ok->setEnabled(false);
  QObject::connect(edit, &QLineEdit::textChanged, &dialog, [&, ok = ok](const QString& text) {
    ok->setEnabled(!text.isEmpty() && text != initial);
  });
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Cleared before the outcome is looked at, so a cancelled dialog leaves an empty string and not
  // the caller's old text.
  if (result) result->clear();
  if (!accepted) return false;
  // Runs after acceptance but before the text is read and compared, so it is called even if the
  // unchanged text then makes the function return false.
  if (on_accept) on_accept();
  const QString text = edit->text();
  if (require_change && text == initial) return false;
  if (result) *result = text;
  if (box && check_result) *check_result = box->isChecked();
  return true;
}

bool Base::getText(QWidget* parent, const QString& label, const QString& initial,
                   bool require_change, QString* result) {
  return getTextWithCheckBox(parent, label, initial, require_change, result, QString(), false,
                             nullptr, {}, {});
}

// Keeps the buttons disabled for the first 4 seconds, so the message can't be answered by a hasty
// click. Returns the clicked button's value, or 0 (QMessageBox::NoButton) if the dialog is closed
// without one.
int Base::getDelayedMessage(const QString& text, QMessageBox::StandardButtons buttons,
                            QMessageBox::StandardButton default_button) {
  QDialog dialog(nullptr);
  QVBoxLayout* layout = shape_dialog(dialog, false);
  auto* label = new QLabel(text, &dialog);
  label->setMinimumWidth(175);
  layout->addWidget(label);
  layout->addItem(new QSpacerItem(0, 5, QSizePolicy::Fixed, QSizePolicy::Fixed));
  QHBoxLayout* row = add_button_row(layout);
  int answer = 0;
  // QPointer turns null when its button is deleted, which the timer callback tests before enabling
  // it.
  std::vector<QPointer<QPushButton>> delayed;
  for (const StandardButtonText& b : kButtons) {
    if (!buttons.testFlag(b.button)) continue;
    auto* button = new QPushButton(QString::fromLatin1(b.text), &dialog);
    button->setEnabled(false);
    if (b.button == default_button) button->setDefault(true);
    const int value = static_cast<int>(b.button);
    // Each button accepts the dialog, so the choice is carried by answer alone and not by the
    // result of exec().
    QObject::connect(button, &QPushButton::clicked, &dialog, [&answer, &dialog, value] {
      answer = value;
      dialog.accept();
    });
    row->addWidget(button);
    delayed.emplace_back(button);
  }
  // The timer belongs to the dialog: it dies with it.
  QTimer::singleShot(4000, &dialog, [delayed] {
    for (const auto& button : delayed)
      if (button) button->setEnabled(true);
  });
  dialog.exec();
  return answer;
}

// Returns the position of the chosen entry in items. The combo box preselects the first entry;
// with an empty list the index is -1, so even OK yields nullopt.
std::optional<int> Base::getItem(QWidget* parent, const QString& label,
                                 const std::vector<QString>& items) {
  QDialog dialog(parent);
  QVBoxLayout* layout = shape_dialog(dialog, true);
  layout->addWidget(new QLabel(label, &dialog));
  auto* combo = new QComboBox(&dialog);
  for (const QString& item : items) combo->addItem(item);
  layout->addWidget(combo);
  add_ok_cancel(dialog, layout);
  if (dialog.exec() != QDialog::Accepted || combo->currentIndex() < 0) return std::nullopt;
  return combo->currentIndex();
}

}  // namespace quorlitex
