/*
 * Builds the configuration side panel from the page downwards and wires its widgets to the signals
 * of one ConfigUI object, which the caller receives and owns. Requests and edits travel from the
 * widgets out through that object, while selection and altitude correction updates come in through
 * it; session changes reach the rules view and the GALOP frame directly. During create the
 * builders find the object through m_config_ui, so they must not run outside it. Destroying the
 * object empties the page again, which has to happen before another panel is created.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigUI.h"

#include <QBoxLayout>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSpacerItem>
#include <QTabWidget>

#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ComputeFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextAdjustments.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesHelpers.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesMenu.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesPromptQT.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesView.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextSelectors.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/HierarchicalHeaderView.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DeferredRestyle.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "electrics/src/Configurations/Config.h"
#include "foundation/events/ScopeGuard.h"

namespace quorlitex {

namespace {
// The source row refreshes after the rules view on the same notification.
constexpr std::uint64_t source_order = ~std::uint64_t{0};
// One below source_order: 2^64 - 2 against 2^64 - 1. The pair must keep this relation for the
// rules view to refresh first, and both sit at the top of the range.
constexpr std::uint64_t rules_view_order = ~std::uint64_t{0} - 1;

// The same margin goes on all four sides. The layout has no parent yet, so the caller must install
// it in a widget or another layout, or it leaks.
QVBoxLayout* vbox(int margins, int spacing) {
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(margins, margins, margins, margins);
  layout->setSpacing(spacing);
  return layout;
}

QHBoxLayout* hbox(int margins, int spacing) {
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(margins, margins, margins, margins);
  layout->setSpacing(spacing);
  return layout;
}
}  // namespace

// The page becomes the QObject parent although create also hands out a unique_ptr. The owner must
// therefore let go before the page is destroyed, or the object would be deleted twice.
ConfigUI::ConfigUI(QWidget* analysis_page, QBoxLayout* top_layout) : QObject(analysis_page), m_top_layout(top_layout) {}

// The widgets go first because deleting a Qt layout does not delete the widgets it manages.
// Deleting the layout then leaves the page without one, so the next create can install its own.
ConfigUI::~ConfigUI() {
  clear_layout(m_top_layout);
  delete m_top_layout;
}

// Stores references alone, so the tabs, page, session and the other services must outlive the
// factory.
ConfigUIFactory::ConfigUIFactory(QTabWidget& tabs, QWidget& analysis_page, QtFactory& factory,
                                 const QtResources& resources,
                                 QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>& mediator,
                                 QuorlitexCore::ActiveSession& session, FileDialog& file_dialog)
    : m_mediator(mediator),
      m_tabs(tabs),
      m_page(analysis_page),
      m_factory(factory),
      m_resources(resources),
      m_session(session),
      m_file_dialog(file_dialog) {}

// Each frame is put in its place before its content is built, and the signals are connected along
// the way. The order of the addWidget calls is the order on screen: selector, context frame,
// compute frame.
std::unique_ptr<ConfigUI> ConfigUIFactory::create() {
  // Restyled once, when the panel stands in the page.
  const DeferredRestyle restyle;
  QVBoxLayout* top = vbox(8, 6);
  // Qt refuses a second layout on a widget that already has one, so the previous panel's layout
  // must have been deleted by now.
  m_page.setLayout(top);
  auto ui = std::make_unique<ConfigUI>(&m_page, top);
  m_config_ui = ui.get();
  // Clears the pointer on every way out, including an exception from a builder, so building()
  // cannot return a finished or destroyed panel.
  const KestUtil::ScopeGuard reset([this] { m_config_ui = nullptr; });

  // Placed from the page down, each frame before it is filled.
  QFrame* frame = m_factory.CreateFrame();
  QVBoxLayout* frame_layout = vbox(0, 6);
  frame->setLayout(frame_layout);
  top->addWidget(frame);
  // The file dialog is passed on so that the import entries are enabled.
  ConfigSelector* selector = create_config_selector(m_session, m_factory, &m_file_dialog);
  // Switching, adding or removing a configuration is a configuration change.
  selector->changed.connect(ui->config_changed);
  frame_layout->addWidget(selector);
  build_context_frame(*frame_layout);

  ComputeFrame* compute = create_compute_frame(m_session, m_factory.parent_widget());
  compute->compute.connect(ui->compute_requested);
  top->addWidget(compute);
  // The compute frame stays hidden here, but its signal is already connected and works as soon as
  // the frame is shown.
  compute->setVisible(false);
  return ui;
}

// Picks the container by the number of contexts. Two or more give a group box with margin 6 and a
// context selector on top; one context, or no configuration at all, gives a plain frame with
// margin 0. A later change in that number takes a new panel to show.
QWidget* ConfigUIFactory::build_context_frame(QBoxLayout& into) {
  const QuorlitexCore::Session& session = m_session.read();
  const KestElectrics::Config* config =
      session.resolve_selection(session.m_session_view.get_workflow_selection()).config;
  // The number of contexts decides once, here, whether the panel has a context row.
  const bool with_context_row = config && config->contexts().size() >= 2;
  QWidget* context_frame = nullptr;
  QVBoxLayout* layout = nullptr;
  if (with_context_row) {
    context_frame = m_factory.CreateGroupBox(QString(), true);
    layout = vbox(6, 6);
  } else {
    context_frame = m_factory.CreateFrame();
    layout = vbox(0, 6);
  }
  context_frame->setLayout(layout);
  into.addWidget(context_frame);
  // Comes before the rules box so that the selector stands above it in the shared layout.
  if (with_context_row) create_context_selector(m_tabs, m_session, m_factory, &m_file_dialog, layout);
  build_rules_box(*layout);
  // The adjustments talk both ways: requests and changes leave through the panel's signals, and
  // altitude_corrections_changed comes back in to the list. The correction request returns a
  // string, so it depends on the panel's signal having its slot by the time it is used.
  ContextAdjustmentsGroupBox* adjustments = create_context_adjustments(m_tabs, m_session, m_mediator, m_factory);
  adjustments->correction_requested.connect(m_config_ui->altitude_correction_requested);
  adjustments->changed.connect(m_config_ui->config_changed);
  m_config_ui->altitude_corrections_changed.connect(adjustments->list_slot);
  layout->addWidget(adjustments);
  return context_frame;
}

// Stacks the standard tables, the source row, the rules view and the GALOP frame without gaps. The
// two selectors are given the layout, while the view is added by this method.
QWidget* ConfigUIFactory::build_rules_box(QBoxLayout& into) {
  QGroupBox* box = m_factory.CreateGroupBox(QString(), false);
  QVBoxLayout* layout = vbox(0, 0);
  box->setLayout(layout);
  into.addWidget(box);
  StandardTableSelector* tables = create_standard_table_selector(m_session, m_factory, layout);
  tables->editor_requested.connect(m_config_ui->standard_tables_requested);
  // The order value places this row's refresh behind that of the rules view, which is built below
  // with rules_view_order.
  SourceSelector* source = create_source_selector(m_tabs, m_session, m_factory, source_order, layout);
  source->source_changed.connect(m_config_ui->source_changed);
  layout->addWidget(build_rules_view());
  build_galop_frame(*layout);
  return box;
}

// The proxy, the spin box factory and the menu all refer to the model, so it is made first. The
// view then takes ownership of the parts, which keeps the model alive along with its users.
QWidget* ConfigUIFactory::build_rules_view() {
  auto model = std::make_unique<ContextDistanceRulesModel>(m_session, m_resources);
  auto proxy = std::make_unique<ContextDistanceRulesProxyModel>(*model);
  auto spin_boxes = std::make_unique<ContextDistanceRulesSpinBoxFactory>(*model, m_factory);
  auto delegate = std::make_unique<ContextDistanceRulesItemDelegate>(m_resources, std::move(spin_boxes));
  auto prompt = std::make_unique<ContextDistanceRulesPromptQT>(m_factory);
  auto menu = std::make_unique<ContextDistanceRulesMenuImpl>(std::make_unique<QMenu>(), *model, std::move(prompt));
  // Ownership moves but the objects stay where they are on the heap, so the references to the
  // model taken above remain valid.
  auto* view = new ContextDistanceRulesTreeView(std::move(model), std::move(proxy), std::move(delegate),
                                                std::make_unique<HierarchicalHeaderViewFactory>(), std::move(menu),
                                                rules_view_order);
  // Made without a parent: a widget with a style sheet of its own is polished whole on every
  // move, so it moves once, into the rules box.
  m_factory.register_widget(view);
  view->setStyleSheet(QStringLiteral(
      "QTreeView {border-left-width: 0;border-right-width: 0;border-bottom-width: 0;border-bottom-right-radius: "
      "5px;border-bottom-left-radius: 5px;}"));
  // Selection runs in both directions: rows picked in the view go out as a request, and a
  // selection made elsewhere comes in through view_selection_changed.
  view->entities_selected.connect(m_config_ui->select_entities_requested);
  m_config_ui->view_selection_changed.connect(view->select_entities_slot);
  view->rules_changed.connect(m_config_ui->config_changed);
  m_session.changed.connect(view->refresh_slot);
  return view;
}

// Lays out a title line above a line with the two distance boxes. The labels and boxes have no
// parent while the lines are assembled; they get one when the grid is installed in the frame.
QWidget* ConfigUIFactory::build_galop_frame(QBoxLayout& into) {
  QHBoxLayout* title = hbox(0, 2);
  title->addWidget(m_factory.CreateIconLabel(QStringLiteral("galop_tag")), 1);
  title->addWidget(m_factory.CreateLabelWithInfo(
                       QStringLiteral("Maximum Distance for GALOP"),
                       QStringLiteral("Upper bound used for GALOP (Get-At-Least-One-Path) computation.\nThe "
                                      "computation stops when the first path is found.")),
                   1);
  title->addItem(new QSpacerItem(3, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));

  QHBoxLayout* values = hbox(0, 2);
  QDoubleSpinBox* clearance = m_factory.CreateLocaleDoubleSpinBox(0.01, 1000, 2);
  QDoubleSpinBox* creepage = m_factory.CreateLocaleDoubleSpinBox(0.01, 1000, 2);
  values->addWidget(new QLabel(QStringLiteral("Clearance") + QStringLiteral(": ")));
  values->addWidget(clearance);
  values->addWidget(new QLabel(QStringLiteral(" mm")));
  values->addItem(new QSpacerItem(10, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
  values->addWidget(new QLabel(QStringLiteral("Creepage") + QStringLiteral(": ")));
  values->addWidget(creepage);
  values->addWidget(new QLabel(QStringLiteral(" mm")));

  auto* grid = new QGridLayout;
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setSpacing(6);
  grid->addLayout(title, 0, 0, Qt::AlignLeft);
  // The value line spans four columns while the title takes just the first.
  grid->addLayout(values, 1, 0, 1, 4);
  // The frame is given both spin boxes before they are in its layout, so its constructor cannot
  // count on them being its children.
  auto* galop = new GalopFrame(clearance, creepage, m_session);
  into.addWidget(galop);
  // This makes the widgets of both nested lines children of the frame, which is already in its
  // final place.
  galop->setLayout(grid);
  galop->setContentsMargins(0, 0, 0, 0);
  galop->galop_distance_changed.connect(m_config_ui->config_changed);
  m_session.changed.connect(galop->refresh_slot);
  // Both boxes start out disabled; the frame and its connections are in place by then.
  clearance->setEnabled(false);
  creepage->setEnabled(false);
  return galop;
}

}  // namespace quorlitex
