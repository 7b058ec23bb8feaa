#pragma once
// The ECAD component manager: a non-modal dialog that lists the component sources of the
// asset source directory against the component files (.qxe) of the asset components
// directory, keeps the excluded-source list and the default conversion settings, and decides
// which controls can be pressed in its table and component layouts.

#include <QDialog>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QRegularExpression>
#include <QStandardItem>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/SourceDigests.h"

class QMatrix4x4;
class QMenu;
class QStandardItemModel;
class QTreeView;

namespace Ui {
struct PCBComponentUI;
}

namespace QuorlitexCore {
class ActiveSession;
}

namespace KestGeometry {
class KestMesh;
}

namespace quorlitex {

class Base;
class Camera;
class FileDialog;
class ManipulatorMeshes;
class QtResources;

class PcbComponentManager : public QDialog, protected QOpenGLFunctions {
 public:
  // One component source of the asset source directory.
  struct BatchEntry {
    QString file_name;    // the source file, or the source folder
    QString source_path;  // relative to the source directory ("folder/file" for a folder)
    QString component_name;
    bool checked = false;
    std::int64_t component_index = -1;  // into `components`, or -1
  };

  // A named coordinate system of the loaded model.
  struct CoordinateSystem {
    std::wstring name;
    std::array<double, 3> origin{}, x_axis{}, y_axis{}, z_axis{};
  };

  // Every cell of the batch table. Column 0 sorts checked rows first, the others by text.
  class PCBBatchItem : public QStandardItem {
   public:
    using QStandardItem::QStandardItem;
    ~PCBBatchItem() override = default;
    bool operator<(const QStandardItem& other) const override;
  };

  // The excluded-list file in the source directory; always in the excluded set.
  static const QString exclude_list_name;

  // `controller` gives the options, the settings store, the main window and the file types.
  PcbComponentManager(QWidget* parent, FileDialog& file_dialog, Base& controller,
                      const QtResources& resources);
  ~PcbComponentManager() override;
  PcbComponentManager(const PcbComponentManager&) = delete;
  PcbComponentManager& operator=(const PcbComponentManager&) = delete;

  // What a run needs of the application besides the controller (empty: left out).
  struct RunServices {
    std::function<bool(bool log)> close_session;
    std::function<void()> clear_undo_history;
    std::function<void()> exit_application;
    std::function<bool()> has_selection;  // the picking tool holds a selection
    std::function<int()> selection_mode;
    std::function<void(int)> restore_selection_mode;  // without refreshing
    std::function<std::vector<CoordinateSystem>()> coordinate_systems;  // of the loaded model
    std::function<void()> parts_changed;  // the preparation panel shows changed parts
  };

  // Wires the directories, the table and the buttons; once, after the 3D view has a context.
  void initialize();
  void set_run_services(RunServices services) { run = std::move(services); }
  // The 3D view's camera and the marker meshes the component mode draws with (not owned).
  void set_view(const Camera* camera, ManipulatorMeshes* meshes) {
    view_camera = camera;
    marker_meshes = meshes;
  }

  // ---- batch run ----
  void start_automatic_update();
  void start_batch();
  void process_step();
  void next_step();
  void finish_batch();
  void process_clicked();
  bool confirm_and_export(bool ask);
  void cancel_clicked();
  bool export_component();
  void prepare_source_step(const BatchEntry& entry);
  // Every way of closing the dialog ends here.
  void reject() override;

  // Decides what can be pressed after every change of an entry, a name, the mode or the
  // ground selection.
  void update_controls();
  // Applies the table (state -1) or component (state >= 0) layout; `present` shows the
  // dialog in the size of its layout; `show_layout` does both.
  void apply_layout();
  void present();
  void show_layout();
  bool is_automatic() const { return automatic; }

  // ---- batch table ----
  void refresh_batch_table();
  bool is_outdated(const BatchEntry& entry);
  void select_new_or_modified();
  QString sanitize_component_name(const QString& name) const;
  QString default_component_name(const QString& name) const;
  QString component_file_path(const QString& name) const;
  // The header's column menu, the table's menu and the excluded list's menu: their actions for
  // the current selection (none: the menu does not open).
  void fill_header_menu(QMenu& menu, int column);
  void fill_table_menu(QMenu& menu);
  void fill_excluded_menu(QMenu& menu);
  void reset_component_names();
  void set_all_checked(bool checked);

  // ---- excluded sources ----
  void read_excluded_list(std::set<QString>& excluded) const;
  // False, reported to the user, when the file could not be replaced; it then stays as it was.
  bool write_excluded_list(const std::set<QString>& excluded);
  void fill_excluded_view(const std::set<QString>& excluded);
  void show_excluded_list();
  void create_excluded_dialog();
  // The actions of the two context menus (the menus call them).
  void exclude_selected_rows();
  void remove_selected_excluded();

  // ---- settings, keywords, reuse ----
  void apply_default_settings();
  void read_settings();
  void write_settings();
  bool validate_keywords();
  void assign_materials_by_keywords(int default_cti, const std::vector<QString>& conductive,
                                    const std::vector<QString>& insulative, int insulative_cti);
  void reuse_previous_conversion(const PrecomputedComponentInfo& info);
  void collect_attribute_values(std::vector<std::wstring>& values, std::set<std::wstring>& seen) const;
  static void add_stored_attribute_values(const std::vector<std::wstring>& stored,
                                          std::vector<std::wstring>& values,
                                          std::set<std::wstring>& seen);
  static int match_name(const std::vector<std::string>& x, const std::vector<std::string>& y,
                        int i);
  static std::optional<std::string> reduce_name(const std::string& name, int level);
  // Corrections of the stored settings.
  static int corrected_axis(int stored);
  static double corrected_offset(double stored);
  static int corrected_cti(int stored);
  // The session that keyword assignment and reuse change; none leaves them without effect.
  void set_session(QuorlitexCore::ActiveSession* session) { active_session = session; }

  // ---- state ----
  int state_value() const { return state; }
  void set_state(int value) { state = value; }
  bool is_active() const { return state != -4; }
  bool is_selecting_ground() const { return selecting_ground && is_active(); }

  // ---- PCB Component Mode ----
  // Where the markers go: the origin of the chosen system, the up direction, the ground plane's
  // centre (at `height` along the axis from the model's centre), the arrow tip, the extents of
  // the model in the chosen system, their largest (at least 1) and the plane's size.
  struct MarkerLayout {
    KestMath::Vec3d origin, up, plane_centre, arrow_tip;
    double extents[3] = {0, 0, 0};
    double largest = 1.0;
    double height = 0.0;
    double size = 0.0;
  };
  MarkerLayout marker_layout() const;
  KestMath::AxesFrame chosen_frame() const;
  static KestMath::BoundingBox bounding_box_in_frame(const KestGeometry::KestMesh& mesh,
                                                     const KestMath::AxesFrame& frame);
  static void rotation_to_up(QMatrix4x4& matrix, const KestMath::Vec3d& direction);
  void append_mode_title(QStringList& titles) const;
  // Links the marker program in the current OpenGL context (nothing without one).
  void build_shaders();
  // Draws the origin sphere, the up arrow and the ground plane into the bound frame buffer
  // with the 3D view's context current; nothing between runs or while the ground is selected.
  void render_picking();
  // Removes the program's shaders (the 3D view releases its OpenGL resources).
  void ReleaseGL();
  const QOpenGLShaderProgram& marker_program() const { return program; }
  bool markers_ready() const { return gl_ready; }
  // A click of the ground selection: index -1 hit nothing; otherwise the offset becomes the
  // point's coordinate along the up axis of the chosen system.
  void pick(int index, const KestMath::Vec3d& point);
  const std::vector<BatchEntry>& batch_entries() const { return entries; }
  const std::vector<PrecomputedComponentInfo>& component_infos() const { return components; }
  Ui::PCBComponentUI& form() { return *ui; }
  QStandardItemModel& table_model() { return *batch_model; }
  QTreeView& table_view() { return *batch_view; }
  QDialog* excluded_list_dialog() { return excluded_dialog; }
  QStandardItemModel* excluded_list_model() { return excluded_model; }
  SourceDigestCache& digests() { return digest_cache; }
  // True while source digests are computed in the background.
  bool digests_pending() const { return digest_running.load(); }
  const std::vector<QString>& conductive_list() const { return conductive_keywords; }
  const std::vector<QString>& insulative_list() const { return insulative_keywords; }

  // Settings fields (the "PCBComponents" group).
  bool reuse = true;
  QString attribute;
  QString coordinate_system;
  std::vector<CoordinateSystem> coordinate_systems;
  int axis = 1;
  double offset = 0.0;
  int cti = 100;
  QString conductives, insulatives;
  int insulatives_cti = 100;

 private:
  void build_table_row(std::size_t index);
  QIcon status_icon(std::optional<bool> outdated, bool has_component) const;
  // The state of the row's status icon without computing a digest; none while one is needed.
  std::optional<bool> known_outdated(const BatchEntry& entry) const;
  void start_digest_worker(std::vector<std::pair<std::size_t, QString>> jobs);
  void stop_digest_worker();
  void on_digest_ready(std::uint64_t generation, std::size_t entry);
  void on_item_changed(QStandardItem* item);
  void show_table_menu(const QPoint& position);
  void show_header_menu(const QPoint& position);
  void show_excluded_menu(const QPoint& position);
  void report(const std::wstring& text, bool warning);
  QString source_directory() const;
  QString components_directory() const;

  std::unique_ptr<Ui::PCBComponentUI> ui;
  std::vector<std::function<void()>> directory_update_functions;
  QTreeView* batch_view = nullptr;
  QStandardItemModel* batch_model = nullptr;
  QDialog* excluded_dialog = nullptr;
  QTreeView* excluded_view = nullptr;
  QStandardItemModel* excluded_model = nullptr;
  QRegularExpression source_name_pattern;
  std::vector<std::wstring> attribute_names;
  std::vector<QString> conductive_keywords, insulative_keywords;
  std::vector<BatchEntry> entries;
  std::vector<PrecomputedComponentInfo> components;
  bool selecting_ground = false;
  bool automatic = false;
  bool first_show = true;
  int state = -4;
  bool continue_requested = false;
  bool show_step = false;
  unsigned processed_count = 0;
  unsigned checked_count = 0;
  FileDialog& file_dialog;
  Base& controller;
  const QtResources& resources;
  QuorlitexCore::ActiveSession* active_session = nullptr;
  RunServices run;
  QOpenGLShaderProgram program;
  bool gl_ready = false;
  const Camera* view_camera = nullptr;
  ManipulatorMeshes* marker_meshes = nullptr;

  SourceDigestCache digest_cache;
  std::thread digest_worker;
  std::atomic<bool> digest_cancel{false};
  std::atomic<bool> digest_running{false};
  std::uint64_t digest_generation = 0;
};

}  // namespace quorlitex
