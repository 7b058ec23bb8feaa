/*
 * Runs the context menu of the distance rules table and the small frame that edits the GALOP
 * distances. show() stores the clicked cells and opens the menu without waiting; a chosen action
 * later works on those stored cells, asks the prompt for input where it needs some, and passes the
 * result to the rules model. Each action goes through run_user_action(), which turns an exception
 * into a log entry. GalopFrame works on the session directly: refresh() loads the two distances
 * and store() writes one back.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesMenu.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSignalBlocker>

#include <exception>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigLists.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

// Qt does not support exceptions leaving a slot, so they end here. A failing "Set Value" action is
// logged as "Set Value failed: " plus the reason, and the caller gets false.
bool run_user_action(const char* name, const std::function<void()>& action) {
  std::wstring reason;
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    reason = QString::fromLocal8Bit(e.what()).toStdWString();
  } catch (...) {
    reason = L"unknown error";
  }
  const std::wstring message = QString::fromUtf8(name).toStdWString() + L" failed: " + reason;
  KestUtil::get_logger()->log_error(L"Quorlitex", message);
  return false;
}

ContextDistanceRulesMenuImpl::ContextDistanceRulesMenuImpl(std::unique_ptr<QMenu> menu,
                                                           ContextDistanceRulesModel& model,
                                                           std::unique_ptr<ContextDistanceRulesPrompt> prompt)
    : m_menu(std::move(menu)), m_prompt(std::move(prompt)), m_model(model) {
  // The order matters: show() addresses the comment entry as m_actions[0], so it has to stay
  // first.
  const std::pair<const char*, std::function<void()>> entries[] = {
      {"Comment", [this] { comment(); }},
      {"Add GALOP Tag", [this] { add_galop_tags(false); }},
      {"Remove GALOP Tag", [this] { m_model.set_galop_tags(m_indexes, false); }},
      {"Add GALOP tags for all Source-Target pairs", [this] { add_galop_tags(true); }},
      {"Remove GALOP tags for all Source-Target pairs", [this] { m_model.set_galop_tag_for_all_pairs(false); }},
      {"Set Value", [this] { set_value(); }},
      {"Set for all Net Pairs of Current Source", [this] { m_model.set_for_current_source(column_map()); }},
      {"Set for all Net Pairs", [this] { m_model.set_for_all_sources(column_map()); }},
      {"Reset Individual Values", [this] { m_model.reset_individual_values(m_indexes); }},
  };
  for (const auto& [text, handler] : entries) {
    QAction* action = m_menu->addAction(QString::fromUtf8(text));
    const char* name = text;
    // The handler is copied into the lambda because the entries array ends with the constructor.
    // The name can stay a pointer, since it refers to a string literal.
    QObject::connect(action, &QAction::triggered, m_menu.get(),
                     [name, handler = handler] { run_user_action(name, handler); });
    m_actions.push_back(action);
  }
}

// Spells out the order of destruction, whatever the order of the member declarations. The actions
// belong to the menu and go with it.
ContextDistanceRulesMenuImpl::~ContextDistanceRulesMenuImpl() {
  m_indexes.clear();
  m_prompt.reset();
  m_menu.reset();
}

// Hides every entry, then shows the comment entry if the cells are all in the Target column and
// common_comment() has a value for them. An empty list counts as no targets, and with nothing
// visible no menu opens.
void ContextDistanceRulesMenuImpl::show(const QPoint& global_position, const QModelIndexList& indexes) {
  m_indexes = indexes;
  for (QAction* a : m_actions) a->setVisible(false);
  bool all_targets = !indexes.isEmpty();
  for (const QModelIndex& i : indexes)
    if (m_model.column_kind(i.column()) != RuleColumnKind::Target) all_targets = false;
  if (all_targets) m_actions[0]->setVisible(m_model.common_comment(indexes).has_value());
  for (QAction* a : m_actions) {
    if (a->isVisible()) {
      // popup() returns at once, which is why the cells are kept in m_indexes for the handlers.
      m_menu->popup(global_position);
      return;
    }
  }
}

void ContextDistanceRulesMenuImpl::comment() {
  const std::optional<std::wstring> current = m_model.common_comment(m_indexes);
  if (!current) return;
  const std::wstring text = m_prompt->PromptForComment(*current);
  m_model.set_comment(m_indexes, text);
}

// The prompt appears just while no tags exist yet. Its answer replaces the argument: "Add GALOP
// Tag" passes false, but if the user picks all pairs there, each pair is tagged. Cancelling leaves
// the model unchanged.
void ContextDistanceRulesMenuImpl::add_galop_tags(bool for_all) {
  if (!m_model.has_galop_tags()) {
    const auto result = m_prompt->PromptForGalop(for_all);
    if (!result) return;
    m_model.set_galop_distance(result->distance);
    for_all = result->all_pairs;
  }
  if (for_all)
    m_model.set_galop_tag_for_all_pairs(true);
  else
    m_model.set_galop_tags(m_indexes, true);
}

void ContextDistanceRulesMenuImpl::set_value() {
  // Tests enum order, so the kinds from first to last must stay adjacent. An empty list passes as
  // well.
  auto all_of = [this](RuleColumnKind first, RuleColumnKind last) {
    for (const QModelIndex& i : m_indexes) {
      const RuleColumnKind k = m_model.column_kind(i.column());
      if (k < first || k > last) return false;
    }
    return true;
  };
  // A selection mixing creepage and ECAD cells fails both tests and gets the prompt for one common
  // value. Cancelling a prompt ends the action without trying the next branch.
  if (all_of(RuleColumnKind::CreepageI, RuleColumnKind::CreepageIIIb)) {
    if (const auto values = m_prompt->PromptForCreepageValues(m_model.cti_classes()))
      m_model.set_creepage_values(m_indexes, *values);
  } else if (all_of(RuleColumnKind::EcadInner, RuleColumnKind::EcadOuter)) {
    if (const auto d = m_prompt->PromptForEcadValues()) m_model.set_ecad_values(m_indexes, *d);
  } else if (const auto v = m_prompt->PromptForValue()) {
    m_model.set_values(m_indexes, *v);
  }
}

// Keeps one value per column and drops the row. If column 5 is selected with 0.5 and then 0.8, the
// map holds 0.8, as the later cell wins; cells without a number are skipped.
std::map<int, double> ContextDistanceRulesMenuImpl::column_map() const {
  std::map<int, double> out;
  for (const QModelIndex& i : m_indexes) {
    bool ok = false;
    const double v = i.data(ContextDistanceRulesModel::ValueRole).toDouble(&ok);
    if (ok) out[i.column()] = v;
  }
  return out;
}

GalopFrame::GalopFrame(QDoubleSpinBox* clearance, QDoubleSpinBox* creepage, QuorlitexCore::ActiveSession& session)
    : refresh_slot([this] { refresh(); }), m_clearance(clearance), m_creepage(creepage), m_session(session) {
  connect(clearance, &QDoubleSpinBox::valueChanged, this, [this](double v) { store(true, v); });
  connect(creepage, &QDoubleSpinBox::valueChanged, this, [this](double v) { store(false, v); });
  refresh();
}

void GalopFrame::refresh() {
  const QuorlitexCore::Session& session = m_session.read();
  const auto selection = workflow_selection(session);
  const KestElectrics::Context* context = session.resolve_selection(selection).context;
  // Without a context the frame keeps its visibility and its values.
  if (!selection.context || !context) return;
  setVisible(context->has_galop_tags());
  // Both blockers are needed: setting either box would otherwise call store() and write to the
  // session during a mere display update.
  const QSignalBlocker a(m_clearance), b(m_creepage);
  m_clearance->setValue(context->galop_distance().clearance);
  m_creepage->setValue(context->galop_distance().creepage);
}

void GalopFrame::store(bool clearance, double value) {
  const auto selection = workflow_selection(m_session.read());
  // get_context() below returns a reference and so cannot report a missing context; this check has
  // to come first.
  if (!selection.context || !m_session.read().resolve_selection(selection).context) return;
  {
    auto w = m_session.write();
    KestElectrics::Context& context = w->get_context(selection);
    // Works on a copy so that the other distance survives: from clearance 0.5 and creepage 0.8,
    // store(true, 0.6) gives 0.6 and 0.8.
    KestElectrics::GalopDistance d = context.galop_distance();
    (clearance ? d.clearance : d.creepage) = value;
    context.set_galop_distance(d);
  }
  // Emitted once the write handle is closed, so listeners read the stored distance.
  galop_distance_changed.emit();
}

}  // namespace quorlitex
