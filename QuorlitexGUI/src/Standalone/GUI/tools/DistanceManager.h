#pragma once
// The distance measuring mode: the user picks two elements (points, edges, lines, surfaces,
// components or electric nets) or a chain of points in the 3D view and reads the distance in
// the "Distance Mode:" panel. Picks snap to mesh vertices and edges; surfaces, components and
// nets are highlighted by the selection; heavy pairs are computed under a cancellable
// progress dialog. The undo manager is blocked while the mode is on.

#include <QLocale>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "QuorlitexCore/src/Measure/DistanceMeasurement.h"
#include "foundation/math/Vector.h"

class QAction;
class QLabel;
class QMenu;
class QOpenGLShaderProgram;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class QMatrix4x4;
class InfoTool;

namespace Ui {
class Window;
}

namespace KestUtil {
class ProgressObserverFactory;
}

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class Picking;
class UndoManager;

enum class DistanceSelectionState : int { Inactive = 0, Idle = 1, SelectingFirst = 2, SelectingSecond = 3 };
enum class PolylineEditMode : int { None = 0, Append = 1, Insert = 2, Edit = 3 };

class DistanceManager {
 public:
  using Vec3 = KestMath::Vec3Prototype<double>;
  using Kind = QuorlitexCore::DistanceElementKind;

  // What the mode reads of the application and the 3D view.
  struct Hooks {
    const QuorlitexCore::ActiveSession* session = nullptr;
    Picking* picking = nullptr;
    std::function<void()> halt_camera;
    std::function<void()> update_workflow_ui;
    std::function<int()> workflow_step;
    // Picked ids are faces of the combined mesh (else global surface indices).
    std::function<bool()> uses_face_ids;
    std::function<bool()> alt_held;
    // The camera's view-projection matrix and up vector.
    std::function<QMatrix4x4()> view_projection;
    std::function<Vec3()> camera_up;
    std::function<QLocale()> locale;
    std::function<QIcon(const QString&)> icon;
    // After the mode was entered, left or reset.
    std::function<void()> mode_changed;
  };

  DistanceManager(Ui::Window* form, std::shared_ptr<UndoManager> undo,
                  std::shared_ptr<KestUtil::ProgressObserverFactory> progress);
  ~DistanceManager();
  DistanceManager(const DistanceManager&) = delete;
  DistanceManager& operator=(const DistanceManager&) = delete;

  void SetHooks(Hooks hooks_) { hooks = std::move(hooks_); }

  // ---- mode ----
  void ToggleMode();
  // 0: inactive, nothing done; 1: a pick was cancelled or the state set to Idle; 2: left.
  int StepBack();
  // Back to the constructed state (a session reset). A reset while the mode is on also lifts
  // its undo block and restores the selection mode it saved.
  void Reset();
  bool IsActive() const { return state != DistanceSelectionState::Inactive; }
  bool IsSelecting() const {
    return state == DistanceSelectionState::SelectingFirst || state == DistanceSelectionState::SelectingSecond;
  }
  // A hover (click false) or a click of the 3D view: the ids found around the cursor, the id
  // under it (-1 none) and the world point there.
  void Pick(const std::set<int>& candidates, int id, const Vec3& point, bool click);
  void DrawMarkers(QOpenGLShaderProgram& program);
  void GetModeTitle(QStringList& titles) const;
  void computeDistance(bool heavy);
  void HighlightElements();

  // ---- panel ----
  void BuildPanel();
  void UpdatePanel();
  void OnKindChosen(int element, QAction* action);
  void OnElementButton(int element);
  void RebuildPointList();
  void ApplyPointSelection();
  void OnPointButton(int n);
  void OnPointListShown();
  void OnPointListHidden();

  // ---- state, for the panel and the tests ----
  DistanceSelectionState State() const { return state; }
  const QuorlitexCore::DistanceMeasurement& Measurement() const { return m; }
  QuorlitexCore::DistanceMeasurement& Measurement() { return m; }
  int CurrentPointIndex() const { return current_point; }
  PolylineEditMode EditMode() const { return edit_mode; }
  int SavedSelectionMode() const { return saved_selection_mode; }
  QMenu* FirstKindMenu() const { return first_menu; }
  // The line telling a newcomer where measuring starts; shown while nothing is picked.
  QLabel* HintLabel() const { return hint; }
  QMenu* SecondKindMenu() const { return second_menu; }
  QMenu* PointListPopup() const { return point_popup.get(); }
  QTreeView* PointListView() const { return point_view; }
  InfoTool* PointButton(int n) const { return point_buttons[n]; }
  // The label text of a distance in `locale`: six decimals and " mm"; "-" for no result.
  static QString FormatDistance(double distance, const QLocale& locale);

 private:
  struct SnapResult;
  void empty_saved();
  void append_placeholder();
  void save_current();
  void restore_saved();
  bool face_ids() const;
  int workflow() const;
  void set_selection(int mode, const std::set<int>& ids, int policy);
  void snap_element(QuorlitexCore::DistanceElement& target, const std::set<int>& candidates, int id,
                    const Vec3& point);
  void pick_electric_net(QuorlitexCore::DistanceElement& target, const std::set<int>& candidates, int id);
  int global_surface_of(int id) const;
  int component_of(int id) const;
  double tolerance_scale(const Vec3& p) const;
  QMenu* build_kind_menu(bool first);
  std::vector<int> selected_point_rows() const;

  Ui::Window* form;
  std::shared_ptr<UndoManager> undo;
  std::shared_ptr<KestUtil::ProgressObserverFactory> progress;
  Hooks hooks;

  QLabel* label = nullptr;
  QLabel* hint = nullptr;
  int label_spacing = 0;  // above the distance label; the two-line hint sits closer
  InfoTool* first_button = nullptr;
  InfoTool* second_button = nullptr;
  QToolButton* first_menu_button = nullptr;
  QToolButton* second_menu_button = nullptr;
  QMenu* first_menu = nullptr;
  QMenu* second_menu = nullptr;
  std::unique_ptr<QMenu> point_popup;
  QTreeView* point_view = nullptr;
  QStandardItemModel* point_model = nullptr;
  InfoTool* point_buttons[4] = {nullptr, nullptr, nullptr, nullptr};

  DistanceSelectionState state = DistanceSelectionState::Inactive;
  QuorlitexCore::DistanceMeasurement m;
  int current_point = -1;
  PolylineEditMode edit_mode = PolylineEditMode::None;
  int saved_selection_mode = 0;
  QuorlitexCore::DistanceMeasurement saved;
};

}  // namespace quorlitex
