#pragma once
// List models of the configuration side: the contexts of the selected configuration and the
// selected sources. The contexts are read anew on every call; the sources are kept until the
// session or its selection changes.

#include <QAbstractListModel>

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorlitexCore/src/Session/WorkflowSelection.h"

#include "electrics/src/Entities/ElectricEntityId.h"

namespace KestElectrics {
class Context;
class ElectricEntity;
}

namespace QuorlitexCore {
class ActiveSession;
class Session;
}

namespace quorlitex {

class QtResources;

// The view's workflow selection (the source as the selected context lists it) with its
// net-group mode and altitude row; without nets no source.
QuorlitexCore::WorkflowSelection workflow_selection(const QuorlitexCore::Session& session);

// The view's workflow selection (as workflow_selection gives it), its context and its source,
// kept while the session, its revision and its stored selection stay and no write handle is
// open, and fetched anew otherwise: for models that ask on every call of a view.
class SelectionAnswers {
 public:
  explicit SelectionAnswers(const QuorlitexCore::ActiveSession& session) : m_session(session) {}
  const QuorlitexCore::WorkflowSelection& selection() const;
  // Null without a context in the selection or when it names none of the session's.
  const KestElectrics::Context* context() const;
  // Null without a source in the selection or without its context.
  const KestElectrics::ElectricEntity* source() const;
  // The next call fetches anew: for an owner told of a change by other means.
  void drop() { m_kept = false; }
  // Moves on whenever the answers are fetched anew: lists kept beside them (rows read for
  // this selection) are stale once it differs from the value they were read at.
  std::uint64_t generation() const {
    refresh();
    return m_generation;
  }

 private:
  void refresh() const;

  const QuorlitexCore::ActiveSession& m_session;
  mutable bool m_kept = false;
  mutable std::uint64_t m_generation = 0;
  mutable const QuorlitexCore::Session* m_kept_session = nullptr;
  mutable std::uint64_t m_kept_revision = 0;
  mutable QuorlitexCore::WorkflowSelection m_stored;
  mutable QuorlitexCore::WorkflowSelection m_selection;
  mutable const KestElectrics::Context* m_context = nullptr;
  mutable const KestElectrics::ElectricEntity* m_source = nullptr;
};

class AvailableContextsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;
  virtual void select_context_row(int row) = 0;
  virtual int current_context_row() const = 0;
};

class ConfigTabContextsModel final : public AvailableContextsModel {
  Q_OBJECT

 public:
  explicit ConfigTabContextsModel(QuorlitexCore::ActiveSession& session);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // std::out_of_range for a row beyond the contexts.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Selects the context and notifies; std::out_of_range beyond the list.
  void select_context_row(int row) override;
  // The count when no context matches, 0 for an empty list; std::bad_optional_access for a
  // non-empty list and a selection without a context.
  int current_context_row() const override;

 private:
  QuorlitexCore::ActiveSession& m_session;
};

class AvailableSourcesModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  AvailableSourcesModel(QuorlitexCore::ActiveSession& session, const QtResources& resources);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // std::bad_optional_access without a selected source.
  KestElectrics::ElectricEntityId current_source_id() const;
  // 0 when the source is not listed.
  int current_source_row() const;
  // std::out_of_range beyond the list.
  void select_source_row(unsigned row);

 private:
  using Sources = std::vector<const KestElectrics::ElectricEntity*>;

  // The selected sources as the session gives them now. They are kept with the session, its
  // revision and the selection they were fetched for, and fetched anew once any of these
  // differs; nothing is kept while a write handle is open.
  const Sources& sources() const;

  QuorlitexCore::ActiveSession& m_session;
  const QtResources& m_resources;
  mutable Sources m_sources;
  mutable const QuorlitexCore::Session* m_cached_session = nullptr;
  mutable std::uint64_t m_cached_revision = 0;
  mutable std::optional<QuorlitexCore::WorkflowSelection> m_cached_selection;
};

}  // namespace quorlitex
