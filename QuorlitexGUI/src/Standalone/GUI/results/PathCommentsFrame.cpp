#include "QuorlitexGUI/src/Standalone/GUI/results/PathCommentsFrame.h"

#include <QAbstractTextDocumentLayout>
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
#include <iterator>
#include <vector>

#include "QuorlitexCore/src/Results/PathComments.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/ViolationCompare.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/QtResources.h"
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
  if (comment.editor && comment.edited) {
    text += QLatin1Char(' ') + kDot + QStringLiteral(" <i>edited by <b>") + QString::fromStdWString(*comment.editor) +
            QStringLiteral("</b> ") + kDot + QLatin1Char(' ') +
            QString::fromStdString(comment.edited->to_display_string()) + QStringLiteral("</i>");
  }
  return text;
}

void fit_text_height(QTextEdit& edit) {
  QTextDocument* document = edit.document();
  document->adjustSize();
  document->setTextWidth(edit.width());
  int lines = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (QTextLayout* layout = block.layout()) lines += layout->lineCount();
  }
  const QMargins margins = edit.contentsMargins();
  edit.setFixedHeight(static_cast<int>(2 * document->documentMargin()) + 2 * edit.frameWidth() +
                      edit.fontMetrics().lineSpacing() * lines + margins.top() + margins.bottom());
}

// --- one comment ---

PathCommentWidget::PathCommentWidget(QWidget* parent, const QtResources& resources,
                                     const QuorlitexCore::PathComment& comment)
    : QFrame(parent), m_id(static_cast<std::uint32_t>(comment.id)) {
  m_header = new QLabel(comment_header_text(comment));
  m_header->setMinimumWidth(1);
  m_text = new QTextEdit;
  const auto button = [&](const char* icon) {
    auto* b = new QToolButton;
    b->setIcon(resources.icon(QString::fromLatin1(icon)));
    b->setObjectName(QString::fromLatin1(icon));
    b->hide();
    return b;
  };
  m_edit = button("button_edit");
  m_delete = button("button_trash");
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
  fit_text_height(*m_text);
}

// --- the list ---

PathCommentsFrame::PathCommentsFrame(QuorlitexCore::ActiveSession& session, const QtResources& resources,
                                     QScrollArea* scroll_area, QFrame* container, QWidget* parent)
    : QFrame(parent),
      session_listener([this] { rebuild(); }),
      m_session(session),
      m_resources(resources),
      m_scroll_area(scroll_area),
      m_container(container) {
  setEnabled(false);
}

void PathCommentsFrame::add_widget(const QuorlitexCore::PathComment& comment) {
  auto* widget = new PathCommentWidget(this, m_resources, comment);
  connect(widget, &PathCommentWidget::delete_requested, this, [this](std::uint32_t id) { delete_comment(id); });
  m_widgets[widget->comment_id()] = widget;
  m_container->layout()->addWidget(widget);
}

void PathCommentsFrame::rebuild() {
  try {
    // A widget whose own signal led here is still on the stack: release the old widgets
    // through the event loop, never at once.
    QLayout* layout = m_container->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
      if (QWidget* widget = item->widget()) {
        widget->hide();
        widget->deleteLater();
      }
      delete item;
    }
    m_widgets.clear();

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
      for (const std::uint32_t id : (*selected.begin())->comment_ids) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      }
    } else {
      std::vector<std::uint32_t> common;
      bool first = true;
      for (const QuorlitexCore::PathResult* path : selected) {
        std::vector<std::uint32_t> own(path->comment_ids.begin(), path->comment_ids.end());
        std::sort(own.begin(), own.end());
        own.erase(std::unique(own.begin(), own.end()), own.end());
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
      if (const QuorlitexCore::PathComment* comment = find(id)) add_widget(*comment);
    }
  } catch (const std::exception& error) {
    setEnabled(false);
    log_failure(L"Comments", error);
  }
}

void PathCommentsFrame::delete_comment(std::uint32_t id) {
  try {
    QuorlitexCore::WritableSession session = m_session.write();
    QuorlitexCore::delete_path_comment(*session, static_cast<std::int32_t>(id));
    const auto compare = m_session.get_options().create_violation_compare();
    session->m_session_view.set_paths(QuorlitexCore::compute_path_list(*session, *compare));
  } catch (const std::exception& error) {
    log_failure(L"Delete comment", error);
  }
}

}  // namespace quorlitex
