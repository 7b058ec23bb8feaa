#pragma once
// The bottom row of the configuration panel: what to compute (clearance, creepage) and the
// two buttons that write the computation options into the selected configuration and then
// ask for a computation through the compute signal.

#include <QFrame>
#include <QGroupBox>

#include "foundation/events/Signal.h"

class QCheckBox;
class QPushButton;
class QWidget;

namespace KestElectrics {
class Config;
class Context;
}  // namespace KestElectrics

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class ComputeOptionsGroupBox : public QGroupBox {
 public:
  explicit ComputeOptionsGroupBox(QWidget* parent = nullptr);
  QCheckBox* clearance_box;
  QCheckBox* creepage_box;
};

class ComputeButtonsFrame : public QFrame {
 public:
  explicit ComputeButtonsFrame(QWidget* parent = nullptr);
  QPushButton* selected_button;
  QPushButton* all_button;
};

// Which kinds of distance a configuration requires anywhere (its rule values > 0).
struct RequiredDistances {
  bool clearance = false;
  bool creepage = false;
};
RequiredDistances scan_requirements(const KestElectrics::Config& config);

class ComputeFrame : public QFrame {
 public:
  // The caller built both children and gives the frame its layout.
  ComputeFrame(QuorlitexCore::ActiveSession& session, ComputeOptionsGroupBox* options,
               ComputeButtonsFrame* buttons, QWidget* parent = nullptr);

  KestEventSystem::Signal<void()> compute;
  KestEventSystem::Slot<void()> session_slot;

  ComputeOptionsGroupBox* options_box() const { return m_options; }
  ComputeButtonsFrame* buttons_frame() const { return m_buttons; }

  void refresh();

 private:
  void compute_clicked(int scope);

  QuorlitexCore::ActiveSession& m_session;
  ComputeOptionsGroupBox* m_options;
  ComputeButtonsFrame* m_buttons;
};

// Builds the frame as the panel shows it: "Compute All Sources" is placed only when the
// selected context has more than one source; the session's notifier drives the refresh.
ComputeFrame* create_compute_frame(QuorlitexCore::ActiveSession& session, QWidget* parent = nullptr);

}  // namespace quorlitex
