#pragma once
// Texts shared by the info files of upload packages and their notifications.

#include <QString>

class QWidget;

namespace quorlitex {

enum class UploadSide : int { BugReport = 0, Feedback = 1 };

// "Quorlitex Viewer 3.016 (April 16, 2025)": the version and the build's release date.
QString product_text();
// The current local date and time as "dddd yyyy-MM-dd HH:mm" in English.
QString report_date_text();
// Update code of this product and version, upper-case hexadecimal.
QString update_code_text();
// "80": the session format version the program writes.
QString session_format_text();
// Problem-report category 0..6 ("Import" ... "Other"), else "Undefined".
QString bug_category_text(int category);
// Feedback type 0..2, else "Undefined".
QString feedback_type_text(int type);
// "Bug report failed: " or "Feedback failed: ".
QString failure_prefix(UploadSide side);

// Logs the text (Info, "Quorlitex") and queues a message box with it over parent.
void report_upload_failure(QWidget* parent, const QString& text);
// Logs the text (Info, "Quorlitex").
void log_upload_info(const QString& text);

}  // namespace quorlitex
