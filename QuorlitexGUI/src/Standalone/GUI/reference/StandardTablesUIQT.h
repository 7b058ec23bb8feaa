#pragma once
// The "Standard Tables" window: the list of tables above, the clearance and creepage rows of
// the selected table below. The file buttons (create, load, copy, save, remove) are built and
// connected but hidden in this build; the window shows the tables the session applies.

#include <QDialog>
#include <QSortFilterProxyModel>

#include <memory>

class QGroupBox;
class QLabel;
class QDoubleSpinBox;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolButton;
class QSpacerItem;

namespace quorlitex {

class FileDialog;
class QtFactory;
class StandardTablesModel;
class StandardTablesFileItemDelegate;
class StandardTablesDistancesDelegate;

// The widgets of the window, by their object names.
struct ContextStandardTablesUI {
  QSplitter* splitter = nullptr;
  QGroupBox* files_box = nullptr;
  QTableView* files = nullptr;
  QToolButton* create = nullptr;
  QToolButton* load = nullptr;
  QToolButton* copy = nullptr;
  QToolButton* save = nullptr;
  QToolButton* remove = nullptr;
  QSpacerItem* button_spacer = nullptr;
  QGroupBox* groupBox = nullptr;
  QTabWidget* tabWidget = nullptr;
  QWidget* clearance_tab = nullptr;
  QWidget* creepage_tab = nullptr;
  QTableView* clearance_table = nullptr;
  QTableView* creepage_table = nullptr;
  QLabel* groove_width_label = nullptr;
  QDoubleSpinBox* groove_width_spinbox = nullptr;
  QPushButton* ok_button = nullptr;

  void setup(QDialog* window);
};

class StandardTablesUIQT {
 public:
  // Asks before closing when tables are modified.
  class CheckOnCloseDialog : public QDialog {
   public:
    CheckOnCloseDialog(StandardTablesModel* model, QtFactory& factory) : model(model), factory(factory) {}
    // Accepted when the window may close.
    QDialog::DialogCode run();

   protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

   private:
    StandardTablesModel* model;
    QtFactory& factory;
  };

  // Headers of a part page: the part's header row.
  class ChildHeadersProxy : public QSortFilterProxyModel {
   public:
    ~ChildHeadersProxy() override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QPersistentModelIndex header_index;
  };

  StandardTablesUIQT(FileDialog& file_dialog, std::unique_ptr<StandardTablesModel> model, QtFactory& factory);
  ~StandardTablesUIQT();
  StandardTablesUIQT(const StandardTablesUIQT&) = delete;
  StandardTablesUIQT& operator=(const StandardTablesUIQT&) = delete;

  // Resets the model from the session and runs the window modally.
  int show_editor();
  // The window's preparation without running it (show_editor's steps 1 to 4).
  void prepare();

  // The operations behind the file buttons and the row menu.
  void create_table();
  void open_table();
  void add_table(const QString& path, int role);
  void copy_table();
  void save_selected_table();
  void remove_selected_table();
  void set_groove_width(double value);
  void on_table_selection_changed();
  void show_rows_menu(QTableView* view, const QPoint& point);
  // The row menu's entries for a part view.
  void insert_row(QTableView* view);
  void delete_row(QTableView* view);

  ContextStandardTablesUI& form() { return *ui; }
  CheckOnCloseDialog& window() { return *dialog; }
  StandardTablesModel& table_model() { return *model; }
  ChildHeadersProxy& clearance_proxy() { return *clearance; }
  ChildHeadersProxy& creepage_proxy() { return *creepage; }

 private:
  QModelIndex selected_table() const;
  bool editable(const QModelIndex& table) const;
  void detach_parts();
  void select_row(int row);

  std::unique_ptr<ContextStandardTablesUI> ui;
  QtFactory& factory;
  std::unique_ptr<StandardTablesModel> model;
  std::unique_ptr<CheckOnCloseDialog> dialog;
  std::unique_ptr<StandardTablesFileItemDelegate> file_delegate;
  std::unique_ptr<ChildHeadersProxy> clearance;
  std::unique_ptr<ChildHeadersProxy> creepage;
  std::unique_ptr<StandardTablesDistancesDelegate> clearance_delegate;
  std::unique_ptr<StandardTablesDistancesDelegate> creepage_delegate;
  FileDialog& file_dialog;
};

}  // namespace quorlitex
