#pragma once
// The "Adjustments" box of the analysis panel: violation tolerance, permanent-voltage factor
// and groove width of the selected context, written into the session on every edit.

#include <QGroupBox>

#include "foundation/events/Signal.h"

class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class QtFactory;

class ContextAdjustmentsGroupBox : public QGroupBox {
 public:
  struct Widgets {
    QLabel* tolerance_label;
    QDoubleSpinBox* tolerance;
    QPushButton* tolerance_unit;
    QLabel* permanent_voltage_label;
    QDoubleSpinBox* permanent_voltage;
    QLabel* groove_label;
    QDoubleSpinBox* groove;
    QLabel* groove_unit;
    QCheckBox* groove_check;
    QFrame* groove_frame;
  };
  // The refresh runs only while the tab widget shows the analysis tab (index 2).
  ContextAdjustmentsGroupBox(QTabWidget& tabs, const Widgets& widgets,
                             QuorlitexCore::ActiveSession& session, QWidget* parent = nullptr);

  KestEventSystem::Signal<void()> changed;
  KestEventSystem::Slot<void()> session_slot;

  void refresh();
  const Widgets& widgets() const { return m_w; }

 private:
  void tolerance_changed(double value);
  void unit_clicked();
  void permanent_voltage_changed(double factor);
  void groove_changed(double width);
  void groove_check_toggled(bool on);

  QTabWidget& m_tabs;
  Widgets m_w;
  QuorlitexCore::ActiveSession& m_session;
};

// The box as the panel builds it, titled "Adjustments".
ContextAdjustmentsGroupBox* create_context_adjustments(QTabWidget& tabs, QuorlitexCore::ActiveSession& session,
                                                       QtFactory& factory);

}  // namespace quorlitex
