#pragma once
// A standard table: clearance and creepage requirements per maximum voltage difference.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuorlitexCore::IO::StandardTables::V2 {

struct Table {
  float groove_width = 0.0f;          // millimetres (creepage table)
  std::vector<std::wstring> columns;  // value column headings
  std::map<float, std::vector<float>> rows;  // maximum voltage difference (V) -> one value per column
};

struct File {
  std::wstring name = L"New Standard Table";
  std::wstring location;  // path of the table's file; empty for a table made in the program
  std::wstring info;
  Table clearance{0.0f, {L"Clearance Distance"}, {}};
  Table creepage{1.0f, {L"I", L"II", L"IIIa", L"IIIb", L"Inner", L"Outer"}, {}};

  // Texts equal code unit by code unit, both tables equal by standard_table_equal.
  friend bool operator==(const File& a, const File& b);
};

}  // namespace QuorlitexCore::IO::StandardTables::V2

namespace QuorlitexCore {

// Groove widths within 1e-4, the same columns, the same row keys and values exactly (a NaN
// never equals anything).
bool standard_table_equal(const IO::StandardTables::V2::Table& a,
                          const IO::StandardTables::V2::Table& b);

// Position of the first column named exactly `name` (case-sensitive).
std::optional<std::size_t> standard_table_column_index(const IO::StandardTables::V2::Table& table,
                                                       std::wstring_view name);
// 0 when |voltage| < 1e-4 or the table has no rows; else the value at `column` of the first row
// whose key is not below the voltage, or of the last row. std::out_of_range for a row with too
// few values.
float standard_table_lookup_at(const IO::StandardTables::V2::Table& table, float voltage,
                               std::size_t column);
// standard_table_lookup_at with the column's position; 0 without such a column.
float standard_table_lookup(const IO::StandardTables::V2::Table& table, float voltage,
                            std::wstring_view column);

}  // namespace QuorlitexCore
