/*
 * Turns the role of a report element into finished sections and writes them as Word, LaTeX or
 * HTML. write_automatic_content handles the abstract and the table of contents itself and passes
 * other roles to build_automatic_content, which runs one RoleCall whose dispatch picks the
 * matching builder method. Those methods read their switches by position from the child options of
 * the element's group and push sections into the shared content member. Cancellation or an
 * exception empties the sections, so no half-built list reaches the writer. The returned flag
 * tells the caller whether the element still writes itself.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/AutomaticContent.h"

#include <string>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Meta/NetVoltageText.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageRecipes.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ConfigurationSection.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/NetPairSections.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/NetsSection.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PartList.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathSections.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ReportContext.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/RequiredPartner.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/WordWriter.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

using Row = DocuTableRow;

// Both PDF outputs are written as LaTeX text; the writers below treat whatever is neither Word nor
// one of these two as HTML.
bool is_latex(DocumentType output) { return output == DocumentType::Pdf || output == DocumentType::PdfLarge; }

// Only logs a warning; the caller still has to return to leave the section out.
void log_left_out(const QString& section, const std::wstring& why) {
  KestUtil::get_logger()->log_warning(L"Quorlitex",
                                      L"Report: " + KestUtil::from_qstring(section) + L" left out: " + why);
}

std::unique_ptr<DocuTableString> text_cell(const QString& text) {
  return make_session_text_cell(text);
}

QString component_name(const KestGeometry::KestMesh& mesh, int index) {
  // The exclusion and cementation lists hold plain component numbers, so the index is checked
  // before use. One outside the mesh gives an empty name instead of a read past the vector.
  if (!KestUtil::in_range(index, mesh.m_components.size())) return {};
  return QString::fromStdString(mesh.m_components[static_cast<std::size_t>(index)].effective_name(mesh.m_parts));
}

// A group named after the element; placed (not owned) in the element's parent section so that
// its heading follows the element's place.
std::unique_ptr<DocuGroup> element_group(const DocuAbstract& element, FileDialog* file_dialog, bool placed = true) {
  auto group = make_named_group(file_dialog, element.name());
  if (placed) group->set_parent(element.parent());
  return group;
}

// Include voltage after the common adjustment: no nets, or a first net without voltage, turn it off.
bool adjusted_voltage(bool include_voltage, const ReportContext& report) {
  const auto& nets = report.nets();
  // Only the first net is examined, so it decides for the whole report. The test for an empty list
  // has to come before front().
  return include_voltage && !nets.empty() &&
         nets.front().voltage_current_type() != KestElectrics::VoltageCurrentType::None;
}

// State of one role's build. It holds references to the caller's inputs, report, cancel flag and
// payload, so it must not outlive the call to build_automatic_content. The builder methods return
// nothing: one that ends early simply leaves content.sections without an entry.
struct RoleCall {
  const AutomaticContentInputs& in;
  const ReportContext& report;
  DocuCancel& cancel;
  DocumentType output;
  const DocuPayload& payload;
  AutomaticContent content;

  const DocuAbstract* element() const { return payload.element; }
  const DocuSection* group() const {
    // The const_cast is there because as_group is called on a non-const element; the result is
    // handed out as const again. Null means either no element or an element that is not a group.
    auto* e = const_cast<DocuAbstract*>(payload.element);
    return e != nullptr ? e->as_group() : nullptr;
  }
  // Folding needs the fold option, images to fold and HTML output together. A PDF run with both
  // options checked still gets false.
  bool foldable(bool include_images, bool fold) const { return fold && include_images && output == DocumentType::Html; }
  bool cancelled() const { return cancel.is_cancelled(); }
  // The option group, or null (logged) when it has fewer than `minimum` children.
  const DocuSection* options_group(std::size_t minimum, const QString& section) const {
    const DocuSection* g = group();
    if (g == nullptr || g->children().size() < minimum) {
      log_left_out(section, L"its element has too few options");
      return nullptr;
    }
    return g;
  }
  // Must be asked before in.generator is dereferenced. A false result has already been logged, so
  // callers just return.
  bool has_generator(const QString& section) const {
    if (in.generator != nullptr) return true;
    log_left_out(section, L"no picture generator");
    return false;
  }

  // Serves two callers: paths() asks for groups, the compact results marker does not. Either half
  // of the returned pair may be null and is then skipped; the first half always goes before the
  // second.
  void compact_sections(bool as_groups, bool fold) {
    if (!has_generator(QStringLiteral("compact path sections"))) return;
    NetPairSectionOptions options;
    options.as_groups = as_groups ? 1 : 0;
    options.minor_as_violation = in.minor_as_violation;
    options.fold_images = fold;
    DocuSectionPair pair = build_net_pair_sections(*in.generator, options, report, *in.options, in.file_dialog);
    if (pair.first) content.sections.push_back(std::move(pair.first));
    if (pair.second) content.sections.push_back(std::move(pair.second));
  }

  void dispatch(DocuRole role);
  void part_list();
  void electric_nets();
  void settings();
  void cementations();
  void excluded_components();
  void assembly_attributes();
  void net_groups();
  void analysis_summary();
  void paths();
};

// The meaning of a position depends on the number of options, 3 to 6. Types and images are at 0
// and 1. With 3 options, folding is at 2 and part attributes are always on. With 4, attributes are
// at 2 and folding at 3. With 5, a part selection follows at 4. With 6, an attribute selection at
// 3 moves folding to 4 and the part selection to 5. Other counts give no section and no log entry.
void RoleCall::part_list() {
  const QString section = QStringLiteral("part list");
  const DocuSection* g = group();
  if (g == nullptr) return;
  const std::size_t n = g->children().size();
  if (n < 3 || n > 6) return;
  if (!has_generator(section)) return;
  PartListOptions options;
  options.name = KestUtil::from_qstring(element()->name());
  options.group_boards = true;
  options.include_types = option_check(*g, 0);
  options.include_images = option_check(*g, 1);
  const bool part_attributes = n == 3 || option_check(*g, 2);
  if (n == 6 && part_attributes) options.attribute_selection = option_selection(*g, 3);
  const std::size_t foldable_at = n == 6 ? 4 : n == 3 ? 2 : 3;
  options.foldable_images = foldable(options.include_images, option_check(*g, foldable_at));
  if (n >= 5) options.part_selection = option_selection(*g, n - 1);
  std::unique_ptr<DocuGroup> built =
      build_part_list_section(options, *in.generator, report.visibility, report.session->m_model, in.file_dialog);
  if (!built) return;
  // This group does not come from element_group, so its parent is set here to keep the heading at
  // the element's place.
  built->set_parent(element()->parent());
  content.sections.push_back(std::move(built));
}

void RoleCall::electric_nets() {
  const QString section = QStringLiteral("electric nets");
  const DocuSection* g = options_group(3, section);
  if (g == nullptr || !has_generator(section)) return;
  // Layouts with three options list the nets alone.
  const std::size_t first = g->children().size() >= 4 ? 1 : 0;
  // With 4 or more options, position 0 is the listing combo and the three checks are at 1, 2 and
  // 3; with 3 options they are at 0, 1 and 2.
  const int listing = first == 1 ? option_combo(*g, 0) : static_cast<int>(NetsListMode::NetsOnly);
  const NetsSectionOptions options = make_nets_section_options(
      KestUtil::from_qstring(element()->name()), listing, option_check(*g, first), option_check(*g, first + 1),
      option_check(*g, first + 2), output == DocumentType::Html, report.domain_nets());
  std::unique_ptr<DocuGroup> built = build_nets_section(options, *in.generator, report.visibility, report.domain_nets(),
                                                        report.nets(), report.net_groups(), in.file_dialog);
  if (!built) return;
  built->set_parent(element()->parent());
  content.sections.push_back(std::move(built));
}

void RoleCall::settings() {
  const QString section = QStringLiteral("settings");
  const DocuSection* g = options_group(2, section);
  if (g == nullptr) return;
  // This test gives the log a reason. Without it report.contexts() would hand the builder an empty
  // list.
  if (report.config == nullptr) {
    log_left_out(section, L"the session view selects no domain and configuration");
    return;
  }
  ConfigurationSectionOptions options;
  options.name = KestUtil::from_qstring(element()->name());
  options.include_standard_tables = option_check(*g, 0);
  options.include_altitude_correction = option_check(*g, 1);
  std::unique_ptr<DocuGroup> built =
      build_configuration_section(options, *report.session, report.contexts(), in.file_dialog);
  if (!built) return;
  built->set_parent(element()->parent());
  content.sections.push_back(std::move(built));
}

// Builds one entry per cemented component pair, leaving out pairs in which either component is
// excluded. A model without pairs ends the method silently, before the options are read. The
// generator is required only when images are wanted, so a plain table of names can be made without
// one.
void RoleCall::cementations() {
  const QString section = QStringLiteral("cementations");
  const KestGeometry::KestMesh& mesh = report.session->m_model;
  if (mesh.m_cemented_components.empty()) return;
  const DocuSection* g = options_group(2, section);
  if (g == nullptr) return;
  const bool images = option_check(*g, 0);
  const bool fold = foldable(images, option_check(*g, 1));
  if (images && !has_generator(section)) return;
  const int columns = images ? 3 : 2;
  auto table = std::make_unique<DocuTable>(columns, QString(), DocuRole::None);
  table->set_use_header(true);
  if (images) {
    table->set_table_alignment(2);
    table->set_stretched_columns({2});
  } else {
    table->set_table_alignment(-2);
  }
  Row header;
  header.push_back(text_cell(QStringLiteral("Component 1")));
  header.push_back(text_cell(QStringLiteral("Component 2")));
  if (images) header.push_back(text_cell(QStringLiteral("Image")));
  table->add_row(std::move(header));
  for (const auto& [a, b] : mesh.m_cemented_components) {
    // The table is still local at this point, so returning drops the partly filled rows and
    // content is left untouched.
    if (cancelled()) return;
    if (mesh.is_component_excluded(a) || mesh.is_component_excluded(b)) continue;
    Row row;
    row.push_back(text_cell(component_name(mesh, a)));
    row.push_back(text_cell(component_name(mesh, b)));
    if (images) {
      auto picture = std::make_unique<DocuTableImage>(70, QString(), false);
      picture->images() << component_pair_image(*in.generator, report.visibility, a, b);
      // The folded form takes two rows per pair: the names with a fold tag in the third column,
      // then the picture spanning all 3 columns. Without the continue, the row that was already
      // moved from would be added again.
      if (fold) {
        row.push_back(make_fold_tag_cell());
        table->add_row(std::move(row));
        picture->set_width(-1);
        picture->set_column_span(columns);
        picture->set_foldable(true);
        table->add_row(std::move(picture));
        continue;
      }
      row.push_back(std::move(picture));
    }
    table->add_row(std::move(row));
  }
  auto out = element_group(*element(), in.file_dialog);
  out->append(std::move(table));
  content.sections.push_back(std::move(out));
}

// The table has a single column, so the parts of an entry are stacked: the name, then with images
// a picture row and a separating line. Two excluded components give 1 + 2 * 3 = 7 rows with images
// and 1 + 2 = 3 without, header included.
void RoleCall::excluded_components() {
  const QString section = QStringLiteral("excluded components");
  const KestGeometry::KestMesh& mesh = report.session->m_model;
  if (mesh.m_excluded_components.empty()) return;
  const DocuSection* g = options_group(2, section);
  if (g == nullptr) return;
  const bool images = option_check(*g, 0);
  const bool fold = foldable(images, option_check(*g, 1));
  if (images && !has_generator(section)) return;
  auto table = std::make_unique<DocuTable>(1, QString(), DocuRole::None);
  table->set_use_header(true);
  if (images) {
    table->set_table_alignment(1);
    table->set_stretched_columns({0});
  } else {
    table->set_table_alignment(-2);
  }
  table->add_row(Row{});
  table->rows().back().push_back(text_cell(QStringLiteral("Component")));
  for (const int component : mesh.m_excluded_components) {
    if (cancelled()) return;
    table->rows().emplace_back().push_back(text_cell(component_name(mesh, component)));
    if (!images) continue;
    auto pictures = std::make_unique<DocuTableImage>(-1, QString(), false);
    pictures->set_column_span(1);
    pictures->set_foldable(fold);
    // A component number outside the mesh gets part -1, which keeps the lookup inside
    // m_components.
    const int part = KestUtil::in_range(component, mesh.m_components.size())
                         ? mesh.m_components[static_cast<std::size_t>(component)].part_index
                         : -1;
    pictures->images() << part_image(*in.generator, report.visibility, part, component)
                       << component_in_context_image(*in.generator, report.visibility, component);
    table->add_row(std::move(pictures));
    table->add_row(std::make_unique<DocuTableLine>(QString(), false));
  }
  auto out = element_group(*element(), in.file_dialog);
  out->append(std::move(table));
  content.sections.push_back(std::move(out));
}

// Lists attributes of the first assembly only. The element's group must hold exactly one child, a
// selection with at least one checked name; otherwise the method ends without a log entry.
void RoleCall::assembly_attributes() {
  const KestGeometry::KestMesh& mesh = report.session->m_model;
  if (mesh.m_assemblies.empty() || mesh.m_assemblies.front().m_attributes.empty()) return;
  const DocuSection* g = group();
  if (g == nullptr || g->children().size() != 1) return;
  const DocuSelection* selection = option_selection(*g, 0);
  if (selection == nullptr) return;
  QStringList selected;
  selection->checked_names(selected);
  if (selected.isEmpty()) return;
  auto table = std::make_unique<DocuTable>(2, QString(), DocuRole::None);
  table->set_table_alignment(1);
  table->set_stretched_columns({1});
  // The outer loop runs over the checked names, so the rows follow the selection's order and not
  // the assembly's. Names are matched without regard to case, and the key is shown as the assembly
  // spells it. An attribute with an empty value gets no row.
  for (const QString& name : selected) {
    for (const auto& attribute : mesh.m_assemblies.front().m_attributes) {
      const QString key = KestUtil::to_qstring(attribute.key);
      if (attribute.value.empty() || key.compare(name, Qt::CaseInsensitive) != 0) continue;
      table->add_row(text_cell(key), text_cell(KestUtil::to_qstring(attribute.value)));
    }
  }
  // With placed false, this group does not take over the element's parent, unlike the other groups
  // made by element_group here.
  auto out = element_group(*element(), in.file_dialog, false);
  out->append(std::move(table));
  content.sections.push_back(std::move(out));
}

void RoleCall::net_groups() {
  const auto& groups = report.net_groups();
  const auto& nets = report.nets();
  // The front() call further down relies on this return for an empty net list.
  if (groups.empty() || nets.empty()) return;
  const DocuSection* g = options_group(2, QStringLiteral("net groups"));
  if (g == nullptr) return;
  const bool voltage = adjusted_voltage(option_check(*g, 0), report);
  const bool list_nets = option_check(*g, 1);
  // Name and type are fixed, so there are 2 to 4 columns. With voltage and nets both shown there
  // are 4, and column 3, the net list, is stretched; without the net list column 0 is. Header and
  // body rows must add the optional cells under the same conditions and in the same order.
  const int columns = 2 + (voltage ? 1 : 0) + (list_nets ? 1 : 0);
  // The type of the first net sets how the voltage cell of each group is described.
  const int kind = static_cast<int>(nets.front().voltage_current_type());
  auto table = std::make_unique<DocuTable>(columns, QString(), DocuRole::None);
  table->set_use_header(true);
  table->set_table_alignment(0);
  table->set_stretched_columns({list_nets ? columns - 1 : 0});
  table->set_cell_alignment(1);
  Row header;
  header.push_back(text_cell(QStringLiteral("Name")));
  header.push_back(text_cell(QStringLiteral("Type")));
  if (voltage) header.push_back(text_cell(QStringLiteral("Voltage")));
  if (list_nets) header.push_back(text_cell(QStringLiteral("Electric Nets")));
  table->add_row(std::move(header));
  for (const KestElectrics::NetGroup& net_group : groups) {
    if (cancelled()) return;
    Row row;
    row.push_back(text_cell(KestUtil::to_qstring(net_group.name())));
    row.push_back(make_voltage_kind_cell(voltage_kind_of(net_group.type_flag())));
    if (voltage) row.push_back(text_cell(DescribeElectricEntity(kind, net_group)));
    if (list_nets) row.push_back(text_cell(net_group_members_text(net_group, nets)));
    table->add_row(std::move(row));
  }
  auto out = element_group(*element(), in.file_dialog);
  out->append(std::move(table));
  content.sections.push_back(std::move(out));
}

// Builds one group per source with a table of its targets, showing found lengths next to required
// distances. A single option is read as exclude_unspecified; from two options on, position 0 is
// list_groups and exclude_unspecified moves to position 1. A missing domain, configuration or
// standard-table context is logged and gives no section.
void RoleCall::analysis_summary() {
  const QString section = QStringLiteral("analysis summary");
  const DocuSection* g = options_group(1, section);
  if (g == nullptr) return;
  const std::size_t n = g->children().size();
  const bool list_groups = n >= 2 && option_check(*g, 0);
  const bool exclude_unspecified = option_check(*g, n >= 2 ? 1 : 0);
  if (!report.selection.domain || !report.selection.config || report.config == nullptr) {
    log_left_out(section, L"the session view selects no domain and configuration");
    return;
  }
  const KestElectrics::Context* context = report.context;
  if (context == nullptr) {
    log_left_out(section, L"the configuration has no standard-table context");
    return;
  }
  const QuorlitexCore::Session& session = *report.session;
  const QuorlitexCore::OptionsAccess& options = *in.options;
  const bool several_groups = context->cti_classes().size() > 1;

  QuorlitexCore::WorkflowSelection query = report.selection;
  query.net_group_mode =
      list_groups ? QuorlitexCore::NetGroupMode::AsDefined : QuorlitexCore::NetGroupMode::ElectricNets;
  // The pair selections name no context: the paths are split as without one.
  const KestElectrics::Context* split_context = session.resolve_selection(query).context;

  auto summary = element_group(*element(), in.file_dialog);
  // The selection is narrowed in steps: query names no source, source_query adds the source and
  // pair adds the target. Each step works on a copy, so nothing carries over from one source or
  // target to the next.
  for (const KestElectrics::ElectricEntity* source : session.get_selected_sources(query)) {
    if (cancelled()) return;
    QuorlitexCore::WorkflowSelection source_query = query;
    source_query.source = source->id();
    const QuorlitexCore::EntityList targets = session.get_selected_targets(source_query);
    // Tested before the source's group is created, so a skipped source leaves no heading behind.
    if (exclude_unspecified && !has_required_partner(targets, {source, &session, &options, source_query})) continue;

    auto source_group =
        make_named_group(in.file_dialog, QStringLiteral("Source: ") + EntityNameToQString(*source));
    source_group->set_verbatim_name(true);
    source_group->set_unnumbered();
    auto table = std::make_unique<DocuTable>(3, QString(), DocuRole::None);
    table->set_use_header(true);
    table->set_table_alignment(0);
    table->set_stretched_columns({0});
    Row header;
    header.push_back(text_cell(QStringLiteral("Target")));
    header.push_back(text_cell(QStringLiteral("Creepage")));
    header.push_back(text_cell(QStringLiteral("Clearance")));
    table->add_row(std::move(header));

    for (const KestElectrics::ElectricEntity* target : targets) {
      if (cancelled()) return;
      if (target->id() == source->id()) continue;
      QuorlitexCore::WorkflowSelection pair = source_query;
      pair.target = target->id();
      // The filtered paths are used twice: split into lists for the lengths shown, and passed on
      // whole for the indicator flags.
      const std::vector<QuorlitexCore::EvaluatedPathResult> filtered =
          QuorlitexCore::filter_paths(pair, session, options);
      const QuorlitexCore::Computation::PathLists lists =
          QuorlitexCore::split_paths_by_context_type(filtered, split_context);
      // The third argument is 0 for clearance and 1 for creepage. With exclude_unspecified a
      // target is dropped only if neither distance is required; one required distance keeps the
      // row with both cells filled.
      const int clearance_flags = net_pair_indicator_flags(session, pair, 0, filtered);
      const int creepage_flags = net_pair_indicator_flags(session, pair, 1, filtered);
      if (exclude_unspecified && clearance_flags == kIndicatorNotRequired && creepage_flags == kIndicatorNotRequired)
        continue;

      const int s = source->id();
      const int t = target->id();
      // The text is the length of the first creepage path, or a dash when there is none, then the
      // required distance in brackets. With several CTI classes, no path and a required distance
      // d, it reads "- (max: d)". The individual mark is added as soon as one class has an
      // individual value for the pair.
      QString creepage =
          lists.second.empty() ? QStringLiteral("-") : format_length(lists.second.front().path->path.length);
      creepage += QStringLiteral(" (");
      if (several_groups) creepage += QStringLiteral("max: ");
      creepage += format_distance(context->creepage_distance(s, t));
      bool individual = false;
      for (const KestElectrics::CtiClass cti : context->cti_classes())
        individual = individual || context->is_individual(KestElectrics::cti_class_to_value_index(cti), s, t);
      if (individual) creepage += QStringLiteral(" (individual)");
      creepage += QLatin1Char(')');

      double required = context->value(KestElectrics::Context::Clearance, s, t);
      // The altitude factor is applied to the clearance requirement alone: 3.0 with a factor of
      // 1.5 is shown as 4.5. The creepage distance above is printed as the context gives it.
      if (report.altitude_factor) required *= *report.altitude_factor;
      QString clearance =
          lists.first.empty() ? QStringLiteral("-") : format_length(lists.first.front().path->path.length);
      clearance += QStringLiteral(" (") + format_distance(required);
      if (context->is_individual(KestElectrics::Context::Clearance, s, t)) clearance += QStringLiteral(" (individual)");
      clearance += QLatin1Char(')');

      Row row;
      row.push_back(text_cell(EntityNameToQString(*target)));
      // Creepage comes before clearance to match the header, and each text travels with its own
      // flags. Only the first part of the indicator result, the icon, is used; the caption carries
      // the distances.
      for (const auto& [text, flags] : {std::pair{creepage, creepage_flags}, std::pair{clearance, clearance_flags}}) {
        auto cell = std::make_unique<DocuTableImage>(4, QString(), false);
        cell->images() << violation_indicator_icon_and_text(flags, in.minor_as_violation).first;
        cell->set_caption(text);
        cell->set_verbatim(true);
        row.push_back(std::move(cell));
      }
      table->add_row(std::move(row));
    }
    source_group->append(std::move(table));
    summary->append(std::move(source_group));
  }
  // Reached only after the last source, so a cancelled run adds no partial summary.
  content.sections.push_back(std::move(summary));
}

// Takes one of two routes. With compact checked, compact_sections does the work, including its own
// generator check. Otherwise the options read from the group are copied and completed. The copied
// include_voltage and foldable_images reflect the checkboxes alone, so they must be overwritten
// with the values adjusted to the nets and the output type.
void RoleCall::paths() {
  const DocuSection* g = options_group(6, QStringLiteral("creepage and clearance paths"));
  if (g == nullptr) return;
  const PathsGroupOptions read = read_paths_group_options(*g);
  const bool fold = foldable(read.section.include_images, read.section.foldable_images);
  if (read.compact) {
    compact_sections(true, fold);
    return;
  }
  if (!has_generator(QStringLiteral("creepage and clearance paths"))) return;
  PathSectionOptions options = read.section;
  options.name = KestUtil::from_qstring(element()->name());
  options.minor_as_violation = in.minor_as_violation;
  options.include_voltage = adjusted_voltage(read.section.include_voltage, report);
  options.foldable_images = fold;
  std::unique_ptr<DocuGroup> built = build_path_sections(*in.generator, options, report, *in.options, in.file_dialog);
  if (!built) return;
  built->set_parent(element()->parent());
  content.sections.push_back(std::move(built));
}

void write_section(const DocuSection& section, DocuCancel& cancel, ReportOutput& writer, DocumentType output) {
  // as_chapter and as_group are called on a non-const section, hence the const_cast. A section
  // that is neither a chapter nor a group writes nothing.
  auto& s = const_cast<DocuSection&>(section);
  if (DocuChapter* chapter = s.as_chapter())
    chapter->write(cancel, writer, output);
  else if (DocuGroup* group = s.as_group())
    group->write(cancel, writer, output);
}

}  // namespace

// A position past the end or a child of another kind reads as unchecked, so a shorter layout needs
// no special handling. The kind test must come before the static_cast, which checks nothing
// itself.
bool option_check(const DocuSection& group, std::size_t index) {
  if (index >= group.children().size()) return false;
  const DocuAbstract* child = group.children()[index].get();
  return child->kind() == DocuKind::Check && static_cast<const DocuCheck*>(child)->checked();
}

// A missing child or one of another kind gives 0, which the caller cannot tell from a combo whose
// selected value is 0.
int option_combo(const DocuSection& group, std::size_t index) {
  if (index >= group.children().size()) return 0;
  const DocuAbstract* child = group.children()[index].get();
  return child->kind() == DocuKind::Combo ? static_cast<const DocuCombo*>(child)->selected() : 0;
}

// The pointer refers to the child inside the group, which keeps ownership, so options that store
// it must not outlive the element.
const DocuSelection* option_selection(const DocuSection& group, std::size_t index) {
  if (index >= group.children().size()) return nullptr;
  const DocuAbstract* child = group.children()[index].get();
  return child->kind() == DocuKind::Selection ? static_cast<const DocuSelection*>(child) : nullptr;
}

// Maps positions to options for layouts of 6 to 12 children, each larger one adding a single
// option. The reading order below must therefore be the order of the children. With 6, the images
// check is at 4 and folding at 5. With 12, compact is at 0, the attribute selection at 9, images
// at 10 and folding at 11.
PathsGroupOptions read_paths_group_options(const DocuSection& group) {
  const std::size_t n = group.children().size();
  PathsGroupOptions o;
  std::size_t at = 0;
  // The && skips at++ for an absent option: it reads as false, and the next option takes its
  // position.
  const auto next_check = [&](bool present) { return present && option_check(group, at++); };
  o.compact = next_check(n >= 11);
  o.section.list_net_groups = next_check(n >= 9);
  o.use_clusters = next_check(n >= 7);
  o.section.include_uncomputed_pairs = next_check(true);
  o.section.include_pairs_without_violation = next_check(true);
  o.section.exclude_ok_tagged_paths = next_check(n >= 12);
  o.section.include_voltage = next_check(true);
  o.section.include_comments = next_check(true);
  o.section.list_involved_components = next_check(n >= 8);
  // This child is a selection and not a check, so next_check cannot read it; at is advanced by
  // hand to keep the two image options in step.
  if (n >= 10) o.section.involved_component_attributes = option_selection(group, at++);
  o.section.include_images = next_check(true);
  o.section.foldable_images = next_check(true);
  return o;
}

// Tells whether built content, or nothing at all, takes the place of the element's own output.
// AssemblyImage falls to the default, since its element writes itself with the picture found for
// it.
bool replaces_element(DocuRole role) {
  switch (role) {
    case DocuRole::CompactResultsMarker:
    case DocuRole::CompanyLogo:
    case DocuRole::Title:
    case DocuRole::PageHeader:
    case DocuRole::Abstract:
    case DocuRole::TableOfContentsMarker:
    case DocuRole::PartList:
    case DocuRole::Cementations:
    case DocuRole::ExcludedComponents:
    case DocuRole::AssemblyAttributes:
    case DocuRole::NetGroups:
    case DocuRole::ElectricNets:
    case DocuRole::ObsoleteGroup22:
    case DocuRole::ObsoleteGroup23:
    case DocuRole::ObsoleteGroup24:
    case DocuRole::Settings:
    case DocuRole::AnalysisSummary:
    case DocuRole::Paths:
      return true;
    default:
      return false;
  }
}

// The text is escaped once for the output type, ahead of the branches. In Word, bold and centring
// are switched on for the heading and back afterwards, because they would otherwise apply to the
// body text too.
void write_abstract(ReportOutput& writer, DocumentType output, const QString& text) {
  const QString t = escape_docu_qtext(text, output);
  if (writer.is_word()) {
    WordWriter& w = writer.word();
    w.font_().put_Bold(w.true_value);
    w.paragraph_format_().put_Alignment(word::wdAlignParagraphCenter);
    w.selection_().TypeText(L"Abstract");
    w.selection_().TypeParagraph();
    w.font_().put_Bold(w.false_value);
    w.paragraph_format_().put_Alignment(word::wdAlignParagraphLeft);
    w.selection_().TypeText(KestUtil::from_qstring(t));
  } else if (is_latex(output)) {
    writer << "\\begin{abstract}\\noindent\n" << t << "\n\\end{abstract}\n\n";
  } else {
    writer << "<h2>Abstract</h2>\n\t<p>\n\t\t" << t << "\n\t</p>\n\n";
  }
}

// Word gets a table built from heading levels 1 to 2 and LaTeX its own command. HTML output
// matches neither branch and gets nothing.
void write_table_of_contents(ReportOutput& writer, DocumentType output) {
  if (writer.is_word()) {
    WordWriter& w = writer.word();
    w.selection_().InsertNewPage();
    w.font_().put_Bold(w.true_value);
    w.font_().put_Size(14);
    w.selection_().TypeText(L"Contents");
    // Bold and size 14 are meant for the heading alone, so both are set back before the table is
    // added at the selection.
    w.font_().put_Bold(w.false_value);
    w.font_().put_Size(11);
    word::TableOfContentsOptions options;
    options.use_heading_styles = true;
    options.upper_heading_level = L"1";
    options.lower_heading_level = L"2";
    options.use_fields = true;
    options.table_id = L"TableOfContents";
    options.right_align_page_numbers = true;
    options.include_page_numbers = true;
    options.use_hyperlinks = true;
    options.hide_page_numbers_in_web = true;
    options.use_outline_levels = true;
    w.table_of_contents = w.document_().TablesOfContents_().Add(w.selection_().Range_(), options);
  } else if (is_latex(output)) {
    writer << "\\newpage\n\\tableofcontents\n\n";
  }
}

// Runs one role and returns what it made. The cancel flag is tested before and after the dispatch:
// builders that notice it return early, and sections finished by then are thrown away. A failure
// or cancellation clears only the sections, so picture and element_writes keep the values set
// before it.
AutomaticContent build_automatic_content(const AutomaticContentInputs& inputs, const ReportContext& report,
                                         DocuCancel& cancel, DocumentType output, DocuRole role,
                                         const DocuPayload& payload) {
  RoleCall call{inputs, report, cancel, output, payload, {}};
  if (cancel.is_cancelled()) return {};
  try {
    call.dispatch(role);
  } catch (const std::exception& e) {
    // A lookup that must succeed failed: the section is left out, the run goes on.
    log_left_out(QStringLiteral("the content of role ") + QString::number(static_cast<int>(role)),
                 KestUtil::from_qstring(QString::fromLocal8Bit(e.what())));
    call.content.sections.clear();
  }
  if (cancel.is_cancelled()) call.content.sections.clear();
  // content is a member of call and not a local variable, so without std::move it would not be
  // moved out implicitly.
  return std::move(call.content);
}

void RoleCall::dispatch(DocuRole role) {
  switch (role) {
    case DocuRole::CompactResultsMarker:
      // There is no option group to read here, so folding depends on the output type alone.
      if (in.mode == DocumentationMode::Compact) compact_sections(false, output == DocumentType::Html);
      break;
    case DocuRole::CompanyLogo:
    case DocuRole::Title:
    case DocuRole::PageHeader:
    case DocuRole::ObsoleteGroup22:
    case DocuRole::ObsoleteGroup23:
    case DocuRole::ObsoleteGroup24:
    case DocuRole::Abstract:
    case DocuRole::TableOfContentsMarker:
      break;
    case DocuRole::AssemblyImage:
      // Set before the picture is made, so the element still writes itself if overview_image
      // throws.
      content.element_writes = true;
      content.picture = payload.text;
      // A text in the payload takes precedence; the overview picture is rendered only when that
      // text is empty.
      if (content.picture.isEmpty() && has_generator(QStringLiteral("assembly picture")))
        content.picture = overview_image(*in.generator, report.visibility);
      break;
    case DocuRole::PartList:
      // The builder methods called from here on use element()->name() or element()->parent()
      // without a test, so a payload without an element must be stopped in this switch.
      if (element()) part_list();
      break;
    case DocuRole::ElectricNets:
      if (element()) electric_nets();
      break;
    case DocuRole::Settings:
      if (element()) settings();
      break;
    case DocuRole::Cementations:
      if (element()) cementations();
      break;
    case DocuRole::ExcludedComponents:
      if (element()) excluded_components();
      break;
    case DocuRole::AssemblyAttributes:
      if (element()) assembly_attributes();
      break;
    case DocuRole::NetGroups:
      if (element()) net_groups();
      break;
    case DocuRole::AnalysisSummary:
      if (element()) analysis_summary();
      break;
    case DocuRole::Paths:
      if (element()) paths();
      break;
    default:
      // Each role that replaces_element accepts has its own case above, so the flag becomes true
      // here. A role added to that list without a case in this switch would produce no output at
      // all.
      content.element_writes = !replaces_element(role);
      break;
  }
}

// Writes what a role produces and returns true when the element still has to write itself.
// Sections are built completely before the first one is written, so a failed build leaves no
// fragment in the output. A run already cancelled on entry writes nothing and returns false.
bool write_automatic_content(const AutomaticContentInputs& inputs, const ReportContext& report, DocuCancel& cancel,
                             ReportOutput& writer, DocumentType output, DocuRole role, const DocuPayload& payload) {
  if (cancel.is_cancelled()) return false;
  if (role == DocuRole::Abstract) {
    write_abstract(writer, output, payload.text);
    return false;
  }
  if (role == DocuRole::TableOfContentsMarker) {
    // Even when the contents table is switched off or the mode is compact, false is returned, so
    // the marker element does not write itself.
    if (inputs.table_of_contents && inputs.mode != DocumentationMode::Compact)
      write_table_of_contents(writer, output);
    return false;
  }
  AutomaticContent content = build_automatic_content(inputs, report, cancel, output, role, payload);
  // The path is stored even when it is empty, so the caller's previous value does not survive.
  if (role == DocuRole::AssemblyImage && payload.picture_path != nullptr) *payload.picture_path = content.picture;
  for (const auto& section : content.sections) write_section(*section, cancel, writer, output);
  // Runs whether or not a section was built, also when the build failed or was cancelled midway.
  if (role == DocuRole::ElectricNets && inputs.restore_camera) inputs.restore_camera();
  return content.element_writes;
}

}  // namespace quorlitex
