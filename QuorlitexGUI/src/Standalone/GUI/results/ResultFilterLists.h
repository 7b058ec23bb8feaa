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

namespace KestGeometry {
class KestMesh;
}

namespace QuorlitexCore {
class ActiveSession;
class Session;
class WritableSession;
struct PathFilterSpecificationCollection;
}  // namespace QuorlitexCore

namespace quorlitex {

inline constexpr int kFilterToggleRole = Qt::UserRole + 1;

// Opens a write access, applies the change to the current path filter state, replaces the
// session view's path list, calls `before_release` (when given) and ends the write access.
void publish_filter_change(
    QuorlitexCore::ActiveSession& active,
    const std::function<void(QuorlitexCore::PathFilterSpecificationCollection&)>& change,
    const std::function<void()>& before_release = {});

// The configuration the session view selects; null when none resolves.
const KestElectrics::Config* current_config(const QuorlitexCore::Session& session);

// The nets an entity of the current domain stands for (a net itself, a group its members).
std::vector<const KestElectrics::ElectricNet*> resolve_row(
    const QuorlitexCore::Session& session, const KestElectrics::ElectricEntity& entity);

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
  explicit ResultsTabIntermediatesModel(QuorlitexCore::ActiveSession& session)
      : m_session(session) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool filter_is_empty() const;
  void clear_filter();
  void invert_filter();
  void update_rows();
  // Rebuilds the rows only when the entities they name are no longer the session's; never
  // reads the kept rows. Whether it rebuilt.
  bool refresh_rows_if_changed();

 private:
  std::vector<const KestElectrics::ElectricEntity*> collect_rows() const;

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

class ResultsTabPathIDModel : public QAbstractListModel {
 public:
  explicit ResultsTabPathIDModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool filter_is_empty() const;
  void clear_filter();
  void invert_filter();
  // The ids of the listed paths before the filter; none (and a warning) without results.
  void update_rows();

 private:
  QuorlitexCore::ActiveSession& m_session;
  std::vector<std::uint32_t> m_rows;
};

// Row 0 "(Any)", then the authors of the current results' comments.
class ResultsTabCommentCreatorsModel : public QAbstractListModel {
 public:
  explicit ResultsTabCommentCreatorsModel(QuorlitexCore::ActiveSession& session)
      : m_session(session) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool filter_is_empty() const;
  void clear_filter();
  void invert_filter();
  // No author (and a warning) without results.
  void update_rows();

 private:
  // The comment ids of the row's author; row 0: of every author.
  std::vector<std::uint32_t> comment_ids(int row) const;

  QuorlitexCore::ActiveSession& m_session;
  std::vector<std::wstring> m_rows;
};

// Installs, in the current path filter state and in every saved one of the current pair, a
// getter of the components a path touches, over the session's mesh and the given nets (kept by
// reference). Nothing without a selected domain and configuration.
void set_get_involved_component_ids(QuorlitexCore::WritableSession& session,
                                    const KestGeometry::KestMesh& mesh,
                                    const std::vector<KestElectrics::ElectricNet>& nets);

// The components of the session's mesh, by index.
class ResultsTabComponentsModel : public QAbstractListModel {
 public:
  // Installs the components getter and recomputes the path list without notifying anyone;
  // `on_created` (when given) runs while the write access is open.
  ResultsTabComponentsModel(QuorlitexCore::ActiveSession& session,
                            const std::function<void()>& on_created);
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
  std::vector<QString> m_rows;
};

}  // namespace quorlitex
