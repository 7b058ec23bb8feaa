#pragma once
// The check lists of the results tab's path filter: one row per value of a path property,
// checked when the value is in the session's current path filter state; the toggle role
// (Qt::UserRole + 1) flips it, recomputes the path list and notifies the session's listeners.

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KestElectrics {
class ElectricEntity;
class ElectricNet;
class Config;
}  // namespace KestElectrics

namespace QuorlitexCore {
class ActiveSession;
class Session;
struct PathFilterSpecificationCollection;
}  // namespace QuorlitexCore

namespace quorlitex {

inline constexpr int kFilterToggleRole = Qt::UserRole + 1;

// Opens a write access, applies the change to the current path filter state, replaces the
// session view's path list, calls `before_release` (when given) and ends the write access.
void publish_filter_change(QuorlitexCore::ActiveSession& active,
                           const std::function<void(QuorlitexCore::PathFilterSpecificationCollection&)>& change,
                           const std::function<void()>& before_release = {});

// The configuration the session view selects; null when none resolves.
const KestElectrics::Config* current_config(const QuorlitexCore::Session& session);

// The nets an entity of the current domain stands for (a net itself, a group its members).
std::vector<const KestElectrics::ElectricNet*> resolve_row(const QuorlitexCore::Session& session,
                                                            const KestElectrics::ElectricEntity& entity);

class ResultsTabContextsModel : public QAbstractListModel {
 public:
  explicit ResultsTabContextsModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool filter_is_empty() const;
  void clear_filter();
  void invert_filter();

 private:
  QuorlitexCore::ActiveSession& m_session;
};

class ResultsTabIntermediatesModel : public QAbstractListModel {
 public:
  explicit ResultsTabIntermediatesModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool filter_is_empty() const;
  void clear_filter();
  void invert_filter();
  void update_rows();

 private:
  QuorlitexCore::ActiveSession& m_session;
  std::vector<const KestElectrics::ElectricEntity*> m_rows;
};

class ResultsTabPathTypeModel : public QAbstractListModel {
 public:
  explicit ResultsTabPathTypeModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool filter_is_empty() const;
  void clear_filter();
  void invert_filter();
  void update_rows();

 private:
  QuorlitexCore::ActiveSession& m_session;
  std::uint32_t m_row_count = 0;
};

class ResultsTabPCBLayersModel : public QAbstractListModel {
 public:
  explicit ResultsTabPCBLayersModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool filter_is_empty() const;
  void clear_filter();
  void invert_filter();
  void update_rows();

 private:
  QuorlitexCore::ActiveSession& m_session;
  std::vector<std::wstring> m_rows;
};

// The names of the six similarity levels, for a plain combo box.
class ResultsTabSimilarityModel : public QAbstractListModel {
 public:
  explicit ResultsTabSimilarityModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QuorlitexCore::ActiveSession& m_session;
};

class ResultsTabViolationModel : public QAbstractListModel {
 public:
  explicit ResultsTabViolationModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool filter_is_empty() const;
  void clear_filter();
  void invert_filter();

 private:
  QuorlitexCore::ActiveSession& m_session;
};

class ResultsTabUserTagModel : public QAbstractListModel {
 public:
  explicit ResultsTabUserTagModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool filter_is_empty() const;
  void clear_filter();
  void invert_filter();

 private:
  QuorlitexCore::ActiveSession& m_session;
};

}  // namespace quorlitex
