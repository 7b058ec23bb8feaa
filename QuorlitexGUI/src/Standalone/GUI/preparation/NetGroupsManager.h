#pragma once
// The net groups dialog: the current domain's net groups in a table of name, minimum,
// maximum and rated voltage and colour. With editing, names, voltages and colours change in
// the session at once; "Save" keeps them, "Reload" and "Cancel" put back the groups (and the
// nets' group indices) of the opening.

#include <QDialog>
#include <QMessageBox>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "electrics/src/Entities/ElectricEntity.h"

class QCloseEvent;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QVBoxLayout;
class InfoTool;
class RowTree;

namespace QuorlitexCore {
class ActiveSession;
}

// The dialog's form.
class Ui_NetGroupsUI {
 public:
  QVBoxLayout* verticalLayout = nullptr;
  QGroupBox* groupNets = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  RowTree* netGroupsView = nullptr;
  QFrame* frameButtons = nullptr;
  QVBoxLayout* layoutButtons = nullptr;
  InfoTool* toolColors = nullptr;
  QHBoxLayout* buttonLayout = nullptr;
  QPushButton* buttonSave = nullptr;
  QPushButton* buttonReload = nullptr;
  QPushButton* buttonCancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui {
class NetGroupsUI : public Ui_NetGroupsUI {};
}  // namespace Ui

namespace quorlitex {

class NetGroupsManager : public QDialog {
 public:
  static constexpr int kGroupRole = 257;

  NetGroupsManager(QWidget* parent, QuorlitexCore::ActiveSession& session);
  ~NetGroupsManager() override;

  // The "Save changes?" question (Yes, No, Cancel); the application's message box by default.
  void SetAsk(std::function<QMessageBox::StandardButton(const QString&)> f) { ask = std::move(f); }
  // The colour chooser; QColorDialog by default.
  void SetColorChooser(std::function<QColor(const QColor&)> f) { choose_color = std::move(f); }
  // Runs the dialog (exec by default); tests drive it here.
  void SetRunner(std::function<void(QDialog&)> f) { runner = std::move(f); }

  void FillGroupsModel();
  // Opens the dialog modally with editing off; true when changes were saved.
  bool Run();
  // The same with editing on.
  bool RunEditable();
  void RefreshRows(int row, int column);
  void UpdateButtons();
  void OnItemChanged(QStandardItem* item);
  void ChooseColor(const QModelIndex& index);
  void OnAssignColors();
  void OnSave();
  void OnReload();
  void OnCancel();
  static bool ValidateGroupName(const std::wstring& name, const std::vector<KestElectrics::NetGroup>& groups);

  Ui::NetGroupsUI& Form() const { return *ui; }
  QStandardItemModel* Model() const { return model; }
  bool IsModified() const { return modified; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  bool run(bool edit);
  // Groups and the nets' group indices back as they were at the opening.
  void restore_backup();
  // false when the close is refused.
  bool confirm_close();

  std::unique_ptr<Ui::NetGroupsUI> ui;
  RowTree* view = nullptr;
  QStandardItemModel* model = nullptr;
  bool first_show = true;
  bool editable = false;
  bool accepted = false;
  bool modified = false;
  std::vector<KestElectrics::NetGroup> backup;
  std::vector<int> backup_group_indices;

  QuorlitexCore::ActiveSession& session;
  std::function<QMessageBox::StandardButton(const QString&)> ask;
  std::function<QColor(const QColor&)> choose_color;
  std::function<void(QDialog&)> runner;
};

}  // namespace quorlitex
