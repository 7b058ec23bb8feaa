#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUIFactory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/ConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/FoldingWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/Style/DesignGuideline.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/MinimizeResultsTabEventFilter.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathCommentsFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFeaturesFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathViews.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabConfigSelector.h"

namespace quorlitex {

namespace {

using LM = LayoutMargins;
using LS = LayoutSpacing;

template <class W>
W* adopt(QtFactory& factory, W* widget) {
  widget->setParent(factory.parent_widget());
  widget->setContentsMargins(0, 0, 0, 0);
  factory.register_widget(widget);
  return widget;
}

}  // namespace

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
  QVBoxLayout* main = m_factory.CreateVBoxLayout(LM::Wide, LS::Normal);
  m_widgets.page->setLayout(main);
  auto hub = std::make_unique<ComputationUI>(main);
  main->addWidget(create_config_selector(), 0);

  // The path filters and their saved states come with their own frames; their place stays empty.
  PathsListFrame* paths = create_paths_list_frame(*hub);
  QFrame* inner = m_factory.CreateFrame();
  inner->setMinimumHeight(85);
  QVBoxLayout* inner_layout = m_factory.CreateVBoxLayout(LM::Normal, LS::Small);
  inner_layout->addWidget(paths);
  inner->setLayout(inner_layout);
  QFrame* outer = m_factory.CreateFrame();
  QVBoxLayout* outer_layout = m_factory.CreateVBoxLayout(LM::None, LS::Normal);
  outer_layout->addWidget(inner);
  outer->setLayout(outer_layout);
  main->addWidget(outer, 60);

  QGroupBox* comments = create_comments_frame(*hub);
  QGroupBox* visualization = create_visualization_frame(*hub);
  QGroupBox* views = create_path_views_frame(*hub);
  main->addWidget(comments, 45);
  main->addWidget(visualization, 0);
  main->addWidget(views, 30);

  QTabWidget* tabs = m_widgets.tabs;
  QDockWidget* dock = m_widgets.dock;
  const auto set_side = [tabs, dock](bool minimised) {
    if (tabs) tabs->setTabPosition(minimised ? QTabWidget::East : QTabWidget::North);
    if (dock) {
      QDockWidget::DockWidgetFeatures f = dock->features();
      f.setFlag(QDockWidget::DockWidgetVerticalTitleBar, minimised);
      dock->setFeatures(f);
    }
  };
  auto* filter = new MinimizeResultsTabEventFilter(
      main, m_widgets.page, tabs, set_side, [set_side] { set_side(false); },
      {static_cast<CollapsableGroupBox*>(visualization), static_cast<CollapsableGroupBox*>(comments),
       static_cast<CollapsableGroupBox*>(views)});
  if (tabs) tabs->installEventFilter(filter);
  overwrite_path_view.connect(hub->path_view_overwritten);
  return hub;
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
  auto* selector =
      adopt(m_factory, new ResultsTabConfigSelector(std::move(model), combo, button, std::make_unique<ResultsExportImpl>()));
  selector->setLayout(row);
  m_session.changed.connect(selector->refresh_slot);
  button->hide();
  return selector;
}

PathsListFrame* ComputationUIFactory::create_paths_list_frame(ComputationUI& hub) const {
  auto proxy = std::make_unique<PathsProxyModel>(std::make_unique<PathsModel>(m_resources, m_session));
  QVBoxLayout* layout = m_factory.CreateVBoxLayout(LM::Normal, LS::Small);
  auto* view = new PathsListView(m_session, *m_widgets.tabs, std::move(proxy), m_resources);
  view->setParent(m_factory.parent_widget());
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
  frame->setLayout(layout);
  m_session.changed.connect(frame->session_listener);
  return frame;
}

QGroupBox* ComputationUIFactory::create_comments_frame(ComputationUI& hub) const {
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
  area->setWidget(inner);
  area->setWidgetResizable(true);
  auto* frame = adopt(m_factory, new PathCommentsFrame(m_session, m_factory, m_resources, area, inner, edit));
  m_session.changed.connect(frame->session_listener);
  frame->setLayout(layout);
  CollapsableGroupBox* box = m_factory.CreateCollapsableGroupBox(QStringLiteral("Comments"), *frame);
  hub.add_collapsible_group_box(box, 45);
  edit->hide();  // comments are shown read-only
  return box;
}

QGroupBox* ComputationUIFactory::create_visualization_frame(ComputationUI& hub) const {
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
  frame->setLayout(main);
  return m_factory.CreateCollapsableGroupBox(QStringLiteral("Visualization"), *frame);
}

QGroupBox* ComputationUIFactory::create_path_views_frame(ComputationUI& hub) {
  QVBoxLayout* layout = m_factory.CreateVBoxLayout(LM::Normal, LS::Small);
  auto* tree = new PathViewTreeView(std::make_unique<PathViewModel>(m_resources, m_session), m_resources);
  tree->setParent(m_factory.parent_widget());
  m_factory.register_widget(tree);
  tree->setMinimumHeight(50);
  layout->addWidget(tree);
  QPushButton* save = m_factory.CreatePushButton(QStringLiteral("Save Path View"), ButtonType::Default);
  layout->addWidget(save);
  auto* frame = adopt(m_factory, new PathViewFrame(m_session, tree, save));
  frame->setLayout(layout);
  CollapsableGroupBox* box = m_factory.CreateCollapsableGroupBox(QStringLiteral("Path Views"), *frame);
  hub.add_collapsible_group_box(box, 30);
  m_session.changed.connect(frame->session_listener);
  tree->overwrite_delegate().overwrite_requested.connect(overwrite_path_view);
  tree->path_view_selected.connect(hub.path_view_selected);
  tree->save_path_view_requested.connect(hub.path_view_added);
  save->hide();
  return box;
}

}  // namespace quorlitex
