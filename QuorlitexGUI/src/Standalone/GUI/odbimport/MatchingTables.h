#pragma once
// Component-matching tables: package and part names per row, from a CSV file or the first
// sheet of an .xlsx workbook.

#include <string>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"

namespace quorlitex {

// The matchings of the table at `path` (by its extension: .xlsx workbook, else CSV). Throws
// std::runtime_error with the reason when the file cannot be read; .xls files are refused.
KestECAD::EdaNameMatchings read_table_matchings(const std::wstring& path);

}  // namespace quorlitex
