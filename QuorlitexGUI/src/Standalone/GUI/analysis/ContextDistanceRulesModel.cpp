/*
 * Turns the selected context, source and targets of a session into table cells, and cell edits
 * back into session writes. Reads start from m_answers, which holds the current selection: rows()
 * and columns() cache what they derive from it, column_kind() names a column's meaning, and
 * rule_value_index() maps that meaning to the number under which the core functions store a pair's
 * value. Edits resolve rows and columns to ids and value numbers first, then open a write handle
 * in its own scope, and announce the change after that scope has closed. The separate header model
 * is rebuilt in reset() and must follow the column order of columns().
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"

#include <QColor>
#include <QIcon>
#include <QLocale>
#include <QStandardItemModel>

#include <stdexcept>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Config/PairRequirements.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigLists.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/src/Requirements/Requirement.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

using KestElectrics::Context;
using KestElectrics::CtiClass;
using KestElectrics::ElectricEntity;
using KestElectrics::ElectricEntityId;
using QuorlitexCore::PairEditItem;

namespace {

const QString kDeltaV = QStringLiteral("\u0394 V");

// Relies on CtiClass being numbered from 0 in the order of the four creepage kinds: class 0 gives
// 5, CreepageI, and class 3 gives 8, CreepageIIIb. Renumbering either enum breaks the mapping.
RuleColumnKind cti_kind(CtiClass c) { return RuleColumnKind(int(RuleColumnKind::CreepageI) + int(c)); }

// Needs the four creepage classes to stay adjacent in the enum. CreepageVoltage, at 4, lies just
// outside the range and does not count as a class column.
bool is_cti_kind(RuleColumnKind k) { return k >= RuleColumnKind::CreepageI && k <= RuleColumnKind::CreepageIIIb; }

}  // namespace

// Kinds 2 to 10 become value numbers 0 to 8, so CreepageVoltage (4) gives 2 and EcadInner (9)
// gives 7. The literals 0 and 2 in tool_tip() and 7 and 8 in set_ecad_values() are these same
// numbers, so a change to the enum has to reach them too.
int rule_value_index(RuleColumnKind kind) {
  const int k = int(kind);
  return (k >= 2 && k <= 10) ? k - 2 : -1;
}

ContextDistanceRulesModel::ContextDistanceRulesModel(QuorlitexCore::ActiveSession& session, const QtResources& resources)
    : m_session(session), m_header(std::make_unique<QStandardItemModel>()), m_resources(resources) {}

ContextDistanceRulesModel::~ContextDistanceRulesModel() = default;

QuorlitexCore::WorkflowSelection ContextDistanceRulesModel::selection() const { return m_answers.selection(); }

const Context* ContextDistanceRulesModel::context() const { return m_answers.context(); }

// False without a context, so a true result also tells the caller that context() is not null;
// highlight() builds on that.
bool ContextDistanceRulesModel::has_table() const {
  const Context* c = context();
  return c && QuorlitexCore::has_standard_table(m_session.read(), c->uid());
}

const ElectricEntity* ContextDistanceRulesModel::current_source() const { return m_answers.source(); }

// Row numbers become entities here, with the range check done once for all callers: with three
// rows, 0 to 2 pass and -1 or 3 throws.
const ElectricEntity& ContextDistanceRulesModel::row_entity(int row) const {
  const auto& targets = rows();
  if (row < 0 || std::size_t(row) >= targets.size()) throw std::out_of_range("invalid vector subscript");
  return *targets[std::size_t(row)];
}

// Without a context the list is emptied whatever the session returned, so no cell exists for which
// context() would be null. The generation stored last is what rows() compares against; without it
// each call would fetch again. The pointers are not owned by the model.
void ContextDistanceRulesModel::fetch_rows() const {
  m_rows = m_session.read().get_selected_targets(selection());
  if (!context()) m_rows.clear();
  m_rows_generation = m_answers.generation();
}

const std::vector<const ElectricEntity*>& ContextDistanceRulesModel::rows() const {
  if (m_answers.generation() != m_rows_generation) fetch_rows();
  return m_rows;
}

int ContextDistanceRulesModel::rowCount(const QModelIndex&) const { return int(rows().size()); }

const std::vector<RuleColumnKind>& ContextDistanceRulesModel::columns() const {
  const std::uint64_t generation = m_answers.generation();
  const bool table = has_table();
  if (generation == m_columns_generation && table == m_columns_table) return m_columns;
  m_columns.clear();
  // Both keys are stored before the early return below, so the empty list of a missing context is
  // cached as well.
  m_columns_generation = generation;
  m_columns_table = table;
  const Context* c = context();
  if (!c) return m_columns;
  if (c->type() == Context::StandardTable) {
    m_columns.push_back(RuleColumnKind::Target);
    if (table) m_columns.push_back(RuleColumnKind::ClearanceVoltage);
    m_columns.push_back(RuleColumnKind::Clearance);
    if (table) m_columns.push_back(RuleColumnKind::CreepageVoltage);
    for (CtiClass k : c->cti_classes()) m_columns.push_back(cti_kind(k));
    // A context without classes still needs one creepage column; it takes the IIIb kind and so
    // reads and writes value 6.
    if (c->cti_classes().empty()) m_columns.push_back(RuleColumnKind::CreepageIIIb);
  } else if (c->type() == Context::Ecad) {
    m_columns.push_back(RuleColumnKind::Target);
    if (table) m_columns.push_back(RuleColumnKind::CreepageVoltage);
    m_columns.push_back(RuleColumnKind::EcadInner);
    m_columns.push_back(RuleColumnKind::EcadOuter);
  }
  return m_columns;
}

int ContextDistanceRulesModel::columnCount(const QModelIndex&) const { return int(columns().size()); }

// Column 0 is answered without asking columns(), so it is Target even when the list is empty. A
// column past the end or below zero becomes None, which has no value number, and cell_value() then
// gives 0.
RuleColumnKind ContextDistanceRulesModel::column_kind(int column) const {
  if (column == 0) return RuleColumnKind::Target;
  const auto& kinds = columns();
  return column > 0 && std::size_t(column) < kinds.size() ? kinds[std::size_t(column)] : RuleColumnKind::None;
}

// The more columns a standard context shows, the narrower each may get: three classes allow 70
// without a table but 50 with one, where two voltage columns are added. With fewer than two
// classes the table makes no difference.
int ContextDistanceRulesModel::minimum_section_width() const {
  const Context* c = context();
  if (!c || c->type() != Context::StandardTable) return 70;
  const std::size_t n = c->cti_classes().size();
  if (n < 2) return 80;
  if (!has_table()) return n == 4 ? 50 : 70;
  return n == 2 ? 55 : (n == 3 ? 50 : 40);
}

// First and last creepage class column, both inclusive. The last is computed from the class count,
// which works because columns() places the classes side by side. With a table and three classes
// the result is (4, 6); without classes the single IIIb column is both ends.
std::optional<std::pair<int, int>> ContextDistanceRulesModel::cti_column_range() const {
  const Context* c = context();
  if (!c || c->type() != Context::StandardTable) return std::nullopt;
  int first = 0;
  const int count = columnCount();
  for (int col = 0; col < count; ++col) {
    if (is_cti_kind(column_kind(col))) {
      first = col;
      break;
    }
  }
  const int n = int(c->cti_classes().size());
  return std::make_pair(first, n == 0 ? first : first + n - 1);
}

// Inclusive range of the inner and outer columns, found by searching because a table shifts them:
// (1, 2) without one, (2, 3) with one.
std::optional<std::pair<int, int>> ContextDistanceRulesModel::ecad_column_range() const {
  const Context* c = context();
  if (!c || c->type() != Context::Ecad) return std::nullopt;
  std::optional<int> first, last;
  const int count = columnCount();
  for (int col = 0; col < count; ++col) {
    const RuleColumnKind k = column_kind(col);
    if (k == RuleColumnKind::EcadInner || k == RuleColumnKind::EcadOuter) {
      if (!first) first = col;
      last = col;
    }
  }
  return std::make_pair(first.value(), last.value());
}

std::set<CtiClass> ContextDistanceRulesModel::cti_classes() const {
  const Context* c = context();
  return c ? c->cti_classes() : std::set<CtiClass>{};
}

bool ContextDistanceRulesModel::has_galop_tags() const {
  const Context* c = context();
  return c && c->has_galop_tags();
}

// The row is resolved before anything else, so a bad row throws even where the result would be 0.
// Zero also stands for a missing source and for a column without a value number, so it does not
// prove that a rule of 0 is stored.
double ContextDistanceRulesModel::cell_value(int row, int column) const {
  const ElectricEntity& target = row_entity(row);
  const ElectricEntity* source = current_source();
  const int index = rule_value_index(column_kind(column));
  if (!source || index < 0) return 0.0;
  return QuorlitexCore::get_pair_requirement(m_session.read(), source->id(), target.id(), index);
}

// Decides the marking of a cell, with an individual value taking precedence over the permanent
// voltage factor. Nothing is marked without a table.
ContextDistanceRulesModel::Highlight ContextDistanceRulesModel::highlight(int row, int column) const {
  const ElectricEntity& target = row_entity(row);
  const RuleColumnKind kind = column_kind(column);
  const ElectricEntity* source = current_source();
  if (!has_table() || !source || kind == RuleColumnKind::None || kind == RuleColumnKind::Target)
    return Highlight::None;
  const int index = rule_value_index(kind);
  const bool individual =
      QuorlitexCore::is_pair_requirement_individual(m_session.read(), source->id(), target.id(), index);
  if (individual) return Highlight::Individual;
  // Placed after the individual check, so a voltage cell can be marked as individual but not as
  // scaled by the factor.
  if (kind == RuleColumnKind::ClearanceVoltage || kind == RuleColumnKind::CreepageVoltage) return Highlight::None;
  // Not null here, since has_table() was true above.
  const Context* c = context();
  // One permanent voltage partner is enough. With a factor of 1.25 a cell of 5 is marked and a
  // cell of 0 is not; with a factor of exactly 1 neither is.
  if ((source->is_permanent_voltage() || target.is_permanent_voltage()) && c->permanent_voltage_factor() != 1.0)
    return cell_value(row, column) > 0.0 ? Highlight::PermanentVoltage : Highlight::None;
  return Highlight::None;
}

// A target cell shows its voltage kind. Other cells have a tip only when highlight() reports the
// permanent voltage factor, which also guarantees that the source and context used further down
// are not null.
QVariant ContextDistanceRulesModel::tool_tip(int row, int column) const {
  const RuleColumnKind kind = column_kind(column);
  if (kind == RuleColumnKind::Target) return GetVoltageKindText(row_entity(row));
  if (kind == RuleColumnKind::None || kind == RuleColumnKind::ClearanceVoltage ||
      kind == RuleColumnKind::CreepageVoltage || highlight(row, column) != Highlight::PermanentVoltage)
    return {};
  const Context* c = context();
  const auto* file = QuorlitexCore::find_standard_table(m_session.read(), c->uid());
  if (!file) return {};
  const ElectricEntity& target = row_entity(row);
  const ElectricEntity* source = current_source();
  const auto& session = m_session.read();
  const bool clearance = kind == RuleColumnKind::Clearance;
  // The table is looked up by the pair's own voltage: value 0 is the one behind clearance, value 2
  // the one behind all creepage classes.
  const double voltage = QuorlitexCore::get_pair_requirement(session, source->id(), target.id(), clearance ? 0 : 2);
  // Looked up afresh rather than taken from the cell, so that the tip shows the table value and
  // the factor apart: a table value of 4 and a factor of 1.25 read "Perm. Voltage: 4 x 1.25".
  const float table_value = QuorlitexCore::standard_table_value(clearance ? file->clearance : file->creepage,
                                                                 float(voltage), rule_value_index(kind));
  return QStringLiteral("Perm. Voltage: ") + QString::number(double(table_value), 'g', 6) + QStringLiteral(" x ") +
         QString::number(c->permanent_voltage_factor(), 'g', 6);
}

namespace {

// Has to list the same roles as the switch in cell_data(). A role added only there is never
// reached, because data() and multiData() filter with this function first.
bool answered_role(int role) {
  using Rules = ContextDistanceRulesModel;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::DecorationRole:
    case Qt::ToolTipRole:
    case Qt::BackgroundRole:
    case Rules::ValueRole:
    case Rules::HighlightRole:
    case Rules::CommentRole:
    case Rules::GalopTagRole:
    case Rules::EntityIdRole:
    case Rules::VoltageKindRole:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The row is checked before the role, so an index with a stale row throws even for a role that has
// no answer.
QVariant ContextDistanceRulesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const ElectricEntity& target = row_entity(index.row());
  // Before the column is looked up: a view asks for many roles per cell.
  if (!answered_role(role)) return {};
  return cell_data(target, index.row(), index.column(), column_kind(index.column()), role);
}

void ContextDistanceRulesModel::multiData(const QModelIndex& index, QModelRoleDataSpan roles) const {
  if (!index.isValid()) {
    // The roles in the span must be cleared explicitly, otherwise the caller would keep whatever
    // they held before.
    for (QModelRoleData& r : roles) r.clearData();
    return;
  }
  const ElectricEntity& target = row_entity(index.row());
  std::optional<RuleColumnKind> kind;
  for (QModelRoleData& r : roles) {
    if (!answered_role(r.role())) {
      r.clearData();
      continue;
    }
    // Looked up at the first answered role and reused for the rest; a span with no answered role
    // does not touch the column list.
    if (!kind) kind = column_kind(index.column());
    r.setData(cell_data(target, index.row(), index.column(), *kind, r.role()));
  }
}

QVariant ContextDistanceRulesModel::cell_data(const ElectricEntity& target, int row, int column, RuleColumnKind kind,
                                              int role) const {
  switch (role) {
    case Qt::DisplayRole:
      if (kind == RuleColumnKind::Target) return EntityNameToQString(target);
      if (kind == RuleColumnKind::ClearanceVoltage || kind == RuleColumnKind::CreepageVoltage)
        return FormatVoltage(cell_value(row, column));
      return QLocale().toString(cell_value(row, column), 'g', 6);
    case Qt::DecorationRole:
      if (kind == RuleColumnKind::Target) {
        if (const QIcon* icon = GetVoltageKindIcon(target, m_resources)) return *icon;
      }
      return {};
    case Qt::ToolTipRole:
      return tool_tip(row, column);
    case Qt::BackgroundRole:
      switch (highlight(row, column)) {
        case Highlight::Individual:
          return QColor(204, 235, 255);
        case Highlight::PermanentVoltage:
          return QColor(147, 47, 154).lighter(250);
        case Highlight::None:
          return {};
      }
      return {};
    case ValueRole:
      return cell_value(row, column);
    case HighlightRole:
      return highlight(row, column) != Highlight::None;
    case CommentRole: {
      const ElectricEntity* source = current_source();
      if (!source) return QString();
      // context() needs no null check: rows() is empty without a context, so row_entity() would
      // have thrown before this point.
      return KestUtil::to_qstring(context()->comment(source->id(), target.id()));
    }
    case GalopTagRole: {
      const ElectricEntity* source = current_source();
      return source ? context()->has_galop_tag(source->id(), target.id()) : false;
    }
    case EntityIdRole:
      return int(target.id());
    case VoltageKindRole:
      return GetVoltageKind(target);
    default:
      return {};
  }
}

QVariant ContextDistanceRulesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (column_kind(section)) {
    case RuleColumnKind::Target:
      return QStringLiteral("Target");
    case RuleColumnKind::ClearanceVoltage:
    case RuleColumnKind::CreepageVoltage:
      return kDeltaV;
    case RuleColumnKind::Clearance:
      return QStringLiteral("Clearance");
    case RuleColumnKind::CreepageI:
      return QStringLiteral("I");
    case RuleColumnKind::CreepageII:
      return QStringLiteral("II");
    case RuleColumnKind::CreepageIIIa:
      return QStringLiteral("IIIa");
    case RuleColumnKind::CreepageIIIb:
      return QStringLiteral("IIIb");
    case RuleColumnKind::EcadInner:
      return QStringLiteral("Inner");
    case RuleColumnKind::EcadOuter:
      return QStringLiteral("Outer");
    case RuleColumnKind::None:
      break;
  }
  return {};
}

// Only ValueRole writes, and the value must convert to a number. The edit takes the same path as a
// multiple selection, with a list of one index.
bool ContextDistanceRulesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != ValueRole) return true;
  bool ok = false;
  const double v = value.toDouble(&ok);
  if (!ok) return false;
  set_values({index}, v);
  return true;
}

// The order matters. The old answers are dropped first so that rows and header are built from the
// current selection, and both are rebuilt between the begin and end calls so that attached views
// do not read a half-changed model.
void ContextDistanceRulesModel::reset() {
  beginResetModel();
  m_answers.drop();  // a reset asks everything anew
  fetch_rows();
  rebuild_header();
  endResetModel();
}

void ContextDistanceRulesModel::rebuild_header() {
  m_header->clear();
  QList<QStandardItem*> top;
  top.append(new QStandardItem(QStringLiteral("Target")));
  auto add_child = [](QStandardItem* item, const QString& text) {
    item->insertColumn(item->columnCount(), {new QStandardItem(text)});
  };
  const Context* c = context();
  const bool table = has_table();
  const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
  // Indexed by the number of the class, so it depends on the same numbering as cti_kind().
  static const char* const kClassTexts[] = {"I\nmm", "II\nmm", "IIIa\nmm", "IIIb\nmm"};
  if (c && c->type() == Context::StandardTable) {
    auto* clearance = new QStandardItem(QStringLiteral("Clearance"));
    if (table) {
      clearance->setTextAlignment(centred);
      add_child(clearance, kDeltaV);
      add_child(clearance, QStringLiteral("mm"));
    }
    auto* creepage = new QStandardItem(QStringLiteral("Creepage"));
    if (table) {
      creepage->setTextAlignment(centred);
      add_child(creepage, kDeltaV);
      // Without a table the Creepage item has no children and stands for the single column itself.
      // With a table it gains a voltage child, so the value column needs a child of its own.
      if (c->cti_classes().empty()) add_child(creepage, QStringLiteral("mm"));
    }
    for (CtiClass k : c->cti_classes()) add_child(creepage, QString::fromLatin1(kClassTexts[int(k)]));
    top.append(clearance);
    top.append(creepage);
  } else if (c && c->type() == Context::Ecad) {
    auto* creepage = new QStandardItem(QStringLiteral("Creepage"));
    if (table) {
      creepage->setTextAlignment(centred);
      add_child(creepage, kDeltaV);
    }
    add_child(creepage, QStringLiteral("Inner"));
    add_child(creepage, QStringLiteral("Outer"));
    top.append(creepage);
  }
  m_header->appendRow(top);
}

// An index without a model counts as having an empty comment, so it agrees with cells that have
// none and conflicts with a cell that has one.
std::optional<std::wstring> ContextDistanceRulesModel::common_comment(const QModelIndexList& indexes) const {
  std::optional<std::wstring> common;
  for (const QModelIndex& index : indexes) {
    const std::wstring text =
        index.model() ? KestUtil::from_qstring(index.data(CommentRole).toString()) : std::wstring();
    if (!common)
      common = text;
    else if (*common != text)
      return std::nullopt;
  }
  return common;
}

// Selects only the column 0 cell of each matching row. Ids that are not among the current rows are
// ignored.
QItemSelection ContextDistanceRulesModel::selection_for(const std::unordered_set<ElectricEntityId>& ids) const {
  QItemSelection out;
  const auto& targets = rows();
  for (int row = 0; row < int(targets.size()); ++row) {
    if (ids.count(targets[std::size_t(row)]->id())) {
      const QModelIndex cell = index(row, 0);
      out.select(cell, cell);
    }
  }
  return out;
}

void ContextDistanceRulesModel::changed_everything() {
  Q_EMIT dataChanged(QModelIndex(), QModelIndex(), {});
}

// The edits of one source share this pattern: ids and value numbers are collected while only
// reading, then written together. Cells from different columns may be mixed, since each item
// carries its own value number.
void ContextDistanceRulesModel::set_values(const QModelIndexList& indexes, double value) {
  const ElectricEntity* source = current_source();
  if (!source) return;
  std::vector<PairEditItem> items;
  for (const QModelIndex& i : indexes)
    items.push_back({rule_value_index(column_kind(i.column())), row_entity(i.row()).id()});
  const ElectricEntityId s = source->id();
  {
    // The handle lives until the closing brace, so it is released before changed_everything()
    // makes listeners read the session again.
    auto w = m_session.write();
    QuorlitexCore::set_pair_requirements(*w, s, items, value, m_session.get_options());
  }
  changed_everything();
}

// Only the rows of the indexes count; the classes come from the map. Two rows and three classes
// make six writes. Several selected cells of one row repeat the same writes with the same values.
void ContextDistanceRulesModel::set_creepage_values(const QModelIndexList& indexes,
                                                    const std::unordered_map<CtiClass, double>& values) {
  const ElectricEntity* source = current_source();
  if (!source) return;
  std::vector<ElectricEntityId> targets;
  for (const QModelIndex& i : indexes) targets.push_back(row_entity(i.row()).id());
  const ElectricEntityId s = source->id();
  {
    auto w = m_session.write();
    for (ElectricEntityId t : targets) {
      for (const auto& [cls, v] : values) {
        QuorlitexCore::set_pair_requirements(*w, s, {{KestElectrics::cti_class_to_value_index(cls), t}}, v,
                                             m_session.get_options());
      }
    }
  }
  changed_everything();
}

void ContextDistanceRulesModel::set_ecad_values(const QModelIndexList& indexes, const EcadDistance& distance) {
  const ElectricEntity* source = current_source();
  if (!source) return;
  std::vector<ElectricEntityId> targets;
  for (const QModelIndex& i : indexes) targets.push_back(row_entity(i.row()).id());
  const ElectricEntityId s = source->id();
  {
    auto w = m_session.write();
    for (ElectricEntityId t : targets) {
      // 7 and 8 are what rule_value_index() gives for EcadInner and EcadOuter. As above, the
      // column of an index plays no part.
      QuorlitexCore::set_pair_requirements(*w, s, {{7, t}}, distance.inner, m_session.get_options());
      QuorlitexCore::set_pair_requirements(*w, s, {{8, t}}, distance.outer, m_session.get_options());
    }
  }
  changed_everything();
}

// Writes each given column for all selected targets, whatever cells are selected. The columns are
// translated before the write handle is opened because column_kind() reads the session.
void ContextDistanceRulesModel::set_for_current_source(const std::map<int, double>& values) {
  const ElectricEntity* source = current_source();
  if (!source) return;
  std::vector<std::pair<int, double>> kinds;
  for (const auto& [column, v] : values) kinds.emplace_back(rule_value_index(column_kind(column)), v);
  const ElectricEntityId s = source->id();
  const QuorlitexCore::WorkflowSelection sel = selection();
  {
    auto w = m_session.write();
    for (const auto& [index, v] : kinds) {
      std::vector<PairEditItem> items;
      // The targets are read through the write handle, not from the cached rows, and the source
      // itself is left out so that it is not paired with itself.
      for (const ElectricEntity* t : w->get_selected_targets(sel))
        if (t->id() != s) items.push_back({index, t->id()});
      QuorlitexCore::set_pair_requirements(*w, s, items, v, m_session.get_options());
    }
  }
  changed_everything();
}

// Needs no current source: the edit walks over the sources of the selection and applies each
// column to the targets of each one.
void ContextDistanceRulesModel::set_for_all_sources(const std::map<int, double>& values) {
  std::vector<std::pair<int, double>> kinds;
  for (const auto& [column, v] : values) kinds.emplace_back(rule_value_index(column_kind(column)), v);
  QuorlitexCore::WorkflowSelection sel = selection();
  {
    auto w = m_session.write();
    // Clearing the source lets the query run without the one picked in the editor; each source
    // found is then put into its own copy of the selection, because the targets are asked for per
    // source.
    sel.source.reset();
    for (const ElectricEntity* source : w->get_selected_sources(sel)) {
      const ElectricEntityId s = source->id();
      QuorlitexCore::WorkflowSelection with_source = sel;
      with_source.source = s;
      for (const auto& [index, v] : kinds) {
        std::vector<PairEditItem> items;
        for (const ElectricEntity* t : w->get_selected_targets(with_source))
          if (t->id() != s) items.push_back({index, t->id()});
        QuorlitexCore::set_pair_requirements(*w, s, items, v, m_session.get_options());
      }
    }
  }
  changed_everything();
}

// Takes cells rather than whole rows, so the clearance of a pair can go back to the table while
// its creepage keeps an individual value.
void ContextDistanceRulesModel::reset_individual_values(const QModelIndexList& indexes) {
  const ElectricEntity* source = current_source();
  if (!source) return;
  std::vector<PairEditItem> items;
  for (const QModelIndex& i : indexes)
    items.push_back({rule_value_index(column_kind(i.column())), row_entity(i.row()).id()});
  const ElectricEntityId s = source->id();
  {
    auto w = m_session.write();
    QuorlitexCore::reset_pair_requirements_to_table(*w, s, items, m_session.get_options());
  }
  changed_everything();
}

// A comment belongs to the pair of source and target, not to a cell, so the column of an index is
// ignored and the text appears in all columns of the row.
void ContextDistanceRulesModel::set_comment(const QModelIndexList& indexes, const std::wstring& text) {
  const ElectricEntity* source = current_source();
  if (!source) return;
  std::vector<ElectricEntityId> targets;
  for (const QModelIndex& i : indexes) targets.push_back(row_entity(i.row()).id());
  const ElectricEntityId s = source->id();
  const QuorlitexCore::WorkflowSelection sel = selection();
  {
    auto w = m_session.write();
    Context& c = w->get_context(sel);
    for (ElectricEntityId t : targets) c.set_comment(s, t, text);
  }
  changed_everything();
}

void ContextDistanceRulesModel::set_galop_distance(const KestElectrics::GalopDistance& distance) {
  {
    auto w = m_session.write();
    QuorlitexCore::set_galop_distance(*w, distance, m_session.get_options());
  }
  changed_everything();
}

void ContextDistanceRulesModel::set_galop_tag_for_all_pairs(bool on) {
  const QuorlitexCore::WorkflowSelection sel = selection();
  {
    auto w = m_session.write();
    // A selection can name a context that no longer resolves; both checks come before
    // get_context() so that it is asked only for one that does. The change is announced in either
    // case.
    if (sel.context && w->resolve_selection(sel).context) {
      Context& c = w->get_context(sel);
      // Covers all pairs of the context, including those whose source is not the selected one.
      for (const auto& pair : c.entity_pairs()) c.set_galop_tag(pair.first.get().id(), pair.second.get().id(), on);
    }
  }
  changed_everything();
}

void ContextDistanceRulesModel::set_galop_tags(const QModelIndexList& indexes, bool on) {
  const ElectricEntity* source = current_source();
  if (!source) return;
  std::vector<ElectricEntityId> targets;
  for (const QModelIndex& i : indexes) targets.push_back(row_entity(i.row()).id());
  const ElectricEntityId s = source->id();
  {
    auto w = m_session.write();
    // The flags run parallel to the targets, one for each, so three rows switched on pass three
    // ids and three true values.
    QuorlitexCore::set_galop_tags(*w, s, targets, std::vector<bool>(targets.size(), on), m_session.get_options());
  }
  changed_everything();
}

}  // namespace quorlitex
