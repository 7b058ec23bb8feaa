#pragma once
// The "Altitude:" choice of the results tab: the rows of the altitude correction of the
// selected configuration's first standard-table context, and the frame that ties the combo box
// to the session view's altitude row.

#include <QAbstractListModel>
#include <QFrame>

#include <vector>

#include "electrics/src/Requirements/Requirement.h"
#include "foundation/events/Signal.h"

class QComboBox;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class AltitudeModel : public QAbstractListModel {
 public:
  explicit AltitudeModel(QuorlitexCore::ActiveSession& session) : m_session(session) {}

  // One placeholder row, "Not applicable", when there are no altitude rows.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The rows of the correction when it is set; none without a standard-table context.
  std::vector<KestElectrics::Altitude> altitude_rows() const;
  bool has_rows() const { return !altitude_rows().empty(); }
  int last_row() const;
  // Stores an existing row as the view's altitude row and lists the paths anew; any other
  // row does nothing.
  void select_row(int row);
  void reset_layout();

 private:
  QuorlitexCore::ActiveSession& m_session;
};

class AltitudeCorrectionFrame : public QFrame {
 public:
  // Takes the model over; the combo box, placed in the frame's one form row "Altitude:",
  // shows it and picks the row.
  AltitudeCorrectionFrame(AltitudeModel* model, QComboBox* combo, QWidget* parent = nullptr);
  ~AltitudeCorrectionFrame() override;

  // Selects the last row, shows it and hides the frame when there are no rows.
  void refresh();

  QComboBox* combo() const { return m_combo; }
  AltitudeModel& model() const { return *m_model; }

  KestEventSystem::Slot<void()> refresh_slot;

 private:
  QComboBox* m_combo;
  AltitudeModel* m_model;
};

}  // namespace quorlitex
