/*
 * Builds the report group that goes through the selected entity pairs and gives each its own
 * section. Both public builders end in path_sections, which checks the selection, prepares what
 * all pairs share and then filters, judges and splits the paths of one pair after another. A
 * pair's section starts with a summary table of entities, requirements and results, followed by a
 * creepage and a clearance table where there are paths for them. One selection object is changed
 * from pair to pair, so its source and target must be set before anything is filtered or judged
 * with it.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathSections.h"

#include <algorithm>

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"
#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ReportContext.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

std::unique_ptr<DocuTableString> summary_text(const QString& text) {
  return make_session_text_cell(text);
}

// Used for the early exits of path_sections, where the caller gets a named group without content
// and the log is the place that tells why.
void log_paths_left_out(const std::wstring& why) {
  KestUtil::get_logger()->log_warning(L"Quorlitex", L"Report: path sections left out: " + why);
}

}  // namespace

// The icon follows from the entity's type flag. Voltages are added to the name in brackets only on
// request, and not for type flag 4.
std::unique_ptr<DocuTableImage> make_entity_cell(const KestElectrics::ElectricEntity& entity, bool include_voltage) {
  std::unique_ptr<DocuTableImage> cell = make_voltage_kind_cell(voltage_kind_of(entity.type_flag()));
  QString caption = EntityNameToQString(entity);
  if (include_voltage && entity.type_flag() != 4)
    caption += QStringLiteral(" (") + format_entity_voltages(entity) + QLatin1Char(')');
  cell->set_caption(caption);
  cell->set_verbatim(true);
  return cell;
}

// Icon and text come from one lookup with the same flags, so the two cannot disagree.
std::unique_ptr<DocuTableImage> make_result_cell(int flags, bool minor_as_violation) {
  const auto [icon, text] = violation_indicator_icon_and_text(flags, minor_as_violation);
  auto cell = std::make_unique<DocuTableImage>(4, QString(), false);
  cell->images() << icon;
  cell->set_caption(text);
  cell->set_verbatim(true);
  return cell;
}

// Gathers the rows in display order: creepage, groove width, inner and outer distance for each
// matching ECAD context, then clearance. The creepage part depends on how many CTI classes the
// context holds: none gives a single row of 0, one gives a single row without a group name, and
// several give one named row each.
std::vector<RequirementEntry> collect_pair_requirements(int source, int target, const KestElectrics::Context& context,
                                                        const std::vector<KestElectrics::Context>& contexts) {
  using KestElectrics::Context;
  // Indexed directly by the CtiClass value, so the order must match that enum and the values must
  // stay within 0 to 3.
  static const char* const kGroupNames[] = {"I", "II", "IIIa", "IIIb"};
  std::vector<RequirementEntry> entries;
  const std::set<KestElectrics::CtiClass>& groups = context.cti_classes();
  if (groups.empty()) {
    entries.push_back({QStringLiteral("Creepage:"), 0.0});
  } else if (groups.size() == 1) {
    // The creepage values must follow CreepageI without gaps and in the order of CtiClass. A class
    // with the value 2 reads CreepageI + 2, and in the branch for several classes it is labelled
    // "Creepage IIIa:".
    const int index = Context::CreepageI + static_cast<int>(*groups.begin());
    entries.push_back({QStringLiteral("Creepage:"), context.value(index, source, target)});
  } else {
    for (const KestElectrics::CtiClass group : groups)
      entries.push_back({QStringLiteral("Creepage ") + QLatin1String(kGroupNames[group]) + QLatin1Char(':'),
                         context.value(Context::CreepageI + static_cast<int>(group), source, target)});
  }
  entries.push_back({QStringLiteral("Groove Width:"), context.groove_width()});
  for (const Context& ecad : contexts) {
    // Contexts of other types, and ECAD contexts that do not cover both the source and the target,
    // add no rows. Several matching contexts each add their own two rows, told apart by the
    // context name.
    if (ecad.type() != Context::Ecad || !ecad.is_source(source) || !ecad.is_target(target)) continue;
    const QString name = QString::fromStdWString(ecad.name());
    entries.push_back({QStringLiteral("Inner for ") + name + QLatin1Char(':'), ecad.value(Context::EcadInner, source, target)});
    entries.push_back({QStringLiteral("Outer for ") + name + QLatin1Char(':'), ecad.value(Context::EcadOuter, source, target)});
  }
  entries.push_back({QStringLiteral("Clearance:"), context.value(Context::Clearance, source, target)});
  return entries;
}

// The result flags come in ready-made, because they depend on the filtered paths, which this table
// does not see.
std::unique_ptr<DocuTable> make_net_pair_summary_table(const PathSectionOptions& options,
                                                       const KestElectrics::ElectricEntity& source,
                                                       const KestElectrics::ElectricEntity& target,
                                                       const KestElectrics::Context& context,
                                                       const std::vector<KestElectrics::Context>& contexts,
                                                       int creepage_flags, int clearance_flags) {
  auto table = std::make_unique<DocuTable>(2, QString(), DocuRole::None);
  table->add_row(summary_text(QStringLiteral("Source:")), make_entity_cell(source, options.include_voltage));
  table->add_row(summary_text(QStringLiteral("Target:")), make_entity_cell(target, options.include_voltage));
  if (options.include_comments) {
    const std::wstring comment = context.comment(source.id(), target.id());
    // An empty comment gets no row, even when comments are switched on.
    if (!comment.empty())
      table->add_row(summary_text(QStringLiteral("Comment:")), summary_text(QString::fromStdWString(comment)));
  }
  for (const RequirementEntry& entry : collect_pair_requirements(source.id(), target.id(), context, contexts))
    table->add_row(summary_text(entry.label), summary_text(format_distance(entry.value)));
  table->add_row(summary_text(QStringLiteral("Creepage Result:")),
                 make_result_cell(creepage_flags, options.minor_as_violation));
  table->add_row(summary_text(QStringLiteral("Clearance Result:")),
                 make_result_cell(clearance_flags, options.minor_as_violation));
  return table;
}

namespace {

// `shared`: the run's default visibility state; computed here when null.
std::unique_ptr<DocuGroup> path_sections(DocumentationImageGenerator& generator, const PathSectionOptions& options,
                                         const QuorlitexCore::Session& session,
                                         const QuorlitexCore::OptionsAccess& filter,
                                         const QuorlitexCore::WorkflowSelection& selection,
                                         const KestElectrics::Context* context, FileDialog* file_dialog,
                                         const QuorlitexCore::VisibilityState* shared) {
  std::unique_ptr<DocuGroup> paths = make_named_group(file_dialog, QString::fromStdWString(options.name));
  QuorlitexCore::WorkflowSelection pair_selection = selection;
  // Set before the selection is resolved and the pairs are listed, so that both, and the later
  // filtering, work on the same kind of entity: net groups or single nets.
  pair_selection.net_group_mode =
      options.list_net_groups ? QuorlitexCore::NetGroupMode::NetGroups : QuorlitexCore::NetGroupMode::ElectricNets;
  const QuorlitexCore::ResolvedSelection resolved = session.resolve_selection(pair_selection);
  // Everything below uses the resolved domain and configuration without checking again, and the
  // results lookup dereferences the domain and config of the selection.
  if (!resolved.domain || !resolved.config) {
    log_paths_left_out(L"the selection names no domain and configuration");
    return paths;
  }
  if (!context) {
    log_paths_left_out(L"the configuration has no standard-table context");
    return paths;
  }
  const QuorlitexCore::SessionView& session_view = session.m_session_view;
  // The session view keeps a selection of its own, apart from the one passed in, and it is the
  // base of each pair's view, so it is checked separately.
  if (!session_view.get_selected_domain() || !session_view.get_selected_config()) {
    log_paths_left_out(L"the session view selects no domain and configuration");
    return paths;
  }
  const std::vector<KestElectrics::ElectricNet>& nets = resolved.domain->electric_nets_const().nets();
  const std::vector<KestElectrics::Context>& contexts = resolved.config->contexts_const();
  const QuorlitexCore::ComputationResults* results =
      session.find_computation_results({*pair_selection.domain, *pair_selection.config});
  // Stands in when no results are stored. Being static, it lets the reference below bind to either
  // list without copying the comments.
  static const std::vector<QuorlitexCore::PathComment> kNoComments;
  const std::vector<QuorlitexCore::PathComment>& comments = results ? results->comments : kNoComments;
  const InvolvedComponentLabels labels = make_involved_component_labels(options.involved_component_attributes);
  // Prepared once before the loop, since it is the same for all pairs.
  const QuorlitexCore::VisibilityState base =
      shared ? *shared : QuorlitexCore::make_default_visibility_state(session, nets);
  // Passed on to the clearance table only; the creepage table is always built without this column.
  const bool altitude_column = pair_selection.altitude_index.has_value();

  // The pair list is complete before the first pass, so changing pair_selection inside the loop
  // does not affect which pairs are visited.
  for (const auto& [source, target] : selected_entity_pairs(session, pair_selection)) {
    pair_selection.source = source->id();
    pair_selection.target = target->id();

    // A fresh copy for each pair, because it is moved into the view and base must stay intact for
    // the next one.
    QuorlitexCore::VisibilityState state = base;
    const QuorlitexCore::SessionView pair_view = QuorlitexCore::make_report_session_view(
        session_view, pair_selection.net_group_mode, std::move(state), nullptr);
    std::vector<QuorlitexCore::EvaluatedPathResult> filtered =
        QuorlitexCore::filter_paths(pair_selection, session, filter);
    // Both flags are taken before the OK-tagged paths are removed below. Moving them after that
    // step would hand the indicator function a shorter list and could change the results in the
    // summary.
    const int creepage_flags = net_pair_indicator_flags(session, pair_selection, 1, filtered);
    const int clearance_flags = net_pair_indicator_flags(session, pair_selection, 0, filtered);
    if (options.exclude_ok_tagged_paths)
      std::erase_if(filtered, [](const QuorlitexCore::EvaluatedPathResult& e) {
        return (e.path->user_tag & kIndicatorTagOk) != 0;
      });
    // The first list holds the clearance paths and the second the creepage paths, the reverse of
    // the order in which the tables are appended.
    const QuorlitexCore::Computation::PathLists lists =
        QuorlitexCore::split_paths_by_context_type(filtered, nullptr);
    // Looks at what is left after the OK-tagged paths were removed, so a pair whose paths all
    // carry that tag counts as having none.
    const bool no_paths = lists.first.empty() && lists.second.empty();
    // Both families must be uncomputed. If creepage is uncomputed but clearance has a result, the
    // pair is treated as computed.
    const bool uncomputed = creepage_flags == kIndicatorUncomputed && clearance_flags == kIndicatorUncomputed;
    // A pair with paths is always reported. One without paths needs
    // include_pairs_without_violation, and if it is also uncomputed it needs
    // include_uncomputed_pairs as well; the second option alone has no effect.
    if (no_paths && (!options.include_pairs_without_violation || (!options.include_uncomputed_pairs && uncomputed)))
      continue;

    std::unique_ptr<DocuGroup> pair = make_named_group(
        file_dialog, EntityNameToQString(*source) + QStringLiteral(" to ") + EntityNameToQString(*target));
    pair->set_verbatim_name(true);
    pair->append(make_net_pair_summary_table(options, *source, *target, *context, contexts, creepage_flags,
                                             clearance_flags));
    if (!lists.second.empty())
      pair->append(make_path_family_section(generator, pair_view, options, labels, session, nets, context, contexts,
                                            comments, QStringLiteral("Creepage"), lists.second, false,
                                            file_dialog));
    if (!lists.first.empty())
      pair->append(make_path_family_section(generator, pair_view, options, labels, session, nets, context, contexts,
                                            comments, QStringLiteral("Clearance"), lists.first, altitude_column,
                                            file_dialog));
    paths->append(std::move(pair));
  }
  return paths;
}

}  // namespace

// Passes no visibility state, so path_sections works out the default one itself.
std::unique_ptr<DocuGroup> build_path_sections(DocumentationImageGenerator& generator,
                                               const PathSectionOptions& options,
                                               const QuorlitexCore::Session& session,
                                               const QuorlitexCore::OptionsAccess& filter,
                                               const QuorlitexCore::WorkflowSelection& selection,
                                               const KestElectrics::Context* context, FileDialog* file_dialog) {
  return path_sections(generator, options, session, filter, selection, context, file_dialog, nullptr);
}

// Reuses the visibility state of the report context instead of computing it again. The session
// pointer must not be null, while a null context ends in the logged, empty group.
std::unique_ptr<DocuGroup> build_path_sections(DocumentationImageGenerator& generator,
                                               const PathSectionOptions& options, const ReportContext& report,
                                               const QuorlitexCore::OptionsAccess& filter, FileDialog* file_dialog) {
  return path_sections(generator, options, *report.session, filter, report.selection, report.context, file_dialog,
                       &report.visibility);
}

}  // namespace quorlitex
