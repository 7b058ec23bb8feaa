/*
 * Turns the user's clicks and slider moves into signals for a 3D view, and sets the controls back
 * from that view's answers when the session changes. The frame keeps no copy of the highlight,
 * involved-only or window state: the query signals fetch it each time. The controls are usable as
 * long as exactly one path is selected, the slider as long as the path window is active. A query
 * without a receiver throws, which ends in all controls being disabled.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFeaturesFrame.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <exception>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

constexpr wchar_t kChannel[] = L"Quorlitex";

// Runs a reaction to a widget; an exception is logged, never passed to Qt.
template <class F>
void guarded(const wchar_t* what, F&& f) {
  try {
    f();
  } catch (const std::exception& error) {
    KestUtil::get_logger()->log_warning(kChannel,
                                        std::wstring(what) + L": " + QString::fromUtf8(error.what()).toStdWString());
  }
}

}  // namespace

PathFeaturesFrame::PathFeaturesFrame(QuorlitexCore::ActiveSession& session, QPushButton* start, QPushButton* end,
                                     QCheckBox* highlight, QCheckBox* involved, QCheckBox* path_window,
                                     QSlider* slider, QWidget* parent)
    : QFrame(parent),
      session_listener([this] { on_session_changed(); }),
      m_session(&session),
      m_start(start),
      m_end(end),
      m_highlight(highlight),
      m_involved(involved),
      m_path_window(path_window),
      m_slider(slider) {
  connect(m_start, &QPushButton::clicked, this,
          [this] { guarded(L"Zoom to start", [this] { animate_to_path_start.emit(); }); });
  connect(m_end, &QPushButton::clicked, this,
          [this] { guarded(L"Zoom to end", [this] { animate_to_path_end.emit(); }); });
  // toggled() also fires when the code calls setChecked(), while clicked(), used for the other two
  // boxes, fires only for a click. The setChecked() in on_session_changed() can therefore reach
  // highlight_path_changed, but not their signals.
  connect(m_highlight, &QCheckBox::toggled, this,
          [this](bool on) { guarded(L"Highlight Path", [&] { highlight_path_changed.emit(on); }); });
  connect(m_involved, &QCheckBox::clicked, this,
          [this](bool on) { guarded(L"Show Involved only", [&] { show_involved_only_changed.emit(on); }); });
  connect(m_path_window, &QCheckBox::clicked, this, [this](bool on) {
    guarded(L"Path Window", [&] {
      // The zoom goes out before the window is switched on, so that the window opens with the
      // slider's present value.
      if (on) path_window_zoom_changed.emit(static_cast<float>(m_slider->value()));
      path_window_changed.emit(on);
      // The slider follows the answer of the view, not the box, since the view may not have taken
      // the change.
      m_slider->setEnabled(is_path_window_active.emit());
    });
  });
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
    guarded(L"Path window zoom", [&] { path_window_zoom_changed.emit(static_cast<float>(value)); });
  });
}

void PathFeaturesFrame::disable_controls(const char* why) {
  // The casts give the list one element type, which a braced list in a range-based for loop needs.
  for (QWidget* w : {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_end), static_cast<QWidget*>(m_highlight),
                     static_cast<QWidget*>(m_involved), static_cast<QWidget*>(m_path_window),
                     static_cast<QWidget*>(m_slider)}) {
    w->setEnabled(false);
  }
  if (why == nullptr) return;
  KestUtil::get_logger()->log_warning(kChannel, L"Visualization controls disabled: " +
                                                    QString::fromUtf8(why).toStdWString());
}

void PathFeaturesFrame::on_session_changed() {
  try {
    // With no path or with several there is no single path to act on, so both cases count as off.
    const bool one = m_session->read().m_session_view.get_selected_paths().size() == 1;
    {
      // A receiver that writes to the session would otherwise start this same reaction again from
      // within itself.
      const QuorlitexCore::NotificationBlocker blocker(*m_session);
      // When not exactly one path is selected, the query is skipped and false is sent: with two
      // paths selected, a highlight that was on is switched off.
      highlight_path_changed.emit(one && is_path_highlighted.emit());
      show_involved_only_changed.emit(one && is_show_involved_only.emit());
      path_window_changed.emit(one && is_path_window_active.emit());
    }
    for (QWidget* w : {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_end),
                       static_cast<QWidget*>(m_highlight), static_cast<QWidget*>(m_involved),
                       static_cast<QWidget*>(m_path_window)}) {
      w->setEnabled(one);
    }
    m_slider->setEnabled(is_path_window_active.emit());
    m_highlight->setChecked(is_path_highlighted.emit());
    m_involved->setChecked(is_show_involved_only.emit());
    m_path_window->setChecked(is_path_window_active.emit());
    // The slider holds whole numbers, so a zoom of 7.9 is shown as 7.
    m_slider->setValue(static_cast<int>(path_window_zoom.emit()));
  } catch (const KestEventSystem::NoSlotConnected&) {
    // Not wired to a 3D view: while the results tab is being made or taken down the session
    // notifies before the queries reach the view. Nothing to tell the user.
    disable_controls(nullptr);
  } catch (const std::exception& error) {
    disable_controls(error.what());
  }
}

}  // namespace quorlitex
