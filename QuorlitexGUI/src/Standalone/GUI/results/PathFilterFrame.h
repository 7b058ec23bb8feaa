#pragma once
// The "Path Filters" panel of the results tab: wires the twelve filter boxes, the comment
// search, the path length limits, "Clear", "Select Filters" and the net-group toggle to the
// session's current path filter state, lists the paths anew on every change and keeps the
// controls in step with the session.

#include <QFrame>

#include <functional>
#include <memory>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabFilterProxyModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabNetsModels.h"
#include "foundation/events/Signal.h"

class QDoubleSpinBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class ComputationUI;
class FilterComboBox;
class PathFilterDistanceFrame;

template <class List>
using FilterProxy = std::unique_ptr<ResultsTabFilterProxyModel<List>>;

// The twelve filter lists, each behind its proxy, in the frame's order.
struct PathFilterProxies {
  FilterProxy<ResultsTabContextsModel> contexts;
  FilterProxy<ResultsTabViolationModel> violations;
  FilterProxy<ResultsTabUserTagModel> user_tags;
  FilterProxy<ResultsTabPathIDModel> path_ids;
  FilterProxy<ResultsTabSimilarityModel> similarity;
  FilterProxy<ResultsTabSourcesModel> sources;
  FilterProxy<ResultsTabIntermediatesModel> intermediates;
  FilterProxy<ResultsTabTargetsModel> targets;
  FilterProxy<ResultsTabPathTypeModel> path_types;
  FilterProxy<ResultsTabPCBLayersModel> pcb_layers;
  FilterProxy<ResultsTabCommentCreatorsModel> comment_authors;
  FilterProxy<ResultsTabComponentsModel> components;
};

// One box per proxy, in the same order.
struct PathFilterBoxes {
  FilterComboBox* contexts = nullptr;
  FilterComboBox* violations = nullptr;
  FilterComboBox* user_tags = nullptr;
  FilterComboBox* path_ids = nullptr;
  FilterComboBox* similarity = nullptr;
  FilterComboBox* sources = nullptr;
  FilterComboBox* intermediates = nullptr;
  FilterComboBox* targets = nullptr;
  FilterComboBox* path_types = nullptr;
  FilterComboBox* components = nullptr;
  FilterComboBox* pcb_layers = nullptr;
  FilterComboBox* comment_authors = nullptr;
};

class PathFilterFrame : public QFrame {
 public:
  // The main tabs' index of the results tab.
  static constexpr int kResultsTab = 3;

  // Takes the proxies over; the frame is empty until install(). An empty `update_view` does
  // nothing.
  PathFilterFrame(QuorlitexCore::ActiveSession& session, ComputationUI& hub, QTabWidget& tabs,
                  PathFilterProxies proxies, std::function<void()> update_view, QWidget* parent = nullptr);
  // Wires the frame's controls, made in it once it stands in its place, and brings them up to
  // date; once. Until then a session change does nothing here.
  void install(QPushButton& select_button, const PathFilterBoxes& boxes, QLineEdit& comment_edit,
               PathFilterDistanceFrame& distance_frame, QPushButton& clear_button, QToolButton& net_group_toggle);
  ~PathFilterFrame() override;

  // Brings the lists, the boxes and the limits up to date while the results tab is current;
  // otherwise only the net lists whose entities changed are rebuilt.
  void update_from_session();
  // Shows the boxes whose filter is in force and the ones always shown; hides the others.
  void reset_filter_visibility();

  // The menus; the caller owns them.
  QMenu* build_filter_selection_menu();
  QMenu* build_filter_context_menu(FilterComboBox& box);
  QMenu* build_distance_context_menu(QDoubleSpinBox& spin_box);

  const PathFilterProxies& proxies() const { return m_proxies; }
  const std::vector<FilterComboBox*>& boxes() const { return m_boxes; }

 private:
  // What the frame needs of one filter list, whatever its type.
  struct Filter {
    FilterComboBox* box = nullptr;
    std::function<bool()> active;
    std::function<void()> clear;
    std::function<void()> invert;
    std::function<int()> rows;
  };

  void toggle_net_groups(bool on);
  void set_similarity_level(int index);
  void filter_by_comment_text(const QString& text);
  void set_minimum_distance(double value);
  void set_maximum_distance(double value);
  void clear_all_filters();
  void show_filter_selection_menu();
  void show_filter_context_menu(const QPoint& position, FilterComboBox& box);
  void show_distance_context_menu(const QPoint& position, QDoubleSpinBox& spin_box);

  void refresh_placeholders();
  const Filter* filter_of(const FilterComboBox* box) const;
  // Runs a handler; an error is logged and leaves the handler.
  void guarded(const wchar_t* what, const std::function<void()>& handler) const;

  KestEventSystem::Slot<void()> m_session_slot;
  QuorlitexCore::ActiveSession& m_session;
  ComputationUI& m_hub;
  QTabWidget& m_tabs;
  PathFilterProxies m_proxies;
  QPushButton* m_select_button = nullptr;
  PathFilterBoxes m_box;
  QLineEdit* m_comment_edit = nullptr;
  PathFilterDistanceFrame* m_distance_frame = nullptr;
  const QPushButton* m_clear_button = nullptr;
  QToolButton* m_net_group_toggle = nullptr;
  std::vector<FilterComboBox*> m_boxes;
  std::function<void()> m_update_view;
  std::vector<Filter> m_filters;  // every box but the similarity box
};

}  // namespace quorlitex
