/*
 * Routes report text to one of two targets: a UTF-8 byte stream or a Word writer, whichever the
 * constructor was given. The shift operators convert their text to UTF-8 and meet in the overload
 * for ready bytes, which reaches the stream through the kind check, so shifting into a Word output
 * throws. The chapter counter is shared by the whole process and has to be reset before a report
 * that should start at 0.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"

#include <stdexcept>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/EscapeDocuText.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {
unsigned chapter_label_counter = 0;
}

std::ostream& ReportOutput::stream() const {
  if (stream_ == nullptr) throw std::logic_error("report output is not a byte stream");
  return *stream_;
}

WordWriter& ReportOutput::word() const {
  if (word_ == nullptr) throw std::logic_error("report output is not a Word document");
  return *word_;
}

ReportOutput& ReportOutput::operator<<(std::string_view markup) {
  // An unformatted write, so stream width or fill settings do not alter the text and embedded zero
  // characters are kept.
  stream().write(markup.data(), static_cast<std::streamsize>(markup.size()));
  return *this;
}

ReportOutput& ReportOutput::operator<<(const std::wstring& text) { return *this << KestUtil::wide_to_utf8(text); }

ReportOutput& ReportOutput::operator<<(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return *this << std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString escape_docu_qtext(const QString& text, DocumentType output) {
  return KestUtil::to_qstring(escape_docu_text(KestUtil::from_qstring(text), output));
}

QString escape_docu_qtext(const QString& text, DocumentType output, bool verbatim) {
  // Entities come first, so escape_docu_text receives text without raw mark-up characters.
  return escape_docu_qtext(verbatim && output == DocumentType::Html ? html_entities(text) : text, output);
}

QString html_entities(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      // One pass over the input, so an inserted ampersand is not escaped again: "<" gives "&lt;",
      // not "&amp;lt;".
      case u'&': out += QStringLiteral("&amp;"); break;
      case u'<': out += QStringLiteral("&lt;"); break;
      case u'>': out += QStringLiteral("&gt;"); break;
      case u'"': out += QStringLiteral("&quot;"); break;
      case u'\'': out += QStringLiteral("&#39;"); break;
      default: out += c;
    }
  }
  return out;
}

unsigned next_chapter_label() { return chapter_label_counter++; }
void reset_chapter_label_counter() { chapter_label_counter = 0; }

}  // namespace quorlitex
