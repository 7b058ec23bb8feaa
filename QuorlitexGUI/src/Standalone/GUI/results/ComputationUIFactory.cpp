/*
 * Builds the page of the results tab: it makes the controls, nests them in frames and group boxes,
 * and connects them to the session and to a new ComputationUI, the hub it returns. create() runs
 * the other functions and sets the order, in which the larger frames are placed in the page first
 * and get their layouts afterwards. Session changes reach the frames through their listener slots,
 * while user actions go out through signals of the hub. The callbacks update_view and
 * reset_selection are copied while the page is built, so they have to be set before create() is
 * called.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUIFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsExportImpl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/FilterComboBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DeferredRestyle.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DesignGuideline.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/AltitudeCorrectionFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/MinimizeResultsTabEventFilter.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathCommentsFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFeaturesFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterStateFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathViews.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabConfigSelector.h"

namespace quorlitex {

namespace {

using LM = LayoutMargins;
using LS = LayoutSpacing;

// Gives a widget made with plain new the factory's parent widget, no margins and a registration
// with the factory. It comes back under its own type, so the call can wrap the new expression.
template <class W>
W* adopt(QtFactory& factory, W* widget) {
  widget->setParent(factory.parent_widget());
  widget->setContentsMargins(0, 0, 0, 0);
  factory.register_widget(widget);
  return widget;
}

// The list behind its proxy: a case-insensitive wildcard search on the display text, and every
// change of the list's check marks passed on to the box over the proxy, also for rows the
// search hides.
template <class List>
FilterProxy<List> make_filter_proxy(std::unique_ptr<List> list) {
  List* source = list.get();
  auto proxy = std::make_unique<ResultsTabFilterProxyModel<List>>(std::move(list));
  proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
  proxy->setFilterRole(Qt::DisplayRole);
  proxy->setFilterKeyColumn(0);
  QSortFilterProxyModel* target = proxy.get();
  // A QSortFilterProxyModel passes dataChanged on only for rows that its filter lets through. This
  // extra signal carries invalid indices, so a listener learns that something changed and with
  // which roles, but not where. source is the context object, so the connection ends with the
  // model.
  QObject::connect(source, &QAbstractItemModel::dataChanged, source,
                   [target](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                     Q_EMIT target->dataChanged(QModelIndex(), QModelIndex(), roles);
                   });
  return proxy;
}

}  // namespace

// setLayout makes the widgets in the layout children of the frame. Until this runs they have no
// place in the page, so an Unfilled has to be filled once, after its frame is placed.
template <class Frame>
void ComputationUIFactory::Unfilled<Frame>::fill() const {
  frame->setLayout(layout);
}

ComputationUIFactory::ComputationUIFactory(const ResultsTabWidgets& widgets, QtFactory& factory,
                                           const QtResources& resources, QuorlitexCore::ActiveSession& session,
                                           std::shared_ptr<KestUtil::ProgressObserverFactory> progress,
                                           FileDialog& file_dialog)
    : m_widgets(widgets),
      m_factory(factory),
      m_resources(resources),
      m_session(session),
      m_progress(std::move(progress)),
      m_file_dialog(file_dialog) {}

std::unique_ptr<ComputationUI> ComputationUIFactory::create() {
  // Restyled once, when the panel stands in the page.
  const DeferredRestyle restyle;
  QVBoxLayout* main = m_factory.CreateVBoxLayout(LM::Wide, LS::Normal);
  // A widget accepts a layout only while it has none, so the page must be bare here. An earlier
  // hub has to be destroyed first: its destructor deletes the layout it took over.
  m_widgets.page->setLayout(main);
  auto hub = std::make_unique<ComputationUI>(main);
  main->addWidget(create_config_selector(), 0);

  // The frames around the filters and the paths are placed from the page down, each before
  // it is filled: a subtree moved into a new parent is restyled whole, so the widgets move
  // once, into their final place, instead of once for every frame around them. The filter
  // frame's controls are made in it once it stands there and do not move at all.
  PathFilterFrame* filter_frame = create_path_filter_frame(*hub);
  // The state frame calls back into filter_frame, so that one has to exist first. It is still
  // empty here; its controls come with fill_path_filter_frame below.
  PathFilterStateFrame* state =
      create_path_filter_state_frame(*hub, [filter_frame] { filter_frame->reset_filter_visibility(); });
  const Unfilled<PathsListFrame> paths = create_paths_list_frame(*hub);
  CollapsableGroupBox* filters_box = m_factory.CreateCollapsableGroupBox(QStringLiteral("Path Filters"), *filter_frame);
  auto* overview = new ViolationsOverviewGroupBox(state, filters_box, paths.frame);
  m_factory.register_widget(overview);
  // From here the boxes are nested from the outside in: the page holds outer, outer holds
  // overview, overview holds state above inner, and inner holds the filters box above the paths
  // frame. The two frames still to be filled thus stand in the page before their widgets come.
  QFrame* outer = m_factory.CreateFrame();
  QVBoxLayout* outer_layout = m_factory.CreateVBoxLayout(LM::None, LS::Normal);
  outer->setLayout(outer_layout);
  // The page shares its height by stretch: 60 here, 45 for the comments and 30 for the path views,
  // with 0 for the selector and the visualization. Of 1350 pixels to share, these three would get
  // 600, 450 and 300, as far as their height limits allow. Folding the comments turns their 45
  // into 0 and leaves 60 against 30.
  main->addWidget(outer, 60);
  outer_layout->addWidget(overview);
  QFrame* inner = m_factory.CreateFrame();
  inner->setMinimumHeight(85);
  QVBoxLayout* overview_layout = m_factory.CreateVBoxLayout(LM::None, LS::None);
  overview->setLayout(overview_layout);
  overview_layout->addWidget(state);
  overview_layout->addWidget(inner);
  QVBoxLayout* inner_layout = m_factory.CreateVBoxLayout(LM::Normal, LS::Small);
  inner->setLayout(inner_layout);
  inner_layout->addWidget(filters_box);
  inner_layout->addWidget(paths.frame);
  // Has to wait until filter_frame stands in the page: the Tab order set at the end of the
  // function is built on the focus chain of the window around the frame.
  fill_path_filter_frame(*filter_frame, *hub);
  paths.fill();

  // The callback puts the box in the page halfway through the function, before the frame inside it
  // gets its layout. The three calls run in page order from top to bottom, since addWidget
  // appends.
  QGroupBox* comments = create_comments_frame(*hub, [main](QWidget* box) { main->addWidget(box, 45); });
  QGroupBox* visualization = create_visualization_frame(*hub, [main](QWidget* box) { main->addWidget(box, 0); });
  QGroupBox* views = create_path_views_frame(*hub, [main](QWidget* box) { main->addWidget(box, 30); });

  QTabWidget* tabs = m_widgets.tabs;
  QDockWidget* dock = m_widgets.dock;
  // Puts the tab bar on the right edge and turns the dock's title bar upright when minimised, and
  // sets both back otherwise. The pointers are captured by value because the function is used
  // after create() has returned. setFlag changes one feature and keeps the dock's others.
  const auto set_side = [tabs, dock](bool minimised) {
    if (tabs) tabs->setTabPosition(minimised ? QTabWidget::East : QTabWidget::North);
    if (dock) {
      QDockWidget::DockWidgetFeatures f = dock->features();
      f.setFlag(QDockWidget::DockWidgetVerticalTitleBar, minimised);
      dock->setFeatures(f);
    }
  };
  // The casts hold because the three functions return, as a QGroupBox, a box made by
  // CreateCollapsableGroupBox. If one of them returned another kind of box, its cast would become
  // invalid without a compile error.
  auto* filter = new MinimizeResultsTabEventFilter(
      main, m_widgets.page, tabs, set_side, [set_side] { set_side(false); },
      {filters_box, static_cast<CollapsableGroupBox*>(visualization), static_cast<CollapsableGroupBox*>(comments),
       static_cast<CollapsableGroupBox*>(views)});
  if (tabs) tabs->installEventFilter(filter);
  // Completes the route of an overwrite request: from the tree's delegate to the factory's
  // overwrite_path_view, tied in create_path_views_frame, and from there to the hub.
  overwrite_path_view.connect(hub->path_view_overwritten);
  return hub;
}

PathFilterFrame* ComputationUIFactory::create_path_filter_frame(ComputationUI& hub) const {
  QuorlitexCore::ActiveSession& session = m_session;
  // Wraps a copy of update_view as it is now. The copy may be empty, and the wrapper lets the
  // models call it without a check; an update_view set later does not reach them.
  const std::function<void()> refresh_view = [callback = update_view] {
    if (callback) callback();
  };
  // Sources and targets also get the view update, and components a signal of the hub; the other
  // lists work on the session alone.
  PathFilterProxies p;
  p.contexts = make_filter_proxy(std::make_unique<ResultsTabContextsModel>(session));
  p.violations = make_filter_proxy(std::make_unique<ResultsTabViolationModel>(session));
  p.user_tags = make_filter_proxy(std::make_unique<ResultsTabUserTagModel>(session));
  p.path_ids = make_filter_proxy(std::make_unique<ResultsTabPathIDModel>(session));
  p.similarity = make_filter_proxy(std::make_unique<ResultsTabSimilarityModel>(session));
  p.sources = make_filter_proxy(std::make_unique<ResultsTabSourcesModel>(session, refresh_view));
  p.intermediates = make_filter_proxy(std::make_unique<ResultsTabIntermediatesModel>(session));
  p.targets = make_filter_proxy(std::make_unique<ResultsTabTargetsModel>(session, refresh_view));
  p.path_types = make_filter_proxy(std::make_unique<ResultsTabPathTypeModel>(session));
  p.pcb_layers = make_filter_proxy(std::make_unique<ResultsTabPCBLayersModel>(session));
  p.comment_authors = make_filter_proxy(std::make_unique<ResultsTabCommentCreatorsModel>(session));
  ComputationUI* tab_hub = &hub;
  p.components = make_filter_proxy(
      std::make_unique<ResultsTabComponentsModel>(session, [tab_hub] { tab_hub->path_scene_changed.emit(); }));

  return adopt(m_factory, new PathFilterFrame(session, hub, *m_widgets.tabs, std::move(p), refresh_view));
}

void ComputationUIFactory::fill_path_filter_frame(PathFilterFrame& frame, ComputationUI& hub) const {
  // Everything is made in the frame, row by row: the frame's children stand in the order of its
  // layout, as if they had moved into it.
  QtFactory here(&frame, m_factory.images(), m_factory.memory_checker());
  const PathFilterProxies& p = frame.proxies();
  QPushButton* select = here.CreatePushButton(QStringLiteral("Select Filters"), ButtonType::Default);
  const auto box = [&here](QSortFilterProxyModel* proxy) {
    auto* combo = new FilterComboBox(here.parent_widget(), proxy);
    here.register_widget(combo);
    return combo;
  };
  // The order of making is the child order, so the controls are made row by row as the layout
  // below shows them: violations, path types and similarity come early, contexts and the small
  // buttons last. A control moved to another row has to be made at the matching point too.
  PathFilterBoxes b;
  b.violations = box(p.violations.get());
  b.path_types = box(p.path_types.get());
  b.similarity = box(p.similarity.get());
  b.sources = box(p.sources.get());
  b.targets = box(p.targets.get());
  b.intermediates = box(p.intermediates.get());
  b.pcb_layers = box(p.pcb_layers.get());
  b.user_tags = box(p.user_tags.get());
  b.path_ids = box(p.path_ids.get());
  b.components = box(p.components.get());
  b.components->set_summary_length(40);
  QLineEdit* comment = here.CreateLineEdit(QString(), std::nullopt);
  comment->setParent(&frame);
  b.comment_authors = box(p.comment_authors.get());
  PathFilterDistanceFrame* lengths = create_path_length_frame(here);

  QComboBox* altitudes = here.CreateComboBox(nullptr, ComboBoxType::Default);
  auto* altitude = adopt(here, new AltitudeCorrectionFrame(new AltitudeModel(m_session), altitudes));
  altitude->layout()->setSpacing(2);
  // A refresh of the hub puts the altitude back on the last row, lists the paths again and hides
  // the frame when the configuration has no altitude rows.
  hub.refresh.connect(altitude->refresh_slot);

  b.contexts = box(p.contexts.get());
  QPushButton* clear = here.CreatePushButton(QStringLiteral("Clear"), ButtonType::Default);
  QToolButton* selected_only = here.CreateToolButton(m_resources.icon(QStringLiteral("visibility_shown")),
                                                     ToolButtonType::OnBrightBackgroundWithBorder);
  selected_only->setCheckable(true);
  selected_only->setChecked(true);
  selected_only->setToolTip(QStringLiteral("Show selected paths only"));
  ComputationUI* tab_hub = &hub;
  // clicked is emitted for a user's click but not by setChecked, so switching the button on above
  // tells the hub nothing.
  QObject::connect(selected_only, &QToolButton::clicked, selected_only,
                   [tab_hub](bool checked) { tab_hub->show_selected_paths_only_changed.emit(checked); });
  QToolButton* groups = here.CreateToolButton(m_resources.icon(QStringLiteral("voltage_groups")),
                                              ToolButtonType::OnBrightBackgroundWithBorder);
  groups->setCheckable(true);
  groups->setChecked(true);
  groups->setToolTip(QStringLiteral("Show Nets in Groups"));

  QVBoxLayout* layout = m_factory.CreateVBoxLayout(LM::Normal, LS::Small);
  layout->addWidget(select);
  const auto row = [this, layout](std::initializer_list<QWidget*> widgets) {
    QHBoxLayout* line = m_factory.CreateHBoxLayout(LM::None, LS::Small);
    for (QWidget* w : widgets) line->addWidget(w);
    layout->addLayout(line);
    return line;
  };
  row({b.violations, b.path_types, b.similarity});
  row({b.sources, b.targets});
  row({b.intermediates, b.pcb_layers});
  row({b.user_tags, b.path_ids});
  row({b.components});
  QHBoxLayout* comments = m_factory.CreateHBoxLayout(LM::None, LS::Small);
  comments->addWidget(comment, 2);
  comments->addWidget(b.comment_authors, 1);
  layout->addLayout(comments);
  layout->addWidget(lengths);
  layout->addWidget(altitude);
  QHBoxLayout* last = m_factory.CreateHBoxLayout(LM::None, LS::Small);
  last->addWidget(b.contexts, 1);
  QHBoxLayout* buttons = m_factory.CreateHBoxLayout(LM::None, LS::Small);
  // The contexts box and this group share the row equally. Within the group, 100 against 1 and 1
  // gives Clear nearly all the width: of 204 pixels, 200 would go to Clear and 2 to each tool
  // button, which is then held at its minimum width instead.
  buttons->addWidget(clear, 100);
  buttons->addWidget(selected_only, 1, Qt::AlignRight);
  buttons->addWidget(groups, 1, Qt::AlignRight);
  last->addLayout(buttons, 1);
  layout->addLayout(last);

  // The frame gets the finished controls in one call. selected_only is not among them, since its
  // clicks go straight to the hub.
  frame.install(*select, b, *comment, *lengths, *clear, *groups);
  frame.setLayout(layout);

  // The Tab key keeps its order through the panel: right after the control before the frame
  // and in this order, as when the controls were made before the frames around them; the
  // comment field after the folding button of "Path Filters", where it joined them then.
  QWidget* previous = frame.previousInFocusChain();
  // Walks back past widgets that take no focus, such as labels, to the nearest one that does. The
  // focus chain is a ring, so the window itself ends the walk when nothing before the frame takes
  // focus.
  while (previous != frame.window() && previous->focusPolicy() == Qt::NoFocus)
    previous = previous->previousInFocusChain();
  // This order differs from the rows on screen: contexts, shown in the last row, comes second,
  // right after select.
  const std::initializer_list<QWidget*> stops = {select,
                                                 b.contexts,
                                                 b.violations,
                                                 b.user_tags,
                                                 b.similarity,
                                                 b.sources,
                                                 b.targets,
                                                 b.path_ids,
                                                 b.components,
                                                 b.intermediates,
                                                 b.path_types,
                                                 b.pcb_layers,
                                                 b.comment_authors,
                                                 lengths->minimum_spin_box(),
                                                 lengths->maximum_spin_box(),
                                                 altitudes,
                                                 clear,
                                                 selected_only,
                                                 groups};
  // setTabOrder(a, b) moves b directly behind a, so the chain grows link by link: the widget
  // before the frame, then select, then contexts and so on. previous has to advance each time;
  // with a fixed one the stops would end up in reverse.
  for (QWidget* stop : stops) {
    QWidget::setTabOrder(previous, stop);
    previous = stop;
  }
}

PathFilterStateFrame* ComputationUIFactory::create_path_filter_state_frame(ComputationUI& hub,
                                                                           std::function<void()> refresh) const {
  QLabel* pin = m_factory.CreateIconLabel(QStringLiteral("visibility_pin"));
  QLabel* title = m_factory.CreateLabel(QStringLiteral("Path Filter State"), LabelType::Default);
  QToolButton* more = m_factory.CreateToolButton(m_resources.icon(QStringLiteral("menu_more")),
                                                 ToolButtonType::OnBrightBackgroundWithBorder);
  ComputationUI* tab_hub = &hub;
  // reset_selection is copied into the callback as it is now and may be empty; the frame can call
  // it either way. A similarity level picked in the frame leaves through the hub.
  auto* frame = adopt(
      m_factory,
      new PathFilterStateFrame(
          m_session, pin, title, more, m_factory, m_resources,
          [callback = reset_selection] {
            if (callback) callback();
          },
          [tab_hub](std::uint64_t level) { tab_hub->similarity_level_changed.emit(static_cast<std::size_t>(level)); },
          std::move(refresh)));
  QHBoxLayout* layout = m_factory.CreateHBoxLayout(LM::None, LS::Small);
  layout->addWidget(pin);
  layout->addWidget(title);
  layout->addWidget(more);
  frame->setLayout(layout);
  return frame;
}

// Works with the factory it is given instead of m_factory: fill_path_filter_frame passes one whose
// parent is the filter frame, so the new frame is made in its final place. setLayout then makes
// the labels and spin boxes its children.
PathFilterDistanceFrame* ComputationUIFactory::create_path_length_frame(QtFactory& factory) const {
  const auto pair = [&factory](const QString& text) {
    QLabel* label = factory.CreateLabel(text, LabelType::Default);
    label->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
    QDoubleSpinBox* spin_box = factory.CreateDoubleSpinBox(0.0, 1000.0, 3);
    spin_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return std::make_pair(label, spin_box);
  };
  const auto [minimum_label, minimum] = pair(QStringLiteral("Path length min:"));
  const auto [maximum_label, maximum] = pair(QStringLiteral("Path length max:"));
  auto* frame = adopt(factory, new PathFilterDistanceFrame(minimum_label, minimum, maximum_label, maximum));
  QHBoxLayout* layout = factory.CreateHBoxLayout(LM::None, LS::Small);
  layout->addWidget(minimum_label);
  layout->addWidget(minimum);
  layout->addWidget(maximum_label);
  layout->addWidget(maximum);
  frame->setLayout(layout);
  return frame;
}

ResultsTabConfigSelector* ComputationUIFactory::create_config_selector() const {
  auto model = std::make_unique<AvailableConfigsModel>(m_session, 1, on_config_switched);
  QHBoxLayout* row = m_factory.CreateHBoxLayout(LM::None, LS::Small);
  row->addWidget(m_factory.CreateLabel(QStringLiteral("Configuration:"), LabelType::Fixed));
  QComboBox* combo = m_factory.CreateComboBox(nullptr, ComboBoxType::StrongSelection);
  row->addWidget(combo);
  QToolButton* button =
      m_factory.CreateToolButton(m_resources.icon(QStringLiteral("metaimport")), ToolButtonType::OnDarkBackground);
  row->addWidget(button);
  // The selector takes over the model and the export object, while combo and button are passed as
  // plain pointers. setLayout below makes these two children of the selector, so they are deleted
  // with it.
  auto* selector =
      adopt(m_factory, new ResultsTabConfigSelector(std::move(model), combo, button, std::make_unique<ResultsExportImpl>(m_factory, m_file_dialog, m_progress, m_session)));
  selector->setLayout(row);
  m_session.changed.connect(selector->refresh_slot);
  button->hide();
  return selector;
}

// Returns the frame apart from its layout; create() first places the frame and then joins the two
// with fill(). Until then the layout belongs to no widget, so the result must not be dropped.
ComputationUIFactory::Unfilled<PathsListFrame> ComputationUIFactory::create_paths_list_frame(ComputationUI& hub) const {
  auto proxy = std::make_unique<PathsProxyModel>(std::make_unique<PathsModel>(m_resources, m_session));
  QVBoxLayout* layout = m_factory.CreateVBoxLayout(LM::Normal, LS::Small);
  // Made without a parent: it gets its one, the frame, when the frame is filled in its place
  // (each move restyles it and its scroll bars).
  auto* view = new PathsListView(m_session, *m_widgets.tabs, std::move(proxy), m_resources);
  m_factory.register_widget(view);
  view->path_scene_update_requested.connect(hub.path_scene_changed);
  layout->addWidget(view);

  QHBoxLayout* stats = m_factory.CreateHBoxLayout(LM::None, LS::Small);
  QLabel* caption = m_factory.CreateLabel(QStringLiteral("Path statistics"), LabelType::Default);
  QLabel* total = m_factory.CreateLabel(QStringLiteral("Total"), LabelType::Default);
  QLabel* major = m_factory.CreateLabel(QStringLiteral("Major"), LabelType::Default);
  QLabel* minor = m_factory.CreateLabel(QStringLiteral("Minor"), LabelType::Default);
  QLabel* galop = m_factory.CreateLabel(QStringLiteral("GALOP"), LabelType::Default);
  for (QLabel* label : {caption, total, major, minor, galop}) stats->addWidget(label);
  layout->addLayout(stats);
  QToolButton* copy =
      m_factory.CreateToolButton(m_resources.icon(QStringLiteral("clipboard")), ToolButtonType::OnBrightBackground);
  copy->setFixedSize(18, 18);
  stats->addWidget(copy);
  QLabel* warning =
      m_factory.CreateLabel(QStringLiteral("Warning: Potentially uncomputed violations"), LabelType::Default);
  warning->setStyleSheet(QStringLiteral("QLabel { color : red; }"));
  layout->addWidget(warning);

  auto* frame = adopt(m_factory, new PathsListFrame(m_session, *m_widgets.tabs, view, caption, total, major, minor,
                                                    galop, copy, warning));
  m_session.changed.connect(frame->session_listener);
  return {frame, layout};
}

QGroupBox* ComputationUIFactory::create_comments_frame(ComputationUI& hub, const Place& place) const {
  QVBoxLayout* layout = m_factory.CreateVBoxLayout(LM::Normal, LS::Small);
  auto* area = new QScrollArea;
  area->setMinimumHeight(50);
  QFrame* inner = m_factory.CreateFrame();
  QVBoxLayout* list = m_factory.CreateVBoxLayout(LM::Normal, LS::Small);
  list->setSizeConstraint(QLayout::SetMinAndMaxSize);
  list->setAlignment(Qt::AlignTop);
  inner->setLayout(list);
  inner->setMaximumHeight(300);
  inner->setMinimumHeight(50);
  layout->addWidget(area);
  auto* edit = adopt(m_factory, new PathCommentEditWidget(m_factory, nullptr));
  layout->addWidget(edit);
  // Comes after inner has its layout, because a scroll area expects the layout to be in place
  // before setWidget. Making it resizable lets inner fill the width of the view instead of keeping
  // its own size.
  area->setWidget(inner);
  area->setWidgetResizable(true);
  auto* frame = adopt(m_factory, new PathCommentsFrame(m_session, m_factory, m_resources, area, inner, edit));
  m_session.changed.connect(frame->session_listener);
  CollapsableGroupBox* box = m_factory.CreateCollapsableGroupBox(QStringLiteral("Comments"), *frame);
  place(box);
  frame->setLayout(layout);
  // Has to be the stretch that create() gave the box in the page, since the box gets this value
  // back when it is unfolded. With another number here the heights would change after the first
  // fold.
  hub.add_collapsible_group_box(box, 45);
  edit->hide();  // comments are shown read-only
  return box;
}

QGroupBox* ComputationUIFactory::create_visualization_frame(ComputationUI& hub, const Place& place) const {
  QHBoxLayout* main = m_factory.CreateHBoxLayout(LM::Normal, LS::Normal);
  QCheckBox* highlight = m_factory.CreateCheckBox(QStringLiteral("Highlight Path"), false);
  QCheckBox* involved = m_factory.CreateCheckBox(QStringLiteral("Show Involved only"), false);
  QCheckBox* window = m_factory.CreateCheckBox(QStringLiteral("Path Window"), false);
  QSlider* slider = m_factory.CreateSliderWithTicks(Qt::Horizontal);
  slider->setRange(1, 100);
  QLabel* zoom = m_factory.CreateLabel(QStringLiteral("Zoom to:"), LabelType::Default);
  QPushButton* start = m_factory.CreatePushButton(QString(QChar(0xFE64)) + QStringLiteral("Start"), ButtonType::Narrow);
  QPushButton* end = m_factory.CreatePushButton(QStringLiteral("End") + QString(QChar(0xFE65)), ButtonType::Narrow);
  end->setFixedWidth(start->sizeHint().width());

  QVBoxLayout* switches = m_factory.CreateVBoxLayout(LM::None, LS::Small);
  switches->addWidget(highlight);
  switches->addWidget(involved);
  main->addLayout(switches);
  main->addWidget(m_factory.CreateLine(true));
  QVBoxLayout* window_column = m_factory.CreateVBoxLayout(LM::None, LS::Small);
  window_column->addWidget(window);
  window_column->addWidget(slider);
  main->addLayout(window_column);
  main->addWidget(m_factory.CreateLine(true));
  QGridLayout* grid = m_factory.CreateGridLayout(LM::None, LS::Small);
  grid->addWidget(zoom, 0, 0, 1, 2);
  grid->addWidget(start, 2, 0);
  grid->addWidget(end, 2, 1);
  main->addLayout(grid);

  auto* frame = adopt(m_factory, new PathFeaturesFrame(m_session, start, end, highlight, involved, window, slider));
  // Two kinds of connection follow. Changes and zoom requests pass outward to the hub, while
  // is_show_involved_only, is_path_window, is_path_highlighted and current_zoom are questions:
  // these signals of the hub return a value to the frame.
  frame->animate_to_path_start.connect(hub.go_to_path_start);
  frame->animate_to_path_end.connect(hub.go_to_path_end);
  frame->highlight_path_changed.connect(hub.highlight_path_changed);
  frame->show_involved_only_changed.connect(hub.show_involved_only_changed);
  frame->is_show_involved_only.connect(hub.is_show_involved_only);
  frame->is_path_window_active.connect(hub.is_path_window);
  frame->is_path_highlighted.connect(hub.is_path_highlighted);
  frame->path_window_changed.connect(hub.path_window_changed);
  frame->path_window_zoom.connect(hub.current_zoom);
  frame->path_window_zoom_changed.connect(hub.zoom_changed);
  m_session.changed.connect(frame->session_listener);
  CollapsableGroupBox* box = m_factory.CreateCollapsableGroupBox(QStringLiteral("Visualization"), *frame);
  // The box is not registered with the hub as the comments are: its stretch in the page is 0,
  // folded or not, so folding has nothing to change there.
  place(box);
  frame->setLayout(main);
  return box;
}

QGroupBox* ComputationUIFactory::create_path_views_frame(ComputationUI& hub, const Place& place) {
  QVBoxLayout* layout = m_factory.CreateVBoxLayout(LM::Normal, LS::Small);
  // Made without a parent, as the paths list.
  auto* tree = new PathViewTreeView(std::make_unique<PathViewModel>(m_resources, m_session), m_resources);
  m_factory.register_widget(tree);
  tree->setMinimumHeight(50);
  layout->addWidget(tree);
  QPushButton* save = m_factory.CreatePushButton(QStringLiteral("Save Path View"), ButtonType::Default);
  layout->addWidget(save);
  auto* frame = adopt(m_factory, new PathViewFrame(m_session, tree, save));
  CollapsableGroupBox* box = m_factory.CreateCollapsableGroupBox(QStringLiteral("Path Views"), *frame);
  place(box);
  frame->setLayout(layout);
  hub.add_collapsible_group_box(box, 30);
  m_session.changed.connect(frame->session_listener);
  // An overwrite goes through the factory's own signal, which create() ties to the hub at its end.
  // Choosing a path view and saving a new one go to the hub directly.
  tree->overwrite_delegate().overwrite_requested.connect(overwrite_path_view);
  tree->path_view_selected.connect(hub.path_view_selected);
  tree->save_path_view_requested.connect(hub.path_view_added);
  // An explicit hide also holds when the page around the button is shown later. New views can
  // still be requested through the tree's save_path_view_requested.
  save->hide();
  return box;
}

}  // namespace quorlitex
