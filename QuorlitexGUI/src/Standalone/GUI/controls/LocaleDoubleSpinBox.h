#pragma once
// A double spin box that takes both "." and "," as the decimal separator, limits typing to
// the digits its range and decimals allow, and selects its text on focus.

#include <QDoubleSpinBox>

namespace quorlitex {

class LocaleDoubleSpinBox : public QDoubleSpinBox {
  Q_OBJECT
 public:
  LocaleDoubleSpinBox();

  QValidator::State validate(QString& text, int& position) const override;
  double valueFromText(const QString& text) const override;

  // Integer digits the range allows: of max(|minimum|, |maximum|), at least 1.
  static int integer_digits(double minimum, double maximum);

 protected:
  void focusInEvent(QFocusEvent* event) override;
};

}  // namespace quorlitex
