/*
 * Fills a fresh key checker with a handler for the keys it knows and lets it walk the parsed
 * KEY=VALUE file. The job info is walked twice, so that the version is known before any key that
 * depends on it. An attribute list starts from the job's units, so those must be set before the
 * list is read.
 */
#include "KestECAD/src/OdbImport/Parser/JobInterpreters.h"

#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "foundation/logging/Logger.h"

namespace KestECAD {

void AttributeListInterpreter::do_interpret() {
  m_target->path = m_relative_path;
  m_target->units = m_result->units;
  StructuredTextKeyChecker checker;
  checker.add_optional_key(L"UNITS", [this](const StructuredExpression& e) {
    require_min_version(m_result->version, 8, 0, KEST_ODB_SITE, e.line);
    m_target->units = require_value(parse_units(e.value), KEST_ODB_SITE, e.line);
  });
  // Keys other than UNITS are free-form. A leading dot picks the system attributes and is dropped,
  // so .comment is stored as comment; a key without a dot is kept as written.
  checker.set_unknown_key_handler([this](const StructuredExpression& e) {
    if (!e.key.empty() && e.key.front() == L'.')
      m_target->system_attributes.emplace(e.key.substr(1), e.value);
    else
      m_target->user_attributes.emplace(e.key, e.value);
  });
  checker.validate_file(m_file, false);
}

void InfoInterpreter::do_interpret() {
  for (const auto& record : m_file.records) record.require_unnamed();
  get_version();
  // Set before the second pass, so a file with no UNITS, or an empty one, is read in inches.
  m_result->units = OdbUnits::Inch;
  get_values();
}

void InfoInterpreter::get_version() {
  StructuredTextKeyChecker checker;
  checker.add_required_key(L"ODB_VERSION_MAJOR", [this](const StructuredExpression& e) {
    m_result->version.major = require_value(parse_unsigned(e.value), KEST_ODB_SITE, e.line);
  });
  checker.add_required_key(L"ODB_VERSION_MINOR", [this](const StructuredExpression& e) {
    m_result->version.minor = require_value(parse_unsigned(e.value), KEST_ODB_SITE, e.line);
  });
  // Other keys are ignored here because the second pass checks them.
  checker.set_unknown_key_handler([](const StructuredExpression&) {});
  checker.validate_file(m_file, false);
  if (m_result->version < OdbVersion(7, 0)) {
    KestUtil::get_logger()->log_warning(
        L"KestECAD", L"Unsupported ODB++ Version " + std::to_wstring(m_result->version.major) +
                         L"." + std::to_wstring(m_result->version.minor) +
                         L" found: correct behavior not guaranteed!");
  }
}

void InfoInterpreter::get_values() {
  StructuredTextKeyChecker checker;
  // Already read, but registered again: this checker has no handler for unknown keys and would
  // throw on them.
  checker.add_required_key(L"ODB_VERSION_MAJOR", {});
  checker.add_required_key(L"ODB_VERSION_MINOR", {});
  // Both name keys write the same field, so the one later in the file wins.
  auto job_name = [this](const StructuredExpression& e) {
    require(is_valid_entity_name(e.value), KEST_ODB_SITE, e.line);
    m_result->job_name = e.value;
  };
  checker.add_optional_key(L"PRODUCT_MODEL_NAME", job_name);
  checker.add_optional_key(L"JOB_NAME", job_name);
  checker.add_optional_key(L"UNITS", [this](const StructuredExpression& e) {
    require_min_version(m_result->version, 8, 0, KEST_ODB_SITE, e.line);
    m_result->units = require_value(parse_units(e.value), KEST_ODB_SITE, e.line);
  });
  checker.add_optional_key(L"MAX_UID", [this](const StructuredExpression& e) {
    require_min_version(m_result->version, 8, 0, KEST_ODB_SITE, e.line);
    // The number is checked for form and then dropped.
    require_value(parse_unsigned(e.value), KEST_ODB_SITE, e.line);
  });
  for (const wchar_t* key : {L"ODB_SOURCE", L"CREATION_DATE", L"SAVE_DATE", L"SAVE_APP", L"SAVE_USER"})
    checker.add_optional_key(key, {});
  checker.validate_file(m_file, false);
}

}  // namespace KestECAD
