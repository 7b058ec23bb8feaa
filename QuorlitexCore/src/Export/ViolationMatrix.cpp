/*
 * Builds a workbook that shows, for each context, the decisive path of each entity pair against
 * its required distance. build walks the contexts of a configuration and calls write_sheet twice
 * for each StandardTable or Ecad context. write_sheet lays out sources as columns and targets as
 * rows, then fill_cell fetches the paths of one pair and write_cell turns them into text and a
 * colour. The sheets gather in a member that build clears first, so a builder can be used again.
 */
#include "QuorlitexCore/src/Export/ViolationMatrix.h"

#include <algorithm>

#include "QuorlitexCore/src/Results/PathOrder.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {

using EntityList = std::vector<const KestElectrics::ElectricEntity*>;

// Without a resolver the entities are listed as they are. With one, the list is replaced by the
// nets it resolves to, so rows and columns then stand for nets.
EntityList entity_list(const std::vector<KestElectrics::Context::EntityRef>& refs, const Meta::NetResolver* resolver) {
  EntityList list;
  for (const auto& ref : refs) list.push_back(&ref.get());
  if (!resolver) return list;
  EntityList resolved;
  for (const KestElectrics::ElectricNet* net : resolver->resolve(list)) resolved.push_back(net);
  return resolved;
}

// Any kind other than these two reads the second list and its violation value.
bool uses_first_list(int kind) { return kind == kPathClearance || kind == kPathInner; }

}  // namespace

// Several flags can be set at once, so the order of the tests is the ranking: major and ok
// together give 7. Uncomputed counts only if a requirement exists; together with the
// no-requirement flag it gives 0.
int violation_colour_number(ViolationIndicator v) {
  if (v & kViolationMajor) return 7;
  if (v & kViolationMinor) return 4;
  if (v & kViolationGalop) return 2;
  if (v & kViolationOk) return 1;
  if ((v & kViolationUncomputed) && !(v & kViolationNoRequirement)) return 6;
  return 0;
}

ViolationMatrixBuilder::ViolationMatrixBuilder(std::unique_ptr<Computation::PathsFetcher> paths,
                                               std::unique_ptr<Computation::RequirementsFetcher> requirements,
                                               std::unique_ptr<Meta::NetResolver> resolver)
    : m_paths(std::move(paths)), m_requirements(std::move(requirements)), m_resolver(std::move(resolver)) {}

KestUtil::ExcelLoader::SpreadSheet ViolationMatrixBuilder::build(const KestElectrics::Config& config) {
  m_name.clear();
  m_sheets.clear();
  for (const KestElectrics::Context& context : config.contexts_const()) {
    if (context.type() == KestElectrics::Context::StandardTable) {
      write_sheet(kPathClearance, context);
      write_sheet(kPathCreepage, context);
    } else if (context.type() == KestElectrics::Context::Ecad) {
      write_sheet(kPathInner, context);
      write_sheet(kPathOuter, context);
    }
  }
  return {m_name, m_sheets};
}

// Entities with the voltage bit move to the front, and the stable partition keeps the given order
// within both parts.
void ViolationMatrixBuilder::sort_targets(EntityList& targets) {
  std::stable_partition(targets.begin(), targets.end(), [](const KestElectrics::ElectricEntity* e) {
    return (e->type_flag() & KestElectrics::kHasVoltageBit) != 0;
  });
}

void ViolationMatrixBuilder::write_sheet(int kind, const KestElectrics::Context& context) {
  const EntityList sources = entity_list(context.source_entities(), m_resolver.get());
  EntityList targets = entity_list(context.target_entities(), m_resolver.get());
  sort_targets(targets);
  const std::wstring title = context.name() + L" " + KestUtil::utf8_to_wide(path_context_type_name(kind));
  KestUtil::ExcelLoader::Sheet& sheet = add_sheet(title, targets.size() + 1, sources.size() + 1);
  for (std::size_t j = 0; j < sources.size(); ++j) {
    // Row 0 and column 0 hold the labels, so source j is in column j + 1 and target i in row i +
    // 1. The corner cell stays empty.
    sheet.rows[0][j + 1].text = sources[j]->name();
    sheet.rows[0][j + 1].rotate_up = true;
  }
  for (std::size_t i = 0; i < targets.size(); ++i) sheet.rows[i + 1][0].text = targets[i]->name();
  // Each cell from its own labels. A row of a source holds only the sources before it, so
  // every unordered source pair appears once.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // With sources S1, S2, S3 and the targets S1, S2, S3, T, the rows get 0, 1, 2 and 3 filled
    // cells. The search compares addresses, so both lists must refer to the same entity objects.
    const auto source_position = std::find(sources.begin(), sources.end(), targets[i]);
    const std::size_t columns =
        source_position == sources.end() ? sources.size() : static_cast<std::size_t>(source_position - sources.begin());
    for (std::size_t j = 0; j < columns; ++j)
      fill_cell(sheet.rows[i + 1][j + 1], kind, context, *sources[j], *targets[i]);
  }
}

KestUtil::ExcelLoader::Sheet& ViolationMatrixBuilder::add_sheet(const std::wstring& title, std::size_t rows,
                                                                std::size_t columns) {
  KestUtil::ExcelLoader::Sheet& sheet = m_sheets.emplace_back(title);
  sheet.autofit = true;
  KestUtil::ExcelCell empty;
  empty.border = true;
  // Each cell starts as a copy of the bordered empty cell, so cells that write_sheet leaves out
  // still show the grid.
  sheet.rows.assign(rows, std::vector<KestUtil::ExcelCell>(columns, empty));
  return sheet;
}

void ViolationMatrixBuilder::fill_cell(KestUtil::ExcelCell& cell, int kind, const KestElectrics::Context& context,
                                       const KestElectrics::ElectricEntity& column,
                                       const KestElectrics::ElectricEntity& row) {
  // The column entity is the source and goes first. One fetch returns both lists with their
  // violation values, and the list must be paired with the value of the same side.
  const Computation::PathListsWithViolations lists = m_paths->fetch_paths_with_violations(&context, column.id(), row.id());
  if (uses_first_list(kind)) write_cell(cell, &lists.first, lists.first_violation);
  else write_cell(cell, &lists.second, lists.second_violation);
}

void ViolationMatrixBuilder::write_cell(KestUtil::ExcelCell& cell, const std::vector<EvaluatedPathResult>* list,
                                        ViolationIndicator value) {
  // Only the first entry is shown, so the order delivered by the fetcher decides which path
  // represents the pair. The text gives its length, then the required distance.
  if (!list || list->empty() || !list->front().path) {
    cell.text = L"-";
  } else {
    const PathResult& worst = *list->front().path;
    cell.text = KestUtil::format_number(worst.path.length, 3) + L" / " +
                KestUtil::format_number(m_requirements->get_required_distance(worst), 3);
  }
  // The colour is set for a dash as well, so a pair without a path can still be marked, for
  // example with 6 when it is uncomputed.
  cell.background = violation_colour_number(value);
}

}  // namespace QuorlitexCore
