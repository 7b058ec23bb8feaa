/*
 * Supports the distance rules table with cell editors suited to the column, a selection that
 * treats grouped columns as one unit, and a list of standard tables that can be applied to the
 * selected context. Editor and selection model ask the rules model what kind a column is, so they
 * follow its current layout instead of fixed column numbers. The table list keeps no copy of its
 * entries: it reads them from the session on each call, and apply_table() writes the choice back
 * and recomputes the paths before announcing the change.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesHelpers.h"

#include <QLocale>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigLists.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

// The pointer form of any_cast yields null instead of throwing when the content is not exactly an
// int, so a cell description holding a long gets no editor either.
QAbstractSpinBox* ContextDistanceRulesSpinBoxFactory::create_spin_box(QWidget* parent, const std::any* cell) const {
  const int* column = cell ? std::any_cast<int>(cell) : nullptr;
  if (!column) return nullptr;
  const RuleColumnKind kind = m_model.column_kind(*column);
  const bool voltage = kind == RuleColumnKind::ClearanceVoltage || kind == RuleColumnKind::CreepageVoltage;
  LocaleDoubleSpinBox* box = voltage ? m_factory.CreateLocaleDoubleSpinBox(0.0, 999999.99, 2)
                                     : m_factory.CreateLocaleDoubleSpinBox(0.0, 1000.0, 3);
  // In Qt, changing the parent hides a widget, so the caller has to show the editor.
  box->setParent(parent);
  box->setButtonSymbols(QAbstractSpinBox::NoButtons);
  box->setLocale(QLocale());
  return box;
}

ContextDistanceRulesSelectionModel::ContextDistanceRulesSelectionModel(const ContextDistanceRulesModel& rules,
                                                                       QAbstractItemModel* model)
    : QItemSelectionModel(model), m_rules(rules) {}

namespace {

// Both ends belong to the block: with the range 4 to 7, column 7 is inside and column 8 is not. An
// empty range contains nothing, so callers may read its bounds after a true result.
bool in_column_block(int column, const std::optional<std::pair<int, int>>& range) {
  return range && column >= range->first && column <= range->second;
}

}  // namespace

// Widens the selection row by row. With a CTI block in columns 4 to 7, selecting row 2, column 5
// adds row 2, columns 4 to 7; cells outside a block stay as they are.
void ContextDistanceRulesSelectionModel::select(const QItemSelection& selection,
                                                QItemSelectionModel::SelectionFlags flags) {
  QItemSelection result = selection;
  const auto cti = m_rules.cti_column_range();
  const auto ecad = m_rules.ecad_column_range();
  for (const QModelIndex& index : selection.indexes()) {
    const RuleColumnKind kind = m_rules.column_kind(index.column());
    std::optional<std::pair<int, int>> block;
    // The range test relies on the creepage kinds standing next to each other in the enum; a kind
    // inserted between them would be treated as part of the block.
    if (kind >= RuleColumnKind::CreepageI && kind <= RuleColumnKind::CreepageIIIb && cti)
      block = cti;
    else if ((kind == RuleColumnKind::EcadInner || kind == RuleColumnKind::EcadOuter) && ecad)
      block = ecad;
    if (!block) continue;
    const QAbstractItemModel* m = index.model();
    result.merge(QItemSelection(m->index(index.row(), block->first, index.parent()),
                                m->index(index.row(), block->second, index.parent())),
                 flags);
  }
  // The qualified call goes to the base class; an unqualified one would enter this override again.
  QItemSelectionModel::select(result, flags);
}

void ContextDistanceRulesSelectionModel::setCurrentIndex(const QModelIndex& index,
                                                         QItemSelectionModel::SelectionFlags flags) {
  QModelIndex current = index;
  if (index.isValid()) {
    const auto cti = m_rules.cti_column_range();
    const auto ecad = m_rules.ecad_column_range();
    const RuleColumnKind kind = m_rules.column_kind(index.column());
    // With a block in columns 4 to 7, a click in column 6 makes column 4 current, so keyboard
    // movement and editing start from one agreed cell.
    if (kind >= RuleColumnKind::CreepageI && kind <= RuleColumnKind::CreepageIIIb && in_column_block(index.column(), cti))
      current = index.siblingAtColumn(cti->first);
    else if ((kind == RuleColumnKind::EcadInner || kind == RuleColumnKind::EcadOuter) && in_column_block(index.column(), ecad))
      current = index.siblingAtColumn(ecad->first);
  }
  // The base class passes a selecting flag on to select(), so the override above still brings in
  // the rest of the block.
  QItemSelectionModel::setCurrentIndex(current, flags);
}

AppliedStandardTablesModel::AppliedStandardTablesModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}

int AppliedStandardTablesModel::rowCount(const QModelIndex&) const {
  return int(m_session.get_standard_tables().entries.size()) + 1;
}

QVariant AppliedStandardTablesModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  if (index.row() == 0) return QStringLiteral("Custom Parameters");
  const auto& entries = m_session.get_standard_tables().entries;
  // Row numbers run one ahead of the entries: with 3 tables, row 3 reads entry 2 and row 4 returns
  // an empty value.
  if (std::size_t(index.row()) > entries.size()) return {};
  const auto& entry = entries[std::size_t(index.row()) - 1];
  QString text = KestUtil::to_qstring(entry.file.name);
  if (entry.session_only) text += QStringLiteral(" (From Session)");
  return text;
}

QModelIndex AppliedStandardTablesModel::current_table_index() const {
  const QuorlitexCore::Session& session = m_session.read();
  const QuorlitexCore::WorkflowSelection selection = workflow_selection(session);
  if (!selection.context) return index(0);
  const auto* file = QuorlitexCore::find_standard_table(session, *selection.context);
  if (!file) return index(0);
  const auto& entries = m_session.get_standard_tables().entries;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].file == *file) return index(int(i) + 1);
  return {};
}

void AppliedStandardTablesModel::apply_table(const QModelIndex& index) {
  if (!index.isValid()) return;
  const QuorlitexCore::WorkflowSelection selection = workflow_selection(m_session.read());
  // Checked before the write handle is opened, so a selection that no longer resolves to a context
  // leaves the session untouched.
  if (!selection.context || !m_session.read().resolve_selection(selection).context) return;
  {
    auto w = m_session.write();
    auto& list = m_session.get_standard_tables();
    if (index.row() == 0) {
      if (QuorlitexCore::has_standard_table(*w, *selection.context))
        QuorlitexCore::remove_context_standard_table(*w, *selection.context);
    } else {
      // at() throws for a row beyond the loaded tables. The file is copied, so it does not depend
      // on the entry while the list is passed on as well.
      const auto file = list.entries.at(std::size_t(index.row()) - 1).file;
      QuorlitexCore::apply_standard_table(*w, list, *selection.context, file);
    }
    // Runs for removal and application alike, within the same write handle, so the new rules and
    // the paths computed from them arrive together.
    const auto compare = m_session.get_options().create_violation_compare();
    w->m_session_view.set_paths(QuorlitexCore::compute_path_list(*w, *compare));
  }
  // Sent after the handle's scope has ended, so views that react read the finished session.
  Q_EMIT dataChanged(index, index);
}

// Changes no data. The entries live in the session, so after they change there, this pair of
// signals makes attached views read the rows again.
void AppliedStandardTablesModel::reset_layout() {
  Q_EMIT layoutAboutToBeChanged();
  Q_EMIT layoutChanged();
}

}  // namespace quorlitex
