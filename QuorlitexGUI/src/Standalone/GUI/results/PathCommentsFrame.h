#pragma once
// The "Comments" group of the results tab: the comments of the selected paths, rebuilt on
// every session change. Shown read-only: the buttons of a comment are created hidden.

#include <QFrame>
#include <QTextEdit>

#include <cstdint>
#include <functional>
#include <map>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/events/Signal.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class QtFactory;
class QtResources;

// A text editor that grows with its content and reports after each key whether its text is
// empty or still the one it was opened with.
class CommentTextEdit : public QTextEdit {
 public:
  CommentTextEdit(const QString& opened_with, std::function<void(bool)> unchanged_or_empty);
  void fit_height();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString m_opened_with;  // plain text
  int m_lines = 0;
  std::function<void(bool)> m_unchanged_or_empty;
};

// An editor row with "Save" and "Cancel"; for a new comment without "Cancel".
class PathCommentEditWidget : public QFrame {
  Q_OBJECT
 public:
  PathCommentEditWidget(QtFactory& factory, const QuorlitexCore::PathComment* comment, QWidget* parent = nullptr);

  void reset();
  CommentTextEdit* editor() const { return m_editor; }
  QPushButton* save_button() const { return m_save; }
  QPushButton* cancel_button() const { return m_cancel; }

 Q_SIGNALS:
  void aborted();
  void comment_finished(QString text);

 private:
  CommentTextEdit* m_editor;
  QPushButton* m_cancel;
  QPushButton* m_save;
};

// "<b>author</b> · created", with " · <i>edited by <b>editor</b> · edited</i>" after an edit.
QString comment_header_text(const QuorlitexCore::PathComment& comment);

class PathCommentWidget : public QFrame {
  Q_OBJECT
 public:
  PathCommentWidget(QWidget* parent, const QtResources& resources, const QuorlitexCore::PathComment& comment);

  std::uint32_t comment_id() const { return m_id; }
  QLabel* header() const { return m_header; }
  QTextEdit* text_view() const { return m_text; }
  QToolButton* edit_button() const { return m_edit; }
  QToolButton* edit_all_button() const { return m_edit_all; }
  QToolButton* delete_button() const { return m_delete; }

 Q_SIGNALS:
  void edit_requested(std::uint32_t id);
  void edit_all_requested(std::uint32_t id);
  void delete_requested(std::uint32_t id);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::uint32_t m_id;
  QLabel* m_header;
  QTextEdit* m_text;
  QToolButton* m_edit_all = nullptr;
  QToolButton* m_edit;
  QToolButton* m_delete;
};

class PathCommentsFrame : public QFrame {
 public:
  PathCommentsFrame(QuorlitexCore::ActiveSession& session, QtFactory& factory, const QtResources& resources,
                    QScrollArea* scroll_area, QFrame* container, PathCommentEditWidget* new_comment,
                    QWidget* parent = nullptr);

  // Connected to the session's change signal by the factory.
  KestEventSystem::Slot<void()> session_listener;

  // The comment widgets by id, as last built.
  const std::map<std::uint32_t, PathCommentWidget*>& comment_widgets() const { return m_widgets; }
  // Takes the comment from the selected paths and lists the paths anew.
  void delete_comment(std::uint32_t id);
  // Opens an editor in place of the comment's widget; a second editor closes the first.
  void edit_comment(std::uint32_t id, bool edit_all_shared);
  PathCommentEditWidget* open_editor() const { return m_editor; }

 private:
  void rebuild();
  void add_widget(const QuorlitexCore::PathComment& comment);
  void close_editor();
  void add_comment(const QString& text);
  void finish_edit(std::uint32_t id, bool edit_all_shared, const QString& text);

  QuorlitexCore::ActiveSession& m_session;
  QtFactory& m_factory;
  const QtResources& m_resources;
  QScrollArea* m_scroll_area;
  QFrame* m_container;
  PathCommentEditWidget* m_new_comment;
  std::map<std::uint32_t, PathCommentWidget*> m_widgets;
  std::int64_t m_editing = -1;
  PathCommentEditWidget* m_editor = nullptr;
};

// Sets the fixed height of a text editor to its laid-out content.
void fit_text_height(QTextEdit& edit);

}  // namespace quorlitex
