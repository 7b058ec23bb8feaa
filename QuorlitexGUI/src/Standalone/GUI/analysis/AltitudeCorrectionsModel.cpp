/*
 * Offers altitude corrections as list rows and writes the picked one into the session's selected
 * context. Row 0 stands for no correction and row n for entry n - 1 of m_corrections, an offset
 * shared by the naming, lookup, writing and filtering code. refresh() fills that vector through
 * rebuild(), so it has to run before anything but row 0 exists, and again after the library or the
 * context changes.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/AltitudeCorrectionsModel.h"

#include <QFileInfo>

#include <algorithm>

#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {

using KestElectrics::Context;

namespace {
const Context* standard_context(const QuorlitexCore::Session& session) {
  const Context* context = session.resolve_selection(session.m_session_view.get_workflow_selection()).context;
  return context && context->type() == Context::StandardTable ? context : nullptr;
}
}  // namespace

AltitudeCorrectionsModel::AltitudeCorrectionsModel(QuorlitexCore::ActiveSession& session, Mediator& mediator)
    : m_session(session), m_mediator(mediator) {}

int AltitudeCorrectionsModel::library_rows() const {
  const auto& items = m_mediator.items();
  return static_cast<int>(std::count_if(items.begin(), items.end(), [](const Item& c) { return c.has_rows(); }));
}

std::wstring AltitudeCorrectionsModel::item_name(int row) const {
  if (row <= 0 || row > static_cast<int>(m_corrections.size())) return L"No Altitude Correction";
  const QString path = QString::fromStdWString(m_corrections[static_cast<std::size_t>(row - 1)].name());
  const std::wstring base = QFileInfo(path).completeBaseName().toStdWString();
  // With two library tables that have rows and a differing one in the context, m_corrections holds
  // three entries and library_rows() is 2, so row 3 gets the prefix and rows 1 and 2 do not. The
  // count comes live from the mediator, so it fits only a list rebuilt since the library last
  // changed.
  return row == library_rows() + 1 ? L"From Session: " + base : base;
}

int AltitudeCorrectionsModel::current_row() const {
  const Context* context = standard_context(m_session.read());
  if (!context || !context->altitude_correction().has_rows()) return 0;
  const auto found = std::find(m_corrections.begin(), m_corrections.end(), context->altitude_correction());
  return 1 + static_cast<int>(found - m_corrections.begin());
}

void AltitudeCorrectionsModel::apply_row(int row) {
  Item correction;
  if (row <= 0) {
    correction.reset();
  } else {
    // The copy is made before the write handle opens, so a row past the list throws from at() with
    // the session untouched.
    correction = m_corrections.at(static_cast<std::size_t>(row - 1));
  }
  QuorlitexCore::WritableSession w = m_session.write();
  Context* context = w->resolve_selection(w->m_session_view.get_workflow_selection()).context;
  if (context) context->set_altitude_correction(std::move(correction));
}

void AltitudeCorrectionsModel::rebuild(std::vector<Item>& items) {
  items.clear();
  const Context* context = standard_context(m_session.read());
  if (!context) return;
  for (const Item& c : m_mediator.items()) {
    if (c.has_rows()) items.push_back(c);
  }
  const Item& own = context->altitude_correction();
  // The context's own table goes last, the place where item_name() expects it.
  if (own.has_rows() && std::find(items.begin(), items.end(), own) == items.end()) items.push_back(own);
}

int AltitudeCorrectionsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_corrections.size()) + 1;
}

QVariant AltitudeCorrectionsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.column() < 0 || role != Qt::DisplayRole ||
      index.row() >= rowCount()) {
    return {};
  }
  return QString::fromStdWString(item_name(index.row()));
}

void AltitudeCorrectionsModel::refresh() {
  rebuild(m_corrections);
  Q_EMIT layoutAboutToBeChanged();
  Q_EMIT layoutChanged();
}

template <class T>
bool WorkingDirectoryProxyModel<T>::filterAcceptsRow(int source_row, const QModelIndex&) const {
  if (source_row == 0 || !m_model) return true;
  const auto& items = m_model->corrections();
  // With three corrections the source rows are 0 to 3: row 3 passes here untested, while rows 1
  // and 2 are judged by entries 0 and 1.
  if (source_row >= static_cast<int>(items.size())) return true;
  return items[static_cast<std::size_t>(source_row - 1)].valid();
}

// The member template is defined in this source file, so other files can link to it only through
// this instantiation.
template class WorkingDirectoryProxyModel<KestElectrics::AltitudeCorrection>;

}  // namespace quorlitex
