// The documentation manager's chapter operations, layout files and the layout bytes that the
// session keeps.

#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>

#include <fstream>
#include <sstream>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {
namespace {

// True from the outermost synchronize_with_session() until its guard runs; nested calls see it and
// neither load nor store a second time.
bool sync_flag = false;

// Without a logger the message is dropped.
void log_info(const QString& text) {
  if (KestUtil::Logger* logger = KestUtil::get_logger()) logger->log_info(L"Quorlitex", text.toStdWString());
}

void log_error(const QString& text) {
  if (KestUtil::Logger* logger = KestUtil::get_logger()) logger->log_error(L"Quorlitex", text.toStdWString());
}

// Goes through UTF-16, so names with non-ASCII characters don't depend on the narrow code page.
std::filesystem::path to_path(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

}  // namespace

// ---- chapters ----

QString DocumentationManager::default_section_name(DocuKind kind) const {
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  return quorlitex::default_section_name(chapters_, kind);
}

bool DocumentationManager::is_name_available(DocuKind kind, const QString& name) const {
  return quorlitex::is_name_available(chapters_, kind, name);
}

// Takes the current chapter from the tool box first, then derives each button's state from it.
// Callers that change the list or the page while signals are blocked must call this themselves.
void DocumentationManager::update_chapter_buttons() {
  const int n = static_cast<int>(chapters_.size());
  current_chapter_ = n == 0 || tool_box_ == nullptr || tool_box_->count() == 0 ? -1 : tool_box_->currentIndex();
  // The tool box can hold more pages than there are chapters: with 3 chapters and page 3 current,
  // the index becomes 2.
  if (current_chapter_ >= n) current_chapter_ = n - 1;
  const bool has = current_chapter_ >= 0;
  DocuChapter* current = has ? chapters_[static_cast<std::size_t>(current_chapter_)].get() : nullptr;
  const auto locked = [&](int i) { return chapters_[static_cast<std::size_t>(i)]->is_fixed(); };
  // A swap moves both neighbours, so neither may be fixed: with chapter 0 fixed, chapter 1 can't
  // move up. The range tests come first because locked() indexes the list unchecked.
  ui.chapterUp->setEnabled(has && current_chapter_ >= 1 && !locked(current_chapter_) && !locked(current_chapter_ - 1));
  ui.chapterDown->setEnabled(has && current_chapter_ + 1 < n && !locked(current_chapter_) &&
                             !locked(current_chapter_ + 1));
  const bool editable = has && !current->is_fixed();
  ui.chapterRename->setEnabled(editable);
  ui.chapterElement->setEnabled(editable);
  ui.chapterAdd->setEnabled(mode_ != DocumentationMode::Compact);
  ui.chapterInclude->setEnabled(editable);
  // The button is checked for an excluded chapter, the reverse of included().
  const bool excluded = editable && !current->included();
  ui.chapterInclude->setChecked(excluded);
  ui.chapterInclude->setIcon(docu_icon(excluded ? QStringLiteral("visibility_hidden") : QStringLiteral("visibility_shown")));
  // One direct child with a role is enough to keep the chapter from being removed.
  bool automatic = false;
  if (current != nullptr)
    for (const auto& c : current->children())
      if (c->has_role()) automatic = true;
  ui.chapterRemove->setEnabled(editable && !automatic);
}

// Brings pages, menus and buttons in line with chapters_. current_chapter_ is an input here:
// callers set it to the page they want shown.
void DocumentationManager::refresh_chapters() {
  if (tool_box_ == nullptr) return;
  // The blocker puts back the earlier blocking state, so signals stay blocked when edit_chapter()
  // calls this with its own block in force.
  const QSignalBlocker block(tool_box_);
  for (const auto& c : chapters_) {
    c->build_page(tool_box_);
    c->apply_document_settings(mode_, document_type_);
    c->update_stretch();
  }
  // An index outside the tool box leaves the shown page as it is; the next line then takes over
  // whatever page that is.
  if (current_chapter_ >= 0 && current_chapter_ < tool_box_->count()) tool_box_->setCurrentIndex(current_chapter_);
  current_chapter_ = tool_box_->currentIndex();
  update_move_menus();
  update_chapter_buttons();
}

void DocumentationManager::update_move_menus() {
  for (const auto& c : chapters_) c->refresh_move_menus(chapters_);
}

// Ownership passes from source to target. When source doesn't hold the element, take() yields null
// and neither section changes.
void DocumentationManager::move_element(DocuSection* source, DocuAbstract* element, DocuSection* target) {
  if (source == nullptr || target == nullptr) return;
  std::unique_ptr<DocuAbstract> taken = source->take(element);
  if (!taken) return;
  target->append(std::move(taken));
  // The rebuild waits for the event loop, so it doesn't replace menus while a call coming from one
  // of them is still running. With the dialog as context, the timer is dropped if the dialog is
  // destroyed first.
  QTimer::singleShot(0, this, docu_slot(this, [this] { refresh_chapters(); }));
}

// Tool box signals are blocked for the whole edit, so each case sets the page and the buttons
// itself. Cases leave by break, not return, to reach the unblocking at the end. Only Include and
// AddElement read argument.
void DocumentationManager::edit_chapter(ChapterEdit edit, int argument) {
  if (tool_box_ == nullptr) return;
  tool_box_->blockSignals(true);
  const int n = static_cast<int>(chapters_.size());
  const bool has = current_chapter_ >= 0 && current_chapter_ < n;
  DocuChapter* current = has ? chapters_[static_cast<std::size_t>(current_chapter_)].get() : nullptr;
  switch (edit) {
    case ChapterEdit::MoveUp:
      // Only the range is tested here; whether a chapter is fixed shows in the enabled state of
      // the buttons.
      if (has && current_chapter_ >= 1) {
        std::swap(chapters_[static_cast<std::size_t>(current_chapter_)],
                  chapters_[static_cast<std::size_t>(current_chapter_ - 1)]);
        --current_chapter_;
        refresh_chapters();
      }
      break;
    case ChapterEdit::MoveDown:
      if (has && current_chapter_ + 1 < n) {
        std::swap(chapters_[static_cast<std::size_t>(current_chapter_)],
                  chapters_[static_cast<std::size_t>(current_chapter_ + 1)]);
        ++current_chapter_;
        refresh_chapters();
      }
      break;
    case ChapterEdit::Rename:
      if (has) {
        const std::optional<QString> name =
            ask_text(QStringLiteral("Enter new Chapter Name:"), current->name());
        if (!name) break;
        if (name->isEmpty())
          refuse(QStringLiteral("Empty names aren't allowed."));
        else if (!is_name_available(DocuKind::Chapter, *name))
          refuse(QStringLiteral("This name is already in use."));
        else {
          current->set_name(*name);
          // A new name alters only the page's title, so no full refresh is needed. indexOf() gives
          // -1 for a page that isn't in the tool box.
          const int page = tool_box_->indexOf(current->page());
          if (page >= 0) tool_box_->setItemText(page, *name);
        }
      }
      break;
    case ChapterEdit::Include:
      if (has) {
        // Exactly 1 includes the chapter; other values exclude it.
        current->set_included(argument == 1);
        refresh_chapters();
      }
      break;
    case ChapterEdit::AddChapter: {
      // The default name is chosen before the new chapter joins the list, so the chapter doesn't
      // compete with itself for a name.
      auto chapter = std::make_unique<DocuChapter>(&file_dialog, default_section_name(DocuKind::Chapter));
      chapter->build_page(tool_box_);
      chapters_.push_back(std::move(chapter));
      current_chapter_ = static_cast<int>(chapters_.size()) - 1;
      tool_box_->setCurrentIndex(current_chapter_);
      update_chapter_buttons();
      break;
    }
    case ChapterEdit::RemoveChapter:
      if (has) {
        chapters_.erase(chapters_.begin() + current_chapter_);  // its page leaves the tool box
        // Removing index 3 of 4 selects 2; removing a middle chapter keeps the index, which now
        // means its successor; removing the sole chapter gives -1.
        if (current_chapter_ == static_cast<int>(chapters_.size())) current_chapter_ = static_cast<int>(chapters_.size()) - 1;
        if (current_chapter_ >= 0) tool_box_->setCurrentIndex(current_chapter_);
        update_chapter_buttons();
      }
      break;
    case ChapterEdit::AddElement:
      if (has) current->add_element(argument);
      break;
  }
  ui.toolCreate->setEnabled(!chapters_.empty());
  // A move that changed the order has already updated the menus through refresh_chapters().
  if (edit != ChapterEdit::MoveUp && edit != ChapterEdit::MoveDown) update_move_menus();
  tool_box_->blockSignals(false);
}

// ---- layout stream ----

const DocuChapterList* DocumentationManager::layout_to_write() const {
  // A layout that was read but not yet applied wins over the shown chapters, so storing before
  // apply_pending_layout() doesn't overwrite it with older content. Null stands for the default
  // layout.
  if (!pending_chapters_.empty()) return &pending_chapters_;
  if (default_layout_pending_) return nullptr;
  return &chapters_;
}

std::ostream& DocumentationManager::write_layout(std::ostream& stream) {
  return write_chapters(stream, layout_to_write());
}

// Fills only the pending list; the shown chapters stay until apply_pending_layout(). Both pending
// states are reset first, so nothing survives from an earlier read.
bool DocumentationManager::read_layout(std::istream& stream, bool& present) {
  present = false;
  default_layout_pending_ = false;
  pending_chapters_.clear();
  return read_chapters(stream, pending_chapters_, present, &file_dialog);
}

bool DocumentationManager::skip_layout(std::istream& stream, bool& present) {
  // The chapters are read into a throwaway list just to move the stream past them; shown and
  // pending layouts stay untouched.
  DocuChapterList skipped;
  return read_chapters(stream, skipped, present, &file_dialog);
}

void DocumentationManager::use_default_layout() {
  // Set before storing, because layout_to_write() depends on it. The pending list must be empty
  // here, or it would be written instead of the default.
  default_layout_pending_ = true;
  store_layout_in_session();
}

void DocumentationManager::discard_pending_layout() {
  pending_chapters_.clear();
  default_layout_pending_ = false;
}

void DocumentationManager::store_layout_in_session() {
  if (active == nullptr) return;
  // The bytes are complete before the writable session is requested, so an exception while writing
  // leaves the session's earlier layout in place.
  std::ostringstream out(std::ios::binary);
  write_layout(out);
  const std::string bytes = out.str();
  QuorlitexCore::WritableSession session = active->write();
  session->m_documentation_report.assign(bytes.begin(), bytes.end());
}

// Without a session there is nothing to read, which counts as success and leaves the pending state
// alone.
bool DocumentationManager::load_layout_from_session() {
  if (active == nullptr) return true;
  const std::vector<std::uint8_t>& bytes = active->get_session().m_documentation_report;
  std::istringstream in(std::string(bytes.begin(), bytes.end()), std::ios::binary);
  bool present = false;
  if (!read_layout(in, present)) {
    // Partly read chapters never go back to the session: the default layout replaces them.
    pending_chapters_.clear();
    log_error(QStringLiteral("Report could not be loaded"));
    use_default_layout();
    return false;
  }
  // Session bytes that hold no layout are no error: the default is marked pending and stored.
  if (!present) use_default_layout();
  return true;
}

bool DocumentationManager::synchronizing() { return sync_flag; }

// Loads the session's layout now and stores the current one when the guard ends. The caller must
// keep the guard in a variable, and the manager must outlive it.
KestUtil::ScopeGuard DocumentationManager::synchronize_with_session() {
  if (sync_flag) return KestUtil::ScopeGuard(nullptr);
  sync_flag = true;
  // The guard exists before the load, so the flag is cleared on every way out.
  KestUtil::ScopeGuard guard([this] {
    // The guard also runs while an exception unwinds, where a second one escaping would end the
    // program; errors are therefore logged and stop here.
    try {
      store_layout_in_session();
    } catch (const std::exception& e) {
      log_error(QStringLiteral("The documentation layout could not be stored: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
      log_error(QStringLiteral("The documentation layout could not be stored."));
    }
    sync_flag = false;
  });
  load_layout_from_session();
  return guard;
}

void DocumentationManager::apply_pending_layout() {
  // With nothing pending, the shown chapters and their widgets are kept.
  if (pending_chapters_.empty() && !default_layout_pending_) return;
  if (tool_box_ == nullptr) return;
  const QSignalBlocker block(tool_box_);
  // Keeps a valid current page in the tool box while the old chapters and their pages go.
  auto* temporary = new QWidget;
  tool_box_->addItem(temporary, QIcon(), QString());
  tool_box_->setCurrentWidget(temporary);
  if (!pending_chapters_.empty()) {
    chapters_.clear();
    chapters_ = std::move(pending_chapters_);
    // A moved-from vector has no promised content, and layout_to_write() and the next call here
    // both rely on this list being empty.
    pending_chapters_.clear();
  } else {
    restore_default_layout();
  }
  default_layout_pending_ = false;
  current_chapter_ = 1;
  upgrade_layout();
  // The earlier elements were destroyed with their chapters, so pointers to layout elements must
  // be bound anew before they are used.
  bind_layout_elements();
  refresh_chapters();
  current_chapter_ = 0;
  // Deleting the widget also takes its page out of the tool box and moves later pages down by one.
  delete temporary;
  if (tool_box_->count() > 0) tool_box_->setCurrentIndex(0);
}

void DocumentationManager::open() {
  // Held until the function returns, so the layout is stored after the dialog has closed, with the
  // user's edits in it.
  KestUtil::ScopeGuard outer = synchronize_with_session();
  Base* base = Base::instance();
  if (first_open) {
    QRect rect;
    if (base != nullptr && base->factory() != nullptr) rect = base->factory()->ParentRect(parentWidget());
    if (rect.isEmpty())
      if (QScreen* s = QGuiApplication::primaryScreen()) rect = s->availableGeometry();
    // 80 percent of the parent's area, but at least 660 high: 1920 x 1080 gives 1536 x 864, while
    // 1280 x 720 gives 1024 x 660.
    resize(static_cast<int>(rect.width() * 0.8), std::max(660, static_cast<int>(rect.height() * 0.8)));
    if (base != nullptr && base->factory() != nullptr) base->factory()->CenterOnParent(this);
    first_open = false;
  }
  // Must precede the header and selection updates below, which work on the elements of the applied
  // layout.
  apply_pending_layout();
  fill_header_fields(HeaderFillReason::Opened);
  {
    // The outer guard has set the flag, so this one is empty and the pending state isn't loaded
    // again over the applied layout.
    KestUtil::ScopeGuard inner = synchronize_with_session();
    if (part_selection_ != nullptr) part_selection_->refresh_part_names();
    for (DocuSelection* s : {assembly_attribute_selection_, part_attribute_selection_, component_attribute_selection_})
      if (s != nullptr) s->rebuild_list();
  }
  auto* main = qobject_cast<QMainWindow*>(base != nullptr ? base->main_window() : nullptr);
  QByteArray geometry, state;
  QPoint position;
  QSize size;
  bool maximized = false;
  std::vector<QDockWidget*> hidden_docks;
  if (main != nullptr) {
    // Geometry and dock state are saved before anything is changed, for the restore after exec().
    geometry = main->saveGeometry();
    state = main->saveState();
    position = main->pos();
    size = main->size();
    maximized = main->isMaximized();
    // Floating docks are windows of their own and wouldn't leave the screen with the main window,
    // so they are hidden separately.
    for (const char* name : {"leftDock", "rightDock"})
      if (auto* dock = main->findChild<QDockWidget*>(QString::fromLatin1(name)))
        if (dock->isFloating() && dock->isVisible()) hidden_docks.push_back(dock);
    if (main->isMaximized()) main->setWindowState(Qt::WindowNoState);
    for (QDockWidget* d : hidden_docks) d->hide();
    main->resize(1024, 680);
    int left = 0, top = 0;
    // The first screen seeds both minimums, so a desktop starting at 1920 isn't measured against
    // 0.
    bool any = false;
    for (QScreen* s : QGuiApplication::screens()) {
      const QRect g = s->availableGeometry();
      left = any ? std::min(left, g.left()) : g.left();
      top = any ? std::min(top, g.top()) : g.top();
      any = true;
    }
    // Places the 1024 x 680 window 100 pixels beyond the desktop's top left corner: from origin 0,
    // 0 it goes to -1124, -780.
    main->move(left - 1124, top - 780);
  }
  if (while_open) {
    // Queued before exec(), so the callback runs inside the modal loop; a dialog it leaves open is
    // closed, or exec() wouldn't return.
    QTimer::singleShot(0, this, [this] {
      while_open(*this);
      if (isVisible()) close();
    });
  }
  exec();
  if (main != nullptr) {
    main->restoreGeometry(geometry);
    main->restoreState(state);
    // Without a window manager the restored geometry may be offset by the frame.
    if (!maximized) {
      main->resize(size);
      main->move(position);
    }
    for (QDockWidget* d : hidden_docks) d->show();
  }
}

// Values other than 0 and 3 change no list, though the guard still does its work.
void DocumentationManager::update_selections(int change) {
  KestUtil::ScopeGuard guard = synchronize_with_session();
  if (change == 0) {
    if (part_selection_ != nullptr) part_selection_->rebuild_list();
  } else if (change == 3) {
    if (part_selection_ != nullptr) part_selection_->refresh_part_names();
    for (DocuSelection* s : {assembly_attribute_selection_, part_attribute_selection_, component_attribute_selection_})
      if (s != nullptr) s->rebuild_list();
  }
}

// ---- layout files ----

bool DocumentationManager::save_layout_to(const QString& path) {
  working_folder_.clear();
  images_folder_.clear();
  layout_folder_.clear();
  std::ostringstream out(std::ios::binary);
  // Writes the shown chapters directly, not layout_to_write(): a layout still pending isn't what
  // the user saves.
  write_chapters(out, &chapters_);
  const std::string bytes = out.str();
  // When serialising failed, the file writer isn't called at all, so a file already at the path is
  // left alone.
  const KestUtil::ReplaceResult result = out ? KestUtil::write_file_replacing(to_path(path), bytes)
                                             : KestUtil::ReplaceResult{KestUtil::ReplaceFailure::WriteFailed, {}};
  if (result) {
    log_info(QStringLiteral("Documentation layout '") + path + QStringLiteral("' successfully saved."));
    return true;
  }
  show_message(QStringLiteral("Failed to save documentation layout '") + path + QStringLiteral("'!"));
  return false;
}

void DocumentationManager::save_layout() {
  std::optional<QString> path =
      file_dialog.getSaveFileName(QStringLiteral("Save Documentation Layout"),
                                  QStringLiteral("Quorlitex Documentation Layout (*.qxd)"),
                                  FileDialog::Kind::Documentation, this);
  if (!path || path->isEmpty()) return;
  // Only the part after the last dot counts, in either case: "a.QXD" stays, "a.v2" becomes
  // "a.v2.qxd".
  if (QFileInfo(*path).suffix().toLower() != QLatin1String("qxd")) *path += QStringLiteral(".qxd");
  save_layout_to(*path);
}

bool DocumentationManager::load_layout_from(const QString& path) {
  // Read into a separate list, so a file that can't be read leaves the shown layout unchanged.
  DocuChapterList fresh;
  bool ok = false;
  {
    std::ifstream in(to_path(path), std::ios::binary);
    ok = in.is_open() && read_layout_file(in, fresh, &file_dialog);
  }
  if (!ok) {
    show_message(QStringLiteral("Failed to load documentation layout '") + path + QStringLiteral("'!"));
    return false;
  }
  // Replacing the list destroys the old chapters and their pages; blocked signals keep page
  // changes from reaching the manager halfway.
  if (tool_box_ != nullptr) tool_box_->blockSignals(true);
  chapters_ = std::move(fresh);
  if (tool_box_ != nullptr) tool_box_->blockSignals(false);
  current_chapter_ = 0;
  upgrade_layout();
  bind_layout_elements();
  refresh_chapters();
  // Comes after binding and refreshing, so the values go into the loaded layout's elements.
  fill_header_fields(HeaderFillReason::LayoutLoaded);
  log_info(QStringLiteral("Documentation layout '") + path + QStringLiteral("' successfully loaded."));
  return true;
}

void DocumentationManager::load_layout() {
  // Without a prompt the answer counts as No, so unsaved changes aren't discarded unasked.
  if (!question_prompt ||
      !question_prompt(QStringLiteral("Do you want to load a documentation layout?<br />Unsaved changes will be lost.")))
    return;
  const std::optional<QString> path =
      file_dialog.getOpenFileName(QStringLiteral("Load Documentation Layout"),
                                  QStringLiteral("Quorlitex Documentation Layout (*.qxd)"),
                                  FileDialog::Kind::Documentation, this);
  if (!path || path->isEmpty()) return;
  load_layout_from(*path);
}

}  // namespace quorlitex
