/*
 * Feeds the views that list contexts and sources, and answers what the session has selected.
 * workflow_selection() is the common reading of that selection, on which the models and
 * SelectionAnswers build. SelectionAnswers and AvailableSourcesModel keep their results under a
 * key of session address, revision and stored selection, while the contexts model resolves again
 * on each call. A picked row is turned into an id first and then written to the session view
 * through a write handle.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigLists.h"

#include <QIcon>

#include <optional>
#include <stdexcept>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

QuorlitexCore::WorkflowSelection workflow_selection(const QuorlitexCore::Session& session) {
  const auto& view = session.m_session_view;
  QuorlitexCore::WorkflowSelection s;
  try {
    // If this throws, s is still in its default state, so the handler fills in domain, config and
    // context and leaves the source empty. The net-group mode and altitude row are set after
    // either path.
    s = view.get_workflow_selection();
  } catch (const std::bad_optional_access&) {
    // A domain without nets: no source can be resolved.
    s.domain = view.get_selected_domain();
    s.config = view.get_selected_config();
    s.context = view.get_selected_context();
  }
  s.net_group_mode = view.get_net_group_mode();
  s.altitude_index = view.get_altitude_index();
  return s;
}

namespace {

// `kept == view.stored_selection()`, field by field without making the selection (this runs on
// every call of a model's data()).
bool same_stored_selection(const QuorlitexCore::WorkflowSelection& kept, const QuorlitexCore::SessionView& view) {
  // The view is not asked for a target or selected paths, so a kept selection matches only while
  // both of these are empty.
  return kept.domain == view.get_selected_domain() && kept.config == view.get_selected_config() &&
         kept.context == view.get_selected_context() && kept.source == view.get_selected_source() &&
         !kept.target && kept.net_group_mode == view.get_net_group_mode() &&
         kept.altitude_index == view.get_altitude_index() && kept.selected_paths.empty();
}

}  // namespace

void SelectionAnswers::refresh() const {
  const QuorlitexCore::Session& session = m_session.read();
  const std::uint64_t revision = m_session.revision();
  // The address notices a different session object, even one with the same revision number, and
  // the stored selection notices a changed choice.
  if (m_kept && m_kept_session == &session && m_kept_revision == revision &&
      same_stored_selection(m_stored, session.m_session_view) && !m_session.writing())
    return;
  QuorlitexCore::WorkflowSelection stored = session.m_session_view.stored_selection();
  // Cleared before the fetch, so an exception on the way leaves nothing marked as kept. During a
  // write each call fetches anew and moves the generation, so two calls of generation() in a row
  // can give 5 and then 6.
  m_kept = false;
  ++m_generation;
  m_selection = workflow_selection(session);
  m_context = m_selection.context ? session.resolve_selection(m_selection).context : nullptr;
  m_source = m_selection.source && m_context ? session.resolve_selection(m_selection).source : nullptr;
  // Answers read while a writer is at work are given once and never kept.
  if (m_session.writing()) return;
  m_kept = true;
  m_kept_session = &session;
  m_kept_revision = revision;
  // The key is the stored selection rather than the one in m_selection, so the next check can
  // compare plain view fields without looking up the source.
  m_stored = std::move(stored);
}

const QuorlitexCore::WorkflowSelection& SelectionAnswers::selection() const {
  refresh();
  return m_selection;
}

const KestElectrics::Context* SelectionAnswers::context() const {
  refresh();
  return m_context;
}

const KestElectrics::ElectricEntity* SelectionAnswers::source() const {
  refresh();
  return m_source;
}

namespace {

const KestElectrics::Config* selected_config(const QuorlitexCore::Session& session) {
  return session.resolve_selection(workflow_selection(session)).config;
}

// What the source list depends on besides the session's contents: the selection without its
// source (the same fields `workflow_selection` gives, taken without resolving the source).
QuorlitexCore::WorkflowSelection source_list_selection(const QuorlitexCore::Session& session) {
  QuorlitexCore::WorkflowSelection s = session.m_session_view.stored_selection();
  s.source.reset();
  return s;
}

}  // namespace

ConfigTabContextsModel::ConfigTabContextsModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}

int ConfigTabContextsModel::rowCount(const QModelIndex&) const {
  const KestElectrics::Config* config = selected_config(m_session.read());
  return config ? int(config->contexts().size()) : 0;
}

QVariant ConfigTabContextsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole) return {};
  const KestElectrics::Config* config = selected_config(m_session.read());
  if (!config) return {};
  // An invalid index has row -1, which becomes a huge size_t here and makes at() throw like any
  // row past the end.
  return KestUtil::to_qstring(config->contexts().at(std::size_t(index.row())).name());
}

int ConfigTabContextsModel::current_context_row() const {
  const QuorlitexCore::Session& session = m_session.read();
  const KestElectrics::Config* config = selected_config(session);
  // This test comes before value(), so an empty list answers 0 even without a selected context.
  // With three contexts and no match the result is 3, one past the last row.
  if (!config || config->contexts().empty()) return 0;
  const KestElectrics::ContextUid uid = session.m_session_view.get_selected_context().value();
  const auto& contexts = config->contexts();
  for (std::size_t i = 0; i < contexts.size(); ++i)
    if (contexts[i].uid() == uid) return int(i);
  return int(contexts.size());
}

void ConfigTabContextsModel::select_context_row(int row) {
  const KestElectrics::Config* config = selected_config(m_session.read());
  if (!config || row < 0) throw std::out_of_range("invalid vector subscript");
  // The uid is copied out before the write handle opens, so the configuration pointer is not
  // needed during the write.
  const KestElectrics::ContextUid uid = config->contexts().at(std::size_t(row)).uid();
  auto w = m_session.write();
  w->m_session_view.select_context(uid);
}

AvailableSourcesModel::AvailableSourcesModel(QuorlitexCore::ActiveSession& session, const QtResources& resources)
    : m_session(session), m_resources(resources) {}

const AvailableSourcesModel::Sources& AvailableSourcesModel::sources() const {
  const QuorlitexCore::Session& session = m_session.read();
  // This key carries no source, so moving to another source does not by itself make the kept list
  // stale.
  QuorlitexCore::WorkflowSelection selection = source_list_selection(session);
  const std::uint64_t revision = m_session.revision();
  if (m_cached_selection && m_cached_session == &session && m_cached_revision == revision &&
      *m_cached_selection == selection && !m_session.writing()) {
    return m_sources;
  }
  // The list is replaced in place, so a reference returned earlier sees the new contents; callers
  // should not hold it across another call that may fetch.
  m_sources = session.get_selected_sources(selection);
  // A list read while a writer is at work is answered once and never kept.
  if (m_session.writing()) {
    m_cached_selection.reset();
  } else {
    m_cached_session = &session;
    m_cached_revision = revision;
    m_cached_selection = std::move(selection);
  }
  return m_sources;
}

int AvailableSourcesModel::rowCount(const QModelIndex&) const { return int(sources().size()); }

QVariant AvailableSourcesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model()) return {};
  const Sources& list = sources();
  // Checked against the list as it is now, which may be shorter than when the view last asked for
  // the row count.
  if (std::size_t(index.row()) >= list.size()) return {};
  const KestElectrics::ElectricEntity& e = *list[std::size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return EntityNameToQString(e);
    case Qt::DecorationRole:
      if (const QIcon* icon = GetVoltageKindIcon(e, m_resources)) return *icon;
      return {};
    case Qt::ToolTipRole:
      return GetVoltageKindText(e);
    default:
      return {};
  }
}

KestElectrics::ElectricEntityId AvailableSourcesModel::current_source_id() const {
  return workflow_selection(m_session.read()).source.value();
}

int AvailableSourcesModel::current_source_row() const {
  // Throws when no source is selected, before the list is searched. A result of 0 can mean either
  // the first row or a source that is not listed.
  const KestElectrics::ElectricEntityId id = current_source_id();
  const Sources& list = sources();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i]->id() == id) return int(i);
  return 0;
}

void AvailableSourcesModel::select_source_row(unsigned row) {
  const Sources& list = sources();
  // The row is unsigned, so a caller's -1 arrives as a huge number and is refused here too.
  if (row >= list.size()) throw std::out_of_range("invalid vector subscript");
  // Copied before the write handle opens, because a call of sources() during the write would fetch
  // anew and replace the list behind this reference.
  const KestElectrics::ElectricEntityId id = list[row]->id();
  auto w = m_session.write();
  w->m_session_view.select_source_id(id);
  Q_EMIT dataChanged(QModelIndex(), QModelIndex(), {});
}

}  // namespace quorlitex
