// Configuration workbooks and rule sets applied to a context. The first byte picks the input
// (its value modulo 3):
//   0  a workbook as text: a line "#name" starts a sheet of that name, every other line is a
//      row of that sheet with its cells separated by tabs (a final line break starts no
//      row); read into a standard-table context
//   1  a Mentor CSV rule file, 2  a Cadence CSV worksheet; their inner and outer distances
//      applied to an ECAD context as the rule-set import does
// The contexts hold the sources "GND" and "VCC" and the further targets "A" and "Netz Ä".
//
// Checks: a refused workbook leaves the context as it was and says why; an accepted one
// gives distances within the context's range, a finite groove width that is not negative,
// and creepage values that do not fall from group I to IIIb; applied rules give no more
// values than pairs, outer values not below inner ones, and nothing where none were counted.

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "KestECAD/src/RuleSets/CadenceCsvRules.h"
#include "KestECAD/src/RuleSets/EcadRuleModel.h"
#include "KestECAD/src/RuleSets/MentorCsvRules.h"
#include "QuorlitexCore/src/Export/ConfigurationSpreadsheet.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/fileformats/CsvImport.h"
#include "foundation/text/TextDecoding.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"

using KestElectrics::Context;
using QuorlitexFuzz::require;

namespace {

const std::vector<KestElectrics::NetGroup>& nets() {
  static const std::vector<KestElectrics::NetGroup> groups = [] {
    std::vector<KestElectrics::NetGroup> made;
    for (const wchar_t* name : {L"GND", L"VCC", L"A", L"Netz \u00c4"}) made.emplace_back(name);
    for (std::size_t i = 0; i < made.size(); ++i) made[i].set_id(static_cast<KestElectrics::ElectricEntityId>(i));
    return made;
  }();
  return groups;
}

Context make_context(int type) {
  Context context(L"Requirements", type);
  context.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
  const auto& n = nets();
  context.set_entities({std::cref(n[0]), std::cref(n[1])}, {std::cref(n[2]), std::cref(n[3])});
  return context;
}

KestUtil::ExcelLoader::SpreadSheet workbook_of(std::string_view text) {
  KestUtil::ExcelLoader::SpreadSheet book;
  const std::wstring wide = KestUtil::utf8_to_wide_lenient(text);
  std::size_t start = 0;
  // A final line break ends the last row; it starts none.
  while (start < wide.size()) {
    std::size_t end = wide.find(L'\n', start);
    if (end == std::wstring::npos) end = wide.size();
    const std::wstring line = wide.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line[0] == L'#') {
      book.sheets.emplace_back(line.substr(1));
      continue;
    }
    if (book.sheets.empty()) continue;
    auto& row = book.sheets.back().rows.emplace_back();
    std::size_t cell = 0;
    while (true) {
      const std::size_t tab = line.find(L'\t', cell);
      row.emplace_back(line.substr(cell, tab == std::wstring::npos ? std::wstring::npos : tab - cell));
      if (tab == std::wstring::npos) break;
      cell = tab + 1;
    }
  }
  return book;
}

const int kValueIndices[] = {Context::Clearance, Context::CreepageI, Context::CreepageII, Context::CreepageIIIa,
                             Context::CreepageIIIb};

void check_distance(double value) {
  require(std::isfinite(value) && value >= 0.0 && value <= 1000.0, "a distance is out of range");
}

void read_workbook(std::string_view text) {
  Context context = make_context(Context::StandardTable);
  context.set_value(Context::Clearance, 0, 2, 4.0);
  context.set_groove_width(0.25);
  const Context before = context;
  QuorlitexCore::ConfigurationSpreadsheet reader(L"fuzz.xlsx", context);
  if (!reader.read_workbook(workbook_of(text))) {
    require(!reader.messages().empty(), "a refused workbook gives no reason");
    require(context.groove_width() == before.groove_width(), "a refused workbook changed the groove width");
    for (const Context::EntityPair& pair : context.entity_pairs())
      for (const int index : kValueIndices)
        require(context.value(index, pair.first.get().id(), pair.second.get().id()) ==
                    before.value(index, pair.first.get().id(), pair.second.get().id()),
                "a refused workbook changed a value");
    return;
  }
  require(std::isfinite(context.groove_width()) && context.groove_width() >= 0.0,
          "an accepted groove width is not finite or negative");
  for (const Context::EntityPair& pair : context.entity_pairs()) {
    const auto a = pair.first.get().id(), b = pair.second.get().id();
    double previous = 0.0;
    for (const int index : kValueIndices) {
      const double value = context.value(index, a, b);
      check_distance(value);
      if (index != Context::Clearance) {
        require(value >= previous, "creepage values fall from one material group to the next");
        previous = value;
      }
    }
  }
}

void apply_rules(int kind, const std::uint8_t* data, std::size_t size) {
  const std::wstring path = KestUtil::from_path(QuorlitexFuzz::input_file(data, size, ".csv"));
  KestECAD::EcadDistanceRules inner(L"Inner", false), outer(L"Outer", false);
  try {
    if (kind == 1) {
      KestECAD::EcadRuleContext read = KestECAD::read_mentor_csv_rules(KestUtil::CsvImport::create(path), L"(Master)");
      inner = std::move(read.inner);
      outer = std::move(read.outer);
    } else {
      const std::vector<KestECAD::EcadDistanceRules> tables = KestECAD::read_cadence_csv_rules(KestUtil::CsvImport::create(path));
      for (const KestECAD::EcadDistanceRules& table : tables) {
        if (tables.size() == 1 || table.name() == L"Inner") inner = table;
        if (tables.size() == 1 || table.name() == L"Outer") outer = table;
      }
    }
  } catch (const std::runtime_error&) {
    return;
  }
  Context context = make_context(Context::Ecad);
  const auto lookup = [](const KestECAD::EcadDistanceRules& table) {
    return [&table](const std::wstring& a, const std::wstring& b) { return table.distance_between(a, b); };
  };
  const auto [inner_count, outer_count] =
      QuorlitexCore::apply_eda_distances_to_context(lookup(inner), lookup(outer), context);
  const std::vector<Context::EntityPair> pairs = context.entity_pairs();
  require(inner_count >= 0 && outer_count >= inner_count && static_cast<std::size_t>(outer_count) <= pairs.size(),
          "the counts of applied values do not fit the pairs");
  for (const Context::EntityPair& pair : pairs) {
    const auto a = pair.first.get().id(), b = pair.second.get().id();
    const double in = context.value(Context::EcadInner, a, b), out = context.value(Context::EcadOuter, a, b);
    check_distance(in);
    check_distance(out);
    require(out >= in, "an outer value is below its inner one");
    if (inner_count == 0) require(in == 0.0, "an inner value where none were counted");
    if (outer_count == 0) require(out == 0.0, "an outer value where none were counted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 3;
  if (kind == 0) read_workbook({reinterpret_cast<const char*>(data + 1), size - 1});
  else apply_rules(kind, data + 1, size - 1);
  return 0;
}
