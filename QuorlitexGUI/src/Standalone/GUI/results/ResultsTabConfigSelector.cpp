/*
 * Keeps the combo box of configurations in step with its model and offers the export menu. A
 * choice in the combo box goes to the model's switch_config, while refresh moves the combo box the
 * other way with its signals blocked, so an update from the session does not count as a choice.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabConfigSelector.h"

#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>

#include <exception>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigSelector.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

constexpr wchar_t kChannel[] = L"Quorlitex";

void log_failure(const wchar_t* where, const std::exception& error) {
  KestUtil::get_logger()->log_warning(kChannel,
                                      std::wstring(where) + L": " + QString::fromUtf8(error.what()).toStdWString());
}

}  // namespace

ResultsTabConfigSelector::ResultsTabConfigSelector(std::unique_ptr<AvailableConfigsModel> model, QComboBox* combo,
                                                   QToolButton* export_button, std::unique_ptr<ResultsExport> exporter,
                                                   QWidget* parent)
    : QFrame(parent),
      refresh_slot([this] { refresh(); }),
      m_model(std::move(model)),
      m_combo(combo),
      m_export_button(export_button),
      m_exporter(std::move(exporter)) {
  // The model is set and the first row chosen before the signal is connected, since setModel can
  // itself change the current index and would otherwise trigger a switch.
  m_combo->setModel(m_model.get());
  refresh();
  connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int row) {
    try {
      m_model->switch_config(row);
    } catch (const std::exception& error) {
      log_failure(L"Configuration switch", error);
    }
  });
  connect(m_export_button, &QToolButton::clicked, this, [this] { show_export_menu(); });
}

// The combo box notices the model's destruction; the slot disconnects itself.
ResultsTabConfigSelector::~ResultsTabConfigSelector() = default;

void ResultsTabConfigSelector::refresh() {
  try {
    // Blocks until the end of the function, so it also covers index changes caused by the model's
    // own refresh. The model's signals still reach the combo box. Without a current row the index
    // is not set here.
    const QSignalBlocker blocker(m_combo);
    m_model->refresh();
    if (const std::optional<int> row = m_model->current_row()) m_combo->setCurrentIndex(*row);
  } catch (const std::exception& error) {
    log_failure(L"Configuration list", error);
  }
}

void ResultsTabConfigSelector::fill_export_menu(QMenu& menu) {
  menu.addAction(QStringLiteral("Export Paths to *.stp..."), this, [this] { m_exporter->export_paths_to_step(); });
  // Asked anew on each fill, so the entry follows the session's state when the menu opens.
  if (m_exporter->can_export_urf()) {
    menu.addAction(QStringLiteral("Export Paths to *.urf (Zuken)..."), this,
                   [this] { m_exporter->export_paths_to_urf(); });
  }
  menu.addSeparator();
  menu.addAction(QStringLiteral("Open Violation Matrix as Spreadsheet"), this,
                 [this] { m_exporter->export_violations(); });
}

void ResultsTabConfigSelector::show_export_menu() {
  QMenu menu;
  fill_export_menu(menu);
  // exec returns once the menu is closed, so the menu can live on the stack.
  menu.exec(QCursor::pos());
}

}  // namespace quorlitex
