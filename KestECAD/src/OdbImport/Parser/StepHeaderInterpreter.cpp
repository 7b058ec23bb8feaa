/*
 * Fills a step header from structured text: the file-level keys first, then one placement per
 * STEP-REPEAT record. Key handlers write straight into the header or into a local placement while
 * a checker runs them. The file-level pass has to finish before the placements are read, because
 * each one starts from the header's units.
 */
#include "KestECAD/src/OdbImport/Parser/StepHeaderInterpreter.h"

#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {

// Copies of other steps one header may place, all repeats together: each copy carries the
// placed step's features again, so a larger count is refused before anything is expanded.
constexpr std::int64_t kMostStepCopies = 100000;

// Widens to 64 bits before multiplying, since 100000 by 100000 does not fit in 32. The sign test
// comes first because -2 by -3 would otherwise count as 6 copies.
std::int64_t copies_of(const OdbStepRepeat& repeat) {
  return repeat.nx <= 0 || repeat.ny <= 0 ? 0 : std::int64_t{repeat.nx} * repeat.ny;
}

// The returned handler holds a reference, so the target must outlive the checker's validate call.
std::function<void(const StructuredExpression&)> odb_stephdr_double(double& target) {
  return [&target](const StructuredExpression& e) {
    target = require_value(parse_double(e.value), KEST_ODB_SITE, e.line);
  };
}

}  // namespace

void StepHeaderInterpreter::do_interpret() {
  m_target->path = m_relative_path;
  // The job's units stand unless a UNITS key below replaces them.
  m_target->units = m_result->units;
  m_target->origin_x = m_target->origin_y = 0.0;
  m_target->datum_x = m_target->datum_y = 0.0;

  StructuredTextKeyChecker checker;
  checker.add_optional_key(L"UNITS", [this](const StructuredExpression& e) {
    require_min_version(m_result->version, 8, 0, KEST_ODB_SITE, e.line);
    m_target->units = require_value(parse_units(e.value), KEST_ODB_SITE, e.line);
  });
  checker.add_optional_key(L"X_DATUM", odb_stephdr_double(m_target->datum_x));
  checker.add_optional_key(L"Y_DATUM", odb_stephdr_double(m_target->datum_y));
  checker.add_optional_key(L"X_ORIGIN", odb_stephdr_double(m_target->origin_x));
  checker.add_optional_key(L"Y_ORIGIN", odb_stephdr_double(m_target->origin_y));
  // The ID must be a valid unsigned number, but it is not stored.
  checker.add_optional_key(L"ID", [](const StructuredExpression& e) {
    require_value(parse_unsigned(e.value), KEST_ODB_SITE, e.line);
  });
  // Registered with an empty handler so that these keys are accepted by name while their values go
  // unused.
  for (const wchar_t* key : {L"TOP_ACTIVE", L"BOTTOM_ACTIVE", L"RIGHT_ACTIVE", L"LEFT_ACTIVE",
                             L"AFFECTING_BOM", L"AFFECTING_BOM_CHANGED"})
    checker.add_optional_key(key, {});
  // Outside the keys listed above, only names that start with "ONLINE_" are let through.
  checker.set_unknown_key_handler([](const StructuredExpression& e) {
    require(KestUtil::starts_with(e.key, L"ONLINE_", false), KEST_ODB_SITE, e.line);
  });
  // The handlers above run inside this call, so the header's units are final before the loop below
  // copies them into placements.
  checker.validate_file(m_file, true);

  for (const auto& record : m_file.records) {
    if (!record.has_name()) continue;
    require(KestUtil::equals(record.name, L"STEP-REPEAT", false), KEST_ODB_SITE, record.line);
    read_step_repeat(record);
  }
}

void StepHeaderInterpreter::read_step_repeat(const StructuredRecord& record) {
  OdbStepRepeat repeat;
  repeat.line = record.line;
  // Default for this placement; its own UNITS key can override it without touching the header.
  repeat.units = m_target->units;
  StructuredTextKeyChecker checker;
  checker.add_required_key(L"NAME", [&](const StructuredExpression& e) { repeat.name = e.value; });
  checker.add_required_key(L"X", odb_stephdr_double(repeat.x));
  checker.add_required_key(L"Y", odb_stephdr_double(repeat.y));
  checker.add_required_key(L"DX", odb_stephdr_double(repeat.dx));
  checker.add_required_key(L"DY", odb_stephdr_double(repeat.dy));
  checker.add_required_key(L"NX", [&](const StructuredExpression& e) {
    repeat.nx = require_value(parse_int(e.value), KEST_ODB_SITE, e.line);
  });
  checker.add_required_key(L"NY", [&](const StructuredExpression& e) {
    repeat.ny = require_value(parse_int(e.value), KEST_ODB_SITE, e.line);
  });
  checker.add_required_key(L"ANGLE", [&](const StructuredExpression& e) {
    const double degrees = require_value(parse_double(e.value), KEST_ODB_SITE, e.line);
    // Both ends are allowed, and a NaN fails because it compares false with either limit.
    require(degrees >= -360.0 && degrees <= 360.0, KEST_ODB_SITE, e.line);
    // The factor is pi / 180, so 90 degrees is stored as about 1.5708.
    repeat.angle = degrees * 0.017453292519943295;
  });
  checker.add_required_key(L"MIRROR", [&](const StructuredExpression& e) {
    repeat.mirror = require_value(parse_boolean(e.value, L"YES", L"NO"), KEST_ODB_SITE, e.line);
  });
  checker.add_optional_key(L"FLIP", [&](const StructuredExpression& e) {
    require_min_version(m_result->version, 7, 0, KEST_ODB_SITE, e.line);
    repeat.flip = require_value(parse_boolean(e.value, L"YES", L"NO"), KEST_ODB_SITE, e.line);
  });
  checker.add_optional_key(L"UNITS", [&](const StructuredExpression& e) {
    require_min_version(m_result->version, 8, 0, KEST_ODB_SITE, e.line);
    repeat.units = require_value(parse_units(e.value), KEST_ODB_SITE, e.line);
  });
  // Unlike the header's ID, the value is not even parsed here.
  checker.add_optional_key(L"ID", {});
  checker.validate_record(record);
  // Counts this placement together with those already stored. After 300 by 300 (90,000), a 100 by
  // 100 repeat reaches exactly 100,000 and passes, while 101 by 100 makes 100,100 and fails. The
  // sum cannot overflow: the stored part is at most 100,000 and one product stays below 2^62.
  std::int64_t copies = copies_of(repeat);
  for (const OdbStepRepeat& earlier : m_target->step_repeats) copies += copies_of(earlier);
  require(copies <= kMostStepCopies, KEST_ODB_SITE, record.line);
  // Appended only after every check, so a refused record leaves the list as it was.
  m_target->step_repeats.push_back(std::move(repeat));
}

}  // namespace KestECAD
