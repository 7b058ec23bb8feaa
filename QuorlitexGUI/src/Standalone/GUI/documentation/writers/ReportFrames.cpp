#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportFrames.h"

#include <fstream>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"
#include "foundation/progress/TimeUtils.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

QString cell_text(const DocuTableString* cell, DocumentType output) {
  return cell != nullptr ? escape_docu_qtext(cell->text(), output) : QString();
}

std::filesystem::path file_path(const QString& path) { return KestUtil::to_path(KestUtil::from_qstring(path)); }

// The logo stored as layout/logo.png; false when there is none to show (no logo, excluded,
// no picture, or a file already there).
bool store_logo(const ReportFrame& frame) {
  if (frame.company_logo == nullptr || !frame.company_logo->included()) return false;
  const QString target = frame.layout_folder + QStringLiteral("/logo.png");
  return !frame.company_logo->save_image(target, frame.images_folder).isEmpty();
}

// Writes the chapters; false when the run is cancelled before, between or after them.
bool write_chapters(const ReportFrame& frame, DocuCancel& cancel, ReportOutput& out) {
  if (frame.chapters != nullptr) {
    for (const auto& chapter : *frame.chapters) {
      if (cancel.is_cancelled()) return false;
      chapter->write(cancel, out, frame.document_type);
    }
  }
  return !cancel.is_cancelled();
}

// Closes the file; true when everything written reached it.
bool close_checked(std::ofstream& file) {
  file.close();
  return !file.fail();
}

}  // namespace

bool write_html_index(const ReportFrame& frame, DocuCancel& cancel, const QString& folder) {
  std::ofstream file(file_path(folder + QStringLiteral("/index.html")), std::ios::binary | std::ios::trunc);
  if (!file.is_open()) return false;
  ReportOutput out(file);
  const QString title = cell_text(frame.header_title, DocumentType::Html);
  out << "<!DOCTYPE html>\n<html>\n\n<head>\n\t<meta charset=\"utf-8\" />\n\t<title>" << title << "</title>\n"
      << "\t<link rel=\"stylesheet\" type=\"text/css\" href=\"layout/stylesheet.css\" />\n"
      << "\t<link rel=\"shortcut icon\" type=\"image/x-icon\" href=\"layout/icon.ico\" />\n"
      << "\t<script src=\"layout/script.js\" async></script>\n</head>\n\n<body>\n<div id=\"main\">\n\n"
      << "<div id=\"top\">\n\t<table id=\"header\">\n\t\t<tr>\n\t\t\t<td><h1>" << title << "</h1></td>\n";
  if (store_logo(frame))
    out << "\t\t\t<td><img style=\"width: " << QString::number(frame.company_logo->width())
        << "mm;\" src=\"layout/logo.png\" alt=\"layout/logo.png\"></td>\n";
  out << "\t\t</tr>\n\t</table>\n</div>\n\n\n";
  if (!write_chapters(frame, cancel, out)) return false;
  out << "</div>\n</body>\n\n</html>\n";
  return close_checked(file);
}

LatexPageHeader fit_latex_page_header(QString left, QString right) {
  constexpr qsizetype limit = 70;
  constexpr qsizetype half = limit / 2;
  const qsizetype n = left.size() + right.size();
  LatexPageHeader header;
  if (n >= 66)
    header.size = QStringLiteral("\\scriptsize ");
  else if (n >= 61)
    header.size = QStringLiteral("\\footnotesize ");
  else if (n >= 56)
    header.size = QStringLiteral("\\small ");
  if (n > limit) {
    const QString dots = QStringLiteral("...");
    if (left.size() > half && right.size() > half) {
      left = left.left(half - 3) + dots;
      right = right.left(half - 3) + dots;
    } else if (left.size() > half) {
      left = left.left(limit - right.size() - 3) + dots;
    } else {
      right = right.left(limit - left.size() - 3) + dots;
    }
  }
  header.left = std::move(left);
  header.right = std::move(right);
  return header;
}

namespace {

// Fallback fonts of the LuaLaTeX report, as a Lua list, in the order they are tried: DejaVu
// for Greek, Cyrillic and symbols, then CJK fonts of the Debian packages that carry them.
constexpr const char* kFallbackFonts =
    "\"DejaVuSerif.ttf\", \"DejaVuSans.ttf\", \"wqy-microhei.ttc\", \"wqy-zenhei.ttc\", "
    "\"NotoSansCJK-Regular.ttc\", \"DroidSansFallbackFull.ttf\"";

}  // namespace

bool write_latex_document(const ReportFrame& frame, DocuCancel& cancel, const QString& path) {
  std::ofstream file(file_path(path), std::ios::binary | std::ios::trunc);
  if (!file.is_open()) return false;
  ReportOutput out(file);
  const DocumentType kind = frame.document_type;
  // pdfTeX's \pdfximage made immediate; LuaTeX has no such primitive and keeps its own.
  out << "\\ifdefined\\pdfximage\n"
         "\\let\\mypdfximage\\pdfximage\n"
         "\\def\\pdfximage{\\immediate\\mypdfximage}\n"
         "\\fi\n"
         "\n"
         // "a4paper": the article class knows no "paper=a4" and would set US Letter.
         "\\documentclass[10pt,a4paper]{article}\n"
         "\n"
         "\\usepackage[font=small,labelfont=it]{caption}\n"
         "\\usepackage[utf8x]{inputenc}\n"
         // LuaLaTeX: Latin Modern by its files, and for the characters it lacks (Greek,
         // symbols, CJK) the first fallback font found of a list; fonts are named by file so
         // that no font name database has to be built.
         "\\ifdefined\\directlua\n"
         "\\usepackage{fontspec}\n"
         "\\directlua{\n"
         "  local found = {}\n"
         "  for _, name in ipairs({" << kFallbackFonts << "}) do\n"
         "    if kpse.find_file(name, \"truetype fonts\") or kpse.find_file(name, \"opentype fonts\") then\n"
         "      table.insert(found, \"file:\" .. name .. \":mode=node;\")\n"
         "    end\n"
         "  end\n"
         "  luaotfload.add_fallback(\"reportfallback\", found)\n"
         "}\n"
         "\\setmainfont{lmroman10-regular.otf}[BoldFont=lmroman10-bold.otf,ItalicFont=lmroman10-italic.otf,"
         "BoldItalicFont=lmroman10-bolditalic.otf,SlantedFont=lmromanslant10-regular.otf,"
         "RawFeature={fallback=reportfallback}]\n"
         // pdfLaTeX has no such fonts: a few symbols from math, any other character it does
         // not know becomes "?" instead of an error.
         "\\else\n"
         "\\DeclareUnicodeCharacter{03A9}{\\ensuremath{\\Omega}}\n"
         "\\DeclareUnicodeCharacter{2126}{\\ensuremath{\\Omega}}\n"
         "\\DeclareUnicodeCharacter{03BC}{\\ensuremath{\\mu}}\n"
         "\\DeclareUnicodeCharacter{2264}{\\ensuremath{\\leq}}\n"
         "\\DeclareUnicodeCharacter{2265}{\\ensuremath{\\geq}}\n"
         "\\DeclareUnicodeCharacter{2248}{\\ensuremath{\\approx}}\n"
         "\\DeclareUnicodeCharacter{2260}{\\ensuremath{\\neq}}\n"
         "\\makeatletter\n"
         "\\def\\UTFviii@undefined@err#1{?}\n"
         "\\makeatother\n"
         "\\fi\n"
         "\\usepackage{amsmath}\n"
         "\\usepackage{amssymb}\n"
         "\\usepackage{array}\n"
         "\\usepackage{graphicx}\n"
         "\\usepackage{lscape}\n"
         "\\usepackage{fancyhdr}\n"
         "\\usepackage{xcolor}\n"
         // No colortbl: no table is coloured, and with it tabu's \rowfont (every header row)
         // stops the run ("Missing } inserted" at \end{longtabu}).
         "\\usepackage{placeins}\n"
         "\\usepackage{subfig}\n"
         "\\usepackage{pbox}\n"
         // tabu's longtabu breaks on longtable 4.14 and later ("Dimension too large"); the
         // 4.13 release it was written for ships with LaTeX.
         "\\usepackage{longtable}[=v4.13]\n"
         "\\usepackage{tabu}\n"
         "\\usepackage{pdfpages}\n"
         "\\usepackage{hyperref}\n"
         "\n"
         "\\parindent=0pt\n"
         "\\parskip=5pt\n"
         "\\setlength\\topmargin{-10mm}\n"
         "\\setlength\\headheight{10mm}\n"
         "\\setlength\\headsep{4mm}\n"
         "\\setlength\\textheight{220mm}\n"
         "\\setlength\\textwidth{160mm}\n"
         "\\setlength\\oddsidemargin{0mm}\n"
         "\\setlength\\evensidemargin{0mm}\n"
         "\n"
         "\\pagestyle{fancy}\n";
  const LatexPageHeader header =
      fit_latex_page_header(cell_text(frame.header_left, kind), cell_text(frame.header_right, kind));
  if (!header.left.isEmpty()) out << "\\lhead{" << header.size << header.left << "}\n";
  if (!header.right.isEmpty()) out << "\\rhead{" << header.size << header.right << "}\n";
  out << "\\cfoot{~}\n\\rfoot{\\thepage}\n\n\n"
         "% table definitions: left-justified with width\n"
         "\\newcolumntype{L}[1]{>{\\raggedright\\arraybackslash}p{#1}}\n"
         "\\definecolor{gray}{rgb}{0.9,0.9,0.9}\n\n\n"
         "\\begin{document}\n\\nocite{*}\n\n\n%\n% TITLEPAGE\n%\n\n";
  out << "\\title{\\vspace{-20mm}";
  if (store_logo(frame))
    out << "\\includegraphics[width=" << QString::number(frame.company_logo->width()) << "mm]{layout/logo.png}\\\\";
  const std::string date = frame.current_date ? frame.current_date() : KestUtil::current_date_text();
  out << "\\textbf{" << cell_text(frame.header_title, kind) << "}}\n"
      << "\\author{" << cell_text(frame.header_company, kind) << "}\n"
      << "\\date{" << escape_docu_qtext(QString::fromUtf8(date.data(), static_cast<qsizetype>(date.size())), kind)
      << "}\n"
      << "\\maketitle\n\n\\rule{\\linewidth}{1pt}\n\\vspace{5mm}\n\n";
  if (!write_chapters(frame, cancel, out)) return false;
  out << "\\end{document}\n\n";
  return close_checked(file);
}

}  // namespace quorlitex
