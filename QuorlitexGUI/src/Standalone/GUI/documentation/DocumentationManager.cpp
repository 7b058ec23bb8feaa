/*
 * Runs the dialog in which a report layout is edited: it builds the form, creates the default
 * chapters and keeps raw pointers to the elements that steer the report. Those pointers lead into
 * chapters_, so whenever the chapters are rebuilt, bind_layout_elements has to run before anything
 * reads them, followed by refresh_chapters. The constructor sets up only the static form;
 * initialize adds the tool box, the connections and the first layout. Prompts and file pickers are
 * function members, so they can be replaced.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QDir>
#include <QSettings>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/TexLive.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {
namespace {

// Without a logger the text is dropped silently.
void log_info(const QString& text) {
  if (KestUtil::Logger* logger = KestUtil::get_logger()) logger->log_info(L"Quorlitex", text.toStdWString());
}

// Minimum and maximum size are equal, which fixes the button at 40 by 40. The parent owns it.
// InstantPopup matters only for a button that is later given a menu.
QToolButton* form_button(QWidget* parent, const char* name, const char* icon, int icon_size, const char* tip,
                         bool info) {
  QToolButton* b = info ? new InfoTool(parent) : new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setMinimumSize(40, 40);
  b->setMaximumSize(40, 40);
  b->setFocusPolicy(Qt::StrongFocus);
  b->setPopupMode(QToolButton::InstantPopup);
  b->setAutoRaise(true);
  QIcon i;
  i.addFile(QStringLiteral(":/Images/") + QString::fromLatin1(icon) + QStringLiteral(".png"), QSize(),
            QIcon::Normal, QIcon::Off);
  b->setIcon(i);
  b->setIconSize(QSize(icon_size, icon_size));
  if (tip != nullptr) b->setToolTip(QCoreApplication::translate("DocumentationUI", tip));
  return b;
}

}  // namespace

// One of the two compilers is enough for a yes; the caller gets no hint which one was found.
bool tex_live_installed(const QString& configured_folder) {
  return !find_tex_compiler(DocumentType::Pdf, configured_folder).isEmpty() ||
         !find_tex_compiler(DocumentType::PdfLarge, configured_folder).isEmpty();
}

// Builds two columns: the group on the left is left empty for the tool box that initialize inserts
// through verticalLayout, and the frame on the right holds the buttons. No signals are connected
// here. An object name that the dialog already has is kept.
void DocumentationUI::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("DocumentationUI"));
  dialog->resize(760, 739);
  auto* h = new QHBoxLayout(dialog);
  horizontalLayout = h;
  h->setObjectName(QStringLiteral("horizontalLayout"));
  h->setSpacing(6);
  h->setContentsMargins(10, 10, 10, 10);
  docuGroup = new QGroupBox(dialog);
  docuGroup->setObjectName(QStringLiteral("docuGroup"));
  auto* v = new QVBoxLayout(docuGroup);
  verticalLayout = v;
  v->setSpacing(0);
  v->setContentsMargins(6, 6, 6, 6);
  h->addWidget(docuGroup);
  h->addItem(new QSpacerItem(15, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
  toolFrame = new QFrame(dialog);
  toolFrame->setObjectName(QStringLiteral("toolFrame"));
  // The frame keeps its width, so extra width from resizing goes to the layout group on the left.
  QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  policy.setHeightForWidth(toolFrame->sizePolicy().hasHeightForWidth());
  toolFrame->setSizePolicy(policy);
  auto* c = new QVBoxLayout(toolFrame);
  chapterLayout = c;
  c->setSpacing(10);
  c->setContentsMargins(0, 0, 0, 0);
  chapterGroup = new QGroupBox(toolFrame);
  chapterGroup->setObjectName(QStringLiteral("chapterGroup"));
  auto* v4 = new QVBoxLayout(chapterGroup);
  verticalLayout_4 = v4;
  v4->setSpacing(6);
  v4->setContentsMargins(6, 6, 6, 6);
  chapterUp = form_button(chapterGroup, "chapterUp", "arrow_up", 24, nullptr, false);
  chapterDown = form_button(chapterGroup, "chapterDown", "arrow_down", 24, nullptr, false);
  chapterRename = form_button(chapterGroup, "chapterRename", "button_edit", 32, "Rename Chapter", true);
  chapterInclude = form_button(chapterGroup, "chapterInclude", "visibility_shown", 32, "Include Chapter", true);
  // The checked state carries the value here: connect_form reads it on each click.
  chapterInclude->setCheckable(true);
  chapterElement = form_button(chapterGroup, "chapterElement", "display_computational", 32, "Add Element", true);
  chapterAdd = form_button(chapterGroup, "chapterAdd", "button_add", 32, "Add Chapter", true);
  chapterRemove = form_button(chapterGroup, "chapterRemove", "button_remove", 32, "Remove Chapter", true);
  for (QToolButton* b : {chapterUp, chapterDown, chapterRename, chapterInclude, chapterElement}) v4->addWidget(b);
  v4->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
  v4->addWidget(chapterAdd);
  v4->addWidget(chapterRemove);
  c->addWidget(chapterGroup);
  // Takes up the spare height, so the chapter buttons stay at the top and the document buttons at
  // the bottom.
  c->addItem(new QSpacerItem(0, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  toolGroup = new QGroupBox(toolFrame);
  toolGroup->setObjectName(QStringLiteral("toolGroup"));
  auto* v5 = new QVBoxLayout(toolGroup);
  verticalLayout_5 = v5;
  v5->setSpacing(6);
  v5->setContentsMargins(6, 6, 6, 6);
  toolCreate = form_button(toolGroup, "toolCreate", "menu_manual", 32, "Create Documentation", true);
  toolSave = form_button(toolGroup, "toolSave", "menu_save_as", 32, "Save Layout", true);
  toolLoad = form_button(toolGroup, "toolLoad", "menu_load", 32, "Load Layout", true);
  toolReset = form_button(toolGroup, "toolReset", "button_undo", 32, "Restore Default Layout", true);
  toolClose = form_button(toolGroup, "toolClose", "menu_close", 32, "Close", true);
  v5->addWidget(toolCreate);
  v5->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
  for (QToolButton* b : {toolSave, toolLoad, toolReset, toolClose}) v5->addWidget(b);
  c->addWidget(toolGroup);
  h->addWidget(toolFrame);
  dialog->setWindowTitle(QCoreApplication::translate("DocumentationUI", "Documentation"));
}

DocumentationManager::DocumentationManager(QWidget* parent, std::shared_ptr<ProgressObserverFactoryQt> progress,
                                           FileDialog& file_dialog)
    : QDialog(parent),
      progress(std::move(progress)),
      generator_view_slot([this](const QuorlitexCore::SessionView& view) {
        // The picture's view goes to the application as a workflow selection with its paths.
        QuorlitexCore::WorkflowSelection selection = view.stored_selection();
        // The paths come from the view itself and replace whatever the stored selection holds,
        // before listeners receive it.
        selection.selected_paths = view.get_selected_paths();
        select_workflow.emit(selection);
      }),
      file_dialog(file_dialog) {
  // Fills the ui pointers that the later methods use. tool_box_ is created only in initialize.
  ui.setupUi(this);
  set_docu_host(this);
  // A refused prompt becomes nullopt, which callers can tell apart from an empty text that was
  // confirmed.
  text_prompt = [this](const QString& label, const QString& initial) -> std::optional<QString> {
    QString result;
    if (!Base::getText(this, label, initial, false, &result)) return std::nullopt;
    return result;
  };
  // Only an explicit Yes counts; with no Base instance the answer is no, so nothing is discarded
  // unasked.
  question_prompt = [this](const QString& question) {
    Base* base = Base::instance();
    return base != nullptr &&
           base->getMessage(this, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  };
  directory_prompt = [this] {
    return this->file_dialog.getExistingDirectory(QStringLiteral("Choose empty Directory"),
                                                  FileDialog::Kind::Documentation, this);
  };
  save_prompt = [this](const QString& filter) {
    return this->file_dialog.getSaveFileName(QStringLiteral("Save Documentation"), filter,
                                             FileDialog::Kind::Documentation, this);
  };
  notice = [this](const QString& text) {
    if (Base* base = Base::instance()) base->getMessage(this, text, QMessageBox::Ok, QMessageBox::Ok);
  };
  // fromLocalFile builds a proper file URL; parsed as a plain URL, a path such as C:/report.pdf
  // would have its drive letter read as the scheme.
  open_document = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

// The tool box is a child widget and outlives this body, so its signals are blocked first; a page
// change during teardown would otherwise call update_chapter_buttons on a half-destroyed dialog.
// The table pointers are cleared before the chapters that own the tables.
DocumentationManager::~DocumentationManager() {
  if (tool_box_ != nullptr) tool_box_->blockSignals(true);
  // Another manager may have registered itself in the meantime, and its registration must stay.
  if (docu_host() == this) set_docu_host(nullptr);
  pending_chapters_.clear();
  predefined_tables_.clear();
  chapters_.clear();
}

// The text goes to the log in either case, but a message box appears only if the current logger is
// a StandaloneLog; the cast gives null for another logger or for none.
void DocumentationManager::show_message(const QString& text) {
  log_info(text);
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->queue_message_box_w(this, text.toStdWString());
}

void DocumentationManager::refuse(const QString& message) { show_message(message); }

// A missing prompt function looks to the caller like a cancelled prompt.
std::optional<QString> DocumentationManager::ask_text(const QString& label, const QString& initial) {
  return text_prompt ? text_prompt(label, initial) : std::nullopt;
}

// Must run after tool_box_ has been created, because it connects to its signal. chapterElement has
// no connection here, as a click on it opens its menu.
void DocumentationManager::connect_form() {
  // The inner lambda copies the edit and its argument, since it runs long after this helper has
  // gone out of scope.
  const auto edit = [this](QObject* control, ChapterEdit e, int argument) {
    return docu_slot(control, [this, e, argument] { edit_chapter(e, argument); });
  };
  connect(ui.chapterUp, &QToolButton::clicked, this, edit(ui.chapterUp, ChapterEdit::MoveUp, 0));
  connect(ui.chapterDown, &QToolButton::clicked, this, edit(ui.chapterDown, ChapterEdit::MoveDown, 0));
  connect(ui.chapterRename, &QToolButton::clicked, this, edit(ui.chapterRename, ChapterEdit::Rename, 0));
  // The button has already toggled when clicked arrives, so a button that is now checked sends 0
  // and one that is now unchecked sends 1.
  connect(ui.chapterInclude, &QToolButton::clicked, this, docu_slot(ui.chapterInclude, [this] {
            edit_chapter(ChapterEdit::Include, ui.chapterInclude->isChecked() ? 0 : 1);
          }));
  connect(ui.chapterAdd, &QToolButton::clicked, this, edit(ui.chapterAdd, ChapterEdit::AddChapter, 0));
  connect(ui.chapterRemove, &QToolButton::clicked, this, edit(ui.chapterRemove, ChapterEdit::RemoveChapter, 0));
  connect(tool_box_, &QToolBox::currentChanged, this, docu_slot(tool_box_, [this] { update_chapter_buttons(); }));
  connect(ui.toolCreate, &QToolButton::clicked, this, docu_slot(ui.toolCreate, [this] { create_documentation(); }));
  connect(ui.toolSave, &QToolButton::clicked, this, docu_slot(ui.toolSave, [this] { save_layout(); }));
  connect(ui.toolLoad, &QToolButton::clicked, this, docu_slot(ui.toolLoad, [this] { load_layout(); }));
  connect(ui.toolReset, &QToolButton::clicked, this, docu_slot(ui.toolReset, [this] { restore_default_layout_asked(); }));
  connect(ui.toolClose, &QToolButton::clicked, this, docu_slot(ui.toolClose, [this] { close(); }));
}

// The order matters: the tool box must exist before connect_form, the chapters before they are
// bound, and the bound settings before refresh_chapters. The finished layout is stored in the
// session last.
void DocumentationManager::initialize() {
  setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowCloseButtonHint |
                 Qt::WindowMaximizeButtonHint);
  tool_box_ = new QToolBox;
  tool_box_->setObjectName(QStringLiteral("documentationToolBox"));
  ui.verticalLayout->addWidget(tool_box_);
  element_menu_ = new QMenu(ui.chapterElement);
  ui.chapterElement->setMenu(element_menu_);
  // The position is the argument passed to edit_chapter with AddElement, so this order must match
  // what that method expects.
  const char* texts[] = {"Add Subchapter", "Add Text", "Add Image", "Add Table", "Add PDF"};
  for (int i = 0; i < 5; ++i) {
    auto* a = new QAction(QString::fromLatin1(texts[i]), element_menu_);
    element_menu_->addAction(a);
    connect(a, &QAction::triggered, this, docu_slot(a, [this, i] { edit_chapter(ChapterEdit::AddElement, i); }));
  }
  connect_form();
  restore_default_layout();
  current_chapter_ = 0;
  bind_layout_elements();
  refresh_chapters();
  store_layout_in_session();
}

// ---- settings ----

void DocumentationManager::apply_document_setting(DocuRole role, int value) {
  if (role == DocuRole::DocumentType) {
    // The options are listed in a different order from the enum, so a cast would be wrong: option
    // 0 is Pdf, while enum value 0 is Html, and option 3 matches no enum value.
    // bind_layout_elements holds the same table, and the two must stay alike.
    static const DocumentType types[] = {DocumentType::Pdf, DocumentType::Html, DocumentType::Word,
                                         DocumentType::PdfLarge};
    // An index out of range keeps the current type, yet the chapters are still updated below.
    if (value >= 0 && value < 4) document_type_ = types[value];
    for (const auto& c : chapters_) {
      c->apply_document_settings(mode_, document_type_);
      c->update_stretch();
    }
  } else if (role == DocuRole::DocumentationMode) {
    // Here the option order does match the enum, so 0 and 1 can be cast directly.
    if (value == 0 || value == 1) mode_ = static_cast<DocumentationMode>(value);
    for (const auto& c : chapters_) c->apply_document_settings(mode_, document_type_);
    refresh_chapters();
  } else if (role == DocuRole::CompactPaths) {
    refresh_chapters();
  }
}

// The box means that minor violations count as acceptable, hence the inversion. A layout without
// the box reports them.
bool DocumentationManager::report_minor_violations() const {
  return !(minor_violations_ok_ != nullptr && minor_violations_ok_->checked());
}

bool DocumentationManager::open_document_when_finished() const {
  return open_when_finished_ != nullptr && open_when_finished_->checked();
}

// The combo index picks the factor, so index 4 gives 1.5. A layout without the combo, or an index
// outside the list, gives full size.
double DocumentationManager::image_scale() const {
  static const double scales[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0};
  if (image_quality_ == nullptr) return 1.0;
  const int i = image_quality_->selected();
  return i >= 0 && i < 6 ? scales[i] : 1.0;
}

// Compares addresses only and never reads through the pointer.
bool DocumentationManager::is_predefined_table(const DocuTable* table) const {
  return std::find(predefined_tables_.begin(), predefined_tables_.end(), table) != predefined_tables_.end();
}

// ---- header cells ----

QString DocumentationManager::session_name() const {
  // No active session and a session without a root assembly both give an empty name, which
  // header_value passes on as no value.
  if (active == nullptr) return {};
  for (const auto& a : active->get_session().m_model.m_assemblies)
    if (a.m_is_root) return QString::fromStdString(a.m_name);
  return {};
}

// An empty result means that the cell is to keep its text. Reasons are compared by number:
// version, result and date are supplied for each reason, assembly and author for 2 to 4, and
// titles for 3 and 4. Renumbering HeaderFillReason would change what gets filled.
QString DocumentationManager::header_value(const QString& key, HeaderFillReason reason) const {
  const int r = static_cast<int>(reason);
  if (key.isEmpty()) return {};
  if (key == QLatin1String("HeaderVersion")) return QStringLiteral("3.016");
  if (key == QLatin1String("HeaderResult")) return QStringLiteral("computed automatically...");
  if (key == QLatin1String("HeaderDate")) return QStringLiteral("set automatically...");
  if (r < 2 || r > 4) return {};
  if (key == QLatin1String("HeaderAssembly")) return session_name();
  if (key == QLatin1String("HeaderAuthor")) {
    Base* base = Base::instance();
    return base != nullptr ? base->options().getUsername() : QString();
  }
  if (r < 3) return {};
  if (key == QLatin1String("HeaderLeft") || key == QLatin1String("HeaderTitle"))
    return QStringLiteral("Creepage and Clearance Analysis");
  if (key == QLatin1String("HeaderRight")) return session_name();
  // The placeholder is limited to a fresh default layout, so a company name typed by the user is
  // not replaced on other occasions.
  if (key == QLatin1String("HeaderCompany") && reason == HeaderFillReason::DefaultLayout)
    return QStringLiteral("type in company name...");
  return {};
}

// Looks up each text cell by its key and overwrites it only when a value comes back; cells without
// a key are never touched. A null table is ignored.
void DocumentationManager::fill_header_table(DocuTable* table, HeaderFillReason reason) {
  if (table == nullptr) return;
  for (auto& row : table->rows())
    for (auto& cell : row) {
      if (cell->kind() != DocuKind::TableString) continue;
      auto& s = static_cast<DocuTableString&>(*cell);
      // On opening, a cell that is still empty is treated as if the table were being reset, so it
      // can get a default, while a cell with text is looked up under the plain Opened reason.
      const HeaderFillReason effective =
          reason == HeaderFillReason::Opened && s.text().isEmpty() ? HeaderFillReason::TableReset : reason;
      const QString value = header_value(s.key(), effective);
      if (!value.isEmpty()) s.set_text(value);
    }
  // Shows the new texts if the table's editor is built; without one this does nothing.
  table->refresh_editor();
}

void DocumentationManager::fill_header_fields(HeaderFillReason reason) {
  // Reaches only the tables collected by the last bind_layout_elements.
  for (DocuTable* t : predefined_tables_) fill_header_table(t, reason);
}

// Walks all sections and records the elements that other methods need, by role or by cell key. If
// two elements share a role or key, the later one wins. It must run after each change of the tree
// that destroys elements.
void DocumentationManager::bind_layout_elements() {
  // These defaults hold when the layout has no radio for the mode or the document type. The
  // pointers are reset as well, so an element absent from the new layout reads as null instead of
  // pointing into the old one.
  mode_ = DocumentationMode::Custom;
  document_type_ = DocumentType::Pdf;
  company_logo_ = nullptr;
  header_title_ = header_company_ = header_left_ = header_right_ = nullptr;
  table_of_contents_ = minor_violations_ok_ = open_when_finished_ = nullptr;
  image_quality_ = nullptr;
  assembly_attribute_selection_ = part_attribute_selection_ = part_selection_ = component_attribute_selection_ =
      nullptr;
  predefined_tables_.clear();
  const bool tex = tex_live_installed(tex_live_folder());
  for (DocuSection* section : collect_sections(chapters_)) {
    for (const auto& child : section->children()) {
      DocuAbstract* e = child.get();
      const DocuRole role = e->role();
      switch (e->kind()) {
        case DocuKind::Table: {
          auto* table = static_cast<DocuTable*>(e);
          // Only tables with a role count as predefined, but the header keys below are searched in
          // each table, whatever its role.
          if (role != DocuRole::None) predefined_tables_.push_back(table);
          for (auto& row : table->rows())
            for (auto& cell : row) {
              if (cell->kind() != DocuKind::TableString) continue;
              auto* s = static_cast<DocuTableString*>(cell.get());
              if (s->key() == QLatin1String("HeaderTitle")) header_title_ = s;
              if (s->key() == QLatin1String("HeaderCompany")) header_company_ = s;
              if (s->key() == QLatin1String("HeaderLeft")) header_left_ = s;
              if (s->key() == QLatin1String("HeaderRight")) header_right_ = s;
            }
          break;
        }
        case DocuKind::Image:
          if (role == DocuRole::CompanyLogo) company_logo_ = static_cast<DocuImage*>(e);
          break;
        case DocuKind::Check:
          if (role == DocuRole::TableOfContents) table_of_contents_ = static_cast<DocuCheck*>(e);
          if (role == DocuRole::MinorViolationsAsOk) minor_violations_ok_ = static_cast<DocuCheck*>(e);
          if (role == DocuRole::OpenDocument) open_when_finished_ = static_cast<DocuCheck*>(e);
          break;
        case DocuKind::Radio: {
          auto* radio = static_cast<DocuRadio*>(e);
          const int selected = radio->selected();
          if (role == DocuRole::DocumentationMode && (selected == 0 || selected == 1))
            mode_ = static_cast<DocumentationMode>(selected);
          if (role == DocuRole::DocumentType) {
            static const DocumentType types[] = {DocumentType::Pdf, DocumentType::Html, DocumentType::Word,
                                                 DocumentType::PdfLarge};
            if (selected >= 0 && selected < 4) document_type_ = types[selected];
            auto& options = radio->options();
            // The option texts depend on the TeX installation found now, not on the one present
            // when the layout was stored, so they are written again at each bind.
            if (tex) {
              if (!options.empty()) options[0] = {QStringLiteral("PDF"), true};
            } else {
              // The size checks allow for a radio with fewer options than the current four.
              if (options.size() > 0)
                options[0] = {QStringLiteral("PDF (not available in your Quorlitex installation)"), false};
              if (options.size() > 3)
                options[3] = {QStringLiteral("PDF (for large files, not available in your Quorlitex installation)"),
                              false};
              // A PDF choice cannot be produced without TeX, so it falls back to Word. The type
              // and the radio change together: option 2 is Word in the table above.
              if (document_type_ == DocumentType::Pdf || document_type_ == DocumentType::PdfLarge) {
                document_type_ = DocumentType::Word;
                radio->set_selected(2);
              }
            }
            if (options.size() > 2) options[2] = {QStringLiteral("Word"), true};
          }
          break;
        }
        case DocuKind::Combo:
          if (role == DocuRole::ImageQuality) image_quality_ = static_cast<DocuCombo*>(e);
          break;
        case DocuKind::Selection:
          if (role == DocuRole::AssemblyAttributeSelection) assembly_attribute_selection_ = static_cast<DocuSelection*>(e);
          if (role == DocuRole::PartAttributes) part_attribute_selection_ = static_cast<DocuSelection*>(e);
          if (role == DocuRole::PartSelection) part_selection_ = static_cast<DocuSelection*>(e);
          if (role == DocuRole::InvolvedComponentAttributes)
            component_attribute_selection_ = static_cast<DocuSelection*>(e);
          break;
        default:
          break;
      }
    }
  }
}

// ---- default layout ----

void DocumentationManager::restore_default_layout() {
  // Replacing the chapters can change the tool box's current page, and update_chapter_buttons
  // would then run while chapters_ is only partly built.
  if (tool_box_ != nullptr) tool_box_->blockSignals(true);
  // The callback supplies the header texts under the DefaultLayout reason, which is the one that
  // includes the company placeholder.
  build_default_layout(chapters_, &file_dialog,
                       [this](const QString& key) { return header_value(key, HeaderFillReason::DefaultLayout); });
  if (tool_box_ != nullptr) tool_box_->blockSignals(false);
}

// Anything but a yes, including a missing prompt function, leaves the layout as it is.
void DocumentationManager::restore_default_layout_asked() {
  if (!question_prompt || !question_prompt(QStringLiteral(
                              "Do you want to restore the default documentation layout?<br />Unsaved changes will be lost.")))
    return;
  // Same order as in initialize: until bind_layout_elements has run, the element pointers still
  // refer to the replaced chapters. The session copy is not updated here.
  restore_default_layout();
  current_chapter_ = 0;
  bind_layout_elements();
  refresh_chapters();
}

// The qualified name is needed because this member hides the namespace function of the same name.
void DocumentationManager::upgrade_layout() { quorlitex::upgrade_layout(chapters_, &file_dialog); }

}  // namespace quorlitex
