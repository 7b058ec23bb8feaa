#pragma once
// The Word report: a new document typed call by call through the Word automation layer
// (writers/word/WordAutomation.h) and saved as .docx. The documentation manager's Word run
// gathers what it reads of the layout into a WordDocumentSource and calls
// write_word_document; the element writers type their content through the WordWriter.

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordAutomation.h"
#include "foundation/progress/ProgressObserver.h"

namespace quorlitex {

// A stop of the Word run by its own checks (a set cancel flag, no document, no path).
class OfficeError : public std::exception {
 public:
  const char* what() const noexcept override { return ""; }
};

struct WordPictureEntry {
  word::Range range;  // where the picture goes
  std::wstring path;  // relative to the working folder
  float width = 0;    // points
  bool floating = false;
  float offset = 0;  // points below the anchor paragraph (floating pictures)
};

class WordWriter {
 public:
  using CancelState = KestUtil::ProgressObserver::CancelState;

  WordWriter() = default;
  WordWriter(const WordWriter&) = delete;
  WordWriter& operator=(const WordWriter&) = delete;
  // Releases the queues, then the objects in reverse order of their creation.
  ~WordWriter();

  // Formats the paragraph at the selection as a numbered heading of level 1 to 9; any other
  // level is left alone.
  void start_heading(int level);
  // Appends a picture entry (inline, no offset); the reference stays valid while the writer
  // lives, so a cell writer can make it floating.
  WordPictureEntry& queue_picture(const word::Range& range, const std::wstring& path, float width);

  // The objects, or the COM support error with E_POINTER when one is missing.
  word::_Application& application_();
  word::_Document& document_();
  word::Selection& selection_();
  word::Font& font_();
  word::ParagraphFormat& paragraph_format_();
  // Reads selection, font and paragraph format again from the application.
  void refresh_selection();

  int failed_step = 0;
  int com_state = 0;
  int current_step = 0;
  std::unique_ptr<word::_Application> application;
  std::optional<word::_Document> document;
  std::optional<word::Selection> selection;
  std::optional<word::Font> font;
  std::optional<word::ParagraphFormat> paragraph_format;
  std::optional<word::ListTemplate> heading_numbering;
  std::optional<word::TableOfContents> table_of_contents;
  std::deque<WordPictureEntry> picture_queue;
  std::vector<word::Range> right_tab_queue;
  int current_column = 1;
  std::map<int, float> column_widths;
  long true_value = word::kTrue;
  long false_value = word::kFalse;
  double text_width = 0;  // centimetres
};

// What the Word run reads of the documentation manager.
struct WordDocumentSource {
  using CancelState = KestUtil::ProgressObserver::CancelState;

  bool open_when_finished = false;
  // The company logo: called with the target path when the logo exists and is included; the
  // stored path, or empty when nothing was stored (a file was there already). Width value in
  // per cent of the text width.
  std::function<std::wstring(const std::wstring& target)> export_logo;
  int logo_width = 0;
  std::optional<std::wstring> header_title;
  std::optional<std::wstring> header_company;
  std::optional<std::wstring> header_left;
  std::optional<std::wstring> header_right;
  std::wstring working_folder;
  std::wstring layout_folder;
  // Where the document shown with open_when_finished is saved for the desktop's program; the
  // working folder when empty (a run that removes its working folder names another).
  std::wstring show_folder;
  // The chapters in order; each writes itself (a failing Word call throws).
  std::vector<std::function<void(CancelState&, WordWriter&)>> chapters;
  // "dd.mm.yyyy" of today; KestUtil::current_date_text when empty.
  std::function<std::string()> current_date;
  // Starts Word; the automation layer when empty. Nothing or a throw: Word did not start.
  std::function<std::unique_ptr<word::_Application>()> start_word;
};

// The Word run. Saves to path, or, with open_when_finished, shows the document (a copy in the
// working folder opened with the desktop's program) and saves nothing. False when a step
// failed or the run was cancelled; failed_step (when given) tells which.
bool write_word_document(const WordDocumentSource& source, KestUtil::ProgressObserver::CancelState& cancel,
                         const std::optional<std::wstring>& path, int* failed_step = nullptr);

}  // namespace quorlitex
