/*
 * Lays out one path family of an entity pair as a report group holding a single table. Each entry
 * with a path gives a main row, then, depending on the options, a row for its involved components,
 * one for its pictures and a closing line, these spanning the full width. The header, the column
 * count and path_row test the same options in the same order, so a column added to one must be
 * added to the others. The status functions compare a path's length with its required distance,
 * with or without an altitude factor. selected_entity_pairs stands apart and supplies the pairs
 * such groups are built for.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathFamilySection.h"

#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"
#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageRecipes.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {

namespace {

std::unique_ptr<DocuTableString> path_text_cell(const QString& text) {
  return make_session_text_cell(text);
}

std::unique_ptr<DocuTableImage> path_icon_cell(int width, const QString& icon, const QString& caption) {
  auto cell = std::make_unique<DocuTableImage>(width, QString(), false);
  cell->images() << icon;
  cell->set_caption(caption);
  cell->set_verbatim(true);
  return cell;
}

// Decides between the fold toggle and the word "None" in the Images column; a single kind of view
// is enough.
bool has_report_views(const QuorlitexCore::PathViewData& views) {
  return views.report_global_view || views.report_local_view || !views.views.empty();
}

}  // namespace

// Compares the length with the distance required under the given altitude factor. For a required
// 8.0 and a relative tolerance of 5, the tolerance is 5 * 8.0 * 0.01 = 0.4: a length of 7.9 is
// major, 8.2 is minor and 8.5 is ok.
int path_status(const QuorlitexCore::EvaluatedPathResult& entry, const KestElectrics::Context* context,
                const std::vector<KestElectrics::Context>& contexts, AltitudeFactor altitude) {
  const double required = required_distance(entry, contexts, altitude);
  const double length = entry.path->path.length;
  double tolerance = 0.0;
  if (context) {
    const KestElectrics::ViolationTolerance& t = context->violation_tolerance();
    // A relative value is a percentage of the required distance, so it grows with the altitude
    // factor; otherwise the value is added as a plain distance.
    tolerance = t.interpretation == KestElectrics::ViolationTolerance::Relative ? t.value * required * 0.01 : t.value;
  }
  // This test must come first, because with a positive tolerance a length below the requirement
  // would also pass the minor test. With a tolerance of 0, minor cannot be reached from here.
  if (required > length) return kIndicatorMajor;
  if (length < required + tolerance) return kIndicatorMinor;
  return kIndicatorOk;
}

// Walks the correction rows in their stored order and adds a picture only where the status differs
// from the row before. If the default status is ok and four rows give ok, minor, minor and major,
// the cell gets two pictures, at the second and the fourth row. The caption "> altitude" therefore
// reads correctly only for rows sorted by rising altitude.
std::unique_ptr<DocuTableVImages> make_altitude_status_cell(const QuorlitexCore::EvaluatedPathResult& entry,
                                                            const KestElectrics::Context* context,
                                                            const std::vector<KestElectrics::Context>& contexts,
                                                            bool minor_as_violation) {
  auto cell = std::make_unique<DocuTableVImages>(35);
  cell->set_verbatim(true);
  // The empty cell still fills its column, so the row keeps the width of the header.
  if (!context) return cell;
  int previous = path_status(entry, context, contexts, {});
  for (const KestElectrics::Altitude& row : context->altitude_correction().rows()) {
    const AltitudeFactor factor{row.factor, true};
    const int status = path_status(entry, context, contexts, factor);
    if (status != previous) {
      cell->add_image(path_indicator_icon(status, minor_as_violation),
                      QStringLiteral("> ") + format_altitude(row.altitude) + QStringLiteral(" (") +
                          format_distance(required_distance(entry, contexts, factor)) + QLatin1Char(')'),
                      4);
    }
    previous = status;
  }
  return cell;
}

// Needs a non-null entry.path, which make_path_family_section checks before the call. The cells
// must be pushed in the order of that function's header.
DocuTableRow path_row(const PathSectionOptions& options, const KestElectrics::Context* context,
                      const std::vector<KestElectrics::Context>& contexts,
                      const std::vector<QuorlitexCore::PathComment>& comments,
                      const QuorlitexCore::EvaluatedPathResult& entry, int index, bool altitude_column) {
  const QuorlitexCore::PathResult& path = *entry.path;
  // With the altitude column the status is worked out again with the default factor, the same
  // starting point make_altitude_status_cell uses. The changes listed there then follow on from
  // the icon shown here.
  const int flags = altitude_column ? path_status(entry, context, contexts, {}) : entry.evaluation;
  DocuTableRow row;
  row.push_back(path_icon_cell(4, path_indicator_icon(flags, options.minor_as_violation),
                          QString::number(index + 1) + QStringLiteral(": ") + format_length(path.path.length)));
  row.push_back(path_text_cell(requirement_text(entry, contexts, {})));
  if (altitude_column) row.push_back(make_altitude_status_cell(entry, context, contexts, options.minor_as_violation));
  row.push_back(path_icon_cell(7, tag_icon(path.user_tag), QString()));
  if (options.include_comments) row.push_back(path_text_cell(path_comments_text(path.comment_ids, comments)));
  if (options.foldable_images) {
    if (has_report_views(path.views))
      row.push_back(make_fold_tag_cell());
    else
      row.push_back(path_text_cell(QStringLiteral("None")));
  }
  return row;
}

std::unique_ptr<DocuGroup> make_path_family_section(
    DocumentationImageGenerator& generator, const QuorlitexCore::SessionView& pair_view,
    const PathSectionOptions& options, const InvolvedComponentLabels& labels, const QuorlitexCore::Session& session,
    const std::vector<KestElectrics::ElectricNet>& nets, const KestElectrics::Context* context,
    const std::vector<KestElectrics::Context>& contexts, const std::vector<QuorlitexCore::PathComment>& comments,
    const QString& family_name, const std::vector<QuorlitexCore::EvaluatedPathResult>& entries, bool altitude_column,
    FileDialog* file_dialog) {
  std::unique_ptr<DocuGroup> group = make_named_group(file_dialog, family_name);
  group->set_unnumbered();
  // Three columns are fixed: distance, requirements and tag. With altitude and comments but no
  // foldable images the count is 3 + 1 + 1 = 5, and this number is also the span of the full-width
  // rows.
  const int columns = 3 + (altitude_column ? 1 : 0) + (options.include_comments ? 1 : 0) +
                      (options.foldable_images ? 1 : 0);
  auto table = std::make_unique<DocuTable>(columns, QString(), DocuRole::None);
  table->set_use_header(true);
  // Index of the Comment column, which takes the spare width: 3 after distance, requirements and
  // tag, or 4 when the altitude column comes before the tag. Without comments the first column
  // stretches instead.
  const int stretched = options.include_comments ? (altitude_column ? 4 : 3) : 0;
  table->set_table_alignment(stretched);
  table->set_stretched_columns({stretched});

  DocuTableRow header;
  header.push_back(path_text_cell(QStringLiteral("Path Distance")));
  header.push_back(path_text_cell(QStringLiteral("Requirements")));
  if (altitude_column) header.push_back(path_text_cell(QStringLiteral("Altitude Corr.")));
  header.push_back(path_text_cell(QStringLiteral("Tag")));
  if (options.include_comments) header.push_back(path_text_cell(QStringLiteral("Comment")));
  if (options.foldable_images) header.push_back(path_text_cell(QStringLiteral("Images")));
  table->add_row(std::move(header));

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const QuorlitexCore::EvaluatedPathResult& entry = entries[i];
    // A skipped entry still uses up its index, so the printed numbers follow the positions in
    // entries and can have gaps.
    if (!entry.path) continue;
    table->add_row(path_row(options, context, contexts, comments, entry, static_cast<int>(i), altitude_column));
    if (options.list_involved_components) {
      auto involved = path_text_cell(involved_components_text(session, nets, labels, entry));
      involved->set_column_span(columns);
      table->add_row(std::move(involved));
    }
    if (options.include_images) {
      // Each path works on its own copy of the pair's view, so its selection does not carry over
      // to the pictures of the next path.
      QuorlitexCore::SessionView view = pair_view;
      view.set_selected_paths({entry.path});
      std::unique_ptr<DocuTableImage> pictures = make_path_views_cell(generator, entry.path->views, view);
      pictures->set_column_span(columns);
      pictures->set_foldable(options.foldable_images);
      table->add_row(std::move(pictures));
    }
    // The line separates paths that take up several rows; a table of main rows alone goes without
    // it.
    if (options.list_involved_components || options.include_images)
      table->add_row(std::make_unique<DocuTableLine>(QString(), false));
  }
  group->append(std::move(table));
  return group;
}

std::vector<std::pair<const KestElectrics::ElectricEntity*, const KestElectrics::ElectricEntity*>> selected_entity_pairs(
    const QuorlitexCore::Session& session, const QuorlitexCore::WorkflowSelection& selection) {
  std::vector<std::pair<const KestElectrics::ElectricEntity*, const KestElectrics::ElectricEntity*>> pairs;
  const QuorlitexCore::EntityList sources = session.get_selected_sources(selection);
  // A working copy that names one source at a time and no target while the targets are looked up;
  // the caller's selection stays as it is.
  QuorlitexCore::WorkflowSelection source_selection = selection;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    source_selection.source = sources[s]->id();
    source_selection.target.reset();
    for (const KestElectrics::ElectricEntity* target : session.get_selected_targets(source_selection)) {
      bool listed_before = false;
      // Drops a target that is the current source or an earlier one. With sources A and B, where A
      // has targets B and C and B has targets A and C, the result is A-B, A-C and B-C. This relies
      // on the earlier source having listed the pair already.
      for (std::size_t k = 0; k <= s && !listed_before; ++k) listed_before = sources[k]->id() == target->id();
      if (!listed_before) pairs.emplace_back(sources[s], target);
    }
  }
  return pairs;
}

}  // namespace quorlitex
