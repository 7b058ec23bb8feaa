#pragma once
// The source and target check lists of the path filter: one row per entity (a net or a net
// group, which may be partly checked), a toggle flips the row's nets in the list's
// specification, recomputes the path list and calls the filter-changed callback.

#include <QAbstractListModel>
#include <functional>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"

namespace KestElectrics {
class ElectricEntity;
}

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class ResultsTabNetsModelBase : public QAbstractListModel {
 public:
  ResultsTabNetsModelBase(QuorlitexCore::ActiveSession& session,
                          const std::function<void()>& on_filter_changed);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  virtual const QuorlitexCore::PathFilterSpecificationNets& filter_specification() const = 0;
  virtual std::vector<const KestElectrics::ElectricEntity*> collect_entities() const = 0;
  virtual void toggle_net(QuorlitexCore::PathFilterState& state,
                          KestElectrics::ElectricEntityId id) = 0;
  virtual void clear_specification(QuorlitexCore::PathFilterState& state) = 0;
  virtual void toggle_nets(QuorlitexCore::PathFilterState& state,
                           const std::vector<KestElectrics::ElectricEntityId>& ids) = 0;

  void clear_filter();
  void invert_filter();
  void update_rows();
  // Rebuilds the rows only when the entities they name are no longer the session's (the
  // nets were replaced, added or removed); never reads the kept rows. Whether it rebuilt.
  bool refresh_rows_if_changed();

 protected:
  QuorlitexCore::ActiveSession& m_session;

 private:
  std::vector<KestElectrics::ElectricEntityId> row_net_ids(std::size_t row) const;
  void publish(const std::function<void(QuorlitexCore::PathFilterState&)>& change);

  std::vector<const KestElectrics::ElectricEntity*> m_rows;
  std::function<void()> m_on_filter_changed;
};

class ResultsTabSourcesModel : public ResultsTabNetsModelBase {
 public:
  ResultsTabSourcesModel(QuorlitexCore::ActiveSession& session,
                         const std::function<void()>& on_filter_changed)
      : ResultsTabNetsModelBase(session, on_filter_changed) {}
  const QuorlitexCore::PathFilterSpecificationNets& filter_specification() const override;
  std::vector<const KestElectrics::ElectricEntity*> collect_entities() const override;
  void toggle_net(QuorlitexCore::PathFilterState& state,
                  KestElectrics::ElectricEntityId id) override;
  void clear_specification(QuorlitexCore::PathFilterState& state) override;
  void toggle_nets(QuorlitexCore::PathFilterState& state,
                   const std::vector<KestElectrics::ElectricEntityId>& ids) override;
  bool filter_is_empty() const { return filter_specification().empty(); }
};

class ResultsTabTargetsModel : public ResultsTabNetsModelBase {
 public:
  ResultsTabTargetsModel(QuorlitexCore::ActiveSession& session,
                         const std::function<void()>& on_filter_changed)
      : ResultsTabNetsModelBase(session, on_filter_changed) {}
  const QuorlitexCore::PathFilterSpecificationNets& filter_specification() const override;
  std::vector<const KestElectrics::ElectricEntity*> collect_entities() const override;
  void toggle_net(QuorlitexCore::PathFilterState& state,
                  KestElectrics::ElectricEntityId id) override;
  void clear_specification(QuorlitexCore::PathFilterState& state) override;
  void toggle_nets(QuorlitexCore::PathFilterState& state,
                   const std::vector<KestElectrics::ElectricEntityId>& ids) override;
  bool filter_is_empty() const { return filter_specification().empty(); }
};

}  // namespace quorlitex
