// The frame of index.html and of the LaTeX file: golden texts, the title with its logo, the
// page header's sizes and cuts, labels across chapters, cancellation and write errors.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportFrames.h"
#include "QuorlitexGUI/tests/documentation/ReportFixtures.h"

namespace quorlitex {
namespace {

using testing::add_group;
using testing::add_text;

// A file that cannot be opened gives a marker text, which makes a failed comparison tell a missing
// file from an empty one.
std::string read_all(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

// Expected start of the page. TITLE stands in two places, the document title and the heading, and
// html_head fills both. The table row is left open so that a logo cell can follow.
const std::string kHtmlHead =
    "<!DOCTYPE html>\n<html>\n\n<head>\n\t<meta charset=\"utf-8\" />\n\t<title>TITLE</title>\n"
    "\t<link rel=\"stylesheet\" type=\"text/css\" href=\"layout/stylesheet.css\" />\n"
    "\t<link rel=\"shortcut icon\" type=\"image/x-icon\" href=\"layout/icon.ico\" />\n"
    "\t<script src=\"layout/script.js\" async></script>\n</head>\n\n<body>\n<div id=\"main\">\n\n"
    "<div id=\"top\">\n\t<table id=\"header\">\n\t\t<tr>\n\t\t\t<td><h1>TITLE</h1></td>\n";
// Closes the header row and table; kept apart from the head because the optional logo cell goes
// between the two.
const std::string kHtmlHeaderEnd = "\t\t</tr>\n\t</table>\n</div>\n\n\n";
const std::string kHtmlEnd = "</div>\n</body>\n\n</html>\n";

std::string html_head(const std::string& title) {
  std::string s = kHtmlHead;
  // Each search starts at the beginning again, so the title must not itself contain the word TITLE
  // or the loop would not end. An empty title simply removes both marks.
  for (std::size_t at; (at = s.find("TITLE")) != std::string::npos;) s.replace(at, 5, title);
  return s;
}

// Expected LaTeX up to the page style. The choice between LuaLaTeX and pdfLaTeX is made inside the
// text by testing for \directlua, so both branches stand in the one golden string. The header
// lines, when there are any, come directly after it.
const std::string kPreamble =
    "\\ifdefined\\pdfximage\n"
    "\\let\\mypdfximage\\pdfximage\n"
    "\\def\\pdfximage{\\immediate\\mypdfximage}\n"
    "\\fi\n"
    "\n"
    "\\documentclass[10pt,a4paper]{article}\n"
    "\n"
    "\\usepackage[font=small,labelfont=it]{caption}\n"
    "\\usepackage[utf8x]{inputenc}\n"
    "\\ifdefined\\directlua\n"
    "\\usepackage{fontspec}\n"
    "\\directlua{\n"
    "  local found = {}\n"
    "  for _, name in ipairs({\"DejaVuSerif.ttf\", \"DejaVuSans.ttf\", \"wqy-microhei.ttc\", \"wqy-zenhei.ttc\", "
    "\"NotoSansCJK-Regular.ttc\", \"DroidSansFallbackFull.ttf\"}) do\n"
    "    if kpse.find_file(name, \"truetype fonts\") or kpse.find_file(name, \"opentype fonts\") then\n"
    "      table.insert(found, \"file:\" .. name .. \":mode=node;\")\n"
    "    end\n"
    "  end\n"
    "  luaotfload.add_fallback(\"reportfallback\", found)\n"
    "}\n"
    "\\setmainfont{lmroman10-regular.otf}[BoldFont=lmroman10-bold.otf,ItalicFont=lmroman10-italic.otf,"
    "BoldItalicFont=lmroman10-bolditalic.otf,SlantedFont=lmromanslant10-regular.otf,"
    "RawFeature={fallback=reportfallback}]\n"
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
    "\\usepackage{placeins}\n"
    "\\usepackage{subfig}\n"
    "\\usepackage{pbox}\n"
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
// Expected text from the footer to the start of the title page; it follows the optional \lhead and
// \rhead lines.
const std::string kDefinitions =
    "\\cfoot{~}\n\\rfoot{\\thepage}\n\n\n"
    "% table definitions: left-justified with width\n"
    "\\newcolumntype{L}[1]{>{\\raggedright\\arraybackslash}p{#1}}\n"
    "\\definecolor{gray}{rgb}{0.9,0.9,0.9}\n\n\n"
    "\\begin{document}\n\\nocite{*}\n\n\n%\n% TITLEPAGE\n%\n\n";

// A frame over the host's report folder with the header cells the test sets.
class ReportFrames : public ::testing::Test {
 protected:
  // The frame keeps a pointer to the chapter list, so chapters added later by a test are still
  // written. The date is fixed to keep the golden text stable, and both counters are reset because
  // they outlive a single test and would otherwise shift picture names and chapter labels.
  ReportFrames() {
    frame.chapters = &chapters;
    frame.layout_folder = host.folder() + QStringLiteral("/layout");
    frame.images_folder = host.images_folder();
    frame.current_date = [] { return std::string("16.12.2026"); };
    reset_custom_image_counter();
    reset_chapter_label_counter();
  }
  // The list holds pointers, so a returned chapter reference stays valid when more chapters are
  // added.
  DocuChapter& chapter(const QString& name) {
    chapters.push_back(std::make_unique<DocuChapter>(nullptr, name));
    return *chapters.back();
  }
  // The fixture owns the cell, and the frame only gets a plain pointer that lasts until the test
  // ends.
  const DocuTableString* cell(const QString& text, const char* key) {
    cells.push_back(std::make_unique<DocuTableString>(text, QString::fromLatin1(key), false));
    return cells.back().get();
  }
  // Replaces and destroys any earlier logo, then points the frame at the new one, so a pointer
  // from an earlier call must not be used again. The width is in millimetres on the page, while
  // the picture is always 30 by 10 pixels.
  DocuImage* logo(int width) {
    logo_element = std::make_unique<DocuImage>(nullptr, QStringLiteral("Company Logo"), DocuRole::CompanyLogo, width);
    logo_element->set_image(QStringLiteral("logo.png"), testing::red_picture(30, 10));
    frame.company_logo = logo_element.get();
    return logo_element.get();
  }
  // Checks the writer's return value against the expected one and reads the file in either case,
  // so output left by a failed write can be compared too.
  std::string html(bool expect = true) {
    DocuCancel cancel;
    EXPECT_EQ(write_html_index(frame, cancel, host.folder()), expect);
    return read_all(host.folder() + QStringLiteral("/index.html"));
  }
  QString tex_path() const { return host.folder() + QStringLiteral("/report.tex"); }
  std::string latex(bool expect = true) {
    DocuCancel cancel;
    EXPECT_EQ(write_latex_document(frame, cancel, tex_path()), expect);
    return read_all(tex_path());
  }

  // Members are destroyed from the bottom up: the frame goes before the elements it points to, and
  // the host with its folder goes last.
  testing::ReportHost host;
  DocuChapterList chapters;
  std::vector<std::unique_ptr<DocuTableString>> cells;
  std::unique_ptr<DocuImage> logo_element;
  ReportFrame frame;
};

TEST_F(ReportFrames, HtmlPageWithoutTitleLogoOrChapters) {
  EXPECT_EQ(html(), html_head("") + kHtmlHeaderEnd + kHtmlEnd);
}

TEST_F(ReportFrames, HtmlPageWithTitleLogoAndChapters) {
  // The line feed must become a break tag, while the ampersand and the italic markup pass through
  // unescaped. The sharp s comes out as its two UTF-8 bytes, C3 9F.
  frame.header_title = cell(QStringLiteral("Line one\nMa\u00DF & <i>two</i>"), "HeaderTitle");
  logo(42);
  add_text(chapter(QStringLiteral("Intro")), QStringLiteral("Hello"));
  add_text(chapter(QStringLiteral("Second")), QStringLiteral("World"));
  EXPECT_EQ(html(), html_head("Line one<br />Ma\xC3\x9F & <i>two</i>") +
                        "\t\t\t<td><img style=\"width: 42mm;\" src=\"layout/logo.png\" alt=\"layout/logo.png\"></td>\n" +
                        kHtmlHeaderEnd +
                        "<!--\n---INTRO\n-->\n\n<h2>Intro</h2>\n\n<p>\n\tHello\n</p>\n\n\n"
                        "<!--\n---SECOND\n-->\n\n<h2>Second</h2>\n\n<p>\n\tWorld\n</p>\n\n\n" +
                        kHtmlEnd);
  // The picture is stored in its own pixel size; the 42 mm appear only in the markup.
  EXPECT_EQ(QImage(frame.layout_folder + QStringLiteral("/logo.png")).size(), QSize(30, 10));
}

// The logo cell needs an included logo with a picture and no logo.png in the layout folder.
TEST_F(ReportFrames, LogoCellLeftOut) {
  const std::string plain = html_head("") + kHtmlHeaderEnd + kHtmlEnd;
  logo(40)->set_included(false);
  EXPECT_EQ(html(), plain);
  // This logo is included but was never given a picture.
  logo_element = std::make_unique<DocuImage>(nullptr, QStringLiteral("Company Logo"), DocuRole::CompanyLogo, 40);
  frame.company_logo = logo_element.get();
  EXPECT_EQ(html(), plain);
  // Now the logo itself would qualify, and only the file already in the layout folder keeps the
  // cell out.
  logo(40);
  QFile existing(frame.layout_folder + QStringLiteral("/logo.png"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("old");
  existing.close();
  EXPECT_EQ(html(), plain);
  // The existing file must keep its content, so the writer may not replace it with the new
  // picture.
  EXPECT_EQ(read_all(frame.layout_folder + QStringLiteral("/logo.png")), "old");
  const std::string tex = latex();
  // The LaTeX title follows the same rule: no \includegraphics, and an empty bold text because no
  // title cell is set.
  EXPECT_NE(tex.find("\\title{\\vspace{-20mm}\\textbf{}}\n"), std::string::npos);
}

TEST_F(ReportFrames, CancelledAndUnwritable) {
  add_text(chapter(QStringLiteral("Intro")), QStringLiteral("Hello"));
  DocuCancel cancel;
  cancel.set_cancelled(true);
  EXPECT_FALSE(write_html_index(frame, cancel, host.folder()));
  // Cancellation is noticed after the header is written: the file ends before the first chapter
  // and has no closing tags.
  EXPECT_EQ(read_all(host.folder() + QStringLiteral("/index.html")), html_head("") + kHtmlHeaderEnd);
  EXPECT_FALSE(write_latex_document(frame, cancel, tex_path()));
  const std::string tex = read_all(tex_path());
  // The LaTeX file likewise gets as far as the space below the title page but never its end.
  EXPECT_NE(tex.find("\\vspace{5mm}\n\n"), std::string::npos);
  EXPECT_EQ(tex.find("\\end{document}"), std::string::npos);

  DocuCancel go;
  // The writers do not create missing folders, so opening the file fails and the result is false
  // without any cancellation.
  const QString missing = host.folder() + QStringLiteral("/no/such/folder");
  EXPECT_FALSE(write_html_index(frame, go, missing));
  EXPECT_FALSE(write_latex_document(frame, go, missing + QStringLiteral("/report.tex")));
}

// A full disk shows when the file is closed: the page and the LaTeX file report failure.
TEST_F(ReportFrames, WriteErrorsAreReported) {
  if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
  // Opening through the link succeeds, but the device refuses all data with a "no space" error.
  // With so little text the error may show only when buffered data is flushed, so a writer that
  // checked just the opening would report success. The links must be made before the writers run,
  // since symlink fails on an existing name.
  ASSERT_EQ(::symlink("/dev/full", (host.folder() + QStringLiteral("/index.html")).toLocal8Bit().constData()), 0);
  ASSERT_EQ(::symlink("/dev/full", tex_path().toLocal8Bit().constData()), 0);
  add_text(chapter(QStringLiteral("Intro")), QStringLiteral("Hello"));
  DocuCancel cancel;
  EXPECT_FALSE(write_html_index(frame, cancel, host.folder()));
  EXPECT_FALSE(write_latex_document(frame, cancel, tex_path()));
}

TEST_F(ReportFrames, LatexDocumentGoldenText) {
  frame.document_type = DocumentType::Pdf;
  frame.header_title = cell(QStringLiteral("Creepage and Clearance Analysis"), "HeaderTitle");
  frame.header_company = cell(QStringLiteral("A & B"), "HeaderCompany");
  frame.header_left = cell(QStringLiteral("Left_side"), "HeaderLeft");
  frame.header_right = cell(QStringLiteral("50%"), "HeaderRight");
  logo(35);
  add_text(chapter(QStringLiteral("Intro")), QStringLiteral("Ma\u00DF"));
  // Each header text shows one escape: the underscore becomes \_ with a possible break \- before
  // it, the percent sign \% and the ampersand \&. In the chapter the sharp s becomes {\ss}. The
  // header lines sit between the preamble and the definitions, and the first chapter gets label
  // chapter0.
  EXPECT_EQ(latex(), kPreamble + "\\lhead{Left\\-\\_side}\n\\rhead{50\\%}\n" + kDefinitions +
                         "\\title{\\vspace{-20mm}\\includegraphics[width=35mm]{layout/logo.png}\\\\"
                         "\\textbf{Creepage and Clearance Analysis}}\n"
                         "\\author{A \\& B}\n\\date{16.12.2026}\n\\maketitle\n\n\\rule{\\linewidth}{1pt}\n\\vspace{5mm}\n\n"
                         "%\n% INTRO\n%\n\n\\newpage\n\\section{Intro}\\label{chapter0}\n\nMa{\\ss}\n\n\n"
                         "\\end{document}\n\n");
  // The same text for pdfLaTeX; no header lines without header texts.
  frame.document_type = DocumentType::PdfLarge;
  frame.header_left = frame.header_right = nullptr;
  frame.company_logo = nullptr;
  // The run above has used up chapter0, so the counter is set back to number this document from
  // the start again.
  reset_chapter_label_counter();
  const std::string tex = latex();
  EXPECT_EQ(tex.find("\\lhead"), std::string::npos);
  EXPECT_EQ(tex.find("\\rhead"), std::string::npos);
  // Without header texts the footer line follows the page style directly, with no blank or empty
  // header command between them.
  EXPECT_NE(tex.find("\\pagestyle{fancy}\n\\cfoot{~}\n"), std::string::npos);
  EXPECT_NE(tex.find("\\title{\\vspace{-20mm}\\textbf{Creepage and Clearance Analysis}}\n"), std::string::npos);
}

// Lengths of the escaped header texts decide the size command and the cuts.
TEST(LatexPageHeader, SizesAndCuts) {
  struct Case {
    int left, right;
    const char* size;
    int left_kept, right_kept;  // characters kept before "..."; -1 uncut
  };
  // The sum of both lengths picks the size: 55 needs none, 60 gives small, 65 footnotesize, and 66
  // or more scriptsize. Up to 70 nothing is cut. Beyond that the result, dots included, comes to
  // exactly 70: 36 + 35 becomes 35 + 35, 50 + 30 becomes 40 + 30, 40 + 40 becomes 35 + 35, and 80
  // alone becomes 70. A side of at most 35 characters stays whole.
  const Case cases[] = {
      {0, 0, "", -1, -1},
      {30, 25, "", -1, -1},
      {30, 30, "\\small ", -1, -1},
      {35, 30, "\\footnotesize ", -1, -1},
      {36, 30, "\\scriptsize ", -1, -1},
      {35, 35, "\\scriptsize ", -1, -1},
      {36, 35, "\\scriptsize ", 32, -1},
      {50, 30, "\\scriptsize ", 37, -1},
      {30, 50, "\\scriptsize ", -1, 37},
      {40, 40, "\\scriptsize ", 32, 32},
      {80, 0, "\\scriptsize ", 67, -1},
      {0, 80, "\\scriptsize ", -1, 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " + " + std::to_string(c.right));
    // Different letters on the two sides make a swap of left and right visible.
    const QString left(c.left, QLatin1Char('l'));
    const QString right(c.right, QLatin1Char('r'));
    const LatexPageHeader h = fit_latex_page_header(left, right);
    EXPECT_EQ(h.size, QString::fromLatin1(c.size));
    EXPECT_EQ(h.left, c.left_kept < 0 ? left : left.left(c.left_kept) + QStringLiteral("..."));
    EXPECT_EQ(h.right, c.right_kept < 0 ? right : right.left(c.right_kept) + QStringLiteral("..."));
  }
}

TEST_F(ReportFrames, LatexHeaderLinesAfterEscaping) {
  frame.document_type = DocumentType::Pdf;
  frame.header_left = cell(QString(80, QLatin1Char('a')), "HeaderLeft");
  frame.header_right = cell(QString(), "HeaderRight");
  std::string tex = latex();
  // 67 letters and three dots fill the 70 characters. The right cell exists but is empty, and so
  // gets no \rhead line.
  EXPECT_NE(tex.find("\\lhead{\\scriptsize " + std::string(67, 'a') + "...}\n\\cfoot"), std::string::npos);
  EXPECT_EQ(tex.find("\\rhead"), std::string::npos);
  // 30 underscores escape to 120 characters: the cut may fall inside an escape.
  frame.header_left = cell(QString(30, QLatin1Char('_')), "HeaderLeft");
  frame.header_right = cell(QStringLiteral("R"), "HeaderRight");
  tex = latex();
  std::string cut;
  // The right text takes 1 of 70 characters and the dots take 3, which leaves 66. Sixteen whole
  // escapes of four characters make 64, so the cut keeps only the \- of the seventeenth.
  for (int i = 0; i < 17; ++i) cut += "\\-\\_";
  cut.resize(66);
  EXPECT_NE(tex.find("\\lhead{\\scriptsize " + cut + "...}\n\\rhead{\\scriptsize R}\n"), std::string::npos);
}

// The first chapter with a heading holds two named groups: chapter0 to chapter2, then the
// next chapter chapter3; the settings chapter before them takes no label.
TEST_F(ReportFrames, LabelsCountAcrossChapters) {
  frame.document_type = DocumentType::Pdf;
  DocuChapter& general = chapter(QStringLiteral("General"));
  add_text(general, QStringLiteral("settings"));
  // Locking is what sets this chapter apart as the settings chapter; its two neighbours are left
  // unlocked and are written.
  general.lock(false);
  DocuChapter& first = chapter(QStringLiteral("First"));
  add_text(*add_group(first, QStringLiteral("G1")), QStringLiteral("a"));
  add_text(*add_group(first, QStringLiteral("G2")), QStringLiteral("b"));
  add_text(chapter(QStringLiteral("Next")), QStringLiteral("c"));
  const std::string tex = latex();
  const char* expected[] = {"\\section{First}\\label{chapter0}", "\\subsection{G1}\\label{chapter1}",
                            "\\subsection{G2}\\label{chapter2}", "\\section{Next}\\label{chapter3}"};
  std::size_t at = 0;
  for (const char* e : expected) {
    // Searching on from the last hit checks the order of the headings as well as their presence.
    const std::size_t found = tex.find(e, at);
    ASSERT_NE(found, std::string::npos) << e;
    at = found;
  }
  EXPECT_EQ(tex.find("chapter4"), std::string::npos);
  // A written chapter is announced by a comment line with its name in capitals, so this shows that
  // nothing was written for the settings chapter.
  EXPECT_EQ(tex.find("GENERAL"), std::string::npos);
}

}  // namespace
}  // namespace quorlitex
