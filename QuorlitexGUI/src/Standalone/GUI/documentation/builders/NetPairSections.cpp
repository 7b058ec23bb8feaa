/*
 * Builds the "Creepage" and "Clearance" sections with one block of rows per entity pair. Both
 * build_net_pair_sections overloads lead to net_pair_sections, which checks the selection, creates
 * the two tables and then, pair by pair, filters the paths, splits them into two lists and lets a
 * NetPairRowWriter append to each table. The writer holds plain pointers to data of the current
 * pair, so they must be set again before append_rows runs for the next one. The tables move into
 * their sections at the end.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/NetPairSections.h"

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ReportContext.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageRecipes.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathFamilySection.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

std::unique_ptr<DocuTableString> pair_text_cell(const QString& text) {
  return make_session_text_cell(text);
}

void log_left_out(const std::wstring& why) {
  KestUtil::get_logger()->log_warning(L"Quorlitex", L"Report: net pair tables left out: " + why);
}

}  // namespace

// The null test comes first, so callers may pass on a context they did not find. The true in the
// last line marks the factor as present.
AltitudeFactor largest_altitude_factor(const KestElectrics::Context* context) {
  if (!context || !context->altitude_correction().has_rows()) return {};
  return {context->altitude_correction().max_factor(), true};
}

// The number of texts must match the column count in make_net_pairs_table, the cells of
// net_pair_row and the writer's column_count: three, or four with folding.
QStringList net_pairs_table_header(bool fold_images) {
  QStringList header{QStringLiteral("Net Pairs"), QStringLiteral("Requirements"), QStringLiteral("Shortest Path")};
  if (fold_images) header << QStringLiteral("Images");
  return header;
}

// The header goes in as the first row here, so callers append data rows only.
std::unique_ptr<DocuTable> make_net_pairs_table(bool fold_images) {
  auto table = std::make_unique<DocuTable>(fold_images ? 4 : 3, QString(), DocuRole::None);
  table->set_use_header(true);
  table->set_table_alignment(0);
  table->set_stretched_columns({0});
  table->set_cell_alignment(1);
  DocuTableRow header;
  for (const QString& text : net_pairs_table_header(fold_images)) header.push_back(pair_text_cell(text));
  table->add_row(std::move(header));
  return table;
}

// Cells follow the order of net_pairs_table_header. The path pointer in `first` must not be null,
// as its length and views are read.
DocuTableRow net_pair_row(const NetPairSectionOptions& options, const KestElectrics::ElectricEntity& source,
                          const KestElectrics::ElectricEntity& target, const QuorlitexCore::EvaluatedPathResult& first,
                          AltitudeFactor altitude, const std::vector<KestElectrics::Context>& contexts) {
  DocuTableRow row;
  row.push_back(pair_text_cell(EntityNameToQString(source) + QStringLiteral(" - ") + EntityNameToQString(target)));
  row.push_back(pair_text_cell(requirement_text(first, contexts, altitude)));
  auto shortest = std::make_unique<DocuTableImage>(4, QString(), false);
  // The icon shows the evaluation and the caption the length, so one cell carries both result and
  // value.
  shortest->images() << path_indicator_icon(first.evaluation, options.minor_as_violation);
  shortest->set_caption(format_length(first.path->path.length));
  shortest->set_verbatim(true);
  row.push_back(std::move(shortest));
  if (options.fold_images) {
    const QuorlitexCore::PathViewData& views = first.path->views;
    // One global, local or other view is enough for a fold toggle. Without a view the cell reads
    // "None", which keeps the row at four cells.
    if (views.report_global_view || views.report_local_view || !views.views.empty())
      row.push_back(make_fold_tag_cell());
    else
      row.push_back(pair_text_cell(QStringLiteral("None")));
  }
  return row;
}

void NetPairRowWriter::append_rows(DocuTable& table, int family, AltitudeFactor altitude) const {
  // Family 0 picks lists[0]; another value, such as 1, picks lists[1].
  const std::vector<QuorlitexCore::EvaluatedPathResult>* list = lists[family == 0 ? 0 : 1];
  if (!list || list->empty()) return;
  // The front entry is shown as the shortest path without comparing lengths here, so the list must
  // arrive with that path in front.
  const QuorlitexCore::EvaluatedPathResult& first = list->front();
  table.add_row(net_pair_row(options, *source, *target, first, altitude, *contexts));

  // Works on a copy, since the caller uses the same view for both families and the selection of
  // this one path must not carry over.
  QuorlitexCore::SessionView path_view = *view;
  path_view.set_selected_paths({first.path});
  std::unique_ptr<DocuTableImage> pictures = make_path_views_cell(*generator, first.path->views, path_view);
  // The picture row is a single cell across the table, so column_count must equal the number of
  // columns the table was made with.
  pictures->set_column_span(column_count);
  pictures->set_foldable(options.fold_images);
  table.add_row(std::move(pictures));
  table.add_row(std::make_unique<DocuTableLine>(QString(), false));
}

// Creepage comes first in the returned pair, and the caller assigns its tables by that order.
DocuSectionPair make_creepage_clearance_sections(bool as_groups, FileDialog* file_dialog) {
  const QString creepage = QStringLiteral("Creepage");
  const QString clearance = QStringLiteral("Clearance");
  if (as_groups)
    return {std::make_unique<DocuGroup>(file_dialog, creepage, DocuRole::None),
            std::make_unique<DocuGroup>(file_dialog, clearance, DocuRole::None)};
  return {std::make_unique<DocuChapter>(file_dialog, creepage), std::make_unique<DocuChapter>(file_dialog, clearance)};
}

namespace {

// `shared`: the run's default visibility state; computed here when null.
DocuSectionPair net_pair_sections(DocumentationImageGenerator& generator, const NetPairSectionOptions& options,
                                  const QuorlitexCore::Session& session, const QuorlitexCore::OptionsAccess& filter,
                                  const QuorlitexCore::WorkflowSelection& selection,
                                  const KestElectrics::Context* context, FileDialog* file_dialog,
                                  const QuorlitexCore::VisibilityState* shared) {
  const QuorlitexCore::ResolvedSelection resolved = session.resolve_selection(selection);
  // Two separate checks are needed: the resolved domain and configuration supply nets and
  // contexts, while the session view further down is the basis of the pictures. If either fails,
  // the result is a pair of null pointers, so callers must test before they use it.
  if (!resolved.domain || !resolved.config) {
    log_left_out(L"the selection names no domain and configuration");
    return {};
  }
  const QuorlitexCore::SessionView& session_view = session.m_session_view;
  if (!session_view.get_selected_domain() || !session_view.get_selected_config()) {
    log_left_out(L"the session view selects no domain and configuration");
    return {};
  }

  std::unique_ptr<DocuTable> tables[2] = {make_net_pairs_table(options.fold_images),
                                          make_net_pairs_table(options.fold_images)};  // creepage, clearance
  const AltitudeFactor altitude = largest_altitude_factor(context);
  // Made once and copied for each pair. A state handed in by the caller saves computing the
  // default over the domain's nets again.
  const QuorlitexCore::VisibilityState base =
      shared ? *shared
             : QuorlitexCore::make_default_visibility_state(session, resolved.domain->electric_nets_const().nets());
  const std::vector<KestElectrics::Context>& contexts = resolved.config->contexts_const();

  // These fields hold for the whole run; the lists, entities and view are filled in per pair
  // inside the loop.
  NetPairRowWriter writer;
  writer.options = options;
  writer.contexts = &contexts;
  writer.generator = &generator;
  writer.column_count = options.fold_images ? 4 : 3;

  // A copy, so that the remaining selection settings still apply while source and target are
  // narrowed to one pair in each pass.
  QuorlitexCore::WorkflowSelection pair_selection = selection;
  pair_selection.target.reset();
  for (const auto& [source, target] : selected_entity_pairs(session, selection)) {
    pair_selection.source = source->id();
    pair_selection.target = target->id();

    // A fresh copy per pair, because it is moved into the view and `base` must stay whole for the
    // next pass.
    QuorlitexCore::VisibilityState state = base;
    const QuorlitexCore::SessionView pair_view = QuorlitexCore::make_report_session_view(
        session_view, selection.net_group_mode, std::move(state), nullptr);
    const QuorlitexCore::Computation::PathLists lists = QuorlitexCore::split_paths_by_context_type(
        QuorlitexCore::filter_paths(pair_selection, session, filter), nullptr);

    // The lists and the view are locals of this pass, so these pointers are valid until its end
    // and append_rows has to run within it.
    writer.lists[0] = &lists.first;
    writer.lists[1] = &lists.second;
    writer.source = source;
    writer.target = target;
    writer.view = &pair_view;
    // The two index orders are opposed: tables[0] is creepage and takes family 1, which reads
    // lists[1], while tables[1] is clearance and takes family 0. The altitude factor goes to the
    // clearance rows alone.
    writer.append_rows(*tables[0], 1, {});
    writer.append_rows(*tables[1], 0, altitude);
  }

  DocuSectionPair sections = make_creepage_clearance_sections(options.as_groups != 0, file_dialog);
  // Appended even if no pair had a path; the section then holds a table with just its header.
  sections.first->append(std::move(tables[0]));
  sections.second->append(std::move(tables[1]));
  return sections;
}

}  // namespace

DocuSectionPair build_net_pair_sections(DocumentationImageGenerator& generator, const NetPairSectionOptions& options,
                                        const QuorlitexCore::Session& session,
                                        const QuorlitexCore::OptionsAccess& filter,
                                        const QuorlitexCore::WorkflowSelection& selection,
                                        const KestElectrics::Context* context, FileDialog* file_dialog) {
  // Null makes net_pair_sections compute the default visibility state itself.
  return net_pair_sections(generator, options, session, filter, selection, context, file_dialog, nullptr);
}

DocuSectionPair build_net_pair_sections(DocumentationImageGenerator& generator, const NetPairSectionOptions& options,
                                        const ReportContext& report, const QuorlitexCore::OptionsAccess& filter,
                                        FileDialog* file_dialog) {
  // report.session must be set, as it is dereferenced here. The visibility state is borrowed by
  // address and copied inside, so the report context stays unchanged.
  return net_pair_sections(generator, options, *report.session, filter, report.selection, report.context,
                           file_dialog, &report.visibility);
}

}  // namespace quorlitex
