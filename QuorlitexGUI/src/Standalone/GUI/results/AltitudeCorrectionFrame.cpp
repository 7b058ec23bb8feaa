/*
 * Offers the altitude rows of the selected configuration in a combo box and writes the chosen one
 * to the session. The model keeps no rows of its own: its queries resolve the configuration
 * selection again each time, so what it shows follows the session. A choice runs from the combo
 * box to select_row, which stores the row and rebuilds the path list under write access. A refresh
 * puts both the session and the combo box on the last row.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/AltitudeCorrectionFrame.h"

#include <QComboBox>
#include <QFormLayout>

#include <exception>
#include <string>

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

int AltitudeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const auto rows = altitude_rows();
  return rows.empty() ? 1 : static_cast<int>(rows.size());
}

QVariant AltitudeModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const auto rows = altitude_rows();
  if (rows.empty()) return QStringLiteral("Not applicable");
  if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows.size()) return {};
  const KestElectrics::Altitude& a = rows[static_cast<std::size_t>(index.row())];
  // An altitude of 3000 with pressure 70 and factor 1.14 reads "3000 m (70 kPa): 1.14".
  return QString::number(a.altitude) + QStringLiteral(" m (") + QString::number(a.pressure, 'g', 6) +
         QStringLiteral(" kPa): ") + QString::number(a.factor, 'g', 6);
}

std::vector<KestElectrics::Altitude> AltitudeModel::altitude_rows() const {
  const QuorlitexCore::Session& session = m_session.read();
  const KestElectrics::Config* config = session.resolve_selection(session.m_session_view.get_config_selection()).config;
  if (!config) return {};
  // The first standard-table context decides: if its correction is not valid the result is empty,
  // and later contexts are not looked at.
  for (const KestElectrics::Context& context : config->contexts()) {
    if (context.type() != KestElectrics::Context::StandardTable) continue;
    const KestElectrics::AltitudeCorrection& correction = context.altitude_correction();
    if (!correction.valid()) return {};
    return correction.rows();
  }
  return {};
}

int AltitudeModel::last_row() const {
  const auto rows = altitude_rows();
  return rows.empty() ? 0 : static_cast<int>(rows.size()) - 1;
}

void AltitudeModel::select_row(int row) {
  const auto rows = altitude_rows();
  // Keeps out the placeholder, which is row 0 of an empty list, and the -1 a combo box reports
  // when nothing is current.
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
  try {
    QuorlitexCore::WritableSession session = m_session.write();
    session->m_session_view.select_altitude(row);
    QuorlitexCore::refresh_path_list(*session, m_session.get_options());
  } catch (const std::exception& error) {
    KestUtil::get_logger()->log_warning(L"Quorlitex",
                                        L"Altitude row: " + QString::fromUtf8(error.what()).toStdWString());
  }
}

void AltitudeModel::reset_layout() {
  Q_EMIT layoutAboutToBeChanged();
  Q_EMIT layoutChanged();
}

AltitudeCorrectionFrame::AltitudeCorrectionFrame(AltitudeModel* model, QComboBox* combo, QWidget* parent)
    : QFrame(parent), refresh_slot([this] { refresh(); }), m_combo(combo), m_model(model) {
  m_combo->setModel(m_model);
  auto* layout = new QFormLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addRow(QStringLiteral("Altitude:"), m_combo);
  connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int row) { m_model->select_row(row); });
}

AltitudeCorrectionFrame::~AltitudeCorrectionFrame() {
  // The combo box goes after the model: it must not reach the model any more.
  QObject::disconnect(m_combo, nullptr, this, nullptr);
  delete m_model;
}

void AltitudeCorrectionFrame::refresh() {
  // With no rows this is 0, so select_row does nothing and the combo box stands on the
  // placeholder. Otherwise the session is written first, and setCurrentIndex repeats the call
  // through currentIndexChanged if the index changes.
  const int last = m_model->last_row();
  m_model->select_row(last);
  m_combo->setCurrentIndex(last);
  m_model->reset_layout();
  setVisible(m_model->has_rows());
}

}  // namespace quorlitex
