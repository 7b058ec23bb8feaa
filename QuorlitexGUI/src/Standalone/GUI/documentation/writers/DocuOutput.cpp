/*
 * Passes the writers' output to the one target chosen at construction, a text stream or a Word
 * writer. The insertions go through text(), so on a Word output they throw instead of losing text.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuOutput.h"

#include <stdexcept>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/EscapeDocuText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

std::ostream& DocuOutput::text() const {
  if (!text_) throw std::logic_error("the report output has no text stream");
  return *text_;
}

WordWriter& DocuOutput::word() const {
  if (!word_) throw std::logic_error("the report output has no Word writer");
  return *word_;
}

DocuOutput& DocuOutput::operator<<(const char* literal) {
  text() << literal;
  return *this;
}

DocuOutput& DocuOutput::operator<<(const std::string& utf8) {
  text() << utf8;
  return *this;
}

DocuOutput& DocuOutput::operator<<(int value) {
  text() << value;
  return *this;
}

DocuOutput& DocuOutput::operator<<(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // Writing by byte count keeps embedded null characters and ignores the stream's field width.
  this->text().write(bytes.constData(), bytes.size());
  return *this;
}

std::string escaped_utf8(const QString& text, DocumentType output) {
  return KestUtil::wide_to_utf8(escape_docu_text(text.toStdWString(), output));
}

}  // namespace quorlitex
