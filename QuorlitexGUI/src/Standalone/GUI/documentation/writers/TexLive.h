#pragma once
// Typesets the report's LaTeX file with TeX Live: lualatex for the type Pdf, pdflatex for
// PdfLarge, each run twice (the second run resolves labels and page references).

#include <QString>
#include <QStringList>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"

namespace quorlitex {

// "lualatex" for Pdf, "pdflatex" for every other type.
QString tex_compiler_name(DocumentType type);

// The compiler's absolute path: from the configured folder (or its "bin") when one is given,
// else from the search path; empty when there is none.
QString find_tex_compiler(DocumentType type, const QString& configured_folder);

// What the compiler said about the document in its last run.
struct TexLiveErrors {
  // The compiler ended with an exit code other than 0 or its log holds error lines.
  bool reported = false;
  // The log's first error lines ("! ..."), at most kTexLiveErrorLines.
  QStringList first_lines;
};

inline constexpr int kTexLiveErrorLines = 5;

// The error lines of a TeX log: lines starting with "!", the first `limit` of them.
QStringList tex_log_error_lines(const QByteArray& log, int limit = kTexLiveErrorLines);

// Runs the compiler twice on the .tex file, by absolute path with an argument vector, in the
// file's folder, without input (errors do not stop for an answer). A PDF of the file's base
// name left from before is removed first. The exit code decides nothing: a PDF the compiler
// leaves behind, errors or not, is the result; `errors` (when given) hears whether the last
// run reported errors and their first lines. False when cancelled (a running compiler is
// stopped), when the compiler is missing, cannot be started or crashes; a crashed run's PDF
// is removed.
bool run_tex_live(DocuCancel& cancel, const QString& tex_path, DocumentType type, const QString& configured_folder,
                  TexLiveErrors* errors = nullptr);

}  // namespace quorlitex
