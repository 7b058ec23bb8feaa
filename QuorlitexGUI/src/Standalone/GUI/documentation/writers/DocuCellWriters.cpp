/*
 * Turns the cells of a report table (text, pictures, stacked pictures with captions) into HTML,
 * LaTeX or Word content. HTML and LaTeX go out as text, while Word is driven by typing at the
 * selection and queueing pictures with their sizes. A cell with a column span other than -1 writes
 * its whole row in HTML and LaTeX; other cells write only what stands inside the cell that the
 * table writer opens. In HTML a process-wide counter ties a fold marker to the foldable picture
 * row after it, so cells must be written in document order.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuCellWriters.h"

#include <algorithm>
#include <atomic>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuResultCell.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/WordWriter.h"

namespace quorlitex {

namespace {

std::atomic<int> g_fold_counter{0};

bool is_latex(DocumentType output) { return output == DocumentType::Pdf || output == DocumentType::PdfLarge; }

std::string num(int value) { return std::to_string(value); }

// "\multicolumn" with its column count; a count of two digits needs braces.
void multicolumn(ReportOutput& out, int span) {
  // TeX takes a single token as an argument without braces, so 3 can go out as "\multicolumn3",
  // but a bare 12 would be read as a span of 1 with 2 as the column format.
  out << "\\multicolumn";
  if (span >= 0 && span <= 9) out << num(span);
  else out << "{" << num(span) << "}";
}

// The widest picture of the current table column, for the table writer's fitting.
void record_column_width(WordWriter& w, float width) {
  // The key is the column number, from 1, that the table writer sets before each cell. It clears
  // the map before a table and adds these widths to the columns afterwards.
  float& widest = w.column_widths[w.current_column];
  widest = std::max(widest, width);
}

float centimetres_to_points(WordWriter& w, double centimetres) {
  return w.application_().CentimetersToPoints(static_cast<float>(centimetres));
}

}  // namespace

void reset_fold_counter() { g_fold_counter = 0; }
int fold_counter() { return g_fold_counter; }

// A cell type without its own override comes out as an empty cell.
void DocuTableElement::write(CancelState&, ReportOutput&, DocumentType, int) const {}

void DocuTableString::write(CancelState& cancel, ReportOutput& out, DocumentType output, int column_kind) const {
  if (cancel.is_cancelled()) return;
  // The key decides before the output type does, so the cell's own text is not written for the
  // overall result.
  if (key() == QLatin1String("HeaderResult")) {
    write_result_cell(cancel, out, output, column_kind);
    return;
  }
  const bool spanning = column_span() != -1;
  if (output == DocumentType::Html) {
    // Counting up before writing makes the first marker "fold1". The number is kept in n so that
    // both links name the same row, and the picture row that follows reads it back through
    // fold_counter().
    if (is_fold_tag(text())) {
      const int n = ++g_fold_counter;
      out << "<a id=\"fold" << num(n) << "_show\" href=\"javascript:show('fold" << num(n) << "')\">Show</a>"
          << "<a id=\"fold" << num(n) << "_close\" class=\"hide\" href=\"javascript:hide('fold" << num(n) << "')\">Hide</a>\n";
    } else if (spanning) {
      out << "\t<tr>\n"
          << "\t\t<td colspan=\"" << num(column_span()) << "\">" << escape_docu_qtext(text(), output, verbatim()) << "</td>\n"
          << "\t</tr>\n";
    } else {
      out << escape_docu_qtext(text(), output, verbatim());
    }
  } else if (is_latex(output)) {
    const QString t = escape_docu_qtext(text(), output, verbatim());
    // A centred multicolumn does not break lines, so the box gives the text a width to wrap in.
    // The row end and the rule belong here because the table writer leaves them out for spanning
    // rows.
    if (spanning) {
      multicolumn(out, column_span());
      out << "{|c|}{\\parbox{0.96\\textwidth}{\\vspace{1mm}" << t << "\\vspace{1mm}}}\\\\\n"
          << "\\hline\n";
      return;
    }
    if (box_width() == -1) {
      out << t;
      // The length is taken before escaping: 10 characters on one line get no extra space below,
      // 11 characters or a line break do.
      if (column_kind == kColumnStretch && (text().size() > 10 || text().contains(QLatin1Char('\n'))))
        out << "\\vspace{1mm}";
    } else {
      out << "\\parbox{" << num(box_width()) << "mm}{" << t << "}";
    }
  } else if (output == DocumentType::Word) {
    WordWriter& w = out.word();
    w.current_step = kWordStepTextCell;
    // Word takes the text as typed, so it is not escaped. A column span needs nothing here, since
    // the table writer merges the cells later.
    w.selection_().TypeText(text().toStdWString());
  }
}

void DocuTableImage::write(CancelState& cancel, ReportOutput& out, DocumentType output, int) const {
  if (cancel.is_cancelled() || images().isEmpty()) return;
  const bool spanning = column_span() != -1;
  const int span = column_span();
  const QString& first = images().front();
  if (output == DocumentType::Html) {
    // Outside a spanning row only the first picture is written.
    if (!spanning) {
      const auto picture = [&] {
        out << "<img style=\"float: left; width: " << num(width()) << "mm;\" src=\"" << html_entities(first)
            << "\" alt=\"" << html_entities(first) << "\">";
      };
      if (caption().isEmpty()) {
        picture();
      } else {
        // The line height equals the picture's width, which sets a one-line caption at mid-height
        // beside a square picture.
        out << "<div style=\"line-height: " << num(width()) << "mm; margin-right: 5px;\">";
        picture();
        out << escape_docu_qtext(caption(), output, verbatim()) << "</div>";
      }
      return;
    }
    // The number is read without counting up, so it is that of the last marker written. The row
    // starts hidden until that marker's "Show" link is used.
    if (foldable()) out << "\t<tr id=\"fold" << num(fold_counter()) << "\" class=\"hide\">\n";
    else out << "\t<tr>\n";
    out << "\t\t<td colspan=\"" << num(span) << "\">";
    // Picture paths are file names: entities, so that they stay inside their attributes.
    for (int i = 0; i < images().size(); ++i) {
      if (i != 0 && i % 2 == 0) out << "</td>\n" << "\t\t<td colspan=\"" << num(span) << "\">";
      out << "<img class=\"screenshot\" src=\"" << html_entities(images()[i]) << "\" alt=\""
          << html_entities(images()[i]) << "\">";
    }
    out << "</td>\n" << "\t</tr>\n";
  } else if (is_latex(output)) {
    if (!spanning) {
      out << "\\parbox{" << num(width()) << "mm}{\\vspace{1mm}" << "\\includegraphics[width=" << num(width()) << "mm]{" << first
          << "}";
      // A caption below goes inside the box, centred under the picture; a caption beside it has to
      // wait until the box is closed.
      if (!caption().isEmpty() && caption_below()) out << "\\\\\\centering " << escape_docu_qtext(caption(), output, verbatim());
      out << "\\vspace{1mm}}";
      if (!caption().isEmpty() && !caption_below()) out << " " << escape_docu_qtext(caption(), output, verbatim());
      return;
    }
    const int count = static_cast<int>(images().size());
    for (int i = 0; i < count; ++i) {
      if (i % 2 == 0) {
        multicolumn(out, span);
        out << "{|c|}{\\parbox{0.96\\textwidth}{\\vspace{1mm}";
      }
      out << "\\includegraphics[width=0.48\\textwidth]{" << images()[i] << "}";
      // Rows hold two pictures: five give rows of 2, 2 and 1. The test for the last picture closes
      // the braces of a row left half full.
      if (i % 2 == 1 || i == count - 1) out << "\\vspace{1mm}}}\\\\\n";
      else out << " ";
    }
    out << "\\hline\n";
  } else if (output == DocumentType::Word) {
    WordWriter& w = out.word();
    w.current_step = kWordStepPictureCell;
    if (spanning) {
      w.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
      const float size = centimetres_to_points(w, 0.48 * w.text_width);
      // Word inserts each picture before the ones queued earlier at the same place, so it
      // is given them from the last; our ranges keep their order: from the first.
      for (const QString& picture : images()) w.queue_picture(w.selection_().Range_(), picture.toStdWString(), size);
      return;
    }
    // Widths are kept in millimetres and Word converts from centimetres: 4 mm becomes 0.4 cm,
    // about 11.3 points.
    const float size = centimetres_to_points(w, width() * 0.1);
    if (caption().isEmpty()) {
      w.queue_picture(w.selection_().Range_(), first.toStdWString(), size);
    } else if (caption_below()) {
      w.queue_picture(w.selection_().Range_(), first.toStdWString(), size);
      // The alignment is set on both sides of the paragraph break, once for the picture's
      // paragraph and once for the caption's.
      w.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
      w.selection_().TypeParagraph();
      w.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
      w.selection_().TypeText(caption().toStdWString());
    } else {
      WordPictureEntry& entry = w.queue_picture(w.selection_().Range_(), first.toStdWString(), size);
      // Above 13 points the picture floats and the caption is pushed down by half the excess to
      // stand at its middle: 20 points give 3.5 points of space. A smaller picture stays in the
      // line. The width is recorded in both cases.
      entry.floating = size > 13;
      entry.offset = 0;
      if (size > 13) w.paragraph_format_().put_SpaceBefore((size - 13) * 0.5f);
      w.selection_().TypeText(caption().toStdWString());
      record_column_width(w, size);
    }
  }
}

void DocuTableVImages::write(CancelState& cancel, ReportOutput& out, DocumentType output, int) const {
  if (cancel.is_cancelled() || images().isEmpty()) return;
  const int count = static_cast<int>(images().size());
  // The three lists grow together; a short list leaves its entries empty.
  const auto caption_of = [&](int i) { return i < captions().size() ? captions()[i] : QString(); };
  const auto width_of = [&](int i) { return i < static_cast<int>(widths().size()) ? widths()[i] : 0; };
  if (output == DocumentType::Html) {
    out << "<div>";
    for (int i = 0; i < count; ++i) {
      if (i > 0) out << "<br />";
      const QString path = html_entities(images()[i]);
      out << "<div style=\"float: left; line-height: " << num(width_of(i)) << "mm;\">"
          << "<img style=\"float: left; width: " << num(width_of(i)) << "mm; margin-right: 5px;\" src=\"" << path
          << "\" alt=\"" << path << "\">" << escape_docu_qtext(caption_of(i), output, verbatim()) << "</div>";
    }
    out << "</div>";
  } else if (is_latex(output)) {
    // The outer box lets the pictures stand on separate lines, which a plain table column would
    // not allow.
    out << "\\parbox{" << num(total_width()) << "mm}{\n";
    for (int i = 0; i < count; ++i) {
      if (i > 0) out << "\\\\\n";
      out << "\\parbox{" << num(width_of(i)) << "mm}{\\vspace{1mm}\\includegraphics[width=" << num(width_of(i)) << "mm]{"
          << images()[i] << "}\\vspace{1mm}}";
      if (!caption_of(i).isEmpty()) out << " " << escape_docu_qtext(caption_of(i), output, verbatim());
    }
    out << "}\n";
  } else if (output == DocumentType::Word) {
    WordWriter& w = out.word();
    w.current_step = kWordStepPicturesCell;
    // Sum of the heights of the pictures above, in points, which places each floating picture
    // below the one before it.
    float offset = 0;
    for (int i = 0; i < count; ++i) {
      if (i > 0) w.selection_().TypeParagraph();
      const float size = centimetres_to_points(w, width_of(i) * 0.1);
      // Pictures are shown at 13 points or more, also when the width is missing and counts as 0.
      // The space before the caption uses the unraised size: about 28.3 points (10 mm) give about
      // 7.7, and anything under 13 gives none.
      const float shown = std::max(size, 13.0f);
      WordPictureEntry& entry = w.queue_picture(w.selection_().Range_(), images()[i].toStdWString(), shown);
      entry.floating = true;
      entry.offset = offset;
      w.paragraph_format_().put_SpaceBefore(size < 13 ? 0.0f : (size - 13) * 0.5f);
      // The table writer may have centred the cell or set it right; the captions need left
      // alignment to stand beside their pictures.
      w.paragraph_format_().put_Alignment(word::wdAlignParagraphLeft);
      w.selection_().TypeText(caption_of(i).toStdWString());
      record_column_width(w, shown);
      offset += std::max(shown, w.font_().Size());
    }
  }
}

}  // namespace quorlitex
