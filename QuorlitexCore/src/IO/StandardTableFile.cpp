#include "QuorlitexCore/src/IO/StandardTableFile.h"

#include <cmath>

namespace QuorlitexCore {

bool standard_table_equal(const IO::StandardTables::V2::Table& a,
                          const IO::StandardTables::V2::Table& b) {
  if (!(std::fabs(a.groove_width - b.groove_width) < 1e-4f)) return false;
  if (a.columns != b.columns) return false;
  if (a.rows.size() != b.rows.size()) return false;
  for (auto ia = a.rows.begin(), ib = b.rows.begin(); ia != a.rows.end(); ++ia, ++ib) {
    if (!(ia->first == ib->first)) return false;
    if (ia->second.size() != ib->second.size()) return false;
    for (std::size_t i = 0; i < ia->second.size(); ++i) {
      if (!(ia->second[i] == ib->second[i])) return false;
    }
  }
  return true;
}

namespace IO::StandardTables::V2 {

bool operator==(const File& a, const File& b) {
  return a.name == b.name && a.location == b.location && a.info == b.info &&
         standard_table_equal(a.clearance, b.clearance) &&
         standard_table_equal(a.creepage, b.creepage);
}

}  // namespace IO::StandardTables::V2

}  // namespace QuorlitexCore
