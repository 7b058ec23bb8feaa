/*
 * Compares standard tables and looks values up in them by voltage and column name. A lookup by
 * name first resolves the column to an index, then picks the row; a caller with many lookups can
 * resolve once and pass the index. An unknown column and a voltage near zero both yield 0.
 */
#include "QuorlitexCore/src/IO/StandardTableFile.h"

#include <cmath>
#include <iterator>

namespace QuorlitexCore {

bool standard_table_equal(const IO::StandardTables::V2::Table& a,
                          const IO::StandardTables::V2::Table& b) {
  // The negated less-than makes a NaN width compare unequal, even to itself.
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

std::optional<std::size_t> standard_table_column_index(const IO::StandardTables::V2::Table& table,
                                                       std::wstring_view name) {
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i] == name) return i;
  }
  return std::nullopt;
}

float standard_table_lookup_at(const IO::StandardTables::V2::Table& table, float voltage,
                               std::size_t column) {
  if (std::fabs(voltage) < 1e-4f) return 0.0f;
  if (table.rows.empty()) return 0.0f;
  // Takes the first row at or above the voltage, without interpolating: with rows 50 and 100, 60
  // uses row 100, and 130 falls back to 100 as the last row.
  auto row = table.rows.lower_bound(voltage);
  if (row == table.rows.end()) row = std::prev(table.rows.end());
  return row->second.at(column);
}

float standard_table_lookup(const IO::StandardTables::V2::Table& table, float voltage,
                            std::wstring_view column) {
  const std::optional<std::size_t> index = standard_table_column_index(table, column);
  return index ? standard_table_lookup_at(table, voltage, *index) : 0.0f;
}

namespace IO::StandardTables::V2 {

bool operator==(const File& a, const File& b) {
  return a.name == b.name && a.location == b.location && a.info == b.info &&
         standard_table_equal(a.clearance, b.clearance) &&
         standard_table_equal(a.creepage, b.creepage);
}

}  // namespace IO::StandardTables::V2

}  // namespace QuorlitexCore
