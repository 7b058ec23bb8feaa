/*
 * Turns the records of a components file into the LayerComponents object passed at construction.
 * do_interpret first describes the file to a LineRecordKeyChecker, section by section, and binds a
 * handler to each record it keeps; validate_file then goes through the parsed file. Handlers share
 * state only through m_target, and those for PRP and TOP add to the component that the latest CMP
 * record appended. A value that fails to parse is refused together with the line of its record.
 */
#include "KestECAD/src/OdbImport/Parser/ComponentsInterpreter.h"

#include <limits>

#include "KestECAD/src/OdbImport/Parser/OdbParserCommon.h"
#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"

namespace KestECAD {

namespace {
constexpr auto odb_cmp_unbounded = std::numeric_limits<std::uint64_t>::max();
constexpr double odb_cmp_degree = 0.017453292519943295;

bool odb_cmp_mirror(const LineRecord& r, size_t i) {
  return require_value(parse_boolean(r.fields[i], L"M", L"N"), KEST_ODB_SITE, r.line);
}
}  // namespace

// The name and value are reached with at(), which throws on a short record instead of reading past
// its end. Everything from field 3 on must be a number, so PRP, name, value, 1.5, 2 gives numbers
// 1.5 and 2.
OdbProperty read_components_property(const LineRecord& r) {
  OdbProperty property;
  property.line = r.line;
  property.name = r.fields.at(1);
  property.value = r.fields.at(2);
  for (size_t i = 3; i < r.fields.size(); ++i)
    property.numbers.push_back(require_value(parse_double(r.fields[i]), KEST_ODB_SITE, r.line));
  return property;
}

void ComponentsInterpreter::do_interpret() {
  m_target->file = m_relative_path;
  // The job's units hold until a units record of this file replaces them, so this must come before
  // validate_file.
  m_target->units = m_result->units;
  LineRecordKeyChecker checker;
  add_global_parameter_section(checker);
  add_component_attribute_lookup_table_names(checker);
  add_component_attribute_lookup_table_strings(checker);
  add_components_and_bom_section(checker);
  checker.validate_file(m_file);
}

void ComponentsInterpreter::add_global_parameter_section(LineRecordKeyChecker& checker) {
  auto& section = checker.add_section();
  // The empty last argument leaves out the reader for legacy units records that the eda/data and
  // feature readers supply.
  add_units_records(section, m_result->version,
                    [this](const LineRecord& r) { m_target->units = read_units_record(r); }, {});
  add_id_record(section, [this](const LineRecord& r) { m_target->id = read_id_record(r); });
}

void ComponentsInterpreter::add_component_attribute_lookup_table_names(LineRecordKeyChecker& checker) {
  add_attribute_name_records(checker.add_section(), [this](const LineRecord& r) {
    m_target->attribute_names.push_back(read_attribute_name(r));
  });
}

void ComponentsInterpreter::add_component_attribute_lookup_table_strings(LineRecordKeyChecker& checker) {
  add_attribute_text_records(checker.add_section(), FieldCountRange::between(2, odb_cmp_unbounded),
                             [this](const LineRecord& r) {
                               m_target->attribute_texts.push_back(read_attribute_text(r));
                             });
}

void ComponentsInterpreter::add_components_and_bom_section(LineRecordKeyChecker& checker) {
  auto& section = checker.add_section();
  auto& component = section.add_subsection(L"CMP", FieldCountRange::between(8, odb_cmp_unbounded),
                                           RecordOccurrence::Repeatable,
                                           [this](const LineRecord& r) { read_component(r); });
  add_components_section(component);
  auto& bom = section.add_subsection(L"CPN", FieldCountRange::exactly(2), RecordOccurrence::Repeatable, {});
  // Layout tools write blocks with only some of these records; none of them is kept, so a
  // missing one reads as empty.
  for (const wchar_t* tag : {L"PKG", L"IPN", L"VPL_VND", L"VPL_MPN", L"VND", L"MPN"})
    bom.add_record(tag, FieldCountRange::between(1, odb_cmp_unbounded), RecordOccurrence::Optional, {});
  // Unlike the tags above, DSC may repeat within a block.
  bom.add_record(L"DSC", FieldCountRange::between(1, odb_cmp_unbounded), RecordOccurrence::Repeatable, {});
}

void ComponentsInterpreter::add_components_section(LineRecordSection& component) {
  component.add_record(L"PRP", FieldCountRange::between(3, odb_cmp_unbounded),
                       RecordOccurrence::Repeatable, [this](const LineRecord& r) { read_property(r); });
  component.add_record(L"TOP", FieldCountRange::exactly(9), RecordOccurrence::Repeatable,
                       [this](const LineRecord& r) { read_toeprint(r); });
}

void ComponentsInterpreter::read_component(const LineRecord& r) {
  auto& c = m_target->components.emplace_back();
  c.line = r.line;
  c.package = static_cast<std::int32_t>(require_value(parse_unsigned(r.fields[1]), KEST_ODB_SITE, r.line));
  const auto point = require_value(parse_point(r.fields[2], r.fields[3]), KEST_ODB_SITE, r.line);
  c.x = point.first;
  c.y = point.second;
  const double degrees = require_value(parse_double(r.fields[4]), KEST_ODB_SITE, r.line);
  // Both ends are allowed; an accepted 90 is then stored as about 1.5708 radians.
  require(degrees >= -360.0 && degrees <= 360.0, KEST_ODB_SITE, r.line);
  c.rotation = degrees * odb_cmp_degree;
  c.mirrored = odb_cmp_mirror(r, 5);
  c.name = r.fields[6];
  c.part_name = r.fields[7];

  const size_t n = r.fields.size();
  // A semicolon field separates the part name from the attributes, but a part name may itself end
  // in semicolons. Of a run of them only the last is the separator, and the earlier ones go back
  // to the name. With ; in fields 8 and 9 and more text in field 10, first is 8 and last is 9, so
  // the name gains one ; and attributes are read from field 9.
  size_t first = 8;
  while (first < n && r.fields[first] != L";") ++first;
  if (first >= n) return;
  size_t last = first;
  while (last + 1 < n && r.fields[last + 1] == L";") ++last;
  c.part_name.append(last - first, L';');
  // Nothing follows the run, so there is no attribute list and its last semicolon belongs to the
  // name too.
  if (last + 1 >= n) {
    c.part_name += L';';
    return;
  }
  c.attributes = read_record_attributes(r, last);
}

void ComponentsInterpreter::read_property(const LineRecord& r) {
  m_target->components.back().properties.push_back(read_components_property(r));
}

void ComponentsInterpreter::read_toeprint(const LineRecord& r) {
  auto& t = m_target->components.back().toeprints.emplace_back();
  t.line = r.line;
  t.pin = static_cast<std::int32_t>(require_value(parse_unsigned(r.fields[1]), KEST_ODB_SITE, r.line));
  const auto point = require_value(parse_point(r.fields[2], r.fields[3]), KEST_ODB_SITE, r.line);
  t.x = point.first;
  t.y = point.second;
  t.rotation = require_value(parse_double(r.fields[4]), KEST_ODB_SITE, r.line);
  t.mirrored = odb_cmp_mirror(r, 5);
  t.net = require_value(parse_int(r.fields[6]), KEST_ODB_SITE, r.line);
  t.subnet = require_value(parse_int(r.fields[7]), KEST_ODB_SITE, r.line);
  t.name = r.fields[8];
}

}  // namespace KestECAD
