#pragma once
// Where the report's elements write: the UTF-8 byte stream of the HTML page or the LaTeX
// file, or the Word writer. Also the run-wide numbering of LaTeX heading labels and the
// automatic content that elements with a role hand over to.

#include <QString>

#include <ostream>
#include <string>
#include <string_view>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTypes.h"

namespace quorlitex {

class DocuAbstract;
class WordWriter;

class ReportOutput {
 public:
  explicit ReportOutput(std::ostream& stream) : stream_(&stream) {}
  explicit ReportOutput(WordWriter& word) : word_(&word) {}

  bool is_word() const { return word_ != nullptr; }
  // std::logic_error when the output is the other kind.
  std::ostream& stream() const;
  WordWriter& word() const;

  // Mark-up as it stands (ASCII).
  ReportOutput& operator<<(std::string_view markup);
  ReportOutput& operator<<(const char* markup) { return *this << std::string_view(markup); }
  // Text of UTF-16 code units, as UTF-8.
  ReportOutput& operator<<(const std::wstring& text);
  ReportOutput& operator<<(const QString& text);

 private:
  std::ostream* stream_ = nullptr;
  WordWriter* word_ = nullptr;
};

// escape_docu_text of a Qt string.
QString escape_docu_qtext(const QString& text, DocumentType output);
// The same for text from the session or a CAD file when `verbatim`: in HTML its mark-up
// characters become entities first, so that it shows as it is.
QString escape_docu_qtext(const QString& text, DocumentType output, bool verbatim);

// Text from sessions, CAD data or file names for an HTML page: &, <, >, " and ' become
// entities, so such text never reaches the page as mark-up.
QString html_entities(const QString& text);

// Labels "chapter" + k of LaTeX headings: the next k (from 0 after the reset).
unsigned next_chapter_label();
void reset_chapter_label_counter();

// What an element with a role hands to the automatic content.
struct DocuPayload {
  const DocuAbstract* element = nullptr;
  int value = 0;  // tick state or selected index
  QString text;   // a text element's text, an image's stored picture path
  QString* picture_path = nullptr;  // an image's picture path, which the content may supply
};

}  // namespace quorlitex
