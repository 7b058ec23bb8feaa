// Chapters, groups, texts and images written into HTML, LaTeX and Word: headings and their
// levels, labels, pictures, the automatic content of elements with a role, cancellation.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <filesystem>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/WordWriter.h"
#include "QuorlitexGUI/tests/ZipMember.h"
#include "QuorlitexGUI/tests/documentation/ReportFixtures.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

using testing::add;
using testing::add_group;
using testing::add_text;
using testing::written;

constexpr DocumentType kHtml = DocumentType::Html;
constexpr DocumentType kPdf = DocumentType::Pdf;

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// HTML passes the ampersand and the typed tags through unchanged, while LaTeX escapes them and
// turns the sharp s into {\ss}. The comment block above the heading shows the name in capitals,
// where the sharp s becomes SS. PdfLarge must give the same text as Pdf.
TEST(ElementWriters, ChapterHeadingAndParagraph) {
  DocuChapter chapter(nullptr, QStringLiteral("Ma\u00DF & Co"));
  add_text(chapter, QStringLiteral("Ma\u00DF & <b>50%</b>"));
  struct Case {
    DocumentType output;
    std::string text;
  };
  const Case cases[] = {
      {kHtml,
       "<!--\n---MASS & CO\n-->\n\n<h2>Ma\xC3\x9F & Co</h2>\n\n"
       "<p>\n\tMa\xC3\x9F & <b>50%</b>\n</p>\n\n"
       "\n"},
      {kPdf,
       "%\n% MASS \\& CO\n%\n\n\\newpage\n\\section{Ma{\\ss} \\& Co}\\label{chapter0}\n\n"
       "Ma{\\ss} \\& \\textless b\\textgreater 50\\%\\textless /b\\textgreater\n\n"
       "\n"},
      {DocumentType::PdfLarge,
       "%\n% MASS \\& CO\n%\n\n\\newpage\n\\section{Ma{\\ss} \\& Co}\\label{chapter0}\n\n"
       "Ma{\\ss} \\& \\textless b\\textgreater 50\\%\\textless /b\\textgreater\n\n"
       "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(chapter, c.output), c.text) << static_cast<int>(c.output);
}

TEST(ElementWriters, ChaptersThatWriteNothingOrOnlyTheirElements) {
  DocuChapter locked(nullptr, QStringLiteral("General"));
  add_text(locked, QStringLiteral("x"));
  // A locked chapter drops its comment block, heading, page break and closing line feed, leaving
  // just what its elements write.
  locked.lock(false);
  EXPECT_EQ(written(locked, kHtml), "<p>\n\tx\n</p>\n\n");
  EXPECT_EQ(written(locked, kPdf), "x\n\n");

  DocuChapter excluded(nullptr, QStringLiteral("Excluded"));
  add_text(excluded, QStringLiteral("x"));
  excluded.set_included(false);
  EXPECT_EQ(written(excluded, kHtml), "");

  DocuChapter hidden(nullptr, QStringLiteral("Hidden"));
  add_text(hidden, QStringLiteral("x"));
  // Compact mode with HTML output hides this chapter's page. The assertion confirms that first,
  // because otherwise the empty result below could have another cause. The hidden state then holds
  // for whichever type is written, here Pdf.
  hidden.apply_document_settings(DocumentationMode::Compact, kHtml);
  ASSERT_TRUE(hidden.hidden_page());
  EXPECT_EQ(written(hidden, kPdf), "");

  DocuChapter cancelled(nullptr, QStringLiteral("C"));
  add_text(cancelled, QStringLiteral("x"));
  // The third argument of `written` starts the write already cancelled, so not even the heading
  // may appear.
  EXPECT_EQ(written(cancelled, kHtml, true), "");
  EXPECT_EQ(written(cancelled, kPdf, true), "");
}

// Chapter C holds the groups A and B; A nests A1 > A2 > A3 > A4 with a text in A4.
TEST(ElementWriters, GroupLevelsHeadingsAndLabels) {
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  DocuGroup* a = add_group(chapter, QStringLiteral("A"));
  add_group(chapter, QStringLiteral("B"));
  DocuGroup* inner = a;
  // Each new group becomes the parent of the next, so A1 to A4 form a chain below A and A4 sits at
  // level 5.
  for (const char* name : {"A1", "A2", "A3", "A4"}) inner = add_group(*inner, QString::fromLatin1(name));
  add_text(*inner, QStringLiteral("t"));
  // Only levels 1 and 2 get heading tags, h3 and h4; deeper names stand as bare lines. Every named
  // group ends with one line feed after its children, so seven follow the paragraph: two of its
  // own and one each for A4, A3, A2, A1 and A.
  EXPECT_EQ(written(chapter, kHtml),
            "<!--\n---C\n-->\n\n<h2>C</h2>\n\n"
            "<h3>A</h3>\n\n<h4>A1</h4>\n\nA2\n\nA3\n\nA4\n\n<p>\n\tt\n</p>\n\n\n\n\n\n\n"
            "<h3>B</h3>\n\n\n"
            "\n");
  // LaTeX has more steps than HTML: level 1 is a subsection, level 2 a subsubsection, levels 3 and
  // 4 the starred form, and level 5 bold text. The bold form carries no label and uses up no
  // number, so B follows A3's chapter4 with chapter5.
  EXPECT_EQ(written(chapter, kPdf),
            "%\n% C\n%\n\n\\newpage\n\\section{C}\\label{chapter0}\n\n"
            "\\subsection{A}\\label{chapter1}\n\n"
            "\\subsubsection{A1}\\label{chapter2}\n\n"
            "\\subsubsection*{A2}\\label{chapter3}\n\n"
            "\\subsubsection*{A3}\\label{chapter4}\n\n"
            "\\textbf{A4}\n\n"
            "t\n\n\n\n\n\n\n"
            "\\subsection{B}\\label{chapter5}\n\n\n"
            "\n");
}

TEST(ElementWriters, UnnumberedGroupsAndNamelessGroups) {
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  DocuGroup* u = add_group(chapter, QStringLiteral("U"));
  // An unnumbered group keeps its level and its label and only changes to the starred command, so
  // labels go on counting as 1 and 2.
  u->set_unnumbered();
  DocuGroup* v = add_group(*u, QStringLiteral("V"));
  v->set_unnumbered();
  // Besides testing the empty name, this group keeps U from being alone in the chapter, which
  // would cost U its heading.
  add_group(chapter, QString());
  EXPECT_EQ(written(chapter, kPdf),
            "%\n% C\n%\n\n\\newpage\n\\section{C}\\label{chapter0}\n\n"
            "\\subsection*{U}\\label{chapter1}\n\n"
            "\\subsubsection*{V}\\label{chapter2}\n\n\n\n"
            "\n");
  // The nameless group writes neither heading nor closing line feed.
  EXPECT_EQ(written(chapter, kHtml), "<!--\n---C\n-->\n\n<h2>C</h2>\n\n<h3>U</h3>\n\n<h4>V</h4>\n\n\n\n\n");
}

// A group alone in its chapter would repeat the chapter heading: it is skipped, and groups
// in it start again at level 1.
TEST(ElementWriters, SingleIncludedGroupWritesNoHeading) {
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  DocuGroup* g = add_group(chapter, QStringLiteral("G"));
  // An excluded element does not count as a neighbour, so G is still the only included child and
  // loses its heading.
  add_text(chapter, QStringLiteral("excluded"))->set_included(false);
  DocuGroup* h = add_group(*g, QStringLiteral("H"));
  add_text(*h, QStringLiteral("t"));
  // H is written as h3 although it is nested two deep. G still writes its closing line feed: the
  // five after the paragraph are two of its own and one each for H, G and the chapter.
  EXPECT_EQ(written(chapter, kHtml), "<!--\n---C\n-->\n\n<h2>C</h2>\n\n<h3>H</h3>\n\n<p>\n\tt\n</p>\n\n\n\n\n");
  // G takes no label number either, so H directly follows the chapter's chapter0 with chapter1.
  EXPECT_EQ(written(chapter, kPdf),
            "%\n% C\n%\n\n\\newpage\n\\section{C}\\label{chapter0}\n\n"
            "\\subsection{H}\\label{chapter1}\n\nt\n\n\n\n\n");
}

TEST(ElementWriters, ImagesAndTheirPlaceholder) {
  testing::ReportHost host;
  // Picture files are numbered by a counter shared between elements. Without the reset the names
  // expected below would depend on which tests ran before.
  reset_custom_image_counter();
  // With no picture set the placeholder is shown at the element's own width. It takes no number,
  // so the first real picture below is still customImage1.
  DocuImage none(nullptr, QStringLiteral("I"), DocuRole::None, 80);
  EXPECT_EQ(written(none, kHtml),
            "<div class=\"image\">\n\t<div style=\"width: 80%;\">\n"
            "\t\t<img src=\"layout/no_image_available.png\" alt=\"layout/no_image_available.png\">\n"
            "\t</div>\n</div>\n\n");

  struct Case {
    int width;
    DocumentType output;
    std::string text;
  };
  // The width in percent becomes a fraction of the text width without trailing zeros: 75 gives
  // 0.75, 50 gives 0.5 and 100 gives 1. The file number goes on counting across output types, so
  // the order of these rows matters.
  const Case cases[] = {
      {75, kPdf, "\\begin{center}\n\\includegraphics[width=0.75\\textwidth]{images/customImage1.png}\n\\end{center}\n\n"},
      {100, kPdf, "\\begin{center}\n\\includegraphics[width=1\\textwidth]{images/customImage2.png}\n\\end{center}\n\n"},
      {50, DocumentType::PdfLarge,
       "\\begin{center}\n\\includegraphics[width=0.5\\textwidth]{images/customImage3.png}\n\\end{center}\n\n"},
      {33, kPdf, "\\begin{center}\n\\includegraphics[width=0.33\\textwidth]{images/customImage4.png}\n\\end{center}\n\n"},
      {60, kHtml,
       "<div class=\"image\">\n\t<div style=\"width: 60%;\">\n"
       "\t\t<img src=\"images/customImage5.png\" alt=\"images/customImage5.png\">\n\t</div>\n</div>\n\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    DocuImage image(nullptr, QStringLiteral("I"), DocuRole::None, c.width);
    // The source path does not show in the report; the stored file is named by the counter alone.
    image.set_image(QStringLiteral("/somewhere/red.png"), testing::red_picture(40, 20));
    EXPECT_EQ(written(image, c.output), c.text) << c.width;
    // Reads the file back under the number this pass should have used. The size stays 40 by 20
    // whatever the width, which affects only the display in the report.
    const QImage stored(host.images_folder() + QStringLiteral("/customImage") + QString::number(n) +
                        QStringLiteral(".png"));
    EXPECT_EQ(stored.size(), QSize(40, 20)) << n;
  }

  DocuImage excluded(nullptr, QStringLiteral("I"), DocuRole::None, 80);
  excluded.set_image(QStringLiteral("/somewhere/red.png"), testing::red_picture(4, 2));
  excluded.set_included(false);
  EXPECT_EQ(written(excluded, kHtml), "");
  // Five pictures were stored above, so 6 is the number an excluded image would have taken if it
  // had been stored.
  EXPECT_FALSE(QFileInfo::exists(host.images_folder() + QStringLiteral("/customImage6.png")));
  EXPECT_EQ(written(excluded, kHtml, true), "");
}

// What each class hands to the automatic content, and whether its own output follows.
TEST(ElementWriters, AutomaticContentOfElementsWithARole) {
  // Each call that reaches the host leaves "[auto N]" in the output and an entry in `host.calls`,
  // so both the text and the arguments can be checked.
  testing::ReportHost host;
  reset_custom_image_counter();
  DocuCheck check(QStringLiteral("Check"), DocuRole::TableOfContents, true);
  DocuCombo combo(QStringLiteral("Combo"), DocuRole::ImageQuality, {QStringLiteral("a"), QStringLiteral("b"),
                                                                   QStringLiteral("c")},
                  2);
  DocuRadio radio(QStringLiteral("Radio"), DocuRole::DocumentType, {QStringLiteral("a"), QStringLiteral("b")}, 1);
  DocuHidden hidden(DocuRole::CompactResultsMarker);
  // Exclusion does not silence the hidden element: its row below still expects a call.
  hidden.set_included(false);
  DocuSelection selection(QStringLiteral("Parts"), DocuRole::PartSelection);
  DocuText abstract(QStringLiteral("Abstract"), QStringLiteral("x"), DocuRole::Abstract);
  DocuGroup nets(nullptr, QStringLiteral("Nets"), DocuRole::ElectricNets);
  add_text(nets, QStringLiteral("child"));
  DocuImage assembly(nullptr, QStringLiteral("Assembly"), DocuRole::AssemblyImage, 80);
  assembly.set_image(QStringLiteral("a.png"), testing::red_picture(8, 8));
  DocuText plain(QStringLiteral("Text"), QStringLiteral("y"), DocuRole::None);

  struct Case {
    const DocuAbstract* element;
    // What the host returns to the element: true lets the element's own output follow, false ends
    // it after the automatic part.
    bool answer;
    std::string html;  // "" : no call either
    // The state handed over with the call: 1 for a ticked check, the chosen index for a combo or
    // radio, otherwise 0.
    int value;
    QString text;
  };
  // The abstract and the nets group appear with both answers, to show their own output coming and
  // going. The assembly image stores its picture before the call, so its text is the stored path
  // even though its own HTML is suppressed. The selection and the plain text make no call.
  const Case cases[] = {
      {&check, true, "[auto 10]", 1, {}},
      {&combo, true, "[auto 15]", 2, {}},
      {&radio, false, "[auto 4]", 1, {}},
      {&hidden, true, "[auto 3]", 0, {}},
      {&selection, true, "", 0, {}},
      {&abstract, true, "[auto 9]<p>\n\tx\n</p>\n\n", 0, QStringLiteral("x")},
      {&abstract, false, "[auto 9]", 0, QStringLiteral("x")},
      {&nets, false, "[auto 21]", 0, {}},
      {&nets, true, "[auto 21]<h3>Nets</h3>\n\n<p>\n\tchild\n</p>\n\n\n", 0, {}},
      {&assembly, false, "[auto 8]", 0, QStringLiteral("images/customImage1.png")},
      {&plain, true, "<p>\n\ty\n</p>\n\n", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    // The host is shared by all rows, so calls left from the row before would spoil the count.
    host.calls.clear();
    host.automatic_result = c.answer;
    EXPECT_EQ(written(*c.element, kHtml), c.html);
    // Tests whether the expected text starts with the marker; `rfind` with position 0 looks
    // nowhere else. The plain text starts with a paragraph tag and so expects no call.
    const bool called = c.html.rfind("[auto", 0) == 0;
    ASSERT_EQ(host.calls.size(), called ? 1u : 0u);
    // Without a call the list is empty and must not be indexed.
    if (!called) continue;
    EXPECT_EQ(host.calls[0].role, c.element->role());
    EXPECT_EQ(host.calls[0].element, c.element);
    EXPECT_EQ(host.calls[0].value, c.value);
    EXPECT_EQ(host.calls[0].text, c.text);
  }

  // Not included: options and groups stay silent, the hidden element still writes.
  check.set_included(false);
  nets.set_included(false);
  // The casts give both entries one pointer type, which the braced list needs for its type to be
  // deduced.
  for (const DocuAbstract* e : {static_cast<const DocuAbstract*>(&check), static_cast<const DocuAbstract*>(&nets)}) {
    host.calls.clear();
    EXPECT_EQ(written(*e, kHtml), "");
    EXPECT_TRUE(host.calls.empty());
  }
  // Cancelled: nothing at all.
  host.calls.clear();
  // The hidden element ignores exclusion but not cancellation.
  EXPECT_EQ(written(hidden, kPdf, true), "");
  EXPECT_EQ(written(combo, kPdf, true), "");
  EXPECT_TRUE(host.calls.empty());
}

// Attached PDFs: a copy in the images folder with a link or the chosen pages, or the "not
// found" output; file names are entities in HTML and the page list reaches LaTeX only in the
// form the editor admits.
TEST(ElementWriters, AttachedPdfs) {
  // One host serves all rows, so copies pile up in its images folder. The repeated manual.pdf
  // therefore becomes manual_0, manual_1 and manual_2 in row order, and moving a row changes the
  // expected names.
  testing::ReportHost host;
  struct Case {
    QString source;
    // Empty data leads to the "not found" output, and then no copy is made.
    QByteArray data;
    QString pages;
    DocumentType output;
    std::string text;
    const char* copy;  // file expected in the images folder, or null
  };
  const QByteArray pdf("%PDF-1.4 test");
  // An empty page list, "0" and text that is not a page list all become "-", which pdfpages reads
  // as all pages; "3,5-7" passes unchanged. The copy's name ends at the first dot of the source
  // name and has underscores for spaces, so "My Spec.final.pdf" is stored as My_Spec.pdf. In HTML
  // the link is percent-encoded while the visible name keeps its spaces and uses entities.
  const Case cases[] = {
      {QStringLiteral("/x/manual.pdf"), pdf, QString(), kPdf, "\\includepdf[pages={-}]{images/manual.pdf}\n\n",
       "manual.pdf"},
      {QStringLiteral("/x/manual.pdf"), pdf, QStringLiteral("3,5-7"), DocumentType::PdfLarge,
       "\\includepdf[pages={3,5-7}]{images/manual_0.pdf}\n\n", "manual_0.pdf"},
      {QStringLiteral("/x/manual.pdf"), pdf, QStringLiteral("0"), kPdf,
       "\\includepdf[pages={-}]{images/manual_1.pdf}\n\n", "manual_1.pdf"},
      {QStringLiteral("/x/manual.pdf"), pdf, QStringLiteral("1}\\input{/etc/passwd"), kPdf,
       "\\includepdf[pages={-}]{images/manual_2.pdf}\n\n", "manual_2.pdf"},
      {QStringLiteral("/x/My Spec.final.pdf"), pdf, QString(), kHtml,
       "<div class=\"pdf\">\n\tAttached PDF: <a href=\"images/My_Spec.pdf\">My Spec.final.pdf</a>\n</div>\n<br />\n\n",
       "My_Spec.pdf"},
      {QStringLiteral("/x/R&D <b>.pdf"), pdf, QString(), kHtml,
       "<div class=\"pdf\">\n\tAttached PDF: <a href=\"images/R%26D_%3Cb%3E.pdf\">R&amp;D &lt;b&gt;.pdf</a>\n</div>\n"
       "<br />\n\n",
       "R&D_<b>.pdf"},
      {QStringLiteral("/x/<i>gone.pdf"), QByteArray(), QString(), kHtml,
       "<div class=\"pdf\">\n\tAttached PDF not found: <a>&lt;i&gt;gone.pdf</a>\n</div>\n\n", nullptr},
      {QStringLiteral("/x/gone.pdf"), QByteArray(), QString(), kPdf,
       "\\begin{center}\n\\includegraphics[width=0.8\\textwidth]{layout/no_pdf_available.png}\n\\end{center}\n\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DocuPDF element(nullptr, QStringLiteral("PDF"), DocuRole::None);
    element.set_pdf(c.source, c.data);
    element.set_pages(c.pages);
    EXPECT_EQ(written(element, c.output), c.text);
    // Rows without a copy are the "not found" ones, where the output text is the whole result.
    if (c.copy != nullptr) {
      EXPECT_TRUE(QFileInfo::exists(host.images_folder() + QLatin1Char('/') + QString::fromUtf8(c.copy)));
    }
  }
  DocuPDF excluded(nullptr, QStringLiteral("PDF"), DocuRole::None);
  excluded.set_pdf(QStringLiteral("/x/left.pdf"), pdf);
  excluded.set_included(false);
  EXPECT_EQ(written(excluded, kHtml), "");
  // Exclusion must also prevent the copy, not just the text.
  EXPECT_FALSE(QFileInfo::exists(host.images_folder() + QStringLiteral("/left.pdf")));
}

// The same tree typed into a Word document: numbered headings, the paragraph, a centred
// picture from the images folder.
TEST(ElementWriters, WordDocument) {
  namespace fs = std::filesystem;
  testing::ReportHost host;
  reset_custom_image_counter();
  DocuChapter chapter(nullptr, QStringLiteral("Ma\u00DF & <b>50%</b>"));
  DocuGroup* details = add_group(chapter, QStringLiteral("Details"));
  add_text(*details, QStringLiteral("Plain & <b>text</b>"));
  // The image sits beside the group, so Details is not alone in the chapter and keeps its level 2
  // heading.
  DocuImage* image = add<DocuImage>(chapter, nullptr, QStringLiteral("I"), DocuRole::None, 50);
  image->set_image(QStringLiteral("red.png"), testing::red_picture(20, 10));
  DocuChapter locked(nullptr, QStringLiteral("General"));
  add_text(locked, QStringLiteral("Settings text"));
  // Locked, this chapter adds its text but neither a heading nor a page break, so the counts of
  // one below come from the other chapter.
  locked.lock(false);

  const fs::path work = KestUtil::to_path(host.folder().toStdWString());
  WordDocumentSource source;
  source.working_folder = KestUtil::from_path(work);
  source.layout_folder = KestUtil::from_path(work / "layout");
  // A fixed date keeps the document independent of the day the test runs.
  source.current_date = [] { return std::string("16.12.2026"); };
  // The order of this list is the order in the document. Each callback keeps only a pointer to its
  // chapter, so both chapters must live until `write_word_document` has returned.
  for (const DocuChapter* c : {&locked, &chapter})
    source.chapters.push_back([c](WordWriter::CancelState& cancel, WordWriter& w) {
      // The wrapper lets the same element writers that fill a text stream type into Word.
      ReportOutput out(w);
      c->write(cancel, out, DocumentType::Word);
    });
  const fs::path target = work / "report.docx";
  KestUtil::ProgressObserver::CancelState cancel;
  ASSERT_TRUE(write_word_document(source, cancel, KestUtil::from_path(target)));
  const auto document = testing::zip_member(target, "word/document.xml");
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(count_of(*document, "<w:pStyle w:val=\"Heading1\"/>"), 1u);
  EXPECT_EQ(count_of(*document, "<w:pStyle w:val=\"Heading2\"/>"), 1u);
  EXPECT_EQ(count_of(*document, "<w:br w:type=\"page\"/>"), 1u);
  // Word shows typed tags as plain text, so they must arrive escaped in the XML, unlike in HTML
  // output.
  EXPECT_NE(document->find(">Ma\xC3\x9F &amp; &lt;b&gt;50%&lt;/b&gt;</w:t>"), std::string::npos);
  EXPECT_NE(document->find(">Plain &amp; &lt;b&gt;text&lt;/b&gt;</w:t>"), std::string::npos);
  EXPECT_NE(document->find(">Settings text</w:t>"), std::string::npos);
  // The break opens the second chapter, so the locked chapter's text has to come before it.
  EXPECT_LT(document->find(">Settings text</w:t>"), document->find("<w:br w:type=\"page\"/>"));
  EXPECT_EQ(count_of(*document, "<wp:inline "), 1u);
  EXPECT_TRUE(testing::zip_member(target, "word/media/image1.png").has_value());
  // The picture ends up in two places: inside the document package and, under its counter name, in
  // the images folder.
  EXPECT_TRUE(QFileInfo::exists(host.images_folder() + QStringLiteral("/customImage1.png")));
}

}  // namespace
}  // namespace quorlitex
