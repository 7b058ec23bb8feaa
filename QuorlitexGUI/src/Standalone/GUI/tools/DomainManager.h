#pragma once
// The domain editor behind the "Domains" group: chooses the current domain, adds a domain and
// lets the user shape it in the 3D view (handles, Ctrl+wheel, Shift+click) before applying it,
// removes domains, keeps the domains that follow the global nets up to date, gives the display
// shaders the current domain's region and draws the domain being edited.

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <climits>
#include <functional>

#include "foundation/events/Signal.h"
#include "foundation/math/Vector.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace Ui {
class Window;
}

namespace QuorlitexCore {
class ActiveSession;
class ConfigController;
}  // namespace QuorlitexCore

namespace quorlitex {

class Camera;
class ManipulatorMeshes;
class Picking;

// Loads and links the flat shaded program of domains and manipulator handles (positions at 0,
// normals at 1); false when it does not link.
bool link_domain_program(QOpenGLShaderProgram& program);

class DomainManager : protected QOpenGLFunctions {
 public:
  // What the tool calls of the application controller and the other panels.
  struct Hooks {
    std::function<void()> halt_camera;
    std::function<void()> destroy_config_ui;
    std::function<void()> create_config_ui;
    std::function<void()> update_results_ui;
    std::function<void()> update_workflow_ui;
    // The preparation's refresh of the component list and the parts (ApplyVisibility here).
    std::function<void()> refresh_visibility_and_parts;
    std::function<void()> assign_scene_colors;
    // Modifier keys held now (Shift, Ctrl); the application's keyboard state by default.
    std::function<Qt::KeyboardModifiers()> modifiers;
    Picking* picking = nullptr;
    QuorlitexCore::ConfigController* config = nullptr;
    const Camera* camera = nullptr;
    ManipulatorMeshes* meshes = nullptr;
  };

  explicit DomainManager(QuorlitexCore::ActiveSession& session);
  ~DomainManager();
  DomainManager(const DomainManager&) = delete;
  DomainManager& operator=(const DomainManager&) = delete;

  // Emitted after the user switched the current domain between its own and the global nets.
  KestEventSystem::Signal<void()> global_nets_changed;

  void SetHooks(Hooks hooks_) { hooks = std::move(hooks_); }
  // Fills the type box, connects the widgets of the form, hides `domainEdit`.
  void BuildPanel(Ui::Window& form);
  void UpdatePanel();
  bool IsActive() const { return active; }
  void Reset();

  void setCurrent(int index);
  void addDomain();
  void applyChanges();
  void cancelChanges();
  void removeDomain();
  void modifyGlobalNets(bool reset);

  void Draw(bool picking);
  int HandleMouse(int handle, const KestMath::Vec3Prototype<double>& position, int x, int y, int dragged);
  void ClearSelectedHandle() { selected_handle = 0; }
  bool HandleWheel(int steps);
  void SetDomainUniforms(QOpenGLShaderProgram& program);
  void BuildShader();
  void InitializeGL() { BuildShader(); }
  void ReleaseGL();

  int SelectedHandle() const { return selected_handle; }
  // Model units per normalised-device unit beside the domain's centre inverted: the handle
  // scale is 0.4 / HandleLength().
  double HandleLength() const;

 private:
  Qt::KeyboardModifiers modifiers() const;
  void in_write(const std::function<void()>& change);

  QuorlitexCore::ActiveSession& session;
  bool active = false;
  int selected_handle = 0;
  int last_x = INT_MAX;
  int last_y = INT_MAX;
  QOpenGLShaderProgram program;
  bool gl_ready = false;
  Hooks hooks;

  QComboBox* selection_box = nullptr;
  QToolButton* add_button = nullptr;
  QToolButton* edit_button = nullptr;
  QToolButton* remove_button = nullptr;
  QFrame* frame = nullptr;
  QLineEdit* name_edit = nullptr;
  QComboBox* type_box = nullptr;
  QCheckBox* global_nets_box = nullptr;
  QCheckBox* exclude_box = nullptr;
  QTabWidget* tabs = nullptr;
};

}  // namespace quorlitex
