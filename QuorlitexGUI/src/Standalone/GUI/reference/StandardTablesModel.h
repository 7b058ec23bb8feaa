#pragma once
// The tree behind the standard tables editor: one top-level row per table (Name, Location,
// Info, Status), beneath it the clearance part and the creepage part, each with its scalar
// (groove width) and its header row, whose children are the data rows by voltage.

#include <QAbstractItemModel>
#include <QList>
#include <QVariant>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "foundation/events/Signal.h"

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class StandardTablesModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  using File = QuorlitexCore::IO::StandardTables::V2::File;

  // Roles of setData besides the edit role, and the role of data that lists the voltages a
  // cell must not take.
  static constexpr int LoadRole = Qt::UserRole;
  static constexpr int SaveRole = Qt::UserRole + 1;
  static constexpr int ForbiddenValuesRole = Qt::UserRole + 2;
  static constexpr int CopyRole = Qt::UserRole + 3;

  enum Status { Synchronized = 0, Modified = 1, Missing = 2, AppliedInSession = 3, OnlyInSession = 4 };

  class TreeItem {
   public:
    TreeItem(QList<QVariant> values, TreeItem* parent) : values(std::move(values)), parent_item(parent) {}
    void insert_children(int position, int count, int columns);
    void remove_children(int position, int count);
    QVariant value(int column) const;
    void set_value(int column, const QVariant& value);
    int row() const;

    std::vector<std::unique_ptr<TreeItem>> children;
    QList<QVariant> values;
    TreeItem* parent_item;
  };

  explicit StandardTablesModel(QuorlitexCore::ActiveSession& active_session);
  ~StandardTablesModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  bool add_table_row(const QString& text, int role);
  void reset_from_session();
  void set_table_status(const QModelIndex& index, int code);
  bool has_table_status(const QModelIndex& index, int code) const;
  static QString status_text(int code);

  // The table a top-level row shows.
  File table_from_row(const QModelIndex& index) const;

  KestEventSystem::Signal<bool(const std::filesystem::path&, const File&)> save_table;
  KestEventSystem::Signal<std::optional<File>(const std::filesystem::path&)> load_table;
  KestEventSystem::Signal<void(const std::filesystem::path&)> table_removed;

 private:
  TreeItem* item(const QModelIndex& index) const;
  QModelIndex table_index(const QModelIndex& index) const;
  void fill_table_row(const File& table, int row, bool applied, bool session_only);
  bool edit_creepage_row(TreeItem& row, int column, const QVariant& value);

  QuorlitexCore::ActiveSession& active_session;
  std::unique_ptr<TreeItem> root;
};

}  // namespace quorlitex
