/*
 * Provides three rows, for context, standard table and source, each joining a combo box to a list
 * model and the session. A choice in the combo box goes to the model; a session change comes back
 * through session_slot to refresh, which sets the combo box with its signals blocked so that the
 * choice is not applied again. The context and source rows refresh only while the analysis tab is
 * current. The create functions at the end build the widgets, hand the model to the selector and
 * connect the slot last.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextSelectors.h"

#include <QColor>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>

#include <stdexcept>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigLists.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesHelpers.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "foundation/events/ScopeGuard.h"

namespace quorlitex {

namespace {
// Counted from zero, so it has to follow any reordering of the tabs.
constexpr int analysis_tab = 2;

KestUtil::Color checked_color(KestUtil::Color color) {
  for (float c : {color.r, color.g, color.b}) {
    // The margin lets rounding errors through, and the negated test also rejects NaN, for which
    // both comparisons are false. Values are not clamped: 1.0005 is returned as it is.
    if (!(c >= -0.001f && c <= 1.001f)) throw std::invalid_argument("color component not in range [0.0f, 1.0f]");
  }
  color.a = 1.0f;
  return color;
}
}  // namespace

// --- context row ---

ContextSelector::ContextSelector(QTabWidget* tabs, std::unique_ptr<AvailableContextsModel> model,
                                 QToolButton* previous, QComboBox* combo, QToolButton* next)
    : session_slot([this] { refresh(); }),
      m_tabs(tabs),
      m_model(std::move(model)),
      m_previous(previous),
      m_combo(combo),
      m_next(next) {
  // A hidden arrow keeps its space, so the combo box does not move when refresh hides one at
  // either end of the list.
  for (QToolButton* b : {m_previous, m_next}) {
    QSizePolicy policy = b->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    b->setSizePolicy(policy);
  }
  connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int row) { m_model->select_context_row(row); });
  connect(m_previous, &QToolButton::clicked, this, [this] {
    const int index = m_combo->currentIndex();
    // Stops at the first row: 3 goes to 2, while 0 and -1 (nothing selected) both give 0.
    m_combo->setCurrentIndex(index <= 0 ? 0 : index - 1);
  });
  connect(m_next, &QToolButton::clicked, this, [this] {
    const int index = m_combo->currentIndex();
    const int count = m_model->rowCount();
    // Stops at the last row: with 4 rows, 3 stays 3. An empty list gives -1, which leaves the
    // combo box without a selection.
    m_combo->setCurrentIndex(index + 1 >= count ? count - 1 : index + 1);
  });
}

// Adds the import button to the other constructor's wiring. A selector built by that one has no
// ConfigIO, and fill_import_menu then leaves the menu empty.
ContextSelector::ContextSelector(QTabWidget* tabs, std::unique_ptr<AvailableContextsModel> model,
                                 QToolButton* previous, QComboBox* combo, QToolButton* import, QToolButton* next,
                                 std::unique_ptr<ConfigIO> config_io)
    : ContextSelector(tabs, std::move(model), previous, combo, next) {
  m_import = import;
  m_config_io = std::move(config_io);
  connect(m_import, &QToolButton::clicked, this, [this] { import_clicked(); });
}

// The combo box shows the model: disconnect before the model goes.
ContextSelector::~ContextSelector() { m_combo->disconnect(this); }

void ContextSelector::fill_import_menu(QMenu& menu) {
  if (!m_config_io) return;
  // Row 0 offers the MCAD rule sets and the other rows the ECAD ones.
  if (m_combo->currentIndex() != 0) {
    m_config_io->fill_ecad_rule_set_menu(menu);
  } else {
    m_config_io->fill_mcad_rule_set_menu(menu);
  }
}

void ContextSelector::import_clicked() {
  QMenu menu;
  fill_import_menu(menu);
  // exec returns only once the menu is closed, so the menu can live on the stack.
  menu.exec(QCursor::pos());
}

// Behind another tab the row keeps its old state until a refresh arrives with the analysis tab in
// front.
void ContextSelector::refresh() {
  if (!m_tabs || m_tabs->currentIndex() != analysis_tab) return;
  {
    const QSignalBlocker blocker(m_combo);
    m_combo->setCurrentIndex(m_model->current_context_row());
  }
  const int index = m_combo->currentIndex();
  // Each arrow disappears where it has nowhere to go: of 4 rows, row 0 hides the previous arrow
  // and row 3 the next one.
  m_previous->setVisible(index != 0);
  m_next->setVisible(m_model->rowCount() != index + 1);
}

// --- standard-table row ---

StandardTableSelector::StandardTableSelector(std::unique_ptr<AppliedStandardTablesModel> model, QComboBox* combo,
                                             QToolButton* editor)
    : session_slot([this] { refresh(); }), m_model(std::move(model)), m_combo(combo), m_editor(editor) {
  // Set before the signal is connected, so showing the current table does not apply it again.
  m_combo->setCurrentIndex(m_model->current_table_index().row());
  connect(m_combo, &QComboBox::currentIndexChanged, this,
          [this](int row) { m_model->apply_table(m_model->index(row, 0)); });
  connect(m_editor, &QToolButton::clicked, this, [this] { editor_requested.emit(); });
}

// The model member is destroyed before the combo box, which must by then no longer reach the
// lambda that uses it.
StandardTableSelector::~StandardTableSelector() { m_combo->disconnect(this); }

void StandardTableSelector::refresh() {
  // Blocked before reset_layout, since a layout change can itself move the combo box's index and
  // so apply a table. The guard restores the earlier blocking state on every way out, including an
  // exception.
  const bool was_blocked = m_combo->blockSignals(true);
  const KestUtil::ScopeGuard restore([&] { m_combo->blockSignals(was_blocked); });
  m_model->reset_layout();
  const int row = m_model->current_table_index().row();
  m_combo->setCurrentIndex(row);
  // Row 0 has no table to edit, so the editor button is off there.
  m_editor->setEnabled(row != 0);
}

// --- source row ---

SourceSelector::SourceSelector(QTabWidget* tabs, std::unique_ptr<AvailableSourcesModel> model, QFrame* swatch,
                               QComboBox* combo, const QuorlitexCore::OptionsAccess& options, std::uint64_t order)
    : session_slot([this] { refresh(); }, order),
      m_tabs(tabs),
      m_model(std::move(model)),
      m_swatch(swatch),
      m_combo(combo),
      m_options(options),
      m_color(checked_color(options.get_source_color())) {
  connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int row) {
    // A cleared combo box reports -1, which the cast to unsigned would turn into a huge row
    // number.
    if (row < 0) return;
    m_model->select_source_row(static_cast<unsigned>(row));
    // Sent after the selection, because the id is read back from the model.
    source_changed.emit(m_model->current_source_id());
  });
  // Needed here because refresh restyles only when the colour differs from m_color, which already
  // holds the current one.
  update_style();
}

SourceSelector::~SourceSelector() { m_combo->disconnect(this); }

void SourceSelector::update_style() {
  setStyleSheet(QStringLiteral(
      "QGroupBox {border-radius: 0;border-left-width: 0;border-right-width: 0;border-bottom-width: 0;}"));
  // The casts cut off the fraction, so 0.5 gives 127. They also absorb the margin of
  // checked_color: 1.001 gives 255 and -0.001 gives 0.
  const QColor color(static_cast<int>(m_color.r * 255), static_cast<int>(m_color.g * 255),
                     static_cast<int>(m_color.b * 255), 255);
  m_swatch->setStyleSheet(QStringLiteral("background-color:") + color.name() +
                          QStringLiteral(";border-right: 1px solid rgb(200, 200, 200);"));
}

void SourceSelector::refresh() {
  if (!m_tabs || m_tabs->currentIndex() != analysis_tab) return;
  const int row = m_model->current_source_row();
  {
    const QSignalBlocker blocker(m_combo);
    m_combo->setCurrentIndex(row);
  }
  const QModelIndex index = m_model->index(row, 0);
  const QVariant foreground = m_model->data(index, Qt::ForegroundRole);
  // Without a foreground the sheet is empty, which removes the colour left by an earlier source.
  const QString sheet =
      foreground.isValid() ? QStringLiteral("QComboBox { color: ") + foreground.toString() + QStringLiteral(" }")
                           : QString();
  // Setting a style sheet makes Qt restyle the widget even when the text is the same, so equal
  // sheets are skipped.
  if (sheet != m_combo->styleSheet()) m_combo->setStyleSheet(sheet);
  m_combo->setToolTip(m_model->data(index, Qt::ToolTipRole).toString());
  // A component out of range throws std::invalid_argument from here, before m_color or the swatch
  // changes.
  const KestUtil::Color color = checked_color(m_options.get_source_color());
  if (color != m_color) {
    m_color = color;
    update_style();
  }
}

// --- the rows as the panel builds them ---

namespace {
// Fixed in width, so that spare room in the row goes to the combo box.
QLabel* fixed_label(const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text));
  label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
  return label;
}

QToolButton* arrow(QtFactory& factory, const char* icon) {
  QToolButton* b = factory.CreateToolButton(factory.images().icon(QString::fromUtf8(icon)), ToolButtonType::Primary);
  b->setIconSize(QSize(12, 12));
  return b;
}
}  // namespace

ContextSelector* create_context_selector(QTabWidget& tabs, QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                         FileDialog* file_dialog, QBoxLayout* into) {
  auto model = std::make_unique<ConfigTabContextsModel>(session);
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  QToolButton* previous = arrow(factory, "arrow_left_white");
  // The combo box takes the plain pointer before the model moves into the selector; moving the
  // unique_ptr leaves the model's address unchanged.
  QComboBox* combo = factory.CreateComboBox(model.get(), ComboBoxType::StrongSelection);
  QToolButton* import =
      factory.CreateToolButton(factory.images().icon(QStringLiteral("metaimport")), ToolButtonType::OnBrightBackground);
  QToolButton* next = arrow(factory, "arrow_right_white");
  layout->addWidget(previous);
  layout->addWidget(fixed_label("Context:"));
  layout->addWidget(combo);
  layout->addWidget(import);
  layout->addWidget(next);
  // Without a file dialog the selector still gets a ConfigIOImpl, a default-constructed one, so
  // m_config_io is not null.
  auto* selector = new ContextSelector(&tabs, std::move(model), previous, combo, import, next,
                                       file_dialog ? std::make_unique<ConfigIOImpl>(session, factory, *file_dialog)
                                                   : std::make_unique<ConfigIOImpl>());
  selector->setContentsMargins(0, 0, 0, 0);
  // With no layout given the selector has no parent yet, and the caller has to place or delete it.
  if (into) into->addWidget(selector);
  // Setting the layout makes the selector the parent of the widgets in it, which then live and die
  // with it.
  selector->setLayout(layout);
  session.changed.connect(selector->session_slot);
  import->hide();
  return selector;
}

StandardTableSelector* create_standard_table_selector(QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                                      QBoxLayout* into) {
  auto model = std::make_unique<AppliedStandardTablesModel>(session);
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  QComboBox* combo = factory.CreateComboBox(model.get(), ComboBoxType::StrongSelection);
  QToolButton* editor = factory.CreateToolButton(factory.images().icon(QStringLiteral("menu_standardtable")),
                                                 ToolButtonType::OnBrightBackground);
  layout->addWidget(fixed_label("Applied:"));
  layout->addWidget(combo);
  layout->addWidget(editor);
  auto* selector = new StandardTableSelector(std::move(model), combo, editor);
  selector->setContentsMargins(0, 0, 0, 0);
  if (into) into->addWidget(selector);
  selector->setLayout(layout);
  session.changed.connect(selector->session_slot);
  // refresh does not enable it again, so the row only displays the applied table and changes are
  // left to the editor button.
  combo->setEnabled(false);
  return selector;
}

SourceSelector* create_source_selector(QTabWidget& tabs, QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                       std::uint64_t order, QBoxLayout* into) {
  auto model = std::make_unique<AvailableSourcesModel>(session, factory.images());
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  // No gap or margin here, so the swatch sits flush against the row's edge; the inner layout
  // brings the padding for label and combo box.
  layout->setSpacing(0);
  QFrame* swatch = factory.CreateFrame();
  swatch->setFixedWidth(16);
  swatch->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QHBoxLayout;
  inner->setContentsMargins(6, 6, 6, 6);
  inner->setSpacing(6);
  auto* label = new QLabel(QStringLiteral("Source:"));
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QComboBox* combo = factory.CreateComboBox(model.get(), ComboBoxType::IgnoreWidth);
  inner->addWidget(label);
  inner->addWidget(combo);
  layout->addWidget(swatch);
  layout->addLayout(inner);
  // The order is passed on to the selector's session slot, which the other two rows create without
  // one.
  auto* selector = new SourceSelector(&tabs, std::move(model), swatch, combo, session.read_options(), order);
  if (into) into->addWidget(selector);
  selector->setLayout(layout);
  session.changed.connect(selector->session_slot);
  return selector;
}

}  // namespace quorlitex
