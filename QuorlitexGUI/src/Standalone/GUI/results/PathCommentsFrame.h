#pragma once
// The "Comments" group of the results tab: the comments of the selected paths, rebuilt on
// every session change. Shown read-only: the buttons of a comment are created hidden.

#include <QFrame>

#include <cstdint>
#include <map>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/events/Signal.h"

class QLabel;
class QScrollArea;
class QTextEdit;
class QToolButton;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class QtResources;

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
  PathCommentsFrame(QuorlitexCore::ActiveSession& session, const QtResources& resources, QScrollArea* scroll_area,
                    QFrame* container, QWidget* parent = nullptr);

  // Connected to the session's change signal by the factory.
  KestEventSystem::Slot<void()> session_listener;

  // The comment widgets by id, as last built.
  const std::map<std::uint32_t, PathCommentWidget*>& comment_widgets() const { return m_widgets; }
  // Takes the comment from the selected paths and lists the paths anew.
  void delete_comment(std::uint32_t id);

 private:
  void rebuild();
  void add_widget(const QuorlitexCore::PathComment& comment);

  QuorlitexCore::ActiveSession& m_session;
  const QtResources& m_resources;
  QScrollArea* m_scroll_area;
  QFrame* m_container;
  std::map<std::uint32_t, PathCommentWidget*> m_widgets;
};

// Sets the fixed height of a text editor to its laid-out content.
void fit_text_height(QTextEdit& edit);

}  // namespace quorlitex
