/*
 * Shows the comments of the selected paths and lets the user add, edit and delete them. rebuild()
 * is the centre: it empties the container and fills it with one widget per comment that the
 * selected paths share. The widgets only emit signals with their comment id; the frame turns these
 * into writes to the session, or into an editor that takes the place of the comment's widget.
 * m_widgets, m_editor and m_editing describe what the container holds at the moment and have to
 * change together with its layout. Comment text travels as HTML between the editors and the
 * session.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/PathCommentsFrame.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <iterator>
#include <vector>

#include "QuorlitexCore/src/Results/PathComments.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/ViolationCompare.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

constexpr wchar_t kChannel[] = L"Quorlitex";
const QString kDot = QString(QChar(0x00B7));

void log_failure(const wchar_t* where, const std::exception& error) {
  KestUtil::get_logger()->log_warning(kChannel,
                                      std::wstring(where) + L": " + QString::fromUtf8(error.what()).toStdWString());
}

}  // namespace

QString comment_header_text(const QuorlitexCore::PathComment& comment) {
  QString text = QStringLiteral("<b>") + QString::fromStdWString(comment.author) + QStringLiteral("</b> ") + kDot +
                 QLatin1Char(' ') + QString::fromStdString(comment.created.to_display_string());
  // The edit note needs both the editor and the time; with one of them missing the header shows
  // the creation data alone.
  if (comment.editor && comment.edited) {
    text += QLatin1Char(' ') + kDot + QStringLiteral(" <i>edited by <b>") + QString::fromStdWString(*comment.editor) +
            QStringLiteral("</b> ") + kDot + QLatin1Char(' ') +
            QString::fromStdString(comment.edited->to_display_string()) + QStringLiteral("</i>");
  }
  return text;
}

// Sets a fixed height that shows the whole text without scrolling. The lines are counted after
// wrapping, so the result holds for the present width only and has to be computed again after a
// change of width or text.
void fit_text_height(QTextEdit& edit) {
  QTextDocument* document = edit.document();
  document->adjustSize();
  // The width must be set before the count below, because it decides where the lines wrap.
  document->setTextWidth(edit.width());
  int lines = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (QTextLayout* layout = block.layout()) lines += layout->lineCount();
  }
  const QMargins margins = edit.contentsMargins();
  // For example, a document margin of 4, a frame of 1, a line spacing of 16, three lines and no
  // contents margins give 8 + 2 + 48 = 58.
  edit.setFixedHeight(static_cast<int>(2 * document->documentMargin()) + 2 * edit.frameWidth() +
                      edit.fontMetrics().lineSpacing() * lines + margins.top() + margins.bottom());
}

// --- editors ---

namespace {

// Sends the HTML through a document, so that the result can be compared with what toPlainText()
// returns for an editor holding the same HTML.
QString plain_of(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return document.toPlainText();
}

}  // namespace

CommentTextEdit::CommentTextEdit(const QString& opened_with, std::function<void(bool)> unchanged_or_empty)
    : m_opened_with(plain_of(opened_with)), m_unchanged_or_empty(std::move(unchanged_or_empty)) {}

void CommentTextEdit::fit_height() {
  fit_text_height(*this);
  m_lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    if (QTextLayout* layout = block.layout()) m_lines += layout->lineCount();
  }
}

// The base class handles the key first, so the height and the comparison see the new text. If the
// editor opened with "abc", typing "d" reports false and deleting it again reports true. Only
// plain text is compared, so a change of formatting alone counts as unchanged.
void CommentTextEdit::keyPressEvent(QKeyEvent* event) {
  QTextEdit::keyPressEvent(event);
  fit_height();
  const QString text = toPlainText();
  if (m_unchanged_or_empty) m_unchanged_or_empty(text.isEmpty() || text == m_opened_with);
}

// Serves two purposes, told apart by the comment pointer: null gives the permanent field for a new
// comment, otherwise the widget edits that comment. The comment is read only during construction
// and no pointer to it is kept.
PathCommentEditWidget::PathCommentEditWidget(QtFactory& factory, const QuorlitexCore::PathComment* comment,
                                             QWidget* parent)
    : QFrame(parent) {
  const QString text = comment ? QString::fromStdWString(comment->text) : QString();
  // m_save is not created until further down. That order works because the callback runs on key
  // presses, not on the setHtml() call below.
  m_editor = new CommentTextEdit(text, [this](bool unchanged_or_empty) { m_save->setEnabled(!unchanged_or_empty); });
  m_editor->setPlaceholderText(QStringLiteral("Write a comment..."));
  m_editor->setHtml(text);
  m_editor->setWordWrapMode(QTextOption::WrapAnywhere);
  m_editor->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_editor->fit_height();
  m_cancel = factory.CreatePushButton(QStringLiteral("Cancel"), ButtonType::Default);
  m_save = factory.CreatePushButton(QStringLiteral("Save"), ButtonType::Default);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (comment) {
    layout->addWidget(new QLabel(comment_header_text(*comment)));
    // Delayed until control is back in the event loop, when edit_comment() has put this widget
    // into the layout; focus set now would come before that. With m_editor as the context object,
    // the call is dropped if the editor is destroyed first.
    QTimer::singleShot(0, m_editor, [editor = m_editor] {
      editor->selectAll();
      editor->setFocus();
    });
  }
  auto* row_frame = new QFrame;
  auto* row = new QHBoxLayout(row_frame);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(m_editor, 5);
  row->addWidget(m_save, 1);
  row->addWidget(m_cancel, 1);
  layout->addWidget(row_frame);
  m_cancel->setVisible(comment != nullptr);
  // An existing comment can be saved at once, while a new one needs text first. From the first key
  // press on, the editor's callback decides.
  m_save->setEnabled(comment != nullptr);

  connect(m_cancel, &QPushButton::clicked, this, [this] {
    // The widget is reset before the signal goes out, since the receiver may hide it and schedule
    // its deletion.
    reset();
    Q_EMIT aborted();
  });
  connect(m_save, &QPushButton::clicked, this, [this] {
    // The text has to be fetched before reset() clears it.
    const QString html = m_editor->toHtml();
    reset();
    Q_EMIT comment_finished(html);
  });
}

// clear() is not a key press, so the editor's own handler does not run; the height and the Save
// button are brought up to date by hand.
void PathCommentEditWidget::reset() {
  m_editor->clear();
  m_editor->fit_height();
  m_save->setEnabled(false);
}

// --- one comment ---

PathCommentWidget::PathCommentWidget(QWidget* parent, const QtResources& resources,
                                     const QuorlitexCore::PathComment& comment)
    : QFrame(parent), m_id(static_cast<std::uint32_t>(comment.id)) {
  m_header = new QLabel(comment_header_text(comment));
  // Lets the label become narrower than its text, so a long header does not dictate the width of
  // the list.
  m_header->setMinimumWidth(1);
  m_text = new QTextEdit;
  const auto button = [&](const char* icon) {
    auto* b = new QToolButton;
    b->setIcon(resources.icon(QString::fromLatin1(icon)));
    // The icon name doubles as the object name, which tells the buttons apart in a style sheet or
    // a findChild() call.
    b->setObjectName(QString::fromLatin1(icon));
    b->hide();
    return b;
  };
  m_edit = button("button_edit");
  m_delete = button("button_trash");
  // Exists only for a comment used more than once; otherwise m_edit_all stays null, which is why
  // it is checked before each use below.
  if (comment.use_count > 1) m_edit_all = button("button_edit_all");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QFrame;
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(m_header);
  row->addStretch(1);
  if (m_edit_all) row->addWidget(m_edit_all);
  row->addWidget(m_edit);
  row->addWidget(m_delete);
  layout->addWidget(top);
  layout->addWidget(m_text);

  m_text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_text->setWordWrapMode(QTextOption::WrapAnywhere);
  m_text->setReadOnly(true);
  m_text->setHtml(QString::fromStdWString(comment.text));
  m_text->setStyleSheet(QStringLiteral(" QTextEdit {border: 0px;}"));

  connect(m_edit, &QToolButton::clicked, this, [this] { Q_EMIT edit_requested(m_id); });
  if (m_edit_all) connect(m_edit_all, &QToolButton::clicked, this, [this] { Q_EMIT edit_all_requested(m_id); });
  connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT delete_requested(m_id); });
}

void PathCommentWidget::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // A new width wraps the text differently, so the fixed height has to follow.
  fit_text_height(*m_text);
}

// --- the list ---

PathCommentsFrame::PathCommentsFrame(QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                     const QtResources& resources, QScrollArea* scroll_area, QFrame* container,
                                     PathCommentEditWidget* new_comment, QWidget* parent)
    : QFrame(parent),
      session_listener([this] { rebuild(); }),
      m_session(session),
      m_factory(factory),
      m_resources(resources),
      m_scroll_area(scroll_area),
      m_container(container),
      m_new_comment(new_comment) {
  // Stays disabled until rebuild() finds selected paths and a configuration.
  setEnabled(false);
  if (m_new_comment) {
    connect(m_new_comment, &PathCommentEditWidget::comment_finished, this,
            [this](const QString& text) { add_comment(text); });
  }
}

// Expects each id once per rebuild: a second widget with the same id would take over the entry in
// m_widgets, and the first could no longer be found for editing.
void PathCommentsFrame::add_widget(const QuorlitexCore::PathComment& comment) {
  auto* widget = new PathCommentWidget(this, m_resources, comment);
  connect(widget, &PathCommentWidget::delete_requested, this, [this](std::uint32_t id) { delete_comment(id); });
  connect(widget, &PathCommentWidget::edit_requested, this, [this](std::uint32_t id) { edit_comment(id, false); });
  connect(widget, &PathCommentWidget::edit_all_requested, this, [this](std::uint32_t id) { edit_comment(id, true); });
  m_widgets[widget->comment_id()] = widget;
  m_container->layout()->addWidget(widget);
}

void PathCommentsFrame::rebuild() {
  try {
    // A widget whose own signal led here is still on the stack: release the old widgets
    // through the event loop, never at once.
    QLayout* layout = m_container->layout();
    // takeAt() hands the layout item to the caller, so it is deleted here, apart from its widget.
    // The widget is hidden at once because it would otherwise stay visible until the event loop
    // deletes it.
    while (QLayoutItem* item = layout->takeAt(0)) {
      if (QWidget* widget = item->widget()) {
        widget->hide();
        widget->deleteLater();
      }
      delete item;
    }
    // The pointers must go now, as their widgets are already due for deletion. With m_editor null,
    // a later close_editor() does nothing.
    m_widgets.clear();
    m_editing = -1;
    m_editor = nullptr;  // it was in the layout
    // This also discards a new comment that was begun but not saved.
    if (m_new_comment) m_new_comment->reset();

    const QuorlitexCore::Session& session = m_session.read();
    const auto selected = session.m_session_view.get_selected_paths();
    if (selected.empty()) {
      setEnabled(false);
      return;
    }
    setEnabled(true);
    const QuorlitexCore::WorkflowSelection s = session.m_session_view.get_config_selection();
    if (!s.domain || !s.config) {
      KestUtil::get_logger()->log_warning(kChannel, L"Comments: no configuration is selected");
      setEnabled(false);
      return;
    }
    const std::vector<QuorlitexCore::PathComment>& comments =
        QuorlitexCore::get_path_comments(session, {*s.domain, *s.config});
    const auto find = [&](std::uint32_t id) -> const QuorlitexCore::PathComment* {
      const auto it = std::find_if(comments.begin(), comments.end(),
                                   [&](const QuorlitexCore::PathComment& c) { return static_cast<std::uint32_t>(c.id) == id; });
      return it == comments.end() ? nullptr : &*it;
    };
    std::vector<std::uint32_t> ids;
    if (selected.size() == 1) {
      // A single path keeps the order of its own list, with repeats dropped: 7, 3, 7 becomes 7, 3.
      for (const std::uint32_t id : (*selected.begin())->comment_ids) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      }
    } else {
      // Several paths show only the comments they all have. For paths with 5, 2, 5 and 9, 2, 5 the
      // sorted lists are 2, 5 and 2, 5, 9, which leaves 2, 5. The result is in ascending order of
      // id.
      std::vector<std::uint32_t> common;
      bool first = true;
      for (const QuorlitexCore::PathResult* path : selected) {
        std::vector<std::uint32_t> own(path->comment_ids.begin(), path->comment_ids.end());
        // set_intersection() needs sorted input, and removing repeats keeps an id from appearing
        // twice in the result.
        std::sort(own.begin(), own.end());
        own.erase(std::unique(own.begin(), own.end()), own.end());
        // The flag is needed because an empty list has two meanings: no path looked at yet, or
        // nothing in common so far. Without it, a third path would fill the list again after the
        // first two shared nothing.
        if (first) {
          common = std::move(own);
          first = false;
          continue;
        }
        std::vector<std::uint32_t> both;
        std::set_intersection(common.begin(), common.end(), own.begin(), own.end(), std::back_inserter(both));
        common = std::move(both);
      }
      ids = std::move(common);
    }
    for (const std::uint32_t id : ids) {
      // An id without a comment in this configuration is passed over.
      if (const QuorlitexCore::PathComment* comment = find(id)) add_widget(*comment);
    }
  } catch (const std::exception& error) {
    setEnabled(false);
    log_failure(L"Comments", error);
  }
}

// Puts the hidden comment widget back where the editor stood. It does nothing if no editor is
// open, so it can be called at any time.
void PathCommentsFrame::close_editor() {
  if (!m_editor) return;
  const auto it = m_widgets.find(static_cast<std::uint32_t>(m_editing));
  QLayout* layout = m_container->layout();
  if (it != m_widgets.end()) {
    // replaceWidget() returns the layout item of the replaced widget, or null if it was not found,
    // and leaves its deletion to the caller.
    if (QLayoutItem* replaced = layout->replaceWidget(m_editor, it->second)) delete replaced;
    it->second->show();
  } else {
    layout->removeWidget(m_editor);
  }
  m_editor->hide();
  m_editor->deleteLater();  // may be inside its own signal
  m_editor = nullptr;
  m_editing = -1;
}

// Swaps the comment's widget for an editor. An editor that is already open is closed first, so
// there is at most one. The lookups that can throw come before the new editor is created, so an
// unknown id or a missing configuration is logged and leaves the comment widgets in the list.
void PathCommentsFrame::edit_comment(std::uint32_t id, bool edit_all_shared) {
  try {
    close_editor();
    PathCommentWidget* widget = m_widgets.at(id);
    const auto& s = m_session.read().m_session_view.get_config_selection();
    if (!s.domain || !s.config) throw std::out_of_range("no configuration is selected");
    const auto& comments = QuorlitexCore::get_path_comments(m_session.read(), {*s.domain, *s.config});
    const auto found = std::find_if(comments.begin(), comments.end(), [&](const QuorlitexCore::PathComment& c) {
      return static_cast<std::uint32_t>(c.id) == id;
    });
    if (found == comments.end()) throw std::out_of_range("invalid map<K, T> key");
    auto* editor = new PathCommentEditWidget(m_factory, &*found, this);
    m_editor = editor;
    m_editing = id;
    connect(editor, &PathCommentEditWidget::comment_finished, this,
            [this, id, edit_all_shared](const QString& text) { finish_edit(id, edit_all_shared, text); });
    connect(editor, &PathCommentEditWidget::aborted, this, [this] { close_editor(); });
    if (QLayoutItem* replaced = m_container->layout()->replaceWidget(widget, editor)) delete replaced;
    // Hidden rather than deleted, because close_editor() shows this same widget again on cancel.
    widget->hide();
  } catch (const std::exception& error) {
    log_failure(L"Edit comment", error);
  }
}

// Runs inside the editor's signal. Exceptions are caught here because Qt does not support throwing
// through a signal and slot connection. The editor is not closed here; it leaves the layout with
// the next rebuild() or close_editor().
void PathCommentsFrame::finish_edit(std::uint32_t id, bool edit_all_shared, const QString& text) {
  try {
    QuorlitexCore::WritableSession session = m_session.write();
    const auto& options = m_session.get_options();
    if (edit_all_shared) {
      QuorlitexCore::edit_path_comment(*session, options, static_cast<std::int32_t>(id), text.toStdWString());
    } else {
      QuorlitexCore::edit_shared_path_comment(*session, options, static_cast<std::int32_t>(id), text.toStdWString());
    }
  } catch (const std::exception& error) {
    log_failure(L"Edit comment", error);
  }
}

void PathCommentsFrame::add_comment(const QString& text) {
  try {
    QuorlitexCore::WritableSession session = m_session.write();
    QuorlitexCore::add_comment_to_selected_paths(*session, m_session.get_options(), text.toStdWString());
    // Returns the list to its top, but only after the comment was added without an exception; the
    // scroll area is optional.
    if (m_scroll_area) m_scroll_area->verticalScrollBar()->setValue(0);
  } catch (const std::exception& error) {
    log_failure(L"Add comment", error);
  }
}

void PathCommentsFrame::delete_comment(std::uint32_t id) {
  try {
    QuorlitexCore::WritableSession session = m_session.write();
    QuorlitexCore::delete_path_comment(*session, static_cast<std::int32_t>(id));
    const auto compare = m_session.get_options().create_violation_compare();
    // The path list is computed again after the deletion, using the order from the options, so
    // that the view does not keep a list made while the comment still existed.
    session->m_session_view.set_paths(QuorlitexCore::compute_path_list(*session, *compare));
  } catch (const std::exception& error) {
    log_failure(L"Delete comment", error);
  }
}

}  // namespace quorlitex
