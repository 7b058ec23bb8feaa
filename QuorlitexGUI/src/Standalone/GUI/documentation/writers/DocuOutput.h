#pragma once
// Where the report's elements write: the UTF-8 text of an HTML page or a LaTeX file, or the
// Word writer of a Word report. The output kind (DocumentType) says which one is set.

#include <QString>

#include <ostream>
#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTypes.h"

namespace quorlitex {

class WordWriter;

class DocuOutput {
 public:
  explicit DocuOutput(std::ostream& text) : text_(&text) {}
  explicit DocuOutput(WordWriter& word) : word_(&word) {}

  // std::logic_error when the output has no text stream or no Word writer.
  std::ostream& text() const;
  WordWriter& word() const;

  DocuOutput& operator<<(const char* literal);
  DocuOutput& operator<<(const std::string& utf8);
  DocuOutput& operator<<(int value);
  // Written as UTF-8, unchanged.
  DocuOutput& operator<<(const QString& text);

 private:
  std::ostream* text_ = nullptr;
  WordWriter* word_ = nullptr;
};

// The text escaped for the output kind (escape_docu_text), as UTF-8.
std::string escaped_utf8(const QString& text, DocumentType output);

}  // namespace quorlitex
