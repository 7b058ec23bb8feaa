#pragma once
// Pieces shared by the forms of the problem-report and feedback wizards.

#include <QString>

class QBoxLayout;
class QDialog;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;
class FileLineEdit;

namespace quorlitex::wizard_parts {

template <typename T>
T* named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// A page appended to the stack.
QWidget* page(QStackedWidget* stack, const char* name);
// Its column: 10-pixel margins, 8-pixel spacing.
QVBoxLayout* page_layout(QWidget* page);
// A rich-text page header with a 5-pixel margin, added to layout.
QLabel* header(QWidget* parent, const char* name, QBoxLayout* layout);
QLabel* label(QWidget* parent, const char* name, QBoxLayout* layout, bool word_wrap);
// A group box with a vertical layout (10-pixel margins), added to layout.
QGroupBox* group_box(QWidget* parent, const char* name, QBoxLayout* layout);
// A read-only file field.
FileLineEdit* file_field(QWidget* parent, const char* name);
QPushButton* push_button(QWidget* parent, const char* name);
// Spacer, then the three 100-pixel buttons, added to layout.
QHBoxLayout* button_row(QDialog* dialog, QVBoxLayout* layout, QPushButton*& back,
                        QPushButton*& next, QPushButton*& cancel);

}  // namespace quorlitex::wizard_parts

namespace quorlitex {

// The address of the manual-upload share (settings "Upload/ShareLink", default from the build).
QString upload_share_link();
// The address check of the contact pages: case-insensitive, the whole text.
bool is_valid_mail(const QString& mail);

}  // namespace quorlitex
