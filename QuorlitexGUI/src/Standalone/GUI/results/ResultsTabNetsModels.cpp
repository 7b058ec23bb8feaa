/*
 * Backs two checkable lists with one base model: the base keeps the rows and does the Qt work,
 * while each derived class says which entities to list and which specification to change. Rows are
 * plain pointers into the session, so after its entities change they have to be rebuilt with
 * update_rows or refresh_rows_if_changed before they are read again. Check states are not stored
 * but worked out from the session's filter specification on each query. Changes to that
 * specification go through publish, which edits the state, recomputes the path list, runs the
 * callback and then signals the views.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabNetsModels.h"

#include <set>
#include <stdexcept>

#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultFilterLists.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace quorlitex {

namespace {

// The view's configuration selection without a context: the entities of every context.
QuorlitexCore::WorkflowSelection all_contexts(const QuorlitexCore::Session& session) {
  // A copy, so dropping the context leaves the view's own selection as it was.
  QuorlitexCore::WorkflowSelection selection = session.m_session_view.get_config_selection();
  selection.context.reset();
  return selection;
}

}  // namespace

// An empty callback becomes a no-op, because calling an empty std::function throws and publish
// calls it without a test. The list has no rows until they are first collected.
ResultsTabNetsModelBase::ResultsTabNetsModelBase(QuorlitexCore::ActiveSession& session,
                                                 const std::function<void()>& on_filter_changed)
    : m_session(session), m_on_filter_changed(on_filter_changed ? on_filter_changed : [] {}) {}

int ResultsTabNetsModelBase::rowCount(const QModelIndex&) const {
  return static_cast<int>(m_rows.size());
}

// Dereferences the kept pointer, so the row must still be an entity of the session. The row number
// is not checked here; callers keep it below m_rows.size().
std::vector<KestElectrics::ElectricEntityId> ResultsTabNetsModelBase::row_net_ids(
    std::size_t row) const {
  std::vector<KestElectrics::ElectricEntityId> ids;
  for (const auto* net : resolve_row(m_session.read(), *m_rows[row])) ids.push_back(net->id());
  return ids;
}

QVariant ResultsTabNetsModelBase::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_rows.size())
    return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
    return QString::fromStdWString(m_rows[index.row()]->name());
  if (role != Qt::CheckStateRole) return {};
  const auto& set = filter_specification();
  // Nothing chosen: unchecked, whichever nets the row stands for (a box's summary asks every row).
  if (set.empty()) return Qt::Unchecked;
  const auto ids = row_net_ids(index.row());
  std::size_t n = 0;
  // For a row of three nets, one chosen gives n = 1 and a partial check, three give a full one. A
  // row that resolves to no nets stops at n == 0, so it never counts as checked.
  for (auto id : ids) n += set.count(id);
  if (n == 0) return Qt::Unchecked;
  return n < ids.size() ? Qt::PartiallyChecked : Qt::Checked;
}

Qt::ItemFlags ResultsTabNetsModelBase::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void ResultsTabNetsModelBase::publish(
    const std::function<void(QuorlitexCore::PathFilterState&)>& change) {
  {
    // The inner block ends the write access before dataChanged goes out, since a view may answer
    // the signal by calling data, which reads the session. The callback still runs under the write
    // access, after the path list has been recomputed.
    QuorlitexCore::WritableSession w = m_session.write();
    change(QuorlitexCore::get_path_filter_state(w));
    QuorlitexCore::refresh_path_list(*w, m_session.get_options());
    m_on_filter_changed();
  }
  Q_EMIT dataChanged(QModelIndex(), QModelIndex(), {});
}

// The value is ignored: the custom role means "flip this row". Other roles, Qt::CheckStateRole
// included, are refused and change nothing.
bool ResultsTabNetsModelBase::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != Qt::UserRole + 1) return false;
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_rows.size())
    throw std::out_of_range("Invalid index");
  // Resolved before publish opens its write access, because row_net_ids takes a read access of its
  // own. Each net flips by itself: with nets 4 and 7 in the row and only 4 chosen, 7 ends up
  // chosen.
  const auto ids = row_net_ids(index.row());
  publish([&](QuorlitexCore::PathFilterState& state) {
    for (auto id : ids) toggle_net(state, id);
  });
  return true;
}

void ResultsTabNetsModelBase::clear_filter() {
  if (filter_specification().empty()) return;
  publish([&](QuorlitexCore::PathFilterState& state) { clear_specification(state); });
}

void ResultsTabNetsModelBase::invert_filter() {
  // An empty specification stays empty; it is not inverted into a choice of every net.
  if (filter_specification().empty()) return;
  // A net can be reached through several rows, such as its own and its group's. The set keeps each
  // id once, since a second flip would undo the first.
  std::set<KestElectrics::ElectricEntityId> unique;
  for (std::size_t row = 0; row < m_rows.size(); ++row)
    for (auto id : row_net_ids(row)) unique.insert(id);
  const std::vector<KestElectrics::ElectricEntityId> ids(unique.begin(), unique.end());
  publish([&](QuorlitexCore::PathFilterState& state) { toggle_nets(state, ids); });
}

void ResultsTabNetsModelBase::update_rows() {
  Q_EMIT layoutAboutToBeChanged();
  m_rows = collect_entities();
  Q_EMIT layoutChanged();
}

bool ResultsTabNetsModelBase::refresh_rows_if_changed() {
  // Compares pointers in order, so the same entities in a different order also count as a change.
  auto rows = collect_entities();
  if (rows == m_rows) return false;
  Q_EMIT layoutAboutToBeChanged();
  m_rows = std::move(rows);
  Q_EMIT layoutChanged();
  return true;
}

// --- sources ---

const QuorlitexCore::PathFilterSpecificationNets& ResultsTabSourcesModel::filter_specification()
    const {
  return QuorlitexCore::read_path_filter_state(m_session).specifications.sources;
}

std::vector<const KestElectrics::ElectricEntity*> ResultsTabSourcesModel::collect_entities() const {
  const QuorlitexCore::Session& session = m_session.read();
  return session.get_selected_sources(all_contexts(session));
}

void ResultsTabSourcesModel::toggle_net(QuorlitexCore::PathFilterState& state,
                                        KestElectrics::ElectricEntityId id) {
  QuorlitexCore::toggle(state.specifications.sources, id);
}

void ResultsTabSourcesModel::clear_specification(QuorlitexCore::PathFilterState& state) {
  state.specifications.sources.clear();
}

void ResultsTabSourcesModel::toggle_nets(QuorlitexCore::PathFilterState& state,
                                         const std::vector<KestElectrics::ElectricEntityId>& ids) {
  QuorlitexCore::toggle_each(state.specifications.sources, ids);
}

// --- targets ---

const QuorlitexCore::PathFilterSpecificationNets& ResultsTabTargetsModel::filter_specification()
    const {
  // Independent of the sources' specification: toggling or clearing one list leaves the other's
  // choice alone.
  return QuorlitexCore::read_path_filter_state(m_session).specifications.targets;
}

std::vector<const KestElectrics::ElectricEntity*> ResultsTabTargetsModel::collect_entities() const {
  const QuorlitexCore::Session& session = m_session.read();
  return session.get_selected_targets(all_contexts(session));
}

void ResultsTabTargetsModel::toggle_net(QuorlitexCore::PathFilterState& state,
                                        KestElectrics::ElectricEntityId id) {
  QuorlitexCore::toggle(state.specifications.targets, id);
}

void ResultsTabTargetsModel::clear_specification(QuorlitexCore::PathFilterState& state) {
  state.specifications.targets.clear();
}

void ResultsTabTargetsModel::toggle_nets(QuorlitexCore::PathFilterState& state,
                                         const std::vector<KestElectrics::ElectricEntityId>& ids) {
  QuorlitexCore::toggle_each(state.specifications.targets, ids);
}

}  // namespace quorlitex
