/*
 * Shows and edits the electrical adjustments of the context selected in the workflow. Data runs
 * two ways: a session change reaches refresh(), which copies the context's values into the widgets
 * with their signals blocked, while an edit in a spin box reaches a handler that opens a write
 * handle, looks the context up again, stores the value and emits changed. The altitude combo box
 * sits on a proxy, so its rows are mapped to model rows before use. create_context_adjustments()
 * builds models and widgets first, hands them to the box, and then connects the session and the
 * table library to its slots.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextAdjustments.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>

#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Config/PairRequirements.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/src/Requirements/Requirement.h"

namespace quorlitex {

using KestElectrics::Context;
using KestElectrics::ViolationTolerance;

namespace {
// The result may be null, and each caller tests it before use. It points into the session, so a
// caller that changes the context must hold its write handle for as long as it uses the pointer.
Context* selected_context(QuorlitexCore::Session& session) {
  return session.resolve_selection(session.m_session_view.get_workflow_selection()).context;
}
}  // namespace

// The model is filled before refresh() runs, because refresh() asks it for the current row. The
// two slot lambdas are created before m_model exists, which works because they merely capture this
// and run later.
ContextAdjustmentsGroupBox::ContextAdjustmentsGroupBox(QTabWidget& tabs,
                                                       std::unique_ptr<AltitudeCorrectionsModel> model,
                                                       std::unique_ptr<AltitudeCorrectionsProxyModel> proxy,
                                                       const Widgets& widgets,
                                                       QuorlitexCore::ActiveSession& session, QWidget* parent)
    : QGroupBox(parent),
      session_slot([this] { refresh(); }),
      list_slot([this] { m_model->refresh(); }),
      m_tabs(tabs),
      m_model(std::move(model)),
      m_proxy(std::move(proxy)),
      m_w(widgets),
      m_session(session) {
  m_model->refresh();
  connect(m_w.altitude, &QComboBox::currentIndexChanged, this, [this](int row) { altitude_changed(row); });
  // altitude_changed() emits this model signal by hand, so a choice in the combo box reaches the
  // listeners of changed through this connection.
  connect(m_model.get(), &QAbstractItemModel::dataChanged, this, [this] { changed.emit(); });
  connect(m_w.altitude_button, &QToolButton::clicked, this, [this] { altitude_clicked(); });
  connect(m_w.tolerance, &QDoubleSpinBox::valueChanged, this, [this](double v) { tolerance_changed(v); });
  connect(m_w.tolerance_unit, &QPushButton::clicked, this, [this] { unit_clicked(); });
  connect(m_w.permanent_voltage, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { permanent_voltage_changed(v); });
  connect(m_w.groove, &QDoubleSpinBox::valueChanged, this, [this](double v) { groove_changed(v); });
  connect(m_w.groove_check, &QCheckBox::toggled, this, [this](bool on) { groove_check_toggled(on); });
  refresh();
}

// With another tab in front, or without a selected context, the widgets keep their earlier values
// until a later call gets past both checks.
void ContextAdjustmentsGroupBox::refresh() {
  if (m_tabs.currentIndex() != 2) return;
  // The cast is needed because selected_context() takes a mutable session. No write handle is open
  // here, so nothing may be changed through this session or the context found in it.
  QuorlitexCore::Session& session = const_cast<QuorlitexCore::Session&>(m_session.read());
  const Context* context = selected_context(session);
  if (!context) return;
  const bool standard = context->type() == Context::StandardTable;
  m_w.altitude_label->setVisible(standard);
  m_w.altitude->setVisible(standard);
  m_w.altitude_button->setVisible(standard);
  if (standard) {
    const int row = m_model->current_row();
    {
      // Unblocked, setCurrentIndex() would call altitude_changed() and apply the correction again
      // just for showing it. The model reports a source row while the combo box counts proxy rows,
      // hence the mapping.
      const QSignalBlocker blocker(m_w.altitude);
      m_w.altitude->setCurrentIndex(m_proxy->mapFromSource(m_model->index(row, 0)).row());
    }
    // Row 0 has no stored correction behind it: altitude_clicked() reads entry row - 1, so there
    // would be nothing to open.
    m_w.altitude_button->setEnabled(row != 0);
  }
  {
    // The spin box rounds to its two decimals, so a stored 0.126 appears as 0.13. With signals on,
    // tolerance_changed() would write the rounded value back into the context.
    const QSignalBlocker blocker(m_w.tolerance);
    m_w.tolerance->setValue(context->violation_tolerance().value);
  }
  // unit_clicked() reads this text back to learn the current unit, so both places must use the
  // same two strings.
  m_w.tolerance_unit->setText(context->violation_tolerance().interpretation == ViolationTolerance::Relative
                                  ? QStringLiteral("%")
                                  : QStringLiteral("mm"));
  m_w.groove_label->setVisible(standard);
  m_w.groove->setVisible(standard);
  m_w.groove_unit->setVisible(standard);
  m_w.groove_frame->setVisible(standard);
  if (standard) {
    const QSignalBlocker blocker(m_w.groove);
    m_w.groove->setValue(context->groove_width());
    const QSignalBlocker check_blocker(m_w.groove_check);
    m_w.groove_check->setChecked(context->reduce_groove_width());
  }
  const bool permanent = context->has_permanent_voltage_entity();
  m_w.permanent_voltage_label->setVisible(permanent);
  m_w.permanent_voltage->setVisible(permanent);
  if (!permanent) return;
  // The factor can be edited when the context has a standard table; otherwise the tooltip tells
  // the user what to do first. The empty string removes a tooltip left by an earlier refresh.
  const bool has_table = QuorlitexCore::has_standard_table(session, context->uid());
  m_w.permanent_voltage->setEnabled(has_table);
  m_w.permanent_voltage->setToolTip(has_table ? QString() : QStringLiteral("Choose a standard table"));
  const QSignalBlocker blocker(m_w.permanent_voltage);
  m_w.permanent_voltage->setValue(context->permanent_voltage_factor());
}

// The combo box's models hold the box's widgets' data: disconnect before they go.
ContextAdjustmentsGroupBox::~ContextAdjustmentsGroupBox() {
  // Members are destroyed before the QWidget base deletes its children, so the combo box outlives
  // both models. A late index change would otherwise run altitude_changed() on models that are
  // gone.
  m_w.altitude->disconnect(this);
  m_model->disconnect(this);
}

// Takes the combo box's row and maps it back to the model's. Row 0 and one row per stored
// correction are accepted: with 3 corrections, rows 0 to 3 pass and row 4 is dropped.
void ContextAdjustmentsGroupBox::altitude_changed(int proxy_row) {
  const int row = m_proxy->mapToSource(m_proxy->index(proxy_row, 0)).row();
  const QuorlitexCore::Session& session = m_session.read();
  const Context* context = session.resolve_selection(session.m_session_view.get_workflow_selection()).context;
  // A stale row (none, or beyond the stored corrections) is ignored.
  if (!context || row < 0 || row > static_cast<int>(m_model->corrections().size()) ||
      context->type() != Context::StandardTable) {
    return;
  }
  m_model->apply_row(row);
  // The invalid indexes name no particular cell; the emission serves to trigger changed through
  // the connection made in the constructor.
  Q_EMIT m_model->dataChanged(QModelIndex(), QModelIndex());
}

void ContextAdjustmentsGroupBox::altitude_clicked() {
  const int row = m_model->current_row();
  const auto& stored = m_model->corrections();
  // Stays default-constructed for row 0 or a row beyond the list. The has_rows() test below then
  // ends the click for a correction without rows, before the editor is asked for anything.
  KestElectrics::AltitudeCorrection correction;
  if (row > 0 && row <= static_cast<int>(stored.size())) correction = stored[static_cast<std::size_t>(row - 1)];
  // The session's own correction sits right after the library's: with 4 library rows, rows 1 to 4
  // come from the library and row 5 exists in the session alone.
  const bool session_only = row == m_model->library_rows() + 1;
  if (!correction.has_rows()) return;
  // Emitted before the write handle is opened, so the editor does not run inside an open edit. The
  // context is looked up afresh afterwards, since the selection may have changed in the meantime.
  const std::wstring name = correction_requested.emit(correction, session_only);
  if (name.empty()) return;
  QuorlitexCore::WritableSession w = m_session.write();
  Context* context = selected_context(*w);
  if (!context) return;
  // The new name goes onto a copy of the correction the context holds now, not onto the one sent
  // to the editor, so the context's own rows are kept.
  KestElectrics::AltitudeCorrection renamed = context->altitude_correction();
  renamed.set_name(name);
  context->set_altitude_correction(std::move(renamed));
  m_model->refresh();
}

// The value handlers announce the change while their handle is still open, so the reaction
// runs before the session's listeners; a handle the reaction opens nests inside this one.
void ContextAdjustmentsGroupBox::tolerance_changed(double value) {
  QuorlitexCore::WritableSession w = m_session.write();
  Context* context = selected_context(*w);
  if (!context) return;
  ViolationTolerance tolerance = context->violation_tolerance();
  tolerance.value = value;
  context->set_violation_tolerance(tolerance);
  // Has to follow the setter, because the path list is rebuilt from the session and must see the
  // new tolerance.
  QuorlitexCore::refresh_path_list(*w, m_session.read_options());
  changed.emit();
}

void ContextAdjustmentsGroupBox::unit_clicked() {
  // The direction comes from the button's text. The number itself is not converted: a tolerance of
  // 5 mm becomes 5 % and the other way round.
  const bool to_percent = m_w.tolerance_unit->text() == QStringLiteral("mm");
  m_w.tolerance_unit->setText(to_percent ? QStringLiteral("%") : QStringLiteral("mm"));
  {
    // This scope closes the handle before changed goes out, unlike the value handlers, so
    // listeners here find the edit finished.
    QuorlitexCore::WritableSession w = m_session.write();
    Context* context = selected_context(*w);
    if (!context) return;
    ViolationTolerance tolerance = context->violation_tolerance();
    tolerance.interpretation = to_percent ? ViolationTolerance::Relative : ViolationTolerance::Absolute;
    context->set_violation_tolerance(tolerance);
  }
  changed.emit();
}

void ContextAdjustmentsGroupBox::permanent_voltage_changed(double factor) {
  QuorlitexCore::WritableSession w = m_session.write();
  // The lookup is just a guard against a missing selection. The core function receives the whole
  // session and the options, and does the storing itself.
  if (!selected_context(*w)) return;
  QuorlitexCore::set_permanent_voltage_factor(*w, factor, m_session.read_options());
  changed.emit();
}

void ContextAdjustmentsGroupBox::groove_changed(double width) {
  QuorlitexCore::WritableSession w = m_session.write();
  Context* context = selected_context(*w);
  if (!context) return;
  context->set_groove_width(width);
  QuorlitexCore::refresh_path_list(*w, m_session.read_options());
  changed.emit();
}

void ContextAdjustmentsGroupBox::groove_check_toggled(bool on) {
  QuorlitexCore::WritableSession w = m_session.write();
  Context* context = selected_context(*w);
  if (!context) return;
  context->set_reduce_groove_width(on);
  changed.emit();
}

ContextAdjustmentsGroupBox* create_context_adjustments(
    QTabWidget& tabs, QuorlitexCore::ActiveSession& session,
    QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>& mediator, QtFactory& factory) {
  ContextAdjustmentsGroupBox::Widgets w{};
  // A fixed horizontal policy holds the label at its own width, leaving spare width in the grid to
  // the other columns.
  const auto fixed_label = [](const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
    return label;
  };
  auto model = std::make_unique<AltitudeCorrectionsModel>(session, mediator);
  auto proxy = std::make_unique<AltitudeCorrectionsProxyModel>();
  // The proxy and the combo box keep plain pointers to these objects. They stay valid when the
  // unique_ptrs are moved into the box below, because a move hands over ownership without
  // relocating the object.
  proxy->set_source(model.get());
  w.altitude_label = fixed_label("Altitude Correction:");
  w.altitude = factory.CreateComboBox(proxy.get(), ComboBoxType::StrongSelection);
  w.altitude_button =
      factory.CreateToolButton(factory.images().icon(QStringLiteral("menu_altitude")), ToolButtonType::OnBrightBackground);
  w.tolerance_label = fixed_label("Violation Tolerance:");
  w.tolerance = factory.CreateLocaleDoubleSpinBox(0, 1000, 2);
  w.tolerance_unit = new QPushButton(QStringLiteral("mm"));
  w.tolerance_unit->setProperty("DesignGuideline", QStringLiteral("Narrow"));
  // Sized for "mm" plus 8 pixels, so the button keeps its width when its text switches between the
  // two units.
  w.tolerance_unit->setFixedWidth(QFontMetrics(w.tolerance_unit->font()).horizontalAdvance("mm") + 8);
  w.permanent_voltage_label = fixed_label("Permanent Voltage:");
  w.permanent_voltage = factory.CreateLocaleDoubleSpinBox(0, 10, 2);
  w.groove_label = new QLabel(QStringLiteral("Groove Width:"));
  w.groove = factory.CreateLocaleDoubleSpinBox(0, 1000, 2);
  w.groove_unit = fixed_label("mm");
  w.groove_frame = new QFrame;
  w.groove_frame->setContentsMargins(0, 0, 0, 0);
  // Given the frame as its parent, the layout makes the check box and the info label children of
  // the frame. That is why refresh() can hide both by hiding groove_frame.
  auto* groove_layout = new QHBoxLayout(w.groove_frame);
  groove_layout->setContentsMargins(0, 0, 0, 0);
  groove_layout->setSpacing(2);
  w.groove_check = new QCheckBox(QStringLiteral("Clearance dependent Groove Width "));
  groove_layout->addWidget(w.groove_check);
  groove_layout->addWidget(factory.CreateInfoLabel(QStringLiteral(
      "<qt>If the associated clearance requirement is less than 3mm, the groove width is one-third of the "
      "clearance (UL 840 or IEC 60664).</qt>")));
  groove_layout->addStretch();

  auto* grid = new QGridLayout;
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setSpacing(6);
  grid->addWidget(w.altitude_label, 0, 0);
  grid->addWidget(w.altitude, 0, 1);
  grid->addWidget(w.altitude_button, 0, 2);
  grid->addWidget(w.tolerance_label, 1, 0);
  grid->addWidget(w.tolerance, 1, 1);
  grid->addWidget(w.tolerance_unit, 1, 2);
  grid->addWidget(w.permanent_voltage_label, 2, 0);
  grid->addWidget(w.permanent_voltage, 2, 1);
  grid->addWidget(w.groove_label, 3, 0);
  grid->addWidget(w.groove, 3, 1);
  grid->addWidget(w.groove_unit, 3, 2);
  grid->addWidget(w.groove_frame, 4, 0, 1, 3);

  auto* box = new ContextAdjustmentsGroupBox(tabs, std::move(model), std::move(proxy), w, session);
  box->setTitle(QStringLiteral("Adjustments"));
  box->setProperty("hasTitle", true);
  // Setting the layout makes the box the parent of the widgets placed in the grid. The box itself
  // has no parent yet, so the caller must put it into a window or delete it.
  box->setLayout(grid);
  mediator.changed.connect(box->list_slot);
  session.changed.connect(box->session_slot);
  // This build shows these settings without letting them be edited here.
  w.altitude->setEnabled(false);
  // Read-only stops typing and stepping by the user while setValue() still works, so refresh()
  // goes on updating both spin boxes.
  w.tolerance->setReadOnly(true);
  w.groove->setReadOnly(true);
  w.tolerance_unit->setEnabled(false);
  set_widget_interactive(w.groove_check, true);
  return box;
}

}  // namespace quorlitex
