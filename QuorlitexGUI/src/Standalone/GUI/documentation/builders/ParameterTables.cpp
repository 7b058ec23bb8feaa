/*
 * Turns an altitude correction and a stored standard table into report groups whose tables hold
 * text cells. For a standard table, a name and info table comes first, then the context type picks
 * which parameter groups follow. The clearance, creepage and ECAD builders only fix a title, a
 * voltage heading and the wanted columns. build_parameters_group does their shared work: it
 * matches those columns by name, then has one table filled from the matches. A null group means
 * nothing to show and is dropped before it reaches the report.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/ParameterTables.h"

#include <QLocale>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "electrics/src/Requirements/Requirement.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

using QuorlitexCore::IO::StandardTables::V2::File;
using QuorlitexCore::IO::StandardTables::V2::Table;

std::unique_ptr<DocuTableString> parameter_text(const QString& text) {
  return make_session_text_cell(text);
}

// Six significant digits with the default locale's decimal separator: 80.123456 becomes 80.1235,
// or 80,1235 under a German locale.
QString plain_number(double value) { return QLocale().toString(value, 'g', 6); }

}  // namespace

// Does not return null: a correction without rows still yields a group whose table holds just the
// headings.
std::unique_ptr<DocuGroup> build_altitude_correction_group(const QString& title,
                                                           const KestElectrics::AltitudeCorrection& correction,
                                                           FileDialog* file_dialog) {
  auto group = std::make_unique<DocuGroup>(file_dialog, title, DocuRole::None);
  auto table = std::make_unique<DocuTable>(3, QString(), DocuRole::None);
  // The headings go in through add_row like data, so their row has to be added before the loop.
  // Each row must supply three cells to fit the column count given above.
  table->set_use_header(true);
  DocuTableRow header;
  header.push_back(parameter_text(QStringLiteral("Altitude (m)")));
  header.push_back(parameter_text(QStringLiteral("Normal Barometric Pressure (kPa)")));
  header.push_back(parameter_text(QStringLiteral("Multiplication Factor for Clearances")));
  table->add_row(std::move(header));
  for (const KestElectrics::Altitude& row : correction.rows()) {
    DocuTableRow cells;
    cells.push_back(parameter_text(format_altitude(row.altitude)));
    cells.push_back(parameter_text(plain_number(row.pressure)));
    cells.push_back(parameter_text(plain_number(row.factor)));
    table->add_row(std::move(cells));
  }
  // The move hands the table to the group and leaves the local pointer null, so all rows must be
  // in by now.
  group->append(std::move(table));
  return group;
}

std::unique_ptr<DocuTable> make_standard_table_info_table(const File& table) {
  auto info = std::make_unique<DocuTable>(2, QString(), DocuRole::None);
  info->add_row(parameter_text(QStringLiteral("Name:")), parameter_text(KestUtil::to_qstring(table.name)));
  info->add_row(parameter_text(QStringLiteral("Info:")), parameter_text(KestUtil::to_qstring(table.info)));
  return info;
}

// A context type other than 0 or 1 gets the name and info table alone.
std::unique_ptr<DocuGroup> build_standard_table_group(const QString& title, const File& table, int context_type,
                                                      FileDialog* file_dialog) {
  std::unique_ptr<DocuGroup> group = make_named_group(file_dialog, title);
  group->append(make_standard_table_info_table(table));
  // The parameter builders return null for a part without rows or matching columns; the test keeps
  // such a null out of the group.
  const auto append = [&group](std::unique_ptr<DocuGroup> parameters) {
    if (parameters) group->append(std::move(parameters));
  };
  if (context_type == 0) {
    append(build_creepage_parameters_group(table.creepage, file_dialog));
    append(build_clearance_parameters_group(table.clearance, file_dialog));
  } else if (context_type == 1) {
    // The ECAD distances are read from the file's creepage part; its clearance part is not used
    // for this type.
    append(build_ecad_parameters_group(table.creepage, file_dialog));
  }
  return group;
}

std::unique_ptr<DocuGroup> build_clearance_parameters_group(const Table& part, FileDialog* file_dialog) {
  return build_parameters_group(part, QStringLiteral("Clearance Parameters"), QStringLiteral("Max. Voltage Difference"),
                                {{L"Clearance Distance", L"Clearance Distance"}}, file_dialog);
}

std::unique_ptr<DocuGroup> build_creepage_parameters_group(const Table& part, FileDialog* file_dialog) {
  return build_parameters_group(
      part, QStringLiteral("Creepage Parameters"), QStringLiteral("Max. Volt. Diff."),
      {{L"I", L"I Distance"}, {L"II", L"II Distance"}, {L"IIIa", L"IIIa Distance"}, {L"IIIb", L"IIIb Distance"}},
      file_dialog);
}

std::unique_ptr<DocuGroup> build_ecad_parameters_group(const Table& part, FileDialog* file_dialog) {
  return build_parameters_group(part, QStringLiteral("ECAD Parameters"), QStringLiteral("Max. Voltage Difference"),
                                {{L"Inner", L"Inner Distance"}, {L"Outer", L"Outer Distance"}}, file_dialog);
}

std::unique_ptr<DocuGroup> build_parameters_group(const Table& part, const QString& title,
                                                  const QString& voltage_label,
                                                  const std::vector<ParameterColumn>& wanted, FileDialog* file_dialog) {
  // Both exits come before the group is created, so a part with nothing to show leaves no empty
  // heading in the report.
  if (part.rows.empty()) return nullptr;
  const std::vector<MatchedParameterColumn> columns = match_parameter_columns(part, wanted);
  if (columns.empty()) return nullptr;
  auto group = std::make_unique<DocuGroup>(file_dialog, title, DocuRole::None);
  group->set_unnumbered();
  group->append(make_parameters_table(part, voltage_label, columns));
  return group;
}

// Wanted names that the part lacks are skipped. With part columns Outer, Inner and wanted Inner,
// Outer, the result is index 1 "Inner Distance", then index 0 "Outer Distance".
std::vector<MatchedParameterColumn> match_parameter_columns(const Table& part,
                                                            const std::vector<ParameterColumn>& wanted) {
  std::vector<MatchedParameterColumn> matched;
  for (const ParameterColumn& column : wanted)
    if (const std::optional<std::size_t> index = QuorlitexCore::standard_table_column_index(part, column.name))
      matched.push_back({*index, column.label});
  return matched;
}

std::unique_ptr<DocuTable> make_parameters_table(const Table& part, const QString& voltage_label,
                                                 const std::vector<MatchedParameterColumn>& columns) {
  // One column more than the matches, for the voltage that leads each row.
  auto table = std::make_unique<DocuTable>(static_cast<int>(columns.size()) + 1, QString(), DocuRole::None);
  table->set_use_header(true);
  DocuTableRow header;
  header.push_back(parameter_text(voltage_label));
  for (const MatchedParameterColumn& column : columns) header.push_back(parameter_text(KestUtil::to_qstring(column.label)));
  table->add_row(std::move(header));
  for (const auto& [voltage, values] : part.rows) {
    DocuTableRow row;
    row.push_back(parameter_text(FormatVoltage(voltage)));
    // The index points into the part's own value list, which may be shorter than its column list.
    // With index 3 and two values the cell is empty but still added, so later cells stay under
    // their headings.
    for (const MatchedParameterColumn& column : columns)
      row.push_back(parameter_text(column.index < values.size() ? format_distance(values[column.index]) : QString()));
    table->add_row(std::move(row));
  }
  return table;
}

}  // namespace quorlitex
