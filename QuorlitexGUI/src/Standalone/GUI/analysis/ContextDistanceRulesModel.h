#pragma once
// The distance rules of the selected context: one row per target of the selected source, one
// column per value kind. Holds no rule data: every call reads the session, every edit goes
// through a write handle.

#include <QAbstractTableModel>
#include <QItemSelection>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigLists.h"
#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Materials/MaterialGroups.h"

class QStandardItemModel;

namespace KestElectrics {
class Context;
class ElectricEntity;
struct GalopDistance;
}  // namespace KestElectrics

namespace QuorlitexCore {
class ActiveSession;
class Session;
struct WorkflowSelection;
}  // namespace QuorlitexCore

namespace quorlitex {

class QtResources;

enum class RuleColumnKind : int {
  None = 0,
  Target = 1,
  ClearanceVoltage = 2,
  Clearance = 3,
  CreepageVoltage = 4,
  CreepageI = 5,
  CreepageII = 6,
  CreepageIIIa = 7,
  CreepageIIIb = 8,
  EcadInner = 9,
  EcadOuter = 10,
};

// The context rule value a kind shows; -1 outside ClearanceVoltage..EcadOuter.
int rule_value_index(RuleColumnKind kind);

struct EcadDistance {
  double inner = 0.0;
  double outer = 0.0;
};

class ContextDistanceRulesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Role : int {
    ValueRole = Qt::UserRole + 1,
    HighlightRole = Qt::UserRole + 2,
    CommentRole = Qt::UserRole + 3,
    GalopTagRole = Qt::UserRole + 4,
    EntityIdRole = Qt::UserRole + 6,
    VoltageKindRole = Qt::UserRole + 7,
  };

  ContextDistanceRulesModel(QuorlitexCore::ActiveSession& session, const QtResources& resources);
  ~ContextDistanceRulesModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // As data() for each role, the cell's row and column looked up once.
  void multiData(const QModelIndex& index, QModelRoleDataSpan roles) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Rows from the session's selected targets, header model rebuilt.
  void reset();
  QStandardItemModel* header_model() const { return m_header.get(); }
  RuleColumnKind column_kind(int column) const;
  int minimum_section_width() const;
  std::optional<std::pair<int, int>> cti_column_range() const;
  // std::bad_optional_access on an ECAD context without ECAD columns.
  std::optional<std::pair<int, int>> ecad_column_range() const;
  std::set<KestElectrics::CtiClass> cti_classes() const;
  bool has_galop_tags() const;
  const KestElectrics::ElectricEntity* current_source() const;
  // The comment all cells share; none when two differ or the list is empty.
  std::optional<std::wstring> common_comment(const QModelIndexList& indexes) const;
  QItemSelection selection_for(const std::unordered_set<KestElectrics::ElectricEntityId>& ids) const;

  // Edits; those of one source do nothing without a current source. A row outside the rows
  // raises std::out_of_range before anything is written.
  void set_values(const QModelIndexList& indexes, double value);
  void set_creepage_values(const QModelIndexList& indexes,
                           const std::unordered_map<KestElectrics::CtiClass, double>& values);
  void set_ecad_values(const QModelIndexList& indexes, const EcadDistance& distance);
  // Keyed by column.
  void set_for_current_source(const std::map<int, double>& values);
  void set_for_all_sources(const std::map<int, double>& values);
  void reset_individual_values(const QModelIndexList& indexes);
  void set_comment(const QModelIndexList& indexes, const std::wstring& text);
  void set_galop_distance(const KestElectrics::GalopDistance& distance);
  void set_galop_tag_for_all_pairs(bool on);
  void set_galop_tags(const QModelIndexList& indexes, bool on);

 private:
  enum class Highlight { None, Individual, PermanentVoltage };

  QuorlitexCore::WorkflowSelection selection() const;
  // Null when the selection names no existing context.
  const KestElectrics::Context* context() const;
  bool has_table() const;
  const KestElectrics::ElectricEntity& row_entity(int row) const;
  double cell_value(int row, int column) const;
  Highlight highlight(int row, int column) const;
  QVariant tool_tip(int row, int column) const;
  // What data() gives for a role of a cell of the row's target and the column's kind.
  QVariant cell_data(const KestElectrics::ElectricEntity& target, int row, int column, RuleColumnKind kind,
                     int role) const;
  void rebuild_header();
  void changed_everything();
  // The targets of the selected source: those read at the last reset while the selection's
  // answers stand, read anew once they were fetched anew (a change that reached no reset).
  const std::vector<const KestElectrics::ElectricEntity*>& rows() const;
  void fetch_rows() const;
  // The column kinds of the selected context, the target column first. Kept while the
  // selection's answers stand and the context's table is as present as when they were made
  // (a table is stored and dropped in the session itself, beside the selection).
  const std::vector<RuleColumnKind>& columns() const;

  QuorlitexCore::ActiveSession& m_session;
  SelectionAnswers m_answers{m_session};
  std::unique_ptr<QStandardItemModel> m_header;
  mutable std::vector<const KestElectrics::ElectricEntity*> m_rows;
  mutable std::uint64_t m_rows_generation = 0;
  mutable std::vector<RuleColumnKind> m_columns;
  mutable std::uint64_t m_columns_generation = 0;
  mutable bool m_columns_table = false;
  const QtResources& m_resources;
};

}  // namespace quorlitex
