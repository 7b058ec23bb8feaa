#pragma once
// The "Cementations" group of the "Meta Data" tab: the component pairs declared cemented
// together, added from the components selected in the 3D view and removed by row, with the
// row selection mirrored into the 3D selection in mode Component.

#include <QObject>

#include <functional>

class QStandardItemModel;
class QTreeView;

namespace Ui {
class Window;
}

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class Picking;

class UiCementations : public QObject {
 public:
  static constexpr int kIndexRole = 257;

  struct Hooks {
    Picking* picking = nullptr;
    std::function<int()> current_tab;  // of "tabWidget"
    std::function<void()> update_workflow_ui;
    std::function<void()> refresh_preparation;
    std::function<Qt::KeyboardModifiers()> modifiers;
  };

  explicit UiCementations(QuorlitexCore::ActiveSession& session) : session(session) {}
  ~UiCementations() override;
  UiCementations(const UiCementations&) = delete;
  UiCementations& operator=(const UiCementations&) = delete;

  void SetHooks(Hooks h) { hooks = std::move(h); }

  void initialize(Ui::Window& ui);
  void rebuild();
  void selectionChanged();
  void updateButtons();
  void cementSelected();
  void removeSelected();

  QStandardItemModel* Model() const { return model; }
  QTreeView* View() const { return view; }

 private:
  void block(bool on);
  // Rows whose two components are both selected in mode Component.
  int rows_with_selected_pair() const;

  QuorlitexCore::ActiveSession& session;
  Ui::Window* ui = nullptr;
  QTreeView* view = nullptr;
  QStandardItemModel* model = nullptr;
  Hooks hooks;
};

}  // namespace quorlitex
