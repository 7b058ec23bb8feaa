// Component-matching tables of the board import: the first byte picks how the file is named
// (even: an .xlsx workbook, odd: a CSV file); the rest is the file, read by the table reader
// the import options use.
//
// Checks: every input ends in matchings or the reader's std::runtime_error; every entry is
// found by its own key, and a key of an ambiguous package answers none.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/MatchingTables.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"

using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* extension = data[0] % 2 == 0 ? ".xlsx" : ".csv";
  const std::wstring path = KestUtil::from_path(QuorlitexFuzz::input_file(data + 1, size - 1, extension));
  KestECAD::EdaNameMatchings matchings;
  try {
    matchings = quorlitex::read_table_matchings(path);
  } catch (const std::runtime_error&) {
    return 0;
  }
  for (const auto& [key, entry] : matchings.entries()) {
    require(matchings.contains(entry.package_name, entry.part_name), "an entry is not found by its key");
    const KestECAD::EdaNameMatching* found = matchings.find(entry.package_name, entry.part_name);
    const bool ambiguous = matchings.ambiguous_packages().count(entry.package_name) != 0;
    require(ambiguous ? found == nullptr : found == &entry, "find does not answer an entry's own key");
  }
  return 0;
}
