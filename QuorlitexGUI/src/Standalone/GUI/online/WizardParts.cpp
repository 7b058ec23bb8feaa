/*
 * Builds the widgets that the wizard pages are made of and hands them to a parent or layout, so Qt
 * owns them and the returned pointers serve for further wiring. A form makes a page in its stack,
 * gives it a column layout and passes that layout to the helpers that fill it. Two functions at
 * the end supply the upload address and check a mail address.
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/WizardParts.h"

#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "QuorlitexBuildConfiguration.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"

namespace quorlitex::wizard_parts {

QWidget* page(QStackedWidget* stack, const char* name) {
  // Created without a parent; addWidget() then makes the stack its owner.
  auto* p = named(new QWidget(), name);
  stack->addWidget(p);
  return p;
}

QVBoxLayout* page_layout(QWidget* page) {
  auto* l = new QVBoxLayout(page);
  l->setContentsMargins(10, 10, 10, 10);
  l->setSpacing(8);
  return l;
}

QLabel* header(QWidget* parent, const char* name, QBoxLayout* layout) {
  auto* h = named(new QLabel(parent), name);
  h->setMargin(5);
  h->setTextFormat(Qt::RichText);
  layout->addWidget(h);
  return h;
}

QLabel* label(QWidget* parent, const char* name, QBoxLayout* layout, bool word_wrap) {
  auto* l = named(new QLabel(parent), name);
  l->setWordWrap(word_wrap);
  layout->addWidget(l);
  return l;
}

QGroupBox* group_box(QWidget* parent, const char* name, QBoxLayout* layout) {
  auto* g = named(new QGroupBox(parent), name);
  auto* l = new QVBoxLayout(g);
  l->setContentsMargins(10, 10, 10, 10);
  l->setSpacing(8);
  layout->addWidget(g);
  return g;
}

FileLineEdit* file_field(QWidget* parent, const char* name) {
  auto* f = named(new FileLineEdit(parent), name);
  f->setReadOnly(true);
  return f;
}

QPushButton* push_button(QWidget* parent, const char* name) {
  auto* b = named(new QPushButton(parent), name);
  // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a field could
  // click one.
  b->setAutoDefault(false);
  return b;
}

QHBoxLayout* button_row(QDialog* dialog, QVBoxLayout* layout, QPushButton*& back,
                        QPushButton*& next, QPushButton*& cancel) {
  auto* row = named(new QHBoxLayout(), "buttonLayout");
  row->setSpacing(8);
  // The expanding spacer takes the spare width and pushes the buttons to the end of the row.
  row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  back = push_button(dialog, "back");
  next = push_button(dialog, "next");
  cancel = push_button(dialog, "cancel");
  // The list copies the pointers, so the three references must be assigned before the loop.
  for (QPushButton* b : {back, next, cancel}) {
    b->setFixedWidth(100);
    row->addWidget(b);
  }
  layout->addLayout(row);
  return row;
}

}  // namespace quorlitex::wizard_parts

namespace quorlitex {

QString upload_share_link() {
  const QString fallback = QString::fromUtf8(build_configuration::upload_share_link);
  Base* base = Base::instance();
  // Without a Base there are no settings to ask, and the build's address is used.
  return base ? base->settings().value("Upload/ShareLink", fallback).toString() : fallback;
}

bool is_valid_mail(const QString& mail) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern("[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,4}"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern.match(mail).hasMatch();
}

}  // namespace quorlitex
