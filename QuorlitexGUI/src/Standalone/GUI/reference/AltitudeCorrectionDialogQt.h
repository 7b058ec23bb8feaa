#pragma once
// "Altitude Correction Factors": in manage mode the list of altitude correction databases
// (load, create, move, edit, remove) and the table of the selected one, which can be edited;
// in view mode the table of one given correction, read-only, with an optional Export.

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "electrics/src/Requirements/Requirement.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QStandardItem;
class QToolButton;
class QTreeView;

namespace quorlitex {

class FileDialog;
class Options;

struct AltitudeUI {
  QGroupBox* groupFiles = nullptr;
  QTreeView* files = nullptr;
  QToolButton* load = nullptr;
  QToolButton* create = nullptr;
  QToolButton* up = nullptr;
  QToolButton* down = nullptr;
  QToolButton* edit = nullptr;
  QToolButton* remove = nullptr;
  QGroupBox* groupAltitude = nullptr;
  QFrame* pathFrame = nullptr;
  QLabel* pathLabel = nullptr;
  QLabel* path = nullptr;
  QFrame* editFrame = nullptr;
  QLabel* labelEdit = nullptr;
  QToolButton* save = nullptr;
  QToolButton* cancel = nullptr;
  QTreeView* altitudes = nullptr;
  QPushButton* Export = nullptr;
  QPushButton* OK = nullptr;

  void setup(QDialog* dialog);
};

class AltitudeCorrectionDialogQt final : public QDialog,
                                         public QuorlitexCore::WorkingDirectoryDialog<KestElectrics::AltitudeCorrection> {
 public:
  using Director = QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection>;

  AltitudeCorrectionDialogQt(QWidget* parent, const Options& options, FileDialog& file_dialog);
  ~AltitudeCorrectionDialogQt() override;

  // Keeps the store and loads every remembered database (a failure is logged).
  void set_director(Director& director);
  // Runs modally; the path written by Export during this run, or empty.
  std::wstring exec_dialog(bool manage, const KestElectrics::AltitudeCorrection* viewed, bool export_allowed);
  // The core's dialog call: manage mode with `selection`, else the database named
  // `preselected` is viewed; `display` allows Export.
  std::wstring show(bool selection, const std::wstring& preselected, bool display) override;

  // Everything exec_dialog does before running the dialog.
  void prepare(bool manage, const KestElectrics::AltitudeCorrection* viewed, bool export_allowed);

  void update_ui();
  void select_database(int row);
  void create_database();
  void load_database();
  void remove_database();
  void move_database(int offset);
  void start_edit(int row);
  void save_edit();
  void cancel_edit();
  void export_correction();
  void on_item_changed(QStandardItem* item);

  // Entries of the table's context menu for the current cell selection; empty: no menu.
  std::vector<QString> menu_entries() const;
  // Runs one entry of menu_entries.
  void trigger_menu_entry(const QString& entry);
  void show_context_menu(const QPoint& point);

  AltitudeUI& form() { return ui; }
  QStandardItemModel& database_model() { return *files_model; }
  QStandardItemModel& altitude_model() { return *table_model; }
  // The table being edited (name, valid flag, rows).
  KestElectrics::AltitudeCorrection edited_copy() const;
  bool is_editing() const { return editing; }
  int selected() const { return selected_database; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void rebuild_list();
  void refresh_table();
  int selected_list_row() const;
  std::vector<int> selected_table_rows() const;
  bool ask_to_leave_edit();
  void show_error(const QuorlitexCore::WorkingDirectoryException& e);
  QString format_row_value(const KestElectrics::Altitude& row, int column) const;

  AltitudeUI ui;
  Director* director = nullptr;
  const Options& options;
  FileDialog& file_dialog;
  std::wstring edited_name;
  bool edited_valid = false;
  std::vector<KestElectrics::Altitude> edited_rows;
  const KestElectrics::AltitudeCorrection* viewed = nullptr;
  std::wstring exported_path;
  QStandardItemModel* files_model;
  QStandardItemModel* table_model;
  int selected_database = -2;
  bool editing = false;
  bool manage_mode = false;
};

// The new row that a menu entry adds (pressure 101.3 kPa); nothing when the place has no room.
std::optional<KestElectrics::Altitude> altitude_between(const KestElectrics::Altitude* before,
                                                        const KestElectrics::Altitude* after);

}  // namespace quorlitex
