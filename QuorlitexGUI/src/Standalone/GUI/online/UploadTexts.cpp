/*
 * Turns category numbers, dates and build values into the fixed English wording of package texts,
 * notifications and failure messages. The text functions keep no state; date and version wording
 * is built anew on each call. Failures pass through report_upload_failure, which logs first and
 * then tries to show a message box.
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/UploadTexts.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include "QuorlitexBuildConfiguration.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/Version.h"
#include "foundation/deployment/UpdateCode.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {
namespace {
constexpr std::uint64_t product_number = 4;
constexpr std::uint64_t version_number = 216;
}  // namespace

QString product_text() {
  // A release date that does not parse as ISO is printed unchanged, so the parentheses are filled
  // either way. The English locale keeps month names independent of the user's system.
  const QDate date = QDate::fromString(QString::fromLatin1(build_configuration::release_date), Qt::ISODate);
  const QString when = date.isValid() ? QLocale(QLocale::English).toString(date, "MMMM d, yyyy")
                                      : QString::fromLatin1(build_configuration::release_date);
  return QStringLiteral("Quorlitex Viewer") + " " + QString::fromLatin1(kApplicationVersion) +
         " (" + when + ")";
}

QString report_date_text() {
  return QLocale(QLocale::English).toString(QDateTime::currentDateTime(), "dddd yyyy-MM-dd HH:mm");
}

QString update_code_text() {
  return QString::number(QuorlitexDeployment::compute_update_code(product_number, version_number), 16)
      .toUpper();
}

QString session_format_text() { return QStringLiteral("80"); }

QString bug_category_text(int category) {
  static const char* const texts[] = {"Import",        "Preprocess", "Meta Data", "Paths",
                                      "Documentation", "Session",    "Other"};
  // The range check guards the array access: 6 gives "Other", while 7, the default category of
  // BugReportInput, gives "Undefined".
  return category >= 0 && category < 7 ? QString::fromLatin1(texts[category]) : QStringLiteral("Undefined");
}

QString feedback_type_text(int type) {
  static const char* const texts[] = {"Constructive Feeback", "Suggestion for New Feature",
                                      "Positive Feedback"};
  return type >= 0 && type < 3 ? QString::fromLatin1(texts[type]) : QStringLiteral("Undefined");
}

QString failure_prefix(UploadSide side) {
  return side == UploadSide::BugReport ? QStringLiteral("Bug report failed: ")
                                       : QStringLiteral("Feedback failed: ");
}

void log_upload_info(const QString& text) {
  KestUtil::get_logger()->log_info(L"Quorlitex", text.toStdWString());
}

void report_upload_failure(QWidget* parent, const QString& text) {
  log_upload_info(text);
  // The message box needs a StandaloneLog; with another logger, or none, the cast yields null and
  // no box is queued.
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) {
    log->queue_message_box(parent, text.toStdString());
  }
}

}  // namespace quorlitex
