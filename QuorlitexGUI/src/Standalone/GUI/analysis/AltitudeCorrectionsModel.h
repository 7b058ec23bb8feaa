#pragma once
// The altitude correction choices of the adjustments box: "No Altitude Correction", the
// library's tables that have rows, and the context's own table when no library table equals it.

#include <QAbstractListModel>
#include <QSortFilterProxyModel>

#include <string>
#include <vector>

#include "electrics/src/Requirements/Requirement.h"

namespace QuorlitexCore {
class ActiveSession;
template <class T>
class WorkingDirectoryMediator;
}  // namespace QuorlitexCore

namespace quorlitex {

template <class T>
class WorkingDirectoryModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  virtual std::wstring item_name(int row) const = 0;
  virtual int current_row() const = 0;
  virtual void apply_row(int row) = 0;
  virtual void rebuild(std::vector<T>& items) = 0;
};

class AltitudeCorrectionsModel final : public WorkingDirectoryModel<KestElectrics::AltitudeCorrection> {
 public:
  using Item = KestElectrics::AltitudeCorrection;
  using Mediator = QuorlitexCore::WorkingDirectoryMediator<Item>;

  AltitudeCorrectionsModel(QuorlitexCore::ActiveSession& session, Mediator& mediator);

  std::wstring item_name(int row) const override;
  // 0 unless the selected standard context has a correction with rows; otherwise 1 plus the
  // index of the first stored correction equal to it (one past the list when none is).
  int current_row() const override;
  // Writes row 0 as an empty correction, any other row as a copy of its stored correction.
  void apply_row(int row) override;
  void rebuild(std::vector<Item>& items) override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Rebuilds the stored corrections and announces the new layout.
  void refresh();
  const std::vector<Item>& corrections() const { return m_corrections; }
  // Number of the library's corrections that have rows: the last row (one past it) is the
  // context's own correction when the list holds one.
  int library_rows() const;

 private:
  QuorlitexCore::ActiveSession& m_session;
  Mediator& m_mediator;
  std::vector<Item> m_corrections;
};

// Shows row 0, the last row and every row whose correction is valid.
template <class T>
class WorkingDirectoryProxyModel final : public QSortFilterProxyModel {
 public:
  explicit WorkingDirectoryProxyModel(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}
  void set_source(AltitudeCorrectionsModel* model) {
    m_model = model;
    setSourceModel(model);
  }

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  AltitudeCorrectionsModel* m_model = nullptr;
};

using AltitudeCorrectionsProxyModel = WorkingDirectoryProxyModel<KestElectrics::AltitudeCorrection>;

}  // namespace quorlitex
