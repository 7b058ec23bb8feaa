#pragma once
// The "Adjustments" box of the analysis panel: altitude correction, violation tolerance,
// permanent-voltage factor and groove width of the selected context, written into the session
// on every edit.

#include <QGroupBox>

#include <memory>
#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/AltitudeCorrectionsModel.h"
#include "foundation/events/Signal.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class QtFactory;

class ContextAdjustmentsGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  struct Widgets {
    QLabel* altitude_label;
    QComboBox* altitude;
    QToolButton* altitude_button;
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
  // The combo box shows the proxy, whose source is the model.
  ContextAdjustmentsGroupBox(QTabWidget& tabs, std::unique_ptr<AltitudeCorrectionsModel> model,
                             std::unique_ptr<AltitudeCorrectionsProxyModel> proxy, const Widgets& widgets,
                             QuorlitexCore::ActiveSession& session, QWidget* parent = nullptr);
  ~ContextAdjustmentsGroupBox() override;

  // Asks the table editor to show a correction (true: it exists only in the session); the
  // name to give the context's correction, or empty.
  KestEventSystem::Signal<std::wstring(const KestElectrics::AltitudeCorrection&, bool)> correction_requested;
  KestEventSystem::Signal<void()> changed;
  KestEventSystem::Slot<void()> session_slot;
  // Fed when the library of correction tables changes.
  KestEventSystem::Slot<void()> list_slot;

  void refresh();
  const Widgets& widgets() const { return m_w; }
  AltitudeCorrectionsModel& model() { return *m_model; }
  AltitudeCorrectionsProxyModel& proxy() { return *m_proxy; }

 private:
  void altitude_changed(int proxy_row);
  void altitude_clicked();
  void tolerance_changed(double value);
  void unit_clicked();
  void permanent_voltage_changed(double factor);
  void groove_changed(double width);
  void groove_check_toggled(bool on);

  QTabWidget& m_tabs;
  std::unique_ptr<AltitudeCorrectionsModel> m_model;
  std::unique_ptr<AltitudeCorrectionsProxyModel> m_proxy;
  Widgets m_w;
  QuorlitexCore::ActiveSession& m_session;
};

// The box as the panel builds it, titled "Adjustments", with this build's restrictions: the
// altitude combo box and the tolerance unit button disabled, the tolerance and groove spin
// boxes read-only, the groove check box without mouse input or focus.
ContextAdjustmentsGroupBox* create_context_adjustments(
    QTabWidget& tabs, QuorlitexCore::ActiveSession& session,
    QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>& mediator, QtFactory& factory);

}  // namespace quorlitex
