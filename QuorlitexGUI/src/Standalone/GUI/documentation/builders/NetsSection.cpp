/*
 * Builds the report's table of nets and net groups, with optional pictures per entry.
 * make_nets_section_options fits the dialog's choices to the data, collect_nets_table_rows decides
 * which entries appear and in what order, and make_nets_table turns each entry into rows, which
 * build_nets_section wraps in a named group. Entries refer to nets and groups by index, so both
 * steps must see the same vectors. The column count, the header and the three row builders test
 * the same options in the same order and have to be changed together.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/NetsSection.h"

#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageRecipes.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

constexpr std::size_t kListedMembers = 50;

std::unique_ptr<DocuTableString> nets_text(const QString& text) {
  return make_session_text_cell(text);
}

// Shared by the column count, the header and the row builders, so that they agree on whether the
// "Net Group" cell exists.
bool has_group_column(NetsListMode mode) {
  return mode == NetsListMode::NetGroupsAndNets || mode == NetsListMode::NetsWithGroup;
}

bool is_potential_free(const KestElectrics::ElectricEntity& entity) {
  return entity.type_flag() == KestElectrics::PotentialFree;
}

}  // namespace

// The index is cast directly, so the enumerators must keep the order of the combo box entries.
// Values outside 0 to 3, such as -1 or 4, fall back to NetGroupsOnly.
NetsListMode nets_list_mode_from_index(int index) {
  return index >= 0 && index <= 3 ? static_cast<NetsListMode>(index) : NetsListMode::NetGroupsOnly;
}

NetsSectionOptions make_nets_section_options(const std::wstring& name, int combo_index, bool include_voltage,
                                             bool include_images, bool foldable_images, bool html,
                                             const KestElectrics::DomainElectricNets& nets) {
  NetsSectionOptions options;
  options.name = name;
  // Without groups the combo index is ignored, since the other modes would have no group to show.
  options.mode = nets.net_groups().empty() ? NetsListMode::NetsOnly : nets_list_mode_from_index(combo_index);
  options.summarize_potential_free = true;
  // The first net decides for the whole table whether voltages are shown. The empty test must stay
  // in front of it, because front() on an empty vector is undefined.
  options.include_voltage = include_voltage && !nets.nets().empty() &&
                            nets.nets().front().voltage_current_type() != KestElectrics::VoltageCurrentType::None;
  options.include_images = include_images;
  // Folding needs HTML output and pictures to fold; otherwise the "Images" column is dropped as
  // well.
  options.foldable_images = include_images && html && foldable_images;
  return options;
}

// Two fixed columns, name and type, plus one per optional column. NetsWithGroup with voltages and
// no folding gives 2 + 1 + 1 + 0 = 4.
int nets_table_column_count(const NetsSectionOptions& options) {
  return 2 + (has_group_column(options.mode) ? 1 : 0) + (options.include_voltage ? 1 : 0) +
         (options.foldable_images ? 1 : 0);
}

DocuTableRow nets_table_header(const NetsSectionOptions& options) {
  DocuTableRow row;
  row.push_back(nets_text(QStringLiteral("Name")));
  row.push_back(nets_text(QStringLiteral("Type")));
  if (has_group_column(options.mode)) row.push_back(nets_text(QStringLiteral("Net Group")));
  if (options.include_voltage) row.push_back(nets_text(QStringLiteral("Voltage")));
  if (options.foldable_images) row.push_back(nets_text(QStringLiteral("Images")));
  return row;
}

DocuTableRow net_row(const NetsSectionOptions& options, const std::vector<KestElectrics::NetGroup>& groups,
                     const KestElectrics::ElectricNet& net) {
  DocuTableRow row;
  row.push_back(nets_text(EntityNameToQString(net)));
  row.push_back(make_voltage_kind_cell(voltage_kind_of(net.type_flag())));
  if (has_group_column(options.mode)) {
    const int group = net.group_index();
    // The range test precedes the cast, as a group index of -1 would turn into a huge unsigned
    // number. A net without a valid group shows "-".
    row.push_back(nets_text(KestUtil::in_range(group, groups.size())
                                ? EntityNameToQString(groups[static_cast<std::size_t>(group)])
                                : QStringLiteral("-")));
  }
  if (options.include_voltage) row.push_back(nets_text(format_entity_voltages(net)));
  if (options.foldable_images) row.push_back(make_fold_tag_cell());
  return row;
}

// The group column stays empty because the first cell already names the group, but the cell itself
// is needed to keep the later ones under their headings.
DocuTableRow net_group_row(const NetsSectionOptions& options, const KestElectrics::NetGroup& group) {
  DocuTableRow row;
  row.push_back(nets_text(QStringLiteral("Group: ") + EntityNameToQString(group)));
  row.push_back(make_voltage_kind_cell(voltage_kind_of(group.type_flag())));
  if (has_group_column(options.mode)) row.push_back(nets_text(QString()));
  if (options.include_voltage)
    row.push_back(nets_text(is_potential_free(group) ? QStringLiteral("-") : format_entity_voltages(group)));
  if (options.foldable_images) row.push_back(make_fold_tag_cell());
  return row;
}

// Stands for all potential-free nets at once, so group and voltage have no single value and show
// "-". A count of 7 reads "7 Potential-free Nets".
DocuTableRow potential_free_summary_row(const NetsSectionOptions& options, int count) {
  DocuTableRow row;
  row.push_back(nets_text(QString::number(count) + QStringLiteral(" Potential-free Nets")));
  row.push_back(make_voltage_kind_cell(VoltageKind::PotentialFree));
  if (has_group_column(options.mode)) row.push_back(nets_text(QStringLiteral("-")));
  if (options.include_voltage) row.push_back(nets_text(QStringLiteral("-")));
  if (options.foldable_images) row.push_back(make_fold_tag_cell());
  return row;
}

// Lists groups first, then the remaining nets, then the summary. Take NetGroupsAndNets with
// summarizing on, one group with members 1 and 2, and nets 0 and 3 without a group, net 3 being
// potential-free. The result is group 0, net 1, net 2, net 0, summary.
std::vector<NetsTableRow> collect_nets_table_rows(const NetsSectionOptions& options,
                                                  const std::vector<KestElectrics::ElectricNet>& nets,
                                                  const std::vector<KestElectrics::NetGroup>& groups) {
  std::vector<NetsTableRow> rows;
  const bool groups_listed =
      options.mode == NetsListMode::NetGroupsOnly || options.mode == NetsListMode::NetGroupsAndNets;
  if (groups_listed) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      rows.push_back({NetsTableRowKind::NetGroup, static_cast<int>(g)});
      if (options.mode != NetsListMode::NetGroupsAndNets) continue;
      // Member indexes outside the net list are skipped, so the entries made here can be used to
      // index it later.
      for (const int member : groups[g].member_nets())
        if (KestUtil::in_range(member, nets.size())) rows.push_back({NetsTableRowKind::Net, member});
    }
  }
  for (std::size_t n = 0; n < nets.size(); ++n) {
    // When groups are listed, a grouped net is already covered, either by its group's row or by
    // its own row below the group. In the two other modes this test lets every net through.
    if (groups_listed && nets[n].group_index() != -1) continue;
    if (options.summarize_potential_free && is_potential_free(nets[n])) continue;
    rows.push_back({NetsTableRowKind::Net, static_cast<int>(n)});
  }
  // Added without checking whether such nets exist; make_nets_table drops the entry if there are
  // none. It has no index because it refers to several nets.
  if (options.summarize_potential_free) rows.push_back({NetsTableRowKind::PotentialFreeSummary, std::nullopt});
  return rows;
}

// One cell across all columns with two pictures, first the entity isolated, then in its context.
// column_count must be that of the table the cell is added to.
std::unique_ptr<DocuTableImage> make_entity_images_cell(const NetsSectionOptions& options, int column_count,
                                                        DocumentationImageGenerator& generator,
                                                        const QuorlitexCore::VisibilityState& base,
                                                        const KestElectrics::DomainElectricNets& domain_nets,
                                                        const KestElectrics::ElectricEntity& entity) {
  auto cell = std::make_unique<DocuTableImage>(-1, QString(), false);
  cell->set_column_span(column_count);
  cell->set_foldable(options.foldable_images);
  // The image functions take a list, which lets the potential-free summary pass many entities to
  // the same calls.
  const std::vector<const KestElectrics::ElectricEntity*> entities{&entity};
  cell->images() << entities_isolated_image(generator, base, domain_nets, entities)
                 << entities_in_context_image(generator, base, domain_nets, entities);
  return cell;
}

std::unique_ptr<DocuTable> make_nets_table(const NetsSectionOptions& options, DocumentationImageGenerator& generator,
                                           const QuorlitexCore::VisibilityState& base,
                                           const KestElectrics::DomainElectricNets& domain_nets,
                                           const std::vector<KestElectrics::ElectricNet>& nets,
                                           const std::vector<KestElectrics::NetGroup>& groups) {
  // Used for the table and for the span of its picture rows, which must agree.
  const int columns = nets_table_column_count(options);
  auto table = std::make_unique<DocuTable>(columns, QString(), DocuRole::None);
  table->set_use_header(true);
  table->set_table_alignment(0);
  table->set_stretched_columns({0});
  table->set_cell_alignment(1);
  table->add_row(nets_table_header(options));

  // Adds one row per entity without images and three with them: the data row, the pictures and a
  // separator line.
  const auto add_entity = [&](DocuTableRow row, const KestElectrics::ElectricEntity& entity) {
    table->add_row(std::move(row));
    if (!options.include_images) return;
    table->add_row(make_entity_images_cell(options, columns, generator, base, domain_nets, entity));
    table->add_row(std::make_unique<DocuTableLine>(QString(), false));
  };
  for (const NetsTableRow& entry : collect_nets_table_rows(options, nets, groups)) {
    switch (entry.kind) {
      case NetsTableRowKind::NetGroup: {
        // collect_nets_table_rows sets the index for group and net entries, so it can be
        // dereferenced here. at() throws if the vector does not match the one the rows were
        // collected from.
        const KestElectrics::NetGroup& group = groups.at(static_cast<std::size_t>(*entry.index));
        add_entity(net_group_row(options, group), group);
        break;
      }
      case NetsTableRowKind::Net: {
        const KestElectrics::ElectricNet& net = nets.at(static_cast<std::size_t>(*entry.index));
        add_entity(net_row(options, groups, net), net);
        break;
      }
      case NetsTableRowKind::PotentialFreeSummary: {
        // Gathered from the full net list, so the count also includes potential-free nets that
        // belong to a group.
        std::vector<const KestElectrics::ElectricEntity*> free;
        for (const KestElectrics::ElectricNet& net : nets)
          if (is_potential_free(net)) free.push_back(&net);
        // Leaves the switch before a row is added, so no line reading "0 Potential-free Nets"
        // appears.
        if (free.empty()) break;
        table->add_row(potential_free_summary_row(options, static_cast<int>(free.size())));
        if (!options.include_images) break;
        auto cell = std::make_unique<DocuTableImage>(-1, QString(), false);
        cell->set_column_span(columns);
        cell->set_foldable(options.foldable_images);
        // One pair of pictures shows all potential-free nets together instead of a pair for each
        // net.
        cell->images() << entities_isolated_image(generator, base, domain_nets, free)
                       << entities_in_context_image(generator, base, domain_nets, free);
        table->add_row(std::move(cell));
        table->add_row(std::make_unique<DocuTableLine>(QString(), false));
        break;
      }
    }
  }
  return table;
}

std::unique_ptr<DocuGroup> build_nets_section(const NetsSectionOptions& options, DocumentationImageGenerator& generator,
                                              const QuorlitexCore::VisibilityState& base,
                                              const KestElectrics::DomainElectricNets& domain_nets,
                                              const std::vector<KestElectrics::ElectricNet>& nets,
                                              const std::vector<KestElectrics::NetGroup>& groups,
                                              FileDialog* file_dialog) {
  auto group = std::make_unique<DocuGroup>(file_dialog, KestUtil::to_qstring(options.name), DocuRole::None);
  group->append(make_nets_table(options, generator, base, domain_nets, nets, groups));
  return group;
}

// Writes one name per line, each ending in a line break, and stops after kListedMembers names. A
// group of 53 valid members gives 50 names and then "+ 3 more...". A group without members gives
// an empty text.
QString net_group_members_text(const KestElectrics::NetGroup& group,
                               const std::vector<KestElectrics::ElectricNet>& nets) {
  QString text;
  std::size_t listed = 0;
  for (const int member : group.member_nets()) {
    // Counts names written, not members visited, so a skipped index does not use up a place.
    if (listed == kListedMembers) break;
    if (!KestUtil::in_range(member, nets.size())) continue;
    text += EntityNameToQString(nets[static_cast<std::size_t>(member)]) + QLatin1Char('\n');
    ++listed;
  }
  const std::size_t members = group.member_nets().size();
  // The comparison is strict: exactly 50 members get no closing line. It also keeps the unsigned
  // subtraction below from wrapping around.
  if (members > kListedMembers)
    text += QStringLiteral("+ ") + QString::number(members - kListedMembers) + QStringLiteral(" more...\n");
  return text;
}

}  // namespace quorlitex
