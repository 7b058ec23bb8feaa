#pragma once
// A standard table: clearance and creepage requirements per maximum voltage difference.

#include <map>
#include <string>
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

}  // namespace QuorlitexCore
