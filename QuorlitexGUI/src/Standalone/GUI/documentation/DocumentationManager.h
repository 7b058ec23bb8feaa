#pragma once
// The documentation dialog: the report's layout (chapters of elements) with its tool box,
// the chapter operations, the layout files and the layout bytes kept in the session.

#include <QDialog>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/IO/DocumentationImporterDummy.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ReportContext.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportFrames.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/TexLive.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/events/Signal.h"
#include "foundation/progress/ProgressObserver.h"

class QBoxLayout;
class QGroupBox;
class QFrame;
class QMenu;
class QToolBox;
class QToolButton;

namespace QuorlitexCore {
class ActiveSession;
class SessionView;
}

namespace quorlitex {

class DocumentationImageGenerator;
class FileDialog;
class ProgressObserverFactoryQt;

enum class HeaderFillReason : int { BeforeRun = 0, Opened = 1, LayoutLoaded = 2, TableReset = 3, DefaultLayout = 4 };
enum class ChapterEdit : int { MoveUp = 0, MoveDown = 1, Rename = 2, Include = 3, AddChapter = 4, RemoveChapter = 5, AddElement = 6 };
enum class NewElement : int { Subchapter = 0, Text = 1, Image = 2, Table = 3, Pdf = 4 };

// The dialog's widgets, all owned by the dialog.
struct DocumentationUI {
  QBoxLayout* horizontalLayout = nullptr;
  QGroupBox* docuGroup = nullptr;
  QBoxLayout* verticalLayout = nullptr;
  QFrame* toolFrame = nullptr;
  QBoxLayout* chapterLayout = nullptr;
  QGroupBox* chapterGroup = nullptr;
  QBoxLayout* verticalLayout_4 = nullptr;
  QToolButton* chapterUp = nullptr;
  QToolButton* chapterDown = nullptr;
  QToolButton* chapterRename = nullptr;
  QToolButton* chapterInclude = nullptr;
  QToolButton* chapterElement = nullptr;
  QToolButton* chapterAdd = nullptr;
  QToolButton* chapterRemove = nullptr;
  QGroupBox* toolGroup = nullptr;
  QBoxLayout* verticalLayout_5 = nullptr;
  QToolButton* toolCreate = nullptr;
  QToolButton* toolSave = nullptr;
  QToolButton* toolLoad = nullptr;
  QToolButton* toolReset = nullptr;
  QToolButton* toolClose = nullptr;
  void setupUi(QDialog* dialog);
};

// True when TeX Live's lualatex or pdflatex is in `configured_folder` (when not empty) or on
// the search path.
bool tex_live_installed(const QString& configured_folder = {});

class DocumentationManager final : public QDialog,
                                   public QuorlitexCore::IO::DocumentationImporter,
                                   public DocuHost {
 public:
  KestEventSystem::Signal<QuorlitexCore::View3D::ViewState()> get_view_state;
  KestEventSystem::Signal<void(const QuorlitexCore::View3D::ViewState&)> set_view_state;
  KestEventSystem::Signal<void(const QuorlitexCore::WorkflowSelection&)> select_workflow;
  KestEventSystem::Signal<void(QuorlitexCore::View3D::PathViewType, std::optional<int>)> show_path_view;
  KestEventSystem::Signal<bool(const QString&, bool, std::pair<int, int>, double)> take_screenshot;

  DocumentationManager(QWidget* parent, std::shared_ptr<ProgressObserverFactoryQt> progress, FileDialog& file_dialog);
  ~DocumentationManager() override;

  // The session the layout belongs to (the application's active session).
  void set_session(QuorlitexCore::ActiveSession* session) { active = session; }
  const std::shared_ptr<ProgressObserverFactoryQt>& progress_factory() const { return progress; }

  void initialize();
  // Shows the dialog modally; the layout goes back into the session when it closes.
  void open();
  void update_selections(int change);

  // ---- prompts (replaceable for tests) ----
  std::function<std::optional<QString>(const QString& label, const QString& initial)> text_prompt;
  // Yes/No question: true for Yes.
  std::function<bool(const QString& question)> question_prompt;
  // Called with the dialog while it runs modally instead of nothing (tests drive it there).
  std::function<void(DocumentationManager&)> while_open;
  // The target of a run: an existing folder ("Choose empty Directory") and a file to save
  // ("Save Documentation" with the filter); empty when cancelled.
  std::function<std::optional<QString>()> directory_prompt;
  std::function<std::optional<QString>(const QString& filter)> save_prompt;
  // An OK message box over the dialog, shown at once and not logged.
  std::function<void(const QString& text)> notice;
  // Opens a finished document with the desktop's program.
  std::function<void(const QString& path)> open_document;

  // What a report run needs of the application (empty: left out).
  struct RunServices {
    // Writes the auto-save of a documentation run; the guard clears its record.
    std::function<KestUtil::ScopeGuard()> auto_save;
    std::function<void()> clear_undo_history;
    std::function<void()> clear_selection;
    // Puts the 3D view into screenshot mode at a scale; the result ends it.
    std::function<std::function<void()>(double scale)> enter_screenshot_mode;
    std::function<void()> restore_camera;
    std::function<bool()> unselected_paths_shown;
    std::function<void(bool)> show_unselected_paths;
    std::function<void()> update_highlight;
    std::function<void()> update_workflow_ui;
    // The report directory; none when it is not set or cannot be made.
    std::function<std::optional<QString>()> report_directory;
  };
  void set_run_services(RunServices services) { run_services = std::move(services); }

  // ---- settings ----
  void apply_document_setting(DocuRole role, int value) override;
  DocumentationMode mode() const { return mode_; }
  DocumentType document_type() const { return document_type_; }
  bool report_minor_violations() const override;
  bool open_document_when_finished() const;
  double image_scale() const;
  const QString& working_folder() const { return working_folder_; }
  QString images_folder() const override { return images_folder_; }
  const QString& layout_folder() const { return layout_folder_; }

  // ---- report frames (writers/ManagerFrames.cpp) ----
  // What the HTML and LaTeX frames read of the manager.
  ReportFrame report_frame() const;
  // folder + "/index.html"; false when it cannot be written or the run was cancelled.
  bool write_html_index(DocuCancel& cancel, const QString& folder);
  // The LaTeX file at path; false as for the page.
  bool write_latex_document(DocuCancel& cancel, const QString& path);
  // The PDF beside the .tex file through TeX Live (compiler by the current document type,
  // found in the configured TeX Live folder or on the search path). True when both runs
  // ended; whether a PDF came of them is the caller's to find. `errors` hears what the
  // compiler reported.
  bool run_latex(DocuCancel& cancel, const QString& tex_path, TexLiveErrors* errors = nullptr);
  // The configured TeX Live folder (settings "Documentation/TeXLive"); empty when none.
  static QString tex_live_folder();
  // The Word document typed from the layout; saved at path, or left open for the user when
  // there is none. False when a step failed or the run was cancelled.
  bool write_word_document(DocuCancel& cancel, const std::optional<QString>& path);

  // ---- report run ----
  using CancelState = KestUtil::ProgressObserver::CancelState;
  // The job of a run: a fresh working folder, the fixed files, the document, then the
  // result moved or copied onto the target. True when the document was produced and the
  // run was not cancelled; the working folder is gone afterwards, whatever happened.
  bool create_documentation(CancelState& cancel, const std::optional<QString>& target);
  // The pictures' generator of a run, wired into the manager's view and screenshot signals.
  void setup_image_generator(CancelState& cancel);
  // Logs failed screenshots, unwires and destroys the generator.
  void release_image_generator();
  DocumentationImageGenerator* image_generator() const { return image_generator_.get(); }
  // Moves source onto target, replacing a file there in one rename (a copy into the target's
  // folder first when they lie on different file systems). False on any error; the old
  // target then stays.
  static bool replace_file(const std::filesystem::path& source, const QString& target);
  // Copies a file or a folder tree; a file at the target is replaced only by a newer one.
  static bool copy_tree(const std::filesystem::path& source, const QString& target);
  // The fixed files of a run's "layout" folder: (target name, source resource), in order.
  static std::vector<std::pair<QString, QString>> fixed_files(DocumentType type);

  // ---- automatic content (writers/ManagerAutomaticContent.cpp) ----
  // A report run's pictures come from `generator`; the report context is computed at the first
  // automatic element and shared by every element until the run ends.
  void begin_automatic_content(DocumentationImageGenerator* generator);
  void end_automatic_content();
  bool write_automatic_content(DocuCancel& cancel, ReportOutput& writer, DocumentType output, DocuRole role,
                               const DocuPayload& payload) override;

  // ---- header cells ----
  QString header_value(const QString& key, HeaderFillReason reason) const;
  void fill_header_fields(HeaderFillReason reason);
  void fill_header_table(DocuTable* table, HeaderFillReason reason);
  void bind_layout_elements();

  // ---- chapters ----
  void edit_chapter(ChapterEdit edit, int argument);
  QString default_section_name(DocuKind kind) const override;
  bool is_name_available(DocuKind kind, const QString& name) const override;
  void update_chapter_buttons();
  void refresh_chapters();
  void move_element(DocuSection* source, DocuAbstract* element, DocuSection* target) override;
  void update_move_menus() override;
  void upgrade_layout();
  void restore_default_layout();
  void restore_default_layout_asked();

  // ---- layout stream and files ----
  std::ostream& write_layout(std::ostream& stream) override;
  bool skip_layout(std::istream& stream, bool& present) override;
  void layout_loaded() override {}
  bool read_layout(std::istream& stream, bool& present);
  void use_default_layout();
  const DocuChapterList* layout_to_write() const;
  void store_layout_in_session();
  // False when the session's layout bytes could not be read (the default layout is then used).
  bool load_layout_from_session();
  KestUtil::ScopeGuard synchronize_with_session();
  void apply_pending_layout();
  // The session failed to load: nothing pending is kept.
  void discard_pending_layout();
  void save_layout();
  void load_layout();
  bool save_layout_to(const QString& path);
  bool load_layout_from(const QString& path);

  // ---- state ----
  const DocuChapterList& chapters() const { return chapters_; }
  DocuChapterList& chapters() { return chapters_; }
  const DocuChapterList& pending_chapters() const { return pending_chapters_; }
  bool default_layout_pending() const { return default_layout_pending_; }
  int current_chapter() const { return current_chapter_; }
  QToolBox* tool_box() const { return tool_box_; }
  QMenu* element_menu() const { return element_menu_; }
  DocumentationUI& form() { return ui; }
  static bool synchronizing();
  DocuImage* company_logo() const { return company_logo_; }
  DocuCheck* table_of_contents() const { return table_of_contents_; }
  DocuCombo* image_quality() const { return image_quality_; }
  DocuSelection* part_selection() const { return part_selection_; }
  DocuSelection* assembly_attribute_selection() const { return assembly_attribute_selection_; }
  DocuSelection* part_attribute_selection() const { return part_attribute_selection_; }
  DocuSelection* component_attribute_selection() const { return component_attribute_selection_; }
  DocuTableString* header_title() const { return header_title_; }
  const std::vector<DocuTable*>& predefined_tables() const { return predefined_tables_; }

  // DocuHost
  bool is_predefined_table(const DocuTable* table) const override;
  void reset_table(DocuTable* table) override { fill_header_table(table, HeaderFillReason::TableReset); }
  QWidget* dialog() override { return this; }
  std::optional<QString> ask_text(const QString& label, const QString& initial) override;
  void refuse(const QString& message) override;
  const QuorlitexCore::ActiveSession* session() const override { return active; }

 private:
  // The "Create Documentation" button: target, 3D view and session prepared, the job run
  // under a progress dialog, everything restored and the result reported.
  void create_documentation();
  std::optional<QString> choose_target();
  void report_run(KestUtil::FinishState state, const QString& target, std::int64_t elapsed_ms);
  void connect_form();
  QString session_name() const;
  void show_message(const QString& text);

  DocumentationUI ui;
  std::shared_ptr<ProgressObserverFactoryQt> progress;
  QToolBox* tool_box_ = nullptr;
  QMenu* element_menu_ = nullptr;
  bool first_open = true;
  DocuChapterList chapters_;
  int current_chapter_ = -1;
  DocumentationMode mode_ = DocumentationMode::Custom;
  DocumentType document_type_ = DocumentType::Pdf;
  DocuImage* company_logo_ = nullptr;
  DocuTableString* header_title_ = nullptr;
  DocuTableString* header_company_ = nullptr;
  DocuTableString* header_left_ = nullptr;
  DocuTableString* header_right_ = nullptr;
  DocuCheck* table_of_contents_ = nullptr;
  DocuCheck* minor_violations_ok_ = nullptr;
  DocuCheck* open_when_finished_ = nullptr;
  DocuCombo* image_quality_ = nullptr;
  DocuSelection* assembly_attribute_selection_ = nullptr;
  DocuSelection* part_attribute_selection_ = nullptr;
  DocuSelection* part_selection_ = nullptr;
  DocuSelection* component_attribute_selection_ = nullptr;
  std::vector<DocuTable*> predefined_tables_;
  bool default_layout_pending_ = false;
  DocuChapterList pending_chapters_;
  QString working_folder_;
  QString images_folder_;
  QString layout_folder_;
  std::unique_ptr<DocumentationImageGenerator> image_generator_;
  KestEventSystem::Slot<void(const QuorlitexCore::SessionView&)> generator_view_slot;
  // The observer of the running job, for its progress texts; null outside a run.
  KestUtil::ProgressObserver* run_observer = nullptr;
  RunServices run_services;
  FileDialog& file_dialog;
  QuorlitexCore::ActiveSession* active = nullptr;
  DocumentationImageGenerator* report_images_ = nullptr;
  bool report_run_ = false;
  std::optional<ReportContext> report_context_;
};

}  // namespace quorlitex
