#pragma once
// Turns text typed in the documentation dialog into text that is valid in the report's
// format: line breaks for HTML (mark-up typed by the user stays mark-up), escapes and control
// words for LaTeX, and the text unchanged for Word. Strings hold UTF-16 code units.

#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTypes.h"

namespace quorlitex {

std::wstring escape_docu_text(const std::wstring& text, DocumentType output);

}  // namespace quorlitex
