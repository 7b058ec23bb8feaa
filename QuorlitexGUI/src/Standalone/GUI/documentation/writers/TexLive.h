#pragma once
// Typesets the report's LaTeX file with TeX Live: lualatex for the type Pdf, pdflatex for
// PdfLarge, each run twice (the second run resolves labels and page references).

#include <QString>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"

namespace quorlitex {

// "lualatex" for Pdf, "pdflatex" for every other type.
QString tex_compiler_name(DocumentType type);

// The compiler's absolute path: from the configured folder (or its "bin") when one is given,
// else from the search path; empty when there is none.
QString find_tex_compiler(DocumentType type, const QString& configured_folder);

// Runs the compiler twice on the .tex file, by absolute path with an argument vector, in the
// file's folder, without input (errors do not stop for an answer). A PDF of the file's base
// name left from before is removed first, and removed again when a run fails, so only a PDF
// of two successful runs stays. False when cancelled (a running compiler is stopped), when
// the compiler is missing or cannot be started, or when a run ends with an exit code other
// than 0.
bool run_tex_live(DocuCancel& cancel, const QString& tex_path, DocumentType type, const QString& configured_folder);

}  // namespace quorlitex
