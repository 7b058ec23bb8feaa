// How chapters and the non-table elements write themselves into the HTML page, the LaTeX
// file or the Word document.

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuPdfElement.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/WordWriter.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

// Both PDF kinds share one LaTeX form. Word is not covered here, so the element writers test
// `writer.is_word()` before they fall back to LaTeX or HTML.
bool is_latex(DocumentType output) { return output == DocumentType::Pdf || output == DocumentType::PdfLarge; }

std::wstring wide(const QString& text) { return KestUtil::from_qstring(text); }

// The anchor of a heading in the LaTeX file: k = 3 gives `\label{chapter3}`.
QString label(unsigned k) { return QStringLiteral("\\label{chapter") + QString::number(k) + QLatin1Char('}'); }

// A group directly in a chapter with fewer than two included elements would repeat the
// chapter's heading.
bool repeats_chapter_heading(const DocuGroup& group) {
  // A group without a parent, or inside anything but a chapter, keeps its own heading.
  const DocuSection* parent = group.parent();
  return parent != nullptr && parent->section_kind() == DocuKind::Chapter && !parent->has_several_included();
}

// Writes the automatic content of an element with a role; false when the element's own
// output is suppressed.
bool role_content(const DocuAbstract& element, DocuCancel& cancel, ReportOutput& writer, DocumentType output,
                  const DocuPayload& payload) {
  // Without a role the host is not asked. On false the callers return at once, so neither heading,
  // text, picture nor children are written.
  if (!element.has_role()) return true;
  return write_automatic_content(cancel, writer, output, element.role(), payload);
}

QString images_folder() {
  DocuHost* host = docu_host();
  return host != nullptr ? host->images_folder() : QString();
}

}  // namespace

// The default adds nothing and answers true, which lets the element write itself.
bool DocuHost::write_automatic_content(DocuCancel&, ReportOutput&, DocumentType, DocuRole, const DocuPayload&) {
  return true;
}

// Passes the request to the current host. With no host the answer is true, the same as the host's
// default, so elements still write their own content.
bool write_automatic_content(DocuCancel& cancel, ReportOutput& writer, DocumentType output, DocuRole role,
                             const DocuPayload& payload) {
  DocuHost* host = docu_host();
  return host == nullptr || host->write_automatic_content(cancel, writer, output, role, payload);
}

void DocuAbstract::write(DocuCancel&, ReportOutput&, DocumentType) const {}

// A hidden or excluded chapter drops its children too. A fixed chapter only loses its heading and
// closing line; its children are still written.
void DocuChapter::write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const {
  if (cancel.is_cancelled() || !included() || hidden_page()) return;
  if (!is_fixed()) {
    if (writer.is_word()) {
      WordWriter& w = writer.word();
      // The page break has to come before the heading starts, so that the heading stands on the
      // new page; LaTeX gets the same from `\newpage`.
      w.selection_().InsertNewPage();
      w.start_heading(1);
      w.selection_().TypeText(wide(name()));
      w.selection_().TypeParagraph();
    } else {
      const QString n = escape_docu_qtext(name(), output, verbatim_name());
      // Upper case is applied before escaping. The other way round it would also change the case
      // of the control words and tags that escaping inserts.
      const QString u = escape_docu_qtext(name().toUpper(), output, verbatim_name());
      if (is_latex(output))
        writer << "%\n% " << u << "\n%\n\n\\newpage\n\\section{" << n << "}" << label(next_chapter_label()) << "\n\n";
      else
        writer << "<!--\n---" << u << "\n-->\n\n<h2>" << n << "</h2>\n\n";
    }
  }
  // No cancel test is needed in the loop: the elements below test the flag on entry and return
  // without output.
  for (const auto& child : children()) child->write(cancel, writer, output);
  if (!is_fixed() && !writer.is_word()) writer << "\n";
}

void DocuGroup::write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const {
  if (cancel.is_cancelled() || !included()) return;
  // Asked before the heading is written, because automatic content that replaces the group also
  // replaces its heading and children.
  if (!role_content(*this, cancel, writer, output, DocuPayload{this, 0, {}})) return;
  const int level = heading_level();
  if (!repeats_chapter_heading(*this) && !name().isEmpty()) {
    if (writer.is_word()) {
      WordWriter& w = writer.word();
      // Chapters take Word heading 1, so a group of level 1 becomes heading 2.
      w.start_heading(level + 1);
      w.selection_().TypeText(wide(name()));
      w.selection_().TypeParagraph();
      // Bold is switched off after the heading's paragraph is closed, so that the content that
      // follows is not bold.
      w.font_().put_Bold(w.false_value);
    } else {
      const QString n = escape_docu_qtext(name(), output, verbatim_name());
      if (is_latex(output)) {
        const char* star = unnumbered() ? "*" : "";
        // Only levels 1 and 2 honour the star, which leaves out the number. Levels 3 and 4 share
        // one heading that is starred in any case, and deeper levels are bold text without a
        // label.
        if (level == 1)
          writer << "\\subsection" << star << "{" << n << "}" << label(next_chapter_label()) << "\n\n";
        else if (level == 2)
          writer << "\\subsubsection" << star << "{" << n << "}" << label(next_chapter_label()) << "\n\n";
        else if (level <= 4)
          writer << "\\subsubsection*{" << n << "}" << label(next_chapter_label()) << "\n\n";
        else
          writer << "\\textbf{" << n << "}\n\n";
      } else if (level == 1) {
        // The chapter uses h2, so levels 1 and 2 become h3 and h4; deeper names are written
        // without a heading tag.
        writer << "<h3>" << n << "</h3>\n\n";
      } else if (level == 2) {
        writer << "<h4>" << n << "</h4>\n\n";
      } else {
        writer << n << "\n\n";
      }
    }
  }
  for (const auto& child : children()) child->write(cancel, writer, output);
  // This depends on the name alone, so the line is also written when the heading was left out as a
  // repeat of the chapter's.
  if (!name().isEmpty() && !writer.is_word()) writer << "\n";
}

void DocuText::write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const {
  if (cancel.is_cancelled() || !included()) return;
  if (!role_content(*this, cancel, writer, output, DocuPayload{this, 0, text()})) return;
  if (writer.is_word()) {
    WordWriter& w = writer.word();
    w.selection_().TypeText(wide(text()));
    w.selection_().TypeParagraph();
    return;
  }
  // Escaped only after the Word branch, since Word takes the text as typed.
  const QString t = escape_docu_qtext(text(), output);
  if (is_latex(output))
    writer << t << "\n\n";
  else
    writer << "<p>\n\t" << t << "\n</p>\n\n";
}

// A check box has no output of its own. Its state reaches the automatic content as 1 or 0, and the
// result is ignored because there is nothing to suppress.
void DocuCheck::write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const {
  if (cancel.is_cancelled() || !included()) return;
  write_automatic_content(cancel, writer, output, role(), DocuPayload{this, checked() ? 1 : 0, {}});
}

void DocuCombo::write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const {
  if (cancel.is_cancelled() || !included()) return;
  write_automatic_content(cancel, writer, output, role(), DocuPayload{this, selected(), {}});
}

void DocuRadio::write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const {
  if (cancel.is_cancelled() || !included()) return;
  write_automatic_content(cancel, writer, output, role(), DocuPayload{this, selected(), {}});
}

// Unlike the other elements, this one does not test `included()`: only a cancelled run stops its
// content.
void DocuHidden::write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const {
  if (cancel.is_cancelled()) return;
  write_automatic_content(cancel, writer, output, role(), DocuPayload{this, 0, {}});
}

void DocuImage::write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const {
  if (cancel.is_cancelled() || !included()) return;
  // The picture is stored before the automatic content is asked, since the payload carries its
  // path. The payload also points at `path`, which is read again below, so a change made through
  // that pointer decides which picture is shown.
  QString path = save_image(QString(), images_folder());
  if (!role_content(*this, cancel, writer, output, DocuPayload{this, 0, path, &path})) return;
  if (path.isEmpty()) path = QStringLiteral("layout/no_image_available.png");
  const int w = width();
  if (writer.is_word()) {
    WordWriter& ww = writer.word();
    ww.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
    // The width is a percentage of the text width in centimetres: 50 with a text width of 16 gives
    // 8 cm, about 227 points.
    const float points = ww.application_().CentimetersToPoints(static_cast<float>(w * ww.text_width / 100.0));
    ww.queue_picture(ww.selection_().Range_(), wide(path), points);
    ww.selection_().TypeParagraph();
    // The new paragraph takes over the centring of the picture's paragraph, so the alignment is
    // set back for the text that follows.
    ww.paragraph_format_().put_Alignment(word::wdAlignParagraphLeft);
  } else if (is_latex(output)) {
    // LaTeX wants a fraction of the text width: 75 becomes "0.75" and 100 becomes "1", as the 'g'
    // format drops trailing zeros.
    writer << "\\begin{center}\n\\includegraphics[width=" << QString::number(w / 100.0, 'g', 6) << "\\textwidth]{"
           << path << "}\n\\end{center}\n\n";
  } else {
    writer << "<div class=\"image\">\n\t<div style=\"width: " << QString::number(w) << "%;\">\n\t\t<img src=\"" << path
           << "\" alt=\"" << path << "\">\n\t</div>\n</div>\n\n";
  }
}

void DocuPDF::write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const {
  if (cancel.is_cancelled() || !included()) return;
  if (!role_content(*this, cancel, writer, output, DocuPayload{this, 0, {}})) return;
  const QString folder = images_folder();
  QString relative;
  QString name;
  // Fills `relative` and `name`. False leads to the "not available" picture in Word and LaTeX, and
  // to a note with the name in HTML.
  const bool copied = save_attachment(relative, name, folder);
  if (writer.is_word()) {
    WordWriter& w = writer.word();
    QStringList pictures;
    // Handed to the rendering so that it can notice a cancelled run between its steps.
    const auto cancelled = [&cancel] { return cancel.is_cancelled(); };
    const bool rendered = copied && render_pages(QFileInfo(relative).fileName(), pictures, folder, cancelled);
    // The placeholder stands only for an attachment that could not be copied; when rendering fails
    // or is stopped, nothing is written.
    if (copied && !rendered) return;
    // Rendered pages fill the text width. The placeholder takes 80 percent of it, as in LaTeX:
    // 12.8 cm of 16.
    const double cm = copied ? w.text_width : 0.8 * w.text_width;
    if (!copied) pictures = {QStringLiteral("layout/no_pdf_available.png")};
    for (QString picture : pictures) {
      // Rendered pages are named from the report folder ("/images/..."): relative to it here.
      while (picture.startsWith(QLatin1Char('/'))) picture.remove(0, 1);
      w.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
      w.queue_picture(w.selection_().Range_(), wide(picture), w.application_().CentimetersToPoints(static_cast<float>(cm)));
      w.selection_().TypeParagraph();
      w.paragraph_format_().put_Alignment(word::wdAlignParagraphLeft);
    }
  } else if (is_latex(output)) {
    // LaTeX includes the PDF itself, so no pages are rendered here. For pdfpages, `pages={-}`
    // means the whole document.
    if (copied) {
      // The typed page list reaches LaTeX only in the form the editor admits.
      const QString option = pages().isEmpty() || is_valid_pdf_page_list(pages()) ? latex_pages_option()
                                                                                   : QStringLiteral("pages={-}");
      writer << "\\includepdf[" << option << "]{" << relative << "}\n\n";
    } else {
      writer << "\\begin{center}\n\\includegraphics[width=0.8\\textwidth]{layout/no_pdf_available.png}\n"
                "\\end{center}\n\n";
    }
  } else if (copied) {
    // The slash is exempt from the encoding so that the folders in the link survive: "images/a
    // b.pdf" becomes "images/a%20b.pdf".
    const QByteArray href = QUrl::toPercentEncoding(relative, "/");
    writer << "<div class=\"pdf\">\n\tAttached PDF: <a href=\"" << std::string_view(href.constData(), href.size())
           << "\">" << html_entities(name) << "</a>\n</div>\n<br />\n\n";
  } else {
    writer << "<div class=\"pdf\">\n\tAttached PDF not found: <a>" << html_entities(name) << "</a>\n</div>\n\n";
  }
}

}  // namespace quorlitex
