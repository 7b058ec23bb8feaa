#pragma once
// The output kind of a report. Pdf is typeset by LuaLaTeX, PdfLarge by pdfLaTeX (for large
// files); 3 is not used.

namespace quorlitex {

enum class DocumentType : int { Html = 0, Pdf = 1, Word = 2, PdfLarge = 4 };

}  // namespace quorlitex
