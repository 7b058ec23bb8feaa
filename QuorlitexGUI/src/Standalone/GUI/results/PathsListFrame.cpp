/*
 * Keeps a line of violation counts and a copy button in step with the session. A session change
 * runs on_session_changed, which sets the labels and then has update_selected_paths_tooltip
 * rebuild the button's tool tip. That tool tip is the only store of the text to copy: a click
 * reads it back and cuts off the closing hint.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include <exception>

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultTexts.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

constexpr wchar_t kChannel[] = L"Quorlitex";
// Compared with the tab widget's current index, so it must follow the tab order; PathsListView has
// its own constant of the same value.
constexpr int kResultsTab = 3;
// Last line of the tool tip. copy_to_clipboard removes it by length, so both places must use this
// constant.
const QString kCopyHint = QStringLiteral("Click to copy to clipboard...");

}  // namespace

PathsListFrame::PathsListFrame(QuorlitexCore::ActiveSession& session, QTabWidget& tabs, PathsListView* view,
                               QLabel* caption, QLabel* total, QLabel* major, QLabel* minor, QLabel* galop,
                               QToolButton* copy_button, QLabel* warning, QWidget* parent)
    : QFrame(parent),
      session_listener([this] { on_session_changed(); }),
      m_session(session),
      m_tabs(tabs),
      m_view(view),
      m_caption(caption),
      m_total(total),
      m_major(major),
      m_minor(minor),
      m_galop(galop),
      m_copy_button(copy_button),
      m_warning(warning) {
  connect(m_copy_button, &QToolButton::clicked, this, [this] { copy_to_clipboard(); });
}

void PathsListFrame::on_session_changed() {
  // On another tab the labels keep their old values until a session change arrives with this tab
  // current.
  if (m_tabs.currentIndex() != kResultsTab) return;
  try {
    const QuorlitexCore::Session& session = m_session.read();
    const auto& counts = session.m_session_view.get_violation_counts();
    // An indicator missing from the map counts as 0.
    const auto count = [&](QuorlitexCore::ViolationIndicator c) -> std::uint64_t {
      const auto it = counts.find(c);
      return it == counts.end() ? 0 : it->second;
    };
    const std::uint64_t major = count(QuorlitexCore::kViolationMajor);
    const std::uint64_t minor = count(QuorlitexCore::kViolationMinor);
    const std::uint64_t galop = count(QuorlitexCore::kViolationGalop);
    // The total is the sum of these three only: 2 major, 3 minor and no galop entry give "Total
    // 5".
    m_total->setText(QStringLiteral("Total ") + QString::number(major + minor + galop));
    m_major->setText(QStringLiteral("Major ") + QString::number(major));
    m_minor->setText(QStringLiteral("Minor ") + QString::number(minor));
    m_galop->setText(QStringLiteral("Galop ") + QString::number(galop));
    m_warning->setVisible(QuorlitexCore::has_potentially_uncomputed_violations(session));
    update_selected_paths_tooltip();
  } catch (const std::exception& error) {
    // The exception ends here; labels set before it keep their new text.
    KestUtil::get_logger()->log_warning(
        kChannel, L"Path statistics: " + QString::fromUtf8(error.what()).toStdWString());
  }
}

void PathsListFrame::update_selected_paths_tooltip() {
  const QuorlitexCore::Session& session = m_session.read();
  const auto selected = session.m_session_view.get_selected_paths();
  if (selected.empty()) {
    m_copy_button->setToolTip(QString());
    m_copy_button->setEnabled(false);
    return;
  }
  const auto& entities = session.current_domain().electric_nets_const();
  // A net that can't be looked up gets an empty name, so it doesn't cost the other paths their
  // lines.
  const auto name = [&](const KestElectrics::ElectricEntityId& id) {
    try {
      return QString::fromStdWString(entities.entity(id).name());
    } catch (const std::exception&) {
      return QString();
    }
  };
  QString text;
  for (const QuorlitexCore::PathResult* path : selected) {
    // Null paths are skipped, and each description ends with a line break, which the copy relies
    // on.
    if (path) text += format_path_description(*path, name) + QLatin1Char('\n');
  }
  text += kCopyHint;
  m_copy_button->setToolTip(text);
  m_copy_button->setEnabled(true);
}

void PathsListFrame::copy_to_clipboard() {
  const QString tooltip = m_copy_button->toolTip();
  if (tooltip.isEmpty()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) {
    KestUtil::get_logger()->log_warning(kChannel, L"Can not copy to clipboard, Qt clipboard not available.");
    return;
  }
  // Drops the hint and the line break before it, 29 + 1 characters: a 32-character tip for the
  // path text "AB" leaves "AB". With the hint alone the difference is -1, which the maximum raises
  // to 0.
  clipboard->setText(tooltip.left(std::max<qsizetype>(0, tooltip.size() - (kCopyHint.size() + 1))));
}

}  // namespace quorlitex
