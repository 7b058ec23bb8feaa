// The ECAD rule-set and model-mapping readers. The first byte picks the reader (its value
// modulo 7: CSV mapping, Mentor CSV rules, Zuken MTX rules, PcbDoc clearance rules, PcbDoc
// component models, Cadence worksheet, STEP-3D-MAPPING XML); the rest is the file.
//
// Checks: every input ends in a result or the reader's own failure (a std::runtime_error;
// for XML also the second-declaration error); rule distances are finite and not negative,
// those of Mentor and Zuken files at most 1000 mm; every matching answers its own key.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"
#include "KestECAD/src/ModelMatching/PcbDocComponentModels.h"
#include "KestECAD/src/ModelMatching/Step3DMappingXml.h"
#include "KestECAD/src/PcbDoc/PcbDocImport.h"
#include "KestECAD/src/RuleSets/CadenceCsvRules.h"
#include "KestECAD/src/RuleSets/MentorCsvRules.h"
#include "KestECAD/src/RuleSets/PcbDocClearanceRules.h"
#include "KestECAD/src/RuleSets/ZukenMtrxRules.h"
#include "foundation/fileformats/CsvImport.h"
#include "foundation/fileformats/FileIO.h"
#include "foundation/fileformats/XmlImport.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"

using namespace KestECAD;
using QuorlitexFuzz::require;

namespace {

void check_rule_value(const EcadRuleDistance& value, double ceiling) {
  require(std::isfinite(value.distance), "a rule distance is not finite");
  require(value.distance >= 0.0, "a rule distance is negative");
  require(value.distance <= ceiling, "a rule distance is above the format's ceiling");
}

void check_rules(const EcadDistanceRules& rules, double ceiling) {
  if (rules.default_distance()) check_rule_value(*rules.default_distance(), ceiling);
  for (const auto& [name, value] : rules.class_distances()) check_rule_value(value, ceiling);
  for (const auto& [pair, value] : rules.class_pair_distances()) {
    require(!(pair.second() < pair.first()), "a class pair is out of order");
    check_rule_value(value, ceiling);
  }
  const double d = rules.distance_between(L"A", L"B");
  require(std::isfinite(d) && d >= 0.0, "a looked-up distance is not a distance");
}

void check_matchings(const EdaNameMatchings& matchings) {
  for (const auto& [key, entry] : matchings.entries()) {
    require(matchings.contains(entry.package_name, entry.part_name), "an entry is not found by its key");
    const EdaNameMatching* found = matchings.find(entry.package_name, entry.part_name);
    const bool ambiguous = matchings.ambiguous_packages().count(entry.package_name) != 0;
    require(ambiguous ? found == nullptr : found == &entry, "find does not answer an entry's own key");
  }
}

const char* const ecad_fuzz_extensions[7] = {".csv", ".csv", ".mtrx", ".PcbDoc", ".PcbDoc", ".csv", ".xml"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 7;
  const std::wstring path =
      KestUtil::from_path(QuorlitexFuzz::input_file(data + 1, size - 1, ecad_fuzz_extensions[kind]));
  try {
    switch (kind) {
      case 0:
        check_matchings(read_csv_name_matchings(KestUtil::CsvImport::create(path)));
        break;
      case 1: {
        const EcadRuleContext context = read_mentor_csv_rules(KestUtil::CsvImport::create(path), L"(Master)");
        check_rules(context.inner, 1000.0);
        check_rules(context.outer, 1000.0);
        break;
      }
      case 2: {
        const auto sets = ZukenMtrx::read_zuken_rules(KestUtil::FileIO::create(path));
        for (const auto& rules : sets.rule_sets) check_rules(rules, 1000.0);
        break;
      }
      case 3:
        for (const auto& rules : read_pcb_doc_clearance_rules(make_pcb_doc_import(path)))
          check_rules(rules, HUGE_VAL);
        break;
      case 4:
        check_matchings(read_pcb_doc_component_models(make_pcb_doc_import(path)));
        break;
      case 5: {
        const auto tables = read_cadence_csv_rules(KestUtil::CsvImport::create(path));
        require(tables.size() == 1 || tables.size() == 2, "the worksheet gives one or two tables");
        for (const auto& rules : tables) check_rules(rules, HUGE_VAL);
        break;
      }
      default:
        check_matchings(read_step_3d_mapping_xml(KestUtil::XmlImport::create(path)));
        break;
    }
  } catch (const std::runtime_error&) {
  } catch (const KestUtil::XmlDeclarationError&) {
    require(kind == 6, "only the XML reader raises the declaration error");
  }
  return 0;
}
