/*
 * Builds the report groups that describe electric contexts. build_configuration_section hands each
 * context to build_context_group, which puts the description table first and then, if the options
 * ask for them, the applied standard table and altitude correction as subgroups. The session is
 * read to find the standard table that belongs to a context's uid. No state is kept between calls,
 * and each finished table or group is moved into its parent.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ConfigurationSection.h"

#include <stdexcept>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ParameterTables.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

std::unique_ptr<DocuTableString> settings_text(const QString& text) {
  return make_session_text_cell(text);
}

// A type other than these two gives an empty string, so the "Context Type:" row still appears,
// with an empty value.
QString context_type_text(int type) {
  if (type == KestElectrics::Context::StandardTable) return QStringLiteral("MCAD");
  if (type == KestElectrics::Context::Ecad) return QStringLiteral("ECAD");
  return {};
}

}  // namespace

// Scans pair by pair and value by value and returns at the first flag found, so the full scan is
// paid for when nothing was overridden. A context without entity pairs gives false.
bool context_has_individual_values(const KestElectrics::Context& context) {
  for (const KestElectrics::Context::EntityPair& pair : context.entity_pairs()) {
    const KestElectrics::ElectricEntityId a = pair.first.get().id();
    const KestElectrics::ElectricEntityId b = pair.second.get().id();
    for (int index = 0; index < KestElectrics::Context::kValueCount; ++index) {
      try {
        if (context.is_individual(index, a, b)) return true;
      } catch (const std::out_of_range&) {
        // Leaves the index loop alone; the search goes on with the next pair.
        break;  // a pair the matrix does not hold has no flags
      }
    }
  }
  return false;
}

// Two columns, label and value. The first three rows are present for every context; the
// propagation rows depend on their values.
std::unique_ptr<DocuTable> make_context_description_table(const QuorlitexCore::Session& session,
                                                          const KestElectrics::Context& context) {
  auto table = std::make_unique<DocuTable>(2, QString(), DocuRole::None);
  table->add_row(settings_text(QStringLiteral("Context Type:")), settings_text(context_type_text(context.type())));
  // This text stands unless the session holds a standard table for the context. Individual values
  // are looked for in that case alone, because without a table there is nothing they could
  // override.
  QString configuration = QStringLiteral("Custom Parameters");
  if (QuorlitexCore::has_standard_table(session, context.uid()))
    configuration = context_has_individual_values(context)
                        ? QStringLiteral("Standard Table (with overridden parameters)")
                        : QStringLiteral("Standard Table");
  table->add_row(settings_text(QStringLiteral("Configuration Type:")), settings_text(configuration));
  const KestElectrics::ViolationTolerance& tolerance = context.violation_tolerance();
  table->add_row(settings_text(QStringLiteral("Violation Tolerance:")),
                 settings_text(format_tolerance(tolerance.value,
                                                tolerance.interpretation == KestElectrics::ViolationTolerance::Relative)));
  const KestElectrics::GalopDistance& galop = context.galop_distance();
  // A limit of zero or below gets no row. With clearance 0.0 and creepage 2.5 the table ends with
  // the creepage row and has four rows in all.
  if (galop.clearance > 0.0)
    table->add_row(settings_text(QStringLiteral("Maximum Propagation (Clearance):")),
                   settings_text(format_distance(galop.clearance)));
  if (galop.creepage > 0.0)
    table->add_row(settings_text(QStringLiteral("Maximum Propagation (Creepage):")),
                   settings_text(format_distance(galop.creepage)));
  return table;
}

std::unique_ptr<DocuGroup> build_context_group(const ConfigurationSectionOptions& options,
                                               const QuorlitexCore::Session& session,
                                               const KestElectrics::Context& context, FileDialog* file_dialog) {
  auto group = std::make_unique<DocuGroup>(
      file_dialog, QStringLiteral("Context '") + KestUtil::to_qstring(context.name()) + QLatin1Char('\''),
      DocuRole::None);
  // The title contains the context's own name, hence the verbatim flag.
  // build_configuration_section clears it again when it gives the group another name.
  group->set_verbatim_name(true);
  group->append(make_context_description_table(session, context));
  if (options.include_standard_tables) {
    // The lookup may yield null, in which case the requested subgroup is left out without a
    // message.
    if (const auto* table = QuorlitexCore::find_standard_table(session, context.uid())) {
      std::unique_ptr<DocuGroup> applied =
          build_standard_table_group(QStringLiteral("Applied Standard Table"), *table, context.type(), file_dialog);
      // Must come before the move below, which leaves this pointer empty.
      applied->set_unnumbered();
      group->append(std::move(applied));
    }
  }
  // An ECAD context gets no altitude group even when the option is set, and neither does a
  // correction that is not valid.
  if (options.include_altitude_correction && context.type() == KestElectrics::Context::StandardTable &&
      context.altitude_correction().valid()) {
    std::unique_ptr<DocuGroup> applied = build_altitude_correction_group(
        QStringLiteral("Applied Altitude Correction"), context.altitude_correction(), file_dialog);
    applied->set_unnumbered();
    group->append(std::move(applied));
  }
  return group;
}

std::unique_ptr<DocuGroup> build_configuration_section(const ConfigurationSectionOptions& options,
                                                       const QuorlitexCore::Session& session,
                                                       const std::vector<KestElectrics::Context>& contexts,
                                                       FileDialog* file_dialog) {
  const QString name = KestUtil::to_qstring(options.name);
  if (contexts.size() == 1) {
    std::unique_ptr<DocuGroup> group = build_context_group(options, session, contexts.front(), file_dialog);
    // Has to follow build_context_group, which sets the "Context '...'" title and the verbatim
    // flag that are both replaced here. The context's own name then no longer appears in the
    // heading.
    group->set_name(name);
    group->set_verbatim_name(false);  // the element's name, typed in the dialog
    return group;
  }
  // Zero contexts also end up here and give a named group without content, not null.
  auto section = std::make_unique<DocuGroup>(file_dialog, name, DocuRole::None);
  for (const KestElectrics::Context& context : contexts)
    section->append(build_context_group(options, session, context, file_dialog));
  return section;
}

}  // namespace quorlitex
