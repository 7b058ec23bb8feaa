/*
 * Rewrites the typed text before checking it, so that surplus decimals vanish instead of blocking
 * the input, and reads the result by trying a comma locale before a point locale.
 */
#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"

#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorlitex {

LocaleDoubleSpinBox::LocaleDoubleSpinBox() : QDoubleSpinBox(nullptr) { setSingleStep(0.1); }

int LocaleDoubleSpinBox::integer_digits(double minimum, double maximum) {
  double bound = std::max(std::fabs(minimum), std::fabs(maximum));
  int n = 0;
  // Counts the divisions by ten until the bound falls below 1: 100 takes three, 99.9 takes two,
  // and 0.5 takes none and is raised to 1 below.
  while (bound >= 1.0) {
    bound /= 10.0;
    ++n;
  }
  return std::max(n, 1);
}

QValidator::State LocaleDoubleSpinBox::validate(QString& text, int& position) const {
  if (text.isEmpty()) return QValidator::Intermediate;
  if (text == "." || text == ",") {
    text.prepend('0');
    ++position;
  }
  static const QRegularExpression two_separators("[.,]{2}");
  // Typing a point before the comma of 1,5 gives 1.,5 with the cursor at 2, so the old comma is
  // the character removed.
  if (text.contains(two_separators) && position >= 0 && position < text.size()) {
    text.remove(position, 1);
  }
  static const QRegularExpression separator("[.,]{1}");
  const int i = static_cast<int>(text.indexOf(separator));
  if (i >= 0) text.truncate(i + decimals() + 1);
  position = std::min(position, static_cast<int>(text.size()));
  const QString pattern = QString("\\d{1,%1}(?:(?:[,.]{1})\\d{0,%2})?")
                              .arg(integer_digits(minimum(), maximum()))
                              .arg(decimals());
  const QRegularExpressionValidator validator{QRegularExpression(pattern)};
  return validator.validate(text, position);
}

double LocaleDoubleSpinBox::valueFromText(const QString& text) const {
  for (const QLocale::Language language : {QLocale::German, QLocale::English}) {
    QLocale locale(language, language == QLocale::German ? QLocale::Germany
                                                         : QLocale::UnitedStates);
    // Group separators must be rejected: otherwise German would read 1.234 as 1234 and English
    // would not be tried.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    if (ok) return value;
  }
  return 0.0;
}

void LocaleDoubleSpinBox::focusInEvent(QFocusEvent* event) {
  QDoubleSpinBox::focusInEvent(event);
  // Deferred to the event loop, because the mouse press that gives the focus sets the cursor
  // afterwards and would undo the selection.
  QTimer::singleShot(0, this, [this] { selectAll(); });
}

}  // namespace quorlitex
