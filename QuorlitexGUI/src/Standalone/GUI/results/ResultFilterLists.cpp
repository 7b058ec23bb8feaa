/*
 * Backs the filter lists of the results tab: the checkable models offer the values of one filter
 * each and show which of them the session's path filter holds. Check marks are not stored here;
 * data() reads them from the filter specifications on each call. A toggle reaches setData() under
 * kFilterToggleRole, changes the specifications inside publish_filter_change(), which also
 * refreshes the path list, and then repaints. Models that keep their rows need update_rows() when
 * the session data behind them changes. The component filter also needs a function installed in
 * the session before paths are filtered by it.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultFilterLists.h"

#include <array>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "QuorlitexCore/src/Results/InvolvedComponents.h"
#include "QuorlitexCore/src/Results/NetResolver.h"
#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

using QuorlitexCore::PathFilterSpecificationCollection;
using Specs = PathFilterSpecificationCollection;

// Applies the change and rebuilds the path list while one writable session is held, so both reach
// the listeners as one change. before_release may be empty; if set, it runs after the refresh but
// before w goes out of scope and the session's listeners hear of the change.
void publish_filter_change(QuorlitexCore::ActiveSession& active,
                           const std::function<void(Specs&)>& change,
                           const std::function<void()>& before_release) {
  QuorlitexCore::WritableSession w = active.write();
  change(QuorlitexCore::get_path_filter_state(w).specifications);
  QuorlitexCore::refresh_path_list(*w, active.get_options());
  if (before_release) before_release();
}

// Null when the view's selection resolves to no configuration; callers have to test it.
const KestElectrics::Config* current_config(const QuorlitexCore::Session& session) {
  return session.resolve_selection(session.m_session_view.get_config_selection()).config;
}

// Turns a list row, which may be a net group, into nets, because the filter stores the ids of
// single nets.
std::vector<const KestElectrics::ElectricNet*> resolve_row(
    const QuorlitexCore::Session& session, const KestElectrics::ElectricEntity& entity) {
  const QuorlitexCore::Meta::NetResolverImpl resolver(
      &session.current_domain().electric_nets_const());
  return resolver.resolve({&entity});
}

namespace {

const Specs& read_specs(const QuorlitexCore::ActiveSession& active) {
  return QuorlitexCore::read_path_filter_state(active).specifications;
}

template <class Set, class Value>
QVariant check_state(const Set& set, const Value& value) {
  return set.count(value) ? Qt::Checked : Qt::Unchecked;
}

// Rows can be checked but not selected, as the selectable flag is left out.
Qt::ItemFlags checkable_flags(const QModelIndex& index) {
  return index.isValid() ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Used by setData(), where a wrong row is an error and throws before any list is indexed. data()
// uses valid_row() instead and answers a wrong row with an empty value.
void check_row(const QModelIndex& index, std::size_t rows) {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows)
    throw std::out_of_range("Invalid index");
}

bool valid_row(const QModelIndex& index, std::size_t rows) {
  return index.isValid() && index.row() >= 0 && static_cast<std::size_t>(index.row()) < rows;
}

// Tells the views that every row may have changed.
void repaint_all(QAbstractListModel& model) {
  Q_EMIT model.dataChanged(QModelIndex(), QModelIndex(), {});
}

// Publishes a change and repaints, unless the filter list it reads is empty.
template <class Get>
void change_if_not_empty(QuorlitexCore::ActiveSession& active, QAbstractListModel& model, Get get,
                         const std::function<void(Specs&)>& change) {
  // An empty filter has nothing to clear, and an inversion leaves it empty instead of checking
  // everything. Returning here also spares the refresh of the path list and the notice to the
  // listeners.
  if (get(read_specs(active)).empty()) return;
  publish_filter_change(active, change);
  repaint_all(model);
}

std::vector<const KestElectrics::Context*> contexts_of(const QuorlitexCore::Session& session) {
  std::vector<const KestElectrics::Context*> out;
  // The pointers refer to the configuration's own contexts, so the list is gathered anew on each
  // use and not kept. Without a configuration it is empty.
  if (const auto* config = current_config(session))
    for (const auto& context : config->contexts()) out.push_back(&context);
  return out;
}

std::vector<KestElectrics::ElectricEntityId> net_ids(const QuorlitexCore::Session& session,
                                                     const KestElectrics::ElectricEntity& entity) {
  std::vector<KestElectrics::ElectricEntityId> ids;
  for (const auto* net : resolve_row(session, entity)) ids.push_back(net->id());
  return ids;
}

}  // namespace

// --- contexts ---

int ResultsTabContextsModel::rowCount(const QModelIndex&) const {
  return static_cast<int>(contexts_of(m_session.read()).size());
}

QVariant ResultsTabContextsModel::data(const QModelIndex& index, int role) const {
  const auto contexts = contexts_of(m_session.read());
  if (!valid_row(index, contexts.size())) return {};
  const auto* context = contexts[index.row()];
  if (role == Qt::DisplayRole) return QString::fromStdWString(context->name());
  // The filter holds the context's uid, not its row, so the mark does not depend on the order of
  // the contexts.
  if (role == Qt::CheckStateRole)
    return check_state(read_specs(m_session).contexts, context->uid());
  return {};
}

Qt::ItemFlags ResultsTabContextsModel::flags(const QModelIndex& index) const {
  return checkable_flags(index);
}

// The passed value is ignored: the call flips whatever state the filter holds. Only
// kFilterToggleRole is accepted, so an edit under Qt::CheckStateRole is refused with false. The
// other setData() methods below work the same way.
bool ResultsTabContextsModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != kFilterToggleRole) return false;
  const auto contexts = contexts_of(m_session.read());
  if (contexts.empty()) {
    // No configuration: the listeners still hear of the (empty) change.
    QuorlitexCore::WritableSession w = m_session.write();
    return false;
  }
  check_row(index, contexts.size());
  const auto uid = contexts[index.row()]->uid();
  publish_filter_change(m_session, [&](Specs& s) { QuorlitexCore::toggle(s.contexts, uid); });
  repaint_all(*this);
  return true;
}

bool ResultsTabContextsModel::filter_is_empty() const {
  return read_specs(m_session).contexts.empty();
}

void ResultsTabContextsModel::clear_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.contexts; },
      [](Specs& s) { s.contexts.clear(); });
}

void ResultsTabContextsModel::invert_filter() {
  // Tested first, so that an empty filter stays untouched and the listeners hear nothing; the case
  // without a configuration below does reach them.
  if (filter_is_empty()) return;
  const auto contexts = contexts_of(m_session.read());
  if (contexts.empty()) {
    // Opening and releasing a writable session is what tells the listeners here, as in setData();
    // no value is changed.
    QuorlitexCore::WritableSession w = m_session.write();
    return;
  }
  publish_filter_change(m_session, [&](Specs& s) {
    // Each context of the configuration is toggled once: with A checked among A, B and C, the
    // result is B and C.
    for (const auto* context : contexts) QuorlitexCore::toggle(s.contexts, context->uid());
  });
  repaint_all(*this);
}

// --- intermediate conductors ---

int ResultsTabIntermediatesModel::rowCount(const QModelIndex&) const {
  return static_cast<int>(m_rows.size());
}

QVariant ResultsTabIntermediatesModel::data(const QModelIndex& index, int role) const {
  if (!valid_row(index, m_rows.size())) return {};
  const auto& entity = *m_rows[index.row()];
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
    return QString::fromStdWString(entity.name());
  if (role != Qt::CheckStateRole) return {};
  const auto& set = read_specs(m_session).intermediates;
  const auto ids = net_ids(m_session.read(), entity);
  // A group row can be partly checked. With three nets, none in the filter gives unchecked, one or
  // two partially checked and three checked. The test for zero comes first, so a row that resolves
  // to no nets is unchecked and not checked.
  std::size_t n = 0;
  for (auto id : ids) n += set.count(id);
  if (n == 0) return Qt::Unchecked;
  return n < ids.size() ? Qt::PartiallyChecked : Qt::Checked;
}

Qt::ItemFlags ResultsTabIntermediatesModel::flags(const QModelIndex& index) const {
  return checkable_flags(index);
}

bool ResultsTabIntermediatesModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != kFilterToggleRole) return false;
  check_row(index, m_rows.size());
  // The row's nets are looked up before the session is opened for writing. For a group, each of
  // its nets is handed to the toggle.
  const auto ids = net_ids(m_session.read(), *m_rows[index.row()]);
  publish_filter_change(m_session,
                        [&](Specs& s) { QuorlitexCore::toggle_each(s.intermediates, ids); });
  repaint_all(*this);
  return true;
}

bool ResultsTabIntermediatesModel::filter_is_empty() const {
  return read_specs(m_session).intermediates.empty();
}

void ResultsTabIntermediatesModel::clear_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.intermediates; },
      [](Specs& s) { s.intermediates.clear(); });
}

void ResultsTabIntermediatesModel::invert_filter() {
  // A set, because a net reached through two rows would otherwise be toggled twice and end as it
  // began.
  std::set<KestElectrics::ElectricEntityId> ids;
  for (const auto* entity : m_rows)
    for (auto id : net_ids(m_session.read(), *entity)) ids.insert(id);
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.intermediates; },
      [&](Specs& s) { QuorlitexCore::toggle_each(s.intermediates, ids); });
}

std::vector<const KestElectrics::ElectricEntity*> ResultsTabIntermediatesModel::collect_rows() const {
  std::vector<const KestElectrics::ElectricEntity*> rows;
  const QuorlitexCore::Session& session = m_session.read();
  const auto& nets = session.current_domain().electric_nets_const();
  // In group mode the floating groups come first, then the floating nets that belong to no group,
  // marked by a group index of -1; a net inside a group gets no row of its own. Outside group mode
  // every floating net is a row. The rows point into the domain's nets, so they have to be
  // collected again when those change.
  const bool groups =
      session.m_session_view.get_net_group_mode() == QuorlitexCore::NetGroupMode::NetGroups;
  if (groups) {
    for (const auto& group : nets.net_groups())
      if (group.type_flag() & KestElectrics::kFloatingBit) rows.push_back(&group);
  }
  for (const auto& net : nets.nets())
    if ((net.type_flag() & KestElectrics::kFloatingBit) && (!groups || net.group_index() == -1))
      rows.push_back(&net);
  return rows;
}

void ResultsTabIntermediatesModel::update_rows() {
  // Rebuilds the rows and always tells the views; refresh_rows_if_changed() does so only when the
  // rows differ.
  Q_EMIT layoutAboutToBeChanged();
  m_rows = collect_rows();
  Q_EMIT layoutChanged();
}

bool ResultsTabIntermediatesModel::refresh_rows_if_changed() {
  auto rows = collect_rows();
  // The rows are compared as pointers and in order, so a net stored at a new address counts as
  // changed even if its name is the same. When nothing differs, the views keep their layout and
  // the caller gets false.
  if (rows == m_rows) return false;
  Q_EMIT layoutAboutToBeChanged();
  m_rows = std::move(rows);
  Q_EMIT layoutChanged();
  return true;
}

// --- path kinds ---

namespace {
// Must stay in step with kPathKindNames, which is read with the same row. The order matters too:
// update_rows() hides the last two kinds by giving a row count of 2.
constexpr std::array<QuorlitexCore::PathContext, 4> kPathKinds{
    QuorlitexCore::kPathClearance, QuorlitexCore::kPathCreepage, QuorlitexCore::kPathInner,
    QuorlitexCore::kPathOuter};
const std::array<const char*, 4> kPathKindNames{"Clearance", "Creepage", "Inner", "Outer"};
}  // namespace

int ResultsTabPathTypeModel::rowCount(const QModelIndex&) const {
  return static_cast<int>(m_row_count);
}

QVariant ResultsTabPathTypeModel::data(const QModelIndex& index, int role) const {
  if (!valid_row(index, m_row_count)) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kPathKindNames[index.row()]);
  if (role == Qt::CheckStateRole)
    return check_state(read_specs(m_session).path_types, kPathKinds[index.row()]);
  return {};
}

Qt::ItemFlags ResultsTabPathTypeModel::flags(const QModelIndex& index) const {
  return checkable_flags(index);
}

bool ResultsTabPathTypeModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != kFilterToggleRole) return false;
  check_row(index, m_row_count);
  const auto kind = kPathKinds[index.row()];
  publish_filter_change(m_session, [&](Specs& s) { QuorlitexCore::toggle(s.path_types, kind); });
  repaint_all(*this);
  return true;
}

bool ResultsTabPathTypeModel::filter_is_empty() const {
  return read_specs(m_session).path_types.empty();
}

void ResultsTabPathTypeModel::clear_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.path_types; },
      [](Specs& s) { s.path_types.clear(); });
}

void ResultsTabPathTypeModel::invert_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.path_types; },
      [](Specs& s) { QuorlitexCore::invert_path_types(s.path_types); });
}

void ResultsTabPathTypeModel::update_rows() {
  Q_EMIT layoutAboutToBeChanged();
  bool ecad = false;
  // One ECAD context is enough to offer the inner and outer kinds. With no such context, or no
  // configuration at all, only clearance and creepage are listed.
  for (const auto* context : contexts_of(m_session.read()))
    ecad = ecad || context->type() == KestElectrics::Context::Ecad;
  m_row_count = ecad ? 4 : 2;
  Q_EMIT layoutChanged();
}

// --- PCB layers ---

int ResultsTabPCBLayersModel::rowCount(const QModelIndex&) const {
  return static_cast<int>(m_rows.size());
}

QVariant ResultsTabPCBLayersModel::data(const QModelIndex& index, int role) const {
  if (!valid_row(index, m_rows.size())) return {};
  if (role == Qt::DisplayRole) return QString::fromStdWString(m_rows[index.row()]);
  // Layers are matched by name, so layers that share a name share one check mark.
  if (role == Qt::CheckStateRole)
    return check_state(read_specs(m_session).pcb_layers, m_rows[index.row()]);
  return {};
}

Qt::ItemFlags ResultsTabPCBLayersModel::flags(const QModelIndex& index) const {
  return checkable_flags(index);
}

bool ResultsTabPCBLayersModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != kFilterToggleRole) return false;
  check_row(index, m_rows.size());
  const std::wstring layer = m_rows[index.row()];
  publish_filter_change(m_session, [&](Specs& s) { QuorlitexCore::toggle(s.pcb_layers, layer); });
  repaint_all(*this);
  return true;
}

bool ResultsTabPCBLayersModel::filter_is_empty() const {
  return read_specs(m_session).pcb_layers.empty();
}

void ResultsTabPCBLayersModel::clear_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.pcb_layers; },
      [](Specs& s) { s.pcb_layers.clear(); });
}

void ResultsTabPCBLayersModel::invert_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.pcb_layers; },
      [&](Specs& s) { QuorlitexCore::toggle_each(s.pcb_layers, m_rows); });
}

void ResultsTabPCBLayersModel::update_rows() {
  Q_EMIT layoutAboutToBeChanged();
  const QuorlitexCore::Session& session = m_session.read();
  const auto selection = session.m_session_view.get_config_selection();
  // The set drops repeated names and puts them in ascending order.
  std::set<std::wstring> layers;
  // Both ids are optional and are dereferenced for the lookup, so each has to be set first. If one
  // is missing or the pair has no results, the list becomes empty.
  if (selection.domain && selection.config) {
    if (const auto* results =
            session.find_computation_results({*selection.domain, *selection.config})) {
      // The layers come from all stored paths of the pair, not from the filtered list, so a filter
      // does not shrink the choices.
      for (const auto& path : results->paths)
        for (const auto& info : path.details.conductors)
          if (info.pcb_layer) layers.insert(*info.pcb_layer);
    }
  }
  m_rows.assign(layers.begin(), layers.end());
  Q_EMIT layoutChanged();
}

// --- similarity levels ---

int ResultsTabSimilarityModel::rowCount(const QModelIndex&) const { return 6; }

// Gives names only, without a check state. The row count of 6 above has to match this array.
QVariant ResultsTabSimilarityModel::data(const QModelIndex& index, int role) const {
  static const std::array<const char*, 6> kNames{"Shortest Paths only", "Low Detail",
                                                 "Low Mid Detail",      "Mid Detail",
                                                 "High Mid Detail",     "High Detail"};
  if (!valid_row(index, kNames.size()) || role != Qt::DisplayRole) return {};
  return QString::fromLatin1(kNames[index.row()]);
}

// --- violation classes ---

namespace {
// Read by row together with kViolationNames, so an entry added or moved in one has to be added or
// moved in the other, and the row limit of 4 used by the model's methods has to follow.
constexpr std::array<QuorlitexCore::ViolationIndicator, 4> kViolations{
    QuorlitexCore::kViolationMajor, QuorlitexCore::kViolationMinor, QuorlitexCore::kViolationGalop,
    QuorlitexCore::kViolationOk};
const std::array<const char*, 4> kViolationNames{"Major", "Minor", "Galop", "Ok"};
// kViolationNone is the value of a path without a user tag, so such paths can be filtered too. The
// rows pair with kUserTagNames by position.
constexpr std::array<QuorlitexCore::ViolationIndicator, 4> kUserTags{
    QuorlitexCore::kViolationNone, QuorlitexCore::kTagUnknown, QuorlitexCore::kTagViolation,
    QuorlitexCore::kTagOk};
const std::array<const char*, 4> kUserTagNames{"None", "Unknown Tag", "Violation Tag", "Ok Tag"};
}  // namespace

int ResultsTabViolationModel::rowCount(const QModelIndex&) const { return 4; }

QVariant ResultsTabViolationModel::data(const QModelIndex& index, int role) const {
  if (!valid_row(index, 4)) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kViolationNames[index.row()]);
  if (role == Qt::CheckStateRole)
    return check_state(read_specs(m_session).violations, kViolations[index.row()]);
  return {};
}

Qt::ItemFlags ResultsTabViolationModel::flags(const QModelIndex& index) const {
  return checkable_flags(index);
}

bool ResultsTabViolationModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != kFilterToggleRole) return false;
  check_row(index, 4);
  const auto value = kViolations[index.row()];
  publish_filter_change(m_session, [&](Specs& s) { QuorlitexCore::toggle(s.violations, value); });
  repaint_all(*this);
  return true;
}

bool ResultsTabViolationModel::filter_is_empty() const {
  return read_specs(m_session).violations.empty();
}

void ResultsTabViolationModel::clear_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.violations; },
      [](Specs& s) { s.violations.clear(); });
}

void ResultsTabViolationModel::invert_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.violations; },
      [](Specs& s) { QuorlitexCore::invert_violations(s.violations); });
}

// --- user tags ---

int ResultsTabUserTagModel::rowCount(const QModelIndex&) const { return 4; }

QVariant ResultsTabUserTagModel::data(const QModelIndex& index, int role) const {
  if (!valid_row(index, 4)) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kUserTagNames[index.row()]);
  if (role == Qt::CheckStateRole)
    return check_state(read_specs(m_session).user_tags, kUserTags[index.row()]);
  return {};
}

Qt::ItemFlags ResultsTabUserTagModel::flags(const QModelIndex& index) const {
  return checkable_flags(index);
}

bool ResultsTabUserTagModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != kFilterToggleRole) return false;
  check_row(index, 4);
  const auto value = kUserTags[index.row()];
  publish_filter_change(m_session, [&](Specs& s) { QuorlitexCore::toggle(s.user_tags, value); });
  repaint_all(*this);
  return true;
}

bool ResultsTabUserTagModel::filter_is_empty() const {
  return read_specs(m_session).user_tags.empty();
}

void ResultsTabUserTagModel::clear_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.user_tags; },
      [](Specs& s) { s.user_tags.clear(); });
}

void ResultsTabUserTagModel::invert_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.user_tags; },
      [](Specs& s) { QuorlitexCore::invert_user_tags(s.user_tags); });
}

// --- path ids and comment creators ---

namespace {

// The stored results of the view's domain and configuration; null, with a warning, when the
// pair has none.
const QuorlitexCore::ComputationResults* current_results(const QuorlitexCore::Session& session,
                                                         const wchar_t* list) {
  const auto selection = session.m_session_view.get_config_selection();
  const QuorlitexCore::ComputationResults* results = nullptr;
  if (selection.domain && selection.config)
    results = session.find_computation_results({*selection.domain, *selection.config});
  // A pair without results is an ordinary state (a session not computed yet): a debug line,
  // not a warning in the output pane.
  if (!results)
    KestUtil::get_logger()->log_debug(L"Quorlitex",
                                      std::wstring(L"Path filter: no results for the ") + list, true);
  return results;
}

}  // namespace

int ResultsTabPathIDModel::rowCount(const QModelIndex&) const {
  return static_cast<int>(m_rows.size());
}

QVariant ResultsTabPathIDModel::data(const QModelIndex& index, int role) const {
  if (!valid_row(index, m_rows.size())) return {};
  const auto id = m_rows[index.row()];
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
    return QString::fromStdString(QuorlitexCore::format_path_id(id));
  if (role == Qt::CheckStateRole) return check_state(read_specs(m_session).path_ids, id);
  return {};
}

Qt::ItemFlags ResultsTabPathIDModel::flags(const QModelIndex& index) const {
  return checkable_flags(index);
}

bool ResultsTabPathIDModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != kFilterToggleRole) return false;
  check_row(index, m_rows.size());
  const auto id = m_rows[index.row()];
  publish_filter_change(m_session, [&](Specs& s) { QuorlitexCore::toggle(s.path_ids, id); });
  repaint_all(*this);
  return true;
}

bool ResultsTabPathIDModel::filter_is_empty() const {
  return read_specs(m_session).path_ids.empty();
}

void ResultsTabPathIDModel::clear_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.path_ids; },
      [](Specs& s) { s.path_ids.clear(); });
}

void ResultsTabPathIDModel::invert_filter() {
  change_if_not_empty(
      m_session, *this, [](const Specs& s) -> auto& { return s.path_ids; },
      [&](Specs& s) { QuorlitexCore::toggle_each(s.path_ids, m_rows); });
}

void ResultsTabPathIDModel::update_rows() {
  // The rows are gathered first: a failure leaves the list as it was, not half changed.
  std::vector<std::uint32_t> rows;
  const QuorlitexCore::Session& session = m_session.read();
  // The results serve only as a test here; the ids come from listed_paths(). Without results the
  // rows end up empty.
  if (current_results(session, L"path ids")) {
    // listed_paths() is given the violation order made from the session's options, and the ids are
    // kept in the order it returns.
    const auto compare = m_session.get_options().create_violation_compare();
    for (const auto& entry : QuorlitexCore::listed_paths(session, *compare))
      rows.push_back(entry.path->path_id);
  }
  Q_EMIT layoutAboutToBeChanged();
  m_rows = std::move(rows);
  Q_EMIT layoutChanged();
}

int ResultsTabCommentCreatorsModel::rowCount(const QModelIndex&) const {
  // Row 0 is the extra entry for any creator, so the author at index n of m_rows is shown at row n
  // + 1.
  return static_cast<int>(m_rows.size()) + 1;
}

// Ids of the comments by the row's author, or by every listed author for row 0. Row 2, for
// example, takes only m_rows[1]. The ids come author by author, not in stored order, and the list
// is empty when the selection has no results.
std::vector<std::uint32_t> ResultsTabCommentCreatorsModel::comment_ids(int row) const {
  std::vector<std::uint32_t> ids;
  const QuorlitexCore::Session& session = m_session.read();
  const auto selection = session.m_session_view.get_config_selection();
  if (!selection.domain || !selection.config) return ids;
  const auto* results = session.find_computation_results({*selection.domain, *selection.config});
  if (!results) return ids;
  for (std::size_t a = 0; a < m_rows.size(); ++a) {
    if (row != 0 && static_cast<std::size_t>(row) != a + 1) continue;
    for (const auto& comment : results->comments)
      if (comment.author == m_rows[a]) ids.push_back(static_cast<std::uint32_t>(comment.id));
  }
  return ids;
}

QVariant ResultsTabCommentCreatorsModel::data(const QModelIndex& index, int role) const {
  if (!valid_row(index, m_rows.size() + 1)) return {};
  if (role == Qt::DisplayRole)
    return index.row() == 0 ? QStringLiteral("(Any)")
                            : QString::fromStdWString(m_rows[index.row() - 1]);
  if (role != Qt::CheckStateRole) return {};
  // The filter holds comment ids, not names, so an author counts as checked as soon as one of
  // their comments is in it.
  const auto& set = read_specs(m_session).comment_authors.ids;
  auto author_checked = [&](int row) {
    for (auto id : comment_ids(row))
      if (set.count(id)) return true;
    return false;
  };
  if (index.row() != 0) return author_checked(index.row()) ? Qt::Checked : Qt::Unchecked;
  // The any row is checked only when each author is. With no authors the loop finds no gap and the
  // row shows as checked.
  for (int row = 1; row <= static_cast<int>(m_rows.size()); ++row)
    if (!author_checked(row)) return Qt::Unchecked;
  return Qt::Checked;
}

Qt::ItemFlags ResultsTabCommentCreatorsModel::flags(const QModelIndex& index) const {
  return checkable_flags(index);
}

bool ResultsTabCommentCreatorsModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != kFilterToggleRole) return false;
  check_row(index, m_rows.size() + 1);
  const auto ids = comment_ids(index.row());
  // The views hear of the change before the session's listeners.
  publish_filter_change(
      m_session, [&](Specs& s) { QuorlitexCore::toggle_all(s.comment_authors, ids); },
      [this] { repaint_all(*this); });
  return true;
}

bool ResultsTabCommentCreatorsModel::filter_is_empty() const {
  return read_specs(m_session).comment_authors.ids.empty();
}

void ResultsTabCommentCreatorsModel::clear_filter() {
  if (filter_is_empty()) return;
  publish_filter_change(m_session, [](Specs& s) { s.comment_authors.clear(); });
  repaint_all(*this);
}

void ResultsTabCommentCreatorsModel::invert_filter() {
  std::vector<std::uint32_t> ids;
  const QuorlitexCore::Session& session = m_session.read();
  const auto selection = session.m_session_view.get_config_selection();
  // The ids come from the stored comments directly and not through the author rows. There is no
  // test for an empty filter here, so inverting one checks the comments instead of leaving it
  // empty.
  if (selection.domain && selection.config) {
    if (const auto* results =
            session.find_computation_results({*selection.domain, *selection.config}))
      for (const auto& comment : results->comments)
        ids.push_back(static_cast<std::uint32_t>(comment.id));
  }
  publish_filter_change(m_session,
                        [&](Specs& s) { QuorlitexCore::toggle_each(s.comment_authors, ids); });
  repaint_all(*this);
}

void ResultsTabCommentCreatorsModel::update_rows() {
  Q_EMIT layoutAboutToBeChanged();
  std::set<std::wstring> authors;
  if (const auto* results = current_results(m_session.read(), L"comment creators"))
    for (const auto& comment : results->comments) authors.insert(comment.author);
  m_rows.assign(authors.begin(), authors.end());
  Q_EMIT layoutChanged();
}

// --- components ---

void set_get_involved_component_ids(QuorlitexCore::WritableSession& w,
                                    const KestGeometry::KestMesh&,
                                    const std::vector<KestElectrics::ElectricNet>& nets) {
  // Hands the component filters a function that turns a path's segments into component indices. It
  // goes to the current filter state and to those saved for the selected domain and configuration;
  // without such a pair nothing is installed.
  QuorlitexCore::Session& session = *w;
  const auto selection = session.m_session_view.get_config_selection();
  const auto resolved = session.resolve_selection(selection);
  if (!resolved.domain || !resolved.config || !selection.domain || !selection.config) return;
  // The getter stays in the session after this call, so it captures plain pointers by value and
  // not the locals themselves. The session and the net vector must live as long as the getter is
  // used; when the nets are replaced, it has to be installed again.
  const QuorlitexCore::Session* reader = &session;
  const std::vector<KestElectrics::ElectricNet>* net_list = &nets;
  QuorlitexCore::PathFilterSpecificationComponents::ComponentsOfPath getter =
      [reader, net_list](const std::vector<KestElectrics::PathSegment>& segments) {
        const auto involved =
            QuorlitexCore::get_involved_components(segments, *reader, *net_list).first;
        QuorlitexCore::PathFilterSpecificationComponents::ComponentSet out;
        for (int index : involved) out.insert(static_cast<std::uint64_t>(index));
        return out;
      };
  // Saved states are kept per pair of domain and configuration, and each needs the function
  // itself. The current state is a separate object and gets it afterwards.
  const auto saved = session.m_path_filter_states.find({*selection.domain, *selection.config});
  if (saved != session.m_path_filter_states.end()) {
    for (auto& state : saved->second)
      QuorlitexCore::set_component_function(state.specifications.components, getter);
  } else {
    KestUtil::get_logger()->log_debug(
        L"Quorlitex", L"Path filter: no saved path filters for the configuration", true);
  }
  QuorlitexCore::set_component_function(session.m_path_filter_state.specifications.components,
                                        getter);
}

namespace {

void install_component_getter(QuorlitexCore::WritableSession& w) {
  set_get_involved_component_ids(w, w->m_model, w->current_domain().electric_nets_const().nets());
}

}  // namespace

ResultsTabComponentsModel::ResultsTabComponentsModel(QuorlitexCore::ActiveSession& session,
                                                     const std::function<void()>& on_created)
    : m_session(session) {
  // Created before w and therefore destroyed after it: the writable session is released while
  // notifications are still blocked. In the other order the release would reach the listeners
  // during construction.
  QuorlitexCore::NotificationBlocker blocker(m_session);
  QuorlitexCore::WritableSession w = m_session.write();
  install_component_getter(w);
  // Comes after the getter is installed, since the component filter may need it to judge a path.
  QuorlitexCore::refresh_path_list(*w, m_session.get_options());
  // Runs while the session is still held for writing and notifications are blocked; an empty
  // function is skipped.
  if (on_created) on_created();
}

int ResultsTabComponentsModel::rowCount(const QModelIndex&) const {
  return static_cast<int>(m_rows.size());
}

QVariant ResultsTabComponentsModel::data(const QModelIndex& index, int role) const {
  if (!valid_row(index, m_rows.size())) return {};
  if (role == Qt::DisplayRole) return m_rows[index.row()];
  // The filter value is the row number itself, which works because update_rows() lists the
  // components in mesh order.
  if (role == Qt::CheckStateRole)
    return check_state(read_specs(m_session).components.components,
                       static_cast<std::uint64_t>(index.row()));
  return {};
}

Qt::ItemFlags ResultsTabComponentsModel::flags(const QModelIndex& index) const {
  return checkable_flags(index);
}

bool ResultsTabComponentsModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != kFilterToggleRole) return false;
  check_row(index, m_rows.size());
  const auto value = static_cast<std::uint64_t>(index.row());
  publish_filter_change(m_session,
                        [&](Specs& s) { QuorlitexCore::toggle(s.components.components, value); });
  repaint_all(*this);
  return true;
}

bool ResultsTabComponentsModel::filter_is_empty() const {
  return read_specs(m_session).components.components.empty();
}

void ResultsTabComponentsModel::clear_filter() {
  // Publishes even when the filter is already empty, so the path list is refreshed in any case.
  publish_filter_change(m_session, [](Specs& s) { s.components.components.clear(); });
  repaint_all(*this);
}

void ResultsTabComponentsModel::invert_filter() {
  // The set holds just indices, so the inversion needs the number of components to know the full
  // range. With three components and 1 checked, 0 and 2 are checked afterwards.
  const auto count = static_cast<std::uint64_t>(m_rows.size());
  publish_filter_change(m_session,
                        [&](Specs& s) { QuorlitexCore::invert_components(s.components, count); });
  repaint_all(*this);
}

void ResultsTabComponentsModel::update_rows() {
  {
    // The function is installed again because it points to the nets of the current domain. The
    // block ends before the rows are read, so write access is gone by then and, as in the
    // constructor, its release stays without notice.
    QuorlitexCore::NotificationBlocker blocker(m_session);
    QuorlitexCore::WritableSession w = m_session.write();
    install_component_getter(w);
  }
  Q_EMIT layoutAboutToBeChanged();
  m_rows.clear();
  const auto& mesh = m_session.read().m_model;
  // No component may be skipped or sorted here: the row is the index the filter stores.
  for (const auto& component : mesh.m_components)
    m_rows.push_back(QString::fromStdString(component.effective_name(mesh.m_parts)));
  Q_EMIT layoutChanged();
}

}  // namespace quorlitex
