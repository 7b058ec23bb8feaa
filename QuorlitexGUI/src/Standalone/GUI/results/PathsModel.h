#pragma once
// The table model of the results tab's path list: one row per entry of the session view's
// current path list, ten columns with texts, icons, tool tips and sort keys.

#include <QAbstractListModel>
#include <QLocale>
#include <QModelIndexList>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace QuorlitexCore {
class ActiveSession;
class Session;
struct EvaluatedPathResult;
struct PathResult;
}  // namespace QuorlitexCore

namespace quorlitex {

class QtResources;

class PathsModel : public QAbstractListModel {
 public:
  enum Column {
    kViolationColumn = 0,
    kTagColumn,
    kIdColumn,
    kLengthColumn,
    kSeverityColumn,
    kTypeColumn,
    kSourceColumn,
    kIntermediatesColumn,
    kTargetColumn,
    kRequirementColumn,
    kColumnCount
  };

  PathsModel(const QtResources& resources, QuorlitexCore::ActiveSession& session);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Rebuilds the cached texts and keys; the layout signals only when the path ids changed.
  void refresh();
  // Applies a change of the table selection to the session's selected paths (removed first,
  // then added) and notifies the session's listeners.
  void update_selection(const QModelIndexList& selected, const QModelIndexList& deselected);
  // Every cell of the rows whose path is selected in the session, rows ascending.
  QModelIndexList selected_indexes() const;

  // Whether the left cell sorts before the right one by the cells' sort keys (those data()
  // gives for Qt::UserRole), compared without going through QVariant. Both in one column.
  bool sort_less(const QModelIndex& left, const QModelIndex& right) const;

  // The column titles, also the names of the column menu.
  static QString column_title(int column);

 private:
  struct Keys {
    double length = 0.0;
    double severity = 0.0;
    int type = 0;
    double requirement = 0.0;
    bool has_path = false;
    bool has_requirement = false;
  };

  // The number columns and the id are formatted on first use: a refresh of many rows then
  // formats only those shown or sorted by text.
  static bool formatted_lazily(std::size_t column) {
    return column == kIdColumn || column == kLengthColumn || column == kSeverityColumn || column == kRequirementColumn;
  }
  const QString& text(std::size_t column, std::size_t row) const;
  void format_row(std::size_t row) const;

  const QuorlitexCore::EvaluatedPathResult* entry(int row) const;
  bool reversed(const QuorlitexCore::PathResult& path) const;
  QString entity_name(int id) const;
  QString segments_tooltip(const QuorlitexCore::EvaluatedPathResult& entry) const;
  QString end_tooltip(int row, bool source) const;

  const QtResources& m_resources;
  QuorlitexCore::ActiveSession& m_session;
  mutable std::array<std::vector<QString>, kColumnCount> m_texts;  // columns 2 to 9
  mutable std::vector<bool> m_formatted;                           // per row: its lazy texts made
  std::vector<Keys> m_keys;
  // The locale of the last refresh, its decimal point and the length text of a touch.
  QLocale m_locale;
  QString m_point;
  QString m_touch_text;
  std::vector<std::uint32_t> m_ids;
};

}  // namespace quorlitex
