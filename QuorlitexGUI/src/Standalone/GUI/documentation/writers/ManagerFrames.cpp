// The documentation manager's HTML page, LaTeX file, TeX Live run and Word document.

#include <QFileInfo>
#include <QSettings>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/TexLive.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/WordWriter.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordAutomation.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

// Gathers what the page and the LaTeX file need. Chapters, header cells and logo are pointers to
// the manager's objects, so the frame must not outlive them. `current_date` stays empty, which
// selects today's date.
ReportFrame DocumentationManager::report_frame() const {
  ReportFrame frame;
  frame.chapters = &chapters_;
  frame.document_type = document_type_;
  frame.header_title = header_title_;
  frame.header_company = header_company_;
  frame.header_left = header_left_;
  frame.header_right = header_right_;
  frame.company_logo = company_logo_;
  frame.layout_folder = layout_folder_;
  frame.images_folder = images_folder_;
  return frame;
}

// The chapters are written for `frame.document_type`, not for a fixed HTML type, so
// `document_type_` must already be set to HTML when this is called.
bool DocumentationManager::write_html_index(DocuCancel& cancel, const QString& folder) {
  return quorlitex::write_html_index(report_frame(), cancel, folder);
}

// The header texts and the chapters are escaped by `document_type_`, which must be one of the two
// PDF kinds here.
bool DocumentationManager::write_latex_document(DocuCancel& cancel, const QString& path) {
  return quorlitex::write_latex_document(report_frame(), cancel, path);
}

bool DocumentationManager::run_latex(DocuCancel& cancel, const QString& tex_path, TexLiveErrors* errors) {
  return run_tex_live(cancel, tex_path, document_type_, tex_live_folder(), errors);
}

bool DocumentationManager::write_word_document(DocuCancel& cancel, const std::optional<QString>& path) {
  WordDocumentSource source;
  source.open_when_finished = open_document_when_finished();
  // With no logo, or an excluded one, `export_logo` and `logo_width` keep their defaults.
  if (company_logo_ != nullptr && company_logo_->included()) {
    const DocuImage* logo = company_logo_;
    const QString images = images_folder_;
    // The writer chooses the target file and calls this when it needs the logo. The logo pointer
    // and the folder name are copied into the closure.
    source.export_logo = [logo, images](const std::wstring& target) {
      return KestUtil::from_qstring(logo->save_image(KestUtil::to_qstring(target), images));
    };
    source.logo_width = logo->width();
  }
  // Keeps a missing cell apart from an empty one: no cell gives no value, a cell without text
  // gives an empty string.
  const auto text_of = [](const DocuTableString* cell) -> std::optional<std::wstring> {
    if (cell == nullptr) return std::nullopt;
    return KestUtil::from_qstring(cell->text());
  };
  source.header_title = text_of(header_title_);
  source.header_company = text_of(header_company_);
  source.header_left = text_of(header_left_);
  source.header_right = text_of(header_right_);
  source.working_folder = KestUtil::from_qstring(working_folder_);
  source.layout_folder = KestUtil::from_qstring(layout_folder_);
  // The shown document outlives the run's working folder: it goes beside it.
  if (!working_folder_.isEmpty()) source.show_folder = KestUtil::from_qstring(QFileInfo(working_folder_).absolutePath());
  // The shown document is a finished document like the others: it goes to `open_document`.
  if (source.open_when_finished && open_document)
    source.start_word = [open = open_document] {
      // The Word object is given an opener that hands the finished file to the manager's callback.
      // The callback's outcome is not examined, so the opener reports true in every case.
      auto word = std::make_unique<word::_Application>();
      word->opener = [open](const std::filesystem::path& file) {
        open(QString::fromStdWString(file.wstring()));
        return true;
      };
      return word;
    };
  // Each chapter becomes a closure that the Word writer calls with its own state and writer. It
  // holds a plain pointer, so `chapters_` must stay unchanged until the document is written. The
  // type is fixed to Word, whatever `document_type_` says.
  for (const auto& chapter : chapters_)
    source.chapters.push_back([c = chapter.get()](WordWriter::CancelState& state, WordWriter& writer) {
      ReportOutput out(writer);
      c->write(state, out, DocumentType::Word);
    });
  // Without a path the writer receives no file name, which is different from an empty one.
  std::optional<std::wstring> file;
  if (path) file = KestUtil::from_qstring(*path);
  return quorlitex::write_word_document(source, cancel, file);
}

// Read from the settings at every call, so a changed folder counts from the next run. A missing
// entry or a missing main window gives an empty string.
QString DocumentationManager::tex_live_folder() {
  Base* base = Base::instance();
  return base != nullptr ? base->settings().value(QStringLiteral("Documentation/TeXLive")).toString() : QString();
}

}  // namespace quorlitex
