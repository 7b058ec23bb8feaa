/*
 * Builds the Word report as a series of numbered steps, each storing its number in current_step
 * before it works, so that the one catch block can name the step that failed. Text is typed in
 * document order: title block, chapters, header, footer. Pictures and right-hand tab stops are
 * queued with their ranges while typing and are put in place afterwards. The table of contents is
 * updated once the body is complete, and then the document is either shown or saved. Clean-up
 * follows whenever Word was started.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/WordWriter.h"

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/EscapeDocuText.h"
#include "foundation/progress/TimeUtils.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

// The wrapped objects are empty until their step has run, so using one too early becomes a
// ComError instead of undefined behaviour.
template <class T>
T& required(std::optional<T>& object) {
  if (!object) throw word::ComError(word::kErrorPointer, "missing interface reference");
  return *object;
}

// Word's native separators are backslashes; here they are the platform's.
std::wstring native_path(const std::wstring& folder, const std::wstring& relative) {
  // Joining paths this way lets an absolute second path replace the folder, so an absolute picture
  // path is used as it is. Normalising folds "." and ".." parts: "/w" and "layout/../a.png" give
  // "/w/a.png".
  return KestUtil::from_path((KestUtil::to_path(folder) / KestUtil::to_path(relative)).lexically_normal());
}

// Cancelling travels as an exception, so it ends the run through the same catch block as a failure
// and is reported with the step it interrupted.
void check_cancel(WordWriter::CancelState& cancel) {
  if (cancel.is_cancelled()) throw OfficeError();
}

}  // namespace

WordWriter::~WordWriter() {
  column_widths.clear();
  picture_queue.clear();
  right_tab_queue.clear();
  table_of_contents.reset();
  heading_numbering.reset();
  paragraph_format.reset();
  font.reset();
  selection.reset();
  document.reset();
  application.reset();
}

word::_Application& WordWriter::application_() {
  if (!application) throw word::ComError(word::kErrorPointer, "missing interface reference");
  return *application;
}
word::_Document& WordWriter::document_() { return required(document); }
word::Selection& WordWriter::selection_() { return required(selection); }
word::Font& WordWriter::font_() { return required(font); }
word::ParagraphFormat& WordWriter::paragraph_format_() { return required(paragraph_format); }

void WordWriter::refresh_selection() {
  selection = application_().Selection_();
  font = selection->Font_();
  paragraph_format = selection->ParagraphFormat_();
}

void WordWriter::start_heading(int level) {
  if (level < 1 || level > 9) return;
  // The style has to come first: with no level passed, the list call below takes its level from
  // the paragraph's heading style. Setting the style also clears the character formatting for the
  // text typed next.
  paragraph_format_().put_Style(word::wd_style_heading(level));
  paragraph_format_().put_SpaceAfter(level == 1 ? 12.0f : 6.0f);
  selection_().Range_().ListFormat_().ApplyListTemplateWithLevel(required(heading_numbering), true,
                                                                 word::wdListApplyToWholeList,
                                                                 word::wdWord10ListBehavior, std::nullopt);
}

WordPictureEntry& WordWriter::queue_picture(const word::Range& range, const std::wstring& path, float width) {
  // A deque keeps references to its elements valid when more are appended at the end, which the
  // returned reference relies on.
  picture_queue.push_back(WordPictureEntry{range, path, width, false, 0.0f});
  return picture_queue.back();
}

bool write_word_document(const WordDocumentSource& source, KestUtil::ProgressObserver::CancelState& cancel,
                         const std::optional<std::wstring>& path, int* failed_step) {
  WordWriter writer;
  const bool open_when_finished = source.open_when_finished;
  const auto fail_at_current = [&] {
    // Keeps the first failure: a step number that a chapter has already stored is not overwritten
    // by a later exception.
    if (writer.failed_step == 0) writer.failed_step = writer.current_step == 0 ? -1 : writer.current_step;
  };
  try {
    writer.current_step = 2;
    check_cancel(cancel);
    // State 1 means that Word is not running yet; state 2, set after the start, is what makes the
    // clean-up at the end run.
    writer.com_state = 1;
    check_cancel(cancel);

    writer.current_step = 3;
    writer.application = source.start_word ? source.start_word() : std::make_unique<word::_Application>();
    if (!writer.application) throw OfficeError();
    writer.com_state = 2;
    check_cancel(cancel);

    writer.current_step = 4;
    word::_Application& app = writer.application_();
    app.put_Visible(false);
    app.put_DisplayAlerts(word::wdAlertsNone);
    app.show_folder = KestUtil::to_path(source.show_folder.empty() ? source.working_folder : source.show_folder);

    writer.current_step = 5;
    writer.document = app.Documents_().Add();
    writer.refresh_selection();

    writer.current_step = 6;
    word::PageSetup setup = writer.document_().PageSetup_();
    setup.put_TopMargin(app.CentimetersToPoints(2.0f));
    setup.put_BottomMargin(app.CentimetersToPoints(2.0f));
    setup.put_LeftMargin(app.CentimetersToPoints(2.0f));
    setup.put_RightMargin(app.CentimetersToPoints(2.0f));
    setup.put_DifferentFirstPageHeaderFooter(writer.true_value);
    // Centimetres between the two side margins of 2 cm: a page 21 cm wide leaves 17. The logo
    // width and the right-hand tab stop are derived from it.
    writer.text_width = app.PointsToCentimeters(setup.PageWidth()) - 4.0;

    writer.current_step = 7;
    writer.heading_numbering = writer.document_().ListTemplates_().Add(true, std::wstring(L"u-fendrale"));
    word::ListLevels levels = writer.heading_numbering->ListLevels_();
    for (long i = 1; i <= levels.Count(); ++i) {
      word::ListLevel level = levels.Item(i);
      // Levels 1 and 2 show numbers such as "3." and "3.2."; deeper levels get an empty format and
      // no trailing character, so their headings appear without a number.
      level.put_NumberFormat(i == 1 ? L"%1." : i == 2 ? L"%1.%2." : L"");
      level.put_TrailingCharacter(i <= 2 ? word::wdTrailingSpace : word::wdTrailingNone);
      level.put_NumberStyle(word::wdListNumberStyleArabic);
      level.put_NumberPosition(0);
      level.put_Alignment(word::wdListLevelAlignLeft);
      level.put_TextPosition(app.CentimetersToPoints(2.0f));
      level.put_TabPosition(0);
      level.put_ResetOnHigher(writer.true_value);
      level.put_StartAt(1);
    }

    writer.current_step = 8;
    writer.document_().ActiveWindow().ActivePane().View_().put_SeekView(word::wdSeekMainDocument);
    writer.refresh_selection();
    writer.font_().put_Size(11);

    // Title block.
    writer.current_step = 9;
    const auto text = [](const std::wstring& t) { return escape_docu_text(t, DocumentType::Word); };
    if (source.export_logo) {
      const std::wstring stored = source.export_logo(source.layout_folder + L"/logo.png");
      if (!stored.empty()) {
        writer.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
        // The logo width is a percentage of the text width: 50 with a text width of 17 cm gives
        // 8.5 cm, converted to points.
        const float w = app.CentimetersToPoints(static_cast<float>(source.logo_width * writer.text_width / 100.0));
        // The queued path is resolved against the working folder when the pictures are placed, so
        // the stored logo has to lie in that folder's "layout" directory.
        writer.queue_picture(writer.selection_().Range_(), L"layout/logo.png", w);
        writer.selection_().TypeParagraph();
        // A new paragraph takes over the formatting of the one before, so without this line the
        // text that follows would be centred too. The other centred title lines are reset for the
        // same reason.
        writer.paragraph_format_().put_Alignment(word::wdAlignParagraphLeft);
      }
    }
    if (source.header_title) {
      writer.font_().put_Bold(writer.true_value);
      writer.font_().put_Size(18);
      writer.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
      writer.selection_().TypeText(text(*source.header_title));
      writer.selection_().TypeParagraph();
      writer.font_().put_Bold(writer.false_value);
      writer.font_().put_Size(11);
      writer.paragraph_format_().put_Alignment(word::wdAlignParagraphLeft);
    }
    if (source.header_company) {
      writer.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
      writer.selection_().TypeText(text(*source.header_company));
      writer.selection_().TypeParagraph();
      writer.paragraph_format_().put_Alignment(word::wdAlignParagraphLeft);
    }
    writer.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
    const std::string date = source.current_date ? source.current_date() : KestUtil::current_date_text();
    writer.selection_().TypeText(KestUtil::utf8_to_wide(date));
    writer.selection_().TypeParagraph();
    writer.paragraph_format_().put_Alignment(word::wdAlignParagraphLeft);
    {
      // The range marks the current paragraph before the cursor moves on. The line is then
      // inserted at that mark, and typing continues in the paragraph below it.
      const word::Range rule_place = writer.selection_().Range_();
      writer.selection_().TypeParagraph();
      word::InlineShape rule = writer.selection_().InlineShapes_().AddHorizontalLineStandard(rule_place);
      rule.put_Height(1);
      rule.Fill().Solid();
      rule.HorizontalLineFormat_().put_NoShade(true);
      rule.Fill().ForeColor().put_RGB(0);
    }

    // Chapters.
    writer.current_step = 10;
    for (const auto& chapter : source.chapters) {
      // A chapter can report a failure through failed_step without throwing. The remaining
      // chapters are then left out; the later steps still run, but the document is neither shown
      // nor saved.
      if (writer.failed_step != 0) break;
      check_cancel(cancel);
      chapter(cancel, writer);
      check_cancel(cancel);
    }

    if (source.header_left || source.header_right) {
      writer.current_step = 11;
      word::Pane pane = writer.document_().ActiveWindow().ActivePane();
      pane.View_().put_SeekView(word::wdSeekCurrentPageHeader);
      writer.selection = pane.Selection_();
      // Old tab stops are cleared so that the tab typed below runs to the right-hand stop added in
      // step 15.
      writer.selection_().Range_().Paragraphs_().TabStops_().ClearAll();
      writer.selection_().Paragraphs_().put_Alignment(word::wdAlignParagraphLeft);
      if (source.header_left) writer.selection_().TypeText(text(*source.header_left));
      if (source.header_right) {
        writer.selection_().TypeText(L"\t");
        writer.right_tab_queue.push_back(writer.selection_().Range_());
        writer.selection_().TypeText(text(*source.header_right));
      }

      writer.current_step = 12;
      // The paragraph format was not read again after the change to the header, but it looks up
      // the cursor's paragraph at each call, so the border goes to the header line.
      word::Borders borders = writer.paragraph_format_().Borders_();
      borders.put_Enable(writer.true_value);
      borders.Item(word::wdBorderBottom).put_LineWidth(word::wdLineWidth050pt);
      borders.Item(word::wdBorderTop).put_Visible(false);
      borders.Item(word::wdBorderLeft).put_Visible(false);
      borders.Item(word::wdBorderRight).put_Visible(false);
      // Enabling switched on all four sides; after the calls above only the bottom line is left
      // visible.
      borders.Item(word::wdBorderBottom).put_Visible(true);
    }

    writer.current_step = 13;
    {
      word::Pane pane = writer.document_().ActiveWindow().ActivePane();
      pane.View_().put_SeekView(word::wdSeekCurrentPageFooter);
      writer.selection = pane.Selection_();
      writer.selection_().Paragraphs_().put_Alignment(word::wdAlignParagraphCenter);
      writer.selection_().TypeText(L"Page ");
      // The field goes in before the mark that Range_ leaves in front of the cursor, so the text
      // typed next follows it: "Page ", page number, " of ", page count.
      writer.selection_().Fields_().Add(writer.selection_().Range_(), word::wdFieldPage);
      writer.selection_().TypeText(L" of ");
      writer.selection_().Fields_().Add(writer.selection_().Range_(), word::wdFieldNumPages);
    }

    writer.current_step = 14;
    for (const WordPictureEntry& entry : writer.picture_queue) {
      check_cancel(cancel);
      // The file is read here and not when it was queued, so it must still exist at this point; a
      // missing picture makes step 14 fail.
      const std::wstring file = native_path(source.working_folder, entry.path);
      if (entry.floating) {
        word::Shape shape = writer.document_().Shapes_().AddPicture(file, false, true, std::nullopt, std::nullopt,
                                                                   std::nullopt, std::nullopt, entry.range);
        // The lock has to be set before the width, because the height is scaled along only while
        // the ratio is locked.
        shape.put_LockAspectRatio(1);
        shape.put_Width(entry.width);
        shape.WrapFormat_().put_Type(word::wdWrapSquare);
        shape.WrapFormat_().put_Side(word::wdWrapRight);
        shape.put_Top(entry.offset);
        shape.put_Left(0);
        shape.WrapFormat_().put_DistanceLeft(0);
        shape.WrapFormat_().put_DistanceRight(app.CentimetersToPoints(0.1f));
      } else {
        word::InlineShape shape = writer.document_().InlineShapes_().AddPicture(file, false, true, entry.range);
        shape.put_LockAspectRatio(1);
        shape.put_Width(entry.width);
      }
    }

    writer.current_step = 15;
    for (const word::Range& range : writer.right_tab_queue) {
      check_cancel(cancel);
      range.Paragraphs_().TabStops_().Add(app.CentimetersToPoints(static_cast<float>(writer.text_width)),
                                          word::wdAlignTabRight, word::wdTabLeaderSpaces);
    }

    writer.current_step = 16;
    // Reads the headings present at this moment, so it has to follow the chapters.
    if (writer.table_of_contents) writer.table_of_contents->Update();

    if (writer.failed_step == 0 && open_when_finished) {
      writer.current_step = 17;
      // The cursor is still in the footer, and GoTo stays within the text part that holds the
      // cursor, so the view returns to the main text first.
      writer.document_().ActiveWindow().ActivePane().View_().put_SeekView(word::wdSeekMainDocument);
      writer.refresh_selection();
      writer.selection_().GoTo(word::wdGoToLine, word::wdGoToFirst);
      app.put_Visible(true);
    }
    if (writer.failed_step == 0 && !open_when_finished) {
      writer.current_step = 18;
      // A missing path is noticed only after the document has been built, and counts as a failure
      // of step 18.
      if (!path) throw OfficeError();
      writer.document_().SaveAs(KestUtil::from_path(KestUtil::to_path(*path).lexically_normal()));
    }
  } catch (...) {
    fail_at_current();
  }

  // End: whenever Word was started, also after a failure; errors here are ignored.
  if (writer.com_state == 2) {
    try {
      writer.picture_queue.clear();
      writer.right_tab_queue.clear();
      writer.column_widths.clear();
      // With open_when_finished the document is not closed and Word is not told to quit, even
      // after a failure. An error in this block does not change the result.
      if (!open_when_finished && writer.document) writer.document->Close(word::wdDoNotSaveChanges);
      writer.application_().put_DisplayAlerts(word::wdAlertsAll);
      if (!open_when_finished) writer.application_().Quit();
    } catch (...) {
    }
  }
  if (failed_step) *failed_step = writer.failed_step;
  return writer.failed_step == 0;
}

}  // namespace quorlitex
