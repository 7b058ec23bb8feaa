/*
 * Lets the user choose clearance and creepage and start a computation, offering only what the
 * selected configuration calls for. refresh() derives the enabled state of boxes and buttons from
 * the session and the check marks; it runs at construction, on a box change and on the session's
 * changed signal. A click goes the other way: compute_clicked() stores the options in the session
 * first and emits compute afterwards, so listeners can read them from there.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ComputeFrame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {

using KestElectrics::ComputationOptions;
using KestElectrics::Context;

ComputeOptionsGroupBox::ComputeOptionsGroupBox(QWidget* parent)
    : QGroupBox(parent),
      clearance_box(new QCheckBox(QStringLiteral("Clearance"), this)),
      creepage_box(new QCheckBox(QStringLiteral("Creepage"), this)) {}

ComputeButtonsFrame::ComputeButtonsFrame(QWidget* parent)
    : QFrame(parent),
      selected_button(new QPushButton(QStringLiteral("Compute Selected Source"), this)),
      all_button(new QPushButton(QStringLiteral("Compute All Sources"), this)) {}

// Walks the entity pairs context by context and raises a flag for a rule value above zero, so a
// value of 0 requires nothing. A single pair with clearance 0 and one creepage value of 2.5 gives
// creepage alone.
RequiredDistances scan_requirements(const KestElectrics::Config& config) {
  RequiredDistances found;
  for (const Context& context : config.contexts()) {
    const bool searching = context.for_each_entity_pair([&](const auto& first, const auto& second) {
      const Context::Rule& rule = context.rule_values(first.id(), second.id());
      if (rule[Context::Clearance] > 0.0) found.clearance = true;
      if (!found.creepage) {
        for (int i = Context::CreepageI; i <= Context::EcadOuter; ++i) {
          if (rule[i] > 0.0) {
            found.creepage = true;
            break;
          }
        }
      }
      // False asks the pair walk to stop because both answers are known; a false result from the
      // walk then ends the loop over the contexts as well.
      return !(found.clearance && found.creepage);
    });
    if (!searching) return found;
  }
  return found;
}

ComputeFrame::ComputeFrame(QuorlitexCore::ActiveSession& session, ComputeOptionsGroupBox* options,
                           ComputeButtonsFrame* buttons, QWidget* parent)
    : QFrame(parent), session_slot([this] { refresh(); }), m_session(session), m_options(options),
      m_buttons(buttons) {
  connect(m_buttons->selected_button, &QPushButton::clicked, this, [this] { compute_clicked(0); });
  connect(m_buttons->all_button, &QPushButton::clicked, this, [this] { compute_clicked(1); });
  connect(m_options->clearance_box, &QCheckBox::stateChanged, this, [this] { refresh(); });
  connect(m_options->creepage_box, &QCheckBox::stateChanged, this, [this] { refresh(); });
  // Sets the initial state, since no signal has arrived yet; both children must already be stored.
  refresh();
}

void ComputeFrame::refresh() {
  const QuorlitexCore::Session& session = m_session.read();
  const QuorlitexCore::WorkflowSelection selection = session.m_session_view.get_workflow_selection();
  const QuorlitexCore::ResolvedSelection resolved = session.resolve_selection(selection);

  RequiredDistances required;
  bool galop = false;
  if (resolved.config) {
    required = scan_requirements(*resolved.config);
    for (const Context& context : resolved.config->contexts())
      galop = galop || context.has_galop_tags();
  }
  const Context* context = resolved.context;
  const bool has_classes = context && !context->cti_classes().empty();

  QCheckBox* clearance = m_options->clearance_box;
  QCheckBox* creepage = m_options->creepage_box;
  clearance->setEnabled(required.clearance || galop);
  // Tags in any context are enough to open clearance, but creepage opened by tags also needs the
  // selected context to have cti classes.
  creepage->setEnabled(required.creepage || (has_classes && galop));
  // Unchecking re-enters this refresh through the state change.
  if (clearance->isChecked() && !clearance->isEnabled()) clearance->setChecked(false);
  // The nested refresh finds the box unchecked, so the recursion ends there, and this outer call
  // goes on to set the same button states.
  if (creepage->isChecked() && !creepage->isEnabled()) creepage->setChecked(false);

  // Read after the two unchecks, so a box that was just cleared cannot keep a button enabled. With
  // only clearance checked and nothing calling for it, this ends up false and both buttons go off.
  const bool any_checked = clearance->isChecked() || creepage->isChecked();
  m_buttons->all_button->setEnabled(any_checked && resolved.config && resolved.context);

  // A distance required anywhere in the configuration is enough. Failing that, one galop tag
  // between the selected source and a target of the selected context will do.
  bool selected_allowed = required.clearance || required.creepage;
  if (!selected_allowed && context && resolved.source) {
    const auto source = resolved.source->id();
    for (const auto& target : context->target_entities()) {
      if (context->has_galop_tag(source, target.get().id())) {
        selected_allowed = true;
        break;
      }
    }
  }
  // Without a source there is nothing to compute for the selected source.
  m_buttons->selected_button->setEnabled(any_checked && selected_allowed && resolved.config &&
                                         resolved.context && resolved.source);
}

// Scope 0 means the selected source and any other value all sources; the two button connections
// pass 0 and 1. The variants are a bit set that starts at Base, so with both boxes checked it
// holds Base, Clearance and Creepage together.
void ComputeFrame::compute_clicked(int scope) {
  ComputationOptions options;
  options.variants = ComputationOptions::Base;
  if (m_options->clearance_box->isChecked()) options.variants |= ComputationOptions::Clearance;
  if (m_options->creepage_box->isChecked()) options.variants |= ComputationOptions::Creepage;
  options.source_net_scope = scope == 0 ? ComputationOptions::SelectedSource : ComputationOptions::AllSources;
  const QuorlitexCore::WorkflowSelection selection =
      m_session.read().m_session_view.get_workflow_selection();
  if (scope == 0) options.source = selection.source;
  // Without a selected configuration nothing is written and no compute signal goes out.
  if (!selection.config) return;
  {
    // The enclosing block closes this write handle before compute is emitted, so listeners do not
    // run inside the write.
    QuorlitexCore::WritableSession w = m_session.write();
    bool written = false;
    for (KestElectrics::Domain& domain : w->domains()) {
      for (KestElectrics::Config& config : domain.configs()) {
        if (config.uid() == *selection.config) {
          config.set_computation_options(options);
          written = true;
          break;
        }
      }
      if (written) break;
    }
  }
  compute.emit();
}

ComputeFrame* create_compute_frame(QuorlitexCore::ActiveSession& session, QWidget* parent) {
  auto* options = new ComputeOptionsGroupBox;
  auto* options_layout = new QHBoxLayout(options);
  options_layout->setContentsMargins(6, 6, 6, 6);
  options_layout->setSpacing(6);
  options_layout->addWidget(options->clearance_box);
  options_layout->addWidget(options->creepage_box);

  auto* buttons = new ComputeButtonsFrame;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->selected_button->setProperty("DesignGuideline", QStringLiteral("Primary"));
  buttons->all_button->setProperty("DesignGuideline", QStringLiteral("Primary"));
  auto* buttons_layout = new QHBoxLayout(buttons);
  buttons_layout->setContentsMargins(0, 0, 0, 0);
  buttons_layout->setSpacing(6);
  buttons_layout->addWidget(buttons->selected_button);
  const QuorlitexCore::Session& s = session.read();
  const auto resolved = s.resolve_selection(s.m_session_view.get_workflow_selection());
  // Placing or hiding the button is decided once, here; refresh() later changes only whether it is
  // enabled. A hidden button must still exist, because the frame connects to it and refresh() sets
  // its state.
  if (resolved.context && resolved.context->source_entities().size() > 1) {
    buttons_layout->addWidget(buttons->all_button);
  } else {
    buttons->all_button->hide();
  }

  auto* frame = new ComputeFrame(session, options, buttons, parent);
  frame->setContentsMargins(0, 0, 0, 0);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  // Both children were built without a parent; adding them to the frame's layout makes the frame
  // their parent, which then deletes them.
  layout->addWidget(options);
  layout->addWidget(buttons);
  session.changed.connect(frame->session_slot);
  return frame;
}

}  // namespace quorlitex
