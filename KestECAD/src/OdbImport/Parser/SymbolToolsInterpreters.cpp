/*
 * Fills a tools record from structured text: the file-wide parameters first, then one tool for
 * each TOOLS record. The job's units stand until a UNITS key replaces them, and a file without
 * records keeps just its path and those units. Key handlers write directly into the target while
 * the checker runs them, and bad values are reported with the line they stand on.
 */
#include "KestECAD/src/OdbImport/Parser/SymbolToolsInterpreters.h"

#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

void ToolsInterpreter::do_interpret() {
  m_target->file = m_relative_path;
  m_target->units = m_result->units;
  if (m_file.records.empty()) return;
  read_global_parameters();
  for (const auto& record : m_file.records) {
    if (!record.has_name()) continue;
    // A named record of another kind fails the file instead of being skipped.
    require(KestUtil::equals(record.name, L"TOOLS", false), KEST_ODB_SITE, record.line);
    read_tool(record);
  }
}

void ToolsInterpreter::read_global_parameters() {
  StructuredTextKeyChecker checker;
  checker.add_optional_key(L"UNITS", [this](const StructuredExpression& e) {
    // No version test here, unlike the UNITS keys of a step header.
    m_target->units = require_value(parse_units(e.value), KEST_ODB_SITE, e.line);
  });
  checker.add_optional_key(L"THICKNESS", [this](const StructuredExpression& e) {
    m_target->thickness = require_value(parse_double(e.value), KEST_ODB_SITE, e.line);
  });
  checker.add_optional_key(L"USER_PARAMS", [this](const StructuredExpression& e) {
    m_target->user_parameters = e.value;
  });
  checker.validate_file(m_file, true);
}

void ToolsInterpreter::read_tool(const StructuredRecord& record) {
  // The handlers hold this reference, so nothing may be added to the tools list until
  // validate_record returns; growing the vector could move the entry.
  OdbTool& tool = m_target->tools.emplace_back();
  auto number = [](const StructuredExpression& e) {
    return require_value(parse_double(e.value), KEST_ODB_SITE, e.line);
  };
  StructuredTextKeyChecker checker;
  checker.add_required_key(L"NUM", [&tool](const StructuredExpression& e) {
    tool.number = require_value(parse_int(e.value), KEST_ODB_SITE, e.line);
  });
  checker.add_required_key(L"TYPE", [&tool](const StructuredExpression& e) {
    // The list only decides whether the value is accepted; the text is stored as the file wrote
    // it, so later comparisons must allow for its spelling.
    require(contains_name({L"PLATED", L"NON_PLATED", L"VIA"}, e.value), KEST_ODB_SITE, e.line);
    tool.type = e.value;
  });
  checker.add_required_key(L"MIN_TOL", [&](const StructuredExpression& e) { tool.min_tolerance = number(e); });
  checker.add_required_key(L"MAX_TOL", [&](const StructuredExpression& e) { tool.max_tolerance = number(e); });
  checker.add_optional_key(L"BIT", [&tool](const StructuredExpression& e) { tool.bit = e.value; });
  checker.add_optional_key(L"TYPE2", [&tool](const StructuredExpression& e) {
    require(contains_name({L"STANDARD", L"PRESS_FIT", L"PHOTO", L"LASER"}, e.value), KEST_ODB_SITE, e.line);
    tool.type2 = e.value;
  });
  checker.add_optional_key(L"FINISH_SIZE", [&](const StructuredExpression& e) { tool.finish_size = number(e); });
  checker.add_optional_key(L"DRILL_SIZE", [&](const StructuredExpression& e) { tool.drill_size = number(e); });
  checker.validate_record(record);
  // A drill size of zero takes the finish size: FINISH_SIZE 0.8 with DRILL_SIZE 0 gives 0.8. This
  // must follow validate_record, because both handlers run inside it.
  if (tool.drill_size == 0.0) tool.drill_size = tool.finish_size;
}

}  // namespace KestECAD
