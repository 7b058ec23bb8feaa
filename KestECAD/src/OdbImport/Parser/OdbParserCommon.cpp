/*
 * Registers the records that several line-record files have in common and turns their fields into
 * values. The add_ functions only attach a pattern, a field count and an occurrence rule to a
 * section, while the handlers passed in decide what happens to a record. The read_ functions do
 * the conversion on one record at a time and keep no state, and their checks pass on the record's
 * line for the error.
 */
#include "KestECAD/src/OdbImport/Parser/OdbParserCommon.h"

#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

void add_units_records(LineRecordSection& section, const OdbVersion& version,
                       LineRecordHandler units_handler, LineRecordHandler legacy_handler) {
  // The version alone picks the form: from 8.0 on, a null units_handler does not fall back to the
  // older "U" record, even when legacy_handler is set.
  if (version >= OdbVersion(8, 0)) {
    if (units_handler)
      section.add_record(L"UNITS=*", FieldCountRange::exactly(1), RecordOccurrence::Optional,
                         std::move(units_handler));
  } else if (legacy_handler) {
    section.add_record(L"U", FieldCountRange::exactly(2), RecordOccurrence::Optional,
                       std::move(legacy_handler));
  }
}

void add_id_record(LineRecordSection& section, LineRecordHandler handler) {
  section.add_record(L"ID=*", FieldCountRange::exactly(1), RecordOccurrence::Optional,
                     std::move(handler));
}

void add_attribute_name_records(LineRecordSection& section, LineRecordHandler handler) {
  // Both spellings share one handler. It is copied here and moved in the second call; moving it
  // first would leave nothing reliable to register second.
  section.add_record(L"#@*", FieldCountRange::exactly(2), RecordOccurrence::Repeatable, handler);
  section.add_record(L"@*", FieldCountRange::exactly(2), RecordOccurrence::Repeatable,
                     std::move(handler));
}

void add_attribute_text_records(LineRecordSection& section, FieldCountRange fields,
                                LineRecordHandler handler) {
  section.add_record(L"#&*", fields, RecordOccurrence::Repeatable, handler);
  section.add_record(L"&*", fields, RecordOccurrence::Repeatable, std::move(handler));
}

OdbUnits read_units_record(const LineRecord& record) {
  const std::wstring& tag = record.fields.at(0);
  // "UNITS=" has six characters, so "UNITS=MM" leaves "MM". A bare "UNITS=" leaves an empty text,
  // which matches neither unit word and fails.
  const std::wstring rest = tag.size() > 6 ? tag.substr(6) : std::wstring();
  return require_value(parse_units(rest), KEST_ODB_SITE, record.line);
}

OdbUnits read_legacy_units_record(const LineRecord& record) {
  require(record.fields.size() > 1, KEST_ODB_SITE, record.line);
  return require_value(parse_units(record.fields[1]), KEST_ODB_SITE, record.line);
}

std::uint32_t read_id(const std::wstring& text, std::int32_t line) {
  // Checked before substr(3), which throws out_of_range on a text shorter than three characters.
  // "ID=17" gives 17, and "ID=" alone fails because an empty number is refused.
  require(KestUtil::starts_with(text, L"ID=", false), KEST_ODB_SITE, line);
  return require_value(parse_unsigned(text.substr(3)), KEST_ODB_SITE, line);
}

std::uint32_t read_id_record(const LineRecord& record) {
  return read_id(record.fields.at(0), record.line);
}

namespace {
std::uint32_t odb_lookup_serial(const LineRecord& record, wchar_t marker) {
  const std::wstring& tag = record.fields.at(0);
  // Searching for the marker instead of using a fixed offset lets "#@5" and "@5" both give 5.
  const size_t at = tag.find(marker);
  require(at != std::wstring::npos, KEST_ODB_SITE, record.line);
  return require_value(parse_unsigned(tag.substr(at + 1)), KEST_ODB_SITE, record.line);
}
}  // namespace

AttributeLookupEntry read_attribute_name(const LineRecord& record) {
  AttributeLookupEntry entry;
  entry.serial = odb_lookup_serial(record, L'@');
  require(record.fields.size() > 1, KEST_ODB_SITE, record.line);
  entry.text = record.fields[1];
  return entry;
}

AttributeLookupEntry read_attribute_text(const LineRecord& record) {
  AttributeLookupEntry entry;
  entry.serial = odb_lookup_serial(record, L'&');
  // Rejoins the text fields with one space between them: "&3", "top", "layer" gives serial 3 and
  // "top layer". With the tag alone the text stays empty.
  for (size_t i = 1; i < record.fields.size(); ++i) {
    if (i > 1) entry.text += L' ';
    entry.text += record.fields[i];
  }
  return entry;
}

// Walks the suffix once. For the fields ";" "0=1" "," "2=3" ";" "ID=7" it collects "0=1" and
// "2=3", stops at the second ";" and reads 7 as the id. A record that ends before first_field
// gives an empty result.
RecordAttributes read_record_attributes(const LineRecord& record, size_t first_field) {
  RecordAttributes attributes;
  const auto& fields = record.fields;
  const size_t n = fields.size();
  if (first_field >= n) return attributes;
  require(fields[first_field] == L";", KEST_ODB_SITE, record.line);
  size_t k = first_field + 1;
  for (; k < n && fields[k] != L";"; ++k)
    if (fields[k] != L",") attributes.assignments.push_back(fields[k]);
  // Covers both a missing second ";" (k equals n) and one that is the last field (k equals n - 1);
  // the id then keeps its default.
  if (k >= n - 1) return attributes;
  const std::uint32_t id = read_id(fields[k + 1], record.line);
  // The ID must be the last field, so anything after it fails the record.
  require(k + 2 >= n, KEST_ODB_SITE, record.line);
  attributes.id = static_cast<std::int32_t>(id);
  return attributes;
}

// The opposite sense to require: throws when the condition holds.
void require_not(bool condition, std::int32_t line) {
  if (condition) throw OdbImportExceptionRelease(KEST_ODB_SITE, line);
}

}  // namespace KestECAD
