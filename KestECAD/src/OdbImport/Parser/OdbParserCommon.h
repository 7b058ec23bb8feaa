#pragma once
// Record kinds shared by several line-record files: units and "ID=" headers, the attribute
// lookup tables and the attribute-assignment suffix of a record.

#include <cstdint>

#include "KestECAD/src/OdbImport/Parser/Features.h"
#include "KestECAD/src/OdbImport/Parser/KeyCheckers.h"
#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

namespace KestECAD {

// "UNITS=" (prefix) from version 8.0 on, "U" before; a missing handler registers nothing.
void add_units_records(LineRecordSection& section, const OdbVersion& version,
                       LineRecordHandler units_handler, LineRecordHandler legacy_handler);
void add_id_record(LineRecordSection& section, LineRecordHandler handler);
void add_attribute_name_records(LineRecordSection& section, LineRecordHandler handler);
void add_attribute_text_records(LineRecordSection& section, FieldCountRange fields,
                                LineRecordHandler handler);

OdbUnits read_units_record(const LineRecord& record);
OdbUnits read_legacy_units_record(const LineRecord& record);
std::uint32_t read_id(const std::wstring& text, std::int32_t line);
std::uint32_t read_id_record(const LineRecord& record);
AttributeLookupEntry read_attribute_name(const LineRecord& record);
AttributeLookupEntry read_attribute_text(const LineRecord& record);
// The suffix from field first_field on: ";" assignments [";" "ID=n"].
RecordAttributes read_record_attributes(const LineRecord& record, size_t first_field);

void require_not(bool condition, std::int32_t line);

}  // namespace KestECAD
